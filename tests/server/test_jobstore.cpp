// The job store: sequence numbers, control and data files, completion, moves, removal
// and the start-up clean-up, on a running server with real queue directories.
#include "common/inifile.h"
#include "server/queuemgr.h"
#include "tests/serverfixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The INI engine's hidden text that job files are made from, which outlives them.
bool IsSharedText(const std::string& name) {
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test: "x.shared.ini.1" is not taken for shared text.
    return name.rfind(".shared.ini.", 0) == 0;
}

// Names in dir but the shared text.
std::set<std::string> FilesIn(const std::string& dir) {
    // Directory iteration has no fixed order. A set makes the result comparable with a literal
    // list or with an earlier snapshot of the same directory.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        // Without this test, exact comparisons of a directory's contents would depend on whether
        // the INI engine had already put its hidden file there.
        if (!IsSharedText(e.path().filename().string()))
            names.insert(e.path().filename().string());
    }
    return names;
}

// A complete one-file job received the way the LPD receiver does it.
class JobStore : public ServerFixture {
protected:
    // The tests move jobs between these two queues or use one while breaking the other, so both
    // exist from the start with real directories.
    void SetUp() override {
        ServerConfig config;
        config.queues = {{"Laser", 0}, {"Ink", 0}};
        StartServer(config);
        // Suspended, so the scheduler leaves the jobs alone.
        qm().SetQueueRunning("Laser", FALSE);
        qm().SetQueueRunning("Ink", FALSE);
    }
    CQueueMgr& qm() { return frame().GetQueueMgr(); }
    // Gives the path only. The file behind it holds just a reservation until the job completes, so
    // tests of unfinished jobs read GetJobSetting instead.
    std::string Ini(const std::string& queue, int n) { return qm().GetJobIniPath(queue, n); }

    // Control file first, then the data files in the order given. The checks are EXPECTs, so a
    // failure is reported and the number still comes back. With an empty data list IsDone is never
    // called here and the job stays incomplete.
    int ReceiveJob(const std::string& queue, const std::string& control,
                   const std::vector<std::pair<std::string, std::string>>& data) {
        const int seqno = qm().NextSeqno(queue);
        EXPECT_GT(seqno, 0);
        EXPECT_TRUE(qm().StartControlFile(queue, seqno, "cfA001host"));
        EXPECT_TRUE(qm().ParseControlFile(control, seqno, queue));
        for (const auto& [name, bytes] : data) {
            CDataFile file = qm().CreateDataFile(queue, seqno, name);
            EXPECT_TRUE(file.IsOpen());
            EXPECT_TRUE(file.Write(bytes));
            // Closed before the file is reported as done, so the job is never completed while one
            // of its data files is still open for writing.
            EXPECT_TRUE(file.Close());
            qm().OnDataFileDone(queue, seqno);
            // The result is ignored on purpose: it is false while announced files are missing. The
            // call after the last file is the one that completes the job and gets its INI written.
            qm().IsDone(queue, seqno);
        }
        return seqno;
    }

    // A one-file job received the way the LPD receiver does it, complete and not committed.
    void ReceiveUncommitted(const std::string& queue, int seqno) {
        // ASSERT macros return from the function they stand in, which must therefore be void.
        // Callers wrap the call in ASSERT_NO_FATAL_FAILURE, or they would carry on with a
        // half-received job.
        ASSERT_TRUE(qm().StartControlFile(queue, seqno, "cfA001host"));
        ASSERT_TRUE(qm().ParseControlFile("Hhost\nPuser\nfdfA001host\n", seqno, queue));
        CDataFile file = qm().CreateDataFile(queue, seqno, "dfA001host");
        ASSERT_TRUE(file.Write("data") && file.Close());
        qm().OnDataFileDone(queue, seqno);
        // CompleteJob instead of IsDone: the job has everything it needs, but its INI is not
        // written and it is not listed until the caller runs CommitJob.
        ASSERT_EQ(qm().CompleteJob(queue, seqno), CQueueMgr::Completion::Done);
    }
};

// Numbers run from 1 to 9999. Handing out 9999 stores 1 as the next one, and each candidate is
// then checked against the files in the queue directory before it is given out.
TEST_F(JobStore, SequenceWrapsAndSkipsNumbersInUse) {
    CIniFile queueIni(qm().GetQueueIniPath("Laser"));
    queueIni.WriteInt("Settings", "Seqno", 9999);
    EXPECT_EQ(qm().NextSeqno("Laser"), 9999);
    qm().FlushJobList(); // queue.ini follows in batches
    EXPECT_EQ(queueIni.GetInt("Settings", "Seqno", 0), 1);
    // 1 is still used by a data file, 2 by a saved control text: both are skipped.
    WriteFile(QueueDir("Laser") + "/df1", "old");
    WriteFile(QueueDir("Laser") + "/cf2.txt", "old");
    EXPECT_EQ(qm().NextSeqno("Laser"), 3);
    // Looking for a free number must not truncate or replace the file that occupies one.
    EXPECT_EQ(ReadFile(QueueDir("Laser") + "/df1"), "old");
    // A stored number outside 1..9999 starts again at 1 (skipping what is used).
    queueIni.WriteInt("Settings", "Seqno", -5);
    // The search restarts at 1. df1 and cf2.txt still block 1 and 2, and the previous call left
    // cf3.ini as the reservation for 3, so 4 is the first free number.
    EXPECT_EQ(qm().NextSeqno("Laser"), 4);
}

TEST_F(JobStore, NoFreeNumberRefusesTheJob) {
    // A data file alone is enough to occupy a number, so these 9999 empty files use up the whole
    // range. The search has to end with -1 instead of going round forever.
    for (int n = 1; n <= 9999; ++n)
        WriteFile(QueueDir("Ink") + "/df" + std::to_string(n), "");
    EXPECT_EQ(qm().NextSeqno("Ink"), -1);
    // A refused request leaves no reservation behind.
    EXPECT_FALSE(FileExists(QueueDir("Ink") + "/cf1.ini"));
}

TEST_F(JobStore, QueueWithoutDirectoryWritesNothing) {
    // A working directory of our own: the build tree is shared with tests running beside us.
    TempDir cwdDir;
    // Back restores the working directory on every way out of the test. It is declared after
    // cwdDir and so destroyed before it, which means the process has left the temporary directory
    // by the time cwdDir goes.
    const auto cwd = fs::current_path();
    fs::current_path(cwdDir.path());
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{cwd};
    // Ghost gets a [Queues] entry but no queuedir. File names built from an empty directory could
    // end up in the working directory, which is why that is compared as well as the root.
    CIniFile(app().GetIniPath()).WriteString("Queues", "Queue3", "Ghost");
    const auto rootBefore = FilesIn(root());
    const auto cwdBefore = FilesIn(".");
    EXPECT_EQ(qm().NextSeqno("Ghost"), -1);
    EXPECT_FALSE(qm().StartControlFile("Ghost", 1, "cfA001h"));
    EXPECT_FALSE(qm().ParseControlFile("Hh\nPp\nfdfA001h\n", 1, "Ghost"));
    EXPECT_FALSE(qm().CreateDataFile("Ghost", 1, "dfA001h").IsOpen());
    EXPECT_FALSE(qm().IsDone("Ghost", 1));
    EXPECT_EQ(FilesIn(root()), rootBefore);
    EXPECT_EQ(FilesIn("."), cwdBefore);
    // A directory that was removed by hand is refused the same way.
    fs::remove_all(QueueDir("Ink"));
    EXPECT_EQ(qm().NextSeqno("Ink"), -1);
    EXPECT_FALSE(qm().CreateDataFile("Ink", 1, "dfA001h").IsOpen());
    // Refusing is not enough: the calls must not quietly create the directory again either.
    EXPECT_FALSE(fs::exists(QueueDir("Ink")));
    EXPECT_EQ(FilesIn("."), cwdBefore);
}

// A job with several data files uses several numbers. With n = 1 the files are df1 and df2, the
// INI is cf1.ini, and the next job gets 3, so jobs in one queue never share a data file name.
TEST_F(JobStore, SecondDataFileTakesTheNextNumber) {
    const int n = ReceiveJob("Laser", "Hhost\nPuser\nfdfA001host\nfdfB001host\n",
                             {{"dfA001host", "one"}, {"dfB001host", "two"}});
    const std::string ini = Ini("Laser", n);
    EXPECT_EQ(CQueueMgr::GetDataFilePath(ini, 1), QueueDir("Laser") + "/df" + std::to_string(n));
    EXPECT_EQ(CQueueMgr::GetDataFilePath(ini, 2),
              QueueDir("Laser") + "/df" + std::to_string(n + 1));
    EXPECT_EQ(qm().NextSeqno("Laser"), n + 2);
    EXPECT_EQ(qm().GetCurrentJobs(), std::vector<std::string>{ini});
}

// Seven lines ask for printing (f, l, o, p, r, 1, c) but dfA is named by two of them, hence 7
// requests for 6 data files. The U line is not counted as a request. Later dash options win where
// they carry a value: -Zzed replaces the user from the P line, while the bare -T leaves the title
// alone.
TEST_F(JobStore, ControlFileLines) {
    const std::string control = "Cclass\nHhost\nIindent\nJjob\nLbanner\nMmail\nNname one\n"
                                "N\nPuser\nTtitle\nW132\nfdfA\nldfA\nodfB\npdfC\nrdfD\n"
                                "1font\ncdfE\nUdfA\n-N3\n-T\n-Zzed\n-tx\n-x\nSsymlink\n";
    // Complete, so that its job INI is written.
    const int n = ReceiveJob(
        "Laser", control,
        {{"dfA", "a"}, {"dfB", "b"}, {"dfC", "c"}, {"dfD", "d"}, {"font", "f"}, {"dfE", "e"}});
    const CIniFile job(Ini("Laser", n));
    const std::vector<std::pair<const char*, const char*>> settings{
        {"Class", "class"},     {"Host", "host"},        {"Indent", "indent"},  {"Job", "job"},
        {"Banner", "banner"},   {"Mail", "mail"},        {"Name1", "name one"}, {"Name2", ""},
        {"UserID", "zed"},      {"Title", "title"},      {"Width", "132"},      {"Copies", "3"},
        {"TotalRequests", "7"}, {"TotalDataFiles", "6"}, {"Xfer", "0"}};
    for (const auto& [key, value] : settings)
        EXPECT_EQ(job.GetString("Settings", key), value) << key;
    // A request is stored as its letter followed by the escaped file name, in which the capital A
    // becomes %41. An unsupported letter keeps its place in the numbering, so request 6 exists
    // with type Unsupported. The empty File8 shows that nothing follows the seventh.
    const std::vector<std::pair<const char*, const char*>> files{{"File1", "fdf%41"},
                                                                 {"Type1", "Formatted"},
                                                                 {"File2", "ldf%41"},
                                                                 {"Type2", "Unfiltered"},
                                                                 {"Type3", "PostScript"},
                                                                 {"Type4", "UsePr"},
                                                                 {"Type5", "Fortran"},
                                                                 {"File6", "1font"},
                                                                 {"Type6", "Unsupported"},
                                                                 {"Type7", "Unsupported"},
                                                                 {"File8", ""}};
    for (const auto& [key, value] : files)
        EXPECT_EQ(job.GetString("Files", key), value) << key;
    // The type comes back as the control file's letter, here the l of the second request, and not
    // as the word stored under Type2.
    EXPECT_EQ(CQueueMgr::GetDataFileType(Ini("Laser", n), 2), 'l');
    const std::string log = LogText();
    EXPECT_NE(log.find("Unrecognized control line: -x"), std::string::npos);
    EXPECT_NE(log.find("Unrecognized control line: Ssymlink"), std::string::npos);
}

// The announced control file name stays with the job (in memory until the job INI is
// written at its completion), whatever comes after the announcement; a job removed
// before that leaves no trace of it.
TEST_F(JobStore, ControlFileNameIsKeptWithTheJob) {
    struct Case {
        const char* what;
        std::string control; // empty: a data file comes first
    } const cases[] = {{"control file", "Pu\nfdfA\n"},
                       {"control file of zero bytes only", std::string(5, '\0')},
                       {"data file", ""}};
    for (const Case& c : cases) {
        const int n = qm().NextSeqno("Laser");
        ASSERT_TRUE(qm().StartControlFile("Laser", n, "cfA001host")) << c.what;
        // Only the data file's creation matters in this case: it must not displace the name
        // announced before it.
        if (c.control.empty())
            qm().CreateDataFile("Laser", n, "dfA").Close();
        else
            ASSERT_TRUE(qm().ParseControlFile(c.control, n, "Laser")) << c.what;
        // The job is still incomplete, so this goes through GetJobSetting, which also sees what is
        // held in memory.
        EXPECT_EQ(qm().GetJobSetting("Laser", n, "ControlFileName"), "cfA001host") << c.what;
        EXPECT_EQ(qm().GetJobSetting("Laser", n, "Seqno"), std::to_string(n)) << c.what;
    }

    // The second half uses one number twice. After the abort the stored number is set back to n,
    // so the next job gets n again, this time without an announcement. It must find no name, not
    // the cfA002gone of the removed job.
    const int n = qm().NextSeqno("Laser");
    ASSERT_TRUE(qm().StartControlFile("Laser", n, "cfA002gone"));
    qm().AbortJob("Laser", n);
    CIniFile(qm().GetQueueIniPath("Laser")).WriteInt("Settings", "Seqno", static_cast<short>(n));
    ASSERT_EQ(qm().NextSeqno("Laser"), n);
    ASSERT_TRUE(qm().ParseControlFile("Pu\nfdfA\n", n, "Laser"));
    EXPECT_EQ(qm().GetJobSetting("Laser", n, "ControlFileName"), "");
}

// A bare L line makes the title fall back to the user, or to the host if there is no P line. The
// first case has L before P, so the fallback cannot be settled when the L line is read. Without L,
// and without a name or title, the result is <no title>. An N line wins over J, and T over an
// earlier -T.
TEST_F(JobStore, TitleFallsBackAndNobodyBanner) {
    struct Case {
        const char* control;
        const char* title;
    } cases[] = {{"L\nPuser\nHhost\n", "user"},
                 {"L\nHhost\n", "host"},
                 {"\nPuser\n", "<no title>"},
                 {"Jjob\nNname\n", "name"},
                 {"-Tdash\nTplain\n", "plain"}};
    for (const Case& c : cases) {
        // No data files are sent, so these jobs never complete and no finished job INI exists to
        // read the title from.
        const int n = ReceiveJob("Laser", c.control, {});
        EXPECT_EQ(qm().GetJobSetting("Laser", n, "Title"), c.title) << c.control;
    }
}

TEST_F(JobStore, DataBeforeControlCompletesAfterParse) {
    const int n = qm().NextSeqno("Laser");
    CDataFile file = qm().CreateDataFile("Laser", n, "dfA001h");
    ASSERT_TRUE(file.IsOpen());
    file.Close();
    // The one file that arrived is closed, but without a control file nobody knows whether more
    // are to come, so the job cannot be done yet.
    EXPECT_FALSE(qm().IsDone("Laser", n));
    ASSERT_TRUE(qm().ParseControlFile("Pu\nldfA001h\nldfA001h\n", n, "Laser"));
    EXPECT_TRUE(qm().IsDone("Laser", n));
    const CIniFile job(Ini("Laser", n));
    // Two l lines name the same file: one data file, two requests. Xfer drops to 0 because the
    // transfer is complete.
    EXPECT_EQ(job.GetInt("Settings", "TotalDataFiles", 0), 1);
    EXPECT_EQ(job.GetInt("Settings", "TotalRequests", 0), 2);
    EXPECT_EQ(job.GetInt("Settings", "Xfer", 1), 0);
    // A second report changes nothing.
    EXPECT_TRUE(qm().IsDone("Laser", n));
    qm().FlushJobList(); // the settings file follows in batches
    std::vector<std::string> keys;
    CIniFile(app().GetIniPath()).GetKeys("CurrentJobs", keys);
    // IsDone returned true twice, yet the job is listed once, both in the settings file and in
    // memory.
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(qm().GetCurrentJobs().size(), 1u);
}

// The letter p is known before the data file exists. Creating the file afterwards must attach it
// to the waiting request without resetting its type.
TEST_F(JobStore, ControlBeforeDataKeepsThePrintLetter) {
    const int n = qm().NextSeqno("Laser");
    ASSERT_TRUE(qm().StartControlFile("Laser", n, "cfA001h"));
    ASSERT_TRUE(qm().ParseControlFile("Pu\npdfA001h\n", n, "Laser"));
    CDataFile file = qm().CreateDataFile("Laser", n, "dfA001h");
    ASSERT_TRUE(file.IsOpen());
    file.Close();
    ASSERT_TRUE(qm().IsDone("Laser", n));
    EXPECT_EQ(CQueueMgr::GetDataFileType(Ini("Laser", n), 1), 'p');
}

TEST_F(JobStore, HoldingQueueHoldsCompletedJobs) {
    // The hold is set on the queue before the job arrives and copied into the job's own INI at
    // completion, which is where IsHeld looks.
    qm().SetQueueHeld("Laser", TRUE);
    const int n = ReceiveJob("Laser", "Pu\nfdfA\n", {{"dfA", "x"}});
    EXPECT_TRUE(CQueueMgr::IsHeld(CIniFile(Ini("Laser", n))));
}

TEST_F(JobStore, HostileNamesTouchOnlyTheJobsOwnFiles) {
    WriteFile(root() + "/secret", "keep");
    // Received first, so its data file already exists when the second job asks for a file of
    // exactly that name.
    const int victim = ReceiveJob("Laser", "Pv\nfdfA001v\n", {{"dfA001v", "victim"}});
    const std::string victimData = CQueueMgr::GetDataFilePath(Ini("Laser", victim), 1);
    // The names try to climb out of the directory, give an absolute path, name the other job's
    // data file, reuse the keys of the [Files] section (Data1, File1), or carry INI syntax such as
    // =, ; and brackets.
    const std::string hostile = "f../secret\nf" + root() + "/secret\nfdf" + std::to_string(victim) +
                                "\nfData1\nfa=b\nf[Settings]\nf;x\n"
                                "f File1 \nNname=[x]\n";
    // Every name gets its file, so the job is complete and its job INI written.
    const int n = ReceiveJob("Laser", hostile,
                             {{"../secret", "1"},
                              {"a=b", "2"},
                              {"[Settings]", "3"},
                              {"Data1", "4"},
                              {" File1 ", "5"},
                              {root() + "/secret", "6"},
                              {"df" + std::to_string(victim), "7"},
                              {";x", "8"}});
    const std::string ini = Ini("Laser", n);
    const CIniFile job(ini);
    // Well-formed: one [Settings] and one [Files] section, every request a job's own file.
    const std::string text = ReadFile(ini);
    EXPECT_EQ(text.find("[Settings]"), text.rfind("[Settings]"));
    EXPECT_EQ(job.GetString("Settings", "Name1"), "name=[x]");
    const std::vector<std::string> own = CQueueMgr::GetOwnDataFiles(ini);
    EXPECT_EQ(own.size(), 8u);
    // A request may resolve to no path at all, but never to a file outside the job's own eight.
    for (int i = 1; i <= job.GetInt("Settings", "TotalRequests", 0); ++i) {
        const std::string path = CQueueMgr::GetDataFilePath(ini, i);
        EXPECT_TRUE(path.empty() || std::find(own.begin(), own.end(), path) != own.end()) << i;
        EXPECT_NE(path, victimData);
    }
    // Each name still finds its own file.
    EXPECT_EQ(ReadFile(job.GetString("Files", CQueueMgr::MakeIniName("a=b").c_str())), "2");
    EXPECT_EQ(ReadFile(job.GetString("Files", CQueueMgr::MakeIniName("Data1").c_str())), "4");
    // Removal must follow the job's own file list and not the names the sender chose: both the
    // secret and the other job's data outlive it.
    qm().RemoveJobFiles("Laser", ini, TRUE);
    EXPECT_EQ(ReadFile(root() + "/secret"), "keep");
    EXPECT_EQ(ReadFile(victimData), "victim");
    EXPECT_TRUE(FileExists(Ini("Laser", victim)));
    for (const std::string& p : own)
        EXPECT_FALSE(FileExists(p));
}

TEST_F(JobStore, HugeControlFilesStayWellFormed) {
    // Many requests of one file, so that the job completes and its job INI is written.
    std::string many;
    for (int i = 0; i < 10000; ++i)
        many += "ldfA\n";
    // The N line carries 1,048,576 characters, of which 4095 are kept. The cut must not disturb
    // the settings around it or the 10,000 requests, the last of which is checked by name.
    const int n =
        ReceiveJob("Laser", "Pu\n" + many + "N" + std::string(1 << 20, 'x') + "\n", {{"dfA", "a"}});
    const CIniFile job(Ini("Laser", n));
    EXPECT_EQ(job.GetInt("Settings", "Xfer", 1), 0);
    EXPECT_EQ(job.GetInt("Settings", "TotalRequests", 0), 10000);
    EXPECT_EQ(job.GetString("Files", "File10000"), "ldf%41");
    EXPECT_EQ(job.GetString("Settings", "UserID"), "u");
    EXPECT_EQ(job.GetString("Settings", "Name1").size(), 4095u);
    // The exact listing also shows that no temporary file stays behind after the INI is written.
    EXPECT_EQ(FilesIn(QueueDir("Laser")),
              (std::set<std::string>{"queue.ini", "cf" + std::to_string(n) + ".ini",
                                     "df" + std::to_string(n)}));
}

// Many data files before the control file: the job INI, written once at completion,
// names each of them once, in order, in one [Settings] and one [Files] section.
TEST_F(JobStore, ManyDataFilesAreAllNamedByTheCompletedJob) {
    const int n = qm().NextSeqno("Laser");
    // The control file will name only df1h. The other 299 files are requested by nobody but still
    // belong to the job, so they count in TotalDataFiles and are found by GetOwnDataFiles.
    constexpr int kFiles = 300;
    for (int k = 1; k <= kFiles; ++k) {
        CDataFile file = qm().CreateDataFile("Laser", n, "df" + std::to_string(k) + "h");
        ASSERT_TRUE(file.IsOpen()) << k;
        ASSERT_TRUE(file.Write(std::to_string(k)));
        ASSERT_TRUE(file.Close());
        // However many files have arrived, the job stays open until the control file is parsed.
        EXPECT_FALSE(qm().IsDone("Laser", n)) << k;
    }
    ASSERT_TRUE(qm().ParseControlFile("Pu\nldf1h\n", n, "Laser"));
    ASSERT_TRUE(qm().IsDone("Laser", n));
    const std::string ini = Ini("Laser", n);
    // The raw text is searched, since reading single values would not show that a section appears
    // twice.
    const std::string text = ReadFile(ini);
    EXPECT_EQ(text.find("[Settings]"), text.rfind("[Settings]"));
    EXPECT_EQ(text.find("[Files]"), text.rfind("[Files]"));
    const CIniFile job(ini);
    EXPECT_EQ(job.GetInt("Settings", "TotalDataFiles", 0), kFiles);
    EXPECT_EQ(job.GetInt("Settings", "Xfer", 1), 0);
    const std::vector<std::string> own = CQueueMgr::GetOwnDataFiles(ini);
    ASSERT_EQ(own.size(), static_cast<std::size_t>(kFiles));
    // Each file contains its own number, so this checks the order of arrival. Sorting the names as
    // text would put 10 before 2 and fail here.
    for (int k = 1; k <= kFiles; ++k)
        EXPECT_EQ(ReadFile(own[k - 1]), std::to_string(k)) << k;
}

TEST_F(JobStore, MoveJobBetweenQueues) {
    const int n = ReceiveJob("Laser", "Pu\nfdfA\nfdfB\n", {{"dfA", "a"}, {"dfB", "b"}});
    const int other = ReceiveJob("Laser", "Pu\nfdfC\n", {{"dfC", "c"}});
    const std::string old = Ini("Laser", n);
    // Makes the new numbers predictable: the moved job becomes cf7.ini with df7 and df8, and Ink's
    // next number is 9. Its numbers in Laser are given up, so the Seqno inside the INI has to
    // change too.
    CIniFile(qm().GetQueueIniPath("Ink")).WriteInt("Settings", "Seqno", 7);
    ASSERT_TRUE(qm().MoveJob("Laser", old, "Ink"));
    const std::string moved = Ini("Ink", 7);
    EXPECT_FALSE(FileExists(old));
    EXPECT_EQ(CIniFile(moved).GetInt("Settings", "Seqno", 0), 7);
    EXPECT_EQ(ReadFile(CQueueMgr::GetDataFilePath(moved, 1)), "a");
    EXPECT_EQ(ReadFile(CQueueMgr::GetDataFilePath(moved, 2)), "b");
    EXPECT_EQ(CQueueMgr::GetDataFilePath(moved, 2), QueueDir("Ink") + "/df8");
    EXPECT_EQ(CIniFile(qm().GetQueueIniPath("Ink")).GetInt("Settings", "Seqno", 0), 9);
    // It keeps its place before the newer job.
    EXPECT_EQ(qm().GetCurrentJobs(), (std::vector<std::string>{moved, Ini("Laser", other)}));
    // Read without a FlushJobList before it, so the move itself must already have brought the
    // settings file up to date.
    EXPECT_EQ(CIniFile(app().GetIniPath()).GetString("CurrentJobs", moved.c_str()), "Ink");
    // The queue is found although its name is written in capitals.
    EXPECT_EQ(qm().GetQueueJobs("INK"), std::vector<std::string>{moved});
}

TEST_F(JobStore, AbortRemovesEverything) {
    // With this switch on, ParseControlFile also saves the control text beside the job, which
    // gives the abort one more file to remove.
    app().m_saveControlFile = TRUE;
    const int n = qm().NextSeqno("Laser");
    ASSERT_TRUE(qm().ParseControlFile("Pu\nfdfA\nfdfB\n", n, "Laser"));
    // dfB never arrives, so the job is aborted half-received. Its reservation, saved text and one
    // data file must all go, leaving just queue.ini.
    qm().CreateDataFile("Laser", n, "dfA").Close();
    EXPECT_TRUE(FileExists(qm().GetControlTextPath("Laser", n)));
    qm().AbortJob("Laser", n);
    app().m_saveControlFile = FALSE;
    EXPECT_EQ(FilesIn(QueueDir("Laser")), std::set<std::string>{"queue.ini"});
    EXPECT_NE(LogText().find("Removed job Laser:" + std::to_string(n)), std::string::npos);
}

// A complete job is listed only once its commit (which writes its INI) is back; a removal
// before that, while the committer may be about to rename the INI into place, keeps nothing.
// The queue directory's lock, held here, stops the committer's write inside the window
// between its check and its rename, or finds it before the check: both end the same way.
TEST_F(JobStore, RemovalWhileTheCommitWritesBringsNothingBack) {
    const std::string dir = QueueDir("Laser");
    for (const bool removeFirst : {true, false}) {
        SCOPED_TRACE(removeFirst ? "removed during the commit" : "committed, then removed");
        const int n = qm().NextSeqno("Laser");
        ASSERT_NO_FATAL_FAILURE(ReceiveUncommitted("Laser", n));
        const std::string ini = Ini("Laser", n);

        // A directory can only be opened for reading, and that is enough for flock. The lock
        // belongs to this open file, so it also blocks other descriptors of the same directory
        // within this process, the committer's included.
        const int lock = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        // Starts at -1 so that a callback that never ran cannot pass for success. The callback
        // writes to this local by reference, so the Flush below must come before the end of the
        // loop body.
        int result = -1;
        qm().CommitJob("Laser", n, [&](int err) { result = err; });
        EXPECT_TRUE(qm().GetCurrentJobs().empty()); // not before the commit is back
        // Runs while this thread still holds the directory lock, so AbortJob must be able to
        // finish without waiting for it.
        if (removeFirst)
            qm().AbortJob("Laser", n);
        ::close(lock);
        // Flush comes after the lock is released, because the commit it waits for may be stuck on
        // that lock. Afterwards the callback has run and result can be read.
        qm().GetJobCommitter().Flush();
        // The commit reports 0 in both cases: a job removed in the meantime is not a write error.
        EXPECT_EQ(result, 0);
        if (!removeFirst) {
            EXPECT_EQ(qm().GetCurrentJobs(), std::vector<std::string>{ini});
            EXPECT_EQ(CIniFile(ini).GetInt("Settings", "Xfer", 1), 0);
            qm().AbortJob("Laser", n);
        }
        EXPECT_TRUE(qm().GetCurrentJobs().empty());
        // Neither the INI nor its reservation nor the data file may reappear, even when the write
        // was already under way at the time of the removal.
        EXPECT_EQ(FilesIn(dir), std::set<std::string>{"queue.ini"});
        EXPECT_NE(LogText().find("Removed job Laser:" + std::to_string(n)), std::string::npos);
    }
}

// The commit replaces the job INI's reservation and frees no inode: the reservations
// share one, which stays. On ext4 without a journal every freed inode slows the creates
// after it.
TEST_F(JobStore, CommitFreesTheReservationsInodeNot) {
    const int n = qm().NextSeqno("Laser");
    // A second reservation that is never committed, to show that the first job's commit leaves it
    // untouched.
    const int other = qm().NextSeqno("Laser");
    const std::string ini = Ini("Laser", n);
    struct stat reserved {
    }, second{};
    ASSERT_EQ(::stat(ini.c_str(), &reserved), 0);
    ASSERT_EQ(::stat(Ini("Laser", other).c_str(), &second), 0);
    // Both names are hard links to one file, so reserving a number adds a directory entry and no
    // inode.
    EXPECT_EQ(second.st_ino, reserved.st_ino);
    // Xfer=1 marks a job still being received. If the server dies now, the clean-up at start-up
    // removes it like any other unfinished job.
    EXPECT_EQ(ReadFile(ini), "[Settings]\nXfer=1\n");
    ASSERT_NO_FATAL_FAILURE(ReceiveUncommitted("Laser", n));
    int result = -1;
    qm().CommitJob("Laser", n, [&](int err) { result = err; });
    qm().GetJobCommitter().Flush();
    ASSERT_EQ(result, 0);
    struct stat committed {};
    ASSERT_EQ(::stat(ini.c_str(), &committed), 0);
    // The finished INI must be a new file renamed over the reservation. Writing into the old one
    // would change the reservations of all other jobs through the shared inode.
    EXPECT_NE(committed.st_ino, reserved.st_ino);
    // Before the commit the inode had at least three names: two reservations and the hidden one.
    // The rename takes one away.
    ASSERT_EQ(::stat(Ini("Laser", other).c_str(), &second), 0);
    EXPECT_EQ(second.st_ino, reserved.st_ino);
    // Kept by the hidden name as well as the other job's reservation.
    EXPECT_EQ(second.st_nlink, 2u);
    const CIniFile job(ini);
    EXPECT_EQ(job.GetInt("Settings", "Xfer", 1), 0);
    EXPECT_EQ(job.GetString("Settings", "Host"), "host");
    EXPECT_EQ(qm().GetCurrentJobs(), std::vector<std::string>{ini});
}

// The clean-up at start-up, on queue directories prepared before the server starts.
class Cleanup : public ServerFixture {
protected:
    std::string Dir() { return windir() + "/queues/Laser"; }
    std::string Job(int n) { return Dir() + "/cf" + std::to_string(n) + ".ini"; }
    // The settings text lands inside the [Settings] section, directly before [Files], so every
    // line passed in must end with a newline.
    void WriteJob(int n, const std::string& settings) {
        WriteFile(Dir() + "/df" + std::to_string(n), "data");
        WriteFile(Job(n), "[Settings]\nSeqno=" + std::to_string(n) + "\nDataFiles=1\n" + settings +
                              "[Files]\nData1=" + Dir() + "/df" + std::to_string(n) + "\n");
    }
    // Must be called after the files are written, because the clean-up runs while the server
    // starts. Queue2 points to a directory that is never created. Each line of currentJobs has the
    // form path=queue.
    void Start(const std::string& currentJobs) {
        ServerConfig config;
        config.settings = "[Queues]\nQueue1=Laser\nQueue2=Gone\n[Laser]\nqueuedir=" + Dir() +
                          "\n[Gone]\nqueuedir=" + windir() + "/queues/Gone\n[CurrentJobs]\n" +
                          currentJobs;
        StartServer(config);
    }
    // Prepares the directory but starts no server, so that each test can add its jobs first.
    // Running=0 keeps the surviving jobs from being printed before they are checked.
    void SetUp() override {
        fs::create_directories(Dir());
        WriteFile(Dir() + "/queue.ini", "[Settings]\nEnabled=1\nRunning=0\nSeqno=1\n");
    }
};

// Job 1 was still being received and goes with all its files. Job 2 was printing and is reset to
// Print=0 so it can print again. Job 3 is complete but unlisted and is added after the listed
// ones. cf9.ini is listed without a file and is dropped.
TEST_F(Cleanup, HalfReceivedPrintingAndListedJobs) {
    WriteJob(1, "Xfer=1\n");
    WriteFile(Dir() + "/cf1.txt", "H\n");
    WriteJob(2, "Xfer=0\nPrint=1\n");
    WriteJob(3, "Xfer=0\nHold=1\n");
    Start(Job(2) + "=Laser\n" + Dir() + "/cf9.ini=Laser\n");
    EXPECT_FALSE(FileExists(Job(1)));
    EXPECT_FALSE(FileExists(Dir() + "/df1"));
    EXPECT_FALSE(FileExists(Dir() + "/cf1.txt"));
    EXPECT_NE(LogText().find("Removed job Laser:1"), std::string::npos);
    EXPECT_EQ(CIniFile(Job(2)).GetInt("Settings", "Print", 1), 0);
    EXPECT_TRUE(FileExists(Dir() + "/df2"));
    EXPECT_EQ(frame().GetQueueMgr().GetCurrentJobs(), (std::vector<std::string>{Job(2), Job(3)}));
    // The corrected list must be in the settings file as well as in memory, or the next start
    // would begin from the old one.
    std::vector<std::string> keys;
    CIniFile(app().GetIniPath()).GetKeys("CurrentJobs", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{Job(2), Job(3)}));
    // A queue whose directory is missing is logged and does not keep the other queue from being
    // cleaned up.
    EXPECT_NE(LogText().find("Can't go to queue dir " + windir() + "/queues/Gone"),
              std::string::npos);
}

TEST_F(Cleanup, TenThousandJobsSurviveARestart) {
    // 5,000 jobs in each of two queues, listed alternately.
    const std::string ink = windir() + "/queues/Ink";
    fs::create_directories(ink);
    WriteFile(ink + "/queue.ini", "[Settings]\nEnabled=1\nRunning=0\n");
    std::string listed;
    std::vector<std::string> expected;
    for (int n = 1; n <= 5000; ++n) {
        // The expected order is Laser 1, Ink 1, Laser 2, Ink 2 and so on. Regrouping the jobs by
        // queue or sorting them by path would both break it, so only the listed order passes.
        for (const std::string& dir : {Dir(), ink}) {
            const std::string path = dir + "/cf" + std::to_string(n) + ".ini";
            WriteFile(path, "[Settings]\nSeqno=" + std::to_string(n) + "\nXfer=0\n");
            listed += path + (dir == ink ? "=Ink\n" : "=Laser\n");
            expected.push_back(path);
        }
    }
    ServerConfig config;
    config.settings = "[Queues]\nQueue1=Laser\nQueue2=Ink\n[Laser]\nqueuedir=" + Dir() +
                      "\n[Ink]\nqueuedir=" + ink + "\n[CurrentJobs]\n" + listed;
    StartServer(config);
    EXPECT_EQ(frame().GetQueueMgr().GetCurrentJobs(), expected);
    // Half of the jobs belong to Ink, so the clean-up must have kept each job with its queue as
    // well as in its place.
    EXPECT_EQ(frame().GetQueueMgr().GetQueueJobs("Ink").size(), 5000u);
    std::vector<std::string> keys;
    CIniFile(app().GetIniPath()).GetKeys("CurrentJobs", keys);
    EXPECT_EQ(keys, expected);
}

} // namespace
