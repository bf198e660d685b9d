// CCharTranslationsDlg: the "Character Translations" dialog, the byte pairs of one table.
//
// Design notes:
// - m_pairs maps the from byte to the to byte, both as two lower-case hex digits, whatever
//   case was typed or stored: one byte has one key.
// - The four edits work together; the active side (1 from, 2 to) takes the shortcut bytes.
// - The shown table is saved when another one is about to be chosen and at OK.
#pragma once

#include "ui/optiondlg.h"

#include <cstdint>
#include <map>
#include <string>

class CNotifyComboBox;
class QLineEdit;
class QListWidget;

class CCharTranslationsDlg : public COptionDlg {
    Q_OBJECT

public:
    static constexpr int IDD = 286;
    static constexpr int IDC_TABLES = 1203;
    static constexpr int IDC_PAIRS = 1205;
    static constexpr int IDC_FROM_CHAR = 1206;
    static constexpr int IDC_FROM_HEX = 1207;
    static constexpr int IDC_TO_CHAR = 1208;
    static constexpr int IDC_TO_HEX = 1209;
    static constexpr int IDC_REMOVE = 1210;
    static constexpr int IDC_TAB = 1211;
    static constexpr int IDC_ESC = 1212;
    static constexpr int IDC_CR = 1213;
    static constexpr int IDC_LF = 1214;

    explicit CCharTranslationsDlg(QWidget* parent = nullptr);

    void SetTableName(const std::string& name) { m_tableName = name; }

    std::string m_fromChar;
    std::string m_fromHex;
    std::string m_toChar;
    std::string m_toHex;
    std::string m_tableName;
    BOOL m_modified = FALSE;
    std::int16_t m_activeSide = 0;
    std::map<std::string, std::string> m_pairs;
    QListWidget* m_pairsList = nullptr;
    CNotifyComboBox* m_tables = nullptr;

    void OnShowWindow();
    void SaveIfModified();
    void LoadTable();
    void OnUpdateFromChar();
    void OnUpdateFromHex();
    void OnUpdateToChar();
    void OnUpdateToHex();
    void OnSetFocusSide(int side);
    void EnterShortcut(unsigned char byte);
    void ApplyPair(const std::string& from, const std::string& to);
    void OnSelchangePairs();
    void OnRemoveItem();
    void OnOK() override;

    // The tab stops OnShowWindow computed, in dialog units.
    int m_tabStops[2] = {0, 0};

protected:
    BOOL OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowFields();
    void ReadFields();
    // Completes the from side from the other edit; false when both are empty.
    bool CompleteFrom();
};

// How a byte shows in the pairs list and the removal question.
std::string ByteDisplayName(unsigned char byte);
// The byte a character typed stands for in Windows-1252; -1 when it stands for none.
int CharacterByte(const std::string& utf8);
// Two lower-case hex digits of a byte.
std::string HexByte(int byte);
