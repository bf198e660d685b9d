// CAdminApp: the administrator program's application object.
#pragma once

#include "platform/wintypes.h"

#include <string>

class CAdminApp {
public:
    // Runs the main dialog; FALSE, so that the program ends when it has closed.
    BOOL InitInstance();

    const std::string& GetHelpFilePath() const { return m_helpFilePath; }

    // The administrator's page in the manual directory (ends with '/'); "" without a manual.
    static std::string MakeHelpFilePath(const std::string& manualDir);

private:
    std::string m_helpFilePath;
};

// The one application object of the run.
CAdminApp& GetAdminApp();
