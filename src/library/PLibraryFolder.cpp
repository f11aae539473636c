#include "library/PLibraryFolder.h"

PLibraryFolder::PLibraryFolder(const QString &path, bool readOnly, bool shared)
    : QObject(nullptr), readOnly(readOnly), shared(shared), m_path(path)
{
}

PLibraryFolder::PLibraryFolder(const QString &path, PLibraryFolder *parentFolder)
    : QObject(nullptr), parent(parentFolder), m_path(path)
{
    if (parent) {
        parent->children.append(this);
        readOnly = parent->readOnly;
    }
}

PLibraryFolder::~PLibraryFolder()
{
    qDeleteAll(children);
}
