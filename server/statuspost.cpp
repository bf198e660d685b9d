// CQueueMgr's status records: posting with a date and job records from a job INI.
#include "server/queuemgr.h"

#include "common/inifile.h"
#include "platform/crt.h"
#include "server/mainframe.h"

#include <sys/stat.h>

#include <ctime>

namespace {

// ctime text without its line feed.
std::string CTimeText(std::time_t t) {
    std::string text = platform::FormatCTime(t);
    const auto nl = text.find('\n');
    if (nl != std::string::npos)
        text.erase(nl);
    return text;
}

} // namespace

void CQueueMgr::PostStatus(CStatusRecord& record) {
    if (record.find("Date") == record.end())
        record["Date"] = CTimeText(std::time(nullptr));
    if (CMainFrame* frame = GetMainFrame())
        frame->NotifyStatusDocs(record);
}

void CQueueMgr::SendJobStatus(CStatusRecord& record, const CIniFile& jobIni) {
    record["Seqno"] = jobIni.GetString("Settings", "Seqno");
    record["UserID"] = jobIni.GetString("Settings", "UserID");
    record["Host"] = jobIni.GetString("Settings", "Host");
    if (IsHeld(jobIni))
        record["Activity"] = "Hold";
    else if (jobIni.GetInt("Settings", "Xfer", 0) != 0)
        record["Activity"] = "Xfer";
    else
        record["Activity"] = "Wait";
    // The date of the job is the time stamp of its first data file.
    std::string date;
    if (!jobIni.GetString("Files", "File1").empty()) {
        const std::string path = GetDataFilePath(jobIni.GetPath(), 1);
        struct stat st {};
        if (!path.empty() && ::stat(path.c_str(), &st) == 0)
            date = CTimeText(st.st_mtime);
    }
    record["Date"] = date;
    record["Title"] = jobIni.GetString("Settings", "Title");
    PostStatus(record);
}
