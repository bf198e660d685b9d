// CQStatusView: the queue status window's list, drawn from the document's lines.
//
// The list holds one empty item per document line; drawing fetches the line by index, in
// bold for queue lines, italic for last-command lines and normal weight for the rest, with
// the job columns at fixed tab stops. The horizontal extent grows with the widest line
// measured and never shrinks.
// - The list's items follow every hint at once; its layout and repaint wait while records
//   pour in (CPaintThrottle), so a burst costs one repaint a period.
// - The selection is the operator's queue or job, not a line number: after every hint it
//   goes back to that queue's or job's line wherever it is now, and ends only when that
//   line is removed. It is drawn in the active colours whether or not the window is active,
//   so that what a command acts on is what the operator sees selected.
// - A line's text is laid out once per text: its pieces between tabs, their places and its
//   width are kept by text, so that a repaint draws the pieces without converting, splitting
//   or measuring the line again. Only the visible lines are drawn.
#pragma once

#include "ui/cmdtarget.h"
#include "ui/document.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CHeldLayoutList;
class CPaintThrottle;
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

    QListWidget* GetList() const;
    int GetLineHeight() const { return m_nLineHeight; }
    int GetHorizontalExtent() const { return m_horizontalExtent; }
    int GetSelected() const { return m_nSelected; }
    // Whether a repaint of the list is held back (the next one comes within a period).
    bool IsRepaintHeld() const;

    // Wide enough for a job line with every column full, as far as the main window has room.
    QSize sizeHint() const override;

    // Draws line index of the document into rect (used by the list's item painter).
    void DrawLine(QPainter& painter, const QRect& rect, int index, bool selected, bool focus) const;

private slots:
    void OnSelChange();
    void OnDblClk();

private:
    // A line's text laid out in its font: the pieces between tabs and where they start.
    struct Layout {
        int font = 0; // 0 normal, 1 bold, 2 italic
        int width = 0;
        std::vector<std::pair<int, QString>> pieces;
    };

    void MakeFonts();
    void MeasureLine(int index);
    // What the selected line is: kept by queue and job, found again after each hint.
    void RememberSelection(int index);
    void RestoreSelection(int hint);
    const Layout& LayoutOf(const std::string& line) const;
    const QFont* FontOf(int kind) const;

    CQStatusDoc* m_pDoc;
    CHeldLayoutList* m_list = nullptr;
    int m_nLineHeight = 0;
    int m_nSelected = -1;
    std::unique_ptr<QFont> m_pFontNormal;
    std::unique_ptr<QFont> m_pFontBold;
    std::unique_ptr<QFont> m_pFontItalic;
    std::vector<QFontMetrics> m_metrics; // of the normal, bold and italic font
    std::string m_strQueueWord;
    std::string m_strLastWord = "Last";
    int m_horizontalExtent = 0;
    bool m_updating = false;
    // The selected line: a queue's own line, its last-command line or a job's line; a line
    // of none of these (a separator) is followed by its place in the list.
    enum class Chosen { None, Queue, LastCommand, Job, Other };
    Chosen m_chosen = Chosen::None;
    std::string m_chosenQueue;
    int m_chosenSeqno = 0;
    std::string m_title;
    CPaintThrottle* m_throttle = nullptr;
    mutable std::unordered_map<std::string, Layout> m_layouts;
    // Widths of the pieces between tabs by font: names, titles and dates repeat.
    mutable std::array<QHash<QString, int>, 3> m_pieceWidths;
};
