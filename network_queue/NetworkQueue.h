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
    int slaveConnectTimeoutMs = 60000;
};

struct QueueCluster
{
    QString name;
    int cores = 0;
    QList<int> slaveCores; // one entry per slave
};

// The cores of this machine (the threads it runs at once).
int machineCores();
// Render threads for slaves that all run on a machine of the given cores: what each asks
// for (0: every core), scaled down so that together they take no more than the cores, each
// at least one.
QList<int> shareCores(const QList<int> &wanted, int cores);

// The clusters of a configuration file; without a file one cluster "local" of two slaves
// that share this machine's cores. Every slave of a real-time session runs on this machine,
// so a cluster's cores are those its slaves get here. False with a reason when the file
// exists but cannot be used.
bool readClusters(const QString &path, QList<QueueCluster> &clusters, QString &reason);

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
    void endRealtime();
    bool saveQueue(QString &reason) const;
    bool loadQueue(QString &reason);
    void renderNext();
    void onRenderFinished(int exitCode, QProcess::ExitStatus status);

    NetworkQueueOptions m_options;
    QList<QueueJobExtended> m_pending;
    QProcess *m_render = nullptr;
    QPointer<RealtimeSession> m_realtime;
};
