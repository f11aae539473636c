// Camera and picking operations of the local render API: reading cameras into records,
// queueing camera changes for the render thread, saving views, and rays through pixels.
#include "engine/orvRT_local_api.h"

#include <cstring>
#include <new>

#include <orv/orvrender.h>

#include "engine/orvRT_cameras.h"
#include "engine/orvRT_renderer.h"

namespace {

// Gives null when the allocation fails, so callers test the result before they write a payload
// into it.
orvRT_command* command(int code)
{
    orvRT_command* c = orvRT_command_alloc();
    if (c) c->code = code;
    return c;
}

}  // namespace

// Reads at once under the command lock instead of queueing, so the record is filled when this
// returns true.
bool orvRT_local_api::get_camera(const char* name, PCameraRecord* record)
{
    if (!queue_ready("get_camera") || !record) return false;
    // False when this thread already holds the lock through lock_scene. The value goes back to
    // release_command_lock so that it can tell a lock taken here from the caller's own.
    bool taken = take_command_lock();
    // A null name reads the current camera; a name that no camera has reads nothing.
    bool found = orvRT_read_camera(scene, name, record);
    release_command_lock(taken);
    return found;
}

// Changes an existing camera only: an unknown name is dropped without a command. Nothing is
// returned, so a caller can't tell a queued change from a refused one.
void orvRT_local_api::set_camera(const char* name, const PCameraRecord* record, int copy_environment)
{
    if (!queue_ready("set_camera") || !name || !record) return;
    bool taken = take_command_lock();
    bool exists = orv_camera_get(scene, name) != nullptr;
    release_command_lock(taken);
    if (!exists) return;
    orvRT_command* c = command(ORV_CMD_SET_CAMERA);
    if (!c) return;
    auto* copy = new (std::nothrow) PCameraRecord(*record);
    char* text = orvRT_command_text(name);
    // Either copy can fail on its own, so both are given back here, each through its own
    // deallocator, before the still empty command is freed.
    if (!copy || !text) {
        delete copy;
        orv_free(text);
        orvRT_command_free(c);
        return;
    }
    // The command carries copies because the caller's name and record may be gone by the time it
    // runs. Once posted, they are no longer freed here.
    c->as<orvRT_payload_text>() = {text, copy, copy_environment};
    post(c);
}

bool orvRT_local_api::set_active_camera(const PCameraRecord* record)
{
    if (!queue_ready("set_active_camera") || !record) return false;
    orvRT_command* c = command(ORV_CMD_SET_ACTIVE_CAMERA);
    // No record is copied without a command to carry it, so the failure branch has at most the
    // command to free.
    auto* copy = c ? new (std::nothrow) PCameraRecord(*record) : nullptr;
    if (!copy) {
        if (c) orvRT_command_free(c);
        return false;
    }
    c->as<orvRT_payload_pointers>() = {copy, nullptr};
    post(c);
    return true;
}

namespace {

// Posts a camera command that carries a copy of the name (and a flag); false when out of memory.
template <class Post>
bool post_named(int code, const char* name, int flag, Post post)
{
    orvRT_command* c = command(code);
    char* text = c ? orvRT_command_text(name) : nullptr;
    if (!text) {
        if (c) orvRT_command_free(c);
        return false;
    }
    c->as<orvRT_payload_text>() = {text, nullptr, flag};
    post(c);
    return true;
}

}  // namespace

// True means that the camera was found and the switch queued, not that the switch has already
// happened.
bool orvRT_local_api::use_camera(const char* name)
{
    if (!queue_ready("use_camera") || !name) return false;
    bool taken = take_command_lock();
    bool exists = orv_camera_get(scene, name) != nullptr;
    release_command_lock(taken);
    if (!exists) return false;
    return post_named(ORV_CMD_USE_CAMERA, name, 0, [this](orvRT_command* c) { post(c); });
}

// Unlike use_camera and remove_camera, this works on the scene directly under the lock, so the
// result tells whether the camera exists on return.
bool orvRT_local_api::save_camera(const char* name)
{
    if (!queue_ready("save_camera") || !name || !*name) return false;
    // The engine keeps camera names in a fixed field: a longer one is refused, not cut.
    if (std::strlen(name) >= sizeof(orvCamera::name)) {
        // The terminator takes one byte of the field, so the longest name is one less than its
        // size: a 64-byte field would take 63 characters and refuse 64.
        orv_warning("Camera name too long (at most %d characters)\n", int(sizeof(orvCamera::name)) - 1);
        return false;
    }
    bool taken = take_command_lock();
    orvRT_cameras manager;
    bool saved = orv_camera_get(scene) != nullptr;
    if (saved) {
        manager.save_active_as(scene, name);
        // save_active_as gives no result that is used here; looking the name up again decides the
        // answer.
        saved = orv_camera_get(scene, name) != nullptr;
    }
    release_command_lock(taken);
    return saved;
}

bool orvRT_local_api::remove_camera(const char* name)
{
    if (!queue_ready("remove_camera") || !name) return false;
    // The rendered camera "active" stays: removing it would leave nothing to render.
    if (std::strcmp(name, "active") == 0) return false;
    bool taken = take_command_lock();
    bool exists = orv_camera_get(scene, name) != nullptr;
    release_command_lock(taken);
    if (!exists) return false;
    return post_named(ORV_CMD_REMOVE_CAMERA, name, 0, [this](orvRT_command* c) { post(c); });
}

orvCamera* orvRT_local_api::get_active_camera()
{
    // Tests the members itself instead of calling queue_ready, so a call before the renderer
    // exists gets null without a warning.
    if (!renderer || !scene || !renderer->cameras) return nullptr;
    bool taken = take_command_lock();
    orvCamera* camera = orv_camera_get(scene);
    release_command_lock(taken);
    // This is the engine's own camera, not a copy, and the lock covered only the lookup.
    return camera;
}

bool orvRT_local_api::set_camera_environment(const char* name, bool own)
{
    if (!queue_ready("set_camera_environment") || !name) return false;
    bool taken = take_command_lock();
    bool exists = orv_camera_get(scene, name) != nullptr;
    release_command_lock(taken);
    if (!exists) return false;
    return post_named(ORV_CMD_SET_CAMERA_ENVIRONMENT, name, own ? 1 : 0, [this](orvRT_command* c) { post(c); });
}

// ---- picking ---------------------------------------------------------------------------------

bool orvRT_local_api::pick(int x, int y, orvRT_pick* record)
{
    if (!queue_ready("pick") || !record || !primary_ray) return false;
    bool taken = take_command_lock();
    bool hit = false;
    try {
        // primary_ray is shared with get_primary_ray and earlier picks. Clearing the hit keeps an
        // old object or material from passing as a new one.
        primary_ray->hit = orvHit{};
        // Set even when nothing is hit. It points to the shared ray, so the next pick or
        // get_primary_ray changes what the record shows.
        record->ray = primary_ray;
        if (primary_ray->intersect_primary(x, y, 0.5, 0.5) && primary_ray->hit.object && primary_ray->hit.material) {
            const orvHit& h = primary_ray->hit;
            for (int k = 0; k < 3; ++k) record->point[k] = h.point[k];
            record->distance = h.distance;
            record->object_id = h.object->id;
            record->material_id = h.material->id;
            // Starts at zero so that an object which writes no answer leaves object_info at 0.
            int answer = 0;
            h.object->information(ORV_OBJECT_INFO_PICK, &answer, 0.0f);
            record->object_info = answer;
            hit = true;
        }
    } catch (...) {
        // Catching here lets control reach the lock release below. The record may be partly filled
        // by then, so its fields count only when the result is true.
        orv_critical("Critical error picking\n");
        hit = false;
    }
    release_command_lock(taken);
    return hit;
}

// Builds the ray without intersecting the scene: true says that a ray was made, not that it meets
// an object. Either output may be null and is then skipped.
bool orvRT_local_api::get_primary_ray(int x, int y, double* origin, double* direction)
{
    if (!queue_ready("get_primary_ray") || !primary_ray) return false;
    bool taken = take_command_lock();
    primary_ray->hit = orvHit{};
    primary_ray->make_primary_ray(x, y, 0.0, 0.0);
    for (int k = 0; k < 3; ++k) {
        if (origin) origin[k] = primary_ray->origin[k];
        if (direction) direction[k] = primary_ray->direction[k];
    }
    release_command_lock(taken);
    return true;
}
