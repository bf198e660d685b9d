// CHeldLayoutList: the event loop's layout pass skipped while held, done when needed.
#include "ui/heldlayoutlist.h"

// Puts off the full item layout that the base class starts from its timer while the list is held.
// timerEvent marks such passes, doItemsLayout turns them into a debt in m_owed, and the overrides
// that need item positions call PayOwedLayout before the base class. A layout asked for outside
// the timer runs even while held.
void CHeldLayoutList::SetHeld(bool held) {
    // The flag must change before the debt is paid, or a release from inside the timer would only
    // be put off again.
    m_held = held;
    if (!held)
        PayOwedLayout();
}

void CHeldLayoutList::PayOwedLayout() const {
    auto* self = const_cast<CHeldLayoutList*>(this);
    // A row that came or went forgets every row's place until the next layout: a paint
    // before it would draw no row at all, and a scroll to a row would go nowhere. Records
    // keep coming between a repaint asked for and the paint.
    self->executeDelayedItemsLayout();
    if (m_owed)
        self->doItemsLayout();
}

void CHeldLayoutList::doItemsLayout() {
    // The list's own pass from the event loop comes through its timer.
    if (m_held && m_inTimer) {
        m_owed = true;
        return;
    }
    // Cleared before the base pass, because that pass can call updateGeometries, which would
    // otherwise find the debt still open and start another layout.
    m_owed = false;
    QListWidget::doItemsLayout();
}

void CHeldLayoutList::timerEvent(QTimerEvent* event) {
    m_inTimer = true;
    QListWidget::timerEvent(event);
    m_inTimer = false;
}

QModelIndex CHeldLayoutList::indexAt(const QPoint& point) const {
    PayOwedLayout();
    return QListWidget::indexAt(point);
}

QRect CHeldLayoutList::visualRect(const QModelIndex& index) const {
    PayOwedLayout();
    return QListWidget::visualRect(index);
}

void CHeldLayoutList::scrollTo(const QModelIndex& index, ScrollHint hint) {
    PayOwedLayout();
    QListWidget::scrollTo(index, hint);
}

void CHeldLayoutList::paintEvent(QPaintEvent* event) {
    PayOwedLayout();
    QListWidget::paintEvent(event);
}

void CHeldLayoutList::updateGeometries() {
    PayOwedLayout();
    QListWidget::updateGeometries();
}

QModelIndex CHeldLayoutList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    PayOwedLayout();
    return QListWidget::moveCursor(action, modifiers);
}

void CHeldLayoutList::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    PayOwedLayout();
    QListWidget::setSelection(rect, flags);
}

QRegion CHeldLayoutList::visualRegionForSelection(const QItemSelection& selection) const {
    PayOwedLayout();
    return QListWidget::visualRegionForSelection(selection);
}
