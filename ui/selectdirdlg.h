// CSelectDirDlg: the directory chooser, with a Create button that makes and selects a
// new directory. Used by the server's dialogs and by the administrator program, each of
// which hands it the texts of its own string table.
#pragma once

#include "platform/wintypes.h"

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
    // What the chooser says, from its caller's string table.
    struct Texts {
        std::string title;       // the title when SetTitleId gives none
        std::string select;      // the OK button
        std::string cantMake;    // a directory that cannot be made: path, then the cause
        std::string noDirectory; // a typed path that is no directory: path, then the cause
    };

    explicit CSelectDirDlg(Texts texts, QWidget* parent = nullptr);

    void SetInitialDir(const std::string& dir);
    void SetFileNameText(const std::string& text);
    void SetTitleId(UINT id);
    // Runs the chooser; TRUE when a directory was selected.
    BOOL Choose();
    const std::string& GetDirectory() const { return m_directory; }

    // The buttons, also for tests that answer the dialog. Select takes a path the operator
    // typed into the file name box since the tree last moved, else the tree's directory.
    void OnSelect();
    void OnCreate();
    // The directory the dialog shows as current, and the file name box.
    std::string CurrentDirectory() const;
    void SetCurrentDirectory(const std::string& dir);
    QLineEdit* FileNameEdit() const { return m_fileName; }

private:
    // The typed text as a path: absolute, or under the directory shown.
    std::string TypedPath() const;
    // Shows text formatted with path and the cause of errnum.
    void Refuse(const std::string& text, const std::string& path, int errnum);

    Texts m_texts;
    QLabel* m_dirLabel;
    QLineEdit* m_fileName;
    QTreeView* m_tree;
    QFileSystemModel* m_model;
    std::string m_directory;
    std::string m_fileNameText;
    // The directory being brought into view while the model reads its path; "" once it is.
    QString m_revealing;
    UINT m_titleId = 0;
};
