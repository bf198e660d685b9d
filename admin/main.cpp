// The volenadm program: the administrator's dialog. It takes no arguments.
#include "admin/adminapp.h"
#include "admin/stringids.h"
#include "common/stringtable.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    // Without a display the dialog closes at once instead of waiting.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Message boxes carry the program's title.
    QApplication::setApplicationName(QString::fromUtf8(LoadString(AFX_IDS_APP_TITLE).c_str()));
    GetAdminApp().InitInstance();
    return 0;
}
