// CAccessSheet and its pages: the host access rules, the general settings and the stored
// host names of access.ini.
#include "ui/accesssheet.h"

#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "server/accessmgr.h"
#include "server/mainframe.h"
#include "server/serverapp.h"
#include "server/stringids.h"
#include "ui/addressparts.h"
#include "ui/dataexchange.h"
#include "ui/helpdocs.h"
#include "ui/notifycombo.h"
#include "ui/sortedinsert.h"
#include "ui/uitext.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

// The sheet reads and writes these sections through its single m_iniFile. The rule lists are not
// among them: CHostRules and CIPRules reach those through the main frame's CAccessMgr.
constexpr const char* kSettings = "Settings";
constexpr const char* kHostnames = "Hostnames";
constexpr char kHelpHostAccess[] = "hostaccess.html";

// Null while there is no main frame, so callers test the result. ReadRule then reports no rule and
// the list stays empty, and ClearRules and WriteRule do nothing.
CAccessMgr* AccessMgr() {
    CMainFrame* frame = GetMainFrame();
    return frame ? &frame->GetAccessMgr() : nullptr;
}

// The text after the first tab, or the whole line without one.
std::string AfterTab(const std::string& line) {
    // List lines have the form "verdict, tab, pattern" on the rule pages and "address, tab, name"
    // on the names page, so this yields the pattern or the name.
    const auto tab = line.find('\t');
    return tab == std::string::npos ? line : line.substr(tab + 1);
}

// An address split at its dots into four parts; missing parts stay empty.
std::array<std::string, 4> SplitAddress(std::string text) {
    // The text is consumed from the left: "10.*" gives "10", "*", "", "". A run of dots counts as
    // one separator, so "10..5" gives "10", "5", "", "". Anything behind the fourth part is
    // dropped.
    std::array<std::string, 4> parts;
    for (std::string& part : parts) {
        const auto dot = text.find('.');
        part = text.substr(0, dot);
        if (dot == std::string::npos) {
            // With no dot left this was the last part; emptying the text makes the remaining
            // rounds store empty parts.
            text.clear();
            continue;
        }
        text = text.substr(dot);
        text.erase(0, text.find_first_not_of('.'));
    }
    return parts;
}

// Part 1, then "." and each further part that is not empty.
std::string JoinAddress(const std::array<std::string, 4>& parts) {
    std::string text = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (!parts[i].empty())
            text += "." + parts[i];
    }
    return text;
}

// The decimal form of a part's leading number (0 without leading digits).
std::string LeadingNumberText(const std::string& part) {
    // strtol stops at the first character that is no digit: "007" gives 7, "12a" gives 12 and "a"
    // gives 0. The bounds turn "-5" into 0 and keep the result within the three characters
    // ExchangeParts allows.
    const long v = std::strtol(part.c_str(), nullptr, 10);
    return std::to_string(v < 0 ? 0 : std::min(v, 999L));
}

// Each part with a number written as the page stores it (007 as 7), so the edits show what
// a rule or a name is stored with.
void NumberParts(std::array<std::string, 4>& parts) {
    for (std::string& part : parts) {
        // Parts holding "*" are left as typed, because LeadingNumberText would turn a lone "*"
        // into 0. Empty parts stay empty, so JoinAddress can still skip them.
        if (!part.empty() && part.find('*') == std::string::npos)
            part = LeadingNumberText(part);
    }
}

// Moves all four parts in the direction dx asks for, so the IP rules and the host names share one
// transfer and one length limit.
void ExchangeParts(CDataExchange& dx, const CPropertyPage& page,
                   std::array<std::string, 4>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        DDX_Text(dx, page.Item<QLineEdit>(kAddressParts[i]), parts[i]);
        DDV_MaxChars(dx, parts[i], 3);
    }
}

// Works only once the page has registered its edits through Add, so the constructors build the
// address row first.
std::array<QLineEdit*, 4> AddressEdits(const CPropertyPage& page) {
    std::array<QLineEdit*, 4> edits{};
    for (std::size_t i = 0; i < kAddressParts.size(); ++i)
        edits[i] = page.Item<QLineEdit>(kAddressParts[i]);
    return edits;
}

// The four address edits in a row with dots between them.
QHBoxLayout* AddressRow(QWidget* owner, const std::function<QLineEdit*(int)>& add) {
    // The add callback lets the page create and register each edit under its ID. The row is
    // returned without a parent; the layout it is added to takes it over.
    auto* row = new QHBoxLayout;
    for (std::size_t i = 0; i < kAddressParts.size(); ++i) {
        if (i > 0)
            row->addWidget(new QLabel(".", owner));
        QLineEdit* edit = add(kAddressParts[i]);
        edit->setMaximumWidth(48);
        row->addWidget(edit);
    }
    row->addStretch(1);
    return row;
}

} // namespace

// ---- CPropertyPage ----

CPropertyPage::CPropertyPage(CAccessSheet& sheet, const char* title)
    : m_sheet(sheet), m_title(title) {}

QWidget* CPropertyPage::GetDlgItem(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

BOOL CPropertyPage::OnSetActive() {
    return TRUE;
}

// Leaving a page stores its contents at once. That is why OnSetActive may read everything afresh
// when the page comes back.
BOOL CPropertyPage::OnKillActive() {
    SaveChanges();
    return TRUE;
}

// Compares with the sheet's active index and not with visibility. SetActivePage relies on this:
// the page being left still counts as active while it saves.
bool CPropertyPage::IsActive() const {
    return m_sheet.GetPage(m_sheet.GetActiveIndex()) == this;
}

// Each page keeps its own flag; the sheet combines them to decide whether Apply Now is enabled.
void CPropertyPage::SetModified(bool modified) {
    m_modified = modified;
    m_sheet.UpdateApplyNow();
}

BOOL CPropertyPage::UpdateData(bool saveAndValidate) {
    // The leading "::" picks the free function; without it the member would be looked up instead.
    // DoDataExchange is the page's own, so one call moves the fields of whichever page this is.
    return ::UpdateData(saveAndValidate, [this](CDataExchange& dx) { DoDataExchange(dx); });
}

// Each entry carries its verdict as data, 1 for allow and 0 for deny. The handlers look at that
// number, so the wording in the string table may change freely.
void CPropertyPage::FillVerdicts(QComboBox& combo, UINT allowId, UINT denyId) {
    combo.clear();
    combo.addItem(ToQt(LoadString(allowId)), 1);
    combo.addItem(ToQt(LoadString(denyId)), 0);
}

void CPropertyPage::Beep() {
    QApplication::beep();
}

// ---- CRulesPage ----

CRulesPage::CRulesPage(CAccessSheet& sheet, const char* title, Ids ids)
    : CPropertyPage(sheet, title), m_ids(ids) {}

void CRulesPage::BuildRules(QWidget* pattern, const char* listTitle) {
    // Called from the derived constructors, once their pattern row exists, since that row is
    // placed between the default rule and the access choice. The handlers are connected last, when
    // the members they use are set.
    auto* layout = new QVBoxLayout(this);
    auto* enable = Add(IDC_ENABLE, new QCheckBox("Enable host access checking", this));
    layout->addWidget(enable);
    auto* defaults = new QHBoxLayout;
    defaults->addWidget(new QLabel("Default access rule:", this));
    auto* defaultRules = Add(IDC_DEFAULT, new CNotifyComboBox(this));
    defaults->addWidget(defaultRules, 1);
    layout->addLayout(defaults);
    layout->addWidget(pattern);
    auto* accessRow = new QHBoxLayout;
    accessRow->addWidget(new QLabel("Access:", this));
    auto* access = Add(m_ids.access, new QComboBox(this));
    accessRow->addWidget(access, 1);
    layout->addLayout(accessRow);
    layout->addWidget(new QLabel(listTitle, this));
    auto* body = new QHBoxLayout;
    auto* rules = Add(m_ids.rules, new QListWidget(this));
    body->addWidget(rules, 1);
    auto* buttons = new QVBoxLayout;
    const std::pair<int, const char*> commands[] = {{m_ids.add, "Add"},
                                                    {m_ids.change, "Change"},
                                                    {m_ids.remove, "Remove"},
                                                    {m_ids.raise, "Raise"},
                                                    {m_ids.lower, "Lower"}};
    for (const auto& [id, text] : commands)
        buttons->addWidget(Add(id, new QPushButton(text, this)));
    buttons->addStretch(1);
    body->addLayout(buttons);
    layout->addLayout(body);

    // Tab follows the screen: the pattern's row was made before the rest.
    std::vector<QWidget*> order = {enable, defaultRules};
    // The pattern row differs between the two pages, so its fields are collected by focus policy.
    // Labels and other widgets that take no Tab focus drop out.
    for (QWidget* w : pattern->findChildren<QWidget*>()) {
        if (w->focusPolicy() & Qt::TabFocus)
            order.push_back(w);
    }
    order.insert(order.end(), {access, rules});
    for (const auto& command : commands)
        order.push_back(GetDlgItem(command.first));
    // setTabOrder links just two widgets, so the chain is made pair by pair: the first to the
    // second, the second to the third and so on.
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Set here, not when the page is first shown: a handler may run on a page never shown.
    m_rules = rules;
    m_defaultRules = defaultRules;
    m_access = access;

    connect(enable, &QCheckBox::clicked, this, [this] { OnEnableClicked(); });
    connect(defaultRules, &CNotifyComboBox::CloseUp, this, [this] { OnCloseupDefault(); });
    connect(rules, &QListWidget::currentRowChanged, this, [this] { OnSelchangeRules(); });
    connect(rules, &QListWidget::itemDoubleClicked, this, [this] { OnSelchangeRules(); });
    connect(Item<QPushButton>(m_ids.add), &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(Item<QPushButton>(m_ids.change), &QPushButton::clicked, this, [this] { OnChange(); });
    connect(Item<QPushButton>(m_ids.remove), &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(Item<QPushButton>(m_ids.raise), &QPushButton::clicked, this, [this] { OnRaise(); });
    connect(Item<QPushButton>(m_ids.lower), &QPushButton::clicked, this, [this] { OnLower(); });
}

// Runs each time the page comes to the front. The shared settings are taken from the sheet, where
// the other rule page may have changed them, and the rules are read again from the store, which
// SaveChanges brought up to date when the page was left.
BOOL CRulesPage::OnSetActive() {
    const BOOL result = CPropertyPage::OnSetActive();
    m_loaded = TRUE;
    m_enabled = m_sheet.m_accessEnabled;
    m_defaultAccess = m_sheet.m_defaultAccess;
    UpdateData(false);

    // Clearing and filling must not reach OnSelchangeRules, which would overwrite the pattern
    // edits. The blocker lasts until the method returns.
    const QSignalBlocker quiet(m_rules);
    m_rules->clear();
    std::string pattern;
    BOOL allow = FALSE;
    // Rules are numbered from 1 and the first number without a rule ends the list, so the stored
    // numbers must have no gaps.
    for (int n = 1; ReadRule(n, pattern, allow); ++n) {
        auto* line =
            new QListWidgetItem(ToQt(LoadString(allow ? IDS_ALLOW : IDS_DENY) + "\t" + pattern));
        // The verdict is kept beside the text, so saving and selecting need not interpret the
        // translated word in front of the tab.
        line->setData(Qt::UserRole, allow ? 1 : 0);
        m_rules->addItem(line);
    }
    FillVerdicts(*m_defaultRules, IDS_ALLOW_ALL, IDS_DENY_ALL);
    m_defaultRules->setCurrentIndex(m_defaultRules->findData(m_defaultAccess ? 1 : 0));
    FillVerdicts(*m_access, IDS_ALLOW, IDS_DENY);
    // Filling a combo box makes its first entry current. Taking that back leaves no verdict
    // chosen, and MakeLine refuses to build a rule until the operator picks one or selects an
    // existing rule.
    m_access->setCurrentIndex(-1);
    return result;
}

void CRulesPage::SaveChanges() {
    // Both rule pages show the shared settings; only the one in front shows what the
    // operator sees; the other's copies may be stale or never loaded.
    if (m_loaded && IsActive()) {
        m_sheet.m_accessEnabled = m_enabled;
        m_sheet.m_defaultAccess = m_defaultAccess;
    }
    // Apply Now saves all pages, including those never opened. Such a page has an empty list, and
    // going on would clear the stored rules and write none back.
    if (!m_loaded)
        return;
    // The list is stored as a whole: old rules are cleared, then row 0 becomes rule 1, row 1 rule
    // 2 and so on. This gives the gapless numbering OnSetActive needs, and after a move or a
    // removal the numbers follow the rows again.
    ClearRules();
    for (int i = 0; i < m_rules->count(); ++i) {
        const std::string line = FromQt(m_rules->item(i)->text());
        if (line.empty())
            break;
        WriteRule(i + 1, AfterTab(line), m_rules->item(i)->data(Qt::UserRole).toInt() == 1);
    }
}

void CRulesPage::OnEnableClicked() {
    UpdateData(true);
    // Handed to the sheet at once, not just on saving, so that the other rule page and
    // WriteSettings see the same value.
    m_sheet.m_accessEnabled = m_enabled;
    SetModified();
}

void CRulesPage::OnCloseupDefault() {
    if (!m_loaded)
        return;
    const int index = m_defaultRules->currentIndex();
    if (index < 0)
        return;
    const BOOL chosen = m_defaultRules->itemData(index).toInt() == 1;
    // The list can be closed without a new choice; returning here keeps that from enabling Apply
    // Now.
    if (chosen == m_defaultAccess)
        return;
    m_defaultAccess = chosen;
    m_sheet.m_defaultAccess = chosen;
    SetModified();
}

void CRulesPage::OnSelchangeRules() {
    const QListWidgetItem* line = m_rules->currentItem();
    if (!line)
        return;
    // Puts the selected rule into the edits and the access box, ready for Change. It is also
    // connected to the double click, since clicking the row that is already current does not emit
    // currentRowChanged and the edits may hold something else by then.
    ShowPattern(AfterTab(FromQt(line->text())));
    m_access->setCurrentIndex(m_access->findData(line->data(Qt::UserRole).toInt() == 1 ? 1 : 0));
}

// Builds a rule's text and verdict for both Add and Change. On false the outputs must not be used,
// and the callers leave the list as it was. An empty pattern means that MakePattern refused the
// input and has already beeped.
bool CRulesPage::MakeLine(QString& line, int& verdict) {
    if (!UpdateData(true))
        return false;
    const std::string pattern = MakePattern();
    if (pattern.empty())
        return false;
    const int index = m_access->currentIndex();
    if (index < 0)
        return false;
    verdict = m_access->itemData(index).toInt() == 1 ? 1 : 0;
    line = ToQt(LoadString(verdict == 1 ? IDS_ALLOW : IDS_DENY) + "\t" + pattern);
    return true;
}

void CRulesPage::OnAdd() {
    QString text;
    int verdict = 0;
    if (!MakeLine(text, verdict))
        return;
    auto* line = new QListWidgetItem(text);
    line->setData(Qt::UserRole, verdict);
    // Keeps the new row from triggering OnSelchangeRules, so the edits keep what was typed and can
    // serve for the next rule.
    const QSignalBlocker quiet(m_rules);
    m_rules->addItem(line);
    SetModified();
}

void CRulesPage::OnChange() {
    QListWidgetItem* line = m_rules->currentItem();
    if (!line)
        return;
    QString text;
    int verdict = 0;
    if (!MakeLine(text, verdict))
        return;
    line->setText(text);
    line->setData(Qt::UserRole, verdict);
    SetModified();
}

void CRulesPage::OnRemove() {
    const int row = m_rules->currentRow();
    if (row < 0)
        return;
    const QSignalBlocker quiet(m_rules);
    // takeItem hands the item over to the caller, so it must be deleted here. Removing the current
    // row makes another one current; with signals blocked the edits are not replaced by that
    // neighbour's rule.
    delete m_rules->takeItem(row);
    SetModified();
}

void CRulesPage::OnRaise() {
    Move(-1);
}

void CRulesPage::OnLower() {
    Move(1);
}

// Shared by Raise (-1) and Lower (+1). At either end of the list it beeps and changes nothing, so
// the page is not marked as modified.
void CRulesPage::Move(int by) {
    const int row = m_rules->currentRow();
    if (row < 0)
        return;
    const int to = row + by;
    if (to < 0 || to >= m_rules->count()) {
        Beep();
        return;
    }
    const QSignalBlocker quiet(m_rules);
    QListWidgetItem* line = m_rules->takeItem(row);
    // The target index is right in both directions because the line is taken out first. Lowering B
    // in A, B, C: row 1 is taken, leaving A, C, and inserting at 2 gives A, C, B.
    m_rules->insertItem(to, line);
    // The selection follows the line, so pressing the button again moves the same rule further.
    m_rules->setCurrentRow(to);
    SetModified();
}

// ---- CHostRules ----

CHostRules::CHostRules(CAccessSheet& sheet)
    : CRulesPage(sheet, "Host Rules", {IDC_RULES, IDC_ACCESS, 1238, 1239, 1226, 1224, 1225}) {
    // The row and its edit come first because BuildRules places the row and collects its fields
    // for the tab order.
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel("Hostname:", row));
    layout->addWidget(Add(IDC_HOSTNAME, new QLineEdit(row)), 1);
    BuildRules(row, "Host rules:");
}

void CHostRules::DoDataExchange(CDataExchange& dx) {
    DDX_Check(dx, Item<QCheckBox>(IDC_ENABLE), m_enabled);
    DDX_Text(dx, Item<QLineEdit>(IDC_HOSTNAME), m_hostName);
    DDV_MaxChars(dx, m_hostName, 256);
}

std::string CHostRules::MakePattern() {
    // "," separates the stored rule's parts, so a pattern cannot hold one.
    if (m_hostName.empty() || m_hostName.find(',') != std::string::npos) {
        Beep();
        return {};
    }
    // A wildcard stands for the beginning of a name, so whatever precedes the first "*" is
    // dropped: "www*.example.com" becomes "*.example.com". A name without "*" is used as typed.
    const auto star = m_hostName.find('*');
    return star == std::string::npos ? m_hostName : m_hostName.substr(star);
}

void CHostRules::ShowPattern(const std::string& pattern) {
    // The pattern goes through the member, so the field and the edit agree before the next
    // UpdateData(true) reads the edit back.
    m_hostName = pattern;
    UpdateData(false);
}

BOOL CHostRules::ReadRule(int n, std::string& pattern, BOOL& allow) {
    return AccessMgr() && AccessMgr()->ReadHostRule(n, pattern, allow);
}

void CHostRules::ClearRules() {
    if (CAccessMgr* mgr = AccessMgr())
        mgr->ClearHostRules();
}

void CHostRules::WriteRule(int n, const std::string& pattern, BOOL allow) {
    if (CAccessMgr* mgr = AccessMgr())
        mgr->WriteHostRule(n, pattern, allow);
}

// ---- CIPRules ----

CIPRules::CIPRules(CAccessSheet& sheet)
    : CRulesPage(sheet, "IP Rules", {IDC_RULES, IDC_ACCESS, 1242, 1243, 1244, 1231, 1232}) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel("IP Address:", row));
    layout->addLayout(AddressRow(row, [&](int id) { return Add(id, new QLineEdit(row)); }), 1);
    BuildRules(row, "IP address rules:");
    // Comes after the row is built, because AddressEdits looks the edits up by ID. The access box
    // is passed as a function and is thus looked up when it is needed.
    m_address = new CAddressParts(
        AddressEdits(*this), true, [this] { return m_access; }, this);
    m_address->changed = [this](int part) { OnChangePart(part); };
    m_address->left = [this](int part) { OnKillfocusPart(part); };
}

void CIPRules::DoDataExchange(CDataExchange& dx) {
    DDX_Check(dx, Item<QCheckBox>(IDC_ENABLE), m_enabled);
    ExchangeParts(dx, *this, m_parts);
}

void CIPRules::OnChangePart(int part) {
    if (!UpdateData(true))
        return;
    const auto p = static_cast<std::size_t>(part);
    if (m_parts[p].empty())
        return;
    if (m_parts[p].find('*') != std::string::npos) {
        m_parts[p] = "*";
        for (std::size_t later = p + 1; later < m_parts.size(); ++later)
            m_parts[later].clear();
        UpdateData(false);
        m_access->setFocus();
        return;
    }
    // Three characters fill a part, so the input goes on to the next field without a dot being
    // typed.
    if (m_parts[p].size() >= 3)
        m_address->MoveOn(part);
}

void CIPRules::OnKillfocusPart(int part) {
    if (!UpdateData(true))
        return;
    std::string& text = m_parts[static_cast<std::size_t>(part)];
    // Shorter numbers are normalised when the field is left, so "07" shows as "7". A wildcard must
    // survive this step.
    if (!text.empty() && text.find('*') == std::string::npos) {
        text = LeadingNumberText(text);
        UpdateData(false);
    }
}

std::string CIPRules::MakePattern() {
    if (m_parts[0].empty()) {
        Beep();
        return {};
    }
    // Numbers are normalised here as well, and the edits are refreshed to show exactly what the
    // rule will contain.
    NumberParts(m_parts);
    UpdateData(false);
    std::string pattern = JoinAddress(m_parts);
    // Nothing after the first "*" is kept: the parts "10", "*", "5" join to "10.*.5" and end up as
    // "10.*".
    if (const auto star = pattern.find('*'); star != std::string::npos)
        pattern.erase(star + 1);
    // NumberParts has reduced the parts without "*" to digits, so a comma can only remain in front
    // of a "*" in the same part, as in "1,*". As with host rules, such a pattern is refused.
    if (pattern.find(',') != std::string::npos) {
        Beep();
        return {};
    }
    return pattern;
}

void CIPRules::ShowPattern(const std::string& pattern) {
    m_parts = SplitAddress(pattern);
    UpdateData(false);
}

BOOL CIPRules::ReadRule(int n, std::string& pattern, BOOL& allow) {
    return AccessMgr() && AccessMgr()->ReadIPRule(n, pattern, allow);
}

void CIPRules::ClearRules() {
    if (CAccessMgr* mgr = AccessMgr())
        mgr->ClearIPRules();
}

void CIPRules::WriteRule(int n, const std::string& pattern, BOOL allow) {
    if (CAccessMgr* mgr = AccessMgr())
        mgr->WriteIPRule(n, pattern, allow);
}

// ---- CHostnames ----

CHostnames::CHostnames(CAccessSheet& sheet) : CPropertyPage(sheet, "Hostnames") {
    auto* layout = new QVBoxLayout(this);
    auto* address = new QHBoxLayout;
    address->addWidget(new QLabel("IP Address:", this));
    address->addLayout(AddressRow(this, [&](int id) { return Add(id, new QLineEdit(this)); }), 1);
    layout->addLayout(address);
    auto* name = new QHBoxLayout;
    name->addWidget(new QLabel("Hostname:", this));
    name->addWidget(Add(IDC_HOSTNAME, new QLineEdit(this)), 1);
    layout->addLayout(name);
    layout->addWidget(new QLabel("Hostnames:", this));
    auto* body = new QHBoxLayout;
    body->addWidget(Add(IDC_NAMES, new QListWidget(this)), 1);
    auto* buttons = new QVBoxLayout;
    const std::pair<int, const char*> commands[] = {
        {IDC_ADD, "Add"}, {IDC_CHANGE, "Change"}, {IDC_REMOVE, "Remove"}};
    for (const auto& [id, text] : commands)
        buttons->addWidget(Add(id, new QPushButton(text, this)));
    buttons->addStretch(1);
    body->addLayout(buttons);
    layout->addLayout(body);

    // Here the field after the address is the host name, where the IP rules go on to the access
    // box.
    m_address = new CAddressParts(
        AddressEdits(*this), false, [this] { return GetDlgItem(IDC_HOSTNAME); }, this);
    m_address->changed = [this](int part) { OnChangePart(part); };
    m_address->left = [this](int part) { OnKillfocusPart(part); };
    auto* names = Item<QListWidget>(IDC_NAMES);
    m_names = names;
    connect(names, &QListWidget::currentRowChanged, this, [this] { OnSelchangeNames(); });
    connect(names, &QListWidget::itemDoubleClicked, this, [this] { OnSelchangeNames(); });
    connect(Item<QPushButton>(IDC_ADD), &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(Item<QPushButton>(IDC_CHANGE), &QPushButton::clicked, this, [this] { OnChange(); });
    connect(Item<QPushButton>(IDC_REMOVE), &QPushButton::clicked, this, [this] { OnRemove(); });
}

void CHostnames::DoDataExchange(CDataExchange& dx) {
    ExchangeParts(dx, *this, m_parts);
    DDX_Text(dx, Item<QLineEdit>(IDC_HOSTNAME), m_hostName);
    DDV_MaxChars(dx, m_hostName, 256);
}

BOOL CHostnames::OnSetActive() {
    const BOOL result = CPropertyPage::OnSetActive();
    m_loaded = TRUE;
    // The names are read again on each activation; edits made earlier are included because leaving
    // the page saved them. Blocking the signals keeps the refill away from OnSelchangeNames.
    const QSignalBlocker quiet(m_names);
    m_names->clear();
    std::map<std::string, std::string> names;
    m_sheet.m_iniFile.GetSectionMap(kHostnames, names);
    for (const auto& [address, name] : names)
        InsertSortedNoCase(*m_names, ToQt(address + "\t" + name));
    return result;
}

void CHostnames::SaveChanges() {
    // A page never opened holds no names, and saving its empty list would replace the stored ones.
    if (!m_loaded)
        return;
    std::map<std::string, std::string> names;
    for (int i = 0; i < m_names->count(); ++i) {
        const std::string line = FromQt(m_names->item(i)->text());
        const auto tab = line.find('\t');
        // The address is the key, so of two lines with the same address the lower one's name is
        // stored.
        names[line.substr(0, tab)] =
            tab == std::string::npos ? std::string() : line.substr(tab + 1);
    }
    m_sheet.m_iniFile.DeleteKey(kHostnames, nullptr);
    m_sheet.m_iniFile.WriteSectionMap(kHostnames, names);
}

void CHostnames::OnChangePart(int part) {
    const auto p = static_cast<std::size_t>(part);
    // Looks at the edit directly, since only the length matters here; the members are brought up
    // to date when the field is left.
    if (Item<QLineEdit>(kAddressParts[p])->text().size() >= 3)
        m_address->MoveOn(part);
}

void CHostnames::OnKillfocusPart(int part) {
    if (!UpdateData(true))
        return;
    std::string& text = m_parts[static_cast<std::size_t>(part)];
    if (!text.empty()) {
        text = LeadingNumberText(text);
        UpdateData(false);
    }
}

void CHostnames::OnSelchangeNames() {
    const QListWidgetItem* line = m_names->currentItem();
    if (!line)
        return;
    const std::string text = FromQt(line->text());
    const auto tab = text.find('\t');
    m_hostName = AfterTab(text);
    m_parts = SplitAddress(text.substr(0, tab));
    UpdateData(false);
}

bool CHostnames::MakeLine(QString& line) {
    if (!UpdateData(true))
        return false;
    // A name and at least the first address part are required. Both Add and Change pass through
    // here, so neither can produce a line lacking one of them.
    if (m_hostName.empty() || m_parts[0].empty()) {
        Beep();
        return false;
    }
    NumberParts(m_parts);
    UpdateData(false);
    line = ToQt(JoinAddress(m_parts) + "\t" + m_hostName);
    return true;
}

void CHostnames::OnAdd() {
    QString line;
    if (!MakeLine(line))
        return;
    const QSignalBlocker quiet(m_names);
    // Inserted in sorted place, as in OnSetActive, so a new name appears where it would after a
    // reload.
    InsertSortedNoCase(*m_names, line);
    SetModified();
}

void CHostnames::OnChange() {
    const int row = m_names->currentRow();
    if (row < 0)
        return;
    QString line;
    if (!MakeLine(line))
        return;
    const QSignalBlocker quiet(m_names);
    m_names->item(row)->setText(line);
    SetModified();
}

void CHostnames::OnRemove() {
    const int row = m_names->currentRow();
    if (row < 0)
        return;
    const QSignalBlocker quiet(m_names);
    delete m_names->takeItem(row);
    SetModified();
}

// ---- CAccessSheet ----

CAccessSheet::CAccessSheet(UINT captionId, QWidget* parent, int firstPage)
    : QDialog(parent), m_hostRules(*this), m_ipRules(*this), m_hostnames(*this),
      m_firstPage(firstPage) {
    // The pages were created with a reference to a sheet still under construction. They only keep
    // it there; the tabs and settings they rely on later come from InitPages.
    setWindowTitle(ToQt(LoadString(captionId)));
    setModal(true);
    InitPages();
}

CAccessSheet::~CAccessSheet() {
    // The pages are members: take them out of the tabs before QObject deletes children.
    // Removing a tab makes another page current and hides pages: no handler may take
    // that for the operator's doing (it would save a page or read one never shown).
    if (m_tabs) {
        const QSignalBlocker quiet(m_tabs);
        while (m_tabs->count() > 0)
            m_tabs->removeTab(0);
    }
    // removeTab neither deletes a page nor gives up its parent, so each one is still a child of
    // the tab widget's stack until it is detached here.
    for (CPropertyPage* page :
         {static_cast<CPropertyPage*>(&m_hostRules), static_cast<CPropertyPage*>(&m_ipRules),
          static_cast<CPropertyPage*>(&m_hostnames)})
        page->setParent(nullptr);
}

void CAccessSheet::InitPages() {
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    // Tabs are added in GetPage's order, so a tab index, m_active and a GetPage index all mean the
    // same page.
    for (int i = 0; i < 3; ++i)
        m_tabs->addTab(GetPage(i), GetPage(i)->GetTitle());
    layout->addWidget(m_tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_apply = buttons->addButton("&Apply Now", QDialogButtonBox::ApplyRole);
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    // Push buttons in a dialog are auto-default, which lets the one with the focus answer the
    // Enter key; this turns that off for the sheet's own buttons.
    for (QAbstractButton* b : buttons->buttons()) {
        if (auto* push = qobject_cast<QPushButton*>(b))
            push->setAutoDefault(false);
    }
    m_apply->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    connect(m_apply, &QPushButton::clicked, this, [this] { OnApplyNow(); });
    connect(help, &QPushButton::clicked, this, [] { OpenHelpPage(kHelpHostAccess); });
    layout->addWidget(buttons);

    m_iniFile.SetPath(GetServerApp().GetAccessIniPath());
    // Without stored values checking is off and the default rule is to allow.
    m_accessEnabled = m_iniFile.GetBool(kSettings, "AccessEnabled", FALSE);
    m_defaultAccess = m_iniFile.GetBool(kSettings, "DefaultAccess", TRUE);
}

CPropertyPage* CAccessSheet::GetPage(int index) {
    switch (index) {
    case 0:
        return &m_hostRules;
    case 1:
        return &m_ipRules;
    case 2:
        return &m_hostnames;
    default:
        return nullptr;
    }
}

int CAccessSheet::DoModal() {
    m_result = 0;
    // The first page is loaded before the signal is connected and before the dialog is shown, so
    // it opens with its contents in place.
    SetActivePage(m_firstPage);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index != m_active)
            SetActivePage(index);
    });
    const int shown = platform::ExecDialog(*this);
    // m_result is set by OnOK and OnCancel. If the dialog ends some other way it is still 0, and
    // the result of ExecDialog is returned.
    return m_result != 0 ? m_result : shown;
}

// The one place where the page changes, whether from DoModal or a click on a tab. The order
// matters: the old page saves while m_active still names it, so that IsActive lets it pass on the
// shared settings, and only then does the new page load them.
void CAccessSheet::SetActivePage(int index) {
    CPropertyPage* next = GetPage(index);
    if (!next || index == m_active)
        return;
    if (CPropertyPage* current = GetPage(m_active))
        current->OnKillActive();
    m_active = index;
    next->OnSetActive();
    // Selecting the tab must not report back through currentChanged as if the operator had clicked
    // it.
    const QSignalBlocker quiet(m_tabs);
    m_tabs->setCurrentIndex(index);
}

void CAccessSheet::UpdateApplyNow() {
    if (!m_apply)
        return;
    bool modified = false;
    for (int i = 0; i < 3; ++i)
        modified = modified || GetPage(i)->IsModified();
    m_apply->setEnabled(modified);
}

void CAccessSheet::WriteSettings() {
    m_iniFile.WriteInt(kSettings, "AccessEnabled", m_accessEnabled ? 1 : 0);
    m_iniFile.WriteInt(kSettings, "DefaultAccess", m_defaultAccess ? 1 : 0);
}

void CAccessSheet::OnApplyNow() {
    for (int i = 0; i < 3; ++i) {
        GetPage(i)->SaveChanges();
        GetPage(i)->SetModified(false);
    }
    // Comes after the loop because the active rule page hands its settings to the sheet in
    // SaveChanges.
    WriteSettings();
}

void CAccessSheet::OnOK() {
    // Only the page in front needs saving, as the others were saved when they were left. The
    // shared settings are not written here but in RunHostAccess, once DoModal has returned IDOK.
    if (CPropertyPage* current = GetPage(m_active); current && !current->OnKillActive())
        return;
    m_result = platform::IDOK;
    done(QDialog::Accepted);
}

void CAccessSheet::OnCancel() {
    m_result = platform::IDCANCEL;
    done(QDialog::Rejected);
}

void RunHostAccess(QWidget* parent) {
    CAccessSheet sheet(IDS_HOST_ACCESS_TITLE, parent, 0);
    for (CRulesPage* page : {static_cast<CRulesPage*>(&sheet.m_hostRules),
                             static_cast<CRulesPage*>(&sheet.m_ipRules)}) {
        // Gives both rule pages the stored settings before either is shown; OnSetActive takes them
        // from the sheet again on each activation.
        page->m_enabled = sheet.m_accessEnabled;
        page->m_defaultAccess = sheet.m_defaultAccess;
    }
    if (sheet.DoModal() == platform::IDOK)
        sheet.WriteSettings();
}
