// CTransaction: reading, the line buffer, file bodies, acknowledgements, replies, closing.
#include "server/transaction.h"

#include "common/stringtable.h"
#include "server/mainframe.h"
#include "server/serverapp.h"
#include "server/stringids.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool LogDetailed() {
    const CServerApp& app = GetServerApp();
    return app.m_logNetwork && app.m_logNetworkHi;
}

// The excerpt of a reply for the log: a control byte first shows as its value, and long
// texts are cut.
std::string ReplyExcerpt(const std::string& reply) {
    std::string text = reply.substr(0, reply.find('\0'));
    if (!reply.empty() && static_cast<unsigned char>(reply[0]) < 0x20) {
        CMsgString head;
        head.AppendFormat("0x%02x ", static_cast<unsigned char>(reply[0]));
        text = head + (reply[0] == '\0' ? std::string() : text.substr(1));
    } else if (!reply.empty() && static_cast<unsigned char>(reply[0]) >= 0x80) {
        CMsgString head;
        head.AppendFormat("0x%02x ", static_cast<unsigned char>(reply[0]));
        text = head + text.substr(1);
    }
    if (text.size() > 40)
        text = text.substr(0, 39) + " ...";
    return text;
}

} // namespace

std::string MakePrintable(const std::string& bytes) {
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case 0x09:
            out += LoadString(IDS_BYTE_TAB);
            break;
        case 0x0A:
            out += LoadString(IDS_BYTE_LF);
            break;
        case 0x0C:
            out += LoadString(IDS_BYTE_FF);
            break;
        case 0x0D:
            out += LoadString(IDS_BYTE_CR);
            break;
        case 0x20:
            out += LoadString(IDS_BYTE_SPC);
            break;
        default:
            if (c >= 0x21 && c <= 0x7E) {
                out += ch;
            } else {
                // A signed byte widened: 0x80-0xFF show as ff80-ffff.
                CMsgString hex;
                hex.AppendFormat("\\%x", static_cast<unsigned>(static_cast<std::int16_t>(
                                             static_cast<std::int8_t>(c))) &
                                             0xFFFFu);
                out += hex;
            }
            break;
        }
        out += ' ';
    }
    return out;
}

std::string ClientText(const std::string& text) {
    constexpr std::size_t kMax = 200;
    return text.size() <= kMax ? text : text.substr(0, kMax);
}

CTransaction::CTransaction(CMainFrame& frame)
    : m_frame(frame), m_lastActivity(platform::GetTickCount()),
      m_alive(std::make_shared<CTransaction*>(this)) {}

CTransaction::~CTransaction() {
    Close();
    m_frame.RemoveTransaction(m_socket);
    if (m_unlogged > 0) {
        CMsgString text;
        text.AppendFormat("%llu log entries of the connection on socket %u were not logged",
                          static_cast<unsigned long long>(m_unlogged),
                          static_cast<unsigned>(m_socket));
        m_frame.WriteLog(text, LOG_INFO);
    }
    if (LogDetailed()) {
        CMsgString text;
        text.AppendFormat("Closing transaction for %u", static_cast<unsigned>(m_socket));
        m_frame.WriteLog(text, LOG_INFO);
    }
}

// One client must not fill the log: past a few warnings and errors, and past many other
// lines for one job, the rest are counted instead of written.
void CTransaction::Log(const std::string& text, int level) {
    const bool problem = level >= LOG_WARNING;
    int& logged = problem ? m_problemsLogged : m_detailsLogged;
    const int bound = problem ? kLoggedProblems : kLoggedDetails;
    if (logged < bound) {
        ++logged;
        m_frame.WriteLog(text, level);
        return;
    }
    if (logged == bound) {
        ++logged;
        CMsgString note;
        note.AppendFormat("Further %s of the connection on socket %u are not logged",
                          problem ? "warnings and errors" : "entries",
                          static_cast<unsigned>(m_socket));
        m_frame.WriteLog(note, level);
    }
    ++m_unlogged;
}

void CTransaction::DeleteSelf() {
    m_frame.DeleteTransaction(m_socket);
}

// ---- Reading ----

char* CTransaction::ReadBuffer(std::size_t size) {
    // Made once (or grown once, for the first bulk read) and not zero-filled: every read
    // overwrites what it uses.
    if (m_readCapacity < size) {
        m_readBuffer = std::make_unique_for_overwrite<char[]>(size);
        m_readCapacity = size;
    }
    return m_readBuffer.get();
}

int CTransaction::ReceiveSize() const {
    if (m_protocol.find("telnet") != std::string::npos || m_state == State::STATE_DATA_FILE)
        return kLargeRead;
    return m_recvSize > 0 ? m_recvSize : 4096;
}

void CTransaction::OnReceive() {
    if (m_closing || m_committing)
        return; // only the last reply is still going out, or a job is being synced
    const int size = ReceiveSize();
    char* const chunk = ReadBuffer(static_cast<std::size_t>(size));
    const int n = platform::recv(m_socket, chunk, size, 0);
    if (n == 0) {
        if (LogDetailed()) {
            CMsgString text;
            text.AppendFormat("Read zero bytes on %u, could be a probe",
                              static_cast<unsigned>(m_socket));
            Log(text, LOG_INFO);
        }
        Abort();
        return;
    }
    if (n < 0) {
        const int err = platform::WSAGetLastError();
        if (err == platform::WSAEWOULDBLOCK)
            return;
        if (err != platform::WSAESHUTDOWN) {
            CMsgString text;
            text.AppendFormat("Read error on %u: %s", static_cast<unsigned>(m_socket),
                              m_frame.GetWinSockErrorText(err).c_str());
            Log(text, LOG_WARNING);
        }
        Abort();
        return;
    }
    m_lastActivity = platform::GetTickCount();
    if (LogDetailed()) {
        CMsgString text;
        text.AppendFormat("Received data on socket %u, %d bytes", static_cast<unsigned>(m_socket),
                          n);
        Log(text, LOG_INFO);
    }
    std::string_view bytes(chunk, static_cast<std::size_t>(n));
    // The body of a data file goes from the read straight into the file; only what
    // follows it (the zero byte, the next line) goes through the line buffer.
    if (m_state == State::STATE_DATA_FILE && m_buffer.empty()) {
        const std::uint64_t left = m_expected - m_received;
        const std::size_t body =
            bytes.size() < left ? bytes.size() : static_cast<std::size_t>(left);
        m_buffer.assign(bytes.substr(body));
        if (StoreDataFileBytes(bytes.substr(0, body)) == Step::Stop)
            return;
        // Still in the file, or its job is being synced: the rest waits.
        if (m_state == State::STATE_DATA_FILE || m_committing)
            return;
    } else {
        m_buffer.append(bytes);
    }
    ProcessBuffer();
}

CTransaction::Step CTransaction::ProcessBuffer() {
    for (;;) {
        Step step = Step::NeedMore;
        switch (m_state) {
        case State::STATE_DATA_FILE:
            step = m_buffer.empty() ? Step::NeedMore : OnDataFileBody();
            break;
        case State::STATE_CONTROL_FILE:
            step = OnControlFileBody();
            break;
        case State::STATE_LINE:
            if (m_jobDone) {
                step = OnLineAfterJob();
                break;
            }
            if (std::string line; TakeLine(line)) {
                step =
                    m_mode == Mode::MODE_RECEIVE_JOB ? OnSubcommandLine(line) : OnCommandLine(line);
            } else if (m_buffer.size() > kMaxLine) {
                CMsgString reply;
                reply.AppendFormat("%cCommand line longer than %u bytes\n", 1,
                                   static_cast<unsigned>(kMaxLine));
                step = Refuse(reply, LOG_WARNING);
            }
            break;
        }
        if (step != Step::Continue)
            return step;
    }
}

// The zero byte that ends a file comes in front of the next line; it sets off the
// line filter for that line.
void CTransaction::DropLeadingZeros() {
    const auto start = m_buffer.find_first_not_of('\0');
    const std::size_t zeros = start == std::string::npos ? m_buffer.size() : start;
    if (zeros > 0)
        m_zeroSeen = true;
    m_buffer.erase(0, zeros);
}

bool CTransaction::TakeLine(std::string& line) {
    DropLeadingZeros();
    const auto lf = m_buffer.find('\n');
    if (lf == std::string::npos)
        return false;
    // A zero byte anywhere in what was read for the line, before it, in it or behind it
    // in the same buffer, filters the line; the bytes behind it stay as they are.
    const bool filter = m_zeroSeen || m_buffer.find('\0') != std::string::npos;
    m_zeroSeen = false;
    line = m_buffer.substr(0, lf + 1);
    m_buffer.erase(0, lf + 1);
    if (filter) {
        std::erase_if(line, [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u == 0 || u >= 0x80;
        });
    }
    return true;
}

void CTransaction::ResetForNextRequest() {
    m_mode = Mode::MODE_COMMAND;
    m_state = State::STATE_LINE;
    m_seqno = -1;
    m_hFile = CDataFile();
    m_expected = 0;
    m_received = 0;
    m_storeError = 0;
}

// More bytes after a complete job: a new daemon command, a further job for the same
// queue, or text that means nothing here.
CTransaction::Step CTransaction::OnLineAfterJob() {
    DropLeadingZeros();
    if (m_buffer.empty())
        return Step::NeedMore;
    const char c = m_buffer[0];
    if (c >= 1 && c <= 5) {
        std::string line;
        if (!TakeLine(line)) {
            if (m_buffer.size() <= kMaxLine)
                return Step::NeedMore;
            CMsgString reply;
            reply.AppendFormat("%cCommand line longer than %u bytes\n", 1,
                               static_cast<unsigned>(kMaxLine));
            return Refuse(reply, LOG_WARNING);
        }
        const auto end = line.find_first_of(" \t\r\n", 1);
        const std::string word = line.substr(1, end == std::string::npos ? end : end - 1);
        ResetForNextRequest();
        if (m_frame.GetQueueMgr().VerifyQueue(word)) {
            m_jobDone = FALSE;
            return OnCommandLine(line);
        }
        if (!word.empty() && word[0] >= '1' && word[0] <= '9') {
            m_jobDone = FALSE;
            m_mode = Mode::MODE_RECEIVE_JOB;
            const Step started = StartJob();
            if (started != Step::Continue)
                return started;
            return OnSubcommandLine(line);
        }
        m_buffer.insert(0, line);
    }
    const std::string text = MakePrintable(ClientText(m_buffer));
    CMsgString message;
    message.AppendFormat("Unable to interpret extra text: %s", text.c_str());
    Log(message, LOG_ERROR);
    m_buffer.clear();
    m_zeroSeen = false;
    m_reply += '\x01';
    m_reply += message.substr(std::strlen("Unable to interpret extra text: "));
    if (++m_junkLines < kJunkLinesAfterJob)
        return SendReply() ? Step::NeedMore : Step::Stop;
    // A client that goes on like this only makes the log grow: it gets this last answer.
    CMsgString closing;
    closing.AppendFormat("Connection on socket %u keeps sending text it cannot take after its "
                         "job: closed",
                         static_cast<unsigned>(m_socket));
    m_frame.WriteLog(closing, LOG_WARNING);
    if (!SendReply())
        return Step::Stop;
    return Finish();
}

// ---- File bodies ----

std::string CTransaction::ProgressText(std::uint64_t received) const {
    if (m_expected == 0)
        return "0.0%";
    const auto tenths =
        static_cast<std::uint64_t>(static_cast<unsigned __int128>(received) * 1000 / m_expected);
    CMsgString text;
    text.AppendFormat("%llu.%llu%%", static_cast<unsigned long long>(tenths / 10),
                      static_cast<unsigned long long>(tenths % 10));
    return text;
}

CTransaction::Step CTransaction::OnControlFileBody() {
    const std::size_t have =
        m_buffer.size() < m_expected ? m_buffer.size() : static_cast<std::size_t>(m_expected);
    if (LogDetailed()) {
        CMsgString text;
        text.AppendFormat("Control file for job %s:%d, received %u bytes", m_queueName.c_str(),
                          m_seqno, static_cast<unsigned>(have));
        Log(text, LOG_INFO);
    }
    m_status["Percent"] = ProgressText(have);
    if (have < m_expected) {
        m_frame.GetQueueMgr().PostStatus(m_status);
        return Step::NeedMore;
    }
    CQueueMgr& mgr = m_frame.GetQueueMgr();
    const std::string control = m_buffer.substr(0, have);
    m_buffer.erase(0, have);
    if (!mgr.ParseControlFile(control, m_seqno, m_queueName))
        return RefuseFile(); // the job store has logged why
    m_state = State::STATE_LINE;
    for (const char* key : {"UserID", "Host", "Title"})
        m_status[key] = mgr.GetJobSetting(m_queueName, m_seqno, key);
    return OnFileStored();
}

CTransaction::Step CTransaction::OnDataFileBody() {
    const std::uint64_t left = m_expected - m_received;
    const std::size_t n = m_buffer.size() < left ? m_buffer.size() : static_cast<std::size_t>(left);
    // Out of the buffer before anything can end the connection.
    const std::string body = m_buffer.substr(0, n);
    m_buffer.erase(0, n);
    return StoreDataFileBytes(body);
}

CTransaction::Step CTransaction::StoreDataFileBytes(std::string_view bytes) {
    if (m_storeError == 0 && !m_hFile.Write(bytes)) {
        // The rest of the file is still read, so the refusal comes where the client
        // waits for the answer to the file, and the job goes at once.
        m_storeError = errno == 0 ? EIO : errno;
        m_hFile.Close();
        m_hFile = CDataFile();
        CMsgString text;
        text.AppendFormat("Error writing data file: %s", std::strerror(m_storeError));
        Log(text, LOG_ERROR);
        m_frame.GetQueueMgr().AbortJob(m_queueName, m_seqno);
        m_seqno = -1;
    }
    m_received += bytes.size();
    m_writeback.Wrote(m_hFile.GetFd(), m_received, m_expected);
    if (m_storeError != 0) {
        if (m_received < m_expected)
            return Step::NeedMore;
        return RefuseFile();
    }
    // A read that leaves the shown tenth of a percent as it was would only post the last
    // record again: one post per step, and a few a second at most; the first step and
    // the end always.
    std::string percent = ProgressText(m_received);
    const DWORD now = platform::GetTickCount();
    const bool changed =
        m_status["Percent"] != percent &&
        (m_received == bytes.size() || static_cast<std::int32_t>(now - m_lastProgressPost) >=
                                           static_cast<std::int32_t>(kProgressPostMs));
    m_status["Percent"] = std::move(percent);
    if (LogDetailed()) {
        CMsgString text;
        text.AppendFormat("Data file for job %s:%d, received %llu bytes", m_queueName.c_str(),
                          m_seqno, static_cast<unsigned long long>(m_received));
        Log(text, LOG_INFO);
    }
    CQueueMgr& mgr = m_frame.GetQueueMgr();
    if (m_received < m_expected) {
        if (changed) {
            m_lastProgressPost = now;
            mgr.PostStatus(m_status);
        }
        return Step::NeedMore;
    }
    const int err = m_hFile.Close() ? 0 : errno;
    m_hFile = CDataFile();
    if (err != 0) {
        CMsgString text;
        text.AppendFormat("Error writing data file: %s", std::strerror(err));
        Log(text, LOG_ERROR);
        return RefuseFile();
    }
    mgr.OnDataFileDone(m_queueName, m_seqno);
    m_state = State::STATE_LINE;
    return OnFileStored();
}

// ---- Completing a job ----

// A control or data file is stored: an earlier file of the job is acknowledged at once,
// the last one only once the whole job is on disk.
CTransaction::Step CTransaction::OnFileStored() {
    CQueueMgr& mgr = m_frame.GetQueueMgr();
    switch (mgr.CompleteJob(m_queueName, m_seqno)) {
    case CQueueMgr::Completion::Incomplete:
        SendAck();
        mgr.PostStatus(m_status);
        return m_closing ? Step::Stop : Step::Continue;
    case CQueueMgr::Completion::Done:
        break;
    }
    m_status["Percent"] = "Done";
    mgr.PostStatus(m_status);
    // Whether the job is held is drafted now; its INI is read no more once it is written.
    m_jobHeld = std::atoi(mgr.GetJobSetting(m_queueName, m_seqno, "Hold").c_str()) != 0;
    // The job no longer depends on this connection: a close from here on keeps it.
    m_jobDone = TRUE;
    m_committing = true;
    const std::weak_ptr<CTransaction*> alive = m_alive;
    mgr.CommitJob(m_queueName, m_seqno, [alive](int err) {
        if (const auto self = alive.lock())
            (*self)->OnJobCommitted(err);
    });
    // Nothing more of this connection is read until the acknowledgement is out.
    return Step::NeedMore;
}

void CTransaction::OnJobCommitted(int err) {
    m_committing = false;
    if (err != 0) {
        CMsgString text;
        text.AppendFormat("Cannot store job %s:%d: %s", m_queueName.c_str(), m_seqno,
                          std::strerror(err));
        Log(text, LOG_ERROR);
        RefuseFile();
        return;
    }
    PostJobIn(m_jobHeld);
    if (LogDetailed())
        Log("Transfer is done", LOG_INFO);
    // Each job may log its lines afresh.
    m_detailsLogged = 0;
    m_junkLines = 0;
    SendAck();
    // What the client sent meanwhile is handled now, in order.
    if (!m_closing && !m_buffer.empty())
        ProcessBuffer();
}

void CTransaction::PostJobIn(bool held) {
    // As a window opened now lists it: held or waiting, with no progress of the transfer.
    m_status["Activity"] = held ? "Hold" : "Wait";
    m_status["Detail"].clear();
    m_status["Percent"].clear();
    m_frame.GetQueueMgr().PostStatus(m_status);
}

// The file could not be stored: the job goes, and the client gets the negative answer
// where it waits for the file's acknowledgement; the connection ends after it.
CTransaction::Step CTransaction::RefuseFile() {
    if (m_seqno >= 0) {
        m_frame.GetQueueMgr().AbortJob(m_queueName, m_seqno);
        m_seqno = -1;
    }
    m_hFile = CDataFile();
    m_reply += '\x01';
    if (!SendReply())
        return Step::Stop;
    return Finish();
}

// ---- Sending ----

void CTransaction::SetNoDelay(bool on, const char* failureFormat) {
    const int value = on ? 1 : 0;
    if (platform::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY,
                             reinterpret_cast<const char*>(&value), sizeof value) != 0) {
        const int err = platform::WSAGetLastError();
        if (err != platform::WSAENOPROTOOPT && failureFormat) {
            CMsgString text;
            text.AppendFormat(failureFormat, m_frame.GetWinSockErrorText(err).c_str());
            Log(text, LOG_WARNING);
        }
    }
}

void CTransaction::SelectRead() {
    platform::WSAAsyncSelect(m_socket, m_hWndNotify, WM_SOCKET_READ,
                             platform::FD_READ | platform::FD_CLOSE);
}

// One line per connection: once the peer is gone every further send fails the same way.
void CTransaction::LogSendError(int err) {
    if (m_sendFailed)
        return;
    m_sendFailed = true;
    CMsgString text;
    text.AppendFormat("Send error on socket %u: %s", static_cast<unsigned>(m_socket),
                      m_frame.GetWinSockErrorText(err).c_str());
    Log(text, LOG_WARNING);
}

void CTransaction::SendAck() {
    if (!m_reply.empty()) {
        m_reply += '\0'; // behind what is still pending, in order
        return;
    }
    SetNoDelay(true, "Ack: Nagle off: %s");
    platform::WSAAsyncSelect(m_socket, m_hWndNotify, WM_SOCKET_WRITE, platform::FD_WRITE);
    const char zero = 0;
    if (platform::send(m_socket, &zero, 1, 0) != 1) {
        const int err = platform::WSAGetLastError();
        if (err == platform::WSAEWOULDBLOCK) {
            m_reply.assign(1, '\0');
            return;
        }
        LogSendError(err);
    } else {
        m_lastActivity = platform::GetTickCount();
    }
    SetNoDelay(false, "Ack: Nagle on: %s");
    SelectRead();
}

BOOL CTransaction::SendReply() {
    if (m_reply.empty()) {
        if (m_closing) {
            DeleteSelf();
            return FALSE;
        }
        SetNoDelay(false, nullptr);
        SelectRead();
        return TRUE;
    }
    platform::WSAAsyncSelect(m_socket, m_hWndNotify, WM_SOCKET_WRITE, platform::FD_WRITE);
    const int k = platform::send(m_socket, m_reply.data(), static_cast<int>(m_reply.size()), 0);
    if (k <= 0) {
        const int err = platform::WSAGetLastError();
        if (err == platform::WSAEWOULDBLOCK)
            return TRUE;
        // The peer is gone: the reply can never arrive. Only FD_WRITE is selected now, and
        // a reset socket stays writable, so keeping the connection would only repeat this.
        // It ends as if the client had closed: a complete job stays.
        LogSendError(err);
        m_reply.clear();
        DeleteSelf();
        return FALSE;
    }
    m_lastActivity = platform::GetTickCount();
    if (LogDetailed()) {
        CMsgString text;
        text.AppendFormat("Sent %d byte(s) to client: %s", k, ReplyExcerpt(m_reply).c_str());
        Log(text, LOG_INFO);
    }
    m_reply.erase(0, static_cast<std::size_t>(k));
    if (!m_reply.empty())
        return TRUE; // FD_WRITE stays selected for the rest
    if (m_closing) {
        DeleteSelf();
        return FALSE;
    }
    SetNoDelay(false, nullptr);
    SelectRead();
    return TRUE;
}

// ---- Ending ----

CTransaction::Step CTransaction::Finish() {
    m_closing = true;
    m_buffer.clear();
    if (m_reply.empty()) {
        DeleteSelf();
        return Step::Stop;
    }
    // Only the reply is left to do; reading stops here.
    platform::WSAAsyncSelect(m_socket, m_hWndNotify, WM_SOCKET_WRITE, platform::FD_WRITE);
    return Step::Stop;
}

void CTransaction::Abort() {
    // A completed job was handed over: whatever ends the connection now keeps it.
    if (m_seqno >= 0 && !m_jobDone) {
        m_hFile = CDataFile();
        m_frame.GetQueueMgr().AbortJob(m_queueName, m_seqno);
        m_seqno = -1;
    }
    Finish();
}

void CTransaction::OnIdleTick(DWORD now) {
    if (m_committing ||
        static_cast<std::int32_t>(now - m_lastActivity) < static_cast<std::int32_t>(kIdleLimitMs))
        return; // a job being synced is complete: its acknowledgement is on the way
    CMsgString text;
    text.AppendFormat("Connection on socket %u idle for %u seconds, aborted",
                      static_cast<unsigned>(m_socket), static_cast<unsigned>(kIdleLimitMs / 1000));
    Log(text, LOG_WARNING);
    m_reply.clear(); // a client that takes nothing gets nothing more
    if (m_protocol.find("telnet") != std::string::npos)
        EndIdleRawJob();
    Abort();
}

void CTransaction::Close() {
    if (LogDetailed()) {
        CMsgString text;
        text.AppendFormat("Close on socket %u", static_cast<unsigned>(m_socket));
        Log(text, LOG_INFO);
    }
    // A raw-port job keeps what is still in the socket.
    if (m_protocol.find("telnet") != std::string::npos)
        DrainRawJob();
    if (m_socket != platform::INVALID_SOCKET) {
        platform::WSAAsyncSelect(m_socket, nullptr, 0, 0);
        platform::shutdown(m_socket, SHUT_RD);
        platform::closesocket(m_socket);
    }

    // A job cut short keeps the files that arrived whole; one that cannot be completed
    // from them (no control file yet, or a data file cut off) is removed.
    if (m_seqno >= 0 && !m_jobDone) {
        CQueueMgr& mgr = m_frame.GetQueueMgr();
        const bool cutOff = m_state == State::STATE_DATA_FILE && m_hFile.IsOpen();
        m_hFile = CDataFile();
        const int total =
            std::atoi(mgr.GetJobSetting(m_queueName, m_seqno, "TotalDataFiles").c_str());
        const int have = mgr.GetJobDataFileCount(m_queueName, m_seqno);
        if (!cutOff && total > have && have > 0) {
            mgr.SetJobSetting(m_queueName, m_seqno, "TotalDataFiles", std::to_string(have));
            mgr.IsDone(m_queueName, m_seqno);
        } else if (cutOff || total == 0 || have == 0) {
            mgr.AbortJob(m_queueName, m_seqno);
        }
        m_seqno = -1;
    }
    m_frame.RemoveTimeout(TIMEOUT_TRANSACTION, static_cast<std::uint32_t>(m_socket));
}
