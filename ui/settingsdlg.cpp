// CSettingsDlg: server-wide settings, applied to the running throttle and log at OK.
#include "ui/settingsdlg.h"

#include "common/inifile.h"
#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "server/mainframe.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "server/stringids.h"
#include "ui/dataexchange.h"
#include "ui/uitext.h"
#include "ui/windowpos.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Loads, edits and saves the settings that hold for the whole server. The constructor fills the
// members from the settings file, OnInitDialog builds the controls and shows the members in them,
// and OnOK reads them back. OnOK then works in a fixed order: range checks, the comparison of the
// two thresholds, the running main window, the file, and last the question about hiding. A failed
// check stops it before anything is applied or written.
constexpr const char* kSettings = "Settings";

} // namespace

// m_hidden is not loaded here and keeps its FALSE, so the check box starts clear.
CSettingsDlg::CSettingsDlg(QWidget* parent)
    : COptionDlg(parent, "Volen Settings", "settings.html") {
    const CIniFile ini(GetServerApp().GetIniPath());
    // The odd spelling of the threshold keys is the same in OnOK. Changed in one place only, the
    // saved value would no longer be found and the default would be used.
    m_maxThreshold = ini.GetInt(kSettings, "MaxWPMTHreshhold", 90);
    m_minThreshold = ini.GetInt(kSettings, "MinWPMTHreshhold", 10);
    m_logExpire = ini.GetInt(kSettings, "LogfileExpire", 7);
    m_logTimestamp = ini.GetInt(kSettings, "LogfileTimestamp", 15);
    m_logDirectory = GetServerApp().GetLogDirectory();
}

BOOL CSettingsDlg::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    // One row of a group: the text before the edit, the edit, the unit after it. The text
    // reads on into the edit, so it keeps to one line.
    auto row = [this](QGridLayout* grid, int line, const char* before, int id, const char* after) {
        grid->addWidget(new QLabel(before, this), line, 0);
        auto* edit = Add(id, new QLineEdit(this));
        edit->setMaximumWidth(60);
        grid->addWidget(edit, line, 1);
        grid->addWidget(new QLabel(after, this), line, 2);
    };

    auto* hidden = new QGroupBox("Hidden", this);
    auto* hiddenLayout = new QVBoxLayout(hidden);
    hiddenLayout->addWidget(Add(IDC_HIDDEN, new QCheckBox("Make Volen hidden", this)));
    hiddenLayout->addWidget(new QLabel("NOTE: If set, Volen may not be in the task list", this));
    layout->addWidget(hidden);

    auto* spooler = new QGroupBox("Windows Print Manager", this);
    auto* spoolerGrid = new QGridLayout(spooler);
    auto* note = new QLabel(
        "The Windows Print Manager is said to handle only 100 print requests at a time.", this);
    note->setWordWrap(true);
    spoolerGrid->addWidget(note, 0, 0, 1, 3);
    row(spoolerGrid, 1, "Volen stops submitting at", IDC_MAX_THRESHOLD, "jobs");
    row(spoolerGrid, 2, "Volen starts submitting again at", IDC_MIN_THRESHOLD, "jobs");
    layout->addWidget(spooler);

    auto* expiry = new QGroupBox("Log file expiration", this);
    auto* expiryGrid = new QGridLayout(expiry);
    row(expiryGrid, 0, "Volen will remove log files older than:", IDC_EXPIRE, "days");
    auto* dirRow = new QLabel("Volen keeps a log file for each day, currently in", this);
    expiryGrid->addWidget(dirRow, 1, 0, 1, 3);
    expiryGrid->addWidget(Add(IDC_LOG_DIR, new QLabel(this)), 2, 0, 1, 3);
    layout->addWidget(expiry);

    auto* stamp = new QGroupBox("Log file timestamp", this);
    auto* stampGrid = new QGridLayout(stamp);
    row(stampGrid, 0,
        "Volen will add a timestamp if it hasn't logged a message in this time period:",
        IDC_TIMESTAMP, "minutes");
    layout->addWidget(stamp);

    AddButtons(layout);
    UpdateData(false, [this](CDataExchange& dx) { DoDataExchange(dx); });
    CenterWindow();
    return TRUE;
}

// DDV_MinMaxInt is given only the value, so on saving it has to follow the DDX_Text that fills
// that value; placed before it, it would check the old one.
void CSettingsDlg::DoDataExchange(CDataExchange& dx) {
    DDX_Check(dx, Item<QCheckBox>(IDC_HIDDEN), m_hidden);
    DDX_Text(dx, Item<QLineEdit>(IDC_MAX_THRESHOLD), m_maxThreshold);
    // The two ranges leave room for a smaller minimum at either end: 2 goes with 1, and 99 with
    // 98. They do not compare the fields, so a maximum of 20 with a minimum of 50 passes here and
    // is caught in OnOK.
    DDV_MinMaxInt(dx, m_maxThreshold, 2, 99);
    DDX_Text(dx, Item<QLineEdit>(IDC_MIN_THRESHOLD), m_minThreshold);
    DDV_MinMaxInt(dx, m_minThreshold, 1, 98);
    DDX_Text(dx, Item<QLineEdit>(IDC_EXPIRE), m_logExpire);
    DDV_MinMaxInt(dx, m_logExpire, 1, 366);
    DDX_Text(dx, Item<QLineEdit>(IDC_TIMESTAMP), m_logTimestamp);
    // The upper limit of 1440 minutes is one full day.
    DDV_MinMaxInt(dx, m_logTimestamp, 1, 1440);
    // The log directory is for display only, so it is skipped when values are read back.
    if (!dx.m_bSaveAndValidate)
        Item<QLabel>(IDC_LOG_DIR)->setText(ToQt(m_logDirectory));
}

void CSettingsDlg::OnOK() {
    if (!UpdateData(true, [this](CDataExchange& dx) { DoDataExchange(dx); }))
        return;
    // Equal values are refused as well: with 50 and 50, submitting would stop and start at the
    // same count. The dialog stays open for a correction.
    if (m_maxThreshold <= m_minThreshold) {
        platform::AfxMessageBox(LoadString(IDS_THRESHOLDS_OUT_OF_ORDER),
                                platform::MB_ICONEXCLAMATION);
        return;
    }
    CMainFrame* frame = GetMainFrame();
    // Without a main window the values are still written to the file below.
    if (frame) {
        // The thresholds and the stamp interval take effect at once. The expiry in days is not
        // passed on here, only written to the file.
        frame->GetQueueMgr().SetThresholds(m_maxThreshold, m_minThreshold);
        frame->SetLogStampInterval(m_logTimestamp);
    }
    CIniFile ini(GetServerApp().GetIniPath());
    ini.WriteInt(kSettings, "MaxWPMTHreshhold", m_maxThreshold);
    ini.WriteInt(kSettings, "MinWPMTHreshhold", m_minThreshold);
    ini.WriteInt(kSettings, "LogfileExpire", m_logExpire);
    ini.WriteInt(kSettings, "LogfileTimestamp", m_logTimestamp);
    // This question comes after the writes, so Cancel affects hiding alone: the other settings
    // stay saved and the dialog closes either way.
    if (m_hidden) {
        const int answer = platform::AfxMessageBox(
            LoadString(IDS_HIDING_VOLEN), platform::MB_OKCANCEL | platform::MB_ICONINFORMATION);
        // Cancel keeps the window shown: the operator declined to hide it.
        if (answer == platform::IDOK && frame) {
            SetMainWindowHidden(TRUE, *frame);
            frame->hide();
        }
    }
    COptionDlg::OnOK();
}
