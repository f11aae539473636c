// The render slave's end of the real-time network link: its state and frame connections to
// the master, each opened with a hello that carries the session's token.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class RTTcpSocket;
class RTStatePacket;

class RTSlaveLink : public QObject {
    Q_OBJECT
public:
    RTSlaveLink(qint64 slaveId, quint64 token, QObject* parent = nullptr);
    ~RTSlaveLink() override;

    // Opens both connections; `ready` follows once the master answered both hellos.
    void connectTo(const QString& host, quint16 port);
    bool isReady() const { return stateReady && frameReady; }
    qint64 slaveId() const { return id; }

    // Takes the packet.
    void sendState(RTStatePacket* packet);
    // Queues a frame payload; false (nothing queued) while frames are still waiting to go,
    // so a slave faster than its link sends its newest frame instead of a backlog.
    bool sendFrame(const QByteArray& payload);
    // Frame payloads not yet written.
    int framesWaiting() const;
    void close();

signals:
    void ready();
    void statePacketAvailable(const RTStatePacket* packet);
    // Either connection lost or refused; nothing more comes.
    void disconnected();

private:
    void open(RTTcpSocket* socket, qint32 kind, const QString& host, quint16 port);
    void readReply(RTTcpSocket* socket, bool* readyFlag);
    void lose();

    qint64 id;
    quint64 token;
    RTTcpSocket* stateSocket = nullptr;
    RTTcpSocket* frameSocket = nullptr;
    bool stateReady = false, frameReady = false;
    bool lost = false;
    qint64 frameSerial = 0;
};
