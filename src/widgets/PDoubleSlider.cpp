#include "PDoubleSlider.h"

#include <QWheelEvent>

#include <cmath>

const char *const sliderHandleStyleSheet =
    "QSlider::handle::horizontal { image: url(:ui/widgets/slider.png); }"
    "QSlider::handle::horizontal::hover { image: url(:ui/widgets/slider_hover.png); }";

PDoubleSlider::PDoubleSlider(QWidget *parent, double min, double max, float *value)
    : QSlider(Qt::Horizontal, parent), resetTo(*value), field(value), left(min), right(max)
{
    setStyleSheet(QString::fromLatin1(sliderHandleStyleSheet));
    setRange(0, 1000);
    // Also makes the one connection from valueChanged to myValueChanged.
    updateValue();
}

void PDoubleSlider::setValueRange(double leftEnd, double rightEnd)
{
    left = leftEnd;
    right = rightEnd;
}

void PDoubleSlider::updateValue()
{
    disconnect(this, &QSlider::valueChanged, this, &PDoubleSlider::myValueChanged);
    double position = 0.0;
    if (right != left)
        position = std::trunc(1000.0 * (double(*field) - left) / (right - left));
    // Held to the slider's range before the conversion, which would overflow far outside it.
    if (!(position > 0.0))
        position = 0.0;
    else if (position > 1000.0)
        position = 1000.0;
    setValue(int(position));
    connect(this, &QSlider::valueChanged, this, &PDoubleSlider::myValueChanged, Qt::UniqueConnection);
}

void PDoubleSlider::resetValue()
{
    *field = resetTo;
}

void PDoubleSlider::myValueChanged(int position)
{
    *field = float(left + (right - left) * double(position) / 1000.0);
    emit valueUpdated();
}

void PDoubleSlider::wheelEvent(QWheelEvent *event)
{
    // The page around the slider scrolls instead.
    event->ignore();
}
