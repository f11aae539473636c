// triangle_bsp: build rules (midpoint, histogram median with a cost stop, histogram with a
// surface-area cost), the mark-and-release stack for working lists, the traversals and
// the triangle tests.
#include "engine/triangle_bsp.h"

#include "engine/orvArena.h"
#include "engine/orvTrimesh.h"

#include <orv/codes.h>
#include <orv/memory.h>
#include <orv/message.h>
#include <orv/ray.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace {
// The root has depth 1 and a child at max_depth_ becomes a leaf, so a path crosses at most 59
// split nodes. The traversals push at most one far child per split node, so 59 entries fit in the
// 64 of kStackEntries. Raise the two together: a push on a full stack is skipped and would lose
// that subtree.
constexpr int kLimitDepth = 60;
constexpr int kArenaBlock = 1000000;
constexpr int kStackEntries = 64;  // one per tree level, the deepest tree included
}  // namespace

// Working triangle lists live here during a build: each subdivision step marks the stack
// and releases everything it took once both children are done.
struct triangle_bsp::temp_stack {
    // Header placed directly in front of the memory it manages. size counts the data bytes without
    // the header, so size - free is what has been handed out from this chunk; release() relies on
    // that difference.
    struct chunk {
        char* next;
        std::int64_t free;
        std::int64_t size;
        chunk* previous;
    };
    chunk* current = nullptr;
    std::int32_t chunk_size = kArenaBlock;
    std::int64_t* marks = nullptr;
    std::int32_t mark_count = 0;
    // Bytes taken since the latest mark, possibly spread over several chunks. marks holds the
    // totals that were interrupted by later marks, so nested steps can each restore their caller's
    // count.
    std::int64_t since_mark = 0;
    std::int32_t mark_capacity = 0;

    explicit temp_stack(int capacity)
    {
        mark_capacity = capacity > 0 ? capacity : 1;
        marks = static_cast<std::int64_t*>(orv_malloc(mark_capacity * sizeof(std::int64_t)));
        if (!marks) mark_capacity = 0;
    }
    ~temp_stack() { destroy(); }

    void* take(std::int64_t n)
    {
        // Sizes are rounded up to a multiple of 4, so 5 becomes 8, which keeps next aligned for
        // the 32-bit list entries.
        n = (n + 3) & ~std::int64_t(3);
        if (!current || current->free < n) {
            // The request is added on top of the standard size, so even a list larger than one
            // block fits: 3,000,000 bytes give a chunk of 4,000,000. The tail of the older chunk
            // stays unused until release() makes that chunk current again.
            std::int64_t size = chunk_size + n;
            auto* fresh = static_cast<chunk*>(orv_malloc(sizeof(chunk) + size));
            if (!fresh) {
                orv_error("Out of memory allocating temporary data\n");
                return nullptr;
            }
            fresh->next = reinterpret_cast<char*>(fresh + 1);
            fresh->free = size;
            fresh->size = size;
            fresh->previous = current;
            current = fresh;
        }
        void* out = current->next;
        current->next += n;
        current->free -= n;
        since_mark += n;
        return out;
    }
    void mark()
    {
        if (mark_count == mark_capacity) {
            int grown = mark_capacity * 2 + 8;
            auto* more = static_cast<std::int64_t*>(orv_realloc(marks, grown * sizeof(std::int64_t)));
            if (!more) return;
            marks = more;
            mark_capacity = grown;
        }
        // Saves the enclosing step's count and starts a new one from zero. Each mark() needs one
        // release(), in reverse order, on every way out of a subdivision step.
        marks[mark_count++] = since_mark;
        since_mark = 0;
    }
    void release()
    {
        // Chunks that hold only released bytes are freed from the newest backwards. With 1000
        // bytes to release and 400 used in the current chunk, that chunk goes and the remaining
        // 600 are taken back from the one before it.
        while (current && current->size - current->free < since_mark) {
            since_mark -= current->size - current->free;
            chunk* previous = current->previous;
            orv_free(current);
            current = previous;
        }
        // Whatever is left lies at the end of this chunk, so moving next back is enough. A chunk
        // that becomes exactly empty here is kept for the next take().
        if (current) {
            current->next -= since_mark;
            current->free += since_mark;
        }
        // Returns to the enclosing step's count, so its own release() still covers the bytes it
        // took before the inner mark.
        since_mark = mark_count > 0 ? marks[--mark_count] : 0;
    }
    void destroy()
    {
        orv_free(marks);
        marks = nullptr;
        mark_count = mark_capacity = 0;
        while (current) {
            chunk* previous = current->previous;
            orv_free(current);
            current = previous;
        }
    }
};

triangle_bsp::triangle_bsp(int max_depth, int leaf_size, int build_mode)
    : extent_min_{0, 0, 0}, extent_max_{0, 0, 0}, obj_cache_id_(0), root_(nullptr),
      triangles_(nullptr), vertices_(nullptr), planes_(nullptr), node_arena_(nullptr),
      temp_(nullptr), leaf_arena_(nullptr), node_count_(0), max_depth_(max_depth),
      leaf_size_(leaf_size), build_mode_(build_mode), borrowed_(false)
{
    // Only the upper limit is enforced. With a max_depth of 2 or less, create() still splits the
    // root once, because the depth is tested for the children and not for the node being split.
    if (max_depth_ > kLimitDepth) {
        orv_warning("Maximum depth of the bsp tree is %d\n", kLimitDepth);
        max_depth_ = kLimitDepth;
    }
}

triangle_bsp::~triangle_bsp()
{
    release_arenas();
}

// Drops the tree and leaves the object empty but reusable. Nodes and leaf lists live inside the
// arenas, so nothing is freed node by node. A borrowed tree only forgets its pointers, and
// clearing borrowed_ lets a following build() own its new arenas.
void triangle_bsp::release_arenas()
{
    if (!borrowed_) {
        delete node_arena_;
        delete leaf_arena_;
    }
    node_arena_ = leaf_arena_ = nullptr;
    root_ = nullptr;
    borrowed_ = false;
}

// A shallow copy: both objects then walk the same nodes, leaf lists and mesh arrays. The copy is
// usable only while the arenas behind other exist, so rebuilding or destroying their owner ends
// its use too. Whatever this object held before is released first.
triangle_bsp& triangle_bsp::operator=(const triangle_bsp& other)
{
    if (this == &other) return *this;
    release_arenas();
    std::memcpy(extent_min_, other.extent_min_, sizeof extent_min_);
    std::memcpy(extent_max_, other.extent_max_, sizeof extent_max_);
    obj_cache_id_ = other.obj_cache_id_;
    root_ = other.root_;
    triangles_ = other.triangles_;
    vertices_ = other.vertices_;
    planes_ = other.planes_;
    node_arena_ = other.node_arena_;
    // Working memory exists only while build() runs, so there is nothing to share.
    temp_ = nullptr;
    leaf_arena_ = other.leaf_arena_;
    node_count_ = other.node_count_;
    max_depth_ = other.max_depth_;
    leaf_size_ = other.leaf_size_;
    build_mode_ = other.build_mode_;
    borrowed_ = true;  // the arenas stay with other
    return *this;
}

// Replaces the current tree with one for mesh. The mesh arrays are referenced and not copied, so
// they must stay in place and unchanged for as long as the tree is queried. The extent has to be
// known before create(), which uses it as the root box.
void triangle_bsp::build(orvTrimesh const* mesh)
{
    if (!mesh) return;
    release_arenas();
    triangles_ = mesh->triangles;
    vertices_ = mesh->vertices;
    compute_extent(reinterpret_cast<const orvVectorf*>(mesh->vertices), mesh->vertex_count);
    node_arena_ = new orvArena(kArenaBlock, 16);
    leaf_arena_ = new orvArena(kArenaBlock, 16);
    // One mark is open per level of recursion, so max_depth_ slots are enough without growing. The
    // stack can be deleted straight after create() because make_leaf() has copied the surviving
    // lists into leaf_arena_.
    temp_ = new temp_stack(max_depth_);
    create(mesh, build_mode_);
    delete temp_;
    temp_ = nullptr;
}

void triangle_bsp::compute_extent(orvVectorf const* vertices, int count)
{
    // The starting values are inverted so that the first vertex replaces both ends. With a count
    // of 0 they stay inverted, and create() then leaves the root empty.
    float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
    for (int i = 0; i < count; ++i) {
        for (int a = 0; a < 3; ++a) {
            if (vertices[i][a] < lo[a]) lo[a] = vertices[i][a];
            if (vertices[i][a] > hi[a]) hi[a] = vertices[i][a];
        }
    }
    for (int a = 0; a < 3; ++a) {
        // The small margin gives a flat mesh some thickness: with z = 0 throughout, the box runs
        // from -0.00001 to 0.00001, so its z extent is not zero when the builders divide by it.
        lo[a] -= 0.00001f;
        hi[a] += 0.00001f;
        extent_min_[a] = lo[a];
        extent_max_[a] = hi[a];
    }
    orv_note("bsp extent <%f,%f,%f> <%f,%f,%f>\n", lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
}

void triangle_bsp::compute_hit_info(orvRay& /*ray*/) const
{
}

// Returns count adjacent nodes, which is why a parent can store one address and reach its second
// child as children + 1. The address must have its two low bits clear, since links keep the axis
// or the leaf tag there. A link of 0 marks an empty node, so an untouched child simply yields no
// hits.
orvBSP_node* triangle_bsp::new_bsp_node(int count)
{
    auto* nodes = static_cast<orvBSP_node*>(node_arena_->alloc_aligned(count * sizeof(orvBSP_node)));
    if (!nodes) return nullptr;
    node_count_ += count;
    for (int i = 0; i < count; ++i) {
        nodes[i].split = 0.0;
        nodes[i].link = 0;
    }
    return nodes;
}

// Working lists hold their length in entry 0 and triangle indices from entry 1 on; three triangles
// give {3, 0, 1, 2} in 16 bytes. The size is computed in 64 bits so that a large count does not
// overflow.
triangle_bsp::triangle_list* triangle_bsp::init_triangle_list(int count) const
{
    auto* list = static_cast<triangle_list*>(temp_->take((static_cast<std::int64_t>(count) + 1) * 4));
    if (!list) return nullptr;
    list[0] = count;
    for (int i = 0; i < count; ++i) list[i + 1] = i;
    return list;
}

// Copies a finished list out of the temporary stack, whose memory is reused once the enclosing
// step releases it. Only the entries in use are copied: a list that began with 1000 triangles and
// has 4 left takes 20 bytes.
triangle_bsp::triangle_list* triangle_bsp::pack_triangle_list(triangle_list* list) const
{
    std::size_t bytes = (static_cast<std::size_t>(list[0]) + 1) * 4;
    auto* packed = static_cast<triangle_list*>(leaf_arena_->alloc_aligned(bytes));
    if (packed) std::memcpy(packed, list, bytes);
    return packed;
}

// Stores the list address with both low bits set. Split nodes use the values 0 to 2 for their
// axis, so 3 is free to mean a leaf. If the copy cannot be allocated the link becomes 0 and the
// node reads as empty.
void triangle_bsp::make_leaf(orvBSP_node* node, triangle_list* list)
{
    triangle_list* packed = list ? pack_triangle_list(list) : nullptr;
    node->link = packed ? (reinterpret_cast<std::uintptr_t>(packed) | 3u) : 0;
}

void triangle_bsp::create(orvTrimesh const* const mesh, int mode)
{
    orv_info("Creating bsp-tree for %d triangles\n", mesh->triangle_count);
    node_count_ = 0;
    // The root exists even for a mesh without triangles. Its link stays 0, so the traversals run
    // normally and report no hit.
    root_ = new_bsp_node(1);
    if (root_ && mesh->triangle_count > 0 && mesh->vertex_count > 0) {
        triangle_list* list = init_triangle_list(mesh->triangle_count);
        orv_note("Adding bsp-nodes\n");
        orvVector lo(extent_min_[0], extent_min_[1], extent_min_[2]);
        orvVector hi(extent_max_[0], extent_max_[1], extent_max_[2]);
        if (!list) {
            // Nothing to split with: the root is left empty and every query misses.
        } else if (mode == 4) {
            subdivide4(list, root_, 1, 0, lo, hi, false);
        } else if (mode == 2 || mode == 3) {
            subdivide3(list, root_, 1, 0, lo, hi, false);
        } else {
            subdivide_naive(list, root_, 1, 0, lo, hi);
        }
    }
    orv_info("Triangle bsp             \n");
    orv_info("- Nodes.............: %d\n", node_count_);
}

// Counts what split_triangle_list() would put on each side, without moving anything, so
// subdivide4() can price several planes first. Both methods must sort by the same rule, or the
// cost describes a split that is not the one made.
void triangle_bsp::count_split_triangles(triangle_list* list, int axis, float split,
                                         orvVector const& lower_min, orvVector const& lower_max,
                                         orvVector const& upper_min, orvVector const& upper_max,
                                         int& lower, int& upper) const
{
    lower = upper = 0;
    for (int i = 1; i <= list[0]; ++i) {
        const std::int32_t* t = triangles_ + 3 * list[i];
        int below = 0;
        // The comparison is strict, so a vertex on the plane does not count as below. With a split
        // at 2, corners at 2, 2, 2 go to the upper side only, while corners at 1, 2, 3 give below
        // = 1 and need the box tests.
        for (int c = 0; c < 3; ++c) below += split > vertices_[3 * t[c] + axis];
        if (below == 3) {
            ++lower;
        } else if (below == 0) {
            ++upper;
        } else {
            // A triangle that straddles the plane may count on both sides, so lower + upper can
            // exceed the list length. The box tests leave it out of a side it crosses only outside
            // this node's box.
            lower += intersect_box(lower_min, lower_max, list[i]);
            upper += intersect_box(upper_min, upper_max, list[i]);
        }
    }
}

// Sorts list into two children. The upper list is compacted in place over the input and only the
// lower one takes new memory, so after success the original list and its count are gone. When that
// memory is not available, lower is null and list is still whole, which lets the caller turn it
// into a leaf.
void triangle_bsp::split_triangle_list(triangle_list* list, triangle_list*& lower, triangle_list*& upper,
                                       int axis, float split, orvVector const& lower_min,
                                       orvVector const& lower_max, orvVector const& upper_min,
                                       orvVector const& upper_max) const
{
    lower = static_cast<triangle_list*>(temp_->take((static_cast<std::int64_t>(list[0]) + 1) * 4));
    upper = list;
    if (!lower) return;
    int low = 0, up = 0;
    // Kept apart from list[0], although that entry is only overwritten after the loop, when it
    // receives the upper count.
    const int count = list[0];
    for (int i = 1; i <= count; ++i) {
        std::int32_t tri = list[i];
        const std::int32_t* t = triangles_ + 3 * tri;
        int below = 0;
        for (int c = 0; c < 3; ++c) below += split > vertices_[3 * t[c] + axis];
        bool to_lower, to_upper;
        if (below == 3) {
            to_lower = true;
            to_upper = false;
        } else if (below == 0) {
            to_lower = false;
            to_upper = true;
        } else {
            to_lower = intersect_box(lower_min, lower_max, tri);
            to_upper = intersect_box(upper_min, upper_max, tri);
        }
        if (to_lower) lower[++low] = tri;
        if (to_upper) list[++up] = tri;  // never ahead of the reading position
    }
    lower[0] = low;
    list[0] = up;
}

namespace {

struct Boxes {
    orvVector lower_min, lower_max, upper_min, upper_max;
};

// Cuts the box at the plane: the lower half keeps lo and the upper half keeps hi. A box from 0 to
// 8 split at 3 gives 0 to 3 and 3 to 8 on that axis, with the other axes untouched.
Boxes split_boxes(orvVector const& lo, orvVector const& hi, int axis, double split)
{
    Boxes b{lo, hi, lo, hi};
    b.lower_max[axis] = split;
    b.upper_min[axis] = split;
    return b;
}

}  // namespace

// Halves the box at its midpoint and takes the axes in turn, without looking at where the
// triangles lie. Recursion ends at max_depth_ or when a side has no more than leaf_size_
// triangles.
void triangle_bsp::subdivide_naive(triangle_list* const list, orvBSP_node* const node, int depth,
                                   int axis, orvVector const& box_min, orvVector const& box_max)
{
    orvBSP_node* children = new_bsp_node(2);
    if (!children) return make_leaf(node, list);
    // The split is kept in single precision so that sorting and traversal agree exactly.
    float split = static_cast<float>((box_min[axis] + box_max[axis]) * 0.5);
    Boxes b = split_boxes(box_min, box_max, axis, split);
    node->split = split;
    // The axis goes into the two low bits of the children's address, which is how the traversals
    // recover both from one field.
    node->link = reinterpret_cast<std::uintptr_t>(children) | static_cast<std::uintptr_t>(axis);
    temp_->mark();
    triangle_list *lower, *upper;
    split_triangle_list(list, lower, upper, axis, split, b.lower_min, b.lower_max, b.upper_min, b.upper_max);
    if (!lower) {
        // The mark must be released on this path too, or the caller's release() would pair with
        // the wrong one. The link is cleared before the node becomes a leaf with the full list, so
        // it does not keep pointing at children that were not filled in.
        temp_->release();
        node->link = 0;
        return make_leaf(node, list);
    }
    const int child_depth = depth + 1;
    triangle_list* lists[2] = {lower, upper};
    const orvVector* mins[2] = {&b.lower_min, &b.upper_min};
    const orvVector* maxs[2] = {&b.lower_max, &b.upper_max};
    // The lower child is finished before the upper one starts. This is sound because the recursion
    // overwrites only the list it is given and memory taken after its own mark; the upper list
    // lives in the caller's memory and stays intact.
    for (int c = 0; c < 2; ++c) {
        if (child_depth >= max_depth_ || lists[c][0] <= leaf_size_)
            make_leaf(children + c, lists[c]);
        else
            subdivide_naive(lists[c], children + c, child_depth, (axis + 1) % 3, *mins[c], *maxs[c]);
    }
    temp_->release();
}

namespace {

// Split from a 10-bin histogram of triangle keys: the bin where half the triangles are
// reached, averaged with the box midpoint.
float histogram_split(const std::int32_t* list, const std::int32_t* triangles, const float* vertices,
                      int axis, orvVector const& lo, orvVector const& hi, bool mean_key)
{
    const double extent = hi[axis] - lo[axis];
    const double v = extent > 0.0 ? 10.0 / extent : 0.0;
    int bins[10] = {};
    for (int i = 1; i <= list[0]; ++i) {
        const std::int32_t* t = triangles + 3 * list[i];
        float a = vertices[3 * t[0] + axis], b = vertices[3 * t[1] + axis], c = vertices[3 * t[2] + axis];
        // The key is either the centroid coordinate, used by subdivide3(), or the largest corner
        // coordinate, used by subdivide4().
        float key = mean_key ? (a + b + c) * 0.33333334f : std::fmax(a, std::fmax(b, c));
        double position = (key - lo[axis]) * v;
        // Triangles reach beyond the node's box, so their keys may fall outside it; they are put
        // in the first or last bin. The limits are tested before the conversion, because
        // converting an out-of-range double to int is undefined.
        int bin = position >= 9.0 ? 9 : position > 0.0 ? static_cast<int>(position) : 0;
        ++bins[bin];
    }
    const int half = list[0] / 2;
    int i = 10, running = 0;
    for (int b = 0; b < 10; ++b) {
        running += bins[b];
        if (running >= half) {
            i = b;
            break;
        }
    }
    return static_cast<float>(((lo[axis] + i * (extent / 10.0)) + (lo[axis] + hi[axis]) * 0.5) * 0.5);
}

double box_area(orvVector const& lo, orvVector const& hi)
{
    double dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    return 2.0 * (dx * dy + dx * dz + dy * dz);
}

}  // namespace

// Splits first and judges afterwards, comparing the estimated cost of the split with that of
// keeping one leaf. flag tells that the parent's split already looked too expensive. From depth 10
// on, a second poor split in a row ends the branch, while one good split resets the flag.
void triangle_bsp::subdivide3(triangle_list* const list, orvBSP_node* const node, int depth, int axis,
                              orvVector const& box_min, orvVector const& box_max, bool flag)
{
    // Read before the split, because split_triangle_list() overwrites list[0] with the upper count
    // and the leaf cost needs the original one.
    const int n = list[0];
    orvBSP_node* children = new_bsp_node(2);
    if (!children) return make_leaf(node, list);
    float split = histogram_split(list, triangles_, vertices_, axis, box_min, box_max, true);
    Boxes b = split_boxes(box_min, box_max, axis, split);
    node->split = split;
    node->link = reinterpret_cast<std::uintptr_t>(children) | static_cast<std::uintptr_t>(axis);
    temp_->mark();
    triangle_list *lower, *upper;
    split_triangle_list(list, lower, upper, axis, split, b.lower_min, b.lower_max, b.upper_min, b.upper_max);
    if (!lower) {
        temp_->release();
        node->link = 0;
        return make_leaf(node, list);
    }
    const double m = box_area(box_min, box_max);
    const double extent = box_max[axis] - box_min[axis];
    const double A = extent > 0.0 ? (split - box_min[axis]) / extent : 0.5;
    const orvVector size = box_max - box_min;
    // The summed surface of both child boxes: the parent's surface plus the two new faces on the
    // split plane. For a unit cube, m is 6 and B is 8.
    const double B = m + 2.0 * size[(axis + 1) % 3] * size[(axis + 2) % 3];
    const double leaf_cost = n * m * 0.8 + m * 0.2;
    // Each count is weighted by the fraction of the extent on its side. For a unit cube with 10
    // triangles split evenly in the middle, the leaf costs 10 * 6 * 0.8 + 1.2 = 49.2 and the split
    // 5 * 8 * 0.8 + 1.6 = 33.6. If both sides kept all 10 it would cost 65.6 and count as poor.
    const double split_cost = ((1.0 - A) * upper[0] + A * lower[0]) * B * 0.8 + B * 0.2;
    bool stop = false, child_flag = false;
    if (split_cost > leaf_cost && depth > 9) {
        if (flag)
            stop = true;
        else
            child_flag = true;
    }
    const int child_depth = depth + 1;
    triangle_list* lists[2] = {lower, upper};
    const orvVector* mins[2] = {&b.lower_min, &b.upper_min};
    const orvVector* maxs[2] = {&b.lower_max, &b.upper_max};
    // When stop is set, the split just made is kept and both of its sides become leaves, however
    // many triangles they hold.
    for (int c = 0; c < 2; ++c) {
        if (stop || child_depth >= max_depth_ || lists[c][0] <= leaf_size_)
            make_leaf(children + c, lists[c]);
        else
            subdivide3(lists[c], children + c, child_depth, (axis + 1) % 3, *mins[c], *maxs[c], child_flag);
    }
    temp_->release();
}

// Prices a plane before splitting, trying the axes from the longest to the shortest and taking the
// first that beats the leaf cost, not the best of the three. If none does, one midpoint split is
// still allowed; flag tells the children, and a child that finds no gain either becomes a leaf.
void triangle_bsp::subdivide4(triangle_list* const list, orvBSP_node* const node, int depth, int /*axis*/,
                              orvVector const& box_min, orvVector const& box_max, bool flag)
{
    const int n = list[0];
    orvBSP_node* children = new_bsp_node(2);
    if (!children) return make_leaf(node, list);
    const orvVector size = box_max - box_min;
    const double dx = size.x, dy = size.y, dz = size.z;
    const double m = box_area(box_min, box_max);
    const double leaf_cost = n * m * 0.9 + m * 0.1;
    int order[3];
    // Sorts the axes by falling box size: sizes 4, 2, 3 give the order 0, 2, 1. Ties are settled
    // too, so a cube is tried as 2, 1, 0.
    if (dy < dx && dz < dx) {
        order[0] = 0;
        order[1] = dz < dy ? 1 : 2;
        order[2] = dz < dy ? 2 : 1;
    } else if (dz < dy) {
        order[0] = 1;
        order[1] = dz < dx ? 0 : 2;
        order[2] = dz < dx ? 2 : 0;
    } else {
        order[0] = 2;
        order[1] = dy < dx ? 0 : 1;
        order[2] = dy < dx ? 1 : 0;
    }
    int chosen = -1;
    float split = 0.0f;
    bool child_flag = false;
    for (int k = 0; k < 3 && chosen < 0; ++k) {
        const int a = order[k];
        const double extent = size[a];
        // A flat axis cannot be divided, and its extent is the divisor for A below.
        if (!(extent > 0.0)) continue;
        float s = histogram_split(list, triangles_, vertices_, a, box_min, box_max, false);
        Boxes b = split_boxes(box_min, box_max, a, s);
        int lower = 0, upper = 0;
        count_split_triangles(list, a, s, b.lower_min, b.lower_max, b.upper_min, b.upper_max, lower, upper);
        const double A = (s - box_min[a]) / extent;
        const double B = m + 2.0 * size[(a + 1) % 3] * size[(a + 2) % 3];
        // The same estimate as in subdivide3() with other weights, plus 5% of the box surface as a
        // margin, so a split has to win by more than a trifle.
        const double cost = ((1.0 - A) * upper + A * lower) * B * 0.9 + B * 0.1 + m * 0.05;
        if (cost < leaf_cost) {
            chosen = a;
            split = s;
        }
    }
    if (chosen < 0) {
        if (flag) return make_leaf(node, list);
        // The longest axis is cut in the middle in the hope that the smaller boxes separate the
        // triangles better than this one did.
        chosen = order[0];
        split = static_cast<float>((box_min[chosen] + box_max[chosen]) * 0.5);
        child_flag = true;
    }
    Boxes b = split_boxes(box_min, box_max, chosen, split);
    node->split = split;
    node->link = reinterpret_cast<std::uintptr_t>(children) | static_cast<std::uintptr_t>(chosen);
    temp_->mark();
    triangle_list *lower, *upper;
    split_triangle_list(list, lower, upper, chosen, split, b.lower_min, b.lower_max, b.upper_min, b.upper_max);
    if (!lower) {
        temp_->release();
        node->link = 0;
        return make_leaf(node, list);
    }
    const int child_depth = depth + 1;
    // Deeper nodes accept larger leaves: with leaf_size_ 4, a node at depth 16 stops a child at 6
    // triangles, since 16 / 8 adds 2.
    const int threshold = depth / 8 + leaf_size_;
    triangle_list* lists[2] = {lower, upper};
    const orvVector* mins[2] = {&b.lower_min, &b.upper_min};
    const orvVector* maxs[2] = {&b.lower_max, &b.upper_max};
    for (int c = 0; c < 2; ++c) {
        if (child_depth >= max_depth_ || lists[c][0] <= threshold)
            make_leaf(children + c, lists[c]);
        else
            subdivide4(lists[c], children + c, child_depth, chosen, *mins[c], *maxs[c], child_flag);
    }
    temp_->release();
}

// Clips the segment from origin to origin + vector against the box, with positions along it
// running from 0 to 1. On an axis where the box spans 0 to 1, an origin of -1 and a vector of 4
// leave 0.25 to 0.5. Merely touching the box counts as a hit.
bool triangle_bsp::orv_intersect_box(orvVector const& box_min, orvVector const& box_max,
                                     orvVector const& origin, orvVector const& vector) const
{
    double near = 0.0, far = 1.0;
    for (int a = 0; a < 3; ++a) {
        // A segment parallel to this pair of faces has no crossing to compute. It either lies
        // between them and is limited by the other axes, or misses the box; dividing here could
        // produce 0 * infinity.
        if (vector[a] == 0.0) {
            if (origin[a] < box_min[a] || origin[a] > box_max[a]) return false;
            continue;
        }
        double inv = 1.0 / vector[a];
        double t0 = (box_min[a] - origin[a]) * inv, t1 = (box_max[a] - origin[a]) * inv;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > near) near = t0;
        if (t1 < far) far = t1;
        if (far < near) return false;
    }
    return true;
}

// Tells whether a triangle meets a box, with the cheap answers first: a corner inside accepts,
// three corners beyond the same face reject, then the edges are clipped, and last the box
// diagonals are tested against the triangle's interior. The builders use it for triangles that
// straddle a split plane.
bool triangle_bsp::intersect_box(orvVector const& box_min, orvVector const& box_max, int triangle) const
{
    const std::int32_t* t = triangles_ + 3 * triangle;
    orvVector corner[3];
    int code[3][3];
    for (int c = 0; c < 3; ++c) {
        const float* v = vertices_ + 3 * t[c];
        corner[c] = orvVector(v[0], v[1], v[2]);
        for (int a = 0; a < 3; ++a)
            code[c][a] = corner[c][a] < box_min[a] ? -1 : corner[c][a] > box_max[a] ? 1 : 0;
        if (code[c][0] == 0 && code[c][1] == 0 && code[c][2] == 0) return true;
    }
    for (int a = 0; a < 3; ++a) {
        if (code[0][a] != 0 && code[0][a] == code[1][a] && code[1][a] == code[2][a]) return false;
    }
    if (orv_intersect_box(box_min, box_max, corner[2], corner[0] - corner[2]) ||
        orv_intersect_box(box_min, box_max, corner[1], corner[0] - corner[1]) ||
        orv_intersect_box(box_min, box_max, corner[2], corner[1] - corner[2]))
        return true;
    // No corner inside and no edge through the box: the triangle still meets it when it
    // cuts one of the four diagonals (a plane through a box always separates the two ends of
    // some diagonal).
    const orvVector& lo = box_min;
    const orvVector& hi = box_max;
    const orvVector from[4] = {lo, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}};
    const orvVector to[4] = {hi, {lo.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, lo.z}};
    for (int i = 0; i < 4; ++i) {
        // A separate ray is used because intersect_triangle() writes the hit into it; the rays of
        // queries are not involved. The direction has unit length so that distances compare
        // directly with the diagonal's length, which keeps hits beyond the far corner out.
        orvRay probe{};
        orvVector d = to[i] - from[i];
        double length = d.length();
        if (!(length > 0.0)) continue;
        d *= 1.0 / length;
        for (int a = 0; a < 3; ++a) {
            probe.origin[a] = from[i][a];
            probe.direction[a] = d[a];
        }
        probe.max_distance = length;
        if (intersect_triangle(probe, triangle)) return true;
    }
    return false;
}

bool triangle_bsp::intersect_triangle(orvRay& ray, int triangle) const
{
    const std::int32_t* t = triangles_ + 3 * triangle;
    const float* a = vertices_ + 3 * t[0];
    const float* b = vertices_ + 3 * t[1];
    const float* c = vertices_ + 3 * t[2];
    const orvVector v0(a[0], a[1], a[2]);
    const orvVector e1 = orvVector(b[0], b[1], b[2]) - v0;
    const orvVector e2 = orvVector(c[0], c[1], c[2]) - v0;
    const orvVector d(ray.direction[0], ray.direction[1], ray.direction[2]);
    const orvVector o(ray.origin[0], ray.origin[1], ray.origin[2]);
    const orvVector p = d.cross(e2);
    const double det = e1.dot(p);
    // A determinant near zero means the ray runs almost in the triangle's plane or the triangle
    // has hardly any area; the division below would then be meaningless.
    if (det > -1e-8 && det < 1e-8) return false;
    const double inv = 1.0 / det;
    const orvVector tv = o - v0;
    const double u = tv.dot(p) * inv;
    if (u < 0.0 || u > 1.0) return false;
    const orvVector q = tv.cross(e1);
    const double v = d.dot(q) * inv;
    if (v < 0.0 || u + v > 1.0) return false;
    const double distance = e2.dot(q) * inv;
    // Written as a negated condition so that a NaN distance is rejected too. The lower bound
    // ignores hits right at the origin.
    if (!(distance > 9.999999747378752e-06 && distance < ray.max_distance)) return false;
    // Shortening the ray makes later tests accept only closer triangles, so going through a list
    // leaves the nearest hit. At equal distance the first one found stays.
    ray.max_distance = distance;
    ray.hit.distance = distance;
    ray.hit.u = static_cast<float>(u);
    ray.hit.v = static_cast<float>(v);
    ray.hit.triangle = triangle;
    return true;
}

// Follows the steps of intersect_triangle() in single precision, with origin and direction
// supplied by the caller. The cutoff for the determinant is larger, 1e-5 instead of 1e-8, and
// since the determinant scales with the triangle's area it also applies to very small triangles.
bool triangle_bsp::intersect_triangle_float(orvRay& ray, int triangle, float const* const origin,
                                            float const* const direction) const
{
    const std::int32_t* t = triangles_ + 3 * triangle;
    const float* v0 = vertices_ + 3 * t[0];
    const float* v1 = vertices_ + 3 * t[1];
    const float* v2 = vertices_ + 3 * t[2];
    const float e1[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
    const float e2[3] = {v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]};
    const float* d = direction;
    const float p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (det > -1e-5f && det < 1e-5f) return false;
    const float inv = 1.0f / det;
    const float tv[3] = {origin[0] - v0[0], origin[1] - v0[1], origin[2] - v0[2]};
    const float u = (tv[0] * p[0] + tv[1] * p[1] + tv[2] * p[2]) * inv;
    if (u < 0.0f || u > 1.0f) return false;
    const float q[3] = {tv[1] * e1[2] - tv[2] * e1[1], tv[2] * e1[0] - tv[0] * e1[2], tv[0] * e1[1] - tv[1] * e1[0]};
    const float v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    if (v < 0.0f || u + v > 1.0f) return false;
    const float distance = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    if (!(distance > 1e-5f && distance < ray.max_distance)) return false;
    ray.max_distance = distance;
    ray.hit.distance = distance;
    ray.hit.u = u;
    ray.hit.v = v;
    ray.hit.triangle = triangle;
    return true;
}

// Tests all bounds on values still multiplied by det, so a miss costs no division. The limit is
// the caller's best and not ray.max_distance, and neither ray.max_distance nor ray.hit.distance is
// written here; intersect_float() stores them at the end.
bool triangle_bsp::intersect_triangle_float2(orvRay& ray, int triangle, float const* const origin,
                                             float const* const direction, float /*unused*/,
                                             float& best) const
{
    const std::int32_t* t = triangles_ + 3 * triangle;
    const float* v0 = vertices_ + 3 * t[0];
    const float* v1 = vertices_ + 3 * t[1];
    const float* v2 = vertices_ + 3 * t[2];
    const float e1[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
    const float e2[3] = {v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]};
    const float n[3] = {e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2], e2[0] * e1[1] - e2[1] * e1[0]};
    const float* d = direction;
    const float det = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    if (det == 0.0f) return false;  // parallel: no distance to divide out
    const float w[3] = {origin[0] - v0[0], origin[1] - v0[1], origin[2] - v0[2]};
    const float y[3] = {w[1] * d[2] - w[2] * d[1], w[2] * d[0] - w[0] * d[2], w[0] * d[1] - w[1] * d[0]};
    const float a = y[0] * e2[0] + y[1] * e2[1] + y[2] * e2[2];
    const float b = -(y[0] * e1[0] + y[1] * e1[1] + y[2] * e1[2]);
    const float c = -(n[0] * w[0] + n[1] * w[1] + n[2] * w[2]);
    // Multiplying by a negative det reverses the comparisons, hence the two branches. For the
    // triangle and ray traced at intersect_triangle(), det is -1, a and b are -0.25 and c is -2: a
    // best of 5 passes, since -2 is not below -5, and the division gives distance 2 and u = v =
    // 0.25.
    if (det > 0.0f) {
        if (c > best * det || a < 0.0f || b < 0.0f || a + b > det) return false;
    } else {
        if (c < best * det || a > 0.0f || b > 0.0f || a + b < det) return false;
    }
    const float distance = c / det;
    if (!(distance > 1e-5f)) return false;
    best = distance;
    ray.hit.triangle = triangle;
    ray.hit.u = a / det;
    ray.hit.v = b / det;
    // The unnormalised normal e2 x e1; its length is twice the triangle's area.
    for (int i = 0; i < 3; ++i) ray.hit.G[i] = n[i];
    return true;
}

bool triangle_bsp::intersect_triangle_short(orvRay& /*ray*/, int /*triangle*/, float const* const /*origin*/,
                                            float const* const /*direction*/, float /*t_min*/,
                                            float /*t_max*/) const
{
    return false;
}

// Finds the point on the precomputed plane first, then solves for u and v in the two coordinates
// named by plane.axis. It needs planes_, indexed by triangle number, and takes the corners from
// the plane record instead of the triangle array.
bool triangle_bsp::intersect_triangle_v0_float(orvRay& ray, int triangle, float const* const origin,
                                               float const* const direction, float t_min, float t_max) const
{
    if (!planes_) return false;
    const orvBSP_plane& plane = planes_[triangle];
    const float den = plane.normal[0] * direction[0] + plane.normal[1] * direction[1] + plane.normal[2] * direction[2];
    const float num = plane.distance -
                      (plane.normal[0] * origin[0] + plane.normal[1] * origin[1] + plane.normal[2] * origin[2]);
    if (den >= 0.0f) {
        // Checks the range t_min to t_max before dividing. With den equal to 0 both products are
        // 0, so one of the two comparisons holds for every ordinary num and a parallel ray leaves
        // before the division.
        if (den * t_min >= num || num >= den * t_max) return false;
    } else {
        if (den * t_min < num || num <= den * t_max) return false;
    }
    const float t = num / den;
    if (t < 1e-5f || t > ray.max_distance) return false;
    const float point[3] = {origin[0] + t * direction[0], origin[1] + t * direction[1], origin[2] + t * direction[2]};
    const int i = plane.axis[0], j = plane.axis[1];
    if (i < 0 || i > 2 || j < 0 || j > 2) return false;
    const float* v0 = vertices_ + 3 * plane.vertex[0];
    const float* v1 = vertices_ + 3 * plane.vertex[1];
    const float* v2 = vertices_ + 3 * plane.vertex[2];
    const float e1i = v1[i] - v0[i], e1j = v1[j] - v0[j];
    const float e2i = v2[i] - v0[i], e2j = v2[j] - v0[j];
    const float wi = point[i] - v0[i], wj = point[j] - v0[j];
    // Twice the signed area of the triangle projected onto the two axes. Zero means the projection
    // collapses to a line and u and v have no solution.
    const float det = e1i * e2j - e1j * e2i;
    if (det == 0.0f) return false;
    const float u = (wi * e2j - wj * e2i) / det;
    const float v = (e1i * wj - e1j * wi) / det;
    if (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f || u + v > 1.0f) return false;
    ray.max_distance = t;
    ray.hit.distance = t;
    for (int a = 0; a < 3; ++a) ray.hit.point[a] = point[a];
    ray.hit.u = u;
    ray.hit.v = v;
    ray.hit.triangle = triangle;
    return true;
}

namespace {
// A link of 0 also fails this test, so callers check for 0 before treating a link that is not a
// leaf as a split node.
inline bool is_leaf(std::uintptr_t link) { return (link & 3u) == 3u; }
inline const orvBSP_node* children_of(std::uintptr_t link)
{
    return reinterpret_cast<const orvBSP_node*>(link & ~std::uintptr_t(3));
}
inline const std::int32_t* list_of(std::uintptr_t link)
{
    return reinterpret_cast<const std::int32_t*>(link & ~std::uintptr_t(3));
}
}  // namespace

// Walks the cells along the ray from front to back, keeping the interval near to far in which the
// ray is inside the current node. Returns whether something was hit, with the nearest hit in ray,
// or just the first one found for a shadow ray. On a miss only ray.tests changes.
bool triangle_bsp::intersect(orvRay& ray) const
{
    if (!root_) return false;
    const double* o = ray.origin;
    const double* d = ray.direction;
    double inv[3];
    double near = 0.0, far = ray.max_distance;
    for (int a = 0; a < 3; ++a) {
        inv[a] = 1.0 / d[a];
        double t0 = (extent_min_[a] - o[a]) * inv[a], t1 = (extent_max_[a] - o[a]) * inv[a];
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > near) near = t0;  // a NaN (origin on the slab, direction 0) narrows nothing
        if (t1 < far) far = t1;
        // With a zero component the ray does not move along this axis, so an origin outside the
        // slab cannot enter it.
        if (d[a] == 0.0 && (o[a] < extent_min_[a] || o[a] > extent_max_[a])) return false;
        if (near > far) return false;
    }
    struct Entry {
        double near, far;
        const orvBSP_node* node;
    } stack[kStackEntries];
    int top = 0;
    bool hit = false;
    const bool any = ray.kind == ORV_RAY_SHADOW;
    const orvBSP_node* node = root_;
    for (;;) {
        const std::uintptr_t link = node->link;
        if (link != 0 && !is_leaf(link)) {
            const int a = static_cast<int>(link & 3u);
            const orvBSP_node* children = children_of(link);
            // Distance to the split plane. With direction -0, split 4 and origin 1 it is 3 *
            // -infinity; near is greater, so the far child is taken, which under a set sign bit is
            // the lower one, where the origin lies. With +0, t is +infinity and the near child is
            // that same lower one.
            const double t = (node->split - o[a]) * inv[a];
            // The sign bit decides, so that -0 pairs with its -inf reciprocal.
            const orvBSP_node* near_child = std::signbit(d[a]) ? children + 1 : children;
            const orvBSP_node* far_child = std::signbit(d[a]) ? children : children + 1;
            if (std::isnan(t)) {
                // The ray lies in the split plane: whatever it can hit there sorted upper.
                node = children + 1;
            } else if (far < t) {
                node = near_child;
            } else if (near > t) {
                node = far_child;
            } else {
                // The plane is crossed inside the interval, so both sides matter. Going up from 0
                // with a split at 4 and an interval of 0 to 10, the lower child is walked with 0
                // to 4 and the upper one waits with 4 to 10.
                if (top < kStackEntries) stack[top++] = {t, far, far_child};
                node = near_child;
                far = t;
            }
            continue;
        }
        if (link != 0) {
            const std::int32_t* list = list_of(link);
            for (int i = 1; i <= list[0]; ++i) {
                ++ray.tests;
                if (intersect_triangle(ray, list[i])) {
                    hit = true;
                    if (any) return true;
                }
            }
            // A triangle can extend beyond its cell, so a hit may lie past far. With a cell ending
            // at 4 and a hit at 6, the next cell could still hold one at 5. Only a hit before far
            // ends the walk, as the waiting cells all start at far or later.
            if (hit && far > ray.max_distance) return true;
        }
        if (top == 0) return hit;
        --top;
        near = stack[top].near;
        far = stack[top].far;
        node = stack[top].node;
    }
}

// The single-precision version of intersect(), using intersect_triangle_float2(). The nearest
// distance is kept in best during the walk and written to the ray by finish().
bool triangle_bsp::intersect_float(orvRay& ray) const
{
    if (!root_) return false;
    const float o[3] = {static_cast<float>(ray.origin[0]), static_cast<float>(ray.origin[1]),
                        static_cast<float>(ray.origin[2])};
    const float d[3] = {static_cast<float>(ray.direction[0]), static_cast<float>(ray.direction[1]),
                        static_cast<float>(ray.direction[2])};
    float inv[3];
    float near = 0.0f, far = static_cast<float>(ray.max_distance);
    for (int a = 0; a < 3; ++a) {
        inv[a] = 1.0f / d[a];
        const float lo = static_cast<float>(extent_min_[a]), hi = static_cast<float>(extent_max_[a]);
        float t0 = (lo - o[a]) * inv[a], t1 = (hi - o[a]) * inv[a];
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > near) near = t0;
        if (t1 < far) far = t1;
        if (d[a] == 0.0f && (o[a] < lo || o[a] > hi)) return false;
        if (near > far) return false;
    }
    // No near value is stored: a waiting child begins where the cell walked before it ends, so it
    // can be recovered when the entry is popped.
    struct Entry {
        float far;
        const orvBSP_node* node;
    } stack[kStackEntries];
    int top = 0;
    bool hit = false;
    const bool any = ray.kind == ORV_RAY_SHADOW;
    float best = static_cast<float>(ray.max_distance);
    const orvBSP_node* node = root_;
    // Writes the result back for a nearest-hit query. The shadow return inside the leaf loop does
    // not pass through here, so the ray's distances keep their earlier values there.
    auto finish = [&ray, &best]() {
        ray.max_distance = best;
        ray.hit.distance = best;
        return true;
    };
    for (;;) {
        const std::uintptr_t link = node->link;
        if (link != 0 && !is_leaf(link)) {
            const int a = static_cast<int>(link & 3u);
            const orvBSP_node* children = children_of(link);
            const float split = static_cast<float>(node->split);
            // (split - origin) / direction, not split/d - origin/d: with a zero component the
            // latter is inf - inf and loses the order of the children.
            const float t = (split - o[a]) * inv[a];
            const orvBSP_node* near_child = std::signbit(d[a]) ? children + 1 : children;
            const orvBSP_node* far_child = std::signbit(d[a]) ? children : children + 1;
            if (std::isnan(t)) {
                node = children + 1;
            } else if (far < t) {
                node = near_child;
            } else if (near > t) {
                node = far_child;
            } else {
                if (top < kStackEntries) stack[top++] = {far, far_child};
                node = near_child;
                far = t;
            }
            continue;
        }
        if (link != 0) {
            const std::int32_t* list = list_of(link);
            for (int i = 1; i <= list[0]; ++i) {
                ++ray.tests;
                if (intersect_triangle_float2(ray, list[i], o, d, 0.0f, best)) {
                    hit = true;
                    if (any) return true;
                }
            }
            if (hit && far > best) return finish();
        }
        if (top == 0) return hit ? finish() : false;
        --top;
        // far still belongs to the cell just left, and that is the split distance at which the
        // popped child starts. It must be copied before the next line replaces it.
        near = far;
        far = stack[top].far;
        node = stack[top].node;
    }
}
