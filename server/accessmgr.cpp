// CAccessMgr: host access rules, pattern matching and the verdict caches.
#include "server/accessmgr.h"

#include "common/msgstring.h"
#include "common/stringtable.h"
#include "server/mainframe.h"
#include "server/serverapp.h"
#include "server/stringids.h"

#include <cctype>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kIPRules = "IP Rules";
constexpr const char* kHostRules = "Host Rules";

// Settings that are there but cannot be read (no file, a link that leads nowhere, no
// permission): their rules are unknown, so access is on and nobody is let in.
bool IsUnreadable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno != ENOENT || ::lstat(path.c_str(), &st) == 0;
    return !S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0;
}

// A field's decimal value as atol reads it (leading blanks, sign, digits), held far from
// overflow: no field of an address comes anywhere near the cap.
long long FieldValue(const std::string& field) {
    std::size_t i = 0;
    while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i])))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-'))
        negative = field[i++] == '-';
    long long value = 0;
    // Reading stops at the first character that is not a digit, so "12a" gives 12, and a field
    // without leading digits gives 0.
    for (; i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])); ++i) {
        // From 10^12 on, further digits are skipped instead of multiplied in, which keeps the
        // result below 10^13 however long the field is.
        if (value < 1000000000000LL)
            value = value * 10 + (field[i] - '0');
    }
    return negative ? -value : value;
}

// DNS labels compare without regard to ASCII case.
bool SameLabel(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    // The casts matter: tolower is undefined for a negative char, which is what a byte above 127
    // can be.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Needs both log switches and a main frame; otherwise the text is dropped. The verdicts do not
// depend on it.
void LogDetail(const std::string& text) {
    const CServerApp& app = GetServerApp();
    if (!app.m_logNetwork || !app.m_logNetworkHi)
        return;
    if (CMainFrame* frame = GetMainFrame())
        frame->WriteLog(text, LOG_INFO);
}

// Returned by value: the callers pass c_str() of the temporary, which lives until their
// AppendFormatId call has ended.
std::string VerdictWord(BOOL allow) {
    return LoadString(allow ? IDS_ALLOW : IDS_DENY);
}

} // namespace

// Without a dot, find gives npos and substr returns the whole text, so the last field needs no
// special case.
std::string FirstField(const std::string& text) {
    return text.substr(0, text.find('.'));
}

std::string StripFirstField(const std::string& text) {
    const auto dot = text.find('.');
    if (dot == std::string::npos)
        return {};
    // A run of dots counts as one separator: "10..1" leaves "1", and "10." leaves "", the same as
    // "10". The matching loops take the empty result as the end of the fields.
    const auto rest = text.find_first_not_of('.', dot);
    return rest == std::string::npos ? std::string() : text.substr(rest);
}

std::string ReverseLabels(const std::string& text) {
    std::string reversed;
    std::size_t end = text.size();
    while (true) {
        // The test for end == 0 handles a leading dot. For ".a" the second round starts with end
        // 0; end - 1 would wrap to npos, rfind would find the same dot again and the loop would
        // not end. With it the result is "a.".
        const auto dot = end == 0 ? std::string::npos : text.rfind('.', end - 1);
        const std::size_t begin = dot == std::string::npos ? 0 : dot + 1;
        reversed += text.substr(begin, end - begin);
        if (dot == std::string::npos)
            break;
        reversed += '.';
        end = dot;
    }
    return reversed;
}

CAccessMgr::CAccessMgr() : CAccessMgr(GetServerApp().GetAccessIniPath()) {}

CAccessMgr::CAccessMgr(std::string accessIniPath) : m_settings(std::move(accessIniPath)) {}

CAccessMgr::~CAccessMgr() = default;

BOOL CAccessMgr::IsAccessEnabled() const {
    if (IsUnreadable(m_settings.GetPath()))
        return TRUE;
    return m_settings.GetBool(kSettings, "AccessEnabled", FALSE);
}

BOOL CAccessMgr::GetDefaultAccess() const {
    if (IsUnreadable(m_settings.GetPath()))
        return FALSE;
    return m_settings.GetBool(kSettings, "DefaultAccess", TRUE);
}

// A failed stat gives the default stamp with size -1, which no existing file has. Two such stamps
// are equal, so a verdict reached without a file holds until the file appears.
CAccessMgr::FileStamp CAccessMgr::StampFile() const {
    struct stat st {};
    if (::stat(m_settings.GetPath().c_str(), &st) != 0)
        return {};
    FileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The change time is compared as well because a program can set the modification time back
    // after an edit, but the change time still moves.
    stamp.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

// Every rule is tested; the last one that matches decides.
std::int16_t CAccessMgr::CheckIP(const std::string& address) {
    // Taken before the rules are read. If the file changes during the loop, the verdict is saved
    // under the older stamp and the next call evaluates again.
    const FileStamp stamp = StampFile();
    // An empty m_lastAddress means that nothing is cached; the write and clear methods use this to
    // drop the entry.
    if (!m_lastAddress.empty() && address == m_lastAddress && stamp == m_addressStamp)
        return m_addressVerdict;

    std::int16_t verdict = ACCESS_NO_MATCH;
    std::string pattern;
    BOOL allow = FALSE;
    for (int n = 1; ReadIPRule(n, pattern, allow); ++n) {
        if (!MatchIP(pattern, address))
            continue;
        verdict = allow ? ACCESS_ALLOW : ACCESS_DENY;
        CMsgString msg;
        msg.AppendFormatId(IDS_IP_MATCHES, address.c_str(), pattern.c_str(),
                           VerdictWord(allow).c_str());
        LogDetail(msg);
    }
    // ACCESS_NO_MATCH is cached like the other verdicts. A repeated address returns early, so its
    // rule matches are not logged again.
    m_lastAddress = address;
    m_addressVerdict = verdict;
    m_addressStamp = stamp;
    return verdict;
}

std::int16_t CAccessMgr::CheckHost(const std::string& name) {
    const FileStamp stamp = StampFile();
    // SameLabel gets whole names here; it compares byte by byte, so the dots need no treatment.
    if (!m_lastName.empty() && SameLabel(name, m_lastName) && stamp == m_nameStamp)
        return m_nameVerdict;

    std::int16_t verdict = ACCESS_NO_MATCH;
    std::string pattern;
    BOOL allow = FALSE;
    for (int n = 1; ReadHostRule(n, pattern, allow); ++n) {
        if (!MatchHost(pattern, name))
            continue;
        verdict = allow ? ACCESS_ALLOW : ACCESS_DENY;
        CMsgString msg;
        msg.AppendFormatId(IDS_HOSTNAME_MATCHES, name.c_str(), pattern.c_str(),
                           VerdictWord(allow).c_str());
        LogDetail(msg);
    }
    // The default is resolved before the verdict is cached. DefaultAccess comes from the same file
    // as the rules, so the stamp covers a change to it too.
    if (verdict == ACCESS_NO_MATCH) {
        const BOOL def = GetDefaultAccess();
        verdict = def ? ACCESS_ALLOW : ACCESS_DENY;
        CMsgString msg;
        msg.AppendFormatId(IDS_NO_MATCH_DEFAULT_RULE, name.c_str(), VerdictWord(def).c_str());
        LogDetail(msg);
    }
    m_lastName = name;
    m_nameVerdict = verdict;
    m_nameStamp = stamp;
    return verdict;
}

// Fields compare from the left; "*" matches the rest; 010 equals 10.
BOOL CAccessMgr::MatchIP(const std::string& pattern, const std::string& address) {
    if (pattern == address)
        return TRUE;
    std::string p = pattern;
    std::string a = address;
    while (true) {
        if (p.empty() && a.empty())
            return TRUE;
        if (p.empty() || a.empty())
            return FALSE;
        const std::string pf = FirstField(p);
        const std::string af = FirstField(a);
        if (pf == "*")
            return TRUE;
        if (pf != af && FieldValue(pf) != FieldValue(af))
            return FALSE;
        p = StripFirstField(p);
        a = StripFirstField(a);
    }
}

// Labels compare from the last one backwards; "*" matches whatever is left of a
// non-empty remainder.
BOOL CAccessMgr::MatchHost(const std::string& pattern, const std::string& name) {
    if (SameLabel(pattern, name))
        return TRUE;
    // Reversing puts the top label first, so the comparison can run left to right as in MatchIP.
    // "*.example.org" becomes "org.example.*" and matches a.b.example.org; against example.org the
    // name is used up before the "*", giving FALSE.
    std::string p = ReverseLabels(pattern);
    std::string h = ReverseLabels(name);
    while (true) {
        if (p.empty() && h.empty())
            return TRUE;
        if (p.empty() || h.empty())
            return FALSE;
        const std::string pl = FirstField(p);
        if (pl == "*")
            return TRUE;
        if (!SameLabel(pl, FirstField(h)))
            return FALSE;
        p = StripFirstField(p);
        h = StripFirstField(h);
    }
}

// On FALSE, pattern and allow keep their former values, so callers must look at the result first.
BOOL CAccessMgr::ReadRule(const char* section, int n, std::string& pattern, BOOL& allow) const {
    const std::string key = "r" + std::to_string(n);
    const std::string value = m_settings.GetString(section, key.c_str());
    const auto comma = value.find(',');
    if (comma == std::string::npos)
        return FALSE;
    pattern = value.substr(0, comma);
    // One character after the comma decides: "10.*,1" allows, while "10.*,0" and "10.*," deny. The
    // size test covers a comma at the very end.
    allow = comma + 1 < value.size() && value[comma + 1] == '1';
    return TRUE;
}

void CAccessMgr::WriteRule(const char* section, int n, const std::string& pattern, BOOL allow) {
    const std::string key = "r" + std::to_string(n);
    // Only the value 1 is stored as allow; every other value goes to the denying side, as in
    // ReadRule.
    m_settings.WriteString(section, key.c_str(), pattern + (allow == 1 ? ",1" : ",0"));
}

BOOL CAccessMgr::ReadIPRule(int n, std::string& pattern, BOOL& allow) const {
    return ReadRule(kIPRules, n, pattern, allow);
}

BOOL CAccessMgr::ReadHostRule(int n, std::string& pattern, BOOL& allow) const {
    return ReadRule(kHostRules, n, pattern, allow);
}

void CAccessMgr::WriteIPRule(int n, const std::string& pattern, BOOL allow) {
    WriteRule(kIPRules, n, pattern, allow);
    // Drops the cached verdict at once, without relying on the stamp to tell the new file from the
    // old one.
    m_lastAddress.clear();
}

void CAccessMgr::WriteHostRule(int n, const std::string& pattern, BOOL allow) {
    WriteRule(kHostRules, n, pattern, allow);
    m_lastName.clear();
}

void CAccessMgr::ClearIPRules() {
    m_settings.DeleteKey(kIPRules, nullptr);
    m_lastAddress.clear();
}

void CAccessMgr::ClearHostRules() {
    m_settings.DeleteKey(kHostRules, nullptr);
    // The IP verdict stays cached, since CheckIP does not read this section.
    m_lastName.clear();
}
