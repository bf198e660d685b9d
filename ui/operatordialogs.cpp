// The program's set of operator dialogs.
#include "ui/operatordialogs.h"

#include "ui/deletequeuedlg.h"
#include "ui/editqueuesdlg.h"
#include "ui/operatordlg.h"
#include "ui/optiondlg.h"
#include "ui/renamequeuedlg.h"

namespace {

// The dialogs built so far.
OperatorDialogs InstalledDialogs() {
    OperatorDialogs dialogs;
    // RunEditQueues returns a result that the commands have no use for; the lambda drops it.
    dialogs.editQueues = [](const std::string& queue) { RunEditQueues(queue); };
    dialogs.deleteQueue = RunDeleteQueueDlg;
    dialogs.renameQueue = RunRenameQueueDlg;
    dialogs.jobOperator = RunOperatorDlg;
    InstallOptionDialogs(dialogs);
    return dialogs;
}

} // namespace

OperatorDialogs& GetOperatorDialogs() {
    // Built on the first call and shared from then on; callers get a writable reference, so a
    // replaced entry stays replaced.
    static OperatorDialogs dialogs = InstalledDialogs();
    return dialogs;
}
