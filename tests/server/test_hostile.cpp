// Hostile and exhausting clients against the real server process: no spin, no crash.
#include "tests/server/serverprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace proctest;

namespace {

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A queue-state request answered the usual way: the server is serving LPD.
bool ServesLpd(int port) {
    const int fd = ConnectTo(port);
    if (fd < 0)
        return false;
    const bool sent = SendAll(fd, "\x04text\n");
    const std::string reply = sent ? ReadUpTo(fd) : "";
    ::close(fd);
    return reply.rfind("Queue 'text' is Enabled", 0) == 0;
}

} // namespace

TEST(HostileClients, HangUpAfterExtraTextDoesNotSpin) {
    ServerProcess server;
    ASSERT_TRUE(server.Start()) << server.StderrText();
    // Each client writes a whole job and a line the server cannot interpret, then hangs
    // up without reading: the acknowledgements and the reply meet a closed peer.
    constexpr int kClients = 5;
    for (int i = 0; i < kClients; ++i) {
        const int fd = ConnectTo(server.lpdPort);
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
    ASSERT_TRUE(server.Alive()) << server.EndText();
    // Bounds on spinning, not on speed: a spin takes a core and writes megabytes.
    EXPECT_LT(cpu, 1.0);
    EXPECT_LT(logGrowth, 16384u);
    EXPECT_TRUE(ServesLpd(server.lpdPort));
    // The jobs arrived whole before the hang-up and are kept.
    EXPECT_EQ(server.CompleteJobs(), kClients);
}
