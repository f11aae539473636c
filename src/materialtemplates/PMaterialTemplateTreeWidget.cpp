/*
 * Turns edits and drops on the rule rows into changes of the current material template and saves
 * them at once. Events arrive at the tree, which checks the drag's format and hands materials to
 * dropMaterial(), scene nodes to dropSceneNodes() and its own rows to moveItems(). Text edits go
 * through the delegate, whose setModelData() changes the rule first and the row afterwards. Both
 * sides reach the template through the hub's manager, so they act on whichever template is current
 * at that moment. Adding, deleting, reordering and rebuilding rows are announced by signals for a
 * listener to carry out or store.
 */
#include "materialtemplates/PMaterialTemplateTreeWidget.h"

#include "PContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "library/PAbstractLibrary.h"
#include "library/PAbstractLibraryItem.h"
#include "library/PMaterialLibrary.h"
#include "materialtemplates/PMaterialTemplate.h"
#include "materialtemplates/PMaterialTemplateManager.h"
#include "project/PSceneTreeWidgetItem.h"

#include <orv/orvrender.h>

#include <QCompleter>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDataStream>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QShortcut>
#include <QStringListModel>
#include <QtDebug>

#include <map>

namespace {

// The source name that stands for the catch-all rule. Its row shows a translated "Default"
// instead, so code that goes from a row back to its rule must put this value in place of the row's
// text.
const QString catchAll = QStringLiteral("*");
const QString libraryMaterialFormat = QStringLiteral("prismel/material-data");
const QString sceneMaterialFormat = QStringLiteral("prismel/inproject-material-data");
const QString ownRowsFormat = QStringLiteral("application/x-qabstractitemmodeldatalist");
const QString nodeMoveFormat = QStringLiteral("DRAG_NODE_MOVE");

// Covers materials dragged from the library and those dragged from within the project.
// dropMaterial() tells the two apart again, since each is resolved with its own kind of mime data.
bool isMaterialDrag(const QMimeData *data)
{
    return data->hasFormat(libraryMaterialFormat) || data->hasFormat(sceneMaterialFormat);
}

// Null when there is no hub, no manager or no current template, so callers need a single test
// before they edit.
PMaterialTemplate *currentTemplate(PContext *hub)
{
    return hub && hub->materialTemplateManager ? hub->materialTemplateManager->current : nullptr;
}

// May return null; callers either pass that on or skip the step that needs the engine.
orvRT_api *generalApi(PContext *hub)
{
    return hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
}

// Depth-first walk that gathers the row and everything below it. Rows of another type are left
// out, but their children are still visited. The set keeps a row single when both a group and one
// of its parts were dragged.
void collectRows(QTreeWidgetItem *row, QSet<PSceneTreeWidgetItem *> &into)
{
    if (auto *sceneRow = dynamic_cast<PSceneTreeWidgetItem *>(row))
        into.insert(sceneRow);
    for (int i = 0; i < row->childCount(); ++i)
        collectRows(row->child(i), into);
}

} // namespace

bool saveMaterialTemplate(PContext *hub, PMaterialTemplate *materialTemplate)
{
    if (!materialTemplate)
        return false;
    // The result is a report, not a rollback: after a failed save the edit remains in the template
    // in memory.
    const bool saved = materialTemplate->save(generalApi(hub));
    if (!saved)
        qWarning().noquote() << "Could not save the material template" << materialTemplate->path;
    return saved;
}

// Rows carry two values in column 0: the caller's flag under UserRole, and under UserRole + 1 a 1
// for the catch-all or a 0 for others. isDefaultRow() reads the second, so the row is recognised
// in any language. The tree owns the returned row.
QTreeWidgetItem *addRuleItem(QTreeWidget *tree, const QString &src, const QString &dst, int flag)
{
    QTreeWidgetItem *row = nullptr;
    if (src == catchAll) {
        row = new QTreeWidgetItem({QCoreApplication::translate("PMaterialTemplateTreeWidget", "Default"), dst});
        row->setData(0, Qt::UserRole + 1, 1);
        // Without the drag flag the catch-all cannot be picked up, but it still takes a material
        // drop.
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled);
        for (int column = 0; column < 2; ++column) {
            QFont font = row->font(column);
            font.setBold(true);
            row->setFont(column, font);
        }
        tree->addTopLevelItem(row);
    } else {
        // Keeps the "Default" row last whatever order the rules are added in. With rows A, B and
        // Default the count is 3, the last row is the default, and the new row goes in at 2,
        // between B and Default. An empty tree gives 0 and is not searched.
        int position = tree->topLevelItemCount();
        if (position > 0 && PMaterialTemplateTreeWidget::isDefaultRow(tree->topLevelItem(position - 1)))
            --position;
        row = new QTreeWidgetItem({src, dst});
        row->setData(0, Qt::UserRole + 1, 0);
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled |
                      Qt::ItemIsEnabled);
        tree->insertTopLevelItem(position, row);
    }
    row->setData(0, Qt::UserRole, flag);
    return row;
}

PMaterialTemplateTreeWidget::PMaterialTemplateTreeWidget(PContext *hub, QWidget *parent)
    : QTreeWidget(parent), hub(hub)
{
    setAlternatingRowColors(true);
    setColumnCount(2);
    setHeaderLabels({tr("Source"), tr("New Material")});
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked);
    setColumnWidth(0, 150);
    setIndentation(10);
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Qt's own indicator is off because paintEvent() draws a line that matches where moveItems()
    // will insert.
    setDropIndicatorShown(false);
    // A view does not take ownership of its delegate; the parent passed here is what frees it with
    // the tree.
    setItemDelegate(new PMaterialTemplateTreeWidgetDelegate(this));
    setStyleSheet(QStringLiteral("QTreeView::item:selected { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
                                 "stop: 0 #b0c9f1, stop: 1 #7f9ed1); color: white; }\n"));
    // The shortcut context limits Delete to moments when the tree or one of its children has the
    // focus. Its activation is passed on as the deleteItem() signal; no row is removed here.
    auto *shortcut = new QShortcut(QKeySequence::Delete, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &PMaterialTemplateTreeWidget::deleteItem);
}

// Climbs from a nested row to its top-level ancestor, because rules are ordered at the top level.
// Empty space below the rows gives -1, which moveItems() and paintEvent() both take as "no place".
int PMaterialTemplateTreeWidget::dropLinePosition(const QPoint &viewportPosition) const
{
    QTreeWidgetItem *row = itemAt(viewportPosition);
    while (row && row->parent())
        row = row->parent();
    return row ? indexOfTopLevelItem(row) : -1;
}

// Reorders rows in the view alone; the template is not touched here, and updateItems() tells the
// listener that the order has changed. The moved rows keep the order they have in the list.
void PMaterialTemplateTreeWidget::moveItems(const QList<QTreeWidgetItem *> &rows, int target)
{
    if (target < 0 || target >= topLevelItemCount())
        return;
    // The target is held as a pointer, since its index shifts when rows above it are taken out.
    // With A, B, C, D and A moved to target 2, C stands at 1 once A is gone, and the result is B,
    // A, C, D.
    QTreeWidgetItem *targetRow = topLevelItem(target);
    if (rows.contains(targetRow))
        return;
    QList<QTreeWidgetItem *> moved;
    for (QTreeWidgetItem *row : rows) {
        // The index is looked up afresh for each row because every removal shifts the ones below.
        // A row that is not at the top level gives -1 and is skipped. Taken rows belong to this
        // function until they are inserted again.
        const int index = indexOfTopLevelItem(row);
        if (index >= 0)
            moved << takeTopLevelItem(index);
    }
    if (moved.isEmpty())
        return;
    insertTopLevelItems(indexOfTopLevelItem(targetRow), moved);
    // Taking a row out loses its selection, so the moved rows are selected again.
    clearSelection();
    for (QTreeWidgetItem *row : std::as_const(moved))
        row->setSelected(true);
    emit updateItems();
}

void PMaterialTemplateTreeWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *add = menu.addAction(tr("Add Item"));
    QAction *remove = menu.addAction(tr("Delete Item"));
    // A dismissed menu matches neither action, and then nothing is emitted.
    QAction *chosen = PModalDialogs::exec(menu, event->globalPos());
    if (chosen == add)
        emit addItem();
    else if (chosen == remove)
        emit deleteItem();
}

// Judges the format alone. Whether the spot under the pointer will do is decided in
// dragMoveEvent() and again at the drop.
void PMaterialTemplateTreeWidget::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (isMaterialDrag(data) || data->hasFormat(ownRowsFormat) || data->hasFormat(nodeMoveFormat))
        event->accept();
    else
        event->ignore();
}

void PMaterialTemplateTreeWidget::dragMoveEvent(QDragMoveEvent *event)
{
    const QMimeData *data = event->mimeData();
    const QPoint position = event->position().toPoint();
    if (isMaterialDrag(data)) {
        QTreeWidgetItem *row = itemAt(position);
        // A material needs a rule to land on, so empty space refuses it. Elsewhere the row under
        // the pointer is selected to show which rule would change.
        if (!row) {
            event->ignore();
            return;
        }
        clearSelection();
        row->setSelected(true);
        event->accept();
    } else if (data->hasFormat(ownRowsFormat)) {
        // The point is kept for both paintEvent() and dropEvent(), so the rows land where the line
        // was last drawn.
        showDropLine = true;
        dropPoint = position;
        viewport()->update();
        event->accept();
    } else if (data->hasFormat(nodeMoveFormat)) {
        // Scene nodes add rules instead of changing the row they fall on, so any position will do
        // and no row is marked.
        event->accept();
    } else {
        event->ignore();
    }
}

void PMaterialTemplateTreeWidget::dragLeaveEvent(QDragLeaveEvent *event)
{
    // Clears the line when the pointer leaves, as no drop event will follow to do it.
    showDropLine = false;
    viewport()->update();
    event->accept();
}

void PMaterialTemplateTreeWidget::paintEvent(QPaintEvent *event)
{
    // The rows are painted first so that the drop line lies on top of them.
    QTreeWidget::paintEvent(event);
    if (!showDropLine)
        return;
    const int index = dropLinePosition(dropPoint);
    if (index < 0)
        return;
    const QRect rect = visualItemRect(topLevelItem(index));
    if (!rect.isValid())
        return;
    // The painter works on the viewport, the surface an item view draws its rows on and the one
    // visualItemRect() is measured in.
    QPainter painter(viewport());
    const QColor colour(20, 25, 80);
    painter.setPen(colour);
    painter.setBrush(colour);
    const int y = rect.top();
    painter.drawLine(rect.left() + 10, y, viewport()->width(), y);
    // The corners of the rectangle are inclusive. With the row's left at 0 and its top at 40 the
    // knob covers x 5 to 14 and y 35 to 44, ten pixels each way, at the start of the line.
    painter.drawEllipse(QRect(QPoint(rect.left() + 5, y - 5), QPoint(rect.left() + 14, y + 4)));
}

void PMaterialTemplateTreeWidget::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (isMaterialDrag(data)) {
        if (dropMaterial(data, event->position().toPoint()))
            event->accept();
        else
            event->ignore();
    } else if (data->hasFormat(ownRowsFormat) && event->source() == this) {
        // The "Default" row stays last whatever else is selected with it.
        QList<QTreeWidgetItem *> rows;
        for (QTreeWidgetItem *row : selectedItems())
            if (!row->parent() && !isDefaultRow(row))
                rows << row;
        // Uses the point stored by the last move, not the event's own position. A drop on empty
        // space or on one of the moved rows changes nothing.
        moveItems(rows, dropLinePosition(dropPoint));
        // The rows are moved already: a move action would make the view remove the dragged
        // rows from the model once the drag returns.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else if (data->hasFormat(nodeMoveFormat) && dropSceneNodes(data, event->source())) {
        // The drop itself is part of the condition above, so a refused one falls through to
        // ignore().
        event->accept();
    } else {
        event->ignore();
    }
    showDropLine = false;
    viewport()->update();
}

// Resolves the dragged data to a material id, then to the material's name, since rules hold names.
// Everything is checked before the rule is changed, so a refused drop leaves template and row as
// they were.
bool PMaterialTemplateTreeWidget::dropMaterial(const QMimeData *data, const QPoint &viewportPosition)
{
    orvRT_api *api = generalApi(hub);
    const int id = PLibraryMime::droppedMaterialId(
        data, data->hasFormat(libraryMaterialFormat) ? PLibraryMime::materialData : PLibraryMime::inprojectMaterialData,
        hub && hub->renderContext ? hub->renderContext->materialsApi : nullptr, api);
    orvScene *scene = api ? api->get_scene() : nullptr;
    orvMaterial *material = scene && id >= 0 ? orv_material_get(scene, id) : nullptr;
    PMaterialTemplate *current = currentTemplate(hub);
    if (!material || !material->name || !current)
        return false;
    QTreeWidgetItem *row = itemAt(viewportPosition);
    if (!row)
        return false;
    const QString name = QString::fromUtf8(material->name);
    // updateRule() is given the rule's present source and target, followed by the new pair. The
    // old target must therefore be read from the row before setText() replaces it.
    if (isDefaultRow(row))
        current->updateRule(catchAll, row->text(1), catchAll, name);
    else
        current->updateRule(row->text(0), row->text(1), row->text(0), name);
    saveMaterialTemplate(hub, current);
    row->setText(1, name);
    QCoreApplication::processEvents();
    clearSelection();
    row->setSelected(true);
    return true;
}

// Turns dragged scene rows into rules in three steps: decode the rows with all they contain, read
// the engine's source and target names, then pick a pair for each part. The template's
// defaultMapping decides whether a rule is keyed by part name or by imported material name.
bool PMaterialTemplateTreeWidget::dropSceneNodes(const QMimeData *data, const QObject *source)
{
    PMaterialTemplate *current = currentTemplate(hub);
    // The values name rows of the scene tree of this process: a drag from elsewhere means nothing.
    if (!current || !source)
        return false;
    QByteArray payload = data->data(nodeMoveFormat);
    QDataStream in(&payload, QIODevice::ReadOnly);
    // The stream version fixes how the values are encoded, so it has to agree with the side that
    // writes this format.
    in.setVersion(QDataStream::Qt_4_8);
    QSet<PSceneTreeWidgetItem *> rows;
    while (!in.atEnd()) {
        qint64 value = 0;
        in >> value;
        // A payload that ends in the middle of a value stops the loop; the rows read so far still
        // count.
        if (in.status() != QDataStream::Ok)
            break;
        // Only a row that lives now counts; a stale or made-up value is skipped.
        PSceneTreeWidgetItem *row = PSceneTreeWidgetItem::fromIdentity(value);
        if (row && row->treeWidget())
            collectRows(row, rows);
    }

    std::vector<QString> sources, targets;
    if (orvRT_api *api = generalApi(hub)) {
        orvRT_name_list s, t;
        // The two lists run in parallel: entry i of one belongs to entry i of the other. The names
        // are copied into strings before the lists are cleared. Without an engine both stay empty,
        // and the rules below get an empty target or the material's present name as source.
        api->get_material_mapping_lists(&s, &t);
        for (int i = 0; i < s.count && i < t.count; ++i) {
            sources.push_back(QString::fromUtf8(s.names[i] ? s.names[i] : ""));
            targets.push_back(QString::fromUtf8(t.names[i] ? t.names[i] : ""));
        }
        orvRT_name_list_clear(&s);
        orvRT_name_list_clear(&t);
    }
    // Keyed by source name, so many parts with one material give a single rule, and the rules are
    // added in name order.
    std::map<QString, QString> found;
    for (PSceneTreeWidgetItem *row : std::as_const(rows)) {
        const PNode *node = row->node();
        // Kind 2 is the one PSceneSelectionDialog shows with the geometry icon; groups and models
        // contribute through the parts below them.
        if (!node || node->iconKind() != 2)
            continue;
        // Keyed by part: with the pair bolt and Steel, a part named bolt gives the rule bolt to
        // Steel. A part without a pair still gets a rule, with an empty target to fill in later.
        if (current->defaultMapping == PMaterialTemplateRule::SourcePart) {
            QString destination;
            for (std::size_t j = 0; j < sources.size(); ++j)
                if (sources[j] == node->name) {
                    destination = targets[j];
                    break;
                }
            found.insert_or_assign(node->name, destination);
        } else {
            const char *material = node->materialName();
            if (!material || !*material)
                continue;
            const QString m = QString::fromUtf8(material);
            bool mapped = false;
            // Searches backwards, from the material the part has now to the name it was imported
            // with. With the pair mat1 and Steel, a part that shows Steel gives mat1 to Steel. A
            // material such as Oak that is no pair's target becomes a source itself, with an empty
            // target.
            for (std::size_t j = 0; j < targets.size(); ++j)
                if (targets[j] == m) {
                    found.insert_or_assign(sources[j], targets[j]);
                    mapped = true;
                    break;
                }
            if (!mapped)
                found.insert_or_assign(m, QString());
        }
    }
    for (const auto &[src, dst] : found)
        current->addRule(src, dst);
    saveMaterialTemplate(hub, current);
    // The rows are not added here; the listener is asked to rebuild them from the template.
    emit refreshItems();
    return true;
}

// ---- the delegate ---------------------------------------------------------------------------

PMaterialTemplateTreeWidgetDelegate::PMaterialTemplateTreeWidgetDelegate(PMaterialTemplateTreeWidget *tree)
    : QStyledItemDelegate(tree), tree(tree)
{
}

QWidget *PMaterialTemplateTreeWidgetDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                           const QModelIndex &index) const
{
    // Returning null refuses the edit: the label "Default" is not a source name and must not be
    // changed.
    QTreeWidgetItem *row = tree->itemFromIndex(index);
    if (!row || (index.column() == 0 && PMaterialTemplateTreeWidget::isDefaultRow(row)))
        return nullptr;
    auto *edit = new QLineEdit(parent);
    if (index.column() == 1) {
        // Read anew each time an editor opens, so the names follow changes in the library.
        materialNames.clear();
        if (tree->hub && tree->hub->materialLibrary)
            for (const PAbstractLibraryItem *item : tree->hub->materialLibrary->allItems())
                materialNames << item->name();
        materialNames.sort(Qt::CaseSensitive);
        // The completer belongs to the editor and goes away with it. It is set to show its whole
        // list because destinationNameEdited() does the filtering, by words in any order rather
        // than by prefix.
        auto *completer = new QCompleter(materialNames, edit);
        completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setModelSorting(QCompleter::CaseSensitivelySortedModel);
        edit->setCompleter(completer);
        edit->setMinimumWidth(tree->columnWidth(1));
        // textEdited fires for typing but not for setText(), so filling the editor in
        // setEditorData() does not narrow the list.
        connect(edit, &QLineEdit::textEdited, this, &PMaterialTemplateTreeWidgetDelegate::destinationNameEdited);
    }
    connect(edit, &QLineEdit::editingFinished, this, &PMaterialTemplateTreeWidgetDelegate::editingFinished);
    return edit;
}

void PMaterialTemplateTreeWidgetDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        edit->setText(index.data(Qt::EditRole).toString());
}

// Offers the names that contain every typed word, ignoring letter case and order. "red gl" finds
// "Glossy Red" but not "Red Matte"; empty text has no words and offers everything. It depends on
// sender(), so it has to be reached through the editor's signal.
void PMaterialTemplateTreeWidgetDelegate::destinationNameEdited(const QString &text)
{
    auto *edit = qobject_cast<QLineEdit *>(sender());
    auto *model = edit && edit->completer() ? qobject_cast<QStringListModel *>(edit->completer()->model()) : nullptr;
    if (!model)
        return;
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList offered;
    for (const QString &name : std::as_const(materialNames)) {
        bool all = true;
        for (const QString &part : parts)
            all = all && name.contains(part, Qt::CaseInsensitive);
        if (all)
            offered << name;
    }
    model->setStringList(offered);
}

// Commits before closing, because the view reads the text from the editor during commitData. The
// filter is disconnected first so that it no longer runs for an editor on its way out.
void PMaterialTemplateTreeWidgetDelegate::editingFinished()
{
    auto *edit = qobject_cast<QLineEdit *>(sender());
    if (!edit)
        return;
    disconnect(edit, &QLineEdit::textEdited, this, &PMaterialTemplateTreeWidgetDelegate::destinationNameEdited);
    emit commitData(edit);
    emit closeEditor(edit);
}

// Changes the rule, saves, and then updates the row. The order matters: updateRule() is given the
// row's old texts to name the rule, and these are gone once the model is set.
void PMaterialTemplateTreeWidgetDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                                       const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    PMaterialTemplate *current = currentTemplate(tree->hub);
    QTreeWidgetItem *row = tree->itemFromIndex(index);
    if (!edit || !current || !row)
        return;
    // Trims the ends and joins runs of blanks, so "  Red   Steel " becomes "Red Steel". Text that
    // is empty after this leaves the rule unchanged.
    const QString text = edit->text().simplified();
    if (text.isEmpty())
        return;
    const bool defaultRow = PMaterialTemplateTreeWidget::isDefaultRow(row);
    bool becameCatchAll = false;
    if (index.column() == 1) {
        const QString source = defaultRow ? catchAll : row->text(0);
        current->updateRule(source, row->text(1), source, text);
    } else if (!defaultRow) {
        current->updateRule(row->text(0), row->text(1), text, row->text(1));
        // A source renamed to the catch-all needs a bold row at the bottom, which changing the
        // text alone does not give, so a rebuild is requested below.
        becameCatchAll = text == catchAll;
    } else {
        return;
    }
    saveMaterialTemplate(tree->hub, current);
    model->setData(index, text, Qt::EditRole);
    // The rows are rebuilt after the editor is gone, not while it commits.
    if (becameCatchAll)
        QMetaObject::invokeMethod(tree, &PMaterialTemplateTreeWidget::refreshItems, Qt::QueuedConnection);
}
