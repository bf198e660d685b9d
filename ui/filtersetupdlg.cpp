// CFilterSetupDlg: a filter queue's settings, the program the desktop associates with an
// extension, the program and directory choosers and the work directory check.
#include "ui/filtersetupdlg.h"

#include "common/inifile.h"
#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "server/mainframe.h"
#include "server/queuehelpers.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "server/stringids.h"
#include "ui/dataexchange.h"
#include "ui/helpdocs.h"
#include "ui/selectdirdlg.h"
#include "ui/selectdirtexts.h"
#include "ui/uitext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Loads one queue's stored settings into member fields, shows them and writes them back on OK.
// UpdateData carries values both ways through DoDataExchange, so a handler first pulls the
// controls in, then changes a field and pushes the fields out again. Leaving an edited extension
// field can replace the program and the work directory, and leaving the directory field checks
// that path on disk. m_showing and m_checking keep these steps from setting each other off. The
// show list stands outside the exchange: OnInitDialog fills it and OnOK reads it directly.
const CShowMode ShowModes[4] = {
    {IDS_SHOW_NORMAL, 5}, {IDS_SHOW_ICON, 6}, {IDS_SHOW_FULL_SCREEN, 3}, {IDS_SHOW_HIDDEN, 0}};

namespace {

constexpr char kHelpPage[] = "filtersetup.html";
constexpr const char* kSettings = "Settings";
constexpr char kExtensionChars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::size_t kMaxFilterFilename = 64;

bool SameNoCase(const std::string& a, const std::string& b);
bool IsSystemDirectory(const std::string& dir);
std::string TempDirectory();

// Hides the files that are not programs while the programs filter is chosen.
class ProgramFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetActive(bool active) {
        m_active = active;
        // Makes the model test its rows again at once; without it, rows already judged would stay
        // shown or hidden.
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        // With another kind of source model there is no file information to ask for, so all rows
        // are let through.
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!m_active || !files)
            return true;
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        // Directories stay visible, or the user could not walk to a program in another place.
        return info.isDir() || info.isExecutable();
    }

private:
    // Starts on because the chooser opens with its first name filter, the one for programs, and
    // filterSelected reports later choices only.
    bool m_active = true;
};

bool SameNoCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// Where the programs of the system live: a copied job file does not belong there.
bool IsSystemDirectory(const std::string& dir) {
    static const char* const kSystemDirs[] = {"/bin",       "/sbin",           "/usr/bin",
                                              "/usr/sbin",  "/usr/local/bin",  "/usr/local/sbin",
                                              "/usr/games", "/usr/local/games"};
    // This directory is compared without regard to case, the table entries exactly. Only the
    // directory itself counts: /usr/bin matches, /usr/bin/tools does not.
    if (SameNoCase(dir, platform::GetWindowsDirectory()))
        return true;
    for (const char* system : kSystemDirs) {
        if (dir == system)
            return true;
    }
    return false;
}

// TEMP, else TMP, else TMPDIR (the name Linux programs set); "" when none is set.
std::string TempDirectory() {
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty is passed over like a missing one, and the next name is
        // tried.
        if (value && *value)
            return value;
    }
    return {};
}

} // namespace

// Quotes are added only when a blank or tab would otherwise end the program name in SplitProgram:
// /opt/my app/run gets quotes, /opt/run stays bare.
std::string QuoteProgram(const std::string& path) {
    if (path.find_first_of(" \t") == std::string::npos)
        return path;
    return "\"" + path + "\"";
}

// The arguments keep their leading blank, so program and arguments can be joined again without
// adding one: "/opt/my app/run" -x gives /opt/my app/run and " -x". The outputs must not be the
// same string as command, which is still read after program has been set.
void SplitProgram(const std::string& command, std::string& program, std::string& arguments) {
    if (!command.empty() && command.front() == '"') {
        const std::size_t close = command.find('"', 1);
        if (close != std::string::npos) {
            program = command.substr(1, close - 1);
            arguments = command.substr(close + 1);
            return;
        }
    }
    // Also reached when an opening quote has no partner; the quote then stays part of the program.
    // An empty command gives two empty strings.
    const std::size_t cut = command.find_first_of(" \t");
    program = command.substr(0, cut);
    arguments = cut == std::string::npos ? std::string() : command.substr(cut);
}

CFilterSetupDlg::CFilterSetupDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Filter Setup");
    m_queueLabel = new QLabel(this);
    m_extensionEdit = new QLineEdit(this);
    m_filterEdit = new QLineEdit(this);
    m_workDirEdit = new QLineEdit(this);
    m_filenameEdit = new QLineEdit(this);
    m_showList = new QComboBox(this);
    m_deleteTemp = new QCheckBox("Delete temp files when program finishes", this);
    m_oneFilter = new QCheckBox("Run one filter program at a time", this);
    m_unix2dos = new QCheckBox("Convert Unix to DOS format", this);
    auto* browseProgram = new QPushButton("Browse", this);
    auto* browseDir = new QPushButton("Browse", this);
    // Keeps Enter in a text field from opening a chooser, since push buttons in a QDialog are
    // auto-default.
    browseProgram->setAutoDefault(false);
    browseDir->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);

    // Labels left, fields right, the two choosers beside their fields.
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Queue:", this), 0, 0);
    grid->addWidget(m_queueLabel, 0, 1, 1, 2);
    grid->addWidget(new QLabel("File extension:", this), 1, 0);
    grid->addWidget(m_extensionEdit, 1, 1);
    grid->addWidget(new QLabel("Program command line, with arguments:", this), 2, 0, 1, 3);
    grid->addWidget(m_filterEdit, 3, 0, 1, 2);
    grid->addWidget(browseProgram, 3, 2);
    grid->addWidget(new QLabel("Directory path to copy files to:", this), 4, 0, 1, 3);
    grid->addWidget(m_workDirEdit, 5, 0, 1, 2);
    grid->addWidget(browseDir, 5, 2);
    grid->addWidget(new QLabel("Filter file name:", this), 6, 0);
    grid->addWidget(m_filenameEdit, 6, 1);
    grid->addWidget(new QLabel("Show filter:", this), 7, 0);
    grid->addWidget(m_showList, 7, 1);
    layout->addLayout(grid);
    layout->addWidget(m_deleteTemp);
    layout->addWidget(m_oneFilter);
    layout->addWidget(m_unix2dos);
    layout->addWidget(buttons);

    connect(m_extensionEdit, &QLineEdit::textChanged, this, &CFilterSetupDlg::OnExtensionChanged);
    connect(browseProgram, &QPushButton::clicked, this, &CFilterSetupDlg::OnBrowseProgram);
    connect(browseDir, &QPushButton::clicked, this, &CFilterSetupDlg::OnBrowseDir);
    // clicked is not emitted when code sets a box, so the correction one of these handlers makes
    // to the other box does not call that box's handler.
    connect(m_deleteTemp, &QCheckBox::clicked, this, &CFilterSetupDlg::OnDeleteTemp);
    connect(m_oneFilter, &QCheckBox::clicked, this, &CFilterSetupDlg::OnOneFilter);
    connect(buttons, &QDialogButtonBox::accepted, this, &CFilterSetupDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &CFilterSetupDlg::OnCancel);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage(kHelpPage); });
    // Only these two fields do something on losing the focus. eventFilter sees their events before
    // they do.
    m_extensionEdit->installEventFilter(this);
    m_workDirEdit->installEventFilter(this);
}

// Any other id, including those of the choosers and dialog buttons, gives nullptr.
QWidget* CFilterSetupDlg::GetDlgItem(int id) const {
    switch (id) {
    case IDC_QUEUE_NAME:
        return m_queueLabel;
    case IDC_FILENAME:
        return m_filenameEdit;
    case IDC_EXTENSION:
        return m_extensionEdit;
    case IDC_FILTER:
        return m_filterEdit;
    case IDC_WORKDIR:
        return m_workDirEdit;
    case IDC_SHOW:
        return m_showList;
    case IDC_DELETE_TEMP:
        return m_deleteTemp;
    case IDC_ONE_FILTER:
        return m_oneFilter;
    case IDC_UNIX2DOS:
        return m_unix2dos;
    default:
        return nullptr;
    }
}

// Empty when there is no main window; OnOK tests for an empty path before it writes.
std::string CFilterSetupDlg::QueueIniPath() const {
    CMainFrame* frame = GetMainFrame();
    return frame ? frame->GetQueueMgr().GetQueueIniPath(m_queueName) : std::string();
}

int CFilterSetupDlg::DoModal() {
    // Reads the settings by m_queueName, so the name must be set before this call.
    OnInitDialog();
    return platform::ExecDialog(*this);
}

void CFilterSetupDlg::OnInitDialog() {
    // 1-2. The stored settings, with the defaults of a queue that has none yet.
    const CIniFile ini(QueueIniPath());
    // Without a queue name the fields keep their values and the controls are not filled from them.
    if (!m_queueName.empty()) {
        m_Filter = ini.GetString(kSettings, "Filter", "");
        m_WorkDir = ini.GetString(kSettings, "WorkDir", "");
        m_Extension = ini.GetString(kSettings, "Extension", "");
        // The defaults of these two boxes fit the rule that OnDeleteTemp and OnOneFilter keep:
        // deleting temp files requires one filter at a time.
        m_DeleteTemp = ini.GetBool(kSettings, "DeleteTemp", TRUE);
        m_OneFilter = ini.GetBool(kSettings, "OneFilter", TRUE);
        m_FilterUnix2DOS = ini.GetBool(kSettings, "FilterUnix2DOS", FALSE);
        m_FilterFilename = ini.GetString(kSettings, "FilterFilename", "df");
        UpdateData(false);
    }

    // 3. The show list in table order, its value as item data.
    const int show = ini.GetInt(kSettings, "ShowFilter", 6);
    // Keeps a second run of the same dialog object from listing the modes twice.
    m_showList->clear();
    for (const CShowMode& mode : ShowModes) {
        const std::string text = LoadString(mode.textId);
        // An empty text ends the list, so the modes behind it are left out as well.
        if (text.empty())
            break;
        // The item carries the show value itself; OnOK stores that value, not the position in the
        // list.
        m_showList->addItem(ToQt(text), mode.show);
    }
    // findData gives -1 for a value that is not in the list. Nothing is selected then, and OnOK
    // leaves the stored ShowFilter alone.
    m_showList->setCurrentIndex(m_showList->findData(show));

    // 4. The extension first.
    m_extensionEdit->setFocus();
}

void CFilterSetupDlg::DoDataExchange(CDataExchange& dx) {
    // The queue name is display only and is never read back from the label.
    if (!dx.m_bSaveAndValidate)
        m_queueLabel->setText(ToQt(m_queueName));
    DDX_Text(dx, m_extensionEdit, m_Extension);
    DDX_Text(dx, m_workDirEdit, m_WorkDir);
    DDX_Text(dx, m_filterEdit, m_Filter);
    DDX_Check(dx, m_deleteTemp, m_DeleteTemp);
    DDX_Check(dx, m_oneFilter, m_OneFilter);
    DDX_Check(dx, m_unix2dos, m_FilterUnix2DOS);
    // Has to come before the length check, which tests the member and not the control.
    DDX_Text(dx, m_filenameEdit, m_FilterFilename);
    // Checked, never cut: a longer name is refused with the framework's message.
    DDV_MaxChars(dx, m_FilterFilename, static_cast<int>(kMaxFilterFilename));
}

BOOL CFilterSetupDlg::UpdateData(bool saveAndValidate) {
    // Marks the direction in which code fills the controls, so that OnExtensionChanged does not
    // take the new text for typing. A FALSE result when reading means a value was refused, and
    // most callers then stop.
    m_showing = !saveAndValidate;
    const BOOL ok =
        ::UpdateData(saveAndValidate, [this](CDataExchange& dx) { DoDataExchange(dx); });
    m_showing = false;
    return ok;
}

bool CFilterSetupDlg::eventFilter(QObject* watched, QEvent* event) {
    // Only the operator leaving the field counts: a box or another window taking the
    // focus for a while is no exit.
    if (event->type() == QEvent::FocusOut && !m_checking) {
        // A FocusOut event is a QFocusEvent, which makes the cast valid. Its reason tells a move
        // to another field from a window or popup taking over.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (watched == m_extensionEdit)
                OnExtensionKillFocus();
            else if (watched == m_workDirEdit)
                OnWorkDirKillFocus();
        }
    }
    // The event is passed on in every case, so the fields still do their own focus handling.
    return QDialog::eventFilter(watched, event);
}

void CFilterSetupDlg::OnExtensionChanged() {
    if (!m_showing)
        m_extensionEdited = TRUE;
}

void CFilterSetupDlg::OnExtensionKillFocus() {
    // An extension that was only loaded, not typed, triggers no lookup, so the stored program and
    // directory survive a mere visit to the field.
    if (!m_extensionEdited || !UpdateData(true))
        return;

    // 1. Letters, digits, '-' and '_' only.
    std::string kept;
    for (const char c : m_Extension) {
        // strchr also finds the terminating zero of the table, so without the first test a zero
        // character would pass as allowed. An entry of ".pdf" is reduced to "pdf".
        if (c != '\0' && std::strchr(kExtensionChars, c))
            kept += c;
    }
    if (kept != m_Extension) {
        m_Extension = kept;
        UpdateData(false);
    }

    // 2-4. The associated program and a directory for the copies.
    std::string program;
    // A result up to 32 means failure, as with the Windows FindExecutable call. The command line
    // and directory then stay as they were.
    if (platform::FindExecutableForExtension(m_Extension, program) <= 32)
        return;
    // Replaces the whole command line, including arguments typed earlier.
    m_Filter = QuoteProgram(program);
    const std::size_t slash = program.rfind('/');
    // /opt/ps/view gives /opt/ps. A program in /usr/bin gives a system directory, which is cleared
    // and replaced by the temporary one; so is the empty result for a program directly under the
    // root. With no temporary directory set, the field ends up empty.
    m_WorkDir = slash == std::string::npos ? std::string() : program.substr(0, slash);
    if (IsSystemDirectory(m_WorkDir))
        m_WorkDir.clear();
    if (m_WorkDir.empty())
        m_WorkDir = TempDirectory();
    UpdateData(false);
}

void CFilterSetupDlg::OnWorkDirKillFocus() {
    // An empty directory is accepted without a check or a message.
    if (!UpdateData(true) || m_WorkDir.empty())
        return;
    struct stat st {};
    int err = 0;
    // stat follows symbolic links, so a link to a directory passes as a directory.
    if (::stat(m_WorkDir.c_str(), &st) != 0)
        err = errno;
    else if (!S_ISDIR(st.st_mode))
        err = ENOTDIR; // a file of that name would take none of the copies
    if (err == 0)
        return;

    // Set before the first box opens: the box and the setFocus below move the focus, and
    // eventFilter must not start another check from that.
    m_checking = true;
    bool refocus = true;
    if (err == EACCES) {
        platform::AfxMessageBox(
            queuehelpers::FormatId(IDS_WORKDIR_ACCESS_DENIED, m_WorkDir.c_str()));
    } else if (err == ENOENT) {
        const int answer = platform::AfxMessageBox(
            queuehelpers::FormatId(IDS_CREATE_MISSING_WORKDIR, m_WorkDir.c_str()),
            platform::MB_YESNO);
        // Focus returns only if Yes was chosen and CreateDirectoryPath returned false. After No,
        // the missing path stays in the field and the user may move on.
        refocus = answer == platform::IDYES && !GetServerApp().CreateDirectoryPath(m_WorkDir);
    } else {
        platform::AfxMessageBox(
            queuehelpers::FormatId(IDS_WORKDIR_ERROR, m_WorkDir.c_str(), std::strerror(err)));
    }
    if (refocus)
        m_workDirEdit->setFocus();
    m_checking = false;
}

void CFilterSetupDlg::OnBrowseProgram() {
    if (!UpdateData(true))
        return;

    // 1. The program and its arguments; its directory and file name.
    std::string program;
    std::string arguments;
    SplitProgram(m_Filter, program, arguments);
    std::string directory;
    std::string fileName;
    const std::size_t slash = program.rfind('/');
    if (slash != std::string::npos) {
        // For a program directly under the root the slash itself is kept: /view gives the
        // directory "/" and the file "view", while /opt/ps/view gives /opt/ps and "view".
        directory = program.substr(0, slash == 0 ? 1 : slash);
        fileName = program.substr(slash + 1);
    } else {
        directory = program;
    }

    // 2. The file chooser. Linux programs carry no extension, so the programs filter
    // shows the files one may run; the other filters show every file.
    QFileDialog chooser(this, ToQt(LoadString(IDS_SELECT_FILTER)), ToQt(directory));
    // The proxy model works only with Qt's own dialog, so the native one has to be turned off
    // before the model is set.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::ExistingFile);
    // Owned by the chooser and destroyed with it.
    auto* filter = new ProgramFilter(&chooser);
    chooser.setProxyModel(filter);
    const QStringList parts = ToQt(LoadString(IDS_PROGRAM_FILTERS)).split('|');
    QStringList filters;
    // The text holds pairs of label and pattern separated by '|', and only the labels are used.
    // "Programs (*.exe)|*.exe|All (*.*)|*.*|" gives "Programs (*)" and "All (*)". A last part
    // without a partner is ignored.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString label = parts[i].trimmed();
        if (label.isEmpty())
            break;
        const qsizetype paren = label.indexOf('(');
        if (paren > 0)
            label = label.left(paren).trimmed();
        // The pattern lets every name through; what is hidden is decided by ProgramFilter alone.
        filters << label + " (*)";
    }
    chooser.setNameFilters(filters);
    // The first label stands for the programs filter. The list is captured by reference, which
    // holds because the chooser runs inside this function.
    connect(&chooser, &QFileDialog::filterSelected, filter, [filter, &filters](const QString& f) {
        filter->SetActive(!filters.isEmpty() && f == filters.front());
    });
    if (!fileName.empty())
        chooser.selectFile(ToQt(fileName));

    // 3. The chosen program keeps the arguments typed before.
    if (platform::ExecDialog(chooser) != platform::IDOK || chooser.selectedFiles().isEmpty())
        return;
    // The arguments still begin with their own blank, so they are appended directly: /opt/new/view
    // and " -x" give "/opt/new/view -x".
    m_Filter = QuoteProgram(FromQt(chooser.selectedFiles().front())) + arguments;
    UpdateData(false);
}

void CFilterSetupDlg::OnBrowseDir() {
    if (!UpdateData(true))
        return;
    CSelectDirDlg chooser(SelectDirTexts(), this);
    chooser.SetInitialDir(m_WorkDir);
    chooser.SetTitleId(IDS_SELECT_DESTINATION_DIR);
    if (!chooser.Choose())
        return;
    m_WorkDir = chooser.GetDirectory();
    UpdateData(false);
}

void CFilterSetupDlg::OnDeleteTemp() {
    UpdateData(true);
    // Ticking the delete box also ticks the single filter box. Unticking it leaves the other one
    // as it is.
    if (m_DeleteTemp && !m_OneFilter) {
        m_OneFilter = TRUE;
        UpdateData(false);
    }
}

void CFilterSetupDlg::OnOneFilter() {
    UpdateData(true);
    // The other half of the rule: allowing several filters at once switches deleting off. Ticking
    // this box does not switch it on again.
    if (!m_OneFilter && m_DeleteTemp) {
        m_DeleteTemp = FALSE;
        UpdateData(false);
    }
}

void CFilterSetupDlg::OnOK() {
    // A filter file name that is too long keeps the dialog open, and nothing is written.
    if (!UpdateData(true))
        return;
    const std::string path = QueueIniPath();
    // A queue without a directory has no queue.ini to write; nothing lands elsewhere.
    if (!path.empty()) {
        CIniFile ini(path);
        ini.WriteString(kSettings, "Filter", m_Filter);
        ini.WriteString(kSettings, "WorkDir", m_WorkDir);
        ini.WriteString(kSettings, "Extension", m_Extension);
        ini.WriteBool(kSettings, "DeleteTemp", m_DeleteTemp);
        ini.WriteBool(kSettings, "OneFilter", m_OneFilter);
        ini.WriteBool(kSettings, "FilterUnix2DOS", m_FilterUnix2DOS);
        ini.WriteString(kSettings, "FilterFilename", m_FilterFilename);
        // The index is -1 when the stored value matched no mode; skipping the write then preserves
        // that value.
        if (m_showList->currentIndex() >= 0)
            ini.WriteInt(kSettings, "ShowFilter",
                         static_cast<std::int16_t>(m_showList->currentData().toInt()));
    }
    accept();
}

// No setting is written, but a directory created by the work directory check remains on disk.
void CFilterSetupDlg::OnCancel() {
    reject();
}
