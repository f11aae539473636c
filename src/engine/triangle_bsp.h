// Axis-aligned BSP tree over the triangles of one orvTrimesh for closest-hit and any-hit
// ray queries, in double or single precision. Built once on one thread, then queried from
// any number of threads. The tree borrows the mesh's vertices and triangles.
#pragma once

#include <orv/types.h>

#include <cstdint>

class orvArena;
class orvTrimesh;
struct orvRay;

// Children come in pairs, lower side first. The link word holds, for an interior node,
// the address of its children with the split axis in the two low bits; for a leaf the
// address of its triangle list with both low bits set; 0 for a node not yet filled.
struct orvBSP_node {
    double split;
    std::uintptr_t link;
};

// Per-triangle plane record for intersect_triangle_v0_float.
struct orvBSP_plane {
    float normal[3];
    float distance;
    std::int16_t axis[2];      // the two axes the hit point is projected on
    std::int32_t vertex[3];
};

class triangle_bsp {
public:
    triangle_bsp(int max_depth, int leaf_size, int build_mode);
    // Frees the arenas, unless this tree is a copy made by operator=.
    ~triangle_bsp();
    // A shallow copy: the copy shares the arenas of other and frees nothing.
    triangle_bsp& operator=(const triangle_bsp& other);
    triangle_bsp(const triangle_bsp&) = delete;

    void build(orvTrimesh const* mesh);
    // Closest hit (or any hit for ray kind 16) within the ray's max_distance.
    bool intersect(orvRay& ray) const;
    bool intersect_float(orvRay& ray) const;
    int get_obj_cache_size() const { return 8192; }
    void set_obj_cache_id(int id) { obj_cache_id_ = id; }
    int node_count() const { return node_count_; }
    const orvBSP_node* root() const { return root_; }

    struct temp_stack;
    using triangle_list = std::int32_t;  // list[0] = count, list[1..count] = triangles

private:
    void create(orvTrimesh const* const mesh, int mode);
    void compute_extent(orvVectorf const* vertices, int count);
    void compute_hit_info(orvRay& ray) const;
    orvBSP_node* new_bsp_node(int count);
    triangle_list* init_triangle_list(int count) const;
    triangle_list* pack_triangle_list(triangle_list* list) const;
    void count_split_triangles(triangle_list* list, int axis, float split, orvVector const& lower_min,
                               orvVector const& lower_max, orvVector const& upper_min,
                               orvVector const& upper_max, int& lower, int& upper) const;
    void split_triangle_list(triangle_list* list, triangle_list*& lower, triangle_list*& upper, int axis,
                             float split, orvVector const& lower_min, orvVector const& lower_max,
                             orvVector const& upper_min, orvVector const& upper_max) const;
    void subdivide_naive(triangle_list* const list, orvBSP_node* const node, int depth, int axis,
                         orvVector const& box_min, orvVector const& box_max);
    void subdivide3(triangle_list* const list, orvBSP_node* const node, int depth, int axis,
                    orvVector const& box_min, orvVector const& box_max, bool flag);
    void subdivide4(triangle_list* const list, orvBSP_node* const node, int depth, int axis,
                    orvVector const& box_min, orvVector const& box_max, bool flag);
    bool intersect_box(orvVector const& box_min, orvVector const& box_max, int triangle) const;
    bool orv_intersect_box(orvVector const& box_min, orvVector const& box_max, orvVector const& origin,
                           orvVector const& vector) const;
    bool intersect_triangle(orvRay& ray, int triangle) const;
    bool intersect_triangle_float(orvRay& ray, int triangle, float const* const origin,
                                  float const* const direction) const;
    bool intersect_triangle_float2(orvRay& ray, int triangle, float const* const origin,
                                   float const* const direction, float unused, float& best) const;
    bool intersect_triangle_short(orvRay& ray, int triangle, float const* const origin,
                                  float const* const direction, float t_min, float t_max) const;
    bool intersect_triangle_v0_float(orvRay& ray, int triangle, float const* const origin,
                                     float const* const direction, float t_min, float t_max) const;

    // A child becomes a leaf, or is subdivided further by the rule of this build.
    void make_leaf(orvBSP_node* node, triangle_list* list);
    void release_arenas();

    double extent_min_[3];
    double extent_max_[3];
    std::int32_t obj_cache_id_;
    orvBSP_node* root_;
    const std::int32_t* triangles_;
    const float* vertices_;
    const orvBSP_plane* planes_;
    orvArena* node_arena_;
    temp_stack* temp_;
    orvArena* leaf_arena_;
    std::int32_t node_count_;
    std::int32_t max_depth_;
    std::int32_t leaf_size_;
    std::int32_t build_mode_;
    bool borrowed_;   // made by operator=: the arenas belong to another tree
    friend struct triangle_bsp_probe;  // the tests reach the private triangle tests through it
};
