// The session master's server: the hello of every connection, the list of slaves, the
// frame threads that read the slaves' frames, and broadcasts to all slaves.
#pragma once

#include <QList>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

class RTServer;
class RTSlave;
class RTStatePacket;
class RTTcpSocket;
class QThread;

class RTSlaveManager : public QObject {
    Q_OBJECT
public:
    explicit RTSlaveManager(QObject* parent = nullptr);
    ~RTSlaveManager() override;

    // Listens on every interface; port 0 picks a free one (see serverPort).
    bool listen(quint16 port);
    quint16 serverPort() const;
    // Takes the packet; every slave gets a copy.
    void broadcast(RTStatePacket* packet);
    const QList<RTSlave*>& slaves() const { return slaveList; }

    // Hellos are accepted only while accepting is on, and only with this token.
    void setToken(quint64 token) { sessionToken = token; }
    void setAccepting(bool on) { accepting = on; }
    // Frames of a larger payload than an image of this size can need end their connection.
    void setFrameSize(quint32 width, quint32 height);
    // Takes the slave off the list and ends it, as a disconnection would, without the
    // slaveDisconnected signal.
    void removeSlave(RTSlave* slave);
    int frameThreadCount() const { return int(threads.size()); }

signals:
    void statePacketAvailable(RTSlave* slave, const RTStatePacket* packet);
    void framePacketAvailable(RTSlave* slave, QByteArray payload);
    void slaveDisconnected(RTSlave* slave);

public slots:
    void onNewConnection(RTTcpSocket* socket);
    void onSlaveDisconnected(RTSlave* slave);

private:
    void handshake(RTTcpSocket* socket);
    void refuse(RTTcpSocket* socket);
    QThread* frameThread();

    RTServer* server;
    QList<RTSlave*> slaveList;
    QList<QThread*> threads;
    QList<RTTcpSocket*> orphanFrameSockets;
    quint64 sessionToken = 0;
    bool accepting = true;
    std::shared_ptr<std::atomic<qint64>> frameLimit;
};
