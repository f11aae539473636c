// The authenticated link between the network queue and a render node, over plain TCP. The
// node opens with a fresh challenge, the queue answers with an HMAC of the shared cluster key
// over both sides' nonces, the node proves the same key back, and every message after that
// carries a sequence number and an HMAC under a key of that connection alone. Nothing is
// encrypted: the cluster belongs on a trusted network.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

class QTcpSocket;

namespace nodekey {
// The cluster key: random bytes as hex text in a file only its owner may read.
constexpr int keyBytes = 32;
// Writes a new key to path, which must not exist yet (mode 0600); false with a reason.
bool make(const QString &path, QString &reason);
// Reads the key at path; false with a reason when it is missing, not the owner's alone, or
// not a key.
bool read(const QString &path, QByteArray &key, QString &reason);
} // namespace nodekey

class NodeChannel : public QObject
{
    Q_OBJECT
public:
    enum Role { QueueSide, NodeSide };
    // The handshake and a message each have this long.
    static constexpr int handshakeMs = 10000;
    // Largest message a peer may announce; file data travels in smaller pieces.
    static constexpr int maxMessageBytes = 16 * 1024 * 1024;
    static constexpr int fileChunkBytes = 1024 * 1024;

    // Takes the socket. The node side starts its challenge at once; the queue side waits for
    // it (connect the socket before or after: both work).
    NodeChannel(Role role, const QByteArray &key, QTcpSocket *socket, QObject *parent = nullptr);
    ~NodeChannel() override;

    // The queue's way to a node.
    static NodeChannel *connectTo(const QString &host, quint16 port, const QByteArray &key, QObject *parent = nullptr);

    bool isReady() const { return stage == Ready; }
    bool isClosed() const { return stage == Closed; }
    // "host:port" of the peer.
    QString peerName() const;
    // This side's address on the connection: the one the peer reaches this machine at.
    QString localAddress() const;
    // Queued for the peer once the channel is ready; dropped when it is closed.
    void send(const QVariantMap &message);
    // Bytes written to the socket but not yet sent.
    qint64 bytesToWrite() const;
    void close();

signals:
    void ready();
    void message(const QVariantMap &message);
    // Once, when the channel ends: an empty reason for a close by either side in order.
    void closed(const QString &reason);
    // Every whole frame written (the socket's own count), so senders of files can pace.
    void bytesWritten();

private:
    enum Stage { AwaitChallenge, AwaitAnswer, AwaitProof, Ready, Closed };
    void onReadyRead();
    bool handleFrame(const QByteArray &frame);
    void fail(const QString &reason);
    void writeFrame(const QByteArray &payload);
    QByteArray mac(const QByteArray &key, const QByteArray &data) const;

    Role role;
    QByteArray clusterKey;
    QByteArray sessionKey;
    QByteArray nodeNonce, queueNonce;
    QTcpSocket *socket;
    QByteArray buffer;
    QTimer handshakeTimer;
    Stage stage;
    quint64 sendSeq = 0, receiveSeq = 0;
    QList<QVariantMap> pending;
    QString peer;
};
