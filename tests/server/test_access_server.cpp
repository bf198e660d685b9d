// Host access decisions of the running server for raw-port clients on 127.0.0.1.
#include "common/inifile.h"
#include "server/hostmgr.h"
#include "server/mainframe.h"
#include "tests/server/rawclient.h"
#include "tests/serverfixture.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace rawtest;

namespace {

class AccessServer : public ServerFixture {
protected:
    void Start(const std::string& access) {
        port = FreeTcpPort();
        ServerConfig c;
        c.settings = "[LogOptions]\nLogNetwork=1\nLogNetworkHi=1\n";
        c.protocols = "[Protocols]\nProto1=telnet:" + std::to_string(port) +
                      "\n[telnet:" + std::to_string(port) + "]\nQueue=raw\nQuiet Print=0\n";
        c.queues = {{"raw", 1}};
        WriteAccess(access);
        StartServer(c);
        app().m_logNetwork = app().m_logNetworkHi = TRUE;
    }
    void WriteAccess(const std::string& text) { WriteFile(windir() + "/access.ini", text); }
    // Sends one job; the server's reply until it closed, or "" when it accepted.
    std::string SendJob(const std::string& bytes) {
        RawClient client(port);
        EXPECT_TRUE(client.connected());
        client.Send(bytes);
        client.Close();
        return {};
    }
    // Connects and reads the refusal the server answers with before it closes.
    std::string Refusal() {
        RawClient client(port);
        std::string reply;
        EXPECT_TRUE(client.ReadToEnd(reply));
        return reply;
    }
    std::string HostOfOnlyJob() {
        EXPECT_TRUE(WaitFor([&] { return CompleteJobs(QueueDir("raw")) == 1; }));
        const auto jobs = JobsOf(QueueDir("raw"));
        return jobs.empty() ? "" : CIniFile(jobs[0].ini).GetString("Settings", "Host");
    }
    int port = 0;
};

TEST_F(AccessServer, DeniedByAnIPRuleGetsTheRefusalAndNothingIsStored) {
    Start("[Settings]\nAccessEnabled=1\n[IP Rules]\nr1=127.*,1\nr2=127.0.0.1,0\n");
    EXPECT_EQ(Refusal(), "Permission denied\n");
    EXPECT_TRUE(JobsOf(QueueDir("raw")).empty());
    EXPECT_NE(LogText().find("IP address 127.0.0.1 matches 127.0.0.1, Deny"), std::string::npos);
}

TEST_F(AccessServer, AllowingIPRuleWinsOverHostRulesAndDefault) {
    Start("[Settings]\nAccessEnabled=1\nDefaultAccess=0\n[IP Rules]\nr1=127.0.*,1\n"
          "[Host Rules]\nr1=*,0\n");
    SendJob("by address");
    EXPECT_EQ(HostOfOnlyJob(), "127.0.0.1");
}

// No IP rule and no stored name: the connection waits for the real look-up, whose name
// the host rules match without regard to case; the job carries that name.
TEST_F(AccessServer, LookedUpNameDecidesAndNamesTheJob) {
    Start("[Settings]\nAccessEnabled=1\nDefaultAccess=0\n[Host Rules]\nr1=LOCALHOST,1\n");
    SendJob("by name");
    EXPECT_EQ(HostOfOnlyJob(), "localhost");
    EXPECT_NE(LogText().find("Network reports IP address 127.0.0.1 is localhost"),
              std::string::npos);
}

TEST_F(AccessServer, NameThatFailsForwardConfirmationGetsTheDefault) {
    Start("[Settings]\nAccessEnabled=1\nDefaultAccess=0\n[Host Rules]\nr1=*,1\n");
    frame().GetHostMgr().SetNameCheck([](const std::string&, std::uint32_t) { return false; });
    EXPECT_EQ(Refusal(), "Permission denied\n");
    EXPECT_TRUE(JobsOf(QueueDir("raw")).empty());
}

TEST_F(AccessServer, StoredNameDecidesWithoutLookup) {
    Start("[Settings]\nAccessEnabled=1\nDefaultAccess=0\n[Host Rules]\nr1=*.lan,1\n"
          "[Hostnames]\n127.0.0.1=printer.lan\n");
    SendJob("stored");
    EXPECT_EQ(HostOfOnlyJob(), "printer.lan");
    EXPECT_EQ(LogText().find("Network reports"), std::string::npos);
    EXPECT_EQ(frame().GetHostMgr().GetPendingCount(), 0u);
}

// A malformed stored name is never used: the look-up decides, and the job names the
// confirmed name instead.
TEST_F(AccessServer, MalformedStoredNameIsNotUsed) {
    Start("[Settings]\nAccessEnabled=1\nDefaultAccess=0\n[Host Rules]\nr1=localhost,1\n"
          "[Hostnames]\n127.0.0.1=evil name\n");
    SendJob("x");
    EXPECT_EQ(HostOfOnlyJob(), "localhost");
}

TEST_F(AccessServer, DenyRuleAddedByHandAppliesToTheNextConnection) {
    Start("[Settings]\nAccessEnabled=1\n[IP Rules]\nr1=127.0.0.1,1\n");
    SendJob("allowed");
    ASSERT_TRUE(WaitFor([&] { return CompleteJobs(QueueDir("raw")) == 1; }));
    WriteAccess("[Settings]\nAccessEnabled=1\n[IP Rules]\nr1=127.0.0.1,1\nr2=127.*,0\n");
    EXPECT_EQ(Refusal(), "Permission denied\n");
    EXPECT_EQ(JobsOf(QueueDir("raw")).size(), 1u);
}

TEST_F(AccessServer, AccessControlOffAllowsEveryone) {
    Start("[Settings]\nAccessEnabled=0\n[IP Rules]\nr1=*,0\n");
    SendJob("free");
    EXPECT_EQ(HostOfOnlyJob(), "127.0.0.1");
}

} // namespace
