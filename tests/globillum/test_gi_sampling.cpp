// Hemisphere sampling strategies and ambient records: the grid sizes, the irradiance and
// gradients each strategy gives under known radiance, and the record's radius limits.
#include <QtTest>

#include "globillum/orvGI_sampling.h"
#include "globillum/orvGI_thread_state.h"

#include <orv/ray.h>

#include <cmath>
#include <cstring>

namespace {

struct Sky {
    float L[3] = {1, 1, 1};
    double cone_cos = -2.0;     // radiance only within this cosine of the normal (-2: everywhere)
    double normal[3] = {0, 0, 1};
    double distance = 2.0;
    bool miss_outside = false;  // outside the cone nothing is hit (instead of a black surface)
    int calls = 0;
};

bool skyGather(void* context, orvRay*, const double*, const double* d, bool, float* radiance, double* distance,
               double* path)
{
    auto* s = static_cast<Sky*>(context);
    ++s->calls;
    const double c = d[0] * s->normal[0] + d[1] * s->normal[1] + d[2] * s->normal[2];
    *distance = *path = s->distance;
    if (c < 0.0) return false;
    const bool lit = c >= s->cone_cos;
    if (!lit && s->miss_outside) return false;
    for (int a = 0; a < 3; ++a) radiance[a] = lit ? s->L[a] : 0.0f;
    return true;
}

// A ceiling at height h over the hit, of radiance L where x > 0 and black where x < 0.
struct Half_ceiling {
    double h = 1.0;
    float L = 1.0f;
};

bool ceilingGather(void* context, orvRay* ray, const double* origin, const double* d, bool, float* radiance,
                   double* distance, double* path)
{
    auto* c = static_cast<Half_ceiling*>(context);
    const double* o = origin ? origin : ray->hit.point;
    if (d[2] <= 0.0) return false;
    const double t = (c->h - o[2]) / d[2];
    *distance = *path = t;
    const float v = o[0] + t * d[0] > 0.0 ? c->L : 0.0f;
    radiance[0] = radiance[1] = radiance[2] = v;
    return true;
}

struct Fixture {
    orvRay ray{};
    orvGI_thread_state st{};
    Fixture()
    {
        std::memset(&ray, 0, sizeof ray);
        ray.hit.distance = 3.0;
        ray.hit.N[2] = ray.hit.G[2] = 1.0;
        for (float& w : ray.weight) w = 1.0f;
        st.quality = 0.3f;
        st.inverse_quality = 1.0f / st.quality;
        st.minimum_angle = 0.001f;
        st.spacing_factor = 40.0f;
        st.pixel_tangent = 0.001f;
        st.camera_position[2] = 3.0f;
    }
};

orvGI_sampling_kind kindOf(int k) { return static_cast<orvGI_sampling_kind>(k); }

}  // namespace

class TestGISampling : public QObject {
    Q_OBJECT
private slots:
    void gridSize_data()
    {
        QTest::addColumn<float>("weight");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("budget");
        QTest::addColumn<int>("ntheta");
        QTest::addColumn<int>("nphi");
        QTest::newRow("B 250 at depth 0") << 1.0f << 0 << 250 << 8 << 24;
        QTest::newRow("B 20 at depth 3: both minimums") << 1.0f << 3 << 20 << 4 << 8;
        QTest::newRow("odd sizes are raised") << 1.0f << 0 << 160 << 8 << 22;
        QTest::newRow("weight above 1 counts as 1") << 4.0f << 0 << 250 << 8 << 24;
        QTest::newRow("weight enters by its fourth root") << 0.0625f << 0 << 1000 << 8 << 24;
    }
    void gridSize()
    {
        QFETCH(float, weight);
        QFETCH(int, depth);
        QFETCH(int, budget);
        QFETCH(int, ntheta);
        QFETCH(int, nphi);
        int nt = 0, np = 0;
        orvGI_grid_size(weight, depth, budget, &nt, &np);
        QCOMPARE(nt, ntheta);
        QCOMPARE(np, nphi);
    }

    void constantRadiance_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("refinement");
        using K = orvGI_sampling_kind;
        QTest::newRow("adaptive") << int(K::ADAPTIVE) << 300;
        QTest::newRow("adaptive without refinement") << int(K::ADAPTIVE) << 0;
        QTest::newRow("adaptive1") << int(K::ADAPTIVE1) << 300;
        QTest::newRow("approximate") << int(K::APPROXIMATE) << 300;
        QTest::newRow("regular") << int(K::REGULAR) << 0;
        QTest::newRow("regular2") << int(K::REGULAR2) << 0;
        QTest::newRow("importance without photons") << int(K::IMPORTANCE) << 300;
    }
    // Under constant radiance L every strategy gives irradiance π·L and no gradients.
    void constantRadiance()
    {
        QFETCH(int, kind);
        QFETCH(int, refinement);
        Fixture f;
        Sky sky;
        sky.L[0] = 0.5f, sky.L[1] = 1.0f, sky.L[2] = 2.0f;
        orvGI_sampling s(kindOf(kind), 200, refinement);
        s.gather = skyGather;
        s.gather_context = &sky;
        orvAmbient_record r{};
        orvGI_compute_record(&s, &f.ray, &f.st, &r);
        for (int c = 0; c < 3; ++c) {
            const double E = r.irradiance[c] * 3.1415925635897;
            QVERIFY2(std::fabs(E - M_PI * sky.L[c]) < 1e-4 * M_PI * sky.L[c], qPrintable(QString::number(E)));
        }
        for (int k = 0; k < 9; ++k) {
            QVERIFY2(std::fabs(r.translational[k]) < 1e-5f, qPrintable(QString::number(r.translational[k])));
            QVERIFY2(std::fabs(r.rotational[k]) < 1e-5f, qPrintable(QString::number(r.rotational[k])));
        }
        QCOMPARE(r.depth, 0);
        QCOMPARE(r.marker, 0.0f);
        QVERIFY(r.inverse_radius > 0.0f);
        // No more gathering rays than the cells, the refinement and the back ray ask for.
        QVERIFY(sky.calls <= 8 * 22 * 2 + 2 * std::max(0, refinement - 200) + 2);
    }

    void conePatch_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("refinement");
        QTest::addColumn<bool>("missOutside");
        using K = orvGI_sampling_kind;
        QTest::newRow("adaptive, refined") << int(K::ADAPTIVE) << 600 << false;
        QTest::newRow("adaptive, refined, nothing hit outside") << int(K::ADAPTIVE) << 600 << true;
        QTest::newRow("adaptive1, refined") << int(K::ADAPTIVE1) << 600 << false;
        QTest::newRow("adaptive1, refined, nothing hit outside") << int(K::ADAPTIVE1) << 600 << true;
        QTest::newRow("regular") << int(K::REGULAR) << 0 << false;
        QTest::newRow("regular2") << int(K::REGULAR2) << 0 << false;
        QTest::newRow("regular2, nothing hit outside") << int(K::REGULAR2) << 0 << true;
        QTest::newRow("regular, nothing hit outside") << int(K::REGULAR) << 0 << true;
    }
    // A bright cone of half-angle α around the normal gives E = π L sin²α; refinement puts
    // its extra rays where the cells disagree without pulling the mean away from it.
    void conePatch()
    {
        QFETCH(int, kind);
        QFETCH(int, refinement);
        QFETCH(bool, missOutside);
        Fixture f;
        Sky sky;
        sky.miss_outside = missOutside;
        const double alpha = 30.0 * M_PI / 180.0;
        sky.cone_cos = std::cos(alpha);
        orvGI_sampling s(kindOf(kind), 400, refinement);
        s.gather = skyGather;
        s.gather_context = &sky;
        double sum = 0.0;
        const int records = 40;
        for (int i = 0; i < records; ++i) {
            // Different pixels draw different streams.
            orvThread_state thread{};
            thread.pixel_x = i * 7;
            thread.pixel_y = i * 3;
            thread.random.seed(i + 1);
            f.ray.thread = &thread;
            orvAmbient_record r{};
            orvGI_compute_record(&s, &f.ray, &f.st, &r);
            sum += r.irradiance[0] * 3.1415925635897;
            f.ray.thread = nullptr;
        }
        const double expected = M_PI * std::sin(alpha) * std::sin(alpha);
        const double mean = sum / records;
        QVERIFY2(std::fabs(mean - expected) < 0.03 * expected,
                 qPrintable(QString("%1 against %2").arg(mean).arg(expected)));
    }

    void halfCeiling_data()
    {
        QTest::addColumn<int>("kind");
        using K = orvGI_sampling_kind;
        QTest::newRow("adaptive") << int(K::ADAPTIVE);
        QTest::newRow("regular") << int(K::REGULAR);
        QTest::newRow("regular2") << int(K::REGULAR2);
    }
    // Under the edge of a half-lit ceiling the hit sees it with form factor
    // F(x) = (1 + x / sqrt(x² + h²)) / 2, so the cache's record holds E = π L / 2 and
    // dE/dx = π L / (2h): the gradient must be on the scale of the irradiance it corrects.
    void halfCeiling()
    {
        QFETCH(int, kind);
        Fixture f;
        f.st.spacing_factor = 1000.0f;
        Half_ceiling ceiling;
        orvGI_sampling s(kindOf(kind), 3000, 0);
        s.gather = ceilingGather;
        s.gather_context = &ceiling;
        orvThread_state thread{};
        thread.pixel_x = 5;
        thread.pixel_y = 9;
        thread.random.seed(3);
        f.ray.thread = &thread;
        orvAmbient_record r{};
        orvGI_compute_record(&s, &f.ray, &f.st, &r);
        orvGI_record_to_irradiance(&r);
        f.ray.thread = nullptr;
        const double E = M_PI * ceiling.L / 2.0, dEdx = M_PI * ceiling.L / (2.0 * ceiling.h);
        QVERIFY2(std::fabs(r.irradiance[0] - E) < 0.02 * E, qPrintable(QString::number(r.irradiance[0])));
        QVERIFY2(std::fabs(r.translational[0] - dEdx) < 0.05 * dEdx,
                 qPrintable(QString("%1 against %2").arg(r.translational[0]).arg(dEdx)));
        // Along the edge and out of the surface nothing changes.
        QVERIFY2(std::fabs(r.translational[1]) < 0.05 * dEdx, qPrintable(QString::number(r.translational[1])));
    }
};

QTEST_GUILESS_MAIN(TestGISampling)
#include "test_gi_sampling.moc"
