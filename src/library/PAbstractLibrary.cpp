#include "library/PAbstractLibrary.h"

#include "library/PLibraryFolder.h"

PAbstractLibrary::PAbstractLibrary(const QList<PLibraryFolder *> &rootFolders)
    : QObject(nullptr), roots(rootFolders)
{
}

PAbstractLibrary::~PAbstractLibrary()
{
    qDeleteAll(roots);
}
