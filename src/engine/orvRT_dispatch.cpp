// The dispatcher: render thread 0 calls it between two passes. It applies the queued
// commands in order, merges the refreshes they ask for into one of each kind after the last
// command, and decides whether the image restarts and whether the loop idles.
#include "engine/orvRT_renderer.h"

#include <cmath>
#include <cstring>

#include "engine/orvRT_preferences.h"

namespace {

// Applies queued commands to the scene, camera, environment shader and renderer settings between
// two passes. A command does its direct work at once, but mostly just raises flags in a shared
// working record; the costly refreshes run once after the last command, however many asked. The
// command lock is held while the queue runs, except around user callbacks, and the scene lock is
// taken at the first need and kept to the end. The enum is each command's verdict on the scene's
// modified flag: leave it set, put the former value back, or clear it.
enum Modification { MOD_YES, MOD_NO, MOD_CLEAR };

orvOptions* engine_options(orvScene* scene)
{
    return static_cast<orvOptions*>(orv_info(scene, ORV_INFO_OPTIONS));
}

// A camera without an environment gives a null shader; it answers 0 here, so callers can send a
// code without testing first. Output data stays untouched then, which is why callers initialise
// it.
int info(orvShader* shader, int code, void* data)
{
    if (!shader) return 0;
    return orv_call_info_shader(nullptr, shader, code, data);
}

void image_free_mode(orvScene* scene, bool deferred, bool release_now)
{
    orv_image_free_mode(scene, deferred, release_now);
}

// Deferred freeing is switched on just for the exit calls and off again afterwards; the last
// argument stays false, so no immediate release is asked for.
void exit_position_dependent_shaders(orvScene* scene)
{
    image_free_mode(scene, true, false);
    orv_call_exit_shaders_position_dependent(scene);
    image_free_mode(scene, false, false);
}

// With a null api the one installed before stays in place.
void install_illum(orvScene* scene, orvIllum_api* api)
{
    if (api) orv_install_illum_api(scene, api);
}

// Ends the running frame before beginning a new one and preprocessing it, so the api must already
// be in a frame when this is called.
void reinitialise_illum(orvScene* scene, orvIllum_api* api)
{
    if (!api) return;
    api->end_frame(scene);
    api->begin_frame(scene);
    api->preprocess(scene);
}

// World matrix of a group: local × base × parent world, up the chain.
orvMatrix group_world(const orvGroup* group)
{
    orvMatrix world;
    int depth = 0;
    // Walks from the group to the root, multiplying each level on the right. A local shift of 5, a
    // base shift of 1 and a parent shift of 4 give 10. The limit of 1000 levels ends the walk if
    // the parent links ever form a loop.
    for (const orvGroup* g = group; g && depth < 1000; g = g->parent, ++depth) {
        orvMatrix m = g->local;
        if (g->has_base) m = m * g->base;
        world = world * m;
    }
    return world;
}

// The walk starts at the group itself, so a group counts as inside itself; move_node relies on
// this to refuse a group as its own parent.
bool is_inside(const orvGroup* group, const orvGroup* ancestor)
{
    int depth = 0;
    for (const orvGroup* g = group; g && depth < 1000; g = g->parent, ++depth)
        if (g == ancestor) return true;
    return false;
}

// Working state of one dispatch. It is filled as an aggregate with the first four members, and the
// rest start from their defaults. Commands only add to the refresh flags; dispatch() reads them
// after the loop.
struct Dispatch {
    orvRT_renderer& r;
    orvScene* scene;
    int pass;
    bool* paused_out;
    // The environment shader that the commands talk to. It starts as the active camera's and
    // changes when a camera with its own environment comes into use, so later commands of the same
    // run reach the new one.
    orvShader* shader = nullptr;
    bool scene_locked = false, restart = false, illum_reset = false, environment_reset = false,
         camera_update = false, transform_changed = false, content_changed = false, full_update = false,
         intensity = false, backplate_pending = false, gamma_pending = false, time_pending = false,
         environment_refresh = false, keep = false;
    float pending_gamma = 0.0f, pending_time = 0.0f;

    // Can be called any number of times: the first call takes the lock and later ones return.
    // There is no matching unlock here; dispatch() releases it at the end, and that release also
    // resets running caustics.
    void lock_scene()
    {
        if (scene_locked) return;
        orv_lock(r.scene_lock);
        scene_locked = true;
    }

    Modification run(orvRT_command* c);
    Modification environment(orvRT_command* c);
    void illumination_mode(int mode);
    void move_node(const orvRT_payload_move& move);
    void mark_by_name(char* pattern, bool set);
    void object_transform(orvRT_payload_transform& t);
    void callback(orvRT_payload_callback& call);
};

// Commands 37 to 62: the environment shader and the settings stored beside it.
Modification Dispatch::environment(orvRT_command* c)
{
    // Both references view the same payload bytes, so only the layout that belongs to the
    // command's code may be read.
    auto& v = c->as<orvRT_payload_values>();
    auto& text = c->as<orvRT_payload_text>();
    // Without an environment shader most of these commands have nothing to act on. The three
    // exceptions also change renderer state or raise refresh flags, and cope with a null shader
    // themselves.
    if (!shader && c->code != ORV_CMD_RESET_ENVIRONMENT_ROTATION && c->code != ORV_CMD_ENVIRONMENT_BRIGHTNESS &&
        c->code != ORV_CMD_REFRESH_ENVIRONMENT) {
        // These two own a string, which has to be freed even though the command is dropped.
        if (c->code == ORV_CMD_SET_BACKPLATE || c->code == ORV_CMD_SET_ENVIRONMENT_IMAGE) orv_free(text.text);
        return c->code == ORV_CMD_CLEAR_BACKPLATE || c->code == ORV_CMD_RELOAD_ENVIRONMENT ? MOD_NO : MOD_YES;
    }
    // The environment takes its flags as single bytes.
    std::uint8_t byte = v.byte;
    switch (c->code) {
    case ORV_CMD_SET_BACKPLATE:
        // The string moves from the command to the renderer and is handed to the shader after the
        // loop. With two such commands in one run, the first path is freed here and just the
        // second is loaded.
        orv_free(r.backplate_path);
        r.backplate_path = text.text;
        backplate_pending = true;
        r.backplate_visible = 1;
        return MOD_YES;
    case ORV_CMD_HIDE_BACKPLATE:
        r.backplate_visible = 0;
        // This command carries no value of its own, so the byte from the payload is replaced
        // before its address is passed.
        byte = 0;
        info(shader, ORV_ENV_BACKPLATE_VISIBLE, &byte);
        restart = true;
        return MOD_YES;
    case ORV_CMD_CLEAR_BACKPLATE:
        info(shader, ORV_ENV_REREAD_BACKPLATE, nullptr);
        restart = illum_reset = true;
        return MOD_NO;
    case ORV_CMD_BACKPLATE_VISIBLE:
        // Both sides are reduced to true or false first, so 1 and 255 count as the same state.
        // Asking for the state already in force does not restart the image.
        if ((byte != 0) != (r.backplate_visible != 0)) {
            r.backplate_visible = byte != 0;
            info(shader, ORV_ENV_BACKPLATE_VISIBLE, &byte);
            restart = true;
        }
        return MOD_YES;
    case ORV_CMD_ADJUST_BACKPLATE:
        // Gamma travels in real[0] and brightness in real[1]; both go to the shader without being
        // stored in the renderer.
        info(shader, ORV_ENV_GAMMA, &v.real[0]);
        info(shader, ORV_ENV_BRIGHTNESS, &v.real[1]);
        restart = true;
        return MOD_YES;
    case ORV_CMD_SET_ENVIRONMENT_IMAGE: {
        lock_scene();
        info(shader, ORV_ENV_IMAGE_PATH, text.text);
        const char* name = nullptr;
        // The name is asked for after the new path is set, and the stored one is replaced only if
        // the shader answers with a name.
        if (info(shader, ORV_ENV_IMAGE_NAME, &name) && name) r.environment_image = name;
        orv_free(text.text);
        illum_reset = environment_reset = restart = true;
        return MOD_YES;
    }
    case ORV_CMD_ENVIRONMENT_TRANSFORM_PREVIEW: {
        lock_scene();
        // The product is not stored in r.matrix, so successive previews each start from the last
        // committed rotation instead of adding up.
        orvMatrix m = r.matrix * orvMatrix(c->as<orvRT_payload_transform>().first);
        info(shader, ORV_ENV_PREVIEW_ROTATION, &m);
        restart = true;
        return MOD_YES;
    }
    case ORV_CMD_ENVIRONMENT_TRANSFORM:
        lock_scene();
        // Here the rotation is committed: it builds on the previous one, and the next preview or
        // transform starts from the result.
        r.matrix = r.matrix * orvMatrix(c->as<orvRT_payload_transform>().first);
        info(shader, ORV_ENV_ROTATION, &r.matrix);
        illum_reset = environment_reset = restart = true;
        return MOD_YES;
    case ORV_CMD_RESET_ENVIRONMENT_ROTATION:
        // The stored rotation is reset even without a shader, so later transforms start from
        // identity.
        r.matrix.make_identity();
        if (shader) {
            lock_scene();
            info(shader, ORV_ENV_RESET_ROTATION, nullptr);
        }
        illum_reset = environment_reset = restart = true;
        return MOD_YES;
    case ORV_CMD_ENVIRONMENT_BRIGHTNESS:
        r.environment_brightness = v.real[1];
        if (shader) {
            lock_scene();
            info(shader, ORV_ENV_BRIGHTNESS_SET, &r.environment_brightness);
        }
        restart = illum_reset = true;
        return MOD_YES;
    case ORV_CMD_ENVIRONMENT_SIZE:
        lock_scene();
        // The value comes from the renderer's own field, not from the payload; the command just
        // says that it is time to pass it on.
        info(shader, ORV_ENV_SIZE, &r.environment_size);
        restart = true;
        return MOD_YES;
    case ORV_CMD_ENVIRONMENT_GAMMA:
        lock_scene();
        // Only noted here and applied after the loop, so of several gamma commands in one run the
        // last one wins.
        gamma_pending = true;
        pending_gamma = v.real[0];
        return MOD_YES;
    case ORV_CMD_ENVIRONMENT_VISIBLE:
        r.environment_visible = byte != 0;
        info(shader, ORV_ENV_VISIBLE, &byte);
        restart = true;
        return MOD_YES;
    case ORV_CMD_ENVIRONMENT_HEIGHT:
        info(shader, ORV_ENV_HEIGHT, &r.environment_height);
        restart = true;
        return MOD_YES;
    case ORV_CMD_ENVIRONMENT_FLAG: {
        // This code is given the address of an int, unlike the flags around it that are passed as
        // single bytes.
        int flag = r.environment_flag;
        info(shader, ORV_ENV_FLAG, &flag);
        restart = true;
        return MOD_YES;
    }
    case ORV_CMD_RELOAD_ENVIRONMENT:
        lock_scene();
        info(shader, ORV_ENV_RELOAD_IMAGE, nullptr);
        restart = illum_reset = environment_reset = true;
        return MOD_NO;
    case ORV_CMD_REFRESH_ENVIRONMENT:
        // The refresh itself is sent after the loop, so several requests in one run cost one
        // refresh.
        environment_refresh = true;
        illum_reset = environment_reset = restart = true;
        return MOD_NO;
    case ORV_CMD_SHADOW_QUALITY:
        // The floor is 0.5: a request of 0.2 becomes 0.5 and 2 stays 2. std::fmax returns the
        // other operand for a NaN, so a NaN becomes 0.5 too.
        r.shadow_quality = std::fmax(v.real[0], 0.5f);
        info(shader, ORV_ENV_SHADOW_QUALITY, &r.shadow_quality);
        restart = true;
        return MOD_YES;
    case ORV_CMD_GROUND_SHADOWS: {
        std::uint8_t value = r.ground_shadows;
        info(shader, ORV_ENV_GROUND_SHADOWS, &value);
        restart = environment_reset = true;
        return MOD_YES;
    }
    case ORV_CMD_FLATTEN_GROUND: {
        std::uint8_t value = r.flatten_ground;
        info(shader, ORV_ENV_FLATTEN_GROUND, &value);
        restart = true;
        return MOD_YES;
    }
    case ORV_CMD_GROUND_REFLECTIONS: {
        std::uint8_t value = r.ground_reflections;
        info(shader, ORV_ENV_GROUND_REFLECTIONS, &value);
        restart = true;
        return MOD_YES;
    }
    case ORV_CMD_GROUND_SIZE:
        r.ground_size = v.real[0];
        info(shader, ORV_ENV_GROUND_SIZE, &r.ground_size);
        restart = environment_reset = true;
        return MOD_YES;
    case ORV_CMD_SHARP_SHADOWS: {
        std::uint8_t value = r.sharp_shadows;
        info(shader, ORV_ENV_SHARP_SHADOWS, &value);
        restart = true;
        return MOD_YES;
    }
    case ORV_CMD_SHADOW_COLOUR:
        info(shader, ORV_ENV_SHADOW_COLOR, r.shadow_colour);
        restart = environment_reset = true;
        return MOD_YES;
    case ORV_CMD_GROUND_INDIRECT: {
        lock_scene();
        if (r.options) r.options->ground_indirect_illumination = byte;
        // The setting lives in three places, the user options, the engine options and the shader,
        // and all three are brought into line here.
        if (orvOptions* o = engine_options(scene)) o->ground = byte != 0;
        info(shader, ORV_ENV_GROUND_INDIRECT, &byte);
        restart = true;
        return MOD_YES;
    }
    case ORV_CMD_BACKGROUND_COLOUR:
        info(shader, ORV_ENV_BACKGROUND_COLOR, r.background_colour);
        restart = true;
        return MOD_YES;
    }
    return MOD_YES;
}

// Modes 1 and 2 are the visualisation modes; any other value returns to the normal view.
// Restarting the image is left to the caller.
void Dispatch::illumination_mode(int mode)
{
    orvOptions* o = engine_options(scene);
    // Both caustics settings go back to normal before the mode is looked at, so leaving mode 2 for
    // any other mode undoes what it set.
    if (r.caustics) {
        r.caustics->set_visualise(false);
        r.caustics->set_min_bounce_level(0);
    }
    if (mode == 1 || mode == 2) {
        if (mode == 2 && r.caustics) {
            r.caustics->set_visualise(true);
            r.caustics->set_min_bounce_level(-1);
        }
        r.current = mode == 1 ? r.mode_1 : r.mode_2;
        install_illum(scene, r.current);
        if (o) {
            // The visualisation modes follow indirect light deeper than the normal view.
            o->trace_level[1] = 8;
            o->sampling_factor = 1.0f;
            o->interior = 1;
        }
        reinitialise_illum(scene, r.current);
        r.stats.illum_reinits++;
    } else {
        // The normal view picks its api from the detailed indirect setting, so a change made to
        // that setting during a visualisation mode takes effect here.
        r.current = r.detailed_indirect ? r.gi : r.fast;
        install_illum(scene, r.current);
        // Back to the depth the view renders with; a level the user set stays in force.
        if (o) o->trace_level[1] = orvRT_realtime_indirect_depth(r.options);
    }
}

void Dispatch::mark_by_name(char* pattern, bool set)
{
    lock_scene();
    bool any = false;
    if (pattern) {
        std::size_t n = std::strlen(pattern);
        // Shortening the length turns the star into a prefix match: \"Wood*\" compares 4
        // characters and finds \"Wood_dark\". A lone \"*\" leaves length 0, which matches every
        // material that has a name.
        if (n > 0 && pattern[n - 1] == '*') --n;
        int count = orv_number_of_materials(scene);
        for (int i = 0; i < count; ++i) {
            orvMaterial* m = orv_material_from_index(scene, i);
            if (!m || !m->name || std::strncmp(m->name, pattern, n) != 0) continue;
            if (set)
                m->flags |= ORV_MATERIAL_MARKED;
            else
                m->flags &= ~ORV_MATERIAL_MARKED;
            any = true;
        }
    }
    // The pattern belongs to the command, and this is where it ends, whether or not anything
    // matched.
    orv_free(pattern);
    // A pattern that finds no material leaves the image running.
    if (any) restart = environment_reset = true;
}

void Dispatch::object_transform(orvRT_payload_transform& t)
{
    auto* object = static_cast<orvObject*>(t.target);
    if (!object) return;
    lock_scene();
    // The world matrix comes first in the payload and the local one second.
    orvMatrix world(t.first), local(t.second);
    // Objects of our hierarchy carry their own placement; an instance made aside would be
    // placed nowhere, so the object itself takes the matrices.
    object->set_local_transform(local);
    object->set_transform(world);
    // For an object owned by an acceleration object, the local matrix is also given to the owner
    // one level further up, so that both hold the same placement.
    if (object->owner && (object->owner->flags & ORV_OBJECT_ACCEL) && object->owner->owner)
        object->owner->owner->set_local_transform(local);
    // The additional transform is reset to identity, since the given matrices are the complete
    // placement and a leftover would be applied on top.
    object->set_additional_transform(orvMatrix());
    restart = transform_changed = true;
}

// Runs user code with both locks released and takes them back before returning. A non-zero result
// keeps the command, which calls the function again at the next dispatch; a zero result, a null
// function or an exception ends it.
void Dispatch::callback(orvRT_payload_callback& call)
{
    // The callback may call the render API, which posts and takes the command lock.
    bool had_scene_lock = scene_locked;
    // The flag goes to 0 before the lock is given up and back to 1 once both locks are held again,
    // so it is not set while the callback runs.
    r.dispatcher_holds_lock.store(0, std::memory_order_release);
    if (had_scene_lock) orv_unlock(r.scene_lock);
    orv_unlock(r.command_lock);
    try {
        keep = call.function && call.function(call.data) != 0;
    } catch (...) {
        orv_critical("Critical error in a render thread callback\n");
        keep = false;
    }
    // Command lock first, then scene lock: the same order as in dispatch() and lock_scene().
    // Taking them the other way round could deadlock. scene_locked stays true throughout, which is
    // correct again from here on.
    orv_lock(r.command_lock);
    if (had_scene_lock) orv_lock(r.scene_lock);
    r.dispatcher_holds_lock.store(1, std::memory_order_release);
}

// Moves a node under another group without moving it in the world. All checks come before the
// first change, so a refused move leaves the hierarchy as it was.
void Dispatch::move_node(const orvRT_payload_move& move)
{
    orvGroup_item* node = orv_group_item_find(scene, move.node);
    if (!node) {
        orv_critical("Cannot find node to move?\n");
        return;
    }
    orvGroup_item* parent_item = orv_group_item_find(scene, move.parent);
    // A missing item and an item that is not a group both give a null group, so the item is tested
    // separately to report the right error.
    orvGroup* parent = parent_item ? parent_item->group() : nullptr;
    if (!parent_item) {
        orv_critical("Cannot find parent group with id %d?\n", move.parent);
        return;
    }
    if (!parent) {
        // Our hierarchy keeps every node in a group's list; only groups take children.
        orv_critical("Destination parent of a moved part must be a group\n");
        return;
    }
    orvGroup* moved_group = node->group();
    // Hanging a group below itself would cut its branch off from the root and make the parent
    // links a loop.
    if (moved_group && is_inside(parent, moved_group)) {
        orv_critical("Cannot move a group into itself\n");
        return;
    }
    // The node is placed after this sibling. An id of -1, an unknown id, a child of another group
    // or the node itself all end as null, which means the front of the list.
    orvGroup_item* sibling = move.sibling == -1 ? nullptr : orv_group_item_find(scene, move.sibling);
    if (sibling && (sibling->owner != parent || sibling == node)) sibling = nullptr;
    orvGroup* old_parent = node->owner;
    lock_scene();

    // World placement before the move.
    orvMatrix old_world;
    // The old placement has to be read before anything is relinked, because it is built from the
    // old parent's chain.
    orvObject* object = node->object();
    if (moved_group) {
        old_world = group_world(moved_group);
    } else if (object) {
        orvMatrix m = object->transform.local;
        // An object's additional transform sits between its local matrix and the parent, just as a
        // group's base does.
        if (object->transform.has_additional) m = m * object->transform.additional;
        old_world = m * group_world(old_parent);
    } else if (orvLight* light = node->light()) {
        old_world = light->matrix * group_world(old_parent);
    }

    if (old_parent) {
        // Walking the links instead of the nodes lets the first item be unhooked in the same way
        // as one in the middle.
        for (orvGroup_item** link = &old_parent->items; *link; link = &(*link)->next)
            if (*link == node) {
                *link = node->next;
                break;
            }
    }
    node->next = nullptr;

    // new local = old world × inverse(new parent world), less the node's own base.
    orvMatrix inverse_parent;
    // A parent matrix that cannot be inverted, such as one with a zero scale, is treated as
    // identity; the node then takes its old world matrix as its local one.
    if (!group_world(parent).get_inverse(inverse_parent)) inverse_parent.make_identity();
    // With plain shifts, a node at 10 moved under a parent at 4 gets local 6.
    orvMatrix local = old_world * inverse_parent;
    if (moved_group) {
        orvMatrix inverse_base;
        // World is local × base × parent, so the inverse base goes on the right, after the inverse
        // parent. With a base shift of 1 the local 6 becomes 5, and 5 + 1 + 4 gives 10 again.
        if (moved_group->has_base && moved_group->base.get_inverse(inverse_base)) local = local * inverse_base;
        moved_group->local = local;
        moved_group->parent = parent;
    } else if (object) {
        orvMatrix inverse_additional;
        if (object->transform.has_additional && object->transform.additional.get_inverse(inverse_additional))
            local = local * inverse_additional;
        object->set_local_transform(local);
    } else if (orvLight* light = node->light()) {
        light->matrix = local;
    }
    node->owner = parent;
    // With children A, B, C and sibling A the list becomes A, node, B, C; without a sibling the
    // node comes first. The sibling's next is read after the unhooking above, so it cannot point
    // at the node itself.
    if (sibling) {
        node->next = sibling->next;
        sibling->next = node;
    } else {
        node->next = parent->items;
        parent->items = node;
    }
    orv_scene_hierarchy_update_locations(scene);
}

// Executes one command and returns its effect on the modified flag. Strings in the payload are
// freed here or handed to the renderer; the record itself is freed or kept by dispatch().
Modification Dispatch::run(orvRT_command* c)
{
    auto& text = c->as<orvRT_payload_text>();
    auto& pointers = c->as<orvRT_payload_pointers>();
    auto& v = c->as<orvRT_payload_values>();
    orvRT_frame_target* frame = r.frame_buffer;
    orvRT_camera_target* cameras = r.cameras;
    switch (c->code) {
    case ORV_CMD_SET_ACTIVE_CAMERA:
        if (cameras) {
            cameras->set_active(static_cast<PCameraRecord*>(pointers.first));
            // The camera record belongs to the command, so it is given back once the camera target
            // has used it.
            cameras->free_record(static_cast<PCameraRecord*>(pointers.first));
        }
        camera_update = restart = true;
        return MOD_NO;
    case ORV_CMD_SET_CAMERA:
        lock_scene();
        if (cameras) {
            cameras->set(text.text, static_cast<PCameraRecord*>(text.record), text.flag);
            cameras->free_record(static_cast<PCameraRecord*>(text.record));
        }
        orv_free(text.text);
        camera_update = restart = true;
        return MOD_NO;
    case ORV_CMD_USE_CAMERA: {
        lock_scene();
        // This has to come before the switch below, while shader is still the environment that was
        // in use until now.
        if (cameras && text.text && cameras->has_own_environment(text.text))
            info(shader, ORV_ENV_VIEW_SET_B, &r.environment_gamma);
        if (cameras && text.text) cameras->use(text.text);
        orv_free(text.text);
        orvCamera* active = orv_camera_get(scene);
        if (active && active->environment && cameras && cameras->has_own_environment(active->name)) {
            orvShader* own = active->environment;
            info(own, ORV_ENV_8193, nullptr);
            info(own, ORV_ENV_VIEW_SET_A, nullptr);
            orv_call_exit_shader(scene, own);
            // From here on the rest of the run, including the refreshes after the loop, works on
            // the new camera's environment.
            if (own != shader) {
                shader = own;
                const char* name = nullptr;
                if (info(shader, ORV_ENV_IMAGE_NAME, &name) && name) r.environment_image = name;
            }
            // Unless the backplate has its own adjustment, the new shader is brought to the gamma
            // and brightness of the display.
            if (!r.adjust_backplate) {
                info(shader, ORV_ENV_GAMMA, &r.gamma);
                info(shader, ORV_ENV_BRIGHTNESS, &r.brightness);
            }
            r.read_environment_state(shader);
            if (r.caustics && r.caustics->running()) r.caustics->reset();
        }
        camera_update = restart = true;
        return MOD_YES;
    }
    case ORV_CMD_REMOVE_CAMERA:
        if (cameras && text.text) cameras->remove(text.text);
        orv_free(text.text);
        camera_update = restart = true;
        return MOD_YES;
    case ORV_CMD_SET_CAMERA_ENVIRONMENT:
        if (cameras && text.text) cameras->set_environment(text.text, text.flag != 0);
        orv_free(text.text);
        return MOD_YES;
    case ORV_CMD_SEPIA:
        r.sepia = !r.sepia;
        if (frame) frame->toggle_sepia();
        // Sepia changes how the finished image is displayed, so it is converted again after the
        // loop instead of being restarted.
        intensity = true;
        return MOD_NO;
    case ORV_CMD_PARK:
        lock_scene();
        r.park_request.store(1, std::memory_order_release);
        r.hold.store(1, std::memory_order_release);
        return MOD_NO;
    case ORV_CMD_BACKGROUND_RENDER:
    case ORV_CMD_QUEUE_RENDER: {
        bool background = c->code == ORV_CMD_BACKGROUND_RENDER;
        if (!background) lock_scene();
        r.long_operation.store(1, std::memory_order_release);
        // A background render pauses this view, both for later dispatches through the stored flags
        // and for the current one through paused_out. A queued render leaves the view running.
        if (background) {
            r.pause_requested.store(1, std::memory_order_release);
            r.paused.store(1, std::memory_order_release);
            *paused_out = true;
        }
        // A missing writer takes the same error path as a failed write; 0 is the success value.
        if (!r.writers || r.writers->write_job_file(scene, text.text, background) != 0)
            orv_error("Cannot hand the render job over: the job file was not written\n");
        r.long_operation.store(0, std::memory_order_release);
        r.saving.store(0, std::memory_order_release);
        orv_free(text.text);
        return MOD_NO;
    }
    case ORV_CMD_SAVE_SCENE:
    case ORV_CMD_EXPORT_OBJ: {
        bool save = c->code == ORV_CMD_SAVE_SCENE;
        if (save) lock_scene();
        r.long_operation.store(1, std::memory_order_release);
        orv_mode_set(scene, save ? "Saving" : "Exporting OBJ");
        orv_progress_set(scene, 0.0f);
        // Starting from an error means that a missing writer or path counts as a failure and
        // cannot mark the scene as saved.
        int status = ORV_ERR_UNSUPPORTED;
        if (r.writers && text.text)
            status = save ? r.writers->save_scene_file(scene, text.text) : r.writers->export_obj(scene, text.text);
        else
            orv_error(save ? "Cannot save the scene: no scene writer\n" : "Cannot export OBJ: no exporter\n");
        orv_free(text.text);
        r.long_operation.store(0, std::memory_order_release);
        r.saving.store(0, std::memory_order_release);
        // Only a written file makes the scene unmodified.
        if (status == 0) return MOD_CLEAR;
        // A failed save leaves the scene marked as modified; a failed export puts back whatever
        // the flag was before.
        return save ? MOD_YES : MOD_NO;
    }
    case ORV_CMD_CLEAR_SCENE: {
        lock_scene();
        int on = 1, off = 0;
        // The shader is told before and after the clearing, with the same code and a value of 1,
        // then 0.
        info(shader, ORV_ENV_CLEAR_BRACKET, &on);
        orv_clear_scene(scene, 1);
        info(shader, ORV_ENV_CLEAR_BRACKET, &off);
        r.long_operation.store(0, std::memory_order_release);
        restart = environment_reset = illum_reset = camera_update = true;
        return MOD_YES;
    }
    case ORV_CMD_APPLY_MODULE_PARAMS:
        if (pointers.first && r.params) {
            lock_scene();
            r.params->apply_list(static_cast<orvRT_param_list*>(pointers.first));
            restart = true;
        }
        return MOD_YES;
    case ORV_CMD_FREE_MODULE_PARAMS:
        if (pointers.first && r.params) r.params->free_list(static_cast<orvRT_param_list*>(pointers.first));
        return MOD_YES;
    case ORV_CMD_ASSIGN_MATERIAL: {
        auto* object = static_cast<orvObject*>(pointers.first);
        auto* material = static_cast<orvMaterial*>(pointers.second);
        if (!object || !material) return MOD_YES;
        lock_scene();
        orvMaterial* old = object->material;
        if (old != material) {
            // The mapping records the old name against the new one. Running out of memory for it
            // gives a warning, but the assignment still goes ahead.
            if (old && old->name && material->name && !r.mappings.add_mapping(old->name, material->name))
                orv_warning("Out of memory recording the material mapping\n");
            orvShader* ignored = nullptr;
            // Asked before and after the change, because an object can stop being a light as well
            // as become one, and both alter the content of the scene.
            if (object->material_kind(0, &ignored) == ORV_MATERIAL_QUERY_LIGHT) content_changed = true;
            object->material = material;
            // The first entry of the material array is kept equal to the single material pointer.
            if (object->materials && object->material_count > 0) object->materials[0] = material;
            if (object->material_kind(0, &ignored) == ORV_MATERIAL_QUERY_LIGHT) content_changed = true;
        }
        restart = environment_reset = true;
        return MOD_YES;
    }
    case ORV_CMD_MARK_MATERIAL:
    case ORV_CMD_MARK_MATERIAL_BOTH:
    case ORV_CMD_UNMARK_MATERIAL:
    case ORV_CMD_UNMARK_MATERIAL_BOTH: {
        auto* material = static_cast<orvMaterial*>(pointers.first);
        lock_scene();
        if (material) {
            int bits = (c->code == ORV_CMD_MARK_MATERIAL || c->code == ORV_CMD_UNMARK_MATERIAL)
                           ? ORV_MATERIAL_MARKED
                           : ORV_MATERIAL_MARKED_NOT_SAVED;
            // Relies on the order of the codes: the two mark commands come before the two unmark
            // commands.
            if (c->code <= ORV_CMD_MARK_MATERIAL_BOTH)
                material->flags |= bits;
            else
                material->flags &= ~bits;
        }
        restart = environment_reset = true;
        return MOD_YES;
    }
    case ORV_CMD_MARK_MATERIALS_BY_NAME:
    case ORV_CMD_UNMARK_MATERIALS_BY_NAME:
        mark_by_name(text.text, c->code == ORV_CMD_MARK_MATERIALS_BY_NAME);
        return MOD_YES;
    case ORV_CMD_APPLY_MATERIAL_SHADER:
        if (pointers.first && r.params) {
            lock_scene();
            image_free_mode(scene, true, false);
            int made = r.params->apply_tree(static_cast<orvRT_param_tree*>(pointers.first));
            // The result is a set of bits, so one tree can report both a new light and a replaced
            // one.
            if (made & ORV_RT_TREE_MADE_LIGHT) {
                environment_reset = true;
                // Dispatch counts this down by one per call, so deferred image freeing ends at the
                // tenth dispatch after this one.
                r.countdown = 10;
            }
            if (made & ORV_RT_TREE_REPLACED_LIGHT) content_changed = true;
        }
        restart = true;
        return MOD_YES;
    case ORV_CMD_FREE_MATERIAL_PARAMS:
        if (pointers.first && r.params) r.params->free_tree(static_cast<orvRT_param_tree*>(pointers.first));
        return MOD_YES;
    case ORV_CMD_FAST_UPDATES:
        if (frame) frame->set_interleaved(v.byte != 0);
        r.fast_updates = v.byte != 0;
        return MOD_NO;
    case ORV_CMD_GROUP_TRANSFORM:
    case ORV_CMD_GROUP_TRANSFORM_FAST: {
        auto& t = c->as<orvRT_payload_transform>();
        // The fast variant skips the environment and illumination resets and otherwise does the
        // same, which makes it the cheaper one for a series of moves.
        if (c->code == ORV_CMD_GROUP_TRANSFORM) environment_reset = illum_reset = true;
        if (auto* group = static_cast<orvGroup*>(t.target)) {
            lock_scene();
            group->apply_local_transform(orvMatrix(t.first));
        }
        restart = transform_changed = true;
        return MOD_YES;
    }
    case ORV_CMD_OBJECT_TRANSFORM:
    case ORV_CMD_OBJECT_TRANSFORM_FAST:
        if (c->code == ORV_CMD_OBJECT_TRANSFORM) environment_reset = illum_reset = true;
        object_transform(c->as<orvRT_payload_transform>());
        return MOD_YES;
    case ORV_CMD_MULTIPLY_TRANSFORM:
    case ORV_CMD_MULTIPLY_TRANSFORM_FAST: {
        auto& t = c->as<orvRT_payload_transform>();
        if (c->code == ORV_CMD_MULTIPLY_TRANSFORM) environment_reset = illum_reset = true;
        if (auto* object = static_cast<orvObject*>(t.target)) {
            // The matrix is multiplied in front of the current world matrix, so repeated commands
            // add up, whereas the object transform commands replace the placement.
            object->set_transform(orvMatrix(t.first) * object->transform.world);
            if (object->material && object->material->shader)
                orv_call_exit_shader(scene, object->material->shader);
        }
        restart = true;
        return MOD_YES;
    }
    case ORV_CMD_HIDE_OBJECT:
    case ORV_CMD_SHOW_OBJECT:
    case ORV_CMD_REMOVE_OBJECT:
    case ORV_CMD_RESTORE_OBJECT: {
        auto* object = static_cast<orvObject*>(pointers.first);
        if (object) {
            lock_scene();
            // Relies on the order of the codes: hide and show come first and use the hidden bit,
            // remove and restore use the deleted bit. Removing sets a flag and keeps the object,
            // so restoring just clears it.
            int bit = c->code <= ORV_CMD_SHOW_OBJECT ? ORV_OBJECT_HIDDEN : ORV_OBJECT_DELETED;
            if (c->code == ORV_CMD_HIDE_OBJECT || c->code == ORV_CMD_REMOVE_OBJECT)
                object->flags |= bit;
            else
                object->flags &= ~bit;
        }
        content_changed = restart = environment_reset = true;
        return MOD_YES;
    }
    case ORV_CMD_SET_OBJECT_VALUE: {
        auto& ov = c->as<orvRT_payload_object_value>();
        if (ov.object) {
            lock_scene();
            ov.object->information(ORV_OBJECT_INFO_KEY_VALUE, &ov.key, ov.value);
        }
        restart = true;
        return MOD_YES;
    }
    case ORV_CMD_ANIMATION_TIME:
        lock_scene();
        // The scene is evaluated once after the loop, at the last time requested in this run.
        time_pending = true;
        pending_time = v.real[0];
        content_changed = restart = environment_reset = true;
        return MOD_NO;
    case ORV_CMD_ILLUMINATION_MODE:
        illumination_mode(v.word[0]);
        restart = true;
        return MOD_YES;
    case ORV_CMD_RESOLUTION: {
        int width = v.word[0], height = v.word[1];
        // The size already in force is no change: the accumulated image is kept. Without a frame
        // buffer there is nothing to compare with, and the size is applied.
        if (frame && frame->width() == width && frame->height() == height) return MOD_NO;
        if (orvOptions* o = engine_options(scene)) {
            o->width = width;
            o->height = height;
            o->image_done = 0;
        }
        if (frame) frame->resize(width, height);
        if (shader) info(shader, ORV_ENV_IMAGE_SIZE, scene);
        if (cameras) cameras->resize(width, height);
        orv_options_update(scene, engine_options(scene));
        orv_render_update(scene);
        // The frame buffer learns its size first, but reallocates only after the shader, cameras
        // and engine options have been given the new size.
        if (frame) frame->reallocate();
        restart = true;
        return MOD_YES;
    }
    case ORV_CMD_DETAILED_INDIRECT:
        r.detailed_indirect = v.byte != 0;
        if (r.options) r.options->detailed_indirect_illumination = v.byte;
        lock_scene();
        r.current = v.byte ? r.gi : r.fast;
        install_illum(scene, r.current);
        restart = illum_reset = true;
        return MOD_YES;
    case ORV_CMD_RAY_BOUNCES:
        if (r.options) r.options->realtime_trace_level = v.word[0];
        // Levels 0 and 2 follow the bounce count. Level 1, the indirect depth, is left to
        // illumination_mode().
        if (orvOptions* o = engine_options(scene)) o->trace_level[0] = o->trace_level[2] = v.word[0];
        orv_render_update(scene);
        restart = true;
        return MOD_YES;
    case ORV_CMD_ALPHA:
        if (frame && frame->alpha() != (v.byte != 0)) {
            frame->set_alpha(v.byte != 0);
            frame->reallocate();
            restart = true;
        }
        return MOD_NO;
    case ORV_CMD_FLOAT_OUTPUT:
        if (frame) frame->set_float_output(v.byte != 0);
        return MOD_NO;
    case ORV_CMD_ROW_REGION:
        // Covers the full width; words 0 and 1 give the row range.
        if (frame) frame->set_region(0, frame->width(), v.word[0], v.word[1]);
        return MOD_NO;
    case ORV_CMD_REGION:
        // The payload holds the rows in words 0 and 1 and the columns in words 2 and 3, while the
        // call wants the columns first.
        if (frame) frame->set_region(v.word[2], v.word[3], v.word[0], v.word[1]);
        return MOD_NO;
    case ORV_CMD_UPDATE_SCENE:
        lock_scene();
        full_update = true;
        restart = illum_reset = environment_reset = true;
        return MOD_NO;
    case ORV_CMD_PAUSE:
        lock_scene();
        r.pause_requested.store(v.byte, std::memory_order_release);
        r.paused.store(v.byte, std::memory_order_release);
        *paused_out = v.byte != 0;
        // Stored after the two pause flags: with release ordering, a thread that acquires this
        // number also sees the flags that belong to it.
        r.pauses_run.store(std::uint32_t(v.word[0]), std::memory_order_release);
        return MOD_NO;
    case ORV_CMD_STEREO:
        if (frame) frame->set_stereo(v.byte != 0);
        restart = true;
        return MOD_NO;
    case ORV_CMD_NO_ACCUMULATION:
        if (frame) frame->set_no_accumulation(v.byte != 0);
        return MOD_NO;
    case ORV_CMD_EYE_SEPARATION:
        if (frame) frame->set_eye_separation(v.real[0]);
        restart = true;
        return MOD_NO;
    case ORV_CMD_ACTIVE_THREADS:
        // Counts outside 1 to the frame buffer's thread count are ignored.
        if (frame && v.word[0] > 0 && v.word[0] <= frame->thread_count()) frame->set_active_threads(v.word[0]);
        return MOD_YES;
    case ORV_CMD_SCENE_UNIT:
        lock_scene();
        // Counts as a transform change, so that position-dependent shaders are exited and the
        // render content is updated after the loop.
        transform_changed = restart = true;
        return MOD_YES;
    case ORV_CMD_CALLBACK:
        callback(c->as<orvRT_payload_callback>());
        return MOD_YES;
    case ORV_CMD_FOCUSED_CAUSTICS: {
        lock_scene();
        bool on = v.byte != 0;
        if (r.options) r.options->render_focused_caustics = on;
        // The shadow rays leave refractive bodies to the caustic maps while these run.
        if (orvOptions* o = engine_options(scene)) o->caustics_on = on && r.caustics ? 1 : 0;
        if (r.caustics) {
            // Comparing with the running state makes a repeated on or off harmless: it neither
            // starts caustics twice nor restarts the image.
            if (on && !r.caustics->running()) {
                r.start_caustics(scene);
                restart = true;
            } else if (!on && r.caustics->running()) {
                r.caustics->request_stop();
                r.caustics->clear_maps();
                restart = true;
            }
        }
        return MOD_YES;
    }
    case ORV_CMD_SWAP_PHOTON_MAPS:
        // Taking and releasing the lock waits until a thread that holds the scene has finished. If
        // this dispatch holds it already, there is nobody to wait for.
        if (!scene_locked) {
            orv_lock(r.scene_lock);
            orv_unlock(r.scene_lock);
        }
        if (r.caustics && r.caustics->running()) r.caustics->swap_maps();
        return MOD_YES;
    case ORV_CMD_SWAP_PHOTON_MAPS_QUIET: {
        // From pass 4 on, the swap waits for a pass number divisible by 16: pass 3 swaps at once,
        // pass 5 keeps the command queued and pass 16 runs it. The acknowledgement below is held
        // back with it.
        if (pass >= 4 && pass % 16 != 0) {
            keep = true;
            return MOD_YES;
        }
        if (!scene_locked) {
            orv_lock(r.scene_lock);
            orv_unlock(r.scene_lock);
        }
        if (r.caustics && r.caustics->running()) r.caustics->swap_maps();
        if (auto* word = c->as<orvRT_payload_acknowledge>().word) word->store(1, std::memory_order_release);
        return MOD_YES;
    }
    case ORV_CMD_ACKNOWLEDGE:
        // Commands run in list order, so once this word is 1, those queued ahead of this one have
        // had their turn.
        if (auto* word = c->as<orvRT_payload_acknowledge>().word) word->store(1, std::memory_order_release);
        return MOD_YES;
    case ORV_CMD_MOVE_NODE:
        move_node(c->as<orvRT_payload_move>());
        return MOD_YES;
    default:
        // Codes 37 to 62 must stay one unbroken range, because this test is what routes them to
        // environment().
        if (c->code >= ORV_CMD_SET_BACKPLATE && c->code <= ORV_CMD_BACKGROUND_COLOUR) return environment(c);
        // Unknown codes and code 22 are dropped without effect.
        return MOD_NO;
    }
}

}  // namespace

// Returns true when the image has to start again. paused_out may be null; it is raised when the
// loop should idle. Work falls into three stages: the idle decision without a lock, the queue
// under the command lock, then the refreshes that need no command lock.
bool orvRT_renderer::dispatch(orvScene* scene, orvRay* primary_ray, int pass, bool* paused_out)
{
    (void)primary_ray;
    bool ignored_pause = false;
    if (!paused_out) paused_out = &ignored_pause;

    // No lock for the look: a command posted a moment later is seen at the next dispatch.
    bool work = pending_settings.load(std::memory_order_acquire) != 0 ||
                list_a_queued.load(std::memory_order_acquire) != 0;
    bool worker_work = list_b_queued.load(std::memory_order_acquire) != 0;

    // With 30 seconds set, work at time 100 moves the deadline to 130, and the first look after
    // that without work stops the view. Zero turns the timeout off.
    int seconds = preferences ? preferences->pauseafterseconds.load(std::memory_order_acquire) : 0;
    if (seconds > 0) {
        double now = clock();
        if (work) {
            pause_deadline = now + seconds;
        } else if (now > pause_deadline) {
            *paused_out = true;
            stopped_when_idle.store(1, std::memory_order_release);
        } else if (pause_deadline > now + seconds) {
            // Pulls the deadline in when the setting was shortened: going from 600 to 60 seconds
            // must not leave the old, longer wait in force.
            pause_deadline = now + seconds;
        }
    }
    // An empty scene stops by itself once more than 256 passes are done and more than 4 frames
    // were taken.
    if (!*paused_out && !work && scene && !orv_scene_has_geometry(scene) && pass > 256 &&
        frames_taken.load(std::memory_order_acquire) > 4) {
        *paused_out = true;
        stopped_when_idle.store(1, std::memory_order_release);
    }
    if (countdown > 0 && --countdown == 0) image_free_mode(scene, false, true);

    if (work) {
        // New work ends an idle stop, but a pause that was asked for stays: paused_out is taken
        // from the stored pause flag again.
        stopped_when_idle.store(0, std::memory_order_release);
        *paused_out = paused.load(std::memory_order_acquire) != 0;
    } else if (!worker_work || stopped_when_idle.load(std::memory_order_acquire)) {
        // Commands from the worker alone do not wake a view that stopped when idle; they stay in
        // list B until other work arrives.
        return false;
    }

    Dispatch d{*this, scene, pass, paused_out};
    orv_lock(command_lock);
    dispatcher_holds_lock.store(1, std::memory_order_release);
    in_dispatcher.store(1, std::memory_order_release);
    if (orvCamera* camera = orv_camera_get(scene)) d.shader = camera->environment;
    // Bit 0 of the pending settings asks for the display refresh without any command being queued.
    if (pending_settings.load(std::memory_order_acquire) & 1u) d.intensity = true;

    // The list being run is taken out of list A, so that what a callback posts meanwhile
    // lands in list A and is kept for the next dispatch.
    list_a.splice(list_b);
    list_b_queued.store(0, std::memory_order_release);
    orvRT_command_list running = list_a;
    // A list is just two pointers, so the copy above shares its records. Clearing list A leaves
    // running as their only owner.
    list_a.head = list_a.tail = nullptr;
    orvRT_command_list kept;
    while (orvRT_command* c = running.head) {
        // The command is taken off the list before it runs, so that it can be freed or linked into
        // the kept list afterwards.
        running.head = c->next;
        if (!running.head) running.tail = nullptr;
        c->next = nullptr;
        std::uint32_t changes = 0;
        std::uint8_t saved = 0;
        {
            // Notes the flag and its change counter as a pair, then assumes a modification until
            // the command says otherwise.
            std::lock_guard<std::mutex> hold(modified_lock);
            changes = modified_changes.load(std::memory_order_acquire);
            saved = modified.load(std::memory_order_acquire);
            modified.store(1, std::memory_order_release);
        }
        d.keep = false;
        // A command that throws keeps this value, so the scene stays marked as modified.
        Modification kind = MOD_YES;
        try {
            kind = d.run(c);
        } catch (...) {
            // One failing command must not hold the queue: the rest still run.
            orv_critical("Critical error executing command %d\n", c->code);
        }
        if (kind == MOD_NO) {
            std::lock_guard<std::mutex> hold(modified_lock);
            // The old value is put back only if nobody else reported a change meanwhile. With the
            // counter at 7 before and after, a clean scene is clean again; at 8, somebody changed
            // it during the command and the mark stays.
            if (modified_changes.load(std::memory_order_acquire) == changes)
                modified.store(saved, std::memory_order_release);
        }
        if (kind == MOD_CLEAR) modified.store(0, std::memory_order_release);
        stats.commands_run++;
        if (d.keep) {
            c->next = kept.head;
            kept.head = c;
            if (!kept.tail) kept.tail = c;
        } else {
            orvRT_command_free(c);
        }
    }

    if (d.environment_refresh) {
        d.lock_scene();
        info(d.shader, ORV_ENV_REFRESH, nullptr);
    }
    if (d.gamma_pending) {
        environment_gamma = d.pending_gamma;
        // Zero, negative and NaN gammas are not passed on to the shader.
        if (d.shader && d.pending_gamma > 0.0f && !std::isnan(d.pending_gamma)) {
            info(d.shader, ORV_ENV_GAMMA_SET, &environment_gamma);
            d.restart = d.illum_reset = d.environment_reset = true;
        }
    }
    if (d.time_pending) {
        animation_time = d.pending_time;
        orv_animation_eval(scene, d.pending_time);
        // A transform change makes the block below exit the same shaders, so doing it here as well
        // would be double work.
        if (!d.transform_changed) exit_position_dependent_shaders(scene);
    }
    // All requests of the run are joined into one set of bits and reach the renderer as a single
    // update.
    int update = d.full_update ? ORV_UPDATE_FULL : 0;
    if (d.transform_changed) {
        d.lock_scene();
        exit_position_dependent_shaders(scene);
        update |= ORV_UPDATE_CONTENT;
    } else if (d.content_changed) {
        update |= ORV_UPDATE_CONTENT;
    }
    if (update) {
        d.lock_scene();
        if (orvRender* render = orv_get_scene_render(scene)) render->update(update);
        stats.render_updates++;
        stats.last_render_update = update;
    }
    if (d.backplate_pending && d.shader) {
        // Done after the loop, so only the last path of the run is loaded.
        info(d.shader, ORV_ENV_BACKPLATE_PATH, backplate_path);
        // A new backplate is shown: the settings say so, and the shader must draw it too.
        std::uint8_t shown = backplate_path ? 1 : 0;
        info(d.shader, ORV_ENV_BACKPLATE_VISIBLE, &shown);
        if (backplate_path) {
            // The size starts at zero, so if the shader reports none, the render job keeps its own
            // width and height. Otherwise the job takes the backplate's size.
            int size[2] = {0, 0};
            info(d.shader, ORV_ENV_BACKPLATE_SIZE, size);
            if (size[0] > 0) render_job.width = size[0];
            if (size[1] > 0) render_job.height = size[1];
        }
        orv_free(backplate_path);
        backplate_path = nullptr;
        d.restart = true;
    }

    // Kept commands first, then whatever was posted while callbacks ran.
    kept.splice(list_a);
    list_a = kept;
    // A kept command counts as queued work, so the next dispatch picks it up even if nothing new
    // is posted.
    list_a_queued.store(list_a.head ? 1 : 0, std::memory_order_release);
    pending_settings.store(0, std::memory_order_release);
    in_dispatcher.store(0, std::memory_order_release);
    dispatcher_holds_lock.store(0, std::memory_order_release);
    // Released before the remaining refreshes, so that posting threads do not wait for them. The
    // scene lock may still be held here.
    orv_unlock(command_lock);
    stats.dispatches++;

    if (d.camera_update && cameras) cameras->update();
    if (d.intensity) {
        // Brightness and gamma apply to the display conversion, so the accumulated passes are kept
        // and converted again through the new table.
        if (frame_buffer) frame_buffer->build_display_table(brightness, gamma);
        stats.display_rebuilds++;
        if (!adjust_backplate && d.shader) {
            info(d.shader, ORV_ENV_GAMMA, &gamma);
            info(d.shader, ORV_ENV_BRIGHTNESS, &brightness);
            // The shader applies the new values to the backplate itself, so a visible one has to
            // be rendered again.
            if (backplate_visible) d.restart = true;
        }
        if (orvOptions* o = engine_options(scene)) {
            o->gamma = gamma;
            o->gain = brightness;
        }
        if (frame_buffer) frame_buffer->reconvert(pass);
    }
    if (d.illum_reset) {
        d.lock_scene();
        // Runs after the render update and the shader changes, so that preprocessing sees the
        // final scene, and uses the api installed by then.
        reinitialise_illum(scene, orv_get_illum_api(scene));
        stats.illum_reinits++;
    }
    if (d.scene_locked) {
        // Any command that took the scene lock may have changed what the photons hit, so running
        // caustics are reset before others can get at the scene.
        if (caustics && caustics->running()) caustics->reset();
        orv_unlock(scene_lock);
    }
    if (d.restart && caustics && caustics->running()) caustics->set_batch_count(0);
    if (d.environment_reset && d.shader) info(d.shader, ORV_ENV_RESET, nullptr);

    bool result = d.restart;
    // The frame buffer can ask for a restart of its own, even when no command did.
    if (frame_buffer && frame_buffer->take_abort_pass()) result = true;
    return result;
}
