// CQStatusView: drawing, measuring and selecting the queue status lines.
#include "ui/qstatusview.h"

#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/messages.h"
#include "server/mainframe.h"
#include "server/stringids.h"
#include "ui/heldlayoutlist.h"
#include "ui/operatordialogs.h"
#include "ui/ownerdrawdelegate.h"
#include "ui/paintthrottle.h"
#include "ui/qstatusdoc.h"
#include "ui/uitext.h"

#include <QApplication>
#include <QFontMetrics>
#include <QListWidget>
#include <QMdiArea>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace {

// Layouts kept by text: far more than a window shows, few next to the lines listed.
constexpr std::size_t kLayoutsKept = 4096;

// Column widths in characters; each becomes w * 4 + 4 dialog units, summed into stops.
constexpr int kColumnWidths[8] = {0, 5, 9, 16, 18, 5, 7, 5};

std::array<int, 8> g_tabStops{};
std::array<int, 8> g_pixelTabs{};

// Each stop is the running sum of the widths, giving 4, 28, 68, 136, 212, 236, 268 and 292 dialog
// units. The first is above 0 even though its column is 0 wide, which lets LayoutOf take a 0 in
// the pixel stops as not yet computed.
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
    // A horizontal dialog unit is a quarter of the average character width: at 6 pixels a
    // character, the stops 4, 28 and 68 become 6, 42 and 102 pixels.
    const double perUnit = AverageCharWidth() / 4.0;
    for (std::size_t i = 0; i < g_pixelTabs.size(); ++i)
        g_pixelTabs[i] = static_cast<int>(g_tabStops[i] * perUnit + 0.5);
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
    m_list = new CHeldLayoutList(this);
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

    // The list lays out and repaints the lines a few times a second while records pour in.
    m_throttle = new CPaintThrottle(*this, [this] {
        m_list->SetHeld(false);
        m_list->viewport()->update();
    });

    connect(m_list, &QListWidget::currentRowChanged, this, &CQStatusView::OnSelChange);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CQStatusView::OnDblClk);
    doc.AddView(this);
}

CQStatusView::~CQStatusView() {
    // DetachDocument leaves a null pointer behind, so a document that went first is not touched
    // here.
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
    // At 96 dots per inch this is 12 pixels, at 120 it is 15; the division drops any fraction.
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
    // All rows share one height, so it has to fit the tallest of the three fonts.
    m_nLineHeight = QFontMetrics(*m_pFontNormal).height();
    m_nLineHeight = std::max(m_nLineHeight, QFontMetrics(*m_pFontBold).height());
    m_nLineHeight = std::max(m_nLineHeight, QFontMetrics(*m_pFontItalic).height());
    // The order must match Layout::font and FontOf: 0 normal, 1 bold, 2 italic.
    m_metrics = {QFontMetrics(*m_pFontNormal), QFontMetrics(*m_pFontBold),
                 QFontMetrics(*m_pFontItalic)};
}

const QFont* CQStatusView::FontOf(int kind) const {
    const QFont* fonts[] = {m_pFontNormal.get(), m_pFontBold.get(), m_pFontItalic.get()};
    const QFont* font = fonts[kind];
    return font ? font : m_pFontNormal.get();
}

QListWidget* CQStatusView::GetList() const {
    return m_list;
}

bool CQStatusView::IsRepaintHeld() const {
    return m_throttle->IsHeld();
}

QSize CQStatusView::sizeHint() const {
    // Asked for before the first update has set the stops up.
    if (g_tabStops.back() == 0)
        ComputeTabStops();
    int width = LayoutOf(CQStatusDoc::FullJobLine()).width + AverageCharWidth();
    width += m_list->frameWidth() * 2 + m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QSize hint = QWidget::sizeHint().expandedTo(QSize(width, 12 * m_nLineHeight));
    if (CMainFrame* frame = GetMainFrame(); frame && frame->GetMdiArea()) {
        const QSize room = frame->GetMdiArea()->viewport()->size() - QSize(16, 16);
        if (room.isValid())
            hint = hint.boundedTo(room.expandedTo(QWidget::sizeHint()));
    }
    return hint;
}

// ---- Updates from the document ----

void CQStatusView::OnInitialUpdate() {
    OnUpdate(0, nullptr);
    ComputeTabStops();
    // Zero makes the next LayoutOf call compute the pixel stops from the dialog units just set and
    // drop the layouts placed with earlier ones.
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
    // The list's layout of every line waits, and with it the repaint: the whole list is
    // drawn once the burst is over, or once a period has passed.
    m_throttle->Changed();
    m_list->SetHeld(true);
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
        MeasureLine(first);
        break;
    case QSHINT_REMOVE:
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
    RestoreSelection(hint);
    m_updating = false;
    if (m_title != m_pDoc->GetTitle()) {
        m_title = m_pDoc->GetTitle();
        setWindowTitle(ToQt(m_title));
    }
}

void CQStatusView::RememberSelection(int index) {
    m_chosen = Chosen::None;
    if (!m_pDoc || index < 0 || index >= m_pDoc->GetLineCount())
        return;
    // The document tells queue and job of the line as it does for the commands.
    const int saved = m_pDoc->GetSelection();
    m_pDoc->SetSelection(index);
    m_chosenQueue = m_pDoc->GetSelectedQueueName();
    m_chosenSeqno = m_pDoc->GetSelectedSeqno();
    m_pDoc->SetSelection(saved);
    if (m_chosenQueue.empty())
        m_chosen = Chosen::Other;
    else if (m_chosenSeqno > 0)
        m_chosen = Chosen::Job;
    else if (m_pDoc->FindQueueLine(m_chosenQueue) == index)
        m_chosen = Chosen::Queue;
    else
        m_chosen = Chosen::LastCommand;
}

void CQStatusView::RestoreSelection(int hint) {
    int index = -1;
    switch (m_chosen) {
    case Chosen::None:
        break;
    case Chosen::Other:
        // The list moved it with the lines inserted and removed before it.
        index = m_list->currentItem() && m_list->currentItem()->isSelected() ? m_list->currentRow()
                                                                             : -1;
        break;
    case Chosen::Queue:
        index = m_pDoc->FindQueueLine(m_chosenQueue);
        break;
    case Chosen::LastCommand:
        index = m_pDoc->FindQueueLine(m_chosenQueue);
        if (index >= 0)
            index = m_pDoc->LineAt(index + 1).compare(0, m_strLastWord.size(), m_strLastWord) == 0
                        ? index + 1
                        : -1;
        break;
    case Chosen::Job:
        index = m_pDoc->FindJobLine(m_chosenQueue, m_chosenSeqno);
        break;
    }
    // Only the removal of its line ends a selection; a reset is the start of a rebuild,
    // which brings the line back.
    if (index < 0 && (hint == QSHINT_REMOVE || hint == QSHINT_REBUILD))
        m_chosen = Chosen::None;
    if (index < 0) {
        if (m_list->currentRow() != -1 || !m_list->selectedItems().isEmpty()) {
            m_list->setCurrentRow(-1);
            m_list->clearSelection();
        }
    } else if (m_list->currentRow() != index || !m_list->item(index)->isSelected()) {
        m_list->setCurrentRow(index);
    }
    m_nSelected = index;
    m_pDoc->SetSelection(index);
}

void CQStatusView::MeasureLine(int index) {
    if (!m_pDoc)
        return;
    const int width = LayoutOf(m_pDoc->LineAt(index)).width;
    if (m_horizontalExtent < width) {
        // The spare character saves a new layout for each slightly wider line. With 7 pixels a
        // character, a width of 300 sets 307; a line of 305 then changes nothing, and one of 310
        // sets 317.
        m_horizontalExtent = width + AverageCharWidth();
        m_list->doItemsLayout();
    }
}

// Finds or makes the layout of a text. The reference is good only until the next call, which may
// empty the cache, so callers must finish with one layout before asking for another.
const CQStatusView::Layout& CQStatusView::LayoutOf(const std::string& line) const {
    // The piece widths are kept, since they depend on the font and not on the stops.
    if (g_pixelTabs[0] == 0) {
        ComputePixelTabs();
        m_layouts.clear();
    }
    if (const auto it = m_layouts.find(line); it != m_layouts.end())
        return it->second;
    // Lines that changed leave their layouts behind: start afresh now and then.
    if (m_layouts.size() >= kLayoutsKept)
        m_layouts.clear();
    Layout layout;
    if (m_pFontBold && line.compare(0, m_strQueueWord.size(), m_strQueueWord) == 0)
        layout.font = 1;
    else if (m_pFontItalic && line.compare(0, m_strLastWord.size(), m_strLastWord) == 0)
        layout.font = 2;
    const QFontMetrics& fm = m_metrics[static_cast<std::size_t>(layout.font)];
    // Tabs go to the stops; beyond the last stop a tab advances by eight average characters.
    int x = 0;
    const QString text = ToQt(line);
    qsizetype from = 0;
    // The first piece starts at 0 and every later one follows a tab. With stops at 6, 42 and 102,
    // a 14 pixel piece is followed by one at 42. A stop must lie strictly beyond x, so text ending
    // exactly at 42 goes on at 102.
    for (bool first = true;; first = false) {
        if (!first) {
            int next = -1;
            for (const int stop : g_pixelTabs) {
                if (stop > x) {
                    next = stop;
                    break;
                }
            }
            x = next >= 0 ? next : x + 8 * fm.averageCharWidth();
        }
        const qsizetype tab = text.indexOf(QLatin1Char('\t'), from);
        const QString piece = text.mid(from, tab < 0 ? -1 : tab - from);
        // An empty piece is not stored, but its tab still moves x: two leading tabs put the text
        // at the second stop.
        if (!piece.isEmpty()) {
            layout.pieces.emplace_back(x, piece);
            QHash<QString, int>& widths = m_pieceWidths[static_cast<std::size_t>(layout.font)];
            auto width = widths.constFind(piece);
            if (width == widths.constEnd()) {
                // Emptied before the insert, so the iterator taken from insert stays valid for the
                // addition below.
                if (widths.size() >= static_cast<qsizetype>(kLayoutsKept))
                    widths.clear();
                width = widths.insert(piece, fm.horizontalAdvance(piece));
            }
            x += *width;
        }
        if (tab < 0)
            break;
        from = tab + 1;
    }
    // A tab at the end of the line counts, as x has already moved to its stop.
    layout.width = x;
    return m_layouts.emplace(line, std::move(layout)).first->second;
}

// ---- Drawing ----

void CQStatusView::DrawLine(QPainter& painter, const QRect& rect, int index, bool selected,
                            bool focus) const {
    static const std::string none;
    const Layout& layout = LayoutOf(m_pDoc ? m_pDoc->LineAt(index) : none);
    const QFont& font = *FontOf(layout.font);
    painter.save();
    painter.setFont(font);
    // A selected item is shown inverted: highlight behind, highlighted text on it, in the
    // active colours also while another window is active (the inactive ones are faint).
    const QPalette& pal = m_list->palette();
    painter.fillRect(rect,
                     selected ? pal.brush(QPalette::Active, QPalette::Highlight) : pal.base());
    painter.setPen(selected ? pal.color(QPalette::Active, QPalette::HighlightedText)
                            : pal.text().color());
    const int baseline = rect.top() + m_metrics[static_cast<std::size_t>(layout.font)].ascent();
    for (const auto& [x, piece] : layout.pieces)
        painter.drawText(rect.left() + x, baseline, piece);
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
    RememberSelection(m_nSelected);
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
    // A sequence number above 0 means a job line is selected; otherwise the queue itself is
    // edited. A job line never falls through to the queue dialog, even when no job dialog is set.
    if (seqno > 0) {
        if (dialogs.jobOperator)
            dialogs.jobOperator(queue, seqno);
    } else if (dialogs.editQueues) {
        dialogs.editQueues(queue);
    }
}

// False tells the caller that the command was not handled here; only the copy command is taken.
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
    // The status text appears only after a successful copy. It reports the number of rows in the
    // list, whatever is selected.
    if (!m_pDoc || !m_pDoc->CopyToClipboard())
        return;
    CMsgString text;
    text.AppendFormatId(IDS_COPIED_LINES, m_list->count());
    if (CMainFrame* frame = GetMainFrame())
        frame->SetStatusText(text);
}
