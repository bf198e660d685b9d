// CFilterSetupDlg: the "Filter Setup" dialog: the program, work directory, file name and
// flags of a filter-program queue.
//
// Design notes:
// - The fields are read from the queue.ini when the dialog opens and written only by OK.
// - Leaving the extension field after it changed proposes the program the desktop
//   associates with the extension (m_extensionEdited stays set, so every later exit
//   proposes again); leaving the directory field checks the directory.
// - A program path with a blank is written in double quotes, so the command line
//   splitter of the print engine reads it back as one word.
#pragma once

#include "platform/wintypes.h"

#include <QDialog>

#include <string>

class CDataExchange;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// One row of the show table: the text's string id and the show command stored.
struct CShowMode {
    UINT textId;
    int show;
};
extern const CShowMode ShowModes[4];

class CFilterSetupDlg : public QDialog {
    Q_OBJECT

public:
    // Control ids of dialog 109.
    static constexpr int IDD = 109;
    static constexpr int IDC_QUEUE_NAME = 1001;
    static constexpr int IDC_FILENAME = 1020;
    static constexpr int IDC_EXTENSION = 1028;
    static constexpr int IDC_FILTER = 1029;
    static constexpr int IDC_WORKDIR = 1030;
    static constexpr int IDC_BROWSE_PROGRAM = 1078;
    static constexpr int IDC_BROWSE_DIR = 1079;
    static constexpr int IDC_DELETE_TEMP = 1080;
    static constexpr int IDC_ONE_FILTER = 1081;
    static constexpr int IDC_SHOW = 1091;
    static constexpr int IDC_UNIX2DOS = 1119;

    explicit CFilterSetupDlg(QWidget* parent = nullptr);

    void SetQueue(const std::string& queue) { m_queueName = queue; }
    // Runs the dialog; IDOK after the settings were written, else IDCANCEL.
    int DoModal();
    QWidget* GetDlgItem(int id) const;

    // The fields, as the controls last gave or got them.
    std::string m_queueName;
    std::string m_Extension;
    std::string m_WorkDir;
    std::string m_Filter;
    BOOL m_DeleteTemp = FALSE;
    BOOL m_OneFilter = FALSE;
    BOOL m_FilterUnix2DOS = FALSE;
    std::string m_FilterFilename;
    BOOL m_extensionEdited = FALSE;

    // The handlers.
    void OnInitDialog();
    void OnExtensionChanged();
    void OnExtensionKillFocus();
    void OnWorkDirKillFocus();
    void OnBrowseProgram();
    void OnBrowseDir();
    void OnDeleteTemp();
    void OnOneFilter();
    void OnOK();
    void OnCancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DoDataExchange(CDataExchange& dx);
    BOOL UpdateData(bool saveAndValidate);
    std::string QueueIniPath() const;

    QLabel* m_queueLabel;
    QLineEdit* m_extensionEdit;
    QLineEdit* m_filterEdit;
    QLineEdit* m_workDirEdit;
    QLineEdit* m_filenameEdit;
    QComboBox* m_showList;
    QCheckBox* m_deleteTemp;
    QCheckBox* m_oneFilter;
    QCheckBox* m_unix2dos;
    bool m_showing = false;  // the controls are being set from the fields
    bool m_checking = false; // a focus check is showing its message
};

// A program path as a command line's first word: in double quotes when it holds a blank.
std::string QuoteProgram(const std::string& path);
// Splits a command line into its program (quotes removed) and the arguments, which keep
// their leading separator.
void SplitProgram(const std::string& command, std::string& program, std::string& arguments);
