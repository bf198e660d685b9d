// CJobCommitter: completions in the order of the commits, on the event loop, with the
// syncs of commits that wait together done once.
#include "server/jobcommitter.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <thread>

using testsupport::TempDir;
using testsupport::WriteFile;

TEST(JobCommitter, CompletionsComeInOrderOnTheLoopAndShareBatches) {
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 20; ++i) {
        files.push_back(dir.file("df" + std::to_string(i + 1)));
        WriteFile(files.back(), "data");
    }
    CJobCommitter committer;
    std::vector<int> order;
    std::vector<int> results;
    const auto loop = std::this_thread::get_id();
    bool onLoop = true;
    for (int i = 0; i < 20; ++i) {
        // The last commit names a file that is gone: printed meanwhile, no failure.
        std::vector<std::string> mine{i == 19 ? dir.file("gone") : files[i]};
        committer.Commit(mine, {dir.path()}, [&, i](int err) {
            order.push_back(i);
            results.push_back(err);
            onLoop = onLoop && std::this_thread::get_id() == loop;
        });
    }
    QElapsedTimer timer;
    timer.start();
    while (order.size() < 20 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(results[i], 0) << i;
    }
    EXPECT_TRUE(onLoop);
    EXPECT_EQ(committer.GetCommitCount(), 20u);
    EXPECT_LE(committer.GetBatchCount(), 20u);
}

TEST(JobCommitter, FlushRunsEveryCommitToItsCompletion) {
    TempDir dir;
    WriteFile(dir.file("df1"), "x");
    CJobCommitter committer;
    int done = 0;
    int chained = 0;
    committer.Commit({dir.file("df1")}, {dir.path()}, [&](int err) {
        EXPECT_EQ(err, 0);
        ++done;
        // A completion that queues the next commit, as a connection's next job does.
        committer.Commit({dir.file("df1")}, {dir.path()}, [&](int) { ++chained; });
    });
    committer.Flush();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(chained, 1);
}

TEST(JobCommitter, AFailedSyncIsReported) {
    TempDir dir;
    WriteFile(dir.file("df1"), "x");
    CJobCommitter committer;
    int result = -1;
    // A directory path that names a file cannot be synced as a directory.
    committer.Commit({dir.file("df1")}, {dir.file("df1")}, [&](int err) { result = err; });
    committer.Flush();
    EXPECT_EQ(result, ENOTDIR);
}
