// Window messages: posting order, timers, registered ids, the per-user broadcast and signals.
#include "platform/messages.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <QTest>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace platform;
using testsupport::FileExists;
using testsupport::TempDir;

namespace {

using Record = std::tuple<const void*, UINT, WPARAM, LPARAM>;

// Appends every message it gets to a log shared with other windows.
class LogWindow : public MsgWindow {
public:
    // The log is held by reference, so it must outlive the window. The tests declare the vector
    // before the windows, and the fixture declares log_ before wnd_.
    explicit LogWindow(std::vector<Record>& log) : log_(log) {}
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        // The window's own address comes first in the record, so windows that share one log stay
        // distinguishable and a test can compare whole tuples.
        log_.emplace_back(this, msg, wParam, lParam);
        // The result depends on the message, so SendMessage must really hand it back: WM_USER + 2
        // has to return WM_USER + 3.
        return static_cast<LRESULT>(msg) + 1;
    }

private:
    std::vector<Record>& log_;
};

std::size_t CountOf(const std::vector<Record>& log, UINT msg) {
    std::size_t n = 0;
    for (const auto& r : log)
        n += std::get<1>(r) == msg;
    return n;
}

// Points the broadcast directory into a fresh temporary directory.
class Broadcast : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved_ = old ? old : "";
        // Kept apart from saved_, because a variable that was set to nothing and one that was not
        // set both leave saved_ empty, and TearDown restores them differently.
        hadOld_ = old != nullptr;
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    }
    void TearDown() override {
        // The receiver goes first, while wnd_ is still alive and the variable still names the
        // temporary directory that holds its socket.
        SetBroadcastReceiver(nullptr);
        if (hadOld_)
            ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::string OwnSocket() const {
        return runtime_.path() + "/volen/" + std::to_string(::getpid());
    }

    TempDir runtime_;
    std::string saved_;
    bool hadOld_ = false;
    std::vector<Record> log_;
    LogWindow wnd_{log_};
};

// Sends raw bytes to a Unix datagram socket.
void SendRaw(const std::string& path, const std::string& bytes) {
    const int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // A datagram is sent whole or not at all, so the count has to match, and an empty string is
    // sent as a datagram of 0 bytes. A failed ASSERT leaves only this helper, not the test that
    // called it.
    ASSERT_EQ(
        ::sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr),
        static_cast<ssize_t>(bytes.size()));
    ::close(s);
}

// A well-formed datagram (see messages.cpp) with the given header fields.
std::string Datagram(const std::string& magic, unsigned version, unsigned msg) {
    // The parts add up to 28 bytes: 4 of magic, 2 of version, 2 zero, 4 of message and 16 zero.
    // Numbers go low byte first, so message 0xC6FD becomes FD C6 00 00.
    std::string d = magic;
    d += static_cast<char>(version & 0xFF);
    d += static_cast<char>(version >> 8);
    d += std::string(2, '\0');
    for (int i = 0; i < 4; ++i)
        d += static_cast<char>((msg >> (8 * i)) & 0xFF);
    d += std::string(16, '\0');
    return d;
}

} // namespace

TEST(Messages, PostsArriveInOrderAcrossWindows) {
    std::vector<Record> log;
    LogWindow a(log), b(log);
    // Even numbers go to a and odd ones to b, so one order across both windows is tested and not
    // one per window. The last post is (b, WM_USER + 5, 5, -5), which also shows that the sign of
    // lParam survives.
    for (UINT i = 0; i < 6; ++i)
        ASSERT_TRUE(PostMessage(i % 2 ? &b : &a, WM_USER + i, i, -static_cast<LPARAM>(i)));
    EXPECT_TRUE(log.empty()); // nothing before the pump
    PumpMessages();
    ASSERT_EQ(log.size(), 6u);
    for (UINT i = 0; i < 6; ++i)
        EXPECT_EQ(log[i], Record(i % 2 ? &b : &a, WM_USER + i, i, -static_cast<LPARAM>(i)));
    EXPECT_FALSE(PostMessage(nullptr, WM_USER, 0, 0));
}

TEST(Messages, SendRunsAtOnceAheadOfPosts) {
    std::vector<Record> log;
    LogWindow w(log);
    PostMessage(&w, WM_USER + 1, 0, 0);
    EXPECT_EQ(SendMessage(&w, WM_USER + 2, 3, 4), static_cast<LRESULT>(WM_USER + 3));
    // The earlier post is still waiting here. It shows up only after the pump.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], Record(&w, WM_USER + 2, 3, 4));
    PumpMessages();
    EXPECT_EQ(CountOf(log, WM_USER + 1), 1u);
    EXPECT_EQ(SendMessage(nullptr, WM_USER, 0, 0), 0);
}

TEST(Messages, DroppedWhenWindowGoesOrCheckFails) {
    std::vector<Record> log;
    auto gone = std::make_unique<LogWindow>(log);
    LogWindow stays(log);
    PostMessage(gone.get(), WM_USER, 1, 0);
    PostMessageChecked(&stays, WM_USER, 2, 0, [] { return false; });
    PostMessageChecked(&stays, WM_USER, 3, 0, [] { return true; });
    // The window has to go between the post and the pump. Message 1 is then lost with its window,
    // 2 is refused by its check, and only 3 is left.
    gone.reset();
    PumpMessages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(std::get<2>(log[0]), 3u);
}

TEST(Messages, TimersFireUntilKilled) {
    std::vector<Record> log;
    LogWindow w(log);
    // Zero is the failure result, so it cannot serve as a timer id.
    EXPECT_EQ(SetTimer(&w, 0, 10), 0u);
    ASSERT_EQ(SetTimer(&w, 7, 10), 7u);
    // The wait runs the Qt event loop, which delivers the timer messages without a call to
    // PumpMessages. Three of them show that the timer repeats.
    ASSERT_TRUE(QTest::qWaitFor([&] { return CountOf(log, WM_TIMER) >= 3; }, 5000));
    for (const auto& r : log)
        EXPECT_EQ(std::get<2>(r), 7u);
    EXPECT_TRUE(KillTimer(&w, 7));
    EXPECT_FALSE(KillTimer(&w, 7));
    const std::size_t fired = log.size();
    // Six periods of the killed timer, long enough for a surviving one to add records.
    QTest::qWait(60);
    EXPECT_EQ(log.size(), fired);
}

TEST(Messages, RegisteredIdsAreStableAndInRange) {
    // Pinned: every program and every run must compute the same ids.
    EXPECT_EQ(RegisterWindowMessage("Volen12AdminMessages"), 0xC6FDu);
    EXPECT_EQ(RegisterWindowMessage("volen12adminmessages"),
              RegisterWindowMessage("Volen12AdminMessages"));
    // The third name has bytes above 0x7F, which are negative where char is signed. They must not
    // push the id out of 0xC000 to 0xFFFF.
    for (const char* name : {"a", "Volen12AdminMessages", "x\x80\xff", "another name"}) {
        const UINT id = RegisterWindowMessage(name);
        EXPECT_GE(id, 0xC000u) << name;
        EXPECT_LE(id, 0xFFFFu) << name;
    }
    EXPECT_NE(RegisterWindowMessage("a"), RegisterWindowMessage("b"));
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
    EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

TEST_F(Broadcast, ReachesReceiverAndSocketGoesAway) {
    const UINT id = RegisterWindowMessage("Volen12AdminMessages");
    ASSERT_TRUE(SetBroadcastReceiver(&wnd_));
    ASSERT_TRUE(FileExists(OwnSocket()));
    struct stat st {};
    ASSERT_EQ(::stat((runtime_.path() + "/volen").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The program's own broadcast comes back to its own receiver, with the negative lParam intact.
    ASSERT_TRUE(BroadcastMessage(id, 5, -7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log_.empty(); }, 5000));
    EXPECT_EQ(log_[0], Record(&wnd_, id, 5, -7));
    EXPECT_FALSE(BroadcastMessage(WM_USER, 0, 0)); // only registered ids travel

    SetBroadcastReceiver(nullptr);
    EXPECT_FALSE(FileExists(OwnSocket()));
}

TEST_F(Broadcast, MalformedDatagramsAreIgnored) {
    const UINT id = RegisterWindowMessage("Volen12AdminMessages");
    ASSERT_TRUE(SetBroadcastReceiver(&wnd_));
    const std::string good = Datagram("VLNB", 1, id);
    for (const std::string& bad : {
             good.substr(0, 27),           // short
             good + '\0',                  // long
             Datagram("VLNX", 1, id),      // magic
             Datagram("VLNB", 2, id),      // version
             Datagram("VLNB", 1, WM_USER), // not a registered id
             std::string(),
         })
        SendRaw(OwnSocket(), bad);
    // The good datagram goes last. A Unix datagram socket keeps the order, so once this one has
    // arrived the bad ones have been read, and a log of one record proves they were dropped.
    SendRaw(OwnSocket(), good);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log_.empty(); }, 5000));
    PumpMessages();
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], Record(&wnd_, id, 0, 0));
}

TEST_F(Broadcast, StaleSocketIsRemoved) {
    const std::string dir = BroadcastDirectory();
    ASSERT_FALSE(dir.empty());
    // The number is above the largest process id Linux gives out, so no running program can own
    // this socket.
    const std::string stale = dir + "/999999999";
    const int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", stale.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(s); // the file stays, nobody listens
    ASSERT_TRUE(FileExists(stale));
    BroadcastMessage(RegisterWindowMessage("x"), 0, 0);
    EXPECT_FALSE(FileExists(stale));
}

TEST_F(Broadcast, RefusesDirectoryOthersCanReach) {
    const std::string dir = runtime_.path() + "/volen";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // A separate chmod is needed because mkdir's mode is reduced by the umask, while chmod sets
    // exactly 0750.
    ASSERT_EQ(::chmod(dir.c_str(), 0750), 0);
    EXPECT_EQ(BroadcastDirectory(), "");
    EXPECT_FALSE(SetBroadcastReceiver(&wnd_));
    EXPECT_FALSE(BroadcastMessage(RegisterWindowMessage("x"), 0, 0));
}

TEST_F(Broadcast, TerminationSignalBecomesQueryEndSession) {
    SetBroadcastReceiver(&wnd_);
    // By default SIGTERM would end the whole test program, so this step relies on the signal being
    // handled by now.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CountOf(log_, WM_QUERYENDSESSION) == 1; }, 5000));
}

// Another program listens when its socket answers; this program's own and a socket left
// by a program that has gone do not count.
TEST_F(Broadcast, SeesOtherListeningPrograms) {
    ASSERT_TRUE(SetBroadcastReceiver(&wnd_));
    EXPECT_EQ(GetBroadcastReceiver(), &wnd_);
    EXPECT_FALSE(IsOtherProgramListening());
    const std::string dir = BroadcastDirectory();
    const auto bindAt = [](const std::string& path) {
        const int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // The caller gets the open descriptor: closing it leaves a socket file nobody answers,
        // keeping it open plays the other program.
        return s;
    };
    ::close(bindAt(dir + "/999999998")); // gone
    EXPECT_FALSE(IsOtherProgramListening());
    const int other = bindAt(dir + "/999999997");
    EXPECT_TRUE(IsOtherProgramListening());
    ::close(other);
    SetBroadcastReceiver(nullptr);
    EXPECT_EQ(GetBroadcastReceiver(), nullptr);
}
