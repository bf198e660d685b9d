// CAdminAboutDlg: the administrator's About box.
#pragma once

#include <QDialog>

class CAdminAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAdminAboutDlg(QWidget* parent = nullptr);

    // Centres the box over its owner and runs it; IDOK or IDCANCEL.
    int DoModal();
};
