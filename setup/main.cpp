// The setup program: installs the system from the directory that holds it.
#include "common/stringtable.h"
#include "setup/setupapp.h"
#include "setup/stringids.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    // Without a display the dialogs close at once instead of waiting.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Message boxes carry the program's title.
    QApplication::setApplicationName(QString::fromUtf8(LoadString(AFX_IDS_APP_TITLE).c_str()));
    GetSetupApp().InitInstance();
    return 0;
}
