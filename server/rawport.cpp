// CTransaction's raw-port receiver: plain TCP print data turned into jobs of one queue.
//
// Design notes:
//   state         entered by                        left by
//   no queue      acceptance                        first data: the entry's settings
//   job open      StartRawJob (m_hFile open)        FinishRawJob, the page limit, a
//                                                   quiet tick, the idle limit, the
//                                                   connection's end
//   between jobs  FinishRawJob (m_hFile closed)     the next byte opens the next job
// - The entry is the section of "protocol.ini" named like m_protocol ([telnet:9100]).
//   Queue, Queue Pages and Quiet Print are read with the first data; the job keys (user,
//   title, copies ...) for every job.
// - StoreRawBytes splits by pages: with Queue Pages n, a job ends right after its n-th
//   form feed wherever the reads cut the stream, and what follows opens the next job.
// - Every write is checked; a job whose data could not all be stored is removed, never
//   completed. A finished job is handed over (m_seqno -1), so nothing later removes it.
// - The connection's end (DrainRawJob, run by Close) stores what is still in the socket,
//   also when it arrives after a job ended, and completes the last job.
#include "common/inifile.h"
#include "server/mainframe.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "server/transaction.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// More than any socket buffer holds; bounds the drain of a sender that keeps sending.
constexpr std::int64_t kMaxDrainBytes = 64 * 1024 * 1024;

bool LogNetworkDetail() {
    const CServerApp& app = GetServerApp();
    return app.m_logNetwork && app.m_logNetworkHi;
}

// An entry key as a number; missing and empty values take the default.
int EntryInt(const CIniFile& ini, const std::string& section, const char* key, int def) {
    const std::string text = ini.GetString(section.c_str(), key);
    if (text.empty())
        return def;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return 0;
    return value > INT16_MAX ? INT16_MAX : value < INT16_MIN ? INT16_MIN : static_cast<int>(value);
}

std::string EntryText(const CIniFile& ini, const std::string& section, const char* key) {
    return ini.GetString(section.c_str(), key);
}

// The size of a raw job as it shows in the status windows: bytes below 10000, else
// thousands with one decimal, rounded.
std::string RawSizeText(std::uint64_t bytes) {
    if (bytes < 10000)
        return std::to_string(bytes);
    std::uint64_t k = bytes / 1000;
    std::uint64_t r = bytes % 1000 + 50;
    if (r >= 1000) {
        ++k;
        r -= 1000;
    }
    return std::to_string(k) + "." + std::to_string(r / 100) + "K";
}

std::string TelnetName(int seqno) {
    return "telnet" + std::to_string(seqno);
}

} // namespace

// ---- Receiving ----

void CTransaction::OnRawReceive() {
    // A stream comes faster than one read per pass of the event loop: a few reads per
    // notice, so that the loop's own work per read does not set the pace.
    for (int reads = 0; reads < kRawReadsPerNotice && !m_closing; ++reads) {
        if (!RawReceiveOnce())
            return;
    }
}

bool CTransaction::RawReceiveOnce() {
    const int size = ReceiveSize();
    char* const chunk = ReadBuffer(static_cast<std::size_t>(size));
    const int n = platform::recv(m_socket, chunk, size, 0);
    if (n == 0) {
        if (LogNetworkDetail()) {
            CMsgString text;
            text.AppendFormat("Read zero bytes on %u, could be a probe",
                              static_cast<unsigned>(m_socket));
            Log(text, LOG_INFO);
        }
        return false; // the FD_CLOSE that follows ends the connection
    }
    if (n < 0) {
        const int err = platform::WSAGetLastError();
        if (err == platform::WSAEWOULDBLOCK)
            return false;
        if (err != platform::WSAESHUTDOWN) {
            CMsgString text;
            text.AppendFormat("Read error on %u: %s", static_cast<unsigned>(m_socket),
                              m_frame.GetWinSockErrorText(err).c_str());
            Log(text, LOG_ERROR);
        }
        Abort();
        return false;
    }
    m_bytesSinceTick += n;
    m_lastActivity = platform::GetTickCount();
    if (LogNetworkDetail()) {
        CMsgString text;
        text.AppendFormat("Received data on socket %u, %d bytes", static_cast<unsigned>(m_socket),
                          n);
        Log(text, LOG_INFO);
    }

    // The first data reads the entry.
    if (m_queueName.empty()) {
        const CIniFile protocols(GetServerApp().GetProtocolIniPath());
        m_queueName = EntryText(protocols, m_protocol, "Queue");
        if (m_queueName.empty()) {
            m_reply.clear();
            m_reply.AppendFormat("Queue not defined for protocol '%s'", m_protocol.c_str());
            Log(m_reply, LOG_ERROR);
            if (SendReply())
                Abort();
            return false;
        }
        m_queuePages = EntryInt(protocols, m_protocol, "Queue Pages", 0);
        m_quietPrint = EntryInt(protocols, m_protocol, "Quiet Print", 1) != 0 ? TRUE : FALSE;
        // Acceptance registered the tick already; the quiet check rides on it.
        m_frame.AddTimeout(TIMEOUT_TRANSACTION, static_cast<std::uint32_t>(m_socket));
        // The bytes of this first read count for the quiet check: a one-read job still
        // ends 10 to 20 seconds after its last byte.
        m_formFeeds = 0;
    }

    if (!StoreRawBytes(std::string_view(chunk, static_cast<std::size_t>(n)))) {
        if (m_reply.empty() || SendReply())
            Abort();
        return false;
    }
    return true;
}

// Writes bytes into the current job, opening jobs as needed and ending each at its page
// limit. False when a job could not be opened or written; the caller ends the connection.
bool CTransaction::StoreRawBytes(std::string_view bytes) {
    while (!bytes.empty()) {
        if (!m_hFile.IsOpen() && !StartRawJob())
            return false;

        // The piece that belongs to this job: all of it, or up to the form feed that
        // reaches the page limit.
        std::size_t take = bytes.size();
        bool pageLimit = false;
        if (m_queuePages > 0) {
            for (std::size_t at = bytes.find('\x0c'); at != std::string_view::npos;
                 at = bytes.find('\x0c', at + 1)) {
                if (++m_formFeeds >= m_queuePages) {
                    take = at + 1;
                    pageLimit = true;
                    break;
                }
            }
        }
        if (!WriteRawBytes(bytes.substr(0, take)))
            return false;
        m_received += take;
        // Every read changes the size shown; the status windows get it a few times a
        // second, at the job's start, and with the record of its end.
        m_status["Percent"] = RawSizeText(m_received);
        const DWORD now = platform::GetTickCount();
        if (m_received == take || static_cast<std::int32_t>(now - m_lastProgressPost) >=
                                      static_cast<std::int32_t>(kProgressPostMs)) {
            m_lastProgressPost = now;
            m_frame.GetQueueMgr().PostStatus(m_status);
        }
        bytes.remove_prefix(take);

        if (pageLimit) {
            m_formFeeds = 0;
            if (!FinishRawJob())
                return false;
        }
    }
    return true;
}

bool CTransaction::WriteRawBytes(std::string_view bytes) {
    if (m_hFile.Write(bytes))
        return true;
    const int err = errno;
    m_hFile = CDataFile();
    CMsgString text;
    text.AppendFormat("Error writing data file: %s", std::strerror(err));
    Log(text, LOG_ERROR);
    return false;
}

// ---- Jobs ----

bool CTransaction::StartRawJob() {
    CQueueMgr& mgr = m_frame.GetQueueMgr();
    const CIniFile protocols(GetServerApp().GetProtocolIniPath());
    m_received = 0;
    m_formFeeds = 0;
    m_jobDone = FALSE;
    m_status["QueueName"] = m_queueName;
    m_seqno = mgr.NextSeqno(m_queueName);

    // The record the status windows show for the job.
    const std::string user = EntryText(protocols, m_protocol, "UserID");
    const std::string title = EntryText(protocols, m_protocol, "Title");
    m_status["Seqno"] = std::to_string(m_seqno);
    m_status["Activity"] = "Xfer";
    m_status["UserID"] = user;
    m_status["Title"] = title;
    m_status["Action"] = "AddItem";
    m_status["Host"] = m_peer;
    mgr.PostStatus(m_status);
    m_status["Action"] = "UpdateItem";

    // The data file; the job store removes the job's files when it cannot make one.
    if (m_seqno >= 0)
        m_hFile = mgr.CreateDataFile(m_queueName, m_seqno, TelnetName(m_seqno));
    if (!m_hFile.IsOpen()) {
        m_seqno = -1;
        m_reply.assign(1, '\x01');
        m_reply += "Local file error on data file creation";
        m_status["Action"] = "RemoveItem";
        mgr.PostStatus(m_status);
        return false;
    }
    // Who sent it, as for an LPD job: removal by its owner checks the address.
    mgr.SetJobAddress(m_queueName, m_seqno, m_address);
    m_status["Detail"] = "Data";
    if (GetServerApp().m_logQueue) {
        CMsgString text;
        text.AppendFormat("Receive print job %s:%d", m_queueName.c_str(), m_seqno);
        Log(text, LOG_INFO);
    }

    // The control file an LPD client would have sent. m_peer is a dotted address or a
    // checked host name, so it cannot add a line of its own.
    const std::string name = TelnetName(m_seqno);
    std::string letter = EntryText(protocols, m_protocol, "Print Type");
    if (letter.size() != 1 ||
        std::string_view("floprFLOPR").find(letter[0]) == std::string_view::npos)
        letter = "f";
    std::string control = "H" + m_peer + "\n";
    const std::string owner = user.empty() ? "nobody" : user;
    control += "P" + owner + "\n";
    if (EntryInt(protocols, m_protocol, "Banner", 0) != 0)
        control += "L" + owner + "\n";
    std::string job = EntryText(protocols, m_protocol, "Job");
    if (job.empty())
        job = m_queueName + ":" + std::to_string(m_seqno);
    control += "J" + job + "\n";
    control += "N" + name + "\n";
    const int copies = EntryInt(protocols, m_protocol, "Copies", 1);
    for (int i = 0; i < copies; ++i)
        control +=
            static_cast<char>(std::tolower(static_cast<unsigned char>(letter[0]))) + name + "\n";
    if (!title.empty())
        control += "T" + title + "\n";
    const std::string width = EntryText(protocols, m_protocol, "Width");
    if (EntryInt(protocols, m_protocol, "Use Width", 0) != 0 && !width.empty())
        control += "W" + width + "\n";
    if (!mgr.ParseControlFile(control, m_seqno, m_queueName)) {
        m_reply.assign(1, '\x01');
        m_reply += "Local file error on data file creation";
        return false;
    }
    return true;
}

// Closes the data file and completes the job. False when the file could not be closed
// whole; the job is then still the connection's, for the caller to remove.
bool CTransaction::FinishRawJob() {
    CQueueMgr& mgr = m_frame.GetQueueMgr();
    if (!m_hFile.Close()) {
        const int err = errno;
        m_hFile = CDataFile();
        CMsgString text;
        text.AppendFormat("Error writing data file: %s", std::strerror(err));
        Log(text, LOG_ERROR);
        return false;
    }
    m_hFile = CDataFile();
    mgr.OnDataFileDone(m_queueName, m_seqno);
    const bool done = mgr.IsDone(m_queueName, m_seqno);
    if (done)
        m_status["Percent"] = "Done";
    mgr.PostStatus(m_status);
    if (done)
        PostJobIn(std::atoi(mgr.GetJobSetting(m_queueName, m_seqno, "Hold").c_str()) != 0);
    if (LogNetworkDetail())
        Log("Transfer is done", LOG_INFO);
    // The job belongs to its queue now.
    m_received = 0;
    m_seqno = -1;
    m_jobDone = TRUE;
    return true;
}

// Removes the job being received without ending the connection.
void CTransaction::DiscardRawJob() {
    m_hFile = CDataFile();
    if (m_seqno >= 0)
        m_frame.GetQueueMgr().AbortJob(m_queueName, m_seqno);
    m_seqno = -1;
}

// ---- Quiet time and the end of the connection ----

void CTransaction::OnRawQuietTick() {
    const bool quiet = m_bytesSinceTick == 0;
    m_bytesSinceTick = 0;
    if (!m_quietPrint || !quiet || !m_hFile.IsOpen() || m_received == 0 || m_closing)
        return;
    m_formFeeds = 0;
    if (!FinishRawJob())
        Abort();
}

// An idle connection ends: the job it was sending is complete with what came, as when
// the sender goes quiet.
void CTransaction::EndIdleRawJob() {
    if (m_hFile.IsOpen() && m_received > 0 && !FinishRawJob())
        DiscardRawJob();
}

void CTransaction::DrainRawJob() {
    // Nothing to keep when no data ever came or the connection is being aborted.
    if (m_queueName.empty() || m_closing)
        return;
    const int size = ReceiveSize();
    char* const chunk = ReadBuffer(static_cast<std::size_t>(size));
    std::int64_t drained = 0;
    while (drained < kMaxDrainBytes) {
        const int n = platform::recv(m_socket, chunk, size, 0);
        if (n <= 0)
            break;
        drained += n;
        m_bytesSinceTick += n;
        if (LogNetworkDetail()) {
            CMsgString text;
            text.AppendFormat("Received data on socket %u, %d bytes",
                              static_cast<unsigned>(m_socket), n);
            Log(text, LOG_INFO);
        }
        if (!StoreRawBytes(std::string_view(chunk, static_cast<std::size_t>(n)))) {
            DiscardRawJob();
            return;
        }
    }
    if (m_hFile.IsOpen() && m_received > 0 && !FinishRawJob())
        DiscardRawJob();
}
