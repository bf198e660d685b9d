// CCreateQueueDlg: the "Create a Queue" dialog: a new queue's name and directory.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QListWidget;

class CCreateQueueDlg : public QDialog {
    Q_OBJECT

public:
    // Control ids of the dialog.
    static constexpr int IDC_QUEUE_LIST = 102;
    static constexpr int IDC_QUEUE_NAME = 1035;
    static constexpr int IDC_QUEUE_DIR = 1098;
    static constexpr int IDC_BROWSE = 1099;

    explicit CCreateQueueDlg(QWidget* parent = nullptr);

    // Read after the dialog was accepted.
    const std::string& GetQueueName() const { return m_queueName; }
    const std::string& GetQueueDir() const { return m_queueDir; }

    // Test and caller access to the controls.
    QLineEdit* NameEdit() const { return m_nameEdit; }
    QLineEdit* DirEdit() const { return m_dirEdit; }
    QListWidget* QueueList() const { return m_list; }

public slots:
    void accept() override;

private slots:
    void OnNameChanged();
    void OnListSelect();
    void OnBrowse();

private:
    void FieldsFromControls();
    void ControlsFromFields();

    QListWidget* m_list = nullptr;
    std::string m_queueName;
    std::string m_queueDir;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_dirEdit = nullptr;
    bool m_updating = false;
};
