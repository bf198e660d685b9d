// CAdminApp: dialog colours, the help file path and the main dialog.
#include "admin/adminapp.h"

#include "admin/admindlg.h"
#include "platform/paths.h"

#include <QApplication>
#include <QPalette>

CAdminApp& GetAdminApp() {
    static CAdminApp app;
    return app;
}

std::string CAdminApp::MakeHelpFilePath(const std::string& programPath) {
    const auto slash = programPath.rfind('/');
    const auto dot = programPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return programPath + ".html";
    return programPath.substr(0, dot + 1) + "hlp";
}

BOOL CAdminApp::InitInstance() {
    // Dialogs in light grey with black text.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    palette.setColor(QPalette::WindowText, Qt::black);
    QApplication::setPalette(palette, "QDialog");

    m_helpFilePath = MakeHelpFilePath(platform::GetModuleFileName());

    CAdminDlg dlg;
    dlg.DoModal();
    return FALSE;
}
