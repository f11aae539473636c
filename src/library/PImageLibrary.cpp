#include "library/PImageLibrary.h"

PImageLibrary::PImageLibrary(const QList<PLibraryFolder *> &rootFolders, const QSize &thumbnailSize,
                             const QString &cachePath, const QString &nameFilters)
    : PAbstractLibrary(rootFolders), cachePath(cachePath), nameFilters(nameFilters),
      thumbnailSize(thumbnailSize)
{
}
