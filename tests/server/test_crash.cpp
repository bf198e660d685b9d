// The real server process killed, restarted and starved of disk: what it acknowledged
// survives, nothing prints twice, and no debris outlives a restart.
#include "tests/serverprocess.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <thread>

using namespace testsupport;

namespace {

const std::string kAcks(5, '\0');

bool WaitUntil(const std::function<bool()>& pred, int ms = 15000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

std::vector<std::string> JobInis(const ServerProcess& server) {
    std::vector<std::string> names;
    for (const std::string& name : server.QueueFiles()) {
        if (name.rfind("cf", 0) == 0 && name.size() > 6 && name.ends_with(".ini"))
            names.push_back(name);
    }
    return names;
}

// Every output's bytes, in name order.
std::vector<std::string> OutputTexts(const ServerProcess& server) {
    std::vector<std::string> texts;
    for (const std::string& path : server.Outputs())
        texts.push_back(ReadFile(path));
    return texts;
}

// Waits until the queue has printed everything it holds.
bool QueuePrinted(const ServerProcess& server, std::size_t outputs) {
    return WaitUntil([&] { return JobInis(server).empty() && server.Outputs().size() >= outputs; });
}

// Each text printed exactly once, and nothing else.
void ExpectPrintedOnce(const ServerProcess& server, std::vector<std::string> texts) {
    std::vector<std::string> printed = OutputTexts(server);
    std::sort(printed.begin(), printed.end());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(printed.size(), texts.size()) << server.LogText();
    EXPECT_TRUE(printed == texts) << "outputs differ from the jobs sent\n" << server.LogText();
}

} // namespace

// The last acknowledgement of a job (of the control file, or of the data file when the
// data file comes last) is a promise: a kill at once after it keeps the job, and the
// restarted server prints it once.
TEST(CrashRecovery, KillRightAfterTheLastAcknowledgementKeepsTheJob) {
    for (const bool dataFirst : {false, true}) {
        SCOPED_TRACE(dataFirst ? "data file first" : "control file first");
        ServerProcess server;
        ASSERT_TRUE(server.Start()) << server.LogText();
        const std::string data = std::string(dataFirst ? "data first" : "control first") +
                                 " job\n" + std::string(3000, 'x') + "\n";
        {
            LpdClient client(server.port());
            ASSERT_EQ(client.SendJob("lp", data, dataFirst), kAcks);
            server.Kill();
        }
        ASSERT_TRUE(server.Start()) << server.LogText();
        EXPECT_TRUE(QueuePrinted(server, 1)) << server.LogText();
        server.Stop();
        ExpectPrintedOnce(server, {data});
    }
}
