// CTextSetupDlg: the "Text Setup" dialog that edits a text queue's layout settings.
//
// Design notes:
// - The settings record is CTextSettings, which the print engine reads on its own; the
//   Edit Queues dialog runs this one (DoModal).
// - Its controls exist only while the dialog runs: OnInitDialog builds them and sets
//   m_shown, so LoadSettings touches controls only then.
#pragma once

#include "engine/textsettings.h"
#include "platform/printdc.h"
#include "platform/wintypes.h"

#include <QDialog>

#include <cstdint>
#include <map>
#include <string>

class CDataExchange;
class CNotifyComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CTextSetupDlg : public QDialog, public CTextSettings {
    Q_OBJECT

public:
    // Control ids of dialog 108.
    static constexpr int IDD = 108;
    static constexpr int IDC_QUEUE_NAME = 1001;
    static constexpr int IDC_FONT = 1019;
    static constexpr int IDC_TOP = 1024;
    static constexpr int IDC_BOTTOM = 1025;
    static constexpr int IDC_LEFT = 1026;
    static constexpr int IDC_RIGHT = 1027;
    static constexpr int IDC_UNITS = 1031;
    static constexpr int IDC_NO_BANNER = 1040;
    static constexpr int IDC_CTRL_STRIP = 1041;
    static constexpr int IDC_LINE_WRAP = 1082;
    static constexpr int IDC_USE_LINE_WIDTH = 1083;
    static constexpr int IDC_LINE_WIDTH = 1084;
    static constexpr int IDC_USE_PAGE_HEIGHT = 1085;
    static constexpr int IDC_PAGE_HEIGHT = 1086;
    static constexpr int IDC_SCALE_FONT = 1089;
    static constexpr int IDC_SUPPRESS_BLANK = 1090;
    static constexpr int IDC_USE_LPI = 1160;
    static constexpr int IDC_LPI = 1161;
    static constexpr int IDC_CR_OVR = 1180;

    explicit CTextSetupDlg(QWidget* parent = nullptr);
    ~CTextSetupDlg() override;

    // ---- The settings record (CTextSettings) ----
    BOOL m_shown = FALSE;

    // Fills the settings from the queue's queue.ini (defaults for what is missing).
    void LoadSettings(const std::string& queue);

    // ---- The dialog ----
    void SetQueueName(const std::string& queue) { m_queueName = queue; }
    // Runs the dialog; IDOK after the settings were stored, else IDCANCEL.
    int DoModal();
    // A control by its id, while the dialog runs; null otherwise.
    QWidget* GetDlgItem(int id) const;

    // The controls' handlers, also for tests that answer the dialog.
    void OnUnitsCloseUp();
    void OnUsePageHeight();
    void OnUseLineWidth();
    void OnScaleFont();
    void OnPageHeightKillFocus();
    void OnLineWidthKillFocus();
    void OnFont();
    void OnOK();
    void OnCancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    void DoDataExchange(CDataExchange& dx);
    BOOL UpdateData(bool saveAndValidate);
    void EnableControl(int id, bool enable);
    std::string QueueIniPath() const;

    std::map<int, QWidget*> m_controls;
    QLineEdit* Edit(int id) const;
    QCheckBox* Check(int id) const;
};

// The caption of the Font button: "<face> <points>".
std::string FontDescription(const platform::LOGFONT& lf);
