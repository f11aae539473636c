/*
 * Shows the timeline's folders and animations as rows with a check box, a bar editor and a hidden
 * sort key, and turns clicks, menu commands and drags into changes of the item tree in the
 * context. Two maps carry the state: rows leads from item to row, folders from full path to
 * folder. Changes mostly come back through the context's signals, whose slots place, relabel or
 * delete the rows. Folder membership is written as text into each animation node by
 * registerTimeline, and onNewTimeline reads it back to rebuild the folders. Commands work on the
 * context's selection, so the rows' selection has to be copied there first.
 */
#include "timeline/PTimelineTree.h"

#include "PContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "library/PDeleteItemsDialog.h"
#include "timeline/PTimeline.h"
#include "timeline/PTimelineContext.h"
#include "timeline/PTimelineEditor.h"
#include "timeline/PTimelineTreeHeaderView.h"
#include "timeline/PTimelineTreeItemDelegate.h"

#include <orv/scene.h>

#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace {
constexpr int kRowHeight = 20;
// Starting high leaves room underneath, since a drop below a row counts downwards from that row's
// number. keepNumbersPositive starts again from here when a number falls below 1.
constexpr int kFirstNumber = 100000;
constexpr int kNameColumn = 0;
constexpr int kBarColumn = 1;
constexpr int kSortColumn = 2;

// Program-wide: newer animations get higher numbers and so sort above older ones.
int orderCounter = kFirstNumber;

// The icon is built on the first call, not at program start, because icons need the application
// object to exist.
const QIcon &folderIcon()
{
    static const QIcon icon(QStringLiteral(":res/folder.png"));
    return icon;
}
} // namespace

// The bus takes its slots by name as text, which the compiler can't check. Renaming
// onCurrentSecChanged or onTimelineSelectionChanged means changing the strings here and in the
// destructor too.
PTimelineTree::PTimelineTree(PTimelineContext *context, QWidget *parent) : QTreeWidget(parent), context(context)
{
    PInputContext *bus = context && context->hub ? context->hub->inputContext : nullptr;
    if (bus) {
        for (int action : {PInput::CurrentTimeChanged, PInput::TimeScaleChanged, PInput::TimelineViewChanged,
                           PInput::FpsChanged, PInput::AnimationPropertiesChanged})
            bus->connectAction(action, this, "onCurrentSecChanged");
        bus->connectAction(PInput::TimelineSelectionChanged, this, "onTimelineSelectionChanged");
    }
    if (context) {
        connect(context, &PTimelineContext::newTimeline, this, &PTimelineTree::onNewTimeline);
        connect(context, &PTimelineContext::moveTimeline, this, &PTimelineTree::onMoveTimeline);
        connect(context, &PTimelineContext::removeTimeline, this, &PTimelineTree::onRemoveTimeline);
        connect(context, &PTimelineContext::timelineChanged, this, &PTimelineTree::onTimelineChanged);
        connect(context, &PTimelineContext::clearTimeline, this, &PTimelineTree::clearTimeline);
    }
    connect(this, &QTreeWidget::itemClicked, this, &PTimelineTree::onItemClicked);

    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    setAutoScroll(true);
    setColumnCount(3);
    setHeader(new PTimelineTreeHeaderView(context, this));
    setHeaderLabels({QStringLiteral("00:00:000"), QString(), QString()});
    setSortingEnabled(true);
    // The view sorts by the hidden key column, largest first. This is why a higher number means a
    // higher row everywhere below, and why dropping above a row adds 1 to its number.
    sortByColumn(kSortColumn, Qt::DescendingOrder);
    hideColumn(kSortColumn);
    delegate = new PTimelineTreeItemDelegate(this);
    setItemDelegate(delegate);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QStringLiteral("QTreeWidget { selection-background-color: #E0E0E0;selection-color: #000000;}"));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PTimelineTree::onVerticalScrollChanged);

    // A window made after a scene was loaded still shows its animations.
    if (context && context->root) {
        // Iterates over a copy of the list, because onNewTimeline may move an animation out of the
        // root and into the folder its text names.
        const QList<PTimeline *> present = context->root->children();
        for (PTimeline *item : present)
            onNewTimeline(item, context->root);
    }
}

PTimelineTree::~PTimelineTree()
{
    // The actions listed here have to match those connected in the constructor. The context's
    // ordinary Qt connections need no such step, as Qt ends them with the object.
    if (context && context->hub && context->hub->inputContext) {
        PInputContext *bus = context->hub->inputContext;
        for (int action : {PInput::CurrentTimeChanged, PInput::TimeScaleChanged, PInput::TimelineViewChanged,
                           PInput::FpsChanged, PInput::AnimationPropertiesChanged})
            bus->disconnectAction(action, this, "onCurrentSecChanged");
        bus->disconnectAction(PInput::TimelineSelectionChanged, this, "onTimelineSelectionChanged");
    }
    // Retired folders have left the item tree, so nobody else deletes them.
    qDeleteAll(retired);
}

int PTimelineTree::nextOrderNumber()
{
    // Reads the counter without advancing it. Only onNewTimeline uses up a number, so two calls in
    // a row give the same result.
    return orderCounter;
}

// ---- rows and items -------------------------------------------------------------------------

QTreeWidgetItem *PTimelineTree::rowOf(PTimeline *item) const
{
    // Gives null for an item without a row, which includes the root and a null item. Callers rely
    // on this: a null parent row makes them put the new row at the top level.
    const auto found = rows.find(item);
    return found == rows.end() ? nullptr : found->second;
}

PTimeline *PTimelineTree::timelineOfRow(QTreeWidgetItem *row) const
{
    if (!row)
        return nullptr;
    // The editor in the bar column knows its item, which saves a search. A row can be without one
    // for a while, as when onMoveTimeline has taken it out, and then the map is searched by value.
    if (auto *editor = qobject_cast<PTimelineEditor *>(itemWidget(row, kBarColumn)))
        return editor->timeline();
    for (const auto &[item, r] : rows) {
        if (r == row)
            return item;
    }
    return nullptr;
}

void PTimelineTree::setEditor(QTreeWidgetItem *row, PTimeline *item)
{
    if (!row)
        return;
    // Qt owns the widget once it is set on the row and deletes the one it replaces. An editor
    // pointer must therefore not be kept across calls of this method.
    auto *editor = new PTimelineEditor(this, item, context);
    connect(editor, &PTimelineEditor::editingFinished, this, &PTimelineTree::onEditorEditFinished);
    setItemWidget(row, kBarColumn, editor);
}

bool PTimelineTree::isKnownFolder(const PFolderTimeline *folder) const
{
    // Compares addresses only and does not read the folder passed in. A folder counts as known as
    // long as some path in the map leads to it.
    for (const PFolderTimeline *f : folders) {
        if (f == folder)
            return true;
    }
    return false;
}

QString PTimelineTree::folderPathOf(const PFolderTimeline *folder) const
{
    // The top level is written as an empty path, not as the root's name. updateFolderCheckState
    // and joinTimelinePath are given paths in this form.
    if (!folder || folder == context->root)
        return QString();
    return folder->name();
}

void PTimelineTree::retire(PFolderTimeline *folder)
{
    // Keeps a detached folder alive until clearTimeline or the destructor, because callers may
    // still hold its pointer, such as deleteAnimations with its list of doomed folders. A second
    // call for the same folder changes nothing, so it can't be deleted twice.
    if (!folder || folder == context->root || std::find(retired.begin(), retired.end(), folder) != retired.end())
        return;
    if (folder->parent() && folder->parent()->indexOf(folder) >= 0)
        return; // still in the item tree, which owns it
    // The folder is dropped from the selection as well, so later commands don't act on something
    // that has left the tree.
    context->selection.removeAll(folder);
    retired.push_back(folder);
}

void PTimelineTree::repaintWindow()
{
    // Covers the parent's whole widget tree, since the ruler, bars and header beside this view
    // show the same state. The update() calls only schedule painting, so several calls within one
    // event cost little.
    QWidget *owner = parentWidget() ? parentWidget() : this;
    owner->update();
    for (QWidget *w : owner->findChildren<QWidget *>())
        w->update();
}

int PTimelineTree::orderOf(const PTimeline *item) const
{
    if (!item)
        return 0;
    // Folders and animations are numbered separately: a folder by its id, an animation by the
    // order stored in the engine's animation. The result is 0 for a null item or an animation
    // without an engine object.
    if (item->kind() == PTimeline::FolderKind)
        return static_cast<const PFolderTimeline *>(item)->id();
    const orvAnimation *a = item->animationNode() ? item->animationNode()->engineAnimation() : nullptr;
    return a ? a->order : 0;
}

void PTimelineTree::setOrder(PTimeline *item, int order)
{
    if (!item)
        return;
    if (item->kind() == PTimeline::FolderKind) {
        static_cast<PFolderTimeline *>(item)->setId(order);
    } else if (orvAnimation *a = item->animationNode() ? item->animationNode()->engineAnimation() : nullptr) {
        a->order = order;
    }
}

void PTimelineTree::setSortKey(PTimeline *item)
{
    QTreeWidgetItem *row = rowOf(item);
    if (!row)
        return;
    // Keys are compared as text, so both kinds are padded to 12 characters. Folder 5 gives
    // "900000000005" and an animation of order 100003 gives "000000100003"; sorted downwards,
    // folders stand above animations. Since sorting is on, writing the text also makes Qt re-sort
    // the row, so call this after each change of number.
    if (item->kind() == PTimeline::FolderKind)
        row->setText(kSortColumn,
                     QLatin1Char('9') + QStringLiteral("%1").arg(static_cast<PFolderTimeline *>(item)->id(), 11, 10,
                                                                 QLatin1Char('0')));
    else
        row->setText(kSortColumn, QStringLiteral("%1").arg(orderOf(item), 12, 10, QLatin1Char('0')));
}

void PTimelineTree::assignId(PFolderTimeline *folder)
{
    // An id of 0 means the folder has none yet. An existing id is kept, because it is part of the
    // text stored in the animations inside.
    if (folder && folder->id() == 0)
        folder->setId(nextFolderId++);
}

// ---- registering --------------------------------------------------------------------------

void PTimelineTree::registerTimeline(PTimeline *item, const QString &parentPath)
{
    // Brings an item's stored path in line with its place in the tree, and does the same for
    // everything below it. Call it after the item has its new parent and its row is back in the
    // view, since the editor can only be set on a row the view holds.
    if (!item)
        return;
    setEditor(rowOf(item), item);
    // The root's own name is not part of any path, so a child of the root gets an empty parent
    // path.
    const QString p = parentPath == context->root->name() ? QString() : parentPath;
    if (item->kind() == PTimeline::FolderKind) {
        auto *folder = static_cast<PFolderTimeline *>(item);
        const QString oldPath = folder->name();
        updateFolderCheckState(oldPath);
        // Only the last element of the old path survives. A folder "A/B" moved under "C" becomes
        // "C/B", and its children are then registered with "C/B" as their parent path.
        const QString newPath = joinTimelinePath(p, lastPathElement(oldPath));
        // The old key is removed only if it still leads to this folder; another folder may have
        // taken that path in the meantime.
        if (folders.value(oldPath) == folder)
            folders.remove(oldPath);
        folders.insert(newPath, folder);
        folder->setName(newPath);
        const QList<PTimeline *> children = folder->children();
        for (PTimeline *child : children)
            registerTimeline(child, newPath);
        updateFolderCheckState(newPath);
        return;
    }
    updateFolderCheckState(p);
    QString text;
    // With no folder at that path the text stays empty, which clears an entry left from a former
    // folder. Otherwise the id has to be assigned first, as it goes into the entry.
    if (PFolderTimeline *owner = folders.value(p, nullptr)) {
        assignId(owner);
        text = makeFolderEntry(p, owner->id());
    }
    PNode_animation *node = item->animationNode();
    if (!node)
        return;
    node->setAnimationText(text);
    PSceneModel *model = context->hub ? context->hub->sceneModel : nullptr;
    // Nodes that share an animation id must carry the same folder text. An id of -1 marks a node
    // that is not linked, and then only the node itself is written.
    if (model && node->animationId() != -1) {
        std::vector<PNode *> linked;
        model->nodesWithAnimationId(linked, node->animationId(), true);
        for (PNode *other : linked)
            other->setAnimationText(text);
    }
}

void PTimelineTree::registerAll()
{
    const QList<PTimeline *> children = context->root->children();
    for (PTimeline *child : children)
        registerTimeline(child, context->root->name());
}

void PTimelineTree::onNewTimeline(PTimeline *item, PFolderTimeline *parent)
{
    // Folder rows are made by the tree itself.
    if (!item || item->kind() == PTimeline::FolderKind || rowOf(item))
        return;
    PNode_animation *node = item->animationNode();
    QTreeWidgetItem *parentRow = rowOf(parent);
    // The row is built and entered in the map before the folder text is read, so the moves that
    // follow can find it through rowOf.
    auto *row = parentRow ? new QTreeWidgetItem(parentRow) : new QTreeWidgetItem(this);
    rows[item] = row;
    setEditor(row, item);
    row->setText(kNameColumn, item->name());
    row->setCheckState(kNameColumn, node && node->hide ? Qt::Unchecked : Qt::Checked);
    row->setSizeHint(kNameColumn, QSize(1, kRowHeight));

    if (orvAnimation *a = node ? node->engineAnimation() : nullptr) {
        // An order of -1 means the animation was never numbered. Other values are kept, so an
        // animation that brings its own order keeps its place.
        if (a->order == -1)
            a->order = orderCounter++;
    }
    setSortKey(item);

    const char *text = node ? node->animationText() : nullptr;
    if (text && *text) {
        int id = 0;
        const QString path = parseFolderEntry(QString::fromUtf8(text), id);
        // Keeps folder ids unique by moving the counter past each id read. With nextFolderId at 5,
        // an entry with id 9 raises it to 10; an entry without an id takes 5 and leaves 6.
        if (id == 0)
            id = nextFolderId++;
        else if (id >= nextFolderId)
            nextFolderId = id + 1;
        // The path is created down to its last folder, and the id in the entry belongs to that
        // last one. The folders above it get theirs inside createFolderPath. The sort key has to
        // follow the id.
        if (PFolderTimeline *last = createFolderPath(path)) {
            last->setId(id);
            setSortKey(last);
        }
        PFolderTimeline *owner = folders.value(path, nullptr);
        if (owner && owner->accepts(item))
            owner->adopt(item);
    }
    context->setPlayEnd(context->endTime());
}

PFolderTimeline *PTimelineTree::findOrCreateFolder(const QString &path, PFolderTimeline *parent, int id)
{
    // Returns the folder already at this path unchanged, in which case parent and id are ignored.
    // A new folder lands under parent, or under the root when parent is null. An id of -1 leaves
    // the numbering to the caller.
    if (path.isEmpty())
        return nullptr;
    if (PFolderTimeline *known = folders.value(path, nullptr))
        return known;
    if (!parent)
        parent = context->root;
    QTreeWidgetItem *parentRow = rowOf(parent);
    auto *row = parentRow ? new QTreeWidgetItem(parentRow) : new QTreeWidgetItem(this);
    row->setText(kNameColumn, lastPathElement(path));
    row->setCheckState(kNameColumn, Qt::Unchecked);
    row->setIcon(kNameColumn, folderIcon());
    row->setSizeHint(kNameColumn, QSize(1, kRowHeight));
    auto *folder = new PFolderTimeline(path, context, parent);
    // Row, map entries and editor are in place before addChild, so a slot that runs because of it
    // already finds the folder complete.
    rows[folder] = row;
    folders.insert(path, folder);
    setEditor(row, folder);
    parent->addChild(folder);
    if (id != -1)
        folder->setId(id);
    setSortKey(folder);
    return folder;
}

PFolderTimeline *PTimelineTree::createFolderPath(const QString &path)
{
    // Makes each missing folder along the path and returns the last, or null for an empty path.
    // For "A/B/C" it goes through "A", "A/B" and "A/B/C", each one the parent of the next.
    QStringList parts = splitTimelinePath(path);
    if (!parts.isEmpty() && parts.first() == context->root->name())
        parts.removeFirst();
    QString soFar;
    PFolderTimeline *previous = nullptr;
    for (int k = 0; k < parts.size(); ++k) {
        soFar = joinTimelinePath(soFar, parts.at(k));
        // The previous folder got its id at the end of the last turn, so only now can its key be
        // written. The last folder leaves the loop possibly without an id: the caller has to
        // number it and set its key.
        if (previous)
            setSortKey(previous);
        PFolderTimeline *folder = findOrCreateFolder(soFar, previous, -1);
        updateFolderCheckState(soFar);
        if (k + 1 < parts.size())
            assignId(folder);
        previous = folder;
    }
    return previous;
}

// ---- check boxes --------------------------------------------------------------------------

void PTimelineTree::setAnimationShown(PTimeline *item, bool shown)
{
    PNode_animation *node = item ? item->animationNode() : nullptr;
    if (!node)
        return;
    // Nodes with the same animation id are shown and hidden together. The node itself goes in
    // first and is skipped among the linked ones, so it is handled once.
    std::vector<PNode *> nodes{node};
    PSceneModel *model = context->hub ? context->hub->sceneModel : nullptr;
    if (model && node->animationId() != -1) {
        std::vector<PNode *> linked;
        model->nodesWithAnimationId(linked, node->animationId(), false);
        for (PNode *other : linked)
            if (other != node)
                nodes.push_back(other);
    }
    for (PNode *n : nodes) {
        if (shown)
            n->show(false);
        else if (!n->hide)
            n->hideNode();
    }
}

void PTimelineTree::onItemClicked(QTreeWidgetItem *row, int)
{
    // The check box has already changed when this slot runs, so its state is what the user wants.
    // Any click on the row applies it, not just one on the box.
    PTimeline *item = timelineOfRow(row);
    if (!item)
        return;
    PUndo *undo = context->hub ? context->hub->undo : nullptr;
    if (undo)
        undo->beginGroup();
    if (item->kind() == PTimeline::FolderKind) {
        // A partly checked folder counts as checked here, so all of its contents are then shown.
        setFolderChecked(item->name(), row->checkState(kNameColumn) != Qt::Unchecked);
    } else {
        setAnimationShown(item, row->checkState(kNameColumn) == Qt::Checked);
        updateFolderCheckState(folderPathOf(item->parent()));
        if (context->hub && context->hub->inputContext)
            context->hub->inputContext->trigger(PInput::AnimationSelected, item->animationNode());
    }
    if (undo)
        undo->endGroup();
    // A row and one of its folders are never selected together.
    const QList<QTreeWidgetItem *> selected = selectedItems();
    // The outer row gives way: with a folder and an animation inside it both selected, the folder
    // is deselected. Moving or deleting both would handle the animation twice.
    for (QTreeWidgetItem *r : selected) {
        for (QTreeWidgetItem *up = r->parent(); up; up = up->parent())
            if (up->isSelected())
                up->setSelected(false);
    }
    syncSelectionFromTree();
}

void PTimelineTree::setFolderChecked(const QString &path, bool checked)
{
    PFolderTimeline *folder = folders.value(path, nullptr);
    if (!folder)
        return;
    // Sets the boxes and the scene nodes of everything below the folder, deepest folders included.
    // The folder's own box is worked out last from its children, and so are those of the folders
    // above it.
    const QList<PTimeline *> children = folder->children();
    for (PTimeline *child : children) {
        if (QTreeWidgetItem *row = rowOf(child))
            row->setCheckState(kNameColumn, checked ? Qt::Checked : Qt::Unchecked);
        if (child->kind() == PTimeline::FolderKind)
            setFolderChecked(child->name(), checked);
        else
            setAnimationShown(child, checked);
    }
    updateFolderCheckState(path);
}

void PTimelineTree::updateFolderCheckState(const QString &path)
{
    // Climbs from the given folder to the top level, since a change below can alter each box
    // above. An unknown path ends the climb, and an empty one does nothing.
    for (QString p = path; !p.isEmpty(); p = parentPath(p)) {
        PFolderTimeline *folder = folders.value(p, nullptr);
        QTreeWidgetItem *row = rowOf(folder);
        if (!folder)
            return;
        int checked = 0, partial = 0, counted = 0;
        for (PTimeline *child : folder->children()) {
            QTreeWidgetItem *childRow = rowOf(child);
            if (!childRow)
                continue;
            ++counted;
            const Qt::CheckState s = childRow->checkState(kNameColumn);
            checked += s == Qt::Checked;
            partial += s == Qt::PartiallyChecked;
        }
        Qt::CheckState state = Qt::Unchecked;
        // With three children and one checked, 1 differs from 3, so the folder is partly checked.
        // A partly checked subfolder has the same effect on its parent. A folder without rows
        // compares 0 with 0 and ends up checked.
        if (checked == counted)
            state = Qt::Checked;
        else if (partial > 0 || checked > 0)
            state = Qt::PartiallyChecked;
        if (row)
            row->setCheckState(kNameColumn, state);
    }
}

// ---- selection ------------------------------------------------------------------------------

void PTimelineTree::syncSelectionFromTree()
{
    // Copies the view's selection to the context. Nothing listens to Qt's own selection signal, so
    // each handler that lets Qt change the selection has to call this afterwards.
    QList<PTimeline *> items;
    for (QTreeWidgetItemIterator it(this, QTreeWidgetItemIterator::Selected); *it; ++it) {
        if (PTimeline *item = timelineOfRow(*it))
            items << item;
    }
    context->setSelection(items, false);
    repaintWindow();
}

void PTimelineTree::onTimelineSelectionChanged(PInput::Action)
{
    // The opposite direction of syncSelectionFromTree: the rows follow the context. It doesn't
    // write back to the context, so the two can't call each other in circles.
    clearSelection();
    for (PTimeline *item : context->selection) {
        if (QTreeWidgetItem *row = rowOf(item))
            row->setSelected(true);
    }
}

void PTimelineTree::mousePressEvent(QMouseEvent *e)
{
    // Qt's handler comes first, as it updates the selection that is then copied. The menu comes
    // last because its commands and conditions read the context's selection.
    QTreeWidget::mousePressEvent(e);
    syncSelectionFromTree();
    QTreeWidgetItem *row = itemAt(e->position().toPoint());
    if (!row)
        context->clearSelection();
    if (e->button() == Qt::RightButton)
        showContextMenu(e->globalPosition().toPoint(), row);
}

void PTimelineTree::keyPressEvent(QKeyEvent *e)
{
    QTreeWidget::keyPressEvent(e);
    switch (e->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        deleteAnimations();
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        // Arrow keys have moved the selection in Qt's handler above, so the context has to be
        // told.
        syncSelectionFromTree();
        break;
    default:
        break;
    }
}

void PTimelineTree::mouseDoubleClickEvent(QMouseEvent *e)
{
    QTreeWidget::mouseDoubleClickEvent(e);
    PTimeline *item = timelineOfRow(itemAt(e->position().toPoint()));
    if (item && item->kind() == PTimeline::AnimationKind && context->hub && context->hub->inputContext)
        context->hub->inputContext->trigger(PInput::ShowAnimation, item->animationNode());
}

void PTimelineTree::showContextMenu(const QPoint &globalPosition, QTreeWidgetItem *row)
{
    // The counts decide which folder commands are offered. Several folders or any animation can
    // only be put into a folder; exactly one folder can also receive a subfolder; a click beside
    // the rows offers a new folder alone.
    int folderCount = 0, animationCount = 0;
    for (PTimeline *item : context->selection) {
        for (PFolderTimeline *up = item ? item->parent() : nullptr; up; up = up->parent())
            if (context->selection.contains(up))
                return; // a folder and something inside it: no command fits both
        if (item && item->kind() == PTimeline::FolderKind)
            ++folderCount;
        else if (item)
            ++animationCount;
    }
    PTimeline *under = timelineOfRow(row);
    QMenu menu(this);
    if (row) {
        menu.addAction(tr("Delete"), this, &PTimelineTree::deleteAnimations);
        if (under && under->kind() == PTimeline::FolderKind && context->selection.size() == 1)
            menu.addAction(tr("Rename"), this, &PTimelineTree::renameFolder);
    }
    if (row && (folderCount > 1 || animationCount > 0)) {
        menu.addAction(tr("Add to folder"), this, &PTimelineTree::addToFolder);
    } else if (row && folderCount == 1 && animationCount == 0) {
        menu.addAction(tr("Add to folder"), this, &PTimelineTree::addToFolder);
        menu.addAction(tr("Add sub-folder"), this, &PTimelineTree::addSubFolder);
    } else {
        menu.addAction(tr("Add folder"), this, &PTimelineTree::addToFolder);
    }
    if (row) {
        menu.addSeparator();
        menu.addAction(tr("Duplicate"), this, &PTimelineTree::duplicateAnimations);
        menu.addAction(tr("Mirror"), this, &PTimelineTree::mirrorAnimations);
    }
    if (QAction *chosen = PModalDialogs::exec(menu, globalPosition))
        chosen->trigger();
}

// ---- folder commands ------------------------------------------------------------------------

bool PTimelineTree::confirmFolderName(QString &name)
{
    // A slash separates the folders of a path, so a name containing one would read as two folders.
    // The name is changed only if the user agrees: "a/b|c" becomes "abc". A name made up of such
    // characters alone comes out empty, so callers test for that again.
    static const QRegularExpression forbidden(QStringLiteral("[/\\\\|]"));
    if (!name.contains(forbidden))
        return true;
    QString cleaned = name;
    cleaned.remove(forbidden);
    const QString question =
        tr("The name will change to \"%1\" because vertical pipes, forward and back slashes are not allowed.")
            .arg(cleaned) +
        QStringLiteral("\n\n") + tr("Do you accept this name?");
    if (PModalDialogs::message(QMessageBox::Question, this, tr("Name change"), question,
                               QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return false;
    name = cleaned;
    return true;
}

void PTimelineTree::folderCommand(bool subFolder)
{
    bool ok = false;
    QString name = PModalDialogs::getText(this, tr("Create or add to folder"), tr("Input folder name:"),
                                          tr("Folder"), &ok);
    if (!ok || name.isEmpty() || !confirmFolderName(name) || name.isEmpty())
        return;
    QString base;
    if (!context->selection.isEmpty()) {
        // The first selected item decides where a subfolder goes: into it if it is a folder,
        // otherwise into the folder that holds it.
        PTimeline *first = context->selection.first();
        base = first->kind() == PTimeline::FolderKind ? first->name() : folderPathOf(first->parent());
        if (base == context->root->name())
            base.clear();
    }
    // A leading slash marks a path from the top level. With "A" selected, the name "Walk" gives
    // "A/Walk" as a subfolder and plain "Walk" otherwise. The user can't type such a slash,
    // because confirmFolderName has removed it by now.
    if (!subFolder)
        name.prepend(QLatin1Char('/'));
    const QString path = name.startsWith(QLatin1Char('/')) ? name.mid(1) : joinTimelinePath(base, name);
    PFolderTimeline *folder = createFolderPath(path);
    if (!folder)
        return;
    // createFolderPath leaves its last folder unnumbered, so id and key are set here, before items
    // move in and store the id in their text.
    assignId(folder);
    setSortKey(folder);
    moveSelectionToFolder(path);
    if (QTreeWidgetItem *row = rowOf(folder))
        row->setExpanded(true);
}

void PTimelineTree::addToFolder()
{
    folderCommand(false);
}

void PTimelineTree::addSubFolder()
{
    folderCommand(true);
}

void PTimelineTree::moveSelectionToFolder(const QString &path)
{
    PFolderTimeline *folder = folders.value(path, nullptr);
    if (!folder)
        return;
    // Works on a copy, because moving items can change the context's selection during the loop.
    const QList<PTimeline *> selected = context->selection;
    for (PTimeline *item : selected) {
        if (folder->accepts(item)) {
            // The former path has to be read before adopt changes the parent. That folder has lost
            // a child, so its box is worked out again.
            const QString formerPath = folderPathOf(item->parent());
            folder->adopt(item);
            updateFolderCheckState(formerPath);
        }
    }
    clearSelection();
    context->clearSelection();
}

void PTimelineTree::renameFolder()
{
    if (context->selection.size() != 1 || context->selection.first()->kind() != PTimeline::FolderKind)
        return;
    auto *folder = static_cast<PFolderTimeline *>(context->selection.first());
    const QString oldPath = folder->name();
    const QString oldName = lastPathElement(oldPath);
    bool ok = false;
    QString name = PModalDialogs::getText(this, tr("Rename folder"), tr("Input new folder name:"), oldName, &ok);
    if (!ok || name.isEmpty() || name == oldName || !confirmFolderName(name) || name.isEmpty())
        return;
    const QString newPath = joinTimelinePath(parentPath(oldPath), name);
    // The map follows the rename before registerTimeline runs. That call then takes the new name
    // from the folder and rewrites the paths of its subfolders and the text of its animations.
    if (folders.value(oldPath) == folder)
        folders.remove(oldPath);
    folder->setName(newPath);
    folders.insert(newPath, folder);
    if (folder->parent())
        registerTimeline(folder, folder->parent()->name());
}

bool PTimelineTree::confirmDelete(const QStringList &names)
{
    PDeleteItemsDialog dialog(this, names, PDeleteItemsDialog::tr("Are you sure you want to delete?"));
    return PModalDialogs::exec(dialog) == QDialog::Accepted;
}

void PTimelineTree::deleteAnimations()
{
    // Deletes single animations first, then folders with their contents. The list is a copy, since
    // each removal also takes items out of the context's selection.
    const QList<PTimeline *> selected = context->selection;
    if (selected.isEmpty())
        return;
    QStringList names;
    for (PTimeline *item : selected)
        names << (item->kind() == PTimeline::FolderKind ? item->name()
                                                         : (item->animationNode() ? item->animationNode()->name
                                                                                  : item->name()));
    if (!confirmDelete(names))
        return;

    // The whole deletion is one undo group. The freeze flag has to be cleared again before the
    // group ends, so no return may be added in between.
    PUndo *undo = context->hub ? context->hub->undo : nullptr;
    if (undo) {
        undo->beginGroup();
        undo->groupFreeze = true;
    }
    std::vector<PFolderTimeline *> doomedFolders;
    for (PTimeline *item : selected) {
        if (item->kind() == PTimeline::FolderKind)
            doomedFolders.push_back(static_cast<PFolderTimeline *>(item));
        else if (item->animationNode() && context->itemOf(item->animationNode()) == item)
            context->removeAnimation(item->animationNode(), true);
    }
    for (PFolderTimeline *folder : doomedFolders) {
        // An earlier step may have taken it already (a selected folder inside another).
        if (!isKnownFolder(folder))
            continue;
        // Both paths are read now, because the folder leaves the map below. The contents are
        // hidden while the path still leads to the folder; without the map entry, setFolderChecked
        // would do nothing.
        const QString path = folder->name();
        const QString above = parentPath(path);
        setFolderChecked(path, false);
        removeFolderContents(folder);
        updateFolderCheckState(above);
    }
    if (undo) {
        undo->groupFreeze = false;
        undo->endGroup();
    }
    context->setPlayEnd(context->endTime());
}

void PTimelineTree::removeFolderContents(PFolderTimeline *folder)
{
    if (!folder)
        return;
    const QString path = folder->name();
    // Empties the folder from the inside out over a copy of the list, as each removal changes the
    // children.
    const QList<PTimeline *> children = folder->children();
    for (PTimeline *child : children) {
        if (child->kind() == PTimeline::FolderKind) {
            removeFolderContents(static_cast<PFolderTimeline *>(child));
        } else if (PNode_animation *node = child->animationNode()) {
            // Removed through the context, which announces the node once for the scene to delete.
            if (context->itemOf(node) == child)
                context->removeAnimation(node, true);
        }
    }
    // The map entry goes before removeChild. onRemoveTimeline empties folders that are still in
    // the map, so an announcement of this removal finds the folder unknown and doesn't start the
    // work again.
    if (folders.value(path) == folder)
        folders.remove(path);
    if (PFolderTimeline *parent = folder->parent())
        parent->removeChild(folder);
    retire(folder);
}

// ---- duplicate and mirror -------------------------------------------------------------------

QString PTimelineTree::uniqueFolderName(const QString &name) const
{
    // Counting starts at 2: if "Walk mirror" is taken, the next tries are "Walk mirror 2" and
    // "Walk mirror 3".
    if (!folders.contains(name))
        return name;
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 %2").arg(name).arg(n);
        if (!folders.contains(candidate))
            return candidate;
    }
}

// A mode of 1 duplicates, any other mirrors. A null parent puts the copy beside its source;
// subfolders pass the new copy, so the nesting is kept.
void PTimelineTree::copyFolder(PFolderTimeline *folder, int mode, PFolderTimeline *parent)
{
    PSceneModel *model = context->hub ? context->hub->sceneModel : nullptr;
    const QString word = mode == 1 ? tr("duplicate") : tr("mirror");
    const QString path = uniqueFolderName(folder->name() + QLatin1Char(' ') + word);
    // A nested copy starts with a path that doesn't match its place: "A/B" is copied as "A/B
    // duplicate" inside "A duplicate". The registerAll call in copySelection corrects it to "A
    // duplicate/B duplicate". The copy takes over the source's id, and with it the same sort key.
    PFolderTimeline *copy = findOrCreateFolder(path, parent ? parent : folder->parent(), folder->id());
    if (!copy)
        return;
    std::vector<PNode *> nodes;
    const QList<PTimeline *> children = folder->children();
    for (PTimeline *child : children) {
        if (child->kind() == PTimeline::FolderKind)
            copyFolder(static_cast<PFolderTimeline *>(child), mode, copy);
        else if (child->animationNode())
            nodes.push_back(child->animationNode());
    }
    if (!model || nodes.empty())
        return;
    std::vector<PNode *> created;
    if (mode == 1)
        model->duplicateAnimations(nodes, &created);
    else
        model->mirrorAnimations(nodes, &created);
    for (PNode *node : created) {
        // The model may list other kinds of node among the created ones. The cast below is valid
        // only for animations, and an animation without a timeline item is passed over.
        if (node->kind != PNode::Animation)
            continue;
        PAnimationTimeline *item = context->itemOf(static_cast<PNode_animation *>(node));
        if (item && copy->accepts(item))
            copy->adopt(item);
    }
}

void PTimelineTree::copySelection(int mode)
{
    const QList<PTimeline *> selected = context->selection;
    if (selected.isEmpty())
        return;
    PUndo *undo = context->hub ? context->hub->undo : nullptr;
    if (undo)
        undo->beginGroup();
    // Animations selected directly are collected and copied in one call, while each folder copies
    // its own contents.
    std::vector<PNode *> nodes;
    for (PTimeline *item : selected) {
        if (item->kind() == PTimeline::FolderKind)
            copyFolder(static_cast<PFolderTimeline *>(item), mode, nullptr);
        else if (item->animationNode())
            nodes.push_back(item->animationNode());
    }
    PSceneModel *model = context->hub ? context->hub->sceneModel : nullptr;
    if (model && !nodes.empty()) {
        if (mode == 1)
            model->duplicateAnimations(nodes, nullptr);
        else
            model->mirrorAnimations(nodes, nullptr);
    }
    // Runs after all copies are in place and inside the undo group. It renews the paths of nested
    // copies and writes the folder text to the new animations.
    registerAll();
    if (undo)
        undo->endGroup();
}

void PTimelineTree::duplicateAnimations()
{
    copySelection(1);
}

void PTimelineTree::mirrorAnimations()
{
    copySelection(0);
}

// ---- following the context ------------------------------------------------------------------

void PTimelineTree::onTimelineChanged(PTimeline *item)
{
    // The play end is only pulled back when it lies beyond the last animation. A value of -1 is
    // left as it is.
    if (context->playEnd != -1.0f && context->playEnd > context->endTime())
        context->setPlayEnd(context->endTime());
    QTreeWidgetItem *row = rowOf(item);
    if (!row)
        return;
    if (item->kind() == PTimeline::FolderKind) {
        row->setText(kNameColumn, lastPathElement(item->name()));
    } else {
        // Animation names may hold a "/": only folder names are paths.
        row->setText(kNameColumn, item->name());
        PNode_animation *node = item->animationNode();
        row->setCheckState(kNameColumn, node && node->hide ? Qt::Unchecked : Qt::Checked);
    }
    if (QWidget *editor = itemWidget(row, kBarColumn))
        editor->update();
    repaintWindow();
}

void PTimelineTree::onMoveTimeline(PTimeline *item, PFolderTimeline *folder)
{
    QTreeWidgetItem *row = rowOf(item);
    if (!row || !folder)
        return;
    // The editor belongs to the row's old place in the view, so it is removed before the row is
    // taken out. registerTimeline at the end sets a new one, which only works once the row has
    // been inserted again.
    removeItemWidget(row, kBarColumn);
    if (QTreeWidgetItem *up = row->parent())
        up->takeChild(up->indexOfChild(row));
    else
        takeTopLevelItem(indexOfTopLevelItem(row));
    QTreeWidgetItem *folderRow = folder == context->root ? nullptr : rowOf(folder);
    // The index is kept within range: an item not found gives -1 and goes to 0, and a position
    // past the end becomes the end. The sort key then decides the final place.
    const int index = std::max(0, folder->indexOf(item));
    if (folderRow)
        folderRow->insertChild(std::min(index, folderRow->childCount()), row);
    else
        insertTopLevelItem(std::min(index, topLevelItemCount()), row);
    registerTimeline(item, folder->name());
}

void PTimelineTree::onRemoveTimeline(PTimeline *item, PFolderTimeline *parent)
{
    if (QTreeWidgetItem *row = rowOf(item)) {
        // The map entries go before the row is deleted, because deleting a row also deletes the
        // rows below it and the map would be left with dangling pointers.
        rows.erase(item);
        // Rows still below it go with it: the map must not keep them.
        for (auto it = rows.begin(); it != rows.end();) {
            bool below = false;
            for (QTreeWidgetItem *up = it->second->parent(); up && !below; up = up->parent())
                below = up == row;
            it = below ? rows.erase(it) : std::next(it);
        }
        QTreeWidgetItem *parentRow = rowOf(parent);
        if (parentRow && row->parent() == parentRow) {
            parentRow->takeChild(parentRow->indexOfChild(row));
            delete row;
        } else {
            delete row; // takes itself out of whatever holds it
        }
    }
    if (item && item->kind() == PTimeline::FolderKind) {
        auto *folder = static_cast<PFolderTimeline *>(item);
        // A folder still in the map is emptied as well. When removeFolderContents caused this
        // removal, the entry is gone already and only retire is left to do.
        if (isKnownFolder(folder))
            removeFolderContents(folder);
        retire(folder);
    }
    context->selection.removeAll(item);
}

void PTimelineTree::clearTimeline()
{
    // The maps are emptied before clear() deletes the rows, so nothing that runs meanwhile can
    // look up a deleted row. Retired folders are freed last.
    rows.clear();
    folders.clear();
    clear();
    qDeleteAll(retired);
    retired.clear();
}

void PTimelineTree::onEditorEditFinished()
{
}

void PTimelineTree::onVerticalScrollChanged(int)
{
    // Each scroll step replaces all editors, so state kept only inside an editor is lost when the
    // view scrolls.
    for (const auto &[item, row] : rows)
        setEditor(row, item);
}

void PTimelineTree::onCurrentSecChanged(PInput::Action)
{
    QString label;
    if (context->unit == 1) {
        label = tr("Frame") + QLatin1Char(' ') + QString::number(context->currentFrame());
    } else {
        // Whole units are cut off, not rounded: 75.5 seconds gives 1 minute, 15 seconds and 500
        // milliseconds, shown as "01:15:500". Minutes start again at 0 after 99.
        const float t = context->currentTime;
        const int minutes = int(t / 60.0f) % 100;
        const int seconds = int(t) % 60;
        const int ms = int((t - float(int(t))) * 1000.0f);
        label = QStringLiteral("%1:%2:%3")
                    .arg(minutes, 2, 10, QLatin1Char('0'))
                    .arg(seconds, 2, 10, QLatin1Char('0'))
                    .arg(ms, 3, 10, QLatin1Char('0'));
    }
    if (QTreeWidgetItem *head = headerItem())
        head->setText(kNameColumn, label);
    repaintWindow();
}

// ---- painting -------------------------------------------------------------------------------

void PTimelineTree::paintEvent(QPaintEvent *e)
{
    QTreeWidget::paintEvent(e);
    QPainter p(viewport());
    const int nameWidth = columnWidth(kNameColumn);
    const int h = viewport()->height();
    const double sp = context->secondsPerPixel;
    // Guards the division while no time scale is set.
    if (sp > 0.0) {
        // The time line starts 10 pixels right of the name column. With that column 200 wide, a
        // view starting at 1 s, 0.25 s per pixel and a current time of 6 s, x is 200 + 20 + 10 =
        // 230.
        const int x = nameWidth + int((double(context->currentTime) - double(context->viewPosition)) / sp + 10);
        p.setPen(Qt::darkGray);
        p.drawLine(x, 0, x, h);
    }
    p.setPen(Qt::lightGray);
    p.drawLine(nameWidth - 1, 0, nameWidth - 1, h);
    if (indicatorShown) {
        const int x = indicatorPosition.x();
        const int y = indicatorPosition.y();
        p.setPen(QPen(Qt::darkBlue, 2));
        p.drawEllipse(QRect(QPoint(x - 2, y - 2), QPoint(x + 1, y + 1)));
        p.drawLine(x, y, nameWidth, y);
    }
}

void PTimelineTree::wheelEvent(QWheelEvent *e)
{
    // Goes past the item view's and tree's own wheel handling straight to the scroll area, which
    // moves the scroll bars.
    QAbstractScrollArea::wheelEvent(e);
}

// ---- row order, drag and drop ---------------------------------------------------------------

void PTimelineTree::mouseMoveEvent(QMouseEvent *e)
{
    QTreeWidget::mouseMoveEvent(e);
    // No minimum distance: any move with the button held drags the selected rows.
    if (!(e->buttons() & Qt::LeftButton) || !itemAt(e->position().toPoint()) || context->selection.isEmpty())
        return;
    const QList<PTimeline *> selected = context->selection;
    // One band of 20 pixels for each selected item, so three items give a picture of 200 by 60. An
    // item without a row leaves its band empty.
    QPixmap picture(200, kRowHeight * int(selected.size()));
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the picture is handed to the drag.
        QPainter p(&picture);
        for (int k = 0; k < selected.size(); ++k) {
            QTreeWidgetItem *row = rowOf(selected.at(k));
            if (!row)
                continue;
            row->icon(kNameColumn).paint(&p, QRect(10, kRowHeight * k, kRowHeight, kRowHeight));
            p.setPen(palette().color(QPalette::Text));
            p.drawText(QRect(30, kRowHeight * k, 170, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       row->text(kNameColumn));
        }
    }
    auto *drag = new QDrag(this);
    drag->setMimeData(new QMimeData);
    drag->setPixmap(picture);
    // Blocks until the button is released, and dropEvent runs inside this call. Items may have
    // moved afterwards, so the list copied above must not be relied on from here.
    drag->exec(Qt::MoveAction);
    drag->deleteLater();
}

void PTimelineTree::dragEnterEvent(QDragEnterEvent *e)
{
    // Only our own rows travel; their data is the selection, not the drag's.
    if (e->source() == this)
        e->acceptProposedAction();
    else
        e->ignore();
}

bool PTimelineTree::dropZone(const QPoint &position, QTreeWidgetItem *&row, bool &upper, bool &middle) const
{
    // Without a row under the position, the two flags keep the values the caller gave them.
    row = itemAt(position);
    if (!row)
        return false;
    const QRect r = visualItemRect(row);
    const int h = r.height() > 0 ? r.height() : kRowHeight;
    const int c = position.y() - r.top();
    // The two flags overlap. In a row 20 high, an offset of 3 is upper only, 8 is upper and
    // middle, 12 is middle only, and 17 is neither. The middle counts only for dropping into a
    // folder; otherwise the half decides between above and below.
    upper = c < h / 2;
    middle = c >= 0.3 * h && c <= h - 0.3 * h;
    return true;
}

void PTimelineTree::hideDropIndicator()
{
    indicatorShown = false;
    viewport()->update();
}

void PTimelineTree::dragMoveEvent(QDragMoveEvent *e)
{
    QTreeWidgetItem *row = nullptr;
    bool upper = false, middle = false;
    if (!dropZone(e->position().toPoint(), row, upper, middle)) {
        hideDropIndicator();
        // Empty space accepts the drag, because a drop there goes to the root.
        e->accept();
        return;
    }
    PTimeline *target = timelineOfRow(row);
    int folderCount = 0, animationCount = 0;
    for (PTimeline *item : context->selection)
        (item->kind() == PTimeline::FolderKind ? folderCount : animationCount)++;
    // Folders and animations can't be dragged together, since they are numbered separately.
    // Folders alone also need a target that accepts each of them.
    bool refused = folderCount > 0 && animationCount > 0;
    if (!refused && folderCount > 0) {
        for (PTimeline *item : context->selection)
            refused = refused || !target || !target->accepts(item);
    }
    if (refused) {
        hideDropIndicator();
        e->ignore();
        return;
    }
    upperHalf = upper;
    middleZone = middle;
    if (middle && target && target->kind() == PTimeline::FolderKind) {
        indicatorShown = false; // into the folder
    } else {
        // The marker is indented by 20 pixels per level, so a top-level row gets 20 and its child
        // 40. This shows in which folder the items will land.
        int depth = 1;
        for (QTreeWidgetItem *up = row->parent(); up; up = up->parent())
            ++depth;
        const QRect r = visualItemRect(row);
        indicatorShown = true;
        indicatorPosition = QPoint(20 * depth, upper ? r.top() : r.top() + r.height());
    }
    viewport()->update();
    e->accept();
}

void PTimelineTree::dragLeaveEvent(QDragLeaveEvent *e)
{
    hideDropIndicator();
    e->ignore();
}

void PTimelineTree::dropEvent(QDropEvent *e)
{
    hideDropIndicator();
    QTreeWidgetItem *row = nullptr;
    // The halves seen during the last drag move are the starting values; dropZone replaces them if
    // the drop is on a row.
    bool upper = upperHalf, middle = middleZone;
    const bool onRow = dropZone(e->position().toPoint(), row, upper, middle);
    PTimeline *target = onRow ? timelineOfRow(row) : nullptr;
    if (!target)
        target = context->root;

    // The same refusals as while dragging: nothing of a refused drop may move.
    int folderCount = 0, animationCount = 0;
    for (PTimeline *item : context->selection)
        (item->kind() == PTimeline::FolderKind ? folderCount : animationCount)++;
    bool refused = folderCount > 0 && animationCount > 0;
    for (PTimeline *item : context->selection)
        refused = refused || (item->kind() == PTimeline::FolderKind && !target->accepts(item));
    if (refused) {
        e->ignore();
        return;
    }

    const bool targetIsFolder = target->kind() == PTimeline::FolderKind;
    // The target's id is the starting number for folders dropped beside it, so it has to exist
    // before orderOf reads it.
    if (targetIsFolder)
        assignId(static_cast<PFolderTimeline *>(target));
    int base = orderOf(target);
    PFolderTimeline *targetParent = target->parent() ? target->parent() : context->root;
    const QList<PTimeline *> selected = context->selection;
    // Works through the copied selection in order. The numbers are set before an animation is
    // moved, and registration and box updates follow each item's move.
    for (PTimeline *moved : selected) {
        if (moved == target)
            continue;
        const QString formerPath = folderPathOf(moved->parent());
        if (moved->kind() == PTimeline::FolderKind) {
            auto *folder = static_cast<PFolderTimeline *>(moved);
            if (onRow && middle && targetIsFolder) {
                // A folder dropped into another takes the next free id. As that is normally the
                // largest, it appears first among its new siblings.
                folder->setId(nextFolderId++);
                target->adopt(folder);
                setSortKey(folder);
                updateFolderCheckState(formerPath);
                continue;
            }
            // Above means a larger number. Dropped on the upper half of folder 7, a folder becomes
            // 8, on the lower half 6. The base carries over to the next selected folder.
            base += upper ? 1 : -1;
            folder->setId(base);
            if (folder->parent() != target->parent()) {
                targetParent->adopt(folder);
                updateFolderCheckState(formerPath);
            }
            if (target->parent() && onRow) {
                renumberNeighbours(folder, row, upper, base, target->parent(), Folders);
                keepNumbersPositive(target->parent(), Folders);
            }
            setSortKey(folder);
            if (folder->parent())
                registerTimeline(folder, folder->parent()->name());
            continue;
        }
        if (!targetIsFolder) {
            base += upper ? 1 : -1;
            setOrder(moved, base);
            if (target->parent() && onRow) {
                renumberNeighbours(moved, row, upper, base, target->parent(), Animations);
                keepNumbersPositive(target->parent(), Animations);
            }
            setSortKey(moved);
        } else if (moved->parent() != target->parent() && onRow) {
            // The animation keeps its own number when it goes into a folder, and the rows around
            // the drop are numbered from that.
            renumberNeighbours(moved, row, upper, orderOf(moved), static_cast<PFolderTimeline *>(target), Animations);
            keepNumbersPositive(static_cast<PFolderTimeline *>(target), Animations);
        }
        target->adopt(moved);
        updateFolderCheckState(formerPath);
    }
    e->accept();
    // Qt's selection may have changed while rows were taken out and put back, so it is copied to
    // the context again.
    syncSelectionFromTree();
    // Qt's item view only finishes its drag state here: the rows were moved above.
    QTreeView::dropEvent(e);
    e->accept();
}

void PTimelineTree::renumberNeighbours(PTimeline *moved, QTreeWidgetItem *dropRow, bool upward, int base,
                                       PFolderTimeline *folder, RenumberKind kind)
{
    std::vector<PTimeline *> renumbered;
    // Two walks start at the drop row, which itself keeps its number. With the target at 7 and the
    // item dropped above it as 8, the rows above become 9, 10 and so on, and those below, counted
    // from 7, become 6, 5 and so on.
    renumberWalk(moved, dropRow, upward, base, folder, kind, renumbered);
    renumberWalk(moved, dropRow, !upward, upward ? base - 1 : base + 1, folder, kind, renumbered);
    // Keys are written only after both walks. Writing one re-sorts the rows, which would change
    // what itemAbove and itemBelow return during a walk.
    for (PTimeline *item : renumbered) {
        setSortKey(item);
        if (item->kind() == PTimeline::FolderKind && item->parent())
            registerTimeline(item, item->parent()->name());
    }
}

void PTimelineTree::renumberWalk(PTimeline *moved, QTreeWidgetItem *dropRow, bool upward, int base,
                                 PFolderTimeline *folder, RenumberKind kind, std::vector<PTimeline *> &renumbered)
{
    const int step = upward ? 1 : -1;
    int k = 1;
    for (QTreeWidgetItem *row = upward ? itemAbove(dropRow) : itemBelow(dropRow); row;
         row = upward ? itemAbove(row) : itemBelow(row)) {
        PTimeline *item = timelineOfRow(row);
        // Rows are followed as they appear on screen, so the walk ends at the first row with
        // another parent, including one inside an expanded sibling folder.
        if (!item || item->parent() != folder)
            break;
        if (item == moved)
            continue;
        const bool isFolder = item->kind() == PTimeline::FolderKind;
        // Folders stand above all animations, so a folder marks the end of the animations. When
        // folders are numbered, animations in between are passed over without using up a number.
        if (kind == Animations && isFolder)
            break;
        if (kind == Folders && !isFolder)
            continue;
        setOrder(item, base + k * step);
        ++k;
        renumbered.push_back(item);
    }
}

void PTimelineTree::keepNumbersPositive(PFolderTimeline *folder, RenumberKind kind)
{
    if (!folder)
        return;
    // Numbers below 1 would sort wrongly as text (and a folder id of 0 means none): the
    // folder's rows of that kind are numbered afresh, keeping their order.
    std::vector<PTimeline *> members;
    bool tooLow = false;
    for (PTimeline *child : folder->children()) {
        // Takes only the folder's direct children of the wanted kind; the other kind keeps its
        // numbers.
        if ((child->kind() == PTimeline::FolderKind) != (kind == Folders))
            continue;
        members.push_back(child);
        tooLow = tooLow || orderOf(child) < 1;
    }
    if (!tooLow)
        return;
    // Sorted from the lowest number up, so the highest row again gets the highest number. Orders
    // of 0, 1 and 2 become 100000, 100001 and 100002. Items with equal numbers stay in the order
    // of the child list.
    std::stable_sort(members.begin(), members.end(),
                     [this](const PTimeline *a, const PTimeline *b) { return orderOf(a) < orderOf(b); });
    int number = kFirstNumber;
    for (PTimeline *item : members) {
        setOrder(item, number++);
        setSortKey(item);
    }
}
