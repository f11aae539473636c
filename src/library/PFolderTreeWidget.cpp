/*
 * Shows a library's folders as a tree and carries out what the user does to them on disk, in the
 * library and in the rows. Each folder row carries a pointer to its library folder, and almost
 * every action starts by turning a row back into that folder. Rows are built recursively from the
 * library and refreshed in place when it reports a changed folder. Menu actions work on the single
 * selected row, changing the disk before the row. Drops pass through one entry point that notes
 * the drag's source, then branch by format into folder moves, library items or files. The
 * library's lock is taken around reading or changing its folder lists.
 */
#include "library/PFolderTreeWidget.h"

#include "PModalDialogs.h"
#include "library/PAbstractLibrary.h"
#include "library/PAbstractLibraryItem.h"
#include "library/PLibraryFolder.h"
#include "library/PLibraryPage.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

namespace {
// Set to 1 on the header row only. The folder pointer uses Qt::UserRole itself, so the header row
// has none and folderOf gives null for it.
constexpr int HeaderRole = Qt::UserRole + 1;
// Compared with the kind given to the constructor; it decides the thumbnail actions, the read-only
// rule in populate and which dropped files are imported.
constexpr int MaterialsPageKind = 0;
constexpr int EnvironmentsPageKind = 1;
constexpr int BackplatesPageKind = 2;
constexpr int TexturesPageKind = 3;

// A read-only folder gets neither the drag nor the drop flag, and dropEvent relies on the latter
// to refuse it as a target.
Qt::ItemFlags flagsFor(const PLibraryFolder *folder)
{
    if (folder->readOnly)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    // A root's directory is named by the configuration: it stays where it is.
    if (folder->parent)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

// The item view draws the On picture for an expanded row and the Off picture for a collapsed one,
// so the icon follows the row without any signal.
QIcon twoStateIcon(const QString &closed, const QString &opened)
{
    QIcon icon;
    icon.addFile(closed, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(opened, QSize(), QIcon::Normal, QIcon::On);
    return icon;
}
} // namespace

void PFolderItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    opt.showDecorationSelected = false;
    QStyledItemDelegate::paint(painter, opt, index);
    // The header row has no text of its own, so the base class has painted only its background;
    // the caption and line go on top.
    if (index.data(HeaderRole).toInt() != 1)
        return;
    painter->save();
    QFont font = option.font;
    font.setItalic(true);
    painter->setFont(font);
    painter->setPen(Qt::gray);
    const QRect text = option.rect.adjusted(5, 0, 0, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, tr("Shared Folders"));
    // The line runs near the top edge, between the first root above and the caption below.
    // populate makes this row 10 pixels taller than the font to leave room for it.
    const int y = option.rect.top() + 4;
    painter->drawLine(0, y, option.rect.right(), y);
    painter->restore();
}

// The folder is renamed first and the model takes the text only if that worked, so a refused
// rename leaves the row with the old name. Unchanged text skips the rename and counts as success.
void PFolderItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    auto *folder = static_cast<PLibraryFolder *>(index.data(Qt::UserRole).value<QObject *>());
    if (!edit || !folder)
        return;
    const QString text = edit->text();
    if (text == folder->name() || folder->rename(text)) {
        model->setData(index, text, Qt::EditRole);
        return;
    }
    PModalDialogs::message(QMessageBox::Warning, editor, tr("Rename"),
                           tr("Could not rename from %1 to %2.").arg(folder->name(), text));
}

PFolderTreeWidget::PFolderTreeWidget(PAbstractLibrary *library, const QString &singleType,
                                     const QString &multiType, int kind)
    : library(library), singleType(singleType), multiType(multiType), kind(kind)
{
    header()->hide();
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    setAutoExpandDelay(200);
    setItemDelegate(new PFolderItemDelegate(this));
    // No click or key opens the editor in the row; the menu's Rename asks through a dialog
    // instead.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    folderIcon = twoStateIcon(QStringLiteral(":/ui/library/folder.png"), QStringLiteral(":/ui/library/folder_open.png"));
    readOnlyIcon = twoStateIcon(QStringLiteral(":/ui/library/folder_read_only.png"),
                                QStringLiteral(":/ui/library/folder_read_only_open.png"));
    // A tree without a library is allowed: it stays empty, as populate returns at once.
    if (library)
        connect(library, &PAbstractLibrary::rebuildFolder, this, &PFolderTreeWidget::rebuildFolder);
}

// The pointer is stored as a QObject and cast back without a check, so Qt::UserRole must hold a
// PLibraryFolder or nothing. Callers must expect null for a missing item and for the header row.
PLibraryFolder *PFolderTreeWidget::folderOf(const QTreeWidgetItem *item)
{
    return item ? static_cast<PLibraryFolder *>(item->data(0, Qt::UserRole).value<QObject *>()) : nullptr;
}

bool PFolderTreeWidget::isHeaderRow(const QTreeWidgetItem *item)
{
    return item && item->data(0, HeaderRole).toInt() == 1;
}

// The text must name one entry directly inside a directory: "a/b" and ".." are refused, while
// "..a" passes.
bool PFolderTreeWidget::isPlainDirectoryName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

// Used for new and reused rows alike, so a reused row also gets the current folder pointer, icon
// and flags.
void PFolderTreeWidget::fillRow(QTreeWidgetItem *row, PLibraryFolder *folder)
{
    row->setText(0, folder->name());
    row->setData(0, Qt::UserRole, QVariant::fromValue<QObject *>(folder));
    row->setIcon(0, folder->readOnly ? readOnlyIcon : folderIcon);
    row->setFlags(flagsFor(folder));
}

// Without folder and parent the whole tree is rebuilt from the roots; with both, only the rows
// below that parent are brought up to date. The recursion passes both, so clearing, the header row
// and the final sort happen only in the outermost call.
void PFolderTreeWidget::populate(PLibraryFolder *select, PLibraryFolder *folder, QTreeWidgetItem *parent)
{
    if (!library)
        return;
    const bool topLevel = !folder && !parent;
    QList<PLibraryFolder *> folders;
    {
        // The lock covers only the copying of the list; the rows are then built from that copy.
        std::lock_guard<std::recursive_mutex> guard(library->libraryLock());
        folders = folder ? folder->children : library->rootFolders();
    }
    if (topLevel) {
        // Sorting would put the header row among the roots; the roots keep the library's order.
        setSortingEnabled(false);
        clear();
    }
    for (int i = 0; i < folders.size(); ++i) {
        PLibraryFolder *f = folders[i];
        // The part before the first dot is compared, so "Surfgrain" and "Surfgrain.x" both match.
        // The flag must be set before fillRow, which derives the icon and the item flags from it.
        if (kind == TexturesPageKind && f->name().section(QLatin1Char('.'), 0, 0) == QLatin1String("Surfgrain"))
            f->readOnly = true;
        QTreeWidgetItem *row = nullptr;
        if (parent) {
            // An existing row with the folder's name is reused, so a refresh adds no duplicates
            // and keeps the row's expanded state.
            for (int c = 0; c < parent->childCount() && !row; ++c)
                if (parent->child(c)->text(0) == f->name())
                    row = parent->child(c);
            if (!row) {
                row = new QTreeWidgetItem();
                parent->addChild(row);
            }
        } else {
            row = new QTreeWidgetItem();
            addTopLevelItem(row);
        }
        fillRow(row, f);
        if (select == f) {
            row->setSelected(true);
            // Every ancestor is expanded too, otherwise the selected row could stay hidden inside
            // a collapsed parent.
            for (QTreeWidgetItem *up = row; up; up = up->parent())
                up->setExpanded(true);
            setCurrentItem(row);
        }
        populate(select, f, row);
        // Roots A, B and C give the rows A, header, B, C. From the second root on, a top-level row
        // index is therefore one more than the root's index.
        if (topLevel && i == 0 && folders.size() >= 2) {
            auto *headerRow = new QTreeWidgetItem();
            // Without flags the row can't be selected or dropped on.
            headerRow->setFlags(Qt::NoItemFlags);
            headerRow->setData(0, HeaderRole, 1);
            headerRow->setSizeHint(0, QSize(-1, fontMetrics().height() + 10));
            addTopLevelItem(headerRow);
        }
    }
    if (topLevel) {
        if (!select && topLevelItemCount() > 0) {
            topLevelItem(0)->setSelected(true);
            topLevelItem(0)->setExpanded(true);
        }
        // Only what lies below the roots is sorted; the roots and the header row keep their
        // places.
        for (int i = 0; i < topLevelItemCount(); ++i)
            topLevelItem(i)->sortChildren(0, Qt::AscendingOrder);
    }
}

// Searches depth first, the row itself before its children, and gives null if the folder has no
// row in this branch.
QTreeWidgetItem *PFolderTreeWidget::findItemForFolder(QTreeWidgetItem *row, const PLibraryFolder *folder) const
{
    if (folderOf(row) == folder)
        return row;
    for (int i = 0; i < row->childCount(); ++i)
        if (QTreeWidgetItem *found = findItemForFolder(row->child(i), folder))
            return found;
    return nullptr;
}

// Passing the found row as parent keeps this from being a full rebuild, so the rest of the tree
// and the selection stay. A folder without a row is ignored.
void PFolderTreeWidget::rebuildFolder(PLibraryFolder *folder)
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (QTreeWidgetItem *row = findItemForFolder(topLevelItem(i), folder)) {
            populate(nullptr, folder, row);
            return;
        }
}

void PFolderTreeWidget::contextMenuEvent(QContextMenuEvent *event)
{
    const QList<QTreeWidgetItem *> rows = selectedItems();
    PLibraryFolder *folder = rows.isEmpty() ? nullptr : folderOf(rows.first());
    // The first selected row decides; the header row and empty space have no folder, so they get
    // no menu.
    if (!folder || folder->readOnly)
        return;
    QMenu menu(this);
    menu.setTitle(tr("Folder"));
    connect(menu.addAction(tr("Add")), &QAction::triggered, this, &PFolderTreeWidget::addFolder);
    connect(menu.addAction(tr("Remove")), &QAction::triggered, this, &PFolderTreeWidget::removeFolder);
    connect(menu.addAction(tr("Rename")), &QAction::triggered, this, &PFolderTreeWidget::renameFolder);
    if (kind == MaterialsPageKind && rows.size() == 1) {
        menu.addSeparator();
        connect(menu.addAction(tr("Render Thumbnails")), &QAction::triggered, this,
                &PFolderTreeWidget::renderThumbnails);
        connect(menu.addAction(tr("Render High Quality Thumbnails")), &QAction::triggered, this,
                &PFolderTreeWidget::renderHqThumbnails);
    }
    if (QAction *chosen = PModalDialogs::exec(menu, event->globalPos()))
        chosen->trigger();
}

void PFolderTreeWidget::addFolder()
{
    const QList<QTreeWidgetItem *> rows = selectedItems();
    if (rows.size() != 1)
        return;
    QTreeWidgetItem *parentRow = rows.first();
    PLibraryFolder *parentFolder = folderOf(parentRow);
    if (!parentFolder)
        return;
    bool ok = false;
    const QString name = PModalDialogs::getText(this, tr("Add folder"), tr("Add folder to %1").arg(parentFolder->name()),
                                                QString(), &ok);
    if (!ok || name.isEmpty())
        return;
    // The typed text is one directory name; anything that leaves the folder is refused.
    const QString path = QDir(parentFolder->path()).filePath(name);
    // The order matters: mkdir runs only after the name has passed and nothing exists at the path.
    // For "a/b" the first test fails and nothing is created.
    if (!isPlainDirectoryName(name) || QFileInfo::exists(path) || !QDir().mkdir(path)) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Add folder"),
                               tr("Failed to add folder\n%1\nto\n%2").arg(name, parentFolder->path()));
        return;
    }
    PLibraryFolder *child = nullptr;
    {
        // The folder object is fetched only once the directory exists, and under the lock because
        // it concerns the library's folder list.
        std::lock_guard<std::recursive_mutex> guard(library->libraryLock());
        child = parentFolder->childFolder(name);
    }
    auto *row = new QTreeWidgetItem();
    row->setText(0, child->name());
    row->setData(0, Qt::UserRole, QVariant::fromValue<QObject *>(child));
    row->setIcon(0, folderIcon);
    // The parent's flags are taken over, but a root lacks the drag flag, so it is added: a new
    // folder is never a root.
    row->setFlags(parentRow->flags() | Qt::ItemIsDragEnabled);
    parentRow->addChild(row);
    parentRow->sortChildren(0, Qt::AscendingOrder);
    // The menu actions require exactly one selected row, so the parent gives up its selection to
    // the new one.
    parentRow->setSelected(false);
    parentRow->setExpanded(true);
    row->setSelected(true);
    setCurrentItem(row);
    scrollToItem(row);
}

void PFolderTreeWidget::renameFolder()
{
    const QList<QTreeWidgetItem *> rows = selectedItems();
    if (rows.size() != 1)
        return;
    QTreeWidgetItem *row = rows.first();
    PLibraryFolder *folder = folderOf(row);
    if (!folder || folder->readOnly)
        return;
    const QString oldPath = folder->path();
    QString text = row->text(0);
    QString label = tr("Rename folder");
    // Asks until the rename succeeds or the user cancels or empties the text. The refused text is
    // offered again for editing.
    for (;;) {
        bool ok = false;
        text = PModalDialogs::getText(this, tr("Rename"), label, text, &ok);
        if (!ok || text.isEmpty())
            return;
        // rename refuses names that would leave the parent directory ("/", ".", "..").
        if (folder->rename(text)) {
            row->setText(0, folder->name());
            return;
        }
        // Both names are shown as full paths: renaming /lib/old to "new" reports /lib/old and
        // /lib/new.
        PModalDialogs::message(QMessageBox::Warning, this, tr("Rename"),
                               tr("Could not rename from %1 to %2.")
                                   .arg(oldPath, QDir(QFileInfo(oldPath).absolutePath()).filePath(text)));
        label = tr("Failed to rename folder to %1.\nPlease choose another name").arg(text);
    }
}

// Deletes depth first and goes on after a failure, so as much as possible is removed; false means
// that something could not be.
bool PFolderTreeWidget::deleteFolderFromDisk(const QString &path)
{
    bool ok = true;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // The link test must come first: a link to a directory also answers isDir, and descending
        // into it would delete the files it points to.
        if (entry.isSymLink() || !entry.isDir()) {
            // QFile::remove takes the link itself, not what it points to.
            if (!QFile::remove(entry.absoluteFilePath()))
                ok = false;
        } else if (!deleteFolderFromDisk(entry.absoluteFilePath())) {
            ok = false;
        }
    }
    const QFileInfo self(path);
    // rmdir takes only an empty directory, so this has to follow the loop.
    if (!QDir(self.absolutePath()).rmdir(self.fileName()))
        ok = false;
    return ok;
}

void PFolderTreeWidget::removeFolder()
{
    const QList<QTreeWidgetItem *> rows = selectedItems();
    if (rows.size() != 1)
        return;
    QTreeWidgetItem *row = rows.first();
    PLibraryFolder *folder = folderOf(row);
    if (!folder || folder->readOnly)
        return;
    QMessageBox box(QMessageBox::Question, tr("Remove folder"), tr("Remove folder %1 from disk?").arg(folder->name()),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.button(QMessageBox::Ok)->setText(tr("Remove"));
    // Pressing Enter straight away cancels, since the deletion can't be undone.
    box.setDefaultButton(QMessageBox::Cancel);
    if (PModalDialogs::exec(box) != QMessageBox::Ok)
        return;
    // The disk comes first: if it fails, the row and the library's folder both stay, although part
    // of the contents may already be gone.
    if (!deleteFolderFromDisk(folder->path())) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Remove folder"),
                               tr("Failed to remove folder %1.\nPlease check permissions.").arg(folder->relativePath()));
        return;
    }
    // Deleting the row also takes it and its child rows out of the tree. The folder pointer was
    // read before and stays valid.
    delete row;
    if (library)
        library->removeFolder(folder);
    // Out of the library's tree, the folder is the tree's to dispose of; items may still be
    // looked at until the pages have dropped them, so it lives as long as the tree.
    folder->setParent(this);
}

QStringList PFolderTreeWidget::mimeTypes() const
{
    return {singleType, multiType, QString::fromLatin1(PLibraryMime::uriList),
            QString::fromLatin1(PLibraryMime::internalFolderMove)};
}

// The payload is this tree's address followed by the list of row addresses, which the stream
// writes as a 32-bit count and 64-bit values. Two rows give 8 + 4 + 16 = 28 bytes. dropFolders
// reads the same layout field by field, so the two must change together.
QMimeData *PFolderTreeWidget::mimeData(const QList<QTreeWidgetItem *> &items) const
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << quint64(quintptr(this));
        QList<quint64> identities;
        for (const QTreeWidgetItem *row : items)
            identities << quint64(quintptr(row));
        stream << identities;
    }
    auto *data = new QMimeData();
    data->setData(QString::fromLatin1(PLibraryMime::internalFolderMove), bytes);
    return data;
}

Qt::DropActions PFolderTreeWidget::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

void PFolderTreeWidget::dropEvent(QDropEvent *event)
{
    // The whole drop is ours: the view's own move handling would move or delete rows itself.
    QTreeWidgetItem *row = itemAt(event->position().toPoint());
    QTreeWidgetItem *parentRow = nullptr;
    if (row) {
        // A drop on a row goes into it; one between rows goes into the parent of the nearby row.
        // Beside a root there is no parent, so the drop is refused.
        switch (dropIndicatorPosition()) {
        case QAbstractItemView::OnItem: parentRow = row; break;
        case QAbstractItemView::AboveItem:
        case QAbstractItemView::BelowItem: parentRow = row->parent(); break;
        case QAbstractItemView::OnViewport: break;
        }
    }
    // The flag test turns away read-only folders and the header row before any payload is read.
    const bool done = parentRow && (parentRow->flags() & Qt::ItemIsDropEnabled) &&
                      dropFrom(event->source(), parentRow, event->mimeData(), event->dropAction());
    // Copy, never move: a move would make the drag's source remove what was dragged.
    event->setDropAction(Qt::CopyAction);
    if (done)
        event->accept();
    else
        event->ignore();
    // The base class's dropEvent isn't called, so the end of the drag has to be done here:
    // scrolling, the view's state and the drop indicator.
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
    viewport()->update();
}

// dropMimeData has no parameter for the drag's source, so it is handed over in dropSource, which
// holds only during this call. With a null source, folder moves and library items are refused,
// while files need no source.
bool PFolderTreeWidget::dropFrom(const QObject *source, QTreeWidgetItem *parentRow, const QMimeData *data,
                                 Qt::DropAction action)
{
    dropSource = source;
    const bool done = dropMimeData(parentRow, 0, data, action);
    dropSource = nullptr;
    return done;
}

bool PFolderTreeWidget::dropMimeData(QTreeWidgetItem *parent, int, const QMimeData *data, Qt::DropAction)
{
    PLibraryFolder *target = folderOf(parent);
    if (!parent || !target || !data || !library || target->readOnly)
        return false;
    const QString folderMove = QString::fromLatin1(PLibraryMime::internalFolderMove);
    // The payload's own order of formats decides: the first one known here is handled and the rest
    // are ignored.
    for (const QString &format : data->formats()) {
        if (format == folderMove)
            return dropFolders(parent, target, data->data(folderMove));
        if (format == singleType || format == multiType)
            return dropItems(parent, target, data);
        if (format == QLatin1String(PLibraryMime::uriList))
            return dropFiles(target, data);
    }
    return false;
}

// The number is only compared with the addresses of rows in the tree, never turned into a pointer,
// so a stale or invented value just gives null.
QTreeWidgetItem *PFolderTreeWidget::rowWithIdentity(quint64 identity) const
{
    QList<QTreeWidgetItem *> pending;
    for (int i = 0; i < topLevelItemCount(); ++i)
        pending << topLevelItem(i);
    while (!pending.isEmpty()) {
        QTreeWidgetItem *row = pending.takeLast();
        if (quint64(quintptr(row)) == identity)
            return row;
        for (int i = 0; i < row->childCount(); ++i)
            pending << row->child(i);
    }
    return nullptr;
}

bool PFolderTreeWidget::dropFolders(QTreeWidgetItem *parentRow, PLibraryFolder *target, const QByteArray &bytes)
{
    QDataStream stream(bytes);
    quint64 sourceTree = 0;
    stream >> sourceTree;
    // The identities are addresses: they mean something only in a drag that this tree started.
    if (dropSource != this || sourceTree != quint64(quintptr(this))) {
        qWarning() << "Can only move folders within the same process.";
        return false;
    }
    quint32 count = 0;
    stream >> count;
    QList<QTreeWidgetItem *> rows;
    // The count comes from the payload, so the end of the data stops the loop as well: a count of
    // 1000 with two values reads two.
    for (quint32 i = 0; i < count && !stream.atEnd(); ++i) {
        quint64 identity = 0;
        stream >> identity;
        if (stream.status() != QDataStream::Ok)
            break;
        // Only rows of this tree are taken; any other value is no row and is never followed.
        if (QTreeWidgetItem *row = rowWithIdentity(identity); row && !rows.contains(row))
            rows << row;
    }
    // All rows are checked before the first one moves, so a single read-only folder, or one that
    // contains the target, refuses the whole drop.
    QList<QPair<QTreeWidgetItem *, PLibraryFolder *>> accepted;
    for (QTreeWidgetItem *row : rows) {
        PLibraryFolder *folder = folderOf(row);
        if (!folder || folder->contains(target) || folder->readOnly) {
            qWarning() << "Cannot move parent to child.";
            return false;
        }
        qWarning().nospace() << "Moving folder " << folder->path() << " to folder " << target->path();
        accepted.append({row, folder});
    }
    // If one move fails the loop stops there, and folders moved before it stay in their new place.
    for (const auto &[row, folder] : accepted) {
        bool moved = false;
        {
            std::lock_guard<std::recursive_mutex> guard(library->libraryLock());
            moved = target->adoptFolder(folder);
        }
        if (!moved) {
            qWarning().noquote() << "Could not move " + folder->path() + " to " + target->path();
            return false;
        }
        // The row follows only after the library has accepted the folder. removeChild hands the
        // row back without deleting it, so it moves with all its children.
        if (QTreeWidgetItem *oldParent = row->parent()) {
            oldParent->removeChild(row);
            parentRow->addChild(row);
        }
        // Done for each folder, so after a drop of several only the last one moved is selected.
        clearSelection();
        row->setSelected(true);
        scrollToItem(row);
    }
    return true;
}

bool PFolderTreeWidget::dropItems(QTreeWidgetItem *parentRow, PLibraryFolder *target, const QMimeData *data)
{
    // Library items come from the program's own library lists; anything else is no library item.
    if (!qobject_cast<const PLibraryListWidget *>(dropSource))
        return false;
    QStringList items;
    // The single format holds one string and is preferred if both are present; the other is a run
    // of strings up to the end of the data.
    if (data->hasFormat(singleType)) {
        QDataStream stream(data->data(singleType));
        QString identifier;
        stream >> identifier;
        if (stream.status() == QDataStream::Ok)
            items << identifier;
    } else {
        QDataStream stream(data->data(multiType));
        while (!stream.atEnd()) {
            QString identifier;
            stream >> identifier;
            if (stream.status() != QDataStream::Ok)
                break;
            items << QDir::toNativeSeparators(identifier);
        }
    }
    // Nothing is moved here: the tree only reports the target and the identifiers, and whoever
    // receives the signal does the work.
    emit moveItemsTo(target, items);
    clearSelection();
    parentRow->setSelected(true);
    return true;
}

// Files are first sorted by their ending, then the page kind picks the lists it imports. Dropping
// a.pmp and b.png on the materials page imports a.pmp and ignores b.png; "Sky.HDR" counts as hdr
// because the suffix is lowered.
bool PFolderTreeWidget::dropFiles(PLibraryFolder *target, const QMimeData *data)
{
    QStringList packages, materials, hdrImages, images;
    for (const QUrl &url : data->urls()) {
        qDebug() << url;
        if (!url.isLocalFile())
            continue;
        const QString file = url.toLocalFile();
        const QString suffix = QFileInfo(file).suffix().toLower();
        if (file.endsWith(QLatin1String(".pmp"), Qt::CaseInsensitive))
            packages << file;
        else if (file.endsWith(QLatin1String(".mtl"), Qt::CaseInsensitive))
            materials << file;
        else if (suffix == QLatin1String("exr") || suffix == QLatin1String("hdz") || suffix == QLatin1String("hdr"))
            hdrImages << file;
        else if (suffix == QLatin1String("tiff") || suffix == QLatin1String("tif") || suffix == QLatin1String("png") ||
                 suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
            images << file;
    }
    switch (kind) {
    case MaterialsPageKind:
        if (!packages.isEmpty())
            library->importFiles(this, packages, target);
        if (!materials.isEmpty())
            library->importFiles(this, materials, target);
        // Comes after both imports, so that the target's items are asked for once the files have
        // been handed over.
        library->updateThumbnails(target->items(), true, false);
        break;
    case EnvironmentsPageKind: library->importFiles(this, hdrImages, target); break;
    case BackplatesPageKind:
    case TexturesPageKind: library->importFiles(this, images, target); break;
    default: break;
    }
    // Runs for each kind, even if none of the dropped files suited the page.
    library->scanForUpdates(target);
    return true;
}
