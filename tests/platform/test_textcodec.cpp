// Tests of text decoding: UTF-8 when valid, else Windows-1252, on its own and on the page.
#include "platform/printdc.h"
#include "platform/textcodec.h"
#include "tests/testsupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

namespace {

// "Grüße" in UTF-8 and in Windows-1252 (a hex escape would swallow the "e").
const std::string kGrusseUtf8 = std::string("Gr\xc3\xbc\xc3\x9f") + "e";
// 0xFC can never start a UTF-8 sequence, so these five bytes must take the Windows-1252 path; the
// same five characters fill seven bytes in kGrusseUtf8.
const std::string kGrusse1252 = std::string("Gr\xfc\xdf") + "e";

// The text of the first page of a PDF file, as pdftotext reads it.
std::string PdfText(const std::string& path) {
    QProcess tool;
    tool.start("pdftotext", {"-layout", "-f", "1", "-l", "1", QString::fromStdString(path), "-"});
    // waitForFinished also returns false when the tool could not be started. The reason comes back
    // as text, so the caller's searches fail and print it.
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return "(pdftotext failed: " + tool.readAllStandardError().toStdString() + ")";
    return tool.readAllStandardOutput().toStdString();
}

// The UTF-8 bytes of a Qt string, for readable comparisons.
std::string Utf8(const QString& s) {
    return s.toUtf8().toStdString();
}

} // namespace

// ---------------------------------------------------------------- decoding

TEST(DecodeTextTest, ValidUtf8IsUtf8AndAnythingElseWindows1252) {
    const struct {
        const char* what;
        // A std::string rather than a char pointer, because the NUL case passes its length of 4; a
        // plain literal would end at the NUL.
        std::string bytes;
        // For the sequence cut at the start, BC C3 9F opens with a stray continuation byte, so
        // each byte is decoded alone: BC gives C2 BC, C3 gives C3 83 and 9F gives C5 B8.
        std::string shown; // as UTF-8
    } cases[] = {
        {"empty", "", ""},
        {"ASCII", "plain text\t1", "plain text\t1"},
        {"two-byte UTF-8", kGrusseUtf8, kGrusseUtf8},
        {"three-byte UTF-8", "5 \xe2\x82\xac", "5 \xe2\x82\xac"},
        {"four-byte UTF-8", "\xf0\x9f\x96\xa8", "\xf0\x9f\x96\xa8"},
        {"highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"NUL inside", std::string("a\0\xc3\xa9", 4), std::string("a\0\xc3\xa9", 4)},
        {"Windows-1252 u umlaut", kGrusse1252, kGrusseUtf8},
        {"Windows-1252 0x80-0x9F", "\x80\x85\x99", "\xe2\x82\xac\xe2\x80\xa6\xe2\x84\xa2"},
        {"undefined Windows-1252 byte", "\x81", "\xc2\x81"},
        {"sequence cut at the end", "Gr\xc3", "Gr\xc3\x83"},
        {"sequence cut at the start", "\xbc\xc3\x9f", "\xc2\xbc\xc3\x83\xc5\xb8"},
        {"one bad byte makes the whole string Windows-1252", "\xc3\xa9 \xe9",
         "\xc3\x83\xc2\xa9 \xc3\xa9"},
        {"overlong slash", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
        {"overlong three-byte", "\xe0\x80\xaf", "\xc3\xa0\xe2\x82\xac\xc2\xaf"},
        {"surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac"},
        {"F5 lead byte", "\xf5\x80\x80\x80", "\xc3\xb5\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(DecodeText(c.bytes)), c.shown) << c.what;
}

// All 256 byte values in a row cannot be UTF-8, as 0x80 follows an ASCII byte without a lead byte.
// That forces the fallback for the whole string, ASCII part included.
TEST(DecodeTextTest, EveryByteOfAnInvalidStringStaysOneCharacter) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const QString shown = DecodeText(all);
    // Fatal on a mismatch, since the loop below indexes up to 255.
    ASSERT_EQ(shown.size(), 256);
    for (int b = 0; b < 256; ++b) {
        // Outside 0x80-0x9F, Windows-1252 gives each byte its own value as code point, so 0xFC is
        // U+00FC. Inside that range the characters lie elsewhere, such as 0x80 at U+20AC, and only
        // a lower bound is checked.
        if (b < 0x80 || b >= 0xA0)
            EXPECT_EQ(shown[b].unicode(), b) << b;
        else
            EXPECT_GE(shown[b].unicode(), 0x80) << b;
    }
}

// ---------------------------------------------------------------- character boundaries

TEST(CharBoundaryTest, UtfEightSequencesAreOneCharacterAndOtherBytesEachOne) {
    const struct {
        const char* what;
        std::string bytes;
        // In kGrusseUtf8 the two-byte characters begin at 2 and 4, the "e" at 6, and 7 is the
        // size, hence 0, 1, 2, 4, 6, 7.
        std::vector<std::size_t> starts; // every character start, then the size
    } cases[] = {
        {"empty", "", {0}},
        {"ASCII", "ab", {0, 1, 2}},
        {"two-byte UTF-8", kGrusseUtf8, {0, 1, 2, 4, 6, 7}},
        {"three- and four-byte UTF-8",
         std::string("\xe2\x82\xac\xf0\x9f\x96\xa8") + "x",
         {0, 3, 7, 8}},
        {"Windows-1252", kGrusse1252, {0, 1, 2, 3, 4, 5}},
        {"UTF-8 look-alike in a Windows-1252 string", "\xc3\xbc\xfc", {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Judged once for the whole string and handed to both functions. In C3 BC FC the last byte
        // makes the string invalid, so C3 BC counts as two characters although the pair alone
        // would be one.
        const bool utf8 = IsUtf8Text(c.bytes);
        std::vector<std::size_t> starts{0};
        // The assignment inside push_back is what advances the loop. The last start pushed equals
        // the size, and an empty string leaves just the initial 0.
        for (std::size_t i = 0; i < c.bytes.size();)
            starts.push_back(i = NextCharStart(c.bytes, i, utf8));
        EXPECT_EQ(starts, c.starts);
        // Every byte of a character leads back to its start.
        for (std::size_t k = 0; k + 1 < c.starts.size(); ++k) {
            // For the character at bytes 2 and 3 of kGrusseUtf8, both indexes must give 2 as the
            // start and 4 as the next start.
            for (std::size_t i = c.starts[k]; i < c.starts[k + 1]; ++i) {
                EXPECT_EQ(CharStart(c.bytes, i, utf8), c.starts[k]) << i;
                EXPECT_EQ(NextCharStart(c.bytes, i, utf8), c.starts[k + 1]) << i;
            }
        }
        // An index beyond the end is clamped to the size, and stepping on from the end stays
        // there.
        EXPECT_EQ(CharStart(c.bytes, c.bytes.size() + 3, utf8), c.bytes.size());
        EXPECT_EQ(NextCharStart(c.bytes, c.bytes.size(), utf8), c.bytes.size());
    }
}

// ---------------------------------------------------------------- on the page

class DecodedPageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dc_.CreateDC("PDF", "Files", out_.path(), nullptr)); }

    // Declared before dc_ and so destroyed after it: the device context is gone before the
    // directory object that its output goes to.
    testsupport::TempDir out_;
    PrinterDC dc_;
};

TEST_F(DecodedPageTest, UmlautsAsUtf8AndAsWindows1252ReadBackTheSame) {
    DOCINFO di;
    di.lpszDocName = kGrusseUtf8.c_str();
    ASSERT_GT(dc_.StartDoc(di), 0);
    ASSERT_EQ(dc_.StartPage(), 1);
    TEXTMETRIC tm;
    ASSERT_TRUE(dc_.GetTextMetrics(&tm));
    EXPECT_TRUE(dc_.TextOut(0, 0, "utf8 " + kGrusseUtf8));
    EXPECT_TRUE(dc_.TextOut(0, tm.tmHeight, "cp1252 " + kGrusse1252));
    dc_.TabbedTextOut(0, 2 * tm.tmHeight, "tab \xc3\xbc\tnext", 0, nullptr, 0);
    // A line cut inside a sequence still prints, its bytes as Windows-1252.
    EXPECT_TRUE(dc_.TextOut(0, 3 * tm.tmHeight, "cut Gr\xc3"));
    ASSERT_EQ(dc_.EndPage(), 1);
    ASSERT_EQ(dc_.EndDoc(), 1);

    // Read only after EndDoc, when the document is finished.
    const std::string text = PdfText(out_.file("job1.pdf"));
    EXPECT_NE(text.find("utf8 " + kGrusseUtf8), std::string::npos) << text;
    // The row was printed from Windows-1252 bytes but is looked up in UTF-8, the encoding
    // pdftotext writes, so both input forms must end as the same characters.
    EXPECT_NE(text.find("cp1252 " + kGrusseUtf8), std::string::npos) << text;
    // The two sides of the tab are searched for separately, because the number of blanks pdftotext
    // puts between them depends on the layout.
    EXPECT_NE(text.find("tab \xc3\xbc"), std::string::npos) << text;
    EXPECT_NE(text.find("next"), std::string::npos) << text;
    EXPECT_NE(text.find("cut Gr\xc3\x83"), std::string::npos) << text;
    // EF BF BD is U+FFFD, which a decoder that replaced bad bytes instead of falling back would
    // leave on the page.
    EXPECT_EQ(text.find("\xef\xbf\xbd"), std::string::npos) << "no replacement characters";
}

TEST_F(DecodedPageTest, ExtentsCountCharactersNotBytes) {
    // The stock face is fixed pitch, so equal character counts give equal widths.
    const int five = dc_.GetTextExtent("Grxxe").cx;
    // Seven bytes but five characters; a width taken from bytes would be two cells too large.
    EXPECT_EQ(dc_.GetTextExtent(kGrusseUtf8).cx, five);
    EXPECT_EQ(dc_.GetTextExtent(kGrusse1252).cx, five);
    // A tab after a two-byte character lands on the same stop as after an ASCII one.
    const struct {
        const char* utf8;
        const char* ascii;
    } cases[] = {{"\xc3\xbc\tx", "u\tx"},
                 {"abcdef\xc3\xbc\tx", "abcdefu\tx"},
                 {"abcdefg\xc3\xbc\tx", "abcdefgu\tx"},
                 {"\xe2\x82\xac\t\xe2\x82\xac\tx", "e\te\tx"}};
    // With the usual GDI stops eight average characters apart, "abcdef" plus one two-byte
    // character is 7 characters but 8 bytes, so counting bytes would push the tab one stop too
    // far.
    for (const auto& c : cases)
        EXPECT_EQ(dc_.GetTabbedTextExtent(c.utf8, 0, nullptr).cx,
                  dc_.GetTabbedTextExtent(c.ascii, 0, nullptr).cx)
            << c.ascii;
}
