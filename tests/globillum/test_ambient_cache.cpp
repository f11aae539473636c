// The ambient cache: depth classes, the weight floor, the uncached mode, the early stop at
// depth > 0, interpolation, and lookups while other threads insert.
#include <QtTest>

#include "globillum/orvAmbient_cache.h"
#include "globillum/orvGI_thread_state.h"

#include <orv/core.h>
#include <orv/options.h>
#include <orv/ray.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

const double origin[3] = {0.0, 0.0, 0.0};

orvAmbient_record record(const float* p, float E, float inverse_radius, float reuse, float weight, int depth)
{
    orvAmbient_record r;
    std::memset(&r, 0, sizeof r);
    r.weight = weight;
    r.depth = depth;
    r.reuse_radius = reuse;
    r.inverse_radius = inverse_radius;
    for (int a = 0; a < 3; ++a) {
        r.position[a] = p[a];
        r.irradiance[a] = E;
    }
    r.normal[2] = r.shading_normal[2] = 1.0f;
    for (int c = 0; c < 3; ++c) r.direction[3 * c + 2] = 1.0f;
    return r;
}

struct Fixture {
    orvOptions options;
    std::unique_ptr<orvAmbient_cache> cache;
    orvGI_thread_state st{};
    orvRay ray;
    explicit Fixture(bool uncached = false)
    {
        orv_options_defaults(&options);
        options.uncached_indirect = uncached ? 1 : 0;
        cache = std::make_unique<orvAmbient_cache>(origin, 1.0, &options);
        st.minimum_angle = 0.01f;
        st.spacing_factor = 10.0f;
        std::memset(&ray, 0, sizeof ray);
        ray.hit.distance = 1.0;
        ray.hit.N[2] = ray.hit.G[2] = 1.0;
        for (float& w : ray.weight) w = 1.0f;
    }
    orvAmbient_record* add(const orvAmbient_record& r)
    {
        orvAmbient_record* p = cache->new_record();
        *p = r;
        return cache->insert(p, 1.0f) ? p : nullptr;
    }
    bool lookup(const float* p, int depth, float weight, float* colour, int m = 1, orvAmbient_lookup_stats* s = nullptr)
    {
        for (int a = 0; a < 3; ++a) ray.hit.point[a] = p[a];
        ray.level = depth;
        for (float& w : ray.weight) w = weight;
        return cache->lookup(colour, &ray, &st, 1.0f, m, s);
    }
};

const float here[3] = {0.3f, 0.3f, 0.3f};

}  // namespace

class TestAmbientCache : public QObject {
    Q_OBJECT
private slots:
    // Records live in the class of their depth (2 and deeper together); a lookup reads the
    // class of its own depth only.
    void depthClasses_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<float>("found");
        QTest::newRow("depth 0 reads class 0") << 0 << 1.0f;
        QTest::newRow("depth 1 reads class 1") << 1 << 2.0f;
        QTest::newRow("depth 2 reads the depth-5 record") << 2 << 3.0f;
        QTest::newRow("depth 7 too") << 7 << 3.0f;
    }
    void depthClasses()
    {
        QFETCH(int, depth);
        QFETCH(float, found);
        Fixture f;
        QVERIFY(f.add(record(here, 1.0f, 20.0f, 0.05f, 1.0f, 0)));
        QVERIFY(f.add(record(here, 2.0f, 20.0f, 0.05f, 1.0f, 1)));
        orvAmbient_record* deep = f.add(record(here, 3.0f, 20.0f, 0.05f, 1.0f, 5));
        QVERIFY(deep);
        QCOMPARE(deep->depth, 2);
        float c[3];
        QVERIFY(f.lookup(here, depth, 1.0f, c));
        for (float v : c) QVERIFY2(std::fabs(v - found * 1.001f) < 1e-4f, qPrintable(QString::number(v)));
    }

    // Records of a weight at or below weight / ((depth + 1) · 1.8) are not used, however close.
    void weightFloor_data()
    {
        QTest::addColumn<float>("recordWeight");
        QTest::addColumn<float>("rayWeight");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("found");
        QTest::newRow("below the floor at depth 0") << 0.3f << 1.0f << 0 << false;
        QTest::newRow("above it at depth 1") << 0.3f << 1.0f << 1 << true;
        QTest::newRow("a lighter ray lowers it") << 0.3f << 0.5f << 0 << true;
        QTest::newRow("the floor's weight is at least 0.05") << 0.02f << 0.01f << 0 << false;
        QTest::newRow("just above 0.05 / 1.8") << 0.03f << 0.01f << 0 << true;
    }
    void weightFloor()
    {
        QFETCH(float, recordWeight);
        QFETCH(float, rayWeight);
        QFETCH(int, depth);
        QFETCH(bool, found);
        Fixture f;
        QVERIFY(f.add(record(here, 1.0f, 20.0f, 0.05f, recordWeight, depth)));
        float c[3];
        QCOMPARE(f.lookup(here, depth, rayWeight, c), found);
    }

    // With uncached indirect light the box is empty: nothing is filed, every lookup misses.
    void uncachedMode()
    {
        Fixture f(true);
        QVERIFY(!f.add(record(here, 1.0f, 20.0f, 0.05f, 1.0f, 0)));
        QVERIFY(f.cache->empty());
        float c[3] = {9, 9, 9};
        QVERIFY(!f.lookup(here, 0, 1.0f, c));
        QCOMPARE(c[0], 0.0f);
        // Outside the box of a normal cache a record is dropped the same way.
        Fixture g;
        const float outside[3] = {2.0f, 0.5f, 0.5f};
        QVERIFY(!g.add(record(outside, 1.0f, 20.0f, 0.05f, 1.0f, 0)));
        QVERIFY(g.cache->empty());
    }

    // A small record sits in a deep cell, a large one in a coarse cell. At depth > 0 a lookup
    // that has found enough weight in the deep cell stops there; at depth 0 it always
    // reads the coarser cells too.
    void earlyStopOnlyBelowTheCamera_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<float>("expected");
        QTest::addColumn<int>("nodes");
        QTest::newRow("depth 0 blends both") << 0 << 2.0f << 2;
        QTest::newRow("depth 1 stops at the deep cell") << 1 << 1.0f << 1;
    }
    void earlyStopOnlyBelowTheCamera()
    {
        QFETCH(int, depth);
        QFETCH(float, expected);
        QFETCH(int, nodes);
        Fixture f;
        QVERIFY(f.add(record(here, 1.0f, 1000.0f, 0.001f, 1.0f, depth)));   // small: deep cell
        QVERIFY(f.add(record(here, 3.0f, 5.0f, 0.2f, 1.0f, depth)));        // large: coarse cell
        float c[3];
        orvAmbient_lookup_stats stats;
        QVERIFY(f.lookup(here, depth, 1.0f, c, 1, &stats));
        QCOMPARE(stats.nodes_scanned, nodes);
        QVERIFY2(std::fabs(c[0] - expected * 1.001f) < 1e-3f, qPrintable(QString::number(c[0])));
    }

    void interpolation()
    {
        Fixture f;
        orvAmbient_record r = record(here, 1.0f, 20.0f, 0.05f, 1.0f, 0);
        r.translational[0] = -200.0f;   // red falls steeply along +x
        r.translational[3] = 10.0f;     // green rises
        QVERIFY(f.add(r));
        const float beside[3] = {here[0] + 0.01f, here[1], here[2]};
        float c[3];
        QVERIFY(f.lookup(beside, 0, 1.0f, c));
        QCOMPARE(c[0], 0.0f);                               // a negative channel is 0
        QVERIFY(std::fabs(c[1] - 1.1f * 1.001f) < 1e-4f);   // E + ∇·Δ
        QVERIFY(std::fabs(c[2] - 1.001f) < 1e-4f);
        // Too few records for the minimum asked for.
        QVERIFY(!f.lookup(beside, 0, 1.0f, c, 2));
        // Far beyond the reuse radius, or on a surface facing elsewhere: no record.
        const float far[3] = {here[0] + 0.2f, here[1], here[2]};
        QVERIFY(!f.lookup(far, 0, 1.0f, c));
        f.ray.hit.G[2] = 0.0, f.ray.hit.G[0] = 1.0;
        QVERIFY(!f.lookup(here, 0, 1.0f, c));
    }

    // Readers walk lists and children while writers file records: every lookup sees only
    // complete records (the values it returns are those the writers wrote).
    void lookupsWhileOthersInsert()
    {
        Fixture f;
        std::atomic<bool> done{false};
        std::atomic<int> bad{0}, hits{0};
        auto writer = [&](int seed) {
            for (int i = 0; i < 4000; ++i) {
                const float p[3] = {float((i * 37 + seed) % 1000) / 1000.0f, float((i * 91 + seed) % 1000) / 1000.0f,
                                    0.5f};
                orvAmbient_record* r = f.cache->new_record();
                *r = record(p, 2.0f, 50.0f, 0.02f, 1.0f, 0);
                f.cache->insert(r, 1.0f);
            }
        };
        auto reader = [&](int seed) {
            orvRay ray = f.ray;
            int k = seed;
            while (!done.load(std::memory_order_acquire)) {
                k = (k * 1103515245 + 12345) & 0x7fffffff;
                for (int a = 0; a < 2; ++a) ray.hit.point[a] = ((k >> (a * 10)) & 1023) / 1024.0;
                ray.hit.point[2] = 0.5;
                float c[3];
                if (f.cache->lookup(c, &ray, &f.st, 1.0f, 1)) {
                    hits.fetch_add(1);
                    if (!(std::fabs(c[0] - 2.002f) < 1e-3f)) bad.fetch_add(1);
                }
            }
        };
        std::vector<std::thread> threads;
        for (int i = 0; i < 3; ++i) threads.emplace_back(reader, i + 1);
        std::vector<std::thread> writers;
        for (int i = 0; i < 3; ++i) writers.emplace_back(writer, i * 7);
        for (auto& t : writers) t.join();
        done.store(true, std::memory_order_release);
        for (auto& t : threads) t.join();
        QCOMPARE(bad.load(), 0);
        QVERIFY(hits.load() > 0);
        QCOMPARE(f.cache->filed.load(), std::int64_t(12000));
    }
};

QTEST_GUILESS_MAIN(TestAmbientCache)
#include "test_ambient_cache.moc"
