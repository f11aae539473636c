// The real-time settings exchange of the local render API: get and set of the orvRT_settings
// record under a change mask (and one item when the mask is negative). A set stores each
// selected value where it lives (renderer, real-time options, engine options) and queues
// the command that brings it into the engine between two frames.
#include "engine/orvRT_local_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <orv/orvrender.h>

#include "engine/orvRT_framebuffer.h"
#include "engine/orvRT_renderer.h"

namespace {

// The options record owns its texts and frees them with itself, so what a caller hands in
// is copied, never kept.
void store_option(orvRT_opt* o, const char* name, const void* value, int count)
{
    // The name picks the key, and the store goes by that key, so value must point to count
    // elements of the kind the option holds. A failure only logs a warning: the caller of
    // set_realtime_settings still gets true.
    const orvRT_opt_key* key = orv_rt_opt_key_find(name);
    if (!key || orv_rt_opt_store(o, key, value, count) != ORV_OK) orv_warning("Cannot store \"%s\"\n", name);
}

// The stored import parameters in words 89..99 of the options record (word 100 holds import
// value 3); import value 2 has no word and lives in the API instance.
enum ImportWord {
    // These are indexes into import_record, whose element 0 is word 89, so index 7 is word 96 and
    // index 10 is word 99. The numbers follow the record's layout and not the order of the names,
    // so they cannot be renumbered to look tidy.
    IMPORT_VALUE_1 = 0,
    IMPORT_FLAG_1 = 1,
    IMPORT_FLAG_2 = 2,
    IMPORT_FLAG_3 = 3,
    IMPORT_FLAG_4 = 4,
    IMPORT_VALUE_5 = 5,
    IMPORT_VALUE_6 = 6,
    IMPORT_VALUE_4 = 7,
    IMPORT_FLAG_5 = 8,
    IMPORT_FLAG_6 = 9,
    IMPORT_FLAG_7 = 10,
};

// Compares with zero instead of casting, because a cast to a byte keeps only the low eight bits:
// 256 would become 0, while here it gives 1, as does -1.
std::uint8_t flag(int word) { return word != 0 ? 1 : 0; }

// The item counts only while the mask is negative; with a mask of zero or more it is ignored. The
// other bits of a negative mask still select their own groups, so one call can carry both groups
// and an item.
bool item_selected(int mask, int item, int wanted) { return mask < 0 && item == wanted; }

// Grows mn and mx over the objects of a group and, by recursion, of its nested groups. The caller
// must start mn high and mx low; any stays false when no object had usable bounds, which is the
// only sign that mn and mx still hold their start values.
void unite_bounds(orvGroup* group, double* mn, double* mx, bool* any)
{
    for (orvGroup_item* i = group ? group->items : nullptr; i; i = i->next) {
        if (orvGroup* g = i->group()) {
            unite_bounds(g, mn, mx, any);
        } else if (orvObject* o = i->object()) {
            double a[3], b[3];
            o->bounds(a, b);
            // An object whose lower x lies above its upper x has no extent to add; taking it in
            // would spoil the union and set any for nothing.
            if (a[0] > b[0]) continue;
            for (int k = 0; k < 3; ++k) {
                mn[k] = std::min(mn[k], a[k]);
                mx[k] = std::max(mx[k], b[k]);
            }
            *any = true;
        }
    }
}

}  // namespace

// A power of ten near the size of the scene: 10, 100, … above a diagonal of 10, else 1, 0.1,
// 0.01 … below it. An empty scene gives 1.
float orvRT_scene_scale_of_diagonal(double diagonal)
{
    // The small offset keeps a zero diagonal from running the second loop down until the result is
    // 0 as a float; a scene of a single point gives a tiny positive scale instead. It also lifts a
    // diagonal of exactly 10 into the upper branch, which gives 10.
    double d = diagonal + 1e-10;
    double s = 1.0;
    // A diagonal of 250 starts at 10, goes to 100 because 250 is above 100, and stops because 250
    // is not above 1000: the result is 100.
    if (d > 10.0) {
        s = 10.0;
        while (d > 10.0 * s) s *= 10.0;
    } else {
        // s trails c by one step, so the result is the smallest power still above d: 0.05 is below
        // 0.1 but not below 0.01 and gives 0.1. Anything from 0.1 up to 10 never enters the loop
        // and keeps 1.
        for (double c = 0.1; d < c; c *= 0.1) s = c;
    }
    return static_cast<float>(s);
}

static float scene_scale(orvScene* scene)
{
    double mn[3] = {1e20, 1e20, 1e20}, mx[3] = {-1e20, -1e20, -1e20};
    bool any = false;
    unite_bounds(orv_scene_hierarchy_get(scene), mn, mx, &any);
    // Without this exit the untouched limits would give a diagonal of about 3.5e20, and an empty
    // scene would report a scale of about 1e20.
    if (!any) return 1.0f;
    double dx = mx[0] - mn[0], dy = mx[1] - mn[1], dz = mx[2] - mn[2];
    return orvRT_scene_scale_of_diagonal(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Fills only the fields that the mask or the item selects; the rest of the record keeps what the
// caller had in it. Values that a set sends by command alone are read from where the engine keeps
// them, so a get straight after a set can still return the old value.
bool orvRT_local_api::get_realtime_settings(orvRT_settings* s, int mask, int item)
{
    if (!queue_ready("get_realtime_settings")) return false;
    // A null record makes the call a plain test of whether the API is ready; set_realtime_settings
    // does the same.
    if (!s) return true;
    const orvRT_renderer& r = *renderer;
    orvRT_opt* o = options;
    orvOptions* engine_options = render->options();
    // The renderer's own frame buffer comes first, then the sampler's target; with neither, frame
    // is null. The cast below also gives null for a target of another type, and the reads that
    // need fb then fall back to the requested values.
    orvRT_frame_target* frame = r.frame_buffer ? r.frame_buffer : r.sampler ? r.sampler->frame : nullptr;
    // The frame buffer's own state once it exists; before, what was last set through here.
    const orvRT_framebuffer* fb = dynamic_cast<const orvRT_framebuffer*>(frame);
    const std::uint32_t m = static_cast<std::uint32_t>(mask);

    // When the options a group lives in are missing, the group is skipped and its fields stay as
    // they were, so a true result does not prove that every selected field was written.
    if ((m & ORV_RT_SET_SIZE) && engine_options) {
        s->width = engine_options->width;
        s->height = engine_options->height;
    }
    if (m & ORV_RT_SET_DISPLAY) {
        s->brightness = r.brightness;
        s->gamma = r.gamma;
    }
    if (m & ORV_RT_SET_BACKGROUND) std::copy(r.background_colour, r.background_colour + 3, s->background_colour);
    if (m & ORV_RT_SET_SHADOW_COLOUR) std::copy(r.shadow_colour, r.shadow_colour + 3, s->shadow_colour);
    if ((m & ORV_RT_SET_RAY_BOUNCES) && o) s->ray_bounces = o->realtime_trace_level;
    if (m & ORV_RT_SET_GROUND_SHADOWS) s->ground_shadows = flag(r.ground_shadows);
    if (m & ORV_RT_SET_GROUND_REFLECTIONS) s->ground_reflections = flag(r.ground_reflections);
    if (m & ORV_RT_SET_FLATTEN_GROUND) s->flatten_ground = flag(r.flatten_ground);
    if (m & ORV_RT_SET_ENVIRONMENT_VISIBLE) s->environment_visible = flag(r.environment_visible);
    if (m & ORV_RT_SET_ENVIRONMENT_SIZE) s->environment_size = r.environment_size;
    if (m & ORV_RT_SET_ENVIRONMENT_BRIGHTNESS) s->environment_brightness = r.environment_brightness;
    if (m & ORV_RT_SET_ENVIRONMENT_GAMMA) s->environment_gamma = r.environment_gamma;
    if (m & ORV_RT_SET_ENVIRONMENT_HEIGHT) s->environment_height = r.environment_height;
    if (m & ORV_RT_SET_SHADOW_QUALITY) s->shadow_quality = r.shadow_quality;
    if (m & ORV_RT_SET_SHARP_SHADOWS) s->sharp_shadows = flag(r.sharp_shadows);
    if ((m & ORV_RT_SET_DETAILED_INDIRECT) && o) s->detailed_indirect = flag(o->detailed_indirect_illumination);
    if (m & ORV_RT_SET_FAST_UPDATES) s->fast_updates = flag(r.fast_updates);
    if (m & ORV_RT_SET_SEPIA) s->sepia = flag(r.sepia);
    if (m & ORV_RT_SET_ADJUST_BACKPLATE) s->adjust_backplate = flag(r.adjust_backplate);
    if ((m & ORV_RT_SET_GROUND_INDIRECT) && o) s->ground_indirect = flag(o->ground_indirect_illumination);
    if (m & ORV_RT_SET_ENVIRONMENT_FLAG) s->environment_flag = flag(r.environment_flag);
    // Asked of whatever target is in use, not only of an orvRT_framebuffer; with no target yet the
    // answer is 0.
    if (m & ORV_RT_SET_ALPHA_CHANNEL) s->alpha_channel = frame && frame->alpha() ? 1 : 0;
    if (m & ORV_RT_SET_FLOAT_OUTPUT) s->float_output = fb ? flag(fb->float_output) : float_output_requested;
    if ((m & ORV_RT_SET_KEEP_ASPECT_RATIO) && o) s->keep_aspect_ratio = flag(o->keep_aspect_ratio);
    if (m & ORV_RT_SET_BACKPLATE_VISIBLE) s->backplate_visible = flag(r.backplate_visible);
    if ((m & ORV_RT_SET_OPTIONS_FLAG) && o) s->options_flag = flag(o->options_flag);
    if ((m & ORV_RT_SET_EFFECTS) && o) {
        s->effects = flag(o->effects);
        s->bloom_radius = o->bloom_radius;
        s->bloom_intensity = o->bloom_intensity;
        s->vignetting_intensity = o->vignetting_intensity;
    }
    if (m & ORV_RT_SET_GROUND_SIZE) s->ground_size = r.ground_size;
    if ((m & ORV_RT_SET_IMPORT_TRANSFORM) && o) s->import_transform = o->import_transform;
    if ((m & ORV_RT_SET_HDRI_DATA) && o) s->hdri_data = o->hdri_data;
    if ((m & ORV_RT_SET_FRAME_RATE) && o) s->frame_rate = o->fps;
    if (mask >= 0) return true;

    switch (item) {
    case ORV_RT_ITEM_IMPORT_PARAMETERS:
        if (!o) break;
        // Flags 5 to 7 do not follow flag 4 in the words, so each is fetched by its own index; a
        // loop over consecutive words would pick up value 5 in place of flag 5.
        s->import_flags[0] = flag(o->import_record[IMPORT_FLAG_1]);
        s->import_flags[1] = flag(o->import_record[IMPORT_FLAG_2]);
        s->import_flags[2] = flag(o->import_record[IMPORT_FLAG_3]);
        s->import_flags[3] = flag(o->import_record[IMPORT_FLAG_4]);
        s->import_flags[4] = flag(o->import_record[IMPORT_FLAG_5]);
        s->import_flags[5] = flag(o->import_record[IMPORT_FLAG_6]);
        s->import_flag7 = flag(o->import_record[IMPORT_FLAG_7]);
        s->import_value1 = o->import_record[IMPORT_VALUE_1];
        s->import_value4 = o->import_record[IMPORT_VALUE_4];
        s->import_value5 = o->import_record[IMPORT_VALUE_5];
        s->import_value6 = o->import_record[IMPORT_VALUE_6];
        // This comes after the mask groups, so it replaces the frame rate written above when the
        // mask selected that as well.
        s->frame_rate = import_value2;  // the record carries import value 2 in this field
        s->import_value3 = o->import_record_float;
        // The pointer is the record's own text, not a copy: the caller must not free it, and
        // resetting the import parameters frees it. The texts and layer names handed out by the
        // items below also belong to the options.
        s->item_value.p = o->import_camera;  // the camera name, null when the record names none
        break;
    case ORV_RT_ITEM_REGION_ROWS:
        s->region_first_row = region_rows[0];
        s->region_end_row = region_rows[1];
        break;
    case ORV_RT_ITEM_TURNTABLE_DATA:
        s->item_value.p = o ? o->vr_data : nullptr;
        break;
    case ORV_RT_ITEM_STEREO:
        s->stereo = fb ? flag(fb->stereo) : stereo_requested;
        break;
    case ORV_RT_ITEM_EYE_SEPARATION:
        s->item_value.f = fb ? fb->eye_separation : eye_separation_requested;
        break;
    case ORV_RT_ITEM_LOCK_RESOLUTION:
        s->lock_resolution = o ? flag(o->lock_resolution) : 0;
        break;
    case ORV_RT_ITEM_ACTIVE_THREADS:
        // The first count above zero wins: the frame buffer's own, then the last one requested
        // here, then the target's thread count. With 0 in the first two and a target of 8 threads
        // the answer is 8; with no target it is 0.
        s->item_value.i = fb && fb->active_threads > 0 ? fb->active_threads
                          : active_threads_requested > 0 ? active_threads_requested
                          : frame                        ? frame->thread_count()
                                                         : 0;
        break;
    case ORV_RT_ITEM_UNIT_SCALE:
        s->item_value.f = o ? o->meter_scale : 0.0f;
        break;
    case ORV_RT_ITEM_FOCUSED_CAUSTICS:
        s->item_value.i = o ? flag(o->render_focused_caustics) : 0;
        break;
    case ORV_RT_ITEM_CAUSTICS_QUALITY:
        s->item_value.f = o ? o->render_caustics_quality : 0.0f;
        break;
    case ORV_RT_ITEM_NO_ACCUMULATION:
        s->item_value.b = fb ? flag(fb->no_accumulation) : no_accumulation_requested;
        break;
    case ORV_RT_ITEM_FRAME_NUMBER:
        s->item_value.i = engine_options ? engine_options->frame : 0;
        break;
    case ORV_RT_ITEM_RENDER_LAYER_NAMES:
        s->item_value.p = o ? o->render_layer_names : nullptr;
        s->second_item_value = o ? o->render_layer_name_count : 0;
        break;
    case ORV_RT_ITEM_ENGINE_DISPLAY:
        s->item_value.b = engine_options ? flag(engine_options->engine_display) : 0;
        break;
    case ORV_RT_ITEM_SCENE_SCALE:
        // Worked out anew on each request by walking the whole scene hierarchy, so the cost grows
        // with the scene.
        s->item_value.f = scene_scale(scene);
        break;
    case ORV_RT_ITEM_REVISION:
        s->item_value.i = o ? o->revision : 0;
        break;
    case ORV_RT_ITEM_INDIRECT_BOUNCES:
        s->item_value.i = engine_options ? engine_options->trace_level[1] : 0;
        break;
    default:
        break;  // 9, 10, 18 and 19 are set only
    }
    return true;
}

// Runs in three stages: the early forms, which return at once; the general form, which queues its
// commands under one hold of the command lock; and two items that are posted after it. Once the
// API is ready the result is true, even if a command could not be allocated or an option not
// stored.
bool orvRT_local_api::set_realtime_settings(const orvRT_settings* s, int mask, int item)
{
    if (!queue_ready("set_realtime_settings")) return false;
    if (!s) return true;
    orvRT_renderer& r = *renderer;
    orvRT_opt* o = options;
    orvOptions* engine_options = render->options();
    const std::uint32_t m = static_cast<std::uint32_t>(mask);

    // The early forms change one stored value and queue nothing.
    if (item_selected(mask, item, ORV_RT_ITEM_UNIT_SCALE_QUIET)) {
        if (o) o->meter_scale = s->item_value.f;
        if (engine_options) engine_options->scene_unit = s->item_value.f;
        return true;
    }
    // This returns before the other groups are looked at, so further bits in the same mask have no
    // effect: the frame rate needs a call of its own.
    if (m & ORV_RT_SET_FRAME_RATE) {
        if (o) o->fps = s->frame_rate;
        r.render_job.fps = s->frame_rate;
        return true;
    }
    // Puts the import parameters back to fixed defaults, except flags 5 and 6, which come from the
    // caller's record.
    if (item_selected(mask, item, ORV_RT_ITEM_RESET_IMPORT)) {
        if (o) {
            int* w = o->import_record;
            w[IMPORT_FLAG_1] = 0;
            w[IMPORT_FLAG_2] = w[IMPORT_FLAG_3] = 1;
            w[IMPORT_VALUE_4] = 1;
            w[IMPORT_FLAG_4] = 0;
            w[IMPORT_VALUE_1] = 0;
            w[IMPORT_VALUE_5] = w[IMPORT_VALUE_6] = -1;
            o->import_record_float = 0.0f;
            // The text is owned by the options, so it is freed here; the pointer is cleared next,
            // or the options would free it a second time and a get would hand out a dead pointer.
            orv_free(o->import_camera);
            o->import_camera = nullptr;
            w[IMPORT_FLAG_7] = 0;
            w[IMPORT_FLAG_5] = s->import_flags[4];
            w[IMPORT_FLAG_6] = s->import_flags[5];
        }
        return true;
    }

    // The general form: every command of one call lands in the queue together.
    const bool holder = lock_holder.load(std::memory_order_acquire) == orv_thread_self();
    // A thread recorded in lock_holder has the command lock already, so it does not take it here
    // and does not release it at the end. Both places must test the same holder value, or the lock
    // would be left held or be released under its owner.
    if (!holder) orv_lock(r.command_lock);
    // post_locked puts the command in the queue before its payload is filled, so the caller must
    // write through the returned pointer while the lock is still held and must not keep it
    // afterwards. Null means there was no command, and the value is then not sent.
    auto post_values = [&r](int code) -> orvRT_payload_values* {
        orvRT_command* c = r.post_locked(code);
        return c ? &c->as<orvRT_payload_values>() : nullptr;
    };
    auto post_byte = [&](int code, std::uint8_t byte) {
        if (auto* v = post_values(code)) v->byte = byte ? 1 : 0;
    };
    auto post_real = [&](int code, float value) {
        if (auto* v = post_values(code)) v->real[0] = value;
    };

    if (item_selected(mask, item, ORV_RT_ITEM_UNIT_SCALE)) {
        post_real(ORV_CMD_SCENE_UNIT, s->item_value.f);
        if (o) o->meter_scale = s->item_value.f;
        if (engine_options) engine_options->scene_unit = s->item_value.f;
    }
    if (m & ORV_RT_SET_DISPLAY) {
        // No command: the next dispatch rebuilds the display table from these.
        r.brightness = s->brightness;
        r.gamma = s->gamma;
        // The bit is set after the two values are stored, so a thread that sees it also sees them.
        // The atomic OR leaves other pending bits as they are.
        r.pending_settings.fetch_or(1u, std::memory_order_acq_rel);
    }
    // The size travels only in the command; the engine options that get_realtime_settings and
    // get_resolution read are not changed here.
    if (m & ORV_RT_SET_SIZE) {
        if (auto* v = post_values(ORV_CMD_RESOLUTION)) {
            v->word[0] = s->width;
            v->word[1] = s->height;
        }
        // Both frame flags change before the lock is given up, so they are in place by the time
        // the resolution command can be taken from the queue.
        r.suppress_next_frame.store(1, std::memory_order_release);
        r.new_frame.store(0, std::memory_order_release);
    }
    // The colour travels in the renderer and the command only signals the change, with its payload
    // left unset. A second set before the command is handled therefore replaces the first colour.
    // The other groups that store into the renderer and post a bare command work the same way.
    if (m & ORV_RT_SET_BACKGROUND) {
        std::copy(s->background_colour, s->background_colour + 3, r.background_colour);
        post_values(ORV_CMD_BACKGROUND_COLOUR);
    }
    if (m & ORV_RT_SET_SHADOW_COLOUR) {
        std::copy(s->shadow_colour, s->shadow_colour + 3, r.shadow_colour);
        post_values(ORV_CMD_SHADOW_COLOUR);
    }
    // Carried by the command alone: the realtime_trace_level that a get returns is not touched
    // here.
    if (m & ORV_RT_SET_RAY_BOUNCES)
        if (auto* v = post_values(ORV_CMD_RAY_BOUNCES)) v->word[0] = s->ray_bounces;
    if (m & ORV_RT_SET_GROUND_SHADOWS) {
        r.ground_shadows = flag(s->ground_shadows);
        post_values(ORV_CMD_GROUND_SHADOWS);
    }
    if (m & ORV_RT_SET_GROUND_REFLECTIONS) {
        r.ground_reflections = flag(s->ground_reflections);
        post_values(ORV_CMD_GROUND_REFLECTIONS);
    }
    if (m & ORV_RT_SET_FLATTEN_GROUND) {
        r.flatten_ground = flag(s->flatten_ground);
        post_values(ORV_CMD_FLATTEN_GROUND);
    }
    if (m & ORV_RT_SET_ENVIRONMENT_VISIBLE) post_byte(ORV_CMD_ENVIRONMENT_VISIBLE, s->environment_visible);
    if (m & ORV_RT_SET_BACKPLATE_VISIBLE) post_byte(ORV_CMD_BACKPLATE_VISIBLE, s->backplate_visible);
    if (m & ORV_RT_SET_ENVIRONMENT_BRIGHTNESS)
        if (auto* v = post_values(ORV_CMD_ENVIRONMENT_BRIGHTNESS)) v->real[1] = s->environment_brightness;
    if (m & ORV_RT_SET_ENVIRONMENT_GAMMA) post_real(ORV_CMD_ENVIRONMENT_GAMMA, s->environment_gamma);
    if (m & ORV_RT_SET_ENVIRONMENT_SIZE) {
        // Out-of-range sizes are limited, not refused: 2 is stored as 5, and a get returns the
        // limited value, not the one passed in.
        r.environment_size = std::clamp(s->environment_size, 5.0f, 100000.0f);
        post_values(ORV_CMD_ENVIRONMENT_SIZE);
    }
    if (m & ORV_RT_SET_ENVIRONMENT_HEIGHT) {
        r.environment_height = s->environment_height;
        post_values(ORV_CMD_ENVIRONMENT_HEIGHT);
    }
    // Limited to 0.5 to 5, so 8 is sent as 5.
    if (m & ORV_RT_SET_SHADOW_QUALITY) post_real(ORV_CMD_SHADOW_QUALITY, std::clamp(s->shadow_quality, 0.5f, 5.0f));
    if (m & ORV_RT_SET_SHARP_SHADOWS) {
        r.sharp_shadows = flag(s->sharp_shadows);
        post_values(ORV_CMD_SHARP_SHADOWS);
    }
    if (m & ORV_RT_SET_GROUND_INDIRECT) post_byte(ORV_CMD_GROUND_INDIRECT, s->ground_indirect);
    if (m & ORV_RT_SET_DETAILED_INDIRECT) {
        post_byte(ORV_CMD_DETAILED_INDIRECT, s->detailed_indirect);
        // Stored at once as well as sent, so a get returns the new value without waiting for the
        // command.
        if (o) o->detailed_indirect_illumination = flag(s->detailed_indirect);
    }
    if (m & ORV_RT_SET_FAST_UPDATES) post_byte(ORV_CMD_FAST_UPDATES, s->fast_updates);
    if (m & ORV_RT_SET_SEPIA) {
        // The command toggles: callers set this bit only when the value changes.
        post_values(ORV_CMD_SEPIA);
        r.sepia = flag(s->sepia);
    }
    if (m & ORV_RT_SET_ADJUST_BACKPLATE) {
        r.adjust_backplate = flag(s->adjust_backplate);
        if (auto* v = post_values(ORV_CMD_ADJUST_BACKPLATE)) {
            // With the adjustment on, the fixed gamma and a brightness of 1 are sent; with it off,
            // the renderer's current pair. The display group is handled earlier, so a call that
            // changes both sends the new gamma and brightness here.
            v->real[0] = r.adjust_backplate ? ORV_BACKPLATE_GAMMA : r.gamma;
            v->real[1] = r.adjust_backplate ? 1.0f : r.brightness;
        }
    }
    if (m & ORV_RT_SET_ENVIRONMENT_FLAG) {
        r.environment_flag = flag(s->environment_flag);
        post_values(ORV_CMD_ENVIRONMENT_FLAG);
    }
    if (m & ORV_RT_SET_ALPHA_CHANNEL) post_byte(ORV_CMD_ALPHA, s->alpha_channel);
    if (m & ORV_RT_SET_FLOAT_OUTPUT) {
        post_byte(ORV_CMD_FLOAT_OUTPUT, s->float_output);
        // Remembered for a get made before there is a frame buffer to ask; stereo, eye separation,
        // active threads and no accumulation keep a requested value for the same reason.
        float_output_requested = flag(s->float_output);
    }
    if ((m & ORV_RT_SET_OPTIONS_FLAG) && o) o->options_flag = flag(s->options_flag);
    if ((m & ORV_RT_SET_KEEP_ASPECT_RATIO) && o) o->keep_aspect_ratio = flag(s->keep_aspect_ratio);
    if (item_selected(mask, item, ORV_RT_ITEM_REGION_ROWS)) {
        if (auto* v = post_values(ORV_CMD_ROW_REGION)) {
            v->word[0] = s->region_first_row;
            v->word[1] = s->region_end_row;
        }
        // Kept even when no command could be queued, since a get answers from this copy and not
        // from the engine.
        region_rows[0] = s->region_first_row;
        region_rows[1] = s->region_end_row;
    }
    if (item_selected(mask, item, ORV_RT_ITEM_REGION)) {
        if (auto* v = post_values(ORV_CMD_REGION)) {
            v->word[0] = s->region_first_row;
            v->word[1] = s->region_end_row;
            v->word[2] = s->region_first_column;
            v->word[3] = s->region_end_column;
        }
        // Only the rows are remembered, and they replace those of the row-only item; the columns
        // travel in the command alone.
        region_rows[0] = s->region_first_row;
        region_rows[1] = s->region_end_row;
    }
    // The effects are written straight into the options and no command is posted for them.
    if ((m & ORV_RT_SET_EFFECTS) && o) {
        o->effects = flag(s->effects);
        o->bloom_radius = s->bloom_radius;
        o->bloom_intensity = s->bloom_intensity;
        o->vignetting_intensity = s->vignetting_intensity;
    }
    if (m & ORV_RT_SET_GROUND_SIZE) post_real(ORV_CMD_GROUND_SIZE, s->ground_size);
    if ((m & ORV_RT_SET_IMPORT_TRANSFORM) && o) o->import_transform = s->import_transform;
    // The option is stored from an array of one element, hence the address of the field and the
    // count 1.
    if ((m & ORV_RT_SET_HDRI_DATA) && o) store_option(o, "hdri_data", &s->hdri_data, 1);

    if (mask < 0) {
        switch (item) {
        case ORV_RT_ITEM_TURNTABLE_DATA:
            if (o) {
                const char* text = static_cast<const char*>(s->item_value.p);
                // The local pointer gives the store an array of one text to read from; passing the
                // text itself would make its characters be read as a pointer.
                store_option(o, "vr_data", &text, 1);
            }
            break;
        case ORV_RT_ITEM_STEREO:
            post_byte(ORV_CMD_STEREO, s->stereo);
            stereo_requested = flag(s->stereo);
            break;
        case ORV_RT_ITEM_EYE_SEPARATION:
            post_real(ORV_CMD_EYE_SEPARATION, s->item_value.f);
            eye_separation_requested = s->item_value.f;
            break;
        case ORV_RT_ITEM_LOCK_RESOLUTION:
            if (o) o->lock_resolution = flag(s->lock_resolution);
            break;
        case ORV_RT_ITEM_ACTIVE_THREADS:
            if (auto* v = post_values(ORV_CMD_ACTIVE_THREADS)) v->word[0] = s->item_value.i;
            active_threads_requested = s->item_value.i;
            break;
        case ORV_RT_ITEM_FOCUSED_CAUSTICS:
            post_byte(ORV_CMD_FOCUSED_CAUSTICS, s->item_value.b);
            break;
        case ORV_RT_ITEM_CAUSTICS_QUALITY:
            if (o) o->render_caustics_quality = s->item_value.f;
            break;
        case ORV_RT_ITEM_NO_ACCUMULATION:
            post_byte(ORV_CMD_NO_ACCUMULATION, s->item_value.b);
            no_accumulation_requested = flag(s->item_value.b);
            break;
        case ORV_RT_ITEM_FRAME_NUMBER:
            // The frame number can only be read through this exchange; an attempt to set it
            // changes nothing, yet the call still returns true.
            orv_warning("Cannot set frame number\n");
            break;
        case ORV_RT_ITEM_RENDER_LAYER_NAMES:
            // Here the caller's pointer already is the array of names, so it is passed on without
            // taking its address. A negative count is taken as 0.
            if (o) store_option(o, "render_layer_names", s->item_value.p, std::max(0, s->second_item_value));
            break;
        case ORV_RT_ITEM_ENGINE_DISPLAY:
            // One value drives two options: the engine's display switch and the ordering switch of
            // the real-time options.
            if (engine_options) engine_options->engine_display = flag(s->item_value.b);
            if (o) o->animation_respect_ordering = flag(s->item_value.b);
            break;
        case ORV_RT_ITEM_REVISION:
            if (o) o->revision = s->item_value.i;
            break;
        default:
            break;
        }
    }
    if (!holder) orv_unlock(r.command_lock);

    // This item and the next go through post, which set_resolution also calls without taking the
    // lock, so they come after the release above and are not part of the batch queued under one
    // hold.
    if (item_selected(mask, item, ORV_RT_ITEM_ILLUMINATION_MODE)) {
        orvRT_command* c = orvRT_command_alloc();
        if (c) {
            c->code = ORV_CMD_ILLUMINATION_MODE;
            c->as<orvRT_payload_values>().word[0] = s->item_value.i;
            post(c);
        }
    }
    if (item_selected(mask, item, ORV_RT_ITEM_INDIRECT_BOUNCES)) {
        // Both stored levels change before the command is posted, so they are in place when the
        // scene update is handled; the command itself carries no value. If no command can be
        // allocated, the new levels stay stored but no update is requested.
        if (engine_options) engine_options->trace_level[1] = s->item_value.i;
        if (o) o->indirect_trace_level = s->item_value.i;
        orvRT_command* c = orvRT_command_alloc();
        if (c) {
            c->code = ORV_CMD_UPDATE_SCENE;
            post(c);
        }
    }
    return true;
}

void orvRT_local_api::get_resolution(int* width, int* height)
{
    // Both results are cleared first, so a caller that gets no answer reads 0 by 0 and not stale
    // numbers. Either pointer may be null.
    if (width) *width = 0;
    if (height) *height = 0;
    // Needs only the scene and the render object, not the command queue, so it does not go through
    // queue_ready as the setters do.
    orvOptions* engine_options = scene && render ? render->options() : nullptr;
    if (!engine_options) {
        orv_warning("API not initialized\n");
        return;
    }
    if (width) *width = engine_options->width;
    if (height) *height = engine_options->height;
}

// Queues the same command as the size group of set_realtime_settings. The values are passed on
// unchecked, and a failed allocation ends the call without a message and before the frame flags
// are touched.
void orvRT_local_api::set_resolution(int width, int height)
{
    if (!queue_ready("set_resolution")) return;
    orvRT_command* c = orvRT_command_alloc();
    if (!c) return;
    c->code = ORV_CMD_RESOLUTION;
    c->as<orvRT_payload_values>().word[0] = width;
    c->as<orvRT_payload_values>().word[1] = height;
    // The flags are set before post, because the command can be picked up as soon as it is queued.
    renderer->suppress_next_frame.store(1, std::memory_order_release);
    renderer->new_frame.store(0, std::memory_order_release);
    post(c);
}
