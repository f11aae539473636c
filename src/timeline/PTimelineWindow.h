// The "Animation" dock: the transport tool bar, the animation wizard button and the zoom
// controls above the timeline tree, and the scroll bar of the visible time range below it.
// Made by the main window; drives the timeline context and opens the animation wizard, the
// preview window and the timeline settings.
#pragma once

#include "PInputContext.h"
#include "widgets/PDockWidget.h"

class PAnimationWizard;
class PContext;
class PToolButton;
class PTimelineTree;
class QAction;
class QScrollBar;
class QSlider;

class PTimelineWindow : public PDockWidget
{
    Q_OBJECT
public:
    PTimelineWindow(PContext *hub, QWidget *parent);
    ~PTimelineWindow() override;

    // The floating geometry and the name column's width as the last run left them; true when
    // the dock floats and a kept geometry was restored.
    bool restoreSettings();

    PAnimationWizard *animationWizard() const { return wizard; }
    QScrollBar *timeScrollBar() const { return timeSlider; }
    QSlider *zoomControl() const { return zoomSlider; }
    PTimelineTree *timelineTree() const { return tree; }
    PToolButton *playButton() const { return playPause; }
    QAction *loopAction() const { return loop; }

public slots:
    void open();
    void onZoomIn();
    void onZoomOut();
    void onZoomChanged(int value);
    void onTimelineWidthChanged(PInput::Action action, int width);
    void onTimelineSecsPrPixelChanged(PInput::Action action);
    void onAnimationPropertiesChanged(PInput::Action action);
    void onTimeSliderChanged(int value);
    void onBeginPreview();
    void onShowSettings();
    void closeAnimationWizard();
    void onAnimationWizard();
    void onAnimationWizardFinished(int result);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateScrollRange();

    PContext *hub;
    QScrollBar *timeSlider = nullptr;
    PAnimationWizard *wizard = nullptr;
    PTimelineTree *tree = nullptr;
    QSlider *zoomSlider = nullptr;
    PToolButton *playPause = nullptr;
    QAction *loop = nullptr;
};
