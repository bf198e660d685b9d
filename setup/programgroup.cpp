// CSetupApp::CreateProgramGroup: the menu group and its items, made over DDE.
#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "platform/progman.h"
#include "setup/ddeclient.h"
#include "setup/progressdlg.h"
#include "setup/setupapp.h"
#include "setup/stringids.h"
#include "setup/updatingdlg.h"

BOOL CSetupApp::CreateProgramGroup() {
    CUpdatingDlg updating;
    updating.Create();
    CProgressDlg::SetLine(updating.m_line1, LoadString(IDS_PROGRAM_MANAGER));

    m_groupName = GetProfileString("Files", "PackageName", "Volen");
    if (!InitDdeClient()) {
        AfxMessageBox(IDS_CANT_CONNECT_PROGMAN, platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return FALSE;
    }
    ProgmanCreateGroup(m_groupName);

    // Only the last item's answer counts, as Program Manager's own setup programs do.
    BOOL result = TRUE;
    for (int n = 1;; ++n) {
        const std::string file =
            GetProfileString("Files", ("File" + std::to_string(n)).c_str(), "");
        const std::string title =
            GetProfileString("Files", ("Title" + std::to_string(n)).c_str(), "");
        if (file.empty() || title.empty())
            break;
        CProgressDlg::SetLine(updating.m_line2, title);
        result = ProgmanAddItem(m_destinationDir + file, title);
    }
    // Without this the user hears only that the installation failed.
    if (!result) {
        if (const std::string failure = platform::ProgmanWriteFailure(); !failure.empty()) {
            CMsgString text;
            text.AppendFormatId(IDS_CANT_WRITE_MENU_FILE, failure.c_str());
            platform::AfxMessageBox(text, platform::MB_OK | platform::MB_ICONSTOP);
        }
    }
    DoneDdeClient();
    return result;
}
