// CMDIFrameWndEx: the MDI main frame base that shows a command's prompt without its tip.
//
// A command's string is its prompt, a newline and its tool tip. The tip toolbar and the
// menus hand the frame a command id (or a prompt text); pane 0 of the status bar shows the
// prompt part. Qt's own status tips are taken here instead of as the status bar's
// temporary message, which would hide the panes.
#pragma once

#include "platform/wintypes.h"
#include "server/stringids.h"

#include <QMainWindow>

#include <string>

class CMDIFrameWndEx : public QMainWindow {
    Q_OBJECT

public:
    using QMainWindow::QMainWindow;

    // WM_SETMESSAGESTRING: the prompt of command id in pane 0 (the idle prompt for
    // AFX_IDS_IDLEMESSAGE); with id 0 the text itself.
    void OnSetMessageString(UINT id, const std::string& text = {});
    // Pane 0 of the status bar.
    virtual void SetStatusText(const std::string& text) = 0;

protected:
    bool event(QEvent* event) override;
};
