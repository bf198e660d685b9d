// What the main window shows of a job a real client sent, once the job is in: its line in
// the queue status window held or waiting, as the window shows it when it is opened
// afresh, not the transfer's last progress; and the status bar's idle prompt once the
// client is gone, not "Incoming data ...".
#include "common/stringtable.h"
#include "server/queuemgr.h"
#include "server/stringids.h"
#include "tests/server/rawclient.h"
#include "tests/serverfixture.h"
#include "ui/qstatusdoc.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

class QStatusJobsTest : public testsupport::ServerFixture {
protected:
    void SetUp() override {
        lpdPort = testsupport::FreeTcpPort();
        rawPort = testsupport::FreeTcpPort();
        ASSERT_NE(lpdPort, rawPort);
        testsupport::ServerConfig c;
        c.protocols = "[Protocols]\nProto1=lpd:" + std::to_string(lpdPort) +
                      "\nProto2=telnet:" + std::to_string(rawPort) +
                      "\n[telnet:" + std::to_string(rawPort) + "]\nQueue=text\nQuiet Print=0\n";
        c.settings = "[Security]\nPort=1\n";
        c.queues = {{"text", 0}};
        StartServer(c);
        ASSERT_TRUE(app().OpenWindow(IDR_QSTATUS));
        doc = dynamic_cast<CQStatusDoc*>(app().FindDocument(IDR_QSTATUS));
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(WaitFor([&] { return doc->FindQueueLine("text") >= 0; }));
    }
    // The job line's columns after the number: user, host, title, activity, detail, percent.
    static std::vector<std::string> Columns(const std::string& line) {
        std::vector<std::string> columns;
        std::istringstream in(line);
        for (std::string c; std::getline(in, c, '\t');) {
            c.erase(c.find_last_not_of(' ') + 1);
            c.erase(0, c.find_first_not_of(' ') == std::string::npos ? c.size()
                                                                     : c.find_first_not_of(' '));
            columns.push_back(c);
        }
        return columns;
    }
    // Activity, detail and percent of the only job line of the queue, "" when there is none.
    std::string JobState() {
        const std::vector<std::string> jobs = frame().GetQueueMgr().GetQueueJobs("text");
        if (jobs.size() != 1)
            return {};
        const int seqno = CIniFile(jobs[0]).GetInt("Settings", "Seqno", 0);
        const int line = doc->FindJobLine("text", seqno);
        if (line < 0)
            return {};
        const std::vector<std::string> c = Columns(doc->GetLine(line));
        return c.size() < 8 ? doc->GetLine(line) : c[5] + "|" + c[6] + "|" + c[7];
    }
    int lpdPort = 0;
    int rawPort = 0;
    CQStatusDoc* doc = nullptr;
};

TEST_F(QStatusJobsTest, AJobInIsListedAsAReopenedWindowShowsItAndTheStatusBarIdlesAgain) {
    struct Case {
        const char* client;
        bool held;
        const char* state;
    };
    const Case cases[] = {
        {"lpd", true, "Hold||"},
        {"lpd", false, "Wait||"},
        {"raw", true, "Hold||"},
        {"raw", false, "Wait||"},
    };
    const std::string file = windir() + "/report.txt";
    testsupport::WriteFile(file, "A page.\n");
    CQueueMgr& queues = frame().GetQueueMgr();
    const std::string idle = LoadString(AFX_IDS_IDLEMESSAGE);
    ASSERT_TRUE(queues.SetQueueRunning("text", FALSE)); // nothing prints
    for (const Case& c : cases) {
        const std::string what = std::string(c.client) + (c.held ? " held" : " waiting");
        ASSERT_TRUE(queues.SetQueueHeld("text", c.held ? TRUE : FALSE));
        if (std::string(c.client) == "lpd") {
            ASSERT_EQ(SendWithCupsLpd(lpdPort, "text", "alice", file), 0) << what;
        } else {
            rawtest::RawClient client(rawPort);
            ASSERT_TRUE(client.connected());
            ASSERT_TRUE(client.Send("A page.\n"));
        }
        EXPECT_TRUE(WaitFor([&] { return JobState() == c.state; })) << what << ": " << JobState();
        EXPECT_TRUE(WaitFor([&] { return frame().GetStatusText() == idle; }))
            << what << ": " << frame().GetStatusText();
        // A window opened afresh lists the same.
        const std::string shown = JobState();
        platform::SendMessage(frame().GetSafeHwnd(), WM_REFRESH_QUEUE_STATUS, 0, 0);
        EXPECT_EQ(JobState(), shown) << what;
        const std::vector<std::string> jobs = queues.GetQueueJobs("text");
        for (const std::string& job : jobs)
            queues.RemoveJobFiles("text", job, FALSE);
        ASSERT_TRUE(WaitFor([&] { return queues.GetQueueJobs("text").empty(); })) << what;
    }
}

} // namespace
