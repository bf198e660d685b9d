// CServerApp: start-up, settings paths, the document registry and file helpers.
//
// Design notes: InitInstance runs before the event loop, in the order the comments
// number; what it posts (WM_CLOSE, WM_CHECK_PRINT_JOBS) runs once the loop does.
#include "server/serverapp.h"

#include "common/inifile.h"
#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "server/mainframe.h"
#include "server/queuemgr.h"
#include "server/settingscheck.h"
#include "server/stringids.h"
#include "ui/document.h"
#include "ui/frameloc.h"
#include "ui/logdoc.h"
#include "ui/printstatdoc.h"
#include "ui/qstatusdoc.h"
#include "ui/rootdirdlg.h"
#include "ui/splashdlg.h"
#include "ui/windowpos.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kBootstrap[] = "volen.ini"; // resolved in the Windows directory

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

std::string WithoutSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::unique_ptr<CSplashDlg>& Splash() {
    static std::unique_ptr<CSplashDlg> splash;
    return splash;
}

} // namespace

CServerApp& GetServerApp() {
    static CServerApp app;
    return app;
}

CMainFrame* GetMainFrame() {
    return GetServerApp().GetMainFrame();
}

CServerApp::CServerApp() = default;

CServerApp::~CServerApp() = default;

BOOL CServerApp::InitInstance() {
    // 2, 3: the module and Windows directories.
    m_moduleDir = WithSlash(platform::GetModuleDirectory());
    m_windowsDir = WithSlash(platform::GetWindowsDirectory());

    // 4: the bootstrap file; one that is there but cannot be read ends the start-up, as
    // its settings would be taken for missing and replaced.
    m_startFailed = true;
    const std::string bootstrapPath = platform::ResolveInWindowsDirectory(kBootstrap);
    if (!ReportUnusableSettingsFile(bootstrapPath))
        return FALSE;
    CIniFile bootstrap(kBootstrap);
    m_settingsPath = bootstrap.GetString("Settings", "Ini");
    m_queueRoot = WithoutSlash(bootstrap.GetString("Settings", "QueueDir"));

    // 5: a queue root that exists, or the operator's choice.
    if (m_queueRoot.empty() || ::access(m_queueRoot.c_str(), F_OK) != 0 ||
        !DirectoryExists(m_queueRoot)) {
        const std::string chosen = PromptForQueueRoot();
        if (chosen.empty())
            return FALSE;
        m_queueRoot = WithoutSlash(chosen);
        bootstrap.WriteString("Settings", "QueueDir", m_queueRoot);
    }

    // 6: a settings file we can read and write, else the program directory's. One that
    // is there but is no file is the operator's to mend, not to replace.
    struct stat settings {};
    if (!m_settingsPath.empty() && ::stat(m_settingsPath.c_str(), &settings) == 0 &&
        !S_ISREG(settings.st_mode) && !ReportUnusableSettingsFile(m_settingsPath))
        return FALSE;
    if (m_settingsPath.empty() || ::access(m_settingsPath.c_str(), R_OK | W_OK) != 0) {
        m_settingsPath = m_moduleDir + "volen.ini";
        bootstrap.WriteString("Settings", "Ini", m_settingsPath);
    }

    // 7, 8: the INI directory and the title.
    const auto slash = m_settingsPath.rfind('/');
    m_iniDir = slash == std::string::npos ? std::string() : m_settingsPath.substr(0, slash + 1);
    m_title = LoadString(AFX_IDS_APP_TITLE);
    QCoreApplication::setApplicationName("Volen");

    // 9: the log directory.
    m_logDir = m_queueRoot + "/logfiles";
    if (!DirectoryExists(m_logDir) && ::mkdir(m_logDir.c_str(), 0755) != 0) {
        CMsgString msg;
        msg.AppendFormatId(IDS_CANT_MAKE_LOG_DIR, m_logDir.c_str(), std::strerror(errno));
        platform::AfxMessageBox(msg, platform::MB_ICONEXCLAMATION);
        m_logDir.clear();
    }
    if (!m_logDir.empty())
        m_logDir += '/';

    // 10, 11: log flags and the window kinds.
    ReadLogOptions();
    RegisterTemplates();

    // 12, 13: the main frame, which starts WinSock.
    m_mainFrame = std::make_unique<CMainFrame>();
    if (!m_mainFrame->Create()) {
        m_mainFrame.reset();
        return FALSE;
    }
    m_mainWindowSet = true;
    ReportUnreadableServerSettings();

    // 14: the splash window, closed by its timeout.
    Splash() = std::make_unique<CSplashDlg>(m_mainFrame.get());
    Splash()->OnInitDialog();
    m_mainFrame->AddTimeout(TIMEOUT_SPLASH, 0);

    // 16: placement and showing of the main window.
    RestoreMainWindow(SW_SHOWNORMAL, *m_mainFrame);
    // The splash shows only now: centred on the placed window and mapped after it, so
    // the main window neither moves away from it nor covers it.
    if (!platform::IsHeadless()) {
        Splash()->CenterOnOwner();
        Splash()->show();
        Splash()->raise();
    }

    // 17-19: the listening sockets, then the queues.
    if (!m_mainFrame->StartServer()) {
        platform::PostMessage(m_mainFrame->GetSafeHwnd(), platform::WM_CLOSE, 0, 0);
        return TRUE;
    }
    m_startFailed = false;
    CQueueMgr& queues = m_mainFrame->GetQueueMgr();
    bool haveQueue = queues.CountQueues() > 0;
    if (haveQueue) {
        m_mainFrame->SetStatusTextId(IDS_CHECKING_INCOMPLETE_JOBS);
        queues.CleanupQueues();
        ReportUnreadableQueueSettings(queues);
    } else {
        haveQueue = queues.NewQueue();
        if (!haveQueue) {
            const int answer = AfxMessageBox(IDS_NO_QUEUES_DEFINED,
                                             platform::MB_OKCANCEL | platform::MB_ICONINFORMATION);
            if (answer == platform::IDOK) {
                queues.NewQueue();
            } else {
                platform::PostMessage(m_mainFrame->GetSafeHwnd(), platform::WM_CLOSE, 0, 0);
            }
            haveQueue = queues.CountQueues() > 0 && answer == platform::IDOK;
        }
    }

    // 20: the windows of the last exit, then the first look for print jobs.
    if (haveQueue) {
        ReopenWindows();
        platform::PostMessage(m_mainFrame->GetSafeHwnd(), WM_CHECK_PRINT_JOBS, 0, 0);
    }
    return TRUE;
}

int CServerApp::ExitInstance() {
    DestroyMainFrame();
    return m_startFailed ? 1 : 0;
}

void CServerApp::DestroyMainFrame() {
    Splash().reset();
    for (auto& [id, tmpl] : m_templates)
        tmpl->CloseDocument();
    m_mainWindowSet = false;
    m_mainFrame.reset();
}

void CServerApp::ReadLogOptions() {
    const CIniFile ini(m_settingsPath);
    m_logNetwork = ini.GetBool("LogOptions", "LogNetwork", TRUE);
    m_logNetworkHi = ini.GetBool("LogOptions", "LogNetworkHi", FALSE);
    m_logPrint = ini.GetBool("LogOptions", "LogPrint", TRUE);
    m_logPrintHi = ini.GetBool("LogOptions", "LogPrintHi", FALSE);
    m_logQueue = ini.GetBool("LogOptions", "LogQueue", TRUE);
    m_logQueueHi = ini.GetBool("LogOptions", "LogQueueHi", FALSE);
    m_saveControlFile = ini.GetBool("LogOptions", "SaveControlFile", FALSE);
}

void CServerApp::RegisterTemplates() {
    m_templates.clear();
    m_templates[IDR_QSTATUS] = std::make_unique<CVolenDocTemplate>(
        IDR_QSTATUS, [] { return std::make_unique<CQStatusDoc>(); });
    m_templates[IDR_PRINTSTATUS] = std::make_unique<CVolenDocTemplate>(
        IDR_PRINTSTATUS, [] { return std::make_unique<CPrintStatDoc>(); });
    m_templates[IDR_LOG] =
        std::make_unique<CVolenDocTemplate>(IDR_LOG, [] { return std::make_unique<CLogDoc>(); });
    // Each window is a child frame of its kind with its view in the main frame's MDI area.
    for (auto& [id, tmpl] : m_templates)
        tmpl->SetWindowFactory(CreateDocumentWindow);
}

CVolenDocTemplate* CServerApp::GetTemplate(int templateId) const {
    const auto it = m_templates.find(templateId);
    return it == m_templates.end() ? nullptr : it->second.get();
}

BOOL CServerApp::OpenWindow(int templateId) {
    CVolenDocTemplate* tmpl = GetTemplate(templateId);
    if (!tmpl)
        return FALSE;
    if (!tmpl->OpenDocumentFile()) {
        AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC, platform::MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}

void CServerApp::ReopenWindows() {
    const std::string visible = ReadVisibleWindows();
    struct Kind {
        const char* key;
        int id;
        UINT failure;
        int level;
    } const kinds[] = {
        {"QueueStatus", IDR_QSTATUS, IDS_CANT_CREATE_QSTATUS_WINDOW, LOG_ERROR},
        {"PrintStatus", IDR_PRINTSTATUS, IDS_CANT_CREATE_PRINTSTATUS_WINDOW, LOG_ERROR},
        {"Log", IDR_LOG, IDS_CANT_CREATE_LOG_WINDOW, LOG_WARNING}};
    for (const Kind& kind : kinds) {
        const bool wanted =
            visible.empty() ? kind.id == IDR_QSTATUS : visible.find(kind.key) != std::string::npos;
        if (wanted && !OpenWindow(kind.id))
            m_mainFrame->LogMessage(kind.failure, kind.level);
    }
}

std::string CServerApp::GetQueueName(int n) const {
    const std::string key = "Queue" + std::to_string(n);
    return CIniFile(GetIniPath()).GetString("Queues", key.c_str());
}

void CServerApp::SetQueueName(int n, const std::string& name) {
    const std::string key = "Queue" + std::to_string(n);
    CIniFile(GetIniPath()).WriteString("Queues", key.c_str(), name);
}

std::vector<std::string> CServerApp::GetQueueNames() const {
    std::vector<std::string> names;
    for (int n = 1;; ++n) {
        std::string name = GetQueueName(n);
        if (name.empty())
            return names;
        names.push_back(std::move(name));
    }
}

std::string CServerApp::GetQueueDirectory(const std::string& queue) const {
    return CIniFile(GetIniPath()).GetString(queue.c_str(), "queuedir");
}

void CServerApp::RegisterDocument(int templateId, CDocument* doc) {
    m_openDocs[templateId] = doc;
}

void CServerApp::UnregisterDocument(int templateId) {
    m_openDocs.erase(templateId);
}

CDocument* CServerApp::FindDocument(int templateId) const {
    const auto it = m_openDocs.find(templateId);
    return it == m_openDocs.end() ? nullptr : it->second;
}

bool CServerApp::ShowInLogWindow(const std::string& stamp, const std::string& line,
                                 const std::string& title) {
    auto* doc = dynamic_cast<CLogDoc*>(FindDocument(IDR_LOG));
    if (!doc)
        return false;
    if (!stamp.empty())
        doc->AddLine(stamp);
    doc->AddLine(line);
    doc->SetTitle(title);
    return true;
}

std::string CServerApp::PromptForQueueRoot() {
    // The program's directory, the Windows directory and the top of its file system.
    const std::string programDir = WithoutSlash(platform::GetModuleDirectory());
    const std::string windowsDir = WithoutSlash(platform::GetWindowsDirectory());
    for (int attempt = 0; attempt < 2; ++attempt) {
        CRootDirDlg dlg(m_mainFrame.get());
        dlg.SetDirectories(programDir, windowsDir, "/");
        if (dlg.DoModal() == platform::IDOK)
            return dlg.GetRootDir();
        if (attempt == 1)
            break;
        if (AfxMessageBox(IDS_ROOT_DIR_REQUIRED,
                          platform::MB_RETRYCANCEL | platform::MB_ICONEXCLAMATION) !=
            platform::IDRETRY)
            break;
    }
    return {};
}

void CServerApp::SetQueueRoot(const std::string& dir) {
    CIniFile(kBootstrap).WriteString("Settings", "QueueDir", dir);
    m_queueRoot = WithoutSlash(dir);
}

void CServerApp::ReloadDirectories() {
    m_queueRoot = WithoutSlash(CIniFile(kBootstrap).GetString("Settings", "QueueDir"));
    m_logDir = m_queueRoot + "/logfiles/";
}

void CServerApp::CloseSplash() {
    Splash().reset();
    if (m_mainFrame) {
        m_mainFrame->update();
        m_mainFrame->RemoveTimeout(TIMEOUT_SPLASH, 0);
    }
}

BOOL CServerApp::DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? TRUE : FALSE;
}

int CServerApp::ListFiles(const std::string& pattern, const std::string& dir,
                          std::vector<std::string>& files) {
    // Like DOS find-first: plain files only, no directories and no hidden (dot) files;
    // names compare without case, and "*.*" also matches a name without a dot.
    const std::string base = WithoutSlash(dir);
    DIR* d = ::opendir(base.empty() ? "." : base.c_str());
    if (!d)
        return static_cast<int>(files.size());
    const bool anyName = pattern == "*.*" || pattern == "*";
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        const std::string full = base.empty() ? name : base + "/" + name;
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (anyName || ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
            files.push_back(full);
    }
    ::closedir(d);
    return static_cast<int>(files.size());
}

BOOL CServerApp::CreateDirectoryPath(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0)
        return TRUE;
    const int err = errno;
    if (err == EACCES)
        return FALSE;
    if (err == EEXIST)
        return DirectoryExists(path);
    if (err != ENOENT) {
        CMsgString msg;
        msg.AppendFormat("Error %d creating directory %s", err, path.c_str());
        if (m_mainFrame)
            m_mainFrame->WriteLog(msg, LOG_ERROR);
        return FALSE;
    }
    // Walk up to an existing ancestor, then make each level from the top down.
    std::vector<std::string> pending;
    std::string current = path;
    while (::access(current.c_str(), R_OK | W_OK) != 0) {
        pending.push_back(current);
        const auto cut = current.rfind('/');
        if (cut == std::string::npos || cut == 0)
            break;
        current.erase(cut);
    }
    // A level that is there already counts as made: "a/b/" is pending as "a/b/" after
    // "a/b", and its mkdir finds the directory just made.
    bool made = false;
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
        made = ::mkdir(it->c_str(), 0755) == 0 || (errno == EEXIST && DirectoryExists(*it));
    return made ? TRUE : FALSE;
}
