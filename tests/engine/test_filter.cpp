// Filter queues on a running server: input file names and places, the command line, a real
// program of the test that copies its input, the watch on every running program, holds,
// DeleteTemp, OneFilter and transfer without a program.
#include "common/inifile.h"
#include "engine/filter.h"
#include "engine/printjobstate.h"
#include "server/printengine.h"
#include "server/queuemgr.h"
#include "tests/serverfixture.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Two plain tests check how the input file name and the command line are built; the others run
// jobs on a live server. Each of those writes queue settings to queue.ini, submits a job and polls
// until a file, the job INI or the log shows the outcome, mostly through Passes, which drives the
// scheduler. The filter is a shell script run as a real process, so its results are read back from
// files it writes, and gate files decide when it may end. Data file numbers have to be read from
// the job INI before the job finishes, because the INI is deleted then.
constexpr int kFilter = 2;

// The number of a data file path .../df<n>.
int NumberOf(const std::string& dataFilePath) {
    // The last "df" counts, so the same letters in a directory name do no harm: "/q/lp/df123"
    // gives 123. The path must end in df and digits, since stoi throws when it finds no number.
    return std::stoi(dataFilePath.substr(dataFilePath.rfind("df") + 2));
}

TEST(FilterInputName, DigitsOfTheDataFileBehindTheFilterFilename) {
    struct Case {
        const char* data;
        const char* filterFilename;
        const char* extension;
        const char* name;
    };
    // Digits win over the prefix: 12345 takes five of the eight characters and leaves three for
    // "output", hence "out". The extension does not count towards the eight, as df123.txt shows.
    const Case cases[] = {
        {"/q/lp/df123", "df", "txt", "df123.txt"},
        {"/q/lp/df12345", "output", "", "out12345"}, // cut to 8 characters in all
        {"/q/lp/df7", "df", "txt", "df7.txt"},
        {"/q/lp/df7", "", "prn", "7.prn"},
        {"/q/lp/df123456789", "df", "", "123456789"}, // digits alone beyond 8
        {"/q/lp/data", "df", "", "df"},               // no digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeFilterInputName(c.data, c.filterFilename, c.extension), c.name) << c.data;
}

TEST(FilterCommand, PathReplacesEachPercentSOrFollowsTheCommand) {
    struct Case {
        const char* filter;
        const char* path;
        const char* command;
    };
    // Without a %s the path is added behind a blank. A path with blanks gets quotes only where the
    // filter has none around its %s, so quotes are never doubled.
    const Case cases[] = {
        {"CONVERT %s /Q", "/tmp/df123.txt", "CONVERT /tmp/df123.txt /Q"},
        {"CONVERT", "/tmp/df123.txt", "CONVERT /tmp/df123.txt"},
        {"cp %s %s.bak", "/t/x", "cp /t/x /t/x.bak"},
        {"conv --in=%s", "/t/x", "conv --in=/t/x"},
        // A path with blanks stays one word, quoted or not in the filter.
        {"conv %s", "/my dir/df1", "conv \"/my dir/df1\""},
        {"conv \"%s\" -q", "/my dir/df1", "conv \"/my dir/df1\" -q"},
        {"\"/opt/my tools/conv\"", "/t/x", "\"/opt/my tools/conv\" /t/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeFilterCommand(c.filter, c.path), c.command) << c.filter;
}

// The test's filter program: copies its input (argument 1) to argument 2, once the file of
// argument 3 exists when one is given; the copy appears complete or not at all.
constexpr const char* kCopyScript =
    "#!/bin/sh\n"
    "if [ -n \"$3\" ]; then\n"
    "  while [ ! -e \"$3\" ]; do sleep 0.02; done\n"
    "fi\n"
    "cp \"$1\" \"$2.part\" && mv \"$2.part\" \"$2\"\n"
    "printf '%s' \"$1\" > \"$2.part\" && mv \"$2.part\" \"$2.name\"\n";

class FilterQueue : public ServerFixture {
protected:
    void SetUp() override {
        ServerConfig config;
        config.settings = "[LogOptions]\nLogPrint=1\nLogPrintHi=1\n";
        // Two queues of the same kind let programs of different queues run at once and let their
        // input names meet in one work directory.
        config.queues = {{"filter", kFilter}, {"second", kFilter}};
        StartServer(config);
        ::mkdir(m_tmp.file("my tools").c_str(), 0755);
        m_script = m_tmp.file("my tools") + "/copy input.sh";
        WriteFile(m_script, kCopyScript);
        ::chmod(m_script.c_str(), 0755);
        m_work = m_tmp.file("work dir");
        ::mkdir(m_work.c_str(), 0755);
    }
    // The gates are opened first: a test that stopped at a failed assertion may have left a script
    // looping on its gate, and it would never end by itself. The base class tears down only after
    // the wait for the programs.
    void TearDown() override {
        // No program of this test may outlive it.
        for (const char* gate : {"go", "go1", "go2"})
            WriteFile(m_tmp.file(gate), "");
        WaitFor([] { return !IsFilterRunning(); }, 20000);
        ServerFixture::TearDown();
    }
    CQueueMgr& qm() { return frame().GetQueueMgr(); }
    // Also works between passes on a running server: a queue whose filter could not start is
    // mended this way and its held job then prints with the new value.
    void Set(const std::string& queue, const char* key, const std::string& value) {
        CIniFile(QueueDir(queue) + "/queue.ini").WriteString("Settings", key, value);
    }
    // The test's program writing to out (plus a gate file when given). Its own path has
    // blanks; the value must not both start and end with a quote, which INI reading drops.
    std::string CopyFilter(const std::string& out, const std::string& gate = "") {
        // With out "/t/out" and gate "/t/go" the value is the quoted script, then %s /t/out /t/go,
        // which become the script's arguments 1 to 3. Both paths go in unquoted, so they must not
        // contain blanks.
        return "\"" + m_script + "\" %s " + out + (gate.empty() ? "" : " " + gate);
    }

    // A complete job; the scheduler takes it up once messages are pumped.
    std::string AddJob(const std::string& queue, const std::vector<std::string>& data) {
        const int seqno = qm().NextSeqno(queue);
        EXPECT_GT(seqno, 0);
        std::string control = "Hclienthost\nPuser\nJjob\n";
        for (size_t i = 0; i < data.size(); ++i)
            control += "ldfA" + std::to_string(i) + "host\n";
        EXPECT_TRUE(qm().StartControlFile(queue, seqno, "cfA001host"));
        EXPECT_TRUE(qm().ParseControlFile(control, seqno, queue));
        for (size_t i = 0; i < data.size(); ++i) {
            CDataFile file = qm().CreateDataFile(queue, seqno, "dfA" + std::to_string(i) + "host");
            EXPECT_TRUE(file.Write(data[i]));
            EXPECT_TRUE(file.Close());
            qm().OnDataFileDone(queue, seqno);
        }
        return qm().GetJobIniPath(queue, seqno);
    }
    void Complete(const std::string& queue, const std::string& job) {
        // The job's number is its file's: .../cf<n>.ini.
        qm().IsDone(queue, std::stoi(job.substr(job.rfind("cf") + 2)));
    }
    std::string Submit(const std::string& queue, const std::vector<std::string>& data) {
        const std::string job = AddJob(queue, data);
        Complete(queue, job);
        return job;
    }
    // Pumps scheduler passes until pred holds.
    bool Passes(const std::function<bool()>& pred, int ms = 20000) {
        return WaitFor(
            [&] {
                qm().CheckForPrintJobs();
                return pred();
            },
            ms);
    }
    static bool Printing(const std::string& job) {
        return CIniFile(job).GetInt("Settings", "Print", 0) == 1;
    }

    TempDir m_tmp;
    std::string m_script;
    std::string m_work;
};

TEST_F(FilterQueue, ProgramGetsTheInputFileAndDeleteTempRemovesItAfterItsEnd) {
    Set("filter", "Filter", CopyFilter(m_tmp.file("out")));
    Set("filter", "WorkDir", m_work);
    Set("filter", "Extension", "txt");
    Set("filter", "DeleteTemp", "1");
    Set("filter", "InsertBytes", "1");
    // The entry in [Settings] switches the option on, the one in [Bytes] holds the hex digits: 3e
    // is the ">" expected in front of the copied data.
    CIniFile(QueueDir("filter") + "/queue.ini").WriteString("Bytes", "InsertBytes", "3e");
    // The length is given because the data contains a NUL, at which a plain literal would be cut
    // after three bytes.
    const std::string job = Submit("filter", {std::string("a\nb\0\xff", 5)});
    const int seqno = NumberOf(CQueueMgr::GetDataFilePath(job, 1));
    // The script renames out.name into place last, so once it exists the copy in out is complete
    // too.
    ASSERT_TRUE(Passes([&] { return FileExists(m_tmp.file("out.name")); })) << LogText();

    const std::string input = ReadFile(m_tmp.file("out.name"));
    EXPECT_EQ(input, m_work + "/filter-df" + std::to_string(seqno) + ".txt");
    EXPECT_EQ(ReadFile(m_tmp.file("out")), std::string(">a\nb\0\xff", 6));
    EXPECT_FALSE(FileExists(job)); // the last data file was handed over: the job is done
    // The input goes only after a pass has noticed the program's end, which may be later than the
    // moment out.name appears, so this has to poll.
    EXPECT_TRUE(Passes([&] { return !FileExists(input); })) << "DeleteTemp";
    EXPECT_NE(LogText().find("Running filter command: \"" + m_script + "\" \"" + input + "\""),
              std::string::npos)
        << LogText();
}

TEST_F(FilterQueue, EmptyWorkDirPutsTheInputBesideTheQueueDirectoryAndUnix2DosConverts) {
    Set("filter", "Filter", CopyFilter(m_tmp.file("out")));
    Set("filter", "FilterUnix2DOS", "1");
    const std::string job = Submit("filter", {"one\ntwo\r\n"});
    const int seqno = NumberOf(CQueueMgr::GetDataFilePath(job, 1));
    ASSERT_TRUE(Passes([&] { return FileExists(m_tmp.file("out.name")); })) << LogText();
    // Without a work directory the queue name runs straight into the file name: number 1 gives
    // filterdf1, with no dash as in a work directory.
    const std::string input = root() + "/filterdf" + std::to_string(seqno);
    EXPECT_EQ(ReadFile(m_tmp.file("out.name")), input);
    // Each LF gets a CR, even one that already has a CR in front, so "two\r\n" ends in two CRs.
    EXPECT_EQ(ReadFile(m_tmp.file("out")), "one\r\ntwo\r\r\n");
    // The file is checked only after the program's end, the point at which DeleteTemp would have
    // removed it.
    Passes([] { return !IsFilterRunning(); });
    EXPECT_TRUE(FileExists(input)); // no DeleteTemp: it stays
}

TEST_F(FilterQueue, MultiFileJobHandsOverEachFileAfterThePreviousProgramEnded) {
    Set("filter", "Filter", CopyFilter(m_tmp.file("out"), m_tmp.file("go")));
    Set("filter", "WorkDir", m_work);
    Set("filter", "Extension", "in");
    const std::string job = Submit("filter", {"first", "second"});
    // The current file number moves to 2 once the program of file 1 has been started, so this is
    // the moment when that program waits at its gate.
    ASSERT_TRUE(Passes([&] { return CQueueMgr::GetCurrentFileNo(job) == 2; }));
    // The program of file 1 waits: the job stays printing, file 2 is not handed over.
    for (int i = 0; i < 5; ++i)
        qm().CheckForPrintJobs();
    EXPECT_TRUE(Printing(job));
    EXPECT_TRUE(IsFilterRunning());
    EXPECT_EQ(CQueueMgr::GetCurrentFileNo(job), 2);

    // The gate file stays in place, so the program of file 2 passes it without waiting.
    WriteFile(m_tmp.file("go"), "");
    ASSERT_TRUE(Passes([&] { return !FileExists(job); })); // file 2 went, the job is done
    // The job INI vanishes when the last file is handed over, not when its program ends, so the
    // output can be read only after this second wait.
    ASSERT_TRUE(Passes([&] { return !IsFilterRunning(); }));
    EXPECT_EQ(ReadFile(m_tmp.file("out")), "second");
}

TEST_F(FilterQueue, EveryRunningProgramIsWatchedNotOnlyTheLastStarted) {
    Set("filter", "Filter", CopyFilter(m_tmp.file("out1"), m_tmp.file("go1")));
    Set("second", "Filter", CopyFilter(m_tmp.file("out2"), m_tmp.file("go2")));
    // Two data files per job make the watch visible: the second is handed over only when the
    // program of the first has ended, so a job that moves on proves that its program's end was
    // seen.
    const std::string first = Submit("filter", {"1a", "1b"});
    ASSERT_TRUE(Passes([&] { return CQueueMgr::GetCurrentFileNo(first) == 2; }));
    const std::string second = Submit("second", {"2a", "2b"});
    ASSERT_TRUE(Passes([&] { return CQueueMgr::GetCurrentFileNo(second) == 2; }));
    EXPECT_TRUE(Printing(first));
    EXPECT_TRUE(Printing(second));

    // The program started first ends while the later one still runs.
    WriteFile(m_tmp.file("go1"), "");
    ASSERT_TRUE(Passes([&] { return !FileExists(first); })) << "the first job moved on";
    // The job is gone as soon as 1b is handed over, while the script may still be copying, hence
    // another wait for the content.
    EXPECT_TRUE(Passes([&] { return ReadFile(m_tmp.file("out1")) == "1b"; }));
    EXPECT_TRUE(Printing(second));
    WriteFile(m_tmp.file("go2"), "");
    ASSERT_TRUE(Passes([&] { return !FileExists(second); }));
}

TEST_F(FilterQueue, OneFilterStartsNoFurtherJobWhileAProgramRuns) {
    Set("filter", "Filter", CopyFilter(m_tmp.file("out"), m_tmp.file("go")));
    Set("filter", "OneFilter", "1");
    // With a single data file the job is gone once its program has started. The program still
    // waits at its gate, so only OneFilter can keep the next job back.
    const std::string first = Submit("filter", {"first"});
    ASSERT_TRUE(Passes([&] { return !FileExists(first); }));
    const std::string next = Submit("filter", {"next"});
    for (int i = 0; i < 5; ++i)
        qm().CheckForPrintJobs();
    // After several passes a job started against the rule would be marked as printing or be gone
    // already.
    EXPECT_TRUE(FileExists(next));
    EXPECT_FALSE(Printing(next));

    WriteFile(m_tmp.file("go"), "");
    ASSERT_TRUE(Passes([&] { return !FileExists(next); }));
    ASSERT_TRUE(Passes([&] { return ReadFile(m_tmp.file("out")) == "next"; }));
}

TEST_F(FilterQueue, ProgramEndIsNoticedByTheFilterTimeout) {
    Set("filter", "Filter", CopyFilter(m_tmp.file("out"), m_tmp.file("go")));
    Set("filter", "WorkDir", m_work);
    Set("filter", "DeleteTemp", "1");
    const std::string job = Submit("filter", {"a", "b"});
    // Uses WaitFor instead of Passes, so the job is started by the server itself and no pass of
    // the test can find the program's end early.
    ASSERT_TRUE(WaitFor([&] { return CQueueMgr::GetCurrentFileNo(job) == 2; }));
    const int seqno = NumberOf(CQueueMgr::GetDataFilePath(job, 1));
    const std::string input = m_work + "/filter-df" + std::to_string(seqno);
    WriteFile(m_tmp.file("go"), "");
    // No scheduler pass of the test's own: the 15-second filter timeout finds the end.
    EXPECT_TRUE(WaitFor([&] { return !FileExists(job); }, 60000)) << LogText();
    EXPECT_TRUE(WaitFor([&] { return !FileExists(input); }, 60000));
}

TEST_F(FilterQueue, MissingProgramIsLoggedAndItsInputRemoved) {
    Set("filter", "Filter", "volen-no-such-filter %s");
    Set("filter", "WorkDir", m_work);
    const std::string job = Submit("filter", {"data"});
    const int seqno = NumberOf(CQueueMgr::GetDataFilePath(job, 1));
    // The start failed at the last data file, and there the job is removed all the same. With
    // further files to come it would be held, as the next test shows.
    ASSERT_TRUE(Passes([&] { return !FileExists(job); }));
    const std::string input = m_work + "/filter-df" + std::to_string(seqno);
    EXPECT_NE(LogText().find("Error running 'volen-no-such-filter \"" + input + "\"'"),
              std::string::npos)
        << LogText();
    // Removed although DeleteTemp is not set, since no program was started that could read it.
    EXPECT_FALSE(FileExists(input));
    EXPECT_FALSE(IsFilterRunning());
}

TEST_F(FilterQueue, FailedStartBeforeTheLastDataFileHoldsTheJob) {
    Set("filter", "Filter", "volen-no-such-filter %s");
    const std::string job = Submit("filter", {"first", "second"});
    ASSERT_TRUE(Passes([&] { return CIniFile(job).GetInt("Settings", "Hold", 0) == 1; }));
    EXPECT_FALSE(Printing(job));
    EXPECT_EQ(CQueueMgr::GetCurrentFileNo(job), 1); // resumes at the file that failed
    // Mended and released, it goes through.
    Set("filter", "Filter", CopyFilter(m_tmp.file("out")));
    // Clearing Hold in the job INI releases the job. It starts again at file 1, and as both
    // programs write to the same output, "second" is what remains.
    CIniFile(job).WriteInt("Settings", "Hold", 0);
    ASSERT_TRUE(Passes([&] { return !FileExists(job); }));
    ASSERT_TRUE(Passes([&] { return ReadFile(m_tmp.file("out")) == "second"; }));
}

TEST_F(FilterQueue, TransferOnlyLeavesEveryFileForCollectionAfterTheJobIsGone) {
    Set("filter", "WorkDir", m_work);
    Set("filter", "FilterUnix2DOS", "1");
    Set("filter", "DeleteTemp", "1"); // applies to programs only
    // No Filter is set for this queue, so the files are only copied to the work directory under
    // their input names.
    const std::string job = Submit("filter", {"a\nb", "c\n"});
    const int first = NumberOf(CQueueMgr::GetDataFilePath(job, 1));
    const int second = NumberOf(CQueueMgr::GetDataFilePath(job, 2));
    ASSERT_TRUE(Passes([&] { return !FileExists(job); }));
    // Conversion works without a program too. It touches LFs only, so the first file still ends
    // without a line end.
    EXPECT_EQ(ReadFile(m_work + "/filter-df" + std::to_string(first)), "a\r\nb");
    EXPECT_EQ(ReadFile(m_work + "/filter-df" + std::to_string(second)), "c\r\n");
    EXPECT_NE(LogText().find("No filter defined, transfering data file"), std::string::npos);
}

TEST_F(FilterQueue, TransferWithAnExtensionCopiesEachFile) {
    Set("filter", "WorkDir", m_work);
    Set("filter", "Extension", "prn");
    const std::string job = Submit("filter", {"raw\n"});
    const int seqno = NumberOf(CQueueMgr::GetDataFilePath(job, 1));
    ASSERT_TRUE(Passes([&] { return !FileExists(job); }));
    // FilterUnix2DOS is not set here, so the LF stays as it was sent.
    EXPECT_EQ(ReadFile(m_work + "/filter-df" + std::to_string(seqno) + ".prn"), "raw\n");
}

// Two queues with one work directory give their data files the same numbers; an input
// nobody collected, or a link, may lie at a name already. Nothing is overwritten.
TEST_F(FilterQueue, InputNamesAreTheQueuesOwnAndNeverOverwriteAFile) {
    for (const char* queue : {"filter", "second"}) {
        Set(queue, "WorkDir", m_work);
        Set(queue, "Extension", "prn");
    }
    const std::string first = Submit("filter", {"from filter\n"});
    const std::string second = Submit("second", {"from second\n"});
    const int n = NumberOf(CQueueMgr::GetDataFilePath(first, 1));
    // If the numbers differed, the names would not meet and the checks below would prove nothing
    // about the queue prefix.
    ASSERT_EQ(NumberOf(CQueueMgr::GetDataFilePath(second, 1)), n); // the clash itself
    ASSERT_TRUE(Passes([&] { return !FileExists(first) && !FileExists(second); })) << LogText();
    const std::string df = "df" + std::to_string(n);
    EXPECT_EQ(ReadFile(m_work + "/filter-" + df + ".prn"), "from filter\n");
    EXPECT_EQ(ReadFile(m_work + "/second-" + df + ".prn"), "from second\n");

    // The next jobs find an old input and a link at their names: both stay as they are.
    const std::string again = Submit("filter", {"again\n"});
    const std::string linked = Submit("second", {"linked\n"});
    const std::string dfAgain =
        "df" + std::to_string(NumberOf(CQueueMgr::GetDataFilePath(again, 1)));
    const std::string dfLinked =
        "df" + std::to_string(NumberOf(CQueueMgr::GetDataFilePath(linked, 1)));
    // The obstacles have to be in place before the next scheduler pass. Submit has only queued the
    // jobs, so their numbers are known but no input has been written yet.
    WriteFile(m_work + "/filter-" + dfAgain + ".prn", "uncollected\n");
    WriteFile(m_tmp.file("victim"), "victim\n");
    // Writing through the link would change the victim file, so its content is checked as well as
    // the new name.
    ASSERT_EQ(
        ::symlink(m_tmp.file("victim").c_str(), (m_work + "/second-" + dfLinked + ".prn").c_str()),
        0);
    ASSERT_TRUE(Passes([&] { return !FileExists(again) && !FileExists(linked); })) << LogText();
    EXPECT_EQ(ReadFile(m_work + "/filter-" + dfAgain + ".prn"), "uncollected\n");
    // A taken name gets -2 between the number and the extension, so a program that goes by the
    // extension still recognises the file.
    EXPECT_EQ(ReadFile(m_work + "/filter-" + dfAgain + "-2.prn"), "again\n");
    EXPECT_EQ(ReadFile(m_tmp.file("victim")), "victim\n");
    EXPECT_EQ(ReadFile(m_work + "/second-" + dfLinked + "-2.prn"), "linked\n");
}

TEST_F(FilterQueue, InputThatCannotBeWrittenIsReportedAndNoProgramStarts) {
    Set("filter", "Filter", CopyFilter(m_tmp.file("out")));
    // This directory is never created, so opening the input fails before a command could be run.
    Set("filter", "WorkDir", m_tmp.file("no such dir"));
    const std::string job = Submit("filter", {"data", "more"});
    // The failure hits the first of two files, so the job is held and stays for a later attempt.
    ASSERT_TRUE(Passes([&] { return CIniFile(job).GetInt("Settings", "Hold", 0) == 1; }));
    EXPECT_NE(LogText().find("Opening file " + m_tmp.file("no such dir") + "/filter-df"),
              std::string::npos)
        << LogText();
    EXPECT_FALSE(IsFilterRunning());
    EXPECT_FALSE(FileExists(m_tmp.file("out")));
}

} // namespace
