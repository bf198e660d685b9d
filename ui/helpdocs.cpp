// Opening pages of the bundled manual.
#include "ui/helpdocs.h"

#include "platform/msgbox.h"
#include "platform/paths.h"
#include "ui/helpwindow.h"

#include <unistd.h>

namespace {

std::function<void(const std::string&)>& Viewer() {
    static std::function<void(const std::string&)> viewer;
    return viewer;
}

bool Exists(const std::string& path) {
    return ::access(path.c_str(), R_OK) == 0;
}

} // namespace

std::string GetManualDirectory() {
    // Beside the program (as setup installs it, and in the build tree), one level up for the
    // test programs under the build tree, or under share/ of an installation prefix. Never
    // the current directory: a program started elsewhere must find the same manual.
    std::string dir = platform::GetModuleDirectory();
    if (dir.empty())
        return {};
    if (dir.back() != '/')
        dir += '/';
    for (const char* sub : {"manual/", "../manual/", "../share/doc/volen/manual/"}) {
        const std::string candidate = dir + sub;
        if (Exists(candidate + kHelpIndex))
            return candidate;
    }
    return {};
}

bool OpenHelpPage(const std::string& page) {
    const std::string dir = GetManualDirectory();
    // Page names are ours; a name with a path in it is not a page.
    if (dir.empty() || page.empty() || page.find('/') != std::string::npos || !Exists(dir + page)) {
        // Say so: a Help button that does nothing looks broken.
        platform::AfxMessageBox("The help page " + page +
                                    " was not found. The manual belongs in the folder "
                                    "\"manual\" beside the program.",
                                platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    const std::string path = dir + page;
    if (Viewer()) {
        Viewer()(path);
        return true;
    }
    GetHelpWindow().ShowPage(QString::fromStdString(path));
    return true;
}

void SetHelpViewer(std::function<void(const std::string& path)> viewer) {
    Viewer() = std::move(viewer);
}
