// What every asset library shares: its tree of root folders (the default folder first), the
// operations the pages and the folder tree call, the signals that carry items to the pages
// (also across the update thread) and the one lock that guards its folders and items.
#pragma once

// Complete here: the signals carry item lists, whose meta type needs the whole class.
#include "library/PAbstractLibraryItem.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

class PLibraryFolder;
class QMimeData;
class QWidget;
class orvRT_api;

// The drag-and-drop types that carry library items and scene materials.
namespace PLibraryMime {
inline constexpr char materialData[] = "prismel/material-data";
inline constexpr char multiMaterialData[] = "prismel/multi-material-data";
inline constexpr char hdriData[] = "prismel/hdri-data";
inline constexpr char multiHdriData[] = "prismel/multi-hdri-data";
inline constexpr char backplateData[] = "prismel/backplate-data";
inline constexpr char multiBackplateData[] = "prismel/multi-backplate-data";
inline constexpr char textureData[] = "prismel/texture-data";
inline constexpr char multiTextureData[] = "prismel/multi-texture-data";
inline constexpr char inprojectMaterialData[] = "prismel/inproject-material-data";
inline constexpr char multiInprojectMaterialData[] = "prismel/multi-inproject-material-data";
inline constexpr char internalTextureData[] = "prismel/internal-texture-data";
inline constexpr char uriList[] = "text/uri-list";
inline constexpr char internalFolderMove[] = "internal_folder_move";

// One string per identifier in list order, as the 4.8 data stream writes them.
QByteArray encodeIdentifiers(const QStringList &identifiers);
// The strings of a payload; those of a damaged payload up to the damage.
QStringList decodeIdentifiers(const QByteArray &payload);
// The items' identifiers under singleType for one item, multiType for several; null for none.
QMimeData *itemMimeData(const QList<PAbstractLibraryItem *> &items, const char *singleType,
                        const char *multiType);
// The first identifier of a material payload as a material id; -1 when it holds none.
int payloadMaterialId(const QByteArray &payload);
// The id in general's scene of the material that data carries under format (materialData or
// inprojectMaterialData); -1 when it names none. A scene material's payload holds that id. A
// library material's holds the id of the library's own record in materials' scene, which
// numbers its materials apart: general's scene holds a copy under the same name, handed over
// here when the library got the material after the scene was loaded.
int droppedMaterialId(const QMimeData *data, const char *format, orvRT_api *materials, orvRT_api *general);
} // namespace PLibraryMime

class PAbstractLibrary : public QObject
{
    Q_OBJECT
public:
    explicit PAbstractLibrary(const QList<PLibraryFolder *> &rootFolders);
    ~PAbstractLibrary() override;

    // Fills the library from disk or cache on the page's update thread; sets loaded at the end.
    virtual void loadLibrary() = 0;
    virtual bool isLoaded() const;
    // Takes folder out of the tree (not deleted: the caller disposes of it); false when it
    // was not in the tree. removeImages goes out for its own items first in either case.
    virtual bool removeFolder(PLibraryFolder *folder);
    // Added, changed and vanished files of folder, or of the whole library without one.
    virtual void scanForUpdates(PLibraryFolder *folder) = 0;
    virtual void updateThumbnails(const QList<PAbstractLibraryItem *> &items, bool force, bool highQuality);
    virtual void reloadThumbnails(const QList<PAbstractLibraryItem *> &items);
    virtual void moveItems(PLibraryFolder *folder, QStringList identifiers) = 0;
    virtual bool renameItem(PAbstractLibraryItem *item, const QString &newName) = 0;
    virtual bool exportItems(const QList<PAbstractLibraryItem *> &items, QWidget *parent) = 0;
    // An empty list asks the user for files, no folder lets the library choose; true when
    // files were imported.
    virtual bool importFiles(QWidget *parent, QStringList files, PLibraryFolder *folder) = 0;

    QList<PLibraryFolder *> rootFolders() const;
    // folder's items, then each sub-folder's depth first; the whole library without a folder.
    QList<PAbstractLibraryItem *> allItems(PLibraryFolder *folder = nullptr) const;
    // path and every directory below it; every root's tree for an empty path.
    QStringList allFolderPaths(const QString &path = QString()) const;
    // Deletes the folders whose directories are gone and walks on.
    void pruneMissingFolders(QList<PLibraryFolder *> &folders);
    // The engine then finds files of these folders by their names alone.
    void registerSearchPaths() const;

    // Every walk or change of the folders and items holds it, on any thread.
    std::recursive_mutex &libraryLock() const { return m_lock; }

    // Set by the GUI thread when the user cancels a load or scan; read by the update thread.
    std::atomic<bool> stopRequested{false};

signals:
    void updateImageList(QList<PAbstractLibraryItem *> imglist);
    void removeImages(QList<PAbstractLibraryItem *> imgList);
    void rebuildFolder(PLibraryFolder *folder);
    void showProgressDialog(int nitems);
    // A negative value means one step beyond the dialog's current value.
    void updateProgressDialog(QString text, int value);

protected:
    QList<PLibraryFolder *> roots; // owned
    std::atomic<bool> loaded{false};

private:
    bool removeFrom(QList<PLibraryFolder *> &list, PLibraryFolder *folder);

    mutable std::recursive_mutex m_lock;
};
