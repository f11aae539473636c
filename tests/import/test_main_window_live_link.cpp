// The live link end to end: the main window started as main starts it, with the link switched
// on from the stored setting, a plug-in played by a thread over a real loopback socket, the
// import it starts, the query server and our daemon program (a separate process) announcing
// the link's port, the switch in the File menu and a cancelled transfer.
#include "../core/main_window_run.h"
#include "live_link_peer.h"

#include "PCameraContext.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"
#include "import/PImportProgressDialog.h"
#include "import/PImport_parm.h"
#include "import/PLiveLinkListenerThread.h"
#include "import/PQueryServer.h"
#include "import/orvImport_manager.h"
#include "realtime/PRealtimeScene.h"
#include "realtime/PCentralWidget.h"

#include <QAction>
#include <QHostAddress>
#include <QMenuBar>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include <orv/orvrender.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

using namespace livelink;

namespace {

const int longWait = int(60000 * PRISMEL_TEST_TIME_SCALE);

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The local addresses of the sockets listening on port, as the system shows them: IPv4 in
// dotted form, IPv6 as "[hex]".
QStringList listeningAddresses(quint16 port)
{
    QStringList out;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        f.readLine();
        while (!f.atEnd()) {
            const QList<QByteArray> fields = f.readLine().simplified().split(' ');
            if (fields.size() < 4 || fields[3] != "0A") // 0A: listening
                continue;
            const QList<QByteArray> local = fields[1].split(':');
            if (local.size() != 2 || local[1].toUInt(nullptr, 16) != port)
                continue;
            if (local[0].size() == 8) {
                const quint32 raw = local[0].toUInt(nullptr, 16); // stored in network order
                out << QHostAddress(qFromBigEndian(qToLittleEndian(raw))).toString();
            } else {
                out << QStringLiteral("[%1]").arg(QString::fromLatin1(local[0]));
            }
        }
    }
    return out;
}

// The instance list of our daemon.
QByteArray daemonList(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("LIST");
    socket.flush();
    QByteArray all;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        all += socket.readAll();
        const int length = all.size() >= 4 ? int32At(all.toStdString(), 0) : 0;
        if (all.size() >= 4 && all.size() >= 4 + length)
            return all.mid(4, length);
        socket.waitForReadyRead(50);
    }
    return {};
}

QByteArray portElement(int port) { return "<livelink_port>" + QByteArray::number(port) + "</livelink_port>"; }

// A plug-in on a thread of its own, so that the GUI thread runs the import meanwhile: the
// handshake, then the prepared packets; then it closes, or holds the connection until the
// program closes it.
class ThreadedPeer
{
public:
    std::string afterHandshake;
    bool hold = false;
    int version = PDaemonProtocol::liveLinkVersion;
    std::chrono::milliseconds holdFor{120000};

    std::atomic<bool> done{false};
    std::atomic<bool> closedByProgram{false};
    std::atomic<bool> answered{false};
    std::string answer; // the program's handshake reply, read once done

    ~ThreadedPeer() { join(); }
    void start(int port)
    {
        thread = std::thread([this, port] {
            Peer peer;
            if (peer.connect(port) && peer.send(handshake(version))) {
                answer = peer.receivePacket(holdFor);
                answered = !answer.empty();
                if (answer.size() == 64)
                    peer.send(afterHandshake);
                if (hold)
                    closedByProgram = peer.closedByProgram(holdFor);
                else
                    peer.finishSending();
            }
            peer.close();
            done = true;
        });
    }
    void join()
    {
        if (thread.joinable())
            thread.join();
    }

private:
    std::thread thread;
};

// A fan of n triangles in the XY plane, scaled by size: the vertices in two chunks, the
// triangles in one, as a plug-in sends large arrays.
std::string fanGeometry(int n, float size)
{
    std::vector<float> vertices{0, 0, 0};
    for (int k = 0; k <= n; ++k)
        vertices.insert(vertices.end(), {size * float(k + 1), size * float(k), 0.0f});
    std::vector<std::int32_t> triangles;
    for (int k = 0; k < n; ++k)
        triangles.insert(triangles.end(), {0, k + 1, k + 2});
    return chunkedArray(typeFloat, "vertices", vertices, 3 * std::size_t((n + 2) / 2 + 1))
           + chunkedArray(typeInt, "triangles", triangles, triangles.size());
}

// Two nested groups around one object with n triangles and a material of its own: a metal
// under a bump definition that takes it as its shader (type 11), and a texture definition with
// a file name (type 10).
std::string widgetScene(int n, float size)
{
    const float colour[3] = {0.2f, 0.4f, 0.8f}, roughness = 0.25f;
    return textPacket(BeginGroup, "Widget group") + textPacket(BeginGroupUnsaved, "Inner")
           + textPacket(BeginObject, "Widget") + textPacket(BeginGeometry, "Widget") + fanGeometry(n, size)
           + packet(EndGeometry) + textPacket(BeginMaterial, "Widget paint")
           + textPacket(BeginDefinition, "texture_rgb") + textParameter("texture", "grain.png") + packet(CloseDefinition)
           + textPacket(BeginDefinition, "orv_metal") + parameter(typeColor, "color", valueBytes(colour, 3))
           + parameter(typeFloat, "roughness", valueBytes(&roughness, 1)) + packet(CloseDefinition)
           + textPacket(BeginDefinition, "orv_bumpmap") + parameter(typeShader, "shader", std::string(4, '\0'))
           + packet(CloseDefinition) + packet(MaterialShader) + packet(EndMaterial) + packet(EndObject)
           + packet(EndGroup) + packet(EndGroup);
}

int countNamed(const PNode *node, const QString &name)
{
    int n = node->name == name ? 1 : 0;
    for (const PNode *child : node->children)
        n += countNamed(child, name);
    return n;
}

} // namespace

class TestMainWindowLiveLink : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowRun> run;
    PMainWindow *window = nullptr;
    PContext *hub = nullptr;
    quint16 linkPort = 0, daemonPort = 0;
    QTemporaryDir daemonFolder;
    QList<qint64> daemons;
    std::function<void(PImportProgressDialog &)> onProgress;
    int progressDialogs = 0;

    orvImport_manager *manager() const { return hub->importManager; }
    QAction *liveLinking() const
    {
        for (QAction *menu : window->menuBar()->actions())
            for (QAction *action : menu->menu() ? menu->menu()->actions() : QList<QAction *>())
                if (action->text() == QLatin1String("Live Linking"))
                    return action;
        return nullptr;
    }
    bool listening(quint16 port) const { return listeningAddresses(port) == QStringList{QStringLiteral("127.0.0.1")}; }

    // Runs one transfer from a peer and waits until its import is over and the link listens
    // again.
    bool transfer(ThreadedPeer &peer)
    {
        QSignalSpy updated(hub, &PContext::sceneUpdated);
        const int dialogsBefore = progressDialogs;
        peer.start(linkPort);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < longWait) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (peer.done && progressDialogs > dialogsBefore && !updated.isEmpty() && !hub->sceneOpening
                && manager()->liveLinkListener() && listening(linkPort))
                return true;
        }
        return false;
    }

    void resetScene()
    {
        orvRT_api *api = hub->renderContext->generalApi;
        api->clear_scene();
        api->sync();
        hub->sceneModel->rebuild();
        window->freshScene = true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(daemonFolder.isValid());
        run = std::make_unique<MainWindowRun>();
        QVERIFY(run->prepare());
        linkPort = freePort();
        daemonPort = freePort();
        QVERIFY(linkPort && daemonPort && linkPort != daemonPort);
        QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel 4")).setValue(QStringLiteral("LiveLinkPort"), linkPort);
        QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel Daemon")).setValue(QStringLiteral("daemon port"), daemonPort);
        QVERIFY(QFile::link(QStringLiteral(DAEMON_PROGRAM), daemonFolder.filePath(QStringLiteral("prismel_daemon"))));
        run->answer = [this](const PModalDialogs::Request &request) {
            PModalDialogs::Answer reply;
            reply.button = request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
            reply.accepted = request.kind == PModalDialogs::Message;
            if (request.title == QLatin1String("Cancel Import"))
                reply.button = QMessageBox::Ok;
            if (request.text == QLatin1String("Save changes"))
                reply.button = QMessageBox::Discard;
            if (auto *progress = qobject_cast<PImportProgressDialog *>(request.dialog)) {
                ++progressDialogs;
                if (onProgress)
                    onProgress(*progress);
                reply.execute = true;
            }
            return reply;
        };
        hub = run->hub();
        // Our daemon, found beside the program and started by the query server as a process
        // of its own.
        hub->queryServer->setProgramFolder(daemonFolder.path());
        hub->queryServer->setDaemonStarter([this](const QString &program) {
            // Its output goes nowhere: a daemon left over after a failed run must not hold the
            // test runner's pipe open.
            QProcess daemon;
            daemon.setProgram(program);
            daemon.setStandardInputFile(QProcess::nullDevice());
            daemon.setStandardOutputFile(QProcess::nullDevice());
            daemon.setStandardErrorFile(QProcess::nullDevice());
            qint64 pid = 0;
            const bool started = daemon.startDetached(&pid);
            if (started)
                daemons << pid;
            return started;
        });
        PCommandLineOptions options;
        options.showSplash = false;
        window = run->start(options);
        QVERIFY(run->waitUntilShown());
        QVERIFY(liveLinking());
    }

    void cleanupTestCase()
    {
        run.reset();
        for (qint64 pid : std::as_const(daemons))
            kill(pid_t(pid), SIGTERM);
    }

    void init()
    {
        run->asked.clear();
        onProgress = {};
        window->suppressMessages = false;
    }

    void cleanup()
    {
        QVERIFY(!hub->sceneOpening);
        QVERIFY(!hub->liveLinkParameters->busy.load());
        QVERIFY(!hub->renderContext->generalApi->is_busy());
    }

    // On from the stored setting at start: the link, the query server and the daemon listen,
    // and only on 127.0.0.1.
    void everyListenerIsOnLoopbackOnly()
    {
        QVERIFY(liveLinking()->isChecked());
        QVERIFY(manager()->liveLinkEnabled());
        QTRY_VERIFY2_WITH_TIMEOUT(listening(linkPort), qPrintable(listeningAddresses(linkPort).join(' ')), longWait);
        const quint16 queryPort = quint16(hub->queryServer->port());
        QVERIFY(queryPort > 0);
        QCOMPARE(listeningAddresses(queryPort), QStringList{QStringLiteral("127.0.0.1")});
        QTRY_VERIFY_WITH_TIMEOUT(hub->queryServer->registered(), longWait);
        QVERIFY(!daemons.isEmpty());
        QCOMPARE(listeningAddresses(daemonPort), QStringList{QStringLiteral("127.0.0.1")});
    }

    // The daemon hears the link's port while it is on and -1 while it is off; every switch
    // restarts the query server, which registers anew.
    void daemonHearsThePortOfTheSwitch()
    {
        QTRY_VERIFY_WITH_TIMEOUT(daemonList(daemonPort).contains(portElement(linkPort)), longWait);
        liveLinking()->setChecked(false);
        QVERIFY(!hub->configuration->enable_live_linking);
        QCOMPARE(hub->queryServer->announcedLiveLinkPort(), -1);
        QTRY_VERIFY_WITH_TIMEOUT(daemonList(daemonPort).contains(portElement(-1)), longWait);
        QVERIFY(!daemonList(daemonPort).contains(portElement(linkPort)));
        liveLinking()->setChecked(true);
        QVERIFY(hub->configuration->enable_live_linking);
        QTRY_VERIFY_WITH_TIMEOUT(daemonList(daemonPort).contains(portElement(linkPort)), longWait);
        QTRY_VERIFY_WITH_TIMEOUT(listening(linkPort), longWait);
    }

    // Off closes the listener's socket, which ends its accept at once: the thread is joined
    // well within one 2 s round and the port is free when the switch returns.
    void switchingOffJoinsTheListenerAtOnce()
    {
        // A fresh listener, caught as soon as it listens: its first round has just begun, so a
        // switch that only waited for the round to end would take almost 2 s.
        liveLinking()->setChecked(false);
        liveLinking()->setChecked(true);
        QElapsedTimer started;
        started.start();
        while (!listening(linkPort) && started.elapsed() < longWait) {
        }
        QVERIFY(listening(linkPort));
        PLiveLinkListenerThread *thread = manager()->liveLinkListener();
        QVERIFY(thread && thread->isRunning());
        QElapsedTimer timer;
        timer.start();
        liveLinking()->setChecked(false);
        const qint64 took = timer.elapsed();
        QVERIFY(!manager()->liveLinkListener());
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        QVERIFY(listeningAddresses(linkPort).isEmpty());
        liveLinking()->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(listening(linkPort), longWait);
    }

    // The first transfer into a fresh scene replaces it with the streamed groups, object,
    // triangles and material.
    void transferReplacesFreshScene()
    {
        // The start-up scene, as a user finds it.
        QVERIFY(window->freshScene);
        QVERIFY(hub->sceneModel->triangleTotal > 2);
        PCentralWidget *view = window->centralView();
        QVERIFY(view && view->scene() && view->scene()->welcomeItem());
        QTRY_VERIFY_WITH_TIMEOUT(listening(linkPort), longWait);
        ThreadedPeer peer;
        peer.afterHandshake = widgetScene(2, 1.0f);
        QVERIFY(transfer(peer));
        QVERIFY2(!run->askedFor(QStringLiteral("Import Error")), qPrintable(run->asked.join('\n')));
        // The reply: the program's identifier, 1 and the version word.
        QCOMPARE(int(peer.answer.size()), 64);
        QCOMPARE(int32At(peer.answer, 0), 34);
        QCOMPARE(int32At(peer.answer, 4), 24);
        QCOMPARE(peer.answer.substr(8, 16), std::string(PDaemonProtocol::liveLinkProgramIdentifier, 16));
        QCOMPARE(int32At(peer.answer, 24), 1);
        QCOMPARE(int32At(peer.answer, 28), 0x04003012);

        PNode *root = hub->sceneModel->topNodes.front();
        PNode *widget = root->findByName(QStringLiteral("Widget"));
        QVERIFY(widget);
        QVERIFY(root->findByName(QStringLiteral("Widget group")));
        QVERIFY(root->findByName(QStringLiteral("Inner")));
        QCOMPARE(countNamed(root, QStringLiteral("Widget")), 1);
        QCOMPARE(hub->sceneModel->triangleTotal, 2);
        orvScene *scene = hub->renderContext->generalApi->get_scene();
        orvMaterial *paint = orv_material_find(scene, "Widget paint", ORV_MATERIALS_ALL);
        QVERIFY(paint && paint->shader);
        // The bump definition holds the metal defined before it as its shader.
        QCOMPARE(QByteArray(paint->shader->definition->name), QByteArray("orv_bumpmap"));
        orvShader *under = nullptr;
        const char *name = nullptr;
        int type = 0, offset = 0, size = 0;
        bool subshader = false;
        for (int i = 0; orv_shader_parameter_data(paint->shader, i, &name, &type, &offset, &size, &subshader); ++i)
            if (QByteArray(name) == "shader" && type == ORV_TYPE_SHADER)
                std::memcpy(&under, reinterpret_cast<const char *>(paint->shader) + offset, sizeof under);
        QVERIFY(under);
        QCOMPARE(QByteArray(under->definition->name), QByteArray("orv_metal"));
        QVERIFY(!window->freshScene);
        // The model arrived: the welcome bubble goes, as after an import from a file.
        QVERIFY(!view->scene()->welcomeItem());
    }

    // A second transfer while the program runs on updates the object's geometry where it is
    // and leaves the camera alone.
    void secondTransferUpdatesGeometryAndKeepsCamera()
    {
        orvRT_api *api = hub->renderContext->generalApi;
        if (hub->sceneModel->topNodes.empty()
            || !hub->sceneModel->topNodes.front()->findByName(QStringLiteral("Widget"))) {
            resetScene();
            ThreadedPeer first;
            first.afterHandshake = widgetScene(2, 1.0f);
            QVERIFY(transfer(first));
        }
        api->sync();
        const orvVector camera = hub->cameraContext->position();
        ThreadedPeer peer;
        peer.afterHandshake = widgetScene(5, 3.0f);
        QVERIFY(transfer(peer));
        QVERIFY2(!run->askedFor(QStringLiteral("Import Error")), qPrintable(run->asked.join('\n')));
        PNode *root = hub->sceneModel->topNodes.front();
        QCOMPARE(countNamed(root, QStringLiteral("Widget")), 1);
        QCOMPARE(hub->sceneModel->triangleTotal, 5);
        api->sync();
        const orvVector after = hub->cameraContext->position();
        QCOMPARE(after.x, camera.x);
        QCOMPARE(after.y, camera.y);
        QCOMPARE(after.z, camera.z);
    }

    // Peers that never begin a transfer (a bare connection, half a head, a refused or an
    // empty handshake) leave a scene opened from a file as it was, with no box for anyone to
    // answer, and the link serves the next peer.
    void peerWithoutSceneChangesNothing_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<bool>("answered");
        QTest::newRow("bare connection") << std::string() << false;
        QTest::newRow("half a head") << handshake().substr(0, 30) << false;
        QTest::newRow("version 2") << handshake(2) + textPacket(BeginGroup, "Refused") << false;
        QTest::newRow("wrong identifier") << handshake(1, "SOMEONE-ELSE-PLG") + textPacket(BeginGroup, "Refused") << false;
        QTest::newRow("handshake, then nothing") << handshake() << true;
    }
    void peerWithoutSceneChangesNothing()
    {
        QFETCH(std::string, bytes);
        QFETCH(bool, answered);
        if (hub->sceneModel->topNodes.empty()
            || !hub->sceneModel->topNodes.front()->findByName(QStringLiteral("Widget"))) {
            resetScene();
            ThreadedPeer first;
            first.afterHandshake = widgetScene(2, 1.0f);
            QVERIFY(transfer(first));
        }
        // As after opening a scene file: the next transfer would replace it.
        window->freshScene = true;
        orvScene *scene = hub->renderContext->generalApi->get_scene();
        const auto topGroups = [scene] {
            QStringList names;
            for (orvGroup_item *i = orv_scene_hierarchy_get(scene)->items; i; i = i->next)
                if (orvGroup *g = i->group())
                    names << QString::fromUtf8(g->name);
            return names;
        };
        const QStringList groupsBefore = topGroups();
        const int trianglesBefore = hub->sceneModel->triangleTotal;
        const int dialogsBefore = progressDialogs;
        QSignalSpy updated(hub, &PContext::sceneUpdated);
        QTRY_VERIFY_WITH_TIMEOUT(listening(linkPort), longWait);

        Peer peer;
        QVERIFY(peer.connect(linkPort));
        QVERIFY(peer.send(bytes));
        peer.finishSending();
        const std::string reply = peer.receive(64, std::chrono::milliseconds(longWait));
        QCOMPARE(reply.size() == 64, answered);
        QVERIFY(peer.closedByProgram(std::chrono::milliseconds(longWait)));
        peer.close();
        // Whatever the listener would have posted has arrived by now.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();

        QCOMPARE(progressDialogs, dialogsBefore);
        QVERIFY(updated.isEmpty());
        QVERIFY2(run->asked.isEmpty(), qPrintable(run->asked.join('\n')));
        QCOMPARE(topGroups(), groupsBefore);
        QCOMPARE(hub->sceneModel->triangleTotal, trianglesBefore);
        QVERIFY(hub->sceneModel->topNodes.front()->findByName(QStringLiteral("Widget")));
        QVERIFY(window->freshScene);

        // The link is still there for a plug-in with a scene.
        ThreadedPeer next;
        next.afterHandshake = widgetScene(3, 1.0f);
        QVERIFY(transfer(next));
        QCOMPARE(progressDialogs, dialogsBefore + 1);
        QCOMPARE(hub->sceneModel->triangleTotal, 3);
        QVERIFY2(!run->askedFor(QStringLiteral("Import Error")), qPrintable(run->asked.join('\n')));
    }

    // 100,000 nested groups end the transfer at the engine's limit, with the reason as the
    // import's error and no box; the scene holds no deeper tree and the link serves on.
    void deepNestingIsRefused()
    {
        QTRY_VERIFY_WITH_TIMEOUT(listening(linkPort), longWait);
        std::string deep;
        for (int k = 0; k < 100000; ++k)
            deep += textPacket(BeginGroup, "Level");
        deep += textPacket(BeginObject, "Deep") + textPacket(BeginGeometry, "Deep") + fanGeometry(1, 1.0f)
                + packet(EndGeometry) + packet(EndObject);
        for (int k = 0; k < 100000; ++k)
            deep += packet(EndGroup);
        ThreadedPeer peer;
        peer.afterHandshake = deep;
        QVERIFY(transfer(peer));
        QString error;
        QVERIFY(manager()->errorText(error));
        QVERIFY2(error.contains(QStringLiteral("Groups nested more than %1 levels deep").arg(orv_max_group_depth)),
                 qPrintable(error));
        // Only the import's own progress dialog ("Prismel 4", no text) came up; no box.
        for (const QString &line : std::as_const(run->asked))
            QVERIFY2(line == QLatin1String("Prismel 4|"), qPrintable(run->asked.join('\n')));
        int depth = 0;
        for (orvGroup *g = orv_scene_hierarchy_get(hub->renderContext->generalApi->get_scene()); g; ) {
            orvGroup *deeper = nullptr;
            for (orvGroup_item *i = g->items; i && !deeper; i = i->next)
                deeper = i->group();
            if (deeper)
                ++depth;
            g = deeper;
        }
        QVERIFY2(depth <= orv_max_group_depth, qPrintable(QString::number(depth)));

        ThreadedPeer next;
        next.afterHandshake = widgetScene(2, 1.0f);
        QVERIFY(transfer(next));
        QVERIFY(!manager()->errorText(error));
    }

    // Cancelling the import of a peer that keeps the link open closes the link: the worker's
    // read ends and the import is over as cancelled, with no error box.
    void cancelledImportClosesTheLink()
    {
        QTRY_VERIFY_WITH_TIMEOUT(listening(linkPort), longWait);
        ThreadedPeer peer;
        peer.afterHandshake = textPacket(BeginGroup, "Half sent");
        peer.hold = true;
        onProgress = [&](PImportProgressDialog &progress) {
            auto *poll = new QTimer(&progress);
            connect(poll, &QTimer::timeout, &progress, [&, poll] {
                if (!peer.answered || !progress.isVisible())
                    return;
                poll->stop();
                progress.on_cancel();
            });
            poll->start(20);
        };
        QVERIFY(transfer(peer));
        QVERIFY(peer.closedByProgram);
        QVERIFY(manager()->cancelled());
        QVERIFY2(!run->askedFor(QStringLiteral("Import Error")), qPrintable(run->asked.join('\n')));
    }
};

QTEST_MAIN(TestMainWindowLiveLink)
#include "test_main_window_live_link.moc"
