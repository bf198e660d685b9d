// The server option dialogs against the running server: settings, protocols and the
// listeners, translations, host access and styles; each dialog is also photographed.
#include "common/inifile.h"
#include "common/stringtable.h"
#include "engine/translationtables.h"
#include "platform/msgbox.h"
#include "server/queuemgr.h"
#include "tests/serverfixture.h"
#include "ui/accesssheet.h"
#include "ui/chartranslationsdlg.h"
#include "ui/cmdtarget.h"
#include "ui/logoptionsdlg.h"
#include "ui/notifycombo.h"
#include "ui/operatordialogs.h"
#include "ui/printdatadlg.h"
#include "ui/protocolsdlg.h"
#include "ui/securitydlg.h"
#include "ui/settingsdlg.h"
#include "ui/stylesdlg.h"
#include "ui/telnetsetupdlg.h"
#include "ui/translationtablesdlg.h"
#include "ui/usestyledlg.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using testsupport::ServerConfig;

// Saves a picture of the dialog as it stands under the build directory.
void Photograph(QWidget& dialog, const std::string& name) {
    // The build directory comes from a macro set at compile time. mkpath also creates missing
    // parent directories and accepts one that already exists.
    const QString dir = QString(VOLEN_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    // Gives the dialog the size its layout asks for before grab renders it; grab does not need the
    // widget to be visible on screen.
    dialog.adjustSize();
    dialog.grab().save(dir + "/" + QString::fromStdString(name) + ".png");
}

// A completed loopback connection means that something listens on the port. The socket is closed
// at once, so no request is sent.
bool ConnectsTo(int port) {
    const int s = testsupport::ConnectLoopback(port);
    if (s < 0)
        return false;
    ::close(s);
    return true;
}

// A test first installs a dialog responder, then runs a command from GetOperatorDialogs. The
// command opens its dialog, the responder works the widgets and handlers in place of a user, and
// the outcome is read from the INI files and the running server. Message boxes are scripted in the
// same way: shown collects their texts and answers supplies the replies.
class OptionsTest : public testsupport::ServerFixture {
protected:
    // The configuration is a copy whose queues are always replaced by A and B, so a caller can
    // only influence its other fields, such as protocols.
    void Start(ServerConfig c = {}) {
        c.queues = {{"A", 0}, {"B", 0}};
        StartServer(c);
        answers.clear();
        // Installed after StartServer, so boxes from the start itself do not get into shown. Each
        // box uses up one entry of answers from the front; once the list is empty, boxes get their
        // default button.
        platform::SetMessageBoxResponder([this](const std::string& text, UINT type) {
            shown.push_back(text);
            if (!answers.empty()) {
                const int a = answers.front();
                answers.erase(answers.begin());
                return a;
            }
            return platform::DefaultButton(type);
        });
    }
    // Answers the next dialog of type T with act; other dialogs are cancelled.
    template <typename T> void Answer(std::function<void(T&)> act) {
        // act is captured by value because the responder outlives this call. It stays installed
        // until another one replaces it, so a second dialog of type T would run act again.
        platform::SetDialogResponder([act](QDialog& d) {
            if (auto* dlg = dynamic_cast<T*>(&d)) {
                act(*dlg);
                // A dialog that refused OK still has the result 0. Everything except IDOK is
                // turned into a cancel, so a refused dialog also ends.
                return dlg->GetResult() == platform::IDOK ? platform::IDOK : platform::IDCANCEL;
            }
            return platform::IDCANCEL;
        });
    }
    static void Type(QWidget* edit, const char* text) {
        // The widget must be a QLineEdit; for another kind the cast gives null and the next line
        // would dereference it.
        auto* line = qobject_cast<QLineEdit*>(edit);
        line->setText(text);
    }
    std::vector<std::string> shown;
    // Button ids for the coming boxes, in order. Start empties the list, so a test fills it
    // afterwards.
    std::vector<int> answers;
};

// ---- Settings ----

TEST_F(OptionsTest, SettingsRefuseEqualThresholdsAndApplyGoodOnesAtOnce) {
    Start();
    const std::string ini = app().GetIniPath();
    Answer<CSettingsDlg>([&](CSettingsDlg& dlg) {
        Photograph(dlg, "settings");
        // The maximum must lie above the minimum, so 50 and 50 are refused while 11 and 10, only
        // one apart, are accepted below.
        Type(dlg.GetDlgItem(CSettingsDlg::IDC_MAX_THRESHOLD), "50");
        Type(dlg.GetDlgItem(CSettingsDlg::IDC_MIN_THRESHOLD), "50");
        dlg.OnOK();
        // A result of 0 means that the dialog is still open, so the same dialog can be corrected
        // and confirmed again.
        EXPECT_EQ(dlg.GetResult(), 0);
        EXPECT_EQ(shown, std::vector<std::string>{LoadString(69)});
        // The refusal comes before any write. The key is spelled here exactly as it is stored; a
        // corrected spelling would read nothing and always pass.
        EXPECT_TRUE(CIniFile(ini).GetString("Settings", "MaxWPMTHreshhold").empty());
        Type(dlg.GetDlgItem(CSettingsDlg::IDC_MAX_THRESHOLD), "11");
        Type(dlg.GetDlgItem(CSettingsDlg::IDC_MIN_THRESHOLD), "10");
        Type(dlg.GetDlgItem(CSettingsDlg::IDC_TIMESTAMP), "1440");
        dlg.OnOK();
    });
    GetOperatorDialogs().settings();
    EXPECT_EQ(frame().GetQueueMgr().GetMaxThreshold(), 11);
    EXPECT_EQ(frame().GetQueueMgr().GetMinThreshold(), 10);
    // The setting is stored in minutes but the frame keeps seconds: 1440 * 60 = 86400.
    EXPECT_EQ(frame().GetLogStampInterval(), 86400);
    EXPECT_EQ(CIniFile(ini).GetInt("Settings", "MaxWPMTHreshhold", 0), 11);
    EXPECT_EQ(CIniFile(ini).GetInt("Settings", "LogfileTimestamp", 0), 1440);
}

TEST_F(OptionsTest, OutOfRangeSettingIsRefusedByValidationAndNothingApplied) {
    Start();
    Answer<CSettingsDlg>([&](CSettingsDlg& dlg) {
        // 1440 is the largest accepted value, so 1441 is the first one refused.
        Type(dlg.GetDlgItem(CSettingsDlg::IDC_TIMESTAMP), "1441");
        dlg.OnOK();
        EXPECT_EQ(dlg.GetResult(), 0);
        dlg.OnCancel();
    });
    GetOperatorDialogs().settings();
    EXPECT_EQ(shown, std::vector<std::string>{"Please enter an integer between 1 and 1440."});
    // The interval is still the 15 minutes, 900 seconds, that apply when nothing has been set.
    EXPECT_EQ(frame().GetLogStampInterval(), 15 * 60);
}

TEST_F(OptionsTest, LogOptionsAndSecurityWriteTheirKeys) {
    Start();
    // Set in the application and not in the dialog. Its key is expected in the INI too, so OK
    // writes the options the user did not touch as well.
    app().m_saveControlFile = TRUE;
    Answer<CLogOptionsDlg>([&](CLogOptionsDlg& dlg) {
        Photograph(dlg, "logoptions");
        dlg.Item<QCheckBox>(CLogOptionsDlg::IDC_QUEUE_HI)->setChecked(true);
        dlg.OnOK();
    });
    GetOperatorDialogs().logOptions();
    EXPECT_TRUE(app().m_logQueueHi);
    // Also used after the security dialog has written, so reads through this object must see later
    // changes to the file.
    const CIniFile ini(app().GetIniPath());
    EXPECT_EQ(ini.GetInt("LogOptions", "LogQueueHi", 0), 1);
    EXPECT_EQ(ini.GetInt("LogOptions", "SaveControlFile", 0), 1);
    Answer<CSecurityDlg>([&](CSecurityDlg& dlg) {
        Photograph(dlg, "security");
        dlg.Item<QCheckBox>(CSecurityDlg::IDC_PORT)->setChecked(true);
        dlg.OnOK();
    });
    GetOperatorDialogs().lpdSecurity();
    // The default of 9 tells a stored 0 from a missing key, which a default of 0 would hide.
    EXPECT_EQ(ini.GetInt("Security", "AFINET", 9), 0);
    EXPECT_EQ(ini.GetInt("Security", "Port", 9), 1);
}

// ---- Protocols ----

TEST_F(OptionsTest, ProtocolsDropBadEntriesAndRestartListenersOnTheNewPort) {
    const int first = testsupport::FreeTcpPort();
    ServerConfig c;
    // Only the first entry is usable: the second has no colon and the third has port 0. Both are
    // dropped with a log line, so the dialog lists one protocol.
    c.protocols =
        "[Protocols]\nProto1=lpd:" + std::to_string(first) + "\nProto2=nocolon\nProto3=telnet:0\n";
    Start(c);
    // Picked while the server already listens on the first port, so the two differ; the closing
    // checks would mean nothing if they were equal.
    const int second = testsupport::FreeTcpPort();
    ASSERT_NE(first, second);
    answers = {platform::IDYES};
    Answer<CProtocolsDlg>([&](CProtocolsDlg& dlg) {
        Photograph(dlg, "protocols");
        // A failed ASSERT leaves only this lambda, not the test. The dialog then has no OK result
        // and Answer ends it as cancelled.
        ASSERT_EQ(dlg.m_protocols->count(), 1);
        EXPECT_EQ(dlg.m_protocols->item(0)->text().toStdString(), "lpd:" + std::to_string(first));
        Type(dlg.GetDlgItem(CProtocolsDlg::IDC_PORT), std::to_string(second).c_str());
        dlg.OnAdd();
        dlg.m_protocols->setCurrentRow(dlg.m_protocols->count() - 1);
        dlg.OnSelchangeProtocols();
        // The list is sorted: find the old entry by its text.
        const auto old = dlg.m_protocols->findItems(
            QString::fromStdString("lpd:" + std::to_string(first)), Qt::MatchExactly);
        // Guards old.front(), which must not be called on an empty list.
        ASSERT_EQ(old.size(), 1);
        dlg.m_protocols->setCurrentItem(old.front());
        dlg.OnDelete();
        dlg.OnOK();
    });
    // Replies for the first two boxes of the command. They are set just before it runs, since each
    // box uses one up.
    answers = {platform::IDYES, platform::IDYES};
    GetOperatorDialogs().protocols();
    const std::string log = LogText();
    EXPECT_NE(log.find("Protocol string 'nocolon' should be protocol:port"), std::string::npos);
    EXPECT_NE(log.find("Protocol string 'telnet:0' should be protocol:port"), std::string::npos);
    const CIniFile ini(app().GetProtocolIniPath());
    // The remaining entry is stored as Proto1 again and no stale Proto2 stays behind, so the
    // numbering has no gaps.
    EXPECT_EQ(ini.GetString("Protocols", "Proto1"), "lpd:" + std::to_string(second));
    EXPECT_TRUE(ini.GetString("Protocols", "Proto2").empty());
    // The new port answers and the old one no longer does, so the change reached the running
    // listeners without a new start of the server.
    EXPECT_TRUE(ConnectsTo(second));
    EXPECT_FALSE(ConnectsTo(first));
}

TEST_F(OptionsTest, AddingTelnetOpensItsSetupAndAskesOnceWhenNoQueueIsChosen) {
    Start();
    int setups = 0;
    // One responder serves both dialogs. OnAdd opens the setup while the protocols dialog is still
    // being handled, so this function is entered again from within itself, and the casts tell
    // which dialog is asking.
    platform::SetDialogResponder([&](QDialog& d) {
        if (auto* proto = dynamic_cast<CProtocolsDlg*>(&d)) {
            proto->m_types->setCurrentIndex(proto->m_types->findText("telnet"));
            proto->OnCloseupType();
            Type(proto->GetDlgItem(CProtocolsDlg::IDC_PORT), "9100");
            proto->OnAdd(); // setup chosen with queue B
            Type(proto->GetDlgItem(CProtocolsDlg::IDC_PORT), "9101");
            proto->OnAdd(); // setup cancelled: one question, no loop
            proto->OnCancel();
            return platform::IDCANCEL;
        }
        auto* setup = dynamic_cast<CTelnetSetupDlg*>(&d);
        if (!setup)
            return platform::IDCANCEL;
        // Counts the setups to tell them apart: the first is confirmed with queue B, the second is
        // cancelled.
        ++setups;
        if (setups == 1) {
            Photograph(*setup, "telnetsetup");
            // The protocol string with its port is also the name of the INI section in which the
            // setup is stored.
            EXPECT_EQ(setup->m_protocol, "telnet:9100");
            auto* queues = setup->Item<QComboBox>(CTelnetSetupDlg::IDC_QUEUE);
            EXPECT_EQ(queues->currentText().toStdString(), "A");
            queues->setCurrentIndex(queues->findText("B"));
            setup->OnOK();
            return platform::IDOK;
        }
        return platform::IDCANCEL;
    });
    GetOperatorDialogs().protocols();
    EXPECT_EQ(setups, 2);
    const CIniFile ini(app().GetProtocolIniPath());
    EXPECT_EQ(ini.GetString("telnet:9100", "Queue"), "B");
    // The test chooses only the queue; the print type and the quiet flag are what the setup dialog
    // stores when they are left alone.
    EXPECT_EQ(ini.GetString("telnet:9100", "Print Type"), "f");
    EXPECT_EQ(ini.GetString("telnet:9100", "Quiet Print"), "1");
    // answers is empty, so the question gets its default button. Exactly one is expected: the
    // cancelled setup must not be opened and asked about again.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), LoadString(292)), 1);
}

// ---- Translations ----

TEST_F(OptionsTest, CharacterPairsAreStoredAsHexAndBadHexIsFiltered) {
    Start();
    // The table has to exist before the dialog opens, so that there is one to put the pairs into.
    ASSERT_TRUE(frame().GetTranslationTables().AddTable("Lower"));
    Answer<CCharTranslationsDlg>([&](CCharTranslationsDlg& dlg) {
        auto edit = [&](int id) { return dlg.Item<QLineEdit>(id); };
        // "g" is not a hex digit and is filtered out, which leaves "1".
        edit(CCharTranslationsDlg::IDC_FROM_HEX)->setText("1g");
        dlg.OnUpdateFromHex();
        EXPECT_EQ(edit(CCharTranslationsDlg::IDC_FROM_HEX)->text().toStdString(), "1");
        edit(CCharTranslationsDlg::IDC_FROM_HEX)->clear();
        // Entering the character fills the hex field: "A" is 65, or 41 in hex.
        edit(CCharTranslationsDlg::IDC_FROM_CHAR)->setText("A");
        dlg.OnUpdateFromChar();
        EXPECT_EQ(edit(CCharTranslationsDlg::IDC_FROM_HEX)->text().toStdString(), "41");
        // The second half completes the pair, which enters the list without a separate add step.
        edit(CCharTranslationsDlg::IDC_TO_CHAR)->setText("a");
        dlg.OnUpdateToChar();
        ASSERT_EQ(dlg.m_pairsList->count(), 1);
        EXPECT_EQ(dlg.m_pairsList->item(0)->text().toStdString(), "\tA\ta");
        // Each row carries both codes in one number, from * 256 + to: 65 * 256 + 97 = 16737.
        EXPECT_EQ(dlg.m_pairsList->item(0)->data(Qt::UserRole).toInt(), 65 * 256 + 97);
        edit(CCharTranslationsDlg::IDC_FROM_CHAR)->setText("E");
        dlg.OnUpdateFromChar();
        // The character is two bytes in UTF-8 but must be stored as the single byte e9, since a
        // pair maps one byte to one byte.
        edit(CCharTranslationsDlg::IDC_TO_CHAR)->setText(QString::fromUtf8("\u00e9"));
        dlg.OnUpdateToChar();
        EXPECT_EQ(dlg.m_pairs["45"], "e9");
        Photograph(dlg, "chartranslations");
        dlg.OnOK();
    });
    GetOperatorDialogs().translationContents();
    std::map<std::string, std::string> pairs;
    ASSERT_TRUE(frame().GetTranslationTables().ReadTableMap("Lower", pairs));
    EXPECT_EQ(pairs, (std::map<std::string, std::string>{{"41", "61"}, {"45", "e9"}}));
}

TEST_F(OptionsTest, TableNamesThatCannotBeSectionsAreRefused) {
    Start();
    Answer<CTranslationTablesDlg>([&](CTranslationTablesDlg& dlg) {
        // A "]" would end a section header early and "=" separates a key from its value, so such
        // names cannot be read back from an INI file. The empty name and "tables" are refused as
        // well.
        for (const char* bad : {"", "tables", "a]b", "x=y"}) {
            dlg.Item<QLineEdit>(CTranslationTablesDlg::IDC_NAME)->setText(bad);
            dlg.OnAdd();
        }
        dlg.Item<QLineEdit>(CTranslationTablesDlg::IDC_NAME)->setText("Upper");
        dlg.OnAdd();
        Photograph(dlg, "translationtables");
        // A single delete empties the list only if "Upper" is the sole table, so the final count
        // of 0 also shows that the four refused names were not added.
        dlg.OnDelete();
        EXPECT_FALSE(dlg.GetDlgItem(CTranslationTablesDlg::IDC_CONTENTS)->isEnabled());
        dlg.OnOK();
    });
    GetOperatorDialogs().translationTables();
    EXPECT_EQ(frame().GetTranslationTables().GetTableCount(), 0);
}

TEST_F(OptionsTest, PrintDataModesAreWrittenFromTheFunctionLists) {
    Start();
    const std::string ini = frame().GetQueueMgr().GetQueueIniPath("A");
    // The file has both insert flags set, but the list can show only one mode; bytes win over the
    // file.
    CIniFile(ini).WriteInt("Settings", "InsertBytes", 1);
    CIniFile(ini).WriteInt("Settings", "InsertFile", 1);
    Answer<CPrintDataDlg>([&](CPrintDataDlg& dlg) {
        Photograph(dlg, "printdata");
        EXPECT_EQ(dlg.m_insertModes->currentText().toStdString(), "Insert bytes");
        // Chosen by the stored item data, not by position or label; the value 2 ends up as
        // AppendFile=1.
        dlg.m_appendModes->setCurrentIndex(dlg.m_appendModes->findData(2));
        dlg.OnOK();
    });
    GetOperatorDialogs().printDataOptions("A");
    const CIniFile q(ini);
    EXPECT_EQ(q.GetInt("Settings", "InsertBytes", 9), 1);
    // OK writes each mode as a consistent set of flags, so the second insert flag from the start
    // is cleared.
    EXPECT_EQ(q.GetInt("Settings", "InsertFile", 9), 0);
    EXPECT_EQ(q.GetInt("Settings", "AppendFile", 9), 1);
    // No file name was given, so the placeholder is stored in its place.
    EXPECT_EQ(q.GetString("Settings", "AppendFilename"), "<none>");
}

// ---- Host access ----

TEST_F(OptionsTest, HostRuleIsStoredFromItsStarAndUnopenedPagesWriteNothing) {
    Start();
    const std::string access = app().GetAccessIniPath();
    // Fills the sections of the two pages that stay unopened. Both must survive OK unchanged,
    // although their pages had no chance to load them.
    testsupport::WriteFile(access, "[IP Rules]\nr1=10.*,1\n[Hostnames]\n10.0.0.1=alpha\n");
    Answer<CAccessSheet>([&](CAccessSheet& sheet) {
        CHostRules& page = sheet.m_hostRules;
        Photograph(sheet, "hostaccess");
        // What stands before the star is dropped: "ab*c" with access 0 is stored as "*c,0".
        page.Item<QLineEdit>(CHostRules::IDC_HOSTNAME)->setText("ab*c");
        page.m_access->setCurrentIndex(page.m_access->findData(0));
        page.OnAdd();
        page.Item<QLineEdit>(CHostRules::IDC_HOSTNAME)->setText("a,b");
        page.OnAdd(); // refused: "," separates the stored fields
        sheet.OnOK();
    });
    GetOperatorDialogs().hostAccess();
    const CIniFile ini(access);
    EXPECT_EQ(ini.GetString("Host Rules", "r1"), "*c,0");
    // The refused "a,b" must not take up a rule number either.
    EXPECT_TRUE(ini.GetString("Host Rules", "r2").empty());
    EXPECT_EQ(ini.GetString("IP Rules", "r1"), "10.*,1");
    EXPECT_EQ(ini.GetString("Hostnames", "10.0.0.1"), "alpha");
    // The sheet stores its default access on OK, although the test never touches that setting.
    EXPECT_EQ(ini.GetString("Settings", "DefaultAccess"), "1");
}

TEST_F(OptionsTest, CancelAfterSwitchingPagesKeepsTheLeftPageSavedOnly) {
    Start();
    const std::string access = app().GetAccessIniPath();
    Answer<CAccessSheet>([&](CAccessSheet& sheet) {
        CHostRules& page = sheet.m_hostRules;
        page.Item<QCheckBox>(CRulesPage::IDC_ENABLE)->setChecked(true);
        // setChecked does not emit clicked, so the handler has to be called by hand.
        page.OnEnableClicked();
        page.Item<QLineEdit>(CHostRules::IDC_HOSTNAME)->setText("*.example");
        page.m_access->setCurrentIndex(page.m_access->findData(1));
        page.OnAdd();
        // Switching away saves the page being left, so its rule is on disk before the sheet is
        // cancelled.
        sheet.SetActivePage(1);
        // The check made on the first page shows up here too: the pages share one enable state.
        EXPECT_TRUE(sheet.m_ipRules.Item<QCheckBox>(CRulesPage::IDC_ENABLE)->isChecked());
        Photograph(sheet, "hostaccess-iprules");
        sheet.SetActivePage(2);
        Photograph(sheet, "hostaccess-hostnames");
        sheet.OnCancel();
    });
    GetOperatorDialogs().hostAccess();
    const CIniFile ini(access);
    // Cancel does not take back the rule saved by the page switch, but the shared enable state is
    // written only on OK and so stays unset.
    EXPECT_EQ(ini.GetString("Host Rules", "r1"), "*.example,1");
    EXPECT_TRUE(ini.GetString("Settings", "AccessEnabled").empty());
}

// ---- Styles ----

TEST_F(OptionsTest, StyleCopiedFromOneQueueAndAppliedToAnotherKeepsItsOwnKeys) {
    Start();
    CQueueMgr& queues = frame().GetQueueMgr();
    {
        // A supplies the style, B receives it. Their Seqno values differ, 40 and 7, so a copied
        // counter would be noticed, and B has a font and bytes that the test does not give to A.
        CIniFile a(queues.GetQueueIniPath("A"));
        a.WriteString("Settings", "Device", "Laser,CUPS,CUPS:");
        a.WriteInt("Settings", "Seqno", 40);
        a.WriteString("Margins", "Top", "1.5");
        CIniFile b(queues.GetQueueIniPath("B"));
        b.WriteInt("Settings", "Seqno", 7);
        b.WriteString("Font", "Face", "Courier");
        b.WriteString("Bytes", "InsertBytes", "1b45");
    }
    // There is no style to use yet, so the command starts out disabled.
    EXPECT_FALSE(frame().FindActions(ID_USE_STYLES).front()->isEnabled());
    Answer<CStylesDlg>([&](CStylesDlg& dlg) {
        dlg.Item<QLineEdit>(CStylesDlg::IDC_NAME)->setText("styles"); // the index section
        dlg.OnAdd();
        dlg.Item<QLineEdit>(CStylesDlg::IDC_NAME)->setText("Office");
        dlg.OnAdd();
        dlg.OnAdd();
        // Both the style and the source queue must be selected before OnCopy takes over the
        // queue's settings.
        dlg.m_styleList->setCurrentRow(0);
        dlg.m_queueList->setCurrentIndex(dlg.m_queueList->findText("A"));
        dlg.OnCopy();
        Photograph(dlg, "styles");
        dlg.OnOK();
    });
    GetOperatorDialogs().manageStyles();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), LoadString(390)), 1);
    const CIniFile styles(app().GetStylesIniPath());
    // The index entry of a style holds the name of the queue it was copied from.
    EXPECT_EQ(styles.GetString("Styles", "Office"), "A");
    EXPECT_TRUE(styles.GetString("Styles", "styles").empty());
    // The job counter belongs to the queue and is left out of the style. Handing it on would
    // change the job numbering of another queue.
    EXPECT_TRUE(styles.GetString("Office", "Seqno").empty());
    // The enabled state is worked out again only here. A command can have several entries, so each
    // one is checked.
    frame().UpdateMenus();
    for (QAction* entry : frame().FindActions(ID_USE_STYLES))
        EXPECT_TRUE(entry->isEnabled());

    Answer<CUseStyleDlg>([&](CUseStyleDlg& dlg) {
        EXPECT_EQ(dlg.m_styleList->currentText().toStdString(), "Office");
        EXPECT_EQ(dlg.m_queueList->currentText().toStdString(), "A");
        // The dialog opens with A selected, so the target has to be changed to B before OK.
        dlg.m_queueList->setCurrentIndex(dlg.m_queueList->findText("B"));
        Photograph(dlg, "usestyle");
        dlg.OnOK();
    });
    GetOperatorDialogs().useStyles();
    const CIniFile b(queues.GetQueueIniPath("B"));
    // Applying a style merges it into the queue: the device and top margin now come from A, while
    // the counter, font and bytes of B keep their values.
    EXPECT_EQ(b.GetString("Settings", "Device"), "Laser,CUPS,CUPS:");
    EXPECT_EQ(b.GetString("Margins", "Top"), "1.5");
    EXPECT_EQ(b.GetInt("Settings", "Seqno", 0), 7);
    EXPECT_EQ(b.GetString("Font", "Face"), "Courier");
    EXPECT_EQ(b.GetString("Bytes", "InsertBytes"), "1b45");
}

} // namespace
