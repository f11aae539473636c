// The node's worker reads the job once and says which frames it has; the queue then hands
// each node its frame and the next, and takes the images back in the order it gave them.
#include "NodeRender.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {
// The values are bits combined in job.type and tested by mask: an animation that also creates a
// video carries 2 + 4 = 6.
enum JobType { Still = 1, Animation = 2, CreateVideo = 4, Turntable = 16 };

bool isBareName(const QString &name)
{
    // The name comes from the node and is joined to the output folder, so it must not lead out of
    // it. fileName() turns "a/b.png" into "b.png", which no longer equals the name; "." and ".."
    // survive that comparison and need their own tests.
    return !name.isEmpty() && name == QFileInfo(name).fileName() && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QLatin1Char('/'));
}
} // namespace

NodeRender::NodeRender(const QueueJobExtended &given, const QueueCluster &nodeCluster, const QByteArray &clusterKey,
                       const NetworkQueueOptions &queueOptions, QObject *parent)
    : QObject(parent), job(given), cluster(nodeCluster), key(clusterKey), options(queueOptions)
{
}

NodeRender::~NodeRender()
{
    // An image half received is dropped, since a QSaveFile destroyed without commit() discards
    // what it wrote. The connections are children of this object, so they are closed here and
    // deleted by QObject. After finish() the list is empty.
    for (Node *node : std::as_const(nodes)) {
        node->connection->close();
        delete node->receiving;
        delete node;
    }
}

bool NodeRender::suitsNodes(const QueueJobExtended &job)
{
    // Exactly one of the three kinds must be set: 2 + 16 = 18 equals neither Still nor Animation
    // and is refused. The video bit rules out an animation only; a still with it, 1 + 4 = 5, is
    // accepted.
    const int kind = job.type & (Still | Animation | Turntable);
    if (kind == Still)
        return !job.output.isEmpty();
    return kind == Animation && !(job.type & CreateVideo) && !job.output.isEmpty();
}

bool NodeRender::start(QString &reason)
{
    still = (job.type & (Still | Animation | Turntable)) == Still;
    // The job file goes in first because files.first().name tells the nodes which file is the job.
    QStringList paths{job.file};
    for (const QString &texture : std::as_const(job.textures))
        if (QFileInfo(texture).isFile())
            paths << texture;
    if (!hashNodeFiles(paths, files, reason))
        return false;
    // For a still, job.output is the image file itself, so a folder is made only for an animation.
    if (!still && !QDir().mkpath(job.output)) {
        reason = QStringLiteral("cannot create the output folder \"%1\"").arg(job.output);
        return false;
    }
    for (const QueueNode &target : std::as_const(cluster.nodes)) {
        auto *node = new Node;
        node->connection = new NodeConnection(target, key, files, options.nodeTimeoutMs, this);
        nodes.append(node);
        // This signal only means that the files are there. The node must then read the job and
        // answer with an "ready" message of its own; that one sets node->ready, and no frame is
        // handed out before it.
        connect(node->connection, &NodeConnection::ready, this, [this, node] {
            node->connection->send({{QStringLiteral("op"), QStringLiteral("render")},
                                    {QStringLiteral("files"), nodeFileList(files)},
                                    {QStringLiteral("job"), files.first().name},
                                    {QStringLiteral("threads"), node->connection->node().cores}});
        });
        connect(node->connection, &NodeConnection::message, this,
                [this, node](const QVariantMap &message) { onMessage(node, message); });
        connect(node->connection, &NodeConnection::lost, this,
                [this, node](const QString &why) { onLost(node, why); });
    }
    qInfo().noquote() << "Rendering" << job.file << "on" << nodes.size() << "node(s) of" << cluster.name;
    return true;
}

QString NodeRender::targetFor(const QString &name) const
{
    // A still keeps the name the program gave its image; frames keep the job's pattern.
    if (still)
        return QFileInfo(job.output).absoluteFilePath();
    // An empty result means the name is refused; receive() then drops the node.
    return isBareName(name) ? QDir(job.output).absoluteFilePath(name) : QString();
}

void NodeRender::onMessage(Node *node, const QVariantMap &message)
{
    if (over)
        return;
    const QString op = message.value(QStringLiteral("op")).toString();
    if (op == QLatin1String("ready")) {
        // The first node to answer settles the frame list for the whole render. The ranges later
        // nodes report are not looked at; they just join in and get frames.
        if (frameCount < 0) {
            const int first = message.value(QStringLiteral("first")).toInt();
            const int last = message.value(QStringLiteral("last")).toInt();
            if (still) {
                // A still is one frame numbered 0, so its image must come back as frame 0.
                todo = {0};
            } else if (last < first || qint64(last) - first >= 1000000) {
                // At most a million frames pass: 1 to 1000000 differ by 999999, 1 to 1000001 are
                // refused. The difference is taken in 64 bits because it can overflow an int.
                // finish() deletes every node, so this must return before node is used again.
                finish(false, QStringLiteral("the job's frames %1 to %2 make no animation").arg(first).arg(last));
                return;
            } else {
                for (int f = first; f <= last; ++f)
                    todo << f;
            }
            frameCount = int(todo.size());
        }
        node->ready = true;
        assign();
    } else if (op == QLatin1String("output")) {
        receive(node, message);
    } else if (op == QLatin1String("failed")) {
        // One failed frame costs the node its place: the connection is dropped and all frames it
        // holds go back to the list.
        onLost(node, QStringLiteral("frame %1 failed: %2")
                         .arg(message.value(QStringLiteral("frame")).toInt())
                         .arg(message.value(QStringLiteral("error")).toString()));
    } else if (op == QLatin1String("ended")) {
        onLost(node, QStringLiteral("its render %1").arg(message.value(QStringLiteral("how")).toString()));
    } else if (op == QLatin1String("error")) {
        onLost(node, message.value(QStringLiteral("error")).toString());
    }
}

void NodeRender::receive(Node *node, const QVariantMap &message)
{
    const int frame = message.value(QStringLiteral("frame")).toInt();
    const QString name = message.value(QStringLiteral("name")).toString();
    // Images must arrive in the order the frames were handed out, so only the first frame held is
    // accepted. onLost() deletes the node, hence the return right after it, here and below.
    if (node->frames.isEmpty() || frame != node->frames.first()) {
        onLost(node, QStringLiteral("it sent frame %1, which it was not rendering").arg(frame));
        return;
    }
    // The first chunk of an image opens the file and fixes its name; names in later chunks are
    // ignored. QSaveFile writes beside the target, so an image already there stays untouched until
    // commit().
    if (!node->receiving) {
        const QString target = targetFor(name);
        if (target.isEmpty()) {
            onLost(node, QStringLiteral("it named its image \"%1\", not a file name").arg(name));
            return;
        }
        node->receiving = new QSaveFile(target);
        node->receivingName = target;
        if (!node->receiving->open(QIODevice::WriteOnly)) {
            const QString why = node->receiving->errorString();
            delete node->receiving;
            node->receiving = nullptr;
            // No other node could write it either.
            finish(false, QStringLiteral("\"%1\" cannot be written: %2").arg(target, why));
            return;
        }
    }
    const QByteArray data = message.value(QStringLiteral("data")).toByteArray();
    if (node->receiving->write(data) != data.size()) {
        finish(false, QStringLiteral("\"%1\" cannot be written: %2").arg(node->receivingName,
                                                                          node->receiving->errorString()));
        return;
    }
    if (!message.value(QStringLiteral("last")).toBool())
        return;
    // The error text is fetched before the file object is deleted, because the message below still
    // needs it.
    const bool committed = node->receiving->commit();
    const QString why = node->receiving->errorString();
    delete node->receiving;
    node->receiving = nullptr;
    if (!committed) {
        finish(false, QStringLiteral("\"%1\" cannot be written: %2").arg(node->receivingName, why));
        return;
    }
    done.insert(frame);
    node->frames.removeFirst();
    qInfo().noquote() << QStringLiteral("%1: %2 from node %3 (%4 of %5)")
                             .arg(QFileInfo(job.file).fileName(),
                                  still ? QStringLiteral("the image") : QStringLiteral("frame %1").arg(frame),
                                  node->connection->name())
                             .arg(done.size())
                             .arg(frameCount);
    if (done.size() == frameCount) {
        finish(true, QString());
        return;
    }
    assign();
}

void NodeRender::assign()
{
    // First a frame for every node that has none, then one queued ahead on each while the
    // frames left outnumber the nodes: near the end a frame waiting behind a slow node's
    // would keep a faster one idle.
    for (int depth = 1; depth <= framesAhead; ++depth) {
        for (Node *node : std::as_const(nodes)) {
            if (todo.isEmpty())
                return;
            if (!node->ready || node->frames.size() >= depth)
                continue;
            // Nodes that are not ready yet count here too. With 3 ready nodes and 10 frames, the
            // first pass hands out 3 and leaves 7; the second queues one more on each, as 7, 6 and
            // 5 exceed 3, and leaves 4. Once 3 are left, none is queued ahead.
            if (depth > 1 && todo.size() <= nodes.size())
                return;
            const int frame = todo.takeFirst();
            node->frames.append(frame);
            qInfo().noquote() << QStringLiteral("%1: %2 renders on node %3")
                                     .arg(QFileInfo(job.file).fileName(),
                                          still ? QStringLiteral("the image") : QStringLiteral("frame %1").arg(frame),
                                          node->connection->name());
            node->connection->send({{QStringLiteral("op"), QStringLiteral("frame")}, {QStringLiteral("frame"), frame}});
        }
    }
}

void NodeRender::onLost(Node *node, const QString &reason)
{
    // The pointer is only compared here, so a second report about a node already deleted does no
    // harm.
    if (over || !nodes.contains(node))
        return;
    // The node leaves the list before assign() runs, or it could be given its own frames again. If
    // it held 5 and 6 while 9 and 10 were waiting, the list becomes 5, 6, 9, 10.
    nodes.removeOne(node);
    // Its frames go first, in their order, to the nodes left.
    todo = node->frames + todo;
    QStringList frames;
    for (int frame : std::as_const(node->frames))
        frames << QString::number(frame);
    const QString where = frames.size() == 1  ? QStringLiteral("; frame %1 goes to another node").arg(frames.first())
                          : frames.size() > 1 ? QStringLiteral("; frames %1 go to the other nodes").arg(frames.join(", "))
                                              : QString();
    if (node->ready)
        qWarning().noquote() << "Node" << node->connection->name() << "failed:" << reason + where;
    else
        qWarning().noquote() << "Node" << node->connection->name() << "of cluster" << cluster.name
                             << "is unreachable and left out of the render:" << reason;
    failures << QStringLiteral("%1 (%2)").arg(node->connection->name(), reason);
    node->connection->close();
    // This can run inside a signal of that same connection, so it must outlive the call; the Node
    // itself can go at once.
    node->connection->deleteLater();
    if (node->receiving)
        node->receiving->cancelWriting();
    delete node->receiving;
    delete node;
    if (nodes.isEmpty()) {
        finish(false, QStringLiteral("no render node is left: %1").arg(failures.join("; ")));
        return;
    }
    assign();
}

void NodeRender::finish(bool rendered, const QString &reason)
{
    if (over)
        return;
    // Set before the cleanup, so that finished() is emitted once and late messages or losses
    // return early instead of using deleted nodes.
    over = true;
    for (Node *node : std::as_const(nodes)) {
        node->connection->close();
        node->connection->deleteLater();
        if (node->receiving)
            node->receiving->cancelWriting();
        delete node->receiving;
        delete node;
    }
    nodes.clear();
    emit finished(rendered, reason);
}
