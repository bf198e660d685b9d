// A running server for tests.
#include "tests/serverfixture.h"

#include "common/inifile.h"
#include "platform/msgbox.h"
#include "platform/printers.h"
#include "server/queuemgr.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <ctime>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

int FreeTcpPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(s);
    return port;
}

void ServerFixture::StartServer(const ServerConfig& config) {
    ::setenv("VOLEN_WINDIR", m_dir.path().c_str(), 1);
    m_root = m_dir.file("queues");
    ::mkdir(m_root.c_str(), 0755);
    WriteFile(m_dir.file("volen.ini"), "[Settings]\nQueueDir=" + m_root + "\nIni=" +
                                           m_dir.file("volen.ini") + "\n" + config.settings);
    // Without protocols of its own a test still listens, on a free port of loopback's
    // choosing: the default entry (port 515) would collide between tests run at once.
    WriteFile(m_dir.file("protocol.ini"), config.protocols.empty()
                                              ? "[Protocols]\nProto1=lpd:" +
                                                    std::to_string(FreeTcpPort()) + "\n"
                                              : config.protocols);
    platform::InstallPrinterSections();
    platform::SetMessageBoxResponder([this](const std::string& text, UINT type) {
        boxes.push_back(text);
        return platform::DefaultButton(type);
    });
    platform::SetDialogResponder([](QDialog&) { return platform::IDCANCEL; });
    ASSERT_TRUE(GetServerApp().InitInstance()) << "server start-up failed";
    ASSERT_NE(GetMainFrame(), nullptr);
    for (const auto& [name, type] : config.queues) {
        ASSERT_TRUE(frame().GetQueueMgr().CreateQueue(name, QueueDir(name))) << name;
        CIniFile(QueueDir(name) + "/queue.ini").WriteInt("Settings", "Type", static_cast<std::int16_t>(type));
    }
}

void ServerFixture::TearDown() {
    if (CMainFrame* f = GetMainFrame(); f && !f->IsClosed())
        f->OnClose();
    GetServerApp().DestroyMainFrame();
    platform::SetMessageBoxResponder(nullptr);
    platform::SetDialogResponder(nullptr);
    ::unsetenv("VOLEN_WINDIR");
}

std::string ServerFixture::LogText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02d%02d.log", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return ReadFile(m_root + "/logfiles/" + name);
}

bool ServerFixture::WaitFor(const std::function<bool()>& pred, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace testsupport
