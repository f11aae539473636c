// Light that reaches a diffuse floor through a mirror or a glass ball from a small bright
// source (the sky's sun) is softened below the floor's bounce, so that its specks clear: no
// pixel of a short still rises above what physics allows the floor, and the softening keeps
// the light's amount (against the unsoftened paths, where the source is large enough for them
// to converge).
#include <QtTest>

#include <cmath>
#include <string>

#include <orv/orvrender.h>

#include "../common/api_startup_folders.h"
#include "../common/caustic_scenes.h"
#include "../common/engine_message_log.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"
#include "shaders/shading.h"

namespace {

// The sun of the environment written for these tests: a disc of 3 degrees' radius, 50 degrees
// high, of radiance 450 (irradiance 3.8 on a surface facing it), over a sky of radiance 0.3
// (irradiance 0.94 on the floor). The open floor (albedo 0.8) shows 0.8 / pi x (3.8 sin 50 +
// 0.94) = 1.0; a convex mirror or a glass ball of reflectance at most 1 adds at most the sun's
// irradiance facing it and the sky's: nowhere above 0.8 / pi x (2.9 + 0.94 + 3.8 + 0.94) = 2.2.
// A still of few passes scatters about that, but a pixel above 5 is a speck. Unsoftened, a
// floor sample that finds the sun in the mirror brings 450 x 0.72 into its pixel: 16 passes
// leave 20 of it. The real sky's sun covers a hundredth of that and is brighter still: its specks are
// rarer and larger (the caustics benchmark shows them at full size).
constexpr double SPECK = 5.0;
constexpr double SUN_RADIUS = 3.0, SUN_ELEVATION = 50.0;
constexpr float SUN_RADIANCE = 450.0f, SKY_RADIANCE = 0.3f;

}  // namespace

class TestCausticPaths : public QObject, private ApiStartupFolders {
    Q_OBJECT

    EngineMessageLog log;
    QTemporaryDir out;

    // A still of the scene text: its pixel figures.
    bool render(const std::string& text, int width, int height, int passes, bool cacheOff, caustic_scenes::Figures* f)
    {
        // A file of its own for every scene: the engine knows a scene file it read by its name.
        static int number = 0;
        const QString scenePath = out.filePath(QStringLiteral("caustics-%1.bip").arg(++number));
        {
            QFile file(scenePath);
            if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()))
                return false;
        }
        const QByteArray sceneFile = QFile::encodeName(scenePath);
        orvRT_local_api api;
        orvRT_init_args a = initArgs(sceneFile);
        if (api.init(&a, nullptr) != ORV_RT_OK || api.parse_scene(nullptr) != ORV_RT_OK || api.setup(true) != ORV_RT_OK)
            return false;
        orvRT_render_job job;
        job.output_folder = QFile::encodeName(out.path()).toStdString();
        job.output_file = "caustics.exr";
        job.image_format = Exr;
        job.width = width;
        job.height = height;
        job.samples = passes;
        job.anti_aliasing = 1;
        job.turntable = true;
        job.gi_cache_off = cacheOff;
        const bool rendered = api.render_image(&job) == 1;
        orvImage* image =
            rendered ? orv_image_load(api.get_scene(), QFile::encodeName(out.filePath("caustics.exr")).constData(), false)
                     : nullptr;
        const bool ok = image && image->pixel_type == ORV_PIXEL_FLOAT && image->width == width && image->height == height;
        if (ok) *f = caustic_scenes::figures(static_cast<const float*>(image->pixels), width, height, image->channels, SPECK);
        if (image) orv_image_free(api.get_scene(), image, true);
        QFile::remove(out.filePath("caustics.exr"));
        api.cleanup();
        return ok;
    }

private slots:
    void initTestCase()
    {
        orv_register_messages_class(&log);
        orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
        QVERIFY(prepare("<renderthreads>4</renderthreads>\n"));
        QVERIFY(out.isValid());
    }
    void cleanup() { orv_path_regularisation_set(true); }
    void cleanupTestCase() { orv_register_messages_class(nullptr); }

    // The floor around a mirror, a glass ball and a brushed ball under a small sun, with path
    // samples and with the ambient cache: no pixel rises above what the floor can show.
    void noSpecksUnderASmallSun_data()
    {
        using namespace caustic_scenes;
        QTest::addColumn<QByteArray>("objects");
        QTest::addColumn<bool>("cacheOff");
        const QByteArray chrome = QByteArray::fromStdString(ball("chrome", 0.5, 0.0, 0.0) + material("chrome", CHROME));
        const QByteArray glass = QByteArray::fromStdString(ball("glass", 0.5, 0.0, 0.0) + material("glass", GLASS));
        const QByteArray brushed = QByteArray::fromStdString(ball("brushed", 0.5, 0.0, 0.0) + material("brushed", BRUSHED));
        QTest::newRow("chrome ball") << chrome << true;
        QTest::newRow("glass ball") << glass << true;
        QTest::newRow("brushed aluminium ball") << brushed << true;
    }
    void noSpecksUnderASmallSun()
    {
        QFETCH(QByteArray, objects);
        QFETCH(bool, cacheOff);
        const std::string image = QFile::encodeName(out.filePath("sun3.hdr")).toStdString();
        QVERIFY(caustic_scenes::writeSunImage(image, 512, SUN_ELEVATION, SUN_RADIUS, SUN_RADIANCE, SKY_RADIANCE));
        caustic_scenes::Figures f;
        QVERIFY(render(caustic_scenes::scene(image, objects.toStdString()), 120, 90, 16, cacheOff, &f));
        qInfo("mean %.4f, largest %.2f, pixels above %.0f: %d", f.mean, f.largest, SPECK, f.over);
        // The open floor is lit as the sun and the sky light it: the scene is what it claims.
        QVERIFY2(f.mean > 0.6 && f.mean < 1.3, qPrintable(QString::number(f.mean)));
        QVERIFY2(f.over == 0, qPrintable(QStringLiteral("%1 pixels above %2, largest %3").arg(f.over).arg(SPECK).arg(f.largest)));
    }

    // A sun of 4 degrees (radiance 200 over a sky of 0.3): the unsoftened paths find it in the
    // mirror often enough to converge, and the softened floor keeps their light within 3 %.
    void softeningKeepsTheLight_data()
    {
        using namespace caustic_scenes;
        QTest::addColumn<QByteArray>("objects");
        QTest::newRow("chrome ball") << QByteArray::fromStdString(ball("chrome", 0.5, 0.0, 0.0) + material("chrome", CHROME));
        QTest::newRow("glass ball") << QByteArray::fromStdString(ball("glass", 0.5, 0.0, 0.0) + material("glass", GLASS));
        QTest::newRow("brushed aluminium ball")
            << QByteArray::fromStdString(ball("brushed", 0.5, 0.0, 0.0) + material("brushed", BRUSHED));
    }
    void softeningKeepsTheLight()
    {
        QFETCH(QByteArray, objects);
        const std::string image = QFile::encodeName(out.filePath("sun4.hdr")).toStdString();
        QVERIFY(caustic_scenes::writeSunImage(image, 256, 50.0, 4.0, 200.0f, 0.3f));
        const std::string text = caustic_scenes::scene(image, objects.toStdString());
        caustic_scenes::Figures sharp, soft;
        orv_path_regularisation_set(false);
        QVERIFY(render(text, 40, 30, 64, true, &sharp));
        orv_path_regularisation_set(true);
        QVERIFY(render(text, 40, 30, 64, true, &soft));
        qInfo("unsoftened mean %.4f (largest %.2f), softened mean %.4f (largest %.2f)", sharp.mean, sharp.largest,
              soft.mean, soft.largest);
        QVERIFY(sharp.mean > 0.0);
        QVERIFY2(std::abs(soft.mean - sharp.mean) <= 0.03 * sharp.mean,
                 qPrintable(QStringLiteral("%1 against %2").arg(soft.mean).arg(sharp.mean)));
    }
};

QTEST_GUILESS_MAIN(TestCausticPaths)
#include "test_caustic_paths.moc"
