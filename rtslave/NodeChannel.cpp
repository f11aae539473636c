// Frames are a 32-bit big-endian length and the payload. The handshake's three frames are
// raw; after them every payload is a sequence number, an HMAC-SHA256 and a streamed map.
#include "NodeChannel.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Each tag belongs to one step and one sender, so a peer of the wrong kind shows in its first four
// bytes: the queue side expects PRND and later PRNA, the node side expects PRNQ.
constexpr char challengeMagic[] = "PRND";
constexpr char answerMagic[] = "PRNQ";
constexpr char proofMagic[] = "PRNA";
constexpr quint32 protocolVersion = 1;
constexpr int nonceBytes = 32;
// The size of a SHA-256 digest. handleFrame() computes its offsets from it, so it has to change
// together with the hash in mac().
constexpr int macBytes = 32;

// count has to be a multiple of four, because whole 32-bit words are filled: 32 bytes are 8 words,
// but 30 would fill 28 and leave the last two uninitialised.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / 4);
    return bytes;
}

// Takes the same time whatever the bytes, so an answer cannot be guessed byte by byte.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are collected over the whole length instead of returning at the first one; a
    // single differing bit leaves this non-zero.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Big-endian on every machine, so both ends authenticate the same eight bytes and handleFrame()
// can read the number back.
QByteArray seqBytes(quint64 seq)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian(seq, bytes.data());
    return bytes;
}
} // namespace

bool nodekey::make(const QString &path, QString &reason)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the test for an existing file and its creation one step, so of two runs at once
    // only one gets the file, and the mode applies from the start.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        reason = errno == EEXIST ? QStringLiteral("\"%1\" exists already; a key is never overwritten").arg(path)
                                 : QStringLiteral("\"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // 32 bytes become 64 hex digits and a newline, 65 bytes in all; read() trims the newline
    // again.
    const QByteArray text = randomBytes(keyBytes).toHex() + '\n';
    // A short write counts as a failure, and success is reported only once fsync has passed the
    // key on to the disk.
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    // Kept here because close() and unlink() may change errno before the message is made.
    const int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(name.constData());
        reason = QStringLiteral("\"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    return true;
}

bool nodekey::read(const QString &path, QByteArray &key, QString &reason)
{
    struct stat info = {};
    // stat() follows a link, so the type and mode tested are those of the file it leads to. A
    // folder or device is refused like a missing file.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = QStringLiteral("the cluster key \"%1\" does not exist").arg(path);
        return false;
    }
    // As with a private key of a login: readable by others, it is no secret any more.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        reason = QStringLiteral("the cluster key \"%1\" may be read by others; it must be its owner's alone "
                                "(chmod 600)")
                     .arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("the cluster key \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray text = file.read(4096).trimmed();
    const QByteArray bytes = QByteArray::fromHex(text);
    // fromHex() skips characters that are not hex digits, so the bytes are turned back into text
    // and compared: any stray character shows as a difference. Capitals are accepted, and 16 bytes
    // (32 digits) is the shortest key taken.
    if (bytes.size() < 16 || bytes.toHex() != text.toLower()) {
        reason = QStringLiteral("\"%1\" holds no cluster key").arg(path);
        return false;
    }
    key = bytes;
    return true;
}

// The role picks the first stage: the node speaks first and so waits for an answer, the queue
// waits for the challenge. The socket becomes a child of the channel and goes with it.
NodeChannel::NodeChannel(Role r, const QByteArray &key, QTcpSocket *s, QObject *parent)
    : QObject(parent), role(r), clusterKey(key), socket(s), stage(r == NodeSide ? AwaitAnswer : AwaitChallenge)
{
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    peer = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    connect(socket, &QTcpSocket::connected, this, [this] {
        peer = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    });
    connect(socket, &QTcpSocket::readyRead, this, &NodeChannel::onReadyRead);
    // errorOccurred and disconnected can both come for one ending; fail() acts on the first and
    // ignores the other.
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        fail(stage == Ready ? QString() : QStringLiteral("the connection closed during the handshake"));
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A peer hanging up on a ready channel is an orderly end and gives an empty reason. The
        // same during the handshake is reported as an error.
        if (error == QAbstractSocket::RemoteHostClosedError && stage == Ready)
            fail(QString());
        else
            fail(socket->errorString());
    });
    connect(socket, &QTcpSocket::bytesWritten, this, &NodeChannel::bytesWritten);
    handshakeTimer.setSingleShot(true);
    connect(&handshakeTimer, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("no answer to the handshake within %1 s").arg(handshakeMs / 1000)); });
    // One period covers the whole handshake from construction, on the queue side including the
    // time the TCP connection takes. It is not restarted between frames.
    handshakeTimer.start(handshakeMs);
    if (role == NodeSide) {
        nodeNonce = randomBytes(nonceBytes);
        // The challenge is 4 bytes of tag, 4 of version and 32 of nonce, the 40 bytes that
        // AwaitChallenge checks for.
        QByteArray challenge(challengeMagic, 4);
        challenge += QByteArray(4, Qt::Uninitialized);
        qToBigEndian(protocolVersion, challenge.data() + 4);
        writeFrame(challenge + nodeNonce);
    }
}

NodeChannel::~NodeChannel()
{
    if (socket) {
        // Cut off first, or abort() would reach fail() and emit closed() from an object being
        // destroyed.
        socket->disconnect(this);
        socket->abort();
    }
}

NodeChannel *NodeChannel::connectTo(const QString &host, quint16 port, const QByteArray &key, QObject *parent)
{
    auto *socket = new QTcpSocket;
    auto *channel = new NodeChannel(QueueSide, key, socket, parent);
    // The socket has no peer address before it connects, so the name asked for stands in messages
    // until the connected handler replaces it with the address reached.
    channel->peer = QStringLiteral("%1:%2").arg(host).arg(port);
    socket->connectToHost(host, port);
    return channel;
}

QString NodeChannel::peerName() const
{
    return peer;
}

QString NodeChannel::localAddress() const
{
    return socket ? socket->localAddress().toString() : QString();
}

qint64 NodeChannel::bytesToWrite() const
{
    return socket ? socket->bytesToWrite() : 0;
}

QByteArray NodeChannel::mac(const QByteArray &key, const QByteArray &data) const
{
    // hash() takes the message first and the key second, the reverse of this method's own order.
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

// The length leaves out its own four bytes. onReadyRead() relies on that when it cuts the frame
// out.
void NodeChannel::writeFrame(const QByteArray &payload)
{
    QByteArray length(4, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), length.data());
    socket->write(length);
    socket->write(payload);
}

void NodeChannel::send(const QVariantMap &values)
{
    if (stage == Closed)
        return;
    // Messages cannot be signed before the session key exists; handleFrame() sends them in this
    // order when the handshake ends.
    if (stage != Ready) {
        pending.append(values);
        return;
    }
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << values;
    }
    // Incremented before use, so the first message is number 1, which the peer expects with its
    // receiveSeq at 0.
    const QByteArray seq = seqBytes(++sendSeq);
    // The sender's side is part of what is signed, so a message sent back to its own sender does
    // not match there.
    const char direction = role == QueueSide ? 'q' : 'n';
    // The payload is 8 bytes of number, 32 of HMAC, then the map: 40 bytes on top of the body. The
    // direction byte is signed but not sent, as the receiver knows it.
    writeFrame(seq + mac(sessionKey, QByteArray(1, direction) + seq + body) + body);
}

void NodeChannel::close()
{
    if (stage == Closed)
        return;
    if (socket) {
        socket->flush();
        socket->disconnectFromHost();
    }
    fail(QString());
}

// Every ending but destruction comes through here. The first call decides the reason, and later
// ones return at once, so closed() is emitted once.
void NodeChannel::fail(const QString &reason)
{
    if (stage == Closed)
        return;
    // Set before abort() and the signal, so a handler that calls send() or close() finds the
    // channel closed already.
    stage = Closed;
    handshakeTimer.stop();
    pending.clear();
    if (socket) {
        socket->disconnect(this);
        if (!reason.isEmpty())
            socket->abort();
    }
    emit closed(reason);
}

// TCP keeps no frame borders: one call may bring half a frame or several. Whole frames are taken
// out in a loop and the rest stays in the buffer for the next call.
void NodeChannel::onReadyRead()
{
    buffer += socket->readAll();
    while (stage != Closed) {
        if (buffer.size() < 4)
            return;
        const quint32 length = qFromBigEndian<quint32>(buffer.constData());
        // The extra 64 bytes leave room for the 40 of number and HMAC. The test comes before
        // waiting for the payload, so an absurd length ends the channel instead of filling the
        // buffer.
        if (length > quint32(maxMessageBytes) + 64) {
            const QString what = QStringLiteral("a frame of %1 bytes announced").arg(length);
            if (stage == Ready)
                fail(what);
            else
                fail(role == QueueSide ? QStringLiteral("the peer is not a render node (%1)").arg(what)
                                       : QStringLiteral("the peer is not a network queue (%1)").arg(what));
            return;
        }
        if (buffer.size() < qsizetype(4 + length))
            return;
        const QByteArray frame = buffer.mid(4, length);
        buffer.remove(0, 4 + length);
        if (!handleFrame(frame))
            return;
    }
}

// Returns true while onReadyRead() may go on with the next frame, false once the channel is
// closed. The cases that break, one for each side, complete the handshake below the switch.
bool NodeChannel::handleFrame(const QByteArray &frame)
{
    switch (stage) {
    case AwaitChallenge: {
        if (frame.size() != 8 + nonceBytes || !frame.startsWith(challengeMagic)) {
            fail(QStringLiteral("the peer is not a render node (no challenge)"));
            return false;
        }
        if (qFromBigEndian<quint32>(frame.constData() + 4) != protocolVersion) {
            fail(QStringLiteral("the render node speaks another protocol version"));
            return false;
        }
        nodeNonce = frame.mid(8);
        queueNonce = randomBytes(nonceBytes);
        // The HMAC covers the node's fresh nonce, so an answer recorded on another connection does
        // not fit this one.
        writeFrame(QByteArray(answerMagic, 4) + queueNonce +
                   mac(clusterKey, QByteArrayLiteral("prismel queue") + nodeNonce + queueNonce));
        // The queue is not ready yet: it sends nothing of its own until the node has proved the
        // key too.
        stage = AwaitProof;
        return true;
    }
    case AwaitAnswer: {
        if (frame.size() != 4 + nonceBytes + macBytes || !frame.startsWith(answerMagic)) {
            fail(QStringLiteral("the peer is not a network queue (no answer to the challenge)"));
            return false;
        }
        queueNonce = frame.mid(4, nonceBytes);
        const QByteArray expected = mac(clusterKey, QByteArrayLiteral("prismel queue") + nodeNonce + queueNonce);
        if (!sameBytes(frame.mid(4 + nonceBytes), expected)) {
            fail(QStringLiteral("its answer to the challenge does not match: another cluster key, or an answer "
                                "replayed from another connection"));
            return false;
        }
        // Written before the stage becomes Ready, so this raw frame reaches the queue ahead of any
        // signed message.
        writeFrame(QByteArray(proofMagic, 4) +
                   mac(clusterKey, QByteArrayLiteral("prismel node") + queueNonce + nodeNonce));
        break;
    }
    case AwaitProof: {
        // Another label and the nonces in the other order than in the queue's answer, so that
        // answer cannot be returned as the node's proof.
        const QByteArray expected = mac(clusterKey, QByteArrayLiteral("prismel node") + queueNonce + nodeNonce);
        if (frame.size() != 4 + macBytes || !frame.startsWith(proofMagic) || !sameBytes(frame.mid(4), expected)) {
            fail(QStringLiteral("the peer is not a render node of this cluster (its proof of the cluster key "
                                "does not match)"));
            return false;
        }
        break;
    }
    case Ready: {
        if (frame.size() < 8 + macBytes) {
            fail(QStringLiteral("a message too short to carry its authentication"));
            return false;
        }
        const quint64 seq = qFromBigEndian<quint64>(frame.constData());
        const QByteArray body = frame.mid(8 + macBytes);
        // The letter of the other side, since the peer signed with its own direction.
        const char direction = role == QueueSide ? 'n' : 'q';
        const QByteArray expected = mac(sessionKey, QByteArray(1, direction) + frame.left(8) + body);
        // Checked before the number is used or the map decoded, so neither works on bytes that the
        // session key did not sign.
        if (!sameBytes(frame.mid(8, macBytes), expected)) {
            fail(QStringLiteral("a message whose authentication does not match"));
            return false;
        }
        // Exactly the next number is taken: after 7 only 8 passes, while a repeated 7 or a skipped
        // 9 ends the channel.
        if (seq != receiveSeq + 1) {
            fail(QStringLiteral("a message out of order or replayed (number %1 after %2)").arg(seq).arg(receiveSeq));
            return false;
        }
        receiveSeq = seq;
        QVariantMap values;
        QDataStream in(body);
        in.setVersion(QDataStream::Qt_6_0);
        in >> values;
        if (in.status() != QDataStream::Ok) {
            fail(QStringLiteral("a message that does not decode"));
            return false;
        }
        emit message(values);
        // A handler of message() may have closed the channel; the loop must not go on to the next
        // frame then.
        return stage != Closed;
    }
    case Closed:
        return false;
    }
    // Both sides proved the key: the connection's own key signs what follows.
    sessionKey = mac(clusterKey, QByteArrayLiteral("prismel session") + nodeNonce + queueNonce);
    stage = Ready;
    handshakeTimer.stop();
    // The stage is Ready already, so whatever a handler sends here goes out ahead of the pending
    // messages. If it closes the channel, fail() empties the list and nothing follows.
    emit ready();
    // Taken out before sending, so the loop does not walk a list that a handler may change.
    const QList<QVariantMap> queued = pending;
    pending.clear();
    for (const QVariantMap &values : queued)
        send(values);
    return stage != Closed;
}
