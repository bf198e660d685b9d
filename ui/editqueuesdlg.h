// CEditQueuesDlg: the "Edit Queues" dialog: a queue's type, state flags and printer, and
// the doors to its type's setup dialog and its print data options.
//
// Design notes:
// - All settings are read from and written to the queue's files through the queue
//   manager; the dialog keeps nothing after it closes.
// - Type and flag changes are pending (m_changed) until the queue list drops down, which
//   writes them before another queue can be chosen, or until OK. Printer Setup and the
//   setup dialogs write at once.
// - The queue list loads the chosen queue once its list has closed and the choice has
//   landed; a choice made with the keys, without the list, saves and loads the same way,
//   so the settings shown always belong to the queue named.
#pragma once

#include "platform/wintypes.h"

#include <QDialog>

#include <cstdint>
#include <string>

class CDataExchange;
class CNotifyComboBox;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

class CEditQueuesDlg : public QDialog {
    Q_OBJECT

public:
    // Control ids of dialog 104.
    static constexpr int IDD = 104;
    static constexpr int IDC_QUEUE_LIST = 1010;
    static constexpr int IDC_TYPE_TEXT = 1011;
    static constexpr int IDC_TYPE_RAW = 1012;
    static constexpr int IDC_TYPE_FILTER = 1013;
    static constexpr int IDC_PRINTER_TEXT = 1014;
    static constexpr int IDC_PRINTER_SETUP = 1015;
    static constexpr int IDC_ENABLED = 1017;
    static constexpr int IDC_RUNNING = 1018;
    static constexpr int IDC_QUEUE_SETUP = 1164;
    static constexpr int IDC_PRINT_DATA = 1165;
    static constexpr int IDC_HOLD = 1196;

    explicit CEditQueuesDlg(QWidget* parent = nullptr);

    // The queue shown first; "" or an unknown name shows the first queue of the list.
    void SetQueueName(const std::string& queue) { m_queueName = queue; }
    const std::string& GetQueueName() const { return m_queueName; }
    // Runs the dialog: IDOK when the operator confirmed, else IDCANCEL.
    int DoModal();
    QWidget* GetDlgItem(int id) const;
    CNotifyComboBox* QueueList() const { return m_queueList; }

    // The fields.
    BOOL m_Enabled = FALSE;
    std::string m_printerText;
    BOOL m_Running = FALSE;
    BOOL m_Hold = FALSE;
    BOOL m_changed = FALSE;
    std::int16_t m_queueType = 0;

    // The handlers.
    void OnInitDialog();
    void LoadQueue();
    void SaveQueue();
    void OnPrinterSetup();
    void OnQueueSetup();
    void OnPrintDataOptions();
    void OnQueueDropDown();
    void OnQueueCloseUp();
    void OnTypeText();
    void OnTypeRaw();
    void OnTypeFilter();
    void OnFlagClicked();
    void OnOK();
    void OnCancel();

private:
    void DoDataExchange(CDataExchange& dx);
    BOOL UpdateData(bool saveAndValidate);
    void SetType(std::int16_t type);
    void CheckTypeRadio(std::int16_t type);
    void PostUpdateQueue();

    std::string m_queueName;
    CNotifyComboBox* m_queueList;
    QRadioButton* m_typeRadios[3];
    QPushButton* m_queueSetup;
    QPushButton* m_printData;
    QPushButton* m_printerSetup;
    QLabel* m_printerLabel;
    QCheckBox* m_enabledBox;
    QCheckBox* m_runningBox;
    QCheckBox* m_holdBox;
    // The list dropped down since its last close-up.
    bool m_listShown = false;
};

// The "Edit queues" command: runs the dialog on the queue (or the first queue).
int RunEditQueues(const std::string& queue);
