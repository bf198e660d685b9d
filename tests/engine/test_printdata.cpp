// The print data stream: inserted, appended, removed and translated bytes, PCL stripping,
// byte counts and progress.
#include "engine/printdata.h"
#include "engine/printjobstate.h"
#include "engine/textprint.h"
#include "server/queuemgr.h"
#include "tests/serverfixture.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::string_literals;

namespace {

// Each test sets fields of the shared job state, writes a data file, then opens the stream and
// reads until a read gives 0. The state and the byte counters live outside the fixture, so SetUp
// puts the options back and TearDown closes what a test left open.
class DataStream : public ServerFixture {
protected:
    void SetUp() override {
        StartServer();
        CPrintJobState& s = state();
        // Every option that changes the stream is turned off here, so a test starts from the bare
        // data file and switches on only what it checks. The translation table keeps its old
        // contents, which do not count while m_useTranslate is FALSE.
        s.m_doInsertBytes = s.m_doAppendBytes = s.m_doInsertFile = s.m_doAppendFile = FALSE;
        s.m_insertBytes.clear();
        s.m_appendBytes.clear();
        s.m_insertFilename.clear();
        s.m_appendFilename.clear();
        s.m_removeBytes = FALSE;
        s.m_removeBytesCount = 0;
        s.m_useTranslate = FALSE;
        s.m_stripPcl = FALSE;
        s.m_crOvr = FALSE;
    }
    void TearDown() override {
        // Closing needs the server's queue manager, so it comes before the base class's TearDown.
        CloseDataFiles(frame().GetQueueMgr());
        ServerFixture::TearDown();
    }
    CPrintJobState& state() { return GetPrintJobState(); }
    CQueueMgr& qm() { return frame().GetQueueMgr(); }

    // Only stores the path and writes the file; nothing is read until OpenDataFile. A second call
    // in one test replaces the same df1, so the stream must be opened again after it.
    void SetData(const std::string& bytes) {
        state().m_dataFilePath = m_tmp.file("df1");
        WriteFile(state().m_dataFilePath, bytes);
    }
    // Every piece the stream hands over, read with pieces of size bytes.
    std::vector<std::string> Pieces(BOOL textMode, WORD size) {
        std::vector<std::string> pieces;
        EXPECT_TRUE(OpenDataFile(textMode, qm()));
        char buf[4096];
        // The guard ends the loop after 1000 pieces, so a stream that never returns 0 fails the
        // comparison instead of hanging the test. size must not exceed the 4096 bytes of buf.
        for (int guard = 0; guard < 1000; ++guard) {
            const WORD n = ReadPrintData(qm(), buf, size);
            if (n == 0)
                break;
            pieces.emplace_back(buf, n);
        }
        return pieces;
    }
    std::string All(BOOL textMode) {
        std::string all;
        for (const std::string& p : Pieces(textMode, 4096))
            all += p;
        return all;
    }

    // Holds the data, insert and append files of one test. A name that was never written here
    // serves as the missing file.
    TempDir m_tmp;
};

TEST_F(DataStream, InsertBytesComeFirstAndCountInTotal) {
    SetData("abc");
    state().m_doInsertBytes = TRUE;
    // The literal is split because E is a hex digit and would otherwise become part of the \x
    // escape.
    state().m_insertBytes = "\x1b"
                            "E";
    EXPECT_EQ(Pieces(FALSE, 4096), (std::vector<std::string>{"\x1b"
                                                             "E",
                                                             "abc"}));
    EXPECT_EQ(g_bytesRead, 5);
    EXPECT_EQ(g_bytesTotal, 5);
}

TEST_F(DataStream, LongInsertAndAppendBytesComeInPieces) {
    SetData("DATA");
    state().m_doInsertBytes = TRUE;
    state().m_insertBytes = "12345";
    state().m_doAppendBytes = TRUE;
    state().m_appendBytes = "xyz";
    // A piece never spans two parts: at size 2 the five inserted bytes end with a short "5", and
    // the data starts a new piece. The total read is 5 + 4 + 3 = 12.
    EXPECT_EQ(Pieces(FALSE, 2), (std::vector<std::string>{"12", "34", "5", "DA", "TA", "xy", "z"}));
    EXPECT_EQ(g_bytesRead, 12);
}

TEST_F(DataStream, RemovedBytesBeyondTheDataLeaveOnlyTheAppendedPart) {
    SetData("1234");
    state().m_removeBytes = TRUE;
    // Ten bytes to remove from four leave no data, and the stream must still go on to the appended
    // part. The total stays 4 + 3 = 7.
    state().m_removeBytesCount = 10;
    state().m_doAppendBytes = TRUE;
    state().m_appendBytes = "END";
    EXPECT_EQ(All(FALSE), "END");
    EXPECT_EQ(g_bytesTotal, 7); // removed bytes are not subtracted
}

TEST_F(DataStream, TranslationAppliesToDataBytesOnly) {
    SetData("ABA");
    state().m_doInsertBytes = TRUE;
    state().m_insertBytes = "A";
    state().m_useTranslate = TRUE;
    // An identity table with one change, 'A' to 'a'. The inserted "A" stays as it is while the
    // data "ABA" becomes "aBa", which gives "AaBa".
    for (int i = 0; i < 256; ++i)
        state().m_translationTable[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    state().m_translationTable[0x41] = 0x61;
    EXPECT_EQ(All(FALSE), "AaBa");
}

TEST_F(DataStream, InsertAndAppendFiles) {
    SetData("mid");
    WriteFile(m_tmp.file("head"), "head-");
    state().m_doInsertFile = TRUE;
    state().m_insertFilename = m_tmp.file("head");
    state().m_doAppendFile = TRUE;
    state().m_appendFilename = m_tmp.file("missing");
    EXPECT_EQ(All(FALSE), "head-mid");
    // Five bytes of the insert file plus three of data; the append file that could not be opened
    // adds nothing.
    EXPECT_EQ(g_bytesTotal, 8);
    EXPECT_NE(LogText().find("Opening append file " + m_tmp.file("missing") + " : "),
              std::string::npos);
}

// In text mode CR LF arrives as LF, so the bytes read stay below the total and the line
// reader keeps asking for more: the missing file is still reported once.
TEST_F(DataStream, MissingAppendFileIsReportedOncePerPass) {
    SetData("one\r\ntwo\r\nthree\r\nfour\r\n");
    state().m_doAppendFile = TRUE;
    state().m_appendFilename = m_tmp.file("missing");
    ASSERT_TRUE(OpenDataFile(TRUE, qm()));
    ResetPendingInput();
    std::vector<std::string> lines;
    std::string line;
    for (int guard = 0; guard < 100 && GetNextLine(line, state(), qm()); ++guard)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four"}));
    char buf[16];
    // One more read past the end, which must return 0 again without a second attempt being logged.
    EXPECT_EQ(ReadPrintData(qm(), buf, sizeof buf), 0);
    const std::string log = LogText();
    const std::string text = "Opening append file " + m_tmp.file("missing");
    const std::size_t first = log.find(text);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(text, first + 1), std::string::npos) << log;
}

TEST_F(DataStream, MissingInsertFileIsLoggedAndTheDataFollows) {
    SetData("data");
    state().m_doInsertFile = TRUE;
    state().m_insertFilename = m_tmp.file("nohead");
    EXPECT_EQ(All(FALSE), "data");
    EXPECT_NE(LogText().find("Opening insert file " + m_tmp.file("nohead") + " : "),
              std::string::npos);
}

TEST_F(DataStream, TextModeReadsCrLfAsLfAndStopsAt1A) {
    SetData("a\r\nb\x1a"
            "c");
    // 0x1A ends a text-mode read, so neither it nor the "c" behind it arrives. Binary mode below
    // delivers all six bytes unchanged.
    EXPECT_EQ(All(TRUE), "a\nb");
    SetData("a\r\nb\x1a"
            "c");
    EXPECT_EQ(All(FALSE), "a\r\nb\x1a"
                          "c");
}

TEST_F(DataStream, RewindDeliversTheInsertPartAgain) {
    SetData("data");
    state().m_doInsertBytes = TRUE;
    state().m_insertBytes = "I";
    char buf[16];
    ASSERT_TRUE(OpenDataFile(FALSE, qm()));
    // The buffer has room for all five bytes, but the insert part comes alone and the data needs a
    // second read.
    EXPECT_EQ(ReadPrintData(qm(), buf, sizeof buf), 1);
    EXPECT_EQ(ReadPrintData(qm(), buf, sizeof buf), 4);
    ASSERT_TRUE(RewindDataFiles(FALSE, qm()));
    EXPECT_EQ(g_bytesRead, 0);
    EXPECT_EQ(ReadPrintData(qm(), buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 'I');
    // Both calls must fail for a path that does not exist, although the earlier file was being
    // read just before.
    state().m_dataFilePath = m_tmp.file("gone");
    EXPECT_FALSE(RewindDataFiles(FALSE, qm()));
    EXPECT_FALSE(OpenDataFile(FALSE, qm()));
}

TEST_F(DataStream, PclStripping) {
    // A sequence runs up to its capital letter, and a count before W or X also takes that many
    // data bytes: in ESC*b3Wabcx the "abc" goes and "x" stays. A negative count takes none, and
    // one larger than the data takes all that is left.
    struct Case {
        std::string data;
        std::string text;
    } cases[] = {
        {"\x1b&l0OHello", "Hello"},
        {"\x1b*b3Wabcx", "x"},
        {"\x1b%-12345X\x1b"
         "EHi",
         "Hi"},
        {"\x1b)s2Wxyz", "z"},
        {"\x1b&p4Xdatakeep", "keep"},
        {"a\x1b(10U\x1b(s0p12h0s0b4099Tb", "ab"},
        {"\x1b"
         "9\x1bzok",
         "ok"},
        // A client's count beyond any size ends with the data, without a fault.
        {"\x1b*b99999999999999999999999Wxyz", ""},
        {"\x1b*b-5Wxyz", "xyz"},
        {"end\x1b", "end"},
        // A NUL is no two-byte sequence and no digit of a count.
        {"\x1b"s + '\0' + "xyZok", "ok"},
        {"\x1b&p4"s + '\0' + "Xdatakeep", "datakeep"},
        {"\x1b"
         "Eok",
         "ok"},
    };
    state().m_stripPcl = TRUE;
    for (const Case& c : cases) {
        SetData(c.data);
        // Cleared for each row, so TRUE afterwards shows that this row's escape sequence set it.
        // The plain text at the end must leave it FALSE.
        state().m_crOvr = FALSE;
        EXPECT_EQ(All(TRUE), c.text) << c.data;
        EXPECT_TRUE(state().m_crOvr) << c.data;
    }
    SetData("plain");
    state().m_crOvr = FALSE;
    EXPECT_EQ(All(TRUE), "plain");
    EXPECT_FALSE(state().m_crOvr);
}

TEST(PrintProgress, SixtyFourBitArithmetic) {
    // 1234 of 5000 is 24.68%, shown as 24.6%, so the digits are cut and not rounded. The larger
    // rows overflow 32 bits once scaled or even before, and a total of 0 must give 0.0% without a
    // division.
    struct Case {
        std::int64_t read;
        std::int64_t total;
        const char* text;
    } cases[] = {{1234, 5000, "24.6%"},
                 {3'000'000, 4'000'000, "75.0%"},
                 {5'000'000'000, 5'000'000'000, "100.0%"},
                 {0, 0, "0.0%"}};
    for (const Case& c : cases) {
        g_bytesRead = c.read;
        g_bytesTotal = c.total;
        EXPECT_EQ(PrintProgressText(), c.text) << c.read;
    }
}

} // namespace
