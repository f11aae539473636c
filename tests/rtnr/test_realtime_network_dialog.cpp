// The real-time network window against a scripted queue service: the cluster list, the job,
// the queue's packets in their order and out of it, and a session with two of our render
// slaves on this machine that the window starts, shows in the diagnostics and stops. Every
// ending must bring the local renderer back and leave nothing of the session behind.
#include "queue/LocalConnection.h"
#include "queue/QueueJob.h"
#include "rtnetwork_api/FrameBuffer.h"
#include "rtnetwork_api/RTNetwork.h"
#include "rtnetwork_api/RTSlave.h"
#include "rtnetwork_api/orvRT_network_api.h"
#include "rtnr/PRealtimeNetworkDiagnosticsDialog.h"
#include "rtnr_fixture.h"
#include "../render/queue_test_server.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QListWidget>
#include <QNetworkInterface>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {
// Limit for the steps between window and service. Steps that depend on slaves or on rendering use
// the longer sessionWaitMs of the fixture.
constexpr int waitMs = 30000 * PRISMEL_TEST_TIME_SCALE;

// Texts of the messages logged since the last clear, debug ones included. Several tests use a log
// line as the sign that the window has handled a packet that shows no other effect.
QStringList logged;
// Kept to pass messages on, and put back in cleanupTestCase().
QtMessageHandler previousHandler = nullptr;

// Debug messages are recorded but not passed on; warnings and the rest still reach the test's
// output.
void collectMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    logged << text;
    if (previousHandler && type != QtDebugMsg)
        previousHandler(type, context, text);
}

// Counts entries equal to the whole text, not entries that contain it. A changed word in the
// logged message therefore gives 0.
int loggedCount(const QString &text)
{
    return int(logged.count(text));
}

// Answers a cluster request. The two lists go by position and may differ in length, which the row
// "fewer core counts" makes use of.
void clusterList(LocalStateConnection *socket, const QStringList &names, const QStringList &cores)
{
    auto *packet = new XMLPacket(52);
    (*packet)["clusters"] = names;
    (*packet)["clusterCores"] = cores;
    socket->send(packet);
}

void sendType(LocalStateConnection *socket, int type)
{
    socket->send(new XMLPacket(type));
}
} // namespace

// Drives the window from both ends: the tests press its buttons and also play the queue service.
// The window sends 51 for clusters, 27 for a job, 44 with the master's address and 46 to stop; the
// service sends 52, 43, 45, 47 and 48. One SessionHub with its loaded scene serves the whole run,
// while the server is new for each row.
class TestRealtimeNetworkDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<SessionHub> session;
    // Owned by hand: init() creates it and cleanup() deletes it, so a test that replaces it must
    // leave a valid object or null here.
    QueueTestServer *server = nullptr;
    // The answers of the service beyond the login; set per test.
    std::function<void(LocalStateConnection *, const ReceivedPacket &)> onPacket;
    // The connection the last packet came from, through which a test sends packets nobody asked
    // for. It turns null when the connection object is deleted.
    QPointer<LocalStateConnection> peer;

    // Counts over the life of the current server, so from the start of the test row.
    int receivedOfType(int type) const
    {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const ReceivedPacket &p : server->received)
            n += p.type == type;
        return n;
    }
    // Searches from the newest back. Without a match it returns a default packet with no values,
    // so the comparisons that follow fail instead of reading past the list.
    ReceivedPacket lastOfType(int type) const
    {
        for (qsizetype i = server->received.size() - 1; i >= 0; --i)
            if (server->received.at(i).type == type)
                return server->received.at(i);
        return {};
    }

    // A window whose list holds the clusters a and b, the first selected.
    std::unique_ptr<PRealtimeNetworkDialog> windowWithClusters()
    {
        // Replaces onPacket, so a test has to call this first and install its own handler
        // afterwards. The lambda captures nothing and stays valid after the return.
        onPacket = [](LocalStateConnection *socket, const ReceivedPacket &p) {
            if (p.type == 51)
                clusterList(socket, {"a", "b"}, {"4", "8"});
        };
        auto dialog = session->dialog();
        dialog->sendSlaveClusterRequest();
        // Null when the list doesn't come in time; callers check the result before using it.
        if (!QTest::qWaitFor([&] { return dialog->clusterList()->count() == 2; }, waitMs))
            return nullptr;
        // Selecting a row is what makes Start usable. A click on a disabled button does nothing,
        // so without it the session tests would send no job.
        dialog->clusterList()->item(0)->setSelected(true);
        return dialog;
    }

private slots:
    void initTestCase()
    {
        // Jobs travel inside QVariants, so their types are registered before the first packet.
        registerQueueJobTypes();
        previousHandler = qInstallMessageHandler(collectMessages);
        session = std::make_unique<SessionHub>();
        QVERIFY(session->start());
        // Checked up front, as a missing slave program would otherwise show up as long timeouts in
        // the session tests.
        QVERIFY(QFile::exists(PRISMEL_BINARY_DIR "/bin/prismel_rtslave"));
    }

    void init()
    {
        // A new server begins with an empty list of received packets, which the exact counts in
        // the tests rely on.
        server = new QueueTestServer;
        const QString pipe = QDir(session->running.home.path()).filePath(QStringLiteral("queue-pipe"));
        QVERIFY(server->start(pipe));
        // Points the window's queue connection at this server instead of a real queue on the
        // machine.
        PQueueProgressDialog::setPipeName(pipe);
        // The login is answered here, so the handlers of the tests deal with what follows it. With
        // no handler set, other packets get no answer.
        server->answer = [this](LocalStateConnection *socket, const ReceivedPacket &p) {
            peer = socket;
            if (p.type == 29)
                QueueTestServer::loginReply(socket, 6, true);
            else if (onPacket)
                onPacket(socket, p);
        };
        // Boxes and messages from an earlier row would upset the exact comparisons.
        session->boxes.clear();
        logged.clear();
    }

    void cleanup()
    {
        // Dropped before the server: the handlers capture local variables of the test by
        // reference, and those are gone by now.
        onPacket = nullptr;
        delete server;
        server = nullptr;
        // The view is local again whatever a test left.
        QCOMPARE(session->hub()->renderContext->generalApi, session->hub()->renderContext->localApi());
        // The window is a local variable of the test and already destroyed here, so these checks
        // also cover a window that goes away in the middle of something.
        QVERIFY(!session->hub()->sceneBusy);
    }

    void cleanupTestCase()
    {
        // The hub is taken down while messages are still collected; the handler goes back last.
        session.reset();
        qInstallMessageHandler(previousHandler);
    }

    void clusterRows_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("cores");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("status");
        QTest::newRow("two clusters") << QStringList{"render farm", "desks"} << QStringList{"64", "12"}
                                      << QStringList{"render farm (64 cores)", "desks (12 cores)"} << QString();
        QTest::newRow("no cluster")
            << QStringList{} << QStringList{} << QStringList{}
            << QString("No clusters returned, please make sure to configure the clusers in the Queue");
        // The second cluster has no count at its position, so its row shows a question mark
        // instead of being dropped.
        QTest::newRow("fewer core counts") << QStringList{"a", "b"} << QStringList{"4"}
                                           << QStringList{"a (4 cores)", "b (? cores)"} << QString();
    }
    void clusterRows()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, cores);
        QFETCH(QStringList, rows);
        QFETCH(QString, status);
        // Capturing by reference is fine while the test waits below, and cleanup() clears the
        // handler afterwards.
        onPacket = [&](LocalStateConnection *socket, const ReceivedPacket &p) {
            if (p.type == 51)
                clusterList(socket, names, cores);
        };
        auto dialog = session->dialog();
        // An earlier list goes when the new one comes.
        new QListWidgetItem(QStringLiteral("stale"), dialog->clusterList());
        dialog->sendSlaveClusterRequest();
        QTRY_COMPARE_WITH_TIMEOUT(receivedOfType(51), 1, waitMs);
        // Waits for the log line rather than for rows, because an empty list brings no row to wait
        // for. With no names the expected text ends in "with 0 clusters".
        QTRY_COMPARE_WITH_TIMEOUT(loggedCount(QString("RT cluster list received, with %1 clusters").arg(names.size())), 1,
                                  waitMs);
        QStringList shown;
        for (int i = 0; i < dialog->clusterList()->count(); ++i) {
            shown << dialog->clusterList()->item(i)->text();
            // The row text has the core count added, so the bare name is kept beside it. That name
            // is what a job needs: refusedJobEndsTheSession() expects "a", not "a (4 cores)".
            QCOMPARE(dialog->clusterList()->item(i)->data(Qt::UserRole).toString(), names.at(i));
        }
        QCOMPARE(shown, rows);
        QCOMPARE(dialog->statusText(), status);
        // Rows are there but none is selected, and no session runs, so neither button has anything
        // to act on.
        QVERIFY(!dialog->startButton()->isEnabled());
        QVERIFY(!dialog->diagnosticsButton()->isEnabled());
    }

    void noQueueClosesTheWindow()
    {
        // The replacement server is not started, so the pipe name leads nowhere, and cleanup()
        // still has an object to delete.
        delete server;
        server = new QueueTestServer;
        // Nobody listens, and there is no queue program to start.
        auto dialog = session->dialog();
        dialog->show();
        // Returns after the connection has failed. The fixture's script runs the progress dialog
        // and presses its Close button, so the checks below need no wait.
        dialog->sendSlaveClusterRequest();
        QVERIFY(!dialog->isVisible());
        QVERIFY(!dialog->queueConnection());
    }

    void startNeedsOneCluster()
    {
        auto dialog = windowWithClusters();
        QVERIFY(dialog);
        dialog->clusterList()->clearSelection();
        // Switched on by hand, because with no selection the click might not reach the check
        // behind the button.
        dialog->startButton()->setEnabled(true);
        dialog->startButton()->click();
        QCOMPARE(session->boxes, QStringList{"Select a cluster|Please select a cluster"});
        // The box has to come before any job is sent or any master is created.
        QCOMPARE(receivedOfType(27), 0);
        QVERIFY(!dialog->sessionMaster());
    }

    void refusedJobEndsTheSession()
    {
        auto dialog = windowWithClusters();
        QVERIFY(dialog);
        QSignalSpy ended(dialog.get(), &PRealtimeNetworkDialog::networkRTSessionEnded);
        QString sentScene;
        // Takes the place of the handler that answered the cluster request.
        onPacket = [&](LocalStateConnection *socket, const ReceivedPacket &p) {
            if (p.type != 27)
                return;
            // value(0) on an empty list gives an invalid QVariant and so a default job, not a
            // crash.
            const QueueJobExtended job = p.values.value("jobs").toList().value(0).value<QueueJobExtended>();
            sentScene = job.file;
            // The scene must be on disk by the time the queue hears of it. A failed QVERIFY
            // returns from this lambda and not from the test, but the test is still marked as
            // failed.
            QVERIFY(QFileInfo(sentScene).isFile());
            QueueTestServer::jobsReply(socket, false);
        };
        // The click returns once the refusal has been handled, so the checks below look at the
        // finished state without waiting.
        dialog->startButton()->click();
        QCOMPARE(receivedOfType(27), 1);
        const ReceivedPacket job = lastOfType(27);
        QCOMPARE(job.values.value("extendedJob").toBool(), true);
        const QVariantList jobs = job.values.value("jobs").toList();
        QCOMPARE(jobs.size(), 1);
        const QueueJobExtended sent = jobs.first().value<QueueJobExtended>();
        QVERIFY(sent.realtime);
        QCOMPARE(sent.cluster, QString("a"));
        QCOMPARE(sent.version, QString("4.3.18"));
        // The session scene lives in the folder of the queue files.
        QCOMPARE(QFileInfo(sent.file).absolutePath(), QDir(session->hub()->configuration->scene).absolutePath());
        QCOMPARE(dialog->statusText(), QString("Failed to start Realtime Network"));
        QCOMPARE(dialog->startButton()->text(), QString("Start Session"));
        // The user can try again at once with the same selection.
        QVERIFY(dialog->startButton()->isEnabled());
        QVERIFY(!dialog->isSessionRunning());
        // No start was announced, so no end may be either; the render context was not switched and
        // has nothing to undo.
        QCOMPARE(ended.count(), 0);
        // The file existed when the job arrived, as the handler checked, and a refusal must remove
        // it again.
        QVERIFY(!QFile::exists(sentScene));
        QVERIFY(dialog->temporaryScenePath().isEmpty());
    }

    // The queue's packets before the slaves have loaded: each ending deletes the master and the
    // network API and says nothing to the render context.
    void endingsBeforeLoading_data()
    {
        QTest::addColumn<int>("stage");     // 43: after the master listens, 45: after the API exists
        QTest::addColumn<QString>("ending"); // 47, 48 or "closed"
        QTest::addColumn<QString>("status");
        // An end sent by the queue leaves the status empty, while an error or a lost connection
        // has to leave a message.
        QTest::newRow("47 while connecting") << 43 << "47" << QString();
        QTest::newRow("47 while loading") << 45 << "47" << QString();
        QTest::newRow("48 while loading") << 45 << "48" << QString("An error occured: the farm is busy");
        QTest::newRow("queue closed while connecting") << 43 << "closed" << QString("Disconnected from Queue");
        QTest::newRow("queue closed while loading") << 45 << "closed" << QString("Disconnected from Queue");
    }
    // Brings the window to the chosen stage, ends the session from the queue's side and checks
    // that nothing is left. No slave connects here, so loading can't finish and the running state
    // is not reached.
    void endingsBeforeLoading()
    {
        QFETCH(int, stage);
        QFETCH(QString, ending);
        QFETCH(QString, status);
        auto dialog = windowWithClusters();
        QVERIFY(dialog);
        QSignalSpy started(dialog.get(), &PRealtimeNetworkDialog::networkRTSessionStarted);
        QSignalSpy ended(dialog.get(), &PRealtimeNetworkDialog::networkRTSessionEnded);
        onPacket = [&](LocalStateConnection *socket, const ReceivedPacket &p) {
            if (p.type == 27) {
                QueueTestServer::jobsReply(socket, true);
                // Asking for the address makes the window listen and answer with 44.
                sendType(socket, 43);
            } else if (p.type == 44 && stage == 45) {
                // At stage 43 the address gets no reply, which holds the window in the connecting
                // state.
                sendType(socket, 45);
            }
        };
        dialog->startButton()->click();
        // The address can be sent once the master listens, so its arrival also means that the
        // master exists.
        QTRY_COMPARE_WITH_TIMEOUT(receivedOfType(44), 1, waitMs);
        QVERIFY(dialog->sessionMaster());
        QVERIFY(dialog->sessionMaster()->isListening());
        const QString scene = dialog->temporaryScenePath();
        QVERIFY(QFile::exists(scene));
        if (stage == 45) {
            // The network API is created on 45, which may still be on its way when 44 has been
            // seen.
            QTRY_VERIFY_WITH_TIMEOUT(dialog->networkApi(), waitMs);
            QCOMPARE(dialog->statusText(), QString("Realtime Network Rendering loading scene"));
            QVERIFY(dialog->startButton()->isEnabled());
        } else {
            QCOMPARE(dialog->statusText(), QString("Realtime Network Rendering slaves connecting"));
            QVERIFY(!dialog->networkApi());
        }
        // Becomes null when the master is destroyed, which shows its deletion and not just that
        // the window has dropped its pointer.
        QPointer<RTNetwork> master = dialog->sessionMaster();
        if (ending == "47") {
            sendType(peer, 47);
        } else if (ending == "48") {
            auto *error = new XMLPacket(48);
            (*error)["error"] = QStringLiteral("the farm is busy");
            peer->send(error);
        } else {
            // The queue goes away without a word, so the window has to clean up from the lost
            // connection.
            peer->disconnectFromServer();
        }
        // The master's deletion marks the ending as handled; the checks after it don't wait, so
        // they must hold by the same moment.
        QTRY_VERIFY_WITH_TIMEOUT(!master, waitMs);
        QVERIFY(!dialog->networkApi());
        QCOMPARE(dialog->statusText(), status);
        QCOMPARE(started.count(), 0);
        QCOMPARE(ended.count(), 0);
        QCOMPARE(dialog->startButton()->text(), QString("Start Session"));
        QVERIFY(!QFile::exists(scene));
    }

    // Packets out of order or of the wrong shape change nothing they should not.
    void lyingQueue_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("clusters");
        QTest::newRow("loading before any master") << 45 << QVariant();
        // A number can't be read as a list of names. The window takes it as an empty list, so the
        // rows it had are gone.
        QTest::newRow("cluster list of a number") << 52 << QVariant(42);
        QTest::newRow("unknown type") << 99 << QVariant();
        QTest::newRow("end without session") << 47 << QVariant();
    }
    void lyingQueue()
    {
        QFETCH(int, type);
        QFETCH(QVariant, clusters);
        auto dialog = windowWithClusters();
        QVERIFY(dialog);
        QSignalSpy started(dialog.get(), &PRealtimeNetworkDialog::networkRTSessionStarted);
        QSignalSpy ended(dialog.get(), &PRealtimeNetworkDialog::networkRTSessionEnded);
        // The error text must still be there after the stray end: a 47 without a session must not
        // clear the status.
        if (type == 47) {
            // A late end of a session ended here already leaves what the window shows.
            auto *error = new XMLPacket(48);
            (*error)["error"] = QStringLiteral("earlier");
            peer->send(error);
        }
        auto *packet = new XMLPacket(type);
        // Rows without a value send the packet with no "clusters" key.
        if (clusters.isValid())
            (*packet)["clusters"] = clusters;
        peer->send(packet);
        // A packet of no known type behind it: once that is handled, so is the one before.
        peer->send(new XMLPacket(99));
        // One connection keeps its packets in order, so the message for the trailing 99 comes
        // after the tested packet. The row that tests 99 itself logs the text twice.
        QTRY_COMPARE_WITH_TIMEOUT(loggedCount("Unknown packet received"), type == 99 ? 2 : 1, waitMs);
        QVERIFY(!dialog->sessionMaster());
        QVERIFY(!dialog->networkApi());
        QCOMPARE(started.count(), 0);
        QCOMPARE(ended.count(), 0);
        QVERIFY(!dialog->isSessionRunning());
        if (type == 52)
            QCOMPARE(dialog->clusterList()->count(), 0);
        if (type == 47)
            QCOMPARE(dialog->statusText(), QString("An error occured: earlier"));
        // The two rows from windowWithClusters() stay for the other packet types.
        QCOMPARE(dialog->clusterList()->count() > 0, type != 52);
    }

    // The address the slaves are told is one of this machine's running, non-loopback IPv4
    // addresses; the loopback only when there is none.
    void masterAddress()
    {
        const QString address = PRealtimeNetworkDialog::localIPv4Address();
        // otherExists notes that a usable address was seen, isOwn that one of them is the address
        // the window chose.
        bool otherExists = false, isOwn = false;
        for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
            const auto flags = interface.flags();
            // An interface can be up without a working link, so both flags are required.
            const bool running = (flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning);
            for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
                if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                    continue;
                if (running && !entry.ip().isLoopback()) {
                    otherExists = true;
                    // Stays true after the first match, because a machine may have several such
                    // addresses and the window may pick any of them.
                    isOwn = isOwn || entry.ip().toString() == address;
                }
            }
        }
        if (otherExists)
            QVERIFY2(isOwn, qPrintable(address));
        else
            QCOMPARE(address, QString("127.0.0.1"));
    }

    // A whole session: two of our slaves connect to the window's master, load the scene, and
    // the view takes the network frames; a stop by the button or a lost queue ends it.
    void sessionRunsAndEnds_data()
    {
        QTest::addColumn<bool>("queueCloses");
        QTest::newRow("Stop Session") << false;
        QTest::newRow("queue closed") << true;
    }
    void sessionRunsAndEnds()
    {
        QFETCH(bool, queueCloses);
        auto dialog = windowWithClusters();
        QVERIFY(dialog);
        QSignalSpy started(dialog.get(), &PRealtimeNetworkDialog::networkRTSessionStarted);
        QSignalSpy ended(dialog.get(), &PRealtimeNetworkDialog::networkRTSessionEnded);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        // Declared after the work folder and so destroyed before it. When a check fails and the
        // test returns early, the QProcess destructors kill the slaves before their folders are
        // removed.
        std::vector<std::unique_ptr<QProcess>> slaves;
        // Reading a process takes its output away, so each slave has a buffer that keeps what came
        // earlier. The vector is sized here because slaveOutput() appends to an existing entry.
        std::vector<QByteArray> outputs(2);
        QString sentScene;
        QStringList textures;
        onPacket = [&](LocalStateConnection *socket, const ReceivedPacket &p) {
            if (p.type == 27) {
                const QueueJobExtended job = p.values.value("jobs").toList().value(0).value<QueueJobExtended>();
                sentScene = job.file;
                textures = job.textures;
                QueueTestServer::jobsReply(socket, true);
                sendType(socket, 43);
            } else if (p.type == 44) {
                // As the queue does: the scene in each slave's folder, the slaves started.
                for (int i = 0; i < 2; ++i) {
                    const QString folder = work.filePath(QString("slave-%1").arg(i + 1));
                    QDir().mkpath(folder);
                    // The files go flat into the folder under their bare names, so the slave finds
                    // them without the paths of the master's side.
                    for (const QString &file : QStringList{sentScene} + textures)
                        QFile::copy(file, QDir(folder).filePath(QFileInfo(file).fileName()));
                    // The token is unsigned 64 bit and comes as text; toULongLong() keeps its full
                    // range. The slaves get the ids 1 and 2.
                    slaves.push_back(startSlave(quint16(p.values.value("port").toInt()),
                                                p.values.value("token").toString().toULongLong(), i + 1, folder));
                }
            }
        };
        dialog->startButton()->click();
        // No second start, and no stop, while the job is being set up.
        QVERIFY(!dialog->startButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(int(slaves.size()), 2, waitMs);
        const ReceivedPacket address = lastOfType(44);
        QCOMPARE(address.values.value("host").toString(), PRealtimeNetworkDialog::localIPv4Address());
        // The fixture asks for port 0, meaning any free one, so the packet must carry the port the
        // system really gave.
        QCOMPARE(address.values.value("port").toInt(), int(dialog->sessionMaster()->serverPort()));
        QCOMPARE(address.values.value("token").toString(), QString::number(dialog->sessionMaster()->sessionToken()));
        // The second slave's output isn't read until the first has connected. Nothing is lost by
        // that, since unread output stays buffered in its QProcess.
        QTRY_VERIFY_WITH_TIMEOUT(slaveOutput(*slaves[0], outputs[0]).contains("connected") &&
                                     slaveOutput(*slaves[1], outputs[1]).contains("connected"),
                                 sessionWaitMs);
        QCOMPARE(int(dialog->sessionMaster()->slaves().size()), 2);
        // The diagnostics get the master when the session runs, not when the slaves have
        // connected.
        QVERIFY(!dialog->diagnosticsDialog()->sessionMaster());
        // Sent by the test, after both slaves have reported, because the window takes 45 as the
        // word that they are there.
        sendType(peer, 45);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->networkApi(), waitMs);
        // Initialising the network API sent the scene's name to the slaves.
        QTRY_VERIFY_WITH_TIMEOUT(slaveOutput(*slaves[0], outputs[0]).contains("loading " +
                                                                              QFileInfo(sentScene).fileName().toUtf8()),
                                 sessionWaitMs);
        // Comes after the scene is loaded on the slaves, hence the long limit.
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, sessionWaitMs);
        // The signal carries the API that the render context switches to. The cast gives both
        // sides of the comparison the same type.
        QCOMPARE(started.at(0).at(0).value<orvRT_api *>(), static_cast<orvRT_api *>(dialog->networkApi()));
        QVERIFY(dialog->isSessionRunning());
        QCOMPARE(dialog->statusText(), QString("RT Session running"));
        QCOMPARE(dialog->startButton()->text(), QString("Stop Session"));
        QVERIFY(dialog->diagnosticsButton()->isEnabled());
        QCOMPARE(dialog->diagnosticsDialog()->sessionMaster(), dialog->sessionMaster());
        // The scene has been read by every slave: it is no longer kept.
        QVERIFY(!QFile::exists(sentScene));

        // The view reads the assembled network frames.
        PRenderContext *render = session->hub()->renderContext;
        // The switch goes through the connection the fixture makes between the window's signal and
        // the render context.
        QCOMPARE(render->generalApi, static_cast<orvRT_api *>(dialog->networkApi()));
        // Created after the start, so it counts frames finished from here on.
        QSignalSpy complete(dialog->sessionMaster()->frameBuffer(), &FrameBuffer::newCompleteFrame);
        // A second complete frame shows that rendering goes on after the first.
        QTRY_VERIFY_WITH_TIMEOUT(complete.count() >= 2, sessionWaitMs);
        QCOMPARE(render->generalApi->get_display_frame(false), dialog->sessionMaster()->frontFrame());

        QPointer<RTNetwork> master = dialog->sessionMaster();
        if (queueCloses) {
            peer->disconnectFromServer();
            QTRY_COMPARE_WITH_TIMEOUT(dialog->statusText(), QString("Disconnected from Queue"), waitMs);
        } else {
            // The same button that started the session; its text now reads "Stop Session".
            dialog->startButton()->click();
            QTRY_COMPARE_WITH_TIMEOUT(receivedOfType(46), 1, waitMs);
            QCOMPARE(dialog->statusText(), QString());
        }
        // One end for one start, whichever way it came. The master, the API and the buttons are
        // checked without a further wait, so the window has to finish its clean-up in the same
        // step.
        QCOMPARE(ended.count(), 1);
        QVERIFY(!master);
        QVERIFY(!dialog->networkApi());
        QVERIFY(!dialog->isSessionRunning());
        QCOMPARE(dialog->startButton()->text(), QString("Start Session"));
        QVERIFY(!dialog->diagnosticsButton()->isEnabled());
        QVERIFY(!dialog->diagnosticsDialog()->sessionMaster());
        // The view must not keep the network API, which has just been destroyed.
        QCOMPARE(render->generalApi, render->localApi());
        // Without their master the slaves end.
        for (auto &slave : slaves) {
            // Nothing terminates the slaves here; they have to notice the lost master and leave by
            // themselves.
            QVERIFY(slave->waitForFinished(sessionWaitMs));
            // NormalExit rules out a crash or a kill; the exit code itself is not compared.
            QCOMPARE(slave->exitStatus(), QProcess::NormalExit);
        }
    }

    void diagnosticsWithoutSession()
    {
        // Stands alone, without the window that would hand it a master.
        PRealtimeNetworkDiagnosticsDialog diagnostics;
        diagnostics.show();
        // The refresh timer runs while the dialog is shown, with or without a session.
        QVERIFY(diagnostics.statisticsTimer().isActive());
        QCOMPARE(diagnostics.fpsText(), QString());
        QCOMPARE(diagnostics.slaveTable()->topLevelItemCount(), 0);
        QCOMPARE(diagnostics.slaveTable()->columnCount(), 7);
        QVERIFY(diagnostics.autoLoadBalanceBox()->isChecked());
        QVERIFY(!diagnostics.syncFramesBox()->isChecked());
        QVERIFY(!diagnostics.showRegionsBox()->isChecked());
        // The switches do nothing without a session, and nothing breaks.
        diagnostics.autoLoadBalanceBox()->click();
        diagnostics.syncFramesBox()->click();
        diagnostics.loadBalanceButton()->click();
        // Escape hides the dialog without its close button, and the timer has to stop on that way
        // too.
        QTest::keyClick(&diagnostics, Qt::Key_Escape);
        QVERIFY(!diagnostics.isVisible());
        QVERIFY(!diagnostics.statisticsTimer().isActive());
    }

    // Two slaves in the table, a sorted column kept through the refresh, and the balancing that
    // follows camera moves switched off and on.
    void diagnosticsOfASession()
    {
        auto dialog = windowWithClusters();
        QVERIFY(dialog);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        std::vector<std::unique_ptr<QProcess>> slaves;
        QString sentScene;
        QStringList textures;
        // The same part of the queue as in sessionRunsAndEnds(): accept the job, ask for the
        // address, copy the files and start two slaves.
        onPacket = [&](LocalStateConnection *socket, const ReceivedPacket &p) {
            if (p.type == 27) {
                const QueueJobExtended job = p.values.value("jobs").toList().value(0).value<QueueJobExtended>();
                sentScene = job.file;
                textures = job.textures;
                QueueTestServer::jobsReply(socket, true);
                sendType(socket, 43);
            } else if (p.type == 44) {
                for (int i = 0; i < 2; ++i) {
                    const QString folder = work.filePath(QString("slave-%1").arg(i + 1));
                    QDir().mkpath(folder);
                    for (const QString &file : QStringList{sentScene} + textures)
                        QFile::copy(file, QDir(folder).filePath(QFileInfo(file).fileName()));
                    slaves.push_back(startSlave(quint16(p.values.value("port").toInt()),
                                                p.values.value("token").toString().toULongLong(), i + 1, folder));
                }
            }
        };
        QSignalSpy started(dialog.get(), &PRealtimeNetworkDialog::networkRTSessionStarted);
        dialog->startButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(int(slaves.size()), 2, waitMs);
        // The size is tested first, so at(0) and at(1) are not reached before both slaves are
        // listed. This waits for their frame connections, which carry the images, not for the
        // printed word.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->sessionMaster() && dialog->sessionMaster()->slaves().size() == 2 &&
                                     dialog->sessionMaster()->slaves().at(0)->hasFrameConnection() &&
                                     dialog->sessionMaster()->slaves().at(1)->hasFrameConnection(),
                                 sessionWaitMs);
        sendType(peer, 45);
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, sessionWaitMs);
        // A plain pointer, good until the session is stopped near the end of the test.
        RTNetwork *master = dialog->sessionMaster();
        QSignalSpy complete(master->frameBuffer(), &FrameBuffer::newCompleteFrame);
        // Finished frames come first, so that the frame rate and the bands have values to show.
        QTRY_VERIFY_WITH_TIMEOUT(complete.count() >= 2, sessionWaitMs);

        // The table and the rate are filled when the dialog opens; the checks below don't wait for
        // the timer.
        dialog->diagnosticsButton()->click();
        PRealtimeNetworkDiagnosticsDialog *diagnostics = dialog->diagnosticsDialog();
        QVERIFY(diagnostics->isVisible());
        QTreeWidget *table = diagnostics->slaveTable();
        QCOMPARE(table->topLevelItemCount(), 2);
        QVERIFY(diagnostics->fpsText().startsWith("FPS: "));
        // The bands of the two split the image between them.
        QSet<QString> starts;
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(table->topLevelItem(i)->text(0), QString("127.0.0.1"));
            // Column 4 holds where a slave's band begins. Two different values with one of them 0
            // mean that one band starts at the image's edge and the other further in.
            starts << table->topLevelItem(i)->text(4);
        }
        QVERIFY(starts.contains("0"));
        QCOMPARE(starts.size(), 2);

        table->sortByColumn(4, Qt::DescendingOrder);
        // Called directly instead of waiting for the timer. A refresh that refills the table must
        // put the user's sorting back.
        diagnostics->onStatisticsTimeout();
        QCOMPARE(table->topLevelItemCount(), 2);
        QVERIFY(table->isSortingEnabled());
        QCOMPARE(table->header()->sortIndicatorSection(), 4);
        // In descending order the band that starts at 0 comes last. With starts of 0 and 300, for
        // example, the rows would read 300, 0.
        QCOMPARE(table->topLevelItem(1)->text(4), QString("0"));
        QVERIFY(table->topLevelItem(0)->text(4).toInt() > 0);

        // Balancing after camera moves, on and then off. It comes once two seconds have gone
        // since the last one; the moves go on for longer than that.
        orvRT_api *api = dialog->networkApi();
        PCameraRecord camera;
        // Starting from the camera in use keeps the moves tiny and the view valid.
        QVERIFY(api->get_camera(nullptr, &camera));
        // Moves the camera about five times a second until the condition holds or the time is up,
        // and tells which of the two it was. The clock is read between moves, so it may run about
        // 200 ms over.
        auto moveFor = [&](int ms, const std::function<bool()> &until) {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < ms) {
                // The position has to differ each time for the call to count as a move.
                camera.position[0] += 0.001f;
                api->set_active_camera(&camera);
                // Also runs the event loop between two moves, so frames and timers go on.
                if (QTest::qWaitFor(until, 200))
                    return true;
            }
            return false;
        };
        const QString balancing = QStringLiteral("Refreshing load balance");
        // Messages from before the moves must not count.
        logged.clear();
        QVERIFY(moveFor(sessionWaitMs, [&] { return loggedCount(balancing) > 0; }));
        diagnostics->autoLoadBalanceBox()->click();
        // The box acts on the master at once, and so it does when switched back on below.
        QVERIFY(!master->autoLoadBalance);
        logged.clear();
        // Three seconds is longer than the two-second gap, so with the switch on a balancing would
        // have come due. The log was cleared just before, which makes a single line enough to
        // fail.
        QVERIFY(!moveFor(3000, [&] { return loggedCount(balancing) > 0; }));
        // The button balances whatever the switch says.
        diagnostics->loadBalanceButton()->click();
        // The log is still empty from the clear above, and the balancing happens within the click,
        // so the count is exactly 1.
        QCOMPARE(loggedCount(balancing), 1);
        diagnostics->autoLoadBalanceBox()->click();
        QVERIFY(master->autoLoadBalance);

        // Each box is switched on and off again during a live session. Nothing is compared; the
        // session has to survive it, and both end as they began.
        diagnostics->syncFramesBox()->click();
        diagnostics->showRegionsBox()->click();
        diagnostics->syncFramesBox()->click();
        diagnostics->showRegionsBox()->click();

        // The session's end closes the diagnostics and empties them.
        dialog->startButton()->click();
        QVERIFY(!diagnostics->isVisible());
        QVERIFY(!diagnostics->sessionMaster());
        // Shown once more, now without a master, to see that no figures of the old session come
        // back. From here on the master pointer must not be used.
        diagnostics->show();
        QCOMPARE(diagnostics->slaveTable()->topLevelItemCount(), 0);
        QCOMPARE(diagnostics->fpsText(), QString());
        diagnostics->close();
        // The slaves leave by themselves once the master is gone. Waiting for them keeps their
        // work folder in place until they have finished.
        for (auto &slave : slaves)
            QVERIFY(slave->waitForFinished(sessionWaitMs));
    }
};

QTEST_MAIN(TestRealtimeNetworkDialog)
#include "test_realtime_network_dialog.moc"
