// The render slave program: started by the network queue (or a render node) with the session
// master's address, it connects with the session's token, loads the scene named by the master
// from its work folder, renders its band of the real-time view with a local render API and
// sends it back. It ends when the master goes away.
// With --frames it renders a queued job instead: the job is loaded once, and each frame number
// read from standard input is rendered into the output folder and reported on standard output.
#include "PRenderContext.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_preferences.h"
#include "engine/orvRT_render_job.h"
#include "engine/orvRT_render_offline.h"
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

// The environments that come with the program, which scenes made from the start-up scene
// name without a folder, as the program's own renders find them.
void addShippedEnvironments()
{
    const QString shipped = PRenderContext::shippedEnvironmentFolderOf(QCoreApplication::applicationDirPath());
    if (QFileInfo(shipped).isDir())
        orv_add_path(QFile::encodeName(shipped).constData());
}

// Renders the frames asked for on standard input, one number a line, until its end. Says
// "ready <first> <last> <1 for an animation>" once the job is read, then "done <frame> <file
// name>" or "failed <frame> <reason>" for each. A still is frame 0.
int renderFrames(const QString &jobPath, const QString &outputFolder, int threads)
{
    const QString folder = QFileInfo(jobPath).absolutePath();
    orvRT_local_api api;
    orvRT_preferences preferences(QFile::encodeName(folder).constData());
    const QByteArray programPath = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray sceneFile = QFile::encodeName(jobPath);
    orvRT_init_args args;
    args.program_path = programPath.constData();
    args.scene_file = sceneFile.constData();
    args.render_threads = threads;
    args.batch = 1;
    auto failAll = [](const QString &why) {
        report(QStringLiteral("failed -1 %1").arg(why));
        return 1;
    };
    if (api.init(&args, &preferences) != ORV_RT_OK)
        return failAll(QStringLiteral("the render engine did not start"));
    // The textures the node placed beside the job.
    orv_add_path(QFile::encodeName(folder).constData());
    addShippedEnvironments();
    if (api.parse_scene(sceneFile.constData()) != ORV_RT_OK || api.setup(true) != ORV_RT_OK)
        return failAll(QStringLiteral("the job file cannot be read"));
    orvRT_render_job job;
    api.get_render_job(&job);
    std::string stillName = job.output_file;
    if (!job.animation && stillName.empty())
        if (const char *named = orv_output_file(api.get_scene(), 0))
            stillName = QFileInfo(QString::fromUtf8(named)).fileName().toStdString();
    if (!job.animation && stillName.empty())
        return failAll(QStringLiteral("the job names no image file"));
    // Whatever folder the job names lies on the queue's machine: the frames go here, and
    // the queue puts them where they belong.
    job.output_folder = QFile::encodeName(outputFolder).toStdString();
    job.output_file = job.animation ? std::string() : QFileInfo(QString::fromStdString(stillName)).fileName().toStdString();
    job.create_video = false;
    job.background = false;
    job.queue = false;
    job.direct_render = false;
    job.settings_only = false;
    const int firstFrame = job.first_frame, lastFrame = job.last_frame;
    report(QStringLiteral("ready %1 %2 %3").arg(firstFrame).arg(lastFrame).arg(job.animation ? 1 : 0));
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        bool ok = false;
        const int frame = QByteArray(line).trimmed().toInt(&ok);
        if (!ok)
            continue;
        std::string name = job.output_file;
        if (job.animation) {
            if (frame < firstFrame || frame > lastFrame) {
                report(QStringLiteral("failed %1 the job has no such frame").arg(frame));
                continue;
            }
            job.first_frame = job.last_frame = frame;
            orvRT_format_frame_pattern(job.frame_pattern, frame, &name);
        }
        name = QFileInfo(QString::fromStdString(name)).fileName().toStdString();
        const QString file = QDir(outputFolder).filePath(QString::fromStdString(name));
        QFile::remove(file);
        api.set_render_job(&job);
        const bool rendered = api.start_rendering();
        if (rendered && QFileInfo(file).isFile())
            report(QStringLiteral("done %1 %2").arg(frame).arg(QString::fromStdString(name)));
        else
            report(QStringLiteral("failed %1 %2").arg(frame).arg(rendered ? QStringLiteral("no image was written")
                                                                           : QStringLiteral("the render failed")));
    }
    api.cleanup();
    return 0;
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
    const QCommandLineOption frames(QStringLiteral("frames"),
                                    QStringLiteral("Render this job's frames read from standard input."),
                                    QStringLiteral("job file"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("Folder of the rendered frames."),
                                    QStringLiteral("folder"));
    parser.addOptions({host, port, id, folder, threads, frames, output});
    parser.process(application);

    if (parser.isSet(frames)) {
        bool ok = false;
        const int count = parser.value(threads).toInt(&ok);
        const QString job = QFileInfo(parser.value(frames)).absoluteFilePath();
        const QString out = QFileInfo(parser.value(output)).absoluteFilePath();
        if (!ok || count < 0 || !QFileInfo(job).isFile() || parser.value(output).isEmpty() || !QFileInfo(out).isDir()) {
            std::fprintf(stderr, "prismel_rtslave: --frames needs an existing job file and --output an existing "
                                 "folder\n");
            return 2;
        }
        return renderFrames(job, out, count);
    }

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
        addShippedEnvironments();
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
