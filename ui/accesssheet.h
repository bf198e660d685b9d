// CAccessSheet: the "Host Access" property sheet with its pages CHostRules, CIPRules and
// CHostnames, editing access.ini.
//
// Design notes:
// - The two general settings (checking on, default verdict) live once, in the sheet; both
//   rule pages copy them in when shown and out when they save.
// - A page saves (SaveChanges) when it is left, at OK while active, and at Apply Now, but
//   only once it has been shown: a page never opened writes nothing.
// - Rules go through the frame's CAccessMgr, the names straight into [Hostnames].
#pragma once

#include "common/inifile.h"
#include "platform/wintypes.h"

#include <QDialog>
#include <QWidget>

#include <array>
#include <map>
#include <string>

class CAccessSheet;
class CAddressParts;
class CDataExchange;
class CNotifyComboBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QTabWidget;

// One page of the sheet.
class CPropertyPage : public QWidget {
    Q_OBJECT

public:
    CPropertyPage(CAccessSheet& sheet, const char* title);
    const char* GetTitle() const { return m_title; }
    QWidget* GetDlgItem(int id) const;
    template <typename T> T* Item(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }

    // Page shown; FALSE keeps it from showing.
    virtual BOOL OnSetActive();
    // Page left: saves, then lets it go.
    virtual BOOL OnKillActive();
    virtual void SaveChanges() = 0;
    void SetModified(bool modified = true);
    bool IsModified() const { return m_modified; }
    BOOL IsLoaded() const { return m_loaded; }
    // The page the sheet shows.
    bool IsActive() const;

protected:
    template <typename T> T* Add(int id, T* control) {
        m_controls[id] = control;
        return control;
    }
    BOOL UpdateData(bool saveAndValidate);
    virtual void DoDataExchange(CDataExchange& dx) = 0;
    // Fills a combo box with the two verdict items of the string ids (data 1, then 0).
    static void FillVerdicts(QComboBox& combo, UINT allowId, UINT denyId);
    static void Beep();

    CAccessSheet& m_sheet;
    BOOL m_loaded = FALSE;

private:
    const char* m_title;
    std::map<int, QWidget*> m_controls;
    bool m_modified = false;
};

// What the two rule pages share: the list, the verdicts and their buttons.
class CRulesPage : public CPropertyPage {
    Q_OBJECT

public:
    static constexpr int IDC_ENABLE = 1221;
    static constexpr int IDC_DEFAULT = 1222;

    BOOL m_enabled = FALSE;
    BOOL m_defaultAccess = TRUE;
    QListWidget* m_rules = nullptr;
    QComboBox* m_defaultRules = nullptr;
    QComboBox* m_access = nullptr;

    BOOL OnSetActive() override;
    void SaveChanges() override;
    void OnEnableClicked();
    void OnCloseupDefault();
    void OnSelchangeRules();
    void OnAdd();
    void OnChange();
    void OnRemove();
    void OnRaise();
    void OnLower();

protected:
    struct Ids {
        int rules, access, add, change, remove, raise, lower;
    };
    CRulesPage(CAccessSheet& sheet, const char* title, Ids ids);
    // Builds the rule controls; pattern is the row that edits the pattern.
    void BuildRules(QWidget* pattern, const char* listTitle);
    // The pattern of the fields (after they were transferred); "" refuses with a beep.
    virtual std::string MakePattern() = 0;
    virtual void ShowPattern(const std::string& pattern) = 0;
    virtual BOOL ReadRule(int n, std::string& pattern, BOOL& allow) = 0;
    virtual void ClearRules() = 0;
    virtual void WriteRule(int n, const std::string& pattern, BOOL allow) = 0;
    // Add and Change: the line the fields give, or false when they give none.
    bool MakeLine(QString& line, int& verdict);
    void Move(int by);

    Ids m_ids;
};

class CHostRules : public CRulesPage {
    Q_OBJECT

public:
    static constexpr int IDD = 288;
    static constexpr int IDC_HOSTNAME = 1227;
    static constexpr int IDC_RULES = 1228;
    static constexpr int IDC_ACCESS = 1229;

    explicit CHostRules(CAccessSheet& sheet);
    std::string m_hostName;

protected:
    void DoDataExchange(CDataExchange& dx) override;
    std::string MakePattern() override;
    void ShowPattern(const std::string& pattern) override;
    BOOL ReadRule(int n, std::string& pattern, BOOL& allow) override;
    void ClearRules() override;
    void WriteRule(int n, const std::string& pattern, BOOL allow) override;
};

// The four edits of an IPv4 address that both the IP Rules and Hostnames pages use.
inline constexpr std::array<int, 4> kAddressParts = {1234, 1236, 1240, 1241};

class CIPRules : public CRulesPage {
    Q_OBJECT

public:
    static constexpr int IDD = 289;
    static constexpr int IDC_RULES = 1230;
    static constexpr int IDC_ACCESS = 1235;

    explicit CIPRules(CAccessSheet& sheet);
    std::array<std::string, 4> m_parts;

    void OnChangePart(int part);
    void OnKillfocusPart(int part);

protected:
    void DoDataExchange(CDataExchange& dx) override;
    std::string MakePattern() override;
    void ShowPattern(const std::string& pattern) override;
    BOOL ReadRule(int n, std::string& pattern, BOOL& allow) override;
    void ClearRules() override;
    void WriteRule(int n, const std::string& pattern, BOOL allow) override;

private:
    CAddressParts* m_address = nullptr;
};

class CHostnames : public CPropertyPage {
    Q_OBJECT

public:
    static constexpr int IDD = 290;
    static constexpr int IDC_HOSTNAME = 1227;
    static constexpr int IDC_NAMES = 1245;
    static constexpr int IDC_ADD = 1242;
    static constexpr int IDC_CHANGE = 1243;
    static constexpr int IDC_REMOVE = 1244;

    explicit CHostnames(CAccessSheet& sheet);
    std::array<std::string, 4> m_parts;
    std::string m_hostName;
    QListWidget* m_names = nullptr;

    BOOL OnSetActive() override;
    void SaveChanges() override;
    void OnChangePart(int part);
    void OnKillfocusPart(int part);
    void OnSelchangeNames();
    void OnAdd();
    void OnChange();
    void OnRemove();

protected:
    void DoDataExchange(CDataExchange& dx) override;

private:
    bool MakeLine(QString& line);

    CAddressParts* m_address = nullptr;
};

class CAccessSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int ID_APPLY_NOW = 59904;

    CAccessSheet(UINT captionId, QWidget* parent, int firstPage = 0);
    ~CAccessSheet() override;

    CHostRules m_hostRules;
    CIPRules m_ipRules;
    CHostnames m_hostnames;
    CIniFile m_iniFile;

    // The shared general settings.
    BOOL m_accessEnabled = FALSE;
    BOOL m_defaultAccess = TRUE;

    // Runs the sheet; IDOK or IDCANCEL.
    int DoModal();
    void OnApplyNow();
    void OnOK();
    void OnCancel();
    void reject() override { OnCancel(); }
    // Shows another page: the current one saves first.
    void SetActivePage(int index);
    int GetActiveIndex() const { return m_active; }
    CPropertyPage* GetPage(int index);
    int GetResult() const { return m_result; }
    // The Apply Now button follows the pages' modified marks.
    void UpdateApplyNow();
    QPushButton* GetApplyButton() const { return m_apply; }
    void WriteSettings();

private:
    void InitPages();

    QTabWidget* m_tabs = nullptr;
    QPushButton* m_apply = nullptr;
    int m_active = -1;
    int m_firstPage = 0;
    int m_result = 0;
};

// The Options > Host Access command: runs the sheet, writes the settings at OK.
void RunHostAccess(QWidget* parent);
