// CPaintThrottle: one catch-up per period at most, the first at once and the last always.
#include "ui/paintthrottle.h"

#include <algorithm>

CPaintThrottle::CPaintThrottle(QObject& parent, std::function<void()> show)
    : QObject(&parent), m_show(std::move(show)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { Show(); });
}

void CPaintThrottle::Changed() {
    if (m_held)
        return;
    m_held = true;
    const qint64 since = m_sinceShown.isValid() ? m_sinceShown.elapsed() : kPeriodMs;
    m_timer.start(static_cast<int>(std::max<qint64>(0, kPeriodMs - since)));
}

void CPaintThrottle::Show() {
    m_timer.stop();
    if (!m_held)
        return;
    m_held = false;
    if (m_show)
        m_show();
    m_sinceShown.start();
}
