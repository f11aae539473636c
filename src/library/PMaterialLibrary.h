// The material library: material files in the configured material folders.
#pragma once

#include "library/PAbstractLibrary.h"

#include <QString>

#include <mutex>

class PMaterialLibrary : public PAbstractLibrary
{
    Q_OBJECT
public:
    PMaterialLibrary(const QList<PLibraryFolder *> &rootFolders, const QString &nameFilter);

    QString getNameFilter() const { return nameFilter; }
    bool isLoaded() const { return loaded; }

    // A scene that loads while the library still loads cannot be given it yet: the one of
    // the two that ends second shares it, under this lock.
    std::mutex shareLock;
    bool shareWhenLoaded = false;

private:
    QString nameFilter;
};
