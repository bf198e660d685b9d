// The server's side of the administrator's queue moves: a held queue has its list on disk
// at once, and takes, prints and removes no job until the hold ends.
#include "common/adminmessages.h"
#include "platform/profile.h"
#include "tests/server/test_lpd_client.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace lpdtest;

namespace {

class QueueHold : public LpdServer {
protected:
    void SetUp() override { StartLpd(); }

    std::string Settings() { return testsupport::ReadFile(app().GetIniPath()); }
    bool Hold() {
        return frame().GetQueueMgr().HoldQueueForMove(
                   "text", static_cast<std::uint32_t>(::getpid())) != FALSE;
    }
    void Release() {
        platform::SendMessage(frame().GetSafeHwnd(), AdminMessageId(),
                              MakeQueueMoveParam(1, static_cast<std::uint32_t>(::getpid())),
                              ADMIN_QUEUE_KEPT);
    }
    // The first reply of a new job on a fresh connection.
    std::string StartJob() {
        const int fd = Connect();
        Send(fd, "\x02text\n");
        const std::string reply = Read(fd, 1);
        ::close(fd);
        return reply;
    }
};

} // namespace

TEST_F(QueueHold, WritesTheListAndLeavesTheQueueAlone) {
    frame().GetQueueMgr().SetQueueHeld("text", TRUE); // nothing prints meanwhile
    for (const char* user : {"alice", "bob"}) {
        const int fd = Connect();
        ASSERT_EQ(SendJob(fd, user, "data\n"), std::string(5, '\0'));
        ::close(fd);
    }
    ASSERT_TRUE(WaitFor([&] { return QueueJobs() == 2; }));
    ASSERT_TRUE(Hold());
    // On disk at once, not a second later: both jobs and the next number.
    EXPECT_NE(Settings().find(JobIni(1) + "=text"), std::string::npos) << Settings();
    EXPECT_NE(Settings().find(JobIni(2) + "=text"), std::string::npos) << Settings();
    EXPECT_EQ(CIniFile(QueueDir("text") + "/queue.ini").GetInt("Settings", "Seqno", 0), 3);

    EXPECT_EQ(StartJob(), "\x01");                                          // no new job
    EXPECT_EQ(Request("\x05text alice\n"), "");                             // none removed
    EXPECT_FALSE(frame().GetQueueMgr().MoveJob("text", JobIni(2), "text")); // none moved
    EXPECT_EQ(QueueJobs(), 2u);
    EXPECT_TRUE(testsupport::FileExists(JobIni(2)));
    Release();
    EXPECT_EQ(StartJob(), std::string(1, '\0'));
    EXPECT_EQ(Request("\x05text alice 1\n"), "Removed text:1\n");
}

// A job half received keeps the queue from being held; so does another holder.
TEST_F(QueueHold, RefusedWhileAJobArrives) {
    const int fd = Connect();
    Send(fd, "\x02text\n");
    ASSERT_EQ(Read(fd, 1), std::string(1, '\0'));
    EXPECT_FALSE(Hold());
    ::close(fd);
    ASSERT_TRUE(WaitFor([&] { return frame().GetTransactions().empty(); }));
    EXPECT_TRUE(Hold());
    // The parent of this process stands for another administrator still running.
    EXPECT_FALSE(
        frame().GetQueueMgr().HoldQueueForMove("text", static_cast<std::uint32_t>(::getppid())));
    Release();
    EXPECT_EQ(StartJob(), std::string(1, '\0'));
}

// An administrator that is gone holds nothing.
TEST_F(QueueHold, EndsWhenTheAdministratorIsGone) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(frame().GetQueueMgr().HoldQueueForMove("text", static_cast<std::uint32_t>(child)));
    EXPECT_TRUE(frame().GetQueueMgr().IsHeldForMove("text"));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(frame().GetQueueMgr().IsHeldForMove("text"));
    EXPECT_EQ(StartJob(), std::string(1, '\0'));
}

// A move cut off after it took the jobs out of [CurrentJobs] and before it listed them
// again: when the hold ends, the queue's job files are listed again, by job number.
TEST_F(QueueHold, JobsTheListLostAreListedAgainWhenTheHoldEnds) {
    frame().GetQueueMgr().SetQueueHeld("text", TRUE); // nothing prints meanwhile
    for (int n = 0; n < 10; ++n) {
        const int fd = Connect();
        ASSERT_EQ(SendJob(fd, "alice", "data\n"), std::string(5, '\0'));
        ::close(fd);
    }
    ASSERT_TRUE(WaitFor([&] { return QueueJobs() == 10; }));
    ASSERT_TRUE(Hold());
    std::vector<platform::ProfileChange> unlist;
    for (int n = 1; n <= 10; ++n)
        unlist.push_back({"CurrentJobs", JobIni(n), std::nullopt});
    ASSERT_TRUE(platform::WritePrivateProfileChanges(unlist, app().GetIniPath().c_str()));
    Release();
    const std::vector<std::string>& jobs = frame().GetQueueMgr().GetQueueJobs("text");
    ASSERT_EQ(jobs.size(), 10u);
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(jobs[static_cast<std::size_t>(n - 1)], JobIni(n));
}
