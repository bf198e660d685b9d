// CQueueMgr::CleanupQueues: brings the queues back to a consistent state at start-up.
#include "server/queuemgr.h"

#include "common/inifile.h"
#include "platform/crt.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "server/mainframe.h"
#include "server/queuehelpers.h"
#include "server/serverapp.h"

#include <unistd.h>

#include <cerrno>

using namespace queuehelpers;

namespace {

constexpr const char* kCurrentJobs = "CurrentJobs";

} // namespace

// Half-received jobs go, jobs cut off while printing print again from the start, and
// the list of current jobs is rebuilt from [CurrentJobs]. The process's current
// directory is left alone: every path here is absolute.
void CQueueMgr::CleanupQueues() {
    CServerApp& app = GetServerApp();
    if (LogQueueOn())
        LogId(LOG_INFO, 61);
    const std::string iniPath = app.GetIniPath();
    const CIniFile settings(iniPath);

    for (int n = 1;; ++n) {
        const std::string queue = app.GetQueueName(n);
        if (queue.empty())
            break;
        std::string dir = app.GetQueueDirectory(queue);
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        if (dir.empty() || dir.front() != '/' || !IsDirectory(dir) ||
            ::access(dir.c_str(), R_OK | X_OK) != 0) {
            const int err = dir.empty() ? ENOENT : (errno == 0 ? ENOTDIR : errno);
            LogId(LOG_ERROR, 152, dir.c_str(), ErrorText(err).c_str());
            continue;
        }
        const std::string cfdir = settings.GetString(queue.c_str(), "cfdir");
        if (!cfdir.empty() && !IsDirectory(cfdir)) {
            if (platform::AfxMessageBox(FormatId(412, cfdir.c_str()), platform::MB_YESNO) ==
                platform::IDYES)
                app.CreateDirectoryPath(cfdir);
        }
        if (LogQueueHiOn())
            LogId(LOG_INFO, 233, queue.c_str());

        // Only the job files the job store names: cf<n>.ini.
        m_queueJobs.clear();
        for (const std::string& name : platform::FindFiles(dir, "cf*.ini")) {
            if (NumberedName(name, "cf", ".ini") > 0)
                m_queueJobs.push_back(JoinDir(dir, name));
        }
        std::vector<platform::ProfileChange> missing;
        for (const std::string& path : m_queueJobs) {
            if (LogQueueHiOn())
                LogId(LOG_INFO, 234, path.c_str());
            CIniFile job(path);
            if (job.GetInt("Settings", "Xfer", 0) != 0) {
                RemoveJobFiles(queue, path, TRUE);
                continue;
            }
            if (IsPrinting(job))
                SetPrinting(job, FALSE);
            if (settings.GetString(kCurrentJobs, path.c_str()).empty())
                missing.push_back(platform::ProfileChange{kCurrentJobs, path, queue});
        }
        if (!missing.empty() && !platform::WritePrivateProfileChanges(missing, iniPath.c_str()))
            Log("Cannot list the jobs of queue " + queue + " in " + iniPath, LOG_ERROR);
    }
    if (LogQueueOn())
        LogId(LOG_INFO, 62);
    ReloadCurrentJobs();
}

// Entries whose job file is gone are dropped; the rest, in order, is the list. Also run
// when the administrator has moved a queue's directory and re-pointed its entries.
void CQueueMgr::ReloadCurrentJobs() {
    const std::string iniPath = GetServerApp().GetIniPath();
    const CIniFile settings(iniPath);
    std::vector<std::string> keys;
    settings.GetKeys(kCurrentJobs, keys);
    std::vector<platform::ProfileChange> stale;
    m_currentJobs.clear();
    for (const std::string& key : keys) {
        if (FileExists(key))
            m_currentJobs.push_back(key);
        else
            stale.push_back(platform::ProfileChange{kCurrentJobs, key, std::nullopt});
    }
    if (!stale.empty() && !platform::WritePrivateProfileChanges(stale, iniPath.c_str()))
        Log("Cannot remove stale entries of [CurrentJobs] in " + iniPath, LOG_ERROR);
}
