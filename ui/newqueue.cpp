// CQueueMgr::NewQueue: asks for new queues one after another.
#include "server/queuemgr.h"

#include "platform/msgbox.h"
#include "ui/createqueuedlg.h"
#include "ui/editqueuesdlg.h"

namespace {

// The Edit Queues step on the new queue: IDOK when the operator confirmed it.
int EditNewQueue(const std::string& queue) {
    return RunEditQueues(queue);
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
