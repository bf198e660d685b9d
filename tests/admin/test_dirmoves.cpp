// The administrator's directory moves on real temporary directories.
#include "admin/dirmoves.h"
#include "common/inifile.h"
#include "platform/msgbox.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Records every message box and restores the current directory afterwards.
class DirMoves : public ::testing::Test {
protected:
    // Answering IDOK from the responder keeps a message box from waiting for a user, and the
    // recorded texts let a test check both what was said and how often. The current directory is
    // saved first because it belongs to the whole process, not to one test.
    void SetUp() override {
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        platform::SetMessageBoxResponder([this](const std::string& text, UINT) {
            boxes.push_back(text);
            return platform::IDOK;
        });
        ::mkdir(src.c_str(), 0755);
        ::mkdir(dst.c_str(), 0755);
    }
    // The responder holds this fixture's pointer, so it is taken out before the fixture is
    // destroyed. Going back to the saved directory matters after tests such as the ChangeDir one,
    // which ends inside src.
    void TearDown() override {
        platform::SetMessageBoxResponder(nullptr);
        ASSERT_EQ(::chdir(cwd), 0);
    }
    // True only when exactly one box was shown, so a second, unexpected box fails the check too.
    // Only the beginning is compared, which lets a caller leave out the system's error text that
    // may follow. A test that expects several failures must clear boxes between them.
    bool BoxStartsWith(const std::string& prefix) const {
        return boxes.size() == 1 && boxes[0].rfind(prefix, 0) == 0;
    }

    char cwd[PATH_MAX] = {};
    // Must stay declared before src and dst: members are initialised in declaration order, and
    // both paths are built from it.
    TempDir tmp;
    std::string src = tmp.file("old");
    std::string dst = tmp.file("new");
    std::vector<std::string> boxes;
};

} // namespace

TEST_F(DirMoves, ChangeDirOfEmptyPathTellsAndFails) {
    // Cleared first, so that ENOENT can only have been set by the call and is not left from
    // earlier.
    errno = 0;
    EXPECT_EQ(ChangeDir(""), -1);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Trying to chdir to an empty dir");
    EXPECT_EQ(ChangeDir(tmp.file("missing")), -1);
    EXPECT_EQ(boxes.size(), 1u); // a failing chdir itself shows nothing
    EXPECT_EQ(ChangeDir(src), 0);
}

TEST_F(DirMoves, CopyKeepsEveryByteAndTheSource) {
    std::string data;
    // Multiplying by 7, which is odd, runs through all 256 byte values in every 256 steps, so 1300
    // bytes hold each value at least five times.
    for (int i = 0; i < 1300; ++i)
        data += static_cast<char>(i * 7);
    // Line ends, the 0x1A byte and a NUL are what a text-mode or C-string copy would change or
    // stop at. The explicit length 4 keeps the NUL in the string.
    data.replace(100, 4, std::string("\r\n\x1a\0", 4));
    WriteFile(src + "/df3", data);
    EXPECT_TRUE(CopyFileToDir(src, dst, "df3"));
    EXPECT_EQ(ReadFile(dst + "/df3"), data);
    EXPECT_EQ(ReadFile(src + "/df3"), data);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DirMoves, CopyFailuresAreReported) {
    WriteFile(src + "/df1", "data");
    struct Case {
        std::string source, target, name, box;
    };
    // The first case fails on the source side. In the second df1 exists, so reading can start and
    // only the target's missing directory makes the copy fail.
    const std::vector<Case> cases = {
        {src, dst, "missing", "Can't open file for reading:\n\t" + src + "/missing\n"},
        {src, tmp.file("nodir"), "df1",
         "Can't open file for writing:\n\t" + tmp.file("nodir") + "/df1\n"},
    };
    for (const Case& c : cases) {
        boxes.clear();
        EXPECT_FALSE(CopyFileToDir(c.source, c.target, c.name)) << c.box;
        EXPECT_TRUE(BoxStartsWith(c.box)) << (boxes.empty() ? "no box" : boxes[0]);
    }
}

TEST_F(DirMoves, FailedWriteIsNeverSuccess) {
    WriteFile(src + "/df1", std::string(2000, 'x'));
    // Opening /dev/full works but writing to it fails with ENOSPC, so the copy gets past both
    // opens and fails only when data is written out.
    ASSERT_EQ(::symlink("/dev/full", (dst + "/df1").c_str()), 0);
    EXPECT_FALSE(CopyFileToDir(src, dst, "df1"));
    EXPECT_TRUE(BoxStartsWith("Write error on " + dst + "/df1:\n"));
}

// A file of many large pieces arrives whole, on the same file system and onto another;
// a target file system that fills up is a write error, never a short copy.
TEST_F(DirMoves, LargeFilesArriveWholeOrFail) {
    // The odd size, 20983865 bytes, is no multiple of any even buffer size, so the last piece is a
    // short one.
    std::string data(20 * 1024 * 1024 + 12345, '\0');
    std::uint32_t x = 12345;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        // The top byte is used because the low bits of this kind of generator repeat after a few
        // steps, which could hide swapped or repeated pieces.
        c = static_cast<char>(x >> 24);
    }
    WriteFile(src + "/df7", data);
    EXPECT_TRUE(CopyFileToDir(src, dst, "df7"));
    // Compared inside EXPECT_TRUE so that a mismatch does not print 20 MB of data.
    EXPECT_TRUE(ReadFile(dst + "/df7") == data);

    TempDir mountPoint;
    if (::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    EXPECT_TRUE(boxes.empty());
    WriteFile(src + "/df8", data.substr(0, 1024 * 1024));
    EXPECT_TRUE(CopyFileToDir(src, mountPoint.path(), "df8"));
    EXPECT_TRUE(ReadFile(mountPoint.path() + "/df8") == data.substr(0, 1024 * 1024));
    // With 1 MiB of the 4 MiB already taken by df8, the 20 MiB file runs out of space part way
    // through, after many good writes.
    EXPECT_FALSE(CopyFileToDir(src, mountPoint.path(), "df7"));
    EXPECT_TRUE(
        BoxStartsWith("Write error on " + mountPoint.path() + "/df7:\n" + std::strerror(ENOSPC)))
        << (boxes.empty() ? "no box" : boxes[0]);
    ::umount2(mountPoint.path().c_str(), MNT_DETACH);
}

// A cut-off move left a partial copy and its journal: the next move clears what the
// journal names, and only that, before it copies.
TEST_F(DirMoves, NextMoveClearsWhatACutOffMoveLeft) {
    WriteFile(src + "/cf1.ini", "[Settings]\nSeqno=1\n");
    WriteFile(src + "/df1", "whole data");
    WriteFile(dst + "/df1", "who");           // the partial copy
    WriteFile(dst + "/cf9.ini", "left over"); // a job file the source no longer has
    WriteFile(dst + "/mine", "the user's");
    // The journal is a list of names, each ended by a NUL: 4 bytes for df1 and 8 for cf9.ini.
    // Without the length 12 the string would end after df1.
    WriteFile(dst + "/.volenadm-move", std::string("df1\0cf9.ini\0", 12));
    CMoveRecord record;
    EXPECT_TRUE(MoveDirectoryContents(src, dst, &record));
    EXPECT_EQ(ReadFile(dst + "/df1"), "whole data");
    EXPECT_FALSE(FileExists(dst + "/cf9.ini"));
    EXPECT_EQ(ReadFile(dst + "/mine"), "the user's");
    // Until the move is settled, its own journal names what it made.
    EXPECT_EQ(ReadFile(dst + "/.volenadm-move"), std::string("cf1.ini\0df1\0", 12));
    record.Commit();
    EXPECT_FALSE(FileExists(dst + "/.volenadm-move"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DirMoves, CopyOntoItselfLeavesTheFile) {
    WriteFile(src + "/df1", "precious");
    // The target is src spelled another way. Opening it for writing in the usual truncating way
    // would empty the file before it was read.
    EXPECT_TRUE(CopyFileToDir(src, tmp.path() + "/./old", "df1"));
    EXPECT_EQ(ReadFile(src + "/df1"), "precious");
}

TEST_F(DirMoves, BringsOverFilesOnlyAndSourceKeepsThem) {
    WriteFile(src + "/cf3.ini", "[Settings]\nSeqno=3\n");
    WriteFile(src + "/df3", "job data");
    WriteFile(src + "/.hidden", "x");
    ::mkdir((src + "/sub").c_str(), 0755);
    WriteFile(src + "/sub/inner", "x");
    CMoveRecord record;
    EXPECT_TRUE(MoveDirectoryContents(src, dst, &record));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ReadFile(dst + "/cf3.ini"), "[Settings]\nSeqno=3\n");
    EXPECT_EQ(ReadFile(dst + "/df3"), "job data");
    EXPECT_FALSE(FileExists(dst + "/.hidden"));
    EXPECT_FALSE(FileExists(dst + "/sub"));
    EXPECT_TRUE(FileExists(src + "/cf3.ini"));
    EXPECT_TRUE(FileExists(src + "/df3"));
    // The record holds full target paths, here in name order, and neither the hidden file nor the
    // subdirectory.
    EXPECT_EQ(record.Created(), (std::vector<std::string>{dst + "/cf3.ini", dst + "/df3"}));
    // The current directory is what it was.
    char now[PATH_MAX];
    ASSERT_NE(::getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, cwd);
}

TEST_F(DirMoves, EmptySourceSucceeds) {
    EXPECT_TRUE(MoveDirectoryContents(src, dst));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DirMoves, MissingSourceCopiesNothing) {
    const std::string missing = tmp.file("gone");
    EXPECT_FALSE(MoveDirectoryContents(missing, dst));
    EXPECT_TRUE(BoxStartsWith("Can't go to dir\n\t" + missing + " :\n"));
}

TEST_F(DirMoves, MissingTargetFailsAtTheFirstCopy) {
    WriteFile(src + "/a", "1");
    WriteFile(src + "/b", "2");
    EXPECT_FALSE(MoveDirectoryContents(src, tmp.file("nodir")));
    // Both files would fail, yet exactly one box is accepted and it names a: the move stops at its
    // first failure.
    EXPECT_TRUE(BoxStartsWith("Can't open file for writing:\n\t" + tmp.file("nodir") + "/a\n"));
}

// Comparing path strings would miss both the link and the trailing slash. The record must stay
// empty as well, since an Undo of wrongly recorded files would delete the originals.
TEST_F(DirMoves, SameDirectorySpelledDifferentlyCopiesNothing) {
    WriteFile(src + "/df1", "precious");
    ASSERT_EQ(::symlink(src.c_str(), tmp.file("alias").c_str()), 0);
    CMoveRecord record;
    EXPECT_TRUE(MoveDirectoryContents(src, tmp.file("alias"), &record));
    EXPECT_TRUE(MoveDirectoryContents(src, src + "/", &record));
    EXPECT_TRUE(record.Created().empty());
    EXPECT_EQ(ReadFile(src + "/df1"), "precious");
}

TEST_F(DirMoves, UndoRemovesOnlyWhatTheMoveCreated) {
    WriteFile(src + "/a", "new a");
    WriteFile(src + "/b", "new b");
    WriteFile(src + "/c", "new c");
    WriteFile(dst + "/a", "old a");
    // Files are taken in name order, so a and b are already copied when c fails on the full
    // device.
    ASSERT_EQ(::symlink("/dev/full", (dst + "/c").c_str()), 0);
    CMoveRecord record;
    EXPECT_FALSE(MoveDirectoryContents(src, dst, &record));
    EXPECT_TRUE(BoxStartsWith("Write error on " + dst + "/c:\n"));
    record.Undo();
    EXPECT_TRUE(FileExists(dst + "/a")); // was there before
    EXPECT_FALSE(FileExists(dst + "/b"));
    EXPECT_TRUE(FileExists(src + "/a") && FileExists(src + "/b") && FileExists(src + "/c"));
}

TEST_F(DirMoves, RelinkPointsEveryOldPathAtTheNewDirectory) {
    const std::string job = dst + "/cf3.ini";
    // Data2 has a doubled slash that must still match the old directory, File2 has nothing after
    // its letter, and Other lies outside the old directory and must stay as it is.
    WriteFile(job, "[Settings]\nTotalDataFiles=1\nTotalRequests=3\n"
                   "[Files]\n"
                   "File1=ldfA003host\n"
                   "File2=l\n"
                   "File3=ldfB003host\n"
                   "dfA003host=" +
                       src +
                       "/df3\n"
                       "dfB003host=" +
                       src +
                       "/df4\n"
                       "Data1=" +
                       src +
                       "/df3\n"
                       "Data2=" +
                       src +
                       "//df4\n"
                       "Other=/elsewhere/df9\n");
    EXPECT_TRUE(RelinkControlFile(job, dst, src));
    const CIniFile ini(job);
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"File1", "ldfA003host"},     {"File2", "l"},
        {"File3", "ldfB003host"},     {"dfA003host", dst + "/df3"},
        {"dfB003host", dst + "/df4"}, {"Data1", dst + "/df3"},
        {"Data2", dst + "/df4"},      {"Other", "/elsewhere/df9"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(ini.GetString("Files", key), value) << key;
    EXPECT_EQ(ini.GetString("Settings", "TotalRequests"), "3");
}

TEST_F(DirMoves, RelinkOfMissingJobChangesNothing) {
    // A job that is not there counts as success, and relinking must not create its file by writing
    // to it.
    EXPECT_TRUE(RelinkControlFile(dst + "/cf9.ini", dst, src));
    EXPECT_FALSE(FileExists(dst + "/cf9.ini"));
}
