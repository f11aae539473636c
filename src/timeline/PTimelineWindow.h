// The timeline dock: the animation timeline of the scene. Made by the main window, opened
// by the hub's openTimelineWindow() request; its contents arrive with the timeline window.
#pragma once

#include "widgets/PDockWidget.h"

class PContext;

class PTimelineWindow : public PDockWidget
{
    Q_OBJECT
public:
    PTimelineWindow(PContext *hub, QWidget *parent);

    // Floating geometry: below the main window, as wide as it.
    void restoreSettings();

public slots:
    void open();

private:
    PContext *hub;
};
