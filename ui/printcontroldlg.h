// CPrintControlDlg: "Print Control", the operator's choice for a job stopped while it prints.
#pragma once

#include "engine/printcontrol.h"
#include "platform/wintypes.h"
#include "server/statusrecord.h"
#include "ui/dataexchange.h"

#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QRadioButton;

class CPrintControlDlg : public QDialog {
    Q_OBJECT

public:
    // The operator's actions.
    static constexpr int kPrintNow = printcontrol::kPrintNow;
    static constexpr int kPrintLater = printcontrol::kPrintLater;
    static constexpr int kEndJobNow = printcontrol::kEndJobNow;
    static constexpr int kCancelJob = printcontrol::kCancelJob;

    explicit CPrintControlDlg(QWidget* parent = nullptr);

    // Takes UserID, Host, Title and QueueName from the job's status record.
    void SetJobInfo(const CStatusRecord& record);
    // The page being printed: the start page offered.
    void SetPage(int page);
    // Runs the dialog; the result does not matter, Cancel leaves print now.
    int DoModal();
    int GetAction() const { return m_action; }
    int GetStartPage() const { return m_startPage; }

    // The controls' actions, also for tests that answer the dialog.
    void OnOK();
    void OnPageSeparator();
    // Cancel: the start page given to SetPage stands, whatever was typed.
    void reject() override;
    QRadioButton* ActionButton(int action) const;
    QLineEdit* StartPageEdit() const { return m_startPageEdit; }
    const std::string& GetQueueName() const { return m_queueName; }
    const std::string& GetPageText() const { return m_pageText; }

private:
    void OnInitDialog();
    BOOL UpdateData(bool saveAndValidate);
    void DoDataExchange(CDataExchange& dx);

    QLabel* m_pageLabel;
    QLabel* m_titleLabel;
    QLabel* m_userLabel;
    QLabel* m_hostLabel;
    QLineEdit* m_startPageEdit;
    QRadioButton* m_actions[4];

    std::string m_pageText;
    std::string m_title;
    std::string m_user;
    std::string m_host;
    std::uint16_t m_startPage = 0;
    std::uint16_t m_givenPage = 0;
    std::int16_t m_action = kPrintNow;
    std::string m_queueName;
};
