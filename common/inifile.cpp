// CIniFile over the profile engine.
#include "common/inifile.h"

#include "common/decimaltext.h"
#include "platform/profile.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Values longer than this arrive cut to one character less.
constexpr DWORD kReadBuffer = kIniVariant == IniVariant::Admin ? 1024 : 4096;
// Decides whether a write sets m_dirty and so whether the destructor flushes on account of it; in
// the other variants MarkDirty does nothing.
constexpr bool kKeepsDirtyFlag = kIniVariant == IniVariant::Server;

} // namespace

CIniFile::~CIniFile() {
    if (m_dirty)
        Flush();
}

void CIniFile::Flush() {
    // In the Win32 profile API a call without section, key and value changes nothing but has the
    // cached changes of the file written out.
    platform::WritePrivateProfileString(nullptr, nullptr, nullptr, m_path.c_str());
    m_dirty = false;
}

void CIniFile::MarkDirty() {
    if (kKeepsDirtyFlag)
        m_dirty = true;
}

// Asks the engine with an empty default, so a missing key and an empty value look alike: both give
// def, or empty text when def is null.
std::string CIniFile::GetString(const char* section, const char* key, const char* def) const {
    std::vector<char> buf(kReadBuffer);
    const DWORD n = platform::GetPrivateProfileString(section, key, "", buf.data(), kReadBuffer,
                                                      m_path.c_str());
    if (n == 0)
        return def ? def : "";
    return std::string(buf.data(), n);
}

BOOL CIniFile::WriteString(const char* section, const char* key, const char* value) {
    MarkDirty();
    return platform::WritePrivateProfileString(section, key, value, m_path.c_str());
}

// 70000 reads as 32767 and -40000 as -32768. GetBool relies on this: 65536 stays nonzero and reads
// as TRUE, where wrapping would make it 0.
std::int16_t CIniFile::GetInt(const char* section, const char* key, std::int16_t def) const {
    const int v = platform::GetPrivateProfileInt(section, key, def, m_path.c_str());
    // A 16-bit field holds it; clamp instead of wrapping a huge value into a small one.
    if (v > INT16_MAX)
        return INT16_MAX;
    if (v < INT16_MIN)
        return INT16_MIN;
    return static_cast<std::int16_t>(v);
}

BOOL CIniFile::WriteInt(const char* section, const char* key, std::int16_t value) {
    return WriteString(section, key, std::to_string(value).c_str());
}

BOOL CIniFile::GetBool(const char* section, const char* key, BOOL def) const {
    return GetInt(section, key, static_cast<std::int16_t>(def)) != 0 ? TRUE : FALSE;
}

BOOL CIniFile::WriteBool(const char* section, const char* key, BOOL value) {
    return WriteInt(section, key, static_cast<std::int16_t>(value));
}

// def stands in for a missing or empty value only; text that does not start with a number reads as
// 0.
double CIniFile::GetDouble(const char* section, const char* key, double def) const {
    // The default goes through its text too, as a stored value would.
    const std::string defText = FormatDecimal(def);
    return ReadDecimal(GetString(section, key, defText.c_str()));
}

// Six significant digits are kept: 1234567 is stored as 1.23457e+06.
BOOL CIniFile::WriteDouble(const char* section, const char* key, double value) {
    return WriteString(section, key, FormatDecimal(value).c_str());
}

// A null value deletes the key; with a null key as well the whole section goes, which MoveSection
// uses.
BOOL CIniFile::DeleteKey(const char* section, const char* key) {
    MarkDirty();
    return platform::WritePrivateProfileString(section, key, nullptr, m_path.c_str());
}

void CIniFile::MoveSection(const char* from, const char* to) {
    // The whole key list, however long: keys past a fixed-size list would be lost when
    // the from-section is deleted.
    const std::vector<std::string> keys = platform::GetPrivateProfileKeys(from, m_path.c_str());
    if (keys.empty() || std::strcmp(from, to) == 0)
        return;
    if (strcasecmp(from, to) == 0) {
        // The same section, whose key-by-key move would delete every key it wrote: the
        // header takes the new capitals instead, in one rewrite of the file.
        std::vector<platform::ProfileChange> changes{{from, std::nullopt, std::nullopt}};
        // The values are read before anything is written, because the first change in the list
        // removes the section they come from.
        for (const std::string& key : keys)
            changes.push_back({to, key, GetString(from, key.c_str())});
        // This branch writes without WriteString, so it has to mark the change itself.
        MarkDirty();
        platform::WritePrivateProfileChanges(changes, m_path.c_str());
        return;
    }
    // Keys already in the target section stay, except that one of the same name takes the moved
    // value. Each key is written there before it is deleted here.
    for (const std::string& key : keys) {
        const std::string value = GetString(from, key.c_str());
        WriteString(to, key.c_str(), value.c_str());
        DeleteKey(from, key.c_str());
    }
    DeleteKey(from, nullptr);
}

// The names must differ by more than capitals, or the delete hits the key just written. A missing
// oldKey reads as empty text, so newKey is then written with an empty value.
void CIniFile::RenameKey(const char* section, const char* oldKey, const char* newKey) {
    const std::string value = GetString(section, oldKey);
    WriteString(section, newKey, value.c_str());
    DeleteKey(section, oldKey);
}

// Appends to keys and returns its whole new size: two names already there and three in the section
// give 5. A section without keys gives 0, whatever keys holds.
int CIniFile::GetKeys(const char* section, std::vector<std::string>& keys) const {
    std::vector<std::string> names = platform::GetPrivateProfileKeys(section, m_path.c_str());
    if (names.empty())
        return 0;
    keys.insert(keys.end(), std::make_move_iterator(names.begin()),
                std::make_move_iterator(names.end()));
    keys.shrink_to_fit();
    return static_cast<int>(keys.size());
}

// Merges into map: other entries stay, equal names are overwritten, and the result counts the
// whole map, or is 0 when the section has no keys.
int CIniFile::GetSectionMap(const char* section, std::map<std::string, std::string>& map) const {
    const std::vector<std::string> names = platform::GetPrivateProfileKeys(section, m_path.c_str());
    if (names.empty())
        return 0;
    for (const std::string& name : names)
        map[name] = GetString(section, name.c_str());
    return static_cast<int>(map.size());
}

void CIniFile::WriteSectionMap(const char* section, const std::map<std::string, std::string>& map) {
    // WriteString marks each entry too, so this matters only for an empty map. Keys of the section
    // that map lacks stay in the file.
    MarkDirty();
    for (const auto& [key, value] : map)
        WriteString(section, key.c_str(), value.c_str());
}
