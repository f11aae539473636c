// One render slave as the session master knows it: its state and frame connections and
// what it last reported (frame rate, cores, frames, load state) and was last sent (band).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class RTStateConnection;
class RTFrameConnection;
class RTStatePacket;

class RTSlave : public QObject {
    Q_OBJECT
public:
    enum LoadState { NotLoaded = 0, Loaded = 3, Rendering = 4 };

    // Takes the state connection.
    RTSlave(RTStateConnection* connection, qint64 id, QObject* parent = nullptr);
    ~RTSlave() override;

    // Sends a band (maxima exclusive) unless it is the one sent last; true when sent.
    bool setRegion(qint32 xMin, qint32 yMin, qint32 xMax, qint32 yMax, quint32 width, quint32 height,
                   quint32 frameId);
    // Sends the band it has with a new frame id: the bands it renders from then on count.
    void sendRegion(quint32 width, quint32 height, quint32 frameId);
    // Takes the packet.
    void sendState(RTStatePacket* packet);
    // Takes the connection; it already lives on its frame thread.
    void attachFrameConnection(RTFrameConnection* connection);
    bool hasFrameConnection() const { return frameConnection != nullptr; }
    QString peerAddress() const;
    // Closes both connections; the slave stays until it is deleted.
    void closeConnections();

    qint32 xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    qint64 id = 0;
    float fps = 0.0f;
    qint32 cores = 1;
    quint32 lastFrameId = 0;
    float latency = 0.0f;
    quint32 frames = 0;
    qint32 loadState = NotLoaded;

signals:
    void disconnected(RTSlave* slave);
    void statePacketAvailable(RTSlave* slave, const RTStatePacket* packet);
    void framePacketAvailable(RTSlave* slave, QByteArray payload);

public slots:
    void onDisconnected();
    void onFrameAvailable(QByteArray payload);
    void onStateAvailable(const RTStatePacket* packet);

private:
    RTStateConnection* stateConnection;
    RTFrameConnection* frameConnection = nullptr;
};
