// CEditQueuesDlg: showing and changing a queue's definition.
#include "ui/editqueuesdlg.h"

#include "common/inifile.h"
#include "common/stringtable.h"
#include "platform/devmode.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "server/mainframe.h"
#include "server/queuehelpers.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "server/stringids.h"
#include "ui/dataexchange.h"
#include "ui/filtersetupdlg.h"
#include "ui/helpdocs.h"
#include "ui/notifycombo.h"
#include "ui/operatordialogs.h"
#include "ui/passthroughdlg.h"
#include "ui/sortedinsert.h"
#include "ui/textsetupdlg.h"
#include "ui/uitext.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Shows one queue's type, flags and printer and writes the operator's changes back to that queue's
// ini file. LoadQueue turns the file into fields and the fields into controls; SaveQueue goes the
// other way. m_queueName ties the two together: it must still name the old queue while pending
// changes are saved, and takes the new name once the list has closed. Type and flag clicks just
// set m_changed, while OnPrinterSetup writes at once and may load the queue again.
constexpr char kHelpPage[] = "editqueues.html";
constexpr const char* kSettings = "Settings";

CQueueMgr* QueueMgr() {
    // Null while there is no main window, so callers test the result before using it.
    CMainFrame* frame = GetMainFrame();
    return frame ? &frame->GetQueueMgr() : nullptr;
}

// "name,driver,port" as the operator reads it: "name, port".
std::string PrinterText(const std::string& device) {
    // Cuts at the first and the last comma, which drops the driver: "Laser,winspool,LPT1:" gives
    // "Laser, LPT1:".
    return device.substr(0, device.find(',')) + ", " + device.substr(device.rfind(',') + 1);
}

} // namespace

int RunEditQueues(const std::string& queue) {
    CEditQueuesDlg dialog;
    dialog.SetQueueName(queue);
    return dialog.DoModal();
}

CEditQueuesDlg::CEditQueuesDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Edit Queues");
    m_queueList = new CNotifyComboBox(this);
    m_typeRadios[0] = new QRadioButton("Print text, allows font selection, page setup", this);
    m_typeRadios[1] = new QRadioButton("Pass data directly to the printer (raw)", this);
    m_typeRadios[2] = new QRadioButton("Run a local filter program on the file", this);
    m_queueSetup = new QPushButton("&Queue Setup", this);
    m_printData = new QPushButton("Print &Data Options", this);
    // "&Resume processing" has the R.
    m_printerSetup = new QPushButton("&Printer Setup", this);
    m_printerLabel = new QLabel(ToQt(LoadString(IDS_WINDOWS_DEFAULT_PRINTER)), this);
    m_enabledBox = new QCheckBox("&Enable this queue to receive requests", this);
    m_runningBox = new QCheckBox("&Resume processing on queue (suspend if off)", this);
    m_holdBox = new QCheckBox("&Hold print jobs, operator controlled", this);
    for (QPushButton* b : {m_queueSetup, m_printData, m_printerSetup})
        b->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);

    // The queue, its type with the setup buttons, its printer, its flags.
    auto* layout = new QVBoxLayout(this);
    auto* queueRow = new QHBoxLayout;
    queueRow->addWidget(new QLabel("Select a queue", this));
    queueRow->addWidget(m_queueList, 1);
    layout->addLayout(queueRow);
    auto* types = new QGroupBox("Queue types", this);
    auto* typeLayout = new QVBoxLayout(types);
    for (QRadioButton* radio : m_typeRadios)
        typeLayout->addWidget(radio);
    auto* setupRow = new QHBoxLayout;
    setupRow->addWidget(m_queueSetup);
    setupRow->addWidget(m_printData);
    setupRow->addStretch();
    typeLayout->addLayout(setupRow);
    layout->addWidget(types);
    auto* printerRow = new QHBoxLayout;
    printerRow->addWidget(m_printerSetup);
    printerRow->addWidget(new QLabel("Printer:", this));
    printerRow->addWidget(m_printerLabel, 1);
    layout->addLayout(printerRow);
    auto* general = new QGroupBox("General Setup", this);
    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->addWidget(m_enabledBox);
    generalLayout->addWidget(m_runningBox);
    generalLayout->addWidget(m_holdBox);
    layout->addWidget(general);
    layout->addWidget(buttons);

    connect(m_queueList, &CNotifyComboBox::DropDown, this, [this] {
        m_listShown = true;
        OnQueueDropDown();
    });
    connect(m_queueList, &CNotifyComboBox::CloseUp, this, [this] {
        // A choice made with the keys on the closed list had no drop-down to save first.
        if (!m_listShown)
            OnQueueDropDown();
        m_listShown = false;
        OnQueueCloseUp();
    });
    connect(m_typeRadios[0], &QRadioButton::clicked, this, &CEditQueuesDlg::OnTypeText);
    connect(m_typeRadios[1], &QRadioButton::clicked, this, &CEditQueuesDlg::OnTypeRaw);
    connect(m_typeRadios[2], &QRadioButton::clicked, this, &CEditQueuesDlg::OnTypeFilter);
    for (QCheckBox* box : {m_enabledBox, m_runningBox, m_holdBox})
        connect(box, &QCheckBox::clicked, this, &CEditQueuesDlg::OnFlagClicked);
    connect(m_queueSetup, &QPushButton::clicked, this, &CEditQueuesDlg::OnQueueSetup);
    connect(m_printData, &QPushButton::clicked, this, &CEditQueuesDlg::OnPrintDataOptions);
    connect(m_printerSetup, &QPushButton::clicked, this, &CEditQueuesDlg::OnPrinterSetup);
    connect(buttons, &QDialogButtonBox::accepted, this, &CEditQueuesDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &CEditQueuesDlg::OnCancel);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage(kHelpPage); });
}

// Gives null for an id that has no case here, such as that of a standard button.
QWidget* CEditQueuesDlg::GetDlgItem(int id) const {
    switch (id) {
    case IDC_QUEUE_LIST:
        return m_queueList;
    case IDC_TYPE_TEXT:
        return m_typeRadios[0];
    case IDC_TYPE_RAW:
        return m_typeRadios[1];
    case IDC_TYPE_FILTER:
        return m_typeRadios[2];
    case IDC_PRINTER_TEXT:
        return m_printerLabel;
    case IDC_PRINTER_SETUP:
        return m_printerSetup;
    case IDC_ENABLED:
        return m_enabledBox;
    case IDC_RUNNING:
        return m_runningBox;
    case IDC_QUEUE_SETUP:
        return m_queueSetup;
    case IDC_PRINT_DATA:
        return m_printData;
    case IDC_HOLD:
        return m_holdBox;
    default:
        return nullptr;
    }
}

int CEditQueuesDlg::DoModal() {
    // Loading happens before the dialog runs, so the question about a missing printer can appear
    // ahead of the dialog itself.
    OnInitDialog();
    return platform::ExecDialog(*this);
}

void CEditQueuesDlg::OnInitDialog() {
    // 2-3. Every queue, sorted; the one asked for, else the first.
    m_queueList->clear();
    int selected = -1;
    const CServerApp& app = GetServerApp();
    for (const std::string& name : app.GetQueueNames()) {
        const int at = InsertSortedNoCase(*m_queueList, ToQt(name));
        // A name inserted at or above the remembered row pushes it down by one: with the wanted
        // queue in row 1, an insert at row 0 makes it row 2. While nothing is found, -1 is below
        // every row and stays.
        if (selected >= at)
            ++selected;
        if (!m_queueName.empty() && name == m_queueName)
            selected = at;
    }
    // The name must follow the row here, or LoadQueue would show settings for a queue other than
    // the one selected.
    if (selected < 0) {
        selected = 0;
        m_queueName = m_queueList->count() > 0 ? FromQt(m_queueList->itemText(0)) : "";
    }
    m_queueList->setCurrentIndex(m_queueList->count() > 0 ? selected : -1);

    // Print Data Options opens a dialog another module installs.
    m_printData->setEnabled(GetOperatorDialogs().printDataOptions != nullptr);

    // 4. The queue's settings.
    LoadQueue();
}

void CEditQueuesDlg::DoDataExchange(CDataExchange& dx) {
    DDX_Check(dx, m_enabledBox, m_Enabled);
    // The printer text goes one way, from field to label; handlers that change the printer set
    // m_printerText themselves.
    if (!dx.m_bSaveAndValidate)
        m_printerLabel->setText(ToQt(m_printerText));
    DDX_Check(dx, m_runningBox, m_Running);
    DDX_Check(dx, m_holdBox, m_Hold);
}

BOOL CEditQueuesDlg::UpdateData(bool saveAndValidate) {
    // The leading :: is needed: the member of the same name hides the free function, and the call
    // would not compile.
    return ::UpdateData(saveAndValidate, [this](CDataExchange& dx) { DoDataExchange(dx); });
}

void CEditQueuesDlg::CheckTypeRadio(std::int16_t type) {
    // The place in the array is the type number, so type 1 checks the second button and type 7
    // checks none.
    for (int i = 0; i < 3; ++i) {
        // Auto-exclusive buttons cannot all be cleared: a type without a button shows none.
        m_typeRadios[i]->setAutoExclusive(false);
        m_typeRadios[i]->setChecked(i == type);
        m_typeRadios[i]->setAutoExclusive(true);
    }
}

void CEditQueuesDlg::LoadQueue() {
    CQueueMgr* qm = QueueMgr();
    if (!qm)
        return;

    // 1-2. The type.
    m_Enabled = m_Running = m_Hold = FALSE;
    m_printerText.clear();
    // Kept as returned even when no button matches, so saving a changed flag writes the same type
    // back.
    m_queueType = static_cast<std::int16_t>(qm->GetQueueType(m_queueName));
    CheckTypeRadio(m_queueType);

    // 3. The flags.
    const std::string iniPath = qm->GetQueueIniPath(m_queueName);
    const CIniFile ini(iniPath);
    m_Enabled = CQueueMgr::IsEnabled(ini);
    m_Running = CQueueMgr::IsRunning(ini);
    m_Hold = CQueueMgr::IsHeld(ini);

    // 4. The queue's printer, else the Windows default printer.
    std::string device = ini.GetString(kSettings, "Device");
    // The default printer serves the check and the text below; it is not written into the queue's
    // settings.
    if (device.empty()) {
        char buf[256];
        const DWORD n = platform::GetProfileString("windows", "device", "", buf, sizeof buf);
        device.assign(buf, n);
        if (device.empty())
            GetMainFrame()->LogMessage(IDS_NO_DEFAULT_PRINTER, LOG_WARNING);
    }

    // 5. A printer that is gone is forgotten at once; the operator may choose another.
    if (!device.empty()) {
        // The name is the part before the first comma: "Laser,winspool,LPT1:" is looked up as
        // "Laser".
        const std::string name = device.substr(0, device.find(','));
        if (!CQueueMgr::IsPrinterDefined(name)) {
            qm->ClearQueuePrinter(m_queueName);
            const int answer = platform::AfxMessageBox(
                queuehelpers::FormatId(IDS_PRINTER_NO_LONGER_DEFINED, name.c_str()),
                platform::MB_OKCANCEL | platform::MB_ICONEXCLAMATION);
            // OnPrinterSetup can end in StartPrint and a nested LoadQueue. The flags are members,
            // so the values set by that inner load are the ones shown at the end of this one.
            if (answer == platform::IDOK)
                OnPrinterSetup();
            // Opened again because the printer was cleared, and perhaps chosen anew, after ini was
            // read; the old object cannot be relied on for Device.
            device = CIniFile(iniPath).GetString(kSettings, "Device");
        }
    }

    // 6-7. What the operator reads.
    m_printerText = device.empty() ? LoadString(IDS_WINDOWS_DEFAULT_PRINTER) : PrinterText(device);
    // Needed before the next UpdateData(true), which would otherwise read the previous queue's
    // check boxes into this queue's fields.
    UpdateData(false);
}

void CEditQueuesDlg::SaveQueue() {
    CQueueMgr* qm = QueueMgr();
    // Clicked flags exist just in the check boxes until they are read here; the type is already in
    // m_queueType.
    if (!qm || !UpdateData(true))
        return;
    const std::string iniPath = qm->GetQueueIniPath(m_queueName);
    // A queue without a directory has no queue.ini: nothing lands elsewhere.
    if (iniPath.empty())
        return;
    CIniFile ini(iniPath);
    ini.WriteInt(kSettings, "Type", m_queueType);
    CQueueMgr::SetEnabled(ini, m_Enabled);
    CQueueMgr::SetRunning(ini, m_Running);
    CQueueMgr::SetHeld(ini, m_Hold);
    PostUpdateQueue();
}

void CEditQueuesDlg::PostUpdateQueue() {
    if (CQueueMgr* qm = QueueMgr()) {
        CStatusRecord record{{"Action", "UpdateQueue"}, {"QueueName", m_queueName}};
        qm->PostStatus(record);
    }
}

void CEditQueuesDlg::OnQueueDropDown() {
    // m_queueName still names the queue being left, so its pending values go to its own file.
    // Clearing m_changed keeps a later OK from writing them again.
    if (m_changed && UpdateData(true)) {
        SaveQueue();
        m_changed = FALSE;
    }
}

void CEditQueuesDlg::OnQueueCloseUp() {
    m_changed = FALSE;
    // Choosing the same queue again also reloads it from its file. With no row selected, the name
    // and the fields stay as they are.
    if (UpdateData(true) && m_queueList->currentIndex() >= 0) {
        m_queueName = FromQt(m_queueList->currentText());
        LoadQueue();
    }
}

void CEditQueuesDlg::SetType(std::int16_t type) {
    m_queueType = type;
    // Marks the type as pending; the file keeps the old one until SaveQueue runs.
    m_changed = TRUE;
}

void CEditQueuesDlg::OnTypeText() {
    SetType(0);
}

void CEditQueuesDlg::OnTypeRaw() {
    SetType(1);
}

void CEditQueuesDlg::OnTypeFilter() {
    SetType(2);
}

void CEditQueuesDlg::OnFlagClicked() {
    m_changed = TRUE;
}

void CEditQueuesDlg::OnPrinterSetup() {
    CQueueMgr* qm = QueueMgr();
    if (!qm)
        return;

    // 1-4. The queue's printer and settings, else the default printer's.
    std::string devMode = qm->LoadDevMode(m_queueName);
    std::string devNames = qm->BuildDevNames(m_queueName);
    const int result = platform::PrinterSetupDialog(nullptr, devMode, devNames,
                                                    [] { OpenHelpPage(kHelpPrintSetup); });
    if (result == platform::PDERR_NODEFAULTPRN) {
        AfxMessageBox(IDS_NO_PRINTER_DEFAULTS);
        return;
    }
    if (result != platform::IDOK)
        return;

    // 5-6. Written at once.
    platform::DevNames names;
    if (platform::DecodeDevNames(devNames, names)) {
        m_printerText = names.device + ", " + names.port;
        qm->SetQueuePrinter(m_queueName, names.device, names.driver, names.port);
    }
    if (!devMode.empty())
        qm->SaveDevMode(m_queueName, devMode);

    // 7. Only the printer text: flags clicked and not yet saved stay as clicked.
    m_printerLabel->setText(ToQt(m_printerText));

    // 8. A printer for a queue that does not print yet: offer to start it.
    if (!qm->IsQueueEnabled(m_queueName) || !qm->IsQueueRunning(m_queueName)) {
        if (AfxMessageBox(IDS_START_PRINTING_NOW, platform::MB_YESNO | platform::MB_ICONQUESTION) ==
            platform::IDYES) {
            qm->StartPrint(m_queueName);
            LoadQueue();
        }
    }
}

void CEditQueuesDlg::OnQueueSetup() {
    // The type chosen on screen decides, saved or not; a value outside 0 to 2 opens nothing.
    switch (m_queueType) {
    case 0: {
        CTextSetupDlg dialog;
        dialog.SetQueueName(m_queueName);
        dialog.DoModal();
        break;
    }
    case 1: {
        CPassThroughDlg dialog;
        dialog.SetQueue(m_queueName);
        dialog.DoModal();
        break;
    }
    case 2: {
        CFilterSetupDlg dialog;
        dialog.SetQueue(m_queueName);
        dialog.DoModal();
        break;
    }
    default:
        break;
    }
}

void CEditQueuesDlg::OnPrintDataOptions() {
    // The button is disabled when no function is installed, but this handler is public and can be
    // called without it.
    if (const auto& printDataOptions = GetOperatorDialogs().printDataOptions)
        printDataOptions(m_queueName);
}

void CEditQueuesDlg::OnOK() {
    if (m_changed)
        SaveQueue();
    // Sent even when m_changed is FALSE, because a printer chosen in OnPrinterSetup is written
    // without a record of its own.
    PostUpdateQueue();
    // Posted rather than sent, so the dialog closes without waiting for the job check.
    if (CMainFrame* frame = GetMainFrame())
        platform::PostMessage(frame->GetSafeHwnd(), WM_CHECK_PRINT_JOBS, 0, 0);
    accept();
}

void CEditQueuesDlg::OnCancel() {
    // Drops what is still pending; changes written by a list drop-down or by Printer Setup are not
    // undone.
    reject();
}
