// CPassThroughDlg: reading and writing a pass-through queue's flags.
#include "ui/passthroughdlg.h"

#include "common/inifile.h"
#include "platform/msgbox.h"
#include "server/mainframe.h"
#include "server/queuemgr.h"
#include "ui/escapeseqdlg.h"
#include "ui/helpdocs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Loads three flags from the queue's ini file into check boxes and writes them back on OK; in
// between the boxes alone hold the state. SetQueue has to come before DoModal, because the ini
// path is looked up from the queue name each time it is needed. DoModal fills the boxes and then
// runs the dialog, which ends in OnOK or OnCancel. The page separator goes to an editor of its own
// with the same path, and OnCancel does nothing to take back its work.
constexpr char kHelpPage[] = "passthrough.html";
constexpr const char* kSettings = "Settings";

} // namespace

CPassThroughDlg::CPassThroughDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Pass-through Setup");
    m_unix2dos = new QCheckBox("Translate LF to CR/LF", this);
    m_addFF = new QCheckBox("Add page separator", this);
    m_usePrtSetup = new QCheckBox("Use printer setup", this);
    auto* separator = new QPushButton("&Page Separator", this);
    // Push buttons in a QDialog are auto-default; switched off here so that Enter does not open
    // the separator editor.
    separator->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_unix2dos);
    layout->addWidget(m_addFF);
    layout->addWidget(m_usePrtSetup);
    layout->addWidget(separator);
    layout->addWidget(buttons);

    connect(separator, &QPushButton::clicked, this, &CPassThroughDlg::OnPageSeparator);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPassThroughDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPassThroughDlg::OnCancel);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage(kHelpPage); });
}

// Reaches the three check boxes only; IDC_PAGE_SEPARATOR, like any other id, gives nullptr.
QWidget* CPassThroughDlg::GetDlgItem(int id) const {
    switch (id) {
    case IDC_UNIX2DOS:
        return m_unix2dos;
    case IDC_ADD_FF:
        return m_addFF;
    case IDC_USE_PRT_SETUP:
        return m_usePrtSetup;
    default:
        return nullptr;
    }
}

std::string CPassThroughDlg::QueueIniPath() const {
    CMainFrame* frame = GetMainFrame();
    // Without a main frame the path is empty, which OnOK takes as nothing to write.
    return frame ? frame->GetQueueMgr().GetQueueIniPath(m_queueName) : std::string();
}

int CPassThroughDlg::DoModal() {
    // Reads the file again on every run, so ticks left from a cancelled run do not come back.
    OnInitDialog();
    return platform::ExecDialog(*this);
}

void CPassThroughDlg::OnInitDialog() {
    const CIniFile ini(QueueIniPath());
    m_unix2dos->setChecked(ini.GetBool(kSettings, "RawUnix2DOS", FALSE));
    m_addFF->setChecked(ini.GetBool(kSettings, "RawAddFF", FALSE));
    m_usePrtSetup->setChecked(ini.GetBool(kSettings, "RawUsePrtSetup", FALSE));
}

void CPassThroughDlg::OnPageSeparator() {
    EditPageSeparator(QueueIniPath());
}

void CPassThroughDlg::OnOK() {
    const std::string path = QueueIniPath();
    // A queue without a directory has no queue.ini to write; nothing lands elsewhere.
    if (!path.empty()) {
        CIniFile ini(path);
        ini.WriteBool(kSettings, "RawUnix2DOS", m_unix2dos->isChecked());
        ini.WriteBool(kSettings, "RawAddFF", m_addFF->isChecked());
        ini.WriteBool(kSettings, "RawUsePrtSetup", m_usePrtSetup->isChecked());
    }
    accept();
}

void CPassThroughDlg::OnCancel() {
    reject();
}
