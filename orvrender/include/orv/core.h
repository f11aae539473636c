// Start and end of an engine instance, the render object, scene queries (orv_info codes),
// options, repositories, status, progress, mode, stop and save requests, icons.
// Several engine instances may live in one process; each owns one scene. Search paths,
// verbosity and the message sink are process-wide.
#pragma once

#include <cstdint>

struct orvEngine;
struct orvScene;
struct orvRay;
struct orvRender;
struct orvOptions;
struct orvMaterial;
struct orvRepository;

bool orv_cpu_has_sse2();
// flags: 0. Null on failure (reported).
orvEngine* orv_init(int flags);
// Ends the instance and frees its scene; 0 on success.
int orv_exit(orvEngine* engine, int flags);
orvRender* orv_get_render(orvEngine* engine);
orvRender* orv_get_scene_render(orvScene* scene);  // the same object as orv_get_render
void orv_free_render(orvRender* render);
orvScene* orv_engine_scene(orvEngine* engine);

// Keeps the named built-in module from running in this scene ("orvrtopt.so": the parser
// skips the options block while it is listed).
void orv_no_load_shared_library(orvScene* scene, const char* module);
void orv_remove_no_load_shared_library(orvScene* scene, const char* module);
bool orv_shared_library_blocked(orvScene* scene, const char* module);

// Queries by code (ORV_INFO_*). The pointer form returns engine-owned data: 12 the options
// record, 9 the first light, 0 three doubles, 512 six doubles, 2/4/5/8 an int, 7 a double;
// null for an unknown code. The copying form writes the value into out (0 on failure).
void* orv_info(orvScene* scene, int code);
int orv_info(orvScene* scene, int code, void* out);
int orv_info(orvScene* scene, int code, int* first, int* second);
void* orv_info(orvRay* ray, int code);

orvOptions* orv_options_get(orvScene* scene);
// Copies record into the scene's options (when it is not the scene's own) and applies it.
int orv_options_update(orvScene* scene, const orvOptions* record);
int orv_render_update(orvScene* scene);
void orv_options_defaults(orvOptions* record);

// Named pointers kept by the scene; the program owns what they point to.
orvRepository* orv_repository_open(orvScene* scene, const char* name);
void* orv_repository_get_pointer(orvRepository* repository);
void orv_repository_set_pointer(orvRepository* repository, void* pointer);
void orv_repository_close(orvRepository* repository);

struct orvStatus_info {
    std::uint64_t memory;   // bytes in use (first field)
    float fraction;         // 0..1
    char text[64];
    double time;            // > 0 replaces the elapsed time
    int threads;
    double elapsed;
    // Seconds still to go at the rate measured since the current progress began at 0;
    // negative while there is no rate yet (nothing done, or the work is finished).
    double remaining;
};
int orv_get_status(orvScene* scene, orvStatus_info* out);

void orv_progress_set(orvScene* scene, float fraction);
float orv_progress_get(orvScene* scene);
void orv_mode_set(orvScene* scene, const char* mode);
const char* orv_mode_get(orvScene* scene);  // null when none

void orv_stop_request(orvScene* scene);
int orv_stop_requested(orvScene* scene);
void orv_stop_request_clear(orvScene* scene);
void orv_save_request(orvScene* scene);
void orv_save_request_clear(orvScene* scene);
bool orv_save_requested(orvScene* scene);
void orv_rendering_done(orvScene* scene, bool done = true);
bool orv_rendering_is_done(orvScene* scene);
void orv_set_render_time(orvScene* scene, double seconds);
double orv_get_render_time(orvScene* scene);
bool orv_network_rendering_done(orvScene* scene);

// Icons: data = the byte '0' followed by PNG bytes. The engine keeps its own copy.
int orv_icon_set(orvScene* scene, const unsigned char* data, int size);
const unsigned char* orv_icon_get(orvScene* scene, int* size);
const unsigned char* orv_icon_get(orvMaterial* material, int* size);
int orv_icon_set(orvMaterial* material, const unsigned char* data, int size);
// Gives material the icon of the material file it came from when it has none.
int orv_icon_make(orvMaterial* material, const unsigned char* data, int size);

// Engine copy of a text, freed with orv_free (or free).
char* orv_string_dup(const char* text);
