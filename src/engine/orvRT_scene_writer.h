// The scene content writer: cameras, geometry, groups with their objects, instances, nodes
// and shaded items, every material as a shader definition tree, through the file form of
// the engine's definition interface. The scene file, job file and material file writers
// (orvRT_scene_file.h, orvRT_material_file.h) call it on the render thread.
#pragma once

#include <string>
#include <vector>

#include <orv/orvrender.h>

struct orvRT_render_job;

// What the writers read from the renderer: its options record, its render-job copy and the
// few switches it keeps itself. The renderer fills one from its own state for each file.
struct orvRT_writer_context {
    orvScene* scene = nullptr;
    orvRT_opt* options = nullptr;               // the scene's "orvRT_opt" record
    const orvRT_render_job* job = nullptr;      // the render-job copy
    orvRay* primary_ray = nullptr;              // the primary ray of thread 0
    const char* version_text = "";              // the render API's version text
    bool fast_updates = false;
    bool adjust_backplate = true;
    float environment_height = 0.1f;
    float gain = 1.0f, gamma = 1.0f;            // display gain and gamma
    int indirect_depth = 1;                     // the renderer's indirect depth
    std::vector<std::string> mapping_sources;   // the two material-mapping lists
    std::vector<std::string> mapping_targets;
    bool network_rendering = false;
    bool master_without_threads = false;
    std::string scene_files_folder;             // "bipfilesfolder": where "q.ext" lives
    std::string program_path;                   // the executable a background render starts
};

// Writes the whole content: engine settings, cameras, geometry, groups.
void orvRT_write_scene_content(orvScene_api* api, const orvRT_writer_context& ctx, bool job_mode);
void orvRT_write_engine_settings(const orvRT_writer_context& ctx, orvScene_api* api);
void orvRT_write_cameras(const orvRT_writer_context& ctx, orvScene_api* api, bool job_mode);
void orvRT_write_geometry(orvScene* scene, orvScene_api* api);
void orvRT_write_group(orvGroup* group, const orvRT_writer_context& ctx, orvScene_api* api, bool job_mode,
                       int* counter, int total);
int orvRT_count_group_items(orvGroup* group);
// extra: a further transform for the object (an instance written as its source), or null.
void orvRT_write_object(orvScene_api* api, orvObject* object, int flag, orvScene* scene, const orvMatrix* extra);
void orvRT_write_instance(const orvRT_writer_context& ctx, orvScene_api* api, orvObject* instance, bool job_mode);
void orvRT_write_node(orvScene_api* api, orvAnimation* node);
void orvRT_write_shaded_item(orvScene_api* api, orvScene* scene, orvLight* item);
// Writes the shader and everything it refers to; returns the definition number (0 when
// nothing was written).
int orvRT_write_shader(orvScene_api* api, orvScene* scene, orvShader* shader, const char* name);
// The items of the render settings' "hidden" list: marked materials that are saved.
void orvRT_write_hidden_materials(orvScene* scene, orvScene_api* api);
