#include "ui/qt/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vandrel {

// A blue tile holding a white delta, the sign of a difference, with a green
// arrow: a patch that turns one file into another. Drawn on a 48-unit grid.
QPixmap ProgramIconPixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 48.0, size / 48.0);

    QLinearGradient tile(0, 0, 0, 48);
    tile.setColorAt(0.0, QColor(0x3a, 0x7b, 0xd5));
    tile.setColorAt(1.0, QColor(0x1b, 0x47, 0x8a));
    painter.setPen(QPen(QColor(0x12, 0x33, 0x66), 1.5));
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(1.5, 1.5, 45, 45), 8, 8);

    QPainterPath delta;
    delta.moveTo(24, 7);
    delta.lineTo(41, 38);
    delta.lineTo(7, 38);
    delta.closeSubpath();
    painter.setPen(QPen(Qt::white, size < 24 ? 6.0 : 4.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(delta);

    if (size >= 24) {
        QPainterPath arrow;
        arrow.moveTo(15, 29);
        arrow.lineTo(24, 29);
        arrow.lineTo(24, 25.5);
        arrow.lineTo(30, 31);
        arrow.lineTo(24, 36.5);
        arrow.lineTo(24, 33);
        arrow.lineTo(15, 33);
        arrow.closeSubpath();
        painter.setPen(QPen(QColor(0x0b, 0x5e, 0x1a), 1.0));
        painter.setBrush(QColor(0x3c, 0xc8, 0x4e));
        painter.drawPath(arrow);
    }
    return pixmap;
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : kIconSizes)
        icon.addPixmap(ProgramIconPixmap(size));
    return icon;
}

} // namespace vandrel
