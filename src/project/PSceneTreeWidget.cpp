/*
 * Shows the scene's nodes as rows and turns drags over them into changes of the scene model. The
 * mouse handlers start a node move or an animation copy; the hover and drop handlers sort incoming
 * data by MIME format and pass material and colour drags on as signals. Both dragMoveEvent and
 * dropEvent go through the same prepare methods, which decide whether the place is allowed and
 * leave the result in dropTarget and dropPredecessor. paintEvent draws the marker from these two
 * members and moveNodes reads them, so they must be set before a move and cleared after it. Model
 * and rows are changed side by side, with undo records grouped around each drop.
 */
#include "PSceneTreeWidget.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "PUndo.h"
#include "PSceneTreeWidgetItem.h"

#include <QApplication>
#include <QCheckBox>
#include <QDataStream>
#include <QDebug>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <functional>

namespace {

// The node format carries the identities of the dragged rows. The two animation formats carry no
// bytes: the format name alone tells a copy from a link, and the clip itself waits on the scene
// model's clipboard.
const QString nodeMoveFormat = QStringLiteral("DRAG_NODE_MOVE");
const QString animationCopyFormat = QStringLiteral("DRAG_ANIMATION_NODE_COPY");
const QString animationLinkFormat = QStringLiteral("DRAG_ANIMATION_NODE_LINK");
const QString libraryMaterialFormat = QStringLiteral("prismel/material-data");
const QString sceneMaterialFormat = QStringLiteral("prismel/inproject-material-data");
const QString colorFormat = QStringLiteral("prismel/pcolor");

bool isMaterialDrag(const QMimeData *data)
{
    return data->hasFormat(libraryMaterialFormat) || data->hasFormat(sceneMaterialFormat);
}

bool isAnimationDrag(const QMimeData *data)
{
    return data->hasFormat(animationCopyFormat) || data->hasFormat(animationLinkFormat);
}

// A camera, or an animation a camera carries.
bool cameraTypeNode(const PNode *node)
{
    // Just the direct parent is looked at, so an animation counts as camera type when it hangs on
    // the camera itself, not when it lies deeper.
    return node->kind == PNode::Camera ||
           (node->kind == PNode::Animation && node->parent && node->parent->kind == PNode::Camera);
}

// A target row counts as a camera when it or a row above it holds a camera.
bool cameraTypeRow(const QTreeWidgetItem *row)
{
    // The cast is unchecked, so every row of this tree has to be a PSceneTreeWidgetItem. A null
    // row gives false.
    for (; row; row = row->parent())
        if (auto *r = static_cast<const PSceneTreeWidgetItem *>(row); r->node() && r->node()->kind == PNode::Camera)
            return true;
    return false;
}

// Rows whose node keeps its place in a group: dropping onto them puts nodes after them.
bool leafKind(const PNode *node)
{
    // computeDropMarker relies on this list: a kind that is missing here can receive nodes inside
    // it.
    return node->kind == PNode::Object || node->kind == PNode::Animation || node->kind == PNode::Light ||
           node->kind == PNode::Instance;
}

// Null for a top-level row; callers use that to notice that there is no parent to drop into.
PSceneTreeWidgetItem *parentRowOf(const QTreeWidgetItem *row)
{
    return static_cast<PSceneTreeWidgetItem *>(row->parent());
}

// The child of `parent` that `node` is, or lies below; null when neither.
PNode *childStandingFor(PNode *parent, PNode *node)
{
    // The walk starts at the node itself, so a direct child is its own answer. With A under
    // `parent` and B under A, B gives A.
    for (PNode *n = node; n; n = n->parent)
        if (n->parent == parent)
            return n;
    return nullptr;
}

// Where a row for `moved` goes among the rows under `parentRow`, which stands for `parent`:
// before the first row that stands for a child after `moved`.
int rowIndexFor(QTreeWidgetItem *parentRow, PNode *parent, PNode *moved)
{
    // Row numbers and child numbers can differ, since a row may stand for a deeper node or have no
    // node, so positions are compared in the model's list. With children A, M, B and rows A, B,
    // the row for M gets index 1: A lies before M, B is the first after it. If no row stands for a
    // later child, the new row goes last.
    const auto &children = parent->children;
    const auto at = std::find(children.begin(), children.end(), moved);
    const auto position = [&](PNode *child) { return std::find(children.begin(), children.end(), child) - children.begin(); };
    for (int i = 0; i < parentRow->childCount(); ++i) {
        auto *row = static_cast<PSceneTreeWidgetItem *>(parentRow->child(i));
        PNode *child = row->node() ? childStandingFor(parent, row->node()) : nullptr;
        if (child && position(child) > at - children.begin())
            return i;
    }
    return parentRow->childCount();
}

// The scene's animation node of an engine item: the clipboard holds a copy of the node, not
// the node with the row.
PNode *animationNodeOf(PSceneModel *model, const orvGroup_item *item)
{
    // A std::function, because the lambda has to call itself. The search goes depth first and
    // compares engine item pointers, not names or contents.
    std::function<PNode *(PNode *)> find = [&](PNode *n) -> PNode * {
        if (n->kind == PNode::Animation && n->item == item)
            return n;
        for (PNode *child : n->children)
            if (PNode *found = find(child))
                return found;
        return nullptr;
    };
    // Without this check a null item would match the first animation node that has no engine item.
    if (!item)
        return nullptr;
    for (const auto *list : {&model->topNodes, &model->cameraNodes})
        for (PNode *n : *list)
            if (PNode *found = find(n))
                return found;
    return nullptr;
}

} // namespace

PSceneTreeWidget::PSceneTreeWidget(PContext *hub) : QTreeWidget(nullptr), hub(hub)
{
    // Column 0 holds the part's icon and name, column 1 the name of its material, which
    // setMaterialNameBelow rewrites.
    setColumnCount(2);
    setHeaderLabels({tr("Parts"), tr("Materials")});
    header()->show();
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
    setColumnWidth(0, 250);
    setAcceptDrops(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setIndentation(10);
    // In milliseconds: a collapsed row opens after the pointer has rested on it this long during a
    // drag, so that its children can be reached as targets.
    setAutoExpandDelay(200);
    setAutoScroll(true);
    setAlternatingRowColors(true);
    // The tree draws its own marker of where a node would land.
    setDropIndicatorShown(false);
    // A press on one of several selected rows keeps them selected, so that all of them drag.
    setDragEnabled(true);
    setStyleSheet(QStringLiteral(
        "QTreeView::branch:has-siblings:!adjoins-item { border-image: url(:ui/vline.png) 0; }"
        "QTreeView::branch:has-siblings:adjoins-item { border-image: url(:ui/branch-more.png) 0; }"
        "QTreeView::branch:!has-children:!has-siblings:adjoins-item { border-image: url(:ui/branch-end.png) 0; }"
        "QTreeView::branch:has-children:!has-siblings:closed, QTreeView::branch:closed:has-children:has-siblings"
        " { border-image: none; image: url(:ui/branch-closed.png); }"
        "QTreeView::branch:open:has-children:!has-siblings, QTreeView::branch:open:has-children:has-siblings"
        " { border-image: none; image: url(:ui/branch-open.png); }"
        "QTreeView::item:selected { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
        " stop: 0 #b0c9f1, stop: 1 #7f9ed1); color: white; }"));
}

PSceneTreeWidgetItem *PSceneTreeWidget::rowAt(const QPoint &viewportPosition) const
{
    // Null when the position is over empty space, so callers have to check before using the row.
    return dynamic_cast<PSceneTreeWidgetItem *>(itemAt(viewportPosition));
}

PSceneTreeWidgetItem *PSceneTreeWidget::currentRow() const
{
    return dynamic_cast<PSceneTreeWidgetItem *>(currentItem());
}

QList<PSceneTreeWidgetItem *> PSceneTreeWidget::selectedRows() const
{
    // The view promises no top-to-bottom order here; moveNodes sorts the rows itself before it
    // moves them.
    QList<PSceneTreeWidgetItem *> rows;
    for (QTreeWidgetItem *item : selectedItems())
        if (auto *row = dynamic_cast<PSceneTreeWidgetItem *>(item))
            rows.append(row);
    return rows;
}

void PSceneTreeWidget::collapseRecursively(QTreeWidgetItem *row)
{
    if (!row)
        return;
    row->setExpanded(false);
    for (int i = 0; i < row->childCount(); ++i)
        collapseRecursively(row->child(i));
}

void PSceneTreeWidget::expandRecursively(QTreeWidgetItem *row)
{
    if (!row)
        return;
    row->setExpanded(true);
    for (int i = 0; i < row->childCount(); ++i)
        expandRecursively(row->child(i));
}

bool PSceneTreeWidget::isBelow(const QTreeWidgetItem *row, const QTreeWidgetItem *ancestor)
{
    if (!row || !ancestor)
        return false;
    // Strict: the search starts at the parent, so a row is not below itself. startNodeDrag tests
    // each row against a list that contains that row too and would drop every row otherwise.
    for (const QTreeWidgetItem *up = row->parent(); up; up = up->parent())
        if (up == ancestor)
            return true;
    return false;
}

void PSceneTreeWidget::setMaterialNameBelow(QTreeWidgetItem *row, int materialId, const QString &name)
{
    // The given row keeps its own text. The descent goes on below rows that do not match, since a
    // child may use the material when its parent does not.
    for (int i = 0; i < row->childCount(); ++i) {
        auto *child = static_cast<PSceneTreeWidgetItem *>(row->child(i));
        if (child->node() && child->node()->mat_id == materialId)
            child->setText(1, name);
        setMaterialNameBelow(child, materialId, name);
    }
}

void PSceneTreeWidget::hideRemovedRows(QTreeWidgetItem *row)
{
    auto *r = static_cast<PSceneTreeWidgetItem *>(row);
    // A hidden row takes its whole subtree out of sight, so there is no need to go further down.
    // Rows without a node stay visible and their children are still checked. Nothing is shown
    // again here.
    if (r->node() && (r->node()->del || !r->node()->shown)) {
        r->setHidden(true);
        return;
    }
    for (int i = 0; i < row->childCount(); ++i)
        hideRemovedRows(row->child(i));
}

void PSceneTreeWidget::collectRows(QTreeWidgetItem *row, std::set<QTreeWidgetItem *> &out)
{
    if (!row)
        return;
    // The row itself is part of the result, and a null row adds nothing. Rows already in the set
    // stay, so several subtrees can be gathered in one set.
    out.insert(row);
    for (int i = 0; i < row->childCount(); ++i)
        collectRows(row->child(i), out);
}

bool PSceneTreeWidget::confirmHierarchyChange(QWidget *parent)
{
    // With no configuration, or with the warning turned off, the change counts as confirmed and no
    // dialog appears.
    PConfigurationContext *config = hub ? hub->configuration : nullptr;
    if (!config || !config->warning_change_scene_hierarchy)
        return true;
    QMessageBox box(parent ? parent : this);
    box.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    box.setWindowTitle(tr("Change Scene Hierarchy"));
    box.setIcon(QMessageBox::Warning);
    box.setText(tr("You are about to make changes to the scene hierarchy.\nThis will break update geometry and live "
                   "linking.\nDo you wish to continue?"));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // The button exists only after setStandardButtons has created it, so the order of these two
    // calls matters.
    box.button(QMessageBox::Ok)->setText(tr("Continue"));
    auto *dontAsk = new QCheckBox(tr("Do not show this message again"), &box);
    box.setCheckBox(dontAsk);
    // Asked as a dialog, so that an answering script can tick the box as a user would.
    if (PModalDialogs::exec(static_cast<QDialog &>(box)) != QMessageBox::Ok)
        return false;
    // Reached only when the user continues. Ticking the box and then cancelling leaves the warning
    // on.
    config->warning_change_scene_hierarchy = !dontAsk->isChecked();
    return true;
}

void PSceneTreeWidget::contextMenuEvent(QContextMenuEvent *event)
{
    emit popupMenu(event);
}

// ---- mouse and starting drags -------------------------------------------------------------

void PSceneTreeWidget::mousePressEvent(QMouseEvent *event)
{
    // Remembers where a drag might begin, in viewport coordinates. mouseMoveEvent measures the
    // distance from here and takes the dragged row from here as well.
    if (event->button() == Qt::LeftButton) {
        leftButtonDown = true;
        pressPosition = event->position().toPoint();
    }
    QTreeWidget::mousePressEvent(event);
}

void PSceneTreeWidget::mouseReleaseEvent(QMouseEvent *event)
{
    leftButtonDown = false;
    QTreeWidget::mouseReleaseEvent(event);
}

void PSceneTreeWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (PSceneTreeWidgetItem *row = rowAt(event->position().toPoint()))
        emit itemDoubleClick(row);
    QTreeWidget::mouseDoubleClickEvent(event);
}

QList<PSceneTreeWidgetItem *> PSceneTreeWidget::draggedRows(PSceneTreeWidgetItem *underMouse) const
{
    // The view's selection comes first, then rows of nodes selected in the scene that belong to
    // this tree and are not in the list yet. The row under the mouse counts only when both are
    // empty.
    QList<PSceneTreeWidgetItem *> rows = selectedRows();
    if (hub && hub->selection)
        for (PNode *node : hub->selection->selected())
            if (node->treeItem && node->treeItem->treeWidget() == this && !rows.contains(node->treeItem))
                rows.append(node->treeItem);
    if (rows.isEmpty() && underMouse)
        rows.append(underMouse);
    return rows;
}

void PSceneTreeWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    // A click that trembles is still a click.
    if (!leftButtonDown || (position - pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    // The drag takes the button's release: the next move is not a drag of its own.
    leftButtonDown = false;
    // The row is looked up at the press position, because by now the pointer has moved at least
    // the drag distance and may be over a neighbour.
    const QList<PSceneTreeWidgetItem *> rows = draggedRows(rowAt(pressPosition));
    if (rows.isEmpty()) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Compared for equality, so a further key such as Shift makes both tests fail and the drag
    // becomes a plain node move.
    const bool alt = modifiers == Qt::AltModifier;
    const bool altControl = modifiers == (Qt::AltModifier | Qt::ControlModifier);
    bool started = false;
    // Alt copies an animation and Alt with Control links it, for a single animation row. Several
    // rows, or a row of another kind, fall through to a node move even with these keys held.
    if ((alt || altControl) && rows.size() == 1 && rows.front()->node() &&
        rows.front()->node()->kind == PNode::Animation)
        started = startAnimationDrag(rows.front(), altControl);
    else
        started = startNodeDrag(rows);
    // The base class sees the move only when no drag ran. After a drag its state is reset by hand,
    // since the release that would normally end the interaction went to the drag.
    if (!started)
        QTreeWidget::mouseMoveEvent(event);
    else
        setState(NoState);
}

PSceneTreeWidget::DragLoop &PSceneTreeWidget::dragLoop()
{
    // One loop shared by all trees, created on first use. It is empty until setDragLoop fills it,
    // and setting an empty function brings the real drag back.
    static DragLoop loop;
    return loop;
}

void PSceneTreeWidget::setDragLoop(DragLoop loop)
{
    dragLoop() = std::move(loop);
}

Qt::DropAction PSceneTreeWidget::execDrag(QDrag *drag, Qt::DropAction action)
{
    // A replacement loop must finish the drag before it returns, because startNodeDrag forgets its
    // data right afterwards. QDrag::exec sees to the deletion of the drag object itself; with a
    // replacement loop it has to be scheduled here.
    if (dragLoop()) {
        const Qt::DropAction result = dragLoop()(drag, action);
        drag->deleteLater();
        return result;
    }
    return drag->exec(action);
}

QPixmap PSceneTreeWidget::dragPicture(const QList<PSceneTreeWidgetItem *> &rows) const
{
    // At most 20 rows are drawn, each 20 pixels high: 3 rows give a picture of 200 by 60, 35 rows
    // one of 200 by 400. The lower bound of one row avoids a pixmap of no height.
    const int shown = std::min<int>(int(rows.size()), 20);
    QPixmap picture(200, 20 * std::max(shown, 1));
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(palette().color(QPalette::Text));
    for (int i = 0; i < shown; ++i) {
        const int top = 20 * i;
        rows[i]->icon(0).paint(&painter, QRect(0, top, 20, 20));
        painter.drawText(QRect(20, top, 180, 20), Qt::AlignLeft | Qt::AlignVCenter, rows[i]->text(0));
    }
    return picture;
}

bool PSceneTreeWidget::startAnimationDrag(PSceneTreeWidgetItem *row, bool linked)
{
    // The copy has to succeed before the drag starts, since the drop reads the clip from the
    // model's clipboard and not from the drag.
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    if (!model || !model->copyAnimationToClipboard(row->node())) {
        qDebug() << "Failed to copy animation node. Drag is cancelled.";
        return false;
    }
    // The drag takes ownership of the data in setMimeData, so it is not deleted here.
    auto *data = new QMimeData;
    data->setData(linked ? animationLinkFormat : animationCopyFormat, QByteArray());
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(dragPicture({row}));
    execDrag(drag, Qt::CopyAction);
    return true;
}

bool PSceneTreeWidget::startNodeDrag(QList<PSceneTreeWidgetItem *> rows)
{
    // A row below another dragged row moves with it.
    QList<PSceneTreeWidgetItem *> kept;
    for (PSceneTreeWidgetItem *row : rows)
        if (std::none_of(rows.begin(), rows.end(), [row](const PSceneTreeWidgetItem *other) { return isBelow(row, other); }))
            kept.append(row);
    bool cameraType = false, otherType = false;
    for (PSceneTreeWidgetItem *row : kept) {
        // Rows without a node pass here unchecked, but rowsOfOwnDrag later turns down a whole list
        // that contains one.
        if (!row->node())
            continue;
        if (!row->parent()) {
            qDebug() << "Cannot move any items without parents in the hierarchy.";
            return false;
        }
        (cameraTypeNode(row->node()) ? cameraType : otherType) = true;
    }
    // Camera nodes and scene nodes may not travel together, so prepareNodeMove can judge the whole
    // drag by a single flag.
    if (cameraType && otherType) {
        qDebug() << "Can only move nodes of the same type";
        return false;
    }
    QByteArray payload;
    {
        // The block ends the stream before the payload is handed over. The stream version has to
        // match the one in rowsOfOwnDrag, or the identities would not be read back reliably.
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_8);
        for (PSceneTreeWidgetItem *row : kept)
            out << row->identity();
    }
    auto *data = new QMimeData;
    data->setData(nodeMoveFormat, payload);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(dragPicture(kept));
    // Marks the drag as this tree's own while it runs. It is reset at once afterwards, since the
    // data goes away with the drag and a later object could get the same address.
    ownDragData = data;
    execDrag(drag, Qt::MoveAction);
    ownDragData = nullptr;
    // True means that a drag took place, whatever came of it; the caller then keeps the mouse move
    // from the base class.
    return true;
}

// ---- hovering -----------------------------------------------------------------------------

void PSceneTreeWidget::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering is decided by format alone. Whether a certain row will take the data is decided
    // anew at each move.
    const QMimeData *data = event->mimeData();
    if (isMaterialDrag(data) || data->hasFormat(colorFormat) || data->hasFormat(nodeMoveFormat) || isAnimationDrag(data))
        event->accept();
    else
        event->ignore();
}

void PSceneTreeWidget::dragLeaveEvent(QDragLeaveEvent *event)
{
    stopAutoScroll();
    clearDropMarker(true);
    event->accept();
}

QList<PSceneTreeWidgetItem *> PSceneTreeWidget::rowsOfOwnDrag(const QMimeData *data) const
{
    // Only the drag this tree runs names rows of this process; anything else is outside data.
    if (!data || data != ownDragData)
        return {};
    QByteArray payload = data->data(nodeMoveFormat);
    QDataStream in(&payload, QIODevice::ReadOnly);
    in.setVersion(QDataStream::Qt_4_8);
    // All or nothing: a short read, an unknown identity, a row of another tree, a row without a
    // node or a duplicate empties the result, and callers treat an empty list as a refusal.
    QList<PSceneTreeWidgetItem *> rows;
    while (!in.atEnd()) {
        qint64 identity = 0;
        in >> identity;
        PSceneTreeWidgetItem *row = in.status() == QDataStream::Ok ? PSceneTreeWidgetItem::fromIdentity(identity) : nullptr;
        if (!row || row->treeWidget() != this || !row->node() || rows.contains(row))
            return {};
        rows.append(row);
    }
    return rows;
}

void PSceneTreeWidget::computeDropMarker(PSceneTreeWidgetItem *row, const QPoint &position)
{
    // The first assumption is a drop into the row; a set predecessor means a drop after that row
    // under its parent. For a top-level row the parent is null, which prepareNodeMove refuses.
    // animationsOnly has to be set before this runs.
    dropTarget = row;
    dropPredecessor = nullptr;
    if (PNode *node = row->node()) {
        // Animations alone may go into a node of another kind, even one that leafKind lists. On an
        // animation row they land after it.
        if (animationsOnly && node->kind != PNode::Animation)
            return;
        if (leafKind(node)) {
            dropTarget = parentRowOf(row);
            dropPredecessor = row;
            return;
        }
    }
    const QRect rect = visualItemRect(row);
    // The upper 60 percent of a row means into it, the rest after it: on a row 20 pixels high, 5
    // pixels down goes into it and 15 goes after it. An expanded row always takes the drop inside,
    // because the place right below it belongs to its first child.
    if (position.y() - rect.top() < 0.6 * rect.height() || row->isExpanded())
        return;
    dropTarget = parentRowOf(row);
    dropPredecessor = row;
}

void PSceneTreeWidget::clearDropMarker(bool repaint)
{
    const bool shown = dropTarget || dropPredecessor;
    dropTarget = dropPredecessor = nullptr;
    if (shown && repaint)
        viewport()->update();
}

bool PSceneTreeWidget::prepareNodeMove(const QMimeData *data, const QPoint &position, QList<PSceneTreeWidgetItem *> &rows)
{
    // Fills `rows` and sets animationsOnly and the drop marker for the caller. Each refusal clears
    // the marker, so no old target is left for painting or moving.
    PSceneTreeWidgetItem *under = rowAt(position);
    rows = rowsOfOwnDrag(data);
    if (!under || !under->node() || rows.isEmpty()) {
        clearDropMarker(true);
        return false;
    }
    animationsOnly = std::all_of(rows.begin(), rows.end(),
                                 [](const PSceneTreeWidgetItem *r) { return r->node()->kind == PNode::Animation; });
    bool cameraDragged = false;
    for (PSceneTreeWidgetItem *row : rows) {
        // A node dropped on itself or into its own subtree would become its own ancestor. Cameras
        // themselves do not move; only their animations pass this test.
        if (under == row || isBelow(under, row) || row->node()->kind == PNode::Camera) {
            clearDropMarker(true);
            return false;
        }
        cameraDragged = cameraDragged || cameraTypeNode(row->node());
    }
    computeDropMarker(under, position);
    PNode *target = dropTarget ? dropTarget->node() : nullptr;
    if (!target) {
        clearDropMarker(true);
        return false;
    }
    // Both sides must agree: a camera's animation stays among cameras, and nothing else may be
    // dropped at or below one.
    if (cameraDragged != cameraTypeRow(dropTarget)) {
        qDebug() << "Cannot mix items of different type.";
        clearDropMarker(true);
        return false;
    }
    // The engine takes children into groups only; a move it refused would leave the mirror
    // and the engine disagreeing.
    if (!target->engineGroup()) {
        clearDropMarker(true);
        return false;
    }
    // One row whose node is not its own transform owner refuses the whole move, not just that row.
    for (PSceneTreeWidgetItem *row : rows)
        if (row->node()->transformOwner() != row->node()) {
            clearDropMarker(true);
            return false;
        }
    viewport()->update();
    return true;
}

bool PSceneTreeWidget::prepareAnimationDrop(const QPoint &position)
{
    PSceneTreeWidgetItem *under = rowAt(position);
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    if (!under || !under->node() || !model) {
        clearDropMarker(true);
        return false;
    }
    // Clears what an earlier node move may have left, as computeDropMarker reads this flag.
    animationsOnly = false;
    computeDropMarker(under, position);
    viewport()->update();
    bool suitsCameras = false, suitsObjects = false;
    if (!model->clipboardAnimationFlags(suitsCameras, suitsObjects)) {
        clearDropMarker(true);
        return false;
    }
    const PNode *node = under->node();
    const bool camera = node->kind == PNode::Camera;
    PNode *clip = model->clipboardAnimation();
    const bool turntable = clip && clip->iconKind() == 10;
    // True for a top-level row and for its direct children, false from the next level down.
    const bool nearTop = !under->parent() || !under->parent()->parent();
    // A camera row needs a clip that suits cameras, any other row one that suits objects. A
    // turntable is further limited to rows near the top.
    const bool accepted = (suitsCameras && camera) || (suitsObjects && !camera && (!turntable || nearTop));
    if (!accepted)
        clearDropMarker(true);
    return accepted;
}

void PSceneTreeWidget::dragMoveEvent(QDragMoveEvent *event)
{
    // The base class comes first because it runs the automatic scrolling and expanding. Its own
    // verdict on the event is replaced below for node and animation drags.
    QTreeWidget::dragMoveEvent(event);
    const QMimeData *data = event->mimeData();
    const QPoint position = event->position().toPoint();
    // For materials and colours this method gives no verdict of its own; the event goes to the
    // receivers of the signal.
    if (isMaterialDrag(data)) {
        emit dragMaterialMove(event);
        return;
    }
    if (data->hasFormat(colorFormat)) {
        emit dragColorMove(event);
        return;
    }
    bool accepted = false;
    if (data->hasFormat(nodeMoveFormat)) {
        QList<PSceneTreeWidgetItem *> rows;
        accepted = prepareNodeMove(data, position, rows);
    } else if (isAnimationDrag(data)) {
        accepted = prepareAnimationDrop(position);
    } else {
        clearDropMarker(true);
    }
    if (accepted) {
        event->setDropAction(data->hasFormat(nodeMoveFormat) ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- dropping -----------------------------------------------------------------------------

void PSceneTreeWidget::dropEvent(QDropEvent *event)
{
    stopAutoScroll();
    const QMimeData *data = event->mimeData();
    const QPoint position = event->position().toPoint();
    if (isMaterialDrag(data)) {
        emit dropMaterial(event);
        clearDropMarker(false);
        return;
    }
    if (data->hasFormat(colorFormat)) {
        emit dropColor(event);
    } else if (data->hasFormat(nodeMoveFormat)) {
        QList<PSceneTreeWidgetItem *> rows;
        // The check is repeated for the drop position and sets the target that moveNodes uses. The
        // user is asked only once the move is known to be possible, and not at all when only
        // animations move.
        if (prepareNodeMove(data, position, rows) && (animationsOnly || confirmHierarchyChange(this))) {
            moveNodes(rows);
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            event->ignore();
        }
    } else if (isAnimationDrag(data)) {
        if (prepareAnimationDrop(position)) {
            dropAnimation(position, data->hasFormat(animationLinkFormat));
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    } else {
        event->ignore();
    }
    // Must come after moveNodes, which reads the target and predecessor that are cleared here.
    clearDropMarker(false);
}

void PSceneTreeWidget::moveNodes(QList<PSceneTreeWidgetItem *> rows)
{
    // Grouped by the parent row in the order the groups first appear, each group in its
    // parent's row order.
    std::vector<QTreeWidgetItem *> parents;
    // Rows B2, A1, B1 give the parents B, A and so the final order B1, B2, A1.
    for (PSceneTreeWidgetItem *row : rows)
        if (std::find(parents.begin(), parents.end(), row->parent()) == parents.end())
            parents.push_back(row->parent());
    QList<PSceneTreeWidgetItem *> ordered;
    for (QTreeWidgetItem *parent : parents) {
        QList<PSceneTreeWidgetItem *> group;
        for (PSceneTreeWidgetItem *row : rows)
            if (row->parent() == parent)
                group.append(row);
        std::sort(group.begin(), group.end(), [parent](const PSceneTreeWidgetItem *a, const PSceneTreeWidgetItem *b) {
            return parent->indexOfChild(const_cast<PSceneTreeWidgetItem *>(a)) <
                   parent->indexOfChild(const_cast<PSceneTreeWidgetItem *>(b));
        });
        ordered += group;
    }

    // Needs a prepareNodeMove that returned true, which guarantees a target row with a node.
    PSceneTreeWidgetItem *targetRow = dropTarget;
    PNode *target = targetRow->node();
    PNode *after = dropPredecessor ? dropPredecessor->node() : nullptr;
    PUndo *undo = hub ? hub->undo : nullptr;
    // Moves of all the rows become one group, closed after the loop.
    if (undo)
        undo->beginGroup();
    for (PSceneTreeWidgetItem *row : ordered) {
        PNode *node = row->node();
        const bool expanded = row->isExpanded();
        PNode *oldParent = node->parent;
        // Recorded before the move, while the old parent and the old neighbour can still be read.
        if (undo && oldParent) {
            PUndo_elem *record = undo->push(PUndo::ReorganizeTree, 0, node);
            record->node = node;
            record->parent = oldParent;
            const auto &siblings = oldParent->children;
            const auto at = std::find(siblings.begin(), siblings.end(), node);
            // The sibling before the node, or null when it was first: among A, B, C, moving B
            // records A and moving A records null.
            record->after = at != siblings.end() && at != siblings.begin() ? *(at - 1) : nullptr;
        }
        QTreeWidgetItem *above = row->parent();
        const int oldIndex = above ? above->indexOfChild(row) : -1;
        // Taken out without being deleted; until it is inserted again nothing but this pointer
        // holds the row. The old index is kept for putting it back if the move is refused.
        if (above)
            above->removeChild(row);
        node->moveTo(target, after);
        if (node->parent != target) {
            // Not moved (the model refused): the row goes back where it was.
            if (above)
                above->insertChild(oldIndex, row);
            continue;
        }
        // The index comes from the model's order after the move, not from the marker, so rows and
        // child list stay in step.
        targetRow->insertChild(rowIndexFor(targetRow, target, node), row);
        row->setExpanded(expanded);
        // The view forgets the expansion of rows that left it; the nodes remember.
        std::function<void(QTreeWidgetItem *)> reopen = [&reopen](QTreeWidgetItem *r) {
            for (int i = 0; i < r->childCount(); ++i) {
                auto *child = static_cast<PSceneTreeWidgetItem *>(r->child(i));
                if (child->node())
                    child->setExpanded(child->node()->isExpanded());
                reopen(child);
            }
        };
        reopen(row);
        // Like expansion, the hidden state belongs to the view and is lost when a row leaves it.
        hideRemovedRows(row);
        scrollToItem(row);
        // The moved nodes keep their order: each follows the one moved before it.
        after = node;
    }
    if (undo)
        undo->endGroup();
}

void PSceneTreeWidget::dropAnimation(const QPoint &position, bool linked)
{
    PSceneTreeWidgetItem *row = rowAt(position);
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    if (!row || !row->node() || !model)
        return;
    PUndo *undo = hub->undo;
    if (undo)
        undo->beginGroup();
    const bool ontoAnimation = row->node()->kind == PNode::Animation;
    // Dropped on an animation, the clip becomes its next sibling; dropped on any other node, it
    // becomes that node's first child.
    PNode *target = ontoAnimation ? row->node()->parent : row->node();
    PNode *clip = model->clipboardAnimation();
    // Looked up before pasting, so that the search cannot come upon the new node.
    PNode *source = clip ? animationNodeOf(model, clip->item) : nullptr;
    PNode *pasted = target ? model->pasteAnimation(target, linked, false) : nullptr;
    // A missing target ends here too. The undo group is already open and has to be closed on this
    // way out as well.
    if (!pasted) {
        qDebug() << "Pasted animation node is NULL?!?";
        if (undo)
            undo->endGroup();
        return;
    }
    auto &children = target->children;
    // The pasted node is taken out of wherever the paste put it and inserted at the wanted place.
    // With children X, Y, P and a drop on X, the list becomes X, Y and then X, P, Y.
    children.erase(std::remove(children.begin(), children.end(), pasted), children.end());
    PSceneTreeWidgetItem *parentRow = nullptr;
    int rowIndex = 0;
    if (ontoAnimation) {
        const auto at = std::find(children.begin(), children.end(), row->node());
        children.insert(at == children.end() ? children.end() : at + 1, pasted);
        parentRow = parentRowOf(row);
        rowIndex = parentRow ? parentRow->indexOfChild(row) + 1 : 0;
    } else {
        children.insert(children.begin(), pasted);
        parentRow = row;
    }
    // Called once the list has its final order.
    target->relinkChildren(0);
    if (parentRow) {
        // Created without a parent, because it must go to a given index; insertChild then makes
        // the parent row its owner.
        auto *newRow = new PSceneTreeWidgetItem(nullptr, pasted);
        parentRow->insertChild(rowIndex, newRow);
        parentRow->setExpanded(true);
        parentRow->setSelected(true);
    }
    if (undo)
        undo->endGroup();
    // Being linked can change the source's icon, so it is worked out again for the row that was
    // copied from.
    if (linked && source && source->treeItem)
        setTreeItemIconQuietly(source->treeItem, PSceneTreeWidgetItem::nodeIcon(source));
}

// ---- the drop marker ----------------------------------------------------------------------

void PSceneTreeWidget::paintEvent(QPaintEvent *event)
{
    // The tree is painted first, so that the marker lies on top of the rows.
    QTreeWidget::paintEvent(event);
    if (!dropTarget)
        return;
    QPainter painter(viewport());
    const QColor colour = palette().color(QPalette::Highlight);
    painter.setPen(colour);
    // A line with a dot below the predecessor means after this row; a frame around the target
    // means into it. With a left edge at 50, the line starts at 40 and the dot fills 40 to 50, in
    // the space left of the row.
    if (dropPredecessor) {
        const QRect rect = visualItemRect(dropPredecessor);
        const int y = rect.bottom();
        painter.drawLine(rect.left() - 10, y, rect.right(), y);
        painter.setBrush(colour);
        painter.drawEllipse(QRect(rect.left() - 10, y - 5, 10, 10));
    } else {
        const QRect rect = visualItemRect(dropTarget);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect);
        painter.setBrush(colour);
        painter.drawEllipse(QRect(rect.left() - 10, rect.center().y() - 5, 10, 10));
    }
}
