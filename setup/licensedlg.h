// CLicenseDlg: the licence agreement the user accepts before anything is installed.
#pragma once

#include "platform/wintypes.h"

#include <QDialog>

#include <string>

class CSetupApp;
class QPlainTextEdit;

class CLicenseDlg : public QDialog {
    Q_OBJECT

public:
    explicit CLicenseDlg(CSetupApp& app, QWidget* parent = nullptr);

    // Reads the agreement and runs the dialog; IDOK when "I Accept" was pressed.
    int DoModal();

    const std::string& GetAgreement() const { return m_agreement; }

protected:
    BOOL OnInitDialog();
    void OnAccept();

private:
    void ReadAgreement();

    CSetupApp& m_app;
    QPlainTextEdit* m_agreementEdit; // control 120
    std::string m_agreement;
};
