// The slaves start only once every node has answered or been given up, so the program's
// "loading" covers all the nodes that take part; the token travels only inside the nodes'
// authenticated connections.
#include "NodeSession.h"

#include "queue/LocalSocket.h"
#include "queue/Packet.h"

#include <QDebug>
#include <QFileInfo>

NodeSession::NodeSession(LocalStateConnection *program, const QueueCluster &given, const QByteArray &clusterKey,
                         const NetworkQueueOptions &queueOptions, QObject *parent)
    : QueueSession(program, parent), cluster(given), key(clusterKey), options(queueOptions)
{
    // The timer starts once the nodes have been told to start their slaves. If it fires, the
    // session fails as a whole, even when only one slave is late, and the message names the late
    // ones.
    connect(&connectTimer, &QTimer::timeout, this, [this] {
        QStringList late;
        for (const Node &n : std::as_const(nodes))
            if (!n.slaveConnected)
                late << n.connection->name();
        fail(QStringLiteral("The render slaves of node(s) %1 did not connect to the session master").arg(late.join(", ")));
    });
}

NodeSession::~NodeSession()
{
    // Covers a session destroyed before it finished. After a normal end the list is already empty
    // and this does nothing.
    closeNodes();
}

bool NodeSession::prepare(const QString &sceneFile, const QStringList &textures, QString &reason)
{
    if (cluster.nodes.isEmpty()) {
        reason = QStringLiteral("the cluster has no nodes");
        return false;
    }
    QStringList paths{sceneFile};
    for (const QString &texture : textures) {
        // A missing texture renders as missing on the slaves too; the session goes on.
        if (QFileInfo(texture).isFile())
            paths << texture;
        else
            qWarning().noquote() << "Texture left out:" << texture << "is not a file";
    }
    if (!hashNodeFiles(paths, files, reason))
        return false;
    // The scene was put first in paths, so the first entry is the one the nodes are told to open
    // as the scene.
    sceneName = files.first().name;
    for (const QueueNode &node : std::as_const(cluster.nodes)) {
        auto *connection = new NodeConnection(node, key, files, options.nodeTimeoutMs, this);
        nodes.append({connection});
        // The handlers capture the connection and look its Node up again, because entries of the
        // list move when a lost node is removed.
        connect(connection, &NodeConnection::ready, this, [this, connection] {
            for (Node &n : nodes)
                if (n.connection == connection)
                    n.filesReady = true;
            startWhenSettled();
        });
        connect(connection, &NodeConnection::lost, this,
                [this, connection](const QString &why) { onNodeLost(connection, why); });
        connect(connection, &NodeConnection::message, this,
                [this, connection](const QVariantMap &message) { onNodeMessage(connection, message); });
    }
    send(SlavesConnecting);
    return true;
}

void NodeSession::onMasterAddress(quint16 port, const QString &text, const XMLPacket *)
{
    masterPort = port;
    token = text;
    // The address may come before or after the files are on the nodes; whichever is last gets past
    // the checks in startWhenSettled().
    startWhenSettled();
}

void NodeSession::startWhenSettled()
{
    // Port 0 stands for an address not yet received, as handle() accepts only 1 to 65535. If every
    // node is lost before the address arrives, the failure is reported only when it does.
    if (over || masterPort == 0)
        return;
    for (const Node &n : std::as_const(nodes))
        if (!n.filesReady)
            return;
    // An empty list passes the loop above, so it is caught here, with the reasons gathered for
    // each node left out.
    if (nodes.isEmpty()) {
        fail(QStringLiteral("No node of the cluster \"%1\" answers: %2").arg(cluster.name, unreachable.join("; ")));
        return;
    }
    qint64 id = 0;
    for (Node &n : nodes) {
        if (n.started)
            continue;
        n.started = true;
        // Each node's slave reaches the master at the address this machine has towards it.
        const QString host = n.connection->localAddress();
        qInfo().noquote() << "Node" << n.connection->name() << "starts a slave for the master at" << host << "port"
                          << masterPort;
        // The ids count from 1 in list order, so three nodes get 1, 2 and 3. The token is passed
        // on as the text the program sent.
        n.connection->send({{QStringLiteral("op"), QStringLiteral("session")},
                            {QStringLiteral("files"), nodeFileList(files)},
                            {QStringLiteral("scene"), sceneName},
                            {QStringLiteral("host"), host},
                            {QStringLiteral("port"), int(masterPort)},
                            {QStringLiteral("token"), token},
                            {QStringLiteral("id"), ++id},
                            {QStringLiteral("threads"), n.connection->node().cores}});
    }
    connectTimer.start(options.slaveConnectTimeoutMs);
}

void NodeSession::onNodeMessage(NodeConnection *connection, const QVariantMap &message)
{
    const QString op = message.value(QStringLiteral("op")).toString();
    // Other slave states are ignored; only "connected" counts towards the start of the session.
    if (op == QLatin1String("slave") && message.value(QStringLiteral("state")).toString() == QLatin1String("connected")) {
        for (Node &n : nodes)
            if (n.connection == connection)
                n.slaveConnected = true;
        checkAllConnected();
    } else if (op == QLatin1String("ended")) {
        onNodeLost(connection, QStringLiteral("its slave %1").arg(message.value(QStringLiteral("how")).toString()));
    } else if (op == QLatin1String("error")) {
        onNodeLost(connection, message.value(QStringLiteral("error")).toString());
    }
}

void NodeSession::checkAllConnected()
{
    // Without the test for an empty list, the loop below would find nobody missing and report
    // slaves that do not exist. loadingSent keeps the packet to one per session.
    if (loadingSent || over || nodes.isEmpty())
        return;
    for (const Node &n : std::as_const(nodes))
        if (!n.slaveConnected)
            return;
    connectTimer.stop();
    loadingSent = true;
    qInfo().noquote() << "Real-time session on" << nodes.size() << "node(s) of" << cluster.name;
    send(SlavesLoading);
}

void NodeSession::onNodeLost(NodeConnection *connection, const QString &reason)
{
    if (over)
        return;
    qsizetype at = -1;
    // A connection no longer in the list has been dealt with already, so a second report, such as
    // "error" after "ended", changes nothing.
    for (qsizetype i = 0; i < nodes.size(); ++i)
        if (nodes.at(i).connection == connection)
            at = i;
    if (at < 0)
        return;
    // Read before removeAt(), which destroys the entry. The connection stays usable for the log
    // lines below because deleteLater() waits for the event loop.
    const bool started = nodes.at(at).started;
    nodes.removeAt(at);
    connection->close();
    connection->deleteLater();
    if (!started) {
        qWarning().noquote() << "Node" << connection->name() << "of cluster" << cluster.name
                             << "is unreachable and left out of the session:" << reason;
        unreachable << QStringLiteral("%1 (%2)").arg(connection->name(), reason);
        // This node may have been the last one the others were waiting for, so its loss can start
        // the session, or fail it when no node is left.
        startWhenSettled();
        return;
    }
    qWarning().noquote() << "Node" << connection->name() << "lost:" << reason + ";" << nodes.size() << "node(s) left";
    // Before "loading" is sent, a loss need not stop the session: with two of three slaves
    // connected and the third lost, checkAllConnected() finds the rest complete and sends it.
    if (!loadingSent) {
        if (nodes.isEmpty())
            fail(QStringLiteral("Every node of the cluster \"%1\" was lost before the session started: %2")
                     .arg(cluster.name, reason));
        else
            checkAllConnected();
        return;
    }
    // The master drops the lost slave and hands its bands to the others; without any the
    // session is over.
    if (nodes.isEmpty())
        end();
}

void NodeSession::closeNodes()
{
    // close() raises no signal, so onNodeLost() cannot change the list during this loop. Deletion
    // is deferred because the call may come from a handler of one of these connections.
    for (Node &n : nodes) {
        n.connection->close();
        n.connection->deleteLater();
    }
    nodes.clear();
}
