/*
 * Draws an arrow and a text at a size fixed from the font when built. A click changes nothing
 * here: the arrow turns when the owner calls setOpen.
 */
#include "PFlipLabel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

PFlipLabel::PFlipLabel(const QString &text, bool open) : QWidget(nullptr), open(open), text(text)
{
    setContentsMargins(0, 0, 0, 0);
    textRect = QFontMetrics(font()).boundingRect(text);
    // The text starts at 12, after the arrow, which leaves 8 of the extra 20 on its right.
    setFixedSize(textRect.width() + 20, textRect.height() + 2);
}

void PFlipLabel::setOpen(bool on)
{
    open = on;
    update();
}

void PFlipLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    // The base class ignores the press, so it also reaches the parent widget.
    QWidget::mousePressEvent(event);
}

void PFlipLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(palette().windowText());
    const int a = textRect.height() / 2;
    const QPolygon arrow = open ? QPolygon({QPoint(2, a + 4), QPoint(7, a - 2), QPoint(7, a + 4)})
                                : QPolygon({QPoint(2, a - 4), QPoint(7, a), QPoint(2, a + 4)});
    painter.drawPolygon(arrow);
    painter.drawText(QPoint(12, textRect.height() - 1), text);
}
