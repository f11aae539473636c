// Whole real-time network sessions on this machine, three programs talking over loopback:
// the window in this process, our queue program and two of our render slaves that it starts.
// The network frame must equal a local render of the same view, a camera move must reach
// both slaves, a slave lost mid-session leaves the other rendering, and a stop leaves no
// process behind. A slave never follows a scene path out of its work folder.
#include "../common/frame_compare.h"
#include "../common/screenshot.h"
#include "../engine_ops/ops_fixture.h"
#include "queue/LocalSocket.h"
#include "queue/QueueJob.h"
#include "rtnetwork_api/FrameBuffer.h"
#include "rtnetwork_api/RTNetwork.h"
#include "rtnetwork_api/RTSlave.h"
#include "rtnetwork_api/orvRT_network_api.h"
#include "rtnr/PRealtimeNetworkDiagnosticsDialog.h"
#include "rtnr_fixture.h"

#include <QPainter>
#include <QListWidget>
#include <QLocalSocket>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <cmath>
#include <thread>
#include <vector>

namespace {
// Both the reference and the network frame use this size. meanDifference takes one width and
// height for its two frames, and the band check after a slave is lost expects yMax to equal this
// height.
constexpr int width = 160, height = 120;
// Passes accumulated before the frames are compared.
constexpr int passes = 64;

// Filled by collectMessages for the whole run. A case that searches it clears it first, so lines
// of earlier cases cannot match.
QStringList logged;
QtMessageHandler previousHandler = nullptr;

// Records messages of every type but passes debug messages no further, so they can be searched
// without filling the test output.
void collectMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    logged << text;
    if (previousHandler && type != QtDebugMsg)
        previousHandler(type, context, text);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and the cases rely on it:
// initTestCase starts the one queue process, sessionThroughOurQueue must leave it running, and
// queueEndingStopsTheSlaves ends it. The slave cases after that start slaves of their own and need
// no queue.
class TestRealtimeNetworkSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<SessionHub> session;
    // Prepared in renderReference. The work folder case copies its startup scene later, so it too
    // depends on initTestCase having run.
    ApiStartupFolders folders;
    std::vector<unsigned char> localFrame;
    // Read from the startup scene, shifted sideways in renderReference and later sent to the
    // slaves, so both renders share one view.
    PCameraRecord camera;
    QTemporaryDir queueData;
    // The dialogs and the queue program must be given the same name, or they would not meet.
    QString pipe;
    std::unique_ptr<QProcess> queue;

    // The same view rendered here by a local render API of its own.
    bool renderReference()
    {
        if (!folders.prepare("<renderthreads>3</renderthreads>\n"))
            return false;
        // The environment the start-up scene names, as the program and the slaves find it.
        orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
        // Lives for this function alone. What outlasts it is the copied frame and the camera
        // record.
        orvRT_local_api api;
        orvRT_init_args a = folders.initArgs(folders.startupScene);
        if (api.init(&a, nullptr) != ORV_RT_OK || api.parse_scene(nullptr) != ORV_RT_OK ||
            api.setup(true) != ORV_RT_OK || !api.realtime_renderer())
            return false;
        // The renderer is switched when the scene's sampler is not already the real-time one; a
        // failed switch ends the reference render.
        if (orv_get_image_sampler(api.get_scene()) != api.realtime_renderer()->sampler &&
            !orv_use_renderer(api.get_scene(), "rtrt_fast"))
            return false;
        api.set_resolution(width, height);
        if (!api.get_camera(nullptr, &camera))
            return false;
        // A view of its own, so that the network frame only matches once the camera reached
        // the slaves.
        camera.position[0] += 0.3f * camera.direction[2];
        // Together the two steps add (0.3 dz, 0, -0.3 dx), which is at right angles to the view
        // direction, so the camera slides sideways at the same height. Looking along (0, 0, 1),
        // for example, it moves by 0.3 in x and not at all in z.
        camera.position[2] -= 0.3f * camera.direction[0];
        if (!api.set_active_camera(&camera) || !api.start_rendering() || !api.sync())
            return false;
        orvRT_renderer *r = api.realtime_renderer();
        // This first fetch is not counted; the loop below counts just the frames that arrive after
        // it.
        api.get_display_frame(true);
        int taken = 0;
        const unsigned char *frame = nullptr;
        QDeadlineTimer deadline(sessionWaitMs);
        // The loop ends once taken exceeds passes, so with 64 passes it collects 65 frames. A null
        // frame is not counted: the thread yields and tries again until the deadline.
        while (taken <= passes && !deadline.hasExpired()) {
            if (r->new_frame.load() != 0)
                if (const unsigned char *f = api.get_display_frame(true)) {
                    frame = f;
                    ++taken;
                    continue;
                }
            std::this_thread::yield();
        }
        // Reaching the deadline counts as failure. Past this check at least one frame was taken,
        // so the pointer copied below is not null.
        if (taken <= passes)
            return false;
        // Copied before the api is stopped and cleaned up, so the reference does not depend on the
        // api's own buffer.
        localFrame = copyFrame(frame, width, height);
        api.stop_rendering();
        api.cleanup();
        // A nearly black reference is refused, because a network frame that is also black would
        // match it and prove nothing.
        return meanLevel(localFrame) > 10.0;
    }

    // Writes the cluster file, starts the queue program with it and returns true once the queue
    // accepts a connection on its pipe.
    bool startQueue()
    {
        const QString clusters = queueData.filePath("clusters.json");
        QFile file(clusters);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // One cluster of two slaves with 2 cores each. The dialog adds them up, 2 + 2, and lists
        // "pair (4 cores)"; later each slave must report 2.
        file.write(R"({"clusters": [{"name": "pair", "slaves": [{"cores": 2}, {"cores": 2}]}]})");
        // Closed before the queue starts, so the whole text is in the file when the program reads
        // it.
        file.close();
        queue = std::make_unique<QProcess>();
        queue->setProcessChannelMode(QProcess::ForwardedChannels);
        // The slave timeout is passed in whole seconds, so the wait in milliseconds is divided by
        // 1000; 30000 would become 30.
        queue->start(QStringLiteral(PRISMEL_BINARY_DIR "/bin/prismel_network_queue"),
                     {"--pipe", pipe, "--clusters", clusters, "--data", queueData.filePath("data"), "--slave",
                      QStringLiteral(PRISMEL_BINARY_DIR "/bin/prismel_rtslave"), "--slave-timeout",
                      QString::number(sessionWaitMs / 1000)});
        if (!queue->waitForStarted(sessionWaitMs))
            return false;
        // A started process may not be listening yet, so a new socket tries the pipe for up to 100
        // ms per round until one connects. Each probe is dropped at the end of its round.
        return QTest::qWaitFor(
            [&] {
                QLocalSocket probe;
                probe.connectToServer(LocalSocket::localServerName(pipe));
                return probe.waitForConnected(100);
            },
            sessionWaitMs);
    }

    // The queue keeps a folder here for each running session. A missing directory gives an empty
    // list too, so "no sessions" holds whether or not the parent folder exists.
    QStringList sessionFolders() const
    {
        return QDir(queueData.filePath("data/realtime")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        registerQueueJobTypes();
        previousHandler = qInstallMessageHandler(collectMessages);
        QVERIFY(queueData.isValid());
        QVERIFY(renderReference());
        session = std::make_unique<SessionHub>();
        QVERIFY(session->start());
        pipe = queueData.filePath("queue-pipe");
        // Set before the first dialog is asked for, as the dialogs reach the queue under this
        // name.
        PQueueProgressDialog::setPipeName(pipe);
        QVERIFY(startQueue());
    }

    void cleanupTestCase()
    {
        // The pointer is null if the start-up stopped before the queue, and the process has
        // normally ended by now in queueEndingStopsTheSlaves, so both are checked.
        if (queue && queue->state() != QProcess::NotRunning) {
            queue->terminate();
            QVERIFY(queue->waitForFinished(sessionWaitMs));
        }
        // Destroyed while collectMessages is still installed, so messages from the teardown pass
        // through it as well.
        session.reset();
        qInstallMessageHandler(previousHandler);
    }

    void sessionThroughOurQueue()
    {
        auto dialog = session->dialog();
        dialog->show();
        dialog->sendSlaveClusterRequest();
        QTRY_COMPARE_WITH_TIMEOUT(dialog->clusterList()->count(), 1, sessionWaitMs);
        QCOMPARE(dialog->clusterList()->item(0)->text(), QString("pair (4 cores)"));
        dialog->clusterList()->item(0)->setSelected(true);
        // The spies exist before the click, so a signal sent during the click is counted too.
        QSignalSpy started(dialog.get(), &PRealtimeNetworkDialog::networkRTSessionStarted);
        QSignalSpy ended(dialog.get(), &PRealtimeNetworkDialog::networkRTSessionEnded);
        dialog->startButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, sessionWaitMs);
        QCOMPARE(dialog->statusText(), QString("RT Session running"));
        const qint64 queuePid = queue->processId();
        // These process ids are kept to the end of the case: the first one is killed later, and
        // both must be gone after the stop.
        QList<qint64> slaves = childProcesses(queuePid, "prismel_rtslave");
        QCOMPARE(slaves.size(), 2);
        QCOMPARE(sessionFolders().size(), 1);

        RTNetwork *master = dialog->sessionMaster();
        QCOMPARE(int(master->slaves().size()), 2);
        orvRT_api *api = dialog->networkApi();
        QCOMPARE(session->hub()->renderContext->generalApi, api);
        int completeFrames = 0;
        connect(master->frameBuffer(), &FrameBuffer::newCompleteFrame, this, [&] { ++completeFrames; });
        // Waits for a number of further frames, counted from now: with 10 complete frames so far,
        // frames(64) returns at 74. qWaitFor runs the event loop meanwhile, which lets the frames
        // arrive and the counter rise.
        auto frames = [&](int count) {
            const int target = completeFrames + count;
            return QTest::qWaitFor([&] { return completeFrames >= target; }, sessionWaitMs);
        };

        // A camera set while another is in flight waits for the next complete frame and goes
        // out then; the frames after it are of the new camera.
        auto setCamera = [&](const PCameraRecord &record) {
            return api->set_active_camera(&record) || frames(1);
        };

        // A fixed view at the reference's size: the assembled frame equals the local render.
        api->set_resolution(width, height);
        QVERIFY(setCamera(camera));
        QVERIFY(frames(passes));
        const double difference = meanDifference(copyFrame(master->frontFrame(), width, height),
                                                 localFrame, width, height);
        qInfo("Two slaves through the queue: mean difference to the local render %.2f", difference);
        // The two renders are made separately, so they are compared with a tolerance and not byte
        // for byte.
        QVERIFY2(difference < 4.0, qPrintable(QString::number(difference)));

        // A camera move reaches both slaves: each sends bands rendered for it.
        PCameraRecord moved = camera;
        moved.position[1] += 0.2f;
        QVERIFY(setCamera(moved));
        // Frame ids tell which camera a band belongs to. If this id is 5, slaves at 5 and 4 keep
        // the wait going until the second one also reaches 5. The list size is tested first in
        // each round, since at(1) needs two slaves.
        const quint32 moveId = master->currentFrameId();
        QTRY_VERIFY_WITH_TIMEOUT(master->slaves().size() == 2 && master->slaves().at(0)->lastFrameId >= moveId &&
                                     master->slaves().at(1)->lastFrameId >= moveId,
                                 sessionWaitMs);
        // The reference still shows the old view, so after the move the network frame must match
        // it worse than before.
        QVERIFY(meanDifference(copyFrame(master->frontFrame(), width, height), localFrame, width, height) > difference);

        // The window with its diagnostics during the session, for a look.
        dialog->diagnosticsButton()->click();
        PRealtimeNetworkDiagnosticsDialog *diagnostics = dialog->diagnosticsDialog();
        QTRY_COMPARE_WITH_TIMEOUT(diagnostics->slaveTable()->topLevelItemCount(), 2, sessionWaitMs);
        // Each slave reports the threads it renders with, and its frame rate once a second.
        for (RTSlave *slave : master->slaves())
            QCOMPARE(slave->cores, 2);
        QTRY_VERIFY_WITH_TIMEOUT(master->slaves().at(0)->fps > 0.0f && master->slaves().at(1)->fps > 0.0f,
                                 sessionWaitMs);
        // Called directly so that the table holds current figures when the windows are grabbed.
        diagnostics->onStatisticsTimeout();
        {
            const QImage left = dialog->grab().toImage(), right = diagnostics->grab().toImage();
            // As wide as both windows together and as high as the taller one; the white fill shows
            // below the shorter one.
            QImage both(left.width() + right.width(), qMax(left.height(), right.height()), QImage::Format_RGB32);
            both.fill(Qt::white);
            QPainter painter(&both);
            painter.drawImage(0, 0, left);
            painter.drawImage(left.width(), 0, right);
            painter.end();
            QVERIFY(QDir().mkpath(screenshotFolder()));
            QVERIFY(both.save(QDir(screenshotFolder()).filePath("realtime_network_session.png")));
        }

        // A slave killed mid-session is dropped; the other renders whole frames on.
        QVERIFY(::kill(pid_t(slaves.first()), SIGKILL) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(int(master->slaves().size()), 1, sessionWaitMs);
        QVERIFY(dialog->isSessionRunning());
        // The slave that is left must take over the lost one's band: its range now runs from 0 to
        // 120, the whole frame.
        QCOMPARE(master->slaves().first()->yMin, 0);
        QCOMPARE(master->slaves().first()->yMax, height);
        // Back to the reference camera, as the moved view could not match localFrame. A full set
        // of passes follows before the comparison.
        QVERIFY(setCamera(camera));
        QVERIFY(frames(passes));
        QVERIFY(meanDifference(copyFrame(master->frontFrame(), width, height), localFrame, width, height) < 4.0);
        QTRY_COMPARE_WITH_TIMEOUT(childProcesses(queuePid, "prismel_rtslave").size(), 1, sessionWaitMs);

        // Stop: the queue stops the slave that is left and clears the work folders.
        dialog->startButton()->click();
        // Compared without waiting: the session must have ended by the time click() returns.
        QCOMPARE(ended.count(), 1);
        QCOMPARE(session->hub()->renderContext->generalApi, session->hub()->renderContext->localApi());
        QTRY_VERIFY_WITH_TIMEOUT(childProcesses(queuePid, "prismel_rtslave").isEmpty(), sessionWaitMs);
        for (qint64 pid : slaves)
            QVERIFY(!processAlive(pid));
        QTRY_VERIFY_WITH_TIMEOUT(sessionFolders().isEmpty(), sessionWaitMs);
        // Stopping ends the session but not the queue, which the next case uses again.
        QCOMPARE(queue->state(), QProcess::Running);
    }

    // The queue ending mid-session takes its slaves along and returns the view to local.
    void queueEndingStopsTheSlaves()
    {
        auto dialog = session->dialog();
        dialog->sendSlaveClusterRequest();
        QTRY_COMPARE_WITH_TIMEOUT(dialog->clusterList()->count(), 1, sessionWaitMs);
        dialog->clusterList()->item(0)->setSelected(true);
        QSignalSpy started(dialog.get(), &PRealtimeNetworkDialog::networkRTSessionStarted);
        dialog->startButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, sessionWaitMs);
        // Taken while the queue still runs, because its slaves are looked up as its child
        // processes. After it ends they can be checked by process id alone.
        const QList<qint64> slaves = childProcesses(queue->processId(), "prismel_rtslave");
        QCOMPARE(slaves.size(), 2);
        queue->terminate();
        QVERIFY(queue->waitForFinished(sessionWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->statusText(), QString("Disconnected from Queue"), sessionWaitMs);
        QVERIFY(!dialog->isSessionRunning());
        QCOMPARE(session->hub()->renderContext->generalApi, session->hub()->renderContext->localApi());
        for (qint64 pid : slaves)
            QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), sessionWaitMs);
        QVERIFY(sessionFolders().isEmpty());
    }

    // A command line that cannot name a master or a work folder ends the slave at once.
    void slaveRefusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        // An existing folder, so that the rows using it are refused for the fault they name and
        // not for the folder.
        const QString work = QDir::tempPath();
        QTest::newRow("no host") << QStringList{"--port", "4000", "--folder", work} << QByteArray("1\n");
        QTest::newRow("port 0") << QStringList{"--host", "127.0.0.1", "--port", "0", "--folder", work} << QByteArray("1\n");
        // A TCP port has 16 bits, so 65535 is the highest and 70000 does not fit.
        QTest::newRow("port too large") << QStringList{"--host", "127.0.0.1", "--port", "70000", "--folder", work}
                                        << QByteArray("1\n");
        QTest::newRow("token not a number") << QStringList{"--host", "127.0.0.1", "--port", "4000", "--folder", work}
                                            << QByteArray("x1\n");
        // Empty input: the slave meets the end of its standard input where the token should be.
        QTest::newRow("no token") << QStringList{"--host", "127.0.0.1", "--port", "4000", "--folder", work}
                                  << QByteArray();
        QTest::newRow("no such folder") << QStringList{"--host", "127.0.0.1", "--port", "4000", "--folder",
                                                       "/nonexistent/work"}
                                        << QByteArray("1\n");
        QTest::newRow("negative threads") << QStringList{"--host", "127.0.0.1", "--port", "4000", "--folder", work,
                                                         "--threads", "-3"}
                                          << QByteArray("1\n");
    }
    void slaveRefusesBadArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QProcess slave;
        slave.start(QStringLiteral(PRISMEL_BINARY_DIR "/bin/prismel_rtslave"), arguments);
        slave.write(input);
        // Closes the input after the bytes written above have gone out. Without it a slave waiting
        // for more input might not end.
        slave.closeWriteChannel();
        QVERIFY(slave.waitForFinished(sessionWaitMs));
        // Checked before the exit code, which means something only if the process ended by itself
        // and did not crash.
        QCOMPARE(slave.exitStatus(), QProcess::NormalExit);
        QCOMPARE(slave.exitCode(), 2);
        QVERIFY(slave.readAllStandardOutput().isEmpty());
    }

    void slaveStaysInItsWorkFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("up and out") << "../outside.bip";
        // A placeholder, since the temporary folder does not exist yet when the rows are built.
        // The test puts the real absolute path in its place.
        QTest::newRow("absolute path") << "OUTSIDE";
        // Even a file inside the work folder is refused when its name leads through a subfolder.
        QTest::newRow("into a subfolder") << "sub/inside.bip";
    }
    void slaveStaysInItsWorkFolder()
    {
        QFETCH(QString, name);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString work = root.filePath("work");
        QVERIFY(QDir().mkpath(work + "/sub"));
        // Lies beside the work folder, so "../outside.bip" seen from there names exactly this
        // file.
        const QString outside = root.filePath("outside.bip");
        // Real scenes at every place named, so that only the path rule keeps them out.
        QVERIFY(QFile::copy(QString::fromUtf8(folders.startupScene), outside));
        QVERIFY(QFile::copy(QString::fromUtf8(folders.startupScene), work + "/sub/inside.bip"));
        if (name == "OUTSIDE")
            name = outside;

        RTNetwork master;
        // Port 0 lets the system pick a free port; the slave is then given the one that serverPort
        // reports.
        QVERIFY(master.listen(0));
        QSignalSpy initialized(&master, &RTNetwork::slavesInitialized);
        QSignalSpy aborted(&master, &RTNetwork::sessionAborted);
        auto slave = startSlave(master.serverPort(), master.sessionToken(), 7, work);
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT(slaveOutput(*slave, output).contains("connected"), sessionWaitMs);
        // The scene is sent only after the frame connection stands as well, so the abort below
        // comes from the scene name and not from a half-connected slave.
        QTRY_VERIFY_WITH_TIMEOUT(master.slaves().size() == 1 && master.slaves().first()->hasFrameConnection(),
                                 sessionWaitMs);
        // Cleared after the connection and before the scene is sent, so the error found below
        // belongs to this row.
        logged.clear();
        master.loadScene(name);
        // The session has a single slave, so its refusal ends the whole session, and
        // slavesInitialized must not have been sent.
        QTRY_COMPARE_WITH_TIMEOUT(aborted.count(), 1, sessionWaitMs);
        QCOMPARE(initialized.count(), 0);
        bool reported = false;
        for (const QString &line : logged)
            reported = reported || line.contains("error: Scene file not found in the work folder");
        QVERIFY2(reported, qPrintable(logged.join('\n')));
        // Dropped by the master, the slave ends.
        QTRY_COMPARE_WITH_TIMEOUT(slave->state(), QProcess::NotRunning, sessionWaitMs);
        // The refusal has to come before any loading: the slave's output must not mention it at
        // all.
        QVERIFY2(!slaveOutput(*slave, output).contains("loading"), output.constData());
    }
};

// The cases use widgets, so the main function has to create an application object for them. The
// moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(TestRealtimeNetworkSession)
#include "test_realtime_network_session.moc"
