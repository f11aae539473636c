// A still with the global-illumination cache (the Quality tab's default) against the same still
// path-traced without it: the start-up scene, small, over enough passes that the noise left
// on a block of pixels is a fraction of a per cent. The cached still's blocks lie within 2 %
// of the path-traced one's (the steel sphere mirroring the box top by its contact shadow was
// 13 % bright), the whole within 0.5 %, and two cached stills agree within 0.003 per pixel:
// the cache leaves no pattern of its own.
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

#include <orv/orvrender.h>

#include "../common/api_startup_folders.h"
#include "../common/engine_message_log.h"
#include "../common/local_still.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"

namespace {

constexpr int WIDTH = 160, HEIGHT = 90, BLOCK = 9, PASSES = 256;

// Mean brightness of BLOCK x BLOCK pixel blocks every 3 pixels of an RGB image.
std::vector<double> blocks(const std::vector<float>& image)
{
    std::vector<double> out;
    for (int by = 0; by + BLOCK <= HEIGHT; by += 3)
        for (int bx = 0; bx + BLOCK <= WIDTH; bx += 3) {
            double sum = 0.0;
            for (int y = by; y < by + BLOCK; ++y)
                for (int x = bx; x < bx + BLOCK; ++x)
                    for (int k = 0; k < 3; ++k) sum += image[(std::size_t(y) * WIDTH + x) * 3 + k];
            out.push_back(sum / (3.0 * BLOCK * BLOCK));
        }
    return out;
}

double mean(const std::vector<float>& image)
{
    double sum = 0.0;
    for (float v : image) sum += v;
    return sum / double(image.size());
}

}  // namespace

class TestCachedStill : public QObject {
    Q_OBJECT

    EngineMessageLog log;
    ApiStartupFolders folders;
    QTemporaryDir out;

private slots:
    void initTestCase()
    {
        orv_register_messages_class(&log);
        orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
        QVERIFY(folders.prepare("<renderthreads>4</renderthreads>\n"));
        QVERIFY(out.isValid());
    }
    void cleanupTestCase() { orv_register_messages_class(nullptr); }

    void cachedStillKeepsToThePathTracedOne()
    {
        auto api = std::make_unique<orvRT_local_api>();
        const orvRT_init_args a = folders.initArgs(folders.startupScene);
        QVERIFY(api->init(&a, nullptr) == ORV_RT_OK && api->parse_scene(nullptr) == ORV_RT_OK &&
                api->setup(true) == ORV_RT_OK);
        const QString folder = out.path();
        const std::vector<float> traced = renderLocalStill(*api, folder, WIDTH, HEIGHT, PASSES, false),
                                 cached = renderLocalStill(*api, folder, WIDTH, HEIGHT, PASSES, true),
                                 again = renderLocalStill(*api, folder, WIDTH, HEIGHT, PASSES, true);
        api->cleanup();
        QCOMPARE(traced.size(), std::size_t(WIDTH) * HEIGHT * 3);
        QCOMPARE(cached.size(), traced.size());
        QCOMPARE(again.size(), traced.size());
        const double reference = mean(traced);
        QVERIFY(reference > 0.01);

        const std::vector<double> t = blocks(traced), c = blocks(cached);
        double worst = 0.0;
        for (std::size_t i = 0; i < t.size(); ++i)
            worst = std::max(worst, std::fabs(c[i] - t[i]) / std::max(t[i], 0.1 * reference));
        double apart = 0.0;
        for (std::size_t i = 0; i < cached.size(); ++i) apart += (double(cached[i]) - again[i]) * (cached[i] - again[i]);
        apart = std::sqrt(apart / double(cached.size()));
        const double bias = (mean(cached) - reference) / reference;
        qInfo("cached against path-traced: mean %+.2f %%, worst %dx%d block %.2f %%; two cached stills %.4f apart",
              100.0 * bias, BLOCK, BLOCK, 100.0 * worst, apart);
        QVERIFY2(std::fabs(bias) < 0.005, qPrintable(QString::number(bias)));
        QVERIFY2(worst < 0.02, qPrintable(QString::number(worst)));
        QVERIFY2(apart < 0.003, qPrintable(QString::number(apart)));
    }
};

QTEST_GUILESS_MAIN(TestCachedStill)
#include "test_cached_still.moc"
