// The material library: material files in the configured material folders.
#pragma once

#include "library/PAbstractLibrary.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

class PMaterialLibrary : public PAbstractLibrary
{
    Q_OBJECT
public:
    PMaterialLibrary(const QList<PLibraryFolder *> &rootFolders, const QString &nameFilter);
    ~PMaterialLibrary() override;

    // The update thread walks the material folders for material files; start does nothing
    // while one runs, stop asks it to end and waits for it.
    void startUpdate();
    void stopUpdate();
    bool updateRunning() const { return updateThread.joinable() && !updateFinished.load(std::memory_order_acquire); }
    // What the last finished update found.
    QStringList materialFiles() const;

    QString getNameFilter() const { return nameFilter; }

    void loadLibrary() override;
    void scanForUpdates(PLibraryFolder *folder) override;
    void moveItems(PLibraryFolder *folder, QStringList identifiers) override;
    bool renameItem(PAbstractLibraryItem *item, const QString &newName) override;
    bool exportItems(const QList<PAbstractLibraryItem *> &items, QWidget *parent) override;
    bool importFiles(QWidget *parent, QStringList files, PLibraryFolder *folder) override;

    // A scene that loads while the library still loads cannot be given it yet: the one of
    // the two that ends second shares it, under this lock.
    std::mutex shareLock;
    bool shareWhenLoaded = false;

private:
    void runUpdate(QStringList folders);

    QString nameFilter;
    std::thread updateThread;
    std::atomic<bool> stopUpdateRequested{false};
    std::atomic<bool> updateFinished{false};
    mutable std::mutex filesLock;
    QStringList files;
};
