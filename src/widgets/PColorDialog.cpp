#include "PColorDialog.h"

#include <QDebug>

#include <cmath>

namespace {
bool gammaCorrectionEnabled = true;
}

PColorDialog::PColorDialog(QWidget *parent) : QDialog(parent) {}

void PColorDialog::setDisplayGamma(float value)
{
    if (!(value > 0.0f) || !std::isfinite(value)) {
        qWarning() << "Display gamma" << value << "is not a positive number; keeping" << gamma;
        return;
    }
    gamma = value;
    inverseGamma = 1.0f / value;
}

void PColorDialog::setGammaCorrection(bool enabled)
{
    gammaCorrectionEnabled = enabled;
}

bool PColorDialog::gammaCorrection()
{
    return gammaCorrectionEnabled;
}
