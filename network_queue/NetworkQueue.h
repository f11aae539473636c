// The network queue: listens on the queue pipe for the program, answers its login and
// cluster requests, keeps accepted jobs on disk until they are rendered, and renders them
// one after the other with the program's own windowless render.
#pragma once

#include "RealtimeSession.h"
#include "queue/QueueJob.h"

#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>

class LocalSocket;

class LocalStateConnection;
class XMLPacket;

struct NetworkQueueOptions
{
    QString serverName;   // pipe or socket name to listen on
    QString clusterFile;  // cluster configuration; absent means the default cluster
    QString queueFile;    // where accepted jobs wait until they are rendered
    QString program;      // the program that renders a job file with "-render"
    QString slaveProgram; // the render slave program of real-time sessions
    QString workFolder;   // where real-time sessions keep their slaves' work folders
    QString keyFile;      // the cluster key the render nodes share
    int slaveConnectTimeoutMs = 60000;
    int nodeTimeoutMs = 5000; // a node that has not answered by then is left out
};

// A render node named by a cluster: host and port, and the cores to use there (0: all the
// node has).
struct QueueNode
{
    QString host;
    quint16 port = 33340;
    int cores = 0;
    QString name() const { return QStringLiteral("%1:%2").arg(host).arg(port); }
};

struct QueueCluster
{
    QString name;
    int cores = 0;
    QList<int> slaveCores; // one entry per slave on this machine
    QList<QueueNode> nodes; // render nodes, when the cluster names them
};

// The cores of this machine (the threads it runs at once).
int machineCores();
// Render threads for slaves that all run on a machine of the given cores: what each asks
// for (0: every core), scaled down so that together they take no more than the cores, each
// at least one.
QList<int> shareCores(const QList<int> &wanted, int cores);

// The clusters of a configuration file; without a file one cluster "local" of two slaves
// that share this machine's cores. A cluster of "slaves" runs them on this machine, so its
// cores are those its slaves get here; a cluster of "nodes" runs on render nodes, and its
// cores are known once the nodes answer. False with a reason when the file exists but
// cannot be used.
bool readClusters(const QString &path, QList<QueueCluster> &clusters, QString &reason);
// Adds a node to a cluster of the file (made when missing), or changes its cores.
bool addNodeToClusters(const QString &path, const QString &cluster, const QueueNode &node, QString &reason);
// "host:port" (port optional), false when it is neither.
bool parseNodeAddress(const QString &text, QueueNode &node);

class NetworkQueueServer : public QLocalServer
{
    Q_OBJECT
public:
    explicit NetworkQueueServer(const NetworkQueueOptions &options, QObject *parent = nullptr);
    ~NetworkQueueServer() override;

    // Loads the waiting jobs and listens; false with a reason when it cannot.
    bool start(QString &reason);
    qsizetype pendingJobs() const { return m_pending.size(); }

protected:
    void incomingConnection(quintptr descriptor) override;

private:
    void onPacket(LocalStateConnection *socket, const XMLPacket *packet);
    void answerJobs(LocalStateConnection *socket, const XMLPacket *packet);
    void startRealtime(LocalStateConnection *socket, const QueueJobExtended &job);
    void answerClusters(LocalStateConnection *socket);
    bool renderOnNodes(const QueueJobExtended &job);
    void startLocalRender(const QueueJobExtended &job);
    void onNodeRenderFinished(bool rendered, const QString &reason);
    void endRealtime();
    bool saveQueue(QString &reason) const;
    bool readKey(QByteArray &key, QString &reason) const;
    bool loadQueue(QString &reason);
    void renderNext();
    void onRenderFinished(int exitCode, QProcess::ExitStatus status);

    NetworkQueueOptions m_options;
    QList<QueueJobExtended> m_pending;
    QProcess *m_render = nullptr;
    QPointer<QObject> m_nodeRender;
    bool m_nodeRenderDone = false;
    QPointer<QueueSession> m_realtime;
};
