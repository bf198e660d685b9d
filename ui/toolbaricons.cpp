// Drawn fallbacks for the toolbar icons.
#include "ui/toolbaricons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace {

// The icon at the usual toolbar sizes, each drawn on a 32 by 32 grid.
QIcon Drawn(const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    // Each size is painted afresh from the same shapes rather than scaled from one bitmap, so
    // edges stay sharp at all four.
    for (const int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        // A new QPixmap has undefined content, so it is cleared first; otherwise stray pixels
        // could show around the shape.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // After this, draw works in grid units whatever the size: at 16 pixels the factor is 0.5,
        // so a pen 1.5 wide covers 0.75 pixel.
        painter.scale(size / 32.0, size / 32.0);
        draw(painter);
        icon.addPixmap(pixmap);
    }
    return icon;
}

void Sheet(QPainter& p, const QRectF& r) {
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(QPen(QColor(120, 120, 120), 1.2));
    // For a sheet with top 3 and height 20 the lines fall at y = 8, 12 and 16; 20 is left out
    // because it is not below 23 - 3.
    for (qreal y = r.top() + 5; y < r.bottom() - 3; y += 4)
        p.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
}

} // namespace

QIcon CopyIcon() {
    return QIcon::fromTheme("edit-copy", Drawn([](QPainter& p) {
                                Sheet(p, QRectF(3, 3, 16, 20));
                                // Drawn second, so its white fill hides the corner of the first
                                // sheet and it appears in front.
                                Sheet(p, QRectF(12, 9, 16, 20));
                            }));
}

QIcon ContextHelpIcon() {
    return QIcon::fromTheme("help-contextual", Drawn([](QPainter& p) {
                                // The pointer.
                                QPainterPath arrow;
                                arrow.moveTo(3, 2);
                                arrow.lineTo(3, 24);
                                arrow.lineTo(8.5, 19);
                                arrow.lineTo(12.5, 28);
                                arrow.lineTo(16, 26.5);
                                arrow.lineTo(12, 17.5);
                                arrow.lineTo(19, 17.5);
                                arrow.closeSubpath();
                                p.setPen(QPen(Qt::black, 1.5));
                                p.setBrush(Qt::white);
                                p.drawPath(arrow);
                                // The question mark.
                                QFont font = p.font();
                                font.setBold(true);
                                // Pixel size is scaled by the painter like the shapes: 18 becomes
                                // 9 pixels in the 16 pixel icon.
                                font.setPixelSize(18);
                                p.setFont(font);
                                p.setPen(QColor(30, 70, 170));
                                p.drawText(QRectF(16, 0, 16, 22), Qt::AlignCenter, "?");
                            }));
}
