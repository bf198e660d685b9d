// CMDIFrameWndEx: command prompts into pane 0 of the status bar.
#include "ui/mdiframeex.h"

#include "common/stringtable.h"
#include "server/stringids.h"
#include "ui/uitext.h"

#include <QStatusTipEvent>

void CMDIFrameWndEx::OnSetMessageString(UINT id, const std::string& text) {
    if (id == 0) {
        SetStatusText(text);
        return;
    }
    // A prompt with a tip: the text before the last newline. Otherwise the framework's
    // way: the text up to the first newline, which is all of a string without one.
    const std::string message = LoadString(id);
    const auto last = message.rfind('\n');
    if (last != std::string::npos)
        SetStatusText(message.substr(0, last));
    else
        SetStatusText(message.substr(0, message.find('\n')));
}

bool CMDIFrameWndEx::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        // A menu entry's prompt while it is highlighted, the idle prompt once it is left.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        if (tip.isEmpty())
            OnSetMessageString(AFX_IDS_IDLEMESSAGE);
        else
            OnSetMessageString(0, FromQt(tip));
        return true;
    }
    return QMainWindow::event(event);
}
