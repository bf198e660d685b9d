// CIniFile: typed access to one INI file by its path.
//
// One class serves the three programs; the build picks its variant (VOLEN_INI_VARIANT):
// the server's keeps a dirty flag and flushes once when an object that wrote goes, the
// administrator's reads through a 1024-byte buffer, and neither the administrator's nor
// the setup program's keeps a dirty flag. Every read goes to the profile engine, so a
// change made by another program or object is seen by the next read.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#ifndef VOLEN_INI_VARIANT
#define VOLEN_INI_VARIANT 0
#endif

enum class IniVariant { Server = 0, Admin = 1, Setup = 2 };
inline constexpr IniVariant kIniVariant = static_cast<IniVariant>(VOLEN_INI_VARIANT);

class CIniFile {
public:
    CIniFile() = default;
    explicit CIniFile(std::string path) : m_path(std::move(path)) {}
    virtual ~CIniFile();
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    void SetPath(std::string path) { m_path = std::move(path); }
    const std::string& GetPath() const { return m_path; }

    // Writes the cached copy to disk and clears the dirty flag.
    void Flush();

    // The value, or the default (empty for null) when the key is missing or empty.
    std::string GetString(const char* section, const char* key, const char* def = nullptr) const;
    // Writes the value; a null value deletes the key. TRUE when the file was written.
    BOOL WriteString(const char* section, const char* key, const char* value);
    BOOL WriteString(const char* section, const char* key, const std::string& value) {
        return WriteString(section, key, value.c_str());
    }

    std::int16_t GetInt(const char* section, const char* key, std::int16_t def) const;
    BOOL WriteInt(const char* section, const char* key, std::int16_t value);
    BOOL GetBool(const char* section, const char* key, BOOL def) const;
    BOOL WriteBool(const char* section, const char* key, BOOL value);
    double GetDouble(const char* section, const char* key, double def) const;
    BOOL WriteDouble(const char* section, const char* key, double value);

    // Deletes the key; a null key deletes the whole section.
    BOOL DeleteKey(const char* section, const char* key);

    // Moves every key of from into to, then deletes from. A missing or empty from-section
    // changes nothing, nor does to = from; to = from in other capitals renames the header.
    void MoveSection(const char* from, const char* to);
    // Copies the value to the new key (empty when missing) and deletes the old key.
    void RenameKey(const char* section, const char* oldKey, const char* newKey);

    // Appends the section's key names in file order; returns the array's new size, or 0
    // (array untouched) for a section without keys.
    int GetKeys(const char* section, std::vector<std::string>& keys) const;
    // Sets map[key] = value for every key of the section; returns the map's size, or 0
    // (map untouched) for a section without keys.
    int GetSectionMap(const char* section, std::map<std::string, std::string>& map) const;
    // Writes every pair of the map into the section; other keys of the section stay.
    void WriteSectionMap(const char* section, const std::map<std::string, std::string>& map);

    bool IsDirty() const { return m_dirty; }

private:
    void MarkDirty();

    std::string m_path;
    bool m_dirty = false;
};
