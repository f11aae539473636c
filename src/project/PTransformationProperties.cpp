/*
 * Edits and updates take opposite paths through this page. A changed field or slider reaches
 * edit(), which records the held values in an undo element and then calls apply(), which sends all
 * the fields to the scene model and makes them the new held values. In the other direction
 * refresh() loads the fields from the model with their signals cut, so showing a node does not
 * count as an edit. setNodes() chooses the mode: one node can be edited, several are left to the
 * buttons, none disables the page. Nodes are plain pointers, so setNodes() must be called again
 * before a listed node is deleted.
 */
#include "project/PTransformationProperties.h"

#include "PContext.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "realtime/PMoveTool.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PDoubleSpinBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <vector>

namespace {
PDoubleSpinBox *makeField(double minimum, double maximum, double step, double value)
{
    auto *field = new PDoubleSpinBox;
    // The range has to come before the value, because a spin box clamps setValue() to the range it
    // has at that moment.
    field->setRange(minimum, maximum);
    field->setSingleStep(step);
    field->setValue(value);
    // The range would make every field as wide as a nine-digit number: the three columns
    // share the page's width instead.
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return field;
}

QToolButton *makeButton(const QString &text)
{
    auto *button = new QToolButton;
    button->setText(text);
    return button;
}

std::vector<PNode *> toVector(const QList<PNode *> &list)
{
    return std::vector<PNode *>(list.begin(), list.end());
}
} // namespace

PTransformationProperties::PTransformationProperties(PContext *hub, QWidget *parent)
    : QWidget(parent), hub(hub), bus(hub ? hub->inputContext : nullptr)
{
    for (int axis = 0; axis < 3; ++axis) {
        translation[axis] = makeField(-1e8, 1e8, 0.1, 0.0);
        rotation[axis] = makeField(-180.0, 180.0, 1.0, 0.0);
        scale[axis] = makeField(-1e8, 1e8, 0.1, 1.0);
    }
    // The control gets the address of uniformScale. That is why refresh() sets the member and then
    // calls updateValue(), and why apply() reads the member and not the control.
    uniformControl = new PDoubleSliderEdit(tr("Scale"), 0.01, 10.0, &uniformScale, 1e-8f, 10000.0f, nullptr);
    uniformControl->setAdaptiveRange(true, false);
    uniformControl->setPrecision(4);
    uniformControl->setLayoutMode(true, true);
    moveButton = makeButton(tr("Move Tool"));
    snapButton = makeButton(tr("Snap to ground"));
    centreButton = makeButton(tr("Center"));
    resetTransformButton = makeButton(tr("Reset"));

    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(2);
    // Grid layout: the move button spans row 0, the headings are in row 1 and the axes X, Y and Z
    // in rows 2 to 4, with the axis letter in column 0.
    grid->addWidget(moveButton, 0, 0, 1, 4, Qt::AlignCenter);
    grid->addWidget(new QLabel(tr("Translation")), 1, 1);
    grid->addWidget(new QLabel(tr("Rotation")), 1, 2);
    grid->addWidget(new QLabel(tr("Scale")), 1, 3);
    const QString axes[3] = {tr("X"), tr("Y"), tr("Z")};
    for (int axis = 0; axis < 3; ++axis) {
        grid->addWidget(new QLabel(axes[axis]), 2 + axis, 0);
        grid->addWidget(translation[axis], 2 + axis, 1);
        grid->addWidget(rotation[axis], 2 + axis, 2);
        grid->addWidget(scale[axis], 2 + axis, 3);
    }
    // The fields ignore their size hints, so this equal stretch is what gives the three columns
    // the same width.
    for (int c = 1; c <= 3; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);
    column->addWidget(uniformControl);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(snapButton);
    buttons->addWidget(centreButton);
    buttons->addWidget(resetTransformButton);
    column->addLayout(buttons);
    column->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(inner);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connectFields();
    connect(moveButton, &QToolButton::clicked, this, &PTransformationProperties::moveTool);
    connect(snapButton, &QToolButton::clicked, this, &PTransformationProperties::snapToGround);
    connect(centreButton, &QToolButton::clicked, this, &PTransformationProperties::center);
    connect(resetTransformButton, &QToolButton::clicked, this, &PTransformationProperties::reset);

    // The bus calls the slot by its name as a string. Renaming transformationUpdated() means
    // changing it here and in the destructor too.
    if (bus)
        bus->connectAction(PInput::TransformationChanged, this, "transformationUpdated");
    setEnabled(false);
}

PTransformationProperties::~PTransformationProperties()
{
    // bus is a QPointer, so it is null here if the input context was destroyed before the page.
    if (bus)
        bus->disconnectAction(PInput::TransformationChanged, this, "transformationUpdated");
}

void PTransformationProperties::connectFields()
{
    for (int axis = 0; axis < 3; ++axis) {
        connect(translation[axis], &QDoubleSpinBox::valueChanged, this, &PTransformationProperties::translationChanged);
        connect(rotation[axis], &QDoubleSpinBox::valueChanged, this, &PTransformationProperties::rotationChanged);
        connect(scale[axis], &QDoubleSpinBox::valueChanged, this, &PTransformationProperties::scaleChanged);
    }
    connect(uniformControl, &PDoubleSliderEdit::valueUpdated, this, &PTransformationProperties::valueChanged);
}

// Cuts every connection from the fields to this page, whatever the signal. A new connection made
// elsewhere would be lost at the next refresh(), so it belongs in connectFields().
void PTransformationProperties::disconnectFields()
{
    for (int axis = 0; axis < 3; ++axis) {
        translation[axis]->disconnect(this);
        rotation[axis]->disconnect(this);
        scale[axis]->disconnect(this);
    }
    uniformControl->disconnect(this);
}

void PTransformationProperties::setFieldsEnabled(bool on)
{
    for (int axis = 0; axis < 3; ++axis) {
        translation[axis]->setEnabled(on);
        rotation[axis]->setEnabled(on);
        scale[axis]->setEnabled(on);
    }
    uniformControl->setEnabled(on);
}

// Stops at the first node that reports a non-zero count. Null entries are skipped and an empty
// list gives false; the value left in parts is not used.
bool PTransformationProperties::holdsGeometry() const
{
    for (PNode *n : nodes) {
        int parts = 0;
        if (n && n->countObjects(parts) != 0)
            return true;
    }
    return false;
}

void PTransformationProperties::setNodes(const QList<PNode *> &list)
{
    nodes = list;
    moveButton->setEnabled(holdsGeometry());
    // With several nodes there is no single transformation to show, so node is cleared and edit()
    // and apply() do nothing, while the buttons keep working on the whole list.
    if (nodes.size() >= 2) {
        setEnabled(true);
        setFieldsEnabled(false);
        node = nullptr;
    } else if (nodes.size() == 1) {
        setEnabled(true);
        setFieldsEnabled(true);
        node = nodes.front();
        refresh(node);
    } else {
        node = nullptr;
        setEnabled(false);
    }
}

// The held values are overwritten with those of n, and edit() records them for node, so n should
// be the current node. Without a node or a model the fields keep what they show.
void PTransformationProperties::refresh(PNode *n)
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    if (!n || !model)
        return;
    uniformScale = 1.0f;
    orvVector s(1, 1, 1), r, t;
    float uniform = 1.0f;
    model->nodeTransformParts(n, s, r, t, uniform);
    uniformScale = uniform;

    // Each setValue() below would otherwise emit valueChanged and run edit(). The first
    // translation field alone would push an undo step and apply a mix of new and old values to the
    // node.
    disconnectFields();
    for (int axis = 0; axis < 3; ++axis) {
        translation[axis]->setValue(t[axis]);
        rotation[axis]->setValue(r[axis]);
        scale[axis]->setValue(s[axis]);
    }
    uniformControl->updateValue();
    connectFields();

    // The held values come from the model and not from the fields, which clamp what they show: a
    // rotation field stops at -180 and 180.
    for (int axis = 0; axis < 3; ++axis) {
        heldScale[axis] = s[axis];
        heldRotation[axis] = r[axis];
        heldTranslation[axis] = t[axis];
    }
    heldUniform = uniformScale;
}

void PTransformationProperties::edit(int undoType)
{
    if (!node || !hub)
        return;
    // The undo element must be filled before apply(), which replaces the held values with the new
    // ones. With X moved from 2 to 5, the element gets 2 and heldTranslation[0] then becomes 5.
    // Without an undo stack the edit is still applied.
    if (hub->undo) {
        PUndo_elem *e = hub->undo->push(undoType, 0, node);
        e->node = node;
        for (int axis = 0; axis < 3; ++axis) {
            e->rotate[axis] = heldRotation[axis];
            e->translate[axis] = heldTranslation[axis];
            e->scale[axis] = heldScale[axis];
        }
        e->factor = heldUniform;
    }
    apply();
}

// All ten values go to the model together, whichever one was edited, so the other fields must
// already show the state of the node.
void PTransformationProperties::apply()
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    if (!node || !model)
        return;
    double s[3], r[3], t[3];
    for (int axis = 0; axis < 3; ++axis) {
        s[axis] = scale[axis]->value();
        r[axis] = rotation[axis]->value();
        t[axis] = translation[axis]->value();
    }
    // The scene model announces the change on the action bus, which calls back into this
    // page at once; the flag keeps it from reading the node in the middle of the change.
    applying = true;
    model->setNodeTransform(node, orvVector(s[0], s[1], s[2]), r, orvVector(t[0], t[1], t[2]), uniformScale);
    for (int axis = 0; axis < 3; ++axis) {
        heldScale[axis] = s[axis];
        heldRotation[axis] = r[axis];
        heldTranslation[axis] = t[axis];
    }
    heldUniform = uniformScale;
    applying = false;
}

void PTransformationProperties::translationChanged(double)
{
    edit(PUndo::Translate);
}

void PTransformationProperties::rotationChanged(double)
{
    edit(PUndo::Rotate);
}

void PTransformationProperties::scaleChanged(double value)
{
    // A zero factor flattens the node for good: nothing could be read back from it.
    if (value == 0.0) {
        // sender() tells which field reported the zero; it is null in a direct call, which then
        // restores nothing. The blocker keeps the restoring setValue() from starting another edit.
        for (int axis = 0; axis < 3; ++axis)
            if (sender() == scale[axis]) {
                const QSignalBlocker quiet(scale[axis]);
                scale[axis]->setValue(heldScale[axis]);
            }
        return;
    }
    edit(PUndo::Scale);
}

// Takes no value, since uniformScale already holds the new one. Uniform and per-axis scaling share
// the undo type Scale.
void PTransformationProperties::valueChanged()
{
    edit(PUndo::Scale);
}

// Reacts only to the node on show. With several nodes selected node is null, and so no change
// matches.
void PTransformationProperties::transformationUpdated(PInput::Action, PNode *changed)
{
    if (changed && changed == node && !applying)
        refresh(node);
}

void PTransformationProperties::snapToGround()
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    // Without geometry there is no box to ground, and no move worth an undo step.
    if (model && holdsGeometry())
        model->moveNodesToGround(toVector(nodes), true, false);
    refreshMoveTool();
}

// Same call as in snapToGround() with the two flags exchanged. applying stays false here, so an
// announced change of the shown node reloads the fields.
void PTransformationProperties::center()
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    if (model && holdsGeometry())
        model->moveNodesToGround(toVector(nodes), false, true);
    refreshMoveTool();
}

// Needs no geometry, unlike the two moves above: a node without any can still have a
// transformation to reset.
void PTransformationProperties::reset()
{
    if (PSceneModel *model = hub ? hub->sceneModel : nullptr)
        model->resetNodeTransforms(toVector(nodes));
    refreshMoveTool();
}

// A move tool open on the nodes draws its handles where they were before.
void PTransformationProperties::refreshMoveTool()
{
    if (hub && hub->moveTool)
        hub->moveTool->refresh();
}

void PTransformationProperties::moveTool()
{
    // The tool does not open while rendering is paused. A missing render context does not count as
    // paused.
    if (!hub || !hub->moveTool || (hub->renderContext && hub->renderContext->paused))
        return;
    hub->moveTool->moveSelection(false);
}
