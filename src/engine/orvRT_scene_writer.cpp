// The scene content writer (see the header). Definitions are written before whatever
// refers to them, because the scene text refers to a definition by its number.
#include "engine/orvRT_scene_writer.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "engine/orvRT_progressive.h"
#include "engine/orvRT_render_job.h"

namespace {

// A null on either side is no match, even when both are null, so unnamed cameras and nodes fall
// through the name tests.
bool named(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// A filled material array wins over the single material, which is used only when the array is
// missing or empty. The list borrows the pointers, may be empty, and may hold null entries from
// the array, so callers test each one.
std::vector<orvMaterial*> materials_of(orvObject* object)
{
    std::vector<orvMaterial*> list;
    if (object->materials && object->material_count > 0) list.assign(object->materials, object->materials + object->material_count);
    else if (object->material) list.push_back(object->material);
    return list;
}

// Walks a linked list of group items; an item that carries no animation is passed over.
void write_nodes(orvScene_api* api, orvGroup_item* first)
{
    for (orvGroup_item* i = first; i; i = i->next)
        if (orvAnimation* a = i->animation()) orvRT_write_node(api, a);
}

// The object's own transform, and the additional one after it (the reader takes the first
// matrix of an object as its transform and a second one as the additional matrix).
void write_object_transforms(orvScene_api* api, orvObject* object, const orvMatrix* extra)
{
    const orvObject_transform& t = object->transform;
    // The additional matrix decides whether an identity transform is written. With an identity
    // local and a real extra matrix, both go out; with the extra alone, the reader would take it
    // for the object's transform.
    bool additional = t.has_additional || (extra && !extra->is_identity());
    if (!t.local.is_identity() || additional) api->matrix(t.local, 0);
    // The object's own additional matrix wins over the caller's extra one; the two are not
    // combined.
    if (t.has_additional) api->matrix(t.additional, 0);
    else if (extra && !extra->is_identity()) api->matrix(*extra, 0);
}

// Writes each material as its shader definitions followed by the block that names their numbers. A
// null entry is reported and skipped, so one bad slot does not stop the others.
void write_materials(orvScene_api* api, orvScene* scene, const std::vector<orvMaterial*>& materials)
{
    for (orvMaterial* m : materials) {
        if (!m) {
            orv_critical("Trying to save non existing material?\n");
            continue;
        }
        if (m->flags & ORV_MATERIAL_NOT_SAVED) continue;
        // The definitions go first: the material refers to them by number.
        int first = m->shader ? orvRT_write_shader(api, scene, m->shader, nullptr) : 0;
        int second = m->second_shader ? orvRT_write_shader(api, scene, m->second_shader, nullptr) : 0;
        api->begin_material(m->name);
        // 0 means that no definition was written, and the slot is then left out. Slot 0 takes the
        // main shader and slot 1 the second one.
        if (first) api->material_shader(0, first);
        if (second) api->material_shader(1, second);
        api->end_material();
    }
}

// Base and local are left out when they are identity, but the texture transform is written
// whenever the group has one. The group's block must still be open, since these modules belong to
// it.
void write_group_transforms(orvScene_api* api, orvGroup* g)
{
    if (g->has_base && !g->base.is_identity()) {
        if (g->inline_transform) {
            api->matrix(g->base, 0);
        } else {
            api->begin_module("group_transform");
            api->matrix(g->base, 0);
            api->end_module();
        }
    }
    if (!g->local.is_identity()) {
        api->begin_module("group_local_transform");
        api->matrix(g->local, 0);
        api->end_module();
    }
    if (g->has_texture_transform) {
        api->begin_module("group_texture_transform");
        api->matrix(g->texture_transform, 0);
        api->end_module();
    }
}

// Collects depth first in list order, going into subgroups where they stand. It looks at neither
// the save switch nor the deleted flags, so callers filter for themselves.
void walk_objects(orvGroup* group, int depth, std::vector<orvObject*>& out)
{
    // The depth limit ends the recursion on groups nested too deeply; whatever lies below level
    // 256 is not collected.
    if (!group || depth > 256) return;
    for (orvGroup_item* i = group->items; i; i = i->next) {
        if (orvObject* o = i->object()) out.push_back(o);
        else if (orvGroup* g = i->group()) walk_objects(g, depth + 1, out);
    }
}

}  // namespace

// Works in two passes. The first writes every nested shader, by recursion, and notes its number;
// the second opens this shader's own definition and writes the values with those numbers. One pass
// would open a nested definition inside this one. Returns the definition number, or 0 when there
// is nothing to write, which callers take as no reference. A shader used in two places is written
// at each of them.
int orvRT_write_shader(orvScene_api* api, orvScene* scene, orvShader* shader, const char* name)
{
    orvShader_definition* def = shader ? orv_shader_definition(shader) : nullptr;
    if (!api || !def) return 0;
    // Carries one parameter from the first pass to the second. The numbers stay 0, or the list
    // empty, when a nested shader is missing or gave no definition.
    struct Entry {
        const char* name = nullptr;
        int type = 0, offset = 0;
        int reference = 0;           // definition number of a shader reference
        std::vector<int> list;       // definition numbers of a shader list
        int sub = 0;                 // definition number of the sub-shader
    };
    std::vector<Entry> entries;
    const char* pname = nullptr;
    int type = 0, offset = 0, size = 0;
    bool has_sub = false;
    // Parameter offsets count bytes from the start of the shader record, hence the byte pointer.
    unsigned char* base = reinterpret_cast<unsigned char*>(shader);
    for (int i = 0; orv_shader_parameter_data(shader, i, &pname, &type, &offset, &size, &has_sub); ++i) {
        Entry e;
        e.name = pname;
        e.type = type;
        e.offset = offset;
        // Internal types, unnamed parameters and names with a leading underscore are not written.
        // The second pass repeats this test, so the two must be changed together.
        bool skipped = type == ORV_TYPE_INTERNAL_8 || type == ORV_TYPE_INTERNAL_19 || !pname || pname[0] == '_';
        if (!skipped) {
            void* value = base + offset;
            // Null elements and shaders without a definition drop out, so a list of a, null, b is
            // saved as two numbers and b moves up one place.
            if (type == ORV_TYPE_SHADER_LIST) {
                auto* a = static_cast<orvArray_value*>(value);
                auto** list = static_cast<orvShader**>(a->buffer);
                for (int k = 0; list && k < a->count; ++k)
                    if (list[k])
                        if (int n = orvRT_write_shader(api, scene, list[k], nullptr)) e.list.push_back(n);
            } else if (type == ORV_TYPE_SHADER) {
                if (orvShader* r = *static_cast<orvShader**>(value)) e.reference = orvRT_write_shader(api, scene, r, nullptr);
            }
        }
        // Asked for skipped parameters as well: a parameter whose value is not saved can still
        // have a sub-shader attached.
        if (has_sub)
            if (orvShader* sub = orv_shader_parameter_get_subshader(shader, i))
                e.sub = orvRT_write_shader(api, scene, sub, nullptr);
        // A skipped parameter stays in the list only for the sake of its sub-shader; the second
        // pass then writes the attachment but no value.
        if (!skipped || e.sub) entries.push_back(std::move(e));
    }
    // A definition keeps its own name (e.g. "environment_shader") unless the caller names it.
    api->begin_definition(0, def->name, name ? name : shader->name);
    for (Entry& e : entries) {
        bool skipped = e.type == ORV_TYPE_INTERNAL_8 || e.type == ORV_TYPE_INTERNAL_19 || !e.name || e.name[0] == '_';
        void* value = base + e.offset;
        if (skipped) {
        } else if (e.type == ORV_TYPE_TEXT) {
            // The field holds a pointer to the text, so it is read through once; a null text
            // leaves the parameter out.
            if (const char* text = *static_cast<char**>(value)) api->parameter(e.name, e.type, text);
        } else if (e.type == ORV_TYPE_SHADER_LIST) {
            if (!e.list.empty()) {
                api->begin_list(e.name);
                for (int& n : e.list) api->list_item(ORV_TYPE_SHADER, &n);
                api->end_list();
            }
        } else if (e.type & ORV_TYPE_ARRAY) {
            // Arrays are passed as the whole array record, not as their buffer, and empty ones are
            // left out.
            if (static_cast<orvArray_value*>(value)->count > 0) api->parameter(e.name, e.type, value);
        } else if (e.type == ORV_TYPE_SHADER) {
            // The record holds a shader pointer, which means nothing in a file, so the definition
            // number from the first pass is written in its place.
            if (e.reference) api->parameter(e.name, ORV_TYPE_SHADER, &e.reference);
        } else {
            api->parameter(e.name, e.type, value);
        }
        if (e.sub) api->attach(e.name, e.sub);
    }
    if (const char* attributes = orv_shader_attributes_get(shader)) api->parameter("attribute", ORV_TYPE_TEXT, attributes);
    // The number comes from closing the definition, so it is known only once the whole block is
    // written. This is why nested shaders have to be finished first.
    return api->close_definition(1);
}

// Takes the values from the engine's own options, not from the context's options record. Without
// engine options both blocks are left out.
void orvRT_write_engine_settings(const orvRT_writer_context& ctx, orvScene_api* api)
{
    orvOptions* o = orv_options_get(ctx.scene);
    if (!o) return;
    api->begin_settings();
    api->parameter("width", ORV_TYPE_INT, &o->width);
    api->parameter("height", ORV_TYPE_INT, &o->height);
    api->parameter("samples", ORV_TYPE_INT, &o->samples);
    api->parameter("feature size", ORV_TYPE_FLOAT, &o->feature_size);
    api->parameter("gain", ORV_TYPE_FLOAT, &o->gain);
    api->parameter("gamma", ORV_TYPE_FLOAT, &o->gamma);
    int block = orvRT_block_size(o->width, o->height);
    api->parameter("block size", ORV_TYPE_INT, &block);
    api->end_settings();
    api->begin_options();
    // A job's ray bounces replace the engine's trace level. The limits match those of the job
    // file's own options block: -1 gives 1 and 300 gives 256.
    int trace = ctx.job ? ctx.job->ray_bounces : o->trace_level[0];
    trace = trace < 0 ? 1 : std::min(trace, 256);  // 0 stays 0
    api->parameter("trace level", ORV_TYPE_INT, &trace);
    api->parameter("texture scale", ORV_TYPE_FLOAT, &o->texture_scale);
    api->end_options();
}

// A saved scene gets all cameras that pass the filters below; a job file gets one. The list starts
// at the current camera, whose lens and environment also serve the others. For each camera the
// definitions are written first and the camera block after them.
void orvRT_write_cameras(const orvRT_writer_context& ctx, orvScene_api* api, bool job_mode)
{
    orvCamera* current = orv_camera_get(ctx.scene);
    if (!current) return;
    orvShader* lens = current->lens;
    orvShader* environment = current->environment;
    bool locked_active = false;
    // Looks through the whole list before anything is written, because the locked state may sit on
    // a different camera from the one renamed below.
    for (orvCamera* c = current; c; c = c->next)
        if ((c->flags & ORV_CAMERA_LOCKED) && (c->flags & ORV_CAMERA_ACTIVE)) locked_active = true;

    // The one camera of a job file: the current one, unless the job is an animation and an active
    // camera carries animations.
    orvCamera* only = nullptr;
    if (job_mode) {
        only = current;
        if (ctx.job && ctx.job->animation) {
            orvCamera* animated = nullptr;
            // There is no early exit, so the last matching camera in the list is the one taken.
            for (orvCamera* c = current; c; c = c->next)
                if ((c->flags & ORV_CAMERA_ACTIVE) && c->animations) animated = c;
            if (animated) {
                only = animated;
                // Only the first animation is looked at. When it is a "vr_camera" node, the camera
                // named "active" is written instead, if there is one.
                orvAnimation* first = animated->animations->animation();
                if (first && named(first->installer_name, "vr_camera"))
                    if (orvCamera* active = orv_camera_get(ctx.scene, "active")) only = active;
            }
        }
    }

    // In job mode the step goes straight to null, so the body runs once.
    for (orvCamera* c = job_mode ? only : current; c; c = job_mode ? nullptr : c->next) {
        if (c->flags & ORV_CAMERA_DELETED) continue;
        const char* name = c->name;
        int flags = c->flags;
        bool nodes = true;
        if (!job_mode) {
            // Stored "last_active" cameras are dropped because the present "active" one is saved
            // under that name just below; keeping both would give two cameras of the same name.
            if (named(name, "default") || named(name, "last_active")) continue;
            if (named(name, "active")) {
                name = "last_active";
                // The live view is saved without its animation nodes and takes over the locked
                // flag. The change is made on local copies, so the camera itself stays as it is.
                nodes = false;
                if (locked_active) flags |= ORV_CAMERA_LOCKED;
            }
        }
        // Definitions first; the camera refers to them.
        int environment_def = 0, lens_def = 0, pixel_def = 0;
        if (job_mode) {
            // The current camera's environment is used for the job unless there is none or this
            // camera is flagged as having its own.
            orvShader* env = (!environment || (c->flags & ORV_CAMERA_OWN_ENVIRONMENT)) ? c->environment : environment;
            // The fixed name matters: in job mode the camera refers to this definition by the text
            // "environment_shader", not by its number.
            if (env) environment_def = orvRT_write_shader(api, ctx.scene, env, "environment_shader");
        } else if (c->environment) {
            environment_def = orvRT_write_shader(api, ctx.scene, c->environment, nullptr);
        }
        // The current camera's lens goes before the camera's own, so every camera written here
        // gets it whenever it exists.
        if (orvShader* l = lens ? lens : c->lens) lens_def = orvRT_write_shader(api, ctx.scene, l, nullptr);
        // Clown or render layers bring in the pixel buffer; depth or normals alone do not. Once it
        // is there, all four switches are written into it.
        bool pass_buffer = job_mode && ctx.options && (ctx.options->render_clown || ctx.options->render_render_layers);
        if (pass_buffer) {
            api->begin_definition(0, "pixel_buffer", nullptr);
            const orvRT_opt* o = ctx.options;
            const std::pair<const char*, int> passes[] = {{"depth", o->render_depth}, {"normals", o->render_normals},
                                                          {"render_layers", o->render_render_layers}, {"clown", o->render_clown}};
            for (const auto& [pass, on] : passes) {
                std::uint8_t b = on ? 1 : 0;
                api->parameter(pass, ORV_TYPE_BOOL, &b);
            }
            pixel_def = api->close_definition(1);
        } else if (!job_mode && c->pixel) {
            pixel_def = orvRT_write_shader(api, ctx.scene, c->pixel, nullptr);
        }

        api->begin_camera(name[0] ? name : "");
        if (c->orthographic) {
            api->parameter("projection", ORV_TYPE_TEXT, "orthographic");
            float window[4] = {float(c->window[0]), float(c->window[1]), float(c->window[2]), float(c->window[3])};
            api->parameter("window", ORV_TYPE_QUAD, window);
        }
        api->parameter("position", ORV_TYPE_VECTOR, c->position);
        api->parameter("direction", ORV_TYPE_VECTOR, c->direction);
        api->parameter("up", ORV_TYPE_VECTOR, c->up);
        // The camera keeps half the angle and the file wants the whole one: 22.5 becomes 45.
        float fov = static_cast<float>(c->half_angle[0] * 2.0);
        api->parameter("fov", ORV_TYPE_FLOAT, &fov);
        if (flags) api->parameter("flags", ORV_TYPE_INT, &flags);
        if (c->target_set) api->parameter("pivot", ORV_TYPE_VECTOR, c->target);
        if (lens_def) api->parameter("lens", ORV_TYPE_SHADER, &lens_def);
        if (pixel_def) api->parameter("pixel", ORV_TYPE_SHADER, &pixel_def);
        if (job_mode) {
            // The two modes differ here: a job file names the environment by text, a saved scene
            // by definition number.
            if (environment_def) api->parameter("reflection map", ORV_TYPE_TEXT, "environment_shader");
        } else if (environment_def) {
            api->parameter("reflection map", ORV_TYPE_SHADER, &environment_def);
        }
        api->matrix(c->transform, 0);
        if (nodes) write_nodes(api, c->animations);
        api->end_camera();
    }
}

// Writes the shared geometry that instances later refer to by name, so it has to run before the
// groups are written. A failed definition is reported and the loop goes on.
void orvRT_write_geometry(orvScene* scene, orvScene_api* api)
{
    std::set<std::string> written;
    for (orvObject* g = orv_geometry_find_instance(scene); g; g = orv_geometry_find_instance(scene, g)) {
        // The name is the key of a reference, so a name that is already written is skipped.
        if (!written.insert(g->name ? g->name : "").second) continue;
        // The definition writes its own named block (with "hidden" when it is hidden).
        if (g->write(api, ORV_WRITE_MODE_SCENE) < 0)
            orv_warning("Cannot output definition for object \"%s\"\n", g->name ? g->name : "");
    }
}

// Gives the total for the progress fraction. A group counts through its contents and not by
// itself: two objects and a saved subgroup with three lights make 5. Groups that are not saved add
// nothing.
int orvRT_count_group_items(orvGroup* group)
{
    int n = 0;
    for (orvGroup_item* i = group ? group->items : nullptr; i; i = i->next) {
        if (i->type == ORV_ITEM_GROUP) {
            if (i->group() && i->group()->save) n += orvRT_count_group_items(i->group());
        } else if (i->type <= ORV_ITEM_LIGHT) {
            ++n;
        }
    }
    return n;
}

// The flags come as an argument rather than from the object. The hidden and instance bits are
// taken out of them, and hidden is written as a parameter of its own. A non-null extra comes from
// an accelerator instance and places the object.
void orvRT_write_object(orvScene_api* api, orvObject* object, int flag, orvScene* scene, const orvMatrix* extra)
{
    if (!object || (object->flags & ORV_OBJECT_DELETED)) return;
    std::vector<orvMaterial*> materials = materials_of(object);
    // An object without any material is still geometry the user made: keep it.
    bool saved = materials.empty() ||
                 std::any_of(materials.begin(), materials.end(), [](orvMaterial* m) { return !m || !(m->flags & ORV_MATERIAL_NOT_SAVED); });
    // One material that can be saved, or one null slot, is enough to keep the object; it is
    // dropped only when every material is marked as not saved.
    if (!saved) return;
    api->begin_object(object->name, flag & ~(ORV_OBJECT_HIDDEN | ORV_OBJECT_INSTANCE));
    if (object->flags & ORV_OBJECT_HIDDEN) {
        std::uint8_t on = 1;
        api->parameter("hidden", ORV_TYPE_BOOL, &on);
    }
    api->index(object->index);
    int kind = object->write(api, ORV_WRITE_MODE_SCENE);
    // A failed write is only reported: the block is already open, so the materials and nodes still
    // follow and end_object closes it.
    if (kind < 0) orv_warning("Cannot output definition for object \"%s\"\n", object->name ? object->name : "");
    write_materials(api, scene, materials);
    write_nodes(api, object->animations);
    // The transform is written here when the object's own write asks for it through its result, or
    // when the caller gave an extra matrix.
    if (kind == ORV_WRITE_PARENT_TRANSFORM || extra) write_object_transforms(api, object, extra);
    api->end_object();
}

// Writes a reference to geometry that orvRT_write_geometry has already put in the file, along with
// the instance's own materials, nodes and transforms.
void orvRT_write_instance(const orvRT_writer_context& ctx, orvScene_api* api, orvObject* instance, bool job_mode)
{
    if (!instance || (instance->flags & ORV_OBJECT_DELETED)) return;
    // A still job leaves hidden instances out. An animation job keeps them, and so does a saved
    // scene.
    if (job_mode && (instance->flags & ORV_OBJECT_HIDDEN) && !(ctx.job && ctx.job->animation)) return;
    orvObject* source = instance->owner;
    // The chain is instance, accelerator, object. The object is written in full with its own
    // flags, and this instance's name and materials do not go into the file.
    if (source && (source->flags & ORV_OBJECT_ACCEL)) {
        // An instance of an accelerator: its object, placed by this instance's transform.
        if (source->owner) orvRT_write_object(api, source->owner, source->owner->flags, ctx.scene, &instance->transform.local);
        return;
    }
    // Tested before begin_object, so a failure leaves no half-written block behind.
    if (!source || instance->write(api, ORV_WRITE_MODE_SCENE) < 0) {
        orv_warning("Cannot output definition for object \"%s\"\n", instance->name ? instance->name : "");
        return;
    }
    const char* geometry = source->name;
    if (!geometry) {
        orv_warning("Could not find parent group for the acceleration structure?\n");
        return;
    }
    api->begin_object(instance->name, instance->flags & ~(ORV_OBJECT_HIDDEN | ORV_OBJECT_INSTANCE));
    if (instance->flags & ORV_OBJECT_HIDDEN) {
        std::uint8_t on = 1;
        api->parameter("hidden", ORV_TYPE_BOOL, &on);
    }
    api->index(instance->index);
    // The name has to be the one under which the geometry was written, which is why a source
    // without a name was turned away above.
    api->reference(geometry, 0);
    // An instance may carry materials of its own (an assignment after the import).
    write_materials(api, ctx.scene, materials_of(instance));
    write_nodes(api, instance->animations);
    write_object_transforms(api, instance, nullptr);
    api->end_object();
}

void orvRT_write_node(orvScene_api* api, orvAnimation* node)
{
    // Both the installer and the data are needed: the installer describes the parameters and the
    // data holds their values at the offsets it gives.
    if (!node || (node->flags & ORV_ANIMATION_DELETED) || !node->installer || !node->data) return;
    api->begin_node(node->installer_name, node->id);
    const char* name = nullptr;
    int type = 0, offset = 0, size = 0;
    for (int k = 0; orv_parameter_data(node->installer, k, &name, &type, &offset, &size); ++k) {
        if (type == ORV_TYPE_INTERNAL_8 || type == ORV_TYPE_INTERNAL_19 || !name || name[0] == '_') continue;
        const unsigned char* value = static_cast<const unsigned char*>(node->data) + offset;
        // The record holds the times as the program last set them.
        if (type == ORV_TYPE_FLOAT && !std::strcmp(name, "start_time"))
            value = reinterpret_cast<const unsigned char*>(&node->start_time);
        else if (type == ORV_TYPE_FLOAT && !std::strcmp(name, "duration"))
            value = reinterpret_cast<const unsigned char*>(&node->duration);
        // Installer blocks keep bools as 32-bit words.
        api->parameter(name, type == ORV_TYPE_BOOL ? ORV_TYPE_INT : type, value);
    }
    // The timeline's folder entry and row order travel with the scene.
    if (node->text && *node->text) api->parameter("text", ORV_TYPE_TEXT, node->text);
    // -1 stands for no row order and is left out; 0 is a real position and is written.
    if (node->order != -1) api->parameter("order", ORV_TYPE_INT, &node->order);
    api->end_node();
}

void orvRT_write_shaded_item(orvScene_api* api, orvScene* scene, orvLight* item)
{
    if (!item || (item->flags & ORV_LIGHT_DELETED)) return;
    api->begin_light(item->name);
    api->flags(item->flags);
    // Tested here because write_materials reports a null entry as an error, while an item without
    // a material is normal.
    if (item->material) write_materials(api, scene, {item->material});
    api->matrix(item->matrix, 0);
    api->end_light();
}

// Writes the items of a group but not its begin and end, which the caller does; the root therefore
// gets no group block. The counter is shared through the pointer by all levels of the recursion,
// and total stays that of the whole scene.
void orvRT_write_group(orvGroup* group, const orvRT_writer_context& ctx, orvScene_api* api, bool job_mode,
                       int* counter, int total)
{
    if (!group || (group->flags & ORV_GROUP_DELETED)) return;
    // With 5 of 20 items done this gives 0.25. An empty scene gives 1 instead of a division by
    // zero.
    auto fraction = [&] { return total > 0 ? float(*counter) / float(total) : 1.0f; };
    for (orvGroup_item* i = group->items; i; i = i->next) {
        // Follows the rule of orvRT_count_group_items: a group is not counted itself, only what it
        // contains. If one of the two changes, the fraction no longer fits the total.
        if (i->type <= ORV_ITEM_LIGHT && i->type != ORV_ITEM_GROUP) ++*counter;
        switch (i->type) {
        case ORV_ITEM_OBJECT:
            if (orvObject* o = i->object()) {
                api->progress(o->name, fraction());
                orvRT_write_object(api, o, o->flags, ctx.scene, nullptr);
            }
            break;
        case ORV_ITEM_ANIMATION: orvRT_write_node(api, i->animation()); break;
        case ORV_ITEM_INSTANCE:
            if (orvObject* o = i->object()) {
                api->progress(o->name, fraction());
                orvRT_write_instance(ctx, api, o, job_mode);
            }
            break;
        case ORV_ITEM_GROUP: {
            orvGroup* g = i->group();
            // The break leaves only the switch, so the progress is still updated for a group that
            // is passed over.
            if (!g || !g->save || (g->flags & ORV_GROUP_DELETED)) break;
            api->begin_group(g->name, g->save);
            api->index(g->index);
            if (g->source_file) api->text_attribute("source file", orv_string_dup(g->source_file));
            if (g->model_set) api->text_attribute("model set", orv_string_dup(g->model_set));
            if (g->flags) api->flags(g->flags);
            orvRT_write_group(g, ctx, api, job_mode, counter, total);
            api->end_group();
            break;
        }
        case ORV_ITEM_LIGHT: orvRT_write_shaded_item(api, ctx.scene, i->light()); break;
        default: break;  // self-writing items are the engine's own; this engine makes none
        }
        orv_progress_set(ctx.scene, fraction());
    }
    // Runs after the items but before the caller ends the group, so the transforms land inside the
    // group's block. The root has no parent and writes none.
    if (group->parent) write_group_transforms(api, group);
}

// Adds bare list items, so the caller must have a list open. Materials marked as not saved are
// left out, since they do not appear in the file that the list refers to.
void orvRT_write_hidden_materials(orvScene* scene, orvScene_api* api)
{
    std::vector<orvObject*> objects;
    walk_objects(orv_scene_hierarchy_get(scene), 0, objects);
    for (orvObject* o : objects)
        for (orvMaterial* m : materials_of(o))
            if (m && m->name && (m->flags & ORV_MATERIAL_MARKED) && !(m->flags & ORV_MATERIAL_NOT_SAVED))
                api->list_item(ORV_TYPE_TEXT, m->name);
}

// The order is fixed by what refers to what: instances inside the groups name geometry, so the
// geometry goes before the hierarchy.
void orvRT_write_scene_content(orvScene_api* api, const orvRT_writer_context& ctx, bool job_mode)
{
    if (!api || !ctx.scene) return;
    orvRT_write_engine_settings(ctx, api);
    orvRT_write_cameras(ctx, api, job_mode);
    orvRT_write_geometry(ctx.scene, api);
    orvGroup* root = orv_scene_hierarchy_get(ctx.scene);
    // Lives here so that one count runs through the whole recursion. The total is taken once,
    // before the first item is written.
    int counter = 0;
    orvRT_write_group(root, ctx, api, job_mode, &counter, orvRT_count_group_items(root));
}
