// CMainFrame: the server's MDI main window and its service hub.
//
// Design notes:
// - The frame owns the long-lived server objects (queue manager, access and host
//   managers, server sockets, translation tables) and the map of connections.
// - Work arrives as messages to m_wnd, the frame's message window: socket notifications,
//   host look-up replies and the program's requests to itself (WM_USER+40 to +48), the
//   one-second WM_TIMER of the timeout list, WM_SPOOLERSTATUS, the administrator's
//   registered message, WM_CLOSE and WM_QUERYENDSESSION. WindowProc dispatches them.
// - The administrator's message (common/adminmessages.h) changes the display, reloads
//   the directories, and around a queue move holds the queue and answers with a
//   broadcast of its own (ADMIN_QUEUE_HELD or ADMIN_QUEUE_BUSY).
// - The timer runs exactly while the timeout list is not empty. Deadlines are tick
//   counts compared with wrap-safe arithmetic.
// - A close that arrives while a job prints (inside the print engine's message pump) is
//   deferred until the job driver returns, so the frame never goes under the engine.
#pragma once

#include "platform/messages.h"
#include "platform/winsock.h"
#include "platform/wintypes.h"
#include "server/statusrecord.h"
#include "ui/mdiframeex.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QMdiArea;
class CStatusPane;
class QAction;
class QMenu;
class QKeySequence;
class CQueueMgr;
class CCmdTarget;
struct CCmdUI;
class CTranslationTables;
class CServerSockets;
class CTransaction;
class CAccessMgr;
class CHostMgr;
enum class HostLookup;

// Program window messages.
inline constexpr UINT WM_SERVER_RESERVED = platform::WM_USER + 40;
inline constexpr UINT WM_SOCKET_ACCEPT = platform::WM_USER + 41;
inline constexpr UINT WM_SOCKET_WRITE = platform::WM_USER + 42;
inline constexpr UINT WM_SOCKET_READ = platform::WM_USER + 43;
inline constexpr UINT WM_CHECK_PRINT_JOBS = platform::WM_USER + 44;
inline constexpr UINT WM_REFRESH_QUEUE_STATUS = platform::WM_USER + 45;
inline constexpr UINT WM_PURGE_LOGS = platform::WM_USER + 46;
inline constexpr UINT WM_HOST_RESOLVED = platform::WM_USER + 47;
inline constexpr UINT WM_TRANSACTION_TIMEOUT = platform::WM_USER + 48;

// Timeout types.
inline constexpr int TIMEOUT_FILTER = 1;
inline constexpr int TIMEOUT_TRANSACTION = 2;
inline constexpr int TIMEOUT_SPLASH = 3;

// Log levels.
inline constexpr int LOG_INFO = 0;
inline constexpr int LOG_WARNING = 1;
inline constexpr int LOG_ERROR = 2;
inline constexpr int LOG_ABORT = 3;

// One pending timeout of the one-second timer.
struct CTimeout {
    int type;
    std::uint32_t key;
    DWORD deadline;
};

// The id of the administrator's registered message "Volen12AdminMessages".
UINT AdminMessageId();

class CMainFrame : public CMDIFrameWndEx {
    Q_OBJECT

public:
    CMainFrame();
    ~CMainFrame() override;

    // Builds the window and starts WinSock; FALSE when the frame cannot be created.
    BOOL Create();

    // The window that receives the frame's messages.
    platform::HWND GetSafeHwnd();
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

    // The log.
    void WriteLog(const std::string& text, int level);
    void LogMessage(UINT id, int level);
    void SetLogStampInterval(int minutes);
    std::int64_t GetLogStampInterval() const { return m_stampInterval; }

    // Status bar.
    void SetStatusText(const std::string& text) override;
    void SetStatusTextId(UINT id);
    std::string GetStatusText() const;
    std::string GetSpoolerPaneText() const;

    std::string GetWinSockErrorText(int code) const;

    // Timeouts.
    int AddTimeout(int type, std::uint32_t key);
    void RemoveTimeout(int type, std::uint32_t key);
    std::vector<CTimeout>& GetTimeouts() { return m_timeouts; }
    UINT GetTimerId() const { return m_timerId; }
    void OnTimer();

    // Status records reach the status windows only through here.
    void NotifyStatusDocs(const CStatusRecord& record);
    void SendQueueUpdate(const std::string& queue);

    // Print engine interplay: a close while printing waits for the job's end.
    void BeginPrintJob() { ++m_printDepth; }
    void EndPrintJob();
    bool IsClosePending() const { return m_closePending; }

    BOOL IsHiddenByAdmin() const { return m_hidden; }
    void SetHidden(BOOL hidden) { m_hidden = hidden; }
    bool IsClosed() const { return m_closed; }

    // Server objects.
    CQueueMgr& GetQueueMgr() { return *m_queueMgr; }
    CTranslationTables& GetTranslationTables() { return *m_translationTables; }
    CAccessMgr& GetAccessMgr() { return *m_accessMgr; }
    CHostMgr& GetHostMgr() { return *m_hostMgr; }

    QMdiArea* GetMdiArea() { return m_mdiArea; }

    // Menus, accelerators and commands (ui/mainframe_commands.cpp).
    void CreateActions();
    // Routes a command to the active view, its document, the frame and the application.
    void OnCommand(UINT id);
    // Enables, checks and labels every command's entries and buttons.
    void UpdateMenus();
    // UpdateMenus shortly, once for all the calls until then.
    void UpdateMenusSoon();
    // The menu entries, buttons and accelerators of a command.
    std::vector<QAction*> FindActions(UINT id) const;

    // Called once the frame has closed; the program then ends.
    void SetCloseHandler(std::function<void()> handler) { m_onClosed = std::move(handler); }

    // Opens the listening sockets; FALSE when one of them could not be opened.
    BOOL StartServer();

    // ---- Network service (serversockets.cpp) ----
    void LogLocalHost();
    void ReportWinSockError(const std::string& text, int code);
    LRESULT OnAccept(WPARAM listener);
    // The final host access decision of an accepted connection, and its set-up when
    // allowed: how says whether access was granted already, a name is known or the
    // look-up failed.
    void AcceptTransaction(platform::SOCKET s, const std::string& name, HostLookup how);
    LRESULT OnSocketRead(WPARAM s, LPARAM lParam);
    LRESULT OnSocketWrite(WPARAM s);
    LRESULT OnTransactionTimeout(WPARAM s);
    LRESULT OnHostResolved(WPARAM task, LPARAM lParam);
    // One send of the bytes, logged; the send's result.
    int SendToClient(platform::SOCKET s, const char* bytes, int length);
    int SendTextToClient(platform::SOCKET s, const std::string& text);
    CTransaction* FindTransaction(platform::SOCKET s);
    const std::map<platform::SOCKET, std::unique_ptr<CTransaction>>& GetTransactions() const {
        return m_transactions;
    }
    // Drops the map entry of a connection that is deleting itself.
    void RemoveTransaction(platform::SOCKET s);
    // Deletes the connection of the socket, which closes it.
    void DeleteTransaction(platform::SOCKET s);
    void DeleteAllTransactions();
    void CloseServerSockets();
    CServerSockets* GetServerSockets() { return m_serverSockets.get(); }

    // Message handlers.
    LRESULT OnCheckPrintJobs();
    LRESULT OnRefreshQueueStatus();
    LRESULT OnPurgeLogs();
    LRESULT OnSpoolerStatus(UINT status, UINT jobs);
    LRESULT OnAdminMessage(WPARAM wParam, LPARAM lParam);
    void OnClose();
    BOOL OnQueryEndSession();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class MessageWindow;

    // With no connection left, a status text about a transfer gives way to the idle prompt.
    void ShowIdleAfterTransfers();

    // Commands (ui/mainframe_commands.cpp).
    QAction* AddCommand(QMenu* menu, const char* label, UINT id,
                        const QList<QKeySequence>& keys = {});
    CCmdTarget* ActiveViewTarget() const;
    CCmdTarget* ActiveDocumentTarget() const;
    bool UpdateCommand(CCmdUI& ui);
    bool OnUpdateFrameCommand(CCmdUI& ui);
    void UpdateQueueFlag(CCmdUI& ui);
    void UpdateHolding(CCmdUI& ui);
    void OnFrameCommand(UINT id);
    void OnNewQueue();
    void OnPrintJobs();
    void OnEditDelete();
    void OnEditQueues();
    void OnQueueOperator();
    void OnQueueRename();
    void OnQueueEnabled();
    void OnQueueProcessing();
    void ToggleQueueFlag(bool enabledFlag);
    void OnQueueHolding();
    void OnViewWindow(UINT id);
    void ArrangeIcons();

    void CreateToolBar();
    void CreateStatusBar();
    void CreateSystemMenuEntries();
    BOOL StartWinSock();
    int DecideHostAccess(platform::SOCKET s, const std::string& address, std::string& name);

    std::unique_ptr<MessageWindow> m_wnd;
    std::unique_ptr<CQueueMgr> m_queueMgr;
    std::unique_ptr<CTranslationTables> m_translationTables;
    std::time_t m_lastStamp = 0;
    std::int64_t m_stampInterval = 15 * 60;
    bool m_logShort = false; // the log file could not be opened for want of a descriptor
    BOOL m_hidden = FALSE;
    UINT m_timerId = 0;
    std::vector<CTimeout> m_timeouts;
    QMdiArea* m_mdiArea = nullptr;
    CStatusPane* m_statusPane = nullptr;
    std::string m_statusText; // what m_statusPane shows
    CStatusPane* m_spoolerPane = nullptr;
    static constexpr int kMenuUpdateDelayMs = 100;
    bool m_menusPending = false;
    bool m_winsockStarted = false;
    int m_printDepth = 0;
    bool m_closePending = false;
    bool m_closed = false;
    std::function<void()> m_onClosed;
    std::unique_ptr<CServerSockets> m_serverSockets;
    std::map<platform::SOCKET, std::unique_ptr<CTransaction>> m_transactions;
    sockaddr_in m_lastClient{};
    std::unique_ptr<CAccessMgr> m_accessMgr;
    std::unique_ptr<CHostMgr> m_hostMgr;
};

// The application's main frame, or null before it exists.
CMainFrame* GetMainFrame();
