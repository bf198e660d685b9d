// CSelectQueueDlg: the Select Queue dialog.
#include "ui/selectqueuedlg.h"

#include "server/serverapp.h"
#include "ui/helpdocs.h"
#include "ui/sortedinsert.h"
#include "ui/uitext.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

// Shows the queue names in a sorted list and keeps the one selected. The constructor leaves the
// list empty, so OnInitDialog has to be called before the dialog runs. Each selection is copied to
// m_strSelectedQueue, which GetQueueName returns; OK accepts without a selection too, so callers
// must expect "".
CSelectQueueDlg::CSelectQueueDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Select Queue");
    setObjectName("selectQueueDialog");
    m_listQueues = new QListWidget(this);
    m_listQueues->setObjectName("queues");
    m_listQueues->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Select a queue:", this));
    layout->addWidget(m_listQueues);
    layout->addWidget(buttons);

    // The selection, not the current row: Qt makes the first row current (unselected)
    // when the list takes the focus, and that is no choice.
    connect(m_listQueues, &QListWidget::itemSelectionChanged, this, &CSelectQueueDlg::OnSelChange);
    connect(m_listQueues, &QListWidget::itemDoubleClicked, this, &CSelectQueueDlg::OnDblClk);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { OpenHelpPage(kHelpSelectQueue); });
}

// The list is not cleared first, so a second call would show each queue twice.
bool CSelectQueueDlg::OnInitDialog() {
    const CServerApp& app = GetServerApp();
    for (const std::string& name : app.GetQueueNames()) {
        InsertSortedNoCase(*m_listQueues, ToQt(name));
    }
    // Subtracting the dialog's own centre turns the parent's centre into a top left corner: with
    // the parent centred at (500, 400), a 200 by 100 dialog moves to (401, 351).
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    return true;
}

// When the selection is cleared, the name stored last stays.
void CSelectQueueDlg::OnSelChange() {
    const QList<QListWidgetItem*> selected = m_listQueues->selectedItems();
    if (!selected.isEmpty())
        m_strSelectedQueue = FromQt(selected.front()->text());
}

// The selection is read again so that the name is stored before the dialog closes.
void CSelectQueueDlg::OnDblClk() {
    OnSelChange();
    accept();
}
