/*
 * Shows the colour groups of a library as rows that hold plain pointers to their groups, and
 * carries out edits on group and row together so that the two trees stay alike. populate builds
 * the rows from the library's group files; the menu actions then work on the selected row. A drop
 * runs from dropEvent through dropMimeData to dropPayload, with dropSource carrying the drag's
 * origin along. Row and colour payloads contain addresses, which count as mere numbers until they
 * are found among the rows of this tree or the colours of the library.
 */
#include "library/PColorGroupTree.h"

#include "PModalDialogs.h"
#include "library/PColorLibrary.h"
#include "library/PColorLibraryGroup.h"
#include "library/PColorListWidget.h"

#include <QContextMenuEvent>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <functional>

namespace {
// Qt::UserRole holds the group pointer, so the separator mark needs a role of its own.
constexpr int separatorRole = Qt::UserRole + 1;

// The view draws an expanded row with the On state of its icon, which is why the open folder is
// registered there.
QIcon folderIcon(bool readOnly)
{
    QIcon icon;
    if (readOnly) {
        icon.addFile(QStringLiteral(":ui/library/folder_read_only.png"), QSize(), QIcon::Normal, QIcon::Off);
        icon.addFile(QStringLiteral(":ui/library/folder_read_only_open.png"), QSize(), QIcon::Normal, QIcon::On);
    } else {
        icon.addFile(QStringLiteral(":ui/library/folder.png"), QSize(), QIcon::Normal, QIcon::Off);
        icon.addFile(QStringLiteral(":ui/library/folder_open.png"), QSize(), QIcon::Normal, QIcon::On);
    }
    return icon;
}

// Without the drag and drop flags a read-only group can be neither moved nor dropped on; dropEvent
// tests the drop flag itself.
Qt::ItemFlags rowFlags(const PColorLibraryGroup *group)
{
    if (group->readOnly)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

} // namespace

void PColorGroupDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant mark = index.data(separatorRole);
    // Ordinary rows have no data under this role and yield an invalid variant, so they take the
    // standard painting.
    if (!(mark.typeId() == QMetaType::Int && mark.toInt() == 1)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem plain = option;
    plain.showDecorationSelected = false;
    QStyledItemDelegate::paint(painter, plain, index);
    painter->save();
    painter->setPen(Qt::gray);
    QFont font = option.font;
    font.setItalic(true);
    painter->setFont(font);
    QRect text = option.rect;
    text.setLeft(5);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, tr("Shared Folders"));
    // populate makes this row 10 pixels higher than a text line. With a line spacing of 16 the row
    // is 26 high, the centred text covers about 5 to 21, and the line at 4 runs just above it.
    const int y = option.rect.top() + 4;
    painter->drawLine(0, y, option.rect.right(), y);
    painter->restore();
}

PColorGroupTree::PColorGroupTree(PColorLibrary *library) : library(library)
{
    setHeaderHidden(true);
    setAcceptDrops(true);
    setDragEnabled(true);
    // Rows keep the order of the library's group files, which the place of the separator depends
    // on.
    setSortingEnabled(false);
    header()->setSortIndicator(0, Qt::AscendingOrder);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // During a drag, a closed group under the pointer opens after 200 ms, so its sub-groups can be
    // reached as targets.
    setAutoExpandDelay(200);
    setItemDelegateForColumn(0, new PColorGroupDelegate(this));
}

// Gives null for the separator as well as for no row, because the separator never gets a group
// pointer. Callers use that as their test for a row that stands for a group.
PColorLibraryGroup *PColorGroupTree::groupOf(const QTreeWidgetItem *row)
{
    return row ? static_cast<PColorLibraryGroup *>(row->data(0, Qt::UserRole).value<void *>()) : nullptr;
}

bool PColorGroupTree::isSeparator(const QTreeWidgetItem *row)
{
    return row && row->data(0, separatorRole).toInt() == 1;
}

QTreeWidgetItem *PColorGroupTree::makeRow(PColorLibraryGroup *group) const
{
    auto *row = new QTreeWidgetItem();
    row->setText(0, group->name());
    row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(group)));
    row->setIcon(0, folderIcon(group->readOnly));
    row->setFlags(rowFlags(group));
    return row;
}

// Searches the rows at every depth. A group that populate left out has no row and gives null. The
// const_cast is there because the iterator takes a non-const tree; the walk changes nothing.
QTreeWidgetItem *PColorGroupTree::rowOf(const PColorLibraryGroup *group) const
{
    for (QTreeWidgetItemIterator it(const_cast<PColorGroupTree *>(this)); *it; ++it) {
        if (groupOf(*it) == group)
            return *it;
    }
    return nullptr;
}

void PColorGroupTree::populate(bool includeReadOnly)
{
    // This deletes the existing rows, so row pointers kept from before a call must not be used
    // after it.
    clear();
    if (!library)
        return;
    bool separatorAdded = false;
    for (const PColorGroupFile &file : std::as_const(library->groupFiles)) {
        // A group file may have no group; it then gets no row. includeReadOnly filters these
        // top-level groups, while addGroupItems adds sub-groups whatever their flag.
        PColorLibraryGroup *group = file.group;
        if (!group || (group->readOnly && !includeReadOnly))
            continue;
        // The separator goes in once, before the first shared group that is shown. Rows added
        // later all land below it, so the shared groups have to come last in groupFiles.
        if (!separatorAdded && group->shared) {
            auto *separator = new QTreeWidgetItem();
            // With no flags the separator can't be selected, dragged or dropped on.
            separator->setFlags(Qt::NoItemFlags);
            separator->setData(0, separatorRole, 1);
            separator->setSizeHint(0, QSize(-1, fontMetrics().lineSpacing() + 10));
            addTopLevelItem(separator);
            separatorAdded = true;
        }
        QTreeWidgetItem *row = makeRow(group);
        addTopLevelItem(row);
        addGroupItems(row, group->groups);
        row->setExpanded(true);
    }
}

void PColorGroupTree::addGroupItems(QTreeWidgetItem *parent, const QList<PColorLibraryGroup *> &groups)
{
    for (PColorLibraryGroup *group : groups) {
        QTreeWidgetItem *row = makeRow(group);
        parent->addChild(row);
        addGroupItems(row, group->groups);
    }
}

void PColorGroupTree::onNewGroup()
{
    QTreeWidgetItem *row = selectedItems().isEmpty() ? currentItem() : selectedItems().first();
    PColorLibraryGroup *parent = groupOf(row);
    if (parent && parent->readOnly) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Add Group"),
                               tr("You cannot add a new group to a read only group."));
        return;
    }
    // No group means no row or the separator: the new group then goes to the top level, with a
    // file of its own.
    if (!parent)
        row = nullptr;
    QString name;
    // Repeats until the name is free or the user gives up. A refused name is passed to the next
    // prompt, so it need not be typed again.
    for (;;) {
        bool ok = false;
        name = PModalDialogs::getText(this, tr("New Group"), tr("Add new color group"), name, &ok);
        if (!ok || name.isEmpty())
            return;
        bool taken = false;
        if (parent) {
            taken = parent->hasGroup(name);
        } else if (library) {
            taken = library->hasGroup(name);
            const QString folder = library->defaultFolder();
            // A top-level name can be free in the library and still lead to a file that is in use,
            // so the file is checked too. An existing empty file does not block the name; a
            // directory or a file of one byte does.
            if (!taken && !folder.isEmpty()) {
                // The file the new group would get must not replace another group's or a file with content.
                const QFileInfo path(QDir(folder).filePath(PColorLibrary::groupFileName(name)));
                for (const PColorGroupFile &file : std::as_const(library->groupFiles))
                    taken = taken || QFileInfo(file.path) == path;
                taken = taken || (path.exists() && (!path.isFile() || path.size() > 0));
            }
        }
        if (!taken)
            break;
        PModalDialogs::message(QMessageBox::Warning, this, tr("New Group"),
                               tr("Group %1 already exists. Please choose another name.").arg(name));
    }
    PColorLibraryGroup *group = nullptr;
    QTreeWidgetItem *newRow = nullptr;
    if (parent) {
        group = parent->addGroup(name);
        newRow = makeRow(group);
        row->addChild(newRow);
        row->setExpanded(true);
    } else {
        // createGroup can fail and return null; no row is added then.
        group = library ? library->createGroup(name) : nullptr;
        if (!group)
            return;
        newRow = makeRow(group);
        addTopLevelItem(newRow);
    }
    // The new row becomes the one selection. As onNewGroup starts from the selected row, adding
    // again at once creates a sub-group of this group.
    clearSelection();
    newRow->setSelected(true);
    setCurrentItem(newRow);
    scrollToItem(newRow);
}

void PColorGroupTree::removeSelectedGroup()
{
    if (selectedItems().isEmpty())
        return;
    QTreeWidgetItem *row = selectedItems().first();
    PColorLibraryGroup *group = groupOf(row);
    if (!group)
        return;
    if (PModalDialogs::message(QMessageBox::Warning, this, tr("Remove Group"),
                               tr("Are you sure you want to remove %1?").arg(row->text(0)),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // A sub-group is removed by its parent group, a top-level group by the library, which also
    // keeps its file entry.
    if (group->parent())
        group->parent()->removeGroup(group);
    else if (library)
        library->removeGroup(group);
    // Deleting the row takes it out of the tree together with the rows of its sub-groups. group
    // must not be used from here on, and the signal comes last so that its receivers find the tree
    // already without it.
    delete row;
    emit groupRemoved();
}

void PColorGroupTree::renameSelectedGroup()
{
    if (selectedItems().isEmpty())
        return;
    QTreeWidgetItem *row = selectedItems().first();
    PColorLibraryGroup *group = groupOf(row);
    if (!group)
        return;
    bool ok = false;
    const QString name = PModalDialogs::getText(this, tr("Rename Group"), tr("Rename group:"), row->text(0), &ok);
    if (!ok || name.isEmpty())
        return;
    group->setName(name);
    // Reads the name back from the group, so the row shows what setName stored and not simply what
    // was typed.
    row->setText(0, group->name());
}

QList<QAction *> PColorGroupTree::menuActions(QTreeWidgetItem *row, QObject *owner)
{
    const PColorLibraryGroup *group = groupOf(row);
    // This is where read-only groups are kept from removal and renaming; the two methods
    // themselves act on whichever group is selected.
    if (!group || group->readOnly)
        return {};
    auto *add = new QAction(tr("Add"), owner);
    connect(add, &QAction::triggered, this, &PColorGroupTree::onNewGroup);
    auto *remove = new QAction(tr("Remove"), owner);
    connect(remove, &QAction::triggered, this, &PColorGroupTree::removeSelectedGroup);
    auto *rename = new QAction(tr("Rename"), owner);
    connect(rename, &QAction::triggered, this, &PColorGroupTree::renameSelectedGroup);
    return {add, remove, rename};
}

void PColorGroupTree::contextMenuEvent(QContextMenuEvent *event)
{
    // The selected row takes precedence over the one under the pointer because the actions work on
    // the selection.
    QTreeWidgetItem *row = selectedItems().isEmpty() ? itemAt(event->pos()) : selectedItems().first();
    QMenu menu(this);
    // The menu owns the actions, which therefore end with it when this method returns.
    const QList<QAction *> actions = menuActions(row, &menu);
    if (actions.isEmpty())
        return;
    menu.addActions(actions);
    if (QAction *chosen = PModalDialogs::exec(menu, event->globalPos()))
        chosen->trigger();
}

// The view uses this list to decide which drags it lets hover over the tree. What a payload
// contains is checked at the drop.
QStringList PColorGroupTree::mimeTypes() const
{
    return {QString::fromLatin1(PColorMime::multiple), QString::fromLatin1(PColorTreeMime::folderMove),
            QStringLiteral("text/uri-list")};
}

QMimeData *PColorGroupTree::mimeData(const QList<QTreeWidgetItem *> &items) const
{
    // The payload is this tree's address, the number of rows and one address per row: 8 + 4 + 8 =
    // 20 bytes for a single row. dropPayload reads the same order and widths, and both sides must
    // call pinColorStream before the first value.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    pinColorStream(stream);
    stream << qint64(reinterpret_cast<quintptr>(this)) << qint32(items.size());
    for (const QTreeWidgetItem *row : items)
        stream << qint64(reinterpret_cast<quintptr>(row));
    auto *data = new QMimeData();
    data->setData(QString::fromLatin1(PColorTreeMime::folderMove), bytes);
    return data;
}

// Compares addresses without following colour, so it may be called with any number taken from a
// payload.
bool PColorGroupTree::colorInLibrary(const PColorLibraryItem *colour) const
{
    if (!library)
        return false;
    for (const PColorGroupFile &file : std::as_const(library->groupFiles)) {
        if (file.group && file.group->allColors().contains(colour))
            return true;
    }
    return false;
}

void PColorGroupTree::dropEvent(QDropEvent *event)
{
    // Qt's own handling would move rows of this tree by itself; every drop goes through
    // dropMimeData, which checks what the payload names.
    QTreeWidgetItem *row = itemAt(event->position().toPoint());
    // The signature of dropMimeData has no place for the source of the drag, so it travels in this
    // member and is cleared as soon as the call returns.
    dropSource = event->source();
    const bool accepted = row && (row->flags() & Qt::ItemIsDropEnabled)
                          && dropMimeData(row, -1, event->mimeData(), event->dropAction());
    dropSource = nullptr;
    if (accepted)
        event->acceptProposedAction();
    else
        event->ignore();
    // The base class's dropEvent is not called, so its closing steps are done here: end the
    // scrolling at the edges, leave the dragging state and repaint without the drop indicator.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

bool PColorGroupTree::dropMimeData(QTreeWidgetItem *parent, int, const QMimeData *data, Qt::DropAction)
{
    // Outside dropEvent the source is null, and dropPayload then refuses rows and colours and
    // takes file URLs alone.
    return dropPayload(parent, data, dropSource);
}

bool PColorGroupTree::dropPayload(QTreeWidgetItem *parent, const QMimeData *data, QObject *source)
{
    PColorLibraryGroup *target = groupOf(parent);
    if (!parent || !target || !data)
        return false;
    const QString folderType = QString::fromLatin1(PColorTreeMime::folderMove);
    const QString colourType = QString::fromLatin1(PColorMime::multiple);
    if (data->hasFormat(folderType)) {
        QByteArray bytes = data->data(folderType);
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        pinColorStream(stream);
        qint64 origin = 0;
        stream >> origin;
        // The address alone is not enough, since a tree in another process may have the same one.
        // The source of a drag from another process is null, which the last condition refuses.
        if (stream.status() != QDataStream::Ok || origin != qint64(reinterpret_cast<quintptr>(this))
            || source != this) {
            qWarning().noquote() << tr("Can only move folders within the same process.");
            return false;
        }
        qint32 count = 0;
        stream >> count;
        // Identities name rows only when they are rows of this tree right now.
        QList<QTreeWidgetItem *> own;
        for (QTreeWidgetItemIterator it(this); *it; ++it)
            own << *it;
        QTreeWidgetItem *last = parent;
        // count comes from the payload and is not relied on: the loop also ends when the data runs
        // out.
        for (qint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
            qint64 identity = 0;
            stream >> identity;
            if (stream.status() != QDataStream::Ok)
                break;
            QTreeWidgetItem *row = nullptr;
            for (QTreeWidgetItem *candidate : std::as_const(own)) {
                if (qint64(reinterpret_cast<quintptr>(candidate)) == identity)
                    row = candidate;
            }
            if (!row)
                continue;
            if (row == parent)
                return false;
            PColorLibraryGroup *group = groupOf(row);
            // Top-level rows stay where they are, as their groups belong to files. The ancestor
            // test prevents a cycle: with B inside A and C inside B, dropping B on C is skipped
            // because B is an ancestor of C.
            if (!row->parent() || !group || target->hasAncestor(group))
                continue;
            // The row must leave its old parent first, because addChild ignores an item that still
            // has one. The group then follows its row.
            row->parent()->removeChild(row);
            parent->addChild(row);
            target->adoptGroup(group);
            last = row;
        }
        clearSelection();
        // last is still the target row if nothing was moved, so something is selected in either
        // case.
        last->setSelected(true);
        scrollToItem(last);
        return true;
    }
    if (data->hasFormat(colourType)) {
        if (!qobject_cast<PColorListWidget *>(source))
            return false;
        QByteArray bytes = data->data(colourType);
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        pinColorStream(stream);
        // This payload has no count. Reading past its end sets the stream's status and ends the
        // loop, which also drops an incomplete last value.
        for (;;) {
            qint64 identity = 0;
            stream >> identity;
            if (stream.status() != QDataStream::Ok)
                break;
            if (identity == 0)
                continue;
            auto *colour = reinterpret_cast<PColorLibraryItem *>(quintptr(identity));
            // colour is still an unchecked address here and may be followed only after it was
            // found in the library.
            if (!colorInLibrary(colour))
                continue;
            // insertColor may return another item than the one it was given; newItem then
            // announces that item to the views.
            PColorLibraryItem *placed = target->insertColor(colour);
            if (placed != colour)
                emit newItem(placed);
        }
        clearSelection();
        parent->setSelected(true);
        return true;
    }
    if (data->hasUrls()) {
        // Files are not read here but handed on with the target group. Dropping "a.PCP", "b.txt"
        // and a web link emits importFile once and returns true; "b.txt" alone returns false, and
        // dropEvent ignores the drop.
        bool handed = false;
        for (const QUrl &url : data->urls()) {
            if (!url.isLocalFile())
                continue;
            const QString path = url.toLocalFile();
            if (path.endsWith(QStringLiteral(".pcp"), Qt::CaseInsensitive)
                || path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
                emit importFile(path, target);
                handed = true;
            }
        }
        return handed;
    }
    return false;
}
