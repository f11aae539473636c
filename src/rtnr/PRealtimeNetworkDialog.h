// The tool window from which the real-time view is rendered on a cluster of render slaves:
// it asks the network queue for its clusters, sends it a real-time job and follows the
// queue's packets until the slaves render, then hands the network render API to the render
// context. Every way a session ends runs endSession, which is safe in any state.
#pragma once

#include "engine/orvRT_local_api.h"
#include "rtnr/PRealtimeNetworkDiagnosticsDialog.h"

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QString>

class LocalConnection;

class PRenderDialog;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class RTNetwork;
class XMLPacket;
class orvRT_api;
class orvRT_network_api;

class PRealtimeNetworkDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int defaultPort = 33331;

    PRealtimeNetworkDialog(QWidget *mainWindow, PRenderDialog *renderDialog);
    ~PRealtimeNetworkDialog() override;

    bool isSessionRunning() const { return sessionRunning; }
    QString statusText() const;
    int port() const { return portValue; }
    void setPort(int value);
    // The first running, non-loopback IPv4 address of this machine; 127.0.0.1 when there is
    // none but the loopback (slaves on this machine), empty when there is not even that.
    static QString localIPv4Address();
    // The render dialog that names the session's scene file; the main window hands over the
    // one it makes after closing its auxiliary windows.
    void setRenderDialog(PRenderDialog *dialog);
    PRenderDialog *namingDialog() const;

    // What tests and the screenshot look at.
    QListWidget *clusterList() const { return clusters; }
    QPushButton *startButton() const { return start; }
    QPushButton *refreshButton() const { return refresh; }
    QPushButton *diagnosticsButton() const { return diagnostics; }
    PRealtimeNetworkDiagnosticsDialog *diagnosticsDialog() const { return diagnosticsWindow; }
    RTNetwork *sessionMaster() const { return network; }
    orvRT_network_api *networkApi() const { return api; }
    LocalConnection *queueConnection() const { return connection; }
    QString temporaryScenePath() const { return scenePath; }

public slots:
    // Asks the network queue for its clusters; closes the window when there is no queue.
    void sendSlaveClusterRequest();
    // Ends a session in whatever state it is and returns the program to local rendering.
    void endSession();
    void onItemSelectionChanged();
    void onRTSessionButton();
    void xmlPacket(LocalConnection *connection, const XMLPacket *packet);
    void disconnected(LocalConnection *connection);
    void errorString(const QString &text);
    void onSlavesInitialized();
    void onSessionAborted(const QString &cause);
    void showDiagnostics();
    void onItemDoubleClicked(QListWidgetItem *item);

signals:
    void networkRTSessionStarted(orvRT_api *networkApi);
    // Declared for the view's region marks; nothing emits it yet.
    void visibleSlaveRegionsChanged(bool visible);
    void networkRTSessionEnded();

private:
    bool ensureQueueConnection();
    bool exportSessionScene();
    void createNetworkApi();
    void setStatus(const QString &text);
    void dropConnection();

    QPointer<PRenderDialog> renderDialog;
    int portValue = defaultPort;
    bool sessionRunning = false;
    // A job went to the queue and its session has not ended: the queue must hear the end.
    bool jobSent = false;
    LocalConnection *connection = nullptr;
    QString scenePath;
    orvRT_init_args initArgs;
    QByteArray programPathUtf8, scenePathUtf8;
    orvRT_network_api *api = nullptr;
    RTNetwork *network = nullptr;
    QPointer<PRealtimeNetworkDiagnosticsDialog> diagnosticsWindow;

    QLabel *status = nullptr;
    QListWidget *clusters = nullptr;
    QPushButton *start = nullptr;
    QPushButton *refresh = nullptr;
    QPushButton *diagnostics = nullptr;
};
