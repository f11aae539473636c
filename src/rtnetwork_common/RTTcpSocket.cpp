// Framing and sending of the real-time network link.
#include "rtnetwork_common/RTTcpSocket.h"
#include "rtnetwork_common/RTPacket.h"
#include "rtnetwork_common/RTWire.h"

#include <QtEndian>

// Cuts the received byte stream into payloads and writes queued packets one chunk at a time.
// Incoming data goes from readyRead to onDataAvailable(), which emits a payload once its announced
// length is complete. Outgoing packets wait in the queue; sendChunk() is called on enqueueing to
// an empty queue, on connecting and on bytesWritten, so a chunk that drains calls for the next.
// Qt's socket states are reduced to two in linkState, which gates sending. RTServer wraps accepted
// connections in the same socket.
RTTcpSocket::RTTcpSocket(QObject* parent) : QTcpSocket(parent)
{
    connect(this, &QTcpSocket::connected, this, &RTTcpSocket::onConnected);
    connect(this, &QTcpSocket::disconnected, this, &RTTcpSocket::onDisconnected);
    connect(this, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) { onDisconnected(); });
    connect(this, &QTcpSocket::bytesWritten, this, &RTTcpSocket::sendChunk);
    connect(this, &QTcpSocket::readyRead, this, &RTTcpSocket::onDataAvailable);
    connect(this, &QAbstractSocket::stateChanged, this, &RTTcpSocket::onStateChanged);
}

RTTcpSocket::~RTTcpSocket()
{
    // The base class's destructor aborts the connection and signals it; by then this part of
    // the object is gone, so its own slots must not be called.
    disconnect(this, nullptr, this, nullptr);
    qDeleteAll(queue);
}

void RTTcpSocket::setHost(const QString& h, quint16 p)
{
    host = h;
    port = p;
}

void RTTcpSocket::enqueue(RTPacket* packet)
{
    queue.append(packet);
    // Only an idle queue needs a push, as bytesWritten drives a busy one. Before the connection is
    // up sendChunk() returns at once, and onConnected() starts the queue later.
    if (queue.size() == 1)
        sendChunk();
}

void RTTcpSocket::dropQueuedButFirst()
{
    // The first packet may be partly written; removing it would leave the peer waiting for the
    // rest of an announced length. Dropped packets get no packetSent.
    while (queue.size() > 1)
        delete queue.takeLast();
}

void RTTcpSocket::closeSocket()
{
    // Cuts all signal connections, the socket's own slots included, so the abort below is reported
    // to nobody.
    disconnect();
    abort();
}

void RTTcpSocket::tryConnect()
{
    connectToHost(host, port, QIODevice::ReadWrite);
    emit connecting();
}

void RTTcpSocket::tryConnectWait()
{
    tryConnect();
    // Blocks the calling thread for up to 30 seconds and returns nothing; the outcome shows in
    // rtState().
    waitForConnected(30000);
}

void RTTcpSocket::onConnected()
{
    setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // Qt changes its state before it emits connected(), so onStateChanged() may have done this
    // already; the test avoids a second signal.
    if (linkState != Connected) {
        linkState = Connected;
        emit stateChanged(linkState);
    }
    sendChunk();
}

void RTTcpSocket::onDisconnected()
{
    linkState = Disconnected;
    emit stateChanged(linkState);
    // Network error 7 in Qt's numbering is the remote host closing or a time-out.
    const QString reason = error() == QAbstractSocket::NetworkError
                               ? tr("Connection timed out. Please verify IP/port is entered correctly.")
                               : errorString();
    emit errorMessage(tr("Connection error: %1").arg(reason));
}

void RTTcpSocket::onStateChanged(QAbstractSocket::SocketState qtState)
{
    SocketState mapped;
    if (qtState == QAbstractSocket::ConnectedState)
        mapped = Connected;
    else if (qtState == QAbstractSocket::UnconnectedState)
        mapped = Disconnected;
    else
        return;
    if (mapped != linkState) {
        linkState = mapped;
        emit stateChanged(linkState);
    }
}

void RTTcpSocket::refuse(const QString& why)
{
    // Nothing more is read from a peer that broke the framing; its connection ends.
    emit errorMessage(why);
    buffer.clear();
    pending = false;
    disconnect(this, &QTcpSocket::readyRead, this, &RTTcpSocket::onDataAvailable);
    const bool wasOpen = QTcpSocket::state() != QAbstractSocket::UnconnectedState;
    abort();
    if (wasOpen && linkState != Disconnected) {
        linkState = Disconnected;
        emit stateChanged(linkState);
    }
    emit disconnected();
}

void RTTcpSocket::onDataAvailable()
{
    if (raw)
        return;
    for (;;) {
        const qint64 available = bytesAvailable();
        // Takes no more than the current payload lacks: with 1000 expected, 600 buffered and 900
        // available it reads 400. The buffer then ends exactly at the payload and can be handed
        // over whole below.
        if (pending && available > qint64(expected) - buffer.size())
            buffer += read(qint64(expected) - buffer.size());
        else if (available > 0)
            buffer += readAll();

        if (!pending) {
            if (buffer.size() < 4)
                return;
            const qint32 length = qFromBigEndian<qint32>(buffer.constData());
            const qint64 limit = payloadLimit ? payloadLimit->load(std::memory_order_acquire) : rtwire::maxStatePayload;
            // Tested before the reserve below, so memory is set aside only for an accepted length.
            // A length of 0 passes and yields an empty payload.
            if (length < 0 || length > limit) {
                refuse(tr("Packet of %1 bytes refused").arg(length));
                return;
            }
            buffer.remove(0, 4);
            expected = length;
            pending = true;
            if (!buffer.isDetached() || buffer.capacity() < length)
                buffer.reserve(length);
        }
        if (buffer.size() < expected)
            return;
        QByteArray payload;
        // An exact fit is shared without copying its bytes; otherwise the payload is copied out
        // and the rest stays for the next round.
        if (buffer.size() == expected) {
            payload = buffer;
            buffer = QByteArray();
        } else {
            payload = buffer.left(expected);
            buffer.remove(0, expected);
        }
        // Reset before the emit, so a slot that calls back into this method starts at the next
        // length prefix.
        pending = false;
        expected = 0;
        emit packetAvailable(payload);
        // A receiver of the signal may have closed the connection or made the socket raw again.
        if (raw || QTcpSocket::state() == QAbstractSocket::UnconnectedState)
            return;
    }
}

void RTTcpSocket::sendChunk(qint64)
{
    if (linkState != Connected)
        return;
    // Write the next chunk only when Qt has handed the last one to the system.
    if (bytesToWrite() > 0)
        return;
    // A packet leaves the queue one call after its last chunk: 14 framed bytes are written at
    // once, and when they have drained the next call gets length 0 and removes it. So packetSent
    // means handed to the system, not received by the peer.
    while (!queue.isEmpty()) {
        RTPacket* packet = queue.first();
        qint64 length = 0;
        const char* chunk = packet->nextChunk(chunkSize, &length);
        if (length > 0) {
            write(chunk, length);
            return;
        }
        queue.removeFirst();
        const qint64 id = packet->id();
        delete packet;
        emit packetSent(id);
    }
}

void RTServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new RTTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        delete socket;
        return;
    }
    // The server gives up ownership; whoever receives newConnection has to delete the socket.
    socket->setParent(nullptr);
    // Without this state sendChunk() would write nothing.
    socket->setRtState(RTTcpSocket::Connected);
    emit newConnection(socket);
}
