// The raw-port receiver against the running server: jobs from plain TCP senders.
#include "common/inifile.h"
#include "server/mainframe.h"
#include "server/transaction.h"
#include "tests/server/rawclient.h"
#include "tests/serverfixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <thread>

using namespace testsupport;
using namespace rawtest;

namespace {

// Sends jobs to the raw port over real TCP connections and checks what lands in the queue
// directory. Start ties a free port to queue "raw" and starts the server; a test then sends bytes
// and ends the job by closing, by quiet checks, by form feeds or by the idle limit. A successful
// send does not mean the server has read the bytes, so Stored must come before any step that
// depends on them. The helpers that look up the server's socket assume a single open connection.
class RawPort : public ServerFixture {
protected:
    // One raw port feeding queue "raw" with the entry's extra keys.
    void Start(const std::string& entryKeys) {
        port = FreeTcpPort();
        ServerConfig c;
        // The entry's name is also the name of its section. entryKeys is appended inside that
        // section, so it must consist of whole lines.
        c.protocols = "[Protocols]\nProto1=telnet:" + std::to_string(port) +
                      "\n[telnet:" + std::to_string(port) + "]\nQueue=raw\n" + entryKeys;
        c.queues = {{"raw", 1}};
        StartServer(c);
    }
    std::string Dir() { return QueueDir("raw"); }
    // The server side of the one open connection.
    platform::SOCKET ServerSocket() {
        // Takes the first key of the transaction map, which is the right one only while a single
        // connection is open.
        return frame().GetTransactions().empty() ? platform::INVALID_SOCKET
                                                 : frame().GetTransactions().begin()->first;
    }
    // Runs a quiet check at once instead of waiting for the timer. SendMessage returns after the
    // message is handled, so callers can check the result on the next line.
    void QuietTick() {
        platform::SendMessage(frame().GetSafeHwnd(), WM_TRANSACTION_TIMEOUT,
                              static_cast<WPARAM>(ServerSocket()), 0);
    }
    // Compares the total over the whole queue, earlier jobs included, and needs an exact match.
    bool Stored(std::uint64_t bytes) {
        return WaitFor([&] { return StoredBytes(Dir()) == bytes; });
    }
    int port = 0;
};

TEST_F(RawPort, SenderThatClosesMakesOneJobWithItsControlFile) {
    Start("Quiet Print=0\nUserID=alice\nTitle=Report\nCopies=3\nPrint Type=l\nBanner=1\n"
          "Use Width=1\nWidth=132\n");
    {
        RawClient client(port);
        ASSERT_TRUE(client.connected());
        // The explicit length carries the NUL, which would otherwise end the string; the bytes
        // must arrive unchanged.
        ASSERT_TRUE(client.Send(std::string("page one\f\x00\xff tail", 15)));
    }
    // The client has gone out of scope, and its closed connection is what ends the job.
    ASSERT_TRUE(WaitFor([&] { return CompleteJobs(Dir()) == 1; }));
    const auto jobs = JobsOf(Dir());
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].data, std::string("page one\f\x00\xff tail", 15));
    const CIniFile job(jobs[0].ini);
    const std::string name = "telnet" + std::to_string(jobs[0].seqno);
    EXPECT_EQ(job.GetString("Settings", "Host"), "127.0.0.1");
    // The sender's address, which removal by its owner checks as for LPD jobs.
    EXPECT_EQ(job.GetString("Settings", "Address"), "127.0.0.1");
    EXPECT_EQ(job.GetString("Settings", "UserID"), "alice");
    // Banner=1 in the entry is a switch; the job stores the user's name in its place.
    EXPECT_EQ(job.GetString("Settings", "Banner"), "alice");
    EXPECT_EQ(job.GetString("Settings", "Title"), "Report");
    EXPECT_EQ(job.GetString("Settings", "Width"), "132");
    EXPECT_EQ(job.GetString("Settings", "Job"), "raw:" + std::to_string(jobs[0].seqno));
    EXPECT_EQ(job.GetString("Settings", "Name1"), name);
    // Three copies become three file entries that name the same data file, each with the print
    // type in front: job 1 would have "ltelnet1" three times.
    EXPECT_EQ(job.GetInt("Settings", "TotalRequests", 0), 3);
    for (const char* key : {"File1", "File2", "File3"})
        EXPECT_EQ(job.GetString("Files", key), "l" + name) << key;
}

TEST_F(RawPort, DefaultsWithoutEntryKeys) {
    Start("Quiet Print=0\n");
    {
        RawClient client(port);
        ASSERT_TRUE(client.Send("x"));
    }
    ASSERT_TRUE(WaitFor([&] { return CompleteJobs(Dir()) == 1; }));
    const CIniFile job(JobsOf(Dir())[0].ini);
    EXPECT_EQ(job.GetString("Settings", "UserID"), "nobody");
    EXPECT_EQ(job.GetString("Settings", "Banner"), "");
    EXPECT_EQ(job.GetString("Settings", "Width"), "");
    // Without a Print Type the letter is 'f'.
    EXPECT_EQ(job.GetString("Files", "File1").substr(0, 1), "f");
    EXPECT_EQ(job.GetInt("Settings", "TotalRequests", 0), 1);
}

TEST_F(RawPort, EntryWithoutQueueIsRefusedAndStoresNothing) {
    // Set up by hand because Start writes a Queue key, and here the port is listed with no section
    // of its own.
    port = FreeTcpPort();
    ServerConfig c;
    c.protocols = "[Protocols]\nProto1=telnet:" + std::to_string(port) + "\n";
    c.queues = {{"raw", 1}};
    StartServer(c);
    RawClient client(port);
    ASSERT_TRUE(client.Send("data"));
    std::string reply;
    // The connection is accepted first, then gets the reason as text and is closed.
    ASSERT_TRUE(client.ReadToEnd(reply));
    EXPECT_EQ(reply, "Queue not defined for protocol 'telnet:" + std::to_string(port) + "'");
    EXPECT_TRUE(JobsOf(Dir()).empty());
    EXPECT_NE(LogText().find("Queue not defined for protocol"), std::string::npos);
}

// A sender that keeps the connection open: the job ends at the first quiet check that
// finds no byte since the one before; more data is the next job.
TEST_F(RawPort, SenderThatGoesQuiet) {
    Start("Quiet Print=1\n");
    RawClient client(port);
    ASSERT_TRUE(client.Send("first job"));
    ASSERT_TRUE(Stored(9));
    bool hasTimeout = false;
    // The quiet check hangs on a timer keyed by the server's socket, so the frame must hold one
    // for this connection.
    for (const CTimeout& t : frame().GetTimeouts())
        hasTimeout |=
            t.type == TIMEOUT_TRANSACTION && t.key == static_cast<std::uint32_t>(ServerSocket());
    EXPECT_TRUE(hasTimeout);

    QuietTick(); // bytes came since the last check: the job goes on
    EXPECT_EQ(CompleteJobs(Dir()), 0u);
    // No byte came between the two checks, so this one ends the job while the connection stays
    // open.
    QuietTick();
    EXPECT_EQ(CompleteJobs(Dir()), 1u);

    ASSERT_TRUE(client.Send("second"));
    // 9 bytes of the first job plus 6 of the second.
    ASSERT_TRUE(Stored(15));
    client.Close();
    // The second job ends through the close, without a quiet check.
    ASSERT_TRUE(WaitFor([&] { return CompleteJobs(Dir()) == 2; }));
    const auto jobs = JobsOf(Dir());
    EXPECT_EQ(jobs[0].data, "first job");
    EXPECT_EQ(jobs[1].data, "second");
    ASSERT_TRUE(WaitFor([&] { return frame().GetTransactions().empty(); }));
    // The timer has to go with its transaction, or it would keep firing for a closed socket.
    for (const CTimeout& t : frame().GetTimeouts())
        EXPECT_NE(t.type, TIMEOUT_TRANSACTION);
}

TEST_F(RawPort, QuietTickWithoutDataDoesNothing) {
    Start("Quiet Print=1\n");
    RawClient client(port);
    ASSERT_TRUE(client.Send("abc"));
    ASSERT_TRUE(Stored(3));
    QuietTick();
    QuietTick();
    ASSERT_EQ(CompleteJobs(Dir()), 1u);
    // The job is already finished and nothing new came, so this check must not start an empty one.
    QuietTick();
    EXPECT_EQ(JobsOf(Dir()).size(), 1u);
}

// Two pages per job, wherever the reads cut the stream; what follows the last form feed
// becomes a job when the sender closes.
TEST_F(RawPort, PagesSplitByFormFeedsAcrossReads) {
    Start("Quiet Print=0\nQueue Pages=2\n");
    // Each row spells the same 11 bytes. Form feeds two and four end the first two jobs, and
    // "E\fF" is left for the close.
    const std::vector<std::vector<std::string>> splits = {
        {"A\fB\fC\fD\fE\fF"},                         // one read
        {"A\f", "B", "\fC\fD\f", "E\fF"},             // form feeds at piece ends
        {"A", "\f", "B\f", "C", "\fD", "\f", "E\fF"}, // one byte pieces around them
    };
    std::size_t expectedJobs = 0;
    for (const auto& pieces : splits) {
        RawClient client(port);
        // Starts from what earlier rounds stored: 0, 11, then 22.
        std::uint64_t sent = StoredBytes(Dir());
        for (const std::string& piece : pieces) {
            ASSERT_TRUE(client.Send(piece));
            sent += piece.size();
            // Without this wait TCP could join the pieces into one read, and the splits would no
            // longer be tested.
            ASSERT_TRUE(Stored(sent)); // the server has read this piece
        }
        client.Close();
        expectedJobs += 3;
        ASSERT_TRUE(WaitFor([&] { return CompleteJobs(Dir()) == expectedJobs; }));
    }
    const auto jobs = JobsOf(Dir());
    ASSERT_EQ(jobs.size(), 9u);
    // Steps through the rounds, three jobs at a time, relying on JobsOf to list them in the order
    // they came.
    for (std::size_t i = 0; i < jobs.size(); i += 3) {
        EXPECT_EQ(jobs[i].data, "A\fB\f");
        EXPECT_EQ(jobs[i + 1].data, "C\fD\f");
        EXPECT_EQ(jobs[i + 2].data, "E\fF");
    }
}

TEST_F(RawPort, SizeTextOfTheJobInTransfer) {
    Start("Quiet Print=0\n");
    RawClient client(port);
    ASSERT_TRUE(client.Send(std::string(9999, 'x')));
    ASSERT_TRUE(Stored(9999));
    // Stays valid because the map owns the transaction and the client keeps its connection open to
    // the end.
    const CTransaction* t = frame().GetTransactions().begin()->second.get();
    // For a raw job this field holds the bytes received so far, as there is no announced size to
    // take a percentage of.
    EXPECT_EQ(t->GetStatus().at("Percent"), "9999");
    ASSERT_TRUE(client.Send("y"));
    ASSERT_TRUE(Stored(10000));
    // From 10000 on the text is in thousands with one decimal: 10000 gives 10.0K, and 12960 is
    // 12.96, rounded to 13.0K.
    EXPECT_EQ(t->GetStatus().at("Percent"), "10.0K");
    ASSERT_TRUE(client.Send(std::string(2960, 'z')));
    ASSERT_TRUE(Stored(12960));
    EXPECT_EQ(t->GetStatus().at("Percent"), "13.0K");
}

// A write that fails (the file size limit stands in for a full disk) removes the job
// and ends the connection; nothing is left as if complete.
TEST_F(RawPort, FailedWriteRemovesTheJob) {
    Start("Quiet Print=0\n");
    // By default this signal ends the process. Ignored, it lets the write past the limit fail with
    // an error the server can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // A quarter of what is sent, so the failure comes in the middle of the job.
    small.rlim_cur = 256 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);

    RawClient client(port);
    // The result is not checked, since the server may close before it has taken everything.
    client.Send(std::string(1024 * 1024, 'q'));
    std::string reply;
    // Kept for later: limit and signal handler belong to the whole process and must be restored
    // before an assertion can leave the test.
    const bool closed = client.ReadToEnd(reply);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(JobsOf(Dir()).empty());
    // The part written before the failure has to be gone too.
    EXPECT_EQ(StoredBytes(Dir()), 0u);
    EXPECT_NE(LogText().find("Error writing data file: "), std::string::npos);
}

TEST_F(RawPort, SeveralPortsAtOnce) {
    const int p1 = FreeTcpPort();
    int p2 = FreeTcpPort();
    // The finder may return the same number twice, and two entries need different ports.
    while (p2 == p1)
        p2 = FreeTcpPort();
    ServerConfig c;
    c.protocols = "[Protocols]\nProto1=telnet:" + std::to_string(p1) +
                  "\nProto2=telnet:" + std::to_string(p2) + "\n[telnet:" + std::to_string(p1) +
                  "]\nQueue=one\nQuiet Print=0\n[telnet:" + std::to_string(p2) +
                  "]\nQueue=two\nQuiet Print=0\n";
    c.queues = {{"one", 1}, {"two", 1}};
    StartServer(c);
    {
        // Two senders share the first port. The data of a2 arrives between the two parts of a and
        // must not end up in its job.
        RawClient a(p1), b(p2), a2(p1);
        ASSERT_TRUE(a.Send("to one, "));
        ASSERT_TRUE(b.Send("to two"));
        ASSERT_TRUE(a2.Send("again one"));
        ASSERT_TRUE(a.Send("more"));
    }
    ASSERT_TRUE(WaitFor(
        [&] { return CompleteJobs(QueueDir("one")) == 2 && CompleteJobs(QueueDir("two")) == 1; }));
    std::vector<std::string> one;
    for (const Job& j : JobsOf(QueueDir("one")))
        one.push_back(j.data);
    // Which of the two jobs is stored first is not fixed.
    std::sort(one.begin(), one.end());
    EXPECT_EQ(one, (std::vector<std::string>{"again one", "to one, more"}));
    EXPECT_EQ(JobsOf(QueueDir("two"))[0].data, "to two");
}

// A 1 GB stream from a sender thread; the job's file has every byte.
TEST_F(RawPort, OneGigabyteStream) {
    Start("Quiet Print=0\n");
    constexpr std::uint64_t kSize = 1024ull * 1024 * 1024;
    std::atomic<bool> sentAll{false};
    // Sends from its own thread so that the test can wait for the job meanwhile.
    std::thread sender([&] {
        const int fd = ConnectLoopback(port);
        if (fd >= 0) {
            const std::string block(1 << 20, 'g');
            std::uint64_t done = 0;
            while (done < kSize) {
                // MSG_NOSIGNAL turns a connection closed by the server into an error return
                // instead of a SIGPIPE that would end the process.
                const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += static_cast<std::uint64_t>(n);
            }
            sentAll = done == kSize;
            ::close(fd);
        }
    });
    const bool done = WaitFor([&] { return CompleteJobs(Dir()) == 1; }, 600000);
    // Joined before any assertion: the thread uses this function's variables, and leaving with it
    // joinable would terminate the process.
    sender.join();
    ASSERT_TRUE(sentAll);
    ASSERT_TRUE(done);
    const auto files = CQueueMgr::GetOwnDataFiles(JobsOf(Dir(), false)[0].ini);
    ASSERT_EQ(files.size(), 1u);
    // Checks the length of the file, not its contents.
    EXPECT_EQ(std::filesystem::file_size(files[0]), kSize);
}

} // namespace

// A raw connection that sends nothing for the idle limit is closed like an LPD one; the
// job it was in the middle of is kept with what came.
TEST_F(RawPort, IdleConnectionIsClosed) {
    struct Case {
        std::string sent;
        std::size_t jobs;
    };
    // The second member is the number of jobs in the queue after the case. Both cases share one
    // server, and the first adds none.
    const Case cases[] = {{"", 0}, {"half of a job", 1}};
    Start("Quiet Print=0\n");
    for (const Case& c : cases) {
        RawClient client(port);
        // The first case sends nothing, so the transaction itself is the only sign that the server
        // has accepted.
        ASSERT_TRUE(WaitFor([&] { return frame().GetTransactions().size() == 1; }));
        if (!c.sent.empty()) {
            ASSERT_TRUE(client.Send(c.sent));
            ASSERT_TRUE(Stored(c.sent.size()));
        }
        // The frame's periodic tick is what looks at the connection.
        bool ticked = false;
        for (const CTimeout& t : frame().GetTimeouts())
            ticked |= t.type == TIMEOUT_TRANSACTION &&
                      t.key == static_cast<std::uint32_t>(ServerSocket());
        EXPECT_TRUE(ticked) << c.sent;
        // With Quiet Print=0 this check must leave the job and the connection alone.
        QuietTick();
        CTransaction& t = *frame().GetTransactions().begin()->second;
        t.OnIdleTick(platform::GetTickCount()); // not idle yet
        ASSERT_EQ(frame().GetTransactions().size(), 1u);
        // A time just past the limit is passed in, which spares the real wait of 300 seconds. The
        // call takes the transaction out of the map, so t must not be used after it.
        t.OnIdleTick(platform::GetTickCount() + CTransaction::kIdleLimitMs + 1);
        EXPECT_TRUE(frame().GetTransactions().empty()) << c.sent;
        std::string rest;
        // The sender sees the end of the connection as well.
        EXPECT_TRUE(client.ReadToEnd(rest)) << c.sent;
        EXPECT_EQ(CompleteJobs(Dir()), c.jobs) << c.sent;
        EXPECT_EQ(JobsOf(Dir()).size(), c.jobs) << c.sent;
        if (c.jobs > 0) {
            EXPECT_EQ(JobsOf(Dir()).back().data, c.sent);
        }
    }
    EXPECT_NE(LogText().find("idle for 300 seconds, aborted"), std::string::npos);
}
