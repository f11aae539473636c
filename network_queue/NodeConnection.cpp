// Files go in pieces, the next one once the socket has sent most of the last, so a large
// texture never sits whole in memory.
#include "NodeConnection.h"

#include "NodeChannel.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr qint64 sendAheadBytes = 4 * NodeChannel::fileChunkBytes;
}

bool hashNodeFiles(const QStringList &paths, QList<NodeFile> &files, QString &reason)
{
    files.clear();
    for (const QString &path : paths) {
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
            reason = QStringLiteral("\"%1\" cannot be read").arg(path);
            return false;
        }
        QCryptographicHash sum(QCryptographicHash::Sha256);
        sum.addData(&file);
        const QString name = QFileInfo(path).fileName();
        // One name, one file: a second texture of the same name would replace the first.
        bool known = false;
        for (const NodeFile &f : std::as_const(files))
            known = known || f.name == name;
        if (!known)
            files.append({name, QFileInfo(path).absoluteFilePath(), QString::fromLatin1(sum.result().toHex())});
    }
    return true;
}

QVariantList nodeFileList(const QList<NodeFile> &files)
{
    QVariantList list;
    for (const NodeFile &f : files)
        list << QVariantMap{{QStringLiteral("name"), f.name}, {QStringLiteral("hash"), f.hash}};
    return list;
}

NodeConnection::NodeConnection(const QueueNode &node, const QByteArray &key, const QList<NodeFile> &workFiles,
                               int timeoutMs, QObject *parent)
    : QObject(parent), target(node), files(workFiles)
{
    channel = NodeChannel::connectTo(node.host, node.port, key, this);
    connect(channel, &NodeChannel::ready, this, [this] {
        answerTimer.stop();
        QStringList hashes;
        for (const NodeFile &f : std::as_const(files))
            hashes << f.hash;
        channel->send({{QStringLiteral("op"), QStringLiteral("need")}, {QStringLiteral("files"), hashes}});
    });
    connect(channel, &NodeChannel::message, this, &NodeConnection::onMessage);
    connect(channel, &NodeChannel::closed, this, [this](const QString &reason) {
        lose(reason.isEmpty() ? QStringLiteral("the node closed the connection") : reason);
    });
    connect(channel, &NodeChannel::bytesWritten, this, &NodeConnection::sendNextChunk);
    answerTimer.setSingleShot(true);
    connect(&answerTimer, &QTimer::timeout, this,
            [this, timeoutMs] { lose(QStringLiteral("no answer within %1 ms").arg(timeoutMs)); });
    answerTimer.start(timeoutMs);
}

NodeConnection::~NodeConnection()
{
    delete sending;
}

QString NodeConnection::localAddress() const
{
    return channel ? channel->localAddress() : QString();
}

void NodeConnection::send(const QVariantMap &message)
{
    if (channel && !over)
        channel->send(message);
}

void NodeConnection::close()
{
    over = true;
    answerTimer.stop();
    if (channel) {
        channel->disconnect(this);
        channel->close();
        channel->deleteLater();
        channel = nullptr;
    }
}

void NodeConnection::lose(const QString &reason)
{
    if (over)
        return;
    close();
    emit lost(reason);
}

void NodeConnection::onMessage(const QVariantMap &values)
{
    const QString op = values.value(QStringLiteral("op")).toString();
    if (!filesThere) {
        if (op == QLatin1String("need")) {
            const QStringList wanted = values.value(QStringLiteral("missing")).toStringList();
            for (const NodeFile &f : std::as_const(files))
                if (wanted.contains(f.hash))
                    missing.append(f);
            waitingStored = int(missing.size());
            if (!missing.isEmpty())
                qInfo().noquote() << "Sending" << missing.size() << "file(s) to node" << name();
            if (waitingStored == 0) {
                filesThere = true;
                emit ready();
                return;
            }
            sendNextChunk();
        } else if (op == QLatin1String("stored")) {
            if (--waitingStored == 0 && missing.isEmpty() && !sending) {
                filesThere = true;
                emit ready();
            }
        } else if (op == QLatin1String("error")) {
            lose(values.value(QStringLiteral("error")).toString());
        }
        return;
    }
    emit message(values);
}

void NodeConnection::sendNextChunk()
{
    while (!over && channel && channel->bytesToWrite() < sendAheadBytes) {
        if (!sending) {
            if (missing.isEmpty())
                return;
            sending = new QFile(missing.first().path);
            if (!sending->open(QIODevice::ReadOnly)) {
                lose(QStringLiteral("\"%1\" cannot be read").arg(missing.first().path));
                return;
            }
        }
        const QByteArray data = sending->read(NodeChannel::fileChunkBytes);
        const bool last = sending->atEnd() || data.isEmpty();
        channel->send({{QStringLiteral("op"), QStringLiteral("put")},
                       {QStringLiteral("hash"), missing.first().hash},
                       {QStringLiteral("data"), data},
                       {QStringLiteral("last"), last}});
        if (last) {
            delete sending;
            sending = nullptr;
            missing.removeFirst();
        }
    }
}
