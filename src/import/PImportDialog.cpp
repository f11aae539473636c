/*
 * Asks how a 3D file is to be imported and records the answers. The constructor classifies the
 * path, build() creates the widgets that fit the file type, and initialise() presets them from the
 * configuration, parm and the running renderer. Click handlers then keep dependent widgets in
 * step, and modeClicked() decides from the mode and the settings button which groups show.
 * accept() writes the answers to parm and the configuration; a few handlers write some of them
 * earlier, and Cancel does not undo those.
 */
#include "import/PImportDialog.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_local_api.h"
#include "import/PImport_parm.h"
#include "import/orvImport_manager.h"
#include "materialtemplates/PMaterialTemplate.h"
#include "materialtemplates/PMaterialTemplateManager.h"
#include "qt_helpers.h"
#include "widgets/PDoubleSliderEdit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QFrame *horizontalLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The scene's metre scale as an index of the unit list; -1 when it is none of them.
int unitIndexOfScale(float scale)
{
    // Units per metre, in the order of the unit list after its first entry "none": metre 1, inches
    // 2, cm 3, mm 4. A scale of 100 thus returns 3, and 0 is never returned. The tolerance absorbs
    // the rounding of 39.370079 to a float.
    static const double scales[] = {1.0, 39.370079, 100.0, 1000.0};
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(scale - scales[i]) < 0.00001)
            return i + 1;
    }
    return -1;
}

} // namespace

// The order matters: build() chooses widgets by the flags that classify() sets, and initialise()
// fills in widgets that build() made.
PImportDialog::PImportDialog(PContext *hub, PImport_parm &parameters, bool freshScene, QWidget *parent)
    : QDialog(parent), hub(hub), parm(parameters), fresh(freshScene)
{
    type.classify(parm.path);
    bool sceneChoice = false;
    if (type.scene) {
        // A result of 0 offers the choice between opening and importing. With another result the
        // choice is not shown and the scene file can just be imported.
        sceneChoice = orvRT_check_scene_file(parm.path) == 0;
        if (!sceneChoice)
            importChosen = true;
    }
    build(QFileInfo(QString::fromUtf8(parm.path ? parm.path : "")).fileName(), sceneChoice);
    initialise();
}

// Creates widgets and connections but presets little; the stored values come in initialise().
// Widgets that don't apply to the file type are not created, so code using them later must test
// the pointer or rely on the same type flag.
void PImportDialog::build(const QString &fileName, bool sceneChoice)
{
    setWindowTitle(tr("Prismel Import"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setMinimumWidth(300);
    auto *layout = new QVBoxLayout(this);
    // The dialog follows its layout's size hint, so it shrinks and grows as groups are hidden and
    // shown, and the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    layout->addWidget(new QLabel(tr("File: ") + fileName, this));
    topLine = horizontalLine(this);
    layout->addWidget(topLine);

    if (sceneChoice) {
        sceneGroup = new QGroupBox(tr("Prismel BIP Import"), this);
        auto *box = new QVBoxLayout(sceneGroup);
        openRadio = new QRadioButton(
            tr("Open file") + QStringLiteral("\n") + tr("Closes the current scene and opens the bip in its original saved state."),
            sceneGroup);
        importRadio = new QRadioButton(tr("Import file") + QStringLiteral("\n")
                                           + tr("Imports the bip into the current scene. Customize the import with the "
                                                "settings below."),
                                       sceneGroup);
        // Opening is the default. These two buttons exclude each other within their group box and
        // don't affect the mode buttons below.
        openRadio->setChecked(true);
        box->addWidget(openRadio);
        box->addWidget(importRadio);
        layout->addWidget(sceneGroup);
        connect(openRadio, &QRadioButton::clicked, this, &PImportDialog::bip_clicked);
        connect(importRadio, &QRadioButton::clicked, this, &PImportDialog::bip_clicked);
    }

    modeRow = new QWidget(this);
    auto *modeLayout = new QVBoxLayout(modeRow);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->addSpacing(10);
    // The ids are the mode numbers used throughout: 0 new geometry, 1 add to scene, 2 update
    // geometry. They are also what import_action stores, so they must not be renumbered to match
    // the order on screen.
    modes = new QButtonGroup(this);
    addRadio = new QRadioButton(tr("Add to Scene"), modeRow);
    newRadio = new QRadioButton(tr("New Geometry"), modeRow);
    updateRadio = new QRadioButton(tr("Update Geometry"), modeRow);
    modes->addButton(addRadio, 1);
    modes->addButton(newRadio, 0);
    modes->addButton(updateRadio, 2);
    modeLayout->addWidget(addRadio);
    modeLayout->addWidget(newRadio);
    modeLayout->addWidget(updateRadio);
    layout->addWidget(modeRow);
    // A fresh scene has nothing to add to or update, so mode 0 is fixed and the row hidden.
    if (fresh) {
        modeRow->hide();
        newRadio->setChecked(true);
    }
    // idClicked comes from the user's clicks, not from setChecked(), which is why initialise() has
    // to apply the visibility itself.
    connect(modes, &QButtonGroup::idClicked, this, &PImportDialog::modeClicked);

    locationGroup = new QGroupBox(tr("Location"), this);
    {
        auto *box = new QVBoxLayout(locationGroup);
        centerBox = new QCheckBox(tr("Center Geometry"), locationGroup);
        snapBox = new QCheckBox(tr("Snap to Ground"), locationGroup);
        keepLocationBox = new QCheckBox(tr("Keep Original"), locationGroup);
        box->addWidget(centerBox);
        box->addWidget(snapBox);
        box->addWidget(keepLocationBox);
        // Connected to clicked, not toggled: the handlers call setChecked() on each other's boxes,
        // and toggled would make them trigger one another.
        connect(centerBox, &QCheckBox::clicked, this, &PImportDialog::do_not_use_keep_location_clicked);
        connect(snapBox, &QCheckBox::clicked, this, &PImportDialog::do_not_use_keep_location_clicked);
        connect(keepLocationBox, &QCheckBox::clicked, this, &PImportDialog::use_keep_location_clicked);
    }
    layout->addWidget(locationGroup);

    sizeGroup = new QGroupBox(tr("Size"), this);
    {
        auto *box = new QVBoxLayout(sizeGroup);
        sameScaleRadio = new QRadioButton(tr("Same Scale as Last Import"), sizeGroup);
        automaticRadio = new QRadioButton(tr("Automatic"), sizeGroup);
        keepSizeRadio = new QRadioButton(tr("Keep Original"), sizeGroup);
        box->addWidget(sameScaleRadio);
        box->addWidget(automaticRadio);
        box->addWidget(keepSizeRadio);
        // Here toggled is wanted, so that the unit row also follows when initialise() selects a
        // button.
        for (QRadioButton *b : {sameScaleRadio, automaticRadio, keepSizeRadio})
            connect(b, &QRadioButton::toggled, this, &PImportDialog::adjustGeometryUnits);
        // Only OBJ and STL files get the unit list. Each entry carries the unit's length in
        // metres, 0.0254 for inches, and accept() passes it on as unit_scale; "none" carries 0.
        // The order has to match unitIndexOfScale().
        if (type.obj || type.stl) {
            unitRow = new QWidget(sizeGroup);
            auto *row = new QHBoxLayout(unitRow);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(new QLabel(tr("Geometry Unit") + QStringLiteral(":"), unitRow));
            unitList = new QComboBox(unitRow);
            unitList->addItem(tr("none"), 0.0);
            unitList->addItem(tr("meter"), 1.0);
            unitList->addItem(tr("inches"), 0.0254);
            unitList->addItem(tr("cm"), 0.01);
            unitList->addItem(tr("mm"), 0.001);
            row->addWidget(unitList);
            box->addWidget(unitRow);
        }
    }
    layout->addWidget(sizeGroup);

    upGroup = new QGroupBox(tr("Up Orientation"), this);
    {
        auto *box = new QVBoxLayout(upGroup);
        // The entry's data, 0 for X to 5 for -Z, is the number stored as up vector in the
        // configuration, so new axes may only be appended.
        upList = new QComboBox(upGroup);
        upList->setMinimumWidth(100);
        const char *axes[] = {"X", "Y", "Z", "-X", "-Y", "-Z"};
        for (int i = 0; i < 6; ++i)
            upList->addItem(QString::fromLatin1(axes[i]), i);
        box->addWidget(upList);
    }
    layout->addWidget(upGroup);

    cameraGroup = new QGroupBox(tr("Environment and Camera"), this);
    {
        auto *box = new QVBoxLayout(cameraGroup);
        adjustCameraBox = new QCheckBox(tr("Adjust Camera to Look at Geometry"), cameraGroup);
        adjustEnvironmentBox = new QCheckBox(tr("Adjust Environment to Fit Geometry"), cameraGroup);
        box->addWidget(adjustCameraBox);
        box->addWidget(adjustEnvironmentBox);
        if (type.has_cameras) {
            importCamerasBox = new QCheckBox(tr("Import Cameras"), cameraGroup);
            box->addWidget(importCamerasBox);
        }
    }
    layout->addWidget(cameraGroup);

    materialsGroup = new QGroupBox(tr("Materials"), this);
    {
        auto *box = new QVBoxLayout(materialsGroup);
        if (!fresh) {
            retainBox = new QCheckBox(tr("Retain Materials"), materialsGroup);
            box->addWidget(retainBox);
            connect(retainBox, &QCheckBox::clicked, this, &PImportDialog::retainMaterialClicked);
            // Each optional widget clears this flag; while it is set, modeClicked() keeps the
            // group hidden instead of showing an empty frame.
            materialsGroupEmpty = false;
        }
        if (type.has_parts) {
            keepPartsBox = new QCheckBox(tr("Keep Individual Parts"), materialsGroup);
            box->addWidget(keepPartsBox);
            materialsGroupEmpty = false;
        }
        if (type.obj || type.alias) {
            groupByRow = new QWidget(materialsGroup);
            auto *row = new QHBoxLayout(groupByRow);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(new QLabel(tr("Group by"), groupByRow));
            groupByList = new QComboBox(groupByRow);
            // The position in the list is what gets stored, separately for the two kinds: index 1
            // means objects for OBJ but layer for Alias.
            if (type.obj)
                groupByList->addItems({tr("Materials"), tr("Objects")});
            else
                groupByList->addItems({tr("Shader"), tr("Layer"), tr("Object")});
            row->addWidget(groupByList);
            box->addWidget(groupByRow);
            if (type.alias) {
                separateLayerBox = new QCheckBox(tr("Separate materials by layer"), materialsGroup);
                box->addWidget(separateLayerBox);
                connect(groupByList, &QComboBox::currentTextChanged, this, &PImportDialog::groupTypeChanged);
            }
            materialsGroupEmpty = false;
        }
        PMaterialTemplateManager *templates = hub ? hub->materialTemplateManager : nullptr;
        if (templates && !templates->templates.empty()) {
            useTemplateBox = new QCheckBox(tr("Use Material Template"), materialsGroup);
            templateList = new QComboBox(materialsGroup);
            templateList->addItems(templates->templateNames());
            // Preselects the manager's current template, ignoring case. If no name matches, the
            // list stays on its first entry.
            if (templates->current) {
                const QString current = templates->current->name();
                for (int i = 0; i < templateList->count(); ++i) {
                    if (templateList->itemText(i).compare(current, Qt::CaseInsensitive) == 0) {
                        templateList->setCurrentIndex(i);
                        break;
                    }
                }
            }
            box->addWidget(useTemplateBox);
            box->addWidget(templateList);
            connect(useTemplateBox, &QCheckBox::clicked, this, &PImportDialog::useMaterialTemplateClicked);
            // textActivated is sent for a user's choice only, so the preselection above does not
            // reach material_template_selected().
            connect(templateList, &QComboBox::textActivated, this, &PImportDialog::material_template_selected);
            materialsGroupEmpty = false;
        }
    }
    layout->addWidget(materialsGroup);

    if (type.tessellated || type.alias || type.creo || type.importer_choice || type.obj) {
        geometryGroup = new QGroupBox(tr("Geometry"), this);
        auto *box = new QVBoxLayout(geometryGroup);
        // The slider is given the address of the tessellation member, and accept() reads that
        // member, not the widget. This also holds for types without a slider, where it keeps its
        // preset value.
        if (type.tessellated) {
            tessellationSlider =
                new PDoubleSliderEdit(tr("Tessellation Quality"), 0.001, 1.0, &tessellation, 0.001f, 1.0f, nullptr);
            tessellationSlider->setParent(geometryGroup);
            box->addWidget(tessellationSlider);
            // modeClicked() shows the geometry group only after this flag has been cleared, that
            // is, when the slider exists.
            geometryGroupWithoutSlider = false;
        }
        if (type.alias || type.creo) {
            accurateBox = new QCheckBox(tr("Accurate Tessellation"), geometryGroup);
            box->addWidget(accurateBox);
        }
        if (type.importer_choice) {
            oldImporterBox = new QCheckBox(tr("Use Old Importers"), geometryGroup);
            box->addWidget(oldImporterBox);
            connect(oldImporterBox, &QCheckBox::clicked, this, &PImportDialog::newImporterClicked);
        }
        if (type.obj) {
            normalsBox = new QCheckBox(tr("Calculate Normals"), geometryGroup);
            box->addWidget(normalsBox);
        }
        layout->addWidget(geometryGroup);
    }

    bottomLine = horizontalLine(this);
    layout->addWidget(bottomLine);
    auto *buttons = new QHBoxLayout;
    settingsButton = new QPushButton(tr("&Show Settings"), this);
    // The checked state of this button is the dialog's record of whether the settings are
    // unfolded; modeClicked() reads it.
    settingsButton->setCheckable(true);
    // Together with the missing focus this leaves the Enter key to the import button.
    settingsButton->setAutoDefault(false);
    settingsButton->setFocusPolicy(Qt::NoFocus);
    okButton = new QPushButton(tr("&Import"), this);
    okButton->setDefault(true);
    cancelButton = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(settingsButton);
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(settingsButton, &QPushButton::clicked, this, &PImportDialog::settingsClicked);
    connect(okButton, &QPushButton::clicked, this, &PImportDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &PImportDialog::reject);

    // Named for the tests and for anyone reading the widget tree.
    const QList<QPair<QWidget *, const char *>> names = {
        {topLine, "topLine"}, {sceneGroup, "sceneGroup"}, {openRadio, "openFile"}, {importRadio, "importFile"},
        {modeRow, "modeRow"}, {addRadio, "addToScene"}, {newRadio, "newGeometry"}, {updateRadio, "updateGeometry"},
        {locationGroup, "location"}, {centerBox, "centerGeometry"}, {snapBox, "snapToGround"},
        {keepLocationBox, "keepLocation"}, {sizeGroup, "size"}, {sameScaleRadio, "sameScale"},
        {automaticRadio, "automatic"}, {keepSizeRadio, "keepSize"}, {unitRow, "unitRow"}, {unitList, "unitList"},
        {upGroup, "upOrientation"}, {upList, "upList"}, {cameraGroup, "environmentAndCamera"},
        {adjustCameraBox, "adjustCamera"}, {adjustEnvironmentBox, "adjustEnvironment"},
        {importCamerasBox, "importCameras"}, {materialsGroup, "materials"}, {retainBox, "retainMaterials"},
        {keepPartsBox, "keepParts"}, {groupByRow, "groupByRow"}, {groupByList, "groupByList"},
        {separateLayerBox, "separateByLayer"}, {useTemplateBox, "useMaterialTemplate"},
        {templateList, "templateList"}, {geometryGroup, "geometry"}, {tessellationSlider, "tessellation"},
        {accurateBox, "accurateTessellation"}, {oldImporterBox, "oldImporter"}, {normalsBox, "calculateNormals"},
        {settingsButton, "showSettings"}, {okButton, "ok"}, {cancelButton, "cancel"}};
    // Widgets left out for this file type are null in the list and are skipped.
    for (const auto &[widget, name] : names) {
        if (widget)
            widget->setObjectName(QString::fromLatin1(name));
    }
}

// Presets every widget, then applies the visibility once the values are in place. It needs a hub
// with a configuration. General values are read first and replaced by those of the file type; the
// first matching branch wins, so the order of the chain counts.
void PImportDialog::initialise()
{
    PConfigurationContext *config = hub->configuration;
    tessellation = config->tessellation_quality;
    int up = config->up_vector;
    if (type.step) {
        up = config->step_up_vector;
        tessellation = config->step_tessellation_quality;
        if (oldImporterBox)
            oldImporterBox->setChecked(config->step_use_old_importer);
    } else if (type.iges) {
        up = config->iges_up_vector;
        tessellation = config->iges_tessellation_quality;
        if (oldImporterBox)
            oldImporterBox->setChecked(config->iges_use_old_importer);
    } else if (type.creo && !type.solidedge) {
        // Files that also carry the solidedge flag are kept out of this branch and reach their own
        // further down.
        if (accurateBox)
            accurateBox->setChecked(config->datakit_accurate_tessellation);
        up = config->proe_up_vector;
        tessellation = config->proe_tessellation_quality;
    } else if (type.fbx) {
        up = config->fbx_up_vector;
    } else if (type.dwg || type.dxf) {
        up = config->dwg_up_vector;
    } else if (type.alias) {
        // Used without a test because build() creates these widgets for each Alias file.
        accurateBox->setChecked(config->alias_accurate_tessellation);
        up = config->alias_up_vector;
        tessellation = config->alias_tessellation_quality;
        // A stored index outside the three entries is pulled to the nearest one, for example 7 to
        // 2.
        groupByList->setCurrentIndex(qBound(0, config->alias_group_by, 2));
        separateLayerBox->setChecked(config->alias_separate_materials);
        // Set by hand because setCurrentIndex() sends no signal when the index does not change:
        // with a stored 0, groupTypeChanged() would not run and the box would stay visible.
        separateLayerBox->setVisible(groupByList->currentIndex() == 1);
    } else if (type.obj) {
        groupByList->setCurrentIndex(qBound(0, config->obj_group_by, 1));
        normalsBox->setChecked(config->obj_compute_normals);
    } else if (type.sketchup) {
        up = config->sketchup_up_vector;
    } else if (type.rhino) {
        up = config->rhino_up_vector;
    } else if (type.maya) {
        up = config->maya_up_vector;
        tessellation = config->maya_tessellation_quality;
    } else if (type.solidworks) {
        if (oldImporterBox) {
            // The same box gets the opposite meaning here: ticked now stands for the new importer,
            // whereas for STEP and IGES it stands for the old one. accept() makes the same
            // distinction.
            oldImporterBox->setText(tr("New Importer (Beta)"));
            oldImporterBox->setChecked(config->sld_use_new_importer);
            // setChecked() does not send clicked, so the slider's enabled state is brought in line
            // by a direct call.
            newImporterClicked();
        }
    } else if (type.solidedge) {
        if (oldImporterBox) {
            oldImporterBox->setText(tr("New Importer (Beta)"));
            oldImporterBox->setChecked(config->solidedge_use_new_importer);
        }
    }

    const int upIndex = upList->findData(up);
    // A stored axis outside 0 to 5 is not found and becomes Y.
    upList->setCurrentIndex(upIndex >= 0 ? upIndex : 1);
    if (importCamerasBox)
        importCamerasBox->setChecked(parm.import_cameras);
    if (tessellationSlider)
        tessellationSlider->updateValue(tessellation);

    parm.center = config->center_model;
    parm.snap_to_ground = config->snap_to_ground;
    centerBox->setChecked(parm.center);
    snapBox->setChecked(parm.snap_to_ground);
    // Keeping the original location means neither centring nor snapping, so this box is derived
    // and not stored.
    keepLocationBox->setChecked(!parm.center && !parm.snap_to_ground);
    adjustCameraBox->setChecked(config->adjust_camera);
    adjustEnvironmentBox->setChecked(parm.adjust_environment);
    if (retainBox)
        retainBox->setChecked(config->retain_materials);

    // "Same scale" is preselected only outside a fresh scene, when parm asks for it by size_mode
    // or by reuse_last_placement. With Automatic and reuse_last_placement set it still wins; in a
    // fresh scene that same request ends as Automatic.
    if (fresh || (parm.size_mode != PImport_parm::SameScaleAsLastImport && !parm.reuse_last_placement)) {
        if (parm.size_mode == PImport_parm::KeepOriginal)
            keepSizeRadio->setChecked(true);
        else
            automaticRadio->setChecked(true);
    } else {
        sameScaleRadio->setChecked(true);
    }
    if (unitList) {
        // The stored unit is only the first guess: if a render API runs and its scene scale is a
        // known one, that replaces it. A scale of 1000 selects mm, while an unknown scale gives -1
        // and leaves the stored unit.
        unitList->setCurrentIndex(qBound(0, config->geometry_unit, unitList->count() - 1));
        orvRT_api *api = hub->renderContext ? hub->renderContext->generalApi : nullptr;
        orvRT_settings settings{};
        if (api && api->get_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE)) {
            if (const int index = unitIndexOfScale(settings.item_value.f); index > 0)
                unitList->setCurrentIndex(index);
        }
    }

    if (!fresh) {
        int action = config->import_action;
        // Only 1 and 2 make sense as a remembered mode; another value becomes 1, and the corrected
        // number is written back.
        if (action != 1 && action != 2)
            action = 1;
        config->import_action = action;
        modes->button(action)->setChecked(true);
    }

    applyVisibility();
    // Has to come before show_import_settings is read: while Open is selected, bip_clicked()
    // clears that setting, so the settings stay folded for a scene about to be opened.
    if (type.scene)
        bip_clicked();
    okButton->setDefault(true);
    if (config->show_import_settings) {
        settingsButton->setChecked(true);
        applyVisibility();
    }
}

// Returns 1, add to scene, while no button is checked. This happens during initialise(), where the
// size buttons call adjustGeometryUnits() before the mode is set.
int PImportDialog::checkedMode() const
{
    const int id = modes->checkedId();
    return id < 0 ? 1 : id;
}

// Sets the visibility of the groups from the mode and the settings button. An update replaces
// geometry only, so location, size, orientation and materials disappear for id 2, while the camera
// group stays. With settings shown, id 0 offers the environment option and id 1 the same scale as
// last time.
void PImportDialog::modeClicked(int id)
{
    const bool show = settingsButton->isChecked();
    settingsButton->setText(show ? tr("&Hide Settings") : tr("&Show Settings"));
    const bool update = id == 2;
    locationGroup->setVisible(show && !update);
    sizeGroup->setVisible(show && !update);
    upGroup->setVisible(show && !update);
    materialsGroup->setVisible(show && !update && !materialsGroupEmpty);
    if (id == 0)
        sameScaleRadio->setVisible(false);
    else if (id == 1)
        sameScaleRadio->setVisible(show);
    if (retainBox)
        retainBox->setVisible(show && !update);
    adjustEnvironmentBox->setVisible(id == 0 && show);

    // Read as (fresh && !type.scene) ? show : true. The line vanishes only when a fresh scene
    // imports a file that is no scene and the settings are folded, as nothing would then stand
    // below it.
    topLine->setVisible(fresh && !type.scene ? show : true);
    cameraGroup->setVisible(show);
    if (geometryGroup)
        geometryGroup->setVisible(show && !geometryGroupWithoutSlider);
    // The unit row depends on the mode too, so it is settled before the dialog takes its new size.
    adjustGeometryUnits();
    adjustSize();
    // Grown by its settings, the dialog would reach below the screen with its buttons.
    if (isVisible())
        keepOnScreen(this);
}

// Switches between opening the scene file and importing it. Without radio buttons there was no
// choice and importing is assumed. importChosen is what accept() later turns into open_as_scene.
void PImportDialog::bip_clicked()
{
    importChosen = !importRadio || importRadio->isChecked();
    if (importChosen) {
        okButton->setText(tr("&Import"));
        settingsButton->setVisible(true);
        modeRow->setVisible(!fresh);
    } else {
        okButton->setText(tr("&Open"));
        settingsButton->setVisible(false);
        // Opening uses none of the settings, so they are folded as well. setChecked() does not
        // send clicked, hence the stored flag and the visibility are updated here instead of by
        // settingsClicked().
        settingsButton->setChecked(false);
        hub->configuration->show_import_settings = false;
        applyVisibility();
        modeRow->setVisible(false);
    }
}

// Takes effect at once: the manager's current template changes for its other users too, and
// cancelling the dialog does not bring the former one back. An unknown name changes nothing.
void PImportDialog::material_template_selected(const QString &name)
{
    PMaterialTemplateManager *templates = hub->materialTemplateManager;
    if (!templates)
        return;
    if (PMaterialTemplate *found = templates->findTemplate(name)) {
        templates->current = found;
        emit templates->updated();
    }
}

// The slider is usable only while the box is ticked, whatever the box means for the file type: the
// new importer for SolidWorks, the old one for STEP.
void PImportDialog::newImporterClicked()
{
    if (tessellationSlider && oldImporterBox)
        tessellationSlider->setEnabled(oldImporterBox->isChecked());
}

// Retaining materials and using a template compete, so ticking one greys out the other;
// retainMaterialClicked() is the counterpart. A greyed box keeps its tick.
void PImportDialog::useMaterialTemplateClicked()
{
    if (retainBox && useTemplateBox)
        retainBox->setEnabled(!useTemplateBox->isChecked());
}

void PImportDialog::retainMaterialClicked()
{
    if (useTemplateBox && retainBox) {
        useTemplateBox->setEnabled(!retainBox->isChecked());
        templateList->setEnabled(!retainBox->isChecked());
    }
}

// At least one of the three location boxes is to stay ticked. Unticking this one therefore turns
// centring on, and ticking it clears the other two.
void PImportDialog::use_keep_location_clicked()
{
    if (keepLocationBox->isChecked()) {
        centerBox->setChecked(false);
        snapBox->setChecked(false);
        parm.center = false;
        parm.snap_to_ground = false;
    } else {
        centerBox->setChecked(true);
        parm.center = true;
    }
}

void PImportDialog::do_not_use_keep_location_clicked()
{
    if (centerBox->isChecked() || snapBox->isChecked()) {
        keepLocationBox->setChecked(false);
    } else {
        keepLocationBox->setChecked(true);
        // Called directly because setChecked() does not send clicked; it also clears both flags in
        // parm.
        use_keep_location_clicked();
    }
}

// Compares with the same translated text that filled the list, so it works in each language as
// long as both use the same string.
void PImportDialog::groupTypeChanged(const QString &text)
{
    if (separateLayerBox)
        separateLayerBox->setVisible(text == tr("Layer"));
}

// The unit matters only for new geometry whose size is not fitted automatically. Runs when a size
// button toggles and at each mode change.
void PImportDialog::adjustGeometryUnits()
{
    if (unitRow)
        unitRow->setVisible(!automaticRadio->isChecked() && checkedMode() == 0);
}

// Remembered immediately, so the choice lasts even if the dialog is cancelled.
void PImportDialog::settingsClicked()
{
    hub->configuration->show_import_settings = settingsButton->isChecked();
    applyVisibility();
}

// Collects the widgets into parm for this import and into the configuration for the next one.
// Values general to all types come first, then the type's own branch, which may override them, and
// finally the shared defaults.
void PImportDialog::accept()
{
    PConfigurationContext *config = hub->configuration;
    parm.up_axis = upList->currentData().toInt();

    const int mode = checkedMode();
    // Updating counts as adding to the scene, with update_geometry set on top. Mode 0 is not
    // remembered, as initialise() accepts only 1 and 2 for an existing scene.
    if (mode != 0) {
        parm.add_to_scene = true;
        parm.new_scene = false;
        config->import_action = mode;
    } else {
        parm.add_to_scene = false;
        parm.new_scene = true;
    }
    parm.update_geometry = mode == 2;

    parm.size_mode = automaticRadio->isChecked() ? PImport_parm::Automatic
                     : keepSizeRadio->isChecked() ? PImport_parm::KeepOriginal
                                                  : PImport_parm::SameScaleAsLastImport;
    config->geometry_scale = parm.size_mode;
    if (unitList) {
        config->geometry_unit = unitList->currentIndex();
        parm.unit_scale = float(unitList->currentData().toDouble());
    }

    parm.retain_materials = retainBox && retainBox->isChecked();
    if (importCamerasBox)
        parm.import_cameras = importCamerasBox->isChecked();
    if (keepPartsBox) {
        parm.keep_parts = keepPartsBox->isChecked();
        config->keep_separate_parts = parm.keep_parts;
    }
    if (tessellationSlider)
        parm.tessellation = tessellation;
    parm.center = centerBox->isChecked();
    parm.snap_to_ground = snapBox->isChecked();
    parm.adjust_camera = adjustCameraBox->isChecked();
    parm.adjust_environment = adjustEnvironmentBox->isChecked();
    // Assumes the box means "old importer". For SolidWorks and Solid Edge, where it means the new
    // one, the branches below overwrite this value.
    if (oldImporterBox)
        parm.use_new_importer = !oldImporterBox->isChecked();
    if (normalsBox) {
        parm.compute_normals = normalsBox->isChecked();
        config->obj_compute_normals = parm.compute_normals;
    }

    orvImport_manager *manager = hub->importManager;
    if (manager) {
        // Cleared for each import, so that the choice made for an earlier SolidWorks or Solid Edge
        // file does not carry over to another type.
        manager->setUseOldImporter(false);
        manager->setUseMaterialTemplate(useTemplateBox && useTemplateBox->isChecked());
    }

    if (type.solidworks) {
        // For these files the choice travels through the manager instead: a ticked box gives
        // setUseOldImporter(false), an unticked or absent one gives true.
        parm.use_new_importer = true;
        const bool beta = oldImporterBox && oldImporterBox->isChecked();
        if (manager)
            manager->setUseOldImporter(!beta);
        config->sld_use_new_importer = beta;
    } else if (type.solidedge) {
        // Tested ahead of creo, so a file with both flags is stored as Solid Edge, in keeping with
        // initialise().
        parm.use_new_importer = true;
        const bool beta = oldImporterBox && oldImporterBox->isChecked();
        if (manager)
            manager->setUseOldImporter(!beta);
        config->solidedge_use_new_importer = beta;
    } else if (type.step) {
        config->step_up_vector = parm.up_axis;
        config->step_use_old_importer = !parm.use_new_importer;
        config->step_tessellation_quality = tessellation;
    } else if (type.iges) {
        config->iges_up_vector = parm.up_axis;
        config->iges_use_old_importer = !parm.use_new_importer;
        config->iges_tessellation_quality = tessellation;
    } else if (type.creo) {
        config->proe_up_vector = parm.up_axis;
        config->proe_tessellation_quality = tessellation;
        // No test is needed: build() creates this box whenever the creo flag is set.
        parm.accurate_tessellation = accurateBox->isChecked();
        config->datakit_accurate_tessellation = parm.accurate_tessellation;
    } else if (type.alias) {
        parm.group_by = groupByList->currentIndex();
        config->alias_group_by = parm.group_by;
        config->alias_up_vector = parm.up_axis;
        config->alias_tessellation_quality = tessellation;
        parm.accurate_tessellation = accurateBox->isChecked();
        config->alias_accurate_tessellation = parm.accurate_tessellation;
        parm.separate_by_layer = separateLayerBox->isChecked();
        config->alias_separate_materials =
            separateLayerBox->isChecked() && separateLayerBox->isEnabled();
    } else if (type.fbx) {
        config->fbx_up_vector = parm.up_axis;
    } else if (type.dwg || type.dxf) {
        config->dwg_up_vector = parm.up_axis;
    } else if (type.sketchup) {
        config->sketchup_up_vector = parm.up_axis;
    } else if (type.rhino) {
        config->rhino_up_vector = parm.up_axis;
    } else if (type.maya) {
        config->maya_up_vector = parm.up_axis;
        config->maya_tessellation_quality = tessellation;
    } else if (type.obj) {
        // The list has two entries for OBJ, so any index but 0, materials, means grouping by
        // objects.
        parm.obj_group_by_objects = groupByList->currentIndex() != 0;
        config->obj_group_by = groupByList->currentIndex();
    }

    // The quality also becomes the general default, from which types without a value of their own
    // start.
    if (tessellationSlider)
        config->tessellation_quality = tessellation;
    // The types named here keep their axis to themselves and leave the general one alone. Others,
    // such as STL, set the default for the next file.
    if (!(type.rhino || type.sketchup || type.alias || type.creo || type.iges || type.step))
        config->up_vector = parm.up_axis;

    config->center_model = parm.center;
    config->snap_to_ground = parm.snap_to_ground;
    config->adjust_camera = parm.adjust_camera;
    config->retain_materials = parm.retain_materials;

    // True only for a scene file with Open selected. The caller must look at this first, since the
    // import values above are filled in either way.
    parm.open_as_scene = type.scene && !importChosen;
    // Closes the dialog with QDialog::Accepted, whose value is 1.
    done(1);
}
