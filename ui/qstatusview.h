// CQStatusView: the queue status window's list, drawn from the document's lines.
//
// The list holds one empty item per document line; drawing fetches the line by index, in
// bold for queue lines, italic for last-command lines and normal weight for the rest, with
// the job columns at fixed tab stops. The horizontal extent grows with the widest line
// measured and never shrinks.
#pragma once

#include "ui/cmdtarget.h"
#include "ui/document.h"

#include <QFont>
#include <QWidget>

#include <array>
#include <memory>
#include <string>

class CQStatusDoc;
class QListWidget;
class QPainter;
class QRect;

// The job columns' tab stops: dialog units, and pixels once first needed (0 before).
const std::array<int, 8>& GetQueueStatusTabStops();
const std::array<int, 8>& GetQueueStatusPixelTabs();

class CQStatusView : public QWidget, public CView, public CCmdTarget {
    Q_OBJECT

public:
    static constexpr int IDC_LIST = 102;

    explicit CQStatusView(CQStatusDoc& doc, QWidget* parent = nullptr);
    ~CQStatusView() override;

    CQStatusDoc* GetDocument() const { return m_pDoc; }
    // The document is going: forget it.
    void DetachDocument();

    void OnInitialUpdate();
    void OnUpdate(int hint, const void* object) override;

    bool OnCommand(UINT id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    void OnEditCopy();

    QListWidget* GetList() const { return m_list; }
    int GetLineHeight() const { return m_nLineHeight; }
    int GetHorizontalExtent() const { return m_horizontalExtent; }
    int GetSelected() const { return m_nSelected; }

    // Draws line index of the document into rect (used by the list's item painter).
    void DrawLine(QPainter& painter, const QRect& rect, int index, bool selected, bool focus) const;

private slots:
    void OnSelChange();
    void OnDblClk();

private:
    void MakeFonts();
    void MeasureLine(int index);
    void ClearSelection();

    CQStatusDoc* m_pDoc;
    QListWidget* m_list = nullptr;
    int m_nLineHeight = 0;
    int m_nSelected = -1;
    std::unique_ptr<QFont> m_pFontNormal;
    std::unique_ptr<QFont> m_pFontBold;
    std::unique_ptr<QFont> m_pFontItalic;
    std::string m_strQueueWord;
    std::string m_strLastWord = "Last";
    int m_horizontalExtent = 0;
    bool m_updating = false;
};
