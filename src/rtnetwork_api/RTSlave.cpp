// A slave's connections end with it; the frame connection is deleted on its own thread.
#include "rtnetwork_api/RTSlave.h"

#include <QHostAddress>

#include "rtnetwork_common/RTConnection.h"
#include "rtnetwork_common/RTPacket.h"
#include "rtnetwork_common/RTTcpSocket.h"

RTSlave::RTSlave(RTStateConnection* connection, qint64 slaveId, QObject* parent)
    : QObject(parent), id(slaveId), stateConnection(connection)
{
    stateConnection->setParent(this);
    connect(stateConnection, &RTStateConnection::packetAvailable, this, &RTSlave::onStateAvailable);
    connect(stateConnection, &RTStateConnection::disconnected, this, &RTSlave::onDisconnected);
}

RTSlave::~RTSlave()
{
    closeConnections();
}

void RTSlave::closeConnections()
{
    if (stateConnection) {
        disconnect(stateConnection, nullptr, this, nullptr);
        stateConnection->close();
        stateConnection->deleteLater();
        stateConnection = nullptr;
    }
    if (frameConnection) {
        disconnect(frameConnection, nullptr, this, nullptr);
        // Its socket lives on the frame thread: closing and deleting happen there.
        frameConnection->deleteLater();
        frameConnection = nullptr;
    }
}

bool RTSlave::setRegion(qint32 x0, qint32 y0, qint32 x1, qint32 y1, quint32 width, quint32 height, quint32 frameId)
{
    if (x0 == xMin && y0 == yMin && x1 == xMax && y1 == yMax)
        return false;
    xMin = x0;
    yMin = y0;
    xMax = x1;
    yMax = y1;
    sendRegion(width, height, frameId);
    return true;
}

void RTSlave::sendRegion(quint32 width, quint32 height, quint32 frameId)
{
    auto* packet = new RTStatePacket(2);
    (*packet)["x_min"] = qint32(xMin);
    (*packet)["x_max"] = qint32(xMax);
    (*packet)["y_min"] = qint32(yMin);
    (*packet)["y_max"] = qint32(yMax);
    (*packet)["screen_x"] = quint32(width);
    (*packet)["screen_y"] = quint32(height);
    (*packet)["rt_frame_id"] = qint32(frameId);
    sendState(packet);
}

void RTSlave::sendState(RTStatePacket* packet)
{
    if (stateConnection)
        stateConnection->sendPacket(packet);
    else
        delete packet;
}

void RTSlave::attachFrameConnection(RTFrameConnection* connection)
{
    if (frameConnection) {
        disconnect(frameConnection, nullptr, this, nullptr);
        frameConnection->deleteLater();
    }
    frameConnection = connection;
    connect(frameConnection, &RTFrameConnection::packetAvailable, this, &RTSlave::onFrameAvailable,
            Qt::QueuedConnection);
    connect(frameConnection, &RTFrameConnection::disconnected, this, &RTSlave::onDisconnected,
            Qt::QueuedConnection);
}

QString RTSlave::peerAddress() const
{
    if (!stateConnection || !stateConnection->tcpSocket())
        return QHostAddress().toString();
    return stateConnection->tcpSocket()->peerAddress().toString();
}

void RTSlave::onDisconnected()
{
    emit disconnected(this);
}

void RTSlave::onFrameAvailable(QByteArray payload)
{
    emit framePacketAvailable(this, payload);
}

void RTSlave::onStateAvailable(const RTStatePacket* packet)
{
    emit statePacketAvailable(this, packet);
}
