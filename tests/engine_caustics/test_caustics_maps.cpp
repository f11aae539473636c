// The caustics photon maps and the chain sampler on synthetic data: what is stored, the
// estimate of a known photon density, the batch normalisation with its outlier clamp, the
// deepest octree level, the swap, and the sampler's mutations and their adaptation.
#include <QtTest>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <orv/orvrender.h>

#include "engine/orvRT_caustics_tracer.h"
#include "engine/orvRT_chain_sampler.h"
#include "engine/orvRT_photon_map.h"

namespace {

// A ray as the engine hands one to the store operation: a hit on a surface.
struct Hit_ray {
    orvRay ray;
    explicit Hit_ray(double x, double y, double z, int level = 1)
    {
        std::memset(&ray, 0, sizeof ray);
        ray.kind = ORV_RAY_DIFFUSE;
        ray.level = level;
        ray.direction[2] = -1.0;   // arriving from above
        ray.hit.point[0] = x;
        ray.hit.point[1] = y;
        ray.hit.point[2] = z;
        ray.hit.N[2] = 1.0;
        ray.hit.G[2] = 1.0;
        ray.hit.distance = 2.0;
        for (float& w : ray.weight) w = 1.0f;
    }
};

void store(orvRT_photon_map& map, double x, double y, double z, float power, int light = 0)
{
    if (orvRT_path_list* list = map.path_list()) list->light = light;
    Hit_ray h(x, y, z);
    const float p[3] = {power, power, power};
    map.store_photon(&h.ray, p);
}

// A square grid of n × n photons of the given power, spacing h, centred on the origin.
void store_grid(orvRT_photon_map& map, int n, double h, float power)
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) store(map, (i - n / 2) * h, (j - n / 2) * h, 0.0, power);
}

float sum(const orvPhoton& p)
{
    return p.power[0] + p.power[1] + p.power[2];
}

// One chain's walk over a synthetic target, with a real map and path list: a uniform path is
// visible with probability uniform_p, a mutated one with probability mutated_p, and a visible
// path stores per_path records of power 1, as the photon shader would.
struct Synthetic_walk {
    int mutations = 0, accepted = 0, burn_in = 0;
    bool seen = false;
    orvRT_chain_walk result;

    void run(orvRT_photon_map& map, orvRT_chain_sampler& sampler, double uniform_p, double mutated_p, int per_path,
             int photons)
    {
        std::mt19937 coin(4711);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        int head_steps = sampler.steps_b;
        auto trace = [&] {
            // Every mutation moves the head: its step count tells a mutation from a uniform path.
            const bool mutated = sampler.steps_b != head_steps;
            head_steps = sampler.steps_b;
            const bool visible = u(coin) < (mutated ? mutated_p : uniform_p);
            mutations += mutated;
            accepted += mutated && visible;
            if (!visible) {
                if (!seen) ++burn_in;
                return 0;
            }
            seen = true;
            for (int k = 0; k < per_path; ++k) store(map, u(coin), u(coin), 0.0, 1.0f);
            return per_path;
        };
        result = orvRT_walk_chain(sampler, *map.path_list(), photons, 1 << 30, 200, trace, [&] { map.repeat_path(); });
    }
};

double total_power(const orvRT_photon_map& map)
{
    double total = 0.0;
    for (int i = 0; i < map.stored.load(); ++i) total += map.records[i].power[0];
    return total;
}

}  // namespace

class TestCausticsMaps : public QObject {
    Q_OBJECT

    int slot = -1;

private slots:
    void initTestCase()
    {
        slot = orv_tls_alloc(int(sizeof(orvRT_path_list)));
        QVERIFY(slot >= 0);
    }
    void cleanupTestCase() { orv_tls_free(slot); }
    void init()
    {
        if (auto* list = static_cast<orvRT_path_list*>(orv_tls_get(slot))) std::memset(list, 0, sizeof *list);
    }

    void storeRules_data()
    {
        QTest::addColumn<int>("minLevel");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("stored");
        QTest::newRow("after a bounce") << 0 << 1 << ORV_RAY_DIFFUSE << true;
        QTest::newRow("straight from the light") << 0 << 0 << ORV_RAY_DIFFUSE << false;
        QTest::newRow("the light's own photon ray") << 0 << 2 << ORV_RAY_PHOTON << false;
        QTest::newRow("visualisation keeps direct hits") << -1 << 0 << ORV_RAY_DIFFUSE << true;
    }
    void storeRules()
    {
        QFETCH(int, minLevel);
        QFETCH(int, level);
        QFETCH(int, kind);
        QFETCH(bool, stored);
        orvRT_photon_map map(100);
        map.min_level = minLevel;
        Hit_ray h(0.5, 0.25, -1.0, level);
        h.ray.kind = kind;
        const float power[3] = {1.0f, 2.0f, 3.0f};
        map.store_photon(&h.ray, power);
        QCOMPARE(map.stored.load(), stored ? 1 : 0);
        if (!stored) return;
        const orvPhoton& p = map.records[0];
        QCOMPARE(p.position[1], 0.25f);
        QCOMPARE(p.power[2], 3.0f);
        QCOMPARE(int(p.kind), 3);
        QCOMPARE(int(p.direction[2]), -127);
        QCOMPARE(int(p.normal[2]), 127);
        QCOMPARE(p.projection, float(1.0 / 1.1));
        QCOMPARE(p.inverse_distance, 0.5f);
    }

    void normalFacesTheArrivingPhoton()
    {
        // The engine's normal may point away from the side the photon came from (two-sided
        // surfaces): the record's normal still faces the photon, so a lookup from that side
        // finds it.
        orvRT_photon_map map(100);
        Hit_ray h(0, 0, 0);
        h.ray.hit.N[2] = -1.0;
        const float power[3] = {1, 1, 1};
        map.store_photon(&h.ray, power);
        QCOMPARE(int(map.records[0].normal[2]), 127);
    }

    void fullMapStoresNoMore()
    {
        orvRT_photon_map map(1);   // capacity 101
        QCOMPARE(map.capacity, 101);
        for (int i = 0; i < 150; ++i) store(map, i * 0.01, 0, 0, 1.0f);
        QCOMPARE(map.stored.load(), map.capacity);
    }

    void emptyMapIsNotBuiltAndBlack()
    {
        orvRT_photon_map map(100);
        map.build(nullptr);
        QVERIFY(!map.built.load());
        Hit_ray h(0, 0, 0);
        float c[3] = {7, 7, 7};
        QVERIFY(!map.estimate(c, &h.ray));
        QCOMPARE(c[0] + c[1] + c[2], 0.0f);
    }

    void estimateOfAUniformDensity_data()
    {
        QTest::addColumn<double>("spacing");
        QTest::addColumn<float>("power");
        QTest::newRow("dense, dim") << 0.002 << 0.01f;
        QTest::newRow("sparse, bright") << 0.01 << 2.0f;
    }
    void estimateOfAUniformDensity()
    {
        // Photons of power P on a grid of spacing h are an irradiance of P / h²; a white
        // diffuse surface reflects 1/π of it.
        QFETCH(double, spacing);
        QFETCH(float, power);
        orvRT_photon_map map(20000);
        map.tls_slot = slot;
        store_grid(map, 101, spacing, power);
        const float scale = 1.0f;
        map.scale_batch(&scale, 1);
        map.build(nullptr);
        QVERIFY(map.built.load());
        QCOMPARE(map.tree_count, 101 * 101);
        QCOMPARE(map.root->count, 101 * 101);
        Hit_ray look(0.3 * spacing, -0.2 * spacing, 0.0);
        float c[3];
        QVERIFY(map.estimate(c, &look.ray));
        const double expected = power / (spacing * spacing) / M_PI;
        qInfo("estimate %.4g, expected %.4g", c[0], expected);
        QVERIFY(std::fabs(c[0] - expected) < 0.05 * expected);
        QCOMPARE(c[1], c[0]);

        // Seen from below, the same photons arrive from behind the surface: no light.
        Hit_ray below(0.0, 0.0, 0.0);
        below.ray.hit.N[2] = -1.0;
        QVERIFY(map.estimate(c, &below.ray));
        QCOMPARE(c[0], 0.0f);

        // A second batch halves what each counts: the map averages its batches.
        map.scale_batch(&scale, 1);
        QCOMPARE(map.batch_scale, 0.5f);
        float half[3];
        QVERIFY(map.estimate(half, &look.ray));
        QVERIFY(std::fabs(half[0] - 0.5 * expected) < 0.05 * expected);
    }

    void searchRadiusBoundsTheLookup()
    {
        // Fewer than k within the search radius: the radius stays the search radius; more
        // than k: it shrinks to the k-th nearest.
        orvRT_photon_map map(1000);
        for (int i = 0; i < 20; ++i) store(map, 0.01 * i, 0, 0, 1.0f);
        map.build(nullptr);
        std::vector<orvPoint_result> r(51);
        const float p[3] = {0, 0, 0};
        const float r2 = 0.145f * 0.145f;   // the 15 photons from 0 to 0.14
        QCOMPARE(map.find_nearest(r.data(), p, 50, r2), 15);
        QCOMPARE(r[0].d2, r2);
        QCOMPARE(map.find_nearest(r.data(), p, 5, r2), 5);
        QVERIFY(std::fabs(r[0].d2 - 0.0016f) < 1e-6f);   // the 5th nearest is 0.04 away

        // And too few photons for the map's minimum: no estimate.
        map.min_photons = 30;
        Hit_ray h(0, 0, 0);
        float c[3];
        QVERIFY(!map.estimate(c, &h.ray));
    }

    void outlierScaledToTheMean()
    {
        orvRT_photon_map map(1000);
        map.tls_slot = slot;
        for (int i = 0; i < 99; ++i) store(map, 0.01 * i, 0, 0, 1.0f, i % 2);
        store(map, 5, 5, 5, 100.0f, 0);
        const float scales[2] = {1.0f, 0.5f};
        map.scale_batch(scales, 2);
        // Light 1's photons are halved; the outlier comes down to the batch mean.
        double total = 0.0;
        for (int i = 0; i < 100; ++i) total += sum(map.records[i]);
        const float mean_before = float((50 * 3.0 + 49 * 1.5 + 300.0) / 100.0);
        QVERIFY(std::fabs(sum(map.records[99]) - mean_before) < 1e-4f);
        for (int i = 0; i < 99; ++i) QCOMPARE(sum(map.records[i]), i % 2 ? 1.5f : 3.0f);
        QCOMPARE(map.batch_count, 1);
        QCOMPARE(map.batch_start, 100);
        QCOMPARE(map.batch_scale, 1.0f);
        Q_UNUSED(total);

        // A bright photon below ten times the mean is left alone; the next batch only
        // scales its own records.
        store(map, 1, 1, 1, 3.0f, 0);
        store(map, 1, 1, 2, 1.0f, 0);
        const float ones[2] = {2.0f, 2.0f};
        map.scale_batch(ones, 2);
        QCOMPARE(sum(map.records[100]), 18.0f);
        QCOMPARE(sum(map.records[101]), 6.0f);
        QCOMPARE(sum(map.records[0]), 3.0f);
        QCOMPARE(map.batch_scale, 0.5f);
    }

    void deepestLeafDropsRecords()
    {
        // 40 photons at one point fill a leaf at depth 30; the 8 that do not fit are dropped
        // and the others, elsewhere, are all kept.
        orvRT_photon_map map(1000);
        for (int i = 0; i < 40; ++i) store(map, 0.25, 0.5, 0.75, 1.0f);
        for (int i = 0; i < 10; ++i) store(map, 0.1 * i, 1.0, 0.0, 2.0f);
        map.build(nullptr);
        QVERIFY(map.built.load());
        QCOMPARE(map.dropped, 8);
        QCOMPARE(map.tree_count, 42);
        QCOMPARE(map.stored.load(), 42);
        QCOMPARE(map.root->count, 42);
        QVERIFY(map.splits >= 30);
        int at_point = 0, bright = 0;
        for (int i = 0; i < map.tree_count; ++i) {
            at_point += map.records[i].position[0] == 0.25f;
            bright += map.records[i].power[0] == 2.0f;
        }
        QCOMPARE(at_point, 32);
        QCOMPARE(bright, 10);
        // The leaves' records are contiguous and the summary holds every power.
        QCOMPARE(map.root->power[0], 32.0f + 20.0f);
    }

    void swapClearsAFullMap_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("photons");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("50000 kept") << 110000 << 50000 << false;
        QTest::newRow("50001 cleared") << 110000 << 50001 << true;
        // Room for less than another batch like the last: the next would be cut short.
        QTest::newRow("no room for a batch") << 10000 << 6000 << true;
        QTest::newRow("room for a batch") << 10000 << 5000 << false;
    }
    void swapClearsAFullMap()
    {
        QFETCH(int, capacity);
        QFETCH(int, photons);
        QFETCH(bool, cleared);
        orvRT_caustics_tracer tracer(nullptr, capacity);
        orvRT_photon_map* a = tracer.map_a();
        orvRT_photon_map* b = tracer.map_b();
        for (int i = 0; i < photons; ++i) store(*b, 0.001 * (i % 1000), 0.001 * (i / 1000), 0, 1.0f);
        const float one = 1.0f;
        b->scale_batch(&one, 1);
        store(*a, 0, 0, 0, 1.0f);
        a->build(nullptr);
        tracer.swap_maps();
        QCOMPARE(tracer.map_b(), a);
        QCOMPARE(tracer.map_a(), b);
        QCOMPARE(b->stored.load(), cleared ? 0 : photons);
        QCOMPARE(a->stored.load(), 1);
        QVERIFY(a->built.load());
    }

    void repeatedPathCountsAgain()
    {
        orvRT_photon_map map(100);
        map.tls_slot = slot;
        orvRT_path_list* list = map.path_list();
        QVERIFY(list);
        list->light = 3;
        for (int i = 0; i < 20; ++i) store(map, 0.1 * i, 0, 0, 1.0f, 3);
        QCOMPARE(list->count, 16);   // the list keeps the first 16 of a path
        QCOMPARE(int(map.records[0].free_byte), 3);
        map.repeat_path();
        QCOMPARE(map.records[15].power[0], 2.0f);
        QCOMPARE(map.records[16].power[0], 1.0f);
    }

    // ---- the tracer's bookkeeping ----

    void chainsFollowPowerThenVisibility()
    {
        orvRT_caustics_tracer tracer(nullptr, 1000);
        auto light = [](float power, float visibility, bool environment) {
            orvRT_caustics_tracer::Light l;
            l.power = power;
            l.visibility = visibility;
            if (!environment) l.object = reinterpret_cast<orvObject*>(&l);   // any emitter will do
            return l;
        };
        // As collected: every visibility 1.
        tracer.lights = {light(5, 1.0f, true), light(100, 1.0f, false), light(100, 1.0f, false), light(0, 1.0f, false)};
        tracer.total_power = 205.0f;
        auto chains_of = [&](int index) {
            int n = 0;
            for (const auto& c : tracer.chains) n += c.light == index;
            return n;
        };
        // First by power; the environment gets ten, a light without power none.
        QCOMPARE(tracer.distribute_chains(nullptr, 0, 0), (10 + 48 + 48) * 1000);
        QCOMPARE(chains_of(0), 10);
        QCOMPARE(chains_of(1), 48);
        QCOMPARE(chains_of(2), 48);
        QCOMPARE(chains_of(3), 0);
        QCOMPARE(tracer.photons_per_batch, 106 * 500);
        // Chain k starts from seed 500 k + 100000 and a first large step.
        orvRT_chain_sampler fourth;
        fourth.seed(3 * 500 + 100000);
        fourth.large_step();
        for (int i = 0; i < 16; ++i) QCOMPARE(tracer.chains[3].sampler->proposal[i], fourth.proposal[i]);
        QVERIFY(tracer.chains[4].sampler->proposal[0] != fourth.proposal[0]);
        QCOMPARE(tracer.chains[3].target, 1000);
        // Once batches have run, by power times visibility; a light with power keeps one.
        tracer.lights[0].visibility = 0.001f;
        tracer.lights[1].visibility = 0.5f;
        tracer.lights[2].visibility = 0.0001f;
        tracer.batch_count.store(10);
        QCOMPARE(tracer.distribute_chains(nullptr, 200, 300), (10 + 99 + 1) * 300);
        QCOMPARE(chains_of(0), 10);
        QCOMPARE(chains_of(1), 99);
        QCOMPARE(chains_of(2), 1);
        QCOMPARE(tracer.chains[0].photons, 200);
    }

    void finishedBatchIsNormalisedAndBuilt()
    {
        orvRT_caustics_tracer tracer(nullptr, 1000);
        orvRT_caustics_tracer::Light l;
        l.power = 10.0f;
        l.object = reinterpret_cast<orvObject*>(&l);
        l.traced = 268435456u;   // past the limit: halved before this batch counts
        l.visible = 1000;
        tracer.lights = {l, l};
        tracer.total_power = 20.0f;
        tracer.distribute_chains(nullptr, 0, 0);
        QCOMPARE(int(tracer.chains.size()), 100);
        for (auto& c : tracer.chains) {
            c.iterations = 400;
            c.uniform_hits = 4;
        }
        orvRT_photon_map* a = tracer.map_a();
        a->tls_slot = slot;
        for (int i = 0; i < 200; ++i) store(*a, 0.01 * (i % 20), 0.01 * (i / 20), 0, 1.0f, i % 2);
        tracer.batch_count.store(9);
        tracer.finish_batch();
        // Each light: 50 chains × 400 iterations, 50 × 4 uniform hits on top of the halved counts.
        const double traced = 268435456.0 / 2 + 20000.0, visible = 500.0 + 200.0;
        QCOMPARE(tracer.lights[0].traced, std::uint32_t(traced));
        QVERIFY(std::fabs(tracer.lights[1].visibility - visible / traced) < 1e-9);
        const float scale = float(visible / traced / 20000.0);
        QVERIFY(std::fabs(a->records[0].power[0] - scale) < 1e-6f * scale);
        QVERIFY(a->built.load());
        QCOMPARE(a->k, 200);
        QCOMPARE(a->radius_factor, 2.0f + 1000.0f / 109.0f);
        // The tenth batch deals the chains again, now by visibility.
        QCOMPARE(tracer.batch_count.load(), 10);
        QCOMPARE(int(tracer.chains.size()), 100);
        QCOMPARE(tracer.chains[0].iterations, 0);
    }

    // ---- one chain's walk ----

    void everyIterationCountsOneVisiblePath_data()
    {
        QTest::addColumn<double>("mutatedVisible");
        QTest::addColumn<int>("perPath");
        QTest::newRow("most mutations rejected") << 0.1 << 1;
        QTest::newRow("half rejected") << 0.5 << 1;
        QTest::newRow("few rejected, three records a path") << 0.9 << 3;
    }
    // Once the chain has a visible path, each iteration counts one visible path: a new
    // uniform one, an accepted mutation, or the chain's state again after a rejection,
    // also when the state is the uniform path just traced. So the map holds the power of one
    // path per iteration after the burn-in.
    void everyIterationCountsOneVisiblePath()
    {
        QFETCH(double, mutatedVisible);
        QFETCH(int, perPath);
        orvRT_photon_map map(200000);
        map.tls_slot = slot;
        orvRT_chain_sampler sampler;
        sampler.seed(100000);
        Synthetic_walk walk;
        walk.run(map, sampler, 0.1, mutatedVisible, perPath, 4000);
        QVERIFY(walk.seen);
        QCOMPARE(walk.result.iterations, walk.burn_in + 1 + 4000);
        QVERIFY(walk.mutations > 1000);
        QCOMPARE(total_power(map), double(walk.result.iterations - walk.burn_in) * perPath);
    }

    void acceptanceIsThatOfTheTarget_data()
    {
        QTest::addColumn<double>("mutatedVisible");
        QTest::newRow("0.2") << 0.2;
        QTest::newRow("0.6") << 0.6;
    }
    // Mutations that are visible with a known probability: both classes measure that rate,
    // the head, which moves in every mutation, as well as the tail.
    void acceptanceIsThatOfTheTarget()
    {
        QFETCH(double, mutatedVisible);
        orvRT_photon_map map(200000);
        map.tls_slot = slot;
        orvRT_chain_sampler sampler;
        sampler.seed(100000);
        Synthetic_walk walk;
        walk.run(map, sampler, 0.05, mutatedVisible, 1, 20000);
        qInfo("head %.3f, tail %.3f after %d mutations", double(sampler.acceptance_b), double(sampler.acceptance_a),
              walk.mutations);
        QCOMPARE(sampler.steps_b, walk.mutations);
        QCOMPARE(sampler.accepted_b, 1 + walk.accepted);
        QVERIFY(std::fabs(sampler.acceptance_b - mutatedVisible) < 0.02);
        QVERIFY(std::fabs(sampler.acceptance_a - mutatedVisible) < 0.02);
    }

    // ---- the chain sampler ----

    void mutationsStayInTheUnitInterval_data()
    {
        QTest::addColumn<float>("state");
        QTest::addColumn<float>("size");
        QTest::newRow("middle") << 0.5f << 0.2f;
        QTest::newRow("at 0, tiny steps") << 0.0f << 1e-6f;
        QTest::newRow("just below 1") << 0.99999994f << 0.2f;
        QTest::newRow("huge steps") << 0.9f << 1000.0f;
        QTest::newRow("negative size") << 0.1f << -3.0f;
    }
    void mutationsStayInTheUnitInterval()
    {
        QFETCH(float, state);
        QFETCH(float, size);
        orvRT_chain_sampler s;
        s.seed(100000);
        for (float& v : s.state) v = state;
        double moved = 0.0;
        for (int i = 0; i < 20000; ++i) {
            s.size_a = s.size_b = size;
            s.mutate_head();
            s.mutate_tail();
            for (float v : s.proposal) {
                QVERIFY2(v >= 0.0f && v < 1.0f, qPrintable(QString::number(double(v), 'g', 9)));
                moved += std::fabs(v - state);
            }
        }
        if (std::fabs(size) >= 0.2f) QVERIFY(moved > 0.0);
        s.large_step();
        s.restart();
        for (int i = 0; i < 40; ++i) {
            const float v = s.next();
            QVERIFY(v >= 0.0f && v < 1.0f);
            if (i < 16) QCOMPARE(v, s.proposal[i]);
        }
    }

    void acceptanceSettlesNearTheTarget_data()
    {
        QTest::addColumn<bool>("head");
        QTest::addColumn<float>("bound");
        // Indicator targets: a corner [0, bound)² of two of the class's numbers. Small steps
        // accept almost always, large ones seldom; the corner's size sets the step size the
        // adaptation has to find, reached from above or from below.
        QTest::newRow("head, rate from below") << true << 0.05f;
        QTest::newRow("head, rate from above") << true << 0.1f;
        QTest::newRow("tail, small corner") << false << 0.03f;
        QTest::newRow("tail, larger corner") << false << 0.05f;
    }
    void acceptanceSettlesNearTheTarget()
    {
        QFETCH(bool, head);
        QFETCH(float, bound);
        orvRT_chain_sampler s;
        s.seed(200000);
        const int first = head ? 0 : 2;
        auto inside = [&](const float* p) { return p[first] < bound && p[first + 1] < bound; };
        do s.large_step();
        while (!inside(s.proposal));
        s.accept_head(false);
        const float target = orvRT_chain_sampler::TARGET_ACCEPTANCE;
        float early = 0.0f;
        const int steps = 60000;
        for (int i = 1; i <= steps; ++i) {
            s.reject();
            if (head)
                s.mutate_head();
            else
                s.mutate_tail();
            if (inside(s.proposal)) {
                if (head)
                    s.accept_head(true);
                else
                    s.accept_tail(true);
            }
            if (i == 5000) early = head ? s.acceptance_b : s.acceptance_a;
        }
        const float rate = head ? s.acceptance_b : s.acceptance_a;
        qInfo("acceptance after 5000 steps %.3f, after %d %.3f (step size %.3f)", double(early), steps,
              double(rate), double(head ? s.size_b : s.size_a));
        QCOMPARE(head ? s.steps_b : s.steps_a, steps);
        QVERIFY(std::fabs(rate - target) < 0.04f);
        QVERIFY(std::fabs(rate - target) <= std::fabs(early - target));
    }
};

QTEST_GUILESS_MAIN(TestCausticsMaps)
#include "test_caustics_maps.moc"
