// The real-time view and the final render of the same scene converge to the same picture:
// the start-up scene, the start-up scene as the program saves it, and the start-up scene with
// caustics of mirrors and glass (whose paths both soften alike), rendered small in the view
// and as a still, agree within a linear RMSE of 0.02 over blocks of pixels (blocks, so that
// what is left of the noise after a few hundred passes and the still's pixel filter do not
// hide a difference of light).
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <orv/orvrender.h>

#include "../common/api_startup_folders.h"
#include "../common/caustic_scenes.h"
#include "../common/engine_message_log.h"
#include "../common/local_still.h"
#include "engine/orvRT_framebuffer.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"
#include "engine/orvRT_renderer.h"

namespace {

constexpr int WIDTH = 96, HEIGHT = 54, BLOCK = 6, PASSES = 384;

// A pixel above this is a highlight: a specular image of the sun or a lamp, or a speck.
constexpr float kHighlight = 5.0f;

// For each block, whether it holds a highlight.
std::vector<bool> highlights(const float* pixels, int channels)
{
    std::vector<bool> out;
    for (int by = 0; by < HEIGHT / BLOCK; ++by)
        for (int bx = 0; bx < WIDTH / BLOCK; ++bx) {
            bool any = false;
            for (int y = by * BLOCK; y < (by + 1) * BLOCK; ++y)
                for (int x = bx * BLOCK; x < (bx + 1) * BLOCK; ++x)
                    for (int k = 0; k < channels && k < 3; ++k)
                        any = any || pixels[(std::size_t(y) * WIDTH + x) * channels + k] > kHighlight;
            out.push_back(any);
        }
    return out;
}

// Means of BLOCK x BLOCK pixel blocks of a float RGB image with `channels` floats a pixel.
std::vector<double> blocks(const float* pixels, int channels, float most = 1e30f)
{
    std::vector<double> out;
    for (int by = 0; by < HEIGHT / BLOCK; ++by)
        for (int bx = 0; bx < WIDTH / BLOCK; ++bx)
            for (int k = 0; k < 3; ++k) {
                double sum = 0.0;
                for (int y = by * BLOCK; y < (by + 1) * BLOCK; ++y)
                    for (int x = bx * BLOCK; x < (bx + 1) * BLOCK; ++x)
                        sum += std::min(pixels[(std::size_t(y) * WIDTH + x) * channels + k], most);
                out.push_back(sum / (BLOCK * BLOCK));
            }
    return out;
}

}  // namespace

class TestViewStill : public QObject {
    Q_OBJECT

    EngineMessageLog log;
    ApiStartupFolders folders;
    QTemporaryDir out;

    std::unique_ptr<orvRT_local_api> start(const QByteArray& scene)
    {
        auto api = std::make_unique<orvRT_local_api>();
        const orvRT_init_args a = folders.initArgs(scene);
        if (api->init(&a, nullptr) != ORV_RT_OK || api->parse_scene(nullptr) != ORV_RT_OK ||
            api->setup(true) != ORV_RT_OK || !api->realtime_renderer())
            return nullptr;
        return api;
    }

    // The view's accumulated image after PASSES passes at WIDTH x HEIGHT, bottom row first.
    bool view(orvRT_local_api& api, std::vector<float>& image)
    {
        api.set_resolution(WIDTH, HEIGHT);
        if (!api.start_rendering()) return false;
        QElapsedTimer timer;
        timer.start();
        orvRT_frame frame;
        bool done = false;
        while (!done && timer.elapsed() < 120000 * PRISMEL_TEST_TIME_SCALE) {
            QTest::qWait(20);
            if (!api.get_float_frame(false)) continue;
            auto* fb = dynamic_cast<orvRT_framebuffer*>(api.realtime_renderer()->frame_buffer);
            if (!fb || !fb->fetch_frame(&frame) || frame.width != WIDTH || frame.height != HEIGHT ||
                frame.pass < PASSES || !frame.accumulation)
                continue;
            image.assign(frame.accumulation, frame.accumulation + std::size_t(WIDTH) * HEIGHT * 3);
            done = true;
        }
        api.stop_rendering();
        return done;
    }

private slots:
    void initTestCase()
    {
        orv_register_messages_class(&log);
        orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
        QVERIFY(folders.prepare("<renderthreads>4</renderthreads>\n"));
        QVERIFY(out.isValid());
    }
    void cleanupTestCase() { orv_register_messages_class(nullptr); }

    void viewAgreesWithStill_data()
    {
        using namespace caustic_scenes;
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QByteArray>("variant");   // a scene text instead of the start-up file
        const std::string startup = folders.startupScene.toStdString();
        QTest::newRow("start-up scene") << false << QByteArray();
        QTest::newRow("start-up scene as the program saves it") << true << QByteArray();
        QTest::newRow("chrome ball over a red plastic box")
            << false << QByteArray::fromStdString(startupVariant(startup, "Studio 2k.hdr", RED_PLASTIC, CHROME));
        QTest::newRow("chrome box and glass ball under the sky")
            << false << QByteArray::fromStdString(startupVariant(startup, "Sky 2k.hdr", CHROME, GLASS));
    }
    void viewAgreesWithStill()
    {
        QFETCH(bool, saved);
        QFETCH(QByteArray, variant);
        QByteArray scene = folders.startupScene;
        if (!variant.isEmpty()) {
            // A file of its own for every scene: the engine knows a scene file it read by its name.
            const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
            const QString path = out.filePath(QStringLiteral("variant-%1.bip").arg(tag));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(variant) == variant.size());
            f.close();
            scene = QFile::encodeName(path);
        }
        if (saved) {
            auto writer = start(scene);
            QVERIFY(writer);
            scene = QFile::encodeName(out.filePath("saved.bip"));
            writer->save_scene(scene.constData());
            // The writer's command runs between two frames, on the render thread.
            bool paused = false;
            writer->realtime_renderer()->dispatch(writer->get_scene(), nullptr, 0, &paused);
            writer->cleanup();
            QVERIFY(QFile::exists(out.filePath("saved.bip")));
        }
        auto api = start(scene);
        QVERIFY(api);
        std::vector<float> shown;
        QVERIFY(view(*api, shown));
        const std::vector<float> rendered = renderLocalStill(*api, out.path(), WIDTH, HEIGHT, PASSES);
        QVERIFY(!rendered.empty());
        api->cleanup();
        const std::vector<double> a = blocks(shown.data(), 3), b = blocks(rendered.data(), 3);
        // A highlight both pictures show in the same block is the same highlight (the sun's
        // glint in a glass ball, met by a few sub-pixel positions of a pass): there the blocks
        // are compared with every pixel taken at most as a highlight, so that the glint's own
        // noise does not decide alone. A speck shows in one picture only and counts whole.
        const std::vector<bool> inA = highlights(shown.data(), 3), inB = highlights(rendered.data(), 3);
        const std::vector<double> ca = blocks(shown.data(), 3, kHighlight), cb = blocks(rendered.data(), 3, kHighlight);
        double sum = 0.0, meanA = 0.0, meanB = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            meanA += a[i] / a.size();
            meanB += b[i] / b.size();
            const bool both = inA[i / 3] && inB[i / 3];
            const double d = both ? ca[i] - cb[i] : a[i] - b[i];
            sum += d * d;
        }
        const double rmse = std::sqrt(sum / a.size());
        qInfo("view mean %.4f, still mean %.4f, RMSE over %dx%d blocks %.4f", meanA, meanB, BLOCK, BLOCK, rmse);
        QVERIFY2(rmse <= 0.02, qPrintable(QString::number(rmse)));
    }
};

QTEST_GUILESS_MAIN(TestViewStill)
#include "test_view_still.moc"
