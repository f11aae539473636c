// The "Quality" page of the render dialog: how an offline render decides it is finished
// (a time limit, a sample count or explicit settings). Every control writes the render
// job directly; the mode is derived from the job each time the page is shown.
#pragma once

#include <QWidget>

class PCheckBox;
class PContext;
class PDoubleSliderEdit;
class PIntegerSliderEdit;
class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLabel;
class QRadioButton;
class QSpinBox;
class QWidget;
struct orvRT_render_job;

class PRenderQualityTab : public QWidget
{
    Q_OBJECT
public:
    // rendering points at the dialog's flag that is set while it renders; it must outlive
    // the page.
    explicit PRenderQualityTab(const bool *rendering, QWidget *parent = nullptr);

    // 0 "Maximum time", 1 "Maximum samples", 2 "Advanced control".
    int mode() const;
    int samples() const { return samplesPerFrame; }
    void setMaximumTimeEnabled(bool on);
    bool isMaximumTime() const;

    void setPerFrameTime(float seconds);
    void setTotalTime(int seconds);

public slots:
    void radioClicked(int type);
    void timeChanged(int value);
    void rayBounceUpdated(int value, bool useInRenderDialog);
    void shadowQualityUpdated(float value);
    void causticsUpdated(bool on);
    void checkGlobalIlluminationCache();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void showPanels(int type);
    void connectTimeBoxes(bool on);
    void perFrameEdited();
    orvRT_render_job *job() const;

    PContext *hub;
    const bool *rendering;
    int samplesPerFrame = 32;

    QButtonGroup *modeGroup = nullptr;
    QRadioButton *maximumTime = nullptr;
    QRadioButton *maximumSamples = nullptr;
    QRadioButton *advancedControl = nullptr;

    QWidget *timePanel = nullptr;
    QLabel *perFrameLabel = nullptr;
    QWidget *totalBox = nullptr;
    QSpinBox *frameHours = nullptr;
    QSpinBox *frameMinutes = nullptr;
    QSpinBox *frameSeconds = nullptr;
    QSpinBox *frameMilliseconds = nullptr;
    QSpinBox *totalHours = nullptr;
    QSpinBox *totalMinutes = nullptr;
    QSpinBox *totalSeconds = nullptr;

    QWidget *samplesPanel = nullptr;
    PIntegerSliderEdit *samplesPerFrameEdit = nullptr;

    QWidget *advancedPanel = nullptr;
    PIntegerSliderEdit *samplesEdit = nullptr;
    PIntegerSliderEdit *rayBouncesEdit = nullptr;
    PIntegerSliderEdit *antiAliasingEdit = nullptr;
    PDoubleSliderEdit *shadowEdit = nullptr;
    PDoubleSliderEdit *globalIlluminationEdit = nullptr;
    PDoubleSliderEdit *pixelBlurEdit = nullptr;
    PDoubleSliderEdit *dofEdit = nullptr;
    PDoubleSliderEdit *causticsEdit = nullptr;
    PCheckBox *sharpShadows = nullptr;
    PCheckBox *sharperTextures = nullptr;
    QCheckBox *giCache = nullptr;
};
