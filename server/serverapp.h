// CServerApp: the server's application object, its settings paths, log flags and the
// registry of open documents.
#pragma once

#include "platform/wintypes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CDocument;
class CMainFrame;
class CVolenDocTemplate;

// Template resource ids of the three window kinds.
inline constexpr int IDR_QSTATUS = 3;
inline constexpr int IDR_PRINTSTATUS = 102;
inline constexpr int IDR_LOG = 198;

class CServerApp {
public:
    CServerApp();
    ~CServerApp();

    // Start-up; FALSE ends the program without a window.
    BOOL InitInstance();
    // The exit code of the program: 0, or 1 when the start-up failed (a service manager
    // must see that).
    int ExitInstance();

    // Settings paths.
    std::string GetIniPath() const { return m_iniDir + "volen.ini"; }
    std::string GetStylesIniPath() const { return m_iniDir + "styles.ini"; }
    std::string GetAccessIniPath() const { return m_iniDir + "access.ini"; }
    std::string GetProtocolIniPath() const { return m_iniDir + "protocol.ini"; }
    std::string GetTranslatIniPath() const { return m_iniDir + "translat.ini"; }
    std::string GetQueueRoot() const { return m_queueRoot; }
    std::string GetLogDirectory() const { return m_logDir; }
    const std::string& GetSettingsPath() const { return m_settingsPath; }
    const std::string& GetModuleDirectory() const { return m_moduleDir; }
    const std::string& GetTitle() const { return m_title; }

    // Queue list accessors over [Queues] and the queue sections of the settings file.
    std::string GetQueueName(int n) const;
    void SetQueueName(int n, const std::string& name);
    std::string GetQueueDirectory(const std::string& queue) const;
    // Queue1, Queue2, ... up to the first empty name.
    std::vector<std::string> GetQueueNames() const;

    // Open documents by template id.
    void RegisterDocument(int templateId, CDocument* doc);
    void UnregisterDocument(int templateId);
    CDocument* FindDocument(int templateId) const;
    // Adds the stamp (unless empty) and the line to the open log window and titles it;
    // false when no log window is open.
    bool ShowInLogWindow(const std::string& stamp, const std::string& line,
                         const std::string& title);
    // Opens the window of a kind (or activates it); FALSE when it could not be made.
    BOOL OpenWindow(int templateId);
    CVolenDocTemplate* GetTemplate(int templateId) const;

    // Directories.
    std::string PromptForQueueRoot();
    void SetQueueRoot(const std::string& dir);
    void ReloadDirectories();
    void CloseSplash();

    // Files.
    static BOOL DirectoryExists(const std::string& path);
    static int ListFiles(const std::string& pattern, const std::string& dir,
                         std::vector<std::string>& files);
    BOOL CreateDirectoryPath(const std::string& path);

    // The log.
    std::string GetLogFilePath();
    void PurgeLogFiles();

    // Log flags of [LogOptions].
    BOOL m_logNetwork = TRUE;
    BOOL m_logNetworkHi = FALSE;
    BOOL m_logPrint = TRUE;
    BOOL m_logPrintHi = FALSE;
    BOOL m_logQueue = TRUE;
    BOOL m_logQueueHi = FALSE;
    BOOL m_saveControlFile = FALSE;

    CMainFrame* GetMainFrame() const { return m_mainFrame.get(); }
    // TRUE once the frame has been made the application's main window.
    bool IsMainWindowSet() const { return m_mainWindowSet; }

    // Frees the frame and the documents; the program is ending.
    void DestroyMainFrame();

private:
    void ReadLogOptions();
    void RegisterTemplates();
    void ReopenWindows();

    std::string m_settingsPath;
    std::string m_queueRoot;
    std::string m_iniDir;
    std::map<int, CDocument*> m_openDocs;
    std::string m_logDir;
    std::string m_logFileName;
    int m_logDay = -1;
    std::string m_moduleDir;
    std::string m_windowsDir;
    std::string m_title;
    std::map<int, std::unique_ptr<CVolenDocTemplate>> m_templates;
    std::unique_ptr<CMainFrame> m_mainFrame;
    bool m_mainWindowSet = false;
    bool m_startFailed = false; // InitInstance gave up, or the server could not start
};

// The one application object.
CServerApp& GetServerApp();
