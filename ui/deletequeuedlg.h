// CDeleteQueueDlg: "Delete Queue", shows a queue's job counts and deletes it on request.
#pragma once

#include "platform/wintypes.h"

#include <QDialog>

#include <string>

class QLabel;
class QListWidget;

class CDeleteQueueDlg : public QDialog {
    Q_OBJECT

public:
    explicit CDeleteQueueDlg(QWidget* parent = nullptr);

    // The queue to preselect, before the dialog runs.
    void SetQueueName(const std::string& queue) { m_queueName = queue; }
    // Fills the list and shows the preselected queue; then runs the dialog.
    int DoModal();

    // The controls' actions, also for tests that answer the dialog.
    void OnSelChange();
    void OnDblClk();
    void OnDeleteQueue();
    QListWidget* QueueList() const { return m_list; }
    const std::string& GetInformation() const { return m_information; }
    const std::string& GetQueueName() const { return m_queueName; }

private:
    void OnInitDialog();

    QListWidget* m_list;
    QLabel* m_infoLabel;
    std::string m_information;
    std::string m_queueName;
};

// The main window's Delete queue command: the dialog on the queue, or on none for "".
void RunDeleteQueueDlg(const std::string& queue);
