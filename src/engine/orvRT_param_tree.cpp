// Parameter snapshots of material shaders (trees) and engine modules (lists): built on the
// caller's thread under the command lock, written back and freed by the render thread.
#include "engine/orvRT_param_tree.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A shader snapshot grows in build_tree: one pass over the parameter descriptions counts the
// entries, a second fills them, and build_children recurses into the shaders they refer to.
// orvRT_apply_shader_params sends the tree back through write_tree and write_entry, while module
// lists take a flat path without sub-trees. Entries hold raw owning pointers and have no
// destructor, so release_entry and deep_copy_entries carry the ownership rules for both kinds of
// snapshot. A tree also holds a reference on its shader, which lets write-back relink a shader
// that its old user has dropped.
constexpr const char* no_help = "no help";

// A type left out here never gets an entry, so neither an edit nor the write-back can touch such a
// parameter. Both builders apply this test through taken().
bool taken_type(int type)
{
    switch (type) {
    case 1: case 2: case 3: case 6: case 7: case 9: case 10: case 11: case ORV_TYPE_QUAD:
    case ORV_TYPE_SHADER_LIST:
        return true;
    default:
        return false;
    }
}

bool taken(const char* help, int type)
{
    return taken_type(type) && !(help && std::strstr(help, "-hide-"));
}

// The tags are searched anywhere in the text and combine: help with both "-tex-" and "-color-"
// gives 1 | 2 = 3.
int help_flags(const char* help)
{
    if (!help) return 0;
    int f = 0;
    if (std::strstr(help, "-tex-")) f |= ORV_RT_PARAM_TEXTURE;
    if (std::strstr(help, "-color-")) f |= ORV_RT_PARAM_COLOR;
    if (std::strstr(help, "-specular-")) f |= ORV_RT_PARAM_SPECULAR;
    return f;
}

// Stores the pointer, not the matrix, in the first bytes of value. The pointer held before is not
// freed, so the caller must already have released it or passed it on.
void set_matrix(orvRT_param_entry& e, orvMatrix* m)
{
    std::memcpy(e.value, &m, sizeof m);
}

// A new engine-allocated copy of the 128 bytes at from (identity when from is null).
orvMatrix* copy_matrix(const void* from)
{
    // Taken from the engine's allocator because release_entry returns the block with orv_free.
    auto* m = static_cast<orvMatrix*>(orv_malloc(sizeof(orvMatrix)));
    if (!m) return nullptr;
    if (from) std::memcpy(m, from, sizeof(orvMatrix));
    else new (m) orvMatrix();
    return m;
}

// Name, type, offset, size and index; the value copied from base + offset.
bool fill_entry(orvRT_param_entry& e, const char* name, int type, int offset, int size, int index,
                const unsigned char* base)
{
    // name starts zero-filled and at most 30 characters are copied, so the last byte remains the
    // terminator and longer names are cut.
    std::strncpy(e.name, name ? name : "", sizeof e.name - 1);
    e.type = type;
    e.offset = offset;
    e.size = size;
    e.index = index;
    const unsigned char* from = base + offset;
    // A matrix does not fit into the 16 bytes of value, so it gets a block of its own and value
    // keeps the pointer.
    if (type == ORV_TYPE_MATRIX) {
        orvMatrix* m = copy_matrix(from);
        if (!m) {
            orv_critical("Out of memory copying the matrix \"%s\"\n", e.name);
            return false;
        }
        set_matrix(e, m);
    } else {
        // A negative size copies nothing and a size of 24 copies the first 16 bytes. write_entry
        // uses the same bounds, so the rest of a larger parameter keeps the engine's value.
        std::memcpy(e.value, from, std::min<std::size_t>(std::max(size, 0), sizeof e.value));
    }
    return true;
}

// Puts shader into a slot that holds a reference of its own.
void set_slot(orvShader*& slot, orvShader* shader)
{
    if (slot == shader) return;
    // The new reference is taken before the old one is dropped: the old shader may hold the last
    // reference on the new one, and freeing it first could destroy both.
    orv_shader_ref(shader);
    orv_shader_free(slot);
    slot = shader;
}

// The shader list becomes the shaders of the entry's element trees. The value bytes are not
// used: an older snapshot (an undo copy) may still carry a buffer the shader has let go of.
void write_shader_list(const orvRT_param_entry& e, orvArray_value& list)
{
    const int n = static_cast<int>(e.element_trees.size());
    auto** current = static_cast<orvShader**>(list.buffer);
    bool same = list.count == n;
    for (int k = 0; same && k < n; ++k) same = current[k] == (e.element_trees[k] ? e.element_trees[k]->shader : nullptr);
    if (same) return;
    // Allocated before the list is touched, so a failure leaves the old list whole. A snapshot
    // without elements ends as a null buffer with count 0.
    auto** buffer = n > 0 ? static_cast<orvShader**>(orv_malloc(sizeof(orvShader*) * std::size_t(n))) : nullptr;
    if (n > 0 && !buffer) {
        orv_critical("Out of memory writing the shader list \"%s\"\n", e.name);
        return;
    }
    for (int k = 0; k < n; ++k) buffer[k] = orv_shader_ref(e.element_trees[k] ? e.element_trees[k]->shader : nullptr);
    // Old references go only after the new ones exist. Going from [A, B] to [B, C], B rises by one
    // and then falls by one instead of possibly reaching zero in between.
    for (int k = 0; k < list.count; ++k) orv_shader_free(current[k]);
    orv_free(list.buffer);
    list = orvArray_value{buffer, n, n};
}

// in_tree: a shader snapshot's entry, whose sub-trees stand for the shaders it refers to.
void write_entry(const orvRT_param_entry& e, unsigned char* base, bool in_tree)
{
    unsigned char* to = base + e.offset;
    // Module lists carry no sub-trees, so this branch would write null over their shader
    // parameters. With in_tree false they fall through to the plain byte copy.
    if (in_tree && e.type == ORV_TYPE_SHADER) {
        // The parameter holds a reference; the snapshot's sub-tree says which shader.
        set_slot(*reinterpret_cast<orvShader**>(to), e.sub_tree ? e.sub_tree->shader : nullptr);
    } else if (in_tree && e.type == ORV_TYPE_SHADER_LIST) {
        write_shader_list(e, *reinterpret_cast<orvArray_value*>(to));
    } else if (e.type == ORV_TYPE_MATRIX) {
        // A null copy leaves the engine's matrix as it is.
        if (orvMatrix* m = e.matrix()) std::memcpy(to, m, sizeof(orvMatrix));
    } else {
        std::memcpy(to, e.value, std::min<std::size_t>(std::max(e.size, 0), sizeof e.value));
    }
}

// Frees what one entry owns: sub-tree, element trees, matrix copy.
void release_entry(orvRT_param_entry& e)
{
    // Must run before an entry that owns something is erased. The pointers are reset on the way,
    // which makes a second call harmless.
    delete e.sub_tree;
    e.sub_tree = nullptr;
    for (orvRT_param_tree* t : e.element_trees) delete t;
    e.element_trees.clear();
    if (e.type == ORV_TYPE_MATRIX) {
        orv_free(e.matrix());
        set_matrix(e, nullptr);
    }
}

// Copies the entries and gives every copy its own sub-trees and matrix.
void deep_copy_entries(const std::vector<orvRT_param_entry>& from, std::vector<orvRT_param_entry>& to)
{
    // The assignment copies the owning pointers too, so for a moment both vectors name the same
    // sub-trees and matrices; the loop then replaces them with clones. The target must own nothing
    // beforehand, because the assignment would not free it.
    to = from;
    for (orvRT_param_entry& e : to) {
        if (e.sub_tree) e.sub_tree = orvRT_param_tree::clone(e.sub_tree);
        for (orvRT_param_tree*& t : e.element_trees) t = orvRT_param_tree::clone(t);
        if (e.type == ORV_TYPE_MATRIX) set_matrix(e, copy_matrix(e.matrix()));
    }
}

orvRT_param_tree* build_tree(orvMaterial* material, orvShader* shader, int depth);

// The sub-trees of entry e of shader.
void build_children(orvRT_param_entry& e, orvMaterial* material, orvShader* shader, bool subshader, int depth)
{
    if (e.type == ORV_TYPE_SHADER_LIST) {
        int count = 0;
        orvShader** list = e.shader_list(&count);
        // Null elements get no tree: [A, null, B] gives two element trees, and write_shader_list
        // then stores a list of two.
        for (int k = 0; list && k < count; ++k)
            if (list[k]) e.element_trees.push_back(build_tree(material, list[k], depth + 1));
    } else if (e.type == ORV_TYPE_SHADER) {
        orvShader* referred = *e.as<orvShader*>();
        if (referred) e.sub_tree = build_tree(material, referred, depth + 1);
    } else if (subshader) {
        // A parameter of another type can have a shader attached beside its value. The engine
        // finds it by index, not through the value bytes.
        if (orvShader* sub = orv_shader_parameter_get_subshader(shader, e.index))
            e.sub_tree = build_tree(material, sub, depth + 1);
    }
}

// A shader graph deeper than this is a cycle, not a material.
constexpr int max_depth = 64;

// A shader reached along two routes gets a separate tree for each, and both are written back, so
// the values of the tree visited last win.
orvRT_param_tree* build_tree(orvMaterial* material, orvShader* shader, int depth)
{
    auto* tree = new orvRT_param_tree;
    tree->material = material;
    tree->shader = orv_shader_ref(shader);
    if (const char* a = orv_shader_attributes_get(shader)) {
        tree->attribute_copy = a;
        tree->attributes = tree->attribute_copy.c_str();
    }
    // The root has depth 0, and depths 0 to 64 are expanded. A tree at depth 65 keeps its shader
    // and attribute text, so the parent's link survives the write-back, but without entries that
    // shader's parameters stay untouched.
    if (depth > max_depth) {
        orv_warning("Shader \"%s\" nests too deeply; its sub-shaders are left out\n",
                    orv_shader_definition(shader) ? orv_shader_definition(shader)->name : "");
        return tree;
    }
    const char* name = nullptr;
    int type = 0, offset = 0, size = 0;
    bool subshader = false;
    int taken_count = 0;
    for (int i = 0; orv_shader_parameter_data(shader, i, &name, &type, &offset, &size, &subshader); ++i)
        taken_count += taken(orv_shader_parameter_help(shader, i), type);
    tree->entries.reserve(taken_count);
    int flags = 0;
    for (int i = 0; orv_shader_parameter_data(shader, i, &name, &type, &offset, &size, &subshader); ++i) {
        const char* help = orv_shader_parameter_help(shader, i);
        if (!taken(help, type)) continue;
        orvRT_param_entry& e = tree->entries.emplace_back();
        if (!fill_entry(e, name, type, offset, size, i, reinterpret_cast<const unsigned char*>(shader))) {
            // The failed entry owns nothing yet, so it can go without release_entry. Positions in
            // entries may differ from the engine's numbering, here as after a hidden parameter;
            // e.index is the number for engine calls.
            tree->entries.pop_back();
            continue;
        }
        e.flags = help_flags(help);
        e.help = help;
        // Collected from this shader's own parameters; a colour parameter of a sub-shader shows
        // only in that sub-tree's flags.
        flags |= e.flags;
        ++tree->count;
        build_children(e, material, shader, subshader, depth);
    }
    if (flags & ORV_RT_PARAM_COLOR) tree->flags |= ORV_RT_TREE_HAS_COLOR;
    if (flags & ORV_RT_PARAM_SPECULAR) tree->flags |= ORV_RT_TREE_HAS_SPECULAR;
    if (!orvRT_is_light_shader(shader)) tree->flags |= ORV_RT_TREE_NOT_LIGHT;
    return tree;
}

void write_tree(orvScene* scene, orvRT_param_tree* tree)
{
    orvShader* shader = tree->shader;
    if (!shader) return;
    // Runs while the parameters still hold their old values, before anything below overwrites
    // them.
    orv_call_exit_shader(scene, shader);
    // A nested shader's description text (a base under a bump or label layer) is its own.
    const char* current = orv_shader_attributes_get(shader);
    // Equal text is left alone even when the pointers differ. Null and an empty string count as
    // different, so a snapshot without text removes an empty one.
    if (tree->attributes != current && !(tree->attributes && current && !std::strcmp(tree->attributes, current))) {
        std::string text = tree->attributes ? tree->attributes : "";
        orv_shader_attributes_set(shader, tree->attributes ? text.c_str() : nullptr);
    }
    auto* base = reinterpret_cast<unsigned char*>(shader);
    for (orvRT_param_entry& e : tree->entries) {
        // A single sub-shader gets its values before the parent is linked to it; shaders of a list
        // get theirs after the list is stored. Either way the sub-tree's own reference keeps the
        // shader alive.
        if (e.sub_tree) write_tree(scene, e.sub_tree);
        write_entry(e, base, true);
        if (e.type == ORV_TYPE_SHADER_LIST) {
            for (orvRT_param_tree* t : e.element_trees)
                if (t) write_tree(scene, t);
        } else if (e.sub_tree && e.type != ORV_TYPE_SHADER) {
            orv_set_sub_shader(shader, e.index, e.sub_tree->shader);
        } else {
            // Also reached by shader-typed parameters, whose link is the value itself. Without
            // this call, a sub-shader that the snapshot no longer has would stay attached.
            orv_clear_sub_shader(shader, e.index);
        }
    }
}

}  // namespace

orvMatrix* orvRT_param_entry::matrix() const
{
    if (type != ORV_TYPE_MATRIX) return nullptr;
    orvMatrix* m = nullptr;
    std::memcpy(&m, value, sizeof m);
    return m;
}

orvShader** orvRT_param_entry::shader_list(int* count) const
{
    void* buffer = nullptr;
    std::int32_t n = 0;
    if (type == ORV_TYPE_SHADER_LIST) {
        std::memcpy(&buffer, value, sizeof buffer);
        // The count sits right behind the pointer. The array returned is the shader's own, not a
        // copy, so it is good only while the shader keeps it.
        std::memcpy(&n, value + sizeof buffer, sizeof n);
    }
    if (count) *count = buffer ? n : 0;
    return static_cast<orvShader**>(buffer);
}

// ---- trees --------------------------------------------------------------------------------------

orvRT_param_tree::~orvRT_param_tree()
{
    // Sub-trees go first, each giving back its own shader reference; the one taken by build_tree
    // or clone for this tree follows.
    clear(this);
    orv_shader_free(shader);
}

// The shader reference, attribute text, flags and user word stay. Applying a cleared tree
// therefore still installs its shader but writes no parameter.
void orvRT_param_tree::clear(orvRT_param_tree* tree)
{
    if (!tree) return;
    for (orvRT_param_entry& e : tree->entries) release_entry(e);
    tree->entries.clear();
    tree->entries.shrink_to_fit();
    tree->count = 0;
}

orvRT_param_tree* orvRT_param_tree::clone(const orvRT_param_tree* tree)
{
    if (!tree) return nullptr;
    auto* copy = new orvRT_param_tree;
    copy->material = tree->material;
    copy->shader = orv_shader_ref(tree->shader);
    copy->attribute_copy = tree->attribute_copy;
    // A pointer into the source's own string is moved to the clone's string, since the source may
    // be deleted first. Null or text supplied by the caller is shared, and such text must outlive
    // both trees.
    copy->attributes = tree->attributes == tree->attribute_copy.c_str() ? copy->attribute_copy.c_str()
                                                                         : tree->attributes;
    deep_copy_entries(tree->entries, copy->entries);
    copy->count = tree->count;
    copy->flags = tree->flags;
    copy->user = tree->user;
    return copy;
}

bool orvRT_is_light_shader(orvShader* shader)
{
    const orvShader_definition* d = orv_shader_definition(shader);
    if (!d || !d->name) return false;
    return !std::strcmp(d->name, "orv_mesh_light") || !std::strcmp(d->name, "orv_point_light") ||
           !std::strcmp(d->name, "orv_ies_light");
}

orvRT_param_tree* orvRT_build_shader_params(orvMaterial* material, orvShader* shader)
{
    if (!shader && material) shader = material->shader;
    if (!shader) return nullptr;
    try {
        return build_tree(material, shader, 0);
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory copying the parameters of a shader\n");
        return nullptr;
    }
}

void orvRT_apply_shader_params(orvScene* scene, orvRT_param_tree* tree, orvRay* ray, bool* light_involved,
                               bool* light_replaced)
{
    bool replaced = false;
    if (tree && tree->shader) {
        orvMaterial* material = tree->material;
        // Has to be decided before set_slot changes material->shader, because the comparison needs
        // the outgoing shader.
        if (material && material->shader != tree->shader &&
            (orvRT_is_light_shader(material->shader) || orvRT_is_light_shader(tree->shader)))
            replaced = true;
        // Copied first: the text may be the shader's own, which setting it releases.
        if (tree->attributes) {
            std::string text = tree->attributes;
            orv_shader_attributes_set(tree->shader, text.c_str());
        } else {
            orv_shader_attributes_set(tree->shader, nullptr);
        }
        if (material) set_slot(material->shader, tree->shader);
        write_tree(scene, tree);
        if (material) {
            int needs_second = 0;
            // Asked after write_tree, so the shader answers with its new parameter values. The
            // second slot takes a further reference on the same shader, or is emptied.
            bool answered = orv_call_info_shader(ray, tree->shader, ORV_SI_NEEDS_SECOND_SHADER, &needs_second);
            if ((tree->flags & ORV_RT_TREE_SECOND_SLOT) || (answered && needs_second))
                set_slot(material->second_shader, tree->shader);
            else
                set_slot(material->second_shader, nullptr);
        }
    }
    if (light_replaced) *light_replaced = replaced;
    if (light_involved) *light_involved = tree && (orvRT_is_light_shader(tree->shader) || replaced);
}

void orvRT_free_shader_params(orvRT_param_tree* tree)
{
    delete tree;
}

// ---- module lists -------------------------------------------------------------------------------

orvRT_param_list::~orvRT_param_list()
{
    for (orvRT_param_entry& e : entries) release_entry(e);
}

orvRT_param_list* orvRT_param_list::clone(const orvRT_param_list* list)
{
    if (!list) return nullptr;
    auto* copy = new orvRT_param_list;
    // The owner is only pointed at, so a clone writes into the same module object and must not be
    // written after that object is gone.
    copy->owner = list->owner;
    deep_copy_entries(list->entries, copy->entries);
    return copy;
}

// build_children is not called here: a shader parameter is kept as raw pointer bytes, without a
// sub-tree or a reference.
orvRT_param_list* orvRT_build_module_params(orvInstaller* installer, void* owner)
{
    if (!installer || !owner) return nullptr;
    try {
        auto* list = new orvRT_param_list;
        list->owner = owner;
        const char* name = nullptr;
        int type = 0, offset = 0, size = 0, taken_count = 0;
        for (int i = 0; orv_parameter_data(installer, i, &name, &type, &offset, &size); ++i)
            taken_count += taken(orv_parameter_help(installer, i), type);
        list->entries.reserve(taken_count);
        for (int i = 0; orv_parameter_data(installer, i, &name, &type, &offset, &size); ++i) {
            if (!taken(orv_parameter_help(installer, i), type)) continue;
            orvRT_param_entry& e = list->entries.emplace_back();
            if (!fill_entry(e, name, type, offset, size, i, static_cast<const unsigned char*>(owner))) {
                list->entries.pop_back();
                continue;
            }
            e.help = no_help;
        }
        return list;
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory copying the parameters of a module\n");
        return nullptr;
    }
}

void orvRT_write_module_params(orvRT_param_list* list)
{
    if (!list || !list->owner) return;
    // Offsets count from the owner, the same base that was used when the list was built.
    for (const orvRT_param_entry& e : list->entries) write_entry(e, static_cast<unsigned char*>(list->owner), false);
}

void orvRT_free_module_params(orvRT_param_list* list)
{
    delete list;
}
