// CRenameQueueDlg: the Rename Queue dialog.
#include "ui/renamequeuedlg.h"

#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "server/mainframe.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "server/stringids.h"
#include "ui/helpdocs.h"
#include "ui/sortedinsert.h"
#include "ui/uitext.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

// Builds the widgets and wires them up; the names come later, in OnInitDialog. The selection
// signal is connected here already, so a row preselected there runs through OnSelChange like an
// operator's choice.
CRenameQueueDlg::CRenameQueueDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Rename Queue");
    m_list = new QListWidget(this);
    m_newNameEdit = new QLineEdit(this);
    m_existingLabel = new QLabel(this);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Existing queue names:", this));
    layout->addWidget(m_list);
    auto* form = new QFormLayout;
    form->addRow("Existing queue name:", m_existingLabel);
    form->addRow("New name for queue:", m_newNameEdit);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Clicks and keys alike move the selection; the focus alone makes a row current
    // without choosing it.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { OnSelChange(); });
    // A row that OnNameChanged has highlighted is already selected, so clicking it raises no
    // selection change; the double click still chooses it.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnSelChange(); });
    // textEdited reports only the user's typing, so the setText in OnOK does not start another
    // search of the list.
    connect(m_newNameEdit, &QLineEdit::textEdited, this, [this] { OnNameChanged(); });
    // OnOK decides whether the dialog closes; a refused name leaves it open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { OpenHelpPage("renamequeue.html"); });
}

// The name to preselect must be set before this call. The list is filled without being cleared
// first, so a dialog object is meant for a single run.
int CRenameQueueDlg::DoModal() {
    OnInitDialog();
    return platform::ExecDialog(*this);
}

void CRenameQueueDlg::OnInitDialog() {
    const CServerApp& app = GetServerApp();
    for (const std::string& name : app.GetQueueNames()) {
        InsertSortedNoCase(*m_list, ToQt(name));
    }
    if (!m_existingName.empty()) {
        for (int i = 0; i < m_list->count(); ++i) {
            if (CompareNoCase(FromQt(m_list->item(i)->text()), m_existingName) == 0) {
                // Selecting the row calls OnSelChange, which replaces m_existingName with the
                // list's own spelling. The label is set after the loop and shows that spelling.
                m_list->setCurrentRow(i);
                break;
            }
        }
    }
    m_existingLabel->setText(ToQt(m_existingName));
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    m_newNameEdit->setFocus();
}

void CRenameQueueDlg::OnSelChange() {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    // With nothing selected, the name chosen before stays.
    if (const QListWidgetItem* item = selected.isEmpty() ? nullptr : selected.front()) {
        m_existingName = FromQt(item->text());
        m_existingLabel->setText(item->text());
    }
}

// The list follows the typing; the typed text itself stays as it is.
void CRenameQueueDlg::OnNameChanged() {
    const std::string safe = CQueueMgr::MakeSafeName(FromQt(m_newNameEdit->text()));
    // Only shows the nearest name: the queue to rename stays the one chosen.
    const QSignalBlocker quiet(m_list);
    m_list->clearSelection();
    m_list->setCurrentRow(-1);
    for (int i = 0; i < m_list->count(); ++i) {
        const std::string entry = FromQt(m_list->item(i)->text());
        // Compares only as much of the entry as was typed, so "pa" finds the first name starting
        // with "PA". An empty text matches the first row.
        if (entry.size() >= safe.size() && CompareNoCase(entry.substr(0, safe.size()), safe) == 0) {
            m_list->setCurrentRow(i);
            break;
        }
    }
}

void CRenameQueueDlg::OnOK() {
    // 1. The new name, only with the characters a queue name may hold.
    m_newName = CQueueMgr::MakeSafeName(FromQt(m_newNameEdit->text()));
    // The cleaned name is shown in the field, so after a refusal the operator sees what was really
    // tested.
    m_newNameEdit->setText(ToQt(m_newName));

    // 2-3. Both names, and a new one that no queue has yet.
    if (m_existingName.empty() || m_newName.empty()) {
        AfxMessageBox(IDS_RENAME_NEEDS_NAME_AND_QUEUE, platform::MB_ICONEXCLAMATION);
        return;
    }
    // An unusable name counts as taken at once and skips the search, so both cases end in the same
    // message. The comparison ignores case, so a new name that differs from an existing one only
    // in case is refused too.
    bool taken = !CQueueMgr::IsUsableQueueName(m_newName);
    for (int i = 0; i < m_list->count() && !taken; ++i)
        taken = CompareNoCase(FromQt(m_list->item(i)->text()), m_newName) == 0;
    if (taken) {
        AfxMessageBox(IDS_QUEUE_NAME_IN_USE, platform::MB_ICONEXCLAMATION);
        return;
    }

    // 4. The rename.
    if (CMainFrame* frame = GetMainFrame())
        frame->GetQueueMgr().RenameQueue(m_existingName, m_newName);
    accept();
}

// Makes a fresh dialog for each run and sets the queue before DoModal, which reads it while
// filling the list.
void RunRenameQueueDlg(const std::string& queue) {
    CRenameQueueDlg dialog(GetMainFrame());
    dialog.SetQueueName(queue);
    dialog.DoModal();
}
