// The queue status document: lines, separators and hints as status records arrive.
#include "common/inifile.h"
#include "server/queuemgr.h"
#include "tests/serverfixture.h"
#include "ui/qstatusdoc.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using testsupport::ServerConfig;

// Records each hint with the document's change indices at that moment.
struct HintLog : CView {
    explicit HintLog(const CQStatusDoc& d) : doc(d) {}
    void OnUpdate(int hint, const void*) override {
        hints.push_back({hint, doc.GetFirstChanged(), doc.GetLastChanged()});
    }
    struct Hint {
        int hint, first, last;
        bool operator==(const Hint&) const = default;
    };
    const CQStatusDoc& doc;
    std::vector<Hint> hints;
};

class QStatusDocTest : public testsupport::ServerFixture {
protected:
    void SetUp() override {
        ServerConfig c;
        c.queues = {{"Laser", 0}, {"Text", 0}, {"Mono", 0}};
        StartServer(c);
        // The document under test only; no window is open.
        doc = std::make_unique<CQStatusDoc>();
        log = std::make_unique<HintLog>(*doc);
        doc->AddView(log.get());
    }
    void TearDown() override {
        doc.reset();
        ServerFixture::TearDown();
    }
    void Apply(CStatusRecord r) { doc->ApplyStatus(r); }
    void AddQueue(const std::string& q) { Apply({{"Action", "AddQueue"}, {"QueueName", q}}); }
    void AddJob(const std::string& q, const std::string& seqno, const std::string& user = "joe") {
        Apply({{"Action", "AddItem"},
               {"QueueName", q},
               {"Seqno", seqno},
               {"UserID", user},
               {"Host", "host"},
               {"Title", "title"},
               {"Activity", "Wait"},
               {"Date", "d"}});
    }
    std::vector<std::string> Lines() const { return doc->GetLines(); }
    std::unique_ptr<CQStatusDoc> doc;
    std::unique_ptr<HintLog> log;
};

TEST_F(QStatusDocTest, FirstQueueHasNoSeparatorLaterOnesDo) {
    AddQueue("Laser");
    AddQueue("Text");
    ASSERT_EQ(Lines().size(), 3u);
    EXPECT_EQ(Lines()[0], "Queue Laser: Enabled, Processing, Not holding");
    EXPECT_EQ(Lines()[1], " ");
    EXPECT_EQ(Lines()[2], "Queue Text: Enabled, Processing, Not holding");
    EXPECT_EQ(log->hints, (std::vector<HintLog::Hint>{{3, 0, 0}, {3, 1, 2}}));
    EXPECT_EQ(doc->GetTitle(), "Queue status - 3 queue(s)");
}

TEST_F(QStatusDocTest, QueueLineShowsFlagsOfQueueIni) {
    CIniFile ini(QueueDir("Laser") + "/queue.ini");
    ini.WriteInt("Settings", "Enabled", 0);
    ini.WriteInt("Settings", "Running", 0);
    ini.WriteInt("Settings", "Hold", 1);
    AddQueue("Laser");
    AddQueue("Nowhere"); // no queue.ini at all
    EXPECT_EQ(Lines()[0], "Queue Laser: Disabled, Suspended, Holding");
    EXPECT_EQ(Lines()[2], "Queue Nowhere: Disabled, Suspended, Not holding");
}

// Removing the first, a middle and the last queue of three, each with a job.
TEST_F(QStatusDocTest, RemoveQueueKeepsOneSeparatorBetweenBlocks) {
    struct Case {
        std::string removed;
        std::vector<std::string> queuesLeft;
    } const cases[] = {
        {"Laser", {"Text", "Mono"}}, {"Text", {"Laser", "Mono"}}, {"Mono", {"Laser", "Text"}}};
    for (const Case& c : cases) {
        Apply({{"Action", "ResetStatus"}});
        for (const char* q : {"Laser", "Text", "Mono"}) {
            AddQueue(q);
            AddJob(q, "7");
        }
        log->hints.clear();
        Apply({{"Action", "RemoveQueue"}, {"QueueName", c.removed}});
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), 5u) << c.removed;
        EXPECT_EQ(lines[0].rfind("Queue " + c.queuesLeft[0] + ":", 0), 0u) << c.removed;
        EXPECT_EQ(doc->LeadingNumber(lines[1]), 7);
        EXPECT_EQ(lines[2], " ") << c.removed;
        EXPECT_EQ(lines[3].rfind("Queue " + c.queuesLeft[1] + ":", 0), 0u) << c.removed;
        EXPECT_EQ(log->hints, (std::vector<HintLog::Hint>{{6, 0, 4}})) << c.removed;
    }
}

TEST_F(QStatusDocTest, RemovingTheLastQueueClearsEverything) {
    AddQueue("Laser");
    CIniFile(app().GetIniPath()).DeleteKey("Queues", nullptr);
    log->hints.clear();
    Apply({{"Action", "RemoveQueue"}, {"QueueName", "NotEvenShown"}});
    EXPECT_TRUE(Lines().empty());
    ASSERT_EQ(log->hints.size(), 1u);
    EXPECT_EQ(log->hints[0].hint, 1);
}

TEST_F(QStatusDocTest, JobLinesAreCutAndGoToTheEndOfTheirBlock) {
    AddQueue("Laser");
    AddQueue("Text");
    Apply({{"Action", "AddItem"},
           {"QueueName", "laser"},
           {"Seqno", "12"},
           {"UserID", "abcdefghijklm"},
           {"Host", "host-name-longer-than-16"},
           {"Title", "a title longer than eighteen"},
           {"Activity", "Wait"},
           {"Date", "Wed May 07 10:00:00 1997"}});
    AddJob("Laser", "13");
    ASSERT_EQ(Lines().size(), 5u);
    EXPECT_EQ(Lines()[1], "\t  12\tabcdef  \thost-name-longer\ta title longer tha\tWait\t      \t  "
                          "  \tWed May 07 10:00:00 1997");
    EXPECT_EQ(doc->LeadingNumber(Lines()[2]), 13);
    EXPECT_EQ(Lines()[3], " ");
    EXPECT_EQ(doc->FindJobLine("LASER", 13), 2);
}

TEST_F(QStatusDocTest, RecordsOfEachActionChangeTheLines) {
    AddQueue("Laser");
    AddQueue("Text");
    AddJob("Laser", "5");

    // LastCmd: inserted after the queue line, then replaced; appended for the last queue.
    Apply({{"Action", "LastCmd"}, {"QueueName", "Laser"}, {"Activity", "Recv"}, {"Date", "d1"}});
    Apply({{"Action", "LastCmd"}, {"QueueName", "Laser"}, {"Activity", "Queue"}, {"Date", "d2"}});
    EXPECT_EQ(Lines()[1], "Last: Queue, d2");
    EXPECT_EQ(doc->LeadingNumber(Lines()[2]), 5);
    Apply({{"Action", "LastCmd"}, {"QueueName", "Text"}, {"Activity", "Recv"}, {"Date", "d3"}});
    EXPECT_EQ(Lines().back(), "Last: Recv, d3");
    EXPECT_EQ(log->hints.back(), (HintLog::Hint{3, 5, 5}));

    // UpdateItem replaces; for a job without a line it adds one.
    Apply({{"Action", "UpdateItem"}, {"QueueName", "Laser"}, {"Seqno", "5"}, {"Activity", "Hold"}});
    EXPECT_NE(Lines()[2].find("Hold"), std::string::npos);
    EXPECT_EQ(log->hints.back().hint, 4);
    Apply({{"Action", "UpdateItem"}, {"QueueName", "Laser"}, {"Seqno", "6"}, {"Activity", "Wait"}});
    EXPECT_EQ(doc->FindJobLine("Laser", 6), 3);
    EXPECT_EQ(log->hints.back(), (HintLog::Hint{2, 3, 5}));

    // RemoveItem removes one line.
    Apply({{"Action", "RemoveItem"}, {"QueueName", "Laser"}, {"Seqno", "5"}});
    EXPECT_EQ(doc->FindJobLine("Laser", 5), -1);
    EXPECT_EQ(log->hints.back(), (HintLog::Hint{5, 2, 2}));

    // UpdateQueue and RenameQueue rebuild the queue line in place.
    CIniFile(QueueDir("Laser") + "/queue.ini").WriteInt("Settings", "Hold", 1);
    Apply({{"Action", "UpdateQueue"}, {"QueueName", "Laser"}});
    EXPECT_EQ(doc->FindQueueLine("LASER"), 0);
    EXPECT_EQ(Lines()[0], "Queue Laser: Enabled, Processing, Holding");
    Apply({{"Action", "RenameQueue"}, {"QueueName", "Text"}, {"NewQueueName", "Mono"}});
    EXPECT_EQ(doc->FindQueueLine("Text"), -1);
    EXPECT_EQ(doc->FindQueueLine("Mono"), 4);

    // Unknown actions change nothing.
    const auto before = Lines();
    Apply({{"Action", "addqueue"}, {"QueueName", "X"}});
    EXPECT_EQ(Lines(), before);
}

// The same job numbers in every queue, lines added and removed in between: each job is
// found on the line of its own queue's block that shows it.
TEST_F(QStatusDocTest, JobsAreFoundInTheirOwnBlockAfterManyChanges) {
    const char* queues[] = {"Laser", "Text", "Mono"};
    for (const char* q : queues)
        AddQueue(q);
    for (int n = 1; n <= 30; ++n) {
        for (const char* q : queues)
            AddJob(q, std::to_string(n));
    }
    for (int n = 2; n <= 30; n += 3)
        Apply({{"Action", "RemoveItem"}, {"QueueName", "Laser"}, {"Seqno", std::to_string(n)}});
    Apply({{"Action", "LastCmd"}, {"QueueName", "Mono"}, {"Activity", "Recv"}, {"Date", "d"}});
    Apply({{"Action", "UpdateItem"}, {"QueueName", "Text"}, {"Seqno", "7"}, {"Activity", "Hold"}});
    Apply({{"Action", "RemoveQueue"}, {"QueueName", "Text"}});
    AddJob("Laser", "31");
    AddJob("Mono", "2");

    const auto lines = Lines();
    std::map<std::string, std::map<int, int>> shown; // queue -> number -> first line
    std::string block;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("Queue ", 0) == 0)
            block = lines[i].substr(6, lines[i].find(':') - 6);
        else if (const int n = CQStatusDoc::LeadingNumber(lines[i]); n > 0)
            shown[block].try_emplace(n, static_cast<int>(i));
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown["Laser"].size(), 21u);
    EXPECT_EQ(shown["Mono"].size(), 30u); // 2 twice, found on the first
    for (const char* q : {"Laser", "Mono", "Text"}) {
        for (int n = 0; n <= 32; ++n) {
            const auto it = shown[q].find(n);
            EXPECT_EQ(doc->FindJobLine(q, n), it == shown[q].end() ? -1 : it->second)
                << q << " " << n;
        }
    }
}

TEST_F(QStatusDocTest, RecordsForMissingLinesAreLoggedAndIgnored) {
    AddQueue("Laser");
    const auto before = Lines();
    const struct {
        const char* action;
        const char* text;
    } cases[] = {{"UpdateQueue", "Update to queue Ghost: not found"},
                 {"RenameQueue", "Rename queue Ghost: not found"},
                 {"AddItem", "Add item to queue Ghost: queue not found"},
                 {"RemoveItem", "Remove item in queue Ghost: item 3 not found"},
                 {"LastCmd", "Last command for queue Ghost: queue not found"},
                 {"RemoveQueue", "Remove queue Ghost: not found"}};
    for (const auto& c : cases) {
        Apply({{"Action", c.action}, {"QueueName", "Ghost"}, {"Seqno", "3"}});
        EXPECT_EQ(Lines(), before) << c.action;
        EXPECT_NE(LogText().find(c.text), std::string::npos) << c.text;
    }
    // A record without a job number never takes the last-command line for a job.
    Apply({{"Action", "LastCmd"}, {"QueueName", "Laser"}, {"Activity", "Recv"}, {"Date", "d"}});
    Apply({{"Action", "RemoveItem"}, {"QueueName", "Laser"}});
    EXPECT_EQ(Lines().size(), 2u);
}

TEST_F(QStatusDocTest, SelectionGivesQueueAndJob) {
    AddQueue("Laser");
    Apply({{"Action", "LastCmd"}, {"QueueName", "Laser"}, {"Activity", "Recv"}, {"Date", "d"}});
    AddJob("Laser", "42");
    AddQueue("Text");
    const struct {
        int line;
        const char* queue;
        int seqno;
    } cases[] = {{-1, "", -1}, {0, "Laser", -1}, {1, "Laser", -1}, {2, "Laser", 42},
                 {3, "", -1},  {4, "Text", -1},  {5, "", -1}};
    for (const auto& c : cases) {
        doc->SetSelection(c.line);
        EXPECT_EQ(doc->GetSelectedQueueName(), c.queue) << c.line;
        EXPECT_EQ(doc->GetSelectedSeqno(), c.seqno) << c.line;
    }
}

TEST_F(QStatusDocTest, RefreshRebuildsFromQueuesAndCurrentJobs) {
    // Through the real window: the queue status window's first update asks for the rebuild.
    doc.reset();
    ASSERT_TRUE(app().OpenWindow(IDR_QSTATUS));
    auto* open = dynamic_cast<CQStatusDoc*>(app().FindDocument(IDR_QSTATUS));
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(WaitFor([&] { return open->GetLineCount() == 5; }));
    EXPECT_EQ(open->FindQueueLine("Mono"), 4);
    EXPECT_EQ(open->GetTitle(), "Queue status - 3 queue(s)");
}

} // namespace
