// Shared set-up of the setup program's tests: a private home, XDG and Windows directory,
// and responders that answer every box and dialog.
#pragma once

#include "platform/msgbox.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace setuptest {

class SetupEnvTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("HOME", home_.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", home_.file("data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", home_.file("config").c_str(), 1);
        ::setenv("VOLEN_WINDIR", windir_.path().c_str(), 1);
        // No scheduler answers here, so only win.ini's own printers are listed.
        ::setenv("CUPS_SERVER", home_.file("no-cups.sock").c_str(), 1);
        platform::SetMessageBoxResponder([this](const std::string& text, UINT type) {
            boxes_.push_back(text);
            return answer_ ? answer_(text, type) : platform::DefaultButton(type);
        });
        platform::SetDialogResponder(
            [this](QDialog& dialog) { return dialog_ ? dialog_(dialog) : platform::IDCANCEL; });
    }

    void TearDown() override {
        platform::SetMessageBoxResponder(nullptr);
        platform::SetDialogResponder(nullptr);
    }

    static bool IsExecutable(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
    }

    testsupport::TempDir home_;
    testsupport::TempDir windir_;
    std::vector<std::string> boxes_; // every message box text, in order
    std::function<int(const std::string&, UINT)> answer_;
    std::function<int(QDialog&)> dialog_;
};

} // namespace setuptest
