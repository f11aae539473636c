// Hellos go raw; the master answers each before anything is framed.
#include "rtnetwork_common/RTSlaveLink.h"
#include "rtnetwork_common/RTPacket.h"
#include "rtnetwork_common/RTTcpSocket.h"
#include "rtnetwork_common/RTWire.h"

#include <memory>

// Opens a state and a frame connection, greets the master on each and passes packets on once it
// has answered. Each socket starts raw: on connecting the hello goes out, then readReply() checks
// the answer, switches the socket to framing and sets that connection's ready flag. sendState()
// and sendFrame() turn packets away until their flag is set. Trouble on either socket ends both
// through lose(), which reports it once until connectTo() is called again.
RTSlaveLink::RTSlaveLink(qint64 slaveId, quint64 sessionToken, QObject* parent)
    : QObject(parent), id(slaveId), token(sessionToken)
{
}

RTSlaveLink::~RTSlaveLink()
{
    close();
}

void RTSlaveLink::connectTo(const QString& host, quint16 port)
{
    close();
    lost = false;
    stateSocket = new RTTcpSocket(this);
    frameSocket = new RTTcpSocket(this);
    open(stateSocket, rtwire::stateKind, host, port);
    open(frameSocket, rtwire::frameKind, host, port);
}

void RTSlaveLink::open(RTTcpSocket* socket, qint32 kind, const QString& host, quint16 port)
{
    bool* readyFlag = kind == rtwire::stateKind ? &stateReady : &frameReady;
    *readyFlag = false;
    connect(socket, &QTcpSocket::connected, this, [socket, kind, this] {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        rtwire::Hello hello;
        hello.kind = kind;
        hello.slaveId = id;
        hello.token = token;
        socket->write(rtwire::encodeHello(hello));
    });
    // The socket's own readyRead slot was connected earlier, in its constructor, and returns while
    // the socket is raw, so the reply is still unread when readReply() runs.
    connect(socket, &QTcpSocket::readyRead, this, [socket, readyFlag, this] { readReply(socket, readyFlag); });
    connect(socket, &QTcpSocket::disconnected, this, &RTSlaveLink::lose);
    connect(socket, &QTcpSocket::errorOccurred, this, &RTSlaveLink::lose);
    if (kind == rtwire::stateKind)
        connect(socket, &RTTcpSocket::packetAvailable, this, [this](const QByteArray& payload) {
            // The packet lives only as long as the emit; a receiver copies what it wants to keep.
            std::unique_ptr<RTStatePacket> packet(RTStatePacket::fromData(payload));
            emit statePacketAvailable(packet.get());
        });
    socket->setHost(host, port);
    socket->tryConnect();
}

void RTSlaveLink::readReply(RTTcpSocket* socket, bool* readyFlag)
{
    if (!socket->isRaw())
        return;
    // TCP may deliver the reply in pieces, so nothing is read before all 12 bytes are there.
    if (socket->bytesAvailable() < rtwire::helloReplySize)
        return;
    if (socket->read(rtwire::helloReplySize) != rtwire::helloReply()) {
        lose();
        return;
    }
    socket->setRaw(false);
    *readyFlag = true;
    // Packets that came in together with the reply may raise no further readyRead, so they are
    // taken here, ahead of ready().
    socket->onDataAvailable();
    if (isReady())
        emit ready();
}

void RTSlaveLink::sendState(RTStatePacket* packet)
{
    if (!stateSocket || !stateReady) {
        delete packet;
        return;
    }
    stateSocket->enqueue(packet);
}

bool RTSlaveLink::sendFrame(const QByteArray& payload)
{
    // A packet counts as queued until its last chunk has left Qt's write buffer, so one frame is
    // under way at a time.
    if (!frameSocket || !frameReady || frameSocket->queuedPackets() > 0)
        return false;
    frameSocket->enqueue(new RTFramePacket(payload, ++frameSerial));
    return true;
}

int RTSlaveLink::framesWaiting() const
{
    return frameSocket ? frameSocket->queuedPackets() : 0;
}

void RTSlaveLink::lose()
{
    // One failure can raise both errorOccurred and disconnected; only the first gets past this.
    if (lost)
        return;
    lost = true;
    close();
    emit disconnected();
}

void RTSlaveLink::close()
{
    // This can run inside a signal of the very socket it drops, hence deleteLater() and not
    // delete.
    for (RTTcpSocket** s : {&stateSocket, &frameSocket}) {
        if (!*s)
            continue;
        (*s)->disconnect();
        disconnect(*s, nullptr, this, nullptr);
        (*s)->abort();
        (*s)->deleteLater();
        *s = nullptr;
    }
    stateReady = frameReady = false;
}
