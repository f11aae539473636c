// One folder of an asset library mirroring one directory on disk: its items (the library files
// directly in it), its sub-folders and its flags, and the folder operations that change the
// disk (rename, move with a copy fallback) while keeping the objects in step. The libraries,
// the folder tree and the folder chooser use it; callers hold the library's lock.
#pragma once

#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class PAbstractLibraryItem;

// A directory as it was when a copy began: what the copy fallback of a move copies.
struct FolderSnapshot
{
    QString name;                      // the directory's file name
    QList<QFileInfo> files;            // regular files and symbolic links directly in it
    QList<FolderSnapshot> subfolders;  // one per real sub-directory
};

// Links are taken as links and never followed; hidden entries are left out.
void snapshotFolder(const QString &path, FolderSnapshot &snapshot);
// Makes destination/name and copies the snapshot into it; true when every directory and file
// arrived whole.
bool copyFolderSnapshot(const QString &destination, const FolderSnapshot &snapshot);

class PLibraryFolder : public QObject
{
    Q_OBJECT
public:
    // A root folder: no parent.
    PLibraryFolder(const QString &path, bool readOnly, bool shared);
    // A sub-folder: joins the parent's children and takes its read-only flag.
    PLibraryFolder(const QString &path, PLibraryFolder *parent);
    // Deletes the children, then the items.
    ~PLibraryFolder() override;

    QString path() const { return m_path; }
    // The directory's full name (a dot in it is part of the name).
    QString name() const;
    // "" for a root, "./Sub" for its child, "./Sub/Deep" below that.
    QString relativePath() const;

    const QList<PAbstractLibraryItem *> &items() const { return m_items; }
    // Appends without taking the item out of another folder (the item's constructor uses it).
    void addItem(PAbstractLibraryItem *item);
    // Takes every occurrence of the item out of the list and deletes it.
    void removeItem(PAbstractLibraryItem *item);
    // Takes every occurrence out of the list; the caller owns the item then.
    void takeItem(PAbstractLibraryItem *item);
    PAbstractLibraryItem *findItem(const QString &path) const;

    // The first child whose name or whole path is text; recursive searches each child's
    // sub-tree right after the child.
    PLibraryFolder *findChild(const QString &text, bool recursive) const;
    // The child for the sub-directory name, made when there is none.
    PLibraryFolder *childFolder(const QString &name);
    // True for this folder and every folder below it.
    bool contains(const PLibraryFolder *folder) const;

    // For each folder its items, then the items below it.
    static QList<PAbstractLibraryItem *> subtreeItems(const QList<PLibraryFolder *> &folders);

    // Replaces the old path prefix of this folder, its items and everything below it.
    void updatePaths(const QString &oldPath, const QString &newPath);
    // The directory, every item file in it and every folder below may be written.
    bool isWritable() const;
    // Renames the directory; never replaces an existing entry. False changes nothing.
    bool rename(const QString &newName);
    // Moves folder's directory into this one, copying when a rename is not possible.
    bool moveOnDisk(PLibraryFolder *folder);
    // moveOnDisk, then folder becomes a child of this one (a root keeps its place).
    bool adoptFolder(PLibraryFolder *folder);

    // How directories are renamed; tests make it fail to reach the copy fallback.
    static std::function<bool(const QString &from, const QString &to)> renameDirectory;

    PLibraryFolder *parent = nullptr;
    QList<PLibraryFolder *> children; // owned
    bool readOnly = false;
    // True for every configured root that is not the default folder of its kind.
    bool shared = false;

private:
    QString m_path;
    QList<PAbstractLibraryItem *> m_items; // owned
};

// Takes the item out of its folder's list and appends it to folder's. Nothing on disk.
void moveItemToFolder(PAbstractLibraryItem *item, PLibraryFolder *folder);
