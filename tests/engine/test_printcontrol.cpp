// The Print Control dialog on a stop request: its four actions and Cancel on a pass-through
// job (raw bytes at a recording CUPS printer) and a text job (a PDF read back), and the
// LPD removal of the job being printed.
#include "common/inifile.h"
#include "engine/printjobstate.h"
#include "platform/msgbox.h"
#include "platform/printers.h"
#include "server/printengine.h"
#include "server/queuemgr.h"
#include "tests/cupsfixture.h"
#include "tests/serverfixture.h"
#include "tests/testsupport.h"
#include "ui/escapeseqdlg.h"
#include "ui/printcontroldlg.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

using namespace testsupport;

namespace {

CupsScheduler& Cups() {
    static CupsScheduler scheduler;
    return scheduler;
}

// One answer of the operator: the action (0 = press Cancel), the start page to type (0 =
// leave it) and whether to press Stop again at once.
struct Answer {
    int action;
    int startPage;
    bool stopAgain = false;
};

// A stop request once the job prints, then the answers in turn; the pages each dialog
// showed are kept.
class Operator {
public:
    explicit Operator(std::deque<Answer> answers) : m_answers(std::move(answers)) {
        platform::SetDialogResponder([this](QDialog& d) { return Respond(d); });
        QObject::connect(&m_stop, &QTimer::timeout, [this] {
            if (RequestPrintControl())
                m_stop.stop();
        });
        m_stop.start(0);
    }
    ~Operator() {
        platform::SetDialogResponder([](QDialog&) { return platform::IDCANCEL; });
    }
    std::vector<std::string> pagesShown;
    std::vector<std::string> queuesShown;

private:
    int Respond(QDialog& d) {
        auto& control = dynamic_cast<CPrintControlDlg&>(d);
        pagesShown.push_back(control.GetPageText());
        queuesShown.push_back(control.GetQueueName());
        if (m_answers.empty())
            return platform::IDCANCEL;
        const Answer a = m_answers.front();
        m_answers.pop_front();
        if (a.stopAgain)
            RequestPrintControl();
        if (a.action == 0)
            return platform::IDCANCEL;
        if (a.startPage > 0)
            control.StartPageEdit()->setText(QString::number(a.startPage));
        control.ActionButton(a.action)->setChecked(true);
        control.OnOK();
        return platform::IDOK;
    }
    std::deque<Answer> m_answers;
    QTimer m_stop;
};

class PrintControl : public ServerFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(Cups().ok()) << Cups().error();
        platform::InstallPrinterSections();
        ServerConfig config;
        config.queues = {{"raw", 1}, {"text", 0}};
        StartServer(config);
        WriteFile(windir() + "/win.ini",
                  "[windows]\nspooler=yes\n[devices]\nOffice=PDF," + m_out.path() + "\n");
        qm().SetQueueRunning("raw", FALSE);
        qm().SetQueueRunning("text", FALSE);
        static int printers = 0;
        m_dest = "ctl" + std::to_string(++printers);
        ASSERT_EQ(Cups().AddRawPrinter(m_dest), "");
        CIniFile raw(QueueDir("raw") + "/queue.ini");
        raw.WriteString("Settings", "Device", m_dest + ",CUPS,CUPS:");
        raw.WriteString("Settings", "PageSeperator", "0c");
        CIniFile(QueueDir("text") + "/queue.ini")
            .WriteString("Settings", "Device", "Office,PDF," + m_out.path());
    }
    CQueueMgr& qm() { return frame().GetQueueMgr(); }

    // extra: more control lines; letter: the print letter of the data files.
    std::string AddJob(const std::string& queue, const std::vector<std::string>& data,
                       const std::string& extra = "", char letter = 'l') {
        const int seqno = qm().NextSeqno(queue);
        EXPECT_GT(seqno, 0);
        std::string control = "Hclienthost\nPuser\nJjob\n" + extra;
        for (size_t i = 0; i < data.size(); ++i)
            control += letter + ("dfA" + std::to_string(i) + "host\n");
        EXPECT_TRUE(qm().StartControlFile(queue, seqno, "cfA001host"));
        EXPECT_TRUE(qm().ParseControlFile(control, seqno, queue));
        for (size_t i = 0; i < data.size(); ++i) {
            CDataFile file = qm().CreateDataFile(queue, seqno, "dfA" + std::to_string(i) + "host");
            EXPECT_TRUE(file.Write(data[i]));
            EXPECT_TRUE(file.Close());
            qm().OnDataFileDone(queue, seqno);
        }
        qm().IsDone(queue, seqno);
        return qm().GetJobIniPath(queue, seqno);
    }

    // What the recording printer got since the last call, after count more jobs arrived.
    std::vector<std::string> Received(size_t count) {
        RecordingListener* rec = Cups().Recorder(m_dest);
        EXPECT_TRUE(rec->WaitForConnections(m_seen + count, 60)) << Cups().LogTail();
        const std::vector<std::string> all = rec->Connections();
        std::vector<std::string> fresh(all.begin() + std::min(all.size(), m_seen), all.end());
        m_seen = all.size();
        return fresh;
    }

    // The text of each page of the PDF the text job made; empty when it made none.
    std::vector<std::string> PrintText(const std::string& job) {
        const QDir out(QString::fromStdString(m_out.path()));
        const QStringList before = out.entryList(QDir::Files);
        PrintJob(qm(), job);
        std::vector<std::string> pages;
        for (const QString& f : out.entryList(QDir::Files)) {
            if (before.contains(f) || !f.endsWith(".pdf"))
                continue;
            QProcess p;
            p.start("pdftotext", {out.filePath(f), "-"});
            p.waitForFinished(30000);
            const QStringList texts = QString::fromUtf8(p.readAllStandardOutput()).split('\f');
            for (const QString& t : texts) {
                if (!t.trimmed().isEmpty())
                    pages.push_back(t.simplified().toStdString());
            }
        }
        return pages;
    }

    TempDir m_out;
    std::string m_dest;
    size_t m_seen = 0;
};

const std::string kPage1 = std::string(4095, 'A') + "\f";
const std::string kPage2 = std::string(4095, 'B') + "\f";
const std::string kPage3(4096, 'C');
const std::string kAll = kPage1 + kPage2 + kPage3;
const std::string kTextData = "page one\n\fpage two\n\fpage three\n\fpage four\n";

// ---- Pass-through ----

TEST_F(PrintControl, PassThroughActions) {
    struct Case {
        const char* name;
        Answer answer;
        std::vector<std::string> data;
        std::vector<std::string> printed; // the job's bytes at the printer, per data file
        bool removed;
        int skipTo; // SkiptoPage of a held job
    };
    const Case cases[] = {
        {"Cancel prints on", {0, 0}, {kAll, "second"}, {kAll, "second"}, true, 0},
        // The page separator marks the jump, then page 3 follows.
        {"print now from page 3",
         {CPrintControlDlg::kPrintNow, 3},
         {kAll},
         {kPage1 + "\f" + kPage3},
         true,
         0},
        {"print later", {CPrintControlDlg::kPrintLater, 0}, {kAll, "second"}, {kPage1}, false, 2},
        // Ending ends the file's spooler job; the next file prints.
        {"end job now",
         {CPrintControlDlg::kEndJobNow, 0},
         {kAll, "second"},
         {kPage1, "second"},
         true,
         0},
        // Nothing of the job reaches the printer: the next job's bytes come first.
        {"cancel job", {CPrintControlDlg::kCancelJob, 0}, {kAll, "second"}, {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string job = AddJob("raw", c.data);
        {
            Operator op({c.answer});
            PrintJob(qm(), job);
            ASSERT_EQ(op.pagesShown.size(), 1u);
            EXPECT_EQ(op.pagesShown[0], "2"); // the first block ended page 1
            EXPECT_EQ(op.queuesShown[0], "raw");
        }
        const std::string marker = AddJob("raw", {"marker"});
        PrintJob(qm(), marker);
        std::vector<std::string> expected = c.printed;
        expected.push_back("marker");
        EXPECT_EQ(Received(expected.size()), expected);
        EXPECT_EQ(!FileExists(job), c.removed);
        if (!c.removed) {
            const CIniFile ini(job);
            EXPECT_TRUE(CQueueMgr::IsHeld(ini));
            EXPECT_FALSE(CQueueMgr::IsPrinting(ini));
            EXPECT_EQ(ini.GetInt("Settings", "SkiptoPage", 0), c.skipTo);
            qm().RemoveJobFiles("raw", job, FALSE);
        }
    }
}

// ---- Text ----

TEST_F(PrintControl, TextActions) {
    struct Case {
        const char* name;
        std::deque<Answer> answers;
        std::vector<std::string> pages;
        bool removed;
    };
    const Case cases[] = {
        {"Cancel prints on", {{0, 0}}, {"page one", "page two", "page three", "page four"}, true},
        {"print now ahead",
         {{CPrintControlDlg::kPrintNow, 3}},
         {"page one", "page three", "page four"},
         true},
        {"print now back to page 1",
         {{CPrintControlDlg::kPrintNow, 0, true}, {CPrintControlDlg::kPrintNow, 1}},
         {"page one", "page two", "page one", "page two", "page three", "page four"},
         true},
        {"print later", {{CPrintControlDlg::kPrintLater, 2}}, {"page one"}, false},
        {"end job now", {{CPrintControlDlg::kEndJobNow, 0}}, {"page one"}, true},
        {"cancel job", {{CPrintControlDlg::kCancelJob, 0}}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string job = AddJob("text", {kTextData});
        std::vector<std::string> shown;
        {
            Operator op(c.answers);
            EXPECT_EQ(PrintText(job), c.pages);
            shown = op.pagesShown;
        }
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0], "1");
        if (c.answers.size() > 1) {
            EXPECT_EQ(shown[1], "2");
        }
        EXPECT_EQ(!FileExists(job), c.removed);
        if (!c.removed) {
            // Print later: held from the page given, and printed from there once released.
            CIniFile ini(job);
            EXPECT_TRUE(CQueueMgr::IsHeld(ini));
            EXPECT_EQ(ini.GetInt("Settings", "SkiptoPage", 0), 2);
            CQueueMgr::SetHeld(ini, FALSE);
            EXPECT_EQ(PrintText(job),
                      (std::vector<std::string>{"page two", "page three", "page four"}));
            EXPECT_FALSE(FileExists(job));
        }
    }
}

// Back to an earlier page, the pages are numbered as in the first pass: a banner page
// still counts, and a 'p' file's first page has its header again.
TEST_F(PrintControl, PrintNowBackNumbersThePagesAsTheFirstPass) {
    struct Page {
        int header; // its "Page n" header; 0 for none
        const char* text;
    };
    struct Case {
        const char* name;
        std::string extra;
        char letter;
        int backTo;
        std::vector<Page> pages;
    };
    const std::vector<Page> pFile = {{1, "page one"}, {2, "page two"},   {1, "page one"},
                                     {2, "page two"}, {3, "page three"}, {4, "page four"}};
    const std::vector<Page> banner = {{0, "User: user"}, {0, "page one"}, {0, "page two"},
                                      {0, "page one"},   {0, "page two"}, {0, "page three"},
                                      {0, "page four"}};
    const std::vector<Page> pBanner = {{0, "User: user"}, {2, "page one"}, {3, "page two"},
                                       {2, "page one"},   {3, "page two"}, {4, "page three"},
                                       {5, "page four"}};
    const Case cases[] = {
        {"p file back to page 1", "", 'p', 1, pFile},
        {"banner back to page 2", "Lalice\n", 'l', 2, banner},
        {"p file with banner back to page 2", "Lalice\n", 'p', 2, pBanner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string job = AddJob("text", {kTextData}, c.extra, c.letter);
        std::vector<std::string> pages;
        {
            // Stopped after the first line, then after the second, which starts a page.
            Operator op(
                {{CPrintControlDlg::kPrintNow, 0, true}, {CPrintControlDlg::kPrintNow, c.backTo}});
            pages = PrintText(job);
        }
        ASSERT_EQ(pages.size(), c.pages.size()) << ::testing::PrintToString(pages);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const Page& want = c.pages[i];
            EXPECT_NE(pages[i].find(want.text), std::string::npos) << i << ": " << pages[i];
            const QRegularExpression header(R"(\bPage (\d+)\b)");
            const auto m = header.match(QString::fromStdString(pages[i]));
            EXPECT_EQ(m.hasMatch() ? m.captured(1).toInt() : 0, want.header)
                << i << ": " << pages[i];
        }
    }
}

TEST_F(PrintControl, PageSeparatorRunsTheByteEditorFromAFormFeed) {
    CIniFile ini(QueueDir("text") + "/queue.ini");
    ASSERT_EQ(ini.GetString("Settings", "PageSeperator"), "");
    std::vector<std::string> opened;
    // The editor's own OK stores what it holds; here one ESC more.
    platform::SetDialogResponder([&](QDialog& d) {
        auto* editor = dynamic_cast<CEscapeSeqDlg*>(&d);
        if (!editor)
            return platform::IDCANCEL;
        opened.push_back(static_cast<QLabel*>(editor->GetDlgItem(CEscapeSeqDlg::IDC_TITLE))
                             ->text()
                             .toStdString() +
                         ": " + editor->GetBytes());
        editor->OnEscape();
        editor->OnOK();
        return platform::IDOK;
    });
    CPrintControlDlg dialog;
    dialog.SetJobInfo({{"QueueName", "text"}, {"UserID", "joe"}});
    dialog.OnPageSeparator();
    const std::string once = ini.GetString("Settings", "PageSeperator");
    EXPECT_TRUE(once == "1b0c" || once == "0c1b") << once;
    dialog.OnPageSeparator();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "Page Separator: \x0c");
    EXPECT_EQ(opened[1].size(), opened[0].size() + 1); // the stored value, not a fresh 0c
    EXPECT_EQ(ini.GetString("Settings", "PageSeperator").size(), 6u);
    platform::SetDialogResponder(nullptr);
}

TEST_F(PrintControl, StartPageOutsideItsRangeKeepsTheDialogOpen) {
    for (const char* text : {"0", "65536", "x"}) {
        SCOPED_TRACE(text);
        CPrintControlDlg dialog;
        dialog.SetPage(4);
        dialog.StartPageEdit()->setText(text);
        dialog.ActionButton(CPrintControlDlg::kPrintLater)->setChecked(true);
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(dialog.GetAction(), CPrintControlDlg::kPrintNow);
        dialog.reject();
        EXPECT_EQ(dialog.GetStartPage(), 4);
    }
    EXPECT_FALSE(boxes.empty());
}

// ---- LPD removal ----

TEST_F(PrintControl, LpdRemovalOfThePrintingJobCancelsIt) {
    const std::string job = AddJob("raw", {std::string(64 * 4096, 'z'), "second file"});
    const int seqno = CIniFile(job).GetInt("Settings", "Seqno", 0);
    std::string reply;
    QTimer::singleShot(0, [&] { reply = qm().RemoveJob("raw", "root", "127.0.0.1", true); });
    PrintJob(qm(), job);
    EXPECT_EQ(reply, "Removed raw:" + std::to_string(seqno) + "\n");
    EXPECT_FALSE(FileExists(job));
    EXPECT_NE(LogText().find("is printing, cancelled"), std::string::npos);
    // Neither file printed: the next job is the first thing the printer gets.
    PrintJob(qm(), AddJob("raw", {"marker"}));
    EXPECT_EQ(Received(1), std::vector<std::string>{"marker"});
}

TEST_F(PrintControl, LpdRemovalLeavesAPrintFlaggedJobTheEngineDoesNotHold) {
    const std::string job = AddJob("raw", {"data"});
    CIniFile ini(job);
    CQueueMgr::SetPrinting(ini, TRUE);
    EXPECT_FALSE(CancelPrintJob(job)); // the engine is idle
    EXPECT_EQ(qm().RemoveJob("raw", "root", "127.0.0.1", true), "");
    EXPECT_TRUE(FileExists(job));
}

} // namespace
