// While a completed job is being synced the server reads nothing more from its client;
// what the client sent meanwhile (the zero byte after the data, a next job) is served
// once the acknowledgement is out, and the acknowledged job stays.
#include "tests/serverprocess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

using namespace testsupport;

TEST(CommitWait, WhatArrivesDuringTheSyncIsServedAfterTheAcknowledgement) {
    const std::string strace = "/usr/bin/strace";
    if (::access(strace.c_str(), X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    ServerProcessConfig config;
    config.running = false; // the jobs stay in the queue
    ServerProcess server(config);
    // The sync of the first job's data file takes half a second.
    server.SetWrapper({strace, "-f", "-qq", "-o", "/dev/null", "-P", server.queueDir() + "/df1",
                       "-e", "trace=fdatasync,fsync", "-e",
                       "inject=fdatasync,fsync:delay_exit=500000"});
    ASSERT_TRUE(server.Start()) << server.LogText();

    LpdClient client(server.port());
    const std::string control = "Hclient\nPalice\nldfA001client\n";
    const std::string data = "first job\n";
    ASSERT_TRUE(client.Send("\x02lp\n"));
    ASSERT_EQ(client.ReadByte(), 0);
    ASSERT_TRUE(client.Send("\x02" + std::to_string(control.size()) + " cfA001client\n"));
    ASSERT_EQ(client.ReadByte(), 0);
    ASSERT_TRUE(client.Send(control + std::string(1, '\0')));
    ASSERT_EQ(client.ReadByte(), 0);
    ASSERT_TRUE(client.Send("\x03" + std::to_string(data.size()) + " dfA001client\n"));
    ASSERT_EQ(client.ReadByte(), 0);
    // The data, and its zero byte a moment later, while the job is being synced.
    ASSERT_TRUE(client.Send(data));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(client.Send(std::string(1, '\0')));
    ASSERT_EQ(client.ReadByte(), 0) << server.LogText();

    // A second job on the same connection is served.
    const std::string control2 = "Hclient\nPalice\nldfA002client\n";
    ASSERT_TRUE(client.Send("\x02" + std::to_string(control2.size()) + " cfA002client\n"));
    EXPECT_EQ(client.ReadByte(), 0) << server.LogText();
}
