// What a node does with the queue's requests. Each connection carries one piece of work (a
// real-time slave or the frames of one job) and ends it when the connection ends, so a queue
// that goes away leaves nothing running here.
#include "RenderNode.h"
#include "NodeChannel.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>

namespace {
// stopWork() may wait this long twice, after terminate and after kill, so one stubborn process can
// hold up the event loop for ten seconds.
constexpr int stopWaitMs = 5000;

// Only a bare file name: a path from the peer is never followed.
bool isBareName(const QString &name)
{
    return !name.isEmpty() && name == QFileInfo(name).fileName() && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QLatin1Char('/'));
}

QVariantMap reply(const QString &op)
{
    return {{QStringLiteral("op"), op}};
}

// A slave or worker does not outlive the node that started it.
void endWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}
} // namespace

// What one connection owns here. onConnection() makes it, the works map finds it by channel, and
// stopWork() ends and deletes everything in it.
struct RenderNode::Work
{
    QString folder;
    // Cached files this work's folder was filled from; receiveFile() gathers the sets of all
    // connections so that clean() spares them.
    QSet<QString> hashes;
    QProcess *process = nullptr;
    // The open part file of an upload, null between files and after a failed write.
    QFile *receiving = nullptr;
    // Tells whether a piece continues the current file. It stays set after a failed write, so the
    // remaining pieces of that file are dropped quietly.
    QString receivingHash;
    qint64 received = 0;
    // Empty until a session or render request is accepted, then \"session\" or \"render\" for the
    // rest of the connection; onMessage() chooses by it what is still allowed.
    QString kind;
    // Set once the handshake succeeds; onClosed() uses it to tell a refused peer from a connection
    // that broke later.
    bool admitted = false;
};

bool NodeCache::prepare(QString &reason)
{
    if (!QDir().mkpath(root)) {
        reason = QStringLiteral("cannot create the cache folder \"%1\"").arg(root);
        return false;
    }
    // Parts of an earlier run were never finished.
    for (const QFileInfo &part : QDir(root).entryInfoList({QStringLiteral("*.part")}, QDir::Files))
        QFile::remove(part.absoluteFilePath());
    return true;
}

// Exactly 64 lower-case hex digits. Capitals are refused because store() compares with toHex(),
// which writes lower case, and the text becomes a file name, which these characters keep inside
// the cache folder.
bool NodeCache::isHash(const QString &text)
{
    if (text.size() != 64)
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

// The form is tested first, so text from a peer is not made into a path unless it is a hash.
bool NodeCache::has(const QString &hash) const
{
    return isHash(hash) && QFileInfo(path(hash)).isFile();
}

QString NodeCache::path(const QString &hash) const
{
    return QDir(root).filePath(hash);
}

QString NodeCache::partPath(const QString &hash) const
{
    return QDir(root).filePath(hash + QStringLiteral(".part"));
}

// Turns a complete part file into a cache entry. The content is read back from disk and hashed, so
// an entry gets its name only when the bytes written there match it; otherwise the part is
// deleted.
bool NodeCache::store(const QString &hash, QString &reason)
{
    QFile part(partPath(hash));
    if (!part.open(QIODevice::ReadOnly)) {
        reason = part.errorString();
        return false;
    }
    QCryptographicHash sum(QCryptographicHash::Sha256);
    sum.addData(&part);
    part.close();
    if (QString::fromLatin1(sum.result().toHex()) != hash) {
        part.remove();
        reason = QStringLiteral("the file's content does not match its hash");
        return false;
    }
    // QFile::rename() does not replace an existing file, so an older entry of the same hash has to
    // go first.
    QFile::remove(path(hash));
    if (!part.rename(path(hash))) {
        reason = part.errorString();
        part.remove();
        return false;
    }
    return true;
}

// The modification time serves as the time of last use, by which clean() chooses what to remove.
// The file is opened for writing because setFileTime() needs an open file.
void NodeCache::touch(const QString &hash)
{
    QFile file(path(hash));
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

qint64 NodeCache::size() const
{
    qint64 total = 0;
    for (const QFileInfo &entry : QDir(root).entryInfoList(QDir::Files))
        total += entry.size();
    return total;
}

// Removes the entries unused for longest until the total is within the limit. With a limit of 100
// and files of 60, 30 and 40, oldest first, the total of 130 falls to 70 after the first and the
// loop ends.
void NodeCache::clean(const QSet<QString> &inUse)
{
    // QDir::Time lists the newest first; reversed, the oldest come first.
    QFileInfoList entries = QDir(root).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo &entry : entries)
        total += entry.size();
    for (const QFileInfo &entry : entries) {
        if (total <= limit)
            break;
        // Files in use and unfinished parts count towards the total but stay, so the cache can
        // remain above its limit.
        if (inUse.contains(entry.fileName()) || entry.fileName().endsWith(QLatin1String(".part")))
            continue;
        // The total falls only when the file is really gone; after a failed removal the loop tries
        // the next one.
        if (QFile::remove(entry.absoluteFilePath())) {
            total -= entry.size();
            qInfo().noquote() << "Cache: removed" << entry.fileName() << "to keep within" << limit << "bytes";
        }
    }
}

RenderNode::RenderNode(const RenderNodeOptions &given, QObject *parent)
    : QObject(parent), options(given), cache(given.cacheFolder, given.cacheLimitBytes)
{
    connect(&server, &QTcpServer::newConnection, this, &RenderNode::onConnection);
}

RenderNode::~RenderNode()
{
    // A copy of the keys, as take() changes the map during the loop.
    const auto all = works.keys();
    for (NodeChannel *channel : all) {
        stopWork(works.take(channel));
        // Deleting a channel emits no closed(), so onClosed() does not run for work that was just
        // ended here.
        delete channel;
    }
}

// The render threads this node offers: the option, but no more than the machine has. On 8 cores an
// option of 4 gives 4, 16 gives 8, and 0 or less gives all 8.
int RenderNode::cores() const
{
    const int machine = qMax(1, QThread::idealThreadCount());
    return options.threads > 0 ? qMin(options.threads, machine) : machine;
}

// Listening comes last, so no connection is accepted before the key is read and the folders are
// ready. Each failure returns false with its reason.
bool RenderNode::start(QString &reason)
{
    if (!nodekey::read(options.keyFile, key, reason))
        return false;
    if (!cache.prepare(reason))
        return false;
    if (!QDir().mkpath(options.workFolder)) {
        reason = QStringLiteral("cannot create the work folder \"%1\"").arg(options.workFolder);
        return false;
    }
    // Work folders of an earlier run belong to nothing now.
    for (const QFileInfo &old : QDir(options.workFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(old.absoluteFilePath()).removeRecursively();
    QHostAddress address;
    if (!address.setAddress(options.listenAddress)) {
        reason = QStringLiteral("\"%1\" is not an address to listen on").arg(options.listenAddress);
        return false;
    }
    if (!server.listen(address, options.port)) {
        reason = QStringLiteral("cannot listen on %1 port %2: %3")
                     .arg(options.listenAddress)
                     .arg(options.port)
                     .arg(server.errorString());
        return false;
    }
    // The port is asked of the server, because with port 0 the system picks one.
    qInfo().noquote() << "Prismel render node listens on" << options.listenAddress << "port" << server.serverPort()
                      << "with" << cores() << "render threads";
    return true;
}

void RenderNode::onConnection()
{
    // One newConnection signal may stand for several waiting sockets, so all are taken.
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        // The channel sends its challenge from the constructor; the answer arrives through the
        // event loop, after the handlers below are connected.
        auto *channel = new NodeChannel(NodeChannel::NodeSide, key, socket, this);
        Work *work = new Work;
        works.insert(channel, work);
        connect(channel, &NodeChannel::ready, this, [work] { work->admitted = true; });
        connect(channel, &NodeChannel::message, this,
                [this, channel](const QVariantMap &message) { onMessage(channel, message); });
        connect(channel, &NodeChannel::closed, this,
                [this, channel](const QString &reason) { onClosed(channel, reason); });
    }
}

void RenderNode::onClosed(NodeChannel *channel, const QString &reason)
{
    // Taken out of the map before the process is stopped, so the other handlers no longer find
    // this connection. work is null if it was removed before, which stopWork() accepts.
    Work *work = works.take(channel);
    if (!reason.isEmpty()) {
        if (work && !work->admitted)
            qWarning().noquote() << "Refused" << channel->peerName() << ":" << reason;
        else
            qWarning().noquote() << "Connection from" << channel->peerName() << "ended:" << reason;
    }
    stopWork(work);
    // This runs inside a signal of the channel itself, so it may be deleted only after the call
    // returns.
    channel->deleteLater();
}

// Ends everything a connection owns, in order: the process first, because it works in the folder,
// then the unfinished upload, the folder, and the record itself. It blocks while the process ends.
void RenderNode::stopWork(Work *work)
{
    if (!work)
        return;
    if (work->process) {
        // The handlers hold the channel, and the worker's output handler holds work as well; cut
        // off here, they cannot run during the waits below or after the record is deleted.
        work->process->disconnect(this);
        if (work->process->state() != QProcess::NotRunning) {
            // A polite end first, so the program can finish by itself; kill follows only when it
            // does not end in time.
            work->process->terminate();
            if (!work->process->waitForFinished(stopWaitMs)) {
                work->process->kill();
                work->process->waitForFinished(stopWaitMs);
            }
        }
        delete work->process;
    }
    if (work->receiving) {
        // remove() also closes the file, so no part is left in the cache.
        work->receiving->remove();
        delete work->receiving;
    }
    if (!work->folder.isEmpty())
        QDir(work->folder).removeRecursively();
    delete work;
}

// Logs the problem and tells the peer. The connection stays open, and the caller has to return by
// itself.
void RenderNode::fail(NodeChannel *channel, const QString &text)
{
    qWarning().noquote() << channel->peerName() << ":" << text;
    QVariantMap error = reply(QStringLiteral("error"));
    error.insert(QStringLiteral("error"), text);
    channel->send(error);
}

// Sorts requests by their op. Cache requests are taken at any time, a session or render only while
// the connection has no kind yet, and frames only with a worker. A known op at the wrong moment
// therefore ends in the same error as an unknown one.
void RenderNode::onMessage(NodeChannel *channel, const QVariantMap &message)
{
    Work *work = works.value(channel);
    if (!work)
        return;
    const QString op = message.value(QStringLiteral("op")).toString();
    if (op == QLatin1String("info")) {
        QVariantMap info = reply(op);
        info.insert(QStringLiteral("cores"), cores());
        channel->send(info);
    } else if (op == QLatin1String("need")) {
        // The hashes that the queue has to upload; text that is no hash counts as missing too.
        QStringList missing;
        for (const QString &hash : message.value(QStringLiteral("files")).toStringList())
            if (!cache.has(hash))
                missing << hash;
        QVariantMap answer = reply(op);
        answer.insert(QStringLiteral("missing"), missing);
        channel->send(answer);
    } else if (op == QLatin1String("put")) {
        receiveFile(channel, message);
    } else if (op == QLatin1String("session") && work->kind.isEmpty()) {
        startSession(channel, work, message);
    } else if (op == QLatin1String("render") && work->kind.isEmpty()) {
        startRender(channel, work, message);
    } else if (op == QLatin1String("frame") && work->kind == QLatin1String("render") && work->process) {
        // A frame that is not a number is dropped without an answer. A valid one goes to the
        // worker's standard input as one line, so frame 12 is sent as \"12\" and a newline.
        bool ok = false;
        const int frame = message.value(QStringLiteral("frame")).toInt(&ok);
        if (ok)
            work->process->write(QByteArray::number(frame) + '\n');
    } else {
        fail(channel, QStringLiteral("a request this node does not take: \"%1\"").arg(op));
    }
}

// Takes one piece of an upload. Pieces of a file come in order under the same hash; the one marked
// last closes the part, has store() check it, and is answered with \"stored\".
void RenderNode::receiveFile(NodeChannel *channel, const QVariantMap &message)
{
    Work *work = works.value(channel);
    const QString hash = message.value(QStringLiteral("hash")).toString();
    if (!NodeCache::isHash(hash)) {
        fail(channel, QStringLiteral("a file without a content hash"));
        return;
    }
    // Another hash starts another file, and an upload left unfinished before it is deleted.
    if (work->receivingHash != hash) {
        if (work->receiving) {
            work->receiving->remove();
            delete work->receiving;
        }
        work->receiving = new QFile(cache.partPath(hash));
        work->receivingHash = hash;
        work->received = 0;
        if (!work->receiving->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fail(channel, QStringLiteral("cannot write to the cache: %1").arg(work->receiving->errorString()));
            delete work->receiving;
            work->receiving = nullptr;
            work->receivingHash.clear();
            return;
        }
    }
    // The file failed on an earlier piece, which was reported then; the rest of its pieces need no
    // further error.
    if (!work->receiving)
        return;
    const QByteArray data = message.value(QStringLiteral("data")).toByteArray();
    work->received += data.size();
    // The sum of all pieces is tested before writing, so a file larger than the whole cache limit
    // stops here instead of filling the disk.
    if (work->received > options.cacheLimitBytes || work->receiving->write(data) != data.size()) {
        fail(channel, QStringLiteral("the file %1 does not fit into the cache").arg(hash));
        work->receiving->remove();
        delete work->receiving;
        work->receiving = nullptr;
        return;
    }
    if (!message.value(QStringLiteral("last")).toBool())
        return;
    // Closing writes out the buffered data, which has to be on file before store() reads it back.
    work->receiving->close();
    delete work->receiving;
    work->receiving = nullptr;
    work->receivingHash.clear();
    QString reason;
    if (!cache.store(hash, reason)) {
        fail(channel, QStringLiteral("the file %1 was not stored: %2").arg(hash, reason));
        return;
    }
    // The files of all connections are spared, not just this one's, since the cache is shared.
    QSet<QString> inUse;
    for (const Work *w : std::as_const(works))
        inUse.unite(w->hashes);
    // The new file belongs to no work folder yet; without this, cleaning could remove it before
    // the request that needs it.
    inUse.insert(hash);
    cache.clean(inUse);
    QVariantMap stored = reply(QStringLiteral("stored"));
    stored.insert(QStringLiteral("hash"), hash);
    channel->send(stored);
}

// Gives the work a folder of its own and places the listed files there under their names. It
// returns false at the first bad entry; what was placed by then goes with the folder in
// stopWork().
bool RenderNode::makeWorkFolder(Work *work, const QVariantList &files, QString &reason)
{
    // The serial number rises with each folder, so connections at the same time do not share one.
    work->folder = QDir(options.workFolder).filePath(QStringLiteral("work-%1").arg(++workSerial));
    QDir(work->folder).removeRecursively();
    if (!QDir().mkpath(work->folder)) {
        reason = QStringLiteral("cannot create \"%1\"").arg(work->folder);
        return false;
    }
    for (const QVariant &entry : files) {
        const QVariantMap file = entry.toMap();
        const QString name = file.value(QStringLiteral("name")).toString();
        const QString hash = file.value(QStringLiteral("hash")).toString();
        // Both values come from the peer: the name must stay inside the folder, and the content
        // must have been uploaded before.
        if (!isBareName(name) || !cache.has(hash)) {
            reason = QStringLiteral("the file \"%1\" is not in the cache").arg(name);
            return false;
        }
        const QString target = QDir(work->folder).filePath(name);
        // A name listed twice keeps its first file.
        if (QFileInfo::exists(target))
            continue;
        cache.touch(hash);
        // On Unix QFile::link() makes a symbolic link, which would lead nowhere if the cached file
        // were removed. The hash noted here keeps clean() from doing so.
        work->hashes.insert(hash);
        // A link costs nothing; across file systems a copy does the same.
        if (!QFile::link(cache.path(hash), target) && !QFile::copy(cache.path(hash), target)) {
            reason = QStringLiteral("cannot place \"%1\" in the work folder").arg(name);
            return false;
        }
    }
    return true;
}

// Starts a real-time slave that connects to the master the queue names. The request is checked and
// the files are placed before the process is made, so a refusal starts nothing.
void RenderNode::startSession(NodeChannel *channel, Work *work, const QVariantMap &message)
{
    QString reason;
    bool portOk = false, idOk = false;
    const int port = message.value(QStringLiteral("port")).toInt(&portOk);
    const qint64 id = message.value(QStringLiteral("id")).toLongLong(&idOk);
    const QString host = message.value(QStringLiteral("host")).toString();
    const QByteArray token = message.value(QStringLiteral("token")).toString().toLatin1();
    QHostAddress address;
    // The host must be a numeric address, as setAddress() resolves no names; port 0 and anything
    // above 65535 are refused.
    if (!portOk || port <= 0 || port > 65535 || !idOk || !address.setAddress(host) || token.isEmpty()) {
        fail(channel, QStringLiteral("a session request without a master's address, port and token"));
        return;
    }
    if (!makeWorkFolder(work, message.value(QStringLiteral("files")).toList(), reason)) {
        fail(channel, reason);
        return;
    }
    // From here on onMessage() refuses another session or render on this connection.
    work->kind = QStringLiteral("session");
    int threads = message.value(QStringLiteral("threads")).toInt();
    // The request may ask for fewer threads than the node offers but not for more: with 8 cores, 4
    // stays 4, and 0 or 20 becomes 8.
    threads = threads > 0 ? qMin(threads, cores()) : cores();
    auto *slave = new QProcess(this);
    work->process = slave;
    // Standard output carries the slave's messages and is read below; its errors go straight to
    // the node's own error output.
    slave->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    slave->setChildProcessModifier(endWithParent);
    connect(slave, &QProcess::readyReadStandardOutput, this, [this, channel, slave] {
        // Output arrives in arbitrary pieces, so only complete lines are read and a partial one
        // waits for the next signal.
        while (slave->canReadLine()) {
            const QByteArray line = slave->readLine().trimmed();
            if (line == "connected") {
                QVariantMap event = reply(QStringLiteral("slave"));
                event.insert(QStringLiteral("state"), QStringLiteral("connected"));
                channel->send(event);
            }
        }
    });
    auto ended = [this, channel, slave] {
        // The connection may have ended or hold another process by now; the report is sent only
        // for the one it still owns.
        if (!works.contains(channel) || works.value(channel)->process != slave)
            return;
        QVariantMap event = reply(QStringLiteral("ended"));
        event.insert(QStringLiteral("how"), slave->error() == QProcess::FailedToStart
                                                ? QStringLiteral("could not be started: %1").arg(slave->errorString())
                                                : QStringLiteral("ended with exit code %1").arg(slave->exitCode()));
        channel->send(event);
    };
    connect(slave, &QProcess::finished, this, ended);
    // A program that cannot be started emits no finished(), so this is its only report. Other
    // errors are left to finished(), or the end would be reported twice.
    connect(slave, &QProcess::errorOccurred, this, [ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended();
    });
    qInfo().noquote() << "Real-time slave for" << channel->peerName() << "renders for the master at" << host << "port"
                      << port << "with" << threads << "threads";
    slave->start(options.slaveProgram,
                 {QStringLiteral("--host"), host, QStringLiteral("--port"), QString::number(port), QStringLiteral("--id"),
                  QString::number(id), QStringLiteral("--folder"), work->folder, QStringLiteral("--threads"),
                  QString::number(threads)});
    // The token goes through standard input: on a command line every local user reads it.
    slave->write(token + '\n');
    // Takes effect once the token is written, after which the slave reads the end of its input.
    slave->closeWriteChannel();
}

// Starts a worker that stays for the whole job: it loads the job file from the work folder, then
// takes frame numbers on standard input and reports each result on standard output, where
// onWorkerOutput() reads it.
void RenderNode::startRender(NodeChannel *channel, Work *work, const QVariantMap &message)
{
    QString reason;
    const QString job = message.value(QStringLiteral("job")).toString();
    if (!isBareName(job)) {
        fail(channel, QStringLiteral("a render request without its job file"));
        return;
    }
    if (!makeWorkFolder(work, message.value(QStringLiteral("files")).toList(), reason)) {
        fail(channel, reason);
        return;
    }
    // Kept apart from the job's own files; sendOutput() looks for the finished images here.
    const QString out = QDir(work->folder).filePath(QStringLiteral(".frames"));
    if (!QDir().mkpath(out)) {
        fail(channel, QStringLiteral("cannot create \"%1\"").arg(out));
        return;
    }
    work->kind = QStringLiteral("render");
    int threads = message.value(QStringLiteral("threads")).toInt();
    threads = threads > 0 ? qMin(threads, cores()) : cores();
    auto *worker = new QProcess(this);
    work->process = worker;
    worker->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    worker->setChildProcessModifier(endWithParent);
    connect(worker, &QProcess::readyReadStandardOutput, this, [this, channel, work] { onWorkerOutput(channel, work); });
    auto ended = [this, channel, worker] {
        if (!works.contains(channel) || works.value(channel)->process != worker)
            return;
        QVariantMap event = reply(QStringLiteral("ended"));
        event.insert(QStringLiteral("how"), worker->error() == QProcess::FailedToStart
                                                ? QStringLiteral("could not be started: %1").arg(worker->errorString())
                                                : QStringLiteral("ended with exit code %1").arg(worker->exitCode()));
        channel->send(event);
    };
    connect(worker, &QProcess::finished, this, ended);
    connect(worker, &QProcess::errorOccurred, this, [ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended();
    });
    qInfo().noquote() << "Rendering" << job << "for" << channel->peerName() << "with" << threads << "threads";
    // Unlike with a session, the input stays open, because onMessage() writes the later frame
    // requests to it.
    worker->start(options.slaveProgram, {QStringLiteral("--frames"), QDir(work->folder).filePath(job),
                                         QStringLiteral("--output"), out, QStringLiteral("--threads"),
                                         QString::number(threads)});
}

// Turns the worker's lines into messages for the queue: \"ready\" with the frame range, \"done\"
// with a frame and file, \"failed\" with a frame and reason. Other lines are skipped.
void RenderNode::onWorkerOutput(NodeChannel *channel, Work *work)
{
    QProcess *worker = work->process;
    while (worker && worker->canReadLine()) {
        const QList<QByteArray> words = worker->readLine().trimmed().split(' ');
        // For example, \"ready 1 250 1\" announces frames 1 to 250 of an animation; a last word
        // other than 1 means none.
        if (words.size() == 4 && words.first() == "ready") {
            QVariantMap event = reply(QStringLiteral("ready"));
            event.insert(QStringLiteral("first"), words.at(1).toInt());
            event.insert(QStringLiteral("last"), words.at(2).toInt());
            event.insert(QStringLiteral("animation"), words.at(3) == "1");
            channel->send(event);
            continue;
        }
        if (words.size() < 2)
            continue;
        bool ok = false;
        const int frame = words.at(1).toInt(&ok);
        if (!ok)
            continue;
        if (words.first() == "done" && words.size() >= 3) {
            // The name may hold spaces, so the words from the third on are joined again: \"done 7
            // my image.png\" gives frame 7 and \"my image.png\".
            sendOutput(channel, work, frame, QString::fromUtf8(words.mid(2).join(' ')));
        } else if (words.first() == "failed") {
            QVariantMap event = reply(QStringLiteral("failed"));
            event.insert(QStringLiteral("frame"), frame);
            event.insert(QStringLiteral("error"), QString::fromUtf8(words.mid(2).join(' ')));
            channel->send(event);
        }
    }
}

// Sends one finished image to the queue in pieces and deletes it afterwards. A missing file or a
// name with a path in it is reported as a failed frame.
void RenderNode::sendOutput(NodeChannel *channel, Work *work, int frame, const QString &name)
{
    const QString path = QDir(QDir(work->folder).filePath(QStringLiteral(".frames"))).filePath(name);
    QFile file(path);
    // The name is tested before open() is tried, so a path that leads out of the folder is not
    // opened.
    if (!isBareName(name) || !file.open(QIODevice::ReadOnly)) {
        QVariantMap event = reply(QStringLiteral("failed"));
        event.insert(QStringLiteral("frame"), frame);
        event.insert(QStringLiteral("error"), QStringLiteral("the render wrote no \"%1\"").arg(name));
        channel->send(event);
        return;
    }
    bool last = false;
    do {
        // Pieces of 1 MiB stay well below the 16 MiB a message may have. A file of 2.5 MiB goes
        // out as 1, 1 and 0.5 MiB, with the third marked last.
        const QByteArray data = file.read(NodeChannel::fileChunkBytes);
        // An empty file still gives one message, without data and marked last, so the queue learns
        // that the frame is complete.
        last = file.atEnd() || data.isEmpty();
        QVariantMap event = reply(QStringLiteral("output"));
        event.insert(QStringLiteral("frame"), frame);
        event.insert(QStringLiteral("name"), name);
        event.insert(QStringLiteral("data"), data);
        event.insert(QStringLiteral("last"), last);
        channel->send(event);
    } while (!last);
    // The messages hold their own copies of the data, so the image need not take up disk space
    // until the job ends.
    file.remove();
}
