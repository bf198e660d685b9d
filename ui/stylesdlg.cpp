// CStylesDlg: adding, copying into, removing and renaming styles.
#include "ui/stylesdlg.h"

#include "common/inifile.h"
#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "server/mainframe.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "server/stringids.h"
#include "ui/dataexchange.h"
#include "ui/sortedinsert.h"
#include "ui/uitext.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Edits a set of named styles kept in the styles ini file. The Styles section maps a style's name
// to the queue it was copied from, and the settings themselves sit in a section named after the
// style. m_styles mirrors that map while the dialog is open: OnInitDialog loads it, the button
// handlers change it, and OnOK writes it back. Copying, removing and renaming also change the file
// at once, while an added name stays in memory until OnOK. UpdateUseStylesEntry then reads the
// file again to set a menu entry.
constexpr const char* kStyles = "Styles";
// The number the menu entry's action carries as its data; UpdateUseStylesEntry finds the entry by
// it.
constexpr UINT kUseStylesId = 32793;

std::string StylesIni() {
    return GetServerApp().GetStylesIniPath();
}

// Sections and keys ignore case, so styles that differ only in case would share one.
bool HasStyle(const std::map<std::string, std::string>& styles, const std::string& name) {
    // The map orders its keys by case, so find would miss "draft" when "Draft" is stored; hence
    // the walk over the entries.
    for (const auto& entry : styles) {
        if (CompareNoCase(entry.first, name) == 0)
            return true;
    }
    return false;
}

void Exclaim(UINT id) {
    platform::AfxMessageBox(LoadString(id), platform::MB_ICONEXCLAMATION);
}

} // namespace

// Either styleList or styleCombo may be null. The lists sort without case and the map sorts with
// it, so the first style is read back from the widget, not taken from styles.begin().
void FillStyleLists(QListWidget* styleList, QComboBox* styleCombo, QComboBox& queueList,
                    const std::map<std::string, std::string>& styles) {
    for (const auto& entry : styles) {
        if (styleList)
            InsertSortedNoCase(*styleList, ToQt(entry.first));
        if (styleCombo)
            InsertSortedNoCase(*styleCombo, ToQt(entry.first));
    }
    for (const std::string& queue : GetServerApp().GetQueueNames()) {
        InsertSortedNoCase(queueList, ToQt(queue));
    }
    // The queues are listed even without styles, but item(0) of an empty list is null, so the
    // selection below needs at least one style.
    if (styles.empty())
        return;
    std::string first;
    if (styleList) {
        styleList->setCurrentRow(0);
        first = FromQt(styleList->item(0)->text());
    } else if (styleCombo) {
        styleCombo->setCurrentIndex(0);
        first = FromQt(styleCombo->itemText(0));
    }
    const auto it = styles.find(first);
    // IDS_NONE is the source of a style that was added but not copied into. A source queue that is
    // no longer listed gives index -1, which leaves no queue selected.
    if (it != styles.end() && it->second != LoadString(IDS_NONE))
        queueList.setCurrentIndex(
            queueList.findText(ToQt(it->second), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// Works from the file, not from a dialog's map, so changes must be written before the call.
void UpdateUseStylesEntry() {
    CMainFrame* frame = GetMainFrame();
    if (!frame)
        return;
    std::vector<std::string> keys;
    const bool any = CIniFile(StylesIni()).GetKeys(kStyles, keys) > 0;
    if (auto* menu = frame->menuBar()->findChild<QMenu*>("systemMenu")) {
        for (QAction* action : menu->actions()) {
            if (action->data().toUInt() == kUseStylesId)
                action->setEnabled(any);
        }
    }
}

CStylesDlg::CStylesDlg(QWidget* parent) : COptionDlg(parent, "Styles", "styles.html") {}

BOOL CStylesDlg::OnInitDialog() {
    // The list on the left; on the right each label right above its control.
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Styles:", this));
    m_styleList = Add(IDC_STYLES, new QListWidget(this));
    left->addWidget(m_styleList, 1);
    columns->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel("Style name:", this));
    right->addWidget(Add(IDC_NAME, new QLineEdit(this)));
    auto* buttons = new QHBoxLayout;
    const std::pair<int, const char*> commands[] = {
        {IDC_ADD, "&Add"}, {IDC_REMOVE, "&Remove"}, {IDC_RENAME, "Re&name"}};
    for (const auto& [id, text] : commands)
        buttons->addWidget(Add(id, new QPushButton(text, this)));
    right->addLayout(buttons);
    right->addSpacing(12);
    right->addWidget(new QLabel("Copy attributes of queue to selected style:", this));
    auto* copyRow = new QHBoxLayout;
    m_queueList = Add(IDC_QUEUES, new QComboBox(this));
    m_queueList->setEditable(true);
    // Typed text does not become an item, so the items stay the defined queues and OnCopy can
    // check the text against them.
    m_queueList->setInsertPolicy(QComboBox::NoInsert);
    copyRow->addWidget(m_queueList, 1);
    copyRow->addWidget(Add(IDC_COPY, new QPushButton("&Copy", this)));
    right->addLayout(copyRow);
    right->addStretch(1);
    columns->addLayout(right, 1);
    layout->addLayout(columns);
    AddButtons(layout);
    CenterWindow();

    connect(m_styleList, &QListWidget::currentRowChanged, this, [this] { OnSelchangeStyles(); });
    // currentRowChanged stays silent when the current row is clicked again; the double click puts
    // its name back into an edited name field.
    connect(m_styleList, &QListWidget::itemDoubleClicked, this, [this] { OnSelchangeStyles(); });
    connect(Item<QPushButton>(IDC_ADD), &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(Item<QPushButton>(IDC_COPY), &QPushButton::clicked, this, [this] { OnCopy(); });
    connect(Item<QPushButton>(IDC_REMOVE), &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(Item<QPushButton>(IDC_RENAME), &QPushButton::clicked, this, [this] { OnRename(); });

    CIniFile(StylesIni()).GetSectionMap(kStyles, m_styles);
    // Holds until the function returns, so selecting the first row does not run OnSelchangeStyles
    // and the name field is left as it is.
    const QSignalBlocker quiet(m_styleList);
    FillStyleLists(m_styleList, nullptr, *m_queueList, m_styles);
    return TRUE;
}

void CStylesDlg::DoDataExchange(CDataExchange& dx) {
    DDX_Text(dx, Item<QLineEdit>(IDC_NAME), m_styleName);
}

void CStylesDlg::OnSelchangeStyles() {
    const QListWidgetItem* line = m_styleList->currentItem();
    if (!line)
        return;
    m_styleName = FromQt(line->text());
    UpdateData(false, [this](CDataExchange& dx) { DoDataExchange(dx); });
}

void CStylesDlg::OnAdd() {
    if (!UpdateData(true, [this](CDataExchange& dx) { DoDataExchange(dx); }) || m_styleName.empty())
        return;
    if (HasStyle(m_styles, m_styleName)) {
        Exclaim(IDS_STYLE_EXISTS);
        return;
    }
    // A name that cannot be a key of [Styles] and a section of its own is refused.
    if (!IsUsableIniName(m_styleName, kStyles)) {
        QApplication::beep();
        return;
    }
    const QSignalBlocker quiet(m_styleList);
    InsertSortedNoCase(*m_styleList, ToQt(m_styleName));
    // The new style has no source queue yet. Its entry reaches the Styles section in OnOK, its
    // settings section when OnCopy fills it.
    m_styles[m_styleName] = LoadString(IDS_NONE);
}

void CStylesDlg::OnCopy() {
    const QListWidgetItem* line = m_styleList->currentItem();
    const std::string style = line ? FromQt(line->text()) : std::string();
    // The queue picked or typed; a typed name is a queue's only when one has it.
    const std::string typed = FromQt(m_queueList->currentText().trimmed());
    std::string queue;
    // Takes the name as the list spells it: typing "LASER" with a queue "laser" gives "laser". The
    // loop ends at the first match.
    for (int i = 0; i < m_queueList->count() && queue.empty(); ++i) {
        if (CompareNoCase(FromQt(m_queueList->itemText(i)), typed) == 0)
            queue = FromQt(m_queueList->itemText(i));
    }
    CMainFrame* frame = GetMainFrame();
    if (style.empty() || queue.empty() || !frame) {
        Exclaim(IDS_SELECT_STYLE_AND_QUEUE);
        return;
    }
    const CIniFile queueIni(frame->GetQueueMgr().GetQueueIniPath(queue));
    std::map<std::string, std::string> settings;
    queueIni.GetSectionMap("Settings", settings);
    // Keys compare without case in the file: drop Seqno however it is spelled.
    for (auto it = settings.begin(); it != settings.end();) {
        it = CompareNoCase(it->first, "Seqno") == 0 ? settings.erase(it) : std::next(it);
    }
    // Read into the same map after the Seqno loop, so that loop sees the keys of Settings alone
    // and the style gets one section for both.
    queueIni.GetSectionMap("Margins", settings);
    CIniFile(StylesIni()).WriteSectionMap(style.c_str(), settings);
    // The settings are in the file by now, but the link to the source queue waits for OnOK.
    m_styles[style] = queue;
}

void CStylesDlg::OnRemove() {
    const QListWidgetItem* line = m_styleList->currentItem();
    if (!line)
        return;
    // A copy, because deleting the item below leaves line dangling while the name is still needed
    // for the map and the file.
    const std::string style = FromQt(line->text());
    CMsgString question;
    question.AppendFormatId(IDS_CONFIRM_REMOVE_STYLE, style.c_str());
    if (platform::AfxMessageBox(question, platform::MB_YESNO | platform::MB_ICONQUESTION) !=
        platform::IDYES)
        return;
    {
        // Taking the current item moves the selection; unblocked, OnSelchangeStyles would run in
        // the middle of the removal. takeItem hands the item over, so it is deleted here.
        const QSignalBlocker quiet(m_styleList);
        delete m_styleList->takeItem(m_styleList->currentRow());
    }
    m_styles.erase(style);
    CIniFile ini(StylesIni());
    // A null key stands for the whole section, here the style's settings; the next call drops its
    // entry in Styles.
    ini.DeleteKey(style.c_str(), nullptr);
    ini.DeleteKey(kStyles, style.c_str());
}

void CStylesDlg::OnRename() {
    const QListWidgetItem* line = m_styleList->currentItem();
    if (!line)
        return;
    const std::string old = FromQt(line->text());
    if (!UpdateData(true, [this](CDataExchange& dx) { DoDataExchange(dx); }) || m_styleName.empty())
        return;
    // HasStyle ignores case, so renaming "draft" to "Draft" is refused like any other name in use.
    if (m_styleName == old || HasStyle(m_styles, m_styleName)) {
        Exclaim(IDS_STYLE_EXISTS);
        return;
    }
    if (!IsUsableIniName(m_styleName, kStyles)) {
        QApplication::beep();
        return;
    }
    {
        const QSignalBlocker quiet(m_styleList);
        delete m_styleList->takeItem(m_styleList->currentRow());
        // The new name may sort elsewhere, so the row returned by the insertion is selected and
        // the renamed style stays current.
        m_styleList->setCurrentRow(InsertSortedNoCase(*m_styleList, ToQt(m_styleName)));
    }
    CIniFile ini(StylesIni());
    ini.MoveSection(old.c_str(), m_styleName.c_str());
    ini.RenameKey(kStyles, old.c_str(), m_styleName.c_str());
    // Read before the erase, which would lose the source queue.
    const std::string source = m_styles[old];
    m_styles.erase(old);
    m_styles[m_styleName] = source;
}

void CStylesDlg::OnOK() {
    {
        // The section is emptied first, or names no longer in m_styles would survive in it. The
        // block ends this CIniFile before UpdateUseStylesEntry opens the same file.
        CIniFile ini(StylesIni());
        ini.DeleteKey(kStyles, nullptr);
        ini.WriteSectionMap(kStyles, m_styles);
    }
    UpdateUseStylesEntry();
    COptionDlg::OnOK();
}
