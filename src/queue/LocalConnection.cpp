// Connecting, attaching and following the two sockets of a queue link.
#include "queue/LocalConnection.h"
#include "queue/Packet.h"

#include <QDebug>

LocalConnection::LocalConnection(QObject *parent)
    : QObject(parent)
{
}

LocalConnection::~LocalConnection()
{
    m_state = Disconnected;
    dropSockets();
}

void LocalConnection::dropSockets()
{
    for (LocalSocket *socket : {static_cast<LocalSocket *>(m_stateSocket.data()),
                                static_cast<LocalSocket *>(m_binarySocket.data())}) {
        if (!socket)
            continue;
        // The old socket must not report into the connection any more.
        socket->disconnect(this);
        socket->disconnectFromServer();
        socket->deleteLater();
    }
    m_stateSocket = nullptr;
    m_binarySocket = nullptr;
}

void LocalConnection::connectToServer(const QString &statePipe, bool wait)
{
    connectToServer(statePipe, QString(), wait);
}

void LocalConnection::connectToServer(const QString &statePipe, const QString &binaryPipe, bool wait)
{
    m_state = Disconnected;
    dropSockets();
    m_state = Connecting;

    addSocket(new LocalStateConnection(this));
    addSocket(new LocalBinaryConnection(this));

    m_stateOnly = binaryPipe.isEmpty();
    QPointer<LocalBinaryConnection> binary = m_binarySocket;
    if (m_stateSocket)
        m_stateSocket->connectToServer(statePipe, wait);
    if (!m_stateOnly && binary)
        binary->connectToServer(binaryPipe, wait);
}

void LocalConnection::sendXMLPacket(XMLPacket *packet)
{
    if (!m_stateSocket) {
        qWarning().noquote() << "A packet was sent on a queue connection that was never connected.";
        delete packet;
        return;
    }
    m_stateSocket->send(packet);
}

bool LocalConnection::addSocket(LocalSocket *socket)
{
    if (!socket)
        return false;
    if (socket->kind() == 0) {
        if (m_stateSocket)
            return false;
        auto *stateSocket = qobject_cast<LocalStateConnection *>(socket);
        if (!stateSocket)
            return false;
        m_stateSocket = stateSocket;
        connect(stateSocket, &LocalStateConnection::xmlPacket, this, &LocalConnection::onXMLPacket);
    } else {
        if (m_binarySocket)
            return false;
        auto *binarySocket = qobject_cast<LocalBinaryConnection *>(socket);
        if (!binarySocket)
            return false;
        m_binarySocket = binarySocket;
        connect(binarySocket, &LocalBinaryConnection::binaryPacket, this, &LocalConnection::onBinaryPacket);
    }
    connect(socket, &LocalSocket::errorString, this, &LocalConnection::onErrorString);
    connect(socket, &LocalSocket::stateChanged, this, &LocalConnection::stateChanged);
    if (m_stateSocket && m_binarySocket && m_stateSocket->socketState() == LocalSocket::Connected
        && m_binarySocket->socketState() == LocalSocket::Connected)
        m_state = Connected;
    return true;
}

void LocalConnection::stateChanged(LocalSocket::SocketState socketState)
{
    if (socketState == LocalSocket::Disconnected) {
        if (m_state != Disconnected) {
            m_state = Disconnected;
            emit disconnected(this);
        }
    } else if (socketState == LocalSocket::Connected && m_state != Connected) {
        const bool same = m_stateSocket && m_binarySocket
                          && m_stateSocket->socketState() == m_binarySocket->socketState();
        if (m_stateOnly || same) {
            m_state = Connected;
            emit connected();
        }
    }
}

void LocalConnection::onErrorString(const QString &text)
{
    emit errorString(text);
}

void LocalConnection::onXMLPacket(const XMLPacket *packet)
{
    emit xmlPacket(this, packet);
}

void LocalConnection::onBinaryPacket(const BinaryPacket *packet)
{
    emit binaryPacket(this, packet);
}
