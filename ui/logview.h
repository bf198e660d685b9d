// CLogView: the log window's list of the newest log lines, each in the font of its first word.
//
// The list holds one empty item per line; drawing takes the text from m_lines by index.
// At most kMaxLines lines are kept: as new lines arrive the oldest leave the list and
// m_lines together. Every update scrolls to the newest line; the operator's selection stays.
// Lines can come many a second: the list's items follow each at once, while its repaint,
// its layout and the scroll to the newest line wait for the next repaint (CPaintThrottle).
#pragma once

#include "ui/cmdtarget.h"
#include "ui/document.h"

#include <QFont>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

class CHeldLayoutList;
class CLogDoc;
class CPaintThrottle;
class QListWidget;
class QPainter;
class QRect;

class CLogView : public QWidget, public CView, public CCmdTarget {
    Q_OBJECT

public:
    static constexpr int IDC_LIST = 102;
    static constexpr std::size_t kMaxLines = 1024;

    // The fonts a line can be drawn in.
    enum class LineFont { Normal, Bold, Italic, Underline, BoldItalic };

    explicit CLogView(CLogDoc& doc, QWidget* parent = nullptr);
    ~CLogView() override;

    void OnInitialUpdate();
    void OnUpdate(int hint, const void* object) override;

    bool OnCommand(UINT id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    void OnEditCopy();

    // The font a line is drawn in: by its first word, falling back when a font is missing.
    LineFont FontForLine(const std::string& line) const;
    const std::vector<std::string>& GetLines() const { return m_lines; }
    QListWidget* GetList() const;
    int GetLineHeight() const { return m_nLineHeight; }
    int GetHorizontalExtent() const { return m_horizontalExtent; }

    // Draws line index into rect (used by the list's item painter).
    void DrawLine(QPainter& painter, const QRect& rect, int index, bool selected, bool focus) const;

private:
    void MakeFonts();
    void AddLine(const std::string& line);
    void MeasureLine(const std::string& line);
    const QFont* GetFont(LineFont kind) const;
    // The document while it is still open; it may go before the window does.
    CLogDoc* LiveDocument() const;

    CLogDoc* m_pDoc;
    CHeldLayoutList* m_list = nullptr;
    CPaintThrottle* m_throttle = nullptr;
    bool m_scrollOwed = false;
    int m_nLineHeight = 0;
    std::unique_ptr<QFont> m_pFontNormal;
    std::unique_ptr<QFont> m_pFontBold;
    std::unique_ptr<QFont> m_pFontItalic;
    std::unique_ptr<QFont> m_pFontUnderline;
    std::unique_ptr<QFont> m_pFontBoldItalic;
    // "Information", "Warning", "Error", "Abort", then "Time".
    std::array<std::string, 5> m_strLevelWords;
    std::vector<std::string> m_lines;
    int m_horizontalExtent = 0;
};
