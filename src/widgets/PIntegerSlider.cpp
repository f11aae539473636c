/*
 * Moves of the handle go straight into the caller's int and are then announced, while
 * updateValue() carries the int back to the handle without an announcement.
 */
#include "PIntegerSlider.h"

#include "PDoubleSlider.h"

#include <QWheelEvent>

PIntegerSlider::PIntegerSlider(QWidget *parent, int min, int max, int *value)
    : QSlider(Qt::Horizontal, parent), resetTo(*value), field(value)
{
    setStyleSheet(QString::fromLatin1(sliderHandleStyleSheet));
    setRange(min, max);
    // Also makes the one connection from valueChanged to myValueChanged.
    updateValue();
}

void PIntegerSlider::updateValue()
{
    // setValue() clamps to the range; with the connection live, an int outside the range would be
    // overwritten by the clamped position.
    disconnect(this, &QSlider::valueChanged, this, &PIntegerSlider::myValueChanged);
    setValue(*field);
    connect(this, &QSlider::valueChanged, this, &PIntegerSlider::myValueChanged, Qt::UniqueConnection);
}

void PIntegerSlider::resetValue()
{
    *field = resetTo;
}

void PIntegerSlider::myValueChanged(int position)
{
    *field = position;
    emit valueUpdated();
}

void PIntegerSlider::wheelEvent(QWheelEvent *event)
{
    // An ignored wheel event goes on to the parent, so scrolling over the slider leaves the value
    // alone.
    event->ignore();
}
