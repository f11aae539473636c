// The Settings page of the project window: the real-time resolution with its presets, the
// kept aspect and the locked resolution, the display brightness and gamma, the quality mode,
// bounces, shadows, global illumination, caustics and the display effects. Edits go to the
// render API under a change mask with an undo element; changes made elsewhere come back
// through the render context and the action bus. GUI thread only.
#pragma once

#include "PInputContext.h"

#include <QString>
#include <QWidget>

#include <memory>

class PCheckBox;
class PContext;
class PDoubleSliderEdit;
class PExpandableWidget;
class PIntegerSliderEdit;
class PUndo_elem;
class QAction;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QToolButton;
class orvRT_api;
struct orvRT_settings;

// One row of the resolution presets: a separator when width is -1, the end of the table when
// the name is empty; an aspect-only row holds the two terms of the ratio.
struct PResolutionPreset
{
    QString name;
    int width;
    int height;
    bool aspectOnly;
};

class PSettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit PSettingsPage(PContext *context, QWidget *parent = nullptr);
    ~PSettingsPage() override;

    static const PResolutionPreset resolutionPresets[];

    void applyChange(int mask);

    // For the project window and the tests.
    const orvRT_settings &workingSettings() const { return *working; }
    const orvRT_settings &previousSettings() const { return *previous; }
    QLineEdit *widthEdit() const { return widthField; }
    QLineEdit *heightEdit() const { return heightField; }
    QToolButton *presetsButton() const { return presets; }
    PCheckBox *lockAspectBox() const { return lockAspect; }
    PCheckBox *lockResolutionBox() const { return lockResolution; }
    PDoubleSliderEdit *brightnessControl() const { return brightness; }
    PDoubleSliderEdit *gammaControl() const { return gamma; }
    QRadioButton *performanceButton() const { return performance; }
    QRadioButton *qualityButton() const { return quality; }
    PExpandableWidget *advancedSection() const { return advanced; }
    PIntegerSliderEdit *rayBouncesControl() const { return rayBounces; }
    PIntegerSliderEdit *indirectBouncesControl() const { return indirect; }
    PDoubleSliderEdit *shadowQualityControl() const { return shadowQuality; }
    PCheckBox *selfShadowsBox() const { return selfShadows; }
    PCheckBox *globalIlluminationBox() const { return globalIllumination; }
    PCheckBox *groundIlluminationBox() const { return groundIllumination; }
    PCheckBox *focusedCausticsBox() const { return caustics; }
    QGroupBox *effectsGroup() const { return effects; }
    PDoubleSliderEdit *bloomIntensityControl() const { return bloomIntensity; }
    PDoubleSliderEdit *bloomRadiusControl() const { return bloomRadius; }
    PDoubleSliderEdit *vignettingControl() const { return vignetting; }
    int indirectBounceCount() const { return indirectBounces; }

public slots:
    void intensityUpdated();
    void intensityUpdated(float gammaValue, float gain);
    void resolutionChanged(PInput::Action action);
    void resolutionUpdated();
    void keepAspectUpdated();
    void lockResolutionUpdated();
    void shadowQualityUpdated();
    void rayBounceUpdated();
    void detailedShadowsUpdated();
    void detailedIndirectIlluminationUpdated();
    void groundIndirectIlluminationUpdated();
    void focusedCausticsUpdated();
    void indirectBounceUpdated();
    void sepiaUpdated();
    void effectUpdated();
    void qualityUpdated();
    void performanceModeUpdated(bool on);
    void detailedIndirectIlluminationUpdated(bool on);
    void sharpShadowsUpdated(bool on);
    void undo(PInput::Action action, PUndo_elem *element);
    void onAdvancedVisibility(bool open);
    void reload();
    void resolutionPresetAction(QAction *action);

protected:
    void showEvent(QShowEvent *event) override;

private:
    orvRT_api *renderApi() const;
    void readSettings();
    void showResolution();
    void postResolution();
    void releaseCentralView();
    void refreshControls();
    void setQualityShown(bool performanceOn);

    PContext *hub;
    std::unique_ptr<orvRT_settings> working;
    std::unique_ptr<orvRT_settings> previous;
    int indirectBounces = 0;

    QLineEdit *widthField = nullptr;
    QLineEdit *heightField = nullptr;
    QToolButton *presets = nullptr;
    PCheckBox *lockAspect = nullptr;
    PCheckBox *lockResolution = nullptr;
    PDoubleSliderEdit *brightness = nullptr;
    PDoubleSliderEdit *gamma = nullptr;
    QRadioButton *performance = nullptr;
    QRadioButton *quality = nullptr;
    PExpandableWidget *advanced = nullptr;
    PIntegerSliderEdit *rayBounces = nullptr;
    PIntegerSliderEdit *indirect = nullptr;
    PDoubleSliderEdit *shadowQuality = nullptr;
    PCheckBox *selfShadows = nullptr;
    PCheckBox *globalIllumination = nullptr;
    PCheckBox *groundIllumination = nullptr;
    PCheckBox *caustics = nullptr;
    QGroupBox *effects = nullptr;
    PDoubleSliderEdit *bloomIntensity = nullptr;
    PDoubleSliderEdit *bloomRadius = nullptr;
    PDoubleSliderEdit *vignetting = nullptr;
};
