// CRootDirDlg: "Root Directory Options", the choice of the queue root directory.
#pragma once

#include <QDialog>

#include <string>

class QRadioButton;

class CRootDirDlg : public QDialog {
    Q_OBJECT

public:
    explicit CRootDirDlg(QWidget* parent = nullptr);

    void SetDirectories(const std::string& programDir, const std::string& windowsDir,
                        const std::string& ownStart);
    const std::string& GetRootDir() const { return m_chosen; }
    // Runs the dialog; IDOK or IDCANCEL.
    int DoModal();

    // The directory with "queues" appended; the directory itself keeps its case.
    static std::string MakeQueuesDir(const std::string& dir);

    // The controls' actions, also for tests that answer the dialog.
    void OnInstallDir();
    void OnWindowsDir();
    void OnOwnDir();
    void OnOK();
    const std::string& GetInstallCandidate() const { return m_install; }
    const std::string& GetWindowsCandidate() const { return m_windows; }

private:
    void InitDialog();

    QRadioButton* m_installRadio;
    QRadioButton* m_windowsRadio;
    QRadioButton* m_ownRadio;
    std::string m_install;
    std::string m_windows;
    std::string m_ownStart;
    std::string m_chosen;
    std::string m_ownChoice;
};
