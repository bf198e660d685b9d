// Opening pages of the bundled manual.
#include "ui/helpdocs.h"

#include "platform/msgbox.h"
#include "platform/paths.h"

#include <QDesktopServices>
#include <QUrl>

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
    // Installed beside the program, under share/ of its prefix, or in a build tree.
    std::string dir = platform::GetModuleDirectory();
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    for (const char* sub :
         {"manual/", "../share/doc/volen/manual/", "../doc/manual/", "../../doc/manual/"}) {
        const std::string candidate = dir + sub;
        if (Exists(candidate + kHelpIndex))
            return candidate;
    }
    return {};
}

bool OpenHelpPage(const std::string& page) {
    const std::string dir = GetManualDirectory();
    // Page names are ours; a name with a path in it is not a page.
    if (dir.empty() || page.empty() || page.find('/') != std::string::npos || !Exists(dir + page))
        return false;
    const std::string path = dir + page;
    if (Viewer()) {
        Viewer()(path);
        return true;
    }
    if (platform::IsHeadless())
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void SetHelpViewer(std::function<void(const std::string& path)> viewer) {
    Viewer() = std::move(viewer);
}
