// Camera operations of the real-time renderer over the engine's camera list, whose head is
// the current camera.
#include "engine/orvRT_cameras.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Edits cameras through a working copy named "active". Views are read into a PCameraRecord with
// the camera transform applied, and written back by storing view and projection and then calling
// make_active, which copies the chosen camera into the working copy, makes it current and updates
// the render. The environment member is the shader shared by cameras without their own;
// restore_last_active takes it from the current camera, so it belongs before operations that rely
// on it. Lens settings travel as orvLens_record values, so that a camera can get a lens shader of
// its own instead of sharing a pointer.
constexpr const char* active_name = "active";
constexpr const char* dof_shader = "rtrt_dof_effect";

// Returns 0 for a null shader, so callers can query an optional lens or environment and treat 0 as
// "no answer".
int info(orvRay* ray, orvShader* shader, int code, void* data)
{
    return shader ? orv_call_info_shader(ray, shader, code, data) : 0;
}

void exit_shader(orvScene* scene, orvShader* shader)
{
    if (shader) orv_call_exit_shader(scene, shader);
}

// A name longer than the field is cut off and still terminated.
void set_name(orvCamera* camera, const char* name)
{
    std::snprintf(camera->name, sizeof camera->name, "%s", name);
}

// Image width and height from the engine options (1 × 1 when they are not there).
void image_size(orvScene* scene, int* width, int* height)
{
    const int* w = static_cast<const int*>(orv_info(scene, ORV_INFO_IMAGE_WIDTH));
    const int* h = static_cast<const int*>(orv_info(scene, ORV_INFO_IMAGE_HEIGHT));
    *width = (w && *w > 0) ? *w : 1;
    *height = (h && *h > 0) ? *h : 1;
}

orvLens_record lens_of_record(const PCameraRecord& r)
{
    orvLens_record lens{};
    lens.fstop = r.fstop;
    lens.focus_distance = r.focus_distance;
    lens.focal_length_mm = r.focal_length;
    // set_lens ignores a record whose valid field is 0.
    lens.valid = 1;
    lens.flag = 1;
    return lens;
}

// Position, direction, up, target, the half-angles and an identity transform.
void store_view(orvCamera* c, const PCameraRecord& r)
{
    for (int k = 0; k < 3; ++k) {
        c->position[k] = r.position[k];
        c->direction[k] = r.direction[k];
        c->up[k] = r.up[k];
        c->target[k] = r.target[k];
    }
    c->target_set = r.target_set;
    // The record holds the full angle and the camera two halves: 40 is stored as 20 and 20, and
    // orvRT_read_camera adds them up to 40 again.
    for (double& a : c->half_angle) a = r.field_of_view / 2.0;
    // The record's vectors already include the transform, as orvRT_read_camera applies it; keeping
    // the old one would apply it twice.
    c->transform.make_identity();
}

// Flags, projection and lens; bit 4 of the record is taken only by a camera that has it.
void store_projection(orvScene* scene, orvCamera* c, const PCameraRecord& r)
{
    std::uint32_t flags = r.flags;
    if (!(c->flags & ORV_CAMERA_OWN_ENVIRONMENT)) flags &= ~P_CAMERA_OWN_ENVIRONMENT;
    // Replaces the whole flag word, so a flag missing from the record is cleared on the camera.
    // Code that needs the old flags must read them before this call.
    c->flags = static_cast<int>(flags);
    if (r.orthographic) {
        int width = 1, height = 1;
        image_size(scene, &width, &height);
        // Dividing by 360 turns the full angle in degrees into half of it in radians. With 90
        // degrees and distance 2, w is 2; a 200 × 100 image then gives a window from -2 to 2
        // across and -1 to 1 upwards.
        const double w = std::tan(r.field_of_view * M_PI / 360.0) * r.target_distance;
        const double aspect = double(height) / width;
        c->window[0] = -w;
        c->window[1] = w;
        c->window[2] = -w * aspect;
        c->window[3] = w * aspect;
        c->orthographic = 1;
    } else {
        c->orthographic = 0;
    }
    if (r.depth_of_field) orvRT_cameras::set_lens(scene, &c->lens, lens_of_record(r));
    else c->lens = nullptr;
}

}  // namespace

// Gives the default f-stop and focus distance with valid 0 when there is no lens or the shader
// does not answer, so the result can be passed to set_lens, which then does nothing.
orvLens_record orvRT_lens_record_of(orvShader* lens)
{
    orvLens_record r{};
    r.fstop = ORV_RT_DEFAULT_FSTOP;
    r.focus_distance = ORV_RT_DEFAULT_FOCUS_DISTANCE;
    r.valid = 0;
    // The query works on a copy, so a shader that writes some fields and then returns 0 cannot
    // disturb the defaults.
    orvLens_record answer = r;
    if (info(nullptr, lens, ORV_SI_LENS_GET, &answer)) {
        r = answer;
        r.valid = 1;
    }
    return r;
}

bool orvRT_read_camera(orvScene* scene, const char* name, PCameraRecord* record)
{
    if (!record) return false;
    // A null name reads the current camera.
    orvCamera* c = name ? orv_camera_get(scene, name) : orv_camera_get(scene);
    if (!c) return false;
    // Points go through transform_pos and vectors through transform_dir, since a translation must
    // move the position and target but not the direction or up vector.
    const orvVector p = c->transform.transform_pos({c->position[0], c->position[1], c->position[2]});
    const orvVector t = c->transform.transform_pos({c->target[0], c->target[1], c->target[2]});
    const orvVector d = c->transform.transform_dir({c->direction[0], c->direction[1], c->direction[2]});
    const orvVector u = c->transform.transform_dir({c->up[0], c->up[1], c->up[2]});
    for (int k = 0; k < 3; ++k) {
        record->position[k] = static_cast<float>(p[k]);
        record->target[k] = static_cast<float>(t[k]);
        record->direction[k] = static_cast<float>(d[k]);
        record->up[k] = static_cast<float>(u[k]);
    }
    record->field_of_view = static_cast<float>(c->half_angle[0] + c->half_angle[1]);
    record->flags = static_cast<std::uint32_t>(c->flags);
    record->orthographic = c->orthographic;
    record->target_set = c->target_set;
    orvLens_record lens{};
    if (info(nullptr, c->lens, ORV_SI_LENS_GET, &lens)) {
        record->depth_of_field = 1;
        record->fstop = lens.fstop;
        record->focus_distance = lens.focus_distance;
        record->focal_length = lens.focal_length_mm;
    } else {
        // The f-stop, focus distance and focal length in the caller's record keep their previous
        // values in this case.
        record->depth_of_field = 0;
    }
    return true;
}

// ---- orvRT_cameras --------------------------------------------------------------------------------

orvShader* orvRT_cameras::reset_lens(orvScene* scene)
{
    orvCamera* c = orv_camera_get(scene);
    if (!c || !c->lens) return nullptr;
    // The shader stays attached to the camera after its exit call and is returned to the caller;
    // null means there was no lens to reset.
    exit_shader(scene, c->lens);
    return c->lens;
}

bool orvRT_cameras::remove_camera(orvScene* scene, const char* name)
{
    // The working copy cannot be removed by name.
    if (!name || !std::strcmp(name, active_name)) return false;
    orvCamera* c = orv_camera_get(scene, name);
    if (!c) return false;
    return orv_camera_remove(scene, c) == ORV_OK;
}

void orvRT_cameras::update_aspect(orvScene* scene, int width, int height)
{
    orvCamera* c = orv_camera_get(scene);
    if (!c || !c->orthographic || width <= 0 || height <= 0) return;
    const double aspect = double(height) / width;
    // The horizontal half-width is kept and the vertical limits follow the image: a half-width of
    // 2 at 200 × 100 gives -1 and 1. Perspective cameras do not use this path.
    c->window[2] = -c->window[1] * aspect;
    c->window[3] = c->window[1] * aspect;
}

void orvRT_cameras::set_own_environment(orvScene* scene, const char* name, bool on)
{
    orvCamera* c = name ? orv_camera_get(scene, name) : nullptr;
    if (!c) return;
    if (on) {
        // A second request must not clone again, or the camera would lose the environment it
        // already has.
        if (c->flags & ORV_CAMERA_OWN_ENVIRONMENT) return;
        orvShader* own = orv_shader_clone(environment);
        // A null result counts as a failure only if there was a shared environment to clone.
        // Without one, the camera gets the flag and a null environment.
        if (environment && !own) {
            orv_error("Cannot copy the environment for camera \"%s\"\n", c->name);
            return;
        }
        if (own) orv_camera_keep_shader(scene, own);
        c->environment = own;
        c->flags |= ORV_CAMERA_OWN_ENVIRONMENT;
    } else {
        c->flags &= ~ORV_CAMERA_OWN_ENVIRONMENT;
        c->environment = environment;
    }
}

void orvRT_cameras::copy_environment(orvRay* ray, orvScene*, orvShader* source, orvShader* destination)
{
    if (!source || !destination || source == destination) return;
    // Parameters are copied first; the notice and the two names below go only to a destination
    // that received them.
    if (orv_shader_copy(source, destination) != ORV_OK) return;
    info(ray, destination, ORV_ENV_COPIED, nullptr);
    const char* text = nullptr;
    if (info(ray, source, ORV_ENV_IMAGE_NAME, &text) && text) {
        // The local string ends with this block, so the receiving shader must not hold on to the
        // pointer it is given.
        std::string name = text;
        info(ray, destination, ORV_ENV_SET_IMAGE_NAME, const_cast<char*>(name.c_str()));
    }
    // Cleared so that a shader which answers without writing a backplate name cannot pass on the
    // image name.
    text = nullptr;
    if (info(ray, source, ORV_ENV_BACKPLATE_NAME, &text) && text) {
        std::string name = text;
        info(ray, destination, ORV_ENV_SET_BACKPLATE_NAME, const_cast<char*>(name.c_str()));
    }
}

void orvRT_cameras::set_lens(orvScene* scene, orvShader** slot, const orvLens_record& record)
{
    if (!slot || !record.valid) return;
    // An existing lens shader is changed in place, which affects any other camera pointing to the
    // same one. The record is copied because the call takes a writable pointer.
    if (*slot) {
        orvLens_record r = record;
        info(nullptr, *slot, ORV_SI_LENS_SET, &r);
        return;
    }
    orvRender* render = orv_get_scene_render(scene);
    orvScene_api* api = render ? render->scene_interface() : nullptr;
    if (!api) api = orv_scene_api_live(scene);
    // The definition is looked up before begin_shader, so a missing shader never starts a shader
    // description. Each failure leaves the slot null.
    if (!api || !orv_shader_definition_lookup(scene, dof_shader) || api->begin_shader(dof_shader) != ORV_OK) {
        orv_warning("Cannot find shader \"%s\"\n", dof_shader);
        return;
    }
    const float focal_dist = record.focus_distance;
    // Millimetres to metres: 50 becomes 0.05.
    const float focal_length = record.focal_length_mm * 0.001f;
    const float fstop = record.fstop;
    api->parameter("focal_dist", ORV_TYPE_FLOAT, &focal_dist);
    api->parameter("focal_length", ORV_TYPE_FLOAT, &focal_length);
    api->parameter("fstop", ORV_TYPE_FLOAT, &fstop);
    *slot = api->finish_shader();
    if (*slot) orv_camera_keep_shader(scene, *slot);
}

void orvRT_cameras::get_lens(orvScene* scene, orvLens_record* record)
{
    if (!record) return;
    orvCamera* c = orv_camera_get(scene);
    *record = orvRT_lens_record_of(c ? c->lens : nullptr);
}

// Returns true only when a new camera was added. Overwriting an existing camera of that name does
// the work but returns false, as do a missing name and a missing current camera.
bool orvRT_cameras::save_active_as(orvScene* scene, const char* name)
{
    orvCamera* current = orv_camera_get(scene);
    if (!current) {
        orv_warning("No active camera?\n");
        return false;
    }
    if (!name || !*name) return false;
    orvCamera* existing = orv_camera_get(scene, name);
    orvCamera created_copy;
    orvCamera* target = existing;
    if (existing) {
        if (existing != current) {
            // The assignment copies the list link too, so the old link is put back; otherwise the
            // cameras after this one would be cut off or the list would loop.
            orvCamera* link = existing->next;
            *existing = *current;
            existing->next = link;
        }
    } else {
        created_copy = *current;
        target = &created_copy;
    }
    target->flags &= ~(ORV_CAMERA_LOCKED | ORV_CAMERA_ACTIVE | ORV_CAMERA_OWN_ENVIRONMENT);
    target->word = 0;
    set_name(target, name);
    target->environment = current->environment;
    if (current->lens) {
        // Read before the pointer is cleared, because target may be the current camera itself.
        // Clearing it then makes set_lens build a new shader instead of changing the one shared
        // through the copy.
        orvLens_record lens = orvRT_lens_record_of(current->lens);
        target->lens = nullptr;
        set_lens(scene, &target->lens, lens);
    }
    if (existing) return false;
    created_copy.next = nullptr;
    return orv_camera_add(scene, &created_copy, false) == ORV_OK;
}

void orvRT_cameras::make_active(orvScene* scene, orvCamera* camera)
{
    if (!camera) return;
    orvCamera* active = orv_camera_get(scene, active_name);
    const orvLens_record lens = orvRT_lens_record_of(camera->lens);
    if (!active) {
        orvCamera fresh = *camera;
        // Cleared so that the working copy gets its own lens shader, built from the values read
        // above.
        fresh.lens = nullptr;
        set_lens(scene, &fresh.lens, lens);
        set_name(&fresh, active_name);
        fresh.next = nullptr;
        fresh.environment = environment;
        if (orv_camera_add(scene, &fresh, false) != ORV_OK) return;
        // The added camera is looked up by name because fresh is only a local object.
        active = orv_camera_get(scene, active_name);
        if (!active) return;
    } else if (camera != active) {
        // An existing working copy keeps its lens shader, list link and name across the
        // assignment; only the rest comes from the chosen camera.
        orvShader* kept_lens = active->lens;
        orvCamera* kept_link = active->next;
        *active = *camera;
        // The contents go into the shared shader, so the working copy can keep pointing to
        // environment while showing the camera's own one. This overwrites what the shared shader
        // held.
        if (camera->flags & ORV_CAMERA_OWN_ENVIRONMENT) copy_environment(nullptr, scene, camera->environment, environment);
        active->environment = environment;
        active->lens = kept_lens;
        active->next = kept_link;
        set_name(active, active_name);
    }
    // The copied flags may include the lock. Clearing it here leaves the source camera's flag
    // alone, unless that camera is the working copy itself.
    active->flags &= ~ORV_CAMERA_LOCKED;
    orv_camera_use(scene, active_name);
    orv_render_update(scene);
}

void orvRT_cameras::apply_active(orvScene* scene, const PCameraRecord& record)
{
    orvCamera* c = orv_camera_get(scene);
    if (!c) {
        orv_warning("No active camera?\n");
        return;
    }
    store_view(c, record);
    store_projection(scene, c, record);
    // If the current camera is already the working copy, nothing is copied and this only selects
    // it and updates the render.
    make_active(scene, c);
}

void orvRT_cameras::apply_named(orvScene* scene, orvRay* ray, const char* name, const PCameraRecord& record,
                                bool copy)
{
    orvCamera* c = name ? orv_camera_get(scene, name) : nullptr;
    if (!c) return;
    store_view(c, record);
    // Must precede store_projection, which overwrites the flags tested here. The pointer
    // comparison skips cameras that use the shared environment.
    if (copy && c->environment != environment &&
        ((c->flags & ORV_CAMERA_OWN_ENVIRONMENT) || (record.flags & P_CAMERA_OWN_ENVIRONMENT)))
        copy_environment(ray, scene, environment, c->environment);
    store_projection(scene, c, record);
    make_active(scene, c);
}

bool orvRT_cameras::restore_last_active(orvScene* scene)
{
    // Optional: without a camera of this name, the one already current is used.
    if (orv_camera_get(scene, "last_active")) orv_camera_use(scene, "last_active");
    orvCamera* c = orv_camera_get(scene);
    if (!c) {
        orv_critical("No active camera?\n");
        return false;
    }
    // Has to be set before make_active, which assigns this member to the working copy.
    environment = c->environment;
    make_active(scene, c);
    return true;
}

bool orvRT_cameras::use_camera(orvScene* scene, const char* name)
{
    orvCamera* c = name ? orv_camera_get(scene, name) : nullptr;
    if (!c) {
        orv_warning("Camera \"%s\" does not exist\n", name ? name : "(default)");
        return false;
    }
    orvCamera* current = orv_camera_get(scene);
    // Only an environment that differs from the current camera's gets the exit call, and it
    // happens before make_active copies from it.
    if (c->environment && current && c->environment != current->environment) exit_shader(scene, c->environment);
    make_active(scene, c);
    return true;
}
