// The operator's dialogs run for real (shown, modal, ended by their buttons) and driven
// by key and mouse events: what lands where the operator picks with the mouse or the keys,
// sheets and dialogs closed without ever showing a part of them, and what OK then acts on.
#include "common/inifile.h"
#include "common/stringtable.h"
#include "engine/translationtables.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "server/accessmgr.h"
#include "server/queuemgr.h"
#include "tests/dialogdriver.h"
#include "tests/serverfixture.h"
#include "ui/accesssheet.h"
#include "ui/chartranslationsdlg.h"
#include "ui/cmdtarget.h"
#include "ui/createqueuedlg.h"
#include "ui/deletequeuedlg.h"
#include "ui/editqueuesdlg.h"
#include "ui/frameloc.h"
#include "ui/helpdocs.h"
#include "ui/notifycombo.h"
#include "ui/operatordlg.h"
#include "ui/printcontroldlg.h"
#include "ui/printdatadlg.h"
#include "ui/protocolsdlg.h"
#include "ui/renamequeuedlg.h"
#include "ui/rootdirdlg.h"
#include "ui/selectdirdlg.h"
#include "ui/selectdirtexts.h"
#include "ui/selectqueuedlg.h"
#include "ui/stylesdlg.h"
#include "ui/telnetsetupdlg.h"
#include "ui/textsetupdlg.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using testsupport::Click;
using testsupport::DialogDriver;
using testsupport::MoveWithKeys;
using testsupport::PickWithKeys;
using testsupport::PickWithMouse;
using testsupport::Pump;
using testsupport::ServerConfig;

// A dialog may hold more than one button box, so each is asked in turn and the first that has the
// button wins. The result is null when none has it; End() and some tests dereference it at once,
// so they need a dialog that does have the button.
QPushButton* StandardButton(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    for (auto* box : dialog.findChildren<QDialogButtonBox*>()) {
        if (QPushButton* b = box->button(which))
            return b;
    }
    return nullptr;
}

// Compares the caption with its '&' marks taken out, so "&Close" is found as "Close". The text
// passed in must therefore carry no '&' itself, which is why captions loaded from the string table
// are stripped before they get here. Null when no button matches.
QPushButton* ButtonNamed(QWidget& dialog, const QString& text) {
    for (auto* b : dialog.findChildren<QPushButton*>()) {
        if (b->text().remove('&') == text)
            return b;
    }
    return nullptr;
}

// The ways an operator ends a dialog.
enum class Ending { Ok, Cancel, Escape };
// Used for SCOPED_TRACE, so that a failure inside a loop over the endings tells which of them was
// running.
const char* Name(Ending e) {
    return e == Ending::Ok ? "OK" : e == Ending::Cancel ? "Cancel" : "Escape";
}
// Runs inside a driver callback while the dialog is modal; the call that opened the dialog returns
// only after it has been ended. For Ok and Cancel the dialog must have that standard button.
void End(QDialog& dialog, Ending how) {
    switch (how) {
    case Ending::Ok:
        Click(*StandardButton(dialog, QDialogButtonBox::Ok));
        break;
    case Ending::Cancel:
        Click(*StandardButton(dialog, QDialogButtonBox::Cancel));
        break;
    case Ending::Escape:
        // A real key goes to the widget with the focus and climbs to the dialog if that widget
        // does not take it. Sending Escape to the focus widget keeps this path under test; the
        // dialog itself is the target only when nothing has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog,
                        Qt::Key_Escape);
        Pump(20);
        break;
    }
}

// Both ways of picking from a combo box's list.
using Pick = void (*)(QComboBox&, int);
// Tests that loop over this run their whole scenario twice against the same server. The second
// round meets whatever the first one stored, so such tests write their starting values again
// inside the loop.
const std::pair<const char*, Pick> kPicks[] = {{"mouse", PickWithMouse}, {"keys", PickWithKeys}};

// Fixture with a running server, two queues A and B, and message boxes that answer themselves. A
// box raised by the code under test is recorded in shown and gets its default button, so no box
// waits for an operator and a test can check what was said.
class DialogInput : public testsupport::ServerFixture {
protected:
    // The queues come in the order A, B, so index 1 in a queue list stands for B in the tests
    // below that move or pick by index.
    void SetUp() override {
        ServerConfig c;
        c.queues = {{"A", 0}, {"B", 0}};
        StartServer(c);
        platform::SetMessageBoxResponder([this](const std::string& text, UINT type) {
            shown.push_back(text);
            return platform::DefaultButton(type);
        });
    }
    // The responders go first: the message box lambda captures this and appends to shown, so it
    // must not stay installed past the life of the fixture object. The base class takes down the
    // server after that.
    void TearDown() override {
        platform::SetMessageBoxResponder(nullptr);
        platform::SetDialogResponder(nullptr);
        ServerFixture::TearDown();
    }
    std::string AccessIni() { return app().GetAccessIniPath(); }
    // Texts of the message boxes in the order they appeared. It grows over a whole test, so tests
    // that loop and inspect it clear it at the start of each round.
    std::vector<std::string> shown;
};

// ---- Host Access ----

TEST_F(DialogInput, HostAccessEndsOnTheFirstPageWithoutTheOthersEverShown) {
    for (const Ending how : {Ending::Ok, Ending::Cancel, Ending::Escape}) {
        SCOPED_TRACE(Name(how));
        // Counts the sheets seen in one round. Without it, a sheet that never opened would leave
        // the driver callback unused and the round would pass with nothing tried.
        int sheets = 0;
        DialogDriver driver([&](QDialog& d) {
            if (dynamic_cast<CAccessSheet*>(&d)) {
                ++sheets;
                End(d, how);
            }
        });
        RunHostAccess(&frame());
        EXPECT_EQ(sheets, 1);
    }
    // Still here: the server did not die with the sheet. OK wrote the settings it showed.
    EXPECT_EQ(CIniFile(AccessIni()).GetInt("Settings", "AccessEnabled", -1), 0);
    // The fallback of -1 tells a key that is missing from one stored as 0 or 1, so this check
    // fails if OK wrote nothing.
    EXPECT_EQ(CIniFile(AccessIni()).GetInt("Settings", "DefaultAccess", -1), 1);
}

// The rule has to reach the page's list before the sheet is ended, which the count of 1 confirms.
// The failing read of rule 1 afterwards then means that the ending dropped it, not that the page
// refused it.
TEST_F(DialogInput, HostAccessCancelOnASecondPageSavesNothingOfIt) {
    for (const Ending how : {Ending::Cancel, Ending::Escape}) {
        SCOPED_TRACE(Name(how));
        DialogDriver driver([&](QDialog& d) {
            auto* sheet = dynamic_cast<CAccessSheet*>(&d);
            if (!sheet)
                return;
            auto* tabs = sheet->findChild<QTabWidget*>();
            Click(*tabs->tabBar()); // the first tab is current already
            tabs->setCurrentIndex(1);
            Pump(20);
            // An ASSERT in a callback returns from the lambda and not from the test, so the code
            // after RunHostAccess() still runs when this fails.
            ASSERT_EQ(sheet->GetActiveIndex(), 1);
            CIPRules& ip = sheet->m_ipRules;
            ip.Item<QLineEdit>(kAddressParts[0])->setText("10");
            PickWithMouse(*ip.Item<QComboBox>(CIPRules::IDC_ACCESS), 1);
            Click(*ip.Item<QPushButton>(1242)); // Add
            ASSERT_EQ(ip.m_rules->count(), 1);
            End(d, how);
        });
        RunHostAccess(&frame());
        std::string pattern;
        BOOL allow = FALSE;
        // Rules are numbered from 1, so failing to read number 1 means that none was stored. The
        // pattern is printed to show what slipped through.
        EXPECT_FALSE(frame().GetAccessMgr().ReadIPRule(1, pattern, allow)) << pattern;
    }
}

TEST_F(DialogInput, HostAccessDefaultRuleLandsAndApplyNowStoresWhatIsShown) {
    for (const auto& [way, pick] : kPicks) {
        SCOPED_TRACE(way);
        // The first round leaves AccessEnabled at 1 and DefaultAccess at 0. Had the second round
        // started from those, the click on the check box would switch access off, and the expected
        // DefaultAccess would be there before the pick was made.
        CIniFile(AccessIni()).DeleteKey("Settings", nullptr);
        bool applyEnabled = false;
        DialogDriver driver([&](QDialog& d) {
            auto* sheet = dynamic_cast<CAccessSheet*>(&d);
            if (!sheet)
                return;
            CHostRules& host = sheet->m_hostRules;
            auto* rule = host.Item<QComboBox>(CRulesPage::IDC_DEFAULT);
            pick(*rule, rule->findText("Deny all"));
            EXPECT_EQ(rule->currentText(), "Deny all");
            // Read after the pick and before the check box is clicked, so that it is the pick
            // which must have enabled Apply. Later the click on the check box could enable it too
            // and hide a pick that went unnoticed.
            applyEnabled = sheet->GetApplyButton()->isEnabled();
            Click(*host.Item<QCheckBox>(CRulesPage::IDC_ENABLE));
            Click(*sheet->GetApplyButton());
            // Applied: what the page shows, not what the unopened IP Rules page holds.
            EXPECT_EQ(CIniFile(AccessIni()).GetInt("Settings", "AccessEnabled", -1), 1);
            EXPECT_EQ(CIniFile(AccessIni()).GetInt("Settings", "DefaultAccess", -1), 0);
            // Ending with Cancel after Apply lets the checks below the run show that what was
            // applied stays stored and is not rolled back.
            End(d, Ending::Cancel);
        });
        RunHostAccess(&frame());
        EXPECT_TRUE(applyEnabled);
        EXPECT_EQ(CIniFile(AccessIni()).GetInt("Settings", "AccessEnabled", -1), 1);
        EXPECT_EQ(CIniFile(AccessIni()).GetInt("Settings", "DefaultAccess", -1), 0);
    }
}

// Types text key by key into whatever has the focus, as an operator's keys go.
void TypeKeys(QWidget& window, const QString& text) {
    // The focus is looked up again for every character because typing can move it: "10.5" starts
    // in the first part edit, and its "5" has to land in the second. Sending the whole text to one
    // widget would bypass that move.
    for (const QChar c : text) {
        QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClicks(at, QString(c));
    }
}

// The address the four part edits of a page show, joined as a rule is.
std::string ShownAddress(const CPropertyPage& page) {
    std::string shown;
    // Empty parts after the first are left out together with their dot, so 10, 5, "", "" reads
    // "10.5" and 10, 1, *, "" reads "10.1.*". The first part is added even when it is empty, so a
    // missing start shows as a leading dot.
    for (std::size_t i = 0; i < kAddressParts.size(); ++i) {
        const std::string part = page.Item<QLineEdit>(kAddressParts[i])->text().toStdString();
        if (i == 0 || !part.empty())
            shown += (i == 0 ? "" : ".") + part;
    }
    return shown;
}

// Empties the four part edits and puts the focus into the first.
void StartAddress(CPropertyPage& page) {
    // All four parts are emptied before the focus is set, so nothing of the previous address can
    // be left over in a part that the next, shorter one does not reach.
    for (int id : kAddressParts)
        page.Item<QLineEdit>(id)->clear();
    page.Item<QLineEdit>(kAddressParts[0])->setFocus();
}

// One address as the operator enters it and the form it must end up in. The two differ where the
// edits normalise or refuse keys: "007" becomes "7", the 6 of "256" is refused and leaves "25",
// and the letter in "12a" is dropped.
struct AddressCase {
    const char* typed;
    const char* stored; // what the rule or the name is stored as, and the edits show
    bool paste;         // pasted as a whole too
};
// The stored forms are all different. The Hostnames part of the test depends on this, since it
// looks the pairs up by these texts and two equal ones would overwrite each other.
const AddressCase kAddresses[] = {
    {"192.168.1.20", "192.168.1.20", true},
    {"127.0.0.1", "127.0.0.1", true},
    {"10.0.0.255", "10.0.0.255", true},
    {"1.22.3.44", "1.22.3.44", true},
    {"0.0.0.0", "0.0.0.0", true},
    {"007.8.9.10", "7.8.9.10", true},
    {"10.5", "10.5", false},
    {"256.1.2.3", "25.1.2.3", false},
    {"12a.3.4", "12.3.4", false},
};

// Follows the same addresses through four stages: what the edits show after Add, what the rule
// list shows, what the access manager reads back after OK, and what the Hostnames page stores. The
// first three are compared with one expected list, so the order of adding counts as well as the
// text.
TEST_F(DialogInput, HostAccessAddressesTypedOrPastedAreStoredAsShown) {
    std::vector<std::string> expected;
    // A case that is also pasted is expected three times in a row: once typed, once pasted into
    // the first part and once into the third. Six such cases, three that are typed only and the
    // pattern with the '*' make 6 * 3 + 3 + 1 = 22 rules.
    for (const AddressCase& c : kAddresses) {
        expected.push_back(c.stored);
        if (c.paste)
            expected.insert(expected.end(), 2, c.stored);
    }
    expected.push_back("10.1.*"); // a '*' ends the pattern
    std::vector<std::string> shown, listed, names;
    DialogDriver driver([&](QDialog& d) {
        auto* sheet = dynamic_cast<CAccessSheet*>(&d);
        if (!sheet)
            return;
        sheet->findChild<QTabWidget*>()->setCurrentIndex(1);
        Pump(20);
        CIPRules& ip = sheet->m_ipRules;
        auto* access = ip.Item<QComboBox>(CIPRules::IDC_ACCESS);
        // Picked once for all the rules that follow, because the test compares addresses only and
        // the access column plays no part in it.
        PickWithKeys(*access, 0);
        // Adds the rule and then records the address the edits show. Reading it after the click
        // matters: a part may be put into its final form only when the focus leaves it, as with
        // "007".
        const auto addRule = [&] {
            // The focus leaves the part edits for Add, as with the mouse.
            Click(*ip.Item<QPushButton>(1242));
            shown.push_back(ShownAddress(ip));
        };
        for (const AddressCase& c : kAddresses) {
            StartAddress(ip);
            TypeKeys(d, c.typed);
            addRule();
            if (!c.paste)
                continue;
            // A whole address pasted into the first part, and into the third.
            QApplication::clipboard()->setText(c.typed);
            // Pasting a whole address must fill all four parts wherever the cursor stands. The
            // third part is the harder case, since a plain paste there would have to fit the
            // address into one edit.
            for (std::size_t into : {std::size_t{0}, std::size_t{2}}) {
                StartAddress(ip);
                auto* edit = ip.Item<QLineEdit>(kAddressParts[into]);
                // StartAddress() has just put the focus into the first part, so it has to be moved
                // again for the round that pastes into the third.
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
                addRule();
            }
        }
        StartAddress(ip);
        TypeKeys(d, "10.1.*");
        addRule();
        // An item's text has the address after its first tab; section() from field 1 takes
        // everything behind that tab.
        for (int i = 0; i < ip.m_rules->count(); ++i)
            listed.push_back(ip.m_rules->item(i)->text().section('\t', 1).toStdString());

        // The Hostnames page takes addresses the same way (no '*' there).
        sheet->findChild<QTabWidget*>()->setCurrentIndex(2);
        Pump(20);
        CHostnames& hosts = sheet->m_hostnames;
        for (const AddressCase& c : kAddresses) {
            StartAddress(hosts);
            TypeKeys(d, c.typed);
            // The name is set to the same text as the stored address, so that afterwards each pair
            // in the Hostnames section must have a key equal to its value.
            hosts.Item<QLineEdit>(CHostnames::IDC_HOSTNAME)->setText(c.stored);
            Click(*hosts.Item<QPushButton>(CHostnames::IDC_ADD));
            EXPECT_EQ(ShownAddress(hosts), c.stored) << c.typed;
        }
        End(d, Ending::Ok);
    });
    RunHostAccess(&frame());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(listed, expected);
    std::vector<std::string> stored;
    std::string pattern;
    BOOL allow = FALSE;
    // Reads rules from number 1 until one is missing. A gap in the numbering would end the loop
    // early and show up as a list that is too short.
    for (int n = 1; frame().GetAccessMgr().ReadIPRule(n, pattern, allow); ++n)
        stored.push_back(pattern);
    EXPECT_EQ(stored, expected);
    // Each name is stored under the address it was given as.
    std::map<std::string, std::string> pairs;
    // Looking up a key that is missing from the map creates an empty value, which does not equal
    // the address, so a name that was never stored fails the comparison below.
    CIniFile(AccessIni()).GetSectionMap("Hostnames", pairs);
    for (const AddressCase& c : kAddresses)
        EXPECT_EQ(pairs[c.stored], c.stored) << c.typed;
}

// ---- Text Setup ----

TEST_F(DialogInput, TextSetupUnitsConvertTheMarginsWhenTheChoiceLands) {
    for (const auto& [way, pick] : kPicks) {
        SCOPED_TRACE(way);
        const std::string ini = QueueDir("A") + "/queue.ini";
        // Written anew in each round, because the first one leaves the queue at Points with a top
        // margin of 72. The conversion under test is 1 inch to 72 points.
        CIniFile(ini).WriteString("Margins", "Units", "Inches");
        CIniFile(ini).WriteDouble("Margins", "Top", 1.0);
        std::string shownTop;
        DialogDriver driver([&](QDialog& d) {
            auto* setup = dynamic_cast<CTextSetupDlg*>(&d);
            if (!setup)
                return;
            auto* units = static_cast<QComboBox*>(setup->GetDlgItem(CTextSetupDlg::IDC_UNITS));
            pick(*units, units->findText("Points"));
            // Taken after the pick and before OK, which shows that the conversion happens as soon
            // as the new unit lands and not merely on saving.
            shownTop = static_cast<QLineEdit*>(setup->GetDlgItem(CTextSetupDlg::IDC_TOP))
                           ->text()
                           .toStdString();
            End(d, Ending::Ok);
        });
        CTextSetupDlg dlg;
        dlg.SetQueueName("A");
        EXPECT_EQ(dlg.DoModal(), platform::IDOK);
        EXPECT_EQ(shownTop, "72");
        EXPECT_EQ(CIniFile(ini).GetString("Margins", "Units"), "Points");
        EXPECT_DOUBLE_EQ(CIniFile(ini).GetDouble("Margins", "Top", 0), 72.0);
    }
}

// ---- Character Translations ----

TEST_F(DialogInput, CharacterTranslationsShowAndTakeTheTablePicked) {
    CTranslationTables& tables = frame().GetTranslationTables();
    for (const auto& [way, pick] : kPicks) {
        SCOPED_TRACE(way);
        for (const char* name : {"First", "Second"})
            tables.AddTable(name);
        // Both tables are saved again in each round, since the first round adds a third pair to
        // Second and the list must show two when the table is picked. The two tables differ in
        // size, so the count also tells which of them is shown.
        ASSERT_TRUE(tables.SaveTable("First", {{"41", "42"}}));
        ASSERT_TRUE(tables.SaveTable("Second", {{"61", "62"}, {"63", "64"}}));
        int listed = -1;
        DialogDriver driver([&](QDialog& d) {
            auto* dlg = dynamic_cast<CCharTranslationsDlg*>(&d);
            if (!dlg)
                return;
            pick(*dlg->m_tables, dlg->m_tables->findText("Second"));
            listed = dlg->m_pairsList->count();
            // A pair typed next goes into the table shown.
            auto* from = dlg->Item<QLineEdit>(CCharTranslationsDlg::IDC_FROM_HEX);
            from->setFocus();
            QTest::keyClicks(from, "78");
            // No add button is pressed: the pair is left standing in the two edits, and OK has to
            // take it into the table.
            QTest::keyClicks(dlg->Item<QLineEdit>(CCharTranslationsDlg::IDC_TO_HEX), "79");
            End(d, Ending::Ok);
        });
        CCharTranslationsDlg dlg(&frame());
        dlg.SetTableName("First");
        dlg.DoModal();
        EXPECT_EQ(listed, 2);
        std::map<std::string, std::string> first, second;
        ASSERT_TRUE(tables.ReadTableMap("First", first));
        ASSERT_TRUE(tables.ReadTableMap("Second", second));
        // The dialog was opened on First, so its size staying at 1 shows that the typed pair did
        // not go into the table the dialog started with. Second grows from two pairs to three.
        EXPECT_EQ(first.size(), 1u);
        EXPECT_EQ(second.size(), 3u);
        EXPECT_EQ(second["78"], "79");
    }
}

// Runs each way of picking over two stored settings. The point is that the list, once it has been
// filled by its first drop-down, keeps the operator's pick when it is dropped again and does not
// fall back to the stored entry.
TEST_F(DialogInput, PrintDataTableListShowsThePickWhenItDropsAgain) {
    CTranslationTables& tables = frame().GetTranslationTables();
    for (const char* name : {"First", "Second", "Third"})
        tables.AddTable(name);
    for (const char* stored : {"First", ""}) {
        for (const auto& [way, pick] : kPicks) {
            SCOPED_TRACE(std::string(way) + " over '" + stored + "'");
            CIniFile(QueueDir("A") + "/queue.ini").WriteString("Settings", "XlatTbl", stored);
            std::string highlighted, afterEscape;
            DialogDriver driver([&](QDialog& d) {
                auto* dlg = dynamic_cast<CPrintDataDlg*>(&d);
                if (!dlg)
                    return;
                CNotifyComboBox& list = *dlg->m_tables;
                // Has to come before the pick: findText() gives -1 for an entry that the list does
                // not hold yet, and the pick would then have no row to go to.
                PickWithMouse(list, 0); // the first drop-down fills the list
                QTest::keyClick(list.view(), Qt::Key_Escape);
                Pump(20);
                pick(list, list.findText("Second"));
                // Dropped again, the list stands on the pick; Escape keeps it.
                list.setFocus();
                QTest::keyClick(&list, Qt::Key_F4);
                Pump(20);
                // The row highlighted in the open list is held by the view and can differ from the
                // combo box's own current entry. Both are checked: this one while the list is
                // open, the combo's text after Escape.
                highlighted = list.view()->currentIndex().data().toString().toStdString();
                QTest::keyClick(list.view(), Qt::Key_Escape);
                Pump(20);
                afterEscape = list.currentText().toStdString();
                End(d, Ending::Ok);
            });
            CPrintDataDlg dlg(&frame());
            dlg.SetQueue("A");
            dlg.DoModal();
            EXPECT_EQ(highlighted, "Second");
            EXPECT_EQ(afterEscape, "Second");
            // Read from the file after OK, so the pick must survive the second drop-down and also
            // reach the queue's settings.
            EXPECT_EQ(CIniFile(QueueDir("A") + "/queue.ini").GetString("Settings", "XlatTbl"),
                      "Second");
        }
    }
}

// ---- Protocols ----

TEST_F(DialogInput, ProtocolsSetupAndAddTakeTheTypePicked) {
    for (const auto& [way, pick] : kPicks) {
        SCOPED_TRACE(way);
        // A log of what happened, in order. The expected three entries say that Setup opened the
        // telnet dialog, that Add opened it a second time, and that Add then put the entry into
        // the list.
        std::vector<std::string> dialogs;
        DialogDriver driver([&](QDialog& d) {
            // Setup and Add open the telnet dialog from within the click, so this callback is
            // entered again while the outer call is still inside Click(). The nested dialog has to
            // be ended here, or that click would not return.
            if (dynamic_cast<CTelnetSetupDlg*>(&d)) {
                dialogs.push_back("telnet setup");
                End(d, Ending::Cancel);
                return;
            }
            auto* dlg = dynamic_cast<CProtocolsDlg*>(&d);
            if (!dlg)
                return;
            dlg->Item<QLineEdit>(CProtocolsDlg::IDC_PORT)->setText("9122");
            pick(*dlg->m_types, dlg->m_types->findText("telnet"));
            EXPECT_EQ(dlg->m_type, "telnet");
            Click(*dlg->Item<QPushButton>(CProtocolsDlg::IDC_SETUP));
            // A port different from the one used for Setup, so that the entry found in the list
            // can come only from Add.
            dlg->Item<QLineEdit>(CProtocolsDlg::IDC_PORT)->setText("9123");
            Click(*dlg->Item<QPushButton>(CProtocolsDlg::IDC_ADD));
            dialogs.push_back(dlg->m_protocols->findItems("telnet:9123", Qt::MatchExactly).size()
                                  ? "added telnet:9123"
                                  : "not added");
            End(d, Ending::Cancel);
        });
        CProtocolsDlg dlg;
        dlg.DoModal();
        EXPECT_EQ(dialogs,
                  (std::vector<std::string>{"telnet setup", "telnet setup", "added telnet:9123"}))
            << testing::PrintToString(shown);
    }
}

TEST_F(DialogInput, ProtocolsOpenWithTheEntryShownSelectedLoaded) {
    for (const char* entry : {"telnet:9100", "lpd:1515"}) {
        SCOPED_TRACE(entry);
        CIniFile ini(app().GetProtocolIniPath());
        // The section is cleared so that the entry under test is the only one in the list. With a
        // second entry, selecting back and forth could load the edits and hide a dialog that
        // opened without doing so.
        ini.DeleteKey("Protocols", nullptr);
        ini.WriteString("Protocols", "Proto1", entry);
        std::string type, port, selected;
        bool setupOpened = false;
        shown.clear();
        DialogDriver driver([&](QDialog& d) {
            if (dynamic_cast<CTelnetSetupDlg*>(&d)) {
                setupOpened = true;
                End(d, Ending::Cancel);
                return;
            }
            auto* dlg = dynamic_cast<CProtocolsDlg*>(&d);
            if (!dlg)
                return;
            // An empty text stands for no selection and makes the comparison fail without
            // dereferencing a null item.
            selected = dlg->m_protocols->currentItem()
                           ? dlg->m_protocols->currentItem()->text().toStdString()
                           : "";
            type = dlg->m_types->currentText().toStdString();
            port = dlg->Item<QLineEdit>(CProtocolsDlg::IDC_PORT)->text().toStdString();
            // The one entry cannot be selected anew: Setup acts on it as it opened.
            Click(*dlg->Item<QPushButton>(CProtocolsDlg::IDC_SETUP));
            End(d, Ending::Cancel);
        });
        CProtocolsDlg dlg;
        dlg.DoModal();
        const std::string text = entry;
        EXPECT_EQ(selected, text);
        EXPECT_EQ(type + ":" + port, text);
        // Setup opens the telnet dialog for the telnet entry and not for the lpd one. That it
        // follows the entry shows that the type was loaded when the dialog opened, with no
        // selection made by the operator.
        EXPECT_EQ(setupOpened, text.starts_with("telnet"));
        // A complaint about the port would mean that the port edit was filled on screen while
        // Setup worked with an empty or zero value. Other messages are allowed.
        for (const std::string& message : shown)
            EXPECT_EQ(message.find("port greater than 0"), std::string::npos) << message;
    }
}

// ---- Edit Queues ----

TEST_F(DialogInput, EditQueuesSavesTheQueueShownAndLoadsTheQueuePicked) {
    // Adds a third way to the usual two: Down pressed on the closed list, which changes the entry
    // without a drop-down ever opening or closing. A handler tied to the list closing would miss
    // it. The lambda captures nothing, so it converts to the plain function pointer Pick.
    const std::pair<const char*, Pick> ways[] = {
        kPicks[0], kPicks[1], {"keys on the closed list", [](QComboBox& combo, int index) {
                                   combo.setFocus();
                                   while (combo.currentIndex() < index)
                                       QTest::keyClick(&combo, Qt::Key_Down);
                                   Pump(20);
                               }}};
    for (const auto& [way, pick] : ways) {
        SCOPED_TRACE(way);
        // Hold goes back to 0 in both queues each round, because the first round leaves it at 1 in
        // A and the click would then clear it.
        for (const char* q : {"A", "B"})
            CIniFile(QueueDir(q) + "/queue.ini").WriteInt("Settings", "Hold", 0);
        std::string loaded;
        // Starts as true, the value the test must not end with, so a callback that never reached
        // the dialog cannot pass as B shown without Hold.
        bool holdShown = true;
        DialogDriver driver([&](QDialog& d) {
            auto* dlg = dynamic_cast<CEditQueuesDlg*>(&d);
            if (!dlg)
                return;
            // Hold is changed while A is shown, and then the list moves on to B. As the dialog
            // ends with Cancel, the 1 found in A's file afterwards must have been saved by the
            // move itself.
            Click(*dlg->GetDlgItem(CEditQueuesDlg::IDC_HOLD));
            pick(*dlg->QueueList(), dlg->QueueList()->findText("B"));
            loaded = dlg->GetQueueName();
            holdShown =
                static_cast<QCheckBox*>(dlg->GetDlgItem(CEditQueuesDlg::IDC_HOLD))->isChecked();
            End(d, Ending::Cancel);
        });
        RunEditQueues("A");
        EXPECT_EQ(loaded, "B");
        EXPECT_FALSE(holdShown);
        EXPECT_EQ(CIniFile(QueueDir("A") + "/queue.ini").GetInt("Settings", "Hold", -1), 1);
        EXPECT_EQ(CIniFile(QueueDir("B") + "/queue.ini").GetInt("Settings", "Hold", -1), 0);
    }
}

// ---- Queue lists ----

TEST_F(DialogInput, SelectQueueOkWithoutAChoiceDoesNothing) {
    // With the queue status window closed there is no queue selected there for the command to act
    // on, so it asks through the Select Queue dialog, which is what this test needs.
    CloseDocumentWindow(IDR_QSTATUS);
    ASSERT_EQ(app().FindDocument(IDR_QSTATUS), nullptr);
    CQueueMgr& qm = frame().GetQueueMgr();
    ASSERT_TRUE(qm.IsQueueEnabled("A"));
    ASSERT_TRUE(qm.IsQueueEnabled("B"));
    // The list takes the focus (Qt then makes its first row current) and OK is pressed.
    DialogDriver nothing([](QDialog& d) {
        auto* select = dynamic_cast<CSelectQueueDlg*>(&d);
        ASSERT_NE(select, nullptr);
        // Focus by Tab makes a row current without the operator having chosen it. OK must tell the
        // two apart; if it took the current row, queue A would be switched off here.
        select->QueueList()->setFocus(Qt::TabFocusReason);
        Pump(20);
        End(d, Ending::Ok);
    });
    frame().OnCommand(ID_QUEUE_ENABLED);
    EXPECT_TRUE(qm.IsQueueEnabled("A"));
    EXPECT_TRUE(qm.IsQueueEnabled("B"));
    // Moved to B with the keys: B it is.
    DialogDriver keys([](QDialog& d) {
        auto* select = dynamic_cast<CSelectQueueDlg*>(&d);
        ASSERT_NE(select, nullptr);
        // Row 1 is B. The same command that did nothing before now turns B off and leaves A alone,
        // so the keys count as a choice.
        MoveWithKeys(*select->QueueList(), 1);
        End(d, Ending::Ok);
    });
    frame().OnCommand(ID_QUEUE_ENABLED);
    EXPECT_TRUE(qm.IsQueueEnabled("A"));
    EXPECT_FALSE(qm.IsQueueEnabled("B"));
}

// Both dialogs open with something other than the wanted queue: rename starts on A, delete on no
// name. The keys then move to row 1, and that row must be the one acted on.
TEST_F(DialogInput, DeleteAndRenameActOnTheQueueTheKeysMovedTo) {
    DialogDriver rename([](QDialog& d) {
        auto* dlg = dynamic_cast<CRenameQueueDlg*>(&d);
        ASSERT_NE(dlg, nullptr);
        auto* list = d.findChild<QListWidget*>();
        MoveWithKeys(*list, 1);
        // A new name that begins like another queue's only shows that one.
        auto* name = d.findChild<QLineEdit*>();
        name->setFocus();
        // After the first letter the text equals the name of queue A. The rename must still apply
        // to B, which the resulting names A and Alpha confirm; taking the queue last shown would
        // have renamed A.
        QTest::keyClicks(name, "Alpha");
        End(d, Ending::Ok);
    });
    RunRenameQueueDlg("A");
    EXPECT_EQ(app().GetQueueNames(), (std::vector<std::string>{"A", "Alpha"}));

    DialogDriver remove([](QDialog& d) {
        auto* list = d.findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        MoveWithKeys(*list, 1); // A, Alpha
        Click(*ButtonNamed(d, "Delete Queue"));
    });
    RunDeleteQueueDlg("");
    EXPECT_EQ(app().GetQueueNames(), std::vector<std::string>{"A"});
}

TEST_F(DialogInput, CreateAQueueListsWithoutRegardToCaseAndFollowsTheKeys) {
    // The lower-case name makes the order tell: by character code 'a' (97) comes after 'B' (66),
    // giving A, B, a1, while without regard to case a1 stands between A and B.
    ASSERT_TRUE(frame().GetQueueMgr().CreateQueue("a1", QueueDir("a1")));
    std::vector<std::string> listed;
    std::string named;
    DialogDriver driver([&](QDialog& d) {
        auto* dlg = dynamic_cast<CCreateQueueDlg*>(&d);
        ASSERT_NE(dlg, nullptr);
        for (int i = 0; i < dlg->QueueList()->count(); ++i)
            listed.push_back(dlg->QueueList()->item(i)->text().toStdString());
        // Row 2 is B only in the order that ignores case, so the name edit showing "B" depends on
        // both the sorting and the edit following the keys.
        MoveWithKeys(*dlg->QueueList(), 2);
        named = dlg->NameEdit()->text().toStdString();
        End(d, Ending::Cancel);
    });
    CCreateQueueDlg dlg(&frame());
    platform::ExecDialog(dlg);
    EXPECT_EQ(listed, (std::vector<std::string>{"A", "a1", "B"}));
    EXPECT_EQ(named, "B");
}

TEST_F(DialogInput, DirectoryChooserOpensAtItsStartAndFollowsTheKeys) {
    std::string start = QueueDir("B");
    bool expanded = false;
    std::string moved;
    DialogDriver driver([&](QDialog& d) {
        auto* tree = d.findChild<QTreeView*>();
        auto* model = static_cast<QFileSystemModel*>(tree->model());
        const QModelIndex at = model->index(QString::fromStdString(start));
        // Recorded before any key is sent, since the keys below move the current row. The start
        // directory must be current and its parent unfolded, or the operator would not see where
        // the chooser stands.
        expanded = tree->isExpanded(at.parent()) && tree->currentIndex() == at;
        tree->setFocus();
        // Left closes the open directory, then goes up to the queue root.
        for (int i = 0; i < 2 && tree->currentIndex() == at; ++i)
            QTest::keyClick(tree, Qt::Key_Left);
        Pump(20);
        moved = model->filePath(tree->currentIndex()).toStdString();
        // The caption comes from the string table, so the button is found by the text the dialog
        // itself uses. The '&' is removed because ButtonNamed() compares without it.
        Click(*ButtonNamed(d, QString::fromStdString(LoadString(193)).remove('&')));
    });
    CSelectDirDlg chooser(SelectDirTexts());
    chooser.SetInitialDir(start);
    ASSERT_TRUE(chooser.Choose());
    EXPECT_TRUE(expanded);
    EXPECT_EQ(moved, root());
    EXPECT_EQ(chooser.GetDirectory(), root());
}

TEST_F(DialogInput, DirectoryChooserTakesAPathTypedIntoItsBox) {
    // An existing path that is not a directory, for the case that must be refused although the
    // path is there.
    testsupport::WriteFile(root() + "/afile", "x");
    struct Case {
        std::string typed;  // typed into the file name box, then Enter
        std::string chosen; // "" when refused with a message
    };
    // Covers an absolute path, a relative one, a missing one, a file and an empty box. Where
    // chosen is empty the chooser must stay open after one message; otherwise Enter must close it
    // with that directory.
    const Case cases[] = {
        {QueueDir("A"), QueueDir("A")},
        {"B", QueueDir("B")}, // under the directory shown
        {root() + "/missing", ""},
        {root() + "/afile", ""},
        {"", root()}, // nothing typed: the tree's directory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        shown.clear();
        bool stayedOpen = false;
        DialogDriver driver([&](QDialog& d) {
            // The cast to a reference throws if another kind of dialog turns up, so the lines
            // after it can rely on having the chooser.
            auto& chooser = dynamic_cast<CSelectDirDlg&>(d);
            QLineEdit* box = chooser.FileNameEdit();
            Click(*box);
            // The box starts out with "proposal" in it. Selecting and deleting counts as an edit
            // by the operator, so in the last case the box is really emptied and not merely left
            // alone.
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Delete);
            QTest::keyClicks(box, QString::fromStdString(c.typed));
            QTest::keyClick(box, Qt::Key_Return);
            Pump(20);
            // An accepted path has closed the dialog by now; a refused one leaves it visible. In
            // that case it must be cancelled here, as Choose() does not return while it is open.
            stayedOpen = d.isVisible();
            if (stayedOpen)
                End(d, Ending::Cancel);
        });
        CSelectDirDlg chooser(SelectDirTexts());
        chooser.SetInitialDir(root());
        chooser.SetFileNameText("proposal");
        const BOOL chose = chooser.Choose();
        if (c.chosen.empty()) {
            EXPECT_FALSE(chose);
            EXPECT_TRUE(stayedOpen);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_TRUE(shown[0].starts_with("Cannot select directory\n" + c.typed + " :\n"))
                << shown[0];
            continue;
        }
        EXPECT_TRUE(chose);
        EXPECT_EQ(chooser.GetDirectory(), c.chosen);
        // The message is read only when the check fails, and then shown has at least one entry, so
        // front() is not called on an empty list.
        EXPECT_TRUE(shown.empty()) << shown.front();
    }
    // A file name box left as it was filled holds a proposal: Select takes the tree's.
    DialogDriver driver([&](QDialog& d) {
        Click(*ButtonNamed(d, QString::fromStdString(LoadString(193)).remove('&')));
    });
    CSelectDirDlg chooser(SelectDirTexts());
    chooser.SetInitialDir(QueueDir("B"));
    // The proposal names a different directory than the tree shows, so the result tells which one
    // was used: A would mean the untouched box, B the tree.
    chooser.SetFileNameText(QueueDir("A"));
    ASSERT_TRUE(chooser.Choose());
    EXPECT_EQ(chooser.GetDirectory(), QueueDir("B"));
}

// ---- Styles ----

TEST_F(DialogInput, StylesCopyTakesAQueueNameTypedIntoItsList) {
    // The style starts out tied to queue A, so the "B" read back at the end can come only from the
    // copy.
    CIniFile(app().GetStylesIniPath()).WriteString("Styles", "S1", "A");
    // Gives B an attribute to recognise. Finding it in section S1 afterwards shows that the
    // queue's settings were copied and not just its name.
    CIniFile(QueueDir("B") + "/queue.ini").WriteString("Settings", "NoBanner", "1");
    DialogDriver driver([](QDialog& d) {
        auto* dlg = dynamic_cast<CStylesDlg*>(&d);
        ASSERT_NE(dlg, nullptr);
        QComboBox* queues = dlg->m_queueList;
        queues->lineEdit()->selectAll();
        // Typed in lower case on purpose: the queue must be found anyway and be stored under its
        // own spelling, "B".
        QTest::keyClicks(queues->lineEdit(), "b");
        Click(*dlg->Item<QPushButton>(CStylesDlg::IDC_COPY));
        End(d, Ending::Ok);
    });
    CStylesDlg dlg(&frame());
    dlg.DoModal();
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(CIniFile(app().GetStylesIniPath()).GetString("Styles", "S1"), "B");
    EXPECT_EQ(CIniFile(app().GetStylesIniPath()).GetString("S1", "NoBanner"), "1");
}

// ---- Layout ----

// The gap between the bottom of a label's text (centred in the label) and the top of the
// control it names.
int GapBelow(QWidget& dialog, const QString& label, QWidget& control) {
    // A label may be taller than its text, so the text's bottom is worked out from the label's
    // middle plus half its size hint. With a label from y = 100 to 140 and a hint of 16, the text
    // ends at 128, and a control at 132 gives a gap of 4. A negative result means an overlap.
    for (auto* l : dialog.findChildren<QLabel*>()) {
        if (l->text() == label) {
            const int middle = l->mapTo(&dialog, QPoint(0, l->height() / 2)).y();
            const int bottom = middle + l->sizeHint().height() / 2;
            return control.mapTo(&dialog, QPoint(0, 0)).y() - bottom;
        }
    }
    // Reports the label by name; the -1 returned then also falls outside the range the caller
    // accepts.
    ADD_FAILURE() << "no label " << label.toStdString();
    return -1;
}

TEST_F(DialogInput, LabelsSitRightAboveTheirControls) {
    std::vector<int> gaps;
    DialogDriver driver([&](QDialog& d) {
        // Taller than it needs, as the operator may make it: the room goes elsewhere.
        d.resize(d.width(), d.height() + 300);
        Pump(20);
        if (auto* proto = dynamic_cast<CProtocolsDlg*>(&d))
            gaps.push_back(
                GapBelow(d, "TCP/IP port:", *proto->Item<QLineEdit>(CProtocolsDlg::IDC_PORT)));
        if (auto* styles = dynamic_cast<CStylesDlg*>(&d))
            gaps.push_back(
                GapBelow(d, "Copy attributes of queue to selected style:", *styles->m_queueList));
        End(d, Ending::Cancel);
    });
    CProtocolsDlg protocols;
    protocols.DoModal();
    CStylesDlg styles(&frame());
    styles.DoModal();
    // One gap from each of the two dialogs. The count guards the loop below, which would pass over
    // an empty list without checking anything.
    ASSERT_EQ(gaps.size(), 2u);
    for (const int gap : gaps) {
        // Below 0 the control would cover the label's text; above 12 pixels the extra height given
        // to the dialog would have ended up between the two.
        EXPECT_GE(gap, 0);
        EXPECT_LE(gap, 12);
    }
}

TEST_F(DialogInput, EditsAndListsAreWideEnoughForWhatTheyShow) {
    // Create a Queue shows the directory a name proposes from its start.
    DialogDriver driver([](QDialog& d) {
        if (auto* create = dynamic_cast<CCreateQueueDlg*>(&d)) {
            create->NameEdit()->setFocus();
            QTest::keyClicks(create->NameEdit(), "Newqueue");
            QLineEdit* dir = create->DirEdit();
            EXPECT_GE(dir->width(), dir->fontMetrics().horizontalAdvance(dir->text()))
                << dir->text().toStdString();
            // With the cursor at 0 the edit shows the beginning of the path. A cursor at the end
            // would scroll a long path and hide its start.
            EXPECT_EQ(dir->cursorPosition(), 0);
        }
        // The operator's target queue list is about as wide as the queue list.
        if (auto* op = dynamic_cast<COperatorDlg*>(&d)) {
            EXPECT_GE(op->TargetCombo()->width(), op->QueueCombo()->width() / 2);
            Click(*ButtonNamed(d, "Close"));
            // The operator dialog has been ended with its Close button, so the callback must not
            // go on to End(), which presses Cancel.
            return;
        }
        End(d, Ending::Cancel);
    });
    CCreateQueueDlg create(&frame());
    platform::ExecDialog(create);
    RunOperatorDlg("A", 0);
}

// What of a dialog's texts does not show whole: a list narrower than its longest entry, a
// one-line label narrower than its text, a label that wraps beside another control.
std::vector<std::string> CutTexts(const QDialog& d) {
    // Collects descriptions instead of failing on the first find, so one run names all cut texts
    // of a dialog. An empty result means that everything fits.
    std::vector<std::string> cut;
    // Widgets may sit in different parents, so their places are all converted to the dialog's
    // coordinates before they are compared.
    const auto where = [&](const QWidget* w) { return QRect(w->mapTo(&d, QPoint()), w->size()); };
    for (const QComboBox* combo : d.findChildren<QComboBox*>()) {
        if (!combo->isVisible())
            continue;
        // The widest of all entries counts, not the one now shown, since any of them may be
        // picked.
        int longest = 0;
        QString text;
        for (int i = 0; i < combo->count(); ++i) {
            const int w = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
            if (w > longest) {
                longest = w;
                text = combo->itemText(i);
            }
        }
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        // The style adds its frame and the drop-down arrow to the width of the text, so the text
        // width alone would be too small a measure.
        const int needed = combo->style()
                               ->sizeFromContents(QStyle::CT_ComboBox, &opt,
                                                  QSize(longest, combo->height()), combo)
                               .width();
        // The style's frame may round a pixel either way.
        if (combo->width() + 1 < needed)
            cut.push_back("list " + text.toStdString());
    }
    const auto labels = d.findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        const QString text = label->text().remove('&');
        // Hidden and empty labels show nothing that could be cut. A text with '<' may be rich
        // text, and measuring its markup as plain characters would give a wrong width.
        if (!label->isVisible() || text.isEmpty() || text.contains('<'))
            continue;
        if (!label->wordWrap()) {
            if (label->width() < label->fontMetrics().horizontalAdvance(text))
                cut.push_back("label " + text.toStdString());
            continue;
        }
        // A label that may wrap but stands on one line is fine. The limit is one and a half lines:
        // at a line spacing of 16 that is 24, so a height of 16 is passed over and one of 32 is
        // looked at.
        if (label->height() < label->fontMetrics().lineSpacing() * 3 / 2)
            continue;
        const QRect at = where(label);
        // Looks for a visible sibling to the right of the label that shares some of its height.
        // Beside such a control a wrapped label is pressed into a narrow column; one that wraps
        // with nothing to its right is accepted.
        for (const QWidget* other : d.findChildren<QWidget*>()) {
            const QRect o = where(other);
            if (other != label && other->isVisible() &&
                other->parentWidget() == label->parentWidget() && o.top() < at.bottom() &&
                at.top() < o.bottom() && o.left() >= at.right()) {
                cut.push_back("wrapped " + text.toStdString());
                // One neighbour is enough to report the label; going on would list it again for
                // each further one.
                break;
            }
        }
    }
    return cut;
}

TEST_F(DialogInput, TextsShowWholeInTheirControls) {
    std::vector<std::string> titles;
    DialogDriver driver([&](QDialog& d) {
        titles.push_back(d.windowTitle().toStdString());
        SCOPED_TRACE(titles.back());
        EXPECT_EQ(CutTexts(d), std::vector<std::string>{});
        d.reject();
    });
    frame().OnCommand(ID_OPTIONS_SETTINGS);
    CTelnetSetupDlg telnet;
    telnet.SetProtocol("telnet:9100");
    telnet.DoModal();
    // The titles also prove that both dialogs were opened and examined, in this order.
    EXPECT_EQ(titles, (std::vector<std::string>{"Volen Settings", "Telnet Setup"}));
}

TEST_F(DialogInput, RootDirectoryOptionsHasItsHelp) {
    std::vector<std::string> opened;
    // Replaces the viewer with a recorder, so that no program is started. The lambda refers to a
    // local vector, which is why the viewer is reset before the test ends.
    SetHelpViewer([&](const std::string& path) { opened.push_back(path); });
    DialogDriver driver([](QDialog& d) {
        QPushButton* help = StandardButton(d, QDialogButtonBox::Help);
        ASSERT_NE(help, nullptr);
        Click(*help);
        End(d, Ending::Cancel);
    });
    CRootDirDlg dialog(&frame());
    dialog.SetDirectories(root(), windir(), "/");
    dialog.DoModal();
    SetHelpViewer(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], GetManualDirectory() + "rootdir.html");
}

TEST_F(DialogInput, DialogsOpenCentredOverTheMainWindow) {
    // Also with a child window active and for a dialog without a parent or one opened
    // from another.
    frame().resize(900, 700);
    frame().move(40, 30);
    // value(0) gives null when there is no child window, and the test then goes on with the frame
    // alone.
    if (QMdiSubWindow* child = frame().GetMdiArea()->subWindowList().value(0)) {
        // A small child in the corner makes a wrong centre visible: its middle lies near (100, 75)
        // of its area, while that of a 900 by 700 frame is at (450, 350), far beyond the 40 pixels
        // allowed below.
        child->setGeometry(0, 0, 200, 150);
        frame().GetMdiArea()->setActiveSubWindow(child);
    }
    Pump(50);
    std::vector<QPoint> offsets;
    DialogDriver driver([&](QDialog& d) {
        offsets.push_back(d.frameGeometry().center() - frame().frameGeometry().center());
        if (dynamic_cast<CProtocolsDlg*>(&d)) {
            auto* dlg = dynamic_cast<CProtocolsDlg*>(&d);
            dlg->Item<QLineEdit>(CProtocolsDlg::IDC_PORT)->setText("9124");
            dlg->m_types->setCurrentIndex(dlg->m_types->findText("telnet"));
            // Setting the index in code drops no list down and closes none, so the handler for the
            // closing list is called by hand to make the dialog take over the type.
            dlg->OnCloseupType();
            Click(*dlg->Item<QPushButton>(CProtocolsDlg::IDC_SETUP)); // its own dialog
        }
        End(d, Ending::Cancel);
    });
    CProtocolsDlg protocols; // no parent
    protocols.DoModal();
    RunDeleteQueueDlg("A");
    // The protocols dialog, the telnet setup it opens and the delete dialog, which cover no
    // parent, another dialog as opener and a call with a queue name.
    ASSERT_EQ(offsets.size(), 3u);
    for (const QPoint& off : offsets) {
        EXPECT_LE(std::abs(off.x()), 40) << off.x() << "," << off.y();
        EXPECT_LE(std::abs(off.y()), 40) << off.x() << "," << off.y();
    }
}

// Where the Tab key goes next out of widget, inside area, as the names of the widgets on
// screen: each step that goes back up or left in reading order.
std::vector<std::string> StepsAgainstTheScreen(QWidget& area) {
    std::vector<QWidget*> chain;
    QWidget* first = nullptr;
    // The focus chain is a ring through the whole window, so the walk remembers the widget it
    // began with and stops on meeting it again. It may leave the area on the way; the filter below
    // keeps what lies inside it, is visible and takes the focus by Tab.
    for (QWidget* w = area.nextInFocusChain(); w && w != first; w = w->nextInFocusChain()) {
        if (!first)
            first = w;
        if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && area.isAncestorOf(w))
            chain.push_back(w);
    }
    const auto name = [](const QWidget* w) {
        if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            return b->text().toStdString();
        return std::string(w->metaObject()->className());
    };
    std::vector<std::string> back;
    for (std::size_t i = 1; i < chain.size(); ++i) {
        const QRect a(chain[i - 1]->mapTo(area.window(), QPoint()), chain[i - 1]->size());
        const QRect b(chain[i]->mapTo(area.window(), QPoint()), chain[i]->size());
        // Two widgets are in one row when their vertical extents overlap, so controls of different
        // heights that sit side by side still count as neighbours.
        const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
        // A step goes back if the next widget's middle is above the top of the last, or if it lies
        // further left in the same row and starts no lower. The last condition allows for tall
        // lists: from a list spanning y = 100 to 300, a step to a button on its left at y = 150 is
        // accepted.
        if (b.center().y() < a.top() || (sameRow && b.left() < a.left() && b.top() <= a.top()))
            back.push_back(name(chain[i - 1]) + " -> " + name(chain[i]));
    }
    return back;
}

TEST_F(DialogInput, TabGoesThroughTheControlsInTheOrderOnScreen) {
    DialogDriver driver([](QDialog& d) {
        if (auto* sheet = dynamic_cast<CAccessSheet*>(&d)) {
            // Each page of the sheet is checked by itself, since the controls of a page that is
            // not current are not visible and would be filtered out.
            for (int page = 0; page < 3; ++page) {
                sheet->findChild<QTabWidget*>()->setCurrentIndex(page);
                Pump(20);
                SCOPED_TRACE(sheet->GetPage(page)->GetTitle());
                EXPECT_EQ(StepsAgainstTheScreen(*sheet->GetPage(page)), std::vector<std::string>{});
            }
        } else {
            SCOPED_TRACE(d.windowTitle().toStdString());
            EXPECT_EQ(StepsAgainstTheScreen(d), std::vector<std::string>{});
        }
        d.reject();
    });
    RunHostAccess(&frame());
    COperatorDlg op;
    op.DoModal();
}

TEST_F(DialogInput, TabReachesARadioGroupAtItsCheckedButton) {
    DialogDriver driver([](QDialog& d) {
        SCOPED_TRACE(d.windowTitle().toStdString());
        std::vector<QRadioButton*> radios;
        for (auto* r : d.findChildren<QRadioButton*>())
            radios.push_back(r);
        ASSERT_GE(radios.size(), 3u);
        // The second button is checked rather than the first, so that Tab landing on the first of
        // the group cannot be mistaken for landing on the checked one.
        Click(*radios[1]);
        ASSERT_TRUE(radios[1]->isChecked());
        // The control that comes right before the radio group in the Tab order. It differs between
        // the two dialogs this callback serves, and any other dialog fails the check for null.
        QWidget* before = nullptr;
        if (auto* edit = dynamic_cast<CEditQueuesDlg*>(&d))
            before = edit->QueueList();
        if (auto* control = dynamic_cast<CPrintControlDlg*>(&d))
            before = control->StartPageEdit();
        ASSERT_NE(before, nullptr);
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), radios[1]);
        // Back into the group from the control after it.
        QTest::keyClick(radios[1], Qt::Key_Tab);
        QWidget* after = QApplication::focusWidget();
        ASSERT_NE(after, nullptr);
        // Tab must leave the group as a whole. If it walked from button to button, the next one
        // would have the focus here.
        EXPECT_NE(after, radios[2]);
        QTest::keyClick(after, Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), radios[1]);
        // The arrows move and check within the group.
        QTest::keyClick(radios[1], Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), radios[2]);
        EXPECT_TRUE(radios[2]->isChecked());
        End(d, Ending::Cancel);
    });
    RunEditQueues("A");
    CPrintControlDlg control;
    control.DoModal();
}

TEST_F(DialogInput, F1InADialogOpensThePageItsHelpButtonOpens) {
    std::vector<std::string> opened;
    SetHelpViewer(
        [&](const std::string& path) { opened.push_back(path.substr(path.rfind('/') + 1)); });
    // A file printer, so that Print Setup has a printer to show.
    platform::WriteProfileString("devices", "Files", ("PDF," + windir()).c_str());
    struct Case {
        const char* title; // the dialog F1 is pressed in
        const char* page;
        std::function<void()> run;
    };
    // Each entry opens its dialog with run, directly or by way of another. Print Setup is reached
    // through Edit Queues, so that entry starts with a dialog of a different title.
    const Case cases[] = {
        {"Text Setup", "textsetup.html",
         [] {
             CTextSetupDlg dlg;
             dlg.SetQueueName("A");
             dlg.DoModal();
         }},
        {"Print Setup", "printsetup.html", [] { RunEditQueues("A"); }},
        {"Select Directory", "selectdir.html",
         [] {
             CSelectDirDlg chooser(SelectDirTexts());
             chooser.Choose();
         }},
        {"Edit Queues", "editqueues.html", [] { RunEditQueues("A"); }},
        {"Host Access", "hostaccess.html", [this] { RunHostAccess(&frame()); }},
        {"Server Protocols", "protocols.html",
         [] {
             CProtocolsDlg dlg;
             dlg.DoModal();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<std::string> byKey, byButton;
        DialogDriver driver([&](QDialog& d) {
            // While Print Setup is wanted, Edit Queues arrives here first. The click on its button
            // enters this callback again for Print Setup and returns when that is closed; then
            // Edit Queues is cancelled.
            if (d.windowTitle() != c.title) {
                // On the way to the dialog of the case: Edit Queues opens Print Setup.
                if (auto* edit = dynamic_cast<CEditQueuesDlg*>(&d))
                    Click(*qobject_cast<QPushButton*>(
                        edit->GetDlgItem(CEditQueuesDlg::IDC_PRINTER_SETUP)));
                End(d, Ending::Cancel);
                return;
            }
            opened.clear();
            // F1 goes to the widget with the focus, as a real key would, so the test also covers
            // the key's way from a control up to the dialog's help.
            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &d;
            QTest::keyClick(focus, Qt::Key_F1);
            byKey = opened;
            opened.clear();
            QPushButton* help = StandardButton(d, QDialogButtonBox::Help);
            // Not all dialogs have Help in a button box, so a plain button with that caption is
            // accepted instead.
            if (!help)
                help = ButtonNamed(d, "Help");
            ASSERT_NE(help, nullptr);
            Click(*help);
            byButton = opened;
            End(d, Ending::Cancel);
        });
        c.run();
        // Comparing with a list of exactly one page also catches a key press that opens the page
        // twice or not at all.
        EXPECT_EQ(byKey, std::vector<std::string>{c.page});
        EXPECT_EQ(byButton, std::vector<std::string>{c.page});
    }
    SetHelpViewer(nullptr);
}

// The letter after a text's '&' (none for "&&" alone).
QChar Mnemonic(const QString& text) {
    // "&&" stands for a drawn '&', so both characters are skipped: in "A && &B" the pair at 2 and
    // 3 is passed over and the '&' at 5 gives 'b'. A lone '&' at the very end has no letter behind
    // it and is ignored. Lower case makes "&Copy" and "un&carried" count as the same key.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&' && text[i + 1] != '&')
            return text[i + 1].toLower();
        if (text[i] == '&')
            ++i;
    }
    return {};
}

// The Alt letters of what a dialog shows, each with the text it underlines.
std::multimap<QChar, std::string> Mnemonics(const QDialog& d) {
    // A multimap, so that two texts with the same letter are both kept and stand next to each
    // other, where the test finds the clash.
    std::multimap<QChar, std::string> letters;
    const auto add = [&](const QString& text) {
        if (const QChar key = Mnemonic(text); !key.isNull())
            letters.emplace(key, text.toStdString());
    };
    for (const QWidget* w : d.findChildren<QWidget*>()) {
        // Controls on tab pages that are not current are hidden and left out, so the same letter
        // on two pages is no clash.
        if (!w->isVisible())
            continue;
        if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            add(b->text());
        else if (const auto* l = qobject_cast<const QLabel*>(w))
            add(l->text());
        else if (const auto* t = qobject_cast<const QTabBar*>(w)) {
            for (int i = 0; i < t->count(); ++i)
                add(t->tabText(i));
        }
    }
    return letters;
}

TEST_F(DialogInput, EveryAltLetterOfADialogReachesOneControlAndHelpHasOne) {
    platform::WriteProfileString("devices", "Files", ("PDF," + windir()).c_str());
    std::vector<std::string> checked;
    DialogDriver driver([&](QDialog& d) {
        const std::string title = d.windowTitle().toStdString();
        SCOPED_TRACE(title);
        checked.push_back(title);
        const auto letters = Mnemonics(d);
        // Entries are sorted by letter, so comparing each with its successor finds all clashes;
        // three texts on one letter give two failures.
        for (auto it = letters.begin(); it != letters.end(); ++it) {
            const auto next = std::next(it);
            if (next != letters.end() && next->first == it->first)
                ADD_FAILURE() << it->second << " and " << next->second << " share Alt+"
                              << QString(it->first).toStdString();
        }
        QPushButton* help = StandardButton(d, QDialogButtonBox::Help);
        if (!help)
            help = ButtonNamed(d, "Help");
        if (help) {
            EXPECT_FALSE(Mnemonic(help->text()).isNull()) << help->text().toStdString();
        }
        // Edit Queues leads on to Print Setup.
        if (auto* edit = dynamic_cast<CEditQueuesDlg*>(&d))
            Click(*qobject_cast<QPushButton*>(edit->GetDlgItem(CEditQueuesDlg::IDC_PRINTER_SETUP)));
        // Leaves by Cancel where the dialog has it and rejects the others, such as one with a mere
        // Close or OK button. Either way the dialog must end here, or the command that opened it
        // would not return.
        if (QPushButton* cancel = StandardButton(d, QDialogButtonBox::Cancel))
            Click(*cancel);
        else
            d.reject();
    });
    RunEditQueues("A");
    for (const UINT id :
         {ID_OPTIONS_SETTINGS, ID_OPTIONS_LOG, ID_OPTIONS_HOSTACCESS, ID_OPTIONS_LPDSECURITY,
          ID_OPTIONS_PROTOCOLS, ID_NEW_QUEUE, ID_QUEUE_RENAME, ID_EDIT_DELETE, ID_MANAGE_STYLES,
          ID_TRANSLATION_TABLES, ID_APP_ABOUT})
        frame().OnCommand(id);
    CTextSetupDlg text;
    text.SetQueueName("A");
    text.DoModal();
    CSelectDirDlg chooser(SelectDirTexts());
    chooser.Choose();
    // A lower bound on the dialogs seen, so that commands which open nothing cannot make the test
    // pass unnoticed.
    EXPECT_GE(checked.size(), 14u) << testing::PrintToString(checked);
}

TEST_F(DialogInput, ToolbarCopyAndContextHelpSayWhatTheyDo) {
    auto* bar = frame().findChild<QToolBar*>("toolbar");
    ASSERT_NE(bar, nullptr);
    // Icons have no comparison of their own, so both are drawn at the same size and compared as
    // images.
    const auto image = [](const QIcon& icon) { return icon.pixmap(24, 24).toImage(); };
    QStyle* style = frame().style();
    for (QAction* action : bar->actions()) {
        const UINT id = action->data().toUInt();
        if (id == ID_EDIT_COPY) {
            // Checked first because an empty icon would differ from the standard one and so pass
            // the comparison that follows.
            EXPECT_FALSE(action->icon().isNull());
            EXPECT_NE(image(action->icon()),
                      image(style->standardIcon(QStyle::SP_DialogSaveButton)));
        } else if (id == ID_CONTEXT_HELP) {
            EXPECT_FALSE(action->icon().isNull());
            for (const auto sp : {QStyle::SP_DialogHelpButton, QStyle::SP_DialogCloseButton})
                EXPECT_NE(image(action->icon()), image(style->standardIcon(sp)));
        }
    }
}

} // namespace
