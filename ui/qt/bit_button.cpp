/*
 * Paints a push button whose caption and green check mark are centred together as one block, with
 * the mark to the right of the text. The style draws only the face and focus frame. paintEvent
 * then places the text and the mark from markRect, so both use the same geometry. The mark pixmap
 * is rebuilt on each paint, greyed and etched while the button is disabled.
 */
#include "ui/qt/bit_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace vandrel {

BitButton::BitButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

QPixmap BitButton::checkMark(bool enabled, qreal devicePixelRatio)
{
    // The pixmap is sized in device pixels but flagged with the ratio, so it paints at kMarkSize
    // logical pixels and stays sharp on high-density screens.
    QPixmap pixmap(QSize(kMarkSize, kMarkSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tick;
    tick.moveTo(3.0, 9.5);
    tick.lineTo(7.0, 13.5);
    tick.lineTo(15.0, 4.5);
    if (!enabled) {
        // The classic etched look of a disabled glyph: a light copy below.
        painter.setPen(QPen(QColor(255, 255, 255), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The light copy is drawn first so the grey tick lands on top of it.
        painter.drawPath(tick.translated(1.0, 1.0));
    }
    const QColor colour = enabled ? QColor(0, 128, 0) : QColor(128, 128, 128);
    painter.setPen(QPen(colour, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
    return pixmap;
}

QRect BitButton::contentRect() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
}

QRect BitButton::markRect() const
{
    const QRect contents = contentRect();
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int total = textWidth + kSpacing + kMarkSize;
    // Centres caption, spacing and mark as one block. For example, with contents left 10 and width
    // 100, and text 40 wide, total is 62, so left is 10 + 19 = 29 and the mark starts at 29 + 40 +
    // 4 = 73.
    const int left = contents.left() + (contents.width() - total) / 2;
    const int top = contents.top() + (contents.height() - kMarkSize) / 2;
    return QRect(left + textWidth + kSpacing, top, kMarkSize, kMarkSize);
}

void BitButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // The style draws the face and the focus frame; caption and mark are ours.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    QRect mark = markRect();
    const int textWidth = fontMetrics().horizontalAdvance(caption);
    // The text box ends kSpacing before the mark, so the caption sits exactly where markRect
    // assumed it would.
    QRect textRect(mark.left() - kSpacing - textWidth, contentRect().top(), textWidth, contentRect().height());
    // A pressed button shifts caption and mark by the style's offsets, matching how the style
    // moves its own contents.
    if (isDown()) {
        const QPoint shift(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                           style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
        textRect.translate(shift);
        mark.translate(shift);
    }
    painter.drawItemText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, option.palette,
                         isEnabled(), caption, QPalette::ButtonText);
    // The pixmap carries devicePixelRatioF, so it is drawn at logical size at the mark's top-left.
    painter.drawPixmap(mark.topLeft(), checkMark(isEnabled(), devicePixelRatioF()));
}

} // namespace vandrel
