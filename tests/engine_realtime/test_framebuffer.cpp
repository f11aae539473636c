// The real-time frame buffer without threads: tile layouts, the plain and interleaved passes
// over a tracer that records what it is asked, the row order, the display table and the
// reconversion.
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/orvRT_framebuffer.h"
#include "engine/orvRT_framebuffer_tiles.h"

namespace {

// Returns a colour that names the pixel and the pass: (x + 1) / 64, (engine row + 1) / 64,
// and value; counts the calls per engine pixel.
struct Recording_tracer {
    int width, height;
    float value = 0.5f;
    bool answer = true;
    std::vector<int> calls;
    Recording_tracer(int w, int h) : width(w), height(h), calls(std::size_t(w) * h, 0) {}
    bool operator()(orvRay*, float* out, double x, double y, double, double)
    {
        const int ix = int(x), iy = int(y);
        if (ix >= 0 && ix < width && iy >= 0 && iy < height) ++calls[std::size_t(iy) * width + ix];
        out[0] = float(ix + 1) / 64.0f;
        out[1] = float(iy + 1) / 64.0f;
        out[2] = value;
        return answer;
    }
};

// Gives the pixels left of split grey samples of 0 and 1 in turn and the others 0.5 every
// time; keeps each engine pixel's values and the sample number each was traced as.
struct Noisy_tracer {
    int width, height, split;
    std::vector<std::vector<float>> values;
    std::vector<std::vector<int>> numbers;
    Noisy_tracer(int w, int h, int s) : width(w), height(h), split(s), values(std::size_t(w) * h), numbers(values.size())
    {
    }
    bool operator()(orvRay* ray, float* out, double x, double y, double, double)
    {
        const std::size_t k = std::size_t(y) * width + std::size_t(x);
        const float v = int(x) < split ? float(values[k].size() % 2) : 0.5f;
        values[k].push_back(v);
        numbers[k].push_back(ray->thread->sample);
        out[0] = out[1] = out[2] = v;
        return true;
    }
    // The pixel's samples at buffer row y: how many and their mean, and whether they were
    // numbered 1, 2, 3 ... in the order they came.
    std::size_t count(int x, int y) const { return values[std::size_t(height - 1 - y) * width + x].size(); }
    double mean(int x, int y) const
    {
        const auto& v = values[std::size_t(height - 1 - y) * width + x];
        double sum = 0.0;
        for (float s : v) sum += s;
        return v.empty() ? 0.0 : sum / double(v.size());
    }
    bool numbered_in_order(int x, int y) const
    {
        const auto& n = numbers[std::size_t(height - 1 - y) * width + x];
        for (std::size_t i = 0; i < n.size(); ++i)
            if (n[i] != int(i + 1)) return false;
        return true;
    }
    std::size_t calls() const
    {
        std::size_t n = 0;
        for (const auto& v : values) n += v.size();
        return n;
    }
};

struct Fixture {
    orvThread_state state{};
    orvRay ray{};
    orvRT_framebuffer fb{nullptr};
    explicit Fixture(int w, int h, int threads = 4)
    {
        ray.thread = &state;
        fb.thread_total = threads;
        fb.resize(w, h);
        fb.allocate();
    }
    const float* pixel(int x, int y) const { return fb.accumulation + 3 * (std::size_t(y) * fb.image_width + x); }
    const std::uint8_t* byte(int x, int y) const { return fb.display + 3 * (std::size_t(y) * fb.image_width + x); }
    std::array<std::uint8_t, 3> converted(const float* c) const
    {
        std::array<std::uint8_t, 3> b{};
        fb.convert_pixel(c, b.data());
        return b;
    }
    // The recording tracers cost next to nothing, so their measured cost is the clock's noise:
    // tests of the noise's share give every pixel the same.
    void sameCost(float cycles = 1000.0f)
    {
        std::fill(fb.sample_cost, fb.sample_cost + std::size_t(fb.image_width) * fb.image_height, cycles);
    }
    // A plain pass over every tile.
    template <class Tracer>
    void plain(Tracer& tracer, int pass, std::uint32_t seed)
    {
        for (int t = 0; t < fb.tiles->count; ++t)
            orvRT_tiles::render_plain(fb, tracer, &ray, nullptr, fb.tiles->tiles[t], 1, pass, seed);
    }
    template <class Tracer>
    void interleaved(Tracer& tracer, int pass, std::uint32_t seed = 99u)
    {
        for (int t = 0; t < fb.tiles->count; ++t)
            orvRT_tiles::render_interleaved(fb, tracer, &ray, nullptr, fb.tiles->tiles[t], 1, pass, seed);
    }
};

}  // namespace

class TestFramebuffer : public QObject {
    Q_OBJECT

private slots:
    void tileLayouts_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<int>>("rowEnds");   // x1 of the tiles of the first row
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("staticCount");
        QTest::newRow("8 threads, 100 px") << 8 << 100 << 40 << QList<int>{32, 64, 100} << 6 << 1;
        QTest::newRow("9 threads, 100 px") << 9 << 100 << 16 << QList<int>{16, 32, 48, 64, 80, 100} << 6 << 1;
        QTest::newRow("9 threads, 31 px") << 9 << 31 << 16 << QList<int>{31} << 1 << 0;
        QTest::newRow("64 tiles deal a quarter") << 8 << 256 << 256 << QList<int>{32, 64, 96, 128, 160, 192, 224, 256}
                                                 << 64 << 16;
        QTest::newRow("72 tiles deal 32") << 8 << 288 << 256
                                          << QList<int>{32, 64, 96, 128, 160, 192, 224, 256, 288} << 72 << 32;
    }
    void tileLayouts()
    {
        QFETCH(int, threads);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QList<int>, rowEnds);
        QFETCH(int, count);
        QFETCH(int, staticCount);
        Fixture f(width, height, threads);
        const orvRT_tile_list& list = *f.fb.tiles;
        QCOMPARE(list.count, count);
        QCOMPARE(list.static_count, staticCount);
        QCOMPARE(list.next.load(), staticCount);
        QList<int> ends;
        for (int i = 0; i < list.count && list.tiles[i].y0 == 0; ++i) ends << list.tiles[i].x1;
        QCOMPARE(ends, rowEnds);
        // Every pixel lies in exactly one tile, and no last tile reaches two tile sizes.
        std::vector<int> cover(std::size_t(width) * height, 0);
        for (int i = 0; i < list.count; ++i) {
            const orvRT_tile& t = list.tiles[i];
            QVERIFY(t.x1 - t.x0 < 2 * f.fb.tile_size());
            for (int y = t.y0; y < t.y1; ++y)
                for (int x = t.x0; x < t.x1; ++x) ++cover[std::size_t(y) * width + x];
        }
        QVERIFY(std::all_of(cover.begin(), cover.end(), [](int c) { return c == 1; }));
    }

    void regionClampsAndKeepsEmpty()
    {
        Fixture f(100, 40, 8);
        f.fb.set_region(-10, 70, 30, 400);
        QCOMPARE(f.fb.tiles->count, 2);   // 0-32 and 32-70: 6 px would be left after a third
        QCOMPARE(f.fb.tiles->tiles[0].x0, 0);
        QCOMPARE(f.fb.tiles->tiles[1].x1, 70);
        QCOMPARE(f.fb.tiles->tiles[0].y0, 30);
        QCOMPARE(f.fb.tiles->tiles[0].y1, 40);
        QCOMPARE(f.fb.row_count, 10);
        f.fb.set_region(60, 60, 0, 40);   // empty: the tiles stay
        QCOMPARE(f.fb.tiles->count, 2);
    }

    void rowOrderIsBottomFirst()
    {
        // Buffer row r is traced at the engine's row height - 1 - r (the engine counts from the top).
        Fixture f(8, 5);
        Recording_tracer tracer(8, 5);
        orvRT_tiles::render_plain(f.fb, tracer, &f.ray, nullptr, orvRT_tile{0, 8, 0, 5}, 1, 1, 5u);
        for (int r = 0; r < 5; ++r)
            for (int x = 0; x < 8; ++x) {
                QCOMPARE(f.pixel(x, r)[0], float(x + 1) / 64.0f);
                QCOMPARE(f.pixel(x, r)[1], float(5 - 1 - r + 1) / 64.0f);
            }
        QVERIFY(std::all_of(tracer.calls.begin(), tracer.calls.end(), [](int c) { return c == 1; }));
    }

    void interleavedFirstPassFillsEveryBlock()
    {
        Fixture f(16, 12);
        Recording_tracer tracer(16, 12);
        f.interleaved(tracer, 1);
        int traced = 0;
        for (int c : tracer.calls) traced += c;
        QCOMPARE(traced, 16 * 12 / 16);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const float* sample = f.pixel((x & ~3) + 2, (y & ~3) + 2);
                QCOMPARE(f.pixel((x & ~3) + 2, (y & ~3) + 2)[0], float((x & ~3) + 3) / 64.0f);
                const auto b = f.converted(sample);
                QCOMPARE(f.byte(x, y)[0], b[0]);
                QCOMPARE(f.byte(x, y)[1], b[1]);
            }
    }

    void interleavedFillsTheFloatsForAFloatView()
    {
        // The view takes floats: the first passes fill the float image and convert nothing.
        Fixture f(8, 8);
        Recording_tracer tracer(8, 8);
        f.fb.set_float_output(true);
        std::memset(f.fb.display, 7, 8 * 8 * 3);
        f.interleaved(tracer, 1);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                QCOMPARE(f.pixel(x, y)[0], float((x & ~3) + 3) / 64.0f);
                QCOMPARE(f.byte(x, y)[0], std::uint8_t(7));
            }
        for (int p = 2; p <= 17; ++p) f.interleaved(tracer, p);
        // From the second sample on, traced pixels are converted again.
        QCOMPARE(f.byte(2, 2)[0], f.converted(f.pixel(2, 2))[0]);
        QCOMPARE(f.byte(0, 0)[0], std::uint8_t(7));
    }

    void interleavedEdgeBlocksAreComplete()
    {
        // A tile 37 px wide and an image 6 rows high: the cut blocks still get a first sample.
        Fixture f(37, 6);
        Recording_tracer tracer(37, 6);
        std::memset(f.fb.display, 7, 37 * 6 * 3);
        f.interleaved(tracer, 1);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 37; ++x) QVERIFY2(f.byte(x, y)[2] != 7, qPrintable(QString("%1,%2").arg(x).arg(y)));
    }

    void interleavedFourPassesGiveEachQuadItsSample()
    {
        Fixture f(16, 16);
        Recording_tracer tracer(16, 16);
        for (int p = 1; p <= 4; ++p) f.interleaved(tracer, p);
        for (int y = 0; y < 16; y += 2)
            for (int x = 0; x < 16; x += 2) {
                // The four pixels agree, and the value is that of a pixel traced inside the 2×2 block.
                const std::uint8_t* b = f.byte(x, y);
                for (int k = 0; k < 4; ++k) QCOMPARE(f.byte(x + (k & 1), y + (k >> 1))[0], b[0]);
                bool own = false;
                for (int k = 0; k < 4; ++k) {
                    const int px = x + (k & 1), py = y + (k >> 1);
                    if (tracer.calls[std::size_t(16 - 1 - py) * 16 + px] == 1) {
                        own = true;
                        QCOMPARE(b[0], f.converted(f.pixel(px, py))[0]);
                        QCOMPARE(b[1], f.converted(f.pixel(px, py))[1]);
                    }
                }
                QVERIFY(own);
            }
    }

    void interleavedSeventeenthPassAverages()
    {
        Fixture f(8, 8);
        Recording_tracer tracer(8, 8);
        tracer.value = 0.25f;
        for (int p = 1; p <= 16; ++p) f.interleaved(tracer, p);
        // Sixteen passes trace every pixel once, each as its first sample.
        QVERIFY(std::all_of(tracer.calls.begin(), tracer.calls.end(), [](int c) { return c == 1; }));
        for (int i = 0; i < 64; ++i) QCOMPARE(f.fb.accumulation[3 * i + 2], 0.25f);
        tracer.value = 0.75f;
        f.interleaved(tracer, 17);
        // Pass 17 samples the position of pass 1, (2, 2) of each block, with weight 1/2.
        QCOMPARE(f.pixel(2, 2)[2], 0.5f);
        QCOMPARE(f.pixel(6, 6)[2], 0.5f);
        QCOMPARE(f.pixel(0, 0)[2], 0.25f);
    }

    void plainPassAveragesUnlessAccumulationIsOff()
    {
        // One sample a pixel and pass, weighed by the pass (as stereo passes are).
        Fixture f(4, 4);
        f.fb.adaptive_sampling = 0;
        Recording_tracer tracer(4, 4);
        tracer.value = 1.0f;
        orvRT_tiles::render_plain(f.fb, tracer, &f.ray, nullptr, orvRT_tile{0, 4, 0, 4}, 1, 1, 1u);
        tracer.value = 0.0f;
        orvRT_tiles::render_plain(f.fb, tracer, &f.ray, nullptr, orvRT_tile{0, 4, 0, 4}, 1, 2, 2u);
        QCOMPARE(f.pixel(1, 1)[2], 0.5f);
        tracer.answer = false;   // no value: the old one scaled by (s - 1) / s
        orvRT_tiles::render_plain(f.fb, tracer, &f.ray, nullptr, orvRT_tile{0, 4, 0, 4}, 1, 4, 3u);
        QCOMPARE(f.pixel(1, 1)[2], 0.375f);
        tracer.answer = true;
        tracer.value = 0.125f;
        f.fb.set_no_accumulation(true);
        orvRT_tiles::render_plain(f.fb, tracer, &f.ray, nullptr, orvRT_tile{0, 4, 0, 4}, 1, 5, 4u);
        QCOMPARE(f.pixel(1, 1)[2], 0.125f);
    }

    void adaptivePassesSpendTheSamplesOnTheNoise()
    {
        Fixture f(64, 32);
        Noisy_tracer tracer(64, 32, 32);
        auto pass = [&](int p) { f.plain(tracer, p, 7u * p); };
        for (int p = 1; p <= 16; ++p) pass(p);
        QCOMPARE(tracer.calls(), std::size_t(64 * 32 * 16));   // one sample each until the noise is known
        f.sameCost();
        QVERIFY(f.fb.update_sample_rates());
        const auto rate = [&](int x, int y) { return f.fb.sample_rate[std::size_t(y) * 64 + x]; };
        QVERIFY2(rate(10, 10) > 1.4f, qPrintable(QString::number(rate(10, 10))));
        QCOMPARE(rate(50, 10), 0.25f);   // noiseless pixels keep a share of the uniform rate
        const std::size_t before = tracer.calls();
        for (int p = 17; p <= 48; ++p) pass(p);
        // A pass costs what a uniform one does, and the noisy half takes the most of it.
        const double spent = double(tracer.calls() - before) / (64.0 * 32.0 * 32.0);
        QVERIFY2(std::fabs(spent - 1.0) < 0.05, qPrintable(QString::number(spent)));
        const std::size_t noisy = tracer.count(10, 10), calm = tracer.count(50, 10);
        QVERIFY2(noisy - 16 > 3 * (calm - 16), qPrintable(QString("%1 against %2").arg(noisy).arg(calm)));
        // Each pixel is the mean of all its samples, numbered 1, 2, 3 ... in its own order.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                QVERIFY(std::fabs(f.pixel(x, y)[0] - tracer.mean(x, y)) < 1e-5);
                QVERIFY(tracer.numbered_in_order(x, y));
                QCOMPARE(f.fb.sample_count[std::size_t(y) * 64 + x], float(tracer.count(x, y)));
            }
        // A restart (pass 1) gives every pixel its first sample again.
        pass(1);
        QCOMPARE(f.pixel(50, 10)[0], 0.5f);
        QCOMPARE(f.fb.sample_count[10 * 64 + 10], 1.0f);
    }

    void interleavedSweepsSpendTheSamplesOnTheNoise()
    {
        // 16 interleaved passes give each pixel a sample; the rates then hold for them as well.
        Fixture f(32, 16);
        Noisy_tracer tracer(32, 16, 16);
        auto pass = [&](int p) { f.interleaved(tracer, p, 5u * p); };
        for (int p = 1; p <= 16 * 8; ++p) pass(p);
        for (int i = 0; i < 32 * 16; ++i) QCOMPARE(f.fb.sample_count[i], 8.0f);
        QVERIFY(orvRT_framebuffer::renews_rates_after(16 * 8, true));
        QVERIFY(!orvRT_framebuffer::renews_rates_after(16 * 8 + 1, true));
        f.sameCost();
        QVERIFY(f.fb.update_sample_rates());
        for (int p = 16 * 8 + 1; p <= 16 * 24; ++p) pass(p);
        const float noisy = f.fb.sample_count[5 * 32 + 4], calm = f.fb.sample_count[5 * 32 + 28];
        QVERIFY2(noisy - 8 > 3 * (calm - 8), qPrintable(QString("%1 against %2").arg(noisy).arg(calm)));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) QVERIFY(std::fabs(f.pixel(x, y)[0] - tracer.mean(x, y)) < 1e-5);
    }

    void dearerPixelsTakeFewerSamples()
    {
        // Equal noise everywhere; the left half costs four times as much a sample. Its share
        // above the floor is half the right half's (1 / sqrt 4), and a pass costs what one
        // sample a pixel does.
        Fixture f(64, 32);
        Noisy_tracer tracer(64, 32, 64);
        for (int p = 1; p <= 16; ++p) f.plain(tracer, p, 11u * p);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) f.fb.sample_cost[std::size_t(y) * 64 + x] = x < 32 ? 4000.0f : 1000.0f;
        QVERIFY(f.fb.update_sample_rates());
        const auto rate = [&](int x, int y) { return double(f.fb.sample_rate[std::size_t(y) * 64 + x]); };
        QVERIFY2(std::fabs((rate(10, 10) - 0.25) / (rate(50, 10) - 0.25) - 0.5) < 1e-3,
                 qPrintable(QString("%1 against %2").arg(rate(10, 10)).arg(rate(50, 10))));
        double cost = 0.0, uniform = 0.0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                const double c = x < 32 ? 4000.0 : 1000.0;
                cost += c * rate(x, y);
                uniform += c;
            }
        // The cost is averaged over 5 x 5 pixels, so the columns beside the step are off a little.
        QVERIFY2(std::fabs(cost / uniform - 1.0) < 0.02, qPrintable(QString::number(cost / uniform)));
    }

    void noiselessImageKeepsOneSampleAPixel()
    {
        Fixture f(32, 16);
        Noisy_tracer tracer(32, 16, 0);
        for (int p = 1; p <= 16; ++p) f.plain(tracer, p, 3u * p);
        QVERIFY(!f.fb.update_sample_rates());
        QVERIFY(!f.fb.rates_valid);
        f.plain(tracer, 17, 51u);
        QCOMPARE(tracer.calls(), std::size_t(32 * 16 * 17));
    }

    void convertPixel_data()
    {
        QTest::addColumn<float>("brightness");
        QTest::addColumn<float>("gamma");
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("zero") << 1.0f << 1.0f << 0.0f << 0;
        QTest::newRow("negative") << 1.0f << 2.2f << -3.0f << 0;
        QTest::newRow("not a number") << 1.0f << 1.0f << std::nanf("") << 0;
        QTest::newRow("at 511 / scale") << 2.0f << 1.0f << 0.5f << 255;
        QTest::newRow("far above") << 1.0f << 2.2f << 1e9f << 255;
        QTest::newRow("half, gamma 1") << 1.0f << 1.0f << 0.5f << 127;
        QTest::newRow("quarter, gamma 2") << 1.0f << 2.0f << 0.25f << 127;
        QTest::newRow("brightness 0 is dark, not undefined") << 0.0f << 1.0f << 1.0f << 0;
    }
    void convertPixel()
    {
        QFETCH(float, brightness);
        QFETCH(float, gamma);
        QFETCH(float, value);
        QFETCH(int, expected);
        orvRT_framebuffer fb(nullptr);
        fb.set_display_table(brightness, gamma);
        const float in[3] = {value, value, value};
        std::uint8_t out[3];
        fb.convert_pixel(in, out);
        QCOMPARE(int(out[0]), expected);
        QCOMPARE(int(out[2]), expected);
    }

    void displayTableRaisesBrightness()
    {
        orvRT_framebuffer fb(nullptr);
        fb.set_display_table(0.0f, 2.2f);
        QCOMPARE(fb.brightness, 0.00001f);
        QCOMPARE(fb.table_scale, 0.00001f * 511.0f);
        QCOMPARE(fb.display_table[0], 0.0f);
        QCOMPARE(fb.display_table[511], 255.0f);
        QVERIFY(std::fabs(fb.display_table[256] - 255.0f * std::pow(256.0f / 511.0f, 1.0f / 2.2f)) < 1e-3f);
    }

    void sepiaTonesFromLuminance()
    {
        orvRT_framebuffer fb(nullptr);
        fb.set_display_table(1.0f, 1.0f);
        fb.toggle_sepia();
        const float in[3] = {1.0f, 0.0f, 0.0f};   // bytes 255, 0, 0: m = 76.245
        std::uint8_t out[3];
        fb.convert_pixel(in, out);
        QCOMPARE(int(out[0]), int(0.94f * 76.245f));
        QCOMPARE(int(out[1]), int(0.78f * 76.245f));
        QCOMPARE(int(out[2]), int(0.57f * 76.245f));
        fb.toggle_sepia();
        fb.convert_pixel(in, out);
        QCOMPARE(int(out[0]), 255);
    }

    void reconvertRepeatsTheFills()
    {
        Fixture f(16, 8);
        Recording_tracer tracer(16, 8);
        f.interleaved(tracer, 1);
        f.interleaved(tracer, 2);
        std::vector<std::uint8_t> before(f.fb.display, f.fb.display + 16 * 8 * 3);
        f.fb.set_display_table(3.0f, 1.0f);
        f.fb.reconvert(2);
        std::vector<std::uint8_t> brighter(f.fb.display, f.fb.display + 16 * 8 * 3);
        QVERIFY(brighter != before);
        f.fb.set_display_table(1.0f, 1.0f);
        f.fb.reconvert(2);
        QCOMPARE(std::vector<std::uint8_t>(f.fb.display, f.fb.display + 16 * 8 * 3), before);
        f.fb.set_float_output(true);   // the view takes floats: nothing to convert
        f.fb.set_display_table(3.0f, 1.0f);
        f.fb.reconvert(0);
        QCOMPARE(std::vector<std::uint8_t>(f.fb.display, f.fb.display + 16 * 8 * 3), before);
    }

    void subpixelTable()
    {
        float x, y;
        orvRT_subpixel(0, &x, &y);
        QCOMPARE(x, 0.5f);
        orvRT_subpixel(2, &x, &y);
        QCOMPARE(x, 0.000648f);
        QCOMPARE(y, 0.450589f);
        orvRT_subpixel(4, &x, &y);
        QCOMPARE(y, 0.745307f);
        // Well spread: every cell of an 8 × 8 grid holds some of the 256 positions.
        std::vector<int> cells(64, 0);
        for (int s = 0; s < 256; ++s) {
            orvRT_subpixel(s, &x, &y);
            QVERIFY(x >= 0.0f && x < 1.0f && y >= 0.0f && y < 1.0f);
            ++cells[int(y * 8) * 8 + int(x * 8)];
        }
        QVERIFY(std::all_of(cells.begin(), cells.end(), [](int c) { return c > 0; }));
    }

    void activeThreadsAcceptOnlyTheRange()
    {
        Fixture f(32, 32, 4);
        f.fb.active_threads = 4;
        f.fb.set_active_threads(0);
        QCOMPARE(f.fb.active_threads, 4);
        f.fb.set_active_threads(5);
        QCOMPARE(f.fb.active_threads, 4);
        f.fb.set_active_threads(2);
        QCOMPARE(f.fb.active_threads, 2);
    }

    void stopWithoutStartIsHarmless()
    {
        orvRT_framebuffer fb(nullptr);
        QElapsedTimer timer;
        timer.start();
        fb.stop_threads(nullptr);
        fb.stop_threads(nullptr);
        QVERIFY(timer.elapsed() < 1000);   // stopped is set from the start: no 1.9 s wait
        QVERIFY(fb.stopped.load());
    }

    void fetchBeforeAnyFrame()
    {
        orvRT_framebuffer fb(nullptr);
        orvRT_frame frame;
        QVERIFY(!fb.fetch_frame(&frame));
        QVERIFY(!frame.display);
    }

    void fetchedFrameOutlivesAResize()
    {
        Fixture f(16, 8);
        std::memset(f.fb.display, 42, 16 * 8 * 3);
        f.fb.publish(3);
        orvRT_frame frame;
        QVERIFY(f.fb.fetch_frame(&frame));
        f.fb.resize(4, 2);
        f.fb.allocate();
        // The frame keeps its own size and buffers until the next fetch.
        QCOMPARE(frame.width, 16);
        QCOMPARE(frame.height, 8);
        QCOMPARE(frame.pass, 3);
        QCOMPARE(int(frame.display[16 * 8 * 3 - 1]), 42);
        f.fb.publish(1);
        QVERIFY(f.fb.fetch_frame(&frame));
        QCOMPARE(frame.width, 4);
        QCOMPARE(frame.sequence, std::uint64_t(2));
    }
};

QTEST_GUILESS_MAIN(TestFramebuffer)
#include "test_framebuffer.moc"
