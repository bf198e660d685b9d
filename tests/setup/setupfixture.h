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
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

namespace setuptest {

// A small tmpfs of its own on a fresh directory, unmounted when it goes. Mounting needs
// root; ok() tells whether it worked.
class ScratchMount {
public:
    ScratchMount(const std::string& options, unsigned long flags = 0) {
        m_ok = ::mount("tmpfs", m_dir.path().c_str(), "tmpfs", flags, options.c_str()) == 0;
    }
    ~ScratchMount() {
        if (m_ok)
            ::umount2(m_dir.path().c_str(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    bool ok() const { return m_ok; }
    const std::string& path() const { return m_dir.path(); }

private:
    testsupport::TempDir m_dir;
    bool m_ok = false;
};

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
