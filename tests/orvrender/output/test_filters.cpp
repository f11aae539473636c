// Pixel filters: every filter integrates to 1 over its support, the tables the samplers get
// sum to 1 and are symmetric, and a constant block filtered and downsampled the way the
// adaptive sampler does it stays exactly that constant.
#include <QtTest>

#include "engine_fixture.h"
#include "output/pixel_filter.h"

#include <cmath>
#include <cstring>

// Lets the enum travel through QVariant in the data columns; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(orvPixel_filter)

namespace {

// Edits the scene's options in place, so a test can call it again to switch filters on the same
// scene.
void setFilter(orvScene* scene, const char* name, float width, int subpixels)
{
    orvOptions* o = orv_options_get(scene);
    // Clearing first and copying at most size - 1 characters keeps the name terminated, even if it
    // is cut.
    std::memset(o->filter, 0, sizeof o->filter);
    std::strncpy(o->filter, name, sizeof o->filter - 1);
    o->filter_width = width;
    o->subpixels = subpixels;
}

}  // namespace

class TestFilters : public QObject {
    Q_OBJECT

private slots:
    void integratesToOne_data()
    {
        QTest::addColumn<orvPixel_filter>("filter");
        QTest::addColumn<double>("width");
        for (double w : {1.0, 2.0, 3.3}) {
            QTest::addRow("box %g", w) << orvPixel_filter::BOX << w;
            QTest::addRow("triangle %g", w) << orvPixel_filter::TRIANGLE << w;
            QTest::addRow("gauss %g", w) << orvPixel_filter::GAUSS << w;
            QTest::addRow("mitchell %g", w) << orvPixel_filter::MITCHELL << w;
        }
    }
    void integratesToOne()
    {
        QFETCH(orvPixel_filter, filter);
        QFETCH(double, width);
        // Midpoint rule far finer than any feature of the shapes.
        const int n = 40000;
        // Integrates over [-width, width], twice the support, so weight leaking past the edges
        // would show in the sum. The support ends a quarter of the way in, at step 10000 of 40000,
        // so a box's jump falls between two midpoints.
        const double a = -width, h = 2.0 * width / n;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) sum += orv_pixel_filter_value(filter, width, a + (i + 0.5) * h) * h;
        QVERIFY2(std::fabs(sum - 1.0) < 1e-4, qPrintable(QString::number(sum, 'g', 10)));
        // Width is the full extent, not a radius: for width 2 the value must be zero just past 1.
        QCOMPARE(orv_pixel_filter_value(filter, width, width * 0.5 + 1e-6), 0.0);
        QCOMPARE(orv_pixel_filter_value(filter, width, 0.3), orv_pixel_filter_value(filter, width, -0.3));
    }

    void tablesSumToOne_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<float>("width");
        QTest::addColumn<int>("subpixels");
        // Margin counts extra subpixels on each side, so "4 + 2" makes a table of 4 + 2 * 2 = 8
        // entries. At 4 subpixels per pixel that spans 2 pixels, the filter's width.
        QTest::addColumn<int>("margin");
        QTest::newRow("gauss 2, 4 + 2") << "gauss" << 2.0f << 4 << 2;
        QTest::newRow("box 1, 3 + 0") << "box" << 1.0f << 3 << 0;
        QTest::newRow("triangle 2, 2 + 1") << "triangle" << 2.0f << 2 << 1;
        QTest::newRow("mitchell 4, 4 + 6") << "mitchell" << 4.0f << 4 << 6;
        QTest::newRow("below one pixel is one pixel") << "gauss" << 0.5f << 2 << 1;
    }
    void tablesSumToOne()
    {
        QFETCH(QString, name);
        QFETCH(float, width);
        QFETCH(int, subpixels);
        QFETCH(int, margin);
        EngineScene e;
        setFilter(e.scene, name.toLatin1().constData(), width, subpixels);
        const int n = subpixels + 2 * margin;
        // Prefilled with -1 so that entries left unwritten spoil the sum, which the symmetry check
        // alone could miss.
        std::vector<float> table(n, -1.0f);
        QCOMPARE(orv_pixel_filter_eval1d(e.scene, n, table.data()), 0);
        double sum = 0.0;
        for (int k = 0; k < n; ++k) {
            sum += table[k];
            QVERIFY(std::fabs(table[k] - table[n - 1 - k]) < 1e-6f);
        }
        QVERIFY2(std::fabs(sum - 1.0) < 1e-6, qPrintable(QString::number(sum, 'g', 10)));
    }

    void boxTableIsThePixel()
    {
        EngineScene e;
        // One pixel wide, 2 subpixels, 1 of margin each side: only the pixel's own two count.
        setFilter(e.scene, "box", 1.0f, 2);
        // Subpixel centres lie at -0.75, -0.25, 0.25 and 0.75 pixels. A box of width 1 ends at
        // 0.5, so the outer two get nothing and the inner two share the weight.
        float table[4];
        QCOMPARE(orv_pixel_filter_eval1d(e.scene, 4, table), 0);
        QCOMPARE(table[0], 0.0f);
        QCOMPARE(table[1], 0.5f);
        QCOMPARE(table[2], 0.5f);
        QCOMPARE(table[3], 0.0f);
        // h = 1 and g = 0: the single weight is 1.
        setFilter(e.scene, "box", 1.0f, 1);
        QCOMPARE(orv_pixel_filter_eval1d(e.scene, 1, table), 0);
        QCOMPARE(table[0], 1.0f);
    }

    void constantBlockStaysConstant_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("box") << "box";
        QTest::newRow("gauss") << "gauss";
        QTest::newRow("mitchell") << "mitchell";
    }
    // Filters in two passes with the same 1D table, first along rows and then down columns,
    // reducing each 3 x 3 group of subpixels to one pixel.
    void constantBlockStaysConstant()
    {
        QFETCH(QString, name);
        EngineScene e;
        const int h = 3, g = 2, fw = h + 2 * g;
        setFilter(e.scene, name.toLatin1().constData(), 2.0f, h);
        std::vector<float> table(fw);
        QCOMPARE(orv_pixel_filter_eval1d(e.scene, fw, table.data()), 0);
        // A 10 x 6 pixel tile as a block of subpixels with its margin, every cell (0.3, 1.7, 42).
        const int W = h * 10 + 2 * g, H = h * 6 + 2 * g;
        const float value[3] = {0.3f, 1.7f, 42.0f};
        std::vector<float> block(std::size_t(W) * H * 3), rows(std::size_t(10) * H * 3);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = value[i % 3];
        // Runs over all 22 rows, margins included, because the vertical pass reads them.
        for (int r = 0; r < H; ++r)
            for (int j = 0; j < 10; ++j)
                for (int c = 0; c < 3; ++c) {
                    float s = 0;
                    // The window for pixel j starts at j * h, which is already g subpixels left of
                    // the pixel's own. For j = 9 it covers columns 27 to 33, the last one in the
                    // block.
                    for (int k = 0; k < fw; ++k) s += table[k] * block[(std::size_t(r) * W + j * h + k) * 3 + c];
                    rows[(std::size_t(r) * 10 + j) * 3 + c] = s;
                }
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 10; ++j)
                for (int c = 0; c < 3; ++c) {
                    float s = 0;
                    // Steps down whole rows of the reduced image; for i = 5 it reads rows 15 to
                    // 21, ending on the last.
                    for (int k = 0; k < fw; ++k) s += table[k] * rows[(std::size_t(i * h + k) * 10 + j) * 3 + c];
                    // The tolerance is relative, as float rounding grows with the value: 3e-6 for
                    // 0.3 but 4.2e-4 for 42.
                    QVERIFY2(std::fabs(s - value[c]) <= 1e-5f * value[c], qPrintable(QString::number(s, 'g', 9)));
                }
    }

    void unknownFilterFallsBackToGauss()
    {
        // Comes before the scene, so the count below covers scene setup as well: setup must not
        // warn, and the unknown name must warn exactly once.
        MessageRecorder messages;
        EngineScene e;
        setFilter(e.scene, "lanczos9", 2.0f, 2);
        float a[6], b[6];
        QCOMPARE(orv_pixel_filter_eval1d(e.scene, 6, a), 0);
        QCOMPARE(messages.warnings.size(), std::size_t(1));
        setFilter(e.scene, "gauss", 2.0f, 2);
        QCOMPARE(orv_pixel_filter_eval1d(e.scene, 6, b), 0);
        // Entry by entry equality shows that the fallback is the gauss table itself, not merely
        // some normalised one.
        for (int k = 0; k < 6; ++k) QCOMPARE(a[k], b[k]);
        // A zero length or a null table must be refused with a nonzero result.
        QVERIFY(orv_pixel_filter_eval1d(e.scene, 0, a) != 0);
        QVERIFY(orv_pixel_filter_eval1d(e.scene, 6, nullptr) != 0);
    }
};

// Runs the tests without creating an application object. The moc include after it supplies the
// meta-object code for a Q_OBJECT class defined in a .cpp.
QTEST_APPLESS_MAIN(TestFilters)
#include "test_filters.moc"
