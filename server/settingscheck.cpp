// Settings files that are there but cannot be used: why, for the log and the operator.
#include "server/settingscheck.h"

#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "server/mainframe.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "server/stringids.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

// The checks run in order: stat, file type, a trial open, then the content if asked. The first to
// fail gives the reason. ReportUnreadableQueueSettings puts these reasons in the log and the
// message box.
std::string SettingsProblem(const std::string& path, bool missingIsFine, bool emptyIsProblem) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        // Only ENOENT is excused: a path blocked by permissions is reported even when
        // missingIsFine.
        return err == ENOENT && missingIsFine ? std::string() : std::strerror(err);
    }
    // stat follows links, so a link to a regular file passes.
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a file";
    std::ifstream in(path, std::ios::binary);
    // A failed open need not set errno; EACCES then stands in, so the result is never "Success".
    if (!in)
        return std::strerror(errno != 0 ? errno : EACCES);
    if (emptyIsProblem && !HasSettingsText(path))
        return "it is empty";
    return {};
}

bool HasSettingsText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stops at the first non-blank byte. A file that cannot be opened yields no bytes and so
    // counts as blank.
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
        const char c = *it;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return true;
    }
    return false;
}

void ReportUnreadableQueueSettings(CQueueMgr& queues) {
    CMainFrame* frame = GetMainFrame();
    std::string box;
    for (const std::string& queue : GetServerApp().GetQueueNames()) {
        const std::string path = queues.GetQueueIniPath(queue);
        // A queue without its directory is another fault, told where the directory is used.
        struct stat dir {};
        // For "/q/lp/queue.ini" this tests "/q/lp".
        if (path.empty() || ::stat(path.substr(0, path.rfind('/')).c_str(), &dir) != 0 ||
            !S_ISDIR(dir.st_mode))
            continue;
        // Here a missing file is a problem too.
        const std::string problem = SettingsProblem(path, false, true);
        if (problem.empty())
            continue;
        CMsgString text;
        text.AppendFormatId(IDS_QUEUE_SETTINGS_UNREADABLE, queue.c_str(), path.c_str(),
                            problem.c_str());
        // Without a frame the log line is dropped, but the box still gets the text.
        if (frame)
            frame->WriteLog(text, LOG_ERROR);
        box += (box.empty() ? "" : "\n") + text;
    }
    if (!box.empty())
        platform::AfxMessageBox(box, platform::MB_ICONEXCLAMATION);
}
