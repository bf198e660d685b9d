// CSetupApp: the setup program, which installs the system from its distribution directory.
//
// Design notes: the whole installation is one pass inside InitInstance, without a main
// window: WinSock check, licence (CLicenseDlg), destination (CSetupDlg), copy and expansion
// of the files SETUP.INF lists (CProgressDlg), the menu group over DDE (CreateProgramGroup,
// CUpdatingDlg), the conversion of old queue printer keys (ConfigureQueuePrinters), and
// the final message. Everything is read from the application's profile file, SETUP.INF:
// first the one beside the program, then the one in the source directory.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <string>

class CProgressDlg;
class QWidget;

class CSetupApp {
public:
    CSetupApp();
    virtual ~CSetupApp() = default;
    CSetupApp(const CSetupApp&) = delete;
    CSetupApp& operator=(const CSetupApp&) = delete;

    // The whole installation; FALSE, so that the program ends.
    BOOL InitInstance();

    // TRUE when the socket library can be used.
    virtual BOOL IsWinsockPresent();
    // Runs the setup dialog; on OK takes its destination, bytes required and source.
    BOOL RunSetupDialog();
    // Creates the destination and installs the listed files; TRUE when all were handled.
    BOOL CopyInstallFiles();
    // The menu group with one item per titled file; TRUE when the last item was added.
    BOOL CreateProgramGroup();
    // Moves queues still holding the old printer keys to the keys the server reads.
    void ConfigureQueuePrinters();
    // The About box.
    void OnAppAbout();

    // The profile file and its reads (a missing or empty key gives the default).
    void SetProfileFile(std::string path) { m_profileFile = std::move(path); }
    const std::string& GetProfileFile() const { return m_profileFile; }
    std::string GetProfileString(const char* section, const char* key, const char* def) const;
    int GetProfileInt(const char* section, const char* key, int def) const;

    // The directory holding the setup program (the distribution); tests point it elsewhere.
    void SetProgramDirectory(std::string dir) { m_programDir = std::move(dir); }
    const std::string& GetProgramDirectory() const { return m_programDir; }

    const std::string& GetGroupName() const { return m_groupName; }
    const std::string& GetSourceDir() const { return m_sourceDir; }
    const std::string& GetDestinationDir() const { return m_destinationDir; }
    std::uint64_t GetBytesRequired() const { return m_bytesRequired; }
    void SetSourceDir(std::string dir) { m_sourceDir = std::move(dir); }
    void SetDestinationDir(std::string dir) { m_destinationDir = std::move(dir); }
    void SetBytesRequired(std::uint64_t bytes) { m_bytesRequired = bytes; }

    // Centres a dialog without an owner on the screen.
    static void CenterDialog(QWidget& dialog);

private:
    BOOL InstallFile(const std::string& source, const std::string& destination, bool program,
                     std::uint64_t& bytesDone, CProgressDlg& progress);

    std::string m_groupName;
    std::string m_sourceDir;      // ends in '/' once set
    std::string m_destinationDir; // gets a final '/' before the copy
    std::uint64_t m_bytesRequired = 0;
    std::string m_profileFile;
    std::string m_programDir;
};

// The one application object of the run.
CSetupApp& GetSetupApp();
