// CCharTranslationsDlg: entering, showing and removing the byte pairs of a translation table.
#include "ui/chartranslationsdlg.h"

#include "common/msgstring.h"
#include "common/stringtable.h"
#include "engine/translationtables.h"
#include "platform/msgbox.h"
#include "server/mainframe.h"
#include "server/stringids.h"
#include "ui/notifycombo.h"
#include "ui/sortedinsert.h"
#include "ui/uitext.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <vector>

namespace {

// Edits one translation table as a set of byte pairs held in m_pairs and mirrored in the list.
// Typing in an edit, or pressing a shortcut, runs one of the four update handlers; each reads the
// edits into the m_ fields, completes the other form of the byte, shows the result and moves the
// focus on. Once the to side is complete, ApplyPair changes the map and the list together and sets
// m_modified. SaveIfModified must run before LoadTable, which moves m_tableName to the newly
// chosen table.
CTranslationTables* Tables() {
    CMainFrame* frame = GetMainFrame();
    return frame ? &frame->GetTranslationTables() : nullptr;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The byte of two hex digits (either case).
int HexToByte(const std::string& hex) {
    // Callers hand over hex digits only; std::stoi throws on text that does not start with a
    // number.
    return std::stoi(hex, nullptr, 16) & 0xFF;
}

// The character of a byte, as UTF-8.
std::string ByteCharacter(int byte) {
    return FromQt(ToQt(std::string(1, static_cast<char>(byte))));
}

// The leading tab puts the from name at the first tab stop and the second tab puts the to name at
// the other: 65 and 66 give "\tA\tB".
QString LineText(int from, int to) {
    return ToQt("\t" + ByteDisplayName(static_cast<unsigned char>(from)) + "\t" +
                ByteDisplayName(static_cast<unsigned char>(to)));
}

} // namespace

// Named bytes come from the string table, bytes without a visible character become a backslash and
// hex digits, and the rest show as themselves. Byte 27 gives "\1b" and byte 160 gives "\a0", so a
// result longer than one character marks a byte that cannot stand in a character edit.
std::string ByteDisplayName(unsigned char byte) {
    switch (byte) {
    case 9:
        return LoadString(IDS_BYTE_TAB);
    case 10:
        return LoadString(IDS_BYTE_LF);
    case 12:
        return LoadString(IDS_BYTE_FF);
    case 13:
        return LoadString(IDS_BYTE_CR);
    case 32:
        return LoadString(IDS_BYTE_SPC);
    default:
        break;
    }
    static constexpr unsigned char kUnprintable[] = {127, 128, 129, 141, 142,
                                                     143, 144, 157, 158, 160};
    bool escaped = byte < 32;
    for (const unsigned char u : kUnprintable)
        escaped = escaped || byte == u;
    if (escaped) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\%x", byte);
        return buf;
    }
    return ByteCharacter(byte);
}

// Decodes each byte in turn and compares it with the text, so typing and display share one
// conversion. Empty text and characters that need two UTF-16 units fail the size test and give -1.
int CharacterByte(const std::string& utf8) {
    const QString text = ToQt(utf8);
    if (text.size() != 1)
        return -1;
    for (int b = 0; b < 256; ++b) {
        if (ToQt(std::string(1, static_cast<char>(b))) == text)
            return b;
    }
    return -1;
}

// The fixed width matters because the result is a key of m_pairs: 9 becomes "09", not "9". The
// mask keeps the output at two digits, which fit the buffer with their terminator.
std::string HexByte(int byte) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", byte & 0xFF);
    return buf;
}

CCharTranslationsDlg::CCharTranslationsDlg(QWidget* parent)
    : COptionDlg(parent, "Character Translations", "chartranslations.html") {}

// ---- Building ----

BOOL CCharTranslationsDlg::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(new QLabel("Translation tables:", this));
    m_tables = Add(IDC_TABLES, new CNotifyComboBox(this));
    tableRow->addWidget(m_tables, 1);
    layout->addLayout(tableRow);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Translate from:", this), 0, 1);
    grid->addWidget(new QLabel("Translate to:", this), 0, 2);
    grid->addWidget(new QLabel("Enter an ASCII character:", this), 1, 0);
    grid->addWidget(new QLabel("Or, enter two hexadecimal characters:", this), 2, 0);
    const std::pair<int, int> places[] = {
        {IDC_FROM_CHAR, 0}, {IDC_FROM_HEX, 1}, {IDC_TO_CHAR, 2}, {IDC_TO_HEX, 3}};
    // The place number holds both position and kind: its parity picks the row and the length
    // limit, its half picks the column. Place 3, the to hex edit, lands in row 2, column 2 and
    // takes two characters.
    for (const auto& [id, place] : places) {
        auto* edit = Add(id, new QLineEdit(this));
        edit->setMaxLength(place % 2 == 0 ? 1 : 2);
        edit->setMaximumWidth(48);
        // The filter tells the dialog which side last had the focus, which decides where a
        // shortcut byte goes.
        edit->installEventFilter(this);
        grid->addWidget(edit, 1 + place % 2, 1 + place / 2);
    }
    layout->addLayout(grid);
    auto* shortcuts = new QHBoxLayout;
    shortcuts->addWidget(new QLabel("Shortcuts:", this));
    const struct {
        int id;
        const char* text;
        unsigned char byte;
    } keys[] = {{IDC_TAB, "Tab", 9}, {IDC_ESC, "Esc", 27}, {IDC_CR, "CR", 13}, {IDC_LF, "LF", 10}};
    for (const auto& k : keys) {
        auto* button = Add(k.id, new QPushButton(k.text, this));
        button->setFocusPolicy(Qt::NoFocus); // the active side stays where it was
        connect(button, &QPushButton::clicked, this,
                [this, byte = k.byte] { EnterShortcut(byte); });
        shortcuts->addWidget(button);
    }
    shortcuts->addStretch(1);
    layout->addLayout(shortcuts);
    auto* body = new QHBoxLayout;
    m_pairsList = Add(IDC_PAIRS, new QListWidget(this));
    body->addWidget(m_pairsList, 1);
    body->addWidget(Add(IDC_REMOVE, new QPushButton("Remove Item", this)), 0, Qt::AlignTop);
    layout->addLayout(body);
    AddButtons(layout);

    // textEdited fires for the user's changes but not for setText, so ShowFields can rewrite all
    // four edits without starting these handlers again.
    connect(Item<QLineEdit>(IDC_FROM_CHAR), &QLineEdit::textEdited, this,
            [this] { OnUpdateFromChar(); });
    connect(Item<QLineEdit>(IDC_FROM_HEX), &QLineEdit::textEdited, this,
            [this] { OnUpdateFromHex(); });
    connect(Item<QLineEdit>(IDC_TO_CHAR), &QLineEdit::textEdited, this,
            [this] { OnUpdateToChar(); });
    connect(Item<QLineEdit>(IDC_TO_HEX), &QLineEdit::textEdited, this, [this] { OnUpdateToHex(); });
    connect(m_tables, &CNotifyComboBox::DropDown, this, [this] { SaveIfModified(); });
    // SaveIfModified writes under m_tableName, which keeps the previous table's name until
    // LoadTable runs, so the pairs go back to the table they came from.
    connect(m_tables, &QComboBox::currentIndexChanged, this, [this] { SaveIfModified(); });
    connect(m_tables, &CNotifyComboBox::CloseUp, this, [this] { LoadTable(); });
    connect(m_pairsList, &QListWidget::currentRowChanged, this, [this] { OnSelchangePairs(); });
    // A double click fills the edits again even when the row is already current and
    // currentRowChanged stays silent.
    connect(m_pairsList, &QListWidget::itemDoubleClicked, this, [this] { OnSelchangePairs(); });
    connect(Item<QPushButton>(IDC_REMOVE), &QPushButton::clicked, this, [this] { OnRemoveItem(); });

    // The tables, and the one named (the first when none is).
    std::vector<std::string> names;
    if (CTranslationTables* tables = Tables())
        tables->GetTableNames(names);
    {
        // Filling the box and choosing the entry emit no currentIndexChanged; the first load is
        // the explicit call below.
        const QSignalBlocker quiet(m_tables);
        for (const std::string& name : names)
            InsertSortedNoCase(*m_tables, ToQt(name));
        // A table name set beforehand must match exactly, case included. If it is not found the
        // index is -1, no entry is chosen and nothing is loaded.
        const int index =
            m_tableName.empty()
                ? (m_tables->count() > 0 ? 0 : -1)
                : m_tables->findText(ToQt(m_tableName), Qt::MatchExactly | Qt::MatchCaseSensitive);
        m_tables->setCurrentIndex(index);
    }
    if (m_tables->currentIndex() >= 0)
        LoadTable();
    OnShowWindow();
    CenterWindow();
    return TRUE;
}

// Only observes the focus and passes the event on to the base class, so the edits behave as usual.
bool CCharTranslationsDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == GetDlgItem(IDC_FROM_CHAR) || watched == GetDlgItem(IDC_FROM_HEX))
            OnSetFocusSide(1);
        else if (watched == GetDlgItem(IDC_TO_CHAR) || watched == GetDlgItem(IDC_TO_HEX))
            OnSetFocusSide(2);
    }
    return COptionDlg::eventFilter(watched, event);
}

void CCharTranslationsDlg::OnShowWindow() {
    // Dialog units from pixels: base width in pixels / 4 is one unit.
    const int baseUnit = std::max(1, QFontMetrics(font()).averageCharWidth());
    const int width = m_pairsList->viewport()->width();
    // The stops lie at 10 and 50 percent of the list's width. With a viewport of 400 pixels and a
    // base width of 8, they come to 40 * 4 / 8 = 20 and 200 * 4 / 8 = 100 units.
    m_tabStops[0] = (width * 10 / 100) * 4 / baseUnit;
    m_tabStops[1] = (width * 50 / 100) * 4 / baseUnit;
}

// ---- Fields ----

void CCharTranslationsDlg::ShowFields() {
    // Hex is shown in upper case only. ReadFields may therefore bring upper-case digits back into
    // the fields, and ApplyPair has to normalize them before using them as keys.
    Item<QLineEdit>(IDC_FROM_CHAR)->setText(ToQt(m_fromChar));
    Item<QLineEdit>(IDC_FROM_HEX)->setText(ToQt(m_fromHex).toUpper());
    Item<QLineEdit>(IDC_TO_CHAR)->setText(ToQt(m_toChar));
    Item<QLineEdit>(IDC_TO_HEX)->setText(ToQt(m_toHex).toUpper());
}

void CCharTranslationsDlg::ReadFields() {
    m_fromChar = FromQt(Item<QLineEdit>(IDC_FROM_CHAR)->text());
    m_fromHex = FromQt(Item<QLineEdit>(IDC_FROM_HEX)->text());
    m_toChar = FromQt(Item<QLineEdit>(IDC_TO_CHAR)->text());
    m_toHex = FromQt(Item<QLineEdit>(IDC_TO_HEX)->text());
}

// Whichever form is present supplies the other, and nothing is derived when both are there. The to
// handlers call this before ApplyPair, which needs a two-digit from value.
bool CCharTranslationsDlg::CompleteFrom() {
    if (m_fromChar.empty()) {
        // A single hex digit does not count as a byte yet.
        if (m_fromHex.size() != 2)
            return false;
        m_fromChar = ByteCharacter(HexToByte(m_fromHex));
        return true;
    }
    if (m_fromHex.size() != 2) {
        // The character decides here, replacing a hex edit that is empty or half filled.
        const int byte = CharacterByte(m_fromChar);
        if (byte < 0)
            return false;
        m_fromHex = HexByte(byte);
    }
    return true;
}

// ---- Tables ----

void CCharTranslationsDlg::SaveIfModified() {
    if (!m_modified)
        return;
    if (CTranslationTables* tables = Tables())
        tables->SaveTable(m_tableName, m_pairs);
    m_modified = FALSE;
}

void CCharTranslationsDlg::LoadTable() {
    const int index = m_tables->currentIndex();
    if (index < 0)
        return;
    m_tableName = FromQt(m_tables->itemText(index));
    std::map<std::string, std::string> stored;
    CTranslationTables* tables = Tables();
    if (!tables || !tables->ReadTableMap(m_tableName, stored))
        return;
    // The old pairs are dropped only after the new table has been read.
    m_pairs.clear();
    // Without the blocker, clearing and refilling the list could run OnSelchangePairs and put a
    // pair into the edits.
    const QSignalBlocker quiet(m_pairsList);
    m_pairsList->clear();
    for (const auto& [from, to] : stored) {
        // Going through the number and back through HexByte gives each key its one spelling, so a
        // stored "0A" is kept as "0a".
        const int f = CTranslationTables::HexValue(from) & 0xFF;
        const int t = CTranslationTables::HexValue(to) & 0xFF;
        m_pairs[HexByte(f)] = HexByte(t);
        const int row = InsertSortedNoCase(*m_pairsList, LineText(f, t));
        // Each line carries its pair as one number, from in the high byte and to in the low one:
        // 65 to 66 is 65 * 256 + 66 = 16706. ApplyPair finds a line by it, and selecting or
        // removing a line decodes it.
        m_pairsList->item(row)->setData(Qt::UserRole, f * 256 + t);
    }
}

// ---- Entering a pair ----

void CCharTranslationsDlg::OnUpdateFromChar() {
    ReadFields();
    const int byte = CharacterByte(m_fromChar);
    if (byte < 0) {
        // A character outside Windows-1252 names no byte.
        m_fromChar.clear();
        // Emptying the edit also ends here, as empty text names no byte; the hex edit keeps its
        // value.
        ShowFields();
        return;
    }
    m_fromHex = HexByte(byte);
    ShowFields();
    // The next key typed goes to the matching edit of the to side.
    GetDlgItem(IDC_TO_CHAR)->setFocus();
}

void CCharTranslationsDlg::OnUpdateFromHex() {
    ReadFields();
    // One digit may still be followed by another, so nothing happens until there are two.
    if (m_fromHex.size() < 2)
        return;
    std::string digits;
    for (const char c : m_fromHex) {
        if (IsHexDigit(c))
            digits += c;
    }
    // Other characters are dropped and the focus stays: "4g" becomes "4" and waits for its second
    // digit.
    if (digits != m_fromHex) {
        m_fromHex = digits;
        ShowFields();
        return;
    }
    // The old character may belong to another byte. CompleteFrom derives the new one when the to
    // side is finished.
    m_fromChar.clear();
    ShowFields();
    GetDlgItem(IDC_TO_HEX)->setFocus();
}

void CCharTranslationsDlg::OnUpdateToChar() {
    ReadFields();
    if (m_toChar.empty())
        return;
    m_toChar = FromQt(ToQt(m_toChar).left(1));
    const int byte = CharacterByte(m_toChar);
    if (byte < 0) {
        m_toChar.clear();
        ShowFields();
        return;
    }
    m_toHex = HexByte(byte);
    // Without a usable from byte the pair is not applied, and the edits keep what the user typed.
    if (!CompleteFrom())
        return;
    ShowFields();
    ApplyPair(m_fromHex, m_toHex);
    // Returning to the from side lets pairs be typed one after another without the mouse;
    // OnUpdateToHex does the same with the hex edits.
    GetDlgItem(IDC_FROM_CHAR)->setFocus();
}

void CCharTranslationsDlg::OnUpdateToHex() {
    ReadFields();
    if (m_toHex.size() < 2)
        return;
    std::string digits;
    for (const char c : m_toHex) {
        if (IsHexDigit(c))
            digits += c;
    }
    if (digits != m_toHex) {
        m_toHex = digits;
        ShowFields();
        return;
    }
    if (!CompleteFrom())
        return;
    ShowFields();
    ApplyPair(m_fromHex, m_toHex);
    GetDlgItem(IDC_FROM_HEX)->setFocus();
}

void CCharTranslationsDlg::OnSetFocusSide(int side) {
    m_activeSide = static_cast<std::int16_t>(side);
}

void CCharTranslationsDlg::EnterShortcut(unsigned char byte) {
    // The side is 0 until one of the four edits has had the focus.
    if (m_activeSide == 0)
        return;
    ReadFields();
    if (m_activeSide == 1) {
        m_fromChar.clear();
        m_fromHex = HexByte(byte);
        ShowFields();
        // setText does not emit textEdited, so the handler is called by hand and treats the byte
        // like two typed digits. For Tab on the from side that means "09" and a move to the to hex
        // edit, so the next shortcut becomes the to byte.
        OnUpdateFromHex();
    } else {
        m_toChar.clear();
        m_toHex = HexByte(byte);
        ShowFields();
        OnUpdateToHex();
    }
}

// Keeps at most one pair per from byte, in the map and the list alike. A new to byte replaces the
// old pair, and a byte translated to itself means no pair at all.
void CCharTranslationsDlg::ApplyPair(const std::string& fromText, const std::string& toText) {
    const int from = HexToByte(fromText);
    const int to = HexToByte(toText);
    // Both are rebuilt from the numbers, so "4A" and "4a" reach the same key.
    const std::string f = HexByte(from);
    const std::string t = HexByte(to);
    // Selecting the new row below would otherwise call OnSelchangePairs and refill the edits that
    // are about to be cleared.
    const QSignalBlocker quiet(m_pairsList);
    if (const auto it = m_pairs.find(f); it != m_pairs.end()) {
        if (it->second == t)
            return;
        // The line of the replaced pair is found by its packed number, not by its text.
        const int old = from * 256 + HexToByte(it->second);
        for (int i = 0; i < m_pairsList->count(); ++i) {
            if (m_pairsList->item(i)->data(Qt::UserRole).toInt() == old) {
                // takeItem gives up the list's ownership, so the item must be deleted here.
                delete m_pairsList->takeItem(i);
                break;
            }
        }
    }
    // Entering 41 to 41 when 41 to 42 exists ends here: the line is already gone and the key
    // follows. Without an earlier pair nothing changes and the table does not count as modified.
    if (from == to) {
        if (m_pairs.erase(f) > 0)
            m_modified = TRUE;
        return;
    }
    m_pairs[f] = t;
    const int row = InsertSortedNoCase(*m_pairsList, LineText(from, to));
    m_pairsList->item(row)->setData(Qt::UserRole, from * 256 + to);
    m_pairsList->setCurrentRow(row);
    m_modified = TRUE;
    m_fromChar.clear();
    m_fromHex.clear();
    m_toChar.clear();
    m_toHex.clear();
    ShowFields();
}

// ---- The list ----

void CCharTranslationsDlg::OnSelchangePairs() {
    const QListWidgetItem* line = m_pairsList->currentItem();
    if (!line)
        return;
    const int data = line->data(Qt::UserRole).toInt();
    const int from = (data >> 8) & 0xFF;
    const int to = data & 0xFF;
    // Only names of one character fit the character edit. Byte 27 shows as "\1b", so its character
    // edit stays empty and the hex edit alone tells the byte.
    const auto oneChar = [](int byte) {
        const std::string name = ByteDisplayName(static_cast<unsigned char>(byte));
        return ToQt(name).size() == 1 ? name : std::string();
    };
    m_fromChar = oneChar(from);
    m_fromHex = HexByte(from);
    m_toChar = oneChar(to);
    m_toHex = HexByte(to);
    ShowFields();
}

void CCharTranslationsDlg::OnRemoveItem() {
    const QListWidgetItem* line = m_pairsList->currentItem();
    if (!line)
        return;
    // Both bytes are taken out now, because the item is deleted before the map entry is erased.
    const int data = line->data(Qt::UserRole).toInt();
    const int from = (data >> 8) & 0xFF;
    const int to = data & 0xFF;
    CMsgString question;
    question.AppendFormatId(IDS_CONFIRM_CHANGE_TRANSLATION,
                            ByteDisplayName(static_cast<unsigned char>(from)).c_str(),
                            ByteDisplayName(static_cast<unsigned char>(to)).c_str());
    if (platform::AfxMessageBox(question, platform::MB_YESNO | platform::MB_ICONQUESTION) !=
        platform::IDYES)
        return;
    m_modified = TRUE;
    {
        // Removing the current row would otherwise report a new current row in the middle of the
        // removal.
        const QSignalBlocker quiet(m_pairsList);
        delete m_pairsList->takeItem(m_pairsList->currentRow());
    }
    m_pairs.erase(HexByte(from));
    if (m_pairsList->count() > 0) {
        m_pairsList->setCurrentRow(m_pairsList->count() - 1);
        // Called directly because setCurrentRow emits nothing when the last row is already
        // current.
        OnSelchangePairs();
    } else {
        m_fromChar.clear();
        m_fromHex.clear();
        m_toChar.clear();
        m_toHex.clear();
        ShowFields();
    }
}

void CCharTranslationsDlg::OnOK() {
    // The shown table's pending changes are written before the base class handles OK.
    SaveIfModified();
    COptionDlg::OnOK();
}
