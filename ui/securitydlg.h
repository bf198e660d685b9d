// CSecurityDlg: the "Security" dialog, the two LPD relaxations of [Security].
#pragma once

#include "ui/optiondlg.h"

class CSecurityDlg : public COptionDlg {
    Q_OBJECT

public:
    static constexpr int IDD = 110;
    static constexpr int IDC_AFINET = 1045;
    static constexpr int IDC_PORT = 1046;

    explicit CSecurityDlg(QWidget* parent = nullptr);

    BOOL m_AFINET = FALSE;
    BOOL m_Port = FALSE;

    void OnOK() override;

protected:
    BOOL OnInitDialog() override;

private:
    void DoDataExchange(class CDataExchange& dx);
};
