// CDeleteQueueDlg: the Delete Queue dialog.
#include "ui/deletequeuedlg.h"

#include "platform/msgbox.h"
#include "server/mainframe.h"
#include "server/queuehelpers.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "server/stringids.h"
#include "ui/helpdocs.h"
#include "ui/sortedinsert.h"
#include "ui/uitext.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Lets the operator pick a queue from a sorted list, read what the queue manager says about it and
// delete it after a question. m_queueName links the steps: SetQueueName presets it, DoModal fills
// the list around it before the dialog runs, a selection replaces it, and OnDeleteQueue acts on
// it. A confirmed deletion closes the dialog.
CDeleteQueueDlg::CDeleteQueueDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Delete Queue");
    m_list = new QListWidget(this);
    m_infoLabel = new QLabel(this);
    m_infoLabel->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(this);
    // A plain button: Enter must not delete a queue.
    QPushButton* remove = buttons->addButton("Delete Queue", QDialogButtonBox::ActionRole);
    remove->setAutoDefault(false);
    buttons->addButton(QDialogButtonBox::Cancel);
    buttons->addButton(QDialogButtonBox::Help);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Select a queue to delete:", this));
    layout->addWidget(m_list);
    layout->addWidget(new QLabel("Queue information:", this));
    layout->addWidget(m_infoLabel);
    layout->addWidget(buttons);

    // Clicks and keys alike move the selection; the focus alone makes a row current
    // without choosing it.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { OnSelChange(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnDblClk(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDeleteQueue(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { OpenHelpPage("deletequeue.html"); });
}

int CDeleteQueueDlg::DoModal() {
    OnInitDialog();
    return platform::ExecDialog(*this);
}

void CDeleteQueueDlg::OnInitDialog() {
    const CServerApp& app = GetServerApp();
    for (const std::string& name : app.GetQueueNames()) {
        InsertSortedNoCase(*m_list, ToQt(name));
    }
    // The row is looked up after all inserts, since a sorted insert can shift rows that are
    // already in place.
    for (int i = 0; i < m_list->count(); ++i) {
        if (FromQt(m_list->item(i)->text()) == m_queueName)
            m_list->setCurrentRow(i);
    }
    // The text is fetched for the preset name itself, so the label is filled even when no row
    // matches it.
    CMainFrame* frame = GetMainFrame();
    if (!m_queueName.empty() && frame) {
        m_information = frame->GetQueueMgr().GetQueueInfo(m_queueName);
        m_infoLabel->setText(ToQt(m_information));
    }
    // Half the dialog's size comes off the parent's centre: a centre of (500, 400) and a dialog of
    // 300 by 200 put its top left corner at (351, 301).
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
}

void CDeleteQueueDlg::OnSelChange() {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    const QListWidgetItem* item = selected.isEmpty() ? nullptr : selected.front();
    CMainFrame* frame = GetMainFrame();
    // With nothing selected, the last name and its text stay, so the label and the queue to delete
    // still agree.
    if (!item || !frame)
        return;
    m_queueName = FromQt(item->text());
    m_information = frame->GetQueueMgr().GetQueueInfo(m_queueName);
    m_infoLabel->setText(ToQt(m_information));
}

void CDeleteQueueDlg::OnDblClk() {
    // Takes the name from the selection first, so the question names the row that is selected now.
    OnSelChange();
    OnDeleteQueue();
}

void CDeleteQueueDlg::OnDeleteQueue() {
    CMainFrame* frame = GetMainFrame();
    if (m_queueName.empty() || !frame)
        return;
    const std::string question =
        queuehelpers::FormatId(IDS_CONFIRM_DELETE_QUEUE, m_queueName.c_str());
    // An answer other than OK leaves both the queue and the dialog as they are.
    if (platform::AfxMessageBox(question, platform::MB_OKCANCEL | platform::MB_ICONQUESTION) !=
        platform::IDOK)
        return;
    frame->GetQueueMgr().DeleteQueue(m_queueName);
    accept();
}

void RunDeleteQueueDlg(const std::string& queue) {
    CDeleteQueueDlg dialog(GetMainFrame());
    dialog.SetQueueName(queue);
    dialog.DoModal();
}
