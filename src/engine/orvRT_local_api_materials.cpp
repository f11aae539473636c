// Material operations of the local render API: assigning, marking, cloning and listing
// materials, the material-mapping lists, and the parameter snapshots of materials and
// engine modules that the editors change and hand back to the render thread.
#include "engine/orvRT_local_api.h"

#include <cstdlib>

#include <orv/orvrender.h>

#include "engine/orvRT_param_tree.h"
#include "engine/orvRT_renderer.h"

namespace {

orvRT_command* command(int code)
{
    orvRT_command* c = orvRT_command_alloc();
    if (c) c->code = code;
    return c;
}

// Appends a copy of the name that belongs to the list. When memory runs out the name is left out
// and the list stays usable.
void add_name(orvRT_name_list* list, const std::string& name)
{
    if (list->count == list->capacity) {
        // Capacity starts at 16 and doubles, so the 17th name grows the array to 32. The new
        // pointer is stored only after the check, because a failed realloc leaves the old block in
        // place.
        int capacity = list->capacity ? list->capacity * 2 : 16;
        auto** grown = static_cast<char**>(orv_realloc(list->names, sizeof(char*) * capacity));
        if (!grown) return;
        list->names = grown;
        list->capacity = capacity;
    }
    char* copy = orv_string_dup(name.c_str());
    // The count moves only with a successful copy, so the entries below count are never null.
    if (copy) list->names[list->count++] = copy;
}

}  // namespace

// Both ids are resolved here and the command carries pointers, object first and material second.
// True means that the change is queued, not that it has been made.
bool orvRT_local_api::assign_material(int material_id, int object_id)
{
    if (!queue_ready("assign_material")) return false;
    orvObject* object = find_object(object_id);
    if (!object) return false;
    orvMaterial* material = find_material(material_id);
    if (!material) return false;
    orvRT_command* c = command(ORV_CMD_ASSIGN_MATERIAL);
    if (!c) return false;
    c->as<orvRT_payload_pointers>() = {object, material};
    post(c);
    return true;
}

// An unknown id, already reported by find_material, and a failed allocation both leave c null and
// end in the same false. The flag both selects another command code; the payload stays the same.
bool orvRT_local_api::mark_material(int material_id, bool both)
{
    if (!queue_ready("mark_material")) return false;
    orvMaterial* material = find_material(material_id);
    orvRT_command* c = material ? command(both ? ORV_CMD_MARK_MATERIAL_BOTH : ORV_CMD_MARK_MATERIAL) : nullptr;
    if (!c) return false;
    c->as<orvRT_payload_pointers>() = {material, nullptr};
    post(c);
    return true;
}

bool orvRT_local_api::unmark_material(int material_id, bool both)
{
    if (!queue_ready("unmark_material")) return false;
    orvMaterial* material = find_material(material_id);
    orvRT_command* c = material ? command(both ? ORV_CMD_UNMARK_MATERIAL_BOTH : ORV_CMD_UNMARK_MATERIAL) : nullptr;
    if (!c) return false;
    c->as<orvRT_payload_pointers>() = {material, nullptr};
    post(c);
    return true;
}

namespace {

// Only fills in the pattern; the caller still has to post the command. After false the command is
// gone, either never allocated or freed here, so the caller must not touch it again.
bool post_pattern(orvRT_command* c, const char* pattern)
{
    if (!c) return false;
    char* text = orvRT_command_text(pattern);
    if (!text) {
        orvRT_command_free(c);
        return false;
    }
    c->as<orvRT_payload_text>() = {text, nullptr, 0};
    return true;
}

}  // namespace

bool orvRT_local_api::mark_materials_by_name(const char* pattern)
{
    if (!queue_ready("mark_materials_by_name")) return false;
    if (!pattern) {
        orv_warning("API not initialized\n");
        return false;
    }
    orvRT_command* c = command(ORV_CMD_MARK_MATERIALS_BY_NAME);
    // Returning here is enough, since post_pattern has already freed the command on failure.
    if (!post_pattern(c, pattern)) return false;
    post(c);
    return true;
}

bool orvRT_local_api::unmark_materials_by_name(const char* pattern)
{
    if (!queue_ready("unmark_materials_by_name")) return false;
    if (!pattern) {
        orv_warning("API not initialized\n");
        return false;
    }
    orvRT_command* c = command(ORV_CMD_UNMARK_MATERIALS_BY_NAME);
    if (!post_pattern(c, pattern)) return false;
    post(c);
    return true;
}

// Hands out the array held by the options, not a copy, so the caller must not free it. The count
// is zeroed first and stays 0 whenever null is returned because a check failed.
char** orvRT_local_api::get_material_mapping(int* count)
{
    if (count) *count = 0;
    if (!queue_ready("get_material_mapping") || !options) return nullptr;
    if (count) *count = options->material_mapping_count;
    return options->material_mapping;
}

// The names are copied into members, so the array and its strings last until the next call, which
// clears and refills them.
int orvRT_local_api::get_hidden_material_names(char*** names)
{
    if (names) *names = nullptr;
    if (!renderer || !scene) return 0;
    bool taken = take_command_lock();
    hidden_names.clear();
    for (int i = 0, n = orv_number_of_hidden_materials(scene); i < n; ++i)
        if (const char* name = orv_hidden_material_get(scene, i)) hidden_names.emplace_back(name);
    release_command_lock(taken);
    // Pointers are collected only once all names are in place, because a growing vector moves its
    // strings and would leave earlier pointers dangling. This works on the API's own copy, so the
    // lock is no longer needed.
    hidden_pointers.clear();
    for (std::string& name : hidden_names) hidden_pointers.push_back(name.data());
    // The closing null is not part of the result: three names give four pointers and a return
    // value of 3.
    hidden_pointers.push_back(nullptr);
    if (names) *names = hidden_pointers.data();
    return static_cast<int>(hidden_names.size());
}

// Source and target with the same index form a pair. Names are added behind whatever the lists
// already hold, and either list may be null.
void orvRT_local_api::get_material_mapping_lists(orvRT_name_list* sources, orvRT_name_list* targets)
{
    if (!queue_ready("get_material_mapping_lists")) return;
    bool taken = take_command_lock();
    for (int i = 0; i < renderer->mappings.count(); ++i) {
        if (sources) add_name(sources, renderer->mappings.sources.names[i]);
        if (targets) add_name(targets, renderer->mappings.targets.names[i]);
    }
    release_command_lock(taken);
}

// Changes the mappings directly under the command lock instead of queueing, so the result of
// add_mapping can be returned at once.
bool orvRT_local_api::add_material_mapping(const char* source, const char* target)
{
    if (!queue_ready("add_material_mapping")) return false;
    bool taken = take_command_lock();
    const bool added = renderer->mappings.add_mapping(source, target);
    release_command_lock(taken);
    return added;
}

// Runs on the caller's thread under the lock, because the new id has to be returned. The result is
// -1 when the material is unknown, no unique name could be made or the clone failed.
int orvRT_local_api::clone_material(int material_id, int mode)
{
    if (!queue_ready("clone_material")) return -1;
    bool taken = take_command_lock();
    int id = -1;
    if (orvMaterial* material = find_material(material_id)) {
        if (char* name = orv_material_create_unique_name_for_copy(scene, material, mode)) {
            orvMaterial* copy = orv_material_clone(scene, material, name, mode);
            // The generated name is owned here and must be freed whether or not the clone
            // succeeded.
            std::free(name);
            if (copy) id = copy->id;
        }
    }
    release_command_lock(taken);
    return id;
}

bool orvRT_local_api::get_material_list(std::vector<int>* ids)
{
    if (!ids) return false;
    // Emptied before the engine check, so a failed call never leaves ids from an earlier one
    // behind.
    ids->clear();
    if (!queue_ready("get_material_list")) return false;
    bool taken = take_command_lock();
    int count = orv_number_of_materials(scene);
    // Only materials flagged as edited by the user are listed, so the result can be shorter than
    // count, or empty with true returned.
    for (int i = 0; i < count; ++i)
        if (orvMaterial* m = orv_material_from_index(scene, i))
            if (m->flags & ORV_MATERIAL_USER_EDITED) ids->push_back(m->id);
    release_command_lock(taken);
    return true;
}

// ---- parameter snapshots ---------------------------------------------------------------------

orvRT_param_tree* orvRT_local_api::get_material_params(int material_id, orvShader* shader)
{
    if (!queue_ready("get_material_params")) return nullptr;
    bool taken = take_command_lock();
    orvRT_param_tree* tree = nullptr;
    // The tree is built under the lock so that queued changes cannot be taken up halfway through.
    // The caller gives it back through free_material_params.
    if (orvMaterial* material = find_material(material_id)) tree = orvRT_build_shader_params(material, shader);
    release_command_lock(taken);
    return tree;
}

// Only the pointer travels, so the tree must stay alive until the render thread has run the
// command. After false nothing was queued.
bool orvRT_local_api::apply_material_shader(orvRT_param_tree* tree)
{
    if (!queue_ready("apply_material_shader") || !tree) return false;
    orvRT_command* c = command(ORV_CMD_APPLY_MATERIAL_SHADER);
    if (!c) return false;
    c->as<orvRT_payload_pointers>() = {tree, nullptr};
    post(c);
    return true;
}

// The release goes through the queue as well: freeing the tree here could pull it away from an
// apply command that is still waiting.
void orvRT_local_api::free_material_params(orvRT_param_tree* tree)
{
    if (!queue_ready("free_material_params") || !tree) return;
    orvRT_command* c = command(ORV_CMD_FREE_MATERIAL_PARAMS);
    if (!c) return;
    c->as<orvRT_payload_pointers>() = {tree, nullptr};
    post(c);
}

// The module is an animation node: its installer describes the parameter block it owns.
orvRT_param_list* orvRT_local_api::get_module_params(void* module)
{
    if (!queue_ready("get_module_params") || !module) return nullptr;
    // A cast from void* checks nothing, so the caller must pass a real orvAnimation; anything else
    // would be read as one.
    auto* node = static_cast<orvAnimation*>(module);
    bool taken = take_command_lock();
    orvRT_param_list* list = orvRT_build_module_params(node->installer, node->data);
    release_command_lock(taken);
    return list;
}

bool orvRT_local_api::apply_module_params(orvRT_param_list* list)
{
    if (!queue_ready("apply_module_params") || !list) return false;
    orvRT_command* c = command(ORV_CMD_APPLY_MODULE_PARAMS);
    if (!c) return false;
    c->as<orvRT_payload_pointers>() = {list, nullptr};
    post(c);
    return true;
}

// Queued for the same reason as free_material_params: an earlier apply_module_params may still
// need the list.
void orvRT_local_api::free_module_params(orvRT_param_list* list)
{
    if (!queue_ready("free_module_params") || !list) return;
    orvRT_command* c = command(ORV_CMD_FREE_MODULE_PARAMS);
    if (!c) return;
    c->as<orvRT_payload_pointers>() = {list, nullptr};
    post(c);
}
