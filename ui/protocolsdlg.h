// CProtocolsDlg: the "Server Protocols" dialog over [Protocols] of protocol.ini, with the
// restart of the listening sockets.
//
// Design notes:
// - m_entries is the list OK writes, in [Protocols] order; the list box shows it sorted.
// - Raw-port entry sections change at once (setup, change, delete); [Protocols] only at OK.
#pragma once

#include "ui/optiondlg.h"

#include <cstdint>
#include <string>
#include <vector>

class CDataExchange;
class CNotifyComboBox;
class QListWidget;

class CProtocolsDlg : public COptionDlg {
    Q_OBJECT

public:
    static constexpr int IDD = 279;
    static constexpr int IDC_PORT = 1046;
    static constexpr int IDC_PROTOCOLS = 1144;
    static constexpr int IDC_TYPE = 1145;
    static constexpr int IDC_ADD = 1147;
    static constexpr int IDC_CHANGE = 1148;
    static constexpr int IDC_DELETE = 1149;
    static constexpr int IDC_SETUP = 1150;

    explicit CProtocolsDlg(QWidget* parent = nullptr);

    std::uint16_t m_port = 0;
    BOOL m_modified = FALSE;
    std::vector<std::string> m_entries;
    QListWidget* m_protocols = nullptr;
    CNotifyComboBox* m_types = nullptr;
    std::string m_type;

    void OnSelchangeProtocols();
    void OnCloseupType();
    void OnAdd();
    void OnChange();
    void OnDelete();
    void OnSetup();
    void OnOK() override;
    void OnCancel() override;

    // Runs the raw-port setup of one entry; see the manual for how it ends.
    static void RunTelnetSetup(const std::string& entry);

protected:
    BOOL OnInitDialog() override;

private:
    void DoDataExchange(CDataExchange& dx);
    // The checks Add, Change and Setup share; the entry text they build, or "" when one failed.
    std::string CheckedEntry();
    void SelectType(const std::string& type);
    int FindLine(const std::string& text) const;
};

// TRUE for an entry the LPD protocol serves; every other entry is a raw port.
bool IsLpdEntry(const std::string& entry);
