// A queued final render on a cluster of render nodes. A still renders on one node; an
// animation's frames go to whichever node has room, each node holding the frame it renders
// and, while enough frames are left for every node, the next one, so it never waits for the
// round trip between two frames; faster nodes take more. Each image comes back into the
// job's output folder under the name it would have had here; the frames of a node that fails
// or goes away go to another, and with no node left the render ends unfinished, saying so.
#pragma once

#include "NetworkQueue.h"
#include "NodeConnection.h"

#include <QSaveFile>
#include <QList>
#include <QObject>
#include <QSet>

class NodeRender : public QObject
{
    Q_OBJECT
public:
    NodeRender(const QueueJobExtended &job, const QueueCluster &cluster, const QByteArray &key,
               const NetworkQueueOptions &options, QObject *parent = nullptr);
    ~NodeRender() override;

    // The jobs nodes render: stills and animations that make no video (the video and the
    // turntable's pages are made where the frames are, here).
    static bool suitsNodes(const QueueJobExtended &job);
    bool start(QString &reason);

signals:
    // Once; rendered is false with a reason when frames are missing.
    void finished(bool rendered, const QString &reason);

private:
    struct Node
    {
        NodeConnection *connection = nullptr;
        bool ready = false;
        QList<int> frames; // handed out, in the order the node renders them
        QSaveFile *receiving = nullptr;
        QString receivingName;
    };
    // The frame a node renders and the one queued behind it.
    static constexpr int framesAhead = 2;
    void onMessage(Node *node, const QVariantMap &message);
    void onLost(Node *node, const QString &reason);
    void receive(Node *node, const QVariantMap &message);
    void assign();
    void finish(bool rendered, const QString &reason);
    QString targetFor(const QString &name) const;

    QueueJobExtended job;
    QueueCluster cluster;
    QByteArray key;
    NetworkQueueOptions options;
    QList<NodeFile> files;
    QList<Node *> nodes;
    QList<int> todo;
    QSet<int> done;
    int frameCount = -1; // known once a node has read the job
    bool still = false;
    bool over = false;
    QStringList failures;
};
