// The builder interface orvScene_api, which both the scene-file parser (live form) and the
// scene writer (file form) speak, and the render object. Slot order is fixed by callers
// that drive the builder by number; see orvScene_api_slot / orvRender_slot in codes.h.
#pragma once

#include <cstddef>
#include <cstdio>
#include "types.h"

// Array parameter values: the engine takes over buffer (allocated with orv_malloc).
struct orvArray_value {
    void* buffer;
    int count;
    int filled;
};

struct orvScene_api {
    int mode = 0;   // ORV_MODE_* bits of the current reading or building

    virtual int print(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;  // 0
    virtual int finish() = 0;                                                              // 1
    virtual int icon(const unsigned char* data, int size) = 0;                             // 2
    virtual int sections(int what, int flags) = 0;                                         // 3
    virtual int matrix(const orvMatrix& m, int flags) = 0;                                 // 4
    virtual int comment(const char* text) = 0;                                             // 5
    virtual int reference(const char* name, int flags) = 0;                                // 6
    virtual int begin_settings() = 0;                                                      // 7
    virtual int end_settings() = 0;                                                        // 8
    virtual int begin_options() = 0;                                                       // 9
    virtual int end_options() = 0;                                                         // 10
    virtual int begin_group(const char* name, int save) = 0;                               // 11
    virtual int end_group() = 0;                                                           // 12
    virtual int begin_light(const char* name) = 0;                                         // 13
    virtual int end_light() = 0;                                                           // 14
    // Live outputs: false (nonzero) when the driver does not exist.
    virtual int add_output(const char* name, const char* driver, const char* channels) = 0; // 15
    virtual int close_output() = 0;                                                        // 16
    // Starts a shader of the named definition; nonzero when the definition is unknown.
    virtual int begin_shader(const char* definition) = 0;                                  // 17
    virtual int begin_instance() = 0;                                                      // 18
    virtual int end_instance() = 0;                                                        // 19
    virtual int begin_material(const char* name) = 0;                                      // 20 name or null
    virtual int end_material() = 0;                                                        // 21
    virtual orvShader* finish_shader() = 0;                                                // 22
    virtual int begin_transform() = 0;                                                     // 23
    virtual int end_transform() = 0;                                                       // 24
    // Makes a pixel buffer (from end_pixel_buffer) the current camera's pixel shader.
    virtual int use_pixel_buffer(void* buffer) = 0;                                        // 25
    // Header lines of a scene file (version, version text); file form only.
    virtual int header(int version, const char* version_text) = 0;                         // 26
    virtual int begin_object(const char* name, int flags) = 0;                             // 27
    virtual int end_object() = 0;                                                          // 28
    virtual int begin_animation(const char* installer, const char* name) = 0;              // 29
    virtual orvAnimation* end_animation() = 0;                                             // 30
    virtual int begin_job_settings() = 0;                                                  // 31
    virtual int end_job_settings() = 0;                                                    // 32
    virtual int begin_geometry(const char* name, int kind) = 0;                            // 33
    virtual int geometry_file(const char* path) = 0;                                       // 34
    virtual int end_geometry() = 0;                                                        // 35
    virtual int trailer() = 0;                                                             // 36 file form: "// End Prismel"
    virtual int spare_37() { return -6; }                                                  // 37
    virtual int spare_38() { return -6; }                                                  // 38
    virtual int spare_39() { return -6; }                                                  // 39
    virtual int begin_camera(const char* name) = 0;                                        // 40
    virtual int end_camera() = 0;                                                          // 41
    virtual orvObject* take_accel() = 0;                                                   // 42
    virtual int begin_accel(const char* name) = 0;                                         // 43 "auto2"
    virtual int build_accel() = 0;                                                         // 44
    virtual int spare_45() { return -6; }                                                  // 45
    virtual int spare_46() { return -6; }                                                  // 46
    virtual int spare_47() { return -6; }                                                  // 47
    // Text attribute ("source file", "model set"); the engine takes value (orv_malloc).
    virtual int text_attribute(const char* name, char* value) = 0;                         // 48
    virtual int end_attribute() = 0;                                                       // 49
    virtual int begin_node(const char* installer, int number) = 0;                         // 50
    virtual int node_parameters(const char* name, int flags) = 0;                          // 51
    virtual int end_node() = 0;                                                            // 52
    virtual int material_shader(int slot, int definition) = 0;                             // 53
    virtual int spare_54() { return -6; }                                                  // 54
    // kind 0: shader definition of the named type ("pixel_buffer" for a pass buffer);
    // name: the definition's own name (e.g. "environment_shader") or null.
    virtual int begin_definition(int kind, const char* definition, const char* name = nullptr) = 0; // 55
    virtual int close_definition(int flags) = 0;                                           // 56
    virtual void* end_pixel_buffer() = 0;                                                  // 57
    virtual int definition_number() = 0;                                                   // 58
    virtual int begin_nested() = 0;                                                        // 59
    virtual int end_nested() = 0;                                                          // 60
    virtual int begin_module(const char* module) = 0;                                      // 61
    virtual int end_module() = 0;                                                          // 62
    virtual int spare_63() { return -6; }                                                  // 63
    virtual int spare_64() { return -6; }                                                  // 64
    virtual int set_mode(int bits, int mask) = 0;                                          // 65
    virtual int end_failed_import(int flags) = 0;                                          // 66
    virtual int progress(const char* text, float fraction) = 0;                            // 67
    virtual int spare_68() { return -6; }                                                  // 68
    virtual int spare_69() { return -6; }                                                  // 69
    virtual int index(int value) = 0;                                                      // 70
    virtual int flags(int value) = 0;                                                      // 71
    // value points at the value of the type; arrays at an orvArray_value.
    virtual int parameter(const char* name, int type, const void* value) = 0;              // 72
    virtual int attach(const char* name, int definition) = 0;                              // 73
    virtual int list_item(int type, const void* value) = 0;                                // 74
    virtual int spare_75() { return -6; }                                                  // 75
    virtual int begin_list(const char* name) = 0;                                          // 76
    virtual int end_list() = 0;                                                            // 77
    virtual ~orvScene_api() = default;
};

// File form: writes scene text to file (owned by the caller unless owns_file).
orvScene_api* orv_scene_api_file(FILE* file, bool owns_file, orvScene* scene);
void orv_scene_api_free(orvScene_api* api);
// Probes a scene file's first bytes: 0 scene, 15 converter output, 5 too short, 12 not a
// scene file, 11 newer than this engine reads, 4 cannot open.
int orv_scene_file_probe(const char* path, int* version);
// Parses scene text (a ".bip" scene, a job file, a ".mtl" material file or converter output)
// from stream, or from the named file when stream is null, driving builder. name is used in
// messages ("name:line: ..."). true on success; on failure the error names file and line.
// The text is read through a window of window bytes (0: 1 MiB) while it is parsed, so a pipe
// is parsed as its writer goes on and the text is never held whole.
bool orv_scene_text_parse(orvScene* scene, const char* name, FILE* stream, orvScene_api* builder,
                          std::size_t window = 0);
bool orv_scene_text_parse_buffer(orvScene* scene, const char* name, const char* text, std::size_t size,
                                 orvScene_api* builder);
// The live form of the builder for scene (the one the render object hands out). It refuses
// (ORV_ERR_LIMIT) a group nested deeper than orv_max_group_depth below the root: deeper
// scenes could not be written to a file that the parser reads back.
orvScene_api* orv_scene_api_live(orvScene* scene);
constexpr int orv_max_group_depth = 48;
// Writes the whole scene (header, options block, settings, cameras, geometry, groups) through
// builder; version 6 scene text or 4 for a job file. 0 on success.
int orv_scene_write(orvScene* scene, orvScene_api* builder, int version, const char* version_text);

// The render object of an engine instance (orv_get_render / orv_get_scene_render).
struct orvRender {
    // Nonzero when this engine is the version code/banner describe; else *error_text
    // (when given) receives the reason.
    virtual bool check_version(int code, const char* banner, const char** error_text) = 0; // 0
    virtual orvScene* scene() = 0;                                                         // 1
    virtual orvOptions* options() = 0;                                                     // 2
    virtual orvScene_api* scene_interface() = 0;                                           // 3
    virtual void set_name(const char* name) = 0;                                           // 4
    virtual void set_scene_name(const char* name) = 0;                                     // 5
    virtual void set_file_name(const char* path) = 0;                                      // 6
    // Parses scene text from stream, or from the named file when stream is null.
    virtual bool read(const char* name, FILE* stream) = 0;                                 // 7
    virtual bool parse() = 0;                                                              // 8 the stored file
    virtual int update(int what) = 0;                                                      // 9 ORV_UPDATE_*
    virtual bool setup() = 0;                                                              // 10
    virtual bool initialise() = 0;                                                         // 11
    virtual int shutdown(int code) = 0;                                                    // 12
    virtual const char* name() = 0;                                                        // 13
    virtual const char* scene_name() = 0;                                                  // 14
    virtual const char* file_name() = 0;                                                   // 15
    virtual orvScene_api* builder() = 0;                                                   // 16
    virtual ~orvRender() = default;
};
