// The job driver and the scheduler on a running server with a private CUPS scheduler:
// printer checks and suspensions, copies, skipped data files, removal, job order and the
// spooler throttle.
#include "common/inifile.h"
#include "engine/printjobstate.h"
#include "platform/printers.h"
#include "server/printengine.h"
#include "server/queuemgr.h"
#include "tests/cupsfixture.h"
#include "tests/serverfixture.h"
#include "tests/testsupport.h"
#include "ui/cmdtarget.h"
#include "ui/frameloc.h"
#include "ui/qstatusdoc.h"
#include "ui/qstatusview.h"

#include <QListWidget>
#include <QTimer>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace testsupport;

namespace {

// Queue types for the server configuration. No test here gives a kNameOnly queue a Device, yet
// jobs in those queues run to their end, so they serve the tests that read the log alone.
constexpr int kText = 0;
constexpr int kPassThrough = 1;
constexpr int kNameOnly = 3;

// The scheduler is built at the first call and lives until the process ends. Tests share its
// destinations and what the recorders have collected, so each test picks destination names of its
// own.
CupsScheduler& Cups() {
    static CupsScheduler scheduler;
    return scheduler;
}

// The search moves on by one character after a hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class PrintEngine : public ServerFixture {
protected:
    // A fatal failure here makes gtest skip the test body. The queues are suspended last; a test
    // then either calls PrintJob itself, which prints from a suspended queue too, or sets a queue
    // running to try the scheduler.
    void SetUp() override {
        ASSERT_TRUE(Cups().ok()) << Cups().error();
        platform::InstallPrinterSections();
        ServerConfig config;
        config.queues = {
            {"raw", kPassThrough}, {"text", kText}, {"plain", kNameOnly}, {"other", kNameOnly}};
        StartServer(config);
        WriteWinIni("");
        // Several tests expect an exact number of boxes, so the list has to start empty.
        boxes.clear(); // start-up boxes are not ours
        for (const char* q : {"raw", "text", "plain", "other"})
            qm().SetQueueRunning(q, FALSE); // nothing prints before the test asks
    }
    CQueueMgr& qm() { return frame().GetQueueMgr(); }
    std::string QueueIni(const std::string& q) { return QueueDir(q) + "/queue.ini"; }

    // The real win.ini: the spooler is on, plus the given sections.
    void WriteWinIni(const std::string& extra) {
        WriteFile(windir() + "/win.ini", "[windows]\nspooler=yes\n" + extra);
    }
    // Device holds three parts separated by commas: printer name, driver and port, as in
    // "gone,CUPS,CUPS:".
    void SetPrinter(const std::string& q, const std::string& device) {
        CIniFile(QueueIni(q)).WriteString("Settings", "Device", device);
    }

    // A complete job received the way the receivers store it.
    std::string AddJob(const std::string& q, const std::string& control,
                       const std::vector<std::string>& data) {
        // The steps follow a receiver: take a number, start and parse the control file, store each
        // data file and report it, then declare the job done. The checks are EXPECT because
        // gtest's ASSERT macros cannot be used in a function that returns a value.
        const int seqno = qm().NextSeqno(q);
        EXPECT_GT(seqno, 0);
        EXPECT_TRUE(qm().StartControlFile(q, seqno, "cfA001host"));
        EXPECT_TRUE(qm().ParseControlFile(control, seqno, q));
        for (size_t i = 0; i < data.size(); ++i) {
            // The name has to match the one Control() writes: i = 1 gives "dfA1host" here and the
            // line "ldfA1host" there.
            CDataFile file = qm().CreateDataFile(q, seqno, "dfA" + std::to_string(i) + "host");
            EXPECT_TRUE(file.IsOpen());
            EXPECT_TRUE(file.Write(data[i]));
            EXPECT_TRUE(file.Close());
            qm().OnDataFileDone(q, seqno);
        }
        qm().IsDone(q, seqno);
        return qm().GetJobIniPath(q, seqno);
    }
    // Control(2, 2) gives the lines Hclienthost, Puser, Jjob, -N2, ldfA0host and ldfA1host. For
    // one copy the -N line is left out.
    std::string Control(int files, int copies = 1) {
        std::string control = "Hclienthost\nPuser\nJjob\n";
        if (copies != 1)
            control += "-N" + std::to_string(copies) + "\n";
        for (int i = 0; i < files; ++i)
            control += "ldfA" + std::to_string(i) + "host\n";
        return control;
    }
    // Looks the path up in the queue manager's list and not on disk, so the list and the job's
    // file can be checked apart from each other.
    bool Listed(const std::string& jobIni) {
        const auto& jobs = qm().GetCurrentJobs();
        return std::find(jobs.begin(), jobs.end(), jobIni) != jobs.end();
    }
    // The name comes back even if adding the printer failed; the failure is recorded and the test
    // runs on.
    std::string CupsPrinter(const std::string& name) {
        const std::string error = Cups().AddRawPrinter(name);
        EXPECT_EQ(error, "") << error;
        return name;
    }
};

// ---- Printer failures ----

struct Failure {
    const char* what;
    // Runs after the row's settings are reset and before the job is added. The lambdas refer to
    // locals of the test, so the table must not outlive them.
    std::function<void()> arrange;
    // Where a box is expected, the log has the same text with blanks in place of the box's line
    // breaks.
    std::string log;    // start of the log line
    std::string box;    // start of the box, "" for none
    std::string status; // queue.ini Status
};

// Every row breaks one thing and prints one job. Whatever the cause, the outcome is the same:
// queue suspended, job held and still listed, engine idle again.
TEST_F(PrintEngine, EachPrinterFailureSuspendsTheQueueAndHoldsTheJob) {
    // This printer exists, so in the NET: row the port is the one thing wrong.
    const std::string dest = CupsPrinter("rec");
    const std::string noDir = windir() + "/no/such/dir";
    const std::string deadSocket = windir() + "/nobody.sock";
    const Failure failures[] = {
        {"no printer", [] {}, "Windows has no default printer!", "", "No printer defined"},
        {"destination deleted",
         [&] {
             CupsPrinter("gone");
             SetPrinter("raw", "gone,CUPS,CUPS:");
             // The destination is deleted after the queue was pointed at it, so the queue still
             // names a printer that is gone. A failing ASSERT leaves just this lambda; the test
             // goes on.
             ASSERT_EQ(Cups().RunTool("lpadmin", {"-x", "gone"}), 0);
         },
         "Printer 'gone' is not defined by Windows Volen has suspended queue raw",
         "Printer 'gone' is not defined by Windows\nVolen has suspended queue raw",
         "Printer 'gone' not defined by Windows"},
        {"driver file missing",
         [&] {
             // The printer is listed under [devices], so the missing driver file is what stops the
             // job and not an unknown name.
             WriteWinIni("[devices]\nOld=HPPCL,LPT1:\n");
             SetPrinter("raw", "Old,HPPCL,LPT1:");
         },
         "Windows cannot load printer driver HPPCL.DRV File was not found. Volen has",
         "Windows cannot load printer driver HPPCL.DRV\nFile was not found.\nVolen",
         "Can't load print driver 'HPPCL.DRV'"},
        {"scheduler down",
         [&] {
             WriteWinIni("[devices]\nLaser=CUPS,CUPS:\n");
             SetPrinter("raw", "Laser,CUPS,CUPS:");
             ::setenv("CUPS_SERVER", deadSocket.c_str(), 1);
             // cupsSetServer acts on the calling thread. The environment variable set beside it
             // reaches threads and child processes that read it later.
             cupsSetServer(deadSocket.c_str());
         },
         "Windows cannot load printer driver CUPS.DRV Attempt was made to dynamically link",
         "Windows cannot load printer driver CUPS.DRV\nAttempt was made",
         "Can't load print driver 'CUPS.DRV'"},
        {"port not in [Ports]", [&] { SetPrinter("raw", dest + ",CUPS,NET:"); },
         "Port NET: is not defined by Windows Volen has suspended queue raw",
         "Port NET: is not defined by Windows\nVolen has suspended queue raw",
         "Port 'NET:' not defined by Windows"},
        {"no device context",
         [&] {
             WriteWinIni("[devices]\nFiles=PDF," + noDir + "\n");
             SetPrinter("raw", "Files,PDF," + noDir);
         },
         "Unable to print to Files", "", "Unable to print to Files"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        // Back to a known state: the row before may have changed win.ini and the Device.
        WriteWinIni("");
        CIniFile(QueueIni("raw")).DeleteKey("Settings", "Device");
        // The row before left the queue suspended. Without this, the check of Running below would
        // pass even if this row's failure suspended nothing.
        qm().SetQueueRunning("raw", TRUE);
        f.arrange();
        boxes.clear();
        const std::string job = AddJob("raw", Control(1), {"data"});
        PrintJob(qm(), job);
        ::setenv("CUPS_SERVER", Cups().socketPath().c_str(), 1);
        // The shared scheduler has to be reachable again for the next row and for later tests.
        // This stands before the checks because a failing ASSERT there would leave the function
        // and skip it.
        cupsSetServer(Cups().socketPath().c_str());

        const CIniFile queueIni(QueueIni("raw"));
        const CIniFile jobIni(job);
        // The defaults in these reads are the opposite of the expected values, so a key that was
        // not written fails the check.
        EXPECT_EQ(queueIni.GetInt("Settings", "Running", 1), 0);
        EXPECT_EQ(queueIni.GetString("Settings", "Status"), f.status);
        EXPECT_EQ(jobIni.GetInt("Settings", "Hold", 0), 1);
        EXPECT_EQ(jobIni.GetInt("Settings", "Print", 1), 0);
        EXPECT_TRUE(Listed(job));
        EXPECT_FALSE(IsPrintEngineBusy());
        EXPECT_NE(LogText().find(f.log), std::string::npos) << LogText();
        if (f.box.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            // rfind with position 0 matches at the start of the string or not at all, which makes
            // it a prefix test.
            EXPECT_EQ(boxes[0].rfind(f.box, 0), 0u) << boxes[0];
        }
    }
}

TEST_F(PrintEngine, ListedPortPassesAndTheJobPrintsOnCups) {
    const std::string dest = CupsPrinter("laser");
    RecordingListener* printer = Cups().Recorder(dest);
    ASSERT_NE(printer, nullptr);
    // The section has the port in small letters and the first device has it in capitals, so the
    // match must ignore case. "CUPS:" and "nocolon" are not listed here and still pass, unlike
    // "NET:" in the test above.
    WriteWinIni("[Ports]\nlpt1:=\n");
    // An old text makes sure that "Operational" is written by the print run and was not there
    // before.
    qm().SetQueueStatusText("raw", "Something old");
    size_t printed = 0;
    for (const char* port : {"LPT1:", "CUPS:", "nocolon"}) {
        SCOPED_TRACE(port);
        SetPrinter("raw", dest + ",CUPS," + port);
        const std::string job = AddJob("raw", Control(1), {std::string("data via ") + port});
        PrintJob(qm(), job);
        EXPECT_EQ(CIniFile(QueueIni("raw")).GetString("Settings", "Status"), "Operational");
        EXPECT_FALSE(Listed(job));
        EXPECT_FALSE(FileExists(job));
        // The recorder keeps its earlier connections, so the count to wait for grows with each
        // port: 1, 2, 3. The data reaches it some time after PrintJob returns, hence the wait.
        ASSERT_TRUE(printer->WaitForConnections(++printed, 60)) << Cups().LogTail();
        EXPECT_NE(printer->Connections().back().find(std::string("data via ") + port),
                  std::string::npos);
        EXPECT_TRUE(boxes.empty());
    }
    EXPECT_NE(LogText().find("Finished printing job raw:"), std::string::npos);
}

TEST_F(PrintEngine, TextJobPrintsOnCups) {
    const std::string dest = CupsPrinter("plainpaper");
    SetPrinter("text", dest + ",CUPS,CUPS:");
    const std::string job = AddJob("text", Control(1), {"hello\n"});
    PrintJob(qm(), job);
    EXPECT_FALSE(Listed(job));
    ASSERT_TRUE(Cups().Recorder(dest)->WaitForConnections(1, 60)) << Cups().LogTail();
    // A text queue renders its data, so the printer receives a PDF, where the raw queue above
    // delivers the data itself.
    EXPECT_EQ(Cups().Recorder(dest)->Connections()[0].rfind("%PDF", 0), 0u);
}

// ---- Data files, copies and removal ----

TEST_F(PrintEngine, CopiesPrintTheWholeJobEachTime) {
    // Empty data files are skipped with a log line each time they come up, which shows
    // the order in which the job visits them.
    const std::string job = AddJob("plain", Control(2, 2), {"", ""});
    // The paths are fetched before printing because the run removes the job's INI.
    const std::string df1 = CQueueMgr::GetDataFilePath(job, 1);
    const std::string df2 = CQueueMgr::GetDataFilePath(job, 2);
    PrintJob(qm(), job);
    const std::string log = LogText();
    const std::string e1 = "Printing -- data file '" + df1 + "' is empty";
    const std::string e2 = "Printing -- data file '" + df2 + "' is empty";
    // Each search starts at the hit before it, so all four succeed only in the order file 1, file
    // 2, file 1, file 2. A miss gives npos, and a search from npos misses as well, so checking the
    // last one is enough.
    const size_t a = log.find(e1);
    const size_t b = log.find(e2, a);
    const size_t c = log.find(e1, b);
    const size_t d = log.find(e2, c);
    EXPECT_NE(d, std::string::npos) << log;
    // Exactly two, which rules out a third copy.
    EXPECT_EQ(Count(log, e1), 2u);
    EXPECT_FALSE(Listed(job));
    EXPECT_FALSE(FileExists(job));
    EXPECT_NE(log.find("Finished printing job plain:"), std::string::npos);
}

TEST_F(PrintEngine, CopiesReachThePrinterInJobOrder) {
    const std::string dest = CupsPrinter("copier");
    SetPrinter("raw", dest + ",CUPS,CUPS:");
    PrintJob(qm(), AddJob("raw", Control(2, 2), {"first file", "second file"}));
    RecordingListener* printer = Cups().Recorder(dest);
    // Two files in two copies arrive as four connections, one for each file printed.
    ASSERT_TRUE(printer->WaitForConnections(4, 60)) << Cups().LogTail();
    const std::vector<std::string> got = printer->Connections();
    const char* expected[] = {"first file", "second file", "first file", "second file"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NE(got[i].find(expected[i]), std::string::npos) << i << ": " << got[i];
}

TEST_F(PrintEngine, ResumesInTheCopyAndFileThatWerePrinting) {
    const std::string job = AddJob("plain", Control(3, 3), {"", "", ""});
    CIniFile ini(job);
    // Both numbers count from 1. They put the job where an interrupted run would have left it; a
    // run from the beginning would log each of the three files three times.
    ini.WriteInt("Current", "CopyNo", 2);
    ini.WriteInt("Current", "FileNo", 3);
    const std::string df3 = CQueueMgr::GetDataFilePath(job, 3);
    const std::string df1 = CQueueMgr::GetDataFilePath(job, 1);
    PrintJob(qm(), job);
    const std::string log = LogText();
    // Copy 2 from file 3, then all of copy 3.
    EXPECT_EQ(Count(log, "data file '" + df3 + "' is empty"), 2u);
    EXPECT_EQ(Count(log, "data file '" + df1 + "' is empty"), 1u);
}

// A hold that arrives while the walk serves the loop between files stops the walk there:
// released, the job goes on from that file, not from the last one it printed.
TEST_F(PrintEngine, AHoldBetweenFilesResumesAtTheNextFile) {
    std::string control = "Hclienthost\nPuser\n";
    // The list is this long so that the walk lasts until it has served the event loop at least
    // three times.
    for (int i = 0; i < 10000; ++i)
        control += "lx\n"; // the first finds the one data file, the rest nothing
    const std::string job = AddJob("plain", control, {"data"});
    // The operator holds it at the third time the walk serves the loop, when some of the
    // missing files have been passed.
    QTimer operatorHold;
    int served = 0;
    QObject::connect(&operatorHold, &QTimer::timeout, [&] {
        if (++served < 3)
            return;
        // Stopped before the hold is written, so the hold is set once and the second run below is
        // not held again.
        operatorHold.stop();
        CIniFile ini(job);
        CQueueMgr::SetHeld(ini, TRUE);
    });
    // With an interval of 0 the timer fires whenever the event loop is served, so the ticks count
    // how often the walk does that.
    operatorHold.start(0);
    PrintJob(qm(), job);
    // Had the walk not served the loop, the job would have finished in one go and the counts below
    // would show nothing about resuming.
    ASSERT_TRUE(CQueueMgr::IsHeld(CIniFile(job))) << "the walk did not serve the loop";
    // A missing file has no path to show, which leaves two blanks before the colon.
    const std::string missing = "Printing -- data file  : " + std::string(std::strerror(ENOENT));
    const size_t before = Count(LogText(), missing);
    EXPECT_GT(before, 0u);
    // 10000 entries less the one that exists make 9999 missing ones. Fewer in the log means that
    // the hold stopped the walk partway.
    EXPECT_LT(before, 9999u);
    CIniFile ini(job);
    CQueueMgr::SetHeld(ini, FALSE);
    PrintJob(qm(), job);
    EXPECT_FALSE(FileExists(job));
    // The log covers both runs. A total of exactly 9999 shows that no entry was skipped at the
    // hold and none was visited twice.
    EXPECT_EQ(Count(LogText(), missing), 9999u);
}

TEST_F(PrintEngine, ClientCopyCountsAreBounded) {
    for (const char* copies : {"0", "-7"}) {
        const std::string job = AddJob("plain", Control(1), {""});
        // Written straight into the job's INI, past the control file parser, so the print run
        // itself has to cope with the value. Both 0 and -7 come out as one copy.
        CIniFile(job).WriteString("Settings", "Copies", copies);
        const std::string df1 = CQueueMgr::GetDataFilePath(job, 1);
        PrintJob(qm(), job);
        EXPECT_EQ(Count(LogText(), "'" + df1 + "' is empty"), 1u) << copies;
    }
}

TEST_F(PrintEngine, UnusableDataFilesAreSkippedAndTheJobGoesOn) {
    const std::string job = AddJob("plain", Control(3), {"", "x", "y"});
    const std::string df1 = CQueueMgr::GetDataFilePath(job, 1);
    const std::string df2 = CQueueMgr::GetDataFilePath(job, 2);
    // Removed after the job was received, so the job still counts three files and finds the second
    // one missing.
    ASSERT_EQ(::unlink(df2.c_str()), 0);
    PrintJob(qm(), job);
    const std::string log = LogText();
    EXPECT_NE(log.find("Printing -- data file '" + df1 + "' is empty"), std::string::npos);
    EXPECT_NE(log.find("Printing -- data file " + df2 + " : " + std::strerror(ENOENT)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Finished printing job plain:"), std::string::npos);
    EXPECT_FALSE(Listed(job));
}

TEST_F(PrintEngine, DeletedJobIniIsLoggedAndTheJobRemoved) {
    const std::string job = AddJob("plain", Control(1), {"data"});
    ASSERT_TRUE(Listed(job));
    ::unlink(job.c_str());
    PrintJob(qm(), job);
    EXPECT_NE(
        LogText().find("Printing -- reading control file " + job + " : " + std::strerror(ENOENT)),
        std::string::npos);
    EXPECT_FALSE(Listed(job));
    // The job has to leave the stored list in the application's INI as well as the list in memory,
    // although its own INI can no longer be read.
    EXPECT_EQ(CIniFile(app().GetIniPath()).GetString("CurrentJobs", job.c_str()), "");
    EXPECT_FALSE(IsPrintEngineBusy());
}

TEST_F(PrintEngine, SpoolerQuestionIsAskedOnce) {
    // This win.ini lacks the spooler=yes line that the other tests have, which is what brings up
    // the question.
    WriteFile(windir() + "/win.ini", "[windows]\n");
    for (int i = 0; i < 2; ++i)
        PrintJob(qm(), AddJob("plain", Control(1), {"x"}));
    // Two jobs were printed but one box appeared. AskPrintManager in the application's INI records
    // that the question has been put.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Spooling is not enabled on your system.", 0), 0u);
    EXPECT_EQ(CIniFile(app().GetIniPath()).GetInt("Settings", "AskPrintManager", 0), 1);
}

// ---- Jobs whose printing ended the server ----

// What two print attempts that ended the server leave in the job INI (the real process
// shows it, tests/server/test_joblife.cpp): the start-up holds the job with a log line,
// the scheduler passes over it, and the operator's Holding command on its line releases
// it, after which it prints once.
TEST_F(PrintEngine, AJobHeldForEndingTheServerPrintsOnceTheOperatorReleasesIt) {
    const std::string dest = CupsPrinter("fatal");
    SetPrinter("raw", dest + ",CUPS,CUPS:");
    const std::string job = AddJob("raw", Control(1), {"printed once released\n"});
    const int seqno = CIniFile(job).GetInt("Settings", "Seqno", 0);
    {
        CIniFile ini(job);
        ini.WriteInt("Current", "Attempts", 2);
        ini.WriteInt("Settings", "Print", 1);
    }
    // Called by hand in place of a server start. It finds the job marked as printing with two
    // attempts and turns that into a hold.
    qm().CleanupQueues();
    EXPECT_TRUE(CQueueMgr::IsHeld(CIniFile(job)));
    EXPECT_FALSE(CQueueMgr::IsPrinting(CIniFile(job)));
    EXPECT_NE(LogText().find("Job raw:" + std::to_string(seqno) +
                             " was being printed when the server ended, 2 times in a row; it "
                             "is held until an operator releases it"),
              std::string::npos)
        << LogText();

    qm().SetQueueRunning("raw", TRUE);
    qm().CheckForPrintJobs();
    // The condition is never true, so this simply serves the loop for the full time and gives the
    // scheduler its chance to pick up the held job wrongly.
    WaitFor([] { return false; }, 200);
    EXPECT_TRUE(Listed(job));
    RecordingListener* printer = Cups().Recorder(dest);
    EXPECT_TRUE(printer->Connections().empty());

    // The operator selects the job's line in the queue status window and releases it.
    frame().OnCommand(ID_VIEW_QUEUESTATUS);
    auto* doc = dynamic_cast<CQStatusDoc*>(app().FindDocument(IDR_QSTATUS));
    ASSERT_NE(doc, nullptr);
    // The line may appear in the window a little later than the command that opens it, so the test
    // waits for it.
    ASSERT_TRUE(WaitFor([&] { return doc->FindJobLine("raw", seqno) >= 0; }));
    auto* view = dynamic_cast<CQStatusView*>(CFrameLoc::FindFrame(IDR_QSTATUS)->widget());
    ASSERT_NE(view, nullptr);
    // The Holding command works on the selected line, so the row is selected first.
    view->GetList()->setCurrentRow(doc->FindJobLine("raw", seqno));
    frame().OnCommand(ID_QUEUE_HOLDING);
    EXPECT_TRUE(WaitFor([&] { return !Listed(job); }, 30000)) << LogText();
    ASSERT_TRUE(printer->WaitForConnections(1, 30)) << Cups().LogTail();
    // Here the wait is expected to run out: a second connection would mean that the job printed
    // twice.
    EXPECT_FALSE(printer->WaitForConnections(2, 2));
    EXPECT_NE(printer->Connections()[0].find("printed once released"), std::string::npos);
}

// ---- Scheduling ----

TEST_F(PrintEngine, OldestPrintableJobFirstAcrossQueues) {
    // Numbers run separately in each queue: a is other:1, the held job plain:1, b plain:2 and c
    // other:2. The log lines below are found by these names.
    const std::string a = AddJob("other", Control(1), {"a"});
    const std::string held = AddJob("plain", Control(1), {"h"});
    CIniFile heldIni(held);
    CQueueMgr::SetHeld(heldIni, TRUE);
    const std::string b = AddJob("plain", Control(1), {"b"});
    const std::string c = AddJob("other", Control(1), {"c"});
    const std::string suspended = AddJob("raw", Control(1), {"s"});
    qm().SetQueueRunning("plain", TRUE);
    qm().SetQueueRunning("other", TRUE);
    // This call prints one job, the oldest. The others follow while WaitFor serves the loop.
    qm().CheckForPrintJobs();
    EXPECT_FALSE(Listed(a));
    EXPECT_TRUE(Listed(b)); // one job per pass
    ASSERT_TRUE(WaitFor([&] { return !Listed(b) && !Listed(c); }));
    const std::string log = LogText();
    const size_t pa = log.find("Finished printing job other:1 ");
    const size_t pb = log.find("Finished printing job plain:2 ");
    const size_t pc = log.find("Finished printing job other:2 ");
    EXPECT_LT(pa, pb) << log;
    EXPECT_LT(pb, pc) << log;
    // npos is the largest value, so with both comparisons above, this check proves that all three
    // lines were found.
    EXPECT_NE(pc, std::string::npos);
    EXPECT_TRUE(Listed(held));
    EXPECT_TRUE(Listed(suspended));
}

TEST_F(PrintEngine, ThrottleStopsAtTheUpperCountAndResumesAtTheLower) {
    // The counts used below lie on and around these two limits, so the test stops here if the
    // limits differ.
    ASSERT_EQ(qm().GetMaxThreshold(), 90);
    ASSERT_EQ(qm().GetMinThreshold(), 10);
    qm().OnSpoolerJobs(89);
    EXPECT_TRUE(qm().IsFeeding());
    qm().OnSpoolerJobs(90);
    EXPECT_FALSE(qm().IsFeeding());
    const std::string job = AddJob("plain", Control(1), {"x"});
    qm().SetQueueRunning("plain", TRUE);
    qm().CheckForPrintJobs();
    EXPECT_TRUE(Listed(job));
    // Between the limits the state stays as it was: 90 stopped the feeding, 50 does not resume it
    // and 10 does. The gap keeps it from switching back and forth around a single count.
    qm().OnSpoolerJobs(50);
    EXPECT_FALSE(qm().IsFeeding());
    // The frame's own check has to respect the throttle as well as the direct call above.
    frame().OnCheckPrintJobs();
    EXPECT_TRUE(Listed(job));
    qm().OnSpoolerJobs(10);
    EXPECT_TRUE(qm().IsFeeding());
    // The posted request prints the job.
    EXPECT_TRUE(WaitFor([&] { return !Listed(job); }));
}

// ---- Engine state ----

TEST_F(PrintEngine, StopRequestOnlyWhileAJobPrints) {
    EXPECT_FALSE(RequestPrintControl());
    EXPECT_FALSE(GetPrintJobState().m_stopRequest);
    // Set by hand to look like a running job, since a request without one is refused and leaves no
    // mark. A repeated request is accepted too.
    GetPrintJobState().m_busy = TRUE;
    EXPECT_TRUE(RequestPrintControl());
    EXPECT_TRUE(RequestPrintControl());
    EXPECT_TRUE(GetPrintJobState().m_stopRequest);
    ResetPrintState();
    EXPECT_FALSE(GetPrintJobState().m_stopRequest);
    // PrintAbortProc hands this flag on as its answer, and FALSE tells the print run to stop. The
    // flag is global, so it is put back to TRUE for the tests that follow.
    g_keepPrinting = FALSE;
    EXPECT_FALSE(PrintAbortProc(nullptr, 0));
    g_keepPrinting = TRUE;
    EXPECT_TRUE(PrintAbortProc(nullptr, 0));
}

} // namespace
