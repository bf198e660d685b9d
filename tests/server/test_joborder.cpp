// The order jobs print in after a kill -9: the order they arrived in, also for jobs the
// settings file did not list yet.
#include "tests/serverprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace testsupport;

namespace {

const std::string kAcks(5, '\0');

} // namespace

// Jobs 1 to 8 have reached [CurrentJobs]; 9 to 12 are acknowledged within the second
// before the kill, so only their job files say they exist. The restart lists those by
// job number (cf9 before cf10), after the others.
TEST(JobOrder, KillRightAfterIntakePrintsInArrivalOrder) {
    ServerProcessConfig config;
    config.running = false;
    ServerProcess server(config);
    ASSERT_TRUE(server.Start()) << server.LogText();
    std::vector<std::string> sent;
    const auto send = [&](int n) {
        const std::string data = "job " + std::to_string(n) + "\n";
        LpdClient client(server.port());
        ASSERT_EQ(client.SendJob("lp", data, false), kAcks) << n;
        sent.push_back(data);
    };
    for (int n = 1; n <= 8; ++n)
        ASSERT_NO_FATAL_FAILURE(send(n));
    ASSERT_TRUE(WaitUntil([&] { return server.ListedJobs().size() == 8; }));
    for (int n = 9; n <= 12; ++n)
        ASSERT_NO_FATAL_FAILURE(send(n));
    server.Kill();

    server.SetRunning(true);
    ASSERT_TRUE(server.Start()) << server.LogText();
    EXPECT_TRUE(WaitUntil([&] { return server.Outputs().size() >= sent.size(); }))
        << server.LogText();
    server.Stop();
    EXPECT_EQ(server.PrintedInOrder(), sent) << server.LogText();
}
