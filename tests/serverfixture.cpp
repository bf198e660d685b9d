// A running server for tests.
#include "tests/serverfixture.h"

#include "common/inifile.h"
#include "platform/msgbox.h"
#include "platform/printers.h"
#include "server/queuemgr.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// The files and the environment variable have to be in place before InitInstance reads them, while
// the queues need the running queue manager and come last. The method returns void because the
// ASSERT macros require it.
void ServerFixture::StartServer(const ServerConfig& config) {
    ::setenv("VOLEN_WINDIR", m_dir.path().c_str(), 1);
    m_root = m_dir.file("queues");
    ::mkdir(m_root.c_str(), 0755);
    // The extra settings follow the Ini line, so lines without a heading of their own belong to
    // [Settings].
    WriteFile(m_dir.file("volen.ini"), "[Settings]\nQueueDir=" + m_root + "\nIni=" +
                                           m_dir.file("volen.ini") + "\n" + config.settings);
    // Without protocols of its own a test still listens, on a free port of loopback's
    // choosing: the default entry (port 515) would collide between tests run at once.
    WriteFile(m_dir.file("protocol.ini"),
              config.protocols.empty() ? FreeLpdProtocols() : config.protocols);
    platform::InstallPrinterSections();
    platform::SetMessageBoxResponder([this](const std::string& text, UINT type) {
        boxes.push_back(text);
        return platform::DefaultButton(type);
    });
    // Cancels dialogs so that no test waits for a user; a test that needs other answers sets its
    // own responder after this call.
    platform::SetDialogResponder([](QDialog&) { return platform::IDCANCEL; });
    ASSERT_TRUE(GetServerApp().InitInstance()) << "server start-up failed";
    ASSERT_NE(GetMainFrame(), nullptr);
    for (const auto& [name, type] : config.queues) {
        ASSERT_TRUE(frame().GetQueueMgr().CreateQueue(name, QueueDir(name))) << name;
        // CreateQueue takes a name and a directory, so the type is written into the queue's file
        // afterwards.
        CIniFile(QueueDir(name) + "/queue.ini")
            .WriteInt("Settings", "Type", static_cast<std::int16_t>(type));
    }
}

void StopServerApp() {
    // Closing does the shutdown work, so it comes before the window is destroyed, and is left out
    // if the test has closed it already. The responders go last, so that a box shown while closing
    // is still answered.
    if (CMainFrame* f = GetMainFrame(); f && !f->IsClosed())
        f->OnClose();
    GetServerApp().DestroyMainFrame();
    platform::SetMessageBoxResponder(nullptr);
    platform::SetDialogResponder(nullptr);
    ::unsetenv("VOLEN_WINDIR");
}

void ServerFixture::TearDown() {
    StopServerApp();
}

std::string ServerFixture::LogText() {
    return ReadFile(app().GetLogFilePath());
}

int ServerFixture::SendWithCupsLpd(int port, const std::string& queue, const std::string& user,
                                   const std::string& file) {
    std::vector<std::string> env{"DEVICE_URI=lpd://127.0.0.1:" + std::to_string(port) + "/" +
                                     queue + "?reserve=none",
                                 "PATH=/usr/bin:/bin"};
    // Holds pointers into the strings of env, which must not be changed or moved until the spawn
    // is done.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string argv0 = "/usr/lib/cups/backend/lpd", job = "1", name = user, title = "report",
                copies = "1", options, path = file;
    char* argv[] = {argv0.data(),  job.data(),     name.data(), title.data(),
                    copies.data(), options.data(), path.data(), nullptr};
    // A backend run by CUPS has its back and side channels on descriptors 3 and 4; here
    // they must be empty, or it waits on whatever the test process holds there.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 3, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_addopen(&actions, 4, "/dev/null", O_RDWR, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv0.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number and not -1, so anything but 0 is a failure.
    if (spawned != 0)
        return -1;
    int status = -1;
    // The backend talks to the server in this very process, so a blocking waitpid would leave both
    // waiting for each other. WaitFor keeps the server's events running, for up to a minute.
    if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60000)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    // A backend ended by a signal has no exit status and is reported as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ServerFixture::WaitFor(const std::function<bool()>& pred, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // At the deadline the condition gets one last test, so success that arrives late still
        // counts.
        if (timer.elapsed() > ms)
            return pred();
        // Handles events for at most 20 ms at a time, so that pred is asked again soon.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace testsupport
