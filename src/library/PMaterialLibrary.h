// The material library: material files in the configured material folders.
#pragma once

#include "library/PAbstractLibrary.h"

#include <QString>

class PMaterialLibrary : public PAbstractLibrary
{
    Q_OBJECT
public:
    PMaterialLibrary(const QList<PLibraryFolder *> &rootFolders, const QString &nameFilter);

    QString getNameFilter() const { return nameFilter; }

private:
    QString nameFilter;
};
