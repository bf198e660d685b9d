// CMainFrame: creation, message dispatch, timeouts, status bar and orderly shutdown.
#include "server/mainframe.h"

#include "common/adminmessages.h"
#include "common/inifile.h"
#include "common/msgstring.h"
#include "common/stringtable.h"
#include "engine/translationtables.h"
#include "platform/msgbox.h"
#include "platform/spooler.h"
#include "platform/winsock.h"
#include "server/accessmgr.h"
#include "server/hostmgr.h"
#include "server/printengine.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "server/serversockets.h"
#include "server/stringids.h"
#include "server/transaction.h"
#include "ui/cmdtarget.h"
#include "ui/document.h"
#include "ui/qstatusrefresh.h"
#include "ui/statuspane.h"
#include "ui/toolbarex.h"
#include "ui/toolbaricons.h"
#include "ui/windowpos.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

namespace {

// Command ids of the toolbar entries, in their order; 0 is a separator.
constexpr UINT kToolbarCommands[] = {ID_NEW_QUEUE,      ID_EDIT_QUEUES, 0, ID_EDIT_COPY,
                                     ID_QUEUE_OPERATOR, ID_EDIT_DELETE, 0, ID_PRINT_JOBS,
                                     ID_APP_ABOUT,      ID_CONTEXT_HELP};
constexpr UINT kCopyCommand = 57634;
constexpr UINT kContextHelpCommand = 57668;
constexpr UINT kTimerId = 1;

// The period of each timeout type in milliseconds; 0 for a type that does not exist.
DWORD TimeoutPeriod(int type) {
    switch (type) {
    case TIMEOUT_FILTER:
        return 15000;
    case TIMEOUT_TRANSACTION:
        return 10000;
    case TIMEOUT_SPLASH:
        return 5000;
    default:
        return 0;
    }
}

// Tick counts wrap after 49.7 days; a deadline has passed when now is after it in the
// signed sense of their difference.
bool DeadlinePassed(DWORD deadline, DWORD now) {
    return static_cast<std::int32_t>(now - deadline) > 0;
}

QString ToQt(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), s.size());
}

} // namespace

UINT AdminMessageId() {
    static const UINT id = platform::RegisterWindowMessage("Volen12AdminMessages");
    return id;
}

// The frame's message window: messages posted to the frame arrive here.
class CMainFrame::MessageWindow : public platform::MsgWindow {
public:
    explicit MessageWindow(CMainFrame& frame) : m_frame(frame) {}
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        return m_frame.WindowProc(msg, wParam, lParam);
    }

private:
    CMainFrame& m_frame;
};

CMainFrame::CMainFrame()
    : m_wnd(std::make_unique<MessageWindow>(*this)), m_queueMgr(std::make_unique<CQueueMgr>()),
      m_translationTables(std::make_unique<CTranslationTables>()) {
    m_lastStamp = 0;
    SetLogStampInterval(
        CIniFile(GetServerApp().GetIniPath()).GetInt("Settings", "LogfileTimestamp", 15));
    m_timerId = 0;
    m_accessMgr = std::make_unique<CAccessMgr>();
    m_hostMgr = std::make_unique<CHostMgr>(
        m_wnd.get(), [this](platform::SOCKET s, const std::string& name, HostLookup how) {
            AcceptTransaction(s, name, how);
        });
}

platform::HWND CMainFrame::GetSafeHwnd() {
    return m_wnd.get();
}

CMainFrame::~CMainFrame() {
    platform::SetSpoolerStatusWindow(nullptr);
    DeleteAllTransactions();
    if (m_timerId)
        platform::KillTimer(m_wnd.get(), m_timerId);
    m_timeouts.clear();
}

BOOL CMainFrame::Create() {
    // 1-3: the MDI client, toolbar and status bar.
    m_mdiArea = new QMdiArea(this);
    setCentralWidget(m_mdiArea);
    setWindowTitle(ToQt(GetServerApp().GetTitle()));
    CreateToolBar();
    CreateStatusBar();

    // 4, 5: the first log line, then WinSock.
    CMsgString starting;
    starting.AppendFormatId(IDS_STARTING_PROGRAM, GetServerApp().GetTitle().c_str());
    WriteLog(starting, LOG_INFO);
    SetStatusTextId(IDS_STARTING_WINSOCK);
    if (!StartWinSock())
        return FALSE;

    // 7: the two entries that Windows kept in the system menu.
    CreateSystemMenuEntries();
    // The spooler's job count arrives as WM_SPOOLERSTATUS.
    platform::SetSpoolerStatusWindow(GetSafeHwnd());
    CreateActions();
    return TRUE;
}

void CMainFrame::CreateToolBar() {
    // The toolbar shows each button's tip and puts its prompt in the status bar.
    auto* bar = new CToolBarEx;
    bar->Create(this);
    bar->setWindowTitle("Toolbar");
    addToolBar(bar);
    bar->setObjectName("toolbar");
    bar->setIconSize(QSize(24, 24));
    const QStyle::StandardPixmap icons[] = {QStyle::SP_FileDialogNewFolder,
                                            QStyle::SP_FileDialogDetailedView,
                                            QStyle::SP_CustomBase,
                                            QStyle::SP_CustomBase, // Copy, below
                                            QStyle::SP_ComputerIcon,
                                            QStyle::SP_TrashIcon,
                                            QStyle::SP_CustomBase,
                                            QStyle::SP_MediaPlay,
                                            QStyle::SP_MessageBoxInformation,
                                            QStyle::SP_CustomBase}; // context help
    for (std::size_t i = 0; i < std::size(kToolbarCommands); ++i) {
        const UINT id = kToolbarCommands[i];
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        // A command's string is its status prompt, a newline and its tool tip.
        const std::string text = LoadString(id);
        const auto nl = text.find('\n');
        // Qt's set has no copy or context help picture (its save disk and its close cross
        // would say something else).
        const QIcon icon = id == kCopyCommand          ? CopyIcon()
                           : id == kContextHelpCommand ? ContextHelpIcon()
                                                       : style()->standardIcon(icons[i]);
        QAction* action =
            bar->addAction(icon, ToQt(nl == std::string::npos ? text : text.substr(nl + 1)));
        action->setData(id);
        action->setStatusTip(ToQt(text.substr(0, nl)));
    }
}

void CMainFrame::CreateStatusBar() {
    m_statusPane = new CStatusPane(this);
    m_spoolerPane = new CStatusPane(this);
    statusBar()->addWidget(m_statusPane, 1);
    statusBar()->addWidget(m_spoolerPane, 1);
}

void CMainFrame::CreateSystemMenuEntries() {
    // Linux has no system menu: the two entries join the menu bar, under Alt+L since
    // Alt+V is the View menu's.
    QMenu* menu = menuBar()->addMenu("Vo&len");
    menu->setObjectName("systemMenu");
    QAction* about = menu->addAction(ToQt(LoadString(IDS_ABOUT_MENU)));
    about->setData(ID_APP_ABOUT);
    QAction* styles = menu->addAction(ToQt(LoadString(IDS_USE_STYLES_MENU)));
    styles->setData(ID_USE_STYLES);
    std::vector<std::string> keys;
    styles->setEnabled(CIniFile(GetServerApp().GetStylesIniPath()).GetKeys("Styles", keys) > 0);
}

BOOL CMainFrame::StartWinSock() {
    platform::WSADATA data{};
    const int err = platform::WSAStartup(platform::MAKEWORD(1, 1), &data);
    if (err != 0) {
        CMsgString msg;
        msg.AppendFormatId(IDS_CANT_START_WINSOCK, GetWinSockErrorText(err).c_str());
        WriteLog(msg, LOG_ABORT);
        return FALSE;
    }
    m_winsockStarted = true;
    if (GetServerApp().m_logNetwork) {
        CMsgString ok;
        ok.AppendFormatId(IDS_WINSOCK_STARTED, 1, 1);
        WriteLog(ok, LOG_INFO);
        CMsgString vendor;
        vendor.AppendFormatId(IDS_WINSOCK_VENDOR_INFO, data.szDescription);
        WriteLog(vendor, LOG_INFO);
        if (data.szSystemStatus[0]) {
            CMsgString status;
            status.AppendFormatId(IDS_WINSOCK_STATUS, data.szSystemStatus);
            WriteLog(status, LOG_INFO);
        }
    }
    return TRUE;
}

LRESULT CMainFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SERVER_RESERVED:
        return 1;
    case WM_SOCKET_ACCEPT:
        return OnAccept(wParam);
    case WM_SOCKET_READ:
        return OnSocketRead(wParam, lParam);
    case WM_SOCKET_WRITE:
        return OnSocketWrite(wParam);
    case WM_HOST_RESOLVED:
        return OnHostResolved(wParam, lParam);
    case WM_TRANSACTION_TIMEOUT:
        return OnTransactionTimeout(wParam);
    case WM_CHECK_PRINT_JOBS:
        return OnCheckPrintJobs();
    case WM_REFRESH_QUEUE_STATUS:
        return OnRefreshQueueStatus();
    case WM_PURGE_LOGS:
        return OnPurgeLogs();
    case platform::WM_TIMER:
        if (wParam == m_timerId)
            OnTimer();
        return 0;
    case platform::WM_SPOOLERSTATUS:
        return OnSpoolerStatus(static_cast<UINT>(wParam), static_cast<UINT>(lParam));
    case platform::WM_CLOSE:
        OnClose();
        return 0;
    case platform::WM_QUERYENDSESSION:
        return OnQueryEndSession();
    default:
        break;
    }
    if (msg == AdminMessageId())
        return OnAdminMessage(wParam, lParam);
    return 0;
}

LRESULT CMainFrame::OnCheckPrintJobs() {
    m_queueMgr->CheckForPrintJobs();
    return 1;
}

LRESULT CMainFrame::OnRefreshQueueStatus() {
    // The queue status window rebuilds itself from the queue manager when it exists.
    RefreshQueueStatus(*m_queueMgr);
    return 1;
}

LRESULT CMainFrame::OnSpoolerStatus(UINT status, UINT jobs) {
    if (status == 0) {
        m_queueMgr->OnSpoolerJobs(static_cast<int>(jobs));
        CMsgString text;
        text.AppendFormatId(IDS_SPOOLER_JOBS, static_cast<int>(jobs));
        m_spoolerPane->SetText(ToQt(text));
    } else {
        CMsgString text;
        text.AppendFormatId(IDS_UNEXPECTED_SPOOLER_STATUS, status, jobs);
        WriteLog(text, LOG_INFO);
    }
    return 0;
}

LRESULT CMainFrame::OnAdminMessage(WPARAM wParam, LPARAM lParam) {
    switch (lParam) {
    case ADMIN_SET_DISPLAY:
        switch (wParam) {
        case 0:
            hide();
            break;
        case 3:
            showMaximized();
            break;
        case 2:
        case 6:
        case 7:
            showMinimized();
            break;
        default:
            showNormal();
            break;
        }
        m_hidden = wParam == 0 ? TRUE : FALSE;
        break;
    case ADMIN_SET_ROOT:
        GetServerApp().ReloadDirectories();
        break;
    case ADMIN_QUEUE_HOLD: {
        // Before a queue moves: what the administrator will read goes to disk first, and
        // the queue is left alone until the move is over. The answer names the move.
        const std::string queue = GetServerApp().GetQueueName(QueueNumberOfMove(wParam));
        const BOOL held =
            !queue.empty() && m_queueMgr->HoldQueueForMove(queue, ProcessOfMove(wParam));
        platform::BroadcastMessage(AdminMessageId(), wParam,
                                   held ? ADMIN_QUEUE_HELD : ADMIN_QUEUE_BUSY);
        break;
    }
    case ADMIN_SET_QUEUE_DIR:
    case ADMIN_QUEUE_KEPT:
        // A queue's directory moved (or stayed) and its [CurrentJobs] entries may be
        // re-pointed: its hold ends and the list is taken afresh, so no waiting job
        // prints twice or is lost.
        m_queueMgr->EndQueueHolds(ProcessOfMove(wParam));
        break;
    default:
        break;
    }
    return 1;
}

void CMainFrame::SetStatusText(const std::string& text) {
    // Set again for every read of a transfer: the same text costs no conversion and no
    // repaint. A new text is painted by the pane within 100 ms (see CStatusPane).
    if (!m_statusPane || text == m_statusText)
        return;
    m_statusText = text;
    m_statusPane->SetText(ToQt(text));
}

void CMainFrame::SetStatusTextId(UINT id) {
    std::string text = LoadString(id);
    if (text.empty()) {
        CMsgString msg;
        msg.AppendFormatId(IDS_UNKNOWN_STRING_ID, id);
        text = msg;
    }
    SetStatusText(text);
}

std::string CMainFrame::GetStatusText() const {
    return m_statusPane ? m_statusPane->Text().toStdString() : std::string();
}

std::string CMainFrame::GetSpoolerPaneText() const {
    return m_spoolerPane ? m_spoolerPane->Text().toStdString() : std::string();
}

std::string CMainFrame::GetWinSockErrorText(int code) const {
    std::string text = code >= 10000 ? LoadString(static_cast<UINT>(code)) : std::string();
    if (text.empty()) {
        CMsgString msg;
        msg.AppendFormatId(IDS_UNSPECIFIED_WINSOCK_ERROR, code);
        text = msg;
    }
    return text;
}

int CMainFrame::AddTimeout(int type, std::uint32_t key) {
    const DWORD period = TimeoutPeriod(type);
    if (period == 0)
        return 0;
    for (const CTimeout& t : m_timeouts) {
        if (t.type == type && t.key == key)
            return 1;
    }
    if (m_timeouts.empty() && !m_timerId)
        m_timerId = platform::SetTimer(m_wnd.get(), kTimerId, 1000);
    m_timeouts.push_back(CTimeout{type, key, platform::GetTickCount() + period});
    return 1;
}

void CMainFrame::RemoveTimeout(int type, std::uint32_t key) {
    std::erase_if(m_timeouts, [&](const CTimeout& t) { return t.type == type && t.key == key; });
    if (m_timeouts.empty() && m_timerId) {
        platform::KillTimer(m_wnd.get(), m_timerId);
        m_timerId = 0;
    }
}

void CMainFrame::OnTimer() {
    const DWORD now = platform::GetTickCount();
    // Entries may be removed by what an expiry runs; walk by index and re-find our place.
    for (std::size_t i = 0; i < m_timeouts.size();) {
        CTimeout& t = m_timeouts[i];
        if (!DeadlinePassed(t.deadline, now)) {
            ++i;
            continue;
        }
        const CTimeout expired = t;
        if (expired.type == TIMEOUT_SPLASH) {
            GetServerApp().CloseSplash(); // removes the entry; the next one moved into i
            continue;
        }
        t.deadline += TimeoutPeriod(expired.type);
        ++i;
        // A filter program that ended gets cleaned up after, and its job moves on.
        if (expired.type == TIMEOUT_FILTER)
            IsFilterRunning();
        if (expired.type == TIMEOUT_TRANSACTION) {
            platform::PostMessage(m_wnd.get(), WM_TRANSACTION_TIMEOUT, expired.key, 0);
        }
    }
}

void CMainFrame::NotifyStatusDocs(const CStatusRecord& record) {
    const CServerApp& app = GetServerApp();
    const auto activity = record.find("Activity");
    if (activity != record.end() && activity->second == "Print") {
        if (CDocument* doc = app.FindDocument(IDR_PRINTSTATUS))
            doc->ApplyStatus(record);
    }
    if (CDocument* doc = app.FindDocument(IDR_QSTATUS))
        doc->ApplyStatus(record);
    UpdateMenusSoon();
}

void CMainFrame::UpdateMenusSoon() {
    // A transfer posts records many times a second, and a pass over every command is
    // dear: one pass for each burst. A menu about to show updates itself in any case.
    if (m_menusPending)
        return;
    m_menusPending = true;
    QTimer::singleShot(kMenuUpdateDelayMs, this, [this] {
        m_menusPending = false;
        UpdateMenus();
    });
}

void CMainFrame::SendQueueUpdate(const std::string& queue) {
    CStatusRecord record{{"Action", "UpdateQueue"}, {"QueueName", queue}};
    m_queueMgr->PostStatus(record);
}

void CMainFrame::EndPrintJob() {
    if (m_printDepth > 0)
        --m_printDepth;
    if (m_printDepth == 0 && m_closePending) {
        m_closePending = false;
        platform::PostMessage(m_wnd.get(), platform::WM_CLOSE, 0, 0);
    }
}

void CMainFrame::OnClose() {
    if (m_closed)
        return;
    if (m_printDepth > 0) {
        // The print engine is inside its message pump: close once the job has returned.
        m_closePending = true;
        return;
    }
    if (m_timerId) {
        platform::KillTimer(m_wnd.get(), m_timerId);
        m_timerId = 0;
    }
    SetStatusTextId(IDS_CLOSING_MAIN_WINDOW);
    // Jobs being synced get their acknowledgements before their connections go.
    if (m_queueMgr) {
        m_queueMgr->GetJobCommitter().Flush();
        m_queueMgr->FlushJobList();
    }
    DeleteAllTransactions();
    SetStatusTextId(IDS_SHUTTING_DOWN_PRINT_SERVER);
    LogMessage(IDS_SHUTTING_DOWN_PRINT_SERVER, LOG_INFO);
    CloseServerSockets();
    if (m_winsockStarted) {
        platform::WSACleanup();
        m_winsockStarted = false;
    }
    SaveMainWindow(*this);
    const CServerApp& app = GetServerApp();
    std::string visible;
    const std::pair<int, const char*> kinds[] = {
        {IDR_QSTATUS, "QueueStatus"}, {IDR_PRINTSTATUS, "PrintStatus"}, {IDR_LOG, "Log"}};
    for (const auto& [id, key] : kinds) {
        if (app.FindDocument(id))
            visible += (visible.empty() ? "" : ",") + std::string(key);
    }
    WriteVisibleWindows(visible);
    m_closed = true;
    hide();
    if (m_onClosed)
        m_onClosed();
}

BOOL CMainFrame::OnQueryEndSession() {
    OnClose();
    return TRUE;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    OnClose();
    if (m_closed)
        event->accept();
    else
        event->ignore();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (width() > 0 && height() > 0 && m_statusPane && m_spoolerPane) {
        const int pane = static_cast<int>(0.45 * width());
        m_statusPane->setFixedWidth(pane);
        m_spoolerPane->setFixedWidth(pane);
    }
}
