// The colour dialog. For now only its display gamma and the class-wide switch that turns
// the gamma of all colour widgets on or off; the configuration sets the switch at start.
#pragma once

#include <QDialog>

class PColorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PColorDialog(QWidget *parent = nullptr);

    // Ignored (with a warning) unless positive: the reciprocal is kept beside it.
    void setDisplayGamma(float gamma);
    float displayGamma() const { return gamma; }
    float inverseDisplayGamma() const { return inverseGamma; }

    static void setGammaCorrection(bool enabled);
    static bool gammaCorrection();

private:
    float gamma = 2.2f;
    float inverseGamma = 1.0f / 2.2f;
};
