// Framing, chunked sending and reassembly on a queue pipe. Once connected, the server's
// owner is checked first: a socket in the shared temporary folder can be made by any local
// user, and jobs carry upload passwords.
#include "queue/LocalSocket.h"
#include "queue/Packet.h"

#include <QDebug>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace {
qint64 expectedPeerUser = -1;
} // namespace

LocalSocket::LocalSocket(int kind, QObject *parent)
    : QLocalSocket(parent), m_kind(kind)
{
    connect(this, &QLocalSocket::connected, this, &LocalSocket::onConnected);
    connect(this, &QLocalSocket::disconnected, this, &LocalSocket::onDisconnected);
    connect(this, &QLocalSocket::readyRead, this, &LocalSocket::onDataAvailable);
    connect(this, &QLocalSocket::bytesWritten, this, &LocalSocket::sendChunk);
    connect(this, &QLocalSocket::errorOccurred, this, &LocalSocket::onError);
}

LocalSocket::~LocalSocket()
{
    // The base class's destructor aborts the connection and signals it; by then this part of
    // the object is gone, so its own slots must not be called.
    disconnect(this, nullptr, this, nullptr);
    qDeleteAll(m_queue);
}

QString LocalSocket::localServerName(const QString &pipeName)
{
    static const QString prefix = QStringLiteral("\\\\.\\pipe\\");
    return pipeName.startsWith(prefix) ? pipeName.mid(prefix.size()) : pipeName;
}

void LocalSocket::setExpectedPeerUser(qint64 uid)
{
    expectedPeerUser = uid;
}

void LocalSocket::connectToServer(const QString &name, bool wait)
{
    setServerName(localServerName(name));
    if (wait)
        tryConnectWait();
    else
        tryConnect();
}

bool LocalSocket::adoptDescriptor(quintptr descriptor)
{
    if (!setSocketDescriptor(qintptr(descriptor), QLocalSocket::ConnectedState, QIODevice::ReadWrite))
        return false;
    onConnected();
    return m_state == Connected;
}

void LocalSocket::tryConnect()
{
    QLocalSocket::connectToServer(QIODevice::ReadWrite);
    emit connecting();
}

void LocalSocket::tryConnectWait()
{
    tryConnect();
    if (QLocalSocket::state() != QLocalSocket::ConnectedState)
        waitForConnected(connectWaitMs);
}

void LocalSocket::setSocketState(SocketState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

bool LocalSocket::peerIsExpectedUser(QString &reason) const
{
    const qintptr descriptor = socketDescriptor();
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (descriptor < 0
        || getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        reason = QStringLiteral("the owner of the queue server could not be determined");
        return false;
    }
    const qint64 expected = expectedPeerUser >= 0 ? expectedPeerUser : qint64(getuid());
    if (qint64(credentials.uid) != expected) {
        reason = QStringLiteral("the queue server belongs to another user");
        return false;
    }
    return true;
}

void LocalSocket::onConnected()
{
    QString reason;
    if (!peerIsExpectedUser(reason)) {
        emit errorString(QStringLiteral("Connection error: ") + reason);
        abort();
        return;
    }
    setSocketState(Connected);
    sendChunk();
}

void LocalSocket::onDisconnected()
{
    setSocketState(Disconnected);
}

void LocalSocket::onDataAvailable()
{
    m_buffer += readAll();
    for (;;) {
        if (m_expected == 0) {
            if (m_buffer.size() < 4)
                return;
            m_expected = qFromBigEndian<qint32>(m_buffer.constData());
            m_buffer.remove(0, 4);
            // A length of 0 or less is an empty payload.
            if (m_expected <= 0) {
                m_expected = 0;
                emit packetAvailable(QByteArray());
                continue;
            }
        }
        // The buffer grows only with what arrived, whatever length the frame claims.
        if (m_buffer.size() < m_expected)
            return;
        const QByteArray payload = m_buffer.left(m_expected);
        m_buffer.remove(0, m_expected);
        m_expected = 0;
        emit packetAvailable(payload);
    }
}

void LocalSocket::sendChunk(qint64)
{
    if (m_state != Connected || QLocalSocket::state() != QLocalSocket::ConnectedState)
        return;
    while (!m_queue.isEmpty()) {
        const QByteArray chunk = m_queue.first()->nextChunk(chunkBytes);
        if (!chunk.isEmpty()) {
            write(chunk);
            return;
        }
        delete m_queue.takeFirst();
    }
}

void LocalSocket::send(Packet *packet)
{
    if (!packet)
        return;
    m_queue.append(packet);
    if (m_queue.size() == 1)
        sendChunk();
}

void LocalSocket::onError(QLocalSocket::LocalSocketError)
{
    emit errorString(QStringLiteral("Connection error: ") + QLocalSocket::errorString());
}

LocalStateConnection::LocalStateConnection(QObject *parent)
    : LocalSocket(0, parent)
{
    connect(this, &LocalSocket::packetAvailable, this, &LocalStateConnection::packetAvailable);
}

void LocalStateConnection::packetAvailable(const QByteArray &payload)
{
    XMLPacket *packet = XMLPacket::fromData(payload, 0);
    if (packet->type == 0)
        qWarning().noquote() << "XMLPacket is Invalid.";
    else
        emit xmlPacket(packet);
    delete packet;
}

LocalBinaryConnection::LocalBinaryConnection(QObject *parent)
    : LocalSocket(1, parent)
{
    connect(this, &LocalSocket::packetAvailable, this, &LocalBinaryConnection::packetAvailable);
}

void LocalBinaryConnection::packetAvailable(const QByteArray &payload)
{
    // Without its 8-byte id a frame belongs to no transfer.
    if (payload.size() < 8) {
        qWarning().noquote() << "BinaryPacket is Invalid.";
        return;
    }
    BinaryPacket packet(qFromBigEndian<qint64>(payload.constData()), payload.mid(8));
    emit binaryPacket(&packet);
}
