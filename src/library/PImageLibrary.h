// A library of images (environments, backplates, textures or renderings) with thumbnails
// kept in a cache file.
#pragma once

#include "library/PAbstractLibrary.h"

#include <QSize>
#include <QString>

class PImageLibrary : public PAbstractLibrary
{
    Q_OBJECT
public:
    PImageLibrary(const QList<PLibraryFolder *> &rootFolders, const QSize &thumbnailSize,
                  const QString &cachePath, const QString &nameFilters);

    QSize getThumbnailSize() const { return thumbnailSize; }
    QString getCachePath() const { return cachePath; }
    QString getNameFilters() const { return nameFilters; }

private:
    QString cachePath;
    QString nameFilters;
    QSize thumbnailSize;
};
