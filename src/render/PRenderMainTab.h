// The Output page of the render dialog: what is rendered (still image, animation, turntable
// export: toggle buttons over the options page of each) and how ("Render Mode": now, in the
// background, into the local queue, to the network queue).
#pragma once

#include <QWidget>

class PContext;
class PRenderAnimationWidget;
class PRenderImageWidget;
class PRenderVRWidget;
class QButtonGroup;
class QPushButton;
class QRadioButton;
class QStackedWidget;
struct orvRT_render_job;

class PRenderMainTab : public QWidget
{
    Q_OBJECT
public:
    explicit PRenderMainTab(QWidget *parent = nullptr);

    int renderMode() const { return mode; }
    void setRenderMode(int value);
    void setSendToNetworkEnabled(bool on);
    void applyOutputName();
    void advanceOutputNames();
    double timelineFps() const;
    // Switches to the turntable output (the turntable wizard opens the dialog so).
    void selectVROutput();
    void refreshVROutput();

    PRenderImageWidget *imagePage() const { return imageWidget; }
    PRenderAnimationWidget *animationPage() const { return animationWidget; }
    PRenderVRWidget *turntablePage() const { return vrWidget; }
    // The animation page's names and video format.
    QString videoFolder() const;
    QString videoName() const;
    QString framesFolder() const;
    QString framePattern() const;
    int videoFormat() const;

signals:
    void renderMode(int mode, int oldMode);
    void renderingAction(bool on);
    void refreshRegion();

public slots:
    void renderModeClicked(int id, bool dontInitVR);
    void renderModeClicked(int id);
    void renderOutputClicked(int id);
    void updateAnimationButton();

private:
    void checkCurrentModeButton();

    PContext *hub;
    orvRT_render_job *job;
    PRenderImageWidget *imageWidget = nullptr;
    PRenderAnimationWidget *animationWidget = nullptr;
    PRenderVRWidget *vrWidget = nullptr;
    QStackedWidget *pages = nullptr;
    QPushButton *animationButton = nullptr;
    QPushButton *stillButton = nullptr;
    QPushButton *turntableButton = nullptr;
    QButtonGroup *renderModeGroup = nullptr;
    QButtonGroup *outputKindGroup = nullptr;
    int mode = 0;
};
