// The rotation-centre chooser and the wizard page that holds it.
#include "vr/PVRRotationCenterWidget.h"

#include "PCameraContext.h"
#include "PContext.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "engine/orvRT_api.h"
#include "vr/PVRSettings.h"

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <orv/orvrender.h>

#include <algorithm>
#include <cmath>

namespace {
// Start corners of an inverted box, minimum at +1e20 and maximum at -1e20, so that the first real
// box merged into it replaces both.
const double farAway = 1e20;
// Boxes this large (the empty box included) are not framed.
const float largestFramedBox = 1000.0f;

// Tree items carry the node's address as an integer in their user data, put there by
// populateModelTree and addModelItems. A null item, or one without that data, gives null. The item
// does not own the node, so the tree has to be rebuilt when the scene's nodes change.
PNode *nodeOf(const QTreeWidgetItem *item)
{
    return item ? reinterpret_cast<PNode *>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}
} // namespace

// Only the first top node counts as the scene. Null means that there is no model or that it is
// empty, and callers then skip the framing.
PNode *PVRRotationCenterWidget::sceneRoot() const
{
    PSceneModel *model = hub->sceneModel;
    return model && !model->topNodes.empty() ? model->topNodes.front() : nullptr;
}

PVRRotationCenterWidget::PVRRotationCenterWidget(PContext *hub, QWidget *parent) : QWidget(parent), hub(hub)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    buttons = new QButtonGroup(this);
    const QString names[3] = {tr("Environment"), tr("Object"), tr("Custom")};
    // The button ids 1 to 3 are the same numbers that the mode signal carries and the settings
    // keep as vrCenterType; 0 is left for "nothing chosen".
    for (int id = 1; id <= 3; ++id) {
        auto *b = new QRadioButton(names[id - 1]);
        buttons->addButton(b, id);
        layout->addWidget(b);
    }
    layout->addSpacing(5);
    tree = new QTreeWidget;
    tree->setMinimumHeight(250);
    tree->setColumnCount(1);
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->hide();
    layout->addWidget(tree);

    connect(buttons, &QButtonGroup::idClicked, this, &PVRRotationCenterWidget::buttonClicked);
    connectTree(true);
}

void PVRRotationCenterWidget::connectTree(bool on)
{
    if (on)
        connect(tree, &QTreeWidget::itemSelectionChanged, this, &PVRRotationCenterWidget::itemSelectionChanged);
    else
        disconnect(tree, &QTreeWidget::itemSelectionChanged, this, &PVRRotationCenterWidget::itemSelectionChanged);
}

// Needs a scene model, its API and an open scene as well as the node's item; if one of them is
// absent the result is 0.
int PVRRotationCenterWidget::engineId(const PNode *node) const
{
    orvRT_api *api = hub->sceneModel ? hub->sceneModel->api() : nullptr;
    orvScene *scene = api ? api->get_scene() : nullptr;
    if (!node || !node->item || !scene)
        return 0;
    return orv_group_item_get_id(scene, node->item);
}

void PVRRotationCenterWidget::buttonClicked(int id)
{
    if (id == 1 || id == 2) {
        tree->hide();
        // If an item was selected, this runs itemSelectionChanged, which reports an incomplete
        // choice. The complete(true) further down must therefore come after it. picked and
        // pickedItem survive, so a return to "Custom" can select the same item again.
        tree->clearSelection();
        if (PNode *root = sceneRoot()) {
            orvVector min{farAway, farAway, farAway}, max{-farAway, -farAway, -farAway};
            growBounds(root, min, max);
            // Only "Environment" flattens the box, which puts the camera target on the vertical
            // axis; "Object" aims at the real centre of the scene.
            frameBox(min, max, id == 1);
        }
        hub->selectionDisplayRequested = false;
        emit complete(true);
    } else if (id == 3) {
        if (!treeFilled) {
            populateModelTree(nodeIdToRestore);
            // Set after the call because populateModelTree resets the flag itself.
            treeFilled = true;
        }
        if (picked && pickedItem)
            tree->setCurrentItem(pickedItem);
        tree->show();
        // Called directly because setCurrentItem signals nothing when the selection does not
        // change, and nothing at all was set when there is no earlier pick. It reports the choice
        // as complete or incomplete either way.
        itemSelectionChanged();
    }
    emit rotationCenterMode(id);
}

void PVRRotationCenterWidget::itemSelectionChanged()
{
    // "Custom" without a selected item is not a finished choice, so the wizard page disables Next.
    if (tree->selectedItems().isEmpty()) {
        emit complete(false);
        return;
    }
    if (hub->selection)
        hub->selection->clear(false);
    pickedItem = tree->currentItem();
    picked = nodeOf(pickedItem);
    if (!picked) {
        emit complete(false);
        return;
    }
    if (hub->selection)
        hub->selection->select(picked, false);
    hub->restartFrameTimer(5, false);
    hub->selectionDisplayRequested = true;
    orvVector min{farAway, farAway, farAway}, max{-farAway, -farAway, -farAway};
    growBounds(picked, min, max);
    frameBox(min, max, false);
    // The page stores this id in the settings, from where sceneUpdated later hands it back to find
    // the node again in a rebuilt tree.
    emit selectedNodeId(engineId(picked));
    emit complete(true);
}

// Extends min and max, which the caller must start as an inverted box. A deleted node ends the
// walk for its whole subtree, while a hidden node only leaves out its own box and its children
// still count. If nothing is shown, the box stays inverted and frameBox ignores it.
void PVRRotationCenterWidget::growBounds(const PNode *node, orvVector &min, orvVector &max) const
{
    if (!node || node->del)
        return;
    if (node->shown)
        node->boundingBox(min, max);
    for (const PNode *child : node->children)
        growBounds(child, min, max);
}

void PVRRotationCenterWidget::frameBox(orvVector min, orvVector max, bool flatten)
{
    // Measured before flattening, so "Environment" keeps the distance that the full scene needs
    // although its target moves to the axis.
    const float d = float((max - min).length());
    if (flatten) {
        min.x = min.z = 0.0;
        max.x = max.z = 0.0;
    }
    PCameraContext *camera = hub->cameraContext;
    // The empty box (min above max) has a huge length and is never framed.
    if (!camera || !(d < largestFramedBox))
        return;
    const double t = std::tan(0.5 * double(camera->fov()) * M_PI / 180.0);
    const PRenderContext *rc = hub->renderContext;
    // A resolution with a zero side has no aspect to take: frame as for a square image.
    const double a = rc && rc->width > 0 && rc->height > 0 ? double(rc->width) / double(rc->height) : 1.0;
    // Half the diagonal is the radius of a sphere around the box, and the larger of the two
    // distances fits it both ways. With a 90 degree field of view t is 1; for a diagonal of 10 and
    // a 1600 by 900 image the candidates are about 8.9 and 5, so 8.9 is used. For a portrait image
    // half / t wins.
    const double half = 0.5 * double(d);
    const double distance = std::max(half / (t / a), half / t);
    camera->setDistance(float(distance), true);
    camera->setTarget(0.5 * (min.x + max.x), 0.5 * (min.y + max.y), 0.5 * (min.z + max.z));
}

// Rebuilds the tree from the scene and selects the node whose engine id is nodeId; -1 selects
// none. It leaves no button checked and the tree hidden, and ends by reporting whether an item is
// selected.
void PVRRotationCenterWidget::populateModelTree(int nodeId)
{
    nodeIdToRestore = nodeId;
    // Clearing and refilling change the selection. With the slot connected, each change would move
    // the camera and emit signals from a half-built tree.
    connectTree(false);
    tree->clear();
    // clear() deletes the items, so the remembered pointers must not outlive it.
    picked = nullptr;
    pickedItem = nullptr;
    treeFilled = false;
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while all
    // three are cleared.
    buttons->setExclusive(false);
    for (QAbstractButton *b : buttons->buttons())
        b->setChecked(false);
    buttons->setExclusive(true);
    tree->hide();
    PSceneModel *model = hub->sceneModel;
    if (model && !model->topNodes.empty()) {
        PNode *root = model->topNodes.front();
        auto *rootItem = new QTreeWidgetItem(tree, QStringList{tr("Models")});
        rootItem->setIcon(0, QIcon(QStringLiteral(":/ui/project/models.png")));
        rootItem->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(root)));
        addModelItems(rootItem, root->children, true);
        rootItem->setExpanded(true);
    }
    connectTree(true);
    emit complete(!tree->selectedItems().isEmpty());
}

// Adds one level of nodes below parent and recurses. Children of a hidden or deleted node are
// attached to parent instead, so they move up a level. A node of a kind without an icon here is
// left out together with everything below it.
void PVRRotationCenterWidget::addModelItems(QTreeWidgetItem *parent, const std::vector<PNode *> &nodes,
                                            bool includeParts)
{
    for (PNode *node : nodes) {
        if (!node)
            continue;
        if (!node->shown || node->del) {
            addModelItems(parent, node->children, includeParts);
            continue;
        }
        const int kind = node->iconKind();
        QString icon;
        if (kind == 7)
            icon = QStringLiteral(":/ui/project/model.png");
        else if (includeParts && kind == PNode::Group)
            icon = QStringLiteral(":/ui/project/group.png");
        else if (includeParts && kind == PNode::Object)
            icon = QStringLiteral(":/ui/project/geometry.png");
        else
            continue;
        auto *item = new QTreeWidgetItem(parent, QStringList{node->name});
        item->setIcon(0, QIcon(icon));
        item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(node)));
        if (nodeIdToRestore != -1 && nodeIdToRestore == engineId(node)) {
            tree->setCurrentItem(item);
            item->setSelected(true);
            if (hub->selection) {
                hub->selection->clear(true);
                hub->selection->select(node, false);
            }
            // The selection slot is disconnected during the fill, so the pick is recorded here by
            // hand.
            picked = node;
            pickedItem = item;
        }
        addModelItems(item, node->children, includeParts);
    }
}

// Shows a stored mode on the buttons. Checking a button from code does not emit idClicked, so
// buttonClicked is called explicitly to frame the camera and send the signals; silent leaves that
// out.
void PVRRotationCenterWidget::setRotationCenterMode(int mode, bool silent)
{
    for (int i = 1; i <= 3; ++i)
        buttons->button(i)->setChecked(i == mode);
    // The loop above cannot uncheck the last checked button of the exclusive group, so mode 0
    // needs its own pass.
    if (mode == 0) {
        buttons->setExclusive(false);
        for (QAbstractButton *b : buttons->buttons())
            b->setChecked(false);
        buttons->setExclusive(true);
    }
    if (mode != 0 && !silent)
        buttonClicked(mode);
    if (picked)
        hub->selectionDisplayRequested = true;
    if (mode == 3)
        tree->show();
}

void PVRRotationCenterWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (hub->selection)
        hub->selection->clear(false);
}

// ---- wizard page ----------------------------------------------------------------------------

PVRWizardModelWidget::PVRWizardModelWidget(PVRWizard *wizard) : wizard(wizard)
{
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(tr("Pick PrismelVR rotation center"));
    label->setWordWrap(true);
    layout->addWidget(label);
    center = new PVRRotationCenterWidget(wizard->context(), this);
    layout->addWidget(center);
    layout->addStretch();
    connect(center, &PVRRotationCenterWidget::rotationCenterMode, this, &PVRWizardModelWidget::rotationCenterMode);
    connect(center, &PVRRotationCenterWidget::selectedNodeId, this, &PVRWizardModelWidget::selectedNodeId);
    connect(center, &PVRRotationCenterWidget::complete, this, &PVRWizardModelWidget::complete);
}

void PVRWizardModelWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    wizard->setTitleText(tr("Pick PrismelVR rotation center"));
    const PVRSettings &s = wizard->settings();
    // When cameraSettingsChanged is set the mode is restored silently, which leaves the camera
    // where it is.
    center->setRotationCenterMode(s.vrCenterType, s.cameraSettingsChanged);
    // Mode 0 emits no complete signal, so Next has to be disabled here.
    if (s.vrCenterType == 0)
        wizard->setNextEnabled(false);
    // The page can be shown many times and stays connected while hidden. The unique connection
    // keeps one scene update from rebuilding the tree several times.
    connect(wizard->context(), &PContext::sceneUpdated, this, &PVRWizardModelWidget::sceneUpdated,
            Qt::UniqueConnection);
}

void PVRWizardModelWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    wizard->context()->selectionDisplayRequested = false;
}

void PVRWizardModelWidget::sceneUpdated()
{
    center->populateModelTree(wizard->settings().centerNodeId);
}

void PVRWizardModelWidget::rotationCenterMode(int mode)
{
    wizard->settings().vrCenterType = mode;
}

void PVRWizardModelWidget::selectedNodeId(int id)
{
    wizard->settings().centerNodeId = id;
}

void PVRWizardModelWidget::complete(bool valid)
{
    wizard->setNextEnabled(valid);
}
