// The framed TCP socket of the real-time network link, with its send queue, and the server
// that wraps every accepted connection in one. Until a connection object takes it over, a
// socket leaves received bytes unread, so the hello can be read raw.
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <memory>

class RTPacket;

class RTTcpSocket : public QTcpSocket {
    Q_OBJECT
public:
    enum SocketState { Disconnected = 0, Connected = 1 };
    Q_ENUM(SocketState)

    explicit RTTcpSocket(QObject* parent = nullptr);
    ~RTTcpSocket() override;

    void setHost(const QString& host, quint16 port);
    void setRaw(bool on) { raw = on; }
    bool isRaw() const { return raw; }
    SocketState rtState() const { return linkState; }
    void setRtState(SocketState s) { linkState = s; }
    // The most a peer may announce for one payload; it may change while the socket runs
    // (the frame limit follows the image size). Null keeps the state limit.
    void setPayloadLimit(std::shared_ptr<const std::atomic<qint64>> limit) { payloadLimit = std::move(limit); }
    // Takes the packet; it is written when the packets before it are out.
    void enqueue(RTPacket* packet);
    // Deletes every queued packet but the one being written.
    void dropQueuedButFirst();
    int queuedPackets() const { return int(queue.size()); }

    static constexpr qint64 chunkSize = 1048576;

signals:
    void stateChanged(RTTcpSocket::SocketState state);
    void connecting();
    void packetAvailable(QByteArray payload);
    void packetSent(qint64 id);
    void errorMessage(QString text);

public slots:
    void closeSocket();
    void tryConnect();
    void tryConnectWait();
    void onConnected();
    void onDisconnected();
    void onDataAvailable();
    void sendChunk(qint64 written = 0);
    void onStateChanged(QAbstractSocket::SocketState qtState);

private:
    void refuse(const QString& why);

    bool raw = true;
    SocketState linkState = Disconnected;
    QString host;
    quint16 port = 0;
    QList<RTPacket*> queue;
    QByteArray buffer;
    qint32 expected = 0;
    bool pending = false;      // a length prefix was read and its payload is being collected
    qint64 unwritten = 0;      // bytes of the current chunk still in Qt's write buffer
    std::shared_ptr<const std::atomic<qint64>> payloadLimit;
};

class RTServer : public QTcpServer {
    Q_OBJECT
public:
    explicit RTServer(QObject* parent = nullptr) : QTcpServer(parent) {}
signals:
    void newConnection(RTTcpSocket* socket);
protected:
    void incomingConnection(qintptr descriptor) override;
};
