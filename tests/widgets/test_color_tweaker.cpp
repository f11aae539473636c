// The paint colour tweaker: L*a*b* against the CIE formulas, refits that reproduce the
// paint's colours at the three viewing geometries, offsets that move one geometry only,
// Cancel, fits that go wrong, and the window's placement.
#include "../common/screenshot.h"

#include "engine/orvRT_param_tree.h"
#include "widgets/PLeastSquares.h"
#include "widgets/PPendrelColorTweaker.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QtTest>

#include <cmath>
#include <cstring>

namespace {
// Three colour entries holding a paint's curves: [component] = {A, B, C}.
struct Curves
{
    // Each entry holds one coefficient for X, Y and Z together. The tweaker is given pointers to
    // these entries and writes its fits into them, so a Curves object must outlive its tweaker;
    // the tests declare it first for that reason.
    orvRT_param_entry a, b, c;

    // Turns the table round: it has a row for each component, while an entry has a coefficient for
    // the three components. With the light table, a becomes 40, 35, 30, b becomes 8, 9, 7 and c
    // becomes 2, 2, 3.
    explicit Curves(const double (&abc)[3][3])
    {
        orvRT_param_entry *entries[3] = {&a, &b, &c};
        const char *names[3] = {"_A", "_B", "_C"};
        for (int which = 0; which < 3; ++which) {
            std::strcpy(entries[which]->name, names[which]);
            entries[which]->type = ORV_TYPE_COLOR;
            for (int k = 0; k < 3; ++k)
                entries[which]->as<float>()[k] = float(abc[k][which]);
        }
    }

    // The XYZ the curves give at x, as the paint shader evaluates them.
    void xyzAt(double x, double *xyz)
    {
        // At x = 0 this is A + C, and with a positive B it falls towards C as x grows: the light X
        // curve starts at 42 and sinks to 2.
        for (int k = 0; k < 3; ++k)
            xyz[k] = double(a.as<float>()[k]) * std::exp(-double(b.as<float>()[k]) * x) + double(c.as<float>()[k]);
    }

    // The raw 12 bytes of each entry are its three floats. Comparing bytes instead of values lets
    // a test demand that not one bit has changed.
    QByteArray bytes() const
    {
        QByteArray out;
        for (const orvRT_param_entry *e : {&a, &b, &c})
            out += QByteArray(reinterpret_cast<const char *>(e->value), 12);
        return out;
    }
};

// A bright red-brown metallic curve, and one dark enough that every component is below the
// L*a*b* function's threshold at every geometry.
const double light[3][3] = {{40.0, 8.0, 2.0}, {35.0, 9.0, 2.0}, {30.0, 7.0, 3.0}};
// Even at x = 0, where these curves are highest, Y is 0.25 + 0.15 = 0.40. Over the white's 100
// that is 0.004, below the threshold of 0.008856.
const double dark[3][3] = {{0.30, 8.0, 0.20}, {0.25, 9.0, 0.15}, {0.35, 6.0, 0.30}};
}

// Two tests check the mathematics alone, the L*a*b* conversion and the solver. The others build a
// tweaker on a Curves object, act through its boxes or slots, and then evaluate the curves
// themselves to see what was written back.
class TestColorTweaker : public QObject
{
    Q_OBJECT

private slots:
    void lab_follows_the_cie_formulas_data()
    {
        QTest::addColumn<double>("X");
        QTest::addColumn<double>("Y");
        QTest::addColumn<double>("Z");
        QTest::addColumn<double>("L");
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        // The reference white is L* 100 with no colour; Y 18.42 is the middle grey L* 50.
        QTest::newRow("white") << 94.811 << 100.0 << 107.304 << 100.0 << 0.0 << 0.0;
        // The cube root of 0.184187 is 0.56897, and 116 * 0.56897 - 16 = 50. X and Z are scaled by
        // the same factor as Y, so the three ratios are equal and a* and b* come out as 0.
        QTest::newRow("middle grey") << 94.811 * 0.184187 << 18.4187 << 107.304 * 0.184187 << 50.0 << 0.0 << 0.0;
        // Below the threshold: L* = 903.3 Y/100 (116 · 7.787 = 903.3).
        QTest::newRow("dark grey") << 94.811 * 0.005 << 0.5 << 107.304 * 0.005 << 4.51646 << 0.0 << 0.0;
        // Pure X over the dark branch for Y and Z: a* = 500 (cbrt(0.5) - 16/116).
        QTest::newRow("x only") << 94.811 * 0.5 << 0.0 << 0.0 << 0.0 << 500.0 * (std::cbrt(0.5) - 16.0 / 116.0) << 0.0;
    }

    void lab_follows_the_cie_formulas()
    {
        QFETCH(double, X);
        QFETCH(double, Y);
        QFETCH(double, Z);
        QFETCH(double, L);
        QFETCH(double, a);
        QFETCH(double, b);
        const double xyz[3] = {X, Y, Z};
        double lab[3];
        PPendrelColorTweaker::xyzToLab(xyz, lab);
        QVERIFY2(std::fabs(lab[0] - L) < 1e-3 && std::fabs(lab[1] - a) < 1e-3 && std::fabs(lab[2] - b) < 1e-3,
                 qPrintable(QString("%1 %2 %3").arg(lab[0]).arg(lab[1]).arg(lab[2])));
        // And back, dark colours included.
        double back[3];
        // The inverse has to choose the linear or the cubic branch to match the forward
        // conversion. A wrong choice would show in the dark row, whose ratios are 0.005.
        PPendrelColorTweaker::labToXyz(lab, back);
        for (int k = 0; k < 3; ++k)
            QVERIFY2(std::fabs(back[k] - xyz[k]) < 1e-9, qPrintable(QString("%1: %2").arg(k).arg(back[k])));
    }

    void solver_fits_an_exponential_through_three_points()
    {
        // y = 4 exp(-3 x) + 1 at three x; started far away, as the tweaker starts.
        const double xs[3] = {0.1, 0.4, 0.9};
        double targets[3];
        for (int i = 0; i < 3; ++i)
            targets[i] = 4.0 * std::exp(-3.0 * xs[i]) + 1.0;
        // The start takes the first target for the height, a decay of 10 and the last target for
        // the offset: about 3.96, 10 and 1.27, against the true 4, 3 and 1.
        double p[3] = {targets[0], 10.0, targets[2]};
        // The solver calls the model with trial parameters q and gets its values at the three x in
        // out. It leaves the solution in p, which is start and result in one.
        const PLeastSquaresResult r = fitLeastSquares(
            [&](const double *q, double *out) {
                for (int i = 0; i < 3; ++i)
                    out[i] = q[0] * std::exp(-q[1] * xs[i]) + q[2];
            },
            p, 3, targets, 3);
        QVERIFY2(std::fabs(p[0] - 4.0) < 1e-6 && std::fabs(p[1] - 3.0) < 1e-6 && std::fabs(p[2] - 1.0) < 1e-6,
                 qPrintable(QString("%1 %2 %3 after %4").arg(p[0]).arg(p[1]).arg(p[2]).arg(r.iterations)));
        // Three unknowns and three points leave nothing over, so the error must vanish and not
        // just become small.
        QVERIFY(r.error < 1e-12);
    }

    void zero_offsets_reproduce_the_colours_data()
    {
        QTest::addColumn<bool>("isDark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void zero_offsets_reproduce_the_colours()
    {
        QFETCH(bool, isDark);
        Curves curves(isDark ? dark : light);
        PPendrelColorTweaker tweaker(&curves.a, &curves.b, &curves.c, nullptr);
        // Makes sure the dark row really runs on the linear branch. If the table were brightened
        // past the threshold, this would fail instead of letting the row quietly test the same
        // case as the light one.
        if (isDark)
            QVERIFY(tweaker.referenceXyz(PPendrelColorTweaker::Face)[1] / 100.0 < 0.008856);
        QSignalSpy updated(&tweaker, &PPendrelColorTweaker::valuesUpdated);
        // Calls the slot directly while the offset boxes are at 0. A refit is forced, and its
        // targets are the paint's own colours at the three geometries.
        tweaker.valueUpdated(0.0);
        QCOMPARE(updated.count(), 1);
        for (int g = 0; g < 3; ++g) {
            double xyz[3];
            curves.xyzAt(PPendrelColorTweaker::geometryX[g], xyz);
            const double *reference = tweaker.referenceXyz(g);
            // The coefficients may come out slightly different from the originals; what counts is
            // the colour they give. The tolerance leaves room for storing them as floats.
            for (int k = 0; k < 3; ++k)
                QVERIFY2(std::fabs(xyz[k] - reference[k]) < 1e-4,
                         qPrintable(QString("geometry %1 component %2: %3, not %4").arg(g).arg(k).arg(xyz[k]).arg(reference[k])));
        }
    }

    void an_offset_moves_its_geometry_only()
    {
        Curves curves(light);
        PPendrelColorTweaker tweaker(&curves.a, &curves.b, &curves.c, nullptr);
        QSignalSpy updated(&tweaker, &PPendrelColorTweaker::valuesUpdated);
        // Setting the box in code refits at once, with no Return key needed. Index 0 is L*, 1 is
        // a* and 2 is b*.
        tweaker.offsetBox(PPendrelColorTweaker::Face, 0)->setValue(5.0);
        QCOMPARE(updated.count(), 1);
        for (int g = 0; g < 3; ++g) {
            double xyz[3], lab[3];
            curves.xyzAt(PPendrelColorTweaker::geometryX[g], xyz);
            PPendrelColorTweaker::xyzToLab(xyz, lab);
            const double *reference = tweaker.referenceLab(g);
            // Each curve is shared by the three geometries, so moving Face changes coefficients
            // that the other two depend on. With three coefficients for three geometries, the fit
            // can still pass through the unchanged colours of the others.
            const double expected[3] = {reference[0] + (g == PPendrelColorTweaker::Face ? 5.0 : 0.0), reference[1],
                                        reference[2]};
            for (int i = 0; i < 3; ++i)
                QVERIFY2(std::fabs(lab[i] - expected[i]) < 1e-3,
                         qPrintable(QString("geometry %1, %2: %3 not %4").arg(g).arg(i).arg(lab[i]).arg(expected[i])));
        }
    }

    void cancel_restores_the_exact_coefficients()
    {
        Curves curves(light);
        const QByteArray before = curves.bytes();
        PPendrelColorTweaker tweaker(&curves.a, &curves.b, &curves.c, nullptr);
        tweaker.show();
        tweaker.offsetBox(PPendrelColorTweaker::NearSpec, 1)->setValue(3.0);
        tweaker.offsetBox(PPendrelColorTweaker::Flop, 2)->setValue(-4.5);
        // Without this, the test would also pass if the offsets had never reached the curves.
        QVERIFY(curves.bytes() != before);
        // The spies are set up after the offsets, so they count just what Cancel sends.
        QSignalSpy updated(&tweaker, &PPendrelColorTweaker::valuesUpdated);
        QSignalSpy accepted(&tweaker, &PPendrelColorTweaker::valuesAccepted);
        tweaker.reject();
        // Equal to the byte, which a refit with zero offsets could not promise: the old
        // coefficients have to be put back from a copy. The one valuesUpdated tells listeners that
        // the paint has changed again.
        QCOMPARE(curves.bytes(), before);
        QCOMPARE(updated.count(), 1);
        QCOMPARE(accepted.count(), 0);
        QVERIFY(!tweaker.isVisible());
    }

    void ok_accepts_once_and_keeps_the_fit()
    {
        Curves curves(light);
        PPendrelColorTweaker tweaker(&curves.a, &curves.b, &curves.c, nullptr);
        tweaker.show();
        tweaker.offsetBox(PPendrelColorTweaker::Face, 2)->setValue(2.0);
        const QByteArray fitted = curves.bytes();
        QSignalSpy accepted(&tweaker, &PPendrelColorTweaker::valuesAccepted);
        tweaker.accept();
        QCOMPARE(accepted.count(), 1);
        // OK adds no refit of its own; the coefficients stay as the last change of a box left
        // them.
        QCOMPARE(curves.bytes(), fitted);
        QVERIFY(!tweaker.isVisible());
    }

    void a_fit_that_is_not_finite_keeps_the_coefficients()
    {
        // A decay of -1e30 on X overflows the curve to infinity: X has no finite fit, Y and Z do.
        double overflowing[3][3] = {{30.0, -1e30, 12.0}, {18.0, 9.0, 8.0}, {6.0, 7.0, 4.0}};
        Curves curves(overflowing);
        PPendrelColorTweaker tweaker(&curves.a, &curves.b, &curves.c, nullptr);
        // The lightness offset moves X, Y and Z together, so Y serves to show that a failed X does
        // not stop the other components.
        const float startY = curves.c.as<float>()[1];
        // Has to come before the fit. It keeps the expected warning out of the log, and QTest
        // fails the test if the warning never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("X curve has no finite fit"));
        tweaker.offsetBox(PPendrelColorTweaker::Face, 0)->setValue(5.0);
        for (const orvRT_param_entry *e : {&curves.a, &curves.b, &curves.c})
            for (int k = 0; k < 3; ++k)
                QVERIFY2(std::isfinite(reinterpret_cast<const float *>(e->value)[k]), e->name);
        // Index 0 is X in each entry. Its height, decay and offset must stay as they were as a
        // set, since a mixture of old and new would describe a different curve.
        QCOMPARE(curves.a.as<float>()[0], 30.0f);
        QCOMPARE(curves.b.as<float>()[0], -1e30f);
        QCOMPARE(curves.c.as<float>()[0], 12.0f);
        QVERIFY(curves.c.as<float>()[1] != startY); // Y was fitted to the new lightness
    }

    void typing_refits_only_when_confirmed()
    {
        Curves curves(light);
        PPendrelColorTweaker tweaker(&curves.a, &curves.b, &curves.c, nullptr);
        tweaker.show();
        // Typing needs a window on screen, so that the box can take the focus.
        QVERIFY(QTest::qWaitForWindowExposed(&tweaker));
        QDoubleSpinBox *box = tweaker.offsetBox(PPendrelColorTweaker::Flop, 0);
        QSignalSpy updated(&tweaker, &PPendrelColorTweaker::valuesUpdated);
        box->setFocus();
        // Selects the old text so that the typed digits replace it instead of joining it.
        box->selectAll();
        QTest::keyClicks(box, "2.5");
        // After "2", "2." and "2.5" there has been no refit: half-typed numbers must not reach the
        // paint. Return then confirms the whole number with a single update.
        QCOMPARE(updated.count(), 0);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(updated.count(), 1);
        QCOMPARE(box->value(), 2.5);
    }

    void missing_curves_leave_the_tweaker_inert()
    {
        Curves curves(light);
        const QByteArray before = curves.bytes();
        // One missing curve is enough to switch the tweaker off, even though the other two are
        // there.
        PPendrelColorTweaker tweaker(&curves.a, nullptr, &curves.c, nullptr);
        QVERIFY(!tweaker.offsetBox(PPendrelColorTweaker::Face, 0)->isEnabled());
        // These calls go past the disabled boxes straight to the slots. They have to cope with the
        // null entry and leave A and C alone, and reject must not write back coefficients that
        // were never read.
        tweaker.valueUpdated(1.0);
        tweaker.reject();
        QCOMPARE(curves.bytes(), before);
    }

    void window_is_centred_on_its_anchor()
    {
        QWidget anchor;
        anchor.setGeometry(300, 400, 301, 200);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        Curves curves(light);
        PPendrelColorTweaker tweaker(&curves.a, &curves.b, &curves.c, &anchor);
        tweaker.show();
        tweaker.resize(tweaker.width() + 1, tweaker.height() | 1); // odd sizes: halves round down
        PPendrelColorTweaker::centerWindowOn(&tweaker, &anchor);
        // A widget 301 by 200 has its last pixel at (300, 199), so whole-number halves put the
        // centre at (150, 99). Halving the size would give 100 for the height and miss by one
        // pixel.
        const QPoint centre = anchor.mapToGlobal(QPoint(300 / 2, 199 / 2));
        QCOMPARE(tweaker.pos(), QPoint(centre.x() - tweaker.width() / 2, centre.y() - tweaker.height() / 2));
        QVERIFY(tweaker.windowFlags() & Qt::Tool);
        QVERIFY(!(tweaker.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(tweaker.windowTitle(), QStringLiteral("Pendrel Color Tweaker"));
        QVERIFY(!saveScreenshot(&tweaker, QStringLiteral("color_tweaker")).isEmpty());
    }
};

QTEST_MAIN(TestColorTweaker)
#include "test_color_tweaker.moc"
