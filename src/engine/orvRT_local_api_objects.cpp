// Object operations of the local render API: hiding, removing and restoring objects, their
// bounds and values, transforms of objects and groups, and the animation time. Reads run
// under the command lock; changes are queued for the render thread.
#include "engine/orvRT_local_api.h"

#include <orv/orvrender.h>

#include "engine/orvRT_renderer.h"

namespace {

// The code must be set before posting, as it tells the render thread how to read the payload. Null
// means that the allocation failed.
orvRT_command* command(int code)
{
    orvRT_command* c = orvRT_command_alloc();
    if (c) c->code = code;
    return c;
}

// Copies all 16 values into the payload, so the caller's matrix may change or go away once the
// command is posted.
void copy_matrix(double* to, const orvMatrix& m)
{
    for (int k = 0; k < 16; ++k) to[k] = m.m[k];
}

}  // namespace

// Reports an unknown id itself, so callers just return on null without a second warning. It needs
// a scene, which is why they call queue_ready first.
orvObject* orvRT_local_api::find_object(int object_id) const
{
    orvObject* object = orv_object_from_id(scene, object_id);
    if (!object) orv_warning("Cannot find object with id %d\n", object_id);
    return object;
}

orvMaterial* orvRT_local_api::find_material(int material_id) const
{
    orvMaterial* material = orv_material_get(scene, material_id);
    if (!material) orv_warning("Cannot find material with id %d\n", material_id);
    return material;
}

bool orvRT_local_api::hide_object(int object_id) { return flag_object("hide_object", object_id, ORV_CMD_HIDE_OBJECT); }
bool orvRT_local_api::show_object(int object_id) { return flag_object("show_object", object_id, ORV_CMD_SHOW_OBJECT); }
bool orvRT_local_api::remove_object(int object_id)
{
    return flag_object("remove_object", object_id, ORV_CMD_REMOVE_OBJECT);
}
bool orvRT_local_api::restore_object(int object_id)
{
    return flag_object("restore_object", object_id, ORV_CMD_RESTORE_OBJECT);
}

// Common path for hide, show, remove and restore, which differ only in the command code. The
// operation name serves the readiness check. True means queued; the object changes when the render
// thread runs the command.
bool orvRT_local_api::flag_object(const char* operation, int object_id, int code)
{
    if (!queue_ready(operation)) return false;
    orvObject* object = find_object(object_id);
    if (!object) return false;
    orvRT_command* c = command(code);
    if (!c) return false;
    c->as<orvRT_payload_pointers>() = {object, nullptr};
    post(c);
    return true;
}

// Both outputs are optional and stay untouched when the call fails.
bool orvRT_local_api::get_object_bounds(int object_id, double* minimum, double* maximum)
{
    if (!queue_ready("get_object_bounds")) return false;
    bool taken = take_command_lock();
    orvObject* object = find_object(object_id);
    // A contained object is measured by the object it belongs to.
    if (object && !(object->flags & ORV_OBJECT_INSTANCE) && object->owner) object = object->owner;
    double mn[3], mx[3];
    // The corners are filled only for a found object. They are local copies, so the lock can be
    // released before they are handed out, and the null check below comes before they are read.
    if (object) object->bounds(mn, mx);
    release_command_lock(taken);
    if (!object) return false;
    for (int k = 0; k < 3; ++k) {
        if (minimum) minimum[k] = mn[k];
        if (maximum) maximum[k] = mx[k];
    }
    return true;
}

// Takes the middle of the bounds: corners at -2 and 4 on an axis give (-2 + 4) * 0.5 = 1. The lock
// and the step up to the owner come with get_object_bounds.
bool orvRT_local_api::get_object_center(int object_id, double* centre)
{
    double mn[3], mx[3];
    if (!get_object_bounds(object_id, mn, mx)) return false;
    if (centre)
        for (int k = 0; k < 3; ++k) centre[k] = (mn[k] + mx[k]) * 0.5;
    return true;
}

// The key is not checked here; it travels with the value to the render thread, so true does not
// say that the object knows it.
bool orvRT_local_api::set_object_value(int object_id, int key, float value)
{
    if (!queue_ready("set_object_value")) return false;
    orvObject* object = find_object(object_id);
    if (!object) return false;
    orvRT_command* c = command(ORV_CMD_SET_OBJECT_VALUE);
    if (!c) return false;
    c->as<orvRT_payload_object_value>() = {object, key, value};
    post(c);
    return true;
}

bool orvRT_local_api::get_object_values(int object_id, float* first, float* second)
{
    if (!queue_ready("get_object_values")) return false;
    bool taken = take_command_lock();
    orvObject* object = find_object(object_id);
    float values[2] = {0.0f, 0.0f};
    // An object may not answer this query. The values go to a local array first, so the caller's
    // variables change only after a nonzero answer.
    bool answered = object && object->information(ORV_OBJECT_INFO_TWO_FLOATS, values, 0.0f) != 0;
    release_command_lock(taken);
    if (!answered) return false;
    if (first) *first = values[0];
    if (second) *second = values[1];
    return true;
}

// The world matrix goes into the first slot and the local one into the second, and swapping them
// would go unnoticed by the compiler. The fast variant differs only in its command code.
bool orvRT_local_api::set_object_transform(int object_id, const orvMatrix& world, const orvMatrix& local, bool fast)
{
    if (!queue_ready("set_object_transform")) return false;
    orvObject* object = find_object(object_id);
    if (!object) return false;
    orvRT_command* c = command(fast ? ORV_CMD_OBJECT_TRANSFORM_FAST : ORV_CMD_OBJECT_TRANSFORM);
    if (!c) return false;
    auto& t = c->as<orvRT_payload_transform>();
    copy_matrix(t.first, world);
    copy_matrix(t.second, local);
    t.target = object;
    post(c);
    return true;
}

// A group has a single matrix, so the second slot is not filled here. The caller passes the group
// itself, and null is refused without a warning.
bool orvRT_local_api::set_group_transform(orvGroup* group, const orvMatrix& matrix, bool fast)
{
    if (!queue_ready("set_group_transform") || !group) return false;
    orvRT_command* c = command(fast ? ORV_CMD_GROUP_TRANSFORM_FAST : ORV_CMD_GROUP_TRANSFORM);
    if (!c) return false;
    auto& t = c->as<orvRT_payload_transform>();
    copy_matrix(t.first, matrix);
    t.target = group;
    post(c);
    return true;
}

// Takes the object by pointer, so find_object is not involved. The matrix is a factor for the
// render thread to apply, which means that posting it twice applies it twice, unlike
// set_object_transform.
bool orvRT_local_api::multiply_object_transform(orvObject* target, const orvMatrix& matrix, bool fast)
{
    if (!queue_ready("multiply_object_transform") || !target) return false;
    orvRT_command* c = command(fast ? ORV_CMD_MULTIPLY_TRANSFORM_FAST : ORV_CMD_MULTIPLY_TRANSFORM);
    if (!c) return false;
    auto& t = c->as<orvRT_payload_transform>();
    copy_matrix(t.first, matrix);
    t.target = target;
    post(c);
    return true;
}

bool orvRT_local_api::set_animation_time(float seconds)
{
    // Tests the two pointers directly instead of calling queue_ready, so a call without a renderer
    // returns false without a warning.
    if (!renderer || !engine) return false;
    orvRT_command* c = command(ORV_CMD_ANIMATION_TIME);
    if (!c) return false;
    c->as<orvRT_payload_values>().real[0] = seconds;
    post(c);
    return true;
}
