// Parameter snapshots: copies of a material shader's parameters (with the snapshots of its
// sub-shaders, a tree) or of an engine module's parameters (a list), which the material
// editor and the property pages edit and the render thread writes back between two passes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <orv/orvrender.h>

struct orvRT_param_tree;

// Entry flags, from the parameter's help text.
constexpr std::int32_t ORV_RT_PARAM_TEXTURE = 1;    // "-tex-": takes a texture
constexpr std::int32_t ORV_RT_PARAM_COLOR = 2;      // "-color-"
constexpr std::int32_t ORV_RT_PARAM_SPECULAR = 4;   // "-specular-"

// Tree flags.
constexpr std::uint32_t ORV_RT_TREE_SECOND_SLOT = 1;  // set by the caller: force the second shader slot
constexpr std::uint32_t ORV_RT_TREE_HAS_COLOR = 2;
constexpr std::uint32_t ORV_RT_TREE_HAS_SPECULAR = 4;
constexpr std::uint32_t ORV_RT_TREE_NOT_LIGHT = 8;

// One engine parameter.
struct orvRT_param_entry {
    char name[31] = {};                 // up to 30 characters, zero-terminated
    std::int32_t type = 0;              // ORV_TYPE_*
    std::int32_t flags = 0;             // ORV_RT_PARAM_*; 0 in module snapshots
    // The parameter's bytes; a matrix holds a pointer to its own 128-byte copy, a shader list
    // the array pointer followed by the element count.
    alignas(8) unsigned char value[16] = {};
    orvRT_param_tree* sub_tree = nullptr;          // snapshot of the shader referred to
    std::vector<orvRT_param_tree*> element_trees;  // one per shader of a shader list
    const char* help = nullptr;         // the engine's text; "no help" in module snapshots
    std::int32_t offset = 0;            // inside the engine object that owns the parameter
    std::int32_t size = 0;              // number of value bytes
    std::int32_t index = 0;             // in the engine's parameter description

    orvMatrix* matrix() const;          // type 9: the copy, else null
    orvShader** shader_list(int* count) const;  // type 32779: the array and its count
    template <typename T> T* as() { return reinterpret_cast<T*>(value); }
};

// Snapshot of one shader and, recursively, of the shaders its parameters refer to. A tree
// holds a reference on its shader, so the shader outlives the engine dropping it meanwhile
// (an undo snapshot of a replaced shader stays valid).
struct orvRT_param_tree {
    orvMaterial* material = nullptr;    // the same for every nested tree
    orvShader* shader = nullptr;
    // The attribute text as the shader had it; points at the tree's own copy unless the
    // caller points it elsewhere.
    const char* attributes = nullptr;
    std::vector<orvRT_param_entry> entries;
    std::int32_t count = 0;
    std::uint32_t flags = 0;            // ORV_RT_TREE_*
    std::uintptr_t user = 0;            // the caller's word, copied by clone

    orvRT_param_tree() = default;
    orvRT_param_tree(const orvRT_param_tree&) = delete;
    orvRT_param_tree& operator=(const orvRT_param_tree&) = delete;
    ~orvRT_param_tree();

    // Deep copy: sub-trees, element trees and matrix copies are the clone's own.
    static orvRT_param_tree* clone(const orvRT_param_tree* tree);
    // Frees everything the tree owns; the entries are empty afterwards.
    static void clear(orvRT_param_tree* tree);

    std::string attribute_copy;         // what attributes points at unless the caller re-points it
};

// Snapshot of one engine module (an animation's parameter block, an options node).
struct orvRT_param_list {
    void* owner = nullptr;              // the module object whose parameters are listed
    std::vector<orvRT_param_entry> entries;

    orvRT_param_list() = default;
    orvRT_param_list(const orvRT_param_list&) = delete;
    orvRT_param_list& operator=(const orvRT_param_list&) = delete;
    ~orvRT_param_list();

    static orvRT_param_list* clone(const orvRT_param_list* list);
};

// The module's installer describes the parameters; owner is the object that holds them.
orvRT_param_list* orvRT_build_module_params(orvInstaller* installer, void* owner);
// Writes every entry back into the owner.
void orvRT_write_module_params(orvRT_param_list* list);
void orvRT_free_module_params(orvRT_param_list* list);

// Snapshot of shader (the material's own shader when null) with all its sub-shaders.
orvRT_param_tree* orvRT_build_shader_params(orvMaterial* material, orvShader* shader);
// Makes the tree's shader the material's shader and writes every value back. light_involved:
// the shader is a light shader or replaced one; light_replaced: a light shader came or went.
void orvRT_apply_shader_params(orvScene* scene, orvRT_param_tree* tree, orvRay* ray, bool* light_involved,
                               bool* light_replaced);
void orvRT_free_shader_params(orvRT_param_tree* tree);

bool orvRT_is_light_shader(orvShader* shader);
