// Matrices in the row-vector convention, normal transforms, decomposition, and the colour
// helpers against tabulated black-body chromaticities.
#include <QtTest>

#include <orv/orvrender.h>

#include <cmath>

// Registers orvVector with Qt's meta-type system, so the _data functions can use it as a column
// type and QFETCH can read it back. The macro has to stay at global scope, outside the anonymous
// namespace below.
Q_DECLARE_METATYPE(orvVector)

namespace {
// The tolerance is absolute and applies to each component on its own, so it does not grow with the
// size of the values. A NaN in either vector makes a comparison false and the result is false.
bool near(const orvVector& a, const orvVector& b, double eps = 1e-9)
{
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}
}  // namespace

// QTest runs the private slots as tests. A slot whose name ends in _data only fills a table, and
// the slot of the same name without the suffix then runs once per row.
class TestMath : public QObject {
    Q_OBJECT
private slots:
    void transforms_follow_row_vectors()
    {
        orvMatrix m;
        m.translate(1, 2, 3);
        // With row vectors the translation sits in the fourth row, so its x part has flat index 3
        // × 4 + 0 = 12.
        QCOMPARE(m[12], 1.0);
        QVERIFY(near(m.transform_pos({0, 0, 0}), {1, 2, 3}));
        // A direction ignores the translation; only positions are moved by it.
        QVERIFY(near(m.transform_dir({1, 0, 0}), {1, 0, 0}));
        // Post-multiplying: scale after translate scales the translation too.
        m.scale(2, 2, 2);
        // Traced: (1, 0, 0) moves to (2, 2, 3) and is then doubled to (4, 4, 6). If scale were
        // applied first, the result would be (3, 2, 3).
        QVERIFY(near(m.transform_pos({1, 0, 0}), {4, 4, 6}));
        // world = local × parent world: a child at x = 1 under a parent moved by 10.
        orvMatrix local, parent;
        local.translate(1, 0, 0);
        parent.rotate_deg(0, 0, 90);
        parent.translate(10, 0, 0);
        // The child origin goes to (1, 0, 0), the parent's turn takes it to (0, 1, 0), and the
        // parent's move to (10, 1, 0). The swapped product would give (11, 0, 0) instead.
        QVERIFY(near((local * parent).transform_pos({0, 0, 0}), {10, 1, 0}));
    }

    void rotate_deg_turns_counter_clockwise_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("z");
        QTest::addColumn<orvVector>("in");
        QTest::addColumn<orvVector>("out");
        QTest::newRow("z 90: x to y") << 0.0 << 0.0 << 90.0 << orvVector(1, 0, 0) << orvVector(0, 1, 0);
        QTest::newRow("x 90: y to z") << 90.0 << 0.0 << 0.0 << orvVector(0, 1, 0) << orvVector(0, 0, 1);
        QTest::newRow("y 90: z to x") << 0.0 << 90.0 << 0.0 << orvVector(0, 0, 1) << orvVector(1, 0, 0);
        // This row fixes the order x before z: the x turn takes y to z, which the z turn leaves
        // alone. Turning about z first would end at (-1, 0, 0).
        QTest::newRow("x then z") << 90.0 << 0.0 << 90.0 << orvVector(0, 1, 0) << orvVector(0, 0, 1);
        // Order x before y: y goes to z, then z goes to x. With y first the vector would end at
        // (0, 0, 1).
        QTest::newRow("x then y") << 90.0 << 90.0 << 0.0 << orvVector(0, 1, 0) << orvVector(1, 0, 0);
    }
    void rotate_deg_turns_counter_clockwise()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, z);
        QFETCH(orvVector, in);
        QFETCH(orvVector, out);
        orvMatrix m;
        m.rotate_deg(x, y, z);
        QVERIFY2(near(m.transform_dir(in), out), "rotated vector");
        orvMatrix a;
        // The axis version takes radians where rotate_deg takes degrees, but both must turn the
        // same way.
        a.rotate_around_axis({0, 0, 1}, M_PI / 2);
        QVERIFY(near(a.transform_dir({1, 0, 0}), {0, 1, 0}));
    }

    void invert_gives_inverse_or_refuses_singular()
    {
        orvMatrix m;
        m.scale(2, 3, 4);
        m.rotate_deg(10, 20, 30);
        m.translate(5, -6, 7);
        // invert() works in place, so the copy keeps m available for the two products.
        orvMatrix inv = m;
        QVERIFY(inv.invert());
        QVERIFY((m * inv).is_identity(1e-12));
        QVERIFY((inv * m).is_identity(1e-12));

        orvMatrix flat;
        // Scaling y by 0 makes the determinant 0: all points of a column along y collapse into
        // one, and nothing can undo that.
        flat.scale(1, 0, 1);
        orvMatrix before = flat;
        QVERIFY(!flat.invert());
        QVERIFY(flat == before);  // left unchanged
        const double zeros[16] = {};
        orvMatrix zero(zeros);
        QVERIFY(!zero.invert());
    }

    void get_transformation_round_trips_data()
    {
        QTest::addColumn<orvVector>("scale");
        QTest::addColumn<orvVector>("degrees");
        QTest::addColumn<orvVector>("move");
        QTest::newRow("identity") << orvVector(1, 1, 1) << orvVector(0, 0, 0) << orvVector(0, 0, 0);
        QTest::newRow("general") << orvVector(2, 0.5, 3) << orvVector(30, -40, 75) << orvVector(1, 2, 3);
        QTest::newRow("large angles") << orvVector(1, 1, 1) << orvVector(170, 80, -160) << orvVector(-5, 0, 9);
        // A mirror could be expressed on another axis with a different rotation, but the scale
        // comparison below expects the minus sign back on x.
        QTest::newRow("mirror") << orvVector(-1, 2, 2) << orvVector(10, 20, 30) << orvVector(0, 0, 0);
        // At y = 90 the x and z turns act about the same axis, so only their combination can be
        // recovered, not the angles 25 and 0 as such.
        QTest::newRow("gimbal") << orvVector(1, 2, 3) << orvVector(25, 90, 0) << orvVector(4, 4, 4);
    }
    void get_transformation_round_trips()
    {
        QFETCH(orvVector, scale);
        QFETCH(orvVector, degrees);
        QFETCH(orvVector, move);
        orvMatrix m;
        // Scale, then rotation, then translation is the order the decomposition assumes. The
        // rebuild below repeats it; another order would give a different matrix from the same
        // parts.
        m.scale(scale.x, scale.y, scale.z);
        m.rotate_deg(degrees.x, degrees.y, degrees.z);
        m.translate(move);
        orvVector s, r, t;
        QVERIFY(m.get_transformation(s, r, t));
        // Scale and translation are compared directly, the angles are not, because different
        // angles can describe one rotation. They are checked through the rebuilt matrix instead.
        QVERIFY(near(s, scale, 1e-9));
        QVERIFY(near(t, move, 1e-12));
        orvMatrix rebuilt;
        rebuilt.scale(s.x, s.y, s.z);
        rebuilt.rotate(r.x, r.y, r.z);
        rebuilt.translate(t);
        for (int i = 0; i < 16; ++i) QVERIFY2(std::fabs(rebuilt[i] - m[i]) < 1e-9, qPrintable(QString::number(i)));
        // Only x needs fabs, since no row has a negative y or z scale. The mirror row expects 2,
        // from scales 1, 2 and 2.
        QVERIFY(std::fabs(m.largest_scale_factor() - std::max({std::fabs(scale.x), scale.y, scale.z})) < 1e-9);

        orvMatrix flat;
        flat.scale(1, 0, 1);
        QVERIFY(!flat.get_transformation(s, r, t));
    }

    void normals_stay_perpendicular_under_non_uniform_scale()
    {
        orvMatrix m;
        m.scale(1, 4, 1);
        m.rotate_deg(0, 0, 30);
        // A surface spanned by two tangents; its normal must stay perpendicular to both.
        orvVector t1(1, 1, 0), t2(0, 0, 1);
        // n is (1, -1, 0). The scale turns t1 into (1, 4, 0), and dividing n by the scale gives a
        // normal along (1, -0.25, 0), whose dot product with it is 1 - 1 = 0. Scaling n like a
        // direction gives (1, -4, 0) and a dot product of -15. The rotation changes neither value.
        orvVector n = t1.cross(t2);
        orvVector tn = m.transform_normal(n);
        QVERIFY(std::fabs(tn.dot(m.transform_dir(t1))) < 1e-12);
        QVERIFY(std::fabs(tn.dot(m.transform_dir(t2))) < 1e-12);
        QVERIFY(tn.dot(m.transform_dir(n)) > 0.0);  // same side
        // transform_dir would get it wrong: that is why the normal transform exists.
        QVERIFY(std::fabs(m.transform_dir(n).dot(m.transform_dir(t1))) > 1e-3);
        orvMatrix mirror;
        mirror.scale(-1, 1, 1);
        // The sign matters here: a normal transform built from cofactors, without dividing by the
        // negative determinant, would return (1, 0, 0).
        QVERIFY(near(mirror.transform_normal({1, 0, 0}), {-1, 0, 0}));
    }

    void temperature_matches_planckian_chromaticity_data()
    {
        QTest::addColumn<float>("kelvin");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("2856 K") << 2856.0f << 0.4476 << 0.4074;
        QTest::newRow("5000 K") << 5000.0f << 0.3451 << 0.3516;
        QTest::newRow("6500 K") << 6500.0f << 0.3135 << 0.3237;
    }
    void temperature_matches_planckian_chromaticity()
    {
        QFETCH(float, kelvin);
        QFETCH(double, x);
        QFETCH(double, y);
        float out[3];
        orv_temperature_to_xyz(kelvin, out);
        QVERIFY2(std::fabs(out[0] - x) < 0.003, qPrintable(QString::number(out[0])));
        QVERIFY2(std::fabs(out[1] - y) < 0.003, qPrintable(QString::number(out[1])));
        // The output is a chromaticity, so the three parts add up to 1; for 2856 K the third is
        // about 1 - 0.4476 - 0.4074 = 0.145.
        QVERIFY(std::fabs(out[0] + out[1] + out[2] - 1.0f) < 1e-6f);
    }

    void temperature_has_no_failure()
    {
        float lo[3], hi[3], bad[3];
        // The function returns nothing that could signal an error, so a negative, a huge and a NaN
        // temperature must each still give a usable colour.
        orv_temperature_to_xyz(-5.0f, lo);
        orv_temperature_to_xyz(1e9f, hi);
        orv_temperature_to_xyz(NAN, bad);
        for (float v : {lo[0], lo[1], hi[0], hi[1], bad[0], bad[1]}) QVERIFY(std::isfinite(v) && v > 0.0f && v < 1.0f);
        QVERIFY(lo[0] > hi[0]);  // low temperatures are red
    }

    void gloss_and_roughness_are_inverses()
    {
        // i serves twice, as roughness i / 100 and as gloss i, so the round trip is tested from
        // both sides. The tolerances 1e-6 and 1e-4 are equally strict, because gloss has a range
        // 100 times larger.
        for (int i = 0; i <= 100; ++i) {
            float r = i / 100.0f;
            float g = orv_gloss_from_roughness(r, 1.5f);
            QVERIFY(g >= 0.0f && g <= 100.0f);
            QVERIFY2(std::fabs(orv_roughness_from_gloss(g, 1.5f) - r) < 1e-6f, qPrintable(QString::number(r)));
            float back = orv_gloss_from_roughness(orv_roughness_from_gloss(float(i), 1.5f), 1.5f);
            QVERIFY2(std::fabs(back - float(i)) < 1e-4f, qPrintable(QString::number(i)));
        }
        QCOMPARE(orv_gloss_from_roughness(0.0f, 1.5f), 100.0f);
        QCOMPARE(orv_gloss_from_roughness(1.0f, 1.5f), 0.0f);
        // The ends and this midpoint fit roughness = (1 - gloss / 100)^1.5, where 1.5 is the
        // second argument; gloss 50 gives about 0.3536.
        QVERIFY(std::fabs(orv_roughness_from_gloss(50.0f, 1.5f) - std::pow(0.5f, 1.5f)) < 1e-7f);
    }
};

QTEST_APPLESS_MAIN(TestMath)
#include "test_math.moc"
