/*
 * Keeps a tree of material files in step with the disk and with two engine scenes. A worker thread
 * scans the root folders and reads the files through the materials API; loadLibrary() waits for it
 * and then fills in the thumbnails, while shareMaterials() copies the library's materials into the
 * general scene. Renaming, moving, exporting, importing and saving scene materials work on the
 * same tree, which is guarded by the recursive lock from libraryLock(). The atomic flags and
 * shareLock order the worker's end against a scene load.
 */
#include "library/PMaterialLibrary.h"

#include "PConfigurationContext.h"
#include "PImageCompareDialog.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PPixmapCache.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_material_file.h"
#include "library/PChooseLibraryFolder.h"
#include "library/PLibraryFolder.h"
#include "library/PMaterialLibraryItem.h"
#include "qt_helpers.h"
#include "libs/utility/Zip.h"

#include <orv/codes.h>
#include <orv/file.h>
#include <orv/material.h>
#include <orv/thread.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QVBoxLayout>

#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Where the library's copies of scene materials live in the materials scene.
constexpr int libraryCollection = ORV_MATERIALS_LIBRARY;

using Hold = std::lock_guard<std::recursive_mutex>;

// Also false when no application object exists, so code run without one takes the path without
// widgets.
bool onGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QStringList patternsOf(const QString &filter)
{
    // "*.mtl *.pmp" gives two patterns. An empty filter gives none, and matches() then accepts no
    // file.
    return filter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool matches(const QString &fileName, const QStringList &patterns)
{
    for (const QString &pattern : patterns) {
        // The converted pattern is anchored at both ends: "*.mtl" accepts "Steel.MTL", because
        // case is ignored, but not "steel.mtl.bak".
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.match(fileName).hasMatch())
            return true;
    }
    return false;
}

// Entries of a directory as the scans list them; hidden ones (dot-files) are left out.
QFileInfoList entriesOf(const QString &path)
{
    return QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// A null image gives an empty array, which updateThumbnails() takes to mean that there is no
// stored thumbnail.
QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.isNull())
        image.save(&buffer, "PNG");
    return bytes;
}

PMaterialLibraryItem *materialItem(PAbstractLibraryItem *item)
{
    // Null for a null pointer and for an item of another type, so callers test the result before
    // using it.
    return qobject_cast<PMaterialLibraryItem *>(item);
}

// A folder the library may write into: not read-only in the configuration nor on disk.
bool writableFolder(const PMaterialLibraryItem *item)
{
    if (item->folder && item->folder->readOnly)
        return false;
    // A file that does not exist yet needs only a writable directory; one that exists must be
    // writable itself as well.
    const QFileInfo file(item->path());
    return QFileInfo(file.absolutePath()).isWritable() && (!file.exists() || file.isWritable());
}

} // namespace

void PMaterialLibraryThread::run()
{
    // The thread has no event loop: it ends when runUpdate() returns, and its finished signal then
    // leads to updateThreadFinished().
    library->runUpdate();
}

PMaterialImageFileEngineHandler::PMaterialImageFileEngineHandler(PMaterialLibrary *library)
{
    // The callback holds a bare pointer to the library and is registered under this handler. The
    // destructor puts an empty one in its place, so no later lookup reaches a library that is
    // gone.
    PImageFileEngineHandler::setMaterialSource(
        this, [library](const QString &name) { return library->materialImage(name); });
}

PMaterialImageFileEngineHandler::~PMaterialImageFileEngineHandler()
{
    PImageFileEngineHandler::setMaterialSource(this, {});
}

PMaterialLibrary::PMaterialLibrary(const QList<PLibraryFolder *> &rootFolders, const QString &nameFilter)
    : PAbstractLibrary(rootFolders), nameFilter(nameFilter), handler(new PMaterialImageFileEngineHandler(this))
{
}

PMaterialLibrary::~PMaterialLibrary()
{
    // The worker uses this object's members, so it must have ended before they are destroyed. The
    // handler goes next, which withdraws its callback while the library can still answer.
    stopUpdate();
    delete handler;
}

orvRT_api *PMaterialLibrary::materialsApi() const
{
    // Looked up anew on each call and null until both the hub and its render context exist;
    // runUpdate() polls it for that reason.
    PContext *hub = PContext::existingInstance();
    return hub && hub->renderContext ? hub->renderContext->materialsApi : nullptr;
}

orvRT_api *PMaterialLibrary::generalApi() const
{
    PContext *hub = PContext::existingInstance();
    return hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
}

void PMaterialLibrary::startUpdate()
{
    // The worker object stays until updateThreadFinished() or stopUpdate() deletes it, so a second
    // call before that does nothing.
    if (worker)
        return;
    // The flags are reset before the thread starts; otherwise loadLibrary() could take the end of
    // an earlier run for the end of this one.
    finished.store(false, std::memory_order_release);
    pending.store(false, std::memory_order_release);
    done.store(false, std::memory_order_release);
    stopUpdateRequested.store(false, std::memory_order_release);
    worker = new PMaterialLibraryThread(this);
    // The signal comes from the worker's own thread, so the slot is queued to the library's thread
    // and runs once that thread handles its events.
    connect(worker, &QThread::finished, this, &PMaterialLibrary::updateThreadFinished);
    worker->start(QThread::InheritPriority);
}

void PMaterialLibrary::stopUpdate()
{
    done.store(false, std::memory_order_release);
    // runUpdate() looks at this flag while it waits for the API and before each item. A file
    // already being read is finished first, so the wait() below can last that long.
    stopUpdateRequested.store(true, std::memory_order_release);
    if (!worker)
        return;
    worker->wait();
    delete worker;
    worker = nullptr;
}

// Loads the one material of an item's file. The old material and thumbnail are dropped first, so a
// failed read leaves nothing stale behind and updateThumbnails() sees an item still to be read.
bool PMaterialLibrary::readItem(orvRT_api *api, PMaterialLibraryItem *item)
{
    item->material = nullptr;
    item->thumbnailBytes.clear();
    orvRT_material_file *file = api ? api->read_material_file(item->path().toUtf8().constData()) : nullptr;
    // Exactly one entry is accepted. A null API, an unreadable file, an empty one, or one with a
    // second entry behind the first all fail here, and updateThumbnails() then lists the file as
    // incompatible.
    if (!file || !file->first || !file->first->material || file->first->next)
        return false;
    const orvRT_material_entry *entry = file->first;
    item->material = entry->material;
    item->fileVersion = file->version;
    // The icon block is the character '0' followed by the image, as writeItem() builds it. The tag
    // is cut off, so a block of 1001 bytes gives 1000 image bytes. With another tag or fewer than
    // 2 bytes the array stays empty, and updateThumbnails() renders a new picture.
    if (entry->icon && entry->icon_size >= 2 && entry->icon[0] == '0')
        item->thumbnailBytes =
            QByteArray(reinterpret_cast<const char *>(entry->icon) + 1, entry->icon_size - 1);
    return true;
}

bool PMaterialLibrary::writeItem(orvRT_api *api, PMaterialLibraryItem *item, const QString &path,
                                 const QString &name)
{
    if (!api || !item->material)
        return false;
    // Without a thumbnail the block is the single byte '0', which readItem() passes over because
    // it asks for at least 2 bytes.
    const QByteArray block = QByteArray("0") + pngOf(item->thumbnail);
    // Kept in a variable because names[] holds only a bare pointer into these bytes, which must
    // last until the write has returned.
    const QByteArray utf8Name = name.toUtf8();
    const char *const names[] = {utf8Name.constData()};
    orvMaterial *const materials[] = {item->material};
    return api->write_material_file(QDir::toNativeSeparators(path).toUtf8().constData(), 3, names, materials, 1,
                                    reinterpret_cast<const unsigned char *>(block.constData()), int(block.size()));
}

// Runs in the worker, or in the caller's thread when loadLibrary() finds no worker. It scans first
// and reads second, so that the total is known before the first item is counted.
void PMaterialLibrary::runUpdate()
{
    orvRT_api *api = materialsApi();
    // Started before the render context: wait for its materials API, or for the stop.
    while (!api && !stopUpdateRequested.load(std::memory_order_acquire)) {
        orv_sleep(100);
        api = materialsApi();
    }
    // Taken only after the wait for the API, so the tree stays usable until then. From here it is
    // held to the end, and other threads that need the tree wait for the whole scan and read.
    Hold hold(libraryLock());
    // As a rescan adds them: a second run (a load without a worker, a restarted worker)
    // finds the folders and items it made before instead of making them twice.
    for (PLibraryFolder *root : roots)
        scanFolder(root, nameFilter);

    const QList<PAbstractLibraryItem *> items = allItems();
    filesProcessed.store(0, std::memory_order_release);
    // loadLibrary() reads this and filesProcessed from another thread to draw its progress, so
    // both are set before the loop begins.
    totalItems.store(int(items.size()), std::memory_order_release);
    for (PAbstractLibraryItem *item : items) {
        // After a stop during the wait the API is still null. The tree has been scanned by then,
        // but no file is read.
        if (stopUpdateRequested.load(std::memory_order_acquire) || !api)
            break;
        if (PMaterialLibraryItem *material = materialItem(item))
            readItem(api, material);
        // Counts items whose file could not be read as well, so the count reaches the total unless
        // the run is stopped.
        filesProcessed.fetch_add(1, std::memory_order_acq_rel);
    }
    // Set after a stop too, as loadLibrary() would otherwise wait without end. Items left without
    // a material get another try in updateThumbnails().
    done.store(true, std::memory_order_release);
}

void PMaterialLibrary::shareMaterials()
{
    orvRT_api *materials = materialsApi();
    orvRT_api *general = generalApi();
    orvScene *previews = materials ? materials->get_scene() : nullptr;
    orvScene *scene = general ? general->get_scene() : nullptr;
    // Both scenes are needed; when one is missing, nothing is copied and the shares counter stays
    // as it is.
    if (!previews || !scene)
        return;
    // The scene takes copies of the library's materials beside its own: its objects and the
    // render threads keep the materials they use. Materials scene first, as renames and
    // saves of scene materials take it.
    materials->lock_scene();
    general->lock_scene();
    const int status = orv_material_library_add(scene, orv_material_library_get(previews));
    general->unlock_scene();
    materials->unlock_scene();
    if (status != ORV_OK)
        qWarning().noquote() << "Not every library material could be handed to the scene: " + QString::number(status);
    // Counts every pass that reached the scenes, including one in which some materials could not
    // be handed over.
    shares.fetch_add(1, std::memory_order_acq_rel);
}

void PMaterialLibrary::updateThreadFinished()
{
    // stopUpdate() may have deleted the worker before this queued slot runs, so the pointer can be
    // null here.
    if (worker) {
        worker->wait();
        delete worker;
        worker = nullptr;
    }
    // Testing pending and setting finished must be one step for shareAfterSceneLoad(). Without the
    // lock, a scene load could see finished still false, this slot could find nothing pending, and
    // the load would then leave a request that nobody picks up.
    std::lock_guard<std::mutex> hold(shareLock);
    if (pending.exchange(false, std::memory_order_acq_rel))
        shareMaterials();
    finished.store(true, std::memory_order_release);
}

// Shares at once when the worker has finished; otherwise it leaves a request for
// updateThreadFinished(). Several scene loads before that moment end in a single share.
void PMaterialLibrary::shareAfterSceneLoad()
{
    std::lock_guard<std::mutex> hold(shareLock);
    if (finished.load(std::memory_order_acquire))
        shareMaterials();
    else
        pending.store(true, std::memory_order_release);
}

void PMaterialLibrary::loadLibrary()
{
    // Nobody started the worker (an import before the main window): read here instead of
    // waiting for ever.
    if (!worker && !done.load(std::memory_order_acquire))
        runUpdate();

    // A plain QCoreApplication cannot show widgets, so the dialog and the event handling below
    // need a QApplication as well as the GUI thread.
    const bool gui = onGuiThread() && qobject_cast<QApplication *>(QCoreApplication::instance());
    std::unique_ptr<QProgressDialog> dialog;
    QElapsedTimer timer;
    timer.start();
    while (!done.load(std::memory_order_acquire)) {
        orv_sleep(50);
        const int total = totalItems.load(std::memory_order_acquire);
        const int processed = filesProcessed.load(std::memory_order_acquire);
        // Loads that end within half a second show no dialog. The signal is sent again on each
        // later round, as the total can still be 0 in the first ones.
        if (timer.elapsed() > 500) {
            emit showProgressDialog(total - 1);
            if (gui && !dialog) {
                dialog = std::make_unique<QProgressDialog>(tr("Prismel material refresh"), QString(), 0,
                                                           qMax(total - 1, 0), QApplication::activeWindow());
                dialog->setWindowTitle(QStringLiteral("Prismel 4"));
                dialog->setWindowModality(Qt::ApplicationModal);
                dialog->setMinimumDuration(0);
                dialog->show();
            }
        }
        emit updateProgressDialog(tr("Prismel material refresh"), processed);
        if (dialog) {
            // 40 items give a range of 0 to 39. The count itself can reach 40, so the value is
            // clamped, and qMax keeps the range valid while the total is still 0.
            dialog->setMaximum(qMax(total - 1, 0));
            dialog->setValue(qMin(processed, dialog->maximum()));
        }
        // On the GUI thread the worker's end and the page's repaints still get through.
        if (gui)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    dialog.reset();
    // Thumbnails are made in the calling thread, after the worker's reading is done, and loaded is
    // set only once they are complete.
    updateThumbnails(allItems(), false, false);
    loaded.store(true, std::memory_order_release);
}

// Gives each item a picture, from the bytes stored in its file or else by rendering it. With force
// the stored bytes are ignored and each readable material is rendered again. Finished items go to
// the listeners in batches, so that the pages fill up gradually.
void PMaterialLibrary::updateThumbnails(const QList<PAbstractLibraryItem *> &items, bool force, bool highQuality)
{
    orvRT_api *api = materialsApi();
    Hold hold(libraryLock());
    // Four bytes for each pixel. One buffer serves all items.
    std::vector<unsigned char> buffer(std::size_t(thumbnailSize) * thumbnailSize * 4);
    QList<PAbstractLibraryItem *> batch;
    batch.reserve(100);
    QStringList incompatible;
    // Preview mode is entered at the first item that needs rendering, and it must be left again
    // after the loop. When stored pictures suffice, it is neither entered nor left.
    bool previewing = false;
    const int count = int(items.size());

    for (int i = 0; i < count; ++i) {
        PMaterialLibraryItem *item = materialItem(items.at(i));
        if (!item)
            continue;
        // Cleared first, so an item that turns out to be unreadable does not keep showing an old
        // picture.
        item->thumbnail = QImage();
        if (!item->material && !readItem(api, item)) {
            incompatible << item->path();
            continue;
        }
        if (!force && !item->thumbnailBytes.isEmpty()) {
            QImage stored;
            if (stored.loadFromData(item->thumbnailBytes)) {
                item->thumbnail = stored;
                item->hasThumbnail = true;
            } else {
                // Bytes that do not decode are dropped, which sends the item into the rendering
                // branch below.
                item->thumbnailBytes.clear();
            }
        }
        // Without an API the item stays without a picture, but it still goes into the batch.
        if ((item->thumbnailBytes.isEmpty() || force) && api) {
            if (!previewing) {
                api->begin_material_preview(highQuality ? 2 : 0);
                previewing = true;
                emit showProgressDialog(count);
            }
            // The buffer still holds the previous material's pixels, which would show wherever the
            // renderer writes nothing.
            std::fill(buffer.begin(), buffer.end(), 0);
            api->render_material_preview(item->material, thumbnailSize, thumbnailSize, buffer.data());
            item->setThumbnail(buffer.data(), thumbnailSize, thumbnailSize);
            item->thumbnailBytes = pngOf(item->thumbnail);
            // The user's file changes only where the library may write, and never from the
            // newer format; elsewhere the thumbnail lives in memory for this run.
            if (item->fileVersion != 4 && writableFolder(item) &&
                !writeItem(api, item, item->path(), item->name()))
                qWarning().noquote() << "Could not write the thumbnail into " + item->path();
        }
        batch.append(item);
        // With 250 readable items and no force, batches leave at index 0 with 1 item, at 100 and
        // at 200 with 100 each, and the last 49 follow after the loop. A forced run sends one
        // every 10, since each item is rendered. A skipped item at such an index does not reach
        // this test, so the batch grows until the next one.
        if (i == 0 || i % 100 == 0 || (force && i % 10 == 0)) {
            emit updateImageList(batch);
            batch.clear();
            emit updateProgressDialog(tr("Updating %1 out of %2 materials").arg(i).arg(count), i);
        }
    }
    if (previewing)
        api->end_material_preview();

    PContext *hub = PContext::existingInstance();
    // A missing configuration counts as not ignoring, so the notice still appears.
    const bool ignore = hub && hub->configuration && hub->configuration->ignore_material_library_incompatibility;
    if (!incompatible.isEmpty() && !ignore) {
        // The notice and the cursor belong to the GUI thread.
        if (onGuiThread())
            showIncompatibleNotice(incompatible);
        else
            QMetaObject::invokeMethod(this, [this, incompatible] { showIncompatibleNotice(incompatible); },
                                      Qt::QueuedConnection);
    }
    if (!batch.isEmpty())
        emit updateImageList(batch);
}

void PMaterialLibrary::showIncompatibleNotice(const QStringList &files)
{
    // Takes off one override cursor, as a busy cursor would otherwise stay over the modal notice.
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    QDialog dialog(QApplication::activeWindow(), Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    dialog.setWindowTitle(QStringLiteral("Prismel 4"));
    QString text = tr("Incompatible material files have been found, please use the library import option to "
                      "convert these files to Prismel %1.")
                       .arg(4) +
                   QStringLiteral("\n\n");
    for (const QString &file : files)
        text += QLatin1Char('\t') + QDir::toNativeSeparators(file) + QLatin1Char('\n');
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(text, &dialog);
    // Plain text keeps a path with angle brackets or ampersands from being read as markup.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto *row = new QHBoxLayout;
    auto *ignore = new QCheckBox(tr("Ignore this message in the future"), &dialog);
    row->addWidget(ignore);
    row->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    row->addWidget(buttons);
    layout->addLayout(row);
    PModalDialogs::exec(dialog);
    PContext *hub = PContext::existingInstance();
    // Stored however the box stands. The notice appears only while the setting is off, so leaving
    // the box unticked changes nothing.
    if (hub && hub->configuration)
        hub->configuration->ignore_material_library_incompatibility = ignore->isChecked();
}

// Adds the folders and files that the tree does not hold yet and walks down into every subfolder.
// Known entries are kept, so it can be run again at any time; it removes nothing, which is left to
// scanForUpdates().
void PMaterialLibrary::scanFolder(PLibraryFolder *folder, const QString &filter)
{
    if (!folder)
        return;
    // Each level of the recursion takes the lock again, as do callers that already hold it, which
    // works because the mutex is recursive.
    Hold hold(libraryLock());
    const QStringList patterns = patternsOf(filter);
    for (const QFileInfo &entry : entriesOf(folder->path())) {
        const QString native = QDir::toNativeSeparators(entry.absoluteFilePath());
        if (entry.isDir()) {
            // Linked directories are not followed, as a link back to a parent would make the
            // recursion endless.
            if (entry.isSymLink())
                continue;
            PLibraryFolder *child = folder->findChild(entry.fileName(), false);
            scanFolder(child ? child : new PLibraryFolder(native, folder), filter);
        } else if (matches(entry.fileName(), patterns) && !folder->findItem(native)) {
            // The pointer is not kept here: the item joins the tree through the folder passed to
            // it, and allItems() finds it there afterwards.
            new PMaterialLibraryItem(native, folder);
        }
    }
}

// Brings one folder, or all roots for a null folder, up to date with the disk: new files are
// added, vanished ones dropped, missing folders pruned, and then the thumbnails are filled in.
void PMaterialLibrary::scanForUpdates(PLibraryFolder *folder)
{
    Hold hold(libraryLock());
    const QList<PLibraryFolder *> folders = folder ? QList<PLibraryFolder *>{folder} : roots;
    emit showProgressDialog(int(PLibraryFolder::subtreeItems(folders).size()));
    emit updateProgressDialog(tr("Scanning for material updates"), 0);
    for (PLibraryFolder *f : folders)
        scanFolder(f, nameFilter);
    for (PAbstractLibraryItem *item : PLibraryFolder::subtreeItems(folders)) {
        if (QFileInfo::exists(item->path()))
            continue;
        // Sent before the item is taken out of its folder, so listeners are told while it is still
        // part of the tree.
        emit removeImages({item});
        if (item->folder)
            item->folder->removeItem(item);
    }
    // A vanished folder goes with the pruning; only a folder that is still there is walked on.
    const bool folderExists = !folder || QFileInfo(folder->path()).isDir();
    // Goes over all roots, even when just one folder was scanned. The folder pointer may be gone
    // afterwards, so its existence is checked beforehand and it is not used when that check
    // failed.
    pruneMissingFolders(roots);
    if (!folderExists)
        return;
    // Items that have no material yet are read in this call; for the others the stored picture is
    // decoded again.
    updateThumbnails(PLibraryFolder::subtreeItems(folder ? QList<PLibraryFolder *>{folder} : roots), false, false);
}

// Renames the file first, then the tree's item, then the material in the scene and inside the
// file. A failure on disk therefore leaves the item and its material untouched.
bool PMaterialLibrary::renameItem(PAbstractLibraryItem *abstractItem, const QString &newName)
{
    PMaterialLibraryItem *item = materialItem(abstractItem);
    // A separator would move the file out of its folder behind the model's back.
    if (!item || newName.isEmpty() || newName.contains(QLatin1Char('/')))
        return false;
    Hold hold(libraryLock());
    const QFileInfo old(item->path());
    const QString suffix = old.suffix();
    QString newPath = QDir(old.absolutePath()).filePath(newName);
    // Renaming "Steel.mtl" to "Brass" gives "Brass.mtl", while "Brass.MTL" is kept as typed
    // because the suffix is compared without case.
    if (!suffix.isEmpty() && !newPath.toLower().endsWith(QLatin1Char('.') + suffix.toLower()))
        newPath += QLatin1Char('.') + suffix;
    // QFile::rename() does not replace a file, so a name already taken fails here. An unchanged
    // name fails as well, but without a warning, as nothing went wrong.
    if (!QFile::rename(old.absoluteFilePath(), newPath)) {
        if (old.absoluteFilePath() != newPath)
            qWarning().noquote() << "Could not rename material file from " + old.absoluteFilePath() + " to " + newPath;
        return false;
    }
    item->setPath(QDir::toNativeSeparators(newPath));
    orvRT_api *api = materialsApi();
    if (api && item->material) {
        api->lock_scene();
        orv_material_rename(api->get_scene(), item->material, newName.toUtf8().constData());
        api->unlock_scene();
        // The file already has its new name, so a failed rewrite is only logged and the rename
        // still counts as done. Files of version 4 are not rewritten.
        if (item->fileVersion != 4 && !writeItem(api, item, newPath, newName))
            qWarning().noquote() << "Could not write the renamed material into " + newPath;
    }
    return true;
}

// Moves the items with the given identifiers into a folder, on disk and in the tree. The list is
// the method's own copy and shrinks with each match, which lets the search stop as soon as it is
// empty.
void PMaterialLibrary::moveItems(PLibraryFolder *folder, QStringList identifiers)
{
    if (!folder)
        return;
    Hold hold(libraryLock());
    // Collected before anything is moved, as moving an item changes the folder lists that the
    // search goes through.
    QList<PAbstractLibraryItem *> selected;
    for (PAbstractLibraryItem *item : allItems()) {
        if (identifiers.isEmpty())
            break;
        const qsizetype at = identifiers.indexOf(item->identifier());
        if (at >= 0) {
            selected << item;
            identifiers.removeAt(at);
        }
    }
    QStringList failed;
    for (PAbstractLibraryItem *item : selected) {
        const QString target = QDir::toNativeSeparators(QDir(folder->path()).filePath(item->fileName()));
        // An item already in this folder is left alone; renaming it onto itself would report a
        // failure.
        if (target == item->path())
            continue;
        // A read-only folder keeps its files.
        if ((item->folder && item->folder->readOnly) || !QDir().rename(item->path(), target)) {
            failed << item->path();
            continue;
        }
        // The path and the folder change only once the file has moved, so a failed item stays
        // where it was in the tree as well as on disk.
        item->setPath(target);
        moveItemToFolder(item, folder);
    }
    if (failed.isEmpty())
        return;
    QString text = tr("Failed to move the following files to %1:\n").arg(folder->path());
    for (const QString &path : failed)
        text += path + QLatin1Char('\n');
    text += tr("Please check write permissions for the folder and the files.");
    PModalDialogs::message(QMessageBox::Warning, nullptr, tr("Failed to move"), text);
}

namespace {

const char packageComment[] = "PRISMEL.MATERIAL.PACKAGE";
const char manifestName[] = "Configuration.xml";

// A manifest entry that names anything but a file directly in the destination.
bool plainEntryName(const QString &name)
{
    // importFiles() joins the name to a folder, so a name like "../x.mtl" must not get through.
    // The backslash is refused on every platform, as it separates folders on Windows.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// Files only: the staging folder is reused for every package of one import.
void removeFilesIn(const QString &folder)
{
    const QDir dir(folder);
    // Hidden and system files are listed too; otherwise an extracted dot-file would stay behind
    // for the next package.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(name));
}

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

// The caller owns the dialog, even with a parent, and must delete it before the parent goes; the
// callers here hold it in a unique_ptr.
QProgressDialog *titleBarOnlyProgress(QWidget *parent, const QString &title, const QString &label, int maximum)
{
    auto *dialog = new QProgressDialog(label, QString(), 0, maximum, parent,
                                       Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    dialog->setWindowTitle(title);
    dialog->setCancelButton(nullptr);
    // Without this, reaching the maximum would reset the bar while the caller still has work to
    // do.
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

QString countText(const QString &head, qint64 materials, qint64 textures)
{
    return head + QStringLiteral("\n") +
           QCoreApplication::translate("PMaterialLibrary", "%1 materials, %2 textures").arg(materials).arg(textures);
}

} // namespace

// Packs the items' files, the textures they use and a manifest into one archive. The result is
// false only when no target was chosen; true also covers failures, which the user has been told
// about by then.
bool PMaterialLibrary::exportItems(const QList<PAbstractLibraryItem *> &items, QWidget *parent)
{
    const QString target = PModalDialogs::getSaveFileName(parent, tr("Export Prismel Materials"), desktopFolder(),
                                                          tr("Prismel Material Package (*.pmp)"));
    if (target.isEmpty())
        return false;

    // The folder holds only the manifest and is deleted with this object on every return.
    QTemporaryDir staging;
    if (!staging.isValid()) {
        PModalDialogs::message(QMessageBox::Critical, parent, QString(),
                               tr("Could not create configuration file %1").arg(manifestName));
        return true;
    }
    std::unique_ptr<QProgressDialog> progress(titleBarOnlyProgress(
        parent, tr("Export Prismel Materials"), tr("Exporting items.."), int(items.size())));
    progress->hide();

    const QString manifestPath = staging.filePath(manifestName);
    QFile manifest(manifestPath);
    if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        PModalDialogs::message(QMessageBox::Critical, parent, QString(),
                               tr("Could not create configuration file %1").arg(manifestName));
        return true;
    }

    progress->show();
    orvRT_api *api = materialsApi();
    orvScene *scene = api ? api->get_scene() : nullptr;
    QStringList files, materials, textures;
    int done = 0;
    for (PAbstractLibraryItem *item : items) {
        orvMaterial *material = nullptr;
        if (scene && item) {
            Hold hold(libraryLock());
            // Looked up by the item's name rather than taken from the item. An item that is not
            // found is left out of the package, though the progress still moves on.
            material = orv_material_find(scene, item->name().toUtf8().constData(), ORV_MATERIALS_ALL);
        }
        if (material) {
            orvRT_name_list names;
            // Fills the list with the texture names of this one material; the list has to be
            // cleared again before the next round.
            api->collect_textures(1, &material, &names, nullptr);
            files << item->path();
            materials << fileNameOf(item->path(), true);
            progress->setLabelText(countText(tr("Exporting items.."), materials.size(), textures.size()));
            for (int i = 0; i < names.count; ++i) {
                const char *name = names.names[i];
                if (!name)
                    continue;
                char found[1024] = {};
                if (orv_fpath(name, found, int(sizeof found))) {
                    const QString full = QString::fromUtf8(found);
                    files << full;
                    textures << fileNameOf(full, true);
                    progress->setLabelText(countText(tr("Exporting items.."), materials.size(), textures.size()));
                } else {
                    // A missing texture is reported and left out of both the archive and the
                    // manifest, and the export goes on without it.
                    PModalDialogs::message(QMessageBox::Warning, parent, QString(),
                                           tr("Could not locate texture: %1").arg(QString::fromUtf8(name)));
                }
            }
            orvRT_name_list_clear(&names);
        }
        progress->setValue(++done);
    }
    // Two materials may use the same texture, which would otherwise be packed and listed twice.
    files.removeDuplicates();
    textures.removeDuplicates();

    {
        // The block ends the writer before the manifest is flushed and closed.
        QXmlStreamWriter xml(&manifest);
        xml.setAutoFormatting(true);
        xml.writeStartDocument();
        xml.writeStartElement(QStringLiteral("Bundle"));
        // Becomes the range of the progress bar on import: 3 materials and 2 textures give 5.
        xml.writeAttribute(QStringLiteral("totalItems"), QString::number(materials.size() + textures.size()));
        if (!materials.isEmpty()) {
            xml.writeStartElement(QStringLiteral("Materials"));
            for (const QString &name : materials)
                xml.writeTextElement(QStringLiteral("Material"), name);
            xml.writeEndElement();
        }
        if (!textures.isEmpty()) {
            xml.writeStartElement(QStringLiteral("Textures"));
            for (const QString &name : textures)
                xml.writeTextElement(QStringLiteral("Texture"), name);
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndDocument();
    }
    manifest.flush();
    // Writes are buffered, so an error such as a full disk may show only after the flush.
    const bool manifestWritten = manifest.error() == QFileDevice::NoError;
    manifest.close();

    // Written beside the target and moved over it only when whole: a failed export keeps the
    // package that was there.
    const QFileInfo targetInfo(target);
    QString partial;
    {
        // Serves only to find a free name next to the target: for "Metals.pmp" it starts with
        // ".Metals.pmp." and ends in random characters. Being in the same directory keeps the last
        // rename within one file system.
        QTemporaryFile reserve(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() +
                               QStringLiteral(".XXXXXX"));
        reserve.setAutoRemove(false);
        if (reserve.open()) {
            partial = reserve.fileName();
            reserve.close();
            // The empty file goes again, as the archive is to be created under this name. If no
            // name could be reserved, partial stays empty and the export counts as failed.
            QFile::remove(partial);
        }
    }
    bool written = manifestWritten && !partial.isEmpty();
    if (written) {
        Zip zip(partial, true, true);
        zip.setComment(QString::fromUtf8(packageComment));
        // addFile() stands first in the condition, so every file is still tried after one has
        // failed, while a single failure keeps the result false.
        for (const QString &file : std::as_const(files))
            written = zip.addFile(file, QString()) && written;
        written = written && zip.addFile(manifestPath, QString());
        zip.close();
    }
    if (written) {
        if (QFileInfo::exists(target) && !QFile::remove(target))
            written = false;
        else
            written = QFile::rename(partial, target);
    }
    if (!partial.isEmpty() && QFileInfo::exists(partial) && !written)
        QFile::remove(partial);
    progress.reset();
    if (!written)
        PModalDialogs::message(QMessageBox::Critical, parent, QString(),
                               tr("Could not write the package %1").arg(QDir::toNativeSeparators(target)));
    return true;
}

// Brings packages and single material files into the library. The first package that fails ends
// the whole import, while a material file that cannot be migrated does not stop the rest. The
// result is false only when there was no file to import.
bool PMaterialLibrary::importFiles(QWidget *parent, QStringList files, PLibraryFolder *folder)
{
    PContext *hub = PContext::existingInstance();
    const QString defaultMaterials = hub && hub->configuration ? hub->configuration->defaultMaterialFolder() : QString();
    const QString textureFolder = hub && hub->configuration ? hub->configuration->defaultTextureFolder() : QString();
    // The default folder counts as no folder: material files then go into its "Migrated"
    // subfolder, and the rescan at the end is left out. The paths are cleaned first, so a trailing
    // slash makes no difference.
    if (folder && QDir::toNativeSeparators(QDir::cleanPath(folder->path())) ==
                      QDir::toNativeSeparators(QDir::cleanPath(defaultMaterials)))
        folder = nullptr;
    const QString materialFolder = folder ? folder->path() : defaultMaterials;

    if (files.isEmpty())
        files = PModalDialogs::getOpenFileNames(
            parent, tr("Import Prismel Materials"), desktopFolder(),
            tr("All Files (*.pmp *.mtl);;Prismel Material Package (*.pmp);;Prismel 2 Materials (*.mtl)"));
    if (files.isEmpty())
        return false;

    QTemporaryDir staging;
    std::unique_ptr<QProgressDialog> overall(
        titleBarOnlyProgress(parent, tr("Import Prismel Materials"), QString(), int(files.size())));
    overall->setAutoClose(true);
    overall->show();

    qint64 materialCount = 0, textureCount = 0;
    // 0 means that no answer applies to all conflicts yet. An answer once remembered holds for the
    // remaining packages too.
    int remembered = 0;
    bool aborted = !staging.isValid();
    if (aborted)
        PModalDialogs::message(QMessageBox::Critical, parent, QString(),
                               tr("Could not create a temporary folder. Aborting!"));
    int step = 0;
    for (const QString &file : std::as_const(files)) {
        if (aborted)
            break;
        overall->setLabelText(tr("Importing %1").arg(file));
        overall->setValue(++step);
        if (file.endsWith(QStringLiteral("mtl"), Qt::CaseInsensitive)) {
            migrateMaterialFile(file, parent, folder);
            continue;
        }

        // The folder name ends at the first dot: "Wood.v2.pmp" goes into "Wood".
        const QString packageFolder = QDir(materialFolder).filePath(QFileInfo(file).fileName().section(QLatin1Char('.'), 0, 0));
        // A package that fails takes back what it put into the library: the files it added
        // and the folder it made.
        const bool madeFolder = !QFileInfo::exists(packageFolder);
        QStringList added;
        // rmdir() removes only an empty folder, so anything else that has come to lie in it
        // survives.
        const auto takeBack = [&] {
            for (const QString &path : std::as_const(added))
                QFile::remove(path);
            if (madeFolder)
                QDir().rmdir(packageFolder);
        };
        Zip zip(file, true, true);
        if (!zip.extractFile(QString::fromLatin1(manifestName), staging.path(), true, true)) {
            PModalDialogs::message(QMessageBox::Critical, parent, QString(),
                                   zip.limitExceeded() ? zip.errorString()
                                                       : tr("Could not find Configuration.xml in the bundle. Aborting!"));
            // Neither the package folder nor any file in the library exists because of this
            // package yet, so there is nothing to take back.
            aborted = true;
            break;
        }
        QFile manifest(staging.filePath(manifestName));
        if (!manifest.open(QIODevice::ReadOnly)) {
            aborted = true;
            break;
        }
        // Made only after the manifest could be opened, so an archive without one leaves no empty
        // folder behind.
        QDir().mkpath(packageFolder);
        std::unique_ptr<QProgressDialog> bundle(titleBarOnlyProgress(
            parent, tr("Import Prismel Material Bundle"), tr("Importing Prismel Material Bundle"), 10));
        bundle->setAutoClose(false);
        bundle->setValue(0);
        bundle->show();
        // Moves the bar on by one, never past its end, and shows the new totals, which run across
        // all packages of this import.
        const auto advance = [&](bool intoTextures) {
            bundle->setValue(qMin(bundle->value() + 1, bundle->maximum()));
            if (intoTextures)
                ++textureCount;
            else
                ++materialCount;
            bundle->setLabelText(countText(tr("Importing items.."), materialCount, textureCount));
        };

        QXmlStreamReader xml(&manifest);
        while (!aborted && !xml.atEnd() && !xml.hasError()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString element = xml.name().toString();
            if (element == QLatin1String("Bundle")) {
                bool ok = false;
                // The attribute must be a whole number of 0 or more: a missing one, "abc" or "-1"
                // makes the package invalid. It sets only the bar's range; how many entries are
                // read depends on the elements themselves.
                const qint64 total = xml.attributes().value(QStringLiteral("totalItems")).toString().toLongLong(&ok, 10);
                if (!ok || total < 0) {
                    aborted = true;
                    break;
                }
                // The dialog takes an int, so a larger total is cut to the largest one.
                bundle->setRange(0, int(qMin<qint64>(total, std::numeric_limits<int>::max())));
                continue;
            }
            const bool isMaterial = element == QLatin1String("Material");
            const bool isTexture = element == QLatin1String("Texture");
            if (!isMaterial && !isTexture)
                continue;
            // Reads on to the closing tag. A nested element inside raises a reader error, which
            // ends the loop and makes the bundle invalid.
            const QString entry = xml.readElementText();
            if (!plainEntryName(entry)) {
                qWarning().noquote() << "Skipping a package entry outside its folder:" << entry;
                continue;
            }
            // Materials go into the package's own folder, textures into the one folder shared by
            // the whole library, where names from different packages can meet.
            const QString destination = isMaterial ? packageFolder : textureFolder;
            const QString existing = QDir(destination).filePath(entry);
            const auto overLimit = [&] {
                if (!zip.limitExceeded())
                    return false;
                PModalDialogs::message(QMessageBox::Critical, parent, QString(), zip.errorString());
                aborted = true;
                return true;
            };
            // exists() follows links and is false for one whose target is missing. The second test
            // sends such a link to the conflict branch instead of extracting over it.
            if (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink()) {
                const bool extracted = zip.extractFile(entry, destination, false, true);
                if (overLimit() || !extracted) {
                    // Nothing had this name before, so whatever is here now is what the failed
                    // extraction left.
                    QFile::remove(existing);
                    aborted = true;
                    break;
                }
                // Entered only after a complete extraction; this is the list that takeBack()
                // deletes from.
                added << existing;
                advance(isTexture);
                continue;
            }
            // The name is taken, so the packaged file goes to the staging folder first, where it
            // can be compared with the existing one.
            zip.extractFile(entry, staging.path(), true, true);
            if (overLimit())
                break;
            const QString extracted = staging.filePath(entry);
            int choice = remembered;
            if (!choice) {
                PImageCompareDialog compare(existing, extracted, hub, parent,
                                            PImageCompareDialog::Overwrite | PImageCompareDialog::Skip |
                                                PImageCompareDialog::Rename);
                PModalDialogs::exec(compare);
                advance(isTexture);
                choice = compare.choice;
                if (compare.applyToAll)
                    remembered = choice;
            }
            // A choice that is neither Overwrite nor Rename leaves the existing file as it is.
            if (choice == PImageCompareDialog::Overwrite) {
                if (!copyFile(extracted, existing, true))
                    PModalDialogs::message(QMessageBox::Warning, parent, QString(),
                                           tr("Could not copy %1 to %2!").arg(extracted, existing));
            } else if (choice == PImageCompareDialog::Rename) {
                // Cancel here means the same as Skip.
                const QString renamed =
                    PModalDialogs::getSaveFileName(parent, tr("Rename file %1").arg(entry), destination, QString());
                if (!renamed.isEmpty() && !copyFile(extracted, renamed, true))
                    PModalDialogs::message(QMessageBox::Warning, parent, QString(),
                                           tr("Could not copy %1 to %2!").arg(extracted, renamed));
            }
        }
        manifest.close();
        // Emptied after each package, so that a file of the same name from this one cannot be
        // taken for the next one's.
        removeFilesIn(staging.path());
        bundle.reset();
        // A manifest that is cut short or malformed shows up only as a reader error, after some
        // entries may have been added already.
        if (aborted || xml.hasError()) {
            takeBack();
            // A package over the size limits has said so already.
            if (!zip.limitExceeded())
                PModalDialogs::message(QMessageBox::Critical, parent, QString(), tr("Invalid bundle. Aborting!"));
            aborted = true;
            break;
        }
    }

    if (!aborted && textureCount > 0)
        emit refreshTextures();
    removeFilesIn(staging.path());
    overall.reset();
    // Done after an aborted import as well, since earlier files in the list may have arrived. The
    // scan only adds, so known items stay.
    if (folder) {
        scanFolder(folder, QStringLiteral("*.mtl"));
        emit rebuildFolder(folder);
    }
    return true;
}

// Turns an older file, which may define many materials, into files with one material each; a file
// in the third format is copied as it is. Without a target the result goes to "Migrated" below the
// default folder, and the tree is updated here; with one, the caller does that.
bool PMaterialLibrary::migrateMaterialFile(const QString &path, QWidget *parent, PLibraryFolder *target)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        PModalDialogs::message(QMessageBox::Warning, parent, tr("Failed"), tr("Failed to read the file: %1").arg(path));
        return false;
    }
    // Keeps its line break, as it is put in front of every file written below.
    const QByteArray firstLine = source.readLine();

    PContext *hub = PContext::existingInstance();
    const QString defaultMaterials = hub && hub->configuration ? hub->configuration->defaultMaterialFolder() : QString();
    // Called only after the file has proved usable, so a rejected file does not create a folder.
    const auto destinationFolder = [&](QString &destination) {
        if (target) {
            destination = target->path();
            return true;
        }
        const QDir base(defaultMaterials);
        if (defaultMaterials.isEmpty() || !base.mkpath(QStringLiteral("Migrated"))) {
            PModalDialogs::message(QMessageBox::Warning, parent, tr("Failed"),
                                   tr("Failed to make new folder in %1.\nPlease check for write permissions.")
                                       .arg(defaultMaterials));
            return false;
        }
        destination = base.filePath(QStringLiteral("Migrated"));
        return true;
    };

    if (firstLine.contains("//--orv:mat:3--")) {
        source.close();
        QString destination;
        if (!destinationFolder(destination))
            return false;
        // QFile::copy() does not replace a file, so a name already in use makes this return false.
        return QFile::copy(path, QDir(destination).filePath(QFileInfo(path).fileName()));
    }
    if (!firstLine.contains("//--orv:mat:1--") && !firstLine.contains("//--orv:mat:2--")) {
        PModalDialogs::message(QMessageBox::Warning, parent, tr("Failed"),
                               tr("This is not a valid material file: \n %1").arg(path));
        return false;
    }

    // Back to the start, so the text includes the header line and the first piece of the split is
    // what stands before the first material.
    source.seek(0);
    // Latin-1 both ways: every byte of the old file comes out as it went in.
    const QString text = QString::fromLatin1(source.readAll());
    source.close();
    static const QString marker = QStringLiteral("#define material");
    const QStringList pieces = text.split(marker, Qt::SkipEmptyParts, Qt::CaseSensitive);
    // The header is one piece, so at least 2 are needed for one material. A file with two
    // materials gives 3, counts as several and gets a subfolder named after itself.
    if (pieces.size() < 2) {
        PModalDialogs::message(QMessageBox::Warning, parent, tr("Failed"),
                               tr("%1 does not contain any material definitions.").arg(path));
        return false;
    }
    QString destination;
    if (!destinationFolder(destination))
        return false;
    const QString baseName = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
    const bool several = pieces.size() > 2;
    if (several) {
        if (!QDir(destination).mkpath(baseName)) {
            PModalDialogs::message(QMessageBox::Warning, parent, tr("Failed"),
                                   tr("Failed to make new folder in %1.\nPlease check for write permissions.")
                                       .arg(QDir::toNativeSeparators(destination)));
            return false;
        }
        destination = QDir(destination).filePath(baseName);
    }

    QStringList renamed;
    for (const QString &piece : pieces) {
        const QString definition = marker + piece;
        // split() removed the marker, so it is put back. The name is the first quoted text:
        // #define material "Oak" gives Oak. A piece without a pair of quotes, as a plain header
        // is, is passed over.
        const qsizetype open = definition.indexOf(QLatin1Char('"'));
        const qsizetype close = open < 0 ? -1 : definition.indexOf(QLatin1Char('"'), open + 1);
        if (close < 0)
            continue;
        const QString name = definition.mid(open + 1, close - open - 1);
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
            continue;
        // A file already there is never replaced: the new one takes the next free name.
        const QString fileName = freeFileName(destination, name);
        const QString outPath = QDir(destination).filePath(fileName);
        // The name differs when "Oak.mtl" was taken and "Oak 2.mtl" is used instead; the user gets
        // a list of these at the end.
        if (fileName != name + QStringLiteral(".mtl"))
            renamed << QDir::toNativeSeparators(outPath);
        QFile out(outPath);
        // NewOnly makes the open fail if the file has appeared since the free name was chosen, so
        // it is not overwritten.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            PModalDialogs::message(QMessageBox::Warning, parent, tr("Failed"),
                                   tr("Could not open %1 for writing").arg(outPath));
            return false;
        }
        const QByteArray bytes = firstLine + definition.toLatin1();
        // A short write, as on a full disk, counts as a failure.
        const bool ok = out.write(bytes) == bytes.size();
        out.close();
        if (!ok) {
            PModalDialogs::message(QMessageBox::Warning, parent, tr("Failed"),
                                   tr("Could not open %1 for writing").arg(outPath));
            return false;
        }
    }
    if (!renamed.isEmpty())
        PModalDialogs::message(QMessageBox::Information, parent, tr("Migrated"),
                               tr("Files of these materials' names already existed; the migrated materials "
                                  "were saved as:\n%1")
                                   .arg(renamed.join(QLatin1Char('\n'))));

    if (!target) {
        PLibraryFolder *folder = nullptr;
        {
            Hold hold(libraryLock());
            if (!roots.isEmpty()) {
                folder = roots.first()->childFolder(QStringLiteral("Migrated"));
                // The files went one level deeper when there were several, so the scan has to
                // start in that subfolder.
                if (folder && several)
                    folder = folder->childFolder(baseName);
            }
        }
        if (folder) {
            scanFolder(folder, QStringLiteral("*.mtl"));
            QList<PAbstractLibraryItem *> items;
            {
                Hold hold(libraryLock());
                items = folder->items();
            }
            // Forced, so each migrated material is rendered anew instead of using a picture from
            // its file.
            updateThumbnails(items, true, false);
        }
    }
    return true;
}

QString PMaterialLibrary::freeFileName(const QString &folder, const QString &materialName)
{
    // These characters are removed, not replaced: "Oak/Light?" becomes "OakLight.mtl", and if that
    // exists, "OakLight 2.mtl", then "OakLight 3.mtl". They go before the dots are stripped, as
    // "?.oak" would otherwise end up with a leading dot.
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]"));
    QString base = materialName;
    base.remove(forbidden);
    // A leading dot would hide the file from the library's own scans.
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    if (base.trimmed().isEmpty())
        base = QStringLiteral("Material");
    const QDir dir(folder);
    QString name = base + QStringLiteral(".mtl");
    // exists() is false for a link whose target is missing, so links are tested separately and
    // count as taken.
    for (int n = 2; QFileInfo::exists(dir.filePath(name)) || QFileInfo(dir.filePath(name)).isSymLink(); ++n)
        name = QStringLiteral("%1 %2.mtl").arg(base).arg(n);
    return name;
}

// Copies scene materials into the library in three steps: clone them into the materials scene,
// settle the folder, then write one file with a thumbnail for each clone.
void PMaterialLibrary::saveSceneMaterials(const QList<int> &ids, QWidget *parent, PLibraryFolder *folder)
{
    orvRT_api *materials = materialsApi();
    orvRT_api *general = generalApi();
    orvScene *previews = materials ? materials->get_scene() : nullptr;
    orvScene *scene = general ? general->get_scene() : nullptr;
    QList<orvMaterial *> clones;
    if (previews && scene) {
        // The library lock comes before the scene lock, the same order as in renameItem().
        Hold hold(libraryLock());
        materials->lock_scene();
        for (int id : ids) {
            orvMaterial *material = orv_material_get(scene, id);
            if (!material) {
                // An id that is unknown is logged and left out; the other materials are still
                // saved.
                qWarning().noquote() << "Could not find material with id: " + QString::number(id);
                continue;
            }
            char *name = orv_material_create_unique_name_for_copy(previews, material, libraryCollection);
            if (!name) {
                qWarning().noquote() << "Could not create name for material: " +
                                            QString::fromUtf8(material->name ? material->name : "");
                continue;
            }
            orvMaterial *clone = orv_material_clone(previews, material, name, libraryCollection);
            // The name was handed over as allocated memory and is released here, whether or not
            // the clone was made.
            std::free(name);
            if (clone)
                clones << clone;
        }
        materials->unlock_scene();
    }
    // Also reached when a scene is missing, so past this point the materials API is known to
    // exist.
    if (clones.isEmpty()) {
        PModalDialogs::message(QMessageBox::Warning, parent, tr("Failed"), tr("Failed to clone material."));
        return;
    }
    if (!folder) {
        QString suggested;
        {
            // Held only while the name is read and not while the chooser is open, so other threads
            // can use the library in the meantime.
            Hold hold(libraryLock());
            suggested = freeFileName(QString(), QString::fromUtf8(clones.first()->name ? clones.first()->name : ""));
        }
        PChooseLibraryFolder chooser(this, parent, suggested);
        if (PModalDialogs::exec(chooser) != QDialog::Accepted)
            return;
        folder = chooser.selectedFolder();
        if (!folder)
            return;
    }

    Hold hold(libraryLock());
    QList<PAbstractLibraryItem *> made;
    QStringList failed;
    std::vector<unsigned char> buffer(std::size_t(thumbnailSize) * thumbnailSize * 4);
    materials->begin_material_preview(0);
    for (orvMaterial *clone : clones) {
        const QString name = QString::fromUtf8(clone->name ? clone->name : "");
        // Chosen anew for each clone, after the previous file has been written, so two names that
        // become equal once cleaned still get separate files.
        const QString path = QDir::toNativeSeparators(QDir(folder->path()).filePath(freeFileName(folder->path(), name)));
        // The item joins the folder before its file exists, because writeItem() needs its material
        // and thumbnail. If the write fails, it has to be taken out again below.
        auto *item = new PMaterialLibraryItem(path, folder);
        item->material = clone;
        item->fileVersion = 3;
        std::fill(buffer.begin(), buffer.end(), 0);
        materials->render_material_preview(clone, thumbnailSize, thumbnailSize, buffer.data());
        item->setThumbnail(buffer.data(), thumbnailSize, thumbnailSize);
        item->thumbnailBytes = pngOf(item->thumbnail);
        if (!writeItem(materials, item, path, name)) {
            failed << path;
            folder->removeItem(item);
            continue;
        }
        made << item;
    }
    materials->end_material_preview();
    // One signal for all new items, sent after preview mode has ended.
    if (!made.isEmpty())
        emit updateImageList(made);
    if (!failed.isEmpty())
        PModalDialogs::message(QMessageBox::Warning, parent, tr("Failed"),
                               tr("Could not write the following files:\n%1").arg(failed.join(QLatin1Char('\n'))));
}

// Answers the image handler's callback with the picture of the first item of that name; further
// items of the same name are not reached. The lock keeps the tree steady during the search, and an
// unknown name gives a null image.
QImage PMaterialLibrary::materialImage(const QString &name) const
{
    Hold hold(libraryLock());
    for (PAbstractLibraryItem *item : allItems()) {
        if (item->name() == name)
            return item->pixmap().toImage();
    }
    return QImage();
}
