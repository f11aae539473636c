// The stereoscopic settings: whether the stereo display mode exists at all (read when the
// real-time view is made, so it needs a restart), whether stereo rendering is on, and the eye
// distance. Rendering and eye distance are previewed at once; OK stores all three.
#pragma once

#include <QDialog>

class PContext;
class PDoubleSliderEdit;
class QCheckBox;
class QGroupBox;

class PStereoscopicDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PStereoscopicDialog(QWidget *parent);

    QGroupBox *modeBox() const { return group; }
    QCheckBox *renderingBox() const { return rendering; }
    PDoubleSliderEdit *eyeDistanceEdit() const { return slider; }

public slots:
    void accept() override;
    void reject() override;
    void stereoClicked();
    void stereoUpdated();

private:
    PContext *hub;
    float eyeDistance = 0.0f;
    float openingEyeDistance = 0.0f;
    QGroupBox *group = nullptr;
    QCheckBox *rendering = nullptr;
    PDoubleSliderEdit *slider = nullptr;
};
