// A hub with the real engine and the start-up scene beside a "program" of its own, and
// small scene files written for a test: scenes load through the render context as the
// program loads them.
#pragma once

#include "PContext.h"
#include "PRenderContext.h"
#include "startup_scene.h"
#include "../core/user_folders.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

struct SceneFixture
{
    QTemporaryDir home;
    QTemporaryDir programDir;
    QString programPath;
    PContext *hub = nullptr;
    PRenderContext *rc = nullptr;

    bool prepare()
    {
        isolateUserFolders(home);
        programPath = programDir.filePath("prismel");
        QFile program(programPath);
        if (!program.open(QIODevice::WriteOnly))
            return false;
        program.close();
        if (installStartupScene(programDir.path(), home.filePath("data")) != programDir.path())
            return false;
        // The engine opens the start-up scene by its bare name.
        return QDir::setCurrent(programDir.path());
    }

    bool start()
    {
        hub = PContext::instance();
        rc = hub->renderContext;
        rc->setProgramPath(programPath);
        rc->setStartupErrorHandlers([](const QString &, const QString &) {}, [](int) {});
        return rc->initGeneralApi();
    }

    void stop()
    {
        if (rc && rc->generalApi)
            rc->shutdownApi();
        delete hub;
        hub = nullptr;
        rc = nullptr;
    }

    // Loads and waits for the render context to take the outcome.
    bool load(const QString &file)
    {
        QSignalSpy activated(rc, &PRenderContext::activateWindow);
        rc->loadScene(file);
        return activated.wait(60000);
    }

    QString write(const QString &name, const QByteArray &text)
    {
        const QString path = programDir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(text);
        return path;
    }
};

// A unit cube about the origin; cameras as given.
inline QByteArray cubeScene(const QByteArray &cameras)
{
    return QByteArray("//---orvane:tvo:6---\n// Prismel Scene File - 4.0\n") + cameras +
           "group \"Cube\" 1 {\n"
           "  object \"Box\" 0 {\n"
           "    geometry \"triangles\" {\n"
           "      \"vertices\" float[] 24 [ -0.5 -0.5 -0.5 0.5 -0.5 -0.5 0.5 0.5 -0.5 -0.5 0.5 -0.5 "
           "-0.5 -0.5 0.5 0.5 -0.5 0.5 0.5 0.5 0.5 -0.5 0.5 0.5 ]\n"
           "      \"triangles\" int[] 36 [ 0 2 1 0 3 2 4 5 6 4 6 7 0 1 5 0 5 4 3 6 2 3 7 6 0 4 7 0 7 3 1 2 6 1 6 5 ]\n"
           "    }\n"
           "  }\n"
           "}\n";
}
