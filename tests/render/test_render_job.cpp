// The render job record: what a new record renders, that copies are independent, and the
// tables of image and video format codes.
#include "engine/orvRT_render_job.h"
#include "render/video_encoding.h"

#include <QTest>

#include <cstring>

// Checks the job record and the format functions as plain data, without a widget, hub or engine.
// The first two tests look at a default-constructed record and at its copies; the other two run
// table rows through the format functions, including codes that belong to no format. The tests
// share no state and can run in any order.
class TestRenderJob : public QObject
{
    Q_OBJECT
private slots:
    void newRecordDefaults()
    {
        // A const object without an initialiser compiles only while the type supplies its initial
        // values itself.
        const orvRT_render_job job;
        QCOMPARE(QByteArray(job.output_driver), QByteArray("qtgui"));
        QVERIFY(job.output_folder.empty() && job.output_file.empty() && job.job_file.empty());
        QCOMPARE(job.width, 0);
        QCOMPARE(job.height, 0);
        QCOMPARE(job.master_idle, false);
        QCOMPARE(job.samples, 16);
        QCOMPARE(job.ray_bounces, 6);
        QCOMPARE(job.gi_bounces, -1);
        QCOMPARE(job.anti_aliasing, 1);
        QCOMPARE(job.shadow_quality, 1.0f);
        QCOMPARE(job.gi_quality, 1.0f);
        QCOMPARE(job.caustics_quality, 1.0f);
        QCOMPARE(job.pixel_blur, 1.5f);
        QCOMPARE(job.dof_quality, 1.0f);
        QCOMPARE(job.image_format, int(Jpeg));
        // -1 on all four corners can be told apart from a real region that starts at pixel 0.
        QCOMPARE(job.region_left, -1);
        QCOMPARE(job.region_top, -1);
        QCOMPARE(job.region_right, -1);
        QCOMPARE(job.region_bottom, -1);
        QVERIFY(!job.region_enabled);
        QVERIFY(job.sharp_shadows);
        QCOMPARE(job.max_time, 0.0f);
        QCOMPARE(job.max_samples, 0);
        QCOMPARE(job.fps, 25.0f);
        QCOMPARE(job.video_format, int(AviMpeg4));
        QCOMPARE(QByteArray(job.video_file.c_str()), QByteArray("default.mp4"));
        QCOMPARE(job.start_time, 0.0f);
        QCOMPARE(job.end_time, 1.0f);
        QCOMPARE(job.still_time, 0.0f);
        // The frame count is a value of its own, not worked out from the times: 1 second at 25 fps
        // would give 25 frames, not 10.
        QCOMPARE(job.frame_count, 10);
        QCOMPARE(job.first_frame, 0);
        QCOMPARE(job.last_frame, 10);
        QCOMPARE(QByteArray(job.frame_pattern.c_str()), QByteArray("frame.%d.jpg"));
        QCOMPARE(job.threads, 0);
        const bool flags[] = {job.multihost, job.sharp_texture_filtering, job.alpha, job.progressive,
                              job.create_video, job.save_frames, job.animation, job.single_frame,
                              job.background, job.queue, job.direct_render, job.settings_only,
                              job.turntable, job.gi_cache_off, job.depth_pass, job.normal_pass,
                              job.clown_pass, job.render_layers};
        // A failure reports the loop's line, not the flag. region_enabled, master_idle and the
        // initially true sharp_shadows are checked above instead.
        for (bool flag : flags)
            QVERIFY(!flag);
    }

    void copiesKeepTheirOwnStrings()
    {
        orvRT_render_job original;
        original.output_file = "car.jpg";
        original.width = 640;
        // Copy construction and assignment are separate operations, so each gets its own object.
        orvRT_render_job copy(original);
        copy.output_file = "other.jpg";
        QCOMPARE(QByteArray(original.output_file.c_str()), QByteArray("car.jpg"));
        orvRT_render_job assigned;
        assigned = original;
        // Changes the string in place after the assignment. If the two records shared a buffer,
        // assigned would now read bar.jpg.
        original.output_file[0] = 'b';
        QCOMPARE(QByteArray(assigned.output_file.c_str()), QByteArray("car.jpg"));
        QCOMPARE(assigned.width, 640);
        // The driver name is shared constant text, not a copy.
        QCOMPARE(assigned.output_driver, original.output_driver);
    }

    void imageFormats_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("extension");
        QTest::addColumn<bool>("floating");
        // The codes are written as numbers, so the test fails if a format is renumbered.
        QTest::newRow("jpeg") << 0 << QByteArray("JPEG") << QByteArray(".jpg") << false;
        QTest::newRow("tiff") << 1 << QByteArray("TIFF") << QByteArray(".tif") << false;
        QTest::newRow("exr") << 2 << QByteArray("EXR") << QByteArray(".exr") << true;
        // Shares .tif with code 1, so the extension alone does not tell the two apart; the text
        // and the float flag do.
        QTest::newRow("tiff 32") << 3 << QByteArray("TIFF 32 BIT") << QByteArray(".tif") << true;
        // A gap in the numbering falls back to JPEG, as do the codes -1 and 99 below.
        QTest::newRow("unused 4") << 4 << QByteArray("JPEG") << QByteArray(".jpg") << false;
        QTest::newRow("png") << 5 << QByteArray("PNG") << QByteArray(".png") << false;
        QTest::newRow("negative") << -1 << QByteArray("JPEG") << QByteArray(".jpg") << false;
        QTest::newRow("large") << 99 << QByteArray("JPEG") << QByteArray(".jpg") << false;
    }
    void imageFormats()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, extension);
        QFETCH(bool, floating);
        QCOMPARE(QByteArray(imageFormatText(code)), text);
        QCOMPARE(QByteArray(imageFormatExtension(code)), extension);
        QCOMPARE(imageFormatIsFloat(code), floating);
    }

    void videoFormats_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("extension");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("codec");
        // QtTest turns the bare literals into QString, so the QByteArray columns need the explicit
        // type. Codes 0 and 2 share the mpeg4 codec and differ in the container.
        QTest::newRow("avi mpeg4") << 0 << QByteArray("AVI (MPEG4)") << QByteArray(".avi") << "avi" << "mpeg4";
        QTest::newRow("avi raw") << 1 << QByteArray("AVI (uncompressed)") << QByteArray(".avi") << "avi"
                                 << "rawvideo";
        QTest::newRow("mp4") << 2 << QByteArray("Quicktime (MPEG4)") << QByteArray(".mp4") << "mp4" << "mpeg4";
        QTest::newRow("mov") << 3 << QByteArray("Quicktime") << QByteArray(".mov") << "mov" << "qtrle";
        QTest::newRow("flv") << 4 << QByteArray("Flash Video") << QByteArray(".flv") << "flv" << "flv";
        // A code without a format gets the values of code 0 in all four columns.
        QTest::newRow("other") << 7 << QByteArray("AVI (MPEG4)") << QByteArray(".avi") << "avi" << "mpeg4";
    }
    void videoFormats()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, extension);
        QFETCH(QString, container);
        QFETCH(QString, codec);
        QCOMPARE(QByteArray(videoFormatText(code)), text);
        QCOMPARE(QByteArray(videoFormatExtension(code)), extension);
        // Both names come back through the arguments; they start empty, so a row passes only if
        // the function fills them.
        QString gotContainer, gotCodec;
        videoContainerAndCodec(PVideoFormat(code), gotContainer, gotCodec);
        QCOMPARE(gotContainer, container);
        QCOMPARE(gotCodec, codec);
    }
};

// No application object is created, since neither the record nor the format functions need one.
QTEST_APPLESS_MAIN(TestRenderJob)
#include "test_render_job.moc"
