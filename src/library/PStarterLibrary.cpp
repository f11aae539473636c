#include "PStarterLibrary.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

namespace {
// Copied beside the target and renamed over it, so that an interrupted start never leaves half
// a material that the library would then read as damaged.
bool copyWhole(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return false;
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = source.read(buffer, sizeof buffer);
        if (n < 0) {
            target.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        if (target.write(buffer, n) != n) {
            target.cancelWriting();
            return false;
        }
    }
    return target.commit();
}

bool writeRecord(const QString &path, const QStringList &entries)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "# Files of the starter library already given to this folder; delete a line to get that file again.\n";
    for (const QString &entry : entries)
        text += entry.toUtf8() + '\n';
    return file.write(text) == text.size() && file.commit();
}
} // namespace

QString PStarterLibrary::shippedFolder(const QString &programFolder)
{
    if (programFolder.isEmpty())
        return {};
    return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral("../share/prismel/library")));
}

bool PStarterLibrary::makeDefaultFolders(const QString &resourcesFolder, const QStringList &names)
{
    if (resourcesFolder.isEmpty())
        return false;
    bool all = true;
    for (const QString &name : names) {
        const QString path = QDir(resourcesFolder).filePath(name);
        if (!QDir().mkpath(path)) {
            qWarning().noquote() << QStringLiteral("Could not create the folder \"%1\".").arg(path);
            all = false;
        }
    }
    return all;
}

const char *PStarterLibrary::recordName()
{
    return ".starter_library";
}

QStringList PStarterLibrary::readRecord(const QString &resourcesFolder)
{
    QFile file(QDir(resourcesFolder).filePath(QString::fromLatin1(recordName())));
    QStringList entries;
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString entry = QString::fromUtf8(line).trimmed();
        if (!entry.isEmpty() && !entry.startsWith(QLatin1Char('#')))
            entries << entry;
    }
    return entries;
}

int PStarterLibrary::seed(const QString &starterFolder, const QString &resourcesFolder)
{
    if (starterFolder.isEmpty() || resourcesFolder.isEmpty() || !QFileInfo(starterFolder).isDir()
        || !QFileInfo(resourcesFolder).isDir())
        return 0;
    const QDir starter(starterFolder);
    const QDir resources(resourcesFolder);
    QStringList record = readRecord(resourcesFolder);
    QSet<QString> given(record.begin(), record.end());
    const int before = record.size();
    int copied = 0;

    QStringList sources;
    QDirIterator walk(starterFolder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext())
        sources << starter.relativeFilePath(walk.next());
    sources.sort(); // the record reads the same from one start to the next

    for (const QString &relative : sources) {
        // Files at the top of the starter library have no library folder to go to.
        const qsizetype slash = relative.indexOf(QLatin1Char('/'));
        if (slash <= 0 || given.contains(relative))
            continue;
        if (!resources.exists(relative.left(slash)))
            continue;
        const QString target = resources.filePath(relative);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            // The user's own file of that name stays; it counts as given.
            given.insert(relative);
            record << relative;
            continue;
        }
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !copyWhole(starter.filePath(relative), target)) {
            qWarning().noquote() << QStringLiteral("Could not copy \"%1\" from the starter library to \"%2\".")
                                        .arg(starter.filePath(relative), target);
            continue;
        }
        given.insert(relative);
        record << relative;
        ++copied;
    }
    if (record.size() != before && !writeRecord(resources.filePath(QString::fromLatin1(recordName())), record))
        qWarning().noquote() << QStringLiteral("Could not write \"%1\"; the starter library will be offered again.")
                                    .arg(resources.filePath(QString::fromLatin1(recordName())));
    return copied;
}
