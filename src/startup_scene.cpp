#include "startup_scene.h"

#include "libs/utility/PReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const char startupName[] = "startup.bip";

bool copyFromResources(const QString &target)
{
    QFile source(QStringLiteral(":/res/startup.bip"));
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    // A cut copy would be taken for the start-up scene at every start: all of it or nothing.
    // QSaveFile is not enough here: it commits a copy the disk cut short.
    PReplaceFile out(target);
    return out.open() && out.write(bytes) && out.commit();
}
} // namespace

QString installStartupScene(const QString &programFolder, const QString &userDataFolder)
{
    if (QFileInfo::exists(QDir(programFolder).filePath(startupName)))
        return programFolder;
    if (QFileInfo(programFolder).isWritable())
        return copyFromResources(QDir(programFolder).filePath(startupName)) ? programFolder : QString();

    if (QFileInfo::exists(QDir(userDataFolder).filePath(startupName)))
        return userDataFolder;
    QDir().mkpath(userDataFolder);
    return copyFromResources(QDir(userDataFolder).filePath(startupName)) ? userDataFolder : QString();
}
