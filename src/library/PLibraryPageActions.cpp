// The library page's actions on its items: import, export, delete, rename, copy and paste of
// materials, drops of scene materials, thumbnails, opening items, the icon list's context
// menu and the plug-in entries of the renderings page.
#include "library/PLibraryPage.h"

#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "library/PAbstractLibrary.h"
#include "library/PAbstractLibraryItem.h"
#include "library/PDeleteItemsDialog.h"
#include "library/PFolderTreeWidget.h"
#include "library/PLibraryFolder.h"
#include "library/PMaterialLibrary.h"
#include "library/PMaterialLibraryItem.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "plugins/PPluginInterface.h"

#include <orv/codes.h>
#include <orv/material.h>

#include <QAction>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QProgressDialog>
#include <QShortcut>
#include <QSlider>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QWidgetAction>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

// Edge of the square thumbnail in pixels. A paste allocates 128 * 128 * 4 = 65536 bytes for it,
// and the same edge must go to the renderer and to setThumbnail, or they would read or write past
// the buffer.
constexpr int thumbnailSize = 128;

// Null while no context exists, so each caller tests it or goes through the two functions below,
// which do.
PContext *hub()
{
    return PContext::existingInstance();
}

// The engine that holds the materials scene, where previews are rendered and library files are
// written. generalApi() gives the one with the loaded scene. An identifier from one scene must not
// be looked up in the other. Both return null without a render context.
orvRT_api *materialsApi()
{
    PContext *h = hub();
    return h && h->renderContext ? h->renderContext->materialsApi : nullptr;
}

orvRT_api *generalApi()
{
    PContext *h = hub();
    return h && h->renderContext ? h->renderContext->generalApi : nullptr;
}

// Encodes in memory: the buffer writes straight into bytes. A null image gives an empty array, not
// an error.
QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.isNull())
        image.save(&buffer, "PNG");
    return bytes;
}

// A drag carries one material or several under different types, and either will do. Null data
// counts as holding none.
bool holdsSceneMaterials(const QMimeData *data)
{
    return data && (data->hasFormat(QLatin1String(PLibraryMime::inprojectMaterialData)) ||
                    data->hasFormat(QLatin1String(PLibraryMime::multiInprojectMaterialData)));
}

// Scene-material identifiers mean something only inside this program: a drag from another
// application that claims the type is refused.
bool fromThisProgram(const QDropEvent *e)
{
    // Qt gives a null source for a drag that began in another application, and the cast passes
    // that null on.
    return qobject_cast<QWidget *>(e->source()) != nullptr;
}

} // namespace

void PLibraryPage::connectActions(QToolButton *importButton, QToolButton *exportButton)
{
    auto *remove = new QShortcut(QKeySequence::Delete, this);
    // The Delete key works while the focus is on this page or one of its children. A window-wide
    // shortcut would clash with the same key on the other pages.
    remove->setContext(Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, &PLibraryPage::deleteItems);

    connect(importButton, &QToolButton::clicked, this, &PLibraryPage::importClicked);
    connect(exportButton, &QToolButton::clicked, this, &PLibraryPage::exportClicked);
    // The lambda names the quality outright, since a pointer to renderFolderThumbnails would lose
    // its default argument.
    connect(tree, &PFolderTreeWidget::renderThumbnails, this, [this] { renderFolderThumbnails(false); });
    connect(tree, &PFolderTreeWidget::renderHqThumbnails, this, &PLibraryPage::renderFolderHqThumbnails);
    connect(list, &PIconListWidget::doubleClickItem, this, &PLibraryPage::doubleClickItem);
    // The other kinds leave copying and drops unconnected. The slots test the kind again, as they
    // are public and can be called directly.
    if (kind == MaterialsKind) {
        connect(list, &PIconListWidget::copyItem, this, &PLibraryPage::copyMaterial);
        connect(list, &PLibraryListWidget::dragEnter, this, &PLibraryPage::dragEnter);
        connect(list, &PLibraryListWidget::drop, this, &PLibraryPage::drop);
    }
}

QList<PAbstractLibraryItem *> PLibraryPage::selectedLibraryItems() const
{
    QList<PAbstractLibraryItem *> items;
    for (const QListWidgetItem *entry : list->selectedItems())
        if (PAbstractLibraryItem *item = itemOf(entry))
            items << item;
    return items;
}

void PLibraryPage::importClicked()
{
    if (!library)
        return;
    // With no current row the folder is null. The import still runs, and the whole library is
    // refreshed afterwards instead of one folder.
    PLibraryFolder *folder = tree->currentItem() ? PFolderTreeWidget::folderOf(tree->currentItem()) : nullptr;
    if (folder && folder->readOnly) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Import"),
                               tr("The folder %1 is read only.\nPlease choose another writable folder.")
                                   .arg(folder->relativePath()));
        return;
    }
    // False means there is nothing to show, so the scan and the sorting are skipped.
    if (!library->importFiles(this, QStringList(), folder))
        return;
    if (folder) {
        runUpdate(1, folder);
        tree->sortItems(0, Qt::AscendingOrder);
        // The scan may have rebuilt the rows: find the folder's row again.
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            // The match is on the folder object, not on the row or its text, so it holds after
            // sorting and for folders of equal name.
            if (PFolderTreeWidget::folderOf(*it) == folder) {
                tree->setCurrentItem(*it);
                tree->scrollToItem(*it);
                break;
            }
        }
    } else {
        refreshClicked();
        tree->sortItems(0, Qt::AscendingOrder);
    }
}

void PLibraryPage::exportClicked()
{
    const QList<PAbstractLibraryItem *> items = selectedLibraryItems();
    if (items.isEmpty()) {
        PModalDialogs::message(QMessageBox::Information, nullptr, tr("Export"),
                               tr("Please select one or more items to export from the icon list."));
        return;
    }
    if (library)
        library->exportItems(items, this);
}

// For each row the file goes first, then the library's record, then the row itself. An item whose
// file can't be removed keeps its record and its row, so the page still matches the disk. Failures
// are gathered and reported once at the end, and don't stop the rest.
void PLibraryPage::deleteItems()
{
    const QList<QListWidgetItem *> entries = list->selectedItems();
    if (entries.isEmpty())
        return;
    QStringList names;
    for (const QListWidgetItem *entry : entries)
        names << entry->text();
    PDeleteItemsDialog dialog(this, names,
                              QCoreApplication::translate("PDeleteItemsDialog", "Are you sure you want to delete?"));
    if (PModalDialogs::exec(dialog) != QDialog::Accepted)
        return;

    QStringList failed;
    for (QListWidgetItem *entry : entries) {
        PAbstractLibraryItem *item = itemOf(entry);
        if (!item)
            continue;
        // Copied up front, because the item must not be touched once its folder has removed it.
        const QString path = item->path();
        // The read-only test comes first, so that a file in such a folder is not even tried. An
        // item without a folder goes straight to the file removal.
        if ((item->folder && item->folder->readOnly) || !QFile::remove(path)) {
            failed << QDir::toNativeSeparators(path);
            continue;
        }
        if (item->folder) {
            if (library) {
                // The lock covers just the change to the folder's list, not the slower file
                // removal or the message box.
                Hold hold(library->libraryLock());
                item->folder->removeItem(item);
            } else {
                item->folder->removeItem(item);
            }
        }
        // takeItem() detaches the row and hands it to the caller, who must delete it. The loop
        // runs over a copied list of pointers, so the shifting row numbers do no harm: each row is
        // looked up afresh.
        delete list->takeItem(list->row(entry));
    }
    if (failed.isEmpty())
        return;
    QString text = (failed.size() == 1 ? tr("Could not delete file.") : tr("Could not delete files.")) +
                   QLatin1Char('\n');
    for (const QString &path : failed)
        text += QStringLiteral("  ") + path + QLatin1Char('\n');
    text += tr("Check permissions for deleting files.");
    PModalDialogs::message(QMessageBox::Warning, this, tr("Remove"), text);
}

void PLibraryPage::renameItem()
{
    const QList<QListWidgetItem *> entries = list->selectedItems();
    if (entries.isEmpty() || !library)
        return;
    QListWidgetItem *entry = entries.first();
    PAbstractLibraryItem *item = itemOf(entry);
    if (!item)
        return;
    const QFileInfo file(item->path());
    const QString title = kind == MaterialsKind ? tr("Rename material") : tr("Rename image");
    bool ok = false;
    // simplified() trims the ends and joins inner runs of blanks, so "  red   brick " becomes "red
    // brick". For a file brick.png both "brick" and "brick.png" count as unchanged. baseName()
    // stops at the first dot: a.b.png is offered as "a".
    const QString answer =
        PModalDialogs::getText(this, title, tr("Input new name:"), file.baseName(), &ok).simplified();
    if (!ok || answer.isEmpty() || answer == file.baseName() || answer == file.fileName())
        return;

    if (kind == MaterialsKind) {
        orvRT_api *general = generalApi();
        orvScene *scene = general ? general->get_scene() : nullptr;
        // Library materials are found by name in the loaded scene, so two of the same name could
        // not be told apart. Without an engine or a scene this test is skipped.
        if (scene && orv_material_find(scene, answer.toUtf8().constData(), ORV_MATERIALS_LIBRARY)) {
            PModalDialogs::message(QMessageBox::Warning, this, tr("Rename material"),
                                   tr("Material already exists.\nPlease choose another name"));
            return;
        }
    }

    // The label and the tooltip are read back from the item, so they show the name the library
    // really gave it. The list is then sorted again, as the new name may belong elsewhere.
    if (library->renameItem(item, answer)) {
        entry->setText(item->name());
        entry->setToolTip(item->toolTip());
        list->sortItems(sortOrder == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
    } else {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Rename"),
                               tr("Could not rename from %1 to %2").arg(file.fileName(), answer));
    }
}

void PLibraryPage::copyMaterial(QListWidgetItem *entry)
{
    PContext *h = hub();
    if (kind != MaterialsKind || !h)
        return;
    // The cast gives null for a null row or an item of another type, and the identifier then stays
    // -1.
    auto *item = qobject_cast<PMaterialLibraryItem *>(entry ? itemOf(entry) : nullptr);
    int id = -1;
    // The paste, like the scene's material view, speaks identifiers of the loaded scene; the
    // item's own identifier belongs to the materials scene, where it names something else.
    // The loaded scene holds a copy of every library material under the same name.
    orvRT_api *general = generalApi();
    if (item && item->material && item->material->name && general) {
        // The lock spans the lookup and the reading of the identifier, since the material found
        // belongs to the scene and could go away once it is released.
        general->lock_scene();
        orvScene *scene = general->get_scene();
        if (orvMaterial *shared = scene ? orv_material_find(scene, item->material->name, ORV_MATERIALS_LIBRARY)
                                        : nullptr)
            id = shared->id;
        general->unlock_scene();
    }
    // Stored even when nothing was found, so that a later paste can't bring back an older copy.
    h->copiedMaterialId = id;
}

// Clones the copied material from the loaded scene into the materials scene, renders its
// thumbnail, writes the file into the selected folder and lists the new item. It needs exactly one
// selected, writable folder, and otherwise returns without a message.
void PLibraryPage::pasteItem()
{
    PContext *h = hub();
    if (!h || h->copiedMaterialId == -1 || kind != MaterialsKind || !library)
        return;
    const QList<QTreeWidgetItem *> rows = tree->selectedItems();
    if (rows.size() != 1)
        return;
    PLibraryFolder *folder = PFolderTreeWidget::folderOf(rows.first());
    if (!folder || folder->readOnly)
        return;

    const int id = h->copiedMaterialId;
    orvRT_api *materials = materialsApi();
    orvRT_api *general = generalApi();
    orvScene *scene = general ? general->get_scene() : nullptr;
    orvMaterial *clone = nullptr;
    if (materials && scene) {
        // The library's lock first, as every user of both takes them.
        Hold hold(library->libraryLock());
        materials->lock_scene();
        orvScene *previews = materials->get_scene();
        if (orvMaterial *material = orv_material_get(scene, id)) {
            // The unique name is made against the materials scene, where the clone will live. The
            // string is the caller's to release with free(), once the clone call has used it.
            if (char *name = previews ? orv_material_create_unique_name_for_copy(previews, material,
                                                                                 ORV_MATERIALS_LIBRARY)
                                      : nullptr) {
                clone = orv_material_clone(previews, material, name, ORV_MATERIALS_LIBRARY);
                std::free(name);
            } else {
                qWarning().noquote() << "Could not create name for material: " +
                                            QString::fromUtf8(material->name ? material->name : "");
            }
        } else {
            qWarning().noquote() << "Could not find material with id: " + QString::number(id);
        }
        materials->unlock_scene();
    }
    // Reached with the locks released, so the message box holds nobody up. Past this point
    // materials is known to be non-null, as a clone can't exist without it.
    if (!clone) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Failed"), tr("Failed to clone material."));
        return;
    }

    const QString name = QString::fromUtf8(clone->name ? clone->name : "");
    // The first free name: another file of the same cleaned name (one the library does not
    // list, say) is never replaced.
    const QString path = QDir::toNativeSeparators(
        QDir(folder->path()).filePath(PMaterialLibrary::freeFileName(folder->path(), name)));
    PMaterialLibraryItem *item = nullptr;
    {
        // Held from the creation of the item to the written file, so other users of the lock don't
        // meet a half-filled item. The mutex is recursive, so calls made here may take it again on
        // this thread.
        Hold hold(library->libraryLock());
        item = new PMaterialLibraryItem(path, folder);
        item->material = clone;
        item->fileVersion = 3;

        std::vector<unsigned char> buffer(std::size_t(thumbnailSize) * thumbnailSize * 4, 0);
        // The three preview calls belong together and in this order. The pixels land in buffer,
        // from which the item takes its thumbnail, and the PNG bytes are made from that thumbnail.
        materials->begin_material_preview(0);
        materials->render_material_preview(clone, thumbnailSize, thumbnailSize, buffer.data());
        materials->end_material_preview();
        item->setThumbnail(buffer.data(), thumbnailSize, thumbnailSize);
        item->thumbnailBytes = pngOf(item->thumbnail);

        // The file's thumbnail block is the character 0 followed by the PNG: a PNG of 5000 bytes
        // gives a block of 5001, which is the size passed on.
        const QByteArray block = QByteArray("0") + item->thumbnailBytes;
        // Kept in a variable because names holds a bare pointer into it. A temporary would be gone
        // before the file is written.
        const QByteArray utf8Name = name.toUtf8();
        const char *const names[] = {utf8Name.constData()};
        orvMaterial *const clones[] = {clone};
        if (!materials->write_material_file(path.toUtf8().constData(), 3, names, clones, 1,
                                            reinterpret_cast<const unsigned char *>(block.constData()),
                                            int(block.size()))) {
            // A failed write takes the item out of the folder again before the list has seen it.
            // The null pointer carries the failure past the end of the lock, where the message is
            // shown.
            folder->removeItem(item);
            item = nullptr;
        }
    }
    if (!item) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Failed"),
                               tr("Could not write the following files:\n%1").arg(path));
        return;
    }
    updateImageList(QList<PAbstractLibraryItem *>{item});
}

void PLibraryPage::dragEnter(QDragEnterEvent *e)
{
    // Without this acceptance Qt would not deliver the later drop. An unsuitable drag is left
    // unaccepted.
    if (kind == MaterialsKind && fromThisProgram(e) && holdsSceneMaterials(e->mimeData()))
        e->acceptProposedAction();
}

void PLibraryPage::drop(QDropEvent *e)
{
    if (kind != MaterialsKind || !fromThisProgram(e) || !holdsSceneMaterials(e->mimeData()))
        return;
    const QMimeData *data = e->mimeData();
    const QString single = QLatin1String(PLibraryMime::inprojectMaterialData);
    // The single type wins if the data holds both. The list type is read otherwise, and one of
    // them is present after the test above.
    const QByteArray payload =
        data->hasFormat(single) ? data->data(single) : data->data(QLatin1String(PLibraryMime::multiInprojectMaterialData));
    QList<int> ids;
    // Entries that aren't whole numbers are dropped: "12", "x", "7" leaves 12 and 7.
    for (const QString &text : PLibraryMime::decodeIdentifiers(payload)) {
        bool ok = false;
        const int id = text.toInt(&ok);
        if (ok)
            ids << id;
    }
    const QList<QTreeWidgetItem *> rows = tree->selectedItems();
    // The target is the folder selected in the tree, not the spot under the mouse. With no
    // selection it is null, and the library receives that.
    PLibraryFolder *folder = rows.isEmpty() ? nullptr : PFolderTreeWidget::folderOf(rows.first());
    if (auto *materials = qobject_cast<PMaterialLibrary *>(library))
        materials->saveSceneMaterials(ids, this, folder);
    e->acceptProposedAction();
}

void PLibraryPage::runThumbnails(const QList<PAbstractLibraryItem *> &items, bool hq)
{
    // One run at a time: the pointer stays set until the end, so a call that arrives while
    // thumbnails are being made returns at once.
    if (!library || progressDialog)
        return;
    auto *dialog = new QProgressDialog(list);
    // Drawn inside the icon list: a dialog is a window unless told otherwise.
    dialog->setWindowFlags(Qt::Widget);
    progressDialog = dialog;
    dialog->setAutoFillBackground(true);
    dialog->setRange(0, 100);
    dialog->setCancelButton(nullptr);
    dialog->setFixedWidth(300);
    // Centred across the list and 30 pixels below its top: a list 500 wide puts the 300 wide
    // dialog at x = 100.
    dialog->move((list->width() - dialog->width()) / 2, 30);
    dialog->hide();
    // Connected for this run alone. Left in place, each further run would add another connection,
    // and every progress report would arrive several times.
    const QMetaObject::Connection progress =
        connect(library, &PAbstractLibrary::updateProgressDialog, this, &PLibraryPage::updateProgressDialogDirect);
    library->updateThumbnails(items, true, hq);
    disconnect(progress);
    dialog->close();
    delete dialog;
    // Cleared after the delete so that the next run can start. The dialog must outlive
    // updateThumbnails, whose reports may still use it.
    progressDialog = nullptr;
}

void PLibraryPage::renderMaterials(bool hq)
{
    const QList<PAbstractLibraryItem *> items = selectedLibraryItems();
    if (!items.isEmpty())
        runThumbnails(items, hq);
}

void PLibraryPage::renderHqMaterials()
{
    renderMaterials(true);
}

void PLibraryPage::renderFolderThumbnails(bool hq)
{
    const QList<QTreeWidgetItem *> rows = tree->selectedItems();
    if (rows.size() != 1 || !library)
        return;
    // allItems() supplies the items here, so the selection in the icon list plays no part.
    if (PLibraryFolder *folder = PFolderTreeWidget::folderOf(rows.first()))
        runThumbnails(library->allItems(folder), hq);
}

void PLibraryPage::renderFolderHqThumbnails()
{
    renderFolderThumbnails(true);
}

void PLibraryPage::reloadThumbnail()
{
    const QList<PAbstractLibraryItem *> items = selectedLibraryItems();
    if (!items.isEmpty() && library)
        library->reloadThumbnails(items);
}

void PLibraryPage::doubleClickItem(QListWidgetItem *entry)
{
    PAbstractLibraryItem *item = entry ? itemOf(entry) : nullptr;
    if (!item)
        return;
    // An environment is loaded into the render context, and the image kinds open in the desktop's
    // own program for the file. Materials do nothing here.
    switch (kind) {
    case EnvironmentsKind:
        if (PContext *h = hub(); h && h->renderContext)
            h->renderContext->loadEnvironment(item->path(), false);
        break;
    case BackplatesKind:
    case TexturesKind:
    case RenderingsKind:
        QDesktopServices::openUrl(QUrl::fromLocalFile(item->path()));
        break;
    case MaterialsKind:
        break;
    }
}

void PLibraryPage::openInViewer()
{
    // With nothing selected the current row stands in. Two or more selected rows open nothing. The
    // menu's "Use Environment" also comes here, as doubleClickItem picks the action by kind.
    QList<QListWidgetItem *> entries = list->selectedItems();
    if (entries.isEmpty() && list->currentItem())
        entries << list->currentItem();
    if (entries.size() == 1)
        doubleClickItem(entries.first());
}

void PLibraryPage::contextMenuEvent(QContextMenuEvent *event)
{
    // The event's position is in page coordinates and must be mapped to the list before the test.
    // A click on the tree or elsewhere gets the default handling.
    if (!list->rect().contains(list->mapFrom(this, event->pos()))) {
        QWidget::contextMenuEvent(event);
        return;
    }
    event->accept();
    // Shift with a right click pastes at once, without a menu. A menu opened from the keyboard is
    // left out by the test of the reason.
    if (kind == MaterialsKind && event->reason() == QContextMenuEvent::Mouse &&
        (event->modifiers() & Qt::ShiftModifier)) {
        pasteItem();
        return;
    }

    const QList<QListWidgetItem *> selected = list->selectedItems();
    const PAbstractLibraryItem *first = selected.isEmpty() ? nullptr : itemOf(selected.first());
    // The first selected item decides which entries are offered. deleteItems tests the folder of
    // each item again, so a mixed selection can't remove read-only files.
    const bool readOnly = first && first->folder && first->folder->readOnly;

    QMenu menu(this);
    auto *sizer = new QWidget(&menu);
    auto *row = new QHBoxLayout(sizer);
    row->setContentsMargins(0, 0, 0, 0);
    auto *small = new QLabel(sizer);
    small->setPixmap(QPixmap(QStringLiteral(":/ui/magnifier_small.png")));
    auto *slider = new QSlider(Qt::Horizontal, sizer);
    slider->setRange(16, 128);
    slider->setValue(list->iconSize().height());
    // Connected after the value is set, so opening the menu doesn't itself trigger a resize.
    // Dragging the slider then resizes the icons while the menu is still open.
    connect(slider, &QSlider::valueChanged, this, &PLibraryPage::onIconSize);
    auto *big = new QLabel(sizer);
    big->setPixmap(QPixmap(QStringLiteral(":/ui/magnifier_big.png")));
    row->addWidget(small);
    row->addWidget(slider);
    row->addWidget(big);
    auto *sizeEntry = new QWidgetAction(&menu);
    sizeEntry->setDefaultWidget(sizer);
    menu.addAction(sizeEntry);
    menu.addSeparator();

    // Has no slot of its own, because copyMaterial needs the row: it is compared with the chosen
    // action below. It stays null when Copy isn't offered, and a chosen action is never null
    // there.
    QAction *copy = nullptr;
    if (kind == MaterialsKind && selected.size() == 1) {
        copy = menu.addAction(tr("Copy"));
        menu.addSeparator();
    }
    if (!readOnly) {
        if (!selected.isEmpty())
            menu.addAction(tr("Delete"), this, &PLibraryPage::deleteItems);
        if (selected.size() == 1)
            menu.addAction(tr("Rename"), this, &PLibraryPage::renameItem);
    }
    menu.addSeparator();
    QAction *ascending = menu.addAction(tr("Sort A-Z"), this, &PLibraryPage::sortAscending);
    ascending->setCheckable(true);
    ascending->setChecked(sortOrder == 0);
    QAction *descending = menu.addAction(tr("Sort Z-A"), this, &PLibraryPage::sortDescending);
    descending->setCheckable(true);
    descending->setChecked(sortOrder == 1);
    menu.addSeparator();
    // Writable materials can be rendered anew. Other kinds and read-only items can just be
    // reloaded, and an empty selection gets neither entry.
    if (readOnly || kind != MaterialsKind || selected.isEmpty()) {
        if (!selected.isEmpty())
            menu.addAction(tr("Reload Thumbnail"), this, &PLibraryPage::reloadThumbnail);
    } else {
        menu.addAction(tr("Render Thumbnails"), this, [this] { renderMaterials(false); });
        menu.addAction(tr("Render High Quality Thumbnails"), this, &PLibraryPage::renderHqMaterials);
    }
    if (selected.size() == 1) {
        if (kind == BackplatesKind || kind == TexturesKind || kind == RenderingsKind) {
            menu.addSeparator();
            menu.addAction(tr("Open in Viewer"), this, &PLibraryPage::openInViewer);
        } else if (kind == EnvironmentsKind) {
            menu.addSeparator();
            menu.addAction(tr("Use Environment"), this, &PLibraryPage::openInViewer);
        }
    }
    if (kind == RenderingsKind && !selected.isEmpty())
        addPluginEntries(menu);

    // Blocks until the menu closes, and gives null if it was dismissed. The menu and its widgets
    // live on until this function returns.
    QAction *chosen = PModalDialogs::exec(menu, event->globalPos());
    if (!chosen)
        return;
    if (chosen == copy) {
        copyMaterial(selected.first());
        return;
    }
    // A real menu triggers the chosen entry itself; a scripted answer only names it.
    if (PModalDialogs::scripted())
        chosen->trigger();
}

// Asks each plug-in with a rendering menu entry for that entry and adds its action to the menu.
// Plug-ins without an instance or an entry are passed over.
void PLibraryPage::addPluginEntries(QMenu &menu)
{
    PContext *h = hub();
    if (!h || !h->pluginContext)
        return;
    for (PPlugin *plugin : h->pluginContext->pluginsWithCapability(RenderingMenuItem, true)) {
        PPluginInterface *object = plugin->instance();
        if (!object)
            continue;
        PPluginMenuItem *entry = nullptr;
        // The plug-in fills the pointer. It starts as null, so one that leaves it alone is
        // recognised.
        object->getData(PPluginDataKind::RenderingMenuEntry, &entry);
        if (!entry)
            continue;
        if (QAction *action = entry->action()) {
            // The action is the plug-in's and outlives this menu: connect it once.
            disconnect(action, nullptr, this, nullptr);
            // The action carries its plug-in object, which is how sendPluginSelectedItems learns
            // whom to notify.
            action->setData(QVariant::fromValue<QObject *>(object));
            // Just this kind of action reports the selected items through the page. Others are
            // shown in the menu without a connection to it.
            if (entry->actionKind() == 2)
                connect(action, &QAction::triggered, this, &PLibraryPage::sendPluginSelectedItems);
            menu.addSeparator();
            menu.addAction(action);
        }
        // The entry is a mere carrier for the action: unless the plug-in keeps it, it is the
        // caller's to delete. The action stays in the menu.
        if (!entry->keptByPlugin())
            delete entry;
    }
}

void PLibraryPage::sendPluginSelectedItems()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    auto *object = qobject_cast<PPluginInterface *>(action->data().value<QObject *>());
    if (!object)
        return;
    QStringList paths;
    for (const PAbstractLibraryItem *item : selectedLibraryItems())
        paths << item->path();
    // The event points at the local list, so the paths are valid during the call alone. A plug-in
    // that needs them later must copy them.
    PPluginEvent event(PPluginEvent::LibraryItemsChosen, &paths);
    object->pluginEvent(&event);
}
