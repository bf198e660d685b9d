// COwnerDrawDelegate: lets an owner-drawn list view paint and size every item itself.
#pragma once

#include <QStyledItemDelegate>

// View provides DrawLine(painter, rect, index, selected, focus), GetHorizontalExtent()
// and GetLineHeight(); every item gets the view's extent and line height.
template <typename View> class COwnerDrawDelegate : public QStyledItemDelegate {
public:
    explicit COwnerDrawDelegate(View& view) : QStyledItemDelegate(&view), m_view(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        m_view.DrawLine(*painter, option.rect, index.row(), option.state & QStyle::State_Selected,
                        option.state & QStyle::State_HasFocus);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(m_view.GetHorizontalExtent(), m_view.GetLineHeight());
    }

private:
    View& m_view;
};
