// CTelnetSetupDlg: how the jobs of one raw port are queued and what they look like.
#include "ui/telnetsetupdlg.h"

#include "common/inifile.h"
#include "common/stringtable.h"
#include "server/serverapp.h"
#include "server/stringids.h"
#include "ui/dataexchange.h"
#include "ui/sortedinsert.h"
#include "ui/uitext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Edits one section of the protocol ini file, the one named by m_protocol, which has to be set
// before the dialog opens because both loading and saving use it. OnInitDialog reads the keys into
// members and DoDataExchange shows them; OnOK runs the same exchange the other way, with range
// checks, and writes the members back. The print type and the queue bypass that exchange: their
// combo boxes are filled and read directly. PrintTypes links the letter in the file to the string
// id each print type item carries.
const CPrintType PrintTypes[5] = {{'f', IDS_PRINT_TYPE_FORMATTED},
                                  {'l', IDS_PRINT_TYPE_LITERAL},
                                  {'o', IDS_PRINT_TYPE_POSTSCRIPT},
                                  {'p', IDS_PRINT_TYPE_PR},
                                  {'r', IDS_PRINT_TYPE_FORTRAN}};

CTelnetSetupDlg::CTelnetSetupDlg(QWidget* parent)
    : COptionDlg(parent, "Telnet Setup", "telnetsetup.html") {}

BOOL CTelnetSetupDlg::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int row = 0;
    auto labelled = [&](const char* text, QWidget* control) {
        grid->addWidget(new QLabel(text, this), row, 0);
        grid->addWidget(control, row++, 1);
    };
    labelled("Setup for protocol:", Add(IDC_PROTOCOL, new QLabel(this)));
    auto* queues = Add(IDC_QUEUE, new QComboBox(this));
    queues->setEditable(true);
    queues->setInsertPolicy(QComboBox::NoInsert);
    labelled("Submit jobs to queue:", queues);
    auto* printTypes = Add(IDC_PRINT_TYPE, new QComboBox(this));
    // Its entries come after the layout first asked its size: it follows them.
    printTypes->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    labelled("Print type:", printTypes);
    labelled("Copies:", Add(IDC_COPIES, new QLineEdit(this)));
    labelled("Job name:", Add(IDC_JOB, new QLineEdit(this)));
    labelled("Title:", Add(IDC_TITLE, new QLineEdit(this)));
    labelled("User ID:", Add(IDC_USER_ID, new QLineEdit(this)));
    grid->addWidget(Add(IDC_USE_WIDTH, new QCheckBox("Use width:", this)), row, 0);
    grid->addWidget(Add(IDC_WIDTH, new QLineEdit(this)), row++, 1);
    grid->addWidget(Add(IDC_BANNER, new QCheckBox("Print banner page", this)), row++, 0, 1, 2);
    grid->addWidget(Add(IDC_QUEUE_PAGES, new QLineEdit(this)), row, 0);
    grid->addWidget(new QLabel("Queue pages before printing", this), row++, 1);
    grid->addWidget(Add(IDC_QUIET_PRINT, new QCheckBox("Print pages when quiet", this)), row++, 0,
                    1, 2);
    layout->addLayout(grid);
    AddButtons(layout);

    // The entry's section, with the defaults of a missing or empty key.
    const CIniFile ini(GetServerApp().GetProtocolIniPath());
    const char* section = m_protocol.c_str();
    m_protocolText = m_protocol;
    m_banner = ini.GetInt(section, "Banner", 0);
    m_copies = static_cast<std::uint16_t>(ini.GetInt(section, "Copies", 1));
    m_job = ini.GetString(section, "Job");
    m_title = ini.GetString(section, "Title");
    m_useWidth = ini.GetInt(section, "Use Width", 0);
    m_width = static_cast<std::uint16_t>(ini.GetInt(section, "Width", 80));
    m_userId = ini.GetString(section, "UserID");
    m_queuePages = ini.GetInt(section, "Queue Pages", 0);
    m_quietPrint = ini.GetInt(section, "Quiet Print", 1);
    UpdateData(false, [this](CDataExchange& dx) { DoDataExchange(dx); });

    // Print types in table order, each with its string id; the stored letter is selected.
    m_printTypes = Item<QComboBox>(IDC_PRINT_TYPE);
    const std::string printType = ini.GetString(section, "Print Type", "f");
    for (const CPrintType& type : PrintTypes) {
        const int index = InsertSortedNoCase(*m_printTypes, ToQt(LoadString(type.textId)));
        m_printTypes->setItemData(index, type.textId);
    }
    m_printTypes->setCurrentIndex(-1);
    for (const CPrintType& type : PrintTypes) {
        if (!printType.empty() && printType[0] == type.letter)
            m_printTypes->setCurrentIndex(m_printTypes->findData(type.textId));
    }
    if (m_printTypes->currentIndex() < 0)
        m_printTypes->setCurrentIndex(
            m_printTypes->findText(ToQt(LoadString(IDS_PRINT_TYPE_FORMATTED))));

    // Every defined queue; the stored one, else the first.
    const std::string queue = ini.GetString(section, "Queue");
    for (const std::string& name : GetServerApp().GetQueueNames()) {
        InsertSortedNoCase(*queues, ToQt(name));
    }
    queues->setCurrentIndex(
        queues->findText(ToQt(queue), Qt::MatchExactly | Qt::MatchCaseSensitive));
    if (queues->currentIndex() < 0 && queues->count() > 0)
        queues->setCurrentIndex(0);
    // Sized by what the lists now hold.
    CenterWindow();
    return TRUE;
}

// Copies must lie in 1 to 1023, the width in 1 to 32767 and the queued pages in 0 to 32767. The
// width is checked even when its check box is off.
void CTelnetSetupDlg::DoDataExchange(CDataExchange& dx) {
    DDX_Check(dx, Item<QCheckBox>(IDC_BANNER), m_banner);
    DDX_Text(dx, Item<QLineEdit>(IDC_COPIES), m_copies);
    DDV_MinMaxInt(dx, m_copies, 1, 1023);
    DDX_Text(dx, Item<QLineEdit>(IDC_JOB), m_job);
    DDX_Text(dx, Item<QLineEdit>(IDC_TITLE), m_title);
    DDX_Check(dx, Item<QCheckBox>(IDC_USE_WIDTH), m_useWidth);
    DDX_Text(dx, Item<QLineEdit>(IDC_USER_ID), m_userId);
    DDX_Text(dx, Item<QLineEdit>(IDC_WIDTH), m_width);
    DDV_MinMaxInt(dx, m_width, 1, 32767);
    if (!dx.m_bSaveAndValidate)
        Item<QLabel>(IDC_PROTOCOL)->setText(ToQt(m_protocolText));
    DDX_Text(dx, Item<QLineEdit>(IDC_QUEUE_PAGES), m_queuePages);
    DDV_MinMaxInt(dx, m_queuePages, 0, 32767);
    DDX_Check(dx, Item<QCheckBox>(IDC_QUIET_PRINT), m_quietPrint);
}

void CTelnetSetupDlg::OnOK() {
    // A field that fails its check stops here, before anything is written, and the dialog stays
    // open.
    if (!UpdateData(true, [this](CDataExchange& dx) { DoDataExchange(dx); }))
        return;
    CIniFile ini(GetServerApp().GetProtocolIniPath());
    const char* section = m_protocol.c_str();
    ini.WriteInt(section, "Banner", m_banner ? 1 : 0);
    ini.WriteString(section, "Copies", std::to_string(m_copies));
    ini.WriteString(section, "Job", m_job);
    ini.WriteString(section, "Title", m_title);
    ini.WriteInt(section, "Use Width", m_useWidth ? 1 : 0);
    ini.WriteString(section, "Width", std::to_string(m_width));
    ini.WriteString(section, "UserID", m_userId);
    ini.WriteInt(section, "Queue Pages", m_queuePages);
    ini.WriteInt(section, "Quiet Print", m_quietPrint ? 1 : 0);

    // Stored when no item is selected; otherwise the item's string id is looked up in PrintTypes
    // to get the letter back.
    std::string letter = "f";
    if (const int index = m_printTypes->currentIndex(); index >= 0) {
        for (const CPrintType& type : PrintTypes) {
            if (m_printTypes->itemData(index).toUInt() == type.textId)
                letter = std::string(1, type.letter);
        }
    }
    ini.WriteString(section, "Print Type", letter);

    // Only a listed queue counts; typed text that names none leaves the entry without one.
    std::string queue;
    if (const auto* queues = Item<QComboBox>(IDC_QUEUE)) {
        const int index = queues->currentIndex();
        // The index can still point at the last picked item while other text is typed. With
        // "laser" picked and "laser2" typed the texts differ, so an empty queue is written.
        if (index >= 0 && queues->itemText(index) == queues->currentText())
            queue = FromQt(queues->itemText(index));
    }
    ini.WriteString(section, "Queue", queue);
    COptionDlg::OnOK();
}
