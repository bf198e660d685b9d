// installbench: times a whole installation from a distribution folder with the setup
// program's own code, against a plain copy of the same files followed by their expansion
// with libmspack's own file I/O (buffered stdio), and prints both figures.
//
// Usage: installbench DIST [RUNS]
// DIST is a distribution folder (<build>/dist); each of RUNS rounds (default 3) installs
// into a fresh temporary directory with every dialog answered, and the best round counts.
#include "platform/msgbox.h"
#include "setup/licensedlg.h"
#include "setup/setupapp.h"
#include "setup/setupdlg.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>

#include <mspack.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A fresh directory under the system's temporary directory, removed when it goes.
struct ScratchDir {
    ScratchDir() {
        std::string templ = (fs::temp_directory_path() / "installbench-XXXXXX").string();
        if (!::mkdtemp(templ.data()))
            std::exit(2);
        path = templ;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// One installation with setup's code; its wall time, or a negative figure on failure.
double TimeInstall(const std::string& dist) {
    ScratchDir scratch;
    const std::string dest = (scratch.path / "Volen").string();
    ::setenv("HOME", scratch.path.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (scratch.path / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (scratch.path / "config").c_str(), 1);
    ::setenv("VOLEN_WINDIR", (scratch.path / "windows").c_str(), 1);
    bool complete = false;
    platform::SetMessageBoxResponder([&](const std::string& text, UINT type) {
        complete = text == "Volen installation is complete";
        if (!complete)
            std::fprintf(stderr, "installbench: %s\n", text.c_str());
        return platform::DefaultButton(type);
    });
    platform::SetDialogResponder([&](QDialog& d) {
        if (dynamic_cast<CLicenseDlg*>(&d))
            return platform::IDOK;
        if (dynamic_cast<CSetupDlg*>(&d)) {
            d.findChild<QLineEdit*>("destination")->setText(QString::fromStdString(dest));
            return platform::IDOK;
        }
        return platform::IDCANCEL;
    });
    struct Probe : CSetupApp {
    } app;
    app.SetProgramDirectory(dist);
    const auto start = std::chrono::steady_clock::now();
    app.InitInstance();
    const double t = Seconds(std::chrono::steady_clock::now() - start);
    platform::SetMessageBoxResponder(nullptr);
    platform::SetDialogResponder(nullptr);
    return complete ? t : -1;
}

// The peer: cp of the distribution's files, then each compressed one expanded by
// libmspack with its default (stdio) I/O. Its wall time, negative on failure.
double TimeCopyAndExpand(const std::string& dist) {
    ScratchDir scratch;
    const fs::path copy = scratch.path / "copy";
    const fs::path dest = scratch.path / "dest";
    fs::create_directories(copy);
    fs::create_directories(dest);
    msszdd_decompressor* d = mspack_create_szdd_decompressor(nullptr);
    if (!d)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    for (const auto& e : fs::directory_iterator(dist)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name.empty() || name.back() != '_')
            continue;
        const fs::path copied = copy / name;
        std::error_code ec;
        fs::copy_file(e.path(), copied, fs::copy_options::overwrite_existing, ec);
        msszddd_header* h = ec ? nullptr : d->open(d, copied.c_str());
        if (!h) {
            ok = false;
            continue;
        }
        const std::string out = (dest / name.substr(0, name.size() - 1)).string() + "x";
        ok = d->extract(d, h, out.c_str()) == MSPACK_ERR_OK && ok;
        d->close(d, h);
    }
    const double t = Seconds(std::chrono::steady_clock::now() - start);
    mspack_destroy_szdd_decompressor(d);
    return ok ? t : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: installbench DIST [RUNS]\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const std::string dist = fs::absolute(argv[1]).string();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    double install = 1e30, peer = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double a = TimeInstall(dist);
        const double b = TimeCopyAndExpand(dist);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "installbench: a round failed\n");
            return 1;
        }
        std::printf("round %d: setup %.3f s, copy + libmspack expand %.3f s\n", i + 1, a, b);
        install = std::min(install, a);
        peer = std::min(peer, b);
    }
    std::printf(
        "best: setup %.3f s, copy + libmspack expand %.3f s, ratio %.2f (goal: 2 or less)\n",
        install, peer, install / peer);
    return 0;
}
