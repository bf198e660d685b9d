// CTransaction: one client connection and its LPD receiver (RFC 1179).
//
// Design notes:
//   mode          state          incoming bytes are               handled by
//   COMMAND       LINE           one daemon command line          OnCommandLine
//   RECEIVE_JOB   LINE           one receive-job subcommand line  OnSubcommandLine
//   RECEIVE_JOB   CONTROL_FILE   the announced control file       OnControlFileBody
//   RECEIVE_JOB   DATA_FILE      the announced data file          OnDataFileBody
// - OnReceive does one recv per FD_READ, then ProcessBuffer handles every complete unit
//   in m_buffer (lines, file bodies) before it waits for more; a body that follows its
//   subcommand line in the same read stays in the buffer as the start of the file.
// - The line filter: a zero byte anywhere in what was read for a line (in front of it,
//   where the zero byte that ends each file in RFC 1179 arrives, in it, or behind it in
//   the buffer) makes the line lose its zero bytes and bytes 0x80-0xFF. Only the line is
//   changed; file bodies are never filtered.
// - Lines, control files and counts are bounded: a line without a line feed past
//   kMaxLine is refused, a control file above kMaxControlFile is a bad length, and
//   counts are decimal digits read into 64 bits with an overflow check.
// - The last file of a job is acknowledged only after CQueueMgr::CommitJob has written its
//   job INI, synced it with the data files and listed the job (the writes and syncs off
//   the loop, on the committer); meanwhile nothing more is read
//   from the connection, so replies keep the order of the protocol. A file that cannot
//   be stored gets 0x01 where its acknowledgement would come, and the job goes.
// - Replies go through m_reply. Finish() ends the connection once the whole reply has
//   gone out; until then only FD_WRITE is selected and nothing more is read. A reply
//   that fails for any reason but would-block ends the connection at once (logged once),
//   since no FD_CLOSE can come while FD_WRITE alone is selected.
// - A connection is owned by the main frame's map. Whatever may delete it returns
//   Step::Stop, after which nobody touches it again.
// - A connection (LPD or raw port) idle for kIdleLimitMs is aborted by the frame's
//   periodic transaction timeout (OnIdleTick); a raw job it was sending is kept.
#pragma once

#include "common/msgstring.h"
#include "platform/messages.h"
#include "platform/winsock.h"
#include "server/queuemgr.h"
#include "server/statusrecord.h"
#include "server/writeback.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CMainFrame;

class CTransaction {
public:
    enum class Mode : std::int16_t { MODE_COMMAND = 0, MODE_RECEIVE_JOB = 1 };
    enum class State : std::int16_t { STATE_LINE = 0, STATE_CONTROL_FILE = 1, STATE_DATA_FILE = 2 };

    // A line without a line feed longer than this is refused.
    static constexpr std::size_t kMaxLine = 4096;
    // Control files are held in memory; larger ones are refused as a bad length.
    static constexpr std::uint64_t kMaxControlFile = 32767;
    // One receive of bulk data asks for this much: the event loop runs once per receive,
    // and the receive buffer's size (at most 32767 here) would make that per 32 KB.
    static constexpr int kLargeRead = 1024 * 1024;
    // Reads of a raw stream per read notice at most, so one stream cannot hold the loop.
    static constexpr int kRawReadsPerNotice = 4;
    // The least time between two status records of a file's progress: a few a second
    // is what a reader of the status window can follow.
    static constexpr DWORD kProgressPostMs = 250;
    // A connection that sends and takes nothing this long is aborted.
    static constexpr DWORD kIdleLimitMs = 5 * 60 * 1000;
    // Log lines of one connection: warnings and errors, and other lines per job; past
    // either bound one line says the rest are not logged, and the end counts them.
    static constexpr int kLoggedProblems = 5;
    static constexpr int kLoggedDetails = 1000;
    // Text after a job that is no request is answered this often; then the connection
    // ends.
    static constexpr int kJunkLinesAfterJob = 3;

    explicit CTransaction(CMainFrame& frame);
    virtual ~CTransaction();
    CTransaction(const CTransaction&) = delete;
    CTransaction& operator=(const CTransaction&) = delete;

    // FD_READ on an LPD connection: one receive, then the receiver. May delete this.
    void OnReceive();
    // Sends m_reply or continues it; the FD_WRITE handler. May delete this (a finished
    // connection whose last reply byte went out); FALSE then.
    BOOL SendReply();
    // The RFC 1179 acknowledgement, one zero byte.
    void SendAck();
    // Removes the job being received, if any, and ends the connection. Deletes this.
    void Abort();
    // The periodic check of the frame's transaction timeout: aborts an idle connection.
    // May delete this.
    void OnIdleTick(DWORD now);

    // ---- Raw-port receiver (rawport.cpp) ----
    // FD_READ on a raw-port connection. May delete this.
    void OnRawReceive();
    // One read of a raw stream; false once the connection may be gone or has no more.
    bool RawReceiveOnce();
    // The quiet check of the frame's transaction timeout: ends a job whose sender went
    // quiet. May delete this.
    void OnRawQuietTick();

    // Filled in by connection acceptance.
    platform::HWND m_hWndNotify = nullptr;
    platform::SOCKET m_socket = platform::INVALID_SOCKET;
    int m_recvSize = 4096;
    std::string m_protocol;
    std::string m_peer;    // dotted address, later the host name when one is known
    std::string m_address; // dotted address, always: who submitted a job, who asks
    bool m_local = false;  // the client runs on this machine
    // It sends from a port below 1024, which only a privileged program can bind: on this
    // machine that, and nothing else, makes "root" the administrator.
    bool m_reservedPort = false;
    std::uint32_t m_hostAddress = 0; // the client's address, network order

    // A data file of a job is open: one descriptor besides the socket.
    bool HoldsDataFile() const { return m_hFile.IsOpen(); }

    // Read by tests and the status windows.
    int GetSeqno() const { return m_seqno; }
    const std::string& GetQueueName() const { return m_queueName; }
    const CStatusRecord& GetStatus() const { return m_status; }

private:
    enum class Step { Continue, NeedMore, Stop };

    void Close();
    // A log line about this connection, within its bounds.
    void Log(const std::string& text, int level);
    // Ends the connection once the pending reply has gone out; deletes this when none is.
    Step Finish();
    void DeleteSelf();
    void ResetForNextRequest();
    void SelectRead();
    void SetNoDelay(bool on, const char* failureFormat);
    void LogSendError(int err);

    Step ProcessBuffer();
    // Takes the next complete line (with its line feed) out of m_buffer, filtered.
    bool TakeLine(std::string& line);
    void DropLeadingZeros();
    Step OnLineAfterJob();
    Step OnControlFileBody();
    Step OnDataFileBody();
    // After a file is stored: acknowledges it, or for the job's last file has the job
    // synced first (OnJobCommitted acknowledges).
    Step OnFileStored();
    void OnJobCommitted(int err);
    // The job is in its queue: its line shows it held or waiting.
    void PostJobIn(bool held);
    // 0x01 for a file that could not be stored, the job removed, then the end.
    Step RefuseFile();
    // Data file bytes, at most what the file still lacks: written, counted, and the file
    // completed when they were its last. May delete this (Step::Stop).
    Step StoreDataFileBytes(std::string_view bytes);
    // The buffer one receive reads into, at least size bytes.
    char* ReadBuffer(std::size_t size);
    // Bytes asked for by one receive: the receive buffer's size, or kLargeRead for the
    // body of a data file and the raw port, whose reads are all bulk data.
    int ReceiveSize() const;
    std::string ProgressText(std::uint64_t received) const;

    // The LPD command interpreter.
    Step OnCommandLine(const std::string& line);
    Step OnSubcommandLine(const std::string& line);
    Step SendQueueState(char command, const std::string& line);
    Step StartJob();
    void SetActivity(char command);
    Step Refuse(const std::string& replyText, int level);

    // The raw-port receiver.
    bool StartRawJob();
    bool FinishRawJob();
    void DrainRawJob();
    bool StoreRawBytes(std::string_view bytes);
    bool WriteRawBytes(std::string_view bytes);
    void DiscardRawJob();
    void EndIdleRawJob();

    CMainFrame& m_frame;
    int m_seqno = -1;
    std::string m_buffer;
    std::unique_ptr<char[]> m_readBuffer; // made at the first read, grown for bulk data
    std::size_t m_readCapacity = 0;
    CMsgString m_reply;
    Mode m_mode = Mode::MODE_COMMAND;
    State m_state = State::STATE_LINE;
    std::string m_queueName;
    std::uint64_t m_expected = 0;
    std::uint64_t m_received = 0;
    CDataFile m_hFile;
    CWriteback m_writeback; // of m_hFile, while a large data file arrives
    CStatusRecord m_status;
    BOOL m_jobDone = FALSE;
    bool m_closing = false;    // Finish() was called: close once m_reply is out
    bool m_sendFailed = false; // a send failed for good; logged once
    bool m_zeroSeen = false;   // zero bytes were dropped in front of the pending line
    bool m_committing = false; // the completed job is being synced; reading waits
    bool m_jobHeld = false;    // the completed job is held, as its queue was
    int m_storeError = 0;      // errno of a failed data file write; the rest is skipped
    int m_problemsLogged = 0;
    int m_detailsLogged = 0;
    std::uint64_t m_unlogged = 0; // lines past the bounds
    int m_junkLines = 0;          // refused since the last job
    DWORD m_lastActivity = 0;
    DWORD m_lastProgressPost = 0; // tick of the last record of a growing file
    // Raw port: the entry's settings, form feeds of the current job, bytes since the
    // last quiet check.
    int m_queuePages = 0;
    BOOL m_quietPrint = FALSE;
    int m_formFeeds = 0;
    std::int64_t m_bytesSinceTick = 0;
    // Lets a completion that arrives after this connection is gone find nothing.
    std::shared_ptr<CTransaction*> m_alive;
};

// A printable rendering of client bytes for log lines and error replies: TAB, LF, FF,
// CR and SPC by name, 0x21-0x7E as they are, others as \ and hex; each item followed by
// a blank.
std::string MakePrintable(const std::string& bytes);

// Client text cut to a length that is safe to quote in a reply or a log line.
std::string ClientText(const std::string& text);
