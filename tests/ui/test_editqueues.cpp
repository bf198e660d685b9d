// The Edit Queues dialog on a running server's real queue.ini files, with a private CUPS
// scheduler for the printer: what the queue list, the type radios, the flags, OK and
// Cancel write, the printer binding, the setup doors and the commands that open it.
#include "common/inifile.h"
#include "common/stringtable.h"
#include "platform/devmode.h"
#include "platform/printers.h"
#include "server/queuemgr.h"
#include "tests/cupsfixture.h"
#include "tests/serverfixture.h"
#include "ui/cmdtarget.h"
#include "ui/createqueuedlg.h"
#include "ui/document.h"
#include "ui/editqueuesdlg.h"
#include "ui/filtersetupdlg.h"
#include "ui/notifycombo.h"
#include "ui/operatordialogs.h"
#include "ui/passthroughdlg.h"
#include "ui/textsetupdlg.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

using testsupport::CupsScheduler;
using testsupport::ReadFile;
using testsupport::ServerConfig;

// The scheduler is built at the first call and then shared by the tests of this process, so a
// printer that one test adds is still there for the next. Tests therefore use printer names of
// their own, "Gone" and "Front".
CupsScheduler& Cups() {
    static CupsScheduler scheduler;
    return scheduler;
}

// Stands in for the queue status window: keeps the status records it is given.
class RecordingDoc : public CDocument {
public:
    RecordingDoc() : CDocument(IDR_QSTATUS) {}
    // Flattens a record to its action, a blank and the queue name: Action UpdateQueue with
    // QueueName Laser is kept as "UpdateQueue Laser". A field the record lacks counts as empty,
    // but the blank stays.
    void ApplyStatus(const CStatusRecord& record) override {
        const auto action = record.find("Action");
        const auto queue = record.find("QueueName");
        records.push_back((action == record.end() ? "" : action->second) + " " +
                          (queue == record.end() ? "" : queue->second));
    }
    std::vector<std::string> records;
};

class EditQueues : public testsupport::ServerFixture {
protected:
    // The order matters: the server must run before the document is registered and the queues' own
    // notices are dropped, and the message box responder comes last. A failed scheduler check
    // leaves at once, before a server is started.
    void SetUp() override {
        ASSERT_TRUE(Cups().ok()) << Cups().error();
        platform::InstallPrinterSections();
        ServerConfig c;
        // The number is the queue's Type: 0 is text, 1 raw and 2 filter. Type 3 has no radio
        // button in the dialog, which is what Quorvex is here for. The names are deliberately not
        // in the order the list shows them.
        c.queues = {{"Text", 0}, {"Laser", 1}, {"Filter", 2}, {"Quorvex", 3}};
        StartServer(c);
        app().RegisterDocument(IDR_QSTATUS, &doc);
        // The condition never holds, so this waits out its whole limit and lets late notices
        // arrive. Clearing the records without this wait could leave a creation notice to be
        // counted as the test's own.
        WaitFor([] { return false; }, 50);
        doc.records.clear(); // the queues' creation is not ours
        installed = GetOperatorDialogs();
        // The responder reads answer at the moment a box appears, so a test can change the reply
        // between two steps. It holds a pointer to the fixture and therefore has to be taken out
        // in TearDown().
        platform::SetMessageBoxResponder([this](const std::string& text, UINT) {
            shown.push_back(text);
            return answer;
        });
    }
    // The document and both responders refer to members of this fixture, so they are detached
    // while those members still exist. The server goes down last.
    void TearDown() override {
        app().UnregisterDocument(IDR_QSTATUS);
        platform::SetMessageBoxResponder(nullptr);
        platform::SetDialogResponder(nullptr);
        GetOperatorDialogs() = installed; // what a test replaced must not reach the next
        ServerFixture::TearDown();
    }
    std::string Ini(const std::string& queue) { return QueueDir(queue) + "/queue.ini"; }
    // The cast is unchecked: the id must belong to a check box, and Radio() and PrinterText() ask
    // the same of theirs.
    QCheckBox* Box(CEditQueuesDlg& d, int id) { return static_cast<QCheckBox*>(d.GetDlgItem(id)); }
    QRadioButton* Radio(CEditQueuesDlg& d, int id) {
        return static_cast<QRadioButton*>(d.GetDlgItem(id));
    }
    std::string PrinterText(CEditQueuesDlg& d) {
        return static_cast<QLabel*>(d.GetDlgItem(CEditQueuesDlg::IDC_PRINTER_TEXT))
            ->text()
            .toStdString();
    }
    // Calls OnInitDialog() directly instead of running the dialog, so no modal loop blocks the
    // test. The name has to be set first, because the initialisation picks the queue to show from
    // it.
    void Open(CEditQueuesDlg& d, const std::string& queue) {
        d.SetQueueName(queue);
        d.OnInitDialog();
    }
    // The operator picks a queue from the list: drop-down, choice, close-up.
    void Choose(CEditQueuesDlg& d, const std::string& queue) {
        // setCurrentIndex() alone does not play an operator's choice, so the list's signals are
        // raised by hand around it: DropDown() saves the queue shown so far, CloseUp() brings in
        // the chosen one. The wait allows for a load that does not happen within the signal. Its
        // result is dropped; a choice that never arrives shows in the caller's own checks.
        emit d.QueueList()->DropDown();
        d.QueueList()->setCurrentIndex(d.QueueList()->findText(QString::fromStdString(queue)));
        emit d.QueueList()->CloseUp();
        WaitFor([&] { return d.GetQueueName() == queue; }, 1000);
    }
    // The queue's CUPS printer as the printer-setup dialog writes it.
    std::string CupsDevice(const std::string& name) { return name + ",CUPS,CUPS:"; }

    RecordingDoc doc;
    OperatorDialogs installed;
    std::vector<std::string> shown;
    int answer = platform::IDOK;
};

TEST_F(EditQueues, OpensOnTheNamedQueueElseTheFirst) {
    // Each pair is the name asked for and the queue shown. An empty name, an unknown one and
    // "laser" in the wrong case all fall back to the first list entry, so names are matched with
    // case.
    const std::pair<const char*, const char*> cases[] = {
        {"Laser", "Laser"}, {"", "Filter"}, {"Nope", "Filter"}, {"laser", "Filter"}};
    for (const auto& [asked, shownQueue] : cases) {
        CEditQueuesDlg d;
        Open(d, asked);
        EXPECT_EQ(d.GetQueueName(), shownQueue) << asked;
        EXPECT_EQ(d.QueueList()->currentText().toStdString(), shownQueue) << asked;
    }
    CEditQueuesDlg d;
    Open(d, "Laser");
    // The list is in alphabetical order, not in that of the configuration: Filter, Laser, Quorvex,
    // Text. "Filter" is therefore the fallback above, although "Text" was configured first.
    EXPECT_EQ(d.QueueList()->itemText(0), "Filter");
    EXPECT_EQ(d.QueueList()->itemText(3), "Text");
    EXPECT_TRUE(Radio(d, CEditQueuesDlg::IDC_TYPE_RAW)->isChecked());
}

TEST_F(EditQueues, TheListSavesPendingChangesOnDropDownOnly) {
    // Hold is set to 0 before the snapshots are taken, so the box starts unchecked and the later
    // click must turn the stored 0 into 1.
    CIniFile(Ini("Laser")).WriteInt("Settings", "Hold", 0);
    const std::string laser = ReadFile(Ini("Laser"));
    const std::string text = ReadFile(Ini("Text"));
    CEditQueuesDlg d;
    Open(d, "Laser");
    // A drop-down with no change writes nothing.
    Choose(d, "Laser");
    EXPECT_EQ(ReadFile(Ini("Laser")), laser);
    EXPECT_TRUE(doc.records.empty());

    // A change is written to the queue shown when the list drops down.
    Box(d, CEditQueuesDlg::IDC_HOLD)->click();
    EXPECT_TRUE(d.m_changed);
    Choose(d, "Text");
    EXPECT_EQ(CIniFile(Ini("Laser")).GetInt("Settings", "Hold", -1), 1);
    // The earlier drop-down without a change sent nothing, so this one save accounts for the only
    // record. It names Laser, the queue being left, not Text, the one being loaded.
    EXPECT_EQ(doc.records, std::vector<std::string>{"UpdateQueue Laser"});
    EXPECT_FALSE(Box(d, CEditQueuesDlg::IDC_HOLD)->isChecked());
    EXPECT_TRUE(Radio(d, CEditQueuesDlg::IDC_TYPE_TEXT)->isChecked());

    // Choosing again without a change writes nothing.
    const std::string laserNow = ReadFile(Ini("Laser"));
    Choose(d, "Laser");
    Choose(d, "Text");
    EXPECT_EQ(ReadFile(Ini("Laser")), laserNow);
    EXPECT_EQ(ReadFile(Ini("Text")), text);
    // Still the one record from the first save: loading a queue into the controls must not itself
    // count as a change, or each switch would write and notify again.
    EXPECT_EQ(doc.records.size(), 1u);

    // A choice made with the keys, without the list, saves and loads the same way.
    Box(d, CEditQueuesDlg::IDC_HOLD)->click();
    const int laserAt = d.QueueList()->findText("Laser");
    // Qt does not emit activated() for an index set from code, so it is raised by hand as the
    // keyboard would. No DropDown() or CloseUp() takes part, and the checks follow without a wait
    // because saving and loading happen inside the signal.
    d.QueueList()->setCurrentIndex(laserAt);
    emit d.QueueList()->activated(laserAt);
    EXPECT_EQ(CIniFile(Ini("Text")).GetInt("Settings", "Hold", -1), 1);
    EXPECT_EQ(d.GetQueueName(), "Laser");
    EXPECT_TRUE(Radio(d, CEditQueuesDlg::IDC_TYPE_RAW)->isChecked());
}

TEST_F(EditQueues, CancelWritesNothingOkWritesAndPosts) {
    const std::string before = ReadFile(Ini("Laser"));
    {
        CEditQueuesDlg d;
        Open(d, "Laser");
        Box(d, CEditQueuesDlg::IDC_HOLD)->click();
        Radio(d, CEditQueuesDlg::IDC_TYPE_FILTER)->click();
        // "idle" is a marker: a check for print jobs would overwrite it. After Cancel it must
        // still stand once the wait has run out, while after OK further down it must give way to
        // the idle prompt.
        frame().SetStatusText("idle");
        d.OnCancel();
        WaitFor([] { return false; }, 100);
        EXPECT_EQ(frame().GetStatusText(), "idle");
    }
    EXPECT_EQ(ReadFile(Ini("Laser")), before);
    EXPECT_TRUE(doc.records.empty());

    CEditQueuesDlg d;
    Open(d, "Laser");
    // The flag's starting state is read, not assumed; the test then expects its opposite. Below,
    // the old state is also the default given to GetBool(), so a key that was never written fails
    // the check too.
    const bool enabled = Box(d, CEditQueuesDlg::IDC_ENABLED)->isChecked();
    Box(d, CEditQueuesDlg::IDC_ENABLED)->click();
    Box(d, CEditQueuesDlg::IDC_HOLD)->click();
    Radio(d, CEditQueuesDlg::IDC_TYPE_FILTER)->click();
    frame().SetStatusText("idle");
    d.OnOK();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const CIniFile ini(Ini("Laser"));
    EXPECT_EQ(ini.GetInt("Settings", "Type", -1), 2);
    EXPECT_EQ(ini.GetBool("Settings", "Enabled", enabled), !enabled);
    EXPECT_EQ(ini.GetInt("Settings", "Hold", -1), 1);
    EXPECT_FALSE(ini.GetString("Settings", "Running").empty());
    // One OK sends two notices: one for saving the change, as in the list test, and one from OK
    // itself. The unchanged OK below adds just its own, which makes three.
    EXPECT_EQ(doc.records, (std::vector<std::string>{"UpdateQueue Laser", "UpdateQueue Laser"}));
    // The check for print jobs runs (its pass leaves the idle prompt).
    EXPECT_TRUE(WaitFor([&] { return frame().GetStatusText() == LoadString(57345); }));

    // Without a change, OK still tells the windows and writes nothing.
    const std::string now = ReadFile(Ini("Laser"));
    CEditQueuesDlg again;
    Open(again, "Laser");
    again.OnOK();
    EXPECT_EQ(ReadFile(Ini("Laser")), now);
    EXPECT_EQ(doc.records.size(), 3u);
}

TEST_F(EditQueues, AnUnknownTypeShowsNoRadioAndRoundTrips) {
    std::vector<std::string> opened;
    // Notes which setup dialog was about to open and cancels it, so that no test waits for an
    // operator. Any other kind of dialog is cancelled without a note.
    platform::SetDialogResponder([&](QDialog& dialog) {
        if (dynamic_cast<CTextSetupDlg*>(&dialog))
            opened.push_back("text");
        else if (dynamic_cast<CPassThroughDlg*>(&dialog))
            opened.push_back("pass-through");
        else if (dynamic_cast<CFilterSetupDlg*>(&dialog))
            opened.push_back("filter");
        return platform::IDCANCEL;
    });
    CEditQueuesDlg d;
    Open(d, "Quorvex");
    for (int id : {CEditQueuesDlg::IDC_TYPE_TEXT, CEditQueuesDlg::IDC_TYPE_RAW,
                   CEditQueuesDlg::IDC_TYPE_FILTER})
        EXPECT_FALSE(Radio(d, id)->isChecked()) << id;
    // With no radio checked there is no type to set up, so the button must open nothing.
    d.OnQueueSetup();
    EXPECT_TRUE(opened.empty());
    Box(d, CEditQueuesDlg::IDC_HOLD)->click();
    d.OnOK();
    // Hold was changed, so the queue really is saved here; the type must come back as 3 and not as
    // a default taken from the three unchecked radios.
    EXPECT_EQ(CIniFile(Ini("Quorvex")).GetInt("Settings", "Type", -1), 3);

    // Queue Setup follows the radio as clicked, stored or not.
    CEditQueuesDlg e;
    Open(e, "Quorvex");
    const std::pair<int, const char*> radios[] = {{CEditQueuesDlg::IDC_TYPE_RAW, "pass-through"},
                                                  {CEditQueuesDlg::IDC_TYPE_FILTER, "filter"},
                                                  {CEditQueuesDlg::IDC_TYPE_TEXT, "text"}};
    for (const auto& [id, name] : radios) {
        Radio(e, id)->click();
        e.OnQueueSetup();
        EXPECT_EQ(opened.back(), name);
    }
    // The clicks above are pending only. This dialog is never closed with OK, so the stored type
    // must still be 3.
    EXPECT_EQ(CIniFile(Ini("Quorvex")).GetInt("Settings", "Type", -1), 3);
}

TEST_F(EditQueues, APrinterGoneFromCupsIsClearedOnOpen) {
    // Adding the printer and then deleting it leaves a name the scheduler once knew and no longer
    // has.
    ASSERT_EQ(Cups().AddRawPrinter("Gone"), "");
    ASSERT_EQ(Cups().RunTool("lpadmin", {"-x", "Gone"}), 0);
    CIniFile ini(Ini("Laser"));
    ini.WriteString("Settings", "Device", CupsDevice("Gone"));
    // The size counts bytes and the text holds two hex digits for each, so 68 bytes take 136
    // digits. The pair has to agree to look like a stored printer mode.
    ini.WriteInt("Settings", "ModeSize", 68);
    ini.WriteString("Settings", "ModeBytes", std::string(136, '0'));
    // Cancel declines to select another printer, so the opening only clears the old binding.
    answer = platform::IDCANCEL;
    CEditQueuesDlg d;
    Open(d, "Laser");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], "Printer 'Gone' is no longer defined\nClick OK to select a new "
                        "printer\nClick Cancel to continue");
    const CIniFile after(Ini("Laser"));
    // All three keys go together, since mode bytes without their device would describe a printer
    // the queue no longer has.
    for (const char* key : {"Device", "ModeSize", "ModeBytes"})
        EXPECT_TRUE(after.GetString("Settings", key).empty()) << key;
}

TEST_F(EditQueues, PrinterSetupWritesAtOnceAndOffersToStartTheQueue) {
    ASSERT_EQ(Cups().AddRawPrinter("Front"), "");
    // The queue is switched off first, so that the offer to start it has a visible effect: No must
    // leave it off, Yes must turn it on.
    frame().GetQueueMgr().SetQueueEnabled("Laser", FALSE);
    CEditQueuesDlg d;
    Open(d, "Laser");
    Box(d, CEditQueuesDlg::IDC_HOLD)->click(); // pending: Printer Setup leaves it as clicked

    // A cancelled Print Setup writes nothing.
    const std::string before = ReadFile(Ini("Laser"));
    platform::SetDialogResponder([](QDialog&) { return platform::IDCANCEL; });
    d.OnPrinterSetup();
    EXPECT_EQ(ReadFile(Ini("Laser")), before);

    platform::SetDialogResponder([](QDialog& dialog) {
        // The print setup is recognised by its child box named "destination". A dialog without one
        // is cancelled, so an unexpected dialog cannot hold up the test.
        auto* destination = dialog.findChild<QComboBox*>("destination");
        if (!destination)
            return platform::IDCANCEL;
        destination->setCurrentIndex(destination->findText("Front"));
        return platform::IDOK;
    });
    answer = platform::IDNO;
    shown.clear();
    d.OnPrinterSetup();
    const CIniFile ini(Ini("Laser"));
    EXPECT_EQ(ini.GetString("Settings", "Device"), CupsDevice("Front"));
    // Only a lower bound is checked, because a printer mode may be longer than 68 bytes. The
    // decoding below shows that the stored bytes are usable and name the same printer.
    EXPECT_GE(ini.GetInt("Settings", "ModeSize", 0), 68);
    platform::DevMode dm;
    EXPECT_TRUE(platform::DecodeDevMode(frame().GetQueueMgr().LoadDevMode("Laser"), dm));
    EXPECT_EQ(dm.dmDeviceName, "Front");
    EXPECT_EQ(PrinterText(d), "Front, CUPS:");
    EXPECT_EQ(shown,
              std::vector<std::string>{"Would you like to start printing with this queue now?"});
    EXPECT_TRUE(Box(d, CEditQueuesDlg::IDC_HOLD)->isChecked());
    EXPECT_FALSE(frame().GetQueueMgr().IsQueueEnabled("Laser"));

    // Yes starts it and shows it started.
    answer = platform::IDYES;
    d.OnPrinterSetup();
    EXPECT_TRUE(frame().GetQueueMgr().IsQueueEnabled("Laser"));
    EXPECT_TRUE(frame().GetQueueMgr().IsQueueRunning("Laser"));
    EXPECT_TRUE(Box(d, CEditQueuesDlg::IDC_ENABLED)->isChecked());
    EXPECT_TRUE(Box(d, CEditQueuesDlg::IDC_RUNNING)->isChecked());

    // Reopened, the queue shows its printer.
    CEditQueuesDlg again;
    Open(again, "Laser");
    EXPECT_EQ(PrinterText(again), "Front, CUPS:");
}

TEST_F(EditQueues, PrintDataOptionsWaitsForItsDialog) {
    // An empty slot means there is no dialog to open, and the button is set accordingly when the
    // dialog is initialised. A second dialog is therefore opened after the slot is filled.
    // TearDown() puts the installed slots back.
    GetOperatorDialogs().printDataOptions = nullptr;
    CEditQueuesDlg d;
    Open(d, "Filter");
    auto* button = static_cast<QPushButton*>(d.GetDlgItem(CEditQueuesDlg::IDC_PRINT_DATA));
    EXPECT_FALSE(button->isEnabled());
    std::vector<std::string> asked;
    GetOperatorDialogs().printDataOptions = [&](const std::string& q) { asked.push_back(q); };
    CEditQueuesDlg e;
    Open(e, "Filter");
    button = static_cast<QPushButton*>(e.GetDlgItem(CEditQueuesDlg::IDC_PRINT_DATA));
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(asked, std::vector<std::string>{"Filter"});
}

TEST_F(EditQueues, TheCommandAndNewQueueRunTheDialog) {
    // The installed slot (tests elsewhere replace it) opens this dialog.
    GetOperatorDialogs().editQueues = [](const std::string& q) { RunEditQueues(q); };
    std::vector<std::string> opened;
    platform::SetDialogResponder([&](QDialog& dialog) {
        if (auto* edit = dynamic_cast<CEditQueuesDlg*>(&dialog)) {
            opened.push_back(edit->GetQueueName());
            edit->OnOK();
            return platform::IDOK;
        }
        return platform::IDCANCEL;
    });
    // The menus are refreshed first, so the enabled state read next reflects the slot set above.
    frame().UpdateMenus();
    EXPECT_TRUE(frame().FindActions(ID_EDIT_QUEUES).front()->isEnabled());
    frame().OnCommand(ID_EDIT_QUEUES);
    EXPECT_EQ(opened, std::vector<std::string>{"Filter"});

    // New queue: each created queue is shown on its own; OK there asks for the next
    // queue, Cancel ends the loop.
    opened.clear();
    int creates = 0;
    // The run goes: create New1, edit it, OK; create New2, edit it, Cancel. Only the first edit is
    // answered with OK, so the loop ends with two queues created and both shown.
    platform::SetDialogResponder([&](QDialog& dialog) {
        if (auto* create = dynamic_cast<CCreateQueueDlg*>(&dialog)) {
            const std::string name = "New" + std::to_string(++creates);
            create->NameEdit()->setText(QString::fromStdString(name));
            create->DirEdit()->setText(QString::fromStdString(root() + "/" + name));
            create->accept();
            return platform::IDOK;
        }
        // The cast is to a reference, so any dialog other than the two expected throws and fails
        // the test.
        auto& edit = dynamic_cast<CEditQueuesDlg&>(dialog);
        opened.push_back(edit.GetQueueName());
        if (creates == 1) {
            edit.OnOK();
            return platform::IDOK;
        }
        edit.OnCancel();
        return platform::IDCANCEL;
    });
    // Ending the loop with Cancel still counts as success, because queues were created on the way.
    EXPECT_TRUE(frame().GetQueueMgr().NewQueue());
    EXPECT_EQ(creates, 2);
    EXPECT_EQ(opened, (std::vector<std::string>{"New1", "New2"}));
}

TEST_F(EditQueues, Screenshot) {
    CIniFile(Ini("Text")).WriteString("Settings", "Device", "");
    CEditQueuesDlg d;
    Open(d, "Text");
    d.adjustSize();
    EXPECT_TRUE(d.grab().save(QString(VOLEN_BINARY_DIR) + "/edit-queues.png"));
}

} // namespace
