// The daemon: listens on 127.0.0.1 at the "daemon port", answers each instance's handshake,
// reads its "PRSD1" instance records and keeps the list of running instances, which a
// plug-in reads by sending "LIST" (the reply: int32 little-endian length, then the XML
// element "instances" holding the latest record of every connected instance).
#include "import/PDaemonProtocol.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr qsizetype maximumRecord = 1 << 16;

quint32 readLittleEndian32(const char *bytes)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= quint32(quint8(bytes[i])) << (8 * i);
    return value;
}

QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

struct Peer
{
    QByteArray buffer;
    bool instance = false; // the handshake was answered
    QByteArray record;     // the latest instance record's XML
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int port = QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel Daemon"))
                         .value(QStringLiteral("daemon port"), PDaemonProtocol::defaultDaemonPort)
                         .toInt();
    QTcpServer server;
    // This machine's instances and plug-ins only.
    if (!server.listen(QHostAddress::LocalHost, quint16(port))) {
        std::fprintf(stderr, "prismel_daemon: cannot listen on 127.0.0.1:%d: %s\n", port,
                     qPrintable(server.errorString()));
        return 1;
    }
    QHash<QTcpSocket *, Peer> peers;
    const QByteArray handshake(PDaemonProtocol::handshake, PDaemonProtocol::handshakeLength);
    const QByteArray magic(PDaemonProtocol::recordMagic, PDaemonProtocol::recordMagicLength);

    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            peers.insert(socket, Peer());
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [&, socket] {
                peers.remove(socket);
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                Peer &peer = peers[socket];
                peer.buffer += socket->readAll();
                for (;;) {
                    if (!peer.instance) {
                        if (peer.buffer.startsWith("LIST")) {
                            peer.buffer.remove(0, 4);
                            QByteArray xml = "<instances>";
                            for (const Peer &other : std::as_const(peers))
                                xml += other.record;
                            xml += "</instances>";
                            socket->write(littleEndian32(quint32(xml.size())) + xml);
                            continue;
                        }
                        if (peer.buffer.size() < handshake.size())
                            return;
                        if (!peer.buffer.startsWith(handshake)) {
                            socket->close();
                            return;
                        }
                        peer.buffer.remove(0, handshake.size());
                        peer.instance = true;
                        socket->write(handshake + PDaemonProtocol::answerSuffix);
                        continue;
                    }
                    if (peer.buffer.size() < magic.size() + 4)
                        return;
                    const quint32 length = readLittleEndian32(peer.buffer.constData() + magic.size());
                    if (!peer.buffer.startsWith(magic) || length > maximumRecord) {
                        socket->close();
                        return;
                    }
                    if (peer.buffer.size() < magic.size() + 4 + qsizetype(length))
                        return;
                    peer.record = peer.buffer.mid(magic.size() + 4, length);
                    peer.buffer.remove(0, magic.size() + 4 + qsizetype(length));
                }
            });
        }
    });
    return app.exec();
}
