// CPrintDataDlg: the "Print Data Options" dialog, the print-data keys of one queue.
#pragma once

#include "ui/optiondlg.h"

#include <cstdint>
#include <string>

// Keeps one queue's print-data settings in public members between the ini file and the controls.
// They are filled when the dialog is initialised, refreshed from the controls by Transfer and
// stored by OnOK, so a cancelled dialog leaves these keys as they were.
class CDataExchange;
class CNotifyComboBox;
class QComboBox;

class CPrintDataDlg : public COptionDlg {
    Q_OBJECT

public:
    static constexpr int IDD = 283;
    static constexpr int IDC_REMOVE_BYTES = 1166;
    static constexpr int IDC_REMOVE_COUNT = 1167;
    static constexpr int IDC_EDIT_INSERT = 1169;
    static constexpr int IDC_INSERT_FILE = 1171;
    static constexpr int IDC_BROWSE_INSERT = 1172;
    static constexpr int IDC_INSERT_MODE = 1177;
    static constexpr int IDC_APPEND_MODE = 1178;
    static constexpr int IDC_EDIT_APPEND = 1184;
    static constexpr int IDC_APPEND_FILE = 1186;
    static constexpr int IDC_BROWSE_APPEND = 1187;
    static constexpr int IDC_USE_TRANSLATE = 1202;
    static constexpr int IDC_TABLES = 1203;
    static constexpr int IDC_EDIT_TRANSLATIONS = 1204;

    explicit CPrintDataDlg(QWidget* parent = nullptr);

    // Call before the dialog runs; OnInitDialog already reads the queue's ini file.
    void SetQueue(const std::string& queue) { m_queueName = queue; }

    std::string m_appendFilename;
    BOOL m_removeBytes = FALSE;
    std::string m_insertFilename;
    std::uint16_t m_removeCount = 0;
    BOOL m_useTranslate = FALSE;
    std::string m_tableName;
    // The three list pointers stay null until OnInitDialog has created the controls.
    QComboBox* m_insertModes = nullptr;
    QComboBox* m_appendModes = nullptr;
    CNotifyComboBox* m_tables = nullptr;
    std::string m_queueName;
    // These four follow the function lists only in OnOK; until then they hold what was read from
    // the file.
    BOOL m_insertBytes = FALSE;
    BOOL m_insertFile = FALSE;
    BOOL m_appendBytes = FALSE;
    BOOL m_appendFile = FALSE;

    void OnBrowseInsert();
    void OnBrowseAppend();
    void OnEditInsertBytes();
    void OnEditAppendBytes();
    void OnEditTranslations();
    void OnDropdownTables();
    void OnOK() override;

protected:
    BOOL OnInitDialog() override;

private:
    void DoDataExchange(CDataExchange& dx);
    BOOL Transfer();
    std::string QueueIniPath() const;
    // fileName must be one of the two file name members, or the labels will not show the choice.
    void Browse(std::string& fileName, UINT titleId);
    void EditBytes(UINT titleId, const char* key);
};
