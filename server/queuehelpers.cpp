// Logging, path and file helpers of the queue manager.
#include "server/queuehelpers.h"

#include "common/stringtable.h"
#include "platform/crt.h"
#include "server/mainframe.h"
#include "server/serverapp.h"
#include "server/stringids.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstring>

namespace queuehelpers {

void Log(const std::string& text, int level) {
    if (CMainFrame* frame = GetMainFrame())
        frame->WriteLog(text, level);
}

// The variable arguments are not type-checked, so they must match the placeholders of the loaded
// string in order and type; callers pass c_str() for text.
std::string FormatId(UINT id, ...) {
    const std::string format = LoadString(id);
    CMsgString text;
    // An id without text yields a message naming the id, and the arguments are never read.
    if (format.empty()) {
        text.AppendFormatId(IDS_UNKNOWN_MESSAGE_ID, static_cast<int>(id));
        return text;
    }
    va_list args;
    va_start(args, id);
    text.AppendFormatV(format.c_str(), args);
    va_end(args);
    return text;
}

// Repeats the formatting of FormatId because a variadic function cannot hand its "..." on to
// another one; keep the two in step.
void LogId(int level, UINT id, ...) {
    const std::string format = LoadString(id);
    CMsgString text;
    if (format.empty()) {
        text.AppendFormatId(IDS_UNKNOWN_MESSAGE_ID, static_cast<int>(id));
    } else {
        va_list args;
        va_start(args, id);
        text.AppendFormatV(format.c_str(), args);
        va_end(args);
    }
    Log(text, level);
}

bool LogQueueOn() {
    return GetServerApp().m_logQueue != 0;
}
// The detail flag counts only while the main queue flag is set too.
bool LogQueueHiOn() {
    return GetServerApp().m_logQueue && GetServerApp().m_logQueueHi;
}
bool LogPrintOn() {
    return GetServerApp().m_logPrint != 0;
}
bool LogPrintHiOn() {
    return GetServerApp().m_logPrint && GetServerApp().m_logPrintHi;
}

std::string ErrorText(int err) {
    char buf[256];
    // The GNU strerror_r returns its text, which need not be in buf.
    return ::strerror_r(err, buf, sizeof buf);
}

// Only A to Z are folded; other bytes, such as those of accented letters, stay as they are.
std::string PathKey(const std::string& path) {
    std::string key = path;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

std::string JoinDir(const std::string& dir, const std::string& name) {
    std::string d = dir;
    // Stopping at one character keeps the root "/" intact.
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    if (d == "/")
        return "/" + name;
    return d + "/" + name;
}

std::string DirOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    std::string d = path.substr(0, slash);
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    // For "/cf1.ini" the part before the slash is empty, which means the root.
    return d.empty() ? "/" : d;
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int NumberedName(const std::string& name, const char* prefix, const char* suffix) {
    const std::size_t p = std::strlen(prefix);
    const std::size_t s = std::strlen(suffix);
    // Using <= demands at least one character between prefix and suffix, so digits[0] below
    // exists.
    if (name.size() <= p + s || name.compare(0, p, prefix) != 0 ||
        name.compare(name.size() - s, s, suffix) != 0)
        return -1;
    const std::string digits = name.substr(p, name.size() - p - s);
    // Four digits cap the number at 9999, and refusing a leading zero leaves one spelling per
    // number: "cf12.ini" gives 12, "cf012.ini" gives -1.
    if (digits.size() > 4 || digits[0] == '0')
        return -1;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// lstat does not follow links, so a dangling symbolic link counts as existing, whereas IsDirectory
// follows them.
bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Shorten(const std::string& text, std::size_t max) {
    if (text.size() <= max)
        return text;
    // The dots come on top of max: 250 bytes cut at 200 return 203.
    return text.substr(0, max) + "...";
}

} // namespace queuehelpers
