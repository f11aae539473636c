// The queue's connection to one render node for one piece of work: it authenticates with the
// cluster key, sends the files of the work the node does not have yet (by content), and then
// carries the work's requests and the node's answers.
#pragma once

#include "NetworkQueue.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

class NodeChannel;
class QFile;

struct NodeFile
{
    QString name; // as the work folder on the node holds it
    QString path; // here
    QString hash; // SHA-256 of the content, hex
};

// Reads and hashes the files; the names are their file names. False with a reason.
bool hashNodeFiles(const QStringList &paths, QList<NodeFile> &files, QString &reason);
// The list a node's request names its files by.
QVariantList nodeFileList(const QList<NodeFile> &files);

class NodeConnection : public QObject
{
    Q_OBJECT
public:
    NodeConnection(const QueueNode &node, const QByteArray &key, const QList<NodeFile> &files, int timeoutMs,
                   QObject *parent = nullptr);
    ~NodeConnection() override;

    const QueueNode &node() const { return target; }
    QString name() const { return target.name(); }
    bool isReady() const { return filesThere; }
    // The address this machine has on the way to the node: what the node reaches it at.
    QString localAddress() const;
    void send(const QVariantMap &message);
    // Ends the connection; the node stops what it does for it. No signal follows.
    void close();

signals:
    // Authenticated, and every file is on the node.
    void ready();
    void message(const QVariantMap &message);
    // The node went away, refused or failed; nothing follows.
    void lost(const QString &reason);

private:
    void onMessage(const QVariantMap &message);
    void sendNextChunk();
    void lose(const QString &reason);

    QueueNode target;
    QList<NodeFile> files;
    NodeChannel *channel = nullptr;
    QTimer answerTimer;
    QList<NodeFile> missing;
    QFile *sending = nullptr;
    int waitingStored = 0;
    bool filesThere = false;
    bool over = false;
};
