// The main window's commands through the real CMainFrame: routing, update rules, labels,
// check marks, the View toggles and the queue status view.
#include "common/inifile.h"
#include "common/stringtable.h"
#include "platform/clipboard.h"
#include "server/queuemgr.h"
#include "tests/serverfixture.h"
#include "ui/cmdtarget.h"
#include "ui/frameloc.h"
#include "ui/operatordialogs.h"
#include "ui/qstatusdoc.h"
#include "ui/qstatusview.h"
#include "ui/selectqueuedlg.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScrollBar>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <map>

namespace {

using testsupport::ServerConfig;

// Drives the frame's commands against a started server with two queues, Laser and Text. A typical
// test opens the queue status window, selects a line, sends a command with OnCommand, then checks
// the queue manager, the document's lines, a dialog callback or the menu item. The menu helpers
// run UpdateMenus first, so they show the state the update rules give at that moment.
class CommandsTest : public testsupport::ServerFixture {
protected:
    void SetUp() override {
        // Each test wires the dialogs it needs; none is installed to begin with.
        GetOperatorDialogs() = OperatorDialogs{};
        ServerConfig c;
        // The order counts: tests expect Laser before Text, both in the status list and in the
        // queue selection dialog, where row 1 is Text.
        c.queues = {{"Laser", 0}, {"Text", 0}};
        StartServer(c);
        Pump();
    }
    void TearDown() override {
        // The callbacks installed by a test capture its local variables by reference, and those
        // are gone once the test body returns. They are dropped before the base class takes the
        // server down, so nothing run during shutdown can call them.
        GetOperatorDialogs() = OperatorDialogs{};
        ServerFixture::TearDown();
    }
    void Pump() {
        // The condition is never true, so the wait lasts its full 50 ms, long enough for posted
        // messages to be handled.
        WaitFor([] { return false; }, 50);
    }

    // One command can have several actions. This picks the one whose first associated object is a
    // menu, and gives null when there is none. Text and Checked use the result without a test, so
    // they may be called only for commands that stand in a menu.
    QAction* MenuAction(UINT id) {
        for (QAction* a : frame().FindActions(id)) {
            if (!a->associatedObjects().isEmpty() &&
                qobject_cast<QMenu*>(a->associatedObjects().front()))
                return a;
        }
        return nullptr;
    }
    bool Enabled(UINT id) {
        // The update rules set the actions' state only when they run; without this call the answer
        // would date from the last time the menus were updated.
        frame().UpdateMenus();
        return MenuAction(id) ? MenuAction(id)->isEnabled()
                              : frame().FindActions(id).front()->isEnabled();
    }
    bool Checked(UINT id) {
        frame().UpdateMenus();
        // An action that cannot carry a check mark counts as unchecked.
        return MenuAction(id)->isCheckable() && MenuAction(id)->isChecked();
    }
    std::string Text(UINT id) {
        frame().UpdateMenus();
        return MenuAction(id)->text().toStdString();
    }

    // Opens the queue status window and waits for its rebuild.
    CQStatusDoc& OpenQueueStatus() {
        // The View command is a toggle: sent while the window is open, it would close it. So it is
        // sent only when there is no document yet, and this helper may be called again at any
        // time.
        if (!app().FindDocument(IDR_QSTATUS))
            frame().OnCommand(ID_VIEW_QUEUESTATUS);
        auto* doc = dynamic_cast<CQStatusDoc*>(app().FindDocument(IDR_QSTATUS));
        EXPECT_NE(doc, nullptr);
        // Text is the last queue configured. Callers look up line numbers right away, and a line
        // that is not there yet gives a negative number.
        WaitFor([&] { return doc->FindQueueLine("Text") >= 0; });
        return *doc;
    }
    // Looked up anew at each call, because the window may have been closed and opened again since.
    // The window must be open.
    CQStatusView& View() {
        return *dynamic_cast<CQStatusView*>(CFrameLoc::FindFrame(IDR_QSTATUS)->widget());
    }
    // Selects a line as the operator does, by the list.
    void Select(int line) { View().GetList()->setCurrentRow(line); }
    // Makes only the job's ini file, with no control or data file: enough for the status line and
    // for Hold, but nothing to print. The file is filled before the record goes out, since the
    // record here names only the queue and the job's number and other details come from the ini.
    void AddJob(const std::string& queue, int seqno, bool held) {
        const std::string path = frame().GetQueueMgr().GetJobIniPath(queue, seqno);
        CIniFile job(path);
        // The number is narrowed to 16 bits, so a test's job number must not exceed 32767.
        job.WriteInt("Settings", "Seqno", static_cast<std::int16_t>(seqno));
        job.WriteString("Settings", "UserID", "joe");
        job.WriteString("Settings", "Host", "client.example");
        job.WriteString("Settings", "Title", "report.txt");
        job.WriteInt("Settings", "Hold", held ? 1 : 0);
        CStatusRecord r{{"Action", "AddItem"}, {"QueueName", queue}};
        frame().GetQueueMgr().SendJobStatus(r, job);
    }
    // TRUE when WM_CHECK_PRINT_JOBS ran after the command: its look for jobs ends by
    // putting the idle prompt into the status bar.
    bool CommandPostsCheckPrintJobs(UINT id) {
        // Runs whatever earlier steps have posted. A check still waiting from before would
        // otherwise replace the marker and be credited to this command.
        Pump();
        // The marker differs from the idle prompt, so a status text left alone, or changed to
        // something else, gives false.
        frame().SetStatusText("marker");
        frame().OnCommand(id);
        // The check is posted, not called directly, so it has no effect on the status text until
        // the event loop has run.
        Pump();
        return frame().GetStatusText() == LoadString(57345);
    }
};

TEST_F(CommandsTest, EnableAndResumePostCheckPrintJobsDisableAndSuspendDoNot) {
    CQStatusDoc& doc = OpenQueueStatus();
    CQueueMgr& queues = frame().GetQueueMgr();
    // The rebuilt queue line stays selected: the second command acts on the same queue.
    for (UINT id : {ID_QUEUE_ENABLED, ID_QUEUE_PROCESSING}) {
        // Asks the queue manager itself, so the test does not depend on the text of the line or
        // the menu.
        auto flag = [&] {
            return id == ID_QUEUE_ENABLED ? queues.IsQueueEnabled("Laser")
                                          : queues.IsQueueRunning("Laser");
        };
        // Both commands are toggles. Starting from TRUE, the first call turns the flag off and
        // must not look for jobs; the second turns it on again and must, as waiting jobs may now
        // be printed.
        ASSERT_TRUE(flag());
        Select(doc.FindQueueLine("Laser"));
        EXPECT_FALSE(CommandPostsCheckPrintJobs(id)) << id;
        EXPECT_FALSE(flag());
        EXPECT_EQ(doc.GetSelection(), doc.FindQueueLine("Laser"));
        EXPECT_TRUE(CommandPostsCheckPrintJobs(id)) << id;
        EXPECT_TRUE(flag());
    }
    // The queue line follows through the UpdateQueue record.
    EXPECT_EQ(doc.GetLine(doc.FindQueueLine("Laser")),
              "Queue Laser: Enabled, Processing, Not holding");
}

TEST_F(CommandsTest, HoldingAJobOrQueue) {
    CQStatusDoc& doc = OpenQueueStatus();
    AddJob("Laser", 3, false);
    const int jobLine = doc.FindJobLine("Laser", 3);
    ASSERT_GT(jobLine, 0);
    Select(jobLine);
    const std::string path = frame().GetQueueMgr().GetJobIniPath("Laser", 3);
    EXPECT_FALSE(CommandPostsCheckPrintJobs(ID_QUEUE_HOLDING)); // held now
    // A new CIniFile is opened for each check, so it sees what the command stored in the job's
    // file and not a copy read earlier.
    EXPECT_TRUE(CQueueMgr::IsHeld(CIniFile(path)));
    EXPECT_NE(doc.GetLine(jobLine).find("Hold"), std::string::npos);
    Select(jobLine);
    EXPECT_TRUE(CommandPostsCheckPrintJobs(ID_QUEUE_HOLDING)); // released
    EXPECT_FALSE(CQueueMgr::IsHeld(CIniFile(path)));

    // The queue's own Hold: no check for print jobs either way.
    Select(doc.FindQueueLine("Text"));
    EXPECT_FALSE(CommandPostsCheckPrintJobs(ID_QUEUE_HOLDING));
    EXPECT_TRUE(frame().GetQueueMgr().IsQueueHeld("Text"));
    Select(doc.FindQueueLine("Text"));
    EXPECT_FALSE(CommandPostsCheckPrintJobs(ID_QUEUE_HOLDING));
    EXPECT_FALSE(frame().GetQueueMgr().IsQueueHeld("Text"));
}

TEST_F(CommandsTest, HoldingAJobWhoseIniVanishedCreatesNoFile) {
    CQStatusDoc& doc = OpenQueueStatus();
    AddJob("Laser", 4, false);
    const std::string path = frame().GetQueueMgr().GetJobIniPath("Laser", 4);
    // The file goes without any status record, so the document still shows the job's line when the
    // command arrives.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    Select(doc.FindJobLine("Laser", 4));
    frame().OnCommand(ID_QUEUE_HOLDING);
    // Writing the Hold setting to a missing ini file would create it and leave a job that consists
    // of nothing else. A result other than 0 from access means that the file is still absent.
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_EQ(doc.FindJobLine("Laser", 4), -1); // the stale line went
}

TEST_F(CommandsTest, LabelsAndCheckMarksFollowTheSelectedLineKind) {
    CQStatusDoc& doc = OpenQueueStatus();
    AddJob("Laser", 8, true);
    // Written straight to the file, with no status record sent: the Processing item must lose its
    // check mark although nothing has told the document of the change.
    CIniFile(QueueDir("Laser") + "/queue.ini").WriteInt("Settings", "Running", 0);
    // One row for each kind of selection. Line -1 is no selection, where the first two labels end
    // in dots because the command will ask for a queue. On a job's line, Enabled and Processing
    // still describe the queue but Holding describes the job: Laser is not held while its job 8
    // is, so "Hold queue" is unchecked and "Hold job" checked.
    struct Case {
        int line;
        const char* enabled;
        bool enabledCheck;
        const char* processing;
        bool processingCheck;
        const char* holding;
        bool holdingCheck;
        bool operatorEnabled;
    } const cases[] = {
        {-1, "Enable/Disable...", false, "Resume/Suspend...", false, "&Holding", false, false},
        {doc.FindQueueLine("Laser"), "Enabled", true, "Processing", false, "Hold queue", false,
         false},
        {doc.FindJobLine("Laser", 8), "Enabled", true, "Processing", false, "Hold job", true, true},
    };
    // Without an installed dialog the Operator command is disabled for every line, and the job row
    // could not expect it enabled.
    GetOperatorDialogs().jobOperator = [](const std::string&, int) {};
    for (const Case& c : cases) {
        Select(c.line);
        EXPECT_EQ(Text(ID_QUEUE_ENABLED), c.enabled) << c.line;
        EXPECT_EQ(Checked(ID_QUEUE_ENABLED), c.enabledCheck) << c.line;
        EXPECT_EQ(Text(ID_QUEUE_PROCESSING), c.processing) << c.line;
        EXPECT_EQ(Checked(ID_QUEUE_PROCESSING), c.processingCheck) << c.line;
        EXPECT_EQ(Text(ID_QUEUE_HOLDING), c.holding) << c.line;
        EXPECT_EQ(Checked(ID_QUEUE_HOLDING), c.holdingCheck) << c.line;
        EXPECT_EQ(Enabled(ID_QUEUE_OPERATOR), c.operatorEnabled) << c.line;
        EXPECT_TRUE(Enabled(ID_QUEUE_ENABLED));
    }
}

TEST_F(CommandsTest, WithoutQueueStatusWindowEnabledAsksForTheQueue) {
    // The selection dialog is the path for a command with no selected line, so the test must begin
    // without the window.
    ASSERT_EQ(app().FindDocument(IDR_QSTATUS), nullptr);
    std::vector<std::string> offered;
    int answered = 0;
    // Plays the operator for each dialog the commands open. A dialog other than the queue
    // selection is cancelled and adds nothing to the offered names.
    platform::SetDialogResponder([&](QDialog& dialog) {
        auto* select = dynamic_cast<CSelectQueueDlg*>(&dialog);
        if (!select)
            return platform::IDCANCEL;
        QListWidget* list = select->QueueList();
        for (int i = 0; i < list->count(); ++i)
            offered.push_back(list->item(i)->text().toStdString());
        // The first time OK with nothing chosen, then a double-click on Text.
        if (answered++ == 0)
            return platform::IDOK;
        // A double-click that hits no item must neither fail nor accept the dialog; the one on row
        // 1 that follows must accept it.
        emit list->itemDoubleClicked(nullptr);
        list->setCurrentRow(1);
        emit list->itemDoubleClicked(list->item(1));
        // The answer is taken from the dialog's own result, so OK is given only if the
        // double-click really accepted it.
        return select->result() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
    });
    EXPECT_EQ(Text(ID_QUEUE_ENABLED), "Enable/Disable...");
    frame().OnCommand(ID_QUEUE_ENABLED);
    // The first dialog was closed with OK but no choice, so no queue was changed: Text is still
    // enabled.
    EXPECT_TRUE(frame().GetQueueMgr().IsQueueEnabled("Text"));
    frame().OnCommand(ID_QUEUE_PROCESSING);
    // The second dialog chose Text, so processing stops there while Laser goes on.
    EXPECT_FALSE(frame().GetQueueMgr().IsQueueRunning("Text"));
    EXPECT_TRUE(frame().GetQueueMgr().IsQueueRunning("Laser"));
    // Two names for each of two dialogs: each command asked exactly once and listed the queues in
    // their configured order.
    EXPECT_EQ(offered, (std::vector<std::string>{"Laser", "Text", "Laser", "Text"}));
    // Holding opens Edit Queues with no queue instead; Operator is disabled.
    std::vector<std::string> edited;
    GetOperatorDialogs().editQueues = [&](const std::string& q) { edited.push_back(q); };
    // Installed so that the disabled state checked below comes from the lack of a selected job and
    // not from a missing dialog.
    GetOperatorDialogs().jobOperator = [](const std::string&, int) {};
    frame().OnCommand(ID_QUEUE_HOLDING);
    EXPECT_EQ(edited, std::vector<std::string>{""});
    EXPECT_FALSE(Enabled(ID_QUEUE_OPERATOR));
}

TEST_F(CommandsTest, OneWindowPerKindWithItsCheckMark) {
    const struct {
        UINT command;
        int id;
    } kinds[] = {{ID_VIEW_QUEUESTATUS, IDR_QSTATUS},
                 {ID_VIEW_PRINTSTATUS, IDR_PRINTSTATUS},
                 {ID_VIEW_LOG, IDR_LOG}};
    for (const auto& k : kinds) {
        EXPECT_FALSE(Checked(k.command));
        frame().OnCommand(k.command);
        EXPECT_NE(app().FindDocument(k.id), nullptr);
        EXPECT_TRUE(Checked(k.command));
        // Opening again through the application never makes a second window.
        EXPECT_TRUE(app().OpenWindow(k.id));
    }
    // Opening and closing windows leaves work to the event loop, so it gets a turn before the
    // windows are counted.
    Pump();
    EXPECT_EQ(frame().GetMdiArea()->subWindowList().size(), 3);
    // Ctrl+O reaches nothing.
    EXPECT_FALSE(Enabled(ID_FILE_OPEN));
    // Sent directly, past the disabled menu item: the command must still open no window.
    frame().OnCommand(ID_FILE_OPEN);
    EXPECT_EQ(frame().GetMdiArea()->subWindowList().size(), 3);
    // The log window is open, so the same command now closes it, and the count falls from 3 to 2.
    frame().OnCommand(ID_VIEW_LOG);
    Pump();
    EXPECT_EQ(app().FindDocument(IDR_LOG), nullptr);
    EXPECT_FALSE(Checked(ID_VIEW_LOG));
    EXPECT_EQ(frame().GetMdiArea()->subWindowList().size(), 2);
}

TEST_F(CommandsTest, CommandsWithoutTheirDialogStayDisabled) {
    // SetUp has cleared all the dialog callbacks, and these commands depend on one.
    for (UINT id : {ID_EDIT_QUEUES, ID_EDIT_DELETE, ID_QUEUE_RENAME, ID_QUEUE_OPERATOR,
                    ID_MANAGE_STYLES, ID_USE_STYLES, ID_OPTIONS_SETTINGS, ID_OPTIONS_LOG,
                    ID_OPTIONS_HOSTACCESS, ID_TRANSLATION_TABLES, ID_TRANSLATION_CONTENTS,
                    ID_OPTIONS_LPDSECURITY, ID_OPTIONS_PROTOCOLS})
        EXPECT_FALSE(Enabled(id)) << id;
    // These need no installed callback. The three queue commands are enabled even with no queue
    // status window, since they can ask for a queue or open another dialog.
    for (UINT id : {ID_NEW_QUEUE, ID_PRINT_JOBS, ID_APP_EXIT, ID_APP_ABOUT, ID_QUEUE_ENABLED,
                    ID_QUEUE_PROCESSING, ID_QUEUE_HOLDING, ID_VIEW_QUEUESTATUS, ID_HELP_INDEX})
        EXPECT_TRUE(Enabled(id)) << id;
    // Once installed, a dialog's command comes to life.
    GetOperatorDialogs().protocols = [] {};
    EXPECT_TRUE(Enabled(ID_OPTIONS_PROTOCOLS));
}

TEST_F(CommandsTest, DeleteGoesToTheQueueStatusWindowOrTheFrame) {
    std::vector<std::string> deleted;
    GetOperatorDialogs().deleteQueue = [&](const std::string& q) { deleted.push_back(q); };
    CQStatusDoc& doc = OpenQueueStatus();
    // The active window decides who gets the command first, so it is set explicitly here and again
    // for the log window below.
    frame().GetMdiArea()->setActiveSubWindow(CFrameLoc::FindFrame(IDR_QSTATUS));
    // The line just above a queue's own line separates it from the queue before, and belongs to no
    // queue that could be deleted.
    Select(doc.FindQueueLine("Text") - 1); // the separator: nothing
    frame().OnCommand(ID_EDIT_DELETE);
    EXPECT_TRUE(deleted.empty());
    Select(doc.FindQueueLine("Text"));
    frame().OnCommand(ID_EDIT_DELETE);
    EXPECT_EQ(deleted, std::vector<std::string>{"Text"});

    // With the log window active, the frame's handler still gives the selected queue.
    frame().OnCommand(ID_VIEW_LOG);
    // The log window has no queue to offer, so the command ends at the frame, which uses the
    // selection still held by the queue status window. That is why Text is given a second time.
    frame().GetMdiArea()->setActiveSubWindow(CFrameLoc::FindFrame(IDR_LOG));
    frame().OnCommand(ID_EDIT_DELETE);
    EXPECT_EQ(deleted, (std::vector<std::string>{"Text", "Text"}));
    // And no queue at all disables it there.
    CIniFile(app().GetIniPath()).DeleteKey("Queues", nullptr);
    EXPECT_FALSE(Enabled(ID_EDIT_DELETE));
}

TEST_F(CommandsTest, DoubleClickOpensOperatorOrEditQueues) {
    std::vector<std::string> calls;
    GetOperatorDialogs().editQueues = [&](const std::string& q) { calls.push_back("edit " + q); };
    GetOperatorDialogs().jobOperator = [&](const std::string& q, int n) {
        calls.push_back("operator " + q + " " + std::to_string(n));
    };
    CQStatusDoc& doc = OpenQueueStatus();
    AddJob("Text", 9, false);
    // Puts a last-command line directly below Laser's line, which is the first line double-clicked
    // in the loop.
    CStatusRecord last{{"Action", "LastCmd"}, {"QueueName", "Laser"}, {"Activity", "Recv"}};
    frame().GetQueueMgr().PostStatus(last);
    QListWidget* list = View().GetList();
    // Three double-clicks but two calls: the last-command line opens Edit Queues for its queue,
    // the separator above Text opens nothing, and the job's line opens the operator dialog with
    // queue and number.
    for (int line : {doc.FindQueueLine("Laser") + 1, doc.FindQueueLine("Text") - 1,
                     doc.FindJobLine("Text", 9)}) {
        Select(line);
        emit list->itemDoubleClicked(list->item(line));
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"edit Laser", "operator Text 9"}));
}

// The selection is the operator's queue or job wherever its line goes: an update of any
// line keeps it, in the list and in the document; the removal of its own line ends it.
TEST_F(CommandsTest, SelectionStaysOnItsQueueOrJobThroughUpdates) {
    CQStatusDoc& doc = OpenQueueStatus();
    AddJob("Laser", 1, false);
    AddJob("Laser", 2, false);
    AddJob("Text", 4, false);
    // True when the document, the view and the list widget all agree on the line where the queue
    // or job now stands. The line is looked up afresh each time because updates move it. A seqno
    // of -1 means the queue's own line, and the test for line >= 0 comes first so that the list is
    // never asked for a missing item.
    auto selected = [&](const std::string& queue, int seqno) {
        const int line = seqno > 0 ? doc.FindJobLine(queue, seqno) : doc.FindQueueLine(queue);
        QListWidget* list = View().GetList();
        return line >= 0 && doc.GetSelectedQueueName() == queue &&
               doc.GetSelectedSeqno() == seqno && doc.GetSelection() == line &&
               View().GetSelected() == line && list->currentRow() == line &&
               list->item(line)->isSelected();
    };
    // Takes a copy of the record, so the ones in updates stay the same for each choice they are
    // posted for.
    auto post = [&](CStatusRecord r) { frame().GetQueueMgr().PostStatus(r); };
    // Chosen to rewrite lines, insert them and remove them above and below the selection. Removing
    // job 1 moves job 2 up a line, for instance, and adding job 9 moves Text down. Job 1 is not
    // among the choices, because its removal would rightly end the selection. From the second pass
    // on, the records also name a job that is gone and add one already listed.
    const std::vector<CStatusRecord> updates = {
        {{"Action", "UpdateItem"}, {"QueueName", "Laser"}, {"Seqno", "2"}, {"Activity", "Hold"}},
        {{"Action", "UpdateItem"}, {"QueueName", "Laser"}, {"Seqno", "1"}, {"Activity", "Print"}},
        {{"Action", "UpdateQueue"}, {"QueueName", "Laser"}},
        {{"Action", "LastCmd"}, {"QueueName", "Laser"}, {"Activity", "Recv"}},
        {{"Action", "RemoveItem"}, {"QueueName", "Laser"}, {"Seqno", "1"}},
        {{"Action", "AddItem"}, {"QueueName", "Laser"}, {"Seqno", "9"}},
        {{"Action", "UpdateItem"}, {"QueueName", "Text"}, {"Seqno", "4"}, {"Activity", "Hold"}},
    };
    const std::vector<std::pair<std::string, int>> choices = {
        {"Laser", 2}, {"Laser", -1}, {"Text", -1}};
    for (const auto& [queue, seqno] : choices) {
        const std::string what = queue + " " + std::to_string(seqno);
        Select(seqno > 0 ? doc.FindJobLine(queue, seqno) : doc.FindQueueLine(queue));
        // The starting point must be right, or a failure after the first record would be blamed on
        // that record.
        ASSERT_TRUE(selected(queue, seqno)) << what;
        for (const CStatusRecord& r : updates) {
            post(r);
            EXPECT_TRUE(selected(queue, seqno)) << what << " after " << r.at("Action");
        }
    }
    // A queue removed above the selected one.
    Select(doc.FindJobLine("Text", 4));
    // Laser's line and its jobs all stand above Text, so the selected job's line number drops by
    // several at once.
    post({{"Action", "RemoveQueue"}, {"QueueName", "Laser"}});
    EXPECT_TRUE(selected("Text", 4));
    // The selected job's own line goes: nothing is selected, so no command acts on a line
    // the operator did not choose.
    post({{"Action", "RemoveItem"}, {"QueueName", "Text"}, {"Seqno", "4"}});
    // The document, the view and the list each keep a selection, and all three must be empty.
    EXPECT_EQ(doc.GetSelection(), -1);
    EXPECT_EQ(View().GetSelected(), -1);
    EXPECT_TRUE(View().GetList()->selectedItems().isEmpty());
}

// Hold, then Hold again without choosing the job anew: the second releases the same job.
TEST_F(CommandsTest, HoldingTwiceActsOnTheSameJob) {
    CQStatusDoc& doc = OpenQueueStatus();
    AddJob("Laser", 3, false);
    Select(doc.FindJobLine("Laser", 3));
    int editQueues = 0;
    // Edit Queues is what Holding opens when no queue or job is selected, so a count above 0 would
    // show that the first Hold had lost the selection.
    GetOperatorDialogs().editQueues = [&](const std::string&) { ++editQueues; };
    const std::string path = frame().GetQueueMgr().GetJobIniPath("Laser", 3);
    frame().OnCommand(ID_QUEUE_HOLDING);
    EXPECT_TRUE(CQueueMgr::IsHeld(CIniFile(path)));
    frame().OnCommand(ID_QUEUE_HOLDING);
    EXPECT_FALSE(CQueueMgr::IsHeld(CIniFile(path)));
    EXPECT_EQ(editQueues, 0);
}

TEST_F(CommandsTest, ViewTabStopsExtentAndCopy) {
    OpenQueueStatus();
    const std::array<int, 8> stops{4, 28, 68, 136, 212, 236, 268, 292};
    EXPECT_EQ(GetQueueStatusTabStops(), stops);
    // Closes the window, and the next OpenQueueStatus opens it again. The tab stops must come out
    // the same the second time. The document is fetched only afterwards, because the first one
    // went with its window.
    frame().OnCommand(ID_VIEW_QUEUESTATUS);
    Pump();
    CQStatusDoc& doc = OpenQueueStatus();
    EXPECT_EQ(GetQueueStatusTabStops(), stops);

    // A wide line gives a horizontal scroll range that stays when the line goes.
    CStatusRecord wide{
        {"Action", "LastCmd"}, {"QueueName", "Laser"}, {"Activity", std::string(400, 'W')}};
    frame().GetQueueMgr().PostStatus(wide);
    Pump();
    QListWidget* list = View().GetList();
    const int extent = View().GetHorizontalExtent();
    EXPECT_GT(extent, list->viewport()->width());
    EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);
    CStatusRecord narrow{{"Action", "LastCmd"}, {"QueueName", "Laser"}, {"Activity", "Recv"}};
    // Replaces the text of the same last-command line, so the wide line is gone while the extent
    // it caused must remain.
    frame().GetQueueMgr().PostStatus(narrow);
    Pump();
    EXPECT_EQ(View().GetHorizontalExtent(), extent);
    EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);

    // Copy: every line with CR LF, and the status text counts them.
    frame().GetMdiArea()->setActiveSubWindow(CFrameLoc::FindFrame(IDR_QSTATUS));
    EXPECT_TRUE(Enabled(ID_EDIT_COPY));
    frame().OnCommand(ID_EDIT_COPY);
    std::string expected;
    // The last line ends with CR LF as well, and the tabs within a line are kept as they are.
    for (const std::string& line : doc.GetLines())
        expected += line + "\r\n";
    EXPECT_EQ(platform::GetClipboardText(), expected);
    EXPECT_EQ(frame().GetStatusText(),
              "Copied " + std::to_string(doc.GetLineCount()) + " lines to the clipboard");
}

// Alt and a menu's underlined letter must reach that menu and no other.
TEST_F(CommandsTest, EveryMenuOfTheBarHasAMnemonicOfItsOwn) {
    std::map<QChar, std::string> seen;
    for (QAction* menu : frame().menuBar()->actions()) {
        const QString title = menu->text();
        const auto amp = title.indexOf('&');
        // A missing ampersand gives -1. These checks are fatal because the letter after it is read
        // next.
        ASSERT_GE(amp, 0) << title.toStdString();
        ASSERT_LT(amp + 1, title.size()) << title.toStdString();
        // Alt does not tell capitals from small letters, so "&File" and "&find" would clash.
        const QChar key = title.at(amp + 1).toLower();
        // emplace leaves an existing entry alone, so on a clash the iterator points to the earlier
        // title and the message can name both.
        const auto [it, fresh] = seen.emplace(key, title.toStdString());
        EXPECT_TRUE(fresh) << title.toStdString() << " and " << it->second << " share Alt+"
                           << QString(key).toStdString();
    }
    // Checked before the lookup below, because seen['v'] would itself add an empty entry for a
    // missing key.
    EXPECT_TRUE(seen.count('v'));
    EXPECT_EQ(seen['v'], "&View");
}

// Within each menu, Alt's letter picks one item: every item has one, and no other item of
// that menu shares it.
TEST_F(CommandsTest, EveryMenuItemHasAMnemonicOfItsOwnInItsMenu) {
    std::vector<QMenu*> menus;
    for (QAction* bar : frame().menuBar()->actions())
        menus.push_back(bar->menu());
    // Goes by index because submenus are appended to the vector during the loop, which could
    // invalidate iterators. Each submenu is then checked in its turn, with its own set of letters.
    for (std::size_t i = 0; i < menus.size(); ++i) {
        SCOPED_TRACE(menus[i]->title().toStdString());
        std::map<QChar, std::string> seen;
        for (QAction* item : menus[i]->actions()) {
            // These take the selected queue's state as their text, from the string table.
            const UINT id = item->data().toUInt();
            if (item->isSeparator() || id == ID_QUEUE_ENABLED || id == ID_QUEUE_PROCESSING ||
                id == ID_QUEUE_HOLDING)
                continue;
            if (item->menu())
                menus.push_back(item->menu());
            // The part after the tab is the shortcut and has no mnemonic: "&Copy\tCtrl+C" becomes
            // "&Copy".
            const QString text = item->text().section('\t', 0, 0);
            const auto amp = text.indexOf('&');
            EXPECT_TRUE(amp >= 0 && amp + 1 < text.size()) << text.toStdString() << " has none";
            // The expectation above does not end the test, so an item without a letter is left
            // here, before the text is read past its end.
            if (amp < 0 || amp + 1 >= text.size())
                continue;
            const QChar key = text.at(amp + 1).toLower();
            const auto [it, fresh] = seen.emplace(key, text.toStdString());
            EXPECT_TRUE(fresh) << text.toStdString() << " and " << it->second << " share Alt+"
                               << QString(key).toStdString();
        }
    }
}

// The status text changes at every connection and every read. A new text repaints its
// pane; laying out the status bar again measured every pane's text each time.
struct EventCounter : QObject {
    int layouts = 0;
    int paints = 0;
    // Returns false so that each event still reaches the widget; the counter only watches.
    bool eventFilter(QObject*, QEvent* e) override {
        layouts += e->type() == QEvent::LayoutRequest;
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

TEST_F(CommandsTest, NewStatusTextsLeaveTheStatusBarsLayoutAlone) {
    EventCounter counter;
    QStatusBar* bar = frame().statusBar();
    frame().show();
    // Showing the window lays the status bar out. That has to be over before counting starts.
    Pump();
    bar->installEventFilter(&counter);
    // Short, empty and very long texts, whose width would call for a new layout if the panes took
    // their size from them.
    for (const char* text : {"Incoming request", "Incoming data", "x", "", "Ready",
                             "A status text much longer than any of the others before it"}) {
        frame().SetStatusText(text);
        // A layout request is a posted event, so it is handled and counted here, after each text.
        QCoreApplication::processEvents();
        EXPECT_EQ(frame().GetStatusText(), text);
    }
    EXPECT_EQ(counter.layouts, 0);
    // A pane holds a whole line of its font, whatever font it is given.
    for (QLabel* pane : bar->findChildren<QLabel*>()) {
        EXPECT_GE(pane->height(), pane->fontMetrics().height());
        QFont big = pane->font();
        // A font set in points reports a pixel size of -1. QFontInfo gives the size really used,
        // so three times that is a larger font in either case.
        big.setPixelSize(QFontInfo(big).pixelSize() * 3); // whether it was set in points or pixels
        pane->setFont(big);
        Pump();
        EXPECT_GE(pane->height(), QFontMetrics(big).height());
    }
    bar->removeEventFilter(&counter);
}

// Texts pouring in (a pass of the loop each) are painted a few times a second; the last
// one is always painted.
TEST_F(CommandsTest, StatusTextsPouringInArePaintedAFewTimesASecond) {
    frame().show();
    // Lets the repaints caused by showing the window pass, so that they neither count nor delay
    // the first text.
    WaitFor([] { return false; }, 250);
    QLabel* pane = frame().statusBar()->findChildren<QLabel*>().front();
    EventCounter counter;
    pane->installEventFilter(&counter);
    QElapsedTimer clock;
    clock.start();
    int beforeLast = 0;
    for (int i = 0; i < 40; ++i) {
        frame().SetStatusText("Incoming request " + std::to_string(i));
        // Taken before the events are handled. After the loop it holds the number of paints before
        // the last text could be shown.
        beforeLast = counter.paints;
        QCoreApplication::processEvents();
        EXPECT_EQ(frame().GetStatusText(), "Incoming request " + std::to_string(i));
    }
    // Allows two paints plus one for each 100 ms that passed: a loop of 40 ms may paint 2 times,
    // one of 350 ms 5 times, though 40 texts were set.
    EXPECT_LE(counter.paints, 2 + clock.elapsed() / 100) << clock.elapsed() << " ms";
    // The last paint may have been held back, so it gets up to a second to arrive. If it came
    // within the loop already, the wait ends at once.
    WaitFor([&] { return counter.paints > beforeLast; }, 1000);
    EXPECT_GT(counter.paints, beforeLast);
    pane->removeEventFilter(&counter);
}

TEST_F(CommandsTest, ScreenshotOfTheQueueStatusWindow) {
    CQStatusDoc& doc = OpenQueueStatus();
    AddJob("Laser", 1, false);
    AddJob("Laser", 2, true);
    CStatusRecord last{{"Action", "LastCmd"}, {"QueueName", "Text"}, {"Activity", "Recv"}};
    frame().GetQueueMgr().PostStatus(last);
    // Fixed sizes keep the picture's layout alike from run to run.
    frame().resize(900, 560);
    CFrameLoc::FindFrame(IDR_QSTATUS)->setGeometry(10, 10, 820, 300);
    Select(doc.FindJobLine("Laser", 2));
    WaitFor([] { return false; }, 250); // past the repaint hold
    const QPixmap shot = frame().grab();
    const std::string path = std::string(VOLEN_BINARY_DIR) + "/queue-status-window.png";
    // Only the saving is checked. The content, with a held and selected job, is for a person to
    // look at.
    ASSERT_TRUE(shot.save(QString::fromStdString(path), "PNG"));
}

} // namespace
