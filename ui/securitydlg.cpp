// CSecurityDlg: the LPD security relaxations, read and written in the settings file.
#include "ui/securitydlg.h"

#include "common/inifile.h"
#include "server/serverapp.h"
#include "ui/dataexchange.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

// Edits two switches of the [Security] section. The constructor loads them from the settings file
// into members, OnInitDialog builds the check boxes and shows the members in them, and OnOK reads
// the boxes back and writes the file. DoDataExchange serves both directions, as the flag given to
// UpdateData decides.
CSecurityDlg::CSecurityDlg(QWidget* parent) : COptionDlg(parent, "Security", "security.html") {
    const CIniFile ini(GetServerApp().GetIniPath());
    m_AFINET = ini.GetInt("Security", "AFINET", 0);
    m_Port = ini.GetInt("Security", "Port", 0);
}

BOOL CSecurityDlg::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel("These options allow you to relax certain restrictions and may allow "
                            "you to use some print clients. Check the log file to see if you "
                            "should set these.",
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(Add(IDC_AFINET, new QCheckBox("Relax the &AF_INET requirement", this)));
    layout->addWidget(Add(IDC_PORT, new QCheckBox("Relax the 'port in range' requirement", this)));
    AddButtons(layout);
    // This follows the Add calls because DoDataExchange finds the check boxes through their ids.
    UpdateData(false, [this](CDataExchange& dx) { DoDataExchange(dx); });
    CenterWindow();
    return TRUE;
}

void CSecurityDlg::DoDataExchange(CDataExchange& dx) {
    DDX_Check(dx, Item<QCheckBox>(IDC_AFINET), m_AFINET);
    DDX_Check(dx, Item<QCheckBox>(IDC_PORT), m_Port);
}

void CSecurityDlg::OnOK() {
    // A failed exchange leaves the dialog open and the settings file untouched.
    if (!UpdateData(true, [this](CDataExchange& dx) { DoDataExchange(dx); }))
        return;
    CIniFile ini(GetServerApp().GetIniPath());
    ini.WriteInt("Security", "AFINET", static_cast<std::int16_t>(m_AFINET));
    ini.WriteInt("Security", "Port", static_cast<std::int16_t>(m_Port));
    // The base class finishes the dialog after both values have been handed to the file.
    COptionDlg::OnOK();
}
