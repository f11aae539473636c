/*
 * Shows the scene's groups in a separate tree so that one can be chosen as a target. The
 * constructor copies them from the model's first top node downwards, and each entry carries its
 * node's pointer. The selection drives the buttons, newGroupClicked adds a group to the model, the
 * scene page and this tree together, and selectedGroupItem turns the chosen entry back into a row
 * of the scene page. The parent should be a PScenePage: with another parent, new groups get no row
 * there and the root group has none to return.
 */
#include "project/PAddToGroupDialog.h"

#include "PContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "project/PScenePage.h"
#include "project/PSceneTreeWidget.h"
#include "project/PSceneTreeWidgetItem.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Settings key for the window geometry, read by the constructor and written by the destructor.
const char geometryKey[] = "PAddToGroupDialog.geometry";

// Reads back the pointer stored as void* by makeEntry and the constructor. The entry doesn't own
// the node; a null item gives null.
PNode *nodeOf(const QTreeWidgetItem *item)
{
    return item ? static_cast<PNode *>(item->data(0, Qt::UserRole).value<void *>()) : nullptr;
}

QTreeWidgetItem *makeEntry(QTreeWidgetItem *parentItem, const QString &text, const QString &icon, PNode *node)
{
    auto *entry = new QTreeWidgetItem(parentItem, QStringList{text});
    entry->setIcon(0, QIcon(icon));
    entry->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(node)));
    return entry;
}

} // namespace

// The moved nodes are copied into movedNodes before the tree is filled, because addGroups checks
// against them.
PAddToGroupDialog::PAddToGroupDialog(QWidget *parent, const QList<PNode *> &moved)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      movedNodes(moved)
{
    setWindowTitle(tr("Add to Group"));
    groups = new QTreeWidget;
    groups->setColumnCount(1);
    groups->setHeaderLabels({tr("Group")});
    groups->setAlternatingRowColors(true);
    groups->setSelectionMode(QAbstractItemView::SingleSelection);
    groups->setStyleSheet(QStringLiteral(
        "QTreeView::branch:has-siblings:!adjoins-item { border-image: url(:ui/vline.png) 0; }"
        "QTreeView::branch:has-siblings:adjoins-item { border-image: url(:ui/branch-more.png) 0; }"
        "QTreeView::branch:!has-children:!has-siblings:adjoins-item { border-image: url(:ui/branch-end.png) 0; }"
        "QTreeView::branch:has-children:!has-siblings:closed, QTreeView::branch:closed:has-children:has-siblings"
        " { border-image: none; image: url(:ui/branch-closed.png); }"
        "QTreeView::branch:open:has-children:!has-siblings, QTreeView::branch:open:has-children:has-siblings"
        " { border-image: none; image: url(:ui/branch-open.png); }"
        "QTreeView::item:selected { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
        " stop: 0 #b0c9f1, stop: 1 #7f9ed1); color: white; }"));
    newGroup = new QPushButton(tr("New Group"));
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);

    auto *row = new QHBoxLayout;
    row->addWidget(newGroup);
    row->addStretch();
    row->addWidget(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(groups);
    layout->addLayout(row);

    connect(newGroup, &QPushButton::clicked, this, &PAddToGroupDialog::newGroupClicked);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(groups, &QTreeWidget::itemSelectionChanged, this, &PAddToGroupDialog::itemSelectionChanged);

    // Restoring fails when nothing has been stored yet, and the default size is used.
    if (!restoreGeometry(QSettings().value(QLatin1String(geometryKey)).toByteArray()))
        resize(350, 700);

    PContext *hub = PContext::instance();
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    // Without a model or top node the root is null. The Models row still appears, but it carries
    // no node, so New Group and selectedGroupItem do nothing with it.
    PNode *root = model && !model->topNodes.empty() ? model->topNodes.front() : nullptr;
    auto *top = new QTreeWidgetItem(groups, QStringList{tr("Models")});
    top->setIcon(0, QIcon(QStringLiteral(":/ui/project/model.png")));
    top->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(root)));
    if (root)
        for (PNode *child : root->children)
            addGroups(top, child);
    top->setExpanded(true);
    newGroup->setEnabled(false);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    // Selecting the row comes last: it fires itemSelectionChanged, which enables the two buttons
    // just disabled. In the reverse order they would start out grey with a row selected.
    top->setSelected(true);
}

PAddToGroupDialog::~PAddToGroupDialog()
{
    QSettings().setValue(QLatin1String(geometryKey), saveGeometry());
}

// Walks the subtree depth first. A node that is hidden, deleted or no group gets no entry, but its
// children are still visited and attach to the nearest listed ancestor: a shown group inside a
// hidden one under Models appears directly below Models.
void PAddToGroupDialog::addGroups(QTreeWidgetItem *parentItem, PNode *node)
{
    // A moved node may not go into itself or below itself.
    if (!node || movedNodes.contains(node))
        return;
    QTreeWidgetItem *under = parentItem;
    if (node->shown && !node->del && node->kind == PNode::Group)
        under = makeEntry(parentItem, node->name, QStringLiteral(":/ui/project/group.png"), node);
    for (PNode *child : node->children)
        addGroups(under, child);
}

// Uses the node's own row in the scene tree if it has one. The result belongs to the scene page's
// tree, not to this dialog.
QTreeWidgetItem *PAddToGroupDialog::selectedGroupItem() const
{
    const QList<QTreeWidgetItem *> selected = groups->selectedItems();
    PNode *node = selected.isEmpty() ? nullptr : nodeOf(selected.front());
    if (!node)
        return nullptr;
    if (node->treeItem)
        return node->treeItem;
    // The root group has no row of its own: the Models row stands for it.
    auto *page = qobject_cast<PScenePage *>(parentWidget());
    return page && page->modelsRow() && page->modelsRow()->node() == node ? page->modelsRow() : nullptr;
}

void PAddToGroupDialog::itemSelectionChanged()
{
    const bool any = !groups->selectedItems().isEmpty();
    newGroup->setEnabled(any);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(any);
}

// Creates the group in the model first, then a row for it in the scene page, then an entry here.
void PAddToGroupDialog::newGroupClicked()
{
    const QList<QTreeWidgetItem *> selected = groups->selectedItems();
    QTreeWidgetItem *entry = selected.isEmpty() ? nullptr : selected.front();
    PNode *parentNode = nodeOf(entry);
    if (!parentNode)
        return;
    const QString name = PModalDialogs::getText(this, tr("New Group"), tr("Group name") + QLatin1Char(':'));
    // Only the test ignores white space; a name with outer spaces is kept as typed.
    if (name.simplified().isEmpty())
        return;
    PNode *group = parentNode->addGroup(name);
    if (!group)
        return;
    auto *page = qobject_cast<PScenePage *>(parentWidget());
    // Must be fetched while the parent is still selected, since the selection moves to the new
    // group below.
    QTreeWidgetItem *parentRow = selectedGroupItem();
    if (page && parentRow) {
        // Insertion and expansion stand between the two connectChanged calls. An early return
        // added here would have to switch it back on.
        page->connectChanged(false);
        page->insertNewRow(static_cast<PSceneTreeWidgetItem *>(parentRow), group);
        parentRow->setExpanded(true);
        page->connectChanged(true);
    }
    QTreeWidgetItem *added = makeEntry(entry, name, QStringLiteral(":/ui/project/group.png"), group);
    entry->setExpanded(true);
    // The new group becomes the only selected entry, so OK right afterwards picks it.
    groups->clearSelection();
    added->setSelected(true);
}
