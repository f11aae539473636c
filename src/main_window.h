// The main window: owns the hub (its Qt child), feeds Qt's messages into the log and
// starts the render engine through the render context.
#pragma once

#include "PCommandLineOptions.h"

#include <QMainWindow>

class PContext;
class PLogWindow;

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
};
