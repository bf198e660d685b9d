// Queue lifecycle on a running server: the Delete Queue and Rename Queue dialogs with the
// queue manager behind them, the root directory's name and the directory chooser.
#include "common/inifile.h"
#include "platform/msgbox.h"
#include "platform/printers.h"
#include "server/printengine.h"
#include "server/queuemgr.h"
#include "tests/serverfixture.h"
#include "tests/testsupport.h"
#include "ui/createqueuedlg.h"
#include "ui/deletequeuedlg.h"
#include "ui/renamequeuedlg.h"
#include "ui/rootdirdlg.h"
#include "ui/selectdirdlg.h"
#include "ui/selectdirtexts.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

using namespace testsupport;

namespace {

// Runs each lifecycle test against a server with three stopped queues, Alpha, Beta and Gamma, so
// that a job put in by AddJob stays until the test deletes or prints it. The tests act through the
// queue manager or a real dialog driven by a responder. They then compare the queue list, the ini
// file, the files on disk and the message texts collected in boxes.
class QueueLifecycle : public ServerFixture {
protected:
    void SetUp() override {
        ServerConfig config;
        config.queues = {{"Alpha", 0}, {"Beta", 0}, {"Gamma", 0}};
        StartServer(config);
        for (const char* q : {"Alpha", "Beta", "Gamma"})
            qm().SetQueueRunning(q, FALSE); // only the tests print
    }
    CQueueMgr& qm() { return frame().GetQueueMgr(); }
    CIniFile Settings() { return CIniFile(app().GetIniPath()); }

    // A complete job as the receivers store it.
    std::string AddJob(const std::string& queue, const std::string& data = "hello\n") {
        const int seqno = qm().NextSeqno(queue);
        EXPECT_GT(seqno, 0);
        EXPECT_TRUE(qm().StartControlFile(queue, seqno, "cfA001host"));
        CDataFile file = qm().CreateDataFile(queue, seqno, "dfA0host");
        EXPECT_TRUE(file.Write(data));
        EXPECT_TRUE(file.Close());
        // The control file in lpd form: H host, P user, J job name, l the data file to print. The
        // name after l has to be the one given to CreateDataFile above, or the job would point at
        // data that isn't there.
        EXPECT_TRUE(qm().ParseControlFile("Hhost\nPjoe\nJjob\nldfA0host\n", seqno, queue));
        qm().OnDataFileDone(queue, seqno);
        qm().IsDone(queue, seqno);
        return qm().GetJobIniPath(queue, seqno);
    }
    // Reads the list the way it is numbered, from 1 up to the first empty name. A gap would
    // therefore hide every queue after it, so comparing the result with the full expected list
    // also shows that the numbering has no holes.
    std::vector<std::string> Queues() {
        std::vector<std::string> names;
        for (int n = 1; !app().GetQueueName(n).empty(); ++n)
            names.push_back(app().GetQueueName(n));
        return names;
    }
    // Runs the Delete Queue dialog on the queue and presses Delete Queue.
    void DeleteThroughDialog(const std::string& queue) {
        CDeleteQueueDlg dialog;
        dialog.SetQueueName(queue);
        // The responder stands in for the operator while DoModal runs. It presses the button on
        // the Delete Queue dialog and answers with that dialog's own result; a dialog of another
        // type is cancelled. It stays installed after this method returns, until another one
        // replaces it.
        platform::SetDialogResponder([](QDialog& d) {
            if (auto* del = dynamic_cast<CDeleteQueueDlg*>(&d)) {
                del->OnDeleteQueue();
                return del->result() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
            }
            return platform::IDCANCEL;
        });
        dialog.DoModal();
    }
};

// ---- Delete ----

TEST_F(QueueLifecycle, DeleteStopsAtTheJobThatPrints) {
    const std::string first = AddJob("Beta");
    const std::string second = AddJob("Beta");
    const std::string third = AddJob("Beta");
    // Only the flag in the job's ini file is set. The queue is stopped, so nothing really prints
    // and the state holds still while the delete runs.
    CIniFile printing(second);
    CQueueMgr::SetPrinting(printing, TRUE);
    EXPECT_EQ(qm().GetQueueInfo("Beta"), "Queue contains 3 job(s), 0 transferring, 1 printing");

    DeleteThroughDialog("Beta");
    // Guards the index below: with fewer than two boxes, size() - 2 would wrap round, as the size
    // is unsigned.
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[boxes.size() - 2], "Are you sure you want to delete queue 'Beta'?");
    EXPECT_EQ(boxes.back(),
              "This queue has active jobs; please retry this when they are finished.");
    // Jobs go one at a time, in order, and the delete stops at the first one printing. What was
    // removed before it is not brought back: job 1 is gone, jobs 2 and 3 stay, and the queue
    // remains listed with its directory.
    EXPECT_FALSE(FileExists(first));
    EXPECT_TRUE(FileExists(second));
    EXPECT_TRUE(FileExists(third));
    EXPECT_EQ(Queues(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_TRUE(FileExists(QueueDir("Beta") + "/queue.ini"));
}

TEST_F(QueueLifecycle, DeleteSeesAJobBeingReceived) {
    const std::string waiting = AddJob("Beta");
    const int receiving = qm().NextSeqno("Beta"); // reserved, its data still to come
    ASSERT_GT(receiving, 0);
    EXPECT_EQ(qm().GetQueueInfo("Beta"), "Queue contains 2 job(s), 1 transferring, 0 printing");
    qm().DeleteQueue("Beta");
    EXPECT_EQ(boxes.back(),
              "This queue has active jobs; please retry this when they are finished.");
    // Unlike the printing case, the waiting job in front survives too: a job being received stops
    // the delete before any file is removed.
    EXPECT_TRUE(FileExists(waiting));
    EXPECT_TRUE(FileExists(qm().GetJobIniPath("Beta", receiving)));
    EXPECT_EQ(Queues().size(), 3u);
}

TEST_F(QueueLifecycle, DeletingTheMiddleQueueKeepsTheListDense) {
    WriteFile(QueueDir("Beta") + "/foreign.txt", "not a job");
    AddJob("Beta");
    qm().DeleteQueue("Beta");
    EXPECT_EQ(Queues(), (std::vector<std::string>{"Alpha", "Gamma"}));
    // Gamma has moved from Queue3 to Queue2, so the last key must be cleared; left behind, it
    // would list Gamma twice.
    EXPECT_EQ(Settings().GetString("Queues", "Queue3"), "");
    EXPECT_EQ(Settings().GetString("Beta", "queuedir"), "");
    EXPECT_FALSE(CServerApp::DirectoryExists(QueueDir("Beta"))); // foreign files went too
    EXPECT_NE(LogText().find("Deleted directory " + QueueDir("Beta")), std::string::npos);
}

TEST_F(QueueLifecycle, ADirectoryWithoutQueueIniKeepsItsFiles) {
    TempDir elsewhere;
    WriteFile(elsewhere.file("precious.txt"), "keep me");
    // Points the queue at a directory that has no queue.ini. The queue still leaves the list, but
    // without that file the directory isn't taken for a queue's own and its contents are left
    // alone, in contrast to the foreign file in the test before.
    Settings().WriteString("Gamma", "queuedir", elsewhere.path());
    qm().DeleteQueue("Gamma");
    EXPECT_EQ(Queues(), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(ReadFile(elsewhere.file("precious.txt")), "keep me");
}

TEST_F(QueueLifecycle, DeletingTheLastQueueOffersTheNewQueueSequence) {
    qm().DeleteQueue("Alpha");
    qm().DeleteQueue("Beta");
    // Cancel: the server is left without queues.
    platform::SetMessageBoxResponder([this](const std::string& text, UINT type) {
        boxes.push_back(text);
        return text.rfind("Volen cannot do anything", 0) == 0 ? platform::IDCANCEL
                                                              : platform::DefaultButton(type);
    });
    int dialogs = 0;
    platform::SetDialogResponder([&](QDialog&) {
        ++dialogs;
        return platform::IDCANCEL;
    });
    qm().DeleteQueue("Gamma");
    EXPECT_EQ(boxes.back(),
              "Volen cannot do anything useful until\nyou define one or more queues!");
    // Cancelling the box ends the sequence there: no dialog may have been opened.
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(qm().CountQueues(), 0);

    // OK: the Create a Queue dialog follows; one queue is made, then the operator stops.
    ASSERT_TRUE(qm().CreateQueue("Delta", QueueDir("Delta")));
    platform::SetMessageBoxResponder([this](const std::string& text, UINT type) {
        boxes.push_back(text);
        return platform::DefaultButton(type);
    });
    int runs = 0;
    platform::SetDialogResponder([&](QDialog& d) {
        auto* create = dynamic_cast<CCreateQueueDlg*>(&d);
        // The count goes up only for Create a Queue dialogs, as the first test short-circuits. Run
        // 1 makes Fresh; if the dialog is offered again, run 2 is cancelled, which ends the
        // sequence instead of repeating it for ever.
        if (!create || ++runs > 1)
            return platform::IDCANCEL;
        create->NameEdit()->setText("Fresh");
        // setText doesn't emit textEdited, which Qt keeps for typing by the user, so the signal is
        // sent by hand to let the dialog react as it would to the keyboard.
        emit create->NameEdit()->textEdited("Fresh");
        create->accept();
        return platform::IDOK;
    });
    qm().DeleteQueue("Delta");
    EXPECT_GE(runs, 1);
    EXPECT_EQ(Queues(), std::vector<std::string>{"Fresh"});
}

// ---- Rename ----

TEST_F(QueueLifecycle, RenamedQueueCarriesItsWaitingJobsWhichPrintUnderTheNewName) {
    TempDir out;
    platform::InstallPrinterSections();
    // Sets up a printer Office whose driver is PDF and whose port is the temporary directory, so
    // each printed job leaves a file there to count. The queue's Device below names the same three
    // parts: printer, driver, port.
    WriteFile(windir() + "/win.ini",
              "[windows]\nspooler=yes\n[devices]\nOffice=PDF," + out.path() + "\n");
    CIniFile(QueueDir("Beta") + "/queue.ini")
        .WriteString("Settings", "Device", "Office,PDF," + out.path());
    // An extra key that the rename has no need of, there to show that the section is carried over
    // entire and not just its queuedir.
    Settings().WriteString("Beta", "cfdir", "kept");
    const std::string job1 = AddJob("Beta", "first\n");
    const std::string job2 = AddJob("Beta", "second\n");

    CRenameQueueDlg dialog;
    dialog.SetQueueName("beta"); // preselected ignoring case
    platform::SetDialogResponder([](QDialog& d) {
        auto& rename = dynamic_cast<CRenameQueueDlg&>(d);
        rename.NewNameEdit()->setText("Be ta!2");
        rename.OnOK();
        return platform::IDOK;
    });
    dialog.DoModal();
    EXPECT_EQ(dialog.GetNewName(), "Beta2"); // stored without blank and punctuation
    EXPECT_EQ(Queues(), (std::vector<std::string>{"Alpha", "Beta2", "Gamma"}));
    // Only the name changes; the directory stays where it was. That is why the paths in job1 and
    // job2 are still good for printing below.
    EXPECT_EQ(Settings().GetString("Beta2", "queuedir"), QueueDir("Beta"));
    EXPECT_EQ(Settings().GetString("Beta2", "cfdir"), "kept"); // the whole section moved
    EXPECT_EQ(Settings().GetString("Beta", "queuedir"), "");
    // CurrentJobs maps each job's ini path to its queue's name, so the entries of waiting jobs
    // have to follow the rename.
    EXPECT_EQ(Settings().GetString("CurrentJobs", job1.c_str()), "Beta2");
    EXPECT_EQ(qm().GetQueueJobs("Beta2").size(), 2u);

    for (const std::string& job : {job1, job2}) {
        EXPECT_TRUE(PrintJob(qm(), job));
        EXPECT_FALSE(FileExists(job)) << "printed and removed";
    }
    EXPECT_EQ(QDir(QString::fromStdString(out.path())).entryList({"*.pdf"}, QDir::Files).size(), 2);
    EXPECT_NE(LogText().find("Finished printing job Beta2:"), std::string::npos);
}

TEST_F(QueueLifecycle, RenameRefusals) {
    struct Case {
        const char* existing;
        const char* typed;
        const char* message;
    };
    // The first two cases lack one of the two names. The others clash: "GAMMA" with a listed queue
    // ignoring case, "settings" with a fixed section, and "Current Jobs" with the section
    // CurrentJobs once its blank is dropped.
    const Case cases[] = {
        {"Alpha", "",
         "Please enter a new queue name\n\tAND\nselect a queue from the existing names."},
        {"", "Omega",
         "Please enter a new queue name\n\tAND\nselect a queue from the existing names."},
        {"Alpha", "GAMMA", "You cannot use a queue name you've already defined."},
        {"Alpha", "settings", "You cannot use a queue name you've already defined."},
        {"Alpha", "Current Jobs", "You cannot use a queue name you've already defined."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CRenameQueueDlg dialog;
        dialog.SetQueueName(c.existing);
        // The dialog is run and cancelled first, then filled in and confirmed directly. Its result
        // is thus already 0 (rejected), and the check below shows that OnOK didn't turn it into
        // accepted.
        platform::SetDialogResponder([](QDialog&) { return platform::IDCANCEL; });
        dialog.DoModal();
        dialog.NewNameEdit()->setText(c.typed);
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(boxes.back(), c.message);
    }
    EXPECT_EQ(Queues(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

TEST_F(QueueLifecycle, RenameOfAnUnlistedQueueIsReported) {
    qm().RenameQueue("Nowhere", "Other");
    EXPECT_EQ(boxes.back(), "Renaming queue error, could not locate queue Nowhere");
    EXPECT_EQ(Queues(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

TEST_F(QueueLifecycle, RenameWaitsForAJobBeingReceived) {
    // Reserving a number is enough to count as a job being received; no data has to arrive.
    ASSERT_GT(qm().NextSeqno("Alpha"), 0);
    qm().RenameQueue("Alpha", "Omega");
    EXPECT_EQ(boxes.back(),
              "This queue has active jobs; please retry this when they are finished.");
    EXPECT_EQ(Queues(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

TEST_F(QueueLifecycle, CreateRefusesTheNamesOfFixedSections) {
    for (const char* name :
         {"Settings", "QUEUES", "currentjobs", "LogOptions", "Security", "windowpos"}) {
        SCOPED_TRACE(name);
        CCreateQueueDlg dialog;
        dialog.NameEdit()->setText(name);
        emit dialog.NameEdit()->textEdited(name);
        dialog.accept();
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(boxes.back(), "You cannot use a queue name you've already defined.");
    }
    // Names are compared whole: "Settings2" merely begins like a fixed section and stays usable,
    // while one containing "=" is refused.
    EXPECT_FALSE(CQueueMgr::IsUsableQueueName("a=b"));
    EXPECT_TRUE(CQueueMgr::IsUsableQueueName("Settings2"));
}

// ---- Root directory and chooser ----

TEST(RootDir, MakeQueuesDirAppendsLowerCaseQueuesOnly) {
    // Exactly one slash comes before "queues", whether or not the directory ends in one, and the
    // case of the given path is kept. The root and the empty path both give "/queues".
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/Volen", "/opt/Volen/queues"},
        {"/opt/Volen/", "/opt/Volen/queues"},
        {"/", "/queues"},
        {"", "/queues"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CRootDirDlg::MakeQueuesDir(in), out) << in;
}

TEST(RootDir, EmptyCandidateKeepsItsTextAndCannotBeMade) {
    std::vector<std::string> shown;
    platform::SetMessageBoxResponder([&](const std::string& text, UINT) {
        shown.push_back(text);
        return platform::IDOK;
    });
    platform::SetDialogResponder([](QDialog& d) {
        auto& root = dynamic_cast<CRootDirDlg&>(d);
        // Picks the install directory, the empty candidate set below, and tries to confirm it. The
        // failure shows a box and leaves the dialog unaccepted, so the responder answers IDCANCEL.
        root.OnInstallDir();
        root.OnOK();
        return root.result() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
    });
    CRootDirDlg dialog;
    dialog.SetDirectories("", "/Some/Win", "/");
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    EXPECT_EQ(dialog.GetWindowsCandidate(), "/Some/Win/queues");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Error making root directory :\n", 0), 0u) << shown[0];
    // The responders outlive the test, and the one for boxes holds a reference to the local list
    // shown. With no fixture in use here, the test has to take them out itself.
    platform::SetMessageBoxResponder(nullptr);
    platform::SetDialogResponder(nullptr);
}

TEST(SelectDir, CreateMakesAndSelectsTheTypedDirectory) {
    TempDir dir;
    struct Case {
        std::string typed;
        // The expected path, compared as text: the chooser hands back what was typed, with ".."
        // and a trailing slash left in place, joined to the directory shown if it was relative.
        std::string made;
    };
    ::mkdir(dir.file("exists").c_str(), 0755);
    const Case cases[] = {
        {dir.file("full"), dir.file("full")},       // a full path
        {"plain", dir.file("plain")},               // under the directory shown
        {"sub/../rel", dir.file("sub/../rel")},     // relative: still under it
        {dir.file("exists"), dir.file("exists")},   // an existing directory is chosen
        {dir.file("new/a/b"), dir.file("new/a/b")}, // missing parents are made too
        {"up/to/here/", dir.file("up/to/here/")},
    };
    ::mkdir(dir.file("sub").c_str(), 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A fresh chooser for each case, so that an accepted result can't be left over from the
        // case before.
        CSelectDirDlg chooser(SelectDirTexts());
        chooser.SetCurrentDirectory(dir.path());
        chooser.FileNameEdit()->setText(QString::fromStdString(c.typed));
        chooser.OnCreate();
        EXPECT_TRUE(CServerApp::DirectoryExists(c.made));
        EXPECT_EQ(chooser.result(), QDialog::Accepted);
        EXPECT_EQ(chooser.GetDirectory(), c.made);
    }
}

TEST(SelectDir, ADirectoryThatCannotBeMadeKeepsTheChooserOpen) {
    TempDir dir;
    std::vector<std::string> shown;
    platform::SetMessageBoxResponder([&](const std::string& text, UINT) {
        shown.push_back(text);
        return platform::IDOK;
    });
    WriteFile(dir.file("file"), "x");
    // Three ways to fail: a parent that is a regular file (ENOTDIR), a name already taken by a
    // file (EEXIST), and a 300-character name, beyond the usual limit of 255 (ENAMETOOLONG).
    const std::string path = dir.file("file/child");
    const std::string tooLong = dir.path() + "/" + std::string(300, 'x');
    for (const std::string& typed : {path, dir.file("file"), tooLong}) {
        CSelectDirDlg chooser(SelectDirTexts());
        chooser.SetCurrentDirectory(dir.path());
        chooser.FileNameEdit()->setText(QString::fromStdString(typed));
        chooser.OnCreate();
        EXPECT_EQ(chooser.result(), 0);
    }
    // One box per attempt, in the order typed, which the indexes below rely on.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0],
              "An error occurred making directory\n" + path + " :\n" + std::strerror(ENOTDIR));
    EXPECT_EQ(shown[1], "An error occurred making directory\n" + dir.file("file") + " :\n" +
                            std::strerror(EEXIST));
    EXPECT_NE(shown[2].find(std::strerror(ENAMETOOLONG)), std::string::npos);
    platform::SetMessageBoxResponder(nullptr);
}

} // namespace
