// Translation tables: loading from translat.ini, lookups, editing, and the queues that
// name a table.
#include "common/inifile.h"
#include "engine/translationtables.h"
#include "tests/serverfixture.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Runs a server with three queues, so that renaming and deleting a table can be checked against
// the queue.ini files that name it. m_path is the server's own translation file, which the tests
// fill and reopen with tables of their own.
class Tables : public ServerFixture {
protected:
    void SetUp() override {
        ServerConfig config;
        config.queues = {{"Laser", 0}, {"Ink", 1}, {"Other", 1}};
        StartServer(config);
        m_path = app().GetTranslatIniPath();
    }
    std::string m_path;
};

// Gives the table that maps every byte to itself, the base to which a test adds its pairs. The
// counter is an int because an unsigned char would wrap at 255 and never end the loop.
CTranslationTable Identity() {
    CTranslationTable t;
    for (int i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    return t;
}

TEST(HexValue, Texts) {
    // A character that is no hex digit counts as 0 in its place: "x1" is 0 * 16 + 1 and "1x" is 1
    // * 16 + 0. A high byte ends the number, so only "ab" counts before \x80. The result is a
    // signed 16-bit value, which makes "ffff" -1.
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"e4", 0xE4},
                 {"0e4", 0xE4},
                 {"F6", 0xF6},
                 {"100", 0x100},
                 {"x1", 1},
                 {"1x", 0x10},
                 {"", 0},
                 {"ab\x80"
                  "cd",
                  0xAB},
                 {"ffff", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(CTranslationTables::HexValue(c.text), c.value) << c.text;
}

TEST_F(Tables, LoadsListedTablesWithTheirPairs) {
    // The list has no t3, so reading stops before t4. The key 100 is above 0xFF and changes no
    // entry, while 0e5 is simply E5.
    WriteFile(m_path, "[Tables]\nt1=Latin\nt2=Empty\nt4=Gap\n[Latin]\ne4=84\nF6=94\n100=41\n"
                      "0e5=85\n[Gap]\n41=42\n");
    CTranslationTables tables(m_path);
    // The stale entry shows that the list is replaced, not appended to.
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(tables.GetTableNames(names), 1); // Empty has no pairs, Gap follows a gap
    EXPECT_EQ(names, std::vector<std::string>{"Latin"});
    CTranslationTable t{};
    ASSERT_TRUE(tables.GetTable("Latin", t));
    CTranslationTable expected = Identity();
    expected[0xE4] = 0x84;
    expected[0xF6] = 0x94;
    expected[0xE5] = 0x85;
    EXPECT_EQ(t, expected);
    EXPECT_FALSE(tables.GetTable("Missing", t));
    // A section with pairs counts even when the table was not listed.
    EXPECT_TRUE(tables.TableExists("Gap"));
}

TEST_F(Tables, AddedTableWithoutPairsIsGoneAfterARestart) {
    {
        CTranslationTables tables(m_path);
        ASSERT_TRUE(tables.AddTable("New"));
        EXPECT_FALSE(tables.AddTable("New"));
        EXPECT_EQ(tables.GetTableCount(), 1);
        // The name reaches the file at once, before any pairs exist.
        EXPECT_EQ(CIniFile(m_path).GetString("Tables", "t1"), "New");
    }
    // The second object knows only what is in the file. The entry t1 is still listed there, but a
    // table without pairs is dropped on loading.
    CTranslationTables again(m_path);
    EXPECT_EQ(again.GetTableCount(), 0);
}

TEST_F(Tables, SaveReplacesThePairs) {
    CTranslationTables tables(m_path);
    ASSERT_TRUE(tables.AddTable("T"));
    ASSERT_TRUE(tables.SaveTable("T", {{"41", "61"}, {"42", "62"}}));
    // The second save must remove 41 and 42 from the section, not merge with them.
    ASSERT_TRUE(tables.SaveTable("T", {{"43", "63"}}));
    std::map<std::string, std::string> pairs;
    ASSERT_TRUE(tables.ReadTableMap("T", pairs));
    EXPECT_EQ(pairs, (std::map<std::string, std::string>{{"43", "63"}}));
    EXPECT_FALSE(tables.SaveTable("Nope", {{"41", "61"}}));
    // Reading through a new object proves that the file was changed and not just the memory; 0x41
    // maps to itself again.
    CTranslationTables again(m_path);
    CTranslationTable t{};
    ASSERT_TRUE(again.GetTable("T", t));
    EXPECT_EQ(t[0x41], 0x41);
    EXPECT_EQ(t[0x43], 0x63);
}

TEST_F(Tables, RenameAndDeleteKeepTheQueuesInStep) {
    CTranslationTables tables(m_path);
    ASSERT_TRUE(tables.AddTable("Old"));
    ASSERT_TRUE(tables.SaveTable("Old", {{"41", "61"}}));
    ASSERT_TRUE(tables.AddTable("Taken"));
    for (const char* q : {"Laser", "Ink"}) {
        CIniFile ini(QueueDir(q) + "/queue.ini");
        ini.WriteString("Settings", "XlatTbl", "Old");
        ini.WriteBool("Settings", "UseTranslate", TRUE);
    }
    // Differs from the table's name in case only and must be left alone by the rename.
    CIniFile(QueueDir("Other") + "/queue.ini").WriteString("Settings", "XlatTbl", "old");

    // Three refusals: the new name is in use, the old one does not exist, and "Tables" is the
    // section that holds the list itself. A refused rename must not touch the queues either.
    EXPECT_FALSE(tables.RenameTable("Old", "Taken"));
    EXPECT_FALSE(tables.RenameTable("Missing", "Any"));
    EXPECT_FALSE(tables.RenameTable("Old", "Tables"));
    EXPECT_EQ(CIniFile(QueueDir("Laser") + "/queue.ini").GetString("Settings", "XlatTbl"), "Old");

    ASSERT_TRUE(tables.RenameTable("Old", "Fresh"));
    for (const char* q : {"Laser", "Ink"})
        EXPECT_EQ(CIniFile(QueueDir(q) + "/queue.ini").GetString("Settings", "XlatTbl"), "Fresh");
    // The comparison is exact.
    EXPECT_EQ(CIniFile(QueueDir("Other") + "/queue.ini").GetString("Settings", "XlatTbl"), "old");
    CTranslationTable t{};
    ASSERT_TRUE(tables.GetTable("Fresh", t));
    // The pairs move along with the name.
    EXPECT_EQ(t[0x41], 0x61);
    EXPECT_FALSE(tables.TableExists("Old"));

    ASSERT_TRUE(tables.DeleteTable("Fresh"));
    for (const char* q : {"Laser", "Ink"}) {
        // Deleting clears the name and also switches translation off, so no queue is left asking
        // for a table that is gone. The fallback 1 makes sure that the 0 was really stored.
        const CIniFile ini(QueueDir(q) + "/queue.ini");
        EXPECT_EQ(ini.GetString("Settings", "XlatTbl"), "") << q;
        EXPECT_EQ(ini.GetInt("Settings", "UseTranslate", 1), 0) << q;
    }
    EXPECT_FALSE(tables.DeleteTable("Fresh"));
    std::vector<std::string> names;
    tables.GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"Taken"});
}

TEST_F(Tables, NamesThatCannotBeASectionAreRefused) {
    CTranslationTables tables(m_path);
    // A bracket or line break would damage the section header, and "Tables" in either case would
    // collide with the list.
    for (const char* name : {"", "Tables", "tables", "a]b", "a[b", "line\nbreak"})
        EXPECT_FALSE(tables.AddTable(name)) << name;
    ASSERT_TRUE(tables.AddTable("Latin"));
    // Table names are compared without regard to case here, unlike the names stored in the queues.
    EXPECT_FALSE(tables.AddTable("LATIN"));
}

TEST_F(Tables, TheFrameOwnsTheServersTables) {
    WriteFile(m_path, "[Tables]\nt1=Latin\n[Latin]\ne4=84\n");
    // The frame loaded its tables before this file existed: only GetTable reads the file.
    CTranslationTable t{};
    EXPECT_TRUE(frame().GetTranslationTables().GetTable("Latin", t));
    EXPECT_EQ(t[0xE4], 0x84);
}

} // namespace
