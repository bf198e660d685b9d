// COptionDlg: what the server's option dialogs share: controls by id, OK/Cancel/Help,
// centring, and the check of names that become INI sections or keys.
#pragma once

#include "platform/wintypes.h"

#include <QDialog>

#include <map>
#include <string>

struct OperatorDialogs;
class QBoxLayout;
class QDialogButtonBox;

class COptionDlg : public QDialog {
    Q_OBJECT

public:
    explicit COptionDlg(QWidget* parent, const char* title, std::string helpPage);

    // Builds the controls (once) and runs the dialog; IDOK or IDCANCEL.
    int DoModal();
    // A control by its id, or null.
    QWidget* GetDlgItem(int id) const;
    template <typename T> T* Item(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }
    // The result the dialog ended with: IDOK, IDCANCEL, or 0 while it runs.
    int GetResult() const { return m_result; }

    virtual void OnOK();
    virtual void OnCancel();
    // Escape and the window's close button cancel through OnCancel.
    void reject() override { OnCancel(); }

protected:
    // Builds the controls and fills them; FALSE ends the dialog as cancelled.
    virtual BOOL OnInitDialog() = 0;
    void EndDialog(int result);
    // Centres the dialog over its parent, else over the screen.
    void CenterWindow();
    // Registers a control under its id and returns it.
    template <typename T> T* Add(int id, T* control) {
        m_controls[id] = control;
        return control;
    }
    // The OK, Cancel and (when there is a page) Help row, wired to the handlers.
    QDialogButtonBox* AddButtons(QBoxLayout* layout);

private:
    std::map<int, QWidget*> m_controls;
    std::string m_helpPage;
    bool m_initialised = false;
    int m_result = 0;
};

// A name that can be an INI section or key of its own: not empty, not the section that
// lists such names (any case), no bytes that end a line, a section header or a key, no
// blanks or quotes at its ends (reading trims them) and no comment mark at its start.
bool IsUsableIniName(const std::string& name, const char* indexSection);

// Puts the option dialogs into the program's set: their commands come to life.
void InstallOptionDialogs(OperatorDialogs& dialogs);
