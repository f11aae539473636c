/*
 * Turns the nodes of the scene model into tree rows and carries edits both ways: a click on a row
 * or its box reaches the nodes and the application selection, and signals from the hub's objects
 * come back to the rows. Since both directions use the same tree signals, connectChanged and
 * connectSelection cut them while code, not the user, alters rows. A rebuild waits until the page
 * is visible. Filtering runs in two steps: rows are shown or hidden at once, and the matches are
 * selected when the timer fires. Objects reached through the hub may be null and are tested before
 * use.
 */
#include "PScenePage.h"

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "PSceneTreeWidget.h"
#include "PSceneTreeWidgetItem.h"
#include "PSelection.h"
#include "PUndo.h"
#include "project/PProjectMaterialModel.h"
#include "project/PPropertiesTab.h"
#include "timeline/PTimelineContext.h"
#include "widgets/PSearchLineEdit.h"
#include "widgets/PSplitter.h"


#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The constructor reads the splitter state under this key and the destructor writes it, so a
// changed key loses the stored split.
const char *const splitterKey = "PScenePage.splitter";

} // namespace

// Builds the widgets, then makes the connections. No rows are made here: models and cameras stay
// null until the first buildTree, and slots that need them test for that.
PScenePage::PScenePage(PProjectMaterialModel *materialModel) : QWidget(nullptr), hub(PContext::instance())
{
    tree = new PSceneTreeWidget(hub);
    properties = new PPropertiesTab(materialModel);

    auto *bar = new QToolBar;
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    bar->addWidget(new QLabel(tr("Filter") + QLatin1Char(':')));
    search = new PSearchLineEdit;
    bar->addWidget(search);
    auto *filterButton = new QToolButton;
    filterButton->setFixedHeight(20);
    filterButton->setIcon(QIcon(QStringLiteral(":/ui/project/search.png")));
    filterButton->setIconSize(QSize(14, 14));
    filterButton->setPopupMode(QToolButton::InstantPopup);
    menu = new QMenu(tr("Filter"), filterButton);
    menu->addAction(tr("Clear"), search, &QLineEdit::clear);
    menu->addSeparator();
    selectPartsAction = menu->addAction(tr("Select Parts"));
    byPartNamesAction = menu->addAction(tr("Filter by Part Names"));
    byMaterialNamesAction = menu->addAction(tr("Filter by Material Names"));
    // The state is a sum of bits: 1 selects the matches, 2 tests part names, 4 tests material
    // names. Without a configuration it is 3, so matches are selected and part names are tested.
    const int state = hub->configuration ? hub->configuration->filter_state : 3;
    for (QAction *action : {selectPartsAction, byPartNamesAction, byMaterialNamesAction}) {
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, &PScenePage::filterMenuAction);
    }
    // setChecked does not emit triggered, so loading the state here does not run filterMenuAction
    // and leaves the configuration as it is.
    selectPartsAction->setChecked(state & 1);
    byPartNamesAction->setChecked(state & 2);
    byMaterialNamesAction->setChecked(state & 4);
    // At least one of the two name filters has to be ticked; a state of 0 or 1 therefore shows
    // part names as chosen.
    if (!byMaterialNamesAction->isChecked())
        byPartNamesAction->setChecked(true);
    filterButton->setMenu(menu);
    bar->addWidget(filterButton);

    auto *upper = new QWidget;
    auto *upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->addWidget(bar, 0, Qt::AlignTop);
    upperLayout->addWidget(tree);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(upper);
    splitter = new PSplitter;
    splitter->addWidget(scroll);
    splitter->addWidget(properties);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    auto *deleteKey = new QShortcut(QKeySequence::Delete, this);
    // The key acts only while the focus is in this page or one of its children, so Delete pressed
    // elsewhere in the window removes no nodes.
    deleteKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(deleteKey, &QShortcut::activated, this, &PScenePage::deleteAction);

    // The timer has no parent, so the destructor has to delete it.
    matchTimer = new QTimer;
    matchTimer->setSingleShot(true);
    matchTimer->setInterval(500);
    connect(matchTimer, &QTimer::timeout, this, &PScenePage::selectionTimerAction);

    connectChanged(true);
    connectSelection(true);
    connect(tree, &QTreeWidget::itemCollapsed, this, &PScenePage::collapseItem);
    connect(tree, &QTreeWidget::itemExpanded, this, &PScenePage::expandItem);
    connect(tree, &PSceneTreeWidget::itemDoubleClick, this, &PScenePage::itemDoubleClick);
    connect(tree, &PSceneTreeWidget::popupMenu, this, &PScenePage::popupMenu);
    connect(tree, &PSceneTreeWidget::dropMaterial, this, &PScenePage::dropMaterial);
    connect(tree, &PSceneTreeWidget::dragMaterialMove, this, &PScenePage::dragMaterialMove);
    connect(tree, &PSceneTreeWidget::dropColor, this, &PScenePage::dropColor);
    connect(tree, &PSceneTreeWidget::dragColorMove, this, &PScenePage::dragColorMove);
    connect(hub, &PContext::sceneUpdated, this, &PScenePage::sceneUpdated);
    if (hub->cameraContext)
        connect(hub->cameraContext, &PCameraContext::cameraListUpdated, this, &PScenePage::cameraListUpdated);
    if (hub->selection)
        connect(hub->selection, &PSelection::nodesClear, this, &PScenePage::nodesClear);
    // textChanged also fires when code changes the text, so search->clear() in other methods runs
    // the filter with no words and brings the rows back. buildTree blocks the signal for that
    // reason.
    connect(search, &QLineEdit::textChanged, this, &PScenePage::searchTextEdited);
    if (materialModel) {
        connect(materialModel, &PProjectMaterialModel::clearSceneTreeSelection, tree->selectionModel(),
                &QItemSelectionModel::clearSelection);
        connect(materialModel, &PProjectMaterialModel::materialRenamed, this, &PScenePage::materialRenamed);
    }
    // The bus gets the slots by name, as strings, so the compiler does not notice a renamed slot.
    // The destructor repeats the same five pairs; both lists must change together.
    if (PInputContext *bus = hub->inputContext) {
        bus->connectAction(PInput::AnimationDeleted, this, "timelineDeleted");
        bus->connectAction(PInput::AnimationSelected, this, "timelineSelected");
        bus->connectAction(PInput::ShowAnimation, this, "showTimeline");
        bus->connectAction(PInput::SelectObject, this, "selectObject");
        bus->connectAction(PInput::ShowSelectionInTree, this, "showSelectionInTree");
    }
    // The splitter's own state, so that the split between tree and properties persists; it
    // is applied once the page has its size, which would otherwise share the split anew.
    savedSplit = QSettings().value(QLatin1String(splitterKey)).toByteArray();
}

// The child widgets are still alive in this body, since QWidget's destructor deletes them later;
// that is why the splitter and the tree can still be used here.
PScenePage::~PScenePage()
{
    QSettings().setValue(QLatin1String(splitterKey), splitter->saveState());
    if (PInputContext *bus = hub->inputContext) {
        bus->disconnectAction(PInput::AnimationDeleted, this, "timelineDeleted");
        bus->disconnectAction(PInput::AnimationSelected, this, "timelineSelected");
        bus->disconnectAction(PInput::ShowAnimation, this, "showTimeline");
        bus->disconnectAction(PInput::SelectObject, this, "selectObject");
        bus->disconnectAction(PInput::ShowSelectionInTree, this, "showSelectionInTree");
    }
    delete matchTimer;
    // The rows go with the tree; the nodes must not keep pointers to them.
    disconnect(tree, nullptr, this, nullptr);
    // Clearing a tree with selected rows emits itemSelectionChanged. With the connections to the
    // page already cut, that cannot run a slot which would clear the application selection during
    // teardown.
    tree->clear();
}

// Switches the handler of the visibility boxes. Qt emits itemChanged for a text or check state set
// by code as well, and changed() would take that for a click. The switch does not count calls: the
// first connectChanged(true) ends the quiet period, even inside another off/on pair.
void PScenePage::connectChanged(bool on)
{
    if (on)
        connect(tree, &QTreeWidget::itemChanged, this, &PScenePage::changed, Qt::UniqueConnection);
    else
        disconnect(tree, &QTreeWidget::itemChanged, this, &PScenePage::changed);
}

// Switches both directions of the selection, rows to application and application to rows.
// Switching on twice is harmless because of UniqueConnection. The cast picks the overload without
// a parameter, and disconnect has to name the same one to find the connection.
void PScenePage::connectSelection(bool on)
{
    using Selected = void (PScenePage::*)();
    if (on)
        connect(tree, &QTreeWidget::itemSelectionChanged, this, static_cast<Selected>(&PScenePage::itemSelectionChanged),
                Qt::UniqueConnection);
    else
        disconnect(tree, &QTreeWidget::itemSelectionChanged, this,
                   static_cast<Selected>(&PScenePage::itemSelectionChanged));
    if (!hub->selection)
        return;
    if (on)
        connect(hub->selection, &PSelection::nodeSelected, this, &PScenePage::nodeSelected, Qt::UniqueConnection);
    else
        disconnect(hub->selection, &PSelection::nodeSelected, this, &PScenePage::nodeSelected);
}

void PScenePage::showNodes(const QList<PNode *> &nodes)
{
    properties->setNodes(nodes);
}

// Falls back to the current row when none is selected, so a command such as deleteAction can still
// act on the row that has the keyboard focus. The list is empty only if there is no current row
// either.
QList<PSceneTreeWidgetItem *> PScenePage::items() const
{
    QList<PSceneTreeWidgetItem *> rows = tree->selectedRows();
    if (rows.isEmpty())
        if (PSceneTreeWidgetItem *current = tree->currentRow())
            rows.append(current);
    return rows;
}

// ---- building the tree ----------------------------------------------------------------------

void PScenePage::buildTree()
{
    // Giving a new row its check state emits itemChanged, so the handler stays off until all rows
    // are in.
    connectChanged(false);
    // Old rows are about to go: nothing may select them later.
    matchTimer->stop();
    pendingMatches.clear();
    pendingIdentities.clear();
    // The filter must not run over rows that are about to be deleted, so the field is emptied
    // silently; its close button is then updated by hand.
    search->blockSignals(true);
    search->clear();
    search->blockSignals(false);
    search->updateCloseButton(QString());
    tree->hide();
    tree->clear();
    // The clear deleted both rows. Null makes searchTextEdited and cameraListUpdated return early
    // until new ones exist.
    models = cameras = nullptr;

    PSceneModel *model = hub->sceneModel;
    // The first top node gets no row of its own: the Models row stands for it and its children
    // become the rows below. An empty model still gives the two headings.
    PNode *root = model && !model->topNodes.empty() ? model->topNodes.front() : nullptr;
    models = new PSceneTreeWidgetItem(tree, tr("Models"), QIcon(QStringLiteral(":/ui/project/models.png")), root);
    cameras = new PSceneTreeWidgetItem(tree, tr("Cameras"), QIcon(QStringLiteral(":/ui/project/camera.png")), nullptr);
    if (root)
        for (PNode *child : root->children)
            insertModel(models, child);
    models->setExpanded(true);
    if (model)
        for (PNode *camera : model->cameraNodes)
            insertItem(cameras, camera);

    tree->show();
    tree->clearSelection();
    showNodes({});
    connectChanged(true);
}

// Adds a row for the node and, recursively, for its subtree. A deleted or not shown node gets no
// row, and its children go to the nearest row above: with A > B > C and B not shown, C appears
// directly under A.
void PScenePage::insertItem(PSceneTreeWidgetItem *parent, PNode *node)
{
    if (!node)
        return;
    PSceneTreeWidgetItem *row = nullptr;
    if (!node->del && node->shown) {
        row = new PSceneTreeWidgetItem(parent, node);
        if (row->isCheckable())
            row->setCheckState(0, node->hide ? Qt::Unchecked : Qt::Checked);
        // Carries an application selection made earlier over to the new row.
        if (hub->selection && hub->selection->contains(node))
            row->setSelected(true);
    }
    for (PNode *child : node->children)
        insertItem(row ? row : parent, child);
    // The node remembers whether it was open, as collapseItem and expandItem store it there, so a
    // rebuilt tree opens the same branches.
    if (row)
        row->setExpanded(node->isExpanded());
}

// Makes the rows directly below Models. Unlike insertItem it does not select the row of a node in
// the application selection; the subtree goes through insertItem, which does.
void PScenePage::insertModel(PSceneTreeWidgetItem *parent, PNode *node)
{
    if (!node)
        return;
    PSceneTreeWidgetItem *row = nullptr;
    if (!node->del && node->shown) {
        row = new PSceneTreeWidgetItem(parent, node);
        if (row->isCheckable())
            row->setCheckState(0, node->hide ? Qt::Unchecked : Qt::Checked);
    }
    for (PNode *child : node->children)
        insertItem(row ? row : parent, child);
    if (row)
        row->setExpanded(node->isExpanded());
}

// Brings the camera rows in line with the model without rebuilding the tree, so the other rows
// keep their state. Before the first buildTree there is nothing to update.
void PScenePage::cameraListUpdated()
{
    if (!cameras || !hub->sceneModel)
        return;
    PSceneModel *model = hub->sceneModel;
    // Rows of cameras the model dropped have lost their node.
    for (int i = cameras->childCount() - 1; i >= 0; --i)
        if (!static_cast<PSceneTreeWidgetItem *>(cameras->child(i))->node())
            delete cameras->child(i);
    // Existing rows are updated in place and a camera without a row gets one. A deleted camera
    // keeps its row, only hidden. The box handler is off meanwhile because setText emits
    // itemChanged.
    for (PNode *node : model->cameraNodes) {
        connectChanged(false);
        if (PSceneTreeWidgetItem *row = node->treeItem) {
            row->setText(0, node->name);
            row->setHidden(node->del);
            setTreeItemIconQuietly(row, QIcon(node == model->activeCameraNode()
                                                  ? QStringLiteral(":/ui/project/active_camera.png")
                                                  : QStringLiteral(":/ui/project/inactive_camera.png")));
        } else {
            insertItem(cameras, node);
        }
        connectChanged(true);
    }
}

// While the page is hidden only the flag is set, and showEvent does the rebuild; several updates
// in that time cost one rebuild. The properties are emptied in both cases.
void PScenePage::sceneUpdated()
{
    pendingRebuild = true;
    if (isVisible()) {
        buildTree();
        pendingRebuild = false;
    }
    showNodes({});
}

void PScenePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Applied on the first show only: the state is cleared afterwards, so later shows keep a split
    // the user has dragged.
    if (!savedSplit.isEmpty()) {
        splitter->restoreState(savedSplit);
        savedSplit.clear();
    }
    // The flag starts as true, so the first show builds the tree even if no sceneUpdated came
    // before.
    if (pendingRebuild) {
        buildTree();
        pendingRebuild = false;
    }
    hub->sceneSelection = true;
}

void PScenePage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    hub->sceneSelection = false;
}

// ---- selection ------------------------------------------------------------------------------

void PScenePage::itemSelectionChanged(bool)
{
    itemSelectionChanged();
}

// Passes the selected rows on to the application selection and the properties. The properties get
// all nodes, but the application selection gets only groups and objects: with a part and a camera
// selected, the properties show both and the selection holds the part.
void PScenePage::itemSelectionChanged()
{
    PSelection *selection = hub->selection;
    const QList<PSceneTreeWidgetItem *> rows = tree->selectedRows();
    if (rows.isEmpty()) {
        showNodes({});
        if (selection)
            selection->clear(true);
        return;
    }
    QList<PNode *> all, groupsAndParts;
    for (PSceneTreeWidgetItem *row : rows) {
        if (PNode *node = row->node()) {
            all.append(node);
            if (node->kind == PNode::Group || node->kind == PNode::Object)
                groupsAndParts.append(node);
        }
    }
    // The Models row overrides whatever else is selected with it: the properties get an empty
    // list, as they do with no selection.
    if (models && rows.contains(models)) {
        if (selection)
            selection->clear(false);
        showNodes({});
        return;
    }
    if (selection) {
        if (groupsAndParts.isEmpty())
            selection->clear(false);
        else
            selection->assign(groupsAndParts);
    }
    showNodes(all);
}

// The way back, from the application selection to the row. A row that already has the wanted state
// emits no signal, which ends the round trip between the two selections. Nodes whose row is in
// another tree are ignored.
void PScenePage::nodeSelected(PNode *node, bool selected)
{
    if (!node || !node->treeItem || node->treeItem->treeWidget() != tree)
        return;
    node->treeItem->setSelected(selected);
    if (selected)
        tree->scrollToItem(node->treeItem);
}

void PScenePage::nodesClear()
{
    tree->clearSelection();
}

void PScenePage::selectObject(PInput::Action, int objectId)
{
    emit showPage();
    PNode *node = hub->sceneModel ? hub->sceneModel->nodeByObjectId(objectId) : nullptr;
    if (!node)
        return;
    // Emptying the field removes the filter, so a row it had hidden can be seen and scrolled to.
    search->clear();
    tree->clearSelection();
    if (node->treeItem && node->treeItem->treeWidget() == tree) {
        node->treeItem->setSelected(true);
        tree->scrollToItem(node->treeItem);
    }
}

void PScenePage::showSelectionInTree(PInput::Action)
{
    emit showPage();
    // Clearing the field and the rows clears the application selection too: read it first.
    const QList<PNode *> nodes = hub->selection ? hub->selection->selected() : QList<PNode *>();
    search->clear();
    tree->clearSelection();
    for (PNode *node : nodes) {
        if (node->treeItem && node->treeItem->treeWidget() == tree) {
            node->treeItem->setSelected(true);
            tree->scrollToItem(node->treeItem);
        }
    }
}

// Selects one animation row in place of the present selection. The handler is off so that clearing
// and selecting do not each run it; it is called once by hand when the row is selected. Without a
// row in this tree the selection is just cleared.
void PScenePage::selectAnimationRow(PNode_animation *animation)
{
    using Selected = void (PScenePage::*)();
    disconnect(tree, &QTreeWidget::itemSelectionChanged, this, static_cast<Selected>(&PScenePage::itemSelectionChanged));
    tree->clearSelection();
    if (animation && animation->treeItem && animation->treeItem->treeWidget() == tree) {
        tree->scrollToItem(animation->treeItem);
        animation->treeItem->setSelected(true);
        itemSelectionChanged();
    }
    connect(tree, &QTreeWidget::itemSelectionChanged, this, static_cast<Selected>(&PScenePage::itemSelectionChanged),
            Qt::UniqueConnection);
}

// Does nothing on a hidden page; showTimeline, by contrast, first asks for the page to be shown.
void PScenePage::timelineSelected(PInput::Action, PNode_animation *animation)
{
    if (isVisible())
        selectAnimationRow(animation);
}

void PScenePage::showTimeline(PInput::Action, PNode_animation *animation)
{
    emit showPage();
    selectAnimationRow(animation);
}

// Removes the animation together with the nodes that share its animation id. An id of -1 means no
// link, and then only the node itself goes.
void PScenePage::timelineDeleted(PInput::Action, PNode_animation *animation)
{
    // Removing an animation makes the timeline post this action again, for the same node.
    if (!animation || removingAnimations)
        return;
    removingAnimations = true;
    if (hub->selection)
        hub->selection->clear(true);
    std::vector<PNode *> nodes{animation};
    if (hub->sceneModel && animation->animationId() != -1) {
        std::vector<PNode *> linked;
        hub->sceneModel->nodesWithAnimationId(linked, animation->animationId(), false);
        for (PNode *n : linked)
            if (n != animation)
                nodes.push_back(n);
    }
    // One undo group for the whole set, so a single undo brings back the animation and its linked
    // nodes.
    if (hub->undo)
        hub->undo->beginGroup();
    // Tested at each turn, because removing one node may already have marked a later one as
    // deleted.
    for (PNode *node : nodes)
        if (!node->del)
            node->remove(true);
    if (hub->undo)
        hub->undo->endGroup();
    removingAnimations = false;
}

void PScenePage::itemDoubleClick(PSceneTreeWidgetItem *row)
{
    PNode *node = row ? row->node() : nullptr;
    if (!node || node->iconKind() != 5 || !hub->sceneModel)
        return;
    hub->sceneModel->setActiveCameraNode(node, true);
    showNodes({node});
}

// Stores the state in the node, where insertItem and insertModel read it when the tree is built
// again. Branches opened by the filter come through expandItem and are stored as well.
void PScenePage::collapseItem(QTreeWidgetItem *item)
{
    if (auto *row = dynamic_cast<PSceneTreeWidgetItem *>(item); row && row->node())
        row->node()->setExpanded(false);
}

void PScenePage::expandItem(QTreeWidgetItem *item)
{
    if (auto *row = dynamic_cast<PSceneTreeWidgetItem *>(item); row && row->node())
        row->node()->setExpanded(true);
}

void PScenePage::materialRenamed(int materialId, const QString &name)
{
    if (tree->topLevelItemCount() > 0 && models)
        PSceneTreeWidget::setMaterialNameBelow(models, materialId, name);
}

// Acts only if no row or the Models row is selected; otherwise the empty list would push the
// selected nodes out of the properties.
void PScenePage::refreshSceneInformation()
{
    const QList<PSceneTreeWidgetItem *> rows = tree->selectedRows();
    if (rows.isEmpty() || (models && rows.contains(models)))
        showNodes({});
}

// ---- visibility boxes -----------------------------------------------------------------------

void PScenePage::changed(QTreeWidgetItem *item, int column)
{
    // The signal is emitted for changes of text or icon too, and for rows without a node or box,
    // so those are sorted out first.
    auto *row = dynamic_cast<PSceneTreeWidgetItem *>(item);
    PNode *node = row ? row->node() : nullptr;
    if (column != 0 || !node || !row->isCheckable())
        return;
    PSceneModel *model = hub->sceneModel;
    PUndo *undo = hub->undo;
    // Collects the other nodes with the same animation id, without the clicked one, so that linked
    // animations are shown and hidden together. It is called only after the clicked node has
    // changed.
    auto linkGroup = [&]() {
        std::vector<PNode *> others;
        if (model && node->animationId() != -1) {
            model->nodesWithAnimationId(others, node->animationId(), false);
            others.erase(std::remove(others.begin(), others.end(), node), others.end());
        }
        return others;
    };
    // The box has to contradict the node to count as a click: ticked while hidden, or unticked
    // while visible. If both are true or both are false there is an edit to make; if they differ,
    // row and node already agree.
    const bool checked = row->checkState(0) == Qt::Checked;
    // A box the model set to the node's state (a node edit mirrored into its row) asks nothing.
    if (checked != node->hide)
        return;
    // Showing and hiding nodes may set the boxes of their rows, which must not come back here as
    // further clicks.
    connectChanged(false);
    // The comparison is exact, so Alt together with Ctrl or Shift counts as a plain click. The box
    // ends up ticked whichever way the click turned it, as this node is the one that stays
    // visible.
    if (QGuiApplication::keyboardModifiers() == Qt::AltModifier) {
        // Only this node: everything hidden first, then the node, its subtree and its ancestors.
        row->setCheckState(0, Qt::Checked);
        if (undo)
            undo->beginGroup();
        if (model)
            for (PNode *top : model->topNodes)
                top->hideNode();
        node->show(false);
        if (undo)
            undo->endGroup();
    } else if (checked && node->hide) {
        if (undo)
            undo->beginGroup();
        node->show(false);
        for (PNode *other : linkGroup())
            other->show(false);
        if (undo)
            undo->endGroup();
    } else if (!checked && !node->hide) {
        if (undo)
            undo->beginGroup();
        node->hideNode();
        for (PNode *other : linkGroup())
            other->hideNode();
        if (undo)
            undo->endGroup();
        // Hiding a node drops the whole application selection, so no hidden node remains selected.
        if (hub->selection)
            hub->selection->clear(true);
    }
    if (node->kind == PNode::Animation && hub->timelineContext)
        hub->timelineContext->animationChanged(static_cast<PNode_animation *>(node));
    connectChanged(true);
}

// ---- deleting -------------------------------------------------------------------------------

void PScenePage::deleteAction()
{
    const QList<PSceneTreeWidgetItem *> rows = items();
    QList<PNode *> nodes;
    for (PSceneTreeWidgetItem *row : rows)
        if (row->node())
            nodes.append(row->node());
    if (nodes.isEmpty())
        return;
    const bool one = rows.size() == 1;
    const auto isAnimation = [](const PNode *n) { return n->kind == PNode::Animation; };
    const auto isCamera = [](const PNode *n) { return n->kind == PNode::Camera; };
    QString title, text;
    // The order of the cases matters: a single animation or camera is tested before the mixed
    // case, which would match it too. A part selected with a camera gives the neutral "Delete
    // selected" text, while parts alone reach the last two cases.
    if (one && isAnimation(nodes.front())) {
        title = tr("Delete Animation?");
        text = tr("Are you sure you want to delete the animation?");
    } else if (one && isCamera(nodes.front()) && nodes.front()->name != QLatin1String("Free Camera")) {
        title = tr("Delete Camera?");
        text = tr("Are you sure you want to delete the camera?");
    } else if (std::any_of(nodes.begin(), nodes.end(), [&](const PNode *n) { return isAnimation(n) || isCamera(n); })) {
        title = tr("Delete selected");
        text = tr("Are you sure you want to delete the selected nodes?");
    } else if (one) {
        title = tr("Remove part?");
        text = tr("Are you sure you want to delete the part?");
    } else {
        title = tr("Remove parts?");
        text = tr("Are you sure you want to delete the parts?");
    }
    if (PModalDialogs::message(QMessageBox::Warning, this, title, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) != QMessageBox::Yes)
        return;
    if (hub->undo)
        hub->undo->beginGroup();
    bool cameraRemoved = false;
    // The camera named "Free Camera" is left in place even when it is among the selected rows.
    for (PNode *node : nodes) {
        if (isCamera(node) && node->name == QLatin1String("Free Camera"))
            continue;
        // An earlier node's subtree may have held this one.
        if (node->del)
            continue;
        node->remove(false);
        cameraRemoved = cameraRemoved || isCamera(node);
    }
    // Once, after the loop: the list it rebuilds may drop nodes the loop still holds.
    if (cameraRemoved && hub->sceneModel)
        hub->sceneModel->rebuildCameraList(true);
    if (hub->selection)
        hub->selection->clear(true);
    if (hub->undo)
        hub->undo->endGroup();
    if (hub->inputContext)
        hub->inputContext->trigger(PInput::SceneMaterialsChanged);
}

// ---- the filter -----------------------------------------------------------------------------

void PScenePage::searchTextEdited(const QString &text)
{
    if (!models)
        return;
    tree->setUpdatesEnabled(false);
    // searchFilterText puts matches into the application selection one by one. With the
    // connections on, each would come back through nodeSelected and select and scroll to its row
    // at once.
    connectSelection(false);
    matchTimer->stop();
    pendingMatches.clear();
    pendingIdentities.clear();
    tree->clearSelection();
    if (hub->selection)
        hub->selection->clear(true);
    // Splitting at spaces gives words that must all occur, in any order and case: "red bolt" finds
    // "Bolt dark RED" but not "Bolt blue".
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int flags = hub->configuration ? hub->configuration->filter_state : 3;
    for (int i = 0; i < models->childCount(); ++i)
        searchFilterText(static_cast<PSceneTreeWidgetItem *>(models->child(i)), words, flags, pendingMatches);
    models->setExpanded(true);
    for (PSceneTreeWidgetItem *row : pendingMatches)
        pendingIdentities.append(row->identity());
    // Every change restarts the wait, so rows are selected once typing has paused for 500 ms: four
    // letters typed 200 ms apart lead to one selection, half a second after the last.
    if (!pendingMatches.isEmpty())
        matchTimer->start(500);
    connectSelection(true);
    tree->setUpdatesEnabled(true);
}

// Decides for the row and its whole subtree, children included even when the row itself fails.
// Matches are added to the list in tree order, a parent before its children.
bool PScenePage::searchFilterText(PSceneTreeWidgetItem *row, const QStringList &words, int flags,
                                  QList<PSceneTreeWidgetItem *> &matches)
{
    PNode *node = row->node();
    // A deleted node's row stays hidden whatever the filter says.
    if (node && (node->del || !node->shown)) {
        row->setHidden(true);
        return true;
    }
    bool hidden = false;
    if (!words.isEmpty()) {
        bool match = true;
        const auto lacksAny = [&words](const QString &text) {
            return std::any_of(words.begin(), words.end(),
                               [&text](const QString &w) { return !text.contains(w, Qt::CaseInsensitive); });
        };
        // Each bit tests its own column, 2 the first and 4 the second. If both are set, both
        // columns must contain all the words.
        if ((flags & 2) && lacksAny(row->text(0)))
            match = false;
        if (match && (flags & 4) && lacksAny(row->text(1)))
            match = false;
        hidden = !match;
        if (match) {
            // Every row above a match opens, so the match can be seen.
            for (QTreeWidgetItem *up = row->parent(); up; up = up->parent())
                up->setExpanded(true);
            if (flags & 1) {
                matches.append(row);
                if (node && hub->selection)
                    hub->selection->select(node, true);
            }
        }
    }
    bool childShown = false;
    for (int i = 0; i < row->childCount(); ++i)
        if (!searchFilterText(static_cast<PSceneTreeWidgetItem *>(row->child(i)), words, flags, matches))
            childShown = true;
    // A shown child keeps its parents visible: searching "bolt", a row "Frame" does not match but
    // stays because "Bolt" below it does. It does not work downwards, so searching "frame" shows
    // "Frame" and hides its child "Bolt".
    if (childShown)
        hidden = false;
    row->setHidden(hidden);
    return hidden;
}

// Second step of the filter: selects the rows whose nodes searchFilterText already put into the
// application selection.
void PScenePage::selectionTimerAction()
{
    if (pendingIdentities.isEmpty())
        return;
    matchTimer->stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    tree->setUpdatesEnabled(false);
    using Selected = void (PScenePage::*)();
    // The handler would otherwise run for each row selected, assigning the application selection
    // and filling the properties anew each time.
    disconnect(tree, &QTreeWidget::itemSelectionChanged, this, static_cast<Selected>(&PScenePage::itemSelectionChanged));
    // Going by identity avoids touching a pointer to a deleted row: a row that no longer exists,
    // or is not in this tree, is skipped.
    for (qint64 identity : pendingIdentities)
        if (PSceneTreeWidgetItem *row = PSceneTreeWidgetItem::fromIdentity(identity); row && row->treeWidget() == tree)
            row->setSelected(true);
    tree->setUpdatesEnabled(true);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, static_cast<Selected>(&PScenePage::itemSelectionChanged),
            Qt::UniqueConnection);
    QApplication::restoreOverrideCursor();
}

// Keeps exactly one of the two name filters ticked by setting the other to the opposite; "Select
// Parts" is independent. setChecked emits no triggered signal, so the correction does not call
// this slot again.
void PScenePage::filterMenuAction()
{
    QObject *toggled = sender();
    if (toggled == byPartNamesAction)
        byMaterialNamesAction->setChecked(!byPartNamesAction->isChecked());
    else if (toggled == byMaterialNamesAction)
        byPartNamesAction->setChecked(!byMaterialNamesAction->isChecked());
    // Builds the sum that the constructor and searchTextEdited take apart: "Select Parts" with
    // material names gives 1 + 4 = 5. The rows are not filtered here; the new state counts from
    // the next change of the text.
    if (hub->configuration)
        hub->configuration->filter_state = (selectPartsAction->isChecked() ? 1 : 0) +
                                           (byPartNamesAction->isChecked() ? 2 : 0) +
                                           (byMaterialNamesAction->isChecked() ? 4 : 0);
}
