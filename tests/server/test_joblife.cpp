// The real server process with jobs that are hard to print: a job whose printing ends
// the process is held after the second time instead of ending every start, and a job of
// thousands of print lines lets other clients store their jobs while it prints.
#include "tests/serverprocess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using namespace testsupport;

namespace {

const std::string kAcks(5, '\0');

// One job: the control file as given, then one data file under its own remote name. The
// reply bytes, one per step answered.
std::string SendControlAndData(int port, const std::string& control, const std::string& data) {
    LpdClient client(port);
    std::string replies;
    const auto step = [&](const std::string& bytes) {
        if (!client.Send(bytes))
            return false;
        const int reply = client.ReadByte();
        if (reply >= 0)
            replies += static_cast<char>(reply);
        return reply == 0;
    };
    step("\x02lp\n") && step("\x02" + std::to_string(control.size()) + " cfA001client\n") &&
        step(control + std::string(1, '\0')) &&
        step("\x03" + std::to_string(data.size()) + " dfA001client\n") &&
        step(data + std::string(1, '\0'));
    return replies;
}

// Runs the program under strace, which kills it (signal 9) when it opens file: the data
// file of a job is opened only to be printed once it has been received.
std::vector<std::string> KillAtOpenOf(const std::string& file) {
    return KillAtSyscallOn(file, "open,openat");
}

// The same, for the check of file before it is printed (access(2)).
std::vector<std::string> KillAtCheckOf(const std::string& file) {
    return KillAtSyscallOn(file, "access,faccessat,faccessat2");
}

std::string JobIniText(const ServerProcess& server, int seqno) {
    return ReadFile(server.queueDir() + "/cf" + std::to_string(seqno) + ".ini");
}

} // namespace

// A job that ends the process while it prints, twice in a row, is held at the next start
// with a log line naming it, and the other jobs print; it stays held across further
// starts until the operator releases it.
TEST(FatalJobs, AJobThatEndedTheProcessTwiceWhilePrintingIsHeldAtTheNextStart) {
    if (::access(kStrace, X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    ServerProcessConfig config;
    config.running = false;
    ServerProcess server(config);
    ASSERT_TRUE(server.Start()) << server.LogText();
    {
        LpdClient client(server.port());
        ASSERT_EQ(client.SendJob("lp", "fatal\n", false, "mallory", 1), kAcks);
    }
    ASSERT_TRUE(server.Stop());
    server.SetRunning(true);

    // Twice: the start prints the job, and printing it ends the process.
    const std::string dataFile = server.queueDir() + "/df1";
    server.SetWrapper(KillAtOpenOf(dataFile));
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // The kill may come before the port answers.
        server.Start();
        ASSERT_TRUE(server.WaitForExit(20000)) << "printing the job did not end the process";
        EXPECT_EQ(server.EndText(), "killed by signal 9") << server.LogText();
        EXPECT_TRUE(server.Outputs().empty());
        EXPECT_NE(JobIniText(server, 1).find("Print=1"), std::string::npos);
    }

    // The next start holds it and says so; a job sent afterwards prints past it.
    server.SetWrapper({});
    ASSERT_TRUE(server.Start()) << server.LogText();
    {
        LpdClient client(server.port());
        ASSERT_EQ(client.SendJob("lp", "harmless\n", false, "alice", 2), kAcks);
    }
    ASSERT_TRUE(WaitUntil([&] { return server.Outputs().size() == 1; })) << server.LogText();
    EXPECT_EQ(ReadFile(server.Outputs().front()), "harmless\n");
    const std::string log = server.LogText();
    EXPECT_NE(log.find("Job lp:1 was being printed when the server ended, 2 times in a row"),
              std::string::npos)
        << log;
    const std::string job = JobIniText(server, 1);
    EXPECT_NE(job.find("Hold=1"), std::string::npos) << job;
    EXPECT_NE(job.find("Print=0"), std::string::npos) << job;
    EXPECT_TRUE(WaitUntil([&] {
        return server.ListedJobs() == std::vector<std::string>{server.queueDir() + "/cf1.ini"};
    }));

    // Held across a restart: a start does not print it either.
    ASSERT_TRUE(server.Stop());
    ASSERT_TRUE(server.Start()) << server.LogText();
    ASSERT_TRUE(server.Stop());
    EXPECT_EQ(server.Outputs().size(), 1u) << server.LogText();
    EXPECT_NE(JobIniText(server, 1).find("Hold=1"), std::string::npos);
}

// A job whose control file names a data file that never came, on 10,000 print lines:
// while it prints, another client's job is stored as usual, and the job prints what it
// has once.
TEST(LongJobs, OtherClientsStoreTheirJobsWhileAJobOfThousandsOfMissingFilesPrints) {
    ServerProcess server;
    ASSERT_TRUE(server.Start()) << server.LogText();
    std::string control = "Hclient\nPmallory\n";
    for (int i = 0; i < 10000; ++i)
        control += "lx\n";
    ASSERT_EQ(SendControlAndData(server.port(), control, "the one file\n"), kAcks);
    ASSERT_TRUE(WaitUntil([&] {
        return JobIniText(server, 1).find("Print=1") != std::string::npos;
    })) << server.LogText();

    const auto started = std::chrono::steady_clock::now();
    {
        LpdClient client(server.port());
        EXPECT_EQ(client.SendJob("lp", "meanwhile\n", false, "alice", 2), kAcks);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 10.0);

    EXPECT_TRUE(WaitUntil([&] { return server.Outputs().size() == 2; }, 120000))
        << server.LogText().substr(0, 4000);
    ASSERT_TRUE(server.Stop());
    std::vector<std::string> printed;
    for (const std::string& path : server.Outputs())
        printed.push_back(ReadFile(path));
    std::sort(printed.begin(), printed.end());
    EXPECT_EQ(printed, (std::vector<std::string>{"meanwhile\n", "the one file\n"}));
}

// A job of three data files, the second emptied (skipped without a write), killed while it
// checks the empty one and while it prints the last one: the restarted server prints
// every file that has data exactly once.
TEST(LongJobs, AKillWhileAJobPrintsNeitherPrintsAFileTwiceNorSkipsOne) {
    if (::access(kStrace, X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    struct Case {
        const char* what;
        std::vector<std::string> (*wrapper)(const std::string&);
        const char* file;
    };
    const Case cases[] = {{"while skipping the empty file", KillAtCheckOf, "df2"},
                          {"while printing the last file", KillAtOpenOf, "df3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcessConfig config;
        config.running = false;
        ServerProcess server(config);
        ASSERT_TRUE(server.Start()) << server.LogText();
        {
            LpdClient client(server.port());
            const std::string control =
                "Hclient\nPerin\nldfA001client\nldfB001client\nldfC001client\n";
            std::string replies;
            for (const std::string& step :
                 {std::string("\x02lp\n"),
                  "\x02" + std::to_string(control.size()) + " cfA001client\n",
                  control + std::string(1, '\0'), std::string("\x03") + "6 dfA001client\n",
                  std::string("first\n") + std::string(1, '\0'),
                  std::string("\x03") + "7 dfB001client\n",
                  std::string("second\n") + std::string(1, '\0'),
                  std::string("\x03") + "6 dfC001client\n",
                  std::string("third\n") + std::string(1, '\0')}) {
                ASSERT_TRUE(client.Send(step));
                replies += static_cast<char>(client.ReadByte());
            }
            ASSERT_EQ(replies, std::string(9, '\0'));
        }
        ASSERT_TRUE(server.Stop());
        ASSERT_EQ(ReadFile(server.queueDir() + "/df3"), "third\n");
        // Emptied on disk: a file the walk checks and skips.
        WriteFile(server.queueDir() + "/df2", "");
        server.SetRunning(true);

        server.SetWrapper(c.wrapper(server.queueDir() + "/" + c.file));
        // The kill may come before the port answers.
        server.Start();
        ASSERT_TRUE(server.WaitForExit(20000)) << "the server was not killed";
        EXPECT_EQ(server.EndText(), "killed by signal 9") << server.LogText();
        ASSERT_EQ(server.Outputs().size(), 1u) << server.LogText();

        server.SetWrapper({});
        ASSERT_TRUE(server.Start()) << server.LogText();
        EXPECT_TRUE(WaitUntil([&] { return JobIniText(server, 1).empty(); })) << server.LogText();
        ASSERT_TRUE(server.Stop());
        std::vector<std::string> printed;
        for (const std::string& path : server.Outputs())
            printed.push_back(ReadFile(path));
        EXPECT_EQ(printed, (std::vector<std::string>{"first\n", "third\n"})) << server.LogText();
    }
}
