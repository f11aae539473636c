/*
 * Edits a scale through one uniform slider or separate X and Y sliders, all working on scaleX and
 * scaleY. The uniform slider shares scaleX with the X slider, and scaleUpdated derives scaleY from
 * it by ratio, which is taken anew when the panels are switched or setScale applies a change.
 * scaleY is held without the picture's aspect; the outgoing signal multiplies it back in.
 */
#include "PScaleWidget.h"

#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PFlipLabel.h"

#include <QVBoxLayout>

#include <cfloat>
#include <cmath>

namespace {
PDoubleSliderEdit *scaleEdit(QWidget *label, float *value)
{
    auto *edit = new PDoubleSliderEdit(label, 0.0001, 5.0, value, 1e-5f, FLT_MAX, nullptr);
    edit->setAdaptiveRange(true, false);
    edit->setContentsMargins(0, 0, 0, 0);
    return edit;
}

PDoubleSliderEdit *scaleEdit(const QString &label, float *value)
{
    auto *edit = new PDoubleSliderEdit(label, 0.0001, 5.0, value, 1e-5f, FLT_MAX, nullptr);
    edit->setAdaptiveRange(true, false);
    edit->setContentsMargins(0, 0, 0, 0);
    return edit;
}
}

PScaleWidget::PScaleWidget(int width, int height)
    : aspect(width > 0 ? float(height) / float(width) : 1.0f)
{
    auto *openLabel = new PFlipLabel(tr("Scale:"), true);
    auto *closedLabel = new PFlipLabel(tr("Scale:"), false);

    uniform = scaleEdit(closedLabel, &scaleX);
    uniform->setLayoutMode(false, true);
    uniformPanel = uniform;

    xyPanel = new QWidget;
    auto *xyLayout = new QVBoxLayout(xyPanel);
    xyLayout->setContentsMargins(0, 0, 0, 0);
    xyLayout->addWidget(openLabel);
    editX = scaleEdit(QStringLiteral("X"), &scaleX);
    editY = scaleEdit(QStringLiteral("Y"), &scaleY);
    xyLayout->addWidget(editX);
    xyLayout->addWidget(editY);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(uniformPanel);
    layout->addWidget(xyPanel);
    xyPanel->hide();

    connect(closedLabel, &PFlipLabel::clicked, this, &PScaleWidget::widgetOpen);
    connect(openLabel, &PFlipLabel::clicked, this, &PScaleWidget::widgetClose);
    // The empty qOverload picks the slot without arguments, since the signal of the same name
    // takes two floats.
    connect(uniform, &PDoubleSliderEdit::valueUpdated, this, qOverload<>(&PScaleWidget::scaleUpdated));
    connect(editX, &PDoubleSliderEdit::valueUpdated, this, &PScaleWidget::xUpdated);
    connect(editY, &PDoubleSliderEdit::valueUpdated, this, &PScaleWidget::yUpdated);
}

bool PScaleWidget::isNonUniform() const
{
    return !xyPanel->isHidden();
}

void PScaleWidget::scaleUpdated()
{
    // With X at 2 and Y at 1 when the panel was folded, ratio is 0.5; moving the uniform value to
    // 4 then sets scaleY to 2.
    scaleY = ratio * scaleX;
    editX->updateValue();
    editY->updateValue();
    emit scaleUpdated(scaleX, aspect * scaleY);
}

void PScaleWidget::xUpdated()
{
    // The uniform slider shows scaleX as well and must be refreshed; yUpdated has no such step
    // because the uniform slider does not show scaleY.
    uniform->updateValue();
    emit scaleUpdated(scaleX, aspect * scaleY);
}

void PScaleWidget::yUpdated()
{
    emit scaleUpdated(scaleX, aspect * scaleY);
}

void PScaleWidget::widgetOpen()
{
    xyPanel->show();
    uniformPanel->hide();
    ratio = scaleY / scaleX;
}

void PScaleWidget::widgetClose()
{
    xyPanel->hide();
    uniformPanel->show();
    ratio = scaleY / scaleX;
}

void PScaleWidget::setScale(float sx, float sy, float newAspect)
{
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(newAspect > 0.0f) || !std::isfinite(newAspect))
        return; // the Y scale is held divided by it
    // Leaving early on an unchanged scale also keeps the panel the user has opened from being
    // folded.
    if (std::fabs(sx - scaleX) < 1e-6f && std::fabs(sy / newAspect - scaleY) < 1e-6f &&
        std::fabs(newAspect - aspect) < 1e-6f)
        return;
    aspect = newAspect;
    scaleX = sx;
    // With an aspect of 0.5, sx 2 and sy 1 give scaleY 2, equal to scaleX, so the uniform panel is
    // shown.
    scaleY = sy / newAspect;
    editX->updateValue();
    editY->updateValue();
    uniform->updateValue();
    const bool split = std::fabs(scaleX - scaleY) > 1e-5f;
    xyPanel->setVisible(split);
    uniformPanel->setVisible(!split);
    ratio = scaleY / scaleX;
}
