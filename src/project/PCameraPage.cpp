/*
 * Shows and edits the scene's active camera: its name, lock, edit mode, placement, lens, depth of
 * field and viewset. A control's signal reaches a slot that passes the value to the camera context
 * or the scene model; their update signals lead back to refresh(), which writes the camera's state
 * into the controls. List entries carry node pointers, and a camera with unsaved changes gets an
 * extra first entry for the same node. Several checks read the name field's text, so that field
 * must be filled before they run. The refreshing flag stops vectors written by refresh() from
 * returning as edits.
 */
#include "project/PCameraPage.h"

#include "PCameraContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "plugins/PPluginInterface.h"
#include "project/scrolled_column.h"
#include "widgets/PComboBox.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PDoubleSpinBox.h"

#include <orv/orvrender.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cfloat>

namespace {
// Compared as plain text and never translated. A camera of this name cannot be renamed, removed or
// put into edit mode from this page, and nextCamera() steps over it.
const QLatin1String freeCameraName("Free Camera");
// The engine's own record of the last view: never listed, so a camera of that name would
// vanish from the list.
const QLatin1String lastActiveName("last_active");
// Callers that pass this must still filter the result by plugin type themselves.
constexpr int allPluginTypes = 15;

// Gives the node behind a list entry, or null for an index outside the list, such as the -1 of an
// empty list. Entries must store the pointer as void *, exactly as addItem and insertItem do
// below: a QVariant holding another pointer type would read back as null. The list does not own
// the nodes.
PNode *nodeAt(const PComboBox *list, int index)
{
    if (index < 0 || index >= list->count())
        return nullptr;
    return static_cast<PNode *>(list->itemData(index).value<void *>());
}

// A free function has no tr(), so the translation context is named here. A null camera leaves the
// name blank.
QString editingTitle(const PNode *camera)
{
    return QCoreApplication::translate("MISC", "Editing %1 camera").arg(camera ? camera->name : QString());
}
} // namespace

// The space stays outside tr(), so a translation cannot drop it. The same string is appended when
// the extra entry is made and chopped off in nextCamera(), so "Camera 2" becomes "Camera 2
// (unsaved)" and back again.
QString PCameraPage::unsavedSuffix()
{
    return QStringLiteral(" ") + tr("(unsaved)");
}

// Builds the controls first, then sets the initial lock and edit state, and connects signals last,
// so nothing done while building reaches a slot. A null context still gives a complete page, but
// without the connections to the rest of the program.
PCameraPage::PCameraPage(PContext *context, QWidget *parent) : QWidget(parent), hub(context)
{
    QVBoxLayout *column = scrolledColumn(this);

    // ---- header: the camera list, its menu, the name, lock and edit mode
    auto *header = new QGridLayout;
    header->setHorizontalSpacing(2);
    header->setColumnStretch(2, 1);
    lock = new QToolButton;
    lock->setIconSize(QSize(32, 32));
    lock->setAutoRaise(true);
    cameras = new PComboBox;
    actions = new QToolButton;
    actions->setIcon(QIcon(QStringLiteral(":/ui/project/camera_action_icon.png")));
    actions->setFixedHeight(22);
    actions->setPopupMode(QToolButton::InstantPopup);
    // Created without a parent, and QToolButton::setMenu does not take ownership, so the
    // destructor deletes it.
    menu = new QMenu;
    QAction *addCameraAction = menu->addAction(tr("Add Camera"));
    QAction *addViewsetAction = menu->addAction(tr("Add Viewset"));
    menu->addSeparator();
    remove = menu->addAction(tr("Remove Camera"));
    actions->setMenu(menu);
    header->addWidget(lock, 0, 0);
    header->addWidget(new QLabel(tr("Camera") + QStringLiteral(" ")), 0, 1);
    header->addWidget(cameras, 0, 2);
    header->addWidget(actions, 0, 3);
    edit = new QToolButton;
    edit->setCheckable(true);
    edit->setAutoRaise(true);
    edit->setIcon(QIcon(QStringLiteral(":/ui/project/camera_edit.png")));
    edit->setIconSize(QSize(32, 32));
    name = new QLineEdit;
    header->addWidget(edit, 1, 0);
    header->addWidget(new QLabel(tr("Name") + QStringLiteral(" ")), 1, 1);
    header->addWidget(name, 1, 2, 1, 2);
    column->addLayout(header);

    // ---- Position and Orientation
    placement = new QGroupBox(tr("Position and Orientation"));
    auto *placementLayout = new QVBoxLayout(placement);
    placementLayout->setContentsMargins(0, 2, 0, 2);
    auto *orientationRow = new QHBoxLayout;
    orientationRow->setContentsMargins(4, 4, 4, 4);
    orientationRow->addWidget(new QLabel(tr("View orientation")));
    orientation = new PComboBox;
    // QT_TR_NOOP only marks the literals for translation; the lookup happens in the loop. Each
    // entry stores its own index as data, and the "-" at 0 stands for no chosen side.
    const char *const views[] = {"-", QT_TR_NOOP("Front"), QT_TR_NOOP("Back"), QT_TR_NOOP("Left"),
                                 QT_TR_NOOP("Right"), QT_TR_NOOP("Top"), QT_TR_NOOP("Bottom")};
    for (int i = 0; i < 7; ++i)
        orientation->addItem(i == 0 ? QStringLiteral("-") : tr(views[i]), i);
    orientationRow->addWidget(orientation, 1);
    placementLayout->addLayout(orientationRow);
    auto *placementTabs = new QTabWidget;
    auto *spherical = new QWidget;
    auto *sphericalLayout = new QVBoxLayout(spherical);
    // The row is handed the address of distanceValue, and onDistanceChanged() reads the edited
    // value from that member, since the signal's slot takes no argument. The other slider rows
    // work the same way with their own members.
    distanceEdit = new PDoubleSliderEdit(tr("Distance (Dolly)"), 0.01, 100.0, &distanceValue, 0.01f, FLT_MAX, nullptr);
    distanceEdit->setAdaptiveRange(true, true);
    azimuthEdit = new PDoubleSliderEdit(tr("Azimuth (Orbit)"), -180.0, 180.0, &azimuthValue, -180.0f, 180.0f, nullptr);
    // The limits stop just short of 90 degrees, where the view would be vertical and the azimuth
    // would no longer be defined.
    inclinationEdit = new PDoubleSliderEdit(tr("Inclination (Elevation)"), -89.99, 89.99, &inclinationValue, -89.99f,
                                            89.99f, nullptr);
    twistEdit = new PDoubleSliderEdit(tr("Twist"), -180.0, 180.0, &twistValue, -180.0f, 180.0f, nullptr);
    for (PDoubleSliderEdit *row : {distanceEdit, azimuthEdit, inclinationEdit, twistEdit})
        sphericalLayout->addWidget(row);
    auto *lookAtRow = new QHBoxLayout;
    lookAtRow->addWidget(new QLabel(tr("Select \"look at\" point")));
    lookAt = new QToolButton;
    lookAt->setCheckable(true);
    lookAt->setIcon(QIcon(QStringLiteral(":ui/project/crosshair.png")));
    lookAt->setText(tr("Select \"look at\" point"));
    lookAtRow->addWidget(lookAt);
    lookAtRow->addStretch();
    sphericalLayout->addLayout(lookAtRow);
    placementTabs->addTab(spherical, tr("Spherical"));
    auto *absolute = new QWidget;
    auto *absoluteLayout = new QVBoxLayout(absolute);
    auto *vectors = new QGridLayout;
    vectors->addWidget(new QLabel(tr("Position")), 0, 1);
    vectors->addWidget(new QLabel(tr("Direction")), 0, 2);
    vectors->addWidget(new QLabel(tr("Up")), 0, 3);
    const QString axes[3] = {tr("X"), tr("Y"), tr("Z")};
    for (int axis = 0; axis < 3; ++axis) {
        vectors->addWidget(new QLabel(axes[axis]), axis + 1, 0);
        // Lets one loop fill three member arrays. For c = 1 and axis = 2 the new field becomes
        // directionFields[2] and sits in grid row 3, column 2, because row 0 holds the headings
        // and column 0 the axis names.
        PDoubleSpinBox **rows[3] = {positionFields, directionFields, upFields};
        for (int c = 0; c < 3; ++c) {
            auto *field = new PDoubleSpinBox;
            field->setRange(-100000000.0, 100000000.0);
            field->setSingleStep(0.1);
            field->setDecimals(2);
            rows[c][axis] = field;
            vectors->addWidget(field, axis + 1, c + 1);
        }
    }
    for (int c = 1; c <= 3; ++c)
        vectors->setColumnStretch(c, 1);
    absoluteLayout->addLayout(vectors);
    absoluteLayout->addStretch();
    placementTabs->addTab(absolute, tr("Absolute"));
    placementLayout->addWidget(placementTabs);
    column->addWidget(placement);

    // ---- Lens Settings
    lens = new QGroupBox(tr("Lens Settings"));
    auto *lensLayout = new QVBoxLayout(lens);
    auto *modeRow = new QHBoxLayout;
    modeRow->addWidget(new QLabel(tr("Mode")));
    perspectiveMode = new QRadioButton(tr("Perspective"));
    orthographicMode = new QRadioButton(tr("Orthographic"));
    perspectiveMode->setChecked(true);
    modeRow->addWidget(perspectiveMode);
    modeRow->addWidget(orthographicMode);
    modeRow->addStretch();
    lensLayout->addLayout(modeRow);
    perspectiveEdit =
        new PDoubleSliderEdit(tr("Perspective"), 5.0, 200.0, &perspectiveValue, -FLT_MAX, FLT_MAX, nullptr);
    focalEdit = new PDoubleSliderEdit(tr("Focal Length (35 mm equivalent)"), 5.0, 200.0, &focalValue, -FLT_MAX,
                                      FLT_MAX, nullptr);
    fovEdit = new PDoubleSliderEdit(tr("Field of View (Zoom)"), 0.1, 179.9, &fovValue, 0.1f, 179.9f, nullptr);
    for (PDoubleSliderEdit *row : {perspectiveEdit, focalEdit, fovEdit})
        lensLayout->addWidget(row);
    column->addWidget(lens);

    // ---- Depth of Field
    dof = new QGroupBox(tr("Depth of Field"));
    dof->setCheckable(true);
    dof->setChecked(false);
    auto *dofLayout = new QVBoxLayout(dof);
    auto *focusRow = new QHBoxLayout;
    focusRow->addWidget(new QLabel(tr("Select \"point of focus\"")));
    focusPick = new QToolButton;
    focusPick->setCheckable(true);
    focusPick->setIcon(QIcon(QStringLiteral(":ui/project/crosshair.png")));
    focusPick->setText(tr("Select \"point of focus\""));
    focusRow->addWidget(focusPick);
    focusRow->addStretch();
    dofLayout->addLayout(focusRow);
    focusEdit = new PDoubleSliderEdit(tr("Focus Distance"), 0.2, 100.0, &focusValue, 0.2f, FLT_MAX, nullptr);
    focusEdit->setAdaptiveRange(true, true);
    fstopEdit = new PDoubleSliderEdit(tr("F-stop"), 0.001, 6.0, &fstopValue, 0.001f, 100.0f, nullptr);
    dofLayout->addWidget(focusEdit);
    dofLayout->addWidget(fstopEdit);
    column->addWidget(dof);

    // ---- Misc Settings
    misc = new QGroupBox(tr("Misc Settings"));
    auto *miscLayout = new QVBoxLayout(misc);
    auto *gridRow = new QHBoxLayout;
    gridRow->addWidget(new QLabel(tr("Grid")));
    gridRow->addSpacing(5);
    grid = new PComboBox;
    // The stored number, not the position in the list, is what cameraGridActivated() uses, and the
    // two differ: "Halves" is at index 1 but stores 3. Entries can be reordered as long as each
    // keeps its number.
    grid->addItem(tr("None"), 0);
    grid->addItem(tr("Halves"), 3);
    grid->addItem(tr("Thirds"), 2);
    grid->addItem(tr("Quarters"), 1);
    gridRow->addWidget(grid);
    gridRow->addStretch();
    miscLayout->addLayout(gridRow);
    aboveGround = new QCheckBox(tr("Stay Above Ground"));
    miscLayout->addWidget(aboveGround);
    column->addWidget(misc);
    column->addStretch();

    // The page starts unlocked and out of edit mode; refresh() replaces both with the real state.
    showLockState(false);
    showEditState(false);

    // ---- connections
    connect(cameras, qOverload<int>(&QComboBox::activated), this, &PCameraPage::onSelectedCameraChanged);
    connect(lock, &QToolButton::clicked, this, &PCameraPage::onLockedChanged);
    connect(edit, &QToolButton::clicked, this, &PCameraPage::onEditChanged);
    connect(name, &QLineEdit::editingFinished, this, &PCameraPage::onCameraEditFinished);
    connect(orientation, qOverload<int>(&QComboBox::activated), this, &PCameraPage::selectViewOrientation);
    connect(lookAt, &QToolButton::clicked, this, &PCameraPage::onLookAtClicked);
    connect(focusPick, &QToolButton::clicked, this, &PCameraPage::onFocusClicked);
    connect(perspectiveMode, &QRadioButton::clicked, this, &PCameraPage::onOrthographicChanged);
    connect(orthographicMode, &QRadioButton::clicked, this, &PCameraPage::onOrthographicChanged);
    connect(dof, &QGroupBox::clicked, this, &PCameraPage::onDOFChanged);
    connect(grid, qOverload<int>(&QComboBox::activated), this, &PCameraPage::cameraGridActivated);
    connect(aboveGround, &QCheckBox::clicked, this, &PCameraPage::onStayAboveGround);
    connect(addCameraAction, &QAction::triggered, this, &PCameraPage::onAddCamera);
    connect(addViewsetAction, &QAction::triggered, this, &PCameraPage::onAddViewset);
    connect(remove, &QAction::triggered, this, &PCameraPage::onRemoveCamera);
    connect(distanceEdit, &PDoubleSliderEdit::valueUpdated, this, &PCameraPage::onDistanceChanged);
    connect(azimuthEdit, &PDoubleSliderEdit::valueUpdated, this, &PCameraPage::onAzimuthChanged);
    connect(inclinationEdit, &PDoubleSliderEdit::valueUpdated, this, &PCameraPage::onInclinationChanged);
    connect(twistEdit, &PDoubleSliderEdit::valueUpdated, this, &PCameraPage::onTwistChanged);
    connect(perspectiveEdit, &PDoubleSliderEdit::valueUpdated, this, &PCameraPage::onPerspectiveChanged);
    connect(focalEdit, &PDoubleSliderEdit::valueUpdated, this, &PCameraPage::onFocalLengthChanged);
    connect(fovEdit, &PDoubleSliderEdit::valueUpdated, this, &PCameraPage::onFovChanged);
    connect(focusEdit, &PDoubleSliderEdit::valueUpdated, this, &PCameraPage::onFocalDistanceChanged);
    connect(fstopEdit, &PDoubleSliderEdit::valueUpdated, this, &PCameraPage::onFStopChanged);
    for (int axis = 0; axis < 3; ++axis) {
        // Unlike clicked, valueChanged is also emitted by setValue(), so the three slots behind
        // these fields have to test the refreshing flag.
        connect(positionFields[axis], &QDoubleSpinBox::valueChanged, this, &PCameraPage::onPostionChanged);
        connect(directionFields[axis], &QDoubleSpinBox::valueChanged, this, &PCameraPage::onDirectionChanged);
        connect(upFields[axis], &QDoubleSpinBox::valueChanged, this, &PCameraPage::onUpChanged);
    }
    if (!hub)
        return;
    if (PCameraContext *camera = hub->cameraContext) {
        connect(camera, &PCameraContext::cameraUpdated, this, &PCameraPage::onCurrentCameraChanged);
        connect(camera, &PCameraContext::cameraListUpdated, this, &PCameraPage::onCameraListUpdated);
    }
    if (hub->realtimeContext)
        connect(hub->realtimeContext, &PRealtimeContext::imageClicked, this, &PCameraPage::imageClickSet);
    connect(hub, &PContext::sceneUpdated, this, &PCameraPage::sceneUpdated);
    if (PRenderContext *render = hub->renderContext) {
        // onUpdateViewset has two overloads, and qOverload picks the one that fits each signal's
        // arguments.
        connect(render, &PRenderContext::environmentSettingsUpdated, this, qOverload<>(&PCameraPage::onUpdateViewset));
        connect(render, &PRenderContext::backplateChanged, this, qOverload<const QString &>(&PCameraPage::onUpdateViewset));
        connect(render, &PRenderContext::backplateVisibilityChanged, this, &PCameraPage::backplateVisibilityChanged);
    }
    // The slot is given by name, so renaming doneClosed() means changing this string and the one
    // in the destructor.
    if (hub->inputContext)
        hub->inputContext->connectAction(PInput::DoneClosed, this, "doneClosed");
}

PCameraPage::~PCameraPage()
{
    if (hub && hub->inputContext)
        hub->inputContext->disconnectAction(PInput::DoneClosed, this, "doneClosed");
    delete menu;
}

// ---- helpers -----------------------------------------------------------------------------

bool PCameraPage::freeCameraShown() const
{
    // Goes by the text in the name field, not by the active node. Callers must put the camera's
    // name into the field first, or the answer is about the camera shown before.
    return name->text() == freeCameraName;
}

// The free camera has neither a name to change nor an edit mode, so both controls are disabled for
// it. Call this after each change of the name field's text.
void PCameraPage::enableNameControls()
{
    const bool named = !freeCameraShown();
    name->setEnabled(named);
    edit->setEnabled(named);
}

// Only shows the state; the lock itself is kept by the camera context. Locking disables placement,
// lens and depth of field, while the grid and the ground setting stay usable.
void PCameraPage::showLockState(bool locked)
{
    lock->setIcon(QIcon(locked ? QStringLiteral(":ui/project/locked.png") : QStringLiteral(":ui/project/unlocked.png")));
    lock->setToolTip(locked ? tr("Unlock") : tr("Lock"));
    for (QGroupBox *group : {placement, lens, dof})
        group->setEnabled(!locked);
}

void PCameraPage::showEditState(bool editing)
{
    edit->setChecked(editing);
    edit->setToolTip(editing ? tr("Exit Edit Mode") : tr("Edit Mode"));
}

// Called after edits that need the view drawn again; without a render context there is nothing to
// restart.
void PCameraPage::restartFrameTimer()
{
    if (hub && hub->renderContext)
        hub->restartFrameTimer(5, false);
}

// Ends environment editing and hides the editor windows before another camera becomes active. The
// list is requested for more than one type, so the loop filters by type, and qobject_cast skips an
// instance that lacks the expected interface.
void PCameraPage::notifyEnvironmentPlugins()
{
    if (!hub || !hub->pluginContext)
        return;
    for (PPlugin *plugin : hub->pluginContext->pluginsOfType(allPluginTypes, true)) {
        if (plugin->pluginType() != PPluginTypeEnvironment)
            continue;
        if (auto *editor = qobject_cast<PHDRPluginInterface *>(plugin->instance())) {
            editor->stopEditing();
            editor->hideWindow();
        }
    }
}

// ---- refresh -----------------------------------------------------------------------------

void PCameraPage::rebuildList()
{
    // Fills the list from the scene model, leaving out deleted nodes, and selects the active
    // camera. An "(unsaved)" entry is lost with clear(), as only refresh() and onUpdateViewset()
    // insert one. Setting the name field here also brings back the old name after a rename was
    // refused.
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    cameras->clear();
    if (!model)
        return;
    for (PNode *node : model->cameraNodes)
        if (!node->del)
            cameras->addItem(node->name, QVariant::fromValue(static_cast<void *>(node)));
    if (PNode *active = model->activeCameraNode()) {
        // findText gives -1 when the active camera is not listed, and the list then shows no
        // selection.
        cameras->setCurrentIndex(cameras->findText(active->name, Qt::MatchExactly | Qt::MatchCaseSensitive));
        name->setText(active->name);
    }
}

void PCameraPage::refresh()
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    PCameraContext *camera = hub ? hub->cameraContext : nullptr;
    if (!model || !camera)
        return;
    // Stays raised until the last line, so no return may be added in between. Without it, showing
    // a move from (0, 0, 5) to (1, 2, 5) would send (1, 0, 5) to the camera as soon as the X field
    // was set, before Y had its new value.
    refreshing = true;
    // Whether the list now shows another entry than before: only then may the slider
    // ranges follow the new values.
    bool changed = true;
    showLockState(camera->isLocked());
    showEditState(model->cameraEditing());
    rebuildList();
    PNode *active = model->activeCameraNode();
    if (active) {
        // Clearing the list left its first entry current.
        const int found = cameras->findText(active->name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found == 0)
            changed = false;
        else
            cameras->setCurrentIndex(found);
        // Must come before enableNameControls() and the freeCameraShown() tests below, which read
        // this text.
        name->setText(active->name);
    }
    enableNameControls();
    name->setReadOnly(false);
    // The extra entry goes in front and points to the same node as the camera's normal entry, so
    // nodeAt() gives the active camera for either. The name is read-only meanwhile; the next
    // refresh() lifts that before it tests again.
    if (active && camera->modified && !model->cameraEditing() && !freeCameraShown()) {
        cameras->insertItem(0, active->name + unsavedSuffix(), QVariant::fromValue(static_cast<void *>(active)));
        cameras->setCurrentIndex(0);
        name->setReadOnly(true);
        changed = false;
    }
    // Set for this one update and put back to the constructor's setting right after it, so later
    // edits by the user find the usual behaviour.
    distanceEdit->setAdaptiveRange(changed, true);
    distanceEdit->updateValue(camera->distance());
    distanceEdit->setAdaptiveRange(true, true);
    azimuthEdit->updateValue(camera->azimuth());
    inclinationEdit->updateValue(camera->inclination());
    // This row and the focal length row show the same number. They differ only in the setter that
    // an edit calls.
    perspectiveEdit->updateValue(camera->focalLength());
    focalEdit->updateValue(camera->focalLength());
    fovEdit->updateValue(camera->fov());
    twistEdit->updateValue(camera->roll());
    const bool ortho = camera->isOrthographic();
    orthographicMode->setChecked(ortho);
    perspectiveMode->setChecked(!ortho);
    // The fields have two decimals, so setValue() rounds: 1.234 is shown as 1.23.
    const orvVector p = camera->position(), d = camera->direction(), u = camera->up();
    for (int axis = 0; axis < 3; ++axis) {
        positionFields[axis]->setValue(p[axis]);
        directionFields[axis]->setValue(d[axis]);
        upFields[axis]->setValue(u[axis]);
    }
    // These rows have no meaning without perspective, so they are hidden for an orthographic
    // camera.
    for (PDoubleSliderEdit *row : {perspectiveEdit, focalEdit, fovEdit})
        row->setVisible(!ortho);
    dof->setChecked(camera->dofEnabled());
    focusEdit->setAdaptiveRange(changed, true);
    focusEdit->updateValue(camera->focusDistance());
    focusEdit->setAdaptiveRange(true, true);
    fstopEdit->updateValue(camera->fStop());
    // A camera that has just been updated need not face a standard side any more, so the choice
    // falls back to "-".
    orientation->setCurrentIndex(0);
    aboveGround->setChecked(camera->stayAboveGround());
    remove->setText(camera->isViewset() ? tr("Remove Viewset") : tr("Remove Camera"));
    remove->setVisible(!freeCameraShown());
    refreshing = false;
}

void PCameraPage::sceneUpdated()
{
    refresh();
}

void PCameraPage::onCurrentCameraChanged()
{
    refresh();
}

void PCameraPage::onCameraListUpdated()
{
    rebuildList();
}

// Edit mode may have changed while the page was hidden, so the buttons are brought up to date on
// each showing. The lock is not available during editing.
void PCameraPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const bool editing = hub && hub->sceneModel && hub->sceneModel->cameraEditing();
    lock->setEnabled(!editing);
    showEditState(editing);
}

// ---- switching, adding, removing, renaming -----------------------------------------------

void PCameraPage::onSelectedCameraChanged(int index)
{
    // Also called directly by editCamera() and nextCamera(), because setCurrentIndex() does not
    // emit activated. An index without a node, such as -1, changes nothing.
    PNode *node = nodeAt(cameras, index);
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    if (!node || !model)
        return;
    notifyEnvironmentPlugins();
    model->setActiveCameraNode(node, true);
    // The name has to be in place before enableNameControls(), which decides by this text.
    name->setText(node->name);
    enableNameControls();
}

// Selects the first entry that holds the node; while an "(unsaved)" entry exists, that is the one
// found for the active camera. A node that is not in the list is ignored.
void PCameraPage::editCamera(PNode *node)
{
    if (!node)
        return;
    for (int i = 0; i < cameras->count(); ++i) {
        if (nodeAt(cameras, i) == node) {
            cameras->setCurrentIndex(i);
            onSelectedCameraChanged(i);
            return;
        }
    }
}

// Steps to the next real camera and wraps at the end. With "Camera 2 (unsaved)", "Free Camera",
// "Camera 2", "Camera 3" and the first one current, the suffix is chopped, "Camera 2" is found at
// 2 and the step leads to 3. From 3 it wraps to 0, passes the unsaved entry and the free camera,
// and stops at 2.
void PCameraPage::nextCamera()
{
    notifyEnvironmentPlugins();
    const int count = cameras->count();
    // Guards the modulo below against a division by zero.
    if (count == 0)
        return;
    const QString suffix = unsavedSuffix();
    int i = cameras->currentIndex();
    QString text = cameras->currentText();
    if (text.endsWith(suffix)) {
        text.chop(suffix.size());
        const int found = cameras->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0)
            i = found;
    }
    i = (i + 1) % count;
    if (cameras->itemText(i).endsWith(suffix))
        i = (i + 1) % count;
    // With a single entry there is nothing else to step to, so the free camera is then kept.
    if (cameras->itemText(i) == freeCameraName && count > 1)
        i = (i + 1) % count;
    cameras->setCurrentIndex(i);
    onSelectedCameraChanged(i);
}

// Saves the current view as a new camera and makes it active. On failure it shows a message and
// leaves the active camera as it was, which onAddViewset() relies on.
void PCameraPage::addCamera(const QString &baseName)
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    if (!model || !api)
        return;
    QStringList known;
    for (orvCamera *c = api->get_active_camera(); c; c = c->next)
        known << QString::fromUtf8(c->name);
    // Numbering starts one above the count of camera nodes: with three nodes the first try is
    // "Camera 4", and if the engine's list has that name, "Camera 5" follows. Nodes marked as
    // deleted but still in the list count too.
    int n = int(model->cameraNodes.size()) + 1;
    QString candidate = QStringLiteral("%1 %2").arg(baseName).arg(n);
    while (known.contains(candidate, Qt::CaseSensitive))
        candidate = QStringLiteral("%1 %2").arg(baseName).arg(++n);
    // The temporary byte array lives until the condition has been evaluated, so the pointer is
    // valid for this call only.
    if (PNode *node = model->saveViewAsCamera(candidate.toUtf8().constData()))
        model->setActiveCameraNode(node, true);
    else
        PModalDialogs::message(QMessageBox::Warning, this, tr("Camera"), tr("Failed to add camera %1").arg(candidate));
}

void PCameraPage::onAddCamera()
{
    addCamera(tr("Camera"));
}

// A viewset is an ordinary camera with the viewset flag set afterwards. Active environment editors
// are stopped first, though their windows are not hidden as they are when switching cameras.
void PCameraPage::onAddViewset()
{
    if (hub && hub->pluginContext) {
        for (PPlugin *plugin : hub->pluginContext->pluginsOfType(PPluginTypeEnvironment, true)) {
            if (plugin->pluginType() != PPluginTypeEnvironment || !plugin->isActive() || !plugin->hasObject())
                continue;
            auto *editor = qobject_cast<PHDRPluginInterface *>(plugin->instance());
            if (editor && editor->isActive())
                editor->stopEditing();
        }
    }
    // addCamera() returns nothing, so success is recognised by the active node having changed.
    PNode *before = hub && hub->sceneModel ? hub->sceneModel->activeCameraNode() : nullptr;
    addCamera(tr("Viewset"));
    PNode *after = hub && hub->sceneModel ? hub->sceneModel->activeCameraNode() : nullptr;
    // Without a new camera the old one must not take its own environment.
    if (after && after != before && hub->cameraContext)
        hub->cameraContext->setViewset(true);
}

void PCameraPage::onRemoveCamera()
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    // The node comes from the selected entry, so removal also works while the "(unsaved)" entry is
    // shown.
    PNode *node = nodeAt(cameras, cameras->currentIndex());
    if (!model || !node || node->name == freeCameraName)
        return;
    PUndo *undo = hub->undo;
    // The freeze is set inside the group and lifted before the group ends; keep the two pairs
    // nested. Without an undo stack the camera is removed all the same.
    if (undo) {
        undo->beginGroup();
        undo->groupFreeze = true;
    }
    node->remove(true);
    if (undo) {
        undo->groupFreeze = false;
        undo->endGroup();
    }
    model->rebuildCameraList(true);
}

void PCameraPage::onRemoveViewset()
{
    // The flag is cleared while the camera is still the active one, since the context works on the
    // active camera and removal can change which that is.
    if (hub && hub->cameraContext)
        hub->cameraContext->setViewset(false);
    onRemoveCamera();
}

void PCameraPage::onCameraEditFinished()
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    PNode *active = model ? model->activeCameraNode() : nullptr;
    if (!active)
        return;
    // A message box takes the focus, which makes the line edit emit editingFinished again.
    // Blocking its signals keeps that from starting a second check and a second message.
    const QSignalBlocker block(name);
    const QString typed = name->text();
    const int found = cameras->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Finding the active camera's own entry is no clash, so leaving the name unchanged passes. The
    // engine's reserved name needs its own test, as it never appears in the list.
    const bool taken = (found >= 0 && nodeAt(cameras, found) != active) || typed == lastActiveName;
    if (taken) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Camera Exists"),
                               tr("Camera %1 already exists.").arg(typed));
    } else if (typed.simplified().isEmpty()) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Camera Name"), tr("Camera names cannot be empty."));
    } else if (active->name != freeCameraName && typed != active->name) {
        active->setName(typed);
    }
    // Sent whatever the outcome: the list is rebuilt and the name field is set from the node,
    // which replaces a refused name with the valid one.
    if (hub->cameraContext)
        hub->cameraContext->emitCameraListUpdated();
}

// ---- lock, edit mode, picks --------------------------------------------------------------

void PCameraPage::onLockedChanged()
{
    PCameraContext *camera = hub ? hub->cameraContext : nullptr;
    if (!camera)
        return;
    // The button is not checkable, so the new state is derived from the context and then read back
    // for display.
    camera->setLocked(!camera->isLocked());
    showLockState(camera->isLocked());
}

void PCameraPage::onEditChanged()
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    if (!model)
        return;
    // The click has already flipped the checkable button, so the model's state decides the toggle
    // and is read again afterwards for display.
    model->editCamera(!model->cameraEditing(), true);
    const bool editing = model->cameraEditing();
    lock->setEnabled(!editing);
    showEditState(editing);
}

void PCameraPage::doneClosed(PInput::Action)
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    PRealtimeContext *realtime = hub ? hub->realtimeContext : nullptr;
    if (!model || !realtime)
        return;
    // The Done control cleared the mode it ended before it posted: none means the edit mode.
    if (realtime->lastClickMode() == RealtimeClickNone && model->cameraEditing()) {
        model->editCamera(false, false);
        lock->setEnabled(true);
        showEditState(false);
    }
    // Ending a pick inside edit mode must not end edit mode too: the pick is cleared, both pick
    // buttons are released, and the Done control is requested again with the camera's title. If
    // edit mode was ended above, the last test fails and nothing is shown.
    realtime->clearClickMode();
    lookAt->setChecked(false);
    focusPick->setChecked(false);
    if (model->cameraEditing() && hub->inputContext)
        hub->inputContext->trigger(PInput::ShowDone, editingTitle(model->activeCameraNode()));
}

void PCameraPage::onLookAtClicked()
{
    PRealtimeContext *realtime = hub ? hub->realtimeContext : nullptr;
    if (!realtime)
        return;
    // The button has already toggled at this point: checked starts the pick, unchecked cancels it.
    // After a cancel, edit mode is requested again if the model still has it on.
    if (lookAt->isChecked()) {
        realtime->setClickMode(RealtimeClickLookAt);
        return;
    }
    realtime->clearClickMode();
    if (hub->sceneModel && hub->sceneModel->cameraEditing())
        hub->sceneModel->editCamera(true, true);
}

void PCameraPage::onFocusClicked()
{
    PRealtimeContext *realtime = hub ? hub->realtimeContext : nullptr;
    if (!realtime)
        return;
    if (focusPick->isChecked()) {
        realtime->setClickMode(RealtimeClickFocus);
        return;
    }
    realtime->clearClickMode();
    if (hub->sceneModel && hub->sceneModel->cameraEditing())
        hub->sceneModel->editCamera(true, true);
}

void PCameraPage::imageClickSet(RealtimeImageClickMode mode, PRealtimeImageClickData &data)
{
    PCameraContext *camera = hub ? hub->cameraContext : nullptr;
    if (!camera)
        return;
    // The click position is interpreted according to the pick mode it was made in. Clicks in other
    // modes leave the camera alone.
    if (mode == RealtimeClickLookAt)
        camera->setTargetAtPixel(data.x, data.y);
    else if (mode == RealtimeClickFocus)
        camera->focusAtPixel(data.x, data.y);
    restartFrameTimer();
}

// ---- edits of the active camera ----------------------------------------------------------

void PCameraPage::onResetCamera()
{
    if (hub && hub->cameraContext)
        hub->cameraContext->reset();
    restartFrameTimer();
}

void PCameraPage::onDistanceChanged()
{
    // Like the other edit slots below, this needs a hub with a camera context. The value is read
    // from the member bound to the slider row.
    hub->cameraContext->setDistance(distanceValue, false);
    restartFrameTimer();
}

void PCameraPage::onAzimuthChanged()
{
    hub->cameraContext->setAzimuth(azimuthValue);
    restartFrameTimer();
}

void PCameraPage::onInclinationChanged()
{
    hub->cameraContext->setInclination(inclinationValue);
    restartFrameTimer();
}

void PCameraPage::onPerspectiveChanged()
{
    // Changes the focal length through the setter that keeps the framing, whereas
    // onFocalLengthChanged() sets the focal length alone.
    hub->cameraContext->setFocalLengthKeepFraming(perspectiveValue);
    restartFrameTimer();
}

void PCameraPage::onFocalLengthChanged()
{
    hub->cameraContext->setFocalLength(focalValue);
    restartFrameTimer();
}

void PCameraPage::onFovChanged()
{
    hub->cameraContext->setFov(fovValue);
    restartFrameTimer();
}

void PCameraPage::onTwistChanged()
{
    hub->cameraContext->setRoll(twistValue);
    restartFrameTimer();
}

void PCameraPage::onOrthographicChanged()
{
    PCameraContext *camera = hub->cameraContext;
    const bool ortho = orthographicMode->isChecked();
    // Both radio buttons lead here, and clicking the one already selected also emits clicked, so
    // an unchanged mode is dropped. The perspective rows are shown or hidden by refresh().
    if (ortho == camera->isOrthographic())
        return;
    camera->setOrthographic(ortho);
    restartFrameTimer();
}

void PCameraPage::onFocalDistanceChanged()
{
    hub->cameraContext->setFocusDistance(focusValue);
    restartFrameTimer();
}

void PCameraPage::onFStopChanged()
{
    hub->cameraContext->setFStop(fstopValue);
    restartFrameTimer();
}

void PCameraPage::onDOFChanged()
{
    hub->cameraContext->setDofEnabled(dof->isChecked());
    restartFrameTimer();
}

void PCameraPage::cameraGridActivated(int index)
{
    // The guide mode is kept by the hub, not by the camera, so it stays the same when cameras are
    // switched.
    hub->guideMode = grid->itemData(index).toInt();
    if (hub->renderContext)
        hub->renderContext->updateDisplay();
}

void PCameraPage::onStayAboveGround()
{
    hub->cameraContext->setStayAboveGround(aboveGround->isChecked());
}

void PCameraPage::selectViewOrientation(int index)
{
    hub->cameraContext->setStandardView(orientation->itemData(index).toInt());
    // The camera update brought "-" back; the chosen side stays shown until the next change.
    orientation->setCurrentIndex(index);
}

void PCameraPage::onPostionChanged(double)
{
    if (refreshing)
        return;
    // All three fields are sent whichever one changed, so the other two components go out as
    // displayed, with two decimals.
    hub->cameraContext->setPosition(
        orvVector{positionFields[0]->value(), positionFields[1]->value(), positionFields[2]->value()});
}

void PCameraPage::onDirectionChanged(double)
{
    if (refreshing)
        return;
    hub->cameraContext->setDirection(
        orvVector{directionFields[0]->value(), directionFields[1]->value(), directionFields[2]->value()});
}

void PCameraPage::onUpChanged(double)
{
    if (refreshing)
        return;
    hub->cameraContext->setUp(orvVector{upFields[0]->value(), upFields[1]->value(), upFields[2]->value()});
}

// ---- viewsets ----------------------------------------------------------------------------

void PCameraPage::onUpdateViewset(const QString &)
{
    // Reacts to a changed environment or backplate; the text argument is not used and exists to
    // match the signal. A viewset camera is marked as unsaved, once only, since a current entry
    // with the suffix fails the test. Edit mode and the free camera get no mark.
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    PCameraContext *camera = hub ? hub->cameraContext : nullptr;
    if (!model || !camera)
        return;
    PNode *active = model->activeCameraNode();
    if (active && camera->isViewset() && !model->cameraEditing() && !freeCameraShown() &&
        !cameras->currentText().endsWith(tr("(unsaved)"))) {
        cameras->insertItem(0, active->name + unsavedSuffix(), QVariant::fromValue(static_cast<void *>(active)));
        cameras->setCurrentIndex(0);
        name->setReadOnly(true);
    }
    // Runs for every camera, marked or not, once the model and context exist.
    camera->applyToScene();
}

void PCameraPage::onUpdateViewset()
{
    onUpdateViewset(QString());
}

void PCameraPage::backplateVisibilityChanged(bool)
{
    onUpdateViewset(QString());
}
