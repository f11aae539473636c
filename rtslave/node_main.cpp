// The render node program: makes the cluster key, or runs this machine as a render node of
// the network queue's clusters, in the foreground for a terminal or systemd, or in the
// background with its log in a file.
#include "NodeChannel.h"
#include "QuitOnSignals.h"
#include "RenderNode.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Says why the program ends and gives main its exit status, so each failing check can be one
// return statement. Once detach has run, standard error is the log, and the text lands there.
int refuse(const QString &text)
{
    std::fprintf(stderr, "prismel_render_node: %s\n", qPrintable(text));
    return 1;
}

// Paths from the settings and from the command line both go through here, so a relative one counts
// from the configuration's folder and not from the current directory: "data" with
// /etc/node/node.json becomes /etc/node/data. An absolute path comes back as it is.
QString besideConfig(const QString &configFolder, const QString &path)
{
    // An empty path has to stay empty, as QDir would turn it into the configuration folder itself.
    return path.isEmpty() ? path : QDir(configFolder).absoluteFilePath(path);
}

// Leaves the terminal: the node goes on in a session of its own with its output in the log.
bool detach(const QString &logFile, QString &reason)
{
    // Opened before the fork, so that a failure can still be told on the terminal. Appending keeps
    // the log of earlier runs; the mode counts only when the file is created. The close-on-exec
    // flag does not carry over to the copies dup2 makes, so programs started later can still write
    // to the log through 1 and 2.
    const int log = ::open(QFile::encodeName(logFile).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) {
        reason = QStringLiteral("cannot write the log \"%1\"").arg(logFile);
        return false;
    }
    // Besides freeing the terminal, the fork makes a child that leads no process group, without
    // which setsid would fail.
    const pid_t child = ::fork();
    if (child < 0) {
        reason = QStringLiteral("cannot start in the background");
        return false;
    }
    if (child > 0) {
        std::printf("Prismel render node runs in the background as process %d; its log is \"%s\"\n", int(child),
                    qPrintable(logFile));
        // _exit does not flush stdio, so without this the message could be lost. It also skips
        // destructors and exit handlers, which belong to the child from here on.
        std::fflush(stdout);
        ::_exit(0);
    }
    ::setsid();
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::close(null);
    ::close(log);
    // Reached in the child alone: the parent has ended above, so whatever main does after a
    // successful detach happens once.
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // QStandardPaths builds the configuration and data folders from these two names, so they must
    // be set before it is asked. Changing either moves the default places of node.json, the key
    // and the cache.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Prismel Render Node"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A render node of the Prismel network queue's clusters."));
    parser.addHelpOption();
    const QCommandLineOption makeKey(QStringLiteral("make-key"),
                                     QStringLiteral("Write a new cluster key to the file (mode 0600) and end."),
                                     QStringLiteral("file"));
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("The node's configuration (JSON)."),
                                    QStringLiteral("file"));
    const QCommandLineOption foreground(QStringLiteral("foreground"),
                                        QStringLiteral("Stay in the foreground and log to the terminal."));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Address to listen on."),
                                    QStringLiteral("address"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on."), QStringLiteral("port"));
    const QCommandLineOption threads(QStringLiteral("threads"), QStringLiteral("Render threads (0: every core)."),
                                     QStringLiteral("count"));
    const QCommandLineOption keyFile(QStringLiteral("key"), QStringLiteral("The cluster key file."),
                                     QStringLiteral("file"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Folder of the cache, work folders and log."),
                                  QStringLiteral("folder"));
    const QCommandLineOption cacheLimit(QStringLiteral("cache-limit-mb"),
                                        QStringLiteral("Size the file cache is cleaned down to, in MB."),
                                        QStringLiteral("megabytes"));
    parser.addOptions({makeKey, config, foreground, listen, port, threads, keyFile, data, cacheLimit});
    parser.process(application);

    // Handled ahead of the configuration, so a key can be made where node.json is absent or cannot
    // be parsed.
    if (parser.isSet(makeKey)) {
        QString reason;
        const QString path = QFileInfo(parser.value(makeKey)).absoluteFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!nodekey::make(path, reason))
            return refuse(reason);
        std::printf("Cluster key written to \"%s\"; the queue and every node of its clusters need a copy, "
                    "readable by its owner only (a node is given it with --key)\n",
                    qPrintable(path));
        return 0;
    }

    const QString configFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString configPath = parser.isSet(config) ? QFileInfo(parser.value(config)).absoluteFilePath()
                                                    : QDir(configFolder).filePath(QStringLiteral("node.json"));
    QJsonObject settings;
    // A file named with --config must exist, or opening it fails; the default one may be missing,
    // and then the options and defaults do.
    if (parser.isSet(config) || QFileInfo::exists(configPath)) {
        QFile file(configPath);
        if (!file.open(QIODevice::ReadOnly))
            return refuse(QStringLiteral("cannot read \"%1\": %2").arg(configPath, file.errorString()));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return refuse(QStringLiteral("\"%1\" is not a node configuration: %2").arg(configPath, error.errorString()));
        settings = document.object();
    }
    const QString folder = QFileInfo(configPath).absolutePath();
    // The command line wins over the configuration, which wins over the fallback. A value that is
    // not a JSON string counts as absent.
    auto text = [&](const QCommandLineOption &option, const char *key, const QString &fallback) {
        if (parser.isSet(option))
            return parser.value(option);
        const QJsonValue value = settings.value(QLatin1String(key));
        return value.isString() ? value.toString() : fallback;
    };
    // Same order of precedence as text, but a value of the wrong type is an error: "port": "33340"
    // in quotes clears ok, and the caller refuses it.
    auto number = [&](const QCommandLineOption &option, const char *key, qint64 fallback, bool *ok) {
        *ok = true;
        if (parser.isSet(option))
            return parser.value(option).toLongLong(ok);
        const QJsonValue value = settings.value(QLatin1String(key));
        if (value.isUndefined())
            return fallback;
        *ok = value.isDouble();
        // JSON numbers are doubles; a fraction is cut off, so 2.9 gives 2.
        return qint64(value.toDouble());
    };

    RenderNodeOptions options;
    bool ok = false;
    options.listenAddress = text(listen, "listen", options.listenAddress);
    const qint64 portNumber = number(port, "port", options.port, &ok);
    // Checked while still 64 bits wide, since 65536 would become 0 in a quint16.
    if (!ok || portNumber < 0 || portNumber > 65535)
        return refuse(QStringLiteral("the port must be a number from 0 to 65535"));
    options.port = quint16(portNumber);
    const qint64 threadCount = number(threads, "threads", 0, &ok);
    if (!ok || threadCount < 0 || threadCount > 4096)
        return refuse(QStringLiteral("the thread count must be 0 (every core) or more"));
    options.threads = int(threadCount);
    const qint64 limitMb = number(cacheLimit, "cache_limit_mb", 4096, &ok);
    if (!ok || limitMb <= 0)
        return refuse(QStringLiteral("\"cache_limit_mb\" must be a positive number"));
    // Megabytes to bytes: the default 4096 gives 4294967296, the same 4 GB as in
    // RenderNodeOptions.
    options.cacheLimitBytes = limitMb << 20;
    const QString dataFolder =
        besideConfig(folder, text(data, "data", QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    // Without a key setting the key is looked for in the standard configuration folder, even when
    // --config names a file elsewhere.
    options.keyFile = besideConfig(folder, text(keyFile, "key", QDir(configFolder).filePath(QStringLiteral("cluster.key"))));
    options.cacheFolder = QDir(dataFolder).filePath(QStringLiteral("cache"));
    options.workFolder = QDir(dataFolder).filePath(QStringLiteral("work"));
    options.slaveProgram = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("prismel_rtslave"));
    // The log is opened inside this folder by detach, so it has to exist first.
    if (!QDir().mkpath(dataFolder))
        return refuse(QStringLiteral("cannot create \"%1\"").arg(dataFolder));

    // Comes before the node is made: a fork copies only the calling thread, and the process that
    // listens must be the one that stays.
    if (!parser.isSet(foreground)) {
        QString reason;
        if (!detach(QDir(dataFolder).filePath(QStringLiteral("node.log")), reason))
            return refuse(reason);
    }
    endOnSignals();
    RenderNode node(options);
    QString reason;
    // In the background this failure shows only in the log, as the starting command has already
    // returned 0.
    if (!node.start(reason))
        return refuse(reason);
    return QCoreApplication::exec();
}
