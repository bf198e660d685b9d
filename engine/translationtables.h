// CTranslationTables: the named byte translation tables of "translat.ini".
//
// Design notes:
// - [Tables] lists the names as t1, t2, ... without gaps; section [name] holds the pairs
//   "source byte = replacement byte" in hexadecimal. A table is the identity with its
//   pairs applied.
// - The map holds the names (and lookups) loaded at start and changed since; GetTable
//   always builds the lookup from the file. Every change writes the file at once.
// - RenameTable and DeleteTable keep the queues' XlatTbl (and UseTranslate) in step.
#pragma once

#include "common/inifile.h"
#include "platform/wintypes.h"

#include <array>
#include <map>
#include <string>
#include <vector>

using CTranslationTable = std::array<unsigned char, 256>;

class CTranslationTables {
public:
    // Loads the names of the tables from the file at path (the server's translat.ini when
    // empty).
    explicit CTranslationTables(const std::string& path = {});
    ~CTranslationTables() = default;
    CTranslationTables(const CTranslationTables&) = delete;
    CTranslationTables& operator=(const CTranslationTables&) = delete;

    // Empties names and adds every table name in the map's order; the number of tables.
    int GetTableNames(std::vector<std::string>& names) const;
    int GetTableCount() const { return static_cast<int>(m_tables.size()); }
    BOOL TableExists(const std::string& name) const;
    // The identity with the pairs of section [name] applied; FALSE when there is no table.
    BOOL GetTable(const std::string& name, CTranslationTable& lookup) const;
    BOOL ReadTableMap(const std::string& name, std::map<std::string, std::string>& pairs) const;
    BOOL SaveTable(const std::string& name, const std::map<std::string, std::string>& pairs);
    BOOL AddTable(const std::string& name);
    BOOL RenameTable(const std::string& oldName, const std::string& newName);
    BOOL DeleteTable(const std::string& name);
    // Rewrites [Tables] from the map.
    void WriteTableList();

    // A hexadecimal text as the tables store it, as a 16-bit value.
    static std::int16_t HexValue(const std::string& text);

private:
    CIniFile m_iniFile;
    std::map<std::string, std::string> m_tables; // name -> 256 bytes
};
