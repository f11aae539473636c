// Set-up shared by the benchmarks that start the program's hub: a private home, so the
// figures never read or change the user's settings and libraries, and a scene opened in a
// local render API.
#pragma once

#include "engine/orvRT_local_api.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// Points the settings, the data folders and the resource root into home.
inline void use_private_home(const QString &home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("PRISMEL4", (home + "/resources").toUtf8());
    QDir().mkpath(home + "/resources");
}

// A private home with the resource folders the program asks for when one is missing, for the
// benchmarks that start the whole program.
inline void use_private_program_home(const QString &home)
{
    use_private_home(home);
    for (const char *name : {"Renderings", "Scenes", "Animations", "Backplates", "Textures", "Environments",
                             "Materials", "Colors", "MaterialTemplates"})
        QDir().mkpath(home + "/resources/" + name);
}

// Opens the scene file in api with the program's files in home; false when it cannot.
inline bool open_bench_scene(orvRT_local_api &api, const QTemporaryDir &home, const char *file)
{
    const QByteArray program = QFile::encodeName(home.filePath("prismel"));
    const QByteArray preferences = QFile::encodeName(home.path());
    QFile(home.filePath("prismel")).open(QIODevice::WriteOnly);
    QFile(home.filePath("prismel.xml")).open(QIODevice::WriteOnly);
    orvRT_init_args a;
    a.program_path = program.constData();
    a.preferences_folder = preferences.constData();
    a.scene_file = file;
    return api.init(&a, nullptr) == ORV_RT_OK && api.parse_scene(nullptr) == ORV_RT_OK && api.setup(true) == ORV_RT_OK;
}
