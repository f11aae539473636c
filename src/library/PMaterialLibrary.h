// The material library: every material file below the configured material folders as an
// item with a stored 128 x 128 thumbnail. Its materials live in the scene of the materials
// render API; after the update worker has read them they are shared with the loaded scene.
// Made by the hub; the main window starts and stops the worker; the library page shows it.
#pragma once

#include "library/PAbstractLibrary.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <mutex>

class PMaterialLibrary;
class PMaterialLibraryItem;
class orvRT_api;

// Reads all material files in the background at start-up.
class PMaterialLibraryThread : public QThread
{
    Q_OBJECT
public:
    explicit PMaterialLibraryThread(PMaterialLibrary *library) : library(library) {}

protected:
    void run() override;

private:
    PMaterialLibrary *library;
};

// Makes "material:<name>" images readable by rich text (the items' tool tips) while it lives.
class PMaterialImageFileEngineHandler
{
public:
    explicit PMaterialImageFileEngineHandler(PMaterialLibrary *library);
    ~PMaterialImageFileEngineHandler();
    PMaterialImageFileEngineHandler(const PMaterialImageFileEngineHandler &) = delete;
    PMaterialImageFileEngineHandler &operator=(const PMaterialImageFileEngineHandler &) = delete;
};

class PMaterialLibrary : public PAbstractLibrary
{
    Q_OBJECT
public:
    PMaterialLibrary(const QList<PLibraryFolder *> &rootFolders, const QString &nameFilter);
    ~PMaterialLibrary() override;

    // Does nothing while a worker exists.
    void startUpdate();
    // Asks the worker to end and waits for it.
    void stopUpdate();
    // The worker's body: builds the folder tree and reads every file.
    void runUpdate();

    // Waits for the worker, then makes the thumbnails; shows its own progress dialog when
    // called on the GUI thread.
    void loadLibrary() override;
    void scanForUpdates(PLibraryFolder *folder) override;
    void updateThumbnails(const QList<PAbstractLibraryItem *> &items, bool force, bool highQuality) override;
    void moveItems(PLibraryFolder *folder, QStringList identifiers) override;
    bool renameItem(PAbstractLibraryItem *item, const QString &newName) override;
    bool exportItems(const QList<PAbstractLibraryItem *> &items, QWidget *parent) override;
    bool importFiles(QWidget *parent, QStringList files, PLibraryFolder *folder) override;
    // Takes a material file into the library: a current one is copied, an old one split into
    // one file per material. Into target's directory, else into "Migrated" of the default
    // material folder (then the library itself is updated). Never changes the source file.
    bool migrateMaterialFile(const QString &path, QWidget *parent, PLibraryFolder *target);

    // Saves scene materials (ids of the loaded scene) as new library files into folder, or
    // into a folder the user chooses when none is given.
    void saveSceneMaterials(const QList<int> &ids, QWidget *parent, PLibraryFolder *folder);
    // Adds items and folders for files and directories that appeared below folder.
    void scanFolder(PLibraryFolder *folder, const QString &filter);

    // The first free file name in folder for a material name: the characters no file name
    // may hold and leading dots removed, "Material" for nothing left, then "<name>.mtl",
    // "<name> 2.mtl", ...
    static QString freeFileName(const QString &folder, const QString &materialName);

    // The scene loader calls it after a scene load: the materials are shared at once when
    // the update has finished, else once it does. Exactly one of the two shares.
    void shareAfterSceneLoad();
    bool updateFinished() const { return finished.load(std::memory_order_acquire); }
    bool sharePending() const { return pending.load(std::memory_order_acquire); }
    bool workerDone() const { return done.load(std::memory_order_acquire); }
    // How often the hand-over to the loaded scene came due.
    int shareCount() const { return shares.load(std::memory_order_acquire); }

    QString getNameFilter() const { return nameFilter; }

    // The "material:" image of the first item of that name in library order.
    QImage materialImage(const QString &name) const;

    static constexpr int thumbnailSize = 128;

signals:
    void refreshTextures();

public slots:
    void updateThreadFinished();

private:
    orvRT_api *materialsApi() const;
    orvRT_api *generalApi() const;
    // Reads the item's file; false when it is no single-material file.
    bool readItem(orvRT_api *api, PMaterialLibraryItem *item);
    // Writes the item's material with its thumbnail as a version 3 file.
    bool writeItem(orvRT_api *api, PMaterialLibraryItem *item, const QString &path, const QString &name);
    void shareMaterials();
    void showIncompatibleNotice(const QStringList &files);

    QString nameFilter;
    PMaterialImageFileEngineHandler *handler = nullptr;
    PMaterialLibraryThread *worker = nullptr;

    std::atomic<bool> done{false};
    std::atomic<bool> stopUpdateRequested{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> pending{false};
    std::atomic<int> filesProcessed{0};
    std::atomic<int> totalItems{0};
    std::atomic<int> shares{0};
    // The scene loader's test of finished and the slot's test of pending exclude each other.
    std::mutex shareLock;
};
