// The tool window from which the real-time view is rendered on a cluster of render slaves.
// The main window makes it once, hands its session signals to the render context and asks
// it for the queue's clusters every time it opens it. The session itself is not built yet:
// the window says so and never starts one.
#pragma once

#include <QDialog>

class PRenderDialog;
class QLabel;
class orvRT_api;

class PRealtimeNetworkDialog : public QDialog
{
    Q_OBJECT
public:
    PRealtimeNetworkDialog(QWidget *mainWindow, PRenderDialog *renderDialog);

    bool sessionRunning() const { return running; }
    QString statusText() const;

public slots:
    // Asks the network queue for its clusters.
    void sendSlaveClusterRequest();
    // Ends a running session (safe in any state) and reports the end.
    void endSession();

signals:
    void networkRTSessionStarted(orvRT_api *networkApi);
    void networkRTSessionEnded();

private:
    PRenderDialog *renderDialog;
    QLabel *status = nullptr;
    bool running = false;
};
