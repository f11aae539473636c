// Light kernels: a point light of P watts (or lumens) delivers P / (4π d²) and half its
// power to an infinite plane beneath it; a mesh light draws points uniformly by area and
// its radiance gives back its power; the IES reader finds a profile's peak where the file
// puts it, follows the file's symmetry, and fails cleanly, naming file and line, on
// truncated and garbage files.
#include <QtTest>

#include "lights/ies.h"
#include "lights/mesh_light.h"
#include "lights/point_light.h"
#include "shading/bsdf/bsdf.h"

#include <fstream>
#include <random>
#include <sstream>

namespace {

// Returns an empty array when the file cannot be opened, so a missing fixture shows up as a
// failure in the test that uses it.
QByteArray fixture(const char* name)
{
    QFile f(QString(PRISMEL_TEST_DATA) + "/ies/" + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The length is passed explicitly, so text containing a zero byte reaches the parser whole. The
// name is only a label that error messages start with; no file is opened.
int parse(const QByteArray& text, orvIes_profile* p, std::string* error, const char* name = "lamp.ies")
{
    return orv_ies_parse(text.constData(), size_t(text.size()), name, p, error);
}

}  // namespace

class TestLights : public QObject {
    Q_OBJECT

private slots:
    void point_light_irradiance_falls_with_distance_squared_data()
    {
        QTest::addColumn<float>("power");
        QTest::addColumn<bool>("lumen");
        QTest::addColumn<float>("distance");
        QTest::addColumn<float>("watts");
        QTest::newRow("100 W at 1 m") << 100.0f << false << 1.0f << 100.0f;
        QTest::newRow("100 W at 3 m") << 100.0f << false << 3.0f << 100.0f;
        QTest::newRow("5 W at 0.2 m") << 5.0f << false << 0.2f << 5.0f;
        // At 683 lumens per watt, 1366 lm are 2 W.
        QTest::newRow("1366 lm at 2 m") << 1366.0f << true << 2.0f << 2.0f;
    }
    void point_light_irradiance_falls_with_distance_squared()
    {
        QFETCH(float, power);
        QFETCH(bool, lumen);
        QFETCH(float, distance);
        QFETCH(float, watts);
        orvPoint_light l;
        // The light hangs straight above the floor point used below, at a height equal to the
        // distance, so light arrives there along the normal and the cosine is 1.
        l.position = orvV3(0.3f, distance, -0.2f);
        l.power = power;
        l.lumen = lumen;
        QVERIFY(std::fabs(orv_point_light_watts(l) - watts) < 1e-4f * watts);
        // The foot of the light on a white diffuse floor (normal +y).
        const orvV3 foot(0.3f, 0.0f, -0.2f), up(0, 1, 0);
        // The power spreads over a sphere of area 4π d²: 100 W at 1 m give about 7.96 W/m².
        const float expected = watts / (4.0f * ORV_PI * distance * distance);
        const orvV3 e = orv_point_light_irradiance(l, foot, up);
        QVERIFY2(std::fabs(e.x - expected) < 1e-5f * expected, qPrintable(QString("%1 vs %2").arg(e.x).arg(expected)));
        // The floor sends back E / π as radiance.
        const orvV3 f = orv_bsdf_eval(orvLambert{orvV3(1.0f)}, orvV3(0, 0, 1), orvV3(0, 0, 1));
        QVERIFY(std::fabs(f.x * e.x - expected / ORV_PI) < 1e-5f * expected);
        // At a slant, the cosine law and the inverse square.
        const orvV3 away(0.3f + distance, 0.0f, -0.2f);
        const float d2 = 2 * distance * distance;
        const float slant = watts / (4 * ORV_PI * d2) * (distance / std::sqrt(d2));
        QVERIFY(std::fabs(orv_point_light_irradiance(l, away, up).x - slant) < 1e-4f * slant);
        // Facing away: nothing.
        QCOMPARE(orv_point_light_irradiance(l, foot, orvV3(0, -1, 0)).x, 0.0f);
        // An infinite plane below catches half the power: integrate E over rings out to
        // 89.9° from the nadir, where 1 − cos θ of the half is still missing.
        double flux = 0.0;
        // Rings of equal angle are narrow near the foot, where most light lands, and wide far out;
        // the last one ends about 573 times the height away.
        const int rings = 20000;
        const double tmax = 89.9 * M_PI / 180.0;
        for (int i = 0; i < rings; ++i) {
            const double t0 = tmax * i / rings, t1 = tmax * (i + 1) / rings, tm = 0.5 * (t0 + t1);
            const double r0 = distance * std::tan(t0), r1 = distance * std::tan(t1), rm = distance * std::tan(tm);
            // The irradiance is the same all around a ring, so one point at its middle angle
            // stands for the whole ring and is multiplied by the ring's area.
            const orvV3 p(float(0.3 + rm), 0.0f, -0.2f);
            flux += orv_point_light_irradiance(l, p, up).x * M_PI * (r1 * r1 - r0 * r0);
        }
        // The cone up to angle t holds P / 2 * (1 - cos t). At 89.9° the missing part is about
        // 0.17 %, more than the 0.1 % tolerance, so it has to be counted.
        const double half = watts / 2.0 * (1.0 - std::cos(tmax));
        QVERIFY2(std::fabs(flux - half) < 1e-3 * half, qPrintable(QString("%1 vs %2").arg(flux).arg(half)));
    }

    void mesh_light_samples_uniformly_by_area()
    {
        // Two triangles of a 2 × 1 quad, a small one far away, and a degenerate one.
        const float v[] = {0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0, 5, 5, 5, 5.2f, 5, 5, 5, 5.3f, 5, 9, 9, 9};
        // The first two triangles share the diagonal from vertex 0 to vertex 2. The last one
        // repeats a single vertex and so has zero area.
        const uint32_t idx[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 7, 7, 7};
        orvMesh_light_sampler m;
        char err[200] = "";
        QCOMPARE(orv_mesh_light_build(v, 8, idx, 4, &m, err, sizeof err), 0);
        const double area[] = {1.0, 1.0, 0.5 * 0.2 * 0.3, 0.0};
        QVERIFY(std::fabs(m.total_area - 2.03) < 1e-5);
        // The fixed seed repeats the same draws on each run, so the statistical limits below do
        // not fail now and then.
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        const int n = 400000;
        double count[4] = {0, 0, 0, 0};
        double cx = 0, cy = 0;
        for (int i = 0; i < n; ++i) {
            orvArea_sample s;
            QVERIFY(orv_mesh_light_sample(m, uni(rng), uni(rng), uni(rng), &s));
            QVERIFY(s.triangle < 4);
            count[s.triangle] += 1;
            // Uniform sampling by area means the density is 1 / total area on whichever triangle
            // was drawn, the small distant one included.
            QVERIFY(std::fabs(s.pdf_area * m.total_area - 1.0) < 1e-5);
            if (s.triangle < 2) {
                // On the quad, inside its own half, with the quad's normal.
                QVERIFY(s.p.z == 0.0f && s.p.x >= -1e-5f && s.p.x <= 2.00001f && s.p.y >= -1e-5f && s.p.y <= 1.00001f);
                // The shared diagonal is the line y = x / 2, with triangle 0 below it and triangle
                // 1 above. This checks that the reported index matches the point.
                QVERIFY(s.triangle == 0 ? s.p.y <= 0.5f * s.p.x + 1e-5f : s.p.y >= 0.5f * s.p.x - 1e-5f);
                QVERIFY(std::fabs(s.n.z - 1.0f) < 1e-6f);
                cx += s.p.x;
                cy += s.p.y;
            }
        }
        for (int t = 0; t < 4; ++t) {
            const double expected = n * area[t] / m.total_area;
            // The limit is five standard deviations, taking the variance as the expected count. A
            // quad triangle expects about 197044 draws, give or take 2219, and the small one 5911,
            // give or take 384. The degenerate one expects 0, so a single draw from it fails.
            QVERIFY2(std::fabs(count[t] - expected) < 5 * std::sqrt(expected) + 1e-9,
                     qPrintable(QString("triangle %1: %2 draws, expected %3").arg(t).arg(count[t]).arg(expected)));
        }
        // Uniform over the quad: its centre is the mean.
        const double onQuad = count[0] + count[1];
        // With nearly 400000 points on the quad the means scatter by about 0.001 or less, so 0.01
        // is a wide margin. Points crowding towards a corner or an edge would still move them.
        QVERIFY(std::fabs(cx / onQuad - 1.0) < 0.01 && std::fabs(cy / onQuad - 0.5) < 0.01);
        // The radiance of a diffuse emitter gives back its power: Φ = L π A per face.
        QVERIFY(std::fabs(orv_mesh_light_radiance(60.0f, m.total_area, false) * ORV_PI * m.total_area - 60.0) < 1e-3);
        // With the flag set, both faces emit and share the 60 W, so the radiance is half the
        // one-sided value.
        QVERIFY(std::fabs(orv_mesh_light_radiance(60.0f, m.total_area, true) * 2 * ORV_PI * m.total_area - 60.0) < 1e-3);
    }

    void mesh_light_rejects_bad_meshes()
    {
        const float v[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        // Index 3 is one past the last of the three vertices, the smallest index that must be
        // refused.
        const uint32_t beyond[] = {0, 1, 3};
        const uint32_t flat[] = {0, 0, 1};
        orvMesh_light_sampler m;
        char err[200] = "";
        QCOMPARE(orv_mesh_light_build(v, 3, beyond, 1, &m, err, sizeof err), 1);
        QVERIFY2(QByteArray(err).contains("vertex 3"), err);
        // Result 2 means that no triangle has any area, as opposed to 1 for a bad index. A mesh
        // with zero triangles gives 2 as well.
        QCOMPARE(orv_mesh_light_build(v, 3, flat, 1, &m, err, sizeof err), 2);
        QVERIFY(QByteArray(err).contains("no area"));
        QCOMPARE(orv_mesh_light_build(v, 3, flat, 0, &m, err, sizeof err), 2);
        orvArea_sample s;
        // The sampler last went through a failed build, and drawing from it must report failure
        // instead of returning a point.
        QVERIFY(!orv_mesh_light_sample(m, 0.5f, 0.5f, 0.5f, &s));
    }

    void ies_peak_direction_is_brightest()
    {
        orvIes_profile p;
        std::string error;
        const std::string path = std::string(PRISMEL_TEST_DATA) + "/ies/peak.ies";
        QVERIFY2(orv_ies_read(path.c_str(), &p, &error) == 0, error.c_str());
        QCOMPARE(int(p.vertical.size()), 7);
        QCOMPARE(int(p.horizontal.size()), 3);
        // The measured planes end at 90°, so the other three quadrants come from mirroring.
        QCOMPARE(p.symmetry, int(ORV_IES_QUADRANT));
        QCOMPARE(p.max_candela, 1500.0f);
        // Search every direction in 1° steps: the brightest lies 30° off the nadir in the
        // 0–180° plane, the file's peak.
        float best = -1.0f, bestV = 0, bestH = 0;
        for (int v = 0; v <= 180; ++v)
            for (int h = 0; h < 360; ++h) {
                // Whole degrees land exactly on the file's grid, so the peak is returned without
                // interpolation and can be compared exactly below.
                const float c = orv_ies_candela(p, float(v), float(h));
                QVERIFY(std::isfinite(c) && c >= 0.0f);
                // The strict comparison keeps the first of several equal directions. The peak at
                // azimuth 0° is mirrored to 180°, hence the two accepted answers.
                if (c > best) { best = c; bestV = float(v); bestH = float(h); }
            }
        QCOMPARE(best, 1500.0f);
        QCOMPARE(bestV, 30.0f);
        QVERIFY(bestH == 0.0f || bestH == 180.0f);
        // The same through a direction: 30° from straight down, towards +x.
        const float t = 30.0f * ORV_PI / 180.0f;
        // Straight down is -z and azimuth 0° points to +x. The angles are recovered from the
        // vector here, so a small deviation from the peak is allowed.
        QVERIFY(std::fabs(orv_ies_candela(p, orvV3(std::sin(t), 0.0f, -std::cos(t))) - 1500.0f) < 0.5f);
        // Straight up: beyond the measured 0–90°, dark.
        QCOMPARE(orv_ies_candela(p, orvV3(0, 0, 1)), 0.0f);
    }

    void ies_lookup_interpolates_and_mirrors_data()
    {
        QTest::addColumn<float>("v");
        QTest::addColumn<float>("h");
        QTest::addColumn<float>("candela");
        QTest::newRow("grid point") << 45.0f << 45.0f << 300.0f;
        // 22.5° lies halfway between the measured angles 15° and 30°, so the result is the mean of
        // the two neighbours.
        QTest::newRow("between vertical angles") << 22.5f << 0.0f << 1050.0f;
        QTest::newRow("between planes") << 30.0f << 22.5f << 1200.0f;
        // Halfway in both angles, the four surrounding values weigh a quarter each: 1800 / 4 =
        // 450.
        QTest::newRow("both") << 22.5f << 67.5f << 0.25f * (400 + 900 + 200 + 300);
        // Azimuth 337.5° mirrors to 22.5°, as 157.5° does in the next row, so both repeat the
        // value found between the planes. 225° folds to 45°.
        QTest::newRow("mirror 0-180 plane") << 30.0f << 337.5f << 1200.0f;
        QTest::newRow("mirror 90-270 plane") << 30.0f << 157.5f << 1200.0f;
        QTest::newRow("third quadrant") << 15.0f << 225.0f << 400.0f;
        // The negative candela is a marker that tells the test to check a range instead of one
        // value.
        QTest::newRow("nadir") << 0.0f << 123.0f << -1.0f;  // the three planes differ at 0°
        QTest::newRow("above the cone") << 120.0f << 0.0f << 0.0f;
        QTest::newRow("azimuth beyond a turn") << 30.0f << 720.0f << 1500.0f;
    }
    void ies_lookup_interpolates_and_mirrors()
    {
        QFETCH(float, v);
        QFETCH(float, h);
        QFETCH(float, candela);
        orvIes_profile p;
        std::string error;
        QVERIFY2(parse(fixture("peak.ies"), &p, &error) == 0, error.c_str());
        const float c = orv_ies_candela(p, v, h);
        if (candela < 0) {
            // At the nadir the planes meet; the lookup stays between their values.
            QVERIFY(c >= 100.0f && c <= 200.0f);
        } else {
            QVERIFY2(std::fabs(c - candela) < 1e-2f, qPrintable(QString("%1 vs %2").arg(c).arg(candela)));
        }
    }

    void ies_layouts_and_symmetries_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("symmetry");
        QTest::addColumn<float>("v");
        QTest::addColumn<float>("h");
        QTest::addColumn<float>("candela");
        // The 1986 layout starts straight with keywords; the multiplier scales every value.
        QTest::newRow("rotational, multiplier 2")
            << QByteArray("[TEST] old\nTILT=NONE\n1 -1 2 3 1 1 1 0 0 0\n1 1 10\n0 45 90\n0\n100 50 0\n")
            << int(ORV_IES_ROTATIONAL) << 45.0f << 200.0f << 100.0f;
        // The planes cover 0° to 180°, so 270° mirrors to 90°, halfway between 10 and 30, which
        // gives 20.
        QTest::newRow("bilateral")
            << QByteArray("IESNA91\nTILT=NONE\n1 -1 1 2 2 1 1 0 0 0 1 1 10\n0 90\n0 180\n10 0 30 0\n")
            << int(ORV_IES_BILATERAL) << 0.0f << 270.0f << 20.0f;
        // The planes go all the way round, so nothing is mirrored: 270° lies halfway between 50 at
        // 180° and 10 at 360°, giving 30.
        QTest::newRow("full circle")
            << QByteArray("IESNA:LM-63-1995\nTILT=NONE\n1 -1 1 2 3 1 1 0 0 0 1 1 10\n0 180\n0 180 360\n10 10 50 50 10 10\n")
            << int(ORV_IES_FULL) << 90.0f << 270.0f << 30.0f;
        // The planes cover 90° to 270°, so azimuth 0° mirrors to 180°, halfway between 40 and 80.
        QTest::newRow("90 to 270")
            << QByteArray("IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 1 2 1 1 0 0 0 1 1 10\n0\n90 270\n40 80\n")
            << int(ORV_IES_BILATERAL_90) << 0.0f << 0.0f << 60.0f;
        // The tilt block holds a count of 3, then three angles and three factors. The parser must
        // step over it to reach the lamp data. The result is the plain mean (70 + 10) / 2 = 40;
        // the factor 0.9 at 45° is not applied.
        QTest::newRow("tilt included")
            << QByteArray("IESNA:LM-63-2002\nTILT=INCLUDE\n1\n3\n0 45 90\n1 0.9 0.8\n1 -1 1 2 1 1 1 0 0 0 1 1 10\n0 90\n0\n70 10\n")
            << int(ORV_IES_ROTATIONAL) << 45.0f << 0.0f << 40.0f;
        QTest::newRow("text after the last value")
            << QByteArray("IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 1 1 1 1 0 0 0 1 1 10\n0\n0\n42\nEND OF FILE\n")
            << int(ORV_IES_ROTATIONAL) << 0.0f << 0.0f << 42.0f;
        // Lone carriage returns must separate lines, and numbers may carry a plus sign or an
        // exponent.
        QTest::newRow("carriage returns only")
            << QByteArray("IESNA:LM-63-2002\rTILT=NONE\r1 -1 1 2 1 1 1 0 0 0\r1 1 10\r0 90\r0\r+70 1e1\r")
            << int(ORV_IES_ROTATIONAL) << 90.0f << 0.0f << 10.0f;
    }
    void ies_layouts_and_symmetries()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, symmetry);
        QFETCH(float, v);
        QFETCH(float, h);
        QFETCH(float, candela);
        orvIes_profile p;
        std::string error;
        QVERIFY2(parse(text, &p, &error) == 0, error.c_str());
        QCOMPARE(p.symmetry, symmetry);
        QVERIFY2(std::fabs(orv_ies_candela(p, v, h) - candela) < 1e-3f,
                 qPrintable(QString::number(orv_ies_candela(p, v, h))));
    }

    void ies_bad_files_fail_with_file_and_line_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("where");  // "lamp.ies:<line>:"
        QTest::addColumn<QString>("what");
        const QByteArray good = fixture("peak.ies");
        QByteArray word = good;
        // The digits of the peak value are replaced by letters O, which look alike in print. The
        // message has to quote the word as it stands in the file.
        word.replace("1500", "15OO");
        QByteArray nul = good;
        nul[40] = '\0';
        QTest::newRow("empty") << QByteArray() << "lamp.ies:1:" << "empty";
        // The search for the TILT line runs to the end of the text, so the error names the last
        // line.
        QTest::newRow("no TILT") << QByteArray("IESNA:LM-63-2002\n[TEST] x\n1 2 3\n") << "lamp.ies:3:" << "TILT";
        QTest::newRow("binary") << nul << "lamp.ies:2:" << "binary";
        QTest::newRow("a word among the numbers") << word << "lamp.ies:10:" << "15OO";
        QTest::newRow("not a number")
            << QByteArray("TILT=NONE\n1 -1 1 nan 1 1 1 0 0 0 1 1 10\n") << "lamp.ies:2:" << "\"nan\"";
        QTest::newRow("negative count")
            << QByteArray("TILT=NONE\n1 -1 1 -7 1 1 1 0 0 0 1 1 10\n0\n0\n1\n") << "lamp.ies:2:" << "vertical angles";
        QTest::newRow("fractional count")
            << QByteArray("TILT=NONE\n1 -1 1 2.5 1 1 1 0 0 0 1 1 10\n0 90\n0\n1 1\n") << "lamp.ies:2:" << "vertical angles";
        // Counts that would need gigabytes: refused from what the file holds, never allocated.
        QTest::newRow("huge counts")
            << QByteArray("TILT=NONE\n1 -1 1 100000 100000 1 1 0 0 0 1 1 10\n0 90\n0\n1 1\n") << "lamp.ies:5:" << "ends early";
        QTest::newRow("too many angles")
            << QByteArray("TILT=NONE\n1 -1 1 1e9 1 1 1 0 0 0 1 1 10\n0\n0\n1\n") << "lamp.ies:2:" << "vertical angles";
        QTest::newRow("descending angles")
            << QByteArray("TILT=NONE\n1 -1 1 3 1 1 1 0 0 0 1 1 10\n0\n90\n45\n0\n1 2 3\n") << "lamp.ies:5:" << "ascending";
        QTest::newRow("vertical beyond 180")
            << QByteArray("TILT=NONE\n1 -1 1 2 1 1 1 0 0 0 1 1 10\n0 200\n0\n1 2\n") << "lamp.ies:3:" << "outside";
        QTest::newRow("horizontal beyond 360")
            << QByteArray("TILT=NONE\n1 -1 1 1 2 1 1 0 0 0 1 1 10\n0\n0 400\n1 2\n") << "lamp.ies:4:" << "outside";
        QTest::newRow("type B")
            << QByteArray("TILT=NONE\n1 -1 1 1 1 2 1 0 0 0 1 1 10\n0\n0\n1\n") << "lamp.ies:2:" << "type C";
        QTest::newRow("negative multiplier")
            << QByteArray("TILT=NONE\n1 -1 -1 1 1 1 1 0 0 0 1 1 10\n0\n0\n1\n") << "lamp.ies:2:" << "multiplier";
        // 1e90 fits a double but not a float, whose largest value is about 3.4e38.
        QTest::newRow("candela beyond float")
            << QByteArray("TILT=NONE\n1 -1 1 1 1 1 1 0 0 0 1 1 10\n0\n0\n1e90\n") << "lamp.ies:5:" << "out of range";
        QTest::newRow("ends in the lamp data") << QByteArray("TILT=NONE\n1 -1 1 1 1\n") << "lamp.ies:2:" << "lamp and ballast";
        // The tilt block announces 30 angles and the text ends after three.
        QTest::newRow("ends in the tilt data") << QByteArray("TILT=INCLUDE\n1\n30\n0 10 20\n") << "lamp.ies:4:" << "TILT=INCLUDE";
    }
    void ies_bad_files_fail_with_file_and_line()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, where);
        QFETCH(QString, what);
        orvIes_profile p;
        std::string error;
        QCOMPARE(parse(text, &p, &error), 1);
        const QString e = QString::fromStdString(error);
        QVERIFY2(e.startsWith(where) && e.contains(what), qPrintable(e));
        // Some rows fail only after the angles have been read, so this checks that a failed parse
        // leaves no partial data in the profile.
        QVERIFY(p.candela.empty() && p.vertical.empty());
    }

    // Cut the fixture anywhere before its last value: every prefix fails, none reads past
    // its end (the build's address sanitizer watches the copies, which end exactly there).
    void ies_truncated_files_fail_cleanly()
    {
        const QByteArray good = fixture("peak.ies");
        QVERIFY(!good.isEmpty());
        // The loop stops short of the last value because cutting inside it could leave a shorter
        // but valid number, which would parse.
        const int lastValue = good.lastIndexOf(' ') + 1;
        for (int cut = 0; cut < lastValue; ++cut) {
            // Each prefix gets its own buffer of exactly its length; in the full text, a read past
            // the cut would find valid bytes and go unnoticed. The cut at 0 covers an empty range,
            // whose data pointer may be null.
            const std::vector<char> prefix(good.constData(), good.constData() + cut);
            orvIes_profile p;
            std::string error;
            const int rc = orv_ies_parse(prefix.data(), prefix.size(), "peak.ies", &p, &error);
            QVERIFY2(rc == 1, qPrintable(QString("cut at %1 parsed").arg(cut)));
            QVERIFY2(QString::fromStdString(error).startsWith("peak.ies:"), error.c_str());
        }
        std::string error;
        orvIes_profile p;
        // When the file cannot be opened there is no line to name, so the message holds only the
        // path and the reason.
        QCOMPARE(orv_ies_read("/nonexistent/folder/lamp.ies", &p, &error), 1);
        QVERIFY(QString::fromStdString(error).startsWith("/nonexistent/folder/lamp.ies: cannot open"));
    }
};

QTEST_APPLESS_MAIN(TestLights)
#include "test_lights.moc"
