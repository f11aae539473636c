// The windowless render (see the header).
#include "render/render_command_line.h"

#include "LogEntry.h"
#include "PConfigurationContext.h"
#include "PLogContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/PCameraRecord.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"
#include "output/orvOutput_qt.h"
#include "render/PRenderMovieDialog.h"
#include "render/video_encoding.h"
#include "vr/PVRFtp.h"
#include "vr/PVRIBooksWidget.h"
#include "vr/PVRSettings.h"

#include <orv/orvrender.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace {
constexpr int credentialWaitMs = 5000;

QString tr(const char *text)
{
    return QCoreApplication::translate("PRenderCommandLine", text);
}

// The render API object lives for one pass; its engine goes with it.
struct ApiRelease
{
    void operator()(orvRT_local_api *api) const { delete api; }
};
using ApiPointer = std::unique_ptr<orvRT_local_api, ApiRelease>;

// The start view of a turntable export: azimuth and inclination of the scene's active
// camera, in degrees, as the camera context of a window computes them.
void cameraAngles(orvRT_api &api, float *azimuth, float *inclination)
{
    *azimuth = *inclination = 0.0f;
    PCameraRecord camera;
    if (!api.get_camera(nullptr, &camera))
        return;
    const double degrees = 180.0 / 3.14159265358979323846;
    const double x = camera.direction[0], y = camera.direction[1], z = camera.direction[2];
    const double length = std::sqrt(x * x + y * y + z * z);
    if (length <= 0.0)
        return;
    const double dx = x / length, dy = y / length, dz = z / length;
    if (std::fabs(dy) < 1.0)
        *inclination = float(std::asin(-dy) * degrees);
    else
        *inclination = dy < 0.0 ? 89.99f : -89.99f;
    const double az = (std::fabs(dz) <= 1e-10 && std::fabs(dx) <= 1e-10) ? std::atan2(-dy, -dx) : std::atan2(-dz, -dx);
    float angle = float(az * degrees + 180.0);
    while (angle > 180.0f)
        angle -= 360.0f;
    while (angle < -180.0f)
        angle += 360.0f;
    *azimuth = angle;
}

// ---- the turntable's helper animations ------------------------------------------------------
// The render window turns the model with a "vr_object" animation on the scene's root and tilts
// the camera with a "vr_camera" animation before it renders a turntable, and takes them away
// afterwards. A scene saved with the turntable settings on carries the settings but not the
// helpers: without them every frame would show the same view, so this road adds them too.

orvAnimation *helperAnimation(orvGroup_item *list, const char *installer)
{
    for (orvGroup_item *i = list; i; i = i->next)
        if (orvAnimation *a = i->animation())
            if (a->installer_name && std::strcmp(a->installer_name, installer) == 0)
                return a;
    return nullptr;
}

void setAnimationParameters(orvAnimation *record, std::initializer_list<std::pair<const char *, const void *>> values)
{
    if (!record || !record->installer || !record->data)
        return;
    for (const auto &[name, value] : values)
        for (int i = 0;; ++i) {
            const char *n = nullptr;
            int type = 0, offset = 0, size = 0;
            if (!orv_parameter_data(record->installer, i, &n, &type, &offset, &size))
                break;
            if (n && std::strcmp(n, name) == 0 && size > 0 && size <= 4) {
                std::memcpy(static_cast<unsigned char *>(record->data) + offset, value, std::size_t(size));
                break;
            }
        }
}

orvAnimation *newAnimation(orvScene *scene, const char *installer, const char *name)
{
    orvRender *render = scene ? orv_get_scene_render(scene) : nullptr;
    orvScene_api *builder = render ? render->builder() : nullptr;
    if (!builder)
        return nullptr;
    builder->set_mode(0x20000, -1);
    orvAnimation *record = builder->begin_animation(installer, name) == 0 ? builder->end_animation() : nullptr;
    builder->set_mode(0, -1);
    return record;
}

// The other animations stand still while the turntable turns, as in the render window.
void suspendOtherAnimations(orvGroup *group, int depth = 0)
{
    if (!group || depth > 256)
        return;
    for (orvGroup_item *i = group->items; i; i = i->next) {
        if (orvAnimation *a = i->animation()) {
            const bool helper = a->installer_name && (std::strcmp(a->installer_name, "vr_object") == 0 ||
                                                      std::strcmp(a->installer_name, "vr_camera") == 0);
            if (!helper)
                a->flags |= ORV_ANIMATION_HIDDEN | ORV_ANIMATION_SUSPENDED;
        }
        if (orvGroup *inner = i->group())
            suspendOtherAnimations(inner, depth + 1);
        if (orvObject *object = i->object())
            for (orvGroup_item *k = object->animations; k; k = k->next)
                if (orvAnimation *a = k->animation())
                    a->flags |= ORV_ANIMATION_HIDDEN | ORV_ANIMATION_SUSPENDED;
    }
}

bool addTurntableAnimations(orvScene *scene, const PVRSettings &turntable)
{
    orvGroup *root = orv_scene_hierarchy_get(scene);
    if (!root)
        return false;
    orvAnimation *object = helperAnimation(root->items, "vr_object");
    if (!object) {
        object = newAnimation(scene, "vr_object", "__vro__");
        if (!object || root->add_animation(object, true) != ORV_OK)
            return false;
    }
    object->flags &= ~(ORV_ANIMATION_DELETED | ORV_ANIMATION_HIDDEN | ORV_ANIMATION_SUSPENDED);
    const int centre = 2;
    setAnimationParameters(object, {{"begin_angle", &turntable.uAngleBegin},
                                    {"end_angle", &turntable.uAngleEnd},
                                    {"hframes", &turntable.hFrames},
                                    {"center_mode", &centre}});
    for (orvGroup_item *i = root->items; i; i = i->next)
        if (i->payload == object)
            orv_group_item_get_id(scene, i);

    // The camera that renders is the head of the scene's list.
    if (orvCamera *camera = orv_camera_get(scene)) {
        orvAnimation *tilt = helperAnimation(camera->animations, "vr_camera");
        if (!tilt) {
            tilt = newAnimation(scene, "vr_camera", "__vrc__");
            // The scene keeps the item: it is made on the root and moved to the camera.
            if (!tilt || root->add_animation(tilt, true) != ORV_OK)
                return false;
            orvGroup_item *item = nullptr;
            for (orvGroup_item **p = &root->items; *p; p = &(*p)->next)
                if ((*p)->payload == tilt) {
                    item = *p;
                    *p = item->next;
                    break;
                }
            if (!item)
                return false;
            item->next = nullptr;
            item->owner = nullptr;
            tilt->owner = nullptr;
            orvGroup_item **tail = &camera->animations;
            while (*tail)
                tail = &(*tail)->next;
            *tail = item;
        }
        tilt->flags &= ~(ORV_ANIMATION_DELETED | ORV_ANIMATION_HIDDEN | ORV_ANIMATION_SUSPENDED);
        // The inclination of the view: the direction's downward angle.
        const double *d = camera->direction;
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const float inclination =
            length > 0 ? float(std::asin(std::clamp(-d[1] / length, -1.0, 1.0)) * 57.29577951308232) : 0.0f;
        const float begin = turntable.vAngleBegin - inclination, end = turntable.vAngleEnd - inclination;
        setAnimationParameters(tilt, {{"begin_angle", &begin},
                                      {"end_angle", &end},
                                      {"hframes", &turntable.hFrames},
                                      {"vframes", &turntable.vFrames}});
    }
    suspendOtherAnimations(root);
    if (orvCamera *camera = orv_camera_get(scene))
        for (orvGroup_item *i = camera->animations; i; i = i->next)
            if (orvAnimation *a = i->animation())
                if (!a->installer_name || std::strcmp(a->installer_name, "vr_camera") != 0)
                    a->flags |= ORV_ANIMATION_HIDDEN | ORV_ANIMATION_SUSPENDED;
    return true;
}

void fatal(const QString &text)
{
    showFatalError(text.toLocal8Bit().constData());
}

// What a job may ask of a render without a window: beyond these a render would not end,
// or could not hold its image, and nobody is there to stop it.
constexpr int maximumImageSide = 65535;
constexpr int maximumSamples = 65536;

// The first setting of the job that is out of its range, as the message that names it and
// the range; empty when the job can be rendered. A size of -1 in the scene is "not set":
// the engine's own size is taken, which is checked in its turn.
QString settingOutOfRange(orvScene *scene, const orvRT_render_job &job, const char *file)
{
    const auto outside = [file](const char *setting, long long value, long long low, long long high) {
        return tr("%1 %2 in \"%3\" is out of range: it must be %4 to %5.")
            .arg(QString::fromLatin1(setting))
            .arg(value)
            .arg(QString::fromUtf8(file))
            .arg(low)
            .arg(high);
    };
    const orvRT_opt *o = orv_rt_opt_get(scene);
    if (o && !job.turntable) {
        if (o->render_width != -1 && (o->render_width < 1 || o->render_width > maximumImageSide))
            return outside("render_width", o->render_width, 1, maximumImageSide);
        if (o->render_height != -1 && (o->render_height < 1 || o->render_height > maximumImageSide))
            return outside("render_height", o->render_height, 1, maximumImageSide);
        if (!job.progressive && (o->render_samples < 1 || o->render_samples > maximumSamples))
            return outside("render_samples", o->render_samples, 1, maximumSamples);
    }
    if (job.width < 1 || job.width > maximumImageSide)
        return outside("width", job.width, 1, maximumImageSide);
    if (job.height < 1 || job.height > maximumImageSide)
        return outside("height", job.height, 1, maximumImageSide);
    if (job.progressive && job.max_samples > maximumSamples)
        return outside("max_frames", job.max_samples, 0, maximumSamples);
    if (!job.progressive && job.samples > maximumSamples)
        return outside("render_samples", job.samples, 1, maximumSamples);
    return {};
}
} // namespace

QString commandLineInitMessage(int code, const char *file)
{
    switch (code) {
    case 1: return tr("Cannot start Prismel 4 (already installed?)\n");
    case 2: return tr("Failed initializing Prismel 4");
    case 3: return tr("Failed initializing Prismel 4. Incompatible orvrender version.");
    case 4: return tr("Cannot open file \"%1\"\n").arg(QString::fromUtf8(file ? file : "").left(200));
    case 6:
        return tr("Prismel 4 requires a CPU that contains the SSE2 instruction set or better."
                  "You will not be able to run Prismel 4 on this machine. Please contact Orvane support "
                  "for help.");
    case 7: return tr("Failed initializing Prismel 4 API\n");
    default: return tr("Could not initialize Prismel 4\n");
    }
}

void showFatalError(const char *message)
{
    std::fprintf(stderr, "Error: %s\n", message ? message : "");
    std::fflush(stderr);
    const QString text = QString::fromLocal8Bit(message ? message : "");
    if (PModalDialogs::unattended() && !PModalDialogs::scripted()) {
        PLogContext::appendToFile(text, LogEntry::Fatal);
        return;
    }
    PModalDialogs::message(QMessageBox::Critical, nullptr, tr("Error"), text);
}

bool ensureApplicationObject()
{
    return orvQt_create_application();
}

bool restartDetached(const QString &text)
{
    return QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                   QStringList{text.isEmpty() ? QStringLiteral("-first") : text});
}

bool encodeJobVideo(const orvRT_render_job &job)
{
    QCoreApplication::processEvents();
    const QString folder = QString::fromUtf8(job.output_folder.c_str());
    QString encoder, tempFolder, error;
    QStringList arguments;
    const int prepared = prepareVideoEncoding(
        folder, QString::fromUtf8(job.video_file.c_str()), QCoreApplication::applicationDirPath(),
        QStringLiteral("prismel%1-video-files").arg(4), folder, QString::fromUtf8(job.frame_pattern.c_str()),
        job.fps, PVideoFormat(job.video_format), encoder, arguments, tempFolder, error);

    bool written = false;
    if (prepared != VideoReady) {
        PModalDialogs::message(QMessageBox::Critical, nullptr, tr("Prismel"), error);
    } else {
        PRenderMovieDialog dialog(encoder, arguments);
        const bool accepted = PModalDialogs::exec(dialog) == QDialog::Accepted;
        // An encoder may end with 0 and still leave nothing behind.
        const QFileInfo video(arguments.last());
        written = accepted && video.isFile() && video.size() > 0;
        if (accepted && !written)
            PModalDialogs::message(QMessageBox::Critical, nullptr, tr("Prismel"),
                                   tr("The video encoder wrote no video to %1.")
                                       .arg(QDir::toNativeSeparators(video.absoluteFilePath())));
    }
    if (!tempFolder.isEmpty())
        removeFolderAndFiles({}, tempFolder);
    // The frames go only once the video holds them, and only those this render wrote: the
    // folder is the user's and may hold other files.
    if (written && !job.save_frames)
        removeJobFrames(job);
    return written;
}

int renderFromCommandLine(const char *programPath, const char *file, bool removeInput, bool server, int threads)
{
    if (!file || !file[0]) {
        std::fputs("Error: no scene or job file to render\n", stderr);
        return -1;
    }
    // The log file of this process is the program's own.
    if (QCoreApplication::organizationName().isEmpty()) {
        QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
        QCoreApplication::setApplicationName(QStringLiteral("Prismel %1").arg(4));
    }
    // A child of the program started without a display has nobody to click a box.
    if (!PModalDialogs::scripted())
        PModalDialogs::setUnattended(!PModalDialogs::displayAvailable());

    PConfigurationContext configuration(4);
    configuration.setFlag(false);

    ApiPointer api(orvRT_create_local_api());
    if (!api) {
        fatal(commandLineInitMessage(2, file));
        return -1;
    }
    api->set_version(4, PRISMEL_VERSION_MINOR, PRISMEL_VERSION_PATCH);

    orvRT_init_args args{};
    args.program_path = programPath;
    args.scene_file = file;
    if (threads > 0)
        args.render_threads = threads;
    args.batch = 1;
    const int initialised = api->init(&args, configuration.enginePreferences());
    if (initialised != ORV_RT_OK) {
        fatal(commandLineInitMessage(initialised, file));
        return -1;
    }

    // The environments that come with the program, which scenes made from the start-up
    // scene name.
    const QString shipped = PRenderContext::shippedEnvironmentFolderOf(QCoreApplication::applicationDirPath());
    if (QFileInfo(shipped).isDir())
        orv_add_path(QDir::toNativeSeparators(shipped).toUtf8().constData());

    ensureApplicationObject();
    orvScene *scene = api->get_scene();
    // Unattended, nobody would see the render window, and the render would wait for it to
    // be closed.
    if (!server && !PModalDialogs::unattended())
        orv_register_qt_output(scene);

    const int parsed = api->parse_scene(file);
    if (parsed != ORV_RT_OK) {
        if (parsed == ORV_RT_CANNOT_OPEN) {
            // The file is missing or unreadable: the same words as when the start finds it so.
            fatal(commandLineInitMessage(ORV_RT_CANNOT_OPEN, file));
        } else {
            // The fatal message says it when it is shown: once is enough.
            if (parsed != ORV_RT_PARSE_FAILED && api->stop_requested())
                orv_error("Failed reading input file \"%s\"\n", file);
            if (!api->stop_requested())
                fatal(tr("Failed reading input file \"%1\". Please contact Orvane support if the file "
                         "should be readable.")
                          .arg(QString::fromUtf8(file)));
        }
        return -1;
    }
    if (api->setup(true) != ORV_RT_OK) {
        orv_error("Failed preparing for rendering\n");
        return -1;
    }
    orv_scene_hierarchy_remap_identifiers(scene, orv_scene_hierarchy_get(scene));

    orvRT_render_job job;
    api->get_render_job(&job);
    // A job file names its image as an output of its own: the render writes it there.
    const char *namedImage = job.animation || !job.output_file.empty() ? nullptr : orv_output_file(scene, 0);
    if (namedImage) {
        const QFileInfo image(QString::fromUtf8(namedImage));
        if (image.isAbsolute()) {
            job.output_folder = image.absolutePath().toStdString();
            job.output_file = image.fileName().toStdString();
        } else {
            job.output_file = namedImage;
        }
        api->set_render_job(&job);
    }

    PVRSettings turntable;
    orvRT_settings stored{};
    if (api->get_realtime_settings(&stored, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_TURNTABLE_DATA) &&
        stored.item_value.p)
        turntable.readXml(stored);

    if (server) {
        if (auto *options = static_cast<orvOptions *>(orv_info(scene, ORV_INFO_OPTIONS)))
            options->flags &= ~(ORV_OPTFLAG_1 | ORV_OPTFLAG_2);
    }

    const QString outputFolder = QString::fromUtf8(job.output_folder.c_str());
    if (!outputFolder.isEmpty() && !QFileInfo::exists(outputFolder) && !QDir().mkpath(outputFolder)) {
        PModalDialogs::message(QMessageBox::Warning, nullptr, tr("Failed to create folder"),
                               tr("Failed to create folder %1.\nPlease check permissions.")
                                   .arg(QDir::toNativeSeparators(outputFolder)));
    }

    QString turntableFrames;
    bool turntableFolderMade = false;
    float azimuth = 0.0f, inclination = 0.0f;
    if (turntable.vr_enabled) {
        // The export's folder as the scene names it may not exist yet on this machine.
        if (!turntable.folder.isEmpty())
            QDir().mkpath(turntable.folder);
        if (turntable.makeTempFolder(&turntableFrames)) {
            turntableFolderMade = true;
            // The animation's job takes no name or folder, but its export does.
            const bool filled = turntable.vrType == 6
                                    ? !turntable.folder.isEmpty() && turntable.hasSafeName() &&
                                          turntable.fillAnimationRenderJob(job)
                                    : turntable.fillRenderJob(job, turntableFrames);
            if (!filled) {
                QDir().rmdir(turntableFrames);
                fatal(tr("The turntable export of \"%1\" cannot be rendered: it needs a name, an output "
                         "folder and a frame size.")
                          .arg(QString::fromUtf8(file)));
                return -1;
            }
            if (turntable.vrType != 6 && !addTurntableAnimations(scene, turntable)) {
                QDir().rmdir(turntableFrames);
                fatal(tr("The turntable export of \"%1\" cannot be rendered: its rotation could not be added "
                         "to the scene.")
                          .arg(QString::fromUtf8(file)));
                return -1;
            }
            job.background = false;
            job.turntable = true;
            api->set_render_job(&job);
        } else {
            fatal(tr("Could not create a folder for the turntable frames in \"%1\".")
                      .arg(QDir::toNativeSeparators(turntable.folder)));
            return -1;
        }
        orvRT_settings colour{};
        if (api->get_realtime_settings(&colour, int(ORV_RT_SET_BACKGROUND), 0)) {
            // The record keeps blue, green, red.
            turntable.backgroundColor[0] = colour.background_colour[2];
            turntable.backgroundColor[1] = colour.background_colour[1];
            turntable.backgroundColor[2] = colour.background_colour[0];
        }
        turntable.imageExtension = job.image_format == Png ? QStringLiteral("png") : QStringLiteral("jpg");
        cameraAngles(*api, &azimuth, &inclination);
    }

    const QString outOfRange = settingOutOfRange(scene, job, file);
    if (!outOfRange.isEmpty()) {
        if (turntableFolderMade)
            QDir().rmdir(turntableFrames);
        fatal(outOfRange);
        return -1;
    }

    if (!job.animation && job.output_file.empty() && (server || PModalDialogs::unattended())) {
        // Without a window and without a file the render would go nowhere.
        fatal(tr("\"%1\" names no image file to render to.").arg(QString::fromUtf8(file)));
        return -1;
    }

    if (!api->start_rendering()) {
        orv_warning("Rendering was stopped\n");
        return -1;
    }
    api->stop_rendering();
    api->cleanup();
    api.reset();

    if (turntable.vr_enabled) {
        bool widgetWritten = false;
        if (turntable.vrType != 6) {
            turntable.writeWebOutput(turntableFrames, !PModalDialogs::unattended(), azimuth, inclination,
                                     &widgetWritten, false, false);
            if (turntableFolderMade)
                removeFilesInFolder(turntableFrames);
        } else {
            if (turntableFolderMade)
                QDir().rmdir(turntableFrames); // the animation renders into its own folder
            turntable.copyFrames(QString::fromLatin1(job.output_folder.c_str()), &widgetWritten);
        }
        if (widgetWritten && turntable.iBooksShowDialog && PModalDialogs::displayAvailable() &&
            !PModalDialogs::unattended()) {
            PVRIBooksWidgetDialog notice(turntable, nullptr);
            PModalDialogs::exec(notice);
        }
        PVRFtp ftp(turntable, nullptr, &configuration);
        if (ftp.isConfigured()) {
            // The preferences' password may still be on its way from the credential store.
            QDeadlineTimer wait(credentialWaitMs);
            while (configuration.passwordsPending() && !wait.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            ftp.deploy(); // reports its own failures; the render itself succeeded
        }
    } else if (job.animation && job.create_video && !encodeJobVideo(job)) {
        return -1;
    }

    if (removeInput && !QFile::remove(QString::fromUtf8(file)))
        std::fprintf(stderr, "Warning: could not delete \"%s\"\n", file);
    return 0;
}
