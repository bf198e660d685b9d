// CBubble: creating, sizing, painting and timing the tool tip window.
#include "ui/bubble.h"

#include "server/stringids.h"
#include "ui/mdiframeex.h"
#include "ui/uitext.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <memory>

namespace {

// The tip font, made by the first tip window and kept for the program.
std::unique_ptr<QFont> g_tipFont;
int g_tipHeight = 0;

// The thin window border the tip is drawn with, in pixels.
constexpr int kBorder = 1;
// The tip's colour: pale yellow.
const QColor kTipColour(255, 255, 112);

void MakeTipFont() {
    // A sans-serif face with a cell 8 points high at the screen's resolution.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? static_cast<int>(screen->logicalDotsPerInchY()) : 96;
    g_tipFont = std::make_unique<QFont>();
    g_tipFont->setStyleHint(QFont::SansSerif);
    g_tipFont->setFamily(QString());
    g_tipFont->setPixelSize((8 * dpi + 36) / 72);
    const QFontMetrics fm(*g_tipFont);
    g_tipHeight = fm.height() + fm.leading() + 6 * kBorder;
}

} // namespace

CBubble::CBubble() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName("tipWindow");
    // Timer 2010 of the tip window, and the pause that lets the pointer settle.
    m_showTimer.setSingleShot(true);
    m_showTimer.setTimerType(Qt::PreciseTimer);
    m_showTimer.setInterval(kShowDelayMs);
    connect(&m_showTimer, &QTimer::timeout, this, &CBubble::OnTimer);
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setTimerType(Qt::PreciseTimer);
    m_settleTimer.setInterval(kSettleMs);
    connect(&m_settleTimer, &QTimer::timeout, this, &CBubble::OnSettled);
}

CBubble::~CBubble() = default;

BOOL CBubble::Create() {
    setGeometry(0, 0, 0, 0);
    if (!g_tipFont)
        MakeTipFont();
    setFont(*g_tipFont);
    m_bCreated = TRUE;
    return m_bCreated;
}

void CBubble::DestroyWindow() {
    m_bCreated = FALSE;
    m_showTimer.stop();
    m_settleTimer.stop();
    m_nTimerState = -1;
    m_timerDue = false;
    hide();
}

void CBubble::Show(QPoint pos, const std::string& text, UINT id) {
    // Hidden while the text changes; the new size comes with it.
    hide();
    OnSetText(text);
    m_nCmdID = id;
    m_pendingPos = pos;
    // The pointer settles without blocking the event loop.
    m_settleTimer.start();
}

void CBubble::OnSettled() {
    // A negative x centres the tip on |x|.
    QPoint pos = m_pendingPos;
    if (pos.x() < 0)
        pos.setX(-pos.x() - width() / 2);
    move(pos);
    raise();
    if (m_bShowing || m_timerDue) {
        // Also when the show timer ran out while the pointer settled.
        m_timerDue = false;
        m_nTimerState = -1;
        ShowNow();
        return;
    }
    // A running timer keeps its time: moving on while waiting does not restart it.
    if (m_nTimerState != -1)
        return;
    m_showTimer.start();
    m_nTimerState = 1;
}

void CBubble::OnTimer() {
    if (m_nTimerState != 1)
        return;
    m_showTimer.stop();
    // Shown once the tip has reached its new place.
    if (m_settleTimer.isActive()) {
        m_timerDue = true;
        return;
    }
    m_nTimerState = -1;
    ShowNow();
}

void CBubble::ShowNow() {
    show();
    SendMessageString(m_nCmdID);
    m_bShowing = TRUE;
}

void CBubble::Hide() {
    hide();
    m_settleTimer.stop();
    m_showTimer.stop();
    m_nTimerState = -1;
    m_timerDue = false;
    SendMessageString(AFX_IDS_IDLEMESSAGE);
}

void CBubble::Cancel() {
    Hide();
    m_bShowing = FALSE;
}

void CBubble::SendMessageString(UINT id) {
    if (auto* frame = dynamic_cast<CMDIFrameWndEx*>(m_owner.data()))
        frame->OnSetMessageString(id);
}

void CBubble::OnSetText(const std::string& text) {
    m_text = text;
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(ToQt(text)) + 6 * kBorder;
    // The top-left corner stays where it is.
    setGeometry(x(), y(), w, g_tipHeight);
    update();
}

void CBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kTipColour);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setFont(font());
    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(ToQt(m_text));
    const int top = (height() - fm.height()) / 2;
    painter.drawText(width() / 2 - textWidth / 2, top + fm.ascent(), ToQt(m_text));
}
