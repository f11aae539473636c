// Texture operations of the local render API: the texture files that the materials (and
// lights) of the scene use, resolved on the search paths, and the reload of one file, which
// resets every shader that reads it.
#include "engine/orvRT_local_api.h"

#include <cstring>
#include <string>
#include <vector>

#include <orv/orvrender.h>

#include "engine/orvRT_renderer.h"

namespace {

// Walks groups, objects and lights down to their shader graphs, gathers the texture file names
// found there and can reset the shaders that read one given file. Collector does the walk; the API
// methods differ in whether it starts from a material array or the scene's root group, and in
// whether a file name to reset is set. The two scene-wide methods pause the render loop around the
// walk.
constexpr int MAX_SUBSHADERS = 100;
// Shader graphs are trees; a deeper chain than this is a cycle, not a material.
constexpr int MAX_DEPTH = 64;

// Stores its own copy of name, so the list does not depend on the shader's string. Duplicates are
// kept. A failed allocation drops the name and leaves the earlier entries valid.
void append(orvRT_name_list* list, const char* name)
{
    if (!list || !name) return;
    if (list->count == list->capacity) {
        int capacity = list->capacity + 1024;
        auto** grown = static_cast<char**>(orv_realloc(list->names, sizeof(char*) * capacity));
        if (!grown) return;
        list->names = grown;
        list->capacity = capacity;
    }
    if (char* copy = orv_string_dup(name)) list->names[list->count++] = copy;
}

struct Collector {
    orvScene* scene;
    orvRT_name_list* names;
    const char* reset_name;  // shaders that use this file are reset; null resets nothing
    bool include_lights;

    void shader(orvShader* s, int depth)
    {
        // The top shader is depth 0, so depth 64 is still visited and 65 is cut off.
        if (!s || depth > MAX_DEPTH) return;
        for (int i = 0; i < MAX_SUBSHADERS; ++i)
            if (orvShader* sub = orv_get_subshader(s, i)) shader(sub, depth + 1);
        const char* name = nullptr;
        int type = 0, offset = 0, size = 0;
        bool can_carry = false;
        for (int i = 0; orv_shader_parameter_data(s, i, &name, &type, &offset, &size, &can_carry); ++i) {
            const char* at = reinterpret_cast<const char*>(s) + offset;
            if (type == ORV_TYPE_SHADER_LIST) {
                orvShader* const* list = nullptr;
                std::int32_t count = 0;
                // A list parameter is a pointer followed directly by a 32-bit count, so with
                // 8-byte pointers the count sits at offset + 8. memcpy reads both without assuming
                // any alignment.
                std::memcpy(&list, at, sizeof list);
                std::memcpy(&count, at + sizeof list, sizeof count);
                for (int k = 0; list && k < count; ++k) shader(list[k], depth + 1);
            } else if (type == ORV_TYPE_SHADER) {
                orvShader* referenced = nullptr;
                std::memcpy(&referenced, at, sizeof referenced);
                shader(referenced, depth + 1);
            }
        }
        int count = 0;
        if (!orv_call_info_shader(nullptr, s, ORV_SI_TEXTURE_COUNT, &count) || count <= 0) return;
        std::vector<const char*> files(static_cast<std::size_t>(count), nullptr);
        if (!orv_call_info_shader(nullptr, s, ORV_SI_TEXTURE_NAMES, files.data())) return;
        bool reset = false;
        for (const char* file : files) {
            if (!file) continue;
            append(names, file);
            if (reset_name && std::strcmp(reset_name, file) == 0) reset = true;
        }
        // Done after the loop, when all names are copied, so a shader that uses the file in
        // several slots is reset once per visit. Its subshaders were handled before it.
        if (reset) orv_call_exit_shader(scene, s);
    }

    void material(orvMaterial* m)
    {
        if (m) shader(m->shader, 0);
    }

    void object(orvObject* o)
    {
        if (!o) return;
        if ((o->flags & ORV_OBJECT_INSTANCE) && o->owner) o = o->owner;
        // A material array takes precedence over the single material; null entries in it are
        // skipped by material().
        if (o->materials && o->material_count > 0) {
            for (int k = 0; k < o->material_count; ++k) material(o->materials[k]);
        } else {
            material(o->material);
        }
    }

    void group(orvGroup* g, int depth)
    {
        if (!g || depth > MAX_DEPTH) return;
        for (orvGroup_item* i = g->items; i; i = i->next) {
            if (orvGroup* sub = i->group()) group(sub, depth + 1);
            else if (orvObject* o = i->object()) object(o);
            else if (orvLight* l = i->light(); l && include_lights && l->material) material(l->material);
        }
    }
};

}  // namespace

// With a texture_name, the shaders using that file are also reset. names may be null when only the
// reset is wanted, since append ignores a null list.
void orvRT_local_api::collect_textures(int count, orvMaterial* const* materials, orvRT_name_list* names,
                                       const char* texture_name)
{
    if (!initialised("collect_textures") || !materials) return;
    Collector collector{scene, names, texture_name, false};
    for (int i = 0; i < count; ++i) collector.material(materials[i]);
}

int orvRT_local_api::get_texture_list(orvRT_name_list* names, bool include_lights)
{
    if (!queue_ready("get_texture_list") || !names) return 0;
    pause(true, true);
    // Raw names go into a private list first, so that path lookup and its warnings run after the
    // loop has resumed.
    orvRT_name_list found;
    Collector collector{scene, &found, nullptr, include_lights};
    collector.group(orv_scene_hierarchy_get(scene), 0);
    if (const char* backplate = get_backplate_image()) append(&found, backplate);
    // A paused loop still dispatches: the name is read through its locked copy.
    const char* environment = get_environment_image();
    if (environment && *environment && std::strcmp(environment, "none") != 0) append(&found, environment);
    pause(false, false);

    for (int i = 0; i < found.count; ++i) {
        char resolved[4096];
        if (orv_fpath(found.names[i], resolved, sizeof resolved)) {
            append(names, resolved);
        } else {
            orv_warning("Could not find texture %s\n", found.names[i]);
            append(names, found.names[i]);
        }
    }
    orvRT_name_list_clear(&found);
    // names is not cleared first, so the result includes entries the caller already had: 2 before
    // and 3 found give 5.
    return names->count;
}

bool orvRT_local_api::reload_texture(const char* file_name)
{
    if (!queue_ready("reload_texture") || !file_name) return false;
    pause(true, true);
    orvRT_name_list collected;
    // The reset happens during this walk; the collected names are a by-product. file_name is
    // compared byte for byte with what a shader reports, so a differently spelled path resets
    // nothing.
    Collector collector{scene, &collected, file_name, true};
    collector.group(orv_scene_hierarchy_get(scene), 0);
    // Freeing drops the cache's reference and the caller's: take one first, or a shader's
    // share would go and the image be destroyed twice.
    if (orv_image_find(scene, file_name))
        if (orvImage* image = orv_image_load(scene, file_name, true)) orv_image_free(scene, image, true);
    pause(false, false);
    update_scene();
    orvRT_name_list_clear(&collected);
    return true;
}
