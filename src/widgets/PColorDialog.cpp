#include "PColorDialog.h"

#include <QDebug>

#include <cmath>

namespace {
bool gammaCorrectionEnabled = true;
float displayGammaValue = 2.2f;
float inverseDisplayGammaValue = 1.0f / 2.2f;
} // namespace

PColorDialog::PColorDialog(QWidget *parent) : QDialog(parent) {}

void PColorDialog::setDisplayGamma(float value)
{
    if (!(value > 0.0f) || !std::isfinite(value)) {
        qWarning() << "Display gamma" << value << "is not a positive number; keeping" << displayGammaValue;
        return;
    }
    displayGammaValue = value;
    inverseDisplayGammaValue = 1.0f / value;
}

void PColorDialog::setGammaCorrection(bool enabled)
{
    gammaCorrectionEnabled = enabled;
}

float PColorDialog::displayGamma()
{
    return displayGammaValue;
}

float PColorDialog::inverseDisplayGamma()
{
    return inverseDisplayGammaValue;
}

bool PColorDialog::gammaCorrection()
{
    return gammaCorrectionEnabled;
}
