// CSetupDlg: source, destination and the space the installation needs.
#pragma once

#include "platform/wintypes.h"

#include <QDialog>

#include <cstdint>
#include <string>

class CSetupApp;
class QLabel;
class QLineEdit;

class CSetupDlg : public QDialog {
    Q_OBJECT

public:
    explicit CSetupDlg(CSetupApp& app, QWidget* parent = nullptr);

    // Fills the fields and runs the dialog; IDOK or IDCANCEL.
    int DoModal();

    QLabel* m_spaceRequired;  // control 104
    QLabel* m_spaceAvailable; // control 103
    std::string m_destination;
    std::string m_source;
    std::uint64_t m_bytesRequired = 0;

protected:
    BOOL OnInitDialog();
    void OnAbout();

private:
    CSetupApp& m_app;
    QLineEdit* m_destinationEdit; // control 102
    QLabel* m_sourceLabel;        // control 101
};
