// The two connections of a render slave at the master: the state connection (typed
// packets, on the GUI thread) and the frame connection (large frame payloads, read and
// framed on a worker thread of its own).
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>

class RTTcpSocket;
class RTStatePacket;
class RTFramePacket;

class RTStateConnection : public QObject {
    Q_OBJECT
public:
    // Takes the socket over.
    explicit RTStateConnection(RTTcpSocket* socket, QObject* parent = nullptr);
    ~RTStateConnection() override;

    // Takes the packet.
    void sendPacket(RTStatePacket* packet);
    RTTcpSocket* tcpSocket() const { return socket; }
    // Cuts the socket's signals, closes it and schedules its deletion.
    void close();

signals:
    void disconnected();
    void packetAvailable(const RTStatePacket* packet);

public slots:
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onDataAvailable(QByteArray payload);

private:
    RTTcpSocket* socket;
    bool lost = false;
};

class RTFrameConnection : public QObject {
    Q_OBJECT
public:
    // Takes the socket as its child. Move the connection to its thread, then call start
    // there (queued).
    explicit RTFrameConnection(RTTcpSocket* socket, QObject* parent = nullptr);

    RTTcpSocket* tcpSocket() const { return socket; }

signals:
    void disconnected();
    void packetAvailable(QByteArray payload);

public slots:
    // Starts reading: the raw flag goes and bytes that already arrived are framed.
    void start();
    void onClearQueuedFrames();
    void onSendFrame(RTFramePacket* packet);
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onDataAvailable(QByteArray payload);

private:
    RTTcpSocket* socket;
    bool lost = false;
};
