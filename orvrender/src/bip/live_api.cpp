// The live form of orvScene_api: builder calls (from the parser, an import or the live
// link) become records of the scene database. Materials, shader definitions, cameras,
// geometry, groups, nodes and the "orvrtopt.so" options block are handled here.
#include <orv/mesh_file.h>
#include "bip/scene_text.h"
#include "output/output_stage.h"
#include "material/shader_registry.h"
#include "scene/scene_db.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Builds records of a scene database from nested begin and end calls. A begin call that opens a
// block pushes a context with the open record, parameter() and matrix() use the top context to
// choose what they fill, and the matching end pops it, which is where objects, cameras and nodes
// are linked in. Shaders move from a stack of open definitions to a numbered list, and later calls
// refer to them by number, so a definition must precede its use. An import runs from set_mode() to
// finish() or end_failed_import(), with a mark kept for undoing it.
enum Ctx_kind { TOP, SETTINGS, OPTIONS, JOB, MODULE, GROUP, OBJECT, GEOMETRY, MATERIAL, DEFINE, CAMERA, NODE, LIGHT, OUTPUT };

// One open block. ptr is borrowed and must be cast by kind; it is null for blocks without a
// record, and for an output that could not be added. name is filled for modules only.
struct Ctx {
    Ctx_kind kind;
    void* ptr = nullptr;
    std::string name;
};

// Reads component k as a double. Types without a number give 0, so callers check count_of() first
// to tell a real 0 from no value.
double number_of(int type, const void* v, int k)
{
    switch (type) {
    case ORV_TYPE_COLOR: case ORV_TYPE_FLOAT: case ORV_TYPE_QUAD: return static_cast<const float*>(v)[k];
    case ORV_TYPE_VECTOR: case ORV_TYPE_MATRIX: return static_cast<const double*>(v)[k];
    case ORV_TYPE_INT: case ORV_TYPE_INT4: return static_cast<const int*>(v)[k];
    case ORV_TYPE_BOOL: return *static_cast<const std::uint8_t*>(v);
    default: return 0.0;
    }
}

// Numbers where an int belongs: a float beyond the int range saturates.
int int_of(int type, const void* v, int k)
{
    // Clamping comes before the cast because converting an out-of-range double to int is
    // undefined. 3e9 becomes 2147483647, and 2.9 is cut to 2.
    return static_cast<int>(std::clamp(number_of(type, v, k), -2147483648.0, 2147483647.0));
}

// Doubles (vectors, matrices) where a float belongs saturate as well.
float float_of(int type, const void* v, int k)
{
    // The limit lies just below the largest float, about 3.4028e38, so 1e300 becomes 3.4e38
    // instead of overflowing the conversion.
    return static_cast<float>(std::clamp(number_of(type, v, k), -3.4e38, 3.4e38));
}

// Number of components, 0 for texts, shader references and every array type. A test for a count of
// 1 therefore also turns arrays away.
int count_of(int type)
{
    switch (type) {
    case ORV_TYPE_COLOR: case ORV_TYPE_VECTOR: return 3;
    case ORV_TYPE_QUAD: case ORV_TYPE_INT4: return 4;
    case ORV_TYPE_MATRIX: return 16;
    case ORV_TYPE_FLOAT: case ORV_TYPE_INT: case ORV_TYPE_BOOL: return 1;
    default: return 0;
    }
}

// The scene database holds this builder, so it serves many texts in turn. What one text leaves
// behind must be cleared by reset() and release_definitions() before the next.
struct Live_api final : orvScene_api {
    orvScene* scene;
    Scene_db* db;
    // The bottom entry is TOP and is not popped, so top() is valid even outside any block.
    std::vector<Ctx> ctx;
    // The path from the root to the open group. New items go into the last one; during an import
    // the path starts with the root and the import's group.
    std::vector<orvGroup*> groups;
    std::vector<orvShader*> defined;       // definition number n at [n - 1]
    // A stack, because a definition may open while another is still open; the last entry is the
    // one that parameters go to.
    std::vector<orvShader*> building;      // open definitions
    orvMaterial* material = nullptr;       // open material
    // The open material already existed. Shaders and flags read for it are then skipped, so a
    // repeated block cannot alter the shared record.
    bool material_reused = false;
    // Materials and matrices collect here while an object is open and are applied in end_object().
    std::vector<orvMaterial*> object_materials;
    std::vector<orvMatrix> object_matrices;
    // Name of the geometry the open object refers to; not empty means the object is to become an
    // instance.
    std::string object_ref;
    // Open list.
    std::string list_name;
    int list_type = 0;
    // Items of the open list, sorted by type as they arrive; end_list() chooses which of the three
    // to pass on.
    std::vector<std::string> list_texts;
    std::vector<int> list_ints;
    std::vector<int> list_refs;
    // Decided afresh each time the realtime options module opens. While set, that block's
    // parameters and lists are read and dropped.
    bool rtopt_blocked = false;
    orvGroup* previous_import = nullptr;  // the last import before the running one
    bool depth_refused = false;           // said once per build, not once per level
    // The scene as the running import found it; open from its start until it is finished or
    // ended as failed.
    Scene_db_mark before_import;
    // True while before_import describes a scene that can be restored.
    bool importing = false;

    // The database pointer must be set before reset(), which reads the root group from it.
    explicit Live_api(orvScene* s) : scene(s), db(orv_scene_db(s)) { reset(); }
    ~Live_api() override { release_definitions(); }

    // Forgets all open blocks without finishing their records. Definitions and the import mark are
    // left alone; release_definitions() and close_import() deal with those.
    void reset()
    {
        ctx.assign(1, Ctx{TOP, nullptr, {}});
        groups.assign(1, db->root);
        depth_refused = false;
        // A text that failed inside a material leaves it open; it belongs to the scene or the
        // extra list already, and left set it would refuse every later material.
        material = nullptr;
        material_reused = false;
    }
    // Drops the builder's hold on closed definitions and on ones a broken text left open. Numbers
    // start again at 1 afterwards, so old numbers must not be used.
    void release_definitions()
    {
        for (orvShader* s : defined) orv_shader_free(s);
        defined.clear();
        for (orvShader* s : building) orv_shader_free(s);
        building.clear();
    }
    Ctx& top() { return ctx.back(); }
    // The name is copied, so the caller's string need not last.
    int push(Ctx_kind k, void* p = nullptr, const char* name = nullptr)
    {
        ctx.push_back(Ctx{k, p, name ? name : ""});
        return ORV_OK;
    }
    int pop(Ctx_kind k)
    {
        // A mismatch leaves the stack as it was: ending a group while a material is open reports
        // an error and the material stays open.
        if (ctx.size() < 2 || top().kind != k) {
            orv_error("Scene builder: unbalanced end of a block\n");
            return ORV_ERR_STATE;
        }
        ctx.pop_back();
        return ORV_OK;
    }
    orvShader* definition(int n)
    {
        // Numbers start at 1, so #0 is refused along with numbers not yet handed out. The returned
        // shader is borrowed from the list.
        if (n < 1 || n > static_cast<int>(defined.size())) {
            orv_error("Reference to undefined definition #%d\n", n);
            return nullptr;
        }
        return defined[n - 1];
    }
    orvShader* named_definition(const char* name)
    {
        // Searches from the newest, so when a name is defined twice the later definition is the
        // one found.
        for (auto it = defined.rbegin(); it != defined.rend(); ++it)
            if ((*it)->name && std::strcmp((*it)->name, name) == 0) return *it;
        return nullptr;
    }
    // Forgets the mark, after which the import can no longer be undone.
    void close_import()
    {
        importing = false;
        before_import = Scene_db_mark();
    }
    // A converter wraps what it read in one group named after its file. When that group is
    // all the import brought, and has no frame of its own, its content moves up into the
    // import's group, which takes its name: the model is called after its file, not "import".
    static void adopt_single_group(orvGroup* import)
    {
        // Two or more items, or an item that is not a group, leave wrapper null and the import
        // untouched.
        orvGroup_item* only = import->items;
        orvGroup* wrapper = only && !only->next ? only->group() : nullptr;
        // Each test stands for something that would be lost if the wrapper were skipped, such as a
        // transform, a texture transform or an accelerator.
        if (!wrapper || !wrapper->name || !*wrapper->name || wrapper->has_base || wrapper->has_texture_transform ||
            wrapper->object || wrapper->accel || !wrapper->local.is_identity())
            return;
        // Items and child groups point back at the group that holds them. These links must move
        // too, or they would still lead to the wrapper.
        for (orvGroup_item* i = wrapper->items; i; i = i->next) {
            i->owner = import;
            if (orvGroup* child = i->group()) child->parent = import;
        }
        import->items = wrapper->items;
        // The items now hang under the import, and clearing this keeps them from being in two
        // lists at once.
        wrapper->items = nullptr;
        orv_free(import->name);
        import->name = orv_string_dup(wrapper->name);
        // The wrapper is out of the tree but not freed here; the flag marks it as gone for code
        // that still meets the record.
        wrapper->flags |= ORV_GROUP_DELETED;
        wrapper->parent = nullptr;
        only->next = nullptr;
    }
    // Looks from the innermost block outwards. The pointer leads into the context vector, so it
    // must not be kept across a push.
    Ctx* find(Ctx_kind k)
    {
        for (auto it = ctx.rbegin(); it != ctx.rend(); ++it)
            if (it->kind == k) return &*it;
        return nullptr;
    }

    // ---- interface ---------------------------------------------------------------------------

    int print(const char*, ...) override { return ORV_OK; }
    // Ends a build: tidies the import's groups, drops the definitions, closes all blocks and then
    // updates the scene's locations, once the tree has its final shape.
    int finish() override
    {
        try {
            // Pruning works on the contents of the import's group; whether that group itself is
            // left empty is checked afterwards.
            if ((mode & ORV_MODE_UPDATE_GEOMETRY) && db->last_import) {
                prune_empty_groups(db->last_import);
                // An update that only replaced geometry leaves no group of its own behind.
                orvGroup* import = db->last_import;
                // Nothing new was added, only existing geometry replaced. The import's group is
                // unlinked from the root and the previous import becomes the last one again.
                if (!import->items) {
                    for (orvGroup_item** i = &db->root->items; *i; i = &(*i)->next)
                        if ((*i)->group() == import) {
                            *i = (*i)->next;
                            db->last_import = previous_import;
                            break;
                        }
                }
            }
            // Taking over the wrapper's content applies to a plain import only, since an update's
            // group is a holding place for leftovers.
            if (importing && !(mode & ORV_MODE_UPDATE_GEOMETRY) && db->last_import) adopt_single_group(db->last_import);
            release_definitions();
            reset();
            // Comes after the tree work, so an exception up there leaves the import open and
            // end_failed_import() can still undo it.
            close_import();
            return orv_scene_hierarchy_update_locations(scene);
        } catch (...) {
            return ORV_ERR_FAILED;
        }
    }
    int icon(const unsigned char* data, int size) override
    {
        // Inside a material the icon belongs to that material, otherwise to the whole scene.
        if (material) return orv_icon_make(material, data, size);
        return orv_icon_set(scene, data, size);
    }
    int sections(int, int) override { return ORV_OK; }
    // The same call means something different in each block, so the top context decides where the
    // matrix goes.
    int matrix(const orvMatrix& m, int) override
    {
        switch (top().kind) {
        // Kept in order: end_object() uses the first as the local transform and the second as the
        // additional one.
        case OBJECT: object_matrices.push_back(m); return ORV_OK;
        case CAMERA: static_cast<orvCamera*>(top().ptr)->transform = m; return ORV_OK;
        case LIGHT: static_cast<orvLight*>(top().ptr)->matrix = m; return ORV_OK;
        // A matrix written directly in a group sets the base transform and marks it as inline; the
        // one from the group_transform module below sets no such mark.
        case GROUP: {
            orvGroup* g = groups.back();
            g->base = m;
            g->has_base = 1;
            g->inline_transform = 1;
            return ORV_OK;
        }
        case MODULE: {
            // Module matrices apply to the group the module block stands in, which is still the
            // last on the path.
            orvGroup* g = groups.back();
            const std::string& n = top().name;
            if (n == "group_transform") {
                g->base = m;
                g->has_base = 1;
            } else if (n == "group_local_transform") {
                g->local = m;
            } else if (n == "group_texture_transform") {
                g->set_texture_transform(m);
            } else {
                return ORV_OK;  // other modules' matrices are not ours
            }
            return ORV_OK;
        }
        default: return ORV_ERR_STATE;
        }
    }
    int comment(const char*) override { return ORV_OK; }
    int reference(const char* name, int) override
    {
        if (top().kind == OBJECT) {
            // Only the name is kept for now. It is resolved in end_object(), so the geometry must
            // have been read by then.
            object_ref = name ? name : "";
            return ORV_OK;
        }
        return ORV_OK;  // a self-writing item's name: nothing to build
    }
    int begin_settings() override { return push(SETTINGS); }
    int end_settings() override { return pop(SETTINGS); }
    int begin_options() override { return push(OPTIONS); }
    int end_options() override { return pop(OPTIONS); }
    int begin_group(const char* name, int save) override
    {
        // Every walk of the group tree (bounds, merging, writing, the accelerator) may
        // recurse, and a scene file nests no deeper than its parser reads.
        if (groups.size() > static_cast<std::size_t>(orv_max_group_depth)) {
            // The path includes the root: with a limit of 3, the root and three groups make a size
            // of 4, and a fourth group is refused. During an import the import's own group counts
            // as a level.
            if (depth_refused) return ORV_ERR_LIMIT;
            depth_refused = true;
            char text[160];
            std::snprintf(text, sizeof text, "Groups nested more than %d levels deep are not supported",
                          orv_max_group_depth);
            orv_error("%s\n", text);
            orv_error_set(scene, text);
            return ORV_ERR_LIMIT;
        }
        orvGroup* g = orv_group_add(scene, groups.back(), name);
        if (!g) return ORV_ERR_MEMORY;
        g->save = static_cast<std::uint8_t>(save != 0);
        // The group path and the context stack grow together here and shrink together in
        // end_group().
        groups.push_back(g);
        return push(GROUP, g);
    }
    int end_group() override
    {
        int rc = pop(GROUP);
        // The path shrinks only if the context matched, which keeps both stacks in step, and the
        // root is not removed.
        if (rc == ORV_OK && groups.size() > 1) groups.pop_back();
        return rc;
    }
    int begin_light(const char* name) override
    {
        orvLight* l = orv_db_new_light(db, name);
        orvGroup_item* item = orv_db_new_item(db, groups.back(), ORV_ITEM_LIGHT, l);
        item->id = db->next_id++;
        // A light joins its group at once, unlike an object, which is linked when its block ends.
        orv_db_append_item(groups.back(), item);
        return push(LIGHT, l);
    }
    int end_light() override { return pop(LIGHT); }
    // A context is pushed even when the output could not be added, so the close_output() that
    // follows finds its own block.
    int add_output(const char* name, const char* driver, const char* channels) override
    {
        // The block of an output whose driver was missing, left open by a caller that only
        // closes outputs that exist.
        if (ctx.size() > 1 && top().kind == OUTPUT && !top().ptr) ctx.pop_back();
        const int rc = orv_output_add(scene, name, driver, channels);
        // A missing driver or bad channels (reported) leave a block whose parameters go
        // nowhere; the scene still loads. Nonzero tells the caller the output does not exist.
        push(OUTPUT, rc == ORV_OK ? scene : nullptr);
        return rc == ORV_OK ? ORV_OK : 1;
    }
    int close_output() override { return pop(OUTPUT); }
    int begin_shader(const char* definition) override { return begin_definition(0, definition, nullptr); }
    int begin_instance() override { return ORV_OK; }
    int end_instance() override { return ORV_OK; }

    // Picks the record for a material block: a mapped one, then one that exists under the same
    // name, then a new one. Mapping and sharing apply only inside an object or light; a material
    // that stands alone gets a new record.
    int begin_material(const char* name) override
    {
        // Materials do not nest, because only one can be open at a time.
        if (material) return ORV_ERR_STATE;
        bool in_object = find(OBJECT) || find(LIGHT);
        std::string n = name ? name : "";
        material_reused = false;
        // The loop runs to its end, so if a name is mapped more than once, the last pair whose
        // target exists wins. A mapping to a missing target falls through to the search by name.
        if (in_object && (mode & ORV_MODE_MAP_MATERIALS))
            for (auto& [source, target] : db->mapping)
                if (source == n) {
                    if (orvMaterial* m = orv_material_find(scene, target.c_str(), ORV_MATERIALS_ALL)) {
                        material = m;
                        material_reused = true;
                    }
                }
        if (!material && in_object && !(mode & ORV_MODE_EXTRA_MATERIALS)) {
            // The writer repeats a shared material in every object: one material per name.
            if (orvMaterial* m = orv_material_find(scene, n.c_str(), ORV_MATERIALS_ALL)) {
                material = m;
                material_reused = true;
            }
        }
        // In this mode sharing looks in the extra list only, so a material of the same name in the
        // scene is not picked up.
        if (!material && in_object && (mode & ORV_MODE_EXTRA_MATERIALS)) {
            if (orvMaterial* m = orv_extra_material_find(scene, n.c_str())) {
                material = m;
                material_reused = true;
            }
        }
        if (!material) {
            material = orv_material_new(n.c_str());
            if (!material) return ORV_ERR_MEMORY;
            // Only a material used by an object or light goes into the scene directly, and not in
            // extra mode. Everything else waits in the extra list, where just the stand-alone ones
            // are flagged as coming from a file.
            if (in_object && !(mode & ORV_MODE_EXTRA_MATERIALS)) {
                orv_material_add(scene, material);
            } else {
                // Material files and imports collect into the extra list.
                material->flags |= in_object ? 0 : ORV_MATERIAL_FROM_FILE;
                db->extra.push_back(material);
            }
        }
        return push(MATERIAL, material);
    }
    int end_material() override
    {
        int rc = pop(MATERIAL);
        if (rc != ORV_OK) return rc;
        // The order of the blocks becomes the order of the object's material list. Reused
        // materials are added as well, so the positions stay right.
        if (find(OBJECT)) object_materials.push_back(material);
        if (Ctx* l = find(LIGHT)) static_cast<orvLight*>(l->ptr)->material = material;
        // Must be cleared, or the next begin_material() would be refused.
        material = nullptr;
        return ORV_OK;
    }
    // Takes the innermost open shader off the stack without adding it to the numbered list, so no
    // later reference can name it by number.
    orvShader* finish_shader() override
    {
        if (building.empty()) return nullptr;
        orvShader* s = building.back();
        building.pop_back();
        pop(DEFINE);
        return s;  // the caller owns it
    }
    int begin_transform() override { return ORV_OK; }
    int end_transform() override { return ORV_OK; }
    int use_pixel_buffer(void* buffer) override
    {
        orvCamera* c = orv_camera_get(scene);
        if (!c || !buffer) return ORV_ERR_STATE;
        // A camera's shader slots borrow: a parsed pixel shader is the scene's camera shader
        // list's to free, and the buffer's reference stays the caller's, who clears the slot.
        c->pixel = static_cast<orvShader*>(buffer);
        return ORV_OK;
    }
    int header(int, const char*) override { return ORV_OK; }

    int begin_object(const char* name, int flags_value) override
    {
        orvObject* o = orv_db_new_object(db, name);
        // The instance flag in the text is not trusted: end_object() sets it once the geometry
        // referred to has been found.
        o->flags = flags_value & ~ORV_OBJECT_INSTANCE;
        // This is the mode bit that makes set_mode() start an import.
        if (mode & 0x100000) o->flags |= ORV_OBJECT_IMPORTED;
        // An object whose block broke off may have left entries behind, and they would otherwise
        // end up on this one.
        object_materials.clear();
        object_matrices.clear();
        object_ref.clear();
        return push(OBJECT, o);
    }
    // The object of that name outside the running import, where an update puts its geometry.
    orvObject* earlier_object(const char* name)
    {
        orvObject* found = nullptr;
        // A list of groups still to visit replaces recursion, and the search stops at the first
        // match.
        std::vector<orvGroup*> open{db->root};
        while (!open.empty() && !found) {
            orvGroup* g = open.back();
            open.pop_back();
            for (orvGroup_item* i = g->items; i && !found; i = i->next) {
                // Skipping the import's own group keeps an incoming object from matching one that
                // arrived with it. Instances are passed over, as they do not own their geometry.
                if (i->type == ORV_ITEM_GROUP && i->group() != db->last_import) open.push_back(i->group());
                else if (i->type == ORV_ITEM_OBJECT && i->object()->name && !std::strcmp(i->object()->name, name))
                    found = i->object();
            }
        }
        return found;
    }
    // An update's groups that received nothing leave the tree (they stay in the database).
    void prune_empty_groups(orvGroup* g)
    {
        // The walk holds the address of the link, so the first item is removed just like a later
        // one. Children are pruned first: if A holds only B and B is empty, B goes, then A is
        // empty and goes too. The link moves on only past an item that stays.
        for (orvGroup_item** i = &g->items; *i;) {
            orvGroup* child = (*i)->group();
            if (child) prune_empty_groups(child);
            if (child && !child->items) *i = (*i)->next;
            else i = &(*i)->next;
        }
    }
    int end_object() override
    {
        if (top().kind != OBJECT) return ORV_ERR_STATE;
        auto* o = static_cast<orvObject*>(top().ptr);
        pop(OBJECT);
        // An update replaces geometry only for a named object with its own geometry, no reference
        // and no material per triangle. Others are added like new objects.
        if ((mode & ORV_MODE_UPDATE_GEOMETRY) && object_ref.empty() && o->geometry && o->name
            && o->geometry->materials.empty()) {
            // Per-part material ranges count the old triangles: such an object is added anew.
            orvObject* old = earlier_object(o->name);
            // The existing object must own its geometry and have no parts, for a part's range of
            // triangles would not fit the new arrays.
            if (old && old->part_count == 0 && !old->owner && old->geometry) {
                // The contents move, not the record: the accelerator keeps the record's address
                // and finds its arrays changed. The left-over object holds the old arrays.
                std::swap(*old->geometry, *o->geometry);
                // The swap exchanged the names along with the arrays, so the kept record gets its
                // own name back.
                old->geometry->name = old->name;
                // Both partners are noted, which lets a failed import exchange the contents back.
                if (importing) before_import.swapped.emplace_back(old, o);
                // No item is made for the incoming object, so it stays out of the tree. The
                // existing one keeps its place, transform and materials.
                return ORV_OK;
            }
        }
        if (!object_ref.empty()) {
            // There is no early exit, so the last geometry of that name wins. If none is found,
            // the object is added as an ordinary one after the warning.
            for (orvObject* g : db->geometry_list)
                if (g->name && object_ref == g->name) o->owner = g;
            if (!o->owner) orv_warning("Object \"%s\" refers to the unknown geometry \"%s\"\n", o->name, object_ref.c_str());
            else o->flags |= ORV_OBJECT_INSTANCE;
        }
        if (!object_matrices.empty()) o->transform.local = object_matrices[0];
        if (object_matrices.size() > 1) o->set_additional_transform(object_matrices[1]);
        orv_object_set_materials(o, object_materials);
        // The item type follows from whether a geometry was found, not from whether a reference
        // was written.
        orvGroup_item* item = orv_db_new_item(db, groups.back(), o->owner ? ORV_ITEM_INSTANCE : ORV_ITEM_OBJECT, o);
        item->id = db->next_id++;
        orv_db_append_item(groups.back(), item);
        return ORV_OK;
    }
    int begin_animation(const char* installer, const char* name) override
    {
        // Returns without a message, unlike begin_node(), so reporting is up to the caller.
        if (!orv_installer_find(scene, installer)) return ORV_ERR_NOT_FOUND;
        orvAnimation* a = orv_db_new_animation(db, installer, name);
        return push(NODE, a);
    }
    // Hands the record back without linking it to an object, camera or group; end_node() is the
    // call that links.
    orvAnimation* end_animation() override
    {
        if (top().kind != NODE) return nullptr;
        auto* a = static_cast<orvAnimation*>(top().ptr);
        pop(NODE);
        return a;
    }
    int begin_job_settings() override { return push(JOB); }
    int end_job_settings() override { return pop(JOB); }
    int begin_geometry(const char* name, int kind) override
    {
        orvGeometry* g = new orvGeometry;
        g->kind = kind;
        if (top().kind == OBJECT) {
            auto* o = static_cast<orvObject*>(top().ptr);
            // A second geometry block in the same object replaces the first.
            delete o->geometry;
            o->geometry = g;
            g->name = o->name;
        } else {
            g->name = name ? name : "";
            // Geometry outside an object gets a holder object in the geometry list, which is where
            // end_object() looks up references by name. The holder is not put into the group tree.
            orvObject* holder = orv_db_new_object(db, g->name.c_str());
            holder->geometry = g;
            db->geometry_list.push_back(holder);
        }
        return push(GEOMETRY, g);
    }
    int geometry_file(const char* path) override { return parameter("file", ORV_TYPE_TEXT, path); }
    // Checks run at the end because vertices, triangles and materials may arrive in any order. The
    // block is popped first, so the contexts stay balanced even when a check fails.
    int end_geometry() override
    {
        if (top().kind != GEOMETRY) return ORV_ERR_STATE;
        auto* g = static_cast<orvGeometry*>(top().ptr);
        pop(GEOMETRY);
        // Three floats make a vertex: 24 floats give 8 vertices, so indices 0 to 7 are valid.
        std::size_t nv = g->vertices.size() / 3;
        for (unsigned idx : g->triangles)
            if (idx >= nv) {
                orv_error("Geometry \"%s\": triangle index %u out of range (%zu vertices)\n", g->name.c_str(), idx, nv);
                return ORV_ERR_ARGUMENT;
            }
        if (g->vertices.size() % 3 || g->triangles.size() % 3) {
            orv_error("Geometry \"%s\": vertex or triangle count is not a multiple of 3\n", g->name.c_str());
            return ORV_ERR_ARGUMENT;
        }
        // An empty list means no materials per triangle; otherwise there must be exactly one for
        // each. 36 indices make 12 triangles and need 12 entries.
        if (!g->materials.empty() && g->materials.size() != g->triangles.size() / 3) {
            orv_error("Geometry \"%s\": %zu triangle materials for %zu triangles\n", g->name.c_str(), g->materials.size(),
                      g->triangles.size() / 3);
            return ORV_ERR_ARGUMENT;
        }
        return ORV_OK;
    }
    int trailer() override { return ORV_OK; }
    int begin_camera(const char* name) override
    {
        orvCamera* c = orv_db_new_camera(db, name);
        return push(CAMERA, c);
    }
    int end_camera() override
    {
        if (top().kind != CAMERA) return ORV_ERR_STATE;
        auto* c = static_cast<orvCamera*>(top().ptr);
        pop(CAMERA);
        // A skipped camera has been read in full but is not linked into the scene's list.
        if ((mode & ORV_MODE_SKIP_CAMERAS) && !(mode & ORV_MODE_IMPORT_CAMERAS)) return ORV_OK;
        // A camera of the same name is replaced where it stands; a new one goes to the end.
        orvCamera* same = orv_camera_get(scene, c->name);
        if (same) {
            // Only the first state is saved. If an import brings the same camera twice, the second
            // save would hold the import's own values instead of the scene's.
            if (importing && std::none_of(before_import.overwritten.begin(), before_import.overwritten.end(),
                                          [&](const auto& o) { return o.first == same; }))
                before_import.overwritten.emplace_back(same, *same);
            // The copy overwrites the whole record, link included, so the link is put aside and
            // restored; otherwise the cameras behind it would drop off the list.
            orvCamera* next = same->next;
            *same = *c;
            same->next = next;
        } else {
            // Walks to the empty link at the end, which also covers a list with no cameras.
            orvCamera** p = &db->cameras;
            while (*p) p = &(*p)->next;
            *p = c;
            c->next = nullptr;
        }
        return ORV_OK;
    }
    orvObject* take_accel() override { return nullptr; }
    int begin_accel(const char*) override { return ORV_OK; }
    int build_accel() override { return ORV_OK; }
    // The value is owned from here on, so each path either stores it or frees it.
    int text_attribute(const char* name, char* value) override
    {
        orvGroup* g = groups.back();
        if (top().kind != GROUP || !name) {
            orv_free(value);
            return ORV_ERR_STATE;
        }
        char** slot = !std::strcmp(name, "source file") ? &g->source_file : !std::strcmp(name, "model set") ? &g->model_set : nullptr;
        if (!slot) {
            orv_free(value);
            orv_warning("Unknown group attribute \"%s\"\n", name);
            // An unknown attribute is not an error, so a text with additional ones still loads.
            return ORV_OK;
        }
        // A repeated attribute replaces the earlier value, which is freed first.
        orv_free(*slot);
        *slot = value;
        return ORV_OK;
    }
    int end_attribute() override { return ORV_OK; }
    int begin_node(const char* installer, int number) override
    {
        if (!orv_installer_find(scene, installer)) {
            orv_error("Unknown animation installer \"%s\"\n", installer ? installer : "");
            return ORV_ERR_NOT_FOUND;
        }
        orvAnimation* a = orv_db_new_animation(db, installer, installer);
        a->id = number;
        return push(NODE, a);
    }
    int node_parameters(const char*, int) override { return ORV_OK; }
    int end_node() override
    {
        if (top().kind != NODE) return ORV_ERR_STATE;
        auto* a = static_cast<orvAnimation*>(top().ptr);
        // Popping first makes top() the enclosing block, which decides below whether an object, a
        // camera or a group gets the animation.
        pop(NODE);
        // The times were read into the installer's parameter block, so they are copied to the
        // record now that all parameters are in.
        if (auto* p = static_cast<orvAnimation_params*>(a->data)) {
            a->start_time = p->start_time;
            a->duration = p->duration;
        }
        switch (top().kind) {
        case OBJECT: return static_cast<orvObject*>(top().ptr)->add_animation(a, true);
        case CAMERA: {
            auto* c = static_cast<orvCamera*>(top().ptr);
            // A camera keeps its own list, so the item belongs to no group; it is added at the end
            // to keep the order of the text.
            orvGroup_item* item = orv_db_new_item(db, nullptr, ORV_ITEM_ANIMATION, a);
            orvGroup_item** q = &c->animations;
            while (*q) q = &(*q)->next;
            *q = item;
            a->owner = c;
            return ORV_OK;
        }
        default: {
            // Any other block, and the top level too, attaches the animation to the open group,
            // which may be the root.
            orvGroup* g = groups.back();
            orvGroup_item* item = orv_db_new_item(db, g, ORV_ITEM_ANIMATION, a);
            item->id = db->next_id++;
            orv_db_append_item(g, item);
            a->owner = g->item;
            return ORV_OK;
        }
        }
    }
    int material_shader(int slot, int n) override
    {
        if (!material) return ORV_ERR_STATE;
        if (material_reused) return ORV_OK;
        orvShader* s = definition(n);
        if (!s) return ORV_ERR_ARGUMENT;
        orvShader*& target = slot == 0 ? material->shader : material->second_shader;
        // The new reference is taken before the old one is dropped. If the slot already holds this
        // shader, the other order could free it in between.
        orv_shader_ref(s);
        orv_shader_free(target);
        target = s;
        return ORV_OK;
    }
    int begin_definition(int, const char* def_name, const char* name) override
    {
        orvShader_definition* def = orv_shader_definition_lookup(scene, def_name);
        if (!def) {
            orv_error("Unknown shader type \"%s\"\n", def_name ? def_name : "");
            return ORV_ERR_NOT_FOUND;
        }
        orvShader* s = orv_shader_new(scene, def);
        if (!s) return ORV_ERR_MEMORY;
        // The name serves camera parameters that refer to a shader by name; shaders without one
        // can be reached by number only.
        if (name) s->name = orv_string_dup(name);
        building.push_back(s);
        return push(DEFINE, s);
    }
    int close_definition(int) override
    {
        if (top().kind != DEFINE || building.empty()) return ORV_ERR_STATE;
        pop(DEFINE);
        defined.push_back(building.back());
        building.pop_back();
        // The size after adding is the number, so the first definition closed is 1 and sits at
        // index 0.
        return static_cast<int>(defined.size());
    }
    void* end_pixel_buffer() override
    {
        int n = close_definition(1);
        // The extra reference belongs to the caller and keeps the shader alive after finish()
        // releases the definitions.
        return n > 0 ? orv_shader_ref(defined[n - 1]) : nullptr;
    }
    int definition_number() override { return static_cast<int>(defined.size()); }
    int begin_nested() override { return ORV_OK; }
    int end_nested() override { return ORV_OK; }
    int begin_module(const char* module) override
    {
        std::string m = module ? module : "";
        // Asked once per block; module_parameter() and end_list() use the answer until the module
        // opens again.
        if (m == ORV_MODULE_RTOPT) rtopt_blocked = orv_shared_library_blocked(scene, ORV_MODULE_RTOPT);
        return push(MODULE, nullptr, module);
    }
    int end_module() override { return pop(MODULE); }
    int set_mode(int bits, int) override
    {
        mode = bits;
        if (bits & 0x100000) {
            // An import: its content goes into a group of its own.
            before_import = orv_db_mark(db);
            // The mark was taken before the import's group is added, so undoing the import removes
            // that group as well.
            importing = true;
            orvGroup* g = orv_group_add(scene, db->root, "import");
            if (!g) return ORV_ERR_MEMORY;
            previous_import = db->last_import;
            db->last_import = g;
            // New content lands in the import's group because it is last on the path; the root
            // stays below it.
            groups.assign(1, db->root);
            groups.push_back(g);
            depth_refused = false;
        } else if (bits == 0) {
            // Mode 0 returns to plain building at the root and gives up the mark, so what was
            // imported stays.
            groups.assign(1, db->root);
            close_import();
        }
        return ORV_OK;
    }
    // Everything the import added goes again, and what it changed is put back: the scene is
    // as the import found it.
    int end_failed_import(int) override
    {
        // Definitions and open contexts go first, because they may point at records that the
        // roll-back removes.
        release_definitions();
        reset();
        // Without an open import only the builder's own state is cleared, and the scene is not
        // touched.
        if (importing) {
            orv_db_roll_back(scene, db, before_import);
            previous_import = nullptr;
        }
        close_import();
        return ORV_OK;
    }
    int progress(const char*, float fraction) override
    {
        orv_progress_set(scene, fraction);
        return ORV_OK;
    }
    int index(int value) override
    {
        if (top().kind == GROUP) groups.back()->index = value;
        else if (top().kind == OBJECT) static_cast<orvObject*>(top().ptr)->index = value;
        else return ORV_ERR_STATE;
        return ORV_OK;
    }
    int flags(int value) override
    {
        switch (top().kind) {
        case GROUP: groups.back()->flags = value; return ORV_OK;
        case LIGHT: static_cast<orvLight*>(top().ptr)->flags = value; return ORV_OK;
        // Flags for a reused material are accepted but not stored, so the shared record keeps its
        // own.
        case MATERIAL: if (!material_reused) material->flags = value; return ORV_OK;
        default: return ORV_ERR_STATE;
        }
    }

    int parameter(const char* name, int type, const void* value) override;
    int attach(const char* name, int n) override
    {
        // Sub-shaders go to the innermost open definition, and no other block may be open inside
        // it.
        if (building.empty() || top().kind != DEFINE) return ORV_ERR_STATE;
        orvShader* s = building.back();
        int i = orv_shader_parameter_index(s, name);
        orvShader* sub = definition(n);
        // An unknown parameter or number costs only this connection; the call still reports
        // success so that loading goes on.
        if (i < 0 || !sub) {
            orv_warning("Cannot attach a sub-shader to \"%s\" of \"%s\"\n", name, s->definition->name);
            return ORV_OK;
        }
        return orv_set_sub_shader(s, i, sub);
    }
    int list_item(int type, const void* value) override
    {
        // A name marks the list as open; end_list() clears it.
        if (list_name.empty()) return ORV_ERR_STATE;
        if (type == ORV_TYPE_TEXT) list_texts.emplace_back(static_cast<const char*>(value));
        else if (type == ORV_TYPE_INT) list_ints.push_back(*static_cast<const int*>(value));
        else if (type == ORV_TYPE_SHADER) list_refs.push_back(*static_cast<const int*>(value));
        else if (count_of(type) > 0) list_ints.push_back(int_of(type, value, 0));
        else return ORV_ERR_ARGUMENT;
        return ORV_OK;
    }
    int begin_list(const char* name) override
    {
        // A null name becomes a question mark, because an empty one would read as no open list.
        list_name = name ? name : "?";
        list_texts.clear();
        list_ints.clear();
        list_refs.clear();
        return ORV_OK;
    }
    int end_list() override;

    int module_parameter(const char* name, int type, const void* value);
    int definition_parameter(orvShader* s, const char* name, int type, const void* value);
    int camera_parameter(orvCamera* c, const char* name, int type, const void* value);
    int geometry_parameter(orvGeometry* g, const char* name, int type, const void* value);
    int options_parameter(Ctx_kind kind, const char* name, int type, const void* value);
};

// Moves an array value into a vector. It returns false without touching the buffer when the type
// differs, and the caller must then release it with free_taken(). After true the buffer is gone
// and must not be freed again.
template <typename T>
bool take_array(int type, int want, const void* value, std::vector<T>& out)
{
    if (type != (want | ORV_TYPE_ARRAY)) return false;
    const auto* a = static_cast<const orvArray_value*>(value);
    const T* b = static_cast<const T*>(a->buffer);
    out.assign(b, b + a->count);
    orv_free(a->buffer);  // the live form takes array buffers
    return true;
}

// Releases an array value that nothing took over, including the strings of a text array. Plain
// values stay with the caller and are left alone, so error paths can call this for any type. It
// must run at most once per value.
void free_taken(int type, const void* value)
{
    if (!(type & ORV_TYPE_ARRAY)) return;
    const auto* a = static_cast<const orvArray_value*>(value);
    if ((type & ORV_TYPE_MASK) == ORV_TYPE_TEXT)
        for (int k = 0; k < a->count; ++k) orv_free(static_cast<char**>(a->buffer)[k]);
    orv_free(a->buffer);
}

// Fills the geometry from the mesh file it names, found as given or on the search paths.
// A missing or broken file leaves the geometry empty with an error, and the scene loads.
void load_mesh_file(orvGeometry* g)
{
    std::vector<char> path(4096);
    if (!orv_fpath(g->file.c_str(), path.data(), static_cast<int>(path.size()))) {
        orv_error("Mesh file \"%s\" of geometry \"%s\" not found\n", g->file.c_str(), g->name.c_str());
        return;
    }
    orvMesh_arrays arrays;
    if (orv_mesh_file_read(path.data(), &arrays) != ORV_OK) {
        orv_error("Mesh file \"%s\" of geometry \"%s\" could not be read\n", path.data(), g->name.c_str());
        return;
    }
    const std::size_t v = static_cast<std::size_t>(arrays.vertex_count);
    const std::size_t t = static_cast<std::size_t>(arrays.triangle_count);
    // Vertices and normals have three floats each, texture coordinates two.
    g->vertices.assign(arrays.vertices, arrays.vertices + 3 * v);
    g->triangles.assign(arrays.triangles, arrays.triangles + 3 * t);
    // Arrays the file lacks are cleared, so nothing from an earlier parameter remains beside the
    // new vertices.
    if (arrays.normals) g->normals.assign(arrays.normals, arrays.normals + 3 * v);
    else g->normals.clear();
    if (arrays.uv) g->uv.assign(arrays.uv, arrays.uv + 2 * v);
    else g->uv.clear();
    // One entry per triangle, the count that end_geometry() insists on.
    g->materials.assign(arrays.shader_index, arrays.shader_index + t);
    orv_mesh_arrays_free(&arrays);
}

// A known name with the wrong type falls through to the end, where the array is freed and the
// parameter is reported as unknown.
int Live_api::geometry_parameter(orvGeometry* g, const char* name, int type, const void* value)
{
    std::string n = name;
    if (n == "vertices" && take_array(type, ORV_TYPE_FLOAT, value, g->vertices)) return ORV_OK;
    if (n == "normals" && take_array(type, ORV_TYPE_FLOAT, value, g->normals)) return ORV_OK;
    if (n == "uv" && take_array(type, ORV_TYPE_FLOAT, value, g->uv)) return ORV_OK;
    if (n == "triangles") {
        // Indices are read as signed so that a negative one can be caught: -1 cast to unsigned
        // would be 4294967295. The upper bound waits for end_geometry(), since the vertices may
        // still be to come.
        std::vector<int> t;
        if (!take_array(type, ORV_TYPE_INT, value, t)) {
            free_taken(type, value);
            return ORV_ERR_ARGUMENT;
        }
        g->triangles.resize(t.size());
        for (std::size_t k = 0; k < t.size(); ++k) {
            if (t[k] < 0) {
                orv_error("Geometry \"%s\": negative triangle index\n", g->name.c_str());
                return ORV_ERR_ARGUMENT;
            }
            g->triangles[k] = static_cast<unsigned>(t[k]);
        }
        return ORV_OK;
    }
    if (n == "materials" && take_array(type, ORV_TYPE_INT, value, g->materials)) return ORV_OK;
    if (n == "hidden" && count_of(type) == 1) {
        // A nonzero value sets the flag, but 0 does not clear it.
        if (number_of(type, value, 0) != 0) g->flags |= ORV_OBJECT_HIDDEN;
        return ORV_OK;
    }
    if (n == "file" && type == ORV_TYPE_TEXT) {
        // The name stays with the geometry even when the file cannot be read, so saving
        // the scene keeps the reference.
        g->file = static_cast<const char*>(value);
        load_mesh_file(g);
        return ORV_OK;
    }
    free_taken(type, value);
    orv_warning("Unknown geometry parameter \"%s\"\n", name);
    return ORV_OK;
}

int Live_api::camera_parameter(orvCamera* c, const char* name, int type, const void* value)
{
    std::string n = name;
    // Accepts any type with three components, so a colour's floats work as well as a vector's
    // doubles.
    auto vec = [&](double* out) {
        if (count_of(type) != 3) {
            free_taken(type, value);
            return ORV_ERR_ARGUMENT;
        }
        for (int k = 0; k < 3; ++k) out[k] = number_of(type, value, k);
        return ORV_OK;
    };
    // Takes a definition by number or by name. An undefined one leaves the slot unchanged.
    auto shader_ref = [&](orvShader*& slot) {
        orvShader* s = nullptr;
        if (type == ORV_TYPE_SHADER) s = definition(*static_cast<const int*>(value));
        else if (type == ORV_TYPE_TEXT) s = named_definition(static_cast<const char*>(value));
        if (!s) {
            free_taken(type, value);
            return ORV_ERR_ARGUMENT;
        }
        // The reference is held by the database's list of camera shaders; the slot only borrows,
        // so replacing it later must not free the shader.
        orv_shader_ref(s);
        db->camera_shaders.push_back(s);
        slot = s;
        return ORV_OK;
    };
    if (n == "position") return vec(c->position);
    if (n == "direction") return vec(c->direction);
    if (n == "up") return vec(c->up);
    if (n == "pivot") {
        // Tells that the target was given, as its coordinates alone would not show it.
        c->target_set = 1;
        return vec(c->target);
    }
    if (n == "fov" && count_of(type) == 1) {
        // The text gives the full angle and the camera stores halves: 40 becomes 20 in each entry.
        double half = number_of(type, value, 0) * 0.5;
        for (double& a : c->half_angle) a = half;
        return ORV_OK;
    }
    if (n == "flags" && count_of(type) == 1) {
        c->flags = int_of(type, value, 0);
        return ORV_OK;
    }
    if (n == "projection" && type == ORV_TYPE_TEXT) {
        // Any other word turns the orthographic projection off.
        c->orthographic = std::strcmp(static_cast<const char*>(value), "orthographic") == 0;
        return ORV_OK;
    }
    if (n == "window" && count_of(type) == 4) {
        for (int k = 0; k < 4; ++k) c->window[k] = number_of(type, value, k);
        return ORV_OK;
    }
    if (n == "lens") return shader_ref(c->lens);
    if (n == "pixel") return shader_ref(c->pixel);
    if (n == "reflection map") return shader_ref(c->environment);
    free_taken(type, value);
    orv_warning("Unknown camera parameter \"%s\"\n", name);
    return ORV_OK;
}

// Settings, options and job settings all write to the same scene options; the kind only matters
// for two names that a job accepts without storing them.
int Live_api::options_parameter(Ctx_kind kind, const char* name, int type, const void* value)
{
    orvOptions& o = scene->options;
    std::string n = name;
    int c = count_of(type);
    // Texts and arrays have a count of 0 and skip the chain of single numbers below.
    double v = c ? number_of(type, value, 0) : 0.0;
    auto as_int = [&] { return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0)); };
    // Single numbers of any type are converted to the field's own. The trace level is also held
    // within 1 to 256: -5 and 0 become 1, and 300 becomes 256.
    if (c == 1) {
        if (n == "width") o.width = as_int();
        else if (n == "height") o.height = as_int();
        else if (n == "samples") o.samples = as_int();
        else if (n == "feature size") o.feature_size = static_cast<float>(v);
        else if (n == "gain") o.gain = static_cast<float>(v);
        else if (n == "gamma") o.gamma = static_cast<float>(v);
        else if (n == "block size") o.block_size = as_int();
        else if (n == "filter width") o.filter_width = static_cast<float>(v);
        else if (n == "jitter") o.jitter = static_cast<float>(v);
        else if (n == "trace level") o.trace_level[0] = std::clamp(as_int() < 0 ? 1 : as_int(), 1, 256);
        else if (n == "ambient trace level") o.trace_level[1] = as_int();
        else if (n == "texture scale") o.texture_scale = static_cast<float>(v);
        else if (n == "texture filter") o.texture_filter = as_int();
        else if (n == "ambient") o.ambient = v != 0.0;
        else if (n == "ambient precision") o.ambient_precision = static_cast<float>(v);
        else if (n == "ambient complexity") o.ambient_complexity = static_cast<float>(v);
        else if (n == "ambient feature size") o.ambient_feature_size = static_cast<float>(v);
        else if (kind == JOB && (n == "default graphics" || n == "default pic")) {}
        else goto unknown;
        return ORV_OK;
    }
    if (n == "contrast" && c == 3) {
        for (int k = 0; k < 3; ++k) o.contrast[k] = float_of(type, value, k);
        return ORV_OK;
    }
    if (n == "region" && c == 4) {
        for (int k = 0; k < 4; ++k) o.region[k] = int_of(type, value, k);
        return ORV_OK;
    }
    if (n == "filter" && type == ORV_TYPE_TEXT) {
        // A longer name is cut to the size of the field and is still terminated.
        std::snprintf(o.filter, sizeof o.filter, "%s", static_cast<const char*>(value));
        return ORV_OK;
    }
unknown:
    // Reached by an unknown name as well as by a known one with the wrong number of components. It
    // reports success, so one odd setting does not stop the load.
    free_taken(type, value);
    orv_warning("Unknown setting \"%s\"\n", name);
    return ORV_OK;
}

int Live_api::module_parameter(const char* name, int type, const void* value)
{
    // Refers to the name inside the top context, so nothing may be pushed or popped while it is in
    // use.
    const std::string& module = top().name;
    if (module != ORV_MODULE_RTOPT || rtopt_blocked) {
        free_taken(type, value);
        return ORV_OK;  // other modules are not part of this engine; a blocked block is skipped
    }
    const orvRT_opt_key* key = orv_rt_opt_key_find(name);
    if (!key) {
        free_taken(type, value);
        orv_warning("Unknown realtime option \"%s\"\n", name);
        return ORV_OK;
    }
    bool list_kind = key->kind == ORV_OPT_TEXT_LIST || key->kind == ORV_OPT_INT_PAIRS;
    orvRT_opt* record = orv_rt_opt_get(scene);
    // Arrays for keys that take a single value are refused here, so those cases below need not
    // free anything.
    if (!record || ((type & ORV_TYPE_ARRAY) && !list_kind)) {
        free_taken(type, value);
        return record ? ORV_ERR_ARGUMENT : ORV_ERR_MEMORY;
    }
    int c = count_of(type);
    double v = c ? number_of(type, value, 0) : 0.0;
    switch (key->kind) {
    // These options live in the scene database, not in the realtime options record.
    case ORV_OPT_ENGINE:
        if (!std::strcmp(name, "camera_above_ground")) db->camera_above_ground = v != 0.0;
        else if (!std::strcmp(name, "render_standalone")) db->render_standalone = v != 0.0;
        return ORV_OK;
    case ORV_OPT_INT:
    case ORV_OPT_BOOL: {
        if (c != 1) return ORV_ERR_ARGUMENT;
        // Limits the value before the cast, so a huge number in the text becomes the nearest int
        // instead of undefined behaviour.
        int i = static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
        return orv_rt_opt_store(record, key, &i, 1);
    }
    case ORV_OPT_FLOAT: {
        if (c != 1) return ORV_ERR_ARGUMENT;
        float f = static_cast<float>(v);
        return orv_rt_opt_store(record, key, &f, 1);
    }
    case ORV_OPT_MATRIX: {
        if (type != ORV_TYPE_MATRIX) return ORV_ERR_ARGUMENT;
        orvMatrix m(static_cast<const double*>(value));
        return orv_rt_opt_store(record, key, &m, 1);
    }
    case ORV_OPT_TEXT:
        if (type != ORV_TYPE_TEXT) return ORV_ERR_ARGUMENT;
        {
            const char* text = static_cast<const char*>(value);
            // Passes the address of the pointer, in line with the other kinds, which pass the
            // address of their value.
            return orv_rt_opt_store(record, key, &text, 1);
        }
    case ORV_OPT_TEXT_LIST:
    case ORV_OPT_INT_PAIRS: {
        int want = key->kind == ORV_OPT_TEXT_LIST ? ORV_TYPE_TEXT : ORV_TYPE_INT;
        if (type != (want | ORV_TYPE_ARRAY)) {
            free_taken(type, value);
            return ORV_ERR_ARGUMENT;
        }
        const auto* a = static_cast<const orvArray_value*>(value);
        // Stands in for the missing buffer of an empty list; with a count of 0 its one element is
        // not meant to be read.
        static const int none[1] = {0};
        int rc = orv_rt_opt_store(record, key, a->buffer ? a->buffer : none, a->count);
        // The list is freed here whatever the store returned.
        free_taken(type, value);
        return rc;
    }
    }
    return ORV_OK;
}

// Parameters are checked against the shader's declared list, with two special cases that turn
// definition numbers into shader pointers before storing.
int Live_api::definition_parameter(orvShader* s, const char* name, int type, const void* value)
{
    int i = orv_shader_parameter_index(s, name);
    if (i < 0) {
        // Works only for a shader that declares no parameter called "attribute"; a declared one
        // takes precedence.
        if (type == ORV_TYPE_TEXT && !std::strcmp(name, "attribute")) return orv_shader_attributes_set(s, static_cast<const char*>(value));
        free_taken(type, value);
        orv_warning("Unknown parameter \"%s\" of shader \"%s\"\n", name, s->definition->name);
        return ORV_OK;
    }
    int declared = s->definition->parameters[i].type;
    if (type == ORV_TYPE_SHADER && declared == ORV_TYPE_SHADER) {
        orvShader* r = definition(*static_cast<const int*>(value));
        return r ? orv_shader_parameter_store(s, i, ORV_TYPE_SHADER, r) : ORV_ERR_ARGUMENT;
    }
    if (type == (ORV_TYPE_SHADER | ORV_TYPE_ARRAY) && declared == ORV_TYPE_SHADER_LIST) {
        // Definition numbers become shader handles.
        const auto* a = static_cast<const orvArray_value*>(value);
        auto** list = static_cast<orvShader**>(a->buffer);
        // The slots are pointer-sized, so each number can be overwritten in place by the shader it
        // names. Every entry takes a reference of its own.
        for (int k = 0; k < a->count; ++k) {
            orvShader* r = definition(static_cast<int>(reinterpret_cast<std::intptr_t>(list[k])));
            list[k] = orv_shader_ref(r);
        }
        return orv_shader_parameter_store(s, i, declared, a);
    }
    int rc = orv_shader_parameter_store(s, i, type, value);
    if (rc != ORV_OK) {
        // The failed store leaves the value to be freed here, and the definition keeps what it had
        // for that parameter.
        free_taken(type, value);
        orv_warning("Parameter \"%s\" of shader \"%s\" has the wrong type\n", name, s->definition->name);
        return ORV_OK;
    }
    return ORV_OK;
}

// Sends a value to the handler of the open block. Array buffers are taken over by this call, so
// the caller must not use or free them afterwards; texts and plain values are only read.
int Live_api::parameter(const char* name, int type, const void* value)
{
    if (!name || !value) return ORV_ERR_ARGUMENT;
    try {
        switch (top().kind) {
        // The last open shader is the one in the top context, because begin_definition() pushes
        // both together.
        case DEFINE: return definition_parameter(building.back(), name, type, value);
        case CAMERA: return camera_parameter(static_cast<orvCamera*>(top().ptr), name, type, value);
        case GEOMETRY: return geometry_parameter(static_cast<orvGeometry*>(top().ptr), name, type, value);
        case SETTINGS: case OPTIONS: case JOB: return options_parameter(top().kind, name, type, value);
        case MODULE: return module_parameter(name, type, value);
        case OUTPUT:
            // A null pointer means the output could not be added, and its parameters are dropped.
            if (top().ptr) orv_output_set_parameter(scene, name, type, value);  // problems are warned there
            free_taken(type, value);
            return ORV_OK;
        case OBJECT: {
            auto* o = static_cast<orvObject*>(top().ptr);
            if (!std::strcmp(name, "hidden") && count_of(type) == 1) {
                if (number_of(type, value, 0) != 0) o->flags |= ORV_OBJECT_HIDDEN;
                return ORV_OK;
            }
            break;
        }
        case NODE: {
            // The two names handled first belong to the record itself; anything else is looked up
            // in the installer's table and written into its parameter block.
            auto* a = static_cast<orvAnimation*>(top().ptr);
            // The program's own words of the record, written beside the installer's.
            if (!std::strcmp(name, "text") && type == ORV_TYPE_TEXT) {
                orv_free(a->text);
                a->text = orv_string_dup(static_cast<const char*>(value));
                return a->text ? ORV_OK : ORV_ERR_MEMORY;
            }
            if (!std::strcmp(name, "order") && type == ORV_TYPE_INT) {
                a->order = *static_cast<const int*>(value);
                return ORV_OK;
            }
            const char* pname = nullptr;
            int ptype = 0, offset = 0, size = 0;
            // The table is walked by index until the call reports that there is no further entry.
            for (int i = 0; orv_parameter_data(a->installer, i, &pname, &ptype, &offset, &size); ++i) {
                if (std::strcmp(pname, name) != 0) continue;
                auto* block = static_cast<unsigned char*>(a->data);
                // Without a parameter block there is nowhere to write, and a type without numbers
                // cannot be converted.
                if (!block || count_of(type) == 0) {
                    free_taken(type, value);
                    return ORV_ERR_ARGUMENT;
                }
                // A bool takes a four-byte int in the block.
                int want = ptype == ORV_TYPE_BOOL ? ORV_TYPE_INT : ptype;
                // Components must agree in number but not in type: an int 3 for a float parameter
                // is stored as 3.0.
                if (count_of(want) != count_of(type)) return ORV_ERR_ARGUMENT;
                for (int k = 0; k < count_of(want); ++k) {
                    if (want == ORV_TYPE_INT) {
                        int iv = int_of(type, value, k);
                        // Each component takes four bytes from the offset on: the third one of a
                        // parameter at offset 16 goes to byte 24. Copying bytes avoids any demand
                        // on the block's alignment.
                        std::memcpy(block + offset + 4 * k, &iv, 4);
                    } else {
                        float fv = float_of(type, value, k);
                        std::memcpy(block + offset + 4 * k, &fv, 4);
                    }
                }
                return ORV_OK;
            }
            break;
        }
        default: break;
        }
        // Blocks without parameters of their own, and names that an object or node does not know,
        // end up here. The value is released and loading goes on.
        free_taken(type, value);
        orv_warning("Parameter \"%s\" is not used here\n", name);
        return ORV_OK;
    } catch (const std::bad_alloc&) {
        // Memory failures stop at this call, so the caller sees an error code instead of an
        // exception.
        orv_critical("Out of memory storing \"%s\"\n", name);
        return ORV_ERR_MEMORY;
    }
}

int Live_api::end_list()
{
    // The name is copied and cleared at once, which closes the list even if a step below fails.
    std::string name = list_name;
    list_name.clear();
    // The numbers are put into pointer-sized slots, the form definition_parameter() expects when
    // it replaces them with shaders.
    if (top().kind == DEFINE && !list_refs.empty()) {
        orvArray_value a{orv_calloc(list_refs.size(), sizeof(void*)), static_cast<int>(list_refs.size()), 0};
        if (!a.buffer) return ORV_ERR_MEMORY;
        for (std::size_t k = 0; k < list_refs.size(); ++k)
            static_cast<void**>(a.buffer)[k] = reinterpret_cast<void*>(static_cast<std::intptr_t>(list_refs[k]));
        a.filled = a.count;
        return parameter(name.c_str(), ORV_TYPE_SHADER | ORV_TYPE_ARRAY, &a);
    }
    if (top().kind == MODULE && name == "hidden") {
        // The list of hidden materials goes directly to the database and replaces the earlier one,
        // even when it is empty.
        if (!rtopt_blocked) db->hidden_materials = list_texts;
        return ORV_OK;
    }
    // An empty list gives no hint of its type. For a module the option's declared kind decides, so
    // an empty pair list is passed on as ints; elsewhere an empty list counts as texts.
    bool ints = !list_ints.empty();
    if (top().kind == MODULE && list_texts.empty())
        if (const orvRT_opt_key* key = orv_rt_opt_key_find(name.c_str())) ints = key->kind == ORV_OPT_INT_PAIRS;
    if (!ints) {
        // The additional slot keeps the request above zero bytes, so a null result means lack of
        // memory and not an empty list. The count still gives the true length.
        orvArray_value a{orv_calloc(list_texts.size() + 1, sizeof(char*)), static_cast<int>(list_texts.size()), 0};
        if (!a.buffer) return ORV_ERR_MEMORY;
        for (std::size_t k = 0; k < list_texts.size(); ++k)
            static_cast<char**>(a.buffer)[k] = orv_string_dup(list_texts[k].c_str());
        a.filled = a.count;
        return parameter(name.c_str(), ORV_TYPE_TEXT | ORV_TYPE_ARRAY, &a);
    }
    // One spare element: an empty pair list is a real buffer, not an allocation failure.
    orvArray_value a{orv_malloc((list_ints.size() + 1) * sizeof(int)), static_cast<int>(list_ints.size()), 0};
    if (!a.buffer) return ORV_ERR_MEMORY;
    if (!list_ints.empty()) std::memcpy(a.buffer, list_ints.data(), list_ints.size() * sizeof(int));
    a.filled = a.count;
    // From here parameter() owns the buffer, as it does on the other paths.
    return parameter(name.c_str(), ORV_TYPE_INT | ORV_TYPE_ARRAY, &a);
}

}  // namespace

// True only for the live builder, which frees the array buffers passed to it; with the text form
// they stay with the caller. A null pointer gives false.
bool orv_builder_takes_arrays(orvScene_api* api)
{
    return dynamic_cast<Live_api*>(api) != nullptr;
}

// Returns the scene's one builder, made on first use. The pointer is borrowed from the scene
// database, so it must not be deleted and is valid only while the database holds the builder.
orvScene_api* orv_scene_api_live(orvScene* scene)
{
    if (!scene) return nullptr;
    try {
        Scene_db* db = orv_scene_db(scene);
        // One lock for all scenes covers both the check and the creation, so two threads asking at
        // once get the same builder. Calls on the builder itself are not covered.
        static std::mutex creation;
        std::lock_guard<std::mutex> lock(creation);
        if (!db->live) db->live = std::make_shared<Live_api>(scene);
        return db->live.get();
    } catch (...) {
        orv_critical("Cannot create the scene builder\n");
        return nullptr;
    }
}
