// The scene database: record ownership, the hierarchy, ids, instances, clones, mesh checks,
// the split of multi-material meshes, locations and bounds, render layers, the emissive
// list and clearing. Cameras and animations live in cameras.cpp and animation.cpp.
#include "scene/scene_db.h"

#include "rays/render_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <set>

namespace {

// Keeps the records of a scene in flat vectors of its Scene_db, which own them, while the tree
// itself is plain pointers between groups, items and payloads. Taking something out of the tree
// therefore frees nothing, and freeing goes through the vectors and not down the tree. The
// orv_db_new_* functions append to those vectors, and an import is rolled back by cutting them to
// the lengths orv_db_mark noted. Clearing moves whole vectors out, either to be freed at once or
// to be kept in db->cleared until confirmed or undone. World matrices and boxes are derived data,
// current after orv_scene_hierarchy_update_locations.
std::mutex g_databases_mutex;
// Filled by the Scene_db constructor and emptied by its destructor, under the mutex above.
// Functions that are handed a bare item or animation, without a scene, search this set for the
// owning database.
std::set<Scene_db*> g_databases;

// A null text becomes an empty string of its own, so the record can hand its name to orv_free like
// any other.
char* dup(const char* text)
{
    return orv_string_dup(text ? text : "");
}

// Keeps exceptions inside the interface functions by turning them into a message and the given
// failure value. Nothing is undone: records that f appended before it threw stay in the database.
// Both the result and failure take the type f returns, so a lambda that returns nullptr on one
// path and a pointer on another has to spell out its return type.
template <typename F>
auto guarded(const char* what, F&& f, decltype(f()) failure) -> decltype(f())
{
    try {
        return f();
    } catch (const std::exception& e) {
        orv_critical("%s failed: %s\n", what, e.what());
    } catch (...) {
        orv_critical("%s failed\n", what);
    }
    return failure;
}

// Frees the group and its strings alone. Its items and sub-groups are in the database's own
// vectors and are freed from there; following the links here would free them twice.
void free_group(orvGroup* g)
{
    orv_free(g->name);
    orv_free(g->source_file);
    orv_free(g->model_set);
    delete g;
}

// The materials array belongs to the object, but the materials in it do not. An instance has a
// null geometry of its own, so the delete leaves the mesh of its owner alone.
void free_object(orvObject* o)
{
    orv_free(o->name);
    orv_free(o->materials);
    for (int i = 0; i < o->part_count; ++i) orv_free(o->parts[i].name);
    orv_free(o->parts);
    delete o->geometry;
    delete o;
}

void free_light(orvLight* l)
{
    orv_free(l->name);
    delete l;
}

void free_animation(orvAnimation* a)
{
    orv_free(a->name);
    orv_free(a->text);
    // The data has to go first, because the call still reads the record.
    orv_animation_free_data(a);
    delete a;
}

// Takes the hierarchy's records out of the database, leaving it without a root. Camera
// animations stay with the cameras, which outlive the hierarchy, and so do their items.
Scene_db_records take_hierarchy(Scene_db* db)
{
    // Both filters below need the complete picture of what the cameras hold, so it is gathered
    // before any vector is touched.
    std::set<orvAnimation*> camera_animations;
    std::vector<orvGroup_item*> camera_items;
    for (orvCamera* c = db->cameras; c; c = c->next)
        for (orvGroup_item* i = c->animations; i; i = i->next) {
            camera_items.push_back(i);
            if (i->type == ORV_ITEM_ANIMATION) camera_animations.insert(i->animation());
        }
    const std::set<orvGroup_item*> kept_items(camera_items.begin(), camera_items.end());
    Scene_db_records taken;
    // The swap with an empty vector leaves the database without groups in one step, the old root
    // included, since the root is an ordinary entry here.
    taken.groups.swap(db->groups);
    for (orvGroup_item* i : db->items)
        if (!kept_items.count(i)) taken.items.push_back(i);
    // What stays are the camera items, in the order the camera lists give. With items 1, 2 and 3,
    // of which a camera holds 2, the caller gets 1 and 3 and the database keeps 2.
    db->items = camera_items;
    taken.objects.swap(db->objects);
    taken.lights.swap(db->lights);
    std::vector<orvAnimation*> keep;
    for (orvAnimation* a : db->animations) {
        if (camera_animations.count(a)) keep.push_back(a);
        else taken.animations.push_back(a);
    }
    db->animations = keep;
    // These lists only point at records that have just left, and own none of them, so they are
    // emptied rather than handed over.
    db->geometry_list.clear();
    db->render_layers.clear();
    db->emissive.clear();
    db->last_import = nullptr;
    db->rest.clear();
    // Other functions go through db->root without a test, so each caller has to put a root in
    // place right after this returns.
    db->root = nullptr;
    return taken;
}

// The order of the loops is free for groups, objects and lights, as their free functions do not
// follow links into other records.
void free_records(const Scene_db_records& r)
{
    for (orvGroup* g : r.groups) free_group(g);
    for (orvGroup_item* i : r.items) delete i;
    for (orvObject* o : r.objects) free_object(o);
    for (orvLight* l : r.lights) free_light(l);
    for (orvAnimation* a : r.animations) free_animation(a);
}

// Groups are empty after the take, so the new root becomes the first entry of db->groups.
void clear_hierarchy(Scene_db* db)
{
    free_records(take_hierarchy(db));
    db->root = orv_db_new_group(db, "root");
}

// Rays and placed lights point at the records about to go or come back: until the next
// build rays find nothing rather than freed objects.
void drop_render_state(orvScene* scene)
{
    orv_scene_lights_drop(scene);
    if (orvScene_render* rs = orv_scene_render(scene)) {
        orv_scene_geometry_free(rs->geometry);
        rs->geometry = nullptr;
    }
}

// The records of before, followed by those of now that it does not hold.
template <typename T>
std::vector<T*> joined(std::vector<T*> before, const std::vector<T*>& now)
{
    // Camera items and animations stay in the database during a clearing and are also in the lists
    // saved before it. Without this test they would appear twice after an undo, and the destructor
    // would free them twice.
    const std::set<T*> known(before.begin(), before.end());
    for (T* x : now)
        if (!known.count(x)) before.push_back(x);
    return before;
}

// Ends the chance to undo. It frees the records in taken, not those in before: before also lists
// the camera records, which are still in use. With no clearing open it does nothing, so callers
// need not ask first.
void confirm_clearing(Scene_db* db)
{
    if (!db->cleared) return;
    free_records(db->cleared->taken);
    for (orvMaterial* m : db->cleared->removed) orv_material_free(m);
    db->cleared.reset();
}

// Visits each item before the contents of its group. The next pointer is read after f returns, so
// f must not delete or unlink the item it gets. The depth limit ends the recursion if a group
// should contain itself.
void walk_items(orvGroup* group, const std::function<void(orvGroup_item*)>& f, int depth = 0)
{
    if (!group || depth > 1000) return;
    for (orvGroup_item* i = group->items; i; i = i->next) {
        f(i);
        if (i->type == ORV_ITEM_GROUP) walk_items(i->group(), f, depth + 1);
    }
}

}  // namespace

// Hands out a copy made under the lock, so callers can search it without holding the mutex. The
// copy does not keep a database alive.
std::vector<Scene_db*> orv_all_databases()
{
    std::lock_guard<std::mutex> lock(g_databases_mutex);
    return {g_databases.begin(), g_databases.end()};
}

Scene_db::Scene_db()
{
    // orv_scene_db constructs the database while it holds scene->mutex, so the order is the
    // scene's mutex first and this one second. From here on orv_all_databases can return the
    // database, even before it has been given its scene and root.
    std::lock_guard<std::mutex> lock(g_databases_mutex);
    g_databases.insert(this);
}

Scene_db::~Scene_db()
{
    {
        // Leaving the set comes before any freeing, so that a search starting now no longer meets
        // half-freed vectors. The inner block gives the lock back before the long part begins.
        std::lock_guard<std::mutex> lock(g_databases_mutex);
        g_databases.erase(this);
    }
    // Records of a clearing still open are in none of the vectors below and would be left behind
    // without this call.
    confirm_clearing(this);
    for (orvGroup* g : groups) free_group(g);
    for (orvGroup_item* i : items) delete i;
    for (orvObject* o : objects) free_object(o);
    for (orvLight* l : lights) free_light(l);
    for (orvAnimation* a : animations) free_animation(a);
    // camera_store holds the cameras by ownership, whether or not they are linked in db->cameras.
    // Their name is a buffer inside the record, so a plain delete is enough.
    for (orvCamera* c : camera_store) delete c;
    for (orvShader* s : camera_shaders) orv_shader_free(s);
    for (orvMaterial* m : extra) orv_material_free(m);
    // The library counts its users, starting at one in orv_scene_db, so this gives up one use
    // rather than deleting it.
    orv_material_library_release(library);
}

Scene_db* orv_scene_db(orvScene* scene)
{
    if (!scene) return nullptr;
    // The usual path takes no lock. The acquire pairs with the release store below, so a thread
    // that sees the pointer also sees the root and library behind it.
    if (void* made = scene->database_made.load(std::memory_order_acquire)) return static_cast<Scene_db*>(made);
    std::lock_guard<std::mutex> lock(scene->mutex);
    // Tested again under the lock, since another thread may have made the database between the
    // load above and this point.
    if (!scene->database) {
        auto db = std::make_shared<Scene_db>();
        db->scene = scene;
        // The helpers called here take the database and not the scene: a call of orv_scene_db
        // would lock scene->mutex a second time on this thread. For the same reason no caller may
        // hold that mutex.
        db->root = orv_db_new_group(db.get(), "root");
        db->library = new orvMaterial_library;
        db->library->users = 1;
        scene->database = db;
    }
    scene->database_made.store(scene->database.get(), std::memory_order_release);
    return static_cast<Scene_db*>(scene->database.get());
}

// Makes a group that the database owns but that hangs nowhere yet: it has no parent and no item.
// The root stays like that; orv_group_add and orvGroup::clone make an item for theirs.
orvGroup* orv_db_new_group(Scene_db* db, const char* name)
{
    auto* g = new orvGroup{};
    g->name = dup(name);
    g->enabled = 1;
    g->save = 1;
    g->index = -1;
    for (int k = 0; k < 3; ++k) {
        // An inverted box means empty. The first real point replaces both limits through min and
        // max, and min[0] > max[0] is the test used for emptiness throughout.
        g->bbox_min[k] = 1e20;
        g->bbox_max[k] = -1e20;
    }
    db->groups.push_back(g);
    return g;
}

// Records the owner but does not link the item into the owner's list, which is up to
// orv_db_append_item or the caller. No id is given here either; callers that need one draw it from
// next_id.
orvGroup_item* orv_db_new_item(Scene_db* db, orvGroup* owner, int type, void* payload)
{
    auto* i = new orvGroup_item{};
    i->owner = owner;
    i->type = type;
    i->payload = payload;
    db->items.push_back(i);
    return i;
}

orvObject* orv_db_new_object(Scene_db* db, const char* name)
{
    auto* o = new orvObject{};
    o->name = dup(name);
    o->index = -1;
    o->render_layer = ORV_RENDER_LAYER_NONE;
    o->min_edge_angle = 30.0f;
    // Items and objects draw from the same counter, so an item and the object it holds have
    // different ids.
    o->id = db->next_id++;
    db->objects.push_back(o);
    return o;
}

orvLight* orv_db_new_light(Scene_db* db, const char* name)
{
    auto* l = new orvLight{};
    l->name = dup(name);
    l->photons_caustic = l->photons_global = l->photons_volume = -1;
    db->lights.push_back(l);
    return l;
}

// The camera is owned from here on, but it is not in the db->cameras list that clearing and
// marking walk.
orvCamera* orv_db_new_camera(Scene_db* db, const char* name)
{
    auto* c = new orvCamera;
    // A longer name is cut to the size of the buffer, and the result stays terminated.
    std::snprintf(c->name, sizeof c->name, "%s", name ? name : "");
    db->camera_store.push_back(c);
    return c;
}

orvAnimation* orv_db_new_animation(Scene_db* db, const char* installer, const char* name)
{
    auto* a = new orvAnimation{};
    a->name = dup(name);
    a->installer_name = installer;
    // A new animation has no id until a remap of the identifiers gives it one.
    a->id = ORV_ANIMATION_NO_ID;
    a->installer = orv_installer_find(db->scene, installer);
    // Called once the installer is known, because the record is all this function gets.
    orv_animation_defaults(a);
    db->animations.push_back(a);
    return a;
}

// Walks to the end of the list to append, so the order of the calls is the order of the items. The
// item must not hang in another list: its next pointer is overwritten here, and the old list is
// not repaired.
void orv_db_append_item(orvGroup* group, orvGroup_item* item)
{
    item->owner = group;
    item->next = nullptr;
    orvGroup_item** p = &group->items;
    while (*p) p = &(*p)->next;
    *p = item;
    // A group also needs the way back up: orv_group_world climbs through parent, and add_group
    // moves a group by its item.
    if (item->type == ORV_ITEM_GROUP) {
        item->group()->item = item;
        item->group()->parent = group;
    }
}

// Finds the mesh of an object or, for an instance, that of the nearest owner that has one. If A is
// an instance of B and B of C, a call on A returns C's mesh. The limit of 64 steps ends a chain of
// owners that closes on itself.
const orvGeometry* orv_object_geometry(const orvObject* object)
{
    for (int depth = 0; object && depth < 64; ++depth) {
        if (object->geometry) return object->geometry;
        object = object->owner;
    }
    return nullptr;
}

// Replaces the whole list and keeps the rule that material equals materials[0]: {a, b} gives
// material a and a count of 2, and an empty list gives null and 0. The array is the object's copy;
// the materials stay with whoever owns them.
void orv_object_set_materials(orvObject* o, const std::vector<orvMaterial*>& materials)
{
    orv_free(o->materials);
    o->materials = nullptr;
    o->material_count = 0;
    o->material = materials.empty() ? nullptr : materials[0];
    if (materials.empty()) return;
    o->materials = static_cast<orvMaterial**>(orv_calloc(materials.size(), sizeof(orvMaterial*)));
    std::copy(materials.begin(), materials.end(), o->materials);
    o->material_count = static_cast<int>(materials.size());
}

orvMatrix orv_group_world(const orvGroup* g)
{
    // world = local × base × parent world
    std::vector<const orvGroup*> chain;
    // Collected upwards from g and applied from the root downwards below. The limit ends the climb
    // if the parents form a ring.
    for (const orvGroup* p = g; p && chain.size() < 1000; p = p->parent) chain.push_back(p);
    orvMatrix world;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        orvMatrix m = (*it)->local;
        if ((*it)->has_base) m = m * (*it)->base;
        // With G below root R the first round gives R and the second G × R. The result comes from
        // the local matrices, so it is right even when the stored world matrices are out of date.
        world = m * world;
    }
    return world;
}

// ---- hierarchy ------------------------------------------------------------------------------

orvGroup* orv_scene_hierarchy_get(orvScene* scene)
{
    Scene_db* db = orv_scene_db(scene);
    return db ? db->root : nullptr;
}

orvGroup* orv_group_add(orvScene* scene, orvGroup* parent, const char* name)
{
    return guarded("orv_group_add", [&]() -> orvGroup* {
        Scene_db* db = orv_scene_db(scene);
        if (!db) return nullptr;
        orvGroup* g = orv_db_new_group(db, name);
        // Without a parent the group goes under the root. The item makes the group findable by id
        // and is what a later add_group moves.
        orvGroup_item* item = orv_db_new_item(db, parent ? parent : db->root, ORV_ITEM_GROUP, g);
        item->id = db->next_id++;
        orv_db_append_item(parent ? parent : db->root, item);
        return g;
    }, nullptr);
}

int orv_group_item_get_id(orvScene* scene, orvGroup_item* item)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db || !item) return -1;
    // An id of 0 or less means none was given yet. It is drawn at the first request and kept from
    // then on.
    if (item->id <= 0) item->id = db->next_id++;
    return item->id;
}

orvGroup_item* orv_group_item_find(orvScene* scene, int id)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db) return nullptr;
    orvGroup_item* found = nullptr;
    walk_items(db->root, [&](orvGroup_item* i) {
        // The walk cannot be stopped early, so the test of found keeps the first match in tree
        // order.
        if (!found && i->id == id) found = i;
    });
    return found;
}

// Searches all objects the database owns, so unlike orv_group_item_find it also reaches objects
// that hang in no group.
orvObject* orv_object_from_id(orvScene* scene, int id)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db) return nullptr;
    for (orvObject* o : db->objects)
        if (o->id == id) return o;
    return nullptr;
}

namespace {
// Numbers this item and the siblings after it, each followed by its payload and then the contents
// of its group. From next_id 10, an item with an object gets 10 and the object 11, and the next
// item gets 12. Links between records are pointers and are not affected.
void remap(Scene_db* db, orvGroup_item* first)
{
    for (orvGroup_item* i = first; i; i = i->next) {
        i->id = db->next_id++;
        if (orvObject* o = i->object()) o->id = db->next_id++;
        if (orvAnimation* a = i->animation()) a->id = db->next_id++;
        if (orvGroup* g = i->group()) remap(db, g->items);
    }
}

Scene_db* db_of_item(orvGroup_item* item)
{
    // Items know only their owner group; search the live databases for it.
    for (Scene_db* db : orv_all_databases())
        if (std::find(db->items.begin(), db->items.end(), item) != db->items.end()) return db;
    return nullptr;
}
}  // namespace

// The remap starts at the given item and runs on through the siblings that follow it; earlier
// siblings keep their ids. A null item, or one that no live database owns, is an argument error.
int orv_group_item_remap_identifiers(orvGroup_item* first)
{
    return guarded("orv_group_item_remap_identifiers", [&]() -> int {
        Scene_db* db = first ? db_of_item(first) : nullptr;
        if (!db) return ORV_ERR_ARGUMENT;
        remap(db, first);
        return ORV_OK;
    }, ORV_ERR_FAILED);
}

int orv_scene_hierarchy_remap_identifiers(orvScene* scene, orvGroup* group)
{
    return guarded("orv_scene_hierarchy_remap_identifiers", [&]() -> int {
        Scene_db* db = orv_scene_db(scene);
        if (!db) return ORV_ERR_ARGUMENT;
        if (!group) {
            // Fresh ids everywhere, also for objects outside the hierarchy.
            remap(db, db->root->items);
            for (orvObject* o : db->geometry_list) o->id = db->next_id++;
        } else {
            // The root has no item, hence the test. The group's own item is numbered apart from
            // its contents because remap on that item would go on to the group's siblings.
            if (group->item) group->item->id = db->next_id++;
            remap(db, group->items);
        }
        return ORV_OK;
    }, ORV_ERR_FAILED);
}

orvGroup* orv_scene_hierarchy_last_import(orvScene* scene)
{
    Scene_db* db = orv_scene_db(scene);
    return db ? db->last_import : nullptr;
}

// The instance has no mesh and finds one through owner, so the source must outlive it. It is owned
// by the database but is in no group until the caller makes an item for it.
orvObject* orv_make_instance(orvScene* scene, orvObject* object)
{
    return guarded("orv_make_instance", [&]() -> orvObject* {
        Scene_db* db = orv_scene_db(scene);
        if (!db || !object) return nullptr;
        orvObject* inst = orv_db_new_object(db, object->name);
        inst->flags = ORV_OBJECT_INSTANCE;
        inst->owner = object;
        // The instance gets its own list, which can be changed without touching the source. If the
        // source has no list, this one is empty and material_kind asks the owner instead.
        std::vector<orvMaterial*> m(object->materials, object->materials + object->material_count);
        orv_object_set_materials(inst, m);
        return inst;
    }, nullptr);
}

bool orv_scene_has_geometry(orvScene* scene)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db) return false;
    bool any = false;
    walk_items(db->root, [&](orvGroup_item* i) {
        if (orvObject* o = i->object()) {
            const orvGeometry* g = orv_object_geometry(o);
            // A geometry that names a file counts even with no triangles in memory. Instances
            // count through the mesh of their owner.
            if (g && (!g->triangles.empty() || !g->file.empty())) any = true;
        }
    });
    return any;
}

// Notes lengths, because records are appended: whatever lies past the noted length later is new.
// Materials and the camera list are copied in full, as their position is not relied on. The
// swapped and overwritten lists start empty; the roll back undoes whatever is put in them
// afterwards.
Scene_db_mark orv_db_mark(Scene_db* db)
{
    Scene_db_mark m;
    m.groups = db->groups.size();
    m.items = db->items.size();
    m.objects = db->objects.size();
    m.geometry = db->geometry_list.size();
    m.lights = db->lights.size();
    m.animations = db->animations.size();
    m.materials = db->library->materials;
    for (orvCamera* c = db->cameras; c; c = c->next) m.camera_list.push_back(c);
    m.last_import = db->last_import;
    return m;
}

// Takes the database back to the mark. Links and contents of the surviving records are restored
// first, while the new records they involve still exist; only then are the new records freed and
// the vectors cut.
void orv_db_roll_back(orvScene* scene, Scene_db* db, const Scene_db_mark& mark)
{
    guarded("orv_db_roll_back", [&]() -> int {
        orv_scene_lights_drop(scene);
        // The acceleration may hold the objects about to go: rebuilt on the next update.
        if (orvScene_render* rs = orv_scene_render(scene)) {
            orv_scene_geometry_free(rs->geometry);
            rs->geometry = nullptr;
        }
        // Undone last to first, so that an object swapped twice gets back its first mesh. This has
        // to come before any object is freed, since one of the pair may be new.
        for (auto it = mark.swapped.rbegin(); it != mark.swapped.rend(); ++it) {
            std::swap(*it->first->geometry, *it->second->geometry);
            // The swap carries the name inside the geometry along with the rest, so it is set
            // again from the object it now belongs to.
            it->first->geometry->name = it->first->name;
        }
        // Backwards again: if a value was saved as 1 and later as 2, writing 2 and then 1 leaves
        // the oldest one.
        for (auto it = mark.overwritten.rbegin(); it != mark.overwritten.rend(); ++it) *it->first = it->second;
        for (std::size_t k = 0; k < mark.camera_list.size(); ++k)
            mark.camera_list[k]->next = k + 1 < mark.camera_list.size() ? mark.camera_list[k + 1] : nullptr;
        // The links follow the noted list exactly, so cameras linked since the mark drop out of
        // it. They remain in camera_store and are deleted with the database.
        db->cameras = mark.camera_list.empty() ? nullptr : mark.camera_list.front();

        // New items hanging in groups that stay (the import's own group in the root) leave
        // those groups' lists first.
        const std::set<orvGroup*> new_groups(db->groups.begin() + std::ptrdiff_t(mark.groups), db->groups.end());
        for (std::size_t k = mark.items; k < db->items.size(); ++k) {
            orvGroup_item* item = db->items[k];
            // Items inside new groups can be skipped, because those groups go as a whole. An item
            // without an owner names no group list to search.
            if (!item->owner || new_groups.count(item->owner)) continue;
            for (orvGroup_item** p = &item->owner->items; *p; p = &(*p)->next)
                if (*p == item) {
                    *p = item->next;
                    break;
                }
        }
        // Taken while the pointers are still in db->objects. Afterwards the set is used for
        // comparison alone, so it does not matter that the objects have been freed by then.
        const std::set<const void*> gone_objects(db->objects.begin() + std::ptrdiff_t(mark.objects), db->objects.end());
        for (std::size_t k = mark.items; k < db->items.size(); ++k) delete db->items[k];
        db->items.resize(mark.items);
        for (std::size_t k = mark.groups; k < db->groups.size(); ++k) {
            // The entries in rest are keyed by the record, so they go before the record does.
            // Otherwise a later record at the same address could pick them up.
            db->rest.erase(db->groups[k]);
            free_group(db->groups[k]);
        }
        db->groups.resize(mark.groups);
        for (std::size_t k = mark.objects; k < db->objects.size(); ++k) {
            db->rest.erase(db->objects[k]);
            free_object(db->objects[k]);
        }
        db->objects.resize(mark.objects);
        // The minimum keeps resize from growing a list that has become shorter than the mark,
        // which would fill it with null objects.
        db->geometry_list.resize(std::min(mark.geometry, db->geometry_list.size()));
        db->emissive.erase(std::remove_if(db->emissive.begin(), db->emissive.end(),
                                          [&](orvObject* o) { return gone_objects.count(o) != 0; }),
                           db->emissive.end());
        for (std::size_t k = mark.lights; k < db->lights.size(); ++k) free_light(db->lights[k]);
        db->lights.resize(mark.lights);
        for (std::size_t k = mark.animations; k < db->animations.size(); ++k) {
            db->rest.erase(db->animations[k]);
            free_animation(db->animations[k]);
        }
        db->animations.resize(mark.animations);

        // Materials the import brought into the collection; those it found there stay.
        const std::set<orvMaterial*> kept(mark.materials.begin(), mark.materials.end());
        auto& list = db->library->materials;
        std::vector<orvMaterial*> left;
        for (orvMaterial* m : list) {
            if (kept.count(m)) left.push_back(m);
            else orv_material_free(m);
        }
        {
            std::lock_guard<std::mutex> hold(db->library->list_lock);
            list.swap(left);
        }
        db->last_import = mark.last_import;
        return ORV_OK;
    }, ORV_ERR_FAILED);
}

// Frees the hierarchy for good. Cameras with their animations stay, and so does the material
// library, apart from the materials that an open tentative clearing had set aside.
int orv_clear_scene(orvScene* scene, int)
{
    return guarded("orv_clear_scene", [&]() -> int {
        Scene_db* db = orv_scene_db(scene);
        if (!db) return ORV_ERR_ARGUMENT;
        // Has to come before anything is freed, as the render geometry and the placed lights still
        // refer to these objects.
        drop_render_state(scene);
        // A clearing still open can no longer be undone: the scene it kept goes for good.
        confirm_clearing(db);
        clear_hierarchy(db);
        // The list names materials of the scene that goes; the next scene brings its own.
        db->hidden_materials.clear();
        // The builder still holds the old root as the group it adds to: the next scene parsed
        // goes into the new one.
        if (db->live) db->live->set_mode(0, 0);
        return ORV_OK;
    }, ORV_ERR_FAILED);
}

// Empties the scene as orv_clear_scene does but frees nothing of it: the records wait in
// db->cleared for orv_clear_scene_confirm or orv_clear_scene_undo. Just one clearing can be open,
// so a second call confirms the first.
int orv_clear_scene_tentatively(orvScene* scene, int remove_project_materials)
{
    return guarded("orv_clear_scene_tentatively", [&]() -> int {
        Scene_db* db = orv_scene_db(scene);
        if (!db) return ORV_ERR_ARGUMENT;
        drop_render_state(scene);
        confirm_clearing(db);
        auto c = std::make_unique<Scene_db_cleared>();
        // The complete lists are copied before take_hierarchy splits them. before serves the undo
        // and includes the camera records, while taken holds what a confirmation may free.
        c->before.groups = db->groups;
        c->before.items = db->items;
        c->before.objects = db->objects;
        c->before.lights = db->lights;
        c->before.animations = db->animations;
        c->geometry_list = db->geometry_list;
        c->emissive = db->emissive;
        c->render_layers = db->render_layers;
        c->rest = db->rest;
        c->hidden_materials = db->hidden_materials;
        c->root = db->root;
        c->last_import = db->last_import;
        c->materials = db->library->materials;
        c->taken = take_hierarchy(db);
        db->root = orv_db_new_group(db, "root");
        db->hidden_materials.clear();
        if (remove_project_materials) {
            // As orv_material_remove_project_materials would after a clearing: the objects
            // that used them are out of the scene now.
            std::vector<orvMaterial*> keep;
            for (orvMaterial* m : db->library->materials) {
                // A material is set aside when it lacks the from-file flag and is not active. It
                // leaves the library list but stays allocated until the clearing is confirmed, so
                // an undo can bring it back.
                if (!(m->flags & ORV_MATERIAL_FROM_FILE) && !orv_material_active(m)) c->removed.push_back(m);
                else keep.push_back(m);
            }
            std::lock_guard<std::mutex> hold(db->library->list_lock);
            db->library->materials.swap(keep);
        }
        db->cleared = std::move(c);
        if (db->live) db->live->set_mode(0, 0);
        return ORV_OK;
    }, ORV_ERR_FAILED);
}

int orv_clear_scene_confirm(orvScene* scene)
{
    return guarded("orv_clear_scene_confirm", [&]() -> int {
        Scene_db* db = orv_scene_db(scene);
        if (!db) return ORV_ERR_ARGUMENT;
        confirm_clearing(db);
        return ORV_OK;
    }, ORV_ERR_FAILED);
}

int orv_clear_scene_undo(orvScene* scene)
{
    return guarded("orv_clear_scene_undo", [&]() -> int {
        Scene_db* db = orv_scene_db(scene);
        if (!db) return ORV_ERR_ARGUMENT;
        // Reports a state error when no clearing is open, because it was confirmed, undone or not
        // made.
        if (!db->cleared) return ORV_ERR_STATE;
        drop_render_state(scene);
        // Moved out first, so db->cleared is empty from here and a later confirmation cannot free
        // records that are in use again.
        std::unique_ptr<Scene_db_cleared> c = std::move(db->cleared);
        // Whatever came since goes, but for camera animations made meanwhile: their cameras
        // stay and keep them.
        free_records(take_hierarchy(db));
        // The take above left groups, objects and lights empty, so these are simply assigned. The
        // root made by the clearing was one of the groups and has just been freed.
        db->groups = c->before.groups;
        // Items and animations may still hold camera records. If the saved list is {a, cam1} and
        // the present one {cam1, cam2}, the result is {a, cam1, cam2}.
        db->items = joined(c->before.items, db->items);
        db->objects = c->before.objects;
        db->lights = c->before.lights;
        db->animations = joined(c->before.animations, db->animations);
        db->geometry_list = c->geometry_list;
        db->emissive = c->emissive;
        db->render_layers = c->render_layers;
        db->rest = c->rest;
        db->hidden_materials = c->hidden_materials;
        db->root = c->root;
        db->last_import = c->last_import;
        // Materials an import left in the collection stay: objects may still name them.
        std::vector<orvMaterial*> materials = joined(c->materials, db->library->materials);
        std::lock_guard<std::mutex> hold(db->library->list_lock);
        db->library->materials.swap(materials);
        if (db->live) db->live->set_mode(0, 0);
        return ORV_OK;
    }, ORV_ERR_FAILED);
}

// Steps through geometry_list: null asks for the first object, and each result is passed back to
// get the next. Null marks the end, and also comes back for an object that is not in the list.
orvObject* orv_geometry_find_instance(orvScene* scene, orvObject* after)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db) return nullptr;
    auto& list = db->geometry_list;
    if (!after) return list.empty() ? nullptr : list.front();
    auto it = std::find(list.begin(), list.end(), after);
    if (it == list.end() || ++it == list.end()) return nullptr;
    return *it;
}

// ---- members --------------------------------------------------------------------------------

bool orvGroup::is_empty() const
{
    // Empty means nothing to render: a group holding an animation and a sub-group with a camera
    // counts as empty, while one object or light at any depth does not.
    for (orvGroup_item* i = items; i; i = i->next) {
        if (i->type == ORV_ITEM_GROUP) {
            if (!i->group()->is_empty()) return false;
        } else if (i->type != ORV_ITEM_ANIMATION && i->type != ORV_ITEM_CAMERA) {
            return false;
        }
    }
    return true;
}

void orvGroup::set_accel(orvObject* accel_object)
{
    accel = accel_object;
}

// Hangs an existing group into this one by its own item, so a group without an item, such as the
// root, is refused. The item is not taken out of a list it may still be in; the caller does that
// first.
int orvGroup::add_group(orvGroup* g, int position, orvGroup_item* after, int)
{
    if (!g) return ORV_ERR_ARGUMENT;
    orvGroup_item* item = g->item;
    if (!item) return ORV_ERR_ARGUMENT;
    item->owner = this;
    g->parent = this;
    // Only position -1 together with after inserts in the middle, and after has to be in this
    // group's list. Every other combination appends at the end.
    if (position == -1 && after) {
        item->next = after->next;
        after->next = item;
    } else {
        item->next = nullptr;
        orvGroup_item** p = &items;
        while (*p) p = &(*p)->next;
        *p = item;
    }
    return ORV_OK;
}

namespace {
// Wraps the animation in a new item and links it at the end or the front of the list. The list
// head is passed by reference because an empty list or an insertion at the front changes it.
int attach_animation(orvGroup_item*& list, orvAnimation* a, bool append, void* owner_field)
{
    if (!a) return ORV_ERR_ARGUMENT;
    Scene_db* db = nullptr;
    for (Scene_db* d : orv_all_databases())
        if (std::find(d->animations.begin(), d->animations.end(), a) != d->animations.end()) db = d;
    if (!db) return ORV_ERR_ARGUMENT;
    orvGroup_item* item = orv_db_new_item(db, nullptr, ORV_ITEM_ANIMATION, a);
    // Set once the database is found, so an unknown animation is returned unchanged. The value is
    // the group's item or the object itself, depending on the caller.
    a->owner = owner_field;
    if (append) {
        orvGroup_item** p = &list;
        while (*p) p = &(*p)->next;
        *p = item;
    } else {
        item->next = list;
        list = item;
    }
    return ORV_OK;
}
}  // namespace

int orvGroup::add_animation(orvAnimation* a, bool append)
{
    int rc = attach_animation(items, a, append, item);
    // attach_animation leaves the item without an owner. Setting it here lets orv_db_roll_back
    // find the group list from which a new item must be unlinked.
    if (rc == ORV_OK)
        for (orvGroup_item* i = items; i; i = i->next)
            if (i->payload == a) i->owner = this;
    return rc;
}

int orvObject::add_animation(orvAnimation* a, bool append)
{
    return attach_animation(animations, a, append, this);
}

void orvGroup::apply_local_transform(const orvMatrix& m)
{
    // The new matrix goes to the right, so it acts after the existing local transform and before
    // base and the parent's world. World matrices follow at the next update of the locations.
    local = local * m;
}

void orvGroup::set_texture_transform(const orvMatrix& m)
{
    texture_transform = m;
    // The flag counts even when the matrix is the identity: the merge of an import does not fold a
    // group that has it set.
    has_texture_transform = 1;
}

// Copies the group and everything below it. The copy has an item but no parent, so the caller
// still has to hang it in the tree, for example with add_group. The accel object is shared with
// the source and not copied.
orvGroup* orvGroup::clone(orvScene* scene, bool deep) const
{
    return guarded("orvGroup::clone", [&]() -> orvGroup* {
        Scene_db* db = orv_scene_db(scene);
        if (!db) return nullptr;
        orvGroup* g = orv_db_new_group(db, name);
        g->accel = accel;
        g->base = base;
        g->local = local;
        g->world = world;
        g->texture_transform = texture_transform;
        std::memcpy(g->bbox_min, bbox_min, sizeof bbox_min);
        std::memcpy(g->bbox_max, bbox_max, sizeof bbox_max);
        g->flags = flags;
        g->index = index;
        g->source_file = source_file ? orv_string_dup(source_file) : nullptr;
        g->model_set = model_set ? orv_string_dup(model_set) : nullptr;
        g->has_base = has_base;
        g->enabled = enabled;
        g->save = save;
        g->inline_transform = inline_transform;
        g->has_texture_transform = has_texture_transform;
        // Made here and not in orvGroup_item::clone, which returns this same item for a group; a
        // second one would leave two items for one group.
        g->item = orv_db_new_item(db, nullptr, ORV_ITEM_GROUP, g);
        g->item->id = db->next_id++;
        for (orvGroup_item* i = items; i; i = i->next) {
            orvGroup_item* c = i->clone(scene, deep);
            // A child that could not be copied is left out and the rest goes on. Appending also
            // sets the owner and, for sub-groups, the parent.
            if (c) orv_db_append_item(g, c);
        }
        return g;
    }, nullptr);
}

orvGroup_item* orvGroup_item::clone(orvScene* scene, bool deep) const
{
    return guarded("orvGroup_item::clone", [&]() -> orvGroup_item* {
        Scene_db* db = orv_scene_db(scene);
        if (!db) return nullptr;
        // Types without a case below, cameras for one, keep this pointer, so the copy refers to
        // the same payload as the source.
        void* p = payload;
        switch (type) {
        case ORV_ITEM_GROUP: {
            orvGroup* g = group()->clone(scene, deep);
            return g ? g->item : nullptr;
        }
        case ORV_ITEM_OBJECT:
        case ORV_ITEM_INSTANCE: {
            const orvObject* src = object();
            // The object gets an id of its own from the counter; the fields that follow are those
            // carried over from the source.
            orvObject* o = orv_db_new_object(db, src->name);
            o->flags = src->flags;
            o->transform = src->transform;
            o->owner = src->owner;
            o->index = src->index;
            o->render_layer = src->render_layer;
            o->edge_radius = src->edge_radius;
            o->min_edge_angle = src->min_edge_angle;
            std::vector<orvMaterial*> m(src->materials, src->materials + src->material_count);
            orv_object_set_materials(o, m);
            if (src->part_count > 0) {
                o->parts = static_cast<orvMaterial_part*>(orv_calloc(src->part_count, sizeof(orvMaterial_part)));
                o->part_count = src->part_count;
                for (int k = 0; k < src->part_count; ++k) {
                    // The assignment also copies the pointer to the name, so the next line
                    // replaces it at once. free_object frees the name of each part, and a shared
                    // one would be freed twice.
                    o->parts[k] = src->parts[k];
                    o->parts[k].name = orv_string_dup(src->parts[k].name ? src->parts[k].name : "");
                }
            }
            // An instance has no mesh here, so even a deep clone of it remains an instance of the
            // same owner, whose pointer was copied above.
            if (src->geometry) {
                if (deep) {
                    o->geometry = new orvGeometry(*src->geometry);
                } else {
                    // A shallow clone shares the mesh: it becomes an instance of the source.
                    o->owner = const_cast<orvObject*>(src);
                    // From here the source must outlive the clone, because orv_object_geometry
                    // finds the mesh through owner.
                    o->flags |= ORV_OBJECT_INSTANCE;
                }
            }
            for (orvGroup_item* a = src->animations; a; a = a->next)
                if (a->animation()) o->add_animation(a->animation()->clone(scene), true);
            p = o;
            break;
        }
        case ORV_ITEM_ANIMATION:
            p = animation()->clone(scene);
            break;
        case ORV_ITEM_LIGHT: {
            const orvLight* src = light();
            orvLight* l = orv_db_new_light(db, src->name);
            l->material = src->material;
            l->matrix = src->matrix;
            l->flags = src->flags;
            l->photons_caustic = src->photons_caustic;
            l->photons_global = src->photons_global;
            l->photons_volume = src->photons_volume;
            l->object = src->object;
            p = l;
            break;
        }
        default:
            break;
        }
        // The item keeps the type of its source, so a shallow clone still hangs in an
        // ORV_ITEM_OBJECT item. Its owner and flag are what show that it is an instance.
        orvGroup_item* c = orv_db_new_item(db, nullptr, type, p);
        c->id = db->next_id++;
        return c;
    }, nullptr);
}

bool orvGroup_item::get_local_center(double* out) const
{
    if (!out) return false;
    double mn[3] = {1e20, 1e20, 1e20}, mx[3] = {-1e20, -1e20, -1e20};
    if (const orvObject* o = object()) {
        const orvGeometry* g = orv_object_geometry(o);
        if (!g || g->vertices.empty()) return false;
        // Raw vertices, with no transform applied. The v + 2 test passes over an incomplete triple
        // at the end of the array.
        for (std::size_t v = 0; v + 2 < g->vertices.size(); v += 3)
            for (int k = 0; k < 3; ++k) {
                mn[k] = std::min(mn[k], double(g->vertices[v + k]));
                mx[k] = std::max(mx[k], double(g->vertices[v + k]));
            }
    } else if (const orvGroup* g = group()) {
        // A group has no vertices, so this takes the box update_group last stored, which is built
        // from world bounds.
        std::memcpy(mn, g->bbox_min, sizeof mn);
        std::memcpy(mx, g->bbox_max, sizeof mx);
        // One axis is enough for the test, because the three are filled together. out is left as
        // it was when the result is false.
        if (mn[0] > mx[0]) return false;
    } else {
        return false;
    }
    for (int k = 0; k < 3; ++k) out[k] = 0.5 * (mn[k] + mx[k]);
    return true;
}

// The centre of the world box: for x from 2 to 6 the pivot's x is 4. An object is measured now
// through transform.world, a group by its stored box, so both depend on the last update of the
// locations.
bool orvGroup_item::get_pivot_point(double* out, int) const
{
    if (!out) return false;
    if (const orvObject* o = object()) {
        double mn[3], mx[3];
        o->bounds(mn, mx);
        if (mn[0] > mx[0]) return false;
        for (int k = 0; k < 3; ++k) out[k] = 0.5 * (mn[k] + mx[k]);
        return true;
    }
    if (const orvGroup* g = group()) {
        if (g->bbox_min[0] > g->bbox_max[0]) return false;
        for (int k = 0; k < 3; ++k) out[k] = 0.5 * (g->bbox_min[k] + g->bbox_max[k]);
        return true;
    }
    return false;
}

void orvObject::set_local_transform(const orvMatrix& m)
{
    // The world matrix stays as it was until the next update of the locations, and bounds uses
    // that one.
    transform.local = m;
}

void orvObject::set_transform(const orvMatrix& m)
{
    // Lasts until the next update of the locations, which computes world again from the local
    // matrix for each object in the tree.
    transform.world = m;
}

void orvObject::set_additional_transform(const orvMatrix& m)
{
    transform.additional = m;
    // The matrix takes part only while this is set; update_group then puts it between the local
    // matrix and the group's world.
    transform.has_additional = 1;
}

// Transforms each vertex rather than the corners of a local box, so the result stays tight under a
// rotation. Without a mesh it returns the inverted box, which callers must test for before using
// it.
void orvObject::bounds(double* mn, double* mx) const
{
    for (int k = 0; k < 3; ++k) {
        mn[k] = 1e20;
        mx[k] = -1e20;
    }
    const orvGeometry* g = orv_object_geometry(this);
    if (!g) return;
    for (std::size_t v = 0; v + 2 < g->vertices.size(); v += 3) {
        orvVector p = transform.world.transform_pos({g->vertices[v], g->vertices[v + 1], g->vertices[v + 2]});
        for (int k = 0; k < 3; ++k) {
            mn[k] = std::min(mn[k], p[k]);
            mx[k] = std::max(mx[k], p[k]);
        }
    }
}

int orvObject::triangle_count() const
{
    const orvGeometry* g = orv_object_geometry(this);
    return g ? static_cast<int>(g->triangles.size() / 3) : 0;
}

// Lends pointers into the mesh's own vectors, unlike tessellate, which makes copies. They must not
// be given to orv_mesh_arrays_free, and they hold only until the mesh changes or goes.
bool orvObject::mesh_arrays(orvMesh_arrays* out) const
{
    if (!out) return false;
    const orvGeometry* g = orv_object_geometry(this);
    *out = orvMesh_arrays{};
    if (!g) return false;
    out->vertices = const_cast<float*>(g->vertices.data());
    out->triangles = const_cast<unsigned*>(g->triangles.data());
    out->shader_index = g->materials.empty() ? nullptr : const_cast<int*>(g->materials.data());
    out->normals = g->normals.empty() ? nullptr : const_cast<float*>(g->normals.data());
    out->uv = g->uv.empty() ? nullptr : const_cast<float*>(g->uv.data());
    out->vertex_count = static_cast<int>(g->vertices.size() / 3);
    out->triangle_count = static_cast<int>(g->triangles.size() / 3);
    return true;
}

int orvObject::material_kind(int part, orvShader** shader) const
{
    // A part outside the list falls back to the object's first material: with two materials, part
    // 5 uses the same one as part 0.
    const orvMaterial* m = (material_count > 0 && part >= 0 && part < material_count) ? materials[part] : material;
    // An instance without a material of its own takes the answer from its owner. The comparison
    // with this stops an object that owns itself from recursing without end.
    if (!m && owner && owner != this) return owner->material_kind(part, shader);
    if (!m || !orv_shader_is_emitter(m->shader)) return 0;
    // Written for an emitter only; otherwise the caller's variable keeps its old value.
    if (shader) *shader = m->shader;
    return ORV_MATERIAL_QUERY_LIGHT;
}

// ---- checks, split, locations ----------------------------------------------------------------

namespace {
// Drops triangles that point outside the vertices or repeat a corner, non-finite vertices'
// triangles, and per-vertex arrays whose size does not fit. Returns what was changed.
int check_and_fix(orvGeometry* g, int material_count)
{
    int fixes = 0;
    if (g->vertices.size() % 3) {
        // Cuts the incomplete triple at the end: 10 floats become 9, which is 3 vertices. This
        // comes first, since the tests on normals, uv and indices all rest on the vertex count.
        g->vertices.resize(g->vertices.size() / 3 * 3);
        ++fixes;
    }
    std::size_t nv = g->vertices.size() / 3;
    if (g->triangles.size() % 3) {
        g->triangles.resize(g->triangles.size() / 3 * 3);
        ++fixes;
    }
    if (!g->normals.empty() && g->normals.size() != nv * 3) {
        g->normals.clear();
        ++fixes;
    }
    if (!g->uv.empty() && g->uv.size() != nv * 2) {
        g->uv.clear();
        ++fixes;
    }
    std::size_t nt = g->triangles.size() / 3;
    if (!g->materials.empty() && g->materials.size() != nt) {
        // Missing entries become slot 0 and surplus ones are cut, so the list again has one entry
        // per triangle.
        g->materials.resize(nt, 0);
        ++fixes;
    }
    // Bad vertices are marked and not removed. Removing them would shift the rest and make every
    // index after them wrong.
    std::vector<bool> bad_vertex(nv, false);
    for (std::size_t v = 0; v < nv; ++v)
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(g->vertices[v * 3 + k])) bad_vertex[v] = true;
    // Good triangles are moved down in place. kept is never ahead of t, so a triangle is read
    // before its place is overwritten. If the second of three is dropped, the third moves to
    // position 1 and its material goes with it.
    std::size_t kept = 0;
    for (std::size_t t = 0; t < nt; ++t) {
        unsigned a = g->triangles[t * 3], b = g->triangles[t * 3 + 1], c = g->triangles[t * 3 + 2];
        // The range tests must stand before the bad_vertex lookups, which would otherwise read
        // past the end for a stray index.
        bool ok = a < nv && b < nv && c < nv && a != b && b != c && a != c && !bad_vertex[a] && !bad_vertex[b] &&
                  !bad_vertex[c];
        if (!ok) {
            ++fixes;
            continue;
        }
        for (int k = 0; k < 3; ++k) g->triangles[kept * 3 + k] = g->triangles[t * 3 + k];
        if (!g->materials.empty()) {
            int m = g->materials[t];
            // With no material list there is no upper limit to compare with, so then only negative
            // slots are reset.
            if (m < 0 || (material_count > 0 && m >= material_count)) {
                m = 0;
                ++fixes;
            }
            g->materials[kept] = m;
        }
        ++kept;
    }
    g->triangles.resize(kept * 3);
    if (!g->materials.empty()) g->materials.resize(kept);
    return fixes;
}
}  // namespace

int orv_scene_hierarchy_check_and_fix_meshes(orvScene* scene)
{
    return guarded("orv_scene_hierarchy_check_and_fix_meshes", [&]() -> int {
        Scene_db* db = orv_scene_db(scene);
        if (!db) return ORV_ERR_ARGUMENT;
        int fixes = 0;
        // Works on the records and not on the tree, so objects outside the hierarchy are covered
        // too. Instances have no mesh of their own and are passed over, so a shared mesh is
        // checked through its owner.
        for (orvObject* o : db->objects)
            if (o->geometry) fixes += check_and_fix(o->geometry, o->material_count);
        if (fixes) orv_vnote("Repaired %d mesh faults\n", fixes);
        return ORV_OK;
    }, ORV_ERR_FAILED);
}

int orv_scene_hierarchy_split_multi_material_meshes(orvScene* scene)
{
    return guarded("orv_scene_hierarchy_split_multi_material_meshes", [&]() -> int {
        Scene_db* db = orv_scene_db(scene);
        if (!db) return ORV_ERR_ARGUMENT;
        for (orvObject* o : db->objects) {
            orvGeometry* g = o->geometry;
            // An object that already has parts is left alone, so calling this again does not split
            // it twice.
            if (!g || g->materials.empty() || o->part_count > 0) continue;
            std::size_t nt = g->triangles.size() / 3;
            // The check may drop triangles, which is why the count is taken again on the next
            // line.
            if (g->materials.size() != nt) check_and_fix(g, o->material_count);
            nt = g->triangles.size() / 3;
            std::set<int> used(g->materials.begin(), g->materials.end());
            if (used.size() < 2) continue;
            // Sort triangles by material (stable) so that each part is one run.
            std::vector<std::size_t> order(nt);
            std::iota(order.begin(), order.end(), 0);
            // Sorts positions instead of triangles, so that one order can be applied to both
            // arrays. Materials {1, 0, 1, 0} give the order {1, 3, 0, 2}; the parts are then
            // triangles 0 and 1 for material 0, and 2 and 3 for material 1.
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return g->materials[a] < g->materials[b]; });
            std::vector<unsigned> tris(nt * 3);
            std::vector<int> mats(nt);
            for (std::size_t k = 0; k < nt; ++k) {
                for (int c = 0; c < 3; ++c) tris[k * 3 + c] = g->triangles[order[k] * 3 + c];
                mats[k] = g->materials[order[k]];
            }
            g->triangles.swap(tris);
            g->materials.swap(mats);
            // After the sort there is exactly one run for each distinct slot, so the loop below
            // fills this array and cannot run past it.
            o->parts = static_cast<orvMaterial_part*>(orv_calloc(used.size(), sizeof(orvMaterial_part)));
            o->part_count = 0;
            std::size_t start = 0;
            while (start < nt) {
                std::size_t end = start;
                while (end < nt && g->materials[end] == g->materials[start]) ++end;
                int mi = g->materials[start];
                // A slot outside the object's list falls back to its first material. If there is
                // none either, the part gets an empty name and id -1.
                orvMaterial* m = (mi >= 0 && mi < o->material_count) ? o->materials[mi] : o->material;
                orvMaterial_part& p = o->parts[o->part_count++];
                p.name = orv_string_dup(m && m->name ? m->name : "");
                p.flags = 0;
                p.material_id = m ? m->id : -1;
                p.first_triangle = static_cast<int>(start);
                p.triangle_count = static_cast<int>(end - start);
                start = end;
            }
        }
        return ORV_OK;
    }, ORV_ERR_FAILED);
}

namespace {
// World matrices are handed down on the way in, and boxes are gathered on the way out. A group
// therefore has to have its own world before its items are looked at.
void update_group(orvGroup* g, const orvMatrix& parent_world, int depth)
{
    if (depth > 1000) return;
    orvMatrix m = g->local;
    if (g->has_base) m = m * g->base;
    g->world = m * parent_world;
    // Started afresh each time; growing the old box would keep room for objects that have moved or
    // gone.
    for (int k = 0; k < 3; ++k) {
        g->bbox_min[k] = 1e20;
        g->bbox_max[k] = -1e20;
    }
    auto grow = [&](const double* mn, const double* mx) {
        for (int k = 0; k < 3; ++k) {
            g->bbox_min[k] = std::min(g->bbox_min[k], mn[k]);
            g->bbox_max[k] = std::max(g->bbox_max[k], mx[k]);
        }
    };
    for (orvGroup_item* i = g->items; i; i = i->next) {
        if (orvObject* o = i->object()) {
            orvMatrix w = o->transform.local;
            if (o->transform.has_additional) w = w * o->transform.additional;
            // Must be stored before bounds is called, which reads this matrix to place the
            // vertices.
            o->transform.world = w * g->world;
            double mn[3], mx[3];
            o->bounds(mn, mx);
            if (mn[0] <= mx[0]) grow(mn, mx);
        } else if (orvGroup* c = i->group()) {
            // The box of the sub-group is complete only after this call, so it is added to this
            // one afterwards.
            update_group(c, g->world, depth + 1);
            if (c->bbox_min[0] <= c->bbox_max[0]) grow(c->bbox_min, c->bbox_max);
        }
    }
}
}  // namespace

int orv_scene_hierarchy_update_locations(orvScene* scene)
{
    return guarded("orv_scene_hierarchy_update_locations", [&]() -> int {
        Scene_db* db = orv_scene_db(scene);
        if (!db) return ORV_ERR_ARGUMENT;
        update_group(db->root, orvMatrix(), 0);
        {
            // Box and size change together under the scene's mutex. It is taken only now because
            // orv_scene_db may lock it as well.
            std::lock_guard<std::mutex> lock(scene->mutex);
            for (int k = 0; k < 3; ++k) {
                scene->scene_box[k] = db->root->bbox_min[k];
                scene->scene_box[3 + k] = db->root->bbox_max[k];
            }
            // The size is the longest side: a box of 4 × 2 × 3 gives 4. An empty scene gives 0
            // instead of the large negative difference of an inverted box, though scene_box itself
            // then stays inverted.
            double size = 0.0;
            if (db->root->bbox_min[0] <= db->root->bbox_max[0])
                for (int k = 0; k < 3; ++k) size = std::max(size, db->root->bbox_max[k] - db->root->bbox_min[k]);
            scene->scene_size = size;
        }
        return ORV_OK;
    }, ORV_ERR_FAILED);
}

// ---- render layers, emissive objects ------------------------------------------------------------

int orv_object_render_layer_get(orvScene* scene, int object_id)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db) return ORV_RENDER_LAYER_NONE;
    auto it = db->render_layers.find(object_id);
    return it == db->render_layers.end() ? ORV_RENDER_LAYER_NONE : it->second;
}

int orv_object_render_layer_set(orvScene* scene, int object_id, int layer)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db) return ORV_ERR_ARGUMENT;
    // A negative layer removes the entry, so the map holds only layers from 0 up. It is kept by
    // id, even for an id that no object has; the object's own field is a copy that follows it.
    if (layer < 0) db->render_layers.erase(object_id);
    else db->render_layers[object_id] = layer;
    if (orvObject* o = orv_object_from_id(scene, object_id)) o->render_layer = layer < 0 ? ORV_RENDER_LAYER_NONE : layer;
    return ORV_OK;
}

// Counts distinct layers, not objects: objects 5, 6 and 7 in layers 2, 0 and 2 make a count of 2.
int orv_object_render_layer_count(orvScene* scene)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db) return 0;
    std::set<int> layers;
    for (auto& [id, layer] : db->render_layers) layers.insert(layer);
    return static_cast<int>(layers.size());
}

int orv_object_render_layer_active(orvScene* scene, int index)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db) return ORV_RENDER_LAYER_NONE;
    std::set<int> layers;
    for (auto& [id, layer] : db->render_layers) layers.insert(layer);
    if (index < 0 || index >= static_cast<int>(layers.size())) return ORV_RENDER_LAYER_NONE;
    // The set is sorted, so index 0 is the lowest layer in use. For layers 2, 0 and 2, index 0
    // gives 0 and index 1 gives 2.
    return *std::next(layers.begin(), index);
}

int* orv_object_render_layers_get(orvScene* scene, int* count)
{
    if (count) *count = 0;
    Scene_db* db = orv_scene_db(scene);
    if (!db || db->render_layers.empty()) return nullptr;
    // One block of id and layer pairs: object 5 in layer 2 takes two neighbouring ints, 5 and 2.
    // The block is the caller's to release with orv_free, and count stays 0 whenever null is
    // returned.
    int* pairs = static_cast<int*>(orv_malloc(db->render_layers.size() * 2 * sizeof(int)));
    if (!pairs) return nullptr;
    int n = 0;
    for (auto& [id, layer] : db->render_layers) {
        pairs[2 * n] = id;
        pairs[2 * n + 1] = layer;
        ++n;
    }
    if (count) *count = n;
    return pairs;
}

// Builds the list anew on each call and returns a pointer into the database's own vector. The
// caller must not free it, and the next call or a clearing makes it invalid.
orvObject** orv_get_emissive_objects(orvScene* scene, int* count)
{
    if (count) *count = 0;
    Scene_db* db = orv_scene_db(scene);
    if (!db) return nullptr;
    db->emissive.clear();
    for (orvObject* o : db->objects) {
        // At least one round, so that an object without a list has its single material tested.
        for (int k = 0; k < std::max(1, o->material_count); ++k) {
            orvMaterial* m = o->material_count ? o->materials[k] : o->material;
            if (m && m->shader && orv_shader_is_emitter(m->shader)) {
                db->emissive.push_back(o);
                // One emitter is enough; going on would list an object with two of them twice.
                break;
            }
        }
    }
    if (count) *count = static_cast<int>(db->emissive.size());
    return db->emissive.empty() ? nullptr : db->emissive.data();
}

// For arrays copied by tessellate. It empties the struct afterwards, so no pointer to freed memory
// stays in it.
void orv_mesh_arrays_free(orvMesh_arrays* a)
{
    if (!a) return;
    orv_free(a->vertices);
    orv_free(a->triangles);
    orv_free(a->shader_index);
    orv_free(a->normals);
    orv_free(a->uv);
    *a = orvMesh_arrays{};
}
