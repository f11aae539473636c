/*
 * Shows one camera node as a name field with three buttons and turns edits into calls on the node,
 * the scene model and the camera context. setCamera() chooses the node and sets up the controls
 * for it; the slots then work on that stored pointer and return early while it is null. The node
 * named "Free Camera" can be neither renamed nor deleted. A rename ends with a list update from
 * the camera context, a deletion with a rebuild of the model's camera list and
 * showModelProperties().
 */
#include "project/PCameraProperties.h"

#include "PCameraContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "PUndo.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QLatin1String freeCameraName("Free Camera");
// The engine's own record of the last view; never listed, so never a name for a camera.
const QLatin1String lastActiveName("last_active");
} // namespace

PCameraProperties::PCameraProperties(PContext *hub, QWidget *parent) : QWidget(parent), hub(hub)
{
    nameLabel = new QLabel(tr("Name"));
    edit = new QLineEdit;
    activeButton = new QToolButton;
    activeButton->setText(tr("Make Active"));
    removeButton = new QToolButton;
    removeButton->setText(tr("Delete"));
    editButton = new QToolButton;
    editButton->setText(tr("Settings"));

    auto *box = new QGroupBox(tr("Camera"));
    auto *boxLayout = new QVBoxLayout(box);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(edit);
    boxLayout->addLayout(nameRow);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(activeButton);
    buttonRow->addWidget(editButton);
    buttonRow->addWidget(removeButton);
    boxLayout->addLayout(buttonRow);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box, 1, Qt::AlignTop);
    layout->addStretch();

    connect(edit, &QLineEdit::editingFinished, this, &PCameraProperties::nameEditingFinished);
    connect(activeButton, &QToolButton::clicked, this, &PCameraProperties::makeActive);
    connect(removeButton, &QToolButton::clicked, this, &PCameraProperties::deleteCamera);
    connect(editButton, &QToolButton::clicked, this, &PCameraProperties::editCamera);
}

// Null drops the node but leaves the old text in the field; the slots test node themselves before
// they act.
void PCameraProperties::setCamera(PNode *camera)
{
    node = camera;
    if (!node)
        return;
    const bool free = node->name == freeCameraName;
    edit->setText(node->name);
    edit->setEnabled(!free);
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    activeButton->setVisible(!model || model->activeCameraNode() != node);
    removeButton->setVisible(!free);
}

void PCameraProperties::nameEditingFinished()
{
    if (!node || !hub)
        return;
    if (node->name == freeCameraName) {
        edit->setText(node->name);
        return;
    }
    // simplified() trims the ends and folds inner runs of white space, so "  Cam   1 " is compared
    // and stored as "Cam 1".
    const QString text = edit->text().simplified();
    if (text.isEmpty()) {
        edit->setText(node->name);
        PModalDialogs::message(QMessageBox::Warning, this, tr("Name"), tr("Please specify a valid name for the object."));
        return;
    }
    if (text == node->name)
        return;
    // Nodes marked del do not block a name, so the name of a deleted camera can be used again.
    bool taken = text == lastActiveName;
    if (PSceneModel *model = hub->sceneModel)
        for (PNode *other : model->cameraNodes)
            if (other != node && !other->del && other->name == text)
                taken = true;
    if (taken) {
        // The old name goes back before the message opens: the box takes the focus from the field,
        // which can emit editingFinished again, and that second call then ends at the comparison
        // with node->name.
        edit->setText(node->name);
        PModalDialogs::message(QMessageBox::Warning, this, tr("Camera Exists"), tr("Camera %1 already exists.").arg(text));
        return;
    }
    node->setName(text);
    edit->setText(text);
    if (hub->cameraContext)
        hub->cameraContext->emitCameraListUpdated();
}

void PCameraProperties::makeActive()
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    if (!node || !model)
        return;
    model->setActiveCameraNode(node, true);
    // Runs again for the same node to hide the button, now that the node is the active camera.
    setCamera(node);
}

void PCameraProperties::deleteCamera()
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    if (!node || !model || node->name == freeCameraName)
        return;
    PUndo *undo = hub->undo;
    // The node's own groups stay inside this one, so that one undo brings the camera back.
    if (undo) {
        undo->beginGroup();
        undo->groupFreeze = true;
    }
    // Must run between beginGroup() and endGroup() with groupFreeze still set, and before the
    // camera list is rebuilt.
    node->remove(false);
    if (undo) {
        undo->groupFreeze = false;
        undo->endGroup();
    }
    model->rebuildCameraList(true);
    emit showModelProperties();
}

void PCameraProperties::editCamera()
{
    if (node && hub && hub->cameraContext)
        emit hub->cameraContext->editCamera(node);
}
