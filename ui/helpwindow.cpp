// CHelpWindow: a text browser over the bundled manual with contents, back and forward.
#include "ui/helpwindow.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Holds the one window that GetHelpWindow, FindHelpWindow and CloseHelpWindow share. The QPointer
// turns null by itself when the widget is destroyed, whoever destroys it, so the next
// GetHelpWindow makes a new one.
QPointer<CHelpWindow>& Instance() {
    static QPointer<CHelpWindow> window;
    return window;
}

} // namespace

CHelpWindow::CHelpWindow() : QWidget(nullptr, Qt::Window) {
    setObjectName("helpWindow");
    setWindowTitle("Help");
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName("helpBrowser");
    // Pages link each other by relative names; anything else belongs to the desktop.
    m_browser->setOpenExternalLinks(true);
    auto* contents = new QPushButton("&Contents", this);
    contents->setObjectName("helpContents");
    auto* back = new QPushButton("&Back", this);
    back->setObjectName("helpBack");
    auto* forward = new QPushButton("&Forward", this);
    forward->setObjectName("helpForward");
    auto* close = new QPushButton("C&lose", this);
    close->setObjectName("helpClose");
    // Both start disabled; the browser's backwardAvailable and forwardAvailable signals, connected
    // below, switch them as its history changes.
    back->setEnabled(false);
    forward->setEnabled(false);

    auto* row = new QHBoxLayout;
    row->addWidget(contents);
    row->addWidget(back);
    row->addWidget(forward);
    row->addStretch(1);
    row->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_browser, 1);
    resize(640, 520);

    connect(contents, &QPushButton::clicked, this, [this] {
        if (!m_contents.isEmpty())
            m_browser->setSource(QUrl::fromLocalFile(m_contents));
    });
    connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
    connect(m_browser, &QTextBrowser::sourceChanged, this, &CHelpWindow::OnSourceChanged);
    // Closing only hides the window, as delete-on-close is not set, so the page and its history
    // are still there for the next ShowPage.
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

// Settles the owner first, because a window outside a running modal dialog gets no input, then
// loads the page, places the window on its first showing and brings it to the front.
void CHelpWindow::ShowPage(const QString& path) {
    Follow(QApplication::activeModalWidget());
    m_contents = QFileInfo(path).dir().filePath("index.html");
    const QUrl url = QUrl::fromLocalFile(path);
    // Asking for the page already on show reads it from disk again.
    if (m_browser->source() == url)
        m_browser->reload();
    else
        m_browser->setSource(url);
    if (!m_placed)
        PlaceOverActiveWindow();
    show();
    raise();
    activateWindow();
}

void CHelpWindow::Follow(QWidget* owner) {
    if (owner == this || owner == parentWidget())
        return;
    // setParent hides a widget, so its visibility and place are noted here and put back at the
    // end.
    const bool shown = isVisible();
    const QRect placed = geometry();
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    // Qt::Window has to be given again: without it the help window would become a child drawn
    // inside its owner.
    setParent(owner, Qt::Window);
    if (owner)
        owner->installEventFilter(this);
    if (shown) {
        setGeometry(placed);
        show();
    }
}

void CHelpWindow::PlaceOverActiveWindow() {
    // Left to itself a window manager may put a new window in any corner.
    m_placed = true;
    const QWidget* over = QApplication::activeModalWidget();
    if (!over)
        over = QApplication::activeWindow();
    if (over == this)
        over = nullptr;
    const QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Its frame, as the window manager draws the owner's.
    const QMargins frame =
        over ? QMargins(over->geometry().left() - over->frameGeometry().left(),
                        over->geometry().top() - over->frameGeometry().top(),
                        over->frameGeometry().right() - over->geometry().right(),
                        over->frameGeometry().bottom() - over->geometry().bottom())
             : QMargins();
    // The size includes the frame and is cut to the free screen area, which also keeps the upper
    // bound of each clamp below from falling under its lower one.
    QRect place(QPoint(), (size().grownBy(frame)).boundedTo(area.size()));
    place.moveCenter(over ? over->frameGeometry().center() : area.center());
    // With an area from 0 to 1919 and a width of 660, left may run from 0 to 1919 - 660 + 1 =
    // 1260. The 1 is needed because QRect::right() is the last pixel inside.
    place.moveLeft(std::clamp(place.left(), area.left(), area.right() - place.width() + 1));
    place.moveTop(std::clamp(place.top(), area.top(), area.bottom() - place.height() + 1));
    // setGeometry takes the rectangle without the frame, so the margins added above come off
    // again.
    setGeometry(place.marginsRemoved(frame));
}

bool CHelpWindow::eventFilter(QObject* watched, QEvent* event) {
    // The dialog is closing: stay open on our own rather than die with it.
    if (watched == parentWidget() && event->type() == QEvent::Hide)
        Follow(nullptr);
    return QWidget::eventFilter(watched, event);
}

void CHelpWindow::OnSourceChanged(const QUrl&) {
    const QString title = m_browser->documentTitle();
    setWindowTitle(title.isEmpty() ? QString("Help") : title);
}

CHelpWindow& GetHelpWindow() {
    if (!Instance())
        Instance() = new CHelpWindow; // a top-level window; CloseHelpWindow ends it
    return *Instance();
}

CHelpWindow* FindHelpWindow() {
    return Instance().data();
}

void CloseHelpWindow() {
    // Deleting null does nothing, so a call without a window is harmless; deleting a real one also
    // clears Instance().
    delete Instance().data();
}
