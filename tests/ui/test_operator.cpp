// The Operator Job Control dialog on a running server: the job list, hold and release,
// the start page, deleting and moving jobs, and jobs that are active or vanished.
#include "common/inifile.h"
#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "server/queuemgr.h"
#include "tests/serverfixture.h"
#include "tests/testsupport.h"
#include "ui/notifycombo.h"
#include "ui/operatordialogs.h"
#include "ui/operatordlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Each test starts a server with its own queues, spools finished jobs through the queue manager
// and then drives COperatorDlg by calling its handlers directly. DoModal is answered at once, so
// the widgets are filled and can still be used after it returns. Results are read from the widgets
// and from the job INI files on disk.
class OperatorDlg : public ServerFixture {
protected:
    // The queues are stopped before a test adds its first job, so a finished job stays listed
    // until the test acts on it.
    void Start(const std::vector<std::pair<std::string, int>>& queues) {
        ServerConfig config;
        config.queues = queues;
        StartServer(config);
        for (const auto& q : queues)
            qm().SetQueueRunning(q.first, FALSE); // the release below must not print
    }
    CQueueMgr& qm() { return frame().GetQueueMgr(); }

    // A complete job with the number seqno.
    std::string AddJob(const std::string& queue, int seqno) {
        // Seeds the queue's counter so that the next NextSeqno returns seqno. Tests can therefore
        // add jobs in any order, such as 9, 10, 2. The cast limits seqno to 16 bits, so it must
        // not exceed 32767.
        CIniFile(QueueDir(queue) + "/queue.ini")
            .WriteInt("Settings", "Seqno", static_cast<std::int16_t>(seqno));
        const int n = qm().NextSeqno(queue);
        EXPECT_EQ(n, seqno);
        EXPECT_TRUE(qm().StartControlFile(queue, n, "cfA001host"));
        // The name must match the one in the control text below: "ldfA0host" is the command l
        // followed by the file name dfA0host.
        CDataFile file = qm().CreateDataFile(queue, n, "dfA0host");
        EXPECT_TRUE(file.Write("data\n"));
        EXPECT_TRUE(file.Close());
        EXPECT_TRUE(qm().ParseControlFile("Hclient\nPjoe\nJreport\nldfA0host\n", n, queue));
        // The data file is closed and the control text parsed before the file is reported done.
        // IsDone comes last, when both parts of the job are in place; its result is not used.
        qm().OnDataFileDone(queue, n);
        qm().IsDone(queue, n);
        return qm().GetJobIniPath(queue, n);
    }
    // The dialog on the queue and job, filled as when it opens.
    std::unique_ptr<COperatorDlg> Open(const std::string& queue, int job) {
        auto dialog = std::make_unique<COperatorDlg>();
        // The queue and job are set before DoModal, because the lists are filled for them on
        // opening. A job of -1 opens the dialog with no job selected.
        dialog->SetJob(queue, job);
        // Stands in for the user and touches no widget, so DoModal returns without waiting.
        platform::SetDialogResponder([](QDialog&) { return platform::IDOK; });
        dialog->DoModal();
        return dialog;
    }
    // Keeps the order of the combo box, so a comparison checks the sorting as well as the
    // contents.
    static std::vector<std::string> Items(const QComboBox& combo) {
        std::vector<std::string> items;
        for (int i = 0; i < combo.count(); ++i)
            items.push_back(combo.itemText(i).toStdString());
        return items;
    }
};

TEST_F(OperatorDlg, JobsSortAsTextAndTheShownJobIsSelected) {
    Start({{"Laser", 0}, {"Text", 0}});
    // Text order compares the first characters, so "10" comes before "2" and "9", although the
    // jobs are added as 9, 10, 2.
    for (int n : {9, 10, 2})
        AddJob("Laser", n);
    auto dialog = Open("Laser", 10);
    EXPECT_EQ(Items(*dialog->JobCombo()), (std::vector<std::string>{"10", "2", "9"}));
    EXPECT_EQ(dialog->JobCombo()->currentText(), "10");
    EXPECT_EQ(dialog->GetStatus(), "Waiting");
    EXPECT_EQ(Items(*dialog->TargetCombo()), std::vector<std::string>{"Text"}); // never "Laser"
    EXPECT_TRUE(dialog->MoveButton()->isEnabled());
    EXPECT_TRUE(dialog->DeleteButton()->isEnabled());
}

TEST_F(OperatorDlg, WithoutAJobNothingChanges) {
    Start({{"Laser", 0}});
    const std::string job = AddJob("Laser", 3);
    // Job 3 is listed but not selected. The handlers below must go by the selection, not by the
    // list having an entry.
    auto dialog = Open("Laser", -1);
    EXPECT_EQ(Items(*dialog->JobCombo()), std::vector<std::string>{"3"});
    EXPECT_EQ(dialog->JobCombo()->currentIndex(), -1);
    EXPECT_FALSE(dialog->MoveButton()->isEnabled()); // a single queue: nowhere to move to
    // The whole INI text is compared at the end, so a change to any key by any of the handlers
    // would show.
    const std::string before = ReadFile(job);
    // A click would normally check the box; with no job to hold it must end up unchecked.
    dialog->HoldBox()->click();
    EXPECT_FALSE(dialog->HoldBox()->isChecked());
    dialog->StartPageEdit()->setText("7");
    dialog->OnStartPageKillFocus();
    // Calling the handlers directly tests their own check for a job, which a disabled button would
    // keep a click from reaching.
    dialog->OnDeleteJob();
    dialog->OnMoveJob();
    EXPECT_EQ(ReadFile(job), before);
    EXPECT_FALSE(dialog->DeleteButton()->isEnabled());
}

TEST_F(OperatorDlg, HoldKeepsTheJobReleaseAsksForPrintingAndDropsIt) {
    Start({{"Laser", 0}});
    const std::string job4 = AddJob("Laser", 4);
    const std::string job5 = AddJob("Laser", 5);
    auto dialog = Open("Laser", 4);

    dialog->HoldBox()->click();
    EXPECT_TRUE(CQueueMgr::IsHeld(CIniFile(job4)));
    EXPECT_EQ(dialog->GetStatus(), "Holding");
    EXPECT_EQ(Items(*dialog->JobCombo()), (std::vector<std::string>{"4", "5"}));

    // The release posts WM_CHECK_PRINT_JOBS: its look for jobs ends with the idle prompt.
    WaitFor([] { return false; }, 50);
    // The wait above has a condition that is never true, so it runs its full time and lets
    // messages posted earlier finish. Without it a late idle prompt could overwrite the marker.
    frame().SetStatusText("marker");
    dialog->HoldBox()->click();
    EXPECT_FALSE(CQueueMgr::IsHeld(CIniFile(job4)));
    // The marker is still there right after the click, which shows that the look for jobs is
    // posted and not run inside the click.
    EXPECT_EQ(frame().GetStatusText(), "marker");
    WaitFor([] { return false; }, 50);
    EXPECT_EQ(frame().GetStatusText(), LoadString(57345));
    EXPECT_EQ(Items(*dialog->JobCombo()), std::vector<std::string>{"5"});
    EXPECT_EQ(dialog->GetItem(), "5"); // the neighbour is shown
    (void)job5;
}

TEST_F(OperatorDlg, StartPageIsWrittenAtOnceAndNeverRecreatesAVanishedJob) {
    Start({{"Laser", 0}});
    const std::string job = AddJob("Laser", 6);
    auto dialog = Open("Laser", 6);
    // Leaving the field is enough to store the page; the dialog is not closed with OK.
    dialog->StartPageEdit()->setText("12");
    dialog->OnStartPageKillFocus();
    EXPECT_EQ(CIniFile(job).GetInt("Settings", "SkiptoPage", 0), 12);
    // Page 0 is out of range, so the user gets a message and the stored 12 stays.
    dialog->StartPageEdit()->setText("0");
    dialog->OnStartPageKillFocus();
    EXPECT_EQ(CIniFile(job).GetInt("Settings", "SkiptoPage", 0), 12);
    EXPECT_FALSE(boxes.empty()); // the range message

    // The job printed and went meanwhile: no write brings its job INI back.
    qm().RemoveJobFiles("Laser", job, FALSE);
    // Page 3 is a valid value, so only the missing job can keep it from being written.
    dialog->StartPageEdit()->setText("3");
    dialog->OnStartPageKillFocus();
    dialog->HoldBox()->click();
    EXPECT_FALSE(FileExists(job));
    EXPECT_EQ(dialog->JobCombo()->count(), 0);
    EXPECT_FALSE(dialog->DeleteButton()->isEnabled());
}

TEST_F(OperatorDlg, DeleteRefusesAnActiveJobAndClearsAfterTheLast) {
    Start({{"Laser", 0}});
    const std::string job = AddJob("Laser", 8);
    auto dialog = Open("Laser", 8);
    CIniFile ini(job);
    CQueueMgr::SetPrinting(ini, TRUE);
    // Answers Yes only when the type is exactly MB_YESNO; other boxes get their default button.
    // Each text is recorded so that the order of the boxes can be checked.
    platform::SetMessageBoxResponder([this](const std::string& text, UINT type) {
        boxes.push_back(text);
        return type == platform::MB_YESNO ? platform::IDYES : platform::DefaultButton(type);
    });
    dialog->OnDeleteJob();
    // Must stop the test here when fewer than two boxes came up, because size() - 2 would wrap
    // around as an unsigned index.
    ASSERT_GE(boxes.size(), 2u);
    // The question comes before the refusal: the job is found to be active only after the user has
    // confirmed.
    EXPECT_EQ(boxes[boxes.size() - 2], "Are you sure you want to delete job Laser:8?");
    EXPECT_EQ(boxes.back(),
              "Volen can't (yet) delete an active job.\nTry again when the transfer is complete.");
    EXPECT_TRUE(FileExists(job));

    CQueueMgr::SetPrinting(ini, FALSE);
    dialog->OnDeleteJob();
    EXPECT_FALSE(FileExists(job));
    EXPECT_EQ(dialog->JobCombo()->count(), 0);
    EXPECT_EQ(dialog->GetItem(), "");
    EXPECT_FALSE(dialog->DeleteButton()->isEnabled());
}

TEST_F(OperatorDlg, MoveNeedsATargetRefusesAnActiveJobAndMovesAWaitingOne) {
    Start({{"Laser", 0}, {"Text", 0}});
    const std::string job = AddJob("Laser", 2);
    auto dialog = Open("Laser", 2);
    // The target list offers Text but starts with nothing chosen, so the move is refused before
    // any job is touched.
    dialog->OnMoveJob();
    EXPECT_EQ(boxes.back(), "Please select a queue to move this job to!");

    dialog->TargetCombo()->setCurrentIndex(0);
    CIniFile ini(job);
    // A job in transfer counts as active, and the move refuses it with the same text as a delete.
    ini.WriteInt("Settings", "Xfer", 1);
    dialog->OnMoveJob();
    EXPECT_EQ(boxes.back(),
              "Volen can't (yet) delete an active job.\nTry again when the transfer is complete.");
    EXPECT_TRUE(FileExists(job));

    ini.WriteInt("Settings", "Xfer", 0);
    dialog->OnMoveJob();
    EXPECT_FALSE(FileExists(job));
    EXPECT_EQ(qm().GetQueueJobs("Text").size(), 1u);
    EXPECT_EQ(dialog->JobCombo()->count(), 0);
}

TEST_F(OperatorDlg, AFailedMoveKeepsTheJobListed) {
    Start({{"Laser", 0}, {"Text", 0}});
    const std::string job = AddJob("Laser", 2);
    auto dialog = Open("Laser", 2);
    dialog->TargetCombo()->setCurrentIndex(0);
    // The directory is changed after the dialog is filled and the target chosen, so the failure
    // comes from the move itself.
    CIniFile(app().GetIniPath()).WriteString("Text", "queuedir", root() + "/gone"); // no directory
    dialog->OnMoveJob();
    EXPECT_EQ(boxes.back(), "Job Laser:2 could not be moved to queue Text.");
    EXPECT_TRUE(FileExists(job));
    EXPECT_EQ(Items(*dialog->JobCombo()), std::vector<std::string>{"2"});
}

TEST_F(OperatorDlg, QueueChoiceShowsItsFirstJobAndTheOtherQueues) {
    Start({{"Laser", 0}, {"Text", 0}, {"Wide", 0}});
    AddJob("Text", 7);
    auto dialog = Open("Laser", -1);
    dialog->QueueCombo()->setCurrentText("Text");
    dialog->OnQueueChange();
    EXPECT_EQ(dialog->GetItem(), "7");
    // The target list is rebuilt on a queue change: Text, now the source, drops out and Laser is
    // offered.
    EXPECT_EQ(Items(*dialog->TargetCombo()), (std::vector<std::string>{"Laser", "Wide"}));
}

TEST_F(OperatorDlg, CommandsOpenTheDialogs) {
    Start({{"Laser", 0}});
    OperatorDialogs& dialogs = GetOperatorDialogs();
    EXPECT_TRUE(dialogs.deleteQueue && dialogs.renameQueue && dialogs.jobOperator);
    std::vector<std::string> opened;
    // Records the title and cancels, so the three commands only open their dialogs and the queue
    // stays as it is.
    platform::SetDialogResponder([&](QDialog& d) {
        opened.push_back(d.windowTitle().toStdString());
        return platform::IDCANCEL;
    });
    dialogs.deleteQueue("Laser");
    dialogs.renameQueue("Laser");
    dialogs.jobOperator("Laser", -1);
    EXPECT_EQ(opened,
              (std::vector<std::string>{"Delete Queue", "Rename Queue", "Operator Job Control"}));
}

} // namespace
