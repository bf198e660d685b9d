// Tests of the DOS-flavoured C run-time pieces: text mode, ctime, formatting and files.
#include "platform/crt.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace platform;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Reads a whole file through CrtFile in the given mode. It checks with EXPECT, as ASSERT cannot be
// used in a function that returns a value.
std::string ReadAll(const std::string& path, const std::string& mode) {
    CrtFile f;
    EXPECT_TRUE(f.Open(path, mode));
    std::string out;
    char buf[3]; // small, so pieces end inside CR LF pairs
    while (const std::size_t n = f.Read(buf, sizeof buf))
        out.append(buf, n);
    return out;
}

} // namespace

TEST(CrtFile, TextModeTranslatesAndBinaryModeDoesNot) {
    // In text mode only the pair CR LF becomes LF, so a lone CR stays and "\r\r\n" loses just its
    // second CR. 0x1A ends the text wherever it stands, and a CR right before it is still
    // delivered. Strings with a NUL inside are given their length, or they would end there.
    const struct {
        std::string bytes, text;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\r", "a\rb\r"},
        {"a\r\r\nb", "a\r\nb"},
        {"a\nb", "a\nb"},
        {"ab\x1A"
         "cd",
         "ab"},
        {"\r\x1A\r\n", "\r"},
        {std::string("n\0ul\xFF\r\n", 7), std::string("n\0ul\xFF\n", 6)},
        {"", ""},
    };
    const TempDir dir;
    for (const auto& c : cases) {
        WriteFile(dir.file("f"), c.bytes);
        EXPECT_EQ(ReadAll(dir.file("f"), "rt"), c.text) << c.bytes;
        // Without a letter for the mode, text is meant.
        EXPECT_EQ(ReadAll(dir.file("f"), "r"), c.text) << c.bytes;
        EXPECT_EQ(ReadAll(dir.file("f"), "rb"), c.bytes) << c.bytes;
    }
}

TEST(CrtFile, ReadLineWorksLikeFgets) {
    const TempDir dir;
    WriteFile(dir.file("f"), "one\r\n" + std::string(10, 'x') + "\r\nlast");
    CrtFile f;
    ASSERT_TRUE(f.Open(dir.file("f"), "rt"));
    std::vector<std::string> lines;
    std::string line;
    // As with fgets, a size of 5 allows four characters: "one\n" just fits, ten x come as 4, 4 and
    // 2 plus the newline, and the unterminated last line is returned too.
    while (f.ReadLine(line, 5))
        lines.push_back(line);
    const std::vector<std::string> expected{"one\n", "xxxx", "xxxx", "xx\n", "last"};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(f.Eof());
}

TEST(CrtFile, GetcUngetcAndSeek) {
    const TempDir dir;
    WriteFile(dir.file("f"), "ab\r\ncd");
    CrtFile f;
    ASSERT_TRUE(f.Open(dir.file("f"), "rt"));
    EXPECT_EQ(f.Getc(), 'a');
    // The character pushed back need not be the one that was read.
    f.Ungetc('Z');
    EXPECT_EQ(f.Getc(), 'Z');
    EXPECT_EQ(f.Getc(), 'b');
    EXPECT_EQ(f.Getc(), '\n');
    // Offset 4 counts the CR on disk: a, b, CR, LF, then c. In translated text the c would be at
    // 3.
    ASSERT_TRUE(f.Seek(4)); // a byte offset on disk
    EXPECT_EQ(f.Getc(), 'c');
    EXPECT_EQ(f.Getc(), 'd');
    EXPECT_EQ(f.Getc(), CRT_EOF);
    EXPECT_TRUE(f.Eof());
    ASSERT_TRUE(f.Seek(0));
    // Seeking clears the end-of-file state, so reading can go on.
    EXPECT_FALSE(f.Eof());
    EXPECT_EQ(f.Getc(), 'a');
}

TEST(CrtFile, TextWritesKeepLfAndAppendAppends) {
    const TempDir dir;
    const std::string path = dir.file("log");
    {
        CrtFile f;
        ASSERT_TRUE(f.Open(path, "wt"));
        // Writing in text mode does not turn LF into CR LF, although reading turns it back.
        EXPECT_TRUE(f.Write("a\nb\n"));
        EXPECT_TRUE(f.Close());
    }
    CrtFile f;
    ASSERT_TRUE(f.Open(path, "at"));
    EXPECT_TRUE(f.Write("c\n"));
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(ReadFile(path), "a\nb\nc\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The new file must not be writable for others.
    EXPECT_EQ(st.st_mode & 0002, 0u);
}

TEST(CrtFile, OpenFailuresSetErrno) {
    const TempDir dir;
    CrtFile f;
    EXPECT_FALSE(f.Open(dir.file("missing"), "rt"));
    // errno is checked directly after the call, before another call can change it.
    EXPECT_EQ(errno, ENOENT);
    // The update mode is not supported and is refused before any file is made or looked for.
    EXPECT_FALSE(f.Open(dir.file("x"), "r+b"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(f.IsOpen());
    // A failed open leaves the object usable: reading just reports the end.
    EXPECT_EQ(f.Getc(), CRT_EOF);
}

TEST(FormatCTime, ZeroPaddedDayAndNewline) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The texts hold for UTC, which is set above. The day is padded with a zero, "07", where the
    // standard ctime writes a blank.
    const struct {
        std::time_t t;
        const char* text;
    } cases[] = {
        {862999200, "Wed May 07 10:00:00 1997\n"},
        {0, "Thu Jan 01 00:00:00 1970\n"},
        {1703980799, "Sat Dec 30 23:59:59 2023\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatCTime(c.t), c.text);
    // 24 characters and the newline, with no terminator counted.
    EXPECT_EQ(FormatCTime(0).size(), 25u);
}

TEST(FormatBounded, NeverPassesItsLimit) {
    EXPECT_EQ(FormatBounded(100, "%s=%d", "key", 42), "key=42");
    // This form limits the characters of the returned string, so 5 gives five of them.
    EXPECT_EQ(FormatBounded(5, "%s", "abcdefgh"), "abcde");
    EXPECT_EQ(FormatBounded(0, "%s", "abc"), "");
    EXPECT_EQ(FormatBounded(3000, "%s", std::string(2500, 'y').c_str()).size(), 2500u);

    char buf[8];
    // The filler makes any byte written past the limit visible.
    std::fill(std::begin(buf), std::end(buf), '#');
    // In the buffer form the size includes the terminator: 4 leaves room for "abc", and the result
    // is the 3 characters stored, not the 6 wanted.
    EXPECT_EQ(FormatBounded(buf, 4, "%s", "abcdef"), 3);
    // Five bytes are compared, so the untouched # behind the terminator is checked too.
    EXPECT_EQ(std::string(buf, 5), std::string("abc\0#", 5));
    EXPECT_EQ(FormatBounded(buf, sizeof buf, "%05ld", 42L), 5);
    EXPECT_STREQ(buf, "00042");
}

TEST(MatchFilePattern, DosRules) {
    // Name and extension are matched separately and without regard to case. "*.*" therefore takes
    // names without a dot, "*" takes only those, and "*.log" refuses "a.login". A star may stand
    // for nothing, as in "cf.ini", while a question mark takes one character.
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "readme", true},
        {"*.*", "a.b.c", true},
        {"*", "readme", true},
        {"*", "readme.txt", false},
        {"*.log", "19970507.LOG", true},
        {"*.log", "a.login", false},
        {"cf*.ini", "cf12.ini", true},
        {"CF*.INI", "cf12.ini", true},
        {"cf*.ini", "df12.ini", false},
        {"cf*.ini", "cf.ini", true},
        {"df?", "df1", true},
        {"df?", "df12", false},
        {"*.", "noext", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchFilePattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FindFiles, NormalFilesOnly) {
    const TempDir dir;
    for (const char* name : {"b.log", "A.LOG", "readme", ".hidden.log", "c.txt"})
        WriteFile(dir.file(name), "x");
    ::chmod(dir.file("c.txt").c_str(), 0444);
    ::mkdir(dir.file("sub.log").c_str(), 0755);
    ::symlink("/dev/null", dir.file("dev.log").c_str());
    // The hidden file, the directory and the link to a device all end in .log but are left out.
    // The result is sorted, and the match ignores case.
    EXPECT_EQ(FindFiles(dir.path(), "*.log"), (std::vector<std::string>{"A.LOG", "b.log"}));
    EXPECT_EQ(FindFiles(dir.path(), "*.*"),
              (std::vector<std::string>{"A.LOG", "b.log", "c.txt", "readme"}));
    EXPECT_EQ(FindFiles(dir.path(), "*"), (std::vector<std::string>{"readme"}));
    // A missing directory gives an empty list, like a directory without a match.
    EXPECT_TRUE(FindFiles(dir.file("missing"), "*.*").empty());
}

TEST(PathsEqual, IgnoresCase) {
    EXPECT_TRUE(PathsEqual("/Spool/LP/cf1.ini", "/spool/lp/CF1.INI"));
    EXPECT_FALSE(PathsEqual("/spool/lp", "/spool/lp2"));
}

TEST(RenameFile, RefusesToReplaceAndKeepsBoth) {
    const TempDir dir;
    WriteFile(dir.file("a"), "A");
    WriteFile(dir.file("b"), "B");
    // POSIX rename would silently replace the target; here it is an error, and neither file
    // changes.
    EXPECT_EQ(RenameFile(dir.file("a"), dir.file("b")), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(dir.file("a")), "A");
    EXPECT_EQ(ReadFile(dir.file("b")), "B");
    EXPECT_EQ(RenameFile(dir.file("a"), dir.file("c")), 0);
    EXPECT_FALSE(FileExists(dir.file("a")));
    EXPECT_EQ(ReadFile(dir.file("c")), "A");
    EXPECT_EQ(RenameFile(dir.file("missing"), dir.file("d")), -1);
    EXPECT_EQ(errno, ENOENT);
}

// /dev/shm is a tmpfs and so, on most machines, another file system than $TMPDIR.
TEST(RenameFile, CopiesAcrossFileSystems) {
    const TempDir here;
    // mkdtemp writes the final name into this array, so it cannot be a constant string.
    char templ[] = "/dev/shm/volen-test-XXXXXX";
    if (!::mkdtemp(templ))
        GTEST_SKIP() << "no /dev/shm";
    const std::string there = templ;
    // On one file system a plain rename would do, and the copying would not be tested.
    if (SameDrive(here.path(), there)) {
        ::rmdir(templ);
        GTEST_SKIP() << "one file system only";
    }
    const std::string data(100000, 'q');
    WriteFile(here.file("job"), data);
    ::chmod(here.file("job").c_str(), 0640);
    EXPECT_EQ(RenameFile(here.file("job"), there + "/job"), 0);
    EXPECT_FALSE(FileExists(here.file("job")));
    EXPECT_EQ(ReadFile(there + "/job"), data);
    struct stat st {};
    ASSERT_EQ(::stat((there + "/job").c_str(), &st), 0);
    // A copy is a new file, so the permissions have to be carried over explicitly.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Onto an existing file: refused, both stay.
    WriteFile(here.file("job2"), "new");
    EXPECT_EQ(RenameFile(here.file("job2"), there + "/job"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(here.file("job2")), "new");
    EXPECT_EQ(ReadFile(there + "/job"), data);

    // Into a missing directory: refused, the source stays.
    EXPECT_EQ(RenameFile(here.file("job2"), there + "/nodir/job"), -1);
    EXPECT_EQ(ReadFile(here.file("job2")), "new");

    ::unlink((there + "/job").c_str());
    ::rmdir(templ);
}

TEST(Access, DosModes) {
    const TempDir dir;
    WriteFile(dir.file("rw"), "x");
    WriteFile(dir.file("ro"), "x");
    ::chmod(dir.file("ro").c_str(), 0444);
    // The mode is a sum as in DOS: 0 asks whether the file exists, 4 for reading, 6 for reading
    // and writing.
    EXPECT_EQ(Access(dir.file("rw"), 6), 0);
    EXPECT_EQ(Access(dir.file("rw"), 0), 0);
    EXPECT_EQ(Access(dir.file("ro"), 4), 0);
    if (::geteuid() != 0) { // root may write anything
        EXPECT_EQ(Access(dir.file("ro"), 6), -1);
    }
    EXPECT_EQ(Access(dir.file("missing"), 0), -1);
    EXPECT_EQ(errno, ENOENT);
    // 1 would ask for execute permission in POSIX; it is no valid mode here, even for a file that
    // exists.
    EXPECT_EQ(Access(dir.file("rw"), 1), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(GetDiskFreeSpace, SixtyFourBitsAlsoForMissingPaths) {
    const TempDir dir;
    std::uint64_t freeHere = 0, freeBelow = 0;
    ASSERT_TRUE(GetDiskFreeSpace(dir.path(), freeHere));
    // For a path not made yet, the answer comes from the file system where it would be created.
    ASSERT_TRUE(GetDiskFreeSpace(dir.file("not/yet/made"), freeBelow));
    EXPECT_GT(freeHere, 0u);
    EXPECT_GT(freeBelow, 0u);
    EXPECT_TRUE(SameDrive(dir.path(), dir.file("not/yet/made")));
}
