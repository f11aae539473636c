// The local connection against a test server: framing in order, packets queued before the
// connection, reads split and merged, bad frames dropped, and a server of another user
// refused before anything is written.
#include "queue/LocalConnection.h"
#include "queue/Packet.h"
#include "queue/QueueJob.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <unistd.h>

namespace {

// An upper limit, not a delay: the QTRY macros return as soon as their condition holds.
constexpr int waitMs = 10000 * PRISMEL_TEST_TIME_SCALE;

// Builds a frame as it goes over the wire: a signed 32-bit big-endian length, then the payload.
// The length does not count its own four bytes, so "hello" becomes 00 00 00 05 and five letters,
// nine bytes in all.
QByteArray frame(const QByteArray &payload)
{
    QByteArray length(4, Qt::Uninitialized);
    qToBigEndian(qint32(payload.size()), length.data());
    return length + payload;
}

// Takes a non-const reference because serialize() fills the packet's own data member.
QByteArray encoded(XMLPacket &packet)
{
    packet.serialize();
    return packet.data;
}

// Collects the frames the server side receives.
struct ServerEnd
{
    QByteArray bytes;
    // Parses from the first byte on every call and leaves the collected bytes alone, so it can be
    // polled while more data arrives.
    QList<QByteArray> frames()
    {
        QList<QByteArray> out;
        QByteArray rest = bytes;
        while (rest.size() >= 4) {
            const qint32 n = qFromBigEndian<qint32>(rest.constData());
            // The last frame is not complete yet. With a length of 10 and only 9 payload bytes
            // present, 13 is less than 14 and the frame is left out until a later call.
            if (rest.size() < 4 + n)
                break;
            out << rest.mid(4, n);
            rest.remove(0, 4 + n);
        }
        return out;
    }
};

} // namespace

class TestLocalConnection : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // One server listens for the whole run; the tests bring their own clients.
    QLocalServer server;
    // The server's end of the current connection. It turns null by itself when the socket is
    // destroyed, so cleanup() can delete it even if a test already did.
    QPointer<QLocalSocket> peer;
    ServerEnd received;

    QString name() const { return dir.filePath("queue"); }

    // Connects a LocalConnection and returns once the server holds the other end.
    bool connectClient(LocalConnection &connection)
    {
        // The connection may have arrived by the time this returns, so the pending list is checked
        // first; waiting for one more would use up the whole limit.
        connection.connectToServer(name(), false);
        if (!server.hasPendingConnections() && !server.waitForNewConnection(waitMs))
            return false;
        peer = server.nextPendingConnection();
        if (!peer)
            return false;
        // The lambda reads through the member, so it uses whatever peer is current when data
        // arrives. Deleting the socket ends the connection to it.
        connect(peer, &QLocalSocket::readyRead, this, [this] { received.bytes += peer->readAll(); });
        return true;
    }

private slots:
    void initTestCase()
    {
        // Done before any test puts a QueueJobExtended into a packet as a QVariant.
        registerQueueJobTypes();
        QVERIFY(dir.isValid());
        // Must come before listen(), since the access option is applied when the socket is
        // created.
        server.setSocketOptions(QLocalServer::UserAccessOption);
        QVERIFY2(server.listen(name()), qPrintable(server.errorString()));
    }

    // Bytes from the test before would otherwise be parsed as the first frames of this one.
    void init() { received = {}; }

    void cleanup()
    {
        // The expected user is static, so the value set by serverOfAnotherUserRefused() would make
        // later tests fail to connect.
        LocalSocket::setExpectedPeerUser(-1);
        delete peer;
    }

    void pipeNameBecomesSocketName()
    {
        QCOMPARE(LocalSocket::localServerName("\\\\.\\pipe\\/tmp/PRISMEL_LOCAL_TRAY_SERVER"),
                 QString("/tmp/PRISMEL_LOCAL_TRAY_SERVER"));
        QCOMPARE(LocalSocket::localServerName("/tmp/x"), QString("/tmp/x"));
    }

    void stateChannelAloneConnects()
    {
        LocalConnection connection;
        // Attached before connecting, so a signal sent during the connect is counted too.
        QSignalSpy connected(&connection, &LocalConnection::connected);
        QVERIFY(connectClient(connection));
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, waitMs);
        QCOMPARE(connection.state(), int(LocalConnection::Connected));
        QVERIFY(connection.stateOnly());
        // The binary socket never connected, yet the connection as a whole counts as Connected.
        QCOMPARE(connection.binarySocket()->QLocalSocket::state(), QLocalSocket::UnconnectedState);
    }

    void packetsArriveInOrder()
    {
        LocalConnection connection;
        QVERIFY(connectClient(connection));
        auto *first = new XMLPacket(29);
        auto *second = new XMLPacket(27);
        (*second)["jobs"] = QVariantList{QVariant::fromValue(QueueJobExtended())};
        (*second)["big"] = QString(40000, QChar('z')); // several chunks
        // The expected bytes come from a packet of its own, filled before the send, so the
        // original need not be touched after it has been handed over.
        XMLPacket copy(27);
        copy.values = second->values;
        connection.sendXMLPacket(first);
        connection.sendXMLPacket(second);
        QTRY_COMPARE_WITH_TIMEOUT(received.frames().size(), 2, waitMs);
        QCOMPARE(received.frames().at(0), QByteArray("<packet type='29' />"));
        QCOMPARE(received.frames().at(1), encoded(copy));
        QCOMPARE(connection.stateSocket()->queuedPackets(), 0);
    }

    void packetQueuedBeforeConnectGoesOutOnConnect()
    {
        LocalStateConnection socket;
        socket.send(new XMLPacket(51));
        // Still held back, since this socket has not been told where to connect. The server later
        // gets exactly this one packet without a second send.
        QCOMPARE(socket.queuedPackets(), 1);
        socket.connectToServer(name(), false);
        QVERIFY(server.waitForNewConnection(waitMs) || server.hasPendingConnections());
        peer = server.nextPendingConnection();
        connect(peer, &QLocalSocket::readyRead, this, [this] { received.bytes += peer->readAll(); });
        QTRY_COMPARE_WITH_TIMEOUT(received.frames(), QList<QByteArray>{"<packet type='51' />"}, waitMs);
    }

    void splitAndMergedReadsReassembled()
    {
        LocalConnection connection;
        QSignalSpy packets(&connection, &LocalConnection::xmlPacket);
        QList<int> types;
        connect(&connection, &LocalConnection::xmlPacket, this,
                [&](LocalConnection *from, const XMLPacket *p) {
                    QCOMPARE(from, &connection);
                    // The type is copied out during the signal, so the test does not depend on how
                    // long the packet lives afterwards.
                    types << p->type;
                });
        QVERIFY(connectClient(connection));
        // Counts reads on the client side. Waiting for it between writes makes sure that each
        // piece arrives on its own and is not merged with the next.
        QSignalSpy reads(connection.stateSocket(), &QLocalSocket::readyRead);

        XMLPacket a(30);
        a["protocol_version"] = 5;
        const QByteArray bytes = frame(encoded(a));
        // The length prefix itself split, then the rest of the payload.
        peer->write(bytes.left(2));
        peer->flush();
        QTRY_VERIFY_WITH_TIMEOUT(reads.size() >= 1, waitMs);
        // Completes the length prefix with two bytes and adds the first eight of the payload.
        peer->write(bytes.mid(2, 10));
        peer->flush();
        QTRY_VERIFY_WITH_TIMEOUT(reads.size() >= 2, waitMs);
        QCOMPARE(packets.size(), 0);
        peer->write(bytes.mid(12));
        peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(packets.size(), 1, waitMs);

        // Three frames in one write, the last one cut short until the next write.
        const QByteArray merged = frame("<packet type='52' />") + frame("<packet type='28' />") + bytes;
        // Holds back the last five bytes, so two frames are complete and bring the count to 3. The
        // third frame is delivered only once those five arrive.
        peer->write(merged.left(merged.size() - 5));
        peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(packets.size(), 3, waitMs);
        peer->write(merged.right(5));
        peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(packets.size(), 4, waitMs);
        QCOMPARE(types, (QList<int>{30, 52, 28, 30}));
    }

    // The frames themselves are well formed here; what is wrong is the payload. For the zero
    // length row only the four prefix bytes are sent.
    void badFramesDeliverNothing_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("warns");
        QTest::newRow("zero length") << QByteArray() << true;
        QTest::newRow("not XML") << QByteArray("hello") << true;
        QTest::newRow("no type") << QByteArray("<packet a='AAAAAQAB' />") << true;
        QTest::newRow("zero type") << QByteArray("<packet type='0' />") << true;
    }

    void badFramesDeliverNothing()
    {
        QFETCH(QByteArray, payload);
        LocalConnection connection;
        QList<int> types;
        connect(&connection, &LocalConnection::xmlPacket, this,
                [&](LocalConnection *, const XMLPacket *p) { types << p->type; });
        QVERIFY(connectClient(connection));
        // Also a check: QtTest fails a test whose announced message never appears.
        QTest::ignoreMessage(QtWarningMsg, "XMLPacket is Invalid.");
        // A good packet behind the bad one shows the stream carries on.
        peer->write(frame(payload) + frame("<packet type='30' />"));
        peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(types, QList<int>{30}, waitMs);
    }

    void negativeLengthIsAnEmptyFrame()
    {
        LocalConnection connection;
        QList<int> types;
        connect(&connection, &LocalConnection::xmlPacket, this,
                [&](LocalConnection *, const XMLPacket *p) { types << p->type; });
        QVERIFY(connectClient(connection));
        QTest::ignoreMessage(QtWarningMsg, "XMLPacket is Invalid.");
        // ffffffff is -1 as a signed length. It takes no payload bytes with it, so the next frame
        // is read straight after these four; treated as unsigned, it would swallow everything that
        // follows.
        peer->write(QByteArray::fromHex("ffffffff") + frame("<packet type='30' />"));
        peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(types, QList<int>{30}, waitMs);
    }

    // A frame that claims far more than arrives is never delivered, and the connection
    // reports the server going away.
    void lyingLengthEndsWithDisconnect()
    {
        LocalConnection connection;
        QSignalSpy packets(&connection, &LocalConnection::xmlPacket);
        QSignalSpy gone(&connection, &LocalConnection::disconnected);
        QVERIFY(connectClient(connection));
        // Promises 2147483632 bytes and sends 20. Those 20 would be a valid packet by themselves,
        // so delivering a partial frame would show up in the packet count.
        peer->write(QByteArray::fromHex("7ffffff0") + "<packet type='30' />");
        peer->flush();
        peer->disconnectFromServer();
        QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, waitMs);
        // The signal carries the connection it came from, so a receiver can tell several apart.
        QCOMPARE(gone.at(0).at(0).value<LocalConnection *>(), &connection);
        QCOMPARE(connection.state(), int(LocalConnection::Disconnected));
        QCOMPARE(packets.size(), 0);
    }

    void binaryFramesCarryTheirId()
    {
        LocalBinaryConnection socket;
        QList<QPair<qint64, QByteArray>> got;
        connect(&socket, &LocalBinaryConnection::binaryPacket, this,
                [&](const BinaryPacket *p) { got.append({p->id(), p->data}); });
        socket.connectToServer(name(), false);
        QVERIFY(server.waitForNewConnection(waitMs) || server.hasPendingConnections());
        peer = server.nextPendingConnection();
        QTest::ignoreMessage(QtWarningMsg, "BinaryPacket is Invalid.");
        BinaryPacket packet(77, "payload");
        QByteArray bytes;
        // Chunks are drawn until an empty one comes back. They already contain the framing, which
        // is why frame() is not applied to them.
        for (QByteArray c = packet.nextChunk(32768); !c.isEmpty(); c = packet.nextChunk(32768))
            bytes += c;
        // The five-byte payload is rejected with the warning announced above, and the packet
        // behind it still arrives.
        peer->write(frame("short") + bytes);
        peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 1, waitMs);
        QCOMPARE(got.at(0).first, qint64(77));
        QCOMPARE(got.at(0).second, QByteArray("payload"));
    }

    void serverOfAnotherUserRefused()
    {
        // The server runs in this process under getuid(), so one more can never match. It has to
        // be set before the connect.
        LocalSocket::setExpectedPeerUser(qint64(getuid()) + 1);
        LocalConnection connection;
        QSignalSpy connected(&connection, &LocalConnection::connected);
        QSignalSpy errors(&connection, &LocalConnection::errorString);
        QSignalSpy gone(&connection, &LocalConnection::disconnected);
        // Succeeds even though the server is refused: the check is made on the client's side,
        // after the server has already accepted.
        QVERIFY(connectClient(connection));
        // Sent on purpose while the refusal is still to come, so there is something that could
        // leak to the wrong server.
        connection.sendXMLPacket(new XMLPacket(27));
        QTRY_VERIFY_WITH_TIMEOUT(errors.size() >= 1, waitMs);
        QVERIFY(errors.at(0).at(0).toString().startsWith("Connection error: "));
        QTRY_VERIFY_WITH_TIMEOUT(peer->state() == QLocalSocket::UnconnectedState || gone.size() == 1, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, waitMs);
        QCOMPARE(connected.size(), 0);
        QCOMPARE(connection.state(), int(LocalConnection::Disconnected));
        // Gives stray bytes a last 100 ms to arrive. Data may come through the readyRead handler
        // or the read below; both add to the same buffer, which must stay empty.
        peer->waitForReadyRead(100);
        received.bytes += peer->readAll();
        QVERIFY(received.bytes.isEmpty());
    }

    void reconnectReplacesSockets()
    {
        LocalConnection connection;
        QSignalSpy connected(&connection, &LocalConnection::connected);
        QVERIFY(connectClient(connection));
        // Watches the first socket without owning it, and shows when it has really been destroyed.
        QPointer<LocalStateConnection> old = connection.stateSocket();
        delete peer;
        QVERIFY(connectClient(connection));
        QVERIFY(connection.stateSocket() != old.data());
        // The new socket is in place at once, but the old one may go only when the event loop
        // runs, so this has to wait.
        QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, waitMs);
        QCOMPARE(connection.state(), int(LocalConnection::Connected));
    }

    void addSocketRefusesASecondOfAKind()
    {
        LocalConnection connection;
        QVERIFY(connection.addSocket(new LocalStateConnection(&connection)));
        // The connection is its parent, so the refused socket is freed with it and the test need
        // not delete it.
        auto *extra = new LocalStateConnection(&connection);
        QVERIFY(!connection.addSocket(extra));
        QVERIFY(connection.addSocket(new LocalBinaryConnection(&connection)));
    }

    void sendBeforeAnyConnectIsRefused()
    {
        LocalConnection connection;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("never connected"));
        connection.sendXMLPacket(new XMLPacket(29));
        // A connection starts out as Connecting, even before any connect call, and the refused
        // send does not move it from there.
        QCOMPARE(connection.state(), int(LocalConnection::Connecting));
    }
};

// Sockets and signals need an event loop but no widgets, so a QCoreApplication is enough and no
// display is required.
QTEST_GUILESS_MAIN(TestLocalConnection)
#include "test_local_connection.moc"
