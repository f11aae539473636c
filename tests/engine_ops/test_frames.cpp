// Frame reads through the render API while the real-time loop renders the start-up scene:
// frames arrive with the size they were rendered at, a resolution change reaches them, and
// the real-time settings read the frame buffer's own state.
#include "ops_fixture.h"

#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

class TestFrames : public QObject {
    Q_OBJECT

    OpsMessageLog log;
    OpsStartup startup;

private slots:
    void initTestCase()
    {
        orv_register_messages_class(&log);
        QVERIFY(startup.prepare());
    }
    void cleanupTestCase() { orv_register_messages_class(nullptr); }

    void framesCarryTheirSize()
    {
        auto api = startup.start();
        QVERIFY(api);
        int width = 0, height = 0;
        QVERIFY(!api->get_frame_size(&width, &height));
        api->get_resolution(&width, &height);
        QVERIFY(width > 0 && height > 0);
        // Setup selects the real-time renderer through the global-illumination module; this
        // build has none yet, so the test selects it itself.
        if (!orv_get_image_sampler(api->get_scene()) ||
            orv_get_image_sampler(api->get_scene()) != api->realtime_renderer()->sampler)
            QVERIFY(orv_use_renderer(api->get_scene(), "rtrt_fast"));
        QVERIFY(api->start_rendering());

        orvRT_renderer* r = api->realtime_renderer();
        QTRY_VERIFY_WITH_TIMEOUT(r->new_frame.load() != 0, 20000);
        QVERIFY(api->get_display_frame(true) != nullptr);
        int fw = 0, fh = 0;
        QVERIFY(api->get_frame_size(&fw, &fh));
        QCOMPARE(fw, width);
        QCOMPARE(fh, height);
        // A consumed frame is not handed out twice.
        const int taken = r->frames_taken.load();
        QVERIFY(api->get_display_frame(true) == nullptr || r->frames_taken.load() == taken + 1);

        api->set_resolution(width / 2, height / 2);
        // Frames rendered before the change still come at the old size; then the new one.
        QTRY_VERIFY_WITH_TIMEOUT((api->get_display_frame(true), api->get_frame_size(&fw, &fh) && fw == width / 2),
                                 20000);
        QCOMPARE(fh, height / 2);
        QTRY_VERIFY_WITH_TIMEOUT(r->new_frame.load() != 0, 20000);
        QVERIFY(api->get_float_frame(false) != nullptr);

        // Back to the full size, read as floats: the size is the float frame's own, not the
        // half-size display frame's read before.
        api->set_resolution(width, height);
        QTRY_VERIFY_WITH_TIMEOUT((api->get_float_frame(true), api->get_frame_size(&fw, &fh) && fw == width),
                                 20000);
        QCOMPARE(fh, height);
        // And a display frame read after it reports its own size again.
        api->set_resolution(width / 2, height / 2);
        QTRY_VERIFY_WITH_TIMEOUT((api->get_display_frame(true), api->get_frame_size(&fw, &fh) && fw == width / 2),
                                 20000);
        QCOMPARE(fh, height / 2);

        // Settings read back the frame buffer once it renders.
        orvRT_settings s{};
        s.item_value.f = 40.0f;
        QVERIFY(api->set_realtime_settings(&s, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_EYE_SEPARATION));
        QVERIFY(api->sync());
        orvRT_settings out{};
        QVERIFY(api->get_realtime_settings(&out, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_EYE_SEPARATION));
        QCOMPARE(out.item_value.f, 40.0f);

        api->stop_rendering();
        QCOMPARE(api->cleanup(), ORV_OK);
    }

    // Without pixels of its own, a screenshot is the newest finished frame, at its size and
    // the right way up (the frame's bytes start at the bottom row).
    void screenshotOfTheNewestFrame()
    {
        auto api = startup.start();
        QVERIFY(api);
        if (orv_get_image_sampler(api->get_scene()) != api->realtime_renderer()->sampler)
            QVERIFY(orv_use_renderer(api->get_scene(), "rtrt_fast"));
        QVERIFY(api->start_rendering());
        orvRT_renderer* r = api->realtime_renderer();
        QTRY_VERIFY_WITH_TIMEOUT(r->new_frame.load() != 0, 20000);
        // Paused, the frame stays the one the screenshot takes.
        api->pause(true, true);
        QVERIFY(api->is_paused());
        QTRY_VERIFY_WITH_TIMEOUT(r->new_frame.load() != 0, 20000);
        const unsigned char* shown = api->get_display_frame(false);
        QVERIFY(shown);
        int width = 0, height = 0;
        QVERIFY(api->get_frame_size(&width, &height));

        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath("newest.jpg"));
        QVERIFY(api->save_screenshot(path.constData(), false, nullptr));
        QImage image(QFile::decodeName(path));
        QCOMPARE(image.size(), QSize(width, height));
        // JPEG at its highest quality: within a few levels per channel on average.
        double difference = 0.0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = shown + (std::size_t(height - 1 - y) * width + x) * 3;
                const QRgb c = image.pixel(x, y);
                difference += std::abs(qRed(c) - p[0]) + std::abs(qGreen(c) - p[1]) + std::abs(qBlue(c) - p[2]);
            }
        difference /= 3.0 * width * height;
        QVERIFY2(difference < 3.0, qPrintable(QString::number(difference)));

        api->stop_rendering();
        QCOMPARE(api->cleanup(), ORV_OK);
    }
};

QTEST_GUILESS_MAIN(TestFrames)
#include "test_frames.moc"
