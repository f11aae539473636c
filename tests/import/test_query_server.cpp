// The query server over real loopback sockets: the four requests and their error texts, the
// object tree, requests that arrive in pieces or lie about their length, and the registration
// with our daemon program (a separate process) or with a daemon played by the test.
#include <QtTest>

#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include <signal.h>

#include "../scenemodel/scene_fixture.h"
#include "PRenderContext.h"
#include "import/PDaemonProtocol.h"
#include "import/PQueryServer.h"

#include <orv/material.h>

namespace {

// Upper limit in milliseconds for the ordinary steps, stretched by the scale for slow machines: a
// scale of 2 gives 60000. The polling helpers return as soon as their condition holds, so a larger
// value costs time only in a test that fails.
const int wait = int(30000 * PRISMEL_TEST_TIME_SCALE);
// A preview renders as fast as the machine lets it: on one loaded many times over a large
// one takes minutes. The limit is for a server that never answers.
const int renderWait = int(600000 * PRISMEL_TEST_TIME_SCALE);

// Puts the body length in front as four bytes, lowest byte first. A body of 300 bytes (0x12C) gets
// the prefix 2C 01 00 00. Shifting, rather than copying the integer's memory, keeps that order on
// any host.
QByteArray framed(const QByteArray &body)
{
    QByteArray out(4, '\0');
    const quint32 n = quint32(body.size());
    for (int i = 0; i < 4; ++i)
        out[i] = char((n >> (8 * i)) & 0xFF);
    return out + body;
}

// The inverse of framed(): 2C 01 00 00 gives 300. The caller must have at least four bytes in
// hand. The cast to quint8 matters where char is signed: a byte such as 0xC8 would otherwise be
// sign-extended and set all the higher bits of the sum.
quint32 lengthOf(const QByteArray &bytes)
{
    quint32 n = 0;
    for (int i = 0; i < 4; ++i)
        n |= quint32(quint8(bytes[i])) << (8 * i);
    return n;
}

// A port nobody listens on at the moment.
quint16 freePort()
{
    // Port 0 lets the system choose. The probe stops listening when it is destroyed on return,
    // which leaves the port without a listener. 0 comes back if listening failed.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Reads one length-prefixed reply.
QByteArray readReply(QTcpSocket &socket)
{
    QByteArray all;
    QElapsedTimer timer;
    timer.start();
    // This loop blocks in the socket and does not run the thread's event loop, so an object living
    // in this thread handles no events meanwhile. Use it for a peer in another process or for a
    // reply that is already on its way; nextMessage() is the variant that keeps events flowing. A
    // timeout returns an empty array.
    while (timer.elapsed() < wait) {
        all += socket.readAll();
        if (all.size() >= 4 && all.size() >= qsizetype(4 + lengthOf(all)))
            return all.mid(4, lengthOf(all));
        socket.waitForReadyRead(50);
    }
    return {};
}

QByteArray rendering(int id, int size)
{
    return "<get_material_rendering id=\"" + QByteArray::number(id) + "\" size=\"" + QByteArray::number(size) + "\"/>";
}

// Moves the first whole length-prefixed message out of what a socket has received.
bool takeMessage(QByteArray &received, QByteArray &message)
{
    if (received.size() < 4 || received.size() < qsizetype(4 + lengthOf(received)))
        return false;
    // The message is copied before the buffer is cut, because both steps read the length from the
    // prefix that the cut removes. Bytes behind the message stay in the buffer for the next call.
    message = received.mid(4, lengthOf(received));
    received.remove(0, 4 + lengthOf(received));
    return true;
}

// Waits, with the event loop running, for the next whole message from the server.
bool nextMessage(QTcpSocket &socket, QByteArray &received, QByteArray &message, int limit = wait)
{
    // The predicate is tried before any waiting, so a second reply that came in together with the
    // first is found in the buffer at once. Pass the same buffer for every message of one socket,
    // or such left-over bytes are lost.
    return QTest::qWaitFor(
        [&] {
            received += socket.readAll();
            return takeMessage(received, message);
        },
        limit);
}

QByteArray pixelsOf(const QByteArray &reply)
{
    // 12 is the length of the opening tag. When the tag is missing, indexOf gives -1 and open
    // becomes 11, hence the test for more than 11. An error text sits between the same tags, so
    // callers check the number of bytes they get back.
    const int open = reply.indexOf("<image_data>") + 12, close = reply.indexOf("</image_data>");
    return open > 11 && close > open ? QByteArray::fromBase64(reply.mid(open, close - open).trimmed()) : QByteArray();
}

// The daemon's list of instances.
QByteArray daemonList(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(wait))
        return {};
    // The LIST command goes out bare, without a length prefix; the reply does carry one.
    socket.write("LIST");
    socket.flush();
    return readReply(socket);
}

} // namespace

// Every test gets a fresh server from init() and loses it in cleanup(). Tests that need another
// daemon port, program folder or starter set the port first, then replace the server and configure
// it before start(). Some tests leave the server unstarted or drive answer() directly, which needs
// no socket.
class TestQueryServer : public QObject
{
    Q_OBJECT

    SceneFixture fx;
    // The render context's own engine pointer, kept while the fixture's takes its place.
    orvRT_api *savedApi = nullptr;
    std::unique_ptr<PQueryServer> server;
    QTemporaryDir programs;
    // Process ids of daemons started detached. No QProcess object looks after them, so cleanup()
    // has to end them.
    QList<qint64> daemons;

    void setDaemonPort(quint16 port)
    {
        // The temporary QSettings object writes its pending change to storage when it is destroyed
        // at the end of this statement.
        QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel Daemon")).setValue(QStringLiteral("daemon port"), port);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(programs.isValid());
        QVERIFY(fx.start("tree.bip"));
        savedApi = fx.hub->renderContext->generalApi;
        fx.hub->renderContext->generalApi = fx.api.get();
    }

    void cleanupTestCase()
    {
        // The old pointer goes back before the fixture stops, so the context is not left pointing
        // at the fixture's engine during or after the shutdown.
        fx.hub->renderContext->generalApi = savedApi;
        fx.stop();
    }

    void init()
    {
        // No daemon listens unless a test starts one.
        setDaemonPort(freePort());
        server = std::make_unique<PQueryServer>();
        // Nothing in these tests creates a folder of this name, so the server finds no daemon
        // program to start.
        server->setProgramFolder(programs.filePath(QStringLiteral("none")));
        QVERIFY(server->start());
    }

    void cleanup()
    {
        // Qt Test calls cleanup() after a failed test too, so a detached daemon does not outlive
        // the test that started it.
        server.reset();
        for (qint64 pid : std::as_const(daemons))
            kill(pid_t(pid), SIGTERM);
        daemons.clear();
    }

    void listensOnLoopbackOnly()
    {
        QCOMPARE(server->listeningServer()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
        QVERIFY(server->port() > 0);
    }

    void requests_data()
    {
        // Each row holds a bare request body without length prefix, and the full expected reply.
        // Line breaks and the four-space indentation are part of the comparison. The rows with id
        // 999 rely on the test scene having no material under that number.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("unknown material")
            << QByteArray("<get_material_info id=\"999\"/>")
            << QByteArray("<material_info>\n    <error>Could not find material_id: 999</error>\n</material_info>");
        QTest::newRow("info without id")
            << QByteArray("<get_material_info/>") << QByteArray("<get_material_info/> is missing the id attribute");
        QTest::newRow("rendering without size")
            << QByteArray("<get_material_rendering id=\"1\"/>")
            << QByteArray("<get_material_info/> is missing the id and/or size attribute");
        QTest::newRow("rendering of no material")
            << QByteArray("<get_material_rendering id=\"999\" size=\"8\"/>")
            << QByteArray("<image_data>\n    <error>Could not find material: 999</error>\n</image_data>");
        QTest::newRow("unknown request") << QByteArray("<get_everything/>") << QByteArray("Unknown command: get_everything");
        // Two documents in one message: the second root element is a parse error.
        QTest::newRow("two documents") << QByteArray("<get_material_info/><get_everything/>")
                                       << QByteArray("<get_material_info/> is missing the id attribute");
    }

    void requests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QCOMPARE(server->answer(request), reply);
    }

    void cameraReply()
    {
        const QByteArray reply = server->answer("<get_active_camera/>");
        QVERIFY2(reply.startsWith("<camera>\n    <position x=\""), reply.constData());
        QVERIFY(reply.contains("<direction x=\""));
        QVERIFY(reply.contains("<up x=\""));
        QVERIFY(reply.endsWith("</camera>"));
    }

    void materialReplies()
    {
        orvMaterial *material = nullptr;
        int id = -1;
        // Ids may have gaps, so the search tries 0 to 63 and stops at the first hit; id is set
        // only together with a material.
        for (int i = 0; i < 64 && !material; ++i) {
            if ((material = orv_material_get(fx.scene(), i)))
                id = i;
        }
        QVERIFY2(material, "the test scene has a material");
        const QByteArray info = server->answer(QByteArray("<get_material_info id=\"") + QByteArray::number(id) + "\"/>");
        QVERIFY2(info.contains("<name>" + QByteArray(material->name) + "</name>"), info.constData());
        QVERIFY(info.contains("<type>"));

        const QByteArray image =
            server->answer(QByteArray("<get_material_rendering id=\"") + QByteArray::number(id) + "\" size=\"4\"/>");
        const int open = image.indexOf("<image_data>") + 12, close = image.indexOf("</image_data>");
        QVERIFY2(open > 11 && close > open, image.constData());
        // Four bytes per pixel: a 4 by 4 preview decodes to 64 bytes.
        QCOMPARE(QByteArray::fromBase64(image.mid(open, close - open).trimmed()).size(), 4 * 4 * 4);

        const QByteArray large =
            server->answer(QByteArray("<get_material_rendering id=\"") + QByteArray::number(id) + "\" size=\"4096\"/>");
        QVERIFY2(large.contains("<error>Size 4096 is too large; previews are at most 1024 pixels on a side</error>"),
                 large.constData());
    }

    // Returning int keeps Qt Test from running this helper as a test, although it stands among the
    // private slots. The result is -1 when none of the ids 0 to 63 has a material.
    int firstMaterialId()
    {
        for (int i = 0; i < 64; ++i) {
            if (orv_material_get(fx.scene(), i))
                return i;
        }
        return -1;
    }

    // Previews for plug-ins render on a thread of their own: the event loop keeps running
    // while one renders, a second client's preview waits for its turn, and every client gets
    // its own image and its replies in the order it asked for them.
    void previewsRenderBesideTheEventLoop()
    {
        const int id = firstMaterialId();
        QVERIFY2(id >= 0, "the test scene has a material");
        // The direct answer serves as the reference: the second client's preview of the same size
        // must match it byte for byte, although it waits behind another one.
        const QByteArray small = pixelsOf(server->answer(rendering(id, 32)));
        QCOMPARE(small.size(), 32 * 32 * 4);

        QTcpSocket first, second;
        first.connectToHost(QHostAddress::LocalHost, quint16(server->port()));
        second.connectToHost(QHostAddress::LocalHost, quint16(server->port()));
        QVERIFY(first.waitForConnected(wait) && second.waitForConnected(wait));
        // waitForConnected() only shows that the system completed the connection. The server takes
        // it over in the event loop, which this wait runs.
        QTRY_COMPARE_WITH_TIMEOUT(server->clientCount(), 2, wait);

        int ticksWhileRendering = 0;
        QTimer timer;
        timer.setInterval(1);
        // Ticks count only while a preview renders. If rendering blocked the event loop, the timer
        // could not fire and the count would stay near zero.
        connect(&timer, &QTimer::timeout, this, [&] { ticksWhileRendering += server->previewRendering() ? 1 : 0; });
        timer.start();
        first.write(framed(rendering(id, 384)));
        first.flush();
        // The second client writes only once the first preview is under way, so its own preview
        // really has to queue.
        QTRY_VERIFY_WITH_TIMEOUT(server->previewRendering(), wait);
        // Two messages in one write. The object list needs no rendering, yet its reply must come
        // after the image that was asked for first.
        second.write(framed(rendering(id, 32)) + framed("<get_object_list/>"));
        second.flush();

        QByteArray fromFirst, fromSecond, image, secondImage, objects;
        QVERIFY(nextMessage(first, fromFirst, image, renderWait));
        QVERIFY(nextMessage(second, fromSecond, secondImage, renderWait));
        QVERIFY(nextMessage(second, fromSecond, objects, renderWait));
        timer.stop();

        QVERIFY2(ticksWhileRendering >= 3, QByteArray::number(ticksWhileRendering).constData());
        const QByteArray pixels = pixelsOf(image);
        QCOMPARE(pixels.size(), 384 * 384 * 4);
        // 384 * 384 * 4 is 589824 bytes, so fewer than 294912 may be zero. An image left blank
        // with zeros has the right size but fails here.
        QVERIFY2(pixels.count('\0') < pixels.size() / 2, "the large preview shows the material");
        QCOMPARE(pixelsOf(secondImage), small);
        QVERIFY2(objects.startsWith("<objects>"), objects.constData());
        QVERIFY(!server->previewRendering());
    }

    // A preview larger than the cap is refused at once, over the socket, and the client is served on.
    void oversizedPreviewIsRefused_data()
    {
        QTest::addColumn<int>("size");
        // 1025 is the first size past the limit of 1024. With the largest int, the byte count of
        // the image would not fit in an int, so the refusal has to come from the size itself.
        QTest::newRow("one above the cap") << 1025;
        QTest::newRow("the size that froze the window") << 2048;
        QTest::newRow("largest number") << int(INT_MAX);
    }

    void oversizedPreviewIsRefused()
    {
        QFETCH(int, size);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(server->port()));
        QVERIFY(client.waitForConnected(wait));
        // The camera request follows in the same write. Its reply shows that the refusal neither
        // closed the connection nor swallowed the next message.
        client.write(framed(rendering(firstMaterialId(), size)) + framed("<get_active_camera/>"));
        client.flush();
        QByteArray received, refusal, camera;
        QVERIFY(nextMessage(client, received, refusal));
        QVERIFY(nextMessage(client, received, camera));
        QCOMPARE(refusal, "<image_data>\n    <error>Size " + QByteArray::number(size)
                              + " is too large; previews are at most 1024 pixels on a side</error>\n</image_data>");
        QVERIFY(camera.startsWith("<camera>"));
        QVERIFY(!server->previewRendering());
    }

    // A server that stops while a preview renders waits for it and leaves nothing behind.
    void stopDuringPreviewEndsIt()
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(server->port()));
        QVERIFY(client.waitForConnected(wait));
        // 1024 is the largest size the server accepts, which gives the longest render to
        // interrupt.
        client.write(framed(rendering(firstMaterialId(), 1024)));
        client.flush();
        QTRY_VERIFY_WITH_TIMEOUT(server->previewRendering(), wait);
        server.reset();
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, wait);
        // The engine renders again afterwards.
        server = std::make_unique<PQueryServer>();
        // This server is never started: answer() renders without listening. The 256 bytes show
        // that the engine was left usable.
        QCOMPARE(pixelsOf(server->answer(rendering(firstMaterialId(), 8))).size(), 8 * 8 * 4);
    }

    // One group with two parts: the group holds an attribute-less group that holds both parts.
    void objectTreeNestsGroups()
    {
        PSceneModel *model = fx.hub->sceneModel;
        auto *root = new PNode;
        root->kind = PNode::Group;
        root->name = QStringLiteral("Root");
        auto *group = new PNode;
        group->kind = PNode::Group;
        group->name = QStringLiteral("Assembly");
        auto *bolt = new PNode;
        bolt->kind = PNode::Object;
        bolt->name = QStringLiteral("Bolt");
        bolt->mat_id = 3;
        auto *nut = new PNode;
        nut->kind = PNode::Object;
        nut->name = QStringLiteral("Nut");
        auto *gone = new PNode;
        gone->kind = PNode::Object;
        gone->name = QStringLiteral("Deleted");
        gone->del = true;
        // The deleted node is among the children but must not appear in the reply. Bolt has a
        // material id and gets the attribute; Nut keeps its default and gets none.
        group->children = {bolt, nut, gone};
        root->children = {group};
        const std::vector<PNode *> saved = model->topNodes;
        model->topNodes = {root};
        const QByteArray reply = server->answer("<get_object_list/>");
        // The model's own nodes are put back before the comparison, because a failing QCOMPARE
        // returns at once and would leave the model pointing at the deleted test nodes.
        model->topNodes = saved;
        delete root;
        QCOMPARE(reply, QByteArray("<objects>\n"
                                   "    <group name=\"Root\">\n"
                                   "        <group name=\"Assembly\">\n"
                                   "            <group>\n"
                                   "                <object name=\"Bolt\" material_id=\"3\"/>\n"
                                   "                <object name=\"Nut\"/>\n"
                                   "            </group>\n"
                                   "        </group>\n"
                                   "    </group>\n"
                                   "</objects>"));
    }

    // A request that arrives in three writes is answered once, whole.
    // Every switch of the live link restarts the server: the old server's clients go with it,
    // and nothing of them may be touched afterwards (stop and the destructor walk the list).
    void restartLetsGoOfOldClients()
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(server->port()));
        QVERIFY(client.waitForConnected(wait));
        QTRY_COMPARE_WITH_TIMEOUT(server->clientCount(), 1, wait);
        // A second start() without a stop() in between; it has to drop the connected client
        // itself.
        QVERIFY(server->start());
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, wait);
        QCOMPARE(server->clientCount(), 0);
        // The new server answers as before.
        QTcpSocket next;
        // The port is asked for again, since the restarted server need not have the old one.
        next.connectToHost(QHostAddress::LocalHost, quint16(server->port()));
        QVERIFY(next.waitForConnected(wait));
        QTRY_COMPARE_WITH_TIMEOUT(server->clientCount(), 1, wait);
        next.write(framed("<get_active_camera/>"));
        next.flush();
        QByteArray reply;
        QTRY_VERIFY_WITH_TIMEOUT((reply += next.readAll()).contains("</camera>"), wait);
        QVERIFY(reply.mid(4).startsWith("<camera>"));
        // Stopping with a client still connected must empty the list as well.
        server->stop();
        QCOMPARE(server->clientCount(), 0);
    }

    void splitRequestAnsweredOnce()
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(server->port()));
        QVERIFY(client.waitForConnected(wait));
        const QByteArray message = framed("<get_material_info id=\"999\"/>");
        // The request is 29 bytes, 33 with its prefix. The first cut falls inside the prefix, the
        // second piece holds the other two prefix bytes and 8 of the body, and the last brings the
        // remaining 21.
        const QList<QByteArray> pieces{message.left(2), message.mid(2, 10), message.mid(12)};
        for (const QByteArray &piece : pieces) {
            client.write(piece);
            client.flush();
            QTRY_COMPARE_WITH_TIMEOUT(client.bytesToWrite(), qint64(0), wait);
            // Let the server see each piece on its own.
            QTest::qWait(50);
        }
        const QByteArray reply = readReply(client);
        QVERIFY2(reply.contains("Could not find material_id: 999"), reply.constData());
        // Leaves time for a second reply, which would show up as unread bytes.
        QTest::qWait(100);
        QCOMPARE(client.bytesAvailable(), qint64(0));
    }

    void oversizedRequestClosesTheClient()
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(server->port()));
        QVERIFY(client.waitForConnected(wait));
        // The size is given explicitly because the literal contains zero bytes, at which a plain
        // string conversion would stop. No body follows: the announced length alone must end the
        // connection.
        client.write(QByteArray("\x01\x00\x20\x00", 4)); // 2 MiB + 1 announced
        client.flush();
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, wait);
    }

    // Our daemon program, started by the query server, learns of the instance and of every new
    // title; with the live link off it hears port -1.
    void registersWithOurDaemon()
    {
        const quint16 port = freePort();
        setDaemonPort(port);
        QVERIFY(QFile::link(QStringLiteral(DAEMON_PROGRAM), programs.filePath(QStringLiteral("prismel_daemon"))));
        // Runs on every exit, a failed check included. daemonThatNeverStartsIsGivenUp() opens the
        // same file name for writing, and through a left-over link that would truncate the real
        // program.
        auto unlink = qScopeGuard([&] { QFile::remove(programs.filePath(QStringLiteral("prismel_daemon"))); });
        server = std::make_unique<PQueryServer>();
        server->setProgramFolder(programs.path());
        // Starts the program detached and records its process id for cleanup().
        server->setDaemonStarter([this](const QString &program) {
            qint64 pid = 0;
            const bool started = QProcess::startDetached(program, {}, {}, &pid);
            if (started)
                daemons << pid;
            return started;
        });
        server->setTitle(QStringLiteral("First title"));
        QVERIFY(server->start());
        QTRY_VERIFY_WITH_TIMEOUT(server->registered(), wait);
        QCOMPARE(daemons.size(), 1);
        QByteArray list;
        // Each poll opens a new connection and asks for the list again, so the title may reach the
        // daemon a little after registered() turns true.
        QTRY_VERIFY_WITH_TIMEOUT((list = daemonList(port)).contains("<title>First title</title>"), wait);
        QVERIFY2(list.contains("<livelink_port>-1</livelink_port>"), list.constData());
        QVERIFY(list.contains("<query_port>" + QByteArray::number(server->port()) + "</query_port>"));
        QVERIFY(list.contains("<process_id>" + QByteArray::number(QCoreApplication::applicationPid()) + "</process_id>"));
        server->setTitle(QStringLiteral("Second title"));
        QTRY_VERIFY_WITH_TIMEOUT(daemonList(port).contains("<title>Second title</title>"), wait);
        QCOMPARE(server->daemonConnection()->peerAddress(), QHostAddress(QHostAddress::LocalHost));
    }

    // A daemon played by the test: the handshake, one record per new title and none for the same.
    void recordsPerTitle()
    {
        QTcpServer daemon;
        QVERIFY(daemon.listen(QHostAddress::LocalHost, 0));
        setDaemonPort(daemon.serverPort());
        QByteArray received;
        QTcpSocket *peer = nullptr;
        connect(&daemon, &QTcpServer::newConnection, this, [&] {
            peer = daemon.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, this, [&] {
                received += peer->readAll();
                const QByteArray handshake(PDaemonProtocol::handshake);
                // The whole buffer is compared, so a handshake split over several reads is still
                // recognised. Clearing it afterwards leaves just the records to count.
                if (received == handshake) {
                    peer->write(handshake + PDaemonProtocol::answerSuffix);
                    received.clear();
                }
            });
        });
        server = std::make_unique<PQueryServer>();
        server->setTitle(QStringLiteral("Scene A"));
        QVERIFY(server->start());
        QTRY_VERIFY_WITH_TIMEOUT(received.count("PRSD1") == 1, wait);
        QVERIFY(received.contains("<title>Scene A</title>"));
        QVERIFY(received.contains("<livelink_port>-1</livelink_port>"));
        const qsizetype length = lengthOf(received.mid(5, 4));
        // A record is the five bytes PRSD1, a four-byte length and the body, so the length must
        // equal everything received minus 9.
        QCOMPARE(qsizetype(length), received.size() - 9);
        server->setTitle(QStringLiteral("Scene B"));
        QTRY_VERIFY_WITH_TIMEOUT(received.count("PRSD1") == 2, wait);
        server->setTitle(QStringLiteral("Scene B"));
        // Time for an unwanted third record to arrive before the count is checked.
        QTest::qWait(200);
        QCOMPARE(received.count("PRSD1"), 2);
    }

    void silentDaemonLeavesInstanceUnregistered()
    {
        QTcpServer daemon;
        QVERIFY(daemon.listen(QHostAddress::LocalHost, 0));
        setDaemonPort(daemon.serverPort());
        QByteArray received;
        QTcpSocket *peer = nullptr;
        connect(&daemon, &QTcpServer::newConnection, this, [&] {
            peer = daemon.nextPendingConnection();
            // This daemon accepts and reads but never answers, so the handshake stays incomplete.
            connect(peer, &QTcpSocket::readyRead, this, [&] { received += peer->readAll(); });
        });
        server = std::make_unique<PQueryServer>();
        QVERIFY(server->start());
        QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray(PDaemonProtocol::handshake), wait);
        // A new title without a registration only asks again: no record reaches the daemon.
        server->setTitle(QStringLiteral("Nobody hears this"));
        QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray(PDaemonProtocol::handshake) + PDaemonProtocol::handshake, wait);
        QVERIFY(!server->registered());
        QVERIFY(!received.contains("PRSD1"));
        QCOMPARE(server->daemonConnection()->state(), QAbstractSocket::ConnectedState);
    }

    // A daemon program that never comes up is started ten times, then no more.
    void daemonThatNeverStartsIsGivenUp()
    {
        QFile program(programs.filePath(QStringLiteral("prismel_daemon")));
        // An empty file is enough: the server finds a program under the expected name, and the
        // replaced starter counts the calls without running it.
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.close();
        auto remove = qScopeGuard([&] { QFile::remove(program.fileName()); });
        int starts = 0;
        server = std::make_unique<PQueryServer>();
        server->setProgramFolder(programs.path());
        server->setDaemonStarter([&](const QString &) {
            ++starts;
            // Reports success although nothing was started, so the server goes on trying a port
            // where nobody listens.
            return true;
        });
        QVERIFY(server->start());
        QTRY_COMPARE_WITH_TIMEOUT(starts, 10, 60000 * PRISMEL_TEST_TIME_SCALE);
        // Six more seconds in which an eleventh start would be noticed.
        QTest::qWait(6000);
        QCOMPARE(starts, 10);
    }

    void missingDaemonIsNotStarted()
    {
        int starts = 0;
        server = std::make_unique<PQueryServer>();
        server->setProgramFolder(programs.filePath(QStringLiteral("none")));
        server->setDaemonStarter([&](const QString &) {
            ++starts;
            return true;
        });
        // Must be set up before start(), which leads to the warning. Qt Test also fails the test
        // if the expected message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not find and start: ")));
        QVERIFY(server->start());
        // Either no connection object or an unconnected one means that the attempt is over.
        QTRY_VERIFY_WITH_TIMEOUT(!server->daemonConnection()
                                     || server->daemonConnection()->state() == QAbstractSocket::UnconnectedState,
                                 wait);
        QTest::qWait(300);
        QCOMPARE(starts, 0);
    }
};

// Generates main(), which runs the private slots as tests.
QTEST_MAIN(TestQueryServer)
#include "test_query_server.moc"
