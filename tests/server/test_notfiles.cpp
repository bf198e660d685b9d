// Settings files that are not files (a FIFO in place of each), and start-ups that fail:
// the real server process never waits on such a file, says which one it is, answers
// SIGTERM, and a start-up that fails ends with a status other than 0.
#include "tests/serverprocess.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace testsupport;

namespace {

bool IsFifo(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

void MakeFifo(const std::string& path) {
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

} // namespace

TEST(NotAFile, FifoInPlaceOfASettingsFile) {
    struct Case {
        const char* name;
        std::function<std::string(const ServerProcess&)> path;
        bool runs;        // the server goes on (else it ends, with a status other than 0)
        bool listens;     // and takes jobs on its LPD port
        const char* said; // in its log or on its standard error, after the path
    };
    const Case cases[] = {
        {"volen.ini", [](const ServerProcess& s) { return s.settingsPath(); }, false, false,
         " cannot be used: it is not a file."},
        {"queue.ini", [](const ServerProcess& s) { return s.queueDir() + "/queue.ini"; }, true,
         true, ") cannot be read: it is not a file. The queue counts as disabled."},
        {"access.ini", [](const ServerProcess& s) { return s.dir() + "/access.ini"; }, true, true,
         " cannot be read: it is not a file. Every client is refused"},
        {"win.ini", [](const ServerProcess& s) { return s.dir() + "/win.ini"; }, true, true,
         " cannot be read: it is not a file."},
        {"protocol.ini", [](const ServerProcess& s) { return s.dir() + "/protocol.ini"; }, true,
         false, " cannot be read: it is not a file. The server listens on no port."},
        {"a listed job file", [](const ServerProcess& s) { return s.queueDir() + "/cf5.ini"; },
         true, true, " is not a file: it is left alone and not listed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir queue;
        ServerProcessConfig config;
        config.running = false;
        config.queueDir = queue.path();
        config.extraSettings = "\n[CurrentJobs]\n" + queue.path() + "/cf5.ini=lp\n";
        ServerProcess server(config);
        const std::string path = c.path(server);
        ASSERT_NO_FATAL_FAILURE(MakeFifo(path));
        ASSERT_TRUE(server.Spawn());
        const std::string said = path + c.said;
        if (!c.runs) {
            if (!server.WaitForExit(15000)) {
                ADD_FAILURE() << "still running; " << server.LogText();
                continue;
            }
            EXPECT_NE(server.EndText(), "exit status 0");
            EXPECT_EQ(server.EndText().rfind("exit status", 0), 0u) << server.EndText();
        } else {
            EXPECT_TRUE(server.WaitForLog(said, 15000)) << server.LogText();
            // The start-up went through to its end, and the port answers.
            EXPECT_TRUE(server.WaitForLog("Finished queue cleanup", 15000)) << server.LogText();
            EXPECT_TRUE(server.IsRunning()) << server.EndText();
            if (c.listens) {
                LpdClient client(server.port());
                EXPECT_TRUE(client.connected());
                // Host access rules that cannot be read let nobody in.
                if (std::string(c.name) == "access.ini") {
                    EXPECT_TRUE(client.Send("\x04lp\n"));
                    EXPECT_EQ(client.ReadToEnd(), "Permission denied\n");
                }
            }
            EXPECT_TRUE(server.Stop()) << "SIGTERM unanswered";
            EXPECT_EQ(server.EndText(), "exit status 0");
        }
        EXPECT_NE(server.LogText().find(said), std::string::npos) << server.LogText();
        EXPECT_TRUE(IsFifo(path)) << "the FIFO was replaced";
    }
}

// Listening sockets that cannot be opened end the start-up: the status says so.
TEST(StartupFails, PortInUseEndsWithAStatusOtherThanZero) {
    ServerProcess server;
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1; // a connection of an earlier test may linger on the port
    ::setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ASSERT_TRUE(server.Spawn());
    EXPECT_TRUE(server.WaitForExit(15000)) << server.LogText();
    EXPECT_EQ(server.EndText(), "exit status 1") << server.LogText();
    EXPECT_NE(server.LogText().find("Can't bind server socket"), std::string::npos)
        << server.LogText();
    ::close(taken);
}
