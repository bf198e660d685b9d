// CPrintDataDlg: bytes removed, inserted and appended and the translation of a queue's data.
#include "ui/printdatadlg.h"

#include "common/inifile.h"
#include "common/stringtable.h"
#include "engine/translationtables.h"
#include "platform/msgbox.h"
#include "server/mainframe.h"
#include "server/queuemgr.h"
#include "server/stringids.h"
#include "ui/chartranslationsdlg.h"
#include "ui/dataexchange.h"
#include "ui/escapeseqdlg.h"
#include "ui/notifycombo.h"
#include "ui/sortedinsert.h"
#include "ui/translationtablesdlg.h"
#include "ui/uitext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

namespace {

// Edits one queue's settings for removing, adding and translating bytes before printing.
// OnInitDialog builds the controls, reads the ini keys into members and shows them; Transfer
// brings the controls' values back, and OnOK writes the keys. The two function lists stay outside
// that exchange: they are set once at the start and read in OnOK. SetQueue must come before the
// dialog runs, since the ini path follows from the queue name. Byte sequences are left to a
// separate editor that works from the same path.
constexpr const char* kSettings = "Settings";
constexpr int kMaxFileName = 256;

// The modes of the function lists: item data, insert text, append text.
struct Mode {
    // Stored as the list entry's item data, so an entry is known by this number and not by its
    // position or text.
    int mode;
    UINT insertId;
    UINT appendId;
};
constexpr Mode kModes[] = {{0, IDS_NONE, IDS_NONE},
                           {1, IDS_INSERT_BYTES, IDS_APPEND_BYTES},
                           {2, IDS_INSERT_FILE, IDS_APPEND_FILE}};

int SelectedMode(const QComboBox* combo) {
    // A list without a selection counts as mode 0: nothing is inserted or appended.
    return combo->currentIndex() < 0 ? 0 : combo->currentData().toInt();
}

} // namespace

CPrintDataDlg::CPrintDataDlg(QWidget* parent)
    : COptionDlg(parent, "Print Data Options", "printdata.html") {}

std::string CPrintDataDlg::QueueIniPath() const {
    CMainFrame* frame = GetMainFrame();
    // Empty when there is no main frame to ask.
    return frame ? frame->GetQueueMgr().GetQueueIniPath(m_queueName) : std::string();
}

// ---- Building ----

BOOL CPrintDataDlg::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel("Use the following fetaures to remove escape sequences, add escape "
                             "sequences, add the contents of a file, or translate characters, "
                             "before Volen prints your document",
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* remove = new QHBoxLayout;
    // Add files each control under its id; Item finds it again by that id in the connections below
    // and in DoDataExchange.
    remove->addWidget(
        Add(IDC_REMOVE_BYTES, new QCheckBox("Remove bytes at the start of the data", this)));
    remove->addWidget(new QLabel("Number of bytes to remove", this));
    remove->addWidget(Add(IDC_REMOVE_COUNT, new QLineEdit(this)));
    layout->addLayout(remove);

    // The Insert and Append groups have the same shape.
    auto group = [&](const char* title, const char* functionText, int modeId, int editId,
                     int fileId, int browseId) {
        auto* box = new QGroupBox(title, this);
        auto* grid = new QGridLayout(box);
        grid->addWidget(new QLabel(functionText, box), 0, 0);
        grid->addWidget(Add(modeId, new QComboBox(box)), 0, 1);
        grid->addWidget(Add(editId, new QPushButton("Edit Bytes", box)), 0, 2);
        grid->addWidget(new QLabel("File:", box), 1, 0);
        grid->addWidget(Add(fileId, new QLabel(box)), 1, 1);
        grid->addWidget(Add(browseId, new QPushButton("Browse", box)), 1, 2);
        layout->addWidget(box);
    };
    group("Insert", "Insert function:", IDC_INSERT_MODE, IDC_EDIT_INSERT, IDC_INSERT_FILE,
          IDC_BROWSE_INSERT);
    group("Append", "Append function:", IDC_APPEND_MODE, IDC_EDIT_APPEND, IDC_APPEND_FILE,
          IDC_BROWSE_APPEND);
    auto* translate = new QHBoxLayout;
    translate->addWidget(Add(IDC_USE_TRANSLATE, new QCheckBox("Use translation", this)));
    translate->addWidget(new QLabel("Translation table:", this));
    m_tables = Add(IDC_TABLES, new CNotifyComboBox(this));
    translate->addWidget(m_tables, 1);
    translate->addWidget(Add(IDC_EDIT_TRANSLATIONS, new QPushButton("Edit Translations", this)));
    layout->addLayout(translate);
    AddButtons(layout);

    connect(Item<QPushButton>(IDC_BROWSE_INSERT), &QPushButton::clicked, this,
            [this] { OnBrowseInsert(); });
    connect(Item<QPushButton>(IDC_BROWSE_APPEND), &QPushButton::clicked, this,
            [this] { OnBrowseAppend(); });
    connect(Item<QPushButton>(IDC_EDIT_INSERT), &QPushButton::clicked, this,
            [this] { OnEditInsertBytes(); });
    connect(Item<QPushButton>(IDC_EDIT_APPEND), &QPushButton::clicked, this,
            [this] { OnEditAppendBytes(); });
    connect(Item<QPushButton>(IDC_EDIT_TRANSLATIONS), &QPushButton::clicked, this,
            [this] { OnEditTranslations(); });
    // The table names are fetched each time the list opens, so tables added or removed while the
    // dialog is up are seen.
    connect(m_tables, &CNotifyComboBox::DropDown, this, [this] { OnDropdownTables(); });

    // The queue's settings.
    const CIniFile ini(QueueIniPath());
    m_removeBytes = ini.GetBool(kSettings, "RemoveBytes", FALSE);
    m_removeCount = static_cast<std::uint16_t>(ini.GetInt(kSettings, "RemoveBytesCount", 0));
    m_insertBytes = ini.GetBool(kSettings, "InsertBytes", FALSE);
    m_insertFile = ini.GetBool(kSettings, "InsertFile", FALSE);
    m_appendBytes = ini.GetBool(kSettings, "AppendBytes", FALSE);
    m_appendFile = ini.GetBool(kSettings, "AppendFile", FALSE);
    m_useTranslate = ini.GetBool(kSettings, "UseTranslate", FALSE);
    m_tableName = ini.GetString(kSettings, "XlatTbl");
    // Shown as the file name while the queue has none stored. OnOK writes the members as they
    // stand, so this text is also what it stores if no file is picked.
    const std::string none = LoadString(IDS_NONE);
    m_insertFilename = ini.GetString(kSettings, "InsertFilename", none.c_str());
    m_appendFilename = ini.GetString(kSettings, "AppendFilename", none.c_str());

    m_insertModes = Item<QComboBox>(IDC_INSERT_MODE);
    m_appendModes = Item<QComboBox>(IDC_APPEND_MODE);
    for (const Mode& m : kModes) {
        // The insert list is sorted by its loaded text, so an entry's position is not its mode,
        // and a later insertion can shift earlier entries. The mode is therefore attached at the
        // index returned and moves with its entry. The append list keeps the order of kModes.
        const int index = InsertSortedNoCase(*m_insertModes, ToQt(LoadString(m.insertId)));
        m_insertModes->setItemData(index, m.mode);
        m_appendModes->addItem(ToQt(LoadString(m.appendId)), m.mode);
    }
    // Bytes win over a file when both flags are set: InsertBytes and InsertFile both TRUE give
    // mode 1, and OnOK then stores InsertFile as FALSE.
    const int insertMode = m_insertBytes ? 1 : m_insertFile ? 2 : 0;
    const int appendMode = m_appendBytes ? 1 : m_appendFile ? 2 : 0;
    // Looked up by mode, because sorting decides where the entry sits.
    m_insertModes->setCurrentIndex(m_insertModes->findData(insertMode));
    m_appendModes->setCurrentIndex(m_appendModes->findData(appendMode));
    // The stored table is the list's only entry until it is first opened. Without it the exchange
    // below would find nothing to select, and the next Transfer would read the table name back as
    // empty.
    if (!m_tableName.empty())
        m_tables->addItem(ToQt(m_tableName));
    // Has to follow the filling of the table list, as the exchange selects by text among the
    // entries present.
    UpdateData(false, [this](CDataExchange& dx) { DoDataExchange(dx); });
    CenterWindow();
    return TRUE;
}

void CPrintDataDlg::DoDataExchange(CDataExchange& dx) {
    // The file names go one way, from member to label; only Browse changes them.
    if (!dx.m_bSaveAndValidate)
        Item<QLabel>(IDC_APPEND_FILE)->setText(ToQt(m_appendFilename));
    DDX_Check(dx, Item<QCheckBox>(IDC_REMOVE_BYTES), m_removeBytes);
    if (!dx.m_bSaveAndValidate)
        Item<QLabel>(IDC_INSERT_FILE)->setText(ToQt(m_insertFilename));
    DDX_Text(dx, Item<QLineEdit>(IDC_REMOVE_COUNT), m_removeCount);
    DDX_Check(dx, Item<QCheckBox>(IDC_USE_TRANSLATE), m_useTranslate);
    // The table list is exchanged as its text.
    if (dx.m_bSaveAndValidate) {
        m_tableName =
            m_tables->currentIndex() >= 0 ? FromQt(m_tables->currentText()) : std::string();
    } else {
        // A name that is not in the list gives -1, which clears the selection.
        m_tables->setCurrentIndex(
            m_tables->findText(ToQt(m_tableName), Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
}

BOOL CPrintDataDlg::Transfer() {
    // FALSE means that a field failed its exchange; callers then stop before they open or write
    // anything.
    return UpdateData(true, [this](CDataExchange& dx) { DoDataExchange(dx); });
}

// ---- Buttons ----

void CPrintDataDlg::OnDropdownTables() {
    // The list stands on what the box shows now (a pick not yet stored), not on the queue's.
    const QString picked = m_tables->currentIndex() >= 0 ? m_tables->currentText() : QString();
    std::vector<std::string> names;
    if (CMainFrame* frame = GetMainFrame())
        frame->GetTranslationTables().GetTableNames(names);
    const QSignalBlocker quiet(m_tables);
    m_tables->clear();
    for (const std::string& name : names)
        InsertSortedNoCase(*m_tables, ToQt(name));
    m_tables->setCurrentIndex(
        m_tables->findText(picked, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void CPrintDataDlg::Browse(std::string& fileName, UINT titleId) {
    // Takes in what was typed first, because the UpdateData at the end rewrites all exchanged
    // fields from the members and would otherwise undo it.
    if (!Transfer())
        return;
    // Splits at the last slash: "/data/head.bin" opens in "/data" with "head.bin" proposed. A name
    // without a slash, such as the text for no file, gives no directory and the proposal "*.*".
    const auto slash = fileName.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : fileName.substr(0, slash);
    const std::string proposed = slash == std::string::npos ? "*.*" : fileName.substr(slash + 1);
    QFileDialog dlg(this, ToQt(LoadString(titleId)), ToQt(dir), "All Files (*)");
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.selectFile(ToQt(proposed));
    if (platform::ExecDialog(dlg) != platform::IDOK || dlg.selectedFiles().isEmpty())
        return;
    const std::string chosen = FromQt(dlg.selectedFiles().front());
    // The key holds at most this much; a longer path would be cut when stored.
    if (chosen.size() > static_cast<std::size_t>(kMaxFileName)) {
        // The length counts the string's bytes, not its characters: 256 still passes, while 257
        // ends here with the old name kept.
        platform::AfxMessageBox(FormatFrameworkText(LoadString(AFX_IDP_PARSE_STRING_SIZE),
                                                    std::to_string(kMaxFileName)),
                                platform::MB_ICONEXCLAMATION);
        return;
    }
    // fileName refers to the caller's member, so this sets m_insertFilename or m_appendFilename
    // and the exchange shows it. The ini file is not touched until OnOK.
    fileName = chosen;
    UpdateData(false, [this](CDataExchange& dx) { DoDataExchange(dx); });
}

void CPrintDataDlg::OnBrowseInsert() {
    Browse(m_insertFilename, IDS_SELECT_INSERT_FILE);
}

void CPrintDataDlg::OnBrowseAppend() {
    Browse(m_appendFilename, IDS_SELECT_APPEND_FILE);
}

// Needs no Transfer: the editor gets the ini path and key, not this dialog's members, and values
// typed here stay in their controls.
void CPrintDataDlg::EditBytes(UINT titleId, const char* key) {
    CEscapeSeqDlg dlg(nullptr);
    dlg.SetTitle(LoadString(titleId));
    dlg.LoadBytes(QueueIniPath(), "Bytes", key);
    dlg.DoModal();
}

void CPrintDataDlg::OnEditInsertBytes() {
    EditBytes(IDS_INSERT_BYTES_TITLE, "InsertBytes");
}

void CPrintDataDlg::OnEditAppendBytes() {
    EditBytes(IDS_APPEND_BYTES_TITLE, "AppendBytes");
}

void CPrintDataDlg::OnEditTranslations() {
    // Brings the table now selected into m_tableName, which decides the dialog opened below.
    if (!Transfer())
        return;
    if (m_tableName.empty()) {
        // With no table selected there is nothing to edit directly, so the dialog for the tables
        // as a whole opens instead.
        CTranslationTablesDlg dlg(this);
        dlg.DoModal();
    } else {
        CCharTranslationsDlg dlg(this);
        dlg.SetTableName(m_tableName);
        dlg.DoModal();
    }
}

void CPrintDataDlg::OnOK() {
    // A field that fails keeps the dialog open with no key written.
    if (!Transfer())
        return;
    CIniFile ini(QueueIniPath());
    ini.WriteBool(kSettings, "RemoveBytes", m_removeBytes);
    ini.WriteString(kSettings, "RemoveBytesCount", std::to_string(m_removeCount));
    ini.WriteString(kSettings, "InsertFilename", m_insertFilename);
    ini.WriteString(kSettings, "AppendFilename", m_appendFilename);
    ini.WriteBool(kSettings, "UseTranslate", m_useTranslate);
    ini.WriteString(kSettings, "XlatTbl", m_tableName);
    // The modes are not part of Transfer, so they are read here. Each becomes two flags of which
    // at most one is set: mode 2 gives InsertBytes FALSE and InsertFile TRUE, mode 0 gives both
    // FALSE.
    const int insertMode = SelectedMode(m_insertModes);
    const int appendMode = SelectedMode(m_appendModes);
    m_insertBytes = insertMode == 1;
    m_insertFile = insertMode == 2;
    m_appendBytes = appendMode == 1;
    m_appendFile = appendMode == 2;
    ini.WriteBool(kSettings, "InsertBytes", m_insertBytes);
    ini.WriteBool(kSettings, "InsertFile", m_insertFile);
    ini.WriteBool(kSettings, "AppendBytes", m_appendBytes);
    ini.WriteBool(kSettings, "AppendFile", m_appendFile);
    COptionDlg::OnOK();
}
