/*
 * Scales a picture once, when it is set, so that a repaint only draws the frame and then the ready
 * pixmap.
 */
#include "PPixmapLabel.h"

#include <QPainter>
#include <QPainterPath>

PPixmapLabel::PPixmapLabel(const QPixmap &pixmap) : QWidget(nullptr)
{
    setFixedSize(98, 98);
    setPixmap(pixmap);
}

void PPixmapLabel::setPixmap(const QPixmap &pixmap)
{
    // The aspect ratio is not kept: a 200 x 50 picture becomes 96 x 96. A null pixmap stays null,
    // and paintEvent then draws the frame alone.
    picture = pixmap.isNull() ? QPixmap() : pixmap.scaled(96, 96, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    update();
}

void PPixmapLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF r(1, 1, width() - 2, height() - 2);
    QPainterPath inner;
    inner.addRoundedRect(r, 2, 2);
    painter.setPen(Qt::white);
    painter.drawPath(inner);

    // Three rings, each a little larger and fainter: a soft shadow around the picture.
    painter.setPen(QColor(70, 70, 70));
    r.adjust(-0.5, -0.5, 0.5, 0.5);
    painter.drawRoundedRect(r, 3, 3);
    painter.setPen(Qt::black);
    painter.setOpacity(0.09);
    r.adjust(-1, -1, 1, 1);
    painter.drawRoundedRect(r, 4, 4);
    painter.setOpacity(0.03);
    r.adjust(-1, -1, 1, 1);
    painter.drawRoundedRect(r, 5, 5);

    // The faint opacity of the last ring would also apply to the picture, so it goes back to full
    // first.
    painter.setOpacity(1.0);
    painter.setBrush(Qt::transparent);
    if (!picture.isNull())
        painter.drawPixmap(1, 1, picture);
}
