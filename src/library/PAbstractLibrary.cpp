#include "library/PAbstractLibrary.h"

#include "library/PLibraryFolder.h"

#include <orv/file.h>

#include <QDir>

PAbstractLibrary::PAbstractLibrary(const QList<PLibraryFolder *> &rootFolders)
    : QObject(nullptr), roots(rootFolders)
{
}

PAbstractLibrary::~PAbstractLibrary()
{
    qDeleteAll(roots);
}

void PAbstractLibrary::registerSearchPaths() const
{
    for (const PLibraryFolder *folder : roots) {
        if (folder && !folder->path().isEmpty())
            orv_add_path(QDir::toNativeSeparators(folder->path()).toUtf8().constData());
    }
}
