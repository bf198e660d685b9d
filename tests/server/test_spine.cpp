// Start-up, the log writer, timeouts, the administrator's message and shutdown.
#include "common/inifile.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "server/mainframe.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "tests/serverfixture.h"
#include "tests/serverprocess.h"
#include "ui/document.h"
#include "ui/rootdirdlg.h"
#include "ui/selectdirdlg.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using namespace testsupport;

namespace {

// Restarts the search one character past the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A start-up with no queue root stored, answered by a script of dialog results.
class StartupPaths : public ::testing::Test {
protected:
    // Prepares only the surroundings. Each test still writes its own volen.ini and calls
    // InitInstance itself, because the contents of that file decide which start-up path is taken.
    void SetUp() override {
        ::setenv("VOLEN_WINDIR", dir.path().c_str(), 1);
        WriteFile(dir.file("protocol.ini"), FreeLpdProtocols());
        // The lambda keeps a pointer to this fixture, so it has to be dropped before boxes and
        // answers are destroyed; StopServerApp in TearDown does that.
        platform::SetMessageBoxResponder([this](const std::string& text, UINT type) {
            boxes.push_back(text);
            // Scripted answers are used up first and later boxes get their default button, so a
            // test lists just the answers that matter to it.
            return answers.empty() ? platform::DefaultButton(type) : Next();
        });
    }
    void TearDown() override { StopServerApp(); }
    // Takes the answers in order from the front. The caller has to check for an empty list first,
    // since front() on an empty vector is undefined.
    int Next() {
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    TempDir dir;
    std::vector<std::string> boxes;
    std::vector<int> answers;
};

} // namespace

// The path is: dialog cancelled, box answered with Retry, dialog cancelled again, end. Two dialogs
// but one box show that the second cancel ends the start-up without another question.
TEST_F(StartupPaths, NoQueueRootCancelRetryCancelEnds) {
    WriteFile(dir.file("volen.ini"), "[Settings]\nIni=" + dir.file("volen.ini") + "\n");
    int dialogs = 0;
    platform::SetDialogResponder([&](QDialog&) {
        ++dialogs;
        return platform::IDCANCEL;
    });
    // One answer is enough. An unexpected second box would get its default button and then fail
    // the count of boxes below.
    answers = {platform::IDRETRY};
    EXPECT_FALSE(GetServerApp().InitInstance());
    EXPECT_EQ(dialogs, 2);
    ASSERT_EQ(boxes.size(), 1u); // the question is asked once
    EXPECT_NE(boxes[0].find("requires a root directory"), std::string::npos);
    // An abandoned start-up must not have stored a queue root.
    EXPECT_EQ(CIniFile(dir.file("volen.ini")).GetString("Settings", "QueueDir"), "");
}

TEST_F(StartupPaths, ChosenQueueRootIsStored) {
    WriteFile(dir.file("volen.ini"), "[Settings]\nIni=" + dir.file("volen.ini") + "\n");
    const std::string chosen = dir.file("myroot");
    // One responder serves both dialogs and tells them apart by dynamic_cast. It is entered a
    // second time from inside its own first call, because OnOwnDir opens the chooser while the
    // root dialog is still being answered.
    platform::SetDialogResponder([&](QDialog& d) {
        if (auto* root = dynamic_cast<CRootDirDlg*>(&d)) {
            root->OnOwnDir(); // runs the chooser below
            root->OnOK();     // makes the directory
            return platform::IDOK;
        }
        if (auto* chooser = dynamic_cast<CSelectDirDlg*>(&d)) {
            // The directory does not exist yet when it is chosen; OnOK of the root dialog creates
            // it afterwards.
            chooser->SetCurrentDirectory(chosen);
            chooser->OnSelect();
            return platform::IDOK;
        }
        return platform::IDCANCEL;
    });
    ASSERT_TRUE(GetServerApp().InitInstance());
    EXPECT_EQ(CIniFile(dir.file("volen.ini")).GetString("Settings", "QueueDir"), chosen);
    EXPECT_EQ(GetServerApp().GetQueueRoot(), chosen);
    // The chosen root is already in use, not just stored: start-up has made the log directory
    // below it.
    EXPECT_TRUE(CServerApp::DirectoryExists(chosen + "/logfiles"));
}

TEST_F(StartupPaths, MissingSettingsFileFallsBackToProgramDirectory) {
    ::mkdir(dir.file("q").c_str(), 0755);
    // Ini points into the directory "gone", which the test does not make, so the settings file it
    // names cannot be there. QueueDir is valid, which keeps the root dialog out of this test.
    WriteFile(dir.file("volen.ini"), "[Settings]\nQueueDir=" + dir.file("q") +
                                         "\nIni=" + dir.file("gone/volen.ini") + "\n");
    ASSERT_TRUE(GetServerApp().InitInstance());
    const std::string expected = GetServerApp().GetModuleDirectory() + "volen.ini";
    // The replacement path is also written back to the bootstrap file, not just used for this run.
    EXPECT_EQ(CIniFile(dir.file("volen.ini")).GetString("Settings", "Ini"), expected);
    EXPECT_EQ(GetServerApp().GetIniPath(), expected);
    // Close before the files are deleted: shutdown writes the window placement to the settings
    // file, which could bring a deleted one back. TearDown then finds the window closed and does
    // not close it again.
    GetMainFrame()->OnClose();
    // The program directory is the build tree.
    ::unlink(expected.c_str());
    ::unlink((GetServerApp().GetModuleDirectory() + "protocol.ini").c_str());
}

TEST_F(StartupPaths, LogDirectoryThatCannotBeMade) {
    ::mkdir(dir.file("q").c_str(), 0755);
    // A regular file under the directory's name blocks its creation even for root, whom a missing
    // write permission would not stop.
    WriteFile(dir.file("q/logfiles"), "a file in the way");
    // Without a log directory the log file is opened in the current directory.
    const auto cwd = std::filesystem::current_path();
    // The current directory belongs to the whole process. It is moved so that the log file lands
    // among the test's own files, and has to be put back for the tests that follow.
    std::filesystem::current_path(dir.path());
    WriteFile(dir.file("volen.ini"),
              "[Settings]\nQueueDir=" + dir.file("q") + "\nIni=" + dir.file("volen.ini") + "\n");
    ASSERT_TRUE(GetServerApp().InitInstance());
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Error making log file directory"), std::string::npos);
    // An empty path, not the one that failed, marks that there is no log directory.
    EXPECT_EQ(GetServerApp().GetLogDirectory(), "");
    // Shutdown still writes log lines, so the window is closed while the current directory is the
    // temporary one.
    GetMainFrame()->OnClose();
    std::filesystem::current_path(cwd);
}

// Adds nothing to ServerFixture but the suite's name. The server does not start in SetUp; each
// test calls StartServer first, with its own configuration if it needs one.
class Spine : public ServerFixture {};

TEST_F(Spine, LogLinesAndStamps) {
    ServerConfig config;
    // The text lands directly behind the Ini line of the settings file, still inside [Settings],
    // so it needs no section heading.
    config.settings = "LogfileTimestamp=1000\n";
    StartServer(config);
    CMainFrame& f = frame();
    // The setting is multiplied by 60: 1000 gives 60000, which would not fit a signed 16-bit
    // integer.
    EXPECT_EQ(f.GetLogStampInterval(), 1000 * 60);
    // An entry is cut at its first line break, so "second line" must not reach the log.
    f.WriteLog("first line\nsecond line", LOG_WARNING);
    // A level outside the known ones is still logged, under the label "Unknown".
    f.WriteLog("odd level", 7);
    // With the break at the very start nothing is left before it, and the rest of the text must
    // not appear either.
    f.WriteLog("\nnothing before the break", LOG_INFO);
    f.LogMessage(65000, LOG_INFO);
    const std::string log = LogText();
    EXPECT_EQ(log.rfind("Time: ", 0), 0u) << log; // the first entry of a run is stamped
    // The long stamp interval keeps a second stamp from falling due while the test runs, so the
    // count is exact.
    EXPECT_EQ(CountOf(log, "Time: "), 1);
    EXPECT_NE(log.find("\nWarning: first line\n"), std::string::npos);
    EXPECT_EQ(log.find("second line"), std::string::npos);
    EXPECT_NE(log.find("\nUnknown: odd level\n"), std::string::npos);
    EXPECT_EQ(log.find("nothing before"), std::string::npos);
    EXPECT_NE(log.find("Information: Unknown message id 65000"), std::string::npos);
}

TEST_F(Spine, ErrorEntryOpensTheLogWindow) {
    StartServer();
    // The information entry comes first to show that logging alone leaves the window closed;
    // without it the check after the error entry would prove little.
    frame().WriteLog("just information", LOG_INFO);
    EXPECT_EQ(app().FindDocument(IDR_LOG), nullptr);
    frame().WriteLog("something failed", LOG_ERROR);
    EXPECT_NE(app().FindDocument(IDR_LOG), nullptr);
}

TEST_F(Spine, PurgeByAgeAndHugeExpiry) {
    StartServer();
    const std::string logs = root() + "/logfiles/";
    WriteFile(logs + "19990101.log", "old");
    WriteFile(logs + "19990102.log", "recent");
    // Sets access and modification time back by whole days of 86400 seconds, so 8 days are 691200
    // seconds.
    const auto age = [](const std::string& path, int days) {
        const time_t t = std::time(nullptr) - days * 86400;
        utimbuf times{t, t};
        ::utime(path.c_str(), &times);
    };
    // The ages lie one day on either side of the 7-day expiry used below. Both names begin with
    // 1999, so the survival of the second file shows that the file time counts and not the name.
    age(logs + "19990101.log", 8);
    age(logs + "19990102.log", 6);
    // A huge expiry in days must not wrap into a cut-off in the future.
    CIniFile(app().GetIniPath()).WriteInt("Settings", "LogfileExpire", 30000);
    // 30000 days are 2,592,000,000 seconds, more than the signed 32-bit maximum of 2,147,483,647.
    // Wrapped, they would become -1,702,967,296, the cut-off would lie in the future and both
    // files would be deleted.
    app().PurgeLogFiles();
    EXPECT_TRUE(FileExists(logs + "19990101.log"));
    // The change is made in the file alone while the server runs, so the purge has to read the
    // expiry afresh at each call.
    CIniFile(app().GetIniPath()).WriteInt("Settings", "LogfileExpire", 7);
    app().PurgeLogFiles();
    EXPECT_FALSE(FileExists(logs + "19990101.log"));
    EXPECT_TRUE(FileExists(logs + "19990102.log"));
    EXPECT_NE(LogText().find("Purging logfile " + logs + "19990101.log"), std::string::npos);
}

TEST_F(Spine, Timeouts) {
    StartServer();
    CMainFrame& f = frame();
    // Start-up may leave a timeout for the splash window. Closing it gives the test an empty list
    // and a stopped timer to count from.
    app().CloseSplash();
    EXPECT_EQ(f.GetTimerId(), 0u);
    EXPECT_EQ(f.AddTimeout(4, 0), 0); // no such type
    EXPECT_EQ(f.AddTimeout(TIMEOUT_TRANSACTION, 7), 1);
    // Adding the same type and number again reports success but keeps the one entry, as the size
    // check shows.
    EXPECT_EQ(f.AddTimeout(TIMEOUT_TRANSACTION, 7), 1);
    EXPECT_EQ(f.GetTimeouts().size(), 1u);
    EXPECT_NE(f.GetTimerId(), 0u);

    // A deadline 3.5 periods behind catches up one period per tick.
    const DWORD now = platform::GetTickCount();
    // DWORD arithmetic is unsigned and wraps, so the differences hold even when the tick count is
    // still below 35000.
    f.GetTimeouts()[0].deadline = now - 35000;
    for (int tick = 1; tick <= 5; ++tick) {
        f.OnTimer();
        // The period is 10000. Ticks 1 to 4 move the deadline to now-25000, now-15000, now-5000
        // and now+5000; the fifth finds it in the future and leaves it, hence the cap at 4.
        const DWORD expected = now - 35000 + static_cast<DWORD>(std::min(tick, 4)) * 10000;
        EXPECT_EQ(f.GetTimeouts()[0].deadline, expected) << "tick " << tick;
    }

    // Across the wrap of the tick count: a deadline just "below" zero has passed.
    f.GetTimeouts()[0].deadline = now - 1000;
    // New entries go to the end of the list, so the splash gets index 1 and the filter index 2;
    // the lines below rely on that.
    f.AddTimeout(TIMEOUT_SPLASH, 0);
    f.AddTimeout(TIMEOUT_FILTER, 0);
    f.GetTimeouts()[1].deadline = now - 1;    // the splash expires and removes itself
    f.GetTimeouts()[2].deadline = now - 1000; // the entry after it still runs this tick
    f.OnTimer();
    // Removing the splash during the pass moves the filter from index 2 to 1. A loop that stepped
    // on regardless would skip it and leave its deadline unchanged.
    ASSERT_EQ(f.GetTimeouts().size(), 2u);
    EXPECT_EQ(f.GetTimeouts()[1].type, TIMEOUT_FILTER);
    // The filter's period of 15000 is added to the old deadline and not to the current time, which
    // gives now+14000.
    EXPECT_EQ(f.GetTimeouts()[1].deadline, now - 1000 + 15000);

    f.RemoveTimeout(TIMEOUT_FILTER, 0);
    // With the last entry gone the timer has to stop; the first AddTimeout above had started it.
    f.RemoveTimeout(TIMEOUT_TRANSACTION, 7);
    EXPECT_TRUE(f.GetTimeouts().empty());
    EXPECT_EQ(f.GetTimerId(), 0u);
}

TEST_F(Spine, AdminMessageFromAnotherProcess) {
    StartServer();
    platform::SetBroadcastReceiver(frame().GetSafeHwnd());
    // Sends from a forked child and reports whether that worked. The child leaves through _exit,
    // so it runs none of the exit handlers and destructors copied from the test process, and its
    // exit status carries the result.
    const auto broadcast = [](WPARAM w, LPARAM l) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(platform::BroadcastMessage(AdminMessageId(), w, l) ? 0 : 1);
        int status = 0;
        ::waitpid(child, &status, 0);
        // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal counts
        // as a failure.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    frame().show();
    // The second number selects the command, the first is its argument: (0, 1) hides the window,
    // (1, 1) shows it again, (0, 2) makes the server take up a changed queue root.
    ASSERT_TRUE(broadcast(0, 1));
    // The message comes from outside and takes effect when this process handles events, so the
    // result is awaited with WaitFor and not checked at once.
    EXPECT_TRUE(WaitFor([&] { return frame().IsHiddenByAdmin() == TRUE; }));
    EXPECT_FALSE(frame().isVisible());

    const std::string newRoot = windir() + "/newroot";
    // The root has to be stored before the message goes out: the message carries two numbers and
    // no path, so the server must read the new one from the file.
    CIniFile("volen.ini").WriteString("Settings", "QueueDir", newRoot);
    ASSERT_TRUE(broadcast(0, 3)); // a queue moved: nothing to do
    ASSERT_TRUE(broadcast(0, 2));
    EXPECT_TRUE(WaitFor([&] { return app().GetQueueRoot() == newRoot; }));
    EXPECT_EQ(app().GetLogDirectory(), newRoot + "/logfiles/");

    ASSERT_TRUE(broadcast(1, 1));
    EXPECT_TRUE(WaitFor([&] { return frame().isVisible(); }));
    EXPECT_FALSE(frame().IsHiddenByAdmin());
    // Withdrawn while the window still exists; TearDown destroys it afterwards.
    platform::SetBroadcastReceiver(nullptr);
}

TEST_F(Spine, ShutdownWritesPlacementAndVisibleList) {
    StartServer();
    app().OpenWindow(IDR_LOG);
    app().OpenWindow(IDR_PRINTSTATUS);
    // Closing the queue status window leaves the two opened above. They are listed as
    // "PrintStatus,Log" although the log was opened first, so the list does not follow the order
    // of opening.
    app().GetTemplate(IDR_QSTATUS)->CloseDocument();
    frame().OnClose();
    const CIniFile ini(app().GetIniPath());
    EXPECT_EQ(ini.GetString("WindowPos", "Visible"), "PrintStatus,Log");
    EXPECT_NE(ini.GetString("WindowPos", "Main"), "");
    EXPECT_NE(LogText().find("Shutting down the print server"), std::string::npos);
}

TEST_F(Spine, CreateDirectoryPathMakesEveryLevel) {
    StartServer();
    TempDir dir;
    WriteFile(dir.file("file"), "");
    ::mkdir(dir.file("have").c_str(), 0755);
    // A directory that already exists counts as made. A regular file in the way does not, whether
    // it is the last part of the path or one in the middle.
    const struct {
        std::string path;
        bool made;
    } cases[] = {
        {dir.file("one"), true},        {dir.file("a/b/c"), true},
        {dir.file("d/e/f/"), true}, // a typed path often ends in '/'
        {dir.file("g//h"), true},       {dir.file("have"), true},
        {dir.file("have/"), true},      {dir.file("file"), false},
        {dir.file("file/sub/"), false},
    };
    for (const auto& c : cases) {
        // A BOOL may hold any non-zero value for true, so it is compared with FALSE before it
        // meets a bool.
        EXPECT_EQ(app().CreateDirectoryPath(c.path) != FALSE, c.made) << c.path;
        EXPECT_EQ(std::filesystem::is_directory(c.path), c.made) << c.path;
    }
}

TEST_F(Spine, CloseWhilePrintingWaitsForTheJob) {
    StartServer();
    frame().BeginPrintJob();
    // SendMessage returns after the window has handled the message, so the refusal to close can be
    // checked straight away.
    platform::SendMessage(frame().GetSafeHwnd(), platform::WM_CLOSE, 0, 0);
    EXPECT_FALSE(frame().IsClosed());
    EXPECT_TRUE(frame().IsClosePending());
    frame().EndPrintJob();
    // The postponed close may arrive through the event loop after EndPrintJob has returned, hence
    // the wait.
    EXPECT_TRUE(WaitFor([&] { return frame().IsClosed(); }));
}

TEST(VolenProgram, StopsInOrderOnSigterm) {
    TempDir dir;
    ::mkdir(dir.file("queues").c_str(), 0755);
    // The real program runs here in a process of its own, so settings, queue and protocols must be
    // on disk before it is spawned.
    WriteFile(dir.file("volen.ini"),
              "[Settings]\nQueueDir=" + dir.file("queues") + "\nIni=" + dir.file("volen.ini") +
                  "\n[Queues]\nQueue1=Text\n[Text]\nqueuedir=" + dir.file("queues/text") + "\n");
    ::mkdir(dir.file("queues/text").c_str(), 0755);
    WriteFile(dir.file("queues/text/queue.ini"), "[Settings]\nEnabled=1\nRunning=1\n");
    WriteFile(dir.file("protocol.ini"), FreeLpdProtocols());
    const pid_t pid = SpawnVolen(dir.path());
    ASSERT_GT(pid, 0);

    const auto logText = [&] {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("queues/logfiles")))
            all += ReadFile(e.path());
        return all;
    };
    bool started = false;
    // 200 rounds of 50 ms give the server about ten seconds to start.
    for (int i = 0; i < 200 && !started; ++i) {
        ::usleep(50000);
        // FileExists has to come first: directory_iterator throws while the log directory is still
        // missing.
        started = FileExists(dir.file("queues/logfiles")) &&
                  logText().find("WinSock vendor info") != std::string::npos;
    }
    ASSERT_TRUE(started);
    ::usleep(300000); // let the event loop run
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A process that died of SIGTERM would fail here; a normal exit with status 0 shows that the
    // signal led to an ordinary shutdown.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(logText().find("Information: Starting Volen"), std::string::npos);
    EXPECT_NE(logText().find("Shutting down the print server"), std::string::npos);
    EXPECT_NE(CIniFile(dir.file("volen.ini")).GetString("WindowPos", "Main"), "");
}

// A stop asked for while the start-up clean-up runs waits for it: the clean-up is
// finished and the server ends in order, instead of dying by the signal half-way.
TEST(VolenProgram, SigtermDuringTheStartupCleanupEndsInOrderAfterIt) {
    ServerProcess server;
    // Enough debris that the clean-up (a removal and a log line each) outlasts the start.
    for (int n = 1; n <= 4000; ++n)
        WriteFile(server.queueDir() + "/df" + std::to_string(n), "x");
    ASSERT_TRUE(server.Start()) << server.LogText();
    // Start returns as soon as the port answers, so the signal is meant to arrive while the files
    // are still being removed. Stop returns false if it had to kill the server after ten seconds.
    ASSERT_TRUE(server.Stop()) << server.LogText();
    EXPECT_EQ(server.EndText(), "exit status 0") << server.StderrText();
    const std::string log = server.LogText();
    EXPECT_NE(log.find("Finished queue cleanup"), std::string::npos);
    EXPECT_NE(log.find("Shutting down the print server"), std::string::npos);
    const std::vector<std::string> left = server.QueueFiles();
    // None of the 4000 data files may be left, which shows that the clean-up ran to its end and
    // was not cut short.
    EXPECT_EQ(std::count_if(left.begin(), left.end(),
                            [](const std::string& name) { return name.rfind("df", 0) == 0; }),
              0);
}

TEST_F(Spine, QueueMovedReloadsTheCurrentJobs) {
    StartServer();
    const std::string job = root() + "/cf7.ini";
    WriteFile(job, "[Settings]\nXfer=0\n");
    CIniFile(app().GetIniPath()).WriteString("CurrentJobs", job.c_str(), "Text");
    // This entry names a file that does not exist, so the reload has to leave it out and keep
    // cf7.ini alone.
    CIniFile(app().GetIniPath()).WriteString("CurrentJobs", (root() + "/gone.ini").c_str(), "Text");
    // Called directly instead of broadcast, so the list can be checked without waiting.
    frame().OnAdminMessage(0, 3);
    EXPECT_EQ(frame().GetQueueMgr().GetCurrentJobs(), std::vector<std::string>{job});
}
