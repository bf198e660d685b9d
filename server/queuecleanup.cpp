// CQueueMgr::CleanupQueues: brings the queues back to a consistent state at start-up.
#include "server/queuemgr.h"

#include "common/inifile.h"
#include "common/jobnumbers.h"
#include "platform/crt.h"
#include "platform/msgbox.h"
#include "platform/outputjournal.h"
#include "platform/printers.h"
#include "platform/profile.h"
#include "server/mainframe.h"
#include "server/queuehelpers.h"
#include "server/serverapp.h"
#include "server/stringids.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

using namespace queuehelpers;

namespace {

constexpr const char* kCurrentJobs = "CurrentJobs";
constexpr const char* kCurrent = "Current";

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string JobName(const std::string& queue, int seqno) {
    return queue + ":" + std::to_string(seqno);
}

// A document whose commit the job INI recorded before the crash: when the output journal
// says the commit happened, the document is marked printed and is not printed again.
void ResolveOutputCommit(const std::string& queue, const std::string& jobIniPath, int seqno) {
    const std::string commit = CIniFile(jobIniPath).GetString(kCurrent, "Commit");
    if (commit.empty())
        return;
    const auto a = commit.find(',');
    const auto b = a == std::string::npos ? a : commit.find(',', a + 1);
    std::vector<platform::ProfileChange> changes{{kCurrent, std::string("Commit"), std::nullopt}};
    const platform::OutputCommit state = b == std::string::npos
                                             ? platform::OutputCommit::Unknown
                                             : platform::CheckOutputCommit(commit.substr(b + 1));
    if (state == platform::OutputCommit::Done) {
        const std::string copy = commit.substr(0, a);
        const std::string file = commit.substr(a + 1, b - a - 1);
        changes.push_back({kCurrent, std::string("Printed"), copy + "," + file});
        Log("Job " + JobName(queue, seqno) + ": copy " + copy + " of file " + file +
                " was printed before the restart and is not printed again",
            LOG_INFO);
    } else if (state == platform::OutputCommit::Unknown) {
        Log("Job " + JobName(queue, seqno) +
                ": cannot tell whether its last document reached the printer; it prints again",
            LOG_WARNING);
    }
    if (!platform::WritePrivateProfileChanges(changes, jobIniPath.c_str()))
        Log("Cannot update job file " + jobIniPath, LOG_ERROR);
}

// A print attempt that never came back ended the process while the job printed (a
// crash, or a kill). From the second in a row on, the job is held instead of printed at
// every start: a job whose printing crashes the server would otherwise end each one.
constexpr int kFatalAttempts = 2;

void HoldFatalJob(const std::string& queue, CIniFile& job, int seqno) {
    const int attempts = job.GetInt(kCurrent, "Attempts", 0);
    if (attempts < kFatalAttempts || CQueueMgr::IsHeld(job))
        return;
    if (!CQueueMgr::SetHeld(job, TRUE)) {
        Log("Cannot hold job " + JobName(queue, seqno) + " in " + job.GetPath(), LOG_ERROR);
        return;
    }
    Log("Job " + JobName(queue, seqno) + " was being printed when the server ended, " +
            std::to_string(attempts) + " times in a row; it is held until an operator releases it",
        LOG_ERROR);
}

} // namespace

// Half-received jobs go; jobs cut off while printing print again from where they
// stopped (a document already committed to its printer is skipped), unless printing them
// ended the process twice in a row, which holds them; what a crash left (temporary
// files of rewrites, job files without a job number, data files and control copies of
// no job, partial outputs of file printers) is removed with a log line each; and the
// list of current jobs is rebuilt from [CurrentJobs]. Only names of the job
// store's and the printing module's own patterns are touched. The process's current
// directory is left alone: every path here is absolute.
void CQueueMgr::CleanupQueues() {
    CServerApp& app = GetServerApp();
    if (LogQueueOn())
        LogId(LOG_INFO, IDS_STARTING_QUEUE_CLEANUP);
    const std::string iniPath = app.GetIniPath();
    // The settings file is rewritten like the queues' files, in its own directory.
    for (const std::string& path : platform::RemoveStaleRewrites(DirOf(iniPath)))
        Log("Removed the temporary file " + path + " of an unfinished rewrite", LOG_WARNING);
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
            LogId(LOG_ERROR, IDS_CANT_GO_TO_QUEUE_DIR, dir.c_str(), ErrorText(err).c_str());
            continue;
        }
        const std::string cfdir = settings.GetString(queue.c_str(), "cfdir");
        if (!cfdir.empty() && !IsDirectory(cfdir)) {
            if (platform::AfxMessageBox(FormatId(IDS_CREATE_MISSING_DIRECTORY, cfdir.c_str()),
                                        platform::MB_YESNO) == platform::IDYES)
                app.CreateDirectoryPath(cfdir);
        }
        if (LogQueueHiOn())
            LogId(LOG_INFO, IDS_CLEANING_QUEUE, queue.c_str());

        // Temporary files of rewrites that a crash cut short.
        for (const std::string& path : platform::RemoveStaleRewrites(dir))
            Log("Removed the temporary file " + path + " of an unfinished rewrite", LOG_WARNING);

        // Only the job files the job store names: cf<n>.ini.
        m_queueJobs.clear();
        for (const std::string& name : platform::FindFiles(dir, "cf*.ini")) {
            if (NumberedName(name, "cf", ".ini") > 0)
                m_queueJobs.push_back(JoinDir(dir, name));
        }
        std::vector<std::pair<int, std::string>> unlisted; // job number, path
        std::set<std::string> referenced;                  // data file names of the jobs that stay
        for (const std::string& path : m_queueJobs) {
            if (LogQueueHiOn())
                LogId(LOG_INFO, IDS_CHECKING_JOB, path.c_str());
            CIniFile job(path);
            // Still arriving: its reservation names no number but its file's.
            if (job.GetInt("Settings", "Xfer", 0) != 0) {
                RemoveJobFiles(queue, path, TRUE);
                continue;
            }
            const int seqno = job.GetInt("Settings", "Seqno", 0);
            if (seqno <= 0) {
                // Empty, or cut off before its first write: never a job anyone was promised.
                RemoveJobFiles(queue, path, FALSE);
                Log("Removed the job file " + path + ", which has no job number", LOG_WARNING);
                continue;
            }
            ResolveOutputCommit(queue, path, seqno);
            HoldFatalJob(queue, job, seqno);
            if (IsPrinting(job))
                SetPrinting(job, FALSE);
            for (const std::string& data : GetOwnDataFiles(path))
                referenced.insert(Lower(NameOf(data)));
            if (settings.GetString(kCurrentJobs, path.c_str()).empty())
                unlisted.emplace_back(seqno, path);
        }
        // Jobs the list lost (acknowledged within a second of a crash) are the queue's
        // latest: behind the listed ones, in the order of their numbers.
        SortByJobNumber(unlisted);
        std::vector<platform::ProfileChange> missing;
        for (const auto& [seqno, path] : unlisted)
            missing.push_back(platform::ProfileChange{kCurrentJobs, path, queue});
        if (!missing.empty() && !platform::WritePrivateProfileChanges(missing, iniPath.c_str()))
            Log("Cannot list the jobs of queue " + queue + " in " + iniPath, LOG_ERROR);

        // Data files and control file copies that no job refers to any more.
        for (const std::string& name : platform::FindFiles(dir, "*.*")) {
            const int copyOf = NumberedName(name, "cf", ".txt");
            const bool orphanData =
                NumberedName(name, "df", "") > 0 && referenced.count(Lower(name)) == 0;
            const bool orphanCopy =
                copyOf > 0 && !FileExists(JoinDir(dir, "cf" + std::to_string(copyOf) + ".ini"));
            if (!orphanData && !orphanCopy)
                continue;
            const std::string path = JoinDir(dir, name);
            if (::unlink(path.c_str()) == 0)
                Log("Removed " + path + ", which belongs to no job", LOG_WARNING);
        }
    }

    // Partial outputs of the queues' file printers, once their commits are resolved.
    std::set<std::string> outputDirs;
    for (int n = 1;; ++n) {
        const std::string queue = app.GetQueueName(n);
        if (queue.empty())
            break;
        std::string device, driver, port;
        if (GetQueuePrinter(queue, device, driver, port) &&
            platform::SamePrinterName(driver, platform::kPdfDriver) && !port.empty() &&
            port.front() == '/' && outputDirs.insert(port).second) {
            for (const std::string& path : platform::RemovePartialOutputs(port))
                Log("Removed the partial output file " + path, LOG_WARNING);
        }
    }
    if (LogQueueOn())
        LogId(LOG_INFO, IDS_FINISHED_QUEUE_CLEANUP);
    ReloadCurrentJobs();
}

// Entries whose job file is gone are dropped; the rest, in order, is the list. Also run
// when the administrator has moved a queue's directory and re-pointed its entries.
void CQueueMgr::ReloadCurrentJobs() {
    FlushJobList();
    const std::string iniPath = GetServerApp().GetIniPath();
    const CIniFile settings(iniPath);
    std::vector<std::string> keys;
    settings.GetKeys(kCurrentJobs, keys);
    std::vector<platform::ProfileChange> stale;
    m_currentJobs.clear();
    m_jobQueues.clear();
    for (const std::string& key : keys) {
        struct stat st {};
        if (::stat(key.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            ListCurrentJob(key, settings.GetString(kCurrentJobs, key.c_str()));
            continue;
        }
        // A FIFO or the like in a job's place is no job: reading it would wait forever.
        if (FileExists(key))
            LogId(LOG_ERROR, IDS_JOB_FILE_NOT_A_FILE, key.c_str());
        stale.push_back(platform::ProfileChange{kCurrentJobs, key, std::nullopt});
    }
    if (!stale.empty() && !platform::WritePrivateProfileChanges(stale, iniPath.c_str()))
        Log("Cannot remove stale entries of [CurrentJobs] in " + iniPath, LOG_ERROR);
}
