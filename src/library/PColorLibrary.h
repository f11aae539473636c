// The colour library: the user's named colours in groups, one group file (".pcl") per
// top-level group in the colour folders, and the flat exchange file (".pcp"). Owned by the
// hub; the colour library page, its tree and its list work on it directly.
#pragma once

#include "PConfigurationContext.h"
#include "library/PColorLibraryGroup.h"

#include <QList>
#include <QObject>

struct PColorGroupFile
{
    QString path;
    PColorLibraryGroup *group = nullptr;
};

class PColorLibrary : public QObject
{
    Q_OBJECT
public:
    // In each entry the third flag marks a shared folder.
    explicit PColorLibrary(const QList<LibraryFolderEntry> &folders);
    ~PColorLibrary() override;

    QList<LibraryFolderEntry> getFolders() const { return folders; }

    void load();
    void reload();
    void save();

    PColorLibraryGroup *createGroup(const QString &name);
    bool removeGroup(PColorLibraryGroup *group);
    bool hasGroup(const QString &name) const;

    static PColorLibraryGroup *readGroupFile(const QString &path, bool folderReadOnly, bool folderShared);
    // False when nothing was written: a locked group, or the file could not be written (the
    // file on disk then stays as it was).
    static bool writeGroupFile(const QString &path, PColorLibraryGroup *group);
    static QList<PColorLibraryItem *> importColors(const QString &path, PColorLibraryGroup *target);
    static bool exportColors(const QString &path, const QList<PColorLibraryItem *> &colors);

    // The distance of every colour of a group and its subgroups, in the group's order.
    QList<QPair<float, PColorLibraryItem *>> colorDistances(const PColor &target, PColorLibraryGroup *group) const;
    // Of those, the five nearest (or all when fewer), nearest first.
    QList<QPair<float, PColorLibraryItem *>> nearestColors(const PColor &target, PColorLibraryGroup *group) const;

    // The folder new group files go to.
    QString defaultFolder() const;
    // The file name a group of this name gets: one that stays inside its folder and is listed.
    static QString groupFileName(const QString &name);

    QList<PColorGroupFile> groupFiles;
    bool loaded = false;

signals:
    void addColorToLibrary(const PColor &colour);

public slots:
    void saveColorToLibrary(const PColor &colour);

private:
    void clearGroups();

    QList<LibraryFolderEntry> folders;
};
