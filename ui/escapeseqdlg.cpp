// CEscapeSeqDlg: entering, showing and storing a byte sequence one byte at a time.
#include "ui/escapeseqdlg.h"

#include "common/inibytes.h"
#include "common/inifile.h"
#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "server/stringids.h"
#include "ui/helpdocs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Edits a byte sequence in memory and stores it as an INI value when OK is pressed. LoadBytes
// names the value and fills m_bytes, DoModal puts the cursor at the end and runs the window, and
// both entry fields and the shortcut buttons feed InsertByte. Handlers that change the bytes, the
// cursor or the display mode call Refresh, which rebuilds the display strings and passes them to
// ShowFields. ShowFields raises m_showing so that the change signals it causes are not taken for
// typing. EditPageSeparator runs this whole order of calls for one queue setting.
constexpr char kHelpPage[] = "escapeseq.html";
// Used in both directions: a half byte indexes it to write a digit, and the position of a digit
// found in it is that digit's value. Order and upper case therefore both matter.
constexpr char kHexDigits[] = "0123456789ABCDEF";

QChar CharOf1252(unsigned char byte);
int ByteOf1252(QChar c);
QString TextOf1252(const std::string& bytes);

// Windows-1252 gives 0x80-0x9F printable characters; the other bytes equal their code
// points. The five unassigned places keep their control code points.
constexpr char16_t k1252From80[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Only 0x80-0x9F go through the table: 0x80 becomes U+20AC, while 0xB1 stays U+00B1.
QChar CharOf1252(unsigned char byte) {
    return QChar(byte >= 0x80 && byte < 0xA0 ? k1252From80[byte - 0x80] : char16_t(byte));
}

// The byte of a character in Windows-1252, or -1 when it has none.
int ByteOf1252(QChar c) {
    const char16_t u = c.unicode();
    // The table comes first because its characters mostly lie above 0xFF: U+20AC is found at index
    // 0 and gives 0x80. A code point such as U+0080, which the table replaced, matches neither
    // here nor below and ends as -1.
    for (int i = 0; i < 32; ++i) {
        if (k1252From80[i] == u)
            return 0x80 + i;
    }
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    return -1;
}

QString TextOf1252(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const unsigned char b : bytes)
        text += CharOf1252(b);
    return text;
}

} // namespace

CEscapeSeqDlg::CEscapeSeqDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Escape Sequence Editor");
    m_titleLabel = new QLabel(this);
    m_bytesEdit = new QPlainTextEdit(this);
    m_bytesEdit->setReadOnly(true);
    m_bytesEdit->setFixedHeight(m_bytesEdit->fontMetrics().lineSpacing() * 4);
    m_positionLabel = new QLabel(this);
    m_lengthLabel = new QLabel(this);
    m_hexEdit = new QLineEdit(this);
    // Two digits make one byte, and OnHexEntryChanged takes the entry as soon as the second
    // arrives.
    m_hexEdit->setMaxLength(2);
    m_charEdit = new QLineEdit(this);
    m_alphaRadio = new QRadioButton("Alphanumeric", this);
    m_hexRadio = new QRadioButton("Hexadecimal", this);
    auto* escape = new QPushButton("Escape", this);
    auto* cr = new QPushButton("CR", this);
    auto* lf = new QPushButton("LF", this);
    auto* left = new QPushButton("Left", this);
    auto* right = new QPushButton("Right", this);
    auto* del = new QPushButton("Del", this);
    // Push buttons in a QDialog are auto-default, so Enter pressed in an entry field could trigger
    // one of these and insert or delete a byte.
    for (QPushButton* b : {escape, cr, lf, left, right, del})
        b->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);

    // The sequence with its position and length, then the entries and buttons.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_titleLabel);
    layout->addWidget(new QLabel("Current bytes:", this));
    layout->addWidget(m_bytesEdit);
    auto* counts = new QHBoxLayout;
    counts->addWidget(new QLabel("Position:", this));
    counts->addWidget(m_positionLabel);
    counts->addStretch();
    counts->addWidget(new QLabel("Length:", this));
    counts->addWidget(m_lengthLabel);
    counts->addStretch();
    counts->addWidget(left);
    counts->addWidget(right);
    counts->addWidget(del);
    layout->addLayout(counts);
    auto* entries = new QGridLayout;
    entries->addWidget(new QLabel("Enter two hexadecimal characters:", this), 0, 0);
    entries->addWidget(m_hexEdit, 0, 1);
    entries->addWidget(new QLabel("Enter an ASCII character:", this), 1, 0);
    entries->addWidget(m_charEdit, 1, 1);
    layout->addLayout(entries);
    auto* lower = new QHBoxLayout;
    auto* display = new QGroupBox("Display", this);
    auto* displayLayout = new QVBoxLayout(display);
    displayLayout->addWidget(m_alphaRadio);
    displayLayout->addWidget(m_hexRadio);
    lower->addWidget(display);
    auto* shortcuts = new QGroupBox("Shortcuts:", this);
    auto* shortcutLayout = new QHBoxLayout(shortcuts);
    shortcutLayout->addWidget(escape);
    shortcutLayout->addWidget(cr);
    shortcutLayout->addWidget(lf);
    lower->addWidget(shortcuts);
    layout->addLayout(lower);
    layout->addWidget(buttons);

    connect(escape, &QPushButton::clicked, this, &CEscapeSeqDlg::OnEscape);
    connect(cr, &QPushButton::clicked, this, &CEscapeSeqDlg::OnCR);
    connect(lf, &QPushButton::clicked, this, &CEscapeSeqDlg::OnLF);
    connect(left, &QPushButton::clicked, this, &CEscapeSeqDlg::OnLeft);
    connect(right, &QPushButton::clicked, this, &CEscapeSeqDlg::OnRight);
    connect(del, &QPushButton::clicked, this, &CEscapeSeqDlg::OnDel);
    // textChanged also fires when the program sets the text, which is why both entry handlers test
    // m_showing first.
    connect(m_hexEdit, &QLineEdit::textChanged, this, &CEscapeSeqDlg::OnHexEntryChanged);
    connect(m_charEdit, &QLineEdit::textChanged, this, &CEscapeSeqDlg::OnCharEntryChanged);
    // clicked comes from the user and not from setChecked, so selecting the radio button in
    // OnInitDialog does not run the handler.
    connect(m_hexRadio, &QRadioButton::clicked, this, &CEscapeSeqDlg::OnHexadecimal);
    connect(m_alphaRadio, &QRadioButton::clicked, this, &CEscapeSeqDlg::OnAlphanumeric);
    connect(buttons, &QDialogButtonBox::accepted, this, &CEscapeSeqDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &CEscapeSeqDlg::OnCancel);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage(kHelpPage); });

    m_hexEdit->setObjectName("hexEntry");
    m_charEdit->setObjectName("charEntry");
}

// The ids of the push buttons have no case here and give nullptr, as unknown ids do.
QWidget* CEscapeSeqDlg::GetDlgItem(int id) const {
    switch (id) {
    case IDC_TITLE:
        return m_titleLabel;
    case IDC_BYTES:
        return m_bytesEdit;
    case IDC_POSITION:
        return m_positionLabel;
    case IDC_LENGTH:
        return m_lengthLabel;
    case IDC_HEX_ENTRY:
        return m_hexEdit;
    case IDC_CHAR_ENTRY:
        return m_charEdit;
    case IDC_HEXADECIMAL:
        return m_hexRadio;
    case IDC_ALPHANUMERIC:
        return m_alphaRadio;
    default:
        return nullptr;
    }
}

void CEscapeSeqDlg::SetTitle(const std::string& text) {
    // Only stored: the label changes at the next ShowFields, so the title belongs before DoModal.
    m_title = text;
}

void CEscapeSeqDlg::LoadBytes(const std::string& iniPath, const std::string& section,
                              const std::string& key) {
    m_iniPath = iniPath;
    m_section = section;
    m_key = key;
    // m_cursor is not adjusted to the new length here. OnInitDialog does that, so loading has to
    // come before DoModal.
    GetIniBytes(m_iniPath, m_section.c_str(), m_key.c_str(), m_bytes);
}

int CEscapeSeqDlg::DoModal() {
    OnInitDialog();
    return platform::ExecDialog(*this);
}

void CEscapeSeqDlg::OnInitDialog() {
    // Starts behind the last byte, so typing appends. The cap keeps the index within 16 bits: a
    // stored sequence of 40000 bytes starts at 32767.
    m_cursor = static_cast<std::int16_t>(std::min<std::size_t>(m_bytes.size(), INT16_MAX));
    Refresh();
    m_alphaRadio->setChecked(true);
    m_hexEdit->setFocus();
}

std::string CEscapeSeqDlg::ByteName(unsigned char byte) {
    // Printable ASCII without the blank shows as itself. The blank gets a name because it would
    // vanish among the separators that Refresh adds.
    if (byte > 0x20 && byte < 0x7F)
        return std::string(1, static_cast<char>(byte));
    switch (byte) {
    case 0x20:
        return LoadString(IDS_BYTE_SPC);
    case 0x09:
        return LoadString(IDS_BYTE_TAB);
    case 0x0A:
        return LoadString(IDS_BYTE_LF);
    case 0x0D:
        return LoadString(IDS_BYTE_CR);
    case 0x0C:
        return LoadString(IDS_BYTE_FF);
    default:
        break;
    }
    CMsgString name;
    // Octal without leading zeros: 0x1B shows as \33 and 0x80 as \200.
    name.AppendFormat("\\%o", static_cast<unsigned>(byte));
    return name;
}

// Derives all display strings from m_bytes and m_cursor and changes neither. With the bytes 1B 45
// and the cursor at 1, hexadecimal mode gives "1B ±45 "; with the cursor at 2 it gives "1B 45 ±".
void CEscapeSeqDlg::Refresh() {
    // 1. Position and length.
    m_positionText = std::to_string(m_cursor);
    m_lengthText = std::to_string(m_bytes.size());

    // 2-3. Each byte in its form, the mark before the byte at the cursor.
    m_bytesText.clear();
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        if (static_cast<std::size_t>(m_cursor) == i)
            m_bytesText += static_cast<char>(kCursorMark);
        // The unsigned type keeps both table indexes within 0-15. 0xB1 gives 11 and 1, so "B1"; as
        // a signed char it would shift to a negative index.
        const auto byte = static_cast<unsigned char>(m_bytes[i]);
        if (m_hexDisplay) {
            m_bytesText += kHexDigits[byte >> 4];
            m_bytesText += kHexDigits[byte & 0x0F];
        } else {
            m_bytesText += ByteName(byte);
        }
        m_bytesText += ' ';
    }
    // The loop stops before the index equal to the length, so the mark behind the last byte is
    // added here. For an empty sequence it is the whole text.
    if (static_cast<std::size_t>(m_cursor) == m_bytes.size())
        m_bytesText += static_cast<char>(kCursorMark);

    // 4. Into the controls.
    ShowFields();
}

void CEscapeSeqDlg::ShowFields() {
    // setText emits textChanged before it returns. Without the flag, the entry handlers would run
    // in the middle of this update and treat the program's own text as input.
    m_showing = true;
    m_titleLabel->setText(TextOf1252(m_title));
    m_bytesEdit->setPlainText(TextOf1252(m_bytesText));
    m_positionLabel->setText(QString::fromStdString(m_positionText));
    m_lengthLabel->setText(QString::fromStdString(m_lengthText));
    // The entry fields are filled from the members, so a handler empties a field on screen by
    // clearing its member and then calling this.
    m_hexEdit->setText(QString::fromStdString(m_hexEntry));
    m_charEdit->setText(TextOf1252(m_charEntry));
    m_showing = false;
}

void CEscapeSeqDlg::InsertByte(unsigned char byte) {
    // A cursor is a 16-bit index: the sequence stops growing where it can no longer reach.
    if (m_bytes.size() >= static_cast<std::size_t>(INT16_MAX)) {
        QApplication::beep();
        return;
    }
    // Needs 0 <= m_cursor <= length, since std::string::insert throws beyond the end. At the
    // length itself it appends. Stepping the cursor past the new byte keeps bytes typed in a row
    // in their order.
    m_bytes.insert(static_cast<std::size_t>(m_cursor), 1, static_cast<char>(byte));
    ++m_cursor;
    Refresh();
}

// Stops at 0. The subtraction is done in int, so -1 exists briefly and is clamped before it is
// stored.
void CEscapeSeqDlg::OnLeft() {
    m_cursor = static_cast<std::int16_t>(
        std::clamp<int>(m_cursor - 1, 0, static_cast<int>(m_bytes.size())));
    Refresh();
}

// The upper limit is the length and not the last index, because the place behind the last byte is
// where appending happens.
void CEscapeSeqDlg::OnRight() {
    m_cursor = static_cast<std::int16_t>(
        std::clamp<int>(m_cursor + 1, 0, static_cast<int>(m_bytes.size())));
    Refresh();
}

// Removes the byte right behind the mark and leaves the cursor in place, so repeated use eats
// forward. At the end of the sequence there is nothing to remove.
void CEscapeSeqDlg::OnDel() {
    if (m_bytes.empty() || static_cast<std::size_t>(m_cursor) >= m_bytes.size())
        return;
    m_bytes.erase(static_cast<std::size_t>(m_cursor), 1);
    Refresh();
}

void CEscapeSeqDlg::OnHexEntryChanged() {
    if (m_showing)
        return;
    m_hexEntry = m_hexEdit->text().toUtf8().toStdString();
    // kHexDigits holds capitals only, so "1b" has to become "1B" before the lookup.
    for (char& c : m_hexEntry) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    for (const char c : m_hexEntry) {
        if (c == '\0' || std::string_view(kHexDigits).find(c) == std::string_view::npos) {
            AfxMessageBox(IDS_HEX_DIGITS_ONLY);
            // The whole entry goes, even a valid first digit: "4G" leaves the field empty.
            m_hexEntry.clear();
            ShowFields();
            return;
        }
    }
    // A single digit stays in m_hexEntry and waits for its partner. For "1B" the sum is 1 * 16 +
    // 11 = 27, which is 0x1B.
    if (m_hexEntry.size() == 2) {
        const auto digit = [](char c) {
            return static_cast<int>(std::string_view(kHexDigits).find(c));
        };
        const int byte = digit(m_hexEntry[0]) * 16 + digit(m_hexEntry[1]);
        // Cleared before the insertion because InsertByte refreshes the controls from the members;
        // done later, the field would still show the finished pair.
        m_hexEntry.clear();
        InsertByte(static_cast<unsigned char>(byte));
    }
}

void CEscapeSeqDlg::OnCharEntryChanged() {
    if (m_showing)
        return;
    const QString text = m_charEdit->text();
    // m_charEntry stays empty on every path, so ShowFields wipes the field after each character.
    // Only the first character of a pasted text is used.
    m_charEntry.clear();
    if (text.isEmpty())
        return;
    // A character outside Windows-1252 has no byte: it is refused, not changed into another.
    const int byte = ByteOf1252(text.front());
    if (byte < 0) {
        QApplication::beep();
        ShowFields();
        return;
    }
    InsertByte(static_cast<unsigned char>(byte));
    // InsertByte returns without a refresh when the sequence is full; this call empties the field
    // in that case too.
    ShowFields();
}

void CEscapeSeqDlg::OnHexadecimal() {
    // Changes how the bytes are drawn; the bytes and the cursor stay as they are.
    m_hexDisplay = TRUE;
    Refresh();
}

void CEscapeSeqDlg::OnAlphanumeric() {
    m_hexDisplay = FALSE;
    Refresh();
}

// Writes to the place LoadBytes remembered. A lone digit still waiting in the hex field is not in
// m_bytes and is dropped.
void CEscapeSeqDlg::OnOK() {
    if (m_bytes.empty())
        CIniFile(m_iniPath).DeleteKey(m_section.c_str(), m_key.c_str());
    else
        PutIniBytes(m_iniPath, m_section.c_str(), m_key.c_str(), m_bytes);
    accept();
}

// The edits stay in m_bytes, but the INI value is not written.
void CEscapeSeqDlg::OnCancel() {
    reject();
}

void EditPageSeparator(const std::string& queueIniPath) {
    if (queueIniPath.empty())
        return;
    // A queue without a separator starts from a form feed.
    if (CIniFile(queueIniPath).GetString("Settings", "PageSeperator").empty())
        CIniFile(queueIniPath).WriteString("Settings", "PageSeperator", "0c");
    // The default is already in the file at this point, so LoadBytes reads it and it remains even
    // if the editor is cancelled. Confirming an empty sequence deletes the key, and the next call
    // starts from the form feed again.
    CEscapeSeqDlg editor;
    editor.SetTitle(LoadString(IDS_PAGE_SEPARATOR_TITLE));
    editor.LoadBytes(queueIniPath, "Settings", "PageSeperator");
    editor.DoModal();
}
