// CQStatusDoc: applying status records to the queue status lines.
#include "ui/qstatusdoc.h"

#include "common/inifile.h"
#include "common/msgstring.h"
#include "common/stringtable.h"
#include "server/mainframe.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "server/stringids.h"
#include "ui/clipboard.h"
#include "ui/operatordialogs.h"
#include "ui/qstatusview.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <strings.h>

namespace {

constexpr char kSeparator[] = " ";
constexpr char kLastWord[] = "Last";

bool IsSeparator(const std::string& line) {
    return line == kSeparator;
}

bool StartsWith(const std::string& line, const std::string& word) {
    return line.compare(0, word.size(), word) == 0;
}

std::string Cut(const std::string& text, std::size_t n) {
    return text.size() > n ? text.substr(0, n) : text;
}

CQueueMgr* QueueMgr() {
    CMainFrame* frame = GetMainFrame();
    return frame ? &frame->GetQueueMgr() : nullptr;
}

int CountQueues() {
    const CQueueMgr* queues = QueueMgr();
    return queues ? queues->CountQueues() : 0;
}

} // namespace

// The record's values as the document uses them.
struct CQStatusDoc::Fields {
    std::string action, queue, activity, detail, seqno, title, user, host, percent, date, newQueue;
};

std::string GetStatusValue(const CStatusRecord& record, const char* key) {
    const auto it = record.find(key);
    return it == record.end() ? std::string() : it->second;
}

CQStatusDoc::CQStatusDoc() : CDocument(IDR_QSTATUS), m_queueWord(LoadString(IDS_QUEUE)) {}

CQStatusDoc::~CQStatusDoc() {
    // Views outlive the document when the program ends; they must not reach back.
    const std::vector<CView*> views = GetViews();
    for (CView* view : views) {
        if (auto* statusView = dynamic_cast<CQStatusView*>(view))
            statusView->DetachDocument();
        else
            RemoveView(view);
    }
}

int CQStatusDoc::LeadingNumber(const std::string& line) {
    const char* p = line.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    const long v = std::strtol(p, nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

bool CQStatusDoc::IsQueueWordLine(const std::string& line) const {
    return StartsWith(line, m_queueWord);
}

int CQStatusDoc::FindQueueLine(const std::string& queue) const {
    const std::string head = m_queueWord + " " + queue + ":";
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const std::string& line = m_lines[i];
        if (IsSeparator(line))
            continue;
        if (line.size() >= head.size() &&
            ::strncasecmp(line.c_str(), head.c_str(), head.size()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int CQStatusDoc::FindJobLine(const std::string& queue, int seqno) const {
    // Job numbers are positive; anything else would match the queue's other lines.
    if (seqno <= 0)
        return -1;
    const int q = FindQueueLine(queue);
    if (q < 0)
        return -1;
    // The first line after q with the number, if no separator comes between.
    EnsureJobIndex();
    const auto line = static_cast<std::size_t>(q);
    const auto it =
        std::lower_bound(m_jobIndex.begin(), m_jobIndex.end(), std::pair(seqno, line + 1));
    if (it == m_jobIndex.end() || it->first != seqno || m_blockOf[it->second] != m_blockOf[line])
        return -1;
    return static_cast<int>(it->second);
}

// ---- The job index ----

void CQStatusDoc::EnsureJobIndex() const {
    if (m_jobIndexValid)
        return;
    m_jobIndex.clear();
    m_blockOf.resize(m_lines.size());
    std::size_t block = 0;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (IsSeparator(m_lines[i]))
            ++block;
        m_blockOf[i] = block;
        if (const int n = LeadingNumber(m_lines[i]); n > 0)
            m_jobIndex.emplace_back(n, i);
    }
    std::sort(m_jobIndex.begin(), m_jobIndex.end());
    m_jobIndexValid = true;
}

std::size_t CQStatusDoc::BlockEnd(std::size_t q) const {
    EnsureJobIndex();
    const auto it = std::upper_bound(m_blockOf.begin() + static_cast<std::ptrdiff_t>(q) + 1,
                                     m_blockOf.end(), m_blockOf[q]);
    return static_cast<std::size_t>(it - m_blockOf.begin());
}

void CQStatusDoc::InsertLine(std::size_t at, std::string line) {
    if (m_jobIndexValid) {
        for (auto& entry : m_jobIndex) {
            if (entry.second >= at)
                ++entry.second;
        }
        const bool separator = IsSeparator(line);
        const std::size_t block = (at > 0 ? m_blockOf[at - 1] : 0) + (separator ? 1 : 0);
        m_blockOf.insert(m_blockOf.begin() + static_cast<std::ptrdiff_t>(at), block);
        if (separator) {
            for (std::size_t i = at + 1; i < m_blockOf.size(); ++i)
                ++m_blockOf[i];
        }
        if (const int n = LeadingNumber(line); n > 0) {
            const std::pair entry(n, at);
            m_jobIndex.insert(std::lower_bound(m_jobIndex.begin(), m_jobIndex.end(), entry), entry);
        }
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

// Lines [first, last).
void CQStatusDoc::EraseLines(std::size_t first, std::size_t last) {
    if (m_jobIndexValid) {
        std::size_t separators = 0;
        for (std::size_t i = first; i < last; ++i)
            separators += IsSeparator(m_lines[i]) ? 1 : 0;
        std::erase_if(m_jobIndex, [&](const auto& entry) {
            return entry.second >= first && entry.second < last;
        });
        for (auto& entry : m_jobIndex) {
            if (entry.second >= last)
                entry.second -= last - first;
        }
        m_blockOf.erase(m_blockOf.begin() + static_cast<std::ptrdiff_t>(first),
                        m_blockOf.begin() + static_cast<std::ptrdiff_t>(last));
        for (std::size_t i = first; i < m_blockOf.size(); ++i)
            m_blockOf[i] -= separators;
    }
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(first),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(last));
}

void CQStatusDoc::ReplaceLine(std::size_t at, std::string line) {
    std::string& old = m_lines[at];
    // A job line keeps its number; anything else is rare enough to index afresh.
    if (IsSeparator(old) != IsSeparator(line) || LeadingNumber(old) != LeadingNumber(line))
        m_jobIndexValid = false;
    old = std::move(line);
}

void CQStatusDoc::ClearLines() {
    m_lines.clear();
    m_jobIndex.clear();
    m_blockOf.clear();
    m_jobIndexValid = true;
}

std::string CQStatusDoc::GetSelectedQueueName() const {
    if (m_nSelected < 0 || m_nSelected >= GetLineCount())
        return {};
    for (int i = m_nSelected; i >= 0; --i) {
        const std::string& line = m_lines[static_cast<std::size_t>(i)];
        if (IsSeparator(line))
            return {};
        if (!IsQueueWordLine(line))
            continue;
        std::size_t at = line.find_first_of(" \t");
        if (at == std::string::npos)
            return {};
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos)
            return {};
        const std::size_t end = line.find_first_of(": \t", at);
        return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return {};
}

int CQStatusDoc::GetSelectedSeqno() const {
    if (m_nSelected < 0 || m_nSelected >= GetLineCount())
        return -1;
    const int n = LeadingNumber(m_lines[static_cast<std::size_t>(m_nSelected)]);
    return n > 0 ? n : -1;
}

std::string CQStatusDoc::GetLine(int index) const {
    return index >= 0 && index < GetLineCount() ? m_lines[static_cast<std::size_t>(index)]
                                                : std::string();
}

BOOL CQStatusDoc::CopyToClipboard() const {
    return CopyLinesToClipboard(m_lines);
}

// ---- Building lines ----

std::string CQStatusDoc::QueueLine(const std::string& queue, const std::string& flagsOf) const {
    // A queue without a readable queue.ini shows as disabled, suspended and not holding.
    const CQueueMgr* queues = QueueMgr();
    const CIniFile ini(queues ? queues->GetQueueIniPath(flagsOf) : std::string());
    CMsgString line;
    line.AppendFormatId(
        IDS_QSTATUS_LINE, queue.c_str(),
        LoadString(CQueueMgr::IsEnabled(ini) ? IDS_ENABLED : IDS_DISABLED).c_str(),
        LoadString(CQueueMgr::IsRunning(ini) ? IDS_PROCESSING : IDS_SUSPENDED).c_str(),
        LoadString(CQueueMgr::IsHeld(ini) ? IDS_HOLDING : IDS_NOT_HOLDING).c_str());
    return line;
}

std::string CQStatusDoc::JobLine(const Fields& f) {
    CMsgString line;
    line.AppendFormat("\t%4s\t%-8s\t%-15s\t%-17s\t%4s\t%-6s\t%-4s\t%s", f.seqno.c_str(),
                      f.user.c_str(), f.host.c_str(), f.title.c_str(), f.activity.c_str(),
                      f.detail.c_str(), f.percent.c_str(), f.date.c_str());
    return line;
}

void CQStatusDoc::SetQueueCountTitle() {
    CMsgString title;
    title.AppendFormatId(IDS_QSTATUS_TITLE, CountQueues());
    SetTitle(title);
}

void CQStatusDoc::Warn(UINT id, const std::string& queue, const std::string& seqno) const {
    CMainFrame* frame = GetMainFrame();
    if (!frame)
        return;
    CMsgString msg;
    msg.AppendFormatId(id, queue.c_str(), seqno.c_str());
    frame->WriteLog(msg, LOG_WARNING);
}

void CQStatusDoc::Update(int hint, int first, int last) {
    m_nFirstChanged = first;
    m_nLastChanged = last;
    m_lines.shrink_to_fit();
    UpdateAllViews(hint);
}

// ---- Applying records ----

void CQStatusDoc::ApplyStatus(const CStatusRecord& record) {
    Fields f;
    f.action = GetStatusValue(record, "Action");
    f.queue = GetStatusValue(record, "QueueName");
    f.activity = GetStatusValue(record, "Activity");
    f.detail = GetStatusValue(record, "Detail");
    f.seqno = GetStatusValue(record, "Seqno");
    f.title = Cut(GetStatusValue(record, "Title"), 18);
    f.user = Cut(GetStatusValue(record, "UserID"), 6);
    f.host = Cut(GetStatusValue(record, "Host"), 16);
    f.percent = GetStatusValue(record, "Percent");
    f.date = GetStatusValue(record, "Date");
    f.newQueue = GetStatusValue(record, "NewQueueName");
    if (f.action == "AddItem" || f.action == "UpdateItem" || f.action == "RemoveItem" ||
        f.action == "LastCmd")
        ApplyItemRecord(record, f.action, f);
    else
        ApplyQueueRecord(f.action, f);
}

void CQStatusDoc::ApplyQueueRecord(const std::string& action, const Fields& f) {
    if (action == "ResetStatus") {
        ClearLines();
        Update(QSHINT_RESET, m_nFirstChanged, m_nLastChanged);
    } else if (action == "AddQueue") {
        SetQueueCountTitle();
        int first = 0;
        if (!m_lines.empty()) {
            InsertLine(m_lines.size(), kSeparator);
            first = GetLineCount() - 1;
        }
        InsertLine(m_lines.size(), QueueLine(f.queue, f.queue));
        Update(QSHINT_APPEND, first, GetLineCount() - 1);
    } else if (action == "UpdateQueue") {
        const int q = FindQueueLine(f.queue);
        if (q < 0)
            return Warn(IDS_QSTATUS_UPDATE_NOT_FOUND, f.queue);
        ReplaceLine(static_cast<std::size_t>(q), QueueLine(f.queue, f.queue));
        Update(QSHINT_REPLACE, q, m_nLastChanged);
    } else if (action == "RemoveQueue") {
        RemoveQueue(f.queue);
    } else if (action == "RenameQueue") {
        const int q = FindQueueLine(f.queue);
        if (q < 0)
            return Warn(IDS_QSTATUS_RENAME_NOT_FOUND, f.queue);
        ReplaceLine(static_cast<std::size_t>(q), QueueLine(f.newQueue, f.newQueue));
        Update(QSHINT_REPLACE, q, m_nLastChanged);
    }
}

void CQStatusDoc::RemoveQueue(const std::string& queue) {
    SetQueueCountTitle();
    if (CountQueues() == 0) {
        ClearLines();
        Update(QSHINT_RESET, m_nFirstChanged, m_nLastChanged);
        return;
    }
    const int q = FindQueueLine(queue);
    if (q < 0)
        return Warn(IDS_QSTATUS_REMOVE_NOT_FOUND, queue);
    // The block, ending on the separator that follows it (or on the last line).
    const int lastIndex = GetLineCount() - 1;
    int start = q;
    int end = q + 1;
    while (end <= lastIndex && !IsSeparator(m_lines[static_cast<std::size_t>(end)]) &&
           !IsQueueWordLine(m_lines[static_cast<std::size_t>(end)]))
        ++end;
    if (end > lastIndex)
        end = lastIndex;
    // Not the first queue: take the separator before it and keep the one after.
    if (q > 0 && IsSeparator(m_lines[static_cast<std::size_t>(q - 1)])) {
        start = q - 1;
        if (IsSeparator(m_lines[static_cast<std::size_t>(end)]))
            --end;
    }
    EraseLines(static_cast<std::size_t>(start), static_cast<std::size_t>(end) + 1);
    if (!m_lines.empty() && IsSeparator(m_lines.front()))
        EraseLines(0, 1);
    Update(QSHINT_REBUILD, 0, GetLineCount() - 1);
}

void CQStatusDoc::AddItem(const Fields& f) {
    const int q = FindQueueLine(f.queue);
    if (q < 0)
        return Warn(IDS_QSTATUS_ADD_ITEM_NOT_FOUND, f.queue);
    const std::size_t at = BlockEnd(static_cast<std::size_t>(q));
    InsertLine(at, JobLine(f));
    Update(QSHINT_INSERT, static_cast<int>(at), m_nLastChanged);
}

void CQStatusDoc::ApplyItemRecord(const CStatusRecord&, const std::string& action,
                                  const Fields& f) {
    if (action == "AddItem") {
        AddItem(f);
    } else if (action == "UpdateItem") {
        const int j = FindJobLine(f.queue, std::atoi(f.seqno.c_str()));
        if (j < 0) {
            // A job whose line is missing is added at the end of its queue's block.
            Warn(IDS_QSTATUS_UPDATE_ITEM_NOT_FOUND, f.queue, f.seqno);
            AddItem(f);
            return;
        }
        ReplaceLine(static_cast<std::size_t>(j), JobLine(f));
        Update(QSHINT_REPLACE, j, m_nLastChanged);
    } else if (action == "RemoveItem") {
        const int j = FindJobLine(f.queue, std::atoi(f.seqno.c_str()));
        if (j < 0)
            return Warn(IDS_QSTATUS_REMOVE_ITEM_NOT_FOUND, f.queue, f.seqno);
        EraseLines(static_cast<std::size_t>(j), static_cast<std::size_t>(j) + 1);
        Update(QSHINT_REMOVE, j, j);
    } else if (action == "LastCmd") {
        const int q = FindQueueLine(f.queue);
        if (q < 0)
            return Warn(IDS_QSTATUS_LAST_COMMAND_NOT_FOUND, f.queue);
        CMsgString line;
        line.AppendFormat("%s: %s, %s", kLastWord, f.activity.c_str(), f.date.c_str());
        if (q == GetLineCount() - 1) {
            InsertLine(m_lines.size(), line);
            Update(QSHINT_APPEND, GetLineCount() - 1, GetLineCount() - 1);
        } else if (StartsWith(m_lines[static_cast<std::size_t>(q + 1)], kLastWord)) {
            ReplaceLine(static_cast<std::size_t>(q + 1), line);
            Update(QSHINT_REPLACE, q + 1, m_nLastChanged);
        } else {
            InsertLine(static_cast<std::size_t>(q + 1), line);
            Update(QSHINT_INSERT, q + 1, m_nLastChanged);
        }
    }
}

// ---- Commands ----

bool CQStatusDoc::OnCommand(UINT id) {
    if (id != ID_EDIT_DELETE)
        return false;
    OnEditDelete();
    return true;
}

bool CQStatusDoc::OnUpdateCommand(CCmdUI& ui) {
    if (ui.id != ID_EDIT_DELETE)
        return false;
    ui.Enable(!m_lines.empty() && GetOperatorDialogs().deleteQueue != nullptr);
    return true;
}

void CQStatusDoc::OnEditDelete() {
    const OperatorDialogs& dialogs = GetOperatorDialogs();
    if (m_nSelected == -1) {
        if (dialogs.deleteQueue)
            dialogs.deleteQueue({});
        return;
    }
    const std::string queue = GetSelectedQueueName();
    if (queue.empty())
        return;
    const int seqno = GetSelectedSeqno();
    if (seqno == -1) {
        if (dialogs.deleteQueue)
            dialogs.deleteQueue(queue);
    } else if (dialogs.jobOperator) {
        dialogs.jobOperator(queue, seqno);
    }
}

// ---- Rebuild ----

void RefreshQueueStatus(CQueueMgr& queues) {
    if (!GetServerApp().FindDocument(IDR_QSTATUS))
        return;
    // One record serves the whole burst, as the job records only add keys to it.
    CStatusRecord record;
    record["Action"] = "ResetStatus";
    queues.PostStatus(record);
    const CServerApp& app = GetServerApp();
    for (const std::string& name : app.GetQueueNames()) {
        record["QueueName"] = name;
        record["Action"] = "AddQueue";
        queues.PostStatus(record);
        record["Action"] = "AddItem";
        const std::vector<std::string> jobs = queues.GetQueueJobs(name);
        for (const std::string& path : jobs) {
            const CIniFile job(path);
            queues.SendJobStatus(record, job);
        }
    }
}
