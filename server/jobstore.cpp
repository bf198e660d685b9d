// CQueueMgr's job store: sequence numbers, job INI files, data files, completion,
// removal and moves of jobs.
#include "server/queuemgr.h"

#include "common/inifile.h"
#include "common/stringtable.h"
#include "platform/crt.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "server/jobdraft.h"
#include "server/mainframe.h"
#include "server/printengine.h"
#include "server/queuehelpers.h"
#include "server/serverapp.h"
#include "server/stringids.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <set>

using namespace queuehelpers;

namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kFiles = "Files";
constexpr const char* kCurrentJobs = "CurrentJobs";
constexpr int kMaxSeqno = 9999;
// A job INI while its job arrives: its number is its name's.
constexpr const char* kReservation = "[Settings]\nXfer=1\n";
// Data file paths are held in the 256-byte buffers of the job file's readers.
constexpr std::size_t kMaxDataPath = 255;

std::string Num(const char* prefix, int n) {
    return prefix + std::to_string(n);
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (s.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// A path the job store made for a data file of the job: <job INI's directory>/df<n>.
bool IsOwnDataPath(const std::string& jobIniPath, const std::string& path) {
    return !path.empty() && DirOf(path) == DirOf(jobIniPath) &&
           NumberedName(NameOf(path), "df", "") > 0;
}

// A job INI path as the job store names it: <dir>/cf<n>.ini.
int JobNumberOf(const std::string& jobIniPath) {
    return NumberedName(NameOf(jobIniPath), "cf", ".ini");
}

bool ValidSeqno(int seqno) {
    return seqno >= 1 && seqno <= kMaxSeqno;
}

platform::ProfileChange Set(const char* section, std::string key, std::string value) {
    return platform::ProfileChange{section, std::move(key), std::move(value)};
}

// The job INI changes of the jobs being received, by job INI path: written once, when
// the job is complete (by the committer, see CommitJob), or never, when it goes.
std::map<std::string, CJobDraft>& Drafts() {
    static std::map<std::string, CJobDraft> drafts;
    return drafts;
}

CJobDraft& DraftOf(const std::string& jobIni) {
    return Drafts()[jobIni];
}

// A drafted value as a read of the written file would give it back: on one line, blanks
// around it gone, one pair of enclosing quotes dropped, cut to what a read holds.
std::string ReadBack(std::string value) {
    constexpr std::size_t kReadLimit = 4095;
    std::replace(value.begin(), value.end(), '\n', ' ');
    std::replace(value.begin(), value.end(), '\r', ' ');
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!value.empty() && blank(value.back()))
        value.pop_back();
    std::size_t lead = 0;
    while (lead < value.size() && blank(value[lead]))
        ++lead;
    value.erase(0, lead);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (value.size() > kReadLimit)
        value.resize(kReadLimit);
    return value;
}

// A value of a job: the draft's while it is received, else the job INI's.
std::string JobString(const std::string& jobIni, const char* section, const char* key) {
    if (const auto it = Drafts().find(jobIni); it != Drafts().end()) {
        if (const std::string* value = it->second.Find(section, key))
            return ReadBack(*value);
    }
    return CIniFile(jobIni).GetString(section, key);
}

// As CIniFile::GetInt reads it: the leading decimal number, def when there is no value.
int JobInt(const std::string& jobIni, const char* section, const char* key, int def) {
    const std::string text = JobString(jobIni, section, key);
    if (text.empty())
        return def;
    std::size_t i = 0;
    const bool negative = text[0] == '-';
    if (negative)
        ++i;
    long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        n = std::min(n * 10 + (text[i] - '0'), 0x7FFFFFFFLL);
    n = negative ? -n : n;
    return static_cast<int>(std::clamp<long long>(n, INT16_MIN, INT16_MAX));
}

// Whether dir has room for the job INI a control file of that size becomes. The job INI
// is written only when the job is complete; a disk without even that much room now is
// full, and the control file is refused where its acknowledgement would come.
bool RoomForJobIni(const std::string& dir, std::size_t controlSize) {
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0)
        return true; // unknown: the rewrite at completion tells
    const std::uint64_t block = st.f_frsize > 0 ? st.f_frsize : 4096;
    const std::uint64_t need = (controlSize + 1024 + block - 1) / block * block;
    return static_cast<std::uint64_t>(st.f_bavail) * block >= need;
}

void Draft(const std::string& jobIni, const std::vector<platform::ProfileChange>& changes) {
    CJobDraft& draft = DraftOf(jobIni);
    for (const platform::ProfileChange& c : changes)
        draft.Set(c.section, *c.key, *c.value);
}

// Writes text into a file of our own, replacing an older one.
bool WriteTextFile(const std::string& path, const std::string& text) {
    platform::CrtFile file;
    if (!file.Open(path, "w"))
        return false;
    const bool written = file.Write(text);
    return file.Close() && written;
}

} // namespace

// ---- Names ----

std::string CQueueMgr::MakeIniName(const std::string& name) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (name.empty())
        return "%";
    std::string out;
    out.reserve(name.size());
    const auto encode = [&](unsigned char c) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool edgeBlank = c == ' ' && (i == 0 || i + 1 == name.size());
        // Capitals too: keys compare without case, and dfA001 and dfa001 are two files.
        if ((c >= 'A' && c <= 'Z') || c < 0x20 || c == 0x7F || std::strchr("%=[];\"#", c) ||
            edgeBlank)
            encode(c);
        else
            out += static_cast<char>(c);
    }
    // The job store's own keys of [Files] begin with these words.
    if (StartsWithNoCase(out, "file") || StartsWithNoCase(out, "type") ||
        StartsWithNoCase(out, "data")) {
        const auto first = static_cast<unsigned char>(out[0]);
        out.erase(0, 1);
        std::string head;
        head += '%';
        head += kHex[first >> 4];
        head += kHex[first & 15];
        out.insert(0, head);
    }
    return out;
}

// ---- Sequence numbers ----

int CQueueMgr::TakeSeqno(const std::string& dir, bool reserveJob) {
    // What queue.ini says, unless it still says what we saw last: then our own count.
    const int stored = CIniFile(JoinDir(dir, "queue.ini")).GetInt(kSettings, "Seqno", 1);
    SeqnoState& state = m_nextSeqno[dir];
    if (state.stored != stored) {
        state.stored = stored;
        state.next = stored;
    }
    int next = state.next;
    if (!ValidSeqno(next))
        next = 1;
    for (int attempt = 0; attempt < kMaxSeqno; ++attempt) {
        const int candidate = next;
        next = candidate >= kMaxSeqno ? 1 : candidate + 1;
        const std::string jobIni = JoinDir(dir, Num("cf", candidate) + ".ini");
        if (FileExists(jobIni) || FileExists(JoinDir(dir, Num("cf", candidate) + ".txt")) ||
            FileExists(JoinDir(dir, Num("df", candidate))))
            continue;
        if (reserveJob) {
            // The job INI made exclusively is the number's reservation, whole from the
            // start for readers. Every reservation has the same text, so they share one
            // inode, and the job's rewrite at completion frees none.
            if (!platform::CreatePrivateProfileShared(jobIni.c_str(), kReservation)) {
                if (errno == EEXIST)
                    continue;
                Log("Cannot create job file " + jobIni + ": " + ErrorText(errno), LOG_ERROR);
                return -1;
            }
            Drafts().erase(jobIni); // a new job starts with nothing drafted
            m_receivingJobs.insert(PathKey(jobIni));
        }
        // The exclusive create reserves the number; queue.ini only says where the next
        // search starts, and follows in the next batch of the job list.
        state.next = next;
        m_seqnoDirty.insert(dir);
        ScheduleJobListFlush();
        return candidate;
    }
    Log("No free sequence number in " + dir, LOG_ERROR);
    return -1;
}

int CQueueMgr::NextSeqno(const std::string& queue) {
    const std::string dir = GetUsableQueueDir(queue);
    if (dir.empty()) {
        Log("Queue '" + queue + "' has no usable directory", LOG_ERROR);
        return -1;
    }
    if (IsHeldForMove(queue)) {
        Log("Queue '" + queue + "' is being moved by the administrator; job refused", LOG_WARNING);
        return -1;
    }
    return TakeSeqno(dir, true);
}

// ---- Receiving ----

BOOL CQueueMgr::StartControlFile(const std::string& queue, int seqno, const std::string& name) {
    const std::string dir = GetUsableQueueDir(queue);
    const std::string jobIni = dir.empty() ? "" : JoinDir(dir, Num("cf", seqno) + ".ini");
    if (!ValidSeqno(seqno) || jobIni.empty() || !FileExists(jobIni)) {
        Log("Control file for unknown job " + queue + ":" + std::to_string(seqno), LOG_ERROR);
        return FALSE;
    }
    Draft(jobIni, {Set(kSettings, "ControlFileName", name), Set(kSettings, "Xfer", "1"),
                   Set(kSettings, "Seqno", std::to_string(seqno))});
    return TRUE;
}

void CQueueMgr::SetJobAddress(const std::string& queue, int seqno, const std::string& address) {
    const std::string jobIni = GetJobIniPath(queue, seqno);
    if (!ValidSeqno(seqno) || jobIni.empty())
        return;
    // No one asks before the job is complete.
    Draft(jobIni, {Set(kSettings, "Address", address)});
}

CDataFile CQueueMgr::CreateDataFile(const std::string& queue, int seqno,
                                    const std::string& remoteName) {
    const std::string dir = GetUsableQueueDir(queue);
    const std::string jobIni = dir.empty() ? "" : JoinDir(dir, Num("cf", seqno) + ".ini");
    if (!ValidSeqno(seqno) || jobIni.empty() || !FileExists(jobIni)) {
        Log("Data file for unknown job " + queue + ":" + std::to_string(seqno), LOG_ERROR);
        return {};
    }
    const auto fail = [&](const std::string& path, int err) {
        LogId(LOG_ERROR, IDS_CREATING_FILE, path.c_str(), ErrorText(err).c_str());
        RemoveJobFiles(queue, jobIni, TRUE);
        return CDataFile();
    };

    const int k = JobInt(jobIni, kSettings, "DataFiles", 0) + 1;
    if (k <= 0 || k > INT16_MAX)
        return fail(jobIni, EFBIG);
    // The first file carries the job's own number; later ones take the queue's next.
    const int fileNo = k == 1 ? seqno : TakeSeqno(dir, false);
    if (fileNo < 0)
        return fail(JoinDir(dir, "df"), EEXIST);
    const std::string path = JoinDir(dir, Num("df", fileNo));
    if (path.size() > kMaxDataPath)
        return fail(path, ENAMETOOLONG);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(path, errno);
    CDataFile file(fd);

    const std::string key = MakeIniName(remoteName);
    std::vector<platform::ProfileChange> changes{
        Set(kSettings, "Xfer", "1"),
        Set(kSettings, "Seqno", std::to_string(seqno)),
        Set(kSettings, "DataFiles", std::to_string(k)),
        Set(kFiles, key, path),
        Set(kFiles, Num("Data", k), path),
    };
    // The placeholder print request only stands in until the control file names one:
    // when the control file came first, its print letter must stay.
    if (JobString(jobIni, kFiles, Num("File", k).c_str()).empty()) {
        changes.push_back(Set(kFiles, Num("File", k), "f" + key));
        changes.push_back(Set(kFiles, Num("Type", k), "Formatted"));
    }
    Draft(jobIni, changes);
    return file;
}

void CQueueMgr::OnDataFileDone(const std::string& /*queue*/, int /*seqno*/) {}

BOOL CQueueMgr::ParseControlFile(const std::string& controlText, int seqno,
                                 const std::string& queue) {
    const std::string dir = GetUsableQueueDir(queue);
    const std::string jobIni = dir.empty() ? "" : JoinDir(dir, Num("cf", seqno) + ".ini");
    if (!ValidSeqno(seqno) || jobIni.empty() || !FileExists(jobIni)) {
        Log("Control file for unknown job " + queue + ":" + std::to_string(seqno), LOG_ERROR);
        return FALSE;
    }
    if (!RoomForJobIni(dir, controlText.size())) {
        LogId(LOG_ERROR, IDS_CREATING_FILE, jobIni.c_str(), ErrorText(ENOSPC).c_str());
        return FALSE;
    }
    CServerApp& app = GetServerApp();

    // The raw copies: in the queue when asked for, and in the queue's cfdir.
    if (app.m_saveControlFile) {
        const std::string txt = JoinDir(dir, Num("cf", seqno) + ".txt");
        if (!WriteTextFile(txt, controlText))
            LogId(LOG_ERROR, IDS_CREATING_FILE, txt.c_str(), ErrorText(errno).c_str());
    }
    std::string text = controlText;
    if (text.find('\0') != std::string::npos) {
        std::string kept;
        for (const unsigned char c : text) {
            if (c >= 0x01 && c <= 0x7F)
                kept += static_cast<char>(c);
        }
        text = std::move(kept);
        if (text.empty())
            return TRUE;
    }
    const std::string cfdir = CIniFile(app.GetIniPath()).GetString(queue.c_str(), "cfdir");
    if (!cfdir.empty() && IsDirectory(cfdir)) {
        const std::string copy = JoinDir(cfdir, Num("cf", seqno) + ".txt");
        if (!WriteTextFile(copy, text))
            LogId(LOG_ERROR, IDS_CREATING_FILE, copy.c_str(), ErrorText(errno).c_str());
    }

    // The lines: settings in a map for the title rules below, files in order.
    std::map<std::string, std::string> values;
    std::vector<platform::ProfileChange> settings{Set(kSettings, "Xfer", "1")};
    std::vector<platform::ProfileChange> files;
    const auto setValue = [&](const char* key, const std::string& value) {
        values[key] = value;
        settings.push_back(Set(kSettings, key, value));
    };
    int names = 0;
    int requests = 0;
    std::set<std::string> remoteNames;
    const auto addRequest = [&](char letter, const std::string& name, const char* type) {
        ++requests;
        const std::string key = MakeIniName(name);
        remoteNames.insert(key);
        files.push_back(Set(kFiles, Num("File", requests), std::string(1, letter) + key));
        files.push_back(Set(kFiles, Num("Type", requests), type));
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        if (line.empty())
            break;
        pos = text.find_first_not_of("\r\n", end);
        if (pos == std::string::npos)
            pos = text.size();

        const std::string value = line.substr(1);
        switch (line[0]) {
        case 'C':
        case 'H':
        case 'I':
        case 'J':
        case 'M':
        case 'P':
        case 'T':
        case 'W': {
            static const std::map<char, const char*> keys{
                {'C', "Class"}, {'H', "Host"},   {'I', "Indent"}, {'J', "Job"},
                {'M', "Mail"},  {'P', "UserID"}, {'T', "Title"},  {'W', "Width"}};
            if (!value.empty())
                setValue(keys.at(line[0]), value);
            break;
        }
        case 'L':
            setValue("Banner", value.empty() ? "<nobody>" : value);
            break;
        case 'N':
            ++names;
            settings.push_back(Set(kSettings, Num("Name", names), value));
            if (names == 1)
                values["Name1"] = value;
            break;
        case 'f':
            addRequest('f', value, "Formatted");
            break;
        case 'l':
            addRequest('l', value, "Unfiltered");
            break;
        case 'o':
            addRequest('o', value, "PostScript");
            break;
        case 'p':
            addRequest('p', value, "UsePr");
            break;
        case 'r':
            addRequest('r', value, "Fortran");
            break;
        case '1':
        case '2':
        case '3':
        case '4':
        case 'c':
        case 'd':
        case 'g':
        case 'n':
        case 't':
        case 'v':
            addRequest(line[0], value, "Unsupported");
            break;
        case 'U':
            break;
        case '-': {
            const char second = line.size() > 1 ? line[1] : '\0';
            const std::string rest = line.size() > 2 ? line.substr(2) : "";
            if (second == 'N' || second == 'T' || second == 'Z') {
                if (!rest.empty())
                    setValue(second == 'N' ? "Copies" : second == 'T' ? "Title" : "UserID", rest);
                break;
            }
            if (second == 't')
                break;
            [[fallthrough]];
        }
        default:
            Log(LoadString(IDS_UNRECOGNIZED_CONTROL_LINE) + " " + Shorten(line), LOG_WARNING);
            break;
        }
    }

    // Totals: a job that already has more data files than the lines name keeps them all.
    const int dataFiles = JobInt(jobIni, kSettings, "DataFiles", 0);
    int totalData = static_cast<int>(remoteNames.size());
    int totalRequests = requests;
    if (dataFiles > totalData)
        totalData = totalRequests = dataFiles;
    settings.push_back(Set(kSettings, "TotalDataFiles", std::to_string(totalData)));
    settings.push_back(Set(kSettings, "TotalRequests", std::to_string(totalRequests)));

    // The title falls back through the names the client gave.
    const auto value = [&](const char* key) {
        const auto it = values.find(key);
        return it != values.end() ? it->second : JobString(jobIni, kSettings, key);
    };
    std::string title = value("Title");
    for (const char* key : {"Name1", "Job", "Banner"}) {
        if (title.empty())
            title = value(key);
    }
    if (title == "<nobody>")
        title.clear();
    for (const char* key : {"UserID", "Host"}) {
        if (title.empty())
            title = value(key);
    }
    if (title.empty())
        title = LoadString(IDS_NO_TITLE);
    settings.push_back(Set(kSettings, "Title", title));

    settings.insert(settings.end(), files.begin(), files.end());
    Draft(jobIni, settings);
    if (LogQueueHiOn())
        LogId(LOG_INFO, IDS_CONTROL_FILE_DATA, queue.c_str(), seqno, value("UserID").c_str(),
              title.c_str(), value("Host").c_str());
    return TRUE;
}

BOOL CQueueMgr::IsDone(const std::string& queue, int seqno) {
    if (CompleteJob(queue, seqno) != Completion::Done)
        return FALSE;
    // No acknowledgement waits on it: its INI is written here and the job listed at once.
    const std::string jobIni = GetJobIniPath(queue, seqno);
    if (const auto it = m_pendingJobs.find(jobIni);
        it != m_pendingJobs.end() && !it->second.queued) {
        if (!platform::WritePrivateProfileChangesUnsynced(DraftOf(jobIni).GetChanges(),
                                                          jobIni.c_str())) {
            Log("Cannot complete job " + queue + ":" + std::to_string(seqno) + ": " +
                    ErrorText(errno == 0 ? EIO : errno),
                LOG_ERROR);
            // Still drafted: the caller removes the job, and with it the files drafted.
            m_pendingJobs.erase(it);
            return FALSE;
        }
        OnJobWritten(jobIni, 0, {});
    }
    // Synced like any other.
    CommitJob(queue, seqno, {});
    return TRUE;
}

CQueueMgr::Completion CQueueMgr::CompleteJob(const std::string& queue, int seqno) {
    const std::string jobIni = GetJobIniPath(queue, seqno);
    if (!ValidSeqno(seqno) || jobIni.empty() || !FileExists(jobIni))
        return Completion::Incomplete;
    const int total = JobInt(jobIni, kSettings, "TotalDataFiles", 0);
    if (total <= 0)
        return Completion::Incomplete;
    const BOOL done = JobInt(jobIni, kSettings, "DataFiles", 0) == total ? TRUE : FALSE;
    if (LogQueueHiOn())
        LogId(LOG_INFO, IDS_LOG_ISDONE, queue.c_str(), seqno,
              LoadString(done ? IDS_TRUE : IDS_FALSE).c_str());
    if (!done)
        return Completion::Incomplete;
    // A second report for a listed job, or one being committed, changes nothing.
    if (IsListed(jobIni) || m_pendingJobs.count(jobIni) > 0)
        return Completion::Done;

    // Everything drafted while the job arrived, and Xfer 0: the committer writes it in the
    // job INI's one rewrite (CommitJob), and the job is listed once that is durable.
    const BOOL held = IsQueueHeld(queue);
    CJobDraft& draft = DraftOf(jobIni);
    draft.Set(kSettings, "Xfer", "0");
    draft.Set(kSettings, "Hold", held ? "1" : "0");
    m_receivingJobs.erase(PathKey(jobIni));
    PendingJob& pending = m_pendingJobs[jobIni];
    pending.queue = queue;
    pending.held = held != FALSE;
    pending.wanted = std::make_shared<std::atomic<bool>>(true);
    return Completion::Done;
}

void CQueueMgr::OnJobWritten(const std::string& jobIni, int err,
                             const CJobCommitter::Completion& done) {
    const auto it = m_pendingJobs.find(jobIni);
    if (it == m_pendingJobs.end())
        return;
    const PendingJob pending = std::move(it->second);
    m_pendingJobs.erase(it);
    if (pending.removed) {
        // Removed while the worker had it: whatever it wrote goes now.
        RemoveJobFiles(pending.queue, jobIni, pending.logRemoval);
    } else if (err != 0) {
        Log("Cannot complete job " + jobIni + ": " + ErrorText(err), LOG_ERROR);
        // Still drafted: the caller removes the job; without one it goes here.
        if (!done)
            RemoveJobFiles(pending.queue, jobIni, TRUE);
    } else {
        Drafts().erase(jobIni);
        ListCurrentJob(jobIni, pending.queue);
        QueueListChange(Set(kCurrentJobs, jobIni, pending.queue));
        // A suspended, stopped or holding queue has nothing to print: no pass over the list.
        if (!pending.held && !IsPrintEngineBusy() && IsQueueEnabled(pending.queue) &&
            IsQueueRunning(pending.queue)) {
            if (CMainFrame* frame = GetMainFrame())
                platform::PostMessage(frame->GetSafeHwnd(), WM_CHECK_PRINT_JOBS, 0, 0);
        }
    }
    if (done)
        done(err);
}

std::vector<std::string> CQueueMgr::GetJobFiles(const std::string& jobIni) const {
    // A job still arriving, or being committed, names its data files only in its draft.
    std::vector<std::string> files = GetOwnDataFiles(jobIni);
    std::set<std::string> named(files.begin(), files.end());
    const int drafted = JobInt(jobIni, kSettings, "DataFiles", 0);
    for (int k = 1; k <= drafted; ++k) {
        std::string path = JobString(jobIni, kFiles, Num("Data", k).c_str());
        if (IsOwnDataPath(jobIni, path) && named.insert(path).second)
            files.push_back(std::move(path));
    }
    return files;
}

CJobCommitter& CQueueMgr::GetJobCommitter() {
    if (!m_committer)
        m_committer = std::make_unique<CJobCommitter>();
    return *m_committer;
}

void CQueueMgr::CommitJob(const std::string& queue, int seqno, CJobCommitter::Completion done) {
    // The job INI's rewrites are not flushed: it is synced here with the data files, and
    // the renames with the directory. The listing in [CurrentJobs] needs none either (it
    // reaches the settings file in a later batch): the start-up clean-up lists every job
    // with Xfer 0 again.
    const std::string jobIni = GetJobIniPath(queue, seqno);
    std::vector<std::string> files = GetJobFiles(jobIni);
    files.push_back(jobIni);
    const auto it = m_pendingJobs.find(jobIni);
    if (it == m_pendingJobs.end() || it->second.queued) {
        GetJobCommitter().Commit(std::move(files), {DirOf(jobIni)}, std::move(done));
        return;
    }
    it->second.queued = true;
    // The worker writes only while the job is still wanted; a removal that comes after
    // its check waits for the commit to return (OnJobWritten).
    CJobCommitter::Write write = [changes = DraftOf(jobIni).GetChanges(), jobIni,
                                  wanted = it->second.wanted] {
        if (!wanted->load())
            return 0;
        errno = 0;
        if (platform::WritePrivateProfileChangesUnsynced(changes, jobIni.c_str()))
            return 0;
        return errno != 0 ? errno : EIO;
    };
    GetJobCommitter().Commit(
        std::move(files), {DirOf(jobIni)},
        [this, jobIni, done = std::move(done)](int err) { OnJobWritten(jobIni, err, done); },
        std::move(write));
}

std::int64_t CQueueMgr::GetQueueFreeSpace(const std::string& queue) const {
    const std::string dir = GetUsableQueueDir(queue);
    struct statvfs st {};
    if (dir.empty() || ::statvfs(dir.c_str(), &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

void CQueueMgr::AbortJob(const std::string& queue, int seqno) {
    if (LogQueueOn())
        LogId(LOG_INFO, IDS_LOG_ABORTJOB, queue.c_str(), seqno);
    const std::string jobIni = GetJobIniPath(queue, seqno);
    if (ValidSeqno(seqno) && !jobIni.empty())
        RemoveJobFiles(queue, jobIni, TRUE);
    CStatusRecord record{
        {"QueueName", queue}, {"Seqno", std::to_string(seqno)}, {"Action", "RemoveItem"}};
    PostStatus(record);
}

void CQueueMgr::RemoveJobFiles(const std::string& queue, const std::string& jobIniPath, BOOL log) {
    if (const auto it = m_pendingJobs.find(jobIniPath); it != m_pendingJobs.end()) {
        if (it->second.queued) {
            // The committer may be writing its INI: the files go when it returns.
            it->second.wanted->store(false);
            it->second.removed = true;
            it->second.logRemoval = it->second.logRemoval || log;
            return;
        }
        m_pendingJobs.erase(it);
    }
    m_receivingJobs.erase(PathKey(jobIniPath));
    const int number = JobNumberOf(jobIniPath);
    if (number > 0) {
        const int seqno = JobInt(jobIniPath, kSettings, "Seqno", number);
        std::vector<std::string> files = GetJobFiles(jobIniPath);
        Drafts().erase(jobIniPath);
        for (const std::string& path : files)
            ::unlink(path.c_str());
        if (log)
            LogId(LOG_INFO, IDS_REMOVED_JOB, queue.c_str(), seqno);
        ::unlink(jobIniPath.c_str());
        ::unlink(JoinDir(DirOf(jobIniPath), Num("cf", number) + ".txt").c_str());
    } else {
        Drafts().erase(jobIniPath);
        Log("Not a job file, left alone: " + jobIniPath, LOG_WARNING);
    }
    QueueListChange(platform::ProfileChange{kCurrentJobs, jobIniPath, std::nullopt});
    ForgetCurrentJob(jobIniPath);
}

BOOL CQueueMgr::CopyJobFile(const std::string& source, const std::string& target) {
    return platform::RenameFile(source, target) == 0 ? TRUE : FALSE;
}

BOOL CQueueMgr::MoveJob(const std::string& sourceQueue, const std::string& jobIniPath,
                        const std::string& targetQueue) {
    const std::string targetDir = GetUsableQueueDir(targetQueue);
    // Neither queue may change under the administrator's move of its directory.
    if (IsHeldForMove(sourceQueue) || IsHeldForMove(targetQueue)) {
        Log("Cannot move job " + jobIniPath + " to queue " + targetQueue +
                ": a queue is being moved by the administrator",
            LOG_WARNING);
        return FALSE;
    }
    if (targetDir.empty() || JobNumberOf(jobIniPath) < 0 || !FileExists(jobIniPath)) {
        Log("Cannot move job " + jobIniPath + " to queue " + targetQueue, LOG_ERROR);
        return FALSE;
    }
    const int oldSeqno = CIniFile(jobIniPath).GetInt(kSettings, "Seqno", 0);
    const std::vector<std::string> dataFiles = GetOwnDataFiles(jobIniPath);
    const int m = TakeSeqno(targetDir, false);
    if (m < 0)
        return FALSE;
    const std::string newIni = JoinDir(targetDir, Num("cf", m) + ".ini");

    // Move the files; anything that fails puts back what has moved.
    std::vector<std::pair<std::string, std::string>> moved;
    const auto rollBack = [&] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it)
            CopyJobFile(it->second, it->first);
        CopyJobFile(newIni, jobIniPath);
        Log("Cannot move job " + jobIniPath + " to queue " + targetQueue + ": " +
                ErrorText(errno == 0 ? EIO : errno),
            LOG_ERROR);
        return FALSE;
    };
    if (!CopyJobFile(jobIniPath, newIni))
        return rollBack();
    for (std::size_t i = 0; i < dataFiles.size(); ++i) {
        const int number = i == 0 ? m : TakeSeqno(targetDir, false);
        if (number < 0)
            return rollBack();
        const std::string newPath = JoinDir(targetDir, Num("df", number));
        if (!CopyJobFile(dataFiles[i], newPath))
            return rollBack();
        moved.emplace_back(dataFiles[i], newPath);
    }

    // Point the moved job INI at its new files.
    std::vector<platform::ProfileChange> changes{Set(kSettings, "Seqno", std::to_string(m))};
    CIniFile job(newIni);
    std::vector<std::string> keys;
    job.GetKeys(kFiles, keys);
    for (const std::string& key : keys) {
        if (StartsWithNoCase(key, "type") || StartsWithNoCase(key, "file"))
            continue;
        const std::string value = job.GetString(kFiles, key.c_str());
        for (const auto& [oldPath, newPath] : moved) {
            if (value == oldPath)
                changes.push_back(Set(kFiles, key, newPath));
        }
    }
    if (!platform::WritePrivateProfileChanges(changes, newIni.c_str()))
        return rollBack();

    // The list of current jobs keeps the job's place.
    QueueListChange({kCurrentJobs, jobIniPath, std::nullopt});
    QueueListChange(Set(kCurrentJobs, newIni, targetQueue));
    FlushJobList();
    bool replaced = false;
    for (std::string& p : m_currentJobs) {
        if (!replaced && platform::PathsEqual(p, jobIniPath)) {
            p = newIni;
            replaced = true;
        }
    }
    if (!replaced)
        m_currentJobs.push_back(newIni);
    m_jobQueues.erase(PathKey(jobIniPath));
    m_jobQueues[PathKey(newIni)] = targetQueue;

    CStatusRecord removed{
        {"Action", "RemoveItem"}, {"QueueName", sourceQueue}, {"Seqno", std::to_string(oldSeqno)}};
    PostStatus(removed);
    CStatusRecord added{{"Action", "AddItem"}, {"QueueName", targetQueue}};
    SendJobStatus(added, job);
    return TRUE;
}

// ---- Accessors ----

int CQueueMgr::GetJobDataFileCount(const std::string& queue, int seqno) const {
    const std::string path = GetJobIniPath(queue, seqno);
    return path.empty() ? 0 : JobInt(path, kSettings, "DataFiles", 0);
}

std::string CQueueMgr::GetJobSetting(const std::string& queue, int seqno, const char* key) const {
    const std::string path = GetJobIniPath(queue, seqno);
    return path.empty() ? std::string() : JobString(path, kSettings, key);
}

void CQueueMgr::SetJobSetting(const std::string& queue, int seqno, const char* key,
                              const std::string& value) {
    const std::string path = GetJobIniPath(queue, seqno);
    if (ValidSeqno(seqno) && !path.empty() && !IsListed(path) && FileExists(path))
        Draft(path, {Set(kSettings, key, value)});
}

int CQueueMgr::GetDataFileCount(const std::string& jobIniPath) {
    return CIniFile(jobIniPath).GetInt(kSettings, "DataFiles", 0);
}

BOOL CQueueMgr::IsTransferring(const std::string& jobIniPath) {
    return CIniFile(jobIniPath).GetInt(kSettings, "Xfer", 0) > 0 ? TRUE : FALSE;
}

int CQueueMgr::GetTotalRequests(const std::string& jobIniPath) {
    return CIniFile(jobIniPath).GetInt(kSettings, "TotalRequests", 0);
}

int CQueueMgr::GetCurrentFileNo(const std::string& jobIniPath) {
    return CIniFile(jobIniPath).GetInt("Current", "FileNo", 0);
}

BOOL CQueueMgr::SetCurrentFileNo(const std::string& jobIniPath, int number) {
    if (JobNumberOf(jobIniPath) < 0 || !FileExists(jobIniPath))
        return FALSE;
    return CIniFile(jobIniPath).WriteInt("Current", "FileNo", static_cast<std::int16_t>(number));
}

std::vector<std::string> CQueueMgr::GetOwnDataFiles(const std::string& jobIniPath) {
    std::vector<std::string> paths;
    if (JobNumberOf(jobIniPath) < 0)
        return paths;
    const CIniFile job(jobIniPath);
    const int count = job.GetInt(kSettings, "DataFiles", 0);
    std::set<std::string> seen; // a job may have thousands of files
    for (int k = 1; k <= count; ++k) {
        std::string path = job.GetString(kFiles, Num("Data", k).c_str());
        if (IsOwnDataPath(jobIniPath, path) && seen.insert(path).second)
            paths.push_back(std::move(path));
    }
    return paths;
}

std::string CQueueMgr::GetDataFilePath(const std::string& jobIniPath, int n) {
    const std::vector<std::string> own = GetOwnDataFiles(jobIniPath);
    return GetDataFilePath(jobIniPath, n, std::set<std::string>(own.begin(), own.end()));
}

std::string CQueueMgr::GetDataFilePath(const std::string& jobIniPath, int n,
                                       const std::set<std::string>& ownFiles) {
    const CIniFile job(jobIniPath);
    const std::string request = job.GetString(kFiles, Num("File", n).c_str());
    std::string path;
    if (request.size() > 1)
        path = job.GetString(kFiles, request.substr(1).c_str());
    if (path.empty())
        path = job.GetString(kFiles, Num("Data", n).c_str());
    return ownFiles.count(path) != 0 ? path : std::string();
}

char CQueueMgr::GetDataFileType(const std::string& jobIniPath, int n) {
    const std::string request = CIniFile(jobIniPath).GetString(kFiles, Num("File", n).c_str());
    return request.empty() ? '\0' : request[0];
}

std::int64_t CQueueMgr::GetFileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}
