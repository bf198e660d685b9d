// CAccessMgr: the host access rules of "access.ini" and their evaluation for new clients.
//
// Design notes:
// - Two ordered rule lists, [IP Rules] and [Host Rules], keys r1, r2, ... without gaps,
//   each "pattern,1" (allow) or "pattern,0" (deny); the last matching rule decides.
// - Verdicts: 0 no rule matched, 1 allow, 2 deny. A host name that no rule matches gets
//   [Settings] DefaultAccess.
// - CheckIP and CheckHost keep a one-entry cache each. A cached verdict holds only while
//   "access.ini" is the file it was read from (identity, size and times), so a rule
//   written by the sheet, by hand or by another program applies to the next client.
// - Host names compare without regard to case, as DNS names do.
#pragma once

#include "common/inifile.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <string>

inline constexpr std::int16_t ACCESS_NO_MATCH = 0;
inline constexpr std::int16_t ACCESS_ALLOW = 1;
inline constexpr std::int16_t ACCESS_DENY = 2;

// The text before the first dot.
std::string FirstField(const std::string& text);
// The text after the first field and the dots that follow it.
std::string StripFirstField(const std::string& text);
// The dot-separated labels in reverse order: a.b.c becomes c.b.a.
std::string ReverseLabels(const std::string& text);

class CAccessMgr {
public:
    // Binds to the server's "access.ini".
    CAccessMgr();
    explicit CAccessMgr(std::string accessIniPath);
    virtual ~CAccessMgr();
    CAccessMgr(const CAccessMgr&) = delete;
    CAccessMgr& operator=(const CAccessMgr&) = delete;

    // [Settings] switches, read anew on every call.
    BOOL IsAccessEnabled() const;
    BOOL GetDefaultAccess() const;

    // Verdict of the IP rules for a dotted address: ACCESS_NO_MATCH, _ALLOW or _DENY.
    std::int16_t CheckIP(const std::string& address);
    // Verdict of the host rules, DefaultAccess when none matches; never ACCESS_NO_MATCH.
    std::int16_t CheckHost(const std::string& name);

    static BOOL MatchIP(const std::string& pattern, const std::string& address);
    static BOOL MatchHost(const std::string& pattern, const std::string& name);

    // Rule n (from 1); FALSE when its key is missing, empty or has no comma.
    BOOL ReadIPRule(int n, std::string& pattern, BOOL& allow) const;
    BOOL ReadHostRule(int n, std::string& pattern, BOOL& allow) const;
    void WriteIPRule(int n, const std::string& pattern, BOOL allow);
    void WriteHostRule(int n, const std::string& pattern, BOOL allow);
    void ClearIPRules();
    void ClearHostRules();

    const std::string& GetPath() const { return m_settings.GetPath(); }

private:
    // What identifies one version of the file on disk; all zero when it is missing.
    struct FileStamp {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = -1, mtimeNs = 0, ctimeNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    FileStamp StampFile() const;
    BOOL ReadRule(const char* section, int n, std::string& pattern, BOOL& allow) const;
    void WriteRule(const char* section, int n, const std::string& pattern, BOOL allow);

    std::string m_lastAddress;
    std::string m_lastName;
    std::int16_t m_addressVerdict = ACCESS_NO_MATCH;
    std::int16_t m_nameVerdict = ACCESS_NO_MATCH;
    CIniFile m_settings;
    FileStamp m_addressStamp;
    FileStamp m_nameStamp;
};
