// The render slave program: started by the network queue with the session master's address,
// it connects with the session's token, loads the scene named by the master from its work
// folder, renders its band of the real-time view with a local render API and sends it back.
// It ends when the master goes away.
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_preferences.h"
#include "engine/orvRT_renderer.h"
#include "rtnetwork_api/RTRenderSlave.h"
#include "rtnetwork_common/RTSlaveLink.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <orv/orvrender.h>

#include <cstdio>

namespace {

// Lines on standard output tell the queue how far the slave is.
void report(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Prismel Render Slave"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Address of the session master."),
                                  QStringLiteral("address"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port of the session master."),
                                  QStringLiteral("port"));
    const QCommandLineOption id(QStringLiteral("id"), QStringLiteral("This slave's number."), QStringLiteral("number"),
                                QStringLiteral("1"));
    const QCommandLineOption folder(QStringLiteral("folder"), QStringLiteral("Work folder holding the scene."),
                                    QStringLiteral("folder"));
    const QCommandLineOption threads(QStringLiteral("threads"), QStringLiteral("Render threads (0: all cores)."),
                                     QStringLiteral("count"), QStringLiteral("0"));
    parser.addOptions({host, port, id, folder, threads});
    parser.process(application);

    bool portOk = false, idOk = false, threadsOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    const qint64 slaveId = parser.value(id).toLongLong(&idOk);
    const int threadCount = parser.value(threads).toInt(&threadsOk);
    const QString workFolder = QFileInfo(parser.value(folder)).absoluteFilePath();
    if (parser.value(host).isEmpty() || !portOk || portNumber == 0 || portNumber > 65535 || !idOk ||
        !threadsOk || threadCount < 0 || parser.value(folder).isEmpty() || !QFileInfo(workFolder).isDir()) {
        std::fprintf(stderr, "prismel_rtslave: give --host, --port (1-65535), --folder (an existing folder) and "
                             "optionally --id and --threads; the session's token comes on standard input\n");
        return 2;
    }
    // The token is the session's secret: on the command line every local user could read it.
    char tokenLine[64] = {};
    bool tokenOk = std::fgets(tokenLine, sizeof tokenLine, stdin) != nullptr;
    const quint64 tokenValue = tokenOk ? QByteArray(tokenLine).trimmed().toULongLong(&tokenOk) : 0;
    if (!tokenOk) {
        std::fprintf(stderr, "prismel_rtslave: the first line of standard input must be the session's token\n");
        return 2;
    }

    orvRT_local_api api;
    // The slave keeps no preferences file of its own: the defaults, with the work folder.
    orvRT_preferences preferences(QFile::encodeName(workFolder).constData());
    const QByteArray programPath = QFile::encodeName(QCoreApplication::applicationFilePath());
    QByteArray sceneFile;
    bool started = false;
    auto loader = [&](const QString &path) {
        report(QStringLiteral("loading %1").arg(QFileInfo(path).fileName()));
        if (started) {
            api.stop_rendering();
            api.cleanup();
            started = false;
        }
        sceneFile = QFile::encodeName(path);
        orvRT_init_args args;
        args.program_path = programPath.constData();
        args.scene_file = sceneFile.constData();
        args.render_threads = threadCount;
        if (api.init(&args, &preferences) != ORV_RT_OK)
            return false;
        started = true;
        // Textures the queue copied beside the scene.
        orv_add_path(QFile::encodeName(workFolder).constData());
        if (api.parse_scene(nullptr) != ORV_RT_OK || api.setup(true) != ORV_RT_OK || !api.realtime_renderer())
            return false;
        if (orv_get_image_sampler(api.get_scene()) != api.realtime_renderer()->sampler &&
            !orv_use_renderer(api.get_scene(), "rtrt_fast"))
            return false;
        return api.start_rendering();
    };

    RTSlaveLink link(slaveId, tokenValue);
    RTRenderSlave slave(&link, &api, workFolder, loader);
    // The master balances by cores: a slave held to fewer threads says so.
    if (threadCount > 0)
        slave.setCores(threadCount);
    QObject::connect(&link, &RTSlaveLink::ready, &application, [] { report(QStringLiteral("connected")); });
    QObject::connect(&slave, &RTRenderSlave::finished, &application, &QCoreApplication::quit);
    link.connectTo(parser.value(host), quint16(portNumber));
    const int status = QCoreApplication::exec();
    if (started) {
        api.stop_rendering();
        api.cleanup();
    }
    report(QStringLiteral("finished"));
    return status;
}
