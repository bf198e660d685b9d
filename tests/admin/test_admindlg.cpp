// The administrator's dialog driven directly on real settings files and directories.
#include "admin/adminaboutdlg.h"
#include "admin/adminapp.h"
#include "admin/admindlg.h"
#include "common/inifile.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "tests/testsupport.h"
#include "ui/helpwindow.h"
#include "ui/selectdirdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QWheelEvent>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Keeps every registered message that arrives.
class Receiver : public platform::MsgWindow {
public:
    // Stores the message with both parameters in order of arrival, so a test can compare whole
    // tuples and not just count messages.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        got.emplace_back(msg, wParam, lParam);
        return 0;
    }
    // Nothing clears this list, but GoogleTest builds a new fixture for each test, so it starts
    // empty every time.
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> got;
};

// A Windows directory with the bootstrap file and the settings file, a queue root, a
// receiver of the administrator's broadcasts and recorded message boxes.
class AdminDlg : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but TearDown still runs. The environment variables
    // are set before a test constructs its dialog, so the dialog finds the temporary directories.
    void SetUp() override {
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        ::setenv("VOLEN_WINDIR", windir.path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ASSERT_TRUE(platform::SetBroadcastReceiver(&receiver));
        // Each message box is answered with OK at once and its text is kept, so a test can check
        // which boxes appeared and in what order. The lambda holds the fixture's pointer and must
        // be removed before the fixture goes.
        platform::SetMessageBoxResponder([this](const std::string& text, UINT) {
            boxes.push_back(text);
            return platform::IDOK;
        });
        ::mkdir(root.c_str(), 0755);
        ::mkdir((root + "/logfiles").c_str(), 0755);
        // The bootstrap file names the queue root and the settings file. The settings file itself
        // is not written here; each test writes the one it needs before OnInitDialog.
        WriteFile(windir.file("volen.ini"),
                  "[Settings]\nQueueDir=" + root + "\nIni=" + settingsPath + "\n");
    }
    // The receiver is a member and the box responder captures this, so both are unhooked while the
    // fixture still exists. The dialog responder is dropped too, or a later test would inherit its
    // directory.
    void TearDown() override {
        platform::SetBroadcastReceiver(nullptr);
        platform::SetMessageBoxResponder(nullptr);
        platform::SetDialogResponder(nullptr);
        ::unsetenv("VOLEN_WINDIR");
        // The working directory belongs to the whole process, so a change made during one test
        // would carry over into the next.
        ASSERT_EQ(::chdir(cwd), 0);
    }
    // The admin messages that arrived, after letting waiting ones in.
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> Posted() {
        QElapsedTimer t;
        t.start();
        // The wait runs its full 200 ms even after a message has come in. That way an unwanted
        // second message is seen too, and an empty result means that nothing arrived in that time.
        while (t.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The result is a copy of everything received since the test began, not just what is new.
        // Tests that check both the count and the content keep it in a variable, which also saves
        // a second wait.
        return receiver.got;
    }
    // The directory chooser answers with dir.
    void ChooseDirectory(const std::string& dir) {
        // The directory is captured by value because the responder outlives this call: it stays in
        // force until the next ChooseDirectory or TearDown. The cast is to a reference, so any
        // other kind of dialog throws std::bad_cast instead of being answered wrongly.
        platform::SetDialogResponder([dir](QDialog& d) {
            auto& chooser = dynamic_cast<CSelectDirDlg&>(d);
            chooser.SetCurrentDirectory(dir);
            chooser.OnSelect();
            return platform::IDOK;
        });
    }
    // Browses to target and sets it as the queue's directory.
    void SetQueueDirTo(CAdminDlg& dlg, const std::string& target) {
        // Browsing only changes the directory shown; OnSetQueueDir then performs the move. It acts
        // on the queue selected at that moment, so a test selects the queue before calling this.
        ChooseDirectory(target);
        dlg.OnBrowseQueueDir();
        dlg.OnSetQueueDir();
    }
    // A queue with a directory under the root and the given job files.
    std::string MakeQueue(const std::string& name) {
        // Only the directory and its queue.ini are made. The queue is unknown to the dialog until
        // the test lists it under [Queues] and gives its queuedir in the settings file.
        const std::string dir = root + "/" + name;
        ::mkdir(dir.c_str(), 0755);
        WriteFile(dir + "/queue.ini", "[Settings]\nType=1\n");
        return dir;
    }
    // Job 2 gives df2 holding "job 2" and a cf2.ini in which the keys dfA002host and Data1 both
    // hold the full path of df2; a move has to rewrite both. The flags go in as whole lines, so
    // they need their own newline. Calling it again for the same number overwrites the job.
    void MakeJob(const std::string& dir, int n, const std::string& flags = "") {
        const std::string df = dir + "/df" + std::to_string(n);
        WriteFile(df, "job " + std::to_string(n));
        WriteFile(dir + "/cf" + std::to_string(n) + ".ini",
                  "[Settings]\nXfer=0\n" + flags + "Seqno=" + std::to_string(n) +
                      "\nTotalDataFiles=1\nDataFiles=1\n[Files]\nFile1=fdfA00" + std::to_string(n) +
                      "host\ndfA00" + std::to_string(n) + "host=" + df + "\nData1=" + df + "\n");
    }

    char cwd[PATH_MAX] = {};
    TempDir windir;
    TempDir runtime;
    TempDir tmp;
    // Members are initialized in the order of their declaration, so root and settingsPath must
    // stay below the temporary directories they are built from.
    std::string root = tmp.file("root");
    std::string settingsPath = windir.file("settings.ini");
    Receiver receiver;
    std::vector<std::string> boxes;
};

} // namespace

// The settings file has no [WindowPos] section, so there is no placement to change: the button is
// disabled and no mode is selected.
TEST_F(AdminDlg, WithoutSavedPlacementSetDisplayIsDisabled) {
    WriteFile(settingsPath, "[Queues]\nQueue1=laser\n");
    CAdminDlg dlg;
    dlg.OnInitDialog();
    EXPECT_FALSE(dlg.SetDisplayButton()->isEnabled());
    EXPECT_EQ(dlg.DisplayList()->currentIndex(), -1);
    ASSERT_EQ(dlg.DisplayList()->count(), 4);
    dlg.DisplayList()->setCurrentIndex(1);
    // The handler is called directly, past the disabled button, which shows that it checks for a
    // saved placement itself. It explains the matter in a box and neither writes nor posts
    // anything.
    dlg.OnSetDisplay();
    EXPECT_EQ(boxes,
              std::vector<std::string>{"You need to run Volen before you can use this option."});
    EXPECT_EQ(CIniFile(settingsPath).GetString("WindowPos", "Main"), "");
    EXPECT_TRUE(Posted().empty());
}

// Only the second number of the placement is the show command. Choosing Icon turns that 1 into 6
// and must leave the other nine numbers as they were.
TEST_F(AdminDlg, IconRewritesShowCommandAndPostsIt) {
    WriteFile(settingsPath, "[WindowPos]\nMain=0,1,-1,-1,-1,-1,10,20,610,460\n");
    CAdminDlg dlg;
    dlg.OnInitDialog();
    EXPECT_TRUE(dlg.SetDisplayButton()->isEnabled());
    EXPECT_EQ(dlg.DisplayList()->currentText(), "Normal");
    dlg.DisplayList()->setCurrentIndex(dlg.DisplayList()->findText("Icon"));
    dlg.OnSetDisplay();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(CIniFile(settingsPath).GetString("WindowPos", "Main"),
              "0,6,-1,-1,-1,-1,10,20,610,460");
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    // The first parameter carries the new show command and the second says what changed: 1 here, 2
    // after a new root, 3 after a new queue directory.
    EXPECT_EQ(posted[0], std::make_tuple(WM_ADMIN, WPARAM{6}, LPARAM{1}));
    // Registered messages are matched by their name, so a changed string would cut the dialog off
    // from receivers that register this one.
    EXPECT_EQ(WM_ADMIN, platform::RegisterWindowMessage("Volen12AdminMessages"));
}

TEST_F(AdminDlg, ShowCommandsSelectTheirMode) {
    // An empty text means that no entry is selected: the commands 2 and 5 match none of the modes
    // in the list.
    const std::vector<std::pair<std::string, QString>> cases = {
        {"0,3,-1,-1,-1,-1,1,2,3,4", "Full screen"},
        {"0,0,-1,-1,-1,-1,1,2,3,4", "Hidden"},
        {"0,2,-1,-1,-1,-1,1,2,3,4", ""},
        {"0,5,-1,-1,-1,-1,1,2,3,4", ""}};
    for (const auto& [main, mode] : cases) {
        WriteFile(settingsPath, "[WindowPos]\nMain=" + main + "\n");
        // The selection is made while the dialog initializes, so each case needs a new dialog
        // after its file has been written.
        CAdminDlg dlg;
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.DisplayList()->currentText(), mode) << main;
    }
}

TEST_F(AdminDlg, UnreadablePlacementIsNotRewritten) {
    // The key exists but does not hold a full placement. Having a value is therefore not enough:
    // the handler must be able to read it before it replaces the show command, and otherwise
    // leaves the text untouched.
    WriteFile(settingsPath, "[WindowPos]\nMain=0,1,garbage\n");
    CAdminDlg dlg;
    dlg.OnInitDialog();
    dlg.DisplayList()->setCurrentIndex(3);
    dlg.OnSetDisplay();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(CIniFile(settingsPath).GetString("WindowPos", "Main"), "0,1,garbage");
    EXPECT_TRUE(Posted().empty());
}

TEST_F(AdminDlg, QueueListIsSortedAndStopsAtTheFirstGap) {
    // The empty Queue3 ends the list, so omega is not read although Queue4 names it. The names
    // stand in reverse order to show that the sorting is the dialog's own.
    WriteFile(settingsPath, "[Queues]\nQueue1=zeta\nQueue2=alpha\nQueue3=\nQueue4=omega\n"
                            "[alpha]\nqueuedir=/q/alpha\n[zeta]\nqueuedir=/q/zeta\n");
    CAdminDlg dlg;
    dlg.OnInitDialog();
    ASSERT_EQ(dlg.QueueList()->count(), 2);
    EXPECT_EQ(dlg.QueueList()->itemText(0), "alpha");
    EXPECT_EQ(dlg.QueueList()->itemText(1), "zeta");
    // The first entry after sorting is selected, not Queue1, and the directory shown belongs to
    // it.
    EXPECT_EQ(dlg.QueueList()->currentIndex(), 0);
    EXPECT_EQ(dlg.QueueDirText(), "/q/alpha");
    dlg.QueueList()->setCurrentIndex(1);
    dlg.OnQueueCloseUp();
    EXPECT_EQ(dlg.GetQueueDirectory(), "/q/zeta");
}

TEST_F(AdminDlg, EmptyIniMeansTheProgramDirectory) {
    WriteFile(windir.file("volen.ini"), "[Settings]\nQueueDir=" + root + "\nIni=\n");
    CAdminDlg dlg;
    dlg.OnInitDialog();
    const std::string exe = platform::GetModuleFileName();
    // The part up to and including the last slash is kept, so "/a/b/prog" would give
    // "/a/b/volen.ini". The root still comes from the bootstrap file in the Windows directory.
    EXPECT_EQ(dlg.GetSettingsPath(), exe.substr(0, exe.rfind('/') + 1) + "volen.ini");
    EXPECT_EQ(dlg.RootText().toStdString(), root);
}

TEST_F(AdminDlg, UnchangedDirectoriesGiveMessage4) {
    const std::string dir = MakeQueue("laser");
    WriteFile(settingsPath, "[Queues]\nQueue1=laser\n[laser]\nqueuedir=" + dir + "\n");
    CAdminDlg dlg;
    dlg.OnInitDialog();
    dlg.OnSetRoot();
    dlg.OnSetQueueDir();
    // The same directories spelled differently are no change either.
    ChooseDirectory(root + "/.");
    dlg.OnBrowseRoot();
    dlg.OnSetRoot();
    // The three boxes come from the three Set calls; browsing to the same directory says nothing.
    // The root with "/." added differs as text, so the comparison must be of the directories and
    // not of their spelling.
    EXPECT_EQ(boxes, std::vector<std::string>(3, "This directory setting has not changed!"));
    EXPECT_EQ(CIniFile(windir.file("volen.ini")).GetString("Settings", "QueueDir"), root);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(AdminDlg, SetRootCopiesTheLogFiles) {
    WriteFile(root + "/logfiles/19970507.log", "old log");
    const std::string newRoot = tmp.file("newroot");
    ::mkdir(newRoot.c_str(), 0755);
    CAdminDlg dlg;
    dlg.OnInitDialog();
    ChooseDirectory(newRoot);
    dlg.OnBrowseRoot();
    EXPECT_EQ(dlg.RootText().toStdString(), newRoot);
    // Browsing changes the field alone; the stored root stays the old one until OnSetRoot.
    EXPECT_EQ(CIniFile(windir.file("volen.ini")).GetString("Settings", "QueueDir"), root);
    dlg.OnSetRoot();
    EXPECT_TRUE(boxes.empty());
    // The new root had no logfiles directory, so setting the root creates it before the copy. The
    // old log remains where it was: logs are copied, whereas the job files of a queue are moved.
    EXPECT_EQ(ReadFile(newRoot + "/logfiles/19970507.log"), "old log");
    EXPECT_TRUE(FileExists(root + "/logfiles/19970507.log"));
    EXPECT_FALSE(FileExists(newRoot + "/logfiles/.volenadm-move")); // the move is settled
    EXPECT_EQ(CIniFile(windir.file("volen.ini")).GetString("Settings", "QueueDir"), newRoot);
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], std::make_tuple(WM_ADMIN, WPARAM{0}, LPARAM{2}));
}

TEST_F(AdminDlg, SetRootWithoutOldLogDirectoryStoresNothing) {
    ::rmdir((root + "/logfiles").c_str());
    const std::string newRoot = tmp.file("newroot");
    ::mkdir(newRoot.c_str(), 0755);
    CAdminDlg dlg;
    dlg.OnInitDialog();
    ChooseDirectory(newRoot);
    dlg.OnBrowseRoot();
    dlg.OnSetRoot();
    ASSERT_EQ(boxes.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this compares a prefix.
    // What follows the colon is left open.
    EXPECT_EQ(boxes[0].rfind("Can't go to dir\n\t" + root + "/logfiles :\n", 0), 0u) << boxes[0];
    // The new log directory is created before the old one is entered, and it stays behind after
    // the failure. The stored root is what must not change.
    EXPECT_TRUE(FileExists(newRoot + "/logfiles"));
    EXPECT_EQ(CIniFile(windir.file("volen.ini")).GetString("Settings", "QueueDir"), root);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(AdminDlg, FirstRootIsStoredWithoutCopying) {
    // Without a QueueDir there is no earlier root to take logs from, so the missing source is no
    // error here. The change is still stored and announced with one message.
    WriteFile(windir.file("volen.ini"), "[Settings]\nIni=" + settingsPath + "\n");
    CAdminDlg dlg;
    dlg.OnInitDialog();
    ChooseDirectory(root);
    dlg.OnBrowseRoot();
    dlg.OnSetRoot();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(CIniFile(windir.file("volen.ini")).GetString("Settings", "QueueDir"), root);
    EXPECT_EQ(Posted().size(), 1u);
}

TEST_F(AdminDlg, UnusableLogDirectoryIsReported) {
    CAdminDlg dlg;
    dlg.OnInitDialog();
    // This directory is never created, so logfiles cannot be made inside it. The failure comes
    // before anything is stored, and the old root stays in force.
    ChooseDirectory(tmp.file("nowhere"));
    dlg.OnBrowseRoot();
    dlg.OnSetRoot();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(
                  "Error creating log directory\n\t" + tmp.file("nowhere") + "/logfiles :\n", 0),
              0u);
    EXPECT_EQ(CIniFile(windir.file("volen.ini")).GetString("Settings", "QueueDir"), root);
}

TEST_F(AdminDlg, BusyJobOrUsedDirectoryRefusesTheMove) {
    const std::string dir = MakeQueue("laser");
    const std::string other = MakeQueue("ink");
    MakeJob(dir, 1);
    // One printing job among three is enough to refuse the move of the whole queue.
    MakeJob(dir, 2, "Print=1\n");
    MakeJob(dir, 3);
    const std::string settings = "[Queues]\nQueue1=laser\nQueue2=ink\n[laser]\nqueuedir=" + dir +
                                 "\n[ink]\nqueuedir=" + other + "\n";
    WriteFile(settingsPath, settings);
    const std::string target = tmp.file("target");
    ::mkdir(target.c_str(), 0755);

    CAdminDlg dlg;
    dlg.OnInitDialog();
    // The list is sorted, so ink is entry 0 and laser, though it is Queue1, is entry 1.
    ASSERT_EQ(dlg.QueueList()->currentText(), "ink");
    dlg.QueueList()->setCurrentIndex(1);
    dlg.OnQueueCloseUp();
    // Another queue's directory is refused when browsing and the shown one stays.
    ChooseDirectory(other);
    dlg.OnBrowseQueueDir();
    EXPECT_EQ(dlg.GetQueueDirectory(), dir);
    ChooseDirectory(target);
    dlg.OnBrowseQueueDir();
    EXPECT_EQ(dlg.QueueDirText().toStdString(), target);
    dlg.OnSetQueueDir(); // cf2.ini is printing
    // The whole file is compared, not just queuedir, so a refused move may not even reformat the
    // settings.
    EXPECT_EQ(ReadFile(settingsPath), settings);
    // Another queue that took the directory after browsing is refused too.
    MakeJob(dir, 2);
    // The file changes while the dialog is open and already shows target. The handler therefore
    // has to read the settings again when Set is pressed; the check made while browsing is out of
    // date by then. Job 2 was rewritten without its Print flag, so the busy check cannot be what
    // refuses this time.
    const std::string taken = "[Queues]\nQueue1=laser\nQueue2=ink\n[laser]\nqueuedir=" + dir +
                              "\n[ink]\nqueuedir=" + target + "\n";
    WriteFile(settingsPath, taken);
    dlg.OnSetQueueDir();
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "This directory is already in use by another queue.",
                         "This queue is busy now!\nPlease try again in a moment.\nYou might "
                         "consider using Volen to disable the queue temporarily.",
                         "This directory is already in use by another queue."}));
    EXPECT_EQ(ReadFile(settingsPath), taken);
    EXPECT_FALSE(FileExists(target + "/cf1.ini"));
    EXPECT_TRUE(Posted().empty());
}

TEST_F(AdminDlg, SetDirCopiesJobsAndRepointsThemInOrder) {
    const std::string dir = MakeQueue("laser");
    for (int n : {1, 2, 3})
        MakeJob(dir, n);
    // The jobs are listed as 2, 1, 3 with another queue's job among them, so that sorting by
    // number or touching the foreign entry would show in the result.
    WriteFile(settingsPath, "[Queues]\nQueue1=laser\n[laser]\nqueuedir=" + dir +
                                "\n[CurrentJobs]\n" + dir + "/cf2.ini=laser\n/other/cf7.ini=ink\n" +
                                dir + "/cf1.ini=laser\n" + dir + "/cf3.ini=laser\n");
    const std::string target = tmp.file("target");
    ::mkdir(target.c_str(), 0755);
    CAdminDlg dlg;
    dlg.OnInitDialog();
    SetQueueDirTo(dlg, target);
    // The streamed text is evaluated only when the expectation fails, that is when a box exists,
    // so front() is not called on an empty vector.
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    const CIniFile settings(settingsPath);
    EXPECT_EQ(settings.GetString("laser", "queuedir"), target);
    std::vector<std::string> current;
    settings.GetKeys("CurrentJobs", current);
    // The entry of the other queue keeps its key. The moved ones follow it under their new paths,
    // still in the order 2, 1, 3, not the order of their numbers.
    EXPECT_EQ(current, (std::vector<std::string>{"/other/cf7.ini", target + "/cf2.ini",
                                                 target + "/cf1.ini", target + "/cf3.ini"}));
    for (int n : {1, 2, 3}) {
        const std::string name = std::to_string(n);
        const CIniFile job(target + "/cf" + name + ".ini");
        EXPECT_EQ(job.GetString("Files", ("dfA00" + name + "host").c_str()), target + "/df" + name);
        EXPECT_EQ(job.GetString("Files", "Data1"), target + "/df" + name);
        EXPECT_EQ(ReadFile(target + "/df" + name), "job " + name);
        // The old directory keeps no job files that a later move back would revive.
        EXPECT_FALSE(FileExists(dir + "/cf" + name + ".ini"));
        EXPECT_FALSE(FileExists(dir + "/df" + name));
    }
    // The queue's own queue.ini is copied and stays in the old directory as well, unlike the job
    // files, which are removed there.
    EXPECT_TRUE(FileExists(target + "/queue.ini"));
    EXPECT_TRUE(FileExists(dir + "/queue.ini"));
    EXPECT_FALSE(FileExists(target + "/.volenadm-move"));
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], std::make_tuple(WM_ADMIN, WPARAM{0}, LPARAM{3}));
}

// A target that still holds a job file of its own (copies an older move left behind)
// does not get it as one of the queue's jobs.
TEST_F(AdminDlg, OldJobFilesInTheTargetAreNotRevived) {
    const std::string dir = MakeQueue("laser");
    MakeJob(dir, 1);
    WriteFile(settingsPath, "[Queues]\nQueue1=laser\n[laser]\nqueuedir=" + dir +
                                "\n[CurrentJobs]\n" + dir + "/cf1.ini=laser\n");
    const std::string target = tmp.file("target");
    ::mkdir(target.c_str(), 0755);
    WriteFile(target + "/queue.ini", "[Settings]\nType=1\n"); // no queue uses it
    // Job 5 belongs to no queue and must not turn up as one of laser's. It is renamed to
    // old-cf5.ini with its content intact, not deleted.
    WriteFile(target + "/cf5.ini", "[Settings]\nXfer=0\nSeqno=5\n");
    // This one has the same name as a job being moved. It has no [Files] section, so finding Data1
    // afterwards proves that the moved job took its place.
    WriteFile(target + "/cf1.ini", "[Settings]\nXfer=0\nSeqno=1\nstale copy\n");
    CAdminDlg dlg;
    dlg.OnInitDialog();
    SetQueueDirTo(dlg, target);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(CIniFile(settingsPath).GetString("laser", "queuedir"), target);
    EXPECT_FALSE(FileExists(target + "/cf5.ini"));
    EXPECT_EQ(ReadFile(target + "/old-cf5.ini"), "[Settings]\nXfer=0\nSeqno=5\n");
    EXPECT_EQ(CIniFile(target + "/cf1.ini").GetString("Files", "Data1"), target + "/df1");
    std::vector<std::string> current;
    CIniFile(settingsPath).GetKeys("CurrentJobs", current);
    EXPECT_EQ(current, std::vector<std::string>{target + "/cf1.ini"});
}

TEST_F(AdminDlg, FailedCopyIsUndoneAndRetryWorks) {
    const std::string dir = MakeQueue("laser");
    MakeJob(dir, 1);
    MakeJob(dir, 2);
    const std::string settings = "[Queues]\nQueue1=laser\n[laser]\nqueuedir=" + dir +
                                 "\n[CurrentJobs]\n" + dir + "/cf1.ini=laser\n" + dir +
                                 "/cf2.ini=laser\n";
    WriteFile(settingsPath, settings);
    const std::string target = tmp.file("target");
    ::mkdir(target.c_str(), 0755);
    // On Linux every write to /dev/full fails for lack of space, so the copy of df2 breaks off
    // partway through the move.
    ASSERT_EQ(::symlink("/dev/full", (target + "/df2").c_str()), 0);
    CAdminDlg dlg;
    dlg.OnInitDialog();
    SetQueueDirTo(dlg, target);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Write error on " + target + "/df2:\n", 0), 0u);
    EXPECT_EQ(CIniFile(settingsPath).GetString("laser", "queuedir"), dir);
    std::vector<std::string> current;
    CIniFile(settingsPath).GetKeys("CurrentJobs", current);
    EXPECT_EQ(current, (std::vector<std::string>{dir + "/cf1.ini", dir + "/cf2.ini"}));
    // Files of job 1 that were already copied are taken back, and the settings still name the old
    // directory, so the queue goes on as before.
    EXPECT_FALSE(FileExists(target + "/cf1.ini"));
    EXPECT_FALSE(FileExists(target + "/df1"));
    EXPECT_TRUE(Posted().empty());

    ::unlink((target + "/df2").c_str());
    // Boxes accumulate over the test, so the first failure is cleared before the retry is judged.
    boxes.clear();
    // The dialog still shows target after the failure, so Set alone repeats the move without
    // browsing again.
    dlg.OnSetQueueDir();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(CIniFile(settingsPath).GetString("laser", "queuedir"), target);
    EXPECT_EQ(ReadFile(target + "/df2"), "job 2");
}

TEST_F(AdminDlg, ChangeInTheOldDirectoryDuringTheCopyUndoesTheMove) {
    const std::string dir = MakeQueue("laser");
    MakeJob(dir, 1);
    WriteFile(dir + "/notes", "before");
    const std::string settings = "[Queues]\nQueue1=laser\n[laser]\nqueuedir=" + dir +
                                 "\n[CurrentJobs]\n" + dir + "/cf1.ini=laser\n";
    WriteFile(settingsPath, settings);
    const std::string target = tmp.file("target");
    ::mkdir(target.c_str(), 0755);
    // Copying df1 writes through this link into the old directory's notes: the old
    // directory changes while the move runs, as when the server takes up a job.
    ASSERT_EQ(::symlink((dir + "/notes").c_str(), (target + "/df1").c_str()), 0);
    CAdminDlg dlg;
    dlg.OnInitDialog();
    SetQueueDirTo(dlg, target);
    ASSERT_EQ(boxes.size(), 1u);
    // A change noticed during the copy gives the same message as a printing job. The whole move is
    // undone, the copied queue.ini included.
    EXPECT_EQ(boxes[0].rfind("This queue is busy now!", 0), 0u);
    EXPECT_EQ(CIniFile(settingsPath).GetString("laser", "queuedir"), dir);
    EXPECT_EQ(CIniFile(settingsPath).GetString("CurrentJobs", (dir + "/cf1.ini").c_str()), "laser");
    EXPECT_FALSE(FileExists(target + "/cf1.ini"));
    EXPECT_FALSE(FileExists(target + "/queue.ini"));
    EXPECT_TRUE(Posted().empty());
}

// Arrow keys and the wheel change the queue without the list closing: the shown
// directory follows, and Set Dir moves the queue that is shown.
TEST_F(AdminDlg, ShownDirectoryFollowsKeysAndWheel) {
    const std::string alpha = MakeQueue("alpha");
    const std::string beta = MakeQueue("beta");
    MakeJob(beta, 1);
    WriteFile(settingsPath, "[Queues]\nQueue1=alpha\nQueue2=beta\n[alpha]\nqueuedir=" + alpha +
                                "\n[beta]\nqueuedir=" + beta + "\n");
    CAdminDlg dlg;
    dlg.OnInitDialog();
    QComboBox* list = dlg.QueueList();
    ASSERT_EQ(list->currentText(), "alpha");
    EXPECT_EQ(dlg.QueueDirText().toStdString(), alpha);

    // OnQueueCloseUp is not called here, in contrast to the tests that set the index themselves:
    // the dialog has to notice the new selection on its own.
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentText(), "beta");
    EXPECT_EQ(dlg.QueueDirText().toStdString(), beta);

    const QPointF at(list->rect().center());
    // An angle of 120 is one notch of a common wheel. Turned away from the user it selects the
    // previous entry, here from beta back to alpha.
    QWheelEvent up(at, list->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &up);
    ASSERT_EQ(list->currentText(), "alpha");
    EXPECT_EQ(dlg.QueueDirText().toStdString(), alpha);

    // Beta is selected by key again, so that a dialog still holding on to the first queue would
    // move alpha and fail the checks below.
    QTest::keyClick(list, Qt::Key_Down);
    const std::string target = tmp.file("target");
    ::mkdir(target.c_str(), 0755);
    SetQueueDirTo(dlg, target);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    const CIniFile settings(settingsPath);
    EXPECT_EQ(settings.GetString("beta", "queuedir"), target);
    EXPECT_EQ(settings.GetString("alpha", "queuedir"), alpha);
    EXPECT_EQ(ReadFile(target + "/df1"), "job 1");
}

TEST(AdminApp, HelpFileIsTheAdministratorsPageOfTheManual) {
    // The page name is appended to a directory that already ends in a slash. An empty directory
    // gives an empty path, not a bare file name.
    EXPECT_EQ(CAdminApp::MakeHelpFilePath("/opt/volen/manual/"), "/opt/volen/manual/volenadm.html");
    EXPECT_EQ(CAdminApp::MakeHelpFilePath(""), "");
}

TEST_F(AdminDlg, HelpShowsItsPageInTheHelpWindowWhichClosesWithTheDialog) {
    CAdminDlg dlg;
    dlg.show();
    QPushButton* help = nullptr;
    // The button is found by its label with the mnemonic mark removed. text() returns a copy, so
    // the button itself keeps its '&' for the check below.
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->text().remove('&') == "Help")
            help = b;
    ASSERT_NE(help, nullptr);
    // Alt and a letter of its own reach it.
    EXPECT_TRUE(help->text().contains('&')) << help->text().toStdString();
    help->click();
    ASSERT_NE(FindHelpWindow(), nullptr);
    EXPECT_TRUE(FindHelpWindow()->isVisible());
    // Only the file name of the page is compared, so the test does not depend on where the manual
    // was found.
    EXPECT_EQ(QFileInfo(FindHelpWindow()->Browser()->source().toLocalFile()).fileName(),
              "volenadm.html");
    EXPECT_TRUE(boxes.empty());
    dlg.done(QDialog::Accepted);
    // Closing the dialog must close the help window too, and the lookup then gives a null pointer.
    EXPECT_EQ(FindHelpWindow(), nullptr);
}

// F1 anywhere in the window is its Help button.
TEST_F(AdminDlg, F1OpensItsPageAsHelpDoes) {
    CAdminDlg dlg;
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    // The key goes to the widget that has the focus, as a real key press would, or to the dialog
    // itself when none has it.
    QWidget* focus = dlg.focusWidget() ? dlg.focusWidget() : &dlg;
    QTest::keyClick(focus, Qt::Key_F1);
    ASSERT_NE(FindHelpWindow(), nullptr);
    EXPECT_EQ(QFileInfo(FindHelpWindow()->Browser()->source().toLocalFile()).fileName(),
              "volenadm.html");
    // This also closes the help window, so it is not left for a later test to find.
    dlg.done(QDialog::Accepted);
}

// A long directory does not widen the window: it shows in a field of the window's width,
// whole when read.
TEST_F(AdminDlg, LongDirectoriesDoNotWidenTheWindow) {
    const std::string alpha = MakeQueue("alpha");
    WriteFile(settingsPath, "[Queues]\nQueue1=alpha\n[alpha]\nqueuedir=" + alpha + "\n");
    CAdminDlg shortDlg;
    shortDlg.OnInitDialog();
    // The width with a short directory is the measure; the long one may exceed it by at most 10
    // pixels.
    const int width = shortDlg.sizeHint().width();

    // Two levels of 120 characters make a path far wider than the window while each name stays
    // below the usual limit of 255.
    const std::string deep = root + "/" + std::string(120, 'd') + "/" + std::string(120, 'e');
    ::mkdir((root + "/" + std::string(120, 'd')).c_str(), 0755);
    ::mkdir(deep.c_str(), 0755);
    WriteFile(deep + "/queue.ini", "[Settings]\nType=1\n");
    WriteFile(settingsPath, "[Queues]\nQueue1=alpha\n[alpha]\nqueuedir=" + deep + "\n");
    CAdminDlg longDlg;
    longDlg.OnInitDialog();
    // The full text must still be readable from the field, so shortening the path to keep the
    // window narrow would fail here.
    EXPECT_EQ(longDlg.QueueDirText().toStdString(), deep);
    EXPECT_LE(longDlg.sizeHint().width(), width + 10);
}

// The About box is wide enough for its whole title in the title bar, which the window
// manager writes in bold beside its icon and buttons.
TEST(AdminAbout, TheTitleFitsItsTitleBar) {
    CAdminAboutDlg about;
    about.show();
    QCoreApplication::processEvents();
    // The bold setting is made on a copy of the font, so measuring does not change the box.
    QFont bold = about.font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    EXPECT_EQ(about.windowTitle().toStdString(), "Volen Administrator 1.2");
    // The title's width in bold plus four line heights is the least width allowed; the extra
    // leaves room for the icon and the buttons and grows with the font.
    EXPECT_GE(about.width(), fm.horizontalAdvance(about.windowTitle()) + 4 * fm.height());
}
