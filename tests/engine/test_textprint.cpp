// Text queues end to end: jobs printed into a file printer (and once through a CUPS
// destination) and read back from the PDF: page layout, wrapping, tabs, overprinting,
// form feeds, banner page, page headers, page skipping and control-character stripping.
#include "common/inifile.h"
#include "engine/printjobstate.h"
#include "engine/textprint.h"
#include "platform/devmode.h"
#include "platform/printers.h"
#include "server/printengine.h"
#include "server/queuemgr.h"
#include "tests/cupsfixture.h"
#include "tests/serverfixture.h"
#include "tests/serverprocess.h"
#include "tests/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// The scheduler is constructed on the first call and then shared by the tests of this program.
// SetUp asks it for ok(), so when it cannot run, the TextPrint tests fail at once with its error
// text, including those that print to a file.
CupsScheduler& Cups() {
    static CupsScheduler scheduler;
    return scheduler;
}

// Output of a poppler tool on a file.
std::string RunPoppler(const QStringList& args) {
    // The program is fixed to pdftotext; callers choose its mode through args. If the tool cannot
    // start, the result is an empty string, which Pages turns into no pages and BoundingBoxes into
    // an empty layout, so the callers' checks fail instead of crashing.
    QProcess p;
    p.start("pdftotext", args);
    p.waitForFinished(30000);
    return p.readAllStandardOutput().toStdString();
}

// The text of each page.
std::vector<std::string> Pages(const std::string& pdf) {
    // The -layout switch keeps the words of a line side by side as on the page, and the final "-"
    // sends the text to standard output, where RunPoppler reads it.
    const std::string text = RunPoppler({"-layout", QString::fromStdString(pdf), "-"});
    std::vector<std::string> pages;
    std::size_t start = 0;
    // pdftotext ends a page with a form feed, so the loop cuts at the end marks and ignores what
    // follows the last one. "one\f\f" gives two entries, "one" and "", which is how a blank page
    // stays visible to the tests.
    for (std::size_t ff = text.find('\f'); ff != std::string::npos; ff = text.find('\f', start)) {
        pages.push_back(text.substr(start, ff - start));
        start = ff + 1;
    }
    return pages;
}

// A word's box on the first page, in points: xMin, yMin; and the page size.
struct Box {
    // Negative coordinates mean "not found". Tests check x for being at least 0 before they
    // compare positions, since a missing word would otherwise look like a misplaced one.
    double x = -1, y = -1;
};
struct Layout {
    double width = 0, height = 0;
    std::vector<std::pair<std::string, Box>> words;
    // nth counts from 0 among equal words. The decrement sits behind the && and so runs on matches
    // alone: Find("a", 1) skips the first "a" and returns the second.
    Box Find(const std::string& word, int nth = 0) const {
        for (const auto& [w, b] : words) {
            if (w == word && nth-- == 0)
                return b;
        }
        return {};
    }
};
// Reads the first page alone, with positions measured in points from the top left corner. If the
// page tag does not match, the captures are empty and the sizes become 0, which the size checks
// then report.
Layout BoundingBoxes(const std::string& pdf) {
    const QString html = QString::fromStdString(
        RunPoppler({"-bbox", "-f", "1", "-l", "1", QString::fromStdString(pdf), "-"}));
    Layout layout;
    const auto page =
        QRegularExpression(R"re(<page width="([\d.]+)" height="([\d.]+)")re").match(html);
    layout.width = page.captured(1).toDouble();
    layout.height = page.captured(2).toDouble();
    // Signed: a word at the page's edge may come out a hair above it.
    QRegularExpression word(R"re(<word xMin="(-?[\d.]+)" yMin="(-?[\d.]+)"[^>]*>([^<]*)</word>)re");
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        layout.words.push_back(
            {m.captured(3).toStdString(), {m.captured(1).toDouble(), m.captured(2).toDouble()}});
    }
    return layout;
}

// Every word of every page with its box, in points.
struct PlacedWord {
    int page = 0; // 1-based
    std::string text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
struct Document {
    double width = 0, height = 0;
    int pages = 0;
    std::vector<PlacedWord> words;
};
Document PlacedWords(const std::string& pdf) {
    const QString html =
        QString::fromStdString(RunPoppler({"-bbox", QString::fromStdString(pdf), "-"}));
    Document doc;
    QRegularExpression item(
        R"re(<page width="([\d.]+)" height="([\d.]+)"|<word xMin="(-?[\d.]+)" yMin="(-?[\d.]+)" xMax="(-?[\d.]+)" yMax="(-?[\d.]+)">([^<]*)</word>)re");
    for (auto it = item.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) {
            ++doc.pages;
            doc.width = m.captured(1).toDouble();
            doc.height = m.captured(2).toDouble();
            continue;
        }
        doc.words.push_back({doc.pages, m.captured(7).toStdString(), m.captured(3).toDouble(),
                             m.captured(4).toDouble(), m.captured(5).toDouble(),
                             m.captured(6).toDouble()});
    }
    return doc;
}

class TextPrint : public ServerFixture {
protected:
    // Runs before each test with a fresh output directory. The server must be up before the queue
    // is touched, because qm() comes from its frame, and the "Office" printer is written to
    // win.ini before the queue names it as its device.
    void SetUp() override {
        ASSERT_TRUE(Cups().ok()) << Cups().error();
        platform::InstallPrinterSections();
        ServerConfig config;
        config.queues = {{"text", 0}};
        StartServer(config);
        WriteFile(windir() + "/win.ini",
                  "[windows]\nspooler=yes\n[devices]\nOffice=PDF," + m_out.path() + "\n");
        // The queue stays stopped because the tests call PrintJob themselves and then look at the
        // result.
        qm().SetQueueRunning("text", FALSE);
        // The device string has three parts: printer name, driver and port. They repeat the
        // [devices] entry written above, with the output directory as the port.
        Ini().WriteString("Settings", "Device", "Office,PDF," + m_out.path());
        UsePaper(platform::DMPAPER_A4);
    }
    CQueueMgr& qm() { return frame().GetQueueMgr(); }
    CIniFile Ini() { return CIniFile(QueueDir("text") + "/queue.ini"); }
    // Tests call this again between prints to change a setting for the next job. The section comes
    // last because "Margins" is the one exception to "Settings".
    void Set(const char* key, const std::string& value, const char* section = "Settings") {
        Ini().WriteString(section, key, value);
    }
    void UsePaper(std::int16_t paper) {
        platform::DevMode dm;
        dm.dmDeviceName = "Office";
        // dmFields tells which members of the structure are meant, so the paper size has to be
        // flagged here as well as stored below.
        dm.dmFields = platform::DM_PAPERSIZE;
        dm.dmPaperSize = paper;
        qm().SaveDevMode("text", platform::EncodeDevMode(dm));
    }

    // A complete job as the receivers store it; letter is the print letter of the data.
    std::string AddJob(const std::string& data, const std::string& extra = "", char letter = 'l') {
        // The steps follow a job's arrival: number, control file started, data file written and
        // closed, control file parsed, then both completion calls. The checks are EXPECT because
        // ASSERT macros return without a value and do not compile in a function that returns a
        // string.
        const int seqno = qm().NextSeqno("text");
        EXPECT_GT(seqno, 0);
        EXPECT_TRUE(qm().StartControlFile("text", seqno, "cfA001host"));
        // The data first, as clients send it: the control file then names its print letter.
        CDataFile file = qm().CreateDataFile("text", seqno, "dfA0host");
        EXPECT_TRUE(file.Write(data));
        EXPECT_TRUE(file.Close());
        // extra holds whole control lines and must end in a newline, or it would run into the
        // print line. With extra "TReport\n" and letter 'p' the text ends in
        // "Jjob\nTReport\npdfA0host\n".
        const std::string control =
            "Hclienthost\nPuser\nJjob\n" + extra + std::string(1, letter) + "dfA0host\n";
        EXPECT_TRUE(qm().ParseControlFile(control, seqno, "text"));
        qm().OnDataFileDone("text", seqno);
        qm().IsDone("text", seqno);
        // This path identifies the job from here on: Print hands it to PrintJob, and the hold and
        // skip tests read and change the job's settings through it.
        return qm().GetJobIniPath("text", seqno);
    }

    // A job of several data files, each with its print letter.
    std::string AddJobOfFiles(const std::vector<std::pair<char, std::string>>& files) {
        const int seqno = qm().NextSeqno("text");
        EXPECT_GT(seqno, 0);
        EXPECT_TRUE(qm().StartControlFile("text", seqno, "cfA001host"));
        std::string control = "Hclienthost\nPuser\nJjob\n";
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string name = "df" + std::string(1, static_cast<char>('A' + i)) + "0host";
            CDataFile file = qm().CreateDataFile("text", seqno, name);
            EXPECT_TRUE(file.Write(files[i].second));
            EXPECT_TRUE(file.Close());
            control += std::string(1, files[i].first) + name + "\n";
        }
        EXPECT_TRUE(qm().ParseControlFile(control, seqno, "text"));
        qm().OnDataFileDone("text", seqno);
        qm().IsDone("text", seqno);
        return qm().GetJobIniPath("text", seqno);
    }

    // Prints the job; the PDF it made ("" when none).
    std::string Print(const std::string& jobIni) {
        const QStringList before =
            QDir(QString::fromStdString(m_out.path())).entryList(QDir::Files);
        PrintJob(qm(), jobIni);
        for (const QString& f : QDir(QString::fromStdString(m_out.path())).entryList(QDir::Files)) {
            if (!before.contains(f) && f.endsWith(".pdf"))
                return m_out.file(f.toStdString());
        }
        return {};
    }
    // Prints the job; the PDFs it made, one a data file, in the order they were made.
    std::vector<std::string> PrintAll(const std::string& jobIni) {
        const QDir dir(QString::fromStdString(m_out.path()));
        const QStringList before = dir.entryList(QDir::Files);
        PrintJob(qm(), jobIni);
        std::vector<std::string> made;
        for (const QString& f : dir.entryList(QDir::Files, QDir::Time | QDir::Reversed)) {
            if (!before.contains(f) && f.endsWith(".pdf"))
                made.push_back(m_out.file(f.toStdString()));
        }
        return made;
    }
    std::vector<std::string> PrintPages(const std::string& data, const std::string& extra = "",
                                        char letter = 'l') {
        const std::string pdf = Print(AddJob(data, extra, letter));
        EXPECT_NE(pdf, "") << LogText();
        return pdf.empty() ? std::vector<std::string>{} : Pages(pdf);
    }

    // The job's PDF read back word by word.
    Document PrintDocument(const std::string& data, const std::string& extra = "",
                           char letter = 'l') {
        const std::string pdf = Print(AddJob(data, extra, letter));
        EXPECT_NE(pdf, "") << LogText();
        return pdf.empty() ? Document{} : PlacedWords(pdf);
    }
    // The line of the page a word stands on, 1-based, from the top margin and the line
    // pitch of the job just printed.
    static int LineOf(const PlacedWord& word) {
        const CPrintJobState& s = GetPrintJobState();
        const double pitch =
            (s.m_useLinesPerInch ? s.m_inchesPerLine * kDeviceDpi : s.m_lineHeight) * 72.0 /
            kDeviceDpi;
        const double top = s.m_top * 72.0 / kDeviceDpi;
        return static_cast<int>(std::lround((word.yMin - top) / pitch)) + 1;
    }
    // "page:line:word" for each word, in the order of the PDF.
    static std::vector<std::string> WordPlaces(const Document& doc) {
        std::vector<std::string> places;
        for (const PlacedWord& w : doc.words)
            places.push_back(std::to_string(w.page) + ":" + std::to_string(LineOf(w)) + ":" +
                             w.text);
        return places;
    }
    static constexpr double kDeviceDpi = 300;

    TempDir m_out;
};

std::string Lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// "0001" to n in four digits: words of five columns with their blank.
std::vector<std::string> NumberWords(int n) {
    std::vector<std::string> words;
    for (int i = 1; i <= n; ++i) {
        char word[8];
        std::snprintf(word, sizeof word, "%04d", i);
        words.push_back(word);
    }
    return words;
}

bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// Text lines of a page without the blank ones and leading blanks.
std::vector<std::string> TextLines(const std::string& page) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The comparison includes size() so that text without a final newline still gives its last
    // line. For that line end becomes size(), start becomes size() + 1, and the loop stops. An
    // empty page passes once and returns no lines.
    while (start <= page.size()) {
        std::size_t end = page.find('\n', start);
        if (end == std::string::npos)
            end = page.size();
        std::string line = page.substr(start, end - start);
        // For a line of blanks alone the search returns npos, and erasing that many characters
        // empties the line. In the next statement npos + 1 wraps to 0, which is harmless on the
        // empty string. Blanks between words are kept.
        line.erase(0, line.find_first_not_of(' '));
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// ---- Lines per page ----

TEST_F(TextPrint, LinesPerPageComeFromMarginsAndFont) {
    const std::vector<std::string> pages = PrintPages(Lines(1, 200));
    // Refers to the state left by the job just printed, so it has to be read after PrintPages.
    const CPrintJobState& s = GetPrintJobState();
    // A4 at 300 dpi with half-inch margins: 3508 - 300 device units of text area.
    EXPECT_NEAR(s.m_printableHeight, 3508 - 300, 1);
    EXPECT_NEAR(s.m_printableWidth, 2480 - 300, 1);
    // Guards the division below, which would stop the whole test program if the line height were
    // 0.
    ASSERT_GT(s.m_lineHeight, 0);
    const int perPage = s.m_printableHeight / s.m_lineHeight;
    EXPECT_EQ(s.m_linesPerPage, perPage);
    // Rounds up, so a partly filled last page counts. With 64 lines a page, for example, 200 lines
    // give (200 + 63) / 64 = 4 pages.
    const int expectedPages = (200 + perPage - 1) / perPage;
    ASSERT_EQ(static_cast<int>(pages.size()), expectedPages);
    const auto first = TextLines(pages[0]);
    EXPECT_EQ(first.front(), "line 1");
    EXPECT_EQ(first.back(), "line " + std::to_string(perPage));
    EXPECT_EQ(TextLines(pages[1]).front(), "line " + std::to_string(perPage + 1));
    EXPECT_TRUE(Has(LogText(), "Finished printing job text:")) << LogText();
}

TEST_F(TextPrint, LinesPerInchSetThePitchAndPageHeightLimitsIt) {
    Set("UseLinesPerInch", "1");
    Set("LinesPerInch", "6.0");
    std::vector<std::string> pages = PrintPages(Lines(1, 100));
    const CPrintJobState& s = GetPrintJobState();
    // At 300 dots per inch, 6 lines per inch make a pitch of 300 / 6 = 50 device units. The text
    // area of 3208 units then holds 64 whole lines, and the 100 lines fill two pages with 64 and
    // 36.
    EXPECT_EQ(static_cast<int>(s.m_inchesPerLine * s.m_pixelsPerInch), 50);
    EXPECT_EQ(s.m_linesPerPage, (3508 - 300) / 50);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(TextLines(pages[0]).back(), "line 64");

    Set("UsePageHeight", "1");
    Set("PageHeight", "20");
    pages = PrintPages(Lines(1, 45));
    EXPECT_EQ(GetPrintJobState().m_linesPerPage, 20);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(TextLines(pages[1]).front(), "line 21");
}

// Every line lies inside the margins whatever the pitch, and a page holds as many lines as
// fit.
TEST_F(TextPrint, LinesStayInsideTheMarginsAtEveryPitch) {
    const struct {
        const char* useLpi;
        const char* lpi;
    } cases[] = {{"0", "6"}, {"1", "4.5"}, {"1", "6"}, {"1", "7"}, {"1", "8"}, {"1", "12"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.useLpi) + " " + c.lpi);
        Set("UseLinesPerInch", c.useLpi);
        Set("LinesPerInch", c.lpi);
        const Document doc = PrintDocument(Lines(1, 250));
        ASSERT_GT(doc.pages, 0);
        const double margin = 36; // half an inch
        const double bottom = doc.height - margin;
        double lowest = 0;
        int lastOnFirst = 0;
        for (const PlacedWord& w : doc.words) {
            EXPECT_GE(w.yMin, margin - 0.5) << w.text;
            EXPECT_LE(w.yMax, bottom + 0.5) << w.page << " " << w.text;
            if (w.page == 1) {
                lowest = std::max(lowest, w.yMax);
                if (w.text != "line")
                    lastOnFirst = std::max(lastOnFirst, std::stoi(w.text));
            }
        }
        // No room for one more line below the last one of the page.
        const CPrintJobState& s = GetPrintJobState();
        const double pitch =
            (s.m_useLinesPerInch ? s.m_inchesPerLine * kDeviceDpi : s.m_lineHeight) * 72 /
            kDeviceDpi;
        EXPECT_GT(lowest + pitch, bottom - 1.0) << lastOnFirst;
        EXPECT_EQ(lastOnFirst, s.m_linesPerPage);
    }
}

// ---- Line layout ----

TEST_F(TextPrint, WrapOrTruncateAtTheLineWidth) {
    Set("UseLineWidth", "1");
    Set("LineWidth", "10");
    // "aaaa bbbb cccc" has 14 columns, and column 10 falls on the start of "cccc", which moves
    // down when wrapping is on. The 25 letters offer no break: they are cut to 10 in both modes,
    // and the rest does not appear on a further line.
    struct Case {
        const char* wrap;
        std::vector<std::string> lines;
    } cases[] = {
        {"1", {"aaaa bbbb", "cccc", "abcdefghij", "end"}},
        {"0", {"aaaa bbbb", "abcdefghij", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrap);
        Set("LineWrap", c.wrap);
        const auto pages = PrintPages("aaaa bbbb cccc\nabcdefghijklmnopqrstuvwxy\nend\n");
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(TextLines(pages[0]), c.lines);
    }
}

// "ü" and "ß" in UTF-8, and the same letters as Windows-1252 bytes; pdftotext gives UTF-8.
const std::string kUe = "\xc3\xbc";
const std::string kSz = "\xc3\x9f";
const std::string kUe1252 = "\xfc";
const std::string kSz1252 = "\xdf";

TEST(TextLayout, UtfEightLinesCountAndCutCharactersOtherLinesBytes) {
    const std::string grusse = "Gr" + kUe + kSz + "e";
    const std::string emoji = "\xf0\x9f\x96\xa8";
    // A tab advances to the next multiple of 8: "ü\tx" is one column for the letter, a tab up to
    // column 8 and the x as the ninth. The emoji takes four bytes but counts as one column.
    const struct {
        std::string line;
        int columns;
    } counts[] = {
        {grusse, 5},          {"Gr" + kUe1252 + kSz1252 + "e", 5},
        {emoji + "ab", 3},    {kUe + "\tx", 9},
        {kUe1252 + "\tx", 9}, {kUe + kUe1252, 3}, // not UTF-8 as a whole: every byte one column
    };
    for (const auto& c : counts)
        EXPECT_EQ(ColumnCount(c.line), c.columns) << c.line;

    // The limit is in columns. "ü\tx" cut at 8 keeps the tab, which ends exactly at column 8, and
    // loses the x. The last case is not valid UTF-8 as a whole, so it is cut by bytes and only the
    // first byte of the "ü" remains.
    const struct {
        std::string line;
        int limit;
        std::string kept;
    } cuts[] = {
        {"aaaaaaaaa" + kUe, 10, "aaaaaaaaa" + kUe},
        {"aaaaaaaaa" + kUe + kUe, 10, "aaaaaaaaa" + kUe},
        {"aaaaaaaaa" + kUe1252 + kUe1252, 10, "aaaaaaaaa" + kUe1252},
        {grusse, 3, "Gr" + kUe},
        {emoji + "ab", 1, emoji},
        {kUe + "\tx", 8, kUe + "\t"},
        {kUe + kUe1252, 1, kUe.substr(0, 1)},
    };
    for (const auto& c : cuts) {
        // TruncateToColumns changes its argument, so it works on a copy and the message can still
        // show the original line.
        std::string line = c.line;
        TruncateToColumns(line, c.limit);
        EXPECT_EQ(line, c.kept) << c.line << " " << c.limit;
    }
}

TEST(TextLayout, LettersOfUtfEightLinesBelongToWords) {
    using enum BreakDirection;
    const std::string grusseWelt = "Gr" + kUe + kSz + "e Welt"; // "Welt" at byte 8
    const struct {
        std::string line;
        int position;
        BreakDirection direction;
        int result;
    } cases[] = {
        {grusseWelt, 3, Backward, 0}, // inside the "ü"
        {grusseWelt, 6, Backward, 0},
        {grusseWelt, 7, Backward, 7},
        {grusseWelt, 11, Backward, 8},
        {grusseWelt, 0, Forward, 8},
        {grusseWelt, 4, Forward, 8},
        // A combining diaeresis stays in its word; a euro sign separates.
        {"Gru\xcc\x88" + kSz + "e x", 7, Backward, 0},
        {"a\xe2\x82\xac"
         "b",
         4, Backward, 4},
        {"a\xe2\x82\xac"
         "b",
         2, Backward, 1},
        {"a\xe2\x82\xac"
         "b",
         0, Forward, 4},
        // Windows-1252 letters above 0x7F belong to words as well; its euro sign separates.
        {"Gr" + kUe1252 + kSz1252 + "e Welt", 3, Backward, 0},
        {"Gr" + kUe1252 + kSz1252 + "e Welt", 0, Forward, 6},
        {"a\x80"
         "b",
         0, Forward, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindWordBreak(c.line, c.position, c.direction), c.result)
            << c.line << " " << c.position;
}

TEST_F(TextPrint, UtfEightLinesWrapAndTruncateByCharacters) {
    Set("UseLineWidth", "1");
    Set("LineWidth", "10");
    const std::string grusse = "Gr" + kUe + kSz + "e";
    const std::string grussDich1252 = "Gr" + kUe1252 + kSz1252 + " dich Welt";
    const std::string data = grusse + " " + grusse + " Welt\n" + "aaaaaaaaa" + kUe + "\n" +
                             "aaaaaaaaa" + kUe + kUe + "\n" + grussDich1252 + "\n" + "aaaaaaaaa" +
                             kUe1252 + kUe1252 + "\n";
    struct Case {
        const char* wrap;
        std::vector<std::string> lines;
    } cases[] = {
        {"1",
         {grusse, grusse + " Welt", "aaaaaaaaa" + kUe, "aaaaaaaaa" + kUe,
          "Gr" + kUe + kSz + " dich", "Welt", "aaaaaaaaa" + kUe}},
        {"0",
         {grusse + " Gr" + kUe + kSz, "aaaaaaaaa" + kUe, "aaaaaaaaa" + kUe,
          "Gr" + kUe + kSz + " dich", "aaaaaaaaa" + kUe}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrap);
        Set("LineWrap", c.wrap);
        const auto pages = PrintPages(data);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(TextLines(pages[0]), c.lines);
    }
}

// Empty lines take their line as blank ones do, whatever ends them.
TEST_F(TextPrint, EmptyLinesTakeTheirLine) {
    const struct {
        std::string data;
        std::vector<std::string> places;
    } cases[] = {
        {"A\n\nB\n", {"1:1:A", "1:3:B"}},           {"abc\n\rdef\n", {"1:1:abc", "1:3:def"}},
        {"abc\r\r\ndef\n", {"1:1:abc", "1:3:def"}}, {"A\n\b\nB\n", {"1:1:A", "1:3:B"}},
        {"A\n   \nB\n", {"1:1:A", "1:3:B"}},        {"\n\nA\n", {"1:3:A"}},
        {"A\n\n\n\fB\n", {"1:1:A", "2:1:B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromStdString(c.data).toUtf8().toPercentEncoding().toStdString());
        EXPECT_EQ(WordPlaces(PrintDocument(c.data)), c.places);
    }
}

// A line longer than a read of the data wraps at its words as a short one does.
TEST_F(TextPrint, LongLinesWrapWhole) {
    Set("LineWidth", "40");
    Set("LineWrap", "1");
    const std::vector<std::string> words = NumberWords(1000);
    std::string line;
    for (const std::string& word : words)
        line += word + " ";
    // At a line width of 40, eight words of five columns to a line; at the width of the
    // text area, as many as fit.
    for (const char* useWidth : {"1", "0"}) {
        SCOPED_TRACE(useWidth);
        Set("UseLineWidth", useWidth);
        const Document doc = PrintDocument(line + "\nend\n");
        std::vector<std::string> got;
        std::vector<int> perLine;
        std::string last;
        for (const PlacedWord& w : doc.words) {
            if (w.text == "end")
                continue;
            got.push_back(w.text);
            const std::string place = std::to_string(w.page) + ":" + std::to_string(LineOf(w));
            if (place != last)
                perLine.push_back(0);
            ++perLine.back();
            last = place;
        }
        EXPECT_EQ(got, words);
        ASSERT_FALSE(perLine.empty());
        const int full = useWidth[0] == '1' ? 8 : perLine.front();
        EXPECT_GT(full * 5, useWidth[0] == '1' ? 35 : 60);
        for (std::size_t i = 0; i + 1 < perLine.size(); ++i)
            EXPECT_EQ(perLine[i], full) << i;
    }
}

// Letters are word characters in either encoding, and a wrapped line keeps all its text.
TEST_F(TextPrint, WrappingKeepsWordsWholeInEitherEncoding) {
    Set("UseLineWidth", "1");
    Set("LineWidth", "10");
    Set("LineWrap", "1");
    const std::string ae = "\xc3\xa4", oe = "\xc3\xb6";
    const auto times = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i)
            r += s;
        return r;
    };
    const struct {
        std::string data;
        std::vector<std::string> lines; // in UTF-8, as pdftotext reads them
    } cases[] = {
        {"aaaa " + kUe1252 + "berall\n", {"aaaa", kUe + "berall"}},
        {"aaaa " + kUe + "berall\n", {"aaaa", kUe + "berall"}},
        {"\xe4\xe4\xe4\xe4 \xf6\xf6\xf6\xf6 " + times(kUe1252, 4) + "\n",
         {times(ae, 4) + " " + times(oe, 4), times(kUe, 4)}},
        {times(ae, 4) + " " + times(oe, 4) + " " + times(kUe, 4) + "\n",
         {times(ae, 4) + " " + times(oe, 4), times(kUe, 4)}},
        {"Stra" + kSz1252 + "e " + kUe1252 + "ber Stra" + kSz1252 + "en\n",
         {"Stra" + kSz + "e", kUe + "ber", "Stra" + kSz + "en"}},
        {"aaaa------------ bbbb\n", {"aaaa", "----------", "-- bbbb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromLatin1(c.data).toUtf8().toPercentEncoding().toStdString());
        const auto pages = PrintPages(c.data);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(TextLines(pages[0]), c.lines);
    }
}

TEST_F(TextPrint, TabsStopEveryEightColumnsFromTheLineStart) {
    const std::string pdf = Print(AddJob("a\tb\n1234567\tc\nabcdefghij\n"));
    ASSERT_NE(pdf, "");
    const Layout layout = BoundingBoxes(pdf);
    // This line has no tab and marks the left edge of the text. Comparing with it keeps the test
    // independent of the margin.
    const Box ref = layout.Find("abcdefghij");
    const Box a = layout.Find("a");
    const Box b = layout.Find("b");
    const Box c = layout.Find("c");
    ASSERT_GE(ref.x, 0);
    ASSERT_GE(b.x, 0);
    // The default font: 12 points of a fixed-pitch face, 0.6 em a column.
    const double column = 12 * 0.6;
    EXPECT_NEAR(a.x, ref.x, 0.5);
    // The tab after one letter and the tab after seven lead to the same stop: 8 columns of 7.2
    // points, 57.6 points from the line start.
    EXPECT_NEAR(b.x - a.x, 8 * column, 1.0);
    EXPECT_NEAR(c.x - a.x, 8 * column, 1.0);
}

TEST_F(TextPrint, CarriageReturnOverprintsWithCrOvr) {
    Set("CrOvr", "1");
    const std::string pdf = Print(AddJob("abc\r___\nnext\n"));
    ASSERT_NE(pdf, "");
    const Layout layout = BoundingBoxes(pdf);
    const Box text = layout.Find("abc");
    const Box under = layout.Find("___");
    ASSERT_GE(text.x, 0);
    ASSERT_GE(under.x, 0);
    EXPECT_NEAR(text.x, under.x, 0.5);
    EXPECT_NEAR(text.y, under.y, 0.5);
    // y grows downwards, so a larger value is a lower line. This shows that the overprinted pair
    // used up one line and the next one starts below it.
    EXPECT_GT(layout.Find("next").y, text.y + 5);

    // Without it, a CR ends the line.
    Set("CrOvr", "0");
    const auto pages = PrintPages("abc\rdef\n");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(TextLines(pages[0]), (std::vector<std::string>{"abc", "def"}));
}

// Overprinting moves by characters in a UTF-8 line as it moves by bytes in a Windows-1252
// one: the same letters in either encoding print alike, bold and underlined ones whole.
TEST_F(TextPrint, OverprintingKeepsUtfEightCharactersWhole) {
    const std::string oe = "\xc3\xb6", ae = "\xc3\xa4";
    const struct {
        const char* crOvr;
        std::string utf8, cp1252;
    } cases[] = {
        {"0", "Gr" + oe + "\b" + oe + kSz + "\b" + kSz + "e\n",
         "Gr\xf6\b\xf6" + kSz1252 + "\b" + kSz1252 + "e\n"},
        {"0", "_\b" + ae + "_\b" + oe + "_\b" + kUe + "\n", "_\b\xe4_\b\xf6_\b" + kUe1252 + "\n"},
        {"0", ae + ae + "\b\b__ x\n", "\xe4\xe4\b\b__ x\n"},
        {"0", "b\bbo\bol\bld\bd " + ae + "\b" + ae + "\n", "b\bbo\bol\bld\bd \xe4\b\xe4\n"},
        {"1", "x" + ae + "x\rx" + oe + "x\n", "x\xe4x\rx\xf6x\n"},
        {"1", ae + ae + ae + "\r___\n", "\xe4\xe4\xe4\r___\n"},
    };
    // Each word with its place, to a tenth of a point.
    const auto placed = [](const Document& doc) {
        std::vector<std::string> words;
        for (const PlacedWord& w : doc.words)
            words.push_back(w.text + "@" + std::to_string(std::lround(w.xMin * 10)) + "," +
                            std::to_string(std::lround(w.yMin * 10)));
        return words;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromStdString(c.utf8).toUtf8().toPercentEncoding().toStdString());
        Set("CrOvr", c.crOvr);
        const std::vector<std::string> expected = placed(PrintDocument(c.cp1252));
        const std::vector<std::string> got = placed(PrintDocument(c.utf8));
        EXPECT_EQ(got, expected);
        for (const std::string& w : got)
            EXPECT_FALSE(Has(w, "\xc3\x83")) << w; // "Ã": a sequence cut apart
    }
}

TEST_F(TextPrint, FormFeedsAndSuppressBlankPage) {
    // The form feed at the end of the data opens a third page with nothing on it, which is printed
    // unless SuppressBlankPage is set. In the last case the middle page holds just an empty line;
    // it counts as blank too and is left out between two printed pages.
    struct Case {
        const char* suppress;
        const char* data;
        std::vector<std::vector<std::string>> pages;
    } cases[] = {
        {"0", "one\ftwo\nthree\f", {{"one"}, {"two", "three"}, {}}},
        {"1", "one\ftwo\nthree\f", {{"one"}, {"two", "three"}}},
        {"1", "one\n\f\n\f\ntwo\n", {{"one"}, {"two"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.suppress) + " " + c.data);
        Set("SuppressBlankPage", c.suppress);
        const auto pages = PrintPages(c.data);
        ASSERT_EQ(pages.size(), c.pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ(TextLines(pages[i]), c.pages[i]) << i;
    }
}

// The text on each side of a form feed overprints on its own page, and only there.
TEST_F(TextPrint, OverprintingStaysOnItsSideOfAFormFeed) {
    const struct {
        const char* crOvr;
        std::string data;
        std::vector<std::vector<std::string>> pages; // words of each page, in order
    } cases[] = {
        {"0", "x\b_ yes\fpage2\n", {{"x", "yes"}, {"page2"}}},
        {"0", "x\fb\bbo\bol\bld\bd\n", {{"x"}, {"bold"}}},
        {"0", "b\bbo\bol\bld\bd\fnext\n", {{"bold"}, {"next"}}},
        {"0", "one\ftwo\b\b\b___\fthree\n", {{"one"}, {"two"}, {"three"}}},
        {"1", "abc\r___\fnext\n", {{"abc"}, {"next"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromStdString(c.data).toUtf8().toPercentEncoding().toStdString());
        Set("CrOvr", c.crOvr);
        const Document doc = PrintDocument(c.data);
        ASSERT_EQ(doc.pages, static_cast<int>(c.pages.size()));
        for (int page = 1; page <= doc.pages; ++page) {
            std::vector<std::string> words;
            for (const PlacedWord& w : doc.words) {
                if (w.page == page && w.text.find_first_not_of('_') != std::string::npos)
                    words.push_back(w.text);
            }
            EXPECT_EQ(words, c.pages[static_cast<std::size_t>(page - 1)]) << page;
        }
    }
}

// A deferred page starts only for text that is left once control characters are gone.
TEST_F(TextPrint, StrippedControlCharactersStartNoPage) {
    Set("SuppressBlankPage", "1");
    const struct {
        const char* ctrlStrip;
        char letter;
        std::string data;
    } cases[] = {
        {"1", 'l', "A\f\x01\x02\fB\n"},
        {"0", 'f', "A\f\x01\x02\fB\n"},
        {"1", 'l', "A\f\x01 \x02\n\x07\fB\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromStdString(c.data).toUtf8().toPercentEncoding().toStdString());
        Set("CtrlStrip", c.ctrlStrip);
        EXPECT_EQ(WordPlaces(PrintDocument(c.data, "", c.letter)),
                  (std::vector<std::string>{"1:1:A", "2:1:B"}));
    }
}

// Data with nothing to print on paper finishes without holding the job.
TEST_F(TextPrint, DataWithoutTextFinishesTheJob) {
    const struct {
        const char* suppress;
        std::string data;
    } cases[] = {
        {"0", "\n\n\n"}, {"0", "   \n \t \n"}, {"0", "\f\f\f"},
        {"1", "\f\f\f"}, {"1", "\n\f  \n\f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromStdString(c.data).toUtf8().toPercentEncoding().toStdString());
        Set("SuppressBlankPage", c.suppress);
        boxes.clear();
        const std::string job = AddJob(c.data);
        EXPECT_EQ(Print(job), "");
        EXPECT_FALSE(FileExists(job)) << LogText(); // done, not held
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        EXPECT_FALSE(Has(LogText(), "Starting page was")) << LogText();
        EXPECT_TRUE(Has(LogText(), "holds nothing to print")) << LogText();
    }
}

TEST_F(TextPrint, ControlCharactersAreStrippedWithCtrlStripOrPrintLetterF) {
    // ESC NUL starts a sequence that runs to the next capital letter: "xyZ" goes with it.
    const std::string data = std::string("a\x1b") + '\0' + "xyZb\x07z\tq\n";
    // Stripping removes the escape sequence and the BEL, which brings "a", "b" and "z" together as
    // "abz".
    Set("CtrlStrip", "1");
    auto pages = PrintPages(data);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(Has(pages[0], "abz")) << pages[0];
    // With the setting off, print letter 'f' alone has to give the same result.
    Set("CtrlStrip", "0");
    pages = PrintPages(data, "", 'f');
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(Has(pages[0], "abz")) << pages[0];
    // Neither: the escape sequence still goes, the BEL stays.
    pages = PrintPages(data);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_FALSE(Has(pages[0], "abz")) << pages[0];
    EXPECT_FALSE(Has(pages[0], "xyZ")) << pages[0];
    EXPECT_TRUE(Has(pages[0], "ab")) << pages[0];
}

// ---- Document name ----

// The title as the document's name: its first 31 characters, never part of one.
TEST_F(TextPrint, DocumentNameIsTheTitleCutBetweenCharacters) {
    const std::string x30(30, 'x');
    // In the first case the name takes 32 bytes, since the "ü" is the 31st character and needs
    // two: the limit counts characters, not bytes. In the second the "ü" would be the 32nd and is
    // left out whole.
    const struct {
        std::string title;
        std::string name; // as pdfinfo shows it, in UTF-8
    } cases[] = {
        {x30 + kUe + "tail", x30 + kUe},
        {x30 + "a" + kUe + "tail", x30 + "a"},
        {std::string(40, 'y'), std::string(31, 'y')},
        {x30 + "\xfc" + "tail", x30 + kUe}, // Windows-1252: one byte, one character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string pdf = Print(AddJob("data\n", "T" + c.title + "\n"));
        ASSERT_NE(pdf, "") << LogText();
        QProcess tool;
        tool.start("pdfinfo", {QString::fromStdString(pdf)});
        tool.waitForFinished(30000);
        // Stays in place when pdfinfo prints no title line at all, so that a missing title can be
        // told from an empty one.
        std::string title = "(no title)";
        for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n')) {
            if (line.startsWith("Title:"))
                title = line.mid(6).trimmed().toStdString();
        }
        EXPECT_EQ(title, c.name);
    }
}

// ---- Banner page and page headers ----

TEST_F(TextPrint, BannerPageWithAndWithoutName) {
    // The L line asks for the banner page, with or without a name after it. The user shown comes
    // from the P line, so both cases expect "user" and not "alice".
    for (const char* banner : {"Lalice\n", "L\n"}) {
        SCOPED_TRACE(banner);
        const auto pages = PrintPages("data line\n", std::string(banner) + "TMy title\n");
        ASSERT_EQ(pages.size(), 2u);
        const auto lines = TextLines(pages[0]);
        ASSERT_EQ(lines.size(), 5u) << pages[0];
        EXPECT_EQ(lines[0], "User: user");
        EXPECT_EQ(lines[1], "Host: clienthost");
        EXPECT_EQ(lines[2], "Title: My title");
        // rfind with position 0 compares at the start of the string alone, a prefix test. The
        // times after the prefixes change from run to run and are not checked.
        EXPECT_EQ(lines[3].rfind("Time submitted: ", 0), 0u);
        EXPECT_EQ(lines[4].rfind("Time printed: ", 0), 0u);
        EXPECT_EQ(TextLines(pages[1]), std::vector<std::string>{"data line"});
    }
    // No banner line in the control file, or NoBanner: no banner page.
    EXPECT_EQ(PrintPages("data\n").size(), 1u);
    Set("NoBanner", "1");
    EXPECT_EQ(PrintPages("data\n", "Lalice\n").size(), 1u);
}

TEST_F(TextPrint, PageHeadersNumberThePages) {
    Set("UsePageHeight", "1");
    Set("PageHeight", "5");
    auto pages = PrintPages(Lines(1, 4), "TReport\n", 'p');
    ASSERT_EQ(pages.size(), 2u) << pages[0] << LogText();
    for (int p = 0; p < 2; ++p) {
        const auto lines = TextLines(pages[static_cast<std::size_t>(p)]);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(Has(lines[0], "Report")) << lines[0];
        EXPECT_TRUE(Has(lines[0], "Page " + std::to_string(p + 1))) << lines[0];
    }
    // Header, blank line, then lines 3 and 4 of the page.
    EXPECT_EQ(TextLines(pages[0]).size(), 4u);
    // Index 1 is the first data line, because TextLines has dropped the blank line under the
    // header.
    EXPECT_EQ(TextLines(pages[1])[1], "line 4");

    // After a banner page the first data page is page 2.
    pages = PrintPages("x\n", "Lalice\nTReport\n", 'p');
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(Has(TextLines(pages[1])[0], "Page 2")) << pages[1];
}

// The header keeps its page number in place: the title padded by characters, and
// shortened first when the line width leaves no room for the whole header.
TEST_F(TextPrint, PageHeaderKeepsItsPageNumber) {
    const auto pageWord = [](const Document& doc) {
        for (const PlacedWord& w : doc.words) {
            if (w.page == 1 && w.text == "Page")
                return w;
        }
        return PlacedWord{};
    };
    const Document plain = PrintDocument("x\n", "TReport\n", 'p');
    const double pageX = pageWord(plain).xMin;
    ASSERT_GT(pageX, 0) << LogText();
    // Time (24), two blanks, the title in 30 columns, two blanks: 58 columns of the
    // fixed-pitch font.
    const double column = (pageX - 36) / 58;
    EXPECT_NEAR(column, 12 * 0.6, 0.1);

    const struct {
        const char* width; // "" for none
        std::string title;
        bool sameColumn; // "Page" where the short ASCII title puts it
    } cases[] = {
        {"", "Gr" + kUe + kSz + "e " + "\xc3\x9c" + "bersicht", true},
        {"", "Stra" + kSz1252 + "e", true},
        {"", std::string(30, 'T'), true},
        {"40", "Report", false},
        {"40", "Gr" + kUe + kSz + "e " + "\xc3\x9c" + "bersicht", false},
        {"34", "Report", false}, // room for the time and the page number only
        {"20", "Report", false},
        {"", std::string(120, 'T'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " " + c.title);
        Set("UseLineWidth", *c.width ? "1" : "0");
        Set("LineWidth", *c.width ? c.width : "0");
        Set("LineWrap", "1");
        const Document doc = PrintDocument("x\n", "T" + c.title + "\n", 'p');
        const PlacedWord page = pageWord(doc);
        ASSERT_GT(page.xMin, 0) << "no page number";
        if (c.sameColumn) {
            EXPECT_NEAR(page.xMin, pageX, 0.5);
        }
        bool number = false;
        for (const PlacedWord& w : doc.words) {
            EXPECT_LE(w.xMax, doc.width - 36 + 0.5) << w.text;
            number = number || (w.page == 1 && w.text == "1" && std::abs(w.yMin - page.yMin) < 1);
            if (*c.width) {
                EXPECT_LE(w.xMax - 36, std::atoi(c.width) * column + 0.5) << w.text;
            }
        }
        EXPECT_TRUE(number);
    }
}

// Each data file's print letter decides its header and its control-character stripping.
TEST_F(TextPrint, EachFileFollowsItsOwnPrintLetter) {
    const std::string bell = "a\x07z\n";
    const struct { char first, second; } cases[] = {{'l', 'f'}, {'f', 'l'}, {'p', 'f'}, {'f', 'p'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.first) + c.second);
        const std::vector<std::string> pdfs =
            PrintAll(AddJobOfFiles({{c.first, bell}, {c.second, bell}}));
        ASSERT_EQ(pdfs.size(), 2u) << LogText();
        std::vector<std::string> pages;
        for (const std::string& pdf : pdfs) {
            const auto one = Pages(pdf);
            ASSERT_EQ(one.size(), 1u);
            pages.push_back(one[0]);
        }
        for (std::size_t i = 0; i < 2; ++i) {
            const char letter = i == 0 ? c.first : c.second;
            EXPECT_EQ(Has(pages[i], "az"), letter == 'f') << i << pages[i];
            EXPECT_EQ(Has(pages[i], "Page 1"), letter == 'p') << i << pages[i];
        }
    }
}

// A line of UTF-8 with a stray Windows-1252 byte reads the byte alone as Windows-1252.
TEST_F(TextPrint, StrayBytesFallBackAlone) {
    const struct {
        std::string data;
        std::vector<std::string> lines;
    } cases[] = {
        {"u " + kUe + " / c " + kUe1252 + "\n", {"u " + kUe + " / c " + kUe}},
        {kSz + kSz1252 + " \x80\n", {kSz + kSz + " \xe2\x82\xac"}},
        {"Gr" + kUe1252 + kSz1252 + "e\n", {"Gr" + kUe + kSz + "e"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromLatin1(c.data).toStdString());
        Set("CrOvr", "0");
        const auto pages = PrintPages(c.data);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(TextLines(pages[0]), c.lines);
    }
    // The same in the layers of a line overprinted by a carriage return.
    Set("CrOvr", "1");
    const auto pages = PrintPages("u " + kUe + " c " + kUe1252 + "\r___\n");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(Has(pages[0], "u " + kUe + " c " + kUe)) << pages[0];
}

// After a banner page, pages skipped to the start page leave no header behind.
TEST_F(TextPrint, SkippedPagesLeaveNoHeaderOnTheFirstPrinted) {
    const std::string job = AddJob("one\ftwo\fthree\n", "Lalice\nTReport\n", 'p');
    CIniFile(job).WriteInt("Settings", "SkiptoPage", 3);
    const std::string pdf = Print(job);
    ASSERT_NE(pdf, "") << LogText();
    // The banner, then data pages 3 and 4 (the data begins on page 2).
    const auto pages = Pages(pdf);
    ASSERT_EQ(pages.size(), 3u);
    const auto lines = TextLines(pages[1]);
    ASSERT_EQ(lines.size(), 2u) << pages[1];
    EXPECT_TRUE(Has(lines[0], "Page 3")) << lines[0];
    EXPECT_FALSE(Has(pages[1], "Page 2")) << pages[1];
    EXPECT_EQ(lines[1], "two");
}

// ---- A full disk ----

// The job is held with the cause: the disk, not a general printing error. The file size
// limit stands in for the full disk.
TEST_F(TextPrint, FullDiskHoldsTheJobWithTheOutOfDiskText) {
    // The job is stored before the limit is lowered, so that the limit applies to printing and not
    // to the setup.
    const std::string job = AddJob(Lines(1, 3000));
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit fails with an error that the printing code
    // can see. The signal's default action would end the test program.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered. An unprivileged process may raise it again up to the hard
    // limit, which is what makes the later restore possible.
    small.rlim_cur = 32 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit applies to the whole process, so it is lifted right after this call and before the
    // checks. An ASSERT in between could leave the function early and keep the limit for later
    // tests.
    const std::string pdf = Print(job);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(pdf, "");
    const CIniFile ini(job);
    EXPECT_EQ(ini.GetInt("Settings", "Hold", 0), 1);
    EXPECT_TRUE(Has(LogText(), "Not enough disk space is currently available for spooling."))
        << LogText();
    EXPECT_FALSE(Has(LogText(), "General printing error.")) << LogText();
}

// ---- Skipping pages ----

TEST_F(TextPrint, SkipToPageBeyondTheEndHoldsTheJob) {
    const std::string job = AddJob("one\ftwo\fthree\n");
    // The data has three pages, so a start at page 5 lies beyond the end and nothing is printed.
    CIniFile(job).WriteInt("Settings", "SkiptoPage", 5);
    EXPECT_EQ(Print(job), "");
    const CIniFile ini(job);
    // The defaults passed to GetInt differ from the expected values, so a key that is absent fails
    // the check instead of passing by accident.
    EXPECT_EQ(ini.GetInt("Settings", "Hold", 0), 1);
    EXPECT_EQ(ini.GetInt("Settings", "Print", 1), 0);
    // The start page goes back to 1, so the test has to set it again before the second print.
    EXPECT_EQ(ini.GetInt("Settings", "SkiptoPage", 0), 1);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().rfind("Volen is holding job text:", 0), 0u) << boxes.back();
    EXPECT_TRUE(Has(boxes.back(), "\nStarting page was 5, last page is 3")) << boxes.back();
    EXPECT_TRUE(Has(LogText(), "Starting page was 5, last page is 3")) << LogText();

    // Released with SkiptoPage 2, it prints from the second page.
    CIniFile(job).WriteInt("Settings", "SkiptoPage", 2);
    // The same job file is printed again, so its data must have survived the failed attempt. Hold
    // is still set: PrintJob, called directly, prints the job all the same.
    const std::string pdf = Print(job);
    ASSERT_NE(pdf, "");
    const auto pages = Pages(pdf);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(TextLines(pages[0]), std::vector<std::string>{"two"});
}

// ---- Page geometry ----

TEST_F(TextPrint, MarginsInInchesLandOnA4AndLetter) {
    Set("Top", "1", "Margins");
    Set("Left", "1.5", "Margins");
    // Page sizes are in points, 72 to the inch. The expected word position is the same for both
    // papers, 108 points from the left and 72 from the top, because these margins are measured
    // from the top left corner of the sheet.
    struct Case {
        std::int16_t paper;
        double width, height;
    } cases[] = {{platform::DMPAPER_A4, 595.3, 841.9}, {platform::DMPAPER_LETTER, 612, 792}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper);
        UsePaper(c.paper);
        const std::string pdf = Print(AddJob("Topleft\n"));
        ASSERT_NE(pdf, "");
        const Layout layout = BoundingBoxes(pdf);
        EXPECT_NEAR(layout.width, c.width, 1);
        EXPECT_NEAR(layout.height, c.height, 1);
        const Box word = layout.Find("Topleft");
        EXPECT_NEAR(word.x, 1.5 * 72, 1.5);
        EXPECT_NEAR(word.y, 1.0 * 72, 2.5);
    }
}

// Margins that leave no room for a line of text hold the job instead of printing empty
// pages.
TEST_F(TextPrint, MarginsWithoutRoomForALineHoldTheJob) {
    const struct {
        const char *top, *bottom, *left;
        bool held;
    } cases[] = {
        {"12", "0.5", "0.5", true},   {"0.5", "0.5", "9", true},    {"5.8", "5.8", "0.5", true},
        {"5.6", "5.6", "0.5", false}, {"0.5", "0.5", "7.6", false}, // a few columns are left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.top) + " " + c.bottom + " " + c.left);
        Set("Top", c.top, "Margins");
        Set("Bottom", c.bottom, "Margins");
        Set("Left", c.left, "Margins");
        boxes.clear();
        const std::string job = AddJob(Lines(1, 80));
        const std::string pdf = Print(job);
        if (!c.held) {
            EXPECT_NE(pdf, "") << LogText();
            continue;
        }
        EXPECT_EQ(pdf, "");
        ASSERT_TRUE(FileExists(job));
        EXPECT_EQ(CIniFile(job).GetInt("Settings", "Hold", 0), 1);
        EXPECT_TRUE(Has(LogText(), "leave no room for a line of text")) << LogText();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(Has(boxes[0], "leave no room for a line of text")) << boxes[0];
    }
}

// Stored decimals read alike in the C locale and in a comma-decimal one.
TEST_F(TextPrint, DecimalSettingsReadAlikeInEveryLocale) {
    // The values have fractions on purpose. A reader that expects a decimal comma would stop at
    // the point and take 1.5 as 1, 0.75 as 0 and 4.5 as 4, and the text would land well outside
    // the tolerances below.
    Set("Top", "1.5", "Margins");
    Set("Left", "0.75", "Margins");
    Set("UseLinesPerInch", "1");
    Set("LinesPerInch", "4.5");
    for (const ScopedLocale::Kind kind : {ScopedLocale::C, ScopedLocale::CommaDecimal}) {
        SCOPED_TRACE(kind == ScopedLocale::C ? "C locale" : "comma locale");
        // Has to live until the job is printed; the end of the loop body ends its scope before the
        // next locale is tried.
        const ScopedLocale locale(kind);
        ASSERT_TRUE(locale.ok()) << locale.error();
        const std::string pdf = Print(AddJob("first\nsecond\n"));
        ASSERT_NE(pdf, "") << LogText();
        const Layout layout = BoundingBoxes(pdf);
        const Box first = layout.Find("first");
        EXPECT_NEAR(first.x, 0.75 * 72, 1.5);
        EXPECT_NEAR(first.y, 1.5 * 72, 2.5);
        // 72 points divided by 4.5 lines per inch is 16 points from line to line. A pitch read as
        // 4 would give 18.
        EXPECT_NEAR(layout.Find("second").y - first.y, 72 / 4.5, 0.5);
    }
}

// A server process started under a comma-decimal locale (Qt sets the C library's locale
// from the environment) reads the stored decimals as the file has them.
class TextPrintProcess : public ServerFixture {
protected:
    // Sends data over LPD to a server process whose text queue has the given queue.ini
    // lines (after [Settings] Device), and returns the PDF it printed ("" when none);
    // log gets the server's log.
    std::string PrintThroughServer(const std::string& queueIni, const std::string& data,
                                   const std::vector<std::string>& env, std::string& log) {
        // A server of its own each time, so that every job is the first of its queue.
        m_dirs = std::make_unique<Dirs>();
        TempDir& m_dir = m_dirs->dir;
        TempDir& m_out = m_dirs->out;
        const std::string queues = m_dir.file("queues");
        const std::string text = queues + "/text";
        ::mkdir(queues.c_str(), 0755);
        ::mkdir(text.c_str(), 0755);
        WriteFile(m_dir.file("volen.ini"), "[Settings]\nQueueDir=" + queues +
                                               "\nIni=" + m_dir.file("volen.ini") +
                                               "\n[Security]\nPort=1\n[Queues]\nQueue1=text\n"
                                               "[text]\nqueuedir=" +
                                               text + "\n");
        WriteFile(m_dir.file("win.ini"),
                  "[windows]\nspooler=yes\n[devices]\nOffice=PDF," + m_out.path() + "\n");
        WriteFile(text + "/queue.ini",
                  "[Settings]\nEnabled=1\nRunning=1\nType=0\nDevice=Office,PDF," + m_out.path() +
                      "\n" + queueIni);
        WriteFile(m_dir.file("job.txt"), data);
        const auto logText = [&] {
            std::string all;
            if (FileExists(queues + "/logfiles")) {
                for (const auto& e : std::filesystem::directory_iterator(queues + "/logfiles"))
                    all += ReadFile(e.path());
            }
            return all;
        };
        const auto stop = [](pid_t pid) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        };

        // A free port is one of those outgoing connections take theirs from, and may be
        // taken before the server binds it: then again on another.
        for (int attempt = 0; attempt < 10; ++attempt) {
            const int port = FreeTcpPort();
            WriteFile(m_dir.file("protocol.ini"),
                      "[Protocols]\nProto1=lpd:" + std::to_string(port) + "\n");
            const pid_t pid = SpawnVolen(m_dir.path(), env);
            EXPECT_GT(pid, 0);
            if (pid <= 0)
                return {};
            bool listening = false;
            const bool settled = WaitFor(
                [&] {
                    if (logText().find("Can't bind server socket") != std::string::npos)
                        return true;
                    const int fd = ConnectLoopback(port, 200);
                    if (fd >= 0)
                        ::close(fd);
                    return listening = fd >= 0;
                },
                20000);
            if (settled && !listening) {
                stop(pid);
                std::filesystem::remove_all(queues + "/logfiles");
                continue;
            }
            const int sent =
                listening ? SendWithCupsLpd(port, "text", "alice", m_dir.file("job.txt")) : -1;
            const bool printed =
                sent == 0 && WaitFor([&] { return FileExists(m_out.file("job1.pdf")); });
            stop(pid);
            log = "sent " + std::to_string(sent) + "\n" + logText();
            return printed ? m_out.file("job1.pdf") : std::string();
        }
        log = "no free port\n" + logText();
        return {};
    }

    struct Dirs {
        TempDir dir;
        TempDir out;
    };
    std::unique_ptr<Dirs> m_dirs;

    // A server process (not yet started) whose text queue's [Settings] end with these
    // lines. Six lines an inch: a line is 12 points whatever the font.
    static std::unique_ptr<ServerProcess> TextServer(const std::string& settings,
                                                     bool running = true) {
        ServerProcessConfig config;
        config.queueType = 0;
        config.running = running;
        auto server = std::make_unique<ServerProcess>(config);
        const std::string ini = server->queueDir() + "/queue.ini";
        WriteFile(ini, ReadFile(ini) + "UseLinesPerInch=1\nLinesPerInch=6\n" + settings);
        return server;
    }

    // Sends a job to the queue by a client process: the data files with their print
    // letters, then the control file of the given lines and a print line and an unlink
    // line for each file. The client's exit code: 0 when every step was acknowledged.
    int SendJob(const ServerProcess& server, const std::string& lines,
                const std::vector<std::pair<char, std::string>>& files) {
        const std::string number = std::to_string(100 + ++m_sent);
        std::string control = "Hclient\nPalice\n" + lines;
        QStringList args{QString::number(server.port()), "lp"};
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string name = "df" + std::string(1, char('A' + i)) + number + "client";
            WriteFile(m_files.file(name), files[i].second);
            args << QString::fromStdString(name + "=" + m_files.file(name));
            control += files[i].first + name + "\nU" + name + "\n";
        }
        const std::string cf = "cfA" + number + "client";
        WriteFile(m_files.file(cf), control);
        args << QString::fromStdString(cf + "=" + m_files.file(cf));
        QProcess client;
        client.start(VOLEN_LPDSEND, args);
        if (!client.waitForFinished(60000) || client.exitStatus() != QProcess::NormalExit)
            return -1;
        return client.exitCode();
    }

    // Waits until the server printed n files; the files printed so far, in order.
    std::vector<std::string> WaitForOutputs(ServerProcess& server, std::size_t n) {
        WaitFor([&] { return server.Outputs().size() >= n; }, 30000);
        std::vector<std::pair<int, std::string>> numbered;
        for (const std::string& path : server.Outputs())
            numbered.emplace_back(std::atoi(path.c_str() + path.rfind('/') + 4), path);
        std::sort(numbered.begin(), numbered.end());
        std::vector<std::string> paths;
        for (const auto& [number, path] : numbered)
            paths.push_back(path);
        return paths;
    }

    TempDir m_files;
    int m_sent = 0;
};

// "page:line:word" for each word, lines of 12 points counted from the first word's line.
std::vector<std::string> PlacesAtSixLinesAnInch(const Document& doc) {
    std::vector<std::string> places;
    const double top = doc.words.empty() ? 0 : doc.words.front().yMin;
    for (const PlacedWord& w : doc.words) {
        const int line = static_cast<int>(std::lround((w.yMin - top) / 12.0)) + 1;
        places.push_back(std::to_string(w.page) + ":" + std::to_string(line) + ":" + w.text);
    }
    return places;
}

// The first word of the page that reads text, or one with page 0.
PlacedWord FindWord(const Document& doc, int page, const std::string& text) {
    for (const PlacedWord& w : doc.words) {
        if (w.page == page && w.text == text)
            return w;
    }
    return {};
}

TEST_F(TextPrintProcess, ServerUnderACommaDecimalLocaleReadsStoredDecimals) {
    {
        const ScopedLocale probe(ScopedLocale::CommaDecimal);
        ASSERT_TRUE(probe.ok()) << probe.error();
    }
    std::string log;
    const std::string pdf =
        PrintThroughServer("UseLinesPerInch=1\nLinesPerInch=4.5\n[Margins]\nTop=1.5\nLeft=0.75\n",
                           "first\nsecond\n", {"LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8"}, log);
    ASSERT_NE(pdf, "") << log;

    const Layout layout = BoundingBoxes(pdf);
    const Box first = layout.Find("first");
    EXPECT_NEAR(first.x, 0.75 * 72, 1.5);
    EXPECT_NEAR(first.y, 1.5 * 72, 2.5);
    EXPECT_NEAR(layout.Find("second").y - first.y, 72 / 4.5, 0.5);
}

// The pages of jobs sent to a server process over LPD: paragraph breaks, overprinted
// letters beyond ASCII, form feeds, wrapped Windows-1252 words and stripped control
// characters, as they come out on paper.
TEST_F(TextPrintProcess, JobsFromAClientPrintAsOnPaper) {
    const std::string ue = "\xc3\xbc", oe = "\xc3\xb6";
    const struct {
        const char* name;
        std::string queueIni;
        std::string data;
        // "page:line:word", lines counted from the first word's line
        std::vector<std::string> places;
    } cases[] = {
        {"empty lines", "", "A\nB\n\nC\n\n\nD\n", {"1:1:A", "1:2:B", "1:4:C", "1:7:D"}},
        {"bold umlaut",
         "",
         "x\nGr" + oe + "\b" + oe + "\xc3\x9f\b\xc3\x9f" + "e\n",
         // the bold letters drawn over the plain ones, each whole
         {"1:1:x", "1:2:Gr", "1:2:" + oe + "\xc3\x9f", "1:2:" + oe + "\xc3\x9f" + "e"}},
        {"form feed", "", "x\b_ yes\fpage2\n", {"1:1:x", "1:1:yes", "1:1:_", "2:1:page2"}},
        {"Windows-1252 wrap",
         "LineWrap=1\nUseLineWidth=1\nLineWidth=10\n",
         "aaaa \xfc"
         "berall\n",
         {"1:1:aaaa", "1:2:" + ue + "berall"}},
        {"stripped page",
         "CtrlStrip=1\nSuppressBlankPage=1\n",
         "A\f\x01\x02\fB\n",
         {"1:1:A", "2:1:B"}},
        // only the Windows-1252 byte is read as Windows-1252, not the whole line
        {"stray byte",
         "",
         "u " + ue + " / c \xfc\n",
         {"1:1:u", "1:1:" + ue, "1:1:/", "1:1:c", "1:1:" + ue}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        // Six lines an inch: a pitch of 12 points whatever the font.
        const std::string pdf =
            PrintThroughServer("UseLinesPerInch=1\nLinesPerInch=6\n" + c.queueIni, c.data, {}, log);
        ASSERT_NE(pdf, "") << log;
        const Document doc = PlacedWords(pdf);
        ASSERT_FALSE(doc.words.empty());
        EXPECT_EQ(PlacesAtSixLinesAnInch(doc), c.places);
    }
}

// A long line from a client wraps whole, and at seven lines an inch no line reaches into
// the bottom margin.
TEST_F(TextPrintProcess, LongLinesWrapAndLinesStayAboveTheBottomMargin) {
    const std::vector<std::string> words = NumberWords(1000);
    std::string data;
    for (const std::string& word : words)
        data += word + " ";
    data += "\n";
    std::string log;
    const std::string pdf = PrintThroughServer(
        "LineWrap=1\nUseLineWidth=1\nLineWidth=40\nUseLinesPerInch=1\nLinesPerInch=7\n", data, {},
        log);
    ASSERT_NE(pdf, "") << log;
    const Document doc = PlacedWords(pdf);
    std::vector<std::string> got;
    for (const PlacedWord& w : doc.words) {
        got.push_back(w.text);
        EXPECT_LE(w.yMax, doc.height - 36 + 0.5) << w.page << " " << w.text;
    }
    EXPECT_EQ(got, words);
}

// Page headers from a client's jobs keep their page number: without a line width the
// title is padded by characters, so "Page" stands where an ASCII title puts it; within a
// line width the title and then the time give way, and nothing passes the width.
TEST_F(TextPrintProcess, PageHeadersFromAClientKeepTheirPageNumber) {
    const std::string umlauts = "Gr\xc3\xb6" + kSz + "e " + "\xc3\x9c" + "bersicht";
    auto server = TextServer("");
    ASSERT_TRUE(server->Start()) << server->LogText();
    const std::string titles[] = {"Report", umlauts, "Stra" + kSz1252 + "e"};
    double reportX = -1;
    for (std::size_t i = 0; i < std::size(titles); ++i) {
        SCOPED_TRACE(titles[i]);
        ASSERT_EQ(SendJob(*server, "T" + titles[i] + "\n", {{'p', "x\n"}}), 0);
        const auto pdfs = WaitForOutputs(*server, i + 1);
        ASSERT_EQ(pdfs.size(), i + 1) << server->LogText();
        const PlacedWord page = FindWord(PlacedWords(pdfs[i]), 1, "Page");
        ASSERT_EQ(page.page, 1);
        if (i == 0)
            reportX = page.xMin;
        EXPECT_NEAR(page.xMin, reportX, 0.5);
    }

    // Forty columns: the digits' line fills them.
    const std::string forty = "1234567890123456789012345678901234567890";
    server = TextServer("LineWrap=1\nUseLineWidth=1\nLineWidth=40\n");
    ASSERT_TRUE(server->Start()) << server->LogText();
    const struct {
        std::string control;
        int page; // the data's first page, numbered as it is printed
    } cases[] = {
        {"Thdr\n", 1},
        {"Lalice\nThdr\n", 2}, // the banner page is page 1
        {"T" + std::string(50, 'T') + "\n", 1},
        {"T" + umlauts + "\n", 1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.control);
        ASSERT_EQ(SendJob(*server, c.control, {{'p', forty + "\n"}}), 0);
        const auto pdfs = WaitForOutputs(*server, i + 1);
        ASSERT_EQ(pdfs.size(), i + 1) << server->LogText();
        const Document doc = PlacedWords(pdfs[i]);
        ASSERT_EQ(doc.pages, c.page);
        const PlacedWord edge = FindWord(doc, c.page, forty);
        const PlacedWord page = FindWord(doc, c.page, "Page");
        EXPECT_EQ(page.page, c.page) << "no page number";
        bool number = false;
        for (const PlacedWord& w : doc.words) {
            EXPECT_LE(w.xMax, edge.xMax + 0.5) << w.page << " " << w.text;
            number = number || (w.page == c.page && w.text == std::to_string(c.page) &&
                                w.xMin > page.xMax && std::abs(w.yMin - page.yMin) < 1);
        }
        EXPECT_TRUE(number);
    }
}

// In a job of several data files from a client, each file's print letter decides its
// control-character stripping: 'f' strips the bell, 'l' prints it.
TEST_F(TextPrintProcess, EachFileOfAClientsJobFollowsItsOwnPrintLetter) {
    auto server = TextServer("");
    ASSERT_TRUE(server->Start()) << server->LogText();
    const std::string bell = "a\x07z\n";
    const std::pair<char, char> jobs[] = {{'l', 'f'}, {'f', 'l'}};
    std::vector<char> letters;
    for (const auto& [first, second] : jobs) {
        ASSERT_EQ(SendJob(*server, "", {{first, bell}, {second, bell}}), 0);
        letters.insert(letters.end(), {first, second});
        ASSERT_EQ(WaitForOutputs(*server, letters.size()).size(), letters.size())
            << server->LogText();
    }
    const auto pdfs = WaitForOutputs(*server, letters.size());
    for (std::size_t i = 0; i < letters.size(); ++i) {
        SCOPED_TRACE(std::string("file ") + std::to_string(i) + " " + letters[i]);
        const auto pages = Pages(pdfs[i]);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(Has(pages[0], "az"), letters[i] == 'f') << pages[0];
    }
}

// After the banner page, the pages skipped to the start page leave no header behind: the
// first printed data page carries its own page number only.
TEST_F(TextPrintProcess, SkippedPagesOfAClientsJobLeaveNoHeader) {
    auto server = TextServer("", false);
    ASSERT_TRUE(server->Start()) << server->LogText();
    ASSERT_EQ(SendJob(*server, "Lalice\nTReport\n", {{'p', "one\ftwo\fthree\n"}}), 0);
    ASSERT_TRUE(WaitFor([&] { return server->CompleteJobs() == 1; }, 30000)) << server->LogText();
    ASSERT_TRUE(server->Stop());
    // The operator's start page, set while the queue is suspended.
    const auto jobs = server->ListedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    CIniFile(jobs[0]).WriteInt("Settings", "SkiptoPage", 3);
    server->SetRunning(true);
    ASSERT_TRUE(server->Start()) << server->LogText();
    const auto pdfs = WaitForOutputs(*server, 1);
    ASSERT_EQ(pdfs.size(), 1u) << server->LogText();

    // The banner, then data pages 3 and 4 (the data begins on page 2).
    const Document doc = PlacedWords(pdfs[0]);
    ASSERT_EQ(doc.pages, 3);
    // Its second page: the header (time, title, page number), a blank line, the text;
    // "line:word", lines of 12 points counted from the header's.
    const double top = FindWord(doc, 2, "Report").yMin;
    std::vector<std::pair<int, std::string>> places;
    for (const PlacedWord& w : doc.words) {
        if (w.page == 2)
            places.emplace_back(static_cast<int>(std::lround((w.yMin - top) / 12.0)), w.text);
    }
    std::stable_sort(places.begin(), places.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    ASSERT_GE(places.size(), 4u);
    const std::vector<std::pair<int, std::string>> end(places.end() - 4, places.end());
    EXPECT_EQ(end, (std::vector<std::pair<int, std::string>>{
                       {0, "Report"}, {0, "Page"}, {0, "3"}, {2, "two"}}))
        << ::testing::PrintToString(places);
    EXPECT_EQ(std::count_if(places.begin(), places.end(),
                            [](const auto& p) { return p.second == "Page"; }),
              1)
        << ::testing::PrintToString(places);
}

// A client's job of blank lines, blanks or form feeds finishes without a hold: its file
// holds nothing to print, and the log says so.
TEST_F(TextPrintProcess, ClientsJobsWithoutTextFinish) {
    for (const std::string data : {"\n\n\n", "   \n \t \n", "\f\f\f"}) {
        SCOPED_TRACE(QByteArray::fromStdString(data).toPercentEncoding().toStdString());
        auto server = TextServer("");
        ASSERT_TRUE(server->Start()) << server->LogText();
        ASSERT_EQ(SendJob(*server, "", {{'l', data}}), 0);
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::string log = server->LogText();
                return Has(log, "holds nothing to print") || Has(log, "Starting page was");
            },
            30000));
        EXPECT_TRUE(WaitFor([&] { return server->ListedJobs().empty(); }, 20000))
            << server->LogText();
        EXPECT_EQ(server->CompleteJobs(), 0);
        EXPECT_TRUE(server->Outputs().empty());
        EXPECT_TRUE(Has(server->LogText(), "holds nothing to print")) << server->LogText();
        EXPECT_FALSE(Has(server->LogText(), "Starting page was")) << server->LogText();
    }
}

// ---- CUPS ----

TEST_F(TextPrint, PrintsThroughACupsDestination) {
    ASSERT_EQ(Cups().AddRawPrinter("textcups"), "");
    // Replaces the file printer that SetUp chose; the rest of the queue's settings stay as they
    // were.
    Set("Device", "textcups,CUPS,CUPS:");
    const std::string job = AddJob("hello through cups\n");
    // Called directly instead of through Print, which looks for a new file in m_out; this output
    // goes to the scheduler.
    PrintJob(qm(), job);
    // The job's file is gone once the job has been handed over, in contrast to the held jobs
    // above, whose file remains.
    EXPECT_FALSE(FileExists(job)) << LogText();
    RecordingListener* rec = Cups().Recorder("textcups");
    ASSERT_NE(rec, nullptr);
    // The scheduler delivers the job on its own time after PrintJob has returned, so the test
    // waits for the connection before it takes the bytes.
    ASSERT_TRUE(rec->WaitForConnections(1, 30)) << Cups().LogTail();
    const std::string bytes = rec->Connections().back();
    // The destination is a raw printer, so what arrives is the PDF itself, starting with its
    // signature. It is saved to a file because Pages takes a path.
    ASSERT_EQ(bytes.rfind("%PDF", 0), 0u);
    const TempDir tmp;
    WriteFile(tmp.file("got.pdf"), bytes);
    const auto pages = Pages(tmp.file("got.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(TextLines(pages[0]), std::vector<std::string>{"hello through cups"});
}

} // namespace
