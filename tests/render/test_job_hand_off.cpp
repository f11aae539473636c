// A queued render hands its job over as a job file: without a job file name of its own the
// file goes beside the image under the image's name with ".ext", never over the image. A
// background render starts the program the render API was initialised with on its job file.
#include <QtTest>

#include <orv/orvrender.h>

#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"

class TestJobHandOff : public QObject {
    Q_OBJECT
    QTemporaryDir program, preferences, scenes, out;

private slots:
    void fallbackJobFileKeepsTheImage_data()
    {
        QTest::addColumn<QByteArray>("givenJobFile");
        QTest::newRow("none") << QByteArray();
        QTest::newRow("one character counts as none") << QByteArray("x");
    }
    void fallbackJobFileKeepsTheImage()
    {
        QFETCH(QByteArray, givenJobFile);
        QFile(program.filePath("prismel")).open(QIODevice::WriteOnly);
        QFile::remove(out.filePath("car.png.ext"));
        QFile xml(preferences.filePath("prismel.xml"));
        QVERIFY(xml.open(QIODevice::WriteOnly));
        xml.write("<renderthreads>2</renderthreads>\n<bipfilesfolder>" + QFile::encodeName(scenes.path()) +
                  "</bipfilesfolder>\n");
        xml.close();
        const QByteArray programPath = QFile::encodeName(program.filePath("prismel"));
        const QByteArray preferencesPath = QFile::encodeName(preferences.path());

        orvRT_local_api api;
        orvRT_init_args args;
        args.program_path = programPath.constData();
        args.preferences_folder = preferencesPath.constData();
        args.scene_file = PRISMEL_SOURCE_DIR "/res/startup.bip";
        QCOMPARE(api.init(&args, nullptr), ORV_RT_OK);
        QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
        QCOMPARE(api.setup(true), ORV_RT_OK);
        QVERIFY(api.start_rendering());

        const QString image = out.filePath("car.png");
        QFile existing(image);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("the last render");
        existing.close();

        orvRT_render_job job;
        job.output_folder = QFile::encodeName(out.path()).toStdString();
        job.output_file = "car.png";
        job.image_format = Png;
        job.width = 32;
        job.height = 32;
        job.queue = true;
        job.job_file = givenJobFile.toStdString();
        QFile::remove(scenes.filePath("q.ext"));
        QCOMPARE(api.render_image(&job), 1);
        // The render thread writes the job file between two frames.
        const QString jobFile = image + ".ext";
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(scenes.filePath("q.ext")), 20000);
        api.sync();
        QVERIFY(QFileInfo::exists(jobFile));
        QVERIFY(QFile(jobFile).size() > 0);
        // The image goes in by its whole path: the process that renders it works elsewhere.
        QFile text(jobFile);
        QVERIFY(text.open(QIODevice::ReadOnly));
        QVERIFY(text.readAll().contains("output \"" + QFile::encodeName(image) + "\" \"png\""));
        QFile kept(image);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the last render"));
        QFile list(scenes.filePath("q.ext"));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(list.readAll(), "name: " + QFile::encodeName(jobFile) + "\n");
        api.stop_rendering();
        api.cleanup();
    }

    void backgroundChildIsTheGivenProgram()
    {
        // The recorder stands where the program would: the child must be it, not this test.
        QTemporaryDir folder;
        const QString recorder = folder.filePath("prismel");
        QVERIFY(QFile::copy(ARGV_RECORDER, recorder));
        const QString record = folder.filePath("arguments.txt");
        qputenv("ARGV_RECORDER_OUT", QFile::encodeName(record));
        QFile xml(preferences.filePath("prismel.xml"));
        QVERIFY(xml.open(QIODevice::WriteOnly));
        xml.write("<renderthreads>2</renderthreads>\n<bipfilesfolder>" + QFile::encodeName(scenes.path()) +
                  "</bipfilesfolder>\n");
        xml.close();
        const QByteArray programPath = QFile::encodeName(recorder);
        const QByteArray preferencesPath = QFile::encodeName(preferences.path());

        orvRT_local_api api;
        orvRT_init_args args;
        args.program_path = programPath.constData();
        args.preferences_folder = preferencesPath.constData();
        args.scene_file = PRISMEL_SOURCE_DIR "/res/startup.bip";
        QCOMPARE(api.init(&args, nullptr), ORV_RT_OK);
        QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
        QCOMPARE(api.setup(true), ORV_RT_OK);
        QVERIFY(api.start_rendering());

        orvRT_render_job job;
        job.output_folder = QFile::encodeName(out.path()).toStdString();
        job.output_file = "child.jpg";
        job.width = 32;
        job.height = 32;
        job.background = true;
        const QString jobFile = scenes.filePath("child.jpg.ext");
        job.job_file = QFile::encodeName(jobFile).toStdString();
        QCOMPARE(api.render_image(&job), 1);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 20000);
        api.stop_rendering();
        api.cleanup();
        QFile text(record);
        QVERIFY(text.open(QIODevice::ReadOnly));
        QCOMPARE(text.readAll(), "-render\n-remove\n" + QFile::encodeName(jobFile) + "\n");
        QVERIFY(QFile(jobFile).size() > 0);
    }
};

QTEST_GUILESS_MAIN(TestJobHandOff)
#include "test_job_hand_off.moc"
