// CCreateQueueDlg: name and directory of a new queue, kept unique.
#include "ui/createqueuedlg.h"

#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "server/queuehelpers.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "server/stringids.h"
#include "ui/helpdocs.h"
#include "ui/selectdirdlg.h"
#include "ui/selectdirtexts.h"
#include "ui/sortedinsert.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Asks for the name and directory of a new queue and refuses a name or directory already taken.
// The edits and the m_queueName and m_queueDir fields are kept in step by FieldsFromControls and
// ControlsFromFields: handlers read first, change the fields, then write back. Typing a name or
// picking an existing one goes through OnNameChanged, which also proposes the directory. The
// caller reads the fields after accept has passed its checks.
QString ToQt(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}
std::string FromQt(const QString& s) {
    return s.toUtf8().toStdString();
}

// Folds only A to Z, so the bytes of other UTF-8 characters stay as they are and differ by case.
std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

} // namespace

CCreateQueueDlg::CCreateQueueDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Create a Queue");
    m_list = new QListWidget(this);
    m_nameEdit = new QLineEdit(this);
    m_dirEdit = new QLineEdit(this);
    auto* browse = new QPushButton("Browse", this);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Existing queue names:", this));
    layout->addWidget(m_list);
    auto* form = new QFormLayout;
    form->addRow("New queue name:", m_nameEdit);
    auto* dirRow = new QHBoxLayout;
    dirRow->addWidget(m_dirEdit);
    dirRow->addWidget(browse);
    form->addRow("Queue directory:", dirRow);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Every queue there is, sorted without regard to case as the other queue lists.
    const CServerApp& app = GetServerApp();
    for (const std::string& name : app.GetQueueNames())
        InsertSortedNoCase(*m_list, ToQt(name));

    // Wide enough for the directory a name proposes, so it shows from its start.
    const QString proposed = ToQt(queuehelpers::JoinDir(app.GetQueueRoot(), "MMMMMMMM"));
    // The 16 pixels leave room around the text; half the screen is the limit, so a long root
    // cannot stretch the dialog too far.
    int width = m_dirEdit->fontMetrics().horizontalAdvance(proposed) + 16;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width() / 2);
    m_dirEdit->setMinimumWidth(width);

    // textEdited reports the user's typing but not setText, so a directory edited by hand stays
    // until the name changes again.
    connect(m_nameEdit, &QLineEdit::textEdited, this, &CCreateQueueDlg::OnNameChanged);
    // Clicks and keys alike move the selection; the focus alone makes a row current
    // without choosing it.
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CCreateQueueDlg::OnListSelect);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CCreateQueueDlg::OnListSelect);
    connect(browse, &QPushButton::clicked, this, &CCreateQueueDlg::OnBrowse);
    connect(buttons, &QDialogButtonBox::accepted, this, &CCreateQueueDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CCreateQueueDlg::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { OpenHelpPage(kHelpCreateQueue); });
    m_nameEdit->setFocus();
}

void CCreateQueueDlg::FieldsFromControls() {
    m_queueName = FromQt(m_nameEdit->text());
    m_queueDir = FromQt(m_dirEdit->text());
}

void CCreateQueueDlg::ControlsFromFields() {
    m_updating = true;
    m_nameEdit->setText(ToQt(m_queueName));
    m_dirEdit->setText(ToQt(m_queueDir));
    // setText leaves the cursor at the end, which would scroll a long path out of view at its
    // start.
    m_dirEdit->setCursorPosition(0);
    m_updating = false;
}

// Other characters vanish as they are typed; the directory follows the name.
void CCreateQueueDlg::OnNameChanged() {
    if (m_updating)
        return;
    FieldsFromControls();
    m_queueName = CQueueMgr::MakeSafeName(m_queueName);
    // Only shows the nearest name; the typed one stays.
    const QSignalBlocker quiet(m_list);
    // With signals on, selecting a row would run OnListSelect, which replaces the typed name with
    // the row's text.
    m_list->clearSelection();
    const std::string lowered = Lower(m_queueName);
    for (int i = 0; i < m_list->count(); ++i) {
        // rfind with position 0 tests for a prefix. With "Laser1" and "Laser2" in the list, typing
        // "la" marks "Laser1", the first match; an empty name marks nothing.
        if (!lowered.empty() && Lower(FromQt(m_list->item(i)->text())).rfind(lowered, 0) == 0) {
            m_list->setCurrentRow(i);
            break;
        }
    }
    // Only the first eight bytes of the name go into the directory: "accounting" proposes
    // "accounti" under the queue root.
    m_queueDir = queuehelpers::JoinDir(GetServerApp().GetQueueRoot(), m_queueName.substr(0, 8));
    ControlsFromFields();
}

void CCreateQueueDlg::OnListSelect() {
    // The selection can also change to nothing, and then the name stays as it is.
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (const QListWidgetItem* item = selected.isEmpty() ? nullptr : selected.front()) {
        m_nameEdit->setText(item->text());
        // Called by hand because setText emits no textEdited; this makes the directory follow the
        // picked name.
        OnNameChanged();
    }
}

void CCreateQueueDlg::OnBrowse() {
    FieldsFromControls();
    CSelectDirDlg chooser(SelectDirTexts(), this);
    chooser.SetInitialDir(GetServerApp().GetQueueRoot());
    chooser.SetFileNameText(m_queueDir);
    chooser.SetTitleId(IDS_SELECT_QUEUE_DIR);
    if (chooser.Choose()) {
        m_queueDir = chooser.GetDirectory();
        ControlsFromFields();
    }
}

// Each failed check returns before QDialog::accept, so the dialog stays open with its entries for
// correction.
void CCreateQueueDlg::accept() {
    FieldsFromControls();
    // The directory rule first, then the name rule.
    if (queuehelpers::IsDirectory(m_queueDir) &&
        queuehelpers::FileExists(queuehelpers::JoinDir(m_queueDir, "queue.ini"))) {
        // A queue.ini in the directory is the sign that a queue already lives there. A directory
        // that does not exist yet passes.
        platform::AfxMessageBox(queuehelpers::FormatId(IDS_DIR_USED_BY_QUEUE, m_queueDir.c_str()),
                                platform::MB_ICONEXCLAMATION);
        return;
    }
    // Repeated here because text put into the edit by setText does not pass through OnNameChanged.
    // Writing it back shows the user the very name that is compared.
    m_queueName = CQueueMgr::MakeSafeName(m_queueName);
    ControlsFromFields();
    const std::string lowered = Lower(m_queueName);
    for (int i = 0; i < m_list->count(); ++i) {
        // The whole name must match here, unlike the prefix search while typing: "LASER" clashes
        // with "Laser", but "Las" does not.
        if (Lower(FromQt(m_list->item(i)->text())) == lowered) {
            AfxMessageBox(IDS_QUEUE_NAME_IN_USE);
            return;
        }
    }
    // A name of a fixed settings section would share its lines with that section.
    if (!m_queueName.empty() && !CQueueMgr::IsUsableQueueName(m_queueName)) {
        AfxMessageBox(IDS_QUEUE_NAME_IN_USE);
        return;
    }
    QDialog::accept();
}
