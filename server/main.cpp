// The volen program: the network print server. It takes no arguments.
#include "platform/descriptors.h"
#include "platform/messages.h"
#include "platform/printers.h"
#include "server/mainframe.h"
#include "server/serverapp.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    // Every connection is a descriptor; the soft limit is often far below what the
    // system allows this process.
    platform::RaiseDescriptorLimit();
    // Without a display the server runs on the offscreen platform and never waits on a
    // box or dialog.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Saved window positions need the X11 platform; under Wayland use XWayland.
    if (std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Volen");
    // The main window may be hidden; the program ends when the frame closes.
    QApplication::setQuitOnLastWindowClosed(false);
    // A stop asked for during the start-up (the queue clean-up among it) waits for its end.
    platform::HoldTerminationSignals();

    platform::InstallPrinterSections();
    CServerApp& server = GetServerApp();
    if (!server.InitInstance())
        return server.ExitInstance();
    CMainFrame* frame = server.GetMainFrame();
    frame->SetCloseHandler([] { QCoreApplication::quit(); });
    platform::SetBroadcastReceiver(frame->GetSafeHwnd());
    if (!frame->IsClosed())
        QApplication::exec();
    platform::SetBroadcastReceiver(nullptr);
    return server.ExitInstance();
}
