// CQueueMgr: deleting and renaming a whole queue, and the counts shown before a deletion.
//
// Design notes:
// - A queue is active while one of its jobs is being received (a job INI in its
//   directory with Xfer set, not yet a current job) or printed (a current job with Print
//   set). Deletion stops at an active job; rename refuses a queue with a job being
//   received, since the receiver names the queue when it completes the job.
// - A deletion removes files only from a directory that holds a queue.ini: a queue whose
//   "queuedir" was pointed elsewhere never costs that directory its files.
// - A rename moves the queue's whole section and the [CurrentJobs] values of its jobs in
//   one rewrite of the settings file, so the waiting jobs print under the new name.
#include "server/queuemgr.h"

#include "common/inifile.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "server/mainframe.h"
#include "server/queuehelpers.h"
#include "server/serverapp.h"
#include "server/stringids.h"

#include <unistd.h>

#include <array>
#include <cerrno>

using namespace queuehelpers;

namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kQueues = "Queues";
constexpr const char* kCurrentJobs = "CurrentJobs";

bool EqualNoCase(const std::string& a, const std::string& b);
bool IsFixedSection(const std::string& name);
std::vector<std::string> ListReceivingJobs(const std::string& dir);
bool IsActiveJob(const std::string& jobIniPath);
int FindQueueIndex(const CServerApp& app, const std::string& name);
void ReportActiveQueue();
void RemoveQueueDirectory(const std::string& dir);

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A section of the settings file that is not a queue's, whatever the case of its letters.
bool IsFixedSection(const std::string& name) {
    static constexpr std::array<const char*, 6> kFixedSections{
        "Settings", "Queues", "CurrentJobs", "LogOptions", "Security", "WindowPos"};
    for (const char* section : kFixedSections) {
        if (EqualNoCase(name, section))
            return true;
    }
    return false;
}

// The job INIs of the directory whose jobs are still arriving.
std::vector<std::string> ListReceivingJobs(const std::string& dir) {
    std::vector<std::string> files;
    std::vector<std::string> receiving;
    if (dir.empty())
        return receiving;
    CServerApp::ListFiles("cf*.ini", dir, files);
    for (const std::string& path : files) {
        if (NumberedName(NameOf(path), "cf", ".ini") > 0 && CQueueMgr::IsTransferring(path))
            receiving.push_back(path);
    }
    return receiving;
}

bool IsActiveJob(const std::string& jobIniPath) {
    const CIniFile job(jobIniPath);
    return job.GetInt(kSettings, "Xfer", 0) != 0 || CQueueMgr::IsPrinting(job);
}

// n of the first [Queues] Queue<n> equal to name ignoring case, or 0.
int FindQueueIndex(const CServerApp& app, const std::string& name) {
    for (int n = 1;; ++n) {
        const std::string listed = app.GetQueueName(n);
        if (listed.empty())
            return 0;
        if (EqualNoCase(listed, name))
            return n;
    }
}

void ReportActiveQueue() {
    LogId(LOG_WARNING, IDS_QUEUE_HAS_ACTIVE_JOBS);
    platform::AfxMessageBox(FormatId(IDS_QUEUE_HAS_ACTIVE_JOBS));
}

// Steps 6-9 of a deletion: every file of the queue's directory, then the directory.
void RemoveQueueDirectory(const std::string& dir) {
    if (dir.empty() || !IsDirectory(dir)) {
        LogId(LOG_ERROR, IDS_CANT_GO_TO_QUEUE_DIR, dir.c_str(),
              ErrorText(dir.empty() ? ENOENT : ENOTDIR).c_str());
        return;
    }
    if (!FileExists(JoinDir(dir, "queue.ini"))) {
        Log("Directory " + dir + " holds no queue.ini; its files are left alone", LOG_WARNING);
        return;
    }
    std::vector<std::string> files;
    CServerApp::ListFiles("*.*", dir, files);
    for (const std::string& file : files) {
        if (::unlink(file.c_str()) != 0)
            LogId(LOG_WARNING, IDS_CANT_DELETE_FILE, file.c_str(), ErrorText(errno).c_str());
        else
            LogId(LOG_INFO, IDS_DELETED_FILE, file.c_str());
    }
    // The INI engine's hidden files, which nobody lists, would keep the directory.
    platform::RemoveStaleRewrites(dir);
    if (::rmdir(dir.c_str()) != 0)
        LogId(LOG_WARNING, IDS_CANT_DELETE_DIRECTORY, dir.c_str(), ErrorText(errno).c_str());
    else
        LogId(LOG_INFO, IDS_DELETED_DIRECTORY, dir.c_str());
}

} // namespace

BOOL CQueueMgr::IsUsableQueueName(const std::string& name) {
    return !name.empty() && MakeSafeName(name) == name && !IsFixedSection(name) ? TRUE : FALSE;
}

std::string CQueueMgr::GetQueueInfo(const std::string& queue) {
    const std::vector<std::string> receiving =
        ListReceivingJobs(GetServerApp().GetQueueDirectory(queue));
    int all = static_cast<int>(receiving.size());
    int transferring = all;
    int printing = 0;
    for (const std::string& path : GetQueueJobs(queue)) {
        const CIniFile job(path);
        ++all;
        if (job.GetInt(kSettings, "Xfer", 0) != 0)
            ++transferring;
        if (IsPrinting(job))
            ++printing;
    }
    return FormatId(IDS_QUEUE_JOB_COUNTS, all, transferring, printing);
}

void CQueueMgr::DeleteQueue(const std::string& queue) {
    CServerApp& app = GetServerApp();
    // 1. The jobs; a queue that is not listed has nothing of its own to delete.
    const std::vector<std::string> jobs = GetQueueJobs(queue);
    LogId(LOG_INFO, IDS_DELETING_QUEUE, queue.c_str());
    if (FindQueueIndex(app, queue) == 0) {
        Log("Queue " + Shorten(queue) + " is not a defined queue; nothing deleted", LOG_ERROR);
        return;
    }
    const std::string dir = app.GetQueueDirectory(queue);

    // 2. Waiting jobs go; one being received or printed stops everything here.
    if (!ListReceivingJobs(dir).empty()) {
        ReportActiveQueue();
        return;
    }
    for (const std::string& path : jobs) {
        if (IsActiveJob(path)) {
            ReportActiveQueue();
            return;
        }
        RemoveJobFiles(queue, path, TRUE);
    }

    // 3-4. The settings: the queue's section, and [Queues] written back dense.
    // A queue named like a fixed section (made before such names were refused) has no
    // section of its own to lose.
    std::vector<platform::ProfileChange> changes{{kQueues, std::nullopt, std::nullopt}};
    if (!IsFixedSection(queue))
        changes.insert(changes.begin(), {queue, std::nullopt, std::nullopt});
    int kept = 0;
    for (const std::string& name : app.GetQueueNames()) {
        if (name != queue)
            changes.push_back({kQueues, "Queue" + std::to_string(++kept), name});
    }
    if (!platform::WritePrivateProfileChanges(changes, app.GetIniPath().c_str())) {
        Log("Cannot write the settings file " + app.GetIniPath() + " to delete queue " + queue,
            LOG_ERROR);
        return;
    }

    // 5-9. The status windows, then the files and the directory.
    CStatusRecord record{{"Action", "RemoveQueue"}, {"QueueName", queue}};
    PostStatus(record);
    RemoveQueueDirectory(dir);

    // 10. Without queues the server has nothing to do.
    if (CountQueues() == 0 &&
        platform::AfxMessageBox(FormatId(IDS_NO_QUEUES_DEFINED),
                                platform::MB_OKCANCEL | platform::MB_ICONINFORMATION) ==
            platform::IDOK)
        NewQueue();
}

void CQueueMgr::RenameQueue(const std::string& oldName, const std::string& newName) {
    CServerApp& app = GetServerApp();
    // 1-2. The queue's place in [Queues].
    const int n = FindQueueIndex(app, oldName);
    if (n == 0) {
        const std::string text = FormatId(IDS_RENAME_QUEUE_NOT_LOCATED, oldName.c_str());
        Log(text, LOG_ERROR);
        platform::AfxMessageBox(text, platform::MB_ICONEXCLAMATION);
        return;
    }
    const std::string listedOld = app.GetQueueName(n);
    const int other = FindQueueIndex(app, newName);
    if (!IsUsableQueueName(newName) || (other != 0 && other != n)) {
        Log("Queue " + listedOld + " not renamed: '" + Shorten(newName) + "' cannot name a queue",
            LOG_ERROR);
        return;
    }
    const std::string dir = app.GetQueueDirectory(listedOld);
    if (!ListReceivingJobs(dir).empty()) {
        ReportActiveQueue();
        return;
    }

    // 3. The whole section, the list entry and the current jobs, in one rewrite.
    FlushJobList(); // the rename rewrites [CurrentJobs] from the file
    const std::string iniPath = app.GetIniPath();
    const CIniFile settings(iniPath);
    std::vector<platform::ProfileChange> changes;
    std::vector<std::pair<std::string, std::string>> section;
    if (IsFixedSection(listedOld)) {
        // Only the queue's directory was its own in a section named like that.
        section.emplace_back("queuedir", dir);
    } else {
        for (const std::string& key :
             platform::GetPrivateProfileKeys(listedOld.c_str(), iniPath.c_str()))
            section.emplace_back(key, settings.GetString(listedOld.c_str(), key.c_str()));
        changes.push_back({listedOld, std::nullopt, std::nullopt});
    }
    for (const auto& [key, value] : section)
        changes.push_back({newName, key, value});
    changes.push_back({kQueues, "Queue" + std::to_string(n), newName});
    for (const std::string& job : platform::GetPrivateProfileKeys(kCurrentJobs, iniPath.c_str())) {
        if (EqualNoCase(settings.GetString(kCurrentJobs, job.c_str()), listedOld))
            changes.push_back({kCurrentJobs, job, newName});
    }
    if (!platform::WritePrivateProfileChanges(changes, iniPath.c_str())) {
        Log("Cannot write the settings file " + iniPath + " to rename queue " + listedOld,
            LOG_ERROR);
        return;
    }
    for (auto& [path, queue] : m_jobQueues) {
        if (EqualNoCase(queue, listedOld))
            queue = newName;
    }

    // 4. The status windows follow.
    CStatusRecord record{
        {"Action", "RenameQueue"}, {"QueueName", listedOld}, {"NewQueueName", newName}};
    PostStatus(record);
}
