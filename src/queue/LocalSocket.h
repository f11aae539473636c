// One end of a queue pipe channel: frames packets with a 4-byte length, sends them from a
// queue in chunks as the pipe drains, and reassembles received frames. The state channel
// decodes XMLPackets, the binary channel BinaryPackets.
#pragma once

#include <QByteArray>
#include <QList>
#include <QLocalSocket>

class BinaryPacket;
class Packet;
class XMLPacket;

class LocalSocket : public QLocalSocket
{
    Q_OBJECT
public:
    enum SocketState { Initial = 0, Disconnected = 1, Connected = 2 };
    Q_ENUM(SocketState)

    static constexpr int chunkBytes = 32768;
    static constexpr int connectWaitMs = 30000;

    explicit LocalSocket(int kind, QObject *parent = nullptr);
    ~LocalSocket() override;

    int kind() const { return m_kind; }
    SocketState socketState() const { return m_state; }

    void connectToServer(const QString &name, bool wait);
    // The server's end: takes over an accepted connection and checks its peer as a
    // connect does.
    bool adoptDescriptor(quintptr descriptor);
    // Takes the packet over; it is deleted after its last chunk.
    void send(Packet *packet);
    qsizetype queuedPackets() const { return m_queue.size(); }

    // The socket name a pipe name stands for: the Windows pipe prefix is dropped.
    static QString localServerName(const QString &pipeName);
    // The user that must be at the other end; -1 (the default) is this process's user.
    static void setExpectedPeerUser(qint64 uid);

signals:
    void stateChanged(LocalSocket::SocketState state);
    void connecting();
    void packetAvailable(const QByteArray &payload);
    void errorString(const QString &text);

public slots:
    void tryConnect();
    void tryConnectWait();
    void onConnected();
    void onDisconnected();
    void onDataAvailable();
    void sendChunk(qint64 written = 0);
    void onError(QLocalSocket::LocalSocketError error);

private:
    void setSocketState(SocketState state);
    bool peerIsExpectedUser(QString &reason) const;

    int m_kind;
    SocketState m_state = Initial;
    QList<Packet *> m_queue;
    QByteArray m_buffer;
    qint32 m_expected = 0;
};

class LocalStateConnection : public LocalSocket
{
    Q_OBJECT
public:
    explicit LocalStateConnection(QObject *parent = nullptr);

signals:
    void xmlPacket(const XMLPacket *packet);

public slots:
    void packetAvailable(const QByteArray &payload);
};

class LocalBinaryConnection : public LocalSocket
{
    Q_OBJECT
public:
    explicit LocalBinaryConnection(QObject *parent = nullptr);

signals:
    void binaryPacket(const BinaryPacket *packet);

public slots:
    void packetAvailable(const QByteArray &payload);
};
