// CSplashDlg: the modeless splash window shown for the first seconds of a run.
#pragma once

#include <QDialog>

class CSplashDlg : public QDialog {
    Q_OBJECT

public:
    explicit CSplashDlg(QWidget* parent);
    // Fills in the version and centres the window.
    void OnInitDialog();
    // Centres the window on its owner when the owner is shown, else on the owner's screen.
    void CenterOnOwner();
};
