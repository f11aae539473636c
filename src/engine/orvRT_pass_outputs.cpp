// The pass outputs of a final render: the pixel buffer that carries the clown pass and the
// render layers, and the pass files written beside the image (depth, normals, clown pass,
// one file per render layer).
#include "engine/orvRT_progressive.h"

#include <cstdio>
#include <cstring>

#include <orv/orvrender.h>

#include "engine/orvRT_render_job.h"
#include "engine/orvRT_renderer.h"

namespace {

constexpr int MAX_LAYER_NAME = 120;

std::string channel_range(int first, int last)
{
    char text[32];
    std::snprintf(text, sizeof text, "f%d-%d", first, last);
    return text;
}

bool layer_active(orvScene* scene, int index)
{
    return orv_object_render_layer_active(scene, index) != ORV_RENDER_LAYER_NONE;
}

void add_file(orvScene_api* api, const std::string& path, const char* driver, const std::string& channels)
{
    api->add_output(path.c_str(), driver, channels.c_str());
    api->close_output();
}

}  // namespace

std::string orvRT_pass_file_name(const std::string& path, const std::string& suffix)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // A dot before the file name belongs to a folder; one that starts the name is no extension.
    if (dot == std::string::npos || dot <= name_start) return path + suffix;
    return path.substr(0, dot) + suffix;
}

std::string orvRT_sanitise_layer_name(const char* name)
{
    std::string out;
    if (!name) return out;
    for (const char* p = name; *p && out.size() < MAX_LAYER_NAME; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':') out += '_';
        else out += static_cast<char>(c);
    }
    // ".." anywhere could climb out of the render folder once joined with a path.
    for (std::size_t at; (at = out.find("..")) != std::string::npos;) out.replace(at, 2, "_");
    return out;
}

void orvRT_setup_pass_buffer(orvScene* scene, orvScene_api* api, const orvRT_render_job& job)
{
    if (!api) return;
    api->begin_definition(0, "pixel_buffer");
    // The engine's pixel buffer counts the channels itself: the clown colour takes 1-3, every
    // render layer the next four, in the order of the layer numbers.
    const unsigned char on = 1;
    if (job.clown_pass) api->parameter("clown", ORV_TYPE_BOOL, &on);
    if (job.render_layers && orv_object_render_layer_count(scene) > 0)
        api->parameter("render_layers", ORV_TYPE_BOOL, &on);
}

void orvRT_install_pass_outputs(orvScene* scene, orvScene_api* api, orvRT_renderer* renderer,
                                const orvRT_render_job& job, const std::string& output_path)
{
    const orvRT_pass_switches passes{job.depth_pass, job.normal_pass, job.clown_pass, job.render_layers};
    orvRT_install_pass_files(scene, api, renderer ? renderer->options : nullptr, passes, output_path);
}

void orvRT_install_pass_files(orvScene* scene, orvScene_api* api, const orvRT_opt* o,
                              const orvRT_pass_switches& passes, const std::string& output_path)
{
    if (!api) return;
    if (passes.depth) add_file(api, orvRT_pass_file_name(output_path, "_depth.exr"), "exr", "z");
    if (passes.normals) add_file(api, orvRT_pass_file_name(output_path, "_normals.exr"), "exr", "n");
    int next = 1;
    if (passes.clown) {
        add_file(api, orvRT_pass_file_name(output_path, "_clown.png"), "png", channel_range(1, 3));
        next = 4;
    }
    if (!passes.render_layers) return;
    const int count = orv_object_render_layer_count(scene);
    for (int i = 0; i < count; ++i) {
        if (!layer_active(scene, i)) continue;
        const char* name = o && o->render_layer_names && i < o->render_layer_name_count ? o->render_layer_names[i]
                                                                                         : nullptr;
        std::string safe = orvRT_sanitise_layer_name(name);
        std::string suffix;
        if (safe.empty()) {
            char text[32];
            std::snprintf(text, sizeof text, "_layer%d.png", i);
            suffix = text;
        } else {
            suffix = "_" + safe + ".png";
        }
        add_file(api, orvRT_pass_file_name(output_path, suffix), "png", channel_range(next, next + 3));
        next += 4;
    }
}
