// CPrintControlDlg: the Print Control dialog that the print engine opens on a stop request.
#include "ui/printcontroldlg.h"

#include "platform/msgbox.h"
#include "server/mainframe.h"
#include "server/queuemgr.h"
#include "ui/escapeseqdlg.h"
#include "ui/uitext.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Shows a stopped job's page, title, user and host, and collects an action and a start page.
// RunPrintControlDlg drives it: SetJobInfo and SetPage fill the members, DoModal copies them to
// the controls, and after OK the getters give the answer. SetPage must come before DoModal, as the
// start page begins at 0, outside the accepted range of 1 to 65535. DoDataExchange moves values
// both ways between members and controls.
CPrintControlDlg::CPrintControlDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Print Control");
    m_pageLabel = new QLabel(this);
    m_titleLabel = new QLabel(this);
    m_userLabel = new QLabel(this);
    m_hostLabel = new QLabel(this);
    m_startPageEdit = new QLineEdit(this);
    auto* group = new QGroupBox("Action", this);
    auto* groupLayout = new QVBoxLayout(group);
    const char* texts[4] = {"Print &now", "Print &later", "&End job now", "&Cancel job"};
    for (int i = 0; i < 4; ++i) {
        m_actions[i] = new QRadioButton(texts[i], group);
        groupLayout->addWidget(m_actions[i]);
    }
    auto* separator = new QPushButton("&Page Separator", this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* form = new QFormLayout;
    form->addRow("Page:", m_pageLabel);
    form->addRow("Title:", m_titleLabel);
    form->addRow("User:", m_userLabel);
    form->addRow("Host:", m_hostLabel);
    form->addRow("Start printing on page:", m_startPageEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(group);
    layout->addWidget(separator);
    layout->addWidget(buttons);

    connect(separator, &QPushButton::clicked, this, [this] { OnPageSeparator(); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CPrintControlDlg::SetJobInfo(const CStatusRecord& record) {
    // A key the record lacks leaves its field as it was, which is empty in a new dialog.
    const auto take = [&](const char* key, std::string& field) {
        if (const auto it = record.find(key); it != record.end())
            field = it->second;
    };
    take("UserID", m_user);
    take("Host", m_host);
    take("Title", m_title);
    take("QueueName", m_queueName);
}

void CPrintControlDlg::SetPage(int page) {
    m_startPage = static_cast<std::uint16_t>(page);
    // Kept apart from m_startPage, which the edit field overwrites, so that reject can bring it
    // back.
    m_givenPage = m_startPage;
    m_pageText = std::to_string(page);
}

int CPrintControlDlg::DoModal() {
    OnInitDialog();
    return platform::ExecDialog(*this);
}

QRadioButton* CPrintControlDlg::ActionButton(int action) const {
    // Actions count from 1 and the array from 0: kEndJobNow, 3, gives m_actions[2], while 0 or 5
    // gives nullptr.
    return action >= kPrintNow && action <= kCancelJob ? m_actions[action - 1] : nullptr;
}

void CPrintControlDlg::OnInitDialog() {
    UpdateData(false);
    m_actions[0]->setChecked(true);
    m_action = kPrintNow;
}

void CPrintControlDlg::DoDataExchange(CDataExchange& dx) {
    DDX_Text(dx, m_startPageEdit, m_startPage);
    // Runs after the value has been stored, so a refused 0 is already in m_startPage when the
    // check fails. The upper limit is the largest value the 16-bit member can hold.
    DDV_MinMaxInt(dx, m_startPage, 1, 65535);
    // The labels are for display only; nothing is read back from them when saving.
    if (!dx.m_bSaveAndValidate) {
        m_pageLabel->setText(ToQt(m_pageText));
        m_titleLabel->setText(ToQt(m_title));
        m_userLabel->setText(ToQt(m_user));
        m_hostLabel->setText(ToQt(m_host));
    }
}

BOOL CPrintControlDlg::UpdateData(bool saveAndValidate) {
    // The leading :: reaches the free function; inside the class the plain name would find this
    // member instead.
    return ::UpdateData(saveAndValidate, [this](CDataExchange& dx) { DoDataExchange(dx); });
}

void CPrintControlDlg::OnOK() {
    // A start page that fails leaves the dialog open and the action unchanged.
    if (!UpdateData(true))
        return;
    // The buttons share one parent and so exclude each other. With the third one checked, i is 2
    // and the action becomes 3, kEndJobNow.
    for (int i = 0; i < 4; ++i) {
        if (m_actions[i]->isChecked())
            m_action = static_cast<std::int16_t>(i + 1);
    }
    accept();
}

// Escape and closing the window also end in QDialog::reject, so this override covers them as well
// as the Cancel button.
void CPrintControlDlg::reject() {
    m_startPage = m_givenPage;
    QDialog::reject();
}

void CPrintControlDlg::OnPageSeparator() {
    CMainFrame* frame = GetMainFrame();
    const std::string path = frame ? frame->GetQueueMgr().GetQueueIniPath(m_queueName) : "";
    // The byte sequence editor, from a form feed when the queue has no separator yet.
    EditPageSeparator(path);
}

int RunPrintControlDlg(const CStatusRecord& status, int page, int& startPage) {
    CPrintControlDlg dialog;
    dialog.SetJobInfo(status);
    dialog.SetPage(page);
    // Closed without OK: print on from the page given, even after a start page that
    // failed its check.
    if (dialog.DoModal() != platform::IDOK) {
        startPage = page;
        return CPrintControlDlg::kPrintNow;
    }
    // OK was reached only through the range check, so this page lies within 1 to 65535.
    startPage = dialog.GetStartPage();
    return dialog.GetAction();
}
