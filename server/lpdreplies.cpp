// CQueueMgr's LPD replies: job lines of the queue-state replies and removal of jobs.
#include "server/queuemgr.h"

#include "common/inifile.h"
#include "common/msgstring.h"
#include "platform/crt.h"
#include "server/mainframe.h"
#include "server/printengine.h"
#include "server/queuehelpers.h"

#include <sys/stat.h>

#include <map>
#include <vector>

using namespace queuehelpers;

namespace {

// SplitOperands, SelectOwnedJobs, SelectMatchingJobs, ShowStatus, IsPrintingJob.

constexpr const char* kSettings = "Settings";
// The reply texts are held in strings of at most this many characters.
constexpr std::size_t kMaxReply = 32767;

using WordSet = std::map<std::string, std::string>;

// Splits an operand list at blanks and tabs; with an agent, the first word is the agent
// and the others go into the set.
void SplitOperands(std::string list, std::string* agent, WordSet& words) {
    bool first = true;
    // Each pass cuts one word off the front, so the list shrinks until it is empty or holds only
    // blanks. " bob 12" gives "bob", leaves " 12", then gives "12".
    while (!list.empty()) {
        const auto start = list.find_first_not_of(" \t");
        if (start == std::string::npos)
            break;
        const auto end = list.find_first_of(" \t", start);
        const std::string word = list.substr(start, end == std::string::npos ? end : end - start);
        list.erase(0, end == std::string::npos ? list.size() : end);
        // Without an agent pointer the first word is an operand like the others: "bob 12" puts
        // both words into the set, while with an agent only "12" goes there. A repeated word is
        // stored once. The agent is left untouched when the list has no word.
        if (first && agent)
            *agent = word;
        else
            words[word] = "x";
        first = false;
    }
}

// The sequence numbers are read from the job files again just for the log, so nothing is opened
// when this logging is off.
void LogFoundJobs(const std::string& queue, const std::vector<std::string>& jobs) {
    if (!LogQueueHiOn())
        return;
    if (jobs.empty()) {
        Log("No matching jobs", LOG_INFO);
        return;
    }
    for (const std::string& job : jobs) {
        CMsgString text;
        text.AppendFormat("Found match in job %s:%d", queue.c_str(),
                          CIniFile(job).GetInt(kSettings, "Seqno", 0));
        Log(text, LOG_INFO);
    }
}

// The jobs the agent may remove. A user removes only jobs of the same user name that were
// submitted from the address asking now; "root" removes any job, but only when asking from
// this machine and a reserved port (elsewhere, or from any port a user can bind, anyone can
// call himself root). The clients' own words for "all": BSD lprm sends the agent "-all"
// (its "lprm -" by root), taken as root's request for every job where root would be; LPRng's
// "lprm all" sends the word "all", which stands for every job the agent may remove.
std::vector<std::string> SelectOwnedJobs(CQueueMgr& mgr, const std::string& queue,
                                         const std::string& list, const std::string& address,
                                         bool rootAllowed) {
    if (LogQueueHiOn()) {
        CMsgString text;
        text.AppendFormat("GetOwnedFiles, queue '%s', list '%s'", queue.c_str(), list.c_str());
        Log(text, LOG_INFO);
    }
    std::string agent;
    WordSet words;
    SplitOperands(list, &agent, words);
    const bool root = (agent == "root" || agent == "-all") && rootAllowed;
    if (words.count("all") != 0)
        words.clear();
    std::vector<std::string> selected;
    for (const std::string& job : mgr.GetQueueJobs(queue)) {
        const CIniFile ini(job);
        const std::string user = ini.GetString(kSettings, "UserID");
        const std::string seqno = ini.GetString(kSettings, "Seqno");
        if (LogQueueHiOn()) {
            CMsgString text;
            text.AppendFormat("Checking agent '%s' job %s user '%s' seqno '%s'", agent.c_str(),
                              job.c_str(), user.c_str(), seqno.c_str());
            Log(text, LOG_INFO);
        }
        bool take;
        if (root)
            take = words.empty() || words.count(user) != 0 || words.count(seqno) != 0;
        else
            take = !agent.empty() && user == agent &&
                   ini.GetString(kSettings, "Address") == address &&
                   (words.empty() || words.count(seqno) != 0);
        if (take)
            selected.push_back(job);
    }
    LogFoundJobs(queue, selected);
    return selected;
}

std::vector<std::string> SelectMatchingJobs(CQueueMgr& mgr, const std::string& queue,
                                            const std::string& list) {
    if (LogQueueHiOn()) {
        CMsgString text;
        text.AppendFormat("GetMatchingFiles, queue '%s', list '%s'", queue.c_str(), list.c_str());
        Log(text, LOG_INFO);
    }
    WordSet words;
    SplitOperands(list, nullptr, words);
    std::vector<std::string> selected;
    for (const std::string& job : mgr.GetQueueJobs(queue)) {
        // A listed job whose file has gone is no job to show.
        if (!FileExists(job))
            continue;
        if (words.empty()) {
            selected.push_back(job);
            continue;
        }
        const CIniFile ini(job);
        const std::string user = ini.GetString(kSettings, "UserID");
        const std::string seqno = ini.GetString(kSettings, "Seqno");
        if (LogQueueHiOn()) {
            CMsgString text;
            text.AppendFormat("Checking job %s user '%s' seqno '%s'", job.c_str(), user.c_str(),
                              seqno.c_str());
            Log(text, LOG_INFO);
        }
        if (words.count(user) != 0 || words.count(seqno) != 0)
            selected.push_back(job);
    }
    LogFoundJobs(queue, selected);
    return selected;
}

// One queue-state line of a job.
std::string ShowStatus(const std::string& job, bool longForm) {
    if (LogQueueHiOn()) {
        CMsgString text;
        text.AppendFormat("ShowStatus on file %s, verbose %s", job.c_str(),
                          longForm ? "on" : "off");
        Log(text, LOG_INFO);
    }
    const CIniFile ini(job);
    const std::string seqno = ini.GetString(kSettings, "Seqno");
    const std::string user = ini.GetString(kSettings, "UserID", "<nobody>");
    const int dataFiles = ini.GetInt(kSettings, "DataFiles", 0);

    // The files: their names when there are several, else the title.
    std::string files;
    // A count of 0 or 1 uses the title; Name1, Name2 and so on are read only from two files up.
    if (dataFiles > 1) {
        for (int k = 1; k <= dataFiles; ++k) {
            const std::string name = ini.GetString(kSettings, ("Name" + std::to_string(k)).c_str());
            if (files.empty()) {
                // The first name is taken whole, whatever its length. The format's width of 44
                // pads but never cuts, so a longer name pushes the size to the right.
                files = name;
            } else if (name.size() + files.size() > 42) {
                // Together with the ", " between them, 42 characters just fill the 44-wide column:
                // 30 characters and a name of 12 still fit, while a name of 13 ends the list with
                // " ...".
                files += " ...";
                break;
            } else {
                files += ", " + name;
            }
        }
    } else {
        files = ini.GetString(kSettings, "Title");
    }
    // Reached when the names or the title are empty, so the column still says something, such as
    // "0 files".
    if (files.empty())
        files = std::to_string(dataFiles) + " files";

    // The sum is 64 bits wide, as several large data files can exceed what an int holds.
    std::int64_t size = 0;
    for (int k = 1; k <= dataFiles; ++k)
        size += CQueueMgr::GetFileSize(CQueueMgr::GetDataFilePath(job, k));

    CMsgString line;
    if (!longForm) {
        line.AppendFormat("%5s %-9s%-44s %lld\n", seqno.c_str(), user.c_str(), files.c_str(),
                          static_cast<long long>(size));
        return line;
    }
    // The long format below has no newline of its own; the date text must bring it, and so this
    // fallback ends in one too.
    std::string date = "<can't get date>\n";
    struct stat st {};
    const std::string first = CQueueMgr::GetDataFilePath(job, 1);
    // The date shown is the last modification time of the first data file, not a value from the
    // job's settings.
    if (!first.empty() && ::stat(first.c_str(), &st) == 0)
        date = platform::FormatCTime(st.st_mtime);
    line.AppendFormat("%5s %-9s%-44s %-10lld %s", seqno.c_str(), user.c_str(), files.c_str(),
                      static_cast<long long>(size), date.c_str());
    return line;
}

// A job the print engine has in hand: its files must not go away under it.
bool IsPrintingJob(const std::string& job) {
    return CQueueMgr::IsPrinting(CIniFile(job));
}

} // namespace

// The list holds user names and sequence numbers only; no agent comes first, as it does for
// RemoveJob.
std::string CQueueMgr::GetStatus(const std::string& queue, BOOL longForm, const std::string& list) {
    if (LogQueueOn()) {
        CMsgString text;
        text.AppendFormat("GetStatus %s, queue '%s', list '%s'", longForm ? "long" : "short",
                          queue.c_str(), list.c_str());
        Log(text, LOG_INFO);
    }
    std::string result;
    for (const std::string& job : SelectMatchingJobs(*this, queue, list)) {
        const std::string line = ShowStatus(job, longForm != FALSE);
        // Only whole lines are sent, and the first one that does not fit ends the reply. With
        // 32700 characters so far, a line of 66 is still added and one of 67 is not.
        if (result.size() + line.size() > kMaxReply - 1)
            break;
        result += line;
    }
    return result;
}

std::string CQueueMgr::RemoveJob(const std::string& queue, const std::string& list,
                                 const std::string& address, bool rootAllowed) {
    if (LogQueueOn()) {
        CMsgString text;
        text.AppendFormat("RemoveJob queue '%s' list '%s'", queue.c_str(), list.c_str());
        Log(text, LOG_INFO);
    }
    std::string result;
    if (IsHeldForMove(queue)) {
        Log("Queue '" + queue + "' is being moved by the administrator; nothing removed",
            LOG_WARNING);
        return result;
    }
    CStatusRecord record{{"Action", "RemoveItem"}, {"QueueName", queue}};
    for (const std::string& job : SelectOwnedJobs(*this, queue, list, address, rootAllowed)) {
        const std::string seqno = CIniFile(job).GetString(kSettings, "Seqno");
        if (IsPrintingJob(job)) {
            // Its files stay until the engine lets go of them: the engine drops the job
            // and removes them itself when its driver returns.
            CMsgString text;
            if (CancelPrintJob(job)) {
                text.AppendFormat("Job %s:%s is printing, cancelled", queue.c_str(), seqno.c_str());
                Log(text, LOG_INFO);
                CMsgString line;
                line.AppendFormat("Removed %s:%s\n", queue.c_str(), seqno.c_str());
                if (result.size() + line.size() <= kMaxReply)
                    result += line;
            } else {
                text.AppendFormat("Job %s:%s is printing, not removed", queue.c_str(),
                                  seqno.c_str());
                Log(text, LOG_WARNING);
            }
            continue;
        }
        CMsgString line;
        line.AppendFormat("Removed %s:%s\n", queue.c_str(), seqno.c_str());
        if (result.size() + line.size() <= kMaxReply)
            result += line;
        RemoveJobFiles(queue, job, TRUE);
        record["Seqno"] = seqno;
        PostStatus(record);
    }
    return result;
}
