/*
 * Shows template names and turns renaming and deleting into calls on the manager, while export and
 * duplicate are only signalled to the owner of the list. Work is done on the manager's current
 * template, not on the row, so the owner must keep the selected row and manager->current the same.
 * Row texts serve as lookup keys elsewhere, which is why a row changes only after its template
 * did.
 */
#include "materialtemplates/PMaterialTemplateList.h"

#include "PContext.h"
#include "PModalDialogs.h"
#include "materialtemplates/PMaterialTemplate.h"
#include "materialtemplates/PMaterialTemplateManager.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>

namespace {
// A missing hub and a missing manager look the same to the callers: both give null, and they do
// nothing.
PMaterialTemplateManager *managerOf(PContext *hub)
{
    return hub ? hub->materialTemplateManager : nullptr;
}
} // namespace

// Passing the list to the constructor appends the item and gives the list ownership. A read-only
// item lacks ItemIsEditable, so a double click opens no editor on it and no rename can begin.
// setFlags replaces the default flags, so dragging and dropping of items is off as well.
QListWidgetItem *addTemplateItem(QListWidget *list, const QString &name, bool readOnly)
{
    auto *item = new QListWidgetItem(name, list);
    if (readOnly) {
        item->setIcon(QIcon(QStringLiteral(":ui/lock.png")));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    } else {
        item->setIcon(QIcon(QStringLiteral(":ui/materialtemplate.png")));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    }
    return item;
}

PMaterialTemplateList::PMaterialTemplateList(PContext *hub, QWidget *parent) : QListWidget(parent), hub(hub)
{
    setStyleSheet(QStringLiteral("QListView::item:selected { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
                                 "stop: 0 #b0c9f1, stop: 1 #7f9ed1); color: white; }\n"));
    setEditTriggers(QAbstractItemView::DoubleClicked);
    // setItemDelegate takes no ownership; the delegate is freed as a child of the list.
    setItemDelegate(new PMaterialTemplateListDelegate(this));
    // The context limits the key to when the list or a child of it has the focus, so Delete
    // pressed in the rule tree removes no template.
    auto *shortcut = new QShortcut(QKeySequence::Delete, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &PMaterialTemplateList::deleteEntry);
}

void PMaterialTemplateList::contextMenuEvent(QContextMenuEvent *event)
{
    if (!currentItem())
        return;
    QMenu menu(this);
    QAction *exportAction = menu.addAction(tr("Export"));
    menu.addSeparator();
    QAction *duplicate = menu.addAction(tr("Duplicate"));
    QAction *remove = menu.addAction(tr("Delete"));
    // A dismissed menu gives null, which matches none of the three actions.
    QAction *chosen = PModalDialogs::exec(menu, event->globalPos());
    if (chosen == exportAction)
        emit exportTemplate();
    else if (chosen == duplicate)
        emit duplicateTemplate();
    else if (chosen == remove)
        deleteEntry();
}

// An empty template goes without a question. The name is copied first because deleteTemplate frees
// the object it came from.
void PMaterialTemplateList::deleteEntry()
{
    PMaterialTemplateManager *manager = managerOf(hub);
    PMaterialTemplate *current = manager ? manager->current : nullptr;
    if (!currentItem() || !current)
        return;
    const QString name = current->name();
    if (!current->isEmpty() &&
        PModalDialogs::message(QMessageBox::Warning, this, tr("Delete"), tr("Are you sure you want to delete %1").arg(name),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    if (current->readOnly) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Delete"), tr("Cannot delete read only material template."));
        return;
    }
    if (manager->deleteTemplate(name))
        emit updateList();
}

PMaterialTemplateListDelegate::PMaterialTemplateListDelegate(PMaterialTemplateList *list)
    : QStyledItemDelegate(list), list(list)
{
}

// Commits an edited name to the template first and to the row last, so a refused rename leaves the
// old name showing.
void PMaterialTemplateListDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                                 const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    PMaterialTemplateManager *manager = managerOf(list->hub);
    PMaterialTemplate *current = manager ? manager->current : nullptr;
    if (!edit || !current)
        return;
    // Outer blanks go and inner runs shrink to one: "  Red   Wood " becomes "Red Wood". A name
    // that is then empty or unchanged ends the edit quietly.
    const QString text = edit->text().simplified();
    if (text.isEmpty() || text == current->name())
        return;
    // Copied before the rename, so the warning can still name the old one.
    const QString old = current->name();
    if (!manager->renameCurrent(text)) {
        PModalDialogs::message(QMessageBox::Warning, list, tr("Material Template Rename"),
                               tr("Failed to rename material template from %1 to %2.").arg(old, text));
        return;
    }
    model->setData(index, text, Qt::EditRole);
}
