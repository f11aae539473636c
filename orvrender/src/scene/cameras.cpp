// The scene's camera list (the current camera is always its head) and the evaluation of
// animations at a time: object, group and camera transforms from their rest state.
#include "scene/scene_db.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Keeps the linked list of cameras, in which being first means being current, and poses objects,
// groups and cameras for a given time. Switching cameras relinks the list and moves the
// ORV_CAMERA_ACTIVE flag along with the head, so both have to change together. Evaluation stores a
// rest state in db->rest the first time it meets an animated item, rebuilds the pose from that
// state on each call and finishes by updating the hierarchy's locations. A new camera starts at
// the origin, looking down -Z with +Y up.
orvCamera::orvCamera()
{
    word = 0;
    std::memset(name, 0, sizeof name);
    next = nullptr;
    for (int k = 0; k < 3; ++k) position[k] = direction[k] = up[k] = target[k] = 0.0;
    direction[2] = -1.0;
    up[1] = 1.0;
    target_set = 0;
    orthographic = 0;
    flags = 0;
    const double half = 22.5;  // degrees: a 45° field of view
    for (double& a : half_angle) a = half;
    window[0] = window[2] = -1.0;
    window[1] = window[3] = 1.0;
    lens = environment = pixel = nullptr;
    animations = nullptr;
}

// Each output may be null and is then skipped, so a caller can ask for just one of the three
// vectors.
void orvCamera::get_position_direction_up(double* p, double* d, double* u) const
{
    for (int k = 0; k < 3; ++k) {
        if (p) p[k] = position[k];
        if (d) d[k] = direction[k];
        if (u) u[k] = up[k];
    }
}

// Returns the head of the list, which is the current camera; null when the scene has no database
// or the list is empty.
orvCamera* orv_camera_get(orvScene* scene)
{
    Scene_db* db = orv_scene_db(scene);
    return db ? db->cameras : nullptr;
}

orvCamera* orv_camera_get(orvScene* scene, const char* name)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db || !name) return nullptr;
    for (orvCamera* c = db->cameras; c; c = c->next)
        if (std::strcmp(c->name, name) == 0) return c;
    return nullptr;
}

namespace {
// Walks the links rather than the cameras, so removing the head needs no special case: the link
// rewritten is then db->cameras itself. A camera that is not in the list leaves everything
// unchanged.
void unlink(Scene_db* db, orvCamera* camera)
{
    for (orvCamera** p = &db->cameras; *p; p = &(*p)->next)
        if (*p == camera) {
            *p = camera->next;
            camera->next = nullptr;
            return;
        }
}

// Unlinking first keeps the camera from appearing twice, which would close the list into a loop.
// The flag is cleared on the whole list before it is set, so exactly one listed camera carries it
// afterwards.
void make_head(Scene_db* db, orvCamera* camera)
{
    unlink(db, camera);
    camera->next = db->cameras;
    db->cameras = camera;
    for (orvCamera* c = db->cameras; c; c = c->next) c->flags &= ~ORV_CAMERA_ACTIVE;
    camera->flags |= ORV_CAMERA_ACTIVE;
}
}  // namespace

int orv_camera_use(orvScene* scene, const char* name)
{
    Scene_db* db = orv_scene_db(scene);
    orvCamera* camera = orv_camera_get(scene, name);
    if (!db || !camera) return ORV_ERR_NOT_FOUND;
    make_head(db, camera);
    return ORV_OK;
}

// Copies the caller's camera into a record of the database; the caller's own record is not linked
// in unless it was already the listed one. Without make_current a new camera goes to the tail, so
// an existing head stays current.
int orv_camera_add(orvScene* scene, orvCamera* camera, bool make_current)
{
    try {
        Scene_db* db = orv_scene_db(scene);
        if (!db || !camera) return ORV_ERR_ARGUMENT;
        // A camera of the same name is replaced in place: saving keeps its list position.
        orvCamera* target = orv_camera_get(scene, camera->name);
        // The caller passed the listed record itself: there is nothing to copy, only its place may
        // change.
        if (target == camera) {
            if (make_current) make_head(db, target);
            return ORV_OK;
        }
        if (target) {
            // The assignment below copies the next pointer too, which would splice the caller's
            // link into this list and lose the cameras behind it; hence it is saved here and put
            // back.
            orvCamera* next = target->next;
            *target = *camera;
            target->next = next;
        } else {
            target = orv_db_new_camera(db, camera->name);
            *target = *camera;
            target->next = nullptr;
            orvCamera** p = &db->cameras;
            while (*p) p = &(*p)->next;
            *p = target;
        }
        if (make_current) make_head(db, target);
        return ORV_OK;
    } catch (...) {
        orv_critical("orv_camera_add failed\n");
        return ORV_ERR_FAILED;
    }
}

int orv_camera_remove(orvScene* scene, orvCamera* camera)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db || !camera) return ORV_ERR_ARGUMENT;
    orvCamera* listed = nullptr;
    // Matching by name as well lets a caller remove a camera through its own copy of the record.
    for (orvCamera* c = db->cameras; c; c = c->next)
        if (c == camera || std::strcmp(c->name, camera->name) == 0) listed = c;
    if (!listed) return ORV_ERR_NOT_FOUND;
    if (std::strcmp(listed->name, "active") == 0) {
        orv_warning("The camera \"active\" cannot be removed\n");
        return ORV_ERR_STATE;
    }
    // Has to be read before unlink, which moves the head on. If the current camera goes, the one
    // behind it takes its place and its flag.
    bool was_current = listed == db->cameras;
    unlink(db, listed);
    if (was_current && db->cameras) db->cameras->flags |= ORV_CAMERA_ACTIVE;
    // The record stays allocated until the scene ends: the program may still hold it.
    return ORV_OK;
}

int orv_camera_keep_shader(orvScene* scene, orvShader* shader)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db || !shader) return ORV_ERR_ARGUMENT;
    try {
        db->camera_shaders.push_back(shader);
        return ORV_OK;
    } catch (...) {
        orv_critical("orv_camera_keep_shader failed\n");
        return ORV_ERR_MEMORY;
    }
}

int orv_camera_update_transform(orvCamera* camera)
{
    if (!camera) return ORV_ERR_ARGUMENT;
    // The transform maps camera space (looking down -Z, up +Y) into the world.
    orvVector p = camera->transform.transform_pos({0, 0, 0});
    // Directions go through transform_dir, which leaves out the translation, and are normalised
    // because a scale in the transform would otherwise change their length.
    orvVector d = camera->transform.transform_dir({0, 0, -1});
    orvVector u = camera->transform.transform_dir({0, 1, 0});
    d.normalize();
    u.normalize();
    for (int k = 0; k < 3; ++k) {
        camera->position[k] = p[k];
        camera->direction[k] = d[k];
        camera->up[k] = u[k];
    }
    return ORV_OK;
}

// ---- animation evaluation -------------------------------------------------------------------

namespace {

using Anim_params = orvAnimation_params;

// Fraction of the animation done at time, held at 0 before the start and at 1 after the end. With
// start 2 and duration 4, time 3 gives 0.25, or 0.15625 with ease. A duration of zero or less is a
// step from 0 to 1 at the start time.
double progress_at(const orvAnimation* a, const Anim_params* p, double time)
{
    // The record's times are the animation's: the timeline and the editors move them. The
    // block's copies are what the scene file had and are written from the record again.
    double start = a->start_time, duration = a->duration;
    double t = duration > 0.0 ? (time - start) / duration : (time >= start ? 1.0 : 0.0);
    t = std::clamp(t, 0.0, 1.0);
    if (p && p->ease) t = t * t * (3.0 - 2.0 * t);
    return t;
}

orvVector axis_vector(int axis)
{
    // Any value other than 0 or 2 selects the Y axis.
    return axis == 0 ? orvVector(1, 0, 0) : axis == 2 ? orvVector(0, 0, 1) : orvVector(0, 1, 0);
}

// Row-vector rotation about an axis through pivot.
orvMatrix rotation_about(const orvVector& pivot, const orvVector& axis, double radians)
{
    orvMatrix m;
    // The pivot is moved to the origin, the rotation made there, and the pivot moved back, so a
    // point at the pivot stays where it is.
    m.translate(-pivot.x, -pivot.y, -pivot.z);
    m.rotate_around_axis(axis, radians);
    m.translate(pivot.x, pivot.y, pivot.z);
    return m;
}

// The motion of one animation at time, as a matrix applied after the rest transform.
orvMatrix motion(const orvAnimation* a, double time, const orvVector& pivot, bool* is_camera_move)
{
    const auto* p = static_cast<const Anim_params*>(a->data);
    orvMatrix m;
    // An animation without data, deleted or suspended contributes the untouched matrix, as does a
    // kind matched by none of the names below.
    if (!p || (a->flags & (ORV_ANIMATION_DELETED | ORV_ANIMATION_SUSPENDED))) return m;
    double t = progress_at(a, p, time);
    const char* kind = a->installer_name ? a->installer_name : "";
    const double deg = M_PI / 180.0;
    *is_camera_move = false;
    if (!std::strcmp(kind, "translation")) {
        m.translate(p->translation[0] * t, p->translation[1] * t, p->translation[2] * t);
    } else if (!std::strcmp(kind, "rotation") || !std::strcmp(kind, "orbit")) {
        m = rotation_about(pivot, axis_vector(p->axis), p->degrees * t * deg);
    } else if (!std::strcmp(kind, "turntable") || !std::strcmp(kind, "vr_object") || !std::strcmp(kind, "vr_camera")) {
        double from = p->begin_angle, to = p->end_angle;
        // Equal begin and end angles describe no sweep, so degrees gives its size instead.
        if (from == to) to = from + p->degrees;
        double h = from + (to - from) * t;
        double v = 0.0;
        if (p->hframes > 0 && p->vframes > 1) {
            // Frames run row by row: hframes turns per row, vframes rows of inclination.
            int total = p->hframes * p->vframes;
            // The min keeps t = 1 on the last frame. With 4 hframes, 3 vframes and a sweep from 0
            // to 360, t = 0.5 is frame 6: column 2 turns by 180 degrees and row 1 tilts by half of
            // degrees. The vframes > 1 test also keeps the division by vframes - 1 from being one
            // by zero.
            int frame = std::min(total - 1, static_cast<int>(t * total));
            h = from + (to - from) * (frame % p->hframes) / double(p->hframes);
            v = p->degrees * (frame / p->hframes) / double(p->vframes - 1);
        }
        // With row vectors the left factor acts first: the tilt about X, then the turn about Y.
        m = rotation_about(pivot, {1, 0, 0}, v * deg) * rotation_about(pivot, {0, 1, 0}, h * deg);
    } else if (!std::strcmp(kind, "inclination")) {
        m = rotation_about(pivot, {1, 0, 0}, p->degrees * t * deg);
    } else if (!std::strcmp(kind, "dolly")) {
        *is_camera_move = true;
        m.translate(0, 0, -p->distance * t);  // along the view direction, in camera space
    }
    return m;
}

// The item named by pivot_id supplies the pivot if it exists and can give a point; otherwise the
// caller's fallback is used.
orvVector pivot_of(Scene_db* db, const orvAnimation* a, const orvVector& fallback)
{
    const auto* p = static_cast<const Anim_params*>(a->data);
    if (p && p->pivot_id > 0)
        if (orvGroup_item* i = orv_group_item_find(db->scene, p->pivot_id)) {
            double c[3];
            if (i->get_pivot_point(c, 1)) return {c[0], c[1], c[2]};
        }
    return fallback;
}

}  // namespace

int orv_animation_eval(orvScene* scene, double time)
{
    try {
        Scene_db* db = orv_scene_db(scene);
        if (!db) return ORV_ERR_ARGUMENT;
        for (orvObject* o : db->objects) {
            if (!o->animations) continue;
            // try_emplace stores the transform only the first time. Starting from it on each call
            // keeps motions from piling up: a translation of 10 at t = 0.5 gives 5 however often
            // it is evaluated. While the entry exists, a local matrix set elsewhere is overwritten
            // by the next evaluation.
            auto [it, fresh] = db->rest.try_emplace(o);
            if (fresh) it->second.local = o->transform.local;
            double mn[3], mx[3];
            o->bounds(mn, mx);
            // Bounds with the minimum above the maximum are empty and have no centre to turn
            // about.
            orvVector centre = mn[0] <= mx[0] ? orvVector(0.5 * (mn[0] + mx[0]), 0.5 * (mn[1] + mx[1]), 0.5 * (mn[2] + mx[2]))
                                              : orvVector();
            orvMatrix local = it->second.local;
            for (orvGroup_item* i = o->animations; i; i = i->next) {
                if (!i->animation()) continue;
                bool cam = false;
                // Motions are multiplied on in list order, each acting on the result of those
                // before it, so reordering the items can change the pose.
                local = local * motion(i->animation(), time, pivot_of(db, i->animation(), centre), &cam);
            }
            o->transform.local = local;
        }
        for (orvGroup* g : db->groups) {
            bool any = false;
            // A group's items include its members as well as animations, so a non-empty list alone
            // does not mean that it moves.
            for (orvGroup_item* i = g->items; i; i = i->next) any |= i->type == ORV_ITEM_ANIMATION;
            if (!any) continue;
            auto [it, fresh] = db->rest.try_emplace(g);
            if (fresh) it->second.local = g->local;
            orvVector centre(0.5 * (g->bbox_min[0] + g->bbox_max[0]), 0.5 * (g->bbox_min[1] + g->bbox_max[1]),
                             0.5 * (g->bbox_min[2] + g->bbox_max[2]));
            if (g->bbox_min[0] > g->bbox_max[0]) centre = orvVector();
            orvMatrix local = it->second.local;
            for (orvGroup_item* i = g->items; i; i = i->next) {
                if (!i->animation()) continue;
                bool cam = false;
                local = local * motion(i->animation(), time, pivot_of(db, i->animation(), centre), &cam);
            }
            g->local = local;
        }
        for (orvCamera* c = db->cameras; c; c = c->next) {
            if (!c->animations) continue;
            auto [it, fresh] = db->rest.try_emplace(c);
            if (fresh) {
                std::memcpy(it->second.position, c->position, sizeof c->position);
                std::memcpy(it->second.direction, c->direction, sizeof c->direction);
                std::memcpy(it->second.up, c->up, sizeof c->up);
            }
            orvVector pos(it->second.position[0], it->second.position[1], it->second.position[2]);
            orvVector dir(it->second.direction[0], it->second.direction[1], it->second.direction[2]);
            orvVector up(it->second.up[0], it->second.up[1], it->second.up[2]);
            // Cameras turn about their target by default, where objects and groups use the centre
            // of their bounds.
            orvVector target = c->target_set ? orvVector(c->target[0], c->target[1], c->target[2]) : orvVector();
            for (orvGroup_item* i = c->animations; i; i = i->next) {
                orvAnimation* a = i->animation();
                if (!a) continue;
                bool dolly = false;
                orvMatrix m = motion(a, time, pivot_of(db, a, target), &dolly);
                if (dolly) {
                    // m[14] holds the Z translation, -distance * t, so a positive distance moves
                    // the camera forward. It follows dir as the earlier animations in the list
                    // have left it.
                    pos += dir * -m[14];
                } else {
                    pos = m.transform_pos(pos);
                    dir = m.transform_dir(dir);
                    up = m.transform_dir(up);
                }
            }
            for (int k = 0; k < 3; ++k) {
                c->position[k] = pos[k];
                c->direction[k] = dir[k];
                c->up[k] = up[k];
            }
        }
        // Runs last, once all local matrices are in place, and its result becomes that of the
        // evaluation.
        return orv_scene_hierarchy_update_locations(scene);
    } catch (...) {
        orv_critical("orv_animation_eval failed\n");
        return ORV_ERR_FAILED;
    }
}
