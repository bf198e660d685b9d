// Window messages, timers and the message pump on the Qt event loop.
//
// Stands in for PostMessage, SendMessage, SetTimer, KillTimer, WM_TIMER, GetTickCount,
// the message pump (PeekMessage/DispatchMessage loops), RegisterWindowMessage and the
// broadcast of a registered message to every top-level window (HWND_BROADCAST).
// Built on: QObject, QCoreApplication::postEvent/processEvents, Qt timer events, a monotonic
// clock, Unix datagram sockets in a per-user directory, a self-pipe for signals.
// Differences:
// - a window is a MsgWindow (a QObject); a message posted to a window that is destroyed
//   before it is delivered is dropped;
// - WM_TIMER is delivered by a Qt timer event, not generated when the queue is empty;
//   intervals below 10 ms are raised to 10 ms, as USER_TIMER_MINIMUM does;
// - registered message ids are a hash of the name folded into 0xC000-0xFFFF (ASCII case
//   ignored), so they agree across programs and runs; two names may share an id;
// - the broadcast reaches only programs of the same user ($XDG_RUNTIME_DIR/volen, else
//   /tmp/volen-<uid>, mode 0700, sender uid checked with SCM_CREDENTIALS); malformed
//   datagrams and ids below 0xC000 are ignored;
// - SIGTERM and SIGINT arrive as WM_QUERYENDSESSION on the broadcast receiver window;
//   once that window is gone they have their earlier effect again.
#pragma once

#include "platform/wintypes.h"

#include <QObject>

#include <functional>
#include <map>
#include <string>

namespace platform {

inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_SPOOLERSTATUS = 0x002A;

// A window: receives posted and sent messages in WindowProc.
class MsgWindow : public QObject {
public:
    explicit MsgWindow(QObject* parent = nullptr);
    ~MsgWindow() override;

    // Handles one message; the result goes back to SendMessage.
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    friend UINT SetTimer(MsgWindow*, UINT, UINT);
    friend BOOL KillTimer(MsgWindow*, UINT);

    std::map<UINT, int> timers_; // our timer id to Qt's
};

using HWND = MsgWindow*;

// Queues a message for the window, first in, first out. FALSE for a null window.
BOOL PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Like PostMessage; at delivery the message is dropped unless stillValid() is true. Lets a
// module withdraw what it posted (a closed socket's notifications).
BOOL PostMessageChecked(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam,
                        std::function<bool()> stillValid);

// Calls the window's handler at once and returns its result.
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Starts (or restarts) timer id of the window: WM_TIMER with wParam = id every ms
// milliseconds. Returns id, or 0 on failure.
UINT SetTimer(HWND wnd, UINT id, UINT ms);

// Stops timer id of the window. FALSE when there was none.
BOOL KillTimer(HWND wnd, UINT id);

// Milliseconds of a monotonic clock, 32 bits, wrapping like Windows'.
DWORD GetTickCount();

// Dispatches every waiting message and event, then returns.
void PumpMessages();

// The id (0xC000 to 0xFFFF) of a registered message name; equal in every program.
UINT RegisterWindowMessage(const char* name);

// Makes wnd the program's top-level window for broadcasts: registered messages that
// other programs of this user broadcast are posted to it. Also turns SIGTERM and
// SIGINT into WM_QUERYENDSESSION posted to it. Sockets in the directory that nobody
// listens on any more (a killed program's) are removed first. Passing nullptr stops listening,
// restores the signals and removes this program's socket (so does the end of the program). FALSE
// when the socket could not be set up (the signals are turned over all the same).
BOOL SetBroadcastReceiver(HWND wnd);

// The window SetBroadcastReceiver named last, nullptr when none listens.
HWND GetBroadcastReceiver();

// From now on SIGTERM and SIGINT no longer end the program at once: they wait (in the
// self-pipe, read once the event loop runs) until SetBroadcastReceiver names the window
// that gets them, so a stop asked for during the start-up comes after it.
void HoldTerminationSignals();

// Sends a registered message to the top-level window of every program of this user
// that listens (this program's own included). Returns TRUE when it was sent.
BOOL BroadcastMessage(UINT msg, WPARAM wParam, LPARAM lParam);

// TRUE when a program of this user other than this one listens for broadcasts.
BOOL IsOtherProgramListening();

// The directory holding the per-program broadcast sockets, created mode 0700 when missing;
// "" when it cannot be made or is not ours alone (other owner, group or world access).
std::string BroadcastDirectory();

} // namespace platform
