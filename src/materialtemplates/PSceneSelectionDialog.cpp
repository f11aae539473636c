/*
 * Shows the scene's models, groups and parts as a tree and mirrors the chosen row into the scene
 * selection. The tree is built once in the constructor, and each row stores its node pointer,
 * which selectedNode() reads back. Those nodes belong to the scene and must outlive the dialog's
 * use of them. Showing the dialog turns the selection display on, and hiding it restores the state
 * noted at construction.
 */
#include "materialtemplates/PSceneSelectionDialog.h"

#include "PContext.h"
#include "PInputContext.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "PSelection.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

PSceneSelectionDialog::PSceneSelectionDialog(PContext *hub, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      hub(hub), outlineWas(hub && hub->selectionDisplayRequested)
{
    setWindowTitle(tr("Apply Template to Selection"));
    auto *layout = new QVBoxLayout(this);
    label = new QLabel(tr("Select Model or Parts to Apply Material Template"), this);
    label->setWordWrap(true);
    layout->addWidget(label);
    treeWidget = new QTreeWidget(this);
    treeWidget->setMinimumWidth(200);
    treeWidget->setColumnCount(1);
    treeWidget->header()->hide();
    treeWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(treeWidget);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    // The first top node serves as the root and is itself selectable through the "Models" row.
    // Without a scene the tree stays empty and selectedNode() returns null.
    if (model && !model->topNodes.empty()) {
        PNode *root = model->topNodes.front();
        auto *models = new QTreeWidgetItem(treeWidget, {tr("Models")});
        models->setIcon(0, QIcon(QStringLiteral(":/ui/project/models.png")));
        models->setData(0, Qt::UserRole, QVariant::fromValue(root));
        fillTree(models, root->children);
        models->setExpanded(true);
    }
    // Connected after the tree is filled, so building it cannot alter the scene selection.
    connect(treeWidget, &QTreeWidget::itemSelectionChanged, this, &PSceneSelectionDialog::itemSelectionChanged);
}

// Recurses through the nodes and adds a row for each model, group and part.
void PSceneSelectionDialog::fillTree(QTreeWidgetItem *parent, const std::vector<PNode *> &nodes)
{
    for (PNode *node : nodes) {
        if (!node)
            continue;
        if (!node->shown || node->del) {
            // A hidden or deleted node gets no row, but its children are attached to the nearest
            // listed ancestor, so a visible part below it can still be chosen.
            fillTree(parent, node->children);
            continue;
        }
        QString icon;
        switch (node->iconKind()) {
        case 7:
            icon = QStringLiteral(":/ui/project/model.png");
            break;
        case 1:
            icon = QStringLiteral(":/ui/project/group.png");
            break;
        case 2:
            icon = QStringLiteral(":/ui/project/geometry.png");
            break;
        default:
            continue; // cameras, lights, instances and animations, with what they hold
        }
        auto *item = new QTreeWidgetItem(parent, {node->name});
        item->setIcon(0, QIcon(icon));
        item->setData(0, Qt::UserRole, QVariant::fromValue(node));
        fillTree(item, node->children);
    }
}

PNode *PSceneSelectionDialog::selectedNode() const
{
    const QList<QTreeWidgetItem *> chosen = treeWidget->selectedItems();
    return chosen.isEmpty() ? nullptr : chosen.first()->data(0, Qt::UserRole).value<PNode *>();
}

void PSceneSelectionDialog::itemSelectionChanged()
{
    if (!hub || !hub->selection)
        return;
    // The old selection goes first, so the scene holds at most the one node chosen here. When no
    // row is selected it is left empty.
    hub->selection->clear(true);
    if (PNode *node = selectedNode())
        hub->selection->select(node, true);
}

void PSceneSelectionDialog::showEvent(QShowEvent *event)
{
    if (hub)
        hub->selectionDisplayRequested = true;
    QDialog::showEvent(event);
}

void PSceneSelectionDialog::hideEvent(QHideEvent *event)
{
    // Restores the earlier value rather than false, since the display may have been on before the
    // dialog existed. This runs however the dialog is closed, as each way hides it.
    if (hub)
        hub->selectionDisplayRequested = outlineWas;
    QDialog::hideEvent(event);
}
