#include "library/PMaterialLibrary.h"

PMaterialLibrary::PMaterialLibrary(const QList<PLibraryFolder *> &rootFolders, const QString &nameFilter)
    : PAbstractLibrary(rootFolders), nameFilter(nameFilter)
{
}
