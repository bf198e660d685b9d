// CSelectDirDlg: choose or create a directory.
#include "ui/selectdirdlg.h"

#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "ui/helpdocs.h"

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

CSelectDirDlg::CSelectDirDlg(Texts texts, QWidget* parent)
    : QDialog(parent), m_texts(std::move(texts)) {
    m_dirLabel = new QLabel(this);
    m_model = new QFileSystemModel(this);
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setRootPath("/");
    m_tree = new QTreeView(this);
    m_tree->setModel(m_model);
    for (int column = 1; column < m_model->columnCount(); ++column)
        m_tree->hideColumn(column);
    m_tree->header()->hide();
    m_tree->setMinimumSize(320, 280);
    // The model reads directories in the background and sorts what it read a moment
    // later: the start is brought into view again after each directory on its path.
    connect(m_model, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
        if (m_revealing.isEmpty())
            return;
        const QString prefix = path.endsWith('/') ? path : path + '/';
        if (path != m_revealing && !m_revealing.startsWith(prefix))
            return;
        const QString target = m_revealing;
        if (path == m_revealing)
            m_revealing.clear();
        QTimer::singleShot(50, this, [this, target] {
            const QModelIndex index = m_model->index(target);
            if (index.isValid() && m_tree->currentIndex() == index)
                m_tree->scrollTo(index, QAbstractItemView::PositionAtCenter);
        });
    });
    m_fileName = new QLineEdit(this);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* select = buttons->addButton(ToQt(m_texts.select), QDialogButtonBox::AcceptRole);
    QPushButton* create = buttons->addButton("Create", QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    buttons->addButton(QDialogButtonBox::Help);
    connect(select, &QPushButton::clicked, this, [this] { OnSelect(); });
    connect(create, &QPushButton::clicked, this, [this] { OnCreate(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage(kHelpSelectDir); });
    // The directory shown follows the tree's current item, whatever moved it; a move in the
    // tree after typing makes the tree's directory the choice again.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (index.isValid())
                    m_dirLabel->setText(m_model->filePath(index));
                m_fileName->setModified(false);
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

BOOL CSelectDirDlg::Choose() {
    std::string title = m_titleId != 0 ? LoadString(m_titleId) : std::string();
    if (title.empty())
        title = m_texts.title;
    setWindowTitle(ToQt(title));
    SetCurrentDirectory(m_directory.empty() ? "/" : m_directory);
    m_fileName->setText(ToQt(m_fileNameText));
    return platform::ExecDialog(*this) == platform::IDOK ? TRUE : FALSE;
}

std::string CSelectDirDlg::TypedPath() const {
    const std::string typed = FromQt(m_fileName->text().trimmed());
    if (typed.empty() || typed.front() == '/')
        return typed;
    // A relative path, with or without '/', is taken from the directory shown, never from
    // the program's current directory.
    std::string path = CurrentDirectory();
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + typed;
}

void CSelectDirDlg::Refuse(const std::string& text, const std::string& path, int errnum) {
    CMsgString msg;
    msg.AppendFormat(text.c_str(), path.c_str(), std::strerror(errnum));
    platform::AfxMessageBox(msg, platform::MB_ICONEXCLAMATION);
}

void CSelectDirDlg::OnSelect() {
    // A file name box the operator left as it was filled holds a proposal, not a choice.
    const std::string typed = m_fileName->isModified() ? TypedPath() : std::string();
    if (typed.empty()) {
        m_directory = CurrentDirectory();
        accept();
        return;
    }
    struct stat st {};
    if (::stat(typed.c_str(), &st) != 0) {
        Refuse(m_texts.noDirectory, typed, errno);
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        Refuse(m_texts.noDirectory, typed, ENOTDIR);
        return;
    }
    m_directory = typed;
    accept();
}

void CSelectDirDlg::OnCreate() {
    const std::string path = TypedPath();
    if (path.empty())
        return;
    if (path.size() > kMaxPath) {
        Refuse(m_texts.cantMake, path, ENAMETOOLONG);
        return;
    }
    // Every missing level is made; an existing directory is chosen as a new one would be.
    struct stat st {};
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string level = path.substr(0, end);
        if (::stat(level.c_str(), &st) != 0 && ::mkdir(level.c_str(), 0755) != 0 &&
            errno != EEXIST) {
            Refuse(m_texts.cantMake, path, errno);
            return;
        }
        if (end == std::string::npos)
            break;
    }
    // What stands there already is no directory.
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        Refuse(m_texts.cantMake, path, EEXIST);
        return;
    }
    SetCurrentDirectory(path);
    m_directory = path;
    accept();
}
