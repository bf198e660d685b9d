// COperatorDlg: the Operator Job Control dialog.
//
// Every change is written to the job's files at once. A job that is being received or
// printed is neither deleted nor moved, and a job INI that vanished meanwhile (the job
// printed) is never written again: it leaves the list instead.
#include "ui/operatordlg.h"

#include "common/inifile.h"
#include "common/stringtable.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "server/mainframe.h"
#include "server/queuehelpers.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "server/stringids.h"
#include "ui/helpdocs.h"
#include "ui/notifycombo.h"
#include "ui/sortedinsert.h"
#include "ui/uitext.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

using queuehelpers::FileExists;
using queuehelpers::FormatId;

namespace {

constexpr const char* kSettings = "Settings";

// Null while there is no main frame; the job list then stays empty and JobIniPath() returns an
// empty path.
CQueueMgr* QueueMgr() {
    CMainFrame* frame = GetMainFrame();
    return frame ? &frame->GetQueueMgr() : nullptr;
}

// Judges by the INI it is given, so callers open the file afresh right before they act on the
// answer.
bool IsActiveJob(const CIniFile& job) {
    return job.GetInt(kSettings, "Xfer", 0) != 0 || CQueueMgr::IsPrinting(job);
}

// Every queue name in [Queues] order.
std::vector<std::string> QueueNames() {
    std::vector<std::string> names;
    const CServerApp& app = GetServerApp();
    // Numbers start at 1 and the first empty name ends the list: with names at 1, 2 and 4 only the
    // first two are returned.
    for (int n = 1;; ++n) {
        std::string name = app.GetQueueName(n);
        if (name.empty())
            break;
        names.push_back(std::move(name));
    }
    return names;
}

} // namespace

COperatorDlg::COperatorDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Operator Job Control");
    m_queues = new CNotifyComboBox(this);
    m_jobs = new CNotifyComboBox(this);
    m_targets = new CNotifyComboBox(this);
    m_itemLabel = new QLabel(this);
    m_userLabel = new QLabel(this);
    m_hostLabel = new QLabel(this);
    m_titleLabel = new QLabel(this);
    m_statusLabel = new QLabel(this);
    m_holdBox = new QCheckBox("&Hold (set ON to print job later)", this);
    m_startPageEdit = new QLineEdit(this);
    m_deleteButton = new QPushButton("Delete Job", this);
    m_moveButton = new QPushButton("&Move Job", this);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton("Close", QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Help);

    auto* form = new QFormLayout;
    form->addRow("Queue:", m_queues);
    form->addRow("Jobs:", m_jobs);
    form->addRow("Item:", m_itemLabel);
    form->addRow("User:", m_userLabel);
    form->addRow("Host:", m_hostLabel);
    form->addRow("Title:", m_titleLabel);
    form->addRow("Status:", m_statusLabel);
    form->addRow(m_holdBox);
    form->addRow("Start printing on page:", m_startPageEdit);
    auto* moveRow = new QHBoxLayout;
    moveRow->addWidget(m_moveButton);
    moveRow->addWidget(new QLabel("to queue:", this));
    // As wide as the queue list above: a queue name must show whole.
    moveRow->addWidget(m_targets, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_deleteButton);
    layout->addLayout(moveRow);
    layout->addWidget(buttons);

    // Selection changes by the operator only (from the list, the keys or the wheel):
    // filling a list must not run its handler.
    connect(m_queues, &CNotifyComboBox::CloseUp, this, [this] { OnQueueChange(); });
    connect(m_jobs, &CNotifyComboBox::CloseUp, this, [this] { OnJobChange(); });
    connect(m_holdBox, &QCheckBox::clicked, this, [this] { OnHold(); });
    connect(m_startPageEdit, &QLineEdit::editingFinished, this, [this] { OnStartPageKillFocus(); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { OnDeleteJob(); });
    connect(m_moveButton, &QPushButton::clicked, this, [this] { OnMoveJob(); });
    connect(close, &QPushButton::clicked, this, [this] { OnClose(); });
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage("operator.html"); });
    close->setDefault(true);

    // Tab follows the screen; the lists were made first, all three together.
    QWidget* const order[] = {m_queues,       m_jobs,       m_holdBox, m_startPageEdit,
                              m_deleteButton, m_moveButton, m_targets, close};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Only stores the choice. Call it before DoModal(), which looks the queue and job up in the lists.
void COperatorDlg::SetJob(const std::string& queue, int jobNumber) {
    m_queueName = queue;
    m_jobNumber = static_cast<std::int16_t>(jobNumber);
}

// Meant for one run per object: OnInitDialog() adds the queue names without clearing the combo
// first.
int COperatorDlg::DoModal() {
    OnInitDialog();
    return platform::ExecDialog(*this);
}

// ---- Data exchange ----

void COperatorDlg::DoDataExchange(CDataExchange& dx) {
    DDX_Check(dx, m_holdBox, m_hold);
    DDX_Text(dx, m_startPageEdit, m_startPage);
    // The upper bound is the largest value the 16-bit m_startPage can hold.
    DDV_MinMaxInt(dx, m_startPage, 1, 65535);
    // The labels are display only, so they are written when showing the fields and not read back
    // when saving.
    if (!dx.m_bSaveAndValidate) {
        m_itemLabel->setText(ToQt(m_item));
        m_userLabel->setText(ToQt(m_user));
        m_hostLabel->setText(ToQt(m_host));
        m_titleLabel->setText(ToQt(m_title));
        m_statusLabel->setText(ToQt(m_status));
    }
}

BOOL COperatorDlg::UpdateData(bool saveAndValidate) {
    return ::UpdateData(saveAndValidate, [this](CDataExchange& dx) { DoDataExchange(dx); });
}

// ---- Lists ----

void COperatorDlg::OnInitDialog() {
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    // Puts the dialog's centre on the parent's: with the parent's centre at (500, 400) and a
    // dialog of 300 by 200, whose own centre is (149, 99), the corner goes to (351, 301).
    for (const std::string& name : QueueNames())
        InsertSortedNoCase(*m_queues, ToQt(name));
    // Qt makes the first item added to an empty combo current; without this reset a queue would
    // look chosen although none was given.
    m_queues->setCurrentIndex(-1);
    if (!m_queueName.empty()) {
        for (int i = 0; i < m_queues->count(); ++i) {
            if (CompareNoCase(FromQt(m_queues->itemText(i)), m_queueName) == 0) {
                m_queues->setCurrentIndex(i);
                break;
            }
        }
    }
    // Must run before FillJobs(): LoadJob() reads the Seqno into m_item, and that text is what
    // FillJobs() looks for to select the job.
    if (m_jobNumber > -1)
        LoadJob();
    else
        UpdateData(false);
    FillJobs();
    FillTargets();
}

void COperatorDlg::FillJobs() {
    m_jobs->clear();
    CQueueMgr* qm = QueueMgr();
    if (qm) {
        // The entries are the Seqno texts from the job INIs, not the file paths; OnJobChange()
        // turns the text back into a job number.
        for (const std::string& path : qm->GetQueueJobs(m_queueName))
            InsertSortedNoCase(*m_jobs, ToQt(CIniFile(path).GetString(kSettings, "Seqno")));
    }
    m_jobs->setCurrentIndex(-1);
    // After a queue change m_item still belongs to the former queue, so a match here may be by
    // chance; OnQueueChange() then selects the first job itself.
    if (m_jobNumber > -1) {
        for (int i = 0; i < m_jobs->count(); ++i) {
            if (CompareNoCase(FromQt(m_jobs->itemText(i)), m_item) == 0) {
                m_jobs->setCurrentIndex(i);
                break;
            }
        }
    }
    // A filled list is enough to enable the button, even with no job selected; OnDeleteJob()
    // handles that case.
    m_deleteButton->setEnabled(m_jobs->count() > 0);
}

// The "to queue" list: every queue but the one shown.
void COperatorDlg::FillTargets() {
    m_targets->clear();
    for (const std::string& name : QueueNames()) {
        if (name != m_queueName)
            InsertSortedNoCase(*m_targets, ToQt(name));
    }
    // No target is preselected: the operator has to pick one, and OnMoveJob() asks for it if that
    // was not done.
    m_targets->setCurrentIndex(-1);
    m_moveButton->setEnabled(m_targets->count() > 0);
}

// ---- The job shown ----

std::string COperatorDlg::JobIniPath() const {
    const CQueueMgr* qm = QueueMgr();
    // Derived from the current queue and number on each call, so a path fetched before the
    // selection moves still names the former job.
    return qm ? qm->GetJobIniPath(m_queueName, m_jobNumber) : std::string();
}

// Expects m_queueName and m_jobNumber to be set; reads that job's INI into the fields and then
// shows them.
void COperatorDlg::LoadJob() {
    const CIniFile job(JobIniPath());
    m_host = job.GetString(kSettings, "Host");
    m_item = job.GetString(kSettings, "Seqno");
    m_title = job.GetString(kSettings, "Title");
    m_user = job.GetString(kSettings, "UserID");
    const int page = job.GetInt(kSettings, "SkiptoPage", 1);
    // A stored page of 0 or below becomes 1, the lowest page DoDataExchange() accepts.
    m_startPage = static_cast<std::uint16_t>(page >= 1 ? page : 1);
    m_hold = CQueueMgr::IsHeld(job);
    // The first match wins: a held job shows as holding even if its Xfer is also set, and a
    // transfer comes before printing.
    if (m_hold)
        m_status = LoadString(IDS_HOLDING);
    else if (job.GetInt(kSettings, "Xfer", 0) != 0)
        m_status = LoadString(IDS_JOB_TRANSFERRING);
    else if (CQueueMgr::IsPrinting(job))
        m_status = LoadString(IDS_JOB_PRINTING);
    else
        m_status = LoadString(IDS_JOB_WAITING);
    // An INI that yields no Seqno leaves the button disabled, as there is no job to delete.
    m_deleteButton->setEnabled(!m_item.empty() && m_jobNumber > 0);
    UpdateData(false);
}

// No job shown any more: nothing may be written on behalf of the last one.
void COperatorDlg::ClearJob() {
    m_host.clear();
    m_item.clear();
    m_title.clear();
    m_user.clear();
    m_status.clear();
    m_hold = FALSE;
    // This is the mark for "no job": the handlers for hold, start page, delete and move all stop
    // at a number of 0 or below.
    m_jobNumber = -1;
    m_deleteButton->setEnabled(false);
    UpdateData(false);
}

// Has a side effect: when the file is gone, the neighbouring job is already shown on return, so
// m_item and m_jobNumber have changed. Callers must stop on false and not carry on with the new
// job.
bool COperatorDlg::HaveShownJob() {
    if (m_jobNumber <= 0)
        return false;
    if (FileExists(JobIniPath()))
        return true;
    RemoveShownJob();
    return false;
}

// Takes the job shown out of the job list and shows its neighbour, or nothing.
void COperatorDlg::RemoveShownJob() {
    int index = -1;
    for (int i = 0; i < m_jobs->count(); ++i) {
        if (CompareNoCase(FromQt(m_jobs->itemText(i)), m_item) == 0) {
            index = i;
            break;
        }
    }
    if (index >= 0)
        m_jobs->removeItem(index);
    if (m_jobs->count() > 0) {
        m_deleteButton->setEnabled(true);
        // The next job moves up into the freed place and is shown: removing index 1 of three
        // selects index 1 again. Removing the last, index 2, leaves two jobs, so index 1 is taken.
        // If the job was not in the list, -1 becomes 0.
        m_jobs->setCurrentIndex(std::min(std::max(index, 0), m_jobs->count() - 1));
        // Setting the index in code sends no CloseUp, so the handler is called directly.
        OnJobChange();
    } else {
        m_jobs->setCurrentIndex(-1);
        ClearJob();
    }
}

// ---- Control handlers ----

void COperatorDlg::OnQueueChange() {
    // Closing the list without a pick also leads here; the same queue is then loaded again and its
    // first job shown.
    if (m_queues->currentIndex() >= 0)
        m_queueName = FromQt(m_queues->currentText());
    FillJobs();
    if (m_jobs->count() > 0) {
        m_jobs->setCurrentIndex(0);
        OnJobChange();
    } else {
        ClearJob();
    }
    FillTargets();
}

void COperatorDlg::OnJobChange() {
    // Stays disabled when nothing is selected; otherwise LoadJob() decides again.
    m_deleteButton->setEnabled(false);
    if (m_jobs->currentIndex() < 0)
        return;
    m_item = FromQt(m_jobs->currentText());
    // atoi reads the leading digits, so "007" gives 7; a text without digits gives 0, which counts
    // as no job.
    m_jobNumber = static_cast<std::int16_t>(std::atoi(m_item.c_str()));
    LoadJob();
}

void COperatorDlg::OnHold() {
    if (!HaveShownJob()) {
        UpdateData(false); // the box shows the field again
        return;
    }
    CQueueMgr* qm = QueueMgr();
    CIniFile job(JobIniPath());
    // The INI decides the direction, not the check box: if the hold was changed elsewhere since
    // the job was loaded, the click flips the state found in the file.
    const BOOL wasHeld = CQueueMgr::IsHeld(job);
    CQueueMgr::SetHeld(job, wasHeld ? FALSE : TRUE);
    m_hold = wasHeld ? FALSE : TRUE;
    CStatusRecord record{{"Action", "UpdateItem"}, {"QueueName", m_queueName}};
    // Comes after SetHeld(), so the job object passed along already carries the new hold state.
    qm->SendJobStatus(record, job);
    if (!wasHeld) {
        // Reading the job again brings the status text in line with the new hold.
        LoadJob();
        return;
    }
    // Released: the server looks for work, and the job leaves the list of waiting jobs.
    if (CMainFrame* frame = GetMainFrame())
        platform::PostMessage(frame->GetSafeHwnd(), WM_CHECK_PRINT_JOBS, 0, 0);
    RemoveShownJob();
}

void COperatorDlg::OnStartPageKillFocus() {
    // The validation message takes the focus itself: one check at a time.
    if (m_checkingPage || m_jobNumber <= 0)
        return;
    m_checkingPage = true;
    const BOOL valid = UpdateData(true);
    m_checkingPage = false;
    // The job may have finished while the page was being typed or the message was open, so its
    // file is checked again before the write.
    if (!valid || !HaveShownJob())
        return;
    CIniFile(JobIniPath())
        .WriteInt(kSettings, "SkiptoPage", static_cast<std::int16_t>(m_startPage));
}

void COperatorDlg::OnDeleteJob() {
    // 1. No job shown.
    if (m_jobNumber <= 0) {
        m_deleteButton->setEnabled(false);
        return;
    }
    // 2. The operator confirms.
    const std::string question =
        FormatId(IDS_CONFIRM_DELETE_JOB, m_queueName.c_str(), static_cast<int>(m_jobNumber));
    if (platform::AfxMessageBox(question, platform::MB_YESNO) != platform::IDYES)
        return;
    // 3. Not while it is received or printed.
    const std::string path = JobIniPath();
    // Read after the question is answered: a job that began printing while the question was open
    // is still refused.
    if (IsActiveJob(CIniFile(path))) {
        AfxMessageBox(IDS_CANT_DELETE_ACTIVE_JOB, platform::MB_ICONEXCLAMATION);
        return;
    }
    // 4. The files, the status windows and the list.
    if (CQueueMgr* qm = QueueMgr())
        qm->RemoveJobFiles(m_queueName, path, TRUE);
    // Filled before RemoveShownJob(), which moves m_jobNumber to the neighbour: after deleting job
    // 12 with 15 next in the list, the record would otherwise name 15.
    CStatusRecord record{{"Action", "RemoveItem"},
                         {"QueueName", m_queueName},
                         {"Seqno", std::to_string(m_jobNumber)}};
    if (CMainFrame* frame = GetMainFrame())
        frame->NotifyStatusDocs(record);
    RemoveShownJob();
}

void COperatorDlg::OnMoveJob() {
    if (!HaveShownJob())
        return;
    // 1. A target queue.
    if (m_targets->currentIndex() < 0) {
        AfxMessageBox(IDS_SELECT_QUEUE_FOR_MOVE);
        return;
    }
    // 2. Not while it is received or printed: its files are in use.
    const std::string path = JobIniPath();
    // Shares the check and the message text with deletion.
    if (IsActiveJob(CIniFile(path))) {
        AfxMessageBox(IDS_CANT_DELETE_ACTIVE_JOB, platform::MB_ICONEXCLAMATION);
        return;
    }
    const std::string target = FromQt(m_targets->currentText());
    CQueueMgr* qm = QueueMgr();
    if (!qm || !qm->MoveJob(m_queueName, path, target)) {
        // For job 12 in queue LASER this reads "Job LASER:12 could not be moved to queue ARCHIVE."
        platform::AfxMessageBox("Job " + m_queueName + ":" + std::to_string(m_jobNumber) +
                                    " could not be moved to queue " + target + ".",
                                platform::MB_ICONEXCLAMATION);
        // The job stays listed and selected, so another target can be tried.
        return;
    }
    // 3. It waits in the other queue now.
    RemoveShownJob();
}

void COperatorDlg::OnClose() {
    // An invalid start page keeps the dialog open. Nothing is saved here: OnStartPageKillFocus()
    // and the other handlers write their changes themselves.
    if (UpdateData(true))
        accept();
}

// Without a main frame the dialog has no parent, and OnInitDialog() skips the centring.
void RunOperatorDlg(const std::string& queue, int jobNumber) {
    COperatorDlg dialog(GetMainFrame());
    dialog.SetJob(queue, jobNumber);
    dialog.DoModal();
}
