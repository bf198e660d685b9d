// CTranslationTables: loading, building and editing the translation tables.
#include "engine/translationtables.h"

#include "common/inibytes.h"
#include "server/queuehelpers.h"
#include "server/serverapp.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>

namespace {

// Keeps named tables that turn each byte value into another, stored as hexadecimal pairs in an ini
// file. The constructor walks the numbered name list and fills the map through GetTable, which
// reads the pairs from the file again at each call. A change checks the name first, then updates
// the map, and only after that rewrites the list, because the list is produced from the map.
// Renaming and deleting go on to the queues' own settings so that references to the table follow.
constexpr const char* kTablesSection = "Tables";

std::string TableListKey(int n) {
    return "t" + std::to_string(n);
}

std::string IdentityTable() {
    std::string table(256, '\0');
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<char>(i);
    return table;
}

// Applies pair key = value to table: entry HexValue(key) becomes the low byte of
// HexValue(value); a key that is no byte value names no entry.
template <typename Table>
void ApplyPair(Table& table, const std::string& key, const std::string& value) {
    // HexValue returns a signed 16-bit value, so a key such as "FFFF" arrives as -1 and needs the
    // lower bound check. Only the low byte of a value counts: "141" stores 0x41.
    const int entry = CTranslationTables::HexValue(key);
    if (entry < 0 || entry > 0xFF)
        return;
    table[static_cast<std::size_t>(entry)] =
        static_cast<typename Table::value_type>(CTranslationTables::HexValue(value) & 0xFF);
}

// A name that can be a section of its own: not the list section, no brackets or control
// bytes, and not another table's name in other letter case (sections ignore case).
bool IsUsableNewName(const std::string& name, const std::map<std::string, std::string>& tables) {
    // The sizes are compared first because std::equal takes its length from the first string
    // alone. The casts matter too: tolower is undefined for negative char values, which bytes
    // above 0x7F can be.
    const auto sameNoCase = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    if (name.empty() || sameNoCase(name, kTablesSection))
        return false;
    for (const char c : name) {
        if (c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    for (const auto& entry : tables) {
        if (sameNoCase(entry.first, name))
            return false;
    }
    return true;
}

// Calls change with the open queue.ini of every queue of the settings file.
void ForEachQueueIni(const std::function<void(CIniFile&)>& change) {
    const CServerApp& app = GetServerApp();
    // Queue numbers start at 1, and the first empty name ends the walk.
    for (int i = 1;; ++i) {
        const std::string queue = app.GetQueueName(i);
        if (queue.empty())
            break;
        const std::string dir = app.GetQueueDirectory(queue);
        if (dir.empty() || !queuehelpers::IsDirectory(dir))
            continue; // never a queue.ini outside a queue's own directory
        CIniFile queueIni(queuehelpers::JoinDir(dir, "queue.ini"));
        change(queueIni);
    }
}

} // namespace

CTranslationTables::CTranslationTables(const std::string& path)
    : m_iniFile(path.empty() ? GetServerApp().GetTranslatIniPath() : path) {
    // Loading stops at the first number without a name, so a gap in the list would hide the tables
    // after it. WriteTableList therefore numbers without gaps.
    for (int n = 1;; ++n) {
        const std::string name = m_iniFile.GetString(kTablesSection, TableListKey(n).c_str());
        if (name.empty())
            break;
        CTranslationTable lookup;
        if (GetTable(name, lookup))
            m_tables[name] = std::string(lookup.begin(), lookup.end());
    }
}

// Skips anything before the first nonzero digit, so "0x41" gives 0x41: the zero adds nothing and
// the x is passed over. After that digit a character that is no hex digit counts as 0, and "4x1"
// gives 0x401. A byte of 0x80 or more ends the text. Longer numbers keep their last four digits:
// "12345" gives 0x2345.
std::int16_t CTranslationTables::HexValue(const std::string& text) {
    std::uint16_t value = 0;
    bool started = false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80)
            break;
        int digit = HexDigitValue(static_cast<char>(c));
        if (digit < 0) {
            if (!started)
                continue;
            digit = 0;
        }
        if (digit != 0)
            started = true;
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return static_cast<std::int16_t>(value);
}

int CTranslationTables::GetTableNames(std::vector<std::string>& names) const {
    names.clear();
    for (const auto& entry : m_tables)
        names.push_back(entry.first);
    return static_cast<int>(names.size());
}

BOOL CTranslationTables::TableExists(const std::string& name) const {
    // The map is asked first because a table just added has a name but no pairs in the file yet;
    // without this SaveTable would refuse it.
    if (m_tables.count(name) != 0)
        return TRUE;
    std::vector<std::string> keys;
    return !name.empty() && m_iniFile.GetKeys(name.c_str(), keys) > 0 ? TRUE : FALSE;
}

BOOL CTranslationTables::GetTable(const std::string& name, CTranslationTable& lookup) const {
    if (!TableExists(name))
        return FALSE;
    for (int i = 0; i < 256; ++i)
        lookup[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    std::map<std::string, std::string> pairs;
    m_iniFile.GetSectionMap(name.c_str(), pairs);
    // Pairs are applied in the text order of their keys, so when two keys name the same byte the
    // later one wins: "41" comes after "0x41".
    for (const auto& [key, value] : pairs)
        ApplyPair(lookup, key, value);
    return TRUE;
}

BOOL CTranslationTables::ReadTableMap(const std::string& name,
                                      std::map<std::string, std::string>& pairs) const {
    if (!TableExists(name))
        return FALSE;
    m_iniFile.GetSectionMap(name.c_str(), pairs);
    return TRUE;
}

BOOL CTranslationTables::SaveTable(const std::string& name,
                                   const std::map<std::string, std::string>& pairs) {
    if (!TableExists(name))
        return FALSE;
    m_iniFile.DeleteKey(name.c_str(), nullptr);
    // Starting from the identity returns each byte whose pair was dropped to itself.
    std::string table = IdentityTable();
    for (const auto& [key, value] : pairs) {
        m_iniFile.WriteString(name.c_str(), key.c_str(), value);
        ApplyPair(table, key, value);
    }
    m_tables[name] = table;
    WriteTableList();
    return TRUE;
}

BOOL CTranslationTables::AddTable(const std::string& name) {
    if (TableExists(name) || !IsUsableNewName(name, m_tables))
        return FALSE;
    m_tables[name] = IdentityTable();
    WriteTableList();
    return TRUE;
}

BOOL CTranslationTables::RenameTable(const std::string& oldName, const std::string& newName) {
    if (!TableExists(oldName) || TableExists(newName))
        return FALSE;
    // The old name is taken out of the copy so that the new name is not compared with the one it
    // replaces.
    std::map<std::string, std::string> others = m_tables;
    others.erase(oldName);
    if (!IsUsableNewName(newName, others))
        return FALSE;
    m_iniFile.MoveSection(oldName.c_str(), newName.c_str());
    const auto it = m_tables.find(oldName);
    m_tables[newName] = it != m_tables.end() ? it->second : IdentityTable();
    m_tables.erase(oldName);
    WriteTableList();
    ForEachQueueIni([&](CIniFile& queueIni) {
        if (queueIni.GetString("Settings", "XlatTbl") == oldName)
            queueIni.WriteString("Settings", "XlatTbl", newName);
    });
    return TRUE;
}

BOOL CTranslationTables::DeleteTable(const std::string& name) {
    if (!TableExists(name))
        return FALSE;
    m_iniFile.DeleteKey(name.c_str(), nullptr);
    m_tables.erase(name);
    WriteTableList();
    ForEachQueueIni([&](CIniFile& queueIni) {
        // Both settings change together, since a queue left with translation on would have no
        // table name to use.
        if (queueIni.GetString("Settings", "XlatTbl") == name) {
            queueIni.DeleteKey("Settings", "XlatTbl");
            queueIni.WriteBool("Settings", "UseTranslate", FALSE);
        }
    });
    return TRUE;
}

void CTranslationTables::WriteTableList() {
    m_iniFile.DeleteKey(kTablesSection, nullptr);
    // Numbers are given afresh in map order. With A, B and C listed as t1 to t3, deleting B leaves
    // t1 = A and t2 = C.
    int n = 1;
    for (const auto& entry : m_tables)
        m_iniFile.WriteString(kTablesSection, TableListKey(n++).c_str(), entry.first);
}
