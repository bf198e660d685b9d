// CAdminDlg: the administrator's main dialog: display mode, queue root, queue directory.
#pragma once

#include "common/adminmessages.h"
#include "common/inifile.h"
#include "platform/wintypes.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;

// The registered message the administrator broadcasts; its kind is the lParam.
UINT InitAdminMessageId();
extern const UINT WM_ADMIN;

class CAdminDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAdminDlg(QWidget* parent = nullptr);

    // Fills the dialog and runs it; IDOK or IDCANCEL.
    int DoModal();

    BOOL OnInitDialog();
    void OnQueueCloseUp();
    void OnSetDisplay();
    void OnSetRoot();
    void OnSetQueueDir();
    void OnBrowseRoot();
    void OnBrowseQueueDir();
    void OnHelp();
    void OnAbout();
    void OnDestroy();
    // Shows the fields in their static texts.
    void DoDataExchange();

    // The controls and fields, also for tests that drive the dialog.
    QComboBox* QueueList() const { return m_queueList; }
    QComboBox* DisplayList() const { return m_displayList; }
    QPushButton* SetDisplayButton() const { return m_setDisplay; }
    const std::string& GetRootDirectory() const { return m_rootDir; }
    const std::string& GetQueueDirectory() const { return m_queueDir; }
    const std::string& GetSettingsPath() const { return m_settingsPath; }
    QString RootText() const;
    QString QueueDirText() const;

private:
    // TRUE when a queue other than queue has dir as its directory.
    BOOL IsUsedByAnotherQueue(const std::string& dir, const std::string& queue) const;
    // The number n of the queue's [Queues] Queue<n>, 0 when it is not listed.
    int QueueNumber(const std::string& queue) const;
    // The name of the selected queue, "" when none is.
    std::string SelectedQueue() const;
    // Reports a settings file that could not be written; FALSE passes through.
    BOOL CheckWritten(BOOL written, const CIniFile& file) const;

    QComboBox* m_queueList;
    QComboBox* m_displayList;
    std::string m_rootDir;
    std::string m_queueDir;
    std::string m_windowsDir;
    std::string m_programDir;
    std::string m_settingsPath;
    CIniFile m_bootstrap;
    CIniFile m_settings;

    QLineEdit* m_rootLabel;
    QLineEdit* m_queueDirLabel;
    QPushButton* m_setDisplay;
};
