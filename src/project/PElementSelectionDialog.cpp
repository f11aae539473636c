/*
 * Lets the user choose a scene node from a tree or by a click in the real-time view, and reports
 * it through nodeSelected(). The constructor fills the tree and starts the pick: it sets the hub's
 * elementPicking flag, the helper click mode and the Done action. A click in the view is turned
 * into a tree selection, so the tree holds the choice whichever way it was made. clicked() is the
 * common end for the buttons and the Done action; endPicking() undoes what the constructor
 * started, and the destructor calls it if the pick is still running.
 */
#include "project/PElementSelectionDialog.h"

#include "PContext.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "PSelection.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

PElementSelectionDialog::PElementSelectionDialog(PContext *hub, PNode *initial, QWidget *parent)
    : QDialog(parent), hub(hub), result(initial)
{
    // CustomizeWindowHint switches off the default title bar hints, which leaves a title without a
    // close button; the pick is meant to end through the button box or the Done action.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(tr("Pivot Selection"));

    treeWidget = new QTreeWidget;
    treeWidget->setHeaderHidden(true);
    treeWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Reset,
                                     Qt::Horizontal);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Please select an element from the tree")));
    layout->addWidget(treeWidget);
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::clicked, this, &PElementSelectionDialog::clicked);
    connect(treeWidget, &QTreeWidget::itemSelectionChanged, this, &PElementSelectionDialog::itemSelectionChanged);

    if (hub && hub->sceneModel)
        for (PNode *top : hub->sceneModel->topNodes)
            fill(top, nullptr, true);
    for (int i = 0; i < treeWidget->topLevelItemCount(); ++i)
        treeWidget->topLevelItem(i)->setExpanded(true);
    // A null initial node, or one that fill() did not list, opens the dialog with nothing
    // selected.
    if (QTreeWidgetItem *item = initial ? itemOf(initial) : nullptr) {
        item->setSelected(true);
        treeWidget->scrollToItem(item);
        // With element picking on, the view outlines the selection: the helper shows orange.
        showSelected(initial);
    }

    picking = true;
    if (hub)
        hub->elementPicking = true;
    resize(300, 500);
    if (hub && hub->realtimeContext) {
        hub->realtimeContext->setClickMode(RealtimeClickHelperObject);
        connect(hub->realtimeContext, &PRealtimeContext::imageClicked, this, &PElementSelectionDialog::pickPivot);
    }
    if (hub && hub->inputContext)
        hub->inputContext->connectAction(PInput::DoneClosed, this, "pickPivotClosed");
}

PElementSelectionDialog::~PElementSelectionDialog()
{
    // A dialog deleted while it is still picking (its owner hid) ends the pick: no click
    // mode, no orange outline left behind.
    if (picking)
        endPicking();
}

// Reverses the constructor's set-up. picking falls first, so a click or Done action that arrives
// during the steps below is turned away by the guards in pickPivot() and pickPivotClosed().
void PElementSelectionDialog::endPicking()
{
    picking = false;
    if (!hub)
        return;
    hub->elementPicking = false;
    if (hub->inputContext)
        hub->inputContext->disconnectAction(PInput::DoneClosed, this, "pickPivotClosed");
    if (hub->realtimeContext)
        hub->realtimeContext->clearClickMode();
}

// Walks the node tree and adds an item for a node that is shown, not deleted and of a fitting
// kind: at the top anything but an animation, below a listed node only icon kinds 7, 1 and 2. A
// node left out still has its children visited; they go under the nearest listed ancestor. With a
// model, an unlisted node in it and a geometry part in that, the part's item sits directly under
// the model's. topLevel stays true until a first node on the path is listed.
void PElementSelectionDialog::fill(PNode *node, QTreeWidgetItem *under, bool topLevel)
{
    if (!node)
        return;
    const int icon = node->iconKind();
    const bool listed = node->shown && !node->del &&
                        (topLevel ? node->kind != PNode::Animation : (icon == 7 || icon == 1 || icon == 2));
    QTreeWidgetItem *place = under;
    bool childrenTopLevel = topLevel;
    if (listed) {
        auto *item = new QTreeWidgetItem(QStringList(node->name));
        // The item carries its node pointer; itemOf(), itemSelectionChanged() and clicked() get
        // from item to node through this role.
        item->setData(0, Qt::UserRole, QVariant::fromValue(node));
        if (icon == 1)
            item->setIcon(0, QIcon(QStringLiteral(":/ui/project/group.png")));
        else if (icon == 2)
            item->setIcon(0, QIcon(QStringLiteral(":/ui/project/geometry.png")));
        else if (icon == 7)
            item->setIcon(0, QIcon(QStringLiteral(":/ui/project/model.png")));
        if (under)
            under->addChild(item);
        else
            treeWidget->addTopLevelItem(item);
        place = item;
        childrenTopLevel = false;
    }
    for (PNode *child : node->children)
        fill(child, place, childrenTopLevel);
}

// Searches depth first by node pointer and returns null for a node without an item. The lambda is
// held in a std::function so that it can call itself.
QTreeWidgetItem *PElementSelectionDialog::itemOf(PNode *node) const
{
    std::function<QTreeWidgetItem *(QTreeWidgetItem *)> search = [&](QTreeWidgetItem *item) -> QTreeWidgetItem * {
        if (item->data(0, Qt::UserRole).value<PNode *>() == node)
            return item;
        for (int i = 0; i < item->childCount(); ++i)
            if (QTreeWidgetItem *found = search(item->child(i)))
                return found;
        return nullptr;
    };
    for (int i = 0; i < treeWidget->topLevelItemCount(); ++i)
        if (QTreeWidgetItem *found = search(treeWidget->topLevelItem(i)))
            return found;
    return nullptr;
}

void PElementSelectionDialog::showSelected(PNode *node)
{
    if (!hub || !hub->selection)
        return;
    hub->selection->clear(false);
    hub->selection->select(node, false);
}

void PElementSelectionDialog::itemSelectionChanged()
{
    const QList<QTreeWidgetItem *> items = treeWidget->selectedItems();
    // pickPivot() clears the selection before it sets a new one, which brings an empty list here;
    // the outline is then left to the selection that follows.
    if (items.isEmpty())
        return;
    showSelected(items.first()->data(0, Qt::UserRole).value<PNode *>());
    if (hub && hub->renderContext)
        hub->restartFrameTimer(5, false);
}

// Ok takes the selected node, or null if nothing is selected; Reset gives null; both clear the
// scene selection and report the result. Cancel ends the pick and closes without a signal.
void PElementSelectionDialog::clicked(QAbstractButton *button)
{
    const QDialogButtonBox::StandardButton which = buttonBox->standardButton(button);
    bool emitResult = false;
    if (which == QDialogButtonBox::Ok) {
        const QList<QTreeWidgetItem *> items = treeWidget->selectedItems();
        result = items.isEmpty() ? nullptr : items.first()->data(0, Qt::UserRole).value<PNode *>();
        emitResult = true;
    } else if (which == QDialogButtonBox::Reset) {
        result = nullptr;
        emitResult = true;
    }
    if (emitResult && hub && hub->selection)
        hub->selection->clear(false);
    endPicking();
    close();
    // Emitted last, after the pick has ended and the window has closed, so no member is used here
    // once the receiver has run.
    if (emitResult)
        emit nodeSelected(result);
}

void PElementSelectionDialog::pickPivotClosed(PInput::Action)
{
    // Action 41 follows every Done click; only the end of this dialog's own pick confirms it.
    if (!picking || !hub || !hub->realtimeContext ||
        hub->realtimeContext->lastClickMode() != RealtimeClickHelperObject)
        return;
    clicked(buttonBox->button(QDialogButtonBox::Ok));
}

void PElementSelectionDialog::pickPivot(RealtimeImageClickMode, PRealtimeImageClickData &data)
{
    // A closed dialog lives on until its owner deletes it; clicks of other picks are not its own.
    if (!picking)
        return;
    PNode *node = hub && hub->sceneModel ? hub->sceneModel->nodeAtPixel(data.x, data.y) : nullptr;
    if (!node)
        return;
    treeWidget->clearSelection();
    if (QTreeWidgetItem *item = itemOf(node))
        item->setSelected(true);
    showSelected(node);
    // hub needs no test here: a node was found, and that took a hub with a scene model.
    if (hub->renderContext)
        hub->restartFrameTimer(5, false);
}

QMenu *PElementSelectionDialog::makeContextMenu()
{
    auto *menu = new QMenu(this);
    QAction *collapse = menu->addAction(tr("Collapse All"));
    connect(collapse, &QAction::triggered, this, [this] {
        // Collapses the top items; items deeper down keep their own expanded state and show it
        // when their parent is opened again.
        for (int i = 0; i < treeWidget->topLevelItemCount(); ++i)
            treeWidget->topLevelItem(i)->setExpanded(false);
    });
    return menu;
}

void PElementSelectionDialog::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu();
    menu->exec(event->globalPos());
    // exec() returns after the menu has closed. Without the delete, each menu would stay a child
    // of the dialog until the dialog goes.
    delete menu;
}
