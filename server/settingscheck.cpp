// Settings files that are there but cannot be used: why, for the log and the operator.
#include "server/settingscheck.h"

#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "server/mainframe.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "server/stringids.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The settings file opened for reading, or -1 (errno set). Opening a FIFO would wait for
// a writer: the open does not wait, and what is no regular file is refused (EINVAL).
int OpenSettingsFile(const std::string& path) {
    // O_NONBLOCK only keeps the open from waiting on a FIFO; reads of a regular file are not
    // affected by it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Checked on the descriptor, not the path, so the answer holds for the very file that was
    // opened even if the path was replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after the close, which may change errno itself; SettingsProblem turns this value
        // into its text.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

} // namespace

// Goes from cheap to costly: stat for existence and type, an open for read permission, then the
// contents if asked. The first problem found is the one returned, as a phrase the callers put into
// their messages.
std::string SettingsProblem(const std::string& path, bool missingIsFine, bool emptyIsProblem) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Kept at once, because the lstat and readlink below may overwrite errno.
        const int err = errno;
        struct stat link {};
        // stat follows links, so ENOENT also comes from a link whose target is gone; lstat looks
        // at the link itself. This is a problem even with missingIsFine, since somebody did set up
        // a file here.
        if (err == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char target[4096] = {};
            // readlink adds no terminator: the zeroed array and the byte held back supply it.
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
            return std::string("it is a link to ") + (n > 0 ? target : "a file") +
                   ", which does not exist";
        }
        // missingIsFine excuses ENOENT alone; EACCES on a parent directory, say, is still told.
        return err == ENOENT && missingIsFine ? std::string() : std::strerror(err);
    }
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a file";
    // stat succeeds without read permission on the file, so only a real open shows whether it can
    // be read.
    const int fd = OpenSettingsFile(path);
    if (fd < 0)
        return std::strerror(errno != 0 ? errno : EACCES);
    ::close(fd);
    if (emptyIsProblem && !HasSettingsText(path))
        return "it is empty";
    return {};
}

bool HasSettingsText(const std::string& path) {
    const int fd = OpenSettingsFile(path);
    if (fd < 0)
        return false;
    char buf[4096];
    ssize_t n = 0;
    bool text = false;
    while (!text && (n = ::read(fd, buf, sizeof buf)) > 0) {
        // Testing text in the loop condition ends the scan at the first non-blank, before a later
        // blank could set it back to false.
        for (ssize_t i = 0; i < n && !text; ++i)
            text = buf[i] != ' ' && buf[i] != '\t' && buf[i] != '\r' && buf[i] != '\n';
    }
    ::close(fd);
    return text;
}

bool ReportUnusableSettingsFile(const std::string& path) {
    const std::string problem = SettingsProblem(path, true, false);
    if (problem.empty())
        return true;
    CMsgString text;
    text.AppendFormatId(IDS_SETTINGS_FILE_UNUSABLE, path.c_str(), problem.c_str());
    platform::AfxMessageBox(text, platform::MB_ICONSTOP);
    return false;
}

void ReportUnreadableServerSettings() {
    const struct {
        std::string path;
        UINT id;
    } files[] = {
        {platform::ResolveInWindowsDirectory("win.ini"), IDS_PRINTER_SETTINGS_UNREADABLE},
        {GetServerApp().GetAccessIniPath(), IDS_ACCESS_SETTINGS_UNREADABLE},
    };
    std::string box;
    for (const auto& file : files) {
        const std::string problem = SettingsProblem(file.path, true, false);
        if (problem.empty())
            continue;
        CMsgString text;
        text.AppendFormatId(file.id, file.path.c_str(), problem.c_str());
        // Without a main frame the log line is skipped, but the problem still reaches the message
        // box.
        if (CMainFrame* frame = GetMainFrame())
            frame->WriteLog(text, LOG_ERROR);
        box += (box.empty() ? "" : "\n") + text;
    }
    if (!box.empty())
        platform::AfxMessageBox(box, platform::MB_ICONEXCLAMATION);
}

void ReportUnreadableQueueSettings(CQueueMgr& queues) {
    CMainFrame* frame = GetMainFrame();
    std::string box;
    for (const std::string& queue : GetServerApp().GetQueueNames()) {
        const std::string path = queues.GetQueueIniPath(queue);
        // A queue without its directory is another fault, told where the directory is used.
        struct stat dir {};
        if (path.empty() || ::stat(path.substr(0, path.rfind('/')).c_str(), &dir) != 0 ||
            !S_ISDIR(dir.st_mode))
            continue;
        // Stricter than for the server's files: a missing queue.ini, or one of blanks only, is a
        // problem too.
        const std::string problem = SettingsProblem(path, false, true);
        if (problem.empty())
            continue;
        CMsgString text;
        text.AppendFormatId(IDS_QUEUE_SETTINGS_UNREADABLE, queue.c_str(), path.c_str(),
                            problem.c_str());
        if (frame)
            frame->WriteLog(text, LOG_ERROR);
        box += (box.empty() ? "" : "\n") + text;
    }
    if (!box.empty())
        platform::AfxMessageBox(box, platform::MB_ICONEXCLAMATION);
}
