/*
 * Paints the two colours side by side and turns mouse gestures on them into signals and drags. A
 * press records its button and place, a move far enough from there starts a drag, and a release
 * emits colorSelected only if no drag began. m_oldColor is set in the constructor alone, so the
 * right part keeps its colour for the widget's life.
 */
#include "PColorViewer.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

PColorViewer::PColorViewer(const PColor &colour, QWidget *parent)
    : QWidget(parent), m_oldColor(colour), m_newColor(colour)
{
}

void PColorViewer::setColor(const PColor &colour)
{
    // Emits nothing, so a colour source connected here gets no echo.
    m_newColor = colour;
    update();
}

bool PColorViewer::inLeftPart(int x) const
{
    return x < int(0.8 * width());
}

bool PColorViewer::inRightPart(int x) const
{
    // Both products are cut to whole pixels: a width of 104 gives start 83 and length 20, so
    // column 103 belongs to neither part.
    const int start = int(0.8 * width());
    return x >= start && x < start + int(0.2 * width());
}

void PColorViewer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width(), h = height();
    const QRect inner(1, 1, w - 2, h - 3);
    const int d = inner.width();
    const QRect left(1, 1, int(0.8 * d), inner.height());
    const QRect right(int(0.8 * d) + 1, 1, int(0.2 * d), inner.height());
    // The display gamma is applied for painting only; signals and drag data carry the stored
    // colour.
    painter.fillRect(left, applyDisplayGamma(m_newColor.toQColor()));
    painter.fillRect(right, applyDisplayGamma(m_oldColor.toQColor()));
    painter.setPen(Qt::gray);
    painter.drawRect(QRect(QPoint(0, 0), QPoint(w - 2, h - 2)));
    painter.setPen(Qt::lightGray);
    // An outline of one pixel reaches one past the rectangle's width and height, so shrinking by
    // one keeps it on the fill.
    painter.drawRect(left.adjusted(0, 0, -1, -1));
    painter.drawRect(right.adjusted(0, 0, -1, -1));
}

void PColorViewer::mousePressEvent(QMouseEvent *event)
{
    m_pressedButtons = event->button();
    m_dragStarted = false;
    if (event->button() == Qt::LeftButton)
        m_pressPosition = event->position().toPoint();
}

void PColorViewer::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_dragStarted
        || (event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    // Set before exec(), which runs until the drop, so no further move starts a second drag.
    m_dragStarted = true;
    // The press position picks the colour, since the pointer may have crossed into the other part
    // by now.
    const PColor colour = inLeftPart(m_pressPosition.x()) ? m_newColor : m_oldColor;
    auto *data = new QMimeData;
    data->setData(QStringLiteral("PColorSwatchLibrary-internal"), colorBytes(colour));
    QPixmap image(64, 32);
    image.fill(applyDisplayGamma(colour.toQColor()));
    auto *drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(data);
    drag->setPixmap(image);
    drag->exec(Qt::MoveAction);
}

void PColorViewer::mouseReleaseEvent(QMouseEvent *event)
{
    if ((m_pressedButtons & Qt::LeftButton) && rect().contains(m_pressPosition) && !m_dragStarted
        && inRightPart(m_pressPosition.x()))
        emit colorSelected(m_oldColor);
    event->accept();
}

void PColorViewer::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int x = event->position().toPoint().x();
    if (inLeftPart(x))
        emit doubleClick(m_newColor);
    else if (inRightPart(x))
        emit doubleClick(m_oldColor);
}
