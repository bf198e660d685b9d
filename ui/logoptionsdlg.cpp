// CLogOptionsDlg: the log flags, handed to the application at once and kept in the settings file.
#include "ui/logoptionsdlg.h"

#include "common/inifile.h"
#include "server/serverapp.h"
#include "ui/dataexchange.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QVBoxLayout>

// Edits copies of the application's log flags and applies them together on OK. The constructor
// loads the copies, OnInitDialog builds the check boxes and fills them, and DoDataExchange moves
// values between boxes and members in either direction. OnOK reads the boxes back, then updates
// both the application and its settings file.
CLogOptionsDlg::CLogOptionsDlg(QWidget* parent)
    : COptionDlg(parent, "Log Options", "logoptions.html") {
    const CServerApp& app = GetServerApp();
    m_network = app.m_logNetwork;
    m_networkHi = app.m_logNetworkHi;
    m_printHi = app.m_logPrintHi;
    m_print = app.m_logPrint;
    m_queue = app.m_logQueue;
    m_queueHi = app.m_logQueueHi;
    m_saveControlFile = app.m_saveControlFile;
}

BOOL CLogOptionsDlg::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // Each entry makes one grid row, with the area's switch in column 0 and its detail switch in
    // column 1.
    const struct {
        int area, detail;
        const char* text;
    } rows[] = {{IDC_NETWORK, IDC_NETWORK_HI, "Enable network logging"},
                {IDC_PRINT, IDC_PRINT_HI, "Enable print logging"},
                {IDC_QUEUE, IDC_QUEUE_HI, "Enable queue logging"}};
    int row = 0;
    for (const auto& r : rows) {
        grid->addWidget(Add(r.area, new QCheckBox(r.text, this)), row, 0);
        grid->addWidget(Add(r.detail, new QCheckBox("High detail", this)), row, 1);
        ++row;
    }
    // The loop leaves row at 3, so this box takes the fourth row and spans both columns.
    grid->addWidget(Add(IDC_SAVE_CONTROL, new QCheckBox("Save control file from host", this)), row,
                    0, 1, 2);
    layout->addLayout(grid);
    AddButtons(layout);
    // The boxes must exist by now, since the exchange looks each of them up by its id.
    UpdateData(false, [this](CDataExchange& dx) { DoDataExchange(dx); });
    CenterWindow();
    return TRUE;
}

void CLogOptionsDlg::DoDataExchange(CDataExchange& dx) {
    DDX_Check(dx, Item<QCheckBox>(IDC_NETWORK), m_network);
    DDX_Check(dx, Item<QCheckBox>(IDC_NETWORK_HI), m_networkHi);
    DDX_Check(dx, Item<QCheckBox>(IDC_PRINT_HI), m_printHi);
    DDX_Check(dx, Item<QCheckBox>(IDC_PRINT), m_print);
    DDX_Check(dx, Item<QCheckBox>(IDC_QUEUE), m_queue);
    DDX_Check(dx, Item<QCheckBox>(IDC_QUEUE_HI), m_queueHi);
    DDX_Check(dx, Item<QCheckBox>(IDC_SAVE_CONTROL), m_saveControlFile);
}

void CLogOptionsDlg::OnOK() {
    // A failed exchange leaves the dialog open with neither the application nor the file changed.
    if (!UpdateData(true, [this](CDataExchange& dx) { DoDataExchange(dx); }))
        return;
    CServerApp& app = GetServerApp();
    CIniFile ini(app.GetIniPath());
    // The running objects take each flag at once; the file keeps it for the next start.
    const struct {
        // A reference, so the assignment in the loop below reaches the application's own member
        // and not a copy in the table.
        BOOL& appFlag;
        BOOL value;
        const char* key;
    } flags[] = {{app.m_logNetwork, m_network, "LogNetwork"},
                 {app.m_logNetworkHi, m_networkHi, "LogNetworkHi"},
                 {app.m_logPrint, m_print, "LogPrint"},
                 {app.m_logPrintHi, m_printHi, "LogPrintHi"},
                 {app.m_logQueue, m_queue, "LogQueue"},
                 {app.m_logQueueHi, m_queueHi, "LogQueueHi"},
                 {app.m_saveControlFile, m_saveControlFile, "SaveControlFile"}};
    for (const auto& f : flags) {
        // BOOL is an integer type, so a nonzero value is brought to TRUE here and to 1 in the
        // file.
        f.appFlag = f.value ? TRUE : FALSE;
        ini.WriteInt("LogOptions", f.key, f.value ? 1 : 0);
    }
    // The base class handles OK last, once the flags have been applied and written.
    COptionDlg::OnOK();
}
