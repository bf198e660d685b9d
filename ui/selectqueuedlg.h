// CSelectQueueDlg: asks for one of the defined queues.
#pragma once

#include <QDialog>

#include <string>

class QListWidget;

class CSelectQueueDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int IDC_QUEUE_LIST = 1008;

    explicit CSelectQueueDlg(QWidget* parent = nullptr);

    // Fills the sorted list with the queues and centres the dialog.
    bool OnInitDialog();
    // The queue chosen, "" when none was ever selected.
    std::string GetQueueName() const { return m_strSelectedQueue; }
    QListWidget* QueueList() const { return m_listQueues; }

private slots:
    void OnSelChange();
    void OnDblClk();

private:
    QListWidget* m_listQueues = nullptr;
    std::string m_strSelectedQueue;
};
