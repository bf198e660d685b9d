// Pass-through printing on a running server: raw jobs at a recording printer of a private
// CUPS scheduler and at a file printer, print data options, start pages, stops and
// cancellations, and the page counting and line-end conversion themselves.
#include "common/inifile.h"
#include "engine/passthrough.h"
#include "engine/printjobstate.h"
#include "engine/translationtables.h"
#include "platform/msgbox.h"
#include "platform/printers.h"
#include "server/printengine.h"
#include "server/queuemgr.h"
#include "tests/cupsfixture.h"
#include "tests/serverfixture.h"
#include "tests/testsupport.h"
#include "ui/printcontroldlg.h"

#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace testsupport;

namespace {

// Page counting and line-end conversion are checked as plain functions; the remaining tests print
// jobs on a live server. The queue is stopped at set-up, so a job stays put until the test calls
// PrintJob, and options can be written to the queue or job INI before that. What was printed is
// taken from a recording listener behind a CUPS printer, with one connection for each spooler job,
// or from a .prn file. The tests share one CUPS scheduler, but each gets a printer of its own.
constexpr int kPassThrough = 1;

// The scheduler is created at the first call and lives until the process ends, so it starts once
// for the whole run. Because its printers outlast a test, their names must differ.
CupsScheduler& Cups() {
    static CupsScheduler scheduler;
    return scheduler;
}

std::string AllBytes() {
    std::string bytes;
    // The counter is an int because it has to reach 256. Each round contains exactly one form
    // feed, a fact the page numbers of the large file test rest on.
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

// ---- Page counting and conversion ----

TEST(PageCount, CountsEachSeparatorBehindTheOneBefore) {
    struct Case {
        std::string block;
        std::string separator;
        WORD pages;
    };
    // The result is the number of separators, not of pages with text: "a\fb\fc" has text on three
    // pages but gives 2.
    const Case cases[] = {
        {"", "\f", 0},
        {"no pages", "\f", 0},
        {"a\fb\fc", "\f", 2},
        {"a\fb\f", "\f", 2}, // the one at the very end counts
        {"\f\f\f", "\f", 3},
        {"aaaa", "aa", 2},
        {"aaa", "aa", 1}, // searching goes on behind an occurrence
        {"x\x1b&l0H y\x1b&l0H", "\x1b&l0H", 2},
        {"a\fb", "", 0}, // no separator, no pages
    };
    CQueueMgr* none = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(CountPages(*none, c.block, c.separator), c.pages);
    }
}

TEST(Unix2Dos, PutsACrInFrontOfEveryLf) {
    // The last pair is built with lengths, 3 bytes in and 4 out, because a leading NUL would make
    // a plain literal an empty string.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"A\nB", "A\r\nB"},
        {"\n\n", "\r\n\r\n"},
        {"A\r\nB", "A\r\r\nB"}, // a CR already there stays
        {std::string("\0\n\xff", 3), std::string("\0\r\n\xff", 4)},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ConvertUnix2Dos(in.data(), in.size()), out);
}

// ---- Through the job driver ----

class PassThrough : public ServerFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(Cups().ok()) << Cups().error();
        ServerConfig config;
        config.settings = "[LogOptions]\nLogPrint=1\nLogPrintHi=1\n";
        config.queues = {{"raw", kPassThrough}};
        StartServer(config);
        WriteFile(windir() + "/win.ini", "[windows]\nspooler=yes\n");
        qm().SetQueueRunning("raw", FALSE); // only the test starts printing
        // Counts across all tests of this class, giving pass1, pass2 and so on. A new printer has
        // no connections yet, which is what m_seen starting at 0 assumes.
        static int printers = 0;
        m_dest = "pass" + std::to_string(++printers);
        ASSERT_EQ(Cups().AddRawPrinter(m_dest), "");
        Settings().WriteString("Settings", "Device", m_dest + ",CUPS,CUPS:");
    }
    CQueueMgr& qm() { return frame().GetQueueMgr(); }
    // Each call replaces the object, so a reference from an earlier call is invalid afterwards and
    // must not be kept.
    CIniFile& Settings() {
        m_queueIni = std::make_unique<CIniFile>(QueueDir("raw") + "/queue.ini");
        return *m_queueIni;
    }

    // IsDone at the end makes the job complete, but the stopped queue leaves it unprinted, so a
    // test can still change its INI before PrintJob.
    std::string AddJob(const std::vector<std::string>& data) {
        const int seqno = qm().NextSeqno("raw");
        EXPECT_GT(seqno, 0);
        std::string control = "Hclienthost\nPuser\nJjob\n";
        for (size_t i = 0; i < data.size(); ++i)
            control += "ldfA" + std::to_string(i) + "host\n";
        EXPECT_TRUE(qm().StartControlFile("raw", seqno, "cfA001host"));
        EXPECT_TRUE(qm().ParseControlFile(control, seqno, "raw"));
        for (size_t i = 0; i < data.size(); ++i) {
            CDataFile file = qm().CreateDataFile("raw", seqno, "dfA" + std::to_string(i) + "host");
            EXPECT_TRUE(file.Write(data[i]));
            EXPECT_TRUE(file.Close());
            qm().OnDataFileDone("raw", seqno);
        }
        qm().IsDone("raw", seqno);
        return qm().GetJobIniPath("raw", seqno);
    }

    // Prints a job of the data files and returns what the printer received for each.
    std::vector<std::string> Print(const std::string& job, size_t expectedJobs) {
        PrintJob(qm(), job);
        RecordingListener* rec = Cups().Recorder(m_dest);
        // The recorder keeps the connections of all earlier jobs, so the wait is for a total: with
        // 2 seen and 1 expected it waits for 3.
        EXPECT_TRUE(rec->WaitForConnections(m_seen + expectedJobs, 60)) << Cups().LogTail();
        std::vector<std::string> all = rec->Connections();
        // Skips what earlier calls have returned; the min keeps the start inside the list.
        std::vector<std::string> fresh(all.begin() + std::min(all.size(), m_seen), all.end());
        m_seen = all.size();
        return fresh;
    }
    // The job INI is deleted with the job, so its absence shows that the job is gone.
    bool Removed(const std::string& job) { return !FileExists(job); }

    std::string m_dest;
    size_t m_seen = 0;
    std::unique_ptr<CIniFile> m_queueIni;
};

TEST_F(PassThrough, PrinterReceivesTheBytesWithTheDataOptionsApplied) {
    const std::string all = AllBytes();
    frame().GetTranslationTables().AddTable("upper");
    // The pairs are hex codes, from and to: 61 to 41 turns "a" into "A", and ff becomes 00. Bytes
    // not listed stay unchanged, as the expected data below requires.
    frame().GetTranslationTables().SaveTable("upper", {{"61", "41"}, {"ff", "00"}});
    std::string translated = all;
    translated['a'] = 'A';
    translated[0xff] = '\0';

    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> settings; // [Settings] key, value
        std::vector<std::pair<const char*, const char*>> bytes;    // [Bytes] key, hex
        std::string data;
        std::string printed;
    };
    // The literal for 1b45 is split before the E because E is a hex digit and would be read as
    // part of the escape. Expected strings with a NUL carry their length, such as 3 for 00ff0c.
    const Case cases[] = {
        {"unchanged", {}, {}, all, all},
        {"inserted and appended bytes",
         {{"InsertBytes", "1"}, {"AppendBytes", "1"}},
         {{"InsertBytes", "1b45"}, {"AppendBytes", "00ff0c"}},
         all,
         "\x1b"
         "E" +
             all + std::string("\0\xff\f", 3)},
        {"leading bytes removed",
         {{"RemoveBytes", "1"}, {"RemoveBytesCount", "3"}},
         {},
         all,
         all.substr(3)},
        {"translation table", {{"UseTranslate", "1"}, {"XlatTbl", "upper"}}, {}, all, translated},
        {"RawUnix2DOS", {{"RawUnix2DOS", "1"}}, {}, "A\nB\r\n", "A\r\nB\r\r\n"},
        {"RawAddFF", {{"RawAddFF", "1"}}, {}, "page", "page\f"},
        {"RawAddFF with the queue's separator",
         {{"RawAddFF", "1"}, {"PageSeperator", "1b266c3048"}},
         {},
         "page",
         "page\x1b&l0H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CIniFile& ini = Settings();
        // All cases use the same queue, so options of the case before are removed first; a
        // leftover RawAddFF would add a form feed to the next output.
        for (const char* key :
             {"InsertBytes", "AppendBytes", "RemoveBytes", "RemoveBytesCount", "UseTranslate",
              "XlatTbl", "RawUnix2DOS", "RawAddFF", "PageSeperator"})
            ini.DeleteKey("Settings", key);
        ini.DeleteKey("Bytes", nullptr);
        for (const auto& [key, value] : c.settings)
            ini.WriteString("Settings", key, value);
        for (const auto& [key, value] : c.bytes)
            ini.WriteString("Bytes", key, value);
        // Written out before the job is printed, so that no setting is still waiting in this
        // object.
        ini.Flush();

        const std::string job = AddJob({c.data});
        const std::vector<std::string> printed = Print(job, 1);
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_EQ(printed[0], c.printed);
        EXPECT_TRUE(Removed(job));
    }
}

TEST_F(PassThrough, EachDataFileIsItsOwnSpoolerJobAndLargeFilesArriveWhole) {
    std::string big;
    // 5000 rounds of 256 bytes make 1,280,000 bytes, far more than one 4096-byte block.
    for (int i = 0; i < 5000; ++i)
        big += AllBytes(); // many blocks, separators split across block borders
    Settings().WriteString("Settings", "RawAddFF", "1");
    const std::string job = AddJob({big, "second"});
    const std::vector<std::string> printed = Print(job, 2);
    // Two data files arrive as two connections, and each has its own form feed at the end.
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], big + "\f");
    EXPECT_EQ(printed[1], "second\f");
    EXPECT_TRUE(Removed(job));
    // A 4096-byte block holds 16 rounds of 256 bytes and so 16 form feeds: the first block starts
    // on page 1 and ends on page 17.
    EXPECT_NE(LogText().find("Printing pages 1 through 17"), std::string::npos); // 16 FFs a block
}

TEST_F(PassThrough, SkiptoPageThreeOfFivePagesPrintsPagesThreeToFive) {
    const std::string job = AddJob({"one\ftwo\fthree\ffour\ffive"});
    // The start page belongs to the job, so it goes into the job INI and not into the queue's
    // settings.
    CIniFile(job).WriteInt("Settings", "SkiptoPage", 3);
    const std::vector<std::string> printed = Print(job, 1);
    ASSERT_EQ(printed.size(), 1u);
    // The separators that end pages 1 and 2 are skipped with them, while those between the printed
    // pages stay.
    EXPECT_EQ(printed[0], "three\ffour\ffive");
    EXPECT_TRUE(Removed(job));
    EXPECT_NE(LogText().find("Skipping pages 1 through 2"), std::string::npos) << LogText();
}

TEST_F(PassThrough, StartPageInALaterBlockSkipsWholeBlocks) {
    // Page 3 starts in the second block: the first block holds pages 1 and 2 only.
    std::string data = std::string(3000, 'a') + "\f" + std::string(3000, 'b') + "\f" + "third";
    // The form feeds lie at offsets 3000 and 6001. The first 4096 bytes contain only one of them,
    // so page 3 starts at offset 6002, which is 1906 bytes into the second block.
    const std::string job = AddJob({data});
    CIniFile(job).WriteInt("Settings", "SkiptoPage", 3);
    const std::vector<std::string> printed = Print(job, 1);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "third");
}

TEST_F(PassThrough, StartPageBeyondTheLastPageHoldsTheJobFromPageOne) {
    // Four separators make five pages, as the text behind the last one counts as a page here. That
    // is the 5 in the message.
    const std::string job = AddJob({"1\f2\f3\f4\f5"});
    CIniFile(job).WriteInt("Settings", "SkiptoPage", 9);
    const std::string seqno = CIniFile(job).GetString("Settings", "Seqno");
    // Boxes from the start of the server would spoil the count of exactly one below.
    boxes.clear();
    // Called directly because Print would wait for output, and this attempt is to deliver none of
    // the pages.
    PrintJob(qm(), job);

    const CIniFile jobIni(job);
    EXPECT_EQ(jobIni.GetInt("Settings", "Hold", 0), 1);
    EXPECT_EQ(jobIni.GetInt("Settings", "Print", 1), 0);
    // The start page is set back to 1; with 9 still there, a released job would only be held
    // again.
    EXPECT_EQ(jobIni.GetInt("Settings", "SkiptoPage", 0), 1);
    const std::string text =
        "Volen is holding job raw:" + seqno + "\nStarting page was 9, last page is 5";
    ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
    EXPECT_EQ(boxes[0], text);
    EXPECT_NE(LogText().find("Volen is holding job raw:" + seqno +
                             " Starting page was 9, last page is 5"),
              std::string::npos);
    // Released, it prints from page 1.
    CIniFile(job).WriteInt("Settings", "Hold", 0);
    PrintJob(qm(), job);
    const RecordingListener* rec = Cups().Recorder(m_dest);
    bool printed = false;
    // The held attempt may have reached the printer as an empty job with its own connection. So
    // the loop waits for one more connection each round and searches them all, until the text is
    // found or a wait times out.
    for (size_t n = 1; !printed && rec->WaitForConnections(n, 60); ++n) {
        const std::vector<std::string> all = rec->Connections();
        printed = std::find(all.begin(), all.end(), "1\f2\f3\f4\f5") != all.end();
    }
    EXPECT_TRUE(printed) << Cups().LogTail();
    EXPECT_TRUE(Removed(job));
    EXPECT_EQ(LogText().find("Spool error"), std::string::npos) << "the empty job is no error";
}

TEST_F(PassThrough, StopRequestEndsTheJobAndWhatWasSpooledPrints) {
    // Three blocks, so that something is left to drop when the job ends after the first.
    const std::string data(3 * 4096, 'x');
    const std::string job = AddJob({data, "not reached"});
    // The operator presses Stop as soon as the job prints.
    QTimer stop;
    // With an interval of 0 the timer fires whenever messages are pumped. It asks again until a
    // request is accepted, then stops itself so that the second file is not interrupted.
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (RequestPrintControl())
            stop.stop();
    });
    stop.start(0);
    // In the Print Control dialog the operator chooses "End job now".
    platform::SetDialogResponder([](QDialog& d) {
        // The cast to a reference throws if some other dialog appears, so an unexpected one cannot
        // be answered by mistake.
        auto& control = dynamic_cast<CPrintControlDlg&>(d);
        control.ActionButton(CPrintControlDlg::kEndJobNow)->setChecked(true);
        control.OnOK();
        return platform::IDOK;
    });
    const std::vector<std::string> printed = Print(job, 2);
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], std::string(4096, 'x')); // the first block, then the job ended
    EXPECT_EQ(printed[1], "not reached");          // ending a file's job ends only that file
    // The request has to be used up by the dialog; if it stayed set, it would carry over to later
    // printing.
    EXPECT_FALSE(GetPrintJobState().m_stopRequest);
}

TEST_F(PassThrough, JobCancelledInCupsWhileWrittenIsNotHeld) {
    // 64 blocks, so that most of the data is still unwritten when the cancellation comes after the
    // first.
    const std::string job = AddJob({std::string(64 * 4096, 'z')});
    const std::string dest = m_dest;
    // While the engine pumps messages after the first block, someone cancels the CUPS job.
    QTimer::singleShot(0, [dest] {
        cups_job_t* jobs = nullptr;
        // The 0 asks for the jobs of all users. On an error the count is negative, the loop does
        // not run and id stays 0, which the assertion below reports.
        const int n =
            cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, dest.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
        int id = 0;
        // The highest id is the newest job, the one being written now.
        for (int i = 0; i < n; ++i)
            id = std::max(id, jobs[i].id);
        cupsFreeJobs(n, jobs);
        ASSERT_GT(id, 0);
        ASSERT_EQ(Cups().RunTool("cancel", {std::to_string(id)}), 0);
        // This callback runs inside the engine's message loop, so writing stands still until it
        // returns. By then the cancellation is complete and the next look at the job's state must
        // see it.
        ASSERT_TRUE(Cups().WaitForJobEnd(id, 30));
        QThread::msleep(150); // past the spooler's interval for looking up the job's state
    });
    // The cancelling callback above runs while this call pumps messages.
    PrintJob(qm(), job);
    EXPECT_TRUE(Removed(job)); // not held: the job driver removed it
    const std::string log = LogText();
    EXPECT_NE(log.find("Spool error: User ended the job through Windows Print Manager."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Holding job"), std::string::npos);
}

TEST_F(PassThrough, FilePrinterGetsTheRawJobAsPrnFile) {
    TempDir out;
    WriteFile(windir() + "/win.ini",
              "[windows]\nspooler=yes\n[devices]\nFiles=PDF," + out.path() + "\n");
    // Runs again because win.ini has just been rewritten with a device of its own.
    platform::InstallPrinterSections();
    // Replaces the CUPS printer from SetUp; the third part, the port, is the directory that
    // receives the output.
    Settings().WriteString("Settings", "Device", "Files,PDF," + out.path());
    Settings().WriteString("Settings", "RawUnix2DOS", "1");
    const std::string job = AddJob({"line 1\nline 2\n"});
    PrintJob(qm(), job);
    std::vector<std::string> prn;
    for (const auto& entry : std::filesystem::directory_iterator(out.path()))
        prn.push_back(entry.path());
    // The directory is new and empty, so whatever lies in it came from this job. Only the number
    // of files and the extension are checked, not the name.
    ASSERT_EQ(prn.size(), 1u);
    EXPECT_EQ(std::filesystem::path(prn[0]).extension(), ".prn");
    // The data options work for a file printer as well: both LFs have got their CR.
    EXPECT_EQ(ReadFile(prn[0]), "line 1\r\nline 2\r\n");
    EXPECT_TRUE(Removed(job));
}

} // namespace
