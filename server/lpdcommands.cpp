// CTransaction's LPD command interpreter: daemon commands 1-5 and the receive-job
// subcommands 1-3 of RFC 1179.
//
// Every reply quotes client text only as a formatting argument, cut by ClientText. After
// the replies to commands 1, 3, 4 and 5 the connection ends once the reply is out; a
// negative reply is followed by Abort, which also waits for the reply to go out.
#include "common/inifile.h"
#include "server/mainframe.h"
#include "server/serverapp.h"
#include "server/transaction.h"

#include <cstring>
#include <limits>

namespace {

// WordAt, ParseCount, SkipSeparators.

constexpr const char* kSeparators = " \t\r\n\f";

// The detailed switch counts only together with the general one; LogDetailedQueue works the same
// way.
bool LogDetailedNetwork() {
    const CServerApp& app = GetServerApp();
    return app.m_logNetwork && app.m_logNetworkHi;
}
bool LogQueueOn() {
    return GetServerApp().m_logQueue;
}
bool LogDetailedQueue() {
    const CServerApp& app = GetServerApp();
    return app.m_logQueue && app.m_logQueueHi;
}

// The word of text that starts at pos, up to the next separator.
std::string WordAt(const std::string& text, std::size_t pos) {
    // A start past the end gives an empty word, so callers need not check the line's length. If
    // pos itself is on a separator the word is empty too.
    if (pos >= text.size())
        return {};
    const auto end = text.find_first_of(kSeparators, pos);
    return text.substr(pos, end == std::string::npos ? end : end - pos);
}

// A byte count: decimal digits only, at least one, no overflow, above 0.
bool ParseCount(const std::string& word, std::uint64_t& count) {
    if (word.empty())
        return false;
    std::uint64_t value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9')
            return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. The maximum is
        // 18446744073709551615: with value 1844674407370955161 the digit 5 still fits, while 6
        // makes the limit 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    // Zero is stored as well although the result is false, so count means something only when true
    // is returned.
    count = value;
    return value > 0;
}

// Returns text.size() when only separators are left, or when pos is past the end, so the result is
// always a valid start for substr.
std::size_t SkipSeparators(const std::string& text, std::size_t pos) {
    const auto next = text.find_first_not_of(kSeparators, pos);
    return next == std::string::npos ? text.size() : next;
}

const char* ActivityText(char command) {
    switch (command) {
    case 1:
        return "Print any waiting jobs";
    case 2:
        return "Receive a printer job";
    case 3:
        return "Send queue state (short)";
    case 4:
        return "Send queue state (long)";
    case 5:
        return "Remove jobs";
    default:
        return "<no command>";
    }
}

} // namespace

// m_status is kept between calls and posted whole, so fields set earlier, such as the queue name,
// go out again with each post.
void CTransaction::SetActivity(char command) {
    m_status["Action"] = "LastCmd";
    m_status["Activity"] = ActivityText(command);
    m_frame.GetQueueMgr().PostStatus(m_status);
}

// A negative reply (its first byte 0x01), logged without that byte; then the connection
// is aborted once the reply has gone out.
CTransaction::Step CTransaction::Refuse(const std::string& replyText, int level) {
    std::string logged = replyText.substr(replyText.empty() || replyText[0] != 1 ? 0 : 1);
    while (!logged.empty() && logged.back() == '\n')
        logged.pop_back();
    Log(logged, level);
    m_reply += replyText;
    if (!SendReply())
        return Step::Stop;
    Abort();
    return Step::Stop;
}

// Reserves the next job number of m_queueName and records who submitted the job.
CTransaction::Step CTransaction::StartJob() {
    CQueueMgr& mgr = m_frame.GetQueueMgr();
    m_seqno = mgr.NextSeqno(m_queueName);
    if (m_seqno < 0) {
        m_reply += '\x01'; // the job store has logged why
        if (!SendReply())
            return Step::Stop;
        Abort();
        return Step::Stop;
    }
    mgr.SetJobAddress(m_queueName, m_seqno, m_address);
    m_state = State::STATE_LINE;
    m_status["Seqno"] = std::to_string(m_seqno);
    m_status["Activity"] = "Xfer";
    m_status["Percent"] = "Start";
    m_status["Action"] = "AddItem";
    m_status.erase("Detail");
    mgr.PostStatus(m_status);
    m_status["Action"] = "UpdateItem";
    if (LogQueueOn()) {
        CMsgString text;
        text.AppendFormat("Receive print job %s:%d", m_queueName.c_str(), m_seqno);
        Log(text, LOG_INFO);
    }
    return Step::Continue;
}

CTransaction::Step CTransaction::OnCommandLine(const std::string& line) {
    const char c = line[0];
    const std::string queue = WordAt(line, 1);
    CQueueMgr& mgr = m_frame.GetQueueMgr();

    // A queue that does not exist, cannot be written or is disabled.
    if (!mgr.VerifyQueue(queue)) {
        CMsgString text;
        text.AppendFormat("Queue '%s' not defined\n", ClientText(queue).c_str());
        std::string logged = text.substr(0, text.size() - 1);
        Log(logged, LOG_WARNING);
        if (line.size() > queue.size() + 2)
            Log(MakePrintable(ClientText(line)), LOG_ERROR);
        if (c != 3 && c != 4)
            m_reply += '\x01';
        m_reply += text;
        if (!SendReply())
            return Step::Stop;
        return Finish();
    }

    m_queueName = queue;
    m_status["QueueName"] = queue;
    SetActivity(c);
    if (LogDetailedQueue()) {
        CMsgString text;
        text.AppendFormat("Request for queue '%s', command %d, text %s", queue.c_str(), c,
                          ClientText(line.substr(1)).c_str());
        Log(text, LOG_INFO);
    }

    switch (c) {
    case 1: { // print any waiting jobs
        mgr.StartPrint(queue);
        CMsgString text;
        text.AppendFormat("Started queue '%s'\n", queue.c_str());
        if (LogQueueOn())
            Log(text.substr(0, text.size() - 1), LOG_INFO);
        m_reply += text;
        if (!SendReply())
            return Step::Stop;
        return Finish();
    }
    case 2: { // receive a printer job
        const Step started = StartJob();
        if (started != Step::Continue)
            return started;
        m_mode = Mode::MODE_RECEIVE_JOB;
        SendAck();
        return Step::Continue;
    }
    case 3: // send queue state (short)
    case 4: // send queue state (long)
        return SendQueueState(c, line);
    case 5: { // remove jobs
        const std::size_t start = SkipSeparators(line, 1 + queue.size() + 1);
        std::string list = line.substr(start < line.size() ? start : line.size());
        list = list.substr(0, list.find_first_of("\r\n"));
        // [Security] Port lets unprivileged clients in; it does not make them root.
        m_reply += mgr.RemoveJob(queue, list, m_address, m_local && m_reservedPort);
        if (!SendReply())
            return Step::Stop;
        return Finish();
    }
    default: {
        CMsgString text;
        text.AppendFormat("%cFailed command %d text %s\n", 1, c,
                          MakePrintable(ClientText(line)).c_str());
        return Refuse(text, LOG_ERROR);
    }
    }
}

CTransaction::Step CTransaction::OnSubcommandLine(const std::string& line) {
    const char c = line[0];
    if (LogDetailedNetwork()) {
        CMsgString text;
        text.AppendFormat("Subcommand %d text %s", c, ClientText(line.substr(1)).c_str());
        Log(text, LOG_INFO);
    }
    CQueueMgr& mgr = m_frame.GetQueueMgr();

    switch (c) {
    case 1: // abort job
        Abort();
        return Step::Stop;
    case 2:   // receive control file
    case 3: { // receive data file
        const std::string count = WordAt(line, 1);
        std::uint64_t expected = 0;
        if (!ParseCount(count, expected) || (c == 2 && expected > kMaxControlFile)) {
            CMsgString text;
            text.AppendFormat(c == 2 ? "%cBad control file length: %s\n"
                                     : "%cBad data file length: %s\n",
                              1, ClientText(line.substr(1)).c_str());
            m_status["Action"] = "RemoveItem";
            mgr.PostStatus(m_status);
            return Refuse(text, LOG_WARNING);
        }
        // A file the queue's disk cannot hold is refused before any of it is sent.
        if (const std::int64_t room = mgr.GetQueueFreeSpace(m_queueName);
            room >= 0 && expected > static_cast<std::uint64_t>(room)) {
            CMsgString text;
            text.AppendFormat(
                "%cNo room for %s file of %llu bytes in queue '%s' (%lld bytes free)\n", 1,
                c == 2 ? "control" : "data", static_cast<unsigned long long>(expected),
                m_queueName.c_str(), static_cast<long long>(room));
            return Refuse(text, LOG_ERROR);
        }
        m_expected = expected;
        m_received = 0;
        const std::string name = WordAt(line, SkipSeparators(line, 1 + count.size() + 1));
        if (c == 2) {
            if (!mgr.StartControlFile(m_queueName, m_seqno, name)) {
                m_reply += '\x01'; // the job store has logged why
                if (SendReply())
                    Abort();
                return Step::Stop;
            }
            if (LogDetailedNetwork()) {
                CMsgString text;
                text.AppendFormat("Start control file for job %s:%d, %llu bytes",
                                  m_queueName.c_str(), m_seqno,
                                  static_cast<unsigned long long>(m_expected));
                Log(text, LOG_INFO);
            }
            m_state = State::STATE_CONTROL_FILE;
            SendAck();
            m_status["Detail"] = "Control";
            m_status["Percent"] = "0.0%";
            mgr.PostStatus(m_status);
            return Step::Continue;
        }
        if (LogDetailedNetwork()) {
            CMsgString text;
            text.AppendFormat("Start data file for job %s:%d, %llu bytes", m_queueName.c_str(),
                              m_seqno, static_cast<unsigned long long>(m_expected));
            Log(text, LOG_INFO);
        }
        m_hFile = mgr.CreateDataFile(m_queueName, m_seqno, name);
        if (!m_hFile.IsOpen()) {
            // The job store has removed the job and logged why; the connection stays.
            m_reply += "\x01Local file error on data file creation";
            m_status["Action"] = "RemoveItem";
            mgr.PostStatus(m_status);
            m_seqno = -1;
            m_jobDone = TRUE;
            return SendReply() ? Step::Continue : Step::Stop;
        }
        m_state = State::STATE_DATA_FILE;
        SendAck();
        m_status["Detail"] = "Data";
        m_status["Percent"] = "0.0%";
        mgr.PostStatus(m_status);
        return Step::Continue;
    }
    default: {
        CMsgString reply;
        reply.AppendFormat("%cFailed subcommand %d text %s\n", 1, c,
                           ClientText(line.substr(1)).c_str());
        m_reply += reply;
        CMsgString logged;
        logged.AppendFormat("Failed subcommand %d text %s", c,
                            MakePrintable(ClientText(line)).c_str());
        Log(logged, LOG_ERROR);
        if (SendReply())
            Abort();
        return Step::Stop;
    }
    }
}

// Daemon commands 3 and 4: the queue's state, a header and one line per selected job.
CTransaction::Step CTransaction::SendQueueState(char command, const std::string& line) {
    // Limits the reply built here, header lines included, to 32767 bytes.
    constexpr std::size_t kMaxReply = 0x7fff;
    CQueueMgr& mgr = m_frame.GetQueueMgr();
    const bool longForm = command == 4;
    // Same reckoning as for command 5: command byte, queue name, one separator. What is left is
    // the client's job selection, and GetStatus gets it as one string.
    const std::size_t start = SkipSeparators(line, 1 + m_queueName.size() + 1);
    std::string list = line.substr(start < line.size() ? start : line.size());
    list = list.substr(0, list.find_first_of("\r\n"));

    CMsgString reply;
    if (longForm) {
        reply.AppendFormat("Queue '%s' is %s, %s, %s\n", m_queueName.c_str(),
                           mgr.IsQueueEnabled(m_queueName) ? "Enabled" : "Disabled",
                           mgr.IsQueueRunning(m_queueName) ? "Processing" : "Suspended",
                           mgr.IsQueueHeld(m_queueName) ? "Holding" : "Not holding");
        const int type = mgr.GetQueueType(m_queueName);
        const CIniFile queueIni(mgr.GetQueueIniPath(m_queueName));
        // Types 0 and 1 name a printer from the queue's own settings and type 2 a command. Type 3
        // and unknown values have no such setting to show.
        if (type == 0 || type == 1)
            reply.AppendFormat("Queue type: %s, printer %s\n", type == 0 ? "Text" : "Pass-through",
                               queueIni.GetString("Settings", "Device").c_str());
        else if (type == 2)
            reply.AppendFormat("Queue type: %s, command %s\n", "Filter program",
                               queueIni.GetString("Settings", "Filter").c_str());
        else
            reply.AppendFormat("QType: %s\n", type == 3 ? "Quorvex" : "Unknown");
        reply.AppendFormat("Queue status: %s\n", mgr.GetQueueStatusText(m_queueName).c_str());
    }
    const std::string jobs = mgr.GetStatus(m_queueName, longForm ? TRUE : FALSE, list);
    if (jobs.empty()) {
        reply.AppendFormat("Queue '%s' is empty.\n", m_queueName.c_str());
    } else {
        if (longForm)
            reply.AppendFormat("%5s %-9s%-44s %-10s %s\n", "Seq #", "UserID", "Files", "Size",
                               "Date/Time");
        else
            reply.AppendFormat("%5s %-9s%-44s %s\n", "Seq #", "UserID", "Files", "Size");
        // The job list gets what the header lines leave: after 100 bytes of header, 32667 remain.
        // The test avoids an unsigned wrap if the header alone reaches the limit. A longer list is
        // cut at that byte, even in the middle of a line.
        const std::size_t room = reply.size() < kMaxReply ? kMaxReply - reply.size() : 0;
        reply += jobs.substr(0, room);
    }
    m_reply += reply;
    if (!SendReply())
        return Step::Stop;
    return Finish();
}
