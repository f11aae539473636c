#include "import/orvImport_manager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <orv/orvrender.h>

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_local_api.h"
#include "import/PImport_parm.h"
#include "import/PLiveLinkConnection.h"
#include "import/PLiveLinkListenerThread.h"
#include "import/PQueryServer.h"
#include "main_window.h"

extern char **environ;

namespace {

constexpr const char *supportAddress = "support@prismel.example";
constexpr const char *aliasHint =
    "Make sure Alias is installed and the path to the Alias binaries is in the environment variable PATH.";

QString cString(const char *text) { return QString::fromUtf8(text ? text : ""); }

// The folder of a path: up to its last "/", or its last "\" when it has no "/".
std::string folderOf(const char *path)
{
    const std::string p(path);
    std::size_t cut = p.rfind('/');
    if (cut == std::string::npos)
        cut = p.rfind('\\');
    return cut == std::string::npos ? std::string() : p.substr(0, cut);
}

std::string fileNameOf(const char *path)
{
    const std::string p(path);
    const std::size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

// Numbers on the command line are the same in every locale.
std::string fixedSix(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    for (char *c = buffer; *c; ++c) {
        if (*c == ',')
            *c = '.';
    }
    return buffer;
}

} // namespace

orvImport_manager::orvImport_manager(PContext *hub)
    : QObject(nullptr), hub(hub), programFolder(QCoreApplication::applicationDirPath()),
      liveLink(new PLiveLinkConnection)
{
    liveLink->setPacketHandledCallback([this] { letViewRunOn(); });
}

orvImport_manager::~orvImport_manager()
{
    liveLinkOn = false;
    closeLiveLink();
    if (workerStarted)
        orv_thread_join(worker);
    stopKiller();
    stopListener();
    delete liveLink;
    if (converterErrors >= 0)
        ::close(converterErrors);
}

bool orvImport_manager::classifyFile(const char *path)
{
    return type.classify(path);
}

bool orvImport_manager::isCompoundFile(const char *path)
{
    FILE *f = orv_fopen(path, "rb");
    if (!f)
        return false;
    unsigned char head[4];
    const bool full = std::fread(head, 1, 4, f) == 4;
    std::fclose(f);
    return full && head[0] == 0xD0 && head[1] == 0xCF && head[2] == 0x11 && head[3] == 0xE0;
}

int orvImport_manager::uniqueMaterialName(orvScene *scene, const char *name, QByteArray &output)
{
    return PSceneModel::uniqueMaterialName(scene, name, output);
}

bool orvImport_manager::errorText(QString &out) const
{
    if (!hasError.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lock(errorMutex);
    out = error;
    return true;
}

void orvImport_manager::setError(const QString &text)
{
    {
        std::lock_guard<std::mutex> lock(errorMutex);
        error = text;
    }
    hasError.store(true, std::memory_order_release);
}

// ---- start and worker ------------------------------------------------------------------------

bool orvImport_manager::startImport(PImport_parm &p)
{
    orv_info("Importing file \"%s\"\n", p.path ? p.path : "");
    api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    if (!api || !classifyFile(p.path))
        return false;
    if (workerStarted) {
        orv_thread_join(worker);
        workerStarted = false;
    }
    stopKiller();
    parm = &p;
    storedGamma = 0.0f;
    storedWidth = storedHeight = -1;
    isCancelled.store(false, std::memory_order_release);
    hasError.store(false, std::memory_order_release);
    nothingFoundReason.clear();
    {
        std::lock_guard<std::mutex> lock(processMutex);
        cancelRequested = false;
    }
    if (type.pdf) {
        if (missingConverterReport)
            orv_critical("Old importer is not available\n");
        return false;
    }
    running.store(true, std::memory_order_release);
    emit importStarting();
    // The worker takes the scene lock itself: the render API lets only its holder release it.
    api->pause(true, true);
    api->set_busy(true);
    p.busy.store(true, std::memory_order_release);
    if (orv_thread_start(&orvImport_manager::importThreadEntry, this, &worker, 0) == 0) {
        workerStarted = true;
        return true;
    }
    p.busy.store(false, std::memory_order_release);
    running.store(false, std::memory_order_release);
    api->pause(false, false);
    api->set_busy(false);
    QMessageBox::critical(nullptr, tr("Prismel %1 Import Error").arg(4), tr("Cannot start new thread"));
    return false;
}

int orvImport_manager::importThreadEntry(void *manager)
{
    static_cast<orvImport_manager *>(manager)->importThread();
    return 0;
}

void orvImport_manager::importThread()
{
    api->lock_scene();
    orvScene *scene = api->get_scene();
    processRunning.store(false, std::memory_order_release);
    if (parm->size_mode == PImport_parm::SameScaleAsLastImport) {
        orvRT_settings s{};
        if (orv_scene_hierarchy_last_import(scene)
            && api->get_realtime_settings(&s, int(ORV_RT_SET_IMPORT_TRANSFORM), 0)) {
            parm->placement = s.import_transform;
        } else {
            parm->size_mode = PImport_parm::Automatic;
            parm->placement.make_identity();
        }
    }
    orvOptions *options = nullptr;
    if (orvRender *render = orv_get_scene_render(scene))
        options = render->options();
    if (!parm->add_to_scene) {
        // The scene (and, unless they are retained, its project materials) goes only once the
        // import has arrived whole: a converter that refuses the file, crashes or is cancelled
        // leaves the scene as it was.
        sceneSetAside = orv_clear_scene_tentatively(scene, !parm->retain_materials) == ORV_OK;
        parm->new_scene = true;
        if (options) {
            scaleSetAside = options->scene_scale;
            options->scene_scale = 1.0f;
        }
    }

    chooseConverter();
    finishConverter();
    if (hasError.load(std::memory_order_acquire) && type.alias && !isCancelled.load(std::memory_order_acquire)) {
        hasError.store(false, std::memory_order_release);
        runImporter("32bit/orvane_geometry_alias");
        finishConverter();
    }
    // Still set aside: nothing was loaded (the converter could not start, the file was
    // refused) or the load failed and took back what it had added.
    if (sceneSetAside) {
        orv_clear_scene_undo(scene);
        if (options)
            options->scene_scale = scaleSetAside;
        sceneSetAside = false;
    }

    api->stop_request_clear();
    api->unlock_scene();
    api->pause(false, false);
    api->update_scene();
    api->set_busy(false);
    running.store(false, std::memory_order_release);
    parm->busy.store(false, std::memory_order_release);
}

void orvImport_manager::chooseConverter()
{
    PImport_parm &p = *parm;
    if (!p.live_link) {
        // An OBJ file's groups and objects are its parts: its converter joins the pieces of
        // each part itself, and the merge would join the parts into one.
        if (p.keep_parts || type.obj) {
            p.merge_flag1 = p.merge_flag2 = false;
        } else if (type.sketchup || type.dwg || type.iges || type.fbx || type.rhino) {
            p.merge_flag1 = p.merge_flag2 = true;
        } else if (type.solidworks || type.alias) {
            p.merge_flag1 = false;
            p.merge_flag2 = true;
        }
    }
    if (type.creo && type.solidedge) {
        if (isCompoundFile(p.path))
            type.creo = false;
        else
            type.solidedge = false;
    }
    if (type.creo) {
        runImporter("orvane_geometry");
    } else if (type.step || type.iges || type.inventor || type.catia || type.parasolid || type.jt || type.xml3d
               || type.acis || ((type.solidworks || type.solidedge) && !useOldImporter)) {
        if (type.solidworks) {
            p.merge_flag1 = false;
            p.merge_flag2 = true;
        }
        runImporter("orvane_geometry");
    } else if (type.solidedge) {
        runImporter("orvane_geometry_se");
    } else if (type.dwg || type.dxf) {
        runImporter("orvane_geometry_dwg");
    } else if (type.fbx) {
        runImporter("orvane_geometry_fbx");
    } else if (type.max3ds) {
        runImporter("orvane_geometry_3ds");
    } else if (type.stl) {
        runImporter("orvane_geometry_stl");
    } else if (type.solidworks) {
        runImporter("orvane_geometry_sw");
    } else if (type.alembic) {
        runImporter("orvane_geometry_alembic");
    } else if (type.alias) {
        runImporter("64bit/orvane_geometry_alias");
    } else if (type.obj) {
        runImporter("orvane_geometry_obj");
    } else if (type.rhino) {
        runImporter("orvane_geometry_rhino");
    } else if (type.sketchup) {
        runImporter("orvane_geometry_sketchup");
    } else if (type.maya) {
        runMayaImporter();
    } else if (type.collada) {
        runImporter("orvane_geometry_collada");
    } else if (type.scene) {
        readBip();
    }
}

// ---- converters ------------------------------------------------------------------------------

std::vector<std::string> orvImport_manager::converterArguments(const std::string &output) const
{
    const PImport_parm &p = *parm;
    const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    std::vector<std::string> args;
    args.emplace_back("-OrvaneBIP *\\n");
    args.emplace_back(p.path);
    args.push_back(output);
    args.push_back(type.obj ? flag(p.obj_group_by_objects) : fixedSix(p.tessellation));
    if (type.sketchup) {
        QString textures;
        if (hub && hub->configuration)
            textures = hub->configuration->defaultTextureFolder();
        args.push_back((QDir::toNativeSeparators(textures) + QDir::separator()).toStdString() + fileNameOf(p.path));
    } else if (type.alias) {
        args.push_back(std::to_string(p.group_by));
        args.push_back(flag(p.accurate_tessellation));
        args.push_back(flag(p.separate_by_layer));
        args.push_back(flag(p.keep_parts));
    } else if (type.obj) {
        args.push_back(flag(p.compute_normals));
        args.push_back(flag(p.keep_parts));
    } else if (type.creo) {
        args.push_back(flag(p.accurate_tessellation));
    } else if (type.fbx) {
        // Where the textures the file carries inside are written out: in the texture folder,
        // as the SketchUp converter's are, so that the scene keeps them once saved.
        QString textures;
        if (hub && hub->configuration)
            textures = hub->configuration->defaultTextureFolder();
        if (textures.isEmpty())
            textures = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Textures");
        args.push_back(QFile::encodeName(QDir(textures).filePath(QFile::decodeName(fileNameOf(p.path).c_str())))
                           .toStdString());
    }
    return args;
}

void orvImport_manager::runImporter(const char *program, const Converter &extra)
{
    const std::string folder = folderOf(parm->path);
    if (!folder.empty())
        orv_add_path(folder.c_str());

    int fds[2] = {-1, -1};
    FILE *stream = nullptr;
    if (pipe2(fds, O_CLOEXEC) == 0) {
        fcntl(fds[1], F_SETPIPE_SZ, 32768);
        stream = fdopen(fds[0], "rb");
        if (!stream) {
            ::close(fds[0]);
            ::close(fds[1]);
            fds[0] = fds[1] = -1;
        }
    }
    // Without a pipe the converter writes a private temporary file, never one beside the
    // user's input.
    std::string tempFile;
    if (!stream) {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/prismel-import-XXXXXX"));
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
            tempFile = pattern.constData();
        }
        if (tempFile.empty()) {
            setError(tr("Cannot create a temporary file for the importer's output"));
            return;
        }
    }
    std::vector<std::string> args = converterArguments(stream ? std::string("-") : tempFile);
    if (type.sketchup)
        orv_add_path(args.back().c_str());

    const int result = runProcess(program, args, stream ? fds[1] : -1, extra);
    if (result != 0) {
        if (stream)
            std::fclose(stream);
        if (!tempFile.empty())
            std::remove(tempFile.c_str());
        QString text = tr("Cannot start importer (") + QString::fromUtf8(program) + tr(") (error code ")
                       + QString::number(result) + QStringLiteral(")\n");
        text += type.alias ? tr(aliasHint) : tr("Please reinstall Prismel or contact ") + QString::fromUtf8(supportAddress);
        if (const QString advice = missingConverterAdvice(); !advice.isEmpty())
            text += QStringLiteral("\n\n") + advice;
        setError(text);
        return;
    }
    bool loaded;
    if (stream) {
        const std::string name = std::string("\"") + parm->path + "\"";
        loaded = loadResult(name.c_str(), stream);
        std::fclose(stream);
    } else {
        loaded = loadResult(tempFile.c_str(), nullptr);
        std::remove(tempFile.c_str());
    }
    if (!loaded)
        orv_warning("Error reading output from importer [%s]\n", "");
}

int orvImport_manager::runProcess(const char *program, const std::vector<std::string> &args, int writeFd,
                                  const Converter &extra)
{
    const std::string path = QFile::encodeName(QDir(programFolder).filePath(QString::fromUtf8(program))).toStdString();

    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        const char *eq = std::strchr(*e, '=');
        const std::string key(*e, eq ? std::size_t(eq - *e) : std::strlen(*e));
        bool replaced = false;
        for (const std::string &x : extra.environment)
            replaced = replaced || x.compare(0, key.size() + 1, key + "=") == 0;
        if (!replaced)
            env.emplace_back(*e);
    }
    env.insert(env.end(), extra.environment.begin(), extra.environment.end());
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argvText;
    argvText.push_back(path);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The converter's standard error says why it refused a file: kept in a file of our own
    // (a pipe nobody reads while the loader parses could stall the converter).
    if (converterErrors >= 0)
        ::close(converterErrors);
    converterErrors = ::open(QFile::encodeName(QDir::tempPath()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (converterErrors < 0) {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/prismel-importer-XXXXXX"));
        converterErrors = mkostemp(pattern.data(), O_CLOEXEC);
        if (converterErrors >= 0)
            ::unlink(pattern.constData());
    }
    runningProgram = program;
    nothingFoundReason.clear();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (writeFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, writeFd, STDOUT_FILENO);
    if (converterErrors >= 0)
        posix_spawn_file_actions_adddup2(&actions, converterErrors, STDERR_FILENO);
    if (!extra.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, extra.workingFolder.c_str());
    pid_t child = -1;
    const int rc = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (writeFd >= 0 && ::close(writeFd) != 0)
        orv_error("Cannot close handle\n");
    if (rc != 0) {
        setError(tr("Cannot execute importer"));
        orv_warning("Could not execute importer\n");
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(processMutex);
        pid = child;
        // A cancel that came while the converter was being started ends it now.
        if (cancelRequested)
            terminate(child);
    }
    processRunning.store(true, std::memory_order_release);
    if (writeFd >= 0)
        return 0;
    // No pipe: the output is a file, so the converter must end before it is read.
    int status = 0;
    siginfo_t info{};
    while (waitid(P_PID, child, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> lock(processMutex);
        waitpid(child, &status, 0);
        pid = -1;
    }
    processEnded.notify_all();
    processRunning.store(false, std::memory_order_release);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return code == 128 ? -1 : code;
}

void orvImport_manager::finishConverter()
{
    awaitConverter();
}

QString orvImport_manager::converterReason()
{
    if (converterErrors < 0)
        return {};
    QByteArray text(16384, Qt::Uninitialized);
    const ssize_t got = ::pread(converterErrors, text.data(), std::size_t(text.size()), 0);
    ::close(converterErrors);
    converterErrors = -1;
    text.resize(got > 0 ? int(got) : 0);
    QString reason = QString::fromUtf8(text).trimmed();
    if (!reason.isEmpty()) {
        orv_warning("%s: %s\n", runningProgram.c_str(), reason.toUtf8().constData());
        // The program's log keeps what the converter said, a texture it could not find among
        // it, also when the import went well: the engine's warnings do not reach that log.
        qWarning().noquote() << QString::fromStdString(runningProgram) + QStringLiteral(": ") + reason;
    }
    // A reader library may chatter: the box shows the first lines, the log has them all.
    QStringList lines = reason.split(QLatin1Char('\n'));
    if (lines.size() > 12) {
        lines = lines.mid(0, 12);
        lines << QStringLiteral("…");
    }
    reason = lines.join(QLatin1Char('\n'));
    if (reason.size() > 1500)
        reason = reason.left(1500) + QStringLiteral("…");
    return reason;
}

orvImport_manager::ConverterEnd orvImport_manager::awaitConverter()
{
    ConverterEnd end = ConverterDone;
    pid_t child;
    {
        std::lock_guard<std::mutex> lock(processMutex);
        child = pid;
    }
    if (child > 0) {
        // The output has ended, so the converter is usually gone or about to go.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
        bool ended = false;
        for (;;) {
            siginfo_t info{};
            if (waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child) {
                ended = true;
                break;
            }
            bool cancelling;
            {
                std::lock_guard<std::mutex> lock(processMutex);
                cancelling = cancelRequested;
            }
            // A cancelled converter is waited for: the killer ends it within 2 s.
            if (!cancelling && std::chrono::steady_clock::now() >= limit)
                break;
            struct timespec pause = {0, 5 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        if (ended) {
            int status = 0;
            {
                std::lock_guard<std::mutex> lock(processMutex);
                waitpid(child, &status, 0);
                pid = -1;
            }
            processEnded.notify_all();
            const QString reason = converterReason();
            const QString program = QString::fromStdString(runningProgram);
            const bool exited = WIFEXITED(status);
            const int code = exited ? WEXITSTATUS(status) : -1;
            // Our converters end with 3 for a file they read whole and found no geometry in.
            constexpr int noGeometry = 3;
            if (isCancelled.load(std::memory_order_acquire)) {
                end = ConverterFailed;
            } else if (exited && code == noGeometry) {
                nothingFoundReason = reason;
                end = ConverterFoundNothing;
            } else if (!exited || code != 0) {
                QString text = tr("Could not start importer");
                if (type.alias)
                    text += QStringLiteral("\n") + tr(aliasHint);
                QString detail = reason;
                if (WIFSIGNALED(status)) {
                    const QString crash = tr("The importer %1 crashed (%2).")
                                              .arg(program, QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
                    detail = detail.isEmpty() ? crash : crash + QStringLiteral("\n") + detail;
                } else if (detail.isEmpty()) {
                    detail = tr("The importer %1 ended with exit code %2.").arg(program).arg(code);
                }
                setError(text + QStringLiteral("\n\n") + detail);
                end = ConverterFailed;
            }
        } else {
            // Left running: reaped when it ends, so no zombie stays behind.
            {
                std::lock_guard<std::mutex> lock(processMutex);
                pid = -1;
            }
            std::thread([child] { waitpid(child, nullptr, 0); }).detach();
        }
    }
    processRunning.store(false, std::memory_order_release);
    return end;
}

void orvImport_manager::cancel()
{
    // Marked before the converter is ended: the worker that sees its output stop must read the
    // end as a cancel, not as a file without geometry.
    isCancelled.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(processMutex);
        cancelRequested = true;
        if (pid > 0)
            terminate(pid);
    }
    processRunning.store(false, std::memory_order_release);
    if (api) {
        api->stop_request();
        api->set_busy(false);
    }
}

// Called with processMutex held: SIGTERM now, SIGKILL when the converter is still there 2 s
// later.
void orvImport_manager::terminate(pid_t child)
{
    kill(child, SIGTERM);
    if (killer.joinable())
        return;
    killer = std::thread([this, child] {
        std::unique_lock<std::mutex> lock(processMutex);
        if (!processEnded.wait_for(lock, std::chrono::seconds(2), [&] { return pid != child; }))
            kill(child, SIGKILL);
    });
}

void orvImport_manager::stopKiller()
{
    if (killer.joinable())
        killer.join();
}

void orvImport_manager::runMayaImporter()
{
    static const int versions[] = {2014, 2013, 2012, 2011};
    QSettings::Format format = QSettings::NativeFormat;
    for (int version : versions) {
        QSettings registry(format, QSettings::SystemScope,
                           QStringLiteral("Autodesk"), QStringLiteral("Maya"));
        const QString key = QStringLiteral("SOFTWARE/Autodesk/Maya/%1/Setup/InstallPath/MAYA_INSTALL_LOCATION").arg(version);
        const QVariant value = registry.value(key);
        const QByteArray location = value.toString().toUtf8();
        if (value.typeId() != QMetaType::QString || location.size() <= 1)
            continue;
        const int converterVersion = version == 2013 ? 2012 : version;
        const QString folder = QStringLiteral("maya/64bit/");
        const QString program = folder + QStringLiteral("orvane_geometry_maya_%1").arg(converterVersion);
        Converter extra;
        const QByteArray oldPath = qgetenv("PATH");
        extra.environment.push_back(
            "PATH=" + QDir::toNativeSeparators(QString::fromUtf8(location) + QStringLiteral("/bin")).toStdString() + ":"
            + oldPath.toStdString());
        extra.environment.push_back("MAYA_LOCATION=" + location.toStdString());
        extra.environment.push_back("MAYA_DISABLE_CIP=1");
        extra.workingFolder = QFile::encodeName(QDir(programFolder).filePath(folder)).toStdString();
        runImporter(program.toUtf8().constData(), extra);
        return;
    }
    setError(tr("The Maya installation for version 2011, 2012 or 2013 could not be located.\n"
                "Please install/reinstall Maya.")
             + QStringLiteral("\n\n") + missingConverterAdvice());
}

QString orvImport_manager::missingConverterAdvice() const
{
    // Formats whose converters exist for other systems only: what to bring instead.
    struct Advice {
        bool PImportFileType::*flag;
        const char *format, *program, *instead;
    };
    static const Advice advice[] = {
        {&PImportFileType::rhino, "Rhino (.3dm)", "Rhino", "OBJ, FBX, STEP or IGES"},
        {&PImportFileType::sketchup, "SketchUp (.skp)", "SketchUp", "Collada (.dae), OBJ or FBX"},
        {&PImportFileType::alias, "Alias (.wire)", "Alias", "STEP or IGES"},
        {&PImportFileType::maya, "Maya (.ma, .mb)", "Maya", "FBX or OBJ"},
        {&PImportFileType::alembic, "Alembic (.abc)", "the program that made it", "FBX or OBJ"},
        {&PImportFileType::solidedge, "Solid Edge", "Solid Edge", "STEP or IGES"},
        {&PImportFileType::solidworks, "SolidWorks", "SolidWorks", "STEP or IGES"},
        {&PImportFileType::dwg, "DWG", "the program that made it", "DXF, STEP or OBJ"},
    };
    for (const Advice &a : advice)
        if (type.*a.flag)
            return tr("%1 files cannot be imported on this system: export the model from %2 as %3 and import that file.")
                .arg(QLatin1String(a.format), QLatin1String(a.program), QLatin1String(a.instead));
    return {};
}

void orvImport_manager::readBip()
{
    // The link's data is read by the loader itself (receiveLiveLink), not from a file.
    if (parm->live_link) {
        loadResult(parm->path, nullptr);
        return;
    }
    const QString path = cString(parm->path);
    switch (orvRT_check_scene_file(parm->path)) {
    case 0:
    case 15:
        loadResult(parm->path, nullptr);
        break;
    case 4:
        setError(tr("Cannot open ") + path);
        break;
    case 5:
        setError(tr("Cannot read data from ") + path);
        break;
    case 11:
        setError(tr("Unsupported BIP version in file ") + path + QStringLiteral(".")
                 + tr(" You need a newer version of Prismel."));
        break;
    case 12:
        setError(path + tr(" is not a valid BIP file"));
        break;
    default:
        setError(tr("Unknown error?"));
        break;
    }
}

// ---- live link -------------------------------------------------------------------------------

int orvImport_manager::liveLinkPort() const
{
    if (liveLinkPreset != -1)
        return liveLinkPreset;
    constexpr int defaultPort = 3141;
    bool ok = false;
    const int port = QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel 4"))
                         .value(QStringLiteral("LiveLinkPort"), defaultPort)
                         .toInt(&ok);
    // Port 0 would listen wherever the system likes, where no plug-in looks.
    if (!ok || port < 1 || port > 65535) {
        orv_warning("LiveLinkPort is not a port number; using %d\n", defaultPort);
        return defaultPort;
    }
    return port;
}

void orvImport_manager::setLiveLinkEnabled(bool enabled, int port)
{
    liveLinkOn = enabled;
    liveLinkPreset = port;
    PQueryServer *query = hub ? hub->queryServer : nullptr;
    if (servingLink.load(std::memory_order_acquire)) {
        // A transfer is under way on the worker, which owns the socket: closing it ends the
        // transfer, and the next listener (if any) starts once that import is done.
        closeLiveLink();
        if (!enabled && query)
            query->setLiveLinkPort(-1);
    } else {
        stopListener();
        if (enabled)
            startListener();
        else if (query)
            query->setLiveLinkPort(-1);
    }
    if (query)
        query->start();
}

void orvImport_manager::startListener()
{
    const int port = liveLinkPort();
    if (hub && hub->queryServer)
        hub->queryServer->setLiveLinkPort(port);
    listener = new PLiveLinkListenerThread(liveLink, port);
    connect(listener, &PLiveLinkListenerThread::incomingLiveLinkData, this, &orvImport_manager::incomingLiveLinkData,
            Qt::QueuedConnection);
    listener->start(QThread::InheritPriority);
}

void orvImport_manager::stopListener()
{
    if (listener) {
        // The thread may not have reached its accept yet, which clears the stop flag: close
        // again until it has ended. Each close ends a waiting accept at once.
        liveLink->close();
        while (!listener->wait(50))
            liveLink->close();
        delete listener;
        listener = nullptr;
    }
    liveLink->destroySocket();
}

void orvImport_manager::incomingLiveLinkData()
{
    // A signal from a listener that was switched off (or replaced) before it arrived.
    if (!liveLinkOn || !listener || !listener->accepted())
        return;
    listener->wait();
    servingLink.store(true, std::memory_order_release);
    if (hub && hub->mainWindow)
        hub->mainWindow->importLiveLink();
    servingLink.store(false, std::memory_order_release);
    // The peer is done with. The listener stays: a plug-in that connected during the transfer
    // waits in its queue and is the next listener's peer.
    liveLink->closePeer();
    delete listener;
    listener = nullptr;
    if (liveLinkOn)
        startListener();
    else
        liveLink->destroySocket();
}

void orvImport_manager::closeLiveLink()
{
    std::lock_guard<std::mutex> lock(transferMutex);
    if (transferLink)
        transferLink->close();
    else
        liveLink->close();
}

// After each packet of a transfer the real-time view may run on. The render context belongs to
// the GUI thread, so it is told there, once per batch of packets.
void orvImport_manager::letViewRunOn()
{
    PRenderContext *render = hub ? hub->renderContext : nullptr;
    if (!render || viewRunOnPosted->exchange(true, std::memory_order_acq_rel))
        return;
    // The flag is shared: the call may run after this manager is gone.
    QMetaObject::invokeMethod(
        render,
        [posted = viewRunOnPosted, render] {
            posted->store(false, std::memory_order_release);
            render->setPaused(false);
        },
        Qt::QueuedConnection);
}

bool orvImport_manager::receiveLiveLink(orvScene_api *scene)
{
    // An import of the link that no listener started waits for its own peer, on a connection
    // of its own: the listener's may be in use.
    std::unique_ptr<PLiveLinkConnection> own;
    PLiveLinkConnection *link = liveLink;
    if (!servingLink.load(std::memory_order_acquire)) {
        own = std::make_unique<PLiveLinkConnection>();
        own->setPacketHandledCallback([this] { letViewRunOn(); });
        link = own.get();
    }
    {
        std::lock_guard<std::mutex> lock(transferMutex);
        transferLink = link;
    }
    // A cancel that came before the link was taken over has already closed the other one.
    bool ok = !isCancelled.load(std::memory_order_acquire);
    std::string text;
    if (ok && own)
        ok = own->listenAndAccept(liveLinkPort()) && own->openTransfer(&text);
    if (ok)
        ok = link->dispatch(scene, &text);
    if (!ok && !text.empty())
        setError(QString::fromStdString(text));
    {
        std::lock_guard<std::mutex> lock(transferMutex);
        transferLink = nullptr;
    }
    return ok;
}
