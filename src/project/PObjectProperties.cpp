/*
 * Edits the selected nodes: their name, material, render layer, model set and rounded edges.
 * setNodes() stores the selection and shows the rows that suit it; the handlers then work on that
 * stored list, so its pointers must stay valid until the next call. After a change to layers, sets
 * or materials the matching update method reads the nodes again, so the page follows the scene and
 * not its own widgets. In the layer list and the model set list, item data -1 stands for none and
 * -2 for a mixed selection. The two sliders share their floats with the page, which passes them to
 * the engine.
 */
#include "project/PObjectProperties.h"

#include "PContext.h"
#include "PInputContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "project/PSceneTreeWidgetItem.h"
#include "realtime/PRealtimeContext.h"
#include "widgets/PDoubleSliderEdit.h"

#include <orv/codes.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <cfloat>
#include <set>

namespace {
// The iconKind() value a node must have for the model set box to be offered.
constexpr int modelKind = 7;

QToolButton *makeButton(const QString &text)
{
    auto *button = new QToolButton;
    button->setText(text);
    return button;
}

// The name as the tree shows it, or the node's own name while it has no tree row. renameNode()
// compares with this to see whether anything changes.
QString rowText(const PNode *node)
{
    return node->treeItem ? node->treeItem->text(0) : node->name;
}

QString materialNameOf(const PNode *node)
{
    const char *name = node ? node->materialName() : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}
} // namespace

PObjectProperties::PObjectProperties(PContext *hub, QWidget *parent) : QWidget(parent), hub(hub)
{
    nameLabel = new QLabel(tr("Name:"));
    materialLabel = new QLabel(tr("Material:"));
    materialName = new QLabel;
    sourceLabel = new QLabel;
    edit = new QLineEdit;
    layerCombo = new QComboBox;
    layerCombo->setMaxVisibleItems(15);
    modelSetComboBox = new QComboBox;
    editButton = makeButton(tr("Edit Material"));
    linkButton = makeButton(tr("Link Materials"));
    unlinkButton = makeButton(tr("Unlink Materials"));
    modelSetButton = new QToolButton;
    modelSetButton->setIcon(QIcon(QStringLiteral(":/ui/project/model_sets_action_icon.png")));
    modelSetButton->setPopupMode(QToolButton::InstantPopup);
    layerButton = new QToolButton;
    layerButton->setIcon(QIcon(QStringLiteral(":/ui/project/layer_icon.png")));
    layerButton->setPopupMode(QToolButton::InstantPopup);
    objectGroup = new QGroupBox;
    layerGroup = new QGroupBox(tr("Render Layer"));
    roundedGroup = new QGroupBox(tr("Rounded Edges / Experimental"));
    modelSetGroup = new QGroupBox(tr("Model Set"));

    layerMenu = new QMenu(this);
    connect(layerMenu->addAction(tr("Add new Render Layer")), &QAction::triggered, this, &PObjectProperties::addLayer);
    connect(layerMenu->addAction(tr("Remove from Render Layer")), &QAction::triggered, this,
            &PObjectProperties::removeFromLayer);
    connect(layerMenu->addAction(tr("Rename Render Layer")), &QAction::triggered, this, &PObjectProperties::renameLayer);
    layerButton->setMenu(layerMenu);
    modelSetMenu = new QMenu(this);
    connect(modelSetMenu->addAction(tr("Add New Model Set")), &QAction::triggered, this, &PObjectProperties::addModelSet);
    connect(modelSetMenu->addAction(tr("Remove from Model Set")), &QAction::triggered, this,
            &PObjectProperties::removeModelSet);
    connect(modelSetMenu->addAction(tr("Rename Model Set")), &QAction::triggered, this,
            &PObjectProperties::renameModelSet);
    modelSetButton->setMenu(modelSetMenu);

    // Both sliders are given the address of a member, so these floats must live as long as the
    // controls. Code that changes a float itself calls updateValue() afterwards, as
    // readRoundedEdges() does.
    angleEdit = new PDoubleSliderEdit(tr("Minimum Edge Angle"), 30.0, 180.0, &minAngle, 30.0f, 180.0f, nullptr);
    radiusEdit = new PDoubleSliderEdit(tr("Radius"), 0.0, 1.0, &edgeRadius, 0.0f, FLT_MAX, nullptr);

    auto *grid = new QGridLayout(objectGroup);
    grid->addWidget(sourceLabel, 0, 0, 1, 2);
    grid->addWidget(nameLabel, 1, 0);
    grid->addWidget(edit, 1, 1);
    grid->addWidget(materialLabel, 2, 0);
    grid->addWidget(materialName, 2, 1, Qt::AlignLeft);
    auto *materialButtons = new QHBoxLayout;
    materialButtons->addWidget(editButton);
    materialButtons->addWidget(linkButton);
    materialButtons->addWidget(unlinkButton);
    grid->addLayout(materialButtons, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    auto *layerColumn = new QVBoxLayout(layerGroup);
    auto *layerRow = new QHBoxLayout;
    layerRow->addWidget(layerCombo, 1);
    layerRow->addWidget(layerButton);
    layerColumn->addLayout(layerRow);

    auto *modelSetRow = new QHBoxLayout(modelSetGroup);
    modelSetRow->addWidget(modelSetComboBox, 1);
    modelSetRow->addWidget(modelSetButton);

    auto *roundedColumn = new QVBoxLayout(roundedGroup);
    roundedColumn->addWidget(radiusEdit);
    roundedColumn->addWidget(angleEdit);

    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->addWidget(objectGroup);
    column->addWidget(layerGroup);
    column->addWidget(modelSetGroup);
    column->addWidget(roundedGroup);
    column->addStretch();
    auto *scroll = new QScrollArea;
    // The inner widget follows the width of the view, which is why the page can do without a
    // horizontal scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(edit, &QLineEdit::editingFinished, this, &PObjectProperties::nameEditingFinished);
    connect(editButton, &QToolButton::clicked, this, &PObjectProperties::editMaterial);
    connect(linkButton, &QToolButton::clicked, this, &PObjectProperties::linkMaterial);
    connect(unlinkButton, &QToolButton::clicked, this, &PObjectProperties::unlinkMaterial);
    // activated and textActivated come from a choice by the user, not from setCurrentIndex(), so
    // rebuilding a list does not write to the nodes.
    connect(layerCombo, &QComboBox::activated, this, &PObjectProperties::layerActivated);
    connect(modelSetComboBox, &QComboBox::textActivated, this, &PObjectProperties::modelSetActivated);
    connect(angleEdit, &PDoubleSliderEdit::valueUpdated, this, &PObjectProperties::minEdgeAngleUpdated);
    connect(radiusEdit, &PDoubleSliderEdit::valueUpdated, this, &PObjectProperties::radiusUpdated);
}

// Null while there is no hub or no render context; callers test for it.
orvRT_api *PObjectProperties::api() const
{
    return hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
}

void PObjectProperties::readRoundedEdges(PNode *node)
{
    // These defaults stand when there is no engine or the node has no object in it (objid below
    // 0).
    edgeRadius = 0.0f;
    minAngle = 30.0f;
    if (orvRT_api *a = api(); a && node && node->objid >= 0)
        a->get_object_values(node->objid, &edgeRadius, &minAngle);
    // Brings the engine's answer into the sliders' range: an angle of 0 is shown as 30. Only the
    // page's copy changes here; the engine gets it with the next slider edit.
    if (minAngle < 30.0f)
        minAngle = 30.0f;
    if (edgeRadius < 0.0f)
        edgeRadius = 0.0f;
    radiusEdit->updateValue();
    angleEdit->updateValue();
}

void PObjectProperties::setNodes(const QList<PNode *> &list)
{
    nodes = list;
    // Hidden first because only a single group with a source file shows it again.
    sourceLabel->hide();
    if (nodes.size() == 1) {
        PNode *node = nodes.front();
        edit->setText(node->name);
        edit->show();
        nameLabel->show();
        const bool group = node->kind == PNode::Group;
        objectGroup->setTitle(group ? tr("Group") : tr("Object"));
        roundedGroup->setVisible(!group);
        modelSetGroup->setVisible(node->iconKind() == modelKind);
        if (node->kind == PNode::Object)
            readRoundedEdges(node);
        if (const char *source = group ? node->groupSourceFile() : nullptr) {
            const QFileInfo file(QString::fromUtf8(source));
            sourceLabel->setText(tr("Source file: ") + file.fileName());
            sourceLabel->setToolTip(QDir::toNativeSeparators(file.absoluteFilePath()));
            sourceLabel->show();
        }
    } else {
        // With none or several nodes these rows start hidden, and the tests below bring back those
        // that fit the whole selection. An empty selection keeps them hidden.
        roundedGroup->hide();
        edit->hide();
        nameLabel->hide();
        modelSetGroup->hide();
        objectGroup->setTitle(tr("Objects"));
        if (nodes.size() >= 2) {
            // The flags start true and one node that does not fit clears them; the size test above
            // keeps an empty list from passing.
            bool allModels = true, allGroupsOrParts = true, allParts = true;
            for (const PNode *n : nodes) {
                allModels = allModels && n->iconKind() == modelKind;
                allGroupsOrParts = allGroupsOrParts && (n->kind == PNode::Group || n->kind == PNode::Object);
                allParts = allParts && n->kind == PNode::Object;
            }
            if (allModels)
                modelSetGroup->show();
            if (allGroupsOrParts) {
                const QString first = nodes.front()->name;
                bool same = true;
                for (const PNode *n : nodes)
                    same = same && n->name == first;
                // Differing names leave the box empty, which nameEditingFinished() takes as no
                // change when several nodes are selected.
                edit->setText(same ? first : QString());
                edit->show();
                nameLabel->show();
            }
            if (allParts) {
                roundedGroup->show();
                // The sliders show the first part's values; the other parts keep their own until a
                // slider is moved.
                readRoundedEdges(nodes.front());
            }
        }
    }
    // The lists are filled after the rows are shown or hidden, since updateModelSets() does
    // nothing while its group is hidden.
    updateRenderLayers();
    updateMaterialRow();
    updateModelSets();
    // Inside the tab's stack the layout sizes the page: ask it again for the rows now shown.
    updateGeometry();
}

void PObjectProperties::renameNode(PNode *node, const QString &text)
{
    // Finishing an edit without changing the text stops here, so it leaves no undo entry.
    if (rowText(node) == text)
        return;
    if (hub && hub->undo) {
        PUndo_elem *e = hub->undo->push(PUndo::Rename, 0, node);
        e->node = node;
        // The old name is copied to the heap before setName() below replaces it.
        e->name = qstrdup(node->name.toUtf8().constData());
    }
    node->setName(text);
    if (node->treeItem)
        node->treeItem->setText(0, text);
}

void PObjectProperties::nameEditingFinished()
{
    // Trims the ends and joins inner runs of white space: "  Left   door " becomes "Left door".
    const QString text = edit->text().simplified();
    if (nodes.size() == 1) {
        PNode *node = nodes.front();
        if (text.isEmpty()) {
            // The name goes back first: the box takes the focus, which finishes the edit again.
            edit->setText(node->name);
            PModalDialogs::message(QMessageBox::Warning, this, tr("Name"),
                                   tr("Please specify a valid name for the object."));
            return;
        }
        renameNode(node, text);
    } else if (nodes.size() >= 2 && !text.isEmpty()) {
        // The group keeps the renames of all nodes together in the undo history.
        PUndo *undo = hub ? hub->undo : nullptr;
        if (undo)
            undo->beginGroup();
        for (PNode *node : nodes)
            renameNode(node, text);
        if (undo)
            undo->endGroup();
    }
}

void PObjectProperties::editMaterial()
{
    // The button is visible only while the nodes share one material, so the first node can speak
    // for them all.
    if (nodes.isEmpty() || nodes.front()->mat_id < 0 || !hub || !hub->realtimeContext)
        return;
    hub->realtimeContext->requestEditMaterial(nodes.front()->mat_id, nodes.front()->objid);
}

void PObjectProperties::updateMaterialRow()
{
    // Chooses between the material row and the link button by the distinct ids: 4 and 4 show the
    // material, 4 and 7 show the link button, and -1 and -1 show neither, as there is no material
    // to name.
    bool showMaterial = false, showLink = false;
    if (nodes.size() == 1) {
        showMaterial = nodes.front()->mat_id >= 0;
    } else if (nodes.size() >= 2) {
        QSet<int> ids;
        for (const PNode *n : nodes)
            ids.insert(n->mat_id);
        if (ids.size() == 1)
            showMaterial = nodes.front()->mat_id >= 0;
        else
            showLink = true;
    }
    const QString firstName = nodes.isEmpty() ? QString() : materialNameOf(nodes.front());
    materialName->setText(firstName);
    materialLabel->setVisible(showMaterial);
    materialName->setVisible(showMaterial);
    editButton->setVisible(showMaterial);
    linkButton->setVisible(showLink);
    if (showLink)
        linkButton->setToolTip(tr("Link objects with material: %1").arg(firstName));
    unlinkButton->show();
}

// Groups show the common material of their parts, "-" when the parts differ.
void PObjectProperties::refreshMaterialColumns()
{
    // Starts from the top nodes because a changed part can alter the text of the groups above it.
    if (PSceneModel *model = hub ? hub->sceneModel : nullptr)
        for (PNode *top : model->topNodes)
            top->refreshMaterialColumns();
}

void PObjectProperties::linkMaterial()
{
    PUndo *undo = hub ? hub->undo : nullptr;
    if (undo)
        undo->beginGroup();
    // The first node's material is the one the others take, as the button's tooltip announces. If
    // it has none, no node is changed.
    if (nodes.size() >= 2 && nodes.front()->mat_id >= 0) {
        const int id = nodes.front()->mat_id;
        for (int k = 1; k < nodes.size(); ++k)
            nodes[k]->assignMaterialToObjects(id);
        refreshMaterialColumns();
    }
    // Sent while the undo group is still open, after the materials have been assigned.
    if (hub && hub->inputContext)
        hub->inputContext->trigger(PInput::SceneMaterialsChanged);
    if (undo)
        undo->endGroup();
    // Linked nodes now share one id, so the row goes from the link button to the material's name.
    updateMaterialRow();
}

void PObjectProperties::unlinkMaterial()
{
    PUndo *undo = hub ? hub->undo : nullptr;
    if (undo)
        undo->beginGroup();
    for (PNode *node : nodes)
        node->copyMaterialsPerObject();
    if (hub && hub->inputContext)
        hub->inputContext->trigger(PInput::SceneMaterialsChanged);
    if (undo)
        undo->endGroup();
    linkButton->show();
    linkButton->setToolTip(tr("Link objects with material: %1").arg(nodes.isEmpty() ? QString() : materialNameOf(nodes.front())));
    // Runs last, on the ids the nodes have now, and so decides whether the link button stays
    // visible.
    updateMaterialRow();
}

void PObjectProperties::minEdgeAngleUpdated()
{
    orvRT_api *a = api();
    if (!a)
        return;
    for (PNode *node : nodes) {
        if (node->objid < 0)
            break;
        // Both values are sent whichever slider moved, so an object also takes the other value
        // shown on the page, even if it had a different one.
        a->set_object_value(node->objid, ORV_OBJECT_VALUE_EDGE_RADIUS, edgeRadius);
        a->set_object_value(node->objid, ORV_OBJECT_VALUE_MIN_EDGE_ANGLE, minAngle);
    }
}

void PObjectProperties::radiusUpdated()
{
    minEdgeAngleUpdated();
}

void PObjectProperties::updateRenderLayers()
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    std::set<int> values;
    for (const PNode *n : nodes)
        values.insert(n->renderLayer());

    // The handler is detached while the list is rebuilt and attached again on the last line; an
    // early return in between would leave the combo box without effect.
    disconnect(layerCombo, &QComboBox::activated, this, &PObjectProperties::layerActivated);
    layerCombo->clear();
    // The item data is the layer number, with -1 for no layer. Read the data and not the row,
    // since the rows are sorted by name.
    layerCombo->addItem(tr("None"), -1);
    QStringList names = model ? model->renderLayerNames() : QStringList();
    if (model && names.isEmpty() && model->anyNodeUses(-1)) {
        // A scene with layer numbers and no names: the names are made here and written once.
        // The engine may take the list later, so the page goes on with its own copy.
        for (int k = 0; k < 10; ++k)
            names << tr("Layer %1").arg(k);
        model->setRenderLayerNames(names);
    }
    // The map sorts by name and keeps the number: with "Wheels" as layer 0 and "Body" as layer 1,
    // the rows are None (-1), Body (1), Wheels (0).
    QMap<QString, int> sorted;
    for (int k = 0; k < names.size(); ++k)
        sorted.insert(names[k], k);
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it)
        layerCombo->addItem(QIcon(), it.key(), it.value());

    // A group whose parts are on different layers counts as several values; a node without
    // any part (a light, an empty group) is on no layer.
    bool holdsParts = false;
    for (const PNode *n : nodes) {
        int parts = 0;
        n->countObjects(parts);
        holdsParts = holdsParts || parts > 0;
    }
    // Layers 0 and 3 together are mixed, and so is a lone -2 from a group with parts. A -2 without
    // parts is not: it matches no row below, so the combo box stays on its first row, "None".
    const bool mixed = values.size() >= 2 || (values.count(-2) && holdsParts);
    if (!mixed && !nodes.isEmpty()) {
        const int at = layerCombo->findData(nodes.front()->renderLayer());
        if (at >= 0)
            layerCombo->setCurrentIndex(at);
    } else if (mixed) {
        // This row exists only for a mixed selection, and choosing it changes nothing in
        // layerActivated().
        layerCombo->insertItem(0, QStringLiteral("-"), -2);
        layerCombo->setCurrentIndex(0);
    }
    connect(layerCombo, &QComboBox::activated, this, &PObjectProperties::layerActivated);
}

void PObjectProperties::layerActivated(int index)
{
    const int layer = layerCombo->itemData(index).toInt();
    if (layer == -2)
        return;
    for (PNode *node : nodes)
        node->setRenderLayerGrouped(layer);
    // The order matters: the nodes move first, so that the layers they left can be found unused,
    // and the list is rebuilt last because removals renumber layers.
    removeUndefinedLayers();
    updateRenderLayers();
}

void PObjectProperties::removeUndefinedLayers()
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    if (!model)
        return;
    const QStringList names = model->renderLayerNames();
    // Goes from the highest number down because a removal moves the higher layers down. With 1 and
    // 2 unused out of 0 to 3, counting up would remove 1 and then step over the old 2, which is
    // now 1.
    for (int k = int(names.size()) - 1; k >= 0; --k)
        if (!model->anyNodeUses(k))
            model->removeRenderLayer(k);
}

void PObjectProperties::addLayer()
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    if (!model)
        return;
    // Asks again while the name is taken; cancelling or entering a blank name ends it with nothing
    // changed.
    for (;;) {
        bool ok = false;
        const QString text = PModalDialogs::getText(this, tr("Add Render Layer"), tr("Render Layer Name"), QString(), &ok);
        if (!ok || text.simplified().isEmpty())
            return;
        const int index = model->addRenderLayer(text);
        if (index >= 0) {
            // The nodes must move to the new layer before the clean-up, which would otherwise
            // remove it as unused.
            for (PNode *node : nodes)
                node->setRenderLayerGrouped(index);
            removeUndefinedLayers();
            updateRenderLayers();
            return;
        }
        PModalDialogs::message(QMessageBox::Warning, this, tr("Render Layer"),
                               tr("Render layer %1 already exists. Please choose another name.").arg(text));
    }
}

void PObjectProperties::removeFromLayer()
{
    // Neither "None" nor the mixed row names a layer to leave.
    const int current = layerCombo->currentData().toInt();
    if (current == -1 || current == -2)
        return;
    for (PNode *node : nodes)
        node->setRenderLayerGrouped(-1);
    removeUndefinedLayers();
    // Removing a layer moves the higher ones down: entries built before would name the wrong
    // layer now.
    updateRenderLayers();
    const int none = layerCombo->findData(-1);
    if (none >= 0)
        layerCombo->setCurrentIndex(none);
}

void PObjectProperties::renameLayer()
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    const int layer = layerCombo->currentData().toInt();
    if (!model || layer == -1 || layer == -2)
        return;
    const QString currentName = layerCombo->currentText();
    for (;;) {
        bool ok = false;
        const QString text =
            PModalDialogs::getText(this, tr("Rename Render Layer"), tr("Render Layer Name"), currentName, &ok);
        if (!ok || text.simplified().isEmpty())
            return;
        // A refused name opens the dialog again, preset with the current name. Renaming keeps the
        // layer's number, so no clean-up is needed, just new labels.
        if (model->renameRenderLayer(layer, text)) {
            updateRenderLayers();
            return;
        }
    }
}

void PObjectProperties::updateModelSets()
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    // isHidden() tells whether the group itself was hidden, not whether it is on screen, so the
    // list is also filled while the page is out of sight.
    if (modelSetGroup->isHidden() || !model)
        return;
    std::set<QString> sets;
    model->collectModelSets(sets);
    modelSetComboBox->clear();
    // Only this row and the mixed row carry data. The named sets have none, which reads as 0, and
    // modelSetActivated() relies on that to tell them from "None".
    modelSetComboBox->addItem(tr("None"), -1);
    for (const QString &name : sets)
        modelSetComboBox->addItem(name);

    // A node without a set counts as an empty name, so one node in a set and one in none make a
    // mixed selection.
    QSet<QString> selected;
    for (const PNode *n : nodes) {
        const char *name = n->modelSetName();
        selected.insert(name ? QString::fromUtf8(name) : QString());
    }
    if (selected.size() <= 1) {
        const char *first = nodes.isEmpty() ? nullptr : nodes.front()->modelSetName();
        // Row 0 is "None" here, and it stays chosen when the first node has no set.
        int at = 0;
        // From 1: "None" is an entry of its own, not a set of that name.
        for (int k = 1; first && k < modelSetComboBox->count(); ++k)
            if (modelSetComboBox->itemText(k) == QString::fromUtf8(first))
                at = k;
        modelSetComboBox->setCurrentIndex(at);
    } else {
        // Differing sets get a blank row on top, marked -2, so that no set seems to be chosen.
        modelSetComboBox->insertItem(0, QString(), -2);
        modelSetComboBox->setCurrentIndex(0);
    }
}

void PObjectProperties::setModelSetOfAll(const QString *name)
{
    // A null name takes the nodes out of their sets. The bytes are held in a local because
    // constData() points into them for the whole loop.
    const QByteArray bytes = name ? name->toUtf8() : QByteArray();
    for (PNode *node : nodes)
        node->setModelSetName(name ? bytes.constData() : nullptr);
}

void PObjectProperties::addModelSet()
{
    bool ok = false;
    const QString text =
        PModalDialogs::getText(this, tr("Add Model Set"), tr("Model Set Name"), QString(), &ok).simplified();
    if (!ok || text.isEmpty())
        return;
    // Names already in use are not refused: entering one puts the selected nodes into that set.
    setModelSetOfAll(&text);
    updateModelSets();
}

void PObjectProperties::removeModelSet()
{
    setModelSetOfAll(nullptr);
    updateModelSets();
}

void PObjectProperties::renameModelSet()
{
    const char *first = nodes.isEmpty() ? nullptr : nodes.front()->modelSetName();
    bool ok = false;
    const QString text = PModalDialogs::getText(this, tr("Rename Model Set"), tr("Model Set Name"),
                                                first ? QString::fromUtf8(first) : QString(), &ok)
                             .simplified();
    if (!ok || text.isEmpty())
        return;
    // The new name is set on the selected nodes, not on others that carry the old one.
    setModelSetOfAll(&text);
    updateModelSets();
}

void PObjectProperties::modelSetActivated(const QString &text)
{
    // Compares the data and not the text, so a set that is itself called "None" can still be
    // chosen.
    if (modelSetComboBox->currentData().toInt() == -1) {
        setModelSetOfAll(nullptr);
    } else {
        setModelSetOfAll(&text);
    }
    // The nodes have just been given one common value, so the mixed row, if there is one, is taken
    // away. Otherwise row 0 is "None" with -1 and stays.
    if (modelSetComboBox->count() > 0 && modelSetComboBox->itemData(0).toInt() == -2)
        modelSetComboBox->removeItem(0);
}
