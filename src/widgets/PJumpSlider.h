// A slider that jumps to the value under a left press and follows the drag from there, instead
// of stepping a page towards it.
#pragma once

#include <QMouseEvent>
#include <QSlider>

class PJumpSlider : public QSlider
{
public:
    using QSlider::QSlider;

protected:
    // The value shown at a point of the widget.
    virtual int valueAt(QPoint position) const = 0;

    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint position = event->position().toPoint();
        if (event->button() == Qt::LeftButton && rect().contains(position)) {
            setValue(valueAt(position));
            m_dragging = true;
        }
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_dragging && (event->buttons() & Qt::LeftButton))
            setValue(valueAt(event->position().toPoint()));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_dragging = false;
    }

private:
    bool m_dragging = false;
};
