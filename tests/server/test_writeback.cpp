// The early writeback of large data files: stretches started while the file grows, the
// file untouched by it, a new file under the same descriptor started afresh, and a large
// LPD job stored whole and acknowledged once durable.
#include "server/writeback.h"
#include "tests/server/test_lpd_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace lpdtest;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

constexpr std::uint64_t kStretch = CWriteback::kStretch;

// Bytes that differ from stretch to stretch, so that a misplaced write would show.
std::string Pattern(std::uint64_t size) {
    std::string data(static_cast<std::size_t>(size), '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + (i / 4093) % 26);
    return data;
}

// Writes data to fd in 1 MB pieces, telling writeback after each as the receiver does.
void WriteReporting(int fd, CWriteback& writeback, const std::string& data,
                    std::uint64_t expected) {
    std::uint64_t size = 0;
    for (std::size_t at = 0; at < data.size(); at += 1 << 20) {
        const std::size_t n = std::min<std::size_t>(1 << 20, data.size() - at);
        ASSERT_EQ(::write(fd, data.data() + at, n), static_cast<ssize_t>(n));
        size += n;
        writeback.Wrote(fd, size, expected);
    }
}

class Writeback : public LpdServer {};

} // namespace

TEST_F(Writeback, StretchesStartAsTheFileGrowsAndLeaveItWhole) {
    TempDir dir;
    const std::string path = dir.file("df1");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string data = Pattern(3 * kStretch + 12345);
    const std::uint64_t before = CWriteback::GetStartedCount();
    {
        CWriteback writeback;
        // Announced larger than written so far: every whole stretch is started.
        WriteReporting(fd, writeback, data, 4 * kStretch);
        ASSERT_TRUE(WaitFor([&] { return CWriteback::GetStartedCount() >= before + 3; }));
        // The receiver closes its file while the worker may still hold its own copy.
        ::close(fd);
    }
    EXPECT_EQ(ReadFile(path), data);
}

TEST_F(Writeback, SmallOrCompleteFilesStartNothing) {
    TempDir dir;
    const int fd = ::open(dir.file("df1").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::uint64_t before = CWriteback::GetStartedCount();
    CWriteback writeback;
    // Below one stretch; then a file whose whole length came in one write; then a
    // closed file (descriptor -1), which lets go of anything held.
    writeback.Wrote(fd, kStretch - 1, 2 * kStretch);
    writeback.Wrote(fd, 2 * kStretch, 2 * kStretch);
    writeback.Wrote(-1, 3 * kStretch, 4 * kStretch);
    EXPECT_EQ(CWriteback::GetStartedCount(), before);
    ::close(fd);
}

// The descriptor number of a finished file is reused for the next one: its stretches
// start from its own beginning, not where the last file's ended.
TEST_F(Writeback, AnotherFileUnderTheSameDescriptorStartsAfresh) {
    TempDir dir;
    const std::string first = dir.file("df1");
    const std::string second = dir.file("df2");
    const int fd = ::open(first.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    CWriteback writeback;
    const std::string one = Pattern(2 * kStretch + 1);
    WriteReporting(fd, writeback, one, 3 * kStretch);
    const int next = ::open(second.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(next, 0);
    ASSERT_EQ(::dup2(next, fd), fd);
    ::close(next);
    const std::uint64_t before = CWriteback::GetStartedCount();
    const std::string two = Pattern(kStretch + 1);
    WriteReporting(fd, writeback, two, 2 * kStretch);
    ASSERT_TRUE(WaitFor([&] { return CWriteback::GetStartedCount() >= before + 1; }));
    ::close(fd);
    EXPECT_EQ(ReadFile(first), one);
    EXPECT_EQ(ReadFile(second), two);
}

TEST_F(Writeback, LargeLpdDataFileIsStoredWholeAndAcknowledged) {
    StartLpd();
    const std::string data = Pattern(3 * kStretch + 777);
    const std::uint64_t before = CWriteback::GetStartedCount();
    const int fd = Connect();
    EXPECT_EQ(SendJob(fd, "alice", data), std::string(5, '\0'));
    ::close(fd);
    ASSERT_TRUE(WaitFor([&] { return QueueJobs() == 1; }));
    EXPECT_EQ(ReadFile(CQueueMgr::GetDataFilePath(JobIni(1), 1)), data);
    EXPECT_TRUE(WaitFor([&] { return CWriteback::GetStartedCount() >= before + 2; }));
}
