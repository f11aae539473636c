// The network queue program: takes render jobs from the program over the queue pipe and
// renders them on this machine.
#include "NetworkQueue.h"

#include "queue/QueueJob.h"
#include "queue/QueueVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char **argv)
{
    registerQueueJobTypes();
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Prismel Network Queue"));
    QCoreApplication::setApplicationVersion(queueProgramVersionText());

    QCommandLineParser parser;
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
    parser.addOptions({pipe, clusters, data, program});
    parser.process(application);

    NetworkQueueOptions options;
    options.serverName = parser.value(pipe);
    options.clusterFile = parser.isSet(clusters)
                              ? parser.value(clusters)
                              : QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                                    + QStringLiteral("/clusters.json");
    const QString folder = parser.isSet(data) ? parser.value(data)
                                              : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    options.queueFile = QDir(folder).filePath(QStringLiteral("queue.dat"));
    options.program = parser.isSet(program) ? parser.value(program)
                                            : QCoreApplication::applicationDirPath() + QStringLiteral("/prismel");

    NetworkQueueServer server(options);
    QString reason;
    if (!server.start(reason)) {
        std::fprintf(stderr, "Prismel Network Queue: %s\n", qPrintable(reason));
        return 1;
    }
    return QCoreApplication::exec();
}
