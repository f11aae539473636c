// The network render API: what goes to the slaves, and what the master answers.
#include "rtnetwork_api/orvRT_network_api.h"
#include "rtnetwork_api/RTNetwork.h"

#include "engine/orvRT_local_api.h"
#include "rtnetwork_common/RTPacket.h"
#include "rtnetwork_common/RTWire.h"

#include <QFileInfo>
#include <QString>

orvRT_network_api::orvRT_network_api(RTNetwork* master, orvRT_api* local)
    : QObject(nullptr), orvRT_api_base(*local), network(master)
{
}

orvRT_network_api::~orvRT_network_api()
{
    cameras.clear();
    wrapped = nullptr;
}

bool orvRT_network_api::listening() const
{
    return network && network->isListening();
}

int orvRT_network_api::init(const orvRT_init_args* given, orvRT_preferences*)
{
    if (!given)
        return ORV_RT_OK;
    if (listening() && given->scene_file)
        network->loadScene(QFileInfo(QString::fromUtf8(given->scene_file)).fileName());
    // The caller's record stays as it was: the session keeps its own.
    args = *given;
    programPath = given->program_path ? given->program_path : "";
    sceneFile = given->scene_file ? given->scene_file : "";
    args.program_path = given->program_path ? programPath.c_str() : nullptr;
    args.scene_file = given->scene_file ? sceneFile.c_str() : nullptr;
    // Texts the session does not keep are not handed on.
    args.home_fallback = args.preferences_folder = args.client_version = nullptr;
    args.render_threads = 8;
    return ORV_RT_OK;
}

bool orvRT_network_api::start_rendering()
{
    if (listening())
        network->start();
    wrapped->pause(true, true);
    return true;
}

void orvRT_network_api::stop_rendering()
{
    if (listening())
        network->stop();
    wrapped->stop_rendering();
}

void orvRT_network_api::pause(bool on, bool)
{
    if (listening())
        network->pause(on);
}

bool orvRT_network_api::is_paused()
{
    return listening() ? network->isPaused() : wrapped->is_paused();
}

unsigned char* orvRT_network_api::get_display_frame(bool consume)
{
    if (!listening())
        return wrapped->get_display_frame(consume);
    return const_cast<unsigned char*>(network->frontFrame());
}

float* orvRT_network_api::get_float_frame(bool consume)
{
    return listening() ? nullptr : wrapped->get_float_frame(consume);
}

float orvRT_network_api::get_fps()
{
    return listening() ? network->meanFps() : wrapped->get_fps();
}

bool orvRT_network_api::get_frame_size(int* width, int* height)
{
    if (!listening())
        return wrapped->get_frame_size(width, height);
    if (!network->frontFrame())
        return false;
    if (width)
        *width = int(network->width());
    if (height)
        *height = int(network->height());
    return true;
}

bool orvRT_network_api::set_environment_image(const char* path, bool reload)
{
    if (listening()) {
        auto* packet = new RTStatePacket(25);
        (*packet)["filename"] = QString::fromUtf8(path ? path : "");
        (*packet)["force_reload"] = reload;
        network->broadcastWithFrameId(packet);
    }
    return wrapped->set_environment_image(path, reload);
}

void orvRT_network_api::set_environment_transform(const orvMatrix& matrix, bool preview)
{
    if (listening()) {
        auto* packet = new RTStatePacket(24);
        (*packet)["T"] = rtwire::encodeMatrix(matrix);
        (*packet)["fast"] = preview;
        network->broadcastWithFrameId(packet);
    }
    wrapped->set_environment_transform(matrix, preview);
}

void orvRT_network_api::reload_environment()
{
    if (listening())
        network->broadcastWithFrameId(new RTStatePacket(23));
    wrapped->reload_environment();
}

void orvRT_network_api::refresh_environment()
{
    if (listening())
        network->broadcastWithFrameId(new RTStatePacket(22));
    wrapped->refresh_environment();
}

bool orvRT_network_api::set_realtime_settings(const orvRT_settings* settings, int mask, int item)
{
    if (listening() && settings)
        network->setSettings(*settings, mask, item);
    return wrapped->set_realtime_settings(settings, mask, item);
}

void orvRT_network_api::set_resolution(int width, int height)
{
    if (listening() && width > 0 && height > 0)
        network->setResolution(quint32(width), quint32(height));
    wrapped->set_resolution(width, height);
}

bool orvRT_network_api::get_camera(const char* name, PCameraRecord* record)
{
    if (listening() && name && record && cameras.count(name)) {
        *record = network->lastCamera();
        return true;
    }
    return wrapped->get_camera(name, record);
}

void orvRT_network_api::set_camera(const char* name, const PCameraRecord* record, int copy_environment)
{
    wrapped->set_camera(name, record, copy_environment);
}

bool orvRT_network_api::set_active_camera(const PCameraRecord* record)
{
    if (!record) {
        wrapped->set_active_camera(record);
        return false;
    }
    bool sent = false;
    if (listening())
        sent = network->setCamera(*record);
    cameras["active"] = *record;
    wrapped->set_active_camera(record);
    return sent;
}

bool orvRT_network_api::use_camera(const char* name)
{
    if (listening() && name)
        network->setCameraByName(QString::fromUtf8(name));
    return wrapped->use_camera(name);
}

bool orvRT_network_api::save_camera(const char* name)
{
    return wrapped->save_camera(name);
}

bool orvRT_network_api::remove_camera(const char* name)
{
    return wrapped->remove_camera(name);
}

orvCamera* orvRT_network_api::get_active_camera()
{
    return wrapped->get_active_camera();
}

bool orvRT_network_api::set_camera_environment(const char* name, bool own)
{
    return wrapped->set_camera_environment(name, own);
}

bool orvRT_network_api::broadcastObject(int type, int objectId)
{
    if (!listening())
        return false;
    auto* packet = new RTStatePacket(type);
    (*packet)["obj_id"] = qint32(objectId);
    network->broadcastWithFrameId(packet);
    return true;
}

bool orvRT_network_api::hide_object(int object_id)
{
    broadcastObject(15, object_id);
    return wrapped->hide_object(object_id);
}

bool orvRT_network_api::show_object(int object_id)
{
    broadcastObject(16, object_id);
    return wrapped->show_object(object_id);
}

bool orvRT_network_api::remove_object(int object_id)
{
    broadcastObject(17, object_id);
    return wrapped->remove_object(object_id);
}

bool orvRT_network_api::restore_object(int object_id)
{
    broadcastObject(18, object_id);
    return wrapped->restore_object(object_id);
}

bool orvRT_network_api::get_object_center(int, double*)
{
    return false;
}

bool orvRT_network_api::get_object_bounds(int, double*, double*)
{
    return false;
}
