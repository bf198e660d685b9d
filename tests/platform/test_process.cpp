// Tests of WinExec, GetModuleUsage and GetModuleFileName on real child programs.
#include "platform/process.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace platform;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Runs small shell scripts through WinExec and follows them by the handle it returns; values below
// 32 are error codes. Tests that look at a running program let its script loop until a go file
// appears, so the test itself decides when the program ends. WaitForEnd then polls GetModuleUsage
// before results are read or the state after the end is checked. Arguments and descriptors are
// observed from inside the child, which writes what it sees to a file.
std::string MakeScript(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.file(name);
    // The first line names the interpreter, which lets the kernel start the script directly; the
    // mode set next makes it executable.
    WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

// Polls until the program of h has ended; the test fails if it never does.
void WaitForEnd(UINT h) {
    // Gives up after 3000 rounds of 10 ms, about 30 seconds, and returns without an assertion of
    // its own, so callers check the usage count or the output afterwards.
    for (int i = 0; i < 3000 && GetModuleUsage(h) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Children of this process that are zombies.
int CountZombieChildren() {
    int zombies = 0;
    DIR* proc = ::opendir("/proc");
    // If /proc cannot be opened the loop ends at once and the count stays 0.
    while (const dirent* e = proc ? ::readdir(proc) : nullptr) {
        // Entries that are not processes, and processes that have gone since the listing, yield no
        // line and are skipped.
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...: comm may hold blanks, so read after the last ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid() && state == 'Z')
            ++zombies;
    }
    if (proc)
        ::closedir(proc);
    return zombies;
}

} // namespace

TEST(SplitCommandLine, QuotesGroupAndBlanksSeparate) {
    // Double quotes are the one grouping sign. They may open inside a word, so x"y z"w becomes xy
    // zw, and an empty pair makes an empty word. Single quotes, backquotes and other shell signs
    // are plain characters.
    const struct {
        std::string line;
        std::vector<std::string> words;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog\t a  ", {"prog", "a"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog x\"y z\"w", {"prog", "xy zw"}},
        {"prog \"\"", {"prog", ""}},
        {"prog ';' $(id) `id` |", {"prog", "';'", "$(id)", "`id`", "|"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

TEST(WinExec, ErrorCodes) {
    const TempDir dir;
    WriteFile(dir.file("plain.txt"), "not a program\n");
    ::chmod(dir.file("plain.txt").c_str(), 0644);
    // Executable by its mode, but with content the system cannot run, so the failure appears when
    // the program is started and not in a permission check.
    WriteFile(dir.file("noshebang"), "\x01\x02\x03 junk");
    ::chmod(dir.file("noshebang").c_str(), 0755);
    // A missing last component counts as file not found, and a missing directory or a plain file
    // used as one counts as path not found. Something that exists but cannot be run, a directory
    // included, is a bad format.
    const struct {
        std::string cmd;
        UINT code;
    } cases[] = {
        {dir.file("missing"), WINEXEC_FILE_NOT_FOUND},
        {dir.file("nodir/prog") + " arg", WINEXEC_PATH_NOT_FOUND},
        {dir.file("plain.txt") + "/x", WINEXEC_PATH_NOT_FOUND},
        {"volen-no-such-program-anywhere", WINEXEC_FILE_NOT_FOUND},
        {dir.file("plain.txt"), WINEXEC_BAD_EXE_FORMAT},
        {dir.path(), WINEXEC_BAD_EXE_FORMAT},
        {dir.file("noshebang"), WINEXEC_BAD_EXE_FORMAT},
        {"", WINEXEC_FILE_NOT_FOUND},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WinExec(c.cmd, SW_MINIMIZE), c.code) << c.cmd;
}

TEST(WinExec, ArgumentsReachTheProgramAsWordsWithoutAShell) {
    const TempDir dir;
    // The script takes its output path from the first argument and prints the others in brackets,
    // one per line, which makes the word boundaries visible.
    const std::string script = MakeScript(
        dir, "args.sh", "out=$1; shift; for a in \"$@\"; do echo \"[$a]\"; done > \"$out\"\n");
    const std::string out = dir.file("argv.txt");
    // A shell would run touch, end the command at the semicolon and redirect into x. Here the
    // single quotes do not even group, so '$(touch and the path behind it arrive as two words.
    const std::string cmd =
        script + " " + out + " \"two words\" plain '$(touch " + dir.file("pwned") + ")' ; >x";
    const UINT h = WinExec(cmd, SW_SHOW);
    ASSERT_GE(h, 32u);
    WaitForEnd(h);
    EXPECT_EQ(ReadFile(out),
              "[two words]\n[plain]\n['$(touch]\n[" + dir.file("pwned") + ")']\n[;]\n[>x]\n");
    EXPECT_FALSE(testsupport::FileExists(dir.file("pwned")));
    EXPECT_FALSE(testsupport::FileExists("x"));
}

TEST(WinExec, ProgramIsFoundOnPath) {
    const TempDir dir;
    const std::string go = dir.file("go");
    const std::string script =
        MakeScript(dir, "volen-wait", "while [ ! -e \"$1\" ]; do sleep 0.01; done\n");
    // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
    const UINT h = WinExec("volen-wait " + go, SW_HIDE);
    ::setenv("PATH", oldPath.c_str(), 1);
    ASSERT_GE(h, 32u);
    // Asked before the go file exists, while the program must still be running; the name is the
    // full path found through PATH, not the word given.
    EXPECT_EQ(GetModuleFileName(h), script);
    WriteFile(go, "");
    WaitForEnd(h);
    EXPECT_EQ(GetModuleUsage(h), 0);
}

TEST(GetModuleUsage, OneWhileRunningZeroAfterwardsAndNoZombie) {
    const TempDir dir;
    const std::string go = dir.file("go");
    const std::string script =
        MakeScript(dir, "wait.sh", "while [ ! -e \"$1\" ]; do sleep 0.01; done\n");
    const UINT h = WinExec(script + " " + go, SW_SHOWNORMAL);
    ASSERT_GE(h, 32u);
    // A second run of the same script has to get its own handle, so programs are told apart by run
    // and not by path.
    const UINT other = WinExec(script + " " + go, SW_SHOWNORMAL);
    ASSERT_GE(other, 32u);
    EXPECT_NE(h, other);

    EXPECT_EQ(GetModuleUsage(h), 1);
    EXPECT_EQ(GetModuleFileName(h), script);

    WriteFile(go, "");
    WaitForEnd(h);
    WaitForEnd(other);
    EXPECT_EQ(GetModuleUsage(h), 0);
    EXPECT_EQ(GetModuleUsage(other), 0);
    // The name goes away together with the running program.
    EXPECT_EQ(GetModuleFileName(h), "");
    // An ended child stays a zombie until its parent waits for it, so a count of 0 means both have
    // been reaped.
    EXPECT_EQ(CountZombieChildren(), 0);
}

TEST(GetModuleUsage, UnknownHandlesAreNotRunning) {
    // 31 and 32 lie on the two sides of the border between error codes and handles.
    for (const UINT h : {0u, 31u, 32u, 60000u}) {
        EXPECT_EQ(GetModuleUsage(h), 0) << h;
        EXPECT_EQ(GetModuleFileName(h), "") << h;
    }
}

TEST(WinExec, ChildGetsNoneOfOurDescriptors) {
    const TempDir dir;
    const std::string out = dir.file("fds.txt");
    // $$ is the process id of the script's shell, so the listing shows the descriptors of the
    // started program and not those of ls.
    const std::string script = MakeScript(dir, "fds.sh", "ls /proc/$$/fd > \"$1\"\n");
    const int extra = 57;
    // dup2 leaves the new descriptor without the close-on-exec flag, so a child would inherit it
    // unless WinExec prevents that.
    ASSERT_EQ(::dup2(1, extra), extra);
    const UINT h = WinExec(script + " " + out, SW_HIDE);
    ::close(extra);
    ASSERT_GE(h, 32u);
    WaitForEnd(h);
    std::istringstream fds(ReadFile(out));
    int fd = 0, count = 0;
    while (fds >> fd) {
        EXPECT_NE(fd, extra);
        ++count;
    }
    // An empty listing would pass the loop without checking anything.
    EXPECT_GT(count, 0);
}
