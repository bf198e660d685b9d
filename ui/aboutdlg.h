// CAboutDlg: the About Volen box with the program's version.
#pragma once

#include <QDialog>

class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int IDC_VERSION = 1118;

    explicit CAboutDlg(QWidget* parent = nullptr);
    // Puts the version from the application title into the version line.
    bool OnInitDialog();
    QLabel* VersionLabel() const { return m_version; }

private:
    QLabel* m_version = nullptr;
};

// Runs the About box (the application's About command).
void OnAppAbout(QWidget* parent);
