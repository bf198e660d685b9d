// CQueueMgr's print scheduling: the next job to print and the spooler throttle.
//
// Jobs print one at a time, oldest complete job first, only from the handler of
// WM_CHECK_PRINT_JOBS. One pass prints at most one job and posts the request again, so
// every message that arrived meanwhile is served before the next pass.
#include "server/queuemgr.h"

#include "common/inifile.h"
#include "platform/messages.h"
#include "server/mainframe.h"
#include "server/printengine.h"
#include "server/queuehelpers.h"
#include "server/serverapp.h"
#include "server/stringids.h"

#include <map>
#include <string>

using namespace queuehelpers;

namespace {

void PostCheckPrintJobs() {
    if (CMainFrame* frame = GetMainFrame())
        platform::PostMessage(frame->GetSafeHwnd(), WM_CHECK_PRINT_JOBS, 0, 0);
}

} // namespace

void CQueueMgr::SetThresholds(int maxThreshold, int minThreshold) {
    m_maxThreshold = maxThreshold;
    m_minThreshold = minThreshold;
}

void CQueueMgr::OnSpoolerJobs(unsigned jobs) {
    const auto count = static_cast<std::uint16_t>(jobs);
    if (m_feeding && count >= static_cast<std::uint16_t>(m_maxThreshold)) {
        m_feeding = FALSE;
    } else if (!m_feeding && count <= static_cast<std::uint16_t>(m_minThreshold)) {
        m_feeding = TRUE;
        PostCheckPrintJobs();
    }
}

void CQueueMgr::CheckForPrintJobs() {
    if (IsPrintEngineBusy() || !m_feeding)
        return;
    CMainFrame* frame = GetMainFrame();
    if (frame)
        frame->SetStatusTextId(IDS_CHECKING_PRINT_JOBS);
    const BOOL filterRunning = IsFilterRunning();
    if (!filterRunning && m_currentJobs.empty() && frame)
        frame->RemoveTimeout(TIMEOUT_FILTER, 0);

    // What each queue allows, read once a pass: jobs of a queue that cannot print are
    // passed over without reading their job INIs.
    struct QueueState {
        bool printable = false;
        int type = 0;
        bool oneFilter = false;
        std::string filter;
    };
    std::map<std::string, QueueState> queues;
    const auto stateOf = [&](const std::string& queue) -> const QueueState& {
        const auto known = queues.find(queue);
        if (known != queues.end())
            return known->second;
        const CIniFile queueIni(GetQueueIniPath(queue));
        QueueState state;
        // A queue whose directory the administrator moves is left alone meanwhile.
        state.printable = IsEnabled(queueIni) && IsRunning(queueIni) && !IsHeldForMove(queue);
        if (!state.printable && LogPrintHiOn())
            LogId(LOG_INFO,
                  IsEnabled(queueIni) ? IDS_QUEUE_SUSPENDED_SKIPPING : IDS_QUEUE_DISABLED_SKIPPING,
                  queue.c_str());
        state.type = GetQueueType(queue);
        state.oneFilter = queueIni.GetBool("Settings", "OneFilter", FALSE) != FALSE;
        state.filter = queueIni.GetString("Settings", "Filter");
        return queues.emplace(queue, std::move(state)).first->second;
    };

    // A copy: printing a job removes it from the list.
    const std::vector<std::string> jobs = m_currentJobs;
    for (const std::string& jobIniPath : jobs) {
        if (jobIniPath.empty())
            continue;
        const std::string queue = GetJobQueue(jobIniPath);
        if (queue.empty())
            continue;
        const QueueState& state = stateOf(queue);
        if (!state.printable)
            continue;
        const CIniFile job(jobIniPath);
        const int seqno = job.GetInt("Settings", "Seqno", -1);
        if (seqno < 0)
            continue;
        if (LogPrintHiOn())
            LogId(LOG_INFO, IDS_CHECKING_PRINT_JOB, queue.c_str(), seqno);
        if (IsPrinting(job)) {
            if (LogPrintHiOn())
                LogId(LOG_INFO, IDS_JOB_ALREADY_PRINTING, queue.c_str(), seqno);
            continue;
        }
        if (state.type == 2 && state.oneFilter && filterRunning) {
            if (LogPrintHiOn())
                LogId(LOG_INFO, IDS_FILTER_ACTIVE_SKIPPING, queue.c_str());
            continue;
        }
        if (IsTransferring(jobIniPath) || IsHeld(job))
            continue;
        // The settings file has the last word: a job the administrator's queue move took
        // out of [CurrentJobs] is printed from its new place only.
        FlushJobList();
        if (CIniFile(GetServerApp().GetIniPath())
                .GetString("CurrentJobs", jobIniPath.c_str())
                .empty())
            continue;

        const bool filtered = state.type == 2 && !state.filter.empty();
        PrintJob(*this, jobIniPath);
        if (filtered && frame)
            frame->AddTimeout(TIMEOUT_FILTER, 0);
        PostCheckPrintJobs();
        break;
    }
    if (frame)
        frame->SetStatusTextId(AFX_IDS_IDLEMESSAGE);
}
