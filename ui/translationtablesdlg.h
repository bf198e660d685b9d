// CTranslationTablesDlg: the "Translation Tables" dialog: add, rename and delete tables.
#pragma once

#include "ui/optiondlg.h"

#include <string>

// Declares an option dialog built around a combo box of named tables, with separate handlers for
// adding, renaming, deleting and opening a table's contents. Forward declarations are enough for
// CDataExchange and QComboBox because the class uses them only by reference and pointer.
class CDataExchange;
class QComboBox;

class CTranslationTablesDlg : public COptionDlg {
    Q_OBJECT

public:
    static constexpr int IDD = 287;
    static constexpr int IDC_TABLES = 1203;
    static constexpr int IDC_NAME = 1216;
    static constexpr int IDC_ADD = 1217;
    static constexpr int IDC_RENAME = 1218;
    static constexpr int IDC_DELETE = 1219;
    static constexpr int IDC_CONTENTS = 1220;

    explicit CTranslationTablesDlg(QWidget* parent = nullptr);

    std::string m_tableName;

    void OnAdd();
    void OnRename();
    void OnDelete();
    void OnChangeName();
    void OnContents();
    void OnSelchangeTables();

protected:
    BOOL OnInitDialog() override;

private:
    void DoDataExchange(CDataExchange& dx);
    void EnableContents(bool enable);
    QComboBox* Tables() const;
};
