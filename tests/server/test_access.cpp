// Host access rules, stored names, the name cache and asynchronous reverse look-ups.
#include "common/inifile.h"
#include "platform/messages.h"
#include "platform/winsock.h"
#include "server/accessmgr.h"
#include "server/hostmgr.h"
#include "server/mainframe.h"
#include "tests/serverfixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <optional>

using namespace testsupport;

namespace {

// ---- Patterns and text functions ----

TEST(AccessText, FieldFunctions) {
    EXPECT_EQ(FirstField("10.1.2.3"), "10");
    EXPECT_EQ(FirstField("host"), "host");
    EXPECT_EQ(StripFirstField("10.1.2.3"), "1.2.3");
    // A run of dots counts as one separator, so the rest never begins with an empty field. "a."
    // and "a" below both leave "", so a caller cannot tell a trailing dot from a missing one.
    EXPECT_EQ(StripFirstField("a...b"), "b");
    EXPECT_EQ(StripFirstField("a."), "");
    EXPECT_EQ(StripFirstField("a"), "");
    EXPECT_EQ(ReverseLabels("a.b.c"), "c.b.a");
    EXPECT_EQ(ReverseLabels("host"), "host");
    EXPECT_EQ(ReverseLabels(""), "");
}

TEST(AccessMatch, IPPatterns) {
    const struct {
        const char* pattern;
        const char* address;
        bool match;
    } cases[] = {
        {"10.1.*", "10.1.2.3", true},
        {"10.1", "10.1.2.3", false},
        {"*", "192.168.0.1", true},
        {"010.1.2.3", "10.1.2.3", true},
        {"10.1.2.3", "10.1.2.3", true},
        {"10.1.2.4", "10.1.2.3", false},
        {"10.1.2.3.4", "10.1.2.3", false},
        {"10.*.2.3", "10.9.9.9", true},
        {"11.*", "10.1.2.3", false},
        {"", "10.1.2.3", false},
        {"99999999999999999999.1", "1.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAccessMgr::MatchIP(c.pattern, c.address), c.match ? TRUE : FALSE)
            << c.pattern << " vs " << c.address;
}

TEST(AccessMatch, HostPatternsIgnoreCase) {
    // A leading star stands for one or more labels: "*.dom.com" takes b.c.dom.com but not dom.com
    // itself, and "*" alone refuses the empty name. Without a star the whole name has to agree, so
    // "dom.com" does not cover a.dom.com.
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.dom.com", "a.dom.com", true},
        {"*.dom.com", "b.c.dom.com", true},
        {"*.dom.com", "dom.com", false},
        {"host.dom.com", "host.dom.com", true},
        {"host.dom.com", "other.dom.com", false},
        {"*", "anything", true},
        {"*", "", false},
        {"*.Dom.com", "a.dom.com", true},
        {"HOST.DOM.COM", "host.dom.com", true},
        {"*.dom.com", "a.dom.org", false},
        {"dom.com", "a.dom.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAccessMgr::MatchHost(c.pattern, c.name), c.match ? TRUE : FALSE)
            << c.pattern << " vs " << c.name;
}

// ---- Rules in access.ini ----

class AccessRules : public ServerFixture {
protected:
    void SetUp() override { StartServer(); }
    std::string AccessIni() { return app().GetAccessIniPath(); }
    // Replaces the whole file, so a section left out of the new text is gone.
    // DefaultVerdictForUnmatchedNames drops its DefaultAccess=0 this way.
    void WriteAccess(const std::string& text) { WriteFile(AccessIni(), text); }
};

TEST_F(AccessRules, MissingFileMeansOffNoRulesDefaultAllow) {
    CAccessMgr access;
    EXPECT_FALSE(access.IsAccessEnabled());
    EXPECT_TRUE(access.GetDefaultAccess());
    // An address without a matching rule stays undecided here, while CheckHost turns the same
    // situation into the default verdict. A caller therefore has to go on to the name after
    // ACCESS_NO_MATCH.
    EXPECT_EQ(access.CheckIP("10.1.2.3"), ACCESS_NO_MATCH);
    EXPECT_EQ(access.CheckHost("a.dom.com"), ACCESS_ALLOW);
}

TEST_F(AccessRules, RuleOrderGapsAndMalformedVerdicts) {
    WriteAccess("[IP Rules]\nr1=10.*,0\nr2=10.1.*,1\nr3=12.*,yes\nr5=13.*,1\n"
                "[Host Rules]\nr1=*.dom.com,1\nr2=bad.dom.com,0\n");
    CAccessMgr access;
    const struct {
        const char* address;
        std::int16_t verdict;
    } ips[] = {{"10.1.2.3", ACCESS_ALLOW},
               {"10.2.0.1", ACCESS_DENY},
               {"12.0.0.1", ACCESS_DENY},
               {"13.0.0.1", ACCESS_NO_MATCH},
               {"11.0.0.1", ACCESS_NO_MATCH}};
    for (const auto& c : ips)
        EXPECT_EQ(access.CheckIP(c.address), c.verdict) << c.address;
    EXPECT_EQ(access.CheckHost("good.dom.com"), ACCESS_ALLOW);
    // This name matches both host rules, and r2 wins as the later one. Its capitals differ from
    // the pattern's, which must not matter.
    EXPECT_EQ(access.CheckHost("BAD.Dom.Com"), ACCESS_DENY);
}

TEST_F(AccessRules, DefaultVerdictForUnmatchedNames) {
    WriteAccess("[Settings]\nDefaultAccess=0\n[Host Rules]\nr1=*.dom.com,1\n");
    CAccessMgr access;
    EXPECT_EQ(access.CheckHost("a.other.org"), ACCESS_DENY);
    EXPECT_EQ(access.CheckHost("a.dom.com"), ACCESS_ALLOW);
    // The same object has to notice that the setting is gone: without DefaultAccess the verdict
    // for unmatched names returns to allow.
    WriteAccess("[Host Rules]\nr1=*.dom.com,1\n");
    EXPECT_EQ(access.CheckHost("a.other.org"), ACCESS_ALLOW);
}

TEST_F(AccessRules, WrittenRulesAreStoredWithoutGapsAndApplyAtOnce) {
    CAccessMgr access;
    // Asked before any rule exists, so that the check after the writes would expose a verdict kept
    // from this call.
    EXPECT_EQ(access.CheckIP("10.1.2.3"), ACCESS_NO_MATCH);
    access.WriteIPRule(1, "10.*", TRUE);
    access.WriteIPRule(2, "10.1.*", 5); // only exactly 1 allows
    // Both rules match, and r2 decides as the later one. Had its 5 been taken as true, or had r1
    // won, the result would be allow.
    EXPECT_EQ(access.CheckIP("10.1.2.3"), ACCESS_DENY);
    EXPECT_EQ(CIniFile(AccessIni()).GetString("IP Rules", "r2"), "10.1.*,0");
    access.ClearIPRules();
    EXPECT_EQ(access.CheckIP("10.1.2.3"), ACCESS_NO_MATCH);

    access.WriteHostRule(1, "*.dom.com", FALSE);
    EXPECT_EQ(access.CheckHost("a.dom.com"), ACCESS_DENY);
    access.ClearHostRules();
    EXPECT_EQ(access.CheckHost("a.dom.com"), ACCESS_ALLOW);
}

// A rule added by editing the file by hand applies to the very next evaluation of the
// same address or name, though both verdicts were cached.
TEST_F(AccessRules, CachesSeeHandEdits) {
    WriteAccess("[IP Rules]\nr1=10.*,1\n");
    CAccessMgr access;
    EXPECT_EQ(access.CheckIP("10.1.2.3"), ACCESS_ALLOW);
    EXPECT_EQ(access.CheckHost("a.dom.com"), ACCESS_ALLOW);
    WriteAccess("[IP Rules]\nr1=10.*,1\nr2=10.1.2.3,0\n[Host Rules]\nr1=a.dom.com,0\n");
    EXPECT_EQ(access.CheckIP("10.1.2.3"), ACCESS_DENY);
    EXPECT_EQ(access.CheckHost("a.dom.com"), ACCESS_DENY);
    // Another writer of the same file (the sheet's own object, another program).
    CAccessMgr other;
    // This changes the file through a second object, so the first one gets no call that could tell
    // it to forget its verdict.
    other.ClearIPRules();
    EXPECT_EQ(access.CheckIP("10.1.2.3"), ACCESS_NO_MATCH);
}

// ---- Host names ----

TEST(HostNames, ValidNames) {
    const struct {
        // A std::string rather than a char pointer, because the last case holds a zero byte in the
        // middle, where a C string would end and pass as "a".
        std::string name;
        bool valid;
    } cases[] = {
        {"localhost", true},
        {"a.dom.com", true},
        {"my_pc-1.lan", true},
        {"", false},
        {"a b", false},
        {"host\nH evil", false},
        {"host\x01", false},
        {"a..b", false},
        {".a", false},
        {"a.", false},
        {"-a.b", false},
        {"127.0.0.1", false},
        {"2130706433", false},
        {std::string(64, 'a'), false},
        {std::string(63, 'a'), true},
        {"a.b\xe9", false},
        {std::string("a\0b", 3), false},
    };
    // The table sets the bounds: a label may have 63 characters but not 64, no label may be empty,
    // and names made only of digits and dots are refused so that an address cannot stand in for a
    // name.
    for (const auto& c : cases)
        EXPECT_EQ(CHostMgr::IsValidHostName(c.name), c.valid ? TRUE : FALSE) << c.name;
}

// /etc/hosts names 127.0.0.1 localhost; no look-up here leaves the files database.
TEST(HostNames, ForwardConfirmation) {
    EXPECT_TRUE(CHostMgr::ConfirmHostName("localhost", inet_addr("127.0.0.1")));
    EXPECT_FALSE(CHostMgr::ConfirmHostName("localhost", inet_addr("127.0.0.2")));
}

// A window that hands WM_HOST_RESOLVED to the host manager, as the frame does.
class ReplyWindow : public platform::MsgWindow {
public:
    CHostMgr* hosts = nullptr;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        // Both parameters pass on unchanged: wParam is the handle of the look-up, and lParam is
        // the WinSock reply, with the error code in its high word.
        if (msg == WM_HOST_RESOLVED && hosts)
            hosts->ResolveHost(static_cast<UINT>(wParam), lParam);
        return 1;
    }
};

// One record for each call of the manager's callback. They are collected in a list, so a look-up
// decided twice shows up as a second entry.
struct Outcome {
    platform::SOCKET socket;
    std::string name;
    HostLookup how;
};

// Tests a manager of its own, apart from the frame's. RequestHostName starts a look-up, its answer
// reaches the window as WM_HOST_RESOLVED, ResolveHost decides it, and the callback appends the
// result to outcomes.
class HostLookups : public ServerFixture {
protected:
    void SetUp() override {
        StartServer();
        app().m_logNetworkHi = TRUE;
        hosts = std::make_unique<CHostMgr>(
            &window, [this](platform::SOCKET s, const std::string& name, HostLookup how) {
                outcomes.push_back({s, name, how});
            });
        window.hosts = hosts.get();
    }
    void TearDown() override {
        hosts.reset();
        // Let every worker end and its queued answer arrive (and be dropped).
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        ServerFixture::TearDown();
    }
    // Waits until the worker threads are done and their answers delivered.
    void Settle() {
        for (int i = 0; i < 3; ++i) {
            // Waiting comes first because a worker may queue its answer up to its very end;
            // processing events before that could miss it. The rounds repeat in case handling an
            // answer leads to more work.
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }

    // Declared before hosts, which holds a pointer to it: members are destroyed in reverse order,
    // so the window outlives the manager.
    ReplyWindow window;
    std::unique_ptr<CHostMgr> hosts;
    std::vector<Outcome> outcomes;
};

TEST_F(HostLookups, StoredNamesAreReadAnewAndMalformedOnesIgnored) {
    WriteFile(app().GetAccessIniPath(),
              "[Hostnames]\n10.0.0.5=printhost.lan\n10.0.0.6=bad name\n10.0.0.7=10.0.0.8\n");
    EXPECT_EQ(hosts->LookupStoredName("10.0.0.5"), "printhost.lan");
    // A value with a space, a value that is itself an address and a missing entry all give the
    // same empty string.
    EXPECT_EQ(hosts->LookupStoredName("10.0.0.6"), "");
    EXPECT_EQ(hosts->LookupStoredName("10.0.0.7"), "");
    EXPECT_EQ(hosts->LookupStoredName("10.0.0.9"), "");
    // Written after the look-up above found nothing, so the next line also proves that a miss is
    // not remembered.
    CIniFile(app().GetAccessIniPath()).WriteString("Hostnames", "10.0.0.9", "late.lan");
    EXPECT_EQ(hosts->LookupStoredName("10.0.0.9"), "late.lan");
    EXPECT_NE(LogText().find("Stored IP address 10.0.0.5 is printhost.lan"), std::string::npos);
}

// The real reverse look-up of the loopback address, confirmed forward; the name is cached
// and wins over a stored name added later.
TEST_F(HostLookups, LoopbackIsLookedUpConfirmedAndCached) {
    ASSERT_TRUE(hosts->RequestHostName("127.0.0.1", 42));
    // The answer comes as a window message, so the look-up stays pending at least until events are
    // processed.
    EXPECT_EQ(hosts->GetPendingCount(), 1u);
    ASSERT_TRUE(WaitFor([&] { return !outcomes.empty(); }));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].socket, 42);
    EXPECT_EQ(outcomes[0].how, HostLookup::NameFound);
    // The name depends on the machine's own configuration, so the test checks its properties
    // instead of a fixed text.
    const std::string name = outcomes[0].name;
    EXPECT_TRUE(CHostMgr::IsValidHostName(name));
    EXPECT_TRUE(CHostMgr::ConfirmHostName(name, inet_addr("127.0.0.1")));
    EXPECT_EQ(hosts->GetPendingCount(), 0u);
    EXPECT_NE(LogText().find("Network reports IP address 127.0.0.1 is " + name), std::string::npos);

    CIniFile(app().GetAccessIniPath()).WriteString("Hostnames", "127.0.0.1", "stored.lan");
    EXPECT_EQ(hosts->LookupStoredName("127.0.0.1"), name);
}

// A reverse name that does not lead back to the address is a failed look-up, and is not
// cached.
TEST_F(HostLookups, UnconfirmedNameIsAFailedLookup) {
    // Only the forward check is replaced; the reverse look-up still runs and finds a name, which
    // this check then rejects.
    hosts->SetNameCheck([](const std::string&, std::uint32_t) { return false; });
    ASSERT_TRUE(hosts->RequestHostName("127.0.0.1", 7));
    ASSERT_TRUE(WaitFor([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes[0].how, HostLookup::Failed);
    EXPECT_EQ(outcomes[0].name, "");
    EXPECT_EQ(hosts->LookupStoredName("127.0.0.1"), "");
}

// A look-up that does not answer in time is decided as failed; its late answer is dropped.
TEST_F(HostLookups, ExpiredLookupIsDecidedOnceAsFailed) {
    ASSERT_TRUE(hosts->RequestHostName("127.0.0.1", 9));
    // The time is an argument, so the test need not wait. The request was made no later than now,
    // so now plus the timeout plus 1 lies past its deadline.
    hosts->ExpireLookups(platform::GetTickCount() + CHostMgr::kLookupTimeoutMs + 1);
    // The callback has already run inside ExpireLookups; no event processing is needed.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].how, HostLookup::Failed);
    EXPECT_EQ(hosts->GetPendingCount(), 0u);
    Settle();
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(hosts->LookupStoredName("127.0.0.1"), "");
}

TEST_F(HostLookups, LookupsBeforeTheirDeadlineStay) {
    ASSERT_TRUE(hosts->RequestHostName("127.0.0.1", 9));
    // At the present tick the deadline is still ahead, so the entry must survive and the real
    // answer decides it afterwards.
    hosts->ExpireLookups(platform::GetTickCount());
    EXPECT_TRUE(outcomes.empty());
    ASSERT_TRUE(WaitFor([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes.size(), 1u);
}

// Error answers and answers without a usable name are failed look-ups.
TEST_F(HostLookups, ErrorAnswerAndUnknownHandle) {
    ASSERT_TRUE(hosts->RequestHostName("127.0.0.1", 5));
    // Take the look-up over: cancel WinSock's and answer it ourselves with an error.
    hosts->SetNameCheck([](const std::string&, std::uint32_t) { return true; });
    UINT handle = 0;
    // The manager does not reveal the handle, so the test tries numbers upwards. Cancelling
    // succeeds only for a request still under way, so the first success both finds the handle and
    // stops the real answer.
    for (UINT h = 1; h < 100000 && !handle; ++h) {
        if (platform::WSACancelAsyncRequest(h) == 0)
            handle = h;
    }
    ASSERT_NE(handle, 0u);
    hosts->ResolveHost(handle, platform::WSAMAKEASYNCREPLY(0, platform::WSAHOST_NOT_FOUND));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].how, HostLookup::Failed);
    EXPECT_NE(LogText().find("Problem resolving IP address 127.0.0.1 : [11001] Host not found"),
              std::string::npos);

    // The first answer used up the handle. A second one, even without an error, is logged as
    // unknown and decides nothing.
    hosts->ResolveHost(handle, 0);
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_NE(LogText().find("ResolveHost failed hostname lookup"), std::string::npos);
}

TEST_F(HostLookups, DestroyingCancelsPendingLookups) {
    ASSERT_TRUE(hosts->RequestHostName("127.0.0.1", 3));
    hosts.reset();
    // The window holds a plain pointer that reset() leaves dangling, so it is cleared before
    // Settle delivers events.
    window.hosts = nullptr;
    Settle();
    // Destruction drops the look-up silently: the callback gets no Failed outcome either.
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(HostLookups, LookupThatCannotStartIsReported) {
    // Without a window there is nowhere to send the answer. The caller learns of it from the
    // return value, and no entry may stay behind as pending.
    CHostMgr noWindow(nullptr, nullptr);
    EXPECT_FALSE(noWindow.RequestHostName("127.0.0.1", 3));
    EXPECT_EQ(noWindow.GetPendingCount(), 0u);
    EXPECT_NE(LogText().find("WinSock error resolving IP address '127.0.0.1': "),
              std::string::npos);
}

} // namespace
