// CLogView: fonts, bounded line list, drawing and copying of the log window.
#include "ui/logview.h"

#include "common/msgstring.h"
#include "common/stringtable.h"
#include "server/mainframe.h"
#include "server/serverapp.h"
#include "server/stringids.h"
#include "ui/clipboard.h"
#include "ui/heldlayoutlist.h"
#include "ui/logdoc.h"
#include "ui/ownerdrawdelegate.h"
#include "ui/paintthrottle.h"
#include "ui/uitext.h"

#include <QApplication>
#include <QFontMetrics>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Indexes of m_strLevelWords.
constexpr std::size_t kWarningWord = 1;
constexpr std::size_t kErrorWord = 2;
constexpr std::size_t kAbortWord = 3;
constexpr std::size_t kTimeWord = 4;

bool StartsWith(const std::string& line, const std::string& word) {
    return !word.empty() && line.compare(0, word.size(), word) == 0;
}

// The measuring context's default font: the screen's.
QFontMetrics DefaultMetrics() {
    return QFontMetrics(QApplication::font());
}

} // namespace

CLogView::CLogView(CLogDoc& doc, QWidget* parent) : QWidget(parent), m_pDoc(&doc) {
    // Fonts, and the words that choose them: the level names and the stamp's first word.
    MakeFonts();
    for (std::size_t i = 0; i < 4; ++i)
        m_strLevelWords[i] = LoadString(static_cast<UINT>(IDS_LEVEL_INFORMATION + i));
    const std::string stamp = LoadString(IDS_TIME);
    m_strLevelWords[kTimeWord] = stamp.substr(0, stamp.find_first_of(": "));

    // The list over the client area less 2 pixels at the bottom; several lines may be
    // selected for copying.
    m_list = new CHeldLayoutList(this);
    m_list->setObjectName("list");
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setUniformItemSizes(true);
    m_list->setItemDelegate(new COwnerDrawDelegate<CLogView>(*this));
    if (m_pFontNormal)
        m_list->setFont(*m_pFontNormal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 2);
    layout->addWidget(m_list);
    setFocusProxy(m_list);
    m_throttle = new CPaintThrottle(*this, [this] {
        m_list->SetHeld(false);
        m_list->viewport()->update();
        // The newest line comes into view; the operator's selection is left as it is.
        if (m_scrollOwed && m_list->count() > 0)
            m_list->scrollToItem(m_list->item(m_list->count() - 1));
        m_scrollOwed = false;
    });
    doc.AddView(this);
}

CLogView::~CLogView() {
    if (CLogDoc* doc = LiveDocument())
        doc->RemoveView(this);
}

CLogDoc* CLogView::LiveDocument() const {
    // A document that was closed has unregistered itself.
    return GetServerApp().FindDocument(IDR_LOG) == m_pDoc ? m_pDoc : nullptr;
}

void CLogView::MakeFonts() {
    // Arial 9 points at the screen's vertical resolution.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? static_cast<int>(screen->logicalDotsPerInchY()) : 96;
    const int height = dpi * 9 / 72;
    auto make = [height](int weight, bool italic, bool underline) {
        auto font = std::make_unique<QFont>(QStringLiteral("Arial"));
        font->setStyleHint(QFont::SansSerif);
        font->setPixelSize(height);
        font->setWeight(static_cast<QFont::Weight>(weight));
        font->setItalic(italic);
        font->setUnderline(underline);
        return font;
    };
    m_pFontNormal = make(500, false, false);
    m_pFontBold = make(700, false, false);
    m_pFontItalic = make(400, true, false);
    m_pFontUnderline = make(400, false, true);
    m_pFontBoldItalic = make(700, true, false);

    // One item is as high as the tallest font.
    m_nLineHeight = QFontMetrics(m_pFontNormal ? *m_pFontNormal : QApplication::font()).height();
    for (const auto* font : {&m_pFontBold, &m_pFontItalic, &m_pFontUnderline, &m_pFontBoldItalic}) {
        if (*font)
            m_nLineHeight = std::max(m_nLineHeight, QFontMetrics(**font).height());
    }
}

// ---- Updates from the document ----

void CLogView::OnInitialUpdate() {
    CLogDoc* doc = LiveDocument();
    if (!doc)
        return;
    doc->SetTitle(LoadString(IDS_LOG_TITLE));
    doc->LoadLogFile();
    setWindowTitle(ToQt(doc->GetTitle()));
}

QListWidget* CLogView::GetList() const {
    return m_list;
}

void CLogView::OnUpdate(int hint, const void* object) {
    m_throttle->Changed();
    m_list->SetHeld(true);
    if (hint == LOGHINT_ADDLINE && object) {
        AddLine(*static_cast<const std::string*>(object));
    } else if (hint == LOGHINT_LOADFILE && object) {
        for (const std::string& line : *static_cast<const std::vector<std::string>*>(object))
            AddLine(line);
    }
    m_scrollOwed = true;
    if (const CLogDoc* doc = LiveDocument(); doc && !doc->GetTitle().empty())
        setWindowTitle(ToQt(doc->GetTitle()));
}

void CLogView::AddLine(const std::string& line) {
    m_list->addItem(new QListWidgetItem);
    m_lines.push_back(line);
    MeasureLine(line);
    // The oldest lines leave the list and the copy together; selections move with them.
    while (static_cast<std::size_t>(m_list->count()) > kMaxLines) {
        // The current line going would make the next one current, and the list would
        // scroll up to it, away from the newest lines.
        if (m_list->currentRow() == 0)
            m_list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        delete m_list->takeItem(0);
        m_lines.erase(m_lines.begin());
    }
}

void CLogView::MeasureLine(const std::string& line) {
    const QFontMetrics fm = DefaultMetrics();
    const int width = fm.horizontalAdvance(ToQt(line));
    if (m_horizontalExtent < width) {
        m_horizontalExtent = width + fm.averageCharWidth();
        m_list->doItemsLayout();
    }
}

// ---- Drawing ----

CLogView::LineFont CLogView::FontForLine(const std::string& line) const {
    // First match wins; a font that could not be made is passed over.
    const std::pair<std::size_t, LineFont> order[] = {{kTimeWord, LineFont::Underline},
                                                      {kErrorWord, LineFont::Bold},
                                                      {kWarningWord, LineFont::Italic},
                                                      {kAbortWord, LineFont::BoldItalic}};
    for (const auto& [word, kind] : order) {
        if (GetFont(kind) && StartsWith(line, m_strLevelWords[word]))
            return kind;
    }
    return LineFont::Normal;
}

const QFont* CLogView::GetFont(LineFont kind) const {
    switch (kind) {
    case LineFont::Bold:
        return m_pFontBold.get();
    case LineFont::Italic:
        return m_pFontItalic.get();
    case LineFont::Underline:
        return m_pFontUnderline.get();
    case LineFont::BoldItalic:
        return m_pFontBoldItalic.get();
    case LineFont::Normal:
        break;
    }
    return m_pFontNormal.get();
}

void CLogView::DrawLine(QPainter& painter, const QRect& rect, int index, bool selected,
                        bool focus) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_lines.size())
        return;
    const std::string& line = m_lines[static_cast<std::size_t>(index)];
    painter.save();
    if (const QFont* font = GetFont(FontForLine(line)))
        painter.setFont(*font);
    // A selected item is shown inverted: highlight behind, highlighted text on it.
    const QPalette& pal = m_list->palette();
    painter.fillRect(rect, selected ? pal.highlight() : pal.base());
    painter.setPen(selected ? pal.highlightedText().color() : pal.text().color());
    // Plain output: a tab is not expanded.
    painter.drawText(rect.left(), rect.top() + QFontMetrics(painter.font()).ascent(), ToQt(line));
    if (focus) {
        QStyleOptionFocusRect option;
        option.rect = rect;
        option.palette = pal;
        m_list->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, m_list);
    }
    painter.restore();
}

// ---- Commands ----

bool CLogView::OnCommand(UINT id) {
    if (id != ID_EDIT_COPY)
        return false;
    OnEditCopy();
    return true;
}

bool CLogView::OnUpdateCommand(CCmdUI& ui) {
    if (ui.id != ID_EDIT_COPY)
        return false;
    ui.Enable(!m_lines.empty());
    return true;
}

void CLogView::OnEditCopy() {
    // The selected lines in list order, or all of them when none is selected.
    std::vector<std::string> selected;
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->isSelected())
            selected.push_back(m_lines[static_cast<std::size_t>(i)]);
    }
    const std::vector<std::string>& lines = selected.empty() ? m_lines : selected;
    if (!CopyLinesToClipboard(lines))
        return;
    CMsgString text;
    text.AppendFormatId(IDS_COPIED_LINES, static_cast<int>(lines.size()));
    if (CMainFrame* frame = GetMainFrame())
        frame->SetStatusText(text);
}
