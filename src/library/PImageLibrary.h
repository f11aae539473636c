// A library of images (environments, backplates, textures or renderings) with thumbnails
// kept in a cache file, which a thread of the library starts reading as soon as it is made.
// Loading and scanning run on the library page's update thread, the rest on the GUI thread.
#pragma once

#include "library/PAbstractLibrary.h"

#include <QMutex>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class PImageLibrary;
class PImageLibraryData;

// Reads the library's cache file once, hands the records over and marks the cache loaded,
// also when the file was missing or damaged.
class PImageCacheThread : public QThread
{
    Q_OBJECT
public:
    explicit PImageCacheThread(PImageLibrary *library);

protected:
    void run() override;

private:
    PImageLibrary *library;
};

class PImageLibrary : public PAbstractLibrary
{
    Q_OBJECT
public:
    PImageLibrary(const QList<PLibraryFolder *> &rootFolders, const QSize &thumbnailSize,
                  const QString &cachePath, const QString &nameFilters);
    ~PImageLibrary() override;

    QSize getThumbnailSize() const { return thumbnailSize; }
    QString getCachePath() const { return cachePath; }
    QString getNameFilters() const { return nameFilters; }
    bool isCacheLoaded() const { return cacheLoaded.load(std::memory_order_acquire); }

    void loadLibrary() override;
    void scanForUpdates(PLibraryFolder *folder) override;
    void reloadThumbnails(const QList<PAbstractLibraryItem *> &items) override;
    void moveItems(PLibraryFolder *folder, QStringList identifiers) override;
    bool renameItem(PAbstractLibraryItem *item, const QString &newName) override;
    bool exportItems(const QList<PAbstractLibraryItem *> &items, QWidget *parent) override;
    bool importFiles(QWidget *parent, QStringList files, PLibraryFolder *folder) override;

    // Adds the file's item, or makes its thumbnail again, when it lies in a folder of the
    // library; the cache file follows.
    void addOrUpdateFile(const QString &path);
    // A new item for any file, owned by the caller: from the cache or the library when they
    // know the path, else made from the file; null when the file cannot be read.
    PImageLibraryData *itemForFile(const QString &path);

    // Whether a directory entry is one of this library's images (by its suffix).
    bool isLibraryFile(const QString &path) const;
    bool makeThumbnail(PImageLibraryData *item, bool announce);
    // Finds a missing file by its name beside the scene, in the working and program folders
    // and in the library's folders; name becomes the full path.
    bool resolveFile(QString &name) const;
    bool saveCache(const QList<PAbstractLibraryItem *> &items);

private:
    friend class PImageCacheThread;

    int buildFolderTree(PLibraryFolder *folder);
    int buildFolderTree(PLibraryFolder *folder, QStringList &branch);
    void scanFolder(PLibraryFolder *folder, QStringList &branch);
    void applyCache(const QList<PLibraryFolder *> &folders, bool &changed, int total);
    bool applyCacheToItem(PLibraryFolder *folder, PImageLibraryData *item, bool &changed, int total);
    PImageLibraryData *cachedRecordFor(PImageLibraryData *item, const QString &key) const;
    void waitForCache() const;

    QString cachePath;
    QString nameFilters;
    QSize thumbnailSize;
    QStringList suffixes; // lower case, from nameFilters
    // The records are read and deleted under a lock of their own, so that itemForFile need
    // not wait for a whole load that holds the library lock.
    mutable QMutex recordsLock;
    QList<PImageLibraryData *> cachedRecords; // owned
    QList<PImageLibraryData *> claimedRecords; // taken by an item during this load
    std::atomic<bool> cacheLoaded{false};
    QPointer<PImageCacheThread> cacheThread;
};
