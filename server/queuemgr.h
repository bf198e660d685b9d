// CQueueMgr: the queue manager: queues, their settings and flags, the job store, the
// start-up clean-up, printer binding, status records and print scheduling.
//
// Design notes:
// - Nothing is cached but the list of current jobs, each queue directory's next job
//   number (below) and the drafts of jobs being received: every call reads the settings
//   file, queue.ini or job INI afresh, so what the dialogs and the other programs change
//   applies at the next use.
// - A queue's directory is read once at the start of each request and must be an
//   existing absolute directory before anything is written; a request for a queue
//   without one is refused, so nothing lands in the root or the current directory.
// - Job states as the job INI shows them:
//     receiving  Xfer 1, not current   NextSeqno; what StartControlFile, ParseControlFile
//                                      and CreateDataFile record waits in the job's draft
//                                      (server/jobdraft.h) and reaches the job INI with
//                                      IsDone; left by IsDone, AbortJob, clean-up
//     waiting    Xfer 0, current       IsDone; left when printed, held, moved, removed
//     held       Hold 1, current       IsDone on a holding queue, operator, engine
//     printing   Print 1, current      the print engine; the clean-up clears it
//     gone       no files              RemoveJobFiles
// - A job number is reserved by NextSeqno, which creates the job INI exclusively; numbers
//   whose cf/df files exist are skipped, so a job is never overwritten.
// - The only files the job store opens, moves or deletes for a job are the ones it
//   created for that job: the job INI and the Data<k> paths of the form <dir>/df<n> in
//   the job INI's own directory. Client file names become INI keys only in the harmless
//   form of MakeIniName, so they can neither break a line nor alias another key.
// - m_currentJobs mirrors [CurrentJobs] of the settings file (paths in arrival order,
//   value the queue name); paths compare without case as the platform does. The list is
//   held in memory (m_jobQueues) and the settings file follows in batches (FlushJobList,
//   at most a second late, and before anything reads or rewrites the section): a lost
//   entry costs nothing, since the start-up clean-up lists every job INI with Xfer 0
//   (by job number, behind the listed ones).
// - The administrator reads what is on disk: before it moves a queue's directory it has
//   the server hold the queue (HoldQueueForMove), which writes the list and the next
//   numbers first and then leaves the queue alone (no new job, print or removal) until
//   the move is over; the next numbers are then read from the queue.ini of the new place.
#pragma once

#include "platform/printdc.h"
#include "platform/profile.h"
#include "platform/wintypes.h"
#include "server/jobcommitter.h"
#include "server/statusrecord.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CIniFile;

// An open data file of a job, written by the receiver; closes itself.
class CDataFile {
public:
    CDataFile() = default;
    explicit CDataFile(int fd) : m_fd(fd) {}
    ~CDataFile();
    CDataFile(CDataFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CDataFile& operator=(CDataFile&& other) noexcept;
    CDataFile(const CDataFile&) = delete;
    CDataFile& operator=(const CDataFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int GetFd() const { return m_fd; }
    explicit operator bool() const { return IsOpen(); }
    // Writes all bytes; false (errno set) when they could not all be written.
    bool Write(std::string_view bytes);
    // Closes the file; false when the close reported a failed write.
    bool Close();

private:
    int m_fd = -1;
};

class CQueueMgr {
public:
    CQueueMgr();
    ~CQueueMgr();
    CQueueMgr(const CQueueMgr&) = delete;
    CQueueMgr& operator=(const CQueueMgr&) = delete;

    // ---- Queues and their settings ----
    int CountQueues() const;
    // "" when the queue has no directory.
    std::string GetQueueIniPath(const std::string& queue) const;
    std::string GetJobIniPath(const std::string& queue, int seqno) const;
    std::string GetControlTextPath(const std::string& queue, int seqno) const;
    int GetQueueType(const std::string& queue) const;
    std::string GetQueueStatusText(const std::string& queue) const;
    BOOL SetQueueStatusText(const std::string& queue, const std::string& text);
    BOOL SetQueueOperational(const std::string& queue);
    // The current jobs of the queue, in arrival order; valid until the next call.
    const std::vector<std::string>& GetQueueJobs(const std::string& queue);
    BOOL VerifyQueue(const std::string& queue);
    void StartPrint(const std::string& queue);
    BOOL CreateQueue(const std::string& name, const std::string& directory);
    static std::string MakeSafeName(const std::string& text);
    // 0 after changing the current directory, else -1 (errno set).
    static int ChangeDir(const std::string& directory);

    // State flags by queue name (queue.ini) and on an open queue.ini or job INI.
    BOOL IsQueueEnabled(const std::string& queue) const;
    BOOL SetQueueEnabled(const std::string& queue, BOOL value);
    BOOL IsQueueRunning(const std::string& queue) const;
    BOOL SetQueueRunning(const std::string& queue, BOOL value);
    BOOL IsQueueHeld(const std::string& queue) const;
    BOOL SetQueueHeld(const std::string& queue, BOOL value);
    BOOL IsQueuePrinting(const std::string& queue) const;
    BOOL SetQueuePrinting(const std::string& queue, BOOL value);
    static BOOL IsEnabled(const CIniFile& ini);
    static BOOL SetEnabled(CIniFile& ini, BOOL value);
    static BOOL IsRunning(const CIniFile& ini);
    static BOOL SetRunning(CIniFile& ini, BOOL value);
    static BOOL IsHeld(const CIniFile& ini);
    static BOOL SetHeld(CIniFile& ini, BOOL value);
    static BOOL IsPrinting(const CIniFile& ini);
    static BOOL SetPrinting(CIniFile& ini, BOOL value);

    // ---- Job store ----
    // Reserves the queue's next free job number (its job INI is created at once, Xfer 1);
    // -1 when the queue has no usable directory, no number is free or a write failed.
    int NextSeqno(const std::string& queue);
    // FALSE when the job was not reserved or the job INI could not be written.
    BOOL StartControlFile(const std::string& queue, int seqno, const std::string& name);
    // The sender's address, written with the job's next rewrite.
    void SetJobAddress(const std::string& queue, int seqno, const std::string& address);
    BOOL ParseControlFile(const std::string& text, int seqno, const std::string& queue);
    // The new data file, created exclusively; closed (false) on failure, after which the
    // job's files are gone.
    CDataFile CreateDataFile(const std::string& queue, int seqno, const std::string& remoteName);
    void OnDataFileDone(const std::string& queue, int seqno);
    BOOL IsDone(const std::string& queue, int seqno);
    // IsDone without its write: a complete job's INI is written by CommitJob's commit, and
    // a failure of that write comes back as the commit's error.
    enum class Completion { Incomplete, Done };
    Completion CompleteJob(const std::string& queue, int seqno);
    // Makes a completed job durable (its data files on disk, and the names of its files
    // in the queue directory) off the event loop; done runs on the loop with 0 or the
    // errno of the failure.
    // The job INI's final text is written by the committer before its syncs; the job is
    // listed (and printing checked) on the loop once that commit has succeeded.
    void CommitJob(const std::string& queue, int seqno, CJobCommitter::Completion done);
    CJobCommitter& GetJobCommitter();
    // The free bytes of the queue's directory for new files, or -1 when unknown.
    std::int64_t GetQueueFreeSpace(const std::string& queue) const;
    void AbortJob(const std::string& queue, int seqno);
    void RemoveJobFiles(const std::string& queue, const std::string& jobIniPath, BOOL log);
    // FALSE when the job could not be moved; it then stays where it was.
    BOOL MoveJob(const std::string& sourceQueue, const std::string& jobIniPath,
                 const std::string& targetQueue);
    // Moves one file, never over an existing one; FALSE when it was not moved.
    static BOOL CopyJobFile(const std::string& source, const std::string& target);

    int GetJobDataFileCount(const std::string& queue, int seqno) const;
    // A [Settings] value of a job, also of one still arriving, whose changes wait in
    // memory for its completion; SetJobSetting adds one to those (arriving jobs only).
    std::string GetJobSetting(const std::string& queue, int seqno, const char* key) const;
    void SetJobSetting(const std::string& queue, int seqno, const char* key,
                       const std::string& value);
    static int GetDataFileCount(const std::string& jobIniPath);
    static BOOL IsTransferring(const std::string& jobIniPath);
    static int GetTotalRequests(const std::string& jobIniPath);
    static int GetCurrentFileNo(const std::string& jobIniPath);
    static BOOL SetCurrentFileNo(const std::string& jobIniPath, int number);
    // The local path of print request n (from 1): always one of the job's own data files,
    // or "" when there is none.
    static std::string GetDataFilePath(const std::string& jobIniPath, int n);
    // The same, against the job's own data files read once by the caller: constant cost
    // per request for a walk over thousands of them.
    static std::string GetDataFilePath(const std::string& jobIniPath, int n,
                                       const std::set<std::string>& ownFiles);
    // The print letter of request n, or 0.
    static char GetDataFileType(const std::string& jobIniPath, int n);
    static std::int64_t GetFileSize(const std::string& path);
    // The job's own data files (Data1 to Data<DataFiles>), each once, in order.
    static std::vector<std::string> GetOwnDataFiles(const std::string& jobIniPath);
    // A client's file name as it is stored as a key of [Files] (and after the print letter
    // of File<i>): bytes that could break an INI line or fold into another key under the
    // case-blind key compare are written as %xx.
    static std::string MakeIniName(const std::string& name);

    // ---- Start-up clean-up ----
    void CleanupQueues();
    // Rebuilds m_currentJobs from [CurrentJobs], dropping entries whose job file is gone.
    void ReloadCurrentJobs();

    // ---- Printer binding ----
    BOOL GetQueuePrinter(const std::string& queue, std::string& device, std::string& driver,
                         std::string& port) const;
    BOOL SetQueuePrinter(const std::string& queue, const std::string& device,
                         const std::string& driver, const std::string& port);
    // The stored DEVMODE bytes, or "" (no stored settings).
    std::string LoadDevMode(const std::string& queue) const;
    BOOL SaveDevMode(const std::string& queue, const std::string& devMode);
    // The 72-byte DEVNAMES block of the queue's printer, or "" when it has none.
    std::string BuildDevNames(const std::string& queue) const;
    static BOOL IsPrinterDefined(const std::string& device);
    BOOL ClearQueuePrinter(const std::string& queue);

    // ---- Status records ----
    // Adds "Date" when missing and hands the record to the status windows.
    void PostStatus(CStatusRecord& record);
    // Fills the job keys of the record from the job INI and posts it; the caller has set
    // Action and QueueName.
    void SendJobStatus(CStatusRecord& record, const CIniFile& jobIni);

    // ---- LPD replies ----
    // The job lines of the queue-state replies (daemon commands 3 and 4) for the jobs the
    // operand list (users and job numbers) selects; "" when it selects none.
    std::string GetStatus(const std::string& queue, BOOL longForm, const std::string& list);
    // Removes the jobs that the agent (the list's first word) may remove and returns the
    // reply of daemon command 5: an agent's own jobs submitted from the requesting
    // address, or for "root" any job when rootAllowed (asking from this machine and a
    // reserved port); otherwise "root" is an ordinary user name.
    std::string RemoveJob(const std::string& queue, const std::string& list,
                          const std::string& address, bool rootAllowed);

    // ---- Print scheduling ----
    void CheckForPrintJobs();
    void OnSpoolerJobs(unsigned jobs);
    void SetThresholds(int maxThreshold, int minThreshold);
    int GetMinThreshold() const { return m_minThreshold; }
    int GetMaxThreshold() const { return m_maxThreshold; }
    BOOL IsFeeding() const { return m_feeding; }

    // ---- Queue creation ----
    // Asks for queues until the operator stops; TRUE when one was created and confirmed.
    BOOL NewQueue();

    // ---- Queue deletion and renaming ----
    // String 182 with the counts of the queue's jobs, those being received and printed.
    std::string GetQueueInfo(const std::string& queue);
    // Stops at the first job being received or printed (message 39).
    void DeleteQueue(const std::string& queue);
    // Renames the queue in the settings file; its directory and jobs stay and follow.
    void RenameQueue(const std::string& oldName, const std::string& newName);
    // TRUE when name may name a queue: not empty, only letters, digits, '-' and '_',
    // and not a fixed section of the settings file.
    static BOOL IsUsableQueueName(const std::string& name);

    // ---- Queue moves of the administrator ----
    // Holds the queue for the administrator process pid, which moves its directory: the
    // list of jobs and the next job numbers go to disk now, and until the hold ends the
    // queue takes, prints and removes no job. FALSE (nothing held) while a job of the
    // queue is being received, stored or printed, or another process holds it.
    BOOL HoldQueueForMove(const std::string& queue, std::uint32_t pid);
    // Ends the holds of process pid (every hold for 0). A queue that moved is taken up
    // from the settings file again (ReloadCurrentJobs), as after any hold that ends.
    void EndQueueHolds(std::uint32_t pid);
    // TRUE while the queue is held for a move; a hold whose process has gone, or that has
    // lasted a minute, ends here.
    bool IsHeldForMove(const std::string& queue);

    const std::vector<std::string>& GetCurrentJobs() const { return m_currentJobs; }
    // The queue of a current job, or "" when it is not current.
    std::string GetJobQueue(const std::string& jobIniPath) const;
    // Writes the waiting [CurrentJobs] changes and queue sequence numbers to their files.
    void FlushJobList();
    const std::string& GetQueueWord() const { return m_queueWord; }

private:
    // The queue's directory when it may be written to: absolute and existing; else "".
    std::string GetUsableQueueDir(const std::string& queue) const;
    // Hands out the queue's next free number; with reserveJob the job INI is created.
    int TakeSeqno(const std::string& dir, bool reserveJob);
    void LogQueue(const std::string& text, int level = 0) const;
    bool IsListed(const std::string& jobIniPath) const;
    void ForgetCurrentJob(const std::string& jobIniPath);
    // Lists the job in memory and queues the settings file's change.
    void ListCurrentJob(const std::string& jobIniPath, const std::string& queue);
    // A change of [CurrentJobs] for the next FlushJobList, which it schedules.
    void QueueListChange(platform::ProfileChange change);
    void ScheduleJobListFlush();
    // Back on the loop after the commit that wrote a completed job's INI.
    void OnJobWritten(const std::string& jobIniPath, int err,
                      const CJobCommitter::Completion& done);
    // Lists the complete jobs of the queue's directory that the list lacks (a move cut off
    // between its writes of [CurrentJobs]), by job number.
    void RelistQueueJobs(const std::string& queue);
    // The data files a job names, in its INI or its draft.
    std::vector<std::string> GetJobFiles(const std::string& jobIniPath) const;

    std::vector<std::string> m_queueJobs;
    int m_minThreshold = 10;
    int m_maxThreshold = 90;
    BOOL m_feeding = TRUE;
    std::vector<std::string> m_currentJobs;
    std::string m_queueWord;
    std::unique_ptr<CJobCommitter> m_committer; // made at the first commit
    // Completed jobs whose INI the committer is still to write, by job INI path. A removal
    // meanwhile clears wanted (the worker then writes nothing) and waits for the commit to
    // return, so the worker's rename cannot bring the job back.
    struct PendingJob {
        std::string queue;
        bool held = false;
        bool queued = false; // handed to the committer
        bool removed = false;
        BOOL logRemoval = FALSE;
        std::shared_ptr<std::atomic<bool>> wanted;
    };
    std::map<std::string, PendingJob> m_pendingJobs;
    // m_currentJobs by lower-case path, with each job's queue.
    std::unordered_map<std::string, std::string> m_jobQueues;
    std::vector<platform::ProfileChange> m_listChanges; // not yet in the settings file
    // Next sequence number to try per queue directory; queue.ini follows in FlushJobList.
    struct SeqnoState {
        int stored = 0; // queue.ini's value when last read or written
        int next = 0;
    };
    std::map<std::string, SeqnoState> m_nextSeqno;
    // Job INIs reserved and not yet complete or removed, by lower-case path.
    std::set<std::string> m_receivingJobs;
    // Queues held for the administrator's move, by lower-case name.
    struct MoveHold {
        std::string queue;
        std::uint32_t pid = 0;
        DWORD since = 0; // tick count
    };
    std::map<std::string, MoveHold> m_moveHolds;
    std::set<std::string> m_seqnoDirty;
    bool m_flushScheduled = false;
    std::shared_ptr<CQueueMgr*> m_alive = std::make_shared<CQueueMgr*>(this);
};

// Keeps a queue directory from being named like a device: C:/queues/lpt1 -> .../_lpt1.
void AvoidDeviceName(std::string& directory);

// The queue's [Font]; FALSE (and lf all zeros) when no font is set.
BOOL ReadQueueFont(const std::string& queueIniPath, platform::LOGFONT& lf);
BOOL WriteQueueFont(const std::string& queueIniPath, const platform::LOGFONT& lf);
