// The options module: the "orvrtopt.so" block's keys, the words of "orvRT_opt" they fill,
// the record's defaults and the storing of one parsed value.
#include "core/scene_data.h"

#include <cstring>

namespace {

// Where each word of the record lives: fields are listed by their first word; the words
// of a multi-word field follow at 4-byte steps (the matrix is 16 doubles over 32 words).
struct Word_span {
    int first;
    std::size_t offset;
    int words;
};

#define SPAN(word, field, words) {word, offsetof(orvRT_opt, field), words}
const Word_span k_spans[] = {
    SPAN(0, engine_0, 1), SPAN(1, engine_1, 1), SPAN(2, options_flag, 1), SPAN(3, fast_updates, 1),
    SPAN(4, engine_4, 1), SPAN(5, engine_5, 1), SPAN(6, material_mapping, 1),
    SPAN(7, material_mapping_count, 1), SPAN(8, render_layer_names, 1), SPAN(9, render_layer_name_count, 1),
    SPAN(10, engine_10, 1), SPAN(11, engine_11, 1), SPAN(12, detailed_indirect_illumination, 1),
    SPAN(13, engine_13, 1), SPAN(14, keep_aspect_ratio, 1), SPAN(15, engine_15, 1),
    SPAN(16, import_transform, 32), SPAN(48, paths, 1), SPAN(49, path_count, 1), SPAN(50, engine_50, 1),
    SPAN(51, engine_51, 1), SPAN(52, render_samples, 1), SPAN(53, render_anti_aliasing_level, 1),
    SPAN(54, render_threads, 1), SPAN(55, render_width, 1), SPAN(56, render_height, 1),
    SPAN(57, render_shadow_quality, 1), SPAN(58, render_sharp_shadows, 1),
    SPAN(59, render_focused_caustics, 1), SPAN(60, render_caustics_quality, 1),
    SPAN(61, renderer_flag_61, 1), SPAN(62, adjust_backplate, 1), SPAN(63, ground_indirect_illumination, 1),
    SPAN(64, region_rendering, 1), SPAN(65, region, 4), SPAN(69, render_filter_size, 1),
    SPAN(70, render_gi_quality, 1), SPAN(71, render_dof_quality, 1), SPAN(72, max_render_time, 1),
    SPAN(73, max_frames, 1), SPAN(74, fps, 1), SPAN(75, render_sharper_texture_filtering, 1),
    SPAN(76, realtime_trace_level, 1), SPAN(77, indirect_trace_level, 1), SPAN(78, use_realtime_renderer, 1),
    SPAN(79, render_output_type, 1), SPAN(80, render_output_alpha, 1), SPAN(81, environment_height, 1),
    SPAN(82, meter_scale, 1), SPAN(83, effects, 1), SPAN(84, bloom_radius, 1), SPAN(85, bloom_intensity, 1),
    SPAN(86, vignetting_intensity, 1), SPAN(87, engine_87, 1), SPAN(88, import_camera, 1),
    SPAN(89, import_record, 11), SPAN(100, import_record_float, 1), SPAN(101, hdri_data, 1),
    SPAN(102, vr_data, 1), SPAN(103, render_layers, 1), SPAN(104, render_layer_int_count, 1),
    SPAN(105, lock_resolution, 1), SPAN(106, no_wait, 1), SPAN(107, animation_rendering, 1),
    SPAN(108, animation_respect_ordering, 1), SPAN(109, animation_begin_time, 1),
    SPAN(110, animation_end_time, 1), SPAN(111, animation_set_time, 1),
    SPAN(112, animation_number_of_frames, 1), SPAN(113, animation_first_frame, 1),
    SPAN(114, animation_last_frame, 1), SPAN(115, animation_filenames, 1), SPAN(116, render_folder, 1),
    SPAN(117, video_filename, 1), SPAN(118, video_format, 1), SPAN(119, video_output, 1),
    SPAN(120, frames_output, 1), SPAN(121, render_depth, 1), SPAN(122, render_normals, 1),
    SPAN(123, render_render_layers, 1), SPAN(124, render_clown, 1), SPAN(125, version, 1),
    SPAN(126, revision, 1), SPAN(127, environment_image, 1), SPAN(128, backplate_image, 1), SPAN(129, engine_129, 1),
    SPAN(130, engine_130, 1), SPAN(131, render_gi_cache_off, 1),
};
#undef SPAN

// Writing order of the block.
const orvRT_opt_key k_keys[] = {
    {"version", ORV_OPT_INT, 125, 0},
    {"revision", ORV_OPT_INT, 126, 0},
    {"camera_above_ground", ORV_OPT_ENGINE, -1, 0},
    {"detailed_indirect_illumination", ORV_OPT_BOOL, 12, 0},
    {"import_transform", ORV_OPT_MATRIX, 16, 0},
    {"meter_scale", ORV_OPT_FLOAT, 82, 0},
    {"animation_respect_ordering", ORV_OPT_BOOL, 108, 0},
    {"fast_updates", ORV_OPT_BOOL, 3, 0},
    {"orv_paths", ORV_OPT_TEXT_LIST, 48, 0},
    {"material_mapping", ORV_OPT_TEXT_LIST, 6, 0},
    {"render_layer_names", ORV_OPT_TEXT_LIST, 8, 0},
    {"hidden", ORV_OPT_ENGINE, -1, 0},
    {"render_samples", ORV_OPT_INT, 52, 0},
    {"render_threads", ORV_OPT_INT, 54, ORV_OPT_ONLY_NONZERO},
    {"render_width", ORV_OPT_INT, 55, 0},
    {"render_height", ORV_OPT_INT, 56, 0},
    {"render_anti_aliasing_level", ORV_OPT_FLOAT, 53, 0},
    {"render_shadow_quality", ORV_OPT_FLOAT, 57, 0},
    {"render_sharp_shadows", ORV_OPT_BOOL, 58, 0},
    {"render_focused_caustics", ORV_OPT_BOOL, 59, 0},
    {"render_caustics_quality", ORV_OPT_FLOAT, 60, 0},
    {"adjust_backplate", ORV_OPT_BOOL, 62, 0},
    {"render_filter_size", ORV_OPT_FLOAT, 69, 0},
    {"render_sharper_texture_filtering", ORV_OPT_BOOL, 75, 0},
    {"render_gi_quality", ORV_OPT_FLOAT, 70, 0},
    {"render_gi_cache_off", ORV_OPT_BOOL, 131, 0},
    {"render_dof_quality", ORV_OPT_FLOAT, 71, 0},
    {"realtime_trace_level", ORV_OPT_INT, 76, ORV_OPT_CLAMP_TRACE},
    {"indirect_trace_level", ORV_OPT_INT, 77, ORV_OPT_ONLY_POSITIVE},
    {"max_frames", ORV_OPT_INT, 73, 0},
    {"max_render_time", ORV_OPT_FLOAT, 72, 0},
    {"fps", ORV_OPT_FLOAT, 74, 0},
    {"environment_height", ORV_OPT_FLOAT, 81, 0},
    {"effects", ORV_OPT_BOOL, 83, 0},
    {"bloom_radius", ORV_OPT_FLOAT, 84, 0},
    {"bloom_intensity", ORV_OPT_FLOAT, 85, 0},
    {"vignetting_intensity", ORV_OPT_FLOAT, 86, 0},
    {"keep_aspect_ratio", ORV_OPT_BOOL, 14, 0},
    {"ground_indirect_illumination", ORV_OPT_BOOL, 63, 0},
    {"hdri_data", ORV_OPT_TEXT, 101, 0},
    {"vr_data", ORV_OPT_TEXT, 102, 0},
    {"render_standalone", ORV_OPT_ENGINE, -1, 0},
    {"lock_resolution", ORV_OPT_BOOL, 105, 0},
    {"render_layers", ORV_OPT_INT_PAIRS, 103, 0},
    {"region_rendering", ORV_OPT_BOOL, 64, 0},
    {"region_sx", ORV_OPT_INT, 65, 0},
    {"region_sy", ORV_OPT_INT, 66, 0},
    {"region_ex", ORV_OPT_INT, 67, 0},
    {"region_ey", ORV_OPT_INT, 68, 0},
    {"no_wait", ORV_OPT_BOOL, 106, 0},
    {"animation_rendering", ORV_OPT_BOOL, 107, 0},
    {"animation_begin_time", ORV_OPT_FLOAT, 109, 0},
    {"animation_end_time", ORV_OPT_FLOAT, 110, 0},
    {"animation_set_time", ORV_OPT_FLOAT, 111, 0},
    {"animation_number_of_frames", ORV_OPT_INT, 112, 0},
    {"animation_first_frame", ORV_OPT_INT, 113, 0},
    {"animation_last_frame", ORV_OPT_INT, 114, 0},
    {"animation_filenames", ORV_OPT_TEXT, 115, 0},
    {"render_folder", ORV_OPT_TEXT, 116, 0},
    {"video_filename", ORV_OPT_TEXT, 117, 0},
    {"video_format", ORV_OPT_INT, 118, 0},
    {"video_output", ORV_OPT_BOOL, 119, 0},
    {"frames_output", ORV_OPT_BOOL, 120, 0},
    {"render_depth", ORV_OPT_BOOL, 121, 0},
    {"render_normals", ORV_OPT_BOOL, 122, 0},
    {"render_render_layers", ORV_OPT_BOOL, 123, 0},
    {"render_clown", ORV_OPT_BOOL, 124, 0},
    {"render_output_type", ORV_OPT_INT, 79, 0},
    {"render_output_alpha", ORV_OPT_INT, 80, 0},
    {"use_realtime_renderer", ORV_OPT_BOOL, 78, 0},
    // Read only: the stored import record that a converter writes into its output.
    {"import_record", ORV_OPT_BOOL, 90, 0},
    {"import_merge_flag1", ORV_OPT_BOOL, 91, 0},
    {"import_merge_flag2", ORV_OPT_BOOL, 92, 0},
    {"import_original_size", ORV_OPT_BOOL, 93, 0},
    {"import_width", ORV_OPT_INT, 94, 0},
    {"import_height", ORV_OPT_INT, 95, 0},
    {"import_up_axis", ORV_OPT_INT, 96, 0},
    {"import_center", ORV_OPT_BOOL, 97, 0},
    {"import_snap_to_ground", ORV_OPT_BOOL, 98, 0},
    {"import_gamma", ORV_OPT_FLOAT, 100, 0},
    {"import_camera", ORV_OPT_TEXT, 88, 0},
};
constexpr int k_read_only_keys = 11;

char* copy_text(const char* text)
{
    return text ? orv_string_dup(text) : nullptr;
}

void free_text_list(char**& list, int& count)
{
    if (list)
        for (int i = 0; i < count; ++i) orv_free(list[i]);
    orv_free(list);
    list = nullptr;
    count = 0;
}

}  // namespace

void* orv_rt_opt_word_address(orvRT_opt* record, int word)
{
    if (!record || word < 0 || word >= ORV_RT_OPT_WORDS) return nullptr;
    for (const Word_span& s : k_spans)
        if (word >= s.first && word < s.first + s.words)
            return reinterpret_cast<char*>(record) + s.offset + static_cast<std::size_t>(word - s.first) * 4;
    return nullptr;
}

void orv_rt_opt_defaults(orvRT_opt* r)
{
    if (!r) return;
    std::memset(static_cast<void*>(r), 0, sizeof(*r));
    r->engine_0 = 1;
    r->options_flag = 1;
    r->fast_updates = 1;
    r->engine_4 = 1;
    r->engine_5 = 1;
    r->keep_aspect_ratio = 1;
    // The import transform starts as zeros: a zero matrix means "not set".
    const double zeros[16] = {};
    r->import_transform = orvMatrix(zeros);
    r->render_samples = 16;
    r->render_anti_aliasing_level = 1.0f;
    r->render_width = -1;
    r->render_height = -1;
    r->render_shadow_quality = 1.0f;
    r->render_sharp_shadows = 1;
    r->render_caustics_quality = 1.0f;
    r->adjust_backplate = 1;
    for (int& v : r->region) v = -1;
    r->render_filter_size = 1.5f;
    r->render_gi_quality = 1.0f;
    r->render_dof_quality = 1.0f;
    r->fps = 25.0f;
    r->realtime_trace_level = 6;
    r->indirect_trace_level = -1;
    r->render_output_type = -1;
    r->render_output_alpha = -1;
    r->bloom_radius = 4.0f;
    r->bloom_intensity = 0.5f;
    r->engine_87 = 1;
    const int import_defaults[11] = {0, 0, 1, 1, 0, -1, -1, 1, 1, 0, 0};
    std::memcpy(r->import_record, import_defaults, sizeof(import_defaults));
    r->animation_end_time = 1.0f;
    r->animation_number_of_frames = 10;
    r->animation_last_frame = 10;
    r->animation_filenames = copy_text("frame.%d.jpg");
    r->render_folder = copy_text("");
    r->video_filename = copy_text("default.mp4");
    r->revision = 1;
    r->engine_130 = 16777215;
}

void orv_rt_opt_release(orvRT_opt* r)
{
    if (!r) return;
    free_text_list(r->material_mapping, r->material_mapping_count);
    free_text_list(r->render_layer_names, r->render_layer_name_count);
    free_text_list(r->paths, r->path_count);
    for (char** text : {&r->import_camera, &r->hdri_data, &r->vr_data, &r->animation_filenames, &r->render_folder, &r->video_filename,
                        &r->environment_image, &r->backplate_image}) {
        orv_free(*text);
        *text = nullptr;
    }
    orv_free(r->render_layers);
    r->render_layers = nullptr;
    r->render_layer_int_count = 0;
}

const orvRT_opt_key* orv_rt_opt_keys(int* count)
{
    if (count) *count = static_cast<int>(sizeof(k_keys) / sizeof(k_keys[0])) - k_read_only_keys;
    return k_keys;
}

const orvRT_opt_key* orv_rt_opt_key_find(const char* key)
{
    if (!key) return nullptr;
    for (const orvRT_opt_key& k : k_keys)
        if (std::strcmp(k.key, key) == 0) return &k;
    return nullptr;
}

int orv_rt_opt_store(orvRT_opt* record, const orvRT_opt_key* key, const void* value, int count)
{
    if (!record || !key || !value) return ORV_ERR_ARGUMENT;
    if (key->kind == ORV_OPT_ENGINE || key->word < 0) return ORV_ERR_UNSUPPORTED;
    void* word = orv_rt_opt_word_address(record, key->word);
    if (!word) return ORV_ERR_ARGUMENT;
    try {
        switch (key->kind) {
        case ORV_OPT_INT:
        case ORV_OPT_BOOL: {
            int v = *static_cast<const int*>(value);
            if (key->kind == ORV_OPT_BOOL) v = v != 0;
            if ((key->rules & ORV_OPT_ONLY_POSITIVE) && v < 0) return ORV_OK;
            if ((key->rules & ORV_OPT_ONLY_NONZERO) && v == 0) return ORV_OK;
            if (key->rules & ORV_OPT_CLAMP_TRACE) v = v < 0 ? 1 : (v > 256 ? 256 : v);
            std::memcpy(word, &v, sizeof(v));
            return ORV_OK;
        }
        case ORV_OPT_FLOAT:
            std::memcpy(word, value, sizeof(float));
            return ORV_OK;
        case ORV_OPT_MATRIX: {
            const orvMatrix& m = *static_cast<const orvMatrix*>(value);
            // A transform that collapses everything is taken as "not set".
            if (!(m.largest_scale_factor() > 1e-10)) return ORV_OK;
            std::memcpy(word, &m, sizeof(m));
            return ORV_OK;
        }
        case ORV_OPT_TEXT: {
            char** slot = static_cast<char**>(word);
            const char* text = *static_cast<const char* const*>(value);
            char* copy = copy_text(text);
            if (text && !copy) return ORV_ERR_MEMORY;
            orv_free(*slot);
            *slot = copy;
            return ORV_OK;
        }
        case ORV_OPT_TEXT_LIST: {
            char*** slot = static_cast<char***>(word);
            int* slot_count = static_cast<int*>(orv_rt_opt_word_address(record, key->word + 1));
            const char* const* texts = static_cast<const char* const*>(value);
            if (count < 0) return ORV_ERR_ARGUMENT;
            char** list = static_cast<char**>(orv_calloc(static_cast<std::uint64_t>(count) + 1, sizeof(char*)));
            if (!list) return ORV_ERR_MEMORY;
            for (int i = 0; i < count; ++i) {
                list[i] = copy_text(texts[i] ? texts[i] : "");
                if (!list[i]) {
                    free_text_list(list, i);
                    return ORV_ERR_MEMORY;
                }
            }
            free_text_list(*slot, *slot_count);
            *slot = list;
            *slot_count = count;
            return ORV_OK;
        }
        case ORV_OPT_INT_PAIRS: {
            int** slot = static_cast<int**>(word);
            int* slot_count = static_cast<int*>(orv_rt_opt_word_address(record, key->word + 1));
            if (count < 0 || count % 2 != 0) return ORV_ERR_ARGUMENT;
            int* ints = static_cast<int*>(orv_malloc(static_cast<std::uint64_t>(count) * sizeof(int)));
            if (!ints) return ORV_ERR_MEMORY;
            std::memcpy(ints, value, static_cast<std::size_t>(count) * sizeof(int));
            orv_free(*slot);
            *slot = ints;
            *slot_count = count;
            return ORV_OK;
        }
        default:
            return ORV_ERR_UNSUPPORTED;
        }
    } catch (...) {
        orv_critical("Storing option \"%s\" failed\n", key->key);
        return ORV_ERR_FAILED;
    }
}

orvRT_opt* orv_rt_opt_get(orvScene* scene)
{
    orvRepository* repository = orv_repository_open(scene, ORV_REPOSITORY_RT_OPT);
    if (!repository) return nullptr;
    auto* record = static_cast<orvRT_opt*>(orv_repository_get_pointer(repository));
    if (record) return record;
    record = static_cast<orvRT_opt*>(orv_malloc(sizeof(orvRT_opt)));
    if (!record) return nullptr;
    orv_rt_opt_defaults(record);
    orv_repository_set_owned(repository, record, [](void* p) {
        auto* r = static_cast<orvRT_opt*>(p);
        orv_rt_opt_release(r);
        orv_free(r);
    });
    return record;
}
