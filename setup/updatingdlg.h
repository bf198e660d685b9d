// CUpdatingDlg: the small "Updating ..." window shown while the menu group is made.
#pragma once

#include "platform/wintypes.h"

#include <QDialog>

class QLabel;

class CUpdatingDlg : public QDialog {
    Q_OBJECT

public:
    CUpdatingDlg();

    // Shows the dialog (modeless, no owner) and paints it; TRUE.
    BOOL Create();

    QLabel* m_line1; // control 112
    QLabel* m_line2; // control 113

protected:
    BOOL OnInitDialog();
};
