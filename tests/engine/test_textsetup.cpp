// Text settings and the Text Setup dialog, margins in device units, and the line layout
// helpers taken one by one.
#include "common/inifile.h"
#include "engine/textprint.h"
#include "platform/msgbox.h"
#include "platform/printdc.h"
#include "tests/serverfixture.h"
#include "tests/testsupport.h"
#include "ui/textsetupdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstring>

using namespace testsupport;

namespace {

// ---- Line layout helpers ----

TEST(TextLayout, ColumnsCountTabsToTheNextStop) {
    // Tab stops lie every 8 columns. In "a\tb" the tab moves from column 1 to 8 and the b makes 9.
    // In "123456\tx" it moves from 6 to 8, and the x again makes 9. A tab that follows seven
    // characters counts on to 16.
    const std::pair<const char*, int> cases[] = {{"abc", 3}, {"a\tb", 9}, {"1234567\t", 16},
                                                 {"\t", 8},  {"", 0},     {"123456\tx", 9}};
    for (const auto& [line, columns] : cases)
        EXPECT_EQ(ColumnCount(line), columns) << line;
}

TEST(TextLayout, TruncateTrimAndStrip) {
    std::string line = "abcdefghijkl";
    TruncateToColumns(line, 10);
    EXPECT_EQ(line, "abcdefghij");
    line = "ab\tcdef";
    // The limit counts columns, not characters: "ab" fills 2, the tab reaches 8, so only "cd"
    // still fits into 10.
    TruncateToColumns(line, 10);
    EXPECT_EQ(line, "ab\tcd");
    line = "text \t \t";
    TrimLineEnd(line);
    EXPECT_EQ(line, "text");
    // A line of nothing but blanks and tabs ends up empty.
    line = " \t ";
    TrimLineEnd(line);
    EXPECT_EQ(line, "");

    // The literal is split after \x1b because a hex escape would otherwise take the c as a further
    // digit. The length of 11 is needed to carry the text past the NUL, where a plain C string
    // would end.
    line = std::string("a\0b\x1b"
                       "c\t\n\f\rd\x7f",
                       11);
    EXPECT_TRUE(HasControlChars(line));
    StripControlChars(line);
    // NUL and escape go, while tab, line feed, form feed, carriage return and 0x7F stay.
    EXPECT_EQ(line, "abc\t\n\f\rd\x7f");
    EXPECT_TRUE(HasControlChars("caf\xe9")); // high bytes trigger the check, and stay
    EXPECT_FALSE(HasControlChars("plain text"));
}

TEST(TextLayout, WordBreaks) {
    // Indexes to check against: blanks at 4 and 10, the comma at 9, words starting at 0, 5 and 11.
    const std::string line = "aaaa bbbb, cccc";
    // Going forward, the result is the start of the next word, not the blank before it.
    EXPECT_EQ(FindWordBreak(line, 0, BreakDirection::Forward), 5);
    EXPECT_EQ(FindWordBreak(line, 5, BreakDirection::Forward), 11); // ',' is a word char
    EXPECT_EQ(FindWordBreak(line, 14, BreakDirection::Backward), 11);
    // Index 10 is itself a blank behind a word, so the backward search stays where it started.
    EXPECT_EQ(FindWordBreak(line, 10, BreakDirection::Backward), 10);
    // Where no word ends to the left, the backward search gives 0.
    EXPECT_EQ(FindWordBreak(line, 2, BreakDirection::Backward), 0);
    EXPECT_EQ(FindWordBreak("  x", 1, BreakDirection::Backward), 0);
}

TEST(TextLayout, BoldWhereTwoLayersAgree) {
    // Layers are lines printed on top of each other. A column is bold when both hold the same
    // visible character, and the longer layer's trailing blanks add nothing to the run of 4.
    const std::vector<std::string> bold = {"bold", "bold    "};
    EXPECT_EQ(BoldRunLength(0, bold), 4);
    EXPECT_EQ(PlainRunLength(0, bold), 0);
    // An underscore over a letter is a different character, so underlined text counts as plain.
    const std::vector<std::string> under = {"abc", "___"};
    EXPECT_EQ(BoldRunLength(0, under), 0);
    EXPECT_EQ(PlainRunLength(0, under), 3);
    // Column 0 differs (x and y) and ends the plain run after 1; columns 1 and 2 agree and give a
    // bold run of 2.
    const std::vector<std::string> mixed = {"xab", "yab"};
    EXPECT_EQ(PlainRunLength(0, mixed), 1);
    EXPECT_EQ(BoldRunLength(1, mixed), 2);
    // Equal blanks are not bold, although the two layers agree there.
    EXPECT_EQ(BoldRunLength(0, {"  ", "  "}), 0);
}

TEST(TextLayout, SpoolErrorTexts) {
    EXPECT_EQ(SpoolErrorText(-1), "General printing error.");
    EXPECT_EQ(SpoolErrorText(-3), "User ended the job through Windows Print Manager.");
    EXPECT_EQ(SpoolErrorText(-5), "Not enough memory is available for spooling.");
    // A code without a text of its own gives an empty string, not the general message of -1, and
    // so does 0.
    EXPECT_EQ(SpoolErrorText(-7), "");
    EXPECT_EQ(SpoolErrorText(0), "");
}

TEST(TextSetupHelpers, RoundHalfUpAndFontDescription) {
    EXPECT_EQ(RoundHalfUp(299.9994), 300);
    EXPECT_EQ(RoundHalfUp(2.5), 3);
    EXPECT_EQ(RoundHalfUp(2.49), 2);
    // Halves go up, towards positive infinity. Rounding away from zero would give -1 here.
    EXPECT_EQ(RoundHalfUp(-0.5), 0);
    platform::LOGFONT lf{};
    // A negative lfHeight is a character height in pixels. At 96 pixels per inch, 10 points become
    // MulDiv(10, 96, 72) = 13, and 13 * 72 / 96 = 9.75 has to be described as 10 again.
    lf.lfHeight = static_cast<std::int16_t>(
        -platform::MulDiv(10, platform::GetScreenLogPixels(platform::LOGPIXELSY), 72));
    std::strcpy(lf.lfFaceName, "Courier New");
    EXPECT_EQ(FontDescription(lf), "Courier New 10");
    // Height 0 leaves the size to the system, and the description then names 10 points.
    lf.lfHeight = 0;
    EXPECT_EQ(FontDescription(lf), "Courier New 10");
}

// ---- Settings and dialog on a running server ----

class TextSetup : public ServerFixture {
protected:
    // The server must run before a test asks for the "text" queue. The device context is opened
    // here because the margin test takes its resolution and printable area from it.
    void SetUp() override {
        ServerConfig config;
        config.queues = {{"text", 0}};
        StartServer(config);
        ASSERT_TRUE(m_dc.CreateDC("PDF", "Office", m_out.path(), nullptr));
    }
    void TearDown() override {
        // The responder is global and outlives the test, so it is cleared before the server stops;
        // otherwise the next test's dialogs would still reach this one's lambda.
        platform::SetDialogResponder(nullptr);
        ServerFixture::TearDown();
    }
    // Builds a new object on each call, so a check after a dialog does not reuse one made before
    // it.
    CIniFile Ini() { return CIniFile(QueueDir("text") + "/queue.ini"); }

    // Declared before m_dc and therefore destroyed after it: the output directory outlasts the
    // device context opened on it.
    TempDir m_out;
    platform::PrinterDC m_dc;
};

TEST_F(TextSetup, DefaultsWithoutSettings) {
    CTextSetupDlg setup;
    setup.LoadSettings("text");
    EXPECT_EQ(setup.m_Units, "Inches");
    // An exact comparison is fine for doubles here, as 0.5 has an exact binary form.
    for (double m : {setup.m_Top, setup.m_Bottom, setup.m_Left, setup.m_Right})
        EXPECT_EQ(m, 0.5);
    // Unlike the flags in the loop below, this one starts switched on.
    EXPECT_EQ(setup.m_SuppressBlankPage, TRUE);
    EXPECT_EQ(setup.m_LinesPerInch, 6.0);
    for (BOOL b : {setup.m_CtrlStrip, setup.m_NoBanner, setup.m_LineWrap, setup.m_UsePageHeight,
                   setup.m_UseLineWidth, setup.m_ScaleFont, setup.m_UseLinesPerInch, setup.m_CrOvr})
        EXPECT_EQ(b, FALSE);
    EXPECT_EQ(setup.m_PageHeight, 0);
    EXPECT_EQ(setup.m_LineWidth, 0);
    EXPECT_EQ(setup.m_shown, FALSE);
}

TEST_F(TextSetup, MarginsBecomeDeviceUnits) {
    // The expected values follow from 300 units per inch: 25.4 mm is one inch and gives 300, 36
    // points are 36/72 inch and give 150, 3 picas are 3/6 inch and give 150. Unit names are
    // matched exactly, so "mm" is not "MM" and its 2 is taken as inches, which gives 600.
    struct Case {
        const char* units;
        const char* top;
        double expectTop;
    } cases[] = {{"Inches", "0.5", 150}, {"MM", "25.4", 300}, {"Points", "36", 150},
                 {"Picas", "3", 150},    {"mm", "2", 600},    {"Inches", "0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.units) + " " + c.top);
        Ini().WriteString("Margins", "Units", c.units);
        Ini().WriteString("Margins", "Top", c.top);
        CTextSetupDlg setup;
        setup.LoadSettings("text");
        std::int16_t height = 0;
        std::int16_t width = 0;
        // The conversion overwrites the margin fields, so m_Top is in device units from here on.
        // Each case therefore loads a fresh object.
        setup.ComputePrintMargins(m_dc, height, width);
        EXPECT_EQ(setup.m_Top, c.expectTop);
        // The height is the printable height less both margins. With half an inch at top and
        // bottom, 300 units come off.
        EXPECT_EQ(height, m_dc.GetDeviceCaps(platform::VERTRES) -
                              static_cast<int>(setup.m_Top + setup.m_Bottom));
        EXPECT_EQ(width, m_dc.GetDeviceCaps(platform::HORZRES) -
                             static_cast<int>(setup.m_Left + setup.m_Right));
    }
}

TEST_F(TextSetup, DialogConvertsUnitsAndStoresOnOk) {
    // The responder stands in for the user: it gets the dialog while DoModal runs, and the code it
    // returns is what DoModal reports.
    platform::SetDialogResponder([](QDialog& d) {
        // Casting to a reference throws when some other dialog turns up, so a wrong one cannot
        // pass unnoticed.
        auto& dlg = dynamic_cast<CTextSetupDlg&>(d);
        EXPECT_EQ(dlg.windowTitle(), "Text Setup");
        auto* units = static_cast<QComboBox*>(dlg.GetDlgItem(CTextSetupDlg::IDC_UNITS));
        EXPECT_EQ(units->currentText(), "Inches");
        units->setCurrentIndex(units->findText("Points"));
        // Setting the index from code does not close a drop-down list, so the handler is called by
        // hand. It turns 0.5 inch into 0.5 * 72 = 36 points.
        dlg.OnUnitsCloseUp();
        EXPECT_EQ(static_cast<QLineEdit*>(dlg.GetDlgItem(CTextSetupDlg::IDC_TOP))->text(), "36");

        // Scaling the font asks for a line width: 80 columns.
        static_cast<QCheckBox*>(dlg.GetDlgItem(CTextSetupDlg::IDC_SCALE_FONT))->setChecked(true);
        dlg.OnScaleFont();
        EXPECT_TRUE(static_cast<QCheckBox*>(dlg.GetDlgItem(CTextSetupDlg::IDC_USE_LINE_WIDTH))
                        ->isChecked());
        EXPECT_EQ(static_cast<QLineEdit*>(dlg.GetDlgItem(CTextSetupDlg::IDC_LINE_WIDTH))->text(),
                  "80");

        // A page height of 0 clears "Maximum page height".
        auto* use = static_cast<QCheckBox*>(dlg.GetDlgItem(CTextSetupDlg::IDC_USE_PAGE_HEIGHT));
        // The order matters: checking the box and running its handler comes first, then the 0 is
        // entered, and only leaving the field evaluates it.
        use->setChecked(true);
        dlg.OnUsePageHeight();
        static_cast<QLineEdit*>(dlg.GetDlgItem(CTextSetupDlg::IDC_PAGE_HEIGHT))->setText("0");
        dlg.OnPageHeightKillFocus();
        EXPECT_FALSE(use->isChecked());
        EXPECT_FALSE(dlg.GetDlgItem(CTextSetupDlg::IDC_PAGE_HEIGHT)->isEnabled());
        dlg.OnOK();
        // A refused OK would come out as IDCANCEL and fail the check after DoModal.
        return dlg.result() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
    });
    CTextSetupDlg dlg;
    dlg.SetQueueName("text");
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    const CIniFile ini = Ini();
    EXPECT_EQ(ini.GetString("Margins", "Units"), "Points");
    // Margins are stored in the unit chosen in the dialog; the unit and the numbers must change
    // together.
    EXPECT_EQ(ini.GetString("Margins", "Top"), "36");
    EXPECT_EQ(ini.GetString("Margins", "Right"), "36");
    EXPECT_EQ(ini.GetInt("Settings", "LineWidth", 0), 80);
    EXPECT_EQ(ini.GetInt("Settings", "UseLineWidth", 0), 1);
    // The fallback is the opposite of the expected value, so a missing key fails the check instead
    // of passing as 0.
    EXPECT_EQ(ini.GetInt("Settings", "UsePageHeight", 1), 0);
    EXPECT_EQ(ini.GetString("Settings", "LinesPerInch"), "6");
}

// A German user sees and types commas; the file keeps points, which every locale reads.
TEST_F(TextSetup, DialogShowsTheUsersSeparatorAndStoresAPoint) {
    Ini().WriteString("Margins", "Top", "0.5");
    Ini().WriteString("Margins", "Left", "25.4");
    Ini().WriteString("Margins", "Units", "MM");
    // Stays in force to the end of the test, so the file is also written and read back under the
    // comma locale.
    const ScopedLocale locale(ScopedLocale::CommaDecimal);
    ASSERT_TRUE(locale.ok()) << locale.error();
    boxes.clear(); // start-up boxes are not ours
    platform::SetDialogResponder([](QDialog& d) {
        auto& dlg = dynamic_cast<CTextSetupDlg&>(d);
        const auto edit = [&](int id) { return static_cast<QLineEdit*>(dlg.GetDlgItem(id)); };
        EXPECT_EQ(edit(CTextSetupDlg::IDC_TOP)->text(), "0,5");
        EXPECT_EQ(edit(CTextSetupDlg::IDC_LEFT)->text(), "25,4");
        edit(CTextSetupDlg::IDC_BOTTOM)->setText("1,25");
        // A typed point is accepted as well, even where the locale uses a comma.
        edit(CTextSetupDlg::IDC_RIGHT)->setText("12.5");
        edit(CTextSetupDlg::IDC_LPI)->setText("6,5");
        dlg.OnOK();
        return dlg.result() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
    });
    CTextSetupDlg dlg;
    dlg.SetQueueName("text");
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    // The text after << is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    const CIniFile ini = Ini();
    EXPECT_EQ(ini.GetString("Margins", "Top"), "0.5");
    EXPECT_EQ(ini.GetString("Margins", "Left"), "25.4");
    EXPECT_EQ(ini.GetString("Margins", "Bottom"), "1.25");
    EXPECT_EQ(ini.GetString("Margins", "Right"), "12.5");
    EXPECT_EQ(ini.GetString("Settings", "LinesPerInch"), "6.5");
}

TEST_F(TextSetup, OutOfRangeKeepsTheDialogOpenAndCancelStoresNothing) {
    platform::SetDialogResponder([](QDialog& d) {
        auto& dlg = dynamic_cast<CTextSetupDlg&>(d);
        static_cast<QLineEdit*>(dlg.GetDlgItem(CTextSetupDlg::IDC_LPI))->setText("100");
        dlg.OnOK();
        // The 100 is out of range for lines per inch, so OK must leave the dialog unaccepted, and
        // Cancel is then needed to end it.
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        dlg.OnCancel();
        return platform::IDCANCEL;
    });
    CTextSetupDlg dlg;
    dlg.SetQueueName("text");
    EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
    // An empty string means that the key was not written at all.
    EXPECT_EQ(Ini().GetString("Settings", "LinesPerInch"), "");
    ASSERT_FALSE(boxes.empty());
}

TEST_F(TextSetup, FontButtonStoresTheChosenFont) {
    // The queue has no printer: the default printer is used; without one, message 5.
    platform::SetDialogResponder([](QDialog& d) {
        auto& dlg = dynamic_cast<CTextSetupDlg&>(d);
        // Without printer settings OnFont stops at the message. A font dialog would come back to
        // this responder and fail the cast above.
        dlg.OnFont();
        return platform::IDCANCEL;
    });
    CTextSetupDlg first;
    first.SetQueueName("text");
    first.DoModal();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "Unable to get default settings for printer");

    // The device line names the default printer as name, driver and port, which is what the second
    // attempt needs.
    WriteFile(windir() + "/win.ini", "[windows]\ndevice=Office,PDF," + m_out.path() + "\n");
    platform::SetDialogResponder([](QDialog& d) {
        // This responder is entered twice, nested: for the setup dialog, and from inside its
        // OnFont for the font dialog. The font dialog must be tested first, since the reference
        // cast below would throw on it.
        if (auto* fonts = dynamic_cast<QFontDialog*>(&d)) {
            QFont font("DejaVu Sans Mono");
            font.setPointSize(14);
            font.setBold(true);
            fonts->setCurrentFont(font);
            return platform::IDOK;
        }
        auto& dlg = dynamic_cast<CTextSetupDlg&>(d);
        dlg.OnFont();
        EXPECT_TRUE(dlg.GetDlgItem(CTextSetupDlg::IDC_SCALE_FONT)->isEnabled());
        return platform::IDCANCEL; // the font is stored all the same
    });
    CTextSetupDlg second;
    second.SetQueueName("text");
    second.DoModal();
    const CIniFile ini = Ini();
    // 700 is the LOGFONT weight for bold.
    EXPECT_EQ(ini.GetInt("Font", "Weight", 0), 700);
    EXPECT_LT(ini.GetInt("Font", "Height", 0), 0);
    // The name is only checked for being present, because a machine without the requested font
    // substitutes another.
    EXPECT_FALSE(ini.GetString("Font", "FaceName").empty());
}

} // namespace
