// CAdminDlg: the main dialog and what its buttons change in the server's files.
#include "admin/admindlg.h"

#include "admin/adminaboutdlg.h"
#include "admin/adminapp.h"
#include "admin/dirmoves.h"
#include "admin/queuehold.h"
#include "admin/stringids.h"
#include "common/jobnumbers.h"
#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/crt.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "ui/helpdocs.h"
#include "ui/helpkey.h"
#include "ui/helpwindow.h"
#include "ui/selectdirdlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Lets the operator change the server's display mode, root directory and queue directories by
// rewriting settings files and then broadcasting WM_ADMIN with the kind of change in lParam.
// OnInitDialog reads the bootstrap file first, because that file may name the settings file. The
// Browse handlers change just the pending paths; the Set handlers compare those with the stored
// values, copy files under a CMoveRecord, write the settings and broadcast once the write has
// succeeded. A queue move looks at the old directory three times, so that a job starting in
// between makes it take its copies back.
UINT InitAdminMessageId() {
    return platform::RegisterWindowMessage("Volen12AdminMessages");
}
// A const at namespace scope is private to its file by default; the extern declaration in the
// header is what lets other files link to it, so that header must stay included here.
const UINT WM_ADMIN = InitAdminMessageId();

namespace {

// A directory shown read-only: a long one scrolls in a field of the window's width
// rather than widening the window.
QLineEdit* MakePathField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setFrame(false);
    // Focus by click keeps these fields out of the Tab order, while their text can still be
    // selected and scrolled.
    field->setFocusPolicy(Qt::ClickFocus);
    field->setMinimumWidth(field->fontMetrics().averageCharWidth() * 30);
    return field;
}

// The directory chooser's texts, from this program's string table.
CSelectDirDlg::Texts ChooserTexts() {
    return {LoadString(IDS_SELECT_DIRECTORY), LoadString(IDS_SELECT),
            LoadString(IDS_CANT_MAKE_DIRECTORY), LoadString(IDS_NOT_A_DIRECTORY)};
}

constexpr char kWindowPos[] = "WindowPos";
// The second number serves three uses that must agree: item data of the display list, second field
// of the stored "Main" value, and wParam of the broadcast.
constexpr UINT kDisplayModes[][2] = {{IDS_SHOW_NORMAL, 1},
                                     {IDS_SHOW_ICON, 6},
                                     {IDS_SHOW_FULL_SCREEN, 3},
                                     {IDS_SHOW_HIDDEN, 0}}; // string, show command
// None of the listed modes uses 5, so it can mean that no command was read and the list stays
// without a selection.
constexpr UINT kNoShowCommand = 5;

QString ToQt(const std::string& s) {
    // One invalid UTF-8 sequence makes the whole string be read as Latin-1, so a lone byte E9
    // shows as an accented e. The result is for display; file and settings calls keep using the
    // original bytes.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
    return utf8.hasError() ? QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())) : text;
}

std::string Join(const std::string& dir, const std::string& name) {
    // Both "/q" and "/q/" joined with "a" give "/q/a".
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string TrimSlashes(std::string path) {
    // Stopping at one character keeps the root directory "/" from becoming an empty path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string BaseName(const std::string& path) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
    return path.substr(path.rfind('/') + 1);
}

bool SameDirectory(const std::string& a, const std::string& b) {
    // The text comparison also matches directories that don't exist, where SameFile fails;
    // SameFile adds links and other spellings of one directory.
    return TrimSlashes(a) == TrimSlashes(b) || SameFile(a, b);
}

void Broadcast(WPARAM wParam, LPARAM kind) {
    platform::BroadcastMessage(WM_ADMIN, wParam, kind);
}

// A drop-down list that reports when it closes, chosen or not.
class CloseUpComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> onCloseUp;
    // Closing the list on the entry already chosen emits no currentIndexChanged, so this callback
    // is the one sign of it. The base class closes the list before the callback runs.
    void hidePopup() override {
        QComboBox::hidePopup();
        if (onCloseUp)
            onCloseUp();
    }
};

// What a queue directory holds, to see whether the server changed anything meanwhile.
struct FileState {
    std::string name;
    off_t size = 0;
    // Nanoseconds let a rewrite of equal length within the same second show up, as far as the file
    // system's time stamps resolve it.
    long long mtimeNs = 0;
    bool xfer = false;
    bool print = false;
    // Compares all five fields; two snapshots are equal only if they list the same files in the
    // same order with the same sizes, times and flags.
    bool operator==(const FileState&) const = default;
};

std::vector<FileState> Snapshot(const std::string& dir) {
    std::vector<FileState> states;
    for (const std::string& name : platform::FindFiles(dir, "*.*")) {
        FileState s;
        s.name = name;
        const std::string path = Join(dir, name);
        struct stat st {};
        // A file that disappears after the listing keeps size 0 and time 0, so it normally differs
        // from its record in an earlier snapshot.
        if (::stat(path.c_str(), &st) == 0) {
            s.size = st.st_size;
            s.mtimeNs =
                static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        }
        // Only control files carry the Xfer and Print flags; for other files both stay false and
        // size and time alone tell of a change.
        if (platform::MatchFilePattern("cf*.ini", name)) {
            const CIniFile job(path);
            s.xfer = job.GetBool("Settings", "Xfer", FALSE) != FALSE;
            s.print = job.GetBool("Settings", "Print", FALSE) != FALSE;
        }
        states.push_back(std::move(s));
    }
    return states;
}

// The names the job store gives a job's files: cf<n>.ini, cf<n>.txt and df<n>.
bool IsNumberedName(const std::string& name, const char* prefix, const char* suffix) {
    const std::size_t p = std::strlen(prefix), s = std::strlen(suffix);
    // The <= demands at least one character between prefix and suffix: "cf.ini" has 6 characters,
    // 2 + 4, and is refused, while "cf12.ini" leaves "12" for the digit test. The length test must
    // come first, as it keeps the suffix pointer inside the name.
    if (name.size() <= p + s || ::strncasecmp(name.c_str(), prefix, p) != 0 ||
        ::strcasecmp(name.c_str() + name.size() - s, suffix) != 0)
        return false;
    // The unsigned char parameter matters: isdigit is undefined for negative values, which a plain
    // char above 127 can give.
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(p),
                       name.end() - static_cast<std::ptrdiff_t>(s),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool IsJobIniName(const std::string& name) {
    return IsNumberedName(name, "cf", ".ini");
}

bool IsJobFileName(const std::string& name) {
    // With the empty suffix the digits must run to the end of the name, so "df12" passes and
    // "df12.bak" doesn't.
    return IsJobIniName(name) || IsNumberedName(name, "cf", ".txt") ||
           IsNumberedName(name, "df", "");
}

bool AnyBusy(const std::vector<FileState>& states) {
    for (const FileState& s : states) {
        if (s.xfer || s.print)
            return true;
    }
    return false;
}

// One job a queue move takes along: its [CurrentJobs] key now and after the move.
struct MovedJob {
    std::string oldKey;
    std::string newKey;
};

// The queue's waiting jobs in [CurrentJobs] order, then any job file of the old directory
// that the list lacks (an earlier cut-off move, a server killed before it listed a job),
// in the order of their job numbers: the order they arrived in.
std::vector<MovedJob> ListMovedJobs(const CIniFile& settings, const std::string& queue,
                                    const std::string& cur, const std::string& target,
                                    const std::vector<FileState>& before) {
    std::vector<MovedJob> jobs;
    std::vector<std::string> keys;
    settings.GetKeys("CurrentJobs", keys);
    for (const std::string& key : keys) {
        const std::string owner = settings.GetString("CurrentJobs", key.c_str());
        if (::strcasecmp(owner.c_str(), queue.c_str()) != 0 ||
            !SameDirectory(DirectoryOf(key), cur))
            continue;
        jobs.push_back({key, Join(TrimSlashes(target), BaseName(key))});
    }
    std::vector<std::pair<int, std::string>> unlisted;
    for (const FileState& file : before) {
        if (!IsJobIniName(file.name))
            continue;
        const std::string newKey = Join(TrimSlashes(target), file.name);
        if (std::none_of(jobs.begin(), jobs.end(), [&](const MovedJob& j) {
                return ::strcasecmp(j.newKey.c_str(), newKey.c_str()) == 0;
            }))
            unlisted.emplace_back(std::atoi(file.name.c_str() + 2), file.name);
    }
    SortByJobNumber(unlisted);
    for (const auto& [number, name] : unlisted)
        jobs.push_back({Join(TrimSlashes(cur), name), Join(TrimSlashes(target), name)});
    return jobs;
}

// A job file of another time in the target (an older move left copies behind) would be
// taken for one of the queue's jobs and printed again: it gets a name that is no job's.
// FALSE (reported) when one cannot be renamed.
bool SetAsideOldJobFiles(const std::string& target, const std::vector<FileState>& before) {
    for (const std::string& file : platform::FindFiles(target, "cf*.ini")) {
        if (!IsJobIniName(file) ||
            std::any_of(before.begin(), before.end(), [&](const FileState& s) {
                return ::strcasecmp(s.name.c_str(), file.c_str()) == 0;
            }))
            continue;
        const std::string from = Join(target, file);
        // "cf3.ini" becomes "old-cf3.ini", which no longer starts with "cf" and so fails
        // IsJobIniName. This rename isn't entered in a CMoveRecord, so Undo doesn't turn it back.
        const std::string to = Join(target, "old-" + file);
        if (platform::RenameFile(from, to) != 0) {
            CMsgString msg;
            msg.AppendFormat("Renaming %s\nto %s :\n%s", from.c_str(), to.c_str(),
                             std::strerror(errno));
            platform::AfxMessageBox(msg, platform::MB_OK | platform::MB_ICONEXCLAMATION);
            return false;
        }
    }
    return true;
}

} // namespace

CAdminDlg::CAdminDlg(QWidget* parent) : QDialog(parent) {
    m_rootDir = "";
    m_queueDir = "";
    setWindowTitle("Volen Administrator");
    InstallHelpKey();

    auto* close = new QPushButton("Close", this);
    auto* about = new QPushButton("About", this);
    auto* help = new QPushButton("Help", this);
    close->setDefault(true);

    m_displayList = new QComboBox(this);
    m_setDisplay = new QPushButton("Set Display", this);
    auto* displayBox = new QGroupBox("Change the way Volen is displayed", this);
    auto* displayRow = new QHBoxLayout(displayBox);
    displayRow->addWidget(m_displayList, 1);
    displayRow->addWidget(m_setDisplay);

    m_rootLabel = MakePathField(this);
    auto* browseRoot = new QPushButton("Browse", this);
    auto* setRoot = new QPushButton("Set Root", this);
    auto* rootBox = new QGroupBox("Change the Volen root directory", this);
    auto* rootRow = new QHBoxLayout(rootBox);
    rootRow->addWidget(m_rootLabel, 1);
    rootRow->addWidget(browseRoot);
    rootRow->addWidget(setRoot);

    auto* queueList = new CloseUpComboBox(this);
    queueList->onCloseUp = [this] { OnQueueCloseUp(); };
    m_queueList = queueList;
    // Arrow keys and the wheel change the queue without the list opening: the shown
    // directory follows the current queue however it changed, so Set Dir moves the
    // queue the operator sees.
    connect(m_queueList, &QComboBox::currentIndexChanged, this, [this] { OnQueueCloseUp(); });
    m_queueDirLabel = MakePathField(this);
    auto* browseQueue = new QPushButton("Browse", this);
    auto* setQueueDir = new QPushButton("Set Dir", this);
    auto* queueBox = new QGroupBox("Change the directory for a queue", this);
    auto* queueGrid = new QGridLayout(queueBox);
    queueGrid->addWidget(new QLabel("Select a queue", this), 0, 0);
    queueGrid->addWidget(m_queueList, 0, 1, 1, 2);
    queueGrid->addWidget(m_queueDirLabel, 1, 0);
    queueGrid->addWidget(browseQueue, 1, 1);
    queueGrid->addWidget(setQueueDir, 1, 2);
    queueGrid->setColumnStretch(0, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(close);
    buttons->addWidget(about);
    buttons->addStretch(1);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(displayBox);
    layout->addWidget(rootBox);
    layout->addWidget(queueBox);
    layout->addLayout(buttons);

    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(about, &QPushButton::clicked, this, [this] { OnAbout(); });
    connect(help, &QPushButton::clicked, this, [this] { OnHelp(); });
    connect(m_setDisplay, &QPushButton::clicked, this, [this] { OnSetDisplay(); });
    connect(browseRoot, &QPushButton::clicked, this, [this] { OnBrowseRoot(); });
    connect(setRoot, &QPushButton::clicked, this, [this] { OnSetRoot(); });
    connect(browseQueue, &QPushButton::clicked, this, [this] { OnBrowseQueueDir(); });
    connect(setQueueDir, &QPushButton::clicked, this, [this] { OnSetQueueDir(); });
    connect(this, &QDialog::finished, this, [this] { OnDestroy(); });
}

int CAdminDlg::DoModal() {
    // The controls exist since the constructor, but they are filled here, before the dialog shows,
    // so each run starts from the stored settings.
    OnInitDialog();
    return platform::ExecDialog(*this);
}

QString CAdminDlg::RootText() const {
    return m_rootLabel->text();
}
QString CAdminDlg::QueueDirText() const {
    return m_queueDirLabel->text();
}

void CAdminDlg::DoDataExchange() {
    // Data goes one way, from the fields to the labels. Handlers must work with m_rootDir and
    // m_queueDir, because the label text may no longer hold the original bytes.
    m_rootLabel->setText(ToQt(m_rootDir));
    m_queueDirLabel->setText(ToQt(m_queueDir));
}

BOOL CAdminDlg::OnInitDialog() {
    m_windowsDir = platform::GetWindowsDirectory();
    if (m_windowsDir.empty() || m_windowsDir.back() != '/')
        m_windowsDir += '/';
    const std::string program = platform::GetModuleFileName();
    // The slash is kept: "/opt/v/admin" gives "/opt/v/", so a file name can be appended directly.
    m_programDir = program.substr(0, program.rfind('/') + 1);

    m_bootstrap.SetPath(m_windowsDir + "volen.ini");
    m_rootDir = m_bootstrap.GetString("Settings", "QueueDir");
    // The bootstrap file may name the settings file; if it doesn't, "volen.ini" beside the program
    // is used. The root directory is stored in the bootstrap file, the queues in the settings
    // file.
    m_settingsPath = m_bootstrap.GetString("Settings", "Ini");
    if (m_settingsPath.empty())
        m_settingsPath = m_programDir + "volen.ini";
    m_settings.SetPath(m_settingsPath);

    UINT current = kNoShowCommand;
    const std::string main = m_settings.GetString(kWindowPos, "Main");
    if (!main.empty()) {
        unsigned flags = 0, show = 0;
        // Two numbers are enough to preselect a mode. OnSetDisplay asks for all ten before it
        // rewrites the value.
        if (std::sscanf(main.c_str(), "%u,%u,", &flags, &show) == 2)
            current = show;
    } else {
        m_setDisplay->setEnabled(false);
    }

    m_displayList->clear();
    for (const auto& mode : kDisplayModes) {
        const std::string text = LoadString(mode[0]);
        if (text.empty())
            break;
        m_displayList->addItem(ToQt(text), mode[1]);
    }
    // Qt selects the first item added to an empty combo box, so the selection is cleared before
    // the stored command is looked up. An unknown command gives index -1 and also leaves nothing
    // selected.
    m_displayList->setCurrentIndex(-1);
    if (current != kNoShowCommand) {
        const int index = m_displayList->findData(current);
        m_displayList->setCurrentIndex(index);
    }

    // The list is sorted, as a sorted combo box keeps it, letter case ignored.
    const QSignalBlocker filling(m_queueList);
    m_queueList->clear();
    for (int n = 1; n < INT16_MAX; ++n) {
        const std::string key = "Queue" + std::to_string(n);
        const std::string name = m_settings.GetString("Queues", key.c_str());
        // The numbering must have no gaps: with Queue1 and Queue3 but no Queue2, the list ends
        // after Queue1.
        if (name.empty())
            break;
        const QString item = ToQt(name);
        int at = 0;
        while (at < m_queueList->count() &&
               QString::compare(m_queueList->itemText(at), item, Qt::CaseInsensitive) <= 0)
            ++at;
        // The raw name travels as item data, because the settings lookups need the stored bytes
        // and ToQt may have decoded them as Latin-1. Adding "b", "A", "c" in turn gives A, b, c.
        m_queueList->insertItem(at, item,
                                QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    }
    m_queueList->setCurrentIndex(m_queueList->count() > 0 ? 0 : -1);

    OnQueueCloseUp();
    // OnQueueCloseUp returns early when there are no queues, so the root directory needs this call
    // to be shown.
    DoDataExchange();
    return TRUE;
}

std::string CAdminDlg::SelectedQueue() const {
    if (m_queueList->currentIndex() < 0)
        return {};
    return m_queueList->currentData().toByteArray().toStdString();
}

void CAdminDlg::OnQueueCloseUp() {
    if (m_queueList->currentIndex() < 0)
        return;
    const std::string name = SelectedQueue();
    // Reads the stored directory again, which discards one that was browsed to but not yet set.
    m_queueDir = m_settings.GetString(name.c_str(), "queuedir");
    DoDataExchange();
}

BOOL CAdminDlg::CheckWritten(BOOL written, const CIniFile& file) const {
    if (!written) {
        CMsgString msg;
        // errno can be 0 after a failed write; EIO then stands in, so that the message doesn't
        // report success as the cause.
        msg.AppendFormat("Write error on %s:\n%s", file.GetPath().c_str(),
                         std::strerror(errno ? errno : EIO));
        platform::AfxMessageBox(msg, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
    return written;
}

void CAdminDlg::OnSetDisplay() {
    if (m_displayList->currentIndex() < 0)
        return;
    const UINT show = m_displayList->currentData().toUInt();

    const std::string main = m_settings.GetString(kWindowPos, "Main");
    unsigned flags = 0, oldShow = 0;
    int v[8] = {};
    // A value that is not ten numbers is not rewritten with made-up ones.
    if (main.empty() || std::sscanf(main.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", &flags, &oldShow,
                                    &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) != 10) {
        AfxMessageBox(IDS_VOLEN_NOT_RUNNING, platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    char text[160];
    // Only the second number changes: with show 3, "0,1,-1,-1,-1,-1,10,10,600,400" becomes
    // "0,3,-1,-1,-1,-1,10,10,600,400". Ten 32-bit numbers with commas need at most 118 bytes
    // including the terminator, which fits the buffer.
    std::snprintf(text, sizeof text, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", flags, show, v[0], v[1], v[2],
                  v[3], v[4], v[5], v[6], v[7]);
    if (!CheckWritten(m_settings.WriteString(kWindowPos, "Main", text), m_settings))
        return;
    Broadcast(show, ADMIN_SET_DISPLAY);
}

void CAdminDlg::OnSetRoot() {
    const std::string cur = m_bootstrap.GetString("Settings", "QueueDir");
    // Equal text settles the case where both are empty or the directory doesn't exist; SameFile
    // recognises another spelling of the stored root.
    if (m_rootDir == cur || (!cur.empty() && SameFile(m_rootDir, cur))) {
        AfxMessageBox(IDS_DIRECTORY_UNCHANGED, platform::MB_OK | platform::MB_ICONINFORMATION);
        return;
    }
    const std::string logDir = Join(m_rootDir, "logfiles");
    // Mode 6 asks for read and write access. mkdir makes the last level only, so the chosen root
    // must exist; a log directory that exists but can't be used ends here too, with EEXIST as the
    // reason.
    if (platform::Access(logDir, 6) != 0 && ::mkdir(logDir.c_str(), 0755) != 0) {
        CMsgString msg;
        msg.AppendFormat("Error creating log directory\n\t%s :\n%s", logDir.c_str(),
                         std::strerror(errno));
        platform::AfxMessageBox(msg, platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    // Without a root stored there are no log files to bring over.
    CMoveRecord record;
    if (!cur.empty() && !MoveDirectoryContents(Join(cur, "logfiles"), logDir, &record)) {
        record.Undo();
        return;
    }
    // This write is the switch. Until it succeeds the stored root is still the old one, so
    // removing the new copies is enough to go back.
    if (!CheckWritten(m_bootstrap.WriteString("Settings", "QueueDir", m_rootDir), m_bootstrap)) {
        record.Undo();
        return;
    }
    // Commit forgets the noted copies and deletes the journal; after it Undo would have nothing to
    // take back.
    record.Commit();
    Broadcast(0, ADMIN_SET_ROOT);
}

void CAdminDlg::OnSetQueueDir() {
    if (m_queueList->currentIndex() < 0)
        return;
    const std::string name = SelectedQueue();
    const std::string cur = m_settings.GetString(name.c_str(), "queuedir");
    const std::string target = m_queueDir;

    // Step 1: the checks.
    if (target == cur || (!cur.empty() && SameFile(target, cur))) {
        AfxMessageBox(IDS_DIRECTORY_UNCHANGED, platform::MB_OK | platform::MB_ICONINFORMATION);
        return;
    }
    if (ChangeDir(cur) != 0) {
        CMsgString msg;
        msg.AppendFormat("Can't go to queue dir '%s' : %s", cur.c_str(), std::strerror(errno));
        platform::AfxMessageBox(msg, platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    if (IsUsedByAnotherQueue(target, name)) {
        AfxMessageBox(IDS_DIRECTORY_USED_BY_QUEUE, platform::MB_OK | platform::MB_ICONINFORMATION);
        return;
    }
    // A running server keeps its latest jobs and the next job number in memory for a
    // moment: held, it writes them first, and leaves the queue alone until the move ends
    // (or this dialog's hold goes out of scope).
    CQueueHold hold;
    const CQueueHold::Result held = hold.Hold(QueueNumber(name));
    if (held == CQueueHold::Result::Busy || held == CQueueHold::Result::NoAnswer) {
        AfxMessageBox(IDS_QUEUE_BUSY, platform::MB_OK | platform::MB_ICONINFORMATION);
        return;
    }
    const std::vector<FileState> before = Snapshot(cur);
    if (AnyBusy(before)) {
        hold.Release();
        AfxMessageBox(IDS_QUEUE_BUSY, platform::MB_OK | platform::MB_ICONINFORMATION);
        return;
    }

    const std::vector<MovedJob> entries = ListMovedJobs(m_settings, name, cur, target, before);
    if (!SetAsideOldJobFiles(target, before))
        return;

    // Step 2: the copy, while the server holds the queue (without a server nothing else
    // changes it; the second looks below make sure). What goes wrong from here is taken
    // back, so a retry starts afresh.
    CMoveRecord record;
    if (!MoveDirectoryContents(cur, target, &record)) {
        record.Undo();
        return;
    }
    const auto busy = [&] {
        record.Undo();
        hold.Release();
        AfxMessageBox(IDS_QUEUE_BUSY, platform::MB_OK | platform::MB_ICONINFORMATION);
    };
    if (Snapshot(cur) != before)
        return busy();
    for (const FileState& file : before) {
        if (platform::MatchFilePattern("cf*.ini", file.name) &&
            !RelinkControlFile(Join(target, file.name), target, cur)) {
            record.Undo();
            return;
        }
    }

    // Step 3: out of [CurrentJobs] the old job files are no longer printed; a job the
    // server took up before that shows in the second look at the old directory.
    std::vector<platform::ProfileChange> unlist, relist, restore;
    for (const MovedJob& e : entries) {
        unlist.push_back({"CurrentJobs", e.oldKey, std::nullopt});
        if (!m_settings.GetString("CurrentJobs", e.oldKey.c_str()).empty())
            restore.push_back({"CurrentJobs", e.oldKey, name});
        relist.push_back({"CurrentJobs", e.newKey, name});
    }
    relist.push_back({name, std::string("queuedir"), target});
    if (!CheckWritten(platform::WritePrivateProfileChanges(unlist, m_settingsPath.c_str()),
                      m_settings)) {
        record.Undo();
        return;
    }
    if (Snapshot(cur) != before) {
        platform::WritePrivateProfileChanges(restore, m_settingsPath.c_str());
        return busy();
    }

    // Step 4: the switch, in one write of the settings file: the new jobs and the new
    // directory together.
    if (!CheckWritten(platform::WritePrivateProfileChanges(relist, m_settingsPath.c_str()),
                      m_settings)) {
        platform::WritePrivateProfileChanges(restore, m_settingsPath.c_str());
        record.Undo();
        return;
    }
    m_settings.Flush();
    record.Commit();

    // Step 5: the copies in the new place are the jobs now; left in the old directory,
    // a later move back would find them and print them again. They go before the server
    // hears of the move, so that it never finds both.
    for (const FileState& file : before) {
        if (IsJobFileName(file.name))
            ::unlink(Join(cur, file.name).c_str());
    }
    if (held == CQueueHold::Result::Held)
        hold.Moved();
    else
        Broadcast(0, ADMIN_SET_QUEUE_DIR);
}

int CAdminDlg::QueueNumber(const std::string& queue) const {
    for (int n = 1; n < INT16_MAX; ++n) {
        const std::string name =
            m_settings.GetString("Queues", ("Queue" + std::to_string(n)).c_str());
        if (name.empty())
            break;
        if (::strcasecmp(name.c_str(), queue.c_str()) == 0)
            return n;
    }
    return 0;
}

BOOL CAdminDlg::IsUsedByAnotherQueue(const std::string& dir, const std::string& queue) const {
    for (int n = 1; n < INT16_MAX; ++n) {
        const std::string other =
            m_settings.GetString("Queues", ("Queue" + std::to_string(n)).c_str());
        if (other.empty())
            break;
        // The queue being moved doesn't count as a user of the directory; names are compared
        // without regard to case, as for the [CurrentJobs] owners.
        if (::strcasecmp(other.c_str(), queue.c_str()) == 0)
            continue;
        const std::string otherDir = m_settings.GetString(other.c_str(), "queuedir");
        // A queue without a stored directory can't clash and is passed over.
        if (!otherDir.empty() && SameDirectory(otherDir, dir))
            return TRUE;
    }
    return FALSE;
}

void CAdminDlg::OnBrowseRoot() {
    CSelectDirDlg dlg(ChooserTexts(), this);
    dlg.SetInitialDir(m_rootDir);
    if (!dlg.Choose())
        return;
    m_rootDir = dlg.GetDirectory();
    DoDataExchange();
}

void CAdminDlg::OnBrowseQueueDir() {
    CSelectDirDlg dlg(ChooserTexts(), this);
    dlg.SetInitialDir(m_queueDir);
    if (!dlg.Choose())
        return;
    if (IsUsedByAnotherQueue(dlg.GetDirectory(), SelectedQueue())) {
        AfxMessageBox(IDS_DIRECTORY_USED_BY_QUEUE, platform::MB_OK | platform::MB_ICONINFORMATION);
        return;
    }
    m_queueDir = dlg.GetDirectory();
    DoDataExchange();
}

void CAdminDlg::OnHelp() {
    // The administrator's page of the manual, in the same help window as the server's.
    OpenHelpPage(kHelpAdmin);
}

void CAdminDlg::OnDestroy() {
    // The help window belongs to this dialog's run and ends with it.
    CloseHelpWindow();
}

void CAdminDlg::OnAbout() {
    // The parent is the owner DoModal centres over; the box is a local object and ends with this
    // call.
    CAdminAboutDlg dlg(this);
    dlg.DoModal();
}
