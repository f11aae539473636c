// Writes the scene database through a builder (normally the file form): header, icon,
// the realtime options block, settings, cameras, geometry definitions and the hierarchy
// with its objects, materials as shader trees and nodes, in the order the parser reads.
#include "bip/scene_text.h"
#include "material/shader_registry.h"
#include "scene/scene_db.h"

#include <cstring>
#include <set>

namespace {

// Turns the scene into a sequence of builder calls. The three pointers are borrowed and never
// released here. Shaders are linked by the numbers that write_shader returns; objects refer to
// shared geometry by name.
struct Writer {
    orvScene* scene;
    Scene_db* db;
    orvScene_api* api;

    // Works depth first: every shader this one uses is written and numbered before its own
    // definition opens. Returns the number given by close_definition, and callers take 0 to mean
    // no shader. Nothing is remembered between calls, so a shader reached along two paths is
    // written twice, with a number for each.
    int write_shader(orvShader* s)
    {
        // Referenced shaders and sub-shaders are written first, as nested definitions.
        const orvShader_definition* def = s->definition;
        // All three are indexed by parameter, so the second loop can look up what the first one
        // wrote. If parameter 2 refers to a shader that was numbered 5, refs[2] becomes 5 and is
        // later passed by address.
        std::vector<int> refs(def->parameter_count, 0), subs(def->parameter_count, 0);
        std::vector<std::vector<int>> lists(def->parameter_count);
        for (int i = 0; i < def->parameter_count; ++i) {
            const orvParameter_description& d = def->parameters[i];
            void* p = orv_shader_parameter_address(s, i);
            if (d.type == ORV_TYPE_SHADER && *static_cast<orvShader**>(p)) refs[i] = write_shader(*static_cast<orvShader**>(p));
            if (d.type == ORV_TYPE_SHADER_LIST) {
                auto* a = static_cast<orvArray_value*>(p);
                // Null entries are dropped, so the written list can be shorter than the array: A,
                // null, B with numbers 4 and 6 gives the list 4, 6.
                for (int k = 0; k < a->count; ++k)
                    if (orvShader* e = static_cast<orvShader**>(a->buffer)[k]) lists[i].push_back(write_shader(e));
            }
            // A sub-shader does not depend on the parameter's type, so a plain float can have both
            // its own constant and a shader attached.
            if (orvShader* sub = orv_get_subshader(s, i)) subs[i] = write_shader(sub);
        }
        // No other definition may open from here to close_definition, which is why the loop below
        // uses only the numbers already collected.
        api->begin_definition(0, def->name, s->name);
        for (int i = 0; i < def->parameter_count; ++i) {
            const orvParameter_description& d = def->parameters[i];
            if (d.type == ORV_TYPE_INTERNAL_8 || d.type == ORV_TYPE_INTERNAL_19 || d.name[0] == '_') continue;
            if (orv_builtin_parameter_role(def, i) != ORV_PARAMETER_OWN) continue;
            void* p = orv_shader_parameter_address(s, i);
            if (d.type == ORV_TYPE_TEXT) {
                if (const char* t = *static_cast<char**>(p)) api->parameter(d.name, d.type, t);
            } else if (d.type == ORV_TYPE_SHADER) {
                if (refs[i]) api->parameter(d.name, d.type, &refs[i]);
            } else if (d.type == ORV_TYPE_SHADER_LIST) {
                if (!lists[i].empty()) {
                    api->begin_list(d.name);
                    for (int n : lists[i]) api->list_item(ORV_TYPE_SHADER, &n);
                    api->end_list();
                }
            } else if (d.type & ORV_TYPE_ARRAY) {
                // Empty arrays are left out, as are null texts, null shaders and lists with no
                // entries. Plain values in the last branch are written without comparing them to a
                // default.
                if (static_cast<orvArray_value*>(p)->count > 0) api->parameter(d.name, d.type, p);
            } else {
                api->parameter(d.name, d.type, p);
            }
            // The attachment follows the constant of the same name, and is made even when that
            // constant was left out above.
            if (subs[i]) api->attach(d.name, subs[i]);
        }
        if (s->attributes) api->parameter("attribute", ORV_TYPE_TEXT, s->attributes);
        return api->close_definition(1);
    }

    // The shader definitions land inside the material block, because write_shader runs while the
    // arguments of material_shader are evaluated. Slot 0 takes the main shader and slot 1 the
    // second one.
    void write_material(orvMaterial* m)
    {
        api->begin_material(m->name);
        if (m->shader) api->material_shader(0, write_shader(m->shader));
        if (m->second_shader) api->material_shader(1, write_shader(m->second_shader));
        api->end_material();
    }

    // Follows the next links from the given item to the end of the chain. An animation without an
    // installer is passed over, since the installer supplies the parameter layout needed to read
    // its data.
    void write_nodes(orvGroup_item* first)
    {
        for (orvGroup_item* i = first; i; i = i->next) {
            orvAnimation* a = i->animation();
            if (!a || (a->flags & ORV_ANIMATION_DELETED) || !a->installer) continue;
            api->begin_node(a->installer_name, a->id);
            const char* name = nullptr;
            int type = 0, offset = 0, size = 0;
            // The installer is asked for parameter 0, 1, 2 and so on until it reports no more.
            // Each offset is in bytes from the start of the data block, so a float at offset 12 is
            // read from data + 12.
            for (int k = 0; orv_parameter_data(a->installer, k, &name, &type, &offset, &size); ++k) {
                const unsigned char* v = static_cast<const unsigned char*>(a->data) + offset;
                // The record holds the times as the program last set them.
                if (type == ORV_TYPE_FLOAT && !std::strcmp(name, "start_time"))
                    v = reinterpret_cast<const unsigned char*>(&a->start_time);
                else if (type == ORV_TYPE_FLOAT && !std::strcmp(name, "duration"))
                    v = reinterpret_cast<const unsigned char*>(&a->duration);
                // Only the type label changes for a BOOL; the pointer still leads to the same
                // bytes. The data block must therefore keep its flags as whole ints, unlike the
                // one-byte flags passed as ORV_TYPE_BOOL elsewhere.
                api->parameter(name, type == ORV_TYPE_BOOL ? ORV_TYPE_INT : type, v);
            }
            if (a->text && *a->text) api->parameter("text", ORV_TYPE_TEXT, a->text);
            // An order of -1 means none was set, the same convention as the index of objects and
            // groups.
            if (a->order != -1) api->parameter("order", ORV_TYPE_INT, &a->order);
            api->end_node();
        }
    }

    // Writes only the contents. The caller opens and closes the geometry, so this serves both the
    // named shared definitions and the unnamed geometry inside an object.
    void write_geometry(const orvGeometry* g)
    {
        if (g->flags & ORV_OBJECT_HIDDEN) {
            std::uint8_t t = 1;
            api->parameter("hidden", ORV_TYPE_BOOL, &t);
        }
        // Wraps a vector's storage in a temporary array value without copying it. The const_cast
        // is needed only because the buffer field is not const; the vector keeps the memory.
        auto array = [&](const char* name, int type, const void* data, std::size_t count) {
            if (!count) return;
            orvArray_value a{const_cast<void*>(data), static_cast<int>(count), static_cast<int>(count)};
            api->parameter(name, type | ORV_TYPE_ARRAY, &a);
        };
        if (!g->file.empty()) api->parameter("file", ORV_TYPE_TEXT, g->file.c_str());
        array("vertices", ORV_TYPE_FLOAT, g->vertices.data(), g->vertices.size());
        array("triangles", ORV_TYPE_INT, g->triangles.data(), g->triangles.size());
        array("normals", ORV_TYPE_FLOAT, g->normals.data(), g->normals.size());
        array("uv", ORV_TYPE_FLOAT, g->uv.data(), g->uv.size());
        array("materials", ORV_TYPE_INT, g->materials.data(), g->materials.size());
    }

    void write_object(orvObject* o)
    {
        if (o->flags & ORV_OBJECT_DELETED) return;
        // The hidden and instance bits are masked out of the flags. Hidden goes out as a parameter
        // of its own just below.
        api->begin_object(o->name, o->flags & ~(ORV_OBJECT_HIDDEN | ORV_OBJECT_INSTANCE));
        if (o->flags & ORV_OBJECT_HIDDEN) {
            std::uint8_t t = 1;
            api->parameter("hidden", ORV_TYPE_BOOL, &t);
        }
        if (o->index != -1) api->index(o->index);
        // An object with a named owner is written as a reference, so shared geometry is not
        // repeated. If the owner is missing or has no name, the object's geometry is written in
        // place.
        if (o->owner && o->owner->name) {
            api->reference(o->owner->name, 0);
        } else if (o->geometry) {
            api->begin_geometry(nullptr, 0);
            write_geometry(o->geometry);
            api->end_geometry();
        }
        for (int k = 0; k < o->material_count; ++k)
            if (o->materials[k] && !(o->materials[k]->flags & ORV_MATERIAL_NOT_SAVED)) write_material(o->materials[k]);
        write_nodes(o->animations);
        // Both matrices go out through the same call and only their order tells them apart. An
        // identity local matrix is therefore still written when an additional one follows; without
        // it the additional matrix would come first and look like the local one.
        if (!o->transform.local.is_identity() || o->transform.has_additional) api->matrix(o->transform.local, 0);
        if (o->transform.has_additional) api->matrix(o->transform.additional, 0);
        api->end_object();
    }

    // The root is entered at depth 0, and items are written down to depth 64. A group whose
    // contents would be at depth 65 still gets its opening, transforms and end, but no items.
    void write_group_items(orvGroup* g, int depth)
    {
        if (depth > 64) return;
        for (orvGroup_item* i = g->items; i; i = i->next) {
            switch (i->type) {
            case ORV_ITEM_OBJECT:
            case ORV_ITEM_INSTANCE: write_object(i->object()); break;
            case ORV_ITEM_GROUP: {
                orvGroup* c = i->group();
                // Leaving here drops the whole subtree, including objects that are not deleted
                // themselves.
                if (!c->save || (c->flags & ORV_GROUP_DELETED)) break;
                api->begin_group(c->name, c->save);
                if (c->index != -1) api->index(c->index);
                if (c->source_file) api->text_attribute("source file", orv_string_dup(c->source_file));
                if (c->model_set) api->text_attribute("model set", orv_string_dup(c->model_set));
                if (c->flags) api->flags(c->flags);
                write_group_items(c, depth + 1);
                write_group_transforms(c);
                api->end_group();
                break;
            }
            case ORV_ITEM_LIGHT: {
                orvLight* l = i->light();
                if (l->flags & ORV_LIGHT_DELETED) break;
                api->begin_light(l->name);
                api->flags(l->flags);
                if (l->material) write_material(l->material);
                api->matrix(l->matrix, 0);
                api->end_light();
                break;
            }
            default: break;
            }
        }
        // Group nodes last, so that the hierarchy reads back in order.
        for (orvGroup_item* i = g->items; i; i = i->next)
            if (i->type == ORV_ITEM_ANIMATION) {
                // write_nodes follows next, so each item is passed as a copy cut off from its
                // successors. With the real links, animations A, B, C would come out as A B C,
                // then B C, then C. The copy also leaves the group's list untouched.
                orvGroup_item copy = *i;
                copy.next = nullptr;
                write_nodes(&copy);
            }
    }

    // Base and local matrices are left out when they are identity, while the texture matrix is
    // written whenever its flag is set. The base goes directly into the group or into a module,
    // depending on inline_transform.
    void write_group_transforms(orvGroup* c)
    {
        if (c->has_base && !c->base.is_identity()) {
            if (c->inline_transform) {
                api->matrix(c->base, 0);
            } else {
                api->begin_module("group_transform");
                api->matrix(c->base, 0);
                api->end_module();
            }
        }
        if (!c->local.is_identity()) {
            api->begin_module("group_local_transform");
            api->matrix(c->local, 0);
            api->end_module();
        }
        if (c->has_texture_transform) {
            api->begin_module("group_texture_transform");
            api->matrix(c->texture_transform, 0);
            api->end_module();
        }
    }

    // Driven by the key table: each entry names a word in the record, and its kind says how to
    // read that word. Without a record no block is written at all, not even an empty one.
    void write_options_block()
    {
        orvRepository* r = orv_repository_open(scene, ORV_REPOSITORY_RT_OPT);
        auto* record = static_cast<orvRT_opt*>(r ? orv_repository_get_pointer(r) : nullptr);
        if (!record) return;
        api->begin_module(ORV_MODULE_RTOPT);
        int count = 0;
        const orvRT_opt_key* keys = orv_rt_opt_keys(&count);
        for (int k = 0; k < count; ++k) {
            const orvRT_opt_key& key = keys[k];
            void* w = orv_rt_opt_word_address(record, key.word);
            switch (key.kind) {
            case ORV_OPT_INT: api->parameter(key.key, ORV_TYPE_INT, w); break;
            case ORV_OPT_BOOL: {
                // The record holds an int but the builder gets one byte. Comparing with 0 first
                // keeps every nonzero value true; cutting 256 down to a byte would give 0.
                std::uint8_t b = *static_cast<int*>(w) != 0;
                api->parameter(key.key, ORV_TYPE_BOOL, &b);
                break;
            }
            case ORV_OPT_FLOAT: api->parameter(key.key, ORV_TYPE_FLOAT, w); break;
            case ORV_OPT_MATRIX: api->parameter(key.key, ORV_TYPE_MATRIX, w); break;
            case ORV_OPT_TEXT:
                if (const char* t = *static_cast<char**>(w)) api->parameter(key.key, ORV_TYPE_TEXT, t);
                break;
            // A list takes two words, the pointer and then the count. A null pointer still
            // produces the key with an empty list.
            case ORV_OPT_TEXT_LIST: {
                char** list = *static_cast<char***>(w);
                int n = *static_cast<int*>(orv_rt_opt_word_address(record, key.word + 1));
                api->begin_list(key.key);
                for (int i = 0; i < n && list; ++i) api->list_item(ORV_TYPE_TEXT, list[i]);
                api->end_list();
                break;
            }
            case ORV_OPT_INT_PAIRS: {
                int* ints = *static_cast<int**>(w);
                int n = *static_cast<int*>(orv_rt_opt_word_address(record, key.word + 1));
                api->begin_list(key.key);
                // The count is in single ints, not pairs, so a count of 4 writes two pairs.
                for (int i = 0; i < n && ints; ++i) api->list_item(ORV_TYPE_INT, &ints[i]);
                api->end_list();
                break;
            }
            // These values come from the scene database, not from the record, so w is not used.
            case ORV_OPT_ENGINE: {
                if (!std::strcmp(key.key, "hidden")) {
                    api->begin_list(key.key);
                    for (const std::string& s : db->hidden_materials) api->list_item(ORV_TYPE_TEXT, s.c_str());
                    api->end_list();
                } else {
                    // Any engine key other than hidden and camera_above_ground ends up with
                    // render_standalone. A new engine key needs its own test here.
                    std::uint8_t b = !std::strcmp(key.key, "camera_above_ground") ? db->camera_above_ground : db->render_standalone;
                    api->parameter(key.key, ORV_TYPE_BOOL, &b);
                }
                break;
            }
            }
        }
        api->end_module();
    }

    void write_settings()
    {
        orvOptions& o = scene->options;
        api->begin_settings();
        api->parameter("width", ORV_TYPE_INT, &o.width);
        api->parameter("height", ORV_TYPE_INT, &o.height);
        api->parameter("samples", ORV_TYPE_INT, &o.samples);
        api->parameter("feature size", ORV_TYPE_FLOAT, &o.feature_size);
        api->parameter("gain", ORV_TYPE_FLOAT, &o.gain);
        api->parameter("gamma", ORV_TYPE_FLOAT, &o.gamma);
        api->parameter("block size", ORV_TYPE_INT, &o.block_size);
        api->end_settings();
        api->begin_options();
        api->parameter("trace level", ORV_TYPE_INT, &o.trace_level[0]);
        api->parameter("texture scale", ORV_TYPE_FLOAT, &o.texture_scale);
        api->end_options();
    }

    void write_cameras()
    {
        // Environment, lens and pixel shaders are shared; each is written once per camera.
        for (orvCamera* c = db->cameras; c; c = c->next) {
            if (c->flags & ORV_CAMERA_DELETED) continue;
            // The shaders are written before begin_camera, so the camera block holds only their
            // numbers; 0 leaves the parameter out.
            int env = c->environment ? write_shader(c->environment) : 0;
            int lens = c->lens ? write_shader(c->lens) : 0;
            int pixel = c->pixel ? write_shader(c->pixel) : 0;
            api->begin_camera(c->name);
            if (c->orthographic) {
                api->parameter("projection", ORV_TYPE_TEXT, "orthographic");
                // The window is narrowed into a local array because ORV_TYPE_QUAD is passed as
                // four consecutive floats.
                float w[4] = {float(c->window[0]), float(c->window[1]), float(c->window[2]), float(c->window[3])};
                api->parameter("window", ORV_TYPE_QUAD, w);
            }
            api->parameter("position", ORV_TYPE_VECTOR, c->position);
            api->parameter("direction", ORV_TYPE_VECTOR, c->direction);
            api->parameter("up", ORV_TYPE_VECTOR, c->up);
            // The camera stores half the opening angle and the text holds the full one: 0.4 is
            // written as 0.8, in the same unit.
            float fov = static_cast<float>(c->half_angle[0] * 2.0);
            api->parameter("fov", ORV_TYPE_FLOAT, &fov);
            if (c->flags) api->parameter("flags", ORV_TYPE_INT, &c->flags);
            if (c->target_set) api->parameter("pivot", ORV_TYPE_VECTOR, c->target);
            if (lens) api->parameter("lens", ORV_TYPE_SHADER, &lens);
            if (pixel) api->parameter("pixel", ORV_TYPE_SHADER, &pixel);
            if (env) api->parameter("reflection map", ORV_TYPE_SHADER, &env);
            api->matrix(c->transform, 0);
            write_nodes(c->animations);
            api->end_camera();
        }
    }
};

}  // namespace

// Returns the result of finish, or an error code. Exceptions are caught here so that none reaches
// the caller; in that case finish is not called and the builder has received only part of the
// scene.
int orv_scene_write(orvScene* scene, orvScene_api* api, int version, const char* version_text)
{
    if (!scene || !api) return ORV_ERR_ARGUMENT;
    try {
        Writer w{scene, orv_scene_db(scene), api};
        api->header(version, version_text);
        int icon_size = 0;
        const unsigned char* icon = orv_icon_get(scene, &icon_size);
        if (icon && icon_size > 0) api->icon(icon, icon_size);
        w.write_options_block();
        w.write_settings();
        w.write_cameras();
        std::set<std::string> written;
        for (orvObject* g : w.db->geometry_list) {
            // The first geometry of a name wins and later ones are skipped. The geometry test
            // comes first, so an entry without geometry does not use up its name and a later one
            // can still be written. These definitions precede the hierarchy because objects refer
            // to them by name.
            if (!g->geometry || !written.insert(g->name).second) continue;
            api->begin_geometry(g->name, 0);
            w.write_geometry(g->geometry);
            api->end_geometry();
        }
        // Only the root's items are written; the root gets no group block or transforms of its
        // own.
        w.write_group_items(w.db->root, 0);
        if (version == ORV_JOB_VERSION) api->trailer();
        return api->finish();
    } catch (...) {
        orv_critical("Writing the scene failed\n");
        return ORV_ERR_FAILED;
    }
}
