// Rendering without a window, as the program itself runs it ("-render", "-remove",
// "-server"): exit codes, the messages of a failed start, the input file that is deleted
// only after a successful render, and jobs that need what this build cannot do.
#include "LogEntry.h"
#include "PLogContext.h"
#include "render/render_command_line.h"

#include <QDir>
#include <QFile>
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

// The start-up scene with extra lines in its render settings block.
QByteArray startupSceneWith(const QByteArray &settings)
{
    QByteArray scene = readFile(PRISMEL_SOURCE_DIR "/res/startup.bip");
    const QByteArray block = "module \"orvrtopt.so\" {\n";
    const qsizetype at = scene.indexOf(block);
    if (at >= 0)
        scene.insert(at + block.size(), settings);
    return scene;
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
