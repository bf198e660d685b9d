// CTranslationTablesDlg: whole translation tables, changed at once through the frame's tables.
#include "ui/translationtablesdlg.h"

#include "engine/translationtables.h"
#include "server/mainframe.h"
#include "ui/chartranslationsdlg.h"
#include "ui/dataexchange.h"
#include "ui/sortedinsert.h"
#include "ui/uitext.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

namespace {

constexpr const char* kTablesSection = "Tables";

// Null when there is no main frame, so each caller checks: the list then starts empty, Add and
// Rename beep, and Delete removes nothing.
CTranslationTables* FrameTables() {
    CMainFrame* frame = GetMainFrame();
    return frame ? &frame->GetTranslationTables() : nullptr;
}

} // namespace

CTranslationTablesDlg::CTranslationTablesDlg(QWidget* parent)
    : COptionDlg(parent, "Translation Tables", "translationtables.html") {}

QComboBox* CTranslationTablesDlg::Tables() const {
    return Item<QComboBox>(IDC_TABLES);
}

BOOL CTranslationTablesDlg::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Existing tables:", this), 0, 0);
    grid->addWidget(Add(IDC_TABLES, new QComboBox(this)), 0, 1);
    grid->addWidget(new QLabel("Table name:", this), 1, 0);
    grid->addWidget(Add(IDC_NAME, new QLineEdit(this)), 1, 1);
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    const std::pair<int, const char*> commands[] = {{IDC_ADD, "&Add"},
                                                    {IDC_RENAME, "&Rename"},
                                                    {IDC_DELETE, "&Delete"},
                                                    {IDC_CONTENTS, "&Contents"}};
    for (const auto& [id, text] : commands)
        buttons->addWidget(Add(id, new QPushButton(text, this)));
    layout->addLayout(buttons);
    AddButtons(layout);

    // The controls are looked up by id here, so this must come after the Add calls above that
    // register them.
    connect(Item<QPushButton>(IDC_ADD), &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(Item<QPushButton>(IDC_RENAME), &QPushButton::clicked, this, [this] { OnRename(); });
    connect(Item<QPushButton>(IDC_DELETE), &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(Item<QPushButton>(IDC_CONTENTS), &QPushButton::clicked, this, [this] { OnContents(); });
    connect(Item<QLineEdit>(IDC_NAME), &QLineEdit::textChanged, this, [this] { OnChangeName(); });
    // The activated signal comes only from a user's choice, not from setCurrentIndex. That is why
    // code that changes the selection itself also calls EnableContents.
    connect(Tables(), &QComboBox::activated, this, [this] { OnSelchangeTables(); });

    std::vector<std::string> names;
    if (CTranslationTables* tables = FrameTables())
        tables->GetTableNames(names);
    for (const std::string& name : names)
        InsertSortedNoCase(*Tables(), ToQt(name));
    // The first table is selected, or none when the list is empty. The name field stays blank, as
    // a selection is never copied into it.
    Tables()->setCurrentIndex(Tables()->count() > 0 ? 0 : -1);
    EnableContents(Tables()->count() > 0);
    CenterWindow();
    return TRUE;
}

void CTranslationTablesDlg::DoDataExchange(CDataExchange& dx) {
    DDX_Text(dx, Item<QLineEdit>(IDC_NAME), m_tableName);
}

void CTranslationTablesDlg::EnableContents(bool enable) {
    GetDlgItem(IDC_CONTENTS)->setEnabled(enable);
}

void CTranslationTablesDlg::OnAdd() {
    if (!UpdateData(true, [this](CDataExchange& dx) { DoDataExchange(dx); }))
        return;
    // A name that cannot be a section of its own (empty, the list's own section, line
    // breaking bytes) is refused like an existing one.
    CTranslationTables* tables = FrameTables();
    // The order of the tests matters: AddTable changes the tables, so it runs only once the frame
    // is there and the name has passed.
    if (!tables || !IsUsableIniName(m_tableName, kTablesSection) ||
        !tables->AddTable(m_tableName)) {
        QApplication::beep();
        return;
    }
    // The insertion returns the new row's index, which selects the added table.
    Tables()->setCurrentIndex(InsertSortedNoCase(*Tables(), ToQt(m_tableName)));
    EnableContents(true);
}

// Renames the table selected in the list to the name in the edit field. Typing a name that matches
// no table clears the selection, so the user types the new name first and then picks the table to
// rename.
void CTranslationTablesDlg::OnRename() {
    if (!UpdateData(true, [this](CDataExchange& dx) { DoDataExchange(dx); }))
        return;
    const int index = Tables()->currentIndex();
    if (index < 0)
        return;
    // The old name is read before the row is removed, since the list is its only source here.
    const std::string old = FromQt(Tables()->itemText(index));
    CTranslationTables* tables = FrameTables();
    if (!tables || !IsUsableIniName(m_tableName, kTablesSection) ||
        !tables->RenameTable(old, m_tableName)) {
        QApplication::beep();
        return;
    }
    // The row is removed and inserted again instead of edited in place, so the list stays sorted:
    // with alpha and beta listed, renaming alpha to zeta moves it from index 0 to 1.
    Tables()->removeItem(index);
    Tables()->setCurrentIndex(InsertSortedNoCase(*Tables(), ToQt(m_tableName)));
    EnableContents(true);
}

// Works on the selected table and ignores the name field. The row goes only if DeleteTable
// succeeds; either way the selection returns to the first row left, or to none.
void CTranslationTablesDlg::OnDelete() {
    const int index = Tables()->currentIndex();
    if (index < 0)
        return;
    CTranslationTables* tables = FrameTables();
    if (tables && tables->DeleteTable(FromQt(Tables()->itemText(index))))
        Tables()->removeItem(index);
    const bool any = Tables()->count() > 0;
    Tables()->setCurrentIndex(any ? 0 : -1);
    EnableContents(any);
}

// Runs at each change of the name field and makes the selection follow the text, so Delete and
// Contents act on the table just typed.
void CTranslationTablesDlg::OnChangeName() {
    UpdateData(true, [this](CDataExchange& dx) { DoDataExchange(dx); });
    for (int i = 0; i < Tables()->count(); ++i) {
        // The whole name must match, ignoring case: with Draft listed, "dra" selects nothing and
        // "DRAFT" selects it.
        if (CompareNoCase(FromQt(Tables()->itemText(i)), m_tableName) == 0) {
            Tables()->setCurrentIndex(i);
            EnableContents(true);
            return;
        }
    }
    // With no selection, Rename, Delete and Contents return without doing anything until a table
    // is picked or its name typed.
    Tables()->setCurrentIndex(-1);
    EnableContents(false);
}

// Leaves the name field alone, so a new name typed there survives picking the table that Rename is
// to change.
void CTranslationTablesDlg::OnSelchangeTables() {
    EnableContents(true);
}

void CTranslationTablesDlg::OnContents() {
    const int index = Tables()->currentIndex();
    if (index < 0)
        return;
    // The table is handed over by name, and the result of DoModal is not needed because the list
    // shows only names.
    CCharTranslationsDlg dlg(this);
    dlg.SetTableName(FromQt(Tables()->itemText(index)));
    dlg.DoModal();
}
