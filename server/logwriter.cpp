// The log writer: one line per entry in the day's log file and the log window, the
// "Time:" stamps, and the purge of old log files.
#include "common/inifile.h"
#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/crt.h"
#include "platform/msgbox.h"
#include "server/mainframe.h"
#include "server/serverapp.h"
#include "server/stringids.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Any level outside the four known ones still yields a word, so an entry with an odd level is
// written, not lost.
std::string LevelWord(int level) {
    switch (level) {
    case LOG_INFO:
        return LoadString(IDS_LEVEL_INFORMATION);
    case LOG_WARNING:
        return LoadString(IDS_LEVEL_WARNING);
    case LOG_ERROR:
        return LoadString(IDS_LEVEL_ERROR);
    case LOG_ABORT:
        return LoadString(IDS_LEVEL_ABORT);
    default:
        return LoadString(IDS_LEVEL_UNKNOWN);
    }
}

// When there is no line break, find_first_of gives npos and substr returns the whole text.
// "a\r\nb" gives "a", and text that starts with a line break gives an empty string.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

} // namespace

void CMainFrame::SetLogStampInterval(int minutes) {
    // 64 bits: a large setting must not wrap into a negative interval.
    m_stampInterval = static_cast<std::int64_t>(minutes) * 60;
}

void CMainFrame::WriteLog(const std::string& text, int level) {
    const std::string first = FirstLine(text);
    // Text that is empty or starts with a line break leaves no entry at all: no stamp, no file
    // access, no window line.
    if (first.empty())
        return;
    CMsgString line;
    line.AppendFormat("%s: %s", LevelWord(level).c_str(), first.c_str());

    std::string stamp;
    const std::time_t now = std::time(nullptr);
    // The comparison is strict. With 60 minutes the interval is 3600, so after a stamp at second
    // 1000 the next one comes with the first entry at second 4601 or later. No timer is involved;
    // a quiet log gets no stamps.
    if (static_cast<std::int64_t>(now) > static_cast<std::int64_t>(m_lastStamp) + m_stampInterval) {
        m_lastStamp = now;
        CMsgString s;
        s.AppendFormatId(IDS_TIME, platform::FormatCTime(now).c_str());
        stamp = s;
    }

    CServerApp& app = GetServerApp();
    // The path is worked out anew for each entry, so the first entry after midnight already goes
    // to the new day's file. The call can also post the daily purge.
    const std::string path = app.GetLogFilePath();
    // The file is open only for the length of one entry. Append mode creates it when the day's
    // file does not exist yet.
    if (std::FILE* f = std::fopen(path.c_str(), "a")) {
        // An empty stamp writes nothing. No line break is added after the stamp here, so it has to
        // come with the stamp text itself.
        std::fputs(stamp.c_str(), f);
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
        std::fclose(f);
        // A successful open ends the shortage, so a later one gets its own line on standard error.
        m_logShort = false;
    } else if (errno == EMFILE || errno == ENFILE) {
        // No descriptor to spare for a moment: one line on standard error while it
        // lasts, not a box for every entry; the log window still shows the entry.
        if (!m_logShort) {
            CMsgString msg;
            msg.AppendFormatId(IDS_CANT_OPEN_LOG_FILE, path.c_str());
            std::fprintf(stderr, "%s: %s\n", msg.c_str(), std::strerror(errno));
        }
        m_logShort = true;
    } else {
        // Any other failure to open, such as a missing directory, shows a box for each entry
        // affected.
        CMsgString msg;
        msg.AppendFormatId(IDS_CANT_OPEN_LOG_FILE, path.c_str());
        platform::AfxMessageBox(msg, platform::MB_ICONEXCLAMATION);
    }

    // The window gets the stamp without its line break. This has to come after the file write,
    // which needs the uncut text.
    stamp = FirstLine(stamp);
    const auto slash = path.rfind('/');
    const std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
    // Without a log window an error opens one, which then reads the file.
    if (!app.ShowInLogWindow(stamp, line, title) && level >= LOG_ERROR && app.IsMainWindowSet() &&
        app.GetMainFrame() == this)
        app.OpenWindow(IDR_LOG);
}

void CMainFrame::LogMessage(UINT id, int level) {
    std::string text = LoadString(id);
    // WriteLog drops empty text, so an id without a string would vanish from the log. A message
    // that carries the id number takes its place.
    if (text.empty()) {
        CMsgString msg;
        msg.AppendFormatId(IDS_UNKNOWN_MESSAGE_ID, static_cast<int>(id));
        text = msg;
    }
    WriteLog(text, level);
}

LRESULT CMainFrame::OnPurgeLogs() {
    SetStatusTextId(IDS_CHECKING_LOG_PURGE);
    GetServerApp().PurgeLogFiles();
    SetStatusTextId(AFX_IDS_IDLEMESSAGE);
    return 1;
}

// Builds the name from the local date and stores it in m_logFileName on the way. With tm_year 100,
// tm_mon 0 and tm_mday 9 the name is "20000109.log".
std::string CServerApp::GetLogFilePath() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02d%02d.log", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    m_logFileName = name;
    // True on the first call after the day of the month changes, once a main frame exists.
    // m_logDay is set before the post, so later calls that day post nothing. The purge is posted,
    // not called, because WriteLog calls this method and the purge itself calls WriteLog.
    if (m_mainFrame && local.tm_mday != m_logDay) {
        m_logDay = local.tm_mday;
        platform::PostMessage(m_mainFrame->GetSafeHwnd(), WM_PURGE_LOGS, 0, 0);
    }
    // Plain concatenation: m_logDir has to end with a slash, or be empty for the current
    // directory.
    return m_logDir + m_logFileName;
}

void CServerApp::PurgeLogFiles() {
    std::string dir = m_logDir;
    // With no log directory set, nothing is purged, so *.log files in the current directory are
    // left alone.
    if (dir.empty())
        return;
    // Stops at one character, so that the root directory "/" does not become an empty path.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (::access(dir.c_str(), R_OK | W_OK | X_OK) != 0 && m_mainFrame) {
        CMsgString msg;
        msg.AppendFormatId(IDS_CANT_GO_TO_LOG_DIR, dir.c_str(), std::strerror(errno));
        m_mainFrame->WriteLog(msg, LOG_ERROR);
    }
    std::vector<std::string> files;
    ListFiles("*.log", dir, files);

    // 64 bits: a large LogfileExpire must not wrap into a cut-off that purges everything.
    const std::int64_t expiry =
        static_cast<std::int64_t>(CIniFile(GetIniPath()).GetInt("Settings", "LogfileExpire", 7)) *
        86400;
    // The default of 7 days gives 604800 seconds. A file last written exactly at the cut-off
    // stays; one that is a second older goes.
    const std::int64_t cutoff = static_cast<std::int64_t>(std::time(nullptr)) - expiry;
    for (const std::string& file : files) {
        struct stat st {};
        // A file that cannot be examined, for instance because it has gone since the listing, is
        // passed over silently.
        if (::stat(file.c_str(), &st) != 0 || static_cast<std::int64_t>(st.st_mtime) >= cutoff)
            continue;
        CMsgString msg;
        if (::unlink(file.c_str()) != 0) {
            msg.AppendFormatId(IDS_PURGING_LOGFILE_ERROR, file.c_str(), std::strerror(errno));
            if (m_mainFrame)
                m_mainFrame->WriteLog(msg, LOG_WARNING);
        } else {
            msg.AppendFormatId(IDS_PURGING_LOGFILE, file.c_str());
            if (m_mainFrame)
                m_mainFrame->WriteLog(msg, LOG_INFO);
        }
    }
}
