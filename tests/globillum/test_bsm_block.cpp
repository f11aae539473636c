// Adaptive block sampling with synthetic images: what is evaluated, that nothing is evaluated
// twice, that interpolation reproduces what it can, the overflow fallback, stops, the seed
// table and the filter of a finished block.
#include <QtTest>

#include "globillum/orvBsm_block.h"
#include "globillum/orvBsm_pixel_evaluator.h"
#include "globillum/orvBsm_sampler.h"

#include <orv/orvrender.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using Image = std::function<void(int x, int y, float* out)>;

// Counts evaluations per cell; can request a stop after a number of them.
struct Synthetic_evaluator final : orvBsm_pixel_evaluator {
    Image image;
    int origin_x = 0, origin_y = 0, W = 0, H = 0;
    std::vector<int> counts;
    int calls = 0;
    int stop_after = -1;
    orvScene* scene = nullptr;
    int evaluate(float* out, int x, int y) override
    {
        image(x, y, out);
        const int cx = x - origin_x, cy = y - origin_y;
        if (cx >= 0 && cy >= 0 && cx < W && cy < H) ++counts[cy * W + cx];
        if (++calls == stop_after && scene) orv_stop_request(scene);
        return 3;
    }
};

Image constant(float v)
{
    return [v](int, int, float* o) { o[0] = o[1] = o[2] = v; };
}
Image edge(int at)
{
    return [at](int x, int, float* o) { o[0] = o[1] = o[2] = x < at ? 0.05f : 1.0f; };
}
Image gradient()
{
    // Neighbouring grid cells never differ: the steps are tiny against the colours.
    return [](int x, int y, float* o) {
        o[0] = 1.0f + 0.01f * x;
        o[1] = 1.0f + 0.01f * y;
        o[2] = 1.0f;
    };
}
Image disc(float cx, float cy, float r)
{
    return [=](int x, int y, float* o) {
        const bool in = (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
        o[0] = o[1] = o[2] = in ? 1.0f : 0.02f;
    };
}

struct Block_run {
    std::vector<float> buffer;
    std::vector<int> stack;
    std::vector<std::uint16_t> flags;
    orvBsm_block block;
    Synthetic_evaluator evaluator;
    orvOptions options = [] {
        orvOptions o;
        orv_options_defaults(&o);
        for (float& w : o.contrast_weights) w = 0.05f;
        return o;
    }();

    // stack_pairs < 0: the full stack a thread would have.
    void run(const Image& image, int W, int H, int step, int stack_pairs = -1, orvScene* scene = nullptr,
             int x0 = 0, int y0 = 0, bool refine = true)
    {
        buffer.assign(orvBsm_block_buffer_bytes(W, H, 3) / 4, -1.0f);
        stack.assign(orvBsm_stack_ints(W, H), 0);
        flags.assign(std::size_t(W) * H, 0);
        evaluator.image = image;
        evaluator.origin_x = x0;
        evaluator.origin_y = y0;
        evaluator.W = W;
        evaluator.H = H;
        evaluator.counts.assign(std::size_t(W) * H, 0);
        evaluator.scene = scene;
        int* limit = stack_pairs < 0 ? stack.data() + stack.size() : stack.data() + 4 * stack_pairs;
        orvBsm_block_init(&block, &evaluator, scene, &options, buffer.data(), x0, y0, x0 + W, y0 + H, step, nullptr,
                          stack.data(), limit, flags.data());
        orvBsm_sample_grid(&block);
        if (block.stopped()) return;
        if (refine) orvBsm_refine(&block);
        if (block.stopped()) return;
        orvBsm_fill_overflow(&block);
        orvBsm_interpolate(&block);
    }
    int evaluated() const
    {
        int n = 0;
        for (int c : evaluator.counts) n += c;
        return n;
    }
    int twice() const
    {
        int n = 0;
        for (int c : evaluator.counts) n += c > 1;
        return n;
    }
    // Largest difference between the block and the true image.
    float error(const Image& image)
    {
        float worst = 0.0f;
        for (int y = 0; y < block.rows; ++y)
            for (int x = 0; x < block.columns; ++x) {
                float truth[3];
                image(block.origin_x + x, block.origin_y + y, truth);
                const float* c = block.cell(x, y);
                for (int k = 0; k < 3; ++k) {
                    worst = std::max(worst, std::fabs(c[k] - truth[k]));
                }
            }
        return worst;
    }
    bool allFlagged() const
    {
        for (std::uint16_t f : flags)
            if (f == 0) return false;
        return true;
    }
};

}  // namespace

class TestBsmBlock : public QObject {
    Q_OBJECT
private slots:
    // Every case: each cell ends with a colour, none was evaluated twice, and the colours are
    // those of the image (exactly where interpolation can be exact).
    void blocks_data()
    {
        QTest::addColumn<int>("image");   // 0 constant, 1 edge, 2 gradient, 3 disc
        QTest::addColumn<int>("W");
        QTest::addColumn<int>("H");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("stackPairs");
        QTest::addColumn<float>("tolerance");
        QTest::addColumn<int>("maxEvaluations");   // -1: no bound checked
        QTest::newRow("constant 34x34 s4") << 0 << 34 << 34 << 4 << -1 << 0.0f << 34 * 34 / 8;
        QTest::newRow("constant 17x9 s3") << 0 << 17 << 9 << 3 << -1 << 0.0f << 17 * 9 / 3;
        QTest::newRow("hard edge 34x34 s4") << 1 << 34 << 34 << 4 << -1 << 0.0f << 34 * 34 / 2;
        QTest::newRow("hard edge 40x20 s8") << 1 << 40 << 20 << 8 << -1 << 0.0f << 40 * 20 / 2;
        // Midpoints of slanted pairs sit on the integer grid: within one cell's step.
        QTest::newRow("gradient 34x34 s4") << 2 << 34 << 34 << 4 << -1 << 0.01f << 34 * 34 / 8;
        QTest::newRow("disc 48x48 s4") << 3 << 48 << 48 << 4 << -1 << 0.0f << 48 * 48 * 3 / 4;
        QTest::newRow("1xN") << 1 << 1 << 37 << 4 << -1 << 0.0f << 37;
        QTest::newRow("Nx1") << 1 << 37 << 1 << 4 << -1 << 0.0f << 37;
        QTest::newRow("2xN") << 1 << 2 << 19 << 4 << -1 << 0.0f << 38;
        QTest::newRow("s1 samples everything") << 3 << 20 << 20 << 1 << -1 << 0.0f << 400;
        QTest::newRow("tiny stack overflows") << 3 << 48 << 48 << 4 << 1 << 0.0f << 48 * 48;
    }
    void blocks()
    {
        QFETCH(int, image);
        QFETCH(int, W);
        QFETCH(int, H);
        QFETCH(int, step);
        QFETCH(int, stackPairs);
        QFETCH(float, tolerance);
        QFETCH(int, maxEvaluations);
        const Image images[] = {constant(0.5f), edge(W / 2 + 1), gradient(), disc(23.3f, 21.7f, 13.1f)};
        Block_run r;
        r.run(images[image], W, H, step, stackPairs);
        QVERIFY(r.allFlagged());
        QCOMPARE(r.twice(), 0);
        QVERIFY2(r.error(images[image]) <= tolerance, qPrintable(QString::number(r.error(images[image]))));
        QVERIFY2(r.evaluated() <= maxEvaluations, qPrintable(QString::number(r.evaluated())));
        QCOMPARE(std::int64_t(r.evaluated()), r.block.evaluations);
        if (step == 1 || W == 1 || H == 1 || stackPairs >= 0) QCOMPARE(r.evaluated(), W * H);
        if (stackPairs >= 0) QVERIFY(r.block.overflow);
    }

    // A constant block is sampled on the grid only: refinement adds nothing.
    void constantBlockIsGridOnly()
    {
        Block_run gridOnly;
        gridOnly.run(constant(0.3f), 33, 29, 4, -1, nullptr, 0, 0, false);
        Block_run full;
        full.run(constant(0.3f), 33, 29, 4);
        QCOMPARE(full.evaluated(), gridOnly.evaluated());
        QVERIFY(full.evaluated() < 33 * 29 / 4);
    }

    // The edge is followed through every row: on both sides of it every cell is evaluated.
    void edgeIsTracedThroughEveryRow()
    {
        const int W = 34, H = 34, at = 18;
        Block_run r;
        r.run(edge(at), W, H, 4);
        for (int y = 0; y < H; ++y) {
            QVERIFY2(r.evaluator.counts[y * W + at - 1] == 1, qPrintable(QString("row %1 left").arg(y)));
            QVERIFY2(r.evaluator.counts[y * W + at] == 1, qPrintable(QString("row %1 right").arg(y)));
        }
        QVERIFY(r.evaluated() < W * H / 2);
    }

    // Overflow of a tiny stack gives exactly what full sampling gives.
    void overflowEqualsFullSampling()
    {
        const Image image = disc(20.5f, 19.5f, 11.0f);
        Block_run tiny, full;
        tiny.run(image, 40, 40, 4, 1);
        full.run(image, 40, 40, 1);
        QVERIFY(tiny.block.overflow);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                for (int k = 0; k < 3; ++k) QCOMPARE(tiny.block.cell(x, y)[k], full.block.cell(x, y)[k]);
    }

    // Origins are absolute: the evaluator is asked for (origin + cell).
    void evaluatorGetsAbsoluteSubpixels()
    {
        Block_run r;
        r.run(edge(-3), 12, 10, 2, -1, nullptr, -5, 7);
        QCOMPARE(r.twice(), 0);
        QCOMPARE(r.error(edge(-3)), 0.0f);
        const int* header = reinterpret_cast<const int*>(r.buffer.data());
        QCOMPARE(header[0], -5);
        QCOMPARE(header[1], 7);
        QCOMPARE(header[2], 12);
        QCOMPARE(header[3], 10);
    }

    void differsIsStrict()
    {
        const float w[3] = {0.1f, 0.1f, 0.1f};
        const float zero[3] = {0, 0, 0}, black[3] = {0, 0, 0};
        QVERIFY(!orvBsm_differs(zero, black, w));   // both sides 0
        const float a[3] = {1, 1, 1}, b[3] = {1.5f, 1, 1};
        // |Δ| = 0.5 against (2.5 + 2 + 2) × 0.1 = 0.65.
        QVERIFY(!orvBsm_differs(a, b, w));
        const float c[3] = {3, 1, 1};
        QVERIFY(orvBsm_differs(a, c, w));
    }

    // A stop during the grid leaves the block unfinished; the block sampler says so.
    void stopDuringGrid()
    {
        orvEngine* engine = orv_init(0);
        orvScene* scene = orv_engine_scene(engine);
        Block_run r;
        r.run(constant(1.0f), 34, 34, 4, -1, scene);
        const int all = r.evaluated();
        orv_stop_request_clear(scene);
        Block_run stopped;
        stopped.evaluator.stop_after = 5;
        stopped.run(constant(1.0f), 34, 34, 4, -1, scene);
        QVERIFY(stopped.block.stopped());
        QVERIFY(stopped.evaluated() < all);
        QVERIFY(!stopped.allFlagged());

        // Through the block sampler: a stopped block is reported, not filtered.
        orv_stop_request_clear(scene);
        orvOptions o;
        orv_options_defaults(&o);
        o.subpixels = 2;
        o.filter_margin = 1;
        o.sample_spacing = 2.0f;
        o.output_mask = 1;
        orvBsm_buffers buffers;
        QVERIFY(buffers.ensure(2 * 8 + 2, 2 * 8 + 2, 3, false));
        Synthetic_evaluator e;
        e.image = constant(1.0f);
        e.W = e.H = 0;
        e.scene = scene;
        e.stop_after = 3;
        alignas(16) unsigned char tileMemory[sizeof(orvImage_tile) + 16] = {};
        auto* tile = reinterpret_cast<orvImage_tile*>(tileMemory);
        tile->x = 8;
        tile->y = 0;
        tile->w = 8;
        tile->h = 8;
        std::vector<float> element(sizeof(orvImage_tile) / 4 + 8 * 8 * 3);
        const float table[4] = {0.25f, 0.25f, 0.25f, 0.25f};
        orvBsm_block block;
        QCOMPARE(orvBsm_sample_block(&block, &buffers, &e, scene, &o, tile,
                                     reinterpret_cast<orvImage_tile*>(element.data()), table, 4, 3, 0),
                 1);
        orv_exit(engine, 0);
    }

    // The finished block filtered and downsampled: the tile's own rectangle, each pixel the
    // separable sum over its fw × fw subpixels; a tile larger than the buffers grows them.
    void filterAndTileGrowth()
    {
        orvOptions o;
        orv_options_defaults(&o);
        o.subpixels = 2;
        o.filter_margin = 1;
        o.sample_spacing = 0.5f;   // step 1: every subpixel evaluated
        o.output_mask = 1;
        o.preview_samples = 0;
        orvBsm_buffers buffers;
        QVERIFY(buffers.ensure(6, 6, 3, false));   // far too small for the tile below
        Synthetic_evaluator e;
        // Value = absolute subpixel x, so pixel j of the tile integrates a known ramp.
        e.image = [](int x, int, float* out) { out[0] = out[1] = out[2] = float(x); };
        alignas(16) unsigned char tileMemory[sizeof(orvImage_tile) + 16] = {};
        auto* tile = reinterpret_cast<orvImage_tile*>(tileMemory);
        tile->id = 7;
        tile->x = 3;
        tile->y = 2;
        tile->w = 5;
        tile->h = 4;
        std::vector<float> memory(sizeof(orvImage_tile) / 4 + 5 * 4 * 3);
        auto* element = reinterpret_cast<orvImage_tile*>(memory.data());
        const float table[4] = {0.1f, 0.4f, 0.4f, 0.1f};
        orvBsm_block block;
        QCOMPARE(orvBsm_sample_block(&block, &buffers, &e, nullptr, &o, tile, element, table, 4, 3, 0), 0);
        QVERIFY(buffers.width >= 2 * 5 + 2 && buffers.height >= 2 * 4 + 2);
        QCOMPARE(element->x, 3);
        QCOMPARE(element->y, 2);
        QCOMPARE(element->w, 5);
        QCOMPARE(element->h, 4);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 5; ++j) {
                // Subpixels 2·(x+j) − 1 … 2·(x+j) + 2 with the weights above; rows sum to 1.
                const int s0 = 2 * (3 + j) - 1;
                const float expected = 0.1f * s0 + 0.4f * (s0 + 1) + 0.4f * (s0 + 2) + 0.1f * (s0 + 3);
                QVERIFY(std::fabs(element->pixels()[(i * 5 + j) * 3] - expected) < 1e-4f);
            }
    }

    void seeds_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("seed");
        QTest::newRow("(0,0)") << 0 << 0 << 0;
        QTest::newRow("(1,0)") << 1 << 0 << 1023;
        QTest::newRow("(0,1)") << 0 << 1 << 64514;
        QTest::newRow("(2,3)") << 2 << 3 << (8 - 3) * 1023 + 9 * 65537;
        // Wraps in 32 bits instead of overflowing.
        QTest::newRow("(-1,-1)") << -1 << -1 << static_cast<int>(0u * 1023u + 65537u);
    }
    void seeds()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, seed);
        QCOMPARE(orvBsm_seed(x, y), seed);
    }

    // The time heap pops the largest key first; a full heap overwrites its last entry.
    void timeHeap()
    {
        orvBsm_time_heap heap;
        std::vector<orvBsm_time_heap::Entry> entries(6);
        heap.entries = entries.data();
        heap.capacity = 5;
        float records[8];
        for (float k : {3.0f, 9.0f, 1.0f, 7.0f, 5.0f}) heap.push(k, records);
        heap.push(4.0f, records);   // full: replaces the last entry
        QCOMPARE(heap.count, 5);
        std::vector<float> popped;
        float key;
        float* r;
        while (heap.pop(&key, &r)) popped.push_back(key);
        QCOMPARE(popped.size(), std::size_t(5));
        QVERIFY(std::is_sorted(popped.rbegin(), popped.rend()));
        QCOMPARE(popped.front(), 9.0f);
        QVERIFY(!heap.pop(&key, &r));
    }
};

QTEST_GUILESS_MAIN(TestBsmBlock)
#include "test_bsm_block.moc"
