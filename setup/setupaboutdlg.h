// CSetupAboutDlg: the setup program's About box.
#pragma once

#include <QDialog>

class CSetupAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CSetupAboutDlg(QWidget* parent = nullptr);

    // Runs the box; IDOK or IDCANCEL.
    int DoModal();
};
