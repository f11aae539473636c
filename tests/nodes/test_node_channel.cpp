// The queue's link to its render nodes on loopback: a request on the cluster key is answered;
// a node refuses, each time with a log line, another key, an answer to a challenge replayed
// from another connection, a message replayed or changed inside a connection and a peer that
// is no queue; the queue refuses a peer that is no node. The key is its owner's alone. The
// handshake is spoken here from the protocol itself, not through the class under test.
#include <QtTest>

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <memory>
#include <sys/stat.h>

#include "NodeChannel.h"
#include "RenderNode.h"

namespace {
// Upper bound of each wait below. A wait returns as soon as its condition holds, so the full
// length is only spent when a check is about to fail.
constexpr int waitMs = 20000 * PRISMEL_TEST_TIME_SCALE;

// Null outside the time between initTestCase and cleanupTestCase. A Qt message handler is a plain
// function and can capture nothing, so it reaches the fixture's list through this pointer.
QStringList *capturedLog = nullptr;

// Keeps the text alone and passes nothing on to the earlier handler, which is why the checks print
// the joined log themselves when they fail.
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (capturedLog)
        capturedLog->append(text);
}

// The length counts the payload without its own four bytes: a 68-byte answer goes out as 72 bytes
// that begin 00 00 00 44.
QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), bytes.data());
    return bytes + payload;
}

// The next length-prefixed frame, empty when none comes in time or the peer closes. The node
// runs on this thread: waiting means running its events.
QByteArray readFrame(QTcpSocket &socket, QByteArray &buffer)
{
    QByteArray payload;
    (void)QTest::qWaitFor([&] {
        // One read can bring half a frame or several. The caller keeps the buffer between calls,
        // so what is left over here begins the next call.
        buffer += socket.readAll();
        if (buffer.size() >= 4) {
            const quint32 length = qFromBigEndian<quint32>(buffer.constData());
            // An incomplete frame leaves the buffer as it is until more bytes come.
            if (buffer.size() >= qsizetype(4 + length)) {
                payload = buffer.mid(4, length);
                buffer.remove(0, 4 + length);
                return true;
            }
        }
        // Looked at only after the buffer, so a frame that arrived just before the peer closed is
        // still returned. Without one the payload stays empty, as on a timeout.
        return socket.state() != QAbstractSocket::ConnectedState;
    }, waitMs);
    return payload;
}

// Qt takes the data first and the key second, the other way round from this helper. The result is
// 32 raw bytes, not hex.
QByteArray hmac(const QByteArray &key, const QByteArray &data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

// A queue written from the protocol: challenge "PRND", version, 32-byte nonce; answer "PRNQ",
// nonce, HMAC(key, "prismel queue" nonces); proof "PRNA", HMAC(key, "prismel node" nonces);
// then frames of sequence number, HMAC under the connection's key, streamed map.
struct RawQueue {
    QTcpSocket socket;
    // The caller sets the key before it asks for an answer; open() fills nodeNonce and
    // proofArrives() fills sessionKey. The queue's nonce is the same on each connection, so only
    // the node's nonce tells two handshakes apart.
    QByteArray buffer, key, nodeNonce, queueNonce = QByteArray(32, 'q'), sessionKey;

    bool open(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, waitMs))
            return false;
        const QByteArray challenge = readFrame(socket, buffer);
        // 4 bytes of tag, 4 of version and 32 of nonce make 40. The version is skipped without
        // being compared.
        if (challenge.size() != 40 || !challenge.startsWith("PRND"))
            return false;
        nodeNonce = challenge.mid(8);
        return true;
    }
    // The nonce is a parameter, not the nodeNonce member, so that a test can send on one
    // connection the answer to another's challenge.
    QByteArray answerFor(const QByteArray &challengeNonce) const
    {
        return "PRNQ" + queueNonce + hmac(key, "prismel queue" + challengeNonce + queueNonce);
    }
    // The proof names the queue's nonce first, the reverse of the answer, and has its own label,
    // so an answer sent back as it came is no proof. An empty frame from a timeout fails the
    // comparison too.
    bool proofArrives()
    {
        const QByteArray proof = readFrame(socket, buffer);
        if (proof != "PRNA" + hmac(key, "prismel node" + queueNonce + nodeNonce))
            return false;
        // Both nonces go into the key, so it differs with each challenge. message() needs it and
        // may only be called after this.
        sessionKey = hmac(key, "prismel session" + nodeNonce + queueNonce);
        return true;
    }
    // The HMAC covers the letter of the direction, the number and the body, so none of the three
    // can change alone. Before the length prefix a message is 8 + 32 bytes plus the body.
    QByteArray message(quint64 seq, const QVariantMap &values) const
    {
        QByteArray body;
        QDataStream out(&body, QIODevice::WriteOnly);
        // The bytes of a streamed map depend on the stream version, so it is fixed here and does
        // not follow the Qt of the build.
        out.setVersion(QDataStream::Qt_6_0);
        out << values;
        QByteArray number(8, Qt::Uninitialized);
        qToBigEndian(seq, number.data());
        return frame(number + hmac(sessionKey, "q" + number + body) + body);
    }
    bool closedByNode()
    {
        // Nothing on this side closes the socket, so reaching this state means that the other end
        // did.
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, waitMs);
    }
};
} // namespace

// One node serves all the tests, on the test's own thread: it only makes progress while a test
// waits with the event loop running. Its log lines are the evidence for a refusal, so they are
// captured and cleared before each test.
class TestNodeChannel : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Read back from the file that the node is started with, so both sides hold the same bytes.
    QByteArray key;
    QStringList log;
    std::unique_ptr<RenderNode> node;
    QtMessageHandler previousHandler = nullptr;

    // Both texts must stand in the same line. It polls, because the socket may be seen closed
    // before the line is in the log.
    bool logHas(const QString &a, const QString &b)
    {
        return QTest::qWaitFor([&] {
            for (const QString &line : std::as_const(log))
                if (line.contains(a) && line.contains(b))
                    return true;
            return false;
        }, waitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString reason;
        QVERIFY2(nodekey::make(dir.filePath("cluster.key"), reason), qPrintable(reason));
        QVERIFY2(nodekey::read(dir.filePath("cluster.key"), key, reason), qPrintable(reason));
        QCOMPARE(key.size(), nodekey::keyBytes);
        RenderNodeOptions options;
        options.listenAddress = "127.0.0.1";
        // Port 0 lets the system choose a free one; the tests ask the node for it.
        options.port = 0;
        options.keyFile = dir.filePath("cluster.key");
        options.cacheFolder = dir.filePath("cache");
        options.workFolder = dir.filePath("work");
        // Nothing creates this file. The tests only shake hands and ask for info.
        options.slaveProgram = dir.filePath("no-slave");
        node = std::make_unique<RenderNode>(options);
        QVERIFY2(node->start(reason), qPrintable(reason));
        // Capture begins after the start, so the node's first lines are not in the log.
        capturedLog = &log;
        previousHandler = qInstallMessageHandler(captureMessages);
    }
    void cleanupTestCase()
    {
        // The handler goes back before the pointer is cleared and the node destroyed, so what the
        // node says while closing reaches the earlier handler.
        qInstallMessageHandler(previousHandler);
        capturedLog = nullptr;
        node.reset();
    }
    // QtTest runs this before each test and each data row, so a refusal logged earlier cannot
    // satisfy a later check.
    void init() { log.clear(); }

    void keyFileIsItsOwnersAlone()
    {
        const QString path = dir.filePath("second.key");
        QString reason;
        QVERIFY2(nodekey::make(path, reason), qPrintable(reason));
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask drops the bits for the file type and leaves the permissions.
        QCOMPARE(int(info.st_mode & 0777), 0600);
        QByteArray other;
        QVERIFY(nodekey::read(path, other, reason));
        // Two keys made one after the other must differ.
        QVERIFY(other != key);
        // Never overwritten: the nodes of the cluster hold a copy of it.
        QVERIFY(!nodekey::make(path, reason));
        QVERIFY2(reason.contains("exists already"), qPrintable(reason));
        // This makes the mode 0604: one read bit for others is enough for the file to be refused.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(!nodekey::read(path, other, reason));
        QVERIFY2(reason.contains("chmod 600"), qPrintable(reason));
        QFile::remove(path);
        QFile garbage(path);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("not a key\n");
        garbage.close();
        // The mode is right again, so the refusal that follows can only come from the content.
        QVERIFY(garbage.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(!nodekey::read(path, other, reason));
        QVERIFY2(reason.contains("holds no cluster key"), qPrintable(reason));
    }

    void requestOnTheKeyIsAnswered()
    {
        std::unique_ptr<NodeChannel> channel(NodeChannel::connectTo("127.0.0.1", node->port(), key));
        QSignalSpy ready(channel.get(), &NodeChannel::ready);
        QSignalSpy answers(channel.get(), &NodeChannel::message);
        // No events have run since connectTo, so the handshake is still to come. The answer shows
        // that the channel kept the request until it was ready.
        channel->send({{"op", "info"}});
        QVERIFY(answers.wait(waitMs));
        QCOMPARE(ready.count(), 1);
        const QVariantMap info = answers.at(0).at(0).toMap();
        QCOMPARE(info.value("op").toString(), QString("info"));
        QCOMPARE(info.value("cores").toInt(), node->cores());
        QVERIFY(node->cores() >= 1);
    }

    void anotherKeyIsRefused()
    {
        QByteArray other = key;
        // A single bit differs and the length stays the same, so the refusal comes from the HMAC
        // and not from a malformed key.
        other[0] = char(other[0] ^ 1);
        std::unique_ptr<NodeChannel> channel(NodeChannel::connectTo("127.0.0.1", node->port(), other));
        QSignalSpy ready(channel.get(), &NodeChannel::ready);
        QSignalSpy closed(channel.get(), &NodeChannel::closed);
        channel->send({{"op", "info"}});
        // The signal may have come already, and wait() only sees later ones.
        QVERIFY(closed.count() == 1 || closed.wait(waitMs));
        QCOMPARE(ready.count(), 0);
        QVERIFY(!closed.at(0).at(0).toString().isEmpty());
        QVERIFY2(logHas("Refused 127.0.0.1:", "does not match"), qPrintable(log.join('\n')));
    }

    // An answer that a listener saw on one connection opens no other: each challenge is new.
    void replayedAnswerIsRefused()
    {
        RawQueue first, second;
        first.key = second.key = key;
        QVERIFY(first.open(node->port()));
        QVERIFY(second.open(node->port()));
        QVERIFY(first.nodeNonce != second.nodeNonce);
        // The key and the queue's nonce are equal on both connections. The node's nonce is all
        // that makes this answer wrong here.
        second.socket.write(frame(first.answerFor(first.nodeNonce)));
        QVERIFY(second.closedByNode());
        QVERIFY2(logHas("Refused 127.0.0.1:", "replayed"), qPrintable(log.join('\n')));
        // The same answer was good where it belonged.
        first.socket.write(frame(first.answerFor(first.nodeNonce)));
        QVERIFY(first.proofArrives());
    }

    void messageReplayedOrChangedIsRefused_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("logged");
        // The second sending has a correct HMAC; only its used number can give it away.
        QTest::newRow("replayed") << false << "replayed";
        QTest::newRow("changed") << true << "authentication does not match";
    }
    void messageReplayedOrChangedIsRefused()
    {
        QFETCH(bool, changed);
        QFETCH(QString, logged);
        RawQueue queue;
        queue.key = key;
        QVERIFY(queue.open(node->port()));
        queue.socket.write(frame(queue.answerFor(queue.nodeNonce)));
        QVERIFY(queue.proofArrives());
        const QByteArray request = queue.message(1, {{"op", "info"}});
        queue.socket.write(request);
        // Reading the answer first makes sure that the node has accepted number 1 before the
        // second message goes out.
        QVERIFY(!readFrame(queue.socket, queue.buffer).isEmpty());
        // The changed message has the next number, 2, so that its number is no reason to refuse
        // it.
        QByteArray again = changed ? queue.message(2, {{"op", "info"}}) : request;
        // The last byte belongs to the body: the final o of "info" becomes O. The map can still be
        // read, so only the HMAC shows the change.
        if (changed)
            again[again.size() - 1] = char(again[again.size() - 1] ^ 0x20);
        queue.socket.write(again);
        QVERIFY(queue.closedByNode());
        QVERIFY2(logHas("ended", logged), qPrintable(log.join('\n')));
    }

    void peerThatIsNoQueueIsRefused()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, node->port());
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, waitMs);
        // Taken as a frame length, "GET " would be 0x47455420, more than a thousand million bytes.
        // The node has to refuse at once and not wait for them.
        socket.write("GET / HTTP/1.0\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, waitMs);
        QVERIFY2(logHas("Refused 127.0.0.1:", "not a network queue"), qPrintable(log.join('\n')));
    }

    // Files are kept by content: one whose bytes do not give its name is not kept, and the
    // least recently used go first once the cache is over its limit, unless in use.
    void cacheKeepsFilesByContentWithinItsLimit()
    {
        const QString folder = dir.filePath("limited-cache");
        // The limit of 250 bytes holds two of the 100-byte files below but not three.
        NodeCache cache(folder, 250);
        QString reason;
        QVERIFY(cache.prepare(reason));
        // Writes the bytes to the part file and lets store() decide. It returns the name under
        // which they were kept, or an empty string on any failure.
        auto put = [&](const QByteArray &bytes, const QString &claimed = {}) {
            const QString hash = claimed.isEmpty()
                                     ? QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())
                                     : claimed;
            QFile part(cache.partPath(hash));
            if (!part.open(QIODevice::WriteOnly) || part.write(bytes) != bytes.size())
                return QString();
            // Closing writes out what QFile still buffers, so store() finds the whole content on
            // disk.
            part.close();
            return cache.store(hash, reason) ? hash : QString();
        };
        const QString liar = QString::fromLatin1(QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex());
        QVERIFY(put(QByteArray(10, 'x'), liar).isEmpty());
        QVERIFY2(reason.contains("does not match"), qPrintable(reason));
        QVERIFY(!cache.has(liar));
        QVERIFY(!QFile::exists(cache.partPath(liar)));

        const QString a = put(QByteArray(100, 'a')), b = put(QByteArray(100, 'b')), c = put(QByteArray(100, 'c'));
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        // Oldest first: a, then b, then c; a is in use.
        for (const auto &[hash, age] : {std::pair{a, 300}, std::pair{b, 200}, std::pair{c, 100}}) {
            QFile file(cache.path(hash));
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The files were written within moments of each other, so their ages are set by hand
            // to give a clear order.
            QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-age), QFileDevice::FileModificationTime));
        }
        // 300 bytes are over the limit. File a is the oldest but named as in use, so b goes; that
        // leaves 200 bytes, and c stays.
        cache.clean({a});
        QVERIFY(cache.has(a));
        QVERIFY(!cache.has(b));
        QVERIFY(cache.has(c));
        QCOMPARE(cache.size(), qint64(200));
        // Not a name a peer could lead out of the cache with.
        QVERIFY(!NodeCache::isHash("../../etc/passwd"));
        // The path ends in a name that the cache does hold, and is refused all the same.
        QVERIFY(!cache.has("../" + a));
    }

    void peerThatIsNoNodeIsRefused_data()
    {
        QTest::addColumn<bool>("challenges");
        QTest::addColumn<QString>("reason");
        QTest::newRow("another service") << false << "not a render node";
        // It can send a challenge, but without the key no proof.
        QTest::newRow("a node without the key") << true << "not a render node of this cluster";
    }
    void peerThatIsNoNodeIsRefused()
    {
        QFETCH(bool, challenges);
        QFETCH(QString, reason);
        QTcpServer impostor;
        QVERIFY(impostor.listen(QHostAddress::LocalHost, 0));
        connect(&impostor, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *peer = impostor.nextPendingConnection();
            if (!challenges) {
                peer->write("SSH-2.0-Other\r\n");
                return;
            }
            // The challenge has the right form, 40 bytes, so the channel answers it and the
            // refusal has to wait for the proof.
            peer->write(frame("PRND" + QByteArray::fromHex("00000001") + QByteArray(32, 'n')));
            connect(peer, &QTcpSocket::readyRead, peer, [peer] {
                // Nothing is read here, so the count grows until the whole answer has come: 4
                // bytes of length and 68 of tag, nonce and HMAC.
                if (peer->bytesAvailable() >= 4 + 68)
                    peer->write(frame("PRNA" + QByteArray(32, 'x')));
            });
        });
        std::unique_ptr<NodeChannel> channel(NodeChannel::connectTo("127.0.0.1", impostor.serverPort(), key));
        QSignalSpy ready(channel.get(), &NodeChannel::ready);
        QSignalSpy closed(channel.get(), &NodeChannel::closed);
        channel->send({{"op", "session"}, {"token", "12345"}});
        QVERIFY(closed.wait(waitMs));
        // The channel must close without ever having been ready, so the session request was never
        // taken to a proven node.
        QCOMPARE(ready.count(), 0);
        QVERIFY2(closed.at(0).at(0).toString().contains(reason), qPrintable(closed.at(0).at(0).toString()));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestNodeChannel)
#include "test_node_channel.moc"
