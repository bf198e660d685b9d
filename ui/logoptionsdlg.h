// CLogOptionsDlg: the "Log Options" dialog, the seven log flags of [LogOptions].
#pragma once

#include "ui/optiondlg.h"

// Declares a dialog that holds its own copy of each log flag between opening and OK, with one
// control id per check box to link the box to its member.
class CDataExchange;

class CLogOptionsDlg : public COptionDlg {
    Q_OBJECT

public:
    static constexpr int IDD = 114;
    static constexpr int IDC_NETWORK = 1056;
    static constexpr int IDC_NETWORK_HI = 1074;
    static constexpr int IDC_PRINT_HI = 1075;
    static constexpr int IDC_PRINT = 1059;
    static constexpr int IDC_QUEUE = 1062;
    static constexpr int IDC_QUEUE_HI = 1076;
    static constexpr int IDC_SAVE_CONTROL = 1143;

    explicit CLogOptionsDlg(QWidget* parent = nullptr);

    // Working copies, loaded by the constructor and refreshed from the boxes by OnOK, which alone
    // passes them on to the application.
    BOOL m_network = FALSE;
    BOOL m_networkHi = FALSE;
    BOOL m_printHi = FALSE;
    BOOL m_print = FALSE;
    BOOL m_queue = FALSE;
    BOOL m_queueHi = FALSE;
    BOOL m_saveControlFile = FALSE;

    void OnOK() override;

protected:
    BOOL OnInitDialog() override;

private:
    void DoDataExchange(CDataExchange& dx);
};
