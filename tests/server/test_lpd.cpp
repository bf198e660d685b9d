// The LPD service over plain sockets: jobs, queue state, removal and malformed input.
#include "server/transaction.h"
#include "tests/server/test_lpd_client.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lpdtest;
using namespace std::string_literals;
using testsupport::ReadFile;

namespace {

// Each test gets a fresh server with the single queue "text" before its body runs. The server is
// served while a test waits in WaitFor, which Send and Read also use, so a state that may lag
// behind a reply is awaited there instead of being checked once.
class Lpd : public LpdServer {
protected:
    void SetUp() override { StartLpd(); }
};

// The length is passed because a string built from a plain literal would end at its first zero
// byte, and these tests need zero bytes inside the data.
std::string Bytes(const char* text, std::size_t n) {
    return std::string(text, n);
}

} // namespace

TEST_F(Lpd, JobArrivesWithItsKeysAndBytes) {
    const int fd = Connect();
    // File bytes are never filtered: zero bytes and high bytes stay.
    const std::string data = Bytes("line one\n\0\xff\x80 end\r\n", 17);
    // One zero byte acknowledges each of five steps: the receive command, the control file's
    // subcommand line, the control file, the data file's subcommand line and the data file.
    EXPECT_EQ(SendJob(fd, "alice", data), std::string(5, '\0'));
    ASSERT_TRUE(WaitFor([&] { return QueueJobs() == 1; }));
    EXPECT_EQ(JobKey(1, "UserID"), "alice");
    EXPECT_EQ(JobKey(1, "Host"), "clienthost");
    EXPECT_EQ(JobKey(1, "Address"), "127.0.0.1");
    EXPECT_EQ(JobKey(1, "Xfer"), "0");
    // The job is the first in a new queue, hence sequence number 1; the second argument picks its
    // first data file.
    EXPECT_EQ(ReadFile(CQueueMgr::GetDataFilePath(JobIni(1), 1)), data);
    ::close(fd);
}

TEST_F(Lpd, WholeJobInOneWriteIsHandledAtOnce) {
    // Every unit is handled from the buffer, and the data right behind its subcommand
    // line is the start of the file.
    const std::string control = "Hh\nPbob\nfdfA002h\n";
    // The data opens with two zero bytes and then bytes that look like a receive command. The
    // control file's closing zero byte stands further ahead, so a server that skipped zeros or
    // looked for commands here would store something else.
    const std::string data = Bytes("\0\0\x02text\n", 7);
    // The control file is 17 bytes long, so its subcommand line reads "17 cfA002h". A single zero
    // byte closes the control file and another the data file.
    const std::string all = "\x02text\n\x02" + std::to_string(control.size()) + " cfA002h\n" +
                            control + std::string(1, '\0') + "\x03" + std::to_string(data.size()) +
                            " dfA002h\n" + data + std::string(1, '\0');
    const int fd = Connect();
    Send(fd, all);
    // The client waited for no acknowledgement, yet still gets the same five as one that goes step
    // by step.
    EXPECT_EQ(Read(fd, 5), std::string(5, '\0'));
    ASSERT_TRUE(WaitFor([&] { return QueueJobs() == 1; }));
    EXPECT_EQ(ReadFile(CQueueMgr::GetDataFilePath(JobIni(1), 1)), data);
    ::close(fd);
}

TEST_F(Lpd, SplitCommandWaitsForItsLineFeed) {
    const int fd = Connect();
    Send(fd, "\x03te");
    bool closed = false;
    // Without a line feed the server must neither answer nor hang up. Read gives it 300 ms, and
    // closed tells silence from a closed connection, since both return an empty string.
    EXPECT_EQ(Read(fd, 1, &closed, 300).size(), 0u);
    EXPECT_FALSE(closed);
    // The two pieces join to "\x03text\n", the short queue state, after which the server closes
    // the connection.
    Send(fd, "xt\n");
    EXPECT_EQ(ReadToEnd(fd), "Queue 'text' is empty.\n");
    ::close(fd);
}

TEST_F(Lpd, SecondJobOnTheSameConnectionAndExtraText) {
    const int fd = Connect();
    SendJob(fd, "alice", "one\n");
    // A lone zero byte after a job changes nothing.
    Send(fd, std::string(1, '\0'));
    Send(fd, "hello");
    // Text that is no subcommand is answered without waiting for a line feed: \x01 and then each
    // character followed by a space, 1 + 5 * 2 = 11 bytes. The reply starts with \x01, so the zero
    // byte sent before it drew no acknowledgement.
    EXPECT_EQ(Read(fd, 11), "\x01h e l l o ");
    // A further job for the same queue: subcommand 2 right away.
    const std::string control = "Hh\nPalice\nfdfA003h\n";
    Send(fd, "\x02" + std::to_string(control.size()) + " cfA003h\n");
    EXPECT_EQ(Read(fd, 1), std::string(1, '\0'));
    Send(fd, control + std::string(1, '\0'));
    // The literal is split because "\x033" would be read as one hex escape. No zero byte follows
    // "two": the file counts as received once its 3 announced bytes are there.
    Send(fd, "\x03"
             "3 dfA003h\ntwo");
    // The three acknowledgements belong to the control file, the data file's subcommand line and
    // the data file.
    EXPECT_EQ(Read(fd, 3), std::string(3, '\0'));
    ASSERT_TRUE(WaitFor([&] { return QueueJobs() == 2; }));
    EXPECT_EQ(ReadFile(CQueueMgr::GetDataFilePath(JobIni(2), 1)), "two");
    ::close(fd);
}

TEST_F(Lpd, NegativeRepliesOfDaemonCommands) {
    struct Case {
        std::string request, reply;
    };
    // Only the state queries 3 and 4 answer without a leading \x01. The queue is looked up before
    // the command code is judged: '%' is no known code, but the reply is about the queue. That
    // last case also shows that client text never acts as a format string. Literals break after
    // \x01 where a hex digit such as F would extend the escape.
    const Case cases[] = {
        {"\x03nosuch\n", "Queue 'nosuch' not defined\n"},
        {"\x04nosuch\n", "Queue 'nosuch' not defined\n"},
        {"\x02nosuch\n", "\x01Queue 'nosuch' not defined\n"},
        {"\x01nosuch\n", "\x01Queue 'nosuch' not defined\n"},
        {"\x09text\n", "\x01"
                       "Failed command 9 text TAB t e x t LF \n"},
        {"\x07text x\n", "\x01"
                         "Failed command 7 text \\7 t e x t SPC x LF \n"},
        {"%s%n%s\n", "\x01Queue 's%n%s' not defined\n"},
    };
    // Request opens a new connection for each case and reads until the server closes it, so a case
    // also fails if the connection stays open.
    for (const Case& c : cases)
        EXPECT_EQ(Request(c.request), c.reply) << MakePrintable(c.request);
    EXPECT_NE(LogText().find("Failed command 9 text TAB t e x t LF"), std::string::npos);
}

TEST_F(Lpd, DisabledQueueIsNotDefined) {
    // A disabled queue gets the same answer as one that does not exist, with the leading \x01 for
    // the receive command and without it for the state query.
    frame().GetQueueMgr().SetQueueEnabled("text", FALSE);
    EXPECT_EQ(Request("\x04text\n"), "Queue 'text' not defined\n");
    EXPECT_EQ(Request("\x02text\n"), "\x01Queue 'text' not defined\n");
}

TEST_F(Lpd, NegativeRepliesOfSubcommandsAbortTheJob) {
    struct Case {
        std::string line, reply;
    };
    // The counts probe the number parsing: zero, a sign, a leading space and trailing text are
    // refused. 4294967296 is 2^32 and 18446744073709551616 is 2^64, so either would become 0 if it
    // wrapped in 32 or 64 bits. The refused line is echoed with its own line feed and one more
    // follows. Subcommand 1 ends the job without a reply.
    const Case cases[] = {
        {"\x02"
         "0 cfA001host\n",
         "\x01"
         "Bad control file length: 0 cfA001host\n\n"},
        {"\x02-5 cfA001host\n", "\x01"
                                "Bad control file length: -5 cfA001host\n\n"},
        {"\x02 12 cfA001host\n", "\x01"
                                 "Bad control file length:  12 cfA001host\n\n"},
        {"\x02"
         "4294967296 cfA001host\n",
         "\x01"
         "Bad control file length: 4294967296 cfA001host\n\n"},
        {"\x02"
         "999999999999 cfA\n",
         "\x01"
         "Bad control file length: 999999999999 cfA\n\n"},
        {"\x02"
         "99999999999999999999999 cfA\n",
         "\x01"
         "Bad control file length: 99999999999999999999999 cfA\n\n"},
        {"\x03"
         "0 dfA001host\n",
         "\x01"
         "Bad data file length: 0 dfA001host\n\n"},
        {"\x03-5 dfA001host\n", "\x01"
                                "Bad data file length: -5 dfA001host\n\n"},
        {"\x03"
         "12x dfA\n",
         "\x01"
         "Bad data file length: 12x dfA\n\n"},
        {"\x03"
         "18446744073709551616 dfA\n",
         "\x01"
         "Bad data file length: 18446744073709551616 dfA\n\n"},
        {"\x09"
         "text\n",
         "\x01"
         "Failed subcommand 9 text text\n\n"},
        {"\x01\n", ""},
    };
    for (const Case& c : cases) {
        const int fd = Connect();
        Send(fd, "\x02text\n");
        EXPECT_EQ(Read(fd, 1), std::string(1, '\0'));
        Send(fd, c.line);
        EXPECT_EQ(ReadToEnd(fd), c.reply) << MakePrintable(c.line);
        ::close(fd);
        // The receive command alone already puts a file into the queue directory, so the refusal
        // has to remove it again.
        EXPECT_TRUE(WaitFor([&] { return JobFiles() == 0; })) << MakePrintable(c.line);
    }
    EXPECT_EQ(QueueJobs(), 0u);
}

TEST_F(Lpd, HugeDataCountsDoNotWrap) {
    // A count the queue's disk cannot hold is refused at once; one it can is received.
    const std::int64_t room = frame().GetQueueMgr().GetQueueFreeSpace("text");
    ASSERT_GT(room, 0);
    // 4294967296 would wrap to 0 in 32 bits. Which branch a count takes depends on the free disk
    // space of the machine running the test, so both outcomes are covered.
    for (const std::string count : {"4294967296", "999999999999"}) {
        const int fd = Connect();
        Send(fd, "\x02text\n");
        Read(fd, 1);
        Send(fd, "\x03" + count + " dfA001host\n");
        if (std::stoll(count) > room) {
            EXPECT_EQ(ReadToEnd(fd).substr(0, 12), "\x01No room for") << count;
            ::close(fd);
            EXPECT_TRUE(WaitFor([&] { return JobFiles() == 0; }));
            continue;
        }
        EXPECT_EQ(Read(fd, 1), std::string(1, '\0')) << count;
        Send(fd, "some bytes");
        // Ten bytes of at least 4294967296 round to 0.0 percent; a count that had wrapped to a
        // small number would not give this.
        ASSERT_TRUE(WaitFor([&] {
            const auto& t = frame().GetTransactions();
            return !t.empty() && t.begin()->second->GetStatus().at("Percent") == "0.0%";
        }));
        // The client goes away in the middle of the data file: nothing of it is kept.
        ::close(fd);
        EXPECT_TRUE(WaitFor([&] { return frame().GetTransactions().empty() && JobFiles() == 0; }));
    }
    EXPECT_EQ(QueueJobs(), 0u);
}

TEST_F(Lpd, LongLineIsRefused) {
    const int fd = Connect();
    const std::string line(1 << 20, 'a');
    Send(fd, "\x02text\n");
    Read(fd, 1);
    // No line feed is sent, so the server has to refuse by length alone instead of waiting for the
    // end of the line. Here it is a subcommand line; the second connection below sends an overlong
    // first command.
    Send(fd, line.substr(0, CTransaction::kMaxLine + 10));
    EXPECT_EQ(ReadToEnd(fd), "\x01"
                             "Command line longer than 4096 bytes\n");
    ::close(fd);
    EXPECT_TRUE(WaitFor([&] { return JobFiles() == 0; }));

    // A client that goes on sending its megabyte gets the same and no job.
    const int fd2 = Connect();
    Send(fd2, "\x03" + line);
    EXPECT_EQ(ReadToEnd(fd2).substr(0, 5), "\x01"
                                           "Comm");
    ::close(fd2);
}

// A zero byte anywhere in what was read for a command line filters that line: in front
// of it, in it, behind it in the same read, or in an earlier read of the same line.
TEST_F(Lpd, LineFilterIsSetOffByAZeroByteAnywhere) {
    struct Case {
        std::vector<std::string> reads;
        bool filtered;
    };
    // The s suffix keeps zero bytes in a literal. With the filter on, the zero and high bytes go
    // and "\x04text" remains, a query for a queue that exists. With it off, \xe9 stays in the name
    // and no queue matches.
    const Case cases[] = {
        {{"\0\x04text\xe9\n"s}, true},
        {{"\x04text\xe9\n\0"s}, true},
        {{"\x04te\0xt\xe9\n"s}, true},
        {{"\0\0\0\x04t\xe9\xff"
          "ext\n"s},
         true},
        {{"\0\x04te"s, "xt\xe9\n"}, true},
        {{"\x04text\xe9\n"}, false},
        {{"\x04te", "xt\xe9\n\0"s}, true},
        {{"\x04te", "xt\xe9\n"}, false},
    };
    for (const Case& c : cases) {
        const int fd = Connect();
        std::string reply;
        for (const std::string& piece : c.reads) {
            Send(fd, piece);
            // Without this pause TCP could deliver both pieces in one read, and the cases with two
            // reads would test nothing of their own. The reply may already begin here, so it is
            // collected.
            reply += Read(fd, 1, nullptr, 200); // the server takes each piece apart
        }
        reply += ReadToEnd(fd);
        ::close(fd);
        std::string all;
        for (const std::string& piece : c.reads)
            all += piece;
        if (c.filtered)
            EXPECT_EQ(reply.rfind("Queue 'text' is Enabled", 0), 0u) << MakePrintable(all);
        else
            EXPECT_EQ(reply, "Queue 'text\xe9' not defined\n") << MakePrintable(all);
    }
}

TEST_F(Lpd, LineFilterDropsZeroAndHighBytesOfTheLineOnly) {
    const int fd = Connect();
    // Dropping \0 and \xe9 leaves "\x02text", so the command opens a job in the existing queue;
    // the acknowledgement and the one job file show it.
    Send(fd, Bytes("\x02te\0x\xe9t\n", 9));
    EXPECT_EQ(Read(fd, 1), std::string(1, '\0'));
    EXPECT_TRUE(WaitFor([&] { return JobFiles() == 1; }));
    ::close(fd);
    // High bytes without a zero byte stay: no such queue.
    EXPECT_EQ(Request("\x03te\xe9xt\n"), "Queue 'te\xe9xt' not defined\n");
}

TEST_F(Lpd, QueueStateAndRemoval) {
    // The jobs get the numbers 1, 2 and 3 in this order; the checks below rely on 1 and 3 being
    // alice's and 2 being bob's.
    for (const char* user : {"alice", "bob", "alice"}) {
        const int fd = Connect();
        SendJob(fd, user, std::string(1234, 'x'));
        ::close(fd);
    }
    ASSERT_TRUE(WaitFor([&] { return QueueJobs() == 3; }));

    const std::string shortState = Request("\x03text\n");
    EXPECT_EQ(shortState.substr(0, shortState.find('\n') + 1),
              "Seq # UserID   Files                                        Size\n");
    EXPECT_NE(shortState.find("    2 bob      notes.txt                                    1234\n"),
              std::string::npos);
    const std::string onlyBob = Request("\x03text bob\n");
    EXPECT_EQ(onlyBob.find("alice"), std::string::npos);
    EXPECT_NE(onlyBob.find("bob"), std::string::npos);
    const std::string longState = Request("\x04text 3\n");
    // Whether the queue is running is asked of the queue manager, so the check holds in either
    // state.
    EXPECT_EQ(longState.substr(0, longState.find("Queue type")),
              std::string("Queue 'text' is Enabled, ") +
                  (frame().GetQueueMgr().IsQueueRunning("text") ? "Processing" : "Suspended") +
                  ", Not holding\n");
    EXPECT_NE(longState.find("Queue type: Text, printer \nQueue status: "), std::string::npos);
    EXPECT_NE(
        longState.find("    3 alice    notes.txt                                    1234       "),
        std::string::npos);

    // Removal: only the user's own jobs, and only from the address that sent them.
    EXPECT_EQ(Request("\x05text bob 1\n"), "");
    // Job 3 now seems to come from another host, so alice's request from this one may take only
    // job 1. Bob's request above named a job that is not his and removed nothing.
    CIniFile(JobIni(3)).WriteString("Settings", "Address", "192.0.2.7");
    EXPECT_EQ(Request("\x05text alice\n"), "Removed text:1\n");
    EXPECT_EQ(QueueJobs(), 2u);
    EXPECT_FALSE(testsupport::FileExists(JobIni(1)));
    // "root" from a port any user can bind is a user named root, with no jobs here.
    EXPECT_EQ(Request("\x05text root\n"), "");
    EXPECT_EQ(Request("\x05text root 2 3\n"), "");
    EXPECT_EQ(QueueJobs(), 2u);
    // From a reserved port of this machine root removes any job; a printing job is left
    // to the print engine.
    bool privileged = false;
    // With Print set to 1, job 2 counts as printing, so root's request without a list removes only
    // job 3, although that one carries another sender's address.
    CIniFile(JobIni(2)).WriteString("Settings", "Print", "1");
    const std::string removed = RequestFromReservedPort("\x05text root\n", &privileged);
    // The skip leaves the test at this point; the checks above have already run and still count.
    if (!privileged)
        GTEST_SKIP() << "this process may not bind a port below 1024";
    EXPECT_EQ(removed, "Removed text:3\n");
    // Once job 2 no longer counts as printing, root can remove it by number, which empties the
    // queue.
    CIniFile(JobIni(2)).WriteString("Settings", "Print", "0");
    EXPECT_EQ(RequestFromReservedPort("\x05text root 2\n", &privileged), "Removed text:2\n");
    EXPECT_NE(Request("\x03text\n").find("Queue 'text' is empty.\n"), std::string::npos);
    EXPECT_EQ(JobFiles(), 0);
}

// "root" is the administrator only from this machine and a reserved port, whatever
// [Security] Port lets in; the rule itself, for clients of this machine and others.
TEST_F(Lpd, RootRemovesOthersJobsOnlyWhenAllowed) {
    struct Case {
        const char* list;
        bool rootAllowed;
        std::size_t left;
    };
    // Two jobs are waiting in each case. When root is allowed, "root alice" takes alice's and
    // leaves 1, and "root" alone takes both and leaves 0; when not allowed, both stay whatever the
    // list names.
    const Case cases[] = {
        {"root", false, 2},      {"root 1", false, 2},  {"root alice", false, 2},
        {"root alice", true, 1}, {"root bob", true, 1}, {"root", true, 0},
    };
    frame().GetQueueMgr().SetQueueHeld("text", TRUE); // nothing prints meanwhile
    for (const Case& c : cases) {
        for (const char* user : {"alice", "bob"}) {
            const int fd = Connect();
            SendJob(fd, user, "data\n");
            ::close(fd);
        }
        ASSERT_TRUE(WaitFor([&] { return QueueJobs() == 2; })) << c.list;
        // The permission is passed in directly, so this rule is tested without needing a reserved
        // port.
        frame().GetQueueMgr().RemoveJob("text", c.list, "127.0.0.1", c.rootAllowed);
        EXPECT_EQ(QueueJobs(), c.left) << c.list << " " << c.rootAllowed;
        // The queue is emptied for the next case, whose count starts from two new jobs; the
        // assertion below stops the test if any are left.
        frame().GetQueueMgr().RemoveJob("text", "root", "", true);
        ASSERT_EQ(QueueJobs(), 0u);
    }
}

// Remove-all as real clients ask for it, byte for byte (from Debian's lpr 2008.05.17, BSD:
// "lprm -" run by root sends the agent "-all"; from lprng 3.8.B: "lprm all" sends the word
// "all" after the user's name). "-all" counts where root would: this machine and a reserved
// port; "all" is every job the agent may remove.
TEST_F(Lpd, RemoveAllOfRealClients) {
    struct Case {
        const char* client;
        std::string request;
        bool reservedPort;
        std::size_t left; // of alice's and bob's job
    };
    const Case cases[] = {
        {"BSD lprm - as root", "\x05text -all\n", true, 0},
        {"BSD lprm - from an ordinary port", "\x05text -all\n", false, 2},
        {"LPRng lprm all as root", "\x05text root all\n", true, 0},
        {"LPRng lprm all as root, ordinary port", "\x05text root all\n", false, 2},
        {"LPRng lprm all as alice", "\x05text alice all\n", false, 1},
        {"LPRng lprm all as alice, with a number", "\x05text alice all 7\n", false, 1},
        {"LPRng lprm all as carol", "\x05text carol all\n", false, 2},
    };
    frame().GetQueueMgr().SetQueueHeld("text", TRUE); // nothing prints meanwhile
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        for (const char* user : {"alice", "bob"}) {
            const int fd = Connect();
            SendJob(fd, user, "data\n");
            ::close(fd);
        }
        ASSERT_TRUE(WaitFor([&] { return QueueJobs() == 2; }));
        std::string reply;
        if (c.reservedPort) {
            bool privileged = false;
            reply = RequestFromReservedPort(c.request, &privileged);
            if (!privileged)
                GTEST_SKIP() << "this process may not bind a port below 1024 (run as root)";
        } else {
            reply = Request(c.request);
        }
        EXPECT_EQ(QueueJobs(), c.left);
        EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 2 - static_cast<int>(c.left))
            << reply;
        frame().GetQueueMgr().RemoveJob("text", "root", "", true);
        ASSERT_EQ(QueueJobs(), 0u);
    }
}

TEST_F(Lpd, PrintAnyWaitingJobsRepliesAndCloses) {
    // The queue is stopped first, so that finding it running afterwards can only be the work of
    // the command.
    frame().GetQueueMgr().SetQueueRunning("text", FALSE);
    EXPECT_EQ(Request("\x01text\n"), "Started queue 'text'\n");
    EXPECT_TRUE(frame().GetQueueMgr().IsQueueRunning("text"));
}

TEST_F(Lpd, LongQueueStateIsCutTo32767) {
    CQueueMgr& mgr = frame().GetQueueMgr();
    const std::string title(60, 't');
    mgr.SetQueueHeld("text", TRUE); // nothing to schedule meanwhile
    // The jobs are made through the queue manager rather than over 450 connections. Lines
    // averaging 73 bytes are enough to pass the limit: 450 * 73 = 32850. The data file is closed
    // before IsDone is asked about the job.
    for (int i = 0; i < 450; ++i) {
        const int seqno = mgr.NextSeqno("text");
        ASSERT_GT(seqno, 0);
        mgr.ParseControlFile("Puser\nT" + title + "\nfdfA\n", seqno, "text");
        CDataFile file = mgr.CreateDataFile("text", seqno, "dfA");
        file.Write("x");
        file.Close();
        ASSERT_TRUE(mgr.IsDone("text", seqno));
    }
    EXPECT_EQ(Request("\x03text\n").size(), 32767u);
    // The listing itself stays one byte below the limit and ends with a line feed, so it is cut
    // between lines and not inside one.
    const std::string lines = mgr.GetStatus("text", FALSE, "");
    EXPECT_LE(lines.size(), 32766u);
    EXPECT_EQ(lines.back(), '\n');
}

TEST_F(Lpd, ClientDisconnectsMidDataFile) {
    const int fd = Connect();
    Send(fd, "\x02text\n");
    Read(fd, 1);
    const std::string control = "Hh\nPcarol\nfdfA001h\n";
    Send(fd, "\x02" + std::to_string(control.size()) + " cfA001h\n");
    Read(fd, 1);
    Send(fd, control + std::string(1, '\0'));
    Read(fd, 1);
    Send(fd, "\x03"
             "100000 dfA001h\n" +
                 std::string(5000, 'y'));
    Read(fd, 1);
    // The two files are the job's ini file and the data file begun with 5000 of its 100000 bytes.
    // The control file is complete, but that does not save the job when the client leaves.
    ASSERT_TRUE(WaitFor([&] { return JobFiles() == 2; }));
    ::close(fd);
    EXPECT_TRUE(WaitFor([&] { return JobFiles() == 0 && frame().GetTransactions().empty(); }));
    EXPECT_EQ(QueueJobs(), 0u);
}

TEST_F(Lpd, IdleConnectionIsAbortedWithItsJob) {
    const int fd = Connect();
    Send(fd, "\x02text\n");
    Read(fd, 1);
    // Only 7 of the 100 announced bytes are sent, so the job is still incomplete when the idle
    // limit strikes.
    Send(fd, "\x03"
             "100 dfA001h\n"
             "partial");
    Read(fd, 1);
    ASSERT_TRUE(WaitFor([&] { return JobFiles() == 2; }));
    ASSERT_EQ(frame().GetTransactions().size(), 1u);
    // The one connection makes the first table entry the right one. The reference is not used
    // again after the tick that removes the transaction from the table.
    CTransaction& t = *frame().GetTransactions().begin()->second;
    t.OnIdleTick(platform::GetTickCount()); // not idle yet
    ASSERT_EQ(frame().GetTransactions().size(), 1u);
    // The time is an argument, so a value 1 ms past the limit stands in for the 300 seconds of
    // waiting.
    t.OnIdleTick(platform::GetTickCount() + CTransaction::kIdleLimitMs + 1);
    EXPECT_TRUE(frame().GetTransactions().empty());
    EXPECT_EQ(JobFiles(), 0);
    // Both acknowledgements were read earlier, so an empty string means the abort closes the
    // connection without a message.
    EXPECT_EQ(ReadToEnd(fd), "");
    EXPECT_NE(LogText().find("idle for 300 seconds, aborted"), std::string::npos);
    ::close(fd);
}

// A client that stays connected after its job was acknowledged has still handed it over:
// the idle abort ends the connection and keeps the job.
TEST_F(Lpd, IdleConnectionAfterAnAcknowledgedJobKeepsIt) {
    const int fd = Connect();
    Send(fd, "\x02text\n");
    Read(fd, 1);
    const std::string control = "Hh\nPcarol\nfdfA001h\n";
    // The data file comes before the control file here; the job is complete only after the last
    // acknowledgement below.
    Send(fd, "\x03"
             "5 dfA001h\n");
    ASSERT_EQ(Read(fd, 1), std::string(1, '\0'));
    Send(fd, "hello" + std::string(1, '\0'));
    ASSERT_EQ(Read(fd, 1), std::string(1, '\0'));
    Send(fd, "\x02" + std::to_string(control.size()) + " cfA001h\n");
    ASSERT_EQ(Read(fd, 1), std::string(1, '\0'));
    Send(fd, control + std::string(1, '\0'));
    ASSERT_EQ(Read(fd, 1), std::string(1, '\0'));
    ASSERT_TRUE(WaitFor([&] { return QueueJobs() == 1; }));
    ASSERT_EQ(frame().GetTransactions().size(), 1u);
    CTransaction& t = *frame().GetTransactions().begin()->second;
    t.OnIdleTick(platform::GetTickCount() + CTransaction::kIdleLimitMs + 1);
    EXPECT_TRUE(frame().GetTransactions().empty());
    EXPECT_EQ(QueueJobs(), 1u);
    // Both the ini file and the data file outlive the connection.
    EXPECT_EQ(JobFiles(), 2);
    ::close(fd);
}

// Each byte becomes a name, itself or a backslash with hex digits, followed by a space. Hex is not
// padded, so 0x01 gives \1, and bytes from 0x80 up appear sign-extended to 16 bits: 0x80 gives
// \ff80.
TEST(MakePrintable, NamesAndHex) {
    EXPECT_EQ(MakePrintable("ab\n"), "a b LF ");
    EXPECT_EQ(MakePrintable(Bytes("\t\f\r \x01\x7f\x80\xff", 8)),
              "TAB FF CR SPC \\1 \\7f \\ff80 \\ffff ");
}
