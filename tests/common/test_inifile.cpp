// CIniFile, CMsgString and INI byte strings.
#include "common/inibytes.h"
#include "common/inifile.h"
#include "common/msgstring.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

using testsupport::ReadFile;
using testsupport::ScopedLocale;
using testsupport::TempDir;
using testsupport::WriteFile;

// Two kinds of bad value differ here. A missing or empty string key gives the caller's default,
// while a key with text that is no number counts as present: Bad=x reads as 0, not as the default
// 7.
TEST(IniFile, TypedReadsAndDefaults) {
    TempDir dir;
    WriteFile(dir.file("t.ini"), "[S]\nEmpty=\nNum=12\nFlag=0\nD=2.5\nText=hello\nBad=x\n");
    const CIniFile ini(dir.file("t.ini"));
    EXPECT_EQ(ini.GetString("S", "Empty", "dflt"), "dflt"); // empty reads as missing
    EXPECT_EQ(ini.GetString("S", "Missing", nullptr), "");
    EXPECT_EQ(ini.GetString("S", "Text", "dflt"), "hello");
    EXPECT_EQ(ini.GetInt("S", "Num", 3), 12);
    EXPECT_EQ(ini.GetInt("S", "Missing", -3), -3);
    EXPECT_EQ(ini.GetBool("S", "Flag", TRUE), FALSE);
    // EXPECT_EQ compares exact values, so the stored 12 has to come back as TRUE itself, not as
    // 12.
    EXPECT_EQ(ini.GetBool("S", "Num", FALSE), TRUE);
    EXPECT_DOUBLE_EQ(ini.GetDouble("S", "D", 0), 2.5);
    EXPECT_DOUBLE_EQ(ini.GetDouble("S", "Missing", 0.5), 0.5);
    EXPECT_DOUBLE_EQ(ini.GetDouble("S", "Missing", 1.23456789), 1.23457); // "%g" default
    EXPECT_DOUBLE_EQ(ini.GetDouble("S", "Bad", 7), 0);
}

// The stored files use '.' whatever the locale: under a comma-decimal one "0.5" once read
// as 0 and 0.5 was written "0,5", which a program in the C locale reads as 0.
TEST(IniFile, DecimalsUseAPointInEveryLocale) {
    TempDir dir;
    const std::string path = dir.file("d.ini");
    WriteFile(path, "[S]\nHalf=0.5\nMM=25.4\nComma=0,5\nSign=-2.5e1\nTail=1.5 inch\nBad=x\n");
    // Every read below passes 0.25 as its default, so only Missing may return that. Reading stops
    // at the first character that cannot belong to the number: "0,5" gives 0, "1.5 inch" gives
    // 1.5, and "x" gives 0.
    const struct {
        const char* key;
        double read;
    } reads[] = {{"Half", 0.5}, {"MM", 25.4}, {"Comma", 0.0},   {"Sign", -25.0},
                 {"Tail", 1.5}, {"Bad", 0.0}, {"Missing", 0.25}};
    // The expected texts hold at most six significant digits: -0.1234567 rounds to -0.123457, 1e20
    // takes an exponent, and 6 gets no decimal point.
    const struct {
        double value;
        const char* text;
    } writes[] = {
        {0.5, "0.5"}, {25.4, "25.4"}, {-0.1234567, "-0.123457"}, {1e20, "1e+20"}, {6, "6"}};
    for (const ScopedLocale::Kind kind : {ScopedLocale::CommaDecimal, ScopedLocale::C}) {
        SCOPED_TRACE(kind == ScopedLocale::C ? "C locale" : "comma locale");
        const ScopedLocale locale(kind);
        // Without the comma locale the first pass would prove nothing, so the test stops here and
        // shows the reason.
        ASSERT_TRUE(locale.ok()) << locale.error();
        const CIniFile ini(path);
        for (const auto& r : reads)
            EXPECT_DOUBLE_EQ(ini.GetDouble("S", r.key, 0.25), r.read) << r.key;
        for (const auto& w : writes) {
            // The writing object is a temporary that ends with this statement. The next line reads
            // through a new object, so the text compared has been through the file.
            CIniFile(path).WriteDouble("W", "V", w.value);
            EXPECT_EQ(CIniFile(path).GetString("W", "V"), w.text) << w.value;
        }
    }
}

TEST(IniFile, WritesFormatsAndDirtyFlag) {
    TempDir dir;
    const std::string path = dir.file("w.ini");
    {
        // A read alone must not mark the object dirty. The inner scope ends this reader before the
        // writer opens the same path.
        const CIniFile reader(path);
        (void)reader.GetString("S", "k");
        EXPECT_FALSE(reader.IsDirty());
    }
    CIniFile ini(path);
    ini.WriteInt("S", "I", -12);
    ini.WriteBool("S", "B", TRUE);
    ini.WriteDouble("S", "D", 0.1234567);
    EXPECT_TRUE(ini.IsDirty());
    ini.Flush();
    EXPECT_FALSE(ini.IsDirty());
    // Comparing the whole file pins the order of the keys, the lack of spaces around '=', TRUE
    // stored as 1, and 0.1234567 cut to six digits.
    EXPECT_EQ(ReadFile(path), "[S]\nI=-12\nB=1\nD=0.123457\n");
}

// The steps share one file and build on each other, so their order matters: the later counts and
// lookups rely on the keys that earlier steps wrote.
TEST(IniFile, KeysSectionsAndMaps) {
    TempDir dir;
    CIniFile ini(dir.file("k.ini"));
    // The file is written after the object was constructed, so the reads below also show that its
    // content is not fixed at construction.
    WriteFile(ini.GetPath(), "[Three]\nc=3\na=1\nb=2\n[Other]\nx=9\n");

    std::vector<std::string> keys{"p", "q"};
    // The result is the size of the whole list, 2 keys already there plus 3 found. A section that
    // does not exist gives 0 instead, although the list still holds 5.
    EXPECT_EQ(ini.GetKeys("Three", keys), 5); // appended in file order, nothing sorted
    EXPECT_EQ(keys, (std::vector<std::string>{"p", "q", "c", "a", "b"}));
    EXPECT_EQ(ini.GetKeys("None", keys), 0);
    EXPECT_EQ(keys.size(), 5u);

    std::map<std::string, std::string> map{{"keep", "me"}};
    // As with the keys, the entry already in the map counts: 1 + 3 = 4.
    EXPECT_EQ(ini.GetSectionMap("Three", map), 4);
    EXPECT_EQ(map["a"], "1");
    EXPECT_EQ(map["keep"], "me");

    // The map is merged into the section: x stays and y and z join it, which makes the 3 keys
    // counted below.
    ini.WriteSectionMap("Other", {{"y", "1"}, {"z", "2"}});
    keys.clear();
    EXPECT_EQ(ini.GetKeys("Other", keys), 3);

    ini.RenameKey("Other", "missing", "fresh"); // missing old key: empty new key
    EXPECT_EQ(ReadFile(ini.GetPath()).find("fresh=\n") != std::string::npos, true);

    const std::string before = ReadFile(ini.GetPath());
    ini.MoveSection("NoSuchSection", "Other"); // changes nothing at all
    EXPECT_EQ(ReadFile(ini.GetPath()), before);

    ini.MoveSection("Three", "Other");
    EXPECT_EQ(ini.GetString("Three", "a", "gone"), "gone");
    EXPECT_EQ(ini.GetString("Other", "a"), "1");
    EXPECT_EQ(ini.GetString("Other", "x"), "9"); // keys of the to-section stay
    EXPECT_EQ(ReadFile(ini.GetPath()).find("[Three]"), std::string::npos);
}

// Section names compare without case: a move onto the same name renames the header at
// most, and never loses a key.
TEST(IniFile, MoveSectionOntoItsOwnName) {
    TempDir dir;
    CIniFile ini(dir.file("s.ini"));
    WriteFile(ini.GetPath(), "[Three]\nc=3\na=1\n[Other]\nx=9\n");
    // With identical names the file must stay the same byte for byte.
    ini.MoveSection("Other", "Other");
    EXPECT_EQ(ReadFile(ini.GetPath()), "[Three]\nc=3\na=1\n[Other]\nx=9\n");
    // Only the case differs here, so the header changes while both keys stay under it in their
    // order.
    ini.MoveSection("Three", "THREE");
    const std::string text = ReadFile(ini.GetPath());
    EXPECT_NE(text.find("[THREE]\nc=3\na=1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("[Three]"), std::string::npos) << text;
    EXPECT_EQ(ini.GetString("three", "a"), "1");
    EXPECT_EQ(ini.GetString("Other", "x"), "9");
}

TEST(IniFile, MoveSectionBeyondTheKeyListBuffer) {
    TempDir dir;
    std::string text = "[Big]\n";
    int count = 0;
    // Each key adds its length plus one for a separator, and the loop ends once the sum passes
    // 8192. Names take 32, 33 or 34 bytes by their digits: 10 * 32 + 90 * 33 + 145 * 34 = 8220, so
    // count ends at 245.
    for (std::size_t listed = 0; listed <= 8192; ++count) {
        const std::string key = "a_rather_long_key_name_number_" + std::to_string(count);
        listed += key.size() + 1;
        text += key + "=v" + std::to_string(count) + "\n";
    }
    WriteFile(dir.file("big.ini"), text);
    CIniFile ini(dir.file("big.ini"));
    ini.MoveSection("Big", "Moved");
    std::vector<std::string> keys;
    EXPECT_EQ(ini.GetKeys("Moved", keys), count);
    // The last key is the one a cut list would lose first, so its value is checked as well as the
    // count.
    EXPECT_EQ(ini.GetString("Moved",
                            ("a_rather_long_key_name_number_" + std::to_string(count - 1)).c_str()),
              "v" + std::to_string(count - 1));
}

TEST(MsgString, AppendsAndCuts) {
    CMsgString s("head ");
    // The result counts only the characters added, "42-x", and not the five already in the string.
    EXPECT_EQ(s.AppendFormat("%d-%s", 42, "x"), 4);
    EXPECT_EQ(s, "head 42-x");
    EXPECT_EQ(s.AppendFormatId(155, "now"), 9);
    EXPECT_EQ(s, "head 42-xTime: now");
    EXPECT_EQ(s.AppendFormatId(65000, 1), 0); // no such string
    CMsgString big;
    // Of 5000 characters 2047 are kept, and the result is the length kept, not the length asked
    // for.
    EXPECT_EQ(big.AppendFormat("%s", std::string(5000, 'z').c_str()), 2047);
    EXPECT_EQ(big.size(), 2047u);
}

TEST(IniBytes, RoundTripsAndOddInput) {
    TempDir dir;
    const std::string path = dir.file("b.ini");
    PutIniBytes(path, "Q", "Sep", std::string("\x1b\x45\x0c", 3));
    EXPECT_EQ(CIniFile(path).GetString("Q", "Sep"), "1b450c");
    // Expected bytes carry an explicit length because a zero byte would end a plain literal. A
    // lone digit fills the high half of its byte, so "c" gives 0xc0, and "zz" gives one zero byte.
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"1b450c", std::string("\x1b\x45\x0c", 3)},
        {"1B450C", std::string("\x1b\x45\x0c", 3)},
        {"00ff", std::string("\x00\xff", 2)},
        {"c", std::string("\xc0", 1)},
        {"zz", std::string("\x00", 1)},
    };
    for (const Case& c : cases) {
        CIniFile(path).WriteString("Q", "V", c.text);
        // The junk shows that the call replaces the string rather than appending to it.
        std::string bytes = "junk";
        GetIniBytes(path, "Q", "V", bytes);
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
    std::string bytes = "junk";
    GetIniBytes(path, "Q", "Missing", bytes);
    EXPECT_TRUE(bytes.empty());
    PutIniBytes(path, "Q", "Empty", "");
    EXPECT_NE(ReadFile(path).find("Empty=\n"), std::string::npos); // written, not deleted
}
