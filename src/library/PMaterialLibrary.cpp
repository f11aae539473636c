#include "library/PMaterialLibrary.h"

#include "library/PLibraryFolder.h"

#include <QDirIterator>

PMaterialLibrary::PMaterialLibrary(const QList<PLibraryFolder *> &rootFolders, const QString &nameFilter)
    : PAbstractLibrary(rootFolders), nameFilter(nameFilter)
{
}

PMaterialLibrary::~PMaterialLibrary()
{
    stopUpdate();
}

void PMaterialLibrary::startUpdate()
{
    if (updateRunning())
        return;
    if (updateThread.joinable())
        updateThread.join();
    QStringList folders;
    for (const PLibraryFolder *folder : roots)
        folders << folder->path();
    stopUpdateRequested.store(false, std::memory_order_release);
    updateFinished.store(false, std::memory_order_release);
    updateThread = std::thread(&PMaterialLibrary::runUpdate, this, folders);
}

void PMaterialLibrary::stopUpdate()
{
    stopUpdateRequested.store(true, std::memory_order_release);
    if (updateThread.joinable())
        updateThread.join();
}

QStringList PMaterialLibrary::materialFiles() const
{
    std::lock_guard<std::mutex> hold(filesLock);
    return files;
}

void PMaterialLibrary::runUpdate(QStringList folders)
{
    const QStringList patterns = nameFilter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList found;
    for (const QString &folder : folders) {
        QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext() && !stopUpdateRequested.load(std::memory_order_acquire))
            found << it.next();
    }
    if (!stopUpdateRequested.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(filesLock);
        files = found;
    }
    updateFinished.store(true, std::memory_order_release);
}

void PMaterialLibrary::loadLibrary()
{
    loaded.store(true, std::memory_order_release);
}

void PMaterialLibrary::scanForUpdates(PLibraryFolder *)
{
}

void PMaterialLibrary::moveItems(PLibraryFolder *, QStringList)
{
}

bool PMaterialLibrary::renameItem(PAbstractLibraryItem *, const QString &)
{
    return false;
}

bool PMaterialLibrary::exportItems(const QList<PAbstractLibraryItem *> &, QWidget *)
{
    return false;
}

bool PMaterialLibrary::importFiles(QWidget *, QStringList, PLibraryFolder *)
{
    return false;
}
