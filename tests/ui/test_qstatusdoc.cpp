// The queue status document: lines, separators and hints as status records arrive.
#include "common/inifile.h"
#include "server/queuemgr.h"
#include "tests/serverfixture.h"
#include "ui/qstatusdoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <strings.h>

namespace {

using testsupport::ServerConfig;

// Records each hint with the document's change indices at that moment.
struct HintLog : CView {
    explicit HintLog(const CQStatusDoc& d) : doc(d) {}
    void OnUpdate(int hint, const void*) override {
        // The indices are copied at once, because the document overwrites them with the next
        // record.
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
        // The log refers to the document, so the document is created first. AddView gets a plain
        // pointer; the fixture goes on owning the log.
        log = std::make_unique<HintLog>(*doc);
        doc->AddView(log.get());
    }
    void TearDown() override {
        // The document goes first, while the log it has registered as a view still exists, and
        // before the server it was made under is taken down.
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
    // The title counts the three configured queues, not the two that have lines here.
    EXPECT_EQ(doc->GetTitle(), "Queue status - 3 queue(s)");
}

TEST_F(QStatusDocTest, QueueLineShowsFlagsOfQueueIni) {
    CIniFile ini(QueueDir("Laser") + "/queue.ini");
    ini.WriteInt("Settings", "Enabled", 0);
    ini.WriteInt("Settings", "Running", 0);
    ini.WriteInt("Settings", "Hold", 1);
    AddQueue("Laser");
    // A queue without settings reads as disabled, suspended and not holding. The plain model
    // further down relies on this for its queue lines.
    AddQueue("Nowhere"); // no queue.ini at all
    EXPECT_EQ(Lines()[0], "Queue Laser: Disabled, Suspended, Holding");
    EXPECT_EQ(Lines()[2], "Queue Nowhere: Disabled, Suspended, Not holding");
}

// Removing the first, a middle and the last queue of three, each with a job.
TEST_F(QStatusDocTest, RemoveQueueKeepsOneSeparatorBetweenBlocks) {
    // Three blocks of queue and job make eight lines with their two separators. Removing any one
    // block must also take exactly one separator, which leaves five: queue, job, separator, queue,
    // job.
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
    // Takes the configured queues out of the program's ini file. With none left, a RemoveQueue
    // record clears the document even though it names a queue that has no line; while queues are
    // configured, such a record is only logged.
    CIniFile(app().GetIniPath()).DeleteKey("Queues", nullptr);
    log->hints.clear();
    Apply({{"Action", "RemoveQueue"}, {"QueueName", "NotEvenShown"}});
    EXPECT_TRUE(Lines().empty());
    ASSERT_EQ(log->hints.size(), 1u);
    // The same hint that a ResetStatus record gives.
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
    // Text was the last line, at 4, so its command line is appended at 5.
    EXPECT_EQ(log->hints.back(), (HintLog::Hint{3, 5, 5}));

    // UpdateItem replaces; for a job without a line it adds one.
    Apply({{"Action", "UpdateItem"}, {"QueueName", "Laser"}, {"Seqno", "5"}, {"Activity", "Hold"}});
    EXPECT_NE(Lines()[2].find("Hold"), std::string::npos);
    EXPECT_EQ(log->hints.back().hint, 4);
    Apply({{"Action", "UpdateItem"}, {"QueueName", "Laser"}, {"Seqno", "6"}, {"Activity", "Wait"}});
    EXPECT_EQ(doc->FindJobLine("Laser", 6), 3);
    // The new line goes in at 3, at the end of Laser's block. The last index is still the 5 of the
    // earlier append, though the lines now run to 6: this hint sets only the first index.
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
    // Action names are compared with case, unlike queue names, which were found above as "LASER".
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
    // Removes 2, 5, 8 and so on to 29, ten jobs in all. Laser keeps 20 of its 30 and has 21 once
    // job 31 is added.
    for (int n = 2; n <= 30; n += 3)
        Apply({{"Action", "RemoveItem"}, {"QueueName", "Laser"}, {"Seqno", std::to_string(n)}});
    Apply({{"Action", "LastCmd"}, {"QueueName", "Mono"}, {"Activity", "Recv"}, {"Date", "d"}});
    Apply({{"Action", "UpdateItem"}, {"QueueName", "Text"}, {"Seqno", "7"}, {"Activity", "Hold"}});
    Apply({{"Action", "RemoveQueue"}, {"QueueName", "Text"}});
    AddJob("Laser", "31");
    // Mono already shows a job 2. AddItem does not look for it and adds a second line, and a
    // search must return the upper one.
    AddJob("Mono", "2");

    const auto lines = Lines();
    std::map<std::string, std::map<int, int>> shown; // queue -> number -> first line
    std::string block;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The name runs from just after "Queue " to the colon: in "Queue Laser:" the colon is at
        // 11, so 5 characters are taken.
        if (lines[i].rfind("Queue ", 0) == 0)
            block = lines[i].substr(6, lines[i].find(':') - 6);
        else if (const int n = CQStatusDoc::LeadingNumber(lines[i]); n > 0)
            shown[block].try_emplace(n, static_cast<int>(i));
    }
    // Checked before the loop below, where shown[q] creates an empty entry for the removed queue
    // Text.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown["Laser"].size(), 21u);
    EXPECT_EQ(shown["Mono"].size(), 30u); // 2 twice, found on the first
    for (const char* q : {"Laser", "Mono", "Text"}) {
        // 0 and 32 were never given to a job, and Text has no block any more; all of these must
        // give -1.
        for (int n = 0; n <= 32; ++n) {
            const auto it = shown[q].find(n);
            EXPECT_EQ(doc->FindJobLine(q, n), it == shown[q].end() ? -1 : it->second)
                << q << " " << n;
        }
    }
}

// The lines as the records' rules make them, kept the plain way: one array, every line
// found by a scan from the top.
struct PlainLines {
    std::vector<std::string> lines;
    std::vector<HintLog::Hint> hints;
    // Kept from record to record, as the hints for inserted and replaced lines change only first,
    // and a reset changes neither. Clearing them in between would make the expected hints differ
    // from the document's.
    int first = 0, last = 0;

    static bool Sep(const std::string& line) { return line == " "; }
    // The flags are fixed because the queues of the comparison test have no queue.ini.
    static std::string QueueLine(const std::string& q) {
        return "Queue " + q + ": Disabled, Suspended, Not holding";
    }
    static std::string Value(const CStatusRecord& r, const char* key) {
        const auto it = r.find(key);
        return it == r.end() ? std::string() : it->second;
    }
    // Cuts before it pads, with the same widths as the document. A key missing from the record
    // becomes an empty column; nothing is taken over from the line being replaced.
    static std::string JobLine(const CStatusRecord& r) {
        char text[512];
        std::snprintf(text, sizeof text, "\t%4s\t%-8s\t%-15s\t%-17s\t%4s\t%-6s\t%-4s\t%s",
                      Value(r, "Seqno").c_str(), Value(r, "UserID").substr(0, 6).c_str(),
                      Value(r, "Host").substr(0, 16).c_str(),
                      Value(r, "Title").substr(0, 18).c_str(), Value(r, "Activity").c_str(),
                      Value(r, "Detail").c_str(), Value(r, "Percent").c_str(),
                      Value(r, "Date").c_str());
        return text;
    }
    void Hint(int hint, int f, int l) {
        first = f;
        last = l;
        hints.push_back({hint, f, l});
    }
    int Count() const { return static_cast<int>(lines.size()); }
    // Returns the first line that begins with the name and its colon, in either case. The colon
    // keeps "Q1" from matching "Queue Q10:", but "Queue Q1:x:" does match, so which line wins
    // depends on their order.
    int FindQueue(const std::string& q) const {
        const std::string head = "Queue " + q + ":";
        for (int i = 0; i < Count(); ++i) {
            const std::string& line = lines[static_cast<std::size_t>(i)];
            if (!Sep(line) && line.size() >= head.size() &&
                ::strncasecmp(line.c_str(), head.c_str(), head.size()) == 0)
                return i;
        }
        return -1;
    }
    int FindJob(const std::string& q, int n) const {
        // Numbers below 1 name no job. Without this test, a number of 0 could match a line that
        // holds no number at all, such as the last command.
        const int i = n > 0 ? FindQueue(q) : -1;
        if (i < 0)
            return -1;
        // The separator ends the search, so the same number in the next queue's block is not
        // found.
        for (int j = i + 1; j < Count() && !Sep(lines[static_cast<std::size_t>(j)]); ++j) {
            if (CQStatusDoc::LeadingNumber(lines[static_cast<std::size_t>(j)]) == n)
                return j;
        }
        return -1;
    }
    void Insert(int at, std::string line) { lines.insert(lines.begin() + at, std::move(line)); }
    void AddItem(const CStatusRecord& r) {
        const int i = FindQueue(Value(r, "QueueName"));
        if (i < 0)
            return;
        // Steps to the separator or past the last line, so a new job goes to the end of its own
        // block and not to the end of the list.
        int at = i + 1;
        while (at < Count() && !Sep(lines[static_cast<std::size_t>(at)]))
            ++at;
        Insert(at, JobLine(r));
        Hint(2, at, last);
    }
    void Apply(const CStatusRecord& r) {
        const std::string action = Value(r, "Action");
        const std::string q = Value(r, "QueueName");
        // atoi gives 0 for an empty number and for text such as "x7", and FindJob finds no line
        // for 0.
        const int n = std::atoi(Value(r, "Seqno").c_str());
        if (action == "ResetStatus") {
            lines.clear();
            Hint(1, first, last);
        } else if (action == "AddQueue") {
            // With lines already there, the change starts at the separator put in front of the new
            // queue line; without any, it starts at 0.
            int f = 0;
            if (!lines.empty()) {
                lines.push_back(" ");
                f = Count() - 1;
            }
            lines.push_back(QueueLine(q));
            Hint(3, f, Count() - 1);
        } else if (action == "UpdateQueue" || action == "RenameQueue") {
            const int i = FindQueue(q);
            if (i < 0)
                return;
            lines[static_cast<std::size_t>(i)] =
                QueueLine(action == "UpdateQueue" ? q : Value(r, "NewQueueName"));
            Hint(4, i, last);
        } else if (action == "RemoveQueue") {
            const int i = FindQueue(q);
            if (i < 0)
                return;
            // end moves to the separator after the block, or to Count() when the block is the last
            // one. The min below brings that back to a real line, since the erase includes end.
            int start = i, end = i + 1;
            while (end <= Count() - 1 && !Sep(lines[static_cast<std::size_t>(end)]) &&
                   lines[static_cast<std::size_t>(end)].rfind("Queue", 0) != 0)
                ++end;
            end = std::min(end, Count() - 1);
            if (i > 0 && Sep(lines[static_cast<std::size_t>(i - 1)])) {
                start = i - 1;
                if (Sep(lines[static_cast<std::size_t>(end)]))
                    --end;
            }
            lines.erase(lines.begin() + start, lines.begin() + end + 1);
            if (!lines.empty() && Sep(lines.front()))
                lines.erase(lines.begin());
            // The last index is -1 when no line is left.
            Hint(6, 0, Count() - 1);
        } else if (action == "AddItem") {
            AddItem(r);
        } else if (action == "UpdateItem") {
            const int j = FindJob(q, n);
            // An update for a job without a line is treated as an addition, including the hint for
            // an insertion.
            if (j < 0)
                return AddItem(r);
            lines[static_cast<std::size_t>(j)] = JobLine(r);
            Hint(4, j, last);
        } else if (action == "RemoveItem") {
            const int j = FindJob(q, n);
            if (j < 0)
                return;
            lines.erase(lines.begin() + j);
            Hint(5, j, j);
        } else if (action == "LastCmd") {
            const int i = FindQueue(q);
            if (i < 0)
                return;
            const std::string line = "Last: " + Value(r, "Activity") + ", " + Value(r, "Date");
            // Three cases: the queue line is the last of all, so the command line is appended; the
            // line below is already a command line and is replaced; otherwise one is inserted.
            // Testing the first case first makes reading line i + 1 valid in the others.
            if (i == Count() - 1) {
                lines.push_back(line);
                Hint(3, Count() - 1, Count() - 1);
            } else if (lines[static_cast<std::size_t>(i + 1)].rfind("Last", 0) == 0) {
                lines[static_cast<std::size_t>(i + 1)] = line;
                Hint(4, i + 1, last);
            } else {
                Insert(i + 1, line);
                Hint(2, i + 1, last);
            }
        }
    }
};

// Thousands of records of every kind over several queues, among them names that differ
// only in case or that begin with another queue's name, repeated job numbers, records
// for lines that are not there and whole queues removed and renamed: the document shows
// the same lines in the same order, with the same hints, as the plain scan from the top.
TEST_F(QStatusDocTest, ManyQueuesAndJobsKeepTheOrderOfThePlainScan) {
    // "Q1" and "q1" differ only in case, "Q10" begins with "Q1", and "Q1:x" even begins with
    // "Q1:", which is how a search for Q1 recognises its line.
    const std::vector<std::string> queues = {"Q1", "q1", "Q2", "Q10", "Q1:x", "Q3", "Q4"};
    // An action is drawn as often as it is listed: 4 of 16 draws add a job, but only 1 of 16 adds
    // a queue.
    const std::vector<std::string> actions = {
        "AddItem",    "AddItem",     "AddItem",     "AddItem",    "UpdateItem", "UpdateItem",
        "UpdateItem", "RemoveItem",  "RemoveItem",  "RemoveItem", "LastCmd",    "LastCmd",
        "AddQueue",   "UpdateQueue", "RenameQueue", "RemoveQueue"};
    // The seed is fixed, so each run goes through the same records and a failing step number can
    // be reached again.
    std::mt19937 random(25);
    const auto pick = [&](const auto& from) { return from[random() % from.size()]; };
    PlainLines plain;
    for (int step = 0; step < 6000; ++step) {
        CStatusRecord r;
        // Few resets, and a burst of queues after each, so that the blocks grow long.
        if (step % 2000 == 0) {
            r = {{"Action", "ResetStatus"}};
        } else if (step % 2000 <= 6) {
            // Steps 1 to 6 add the names at those indices, from "q1" to "Q4". "Q1" itself comes
            // only later, by chance, so until then a search for it can find only the lines of
            // others.
            r = {{"Action", "AddQueue"}, {"QueueName", queues[step % 2000]}};
        } else {
            // From 0 to 399. Multiples of 97, 0 among them, send no job number and the remaining
            // multiples of 89 send "x7", so records that name no job turn up regularly.
            const int n = static_cast<int>(random() % 400);
            r = {{"Action", pick(actions)},
                 {"QueueName", pick(queues)},
                 {"NewQueueName", pick(queues)},
                 {"Seqno", n % 97 == 0   ? ""
                           : n % 89 == 0 ? "x7"
                                         : std::to_string(n)},
                 {"UserID", "user" + std::to_string(n % 13)},
                 {"Host", "host"},
                 {"Title", "title of job " + std::to_string(n)},
                 {"Activity", n % 2 ? "Wait" : "Xfer"},
                 {"Percent", std::to_string(step % 100)},
                 {"Date", "d" + std::to_string(step)}};
            // Removing queues is rarer than adding them.
            if (r["Action"] == "RemoveQueue" && random() % 4 != 0)
                r["Action"] = "AddItem";
        }
        plain.Apply(r);
        doc->ApplyStatus(r);
        // An ASSERT, because after the first difference all later steps would differ too and hide
        // where it began.
        ASSERT_EQ(Lines(), plain.lines) << "after step " << step << " " << r["Action"];
        // The log is never cleared here, so the whole history of hints is compared, including how
        // many there were.
        ASSERT_EQ(log->hints, plain.hints) << "after step " << step << " " << r["Action"];
        // The searches below go through many names and numbers, so they run only at every 250th
        // step: 249, 499 and so on.
        if (step % 250 != 249)
            continue;
        for (const std::string& q : queues) {
            EXPECT_EQ(doc->FindQueueLine(q), plain.FindQueue(q)) << q;
            for (int n = 0; n < 400; n += 7)
                EXPECT_EQ(doc->FindJobLine(q, n), plain.FindJob(q, n)) << q << " " << n;
        }
        // Starts at -1, before the first line, and may reach Count(), just past the last; neither
        // belongs to a queue.
        for (int i = -1; i <= plain.Count(); i += 5) {
            doc->SetSelection(i);
            // Walks up from the selected line to its queue line. A separator stops the walk at
            // once and belongs to no queue.
            int j = i;
            while (j >= 0 && j < plain.Count() && !PlainLines::Sep(plain.lines[j]) &&
                   plain.lines[j].rfind("Queue", 0) != 0)
                --j;
            const bool queueLine = j >= 0 && j < plain.Count() && !PlainLines::Sep(plain.lines[j]);
            // The name ends at the first colon, blank or tab, so a line in the block of "Q1:x"
            // gives "Q1".
            const std::string name =
                queueLine ? plain.lines[j].substr(6, plain.lines[j].find_first_of(": \t", 6) - 6)
                          : std::string();
            EXPECT_EQ(doc->GetSelectedQueueName(), name) << i;
        }
    }
}

TEST_F(QStatusDocTest, RecordsForMissingLinesAreLoggedAndIgnored) {
    AddQueue("Laser");
    const auto before = Lines();
    // The texts all differ, so a message logged for an earlier record cannot satisfy a later
    // check. The number 3 is sent every time but appears only in the message for RemoveItem.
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
    // The queue line and its last-command line are both still there.
    EXPECT_EQ(Lines().size(), 2u);
}

TEST_F(QStatusDocTest, SelectionGivesQueueAndJob) {
    AddQueue("Laser");
    Apply({{"Action", "LastCmd"}, {"QueueName", "Laser"}, {"Activity", "Recv"}, {"Date", "d"}});
    AddJob("Laser", "42");
    AddQueue("Text");
    // The lines are Laser, its last command, job 42, a separator and Text. Selections on a queue
    // or command line give a queue but no job (-1); the separator, -1 and the index past the end
    // give neither.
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
    // Three queues without jobs and the two separators between them make five lines, which puts
    // Mono at 4. The rebuild may come only after OpenWindow has returned, so the test waits for
    // it.
    ASSERT_TRUE(WaitFor([&] { return open->GetLineCount() == 5; }));
    EXPECT_EQ(open->FindQueueLine("Mono"), 4);
    EXPECT_EQ(open->GetTitle(), "Queue status - 3 queue(s)");
}

} // namespace
