#include "library/PImageLibrary.h"

PImageLibrary::PImageLibrary(const QList<PLibraryFolder *> &rootFolders, const QSize &thumbnailSize,
                             const QString &cachePath, const QString &nameFilters)
    : PAbstractLibrary(rootFolders), cachePath(cachePath), nameFilters(nameFilters),
      thumbnailSize(thumbnailSize)
{
}

void PImageLibrary::loadLibrary()
{
    loaded.store(true, std::memory_order_release);
}

void PImageLibrary::scanForUpdates(PLibraryFolder *)
{
}

void PImageLibrary::moveItems(PLibraryFolder *, QStringList)
{
}

bool PImageLibrary::renameItem(PAbstractLibraryItem *, const QString &)
{
    return false;
}

bool PImageLibrary::exportItems(const QList<PAbstractLibraryItem *> &, QWidget *)
{
    return false;
}

bool PImageLibrary::importFiles(QWidget *, QStringList, PLibraryFolder *)
{
    return false;
}
