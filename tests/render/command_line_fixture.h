// Runs the program itself on scene and job files in a home of its own, and makes job files
// from the start-up scene. Shared by the windowless-render tests.
#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

struct Run
{
    // The exit code after a normal end, -3 after a crash, and -2 if the program did not start or
    // had to be killed at the timeout.
    int code = -2;
    QByteArray out;
    QByteArray err;
};

// A missing file and an empty one both give an empty array, so callers that care must check for
// existence.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces any previous content. A failing QVERIFY leaves only this helper: the test is marked
// failed, but its caller carries on.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The start-up scene with extra lines in its render settings block (replacing the lines
// of the same keys) and extra text at its end.
inline QByteArray startupSceneWith(const QByteArray &settings, const QByteArray &tail = {})
{
    QList<QByteArray> lines = readFile(PRISMEL_SOURCE_DIR "/res/startup.bip").split('\n');
    QList<QByteArray> keys;
    for (const QByteArray &line : settings.split('\n'))
        if (!line.trimmed().isEmpty())
            keys << line.trimmed().split(' ').value(0);
    // A key is a line's first word with its quotes, such as "render_width". Blank settings lines
    // yield no key, so the scene's blank lines are kept.
    QByteArray scene;
    for (const QByteArray &line : lines) {
        if (keys.contains(line.trimmed().split(' ').value(0)))
            continue;
        scene += line + '\n';
        // The settings go in straight after the module's opening line and therefore need their own
        // closing newline.
        if (line.startsWith("module \"orvrtopt.so\""))
            scene += settings;
    }
    return scene + tail;
}

// An image that cannot be read gives 0 x 0, so a size comparison also catches a missing file.
inline QSize imageSize(const QString &path)
{
    return QImage(path).size();
}

// Has ffprobe decode the video and count its frames. Returns -1 if it does not start or finish
// within a minute, and 0 if its output is not a number.
inline int probeFrameCount(const QString &video)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", video});
    if (!probe.waitForFinished(60000))
        return -1;
    return probe.readAllStandardOutput().trimmed().toInt();
}

class CommandLineFixture : public QObject
{
protected:
    QTemporaryDir home;
    // Run in the program's process before it starts (limits of its own), when set.
    std::function<void()> childSetup;

    // Must agree with XDG_DATA_HOME as run() sets it.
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
        // Put in front of the existing PATH, so a program in this folder hides an installed one of
        // the same name.
        if (!extraPath.isEmpty())
            environment.insert("PATH", extraPath + ":" + environment.value("PATH"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home.path());
        if (childSetup)
            process.setChildProcessModifier(childSetup);
        process.start(PRISMEL_BINARY_DIR "/bin/prismel", arguments);
        Run result;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            // Waits for the killed process to end before the QProcess is destroyed. The result
            // keeps its -2 and empty output.
            process.waitForFinished();
            return result;
        }
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // Creates the folder that run() passes as PRISMEL4. Call it before the first run.
    bool prepareHome()
    {
        return home.isValid() && QDir().mkpath(home.filePath("resources")) &&
               QFileInfo::exists(PRISMEL_BINARY_DIR "/bin/prismel");
    }
};
