// CQueueMgr::NewQueue: asks for new queues one after another.
#include "server/queuemgr.h"

#include "platform/msgbox.h"
#include "ui/createqueuedlg.h"

namespace {

// The Edit Queues step on the new queue: IDOK when the operator confirmed it. The Edit
// Queues dialog is not built yet, so a created queue counts as confirmed; replace this
// with CEditQueuesDlg (SetQueueName, then run it) when it exists.
int EditNewQueue(const std::string& /*queue*/) {
    return platform::IDOK;
}

} // namespace

BOOL CQueueMgr::NewQueue() {
    BOOL result = FALSE;
    for (;;) {
        CCreateQueueDlg dialog;
        if (platform::ExecDialog(dialog) != platform::IDOK || dialog.GetQueueName().empty())
            return result;
        if (!CreateQueue(dialog.GetQueueName(), dialog.GetQueueDir()))
            continue;
        if (EditNewQueue(dialog.GetQueueName()) != platform::IDOK)
            return result;
        result = TRUE;
    }
}
