// Rendering without a window, as the program itself runs it ("-render", "-remove"): exit
// codes, the messages of a failed start, and inputs that stay on disk when nothing rendered
// (missing, unreadable, or asking for what this build cannot do).
#include "command_line_fixture.h"
#include "render/render_command_line.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

class TestRenderCommandLine : public CommandLineFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(prepareHome()); }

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

    // What is not a regular file is refused before it is opened for good: a FIFO would wait
    // for a writer for ever, and /dev/zero would fill the memory. Both end with a message
    // that names them, long before the fixture's time-out.
    void inputThatIsNotAFileIsRefused_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("device") << "/dev/zero";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("folder") << "folder.bip";
    }
    void inputThatIsNotAFileIsRefused()
    {
        QFETCH(QString, input);
        QTemporaryDir dir;
        if (!input.startsWith('/')) {
            input = dir.filePath(input);
            if (input.endsWith("fifo"))
                QVERIFY(::mkfifo(QFile::encodeName(input).constData(), 0600) == 0);
            else
                QVERIFY(QDir().mkpath(input));
        }
        const Run result = run({"-render", input});
        QCOMPARE(result.code, 255);
        QVERIFY2(result.err.contains("\"" + input.toUtf8() + "\": not a regular file"), result.err.constData());
    }

    // The reason comes once, and so does the failure, for a damaged and for an empty file.
    void damagedSceneSaysWhyOnce_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << "is empty";
        QTest::newRow("cut header") << QByteArray("//---or") << "is too short to be a scene file (7 bytes)";
        QTest::newRow("damaged") << QByteArray("//---orvane:tvo:6---\nthis is { not a scene\n") << ":2: unexpected";
    }
    void damagedSceneSaysWhyOnce()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString scene = home.filePath("damaged.bip");
        writeFile(scene, content);
        const Run result = run({"-render", scene});
        QCOMPARE(result.code, 255);
        QCOMPARE(result.err.count(reason.toUtf8()), 1);
        QCOMPARE(result.err.count("Failed reading input file"), 1);
    }

    // A scene larger than the memory is refused before any of it is read. The file is
    // sparse: it takes no room on the disk.
    void sceneLargerThanTheMemoryIsRefused()
    {
        const QString scene = home.filePath("huge.bip");
        QFile file(scene);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("//---orvane:tvo:6---\n");
        const qint64 memory = qint64(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
        if (!file.resize(2 * memory))
            QSKIP("this file system holds no sparse file twice the size of the memory");
        file.close();
        const Run result = run({"-render", scene});
        QFile::remove(scene);
        QCOMPARE(result.code, 255);
        QVERIFY2(result.err.contains("do not fit in the memory of this computer"), result.err.constData());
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

    void sceneWithoutImageFileFails()
    {
        const QString scene = home.filePath("plain.bip");
        writeFile(scene, startupSceneWith("  \"render_width\" int 32\n  \"render_height\" int 32\n"));
        const Run result = run({"-render", "-remove", scene});
        QCOMPARE(result.code, 255);
        QVERIFY2(result.err.contains("names no image file"), result.err.constData());
        QVERIFY(QFileInfo::exists(scene));
    }

    // An image that cannot be written is a failed render: nothing is reported as done and
    // "-remove" leaves the job for another try.
    void unwritableImageFailsAndKeepsJob_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder is a file") << "blocker/still.png" << "Not a directory";
        QTest::newRow("folder below a file") << "blocker/a/b/still.png" << "Not a directory";
    }

    void unwritableImageFailsAndKeepsJob()
    {
        QFETCH(QString, image);
        QFETCH(QString, reason);
        writeFile(home.filePath("blocker"), "a file, not a folder");
        const QString path = home.filePath(image);
        const QString job = home.filePath("unwritable job.bip");
        writeFile(job, stillJob(path, 32, 24));
        const Run result = run({"-render", "-remove", job});
        QVERIFY2(result.code == 255, qPrintable(QString::number(result.code) + ": " + result.err));
        QVERIFY2(result.err.contains("Cannot open output \"" + path.toUtf8() + "\""), result.err.constData());
        QVERIFY2(result.err.contains(": " + reason.toUtf8()), result.err.constData());
        QVERIFY(QFileInfo::exists(job));
        QVERIFY(!QFileInfo::exists(path));
    }

    // A token three times the reader's window: a comment of 3 MB renders, a number of 3 MB
    // digits too large for any number is refused with the job's name and the token's line.
    void longTokenIsReadOrRefused_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("renders");
        QTest::newRow("comment") << "  // " + QByteArray(3000000, '-') + "\n" << true;
        QTest::newRow("number") << "  \"render_filter_size\" float 1" + QByteArray(3000000, '0') + "\n" << false;
    }
    void longTokenIsReadOrRefused()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, renders);
        const QString image = home.filePath("long token.png");
        QFile::remove(image);
        QByteArray text = stillJob(image, 32, 24);
        const int at = text.indexOf("  \"render_width\"");
        QVERIFY(at > 0);
        text.insert(at, line);
        const QString job = home.filePath("long token.bip");
        writeFile(job, text);
        const Run result = run({"-render", job});
        if (renders) {
            QVERIFY2(result.code == 0, qPrintable(QString::number(result.code) + ": " + result.err.right(2000)));
            QCOMPARE(imageSize(image), QSize(32, 24));
            return;
        }
        QCOMPARE(result.code, 255);
        const QByteArray where = job.toUtf8() + ":" + QByteArray::number(text.left(at).count('\n') + 1) + ": number out of range";
        QVERIFY2(result.err.contains(where), result.err.right(2000).constData());
        QVERIFY(!QFileInfo::exists(image));
    }

    // Settings no render can do are refused before anything renders, with the setting and
    // its range; -1 is the scene's "not set" and takes the size of the job's own settings.
    void settingsOutOfRangeAreRefused_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("samples");
        QTest::addColumn<QString>("message");
        QTest::newRow("a billion samples") << 16 << 16 << 1000000000
                                           << "render_samples 1000000000 in \"%1\" is out of range: it must be 1 to 65536.";
        QTest::newRow("no samples") << 16 << 16 << 0 << "render_samples 0 in \"%1\" is out of range: it must be 1 to 65536.";
        QTest::newRow("0 x 0") << 0 << 0 << 4 << "render_width 0 in \"%1\" is out of range: it must be 1 to 65535.";
        QTest::newRow("-16 x -16") << -16 << -16 << 4 << "render_width -16 in \"%1\" is out of range: it must be 1 to 65535.";
        QTest::newRow("16 x -16") << 16 << -16 << 4 << "render_height -16 in \"%1\" is out of range: it must be 1 to 65535.";
        QTest::newRow("a million square") << 1000000 << 1000000 << 4
                                          << "render_width 1000000 in \"%1\" is out of range: it must be 1 to 65535.";
    }
    void settingsOutOfRangeAreRefused()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, samples);
        QFETCH(QString, message);
        const QString image = home.filePath("out of range.png");
        QByteArray text = stillJob(image, width, height);
        text.replace("\"render_samples\" int 4\n", "\"render_samples\" int " + QByteArray::number(samples) + "\n");
        const QString job = home.filePath("out of range.bip");
        writeFile(job, text);
        const Run result = run({"-render", job});
        QCOMPARE(result.code, 255);
        QVERIFY2(result.err.contains(message.arg(job).toUtf8()), result.err.right(2000).constData());
        QVERIFY(!result.err.contains("Cannot open output"));
        QVERIFY(!QFileInfo::exists(image));
    }

    // A render size the scene leaves unset (-1) is the job's own: rendered as before.
    void unsetSizeTakesTheJobsOwn()
    {
        const QString image = home.filePath("unset size.png");
        QByteArray text = stillJob(image, -1, -1);
        text.replace("  \"width\" int 800\n", "  \"width\" int 40\n");
        text.replace("  \"height\" int 600\n", "  \"height\" int 20\n");
        const QString job = home.filePath("unset size.bip");
        writeFile(job, text);
        const Run result = run({"-render", job});
        QVERIFY2(result.code == 0, qPrintable(QString::number(result.code) + ": " + result.err.right(2000)));
        QCOMPARE(imageSize(image), QSize(40, 20));
    }

    // A million render threads under an 8 GiB address space: the count is lowered to the
    // processors with one warning, and the image renders.
    void millionThreadsRenderOnWhatTheMachineHas()
    {
        const QString image = home.filePath("threads.png");
        QByteArray text = stillJob(image, 32, 24);
        text.replace("  \"render_samples\" int 4\n", "  \"render_samples\" int 4\n  \"render_threads\" int 1000000\n");
        const QString job = home.filePath("threads.bip");
        writeFile(job, text);
        childSetup = [] {
            const rlimit space{8ull << 30, 8ull << 30};
            setrlimit(RLIMIT_AS, &space);
        };
        const Run result = run({"-render", job});
        childSetup = nullptr;
        QVERIFY2(result.code == 0, qPrintable(QString::number(result.code) + ": " + result.err.right(2000)));
        QCOMPARE(imageSize(image), QSize(32, 24));
        QCOMPARE(result.err.count("1000000 rendering threads asked for, more than the "), 1);
        QVERIFY2(!result.err.contains("failed"), result.err.right(2000).constData());
    }

    // A turntable needs a name and a folder for its export: without them nothing is rendered.
    void turntableWithoutNameIsRefused()
    {
        const QByteArray document = "<?xml version=\"1.0\"?><vr_data vr_enabled=\"true\" hFrames=\"4\"/>";
        const QString job = home.filePath("turntable.bip");
        writeFile(job, startupSceneWith("  \"vr_data\" text \"" + document.toHex() + "\"\n"));
        const Run result = run({"-render", "-remove", job});
        QCOMPARE(result.code, 255);
        QVERIFY2(result.err.contains("turntable export"), result.err.constData());
        QVERIFY(QFileInfo::exists(job));
        QCOMPARE(QDir(home.path()).entryList({"_temp_PrismelVR_*"}, QDir::Dirs), QStringList());
    }
};

QTEST_MAIN(TestRenderCommandLine)
#include "test_render_command_line.moc"
