// CEscapeSeqDlg: the "Escape Sequence Editor", which edits one byte sequence stored as
// hexadecimal pairs in an INI value.
//
// Design notes:
// - The sequence lives only in the dialog (m_bytes) until OK writes it; an empty sequence
//   deletes the key. Callers name the file, section and key, and a title.
// - m_cursor is the index (0 .. length) at which the next byte goes; Refresh shows it as
//   the mark 0xB1 ("±" in Windows-1252) in the bytes text.
// - Bytes cross to the screen one byte one character in Windows-1252, so every value
//   0x00-0xFF can be typed and shown.
#pragma once

#include "platform/wintypes.h"

#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class CEscapeSeqDlg : public QDialog {
    Q_OBJECT

public:
    // Control ids of dialog 119.
    static constexpr int IDD = 119;
    static constexpr int IDC_TITLE = 1123;
    static constexpr int IDC_BYTES = 1124;
    static constexpr int IDC_POSITION = 1125;
    static constexpr int IDC_HEX_ENTRY = 1126;
    static constexpr int IDC_LEFT = 1127;
    static constexpr int IDC_RIGHT = 1128;
    static constexpr int IDC_DEL = 1129;
    static constexpr int IDC_ESCAPE = 1130;
    static constexpr int IDC_CR = 1131;
    static constexpr int IDC_LF = 1132;
    static constexpr int IDC_LENGTH = 1134;
    static constexpr int IDC_CHAR_ENTRY = 1137;
    static constexpr int IDC_HEXADECIMAL = 1139;
    static constexpr int IDC_ALPHANUMERIC = 1140;

    // The byte that marks the cursor in the bytes text.
    static constexpr unsigned char kCursorMark = 0xB1;

    explicit CEscapeSeqDlg(QWidget* parent = nullptr);

    void SetTitle(const std::string& text);
    // Remembers where the value lives and reads it; a missing value is an empty sequence.
    void LoadBytes(const std::string& iniPath, const std::string& section, const std::string& key);
    // Runs the dialog; IDOK after the value was written (or deleted), else IDCANCEL.
    int DoModal();

    // What a byte shows as in alphanumeric mode: the character, a name or "\<octal>".
    static std::string ByteName(unsigned char byte);

    // The state, for the callers and tests.
    const std::string& GetBytes() const { return m_bytes; }
    int GetCursor() const { return m_cursor; }
    // The bytes text as shown (Windows-1252 bytes, the mark included).
    const std::string& GetBytesText() const { return m_bytesText; }
    QWidget* GetDlgItem(int id) const;

    // The handlers.
    void OnInitDialog();
    void InsertByte(unsigned char byte);
    void OnEscape() { InsertByte(0x1B); }
    void OnCR() { InsertByte(0x0D); }
    void OnLF() { InsertByte(0x0A); }
    void OnLeft();
    void OnRight();
    void OnDel();
    void OnHexEntryChanged();
    void OnCharEntryChanged();
    void OnHexadecimal();
    void OnAlphanumeric();
    void OnOK();
    void OnCancel();
    void Refresh();

private:
    void ShowFields();

    // Fields.
    std::string m_bytesText;
    std::string m_title;
    std::string m_positionText;
    std::string m_hexEntry;
    std::string m_lengthText;
    std::string m_charEntry;
    std::int16_t m_cursor = 0;
    std::string m_bytes;
    std::string m_iniPath;
    std::string m_section;
    std::string m_key;
    BOOL m_hexDisplay = FALSE;

    // Controls.
    QLabel* m_titleLabel;
    QPlainTextEdit* m_bytesEdit;
    QLabel* m_positionLabel;
    QLabel* m_lengthLabel;
    QLineEdit* m_hexEdit;
    QLineEdit* m_charEdit;
    QRadioButton* m_alphaRadio;
    QRadioButton* m_hexRadio;
    bool m_showing = false; // the controls are being set from the fields
};

// The page separator buttons: [Settings] PageSeperator of the queue.ini at queueIniPath,
// set to a form feed ("0c") first when it is empty, then edited (titled "Page Separator").
void EditPageSeparator(const std::string& queueIniPath);
