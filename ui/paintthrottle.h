// CPaintThrottle: holds a widget's repaints back while changes pour in.
//
// Status records can come in by the hundred a second; nobody sees a window change faster
// than some ten times a second, but every repaint costs as much as the records it shows.
// The first change after a quiet spell is shown on the next pass of the event loop; later
// ones wait until a period has passed since the last repaint, and the last state is always
// shown within that period. While a repaint is held, the widget's updates are off; the
// window system's own paint requests (an uncovered window) are still served.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

class CPaintThrottle : public QObject {
public:
    // At most one repaint in this many milliseconds while changes keep coming.
    static constexpr int kPeriodMs = 100;

    // beforeShow runs just before a held repaint is let through (say, to scroll).
    explicit CPaintThrottle(QWidget& widget, std::function<void()> beforeShow = {});

    // What the widget shows has changed: repaint it soon.
    void Changed();
    // Whether a repaint is held back.
    bool IsHeld() const { return m_held; }
    // Lets a held repaint through now.
    void Show();

private:
    QWidget& m_widget;
    std::function<void()> m_beforeShow;
    QTimer m_timer;
    QElapsedTimer m_sinceShown;
    bool m_held = false;
};
