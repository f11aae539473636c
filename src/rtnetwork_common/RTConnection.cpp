// Connections of the session master to its slaves.
#include "rtnetwork_common/RTConnection.h"
#include "rtnetwork_common/RTPacket.h"
#include "rtnetwork_common/RTTcpSocket.h"

#include <memory>

RTStateConnection::RTStateConnection(RTTcpSocket* s, QObject* parent) : QObject(parent), socket(s)
{
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    connect(socket, &QTcpSocket::disconnected, this, &RTStateConnection::onDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &RTStateConnection::onError);
    connect(socket, &RTTcpSocket::packetAvailable, this, &RTStateConnection::onDataAvailable);
    socket->setRaw(false);
    socket->onDataAvailable();
}

RTStateConnection::~RTStateConnection()
{
    close();
}

void RTStateConnection::close()
{
    if (!socket)
        return;
    socket->disconnect();
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
    socket = nullptr;
}

void RTStateConnection::sendPacket(RTStatePacket* packet)
{
    if (!socket) {
        delete packet;
        return;
    }
    socket->enqueue(packet);
}

void RTStateConnection::onDisconnected()
{
    if (lost)
        return;
    lost = true;
    emit disconnected();
}

void RTStateConnection::onError(QAbstractSocket::SocketError) {}

void RTStateConnection::onDataAvailable(QByteArray payload)
{
    std::unique_ptr<RTStatePacket> packet(RTStatePacket::fromData(payload));
    emit packetAvailable(packet.get());
}

RTFrameConnection::RTFrameConnection(RTTcpSocket* s, QObject* parent) : QObject(parent), socket(s)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, this, &RTFrameConnection::onDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &RTFrameConnection::onError);
    connect(socket, &RTTcpSocket::packetAvailable, this, &RTFrameConnection::onDataAvailable);
}

void RTFrameConnection::start()
{
    socket->setRaw(false);
    socket->onDataAvailable();
    // A peer that went before the move is noticed here.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        onDisconnected();
}

void RTFrameConnection::onClearQueuedFrames()
{
    socket->dropQueuedButFirst();
}

void RTFrameConnection::onSendFrame(RTFramePacket* packet)
{
    socket->enqueue(packet);
}

void RTFrameConnection::onDisconnected()
{
    if (lost)
        return;
    lost = true;
    emit disconnected();
}

void RTFrameConnection::onError(QAbstractSocket::SocketError) {}

void RTFrameConnection::onDataAvailable(QByteArray payload)
{
    RTFramePacket packet(payload);
    emit packetAvailable(packet.data());
}
