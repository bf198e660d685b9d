// Text jobs in scripts and faces the machine may lack, printed by the real server process:
// it keeps running, and every character either prints or is replaced by something visible.
#include "tests/serverprocess.h"

#include <QChar>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

using namespace testsupport;

namespace {

// The blocks of the Basic Multilingual Plane (first and last code point), surrogates left
// out: UTF-8 cannot carry them.
constexpr std::pair<char32_t, char32_t> kBlocks[] = {
    {0x0020, 0x007F}, {0x0080, 0x00FF}, {0x0100, 0x017F}, {0x0180, 0x024F}, {0x0250, 0x02AF},
    {0x02B0, 0x02FF}, {0x0300, 0x036F}, {0x0370, 0x03FF}, {0x0400, 0x04FF}, {0x0500, 0x052F},
    {0x0530, 0x058F}, {0x0590, 0x05FF}, {0x0600, 0x06FF}, {0x0700, 0x074F}, {0x0750, 0x077F},
    {0x0780, 0x07BF}, {0x07C0, 0x07FF}, {0x0800, 0x083F}, {0x0840, 0x085F}, {0x0860, 0x086F},
    {0x0870, 0x089F}, {0x08A0, 0x08FF}, {0x0900, 0x097F}, {0x0980, 0x09FF}, {0x0A00, 0x0A7F},
    {0x0A80, 0x0AFF}, {0x0B00, 0x0B7F}, {0x0B80, 0x0BFF}, {0x0C00, 0x0C7F}, {0x0C80, 0x0CFF},
    {0x0D00, 0x0D7F}, {0x0D80, 0x0DFF}, {0x0E00, 0x0E7F}, {0x0E80, 0x0EFF}, {0x0F00, 0x0FFF},
    {0x1000, 0x109F}, {0x10A0, 0x10FF}, {0x1100, 0x11FF}, {0x1200, 0x137F}, {0x1380, 0x139F},
    {0x13A0, 0x13FF}, {0x1400, 0x167F}, {0x1680, 0x169F}, {0x16A0, 0x16FF}, {0x1700, 0x171F},
    {0x1720, 0x173F}, {0x1740, 0x175F}, {0x1760, 0x177F}, {0x1780, 0x17FF}, {0x1800, 0x18AF},
    {0x18B0, 0x18FF}, {0x1900, 0x194F}, {0x1950, 0x197F}, {0x1980, 0x19DF}, {0x19E0, 0x19FF},
    {0x1A00, 0x1A1F}, {0x1A20, 0x1AAF}, {0x1AB0, 0x1AFF}, {0x1B00, 0x1B7F}, {0x1B80, 0x1BBF},
    {0x1BC0, 0x1BFF}, {0x1C00, 0x1C4F}, {0x1C50, 0x1C7F}, {0x1C80, 0x1C8F}, {0x1C90, 0x1CBF},
    {0x1CC0, 0x1CCF}, {0x1CD0, 0x1CFF}, {0x1D00, 0x1D7F}, {0x1D80, 0x1DBF}, {0x1DC0, 0x1DFF},
    {0x1E00, 0x1EFF}, {0x1F00, 0x1FFF}, {0x2000, 0x206F}, {0x2070, 0x209F}, {0x20A0, 0x20CF},
    {0x20D0, 0x20FF}, {0x2100, 0x214F}, {0x2150, 0x218F}, {0x2190, 0x21FF}, {0x2200, 0x22FF},
    {0x2300, 0x23FF}, {0x2400, 0x243F}, {0x2440, 0x245F}, {0x2460, 0x24FF}, {0x2500, 0x257F},
    {0x2580, 0x259F}, {0x25A0, 0x25FF}, {0x2600, 0x26FF}, {0x2700, 0x27BF}, {0x27C0, 0x27EF},
    {0x27F0, 0x27FF}, {0x2800, 0x28FF}, {0x2900, 0x297F}, {0x2980, 0x29FF}, {0x2A00, 0x2AFF},
    {0x2B00, 0x2BFF}, {0x2C00, 0x2C5F}, {0x2C60, 0x2C7F}, {0x2C80, 0x2CFF}, {0x2D00, 0x2D2F},
    {0x2D30, 0x2D7F}, {0x2D80, 0x2DDF}, {0x2DE0, 0x2DFF}, {0x2E00, 0x2E7F}, {0x2E80, 0x2EFF},
    {0x2F00, 0x2FDF}, {0x2FF0, 0x2FFF}, {0x3000, 0x303F}, {0x3040, 0x309F}, {0x30A0, 0x30FF},
    {0x3100, 0x312F}, {0x3130, 0x318F}, {0x3190, 0x319F}, {0x31A0, 0x31BF}, {0x31C0, 0x31EF},
    {0x31F0, 0x31FF}, {0x3200, 0x32FF}, {0x3300, 0x33FF}, {0x3400, 0x4DBF}, {0x4DC0, 0x4DFF},
    {0x4E00, 0x9FFF}, {0xA000, 0xA48F}, {0xA490, 0xA4CF}, {0xA4D0, 0xA4FF}, {0xA500, 0xA63F},
    {0xA640, 0xA69F}, {0xA6A0, 0xA6FF}, {0xA700, 0xA71F}, {0xA720, 0xA7FF}, {0xA800, 0xA82F},
    {0xA830, 0xA83F}, {0xA840, 0xA87F}, {0xA880, 0xA8DF}, {0xA8E0, 0xA8FF}, {0xA900, 0xA92F},
    {0xA930, 0xA95F}, {0xA960, 0xA97F}, {0xA980, 0xA9DF}, {0xA9E0, 0xA9FF}, {0xAA00, 0xAA5F},
    {0xAA60, 0xAA7F}, {0xAA80, 0xAADF}, {0xAAE0, 0xAAFF}, {0xAB00, 0xAB2F}, {0xAB30, 0xAB6F},
    {0xAB70, 0xABBF}, {0xABC0, 0xABFF}, {0xAC00, 0xD7AF}, {0xD7B0, 0xD7FF}, {0xE000, 0xF8FF},
    {0xF900, 0xFAFF}, {0xFB00, 0xFB4F}, {0xFB50, 0xFDFF}, {0xFE00, 0xFE0F}, {0xFE10, 0xFE1F},
    {0xFE20, 0xFE2F}, {0xFE30, 0xFE4F}, {0xFE50, 0xFE6F}, {0xFE70, 0xFEFF}, {0xFF00, 0xFFEF},
    {0xFFF0, 0xFFFF},
};

// Emoji, private use, unassigned code points and noncharacters.
constexpr char32_t kOthers[] = {0x1F600, 0x1F44D, 0x2764, 0xE000,  0x0378,
                                0x0E3B,  0x2FFFF, 0xFFFE, 0x1F7FF, 0x10FFFD};

bool Visible(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return false;
    default:
        // The blank Braille pattern shows nothing; the object replacement character is
        // where Qt's layout puts an embedded object, and draws nothing there.
        return c != 0x2800 && c != 0xFFFC;
    }
}

// One character of a block that shows ink: its first visible one, else its first mark on
// a base letter, else its first code point.
QString SampleOf(char32_t first, char32_t last) {
    for (char32_t c = first; c <= last; ++c) {
        if (Visible(c))
            return QString::fromUcs4(&c, 1);
    }
    for (char32_t c = first; c <= last; ++c) {
        const QChar::Category cat = QChar::category(c);
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
            cat == QChar::Mark_Enclosing)
            return QStringLiteral("o") + QString::fromUcs4(&c, 1);
    }
    return QString::fromUcs4(&first, 1);
}

struct Word {
    int page = 0;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// The words of a PDF by their text, with their page (from 1) and box in points.
std::map<std::string, Word> Words(const std::string& pdf) {
    QProcess tool;
    tool.start("pdftotext", {"-bbox", QString::fromStdString(pdf), "-"});
    tool.waitForFinished(60000);
    std::map<std::string, Word> words;
    const QRegularExpression re(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)<)re");
    int page = 0;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n')) {
        if (line.contains("<page "))
            ++page;
        const auto m = re.match(line);
        if (m.hasMatch())
            words[m.captured(5).toStdString()] = {
                page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                m.captured(4).toDouble()};
    }
    return words;
}

// A page rendered in grey at 144 dpi.
QImage RenderPage(const std::string& pdf, int page, const std::string& dir) {
    const QString prefix = QString::fromStdString(dir + "/page" + std::to_string(page));
    QProcess tool;
    tool.start("pdftoppm",
               {"-r", "144", "-gray", "-f", QString::number(page), "-l", QString::number(page),
                "-singlefile", QString::fromStdString(pdf), prefix});
    tool.waitForFinished(60000);
    return QImage(prefix + ".pgm");
}

// Dark pixels in a rectangle given in points.
int Ink(const QImage& image, double x0, double y0, double x1, double y1) {
    int dark = 0;
    for (int y = std::max(0, int(y0 * 2)); y < std::min(image.height(), int(y1 * 2)); ++y) {
        for (int x = std::max(0, int(x0 * 2)); x < std::min(image.width(), int(x1 * 2)); ++x)
            dark += qGray(image.pixel(x, y)) < 192;
    }
    return dark;
}

// Prints data through a text queue of a fresh server and returns the PDF's path, having
// checked that the server printed it and kept running.
std::string PrintText(ServerProcess& server, const std::string& data) {
    EXPECT_TRUE(server.Start());
    LpdClient client(server.port());
    EXPECT_EQ(client.SendJob("lp", data, false), std::string(5, '\0'));
    const bool printed =
        WaitUntil([&] { return !server.Outputs().empty() || !server.IsRunning(); }, 60000);
    EXPECT_TRUE(server.IsRunning()) << server.EndText() << "\n" << server.LogText();
    EXPECT_TRUE(printed && !server.Outputs().empty()) << server.LogText();
    return server.Outputs().empty() ? std::string() : server.Outputs().front();
}

} // namespace

// One character of every block of the Basic Multilingual Plane, and emoji, private use and
// unassigned code points, each on a line of its own after a label: the server prints them
// all, and each line shows ink after its label (a glyph, or a box for a character no
// installed face has).
TEST(TextFacesTest, EveryBlockPrintsOrShowsAReplacement) {
    std::vector<std::pair<std::string, QString>> lines;
    for (const auto& [first, last] : kBlocks)
        lines.emplace_back("", SampleOf(first, last));
    for (const char32_t c : kOthers)
        lines.emplace_back("", QString::fromUcs4(&c, 1));
    std::string data;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i].first = "L" + std::to_string(1000 + i);
        data += lines[i].first + " " + lines[i].second.toStdString() + "\n";
    }
    ServerProcessConfig config;
    config.queueType = 0;
    ServerProcess server(config);
    const std::string pdf = PrintText(server, data);
    ASSERT_FALSE(pdf.empty());

    const std::map<std::string, Word> words = Words(pdf);
    std::map<int, QImage> pages;
    for (const auto& [label, sample] : lines) {
        SCOPED_TRACE(label + " U+" + QString::number(sample.toUcs4().back(), 16).toStdString());
        const auto at = words.find(label);
        ASSERT_NE(at, words.end()) << "the label is not on any page";
        const Word& w = at->second;
        if (!pages.count(w.page))
            pages[w.page] = RenderPage(pdf, w.page, server.dir());
        ASSERT_FALSE(pages[w.page].isNull());
        const double h = w.yMax - w.yMin;
        EXPECT_GT(Ink(pages[w.page], w.xMax + 0.3 * h, w.yMin + 0.05 * h, w.xMax + 4 * h,
                      w.yMax - 0.05 * h),
                  3);
    }
    EXPECT_TRUE(server.Stop());
}

// With no font at all (a fontconfig that knows none), a text job still prints: a page
// with a box for each character.
TEST(TextFacesTest, NoFontAtAllPrintsBoxes) {
    TempDir fonts;
    ::mkdir(fonts.file("none").c_str(), 0755);
    WriteFile(fonts.file("fonts.conf"),
              "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
              "<fontconfig><dir>" +
                  fonts.file("none") + "</dir><cachedir>" + fonts.file("cache") +
                  "</cachedir></fontconfig>\n");
    ServerProcessConfig config;
    config.queueType = 0;
    config.environment = {"FONTCONFIG_FILE=" + fonts.file("fonts.conf")};
    ServerProcess server(config);
    const std::string pdf = PrintText(server, "Hello\nno fonts here\n");
    ASSERT_FALSE(pdf.empty());
    QProcess check;
    check.start("qpdf", {"--check", QString::fromStdString(pdf)});
    check.waitForFinished(60000);
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    const QImage page = RenderPage(pdf, 1, server.dir());
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(Ink(page, 0, 0, page.width() / 2.0, page.height() / 2.0), 50);
    EXPECT_TRUE(server.Stop());
}
