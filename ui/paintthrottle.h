// CPaintThrottle: lets a window's screen catch up with its changes a few times a second.
//
// Status records can come in by the hundred a second; nobody sees a window change faster
// than some ten times a second, but every repaint costs as much as the records it shows.
// The owner keeps what it shows up to date at once, holds back only what would ask for a
// repaint (a list's layout pass, a label's new text) and lets it through when the throttle
// says: the first change after a quiet spell on the next pass of the event loop, later
// ones once a period has passed since the last, the last state always within a period.
// The widget's updates stay on throughout: one whose updates are off is left out when its
// window is painted, and the window's background shows where it was, so that a window
// under a steady stream would be blank. Whatever paints it meanwhile (an uncovered window)
// paints its current state.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class CPaintThrottle : public QObject {
public:
    // At most one catch-up in this many milliseconds while changes keep coming.
    static constexpr int kPeriodMs = 100;

    // show brings the screen up to date with what changed; the throttle lives with parent.
    CPaintThrottle(QObject& parent, std::function<void()> show);

    // Something changed: show it soon.
    void Changed();
    // Whether a change waits to be shown.
    bool IsHeld() const { return m_held; }
    // Shows a waiting change now.
    void Show();

private:
    std::function<void()> m_show;
    QTimer m_timer;
    QElapsedTimer m_sinceShown;
    bool m_held = false;
};
