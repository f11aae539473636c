// The material database: a scene's collection (shareable between scenes), the extra
// materials a parse produced but the scene has not taken yet, the name mapping of imports,
// unique names for copies and material icons.
#include "material/shader_registry.h"
#include "scene/scene_db.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Keeps the materials of a scene in a library that several scenes can share, counted by its users.
// A material starts detached, gets its id and library when it is added, and is from then on freed
// with the library. Materials waiting in a scene's extra list join the collection when they are
// asked for by name or found in use. Whether a material belongs to the library or the project
// collection is only a flag on it, so both kinds sit in one list and lookups filter them.
bool in_collection(const orvMaterial* m, int collections)
{
    bool library = (m->flags & ORV_MATERIAL_FROM_FILE) != 0;
    if (collections & ORV_MATERIALS_LIBRARY && library) return true;
    if (collections & ORV_MATERIALS_PROJECT && !library) return true;
    // Reached when no requested collection matched; a mask of 0 asks for no filter and accepts
    // every material.
    return collections == 0;
}

// Looks at both collections, but not at the extra list.
bool name_used(Scene_db* db, const std::string& name)
{
    for (orvMaterial* m : db->library->materials)
        if (m->name && name == m->name) return true;
    return false;
}

}  // namespace

// The zeroed record matters: orv_material_free releases the shaders and icon of whatever stage the
// material has reached. The id stays -1 until orv_material_add assigns one. A null name becomes an
// empty one.
orvMaterial* orv_material_new(const char* name)
{
    auto* m = static_cast<orvMaterial*>(orv_calloc(1, sizeof(orvMaterial)));
    if (!m) return nullptr;
    m->name = orv_string_dup(name ? name : "");
    m->id = -1;
    return m;
}

void orv_material_free(orvMaterial* m)
{
    if (!m) return;
    orv_free(m->name);
    orv_shader_free(m->shader);
    orv_shader_free(m->second_shader);
    orv_free(m->icon);
    orv_free(m);
}

// Gives up one user's hold. Only the last release frees the materials and the library, so pointers
// to its materials end there.
void orv_material_library_release(orvMaterial_library* library)
{
    if (!library || --library->users > 0) return;
    for (orvMaterial* m : library->materials) orv_material_free(m);
    delete library;
}

orvMaterial* orv_material_get(orvScene* scene, int id)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db) return nullptr;
    for (orvMaterial* m : db->library->materials)
        if (m->id == id) return m;
    return nullptr;
}

// Names are not kept unique, so with duplicates the first in list order that passes the collection
// filter is returned.
orvMaterial* orv_material_find(orvScene* scene, const char* name, int collections)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db || !name) return nullptr;
    for (orvMaterial* m : db->library->materials)
        if (m->name && std::strcmp(m->name, name) == 0 && in_collection(m, collections)) return m;
    return nullptr;
}

// Hands the material over to the scene's library, which frees it from then on. Adding a member
// again succeeds and keeps its id; otherwise a new id is given, replacing any the material had.
int orv_material_add(orvScene* scene, orvMaterial* m)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db || !m) return ORV_ERR_ARGUMENT;
    try {
        auto& list = db->library->materials;
        if (std::find(list.begin(), list.end(), m) != list.end()) return ORV_OK;
        // A material taken from the extra list leaves it.
        db->extra.erase(std::remove(db->extra.begin(), db->extra.end(), m), db->extra.end());
        m->id = db->library->next_id++;
        m->library = db->library;
        std::lock_guard<std::mutex> hold(db->library->list_lock);
        list.push_back(m);
        return ORV_OK;
    } catch (...) {
        orv_critical("orv_material_add failed\n");
        return ORV_ERR_FAILED;
    }
}

// The collection goes before the extra list, so an extra material is moved only when no member has
// its name. Once moved, the next call finds it in the collection.
orvMaterial* orv_material_use(orvScene* scene, const char* name)
{
    if (orvMaterial* m = orv_material_find(scene, name, ORV_MATERIALS_ALL)) return m;
    if (orvMaterial* m = orv_extra_material_find(scene, name)) {
        if (orv_material_add(scene, m) == ORV_OK) return m;
    }
    return nullptr;
}

// Only proposes a name: nothing is renamed or reserved, so two calls without adding a material
// give the same answer. The caller receives a buffer from malloc.
char* orv_material_create_unique_name_for_copy(orvScene* scene, orvMaterial* material, int)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db || !material || !material->name) return nullptr;
    std::string base = material->name;
    std::size_t hash = base.rfind('#');
    // Text after the last '#' is replaced, whatever it is, and counting restarts at 1. "Wood"
    // gives "Wood #1"; "Wood #3" also gives "Wood #1" if that is free, else "Wood #2". A name
    // ending in '#' has nothing to replace and gets a new suffix.
    bool numbered = hash != std::string::npos && hash + 1 < base.size();
    for (int n = 1; n < 4096; ++n) {
        std::string candidate = numbered ? base.substr(0, hash + 1) + std::to_string(n) : base + " #" + std::to_string(n);
        if (!name_used(db, candidate)) {
            char* out = static_cast<char*>(std::malloc(candidate.size() + 1));
            if (out) std::memcpy(out, candidate.c_str(), candidate.size() + 1);
            return out;
        }
    }
    orv_warning("Cannot create unique material for \"%s\"\n", material->name);
    return nullptr;
}

// Clones both shaders, so the copy can be edited without changing the original. The copy joins the
// given scene under a new id, and its name is taken as it is, without a check for duplicates.
orvMaterial* orv_material_clone(orvScene* scene, orvMaterial* material, const char* name, int collection)
{
    if (!material) return nullptr;
    orvMaterial* m = orv_material_new(name ? name : material->name);
    if (!m) return nullptr;
    // The origin flag is not inherited: the collection argument alone decides it, so a library
    // material cloned with ORV_MATERIALS_PROJECT becomes a project material.
    m->flags = material->flags & ~(ORV_MATERIAL_FROM_FILE);
    if (collection & ORV_MATERIALS_LIBRARY) m->flags |= ORV_MATERIAL_FROM_FILE;
    m->shader = orv_shader_clone(material->shader);
    m->second_shader = orv_shader_clone(material->second_shader);
    m->version = material->version;
    if (material->icon && material->icon_size > 0) orv_icon_set(m, material->icon, material->icon_size);
    if (orv_material_add(scene, m) != ORV_OK) {
        orv_material_free(m);
        return nullptr;
    }
    return m;
}

// The new name is copied before the old one is freed, so passing the material's own name works and
// a failed allocation leaves the old name in place.
int orv_material_rename(orvScene*, orvMaterial* material, const char* name)
{
    if (!material || !name) return ORV_ERR_ARGUMENT;
    char* copy = orv_string_dup(name);
    if (!copy) return ORV_ERR_MEMORY;
    orv_free(material->name);
    material->name = copy;
    return ORV_OK;
}

int orv_number_of_materials(orvScene* scene)
{
    Scene_db* db = orv_scene_db(scene);
    return db ? static_cast<int>(db->library->materials.size()) : 0;
}

// The index is a position in the list, not the material's id. Positions shift when project
// materials are removed, while ids stay.
orvMaterial* orv_material_from_index(orvScene* scene, int index)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db || index < 0 || index >= static_cast<int>(db->library->materials.size())) return nullptr;
    return db->library->materials[index];
}

// Since a library can be shared, use in any scene with the same library counts, not just in one.
// Objects are checked for their single material and their material array, lights for their own
// material.
bool orv_material_active(orvMaterial* material)
{
    if (!material) return false;
    for (Scene_db* db : orv_all_databases()) {
        if (db->library != material->library) continue;
        for (orvObject* o : db->objects) {
            if (o->material == material) return true;
            for (int k = 0; k < o->material_count; ++k)
                if (o->materials[k] == material) return true;
        }
        for (orvLight* l : db->lights)
            if (l->material == material) return true;
    }
    return false;
}

// Returns the library without adding a user; to hold on to it, a scene has to take it through
// orv_material_library_set.
orvMaterial_library* orv_material_library_get(orvScene* scene)
{
    Scene_db* db = orv_scene_db(scene);
    return db ? db->library : nullptr;
}

// Shares the library instead of copying it: later additions show up in every scene that uses it.
// The previous library loses a user and is freed with its materials if this scene was the last.
int orv_material_library_set(orvScene* scene, orvMaterial_library* library)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db || !library) return ORV_ERR_ARGUMENT;
    if (db->library == library) return ORV_OK;
    ++library->users;
    orv_material_library_release(db->library);
    db->library = library;
    return ORV_OK;
}

// Takes only materials flagged as coming from a file. One whose name is already in the scene's
// library collection is skipped, so repeating the call adds nothing, and of two source materials
// with one name only the first is copied. A project material of that name does not block the copy.
// After a failure the rest are still tried.
int orv_material_library_add(orvScene* scene, orvMaterial_library* library)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db || !library) return ORV_ERR_ARGUMENT;
    if (db->library == library) return ORV_OK;
    int status = ORV_OK;
    // Copies, not the library's own records: the scene frees what its collection holds, and
    // the library's scene may be torn down first.
    for (orvMaterial* source : library->materials) {
        if (!source || !source->name || !(source->flags & ORV_MATERIAL_FROM_FILE)) continue;
        if (orv_material_find(scene, source->name, ORV_MATERIALS_LIBRARY)) continue;
        if (!orv_material_clone(scene, source, source->name, ORV_MATERIALS_LIBRARY)) status = ORV_ERR_MEMORY;
    }
    return status;
}

// Points straight into the scene's list, so the array is valid only until the extra list changes,
// for example by orv_material_use. An empty list gives null and count 0.
orvMaterial** orv_extra_materials_get(orvScene* scene, int* count)
{
    Scene_db* db = orv_scene_db(scene);
    if (count) *count = db ? static_cast<int>(db->extra.size()) : 0;
    return (db && !db->extra.empty()) ? db->extra.data() : nullptr;
}

// Walks a copy of the list, because orv_material_add takes the material out of the extra list
// while the loop runs.
void orv_extra_materials_clear(orvScene* scene)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db) return;
    // Extra materials that objects already use stay alive by joining the scene.
    for (orvMaterial* m : std::vector<orvMaterial*>(db->extra)) {
        bool used = false;
        for (orvObject* o : db->objects)
            for (int k = 0; k < o->material_count; ++k) used |= o->materials[k] == m;
        if (used) orv_material_add(scene, m);
        else orv_material_free(m);
    }
    db->extra.clear();
}

orvMaterial* orv_extra_material_find(orvScene* scene, const char* name)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db || !name) return nullptr;
    for (orvMaterial* m : db->extra)
        if (m->name && std::strcmp(m->name, name) == 0) return m;
    return nullptr;
}

// Pairs are appended in call order, and a source name given twice keeps both entries.
int orv_material_mapping_add(orvScene* scene, const char* source, const char* target)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db || !source || !target) return ORV_ERR_ARGUMENT;
    db->mapping.emplace_back(source, target);
    return ORV_OK;
}

void orv_material_mapping_clear(orvScene* scene)
{
    if (Scene_db* db = orv_scene_db(scene)) db->mapping.clear();
}

// Removes only project materials that no scene sharing the library uses. Those kept retain their
// order and ids, so the ids may have gaps afterwards.
int orv_material_remove_project_materials(orvScene* scene)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db) return ORV_ERR_ARGUMENT;
    auto& list = db->library->materials;
    std::vector<orvMaterial*> keep;
    for (orvMaterial* m : list) {
        if (!(m->flags & ORV_MATERIAL_FROM_FILE) && !orv_material_active(m)) orv_material_free(m);
        else keep.push_back(m);
    }
    std::lock_guard<std::mutex> hold(db->library->list_lock);
    list.swap(keep);
    return ORV_OK;
}

// ---- icons ----------------------------------------------------------------------------------

const unsigned char* orv_icon_get(orvMaterial* material, int* size)
{
    if (size) *size = material ? material->icon_size : 0;
    return material ? material->icon : nullptr;
}

// Size 0 removes the icon. The copy is made before the old icon is freed, so data may point into
// the current icon, and a failed allocation leaves that icon as it was.
int orv_icon_set(orvMaterial* material, const unsigned char* data, int size)
{
    if (!material || size < 0 || (size > 0 && !data)) return ORV_ERR_ARGUMENT;
    unsigned char* copy = nullptr;
    if (size > 0) {
        copy = static_cast<unsigned char*>(orv_malloc(size));
        if (!copy) return ORV_ERR_MEMORY;
        std::memcpy(copy, data, size);
    }
    orv_free(material->icon);
    material->icon = copy;
    material->icon_size = size;
    return ORV_OK;
}

// Fills in an icon only where there is none; an existing one is kept and the call still succeeds.
int orv_icon_make(orvMaterial* material, const unsigned char* data, int size)
{
    if (!material) return ORV_ERR_ARGUMENT;
    if (material->icon && material->icon_size > 0) return ORV_OK;
    return orv_icon_set(material, data, size);
}
