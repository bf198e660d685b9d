// Tests of printer device contexts: device caps, fonts and text, documents on a file
// printer and on a CUPS destination, read back with pdftotext.
#include "platform/devmode.h"
#include "platform/pdfwriter.h"
#include "platform/printdc.h"
#include "tests/cupsfixture.h"
#include "tests/testsupport.h"

#include <QCoreApplication>
#include <QPointF>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRawFont>
#include <QRegularExpression>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/resource.h>

using namespace platform;
using testsupport::CupsTest;

namespace {

// The text of a PDF file, or of pages first..last of it.
std::string PdfText(const std::string& path, int first = 0, int last = 0) {
    QStringList args;
    // Pages count from 1, so the default of 0 means the whole file and adds no range options.
    if (first > 0)
        args << "-f" << QString::number(first) << "-l" << QString::number(last);
    args << QString::fromStdString(path) << "-";
    QProcess tool;
    tool.start("pdftotext", args);
    // The exit code means something only once the process has finished, so the wait is tested
    // first. A failure comes back as text, which the assertions that print the result then show.
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return "(pdftotext failed: " + tool.readAllStandardError().toStdString() + ")";
    return tool.readAllStandardOutput().toStdString();
}

// The top left corner (in points) of a word on the first page, as pdftotext sees it.
QPointF WordCorner(const std::string& path, const std::string& word) {
    QProcess tool;
    tool.start("pdftotext", {"-bbox", "-f", "1", "-l", "1", QString::fromStdString(path), "-"});
    tool.waitForFinished(30000);
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    // Signed: a word at the page's edge may come out a hair above it.
    const QRegularExpression re(R"re(<word xMin="(-?[0-9.]+)" yMin="(-?[0-9.]+)"[^>]*>)re" +
                                QRegularExpression::escape(QString::fromStdString(word)) + "<");
    // The pattern ties the word to the > before it and the < after it, so looking for "next1" does
    // not find "next10".
    const auto m = re.match(out);
    // A missing word yields a corner far off the page, which fails the EXPECT_NEAR checks of the
    // callers.
    return m.hasMatch() ? QPointF(m.captured(1).toDouble(), m.captured(2).toDouble())
                        : QPointF(-100, -100);
}

// The names of the fonts a PDF file embeds, as pdffonts lists them.
std::string PdfFonts(const std::string& path) {
    QProcess tool;
    tool.start("pdffonts", {QString::fromStdString(path)});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return "(pdffonts failed: " + tool.readAllStandardError().toStdString() + ")";
    return tool.readAllStandardOutput().toStdString();
}

// What a tool prints (output and errors), and whether it ended with exit code 0.
std::pair<bool, std::string> RunTool(const QString& program, const QStringList& args) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, args);
    if (!tool.waitForFinished(60000))
        return {false, "(" + program.toStdString() + " did not finish)"};
    const std::string out = tool.readAll().toStdString();
    // An exit code counts only after a normal exit, so a crash is ruled out first.
    return {tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0, out};
}

// A line of pdfinfo's report ("Pages", "Page size"), trimmed.
std::string PdfInfo(const std::string& path, const std::string& field) {
    const auto [ok, out] = RunTool("pdfinfo", {QString::fromStdString(path)});
    for (const QString& line : QString::fromStdString(out).split('\n')) {
        // The colon makes the whole field name match. A line such as "Pages:     3" then loses its
        // first six characters and the blanks, which leaves "3".
        if (line.startsWith(QString::fromStdString(field + ":")))
            return line.mid(static_cast<qsizetype>(field.size()) + 1).trimmed().toStdString();
    }
    return "(no " + field + ": " + out + ")";
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // A directory iterator has no fixed order. Sorted names can be compared as a list, and back()
    // is the newest job as long as the numbers have one digit, since "job10.pdf" sorts before
    // "job2.pdf".
    std::sort(names.begin(), names.end());
    return names;
}

DOCINFO Doc(const char* name) {
    DOCINFO di;
    di.lpszDocName = name;
    return di;
}

// The height is in device pixels and its sign matters: a positive one asks for the height of the
// character cell, a negative one for the height without internal leading.
LOGFONT Face(const char* name, int height, int weight = FW_NORMAL) {
    LOGFONT lf{};
    lf.lfHeight = static_cast<std::int16_t>(height);
    lf.lfWeight = static_cast<std::int16_t>(weight);
    // At most one byte less than the array is copied, and lf started as zeros, so the name stays
    // terminated even when it is cut.
    std::strncpy(lf.lfFaceName, name, sizeof lf.lfFaceName - 1);
    return lf;
}

class FilePrinterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dc_.CreateDC("PDF", "Files", out_.path(), nullptr)); }

    // Declared before dc_, so the context is destroyed first, while its output directory still
    // exists.
    testsupport::TempDir out_;
    PrinterDC dc_;
};

// ---------------------------------------------------------------- device caps

struct CapsCase {
    const char* what;
    DevMode mode;
    // The expected paper size in pixels at that resolution, not the printable area.
    int dpi, physX, physY;
};

TEST(PrinterCapsTest, FilePrinterPaperAndResolution) {
    DevMode a4;
    a4.dmFields = DM_PAPERSIZE;
    a4.dmPaperSize = DMPAPER_A4;
    DevMode letterLandscape;
    letterLandscape.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
    letterLandscape.dmPaperSize = DMPAPER_LETTER;
    letterLandscape.dmOrientation = DMORIENT_LANDSCAPE;
    DevMode fine = a4;
    fine.dmFields |= DM_PRINTQUALITY;
    fine.dmPrintQuality = 1200; // more than a page in 16 bits allows
    DevMode custom;
    custom.dmFields = DM_PAPERLENGTH | DM_PAPERWIDTH;
    // Lengths are in tenths of a millimetre: 2540 is 254 mm or 10 inches, 3000 pixels at 300 dpi,
    // and 1016 is 4 inches or 1200 pixels.
    custom.dmPaperLength = 2540; // 10 x 4 inches
    custom.dmPaperWidth = 1016;
    // A4 is 210 x 297 mm: 210 / 25.4 * 300 gives 2480 and 297 / 25.4 * 300 gives 3508. At 600 dpi
    // the same paper is 4961 x 7016. Letter turned on its side is 11 x 8.5 inches, so 3300 x 2550.
    const CapsCase cases[] = {
        {"A4", a4, 300, 2480, 3508},
        {"Letter landscape", letterLandscape, 300, 3300, 2550},
        {"A4 capped at 600 dpi", fine, 600, 4961, 7016},
        {"custom 4x10 inches", custom, 300, 1200, 3000},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        PrinterDC dc;
        const std::string block = EncodeDevMode(c.mode);
        ASSERT_TRUE(dc.CreateDC("PDF", "Files", dir.path(), &block)) << c.what;
        EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), c.dpi) << c.what;
        EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSY), c.dpi) << c.what;
        // The offset starts at -1, so the zeros expected below must have been written by the
        // escape.
        POINT phys, offset{-1, -1};
        EXPECT_GT(dc.Escape(GETPHYSPAGESIZE, 0, nullptr, &phys), 0);
        EXPECT_GT(dc.Escape(GETPRINTINGOFFSET, 0, nullptr, &offset), 0);
        // Within a quarter of a millimetre: Qt keeps paper sizes in whole points.
        EXPECT_NEAR(phys.x, c.physX, c.dpi / 100) << c.what;
        // In whole points A4 is 595 x 842, which is 2479 x 3508 pixels at 300 dpi. The allowance
        // is 3 pixels there and 6 at 600 dpi.
        EXPECT_NEAR(phys.y, c.physY, c.dpi / 100) << c.what;
        // A PDF has no unprintable border.
        EXPECT_EQ(offset.x, 0) << c.what;
        EXPECT_EQ(offset.y, 0) << c.what;
        // With no border the printable area equals the paper, so both ways of asking must agree to
        // the pixel.
        EXPECT_EQ(dc.GetDeviceCaps(HORZRES), phys.x) << c.what;
        EXPECT_EQ(dc.GetDeviceCaps(VERTRES), phys.y) << c.what;
        // The page height has to fit a signed 16-bit coordinate.
        EXPECT_LE(phys.y, 32767) << c.what;
    }
}

TEST(PrinterCapsTest, UnknownPrintersAndEscapes) {
    testsupport::TempDir dir;
    PrinterDC dc;
    EXPECT_FALSE(dc.CreateDC("PDF", "Files", dir.file("missing"), nullptr));
    EXPECT_FALSE(dc.CreateDC("LASER", "Office", "LPT1:", nullptr));
    // After a failed CreateDC the context answers with 0 and SP_ERROR, and the same object can
    // still be created successfully afterwards.
    EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 0);
    EXPECT_EQ(dc.StartDoc(Doc("x")), SP_ERROR);
    // The driver name is accepted in lower case too.
    ASSERT_TRUE(dc.CreateDC("pdf", "Files", dir.path(), nullptr));
    POINT pt;
    // An escape that is not supported returns 0, while the supported ones above return a positive
    // value.
    EXPECT_EQ(dc.Escape(99, 0, nullptr, &pt), 0);
    EXPECT_EQ(dc.GetDeviceCaps(12345), 0);
}

class CupsCapsTest : public CupsTest {};

TEST_F(CupsCapsTest, DestinationCapsAreConsistent) {
    // The helper returns an empty string on success, so a failure puts its text into the test
    // output.
    ASSERT_EQ(Cups().AddRawPrinter("capsprinter"), "");
    PrinterDC dc;
    EXPECT_FALSE(dc.CreateDC("CUPS", "no-such-printer", "CUPS:", nullptr));
    ASSERT_TRUE(dc.CreateDC("CUPS", "capsprinter", "CUPS:", nullptr));
    const int dpi = dc.GetDeviceCaps(LOGPIXELSY);
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), dpi);
    EXPECT_GE(dpi, 72);
    EXPECT_LE(dpi, 600);
    POINT phys, offset;
    ASSERT_GT(dc.Escape(GETPHYSPAGESIZE, 0, nullptr, &phys), 0);
    ASSERT_GT(dc.Escape(GETPRINTINGOFFSET, 0, nullptr, &offset), 0);
    const int horz = dc.GetDeviceCaps(HORZRES), vert = dc.GetDeviceCaps(VERTRES);
    // The paper holds the printable area, its offset and an unprintable rest on the far side.
    EXPECT_GT(horz, 0);
    EXPECT_GT(vert, 0);
    EXPECT_GE(offset.x, 0);
    EXPECT_GE(offset.y, 0);
    // Paper width less printable width less left offset is the right margin, which may be zero but
    // not negative. The next line does the same for the bottom.
    EXPECT_GE(phys.x - horz - offset.x, 0);
    EXPECT_GE(phys.y - vert - offset.y, 0);
    // Both side margins together stay below a quarter of the paper: on 2480 pixels the printable
    // width has to be more than 1860.
    EXPECT_LT(phys.x - horz, phys.x / 4);
    EXPECT_LE(phys.y, 32767);
    EXPECT_EQ(dc.Destination(), "capsprinter");
    EXPECT_FALSE(dc.IsFilePrinter());
}

// ---------------------------------------------------------------- fonts and text

TEST_F(FilePrinterTest, StockFontIsFixedPitchSystem) {
    Font* stock = dc_.SelectStockObject(DEVICE_DEFAULT_FONT);
    ASSERT_NE(stock, nullptr);
    LOGFONT lf;
    ASSERT_TRUE(stock->GetLogFont(&lf));
    EXPECT_STREQ(lf.lfFaceName, "System");
    EXPECT_GT(lf.lfHeight, 0); // a device font tells its cell height
    TEXTMETRIC tm;
    ASSERT_TRUE(dc_.GetTextMetrics(&tm));
    // A positive lfHeight is a cell height, so it compares with tmHeight directly, without taking
    // off the internal leading.
    EXPECT_NEAR(tm.tmHeight, lf.lfHeight, 1);
    // This flag means the reverse of its name, as in Windows: the bit is set for a variable-pitch
    // font and clear for a fixed-pitch one.
    EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0) << "fixed pitch";
    EXPECT_GT(tm.tmAveCharWidth, 0);
    // Ten characters are measured against ten rounded averages. Rounding can be half a pixel off
    // per character, hence the 5.
    EXPECT_NEAR(dc_.GetTextExtent("NNNNNNNNNN").cx, 10 * tm.tmAveCharWidth, 5);
    EXPECT_EQ(dc_.GetTextExtent("iiiii").cx, dc_.GetTextExtent("WWWWW").cx);
}

// The device font and a missing fixed-pitch face come out in the face fonts-dejavu-core
// installs, whatever "monospace" means on the machine.
TEST_F(FilePrinterTest, FixedPitchTextIsInDejaVuSansMono) {
    ASSERT_GT(dc_.StartDoc(Doc("faces")), 0);
    ASSERT_EQ(dc_.StartPage(), 1);
    // No font has been selected yet, so this line comes out in the font the context starts with.
    dc_.TextOut(0, 0, "stock");
    LOGFONT missing = Face("No Such Mono", -50);
    // The face does not exist, so pitch and family are what is left to say that a fixed-pitch
    // substitute is wanted.
    missing.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    Font font;
    ASSERT_TRUE(font.CreateFontIndirect(missing));
    Font* previous = dc_.SelectObject(&font);
    dc_.TextOut(0, 300, "fallback");
    // The local font must be out of the context before it is destroyed, because dc_ belongs to the
    // fixture and lives longer.
    dc_.SelectObject(previous);
    ASSERT_EQ(dc_.EndPage(), 1);
    ASSERT_EQ(dc_.EndDoc(), 1);
    const std::string fonts = PdfFonts(out_.file("job1.pdf"));
    EXPECT_NE(fonts.find("DejaVuSansMono"), std::string::npos) << fonts;
    // This check matters most in the child run of DoesNotFollowTheMachinesMonospaceAlias, where
    // "monospace" is made to mean this serif face.
    EXPECT_EQ(fonts.find("DejaVuSerif"), std::string::npos) << fonts;
}

TEST(FixedPitchFaceTest, DoesNotFollowTheMachinesMonospaceAlias) {
    // This program again, with a fontconfig setting that makes "monospace" a serif face.
    testsupport::TempDir dir;
    // The alias comes before the include of the system's own configuration, so the other fonts are
    // still found and only the meaning of "monospace" changes.
    testsupport::WriteFile(dir.file("fonts.conf"),
                           "<?xml version=\"1.0\"?>\n"
                           "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                           "<fontconfig>\n"
                           "  <alias binding=\"strong\"><family>monospace</family>"
                           "<prefer><family>DejaVu Serif</family></prefer></alias>\n"
                           "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                           "</fontconfig>\n");
    // A separate process is used because fontconfig reads its configuration when a program first
    // needs it, which may already have happened in this one.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FONTCONFIG_FILE", QString::fromStdString(dir.file("fonts.conf")));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter names three other tests and not this one, so the child does not start a child of
    // its own.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=FilePrinterTest.FixedPitchTextIsInDejaVuSansMono:"
                 "FilePrinterTest.StockFontIsFixedPitchSystem:"
                 "FilePrinterTest.TextIsPlacedByTheTopOfItsCell"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const std::string out = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out;
    // The exit code alone is not enough: a filter that matches nothing also ends with 0. A renamed
    // test has to be renamed in the filter as well, or this count fails.
    EXPECT_NE(out.find("[  PASSED  ] 3 tests"), std::string::npos) << out;
}

TEST_F(FilePrinterTest, FontHeightsFollowLogFont) {
    const struct {
        const char* face;
        int height;
        int weight;
    } cases[] = {{"System", -100, FW_NORMAL},
                 {"DejaVu Sans", -50, FW_BOLD},
                 {"No Such Face", -60, FW_NORMAL},
                 {"DejaVu Serif", 120, FW_NORMAL},
                 {"", 90, FW_NORMAL}};
    for (const auto& c : cases) {
        Font font;
        ASSERT_TRUE(font.CreateFontIndirect(Face(c.face, c.height, c.weight)));
        Font* previous = dc_.SelectObject(&font);
        TEXTMETRIC tm;
        ASSERT_TRUE(dc_.GetTextMetrics(&tm));
        // For a negative height the character height counts, the cell less its internal leading:
        // -100 accepts 99 to 101. A positive height is compared with the whole cell.
        if (c.height < 0)
            EXPECT_NEAR(tm.tmHeight - tm.tmInternalLeading, -c.height, 1) << c.face;
        else
            EXPECT_NEAR(tm.tmHeight, c.height, 2) << c.face;
        EXPECT_EQ(tm.tmWeight, c.weight) << c.face;
        EXPECT_EQ(dc_.GetTextExtent("").cx, 0);
        EXPECT_EQ(dc_.GetTextExtent("x").cy, tm.tmHeight);
        dc_.SelectObject(previous);
    }
}

TEST_F(FilePrinterTest, TabStopsEveryEightAverageWidthsFromOrigin) {
    TEXTMETRIC tm;
    ASSERT_TRUE(dc_.GetTextMetrics(&tm));
    // No tab array and a count of 0 ask for the default stops. A lone tab from 0 therefore
    // measures the distance to the first stop.
    const int tab = dc_.GetTabbedTextExtent("\t", 0, nullptr).cx;
    const int w = dc_.GetTextExtent("x").cx;
    EXPECT_NEAR(tab, 8 * tm.tmAveCharWidth, 4);
    // A tab moves to the next stop beyond the current position. Seven letters and a tab end at the
    // first stop, but eight letters already stand on it, so their tab goes on to the second and
    // "x" ends at 2 * tab + w.
    const struct {
        const char* text;
        int cx;
    } cases[] = {{"a\tb", tab + w}, {"\t\t", 2 * tab},  {"abcdefgh\tx", 2 * tab + w},
                 {"ab", 2 * w},     {"abcdefg\t", tab}, {"abcdefghi\t", 2 * tab}};
    for (const auto& c : cases)
        EXPECT_NEAR(dc_.GetTabbedTextExtent(c.text, 0, nullptr).cx, c.cx, 2) << c.text;
    // With the text starting at x = 3 widths, stops still count from the origin 0.
    ASSERT_GT(dc_.StartDoc(Doc("tabs")), 0);
    ASSERT_GT(dc_.StartPage(), 0);
    // The "a" ends at 4 widths, the tab goes on to the stop at 8, and "b" ends at 9. Measured from
    // the start at 3 that is 6 widths, which is tab - 3 * w + w.
    EXPECT_NEAR(dc_.TabbedTextOut(3 * w, 0, "a\tb", 0, nullptr, 0).cx, tab - 3 * w + w, 2);
    EXPECT_EQ(dc_.EndPage(), 1);
    // Aborting is allowed between pages, and the test needs no output file.
    EXPECT_EQ(dc_.AbortDoc(), 1);
}

TEST(MulDivTest, RoundsAndRefuses) {
    // Halves round away from zero: 7 / 2 gives 4 and -7 / 2 gives -4. A divisor of 0 and a result
    // too large for int give -1. In the last case only the product overflows 32 bits, so it has to
    // be formed in a wider type.
    const struct {
        int a, b, c, result;
    } cases[] = {{-40, 300, 96, -125},   {40, 300, 96, 125},
                 {7, 1, 2, 4},           {-7, 1, 2, -4},
                 {7, 1, -2, -4},         {1, 1, 0, -1},
                 {0x7FFFFFFF, 2, 1, -1}, {0x7FFFFFFF, 2, 2, 0x7FFFFFFF}};
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
}

// ---------------------------------------------------------------- documents

TEST_F(FilePrinterTest, TextDocumentBecomesPdf) {
    ASSERT_GT(dc_.StartDoc(Doc("Report")), 0);
    ASSERT_EQ(dc_.StartPage(), 1);
    Font font;
    font.CreateFontIndirect(Face("System", -50));
    Font* previous = dc_.SelectObject(&font);
    TEXTMETRIC tm;
    dc_.GetTextMetrics(&tm);
    EXPECT_TRUE(dc_.TextOut(0, 0, "Hello from Volen"));
    // The bytes E9 and 80 do not form valid UTF-8 here and are taken as Windows-1252, an accented
    // e and the euro sign. The check of page 1 below looks for them as UTF-8.
    EXPECT_TRUE(dc_.TextOut(0, tm.tmHeight, "Caf\xe9 costs 5 \x80"));
    dc_.TabbedTextOut(0, 2 * tm.tmHeight, "col1\tcol2", 0, nullptr, 0);
    Pen pen;
    pen.CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    Pen* oldPen = dc_.SelectObject(&pen);
    EXPECT_TRUE(dc_.Rectangle(10, 10, 400, 300));
    // The pen is local, so the old one is put back before it goes out of scope.
    dc_.SelectObject(oldPen);
    // The unfinished document is not visible yet: one hidden part file.
    ASSERT_EQ(DirectoryNames(out_.path()).size(), 1u);
    EXPECT_EQ(DirectoryNames(out_.path())[0][0], '.');
    ASSERT_EQ(dc_.EndPage(), 1);
    ASSERT_EQ(dc_.StartPage(), 1);
    EXPECT_TRUE(dc_.TextOut(0, 0, "Second page"));
    ASSERT_EQ(dc_.EndPage(), 1);
    ASSERT_EQ(dc_.EndDoc(), 1);
    dc_.SelectObject(previous);

    // The whole listing is compared, so the hidden part file must be gone as well, not just joined
    // by the finished one.
    ASSERT_EQ(DirectoryNames(out_.path()), std::vector<std::string>{"job1.pdf"});
    const std::string page1 = PdfText(out_.file("job1.pdf"), 1, 1);
    EXPECT_NE(page1.find("Hello from Volen"), std::string::npos) << page1;
    EXPECT_NE(page1.find("Caf\xc3\xa9 costs 5 \xe2\x82\xac"), std::string::npos) << page1;
    EXPECT_NE(page1.find("col1"), std::string::npos) << page1;
    // Text of the second page must not turn up when only page 1 is read.
    EXPECT_EQ(page1.find("Second page"), std::string::npos) << page1;
    EXPECT_NE(PdfText(out_.file("job1.pdf"), 2, 2).find("Second page"), std::string::npos);

    // The next document gets the next name.
    ASSERT_GT(dc_.StartDoc(Doc("Again")), 0);
    ASSERT_EQ(dc_.StartPage(), 1);
    dc_.TextOut(0, 0, "two");
    ASSERT_EQ(dc_.EndPage(), 1);
    ASSERT_EQ(dc_.EndDoc(), 1);
    EXPECT_EQ(DirectoryNames(out_.path()), (std::vector<std::string>{"job1.pdf", "job2.pdf"}));
}

TEST_F(FilePrinterTest, TextIsPlacedByTheTopOfItsCell) {
    // The positions below rest on this resolution: 300 pixels are one inch or 72 points, so (300,
    // 600) has to land at (72, 144).
    ASSERT_EQ(dc_.GetDeviceCaps(LOGPIXELSY), 300);
    ASSERT_GT(dc_.StartDoc(Doc("placed")), 0);
    ASSERT_EQ(dc_.StartPage(), 1);
    dc_.TextOut(0, 0, "Corner");
    dc_.TextOut(300, 600, "Inches"); // one inch right, two down
    ASSERT_EQ(dc_.EndPage(), 1);
    ASSERT_EQ(dc_.EndDoc(), 1);
    const QPointF corner = WordCorner(out_.file("job1.pdf"), "Corner");
    const QPointF inches = WordCorner(out_.file("job1.pdf"), "Inches");
    // Half a point is about two pixels at 300 dpi.
    EXPECT_NEAR(corner.x(), 0, 0.5);
    EXPECT_NEAR(corner.y(), 0, 0.5);
    EXPECT_NEAR(inches.x(), 72, 0.5);
    EXPECT_NEAR(inches.y(), 144, 0.5);
}

// A disk that takes no more: the document fails as out of disk space, and no part of it
// is left as output. The file size limit stands in for the full disk.
TEST_F(FilePrinterTest, FullDiskEndsTheDocumentAsOutOfDisk) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // With SIGXFSZ ignored, a write beyond 16 KiB fails instead of ending the process. Only the
    // soft limit is lowered, because an unprivileged process could not raise the hard one again.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = 1;
    if (dc_.StartDoc(Doc("full")) > 0) {
        // Both loops stop at the first result that is not positive, so the error stays in result.
        // The return value of TextOut is not looked at: the failure has to show in StartPage,
        // EndPage or EndDoc.
        for (int page = 0; page < 40 && result > 0; ++page) {
            result = dc_.StartPage();
            for (int line = 0; line < 60 && result > 0; ++line)
                dc_.TextOut(0, line * 50,
                            "page " + std::to_string(page) + " line " + std::to_string(line) +
                                " of a long document");
            if (result > 0)
                result = dc_.EndPage();
        }
        // EndDoc is called only when all pages went well. Otherwise AbortDoc cleans up, and its
        // own result is not stored, so it cannot overwrite the error.
        if (result > 0)
            result = dc_.EndDoc();
        else
            dc_.AbortDoc();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, SIG_DFL);
    // Checked after the old limit is back, so that what the test program itself writes is not
    // subject to it.
    EXPECT_EQ(result, SP_OUTOFDISK);
    EXPECT_TRUE(DirectoryNames(out_.path()).empty())
        << ::testing::PrintToString(DirectoryNames(out_.path()));
}

TEST_F(FilePrinterTest, OutputOutsideDocumentOrPageFails) {
    EXPECT_FALSE(dc_.TextOut(0, 0, "x"));
    EXPECT_EQ(dc_.StartPage(), SP_ERROR);
    EXPECT_EQ(dc_.EndDoc(), SP_ERROR);
    ASSERT_GT(dc_.StartDoc(Doc("d")), 0);
    // A second StartDoc is refused without harming the open document, which AbortDoc below still
    // finds and ends with 1.
    EXPECT_EQ(dc_.StartDoc(Doc("d")), SP_ERROR);
    EXPECT_FALSE(dc_.TextOut(0, 0, "between pages"));
    EXPECT_EQ(dc_.EndPage(), SP_ERROR);
    ASSERT_EQ(dc_.AbortDoc(), 1);
    EXPECT_TRUE(DirectoryNames(out_.path()).empty());
}

TEST_F(FilePrinterTest, AbortProcRunsAtPageBoundariesAndFalseAborts) {
    int calls = 0;
    bool keepPrinting = true;
    // The counter and the flag are captured by reference, so the test can change the answer
    // halfway through the document.
    dc_.SetAbortProc([&](HDC hdc, int code) {
        EXPECT_EQ(hdc, &dc_);
        EXPECT_EQ(code, 0);
        ++calls;
        return keepPrinting ? TRUE : FALSE;
    });
    ASSERT_GT(dc_.StartDoc(Doc("aborted")), 0);
    ASSERT_EQ(dc_.StartPage(), 1);
    dc_.TextOut(0, 0, "page one");
    ASSERT_EQ(dc_.EndPage(), 1);
    ASSERT_EQ(dc_.StartPage(), 1);
    // One call for each page boundary so far: start, end, start. StartDoc does not add one.
    EXPECT_EQ(calls, 3);
    keepPrinting = false;
    EXPECT_EQ(dc_.EndPage(), SP_APPABORT);
    EXPECT_EQ(calls, 4);
    // The output is removed as soon as the callback refuses, before AbortDoc is called.
    EXPECT_TRUE(DirectoryNames(out_.path()).empty());
    // The document stays in its aborted state. Further calls repeat SP_APPABORT until AbortDoc
    // ends it and makes the context usable again.
    EXPECT_EQ(dc_.StartPage(), SP_APPABORT);
    EXPECT_EQ(dc_.EndDoc(), SP_APPABORT);
    EXPECT_EQ(dc_.AbortDoc(), 1);
    // The context prints again afterwards.
    keepPrinting = true;
    ASSERT_GT(dc_.StartDoc(Doc("next")), 0);
    ASSERT_EQ(dc_.StartPage(), 1);
    ASSERT_EQ(dc_.EndPage(), 1);
    ASSERT_EQ(dc_.EndDoc(), 1);
    EXPECT_EQ(DirectoryNames(out_.path()).size(), 1u);
}

TEST_F(FilePrinterTest, DocumentWithoutPagesLeavesNothing) {
    ASSERT_GT(dc_.StartDoc(Doc("empty")), 0);
    // Ending a document without pages counts as success, but no file is written.
    EXPECT_EQ(dc_.EndDoc(), 1);
    ASSERT_GT(dc_.StartDoc(Doc("deleted")), 0);
    ASSERT_EQ(dc_.StartPage(), 1);
    // Deleting the context while a page is open drops the unfinished document as an abort would.
    EXPECT_TRUE(dc_.DeleteDC());
    EXPECT_TRUE(DirectoryNames(out_.path()).empty());
}

// ---------------------------------------------------------------- the PDF itself

// Everything the device context draws, on several pages: the file passes qpdf's check
// (structure, cross references, every stream inflates) and has its pages.
TEST_F(FilePrinterTest, PdfOfEveryKindOfOutputPassesQpdfCheck) {
    ASSERT_GT(dc_.StartDoc(Doc("T\xc3\xa4st (every kind)")), 0);
    ASSERT_EQ(dc_.StartPage(), 1);
    // Parentheses, backslash and carriage return have a meaning inside PDF strings, so they test
    // the escaping.
    dc_.TextOut(0, 0, "stock (face) \\ back\rslash");
    dc_.TabbedTextOut(0, 100, "tab\tbed\ttext", 0, nullptr, 0);
    LOGFONT styled = Face("DejaVu Sans", -40, FW_BOLD);
    styled.lfItalic = 1;
    styled.lfUnderline = 1;
    styled.lfStrikeOut = 1;
    LOGFONT narrow = Face("System", -40);
    // A width other than 0 asks for an average character width that differs from the face's own,
    // so the glyphs have to be scaled sideways.
    narrow.lfWidth = 10;
    int y = 200;
    for (const LOGFONT& lf :
         {styled, narrow, Face("No Such Face", -30), Face("DejaVu Serif", -60)}) {
        Font font;
        ASSERT_TRUE(font.CreateFontIndirect(lf));
        Font* previous = dc_.SelectObject(&font);
        dc_.TextOut(0, y, "Styled AVATAR text \xc3\xa9\xc7\x84");
        // Each font lives for one pass of the loop, so it is taken out of the context before the
        // pass ends.
        dc_.SelectObject(previous);
        y += 100;
    }
    Pen pen;
    pen.CreatePen(PS_SOLID, 3, RGB(200, 0, 50));
    Pen* oldPen = dc_.SelectObject(&pen);
    EXPECT_TRUE(dc_.Rectangle(10, 10, 600, 900));
    dc_.SelectObject(oldPen);
    ASSERT_EQ(dc_.EndPage(), 1);
    ASSERT_EQ(dc_.StartPage(), 1); // an empty page
    ASSERT_EQ(dc_.EndPage(), 1);
    ASSERT_EQ(dc_.StartPage(), 1);
    dc_.TextOut(0, 0, "last page");
    ASSERT_EQ(dc_.EndPage(), 1);
    ASSERT_EQ(dc_.EndDoc(), 1);

    const std::string pdf = out_.file("job1.pdf");
    const auto [ok, report] = RunTool("qpdf", {"--check", QString::fromStdString(pdf)});
    EXPECT_TRUE(ok) << report;
    EXPECT_EQ(PdfInfo(pdf, "Pages"), "3");
    EXPECT_EQ(PdfInfo(pdf, "Title"), "T\xc3\xa4st (every kind)");
    EXPECT_EQ(PdfInfo(pdf, "Creator"), "Volen");
    const std::string page1 = PdfText(pdf, 1, 1);
    // The comparison stops before the carriage return, which need not come back as printed.
    EXPECT_NE(page1.find("stock (face) \\ back"), std::string::npos) << page1;
    EXPECT_NE(page1.find("Styled AVATAR text \xc3\xa9\xc7\x84"), std::string::npos) << page1;
    // pdftotext ends a page with a form feed, so an empty page is one with nothing but blanks,
    // line ends and form feeds.
    EXPECT_EQ(PdfText(pdf, 2, 2).find_first_not_of(" \n\f"), std::string::npos);
    EXPECT_NE(PdfText(pdf, 3, 3).find("last page"), std::string::npos);
}

// The widths the PDF gives its glyphs put each word where the device context measured it,
// for the fixed-pitch face, for proportional faces (kerned pairs) and for a character the
// fixed-pitch face lacks.
TEST_F(FilePrinterTest, WordsLandWhereTheExtentsPutThem) {
    const struct {
        LOGFONT font;
        // The strings hold pairs such as "AV" and "To" that kerning moves together, so adding up
        // plain advances would put the next word in the wrong place.
        const char* first; // the first word and the space after it
    } cases[] = {
        {Face("System", -50), "YAVAWAY0 "},
        {Face("DejaVu Sans", -50), "YAVAWAY1 "},
        {Face("DejaVu Serif", -40, FW_BOLD), "To AVATAR2 "},
        {Face("System", -50), "Lacks\xc7\x84 "}, // U+01C4, not in DejaVu Sans Mono
    };
    ASSERT_GT(dc_.StartDoc(Doc("placed")), 0);
    ASSERT_EQ(dc_.StartPage(), 1);
    std::vector<int> widths;
    int y = 300;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Font font;
        ASSERT_TRUE(font.CreateFontIndirect(cases[i].font));
        Font* previous = dc_.SelectObject(&font);
        const std::string first = cases[i].first;
        // The width is taken with the same font that draws the line and includes the trailing
        // space, so it predicts where the next word starts.
        widths.push_back(dc_.GetTextExtent(first).cx);
        dc_.TextOut(300, y, first + "next" + std::to_string(i));
        dc_.SelectObject(previous);
        y += 300;
    }
    ASSERT_EQ(dc_.EndPage(), 1);
    ASSERT_EQ(dc_.EndDoc(), 1);
    const std::string pdf = out_.file("job1.pdf");
    y = 300;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first);
        const QPointF next = WordCorner(pdf, "next" + std::to_string(i));
        // Pixels become points by 72 / 300: a first word 300 pixels wide puts the next one at
        // pixel 600, which is 144 points.
        EXPECT_NEAR(next.x(), (300 + widths[i]) * 72.0 / 300, 0.6);
        EXPECT_NEAR(next.y(), y * 72.0 / 300, 0.6);
        y += 300;
    }
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("Lacks\xc7\x84"), std::string::npos) << text;
}

// A character the device's face lacks is printed in a face that has it, and extracts.
TEST_F(FilePrinterTest, CharacterOutsideTheFixedPitchFaceSurvives) {
    QFont mono("DejaVu Sans Mono");
    mono.setPixelSize(50);
    QFont sans("DejaVu Sans");
    sans.setPixelSize(50);
    // The test depends on the installed fonts: the fixed-pitch face must lack the character and
    // the other must have it, or a pass would prove nothing about the substitution.
    ASSERT_FALSE(QRawFont::fromFont(mono).supportsCharacter(char32_t{0x1C4}));
    ASSERT_TRUE(QRawFont::fromFont(sans).supportsCharacter(char32_t{0x1C4}));
    ASSERT_GT(dc_.StartDoc(Doc("fallback")), 0);
    ASSERT_EQ(dc_.StartPage(), 1);
    dc_.TextOut(0, 0, "Mono \xc7\x84 mixed");
    ASSERT_EQ(dc_.EndPage(), 1);
    ASSERT_EQ(dc_.EndDoc(), 1);
    const std::string pdf = out_.file("job1.pdf");
    EXPECT_NE(PdfText(pdf).find("Mono \xc7\x84 mixed"), std::string::npos) << PdfText(pdf);
    // Two fonts have to be listed: the fixed-pitch face for most of the line and another for the
    // one character it lacks.
    const std::string fonts = PdfFonts(pdf);
    EXPECT_NE(fonts.find("DejaVuSansMono"), std::string::npos) << fonts;
    // The header, the rule and one line per font.
    EXPECT_GE(std::count(fonts.begin(), fonts.end(), '\n'), 4) << fonts;
}

// More distinct characters than one font encoding of the PDF holds, among them the bytes
// a PDF string escapes: all come back from the PDF as they were printed.
TEST_F(FilePrinterTest, ManyDistinctCharactersExtractAsPrinted) {
    // The ranges give 94 + 222 + 64 = 380 characters. They leave out both the space and the
    // no-break space, so whitespace can be stripped from the result later, and the soft hyphen
    // 0xAD, which is normally invisible.
    QString all;
    for (char32_t c = 0x21; c < 0x7F; ++c)
        all += QChar(c);
    for (char32_t c = 0xA1; c < 0x180; ++c) {
        if (c != 0xAD)
            all += QChar(c);
    }
    for (char32_t c = 0x410; c < 0x450; ++c)
        all += QChar(c);
    ASSERT_GT(all.size(), 300); // more than one encoding holds
    ASSERT_GT(dc_.StartDoc(Doc("many")), 0);
    ASSERT_EQ(dc_.StartPage(), 1);
    TEXTMETRIC tm;
    ASSERT_TRUE(dc_.GetTextMetrics(&tm));
    int y = 0;
    // Forty characters to a line make ten lines, the last one half full. All the characters are
    // single UTF-16 units, so mid() does not cut one in two.
    for (qsizetype i = 0; i < all.size(); i += 40) {
        dc_.TextOut(0, y, all.mid(i, 40).toStdString());
        y += tm.tmHeight;
    }
    ASSERT_EQ(dc_.EndPage(), 1);
    ASSERT_EQ(dc_.EndDoc(), 1);
    QString text = QString::fromStdString(PdfText(out_.file("job1.pdf")));
    // Line ends and any blanks the tool adds are not part of the printed characters, so they go
    // before the exact comparison of content and order.
    text.remove(QRegularExpression("\\s"));
    EXPECT_EQ(text.toStdString(), all.toStdString());
}

// The text MuPDF reads from a PDF (mutool draw -F txt), and its warnings.
std::pair<std::string, std::string> MuPdfText(const std::string& path) {
    QProcess tool;
    // The text goes to standard output and the warnings to standard error, so the two can be
    // checked separately.
    tool.start("mutool", {"draw", "-q", "-F", "txt", "-o", "-", QString::fromStdString(path)});
    if (!tool.waitForFinished(60000))
        return {"(mutool did not finish)", ""};
    return {tool.readAllStandardOutput().toStdString(), tool.readAllStandardError().toStdString()};
}

// Each line of text with its blanks run together, the empty ones left out.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    for (const QString& line : QString::fromStdString(text).split('\n')) {
        // This trims the line and turns runs of whitespace into one space. Form feeds count as
        // whitespace, so page ends vanish too and both readers give comparable lists.
        const QString simple = line.simplified();
        if (!simple.isEmpty())
            lines.push_back(simple.toStdString());
    }
    return lines;
}

// Windows-1252 and UTF-8 text, in the fixed-pitch face, in the faces fontconfig gives for
// the usual names (Type 1 or CFF faces on Debian) and in a proportional one, comes back
// from the PDF as it was printed, read by MuPDF as by poppler; every embedded subset is
// named with its tag.
TEST_F(FilePrinterTest, TextExtractsInMuPdfAndPopplerInBothEncodings) {
    // The first entry is printed as Windows-1252, the others as UTF-8. Some literals are split
    // because a hex escape takes in all hex digits that follow: without the split, the "d" of
    // "dash" would become part of the number.
    const struct {
        const char* printed;
        const char* text; // UTF-8
    } lines[] = {
        {"Euro \x80 \x93quoted\x94 \x91single\x92 en\x96"
         "dash em\x97"
         "dash \x85 \x99",
         "Euro \xe2\x82\xac \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\x98single\xe2\x80\x99 "
         "en\xe2\x80\x93"
         "dash em\xe2\x80\x94"
         "dash \xe2\x80\xa6 \xe2\x84\xa2"},
        {"\xce\x91\xce\xbb\xcf\x86\xce\xb1 \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 "
         "\xd0\x9a\xd0\xb8\xd1\x80\xd0\xb8\xd0\xbb\xd0\xbb\xd0\xb8\xd1\x86\xd0\xb0",
         "\xce\x91\xce\xbb\xcf\x86\xce\xb1 \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 "
         "\xd0\x9a\xd0\xb8\xd1\x80\xd0\xb8\xd0\xbb\xd0\xbb\xd0\xb8\xd1\x86\xd0\xb0"},
        {"box \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 \xe2\x95\x9a\xe2\x95\x90\xe2\x95\x9d end",
         "box \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 \xe2\x95\x9a\xe2\x95\x90\xe2\x95\x9d end"},
        {"Spaces, (parens) [brackets] {braces} back\\slash; a:b! 1+1=2?",
         "Spaces, (parens) [brackets] {braces} back\\slash; a:b! 1+1=2?"},
    };
    LOGFONT usual[] = {Face("System", -40), Face("Courier New", -40), Face("Arial", -40),
                       Face("Times New Roman", -40), Face("DejaVu Sans", -40)};
    for (LOGFONT& lf : usual) {
        SCOPED_TRACE(lf.lfFaceName);
        ASSERT_GT(dc_.StartDoc(Doc("encodings")), 0);
        ASSERT_EQ(dc_.StartPage(), 1);
        Font font;
        ASSERT_TRUE(font.CreateFontIndirect(lf));
        Font* previous = dc_.SelectObject(&font);
        int y = 0;
        for (const auto& line : lines) {
            // Only the string is passed, so the encoding has to be recognized from its bytes, line
            // by line within one document.
            dc_.TextOut(0, y, line.printed);
            y += 100;
        }
        dc_.SelectObject(previous);
        ASSERT_EQ(dc_.EndPage(), 1);
        ASSERT_EQ(dc_.EndDoc(), 1);
        // A new document is added for each face, job1.pdf to job5.pdf, and the last name in the
        // sorted list is the one just printed.
        const std::string pdf = out_.file(DirectoryNames(out_.path()).back());
        const auto [mupdf, warnings] = MuPdfText(pdf);
        // MuPDF warns about the codespace when a string uses character codes that the font's CMap
        // does not declare. The text may look right in one reader and still bring up this warning.
        EXPECT_EQ(warnings.find("codespace"), std::string::npos) << warnings;
        std::vector<std::string> expected;
        for (const auto& line : lines)
            expected.push_back(line.text);
        // Whole lists are compared, so a missing, extra or reordered line fails as well as a wrong
        // character.
        EXPECT_EQ(TextLines(mupdf), expected) << mupdf;
        EXPECT_EQ(TextLines(PdfText(pdf)), expected);
        const auto [ok, report] = RunTool("qpdf", {"--check", QString::fromStdString(pdf)});
        EXPECT_TRUE(ok) << report;
        // pdffonts: name, type words, encoding, then emb sub uni as yes or no.
        const QRegularExpression row(R"(^(\S+)\s.*\s(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+$)");
        const std::string fonts = PdfFonts(pdf);
        for (const QString& f : QString::fromStdString(fonts).split('\n')) {
            const auto m = row.match(f);
            // Skipped are the header and the rule, which do not match the pattern, fonts that are
            // not embedded, and rows that pdffonts marks with "(OT)".
            if (!m.hasMatch() || m.captured(2) != "yes" || f.contains("(OT)"))
                continue;
            // A subset's name starts with six capital letters and a plus sign, as in
            // "ABCDEF+DejaVuSansMono".
            EXPECT_TRUE(QRegularExpression("^[A-Z]{6}\\+").match(m.captured(1)).hasMatch())
                << fonts;
        }
    }
}

// A text job in a face chosen by its usual name is of the order of one in the fixed-pitch
// face: fonts fontconfig gives as Type 1 faces are embedded, not drawn as outlines.
TEST_F(FilePrinterTest, UsualFaceNamesMakePdfsOfTheFixedPitchFacesSize) {
    // The lambda returns a value, so it uses EXPECT: a failing ASSERT needs a function that
    // returns void.
    const auto print = [&](const LOGFONT& lf) -> std::pair<std::uintmax_t, int> {
        EXPECT_GT(dc_.StartDoc(Doc("size")), 0);
        Font font;
        EXPECT_TRUE(font.CreateFontIndirect(lf));
        Font* previous = dc_.SelectObject(&font);
        TEXTMETRIC tm;
        dc_.GetTextMetrics(&tm);
        // At least 1, because the loop divides by it. With 80 lines to a page, for example, the
        // 200 lines fill pages of 80, 80 and 40.
        const int perPage = std::max(1, dc_.GetDeviceCaps(VERTRES) / tm.tmHeight);
        for (int i = 0; i < 200; ++i) {
            if (i % perPage == 0) {
                EXPECT_EQ(dc_.StartPage(), 1);
            }
            char line[100];
            std::snprintf(line, sizeof line,
                          "%06d  The quick brown fox jumps over the lazy dog; 0123456789 (%d)", i,
                          i % 97);
            dc_.TextOut(0, (i % perPage) * tm.tmHeight, line);
            // A page ends with its last line or with the last line of the job, so a partly filled
            // last page is closed too.
            if (i % perPage == perPage - 1 || i == 199) {
                EXPECT_EQ(dc_.EndPage(), 1);
            }
        }
        dc_.SelectObject(previous);
        EXPECT_EQ(dc_.EndDoc(), 1);
        const std::string pdf = out_.file(DirectoryNames(out_.path()).back());
        // If pdfinfo gives no page count, its failure text turns into 0 here, and the ASSERTs of
        // the callers stop the test before anything is divided by it.
        return {std::filesystem::file_size(pdf), std::atoi(PdfInfo(pdf, "Pages").c_str())};
    };
    const auto [fixedSize, fixedPages] = print(Face("System", -42));
    ASSERT_GT(fixedPages, 0);
    for (const char* face :
         {"Courier New", "Courier", "Liberation Mono", "Arial", "Helvetica", "Times New Roman"}) {
        SCOPED_TRACE(face);
        const auto [size, pages] = print(Face(face, -42));
        ASSERT_GT(pages, 0);
        // Two limits: three times the size of the job in the fixed-pitch face, and 16000 bytes for
        // a page on average.
        EXPECT_LE(size, 3 * fixedSize);
        EXPECT_LE(size / static_cast<std::uintmax_t>(pages), 16000u);
    }
}

// An OpenType face with CFF outlines, fed to the PDF writer directly (Qt may prefer a
// face's Type 1 file): its text extracts in MuPDF as in poppler, and the document stays
// of the size of the TrueType one.
TEST(PdfWriterTest, CffFaceExtractsAndStaysSmall) {
    // fc-match names the nearest font even when the wanted one is not installed, so the file's
    // ending decides whether the test can run.
    const auto [found, file] =
        RunTool("fc-match", {"-f", "%{file}", "Nimbus Mono PS:fontformat=CFF"});
    if (!found || !QString::fromStdString(file).endsWith(".otf"))
        GTEST_SKIP() << "no OpenType CFF face (fonts-urw-base35)";
    testsupport::TempDir dir;
    const auto print = [&](const QRawFont& raw, const std::string& name) {
        PdfWriter pdf;
        const std::string path = dir.file(name);
        EXPECT_TRUE(pdf.Open(path, 612, 792, "cff", "Volen"));
        const int font = pdf.FontId(raw);
        PdfWriter::TextStyle style;
        style.size = 10;
        const QString lines[] = {
            QString::fromUtf8("Plain ASCII, (parens) back\\slash."),
            QString::fromUtf8("\xce\x91\xce\xbb\xcf\x86\xce\xb1 \xd0\x9a\xd0\xb8\xd1\x80 "
                              "\xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\x94"),
        };
        for (int page = 0; page < 10; ++page) {
            pdf.BeginPage();
            for (int i = 0; i < 60; ++i) {
                const QString& text = lines[i % 2];
                // The glyphs are looked up without shaping, so for these characters there is one
                // glyph, one x position and one UTF-16 unit each. DrawLine gets a single count for
                // all three arrays.
                const QList<quint32> glyphs = raw.glyphIndexesForString(text);
                const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
                std::vector<std::uint32_t> g(glyphs.begin(), glyphs.end());
                std::vector<double> x;
                double pen = 36;
                for (const QPointF& a : advances) {
                    // The advances are in pixels at the raw font's size and are scaled to the text
                    // size: with 40 pixels and size 10, an advance of 24 moves the pen by 6
                    // points.
                    x.push_back(pen);
                    pen += a.x() * style.size / raw.pixelSize();
                }
                // The 60 lines run from 40 to 40 + 12 * 59 = 748 points, so they stay within the
                // page height of 792.
                pdf.DrawLine(font, style, g.data(), reinterpret_cast<const char16_t*>(text.utf16()),
                             x.data(), 40 + 12 * i, static_cast<int>(g.size()));
            }
            EXPECT_TRUE(pdf.EndPage());
        }
        EXPECT_TRUE(pdf.Close());
        return path;
    };
    const QRawFont cff(QString::fromStdString(file), 40);
    ASSERT_TRUE(cff.isValid());
    const std::string pdf = print(cff, "cff.pdf");
    const auto [mupdf, warnings] = MuPdfText(pdf);
    EXPECT_EQ(warnings.find("codespace"), std::string::npos) << warnings;
    const std::vector<std::string> lines = TextLines(mupdf);
    // Ten pages of 60 lines.
    ASSERT_EQ(lines.size(), 600u) << mupdf;
    EXPECT_EQ(lines[0], "Plain ASCII, (parens) back\\slash.");
    EXPECT_EQ(lines[1], "\xce\x91\xce\xbb\xcf\x86\xce\xb1 \xd0\x9a\xd0\xb8\xd1\x80 \xe2\x82\xac "
                        "\xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\x94");
    // The first two lines were compared with the source text. For the rest it is enough that both
    // readers agree.
    EXPECT_EQ(TextLines(PdfText(pdf)), lines);
    const auto [ok, report] = RunTool("qpdf", {"--check", QString::fromStdString(pdf)});
    EXPECT_TRUE(ok) << report;

    QFont mono("DejaVu Sans Mono");
    mono.setPixelSize(40);
    // The same text at the same size in a TrueType face gives the measure for the file size.
    const std::string reference = print(QRawFont::fromFont(mono), "truetype.pdf");
    EXPECT_LE(std::filesystem::file_size(pdf), 3 * std::filesystem::file_size(reference));
}

// The page of a landscape document is wide, and its text starts at the top left.
TEST(PrinterPdfTest, LandscapePageHasTheWidePaperAndPlacesText) {
    DevMode mode;
    mode.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
    mode.dmPaperSize = DMPAPER_LETTER;
    mode.dmOrientation = DMORIENT_LANDSCAPE;
    const std::string block = EncodeDevMode(mode);
    testsupport::TempDir out;
    PrinterDC dc;
    ASSERT_TRUE(dc.CreateDC("PDF", "Files", out.path(), &block));
    ASSERT_GT(dc.StartDoc(Doc("wide")), 0);
    ASSERT_EQ(dc.StartPage(), 1);
    // At 300 dpi this is one inch from the left and half an inch down, so the word has to appear
    // at 72 and 36 points.
    dc.TextOut(300, 150, "Landscape");
    ASSERT_EQ(dc.EndPage(), 1);
    ASSERT_EQ(dc.EndDoc(), 1);
    const std::string pdf = out.file("job1.pdf");
    // Only the start is compared, because pdfinfo may add the name of the paper. Letter on its
    // side is 11 x 8.5 inches, which is 792 x 612 points.
    EXPECT_EQ(PdfInfo(pdf, "Page size").rfind("792 x 612 pts", 0), 0u) << PdfInfo(pdf, "Page size");
    const QPointF corner = WordCorner(pdf, "Landscape");
    EXPECT_NEAR(corner.x(), 72, 0.5);
    EXPECT_NEAR(corner.y(), 36, 0.5);
}

class CupsDocumentTest : public CupsTest {};

TEST_F(CupsDocumentTest, TextDocumentReachesDestinationAsPdf) {
    // A raw queue passes the job on unconverted, so the recorder should receive the PDF just as
    // the context made it.
    ASSERT_EQ(Cups().AddRawPrinter("docprinter"), "");
    DevMode dm;
    dm.dmFields = DM_COPIES;
    dm.dmCopies = 1;
    dm.options = {{"job-priority", "60"}};
    const std::string block = EncodeDevMode(dm);
    PrinterDC dc;
    ASSERT_TRUE(dc.CreateDC("CUPS", "docprinter", "CUPS:", &block));
    ASSERT_GT(dc.StartDoc(Doc("cups text")), 0);
    ASSERT_EQ(dc.StartPage(), 1);
    dc.TextOut(100, 100, "Printed through CUPS");
    ASSERT_EQ(dc.EndPage(), 1);
    ASSERT_EQ(dc.EndDoc(), 1);

    auto* recorder = Cups().Recorder("docprinter");
    ASSERT_TRUE(recorder->WaitForConnections(1, 60)) << Cups().LogTail();
    const std::string pdf = recorder->Connections()[0];
    // Looks at the first bytes before the data is written to a file and handed to pdftotext.
    ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("got.pdf"), pdf);
    EXPECT_NE(PdfText(dir.file("got.pdf")).find("Printed through CUPS"), std::string::npos);

    // An aborted document never reaches CUPS.
    ASSERT_GT(dc.StartDoc(Doc("aborted")), 0);
    ASSERT_EQ(dc.StartPage(), 1);
    dc.TextOut(0, 0, "never");
    ASSERT_EQ(dc.AbortDoc(), 1);
    // This document gives the test something definite to wait for. Had the aborted one been sent,
    // it would have come first and taken the second connection, and its word "never" would be
    // found there.
    ASSERT_GT(dc.StartDoc(Doc("after")), 0);
    ASSERT_EQ(dc.StartPage(), 1);
    ASSERT_EQ(dc.EndPage(), 1);
    ASSERT_EQ(dc.EndDoc(), 1);
    ASSERT_TRUE(recorder->WaitForConnections(2, 60));
    testsupport::WriteFile(dir.file("after.pdf"), recorder->Connections()[1]);
    EXPECT_EQ(PdfText(dir.file("after.pdf")).find("never"), std::string::npos);
}

} // namespace
