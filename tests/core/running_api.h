// A hub whose general render API runs on our engine, for tests of what loads images through
// it. The start-up scene lies beside a program file of its own, and the engine opens it by its
// bare name from the current folder; start-up errors are recorded instead of shown.
#pragma once

#include "PContext.h"
#include "PRenderContext.h"
#include "startup_scene.h"
#include "user_folders.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

struct RunningApi
{
    QTemporaryDir home, programFolder;
    QString previousFolder = QDir::currentPath();
    PContext *hub = nullptr;
    QStringList startupErrors;

    bool start()
    {
        if (!home.isValid() || !programFolder.isValid())
            return false;
        isolateUserFolders(home);
        const QString program = programFolder.filePath("prismel");
        QFile file(program);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.close();
        if (installStartupScene(programFolder.path(), home.filePath("data")) != programFolder.path() ||
            !QDir::setCurrent(programFolder.path()))
            return false;
        hub = PContext::instance();
        hub->renderContext->setProgramPath(program);
        hub->renderContext->setStartupErrorHandlers(
            [this](const QString &title, const QString &text) { startupErrors << title + ": " + text; },
            [this](int code) { startupErrors << QStringLiteral("exit %1").arg(code); });
        return hub->renderContext->initGeneralApi();
    }

    ~RunningApi()
    {
        if (hub) {
            if (hub->renderContext->generalApi)
                hub->renderContext->shutdownApi();
            delete hub;
        }
        QDir::setCurrent(previousFolder);
    }
};

// A Radiance picture with flat scanlines, top row first: r, g, b mantissas and the exponent.
inline bool writeRadiancePicture(const QString &path, int width, int height, const QByteArray &pixels)
{
    QFile file(path);
    if (pixels.size() != width * height * 4 || !file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray header =
        QByteArray("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y ") + QByteArray::number(height) + " +X " +
        QByteArray::number(width) + "\n";
    return file.write(header + pixels) == header.size() + pixels.size();
}

// width x height RGBE pixels of one value each (mantissas and exponent).
inline QByteArray rgbePixels(int count, int r, int g, int b, int e)
{
    QByteArray pixel;
    pixel.append(char(r)).append(char(g)).append(char(b)).append(char(e));
    return pixel.repeated(count);
}
