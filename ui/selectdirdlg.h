// CSelectDirDlg: the directory chooser, with a Create button that makes and selects a
// new directory. Used by the server's dialogs and by the administrator program.
#pragma once

#include "platform/wintypes.h"

#if VOLEN_INI_VARIANT == 1
#include "admin/stringids.h"
#else
#include "server/stringids.h"
#endif

#include <QDialog>
#include <QString>

#include <string>

class QLineEdit;
class QLabel;
class QTreeView;
class QFileSystemModel;

class CSelectDirDlg : public QDialog {
    Q_OBJECT

public:
    explicit CSelectDirDlg(QWidget* parent = nullptr);

    void SetInitialDir(const std::string& dir);
    void SetFileNameText(const std::string& text);
    void SetTitleId(UINT id);
    // Runs the chooser; TRUE when a directory was selected.
    BOOL Choose();
    const std::string& GetDirectory() const { return m_directory; }

    // The buttons, also for tests that answer the dialog.
    void OnSelect();
    void OnCreate();
    // The directory the dialog shows as current, and the file name box.
    std::string CurrentDirectory() const;
    void SetCurrentDirectory(const std::string& dir);
    QLineEdit* FileNameEdit() const { return m_fileName; }

private:
    QLabel* m_dirLabel;
    QLineEdit* m_fileName;
    QTreeView* m_tree;
    QFileSystemModel* m_model;
    std::string m_directory;
    std::string m_fileNameText;
    // The directory being brought into view while the model reads its path; "" once it is.
    QString m_revealing;
    UINT m_titleId = IDS_SELECT_DIRECTORY;
};
