/*
 * Builds the page that edits one texture slot of a material and turns each user action into a
 * change of that slot plus a numbered valueUpdated signal. Sliders and check boxes are bound to
 * the slot's fields by pointer, so the slot must outlive the page, and code that changes the slot
 * directly must refresh the controls afterwards. The stack shows an empty page, the image controls
 * or a procedural shader's parameters, and textureTypeActivated and setTexture keep it in step
 * with the type box. Placing runs through the move tool or through clicks in the real-time view,
 * depending on the projection, and both ways end in re-reading the shift. syncFrom copies another
 * slot's settings into this one while texture sync is on.
 */
#include "project/PMaterialMapPage.h"

#include "PContext.h"
#include "engine/orvRT_param_tree.h"
#include "material_manager.h"
#include "project/PMaterialPropertiesWidget.h"
#include "realtime/PMoveControl.h"
#include "realtime/PMoveTool.h"
#include "widgets/PCheckBox.h"
#include "widgets/PComboBox.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PScaleWidget.h"

#include <orv/core.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

#include <cfloat>
#include <cstring>

namespace {
// Marks a path given to setTexture as a shader name instead of an image file, as in
// "procedural:orv_wood".
const char proceduralPrefix[] = "procedural:";
// Ends a texture or label move of the move tool; a move of parts is not ours to end (closing
// the tool also drops the scene selection).
void closeTextureMove(PContext *hub)
{
    if (hub && hub->moveTool && hub->moveTool->textureMode && hub->moveTool->mode != PMoveTool::Inactive)
        hub->moveTool->close();
}


QPushButton *fileButton(const char *icon, const QString &tip)
{
    auto *b = new QPushButton;
    b->setFlat(true);
    b->setFixedSize(20, 20);
    b->setIcon(QIcon(QString::fromLatin1(icon)));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(tip);
    return b;
}

// Binds a slider to the field behind value. Without explicit hard limits the whole float range is
// allowed; Brightness alone passes its own, 0.01 upwards.
PDoubleSliderEdit *sliderEdit(const QString &label, double min, double max, float *value, float hardMin = -FLT_MAX,
                              float hardMax = FLT_MAX)
{
    return new PDoubleSliderEdit(label, min, max, value, hardMin, hardMax, nullptr);
}
} // namespace

// The slot is kept as a raw pointer and recognised later by its address. The bump and opacity
// flags decide which controls exist, so the members for the others stay null and have to be tested
// before use.
PMaterialMapPage::PMaterialMapPage(orvMaterial_texture *slot, orvMaterial_manager *materialManager, int object,
                                   bool bump, bool opacity)
    : QWidget(nullptr), hub(PContext::instance()), map(slot), manager(materialManager), objectId(object),
      bumpPage(bump), opacityPage(opacity)
{
    // An opacity map has no type choice. typeBox is then null, which the later code uses to refuse
    // procedurals.
    if (!opacityPage) {
        typeBox = new PComboBox;
        typeBox->addItem(tr("None"), QString());
        typeBox->addItem(tr("Texture Map"), QString());
        typeBox->addItem(QStringLiteral("--- ") + tr("Procedurals") + QStringLiteral(" ---"));
        typeBox->addItem(tr("Granite"), QStringLiteral("orv_granite"));
        typeBox->addItem(tr("Leather"), QStringLiteral("orv_leather_tex"));
        typeBox->addItem(tr("Marble"), QStringLiteral("orv_marble"));
        typeBox->addItem(tr("Noise (Texture)"), QStringLiteral("orv_noise"));
        typeBox->addItem(tr("Noise (Fractal)"), QStringLiteral("orv_fractal_noise"));
        typeBox->addItem(tr("Wood"), QStringLiteral("orv_wood"));
        // Row 2 is only a heading. Disabling its item keeps the user from picking it, and
        // textureTypeActivated has no branch for index 2 either.
        if (auto *model = qobject_cast<QStandardItemModel *>(typeBox->model()))
            if (QStandardItem *separator = model->item(2))
                separator->setEnabled(false);
        // activated fires for a choice by the user but not for setCurrentIndex, so the code can
        // move the box to match the slot without running a type change.
        connect(typeBox, &QComboBox::activated, this, &PMaterialMapPage::textureTypeActivated);
    }

    toolButton = new QToolButton;
    toolButton->setCheckable(true);
    toolButton->setIcon(QIcon(QStringLiteral(":/ui/project/mapping_tool.png")));
    toolButton->setIconSize(QSize(32, 32));
    toolButton->setText(tr("Mapping Tool"));
    toolButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(toolButton, &QToolButton::clicked, this, &PMaterialMapPage::onPositionTexture);

    pages = new QStackedWidget;
    pages->setContentsMargins(0, 0, 0, 0);
    // The page numbers used everywhere else depend on this order: 0 empty, 1 image, 2 procedural.
    // On an opacity page the image controls are the only page, at index 0, so code that switches
    // pages must leave that case out.
    if (!opacityPage)
        pages->addWidget(new QWidget);
    texturePage = buildTexturePage();
    pages->addWidget(texturePage);
    if (!opacityPage)
        pages->addWidget(buildProceduralPage());

    auto *layout = new QVBoxLayout(this);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    layout->addSpacing(5);
    if (typeBox) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(tr("Texture Type:")), 0, Qt::AlignLeft);
        row->addWidget(typeBox, 0, Qt::AlignRight);
        layout->addLayout(row);
        layout->addSpacing(5);
    }
    layout->addWidget(toolButton, 0, Qt::AlignHCenter);
    layout->addWidget(pages);

    // Shows what the slot holds already. Nothing is emitted here, so opening the page makes no
    // undo step.
    if (!opacityPage) {
        if (map->custom && map->customShader) {
            map->enabled = true;
            typeBox->setCurrentIndex(typeBox->findData(map->name));
            pages->setCurrentIndex(2);
        } else if (map->file.isEmpty()) {
            typeBox->setCurrentIndex(0);
            pages->setCurrentIndex(0);
            toolButton->hide();
        } else {
            typeBox->setCurrentIndex(1);
            pages->setCurrentIndex(1);
        }
    }

    // The handler is passed by name, so renaming closedDoneControl means changing this string and
    // the one in the destructor too; the compiler will not notice a mismatch.
    if (hub && hub->inputContext)
        hub->inputContext->connectAction(PInput::DoneClosed, this, "closedDoneControl");
}

PMaterialMapPage::~PMaterialMapPage()
{
    // Takes back the registration made in the constructor with the same three arguments, so that
    // the input context does not keep an entry for a destroyed page.
    if (hub && hub->inputContext)
        hub->inputContext->disconnectAction(PInput::DoneClosed, this, "closedDoneControl");
}

// Creates the image controls, including those that only a bump, opacity or plain map has. It reads
// and binds fields of the slot, so map must be set before it runs, and toolButton must exist for
// updateToolButton at its end.
QWidget *PMaterialMapPage::buildTexturePage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *fileRow = new QHBoxLayout;
    fileName = new QLineEdit;
    fileName->setReadOnly(true);
    reload = fileButton(":/ui/project/refresh.png", tr("Reload texture"));
    load = fileButton(":/ui/project/load.png", tr("Load new texture"));
    remove = fileButton(":/ui/project/delete.png", tr("Delete texture"));
    fileRow->addWidget(fileName, 1);
    fileRow->addWidget(reload);
    fileRow->addWidget(load);
    fileRow->addWidget(remove);
    layout->addLayout(fileRow);

    if (bumpPage) {
        normalMap = new PCheckBox(tr("Normal Map"), &map->normalMap);
        bumpHeight = sliderEdit(tr("Bump Height"), -5.0, 5.0, &map->bumpScale);
    } else if (opacityPage) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(tr("Opacity Mode")));
        opacityBox = new PComboBox;
        opacityBox->setFixedWidth(100);
        opacityBox->addItem(tr("Alpha"), 1);
        opacityBox->addItem(tr("Color"), 2);
        opacityBox->addItem(tr("Inverse Color"), 3);
        // Modes run from 1 to 3 and rows from 0 to 2, with values outside clamped: mode 0 gives
        // row 0, mode 2 gives row 1 and mode 7 gives row 2.
        opacityBox->setCurrentIndex(map->opacityMode < 1 ? 0 : qMin(map->opacityMode, 3) - 1);
        row->addWidget(opacityBox);
        layout->addLayout(row);
    }

    auto *projectionRow = new QHBoxLayout;
    projectionRow->addWidget(new QLabel(tr("Type:")));
    projectionBox = new PComboBox;
    const QString standard[] = {tr("Planar X"), tr("Planar Y"), tr("Planar Z"), tr("UV Coordinates"),
                                tr("Box Map"), tr("Spherical"), tr("Cylindrical")};
    for (int i = 0; i < 7; ++i)
        projectionBox->addItem(standard[i], i);
    // The special projections come from imported scenes; they are offered only to the slot
    // that already has one, so it can be kept.
    const QString special[] = {tr("Camera"), tr("Planar"), tr("MatCap"), tr("MatCap + VCol"), tr("MatCap * Tex")};
    // The item data keeps the real projection number, because the row no longer matches it:
    // projection 9 takes special[2], "MatCap", and lands in row 7 with data 9.
    if (map->projection >= 7 && map->projection <= 11)
        projectionBox->addItem(special[map->projection - 7], map->projection);
    // Looks up by data, not by row, for that reason. A projection outside 0 to 11 finds nothing
    // and leaves the box without a selection.
    projectionBox->setCurrentIndex(projectionBox->findData(map->projection));
    projectionRow->addWidget(projectionBox);
    layout->addLayout(projectionRow);

    scale = new PScaleWidget(map->imageWidth, map->imageHeight);
    setScaleFromSlot();
    layout->addWidget(scale);

    shiftX = sliderEdit(tr("Shift X"), -5.0, 5.0, &map->shiftU);
    shiftY = sliderEdit(tr("Shift Y"), -5.0, 5.0, &map->shiftV);
    angle = sliderEdit(tr("Angle"), -180.0, 180.0, &map->angle);
    layout->addWidget(shiftX);
    layout->addWidget(shiftY);
    layout->addWidget(angle);
    if (bumpHeight)
        layout->addWidget(bumpHeight);
    if (!bumpPage && !opacityPage) {
        brightness = sliderEdit(tr("Brightness"), 0.01, 5.0, &map->colorScale, 0.01f, FLT_MAX);
        contrast = sliderEdit(tr("Contrast"), 0.0, 2.0, &map->contrast);
        layout->addWidget(brightness);
        layout->addWidget(contrast);
    }

    auto *grid = new QGridLayout;
    sync = new QCheckBox(tr("Sync"));
    sync->setChecked(manager && manager->texture_sync_enabled(nullptr));
    repeat = new PCheckBox(tr("Repeat"), &map->wrap);
    flipH = new PCheckBox(tr("Flip Horizontal"), &map->flipU);
    flipV = new PCheckBox(tr("Flip Vertical"), &map->flipV);
    grid->addWidget(sync, 0, 0);
    grid->addWidget(repeat, 1, 0);
    if (normalMap)
        grid->addWidget(normalMap, 2, 0);
    grid->addWidget(flipH, 0, 1);
    grid->addWidget(flipV, 1, 1);
    layout->addLayout(grid);
    layout->addStretch();

    // Connected only after the boxes have their starting rows. Earlier, setting the row would have
    // run projectionTypeChanged, which refits the placement and reports an edit.
    connect(projectionBox, &QComboBox::currentIndexChanged, this, &PMaterialMapPage::projectionTypeChanged);
    if (opacityBox)
        connect(opacityBox, &QComboBox::currentIndexChanged, this, &PMaterialMapPage::opacityModeChanged);
    connect(scale, qOverload<float, float>(&PScaleWidget::scaleUpdated), this, &PMaterialMapPage::scaleUpdated);
    connect(shiftX, &PDoubleSliderEdit::valueUpdated, this, &PMaterialMapPage::shiftUpdated);
    connect(shiftY, &PDoubleSliderEdit::valueUpdated, this, &PMaterialMapPage::shiftUpdated);
    connect(angle, &PDoubleSliderEdit::valueUpdated, this, &PMaterialMapPage::angleUpdated);
    connect(flipH, &PCheckBox::valueUpdated, this, &PMaterialMapPage::horizontalUpdated);
    connect(flipV, &PCheckBox::valueUpdated, this, &PMaterialMapPage::verticalUpdated);
    connect(repeat, &PCheckBox::valueUpdated, this, &PMaterialMapPage::repeatUpdated);
    if (normalMap)
        connect(normalMap, &PCheckBox::valueUpdated, this, &PMaterialMapPage::normalMapUpdated);
    if (bumpHeight)
        connect(bumpHeight, &PDoubleSliderEdit::valueUpdated, this, &PMaterialMapPage::bumpHeightUpdated);
    if (brightness)
        connect(brightness, &PDoubleSliderEdit::valueUpdated, this, qOverload<>(&PMaterialMapPage::valueUpdated));
    if (contrast)
        connect(contrast, &PDoubleSliderEdit::valueUpdated, this, qOverload<>(&PMaterialMapPage::valueUpdated));
    connect(sync, &QCheckBox::clicked, this, &PMaterialMapPage::syncTexturesClicked);
    connect(load, &QPushButton::clicked, this, &PMaterialMapPage::loadTexture);
    connect(reload, &QPushButton::clicked, this, &PMaterialMapPage::refreshTexture);
    connect(remove, &QPushButton::clicked, this, &PMaterialMapPage::deleteTexture);
    // The real-time view may be absent, and the page then works without placing by click. The move
    // control is connected only if it exists at this moment.
    if (hub && hub->realtimeContext) {
        if (hub->realtimeContext->moveControl)
            connect(hub->realtimeContext->moveControl, &PMoveControl::closed, this, &PMaterialMapPage::closeMoveControl);
        connect(hub->realtimeContext, &PRealtimeContext::imageClicked, this, &PMaterialMapPage::positionTexture);
    }
    // The no-argument signal is the one the edit page listens to with id 0.
    connect(this, qOverload<>(&PMaterialMapPage::valueUpdated), this, [this] { emit valueUpdated(0); });

    setControlsEnabled(map->enabled);
    updateToolButton();
    return page;
}

QWidget *PMaterialMapPage::buildProceduralPage()
{
    auto *page = new QWidget;
    proceduralLayout = new QVBoxLayout(page);
    proceduralLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch keeps its place at the end; makeProceduralPanel inserts the panel at index 0,
    // above it.
    proceduralLayout->addStretch();
    return page;
}

// Finds the slot's number by comparing addresses with the manager's four textures, so a copy of a
// slot would not be found. Gives -1 without a manager or for a slot that is not among them.
int PMaterialMapPage::slotIndex() const
{
    for (int i = 0; manager && i < 4; ++i)
        if (&manager->texture(i) == map)
            return i;
    return -1;
}

// Tells set_texture_shader which role the texture plays: 1 for specular, 2 for bump, 0 for the
// rest, including a slot that slotIndex does not find.
int PMaterialMapPage::kind() const
{
    const int index = slotIndex();
    return index == orvMaterial_manager::SpecularSlot ? 1 : index == orvMaterial_manager::BumpSlot ? 2 : 0;
}

// Decides between the two ways of placing. Procedurals and projections 4 to 6 (box, spherical,
// cylindrical) use the move tool; the others, such as UV coordinates (3) or MatCap (9), are placed
// by a click.
bool PMaterialMapPage::mappingToolKind() const
{
    return map->custom || (map->projection >= 4 && map->projection <= 6);
}

// The aspect is height over width, so a 1024 x 512 image gives 0.5. Without an image the width is
// 0, and 1.0 is used to avoid dividing by it.
void PMaterialMapPage::setScaleFromSlot()
{
    const float aspect = map->imageWidth > 0 ? float(map->imageHeight) / float(map->imageWidth) : 1.0f;
    scale->setScale(map->scaleU, map->scaleV, aspect);
}

// Needed after the move tool, a click or a refit has changed the shift in the slot, since the
// sliders do not learn of that by themselves.
void PMaterialMapPage::rereadShift()
{
    if (shiftX)
        shiftX->updateValue();
    if (shiftY)
        shiftY->updateValue();
}

// Must follow a change of projection or of map->custom, because mappingToolKind reads both.
// Placing needs an object in the scene, so a negative objectId disables the button.
void PMaterialMapPage::updateToolButton()
{
    toolButton->setEnabled(objectId >= 0);
    if (mappingToolKind()) {
        toolButton->setIcon(QIcon(QStringLiteral(":/ui/project/mapping_tool.png")));
        toolButton->setText(tr("Mapping Tool"));
    } else {
        toolButton->setIcon(QIcon(QStringLiteral(":/ui/project/position_tool.png")));
        toolButton->setText(tr("Position"));
    }
    toolButton->setIconSize(QSize(32, 32));
}

// Ends both ways of placing without asking which one is active. setChecked does not emit clicked,
// so onPositionTexture is not called again from here.
void PMaterialMapPage::stopPositioning()
{
    closeTextureMove(hub);
    if (hub && hub->realtimeContext)
        hub->realtimeContext->clearClickMode();
    toolButton->setChecked(false);
}

// Load and Delete are not in the list, so a texture can still be loaded into a disabled slot. The
// tool button is in it, whatever objectId is; a caller that enables the controls has to apply that
// condition afterwards.
void PMaterialMapPage::setControlsEnabled(bool enabled)
{
    if (!texturePage)
        return;
    // Which of these exist depends on the kind of page: bumpHeight and normalMap only for bump,
    // opacityBox only for opacity, brightness and contrast for neither. Hence the null test.
    for (QWidget *w : std::initializer_list<QWidget *>{fileName, projectionBox, opacityBox, toolButton, reload, scale,
                                                       shiftX, shiftY, angle, contrast, brightness, bumpHeight, flipH,
                                                       flipV, normalMap, repeat, sync})
        if (w)
            w->setEnabled(enabled);
    if (map->custom && procedural)
        procedural->setEnabled(enabled);
}

// ---- bound controls ---------------------------------------------------------------------------

void PMaterialMapPage::scaleUpdated(float x, float y)
{
    map->scaleU = x;
    map->scaleV = y;
    map->aspectFromImage = scale->isNonUniform();
    emit valueUpdated(9);
}

// These handlers store nothing, since their controls were built on pointers to the slot's fields;
// they only say what was edited. Both shifts share id 8, which positionTexture sends as well.
void PMaterialMapPage::shiftUpdated() { emit valueUpdated(8); }
void PMaterialMapPage::angleUpdated() { emit valueUpdated(12); }
void PMaterialMapPage::horizontalUpdated() { emit valueUpdated(13); }
void PMaterialMapPage::verticalUpdated() { emit valueUpdated(14); }
void PMaterialMapPage::repeatUpdated() { emit valueUpdated(15); }
void PMaterialMapPage::normalMapUpdated() { emit valueUpdated(16); }
void PMaterialMapPage::bumpHeightUpdated() { emit valueUpdated(17); }

// Stores the item's data, not its row: "Inverse Color" is row 2 but mode 3. An index of -1 means
// no selection and is ignored.
void PMaterialMapPage::opacityModeChanged(int index)
{
    if (index < 0)
        return;
    map->opacityMode = opacityBox->itemData(index).toInt();
    emit valueUpdated(11);
}

// The new projection must be in the slot before fit_projection, which works on the slot. Shift and
// scale controls are refreshed after it, and the signal comes last, when slot and controls agree.
void PMaterialMapPage::projectionTypeChanged(int index)
{
    if (index < 0)
        return;
    map->projection = projectionBox->itemData(index).toInt();
    // The edit page pushes the undo step for id 10 and commits: fitting must leave the
    // committed state as it was, or the step would hold the new placement.
    if (manager)
        manager->fit_projection(map, false);
    // The new type may need the other way of placing: going from Planar Z (2) to Box Map (4)
    // changes from clicks to the move tool. Both are therefore ended before the button is
    // relabelled.
    closeTextureMove(hub);
    if (hub && hub->realtimeContext)
        hub->realtimeContext->clearClickMode();
    updateToolButton();
    rereadShift();
    setScaleFromSlot();
    emit valueUpdated(10);
}

// Sync is a setting of the manager, not of this slot. It is stored before the signal so that
// listeners already see the new state.
void PMaterialMapPage::syncTexturesClicked()
{
    if (manager)
        manager->set_texture_sync(sync->isChecked());
    emit valueUpdated(0);
}

// A procedural has its own "sync" parameter in place of the Sync box of the image page. Its value
// is handed to the manager on any parameter edit, before the signal, so a sync done by a listener
// goes by the current setting.
void PMaterialMapPage::proceduralParameterUpdated(int type)
{
    if (manager && map->customShader)
        for (const orvRT_param_entry &e : map->customShader->entries)
            if (!std::strcmp(e.name, "sync")) {
                if (e.type == ORV_TYPE_BOOL)
                    manager->set_texture_sync(e.value[0] != 0);
                break;
            }
    emit valueUpdated(type);
}

// ---- placing ---------------------------------------------------------------------------------

void PMaterialMapPage::onPositionTexture()
{
    // The button is checkable, so on clicked it already has its new state; unchecked here means
    // the user has just switched placing off.
    if (!toolButton->isChecked()) {
        closeTextureMove(hub);
        if (hub && hub->realtimeContext)
            hub->realtimeContext->clearClickMode();
        return;
    }
    if (mappingToolKind()) {
        // The sync state goes along with the slot number when the tool starts.
        if (hub && hub->moveTool)
            hub->moveTool->moveTexture(objectId, slotIndex(), manager && manager->texture_sync_enabled(nullptr));
    } else if (hub && hub->realtimeContext) {
        hub->realtimeContext->setClickMode(RealtimeClickTexture);
    }
}

void PMaterialMapPage::positionTexture(RealtimeImageClickMode mode, PRealtimeImageClickData &data)
{
    // imageClicked reports clicks of other modes too, and those are not meant for a texture.
    if (mode != RealtimeClickTexture || !manager)
        return;
    // A click beside the object moves nothing and leaves no undo step.
    if (!manager->move_texture(map, data.x, data.y))
        return;
    rereadShift();
    emit valueUpdated(8);
}

// Runs when the Done control closes. The move may have changed the shift in the slot, so the
// sliders are read again.
void PMaterialMapPage::closedDoneControl(PInput::Action)
{
    toolButton->setChecked(false);
    rereadShift();
}

void PMaterialMapPage::closeMoveControl()
{
    toolButton->setChecked(false);
    rereadShift();
}

void PMaterialMapPage::hideEvent(QHideEvent *event)
{
    // Without this, placing would stay active for a slot whose page is no longer on screen.
    if (toolButton->isChecked())
        stopPositioning();
    QWidget::hideEvent(event);
}

void PMaterialMapPage::showEvent(QShowEvent *event)
{
    // Other slots may have gained or lost the same shader while this page was hidden, which
    // decides whether Sync can be used.
    if (map->custom)
        enableProceduralSync();
    QWidget::showEvent(event);
}

// ---- texture type ------------------------------------------------------------------------------

void PMaterialMapPage::removeProceduralPanel()
{
    if (!procedural)
        return;
    // deleteLater keeps the panel alive until control is back in the event loop, which matters if
    // one of its own signals led here. Until then it is out of the layout and hidden, so it does
    // not appear beside its successor. The null pointer makes a second call harmless.
    proceduralLayout->removeWidget(procedural);
    procedural->hide();
    procedural->deleteLater();
    procedural = nullptr;
}

void PMaterialMapPage::makeProceduralPanel()
{
    // Without a shader there is nothing to show and procedural stays null. Call
    // removeProceduralPanel first, or the pointer to the old panel is lost while it still sits in
    // the layout.
    if (!map->customShader)
        return;
    // The panel is given the address of the shader's entries, so it belongs to that one shader
    // object and has to be rebuilt when the slot gets another.
    procedural = new PMaterialPropertiesWidget(manager, &map->customShader->entries, bumpPage, false);
    connect(procedural, &PMaterialPropertiesWidget::parameterUpdated, this,
            [this](qintptr id) { proceduralParameterUpdated(int(id)); });
    proceduralLayout->insertWidget(0, procedural, 1);
}

void PMaterialMapPage::enableProceduralSync()
{
    // Sync makes sense only if another slot uses the same shader: a use count of 1 disables the
    // box, 2 enables it.
    if (procedural && manager)
        procedural->setCheckBoxEnabled(tr("Sync"), manager->texture_use_count(map->name.toUtf8().constData()) > 1);
}

// Handles a choice made by the user in the type box. Placing is stopped first because it belongs
// to the old type.
void PMaterialMapPage::textureTypeActivated(int index)
{
    if (!typeBox)
        return;
    stopPositioning();
    if (index == 0) {
        toolButton->hide();
        pages->setCurrentIndex(0);
        // The slot is marked unused before the signals go out, so that listeners find it in its
        // new state.
        map->custom = false;
        map->enabled = false;
        emit deleteTexture();
        emit valueUpdated(1);
    } else if (index == 1) {
        // Choosing "Texture Map" while the image page is already showing must not switch off the
        // texture that is loaded there.
        if (pages->currentIndex() != 1) {
            toolButton->show();
            toolButton->setEnabled(false);
            pages->setCurrentIndex(1);
            map->custom = false;
            map->enabled = false;
            emit valueUpdated(1);
            emit proceduralTexture(false, map);
        }
    } else if (index > 2) {
        const QString name = typeBox->itemData(index).toString();
        // Picking the same procedural again would otherwise set the shader anew and add an undo
        // step for no change.
        if (pages->currentIndex() == 2 && map->custom && map->name == name) {
            updateToolButton();
            return;
        }
        // The name is taken before set_texture_shader so that, if switching from one procedural to
        // another fails, the box can go back to the old entry.
        const QString previous = map->custom ? map->name : QString();
        if (manager && manager->set_texture_shader(name.toUtf8().constData(), kind())) {
            toolButton->show();
            toolButton->setEnabled(true);
            pages->setCurrentIndex(2);
            removeProceduralPanel();
            manager->push_undo();
            manager->update_material();
            emit syncWithMatchingProceduralMap(map);
            emit proceduralTexture(true, map);
            manager->set_texture_sync(true);
            // Built last, so that the panel starts from the parameters as the signals above and
            // the sync setting have left them.
            makeProceduralPanel();
            enableProceduralSync();
        } else {
            typeBox->setCurrentIndex(previous.isEmpty() ? -1 : typeBox->findData(previous));
        }
    }
    updateToolButton();
}

// Shows a file or a procedural given by path. For "procedural:orv_wood" the name becomes
// "orv_wood", found at row 8 of the type box. An unknown name, or any procedural on an opacity
// page, is logged and leaves slot and page as they were.
void PMaterialMapPage::setTexture(const QString &path, int width, int height, bool createProcedural)
{
    if (path.contains(QLatin1String(proceduralPrefix))) {
        const QString name = QString(path).remove(QLatin1String(proceduralPrefix));
        const int index = typeBox ? typeBox->findData(name) : -1;
        if (index < 0) {
            qWarning().noquote() << tr("Could not find procedural texture: ") + name;
            return;
        }
        // The slot may hold the shader already, for instance when only the display has to catch
        // up. createProcedural asks for it to be set again even then.
        const bool holds = map->custom && map->customShader && map->name == name;
        bool changed = false;
        if (!holds || createProcedural) {
            if (!manager || !manager->set_texture_shader(name.toUtf8().constData(), kind())) {
                qWarning().noquote() << tr("Could not find procedural texture: ") + name;
                return;
            }
            changed = true;
        }
        typeBox->setCurrentIndex(index);
        toolButton->show();
        toolButton->setEnabled(true);
        pages->setCurrentIndex(2);
        removeProceduralPanel();
        // Showing what the slot already holds changes nothing: no undo step, no commit.
        if (changed) {
            manager->push_undo();
            manager->update_material();
        }
        emit proceduralTexture(true, map);
        makeProceduralPanel();
        updateToolButton();
        enableProceduralSync();
        return;
    }
    if (!opacityPage) {
        if (path.isEmpty())
            toolButton->hide();
        else
            toolButton->show();
        // An empty path means no texture, so box and stack both go to 0; any other path puts both
        // at 1. The shared number works because the first two rows of the box match the first two
        // pages.
        const int index = path.isEmpty() ? 0 : 1;
        pages->setCurrentIndex(index);
        typeBox->setCurrentIndex(index);
    }
    fileName->setText(QFileInfo(path).fileName());
    fileName->setToolTip(QDir::toNativeSeparators(path));
    setControlsEnabled(true);
    // Has to come after setControlsEnabled, which has just enabled the button even if there is no
    // object to place on.
    toolButton->setEnabled(objectId >= 0);
    // Uses the size passed in, not the one in the slot: 800 x 600 gives an aspect of 0.75, and a
    // missing size gives 1.0.
    scale->setScale(map->scaleU, map->scaleV, width > 0 && height > 0 ? float(height) / float(width) : 1.0f);
}

// ---- synchronisation -----------------------------------------------------------------------------

void PMaterialMapPage::syncFrom(orvMaterial_texture *source)
{
    // Copies nothing from a disabled slot or from the slot itself. The method does not emit
    // valueUpdated, so committing the result is up to the caller.
    if (!manager || !source || source == map || !manager->texture_sync_enabled(nullptr) || !source->enabled)
        return;
    if (source->custom) {
        // Parameters are paired by position, which has a meaning only if both slots use the same
        // shader.
        if (!map->custom || map->name != source->name || !source->customShader || !map->customShader)
            return;
        std::vector<orvRT_param_entry> &to = map->customShader->entries;
        const std::vector<orvRT_param_entry> &from = source->customShader->entries;
        // Stops at the shorter list, and entries whose types differ are passed over, because the
        // bytes in value are read according to the type.
        for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
            if (from[i].type != to[i].type)
                continue;
            switch (from[i].type) {
            case ORV_TYPE_COLOR:
                // A colour is three floats, 12 bytes; the float and int cases below copy 4.
                std::memcpy(to[i].value, from[i].value, 3 * sizeof(float));
                break;
            case ORV_TYPE_FLOAT:
            case ORV_TYPE_INT:
                std::memcpy(to[i].value, from[i].value, 4);
                break;
            case ORV_TYPE_BOOL:
                to[i].value[0] = from[i].value[0];
                break;
            case ORV_TYPE_TEXT: {
                const char *a = nullptr, *b = nullptr;
                // For text, value holds the bytes of a char pointer, so memcpy takes the pointer
                // out and not the characters.
                std::memcpy(&a, from[i].value, sizeof a);
                std::memcpy(&b, to[i].value, sizeof b);
                // The QByteArray makes this compare the characters instead of the addresses. Null
                // counts as empty, so null against "" is no difference.
                if ((a ? a : "") != QByteArray(b ? b : "")) {
                    char *copy = a ? orv_string_dup(a) : nullptr;
                    std::memcpy(to[i].value, &copy, sizeof copy);
                }
                break;
            }
            default:
                qWarning().noquote() << tr("Unsupported procedural shader edit type.");
                break;
            }
        }
        // The entries were changed behind the panel's back, so it has to read them again. It is
        // null if no panel has been made.
        if (procedural)
            procedural->refreshValues();
        return;
    }
    // Image settings are not written into a slot that holds a procedural.
    if (map->custom)
        return;
    // Copies how the image is laid on the object. The file, opacity mode, bump height and normal
    // map flag remain this slot's own.
    map->angle = source->angle;
    map->contrast = source->contrast;
    map->flipU = source->flipU;
    map->flipV = source->flipV;
    map->aspectFromImage = source->aspectFromImage;
    map->projection = source->projection;
    map->wrap = source->wrap;
    map->scaleU = source->scaleU;
    map->scaleV = source->scaleV;
    map->shiftU = source->shiftU;
    map->shiftV = source->shiftV;
    map->transform = source->transform;

    // Brightness and contrast are null on bump and opacity pages. The check boxes below exist on
    // every page and need no test.
    for (PDoubleSliderEdit *e : {angle, contrast, brightness, shiftX, shiftY})
        if (e)
            e->updateValue();
    for (PCheckBox *b : {flipH, flipV, repeat})
        b->updateValue();
    {
        // Without the blocker the new row would run projectionTypeChanged, whose refit could
        // replace the placement just copied and which would report an edit with id 10.
        const QSignalBlocker quiet(projectionBox);
        projectionBox->setCurrentIndex(projectionBox->findData(map->projection));
    }
    // The copied scale is shown with the aspect of this slot's own image, which may differ from
    // the source's.
    setScaleFromSlot();
    updateToolButton();
    sync->setChecked(manager->texture_sync_enabled(nullptr));
}
