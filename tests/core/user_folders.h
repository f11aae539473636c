// Points the settings, the user data folder and the resources folder of the program into a
// temporary folder, so tests never touch the real user's files.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

inline void isolateUserFolders(const QTemporaryDir &home)
{
    const QByteArray root = home.path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    // Settings read their folder from the environment once a process: a second run in the same
    // test would go on writing into the first one's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/config");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path() + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("PRISMEL4", root + "/resources");
    QDir().mkpath(home.path() + "/resources");
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("Prismel 4");
}

// The folders the program expects in its resources folder, so that the main window's folder
// check at start has nothing to ask.
inline void makeStandardFolders(const QTemporaryDir &home)
{
    for (const char *name : {"Renderings", "Scenes", "Animations", "Backplates", "Textures", "Environments",
                             "Materials", "Colors", "MaterialTemplates"})
        QDir().mkpath(home.path() + "/resources/" + QString::fromLatin1(name));
}
