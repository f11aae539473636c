// The hello is read without blocking: the socket's bytes are awaited for at most 500 ms,
// so a slave on the same thread (or a silent peer) never stalls the GUI thread.
#include "rtnetwork_api/RTSlaveManager.h"
#include "rtnetwork_api/RTSlave.h"

#include "rtnetwork_common/RTConnection.h"
#include "rtnetwork_common/RTPacket.h"
#include "rtnetwork_common/RTTcpSocket.h"
#include "rtnetwork_common/RTWire.h"

#include <QDebug>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {
constexpr int helloTimeoutMs = 500;
}

RTSlaveManager::RTSlaveManager(QObject* parent)
    : QObject(parent), server(new RTServer(this)),
      frameLimit(std::make_shared<std::atomic<qint64>>(rtwire::maxFramePayload(0, 0)))
{
    connect(server, &RTServer::newConnection, this, &RTSlaveManager::onNewConnection);
}

RTSlaveManager::~RTSlaveManager()
{
    disconnect(server, nullptr, this, nullptr);
    server->close();
    const QList<RTSlave*> list = slaveList;
    slaveList.clear();
    for (RTSlave* slave : list) {
        disconnect(slave, nullptr, this, nullptr);
        delete slave;
    }
    qDeleteAll(orphanFrameSockets);
    // The frame connections were scheduled for deletion on their threads; a finishing
    // thread runs those deletions before it ends.
    for (QThread* thread : threads) {
        thread->quit();
        thread->wait(10000);
    }
}

bool RTSlaveManager::listen(quint16 port)
{
    return server->listen(QHostAddress::Any, port);
}

quint16 RTSlaveManager::serverPort() const
{
    return server->serverPort();
}

void RTSlaveManager::setFrameSize(quint32 width, quint32 height)
{
    frameLimit->store(rtwire::maxFramePayload(width, height), std::memory_order_release);
}

void RTSlaveManager::onNewConnection(RTTcpSocket* socket)
{
    qDebug().noquote() << "Peer connected: " << socket->peerAddress().toString();
    socket->setParent(this);
    QPointer<RTTcpSocket> guarded(socket);
    connect(socket, &QTcpSocket::readyRead, this, [this, guarded] {
        if (guarded)
            handshake(guarded);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, guarded] {
        if (guarded && guarded->isRaw() && guarded->property("rtHelloDone").isNull())
            refuse(guarded);
    });
    QTimer::singleShot(helloTimeoutMs, this, [this, guarded] {
        if (guarded && guarded->property("rtHelloDone").isNull())
            refuse(guarded);
    });
    if (socket->bytesAvailable() >= rtwire::helloSize)
        handshake(socket);
}

void RTSlaveManager::refuse(RTTcpSocket* socket)
{
    socket->setProperty("rtHelloDone", true);
    qDebug() << "Unknown connection, disconnecting";
    socket->disconnect();
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

void RTSlaveManager::handshake(RTTcpSocket* socket)
{
    if (!socket->property("rtHelloDone").isNull() || socket->bytesAvailable() < rtwire::helloSize)
        return;
    rtwire::Hello hello;
    if (!rtwire::decodeHello(socket->read(rtwire::helloSize), &hello) || !accepting || hello.token != sessionToken) {
        refuse(socket);
        return;
    }
    socket->setProperty("rtHelloDone", true);
    disconnect(socket, nullptr, this, nullptr);
    socket->write(rtwire::helloReply());
    qDebug() << "Handshake initiated, connection from: " << hello.slaveId;

    if (hello.kind == rtwire::stateKind) {
        auto* connection = new RTStateConnection(socket);
        auto* slave = new RTSlave(connection, hello.slaveId, this);
        slaveList.append(slave);
        connect(slave, &RTSlave::disconnected, this, &RTSlaveManager::onSlaveDisconnected);
        connect(slave, &RTSlave::statePacketAvailable, this, &RTSlaveManager::statePacketAvailable);
        connect(slave, &RTSlave::framePacketAvailable, this, &RTSlaveManager::framePacketAvailable);
        qDebug() << "Slave state connection";
        return;
    }
    if (hello.kind == rtwire::frameKind) {
        for (RTSlave* slave : std::as_const(slaveList)) {
            if (slave->id != hello.slaveId)
                continue;
            qDebug() << "Frame connection attached to slave " << hello.slaveId;
            socket->setPayloadLimit(frameLimit);
            socket->setParent(nullptr);
            auto* connection = new RTFrameConnection(socket);
            connection->moveToThread(frameThread());
            slave->attachFrameConnection(connection);
            QMetaObject::invokeMethod(connection, &RTFrameConnection::start, Qt::QueuedConnection);
            return;
        }
        qDebug() << "Frame connection for a slave not yet connected arrived";
        orphanFrameSockets.append(socket);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            orphanFrameSockets.removeAll(socket);
            socket->deleteLater();
        });
        return;
    }
    // Answered, then closed once the reply is out.
    qDebug() << "Unknown connection, disconnecting";
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
}

QThread* RTSlaveManager::frameThread()
{
    const int size = qMax(1, QThread::idealThreadCount() - 1);
    if (threads.size() < size) {
        auto* thread = new QThread;
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        threads.append(thread);
        thread->start(QThread::InheritPriority);
        return thread;
    }
    threads.append(threads.takeFirst());
    return threads.last();
}

void RTSlaveManager::broadcast(RTStatePacket* packet)
{
    for (RTSlave* slave : std::as_const(slaveList))
        slave->sendState(new RTStatePacket(*packet));
    delete packet;
}

void RTSlaveManager::onSlaveDisconnected(RTSlave* slave)
{
    if (!slaveList.contains(slave))
        return;
    slaveList.removeAll(slave);
    emit slaveDisconnected(slave);
    disconnect(slave, nullptr, this, nullptr);
    slave->closeConnections();
    slave->deleteLater();
}

void RTSlaveManager::removeSlave(RTSlave* slave)
{
    if (!slaveList.contains(slave))
        return;
    slaveList.removeAll(slave);
    disconnect(slave, nullptr, this, nullptr);
    disconnect(slave, nullptr, nullptr, nullptr);
    slave->closeConnections();
    slave->deleteLater();
}
