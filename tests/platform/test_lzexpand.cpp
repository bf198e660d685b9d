// Tests of LZ expansion with SZDD fixtures made by a small compressor of our own.
#include "platform/lzexpand.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

using namespace platform;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

constexpr std::size_t kWindow = 4096;
constexpr std::size_t kStart = kWindow - 16; // where the first byte lands in the window
// A match takes two bytes, so it pays from three on. Its length is stored less 3 in four bits,
// which makes 3 + 15 = 18 the longest.
constexpr std::size_t kMinMatch = 3, kMaxMatch = 18;

// Builds the 14-byte header: eight bytes of signature, the mode, the character missing from the
// file name, and the expanded length with its lowest byte first. A length of 300 (0x12C) is
// written as 2C 01 00 00.
std::string SzddHeader(char missing, std::size_t length, char mode = 'A') {
    std::string h("SZDD\x88\xF0\x27\x33", 8);
    h += mode;
    h += missing;
    for (int i = 0; i < 4; ++i)
        h += static_cast<char>((length >> (8 * i)) & 0xFF);
    return h;
}

// LZSS as SZDD has it: a flag byte per 8 tokens (bit set: literal), a match is the window
// position (12 bits) and length - 3 (4 bits). With backRefs off only literals are written.
std::string Compress(const std::string& data, char missing, bool backRefs) {
    std::string out = SzddHeader(missing, data.size());
    std::string tokens;
    unsigned char flags = 0;
    int count = 0;
    // The flag byte comes before its tokens but is complete only after them, so the tokens wait in
    // a string of their own.
    const auto flush = [&] {
        out += static_cast<char>(flags);
        out += tokens;
        tokens.clear();
        flags = 0;
        count = 0;
    };
    for (std::size_t i = 0; i < data.size();) {
        std::size_t bestLen = 0, bestAt = 0;
        if (backRefs) {
            // Looks back at most 4096 - 18 = 4078 bytes. Further back, a match of full length
            // could reach window positions that the expander has already overwritten.
            const std::size_t from = i > kWindow - kMaxMatch ? i - (kWindow - kMaxMatch) : 0;
            for (std::size_t j = from; j < i; ++j) {
                std::size_t len = 0;
                // The match may run past i into bytes it produces itself. A run of q needs one
                // literal and then matches at distance 1, since the expander writes each byte
                // before it reads the next.
                while (len < kMaxMatch && i + len < data.size() && data[j + len] == data[i + len])
                    ++len;
                if (len > bestLen) {
                    bestLen = len;
                    bestAt = j;
                }
            }
        }
        if (bestLen >= kMinMatch) {
            // Turns an offset in the data into a window position: offset 20 lands at (4080 + 20) %
            // 4096 = 4.
            const std::size_t pos = (kStart + bestAt) % kWindow;
            tokens += static_cast<char>(pos & 0xFF);
            // The second byte holds the top four bits of the position and the length less 3.
            // Position 0xABC with length 5 gives BC and A2.
            tokens += static_cast<char>(((pos >> 4) & 0xF0) | (bestLen - kMinMatch));
            i += bestLen;
        } else {
            // The first token of a group has the lowest bit.
            flags |= static_cast<unsigned char>(1u << count);
            tokens += data[i++];
        }
        if (++count == 8)
            flush();
    }
    // Writes the last, incomplete group. Empty data has none and consists of the header alone.
    if (count > 0)
        flush();
    return out;
}

// Lines that repeat every seven give the compressor something to match; the NUL, 0x1A and high
// bytes at the end show that expansion treats the data as binary.
std::string Sample() {
    std::string s;
    for (int i = 0; i < 300; ++i)
        s += "Line " + std::to_string(i % 7) + " of the licence agreement.\r\n";
    s += std::string("\0\xFF\x1A\x80 bytes", 9);
    return s;
}

// Expands path through LZOpenFile and LZCopy into a new file; the bytes, or "" on failure.
std::string ExpandByCopy(const TempDir& dir, const std::string& path) {
    const int src = LZOpenFile(path, OF_READ);
    EXPECT_GE(src, LZ_MIN_HANDLE);
    const int dst = LZOpenFile(dir.file("out"), OF_CREATE);
    EXPECT_GE(dst, LZ_MIN_HANDLE);
    const LONG n = LZCopy(src, dst);
    // Both handles are closed before the output is read back, so the file is complete by then.
    LZClose(src);
    LZClose(dst);
    const std::string out = ReadFile(dir.file("out"));
    EXPECT_EQ(n, static_cast<LONG>(out.size()));
    return out;
}

} // namespace

TEST(LZExpand, FixturesExpandAndPlainFilesCopyUnchanged) {
    const TempDir dir;
    const std::string data = Sample();
    const std::string withRefs = Compress(data, 'T', true);
    ASSERT_LT(withRefs.size(), data.size() / 2); // the fixture really holds back-references
    // In the blanks case, the flags 0x05 mark the first and third token as literals. The token
    // between them, 00 02, is position 0 with length 2 + 3 = 5, so the result is a, five blanks
    // and b: the 7 bytes the header promises.
    const struct {
        const char* name;
        std::string bytes, expanded;
    } cases[] = {
        {"literals", Compress(data, 'T', false), data},
        {"backrefs", withRefs, data},
        {"empty", Compress("", 'T', true), ""},
        {"plain", data, data},
        // Position 0 of the window holds blanks before anything is written.
        {"initial-blanks",
         SzddHeader('X', 7) + std::string("\x05"
                                          "a"
                                          "\x00\x02"
                                          "b",
                                          5),
         "a     b"},
    };
    for (const auto& c : cases) {
        WriteFile(dir.file(c.name), c.bytes);
        EXPECT_EQ(ExpandByCopy(dir, dir.file(c.name)), c.expanded) << c.name;
    }
}

TEST(LZExpand, LZInitAndLZReadInBlocks) {
    const TempDir dir;
    const std::string data = Sample();
    WriteFile(dir.file("LICENSE.TX_"), Compress(data, 'T', true));
    const int fd = ::open(dir.file("LICENSE.TX_").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const int h = LZInit(fd);
    ASSERT_GE(h, LZ_MIN_HANDLE);
    std::string text;
    char block[512];
    int n;
    // The loop ends on 0 as well as on a negative error code, so the check after it makes sure
    // that the end was reached.
    while ((n = LZRead(h, block, sizeof block)) > 0)
        text.append(block, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0);
    LZClose(h);
    EXPECT_EQ(text, data);
    // A closed handle must be refused, not read from.
    EXPECT_EQ(LZRead(h, block, sizeof block), LZERROR_BADINHANDLE);
}

TEST(LZExpand, Errors) {
    const TempDir dir;
    // Signature and data are complete; the unknown mode letter alone causes the refusal.
    WriteFile(dir.file("mode-b"), SzddHeader('X', 3, 'B') + "\xFF"
                                                            "abc");
    // Only the signature, with the rest of the header cut off.
    WriteFile(dir.file("short"), std::string("SZDD\x88\xF0\x27\x33", 8));
    EXPECT_EQ(LZOpenFile(dir.file("missing"), OF_READ), LZERROR_BADINHANDLE);
    EXPECT_EQ(LZOpenFile(dir.file("mode-b"), OF_READ), LZERROR_UNKNOWNALG);
    EXPECT_EQ(LZOpenFile(dir.file("short"), OF_READ), LZERROR_READ);
    // A file cut off after its header's promised length is a read error, not a short file.
    const std::string whole = Compress(std::string(10000, 'q') + "tail", 'T', true);
    WriteFile(dir.file("cut"), whole.substr(0, whole.size() / 2));
    EXPECT_EQ(LZOpenFile(dir.file("cut"), OF_READ), LZERROR_READ);
    EXPECT_EQ(LZOpenFile(dir.file("nodir/out"), OF_CREATE), LZERROR_BADOUTHANDLE);
    EXPECT_EQ(LZInit(-1), LZERROR_BADINHANDLE);

    WriteFile(dir.file("plain"), "x");
    // A file without the signature opens as well and gets a normal handle.
    const int src = LZOpenFile(dir.file("plain"), OF_READ);
    char c;
    // A handle opened for reading is no valid target, neither for LZWrite nor as the second
    // argument of LZCopy.
    EXPECT_EQ(LZWrite(src, "x", 1), LZERROR_BADOUTHANDLE);
    EXPECT_EQ(LZCopy(src, src), LZERROR_BADOUTHANDLE);
    EXPECT_EQ(LZRead(12345, &c, 1), LZERROR_BADINHANDLE);
    LZClose(src);
}

// The expansion tells how far it has got, in several steps up to the whole length, and
// a temporary directory that fills up is a write error with its reason.
TEST(LZExpand, ProgressAndTemporaryWriteErrors) {
    const TempDir dir;
    std::string data;
    for (int i = 0; data.size() < 1500000; ++i)
        data += "line " + std::to_string(i) + "\n";
    // Literals only: looking for matches would compare up to 4078 positions for each of the 1.5
    // million bytes.
    WriteFile(dir.file("big.tx_"), Compress(data, 'T', false));
    std::uint64_t expectedSize = 0;
    // The size is known without expanding the file, as its header holds it.
    EXPECT_EQ(LZGetExpandedSize(dir.file("big.tx_"), expectedSize), TRUE);
    EXPECT_EQ(expectedSize, data.size());

    std::vector<std::uint64_t> steps;
    // The whole file is expanded inside LZInit, so the steps are complete when it returns.
    const int h = LZInit(::open(dir.file("big.tx_").c_str(), O_RDONLY),
                         [&](std::uint64_t expanded) { steps.push_back(expanded); });
    ASSERT_GE(h, LZ_MIN_HANDLE);
    LZClose(h);
    ASSERT_GE(steps.size(), 3u);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(steps.back(), data.size());

    const TempDir mountPoint;
    // 256k is far less than the 1.5 million expanded bytes, so the temporary file must run out of
    // room.
    if (::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may make the pointer from getenv invalid.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", mountPoint.path().c_str(), 1);
    EXPECT_EQ(LZTemporaryDirectory(), mountPoint.path());
    // Cleared first, so that ENOSPC can only come from the call below.
    errno = 0;
    EXPECT_EQ(LZInit(::open(dir.file("big.tx_").c_str(), O_RDONLY)), LZERROR_WRITE);
    EXPECT_EQ(errno, ENOSPC);
    // A variable that was not set before is removed again, not left empty.
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ::umount2(mountPoint.path().c_str(), MNT_DETACH);
}

TEST(GetExpandedName, RestoresTheMissingCharacter) {
    const TempDir dir;
    // The missing character replaces the final underscore in the case of the name, so 'E' becomes
    // e in "volen.ex_". The name stays as it is when the header has no character, when the file is
    // not compressed, or when there is no underscore to replace.
    const struct {
        const char* name;
        std::string bytes;
        const char* expanded;
    } cases[] = {
        {"VOLEN.EX_", Compress("MZ", 'E', false), "VOLEN.EXE"},
        {"volen.ex_", Compress("MZ", 'E', false), "volen.exe"},
        {"Mixed.Tx_", Compress("x", 't', false), "Mixed.Txt"},
        {"NOCHAR.EX_", Compress("MZ", '\0', false), "NOCHAR.EX_"},
        {"PLAIN.EX_", "MZ", "PLAIN.EX_"},
        {"SETUP.INF", Compress("[Files]", 'F', false), "SETUP.INF"},
    };
    for (const auto& c : cases) {
        WriteFile(dir.file(c.name), c.bytes);
        std::string expanded;
        // TRUE is returned for an unchanged name too; it means that the file could be read.
        EXPECT_EQ(GetExpandedName(dir.file(c.name), expanded), TRUE) << c.name;
        EXPECT_EQ(expanded, dir.file(c.expanded));
    }
    std::string expanded;
    EXPECT_EQ(GetExpandedName(dir.file("missing"), expanded), LZERROR_BADINHANDLE);
}
