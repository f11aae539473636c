// A render node: the long-running service on a machine of the cluster. It listens for the
// network queue, admits only a queue that proves the cluster key, keeps the files the queue
// sends in a cache by content, and runs the render slave program for real-time sessions and
// for the frames of queued renders, with the threads it was given.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QTcpServer>

class NodeChannel;

struct RenderNodeOptions
{
    QString listenAddress = QStringLiteral("0.0.0.0");
    quint16 port = 33340;
    int threads = 0;              // render threads a job gets; 0: every core
    QString keyFile;
    QString cacheFolder;          // files by content
    qint64 cacheLimitBytes = qint64(4) << 30;
    QString workFolder;           // one folder per session or job, removed after it
    QString slaveProgram;         // prismel_rtslave
};

// The files a node keeps by their SHA-256, the least recently used going first once the
// cache is larger than its limit.
class NodeCache
{
public:
    NodeCache(const QString &folder, qint64 limitBytes) : root(folder), limit(limitBytes) {}
    bool prepare(QString &reason);
    static bool isHash(const QString &text);
    bool has(const QString &hash) const;
    QString path(const QString &hash) const;
    // A file being received: its part file, which store() checks and moves into place.
    QString partPath(const QString &hash) const;
    bool store(const QString &hash, QString &reason);
    // Marks a file as just used.
    void touch(const QString &hash);
    // Removes the least recently used files not in use until the cache fits its limit.
    void clean(const QSet<QString> &inUse);
    qint64 size() const;

private:
    QString root;
    qint64 limit;
};

class RenderNode : public QObject
{
    Q_OBJECT
public:
    explicit RenderNode(const RenderNodeOptions &options, QObject *parent = nullptr);
    ~RenderNode() override;
    // Reads the key, prepares the folders and listens; false with a reason.
    bool start(QString &reason);
    quint16 port() const { return server.serverPort(); }
    int cores() const;

private:
    struct Work;
    void onConnection();
    void onMessage(NodeChannel *channel, const QVariantMap &message);
    void onClosed(NodeChannel *channel, const QString &reason);
    void receiveFile(NodeChannel *channel, const QVariantMap &message);
    bool makeWorkFolder(Work *work, const QVariantList &files, QString &reason);
    void startSession(NodeChannel *channel, Work *work, const QVariantMap &message);
    void startRender(NodeChannel *channel, Work *work, const QVariantMap &message);
    void onWorkerOutput(NodeChannel *channel, Work *work);
    void sendOutput(NodeChannel *channel, Work *work, int frame, const QString &name);
    void stopWork(Work *work);
    void fail(NodeChannel *channel, const QString &text);

    RenderNodeOptions options;
    QByteArray key;
    QTcpServer server;
    NodeCache cache;
    QHash<NodeChannel *, Work *> works;
    quint64 workSerial = 0;
};
