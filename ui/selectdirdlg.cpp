// CSelectDirDlg: choose or create a directory.
#include "ui/selectdirdlg.h"

#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/msgbox.h"

#if VOLEN_INI_VARIANT == 1
#include "admin/stringids.h"
#else
#include "server/stringids.h"
#endif

#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// The longest directory path the chooser makes, as the dialog's text boxes hold.
constexpr std::size_t kMaxPath = 260;

// Paths are std::string in the local 8-bit encoding, as stat and mkdir take them, and QString in
// the widgets. This function and FromQt convert between the two.
QString ToQt(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), s.size());
}
std::string FromQt(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

} // namespace

// The label above the tree is the dialog's current directory: moving in the tree rewrites it, and
// OnSelect and OnCreate read it through CurrentDirectory.
CSelectDirDlg::CSelectDirDlg(QWidget* parent) : QDialog(parent) {
    m_dirLabel = new QLabel(this);
    m_model = new QFileSystemModel(this);
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setRootPath("/");
    m_tree = new QTreeView(this);
    m_tree->setModel(m_model);
    // Column 0 holds the name; the model's size, type and date columns are hidden.
    for (int column = 1; column < m_model->columnCount(); ++column)
        m_tree->hideColumn(column);
    m_tree->header()->hide();
    m_tree->setMinimumSize(320, 280);
    // The model reads directories in the background and sorts what it read a moment
    // later: the start is brought into view again after each directory on its path.
    connect(m_model, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
        // Nothing is being revealed, so directories the user opens later do not move the view.
        if (m_revealing.isEmpty())
            return;
        // The added slash keeps "/home/al" from passing as a parent of "/home/alice". The root
        // already ends in one and must not become "//".
        const QString prefix = path.endsWith('/') ? path : path + '/';
        if (path != m_revealing && !m_revealing.startsWith(prefix))
            return;
        // The timer needs the path after m_revealing has been cleared, so it captures this copy.
        const QString target = m_revealing;
        if (path == m_revealing)
            m_revealing.clear();
        // The delay gives the model time to sort what it has read. With the dialog as context, the
        // timer's action is dropped if the dialog is destroyed first.
        QTimer::singleShot(50, this, [this, target] {
            const QModelIndex index = m_model->index(target);
            // If the user has moved to another item in the meantime, the view is not pulled back.
            if (index.isValid() && m_tree->currentIndex() == index)
                m_tree->scrollTo(index, QAbstractItemView::PositionAtCenter);
        });
    });
    m_fileName = new QLineEdit(this);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* select =
        buttons->addButton(ToQt(LoadString(IDS_SELECT)), QDialogButtonBox::AcceptRole);
    // An ActionRole button does not close the dialog; OnCreate does that itself, and only when the
    // directory was made.
    QPushButton* create = buttons->addButton("Create", QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(select, &QPushButton::clicked, this, [this] { OnSelect(); });
    connect(create, &QPushButton::clicked, this, [this] { OnCreate(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The directory shown follows the tree's current item, whatever moved it.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (index.isValid())
                    m_dirLabel->setText(m_model->filePath(index));
            });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_dirLabel);
    layout->addWidget(m_tree);
    layout->addWidget(m_fileName);
    layout->addWidget(buttons);
    select->setDefault(true);
}

void CSelectDirDlg::SetInitialDir(const std::string& dir) {
    m_directory = dir;
}

void CSelectDirDlg::SetFileNameText(const std::string& text) {
    m_fileNameText = text;
}

void CSelectDirDlg::SetTitleId(UINT id) {
    m_titleId = id;
}

std::string CSelectDirDlg::CurrentDirectory() const {
    return FromQt(m_dirLabel->text());
}

// Moves the tree to dir when the model knows it. For a path without a valid index the tree stays
// where it is and only the label changes.
void CSelectDirDlg::SetCurrentDirectory(const std::string& dir) {
    const QModelIndex index = m_model->index(ToQt(dir));
    if (index.isValid()) {
        // Opened down to the directory, and the directory itself.
        for (QModelIndex up = index; up.isValid(); up = up.parent())
            m_tree->expand(up);
        // This emits currentChanged, which puts the model's form of the path in the label; the
        // last line of the method then replaces it with dir as given.
        m_tree->setCurrentIndex(index);
        m_tree->scrollTo(index, QAbstractItemView::PositionAtCenter);
        // The path is stored in the model's own form, since it is compared with the paths that
        // directoryLoaded reports.
        m_revealing = m_model->filePath(index);
    }
    m_dirLabel->setText(ToQt(dir));
}

// Runs the dialog from the initial directory, or from "/" when none was set. Only OnSelect
// replaces m_directory while the dialog runs, so after Cancel GetDirectory still returns the
// initial one.
BOOL CSelectDirDlg::Choose() {
    std::string title = LoadString(m_titleId);
    if (title.empty())
        title = LoadString(IDS_SELECT_DIRECTORY);
    setWindowTitle(ToQt(title));
    SetCurrentDirectory(m_directory.empty() ? "/" : m_directory);
    m_fileName->setText(ToQt(m_fileNameText));
    return platform::ExecDialog(*this) == platform::IDOK ? TRUE : FALSE;
}

void CSelectDirDlg::OnSelect() {
    m_directory = CurrentDirectory();
    accept();
}

// Makes the typed directory and selects it in one step. With "/srv" shown, "a/b" means "/srv/a/b",
// while "/a/b" is used as typed; a blank name does nothing.
void CSelectDirDlg::OnCreate() {
    const std::string typed = FromQt(m_fileName->text().trimmed());
    if (typed.empty())
        return;
    std::string path;
    if (!typed.empty() && typed.front() == '/') {
        path = typed;
    } else {
        // A relative path, with or without '/', is taken from the directory shown, never
        // from the program's current directory.
        path = CurrentDirectory();
        // At the root the shown path is already "/", so "a" becomes "/a" and not "//a".
        if (path.empty() || path.back() != '/')
            path += '/';
        path += typed;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return;
    // A path of more than 260 bytes is refused without calling mkdir, so errno says nothing about
    // it and the message uses ENAMETOOLONG. Parents are not made: "a/b" needs an existing "a".
    const int made = path.size() > kMaxPath ? -1 : ::mkdir(path.c_str(), 0755);
    if (made != 0) {
        CMsgString msg;
        msg.AppendFormatId(IDS_CANT_MAKE_DIRECTORY, path.c_str(),
                           std::strerror(path.size() > kMaxPath ? ENAMETOOLONG : errno));
        platform::AfxMessageBox(msg, platform::MB_ICONEXCLAMATION);
        return;
    }
    // The label takes the new path even if the model has no index for it yet, and OnSelect reads
    // the label, so the new directory is what gets selected.
    SetCurrentDirectory(path);
    OnSelect();
}
