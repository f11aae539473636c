// The Embree layer: instances move without rebuilding the meshes, hidden instances are not
// hit, normals come back in world space, and packets agree with single rays.
#include <QtTest>

#include "geometry/accel.h"
#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <orv/codes.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A bare triangle mesh: v holds x, y, z for each vertex in turn and t holds three vertex indices
// per triangle. build() divides both sizes by three, so each array has to be filled in whole
// triples.
struct Mesh {
    std::vector<float> v;
    std::vector<std::uint32_t> t;
};

// Axis-aligned cube of half size h around the origin.
Mesh cube(float h)
{
    // The bits of a corner's number choose its signs: bit 0 for x, bit 1 for y, bit 2 for z.
    // Corner 5 (binary 101) is therefore (h, -h, h).
    Mesh m;
    for (int i = 0; i < 8; ++i) {
        m.v.push_back(i & 1 ? h : -h);
        m.v.push_back(i & 2 ? h : -h);
        m.v.push_back(i & 4 ? h : -h);
    }
    // Each face lists its corners in an order that makes the right-hand normal point out of the
    // cube. For the first face, 0 to 2 runs along +y and 0 to 3 along +x +y, and their cross
    // product points to -z.
    const std::uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                       {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    // The quad is split along the diagonal from f[0] to f[2], which keeps the winding in both
    // halves. Six faces give 12 triangles.
    for (auto& f : faces) {
        m.t.insert(m.t.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
    }
    return m;
}

// UV sphere of radius r with n rings.
Mesh sphere(float r, int n)
{
    // There are n + 1 rings of 2n vertices from pole to pole along y. With n = 48 that is 49 * 96
    // = 4704 vertices and 9216 triangles. A pole is not one shared vertex but a full ring of
    // vertices in practically the same place.
    Mesh m;
    for (int i = 0; i <= n; ++i) {
        const double theta = M_PI * i / n;
        for (int j = 0; j < 2 * n; ++j) {
            const double phi = M_PI * j / n;
            m.v.push_back(float(r * std::sin(theta) * std::cos(phi)));
            m.v.push_back(float(r * std::cos(theta)));
            m.v.push_back(float(r * std::sin(theta) * std::sin(phi)));
        }
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2 * n; ++j) {
            // The modulo joins the last column back to the first, so the seam needs no second set
            // of vertices. In the first and last bands one triangle of each quad has two corners
            // at the pole and so has practically no area.
            const std::uint32_t a = i * 2 * n + j, b = i * 2 * n + (j + 1) % (2 * n);
            const std::uint32_t c = a + 2 * n, d = b + 2 * n;
            m.t.insert(m.t.end(), {a, c, b, b, c, d});
        }
    return m;
}

// Returns null when creation fails, so the result needs checking before use. Some callers pass a
// temporary Mesh, whose arrays are gone as soon as the full expression ends. The caller frees the
// returned mesh with orv_accel_mesh_free, after the scenes that use it.
orvAccel_mesh* build(const Mesh& m)
{
    orvAccel_mesh* out = nullptr;
    const int rc = orv_accel_mesh_create(m.v.data(), unsigned(m.v.size() / 3), m.t.data(),
                                         unsigned(m.t.size() / 3), &out);
    return rc == ORV_OK ? out : nullptr;
}

orvMatrix at(double x, double y, double z)
{
    orvMatrix m;
    m.translate(x, y, z);
    return m;
}

// Fires one ray along +z from z = -10. The direction has length one, so t is a plain distance: a
// cube of half size 0.5 centred at z = 0 is entered at z = -0.5, which gives t = 9.5. Changes to
// the scene have to be committed before this is called.
orvAccel_hit shoot(const orvAccel_scene* s, float x, float y, bool* hit = nullptr)
{
    orvAccel_ray ray{{x, y, -10.0f}, 0.0f, {0.0f, 0.0f, 1.0f}, 1e30f};
    orvAccel_hit h;
    const bool got = orv_accel_intersect1(s, ray, h);
    if (hit) *hit = got;
    return h;
}

// The ball and the turned box the packet tests shoot at.
struct Fixture {
    // The fixture owns both meshes and the scene. If adding an instance or the commit fails, the
    // constructor frees the scene and sets it to null, which is why every test that uses the
    // fixture checks scene first.
    orvAccel_mesh* ball = nullptr;
    orvAccel_mesh* box = nullptr;
    orvAccel_scene* scene = nullptr;
    Fixture()
    {
        ball = build(sphere(1.0f, 48));
        box = build(cube(0.5f));
        if (!ball || !box || orv_accel_scene_create(&scene) != ORV_OK) return;
        // The box is turned about all three axes and overlaps the ball in depth, so the packet
        // tests also meet slanted faces and silhouettes and not just axis-aligned ones.
        orvMatrix turned;
        turned.rotate_deg(30, 20, 10);
        turned.translate(1.2, 0.3, -0.5);
        if (orv_accel_scene_add_instance(scene, ball, at(-0.6, 0, 0), 0, nullptr) != ORV_OK ||
            orv_accel_scene_add_instance(scene, box, turned, 1, nullptr) != ORV_OK ||
            orv_accel_scene_commit(scene) != ORV_OK) {
            orv_accel_scene_free(scene);
            scene = nullptr;
        }
    }
    // The scene goes first because its instances refer to the meshes.
    ~Fixture()
    {
        orv_accel_scene_free(scene);
        orv_accel_mesh_free(ball);
        orv_accel_mesh_free(box);
    }
};

// Ray k of an n × n pinhole camera at z = -6 looking along +z.
orvAccel_ray cameraRay(int k, int n)
{
    // Pixel centres map to directions between -0.5 and 0.5 in x and y with z fixed at 1. For n =
    // 64, k = 65 is pixel (1, 1) and gives x = 1.5 / 64 - 0.5, about -0.477. The direction is not
    // normalised, so t counts depth along z: t = 6 is the plane z = 0.
    const int x = k % n, y = k / n;
    return {{0.0f, 0.0f, -6.0f}, 0.0f, {(x + 0.5f) / n - 0.5f, (y + 0.5f) / n - 0.5f, 1.0f}, 1e30f};
}

// Ray i of 16 across the ball's middle: every one of them hits it.
orvAccel_ray ballRay(int i)
{
    // In the plane z = 0 the rays pass y = 0.1 at x = -1.3 to 0.2 in steps of 0.1. The ball is
    // centred at x = -0.6 with radius 1, so the offset from its centre stays within -0.7 to 0.8.
    return {{0.0f, 0.0f, -6.0f}, 0.0f, {(-1.3f + 0.1f * i) / 6.0f, 0.1f / 6.0f, 1.0f}, 1e30f};
}

// Two misses agree whatever the other fields hold. For hits the instance and primitive must be
// identical, while t, u and the normal may differ by rounding. The bounds for t and Ng grow with
// the value itself, since neither has a fixed scale.
bool sameHit(bool got, const orvAccel_hit& single, const orvAccel_hit& packed)
{
    return got == (packed.instance != ORV_ACCEL_INVALID) &&
        (!got || (single.instance == packed.instance && single.primitive == packed.primitive &&
                  std::fabs(single.t - packed.t) <= 1e-5f * single.t &&
                  std::fabs(single.u - packed.u) < 1e-4f &&
                  std::fabs(single.Ng[1] - packed.Ng[1]) <= 1e-4f * (1 + std::fabs(single.Ng[1]))));
}

// Caps the packet width for one test and restores it after.
struct WidthCap {
    // The limit call takes no scene, so the cap outlives any one fixture and has to be put back.
    // Nested caps work because locals are destroyed in reverse order, each restoring the value it
    // found.
    int previous;
    explicit WidthCap(int widest) : previous(orv_accel_limit_packet_width(widest)) {}
    ~WidthCap() { orv_accel_limit_packet_width(previous); }
};

}  // namespace

// Qt runs each private slot as a test of its own, except that a slot named like another plus _data
// supplies that test's rows. The tests build their own scenes and share only the cube's vertex
// data.
class TestAccel : public QObject {
    Q_OBJECT
    Mesh m_cube = cube(0.5f);

private slots:
    void moved_instance_is_hit_at_its_new_place_without_rebuilds()
    {
        // The first two meshes come from the same data but are created separately, so the scene's
        // statistics must count three builds.
        orvAccel_mesh* meshes[3] = {build(m_cube), build(m_cube), build(sphere(0.5f, 16))};
        for (auto* m : meshes) QVERIFY(m);
        orvAccel_scene* s = nullptr;
        QCOMPARE(orv_accel_scene_create(&s), ORV_OK);
        unsigned ids[3];
        // The centres lie at x = 0, 5 and 10, far enough apart for a ray at one cube to miss the
        // others. The user values 100 to 102 differ from the small ids, so a mix-up of the two
        // would show.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(orv_accel_scene_add_instance(s, meshes[i], at(5.0 * i, 0, 0), 100 + i, &ids[i]),
                     ORV_OK);
        QCOMPARE(orv_accel_scene_commit(s), ORV_OK);
        // The counters run on over the scene's life, so the move is judged by the difference
        // between two readings.
        const orvAccel_stats before = orv_accel_scene_stats(s);
        QCOMPARE(before.mesh_builds, std::uint64_t(3));
        QCOMPARE(before.instance_commits, std::uint64_t(3));

        bool hit = false;
        orvAccel_hit h = shoot(s, 0, 0, &hit);
        QVERIFY(hit);
        QCOMPARE(h.instance, ids[0]);
        QCOMPARE(s->instances[h.instance].user, 100);
        QVERIFY(std::fabs(h.t - 9.5f) < 1e-5f);

        // A new transform takes effect with the next commit. After it the old place must be empty,
        // the new one must answer with the same id and distance, and the neighbour at x = 5 must
        // not have moved.
        QCOMPARE(orv_accel_scene_set_transform(s, ids[0], at(0, 5, 0)), ORV_OK);
        QCOMPARE(orv_accel_scene_commit(s), ORV_OK);
        shoot(s, 0, 0, &hit);
        QVERIFY(!hit);
        h = shoot(s, 0, 5, &hit);
        QVERIFY(hit);
        QCOMPARE(h.instance, ids[0]);
        QVERIFY(std::fabs(h.t - 9.5f) < 1e-5f);
        h = shoot(s, 5, 0, &hit);
        QVERIFY(hit);
        QCOMPARE(h.instance, ids[1]);

        const orvAccel_stats after = orv_accel_scene_stats(s);
        QCOMPARE(after.mesh_builds, before.mesh_builds);
        // One moved instance costs one instance commit and one rebuild of the top level; the other
        // two instances and all the meshes are left as they were.
        QCOMPARE(after.instance_commits, before.instance_commits + 1);
        QCOMPARE(after.top_builds, before.top_builds + 1);
        // Nothing changed: nothing is committed.
        QCOMPARE(orv_accel_scene_commit(s), ORV_OK);
        QCOMPARE(orv_accel_scene_stats(s).top_builds, after.top_builds);

        orv_accel_scene_free(s);
        for (auto* m : meshes) orv_accel_mesh_free(m);
    }

    void hidden_and_removed_instances_are_not_hit()
    {
        // Both instances share this one mesh, which is why the build count at the end is still 1
        // after hiding, showing and removing.
        orvAccel_mesh* mesh = build(m_cube);
        orvAccel_scene* s = nullptr;
        QCOMPARE(orv_accel_scene_create(&s), ORV_OK);
        unsigned near = 0, far = 0;
        QCOMPARE(orv_accel_scene_add_instance(s, mesh, at(0, 0, 0), 1, &near), ORV_OK);
        QCOMPARE(orv_accel_scene_add_instance(s, mesh, at(0, 0, 3), 2, &far), ORV_OK);
        QCOMPARE(orv_accel_scene_commit(s), ORV_OK);
        QCOMPARE(shoot(s, 0, 0).instance, near);

        QCOMPARE(orv_accel_scene_set_enabled(s, near, false), ORV_OK);
        QCOMPARE(orv_accel_scene_commit(s), ORV_OK);
        QCOMPARE(shoot(s, 0, 0).instance, far);
        orvAccel_ray ray{{0, 0, -10}, 0, {0, 0, 1}, 9.0f};
        QVERIFY(!orv_accel_occluded1(s, ray));  // the hidden one would block at 9.5
        ray.tfar = 13.0f;  // the far one starts at 12.5
        QVERIFY(orv_accel_occluded1(s, ray));

        // Hiding can be undone and keeps the id, whereas removal is final. Both wait for the
        // commit that follows.
        QCOMPARE(orv_accel_scene_set_enabled(s, near, true), ORV_OK);
        QCOMPARE(orv_accel_scene_remove_instance(s, far), ORV_OK);
        QCOMPARE(orv_accel_scene_commit(s), ORV_OK);
        QCOMPARE(shoot(s, 0, 0).instance, near);
        // The removed id is gone for good; the other keeps its id.
        QVERIFY(orv_accel_scene_set_transform(s, far, at(0, 0, 0)) != ORV_OK);
        QCOMPARE(orv_accel_scene_stats(s).mesh_builds, std::uint64_t(1));

        orv_accel_scene_free(s);
        orv_accel_mesh_free(mesh);
    }

    void normals_are_in_world_space()
    {
        // One slanted triangle, under a rotation and a non-uniform scale: the reported normal
        // must stay perpendicular to the transformed edges and face the same side.
        const float v[9] = {0, 0, 0, 1, 0, 0.5f, 0, 1, 0.25f};
        const std::uint32_t t[3] = {0, 1, 2};
        orvAccel_mesh* mesh = nullptr;
        QCOMPARE(orv_accel_mesh_create(v, 3, t, 1, &mesh), ORV_OK);
        // The uneven scale is what makes this test strict: a normal turned by the same matrix as
        // the points would no longer be perpendicular to the surface. A rotation alone would not
        // reveal that.
        orvMatrix world;
        world.scale(3, 1, 0.5);
        world.rotate_deg(0, 40, 0);
        world.translate(0.2, -0.3, 0);
        orvAccel_scene* s = nullptr;
        QCOMPARE(orv_accel_scene_create(&s), ORV_OK);
        QCOMPARE(orv_accel_scene_add_instance(s, mesh, world, 0, nullptr), ORV_OK);
        QCOMPARE(orv_accel_scene_commit(s), ORV_OK);

        const orvVector p0 = world.transform_pos({0, 0, 0}), p1 = world.transform_pos({1, 0, 0.5}),
                        p2 = world.transform_pos({0, 1, 0.25});
        // Aiming at the centroid fixes the expected answer: its barycentric coordinates u and v
        // are both 1/3, whatever the order of the corners.
        const orvVector c = (p0 + p1 + p2) * (1.0 / 3.0);
        const orvVector e1 = p1 - p0, e2 = p2 - p0;
        orvVector geometric = e1.cross(e2);
        geometric.normalize();
        // The normal has length one by now, so starting 5 units out along it and shooting straight
        // back must give t = 5.
        const orvVector origin = c + geometric * 5.0;
        orvAccel_ray ray{{float(origin.x), float(origin.y), float(origin.z)}, 0,
                         {float(-geometric.x), float(-geometric.y), float(-geometric.z)}, 100};
        orvAccel_hit h;
        QVERIFY(orv_accel_intersect1(s, ray, h));
        QVERIFY(std::fabs(h.t - 5.0f) < 1e-4f);
        QVERIFY(std::fabs(h.u - 1.0f / 3) < 1e-4f && std::fabs(h.v - 1.0f / 3) < 1e-4f);
        orvVector n(h.Ng[0], h.Ng[1], h.Ng[2]);
        n.normalize();
        // The dot product grows with the edge's length, so the tolerance is scaled by it and in
        // effect bounds the angle alone.
        QVERIFY(std::fabs(n.dot(e1)) < 1e-5 * e1.length());
        QVERIFY(std::fabs(n.dot(e2)) < 1e-5 * e2.length());
        // Embree's normal is (e1 × e2)-oriented for counter-clockwise triangles or the
        // opposite; either way it must equal ± the true normal.
        QVERIFY(std::fabs(std::fabs(n.dot(geometric)) - 1.0) < 1e-5);

        orv_accel_scene_free(s);
        orv_accel_mesh_free(mesh);
    }

    // Every width the engine may pick at run time: the default (asking for 16 lanes gets
    // 8-wide kernels), 8-wide kernels under a 16-wide call, and single rays under both.
    void packets_match_single_rays_data()
    {
        QTest::addColumn<int>("cap");
        QTest::newRow("default width") << 16;
        QTest::newRow("8-wide kernels") << 8;
        QTest::newRow("single rays") << 1;
    }

    void packets_match_single_rays()
    {
        QFETCH(int, cap);
        WidthCap limit(cap);
        Fixture f;
        QVERIFY(f.scene);

        const int n = 64;  // n × n camera rays from a pinhole at z = -6
        int hits = 0, mismatches = 0;
        // The 4096 camera rays are traced once in packets of 8 and once in packets of 16. The hit
        // count covers both passes, so a ray that hits is counted twice.
        for (int width : {8, 16}) {
            for (int first = 0; first < n * n; first += width) {
                orvAccel_packet<16> p16;
                orvAccel_packet<8> p8;
                p16.clear();
                p8.clear();
                // The plain rays are kept beside the packet because a query writes its results
                // into the packet, and the single-ray checks need the original values.
                orvAccel_ray rays[16];
                for (int i = 0; i < width; ++i) {
                    rays[i] = cameraRay(first + i, n);
                    if (width == 16) p16.set_ray(i, rays[i].org, rays[i].dir, rays[i].tnear, rays[i].tfar);
                    else p8.set_ray(i, rays[i].org, rays[i].dir, rays[i].tnear, rays[i].tfar);
                }
                if (width == 16) orv_accel_intersect16(f.scene, p16);
                else orv_accel_intersect8(f.scene, p8);
                for (int i = 0; i < width; ++i) {
                    orvAccel_hit single, packed;
                    const bool got = orv_accel_intersect1(f.scene, rays[i], single);
                    if (width == 16) p16.get_hit(f.scene, i, packed);
                    else p8.get_hit(f.scene, i, packed);
                    hits += got;
                    mismatches += !sameHit(got, single, packed);
                }
                // Occlusion: every lane's answer equals the single ray's.
                if (width == 16) {
                    // The intersection query has shortened tfar in the lanes that hit, so the rays
                    // are loaded afresh before the occlusion query. That query reports a blocked
                    // lane by making its tfar negative.
                    for (int i = 0; i < 16; ++i)
                        p16.set_ray(i, rays[i].org, rays[i].dir, rays[i].tnear, rays[i].tfar);
                    orv_accel_occluded16(f.scene, p16);
                    for (int i = 0; i < 16; ++i)
                        mismatches += orv_accel_occluded1(f.scene, rays[i]) != (p16.rh.ray.tfar[i] < 0.0f);
                } else {
                    for (int i = 0; i < 8; ++i)
                        p8.set_ray(i, rays[i].org, rays[i].dir, rays[i].tnear, rays[i].tfar);
                    orv_accel_occluded8(f.scene, p8);
                    for (int i = 0; i < 8; ++i)
                        mismatches += orv_accel_occluded1(f.scene, rays[i]) != (p8.rh.ray.tfar[i] < 0.0f);
                }
            }
        }
        QVERIFY(hits > n * n / 4);  // the fixture must actually hit things
        // Disagreements are counted and compared once at the end, so a failure shows how many
        // lanes differ rather than stopping at the first.
        QCOMPARE(mismatches, 0);
    }

    // A lane the caller marks inactive keeps its ray and its hit untouched, whatever it
    // holds, at every width (Embree's emulated wide path would trace it).
    void inactive_lanes_are_neither_traced_nor_changed_data() { packets_match_single_rays_data(); }

    void inactive_lanes_are_neither_traced_nor_changed()
    {
        QFETCH(int, cap);
        WidthCap limit(cap);
        Fixture f;
        QVERIFY(f.scene);
        orvAccel_ray rays[16];
        for (int i = 0; i < 16; ++i) rays[i] = ballRay(i);
        // Every ray is first shown to hit on its own. Without this, a miss in a switched-off lane
        // could just mean that there was nothing to hit.
        for (int i = 0; i < 16; ++i) {
            orvAccel_hit h;
            QVERIFY2(orv_accel_intersect1(f.scene, rays[i], h), "the fixture ray must hit");
        }

        orvAccel_packet<16> p;
        for (int i = 0; i < 16; ++i) p.set_ray(i, rays[i].org, rays[i].dir, rays[i].tnear, rays[i].tfar);
        for (int i = 1; i < 16; i += 2) p.valid[i] = 0;  // a hittable ray, but not asked for
        orv_accel_intersect16(f.scene, p);
        for (int i = 0; i < 16; ++i) {
            if (i % 2) {
                QVERIFY2(!p.hit(i), qPrintable(QStringLiteral("inactive lane %1 was traced").arg(i)));
                // A hit would have pulled tfar down from 1e30 to the hit distance, so an unchanged
                // value shows that the lane was not written.
                QCOMPARE(p.rh.ray.tfar[i], rays[i].tfar);
            } else {
                QVERIFY(p.hit(i));
            }
        }

        for (int i = 0; i < 16; ++i) p.set_ray(i, rays[i].org, rays[i].dir, rays[i].tnear, rays[i].tfar);
        // The lanes are switched off again because the rays have just been reloaded; the mask is
        // always written after set_ray here.
        for (int i = 1; i < 16; i += 2) p.valid[i] = 0;
        orv_accel_occluded16(f.scene, p);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(p.rh.ray.tfar[i] < 0.0f, i % 2 == 0);

        // A cleared lane is inert: no stale hit from the query before.
        orvAccel_packet<8> p8;
        for (int i = 0; i < 8; ++i) p8.set_ray(i, rays[i].org, rays[i].dir, rays[i].tnear, rays[i].tfar);
        orv_accel_intersect8(f.scene, p8);
        // Lane 5 must hold a real hit before the packet is cleared, or the check for stale results
        // afterwards would prove nothing.
        QVERIFY(p8.hit(5));
        p8.clear();
        p8.set_ray(0, rays[0].org, rays[0].dir, rays[0].tnear, rays[0].tfar);
        orv_accel_intersect8(f.scene, p8);
        QVERIFY(p8.hit(0));
        for (int i = 1; i < 8; ++i) QVERIFY(!p8.hit(i));
    }

    // Non-finite values and backwards segments are undefined input to Embree's kernels: such
    // a ray reports no hit and no occlusion, and its neighbours in a packet are unaffected.
    void invalid_rays_hit_nothing_data()
    {
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("field");  // 0 origin, 1 direction, 2 tnear, 3 tfar
        QTest::addColumn<float>("value");
        const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
        // Each cap gets the same eight bad values, 24 rows in all. The cap is part of the row name
        // so that a failing width can be told from the others.
        for (int cap : {16, 8, 1}) {
            const QByteArray w = QByteArray::number(cap) + " wide: ";
            QTest::newRow(w + "NaN origin") << cap << 0 << nan;
            QTest::newRow(w + "infinite origin") << cap << 0 << inf;
            QTest::newRow(w + "NaN direction") << cap << 1 << nan;
            QTest::newRow(w + "infinite direction") << cap << 1 << -inf;
            QTest::newRow(w + "negative tnear") << cap << 2 << -1.0f;
            QTest::newRow(w + "NaN tnear") << cap << 2 << nan;
            QTest::newRow(w + "tfar before tnear") << cap << 3 << -2.0f;
            QTest::newRow(w + "NaN tfar") << cap << 3 << nan;
        }
    }

    void invalid_rays_hit_nothing()
    {
        QFETCH(int, cap);
        QFETCH(int, field);
        QFETCH(float, value);
        WidthCap limit(cap);
        Fixture f;
        QVERIFY(f.scene);
        orvAccel_ray rays[16];
        for (int i = 0; i < 16; ++i) rays[i] = ballRay(i);
        // Ray 5 hits the ball in its original form, so only the one replaced value can explain a
        // miss. Each row spoils a single field and leaves the rest valid.
        orvAccel_ray bad = rays[5];
        if (field == 0) bad.org[1] = value;
        if (field == 1) bad.dir[0] = value;
        if (field == 2) bad.tnear = value;
        if (field == 3) bad.tfar = value;
        orvAccel_hit h;
        QVERIFY(!orv_accel_intersect1(f.scene, bad, h));
        // The hit record must be marked invalid even for a refused ray, since callers such as
        // sameHit read the instance to tell a hit from a miss.
        QCOMPARE(h.instance, ORV_ACCEL_INVALID);
        QVERIFY(!orv_accel_occluded1(f.scene, bad));

        orvAccel_packet<16> p;
        for (int i = 0; i < 16; ++i) {
            const orvAccel_ray& r = i == 5 ? bad : rays[i];
            p.set_ray(i, r.org, r.dir, r.tnear, r.tfar);
        }
        orv_accel_intersect16(f.scene, p);
        for (int i = 0; i < 16; ++i) QCOMPARE(p.hit(i), i != 5);
        for (int i = 0; i < 16; ++i) {
            const orvAccel_ray& r = i == 5 ? bad : rays[i];
            p.set_ray(i, r.org, r.dir, r.tnear, r.tfar);
        }
        orv_accel_occluded16(f.scene, p);
        // In the row where tfar is -2, lane 5 must not simply keep that value: a negative tfar
        // reads as blocked, and this check expects the opposite.
        for (int i = 0; i < 16; ++i) QCOMPARE(p.rh.ray.tfar[i] < 0.0f, i != 5);
    }

    void packet_width_follows_the_device_and_the_cap()
    {
        // Embree's 16-wide kernels are never used, whatever the device offers.
        const int widest = orv_accel_packet_width();
        QVERIFY(widest == 8 || widest == 1);
        {
            // A cap only lowers the width. Asking for 16 leaves the device's own width of 8 or 1
            // as it is.
            WidthCap wide(16);
            QCOMPARE(orv_accel_packet_width(), widest);
        }
        {
            WidthCap limit(8);
            QCOMPARE(orv_accel_packet_width(), std::min(widest, 8));
            // This second cap is destroyed first and restores 8, then the outer one restores the
            // original limit, which the last check confirms.
            WidthCap single(1);
            QCOMPARE(orv_accel_packet_width(), 1);
        }
        QCOMPARE(orv_accel_packet_width(), widest);
    }

    void bad_input_is_refused()
    {
        const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        // Three vertices allow indices 0 to 2, so 3 is the first one out of range.
        const std::uint32_t bad[3] = {0, 1, 3};
        // The pointer starts as a non-null dummy so that the null check proves the failed call
        // cleared it.
        orvAccel_mesh* mesh = reinterpret_cast<orvAccel_mesh*>(1);
        QCOMPARE(orv_accel_mesh_create(v, 3, bad, 1, &mesh), ORV_ERR_ARGUMENT);
        QVERIFY(mesh == nullptr);
        QCOMPARE(orv_accel_mesh_create(nullptr, 3, bad, 1, &mesh), ORV_ERR_ARGUMENT);

        const std::uint32_t good[3] = {0, 1, 2};
        QCOMPARE(orv_accel_mesh_create(v, 3, good, 1, &mesh), ORV_OK);
        orvAccel_scene* s = nullptr;
        QCOMPARE(orv_accel_scene_create(&s), ORV_OK);
        orvMatrix flat;
        // A zero scale in y flattens the mesh and leaves a matrix without an inverse.
        flat.scale(1, 0, 1);
        QCOMPARE(orv_accel_scene_add_instance(s, mesh, flat, 0, nullptr), ORV_ERR_ARGUMENT);
        orvMatrix nan;
        nan[12] = std::nan("");
        QCOMPARE(orv_accel_scene_add_instance(s, mesh, nan, 0, nullptr), ORV_ERR_ARGUMENT);
        QVERIFY(orv_accel_scene_set_transform(s, 7, orvMatrix()) != ORV_OK);
        // An empty scene answers queries: nothing is hit.
        QCOMPARE(orv_accel_scene_commit(s), ORV_OK);
        // Starting from true means that the false has to come from the query. It also shows that
        // the two refused instances left nothing behind in the scene.
        bool hit = true;
        shoot(s, 0, 0, &hit);
        QVERIFY(!hit);
        orv_accel_scene_free(s);
        orv_accel_mesh_free(mesh);
    }

    // A large block of the process is found in its memory map and marked for huge pages (the
    // kernel's "hg" flag); a small one is left alone.
    void large_blocks_are_marked_for_huge_pages()
    {
        // The kernel lists all modes and puts the active one in brackets, as in "always [madvise]
        // never". The test is skipped when the active one is never, or when the file cannot be
        // opened.
        QFile mode("/sys/kernel/mm/transparent_hugepage/enabled");
        if (!mode.open(QIODevice::ReadOnly) || mode.readAll().contains("[never]"))
            QSKIP("this system offers no transparent huge pages");
        // The sizes, 24 MiB and 1 MiB, lie on either side of the 16 MiB threshold passed below.
        const std::size_t large = std::size_t(24) << 20, small = std::size_t(1) << 20;
        void* big = mmap(nullptr, large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // The small block between two inaccessible pages, so that it is a mapping of its own.
        void* reserved = mmap(nullptr, small + 2 * 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(big != MAP_FAILED && reserved != MAP_FAILED);
        void* little = static_cast<char*>(reserved) + 4096;
        QCOMPARE(mprotect(little, small, PROT_READ | PROT_WRITE), 0);
        std::memset(big, 1, large);
        std::memset(little, 1, small);
        QVERIFY(orv_prefer_huge_pages(std::size_t(16) << 20) >= std::size_t(16) << 20);
        // The flags of the mapping that holds address p.
        auto flags_at = [](const void* p) {
            QFile smaps("/proc/self/smaps");
            if (!smaps.open(QIODevice::ReadOnly)) return QByteArray("(unreadable)");
            const auto at = reinterpret_cast<std::uintptr_t>(p);
            bool inside = false;
            for (QByteArray line; !(line = smaps.readLine()).isEmpty();) {
                const int dash = line.indexOf('-'), space = line.indexOf(' ');
                // A range line has its dash before the first space, which the attribute lines do
                // not. Both numbers must also parse as hexadecimal before the state changes, and
                // the end address is exclusive.
                if (dash > 0 && space > dash && !line.startsWith("VmFlags")) {
                    bool ok1 = false, ok2 = false;
                    const auto from = line.left(dash).toULongLong(&ok1, 16);
                    const auto to = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
                    if (ok1 && ok2) inside = at >= from && at < to;
                }
                if (inside && line.startsWith("VmFlags:")) return line.trimmed();
            }
            return QByteArray("(not mapped)");
        };
        // The middle of the block is looked up, so the answer does not depend on how its outermost
        // pages are treated.
        const QByteArray bigFlags = flags_at(static_cast<char*>(big) + large / 2);
        QVERIFY2(bigFlags.contains(" hg"), bigFlags.constData());
        const QByteArray littleFlags = flags_at(little);
        QVERIFY2(!littleFlags.contains(" hg"), littleFlags.constData());
        munmap(big, large);
        munmap(reserved, small + 2 * 4096);
    }
};

// The tests need no application object or event loop. The .moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestAccel)
#include "test_accel.moc"
