// CStatusPane: a one-line label whose height follows its font only.
#include "ui/statuspane.h"

#include <QEvent>

// Keeps a status text one line high by fixing the height from the font, at construction and after
// each font or style change, and reports every new text to the paint throttle.
CStatusPane::CStatusPane(QWidget* parent) : QLabel(parent) {
    FixHeight();
}

void CStatusPane::SetText(const QString& text) {
    m_text = text;
    m_throttle.Changed();
}

void CStatusPane::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        FixHeight();
}

void CStatusPane::FixHeight() {
    const QMargins m = contentsMargins();
    setFixedHeight(fontMetrics().height() + m.top() + m.bottom() + 2 * margin());
}
