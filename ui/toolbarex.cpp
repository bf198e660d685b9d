// CToolBarEx: pointer tracking, the program-wide tip state and the event filter behind it.
#include "ui/toolbarex.h"

#include "common/stringtable.h"
#include "ui/bubble.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidgetAction>

#include <memory>

namespace {

// The pointer's height: a tip for a button appears half of it below the pointer.
constexpr int kCursorHeight = 32;

// Program-wide tip state, shared by all tip toolbars.
struct TipState {
    std::unique_ptr<CBubble> window; // TipWindow
    std::unique_ptr<QObject> filter; // the keyboard hook and the mouse watch
    bool tracking = false;           // TipTracking
    QPointer<CToolBarEx> tracker;    // the toolbar that tracks, as the capture did
    int button = -1;                 // TipButton
    int control = -1;                // TipControl
    QPointer<QWidget> controlWidget; // the control TipControl names
    int toolBarCount = 0;            // ToolBarCount
    unsigned moveSerial = 0;         // counts the mouse moves seen
};

TipState& Tips() {
    static TipState state;
    return state;
}

// The tip toolbar that widget belongs to, or null.
CToolBarEx* ToolBarOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* bar = qobject_cast<CToolBarEx*>(w))
            return bar;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

// The text of a command's tip: what follows the last newline of its string.
std::string TipText(UINT id) {
    const std::string text = LoadString(id);
    const auto nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

} // namespace

// Sees every event of the program before its receiver does; never consumes one but Qt's
// own tips of the toolbars.
class CToolBarEx::TipFilter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* event) override {
        TipState& t = Tips();
        auto* widget = qobject_cast<QWidget*>(obj);
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // The keyboard hook: any key ends the tips.
            if (t.tracking)
                CancelTips();
            return false;
        case QEvent::ToolTip:
        case QEvent::StatusTip:
            return widget && IsToolBarWindow(widget);
        case QEvent::MouseMove:
            if (widget && event->spontaneous())
                OnMove(widget, *static_cast<QMouseEvent*>(event));
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (widget && event->spontaneous())
                OnPress(widget, *static_cast<QMouseEvent*>(event));
            return false;
        case QEvent::Leave:
            if (t.tracking && obj == t.tracker.data())
                OnLeave();
            return false;
        case QEvent::WindowDeactivate:
            // What Windows sends as WM_CANCELMODE: a dialog, menu or another program.
            if (t.tracking && t.tracker && obj == t.tracker->window())
                t.tracker->OnCancelMode();
            return false;
        default:
            return false;
        }
    }

private:
    static void OnMove(QWidget* widget, QMouseEvent& event) {
        TipState& t = Tips();
        ++t.moveSerial;
        CToolBarEx* bar = ToolBarOf(widget);
        QWidget* control = bar ? bar->ControlOf(widget) : nullptr;
        // With the capture Windows gave the tracking toolbar the move wherever the pointer
        // went; here the move tells the tracking toolbar that the pointer left it.
        if (t.tracking && (bar != t.tracker || control != t.controlWidget)) {
            if (widget == t.window.get()) {
                t.window->Hide();
                t.button = t.control = -1;
                t.controlWidget = nullptr;
                return;
            }
            if (!bar) {
                CancelTips();
                return;
            }
            StopTracking(true);
        }
        if (!bar)
            return;
        if (control)
            bar->PreTranslateMessage(widget, &event);
        else
            bar->OnMouseMove(bar->mapFromGlobal(event.globalPosition().toPoint()));
    }

    static void OnPress(QWidget* widget, QMouseEvent& event) {
        CToolBarEx* bar = ToolBarOf(widget);
        if (!bar)
            return;
        if (bar->ControlOf(widget))
            bar->PreTranslateMessage(widget, &event);
        else if (event.button() == Qt::LeftButton)
            bar->OnLButtonDown();
    }

    static void OnLeave() {
        // Leaving for another tip toolbar only stops tracking; the move that follows the
        // leave decides. No move at all: the pointer left the program's windows.
        const unsigned serial = Tips().moveSerial;
        QTimer::singleShot(0, [serial] {
            if (Tips().tracking && Tips().moveSerial == serial)
                CancelTips();
        });
    }
};

CToolBarEx::CToolBarEx(QWidget* parent) : QToolBar(parent) {
    TipState& t = Tips();
    if (!t.filter) {
        t.filter = std::make_unique<TipFilter>();
        qApp->installEventFilter(t.filter.get());
    }
    ++t.toolBarCount;
}

CToolBarEx::~CToolBarEx() {
    TipState& t = Tips();
    if (--t.toolBarCount > 0)
        return;
    if (t.filter) {
        qApp->removeEventFilter(t.filter.get());
        t.filter.reset();
    }
    if (t.window) {
        t.window->DestroyWindow();
        t.window.reset();
    }
    t.tracking = false;
    t.button = t.control = -1;
}

BOOL CToolBarEx::Create(QWidget* parent) {
    setParent(parent);
    TipState& t = Tips();
    if (!t.window) {
        auto window = std::make_unique<CBubble>();
        if (!window->Create())
            return FALSE;
        window->SetOwner(parent);
        t.window = std::move(window);
    }
    return TRUE;
}

// ---- Shared state ----

CBubble* CToolBarEx::GetTipWindow() {
    return Tips().window.get();
}
bool CToolBarEx::IsTracking() {
    return Tips().tracking;
}
int CToolBarEx::GetTipButton() {
    return Tips().button;
}
int CToolBarEx::GetTipControl() {
    return Tips().control;
}

void CToolBarEx::CancelTips() {
    TipState& t = Tips();
    t.tracking = false;
    t.tracker = nullptr;
    t.button = t.control = -1;
    t.controlWidget = nullptr;
    if (t.window)
        t.window->Cancel();
}

void CToolBarEx::StopTracking(bool hide) {
    TipState& t = Tips();
    t.tracking = false;
    t.tracker = nullptr;
    if (!hide)
        return;
    t.button = t.control = -1;
    t.controlWidget = nullptr;
    if (t.window)
        t.window->Hide();
}

void CToolBarEx::StartTracking() {
    TipState& t = Tips();
    t.tracking = true;
    t.tracker = this;
    if (t.window)
        t.window->SetOwner(window());
}

// ---- Where the pointer is ----

bool CToolBarEx::IsToolBarWindow(const QWidget* widget, const CToolBarEx* bar) {
    if (!widget)
        return false;
    if (bar && bar->isAncestorOf(widget))
        return true;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const CToolBarEx*>(w))
            return true;
    }
    return false;
}

bool CToolBarEx::IsInActiveWindow() const {
    const QWidget* active = QApplication::activeWindow();
    return active && (active == window() || active->isAncestorOf(this));
}

bool CToolBarEx::HasFocusInside() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

int CToolBarEx::ButtonAt(QPoint point) const {
    const QAction* action = actionAt(point);
    if (!action || action->isSeparator() || qobject_cast<const QWidgetAction*>(action))
        return -1;
    return static_cast<int>(actions().indexOf(action));
}

QWidget* CToolBarEx::ControlOf(QWidget* widget) const {
    // The toolbar's direct child that holds the widget, when a control was added there.
    QWidget* child = widget;
    while (child && child->parentWidget() != this)
        child = child->parentWidget();
    if (!child)
        return nullptr;
    for (QAction* action : actions()) {
        if (qobject_cast<QWidgetAction*>(action) && widgetForAction(action) == child)
            return child;
    }
    return nullptr;
}

int CToolBarEx::ControlId(const QWidget* control) {
    const auto* bar = control ? qobject_cast<const CToolBarEx*>(control->parentWidget()) : nullptr;
    if (!bar)
        return -1;
    for (QAction* action : bar->actions()) {
        if (bar->widgetForAction(action) == control && action->data().isValid())
            return action->data().toInt();
    }
    return -1;
}

// ---- Tips ----

void CToolBarEx::ShowTip(bool control, QPoint globalPos) {
    TipState& t = Tips();
    if (!t.window)
        return;
    UINT id = 0;
    QPoint pos;
    if (!control) {
        const QList<QAction*> list = actions();
        if (t.button < 0 || t.button >= list.size())
            return;
        id = list[t.button]->data().toUInt();
        pos = globalPos + QPoint(0, kCursorHeight / 2);
    } else {
        if (!t.controlWidget || t.control < 0)
            return;
        // Centred under the control: Show takes a negative x as the centre.
        const QWidget* c = t.controlWidget;
        const QPoint topLeft = c->mapToGlobal(QPoint(0, 0));
        pos = QPoint(-(topLeft.x() + c->width() / 2), topLeft.y() + c->height());
        id = static_cast<UINT>(t.control);
    }
    t.window->Show(pos, TipText(id), id);
}

void CToolBarEx::OnMouseMove(QPoint point) {
    TipState& t = Tips();
    if (!IsInActiveWindow() || HasFocusInside()) {
        CancelTips();
        return;
    }
    if (t.tracking) {
        const int button = ButtonAt(point);
        if (button == t.button)
            return;
        t.button = button;
        if (button == -1)
            t.window->Hide();
        else
            ShowTip(false, mapToGlobal(point));
        return;
    }
    StartTracking();
    t.button = ButtonAt(point);
    if (t.button != -1)
        ShowTip(false, mapToGlobal(point));
}

BOOL CToolBarEx::PreTranslateMessage(QWidget* target, QMouseEvent* event) {
    TipState& t = Tips();
    QWidget* control = ControlOf(target);
    if (!control || !event)
        return FALSE;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (t.tracking && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton))
            CancelTips();
        return FALSE;
    case QEvent::MouseMove:
        break;
    default:
        return FALSE;
    }
    if (!IsInActiveWindow() || HasFocusInside()) {
        CancelTips();
        return FALSE;
    }
    // Still on the control already tipped: nothing changes.
    if (t.tracking)
        return FALSE;
    StartTracking();
    if (t.control == -1) {
        t.control = ControlId(control);
        t.controlWidget = control;
        if (t.control != -1)
            ShowTip(true, {});
    }
    return FALSE;
}

void CToolBarEx::OnLButtonDown() {
    if (Tips().tracking)
        CancelTips();
}

void CToolBarEx::OnCancelMode() {
    if (Tips().tracking)
        CancelTips();
}
