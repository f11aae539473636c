// The queue's side of a real-time session. The slaves are told the master's port and token
// on their command lines; the program hears "loading" only once every slave has connected,
// since the master sends the scene to the slaves it knows at that moment.
#include "RealtimeSession.h"

#include "queue/LocalSocket.h"
#include "queue/Packet.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr int stopWaitMs = 5000;

// Copies a file into folder under its own name; links and folders are not files to send.
bool copyInto(const QString &file, const QString &folder, QString &reason)
{
    const QFileInfo info(file);
    if (!info.isFile()) {
        reason = QStringLiteral("\"%1\" is not a file").arg(file);
        return false;
    }
    const QString target = QDir(folder).filePath(info.fileName());
    QFile::remove(target);
    if (!QFile::copy(info.absoluteFilePath(), target)) {
        reason = QStringLiteral("\"%1\" cannot be copied to \"%2\"").arg(file, folder);
        return false;
    }
    return true;
}
} // namespace

RealtimeSession::RealtimeSession(LocalStateConnection *program, const RealtimeSessionOptions &given, QObject *parent)
    : QueueSession(program, parent), options(given)
{
    connect(&connectTimer, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("The render slaves did not connect to the session master")); });
}

RealtimeSession::~RealtimeSession()
{
    stopSlaves();
    if (!root.isEmpty())
        QDir(root).removeRecursively();
}

bool RealtimeSession::prepare(const QString &sceneFile, const QStringList &textures, QString &reason)
{
    if (options.slaveCores.isEmpty()) {
        reason = QStringLiteral("the cluster has no slaves");
        return false;
    }
    if (!QFileInfo(sceneFile).isFile()) {
        reason = QStringLiteral("the session scene \"%1\" does not exist").arg(sceneFile);
        return false;
    }
    if (!QDir().mkpath(options.workRoot)) {
        reason = QStringLiteral("cannot create \"%1\"").arg(options.workRoot);
        return false;
    }
    // A folder of its own per session: an earlier session's files never mix with this one's.
    const QString pattern = QDir(options.workRoot).filePath(QStringLiteral("session-%1"));
    for (int n = 1;; ++n) {
        const QString candidate = pattern.arg(n);
        if (!QFileInfo::exists(candidate) && QDir().mkdir(candidate)) {
            root = candidate;
            break;
        }
        if (n > 10000) {
            reason = QStringLiteral("no free session folder in \"%1\"").arg(options.workRoot);
            return false;
        }
    }
    for (int i = 0; i < options.slaveCores.size(); ++i) {
        const QString folder = QDir(root).filePath(QStringLiteral("slave-%1").arg(i + 1));
        if (!QDir().mkpath(folder)) {
            reason = QStringLiteral("cannot create \"%1\"").arg(folder);
            return false;
        }
        if (!copyInto(sceneFile, folder, reason))
            return false;
        for (const QString &texture : textures) {
            QString why;
            // A missing texture renders as missing on the slaves too; the session goes on.
            if (!copyInto(texture, folder, why))
                qWarning().noquote() << "Texture left out:" << why;
        }
        folders << folder;
    }
    send(SlavesConnecting);
    return true;
}

void RealtimeSession::onMasterAddress(quint16 port, const QString &token, const XMLPacket *packet)
{
    qInfo().noquote() << "Session master at" << packet->value(QStringLiteral("host")).toString() << "port"
                      << QStringLiteral("%1; the slaves on this machine use 127.0.0.1").arg(port);
    startSlaves(port, token.toULongLong());
}

void RealtimeSession::startSlaves(quint16 port, quint64 token)
{
    for (int i = 0; i < folders.size(); ++i) {
        auto *slave = new QProcess(this);
        slave->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(slave, &QProcess::readyReadStandardOutput, this, [this, slave] { onSlaveOutput(slave); });
        connect(slave, &QProcess::finished, this, [this, slave] { onSlaveFinished(slave); });
        connect(slave, &QProcess::errorOccurred, this, [this, slave](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                onSlaveFinished(slave);
        });
        slaves << slave;
        slave->start(options.slaveProgram,
                     {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                      QString::number(port), QStringLiteral("--id"), QString::number(i + 1), QStringLiteral("--folder"),
                      folders.at(i), QStringLiteral("--threads"), QString::number(qMax(0, options.slaveCores.at(i)))});
        // The token goes through the slave's standard input, not its command line, which every
        // local user can read.
        slave->write(QByteArray::number(token) + '\n');
        slave->closeWriteChannel();
    }
    connectTimer.start(options.connectTimeoutMs);
}

void RealtimeSession::onSlaveOutput(QProcess *slave)
{
    while (slave->canReadLine()) {
        const QByteArray line = slave->readLine().trimmed();
        if (line != "connected" || loadingSent || over)
            continue;
        if (++connected == slaves.size()) {
            connectTimer.stop();
            loadingSent = true;
            send(SlavesLoading);
        }
    }
}

void RealtimeSession::onSlaveFinished(QProcess *slave)
{
    if (over || !slaves.contains(slave))
        return;
    const QString how = slave->error() == QProcess::FailedToStart
                            ? QStringLiteral("could not be started: %1").arg(slave->errorString())
                            : QStringLiteral("ended with exit code %1").arg(slave->exitCode());
    slaves.removeOne(slave);
    slave->deleteLater();
    if (!loadingSent) {
        // Until every slave is in, the session cannot start without this one.
        fail(QStringLiteral("A render slave %1").arg(how));
        return;
    }
    qWarning().noquote() << "A render slave" << how << ";" << slaves.size() << "left.";
    // The master drops a lost slave and goes on with the others; without any the session is over.
    if (slaves.isEmpty())
        end();
}

void RealtimeSession::stopSlaves()
{
    const QList<QProcess *> running = slaves;
    slaves.clear();
    for (QProcess *slave : running) {
        slave->disconnect(this);
        if (slave->state() != QProcess::NotRunning) {
            slave->terminate();
            if (!slave->waitForFinished(stopWaitMs)) {
                slave->kill();
                slave->waitForFinished(stopWaitMs);
            }
        }
        delete slave;
    }
}
