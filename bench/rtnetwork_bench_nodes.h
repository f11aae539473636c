// Render nodes for bench_rtnetwork: 3 nodes of 4 CPUs each in network namespaces (and
// sessions) of their own (root only), the network queue in front of them, and this process
// as the program: the real-time view's frames per second on 1, 2 and 3 nodes, and an
// animation's frames per minute on 1 and 3 nodes, each the median of a few runs printed with
// the load average it ran under, and where each node's time went. The machine is shared, so
// the figures carry its noise.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sched.h>
#include <vector>

#include "../tests/common/queue_replies.h"
#include "../tests/nodes/netns_cluster.h"
#include "NodeChannel.h"
#include "engine/PCameraRecord.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_preferences.h"

#include <orv/orvrender.h>
#include "queue/LocalConnection.h"
#include "queue/Packet.h"
#include "queue/QueueJob.h"
#include "rtnetwork_api/FrameBuffer.h"
#include "rtnetwork_api/RTNetwork.h"
#include "rtnetwork_api/RTSlave.h"

namespace nodebench {

constexpr int waitMs = 600000;
constexpr int cpusPerNode = 4;
constexpr int rtWidth = 960, rtHeight = 540;
constexpr int animationFrames = 24;
constexpr int maxBalanceRounds = 10;

inline double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readLine().split(' ').value(0).toDouble() : -1.0;
}

inline double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The view the scene's job opens with, which the program sends the master as its first camera:
// the master sends its last camera again after a balance by frame rate.
inline bool sceneCamera(const QString &scene, PCameraRecord *camera)
{
    const QString folder = QFileInfo(scene).absolutePath();
    orvRT_local_api api;
    orvRT_preferences preferences(QFile::encodeName(folder).constData());
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray file = QFile::encodeName(scene);
    orvRT_init_args args;
    args.program_path = program.constData();
    args.scene_file = file.constData();
    args.render_threads = 1;
    bool read = api.init(&args, &preferences) == ORV_RT_OK;
    if (read) {
        orv_add_path(QFile::encodeName(folder).constData());
        read = api.parse_scene(nullptr) == ORV_RT_OK && api.setup(true) == ORV_RT_OK && api.get_camera(nullptr, camera);
    }
    api.cleanup();
    return read;
}

inline bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Bench {
    NetnsCluster cluster;
    QTemporaryDir home;
    QProcess queue;
    QByteArray queueLog;
    std::unique_ptr<LocalConnection> connection;
    QueueReplies replies;
    QString scene, environment;
    PCameraRecord camera;
    QStringList details; // of the real-time runs, one line each

    int reply(int type, qsizetype from, int ms = waitMs)
    {
        int found = -1;
        waitUntil([&] { return (found = findQueueReply(replies, type, from)) >= 0; }, ms);
        return found;
    }
    void sendJob(const QueueJobExtended &job) { sendQueueJob(connection.get(), job); }

    // Real-time frames per second of the session on the cluster, after the bands were
    // balanced by the nodes' frame rates; 0 when it did not run.
    double realtime(const QString &clusterName, int nodes)
    {
        RTNetwork master;
        int complete = 0;
        QObject::connect(master.frameBuffer(), &FrameBuffer::newCompleteFrame, &master, [&] { ++complete; });
        const qsizetype from = replies.size();
        QueueJobExtended job;
        job.realtime = true;
        job.cluster = clusterName;
        job.file = scene;
        job.textures = {environment};
        sendJob(job);
        auto failed = [&](const char *step) {
            std::fprintf(stderr, "render nodes, real-time on %s: %s\n%s\n", qPrintable(clusterName), step,
                         queueLog.right(2000).constData());
            return 0.0;
        };
        if (reply(43, from) < 0 || !master.listen(0))
            return failed("no session master");
        auto *address = new XMLPacket(44);
        (*address)["host"] = "10.77.1.1";
        (*address)["port"] = int(master.serverPort());
        (*address)["token"] = QString::number(master.sessionToken());
        connection->sendXMLPacket(address);
        if (reply(45, from) < 0)
            return failed("the slaves did not connect");
        bool initialized = false;
        QObject::connect(&master, &RTNetwork::slavesInitialized, &master, [&] { initialized = true; });
        if (!waitUntil([&] {
                if (int(master.slaves().size()) != nodes)
                    return false;
                for (RTSlave *s : master.slaves())
                    if (!s->hasFrameConnection())
                        return false;
                return true;
            }, waitMs))
            return failed("not every slave came");
        master.loadScene(QFileInfo(scene).fileName());
        if (!waitUntil([&] { return initialized; }, waitMs))
            return failed("the slaves did not load the scene");
        master.setResolution(rtWidth, rtHeight);
        master.setCamera(camera);
        master.start();
        if (!waitUntil([&] { return complete >= 5; }, waitMs))
            return failed("no frames");
        // Bands by the measured rates, as the master does after camera moves. Each balance
        // moves a band by a tenth, and the bands of this scene cost very different amounts
        // (the objects sit in the middle rows): it takes rounds until the nodes' rates meet.
        for (int round = 0; round < maxBalanceRounds; ++round) {
            const int before = complete;
            waitUntil([&] { return false; }, 2500);
            // The slaves report their rates once a second; a slow frame is waited for.
            if (!waitUntil([&] { return complete >= before + 3; }, 60000))
                return failed("the frames stopped");
            float slowest = 0.0f, fastest = 0.0f;
            for (RTSlave *s : master.slaves()) {
                slowest = slowest == 0.0f ? s->fps : std::min(slowest, s->fps);
                fastest = std::max(fastest, s->fps);
            }
            if (round > 0 && fastest <= slowest * 1.2f)
                break;
            master.refresh_loadbalance(true);
        }
        waitUntil([&] { return false; }, 1500);
        const int first = complete;
        QElapsedTimer clock;
        clock.start();
        waitUntil([&] { return false; }, 8000);
        const double fps = (complete - first) * 1000.0 / double(clock.elapsed());
        // Each node's band and the rate it reported: an uneven balance or a starved node shows.
        QStringList bands;
        for (RTSlave *s : master.slaves())
            bands << QStringLiteral("rows %1-%2 at %3 frames/s").arg(s->yMin).arg(s->yMax).arg(s->fps, 0, 'f', 1);
        details << bands.join(", ");
        const qsizetype end = replies.size();
        connection->sendXMLPacket(new XMLPacket(46));
        reply(47, end);
        return fps;
    }

    // Where a node's time went in an animation, from the queue's log (its lines carry the
    // seconds since the queue started) and the node's (the engine's time for each image).
    struct NodeTimes {
        double firstAsked = -1.0;  // the job read: the node asks for frames
        std::vector<double> back;  // each frame's image received
        std::vector<double> rendering;
    };

    static double stamp(const QByteArray &line) { return line.trimmed().split(' ').value(0).toDouble(); }

    // Prints per node: frames, when the job was read, the time per frame and how much of it
    // the engine rendered; the rest is the frame's scene update, image, transfer and waits.
    void printNodeTimes(int nodes, const std::vector<qsizetype> &nodeLogFrom)
    {
        double start = -1.0;
        std::map<QByteArray, NodeTimes> times;
        for (const QByteArray &line : queueLog.split('\n')) {
            if (start < 0 && line.contains(" Rendering ") && line.contains(" node(s) of "))
                start = stamp(line);
            const int on = line.indexOf(" renders on node "), from = line.indexOf(" from node ");
            if (on > 0) {
                NodeTimes &t = times[line.mid(on + 17).trimmed()];
                if (t.firstAsked < 0)
                    t.firstAsked = stamp(line);
            } else if (from > 0) {
                times[line.mid(from + 11).split(' ').value(0)].back.push_back(stamp(line));
            }
        }
        for (int i = 0; i < nodes; ++i) {
            NodeTimes &t = times[NetnsCluster::address(i).toUtf8() + ":" + QByteArray::number(NetnsCluster::port)];
            for (const QByteArray &line : cluster.log(i).mid(nodeLogFrom.at(i)).split('\n')) {
                const int in = line.indexOf(" samples in ");
                if (line.startsWith("Rendered ") && in > 0)
                    t.rendering.push_back(line.mid(in + 12).split(' ').value(0).toDouble());
            }
            const size_t n = t.back.size();
            const double perFrame = n > 1 ? (t.back.back() - t.back.front()) / double(n - 1) : 0.0;
            double rendered = 0.0;
            for (double r : t.rendering)
                rendered += r;
            rendered = t.rendering.empty() ? 0.0 : rendered / double(t.rendering.size());
            std::printf("    node %d: %zu frames, job read after %.1f s, first frame back after %.1f s more, then "
                        "one every %.2f s (the engine rendering %.2f s of it)\n",
                        i + 1, n, t.firstAsked - start, n ? t.back.front() - t.firstAsked : 0.0, perFrame, rendered);
        }
    }

    // Frames per minute of an animation of the scene rendered on the cluster, from the job's
    // hand-over to its last frame, and (steady) from the first frame back to the last, which
    // leaves out the nodes' reading of the scene.
    double animation(const QString &clusterName, int nodes, const QString &jobFile, double *steady = nullptr,
                     bool report = false)
    {
        const QString folder = home.filePath("frames-" + clusterName);
        QDir(folder).removeRecursively();
        QueueJobExtended job;
        job.file = jobFile;
        job.output = folder;
        job.textures = {environment};
        job.type = 2;
        job.total_frames = animationFrames;
        job.cluster = clusterName;
        queueLog.clear();
        std::vector<qsizetype> nodeLogFrom;
        for (int i = 0; i < cluster.nodeCount(); ++i)
            nodeLogFrom.push_back(cluster.log(i).size());
        const qsizetype from = replies.size();
        QElapsedTimer clock;
        clock.start();
        sendJob(job);
        if (reply(28, from) < 0)
            return 0.0;
        qint64 firstBack = -1, lastBack = -1;
        qsizetype back = 0;
        if (!waitUntil([&] {
                const qsizetype now = queueLog.count(" from node ");
                if (now != back) {
                    if (back == 0)
                        firstBack = clock.elapsed();
                    lastBack = clock.elapsed();
                    back = now;
                }
                return queueLog.contains("Rendered " + jobFile.toUtf8());
            }, waitMs))
            return 0.0;
        const double minutes = double(clock.elapsed()) / 60000.0;
        if (steady)
            // The first frame of each node comes back at about the same time: the rate is what
            // follows them.
            *steady = lastBack > firstBack ? (back - nodes) * 60000.0 / double(lastBack - firstBack) : 0.0;
        if (report)
            printNodeTimes(nodes, nodeLogFrom);
        if (QDir(folder).entryList(QDir::Files).size() != animationFrames || queueLog.contains("rendering here"))
            return 0.0;
        return animationFrames / minutes;
    }
};

// The bench scene's job turned into an animation of its static view.
inline bool writeAnimationJob(const QString &scene, const QString &target)
{
    QFile in(scene), out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray settings = "  \"render_width\" int 480\n  \"render_height\" int 270\n"
                                "  \"render_samples\" int 16\n  \"render_output_type\" int 0\n"
                                "  \"animation_rendering\" bool true\n"
                                "  \"animation_begin_time\" float 0\n  \"animation_end_time\" float 1\n"
                                "  \"animation_number_of_frames\" int " + QByteArray::number(animationFrames) + "\n"
                                "  \"animation_first_frame\" int 0\n  \"animation_last_frame\" int " +
                                QByteArray::number(animationFrames - 1) + "\n"
                                "  \"animation_filenames\" text \"frame.%03d.jpg\"\n"
                                "  \"video_output\" bool false\n  \"frames_output\" bool true\n";
    bool inOptions = false;
    while (!in.atEnd()) {
        const QByteArray line = in.readLine();
        if (line.startsWith("module \"orvrtopt.so\"")) {
            inOptions = true;
            out.write(line);
            out.write(settings);
            continue;
        }
        if (inOptions && line.startsWith("}"))
            inOptions = false;
        const QByteArray key = line.trimmed().split(' ').value(0);
        if (inOptions && settings.contains("  " + key + " "))
            continue;
        out.write(line);
    }
    return out.error() == QFile::NoError;
}

} // namespace nodebench

inline int benchRenderNodes(const QString &scenePath, int repetitions)
{
    using namespace nodebench;
    const QString why = NetnsCluster::whyNot();
    if (!why.isEmpty()) {
        std::printf("render nodes: skipped: %s\n", qPrintable(why));
        return 0;
    }
    registerQueueJobTypes();
    Bench bench;
    bench.scene = QFileInfo(scenePath).absoluteFilePath();
    // The environment the bench scene's job names, beside it.
    bench.environment = QFileInfo(bench.scene).absoluteDir().filePath("studio.hdr");
    const QList<int> cpus = NetnsCluster::allowedCpus();
    if (cpus.size() < 3 * cpusPerNode) {
        std::printf("render nodes: skipped: 3 nodes of %d CPUs need %d CPUs, this machine has %d\n", cpusPerNode,
                    3 * cpusPerNode, int(cpus.size()));
        return 0;
    }
    QString reason;
    if (!bench.cluster.create(3, reason) || !bench.cluster.enterStudio(reason) ||
        !nodekey::make(bench.home.filePath("cluster.key"), reason)) {
        std::printf("render nodes: %s\n", qPrintable(reason));
        return 2;
    }
    // The queue and this master on what the nodes leave.
    cpu_set_t rest;
    CPU_ZERO(&rest);
    for (int k = 3 * cpusPerNode; k < cpus.size(); ++k)
        CPU_SET(cpus.at(k), &rest);
    if (cpus.size() > 3 * cpusPerNode)
        sched_setaffinity(0, sizeof rest, &rest);
    const QString program = QCoreApplication::applicationDirPath() + "/../bin/prismel_render_node";
    for (int i = 0; i < 3; ++i) {
        QStringList set;
        for (int k = 0; k < cpusPerNode; ++k)
            set << QString::number(cpus.at(i * cpusPerNode + k));
        if (!bench.cluster.startNode(i, program, bench.home.filePath("cluster.key"),
                                     bench.home.filePath(QStringLiteral("node%1").arg(i)), set.join(','), cpusPerNode,
                                     60000)) {
            std::printf("render nodes: node %d did not start: %s\n", i, bench.cluster.log(i).constData());
            return 2;
        }
    }
    QFile clusters(bench.home.filePath("clusters.json"));
    auto node = [](int i) { return "{\"host\": \"" + NetnsCluster::address(i).toUtf8() + "\", \"port\": 33340}"; };
    if (!clusters.open(QIODevice::WriteOnly) ||
        clusters.write("{\"clusters\": [{\"name\": \"one\", \"nodes\": [" + node(0) + "]}, {\"name\": \"two\", "
                       "\"nodes\": [" + node(0) + ", " + node(1) + "]}, {\"name\": \"three\", \"nodes\": [" +
                       node(0) + ", " + node(1) + ", " + node(2) + "]}]}") < 0)
        return 2;
    clusters.close();
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert("HOME", bench.home.path());
    variables.insert("XDG_DATA_HOME", bench.home.filePath("data"));
    variables.insert("XDG_CONFIG_HOME", bench.home.filePath("config"));
    // Seconds since the queue started on each line: when each frame went out and came back.
    variables.insert("QT_MESSAGE_PATTERN", "%{time process} %{message}");
    bench.queue.setProcessEnvironment(variables);
    QObject::connect(&bench.queue, &QProcess::readyReadStandardError, &bench.queue,
                     [&bench] { bench.queueLog += bench.queue.readAllStandardError(); });
    bench.queue.start(QCoreApplication::applicationDirPath() + "/../bin/prismel_network_queue",
                      {"-pipe", bench.home.filePath("pipe"), "-data", bench.home.filePath("queue"), "-clusters",
                       bench.home.filePath("clusters.json"), "-key", bench.home.filePath("cluster.key"),
                       "-slave-timeout", "300"});
    if (!waitUntil([&] { return bench.queueLog.contains("listens on"); }, 30000))
        return 2;
    bench.connection = std::make_unique<LocalConnection>();
    QObject::connect(bench.connection.get(), &LocalConnection::xmlPacket, bench.connection.get(),
                     [&bench](LocalConnection *, const XMLPacket *p) { bench.replies.append({p->type, p->values}); });
    bool connected = false;
    QObject::connect(bench.connection.get(), &LocalConnection::connected, bench.connection.get(),
                     [&connected] { connected = true; });
    bench.connection->connectToServer(bench.home.filePath("pipe"), false);
    if (!waitUntil([&] { return connected; }, 30000))
        return 2;
    if (!sceneCamera(bench.scene, &bench.camera)) {
        std::printf("render nodes: the bench scene's camera cannot be read\n");
        return 2;
    }

    const QStringList names{"one", "two", "three"};
    double fps[3] = {};
    for (int n = 0; n < 3; ++n) {
        std::vector<double> runs;
        std::printf("render nodes, real-time %d x %d on %d node(s) of %d CPUs:", rtWidth, rtHeight, n + 1, cpusPerNode);
        for (int run = 0; run < repetitions; ++run) {
            const double load = loadAverage();
            runs.push_back(bench.realtime(names.at(n), n + 1));
            std::printf(" %.2f (load %.0f)", runs.back(), load);
            std::fflush(stdout);
        }
        fps[n] = medianOf(runs);
        std::printf("; median %.2f frames/s", fps[n]);
        if (n > 0 && fps[0] > 0)
            std::printf(", speed-up %.2f (%.2f x nodes)", fps[n] / fps[0], fps[n] / fps[0] / (n + 1));
        std::printf("\n");
        for (const QString &line : std::as_const(bench.details))
            std::printf("    %s\n", qPrintable(line));
        bench.details.clear();
        std::fflush(stdout);
    }
    const QString job = bench.home.filePath("animation.bip");
    if (!writeAnimationJob(bench.scene, job))
        return 2;
    // The first render carries the scene to the nodes; the measured ones find it cached.
    bench.animation("three", 3, job);
    std::vector<double> whole[2], steady[2];
    for (int run = 0; run < repetitions; ++run) {
        for (int k = 0; k < 2; ++k) {
            const int nodes = k == 0 ? 1 : 3;
            const double load = loadAverage();
            double rate = 0.0;
            whole[k].push_back(bench.animation(names.at(nodes - 1), nodes, job, &rate, true));
            steady[k].push_back(rate);
            std::printf("  animation run %d on %d node(s) (load %.0f): %.1f frames/min, %.1f once the scene is read\n",
                        run + 1, nodes, load, whole[k].back(), rate);
            std::fflush(stdout);
        }
    }
    const double one = medianOf(whole[0]), three = medianOf(whole[1]);
    const double steadyOne = medianOf(steady[0]), steadyThree = medianOf(steady[1]);
    std::printf("render nodes, animation of %d frames at 480 x 270: %.1f frames/min on 1 node, %.1f on 3 nodes, "
                "speed-up %.2f\n",
                animationFrames, one, three, one > 0 ? three / one : 0.0);
    std::printf("render nodes, animation once the scene is read: %.1f frames/min on 1 node, %.1f on 3 nodes, "
                "speed-up %.2f\n",
                steadyOne, steadyThree, steadyOne > 0 ? steadyThree / steadyOne : 0.0);
    bench.connection.reset();
    bench.queue.terminate();
    bench.queue.waitForFinished(30000);
    return 0;
}
