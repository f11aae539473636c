// The real-time options record "orvRT_opt" (132 words, kept in the scene repository of that
// name) and the options module's key table: which key of an "orvrtopt.so" block fills which
// word. The program and the options module share this layout word for word. Numbers take one
// 32-bit word each; a text or list word holds a pointer, so its field is pointer-sized and
// the words after it keep their numbers (orv_rt_opt_word_address gives a word's address).
#pragma once

#include <cstddef>
#include <cstdint>
#include "types.h"

struct orvScene;

struct orvRT_opt {
    int engine_0, engine_1, options_flag;        // 0..2  defaults 1, 0, 1
    int fast_updates;                            // 3  "fast_updates"
    int engine_4, engine_5;                      // 4, 5
    char** material_mapping;                     // 6  "material_mapping": source, target, ...
    int material_mapping_count;                  // 7  number of texts
    char** render_layer_names;                   // 8  "render_layer_names"
    int render_layer_name_count;                 // 9
    int engine_10, engine_11;                    // 10, 11
    int detailed_indirect_illumination;          // 12
    int engine_13;                               // 13
    int keep_aspect_ratio;                       // 14
    int engine_15;                               // 15
    orvMatrix import_transform;                  // 16..47 "import_transform"
    char** paths;                                // 48 "orv_paths"
    int path_count;                              // 49
    int engine_50, engine_51;                    // 50, 51
    int render_samples;                          // 52
    float render_anti_aliasing_level;            // 53
    int render_threads;                          // 54
    int render_width, render_height;             // 55, 56
    float render_shadow_quality;                 // 57
    int render_sharp_shadows;                    // 58
    int render_focused_caustics;                 // 59
    float render_caustics_quality;               // 60
    int renderer_flag_61;                        // 61
    int adjust_backplate;                        // 62
    int ground_indirect_illumination;            // 63
    int region_rendering;                        // 64
    int region[4];                               // 65..68 sx, sy, ex, ey
    float render_filter_size;                    // 69
    float render_gi_quality;                     // 70
    float render_dof_quality;                    // 71
    float max_render_time;                       // 72
    int max_frames;                              // 73
    float fps;                                   // 74
    int render_sharper_texture_filtering;        // 75
    int realtime_trace_level;                    // 76
    int indirect_trace_level;                    // 77
    int use_realtime_renderer;                   // 78
    int render_output_type;                      // 79
    int render_output_alpha;                     // 80
    float environment_height;                    // 81
    float meter_scale;                           // 82
    int effects;                                 // 83
    float bloom_radius;                          // 84
    float bloom_intensity;                       // 85
    float vignetting_intensity;                  // 86
    int engine_87;                               // 87
    char* import_camera;                         // 88 camera name of the stored import record
    int import_record[11];                       // 89..99 stored import parameters
    float import_record_float;                   // 100
    char* hdri_data;                             // 101
    char* vr_data;                               // 102
    int* render_layers;                          // 103 pairs (object id, layer)
    int render_layer_int_count;                  // 104 number of integers
    int lock_resolution;                         // 105
    int no_wait;                                 // 106
    int animation_rendering;                     // 107
    int animation_respect_ordering;              // 108 (engine display flag)
    float animation_begin_time;                  // 109
    float animation_end_time;                    // 110
    float animation_set_time;                    // 111
    int animation_number_of_frames;              // 112
    int animation_first_frame;                   // 113
    int animation_last_frame;                    // 114
    char* animation_filenames;                   // 115
    char* render_folder;                         // 116
    char* video_filename;                        // 117
    int video_format;                            // 118
    int video_output;                            // 119
    int frames_output;                           // 120
    int render_depth;                            // 121
    int render_normals;                          // 122
    int render_render_layers;                    // 123
    int render_clown;                            // 124
    int version;                                 // 125
    int revision;                                // 126
    // The environment image and backplate a scene is set up with, when set (null: the
    // environment shader's own); engine copies like the other texts.
    char* environment_image;                     // 127
    char* backplate_image;                       // 128
    int engine_129;                              // 129
    int engine_130;                              // 130 16777215
    int render_gi_cache_off;                     // 131 "render_gi_cache_off"
};

// Address of word n (0..131) of the record, null out of range.
void* orv_rt_opt_word_address(orvRT_opt* record, int word);
// Defaults of a record made when the scene has none.
void orv_rt_opt_defaults(orvRT_opt* record);
// Frees the record's engine-owned texts and lists (not the record).
void orv_rt_opt_release(orvRT_opt* record);

// Value kinds of the options block.
enum orvRT_opt_kind {
    ORV_OPT_INT,          // one int word
    ORV_OPT_BOOL,         // one flag word
    ORV_OPT_FLOAT,        // one float word
    ORV_OPT_MATRIX,       // 16 doubles at the word (only when its scale > 1e-10)
    ORV_OPT_TEXT,         // text pointer word (engine copy)
    ORV_OPT_TEXT_LIST,    // list pointer word + count word after it
    ORV_OPT_INT_PAIRS,    // int array pointer word + int count word after it
    ORV_OPT_ENGINE        // kept by the engine, not in the record
};

// Rules applied while reading a value.
constexpr int ORV_OPT_CLAMP_TRACE = 1;     // negative → 1, > 256 → 256
constexpr int ORV_OPT_ONLY_POSITIVE = 2;   // ignored when < 0
constexpr int ORV_OPT_ONLY_NONZERO = 4;    // ignored when 0

struct orvRT_opt_key {
    const char* key;
    orvRT_opt_kind kind;
    int word;             // first word; -1 for engine-kept values
    int rules;            // ORV_OPT_* rules
};

// The keys the scene writer writes, in writing order; count in *count. The stored import
// record's keys are read (orv_rt_opt_key_find) but never written: only converters write them.
const orvRT_opt_key* orv_rt_opt_keys(int* count);
// Null for an unknown key.
const orvRT_opt_key* orv_rt_opt_key_find(const char* key);
// Stores one parsed value: value points at int / float / orvMatrix / const char* / an
// orvArray_value of texts or ints (the record takes over texts as copies). 0 on success.
int orv_rt_opt_store(orvRT_opt* record, const orvRT_opt_key* key, const void* value, int count);
// The record in the scene's "orvRT_opt" repository, created with defaults when absent; the
// scene frees it (texts included) when it ends.
orvRT_opt* orv_rt_opt_get(orvScene* scene);
