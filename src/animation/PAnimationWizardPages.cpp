#include "animation/PAnimationWizardPages.h"

#include "PContext.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "animation/PAnimationWizard.h"
#include "project/PAnimationProperties.h"
#include "project/PElementSelectionDialog.h"

#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// One position for every wizard of the run.
int previewPosition = 0;
bool previewRunsForward = true;

PNode *nodeOfRow(const QTreeWidgetItem *row)
{
    return row ? row->data(0, Qt::UserRole).value<PNode *>() : nullptr;
}

PNode *nodeOfRow(const QListWidgetItem *row)
{
    return row ? row->data(Qt::UserRole).value<PNode *>() : nullptr;
}

bool needsParts(int type)
{
    return type == WizardTranslation || type == WizardRotation;
}
} // namespace

// ---- type page ------------------------------------------------------------------------------

PAnimationTypeWidget::PAnimationTypeWidget(PAnimationWizardState *state) : state(state)
{
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(tr("Choose which type of animation you want to add to your project"));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addSpacing(10);
    group = new QButtonGroup(this);
    const struct {
        int id;
        const char *text;
    } models[] = {{WizardTurntable, QT_TR_NOOP("Turntable")},
                  {WizardTranslation, QT_TR_NOOP("Translation")},
                  {WizardRotation, QT_TR_NOOP("Rotation")}},
      cameras[] = {{WizardOrbit, QT_TR_NOOP("Orbit")},
                   {WizardZoom, QT_TR_NOOP("Zoom")},
                   {WizardInclination, QT_TR_NOOP("Inclination")},
                   {WizardCameraTranslation, QT_TR_NOOP("Translation")}};
    layout->addWidget(new QLabel(tr("Model/part animation:")));
    layout->addSpacing(3);
    for (const auto &m : models) {
        auto *button = new QRadioButton(tr(m.text));
        group->addButton(button, m.id);
        layout->addWidget(button);
    }
    layout->addSpacing(10);
    layout->addWidget(new QLabel(tr("Camera animation:")));
    layout->addSpacing(3);
    for (const auto &c : cameras) {
        auto *button = new QRadioButton(tr(c.text));
        group->addButton(button, c.id);
        layout->addWidget(button);
    }
    preview = new QLabel;
    QPixmap blank(128, 128);
    blank.fill(Qt::transparent);
    preview->setPixmap(blank);
    layout->addWidget(preview, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(group, &QButtonGroup::idClicked, this, &PAnimationTypeWidget::buttonClicked);
    timer.setInterval(100);
    connect(&timer, &QTimer::timeout, this, &PAnimationTypeWidget::animationPreview);
}

int PAnimationTypeWidget::previewIndex()
{
    return previewPosition;
}

bool PAnimationTypeWidget::previewForward()
{
    return previewRunsForward;
}

void PAnimationTypeWidget::setPreviewPosition(int index, bool forward)
{
    previewPosition = index;
    previewRunsForward = forward;
}

void PAnimationTypeWidget::advancePreview(int type, int count, int &index, bool &forward)
{
    if (type == WizardTurntable || type == WizardOrbit) {
        index = index + 1 >= count ? 0 : index + 1;
        forward = true;
        return;
    }
    index += forward ? 1 : -1;
    if (index < 0) {
        index = 0;
        forward = true;
    } else if (index >= count) {
        index = count - 1;
        forward = false;
    }
}

QString PAnimationTypeWidget::previewPath(int type, int index)
{
    static const char *const patterns[] = {
        ":/ui/wizard/turntable/turntable_%1.png", ":/ui/wizard/translate/translate_%1.png",
        ":/ui/wizard/rotate/rotate_%1.png",       ":/ui/wizard/orbit/orbit_%1.png",
        ":/ui/wizard/zoom/zoom_%1.png",           ":/ui/wizard/inclination/inclination_%1.png",
        ":/ui/wizard/cam_translate/cam_translate_%1.png"};
    if (type < 0 || type > 6)
        return QString();
    return QString::fromLatin1(patterns[type]).arg(index, 5, 10, QLatin1Char('0'));
}

void PAnimationTypeWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    state->wizard->setBackVisible(false);
    state->wizard->setNextEnabled(group->checkedButton() != nullptr);
    state->wizard->setNextIsFinish(false);
    state->wizard->setTitle(tr("Animation Type"));
}

void PAnimationTypeWidget::buttonClicked(int id)
{
    state->type = id;
    state->wizard->setNextEnabled(true);
    pictures.clear();
    for (int i = 0; i < previewFrames; ++i)
        pictures.append(QPixmap(previewPath(id, i)));
    timer.start();
}

void PAnimationTypeWidget::animationPreview()
{
    if (pictures.isEmpty())
        return;
    if (previewPosition < 0 || previewPosition >= pictures.size())
        previewPosition = 0;
    preview->setPixmap(pictures.at(previewPosition));
    advancePreview(state->type, pictures.size(), previewPosition, previewRunsForward);
}

// ---- model page -----------------------------------------------------------------------------

PAnimationModelWidget::PAnimationModelWidget(PAnimationWizardState *state) : state(state)
{
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(tr("Select the models that you want the animation to be applied to"));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    tree = new QTreeWidget;
    tree->setColumnCount(1);
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setMinimumHeight(200);
    layout->addWidget(tree);
    layout->addStretch();
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &PAnimationModelWidget::itemSelectionChanged);
}

QTreeWidgetItem *PAnimationModelWidget::rowOf(const PNode *node) const
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (nodeOfRow(*it) == node)
            return *it;
    return nullptr;
}

void PAnimationModelWidget::addRows(PNode *node, QTreeWidgetItem *parentRow, bool withParts)
{
    for (PNode *child : node->children) {
        if (!child->shown || child->del) {
            addRows(child, parentRow, withParts);
            continue;
        }
        const int kind = child->iconKind();
        const char *icon = nullptr;
        if (kind == 7)
            icon = ":/ui/project/model.png";
        else if (withParts && kind == 1)
            icon = ":/ui/project/group.png";
        else if (withParts && kind == 2)
            icon = ":/ui/project/geometry.png";
        if (!icon)
            continue;
        auto *row = new QTreeWidgetItem(parentRow, {child->name});
        row->setIcon(0, QIcon(QString::fromLatin1(icon)));
        row->setData(0, Qt::UserRole, QVariant::fromValue<PNode *>(child));
        addRows(child, row, withParts);
    }
}

void PAnimationModelWidget::buildTree()
{
    const QSignalBlocker quiet(tree);
    tree->clear();
    PSceneModel *model = state->context ? state->context->sceneModel : nullptr;
    if (!model || model->topNodes.empty())
        return;
    PNode *root = model->topNodes.front();
    treeHasParts = needsParts(state->type);
    auto *top = new QTreeWidgetItem(tree, {tr("Models")});
    top->setIcon(0, QIcon(QStringLiteral(":/ui/project/models.png")));
    top->setData(0, Qt::UserRole, QVariant::fromValue<PNode *>(root));
    addRows(root, top, treeHasParts);
    top->setExpanded(true);
}

void PAnimationModelWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A turntable lists models only, a translation or rotation their groups and parts too:
    // a tree built for the other kind is built again.
    const bool empty = tree->topLevelItemCount() == 0;
    if (empty || treeHasParts != needsParts(state->type)) {
        buildTree();
        if (QTreeWidgetItem *row = state->target ? rowOf(state->target) : nullptr)
            tree->setCurrentItem(row);
    }
    // The target may have been a camera chosen on the camera page meanwhile.
    QTreeWidgetItem *current = tree->currentItem();
    const bool selected = current && current->isSelected();
    state->target = selected ? nodeOfRow(current) : nullptr;
    state->wizard->setNextIsFinish(false);
    state->wizard->setBackVisible(true);
    state->wizard->setNextEnabled(selected);
    state->wizard->setTitle(tr("Select Model to Animate"));
    if (state->context)
        state->context->selectionDisplayRequested = true;
}

void PAnimationModelWidget::hideEvent(QHideEvent *event)
{
    if (state->context)
        state->context->selectionDisplayRequested = false;
    QWidget::hideEvent(event);
}

void PAnimationModelWidget::itemSelectionChanged()
{
    state->wizard->setNextEnabled(!tree->selectedItems().isEmpty());
    QTreeWidgetItem *current = tree->currentItem();
    if (!current) {
        state->target = nullptr;
        return;
    }
    state->target = nodeOfRow(current);
    PContext *hub = state->context;
    if (hub && hub->selection) {
        hub->selection->clear(false);
        if (state->target)
            hub->selection->select(state->target, false);
    }
    if (hub && hub->renderContext)
        hub->restartFrameTimer(5, false);
}

// ---- camera page ----------------------------------------------------------------------------

PAnimationCameraWidget::PAnimationCameraWidget(PAnimationWizardState *state) : state(state)
{
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(tr("Select the camera that you want to animate"));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addSpacing(10);
    addCamera = new QPushButton(tr("Add camera"));
    addCamera->setAutoDefault(false);
    layout->addWidget(addCamera, 0, Qt::AlignLeft);
    layout->addSpacing(10);
    list = new QListWidget;
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setMinimumHeight(200);
    layout->addWidget(list);
    layout->addStretch();
    connect(list, &QListWidget::itemSelectionChanged, this, &PAnimationCameraWidget::itemSelectionChanged);
    connect(addCamera, &QPushButton::clicked, this, &PAnimationCameraWidget::newCamera);
}

void PAnimationCameraWidget::fillList()
{
    const QSignalBlocker quiet(list);
    list->clear();
    PSceneModel *model = state->context ? state->context->sceneModel : nullptr;
    if (!model)
        return;
    for (PNode *camera : model->cameraNodes) {
        if (camera->del)
            continue;
        auto *row = new QListWidgetItem(QIcon(QStringLiteral(":/ui/project/inactive_camera.png")), camera->name, list);
        row->setData(Qt::UserRole, QVariant::fromValue<PNode *>(camera));
    }
}

void PAnimationCameraWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A target chosen on the model page is no camera: the list starts over then.
    if (!state->target || state->target->kind != PNode::Camera || list->count() == 0) {
        state->target = nullptr;
        fillList();
    }
    state->wizard->setNextIsFinish(false);
    state->wizard->setBackVisible(true);
    state->wizard->setNextEnabled(state->target != nullptr && !list->selectedItems().isEmpty());
    state->wizard->setTitle(tr("Select Camera to Animate"));
}

void PAnimationCameraWidget::itemSelectionChanged()
{
    QListWidgetItem *current = list->currentItem();
    if (current && current->isSelected() && current->text() != QLatin1String("Free Camera")) {
        state->target = nodeOfRow(current);
        if (state->target && state->context && state->context->sceneModel)
            state->context->sceneModel->setActiveCameraNode(state->target, true);
    } else {
        state->target = nullptr;
    }
    state->wizard->setNextEnabled(state->target != nullptr);
}

void PAnimationCameraWidget::newCamera()
{
    PSceneModel *model = state->context ? state->context->sceneModel : nullptr;
    if (!model)
        return;
    const QString name = tr("Camera %1").arg(model->cameraNodes.size() + 1);
    // Saving the view under a name that a camera has already would overwrite that camera.
    for (const PNode *camera : model->cameraNodes)
        if (camera->name == name)
            return;
    PNode *camera = model->saveViewAsCamera(name.toUtf8().constData());
    if (!camera)
        return;
    auto *row = new QListWidgetItem(QIcon(QStringLiteral(":/ui/project/inactive_camera.png")), camera->name, list);
    row->setData(Qt::UserRole, QVariant::fromValue<PNode *>(camera));
    state->target = camera;
    state->wizard->setNextEnabled(true);
    list->setCurrentItem(row);
}

// ---- properties and placeholder pages -------------------------------------------------------

PAnimationPropertiesWidget::PAnimationPropertiesWidget(PAnimationWizardState *state) : state(state)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    properties = new PAnimationProperties(state->context);
    layout->addWidget(properties);
}

void PAnimationPropertiesWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    properties->setAnimationNode(state->created, nullptr);
    state->wizard->setNextIsFinish(true);
    state->wizard->setTitle(tr("Animation Properties"));
}

PAnimationNotImplementedWidget::PAnimationNotImplementedWidget(PAnimationWizardState *state) : state(state)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Not implemented yet")));
    layout->addStretch();
}

void PAnimationNotImplementedWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    state->wizard->setNextEnabled(true);
    state->wizard->setNextIsFinish(true);
}
