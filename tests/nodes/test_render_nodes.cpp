// Render nodes in network namespaces of their own, started and fed by our network queue as
// the program drives it over the queue pipe: the cluster list counts the cores of the nodes
// that answer; a real-time session on two nodes assembles bands from both into the frame a
// local render of the same passes gives, and goes on when a node is killed; a node nobody
// reaches at the start is named; an animation's 20 frames come back whole under the job's
// names, also when a node is killed halfway.
#include <QtTest>

#include <QImage>
#include <QHostAddress>
#include <QProcess>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "../common/frame_compare.h"
#include "../common/queue_replies.h"
#include "../engine_ops/ops_fixture.h"
#include "NodeChannel.h"
#include "netns_cluster.h"
#include "queue/LocalConnection.h"
#include "queue/Packet.h"
#include "queue/QueueJob.h"
#include "rtnetwork_api/FrameBuffer.h"
#include "rtnetwork_api/RTNetwork.h"
#include "rtnetwork_api/RTSlave.h"

namespace {
// Upper bound of each wait below; a wait ends as soon as its condition holds.
constexpr int waitMs = 60000 * PRISMEL_TEST_TIME_SCALE;
// The local render and the sessions share this size, since their frames are compared pixel by
// pixel.
constexpr int width = 160, height = 120;
// Used for the CPUs and threads of a node, for the cores in the cluster file and for the local
// render. The core counts that the tests expect follow from it.
constexpr int threadsPerNode = 2;
constexpr int passes = 64;
// The scene settings in animationComesBackWhole spell this out as 20 frames, 0 to 19; change them
// together.
constexpr int animationFrames = 20;
const QString environment = QStringLiteral(PRISMEL_BINARY_DIR "/share/prismel/environments/Studio 2k.hdr");


// The master listens on every interface: a node's IPv4 address comes as an IPv6-mapped one.
QString ipv4(const QString &address)
{
    bool ok = false;
    const quint32 v4 = QHostAddress(address).toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address;
}

// A file that cannot be opened reads as empty. The search through /proc counts on this, as a
// process may end between the listing and the reading.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The CPUs this test may use, so that each node gets a few of its own.
QStringList cpuSets(int nodes, int each)
{
    const QList<int> cpus = NetnsCluster::allowedCpus();
    QStringList sets;
    for (int n = 0; n < nodes; ++n) {
        QStringList list;
        // The index wraps when there are too few CPUs: with 0, 1 and 2 for two nodes of two, the
        // sets are "0,1" and "2,0". With no CPUs known the sets are empty strings.
        for (int k = 0; k < each && !cpus.isEmpty(); ++k)
            list << QString::number(cpus.at((n * each + k) % cpus.size()));
        sets << list.join(',');
    }
    return sets;
}
} // namespace

// The tests share one cluster, one queue process and one pipe connection, and they run in the
// order written. Replies are only ever appended, so each request notes the length of the list
// first and looks from there on. A test that kills a node starts it again at its end, because the
// next test needs it.
class TestRenderNodes : public QObject {
    Q_OBJECT
    std::unique_ptr<NetnsCluster> cluster;
    QTemporaryDir home;
    OpsMessageLog log;
    ApiStartupFolders folders;
    // The reference picture, rendered once in initTestCase; the session test compares its frames
    // with it.
    std::vector<unsigned char> localFrame;
    // The moved camera of the local render. beginSession() gives the same one to the nodes,
    // without which the pictures could not match.
    PCameraRecord camera;
    QStringList cpus;
    std::unique_ptr<QProcess> queue;
    // All that the queue has written to its error output. Only the animation test clears it, so
    // counts taken before that cover all the earlier sessions.
    QByteArray queueLog;
    std::unique_ptr<LocalConnection> connection;
    QueueReplies replies;

    QString sceneFile() const { return home.filePath("scenes/startup.bip"); }

    bool startNode(int i)
    {
        // The folder and the CPUs depend on the index alone, so a node started again after a kill
        // finds the folder it had before.
        return cluster->startNode(i, PRISMEL_BINARY_DIR "/bin/prismel_render_node", home.filePath("cluster.key"),
                                  home.filePath(QStringLiteral("node%1").arg(i)), cpus.value(i), threadsPerNode,
                                  waitMs);
    }

    // The index of the first reply of the type from `from` on, -1 when none came in time.
    int waitForReply(int type, qsizetype from = 0, int ms = waitMs)
    {
        // Take `from` before sending the request, or an older reply of the same type is found.
        // With ms at 0 only what has already come is considered, without waiting for later
        // replies.
        int found = -1;
        (void)QTest::qWaitFor([&] { return (found = findQueueReply(replies, type, from)) >= 0; }, ms);
        return found;
    }

    bool queueLogHas(const QByteArray &a, const QByteArray &b = {}, int ms = waitMs)
    {
        // The whole log is split again on each poll, because a line may arrive in two pieces. An
        // omitted second text is empty, and every line contains that.
        return QTest::qWaitFor([&] {
            for (const QByteArray &line : queueLog.split('\n'))
                if (line.contains(a) && line.contains(b))
                    return true;
            return false;
        }, ms);
    }

    void sendJob(const QueueJobExtended &job) { sendQueueJob(connection.get(), job); }

    // The master's side of one session. It counts the complete frames from its construction on.
    struct Session {
        RTNetwork master;
        int completeFrames = 0;
        Session()
        {
            QObject::connect(master.frameBuffer(), &FrameBuffer::newCompleteFrame, &master, [this] { ++completeFrames; });
        }
        bool frames(int count)
        {
            // The target counts from now, so a call after a node was killed asks for new frames
            // and is not satisfied by earlier ones.
            const int target = completeFrames + count;
            return QTest::qWaitFor([&] { return completeFrames >= target; }, waitMs);
        }
    };

    // Runs the program's side of a session start on the cluster up to the slaves rendering;
    // false with the queue's error when it ends before that.
    bool beginSession(Session &session, const QString &clusterName, int slaves, QString *error)
    {
        // Taken before the job is sent, so that replies from an earlier session do not count for
        // this one.
        const qsizetype from = replies.size();
        QueueJobExtended job;
        job.realtime = true;
        job.cluster = clusterName;
        job.file = sceneFile();
        job.textures = {environment};
        job.version = "4.3.18";
        sendJob(job);
        const int accepted = waitForReply(28, from);
        // On a timeout the index is -1. The reason is read with value(), which gives an empty
        // reply for it where at() must not be called.
        if (accepted < 0 || !replies.at(accepted).second.value("accepted").toBool()) {
            *error = "job not accepted: " + replies.value(accepted).second.value("reason").toString();
            return false;
        }
        // The master only listens once reply 43 has come. Port 0 lets the system choose, and the
        // next packet carries the port it chose.
        if (waitForReply(43, from) < 0 || !session.master.listen(0)) {
            *error = "no master";
            return false;
        }
        // Tells the queue where the slaves find the master, and the token of this session.
        auto *address = new XMLPacket(44);
        (*address)["host"] = "10.77.1.1";
        (*address)["port"] = int(session.master.serverPort());
        (*address)["token"] = QString::number(session.master.sessionToken());
        connection->sendXMLPacket(address);
        // The queue replies with 45 when the slaves are loading, or with 48 and an error. Waiting
        // for either one makes a failed start end at once and not only at the timeout.
        int loading = -1, failed = -1;
        (void)QTest::qWaitFor([&] {
            loading = waitForReply(45, from, 0);
            failed = waitForReply(48, from, 0);
            return loading >= 0 || failed >= 0;
        }, waitMs);
        if (loading < 0) {
            *error = failed >= 0 ? replies.at(failed).second.value("error").toString() : QString("no 45");
            return false;
        }
        // Created before loadScene(), so the signal cannot be missed.
        QSignalSpy initialized(&session.master, &RTNetwork::slavesInitialized);
        // Counting the slaves is not enough: each one also needs its frame connection before the
        // scene is loaded. More slaves than expected fail as well.
        if (!QTest::qWaitFor([&] {
                if (int(session.master.slaves().size()) != slaves)
                    return false;
                for (RTSlave *s : session.master.slaves())
                    if (!s->hasFrameConnection())
                        return false;
                return true;
            }, waitMs)) {
            *error = QStringLiteral("%1 slaves, not %2").arg(session.master.slaves().size()).arg(slaves);
            return false;
        }
        session.master.loadScene(QStringLiteral("startup.bip"));
        if (!QTest::qWaitFor([&] { return initialized.count() == 1; }, waitMs)) {
            *error = "the slaves did not load the scene";
            return false;
        }
        // Size and camera are set before the start, so the first frame already has the view of the
        // reference.
        session.master.setResolution(width, height);
        session.master.setCamera(camera);
        return session.master.start();
    }

    void endSession()
    {
        // Waiting for 47 keeps the next session from starting while this one is still being ended.
        // A failed check here marks the test as failed but returns only from this helper.
        const qsizetype from = replies.size();
        connection->sendXMLPacket(new XMLPacket(46));
        QVERIFY(waitForReply(47, from) >= 0);
    }

private slots:
    void initTestCase()
    {
        const QString why = NetnsCluster::whyNot();
        // A skip in initTestCase skips all the tests of the class.
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        registerQueueJobTypes();
        QVERIFY(home.isValid());
        QVERIFY(QFileInfo::exists(environment));
        cluster = std::make_unique<NetnsCluster>();
        QString reason;
        // Two nodes, and a third machine where no node runs.
        QVERIFY2(cluster->create(3, reason), qPrintable(reason));
        QVERIFY2(cluster->enterStudio(reason), qPrintable(reason));
        QVERIFY2(nodekey::make(home.filePath("cluster.key"), reason), qPrintable(reason));
        // startNode() reads this list and passes on the path of the key, so both must exist before
        // the first node starts.
        cpus = cpuSets(2, threadsPerNode);
        QVERIFY2(startNode(0), cluster->log(0).constData());
        QVERIFY2(startNode(1), cluster->log(1).constData());

        QVERIFY(QDir().mkpath(home.filePath("scenes")));
        QVERIFY(writeAll(sceneFile(), readAll(PRISMEL_SOURCE_DIR "/res/startup.bip")));
        const QByteArray node0 = NetnsCluster::address(0).toUtf8(), node1 = NetnsCluster::address(1).toUtf8(),
                         silent = NetnsCluster::address(2).toUtf8();
        // The cores written here are the number of threads that the node is started with.
        auto entry = [](const QByteArray &host) {
            return "{\"host\": \"" + host + "\", \"port\": 33340, \"cores\": " + QByteArray::number(threadsPerNode) + "}";
        };
        // Three cases: both nodes answer, one of two answers, none answers. With two threads each,
        // that makes 4, 2 and 0 cores.
        QVERIFY(writeAll(home.filePath("clusters.json"),
                         "{\"clusters\": [{\"name\": \"studio\", \"nodes\": [" + entry(node0) + ", " + entry(node1) +
                             "]}, {\"name\": \"with a silent node\", \"nodes\": [" + entry(node0) + ", " +
                             entry(silent) + "]}, {\"name\": \"silent\", \"nodes\": [" + entry(silent) + "]}]}"));

        queue = std::make_unique<QProcess>();
        // With these the queue looks for its home, data and settings in the test's folder and not
        // in those of the user.
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert("HOME", home.path());
        variables.insert("XDG_DATA_HOME", home.filePath("data"));
        variables.insert("XDG_CONFIG_HOME", home.filePath("config"));
        queue->setProcessEnvironment(variables);
        // Connected before the start, so the first lines are caught too.
        connect(queue.get(), &QProcess::readyReadStandardError, this, [this] { queueLog += queue->readAllStandardError(); });
        queue->start(PRISMEL_BINARY_DIR "/bin/prismel_network_queue",
                     {"-pipe", home.filePath("pipe"), "-data", home.filePath("queue"), "-clusters",
                      home.filePath("clusters.json"), "-key", home.filePath("cluster.key"), "-node-timeout", "5"});
        QVERIFY(queue->waitForStarted(waitMs));
        // Only now is the pipe sure to exist for the connection below.
        QVERIFY2(queueLogHas("listens on"), queueLog.constData());
        connection = std::make_unique<LocalConnection>();
        connect(connection.get(), &LocalConnection::xmlPacket, this,
                [this](LocalConnection *, const XMLPacket *p) { replies.append({p->type, p->values}); });
        QSignalSpy connected(connection.get(), &LocalConnection::connected);
        connection->connectToServer(home.filePath("pipe"), false);
        // A local connection can be made within connectToServer() itself, and then wait() would
        // see no further signal.
        QVERIFY(connected.size() == 1 || connected.wait(waitMs));

        // The reference: the same view rendered here with the local render API.
        orv_register_messages_class(&log);
        QVERIFY(folders.prepare("<renderthreads>" + QByteArray::number(threadsPerNode) + "</renderthreads>\n"));
        orvRT_local_api api;
        const QByteArray scene = QFile::encodeName(sceneFile());
        orvRT_init_args a = folders.initArgs(scene);
        QCOMPARE(api.init(&a, nullptr), ORV_RT_OK);
        // Added before the scene is parsed, so the environment it names can be found.
        orv_add_path(QFile::encodeName(QFileInfo(environment).absolutePath()).constData());
        QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
        QCOMPARE(api.setup(true), ORV_RT_OK);
        QVERIFY(api.realtime_renderer());
        if (orv_get_image_sampler(api.get_scene()) != api.realtime_renderer()->sampler)
            QVERIFY(orv_use_renderer(api.get_scene(), "rtrt_fast"));
        api.set_resolution(width, height);
        QVERIFY(api.get_camera(nullptr, &camera));
        // A view of its own, so that the nodes only match when the camera reached them.
        camera.position[0] += 0.3f * camera.direction[2];
        // With the line above this moves the camera by 0.3 times (z, 0, -x) of its direction, at a
        // right angle to the view. Looking along (0, 0, -1) it moves by -0.3 in x and still looks
        // the same way.
        camera.position[2] -= 0.3f * camera.direction[0];
        QVERIFY(api.set_active_camera(&camera));
        QVERIFY(api.start_rendering());
        orvRT_renderer *r = api.realtime_renderer();
        QVERIFY(api.sync());
        api.get_display_frame(true);
        int taken = 0;
        const unsigned char *frame = nullptr;
        QDeadlineTimer deadline(waitMs);
        // Runs until 65 frames are taken, one more than `passes`, or the time is up; the check
        // after the loop tells the two apart.
        while (taken <= passes && !deadline.hasExpired()) {
            if (r->new_frame.load() != 0)
                if (const unsigned char *f = api.get_display_frame(true)) {
                    // Only the pointer is kept in the loop. The pixels are copied once, after it,
                    // while the renderer still runs.
                    frame = f;
                    ++taken;
                    continue;
                }
            std::this_thread::yield();
        }
        QVERIFY(taken > passes);
        // The copy has to come before stop_rendering() and cleanup(), as the frame belongs to the
        // render API.
        localFrame = copyFrame(frame, width, height);
        api.stop_rendering();
        api.cleanup();
        // Lit by the environment the nodes were sent, not a blank image.
        QVERIFY2(meanLevel(localFrame) > 10.0, qPrintable(QString::number(meanLevel(localFrame))));
    }

    void cleanupTestCase()
    {
        connection.reset();
        // The pointer is null when initTestCase skipped or failed early, since this function runs
        // all the same.
        if (queue && queue->state() != QProcess::NotRunning) {
            // The queue is asked to end first and killed only if it does not. The nodes go after
            // it, with the cluster.
            queue->terminate();
            if (!queue->waitForFinished(waitMs))
                queue->kill();
        }
        queue.reset();
        cluster.reset();
        // The log is a member of this object, so it must not stay registered when the object is
        // destroyed.
        orv_register_messages_class(nullptr);
    }

    void clusterListCountsTheNodesThatAnswer()
    {
        // Packet 51 asks for the clusters and 52 answers with two lists in the same order, names
        // and cores.
        const qsizetype from = replies.size();
        connection->sendXMLPacket(new XMLPacket(51));
        const int at = waitForReply(52, from);
        QVERIFY(at >= 0);
        QCOMPARE(replies.at(at).second.value("clusters").toStringList(),
                 (QStringList{"studio", "with a silent node", "silent"}));
        QCOMPARE(replies.at(at).second.value("clusterCores").toStringList(),
                 (QStringList{QString::number(2 * threadsPerNode), QString::number(threadsPerNode), "0"}));
        // The silent node is left out of the sum, but the log must name it.
        QVERIFY2(queueLogHas("Node " + NetnsCluster::address(2).toUtf8() + ":33340", "does not answer"),
                 queueLog.constData());
    }

    void sessionOnTwoNodesGoesOnWhenOneIsKilled()
    {
        Session session;
        QString error;
        QVERIFY2(beginSession(session, "studio", 2, &error), qPrintable(error + "\n" + queueLog));
        // As many passes as the reference was given, so the two pictures are comparable.
        QVERIFY(session.frames(passes));
        const double difference = meanDifference(copyFrame(session.master.frontFrame(), width, height),
                                                 localFrame, width, height);
        qInfo("two nodes: mean difference to the local render %.2f", difference);
        QVERIFY2(difference < 4.0, qPrintable(QString::number(difference)));
        // Both nodes render bands of it, which together cover the image.
        const QList<RTSlave *> slaves = session.master.slaves();
        QCOMPARE(int(slaves.size()), 2);
        QCOMPARE(slaves.first()->yMin, 0);
        // yMax is the first row below a band, so neighbours share the number: an even split of 120
        // rows would be 0 to 60 and 60 to 120.
        QCOMPARE(slaves.first()->yMax, slaves.last()->yMin);
        QCOMPARE(slaves.last()->yMax, height);
        for (RTSlave *s : slaves) {
            QVERIFY(s->yMax > s->yMin);
            QVERIFY2(s->frames > 0, qPrintable(s->peerAddress()));
        }
        // The token reached the slaves inside the nodes' channels, on no command line.
        const QByteArray token = QByteArray::number(session.master.sessionToken());
        // Counting the slave processes shows that the search can see them; if it could not,
        // finding no token would prove nothing.
        int processes = 0;
        for (const QFileInfo &entry : QDir("/proc").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // The arguments are separated by zero bytes, which a search in a QByteArray passes
            // over. Folders of /proc that are no process read as empty.
            const QByteArray commandLine = readAll(entry.filePath() + "/cmdline");
            processes += commandLine.contains("prismel_rtslave") ? 1 : 0;
            QVERIFY2(!commandLine.contains(token), commandLine.constData());
        }
        QVERIFY(processes >= 2);
        QStringList peers{ipv4(slaves.first()->peerAddress()), ipv4(slaves.last()->peerAddress())};
        // Either node may have connected first, so the addresses are sorted before they are
        // compared.
        peers.sort();
        QCOMPARE(peers, (QStringList{NetnsCluster::address(0), NetnsCluster::address(1)}));

        // Watches from before the kill, so an abort at any time after it is counted.
        QSignalSpy aborted(&session.master, &RTNetwork::sessionAborted);
        cluster->kill(0);
        QTRY_COMPARE_WITH_TIMEOUT(int(session.master.slaves().size()), 1, waitMs);
        // The list is fetched anew, because the copy above still holds the slave that went away.
        RTSlave *left = session.master.slaves().first();
        QCOMPARE(ipv4(left->peerAddress()), NetnsCluster::address(1));
        // The slave that is left must take over the whole height, not just keep its old band.
        QCOMPARE(left->yMin, 0);
        QCOMPARE(left->yMax, height);
        QVERIFY(session.frames(passes));
        QCOMPARE(aborted.count(), 0);
        // Compared with the reference once more: rows that stayed empty or stale after the kill
        // would raise the difference.
        const double after = meanDifference(copyFrame(session.master.frontFrame(), width, height),
                                            localFrame, width, height);
        QVERIFY2(after < 4.0, qPrintable(QString::number(after)));
        QVERIFY2(queueLogHas("Node " + NetnsCluster::address(0).toUtf8() + ":33340 lost"), queueLog.constData());
        endSession();
        // The next tests need this node. It comes back with the same folder, and so with its
        // cache.
        QVERIFY2(startNode(0), cluster->log(0).constData());
    }

    // Depends on the test before it: node 0 was sent the scene and the environment there, and has
    // been killed and started again since. The log must still show that one sending and no second.
    void unreachableNodeAtSessionStartIsNamed()
    {
        const QByteArray silent = NetnsCluster::address(2).toUtf8() + ":33340";
        {
            Session session;
            QString error;
            // One slave is expected of the two nodes in the cluster; the silent one must not stop
            // the session.
            QVERIFY2(beginSession(session, "with a silent node", 1, &error), qPrintable(error + "\n" + queueLog));
            // A few frames are enough to show that it renders, as the picture is not compared
            // here.
            QVERIFY(session.frames(4));
            QCOMPARE(ipv4(session.master.slaves().first()->peerAddress()), NetnsCluster::address(0));
            QVERIFY2(queueLogHas("Node " + silent, "unreachable"), queueLog.constData());
            // The node kept the scene of the first session in its cache: nothing went again.
            QCOMPARE(queueLog.count("Sending 2 file(s) to node " + NetnsCluster::address(0).toUtf8()), qsizetype(1));
            endSession();
        }
        Session session;
        QString error;
        // With no node to render on, the start has to fail, and the error from the queue must name
        // the address. No session came about, so none is ended.
        QVERIFY(!beginSession(session, "silent", 1, &error));
        QVERIFY2(error.contains(QString::fromUtf8(silent)), qPrintable(error));
    }

    void animationComesBackWhole_data()
    {
        QTest::addColumn<bool>("killOne");
        QTest::newRow("two nodes") << false;
        QTest::newRow("a node killed halfway") << true;
    }
    void animationComesBackWhole()
    {
        QFETCH(bool, killOne);
        // Each row has its own folder and scene file, so frames left by the first cannot be taken
        // for those of the second.
        const QString folder = home.filePath(QStringLiteral("frames-%1").arg(killOne));
        const QString jobFile = home.filePath(QStringLiteral("scenes/animation-%1.bip").arg(killOne));
        // The loop below looks for a key with two spaces before it and one after, so each line
        // must keep that form. The render folder exists on no node; the frames have to arrive in
        // the job's output folder all the same.
        QByteArray settings = "  \"render_width\" int 64\n  \"render_height\" int 48\n"
                              "  \"render_samples\" int 4\n  \"render_output_type\" int 0\n"
                              "  \"render_standalone\" bool true\n  \"animation_rendering\" bool true\n"
                              "  \"animation_begin_time\" float 0\n  \"animation_end_time\" float 1\n"
                              "  \"animation_number_of_frames\" int 20\n"
                              "  \"animation_first_frame\" int 0\n  \"animation_last_frame\" int 19\n"
                              "  \"animation_filenames\" text \"frame.%d.jpg\"\n"
                              "  \"render_folder\" text \"/nowhere/on/the/nodes\"\n"
                              "  \"video_output\" bool false\n  \"frames_output\" bool true\n";
        QByteArray scene;
        QByteArray keys;
        for (const QByteArray &line : readAll(sceneFile()).split('\n')) {
            // The first word of the line, quotes included. A line that sets "render_width" is
            // dropped, because the settings hold that key as well, and no key ends up in the scene
            // twice.
            const QByteArray key = line.trimmed().split(' ').value(0);
            if (settings.contains("  " + key + " "))
                continue;
            // All other lines are kept as they are. The settings are added right after the line
            // that opens the module; without that line they would be missing.
            scene += line + '\n';
            if (line.startsWith("module \"orvrtopt.so\""))
                scene += settings;
        }
        QVERIFY(writeAll(jobFile, scene));
        QueueJobExtended job;
        job.file = jobFile;
        job.output = folder;
        job.textures = {environment};
        job.type = 2;
        job.total_frames = animationFrames;
        job.version = "4.3.18";
        const qsizetype from = replies.size();
        // Earlier tests and rows wrote the same kinds of line, and the checks below must see only
        // those of this job.
        queueLog.clear();
        sendJob(job);
        const int accepted = waitForReply(28, from);
        QVERIFY(accepted >= 0);
        QVERIFY(replies.at(accepted).second.value("accepted").toBool());
        const QByteArray node0 = NetnsCluster::address(0).toUtf8() + ":33340";
        if (killOne) {
            // Waits for the first frame back from this node, so the kill hits a node already at
            // work on the job.
            QVERIFY2(queueLogHas("from node " + node0), queueLog.constData());
            cluster->kill(0);
        }
        QVERIFY2(queueLogHas("Rendered " + jobFile.toUtf8()), queueLog.constData());
        // Every frame under the job's own name, none rendered here instead.
        QVERIFY2(!queueLog.contains("rendering here"), queueLog.constData());
        QStringList expected;
        for (int f = 0; f < animationFrames; ++f)
            expected << QStringLiteral("frame.%1.jpg").arg(f);
        // All files are listed, so a missing frame, one under another name and a leftover partial
        // file would each fail the comparison.
        QStringList written = QDir(folder).entryList(QDir::Files);
        // Both lists are sorted as text, which puts frame.10.jpg before frame.2.jpg. The order
        // does not matter as long as it is the same in both.
        std::sort(expected.begin(), expected.end());
        std::sort(written.begin(), written.end());
        QCOMPARE(written, expected);
        for (const QString &name : std::as_const(written))
            QCOMPARE(QImage(QDir(folder).filePath(name)).size(), QSize(64, 48));
        // Node 1 runs throughout, so it must have rendered in either case.
        QVERIFY2(queueLogHas("renders on node " + NetnsCluster::address(1).toUtf8()), queueLog.constData());
        if (killOne) {
            QVERIFY2(queueLogHas("Node " + node0, "failed"), queueLog.constData());
            // Leaves the cluster with both nodes running again.
            QVERIFY2(startNode(0), cluster->log(0).constData());
        } else {
            QVERIFY2(queueLogHas("renders on node " + node0), queueLog.constData());
            // Each node had its next frame before the first came back: no node waits for the
            // round trip between two frames.
            for (const QByteArray &node : {node0, NetnsCluster::address(1).toUtf8() + ":33340"}) {
                // Counts the frames given to this node up to its first "from node" line. A count
                // of 1 would mean that it stood idle until that frame was back.
                int handedOut = 0;
                for (const QByteArray &line : queueLog.split('\n')) {
                    if (line.contains("from node " + node))
                        break;
                    handedOut += line.contains("renders on node " + node) ? 1 : 0;
                }
                QVERIFY2(handedOut >= 2, queueLog.constData());
            }
        }
    }
};

// Runs on a QCoreApplication, so the test needs no display; QImage works without one.
QTEST_GUILESS_MAIN(TestRenderNodes)
#include "test_render_nodes.moc"
