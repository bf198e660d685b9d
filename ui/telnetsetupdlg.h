// CTelnetSetupDlg: the "Telnet Setup" dialog, the section of one raw-port entry in protocol.ini.
#pragma once

#include "ui/optiondlg.h"

#include <cstdint>
#include <string>

// Declares a dialog for one ini section and the print type table it shares with other code. The
// caller names the section with SetProtocol before opening the dialog; the members then carry the
// values between the file and the controls until OnOK writes them.
class CDataExchange;
class QComboBox;

// One print type: the control-file letter stored and the string id of its text.
struct CPrintType {
    char letter;
    UINT textId;
};
// The bound belongs to the declaration, so other sources can loop over the table with a range for.
extern const CPrintType PrintTypes[5];

class CTelnetSetupDlg : public COptionDlg {
    Q_OBJECT

public:
    static constexpr int IDD = 281;
    static constexpr int IDC_USER_ID = 1003;
    static constexpr int IDC_TITLE = 1005;
    static constexpr int IDC_WIDTH = 1084;
    static constexpr int IDC_QUEUE = 1151;
    static constexpr int IDC_BANNER = 1153;
    static constexpr int IDC_JOB = 1154;
    static constexpr int IDC_USE_WIDTH = 1155;
    static constexpr int IDC_PRINT_TYPE = 1157;
    static constexpr int IDC_COPIES = 1158;
    static constexpr int IDC_PROTOCOL = 1159;
    static constexpr int IDC_QUEUE_PAGES = 1162;
    static constexpr int IDC_QUIET_PRINT = 1163;

    explicit CTelnetSetupDlg(QWidget* parent = nullptr);

    void SetProtocol(const std::string& entry) { m_protocol = entry; }

    // Null until OnInitDialog has created the controls.
    QComboBox* m_printTypes = nullptr;
    BOOL m_banner = FALSE;
    std::uint16_t m_copies = 1;
    std::string m_job;
    std::string m_title;
    BOOL m_useWidth = FALSE;
    std::string m_userId;
    std::uint16_t m_width = 80;
    // The text of the protocol label; OnInitDialog sets it from m_protocol, and it is not read
    // back.
    std::string m_protocolText;
    std::int16_t m_queuePages = 0;
    BOOL m_quietPrint = FALSE;
    std::string m_protocol;

    void OnOK() override;

protected:
    BOOL OnInitDialog() override;

private:
    void DoDataExchange(CDataExchange& dx);
};
