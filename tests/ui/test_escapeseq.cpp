// The byte sequence editor on real INI files: display modes, the cursor, entry, deletion
// and what OK, Cancel and the page separator buttons leave in the file.
#include "common/inibytes.h"
#include "common/inifile.h"
#include "platform/msgbox.h"
#include "tests/testsupport.h"
#include "ui/escapeseqdlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The mark is a single raw byte above 0x7F, not UTF-8, so expected texts are put together from
// this string and compared with GetBytesText() byte for byte.
const std::string kMark(1, static_cast<char>(CEscapeSeqDlg::kCursorMark));

class EscapeSeq : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("queue.ini");
        platform::SetMessageBoxResponder([this](const std::string& text, UINT) {
            boxes.push_back(text);
            return platform::IDOK;
        });
    }
    void TearDown() override {
        platform::SetMessageBoxResponder(nullptr);
        platform::SetDialogResponder(nullptr);
    }
    // An editor opened on [Settings] PageSeperator holding stored.
    void Open(const std::string& stored) {
        // Type=1 is written beside the sequence so that a test can see that removing one key
        // leaves its neighbour alone. The key's spelling must be the one used in queue.ini.
        WriteFile(path, "[Settings]\nType=1\nPageSeperator=" + stored + "\n");
        dlg.SetTitle("Page Separator");
        // The bytes must be loaded before OnInitDialog(), which fills the controls from them.
        dlg.LoadBytes(path, "Settings", "PageSeperator");
        dlg.OnInitDialog();
    }
    std::string Label(int id) {
        return static_cast<QLabel*>(dlg.GetDlgItem(id))->text().toStdString();
    }
    QLineEdit* Entry(int id) { return static_cast<QLineEdit*>(dlg.GetDlgItem(id)); }

    TempDir dir;
    std::string path;
    CEscapeSeqDlg dlg;
    std::vector<std::string> boxes;
};

TEST_F(EscapeSeq, ShowsTheBytesByNameOrInHexWithTheCursorMark) {
    Open("1b45");
    // The cursor starts behind the last byte, hence position 2 for two bytes. 0x1B has no name of
    // its own and is shown in octal: 3 * 8 + 3 = 27.
    EXPECT_EQ(dlg.GetBytesText(), "\\33 E " + kMark);
    EXPECT_EQ(Label(CEscapeSeqDlg::IDC_POSITION), "2");
    EXPECT_EQ(Label(CEscapeSeqDlg::IDC_LENGTH), "2");
    EXPECT_TRUE(
        static_cast<QRadioButton*>(dlg.GetDlgItem(CEscapeSeqDlg::IDC_ALPHANUMERIC))->isChecked());
    // The mark is 0xB1 in Windows-1252 on the screen.
    EXPECT_EQ(static_cast<QPlainTextEdit*>(dlg.GetDlgItem(CEscapeSeqDlg::IDC_BYTES))
                  ->toPlainText()
                  .toStdString(),
              "\\33 E \xC2\xB1");
    dlg.OnHexadecimal();
    EXPECT_EQ(dlg.GetBytesText(), "1B 45 " + kMark);
    dlg.OnLeft();
    // One step left puts the mark between the two bytes. Switching the display mode afterwards
    // changes the names only, not the cursor.
    EXPECT_EQ(dlg.GetBytesText(), "1B " + kMark + "45 ");
    dlg.OnAlphanumeric();
    EXPECT_EQ(dlg.GetBytesText(), "\\33 " + kMark + "E ");
}

TEST_F(EscapeSeq, ByteNames) {
    // Printable characters stand for themselves, the blank and four control codes have names, and
    // the other bytes are shown in octal without leading zeros: 0x7F is 127, which is 177 in
    // octal.
    const std::pair<unsigned char, const char*> cases[] = {
        {'A', "A"},    {'~', "~"},      {' ', "SPC"},    {0x09, "TAB"},
        {0x0A, "LF"},  {0x0D, "CR"},    {0x0C, "FF"},    {0x1B, "\\33"},
        {0x00, "\\0"}, {0x7F, "\\177"}, {0x80, "\\200"}, {0xFF, "\\377"}};
    for (const auto& [byte, name] : cases)
        EXPECT_EQ(CEscapeSeqDlg::ByteName(byte), name) << int(byte);
}

TEST_F(EscapeSeq, CursorMovesWithinTheSequenceAndDelRemovesTheByteAfterIt) {
    Open("1b45");
    dlg.OnLeft();
    dlg.OnLeft();
    dlg.OnLeft(); // clamped at 0
    EXPECT_EQ(dlg.GetCursor(), 0);
    // With the cursor at 0 the byte after it is 0x1B, so E (0x45) is left and the cursor does not
    // move.
    dlg.OnDel();
    EXPECT_EQ(dlg.GetBytes(), "\x45");
    EXPECT_EQ(dlg.GetCursor(), 0);
    EXPECT_EQ(dlg.GetBytesText(), kMark + "E ");
    dlg.OnRight();
    dlg.OnRight(); // clamped at the length
    EXPECT_EQ(dlg.GetCursor(), 1);
    dlg.OnDel(); // nothing after the cursor
    EXPECT_EQ(dlg.GetBytes(), "\x45");
    // Back to 0, in front of E. Each button inserts at the cursor and moves it on, so the three
    // bytes land in the order pressed and the cursor ends at 3.
    dlg.OnLeft();
    dlg.OnEscape();
    dlg.OnCR();
    dlg.OnLF();
    EXPECT_EQ(dlg.GetBytes(), "\x1b\r\nE");
    EXPECT_EQ(dlg.GetCursor(), 3);
}

TEST_F(EscapeSeq, HexEntryInsertsAfterTwoDigitsAndRefusesOtherCharacters) {
    Open("");
    EXPECT_EQ(dlg.GetBytesText(), kMark);
    QLineEdit* hex = Entry(CEscapeSeqDlg::IDC_HEX_ENTRY);
    // One digit is only half a byte, so nothing is inserted yet. The second digit completes it:
    // the byte goes in without a further key, and the field is emptied for the next one.
    // Lower-case digits are accepted.
    hex->setText("0");
    EXPECT_TRUE(dlg.GetBytes().empty());
    hex->setText("0c");
    EXPECT_EQ(dlg.GetBytes(), "\x0c");
    EXPECT_EQ(dlg.GetBytesText(), "FF " + kMark);
    EXPECT_TRUE(hex->text().isEmpty());
    hex->setText("A");
    // The first character is a valid digit, the second is not. The whole entry is dropped with one
    // message, and the sequence keeps its single byte.
    hex->setText("Ag");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Please use digits from '0' to '9' or letters from 'A' to 'F'");
    EXPECT_TRUE(hex->text().isEmpty());
    EXPECT_EQ(dlg.GetBytes(), "\x0c");
    EXPECT_EQ(hex->maxLength(), 2);
}

TEST_F(EscapeSeq, CharacterEntryTakesWindows1252Characters) {
    Open("");
    QLineEdit* ch = Entry(CEscapeSeqDlg::IDC_CHAR_ENTRY);
    // Each text stands for one typed character, which is inserted at once. The stored value is the
    // Windows-1252 byte, not the UTF-8 input: the euro sign becomes 0x80 and the accented e 0xE9,
    // which is 351 in octal.
    for (const char* typed : {" ", "x", "\xE2\x82\xAC" /* euro */, "\xC3\xA9" /* e acute */})
        ch->setText(QString::fromUtf8(typed));
    EXPECT_EQ(dlg.GetBytes(), std::string("\x20x\x80\xE9"));
    EXPECT_EQ(dlg.GetBytesText(), "SPC x \\200 \\351 " + kMark);
    EXPECT_TRUE(ch->text().isEmpty());
    // A character Windows-1252 has no byte for is not turned into another byte.
    ch->setText(QString::fromUtf8("\xCE\xA9"));
    // The count is still the four bytes from above, so the capital omega was dropped and not
    // replaced; the field is emptied all the same.
    EXPECT_EQ(dlg.GetBytes().size(), 4u);
    EXPECT_TRUE(ch->text().isEmpty());
}

TEST_F(EscapeSeq, OkWritesLowerCaseHexOrDeletesTheKeyCancelWritesNothing) {
    Open("1b45");
    dlg.OnEscape();
    dlg.OnCancel();
    EXPECT_EQ(CIniFile(path).GetString("Settings", "PageSeperator"), "1b45");

    CEscapeSeqDlg again;
    again.LoadBytes(path, "Settings", "PageSeperator");
    again.OnInitDialog();
    // From position 2 to 1, so 0xAB goes between the stored bytes and 1b45 becomes 1bab45.
    again.OnLeft();
    again.InsertByte(0xAB);
    again.OnOK();
    EXPECT_EQ(CIniFile(path).GetString("Settings", "PageSeperator"), "1bab45");

    CEscapeSeqDlg empty;
    empty.LoadBytes(path, "Settings", "PageSeperator");
    empty.OnInitDialog();
    // The sequence now has three bytes, so three steps left reach its start and three deletions
    // empty it.
    empty.OnLeft();
    empty.OnLeft();
    empty.OnLeft();
    for (int i = 0; i < 3; ++i)
        empty.OnDel();
    empty.OnOK();
    const std::string text = ReadFile(path);
    // Searches the file's raw text, so a key left behind with an empty value would fail as well.
    EXPECT_EQ(text.find("PageSeperator"), std::string::npos) << text;
    EXPECT_EQ(CIniFile(path).GetInt("Settings", "Type", 0), 1);
}

TEST_F(EscapeSeq, PageSeparatorStartsFromAFormFeed) {
    WriteFile(path, "[Settings]\nType=1\n");
    std::string opened;
    std::string title;
    // The responder runs when the editor is already loaded, so it sees the starting bytes and the
    // title. It then cancels.
    platform::SetDialogResponder([&](QDialog& d) {
        auto& editor = dynamic_cast<CEscapeSeqDlg&>(d);
        opened = editor.GetBytes();
        title =
            static_cast<QLabel*>(editor.GetDlgItem(CEscapeSeqDlg::IDC_TITLE))->text().toStdString();
        editor.OnCancel();
        return platform::IDCANCEL;
    });
    EditPageSeparator(path);
    EXPECT_EQ(opened, "\x0c");
    EXPECT_EQ(title, "Page Separator");
    // The editor was cancelled and Cancel writes nothing, so the 0c in the file was stored before
    // the editor opened.
    EXPECT_EQ(CIniFile(path).GetString("Settings", "PageSeperator"), "0c");

    // A stored separator is left as it is.
    CIniFile(path).WriteString("Settings", "PageSeperator", "1b45");
    EditPageSeparator(path);
    EXPECT_EQ(opened, "\x1b\x45");
}

TEST_F(EscapeSeq, Screenshot) {
    // Four bytes with the cursor before the last one, so the picture shows the mark inside the
    // sequence.
    Open("1b451b26");
    dlg.OnLeft();
    dlg.adjustSize();
    const QPixmap shot = dlg.grab();
    const std::string file = std::string(VOLEN_BINARY_DIR) + "/escape-sequence-editor.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(file)));
}

} // namespace
