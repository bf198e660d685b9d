// CProtocolsDlg: the listening protocol entries, their raw-port sections and the restart.
#include "ui/protocolsdlg.h"

#include "common/inifile.h"
#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "server/mainframe.h"
#include "server/serverapp.h"
#include "server/serversockets.h"
#include "server/stringids.h"
#include "ui/dataexchange.h"
#include "ui/notifycombo.h"
#include "ui/sortedinsert.h"
#include "ui/telnetsetupdlg.h"
#include "ui/uitext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace {

// OnInitDialog reads this section and OnOK rewrites it, with keys Proto1, Proto2 and so on.
constexpr const char* kProtocols = "Protocols";

std::string ProtocolIni() {
    return GetServerApp().GetProtocolIniPath();
}

// The decimal value at the start of text, as atoi reads it, bounded so it cannot wrap.
long LeadingNumber(const std::string& text) {
    // Text without digits gives 0 and a negative number -1, so callers test for > 0. A number too
    // large for long saturates in strtol and is then cut to 1000000, still above the highest port,
    // 65535.
    const long v = std::strtol(text.c_str(), nullptr, 10);
    return std::clamp(v, -1L, 1000000L);
}

void Exclaim(const std::string& text) {
    platform::AfxMessageBox(text, platform::MB_ICONEXCLAMATION);
}

bool AskYesNo(const std::string& text) {
    return platform::AfxMessageBox(text, platform::MB_YESNO | platform::MB_ICONQUESTION) ==
           platform::IDYES;
}

} // namespace

// Matches "lpd" anywhere in the entry, with case: "lpd:515" is an LPD entry, "telnet:9100" is a
// raw port.
bool IsLpdEntry(const std::string& entry) {
    return entry.find("lpd") != std::string::npos;
}

CProtocolsDlg::CProtocolsDlg(QWidget* parent)
    : COptionDlg(parent, "Server Protocols", "protocols.html") {}

// ---- Building ----

BOOL CProtocolsDlg::OnInitDialog() {
    // The list on the left; on the right each label right above its control.
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Current protocols:", this));
    left->addWidget(Add(IDC_PROTOCOLS, new QListWidget(this)), 1);
    columns->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel("Protocol type:", this));
    right->addWidget(Add(IDC_TYPE, new CNotifyComboBox(this)));
    right->addWidget(new QLabel("TCP/IP port:", this));
    right->addWidget(Add(IDC_PORT, new QLineEdit(this)));
    auto* buttons = new QHBoxLayout;
    const std::pair<int, const char*> commands[] = {
        {IDC_ADD, "&Add"}, {IDC_CHANGE, "&Change"}, {IDC_DELETE, "&Delete"}, {IDC_SETUP, "&Setup"}};
    for (const auto& [id, text] : commands)
        buttons->addWidget(Add(id, new QPushButton(text, this)));
    right->addLayout(buttons);
    right->addStretch(1);
    columns->addLayout(right, 1);
    layout->addLayout(columns);
    AddButtons(layout);

    // The framework's initialisation: the port edit shows 0.
    UpdateData(false, [this](CDataExchange& dx) { DoDataExchange(dx); });
    m_modified = FALSE;
    m_protocols = Item<QListWidget>(IDC_PROTOCOLS);
    m_types = qobject_cast<CNotifyComboBox*>(GetDlgItem(IDC_TYPE));
    if (!m_protocols || !m_types) {
        platform::AfxMessageBox(m_protocols ? "Can't get the ID of the supported protocols list"
                                            : "Can't get the ID of the current protocols list",
                                platform::MB_ICONSTOP);
        return FALSE;
    }
    for (const char* type : {"lpd", "telnet"})
        InsertSortedNoCase(*m_types, type);
    SelectType("lpd");

    connect(m_protocols, &QListWidget::currentRowChanged, this, [this] { OnSelchangeProtocols(); });
    connect(m_types, &CNotifyComboBox::CloseUp, this, [this] { OnCloseupType(); });
    connect(Item<QPushButton>(IDC_ADD), &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(Item<QPushButton>(IDC_CHANGE), &QPushButton::clicked, this, [this] { OnChange(); });
    connect(Item<QPushButton>(IDC_DELETE), &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(Item<QPushButton>(IDC_SETUP), &QPushButton::clicked, this, [this] { OnSetup(); });

    // The stored entries; a malformed one is logged and left out.
    const CIniFile ini(ProtocolIni());
    for (int n = 1;; ++n) {
        const std::string entry = ini.GetString(kProtocols, ("Proto" + std::to_string(n)).c_str());
        if (entry.empty())
            break;
        const auto colon = entry.find(':');
        const bool ok = colon != std::string::npos && colon > 0 &&
                        LeadingNumber(entry.substr(colon + 1)) > 0 &&
                        (IsLpdEntry(entry) || IsUsableIniName(entry, kProtocols));
        if (!ok) {
            CMsgString msg;
            msg.AppendFormatId(IDS_BAD_PROTOCOL_STRING, entry.c_str());
            if (CMainFrame* frame = GetMainFrame())
                frame->WriteLog(msg, LOG_ERROR);
            continue;
        }
        const QSignalBlocker quiet(m_protocols);
        InsertSortedNoCase(*m_protocols, ToQt(entry));
        m_entries.push_back(entry);
    }
    // The line shown selected has its type and port in the fields: with one line, selecting
    // it again would never load them.
    if (m_protocols->count() > 0) {
        {
            const QSignalBlocker quiet(m_protocols);
            m_protocols->setCurrentRow(0);
        }
        OnSelchangeProtocols();
    }
    CenterWindow();
    return TRUE;
}

void CProtocolsDlg::DoDataExchange(CDataExchange& dx) {
    DDX_Text(dx, Item<QLineEdit>(IDC_PORT), m_port);
    // Zero passes here because the dialog opens with it; CheckedEntry refuses it when an entry is
    // to be built.
    DDV_MinMaxInt(dx, m_port, 0, 65535);
}

void CProtocolsDlg::SelectType(const std::string& type) {
    // A type missing from the list gives index -1: the combo box shows no choice and m_type
    // becomes empty, which CheckedEntry answers by asking for a type.
    const int index = m_types->findText(ToQt(type), Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_types->setCurrentIndex(index);
    m_type = index >= 0 ? type : std::string();
}

int CProtocolsDlg::FindLine(const std::string& text) const {
    for (int i = 0; i < m_protocols->count(); ++i) {
        if (CompareNoCase(FromQt(m_protocols->item(i)->text()), text) == 0)
            return i;
    }
    return -1;
}

// ---- Controls ----

void CProtocolsDlg::OnSelchangeProtocols() {
    const QListWidgetItem* item = m_protocols->currentItem();
    if (!item)
        return;
    const std::string line = FromQt(item->text());
    // In "telnet:9100" the colon is at 6, which gives port 9100 and type "telnet".
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
        Exclaim("Bogus protocol " + line);
        return;
    }
    const long port = LeadingNumber(line.substr(colon + 1));
    // A port that does not fit, as in "telnet:70000", becomes 0 instead of wrapping to 4464, and
    // CheckedEntry then refuses it.
    m_port = port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
    SelectType(line.substr(0, colon));
    UpdateData(false, [this](CDataExchange& dx) { DoDataExchange(dx); });
}

void CProtocolsDlg::OnCloseupType() {
    if (m_types->currentIndex() >= 0)
        m_type = FromQt(m_types->currentText());
}

std::string CProtocolsDlg::CheckedEntry() {
    // Brings the edit's text into m_port before the tests below. Port 9100 with type "telnet" ends
    // as "telnet:9100"; callers must stop on an empty result.
    if (!UpdateData(true, [this](CDataExchange& dx) { DoDataExchange(dx); }))
        return {};
    if (m_port == 0) {
        Exclaim(LoadString(IDS_PORT_MUST_BE_POSITIVE));
        return {};
    }
    if (m_type.empty()) {
        Exclaim(LoadString(IDS_SELECT_PROTOCOL_TYPE));
        return {};
    }
    return m_type + ":" + std::to_string(m_port);
}

void CProtocolsDlg::OnAdd() {
    const std::string entry = CheckedEntry();
    if (entry.empty())
        return;
    if (FindLine(entry) >= 0) {
        CMsgString msg;
        msg.AppendFormatId(IDS_PROTOCOL_ALREADY_DEFINED, m_type.c_str(), static_cast<int>(m_port));
        Exclaim(msg);
        return;
    }
    m_modified = TRUE;
    {
        // Blocked so that a change of the current row cannot run OnSelchangeProtocols, which would
        // overwrite m_type before the telnet test below.
        const QSignalBlocker quiet(m_protocols);
        InsertSortedNoCase(*m_protocols, ToQt(entry));
    }
    m_entries.push_back(entry);
    if (m_type == "telnet")
        RunTelnetSetup(entry);
}

void CProtocolsDlg::OnChange() {
    const std::string entry = CheckedEntry();
    if (entry.empty())
        return;
    // The entry being changed is in the list as well, so Change with port and type untouched ends
    // here as already defined.
    if (FindLine(entry) >= 0) {
        CMsgString msg;
        msg.AppendFormatId(IDS_PROTOCOL_ALREADY_DEFINED, m_type.c_str(), static_cast<int>(m_port));
        Exclaim(msg);
        return;
    }
    // Without a current protocol there is nothing to change.
    const int row = m_protocols->currentRow();
    if (row < 0)
        return;
    // Copied, because the list item is deleted below while its text is still needed to find the
    // old section.
    const std::string old = FromQt(m_protocols->item(row)->text());
    CMsgString question;
    question.AppendFormatId(IDS_CONFIRM_CHANGE_PROTOCOL, old.c_str(), entry.c_str());
    if (!AskYesNo(question))
        return;

    m_modified = TRUE;
    // The new entry takes the old one's place, so it keeps its position among the ProtoN keys when
    // OnOK writes them.
    std::replace(m_entries.begin(), m_entries.end(), old, entry);
    {
        // takeItem hands the item to the caller, hence the delete. While the row is out, blocked
        // signals keep the fields from being reloaded from a neighbouring row.
        const QSignalBlocker quiet(m_protocols);
        delete m_protocols->takeItem(row);
        m_protocols->insertItem(row, ToQt(entry));
        m_protocols->setCurrentRow(row);
    }
    // The raw-port section follows the entry.
    const bool wasLpd = IsLpdEntry(old);
    const bool isLpd = IsLpdEntry(entry);
    // Raw-port entries have a section of their own, LPD entries none. From lpd:515 to telnet:9100
    // the section must be set up; the other way round it is dropped; from telnet:9100 to
    // telnet:9101 it moves, which keeps its settings; from lpd to lpd nothing is touched.
    if (wasLpd && !isLpd) {
        RunTelnetSetup(entry);
    } else if (!wasLpd && isLpd) {
        CIniFile(ProtocolIni()).DeleteKey(old.c_str(), nullptr);
    } else if (!wasLpd && !isLpd) {
        CIniFile(ProtocolIni()).MoveSection(old.c_str(), entry.c_str());
    }
}

void CProtocolsDlg::OnDelete() {
    const QListWidgetItem* item = m_protocols->currentItem();
    const std::string line = item ? FromQt(item->text()) : std::string();
    if (line.empty()) {
        Exclaim(LoadString(IDS_SELECT_PROTOCOL_TO_DELETE));
        return;
    }
    CMsgString question;
    question.AppendFormatId(IDS_CONFIRM_DELETE_PROTOCOL, line.c_str());
    if (!AskYesNo(question))
        return;
    m_modified = TRUE;
    if (!IsLpdEntry(line))
        CIniFile(ProtocolIni()).DeleteKey(line.c_str(), nullptr);
    if (const auto it = std::find(m_entries.begin(), m_entries.end(), line); it != m_entries.end())
        m_entries.erase(it);
    // With signals blocked the port and type fields are not reloaded from the row that becomes
    // current next.
    const QSignalBlocker quiet(m_protocols);
    delete m_protocols->takeItem(m_protocols->currentRow());
}

void CProtocolsDlg::OnSetup() {
    // Works on the entry spelled by the port and type fields, which need not be the highlighted
    // row.
    const std::string entry = CheckedEntry();
    if (entry.empty())
        return;
    if (m_type.find("lpd") != std::string::npos) {
        platform::AfxMessageBox(LoadString(IDS_LPD_NEEDS_NO_SETUP), platform::MB_ICONINFORMATION);
        return;
    }
    RunTelnetSetup(entry);
}

void CProtocolsDlg::RunTelnetSetup(const std::string& entry) {
    // How the dialog ended is not looked at. The file is read afterwards, so what counts is
    // whether the entry's section names a queue, set now or earlier.
    CTelnetSetupDlg dlg;
    dlg.SetProtocol(entry);
    dlg.DoModal();
    // Asked once, never in a loop: with no queue defined, or after Cancel, the operator
    // could not leave otherwise. The raw-port receiver refuses jobs of an entry without one.
    if (CIniFile(ProtocolIni()).GetString(entry.c_str(), "Queue").empty())
        Exclaim(LoadString(IDS_SELECT_A_QUEUE));
}

// ---- Ending ----

void CProtocolsDlg::OnOK() {
    if (!UpdateData(true, [this](CDataExchange& dx) { DoDataExchange(dx); }))
        return;
    if (m_modified) {
        CIniFile ini(ProtocolIni());
        // Emptied before writing: when three entries shrink to two, an old Proto3 would otherwise
        // be read back the next time.
        ini.DeleteKey(kProtocols, nullptr);
        // Numbering starts at 1 and leaves no gap, since the loop in OnInitDialog stops at the
        // first missing number.
        int n = 1;
        for (const std::string& entry : m_entries)
            ini.WriteString(kProtocols, ("Proto" + std::to_string(n++)).c_str(), entry);
    }
    // Asked even when nothing was changed, so OK can also serve just to restart the sockets. It
    // comes after the write, when the file already holds the new list.
    if (AskYesNo(LoadString(IDS_RESTART_PROTOCOLS_NOW))) {
        if (CMainFrame* frame = GetMainFrame(); frame && frame->GetServerSockets()) {
            // Closed before the new ones are created, as a port still held by a listening socket
            // can generally not be bound again.
            frame->GetServerSockets()->CloseSockets();
            frame->GetServerSockets()->CreateSockets(frame->GetSafeHwnd());
        }
    }
    COptionDlg::OnOK();
}

void CProtocolsDlg::OnCancel() {
    COptionDlg::OnCancel();
}
