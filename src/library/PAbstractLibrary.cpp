#include "library/PAbstractLibrary.h"

#include "engine/orvRT_api.h"
#include "library/PAbstractLibraryItem.h"
#include "library/PLibraryFolder.h"

#include <orv/codes.h>
#include <orv/file.h>
#include <orv/material.h>

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QMetaType>
#include <QMimeData>
#include <QSet>

#include <cstring>

namespace {

void collectFolderPaths(const QString &path, QStringList &paths, QSet<QString> &visited)
{
    // A link back up the tree would otherwise be walked for ever.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty()) {
        if (visited.contains(canonical))
            return;
        visited.insert(canonical);
    }
    paths << path;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries)
        collectFolderPaths(entry.absoluteFilePath(), paths, visited);
}

} // namespace

QByteArray PLibraryMime::encodeIdentifiers(const QStringList &identifiers)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    for (const QString &identifier : identifiers)
        out << identifier;
    return bytes;
}

QStringList PLibraryMime::decodeIdentifiers(const QByteArray &payload)
{
    QStringList identifiers;
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_4_8);
    while (!in.atEnd()) {
        QString identifier;
        in >> identifier;
        if (in.status() != QDataStream::Ok)
            break;
        identifiers << identifier;
    }
    return identifiers;
}

QMimeData *PLibraryMime::itemMimeData(const QList<PAbstractLibraryItem *> &items, const char *singleType,
                                      const char *multiType)
{
    if (items.isEmpty())
        return nullptr;
    QStringList identifiers;
    for (const PAbstractLibraryItem *item : items)
        identifiers << item->identifier();
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(items.size() == 1 ? singleType : multiType), encodeIdentifiers(identifiers));
    return data;
}

int PLibraryMime::payloadMaterialId(const QByteArray &payload)
{
    const QStringList identifiers = decodeIdentifiers(payload);
    bool ok = false;
    const int id = identifiers.isEmpty() ? -1 : identifiers.first().trimmed().toInt(&ok);
    return ok && id >= 0 ? id : -1;
}

int PLibraryMime::droppedMaterialId(const QMimeData *data, const char *format, orvRT_api *materials,
                                    orvRT_api *general)
{
    const QString type = QString::fromLatin1(format ? format : "");
    if (!data || type.isEmpty() || !data->hasFormat(type))
        return -1;
    const int id = payloadMaterialId(data->data(type));
    if (id < 0 || std::strcmp(format, materialData) != 0)
        return id;
    if (!materials || !general)
        return -1;
    if (materials == general)
        return id;
    int found = -1;
    // Materials scene first, as every user of both takes them.
    materials->lock_scene();
    general->lock_scene();
    orvScene *library = materials->get_scene();
    orvScene *scene = general->get_scene();
    orvMaterial *own = library ? orv_material_get(library, id) : nullptr;
    if (own && own->name && (own->flags & ORV_MATERIAL_FROM_FILE) && scene) {
        orvMaterial *copy = orv_material_find(scene, own->name, ORV_MATERIALS_LIBRARY);
        if (!copy)
            copy = orv_material_clone(scene, own, own->name, ORV_MATERIALS_LIBRARY);
        if (copy)
            found = copy->id;
    }
    general->unlock_scene();
    materials->unlock_scene();
    return found;
}

PAbstractLibrary::PAbstractLibrary(const QList<PLibraryFolder *> &rootFolders)
    : QObject(nullptr), roots(rootFolders)
{
    // The item lists cross from the update thread to the pages in queued signals.
    static const bool registered = [] {
        qRegisterMetaType<QList<PAbstractLibraryItem *>>("QList<PAbstractLibraryItem*>");
        qRegisterMetaType<QList<PAbstractLibraryItem *>>("ABSTRACTIONITEM_LIST");
        return true;
    }();
    Q_UNUSED(registered);
}

PAbstractLibrary::~PAbstractLibrary()
{
    qDeleteAll(roots);
}

bool PAbstractLibrary::isLoaded() const
{
    return loaded.load(std::memory_order_acquire);
}

QList<PLibraryFolder *> PAbstractLibrary::rootFolders() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return roots;
}

QList<PAbstractLibraryItem *> PAbstractLibrary::allItems(PLibraryFolder *folder) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!folder)
        return PLibraryFolder::subtreeItems(roots);
    return PLibraryFolder::subtreeItems({folder});
}

bool PAbstractLibrary::removeFrom(QList<PLibraryFolder *> &list, PLibraryFolder *folder)
{
    const qsizetype at = list.indexOf(folder);
    if (at >= 0) {
        list.removeAt(at);
        return true;
    }
    for (PLibraryFolder *f : list) {
        if (removeFrom(f->children, folder))
            return true;
    }
    return false;
}

bool PAbstractLibrary::removeFolder(PLibraryFolder *folder)
{
    if (!folder)
        return false;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    emit removeImages(folder->items());
    return removeFrom(roots, folder);
}

QStringList PAbstractLibrary::allFolderPaths(const QString &path) const
{
    QStringList paths;
    if (!path.isEmpty()) {
        QSet<QString> visited;
        collectFolderPaths(path, paths, visited);
        return paths;
    }
    for (const PLibraryFolder *root : rootFolders()) {
        QSet<QString> visited;
        collectFolderPaths(root->path(), paths, visited);
    }
    return paths;
}

void PAbstractLibrary::pruneMissingFolders(QList<PLibraryFolder *> &folders)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (qsizetype i = 0; i < folders.size();) {
        PLibraryFolder *folder = folders.at(i);
        if (QFileInfo(folder->path()).isDir()) {
            pruneMissingFolders(folder->children);
            ++i;
            continue;
        }
        // The pages drop their icons before the items go.
        const QList<PAbstractLibraryItem *> gone = PLibraryFolder::subtreeItems({folder});
        if (!gone.isEmpty())
            emit removeImages(gone);
        folders.removeAt(i);
        delete folder;
    }
}

void PAbstractLibrary::updateThumbnails(const QList<PAbstractLibraryItem *> &, bool, bool)
{
}

void PAbstractLibrary::reloadThumbnails(const QList<PAbstractLibraryItem *> &)
{
}

void PAbstractLibrary::registerSearchPaths() const
{
    for (const PLibraryFolder *folder : rootFolders()) {
        if (folder && !folder->path().isEmpty())
            orv_add_path(QDir::toNativeSeparators(folder->path()).toUtf8().constData());
    }
}
