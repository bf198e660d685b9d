// CProgressDlg: the modeless progress window of the copy, with its percentage bar.
#pragma once

#include "platform/wintypes.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;

class CProgressDlg : public QDialog {
    Q_OBJECT

public:
    CProgressDlg();

    // Shows the dialog (modeless, no owner) and paints it; TRUE.
    BOOL Create();
    // Draws p percent on the bar, unless p is what it shows already.
    void SetPercent(int p);

    // Lets the window repaint and move while a file is copied, a few times a second.
    void Pump();

    // The text of a line, painted at once: also between the turns Pump gives.
    static void SetLine(QLabel* line, const std::string& text);

    QLabel* m_destFile;   // control 108
    QLabel* m_message;    // control 110
    QWidget* m_bar;       // control 106
    QLabel* m_sourceFile; // control 107
    QLabel* m_status;     // control 105

protected:
    BOOL OnInitDialog();

private:
    QElapsedTimer m_sincePump;
};

// The percentage the bar shows last, -1 before any.
int LastPercentDrawn();
