// CQueueHold: the administrator's side of a queue hold.
#include "admin/queuehold.h"

#include "admin/admindlg.h"
#include "common/adminmessages.h"
#include "platform/messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <csignal>

namespace {

constexpr int kAnswerWaitMs = 5000;

// Receives the server's answer to one hold request while it is awaited; whatever else
// arrives goes on to the window that listened before, if any.
class CHoldAnswerWindow : public platform::MsgWindow {
public:
    CHoldAnswerWindow(WPARAM param, platform::HWND previous)
        : m_param(param), m_previous(previous) {}
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_ADMIN && wParam == m_param &&
            (lParam == ADMIN_QUEUE_HELD || lParam == ADMIN_QUEUE_BUSY))
            answer = lParam;
        else if (m_previous)
            platform::PostMessage(m_previous, msg, wParam, lParam);
        else if (msg == platform::WM_QUERYENDSESSION)
            terminated = true; // raised again once the socket is given up
        return 1;
    }
    LPARAM answer = 0;
    bool terminated = false;

private:
    const WPARAM m_param;
    const platform::HWND m_previous;
};

} // namespace

CQueueHold::~CQueueHold() {
    Release();
}

void CQueueHold::Release() {
    if (m_param != 0)
        platform::BroadcastMessage(WM_ADMIN, m_param, ADMIN_QUEUE_KEPT);
    m_param = 0;
}

CQueueHold::Result CQueueHold::Hold(int queueNumber) {
    if (!platform::IsOtherProgramListening())
        return Result::NoServer;
    const WPARAM param = MakeQueueMoveParam(queueNumber, static_cast<std::uint32_t>(::getpid()));
    const platform::HWND previous = platform::GetBroadcastReceiver();
    CHoldAnswerWindow window(param, previous);
    // Listening first: the answer may come before the broadcast returns.
    platform::SetBroadcastReceiver(&window);
    platform::BroadcastMessage(WM_ADMIN, param, ADMIN_QUEUE_HOLD);
    QElapsedTimer waited;
    waited.start();
    while (window.answer == 0 && !window.terminated && waited.elapsed() < kAnswerWaitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const Result result = window.answer == ADMIN_QUEUE_HELD   ? Result::Held
                          : window.answer == ADMIN_QUEUE_BUSY ? Result::Busy
                                                              : Result::NoAnswer;
    platform::SetBroadcastReceiver(previous);
    // A late answer may still hold the queue: that hold ends as well.
    if (result == Result::Held || result == Result::NoAnswer)
        m_param = param;
    if (window.terminated)
        ::raise(SIGTERM);
    return result;
}

void CQueueHold::Moved() {
    platform::BroadcastMessage(WM_ADMIN, m_param, ADMIN_SET_QUEUE_DIR);
    m_param = 0;
}
