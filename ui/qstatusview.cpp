// CQStatusView: drawing, measuring and selecting the queue status lines.
#include "ui/qstatusview.h"

#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/messages.h"
#include "server/mainframe.h"
#include "server/stringids.h"
#include "ui/operatordialogs.h"
#include "ui/ownerdrawdelegate.h"
#include "ui/qstatusdoc.h"
#include "ui/uitext.h"

#include <QApplication>
#include <QFontMetrics>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace {

// Column widths in characters; each becomes w * 4 + 4 dialog units, summed into stops.
constexpr int kColumnWidths[8] = {0, 5, 9, 16, 18, 5, 7, 5};

std::array<int, 8> g_tabStops{};
std::array<int, 8> g_pixelTabs{};

void ComputeTabStops() {
    int sum = 0;
    for (std::size_t i = 0; i < g_tabStops.size(); ++i) {
        sum += kColumnWidths[i] * 4 + 4;
        g_tabStops[i] = sum;
    }
}

// The measuring context's average character width: the default font of the screen.
int AverageCharWidth() {
    return QFontMetrics(QApplication::font()).averageCharWidth();
}

void ComputePixelTabs() {
    const double perUnit = AverageCharWidth() / 4.0;
    for (std::size_t i = 0; i < g_pixelTabs.size(); ++i)
        g_pixelTabs[i] = static_cast<int>(g_tabStops[i] * perUnit + 0.5);
}

// Lays out text with tabs at the stops (relative to x0), drawing it when a painter is given;
// returns the width. Beyond the last stop a tab advances by eight average characters.
int TabbedText(QPainter* painter, const QFontMetrics& fm, const QString& text, int x0,
               int baseline) {
    int x = x0;
    const auto segments = text.split(QLatin1Char('\t'));
    for (qsizetype s = 0; s < segments.size(); ++s) {
        if (s > 0) {
            int next = -1;
            for (const int stop : g_pixelTabs) {
                if (x0 + stop > x) {
                    next = x0 + stop;
                    break;
                }
            }
            x = next >= 0 ? next : x + 8 * fm.averageCharWidth();
        }
        if (painter)
            painter->drawText(x, baseline, segments[s]);
        x += fm.horizontalAdvance(segments[s]);
    }
    return x - x0;
}

} // namespace

const std::array<int, 8>& GetQueueStatusTabStops() {
    return g_tabStops;
}
const std::array<int, 8>& GetQueueStatusPixelTabs() {
    return g_pixelTabs;
}

CQStatusView::CQStatusView(CQStatusDoc& doc, QWidget* parent) : QWidget(parent), m_pDoc(&doc) {
    // Fonts and the word that starts a queue line ("Queue %s: ..." up to a blank or colon).
    MakeFonts();
    const std::string format = LoadString(IDS_QSTATUS_LINE);
    m_strQueueWord = format.substr(0, format.find_first_of(" :"));

    // The list over the client area less 2 pixels at the bottom.
    m_list = new QListWidget(this);
    m_list->setObjectName("list");
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Every item has the line height and the extent: the list need not ask each of them.
    m_list->setUniformItemSizes(true);
    m_list->setItemDelegate(new COwnerDrawDelegate<CQStatusView>(*this));
    if (m_pFontNormal)
        m_list->setFont(*m_pFontNormal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 2);
    layout->addWidget(m_list);
    setFocusProxy(m_list);

    connect(m_list, &QListWidget::currentRowChanged, this, &CQStatusView::OnSelChange);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CQStatusView::OnDblClk);
    doc.AddView(this);
}

CQStatusView::~CQStatusView() {
    if (m_pDoc)
        m_pDoc->RemoveView(this);
}

void CQStatusView::DetachDocument() {
    if (m_pDoc)
        m_pDoc->RemoveView(this);
    m_pDoc = nullptr;
}

void CQStatusView::MakeFonts() {
    // Arial 9 points at the screen's vertical resolution.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? static_cast<int>(screen->logicalDotsPerInchY()) : 96;
    const int height = dpi * 9 / 72;
    auto make = [height](QFont::Weight weight, bool italic) {
        auto font = std::make_unique<QFont>(QStringLiteral("Arial"));
        font->setStyleHint(QFont::SansSerif);
        font->setPixelSize(height);
        font->setWeight(weight);
        font->setItalic(italic);
        return font;
    };
    m_pFontNormal = make(QFont::Normal, false);
    m_pFontBold = make(QFont::Bold, false);
    m_pFontItalic = make(QFont::Normal, true);
    m_nLineHeight = QFontMetrics(*m_pFontNormal).height();
    m_nLineHeight = std::max(m_nLineHeight, QFontMetrics(*m_pFontBold).height());
    m_nLineHeight = std::max(m_nLineHeight, QFontMetrics(*m_pFontItalic).height());
}

// ---- Updates from the document ----

void CQStatusView::OnInitialUpdate() {
    OnUpdate(0, nullptr);
    ComputeTabStops();
    g_pixelTabs.fill(0);
    if (CMainFrame* frame = GetMainFrame())
        platform::PostMessage(frame->GetSafeHwnd(), WM_REFRESH_QUEUE_STATUS, 0, 0);
}

void CQStatusView::OnUpdate(int hint, const void*) {
    if (!m_pDoc || hint < QSHINT_RESET || hint > QSHINT_REBUILD)
        return;
    const int first = m_pDoc->GetFirstChanged();
    const int last = m_pDoc->GetLastChanged();
    m_updating = true;
    // A replaced line repaints the list once without a new layout; anything else repaints
    // it once after one. (Asking for a line's rectangle would lay out every line first.)
    const bool oneLine = hint == QSHINT_REPLACE;
    if (!oneLine)
        m_list->setUpdatesEnabled(false);
    switch (hint) {
    case QSHINT_RESET:
        m_list->clear();
        break;
    case QSHINT_INSERT:
        m_list->insertItem(first, new QListWidgetItem);
        MeasureLine(first);
        break;
    case QSHINT_APPEND:
        for (int i = first; i <= last; ++i) {
            m_list->addItem(new QListWidgetItem);
            MeasureLine(i);
        }
        break;
    case QSHINT_REPLACE:
        ClearSelection();
        m_list->viewport()->update();
        MeasureLine(first);
        break;
    case QSHINT_REMOVE:
        ClearSelection();
        for (int i = last; i >= first; --i)
            delete m_list->takeItem(i);
        break;
    case QSHINT_REBUILD:
        m_list->clear();
        for (int i = first; i <= last; ++i) {
            m_list->addItem(new QListWidgetItem);
            MeasureLine(i);
        }
        break;
    default:
        break;
    }
    // The list moves its selection with inserted and removed items; the document follows,
    // so that commands act on the line the operator sees selected.
    const int current =
        m_list->currentItem() && m_list->currentItem()->isSelected() ? m_list->currentRow() : -1;
    m_nSelected = current;
    m_pDoc->SetSelection(current);
    m_updating = false;
    if (!oneLine) {
        m_list->setUpdatesEnabled(true);
        m_list->viewport()->update();
    }
    setWindowTitle(ToQt(m_pDoc->GetTitle()));
}

void CQStatusView::ClearSelection() {
    m_list->setCurrentRow(-1);
    m_list->clearSelection();
    m_nSelected = -1;
    if (m_pDoc)
        m_pDoc->SetSelection(-1);
}

void CQStatusView::MeasureLine(int index) {
    if (!m_pDoc)
        return;
    if (g_pixelTabs[0] == 0)
        ComputePixelTabs();
    const std::string line = m_pDoc->GetLine(index);
    const QFont* font = m_pFontNormal.get();
    if (m_pFontBold && line.compare(0, m_strQueueWord.size(), m_strQueueWord) == 0)
        font = m_pFontBold.get();
    else if (m_pFontItalic && line.compare(0, m_strLastWord.size(), m_strLastWord) == 0)
        font = m_pFontItalic.get();
    const int width =
        TabbedText(nullptr, QFontMetrics(font ? *font : m_list->font()), ToQt(line), 0, 0);
    if (m_horizontalExtent < width) {
        m_horizontalExtent = width + AverageCharWidth();
        m_list->doItemsLayout();
    }
}

// ---- Drawing ----

void CQStatusView::DrawLine(QPainter& painter, const QRect& rect, int index, bool selected,
                            bool focus) const {
    const std::string line = m_pDoc ? m_pDoc->GetLine(index) : std::string();
    painter.save();
    const QFont* font = nullptr;
    if (m_pFontBold && line.compare(0, m_strQueueWord.size(), m_strQueueWord) == 0)
        font = m_pFontBold.get();
    else if (m_pFontItalic && line.compare(0, m_strLastWord.size(), m_strLastWord) == 0)
        font = m_pFontItalic.get();
    else
        font = m_pFontNormal.get();
    if (font)
        painter.setFont(*font);
    // A selected item is shown inverted: highlight behind, highlighted text on it.
    const QPalette& pal = m_list->palette();
    painter.fillRect(rect, selected ? pal.highlight() : pal.base());
    painter.setPen(selected ? pal.highlightedText().color() : pal.text().color());
    const QFontMetrics fm(painter.font());
    const QString text = ToQt(line);
    const int baseline = rect.top() + fm.ascent();
    if (text.contains(QLatin1Char('\t')))
        TabbedText(&painter, fm, text, rect.left(), baseline);
    else
        painter.drawText(rect.left(), baseline, text);
    if (focus) {
        QStyleOptionFocusRect option;
        option.rect = rect;
        option.palette = pal;
        m_list->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, m_list);
    }
    painter.restore();
}

// ---- Selection and commands ----

void CQStatusView::OnSelChange() {
    if (m_updating)
        return;
    m_nSelected = m_list->currentRow();
    if (m_nSelected != -1 && m_pDoc)
        m_pDoc->SetSelection(m_nSelected);
    if (CMainFrame* frame = GetMainFrame())
        frame->UpdateMenus();
}

void CQStatusView::OnDblClk() {
    if (!m_pDoc)
        return;
    const std::string queue = m_pDoc->GetSelectedQueueName();
    if (queue.empty())
        return;
    const OperatorDialogs& dialogs = GetOperatorDialogs();
    const int seqno = m_pDoc->GetSelectedSeqno();
    if (seqno > 0) {
        if (dialogs.jobOperator)
            dialogs.jobOperator(queue, seqno);
    } else if (dialogs.editQueues) {
        dialogs.editQueues(queue);
    }
}

bool CQStatusView::OnCommand(UINT id) {
    if (id != ID_EDIT_COPY)
        return false;
    OnEditCopy();
    return true;
}

bool CQStatusView::OnUpdateCommand(CCmdUI& ui) {
    if (ui.id != ID_EDIT_COPY)
        return false;
    ui.Enable(m_list->count() > 0);
    return true;
}

void CQStatusView::OnEditCopy() {
    if (!m_pDoc || !m_pDoc->CopyToClipboard())
        return;
    CMsgString text;
    text.AppendFormatId(IDS_COPIED_LINES, m_list->count());
    if (CMainFrame* frame = GetMainFrame())
        frame->SetStatusText(text);
}
