#include "startup_scene.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
const char startupName[] = "startup.bip";

bool copyFromResources(const QString &target)
{
    QFile source(QStringLiteral(":/res/startup.bip"));
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    // Written beside the target and renamed over it: an existing scene is never replaced,
    // so a copy cut short (a full disk, a crash) must not be left under the real name.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // commit() does not see a failure of its own last flush, so the flush is checked here.
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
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
