// CUseStyleDlg: writes a style's settings and margins into a queue's queue.ini.
#include "ui/usestyledlg.h"

#include "common/inifile.h"
#include "server/mainframe.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "ui/sortedinsert.h"
#include "ui/stylesdlg.h"
#include "ui/uitext.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <map>

namespace {

// The selected item's text of an editable list; "" when typed text names no item.
std::string SelectedText(const QComboBox* combo) {
    // In an editable combo box the current index stays on the last chosen item while the user
    // types, so the index alone could name an item no longer shown. With "Draft" chosen and the
    // text cut to "Dra", the two differ and the result is "".
    const int index = combo->currentIndex();
    if (index < 0 || combo->itemText(index) != combo->currentText())
        return {};
    return FromQt(combo->itemText(index));
}

} // namespace

CUseStyleDlg::CUseStyleDlg(QWidget* parent) : COptionDlg(parent, "Use Style", "usestyle.html") {}

BOOL CUseStyleDlg::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_styleList = Add(IDC_STYLES, new QComboBox(this));
    m_queueList = Add(IDC_QUEUES, new QComboBox(this));
    for (QComboBox* combo : {m_styleList, m_queueList}) {
        // The lists are editable, but NoInsert keeps Enter from adding typed text as a new item,
        // so the items remain the ones FillStyleLists supplied.
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
    }
    grid->addWidget(new QLabel("Use style:", this), 0, 0);
    grid->addWidget(m_styleList, 0, 1);
    grid->addWidget(new QLabel("Queue:", this), 1, 0);
    grid->addWidget(m_queueList, 1, 1);
    layout->addLayout(grid);
    AddButtons(layout);
    CenterWindow();

    std::map<std::string, std::string> styles;
    CIniFile(GetServerApp().GetStylesIniPath()).GetSectionMap("Styles", styles);
    FillStyleLists(nullptr, m_styleList, *m_queueList, styles);
    return TRUE;
}

// Copies the style's section into the queue's ini file, split over two sections. Without a valid
// style, queue and main frame it returns before any write and before the base OnOK.
void CUseStyleDlg::OnOK() {
    const std::string style = SelectedText(m_styleList);
    const std::string queue = SelectedText(m_queueList);
    CMainFrame* frame = GetMainFrame();
    if (style.empty() || queue.empty() || !frame)
        return;
    std::map<std::string, std::string> settings;
    CIniFile(GetServerApp().GetStylesIniPath()).GetSectionMap(style.c_str(), settings);
    // A queue's sequence number is its own: jobs are numbered from it.
    for (auto it = settings.begin(); it != settings.end();)
        it = CompareNoCase(it->first, "Seqno") == 0 ? settings.erase(it) : std::next(it);
    // Margin keys are moved out of settings so that each lands in one section only. A style with
    // Font, Top and units writes Font to "Settings", and Top and units to "Margins", with the key
    // spelling kept.
    std::map<std::string, std::string> margins;
    for (const char* key : {"Units", "Top", "Bottom", "Left", "Right"}) {
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            if (CompareNoCase(it->first, key) == 0) {
                // The entry is copied before the erase destroys it, and the break is needed
                // because the erase leaves the iterator invalid.
                margins.insert(*it);
                settings.erase(it);
                break;
            }
        }
    }
    CIniFile queueIni(frame->GetQueueMgr().GetQueueIniPath(queue));
    if (!settings.empty())
        queueIni.WriteSectionMap("Settings", settings);
    if (!margins.empty())
        queueIni.WriteSectionMap("Margins", margins);
    COptionDlg::OnOK();
}
