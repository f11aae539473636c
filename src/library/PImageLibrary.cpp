#include "library/PImageLibrary.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "image_helpers.h"
#include "library/PFileCopyProgress.h"
#include "library/PImageLibraryData.h"
#include "library/PLibraryFolder.h"
#include "library/image_cache_file.h"

#include <orv/codes.h>
#include <orv/image.h>
#include <orv/message.h>
#include <orv/thread.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Files and folders together, as the file system lists them; dot-files are hidden here.
QFileInfoList folderEntries(const QString &path)
{
    return QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// The canonical paths of a folder and those above it: a linked folder that leads back into
// its own branch is not entered again.
QStringList branchOf(const PLibraryFolder *folder)
{
    QStringList branch;
    for (const PLibraryFolder *f = folder ? folder->parent : nullptr; f; f = f->parent)
        branch.prepend(QFileInfo(f->path()).canonicalFilePath());
    return branch;
}

bool folderInTree(const QList<PLibraryFolder *> &folders, const PLibraryFolder *wanted)
{
    for (const PLibraryFolder *folder : folders)
        if (folder == wanted || folderInTree(folder->children, wanted))
            return true;
    return false;
}

// The picture fitted into the box by its aspect ratio (no box is taller than wide).
QSize fittedSize(int w, int h, int boxWidth, int boxHeight)
{
    int fw, fh;
    if (w > h) {
        fw = boxWidth;
        fh = int(double(qint64(h) * boxWidth) / double(w));
        if (fh > boxHeight) {
            fh = boxHeight;
            fw = int(double(qint64(w) * boxHeight) / double(h));
        }
    } else {
        fh = boxHeight;
        fw = int(double(qint64(w) * boxHeight) / double(h));
    }
    // A very long strip would round to no pixels at all, which the resampler cannot make.
    return QSize(std::max(fw, 1), std::max(fh, 1));
}

// Grey (and grey with alpha) spread to RGB (RGBA).
template <typename T>
std::vector<T> expandGrey(const T *source, int pixels, int channels)
{
    const int out = channels == 1 ? 3 : 4;
    std::vector<T> rgb(std::size_t(pixels) * out);
    for (std::size_t p = 0; p < std::size_t(pixels); ++p) {
        const T grey = source[p * channels];
        rgb[p * out] = rgb[p * out + 1] = rgb[p * out + 2] = grey;
        if (out == 4)
            rgb[p * out + 3] = source[p * channels + 1];
    }
    return rgb;
}

bool fillThumbnail(PImageLibraryData *item, const orvImage *image, const QSize &box)
{
    const int w = image->width, h = image->height, c = image->channels;
    const int boxWidth = box.width(), boxHeight = box.height();
    if (!image->pixels || w < 1 || h < 1 || c < 1 || boxWidth < 1 || boxHeight < 1)
        return false;
    const qint64 pixels = qint64(w) * h;

    if (image->pixel_type == ORV_PIXEL_BYTES) {
        const auto *source = static_cast<const unsigned char *>(image->pixels);
        std::vector<unsigned char> expanded;
        int channels = c;
        if (c == 1 || c == 2) {
            expanded = expandGrey(source, int(pixels), c);
            source = expanded.data();
            channels = c + 2;
        } else if (c != 3 && c != 4) {
            return false;
        }
        const QSize fitted = fittedSize(w, h, boxWidth, boxHeight);
        std::vector<unsigned char> picture(std::size_t(fitted.width()) * fitted.height() * channels);
        if (channels == 3)
            resampleRgbImage(source, picture.data(), w, h, fitted.width(), fitted.height());
        else
            resampleRgbaImage(source, picture.data(), w, h, fitted.width(), fitted.height());
        QByteArray boxed(qsizetype(boxWidth) * boxHeight * 4, Qt::Uninitialized);
        auto *out = reinterpret_cast<unsigned char *>(boxed.data());
        const bool placed =
            channels == 3
                ? letterboxRgbToRgba(picture.data(), out, fitted.width(), fitted.height(), boxWidth, boxHeight)
                : letterboxRgbaToRgba(picture.data(), out, fitted.width(), fitted.height(), boxWidth, boxHeight);
        if (!placed)
            return false;
        item->bytePixels = boxed;
        item->floatPixels.clear();
        item->format = Bgra8;
    } else if (image->pixel_type == ORV_PIXEL_FLOAT || image->pixel_type == ORV_PIXEL_RGBE) {
        QVector<float> thumbnail(qsizetype(boxWidth) * boxHeight * 3);
        if (image->pixel_type == ORV_PIXEL_RGBE) {
            resampleRgbeImage(static_cast<const unsigned char *>(image->pixels), thumbnail.data(), w, h, boxWidth,
                              boxHeight);
        } else {
            const auto *source = static_cast<const float *>(image->pixels);
            std::vector<float> rgb;
            if (c != 3) {
                rgb.resize(std::size_t(pixels) * 3);
                for (std::size_t p = 0; p < std::size_t(pixels); ++p)
                    for (int k = 0; k < 3; ++k)
                        rgb[p * 3 + k] = source[p * c + (c >= 3 ? k : 0)];
                source = rgb.data();
            }
            // Environments fill the whole box: they are shown unrolled, not as pictures.
            resampleFloatRgbImage(source, thumbnail.data(), w, h, boxWidth, boxHeight);
        }
        item->floatPixels = thumbnail;
        item->bytePixels.clear();
        item->format = FloatRgb;
    } else {
        return false;
    }
    item->thumbnailSize = box;
    item->imageSize = QSize(w, h);
    return true;
}

} // namespace

PImageCacheThread::PImageCacheThread(PImageLibrary *library) : library(library) {}

void PImageCacheThread::run()
{
    QList<PImageLibraryData *> records;
    try {
        readImageCache(records, library->cachePath);
    } catch (...) {
        // Out of memory on a huge file: the library makes its thumbnails again.
        qDeleteAll(records);
        records.clear();
    }
    {
        QMutexLocker locker(&library->recordsLock);
        library->cachedRecords = records;
    }
    library->cacheLoaded.store(true, std::memory_order_release);
}

PImageLibrary::PImageLibrary(const QList<PLibraryFolder *> &rootFolders, const QSize &thumbnailSize,
                             const QString &cachePath, const QString &nameFilters)
    : PAbstractLibrary(rootFolders), cachePath(cachePath), nameFilters(nameFilters),
      thumbnailSize(thumbnailSize)
{
    for (const QString &pattern : nameFilters.split(';', Qt::SkipEmptyParts)) {
        const QString trimmed = pattern.trimmed();
        if (trimmed.startsWith(QLatin1String("*.")) && trimmed.size() > 2)
            suffixes << trimmed.mid(2).toLower();
    }
    cacheThread = new PImageCacheThread(this);
    connect(cacheThread, &QThread::finished, cacheThread, &QObject::deleteLater);
    cacheThread->start(QThread::InheritPriority);
}

PImageLibrary::~PImageLibrary()
{
    if (cacheThread) {
        cacheThread->wait();
        delete cacheThread;
    }
    qDeleteAll(cachedRecords);
}

bool PImageLibrary::isLibraryFile(const QString &path) const
{
    const QFileInfo info(path);
    return info.isFile() && suffixes.contains(info.suffix().toLower());
}

void PImageLibrary::waitForCache() const
{
    while (!cacheLoaded.load(std::memory_order_acquire))
        orv_sleep(50);
}

bool PImageLibrary::saveCache(const QList<PAbstractLibraryItem *> &items)
{
    // Hidden and normal file attributes have no counterpart here.
    return writeImageCache(items, cachePath);
}

int PImageLibrary::buildFolderTree(PLibraryFolder *folder)
{
    if (folder) {
        QStringList branch = branchOf(folder);
        return buildFolderTree(folder, branch);
    }
    int total = 0;
    for (PLibraryFolder *root : roots) {
        QStringList branch;
        total += buildFolderTree(root, branch);
    }
    return total;
}

int PImageLibrary::buildFolderTree(PLibraryFolder *folder, QStringList &branch)
{
    branch.append(QFileInfo(folder->path()).canonicalFilePath());
    int count = 0;
    for (const QFileInfo &entry : folderEntries(folder->path())) {
        if (entry.isDir()) {
            if (branch.contains(entry.canonicalFilePath()))
                continue;
            auto *child = new PLibraryFolder(native(entry.absoluteFilePath()), folder);
            count += buildFolderTree(child, branch);
        } else if (entry.isFile() && suffixes.contains(entry.suffix().toLower())) {
            new PImageLibraryData(native(entry.absoluteFilePath()), folder);
            ++count;
        }
    }
    branch.removeLast();
    return count;
}

void PImageLibrary::scanFolder(PLibraryFolder *folder, QStringList &branch)
{
    branch.append(QFileInfo(folder->path()).canonicalFilePath());
    for (const QFileInfo &entry : folderEntries(folder->path())) {
        const QString path = native(entry.absoluteFilePath());
        if (entry.isDir()) {
            if (branch.contains(entry.canonicalFilePath()))
                continue;
            PLibraryFolder *child = folder->findChild(entry.fileName(), false);
            if (!child)
                child = new PLibraryFolder(path, folder);
            scanFolder(child, branch);
        } else if (entry.isFile() && suffixes.contains(entry.suffix().toLower()) && !folder->findItem(path)) {
            new PImageLibraryData(path, folder);
        }
    }
    branch.removeLast();
}

void PImageLibrary::loadLibrary()
{
    waitForCache();
    std::lock_guard locker(libraryLock());
    const int total = buildFolderTree(nullptr);
    bool changed = false;
    stopRequested = false;
    applyCache(roots, changed, total);
    {
        QMutexLocker records(&recordsLock);
        qDeleteAll(cachedRecords);
        cachedRecords.clear();
        claimedRecords.clear();
    }
    if (changed)
        saveCache(allItems());
    loaded = true;
}

void PImageLibrary::applyCache(const QList<PLibraryFolder *> &folders, bool &changed, int total)
{
    for (PLibraryFolder *folder : folders) {
        const QList<PAbstractLibraryItem *> items = folder->items();
        for (PAbstractLibraryItem *item : items) {
            auto *image = qobject_cast<PImageLibraryData *>(item);
            if (!image || image->hasThumbnail)
                continue;
            if (stopRequested)
                return;
            emit updateProgressDialog(tr("Reading ") + QFileInfo(image->path()).baseName(), -1);
            applyCacheToItem(folder, image, changed, total);
        }
        applyCache(folder->children, changed, total);
        if (stopRequested)
            return;
    }
}

PImageLibraryData *PImageLibrary::cachedRecordFor(PImageLibraryData *item, const QString &key) const
{
    for (PImageLibraryData *record : cachedRecords)
        if (record->path() == item->path())
            return record;
    // A root that moved elsewhere on disk keeps its thumbnails by the paths below it.
    for (PImageLibraryData *record : cachedRecords)
        if (!claimedRecords.contains(record) && record->path().endsWith(key))
            return record;
    return nullptr;
}

bool PImageLibrary::applyCacheToItem(PLibraryFolder *folder, PImageLibraryData *item, bool &changed, int total)
{
    const PLibraryFolder *root = folder;
    while (root && root->parent)
        root = root->parent;
    const QString below = root ? QDir(root->path()).relativeFilePath(item->path()) : item->fileName();
    const QString key = "/" + QDir::fromNativeSeparators(below);

    {
        QMutexLocker records(&recordsLock);
        if (PImageLibraryData *record = cachedRecordFor(item, key)) {
            record->setPath(item->path());
            claimedRecords.append(record);
            if (record->thumbnailComplete()) {
                item->copyFrom(*record);
                item->hasThumbnail = true;
                records.unlock();
                emit updateImageList({item});
                return true;
            }
        }
    }

    if (!makeThumbnail(item, true))
        return false;
    changed = true;
    emit showProgressDialog(total);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return true;
}

bool PImageLibrary::makeThumbnail(PImageLibraryData *item, bool announce)
{
    if (!QFileInfo::exists(item->path())) {
        QString resolved = item->path();
        if (!resolveFile(resolved))
            return false;
        item->setPath(native(resolved));
        if (!QFileInfo::exists(item->path()))
            return false;
    }
    const QFileInfo info(item->path());
    item->baseName = info.baseName();
    item->fileSize = qint32(info.size());
    item->modified = info.lastModified();
    const QByteArray path = item->path().toUtf8();
    if (info.size() == 0) {
        orv_warning("File is empty \"%s\"\n", info.absoluteFilePath().toUtf8().constData());
        return false;
    }

    orv_note("File: %s\n", path.constData());
    orvScene *scene = engineImageScene(PContext::existingInstance());
    orvImage *image = nullptr;
    try {
        // Not kept in the engine's image cache: a library of large images would stay in
        // memory whole, and a changed file would give the old picture again.
        image = orv_image_load(scene, path.constData(), false);
    } catch (...) {
        image = nullptr;
    }
    if (!image) {
        orv_warning("Cannot open file \"%s\"\n", path.constData());
        return false;
    }
    const bool made = fillThumbnail(item, image, thumbnailSize);
    orv_image_free(scene, image, false);
    if (!made)
        return false;

    item->hasThumbnail = true;
    if (announce)
        emit updateImageList({item});
    return true;
}

bool PImageLibrary::resolveFile(QString &name) const
{
    const QString file = QFileInfo(name).fileName();
    if (file.isEmpty())
        return false;
    QStringList folders;
    if (const PContext *hub = PContext::existingInstance(); hub && !hub->fileName.isEmpty())
        folders << QFileInfo(hub->fileName).absolutePath();
    folders << QDir::currentPath();
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
    folders += allFolderPaths();
    for (const QString &folder : folders) {
        const QString candidate = QDir(folder).filePath(file);
        if (QFileInfo(candidate).isFile()) {
            name = candidate;
            return true;
        }
    }
    return false;
}

void PImageLibrary::scanForUpdates(PLibraryFolder *folder)
{
    std::lock_guard locker(libraryLock());
    stopRequested = false;
    const QString remembered = folder ? folder->path() : QString();
    if (folder) {
        QStringList branch = branchOf(folder);
        scanFolder(folder, branch);
    } else {
        for (PLibraryFolder *root : roots) {
            QStringList branch;
            scanFolder(root, branch);
        }
    }

    QList<PAbstractLibraryItem *> vanished;
    for (PAbstractLibraryItem *item : allItems())
        if (!QFileInfo::exists(item->path()))
            vanished.append(item);
    if (!vanished.isEmpty()) {
        emit removeImages(vanished);
        for (PAbstractLibraryItem *item : vanished)
            item->folder->removeItem(item);
    }
    pruneMissingFolders(roots);

    // The folder object went with its directory; only its remembered path tells.
    const bool stillThere = folder && !remembered.isEmpty() && QFileInfo(remembered).isDir() &&
                            folderInTree(roots, folder);
    const QList<PAbstractLibraryItem *> items = stillThere ? allItems(folder) : allItems();
    emit showProgressDialog(int(items.size()));
    for (PAbstractLibraryItem *item : items) {
        auto *image = qobject_cast<PImageLibraryData *>(item);
        if (!image)
            continue;
        emit updateProgressDialog(tr("Reading ") + QFileInfo(image->path()).baseName(), -1);
        if (stopRequested)
            break;
        if (!image->hasThumbnail)
            makeThumbnail(image, true);
    }
    saveCache(allItems());
}

void PImageLibrary::reloadThumbnails(const QList<PAbstractLibraryItem *> &items)
{
    std::lock_guard locker(libraryLock());
    if (!items.isEmpty())
        emit showProgressDialog(int(items.size()));
    int number = 0;
    for (PAbstractLibraryItem *item : items) {
        auto *image = qobject_cast<PImageLibraryData *>(item);
        if (!image)
            continue;
        ++number;
        emit updateProgressDialog(tr("Reloading %1 out of %2 images").arg(number).arg(items.size()), number);
        makeThumbnail(image, true);
    }
    saveCache(allItems());
}

void PImageLibrary::moveItems(PLibraryFolder *folder, QStringList identifiers)
{
    if (!folder)
        return;
    QStringList failed;
    {
        std::lock_guard locker(libraryLock());
        QList<PAbstractLibraryItem *> selected;
        for (PAbstractLibraryItem *item : allItems()) {
            if (identifiers.isEmpty())
                break;
            const qsizetype index = identifiers.indexOf(item->identifier());
            if (index < 0)
                continue;
            selected.append(item);
            identifiers.removeAt(index);
        }
        for (PAbstractLibraryItem *item : selected) {
            const QString target = native(QDir(folder->path()).filePath(item->fileName()));
            if (target == item->path())
                continue;
            // A read-only folder gives no files away and takes none.
            const bool allowed = !folder->readOnly && !(item->folder && item->folder->readOnly);
            // Qt's rename never replaces a file already at the target.
            if (allowed && QFile::rename(item->path(), target)) {
                item->setPath(target);
                moveItemToFolder(item, folder);
            } else {
                failed << item->path();
            }
        }
        saveCache(allItems());
    }
    if (!failed.isEmpty()) {
        QString text = tr("Failed to move the following files to %1:\n").arg(folder->path());
        for (const QString &path : failed)
            text += path + "\n";
        text += tr("Please check write permissions for the folder and the files.");
        PModalDialogs::message(QMessageBox::Warning, nullptr, tr("Failed to move"), text, QMessageBox::Ok);
    }
}

bool PImageLibrary::renameItem(PAbstractLibraryItem *item, const QString &newName)
{
    auto *image = qobject_cast<PImageLibraryData *>(item);
    if (!image)
        return false;
    const QFileInfo info(image->path());
    const QString suffix = info.suffix();
    QString newPath = info.absolutePath() + "/" + newName;
    if (!suffix.isEmpty() && !newName.endsWith("." + suffix, Qt::CaseInsensitive))
        newPath += "." + suffix;
    // A name with a folder in it would take the file out of its folder.
    if (newName.trimmed().isEmpty() || newName.contains('/')) {
        qWarning() << "could not rename" << image->path() << "to" << newPath;
        return false;
    }
    std::lock_guard locker(libraryLock());
    if (!QFile::rename(image->path(), newPath)) {
        qWarning() << "could not rename" << image->path() << "to" << newPath;
        return false;
    }
    image->setPath(native(newPath));
    image->baseName = QFileInfo(newPath).baseName();
    return true;
}

bool PImageLibrary::exportItems(const QList<PAbstractLibraryItem *> &items, QWidget *parent)
{
    const QString folder = PModalDialogs::getExistingDirectory(parent, tr("Export to folder"));
    if (folder.isEmpty())
        return false;
    QStringList copied, notCopied;
    for (PAbstractLibraryItem *item : items) {
        const QString target = QDir(folder).filePath(item->fileName());
        // QFile::copy never replaces a file that is there.
        if (QFileInfo::exists(target) || !QFile::copy(item->path(), target))
            notCopied << item->name();
        else
            copied << item->name();
    }
    QString text;
    if (!copied.isEmpty()) {
        text = tr("Copied to following files:\n");
        for (const QString &name : copied)
            text += name + "\n";
        text += tr("to the folder %1").arg(folder);
    }
    if (!notCopied.isEmpty()) {
        if (!text.isEmpty())
            text += "\n\n";
        text += tr("Not copied, because the folder %1 has a file of that name or the copy failed:\n").arg(folder);
        for (const QString &name : notCopied)
            text += name + "\n";
    }
    PModalDialogs::message(QMessageBox::Information, parent, tr("Export"), text, QMessageBox::Ok);
    return true;
}

bool PImageLibrary::importFiles(QWidget *parent, QStringList files, PLibraryFolder *folder)
{
    PContext *hub = PContext::existingInstance();
    if (files.isEmpty()) {
        const QString start = hub && hub->configuration ? hub->configuration->last_open : QString();
        // The dialog separates the patterns of one filter with blanks.
        const QString filter = QString(nameFilters).replace(';', ' ').simplified();
        files = PModalDialogs::getOpenFileNames(nullptr, tr("Select files to import"), start, filter);
        if (files.isEmpty())
            return false;
    }
    if (roots.isEmpty()) {
        PModalDialogs::message(QMessageBox::Warning, nullptr, tr("Root folder"), tr("No root folder specified?"),
                               QMessageBox::Ok);
        return false;
    }
    const PLibraryFolder *destination = folder ? folder : roots.first();
    QList<QPair<QString, QString>> copies;
    for (const QString &file : files)
        copies.append({file, native(QDir(destination->path()).filePath(QFileInfo(file).fileName()))});

    PFileCopyProgress progress(copies, parent);
    progress.setWindowTitle(tr("Import"));
    PModalDialogs::exec(progress);

    // An overwritten backplate shows its new content.
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    const char *backplate = api ? api->get_backplate_image() : nullptr;
    if (backplate && *backplate) {
        const QString current = native(QString::fromUtf8(backplate));
        for (const auto &copy : copies) {
            if (copy.second != current)
                continue;
            api->clear_backplate();
            api->sync();
            hub->renderContext->loadBackplate(current);
            break;
        }
    }
    return true;
}

void PImageLibrary::addOrUpdateFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !isLibraryFile(path))
        return;
    std::lock_guard locker(libraryLock());
    // Before the first load the load lists the file itself; an item made now would be
    // listed twice, and the cache file would be written with this one item alone.
    if (!loaded)
        return;
    const QString folderPath = QDir::cleanPath(info.absolutePath());
    PLibraryFolder *target = nullptr;
    for (PLibraryFolder *root : roots) {
        target = QDir::cleanPath(root->path()) == folderPath ? root : root->findChild(native(folderPath), true);
        if (target)
            break;
    }
    if (!target)
        return;
    const QString itemPath = native(info.absoluteFilePath());
    auto *item = qobject_cast<PImageLibraryData *>(target->findItem(itemPath));
    if (!item)
        item = new PImageLibraryData(itemPath, target);
    else if (item->format == FloatRgb)
        item->bytePixels.clear();
    if (!makeThumbnail(item, false))
        return;
    emit updateImageList({item});
    saveCache(allItems());
}

PImageLibraryData *PImageLibrary::itemForFile(const QString &path)
{
    waitForCache();
    const QString wanted = native(path);
    {
        QMutexLocker records(&recordsLock);
        for (const PImageLibraryData *record : cachedRecords) {
            if (record->path() == wanted && record->thumbnailComplete()) {
                auto *item = new PImageLibraryData(record->path(), nullptr);
                item->copyFrom(*record);
                item->hasThumbnail = true;
                return item;
            }
        }
    }
    {
        std::lock_guard locker(libraryLock());
        if (loaded) {
            for (PAbstractLibraryItem *known : allItems()) {
                auto *image = qobject_cast<PImageLibraryData *>(known);
                if (image && image->hasThumbnail && image->path() == wanted) {
                    auto *item = new PImageLibraryData(wanted, nullptr);
                    item->copyFrom(*image);
                    item->hasThumbnail = true;
                    return item;
                }
            }
        }
    }
    auto *item = new PImageLibraryData(wanted, nullptr);
    if (!makeThumbnail(item, false)) {
        delete item;
        return nullptr;
    }
    return item;
}
