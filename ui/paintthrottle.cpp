// CPaintThrottle: one repaint per period at most, the first at once and the last always.
#include "ui/paintthrottle.h"

#include <QWidget>

#include <algorithm>

CPaintThrottle::CPaintThrottle(QWidget& widget, std::function<void()> beforeShow)
    : QObject(&widget), m_widget(widget), m_beforeShow(std::move(beforeShow)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { Show(); });
}

void CPaintThrottle::Changed() {
    if (m_held)
        return;
    m_held = true;
    // Updates off: what the changes ask for is dropped, and one repaint of the whole
    // widget follows when they come on again.
    m_widget.setUpdatesEnabled(false);
    const qint64 since = m_sinceShown.isValid() ? m_sinceShown.elapsed() : kPeriodMs;
    m_timer.start(static_cast<int>(std::max<qint64>(0, kPeriodMs - since)));
}

void CPaintThrottle::Show() {
    m_timer.stop();
    if (!m_held)
        return;
    m_held = false;
    if (m_beforeShow)
        m_beforeShow();
    m_widget.setUpdatesEnabled(true);
    m_sinceShown.start();
}
