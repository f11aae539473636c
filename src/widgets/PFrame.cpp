/*
 * Paints a filled rounded rectangle, then a dark outline and two fainter rings around it as the
 * shadow.
 */
#include "PFrame.h"

#include <QPainter>

QSize PFrame::sizeHint() const
{
    // Without a layout the base hint is -1 by -1, so a radius of 3 gives 5 by 5.
    return QWidget::sizeHint() + QSize(2 * cornerRadius, 2 * cornerRadius);
}

void PFrame::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF r(3, 3, width() - 6, height() - 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillBrush);
    painter.drawRoundedRect(r, cornerRadius, cornerRadius);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QColor(70, 70, 70));
    // The rings grow by 0.5, 1 and 1; with half a pen width they just fill the margin of 3.
    r.adjust(-0.5, -0.5, 0.5, 0.5);
    painter.drawRoundedRect(r, cornerRadius + 1, cornerRadius + 1);
    painter.setPen(Qt::black);
    painter.setOpacity(0.09);
    r.adjust(-1, -1, 1, 1);
    painter.drawRoundedRect(r, cornerRadius + 2, cornerRadius + 2);
    painter.setOpacity(0.03);
    r.adjust(-1, -1, 1, 1);
    painter.drawRoundedRect(r, cornerRadius + 3, cornerRadius + 3);
    painter.end();
    QWidget::paintEvent(event);
}
