/*
 * Builds the editor window and turns its clicks into changes of the shared template manager and of
 * the template it holds as current. Most slots work on manager->current, not on a row of the list,
 * so populateTemplateList and templateSelected keep the two in step. Data runs both ways:
 * templateSelected fills the rule tree from the template, and templateUpdated rebuilds the
 * template's rules from the tree rows. Slots that create, import or duplicate a template leave it
 * current first and then call populateTemplateList, which selects its row.
 */
#include "materialtemplates/PMaterialTemplateDialog.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PInputContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "library/PMaterialLibrary.h"
#include "materialtemplates/PMaterialTemplate.h"
#include "materialtemplates/PMaterialTemplateList.h"
#include "materialtemplates/PMaterialTemplateManager.h"
#include "materialtemplates/PMaterialTemplateTreeWidget.h"
#include "materialtemplates/PSceneSelectionDialog.h"
#include "widgets/PToolBar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Source text of the rule that stands for everything not listed; templateSelected, deleteItem and
// templateUpdated compare with it or write it.
const QString catchAll = QStringLiteral("*");
// The destructor writes under this key and the constructor reads it, so both must use the same
// text.
const QString geometryKey = QStringLiteral("PMaterialTemplateDialog.geometry");

// The bar comes back without a parent; the layout it is added to gives it one once that layout
// belongs to a widget.
QToolBar *framedToolBar()
{
    auto *bar = new PToolBar(false);
    bar->setStyleSheet(QStringLiteral("QToolBar { border: 1px solid gray; }"));
    bar->setFloatable(false);
    bar->setMovable(false);
    return bar;
}

// The button has no action of its own: InstantPopup opens the menu on the press. setMenu does not
// take ownership, so the menu must belong to someone else, here the dialog. The icon is stretched
// to a square of the given size, whatever the shape of the picture.
QToolButton *menuButton(const QString &icon, int size, QMenu *menu, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(QIcon(QPixmap(icon).scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
}

} // namespace

// The order matters. The three menus exist before the buttons that show them, and every widget
// that templateSelected touches (tree, apply, name, sourceType) exists before populateTemplateList
// runs near the end.
PMaterialTemplateDialog::PMaterialTemplateDialog(QWidget *parent)
    : QDialog(parent, Qt::Tool), hub(PContext::instance())
{
    setWindowTitle(tr("Prismel Material Templates"));
    applyMenuPopup = new QMenu(this);
    gearMenuPopup = new QMenu(this);
    addMenuPopup = new QMenu(this);

    list = new PMaterialTemplateList(hub, this);
    tree = new PMaterialTemplateTreeWidget(hub, this);

    // Left: the templates under their title, the add and gear buttons below.
    auto *listTitle = new PToolBar(false);
    listTitle->addStretch();
    listTitle->addWidget(new QLabel(tr("Templates"), listTitle));
    listTitle->addStretch();
    QToolBar *listTools = framedToolBar();
    listTools->setFixedHeight(30);
    addButton = menuButton(QStringLiteral(":ui/project/add_label.png"), 18, addMenuPopup, listTools);
    gearButton = menuButton(QStringLiteral(":/ui/project/gear.png"), 21, gearMenuPopup, listTools);
    listTools->addWidget(addButton);
    listTools->addWidget(gearButton);
    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    leftLayout->addWidget(listTitle);
    leftLayout->addWidget(list, 1);

    // Right: the template's name and source type above its rules.
    QToolBar *header = framedToolBar();
    auto *labels = new QWidget(header);
    auto *labelsLayout = new QVBoxLayout(labels);
    labelsLayout->setContentsMargins(0, 0, 0, 0);
    name = new QLabel(labels);
    QFont bold = name->font();
    bold.setBold(true);
    // The product is cut to a whole number: a 10 point font becomes 13, a 9 point font 11.
    bold.setPointSize(int(bold.pointSize() * 1.3));
    name->setFont(bold);
    sourceType = new QLabel(labels);
    labelsLayout->addWidget(name);
    labelsLayout->addWidget(sourceType);
    header->addWidget(labels);
    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    rightLayout->addWidget(header);
    // The tree takes all the spare height, and the header keeps its own.
    rightLayout->addWidget(tree, 1);

    auto *rowButtons = new QWidget(this);
    auto *rowLayout = new QHBoxLayout(rowButtons);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto *plus = new QToolButton(rowButtons);
    plus->setText(QStringLiteral("+"));
    plus->setFixedSize(30, 30);
    plus->setToolTip(tr("Add Item"));
    // The same slots serve the tree's own addItem and deleteItem signals, connected below, so both
    // routes behave alike.
    connect(plus, &QToolButton::clicked, this, &PMaterialTemplateDialog::addItem);
    auto *minus = new QToolButton(rowButtons);
    minus->setText(QStringLiteral("-"));
    minus->setFixedSize(30, 30);
    minus->setToolTip(tr("Delete Item"));
    connect(minus, &QToolButton::clicked, this, &PMaterialTemplateDialog::deleteItem);
    rowLayout->addWidget(plus);
    rowLayout->addWidget(minus);
    rowLayout->addStretch();
    rowLayout->addWidget(new QLabel(tr("Drag and drop materials from the library to set the new material"), rowButtons));

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(1);
    grid->setHorizontalSpacing(10);
    grid->addWidget(left, 0, 0);
    grid->addWidget(listTools, 1, 0);
    grid->addWidget(right, 0, 1);
    grid->addWidget(rowButtons, 1, 1);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    // With the stretch of 1 for the first column, spare width is shared one third to the templates
    // and two thirds to the rules.
    grid->setColumnStretch(1, 2);

    apply = new QPushButton(tr("Apply"), this);
    // With a menu set, a click on Apply opens it; the mapping itself starts from one of the two
    // entries.
    apply->setMenu(applyMenuPopup);
    auto *close = new QPushButton(tr("Close"), this);
    // Return belongs to the rule being edited: it commits the text and presses no button.
    apply->setAutoDefault(false);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(apply);
    bottom->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addSpacing(20);
    layout->addLayout(bottom);

    // Automatic entries fill the new template with rules from the scene, manual ones leave that to
    // the user. The kind, Part or Material, decides what the rule sources name.
    QMenu *automatic = addMenuPopup->addMenu(tr("Add Template - Automatic"));
    automatic->addAction(tr("Part"), this, &PMaterialTemplateDialog::addAutomaticTemplatePart);
    automatic->addAction(tr("Material"), this, &PMaterialTemplateDialog::addAutomaticTemplateMaterial);
    QMenu *manual = addMenuPopup->addMenu(tr("Add Template - Manual"));
    manual->addAction(tr("Part"), this, &PMaterialTemplateDialog::addManualTemplatePart);
    manual->addAction(tr("Material"), this, &PMaterialTemplateDialog::addManualTemplateMaterial);
    addMenuPopup->addSeparator();
    addMenuPopup->addAction(tr("Import"), this, &PMaterialTemplateDialog::importClicked);
    gearMenuPopup->addAction(tr("Export"), this, &PMaterialTemplateDialog::exportClicked);
    gearMenuPopup->addSeparator();
    gearMenuPopup->addAction(tr("Duplicate"), this, &PMaterialTemplateDialog::duplicateTemplate);
    // Delete goes straight to the list, which asks, deletes and then reports back through
    // updateList; the other entries are slots of this dialog.
    gearMenuPopup->addAction(tr("Delete"), list, &PMaterialTemplateList::deleteEntry);
    applyMenuPopup->addAction(tr("To Scene"), this, &PMaterialTemplateDialog::applyScene);
    applyMenuPopup->addAction(tr("To Selection"), this, &PMaterialTemplateDialog::applySelected);

    // After a deletion the manager has already chosen another current template, so a refill of the
    // list is all that is needed.
    connect(list, &PMaterialTemplateList::updateList, this, &PMaterialTemplateDialog::populateTemplateList);
    // populateTemplateList drops this connection and makes it again on each run, so there is one
    // at a time and templateSelected does not run twice for one change.
    connect(list, &QListWidget::itemSelectionChanged, this, &PMaterialTemplateDialog::templateSelected);
    connect(list, &PMaterialTemplateList::exportTemplate, this, &PMaterialTemplateDialog::exportClicked);
    connect(list, &PMaterialTemplateList::duplicateTemplate, this, &PMaterialTemplateDialog::duplicateTemplate);
    connect(tree, &PMaterialTemplateTreeWidget::addItem, this, &PMaterialTemplateDialog::addItem);
    connect(tree, &PMaterialTemplateTreeWidget::deleteItem, this, &PMaterialTemplateDialog::deleteItem);
    connect(tree, &PMaterialTemplateTreeWidget::updateItems, this, &PMaterialTemplateDialog::templateUpdated);
    connect(tree, &PMaterialTemplateTreeWidget::refreshItems, this, &PMaterialTemplateDialog::populateTemplateList);

    populateTemplateList();
    // restoreGeometry returns false for an empty or unreadable value, as on a first start, and the
    // default size is used then.
    if (!restoreGeometry(QSettings().value(geometryKey).toByteArray()))
        resize(500, 300);
    setMinimumWidth(500);
}

// The geometry is kept when the dialog is destroyed, not when it is closed. The destructor body
// runs before the widget itself is torn down, so saveGeometry still sees the real size and
// position.
PMaterialTemplateDialog::~PMaterialTemplateDialog()
{
    QSettings().setValue(geometryKey, saveGeometry());
}

// The library is loaded before the dialog appears, on every show, since the rules take their new
// materials from it by drag and drop.
void PMaterialTemplateDialog::showEvent(QShowEvent *event)
{
    if (hub && hub->materialLibrary)
        hub->materialLibrary->loadLibrary();
    QDialog::showEvent(event);
}

// An open popup does not follow its window, so it would stay behind at the old place while the
// dialog moves.
void PMaterialTemplateDialog::moveEvent(QMoveEvent *event)
{
    for (QMenu *menu : {applyMenuPopup, gearMenuPopup, addMenuPopup})
        if (menu->isVisible())
            menu->close();
    QDialog::moveEvent(event);
}

// Rebuilds the list from the manager and selects the row of its current template. The row is found
// by exact name, and the first one wins if two roots hold the same name.
void PMaterialTemplateDialog::populateTemplateList()
{
    PMaterialTemplateManager *manager = hub ? hub->materialTemplateManager : nullptr;
    // While disconnected, clearing and refilling cannot run templateSelected, which would write
    // manager->current from a half-built list.
    disconnect(list, &QListWidget::itemSelectionChanged, this, &PMaterialTemplateDialog::templateSelected);
    list->clear();
    if (manager)
        for (const PMaterialTemplate *t : manager->templates)
            addTemplateItem(list, t->name(), t->readOnly);
    connect(list, &QListWidget::itemSelectionChanged, this, &PMaterialTemplateDialog::templateSelected);
    if (manager && manager->current) {
        const QList<QListWidgetItem *> found = list->findItems(manager->current->name(), Qt::MatchExactly);
        if (!found.isEmpty()) {
            found.first()->setSelected(true);
            list->setCurrentItem(found.first());
        }
    }
    // Called directly as well, because the selection signal can come before the row is the current
    // item, or not at all. With no current template this call empties the right side.
    templateSelected();
}

// Makes the template of the current row the manager's current one and shows its rules. The right
// side is emptied and Apply disabled first, so an early return leaves nothing of the previous
// template behind. The row's text is the key for the lookup, so it must equal the template's name
// exactly.
void PMaterialTemplateDialog::templateSelected()
{
    tree->clear();
    apply->setEnabled(false);
    name->clear();
    sourceType->clear();
    PMaterialTemplateManager *manager = hub ? hub->materialTemplateManager : nullptr;
    QListWidgetItem *item = list->currentItem();
    PMaterialTemplate *t = item && manager ? manager->findTemplate(item->text()) : nullptr;
    if (!t)
        return;
    manager->current = t;
    emit manager->updated();

    // The catch-all must stand last; a list that lost it (or holds it elsewhere) is repaired
    // and saved at once.
    if (t->rules.empty()) {
        // A template without rules gets a catch-all with no destination, flagged with its default
        // mapping.
        t->rules.emplace_back(catchAll, QString(), t->defaultMapping);
        saveMaterialTemplate(hub, t);
    } else if (t->rules.back().src != catchAll) {
        QString destination;
        // Every catch-all is taken out and one is put back at the end with the destination of the
        // last one found. For example, "*" to Steel followed by Wood to Oak becomes Wood to Oak
        // followed by "*" to Steel. If there was none, the destination is empty.
        for (auto it = t->rules.begin(); it != t->rules.end();) {
            if (it->src == catchAll) {
                destination = it->dst;
                it = t->rules.erase(it);
            } else {
                ++it;
            }
        }
        t->rules.emplace_back(catchAll, destination, t->defaultMapping);
        saveMaterialTemplate(hub, t);
    }
    for (const PMaterialTemplateRule &rule : t->rules)
        addRuleItem(tree, rule.src, rule.dst, rule.flag);
    name->setText(item->text());
    sourceType->setText(tr("Source Type:") + QStringLiteral("  ") +
                        (t->defaultMapping == PMaterialTemplateRule::SourceMaterial ? tr("Material") : tr("Part")));
    // The only place that enables Apply, so it can be pressed only while a template is shown.
    apply->setEnabled(true);
}

// With three templates, one of them named "Template 4", n starts at 4, is found taken and ends at
// 5. Counting from the number of templates alone would clash after deletions or renames. Without a
// manager the answer is "Template 1".
QString PMaterialTemplateDialog::uniqueTemplateName() const
{
    PMaterialTemplateManager *manager = hub ? hub->materialTemplateManager : nullptr;
    int n = manager ? int(manager->templates.size()) + 1 : 1;
    while (manager && manager->findTemplate(tr("Template %1").arg(n)))
        ++n;
    return tr("Template %1").arg(n);
}

PMaterialTemplate *PMaterialTemplateDialog::newTemplate(int kind)
{
    PMaterialTemplateManager *manager = hub ? hub->materialTemplateManager : nullptr;
    const QString templateName = uniqueTemplateName();
    PMaterialTemplate *t = manager ? manager->createTemplate(templateName) : nullptr;
    if (!t) {
        QString folder;
        // The folder is looked up only for the message: first the manager's roots, then the
        // configured ones. With neither, the user is told to set a folder up; otherwise the folder
        // to check is named.
        if (manager && !manager->rootFolders().isEmpty())
            folder = manager->rootFolders().first().path;
        else if (hub && hub->configuration && !hub->configuration->material_template_folders.isEmpty())
            folder = hub->configuration->material_template_folders.first().path;
        const QString text =
            folder.isEmpty()
                ? tr("Failed to create %1 material template.\nPlease setup the folder to material templates.").arg(templateName)
                : tr("Failed to create %1 material template.\nPlease check write permissions to %2.").arg(templateName, folder);
        PModalDialogs::message(QMessageBox::Warning, this, tr("Failed"), text);
        return nullptr;
    }
    // The kind is set before the list is refilled, because templateSelected reads defaultMapping
    // for the flag of a new catch-all and for the source type label.
    t->setDefaultMapping(kind);
    manager->current = t;
    // createTemplate has already sent this signal, but before the template was current; listeners
    // that read manager->current need it again.
    emit manager->updated();
    populateTemplateList();
    return t;
}

// A template that newTemplate returned proves that hub and its manager are set, so hub is used
// below without a check.
void PMaterialTemplateDialog::addAutomaticTemplate(int kind)
{
    PMaterialTemplate *t = newTemplate(kind);
    if (!t)
        return;
    // The set drops repeated pairs. It stays empty for the Material kind or without a scene.
    std::set<std::pair<QString, QString>> parts;
    if (kind == PMaterialTemplateRule::SourcePart && hub->sceneModel)
        hub->sceneModel->applyToAll(parts);
    t->addRulesFromScene(hub->renderContext ? hub->renderContext->generalApi : nullptr, kind, parts);
    saveMaterialTemplate(hub, t);
    // newTemplate showed the template before it had the scene's rules. This second fill shows them
    // and lets templateSelected put the catch-all last again if needed.
    populateTemplateList();
}

void PMaterialTemplateDialog::addAutomaticTemplatePart()
{
    addAutomaticTemplate(PMaterialTemplateRule::SourcePart);
}

void PMaterialTemplateDialog::addAutomaticTemplateMaterial()
{
    addAutomaticTemplate(PMaterialTemplateRule::SourceMaterial);
}

void PMaterialTemplateDialog::addManualTemplatePart()
{
    newTemplate(PMaterialTemplateRule::SourcePart);
}

void PMaterialTemplateDialog::addManualTemplateMaterial()
{
    newTemplate(PMaterialTemplateRule::SourceMaterial);
}

// duplicateCurrent makes the copy current, so the refilled list selects the copy. It also refuses
// when there is no current template, or when that one is read-only or outside the template
// folders; the same warning covers these cases.
void PMaterialTemplateDialog::duplicateTemplate()
{
    PMaterialTemplateManager *manager = hub ? hub->materialTemplateManager : nullptr;
    if (manager && manager->duplicateCurrent(uniqueTemplateName())) {
        populateTemplateList();
        return;
    }
    PModalDialogs::message(QMessageBox::Warning, this, tr("Duplicate Material Template"),
                           tr("Failed to duplicate the current material template.\nPlease check permission for the "
                              "folder with the material templates."));
}

void PMaterialTemplateDialog::populateFromScene()
{
}

// Adds a rule with placeholder texts that the user then edits or drops a material on. The template
// changes first, and the row follows.
void PMaterialTemplateDialog::addItem()
{
    PMaterialTemplate *t = hub && hub->materialTemplateManager ? hub->materialTemplateManager->current : nullptr;
    if (!t)
        return;
    const QString source = t->defaultMapping == PMaterialTemplateRule::SourceMaterial ? tr("Original Material") : tr("Part");
    const PMaterialTemplateRule added = t->addRule(source, tr("New Material"));
    // The row is made from the rule addRule returns, not from the texts passed in, so tree and
    // template hold the same values.
    QTreeWidgetItem *row = addRuleItem(tree, added.src, added.dst, added.flag);
    tree->scrollToItem(row);
    // The old selection goes first, so a deleteItem right after this concerns the new row alone.
    tree->clearSelection();
    tree->setCurrentItem(row);
    row->setSelected(true);
    saveMaterialTemplate(hub, t);
}

void PMaterialTemplateDialog::deleteItem()
{
    PMaterialTemplate *t = hub && hub->materialTemplateManager ? hub->materialTemplateManager->current : nullptr;
    if (!t)
        return;
    if (PModalDialogs::message(QMessageBox::Warning, this, tr("Delete"), tr("Delete the selected items?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::No)
        return;
    // selectedItems returns a list of its own, so rows can be deleted while it is walked.
    for (QTreeWidgetItem *row : tree->selectedItems()) {
        if (PMaterialTemplateTreeWidget::isDefaultRow(row)) {
            // The catch-all must not vanish, so only its destination is emptied: "*" to Steel
            // becomes "*" to nothing, in the template and in the row.
            t->updateRule(catchAll, row->text(1), catchAll, QString());
            row->setText(1, QString());
        } else {
            // A rule is found by its pair of texts, so they must be read before the row is
            // deleted. Deleting the item also takes it out of the tree.
            t->removeRule(row->text(0), row->text(1));
            delete row;
        }
    }
    tree->clearSelection();
    saveMaterialTemplate(hub, t);
    if (tree->topLevelItemCount() > 0)
        tree->topLevelItem(0)->setSelected(true);
}

void PMaterialTemplateDialog::exportClicked()
{
    if (hub && hub->materialTemplateManager)
        hub->materialTemplateManager->exportTemplate(this);
}

// A null result means the user cancelled or importTemplate has already shown its warning, so
// nothing more is said here. importTemplate sends no updated signal, so it is sent here before the
// list is refilled.
void PMaterialTemplateDialog::importClicked()
{
    PMaterialTemplateManager *manager = hub ? hub->materialTemplateManager : nullptr;
    PMaterialTemplate *t = manager ? manager->importTemplate(this) : nullptr;
    if (!t)
        return;
    manager->current = t;
    emit manager->updated();
    populateTemplateList();
}

// Both apply slots end here, after the mapping is done, to tell the rest of the program that the
// scene's materials changed.
void PMaterialTemplateDialog::applied()
{
    if (hub && hub->inputContext)
        hub->inputContext->trigger(PInput::SceneMaterialsChanged);
}

void PMaterialTemplateDialog::applyScene()
{
    PMaterialTemplate *t = hub && hub->materialTemplateManager ? hub->materialTemplateManager->current : nullptr;
    if (!t || !hub->sceneModel)
        return;
    // A null node stands for the whole scene; applySelected passes the chosen node instead.
    hub->sceneModel->applyMaterialMapping(nullptr, *t, true);
    applied();
}

void PMaterialTemplateDialog::applySelected()
{
    PSceneSelectionDialog dialog(hub, this);
    if (PModalDialogs::exec(dialog) != QDialog::Accepted)
        return;
    // The node is read while the dialog still exists, and the template only after it closed, so
    // the one current at that moment is applied.
    PNode *node = dialog.selectedNode();
    PMaterialTemplate *t = hub && hub->materialTemplateManager ? hub->materialTemplateManager->current : nullptr;
    if (!node || !t || !hub->sceneModel)
        return;
    hub->sceneModel->applyMaterialMapping(node, *t, true);
    applied();
}

// The reverse of templateSelected: the rows, in the order shown, replace all rules of the current
// template, so a moved row moves its rule.
void PMaterialTemplateDialog::templateUpdated()
{
    PMaterialTemplate *t = hub && hub->materialTemplateManager ? hub->materialTemplateManager->current : nullptr;
    if (!t)
        return;
    std::vector<PMaterialTemplateRule> rules;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = tree->topLevelItem(i);
        // The default row is recognised by isDefaultRow and not by its text, so its rule is stored
        // with "*" whatever the first column shows.
        const QString source = PMaterialTemplateTreeWidget::isDefaultRow(row) ? catchAll : row->text(0);
        // The mapping flag has no column; it travels in the user data of column 0 and would become
        // 0 if a row lacked it.
        rules.emplace_back(source, row->text(1), row->data(0, Qt::UserRole).toInt());
    }
    // The new list is complete before it replaces the old one.
    t->rules = std::move(rules);
    saveMaterialTemplate(hub, t);
}
