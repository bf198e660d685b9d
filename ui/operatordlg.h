// COperatorDlg: "Operator Job Control", hold, release, delete, restart and move single jobs.
#pragma once

#include "platform/wintypes.h"
#include "ui/dataexchange.h"

#include <QDialog>

#include <cstdint>
#include <string>

class CNotifyComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class COperatorDlg : public QDialog {
    Q_OBJECT

public:
    explicit COperatorDlg(QWidget* parent = nullptr);

    // The queue and job to show first; job number -1 when no job is chosen.
    void SetJob(const std::string& queue, int jobNumber);
    // Fills the lists and shows the job; then runs the dialog.
    int DoModal();

    // The controls' actions, also for tests that answer the dialog.
    void OnQueueChange();
    void OnJobChange();
    void OnHold();
    void OnStartPageKillFocus();
    void OnDeleteJob();
    void OnMoveJob();
    void OnClose();

    CNotifyComboBox* QueueCombo() const { return m_queues; }
    CNotifyComboBox* JobCombo() const { return m_jobs; }
    CNotifyComboBox* TargetCombo() const { return m_targets; }
    QCheckBox* HoldBox() const { return m_holdBox; }
    QLineEdit* StartPageEdit() const { return m_startPageEdit; }
    QPushButton* DeleteButton() const { return m_deleteButton; }
    QPushButton* MoveButton() const { return m_moveButton; }
    const std::string& GetStatus() const { return m_status; }
    const std::string& GetItem() const { return m_item; }
    int GetJobNumber() const { return m_jobNumber; }

private:
    void OnInitDialog();
    void FillJobs();
    void FillTargets();
    void LoadJob();
    void ClearJob();
    void RemoveShownJob();
    // TRUE when a job is shown whose job INI still exists; a vanished one leaves the list.
    bool HaveShownJob();
    std::string JobIniPath() const;
    BOOL UpdateData(bool saveAndValidate);
    void DoDataExchange(CDataExchange& dx);

    CNotifyComboBox* m_queues;
    CNotifyComboBox* m_jobs;
    CNotifyComboBox* m_targets;
    QLabel* m_itemLabel;
    QLabel* m_userLabel;
    QLabel* m_hostLabel;
    QLabel* m_titleLabel;
    QLabel* m_statusLabel;
    QCheckBox* m_holdBox;
    QLineEdit* m_startPageEdit;
    QPushButton* m_deleteButton;
    QPushButton* m_moveButton;

    std::string m_host;
    std::string m_item;
    std::string m_title;
    std::string m_user;
    std::string m_status;
    BOOL m_hold = FALSE;
    std::uint16_t m_startPage = 1;
    std::int16_t m_jobNumber = -1;
    std::string m_queueName;
    bool m_checkingPage = false;
};

// The Operator command: the dialog on the queue and job (-1 for none).
void RunOperatorDlg(const std::string& queue, int jobNumber);
