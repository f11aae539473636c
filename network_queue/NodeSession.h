// A real-time session on a cluster of render nodes: the scene and textures go to every node
// that answers, each node starts a slave that connects to the session master at the address
// the node reaches this machine at, and the program hears "loading" once every slave is in.
// A node that does not answer at the start is left out and named in the log; one lost later
// leaves the master to hand its bands to the others.
#pragma once

#include "NetworkQueue.h"
#include "NodeConnection.h"
#include "QueueSession.h"

#include <QList>
#include <QString>
#include <QStringList>

class NodeSession : public QueueSession
{
    Q_OBJECT
public:
    NodeSession(LocalStateConnection *program, const QueueCluster &cluster, const QByteArray &key,
                const NetworkQueueOptions &options, QObject *parent = nullptr);
    ~NodeSession() override;

    // Hashes the files, opens the nodes' connections and tells the program the slaves are
    // connecting; false with a reason.
    bool prepare(const QString &sceneFile, const QStringList &textures, QString &reason);

private:
    struct Node
    {
        NodeConnection *connection = nullptr;
        bool filesReady = false;
        bool started = false;
        bool slaveConnected = false;
    };
    void onMasterAddress(quint16 port, const QString &token, const XMLPacket *packet) override;
    void onNodeLost(NodeConnection *connection, const QString &reason);
    void onNodeMessage(NodeConnection *connection, const QVariantMap &message);
    void startWhenSettled();
    void checkAllConnected();
    void stopSlaves() override { closeNodes(); }
    void closeNodes();

    QueueCluster cluster;
    QByteArray key;
    NetworkQueueOptions options;
    QList<NodeFile> files;
    QString sceneName;
    QList<Node> nodes;
    QStringList unreachable;
    quint16 masterPort = 0;
    QString token;
    bool loadingSent = false;
};
