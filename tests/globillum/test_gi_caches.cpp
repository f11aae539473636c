// The direct-light record cache and the GI sample octree: which records and samples a
// lookup may reuse, and the sample path that fills the octree on a miss.
#include <QtTest>

#include "globillum/orvGI_irradiance_cache.h"
#include "globillum/orvGI_sample_octree.h"
#include "globillum/orvGI_thread_state.h"
#include "globillum/orvPhoton_map.h"
#include "message_log.h"

#include <orv/ray.h>

#include <cmath>
#include <cstring>

namespace {

const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};

orvRay rayAt(const double* p, int level, float weight = 1.0f)
{
    orvRay r;
    std::memset(&r, 0, sizeof r);
    for (int a = 0; a < 3; ++a) r.hit.point[a] = p[a];
    r.hit.N[2] = r.hit.G[2] = 1.0;
    r.hit.distance = 1.0;
    r.level = level;
    for (float& w : r.weight) w = weight;
    return r;
}

void tilt(float cosine, float* n)
{
    n[0] = std::sqrt(1.0f - cosine * cosine);
    n[1] = 0.0f;
    n[2] = cosine;
}

}  // namespace

class TestGICaches : public QObject {
    Q_OBJECT
private slots:
    void directRecords_data()
    {
        QTest::addColumn<int>("identifier");
        QTest::addColumn<float>("cosine");
        QTest::addColumn<double>("height");   // of the hit above the record's plane
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("hit");
        QTest::addColumn<float>("value");
        QTest::newRow("same surface, secondary hit") << 7 << 1.0f << 0.0 << 1 << true << 0.25f;
        QTest::newRow("another shading context") << 8 << 1.0f << 0.0 << 1 << false << 0.0f;
        QTest::newRow("normal 0.96 apart") << 7 << 0.96f << 0.0 << 1 << true << 0.25f;
        QTest::newRow("normal 0.9 apart") << 7 << 0.9f << 0.0 << 1 << false << 0.0f;
        QTest::newRow("off the record's plane") << 7 << 1.0f << 0.004 << 1 << false << 0.0f;
        QTest::newRow("camera hit: found but black") << 7 << 1.0f << 0.0 << 0 << true << 0.0f;
    }
    void directRecords()
    {
        QFETCH(int, identifier);
        QFETCH(float, cosine);
        QFETCH(double, height);
        QFETCH(int, level);
        QFETCH(bool, hit);
        QFETCH(float, value);
        Message_log log;
        orvGI_irradiance_cache cache(lo, 1.0);
        orvGI_direct_record* r = cache.new_record();
        const float at[3] = {0.5f, 0.5f, 0.5f};
        std::memcpy(r->position, at, sizeof at);
        tilt(cosine, r->normal);
        r->radius2 = 0.01f * 0.01f;
        for (float& c : r->colour) c = 0.25f;
        r->context = nullptr;
        r->identifier = 7;
        cache.insert(r);
        const double p[3] = {0.503, 0.5, 0.5 + height};
        const orvRay ray = rayAt(p, level);
        int stats[4] = {0, 0, 0, 0};
        float c[3] = {9, 9, 9};
        QCOMPARE(cache.lookup(c, &ray, identifier, 0.01f, stats), hit);
        if (hit) QCOMPARE(c[0], value);
        QCOMPARE(stats[0] + stats[1] + stats[2], 1);
        QCOMPARE(stats[2], hit ? 0 : 1);
        QCOMPARE(stats[1], hit && level == 0 ? 1 : 0);
        QVERIFY(stats[3] >= 1);
        // Beyond the lookup radius nothing qualifies.
        const double far[3] = {0.52, 0.5, 0.5};
        const orvRay away = rayAt(far, 1);
        QVERIFY(!cache.lookup(c, &away, 7, 0.01f, stats));
    }

    void directRecordOutsideTheScene()
    {
        Message_log log;
        orvGI_irradiance_cache cache(lo, 1.0);
        orvGI_direct_record* r = cache.new_record();
        std::memset(r, 0, sizeof *r);
        r->position[0] = 1.5f;
        r->radius2 = 1e-4f;
        cache.insert(r);
        QCOMPARE(log.count("Sample at <1.5,0,0> is outside the scene??\n"), 1);
        const double p[3] = {0.99, 0, 0};
        const orvRay ray = rayAt(p, 1);
        float c[3];
        QVERIFY(!cache.lookup(c, &ray, 0, 0.5f, nullptr));
    }

    // Samples whose normals lie within a cosine of 0.95 of the hit's blend; a sample beyond
    // it is skipped.
    void sampleNormals_data()
    {
        QTest::addColumn<float>("cosine");
        QTest::addColumn<bool>("blended");
        QTest::newRow("0.96 apart: both") << 0.96f << true;
        QTest::newRow("0.94 apart: the far one is skipped") << 0.94f << false;
    }
    void sampleNormals()
    {
        QFETCH(float, cosine);
        QFETCH(bool, blended);
        orvGI_sample_octree octree(lo, hi);
        const float at[3] = {0.4f, 0.4f, 0.4f};
        for (int k = 0; k < 2; ++k) {
            orvGI_sample* s = octree.new_sample();
            std::memcpy(s->position, at, sizeof at);
            s->radius = 0.05f;
            tilt(k == 0 ? 1.0f : cosine, s->normal);
            for (float& c : s->colour) c = k == 0 ? 1.0f : 3.0f;
            QVERIFY(octree.insert(s));
        }
        const double p[3] = {0.4, 0.4, 0.4};
        const orvRay ray = rayAt(p, 2);
        float c[3];
        QCOMPARE(octree.lookup(c, &ray, 2, 0.1f), blended);
        QVERIFY(octree.lookup(c, &ray, 1, 0.1f));
        if (blended) {
            // Weights 100 (ε < 0.01) and 1 / √(2 - 2 cos).
            const double w2 = 1.0 / std::sqrt(2.0 - 2.0 * cosine);
            QVERIFY(std::fabs(c[0] - (100.0 + 3.0 * w2) / (100.0 + w2)) < 1e-3);
        } else {
            QCOMPARE(c[0], 1.0f);
        }
    }

    // The sample path fills the octree on a miss: with too few photons a sample is black with
    // the default radius, yet it is filed and reused. At depth 1 with weight above 0.1 two
    // samples must agree before a lookup is answered.
    void samplePath()
    {
        Message_log log;
        orvGI_thread_state st{};
        st.minimum_angle = 0.01f;
        st.quality = 0.3f;
        st.global_estimate_size = 50;
        st.camera_position[2] = 3.0f;
        orvGI_sample_octree octree(lo, hi);
        orvPhoton_map sparse(2, 50, 0.0f, 0);
        for (int i = 0; i < 2; ++i) {
            orvPhoton* ph = sparse.slot(i);
            std::memset(ph, 0, sizeof *ph);
            ph->position[0] = ph->position[1] = 0.5f;
            ph->position[2] = 0.5f + 0.001f * i;
            ph->power[0] = 1.0f;
            ph->normal[2] = 127;
            ph->direction[2] = -127;
            ph->projection = 1.0f;
        }
        sparse.commit(0, 2, 1.0f);
        sparse.build(nullptr, "global");
        const double p[3] = {0.5, 0.5, 0.5};
        orvRay ray = rayAt(p, 1, 0.5f);
        float c[3] = {9, 9, 9}, probe[3];
        orvGI_sample_path(c, &ray, &octree, &sparse, &st, 0.05f);
        QCOMPARE(c[0], 0.0f);
        QVERIFY(octree.lookup(probe, &ray, 1, 0.2f));
        QVERIFY(!octree.lookup(probe, &ray, 2, 0.2f));
        // The default radius: distance to the camera × minimum angle × 2.
        orvGI_sample s;
        orvGI_sample_compute(&ray, &sparse, &st, &s, 0.05f, 0.2f);
        QVERIFY(std::fabs(s.radius - std::sqrt(6.75f) * 0.01f * 2.0f) < 1e-6f);
        QCOMPARE(s.colour[0], 0.0f);
        // A second sample is made, after which two are found.
        orvGI_sample_path(c, &ray, &octree, &sparse, &st, 0.05f);
        QVERIFY(octree.lookup(probe, &ray, 2, 0.2f));
        // A camera-level path (depth 0) needs one sample only: it answers from the octree.
        orvRay primary = rayAt(p, 0, 1.0f);
        c[0] = 9;
        orvGI_sample_path(c, &primary, &octree, &sparse, &st, 0.05f);
        QCOMPARE(c[0], 0.0f);
        QVERIFY(!octree.lookup(probe, &ray, 3, 0.2f));
    }
};

QTEST_GUILESS_MAIN(TestGICaches)
#include "test_gi_caches.moc"
