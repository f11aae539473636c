// Rendering without a window, as the program itself runs it ("-render", "-remove",
// "-server"): exit codes, the messages of a failed start, the input file that is deleted
// only after a successful render, and jobs that need what this build cannot do.
#include "LogEntry.h"
#include "PLogContext.h"
#include "render/render_command_line.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
struct Run
{
    int code = -2;
    QByteArray out;
    QByteArray err;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The start-up scene with extra lines in its render settings block (replacing the lines
// of the same keys) and extra text at its end.
QByteArray startupSceneWith(const QByteArray &settings, const QByteArray &tail = {})
{
    QList<QByteArray> lines = readFile(PRISMEL_SOURCE_DIR "/res/startup.bip").split('\n');
    QList<QByteArray> keys;
    for (const QByteArray &line : settings.split('\n'))
        if (!line.trimmed().isEmpty())
            keys << line.trimmed().split(' ').value(0);
    QByteArray scene;
    for (const QByteArray &line : lines) {
        if (keys.contains(line.trimmed().split(' ').value(0)))
            continue;
        scene += line + '\n';
        if (line.startsWith("module \"orvrtopt.so\""))
            scene += settings;
    }
    return scene + tail;
}

QSize imageSize(const QString &path)
{
    return QImage(path).size();
}

int probeFrameCount(const QString &video)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", video});
    if (!probe.waitForFinished(60000))
        return -1;
    return probe.readAllStandardOutput().trimmed().toInt();
}
} // namespace

class TestRenderCommandLine : public QObject
{
    Q_OBJECT
    QTemporaryDir home;

    QString logPath() const { return home.filePath("data/Orvane/Prismel 4/Prismel.log"); }

    Run run(const QStringList &arguments, const QString &extraPath = {}, int timeoutMs = 120000)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", home.path());
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("PRISMEL4", home.filePath("resources"));
        if (!extraPath.isEmpty())
            environment.insert("PATH", extraPath + ":" + environment.value("PATH"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home.path());
        process.start(PRISMEL_BINARY_DIR "/bin/prismel", arguments);
        Run result;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        QVERIFY(QDir().mkpath(home.filePath("resources")));
        QVERIFY(QFileInfo::exists(PRISMEL_BINARY_DIR "/bin/prismel"));
    }

    void initMessages_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("1") << 1 << "Cannot start Prismel 4 (already installed?)\n";
        QTest::newRow("2") << 2 << "Failed initializing Prismel 4";
        QTest::newRow("3") << 3 << "Failed initializing Prismel 4. Incompatible orvrender version.";
        QTest::newRow("4") << 4 << "Cannot open file \"/scenes/car.bip\"\n";
        QTest::newRow("6") << 6
                           << "Prismel 4 requires a CPU that contains the SSE2 instruction set or better.You will "
                              "not be able to run Prismel 4 on this machine.";
        QTest::newRow("7") << 7 << "Failed initializing Prismel 4 API\n";
        QTest::newRow("5") << 5 << "Could not initialize Prismel 4\n";
        QTest::newRow("other") << 99 << "Could not initialize Prismel 4\n";
    }
    void initMessages()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        const QString text = commandLineInitMessage(code, "/scenes/car.bip");
        if (code == 6) // followed by where to get help
            QVERIFY2(text.startsWith(message) && text.size() > message.size(), qPrintable(text));
        else
            QCOMPARE(text, message);
    }

    void longFileNamesAreCutInTheMessage()
    {
        const QByteArray name(300, 'a');
        QCOMPARE(commandLineInitMessage(4, name.constData()), "Cannot open file \"" + QString(200, 'a') + "\"\n");
    }

    void missingFileFailsWithItsMessage()
    {
        const QString missing = home.filePath("no such scene.bip");
        const Run result = run({"-render", missing});
        QCOMPARE(result.code, 255);
        QVERIFY2(result.err.contains("Error: Cannot open file \"" + missing.toUtf8() + "\""), result.err.constData());
        // Nobody could see a box: the log file has it.
        QVERIFY2(readFile(logPath()).contains("[F] Cannot open file \"" + missing.toUtf8() + "\""),
                 readFile(logPath()).constData());
    }

    void withoutFileNothingRenders()
    {
        const Run result = run({"-render"});
        QCOMPARE(result.code, 255);
    }

    void unreadableJobStaysOnDisk()
    {
        const QString job = home.filePath("broken.bip");
        writeFile(job, "//---orvane:tvo:6---\nthis is { not a scene\n");
        const Run result = run({"-render", "-remove", job});
        QCOMPARE(result.code, 255);
        QVERIFY2(result.err.contains("Error: Failed reading input file \"" + job.toUtf8() + "\""),
                 result.err.constData());
        QVERIFY(QFileInfo::exists(job));
    }

    // A job made from the start-up scene: small, few samples, PNG, into a folder of its own.
    QByteArray stillJob(const QString &image, int width, int height)
    {
        return startupSceneWith("  \"render_width\" int " + QByteArray::number(width) +
                                    "\n  \"render_height\" int " + QByteArray::number(height) +
                                    "\n  \"render_samples\" int 4\n  \"render_output_type\" int 5\n"
                                    "  \"render_standalone\" bool true\n",
                                "output \"" + image.toUtf8() + "\" \"png\" \"rgb\" { }\n");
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
        QCOMPARE(QFileInfo::exists(job), !removed);
    }

    void sceneWithoutImageFileFails()
    {
        const QString scene = home.filePath("plain.bip");
        writeFile(scene, startupSceneWith("  \"render_width\" int 32\n  \"render_height\" int 32\n"));
        const Run result = run({"-render", "-remove", scene});
        QCOMPARE(result.code, 255);
        QVERIFY2(result.err.contains("names no image file"), result.err.constData());
        QVERIFY(QFileInfo::exists(scene));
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

    void turntableJobIsRefused()
    {
        const QByteArray document = "<?xml version=\"1.0\"?><vr_data vr_enabled=\"true\" hFrames=\"4\"/>";
        const QString job = home.filePath("turntable.bip");
        writeFile(job, startupSceneWith("  \"vr_data\" text \"" + document.toHex() + "\"\n"));
        const Run result = run({"-render", "-remove", job});
        QCOMPARE(result.code, 255);
        QVERIFY2(result.err.contains("PrismelVR"), result.err.constData());
        QVERIFY(QFileInfo::exists(job));
    }
};

QTEST_MAIN(TestRenderCommandLine)
#include "test_render_command_line.moc"
