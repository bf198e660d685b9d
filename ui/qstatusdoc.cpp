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

// Starts the line that a LastCmd record sets. The view tells last-command lines by the word they
// start with, both for the font and to restore a selection, so a change here affects it too.
constexpr char kLastWord[] = "Last";

// compare clamps to the line's length, so a line shorter than word gives false and does not read
// past its end.
bool StartsWith(const std::string& line, const std::string& word) {
    return line.compare(0, word.size(), word) == 0;
}

std::string Cut(const std::string& text, std::size_t n) {
    return text.size() > n ? text.substr(0, n) : text;
}

// Null while there is no main frame. CountQueues then gives 0, which RemoveQueue takes to mean
// that no queue is left.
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

// A missing key and an empty value look the same to the caller, so a record may leave out the keys
// its action does not use.
std::string GetStatusValue(const CStatusRecord& record, const char* key) {
    const auto it = record.find(key);
    return it == record.end() ? std::string() : it->second;
}

// The word is loaded once and must match the start of the text IDS_QSTATUS_LINE gives: blocks are
// found again by the word, a blank, the queue name and a colon.
CQStatusDoc::CQStatusDoc() : CDocument(IDR_QSTATUS), m_queueWord(LoadString(IDS_QUEUE)) {}

CQStatusDoc::~CQStatusDoc() {
    // Views outlive the document when the program ends; they must not reach back.
    const std::vector<CView*> views = GetViews();
    // The loop runs over a copy of the list, because DetachDocument calls RemoveView on this
    // document while the loop is still going.
    for (CView* view : views) {
        if (auto* statusView = dynamic_cast<CQStatusView*>(view))
            statusView->DetachDocument();
        else
            RemoveView(view);
    }
}

int CQStatusDoc::LeadingNumber(const std::string& line) {
    return CQStatusLines::LeadingNumber(line);
}

bool CQStatusDoc::IsQueueWordLine(const std::string& line) const {
    return StartsWith(line, m_queueWord);
}

// Compares the start of each queue line without regard to case. The colon in head ends the name,
// so a search for "lp1" does not stop at "Queue lp10:". The cost grows with the queues, not with
// the jobs.
int CQStatusDoc::FindQueueBlock(const std::string& queue) const {
    const std::string head = m_queueWord + " " + queue + ":";
    for (int b = 0; b < m_lines.BlockCount(); ++b) {
        const std::string& line = m_lines.QueueLine(b);
        if (line.size() >= head.size() &&
            ::strncasecmp(line.c_str(), head.c_str(), head.size()) == 0)
            return b;
    }
    return -1;
}

int CQStatusDoc::FindQueueLine(const std::string& queue) const {
    const int b = FindQueueBlock(queue);
    return b < 0 ? -1 : m_lines.BlockStart(b);
}

int CQStatusDoc::FindJobLine(const std::string& queue, int seqno) const {
    // Job numbers are positive; anything else would match the queue's other lines.
    if (seqno <= 0)
        return -1;
    const int b = FindQueueBlock(queue);
    return b < 0 ? -1 : m_lines.FindJob(b, seqno);
}

std::string CQStatusDoc::GetSelectedQueueName() const {
    if (m_nSelected < 0 || m_nSelected >= GetLineCount())
        return {};
    // Upwards from the selection the first line with the word is its block's queue line;
    // a separator ends the walk before it.
    const int b = m_lines.BlockOfLine(m_nSelected);
    if (m_nSelected < m_lines.BlockStart(b))
        return {};
    const std::string& line = m_lines.QueueLine(b);
    if (!IsQueueWordLine(line))
        return {};
    // Takes the name out of the line's own text. In "Queue lp1: ..." the first blank is at 5, the
    // name starts at 6 and the colon is at 9, so substr(6, 3) gives "lp1".
    std::size_t at = line.find_first_of(" \t");
    if (at == std::string::npos)
        return {};
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos)
        return {};
    const std::size_t end = line.find_first_of(": \t", at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Gives -1 for queue lines, last-command lines and separators as well as for no selection.
// OnEditDelete relies on this to tell a job from its queue.
int CQStatusDoc::GetSelectedSeqno() const {
    if (m_nSelected < 0 || m_nSelected >= GetLineCount())
        return -1;
    const int n = LeadingNumber(m_lines.Line(m_nSelected));
    return n > 0 ? n : -1;
}

std::string CQStatusDoc::GetLine(int index) const {
    return index >= 0 && index < GetLineCount() ? m_lines.Line(index) : std::string();
}

const std::string& CQStatusDoc::LineAt(int index) const {
    // Static, so that the reference returned for an index out of range outlives the call. A
    // reference to a real line points into m_lines and must not be kept across a change.
    static const std::string none;
    return index >= 0 && index < GetLineCount() ? m_lines.Line(index) : none;
}

BOOL CQStatusDoc::CopyToClipboard() const {
    return CopyLinesToClipboard(m_lines.All());
}

// ---- Building lines ----

std::string CQStatusDoc::QueueLine(const std::string& queue, const std::string& flagsOf) const {
    // A queue without a readable queue.ini shows as disabled, suspended and not holding.
    const CQueueMgr* queues = QueueMgr();
    // The flags come from queue.ini at the moment the line is built, not from the status record,
    // so the file must be up to date before the record is applied.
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
    // The leading tab and the number after it are what LeadingNumber reads; it skips the blanks
    // that %4s puts before a short number. The widths are minimums, and the tabs set the columns
    // in the view.
    line.AppendFormat("\t%4s\t%-8s\t%-15s\t%-17s\t%4s\t%-6s\t%-4s\t%s", f.seqno.c_str(),
                      f.user.c_str(), f.host.c_str(), f.title.c_str(), f.activity.c_str(),
                      f.detail.c_str(), f.percent.c_str(), f.date.c_str());
    return line;
}

std::string CQStatusDoc::FullJobLine() {
    // Names cut to their columns' lengths, of letters of about the average width.
    Fields f;
    f.seqno = "9999";
    f.user = std::string(6, 'n');
    f.host = std::string(16, 'n');
    f.title = std::string(18, 'n');
    f.activity = "Xfer";
    f.detail = "Control";
    f.percent = "100.0%";
    f.date = "Wed Sep 30 00:00:00 2026";
    // Built by JobLine itself, so the width the view measures follows the real format. The name
    // lengths above repeat the cuts in ApplyStatus and must change with them.
    return JobLine(f);
}

void CQStatusDoc::SetQueueCountTitle() {
    CMsgString title;
    // The count is the queue manager's, not the number of blocks, so the two can differ while a
    // rebuild is still adding queues.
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

// Call this after m_lines has changed: the views read the range and the new text while
// UpdateAllViews runs. Insert and replace use first alone, so their callers pass the old last
// value through. The view also corrects m_nSelected there; this class does not shift it.
void CQStatusDoc::Update(int hint, int first, int last) {
    m_nFirstChanged = first;
    m_nLastChanged = last;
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
    // The four actions about a job or a last command go one way, the rest to ApplyQueueRecord,
    // where an unknown action changes nothing.
    if (f.action == "AddItem" || f.action == "UpdateItem" || f.action == "RemoveItem" ||
        f.action == "LastCmd")
        ApplyItemRecord(record, f.action, f);
    else
        ApplyQueueRecord(f.action, f);
}

void CQStatusDoc::ApplyQueueRecord(const std::string& action, const Fields& f) {
    if (action == "ResetStatus") {
        m_lines.Clear();
        Update(QSHINT_RESET, m_nFirstChanged, m_nLastChanged);
    } else if (action == "AddQueue") {
        // Set before Update, since the view compares titles at the end of its OnUpdate and so
        // picks up the new one in the same pass.
        SetQueueCountTitle();
        // After the separator that comes with every block but the first.
        const int first = GetLineCount() == 0 ? 0 : GetLineCount();
        m_lines.AppendBlock(QueueLine(f.queue, f.queue));
        Update(QSHINT_APPEND, first, GetLineCount() - 1);
    } else if (action == "UpdateQueue") {
        const int b = FindQueueBlock(f.queue);
        if (b < 0)
            return Warn(IDS_QSTATUS_UPDATE_NOT_FOUND, f.queue);
        // Replaces the queue line alone; the block's last-command line and jobs stay where they
        // are.
        m_lines.SetQueueLine(b, QueueLine(f.queue, f.queue));
        Update(QSHINT_REPLACE, m_lines.BlockStart(b), m_nLastChanged);
    } else if (action == "RemoveQueue") {
        RemoveQueue(f.queue);
    } else if (action == "RenameQueue") {
        const int b = FindQueueBlock(f.queue);
        if (b < 0)
            return Warn(IDS_QSTATUS_RENAME_NOT_FOUND, f.queue);
        // The block is found under the old name, but the text and the flags both come from the new
        // one.
        m_lines.SetQueueLine(b, QueueLine(f.newQueue, f.newQueue));
        Update(QSHINT_REPLACE, m_lines.BlockStart(b), m_nLastChanged);
    }
}

void CQStatusDoc::RemoveQueue(const std::string& queue) {
    SetQueueCountTitle();
    if (CountQueues() == 0) {
        m_lines.Clear();
        Update(QSHINT_RESET, m_nFirstChanged, m_nLastChanged);
        return;
    }
    const int b = FindQueueBlock(queue);
    if (b < 0)
        return Warn(IDS_QSTATUS_REMOVE_NOT_FOUND, queue);
    // The block goes with one separator: the one before it, or after the first block.
    m_lines.EraseBlock(b);
    // A queue line, its jobs and a separator go at once, so the views build all rows again. If no
    // line is left the range is 0..-1 and they add none.
    Update(QSHINT_REBUILD, 0, GetLineCount() - 1);
}

void CQStatusDoc::AddItem(const Fields& f) {
    const int b = FindQueueBlock(f.queue);
    if (b < 0)
        return Warn(IDS_QSTATUS_ADD_ITEM_NOT_FOUND, f.queue);
    // Does not look for a line the job may already have: a second AddItem gives a second line, and
    // FindJob then finds the first. The new line goes before the next block's separator, hence an
    // insert.
    const int at = m_lines.AppendJob(b, JobLine(f));
    Update(QSHINT_INSERT, at, m_nLastChanged);
}

void CQStatusDoc::ApplyItemRecord(const CStatusRecord&, const std::string& action,
                                  const Fields& f) {
    if (action == "AddItem") {
        AddItem(f);
    } else if (action == "UpdateItem") {
        const int b = FindQueueBlock(f.queue);
        const int j = b < 0 ? -1 : m_lines.FindJob(b, std::atoi(f.seqno.c_str()));
        if (j < 0) {
            // A job whose line is missing is added at the end of its queue's block.
            Warn(IDS_QSTATUS_UPDATE_ITEM_NOT_FOUND, f.queue, f.seqno);
            // If the queue's block is missing too, AddItem logs a second warning and adds nothing.
            AddItem(f);
            return;
        }
        m_lines.ReplaceJob(b, j, JobLine(f));
        Update(QSHINT_REPLACE, j, m_nLastChanged);
    } else if (action == "RemoveItem") {
        const int b = FindQueueBlock(f.queue);
        const int j = b < 0 ? -1 : m_lines.FindJob(b, std::atoi(f.seqno.c_str()));
        if (j < 0)
            return Warn(IDS_QSTATUS_REMOVE_ITEM_NOT_FOUND, f.queue, f.seqno);
        m_lines.EraseJob(b, j);
        // j was found before the line was erased, so it is still the row the views have to take
        // out.
        Update(QSHINT_REMOVE, j, j);
    } else if (action == "LastCmd") {
        const int b = FindQueueBlock(f.queue);
        if (b < 0)
            return Warn(IDS_QSTATUS_LAST_COMMAND_NOT_FOUND, f.queue);
        CMsgString line;
        line.AppendFormat("%s: %s, %s", kLastWord, f.activity.c_str(), f.date.c_str());
        const int q = m_lines.BlockStart(b);
        const bool had = m_lines.HasLastLine(b);
        const bool lastLine = q == GetLineCount() - 1;
        m_lines.SetLastLine(b, line);
        if (had)
            Update(QSHINT_REPLACE, q + 1, m_nLastChanged);
        else if (lastLine)
            Update(QSHINT_APPEND, q + 1, q + 1);
        else
            Update(QSHINT_INSERT, q + 1, m_nLastChanged);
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
    // A selection is not needed: without one, OnEditDelete opens the dialog with no queue named.
    ui.Enable(GetLineCount() > 0 && GetOperatorDialogs().deleteQueue != nullptr);
    return true;
}

void CQStatusDoc::OnEditDelete() {
    const OperatorDialogs& dialogs = GetOperatorDialogs();
    if (m_nSelected == -1) {
        if (dialogs.deleteQueue)
            dialogs.deleteQueue({});
        return;
    }
    // Empty for a selected separator, where Delete does nothing.
    const std::string queue = GetSelectedQueueName();
    if (queue.empty())
        return;
    const int seqno = GetSelectedSeqno();
    // Reached from a queue line and from its last-command line alike; both mean the whole queue.
    if (seqno == -1) {
        if (dialogs.deleteQueue)
            dialogs.deleteQueue(queue);
    } else if (dialogs.jobOperator) {
        dialogs.jobOperator(queue, seqno);
    }
}

// ---- Rebuild ----

void RefreshQueueStatus(CQueueMgr& queues) {
    // With no status document open there is nothing to rebuild, and no records are posted.
    if (!GetServerApp().FindDocument(IDR_QSTATUS))
        return;
    // One record serves the whole burst, as the job records only add keys to it.
    CStatusRecord record;
    record["Action"] = "ResetStatus";
    queues.PostStatus(record);
    const CServerApp& app = GetServerApp();
    for (const std::string& name : app.GetQueueNames()) {
        record["QueueName"] = name;
        // Set again for each queue, because the pass before left "AddItem" in the shared record.
        // AddQueue has to come before the queue's jobs, as AddItem warns and drops a job whose
        // block does not exist.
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
