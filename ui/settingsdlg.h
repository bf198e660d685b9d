// CSettingsDlg: the "Volen Settings" dialog: hiding, spooler thresholds, log expiry and stamps.
#pragma once

#include "ui/optiondlg.h"

#include <cstdint>
#include <string>

// Declares the settings form, whose public members carry the values between the settings file and
// the controls; OnOK checks and saves them.
class CDataExchange;

class CSettingsDlg : public COptionDlg {
    Q_OBJECT

public:
    static constexpr int IDD = 117;
    static constexpr int IDC_LOG_DIR = 1092;
    static constexpr int IDC_EXPIRE = 1093;
    static constexpr int IDC_TIMESTAMP = 1094;
    static constexpr int IDC_HIDDEN = 1095;
    static constexpr int IDC_MAX_THRESHOLD = 1096;
    static constexpr int IDC_MIN_THRESHOLD = 1097;

    explicit CSettingsDlg(QWidget* parent = nullptr);

    BOOL m_hidden = FALSE;
    // This and the three numbers below start with the same values the constructor uses for missing
    // keys, so both places change together.
    std::int16_t m_maxThreshold = 90;
    std::int16_t m_minThreshold = 10;
    std::int16_t m_logExpire = 7;
    std::int16_t m_logTimestamp = 15;
    // Shown in the dialog but never edited.
    std::string m_logDirectory;

    void OnOK() override;

protected:
    BOOL OnInitDialog() override;

private:
    void DoDataExchange(CDataExchange& dx);
};
