// The colour dialog. For now only its display gamma and the class-wide switch that turns
// the gamma of all colour widgets on or off; the configuration sets the switch at start.
#pragma once

#include <QDialog>

class PColorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PColorDialog(QWidget *parent = nullptr);

    // Class-wide, like the scene's display gamma it follows. Ignored (with a warning)
    // unless positive: the reciprocal is kept beside it.
    static void setDisplayGamma(float gamma);
    static float displayGamma();
    static float inverseDisplayGamma();

    static void setGammaCorrection(bool enabled);
    static bool gammaCorrection();
};
