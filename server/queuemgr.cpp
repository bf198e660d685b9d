// CQueueMgr: construction, queue paths, queue settings and flags, queue creation.
#include "server/queuemgr.h"

#include "common/inifile.h"
#include "common/stringtable.h"
#include "platform/crt.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "server/mainframe.h"
#include "server/printengine.h"
#include "server/queuehelpers.h"
#include "server/serverapp.h"
#include "server/settingscheck.h"
#include "server/stringids.h"

#include <QCoreApplication>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

using namespace queuehelpers;

namespace {

constexpr const char* kSettings = "Settings";
constexpr int kJobListDelayMs = 1000;

// Changes only ASCII letters and ignores the locale, so bytes of accented or multi-byte characters
// pass through as they are. Names differing only in the case of such characters therefore stay
// different.
std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// A directory path that could not stand as a [CurrentJobs] key (the settings file keys
// every job by its full path).
bool BreaksIniKey(const std::string& path) {
    // The empty check must stand first, since front and back are undefined on an empty string.
    if (path.empty() || path.front() == ';' || path.front() == '[' || path.front() == ' ' ||
        path.back() == ' ')
        return true;
    // Read as unsigned char so that bytes from 0x80 up, as in UTF-8 names, do not turn negative
    // and fall under the control character test.
    for (unsigned char c : path) {
        if (c == '=' || c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

} // namespace

// ---- CDataFile ----

CDataFile::~CDataFile() {
    // The result of the close is lost here. A caller that must know whether the data was written
    // calls Close itself first.
    Close();
}

CDataFile& CDataFile::operator=(CDataFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then lose its number.
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

// An empty view on an open file succeeds without a system call. After a failure part of the bytes
// may already be in the file.
bool CDataFile::Write(std::string_view bytes) {
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    while (!bytes.empty()) {
        // write may take fewer bytes than offered. With 12 bytes left and n = 5, the view shrinks
        // to the last 7 and the loop goes on.
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 leaves errno unset, so one is chosen here to keep the promise that
            // false comes with an errno.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool CDataFile::Close() {
    if (m_fd < 0)
        return true;
    const bool ok = ::close(m_fd) == 0;
    // Cleared even when close failed, so the number is never closed twice: by then it may belong
    // to another open file. A failure is therefore reported once, and a second Close returns true.
    m_fd = -1;
    return ok;
}

// ---- Construction ----

CQueueMgr::CQueueMgr() {
    ResetPrintState();
    const CIniFile ini(GetServerApp().GetIniPath());
    // Both thresholds are read once here and then kept in members, unlike the queue settings,
    // which are read at each use. A missing key gives 10 and 90.
    m_minThreshold = ini.GetInt(kSettings, "MinWPMTHreshhold", 10);
    m_maxThreshold = ini.GetInt(kSettings, "MaxWPMTHreshhold", 90);
    m_feeding = TRUE;
    m_queueWord = LoadString(IDS_QUEUE);
}

CQueueMgr::~CQueueMgr() {
    // Writes the changes still waiting for the timer. The timer itself can no longer do so,
    // because m_alive goes away with this object.
    FlushJobList();
    IsFilterRunning();
}

// ---- Queries and paths ----

int CQueueMgr::CountQueues() const {
    // Queue names are numbered from 1 without gaps, and the first empty name ends the list. With
    // names at 1, 2 and 4 the result is 2.
    const CServerApp& app = GetServerApp();
    int n = 0;
    while (!app.GetQueueName(n + 1).empty())
        ++n;
    return n;
}

// The empty result matters: joining a missing directory with the file name would give a path
// outside any queue. The directory is not checked for existence here; writers go through
// GetUsableQueueDir instead.
std::string CQueueMgr::GetQueueIniPath(const std::string& queue) const {
    const std::string dir = GetServerApp().GetQueueDirectory(queue);
    return dir.empty() ? std::string() : JoinDir(dir, "queue.ini");
}

std::string CQueueMgr::GetJobIniPath(const std::string& queue, int seqno) const {
    const std::string dir = GetServerApp().GetQueueDirectory(queue);
    return dir.empty() ? std::string() : JoinDir(dir, "cf" + std::to_string(seqno) + ".ini");
}

std::string CQueueMgr::GetControlTextPath(const std::string& queue, int seqno) const {
    const std::string dir = GetServerApp().GetQueueDirectory(queue);
    return dir.empty() ? std::string() : JoinDir(dir, "cf" + std::to_string(seqno) + ".txt");
}

// Trailing slashes are cut so that one directory has one spelling: "/q/a//" becomes "/q/a". The
// size test keeps "/" itself from becoming empty.
std::string CQueueMgr::GetUsableQueueDir(const std::string& queue) const {
    std::string dir = GetServerApp().GetQueueDirectory(queue);
    if (dir.empty() || dir.front() != '/' || !IsDirectory(dir))
        return {};
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

// 0 stands for a queue without a directory as well as for a missing Type key; callers cannot tell
// them apart.
int CQueueMgr::GetQueueType(const std::string& queue) const {
    const std::string path = GetQueueIniPath(queue);
    return path.empty() ? 0 : CIniFile(path).GetInt(kSettings, "Type", 0);
}

std::string CQueueMgr::GetQueueStatusText(const std::string& queue) const {
    const std::string path = GetQueueIniPath(queue);
    if (path.empty())
        return "Operational";
    return CIniFile(path).GetString(kSettings, "Status", "Operational");
}

BOOL CQueueMgr::SetQueueStatusText(const std::string& queue, const std::string& text) {
    const std::string dir = GetUsableQueueDir(queue);
    if (dir.empty())
        return FALSE;
    return CIniFile(JoinDir(dir, "queue.ini")).WriteString(kSettings, "Status", text);
}

BOOL CQueueMgr::SetQueueOperational(const std::string& queue) {
    return SetQueueStatusText(queue, "Operational");
}

// Copies the matching paths into m_queueJobs, so a caller can walk the result while m_currentJobs
// changes. Another call, for whichever queue, refills the same vector.
const std::vector<std::string>& CQueueMgr::GetQueueJobs(const std::string& queue) {
    m_queueJobs.clear();
    const std::string wanted = Upper(queue);
    for (const std::string& path : m_currentJobs) {
        if (Upper(GetJobQueue(path)) == wanted)
            m_queueJobs.push_back(path);
    }
    return m_queueJobs;
}

BOOL CQueueMgr::VerifyQueue(const std::string& queue) {
    if (LogQueueHiOn())
        Log("VerifyQueue " + queue, LOG_INFO);
    const std::string dir = GetServerApp().GetQueueDirectory(queue);
    // A queue without a directory is refused without a log line; the later refusals for an
    // unusable directory or unreadable settings are logged.
    if (dir.empty())
        return FALSE;
    // Mode 2 asks for write access, as the queue's settings and job files are written there.
    if (platform::Access(dir, 2) != 0 || !IsDirectory(dir)) {
        const int err = errno == 0 ? ENOTDIR : errno;
        LogId(LOG_ERROR, IDS_QUEUE_DIR_ERROR, queue.c_str(), dir.c_str(), ErrorText(err).c_str());
        return FALSE;
    }
    if (IsQueueEnabled(queue))
        return TRUE;
    // Unreadable settings read as a disabled queue; the log says which.
    const std::string path = GetQueueIniPath(queue);
    if (const std::string problem = SettingsProblem(path, false, true); !problem.empty())
        LogId(LOG_ERROR, IDS_QUEUE_SETTINGS_UNREADABLE, queue.c_str(), path.c_str(),
              problem.c_str());
    return FALSE;
}

void CQueueMgr::StartPrint(const std::string& queue) {
    if (LogQueueOn())
        Log("StartPrint " + queue, LOG_INFO);
    const std::string dir = GetUsableQueueDir(queue);
    if (dir.empty())
        return;
    CIniFile ini(JoinDir(dir, "queue.ini"));
    // Both flags are written before the check is posted. PostMessage returns at once and the
    // window handles the message later, when it finds the queue already enabled and running.
    SetEnabled(ini, TRUE);
    SetRunning(ini, TRUE);
    CStatusRecord record{{"Action", "UpdateQueue"}, {"QueueName", queue}};
    PostStatus(record);
    if (CMainFrame* frame = GetMainFrame())
        platform::PostMessage(frame->GetSafeHwnd(), WM_CHECK_PRINT_JOBS, 0, 0);
}

BOOL CQueueMgr::CreateQueue(const std::string& name, const std::string& directory) {
    if (name.empty())
        return FALSE;
    CServerApp& app = GetServerApp();

    // The root: asked for when unset, made when missing, stored when it was not usable.
    std::string root = app.GetQueueRoot();
    // Remembered before the prompt and mkdir, because after them the root is a directory in either
    // case and the need to store it would no longer show.
    const bool rootUsable = !root.empty() && IsDirectory(root);
    if (root.empty())
        root = app.PromptForQueueRoot();
    if (root.empty())
        return FALSE;
    // mkdir makes only the last part of the path, so the parent must exist already.
    if (!IsDirectory(root) && ::mkdir(root.c_str(), 0755) != 0) {
        // The text is taken from errno before logging or showing a message, since either may
        // change errno.
        const std::string err = ErrorText(errno);
        LogId(LOG_ERROR, IDS_CREATING_DIRECTORY, root.c_str(), err.c_str());
        platform::AfxMessageBox(FormatId(IDS_CANT_CREATE_DIRECTORY, root.c_str(), err.c_str()),
                                platform::MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (!rootUsable)
        app.SetQueueRoot(root);

    // The queue directory: never named like a device, made when missing.
    std::string dir = directory;
    // Must run before the checks and mkdir, as it can change the path that is tested, created and
    // stored.
    AvoidDeviceName(dir);
    int dirError = 0;
    if (dir.empty() || dir.front() != '/' || BreaksIniKey(dir))
        dirError = EINVAL; // relative paths would follow the current directory
    else if (!IsDirectory(dir) && ::mkdir(dir.c_str(), 0755) != 0)
        dirError = errno;
    if (dirError != 0) {
        const std::string err = ErrorText(dirError);
        LogId(LOG_ERROR, IDS_CREATING_QUEUE_DIR, dir.c_str(), err.c_str());
        platform::AfxMessageBox(FormatId(IDS_CANT_CREATE_QUEUE_DIR, dir.c_str(), err.c_str()));
        return FALSE;
    }

    // The queue's settings first, so that a queue is never listed without them.
    CIniFile queueIni(JoinDir(dir, "queue.ini"));
    // The chain stops at the first failed write, so errno still belongs to that one. The directory
    // may have existed before with jobs in it: Seqno then starts at 1 again, and the numbers whose
    // files exist are skipped when handed out.
    if (!queueIni.WriteInt(kSettings, "Seqno", 1) || !queueIni.WriteInt(kSettings, "Type", 0) ||
        !SetEnabled(queueIni, TRUE) || !SetRunning(queueIni, TRUE)) {
        const std::string err = ErrorText(errno == 0 ? EIO : errno);
        LogId(LOG_ERROR, IDS_CREATING_QUEUE_DIR, dir.c_str(), err.c_str());
        platform::AfxMessageBox(FormatId(IDS_CANT_CREATE_QUEUE_DIR, dir.c_str(), err.c_str()));
        return FALSE;
    }
    // Finds the first free place in the numbered list, so the new name leaves no gap.
    int n = 1;
    while (!app.GetQueueName(n).empty())
        ++n;
    CIniFile settings(app.GetIniPath());
    // The directory is stored before the name is listed, so whoever finds the name in the list
    // also finds its directory.
    if (!settings.WriteString(name.c_str(), "queuedir", dir)) {
        Log("Cannot write the settings file " + app.GetIniPath() + " for queue " + name, LOG_ERROR);
        return FALSE;
    }
    app.SetQueueName(n, name);
    // Reading the name back shows whether it was stored. If not, the entry written just before is
    // taken back, so no section stays behind for an unlisted queue.
    if (app.GetQueueName(n) != name) {
        settings.DeleteKey(name.c_str(), nullptr);
        Log("Cannot write the settings file " + app.GetIniPath() + " for queue " + name, LOG_ERROR);
        return FALSE;
    }
    CStatusRecord record{{"Action", "AddQueue"}, {"QueueName", name}};
    PostStatus(record);
    return TRUE;
}

// Drops every other character instead of replacing it: "Lab 2/B" gives "Lab2B". The result can be
// empty, and different texts can give the same name, so callers must not take it as unique.
std::string CQueueMgr::MakeSafeName(const std::string& text) {
    std::string out;
    for (char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_')
            out += c;
    }
    return out;
}

int CQueueMgr::ChangeDir(const std::string& directory) {
    // No drives here: a path names its file system itself.
    if (directory.empty()) {
        LogId(LOG_WARNING, IDS_CHDIR_EMPTY_DIR);
        errno = ENOENT;
        return -1;
    }
    // This changes the current directory of the whole process, for all threads. On failure errno
    // is the one chdir left.
    return ::chdir(directory.c_str()) == 0 ? 0 : -1;
}

void AvoidDeviceName(std::string& directory) {
    std::set<std::string> reserved{"PRN", "LPT1", "LPT2", "LPT3", "CON",
                                   "AUX", "COM1", "COM2", "COM3", "COM4"};
    // Port names are listed with a colon, so "LPT1:" is entered as "LPT1". A name without a colon
    // is taken whole, since find then returns npos.
    for (const std::string& port : platform::GetPrivateProfileKeys("ports", "win.ini"))
        reserved.insert(Upper(port.substr(0, port.find(':'))));
    // Only the last part of the path is compared, and as a whole. For "/q/con" cut is 2 and start
    // is 3, giving "/q/_con", while "/q/console" stays as it is.
    const auto cut = directory.rfind('/');
    const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
    if (reserved.count(Upper(directory.substr(start))) != 0)
        directory.insert(start, "_");
}

// ---- State flags ----

namespace {

// An empty path means the queue has no directory, and its flags then read as FALSE without opening
// a file.
BOOL GetFlag(const CIniFile& ini, const char* key) {
    return ini.GetPath().empty() ? FALSE : ini.GetBool(kSettings, key, FALSE);
}

// Returns whether the flag was written, not its value. A nonzero value is stored as TRUE, and an
// empty path is refused before a write.
BOOL PutFlag(CIniFile& ini, const char* key, BOOL value) {
    return ini.GetPath().empty() ? FALSE : ini.WriteBool(kSettings, key, value ? TRUE : FALSE);
}

} // namespace

// The pairs below work on whichever INI the caller has open, queue.ini or a job INI, so several
// flags can be handled through one CIniFile.
BOOL CQueueMgr::IsEnabled(const CIniFile& ini) {
    return GetFlag(ini, "Enabled");
}
BOOL CQueueMgr::SetEnabled(CIniFile& ini, BOOL value) {
    return PutFlag(ini, "Enabled", value);
}
BOOL CQueueMgr::IsRunning(const CIniFile& ini) {
    return GetFlag(ini, "Running");
}
BOOL CQueueMgr::SetRunning(CIniFile& ini, BOOL value) {
    return PutFlag(ini, "Running", value);
}
BOOL CQueueMgr::IsHeld(const CIniFile& ini) {
    return GetFlag(ini, "Hold");
}
BOOL CQueueMgr::SetHeld(CIniFile& ini, BOOL value) {
    return PutFlag(ini, "Hold", value);
}
BOOL CQueueMgr::IsPrinting(const CIniFile& ini) {
    return GetFlag(ini, "Print");
}
BOOL CQueueMgr::SetPrinting(CIniFile& ini, BOOL value) {
    return PutFlag(ini, "Print", value);
}

// FALSE can also mean that the queue has no directory or its settings cannot be read; VerifyQueue
// tells these apart in the log.
BOOL CQueueMgr::IsQueueEnabled(const std::string& queue) const {
    return IsEnabled(CIniFile(GetQueueIniPath(queue)));
}
BOOL CQueueMgr::IsQueueRunning(const std::string& queue) const {
    return IsRunning(CIniFile(GetQueueIniPath(queue)));
}
BOOL CQueueMgr::IsQueueHeld(const std::string& queue) const {
    return IsHeld(CIniFile(GetQueueIniPath(queue)));
}
BOOL CQueueMgr::IsQueuePrinting(const std::string& queue) const {
    return IsPrinting(CIniFile(GetQueueIniPath(queue)));
}

namespace {

// Writes go only to a queue whose directory exists.
std::string WritableQueueIni(const std::string& dir) {
    return dir.empty() ? std::string() : JoinDir(dir, "queue.ini");
}

} // namespace

// An unusable directory gives an empty path here, which PutFlag turns into FALSE. The three
// setters below refuse in the same way.
BOOL CQueueMgr::SetQueueEnabled(const std::string& queue, BOOL value) {
    CIniFile ini(WritableQueueIni(GetUsableQueueDir(queue)));
    return SetEnabled(ini, value);
}
BOOL CQueueMgr::SetQueueRunning(const std::string& queue, BOOL value) {
    CIniFile ini(WritableQueueIni(GetUsableQueueDir(queue)));
    return SetRunning(ini, value);
}
BOOL CQueueMgr::SetQueueHeld(const std::string& queue, BOOL value) {
    CIniFile ini(WritableQueueIni(GetUsableQueueDir(queue)));
    return SetHeld(ini, value);
}
BOOL CQueueMgr::SetQueuePrinting(const std::string& queue, BOOL value) {
    CIniFile ini(WritableQueueIni(GetUsableQueueDir(queue)));
    return SetPrinting(ini, value);
}

// ---- Internal ----

void CQueueMgr::LogQueue(const std::string& text, int level) const {
    Log(text, level);
}

// Looks the path up by its PathKey, so spellings differing only in case find the same job.
bool CQueueMgr::IsListed(const std::string& jobIniPath) const {
    return m_jobQueues.count(PathKey(jobIniPath)) != 0;
}

std::string CQueueMgr::GetJobQueue(const std::string& jobIniPath) const {
    const auto it = m_jobQueues.find(PathKey(jobIniPath));
    return it == m_jobQueues.end() ? std::string() : it->second;
}

// The map is asked first, as a job missing there is not in the vector either. Both must change
// together, or IsListed and GetQueueJobs would disagree.
void CQueueMgr::ForgetCurrentJob(const std::string& jobIniPath) {
    if (m_jobQueues.erase(PathKey(jobIniPath)) == 0)
        return;
    // Printing takes the oldest jobs first: look from the front.
    const auto it =
        std::find_if(m_currentJobs.begin(), m_currentJobs.end(),
                     [&](const std::string& p) { return platform::PathsEqual(p, jobIniPath); });
    if (it != m_currentJobs.end())
        m_currentJobs.erase(it);
}

void CQueueMgr::ListCurrentJob(const std::string& jobIniPath, const std::string& queue) {
    // emplace leaves an existing entry alone, so listing a job twice neither repeats it in
    // m_currentJobs nor changes its queue. Only the lists in memory change here.
    if (m_jobQueues.emplace(PathKey(jobIniPath), queue).second)
        m_currentJobs.push_back(jobIniPath);
}

void CQueueMgr::QueueListChange(platform::ProfileChange change) {
    // Changes are kept in the order they were made, so a later one for the same key follows the
    // earlier one.
    m_listChanges.push_back(std::move(change));
    ScheduleJobListFlush();
}

void CQueueMgr::ScheduleJobListFlush() {
    if (m_flushScheduled)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to fire a timer, so the change is
    // written at once.
    if (!app) {
        FlushJobList();
        return;
    }
    // Once a second at most: each write is of the whole settings file.
    m_flushScheduled = true;
    // The timer may outlive the manager, so it holds a weak pointer: once m_alive is gone, lock
    // fails and nothing is called.
    const std::weak_ptr<CQueueMgr*> alive = m_alive;
    QTimer::singleShot(kJobListDelayMs, app, [alive] {
        if (const auto owner = alive.lock())
            (*owner)->FlushJobList();
    });
}

void CQueueMgr::FlushJobList() {
    // Cleared first, as this is also called directly and not only by the timer. Changes that come
    // later can then schedule a flush of their own.
    m_flushScheduled = false;
    // The queue directories first: the administrator's queue move sees a change there
    // and stops, so the list written after it never revives what a move unlisted.
    for (const std::string& dir : m_seqnoDirty) {
        const auto it = m_nextSeqno.find(dir);
        if (it == m_nextSeqno.end())
            continue;
        CIniFile queueIni(JoinDir(dir, "queue.ini"));
        const int stored = queueIni.GetInt(kSettings, "Seqno", 1);
        // With stored 5 and next 8, a file still holding 5 gets 8, and stored becomes 8. If the
        // file holds 1 by now, it is left alone.
        if (stored != it->second.stored)
            continue; // someone else set it meanwhile: theirs stands
        if (stored != it->second.next &&
            !queueIni.WriteInt(kSettings, "Seqno", static_cast<std::int16_t>(it->second.next))) {
            Log("Cannot write the sequence number to " + queueIni.GetPath(), LOG_ERROR);
            // stored keeps its old value after a failed write, so the next flush that finds this
            // directory marked tries the write again.
            continue;
        }
        it->second.stored = it->second.next;
    }
    // Failed and skipped directories are unmarked too, and are looked at again only once something
    // marks them anew.
    m_seqnoDirty.clear();
    if (!m_listChanges.empty()) {
        const std::string iniPath = GetServerApp().GetIniPath();
        if (!platform::WritePrivateProfileChanges(m_listChanges, iniPath.c_str()))
            Log("Cannot write [CurrentJobs] in " + iniPath + ": " +
                    ErrorText(errno == 0 ? EIO : errno),
                LOG_ERROR);
        // Kept or not, a retry would fail alike; the next start lists the jobs again.
        m_listChanges.clear();
    }
}
