// The master of one real-time network session: turns render-API calls into state packets
// for every slave, numbers changes with a frame id so stale bands are dropped, keeps one
// camera in flight, balances the image's rows over the slaves and follows their loading.
#pragma once

#include "engine/PCameraRecord.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class FrameBuffer;
class RTSlave;
class RTSlaveManager;
class RTStatePacket;
struct orvRT_settings;

class RTNetwork : public QObject {
    Q_OBJECT
public:
    explicit RTNetwork(QObject* parent = nullptr);
    ~RTNetwork() override;

    bool listen(int port);
    bool isListening() const { return listening; }
    // The port listened on (the chosen one when 0 was asked for).
    quint16 serverPort() const;
    // The value slaves must carry in their hellos; handed to the queue with the port.
    quint64 sessionToken() const { return token; }

    void loadScene(const QString& fileName);
    bool setCamera(const PCameraRecord& camera);
    void setCameraByName(const QString& name);
    void setSettings(const orvRT_settings& settings, qint32 mask, qint32 item);
    void setResolution(quint32 width, quint32 height);
    bool start();
    void stop();
    void pause(bool on);
    bool isPaused() const { return paused; }
    float meanFps() const;
    QList<RTSlave*> slaves() const;
    PCameraRecord lastCamera() const { return camera; }
    void setSyncFrames(bool on);
    void setShowRegions(bool on);
    // Takes the packet.
    void broadcastWithFrameId(RTStatePacket* packet);
    const unsigned char* frontFrame() const;
    quint32 currentFrameId() const { return frameId; }
    quint32 width() const { return imageWidth; }
    quint32 height() const { return imageHeight; }
    RTSlaveManager* slaveManager() const { return manager; }
    FrameBuffer* frameBuffer() const { return buffer; }

    bool autoLoadBalance = true;

signals:
    void slavesInitialized();
    void sessionAborted(QString cause);

public slots:
    void refresh_loadbalance(bool useFPS);
    void refresh_loadbalance();
    void sendLastCamera();
    void refreshTimer();
    void newCompleteFrame();
    void onSlaveStatePacket(RTSlave* slave, const RTStatePacket* packet);
    void onSlaveFramePacket(RTSlave* slave, QByteArray payload);
    void onSlaveDisconnected(RTSlave* slave);
    bool privateListen(int port);

private:
    void advanceFrame();
    void checkLoading();
    // A slave that erred or was not ready at start leaves the session as a lost one does.
    void dropSlave(RTSlave* slave);
    void restartRefreshTimer(int ms);

    RTSlaveManager* manager;
    FrameBuffer* buffer;
    QTimer loadBalanceTimer;
    QTimer refreshTimerObject;
    bool awaitingFrame = true;
    bool listening = false;
    bool paused = false;
    bool loading = false;
    bool syncFrames = false;
    quint32 imageWidth = 0, imageHeight = 0;
    PCameraRecord camera;
    bool cameraKnown = false; // the slaves look through the camera held here
    bool cameraPending = false;
    bool cameraInFlight = false;
    quint32 frameId = 0;
    QElapsedTimer lastBalance;
    quint64 token = 0;
};
