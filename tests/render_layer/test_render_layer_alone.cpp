// The render layer without the program: this test links the engine and prismel_render only,
// renders the start-up scene into a PNG without any window, and shows the Qt output driver's
// colours unchanged until a colour transform is installed.
#include <QtTest>

#include <cmath>

#include <orv/orvrender.h>

#include "../common/api_startup_folders.h"
#include "../common/engine_message_log.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"
#include "output/orvQt_buffer.h"

namespace {
// Swaps red and blue: a transform no tone mapping could produce by accident.
void swapRedAndBlue(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t *out)
{
    out[0] = b;
    out[1] = g;
    out[2] = r;
}
} // namespace

class TestRenderLayerAlone : public QObject, private ApiStartupFolders
{
    Q_OBJECT

    EngineMessageLog log;
    QTemporaryDir out;

private slots:
    void initTestCase()
    {
        orv_register_messages_class(&log);
        QVERIFY(out.isValid());
        QVERIFY(prepare("<renderthreads>2</renderthreads>\n"));
    }
    void cleanupTestCase() { orv_register_messages_class(nullptr); }

    void windowlessStillRender()
    {
        orvRT_local_api api;
        orvRT_init_args args = initArgs(startupScene);
        QCOMPARE(api.init(&args, nullptr), ORV_RT_OK);
        QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
        QCOMPARE(api.setup(true), ORV_RT_OK);

        orvRT_render_job job;
        job.output_folder = QFile::encodeName(out.path()).toStdString();
        job.output_file = "alone.png";
        job.image_format = Png;
        job.width = 64;
        job.height = 48;
        job.samples = 4;
        job.anti_aliasing = 1;
        job.turntable = true; // nothing waits for a window
        QCOMPARE(api.render_image(&job), 1);

        const QByteArray path = QFile::encodeName(out.filePath("alone.png"));
        orvImage *image = orv_image_load(api.get_scene(), path.constData(), false);
        QVERIFY(image);
        QCOMPARE(image->width, 64);
        QCOMPARE(image->height, 48);
        // The scene is lit: not a black picture, and every value a number.
        double sum = 0.0;
        const int values = image->width * image->height * image->channels;
        for (int i = 0; i < values; ++i) {
            const double v = image->pixel_type == ORV_PIXEL_FLOAT
                                 ? static_cast<const float *>(image->pixels)[i]
                                 : static_cast<const unsigned char *>(image->pixels)[i] / 255.0;
            QVERIFY(std::isfinite(v));
            sum += v;
        }
        orv_image_free(api.get_scene(), image, true);
        QVERIFY2(sum / values > 0.02, qPrintable(QString::number(sum / values)));
    }

    void colorsPassUnchangedUntilATransformIsInstalled()
    {
        QVERIFY(orvQt_get_color_transform() == nullptr);
        std::uint8_t rgb[3] = {0, 0, 0};
        orvQt_display_color(10, 20, 30, rgb);
        QCOMPARE(QList<int>({rgb[0], rgb[1], rgb[2]}), QList<int>({10, 20, 30}));

        // Through the driver's own conversion of a pixel, as the program's transform would be.
        orvQt_set_color_transform(&swapRedAndBlue);
        orvQt_buffer buffer{};
        QVERIFY(buffer.setup(1, 1, 3));
        buffer.float_image[0] = 1.0f; // red at full scale
        buffer.float_image[1] = 0.0f;
        buffer.float_image[2] = 0.0f;
        buffer.remap(0, 0, 1, 1);
        QCOMPARE(QList<int>({buffer.byte_image[0], buffer.byte_image[1], buffer.byte_image[2]}),
                 QList<int>({0, 0, 255}));
        orvQt_set_color_transform(nullptr);
        buffer.remap(0, 0, 1, 1);
        QCOMPARE(QList<int>({buffer.byte_image[0], buffer.byte_image[1], buffer.byte_image[2]}),
                 QList<int>({255, 0, 0}));
        buffer.release();
    }
};

QTEST_GUILESS_MAIN(TestRenderLayerAlone)
#include "test_render_layer_alone.moc"
