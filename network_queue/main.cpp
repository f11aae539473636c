// The network queue program: takes render jobs from the program over the queue pipe and
// renders them on this machine.
#include "NetworkQueue.h"
#include "QuitOnSignals.h"

#include "queue/QueueJob.h"
#include "queue/QueueVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

// Turns the command line into one NetworkQueueOptions record, then either adds a node to the
// cluster file and ends, or starts the queue server and hands control to the Qt event loop. The
// order matters: the default folders depend on the application names, and option values can be
// read only after the parser has processed the arguments. A bad argument or a failed start prints
// its reason to stderr and returns 1. Otherwise the exit code is 0 after adding a node, or
// whatever the event loop returns.
int main(int argc, char **argv)
{
    registerQueueJobTypes();
    QCoreApplication application(argc, argv);
    // Qt builds the AppConfigLocation and AppDataLocation folders from these two names, so they
    // must be set before the default paths below are worked out. Changing either name moves the
    // default cluster file, key and queue to other folders.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Prismel Network Queue"));
    QCoreApplication::setApplicationVersion(queueProgramVersionText());

    QCommandLineParser parser;
    // Lets a long option start with a single dash: -add-node is read as one name, not as the
    // letters a, d, d and so on.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption pipe(QStringLiteral("pipe"), QStringLiteral("Pipe to listen on."),
                                  QStringLiteral("name"), QString::fromLatin1(queuePipeName));
    const QCommandLineOption clusters(QStringLiteral("clusters"), QStringLiteral("Cluster file."),
                                      QStringLiteral("file"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Folder of the job queue."),
                                  QStringLiteral("folder"));
    const QCommandLineOption program(QStringLiteral("program"), QStringLiteral("The program that renders jobs."),
                                     QStringLiteral("path"));
    const QCommandLineOption slave(QStringLiteral("slave"), QStringLiteral("The render slave program."),
                                   QStringLiteral("path"));
    const QCommandLineOption slaveTimeout(QStringLiteral("slave-timeout"),
                                          QStringLiteral("Seconds the render slaves have to connect."),
                                          QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("The cluster key the render nodes share."),
                                 QStringLiteral("file"));
    const QCommandLineOption nodeTimeout(QStringLiteral("node-timeout"),
                                         QStringLiteral("Seconds a render node has to answer."),
                                         QStringLiteral("seconds"), QStringLiteral("5"));
    const QCommandLineOption addNode(QStringLiteral("add-node"),
                                     QStringLiteral("Name the node host[:port] in the cluster's list, with its cores "
                                                    "to use (0: all it has) as a further argument, and end."),
                                     QStringLiteral("cluster"));
    parser.addOptions({pipe, clusters, data, program, slave, slaveTimeout, key, nodeTimeout, addNode});
    // Ends the process itself after printing help or the version, and on an unknown option or a
    // missing value, so the code below sees only well-formed options.
    parser.process(application);

    NetworkQueueOptions options;
    options.serverName = parser.value(pipe);
    options.clusterFile = parser.isSet(clusters)
                              ? parser.value(clusters)
                              : QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                                    + QStringLiteral("/clusters.json");
    // Shared by the queue file and the real-time work folder, so --data moves both; the cluster
    // file and key have their own options.
    const QString folder = parser.isSet(data) ? parser.value(data)
                                              : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    options.queueFile = QDir(folder).filePath(QStringLiteral("queue.dat"));
    options.program = parser.isSet(program) ? parser.value(program)
                                            : QCoreApplication::applicationDirPath() + QStringLiteral("/prismel");

    options.slaveProgram = parser.isSet(slave) ? parser.value(slave)
                                               : QCoreApplication::applicationDirPath() + QStringLiteral("/prismel_rtslave");
    bool timeoutOk = false;
    options.workFolder = QDir(folder).filePath(QStringLiteral("realtime"));
    options.keyFile = parser.isSet(key) ? parser.value(key)
                                        : QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                                              + QStringLiteral("/cluster.key");
    // The option's value is the cluster, while the node and its cores are positional: "-add-node
    // farm host 8" gives the value farm and the arguments host and 8. This branch returns before
    // any server exists.
    if (parser.isSet(addNode)) {
        const QStringList args = parser.positionalArguments();
        QueueNode node;
        bool coresOk = true;
        // Left out, the cores are 0 and coresOk stays true. Text such as "abc" also converts to 0
        // but clears coresOk, which tells it apart from a real 0.
        node.cores = args.size() > 1 ? args.at(1).toInt(&coresOk) : 0;
        // The empty test must come first, because args.first() needs at least one entry.
        if (args.isEmpty() || args.size() > 2 || !parseNodeAddress(args.first(), node) || !coresOk || node.cores < 0) {
            std::fprintf(stderr, "Prismel Network Queue: -add-node CLUSTER HOST[:PORT] [CORES]\n");
            return 1;
        }
        QString reason;
        if (!addNodeToClusters(options.clusterFile, parser.value(addNode), node, reason)) {
            std::fprintf(stderr, "Prismel Network Queue: %s\n", qPrintable(reason));
            return 1;
        }
        std::printf("Node %s is in the cluster \"%s\" of \"%s\"\n", qPrintable(node.name()),
                    qPrintable(parser.value(addNode)), qPrintable(options.clusterFile));
        return 0;
    }
    // toInt gives 0 and clears timeoutOk for text such as "5s" or "2.5". The flag is reused for
    // the other timeout, so it has to be tested before the next conversion.
    const int nodeSeconds = parser.value(nodeTimeout).toInt(&timeoutOk);
    if (!timeoutOk || nodeSeconds <= 0) {
        std::fprintf(stderr, "Prismel Network Queue: --node-timeout needs a positive number of seconds\n");
        return 1;
    }
    options.nodeTimeoutMs = nodeSeconds * 1000;
    const int seconds = parser.value(slaveTimeout).toInt(&timeoutOk);
    if (!timeoutOk || seconds <= 0) {
        std::fprintf(stderr, "Prismel Network Queue: --slave-timeout needs a positive number of seconds\n");
        return 1;
    }
    options.slaveConnectTimeoutMs = seconds * 1000;
    endOnSignals();

    // Declared after the application, so it is destroyed first, once the event loop has ended and
    // while the application object still exists.
    NetworkQueueServer server(options);
    QString reason;
    if (!server.start(reason)) {
        std::fprintf(stderr, "Prismel Network Queue: %s\n", qPrintable(reason));
        return 1;
    }
    return QCoreApplication::exec();
}
