// CAdminApp: dialog colours, the help file path and the main dialog.
#include "admin/adminapp.h"

#include "admin/admindlg.h"
#include "ui/helpdocs.h"

#include <QApplication>
#include <QPalette>

CAdminApp& GetAdminApp() {
    static CAdminApp app;
    return app;
}

std::string CAdminApp::MakeHelpFilePath(const std::string& manualDir) {
    return manualDir.empty() ? std::string() : manualDir + kHelpAdmin;
}

BOOL CAdminApp::InitInstance() {
    // Dialogs in light grey with black text.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    palette.setColor(QPalette::WindowText, Qt::black);
    QApplication::setPalette(palette, "QDialog");

    m_helpFilePath = MakeHelpFilePath(GetManualDirectory());

    CAdminDlg dlg;
    dlg.DoModal();
    return FALSE;
}
