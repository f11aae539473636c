// Environment light: the lat-long mapping and rotation, densities (plain and for a surface's
// normal) that integrate to one and match their samples, and a diffuse white furnace where
// importance-sampled and uniformly sampled environment light give the same irradiance.
#include <QtTest>

#include "environment/env_map.h"
#include "image/image_io.h"

#include <orv/codes.h>

#include <random>
#include <vector>

namespace {

// A sky: dim ground, brighter zenith and a small hot sun at u 0.3, v_top 0.3.
orvImage* skyImage(int w, int h)
{
    orvImage* img = orv_image_create_rgb_float(w, h);
    float* p = static_cast<float*>(img->pixels);
    for (int row = 0; row < h; ++row) {
        const int top = h - 1 - row;
        for (int x = 0; x < w; ++x) {
            const float v = (top + 0.5f) / h;
            float r = v < 0.5f ? 0.4f + 0.6f * (0.5f - v) : 0.05f, g = r * 0.9f, b = r * 1.2f;
            if (std::abs(x - int(0.3f * w)) <= 1 && std::abs(top - int(0.3f * h)) <= 1) r = g = b = 60.0f;
            float* px = p + (std::size_t(row) * w + x) * 3;
            px[0] = r; px[1] = g; px[2] = b;
        }
    }
    return img;
}

orvV3 uniformSphere(float u1, float u2)
{
    const float z = 1 - 2 * u1, r = std::sqrt(std::max(0.0f, 1 - z * z)), phi = 2 * ORV_PI * u2;
    return {r * std::cos(phi), r * std::sin(phi), z};
}

}  // namespace

class TestEnvironment : public QObject {
    Q_OBJECT

private slots:
    void directions_map_to_texels_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<float>("z");
        QTest::addColumn<float>("u");
        QTest::addColumn<float>("v");
        QTest::newRow("zenith is the top row") << 0.0f << 1.0f << 0.0f << -1.0f << 0.0f;  // any u at a pole
        QTest::newRow("-Z is the left edge") << 0.0f << 0.0f << -1.0f << 0.0f << 0.5f;
        QTest::newRow("+X a quarter in") << 1.0f << 0.0f << 0.0f << 0.25f << 0.5f;
        QTest::newRow("+Z the middle") << 0.0f << 0.0f << 1.0f << 0.5f << 0.5f;
        QTest::newRow("nadir is the bottom row") << 0.0f << -1.0f << 0.0f << -1.0f << 1.0f;
    }
    void directions_map_to_texels()
    {
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(float, z);
        QFETCH(float, u);
        QFETCH(float, v);
        float gu, gv;
        orv_env_direction_to_uv({x, y, z}, &gu, &gv);
        QVERIFY((u < 0 || std::fabs(gu - u) < 1e-6f) && std::fabs(gv - v) < 1e-6f);
        // And back, for random directions.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        for (int i = 0; i < 1000; ++i) {
            const orvV3 d = uniformSphere(uni(rng), uni(rng));
            orv_env_direction_to_uv(d, &gu, &gv);
            QVERIFY(orv_length(orv_env_uv_to_direction(gu, gv) - d) < 1e-5f);
        }
    }

    void rotation_turns_about_up()
    {
        // One bright texel at u 0.25 (+X in the image); turned by 90° it lights world −Z.
        std::unique_ptr<orvImage, void (*)(orvImage*)> img(orv_image_create_rgb_float(64, 32), orv_image_destroy);
        float* p = static_cast<float*>(img->pixels);
        const int x = 16, row = 15;  // v_top = 16.5 / 32 ≈ the horizon
        for (int c = 0; c < 3; ++c) p[(row * 64 + x) * 3 + c] = 10.0f;
        orvEnv_map map;
        QCOMPARE(orv_env_map_build(img.get(), 0.0f, &map), ORV_OK);
        const orvV3 unrotated = orv_env_uv_to_direction(16.5f / 64, 16.5f / 32);
        QVERIFY(orv_env_radiance(map, unrotated).x > 9.9f);
        orv_env_map_set_rotation(&map, ORV_PI / 2);
        const orvV3 turned = orv_env_to_world(map, unrotated);
        QVERIFY(turned.z < -0.99f && std::fabs(turned.x) < 0.05f);
        QVERIFY(orv_env_radiance(map, turned).x > 9.9f);
        QVERIFY(orv_env_radiance(map, unrotated).x < 1e-6f);
        // The density turns with it.
        QVERIFY(orv_env_pdf(map, turned) > 100 * orv_env_pdf(map, {0, 0, 1}));
    }

    void density_integrates_to_one_and_matches_samples()
    {
        std::unique_ptr<orvImage, void (*)(orvImage*)> img(skyImage(64, 32), orv_image_destroy);
        orvEnv_map map;
        QCOMPARE(orv_env_map_build(img.get(), 0.7f, &map), ORV_OK);
        // ∫ pdf dω over the sphere, on a grid finer than the texels.
        const int nt = 512, np = 1024;
        double sum = 0.0;
        for (int i = 0; i < nt; ++i)
            for (int j = 0; j < np; ++j) {
                const float ct = 1 - 2 * (i + 0.5f) / nt, st = std::sqrt(1 - ct * ct);
                const float phi = 2 * ORV_PI * (j + 0.5f) / np;
                sum += orv_env_pdf(map, {st * std::cos(phi), ct, st * std::sin(phi)});
            }
        const double integral = sum * (2.0 / nt) * (2 * M_PI / np);
        QVERIFY2(std::fabs(integral - 1.0) < 5e-3, qPrintable(QString::number(integral)));

        std::mt19937 rng(5);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        int sun = 0;
        for (int i = 0; i < 20000; ++i) {
            orvV3 d;
            float pdf = 0;
            QVERIFY(orv_env_sample(map, uni(rng), uni(rng), &d, &pdf));
            QVERIFY(std::fabs(orv_length(d) - 1.0f) < 1e-5f);
            const float again = orv_env_pdf(map, d);
            QVERIFY2(std::fabs(pdf - again) <= 1e-3f * pdf, qPrintable(QString("%1 vs %2").arg(pdf).arg(again)));
            sun += orv_env_radiance(map, d).x > 10.0f;
        }
        QVERIFY(sun > 2000);  // the hot spot gets its share
    }

    // Each texel is drawn as often as its weight says, and anywhere inside it: a chi-square
    // over the texels of a small sky, and the sub-texel positions spread over both halves.
    void texels_are_drawn_in_proportion_to_their_weight()
    {
        std::unique_ptr<orvImage, void (*)(orvImage*)> img(skyImage(16, 8), orv_image_destroy);
        orvEnv_map map;
        QCOMPARE(orv_env_map_build(img.get(), 0.0f, &map), ORV_OK);
        const int w = map.width, h = map.height, n = 400000;
        std::vector<int> count(std::size_t(w) * h, 0);
        int left = 0, top = 0;
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        for (int i = 0; i < n; ++i) {
            orvV3 d;
            float pdf = 0;
            QVERIFY(orv_env_sample(map, uni(rng), uni(rng), &d, &pdf));
            float u, v;
            orv_env_direction_to_uv(d, &u, &v);
            const int x = std::min(int(u * w), w - 1), y = std::min(int(v * h), h - 1);
            ++count[std::size_t(y) * w + x];
            left += u * w - x < 0.5f;
            top += v * h - y < 0.5f;
        }
        double total = 0.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) total += orv_env_texel_weight(map, x, y);
        double chi2 = 0.0;
        for (std::size_t i = 0; i < count.size(); ++i) {
            const double expected = n * orv_env_texel_weight(map, int(i % w), int(i / w)) / total;
            if (expected > 0.0) chi2 += (count[i] - expected) * (count[i] - expected) / expected;
            else QCOMPARE(count[i], 0);
        }
        // 127 degrees of freedom: the 99.9 % point is about 181.
        QVERIFY2(chi2 < 181.0, qPrintable(QString::number(chi2)));
        QVERIFY(std::abs(left - n / 2) < n / 50);
        QVERIFY(std::abs(top - n / 2) < n / 50);
    }

    // A white Lambert surface with normal n under the sky: irradiance/π estimated by drawing
    // from the environment's density and by uniform sphere sampling agree.
    void furnace_importance_and_uniform_agree_data()
    {
        QTest::addColumn<float>("nx");
        QTest::addColumn<float>("ny");
        QTest::addColumn<float>("nz");
        // The largest standard error of the density for the normal against the plain one.
        QTest::addColumn<double>("gain");
        QTest::newRow("up") << 0.0f << 1.0f << 0.0f << 0.9;
        QTest::newRow("towards the sun") << 0.4f << 0.6f << -0.7f << 0.9;
        QTest::newRow("sideways") << 1.0f << 0.0f << 0.0f << 0.85;
        QTest::newRow("down") << 0.0f << -1.0f << 0.0f << 0.3;
    }
    void furnace_importance_and_uniform_agree()
    {
        QFETCH(float, nx);
        QFETCH(float, ny);
        QFETCH(float, nz);
        const orvV3 n = orv_normalize({nx, ny, nz});
        std::unique_ptr<orvImage, void (*)(orvImage*)> img(skyImage(128, 64), orv_image_destroy);
        orvEnv_map map;
        QCOMPARE(orv_env_map_build(img.get(), 0.4f, &map), ORV_OK);
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);

        enum Strategy { Uniform, Plain, Facing };
        auto estimate = [&](Strategy strategy, int count, double* stderr_out) {
            double sum = 0.0, sq = 0.0;
            for (int i = 0; i < count; ++i) {
                orvV3 d;
                float pdf;
                if (strategy == Plain) {
                    if (!orv_env_sample(map, uni(rng), uni(rng), &d, &pdf)) continue;
                } else if (strategy == Facing) {
                    if (!orv_env_sample_cosine(map, n, uni(rng), uni(rng), &d, &pdf)) continue;
                } else {
                    d = uniformSphere(uni(rng), uni(rng));
                    pdf = 1.0f / (4 * ORV_PI);
                }
                const double value = orv_luminance(orv_env_radiance(map, d)) *
                                     std::max(0.0f, orv_dot(d, n)) * ORV_INV_PI / pdf;
                sum += value;
                sq += value * value;
            }
            const double mean = sum / count;
            *stderr_out = std::sqrt(std::max(0.0, sq / count - mean * mean) / count);
            return mean;
        };
        double eImp, eUni, eFac;
        const double imp = estimate(Plain, 200000, &eImp);
        const double fac = estimate(Facing, 200000, &eFac);
        const double uni_ = estimate(Uniform, 2000000, &eUni);
        const double sigma = std::sqrt(eImp * eImp + eUni * eUni);
        QVERIFY2(std::fabs(imp - uni_) < 4 * sigma && std::fabs(imp - uni_) < 0.02 * uni_,
                 qPrintable(QString("importance %1 ± %2, uniform %3 ± %4").arg(imp).arg(eImp).arg(uni_).arg(eUni)));
        // The density for the normal leaves out only what cannot light the surface.
        const double sigmaFacing = std::sqrt(eFac * eFac + eUni * eUni);
        QVERIFY2(std::fabs(fac - uni_) < 4 * sigmaFacing && std::fabs(fac - uni_) < 0.02 * uni_,
                 qPrintable(QString("facing %1 ± %2, uniform %3 ± %4").arg(fac).arg(eFac).arg(uni_).arg(eUni)));
        // Importance sampling must pay off where the sun is in view, and the cosine wherever
        // much of the light is behind the surface.
        if (ny > 0.5f && nz < 0) QVERIFY(eImp < eUni);
        QFETCH(double, gain);
        QVERIFY2(eFac < gain * eImp, qPrintable(QString("facing ± %1, plain ± %2").arg(eFac).arg(eImp)));
    }

    // The density for a normal is what its draws do: a chi-square over the texels of a sky
    // (expected counts from the density, constant in u, v inside a texel; on a large map
    // over the blocks of texels the draws pick, inside which it is constant), nothing drawn
    // where the density is 0, reported densities equal to the evaluated ones, and a total
    // of one.
    void facing_draws_match_their_density_data()
    {
        QTest::addColumn<float>("nx");
        QTest::addColumn<float>("ny");
        QTest::addColumn<float>("nz");
        QTest::addColumn<int>("width");
        QTest::newRow("up") << 0.0f << 1.0f << 0.0f << 96;
        QTest::newRow("towards the sun") << 0.4f << 0.6f << -0.7f << 96;
        QTest::newRow("sideways") << 1.0f << 0.0f << 0.0f << 96;
        QTest::newRow("away from the sun") << -0.3f << -0.2f << 0.9f << 96;
        QTest::newRow("down") << 0.0f << -1.0f << 0.0f << 96;
        QTest::newRow("large map, up") << 0.0f << 1.0f << 0.0f << 1024;
        QTest::newRow("large map, towards the sun") << 0.4f << 0.6f << -0.7f << 1024;
        QTest::newRow("large map, sideways") << 1.0f << 0.0f << 0.0f << 1024;
    }
    void facing_draws_match_their_density()
    {
        QFETCH(float, nx);
        QFETCH(float, ny);
        QFETCH(float, nz);
        QFETCH(int, width);
        const orvV3 n = orv_normalize({nx, ny, nz});
        std::unique_ptr<orvImage, void (*)(orvImage*)> img(skyImage(width, width / 2), orv_image_destroy);
        orvEnv_map map;
        QCOMPARE(orv_env_map_build(img.get(), 0.4f, &map), ORV_OK);
        // A large map is drawn in blocks: the cells of the count are those.
        if (width > 512) QVERIFY(map.step > 1);
        const int w = map.width / map.step, h = map.height / map.step, draws = 1000000;
        std::vector<double> expected(std::size_t(w) * h, 0.0);
        double total = 0.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float v = (y + 0.5f) / h;
                const orvV3 d = orv_env_to_world(map, orv_env_uv_to_direction((x + 0.5f) / w, v));
                const double p = orv_env_pdf_cosine(map, n, d) * 2.0 * M_PI * M_PI * std::sin(v * M_PI) / (double(w) * h);
                expected[std::size_t(y) * w + x] = p;
                total += p;
            }
        QVERIFY2(std::fabs(total - 1.0) < 1e-3, qPrintable(QString("density sums to %1").arg(total)));
        std::vector<int> count(expected.size(), 0);
        std::mt19937 rng(23);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        int mismatches = 0, behind = 0;
        for (int i = 0; i < draws; ++i) {
            orvV3 d;
            float pdf = 0;
            QVERIFY(orv_env_sample_cosine(map, n, uni(rng), uni(rng), &d, &pdf));
            const float again = orv_env_pdf_cosine(map, n, d);
            if (std::fabs(again - pdf) > 1e-3f * pdf) ++mismatches;
            float u, v;
            orv_env_direction_to_uv(orv_env_from_world(map, d), &u, &v);
            ++count[std::size_t(std::min(int(v * h), h - 1)) * w + std::min(int(u * w), w - 1)];
            // Cells wholly behind the surface are never drawn; only those at the horizon are.
            if (orv_dot(d, n) < -0.75f) ++behind;
        }
        // Bins expected fewer than 5 times are pooled into one.
        double chi2 = 0.0, pooledExpected = 0.0, pooledCount = 0.0;
        int bins = 0;
        for (std::size_t i = 0; i < count.size(); ++i) {
            const double e = expected[i] * draws;
            if (expected[i] == 0.0) {
                QCOMPARE(count[i], 0);
            } else if (e < 5.0) {
                pooledExpected += e;
                pooledCount += count[i];
            } else {
                chi2 += (count[i] - e) * (count[i] - e) / e;
                ++bins;
            }
        }
        if (pooledExpected > 0.0) {
            chi2 += (pooledCount - pooledExpected) * (pooledCount - pooledExpected) / pooledExpected;
            ++bins;
        }
        // Far above the 99.9 % point for these degrees of freedom only when draws and density differ.
        const double dof = bins - 1, limit = dof + 5.0 * std::sqrt(2.0 * dof);
        QVERIFY2(chi2 < limit, qPrintable(QString("chi-square %1 over %2 bins, limit %3").arg(chi2).arg(bins).arg(limit)));
        QVERIFY2(mismatches < draws / 1000, qPrintable(QString("%1 reported densities differ").arg(mismatches)));
        QCOMPARE(behind, 0);
    }

    // Draws for a normal follow light × cos⁺ closely, so the light a surface receives has
    // little variance per draw, on the faces of a box under the sky: well under that of draws
    // that follow the light alone, and under limits that weighing each cell by the largest
    // cos⁺ the bin's normals can have towards it (0.48, 0.60, 0.66 and 0.61 here) does not reach.
    void facing_draws_follow_light_times_cosine_data()
    {
        QTest::addColumn<float>("nx");
        QTest::addColumn<float>("ny");
        QTest::addColumn<float>("nz");
        QTest::addColumn<double>("limit");
        QTest::newRow("top") << 0.0f << 1.0f << 0.0f << 0.46;
        QTest::newRow("front") << 0.0f << 0.0f << 1.0f << 0.35;
        QTest::newRow("side") << 1.0f << 0.0f << 0.0f << 0.62;
        QTest::newRow("towards the sun") << 0.4f << 0.6f << -0.7f << 0.53;
    }
    void facing_draws_follow_light_times_cosine()
    {
        QFETCH(float, nx);
        QFETCH(float, ny);
        QFETCH(float, nz);
        QFETCH(double, limit);
        const orvV3 n = orv_normalize({nx, ny, nz});
        std::unique_ptr<orvImage, void (*)(orvImage*)> img(skyImage(256, 128), orv_image_destroy);
        orvEnv_map map;
        QCOMPARE(orv_env_map_build(img.get(), 0.4f, &map), ORV_OK);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        const int draws = 200000;
        // Relative standard deviation of L cos⁺ / π / pdf over the draws of one distribution.
        auto spread = [&](bool facing) {
            double sum = 0.0, squares = 0.0;
            for (int i = 0; i < draws; ++i) {
                orvV3 d;
                float pdf = 0.0f;
                const bool drawn = facing ? orv_env_sample_cosine(map, n, uni(rng), uni(rng), &d, &pdf)
                                          : orv_env_sample(map, uni(rng), uni(rng), &d, &pdf);
                const double x = drawn ? orv_env_radiance(map, d).y * std::max(0.0f, orv_dot(d, n)) * ORV_INV_PI / pdf : 0.0;
                sum += x;
                squares += x * x;
            }
            const double mean = sum / draws;
            return std::sqrt(std::max(0.0, squares / draws - mean * mean)) / mean;
        };
        const double facing = spread(true), plain = spread(false);
        QVERIFY2(facing < limit && facing < 0.7 * plain,
                 qPrintable(QString("relative spread per draw %1 (limit %2), light alone %3").arg(facing).arg(limit).arg(plain)));
    }

    void uniform_environment_gives_its_radiance()
    {
        std::unique_ptr<orvImage, void (*)(orvImage*)> img(orv_image_create_rgb_float(32, 16), orv_image_destroy);
        float* p = static_cast<float*>(img->pixels);
        for (int i = 0; i < 32 * 16 * 3; ++i) p[i] = 2.5f;
        orvEnv_map map;
        QCOMPARE(orv_env_map_build(img.get(), 0.0f, &map), ORV_OK);
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        const orvV3 n = orv_normalize({0.3f, 0.5f, 0.8f});
        double sum = 0.0;
        const int count = 400000;
        for (int i = 0; i < count; ++i) {
            orvV3 d;
            float pdf;
            QVERIFY(orv_env_sample(map, uni(rng), uni(rng), &d, &pdf));
            sum += orv_env_radiance(map, d).y * std::max(0.0f, orv_dot(d, n)) * ORV_INV_PI / pdf;
        }
        QVERIFY2(std::fabs(sum / count - 2.5) < 0.01 * 2.5, qPrintable(QString::number(sum / count)));
    }

    void black_or_missing_image_has_nothing_to_sample()
    {
        std::unique_ptr<orvImage, void (*)(orvImage*)> img(orv_image_create_rgb_float(8, 4), orv_image_destroy);
        orvEnv_map map;
        QCOMPARE(orv_env_map_build(img.get(), 0.0f, &map), ORV_OK);
        orvV3 d;
        float pdf = -1;
        QVERIFY(!orv_env_sample(map, 0.5f, 0.5f, &d, &pdf));
        QCOMPARE(orv_env_pdf(map, {0, 1, 0}), 0.0f);
        QVERIFY(!orv_env_sample_cosine(map, {0, 1, 0}, 0.5f, 0.5f, &d, &pdf));
        QCOMPARE(orv_env_pdf_cosine(map, {0, 1, 0}, {0, 1, 0}), 0.0f);
        QCOMPARE(orv_env_map_build(nullptr, 0.0f, &map), ORV_ERR_ARGUMENT);
    }
};

QTEST_APPLESS_MAIN(TestEnvironment)
#include "test_environment.moc"
