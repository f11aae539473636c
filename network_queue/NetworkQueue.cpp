// How the queue answers the program and works through its jobs. A job is accepted only
// once it is on disk, and leaves the queue file only after its render has ended.
#include "NetworkQueue.h"
#include "NodeChannel.h"
#include "NodeConnection.h"
#include "NodeRender.h"
#include "NodeSession.h"
#include "RealtimeSession.h"

#include "queue/LocalSocket.h"
#include "queue/Packet.h"
#include "queue/QueueVersion.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// saveQueue writes this first, and loadQueue refuses a file that begins with anything else.
constexpr quint32 queueFileMagic = 0x504e5131; // "PNQ1"

// These numbers are the packet types exchanged with the program, so changing one breaks the
// exchange with a program that uses the old number. In each pair the answer is the request's
// number plus one.
enum PacketType {
    AddJobs = 27,
    AddJobsReply = 28,
    Login = 29,
    LoginReply = 30,
    ClusterRequest = 51,
    ClusterList = 52,
};

// Logs the reason and builds the AddJobsReply that turns a request down. The packet is allocated
// here and passed straight to send by its callers, which do not touch it afterwards.
XMLPacket *refusal(const QString &reason)
{
    qWarning().noquote() << "Job refused:" << reason;
    auto *reply = new XMLPacket(AddJobsReply);
    (*reply)["accepted"] = false;
    (*reply)["reason"] = reason;
    return reply;
}

} // namespace

// At least 1, because readClusters hands the result out as thread counts.
int machineCores()
{
    return qMax(1, QThread::idealThreadCount());
}

// Turns the threads each slave asks for into what this machine can give; the result has one entry
// per wanted entry, in the same order. A value of 0 or less asks for the whole machine, and a
// larger one than the machine has is cut to it. If the sum fits, the wishes are granted as they
// are, so cores may be left over.
QList<int> shareCores(const QList<int> &wanted, int cores)
{
    cores = qMax(1, cores);
    QList<int> want;
    qint64 total = 0;
    for (int w : wanted) {
        const int n = w > 0 ? qMin(w, cores) : cores;
        want << n;
        total += n;
    }
    if (total <= cores)
        return want;
    // In proportion, each slave keeping a thread; what the rounding leaves goes to the
    // largest remainders.
    QList<int> share;
    // Pairs of remainder and index, so that sorting by remainder still tells which slave a spare
    // thread goes to.
    QList<QPair<qint64, qsizetype>> remainders;
    qint64 given = 0;
    for (qsizetype i = 0; i < want.size(); ++i) {
        // For wanted 0 and 2 on 8 cores the wishes are 8 and 2, total 10. 64 / 10 gives 6 with
        // remainder 4, 16 / 10 gives 1 with remainder 6; 7 threads are given, and the eighth goes
        // to the second slave: 6 and 2.
        const qint64 scaled = qint64(want.at(i)) * cores;
        const int n = int(qMax<qint64>(1, scaled / total));
        share << n;
        given += n;
        remainders.append({scaled % total, i});
    }
    // Stable, so equal remainders keep the order of the slaves and the same wishes give the same
    // shares.
    std::stable_sort(remainders.begin(), remainders.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    // Does nothing when the minimum of one thread has already used up the cores. With more slaves
    // than cores the shares add up to more than the machine has.
    for (qsizetype k = 0; given < cores && k < remainders.size(); ++k, ++given)
        ++share[remainders.at(k).second];
    return share;
}

// Reads the cluster file anew at each call, so an edited file counts from the next request on.
// Without a file there is one cluster, "local"; a file that cannot be read or parsed is an error
// instead, with its reason set. A cluster without a name is skipped.
bool readClusters(const QString &path, QList<QueueCluster> &clusters, QString &reason)
{
    clusters.clear();
    const int cores = machineCores();
    // On 5 cores the two slaves get 3 and 2: the first takes the odd core.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        // Two slaves share the machine; a machine of one core runs one.
        const QList<int> slaves = cores > 1 ? QList<int>{cores - cores / 2, cores / 2} : QList<int>{1};
        clusters.append({QStringLiteral("local"), cores, slaves, {}});
        return true;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("\"%1\": %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        reason = QStringLiteral("\"%1\" is not a cluster file: %2").arg(path, error.errorString());
        return false;
    }
    for (const QJsonValue &entry : document.object().value(QLatin1String("clusters")).toArray()) {
        const QJsonObject cluster = entry.toObject();
        QueueCluster c;
        c.name = cluster.value(QLatin1String("name")).toString();
        if (c.name.isEmpty())
            continue;
        const QJsonArray nodes = cluster.value(QLatin1String("nodes")).toArray();
        // Nodes take precedence: when a cluster lists them, its slaves are not read and slaveCores
        // stays empty. The other functions tell the two kinds of cluster apart by whether nodes is
        // empty.
        if (!nodes.isEmpty()) {
            for (const QJsonValue &entry : nodes) {
                const QJsonObject object = entry.toObject();
                QueueNode node;
                node.host = object.value(QLatin1String("host")).toString();
                // A missing port leaves the default that QueueNode starts with; an explicit 0 does
                // not and is refused below.
                const int port = object.value(QLatin1String("port")).toInt(node.port);
                // 0 means no limit: answerClusters then counts as many cores as the node reports.
                node.cores = qMax(0, object.value(QLatin1String("cores")).toInt());
                if (node.host.isEmpty() || port <= 0 || port > 65535) {
                    reason = QStringLiteral("\"%1\": a node of the cluster \"%2\" needs a host and a port from 1 "
                                            "to 65535")
                                 .arg(path, c.name);
                    return false;
                }
                node.port = quint16(port);
                c.nodes.append(node);
                c.cores += node.cores;
            }
            clusters.append(c);
            continue;
        }
        QList<int> wanted;
        for (const QJsonValue &slave : cluster.value(QLatin1String("slaves")).toArray())
            wanted << qMax(0, slave.toObject().value(QLatin1String("cores")).toInt());
        // The slaves run here: the cores they are given, not those the file asks for, are
        // what the cluster has.
        c.slaveCores = shareCores(wanted, cores);
        for (int n : c.slaveCores)
            c.cores += n;
        clusters.append(c);
    }
    return true;
}

// Reads "host" or "host:port". "render1:40000" gives the host render1 and port 40000; "render1"
// alone leaves the port the caller's node already had. The host is set before the port is checked,
// so node may be half filled when this returns false.
bool parseNodeAddress(const QString &text, QueueNode &node)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    node.host = colon < 0 ? text : text.left(colon);
    if (node.host.isEmpty() || node.host.contains(QLatin1Char(' ')))
        return false;
    if (colon < 0)
        return true;
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        return false;
    node.port = quint16(port);
    return true;
}

// Adds the node to the named cluster of the file, creating the file, its folder or the cluster as
// needed. It changes the parsed document and writes that back, so entries it does not know stay in
// the file.
bool addNodeToClusters(const QString &path, const QString &clusterName, const QueueNode &node, QString &reason)
{
    QJsonObject document;
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            reason = QStringLiteral("\"%1\": %2").arg(path, file.errorString());
            return false;
        }
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !parsed.isObject()) {
            reason = QStringLiteral("\"%1\" is not a cluster file: %2").arg(path, error.errorString());
            return false;
        }
        document = parsed.object();
    }
    QJsonArray clusters = document.value(QLatin1String("clusters")).toArray();
    qsizetype at = -1;
    for (qsizetype i = 0; i < clusters.size(); ++i)
        if (clusters.at(i).toObject().value(QLatin1String("name")).toString() == clusterName)
            at = i;
    QJsonObject cluster = at >= 0 ? clusters.at(at).toObject() : QJsonObject{{QStringLiteral("name"), clusterName}};
    // A cluster with nodes has its slaves ignored by readClusters, so adding a node here would
    // silently switch those slaves off.
    if (!cluster.value(QLatin1String("slaves")).toArray().isEmpty()) {
        reason = QStringLiteral("the cluster \"%1\" runs slaves on this machine; name the machine as a node instead "
                                "(127.0.0.1 with a node running here)")
                     .arg(clusterName);
        return false;
    }
    QJsonArray nodes = cluster.value(QLatin1String("nodes")).toArray();
    const QJsonObject entry{{QStringLiteral("host"), node.host}, {QStringLiteral("port"), int(node.port)},
                            {QStringLiteral("cores"), node.cores}};
    bool replaced = false;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const QJsonObject other = nodes.at(i).toObject();
        // Host and port together identify a node, so adding the same one again updates its cores
        // instead of listing it twice. An entry stored without a port is compared as 33340.
        if (other.value(QLatin1String("host")).toString() == node.host &&
            other.value(QLatin1String("port")).toInt(33340) == node.port) {
            nodes[i] = entry;
            replaced = true;
        }
    }
    if (!replaced)
        nodes.append(entry);
    cluster.insert(QStringLiteral("nodes"), nodes);
    if (at >= 0)
        clusters[at] = cluster;
    else
        clusters.append(cluster);
    document.insert(QStringLiteral("clusters"), clusters);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The new text replaces the old file at commit, so a failed write leaves the previous cluster
    // file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(document).toJson()) < 0 || !file.commit()) {
        reason = QStringLiteral("\"%1\": %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

NetworkQueueServer::NetworkQueueServer(const NetworkQueueOptions &options, QObject *parent)
    : QLocalServer(parent), m_options(options)
{
    // The socket is created with access for this user alone; incomingConnection checks the peer
    // once more when it adopts the connection.
    setSocketOptions(QLocalServer::UserAccessOption);
}

NetworkQueueServer::~NetworkQueueServer()
{
    // Its slaves go with the queue.
    delete m_realtime;
    delete m_nodeRender;
    // The signals are cut before the kill. Otherwise the end of the process would reach
    // onRenderFinished, which takes the job off the queue and starts the next one while the server
    // is being destroyed.
    if (m_render && m_render->state() != QProcess::NotRunning) {
        // The job stays in the queue file and is rendered again at the next start.
        m_render->disconnect(this);
        m_render->kill();
        m_render->waitForFinished(5000);
    }
}

// The order matters: the probe comes before removeServer, which would otherwise take the name away
// from a queue that is still running, and the jobs are loaded before listening, so that a request
// cannot be answered, and the file rewritten, without the jobs of the last run.
bool NetworkQueueServer::start(QString &reason)
{
    const QString name = LocalSocket::localServerName(m_options.serverName);
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(1000)) {
            reason = QStringLiteral("another queue already listens on %1").arg(name);
            return false;
        }
    }
    if (!loadQueue(reason))
        return false;
    // Nobody answers: whatever is left at the name is a stale socket of an earlier run.
    QLocalServer::removeServer(name);
    if (!listen(name)) {
        reason = QStringLiteral("cannot listen on %1: %2").arg(name, errorString());
        return false;
    }
    qInfo().noquote() << "Prismel Network Queue" << queueProgramVersionText() << "listens on" << name;
    renderNext();
    return true;
}

// Wraps the connection in a LocalStateConnection and routes its packets to onPacket. The signals
// are connected before the descriptor is adopted, so nothing the socket reports from then on is
// missed.
void NetworkQueueServer::incomingConnection(quintptr descriptor)
{
    auto *socket = new LocalStateConnection(this);
    connect(socket, &LocalStateConnection::xmlPacket, this,
            [this, socket](const XMLPacket *packet) { onPacket(socket, packet); });
    connect(socket, &LocalSocket::errorString, this,
            [](const QString &text) { qWarning().noquote() << text; });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        // Nobody is left to follow the session: its slaves are stopped.
        if (m_realtime && m_realtime->program() == socket)
            endRealtime();
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!socket->adoptDescriptor(descriptor)) {
        qWarning().noquote() << "A connection was refused: its peer is not this user.";
        socket->deleteLater();
    }
}

// Dispatches by packet type. Types the queue does not know are offered to the real-time session,
// but only when they come from the program that started it; what the session does not take either
// is logged and dropped.
void NetworkQueueServer::onPacket(LocalStateConnection *socket, const XMLPacket *packet)
{
    switch (packet->type) {
    case Login: {
        auto *reply = new XMLPacket(LoginReply);
        (*reply)["protocol_version"] = queueProtocolVersion;
        (*reply)["has_master"] = true;
        socket->send(reply);
        break;
    }
    case ClusterRequest:
        answerClusters(socket);
        break;
    case AddJobs:
        answerJobs(socket, packet);
        break;
    default:
        if (m_realtime && m_realtime->program() == socket && m_realtime->handle(packet))
            break;
        qInfo().noquote() << "Packet of type" << packet->type << "ignored.";
        break;
    }
}

// The key is read from the file when it is needed and not kept in the server, so a replaced key
// file counts from the next request.
bool NetworkQueueServer::readKey(QByteArray &key, QString &reason) const
{
    return nodekey::read(m_options.keyFile, key, reason);
}

// Answers with the clusters and their cores. For clusters of nodes this does not block: a
// connection to each node asks for its "info", and the reply goes out once the last one has
// answered or been lost. Without nodes to ask, it goes out before this returns.
void NetworkQueueServer::answerClusters(LocalStateConnection *socket)
{
    QList<QueueCluster> clusters;
    QString reason;
    if (!readClusters(m_options.clusterFile, clusters, reason))
        qWarning().noquote() << "No clusters:" << reason;
    // The cores of a cluster of nodes are those of the nodes that answer now.
    struct Answer
    {
        // The program may disconnect while nodes are being asked; the pointer then becomes null
        // and no reply is sent.
        QPointer<LocalStateConnection> socket;
        QList<QueueCluster> clusters;
        int waiting = 0;
        void sendIfDone()
        {
            if (waiting > 0 || !socket)
                return;
            // The two lists run in parallel: the cores at an index belong to the name at the same
            // index. A cluster whose nodes are all silent is still listed, with 0 cores.
            QStringList names, cores;
            for (const QueueCluster &c : std::as_const(clusters)) {
                names << c.name;
                cores << QString::number(c.cores);
            }
            auto *reply = new XMLPacket(ClusterList);
            (*reply)["clusters"] = names;
            (*reply)["clusterCores"] = cores;
            socket->send(reply);
            // Cleared after sending, so a later call cannot send a second reply.
            socket = nullptr;
        }
    };
    // Shared by the handlers of the connections, which run after this function has returned; it is
    // freed when the last of them goes.
    auto answer = std::make_shared<Answer>();
    answer->socket = socket;
    answer->clusters = clusters;
    QByteArray key;
    bool keyRead = false;
    for (qsizetype i = 0; i < answer->clusters.size(); ++i) {
        QueueCluster &cluster = answer->clusters[i];
        if (cluster.nodes.isEmpty())
            continue;
        // Starts from zero and grows as nodes answer; the sum that readClusters made of the file's
        // limits is no proof that the nodes are there.
        cluster.cores = 0;
        // The key is read at the first cluster that has nodes and used again for the later ones.
        if (!keyRead && !readKey(key, reason)) {
            qWarning().noquote() << "The nodes of cluster" << cluster.name << "are left out:" << reason;
            continue;
        }
        keyRead = true;
        for (const QueueNode &node : std::as_const(cluster.nodes)) {
            auto *connection = new NodeConnection(node, key, {}, m_options.nodeTimeoutMs, this);
            ++answer->waiting;
            // Each connection is settled by its answer or by its loss; both lower the count, and
            // the one that brings it to 0 sends the reply.
            auto settle = [answer, connection] {
                connection->close();
                connection->deleteLater();
                --answer->waiting;
                answer->sendIfDone();
            };
            connect(connection, &NodeConnection::ready, connection, [connection] {
                connection->send({{QStringLiteral("op"), QStringLiteral("info")}});
            });
            connect(connection, &NodeConnection::message, connection,
                    [answer, i, node, settle](const QVariantMap &message) {
                        if (message.value(QStringLiteral("op")).toString() != QLatin1String("info"))
                            return;
                        const int has = qMax(0, message.value(QStringLiteral("cores")).toInt());
                        // The file's number is an upper limit. On a node with 16 cores an entry of
                        // 4 counts 4, an entry of 32 counts 16 and an entry of 0 counts 16.
                        answer->clusters[i].cores += node.cores > 0 ? qMin(node.cores, has) : has;
                        settle();
                    });
            connect(connection, &NodeConnection::lost, connection,
                    [answer, i, node, settle](const QString &why) {
                        qWarning().noquote() << "Node" << node.name() << "of cluster" << answer->clusters.at(i).name
                                             << "does not answer and is left out:" << why;
                        settle();
                    });
        }
    }
    // Needed when no node is being asked: no handler would ever send the reply. Otherwise waiting
    // is above 0 and this does nothing.
    answer->sendIfDone();
}

// Takes the jobs of a packet all together or not at all: they gather in a local list, and the
// first bad entry refuses the packet before m_pending is touched. A real-time job branches off to
// startRealtime and never enters the queue.
void NetworkQueueServer::answerJobs(LocalStateConnection *socket, const XMLPacket *packet)
{
    // "extendedJob" (a bool or the number 1) tells the two job records apart; each entry
    // carries its own type name too, so either record is taken whatever the flag says.
    const QVariantList list = packet->value(QStringLiteral("jobs")).toList();
    if (list.isEmpty()) {
        socket->send(refusal(QStringLiteral("the packet holds no jobs")));
        return;
    }
    QList<QueueJobExtended> jobs;
    for (const QVariant &item : list) {
        QueueJobExtended job;
        if (item.userType() == qMetaTypeId<QueueJobExtended>())
            job = item.value<QueueJobExtended>();
        else if (item.userType() == qMetaTypeId<QueueJob>())
            static_cast<QueueJob &>(job) = item.value<QueueJob>();
        else {
            socket->send(refusal(QStringLiteral("an entry of the job list is not a job")));
            return;
        }
        if (job.realtime) {
            // Since a real-time job must come alone, no ordinary job can have been collected when
            // the session starts.
            if (list.size() != 1) {
                socket->send(refusal(QStringLiteral("a real-time session comes as a job of its own")));
                return;
            }
            startRealtime(socket, job);
            return;
        }
        if (!QFileInfo(job.file).isFile()) {
            socket->send(refusal(QStringLiteral("the job file \"%1\" does not exist").arg(job.file)));
            return;
        }
        // The render it starts reads the upload password from the credential store; one that
        // an older program sent along is not kept, not even in memory.
        job.vrFTPPassword.clear();
        jobs.append(job);
    }
    // The new jobs go to the end, so the job being rendered stays first. If saving fails, the list
    // is cut back: with 2 waiting and 3 added, the last 3 go and the program is told so.
    const qsizetype before = m_pending.size();
    m_pending.append(jobs);
    QString reason;
    if (!saveQueue(reason)) {
        m_pending.resize(before);
        socket->send(refusal(QStringLiteral("the queue cannot be saved: %1").arg(reason)));
        return;
    }
    qInfo().noquote() << "Accepted" << jobs.size() << "job(s);" << m_pending.size() << "waiting.";
    auto *reply = new XMLPacket(AddJobsReply);
    (*reply)["accepted"] = true;
    socket->send(reply);
    renderNext();
}

// Replaces the queue file with the whole of m_pending: the magic number, the count, then the jobs
// in order. On failure the reason is set, and callers decide what that means: answerJobs refuses
// the jobs, onRenderFinished only warns.
bool NetworkQueueServer::saveQueue(QString &reason) const
{
    const QFileInfo info(m_options.queueFile);
    if (!QDir().mkpath(info.absolutePath())) {
        reason = QStringLiteral("cannot create \"%1\"").arg(info.absolutePath());
        return false;
    }
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Fixes the encoding whatever Qt the program is built with. loadQueue must set the same
        // version, and changing it makes existing queue files unreadable.
        out.setVersion(QDataStream::Qt_4_8);
        out << queueFileMagic << quint32(m_pending.size());
        // Upload passwords stay in the credential store; jobs arrive without one.
        for (const QueueJobExtended &job : m_pending)
            out << job;
    }
    // Unbuffered, so that a short write on a full disk is seen here rather than lost in a
    // flush; the old file stays until the new one is whole.
    QSaveFile file(m_options.queueFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        reason = file.errorString();
        return false;
    }
    // The jobs name this user's scenes and servers: no one else reads them.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return false;
    }
    const qint64 written = file.write(bytes);
    if (written != bytes.size()) {
        reason = written < 0 ? file.errorString()
                             : QStringLiteral("only %1 of %2 bytes could be written; the disk may be full")
                                   .arg(written)
                                   .arg(bytes.size());
        file.cancelWriting();
        return false;
    }
    // The data must be on disk before commit renames the file over the old one; otherwise a power
    // cut could leave the new name with incomplete contents.
    if (::fsync(file.handle()) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        reason = file.errorString();
        return false;
    }
    return true;
}

// A missing file is an empty queue and counts as success. m_pending is set only after the magic
// number and the stream's state have both passed, so a damaged file never yields part of a queue.
bool NetworkQueueServer::loadQueue(QString &reason)
{
    QFile file(m_options.queueFile);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("cannot read the queue \"%1\": %2").arg(file.fileName(), file.errorString());
        return false;
    }
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_4_8);
    quint32 magic = 0, count = 0;
    in >> magic >> count;
    QList<QueueJobExtended> jobs;
    // The count comes from the file and may be wrong, so the loop also stops at the first failed
    // read; a job that was cut short is not appended.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QueueJobExtended job;
        in >> job;
        if (in.status() == QDataStream::Ok)
            jobs.append(job);
    }
    if (magic != queueFileMagic || in.status() != QDataStream::Ok) {
        // Refusing to start keeps the file for the user instead of overwriting it.
        reason = QStringLiteral("the queue \"%1\" is damaged; move it away to start an empty queue")
                     .arg(file.fileName());
        return false;
    }
    m_pending = jobs;
    if (!m_pending.isEmpty())
        qInfo().noquote() << m_pending.size() << "job(s) waiting from the last run.";
    return true;
}

// Starts the first waiting job unless one is already rendering, so it may be called at any time.
// The job stays first in m_pending while it renders; onNodeRenderFinished and onRenderFinished
// rely on that to know which job ended.
void NetworkQueueServer::renderNext()
{
    if (m_render || m_nodeRender || m_pending.isEmpty())
        return;
    const QueueJobExtended &job = m_pending.first();
    if (renderOnNodes(job))
        return;
    startLocalRender(job);
}

// Renders the job in a separate process of the program, whose output goes straight to the queue's
// own. It is used for jobs that do not go to nodes and for those that nodes failed to finish.
void NetworkQueueServer::startLocalRender(const QueueJobExtended &job)
{
    qInfo().noquote() << "Rendering" << job.file;
    m_render = new QProcess(this);
    m_render->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(m_render, &QProcess::finished, this, &NetworkQueueServer::onRenderFinished);
    // A process that cannot start never emits finished, so its end is reported by hand; without
    // this the queue would wait for it forever. Other errors are left alone, as a crash is
    // followed by finished.
    connect(m_render, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onRenderFinished(-1, QProcess::CrashExit);
    });
    m_render->start(m_options.program, {QStringLiteral("-render"), job.file});
}

// A job for a cluster of nodes renders there: the one it names, or without a name the first
// cluster of the file that names nodes.
bool NetworkQueueServer::renderOnNodes(const QueueJobExtended &job)
{
    // Returning false is not an error: from here on it means that nothing was started and
    // renderNext renders the job on this machine.
    if (!NodeRender::suitsNodes(job))
        return false;
    QList<QueueCluster> clusters;
    QString reason;
    if (!readClusters(m_options.clusterFile, clusters, reason))
        return false;
    const QueueCluster *cluster = nullptr;
    // The check for a null cluster keeps the first match. A job that names a cluster without nodes
    // finds none and is rendered here.
    for (const QueueCluster &c : std::as_const(clusters))
        if (!c.nodes.isEmpty() && !cluster && (job.cluster.isEmpty() || c.name == job.cluster))
            cluster = &c;
    if (!cluster)
        return false;
    QByteArray key;
    if (!readKey(key, reason)) {
        qWarning().noquote() << "The nodes of" << cluster->name << "cannot be reached:" << reason + "; rendering here";
        return false;
    }
    auto *render = new NodeRender(job, *cluster, key, m_options, this);
    if (!render->start(reason)) {
        qWarning().noquote() << "The render of" << job.file << "cannot go to the nodes:" << reason + "; rendering here";
        // Deleted before it is connected or stored in m_nodeRender, so the failed attempt cannot
        // report an end later.
        delete render;
        return false;
    }
    m_nodeRender = render;
    connect(render, &NodeRender::finished, this, &NetworkQueueServer::onNodeRenderFinished);
    return true;
}

void NetworkQueueServer::onNodeRenderFinished(bool rendered, const QString &reason)
{
    // This runs inside the render's own signal, so it is deleted later, not here. The pointer is
    // cleared at once, because renderNext does nothing while it is set.
    if (m_nodeRender)
        m_nodeRender->deleteLater();
    m_nodeRender = nullptr;
    if (!rendered) {
        // Whatever the nodes could not finish is rendered here, whole: no job is lost to a
        // cluster that went away.
        qWarning().noquote() << "The render of" << m_pending.first().file
                             << "on the nodes failed:" << reason + "; rendering here";
        startLocalRender(m_pending.first());
        return;
    }
    // Without a process m_render is null, and onRenderFinished would take the call for a repeated
    // report; this flag lets it through once.
    m_nodeRenderDone = true;
    onRenderFinished(0, QProcess::NormalExit);
}

// The common end of local and node renders. A failed job leaves the queue just as a rendered one
// does and is not tried again; its failure is only logged.
void NetworkQueueServer::onRenderFinished(int exitCode, QProcess::ExitStatus status)
{
    // A process that failed to start can report twice; a job ends once.
    if ((!m_render && !m_nodeRenderDone) || m_pending.isEmpty())
        return;
    m_nodeRenderDone = false;
    const QueueJobExtended job = m_pending.takeFirst();
    // The queue file is brought up to date before anyone is told the job has ended.
    QString reason;
    // If this fails, the file still lists the finished job, and unless a later save succeeds it is
    // rendered again at the next start.
    if (!saveQueue(reason))
        qWarning().noquote() << "The queue cannot be saved:" << reason;
    if (status == QProcess::NormalExit && exitCode == 0)
        qInfo().noquote() << "Rendered" << job.file;
    else
        qWarning().noquote() << "The render of" << job.file << "failed:"
                             << (status == QProcess::NormalExit ? QStringLiteral("exit code %1").arg(exitCode)
                                                                : m_render->errorString());
    // Null after a render on nodes. The process may be emitting the signal that led here, hence
    // deleteLater; the pointer must be cleared before renderNext, which otherwise sees a render
    // still running.
    if (m_render) {
        m_render->disconnect(this);
        m_render->deleteLater();
        m_render = nullptr;
    }
    renderNext();
}

// Starts a live session for the program at this socket. The checks that can refuse the request
// come first, so a refused one leaves a running session untouched.
void NetworkQueueServer::startRealtime(LocalStateConnection *socket, const QueueJobExtended &job)
{
    QList<QueueCluster> clusters;
    QString reason;
    if (!readClusters(m_options.clusterFile, clusters, reason)) {
        socket->send(refusal(QStringLiteral("no clusters: %1").arg(reason)));
        return;
    }
    const auto cluster = std::find_if(clusters.cbegin(), clusters.cend(),
                                      [&](const QueueCluster &c) { return c.name == job.cluster; });
    if (cluster == clusters.cend()) {
        socket->send(refusal(QStringLiteral("there is no cluster \"%1\"").arg(job.cluster)));
        return;
    }
    if (cluster->slaveCores.isEmpty() && cluster->nodes.isEmpty()) {
        socket->send(refusal(QStringLiteral("the cluster \"%1\" has no slaves").arg(job.cluster)));
        return;
    }
    if (!QFileInfo(job.file).isFile()) {
        socket->send(refusal(QStringLiteral("the job file \"%1\" does not exist").arg(job.file)));
        return;
    }
    QByteArray key;
    if (!cluster->nodes.isEmpty() && !readKey(key, reason)) {
        socket->send(refusal(QStringLiteral("the nodes of \"%1\" cannot be reached: %2").arg(job.cluster, reason)));
        return;
    }
    // One session at a time: a new one ends the one before.
    endRealtime();
    auto *reply = new XMLPacket(AddJobsReply);
    (*reply)["accepted"] = true;
    socket->send(reply);
    bool prepared = false;
    QueueSession *session = nullptr;
    if (!cluster->nodes.isEmpty()) {
        auto *onNodes = new NodeSession(socket, *cluster, key, m_options, this);
        session = onNodes;
        // Set before prepare, so the server already knows the session, and packets and a
        // disconnect of its program are matched to it.
        m_realtime = session;
        qInfo().noquote() << "Real-time session on" << job.cluster << "with" << cluster->nodes.size() << "node(s)";
        prepared = onNodes->prepare(job.file, job.textures, reason);
    } else {
        RealtimeSessionOptions options;
        options.slaveProgram = m_options.slaveProgram;
        options.workRoot = m_options.workFolder;
        options.slaveCores = cluster->slaveCores;
        options.connectTimeoutMs = m_options.slaveConnectTimeoutMs;
        auto *local = new RealtimeSession(socket, options, this);
        session = local;
        m_realtime = session;
        qInfo().noquote() << "Real-time session on" << job.cluster << "with" << cluster->slaveCores.size()
                          << "slave(s)";
        prepared = local->prepare(job.file, job.textures, reason);
    }
    connect(session, &QueueSession::ended, session, &QObject::deleteLater);
    // The request has already been accepted, so the failure can no longer go out as a refusal; it
    // follows as a packet of its own with the reason.
    if (!prepared) {
        auto *error = new XMLPacket(48);
        (*error)["error"] = reason;
        socket->send(error);
        m_realtime = nullptr;
        session->deleteLater();
    }
}

// Does nothing without a session. The member is cleared before end is called, so anything that end
// sets off, such as the disconnect handler, finds no session and cannot end it twice.
void NetworkQueueServer::endRealtime()
{
    if (!m_realtime)
        return;
    QueueSession *session = m_realtime;
    m_realtime = nullptr;
    session->end();
    delete session;
}
