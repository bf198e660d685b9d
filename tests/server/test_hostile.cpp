// Hostile and exhausting clients against the real server process: no spin, no crash.
#include "tests/serverprocess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using testsupport::ConnectLoopback;
using testsupport::ReadUpTo;
using testsupport::SendAll;
using testsupport::ServerProcess;
using testsupport::ServerProcessConfig;

namespace {

// Every connection logged, the queue status and print status windows open, and the
// queue suspended so that the jobs stay; limit above 0 is the descriptor limit.
ServerProcessConfig HostileConfig(std::uint64_t descriptorLimit = 0) {
    ServerProcessConfig config;
    config.running = false;
    config.rawPort = true;
    config.visibleWindows = "QueueStatus,PrintStatus";
    config.extraSettings = "\n[LogOptions]\nLogNetwork=1\n";
    config.descriptorLimit = descriptorLimit;
    return config;
}

// As HostileConfig, with every detail of the network logged.
ServerProcessConfig DetailedLogConfig() {
    ServerProcessConfig config = HostileConfig();
    config.extraSettings = "\n[LogOptions]\nLogNetwork=1\nLogNetworkHi=1\n";
    return config;
}

// A whole LPD job for queue "lp" as one byte string, as a client may write it at once.
std::string WholeJob(const std::string& user, const std::string& data) {
    const std::string control = "Hclienthost\nP" + user + "\nfdfA001clienthost\nNnotes.txt\n";
    return "\x02lp\n\x02" + std::to_string(control.size()) + " cfA001clienthost\n" + control +
           std::string(1, '\0') + "\x03" + std::to_string(data.size()) + " dfA001clienthost\n" +
           data + std::string(1, '\0');
}

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A queue-state request answered the usual way: the server is serving LPD.
bool ServesLpd(int port) {
    const int fd = ConnectLoopback(port, 5000);
    if (fd < 0)
        return false;
    const bool sent = SendAll(fd, "\x04lp\n");
    const std::string reply = sent ? ReadUpTo(fd) : "";
    ::close(fd);
    return reply.rfind("Queue 'lp' is Enabled", 0) == 0;
}

} // namespace

TEST(HostileClients, HangUpAfterExtraTextDoesNotSpin) {
    ServerProcess server(HostileConfig());
    ASSERT_TRUE(server.Start()) << server.StderrText();
    // Each client writes a whole job and a line the server cannot interpret, then hangs
    // up without reading: the acknowledgements and the reply meet a closed peer.
    constexpr int kClients = 5;
    for (int i = 0; i < kClients; ++i) {
        const int fd = ConnectLoopback(server.port(), 5000);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, WholeJob("mallory", "data\n") + "hello there\n"));
        ::close(fd);
    }
    Sleep(500);
    const double cpuBefore = server.CpuSeconds();
    const auto logBefore = server.LogBytes();
    Sleep(3000);
    const double cpu = server.CpuSeconds() - cpuBefore;
    const auto logGrowth = server.LogBytes() - logBefore;
    ASSERT_TRUE(server.IsRunning()) << server.EndText();
    // Bounds on spinning, not on speed: a spin takes a core and writes megabytes.
    EXPECT_LT(cpu, 1.0);
    EXPECT_LT(logGrowth, 16384u);
    EXPECT_TRUE(ServesLpd(server.port()));
    // The jobs arrived whole before the hang-up and are kept.
    EXPECT_EQ(server.CompleteJobs(), kClients);
}

// A client that keeps sending a line the server cannot take after its job, reading each
// refusal: a few are answered, then the connection is closed with one line that says so,
// and the log grows by a few lines, not by a line per byte received.
TEST(HostileClients, JunkAfterItsJobClosesTheConnection) {
    ServerProcess server(DetailedLogConfig());
    ASSERT_TRUE(server.Start()) << server.StderrText();
    const int fd = ConnectLoopback(server.port(), 5000);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, WholeJob("mallory", "data\n")));
    ASSERT_EQ(ReadUpTo(fd, 5), std::string(5, '\0'));
    const auto logBefore = server.LogBytes();
    const std::string refusal = "\x01x LF ";
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
        if (!SendAll(fd, "x\n") || ReadUpTo(fd, refusal.size()) != refusal)
            break;
        ++refused;
    }
    ::close(fd);
    EXPECT_GE(refused, 1);
    EXPECT_LE(refused, 5);
    EXPECT_LT(server.LogBytes() - logBefore, 4096u);
    EXPECT_NE(server.LogText().find("keeps sending text it cannot take after its job"),
              std::string::npos);
    EXPECT_TRUE(ServesLpd(server.port()));
    EXPECT_EQ(server.CompleteJobs(), 1);
}

// Lines about one connection are bounded: a client that drips its data file a byte at a
// time under detailed logging gets its lines up to a bound, then one line saying that the
// rest are not logged, and their count when it ends.
TEST(HostileClients, OneConnectionsLogLinesAreBounded) {
    ServerProcess server(DetailedLogConfig());
    ASSERT_TRUE(server.Start()) << server.StderrText();
    const int fd = ConnectLoopback(server.port(), 5000);
    ASSERT_GE(fd, 0);
    constexpr int kBytes = 3000;
    const std::string job = WholeJob("mallory", std::string(kBytes - 1, 'a') + "\n");
    const auto body = job.rfind("dfA001clienthost\n") + std::strlen("dfA001clienthost\n");
    ASSERT_TRUE(SendAll(fd, job.substr(0, body)));
    ASSERT_EQ(ReadUpTo(fd, 4), std::string(4, '\0'));
    for (std::size_t at = body; at < job.size(); ++at) {
        ASSERT_TRUE(SendAll(fd, job.substr(at, 1)));
        if (at % 4 == 0)
            Sleep(1); // a read for nearly every byte
    }
    EXPECT_EQ(ReadUpTo(fd, 1), std::string(1, '\0'));
    ::close(fd);
    Sleep(300);
    const std::string log = server.LogText();
    EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 1500);
    EXPECT_NE(log.find("are not logged"), std::string::npos);
    EXPECT_NE(log.find("were not logged"), std::string::npos);
    EXPECT_EQ(server.CompleteJobs(), 1);
}

TEST(HostileClients, SilentRawCrowdUnderALowDescriptorLimit) {
    // Few descriptors: the crowd of raw clients that connect and say nothing is larger
    // than what is left, while the windows are open and every connection is logged.
    const long limit = 128 + 2 * static_cast<long>(std::thread::hardware_concurrency());
    const int clients = static_cast<int>(limit) + 40;
    ServerProcess server(HostileConfig(static_cast<std::uint64_t>(limit)));
    ASSERT_TRUE(server.Start()) << server.StderrText();
    for (int round = 0; round < 3; ++round) {
        std::vector<int> crowd;
        for (int i = 0; i < clients; ++i) {
            if (const int fd = ConnectLoopback(server.rawPort(), 200); fd >= 0)
                crowd.push_back(fd);
            if (i < limit / 2 && i % 10 == 0) {
                EXPECT_TRUE(ServesLpd(server.port())); // more log lines, more painting
            }
        }
        Sleep(1500);
        ASSERT_TRUE(server.IsRunning()) << server.EndText() << "\n" << server.StderrText();
        // Descriptors stay free for the server's own needs.
        EXPECT_LT(server.OpenDescriptors(), limit - 8) << "round " << round;
        for (const int fd : crowd)
            ::close(fd);
        // Once they have gone the server serves LPD again.
        bool served = false;
        for (int i = 0; i < 50 && !served; ++i) {
            Sleep(100);
            served = ServesLpd(server.port());
        }
        ASSERT_TRUE(served) << "round " << round;
    }
    const int fd = ConnectLoopback(server.port(), 5000);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, WholeJob("alice", "after the crowd\n")));
    EXPECT_EQ(ReadUpTo(fd, 5), std::string(5, '\0'));
    ::close(fd);
    ASSERT_TRUE(server.IsRunning()) << server.EndText() << "\n" << server.StderrText();
    // The log was written all along, and says why connections waited.
    EXPECT_EQ(server.StderrText().find("log file"), std::string::npos) << server.StderrText();
    const std::string log = server.LogText();
    EXPECT_NE(log.find("kept in reserve: new connections wait"), std::string::npos);
    EXPECT_NE(log.find("File descriptors free again"), std::string::npos);
}

// Under a small hard limit the reserve is a share of it, not a fixed count that would
// leave nothing to serve with; the start-up says once that the limit is small.
TEST(HostileClients, SmallDescriptorLimitsStillServe) {
    for (const std::uint64_t limit : {48u, 64u}) {
        SCOPED_TRACE("descriptor limit " + std::to_string(limit));
        ServerProcess server(HostileConfig(limit));
        ASSERT_TRUE(server.Start()) << server.StderrText();
        std::vector<int> crowd;
        for (int i = 0; i < 60; ++i) {
            if (const int fd = ConnectLoopback(server.rawPort(), 200); fd >= 0)
                crowd.push_back(fd);
        }
        Sleep(500);
        for (const int fd : crowd)
            ::close(fd);
        // A few tries: a connection refused for want of descriptors is not answered.
        bool served = false;
        for (int i = 0; i < 3 && !served; ++i)
            served = ServesLpd(server.port());
        ASSERT_TRUE(server.IsRunning()) << server.EndText() << "\n" << server.StderrText();
        EXPECT_TRUE(served) << server.LogText();
        const std::string log = server.LogText();
        const auto first = log.find("too small to serve well");
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find("too small to serve well", first + 1), std::string::npos) << log;
    }
}

// One host that opens more silent connections than the server has descriptors for holds
// only its share; another host's job is still stored, and the share is logged once.
TEST(HostileClients, OneHostCannotTakeEverySlot) {
    ServerProcess server(HostileConfig(1024));
    ASSERT_TRUE(server.Start()) << server.StderrText();
    std::vector<int> crowd;
    for (int i = 0; i < 1100; ++i) {
        if (const int fd = ConnectLoopback(server.port(), 1000); fd >= 0)
            crowd.push_back(fd);
    }
    Sleep(1000);
    const int fd = testsupport::ConnectLoopbackFrom("127.0.0.2", server.port(), 10000);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, WholeJob("alice", "from another host\n")));
    EXPECT_EQ(ReadUpTo(fd, 5), std::string(5, '\0'));
    ::close(fd);
    for (const int c : crowd)
        ::close(c);
    ASSERT_TRUE(server.IsRunning()) << server.EndText() << "\n" << server.StderrText();
    const std::string log = server.LogText();
    const std::string line = "127.0.0.1 holds 512 connections, as many as one address may";
    const auto first = log.find(line);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
}
