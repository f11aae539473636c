/*
 * Joins a label, a slider and a text field into one row over a single float that both controls
 * write directly. Whichever control changed has already stored the value; the row then refreshes
 * the other one and emits valueUpdated. Signals disconnected during a refresh and the emitting
 * flag keep these updates from going round in circles. The field obeys the hard limits, while the
 * slider covers a narrower or moving range that adaptRange() can set.
 */
#include "PDoubleSliderEdit.h"

#include "PDoubleEdit.h"
#include "PDoubleSlider.h"
#include "PSliderRowLayout.h"

#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {
// Shared by all rows; changing it rearranges nothing at once, as each row reads it at its next
// resize.
bool doubleRowsAdapt = false;
}

PDoubleSliderEdit::PDoubleSliderEdit(const QString &text, double min, double max, float *value, float hardMin,
                                     float hardMax, QWidget *extra)
    : PDoubleSliderEdit(new QLabel(text), min, max, value, hardMin, hardMax, extra)
{
}

PDoubleSliderEdit::PDoubleSliderEdit(QWidget *labelWidget, double min, double max, float *value, float hardMin,
                                     float hardMax, QWidget *extraWidget)
    : QWidget(nullptr), label(labelWidget), extra(extraWidget), minimum(min), maximum(max), hardMinimum(hardMin),
      hardMaximum(hardMax), value(value)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Both controls take their reset value from *value here, so the caller must have set it before
    // building the row.
    editWidget = new PDoubleEdit(this, hardMin, hardMax, value);
    sliderWidget = new PDoubleSlider(this, min, max, value);
    sliderWidget->setFocusPolicy(Qt::ClickFocus);
    label->setParent(this);
    if (extra)
        extra->setParent(this);
    outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Needs the outer layout and the children in place, and gives oneRow its first state for
    // resizeEvent() to compare with.
    rebuild(false);

    connect(sliderWidget, &PDoubleSlider::valueUpdated, this, &PDoubleSliderEdit::sliderUpdated);
    connect(sliderWidget, &QSlider::sliderReleased, this, &PDoubleSliderEdit::sliderReleased);
    connect(editWidget, &PDoubleEdit::valueUpdated, this, &PDoubleSliderEdit::editUpdated);
}

void PDoubleSliderEdit::setAdaptiveLayout(bool on)
{
    doubleRowsAdapt = on;
}

bool PDoubleSliderEdit::adaptiveLayout()
{
    return doubleRowsAdapt;
}

void PDoubleSliderEdit::rebuild(bool one)
{
    arrangeSliderRow(outer, label, sliderWidget, editWidget, extra, one);
    oneRow = one;
}

void PDoubleSliderEdit::setLayoutMode(bool one, bool fixed)
{
    // With fixed set, resizeEvent() leaves the chosen arrangement alone.
    fixedLayout = fixed;
    rebuild(one);
}

void PDoubleSliderEdit::setPrecision(int decimals)
{
    editWidget->setPrecision(decimals);
}

void PDoubleSliderEdit::setAdaptiveRange(bool on, bool grow)
{
    adaptiveRange = on;
    growMaximum = grow;
}

void PDoubleSliderEdit::setLabelText(const QString &text)
{
    // A label widget of another kind is left as it is.
    if (auto *textLabel = qobject_cast<QLabel *>(label))
        textLabel->setText(text);
}

void PDoubleSliderEdit::emitUpdated()
{
    // A handler that pushes the value back through updateValue() must not undo the edit.
    emitting = true;
    emit valueUpdated();
    emitting = false;
}

void PDoubleSliderEdit::editUpdated()
{
    // The range must move first, because the slider works out its position from its ends. Typing
    // 37 on a growing slider of 0 to 10 sets the ends to 0 and 80, then the position to 462.
    if (adaptiveRange)
        adaptRange();
    sliderWidget->updateValue();
    emitUpdated();
}

void PDoubleSliderEdit::sliderUpdated()
{
    // The range stays put while dragging: it would move under the pointer.
    disconnect(editWidget, &PDoubleEdit::valueUpdated, this, &PDoubleSliderEdit::editUpdated);
    editWidget->updateValue();
    connect(editWidget, &PDoubleEdit::valueUpdated, this, &PDoubleSliderEdit::editUpdated, Qt::UniqueConnection);
    emitUpdated();
}

void PDoubleSliderEdit::updateValue(float v)
{
    // Checked before the write, so a value pushed in by a handler during the signal is dropped and
    // the user's edit stays.
    if (emitting)
        return;
    *value = v;
    updateValue();
}

// Shows the float after the program has changed it, without emitting valueUpdated.
void PDoubleSliderEdit::updateValue()
{
    if (emitting)
        return;
    editWidget->updateValue();
    if (adaptiveRange)
        adaptRange();
    disconnect(sliderWidget, &PDoubleSlider::valueUpdated, this, &PDoubleSliderEdit::sliderUpdated);
    sliderWidget->updateValue();
    connect(sliderWidget, &PDoubleSlider::valueUpdated, this, &PDoubleSliderEdit::sliderUpdated,
            Qt::UniqueConnection);
}

void PDoubleSliderEdit::resetValue()
{
    // Both hold the same starting value. Only the float changes here; the controls show it after
    // updateValue().
    sliderWidget->resetValue();
    editWidget->resetValue();
}

void PDoubleSliderEdit::adaptRange()
{
    const double v = *value;
    if (growMaximum) {
        // About twice the value, rounded up to its leading digit: 37 gives 80, 4 gives 8.
        double a = 2.0 * v;
        // Rounding is for results above both 10 and the normal maximum. The finite check matters,
        // as an infinite value would never leave the loop below.
        if (a > maximum && a > 10.0 && std::isfinite(a)) {
            int k = 0;
            while (a > 10.0) {
                a *= 0.1;
                ++k;
            }
            a = std::ceil(a) * std::pow(10.0, k);
        }
        a = std::min(a, double(hardMaximum));
        // Applied last, so the slider never ends below its normal maximum, whatever the hard limit
        // says.
        a = std::max(a, maximum);
        sliderWidget->setValueRange(minimum, a);
        return;
    }
    // Centres the range on the value, with its size as the reach to each side: 5 gives 0 to 10, -5
    // gives -10 to 0. Near zero that reach would vanish, so 1 is used and 0 gives -1 to 1.
    float m = std::fabs(*value);
    if (m < 0.001f)
        m = 1.0f;
    float left = *value - m;
    if (left < hardMinimum)
        left = hardMinimum;
    // Measured from the limited left end, so the width is kept: 0 with a hard minimum of 0 gives 0
    // to 2.
    float right = left + 2.0f * m;
    if (right > hardMaximum)
        right = hardMaximum;
    sliderWidget->setValueRange(left, right);
}

void PDoubleSliderEdit::wheelEvent(QWheelEvent *event)
{
    // Over the field the wheel turns the slider; anywhere else the page scrolls.
    if (editWidget->geometry().contains(event->position().toPoint()))
        sliderWidget->standardWheelEvent(event);
    else
        event->ignore();
}

void PDoubleSliderEdit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (fixedLayout || !doubleRowsAdapt)
        return;
    const bool wide = sliderRowWantsOneRow(event->size().width());
    // Rebuilds only when the wanted arrangement differs from the present one, not at every step of
    // a resize.
    if (wide != oneRow)
        rebuild(wide);
}
