// CRenameQueueDlg: "Rename Queue", gives an existing queue a new name.
#pragma once

#include "platform/wintypes.h"

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QListWidget;

class CRenameQueueDlg : public QDialog {
    Q_OBJECT

public:
    explicit CRenameQueueDlg(QWidget* parent = nullptr);

    // The queue to preselect, before the dialog runs.
    void SetQueueName(const std::string& queue) { m_existingName = queue; }
    // Fills the list and shows the preselected queue; then runs the dialog.
    int DoModal();

    // The controls' actions, also for tests that answer the dialog.
    void OnSelChange();
    void OnNameChanged();
    void OnOK();
    QListWidget* QueueList() const { return m_list; }
    QLineEdit* NewNameEdit() const { return m_newNameEdit; }
    const std::string& GetExistingName() const { return m_existingName; }
    const std::string& GetNewName() const { return m_newName; }

private:
    void OnInitDialog();

    QListWidget* m_list;
    QLineEdit* m_newNameEdit;
    QLabel* m_existingLabel;
    std::string m_newName;
    std::string m_existingName;
};

// The main window's Rename queue command: the dialog on the queue, or on none for "".
void RunRenameQueueDlg(const std::string& queue);
