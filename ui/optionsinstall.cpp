// The option dialogs as the main window's commands and the Edit Queues dialog run them.
#include "common/inifile.h"
#include "engine/translationtables.h"
#include "server/mainframe.h"
#include "server/serverapp.h"
#include "ui/accesssheet.h"
#include "ui/chartranslationsdlg.h"
#include "ui/logoptionsdlg.h"
#include "ui/operatordialogs.h"
#include "ui/optiondlg.h"
#include "ui/printdatadlg.h"
#include "ui/protocolsdlg.h"
#include "ui/securitydlg.h"
#include "ui/settingsdlg.h"
#include "ui/stylesdlg.h"
#include "ui/translationtablesdlg.h"
#include "ui/usestyledlg.h"

namespace {

// Builds, runs and destroys one dialog owned by the main frame.
template <typename Dialog> void RunWithFrame() {
    // A local object, so each run starts with new controls; it is destroyed on return and thereby
    // leaves the frame's children, so the frame does not delete it again.
    Dialog dlg(GetMainFrame());
    dlg.DoModal();
}

} // namespace

// Overwrites the entries it sets and leaves the queue and job entries of the set as they are.
void InstallOptionDialogs(OperatorDialogs& dialogs) {
    dialogs.settings = RunWithFrame<CSettingsDlg>;
    dialogs.logOptions = RunWithFrame<CLogOptionsDlg>;
    dialogs.lpdSecurity = RunWithFrame<CSecurityDlg>;
    // Runs without a parent, which is why RunWithFrame does not fit here.
    dialogs.protocols = [] {
        CProtocolsDlg dlg(nullptr);
        dlg.DoModal();
    };
    dialogs.hostAccess = [] { RunHostAccess(GetMainFrame()); };
    dialogs.translationTables = RunWithFrame<CTranslationTablesDlg>;
    dialogs.translationContents = RunWithFrame<CCharTranslationsDlg>;
    dialogs.manageStyles = RunWithFrame<CStylesDlg>;
    dialogs.useStyles = RunWithFrame<CUseStyleDlg>;
    // The queue must be set before DoModal(), which returns only once the dialog has ended.
    dialogs.printDataOptions = [](const std::string& queue) {
        CPrintDataDlg dlg(nullptr);
        dlg.SetQueue(queue);
        dlg.DoModal();
    };
}
