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

    // Loading, scanning and the file operations come with the image cache.
    void loadLibrary() override;
    void scanForUpdates(PLibraryFolder *folder) override;
    void moveItems(PLibraryFolder *folder, QStringList identifiers) override;
    bool renameItem(PAbstractLibraryItem *item, const QString &newName) override;
    bool exportItems(const QList<PAbstractLibraryItem *> &items, QWidget *parent) override;
    bool importFiles(QWidget *parent, QStringList files, PLibraryFolder *folder) override;

private:
    QString cachePath;
    QString nameFilters;
    QSize thumbnailSize;
};
