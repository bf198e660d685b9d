// CUseStyleDlg: the "Use Style" dialog, which applies a style to a queue.
#pragma once

#include "ui/optiondlg.h"

class QComboBox;

class CUseStyleDlg : public COptionDlg {
    Q_OBJECT

public:
    static constexpr int IDD = 291;
    static constexpr int IDC_QUEUES = 1047;
    static constexpr int IDC_STYLES = 1246;

    explicit CUseStyleDlg(QWidget* parent = nullptr);

    QComboBox* m_styleList = nullptr;
    QComboBox* m_queueList = nullptr;

    void OnOK() override;

protected:
    BOOL OnInitDialog() override;
};
