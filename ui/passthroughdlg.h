// CPassThroughDlg: the "Pass-through Setup" dialog: the flags and page separator of a
// pass-through queue.
#pragma once

#include "platform/wintypes.h"

#include <QDialog>

#include <string>

class QCheckBox;

class CPassThroughDlg : public QDialog {
    Q_OBJECT

public:
    // Control ids of dialog 118.
    static constexpr int IDD = 118;
    static constexpr int IDC_UNIX2DOS = 1119;
    static constexpr int IDC_ADD_FF = 1120;
    static constexpr int IDC_USE_PRT_SETUP = 1122;
    static constexpr int IDC_PAGE_SEPARATOR = 1195;

    explicit CPassThroughDlg(QWidget* parent = nullptr);

    void SetQueue(const std::string& queue) { m_queueName = queue; }
    // Runs the dialog; IDOK after the flags were written, else IDCANCEL.
    int DoModal();
    QWidget* GetDlgItem(int id) const;

    // The handlers.
    void OnInitDialog();
    void OnPageSeparator();
    void OnOK();
    void OnCancel();

private:
    std::string QueueIniPath() const;

    std::string m_queueName;
    QCheckBox* m_unix2dos;
    QCheckBox* m_addFF;
    QCheckBox* m_usePrtSetup;
};
