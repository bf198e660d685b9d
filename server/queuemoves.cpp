// CQueueMgr's side of the administrator's queue moves: holding a queue while its
// directory moves.
//
// A hold starts on the administrator's request (ADMIN_QUEUE_HOLD) once no job of the
// queue is in the middle of anything: the list of current jobs and every queue's next
// job number are written out, so the administrator reads the state of now, and the
// remembered next numbers are dropped, so they are read again from whichever queue.ini
// the queue has when the hold ends. While it lasts the queue takes no new job
// (NextSeqno), prints none (CheckForPrintJobs) and removes none (RemoveJob). It ends with
// the administrator's report, when its process is gone, or after a minute; each end takes
// up [CurrentJobs] again, since the move may have re-pointed it, and lists any complete
// job of the queue's directory that a cut-off move left out of it.
#include "server/queuemgr.h"

#include "common/inifile.h"
#include "common/jobnumbers.h"
#include "platform/crt.h"
#include "platform/messages.h"
#include "server/mainframe.h"
#include "server/printengine.h"
#include "server/queuehelpers.h"

#include <signal.h>

#include <cerrno>

using namespace queuehelpers;

namespace {

constexpr DWORD kMaxHoldMs = 60000;

bool ProcessGone(std::uint32_t pid) {
    return pid == 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

} // namespace

BOOL CQueueMgr::HoldQueueForMove(const std::string& queue, std::uint32_t pid) {
    const std::string key = PathKey(queue); // queue names compare without case too
    if (const auto it = m_moveHolds.find(key);
        it != m_moveHolds.end() && it->second.pid != pid && IsHeldForMove(queue))
        return FALSE;

    // Nothing of the queue may be half done: a job arriving or being stored, or printing.
    const std::string dir = PathKey(GetUsableQueueDir(queue));
    bool busy = false;
    for (const std::string& job : m_receivingJobs)
        busy = busy || DirOf(job) == dir;
    for (const auto& [job, pending] : m_pendingJobs)
        busy = busy || PathKey(DirOf(job)) == dir;
    if (!busy && IsPrintEngineBusy()) {
        for (const std::string& job : GetQueueJobs(queue))
            busy = busy || IsPrinting(CIniFile(job));
    }
    if (busy) {
        if (LogQueueOn())
            Log("Queue '" + queue + "' is busy; not held for the administrator's move", LOG_INFO);
        return FALSE;
    }
    FlushJobList();
    m_nextSeqno.clear();
    m_moveHolds[key] = MoveHold{queue, pid, platform::GetTickCount()};
    if (LogQueueOn())
        Log("Queue '" + queue + "' held for the administrator's move", LOG_INFO);
    return TRUE;
}

void CQueueMgr::EndQueueHolds(std::uint32_t pid) {
    std::vector<std::string> released;
    for (auto it = m_moveHolds.begin(); it != m_moveHolds.end();) {
        if (pid != 0 && it->second.pid == pid) {
            if (LogQueueOn())
                Log("Queue '" + it->second.queue + "' released after the administrator's move",
                    LOG_INFO);
            released.push_back(it->second.queue);
            it = m_moveHolds.erase(it);
        } else {
            ++it;
        }
    }
    // The queue's jobs and its queue.ini may be elsewhere now.
    FlushJobList();
    m_nextSeqno.clear();
    ReloadCurrentJobs();
    for (const std::string& queue : released)
        RelistQueueJobs(queue);
    if (CMainFrame* frame = GetMainFrame())
        platform::PostMessage(frame->GetSafeHwnd(), WM_CHECK_PRINT_JOBS, 0, 0);
}

void CQueueMgr::RelistQueueJobs(const std::string& queue) {
    const std::string dir = GetUsableQueueDir(queue);
    if (dir.empty())
        return;
    std::vector<std::pair<int, std::string>> unlisted;
    for (const std::string& name : platform::FindFiles(dir, "cf*.ini")) {
        const int number = NumberedName(name, "cf", ".ini");
        const std::string path = JoinDir(dir, name);
        if (number <= 0 || IsListed(path) || m_pendingJobs.count(path) != 0 ||
            m_receivingJobs.count(PathKey(path)) != 0)
            continue;
        const CIniFile job(path);
        if (job.GetInt("Settings", "Seqno", 0) > 0 && job.GetInt("Settings", "Xfer", 0) == 0)
            unlisted.emplace_back(number, path);
    }
    SortByJobNumber(unlisted);
    for (const auto& [number, path] : unlisted) {
        Log("Job " + path + " of queue '" + queue + "' was not listed; listed again", LOG_WARNING);
        ListCurrentJob(path, queue);
        QueueListChange({"CurrentJobs", path, queue});
    }
}

bool CQueueMgr::IsHeldForMove(const std::string& queue) {
    const auto it = m_moveHolds.find(PathKey(queue));
    if (it == m_moveHolds.end())
        return false;
    const std::uint32_t pid = it->second.pid;
    if (!ProcessGone(pid) && platform::GetTickCount() - it->second.since < kMaxHoldMs)
        return true;
    Log("Queue '" + queue + "' released: the administrator's move did not end", LOG_WARNING);
    EndQueueHolds(pid);
    return false;
}
