// CStatusPane: a pane of the main window's status bar.
//
// The status text changes with every connection and every read, hundreds of times a
// second. A label whose height may change has its status bar lay out all its items again
// for each new text, measuring every pane's text; a label of fixed size only repaints
// itself. A pane shows one line, so its height is that of a line of its font.
#pragma once

#include <QLabel>

class CStatusPane : public QLabel {
public:
    explicit CStatusPane(QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;

private:
    void FixHeight();
};
