// The real-time renderer's camera manager, scene writers and snapshot target over this
// program's own modules (orvRT_cameras, the scene, job and OBJ writers, the parameter
// snapshots). The dispatcher drives them on render thread 0 between two frames.
#include <new>

#include <orv/orvrender.h>

#include "engine/orvRT_cameras.h"
#include "engine/orvRT_export_obj.h"
#include "engine/orvRT_param_tree.h"
#include "engine/orvRT_preferences.h"
#include "engine/orvRT_renderer.h"
#include "engine/orvRT_scene_file.h"

namespace {

// Scene and cameras are looked up through the renderer on each call, so the object holds no scene
// pointer that could go stale. The renderer is borrowed and must outlive it.
class Cameras final : public orvRT_camera_target {
public:
    explicit Cameras(orvRT_renderer* owner) : renderer(owner) {}

    void set_active(const PCameraRecord* record) override
    {
        if (record) cameras.apply_active(renderer->scene, *record);
    }
    void set(const char* name, const PCameraRecord* record, int copy_environment) override
    {
        if (name && record) cameras.apply_named(renderer->scene, nullptr, name, *record, copy_environment != 0);
    }
    bool use(const char* name) override { return cameras.use_camera(renderer->scene, name); }
    bool has_own_environment(const char* name) override
    {
        // A null name or a camera the scene does not know answers false, the same as a camera
        // without the flag.
        orvCamera* c = name ? orv_camera_get(renderer->scene, name) : nullptr;
        return c && (c->flags & ORV_CAMERA_OWN_ENVIRONMENT);
    }
    void remove(const char* name) override { orvRT_cameras::remove_camera(renderer->scene, name); }
    void set_environment(const char* name, bool own) override
    {
        cameras.set_own_environment(renderer->scene, name, own);
    }
    void update() override
    {
        // Takes the image size from the scene's options, and leaves the cameras alone when there
        // are none; resize below uses the size it is handed instead.
        if (orvOptions* o = orv_options_get(renderer->scene))
            orvRT_cameras::update_aspect(renderer->scene, o->width, o->height);
    }
    void resize(int width, int height) override { orvRT_cameras::update_aspect(renderer->scene, width, height); }
    bool restore_last_active() override { return cameras.restore_last_active(renderer->scene); }
    // Uses plain delete, so a record carried by a command must have been allocated with new; null
    // is harmless.
    void free_record(PCameraRecord* record) override { delete record; }

private:
    orvRT_renderer* renderer;
    orvRT_cameras cameras;
};

class Writers final : public orvRT_scene_writers {
public:
    explicit Writers(orvRT_renderer* owner) : renderer(owner) {}

    int save_scene_file(orvScene* scene, const char* path) override
    {
        // The writer functions return true for success while the interface returns 0 for it, hence
        // the conversion here and in the two methods below.
        return orvRT_save_scene_file(context(scene), path) ? ORV_OK : ORV_ERR_FAILED;
    }
    int export_obj(orvScene* scene, const char* path) override
    {
        return orvRT_export_obj(scene, nullptr, path) ? ORV_OK : ORV_ERR_FAILED;
    }
    int write_job_file(orvScene* scene, const char* path, bool background) override
    {
        return orvRT_write_job_file(context(scene), path, background) ? ORV_OK : ORV_ERR_FAILED;
    }

private:
    // Built anew for each write, so the file gets the settings as they stand at that moment. The
    // job and the version text are pointers into the renderer, not copies: use the context before
    // either changes, and don't store it.
    orvRT_writer_context context(orvScene* scene) const
    {
        const orvRT_renderer& r = *renderer;
        orvRT_writer_context ctx;
        ctx.scene = scene;
        ctx.options = r.options;
        ctx.job = &r.render_job;
        ctx.version_text = r.version_text.c_str();
        ctx.program_path = r.program_path;
        ctx.fast_updates = r.fast_updates != 0;
        ctx.adjust_backplate = r.adjust_backplate != 0;
        ctx.environment_height = r.environment_height;
        ctx.gain = r.brightness;
        ctx.gamma = r.gamma;
        ctx.indirect_depth = r.render_job.gi_bounces;
        // Source and target are pushed in the same round, so entry i of both lists belongs to one
        // mapping; skipping only one of them would shift all later pairs.
        for (int i = 0; i < r.mappings.count(); ++i) {
            ctx.mapping_sources.push_back(r.mappings.sources.names[i]);
            ctx.mapping_targets.push_back(r.mappings.targets.names[i]);
        }
        // Without preferences or a folder in them, the context keeps its default folder.
        if (r.preferences && r.preferences->bipfilesfolder) ctx.scene_files_folder = r.preferences->bipfilesfolder;
        return ctx;
    }

    orvRT_renderer* renderer;
};

class Params final : public orvRT_param_target {
public:
    explicit Params(orvRT_renderer* owner) : renderer(owner) {}

    void apply_list(orvRT_param_list* list) override { orvRT_write_module_params(list); }
    void free_list(orvRT_param_list* list) override { orvRT_free_module_params(list); }
    int apply_tree(orvRT_param_tree* tree) override
    {
        // Both start false, so an outcome the call does not report counts as not having happened.
        bool light_involved = false, light_replaced = false;
        orvRT_apply_shader_params(renderer->scene, tree, nullptr, &light_involved, &light_replaced);
        // Independent bits: both flags set give 1 | 2 = 3, neither gives 0, so callers must test
        // bits rather than compare values.
        return (light_involved ? ORV_RT_TREE_MADE_LIGHT : 0) | (light_replaced ? ORV_RT_TREE_REPLACED_LIGHT : 0);
    }
    void free_tree(orvRT_param_tree* tree) override { orvRT_free_shader_params(tree); }

private:
    orvRT_renderer* renderer;
};

}  // namespace

orvRT_camera_target* orvRT_make_cameras(orvRT_renderer* renderer)
{
    // Running out of memory yields null instead of an exception, which the renderer treats as a
    // missing part.
    return renderer ? new (std::nothrow) Cameras(renderer) : nullptr;
}

orvRT_scene_writers* orvRT_make_scene_writers(orvRT_renderer* renderer)
{
    return renderer ? new (std::nothrow) Writers(renderer) : nullptr;
}

orvRT_param_target* orvRT_make_param_target(orvRT_renderer* renderer)
{
    return renderer ? new (std::nothrow) Params(renderer) : nullptr;
}
