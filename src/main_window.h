// The main window: owns the hub (its Qt child), feeds Qt's messages into the log and
// starts the render engine through the render context.
#pragma once

#include "PCommandLineOptions.h"

#include <QMainWindow>

class PContext;
class PLogWindow;
class PVRRenderTarget;
class PVRWizard;

class PMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    PMainWindow(const QString &programPath, const PCommandLineOptions &options);
    ~PMainWindow() override;

private:
    PContext *hub;
    PCommandLineOptions options;
    PLogWindow *logWindow = nullptr;

public slots:
    // Opens the turntable wizard on its first page, creating it on first use.
    void vr();

private:
    PVRWizard *vrWizard = nullptr;
    // The render dialog as the turntable wizard reaches it; null until the dialog exists.
    PVRRenderTarget *vrRenderTarget = nullptr;
};
