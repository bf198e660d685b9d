// The distribution's SZDD compressor, checked by expanding its output with the LZ module.
#include "platform/lzexpand.h"
#include "setup/ddeclient.h"
#include "setup/setuphelpers.h"
#include "setup/szddcompress.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace platform;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Packs data with SzddCompress, writes it to a file and expands it again through the LZ functions,
// expecting the same bytes and the original file name. Expand returns a failed open as the text
// "error" with the code, which then fails the comparison with the data. The other tests run
// setup's small helpers for sizes, percentages, file names and Progman arguments over tables of
// inputs, edge cases included.
std::string Expand(const std::string& path) {
    const int h = LZOpenFile(path, OF_READ);
    if (h < 0)
        return "error " + std::to_string(h);
    std::string out;
    char buf[4096];
    for (int n; (n = LZRead(h, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    LZClose(h);
    return out;
}

TEST(SzddCompress, ExpandsToTheSameBytes) {
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(200000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i % 13) + " of a program\r\n";
    // One half is 69000 bytes, so after the doubling each byte of the second half has its twin
    // 69000 bytes back.
    std::string mixed = text.substr(0, 30000) + noise.substr(0, 30000) + std::string(9000, '\0');
    mixed += mixed; // repeats further back than the window reaches
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},  {"one byte", "x"}, {"short run", "aaa"}, {"run", std::string(100000, ' ')},
        {"text", text}, {"noise", noise},  {"mixed", mixed},
    };
    TempDir dir;
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        const std::string packed = SzddCompress(data, 'e');
        // Holds for empty data too: the SZDD header alone is 14 bytes, 8 of signature, one for the
        // mode, one for the missing character and 4 for the size.
        ASSERT_GE(packed.size(), 14u);
        EXPECT_EQ(packed.substr(0, 8), std::string("SZDD\x88\xF0\x27\x33", 8));
        WriteFile(dir.file("f.ex_"), packed);
        // Compared inside EXPECT_TRUE so that a failure does not print strings of up to 200000
        // bytes.
        EXPECT_TRUE(Expand(dir.file("f.ex_")) == data);
        std::string expanded;
        // The 'e' handed to SzddCompress has to come back out of the header here, turning f.ex_
        // into f.exe.
        ASSERT_EQ(GetExpandedName(dir.file("f.ex_"), expanded), TRUE);
        EXPECT_EQ(expanded, dir.file("f.exe"));
    }
    // The 13 different lines of text repeat every 276 bytes, well within the format's 4096-byte
    // window, so long matches are there to be found.
    EXPECT_LT(SzddCompress(text, 't').size(), text.size() / 4);
}

TEST(SzddCompress, CompressedNames) {
    char missing = 'x';
    EXPECT_EQ(SzddCompressedName("license.txt", missing), "license.tx_");
    EXPECT_EQ(missing, 't');
    // Without an extension the underscore becomes one, and missing must be reset to '\0' rather
    // than keep the 't' of the call before.
    EXPECT_EQ(SzddCompressedName("volen", missing), "volen._");
    EXPECT_EQ(missing, '\0');
}

// ---------------------------------------------------------------- small helpers of setup

TEST(SetupHelpers, SizeValues) {
    // One comma is read as a thousands separator, but reading ends at a second: 1,234,567 gives
    // 1234. Huge values stop at UINT64_MAX / 100, which can still be multiplied by 100 without
    // overflow.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"12345", 12345},    {"12,345", 12345},
        {"1,234,567", 1234}, {"", 0},
        {"abc", 0},          {"-5", 0},
        {"7 KB", 7},         {"99999999999999999999", UINT64_MAX / 100},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParseSetupSize(text), value) << text;
}

TEST(SetupHelpers, Percentages) {
    // A total of 0 gives -1 instead of a division by zero, and 9 of 3 is held at 100 rather than
    // 300.
    EXPECT_EQ(PercentDone(0, 0), -1);
    EXPECT_EQ(PercentDone(5, 0), -1);
    EXPECT_EQ(PercentDone(1, 3), 33);
    EXPECT_EQ(PercentDone(9, 3), 100);
    // Past 4 GiB nothing wraps.
    EXPECT_EQ(PercentDone(3'000'000'000'000ull, 6'000'000'000'000ull), 50);
    EXPECT_NEAR(PercentDone(UINT64_MAX / 2, UINT64_MAX), 50, 1);
}

TEST(SetupHelpers, PlainFileNames) {
    // Two dots within a name are fine; it is the whole name "." or ".." that is refused.
    for (const char* good : {"volen", "a..b", "readme.txt", ".hidden"})
        EXPECT_TRUE(IsPlainFileName(good)) << good;
    for (const char* bad : {"", ".", "..", "../x", "a/b", "/etc/passwd"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

TEST(SetupHelpers, RelativeFileNames) {
    for (const char* good : {"volen", "manual/index.html", "a/b/c", "a..b/.hidden"})
        EXPECT_TRUE(IsRelativeFileName(good)) << good;
    // The rule applies to each part between slashes, empty parts included, so even a/.. is refused
    // although it would not leave the starting directory.
    for (const char* bad :
         {"", ".", "..", "../x", "a/../../x", "a/./b", "a//b", "a/", "/etc/passwd", "a/.."})
        EXPECT_FALSE(IsRelativeFileName(bad)) << bad;
}

TEST(SetupHelpers, ProgmanArguments) {
    // A comma, a parenthesis or a leading space brings quotes; a space inside, as in Volen
    // Administrator, does not.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/volen/volen", "/opt/volen/volen"},       {"/opt/a, b/volen", "\"/opt/a, b/volen\""},
        {"/opt/x)/volen", "\"/opt/x)/volen\""},         {" lead", "\" lead\""},
        {"Volen Administrator", "Volen Administrator"},
    };
    for (const auto& [text, quoted] : cases) {
        std::string arg;
        ASSERT_TRUE(QuoteProgmanArg(text, arg)) << text;
        EXPECT_EQ(arg, quoted);
    }
    std::string arg;
    // Text holding a quote or a line break is refused, not altered, so callers must check the
    // result.
    EXPECT_FALSE(QuoteProgmanArg("say \"hi\"", arg));
    EXPECT_FALSE(QuoteProgmanArg("two\nlines", arg));
}

} // namespace
