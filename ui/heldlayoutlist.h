// CHeldLayoutList: a list widget whose layout of all items can wait for its next repaint.
//
// A list view lays out every item again on the first pass of the event loop after a row
// came or went, which costs time in proportion to the rows. While its owner holds repaints
// back (CPaintThrottle), that pass is skipped and the layout owed; whatever needs the
// items' places (a paint, a click, a key, a scroll, a rectangle asked for) lays them out
// first, and so does the end of the hold. They also lay out what the list itself still has
// to: its rows have no places between a row's coming or going and its next layout.
#pragma once

#include <QListWidget>

class CHeldLayoutList : public QListWidget {
public:
    using QListWidget::QListWidget;

    // While held, the layout the event loop would do is owed; letting go does it.
    void SetHeld(bool held);

    void doItemsLayout() override;
    QModelIndex indexAt(const QPoint& point) const override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

private:
    void PayOwedLayout() const;

    bool m_held = false;
    bool m_inTimer = false;
    bool m_owed = false;
};
