// A main window started the way main starts it, in folders of its own: the start-up scene
// beside a program file, every configured folder present, and the ways out of the process
// (exit, restart, updater, start-up errors) recorded instead of taken. Boxes and file
// dialogs are answered by a script that also records what was asked.
#pragma once

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "main_window.h"
#include "startup_scene.h"
#include "user_folders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <memory>

struct MainWindowRun
{
    QTemporaryDir home, programFolder;
    QString previousFolder = QDir::currentPath();
    QStringList exits, restarts, startupErrors;
    // "title|text" of every box, "open|caption" and the like for the dialogs.
    QStringList asked;
    // Answers a request; the default takes the default button and cancels file dialogs.
    std::function<PModalDialogs::Answer(const PModalDialogs::Request &)> answer;
    std::unique_ptr<PMainWindow> window;

    static QString resources(const QTemporaryDir &home) { return home.filePath("resources"); }

    bool prepare()
    {
        if (!home.isValid() || !programFolder.isValid())
            return false;
        isolateUserFolders(home);
        makeStandardFolders(home);
        QFile program(programPath());
        if (!program.open(QIODevice::WriteOnly))
            return false;
        program.close();
        if (installStartupScene(programFolder.path(), home.filePath("data")) != programFolder.path())
            return false;
        if (!QDir::setCurrent(programFolder.path()))
            return false;
        PMainWindow::setExitHandler([this](int code) { exits << QString::number(code); });
        PMainWindow::setRestartHandler([this](const QString &argument) {
            restarts << argument;
            return true;
        });
        PMainWindow::setUpdaterStarter([](const QString &, const QStringList &, const QByteArray &) { return true; });
        PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
            asked << request.title + QLatin1Char('|') + request.text;
            if (answer)
                return answer(request);
            PModalDialogs::Answer reply;
            reply.button = request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
            reply.accepted = request.kind == PModalDialogs::Message;
            return reply;
        });
        return true;
    }

    QString programPath() const { return programFolder.filePath("prismel"); }
    QString startupScene() const { return programFolder.filePath("startup.bip"); }

    // The hub made before the window, so that start-up errors are recorded from the start.
    PContext *hub()
    {
        PContext *context = PContext::instance();
        context->renderContext->setStartupErrorHandlers(
            [this](const QString &title, const QString &text) { startupErrors << title + ": " + text; },
            [this](int code) { startupErrors << QStringLiteral("exit %1").arg(code); });
        return context;
    }

    PMainWindow *start(PCommandLineOptions options = {})
    {
        hub();
        window = std::make_unique<PMainWindow>(programPath(), options);
        return window.get();
    }

    // Prepares the folders and starts the window without its splash, up to its first frame, as
    // most tests want it; nullptr when either step fails.
    PMainWindow *startShown()
    {
        if (!prepare())
            return nullptr;
        PCommandLineOptions options;
        options.showSplash = false;
        start(options);
        return waitUntilShown() ? window.get() : nullptr;
    }

    // The first scene loaded and drawn: the window shows itself then.
    bool waitUntilShown()
    {
        if (!window)
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 120000 * PRISMEL_TEST_TIME_SCALE) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            // The first frame's set-up sets the resolution and places the window: a test that
            // starts before it would see both change under it.
            if (window->isVisible() && window->trackWindowPosition && window->firstFrameInitialized)
                return true;
            if (!exits.isEmpty())
                return false;
        }
        return false;
    }

    bool askedFor(const QString &part) const
    {
        for (const QString &line : asked)
            if (line.contains(part))
                return true;
        return false;
    }

    ~MainWindowRun()
    {
        window.reset();
        PModalDialogs::setScript({});
        PMainWindow::setExitHandler({});
        PMainWindow::setRestartHandler({});
        PMainWindow::setUpdaterStarter({});
        PMainWindow::setClock({});
        QDir::setCurrent(previousFolder);
    }
};

// Shows a window and waits until the window manager has framed it. The manager answers its
// clients' requests in order, so once this one is framed every earlier request is answered too.
inline bool framedByWindowManager(int attemptMs = 60000 * PRISMEL_TEST_TIME_SCALE)
{
    QWidget probe;
    probe.resize(200, 100);
    probe.show();
    return QTest::qWaitFor([&probe] { return probe.frameGeometry().top() < probe.geometry().top(); }, attemptMs);
}

// A manager that is still starting may take over a window without telling it of its frame:
// new windows are shown until one is framed.
inline bool windowManagerRunning()
{
    QDeadlineTimer deadline(60000 * PRISMEL_TEST_TIME_SCALE);
    while (!deadline.hasExpired())
        if (framedByWindowManager(2000))
            return true;
    return false;
}

// A scene file with the given first bytes.
inline QString writeFile(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}
