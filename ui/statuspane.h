// CStatusPane: a pane of the main window's status bar.
//
// The status text changes with every connection and every read, hundreds of times a
// second. A label whose height may change has its status bar lay out all its items again
// for each new text, measuring every pane's text; a label of fixed size only repaints
// itself. A pane shows one line, so its height is that of a line of its font. While texts
// pour in, the label takes a new one a few times a second (CPaintThrottle): the first new
// text after a quiet spell with the next pass of the event loop, the last within 100 ms.
#pragma once

#include "ui/paintthrottle.h"

#include <QLabel>

class CStatusPane : public QLabel {
public:
    explicit CStatusPane(QWidget* parent);

    // Shows text, which Text() gives at once.
    void SetText(const QString& text);
    const QString& Text() const { return m_text; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void FixHeight();

    QString m_text;
    CPaintThrottle m_throttle{*this, [this] { setText(m_text); }};
};
