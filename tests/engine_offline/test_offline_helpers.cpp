// The pieces of a final render that need no scene: the frame-file patterns and captions from
// scene and job files, pass file names, the block size, the running means of a pixel.
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>
#include <string>

#include <orv/orvrender.h>

#include "engine/orvRT_material_preview.h"
#include "engine/orvRT_progressive.h"
#include "engine/orvRT_render_job.h"
#include "engine/orvRT_render_offline.h"
#include "engine/orvRT_sample_rates.h"

class TestOfflineHelpers : public QObject {
    Q_OBJECT

private slots:
    void framePattern_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("numbered");
        QTest::newRow("plain") << "f%d.png" << "f3.png" << true;
        QTest::newRow("width and flags") << "frame.%04d.jpg" << "frame.0003.jpg" << true;
        QTest::newRow("left aligned") << "%-3d|.png" << "3  |.png" << true;
        QTest::newRow("only the first") << "f%d_%d.png" << "f3_%d.png" << true;
        QTest::newRow("string and count conversions") << "%s%n.png" << "%s%n.png" << false;
        QTest::newRow("pointer and percent") << "%p%%%x.png" << "%p%%%x.png" << false;
        QTest::newRow("percent at the end") << "frame%" << "frame%" << false;
        QTest::newRow("huge width") << "%999999999d.png" << "%999999999d.png" << false;
        QTest::newRow("width over the limit") << "%65d.png" << "%65d.png" << false;
        QTest::newRow("string before the number") << "%s_%d.png" << "%s_3.png" << true;
    }
    void framePattern()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        QFETCH(bool, numbered);
        std::string out;
        QCOMPARE(orvRT_format_frame_pattern(pattern.toStdString(), 3, &out), numbered);
        QCOMPARE(QString::fromStdString(out), expected);
    }

    void caption_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("animation");
        QTest::addColumn<bool>("background");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QString>("caption");
        QTest::newRow("animation frame") << "/out/frame.%d.jpg" << true << false << 3 << "frame (Animation frame 3 / 10)";
        QTest::newRow("backslash path") << "D:\\out\\frame.%d.jpg" << true << false << 3 << "frame (Animation frame 3 / 10)";
        QTest::newRow("still") << "/out/car.jpg" << false << false << -1 << "car";
        QTest::newRow("numbered name") << "/out/f%d.png" << true << false << 4 << "f4 (Animation frame 4 / 10)";
        QTest::newRow("background") << "/out/f%d.png" << true << true << 4 << "f4 (Animation frame %d / 10)";
        QTest::newRow("hostile name") << "/out/%s%n%x" << false << false << -1 << "%s%n%x";
    }
    void caption()
    {
        QFETCH(QString, path);
        QFETCH(bool, animation);
        QFETCH(bool, background);
        QFETCH(int, frame);
        QFETCH(QString, caption);
        orvRT_render_job job;
        job.animation = animation;
        job.background = background;
        QCOMPARE(QString::fromStdString(orvRT_render_caption(path.toStdString(), job, frame, 10)), caption);
    }

    void passFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("extension") << "/out/car.jpg" << "/out/car_depth.exr";
        QTest::newRow("no extension") << "/out/car" << "/out/car_depth.exr";
        QTest::newRow("dot in a folder") << "/out.v2/car" << "/out.v2/car_depth.exr";
        QTest::newRow("hidden file") << "/out/.car" << "/out/.car_depth.exr";
        QTest::newRow("two dots") << "/out/car.final.tif" << "/out/car.final_depth.exr";
    }
    void passFileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(orvRT_pass_file_name(path.toStdString(), "_depth.exr")), expected);
    }

    void layerNamesAreSafe_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("safe");
        QTest::newRow("plain") << QByteArray("Body") << QByteArray("Body");
        QTest::newRow("climbs out") << QByteArray("../../etc/passwd") << QByteArray("____etc_passwd");
        QTest::newRow("control characters") << QByteArray("a\nb\tc") << QByteArray("a_b_c");
        QTest::newRow("too long") << QByteArray(200, 'x') << QByteArray(120, 'x');
    }
    void layerNamesAreSafe()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, safe);
        const std::string out = orvRT_sanitise_layer_name(name.constData());
        QCOMPARE(QByteArray::fromStdString(out), safe);
        QVERIFY(out.find('/') == std::string::npos && out.find("..") == std::string::npos);
    }

    void blockSize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("size");
        QTest::newRow("1000 square") << 1000 << 1000 << 16;
        QTest::newRow("4096 square") << 4096 << 4096 << 32;
        QTest::newRow("8192 square") << 8192 << 8192 << 64;
        QTest::newRow("huge") << 40000 << 40000 << 64;
        QTest::newRow("tiny") << 16 << 16 << 16;
    }
    void blockSize()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, size);
        QCOMPARE(orvRT_block_size(width, height), size);
    }

    // Passes fold into running means: after n passes every channel holds the mean of the n
    // samples; a pass without a sample counts as black; depth and normal take only hits.
    void runningMeans()
    {
        orvOptions options{};
        options.channel_count = 3 + 1 + 1 + 3 + 3;
        options.channel_layout = ORV_CHANNELS_ALPHA | ORV_CHANNELS_DEPTH | ORV_CHANNELS_NORMAL;
        const orvRT_pixel_layout l = orvRT_progressive_layout(options);
        QCOMPARE(l.alpha, 3);
        QCOMPARE(l.depth, 4);
        QCOMPARE(l.normal, 5);
        QCOMPARE(l.extra, 8);
        QCOMPARE(l.extras, 3);
        float px[11] = {};
        const double up[3] = {0.0, 1.0, 0.0};
        const float extras[3] = {0.2f, 0.4f, 0.6f};
        const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}};
        // Pass 3 delivers nothing and misses.
        for (int p = 1; p <= 4; ++p)
            orvRT_progressive_fold(px, l, p, p != 3, colours[p - 1], p != 3, 2.0f + p, up, extras, p != 3 ? 3 : 0);
        for (int k = 0; k < 3; ++k) QVERIFY(std::fabs(px[k] - 0.25f) < 1e-6f);
        QVERIFY(std::fabs(px[l.alpha] - 0.75f) < 1e-6f);
        // 3, 4 and 6 over the passes that hit, weighed by the pass number.
        QVERIFY(px[l.depth] > 3.0f && px[l.depth] < 6.0f);
        QVERIFY(std::fabs(px[l.normal + 1] - 1.0f) < 1e-6f);
        for (int k = 0; k < 3; ++k) QVERIFY(std::fabs(px[l.extra + k] - extras[k] * 0.75f) < 1e-6f);
        // A first hit after misses takes its own depth, not a mean with the empty value.
        float late[11] = {};
        orvRT_progressive_fold(late, l, 1, false, colours[2], false, 0.0f, up, extras, 0);
        orvRT_progressive_fold(late, l, 2, true, colours[0], true, 7.0f, up, extras, 3);
        QCOMPARE(late[l.depth], 7.0f);
        QCOMPARE(late[l.normal + 1], 1.0f);
    }

    // The rates a pass gives the pixels, from their noise and cost: a 64 x 32 block whose
    // pixels have the given noise (variance of one sample) and cost; the pass spends what
    // one sample a pixel does, noiseless pixels keep the floor and none takes more than the
    // most. A speck: one very noisy pixel in mild noise, whose neighbours reach the most and
    // leave the rest of the budget to the others.
    void sampleRates_data()
    {
        QTest::addColumn<QString>("noise");   // "left half", "speck", "none"
        QTest::addColumn<bool>("dearerLeft");  // the left half's samples cost four times as much
        QTest::addColumn<bool>("budgetInCost");
        QTest::newRow("noisy left half, samples") << "left half" << false << false;
        QTest::newRow("noisy left half, cost") << "left half" << false << true;
        QTest::newRow("dearer noisy half, samples") << "left half" << true << false;
        QTest::newRow("dearer noisy half, cost") << "left half" << true << true;
        QTest::newRow("speck, samples") << "speck" << false << false;
        QTest::newRow("speck on a dearer half, cost") << "speck" << true << true;
        QTest::newRow("no noise") << "none" << false << true;
    }
    void sampleRates()
    {
        QFETCH(QString, noise);
        QFETCH(bool, dearerLeft);
        QFETCH(bool, budgetInCost);
        const int w = 64, h = 32, n = w * h;
        const float samples = 16.0f, mean = 0.5f;
        std::vector<float> colour(3 * n, mean), count(n, samples), square(n), cost(n), rate(n, -1.0f);
        const auto varianceAt = [&](int x, int y) -> float {
            if (noise == "left half") return x < w / 2 ? 0.04f : 0.0f;
            if (noise == "speck") return x == 40 && y == 16 ? 1000.0f : 0.01f;
            return 0.0f;
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int i = y * w + x;
                // The running mean of the squares that a sample variance v gives.
                square[i] = mean * mean + varianceAt(x, y) * (samples - 1.0f) / samples;
                cost[i] = dearerLeft && x < w / 2 ? 4000.0f : 1000.0f;
            }
        orvRT_noise_image im;
        im.width = w;
        im.height = h;
        im.colour = colour.data();
        im.colour_stride = 3;
        im.colour_pitch = 3 * w;
        im.count = count.data();
        im.square_mean = square.data();
        im.cost = cost.data();
        im.rate = rate.data();
        im.pitch = w;
        im.budget_in_cost = budgetInCost;
        im.spend_held = true;   // the final render's rule: a pass spends its whole budget
        std::vector<float> scratch;
        const bool renewed = orvRT_sample_rates(im, scratch);
        if (noise == "none") {
            QVERIFY(!renewed);
            QVERIFY(std::all_of(rate.begin(), rate.end(), [](float r) { return r == -1.0f; }));
            return;
        }
        QVERIFY(renewed);
        double spent = 0.0, budget = 0.0;
        for (int i = 0; i < n; ++i) {
            QVERIFY2(rate[i] >= ORV_RT_RATE_FLOOR && rate[i] <= ORV_RT_RATE_MOST, qPrintable(QString::number(rate[i])));
            const double c = budgetInCost ? cost[i] : 1.0;
            spent += c * rate[i];
            budget += c;
        }
        // The cost of the pixels beside a step in cost is averaged with their neighbours'.
        const double slack = budgetInCost && dearerLeft ? 0.02 : 1e-4;
        QVERIFY2(std::fabs(spent / budget - 1.0) < slack, qPrintable(QString::number(spent / budget)));
        const auto at = [&](int x, int y) { return double(rate[std::size_t(y) * w + x]); };
        if (noise == "left half") {
            QCOMPARE(at(50, 10), double(ORV_RT_RATE_FLOOR));
            // The floor's share of the budget goes to every pixel, the rest to the noisy half
            // alone: with the budget in samples it takes 0.75 x 2 samples above the floor at
            // any cost; with the budget in cost, four times dearer, 0.75 x (4 + 1) / 4. The
            // columns beside the half's edge average noise and cost with their neighbours and
            // take a little more, hence the margin.
            const double expected = budgetInCost && dearerLeft ? 0.25 + 0.75 * 5.0 / 4.0 : 0.25 + 0.75 * 2.0;
            QVERIFY2(std::fabs(at(10, 10) / expected - 1.0) < 0.05,
                     qPrintable(QString("%1 against %2").arg(at(10, 10)).arg(expected)));
        } else {
            // The speck's 5 x 5 neighbourhood takes the most; the mild noise elsewhere gets
            // what they could not take, above the floor.
            QCOMPARE(at(40, 16), double(ORV_RT_RATE_MOST));
            QCOMPARE(at(42, 18), double(ORV_RT_RATE_MOST));
            QVERIFY2(at(5, 5) > ORV_RT_RATE_FLOOR + 0.1, qPrintable(QString::number(at(5, 5))));
        }
    }

    void subPixelOffsets()
    {
        float dx, dy;
        orvRT_progressive_offset(0, &dx, &dy);
        QCOMPARE(dx, 0.5f);
        QCOMPARE(dy, 0.5f);
        orvRT_progressive_offset(1, &dx, &dy);
        QCOMPARE(dx, 0.870171f);
        QCOMPARE(dy, 0.980228f);
        // Every entry lies in the pixel, and the table covers all four quarters of it evenly.
        int quarters[4] = {};
        for (int i = 0; i < 256; ++i) {
            orvRT_progressive_offset(i, &dx, &dy);
            QVERIFY(dx >= 0.0f && dx < 1.0f && dy >= 0.0f && dy < 1.0f);
            ++quarters[(dx >= 0.5f) + 2 * (dy >= 0.5f)];
        }
        for (int q : quarters) QVERIFY2(q > 48 && q < 80, qPrintable(QString::number(q)));
    }

    void previewQualities_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("samples");
        QTest::addColumn<QString>("filter");
        QTest::newRow("0") << 0 << 9 << "box";
        QTest::newRow("1") << 1 << 4 << "box";
        QTest::newRow("2") << 2 << 16 << "gauss";
        QTest::newRow("5 is 0") << 5 << 9 << "box";
    }
    void previewQualities()
    {
        QFETCH(int, quality);
        QFETCH(int, samples);
        QFETCH(QString, filter);
        const orvRT_preview_quality q = orvRT_preview_quality_of(quality);
        QCOMPARE(q.samples, samples);
        QCOMPARE(QString(q.filter), filter);
    }
};

QTEST_GUILESS_MAIN(TestOfflineHelpers)
#include "test_offline_helpers.moc"
