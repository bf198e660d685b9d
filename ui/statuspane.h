// CStatusPane: a pane of the main window's status bar.
//
// The status text changes with every connection and every read, hundreds of times a
// second. A label whose height may change has its status bar lay out all its items again
// for each new text, measuring every pane's text; a label of fixed size only repaints
// itself. A pane shows one line, so its height is that of a line of its font. Its
// repaints are held back like a window's while texts pour in: the first new text after
// a quiet spell is painted with the next pass of the event loop, the last within 100 ms.
#pragma once

#include "ui/paintthrottle.h"

#include <QLabel>

class CStatusPane : public QLabel {
public:
    explicit CStatusPane(QWidget* parent);

    // Shows text, which text() gives at once.
    void SetText(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void FixHeight();

    CPaintThrottle m_throttle{*this};
};
