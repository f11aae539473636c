// Windowless renders of jobs made from the start-up scene: the image at the job's size, the
// input deleted with "-remove" only after success, and an animation whose frames become a
// video, with the real encoder and with one that fails.
#include "command_line_fixture.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"

#include <orv/orvrender.h>

class TestCommandLineRenders : public CommandLineFixture
{
    Q_OBJECT
    // A job made from the start-up scene: small, few samples, PNG, into a folder of its own.
    QByteArray stillJob(const QString &image, int width, int height)
    {
        return startupSceneWith("  \"render_width\" int " + QByteArray::number(width) +
                                    "\n  \"render_height\" int " + QByteArray::number(height) +
                                    "\n  \"render_samples\" int 4\n  \"render_output_type\" int 5\n"
                                    "  \"render_standalone\" bool true\n",
                                "output \"" + image.toUtf8() + "\" \"png\" \"rgb\" { }\n");
    }

private slots:
    void initTestCase() { QVERIFY(prepareHome()); }

    // The job the README renders is the start-up scene as it stands, at 960 x 540 with 64
    // samples and without the ambient cache, naming its image below the build folder of the
    // checkout it is run from.
    void shippedJobIsTheStartUpScene()
    {
        const QByteArray shipped = readFile(PRISMEL_SOURCE_DIR "/res/startup_job.bip");
        QVERIFY(!shipped.isEmpty());
        const QByteArray made = startupSceneWith("  \"render_width\" int 960\n  \"render_height\" int 540\n"
                                                 "  \"render_samples\" int 64\n  \"render_output_type\" int 5\n"
                                                 "  \"render_standalone\" bool true\n"
                                                 "  \"render_gi_cache_off\" bool true\n",
                                                 "output \"build/startup.png\" \"png\" \"rgb\" { }\n");
        QCOMPARE(shipped, made);
    }

    void stillJobWritesItsImage_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<bool>("removed");
        QTest::newRow("render") << QStringList{"-render"} << false;
        QTest::newRow("render and remove") << QStringList{"-render", "-remove"} << true;
        QTest::newRow("server and remove") << QStringList{"-server", "-remove"} << true;
        QTest::newRow("threads") << QStringList{"-render", "-T", "2"} << false;
    }

    void stillJobWritesItsImage()
    {
        QFETCH(QStringList, flags);
        QFETCH(bool, removed);
        const QString folder = home.filePath("stills/" + QString(QTest::currentDataTag()).replace(' ', '_'));
        const QString image = folder + "/still.png";
        const QString job = home.filePath("still job.bip");
        writeFile(job, stillJob(image, 96, 64));
        const Run result = run(flags << job);
        QVERIFY2(result.code == 0, result.err.constData());
        QCOMPARE(imageSize(image), QSize(96, 64));
        // The job does not ask for alpha ("render_output_alpha" unset) and names "rgb".
        QVERIFY(!QImage(image).hasAlphaChannel());
        QCOMPARE(QFileInfo::exists(job), !removed);
    }

    // The road of a queued render: the render API writes the job file of a job handed to it,
    // and the program renders that file as the job says, not as the scene's settings say;
    // with its passes, and to a clean end of the process.
    void queuedJobRendersAsHandedOver_data()
    {
        QTest::addColumn<bool>("clown");
        QTest::addColumn<bool>("layers");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("image") << false << false << QStringList{"car.png"};
        QTest::newRow("clown pass") << true << false << QStringList{"car.png", "car_clown.png"};
        QTest::newRow("render layers") << false << true << QStringList{"car.png", "car_layer0.png"};
    }

    void queuedJobRendersAsHandedOver()
    {
        QFETCH(bool, clown);
        QFETCH(bool, layers);
        QFETCH(QStringList, files);
        const QString queued = home.filePath(QStringLiteral("queued/") + QTest::currentDataTag()).replace(' ', '_');
        const QString scenes = home.filePath("scenes"), preferences = home.filePath("engine");
        // Validation makes the output folder before a job is handed over.
        QVERIFY(QDir().mkpath(scenes) && QDir().mkpath(preferences) && QDir().mkpath(queued));
        QFile::remove(scenes + "/q.ext");
        writeFile(preferences + "/prismel.xml", "<renderthreads>2</renderthreads>\n<bipfilesfolder>" +
                                                    QFile::encodeName(scenes) + "</bipfilesfolder>\n");
        const QByteArray programPath = PRISMEL_BINARY_DIR "/bin/prismel";
        const QByteArray preferencesPath = QFile::encodeName(preferences);
        QString jobFile;
        {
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
            QVERIFY(api.get_render_job(&job));
            job.output_folder = QFile::encodeName(queued).toStdString();
            job.output_file = "car.png";
            job.image_format = Png;
            job.width = 64;
            job.height = 40;
            job.samples = 4;
            job.queue = true;
            job.clown_pass = clown;
            job.render_layers = layers;
            if (layers) {
                orvGroup_item* item = orv_scene_hierarchy_get(api.get_scene())->items;
                while (item && !item->object() && item->group()) item = item->group()->items;
                QVERIFY(item && item->object());
                QCOMPARE(orv_object_render_layer_set(api.get_scene(), item->object()->id, 0), 0);
            }
            QCOMPARE(api.render_image(&job), 1);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(scenes + "/q.ext"), 20000);
            api.sync();
            api.stop_rendering();
            api.cleanup();
            const QByteArray line = readFile(scenes + "/q.ext");
            QVERIFY2(line.startsWith("name: ") && line.endsWith('\n'), line.constData());
            jobFile = QFile::decodeName(line.mid(6).chopped(1));
        }
        QVERIFY(QFileInfo::exists(jobFile));
        const Run result = run({"-render", "-remove", jobFile});
        QVERIFY2(result.code == 0, qPrintable(QString::number(result.code) + ": " + result.err));
        QCOMPARE(QDir(queued).entryList(QDir::Files, QDir::Name), files);
        for (const QString &file : files)
            QCOMPARE(imageSize(queued + "/" + file), QSize(64, 40));
        QVERIFY(!QFileInfo::exists(jobFile));
    }

    // Ten frames of the start-up scene and a video made of them, with the real encoder or
    // with one that fails.
    void animationJobMakesItsVideo_data()
    {
        QTest::addColumn<bool>("encoderFails");
        QTest::newRow("encoded") << false;
        QTest::newRow("encoder fails") << true;
    }

    void animationJobMakesItsVideo()
    {
        QFETCH(bool, encoderFails);
        if (!encoderFails && (QStandardPaths::findExecutable("ffmpeg").isEmpty() ||
                              QStandardPaths::findExecutable("ffprobe").isEmpty()))
            QSKIP("ffmpeg and ffprobe are installed by scripts/install-deps");
        const QString folder = home.filePath(encoderFails ? "animation-failing" : "animation");
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + "/notes.txt", "mine");
        const QString job = home.filePath("animation.bip");
        writeFile(job, startupSceneWith("  \"render_width\" int 64\n  \"render_height\" int 48\n"
                                        "  \"render_samples\" int 4\n  \"render_output_type\" int 0\n"
                                        "  \"render_standalone\" bool true\n"
                                        "  \"animation_rendering\" bool true\n"
                                        "  \"animation_begin_time\" float 0\n  \"animation_end_time\" float 1\n"
                                        "  \"animation_number_of_frames\" int 10\n"
                                        "  \"animation_first_frame\" int 0\n  \"animation_last_frame\" int 9\n"
                                        "  \"animation_filenames\" text \"frame.%d.jpg\"\n"
                                        "  \"render_folder\" text \"" + folder.toUtf8() + "\"\n"
                                        "  \"video_filename\" text \"movie.mp4\"\n  \"video_format\" int 2\n"
                                        "  \"video_output\" bool true\n  \"frames_output\" bool false\n"));
        QString fakeFolder;
        QTemporaryDir fake;
        if (encoderFails) {
            writeFile(fake.filePath("ffmpeg"), "#!/bin/sh\nexit 1\n");
            QFile::setPermissions(fake.filePath("ffmpeg"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            fakeFolder = fake.path();
        }
        const Run result = run({"-render", "-remove", job}, fakeFolder);
        const QStringList frames = QDir(folder).entryList({"frame.*.jpg"}, QDir::Files);
        QCOMPARE(readFile(folder + "/notes.txt"), QByteArray("mine"));
        if (encoderFails) {
            QCOMPARE(result.code, 255);
            QVERIFY2(result.err.contains("Could not create the animation video file! Error code 1"),
                     result.err.constData());
            QCOMPARE(frames.size(), 10);
            QVERIFY(QFileInfo::exists(job));
        } else {
            QVERIFY2(result.code == 0, result.err.constData());
            QCOMPARE(probeFrameCount(folder + "/movie.mp4"), 10);
            QVERIFY2(frames.isEmpty(), qPrintable(frames.join(' ')));
            QVERIFY(!QFileInfo::exists(job));
        }
    }
};

QTEST_MAIN(TestCommandLineRenders)
#include "test_command_line_renders.moc"
