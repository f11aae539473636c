/*
 * Keeps a slider and a number field on one int of the caller. A change in either part writes the
 * int, goes out as valueUpdated() and then makes the other part reload, so the int is the only
 * link between the two. Code that changes the int itself must call updateValue() to refresh both.
 * The choice between one row and two is made at construction, by setLayoutMode() or on a resize,
 * and ends in rebuild().
 */
#include "PIntegerSliderEdit.h"

#include "PIntegerEdit.h"
#include "PIntegerSlider.h"
#include "PSliderRowLayout.h"

#include <QLabel>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
// Shared by all rows and read only on a resize, so switching it does not rearrange rows already
// laid out.
bool integerRowsAdapt = false;
}

PIntegerSliderEdit::PIntegerSliderEdit(const QString &text, int min, int max, int *value, int editMin, int editMax)
    : QWidget(nullptr)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    editWidget = new PIntegerEdit(this, editMin, editMax, value);
    sliderWidget = new PIntegerSlider(this, min, max, value);
    sliderWidget->setFocusPolicy(Qt::ClickFocus);
    label = new QLabel(text, this);
    outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    rebuild(false);

    // The caller hears of the change before the other part shows it.
    connect(sliderWidget, &PIntegerSlider::valueUpdated, this, &PIntegerSliderEdit::valueUpdated);
    // The cross-updates cannot echo, since both updateValue() methods drop their own write-back
    // connection while they change what is shown.
    connect(sliderWidget, &PIntegerSlider::valueUpdated, editWidget, &PIntegerEdit::updateValue);
    connect(editWidget, &PIntegerEdit::valueUpdated, this, &PIntegerSliderEdit::valueUpdated);
    connect(editWidget, &PIntegerEdit::valueUpdated, sliderWidget, &PIntegerSlider::updateValue);
}

void PIntegerSliderEdit::setAdaptiveLayout(bool on)
{
    integerRowsAdapt = on;
}

bool PIntegerSliderEdit::adaptiveLayout()
{
    return integerRowsAdapt;
}

void PIntegerSliderEdit::rebuild(bool one)
{
    arrangeSliderRow(outer, label, sliderWidget, editWidget, nullptr, one);
    oneRow = one;
}

void PIntegerSliderEdit::setLayoutMode(bool one, bool fixed)
{
    fixedLayout = fixed;
    rebuild(one);
}

void PIntegerSliderEdit::setLabelText(const QString &text)
{
    label->setText(text);
}

void PIntegerSliderEdit::setRange(int min, int max)
{
    // A narrower range clamps the slider's position; that is no edit by the user.
    {
        const QSignalBlocker quiet(sliderWidget);
        sliderWidget->setRange(min, max);
    }
    // Shows the int again under the new range: with 80 stored and a range cut to 0 to 50, the
    // handle stands at 50 and the int stays 80.
    sliderWidget->updateValue();
}

void PIntegerSliderEdit::updateValue()
{
    sliderWidget->updateValue();
    editWidget->updateValue();
}

void PIntegerSliderEdit::resetValue()
{
    // Both parts remembered the same int at construction, so they write the same number; the
    // display follows only after updateValue().
    sliderWidget->resetValue();
    editWidget->resetValue();
}

void PIntegerSliderEdit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (fixedLayout || !integerRowsAdapt)
        return;
    const bool wide = sliderRowWantsOneRow(event->size().width());
    // Rebuilds only when the form flips, not on each resize step.
    if (wide != oneRow)
        rebuild(wide);
}
