// The real server process killed, restarted and starved of disk: what it acknowledged
// survives, nothing prints twice, and no debris outlives a restart.
#include "tests/cupsfixture.h"
#include "tests/serverprocess.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <thread>

using namespace testsupport;

namespace {

const std::string kAcks(5, '\0');

// Runs the program under strace, which kills it (signal 9) at its first removal of file.
std::vector<std::string> KillAtRemovalOf(const std::string& file) {
    return KillAtSyscallOn(file, "unlink,unlinkat");
}

std::vector<std::string> JobInis(const ServerProcess& server) {
    std::vector<std::string> names;
    for (const std::string& name : server.QueueFiles()) {
        if (name.rfind("cf", 0) == 0 && name.size() > 6 && name.ends_with(".ini"))
            names.push_back(name);
    }
    return names;
}

// Every output's bytes, in name order.
std::vector<std::string> OutputTexts(const ServerProcess& server) {
    std::vector<std::string> texts;
    for (const std::string& path : server.Outputs())
        texts.push_back(ReadFile(path));
    return texts;
}

// Waits until the queue has printed everything it holds.
bool QueuePrinted(const ServerProcess& server, std::size_t outputs) {
    return WaitUntil([&] { return JobInis(server).empty() && server.Outputs().size() >= outputs; });
}

// Each text printed exactly once, and nothing else.
void ExpectPrintedOnce(const ServerProcess& server, std::vector<std::string> texts) {
    std::vector<std::string> printed = OutputTexts(server);
    std::sort(printed.begin(), printed.end());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(printed.size(), texts.size()) << server.LogText();
    EXPECT_TRUE(printed == texts) << "outputs differ from the jobs sent\n" << server.LogText();
}

// Starts the server and has it acknowledge one job, "kept\n", that must outlive what follows.
void StartWithAKeptJob(ServerProcess& server) {
    ASSERT_TRUE(server.Start()) << server.LogText();
    LpdClient client(server.port());
    ASSERT_EQ(client.SendJob("lp", "kept\n", false), kAcks);
}

// The port may answer a moment before the main window has made its broadcast socket.
bool WaitForFile(const std::string& path) {
    for (int wait = 0; wait < 250 && !FileExists(path); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return FileExists(path);
}

} // namespace

// The last acknowledgement of a job (of the control file, or of the data file when the
// data file comes last) is a promise: a kill at once after it keeps the job, and the
// restarted server prints it once.
TEST(CrashRecovery, KillRightAfterTheLastAcknowledgementKeepsTheJob) {
    for (const bool dataFirst : {false, true}) {
        SCOPED_TRACE(dataFirst ? "data file first" : "control file first");
        ServerProcess server;
        ASSERT_TRUE(server.Start()) << server.LogText();
        const std::string data = std::string(dataFirst ? "data first" : "control first") +
                                 " job\n" + std::string(3000, 'x') + "\n";
        {
            LpdClient client(server.port());
            ASSERT_EQ(client.SendJob("lp", data, dataFirst), kAcks);
            server.Kill();
        }
        ASSERT_TRUE(server.Start()) << server.LogText();
        EXPECT_TRUE(QueuePrinted(server, 1)) << server.LogText();
        server.Stop();
        ExpectPrintedOnce(server, {data});
    }
}

// A job killed before its last file was never promised: its files (a data file the job
// INI does not name yet among them) are gone after the restart, and a job acknowledged
// before it stays.
TEST(CrashRecovery, KillBeforeTheLastFileLeavesNothingOfTheJob) {
    ServerProcessConfig config;
    config.running = false;
    ServerProcess server(config);
    ASSERT_NO_FATAL_FAILURE(StartWithAKeptJob(server));
    const std::string control = "Hclient\nPerin\nldfA002client\nldfB002client\n";
    const std::string data = "first of two\n";
    LpdClient client(server.port());
    ASSERT_TRUE(client.Send("\x02lp\n"));
    ASSERT_EQ(client.ReadByte(), 0);
    ASSERT_TRUE(client.Send("\x02" + std::to_string(control.size()) + " cfA002client\n"));
    ASSERT_EQ(client.ReadByte(), 0);
    ASSERT_TRUE(client.Send(control + std::string(1, '\0')));
    ASSERT_EQ(client.ReadByte(), 0);
    ASSERT_TRUE(client.Send("\x03" + std::to_string(data.size()) + " dfA002client\n"));
    ASSERT_EQ(client.ReadByte(), 0);
    ASSERT_TRUE(client.Send(data + std::string(1, '\0')));
    ASSERT_EQ(client.ReadByte(), 0);
    const std::vector<std::string> during = server.QueueFiles();
    EXPECT_NE(std::find(during.begin(), during.end(), "df2"), during.end());
    server.Kill();

    ASSERT_TRUE(server.Start()) << server.LogText();
    ASSERT_TRUE(server.Stop());
    const std::vector<std::string> after = server.QueueFiles();
    EXPECT_EQ(JobInis(server), std::vector<std::string>{"cf1.ini"});
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const std::string& name) { return name.rfind("df", 0) == 0; }),
              1);
    EXPECT_EQ(server.ListedJobs(), std::vector<std::string>{server.queueDir() + "/cf1.ini"});
}

// Many jobs acknowledged into a suspended queue and a kill before the settings file has
// their [CurrentJobs] entries: the restarted server lists every one of them and, once the
// queue runs, prints each once.
TEST(CrashRecovery, KillBeforeTheListIsWrittenKeepsEveryAcknowledgedJob) {
    ServerProcessConfig config;
    config.running = false;
    ServerProcess server(config);
    ASSERT_TRUE(server.Start()) << server.LogText();
    std::vector<std::string> sent;
    for (int n = 1; n <= 12; ++n) {
        sent.push_back("listed job " + std::to_string(n) + "\n");
        LpdClient client(server.port());
        ASSERT_EQ(client.SendJob("lp", sent.back(), n % 2 == 0, "frank", n), kAcks) << n;
    }
    server.Kill();
    ASSERT_TRUE(server.Start()) << server.LogText();
    EXPECT_TRUE(WaitUntil([&] { return server.ListedJobs().size() == sent.size(); }))
        << server.LogText();
    ASSERT_TRUE(server.Stop());
    server.SetRunning(true);
    ASSERT_TRUE(server.Start()) << server.LogText();
    EXPECT_TRUE(QueuePrinted(server, sent.size())) << server.LogText();
    server.Stop();
    ExpectPrintedOnce(server, sent);
}

// Killed after the output was committed and before the job was removed (strace kills the
// server at the removal of the job's data file): the restarted server sees from the job
// INI that the document reached its printer and removes the job without printing again.
TEST(CrashRecovery, KillBetweenOutputCommitAndJobRemovalDoesNotPrintTwice) {
    if (::access(kStrace, X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    ServerProcess server;
    const std::string dataFile = server.queueDir() + "/df1";
    server.SetWrapper(KillAtRemovalOf(dataFile));
    ASSERT_TRUE(server.Start()) << server.LogText();
    const std::string data = "printed once\n";
    {
        LpdClient client(server.port());
        ASSERT_EQ(client.SendJob("lp", data, false), kAcks);
    }
    ASSERT_TRUE(server.WaitForExit(15000)) << "the server was not killed at the removal";
    ASSERT_EQ(OutputTexts(server), std::vector<std::string>{data}) << server.LogText();
    ASSERT_TRUE(FileExists(dataFile));

    server.SetWrapper({});
    ASSERT_TRUE(server.Start()) << server.LogText();
    EXPECT_TRUE(WaitUntil([&] { return JobInis(server).empty(); })) << server.LogText();
    server.Stop();
    ExpectPrintedOnce(server, {data});
    EXPECT_NE(server.LogText().find("was printed before the restart"), std::string::npos)
        << server.LogText();
}

// The same for a CUPS destination: the job id recorded at submission lets the restarted
// server ask the scheduler, which holds the whole document, so it is not sent again.
TEST(CrashRecovery, KillAfterTheCupsJobIsSubmittedDoesNotPrintTwice) {
    if (::access(kStrace, X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    static CupsScheduler cups;
    ASSERT_TRUE(cups.ok()) << cups.error();
    ASSERT_EQ(cups.AddRawPrinter("crash"), "");
    RecordingListener* recorder = cups.Recorder("crash");
    ServerProcessConfig config;
    config.device = "crash,CUPS,CUPS:";
    config.cupsServer = cups.socketPath();
    ServerProcess server(config);
    const std::string dataFile = server.queueDir() + "/df1";
    server.SetWrapper(KillAtRemovalOf(dataFile));
    ASSERT_TRUE(server.Start()) << server.LogText();
    const std::string data = "sent to CUPS once\n";
    {
        LpdClient client(server.port());
        ASSERT_EQ(client.SendJob("lp", data, false), kAcks);
    }
    ASSERT_TRUE(server.WaitForExit(20000)) << "the server was not killed at the removal";
    ASSERT_TRUE(recorder->WaitForConnections(1, 20)) << cups.LogTail();

    server.SetWrapper({});
    ASSERT_TRUE(server.Start()) << server.LogText();
    EXPECT_TRUE(WaitUntil([&] { return JobInis(server).empty(); })) << server.LogText();
    server.Stop();
    EXPECT_FALSE(recorder->WaitForConnections(2, 3));
    EXPECT_EQ(recorder->Connections(), std::vector<std::string>{data});
    EXPECT_NE(server.LogText().find("was printed before the restart"), std::string::npos)
        << server.LogText();
}

// Every kind of debris a crash leaves goes at the next start, with a log line each; the
// job that was there stays, and names that are not of our patterns are left alone.
TEST(CrashRecovery, DebrisOfEachKindIsRemovedByTheNextStart) {
    ServerProcessConfig config;
    config.running = false;
    ServerProcess server(config);
    ASSERT_NO_FATAL_FAILURE(StartWithAKeptJob(server));
    ASSERT_TRUE(server.Stop());
    const std::string q = server.queueDir();
    const std::string out = server.outputDir();
    struct Entry {
        std::string path;
        std::string text;
        bool debris;
    };
    const std::vector<Entry> entries{
        {q + "/.cf5.ini.AbC123", "[Settings]\nSeqno=5\n", true}, // rewrite temp of a job
        {q + "/.queue.ini.XyZ789", "[Settings]\n", true},        // rewrite temp of the queue
        {q + "/df7", "", true},                                  // data file of no job
        {q + "/cf8.ini", "", true},                              // empty job INI
        {q + "/cf9.ini", "[Settings]\nXfer=0\n", true},          // job INI without Seqno
        {q + "/cf12.txt", "Hh\n", true},                         // control copy of no job
        {out + "/.job-AbC123.part", "%PDF-half", true},          // partial output
        {q + "/notes.txt", "mine", false},
        {q + "/.hidden", "mine", false},
        {q + "/dfx", "mine", false},
        {q + "/.cf5.ini.toolong1", "mine", false},
        {out + "/.job-AbC123.partial", "mine", false},
        {out + "/.job-Lk0001.part", "being written", false}, // locked by its writer
    };
    for (const Entry& e : entries)
        WriteFile(e.path, e.text);
    // A writer that still holds its part file keeps it.
    const int held = ::open((out + "/.job-Lk0001.part").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(server.Start()) << server.LogText();
    ASSERT_TRUE(server.Stop());
    ::close(held);
    const std::string log = server.LogText();
    for (const Entry& e : entries) {
        EXPECT_EQ(FileExists(e.path), !e.debris) << e.path;
        if (e.debris) {
            EXPECT_NE(log.find(e.path), std::string::npos) << e.path << "\n" << log;
        }
    }
    EXPECT_TRUE(FileExists(q + "/cf1.ini"));
    EXPECT_EQ(ReadFile(q + "/df1"), "kept\n");
    EXPECT_EQ(server.ListedJobs(), std::vector<std::string>{q + "/cf1.ini"});
}

// Each kill -9 leaves the program's broadcast socket behind; the next start removes those
// nobody listens on, and leaves the socket of a program that still runs.
TEST(CrashRecovery, StaleBroadcastSocketsAreRemovedByTheNextStart) {
    ServerProcess server;
    const std::string dir = server.dir() + "/volen";
    std::vector<std::string> stale;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(server.Start()) << server.StderrText();
        stale.push_back(dir + "/" + std::to_string(server.pid()));
        WaitForFile(stale.back());
        server.Kill();
        ASSERT_TRUE(FileExists(stale.back()));
    }
    // A live peer: bound and open, as a running volenadm holds it.
    const std::string live = dir + "/1";
    const int peer = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", live.c_str());
    ASSERT_EQ(::bind(peer, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

    ASSERT_TRUE(server.Start()) << server.StderrText();
    // The sweep runs just before the program makes its own socket.
    EXPECT_TRUE(WaitForFile(dir + "/" + std::to_string(server.pid())));
    for (const std::string& path : stale)
        EXPECT_FALSE(FileExists(path)) << path;
    EXPECT_TRUE(FileExists(live));
    ASSERT_TRUE(server.Stop());
    ::close(peer);
}

// The queue directory on a small file system that fills up: a file announced larger
// than the free space is refused at once, a control or data file that cannot be stored
// gets 0x01 where its acknowledgement would come and its job goes, nothing that was
// acknowledged is lost, and once there is room again jobs arrive without a restart.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        m_mount = m_dir.path() + "/fs";
        ::mkdir(m_mount.c_str(), 0755);
        if (::mount("tmpfs", m_mount.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        m_mounted = true;
    }
    void TearDown() override {
        if (m_mounted)
            ::umount2(m_mount.c_str(), MNT_DETACH);
    }

    // Fills the file system to the last byte with a file of the test's.
    void Fill() {
        const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        for (char c = 'f'; ::write(fd, &c, 1) == 1;) {
        }
        ::close(fd);
    }
    std::string filler() const { return m_mount + "/filler"; }

    TempDir m_dir;
    std::string m_mount;
    bool m_mounted = false;
};

TEST_F(FullDisk, FilesThatCannotBeStoredAreRefusedAndNothingAcknowledgedIsLost) {
    ServerProcessConfig config;
    config.running = false;
    config.queueDir = m_mount + "/lp";
    ServerProcess server(config);
    ASSERT_TRUE(server.Start()) << server.LogText();
    const std::string first = "acknowledged before the disk filled\n";
    {
        LpdClient client(server.port());
        ASSERT_EQ(client.SendJob("lp", first, false, "alice", 1), kAcks);
    }

    // Larger than the whole file system: refused at its subcommand, before any data.
    {
        LpdClient client(server.port());
        EXPECT_EQ(client.SendJob("lp", std::string(2 << 20, 'x'), true, "bob", 2),
                  std::string("\0\x01", 2));
        EXPECT_EQ(client.ReadToEnd().find('\0'), std::string::npos);
    }

    // Announced while there was room; the disk fills before the file arrives.
    const std::string control = "Hclient\nPcarol\nldfA003client\n";
    const std::string data(300 * 1024, 'd');
    LpdClient controlClient(server.port());
    LpdClient dataClient(server.port());
    ASSERT_TRUE(controlClient.Send("\x02lp\n"));
    ASSERT_EQ(controlClient.ReadByte(), 0);
    ASSERT_TRUE(controlClient.Send("\x02" + std::to_string(control.size()) + " cfA003client\n"));
    ASSERT_EQ(controlClient.ReadByte(), 0);
    ASSERT_TRUE(dataClient.Send("\x02lp\n"));
    ASSERT_EQ(dataClient.ReadByte(), 0);
    ASSERT_TRUE(dataClient.Send("\x03" + std::to_string(data.size()) + " dfA004client\n"));
    ASSERT_EQ(dataClient.ReadByte(), 0);
    Fill();
    ASSERT_TRUE(controlClient.Send(control + std::string(1, '\0')));
    EXPECT_EQ(controlClient.ReadByte(), 1);
    EXPECT_EQ(controlClient.ReadToEnd(), "");
    dataClient.Send(data + std::string(1, '\0'));
    EXPECT_EQ(dataClient.ReadByte(), 1);
    EXPECT_EQ(dataClient.ReadToEnd(), "");
    EXPECT_EQ(JobInis(server), std::vector<std::string>{"cf1.ini"});
    const std::string log = server.LogText();
    EXPECT_NE(log.find("No room for data file"), std::string::npos) << log;
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;

    // Room again: the next job arrives without a restart.
    ::unlink(filler().c_str());
    const std::string last = "after the disk had room again\n";
    {
        LpdClient client(server.port());
        EXPECT_EQ(client.SendJob("lp", last, true, "dave", 5), kAcks);
    }
    server.Kill();
    ASSERT_TRUE(server.Start()) << server.LogText();
    // The killed server had not written its list yet: the start-up clean-up lists both.
    EXPECT_TRUE(WaitUntil([&] { return server.ListedJobs().size() == 2u; })) << server.LogText();
    // Stopped before printing is resumed: a running server may pick the change up at once.
    ASSERT_TRUE(server.Stop());
    EXPECT_EQ(server.ListedJobs().size(), 2u);
    server.SetRunning(true);
    ASSERT_TRUE(server.Start()) << server.LogText();
    EXPECT_TRUE(QueuePrinted(server, 2)) << server.LogText();
    server.Stop();
    ExpectPrintedOnce(server, {first, last});
}

// A data file larger than the server may write (RLIMIT_FSIZE, no root needed): 0x01 once
// the file is in, the job gone, and the next job is stored as usual.
TEST(FileSizeLimit, DataFileBeyondTheLimitIsRefusedAndTheServerGoesOn) {
    ServerProcessConfig config;
    config.running = false;
    config.fileSizeLimit = 64 * 1024;
    ServerProcess server(config);
    ASSERT_TRUE(server.Start()) << server.LogText();
    {
        LpdClient client(server.port());
        EXPECT_EQ(client.SendJob("lp", std::string(200 * 1024, 'b'), true, "erin", 1),
                  std::string("\0\0\x01", 3));
        EXPECT_EQ(client.ReadToEnd(), "");
    }
    EXPECT_TRUE(JobInis(server).empty());
    EXPECT_NE(server.LogText().find("File too large"), std::string::npos) << server.LogText();
    {
        LpdClient client(server.port());
        EXPECT_EQ(client.SendJob("lp", "small\n", true, "erin", 2), kAcks);
    }
    // The settings file lists it in the next batch.
    EXPECT_TRUE(WaitUntil([&] { return server.ListedJobs().size() == 1u; }));
    EXPECT_TRUE(server.IsRunning());
}
