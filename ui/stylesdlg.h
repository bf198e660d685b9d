// CStylesDlg: the "Styles" dialog: named copies of a queue's settings in styles.ini.
#pragma once

#include "ui/optiondlg.h"

#include <map>
#include <string>

class CDataExchange;
class QComboBox;
class QListWidget;

class CStylesDlg : public COptionDlg {
    Q_OBJECT

public:
    static constexpr int IDD = 292;
    static constexpr int IDC_QUEUES = 1047;
    static constexpr int IDC_STYLES = 1246;
    static constexpr int IDC_NAME = 1249;
    static constexpr int IDC_ADD = 1250;
    static constexpr int IDC_REMOVE = 1251;
    static constexpr int IDC_COPY = 1253;
    static constexpr int IDC_RENAME = 1254;

    explicit CStylesDlg(QWidget* parent = nullptr);

    std::string m_styleName;
    QListWidget* m_styleList = nullptr;
    QComboBox* m_queueList = nullptr;
    std::map<std::string, std::string> m_styles;

    void OnAdd();
    void OnCopy();
    void OnRemove();
    void OnRename();
    void OnSelchangeStyles();
    void OnOK() override;

protected:
    BOOL OnInitDialog() override;

private:
    void DoDataExchange(CDataExchange& dx);
};

// Fills the style and queue lists of the two style dialogs and selects the first style
// with its source queue.
void FillStyleLists(QListWidget* styleList, QComboBox* styleCombo, QComboBox& queueList,
                    const std::map<std::string, std::string>& styles);
// The system-menu entry Use Styles follows whether any style exists.
void UpdateUseStylesEntry();
