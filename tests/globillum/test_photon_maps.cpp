// Photon maps: item splitting, the octree's k-nearest search against brute force, density
// estimates against the analytic value, emission over lights (committed ranges only, stopped
// lights, stop requests) and the "PHOT" file with its modes, warnings and broken files.
#include <QtTest>

#include "globillum/orvGI_thread_state.h"
#include "globillum/orvGlobillum.h"
#include "globillum/orvPhoton_emit.h"
#include "globillum/orvPhoton_map.h"
#include "message_log.h"

#include <orv/orvrender.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds one photon with every unset field zero, so the x and y parts of direction and normal are
// exactly zero. Direction and normal are small integers in which 127 stands for a full unit, so
// this photon meets its surface head on.
orvPhoton photonAt(float x, float y, float z, float power = 1.0f)
{
    orvPhoton p{};
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    p.power[0] = p.power[1] = p.power[2] = power;
    p.kind = 3;
    p.direction[2] = -127;   // travelling down
    p.normal[2] = 127;       // on a surface facing up
    p.projection = 1.0f / 1.1f;
    p.inverse_distance = 1.0f;
    return p;
}

// A map holding the given photons, committed and built.
orvPhoton_map* mapOf(const std::vector<orvPhoton>& photons, int estimate = 50, float r2 = 0.0f, int variant = 0)
{
    // The map is created with room for exactly the given photons, and commit has to come before
    // build so that the range counts as filled. A scale of 1 leaves the powers as given. The
    // caller owns the result and wraps it in a unique_ptr.
    auto* m = new orvPhoton_map(int(photons.size()), estimate, r2, variant);
    std::copy(photons.begin(), photons.end(), m->photons);
    m->commit(0, int(photons.size()), 1.0f);
    m->build(nullptr, "global");
    return m;
}

// A lookup ray with both normals up and full weight, so an estimate asks for its full number of
// photons. The direction stays zero; a test that depends on the viewing side sets it itself.
orvRay rayAt(float x, float y, float z)
{
    orvRay ray{};
    ray.hit.point[0] = x;
    ray.hit.point[1] = y;
    ray.hit.point[2] = z;
    ray.hit.N[2] = ray.hit.G[2] = 1.0;
    ray.weight[0] = ray.weight[1] = ray.weight[2] = 1.0f;
    return ray;
}

// Lights for emission without the engine's light shaders: photons land on a disc below
// the light; a light may store nothing or request a stop.
struct Test_emitter final : orvPhoton_emitter {
    orvLight* first = nullptr;
    std::vector<float> powers;      // by light
    std::vector<bool> stores;       // by light
    orvLight* lights_[4] = {};
    // The counter is raised before it is compared and so starts at 1, which means -1 never matches
    // and no stop is requested.
    int stop_after = -1;
    // Atomic because emission runs with four threads in these tests and they share this one
    // emitter.
    std::atomic<int> emitted{0};
    orvScene* scene = nullptr;
    orvLight* lights(orvScene*) override { return first; }
    // Turns a light pointer into the slot used for powers, stores and the landing place. A pointer
    // that is not in the table falls back to slot 0.
    int index(orvLight* l) const
    {
        for (int i = 0; i < 4; ++i)
            if (lights_[i] == l) return i;
        return 0;
    }
    float power(orvRay*, orvLight* l) override { return powers[index(l)]; }
    void emit_photon(orvRay* ray, orvLight* l) override
    {
        // Each increment yields a different value, so exactly one call can equal stop_after and
        // the stop is requested once. Counting comes before the check of stores, so photons of a
        // light that stores nothing are counted too.
        if (++emitted == stop_after) orv_stop_request(scene);
        const int i = index(l);
        if (!stores[i]) return;
        // Where the photon lands depends only on the generator the emission positioned.
        const float u = ray->thread->random.next(), v = ray->thread->random.next();
        // The square root spreads the photons evenly over the area: u = 0.25 gives r = 0.5, and
        // the disc of half the radius does hold a quarter of the area.
        const double r = std::sqrt(u), a = 2.0 * M_PI * v;
        // Each light gets its own disc, ten units apart: slot 0 lands at x from -1 to 1 and slot 1
        // at x from 9 to 11. The tests tell the lights apart by comparing x with 5.
        ray->hit.point[0] = r * std::cos(a) + 10.0 * i;
        ray->hit.point[1] = r * std::sin(a);
        ray->hit.point[2] = 0.0;
        ray->direction[0] = ray->direction[1] = 0.0;
        ray->direction[2] = -1.0;
        ray->hit.G[0] = ray->hit.G[1] = 0.0;
        ray->hit.G[2] = 1.0;
        ray->hit.distance = 2.0;
        // Presents the hit as one reached after a diffuse bounce. The emission tests expect these
        // photons in the global map with kind 3.
        ray->diffuse_bounces = 1;
        ray->kind = ORV_RAY_DIFFUSE;
        const float power[3] = {1.0f, 1.0f, 1.0f};
        orvGlobillum_object()->store_photon(power, ray);
    }
};

// An engine with two linked lights and the test emitter, ready for a call of orvPhoton_emit.
// Members are initialised in the order they are declared, so engine must stay before scene and
// scene before maps. The light list and the emitter hold pointers into this object, so it has to
// stay where it was constructed.
struct Emission {
    orvEngine* engine = orv_init(0);
    orvScene* scene = orv_engine_scene(engine);
    orvLight lights[2];
    Test_emitter emitter;
    orvPhoton_maps maps{scene};
    orvGI_thread_state state{};

    Emission(float powerA, float powerB, bool storesA, bool storesB, int global)
    {
        orvOptions* o = orv_options_get(scene);
        o->thread_count = 4;
        o->caustics = 0;
        o->global_illumination = 1;
        o->photon_maps = 1;
        o->photon_count[1] = global;
        o->emission_stop = 20000;
        o->photon_map_file[0] = 0;
        // Writable arrays, because the name field takes a pointer to non-const characters and a
        // string literal does not convert to one. Being static, they outlive every fixture.
        static char nameA[] = "A", nameB[] = "B";
        lights[0].name = nameA;
        lights[1].name = nameB;
        for (orvLight& l : lights) {
            l.material = nullptr;
            l.flags = 0;
            // A count of -1 means that no fixed number is set, so the light gets its share of the
            // budget by power. fixedCountsWithoutPower overrides this for one light.
            l.photons_caustic = l.photons_global = l.photons_volume = -1;
            l.medium = nullptr;
            l.object = nullptr;
        }
        lights[0].next = &lights[1];
        lights[1].next = nullptr;
        emitter.first = &lights[0];
        emitter.lights_[0] = &lights[0];
        emitter.lights_[1] = &lights[1];
        emitter.powers = {powerA, powerB};
        emitter.stores = {storesA, storesB};
        emitter.scene = scene;
        // Emission is handed only the thread state, and it reaches the maps that the tests inspect
        // afterwards through this pointer.
        state.photon_maps = &maps;
        orvGlobillum_object()->direct_photons = 0;
    }
    ~Emission()
    {
        // The maps are freed here by hand because member destructors run only after this body,
        // when orv_exit has already taken the engine down.
        maps.destroy_maps();
        orv_exit(engine, 0);
    }
};

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers
// compare the size or the content with something known to be non-empty.
std::vector<char> readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return std::vector<char>(b.begin(), b.end());
}

// A failed QVERIFY marks the running test as failed but returns only from this helper. The file is
// closed and flushed when f goes out of scope, so the caller can load it at once.
void writeAll(const QString& path, const std::vector<char>& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), qint64(bytes.size()));
}

orvOptions fileOptions(const QString& path, char mode)
{
    orvOptions o;
    orv_options_defaults(&o);
    // encodeName gives the 8-bit form of the path that file functions expect. The copy stops one
    // byte short of the field, which leaves the last byte as the defaults set it.
    std::strncpy(o.photon_map_file, QFile::encodeName(path).constData(), sizeof o.photon_map_file - 1);
    o.photon_map_mode = mode;
    o.global_estimate = o.caustic_estimate = o.volume_estimate = 50;
    return o;
}

// Maps with a few photons each, as emission would leave them.
void fill(orvPhoton_maps& maps, int global, int caustics, int volume)
{
    // Frees the earlier maps before the pointers are overwritten below, so fill may be called
    // again on the same object, as the round trip and save tests do.
    maps.destroy_maps();
    // The fixed seed makes equal counts give equal photons. One generator serves all three maps,
    // so the second one depends on how many photons the first one drew. In fileRoundTrip, changing
    // only the volume count therefore leaves the global and caustics maps as they were.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto make = [&](int n) {
        auto* m = new orvPhoton_map(n, 50, 0.01f, 0);
        // The power runs from 0.5 to 1.1 in steps of 0.1 and repeats after seven photons, so
        // neighbouring records differ in power as well as in position.
        for (int i = 0; i < n; ++i) m->photons[i] = photonAt(u(rng), u(rng), u(rng), 0.5f + 0.1f * (i % 7));
        m->commit(0, n, 1.0f);
        return m;
    };
    // The maps object takes over these allocations and destroy_maps releases them. They are
    // committed but not built, since writing a file needs only the photon array and its count.
    maps.global = make(global);
    maps.caustics = make(caustics);
    maps.volume = make(volume);
}

}  // namespace

// Qt Test runs the private slots one by one, and a slot whose name ends in _data supplies the rows
// for the slot it is named after. Every slot sets up its own maps, engine or folder, so each can
// be run alone.
class TestPhotonMaps : public QObject {
    Q_OBJECT
private slots:
    // The expected split is ten items per thread, with the remainder added to the first. For 1001
    // at 4 threads, 40 items of 25 leave 1 over, so the first holds 26. For 25 at one thread, ten
    // items of 2 leave 5 over, so the first holds 7. In every row first + others * each equals the
    // target.
    void splitting_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("others");
        QTest::addColumn<int>("each");
        QTest::newRow("1001 at 4 threads") << 1001 << 4 << 26 << 39 << 25;
        QTest::newRow("1000 at 4 threads") << 1000 << 4 << 25 << 39 << 25;
        QTest::newRow("below 10 n: one item") << 39 << 4 << 39 << 0 << 0;
        QTest::newRow("one thread") << 25 << 1 << 7 << 9 << 2;
        QTest::newRow("nothing") << 0 << 4 << 0 << 0 << 0;
    }
    void splitting()
    {
        QFETCH(int, target);
        QFETCH(int, threads);
        QFETCH(int, first);
        QFETCH(int, others);
        QFETCH(int, each);
        std::vector<int> items;
        orvPhoton_split(target, threads, items);
        // A target of zero must give no item at all, not one item of size zero, so this case ends
        // before the checks that read items[0].
        if (target == 0) {
            QVERIFY(items.empty());
            return;
        }
        QCOMPARE(int(items.size()), 1 + others);
        QCOMPARE(items[0], first);
        for (int i = 1; i <= others; ++i) QCOMPARE(items[i], each);
    }

    // The octree search finds exactly the k nearest within the radius that brute force finds.
    void nearestEqualsBruteForce_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("k");
        QTest::addColumn<float>("radius");
        QTest::addColumn<bool>("clustered");
        QTest::newRow("uniform k1") << 5000 << 1 << 10.0f << false;
        QTest::newRow("uniform k10") << 5000 << 10 << 10.0f << false;
        // Here the radius is the limit, not k. The 20000 photons fill a box of volume 1, and a
        // sphere of radius 0.05 has a volume of about 0.00052, so a query finds around ten photons
        // although 50 are wanted.
        QTest::newRow("uniform k50 small radius") << 20000 << 50 << 0.05f << false;
        // Five tight clusters of 4000 photons each force the tree to divide deeply in a few
        // places, and many queries start in empty space between them.
        QTest::newRow("clustered k30") << 20000 << 30 << 10.0f << true;
        QTest::newRow("more wanted than exist") << 20 << 50 << 10.0f << false;
    }
    void nearestEqualsBruteForce()
    {
        QFETCH(int, points);
        QFETCH(int, k);
        QFETCH(float, radius);
        QFETCH(bool, clustered);
        // Each row gets its own seed, 5001 for the first one, so a failing query comes up again in
        // the next run.
        std::mt19937 rng(points + k);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        std::normal_distribution<float> g(0.0f, 0.02f);
        std::vector<orvPhoton> ps;
        for (int i = 0; i < points; ++i) {
            if (clustered) {
                // Cluster centres run along a diagonal from (0, 0.5, 0) to (0.8, 0.5, 0.8). Along
                // x and z they are 0.2 apart, which is ten standard deviations, so the clusters
                // stay separate.
                const float c = float(i % 5) * 0.2f;
                ps.push_back(photonAt(c + g(rng), 0.5f + g(rng), c + g(rng)));
            } else {
                ps.push_back(photonAt(u(rng), 2.0f * u(rng), 0.5f * u(rng)));
            }
        }
        std::unique_ptr<orvPhoton_map> m(mapOf(ps));
        // The brute-force search below reads the map's own array, so a photon lost in building
        // would be missing from both sides and go unnoticed. This check rules that out.
        QCOMPARE(m->count, points);
        // Element 0 is not a result. It carries the squared radius in and out of the search, and
        // the photons found occupy elements 1 to n, hence k + 1 entries.
        std::vector<float> d(k + 1);
        std::vector<const orvPhoton*> found(k + 1);
        for (int q = 0; q < 200; ++q) {
            // The x range reaches 0.1 beyond the unit interval on both sides, so some queries
            // start outside the bounds of the uniform photons.
            const float x[3] = {u(rng) * 1.2f - 0.1f, u(rng) * 2.0f, u(rng) * 0.5f};
            // Must be set again for every query, because the search lowers it as it fills up and
            // the next query would otherwise start with too small a radius.
            d[0] = radius * radius;
            const int n = m->locate(k, x, d.data(), found.data());
            std::vector<float> brute;
            for (int i = 0; i < m->count; ++i) {
                const orvPhoton& p = m->photons[i];
                const float dx = p.position[0] - x[0], dy = p.position[1] - x[1], dz = p.position[2] - x[2];
                const float d2 = dx * dx + dy * dy + dz * dz;
                if (d2 < radius * radius) brute.push_back(d2);
            }
            std::sort(brute.begin(), brute.end());
            if (int(brute.size()) > k) brute.resize(k);
            // Only distances are compared, not photon pointers, since photons at equal distance
            // may stand in for one another. Both lists are sorted first, so the test does not
            // depend on the order in which the search returns its results.
            std::vector<float> got(d.begin() + 1, d.begin() + 1 + n);
            std::sort(got.begin(), got.end());
            QCOMPARE(got.size(), brute.size());
            for (std::size_t i = 0; i < got.size(); ++i) QCOMPARE(got[i], brute[i]);
            if (n == k) QCOMPARE(d[0], got.back());   // the final radius is the largest kept
        }
    }

    void fullLeafAtTheLastLevelDrops()
    {
        // Thirty-three photons at one point can never be separated by dividing further, and a leaf
        // holds 32, so one is lost. The photon at (1, 1, 1) gives the bounds a size and must
        // survive the drop: 34 go in and 33 stay.
        std::vector<orvPhoton> ps(33, photonAt(0.25f, 0.5f, 0.75f));
        ps.push_back(photonAt(1.0f, 1.0f, 1.0f));
        std::unique_ptr<orvPhoton_map> m(mapOf(ps));
        QCOMPARE(m->count, 33);   // 32 at the crowded point and the other one
        // The map's count and the tree's count have to agree, so the dropped photon is gone from
        // both.
        QCOMPARE(m->root->count, 33);
    }

    // A uniform disc of photons: the estimate is the power per unit area, in both variants.
    void densityOfUniformDisc_data()
    {
        QTest::addColumn<int>("variant");
        QTest::newRow("surface estimate") << 0;
        QTest::newRow("smoothed estimate") << 1;
    }
    void densityOfUniformDisc()
    {
        QFETCH(int, variant);
        // Each photon carries 100 / 200000 = 0.0005, and the density is about 63700 photons per
        // unit area. The 400 photons of one estimate then fill a radius of about 0.08, well inside
        // the search radius of 0.2, so the photon count and not the radius ends the search.
        const int n = 200000;
        const float R = 1.0f, total = 100.0f;
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        std::vector<orvPhoton> ps;
        for (int i = 0; i < n; ++i) {
            const float r = R * std::sqrt(u(rng)), a = 2.0f * float(M_PI) * u(rng);
            ps.push_back(photonAt(r * std::cos(a), r * std::sin(a), 0.0f, total / n));
        }
        std::unique_ptr<orvPhoton_map> m(mapOf(ps, 400, 0.04f, variant));
        // The power divided by the disc's area, 100 / 3.1416, or about 31.8.
        const double expected = total / (M_PI * R * R);
        double sum = 0.0;
        int queries = 0;
        // The step 0.25 is exact in binary, so both loops reach 0.5 and give 25 queries. The
        // outermost lies 0.71 from the centre, and with the search radius of 0.2 it still stays
        // inside the disc, so no estimate is darkened by the edge.
        for (float x = -0.5f; x <= 0.5f; x += 0.25f)
            for (float y = -0.5f; y <= 0.5f; y += 0.25f) {
                orvRay ray = rayAt(x, y, 0.0f);
                float c[3];
                QVERIFY(m->estimate(c, &ray));
                // Each within four standard deviations of a 400-photon estimate.
                QVERIFY2(std::fabs(c[0] - expected) < 0.2 * expected,
                         qPrintable(QString("%1 against %2 at %3 %4").arg(c[0]).arg(expected).arg(x).arg(y)));
                sum += c[0];
                ++queries;
            }
        // Averaging allows a narrower bound. One estimate of 400 photons scatters by about 1/20,
        // or 5 percent; the mean of 25 separate ones scatters by about 1 percent, and 3 percent is
        // allowed.
        QVERIFY2(std::fabs(sum / queries - expected) < 0.03 * expected,
                 qPrintable(QString("%1 against %2").arg(sum / queries).arg(expected)));
    }

    // Surfaces are two-sided: photons stored through the module land on a floor whose mesh
    // normal may point up or down, and the light they bring is found from the side they came
    // from, whether the lookup's normals are turned towards the viewer or are the mesh's.
    void storedPhotonsLightTheirSide_data()
    {
        QTest::addColumn<double>("meshNormal");
        QTest::addColumn<bool>("turnedAtLookup");
        QTest::newRow("normal up") << 1.0 << false;
        QTest::newRow("normal down, turned at the lookup") << -1.0 << true;
        QTest::newRow("normal down, as the mesh has it") << -1.0 << false;
    }
    void storedPhotonsLightTheirSide()
    {
        QFETCH(double, meshNormal);
        QFETCH(bool, turnedAtLookup);
        const int n = 100000;
        const float R = 1.0f, total = 100.0f;
        auto m = std::make_unique<orvPhoton_map>(n, 400, 0.04f, 0);
        // A thread state set up by hand in place of emission: photon_slot is where the next record
        // goes and photons_left is the room that remains. orvPhoton_store finds both through the
        // ray's thread and its user pointer, so all three have to be linked before the first call.
        orvGI_thread_state st{};
        st.photon_slot = m->photons;
        st.photons_left = n;
        orvThread_state thread{};
        thread.user = &st;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        // The total is already divided among the photons here, which is why commit below gets a
        // scale of 1.
        const float power[3] = {total / n, total / n, total / n};
        for (int i = 0; i < n; ++i) {
            orvRay ray{};
            ray.thread = &thread;
            const float r = R * std::sqrt(u(rng)), a = 2.0f * float(M_PI) * u(rng);
            ray.hit.point[0] = r * std::cos(a);
            ray.hit.point[1] = r * std::sin(a);
            ray.direction[2] = -1.0;   // from above
            ray.hit.distance = 1.0;
            ray.hit.G[2] = ray.hit.N[2] = meshNormal;
            orvPhoton_store(&ray, power);
        }
        // Reaches zero only if all 100000 calls used up a record, whichever way the mesh normal
        // points. A photon refused for its normal would leave a remainder.
        QCOMPARE(st.photons_left, 0);
        m->commit(0, n, 1.0f);
        m->build(nullptr, "global");
        // This point is about 0.22 from the centre, so the search radius of 0.2 stays clear of the
        // disc's edge.
        orvRay look = rayAt(0.1f, -0.2f, 0.0f);
        look.direction[2] = -1.0;   // the viewer is above as well
        // For a mesh normal of -1, the turned row looks up with +1 and the other row with -1. Both
        // must find the same light, because the side is decided by where the viewer and the
        // photons come from.
        look.hit.G[2] = look.hit.N[2] = turnedAtLookup ? -meshNormal : meshNormal;
        float c[3];
        QVERIFY(m->estimate(c, &look));
        const double expected = total / (M_PI * R * R);
        QVERIFY2(std::fabs(c[0] - expected) < 0.2 * expected, qPrintable(QString("%1 against %2").arg(c[0]).arg(expected)));
        // Seen from below, where no photon arrived, the floor is dark.
        look.direction[2] = 1.0;
        // The estimate still reports success, since enough photons were found; they merely
        // contribute nothing from this side.
        QVERIFY(m->estimate(c, &look));
        QCOMPARE(c[0], 0.0f);
    }

    void estimateEdgeCases()
    {
        // Nine photons: black, however large the radius.
        std::vector<orvPhoton> nine;
        for (int i = 0; i < 9; ++i) nine.push_back(photonAt(0.01f * i, 0.0f, 0.0f));
        std::unique_ptr<orvPhoton_map> few(mapOf(nine, 50, 100.0f));
        orvRay ray = rayAt(0, 0, 0);
        // Starts at one so that the zero checked below must have been written by the estimate
        // itself.
        float c[3] = {1, 1, 1};
        // False means that fewer than ten photons were found. A search that finds enough returns
        // true even when the result is black, as the next case shows.
        QVERIFY(!few->estimate(c, &ray));
        QCOMPARE(c[0], 0.0f);

        // Photons that arrived at the back of the surface do not count.
        std::vector<orvPhoton> back;
        for (int i = 0; i < 400; ++i) {
            orvPhoton p = photonAt(0.001f * (i % 20), 0.001f * (i / 20), 0.0f);
            // Reverses the travel to upwards while the surface normal stays up, so these photons
            // arrive from below, whereas the lookup's normals face up.
            p.direction[2] = 127;
            back.push_back(p);
        }
        std::unique_ptr<orvPhoton_map> behind(mapOf(back, 100, 1.0f));
        QVERIFY(behind->estimate(c, &ray));
        QCOMPARE(c[0], 0.0f);

        // Weight 0.01 with 50 per estimate asks for the lower bound of 10 photons.
        std::vector<orvPhoton> many;
        for (int i = 0; i < 100; ++i) many.push_back(photonAt(0.001f * i, 0.0f, 0.0f));
        std::unique_ptr<orvPhoton_map> m(mapOf(many, 50, 1.0f, 1));
        // 50 photons at a weight of 0.01 would come to half a photon, so the minimum takes over.
        ray.weight[0] = ray.weight[1] = ray.weight[2] = 0.01f;
        QVERIFY(m->estimate(c, &ray));
        // Ten photons spaced 0.001 from the origin: the radius is that of the tenth.
        std::vector<float> d(11);
        std::vector<const orvPhoton*> f(11);
        // The same search done directly with ten wanted and a starting radius of 1. The photons
        // lie at 0, 0.001 and so on, the tenth at 0.009, so the squared radius must shrink from 1
        // to 0.000081.
        d[0] = 1.0f;
        const float at[3] = {0, 0, 0};
        QCOMPARE(m->locate(10, at, d.data(), f.data()), 10);
        QVERIFY(std::fabs(d[0] - 0.009f * 0.009f) < 1e-9f);
    }

    void searchDistanceFromSceneSize()
    {
        orvEngine* engine = orv_init(0);
        orvScene* scene = orv_engine_scene(engine);
        double size = 0.0;
        orv_info(scene, ORV_INFO_SCENE_SIZE, &size);
        std::vector<orvPhoton> ps(20, photonAt(0, 0, 0));
        // A squared radius of 0 leaves the choice to build, which takes it from the scene size and
        // the name it is given: a twentieth of the size for caustics and a tenth for volume. A
        // size of 10 would give radii of 0.5 and 1, or 0.25 and 1 when squared.
        orvPhoton_map m(20, 50, 0.0f, 0);
        std::copy(ps.begin(), ps.end(), m.photons);
        m.commit(0, 20, 1.0f);
        m.build(scene, "caustics");
        // The tolerance grows with the squared size, and the small constant keeps it above zero if
        // the scene has no extent.
        QVERIFY(std::fabs(m.search_radius2 - float(0.05 * size * 0.05 * size)) <= 1e-6f * float(size * size) + 1e-12f);
        orvPhoton_map v(20, 50, 0.0f, 0);
        std::copy(ps.begin(), ps.end(), v.photons);
        v.commit(0, 20, 1.0f);
        v.build(scene, "volume");
        QVERIFY(std::fabs(v.search_radius2 - float(0.1 * size * 0.1 * size)) <= 1e-6f * float(size * size) + 1e-12f);
        orv_exit(engine, 0);
    }

    // ---- emission --------------------------------------------------------------------------

    // Two lights share the global budget by power; each map range is scaled by 1/emitted.
    void emissionSharesBudgetByPower()
    {
        Message_log log;
        // Powers of 3 and 1 divide the 4000 photons into 3000 and 1000. Every photon emitted is
        // also stored, so the emitted and stored numbers in the messages are equal.
        Emission e(3.0f, 1.0f, true, true, 4000);
        QVERIFY(orvPhoton_emit(e.scene, &e.state, &e.emitter));
        // Moves the committed ranges together, so the loop may index the photons from 0 to count -
        // 1.
        e.maps.global->compact();
        QCOMPARE(e.maps.global->count, 4000);
        int a = 0;
        for (int i = 0; i < e.maps.global->count; ++i) {
            const orvPhoton& p = e.maps.global->photons[i];
            QCOMPARE(int(p.kind), 3);
            // The emitter stores a power of 1 and commit scales it down, so the result lies above
            // 0 and at most at 1. A NaN fails both comparisons.
            QVERIFY(p.power[0] > 0.0f && p.power[0] <= 1.0f);
            // Adds 1 for each photon on the disc of the first light.
            a += p.position[0] < 5.0f;
        }
        QCOMPARE(a, 3000);
        QVERIFY(log.contains("Emitted 3000 photons from \"A\" to get 3000 global photons"));
        QVERIFY(log.contains("Emitted 1000 photons from \"B\" to get 1000 global photons"));
        QCOMPARE(e.maps.caustics->count, 0);   // caustics off: no caustic targets
    }

    // A light that stores nothing is stopped and never committed: the map holds only the
    // other light's photons, moved together, none of them uninitialised.
    void stoppedLightLeavesNoGap()
    {
        Message_log log;
        // Equal powers reserve 1000 of the 2000 photons for each light, so half the array is never
        // filled.
        Emission e(1.0f, 1.0f, false, true, 2000);   // A first in the list, and it stores nothing
        QVERIFY(orvPhoton_emit(e.scene, &e.state, &e.emitter));
        QVERIFY(log.contains("photons but stored none! Stopping\n"));
        // The count covers committed photons only and is therefore right even before compact,
        // which must move records without changing it.
        QCOMPARE(e.maps.global->count, 1000);
        e.maps.global->compact();
        QCOMPARE(e.maps.global->count, 1000);
        for (int i = 0; i < e.maps.global->count; ++i) {
            const orvPhoton& p = e.maps.global->photons[i];
            QCOMPARE(int(p.kind), 3);
            QVERIFY(p.position[0] > 5.0f);   // all from B
            QVERIFY(std::isfinite(p.power[0]) && p.power[0] > 0.0f);
        }
        e.maps.global->build(e.scene, "global");
        // The tree holds the same 1000 photons, so no unfilled record got into it.
        QCOMPARE(e.maps.global->root->count, 1000);
    }

    void fixedCountsWithoutPower()
    {
        Emission e(0.0f, 0.0f, true, true, 0);
        // With no power and a global budget of 0, the fixed count on the second light is the only
        // source of photons.
        e.lights[1].photons_global = 500;
        orvPhoton_table table;
        QVERIFY(orvPhoton_budget(e.scene, table, &e.emitter));
        QCOMPARE(table.totals[1], 500);
        // Only the light with the fixed count takes part; the other one has neither power nor a
        // count.
        QCOMPARE(table.active, 1);
        QVERIFY(orvPhoton_emit(e.scene, &e.state, &e.emitter));
        QCOMPARE(e.maps.global->count, 500);

        // No power and no fixed counts: nothing to emit, photon mapping switched off.
        e.lights[1].photons_global = -1;
        QVERIFY(!orvPhoton_budget(e.scene, table, &e.emitter));
        // A budget that finds nothing also changes the scene's options, so later code sees photon
        // mapping as off.
        QCOMPARE(int(orv_options_get(e.scene)->photon_maps), 0);
    }

    void stopRequestEndsEmission()
    {
        Emission e(1.0f, 1.0f, true, true, 200000);
        // The request comes at the 5000th photon of 200000. The other threads may emit some more
        // before they notice it, so the test asks only that the budget was not used up.
        e.emitter.stop_after = 5000;
        QVERIFY(!orvPhoton_emit(e.scene, &e.state, &e.emitter));
        QVERIFY(e.emitter.emitted.load() < 200000);
        // The request belongs to the scene and lasts until it is cleared.
        orv_stop_request_clear(e.scene);
    }

    // The engine's own lights: a 100 W and a 300 W point light share the automatic budget
    // one to three in both kinds; a light with a fixed count keeps it.
    void engineLightsShareTheBudgetByPower()
    {
        orvEngine* engine = orv_init(0);
        orvRender* render = orv_get_render(engine);
        orvScene* scene = render->scene();
        // Writes the scene text for one light: a triangle 0.1 wide and 0.1 high, centred on x,
        // whose material uses the engine's point light shader. The name is used for both object
        // and material, and ref gives each light its own shader number.
        auto bulb = [](const char* name, double x, int power, int ref) {
            char text[512];
            std::snprintf(text, sizeof text,
                          "object \"%s\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 9 [ %g 1 0 %g 1 0 %g 1.1 0 ]\n"
                          "\"triangles\" int[] 3 [ 0 1 2 ]\n}\n#define material \"%s\" 1 {\n#define shader \"\" "
                          "\"orv_point_light\" { \"power\" float %d }\nshader #%d\n}\n}\n",
                          name, x - 0.05, x + 0.05, x, name, power, ref);
            return std::string(text);
        };
        const std::string text = "//---orvane:tvo:6---\ncamera \"active\" {\n\"position\" vec 0 0 5\n\"direction\" vec 0 0 -1\n"
                                 "\"up\" vec 0 1 0\n\"fov\" float 40\n}\n" +
                                 bulb("weak", -1, 100, 1) + bulb("strong", 1, 300, 2);
        QVERIFY(orv_scene_text_parse_buffer(scene, "lights.bip", text.data(), text.size(), orv_scene_api_live(scene)));
        // The budget is asked only after setup and then initialise have both succeeded; if setup
        // fails, the && skips initialise.
        QVERIFY(render->setup() && render->initialise());
        orvOptions* o = orv_options_get(scene);
        o->caustics = 1;
        o->global_illumination = 1;
        o->photon_count[0] = 1000;
        o->photon_count[1] = 4000;
        orvPhoton_table table;
        // Without an emitter argument the budget works from the scene's real lights and their
        // shaders.
        QVERIFY(orvPhoton_budget(scene, table));
        QCOMPARE(table.lights, 2);
        // Looks up a light's share in the table, with 'c' for caustic and 'g' for global photons.
        // Entries without a light are skipped before the name is read, and -1, which no expected
        // share equals, reports a missing entry.
        auto target = [&](const char* name, int kind) {
            for (const orvPhoton_entry& e : table.entries)
                if (e.kind == kind && e.light && std::string(e.light->name) == name) return e.target;
            return -1;
        };
        // The weak light has 100 of 400 W, a quarter: 250 of 1000 caustic and 1000 of 4000 global
        // photons.
        QCOMPARE(target("weak", 'c'), 250);
        QCOMPARE(target("strong", 'c'), 750);
        QCOMPARE(target("weak", 'g'), 1000);
        QCOMPARE(target("strong", 'g'), 3000);
        orv_exit(engine, 0);
    }

    // A scene without lights: the budget finds nothing to emit.
    void engineWithoutLightsEmitsNothing()
    {
        Message_log log;
        orvEngine* engine = orv_init(0);
        orvScene* scene = orv_engine_scene(engine);
        orv_options_get(scene)->photon_maps = 1;
        orvPhoton_table table;
        QVERIFY(!orvPhoton_budget(scene, table));
        QCOMPARE(table.lights, 0);
        orvPhoton_maps maps(scene);
        orvGI_thread_state st{};
        st.photon_maps = &maps;
        QVERIFY(!maps.update(scene, &st));
        // The count covers both calls above, so the message comes exactly once although the budget
        // was also asked directly.
        QCOMPARE(log.count("No photons emitted\n"), 1);
        orv_exit(engine, 0);
    }

    // ---- the photon-map file ---------------------------------------------------------------

    // Write → read → write gives the same bytes; the layout is the one on disk.
    void fileRoundTrip()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.phot"), b = dir.filePath("b.phot");
        Message_log log;
        // Saving and loading work without a scene, because the path, mode and estimates come from
        // the options passed in.
        orvPhoton_maps maps(nullptr);
        fill(maps, 300, 40, 0);
        orvOptions o = fileOptions(a, 'w');
        QVERIFY(maps.save(&o));
        const std::vector<char> bytes = readAll(a);
        // Eight bytes of header, then for each map a four-byte count and 40 bytes per photon: 8 +
        // 4 + 12000 + 4 + 1600 + 4 = 13620.
        QCOMPARE(bytes.size(), std::size_t(8 + 4 + 300 * 40 + 4 + 40 * 40 + 4));
        // The cast matters because plain char may be signed, and a byte above 127 would then
        // compare as negative.
        QCOMPARE(int((unsigned char)bytes.back()), 1);   // an empty volume map: N + 1 = 1
        // The version number 4 has its low byte first, unlike the counts after it, whose high byte
        // comes first.
        QCOMPARE(std::memcmp(bytes.data(), "PHOT\x04\0\0\0", 8), 0);
        // 301 is 1 * 256 + 45, so byte 10 holds 1 and byte 11 holds 45.
        QCOMPARE(int((unsigned char)bytes[11]), 301 & 0xff);   // N + 1 big-endian
        QCOMPARE(int((unsigned char)bytes[10]), 301 >> 8);
        // Records are the photons exactly as they lie in memory, so a change to the layout of
        // orvPhoton also changes the file format.
        QCOMPARE(std::memcmp(bytes.data() + 12, maps.global->photons, 300 * 40), 0);

        orvPhoton_maps loaded(nullptr);
        QVERIFY(loaded.load(&o, QFile::encodeName(a).constData()));
        QVERIFY(loaded.loaded);
        QCOMPARE(loaded.global->count, 300);
        QCOMPARE(loaded.caustics->count, 40);
        QCOMPARE(loaded.volume->count, 0);
        // Mode 'c' is needed here: these maps came from a file, and with 'w' they would not be
        // written again.
        orvOptions ob = fileOptions(b, 'c');
        QVERIFY(loaded.save(&ob));
        QVERIFY(readAll(b) == bytes);

        // A map of one photon is written as N + 1 = 2 with no record and reads back empty.
        fill(maps, 300, 40, 1);
        QVERIFY(maps.save(&o));
        const std::vector<char> one = readAll(a);
        // The same size as with the empty volume map, since only the value of the last count
        // differs.
        QCOMPARE(one.size(), bytes.size());
        QCOMPARE(int((unsigned char)one[one.size() - 1]), 2);
        orvPhoton_maps again(nullptr);
        QVERIFY(again.load(&o, QFile::encodeName(a).constData()));
        QCOMPARE(again.volume->count, 0);
    }

    // A photon whose position is not a finite number is dropped at reading, with a warning
    // that names the file; the others are kept.
    void nonFinitePositionsAreDropped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("nan.phot");
        Message_log log;
        orvPhoton_maps maps(nullptr);
        fill(maps, 300, 40, 0);
        // The three bad values cover a different coordinate each, with NaN and both infinities.
        // Records 7 and 8 are neighbours, so removing the first must not make the reader pass over
        // the second. Saving writes them unchanged; the filter is in the reader.
        maps.global->photons[7].position[1] = std::numeric_limits<float>::quiet_NaN();
        maps.global->photons[8].position[0] = std::numeric_limits<float>::infinity();
        maps.caustics->photons[0].position[2] = -std::numeric_limits<float>::infinity();
        orvOptions o = fileOptions(path, 'w');
        QVERIFY(maps.save(&o));
        orvPhoton_maps loaded(nullptr);
        QVERIFY(loaded.load(&o, QFile::encodeName(path).constData()));
        QCOMPARE(loaded.global->count, 298);
        QCOMPARE(loaded.caustics->count, 39);
        for (const orvPhoton_map* m : {loaded.global, loaded.caustics})
            for (int i = 0; i < m->count; ++i)
                for (float x : m->photons[i].position) QVERIFY(std::isfinite(x));
        QVERIFY2(log.contains("nan.phot\": dropped 2 global photons"), qPrintable(log.texts.join("|")));
        QVERIFY(log.contains("nan.phot\": dropped 1 caustics photons"));
    }

    void fileModes_data()
    {
        // By these rows 'r' reads and never writes, 'w' reads but writes only maps that were newly
        // emitted, 'c' ignores an existing file and writes in both cases, and another letter reads
        // and writes in both cases.
        QTest::addColumn<char>("mode");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<bool>("writesFresh");      // after emitting
        QTest::addColumn<bool>("writesAfterLoad");
        QTest::newRow("r") << 'r' << true << false << false;
        QTest::newRow("w") << 'w' << true << true << false;
        QTest::newRow("c") << 'c' << false << true << true;
        QTest::newRow("other") << 'x' << true << true << true;
    }
    void fileModes()
    {
        QFETCH(char, mode);
        QFETCH(bool, reads);
        QFETCH(bool, writesFresh);
        QFETCH(bool, writesAfterLoad);
        QTemporaryDir dir;
        const QString path = dir.filePath("m.phot");
        Message_log log;
        {
            orvPhoton_maps maps(nullptr);
            fill(maps, 50, 5000, 0);
            // The file is made with 'c', which writes whatever the maps' origin, so that each mode
            // under test finds one to read.
            orvOptions c = fileOptions(path, 'c');
            QVERIFY(maps.save(&c));
        }
        orvOptions o = fileOptions(path, mode);
        orvPhoton_maps maps(nullptr);
        QCOMPARE(maps.load(&o, o.photon_map_file), reads);
        // Removed so that a file found after save can only have been written by that save.
        QFile::remove(path);
        // When the mode does not read, there are no loaded maps to save, so this case is left out.
        if (reads) QCOMPARE(maps.save(&o) && QFile::exists(path), writesAfterLoad);
        QFile::remove(path);
        orvPhoton_maps fresh(nullptr);
        fill(fresh, 50, 10, 3);
        // Success needs both a true result and a file on disk; a mode that skips the writing fails
        // at least one of them.
        QCOMPARE(fresh.save(&o) && QFile::exists(path), writesFresh);
    }

    void fileWarnings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("warning");
        // The explicit lengths are needed because the header contains zero bytes, at which a plain
        // C string would end.
        QTest::newRow("old style") << QByteArray("phot\x04\0\0\0", 8) << "Old style photon map file (recomputing)\n";
        QTest::newRow("not ours") << QByteArray("JUNKJUNK", 8) << " is not a photon map file (not loaded)\n";
        QTest::newRow("empty file") << QByteArray() << " is not a photon map file (not loaded)\n";
        QTest::newRow("version 3") << QByteArray("PHOT\x03\0\0\0", 8) << "Unsupported photon map version (3) - recomputing\n";
        QTest::newRow("no sections") << QByteArray("PHOT\x04\0\0\0", 8) << "w.phot\" is truncated! (Reading global photons)\n";
        // A count that claims 2^32 − 2 photons: bounded by the file, never allocated.
        QTest::newRow("lying count") << QByteArray("PHOT\x04\0\0\0\xff\xff\xff\xff", 12)
                                     << "w.phot\" is truncated! (after global photons)\n";
        // The count 0x0b stands for ten photons, or 400 bytes, but only 80 follow, enough for two
        // records.
        QTest::newRow("count beyond data") << QByteArray("PHOT\x04\0\0\0\0\0\0\x0b", 12).append(QByteArray(80, 'x'))
                                           << "w.phot\" is truncated! (after global photons)\n";
    }
    void fileWarnings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        // The truncation messages are matched from the end of the file name onwards, so this name
        // has to agree with the rows above.
        const QString path = dir.filePath("w.phot");
        writeAll(path, std::vector<char>(bytes.begin(), bytes.end()));
        Message_log log;
        // The mode has to be one that reads, otherwise load would refuse before it looked at the
        // bytes.
        orvOptions o = fileOptions(path, 'w');
        orvPhoton_maps maps(nullptr);
        QVERIFY(!maps.load(&o, o.photon_map_file));
        QVERIFY(!maps.loaded);
        QVERIFY2(log.contains(warning), qPrintable(log.texts.join("|")));
        // After a failed load the global map may be absent or empty, and both are accepted.
        QVERIFY(!maps.global || maps.global->count == 0);
    }

    // Cut anywhere: the load fails or keeps only whole sections, never crashes.
    void truncatedFilesFailCleanly()
    {
        QTemporaryDir dir;
        const QString full = dir.filePath("full.phot"), cut = dir.filePath("cut.phot");
        Message_log log;
        orvPhoton_maps maps(nullptr);
        fill(maps, 30, 20, 10);
        orvOptions o = fileOptions(full, 'c');
        QVERIFY(maps.save(&o));
        const std::vector<char> bytes = readAll(full);
        orvOptions r = fileOptions(cut, 'r');
        // The whole file has 2420 bytes. Steps of 7 cut inside counts and inside records, and the
        // last cut, at 2415, still leaves the volume section incomplete.
        for (std::size_t n = 0; n < bytes.size(); n += 7) {
            writeAll(cut, std::vector<char>(bytes.begin(), bytes.begin() + n));
            orvPhoton_maps m(nullptr);
            const bool ok = m.load(&r, r.photon_map_file);
            // The global section alone is whole once its 30 records are there.
            QCOMPARE(ok, n >= 8 + 4 + 30 * 40);
            if (ok) {
                QCOMPARE(m.global->count, 30);
                QCOMPARE(std::memcmp(m.global->photons, maps.global->photons, 30 * 40), 0);
                // The caustics are whole from 2016 bytes on, which is 288 steps of 7, so the exact
                // boundary is among the lengths tried. Between 1212 and 2015 bytes the load
                // succeeds with global photons only.
                QCOMPARE(m.caustics->count, n >= 8 + 4 + 30 * 40 + 4 + 20 * 40 ? 20 : 0);
            }
        }
    }

    void saveWarnings()
    {
        QTemporaryDir dir;
        Message_log log;
        orvPhoton_maps maps(nullptr);
        // A map of one photon is written without a record, so maps holding 1, 0 and 1 photons have
        // nothing to save and count as empty.
        fill(maps, 1, 0, 1);
        orvOptions o = fileOptions(dir.filePath("e.phot"), 'c');
        QVERIFY(!maps.save(&o));
        QCOMPARE(log.count("Cannot save empty photon map\n"), 1);
        // The refusal comes before any file is created, so no file holding only a header is left
        // behind.
        QVERIFY(!QFile::exists(dir.filePath("e.phot")));
        // Ten global photons get past the check for empty maps, so the next failure comes from the
        // folder that does not exist.
        fill(maps, 10, 0, 0);
        orvOptions bad = fileOptions(dir.filePath("no/such/folder/x.phot"), 'c');
        QVERIFY(!maps.save(&bad));
        QVERIFY(log.contains("Could not open photon map file \""));
        QVERIFY(log.contains("\"'\n"));
        orvOptions missing = fileOptions(dir.filePath("missing.phot"), 'r');
        QVERIFY(!maps.load(&missing, missing.photon_map_file));
        QVERIFY(log.contains("Could not open photon map file \"" + dir.filePath("missing.phot") + "\"\n"));
    }
};

// Runs the slots under a core application without a GUI, so no display is needed. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPhotonMaps)
#include "test_photon_maps.moc"
