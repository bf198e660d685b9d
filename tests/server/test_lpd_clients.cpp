// The LPD service with real clients: the CUPS lpd backend, many clients at once, and a
// server that runs out of descriptors.
#include "server/serversockets.h"
#include "server/transaction.h"
#include "tests/server/test_lpd_client.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <set>
#include <thread>
#include <vector>

// Puts the LPD service under a real CUPS backend, two hundred simultaneous senders and a process
// with no free descriptors. Each test starts the service through the fixture, talks to it over
// sockets and then looks at the server's own state through frame(), which lives in the same
// process. The server handles connections in its own time, so a test waits with WaitFor for jobs
// or transactions to reach a state before it relies on them.
extern char** environ;

using namespace lpdtest;
using testsupport::ReadFile;

namespace {

class LpdClients : public LpdServer {
protected:
    void SetUp() override { StartLpd(); }
};

} // namespace

TEST_F(LpdClients, CupsBackendSendsListsAndRemoves) {
    // 29 bytes with the form feed, so the long listing below must show " 29 ". The hex escape ends
    // after 0c because 's' is no hex digit.
    const std::string data = "Hello from CUPS\n\x0csecond page\n";
    const std::string file = QueueDir("..") + "/report.txt";
    testsupport::WriteFile(file, data);
    ASSERT_EQ(SendWithCupsLpd(port, "text", "alice", file), 0);
    ASSERT_TRUE(WaitFor([&] { return QueueJobs() == 1; }));
    const std::string job = frame().GetQueueMgr().GetQueueJobs("text")[0];
    const CIniFile ini(job);
    EXPECT_EQ(ini.GetString("Settings", "UserID"), "alice");
    EXPECT_EQ(ini.GetString("Settings", "Title"), "report");
    EXPECT_EQ(ini.GetString("Settings", "Address"), "127.0.0.1");
    EXPECT_FALSE(ini.GetString("Settings", "Host").empty());
    EXPECT_EQ(ini.GetString("Settings", "Xfer"), "0");
    EXPECT_EQ(ReadFile(CQueueMgr::GetDataFilePath(job, 1)), data);
    // Kept now because the remove request needs the number.
    const std::string seqno = ini.GetString("Settings", "Seqno");

    // The first byte of a request is the LPD command: 3 asks for the short listing, 4 for the long
    // one, 5 removes jobs.
    const std::string shortState = Request("\x03text\n");
    EXPECT_NE(shortState.find("alice    report"), std::string::npos) << shortState;
    const std::string longState = Request("\x04text alice\n");
    EXPECT_NE(longState.find("Date/Time"), std::string::npos) << longState;
    EXPECT_NE(longState.find(" " + std::to_string(data.size()) + " "), std::string::npos);

    EXPECT_EQ(Request("\x05text alice " + seqno + "\n"), "Removed text:" + seqno + "\n");
    EXPECT_EQ(QueueJobs(), 0u);
    EXPECT_EQ(JobFiles(), 0);
}

TEST_F(LpdClients, TwoHundredClientsAtOnce) {
    constexpr int kClients = 200;
    std::vector<std::string> acks(kClients);
    std::vector<std::thread> threads;
    // Runs on a client thread and reports only through its own element of acks, so no lock is
    // needed; the strings are read after the join.
    const auto client = [this, &acks](int i) {
        const int fd = testsupport::ConnectLoopback(port);
        if (fd < 0)
            return;
        const std::string user = "u" + std::to_string(i);
        // Host and file names are the same for all clients, so the server cannot tell jobs apart
        // by cfA001h or dfA001h.
        const std::string control = "Hh\nP" + user + "\nfdfA001h\n";
        const std::string data = "data of " + user + "\n";
        // Receive-job command, control file header and body, data file header and body; each body
        // ends in a NUL that its announced size leaves out. For client 7 the control file is 16
        // bytes and the data 11.
        const std::string steps[] = {
            "\x02text\n", "\x02" + std::to_string(control.size()) + " cfA001h\n",
            control + std::string(1, '\0'), "\x03" + std::to_string(data.size()) + " dfA001h\n",
            data + std::string(1, '\0')};
        for (const std::string& step : steps) {
            char c = 1;
            // The next step goes out only after one answer byte. A lost connection leaves fewer
            // than five bytes in acks, and a refusal leaves a non-zero one.
            if (!testsupport::SendAll(fd, step) || ::recv(fd, &c, 1, 0) != 1)
                break;
            acks[static_cast<std::size_t>(i)] += c;
        }
        ::close(fd);
    };
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back(client, i);
    // The result is kept and asserted after the join: leaving the test here with joinable threads
    // would terminate the process.
    const bool all = WaitFor([&] { return QueueJobs() == kClients; }, 60000);
    WaitFor([&] { return frame().GetTransactions().empty(); });
    for (std::thread& t : threads)
        t.join();
    ASSERT_TRUE(all) << QueueJobs();
    for (const std::string& a : acks)
        EXPECT_EQ(a, std::string(5, '\0'));
    // A set drops duplicates, so 200 entries prove that no job received another client's data.
    std::set<std::string> contents;
    for (const std::string& job : frame().GetQueueMgr().GetQueueJobs("text"))
        contents.insert(ReadFile(CQueueMgr::GetDataFilePath(job, 1)));
    EXPECT_EQ(contents.size(), static_cast<std::size_t>(kClients));
    EXPECT_TRUE(WaitFor([&] { return frame().GetTransactions().empty(); }));
}

TEST_F(LpdClients, OutOfDescriptorsNeitherCrashesNorSpins) {
    const int first = Connect(); // its end frees a descriptor later
    // The server must have accepted this connection, or closing it later would free no descriptor
    // on its side.
    ASSERT_TRUE(WaitFor([&] { return frame().GetTransactions().size() == 1; }));
    // Made before the limit drops, since no socket could be created afterwards.
    const int waiting = ::socket(AF_INET, SOCK_STREAM, 0);
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    // dup returns the lowest free number. If that is 40, the soft limit becomes 41 and no
    // descriptor above 40 can be handed out.
    low.rlim_cur = static_cast<rlim_t>(::dup(0) + 1);
    std::vector<int> fillers;
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::dup(0)) >= 0;)
        fillers.push_back(fd);

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Succeeds without the server's accept, because the kernel completes the handshake for a
    // listening socket.
    ASSERT_EQ(::connect(waiting, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    CServerSockets& sockets = *frame().GetServerSockets();
    const auto paused = [&] {
        for (platform::SOCKET s = 0; s < 1024; ++s) {
            if (sockets.IsPaused(s))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(WaitFor(paused));

    for (const int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ::close(first); // the server's end of it frees a descriptor: accepting resumes
    ::fcntl(waiting, F_SETFL, ::fcntl(waiting, F_GETFL) | O_NONBLOCK);
    Send(waiting, "\x03text\n");
    // The answer shows that the connection made during the shortage was kept and accepted later.
    EXPECT_EQ(ReadToEnd(waiting), "Queue 'text' is empty.\n");
    ::close(waiting);
    EXPECT_FALSE(paused());
}
