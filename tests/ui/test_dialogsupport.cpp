// Shared dialog pieces: sorted insertion, data exchange with its messages, the combo box's
// notifications, the About box and the manual.
#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "tests/dialogdriver.h"
#include "tests/testsupport.h"
#include "ui/aboutdlg.h"
#include "ui/dataexchange.h"
#include "ui/helpdocs.h"
#include "ui/notifycombo.h"
#include "ui/sortedinsert.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

// "Laser" and "LASER" are equal without case, so the later one goes behind the earlier. The vector
// is checked against written-out names first and then serves as the model for the list widget and
// the combo box, which must end in the same order.
TEST(SortedInsert, IgnoresCaseAndKeepsEqualNamesInArrivalOrder) {
    std::vector<std::string> list;
    for (const char* name : {"text", "Laser", "mono", "LASER", "Alpha"})
        InsertSortedNoCase(list, name);
    EXPECT_EQ(list, (std::vector<std::string>{"Alpha", "Laser", "LASER", "mono", "text"}));

    QListWidget widget;
    QComboBox combo;
    for (const char* name : {"text", "Laser", "mono", "LASER", "Alpha"}) {
        InsertSortedNoCase(widget, name);
        InsertSortedNoCase(combo, name);
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(widget.item(i)->text().toStdString(), list[static_cast<std::size_t>(i)]);
        EXPECT_EQ(combo.itemText(i).toStdString(), list[static_cast<std::size_t>(i)]);
    }
}

// Message boxes are answered with OK and their texts kept in `boxes`, so a test can check both
// what was said and that it was said once.
class DataExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetMessageBoxResponder([this](const std::string& text, UINT) {
            boxes.push_back(text);
            return platform::IDOK;
        });
    }
    void TearDown() override { platform::SetMessageBoxResponder(nullptr); }
    std::vector<std::string> boxes;
};

TEST_F(DataExchangeTest, IntegersAreCheckedWithTheFrameworkTexts) {
    // The texts fail at two different steps. "70000" doesn't fit the 16-bit value (at most 32767),
    // so it is refused as not an integer; "-1" and "1001" convert and are then refused by the
    // range 0 to 1000.
    const struct {
        const char* text;
        bool ok;
        const char* message;
    } cases[] = {{"515", true, ""},
                 {" 42 ", true, ""},
                 {"", false, "Please enter an integer."},
                 {"12x", false, "Please enter an integer."},
                 {"70000", false, "Please enter an integer."},
                 {"-1", false, "Please enter an integer between 0 and 1000."},
                 {"1001", false, "Please enter an integer between 0 and 1000."}};
    for (const auto& c : cases) {
        boxes.clear();
        QLineEdit edit(c.text);
        std::int16_t value = 7;
        const BOOL ok = UpdateData(true, [&](CDataExchange& dx) {
            DDX_Text(dx, &edit, value);
            DDV_MinMaxInt(dx, value, 0, 1000);
        });
        EXPECT_EQ(ok != FALSE, c.ok) << c.text;
        // The whole list is compared, so a refused text must give exactly one message: once
        // DDX_Text has failed, the range check behind it must not add its own.
        EXPECT_EQ(boxes, c.ok ? std::vector<std::string>{} : std::vector<std::string>{c.message})
            << c.text;
    }
}

// A decimal field shows the user's separator and takes it or '.'; the value is the same.
TEST_F(DataExchangeTest, DecimalsTakeThePointOrTheUsersSeparator) {
    // "0,5" is the text whose result depends on the locale. A point is taken in both, but grouping
    // isn't: "1.000,5" is refused even where the comma is the decimal separator.
    const struct {
        const char* text;
        bool inC, inComma; // accepted in the C locale, in a comma-decimal one
        double value;
    } cases[] = {
        {"0.5", true, true, 0.5},   {" 25.4 ", true, true, 25.4}, {"0,5", false, true, 0.5},
        {"1e2", true, true, 100},   {"-3", true, true, -3},       {"", false, false, 0},
        {"0.5.1", false, false, 0}, {"0,5,1", false, false, 0},   {"1.000,5", false, false, 0},
        {"abc", false, false, 0},   {"inf", false, false, 0},     {"0.5x", false, false, 0}};
    // Values are shown with at most six significant digits and no trailing zeros: 0.1234567 is
    // rounded to 0.123457, and 36 gets no separator.
    const struct {
        double value;
        const char* inC;
        const char* inComma;
    } shown[] = {{0.5, "0.5", "0,5"}, {36, "36", "36"}, {0.1234567, "0.123457", "0,123457"}};
    const auto check = [&](bool comma) {
        for (const auto& c : cases) {
            boxes.clear();
            QLineEdit edit(c.text);
            // 7 marks an untouched value: a refused text must leave the variable as it was, not
            // set it to 0 or to the part that could be read.
            double value = 7;
            const bool accepted = comma ? c.inComma : c.inC;
            EXPECT_EQ(UpdateData(true, [&](CDataExchange& dx) { DDX_Text(dx, &edit, value); }) !=
                          FALSE,
                      accepted)
                << c.text;
            EXPECT_DOUBLE_EQ(value, accepted ? c.value : 7) << c.text;
            EXPECT_EQ(boxes, accepted ? std::vector<std::string>{}
                                      : std::vector<std::string>{"Please enter a number."})
                << c.text;
        }
        for (const auto& s : shown) {
            QLineEdit edit;
            double value = s.value;
            UpdateData(false, [&](CDataExchange& dx) { DDX_Text(dx, &edit, value); });
            EXPECT_EQ(edit.text().toStdString(), comma ? s.inComma : s.inC);
        }
        boxes.clear();
        // 100 lies above the limit of 72. The limits in the message are written with the user's
        // separator as well, so 0.5 reads "0,5" in the comma locale.
        double value = 100;
        UpdateData(true, [&](CDataExchange& dx) { DDV_MinMaxDouble(dx, value, 0.5, 72); });
        EXPECT_EQ(boxes,
                  std::vector<std::string>{comma ? "Please enter a number between 0,5 and 72."
                                                 : "Please enter a number between 0.5 and 72."});
    };
    for (const auto kind :
         {testsupport::ScopedLocale::C, testsupport::ScopedLocale::CommaDecimal}) {
        const bool comma = kind == testsupport::ScopedLocale::CommaDecimal;
        SCOPED_TRACE(comma ? "comma locale" : "C locale");
        // The locale lasts as long as this object, so it must live until check() has returned. A
        // locale that could not be set stops the test here with its reason, before comma cases
        // would run under the wrong separator.
        const testsupport::ScopedLocale locale(kind);
        ASSERT_TRUE(locale.ok()) << locale.error();
        check(comma);
    }
}

// The name has 11 characters against a limit of 10. The failure ends the exchange, so the port
// after it is never read and portValue keeps its 9 although the field holds a valid "1".
TEST_F(DataExchangeTest, TextsLongerThanAllowedAreRefusedAndLaterControlsUntouched) {
    QLineEdit name("abcdefghijk");
    QLineEdit port("1");
    std::string nameValue;
    std::uint16_t portValue = 9;
    EXPECT_FALSE(UpdateData(true, [&](CDataExchange& dx) {
        DDX_Text(dx, &name, nameValue);
        DDV_MaxChars(dx, nameValue, 10);
        DDX_Text(dx, &port, portValue);
    }));
    EXPECT_EQ(boxes, std::vector<std::string>{"Please enter no more than 10 characters."});
    EXPECT_EQ(portValue, 9);
    // The other direction fills the controls.
    portValue = 515;
    EXPECT_TRUE(UpdateData(false, [&](CDataExchange& dx) { DDX_Text(dx, &port, portValue); }));
    EXPECT_EQ(port.text().toStdString(), "515");
}

TEST(NotifyCombo, ReportsDropDownBeforeAndCloseUpAfterTheChoiceLanded) {
    // Each close-up reports the item current at that moment.
    const struct {
        const char* way;
        std::function<void(CNotifyComboBox&)> act;
        std::vector<std::string> events;
    } cases[] = {
        {"mouse",
         [](CNotifyComboBox& c) { testsupport::PickWithMouse(c, 2); },
         {"drop", "close two"}},
        {"keys in the list",
         [](CNotifyComboBox& c) { testsupport::PickWithKeys(c, 2); },
         {"drop", "close two"}},
        {"keys on the closed box",
         [](CNotifyComboBox& c) {
             // The list stays closed, so no "drop" is expected, yet the changed choice is still
             // reported: Down moves from zero to one.
             c.setFocus();
             QTest::keyClick(&c, Qt::Key_Down);
         },
         {"close one"}},
        {"escape",
         [](CNotifyComboBox& c) {
             QTest::keyClick(&c, Qt::Key_F4);
             // Down only moves the highlight inside the open list. Escape then closes it without
             // taking that row, so the close-up still reports zero.
             QTest::keyClick(c.view(), Qt::Key_Down);
             QTest::keyClick(c.view(), Qt::Key_Escape);
         },
         {"drop", "close zero"}},
        // Qt hides the list of a box that hides; with the list closed nothing closed up.
        {"hidden", [](CNotifyComboBox& c) { c.hide(); }, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.way);
        QWidget window;
        // The window owns the combo box and deletes it at the end of the pass.
        auto* combo = new CNotifyComboBox(&window);
        std::vector<std::string> events;
        QObject::connect(combo, &CNotifyComboBox::DropDown, [&] {
            events.push_back("drop");
            // Fills the list only if it is empty, as a dialog that loads its list on opening
            // would. The items are already there in these cases, so nothing is added twice.
            if (combo->count() == 0)
                combo->addItems({"zero", "one", "two"});
        });
        QObject::connect(combo, &CNotifyComboBox::CloseUp,
                         [&] { events.push_back("close " + combo->currentText().toStdString()); });
        // Added after the signals are connected: the first item becomes current here, and that
        // must not be reported as a choice.
        combo->addItems({"zero", "one", "two"});
        window.show();
        combo->setFocus();
        testsupport::Pump(20);
        k.act(*combo);
        testsupport::Pump(50);
        EXPECT_EQ(events, k.events);
    }
}

TEST(AboutDlg, VersionLineEndsWithTheTitlesVersion) {
    CAboutDlg dlg;
    // Called directly, so the label is filled without showing the dialog.
    dlg.OnInitDialog();
    const std::string title = LoadString(57344);
    // The version is the title from its first digit on; a title ending in "1.2" gives "Volen
    // Version 1.2". The title must contain a digit, since substr throws when find_first_of finds
    // none.
    EXPECT_EQ(dlg.VersionLabel()->text().toStdString(),
              "Volen Version " + title.substr(title.find_first_of("0123456789")));
}

TEST(HelpDocs, EveryPageOfTheManualExistsAndOpens) {
    ASSERT_FALSE(GetManualDirectory().empty());
    std::vector<std::string> opened;
    SetHelpViewer([&](const std::string& path) { opened.push_back(path); });
    for (const char* page :
         {kHelpIndex, kHelpUsing, kHelpMainWindow, kHelpQueueStatus, kHelpPrintStatus, kHelpLog,
          kHelpAbout, kHelpSelectQueue, kHelpCreateQueue, kHelpRootDir, kHelpAdmin})
        EXPECT_TRUE(OpenHelpPage(page)) << page;
    // A path leading out of the manual directory and a page that doesn't exist are both refused.
    EXPECT_FALSE(OpenHelpPage("../index.html"));
    EXPECT_FALSE(OpenHelpPage("missing.html"));
    // One for each of the 11 pages listed, so neither refused name reached the viewer.
    EXPECT_EQ(opened.size(), 11u);
    SetHelpViewer(nullptr);
}

} // namespace
