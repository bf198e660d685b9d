// CPrintStatView: the print status form, showing the fields of the last "Print" records.
//
// Each field keeps the last value any record gave it: a record without a key leaves that
// field as it was. The fields only ever go to the controls, never back. A printing job
// sends records page by page: the fields take each at once, the controls the latest a few
// times a second (CPaintThrottle).
#pragma once

#include "ui/document.h"

#include <QWidget>

#include <string>

class CDataExchange;
class CPaintThrottle;
class CPrintStatDoc;
class QLabel;
class QPushButton;

class CPrintStatView : public QWidget, public CView {
    Q_OBJECT

public:
    // Control ids of the form.
    static constexpr int IDC_QUEUE = 1001;
    static constexpr int IDC_ITEM = 1002;
    static constexpr int IDC_USER = 1003;
    static constexpr int IDC_HOST = 1004;
    static constexpr int IDC_TITLE = 1005;
    static constexpr int IDC_DETAIL = 1006;
    static constexpr int IDC_PERCENT = 1007;
    static constexpr int IDC_DATE = 1044;
    static constexpr int IDC_PRINTER = 1055;
    static constexpr int IDC_STOP = 1181;

    explicit CPrintStatView(CPrintStatDoc& doc, QWidget* parent = nullptr);
    ~CPrintStatView() override;

    void OnInitialUpdate();
    void OnUpdate(int hint, const void* object) override;
    void DoDataExchange(CDataExchange& dx);

    // The text a control shows (empty for an unknown id).
    std::string GetControlText(int id) const;
    QPushButton* GetStopButton() const { return m_stop; }
    // Whether fields wait to go to the controls (they go within a period).
    bool IsRepaintHeld() const;

private slots:
    void OnStop();

private:
    void CopyStatus() const;
    QLabel* Control(int id) const;
    CPrintStatDoc* LiveDocument() const;

    CPrintStatDoc* m_pDoc;
    QPushButton* m_stop = nullptr;
    CPaintThrottle* m_throttle = nullptr;

    std::string m_strDetail;
    std::string m_strHost;
    std::string m_strPercent;
    std::string m_strQueue;
    std::string m_strItem;
    std::string m_strTitle;
    std::string m_strUser;
    std::string m_strDate;
    std::string m_strPrinter;
};
