// The triangle BSP tree finds what testing every triangle finds, in every build mode, in
// double and single precision, for closest and any hits; and the arena it is built from.
#include <QtTest>

#include "engine/orvArena.h"
#include "engine/orvTrimesh.h"
#include "engine/triangle_bsp.h"

#include <orv/orvrender.h>

#include <cmath>
#include <cstring>
#include <random>

// Reaches the tree's own triangle tests, so that brute force uses exactly the same test.
struct triangle_bsp_probe {
    static bool triangle(const triangle_bsp& tree, orvRay& ray, int index)
    {
        return tree.intersect_triangle(ray, index);
    }
    // The caller owns best and hands the same variable to call after call, so the closest distance
    // found so far carries over from one triangle to the next.
    static bool triangle_float(const triangle_bsp& tree, orvRay& ray, int index, const float* o,
                               const float* d, float& best)
    {
        return tree.intersect_triangle_float2(ray, index, o, d, 0.0f, best);
    }
};

namespace {

// Texts are stored exactly as passed, a trailing newline included, which matters when a test looks
// for a whole message.
struct Warnings : orvMessages {
    QStringList warnings;
    void vnote(const char*) override {}
    void note(const char*) override {}
    void important(const char*) override {}
    void info(const char*) override {}
    void warning(const char* t) override { warnings << QString::fromUtf8(t); }
    void error(const char* t) override { warnings << QString::fromUtf8(t); }
    void critical(const char* t) override { warnings << QString::fromUtf8(t); }
    void fatal(const char*) override {}
    void debug(const char*) override {}
    void progress(const char*) override {}
};

// Small triangles scattered in the unit cube, and a few large ones that cross many splits.
void random_mesh(orvTrimesh& mesh, int triangles, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), small(-0.08f, 0.08f), large(-0.2f, 1.2f);
    // No vertex is shared: triangle t owns vertices 3t to 3t + 2, and coordinate a of its corner c
    // is float 9t + 3c + a. For t = 2, c = 1, a = 2 that is float 23, the z of vertex 7.
    mesh.vertex_count = 3 * triangles;
    mesh.triangle_count = triangles;
    mesh.vertices = static_cast<float*>(orv_malloc(sizeof(float) * 9 * triangles));
    mesh.triangles = static_cast<std::int32_t*>(orv_malloc(sizeof(std::int32_t) * 3 * triangles));
    for (int t = 0; t < triangles; ++t) {
        // Triangles 0, 25, 50 and so on are large, 16 of them in a mesh of 400. A mesh of a single
        // triangle therefore holds a large one.
        const bool big = t % 25 == 0;
        float centre[3] = {unit(rng), unit(rng), unit(rng)};
        for (int c = 0; c < 3; ++c) {
            for (int a = 0; a < 3; ++a)
                mesh.vertices[9 * t + 3 * c + a] = big ? large(rng) : centre[a] + small(rng);
            mesh.triangles[3 * t + c] = 3 * t + c;
        }
    }
}

// Asks for up to `zeros` zero direction components, the case where a division by the direction
// would give an infinity whose sign follows the sign of the zero.
orvRay make_ray(std::mt19937& rng, int zeros)
{
    // Origins reach beyond the mesh on each side, so rays start both inside and outside it.
    std::uniform_real_distribution<double> box(-0.3, 1.3), dir(-1.0, 1.0);
    orvRay ray{};
    for (int a = 0; a < 3; ++a) {
        ray.origin[a] = box(rng);
        ray.direction[a] = dir(rng);
    }
    // Zero components, with both signs of zero.
    if (zeros >= 1) ray.direction[rng() % 3] = (rng() & 1) ? 0.0 : -0.0;
    // Picks axis 1 or 2, which may be the axis already cleared above; with zeros = 2 a ray can
    // thus have one or two zero components.
    if (zeros >= 2) ray.direction[(rng() % 2 + 1 + 0) % 3] = (rng() & 1) ? 0.0 : -0.0;
    double length = std::sqrt(ray.direction[0] * ray.direction[0] + ray.direction[1] * ray.direction[1] +
                              ray.direction[2] * ray.direction[2]);
    // Without this fallback a direction of all zeros would be divided by 0 and turn into NaN.
    if (length == 0.0) {
        ray.direction[0] = 1.0;
        length = 1.0;
    }
    for (double& d : ray.direction) d /= length;
    // Too long to cut off a hit: an origin and a mesh point differ by at most 1.5 on an axis, so
    // they lie at most about 2.6 apart.
    ray.max_distance = 5.0;
    ray.kind = ORV_RAY_PRIMARY;
    return ray;
}

}  // namespace

class TestTriangleBsp : public QObject {
    Q_OBJECT
private slots:
    void init() { orv_register_messages_class(&messages_); messages_.warnings.clear(); }
    void cleanup() { orv_register_messages_class(nullptr); }

    void hits_match_brute_force_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("leaf");
        QTest::newRow("midpoint (mode 0)") << 0 << 18 << 4;
        QTest::newRow("median, mode 2") << 2 << 20 << 4;
        QTest::newRow("median, mode 3") << 3 << 20 << 2;
        QTest::newRow("surface area, mode 4") << 4 << 24 << 2;
        QTest::newRow("leaf size 0, shallow") << 0 << 6 << 0;
    }
    void hits_match_brute_force()
    {
        QFETCH(int, mode);
        QFETCH(int, depth);
        QFETCH(int, leaf);
        // The seeds fix both the meshes and the rays, so each row, and with it each build mode,
        // faces the same three meshes and the same rays.
        for (unsigned seed = 1; seed <= 3; ++seed) {
            orvTrimesh mesh;
            random_mesh(mesh, 400, seed);
            // The constructor takes depth, leaf size and mode, while the rows list the mode first:
            // the first row becomes triangle_bsp(18, 4, 0).
            triangle_bsp tree(depth, leaf, mode);
            tree.build(&mesh);
            // Three nodes are just a root and two leaves; more are needed for the search to
            // descend through several splits.
            QVERIFY(tree.node_count() > 3);
            std::mt19937 rng(seed * 77);
            int hits = 0;
            for (int r = 0; r < 3000; ++r) {
                orvRay reference = make_ray(rng, r % 3);
                // Each search works on its own copy because a hit shortens max_distance in the
                // ray. In the loop below that shortening is what leaves brute with the closest
                // triangle, and |= still tests every triangle after a first hit.
                orvRay ray = reference, brute = reference;
                bool brute_hit = false;
                for (int t = 0; t < mesh.triangle_count; ++t)
                    brute_hit |= triangle_bsp_probe::triangle(tree, brute, t);
                const bool tree_hit = tree.intersect(ray);
                QCOMPARE(tree_hit, brute_hit);
                if (brute_hit) {
                    ++hits;
                    // QCOMPARE allows doubles a tiny relative difference; the triangle index below
                    // has to match exactly.
                    QCOMPARE(ray.max_distance, brute.max_distance);
                    QCOMPARE(ray.hit.triangle, brute.hit.triangle);
                }
                // Any hit: true exactly when something is hit, and never more tests.
                orvRay shadow = reference;
                shadow.kind = ORV_RAY_SHADOW;
                QCOMPARE(tree.intersect(shadow), brute_hit);
                // Both rays are copies of the same reference, so their test counts start equal and
                // can be compared.
                QVERIFY(shadow.tests <= ray.tests);

                // Single precision against the single-precision test over every triangle.
                orvRay single = reference, brute_single = reference;
                float o[3], d[3];
                for (int a = 0; a < 3; ++a) {
                    o[a] = static_cast<float>(reference.origin[a]);
                    d[a] = static_cast<float>(reference.direction[a]);
                }
                // Begins at 5 and shrinks with each closer hit, as max_distance does in the double
                // precision loop. The single precision search is held against this result and not
                // the double one, since rounding may decide a hit near an edge differently.
                float best = static_cast<float>(reference.max_distance);
                bool single_brute = false;
                for (int t = 0; t < mesh.triangle_count; ++t)
                    single_brute |= triangle_bsp_probe::triangle_float(tree, brute_single, t, o, d, best);
                QCOMPARE(tree.intersect_float(single), single_brute);
                if (single_brute) {
                    QCOMPARE(static_cast<float>(single.max_distance), best);
                    QCOMPARE(single.hit.triangle, brute_single.hit.triangle);
                }
            }
            // Counted afresh for each mesh: more than one ray in ten of the 3000 must hit, or
            // agreement could come from misses alone.
            QVERIFY2(hits > 300, "the random rays must hit something to prove anything");
        }
    }

    void too_deep_a_tree_is_limited()
    {
        triangle_bsp tree(100, 4, 0);
        // The constructor alone must give the warning, as no tree is built here. The list is
        // searched for an entry equal to the whole text, newline included.
        QVERIFY(messages_.warnings.contains("Maximum depth of the bsp tree is 60\n"));
    }

    void one_triangle_splits_the_root_into_two_leaves()
    {
        orvTrimesh mesh;
        random_mesh(mesh, 1, 5);
        triangle_bsp tree(20, 1, 0);
        tree.build(&mesh);
        // The root is split even though its single triangle would fit the leaf size of 1.
        QCOMPARE(tree.node_count(), 3);
        const orvBSP_node* root = tree.root();
        // The two lowest bits of link hold the kind of node, 3 meaning a leaf; the rest is the
        // address of the children. A link of 0x1002 is an inner node whose children start at
        // 0x1000.
        QVERIFY((root->link & 3u) != 3u && root->link != 0);
        // The mask clears the kind bits to get a usable pointer; the two children lie next to each
        // other behind it.
        auto* children = reinterpret_cast<const orvBSP_node*>(root->link & ~std::uintptr_t(3));
        QCOMPARE(children[0].link & 3u, std::uintptr_t(3));
        QCOMPARE(children[1].link & 3u, std::uintptr_t(3));
    }

    void a_ray_from_inside_hits_what_lies_ahead()
    {
        // Two parallel quads at z = 0.2 and z = 0.8; a ray from z = 0.5 upwards hits 0.8.
        orvTrimesh mesh;
        const float v[] = {0, 0, 0.2f, 1, 0, 0.2f, 0, 1, 0.2f, 1, 1, 0.2f,
                           0, 0, 0.8f, 1, 0, 0.8f, 0, 1, 0.8f, 1, 1, 0.8f};
        // Triangles 0 and 1 form the lower quad, 2 and 3 the upper one, so an index of 2 or more
        // means the quad ahead was hit.
        const std::int32_t t[] = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
        mesh.vertex_count = 8;
        mesh.triangle_count = 4;
        mesh.vertices = static_cast<float*>(orv_malloc(sizeof v));
        mesh.triangles = static_cast<std::int32_t*>(orv_malloc(sizeof t));
        std::memcpy(mesh.vertices, v, sizeof v);
        std::memcpy(mesh.triangles, t, sizeof t);
        for (int mode : {0, 3, 4}) {
            triangle_bsp tree(10, 1, mode);
            tree.build(&mesh);
            orvRay ray{};
            ray.origin[0] = 0.3;
            ray.origin[1] = 0.4;
            ray.origin[2] = 0.5;
            ray.direction[2] = 1.0;
            ray.max_distance = 10.0;
            QVERIFY(tree.intersect(ray));
            // The expected distance is 0.8 - 0.5 = 0.3; the tolerance takes up the rounding of 0.8
            // stored as a float.
            QVERIFY(std::fabs(ray.max_distance - 0.3) < 1e-6);
            QVERIFY(ray.hit.triangle >= 2);
        }
    }

    void a_copy_shares_the_tree()
    {
        orvTrimesh mesh;
        random_mesh(mesh, 100, 9);
        triangle_bsp tree(16, 2, 4);
        tree.build(&mesh);
        // Built with other settings than the tree, so the searches below agree only if the
        // assignment replaces them along with the nodes.
        triangle_bsp copy(1, 1, 0);
        copy = tree;
        std::mt19937 rng(3);
        for (int r = 0; r < 200; ++r) {
            orvRay a = make_ray(rng, 0), b = a;
            QCOMPARE(copy.intersect(a), tree.intersect(b));
            // Compared on misses as well, where neither search may leave a different distance
            // behind.
            QCOMPARE(a.max_distance, b.max_distance);
        }
        // Both go out of scope here: the copy must not free the arenas a second time.
    }

    void the_mesh_builds_a_tree()
    {
        orvTrimesh mesh;
        random_mesh(mesh, 50, 2);
        mesh.build_bsp_tree(12, 4);  // must build without fault and keep nothing
        // The test keeps no tree to query, so the absence of messages is all it can check after
        // the call returns.
        QVERIFY(messages_.warnings.isEmpty());
    }

    void arena_blocks_hold_what_was_asked()
    {
        orvArena arena(1024, 16);
        std::vector<char*> pieces;
        // 167 aligned pieces of 24 bytes and 333 of 37 bytes come to 16329 bytes, far more than
        // the 1024 given to the constructor. As 37 is no multiple of 8, packed pieces must be
        // padded before an aligned one: two of them end at 74, and the next starts at 80.
        for (int i = 0; i < 500; ++i) {
            auto* p = static_cast<char*>(i % 3 ? arena.alloc(37) : arena.alloc_aligned(24));
            QVERIFY(p);
            if (i % 3 == 0) QCOMPARE(reinterpret_cast<std::uintptr_t>(p) % 8, std::uintptr_t(0));
            // Each piece is filled completely with its own number, so a later piece that
            // overlapped the start of an earlier one would show in the check below.
            std::memset(p, i & 0xff, i % 3 ? 37 : 24);
            pieces.push_back(p);
        }
        // A single request larger than the 1024 given to the constructor must be met too.
        auto* big = static_cast<char*>(arena.alloc_aligned(5000));
        QVERIFY(big);
        std::memset(big, 0x5a, 5000);
        auto* after = static_cast<char*>(arena.alloc(16));  // the current block is still used
        std::memset(after, 0x11, 16);
        // The casts matter where char is signed: the byte 200 would otherwise read as -56.
        for (int i = 0; i < 500; ++i) QCOMPARE(static_cast<unsigned char>(pieces[i][0]), static_cast<unsigned char>(i & 0xff));
        QCOMPARE(static_cast<unsigned char>(big[4999]), static_cast<unsigned char>(0x5a));
        // Ends the life of all the pieces, so their contents are checked before this; the arena
        // itself must still serve new requests.
        arena.release();
        QVERIFY(arena.alloc(8));
    }

private:
    Warnings messages_;
};

QTEST_APPLESS_MAIN(TestTriangleBsp)
#include "test_triangle_bsp.moc"
