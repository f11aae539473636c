// The turntable wizard's camera page (the initial view, moving the real-time camera) and its
// frames page (the frame grid and angle ranges, with the real-time camera turning in steps of
// one frame while it is shown).
#pragma once

#include "vr/PVRWizard.h"

#include <QWidget>

class PDoubleSliderEdit;
class PIntegerSliderEdit;
class QComboBox;
class QGroupBox;
class QLabel;

class PVRWizardCameraPage : public QWidget, public PVRWizardBackNextInf
{
    Q_OBJECT
public:
    explicit PVRWizardCameraPage(PVRWizard *wizard);

    bool onNext() override;

    PDoubleSliderEdit *distanceEdit() const { return edits[0]; }
    PDoubleSliderEdit *azimuthEdit() const { return edits[1]; }
    PDoubleSliderEdit *inclinationEdit() const { return edits[2]; }
    PDoubleSliderEdit *perspectiveEdit() const { return edits[3]; }
    QComboBox *gridCombo() const { return grid; }

public slots:
    void distanceChanged();
    void azimuthChanged();
    void inclinationChanged();
    void perspectiveChanged();
    void gridActivated(int index);
    void onCurrentCameraChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    PVRWizard *wizard;
    float distance = 20.14f;
    float azimuth = -50.0f;
    float inclination = 15.0f;
    float focalLength = 35.0f;
    PDoubleSliderEdit *edits[4];
    QComboBox *grid;
};

class PVRWizardFramesPage : public QWidget, public PVRWizardBackNextInf
{
    Q_OBJECT
public:
    explicit PVRWizardFramesPage(PVRWizard *wizard);

    bool onCancel() override;
    bool onBack() override;
    bool onNext() override;

    PIntegerSliderEdit *horizontalFramesEdit() const { return hFramesEdit; }
    PIntegerSliderEdit *verticalFramesEdit() const { return vFramesEdit; }
    PDoubleSliderEdit *angleEdit(int i) const { return angleEdits[i]; } // u begin, u end, v begin, v end
    QString imageCountText() const;
    QString horizontalStepText() const;
    QString verticalStepText() const;
    QWidget *verticalStepRow() const { return vStepRow; }
    QGroupBox *angleGroup() const { return angles; }
    bool previewRunning() const { return previewing; }

public slots:
    void horizontalFramesChanged();
    void verticalFramesChanged();
    void uAngleBeginChanged();
    void uAngleEndChanged();
    void vAngleBeginChanged();
    void vAngleEndChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateCounts();
    void startPreview();
    void stopPreview();
    bool leavePage();
    // Four angle edits read from the record's fields, so the widgets bind to them directly.
    PVRWizard *wizard;
    PIntegerSliderEdit *hFramesEdit;
    PIntegerSliderEdit *vFramesEdit;
    PDoubleSliderEdit *angleEdits[4];
    QLabel *countLabel;
    QLabel *hStepLabel;
    QLabel *vStepLabel;
    QWidget *vStepRow;
    QGroupBox *angles;
    bool keepLocked = false;
    bool previewing = false;
};
