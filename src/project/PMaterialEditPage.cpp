/*
 * Shows one material of the shared manager and writes changes made in its controls back to it.
 * editMaterial opens a material, and rebuild then throws the header and tabs away and builds new
 * ones from the manager's state, so a null control pointer means that the current material does
 * not offer that control. Edits of parameters and textures go through writeBack, which syncs the
 * maps, decides whether a new undo step is due, updates the material and queues a thumbnail.
 * Changes made elsewhere arrive through refreshMaterial, which rebuilds and then restores the tab,
 * row or slot that was open.
 */
#include "project/PMaterialEditPage.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PPixmapCache.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_param_tree.h"
#include "material_manager.h"
#include "project/PMaterialLabelPage.h"
#include "project/PMaterialMapPage.h"
#include "project/PMaterialPropertiesWidget.h"
#include "project/PProjectMaterialModel.h"
#include "project/PProjectMaterialView.h"
#include "project/PSceneTreeWidgetItem.h"
#include "realtime/PRealtimeContext.h"
#include "widgets/PPixmapLabel.h"
#include "widgets/PSplitter.h"
#include "widgets/PTextureButton.h"
#include "widgets/PTextureMapInputWidget.h"

#include <orv/file.h>
#include <orv/material.h>

#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QSettings>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtDebug>

#include <vector>

namespace {
const char splitterKey[] = "PMaterialEditPage.splitter";
const char proceduralPrefix[] = "procedural:";
// shaderTypeChanged posts this event to the page, and event() answers it with a rebuild. The
// controls are thus replaced after the combo box has finished emitting its signal.
constexpr int rebuildEventType = QEvent::User; // 1000

// Override cursors form a stack, so each set needs one restore. The destructor does that on every
// return path of setTextureFile, which leaves from several places.
struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

bool isLightShader(const QString &name)
{
    return name == QLatin1String("orv_point_light") || name == QLatin1String("orv_ies_light") ||
           name == QLatin1String("orv_mesh_light");
}

// The show-state of a texture button is the tool button's own checked state; the
// button's setChecked is its corner check box.
void markButton(PTextureButton *button, bool on)
{
    if (button)
        button->QToolButton::setChecked(on);
}

bool buttonMarked(const PTextureButton *button)
{
    return button && button->QToolButton::isChecked();
}

// Unpacks a QString that the drag source wrote with QDataStream. If the bytes are missing or cut
// short the result is empty, and loadTextureMapFromDrop then gives up.
QString readDropString(const QMimeData *data, const char *format)
{
    QByteArray bytes = data->data(QLatin1String(format));
    QDataStream in(&bytes, QIODevice::ReadOnly);
    // The stream format depends on this version, so it has to match the one used by whoever writes
    // the drag data.
    in.setVersion(QDataStream::Qt_4_8);
    QString text;
    in >> text;
    return text;
}

// Looks the shader name up in a fixed table. An unknown name or a resource that fails to load
// leaves the transparent 60 x 64 pixmap, so callers get a picture of the same size in either case.
QPixmap proceduralIcon(const QString &name)
{
    static const std::pair<const char *, const char *> icons[] = {
        {"orv_wood", ":ui/project/procedural_wood.png"},         {"orv_granite", ":ui/project/procedural_granite.png"},
        {"orv_noise", ":ui/project/procedural_noise.png"},       {"orv_leather_tex", ":ui/project/procedural_leather.png"},
        {"orv_fractal_noise", ":ui/project/procedural_fractal.png"}, {"orv_marble", ":ui/project/procedural_marble.png"}};
    QPixmap icon(60, 64);
    icon.fill(Qt::transparent);
    for (const auto &[shader, resource] : icons)
        if (name == QLatin1String(shader)) {
            QPixmap loaded(QString::fromLatin1(resource));
            if (!loaded.isNull())
                icon = loaded.scaled(60, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    return icon;
}
} // namespace

// ---- the type table -------------------------------------------------------------------------------

const QList<PMaterialEditPage::ShaderType> &PMaterialEditPage::shaderTypes()
{
    static const QList<ShaderType> table = [] {
        const PContext *hub = PContext::existingInstance();
        const PConfigurationContext *config = hub ? hub->configuration : nullptr;
        const bool advanced = config && config->show_advanced_materials;
        const bool experimental = config && config->experimental;
        // A heading is an entry with an empty shader name. That empty string is what buildHeader
        // looks for when it disables headings and what shaderTypeChanged refuses.
        auto separator = [](const QString &word) { return ShaderType(QStringLiteral("--- ") + word + QStringLiteral(" ---"), QString()); };
        QList<ShaderType> t;
        t << ShaderType(tr("Advanced"), QStringLiteral("orv_advanced")) << ShaderType(tr("Anisotropic"), QStringLiteral("orv_anisotropic"))
          << ShaderType(tr("Dielectric"), QStringLiteral("orv_glass")) << ShaderType(tr("Diffuse"), QStringLiteral("orv_diffuse"))
          << ShaderType(tr("Emissive"), QStringLiteral("orv_emissive")) << ShaderType(tr("Gem"), QStringLiteral("orv_gem"));
        if (advanced)
            t << ShaderType(tr("General"), QStringLiteral("orv_general"));
        t << ShaderType(tr("Glass"), QStringLiteral("orv_window_glass")) << ShaderType(tr("Leather"), QStringLiteral("orv_leather"))
          << ShaderType(tr("Liquid"), QStringLiteral("orv_liquid")) << ShaderType(tr("Metallic Paint"), QStringLiteral("metallic_paint"))
          << ShaderType(tr("Metal"), QStringLiteral("orv_metal")) << ShaderType(tr("Paint"), QStringLiteral("orv_paint"))
          << ShaderType(tr("Plastic"), QStringLiteral("orv_plastic")) << ShaderType(tr("Solid Glass"), QStringLiteral("orv_glass_simple"))
          << ShaderType(tr("Thin Film"), QStringLiteral("orv_thinfilm")) << ShaderType(tr("Translucent"), QStringLiteral("orv_translucent"))
          << ShaderType(tr("Velvet"), QStringLiteral("orv_velvet")) << separator(tr("Special Materials"));
        if (experimental)
            t << ShaderType(tr("Cut Away"), QStringLiteral("orv_cutaway"));
        t << ShaderType(tr("Flat"), QStringLiteral("orv_constant")) << ShaderType(tr("Ground"), QStringLiteral("orv_ground"))
          << ShaderType(tr("Toon"), QStringLiteral("orv_toon")) << ShaderType(tr("Wireframe"), QStringLiteral("show_wireframe"))
          << ShaderType(tr("Xray"), QStringLiteral("orv_xray")) << separator(tr("Light Source Materials"))
          << ShaderType(tr("Point Light Diffuse"), QStringLiteral("orv_point_light"))
          << ShaderType(tr("Point Light IES Profile"), QStringLiteral("orv_ies_light"))
          << ShaderType(tr("Area Light Diffuse"), QStringLiteral("orv_mesh_light"));
        return t;
    }();
    return table;
}

void PMaterialEditPage::refreshShaderTypes()
{
    types = shaderTypes();
}

// ---- life -----------------------------------------------------------------------------------------

PMaterialEditPage::PMaterialEditPage(PProjectMaterialModel *materialModel) : QWidget(nullptr), model(materialModel)
{
    rebuild();
    PContext *hub = PContext::instance();
    if (hub->realtimeContext) {
        connect(hub->realtimeContext, &PRealtimeContext::editMaterial, this, &PMaterialEditPage::editMaterial);
        connect(hub->realtimeContext, &PRealtimeContext::updateEditMaterial, this, &PMaterialEditPage::updateEditMaterial);
    }
    if (hub->renderContext) {
        connect(hub->renderContext, &PRenderContext::apiInitialized, this, &PMaterialEditPage::initRTApi);
        // The hub deletes its material manager when the API goes: the page lets go of it then,
        // not at the next start.
        connect(hub->renderContext, &PRenderContext::apiShutdown, this, &PMaterialEditPage::initRTApi);
    }
    if (model) {
        connect(model, &PProjectMaterialModel::materialUpdated, this, &PMaterialEditPage::materialUpdated);
        connect(model, &PProjectMaterialModel::materialRenamed, this, &PMaterialEditPage::materialRenamed);
    }
    if (hub->inputContext) {
        // The slots are named by strings, which the compiler cannot check: renaming
        // refreshMaterial or materialDeleted means changing the text here and in the destructor.
        hub->inputContext->connectAction(PInput::MaterialEdited, this, "refreshMaterial");
        hub->inputContext->connectAction(PInput::MaterialDeleted, this, "materialDeleted");
    }
}

PMaterialEditPage::~PMaterialEditPage()
{
    if (split)
        QSettings().setValue(QLatin1String(splitterKey), split->saveState());
    if (PContext *hub = PContext::existingInstance(); hub && hub->inputContext) {
        hub->inputContext->disconnectAction(PInput::MaterialEdited, this, "refreshMaterial");
        hub->inputContext->disconnectAction(PInput::MaterialDeleted, this, "materialDeleted");
    }
}

// Makes the next writeBack push an undo step even when it comes from the same control as the last
// one. The separate flag is needed because 0 can be a real key, for an update with neither id nor
// source.
void PMaterialEditPage::forgetUndoKey()
{
    haveUpdateKey = false;
    lastUpdateKey = 0;
    PMaterialLabelPage::forgetLastSource();
}

QString PMaterialEditPage::shaderName() const
{
    const char *name = manager ? manager->shader_name() : nullptr;
    return QString::fromUtf8(name ? name : "");
}

// ---- rebuild --------------------------------------------------------------------------------------

void PMaterialEditPage::rebuild()
{
    // Painting stays off until the last line so that the half-built page is not drawn. A return
    // added in between would leave the page without updates.
    setUpdatesEnabled(false);
    refreshShaderTypes();
    forgetUndoKey();
    // Hiding or deleting a line edit that has the focus makes it emit editingFinished.
    // editMaterial has already switched to the new material by now, so a live connection could
    // give it the old one's name.
    if (nameField)
        disconnect(nameField, &QLineEdit::editingFinished, this, &PMaterialEditPage::saveMaterialName);
    if (content) {
        content->hide();
        // A rebuild asked for by one of the old controls must not pull it from under its
        // own signal.
        const QObject *from = sender();
        bool inside = false;
        for (const QObject *o = from; o && !inside; o = o->parent())
            inside = o == content;
        if (inside)
            content->deleteLater();
        else
            delete content;
        content = nullptr;
    }
    // These point to widgets that went with content. Clearing them first matters because
    // buildHeader and buildTabs can return early, and the other methods take null to mean that a
    // control is absent.
    labels = nullptr;
    properties = nullptr;
    tabWidget = nullptr;
    stack = nullptr;
    for (int i = 0; i < 4; ++i) {
        mapPages[i] = nullptr;
        buttons[i] = nullptr;
    }
    nameField = nullptr;
    typeBox = nullptr;
    saveToLibraryButton = nullptr;
    thumbnail = nullptr;

    headerWidget = buildHeader();
    tabsContainer = buildTabs();
    content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(headerWidget, 0);
    contentLayout->addWidget(tabsContainer, 1);

    // Only the first run makes the splitter and the material view. Later runs put the new content
    // at index 0, before the view, which is kept across rebuilds.
    if (!layout()) {
        split = new PSplitter;
        split->setOrientation(Qt::Vertical);
        split->addWidget(content);
        const PContext *hub = PContext::existingInstance();
        if (hub && hub->configuration && hub->configuration->show_project_material_view_in_material_edit_tab && model)
            split->addWidget(new PProjectMaterialView(model));
        auto *pageLayout = new QVBoxLayout(this);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->addWidget(split);
        // Restored after the children are added, since the saved sizes apply to them. With no
        // saved or no valid state the sizes start at 500 to 150.
        const QByteArray state = QSettings().value(QLatin1String(splitterKey)).toByteArray();
        if (state.isEmpty() || !split->restoreState(state))
            split->setSizes({500, 150});
    } else {
        split->insertWidget(0, content);
    }
    setUpdatesEnabled(true);
}

QWidget *PMaterialEditPage::buildHeader()
{
    auto *widget = new QWidget;
    if (!manager || editedMaterial < 0) {
        auto *row = new QHBoxLayout(widget);
        row->addWidget(new QLabel(tr("Please select a material to edit.")), 0, Qt::AlignHCenter);
        return widget;
    }
    auto *row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    // There may be no thumbnail yet; the transparent 128 x 128 pixmap holds its place until
    // materialUpdated delivers one.
    QPixmap *preview = model ? model->thumbnail(editedMaterial) : nullptr;
    QPixmap empty(128, 128);
    empty.fill(Qt::transparent);
    thumbnail = new PPixmapLabel(preview ? *preview : empty);
    row->addWidget(thumbnail);

    auto *grid = new QGridLayout;
    QMargins margins = grid->contentsMargins();
    margins.setTop(4);
    margins.setBottom(4);
    grid->setContentsMargins(margins);
    grid->setRowStretch(0, 0);
    grid->setRowStretch(1, 0);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);

    nameField = new QLineEdit(manager->material_name());
    grid->addWidget(new QLabel(tr("Name:")), 0, 0, Qt::AlignLeft);
    grid->addWidget(nameField, 0, 1, 1, 4);
    saveToLibraryButton = new QToolButton;
    saveToLibraryButton->setText(tr("Save to library"));
    grid->addWidget(saveToLibraryButton, 1, 1, 1, 4, Qt::AlignHCenter);
    typeBox = new QComboBox;
    grid->addWidget(new QLabel(tr("Type:")), 2, 0, Qt::AlignLeft);
    grid->addWidget(typeBox, 2, 1, 1, 4);
    row->addLayout(grid, 1);

    // Leaves room for an entry inserted below. With both configuration flags off the table has 27
    // entries, so the limit is 29 and a list of 28 stays within it.
    typeBox->setMaxVisibleItems(int(types.size()) + 2);
    QStringList separators;
    for (const ShaderType &t : types) {
        typeBox->addItem(t.first, t.second);
        if (t.second.isEmpty())
            separators << t.first;
    }
    const QString shader = shaderName();
    // An empty name must not go to findData, which would match the empty data of a heading. It
    // counts as not found and gets a blank entry of its own instead.
    int current = shader.isEmpty() ? -1 : typeBox->findData(shader);
    if (current < 0) {
        const QString label = shader == QLatin1String("tessan_paint")           ? tr("Pendrel Paint")
                              : shader == QLatin1String("orv_surfgrain_plastic") ? tr("Surfgrain Plastic")
                                                                                  : shader;
        int at = typeBox->count();
        // Puts a shader that the table lacks before the first label that sorts after it. With the
        // untranslated labels and both flags off, "Surfgrain Plastic" passes "Solid Glass" and
        // stops at "Thin Film", index 14. A bare shader name in lower case sorts after the
        // capitalised labels and goes to the end.
        for (int i = 0; i < typeBox->count(); ++i)
            if (QString::compare(typeBox->itemText(i), label, Qt::CaseSensitive) > 0) {
                at = i;
                break;
            }
        typeBox->insertItem(at, label, shader);
        current = typeBox->findText(label, Qt::MatchExactly | Qt::MatchCaseSensitive);
    }
    typeBox->setCurrentIndex(current);
    // Headings are found by label and not by index, because the insertion above may have shifted
    // the rows. Disabled items stay visible but cannot be picked.
    if (auto *items = qobject_cast<QStandardItemModel *>(typeBox->model()))
        for (const QString &label : separators) {
            const int i = typeBox->findText(label, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (QStandardItem *item = i >= 0 ? items->item(i) : nullptr)
                item->setEnabled(false);
        }

    // Connected only now, so that filling the box and setting its index do not call
    // shaderTypeChanged and change the material.
    connect(saveToLibraryButton, &QToolButton::clicked, this, &PMaterialEditPage::saveToLibrary);
    connect(nameField, &QLineEdit::editingFinished, this, &PMaterialEditPage::saveMaterialName);
    connect(typeBox, &QComboBox::currentIndexChanged, this, &PMaterialEditPage::shaderTypeChanged);
    return widget;
}

QWidget *PMaterialEditPage::buildTabs()
{
    // The properties panel is given a pointer to the base layer's entries, so without a base layer
    // there is nothing to build and an empty widget takes the place.
    if (!manager || editedMaterial < 0 || !manager->baseLayer())
        return new QWidget;
    // While this is set, writeBack returns at once and setTextureFile keeps the enabled state it
    // finds. Opening a material therefore pushes no undo step and switches no map on.
    building = true;
    auto *group = new QGroupBox;
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    for (PTextureButton *&b : buttons)
        b = nullptr;

    const QString shader = shaderName();
    // The cut-away shader loses only its Textures tab, which makes Labels tab 1 for it instead of
    // tab 2. Light shaders have the Properties tab alone.
    const bool offerTextures = !isLightShader(shader) && shader != QLatin1String("orv_cutaway");
    const bool offerLabels = !isLightShader(shader);

    tabWidget = new QTabWidget;
    properties = new PMaterialPropertiesWidget(manager, &manager->baseLayer()->entries, false, true);
    connect(properties, &PMaterialPropertiesWidget::parameterUpdated, this,
            qOverload<qintptr>(&PMaterialEditPage::parameterUpdated));
    connect(properties, &PMaterialPropertiesWidget::loadTextureMap, this, qOverload<QWidget *>(&PMaterialEditPage::loadTextureMap));
    connect(properties, &PMaterialPropertiesWidget::deleteTextureMap, this,
            qOverload<QWidget *>(&PMaterialEditPage::deleteTextureMap));
    connect(properties, &PMaterialPropertiesWidget::refreshTextureMap, this,
            qOverload<QWidget *>(&PMaterialEditPage::refreshTextureMap));
    connect(properties, &PMaterialPropertiesWidget::showColorMap, this, &PMaterialEditPage::showColorMap);
    connect(properties, &PMaterialPropertiesWidget::showSpecularMap, this, &PMaterialEditPage::showSpecularMap);
    tabWidget->addTab(properties, tr("Properties"));

    if (offerTextures) {
        auto *container = new QWidget;
        auto *containerLayout = new QVBoxLayout(container);
        containerLayout->setContentsMargins(0, 0, 0, 0);
        auto *buttonRow = new QHBoxLayout;
        buttonRow->setContentsMargins(0, 0, 0, 0);
        buttonRow->setSpacing(0);
        buttonRow->setAlignment(Qt::AlignHCenter);
        containerLayout->addLayout(buttonRow);
        stack = new QStackedLayout;
        containerLayout->addLayout(stack);

        struct SlotSetup
        {
            int slot;
            const char *text;
            bool offered;
            void (PMaterialEditPage::*show)();
        };
        // The order here is the order of the buttons, while buttons and mapPages are indexed by
        // slot. A slot that is not offered is skipped and leaves null in both.
        const SlotSetup setups[] = {
            {orvMaterial_manager::ColorSlot, QT_TR_NOOP("Color"), manager->hasColorTexture(), &PMaterialEditPage::colorButton},
            {orvMaterial_manager::SpecularSlot, QT_TR_NOOP("Specular"), manager->hasSpecularTexture(),
             &PMaterialEditPage::specularButton},
            {orvMaterial_manager::BumpSlot, QT_TR_NOOP("Bump"), true, &PMaterialEditPage::bumpButton},
            {orvMaterial_manager::OpacitySlot, QT_TR_NOOP("Opacity"), true, &PMaterialEditPage::opacityButton}};
        for (const SlotSetup &s : setups) {
            if (!s.offered)
                continue;
            orvMaterial_texture &record = manager->texture(s.slot);
            const bool opacity = s.slot == orvMaterial_manager::OpacitySlot;
            auto *button = new PTextureButton(tr(s.text), true, !opacity);
            button->setCheckable(true);
            button->setChecked(record.enabled);
            buttonRow->addWidget(button);
            auto *page = new PMaterialMapPage(&record, manager, editedObject, s.slot == orvMaterial_manager::BumpSlot, opacity);
            stack->addWidget(page);
            // Stored before setTextureFile runs below, which finds the button and page through
            // these arrays.
            buttons[s.slot] = button;
            mapPages[s.slot] = page;
            connect(button, &QToolButton::clicked, this, s.show);
            connect(button, &PTextureButton::checkClicked, this, &PMaterialEditPage::visibleTextureMap);
            connect(button, &PTextureButton::doubleClicked, this, qOverload<>(&PMaterialEditPage::loadTextureMap));
            connect(button, &PTextureButton::clear, this, qOverload<>(&PMaterialEditPage::deleteTextureMap));
            connect(button, &PTextureButton::gotDropData, this, &PMaterialEditPage::loadTextureMapFromDrop);
            // The lambda names the page as the source, so writeBack can tell the slot, and passes
            // the control's id on as the undo key.
            connect(page, qOverload<int>(&PMaterialMapPage::valueUpdated), this,
                    [this, page](int id) { writeBack(id, page); });
            connect(page, &PMaterialMapPage::loadTexture, this, qOverload<>(&PMaterialEditPage::loadTextureMap));
            connect(page, &PMaterialMapPage::refreshTexture, this, qOverload<>(&PMaterialEditPage::refreshTextureMap));
            connect(page, &PMaterialMapPage::deleteTexture, this, qOverload<>(&PMaterialEditPage::deleteTextureMap));
            if (!opacity) {
                connect(page, &PMaterialMapPage::proceduralTexture, this, &PMaterialEditPage::proceduralTexture);
                connect(page, &PMaterialMapPage::syncWithMatchingProceduralMap, this,
                        &PMaterialEditPage::syncWithMatchingProceduralMap);
            }
            setTextureFile(record.file, s.slot, false, false);
            // Looked at after setTextureFile, because that clears custom when an image file could
            // be loaded. The call only puts the procedural's icon and name on the button and the
            // properties input.
            if (!opacity && record.custom && record.customShader)
                proceduralTexture(true, &record);
        }

        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(container);
        tabWidget->addTab(scroll, tr("Textures"));

        // Opens a slot that surely has a page, then prefers the first enabled one in the order
        // colour, bump, specular, opacity. With only bump and opacity enabled, bump is shown.
        showSlot(mapPages[orvMaterial_manager::ColorSlot] ? orvMaterial_manager::ColorSlot : orvMaterial_manager::BumpSlot);
        for (int s : {int(orvMaterial_manager::ColorSlot), int(orvMaterial_manager::BumpSlot),
                      int(orvMaterial_manager::SpecularSlot), int(orvMaterial_manager::OpacitySlot)})
            if (mapPages[s] && manager->texture(s).enabled) {
                showSlot(s);
                break;
            }
    }
    if (offerLabels) {
        labels = new PMaterialLabelPage(PContext::instance(), manager, editedObject);
        tabWidget->addTab(labels, tr("Labels"));
    }
    groupLayout->addWidget(tabWidget);
    // Cleared before the IES request, so that a change it reports through parameterUpdated is
    // written back.
    building = false;
    properties->requestIesFile();
    return group;
}

// ---- following the rest of the program ----------------------------------------------------------

void PMaterialEditPage::editMaterial(int matId, int objId)
{
    // Emitted even when the material is already open, so a repeated request still asks for the
    // page. The controls are then left as they are.
    emit showPage();
    if (matId == editedMaterial && manager)
        return;
    PContext *hub = PContext::instance();
    manager = hub->materialManager;
    if (manager && manager->edit_material(matId, objId)) {
        editedMaterial = matId;
        editedObject = objId;
    } else {
        // Nothing is open: the engine has no such material, or there is no manager.
        manager = nullptr;
        editedMaterial = -1;
        editedObject = -1;
    }
    rebuild();
}

void PMaterialEditPage::updateEditMaterial(int matId, int objId)
{
    if (isVisible())
        editMaterial(matId, objId);
}

void PMaterialEditPage::initRTApi()
{
    // Reset before rebuild, whose builders read both fields and would otherwise call into a
    // manager that the hub has deleted.
    manager = nullptr;
    editedMaterial = -1;
    rebuild();
}

// Rebuilds the controls after the material was changed outside them and puts the view back as it
// was. The undo key is forgotten first, so the next edit starts its own undo step.
void PMaterialEditPage::refreshMaterial(PInput::Action, orvRT_param_tree *edit)
{
    PContext *hub = PContext::instance();
    if (hub->dropInProgress)
        return;
    forgetUndoKey();
    if (editedMaterial < 0)
        return;
    if (!edit || !edit->material || edit->material->id != editedMaterial) {
        // Another material was changed through the shared manager, which now holds that
        // one: open ours again, or the controls would edit the other's parameters.
        orvMaterial_manager *shared = hub->materialManager;
        const orvRT_param_tree *open = shared ? shared->material() : nullptr;
        // There is nothing to reopen when there is no manager or when it still holds our material;
        // the controls stay as they are.
        if (!shared || (open && open->material && open->material->id == editedMaterial))
            return;
        // On success the code goes on to the rebuild, since the controls have to be bound to the
        // reopened material. On failure the page empties and shows its hint again.
        if (!shared->edit_material(editedMaterial, editedObject)) {
            manager = nullptr;
            editedMaterial = editedObject = -1;
            rebuild();
            return;
        }
    }

    // Read now, because rebuild deletes the widgets that hold this state.
    const bool advancedCollapsed = properties && properties->isAdvancedCollapsed();
    const int tab = tabWidget ? tabWidget->currentIndex() : -1;
    int labelRow = -1, checkedSlot = -1;
    // Labels is tested before the index, as it is tab 1 when the material has no Textures tab.
    if (tabWidget && labels && tabWidget->currentWidget() == labels) {
        labelRow = labels->currentRow();
    } else if (tab == 1) {
        for (int s : {int(orvMaterial_manager::ColorSlot), int(orvMaterial_manager::BumpSlot),
                      int(orvMaterial_manager::SpecularSlot), int(orvMaterial_manager::OpacitySlot)})
            if (buttonMarked(buttons[s])) {
                checkedSlot = s;
                break;
            }
    }

    manager = hub->materialManager;
    rebuild();
    if (model)
        model->queueThumbnail(editedMaterial);

    if (tab >= 0 && tabWidget) {
        if (properties)
            properties->setAdvancedCollapsed(advancedCollapsed);
        // setCurrentIndex ignores an index beyond the last tab, so a material that lost a tab
        // stays on Properties.
        tabWidget->setCurrentIndex(tab);
        if (labelRow >= 0 && labels)
            labels->setCurrentRow(labelRow);
        else if (checkedSlot >= 0 && mapPages[checkedSlot])
            showSlot(checkedSlot);
    }
}

// Makes the shared manager open our material and passes its tree on, so that refreshMaterial can
// skip the reopening and go straight to the rebuild.
void PMaterialEditPage::refreshIfMaterialInSet(std::set<int> ids)
{
    if (editedMaterial < 0 || !ids.count(editedMaterial))
        return;
    PContext *hub = PContext::instance();
    orvMaterial_manager *shared = hub->materialManager;
    if (!shared || !shared->edit_material(editedMaterial, -1))
        return;
    refreshMaterial(PInput::MaterialEdited, shared->material());
}

void PMaterialEditPage::materialDeleted(PInput::Action, int id)
{
    // The second test is for a call with id -1, which would otherwise match the -1 that stands for
    // no open material.
    if (id != editedMaterial || id < 0)
        return;
    editedMaterial = -1;
    editedObject = -1;
    manager = nullptr;
    rebuild();
}

void PMaterialEditPage::materialUpdated(int id, QPixmap *px)
{
    if (id < 0 || id != editedMaterial || !thumbnail || !px)
        return;
    thumbnail->setPixmap(*px);
    thumbnail->repaint();
}

void PMaterialEditPage::materialRenamed(int id, QString name)
{
    // setText does not emit editingFinished, so a rename from elsewhere does not come back as a
    // save.
    if (id >= 0 && id == editedMaterial && nameField)
        nameField->setText(name);
}

// ---- header -------------------------------------------------------------------------------------

void PMaterialEditPage::saveMaterialName()
{
    if (!nameField || !manager)
        return;
    QLineEdit *edit = nameField;
    // The message box takes the focus from the field, which would emit editingFinished again and
    // start a second save inside the first. The connection is restored at the end on both paths.
    disconnect(edit, &QLineEdit::editingFinished, this, &PMaterialEditPage::saveMaterialName);
    const QString text = edit->text();
    // A missing model counts as a refusal too: the field gets the manager's name back and the text
    // is selected for another try.
    if (!model || !model->renameMaterial(editedMaterial, text)) {
        PModalDialogs::message(QMessageBox::Information, this, tr("Save material name"),
                               tr("Could not save material name: %1").arg(text));
        edit->setText(manager->material_name());
        edit->setFocus();
        edit->selectAll();
    }
    connect(edit, &QLineEdit::editingFinished, this, &PMaterialEditPage::saveMaterialName);
}

void PMaterialEditPage::saveToLibrary()
{
    if (!manager || editedMaterial < 0)
        return;
    // The field saves on editingFinished, so a name that was typed but not yet stored is saved
    // before the material is sent to the library.
    if (nameField && nameField->text() != manager->material_name())
        saveMaterialName();
    if (PContext *hub = PContext::instance(); hub->realtimeContext)
        hub->realtimeContext->requestAddMaterial({editedMaterial});
}

void PMaterialEditPage::shaderTypeChanged(int index)
{
    if (!manager || !typeBox || index < 0)
        return;
    const QByteArray shader = typeBox->itemData(index).toString().toLatin1();
    // A heading has an empty shader name and ends up here as well, without set_shader being
    // called.
    if (shader.isEmpty() || !manager->set_shader(shader.constData())) {
        // Refused (the engine said why): the material keeps its type, and so does the box.
        const QSignalBlocker quiet(typeBox);
        typeBox->setCurrentIndex(typeBox->findData(shaderName()));
        return;
    }
    // The panel's controls point into the parameters of the replaced shader until the
    // rebuild; they must not write meanwhile.
    if (properties)
        properties->setEnabled(false);
    writeBack(4, sender());
    QApplication::postEvent(this, new QEvent(QEvent::Type(rebuildEventType)));
}

bool PMaterialEditPage::event(QEvent *e)
{
    if (e->type() == QEvent::Type(rebuildEventType)) {
        rebuild();
        refreshTreeIcon();
        return true;
    }
    return QWidget::event(e);
}

void PMaterialEditPage::refreshTreeIcon()
{
    PContext *hub = PContext::instance();
    if (editedObject < 0 || !hub->sceneModel)
        return;
    PNode *node = hub->sceneModel->nodeByObjectId(editedObject);
    if (!node || !node->treeItem)
        return;
    // A part may have become a light or stopped being one.
    setTreeItemIconQuietly(node->treeItem, PSceneTreeWidgetItem::nodeIcon(node));
}

// ---- write-back ---------------------------------------------------------------------------------

int PMaterialEditPage::textureSlotOf(const QObject *widget) const
{
    // Needed before the loop: pages and buttons that are not offered are null, and a null widget
    // would match the first of them.
    if (!widget)
        return -1;
    for (int s = 0; s < 4; ++s)
        if (widget == mapPages[s] || widget == buttons[s])
            return s;
    // The inputs in the properties panel stand for the same slots as the map page and button, so
    // an edit from either place reaches the same record. Bump and opacity have no such input here.
    if (properties && widget == properties->colorMapInput())
        return orvMaterial_manager::ColorSlot;
    if (properties && widget == properties->specularMapInput())
        return orvMaterial_manager::SpecularSlot;
    return -1;
}

void PMaterialEditPage::parameterUpdated(qintptr updateId)
{
    writeBack(updateId, sender());
}

void PMaterialEditPage::parameterUpdated()
{
    writeBack(0, sender());
}

// Takes an edit to the engine: syncs the other maps with the edited one, pushes an undo step if a
// new edit begins, updates the material and asks for a new thumbnail. updateId names the control
// that changed, or is 0 to let source stand for it.
void PMaterialEditPage::writeBack(qintptr updateId, QObject *source)
{
    if (building || !manager || editedMaterial < 0)
        return;
    const int slot = textureSlotOf(source);
    if (slot >= 0) {
        orvMaterial_texture *edited = &manager->texture(slot);
        // Pages that are not offered are skipped. The edited slot is the source and is never in
        // its own list below.
        auto take = [&](int other) {
            if (mapPages[other])
                mapPages[other]->syncFrom(edited);
        };
        using M = orvMaterial_manager;
        switch (slot) {
        case M::ColorSlot:
            if (properties && properties->colorMapInput())
                edited->modulate = properties->colorMapInput()->isChecked();
            take(M::OpacitySlot);
            take(M::SpecularSlot);
            take(M::BumpSlot);
            break;
        case M::SpecularSlot:
            if (properties && properties->specularMapInput())
                edited->modulate = properties->specularMapInput()->isChecked();
            take(M::ColorSlot);
            take(M::OpacitySlot);
            take(M::BumpSlot);
            break;
        case M::BumpSlot:
            take(M::ColorSlot);
            take(M::OpacitySlot);
            take(M::SpecularSlot);
            break;
        case M::OpacitySlot:
            take(M::ColorSlot);
            take(M::SpecularSlot);
            take(M::BumpSlot);
            break;
        default:
            break;
        }
    }
    // One key per control gives one undo step per run of changes. An id of 7 sent fifty times
    // pushes once, and id 8 after it pushes again. With id 0 the address of the source is the key,
    // and with no source either the key is 0.
    const qintptr key = updateId != 0 || !source ? updateId : qintptr(source);
    if (!haveUpdateKey || key != lastUpdateKey) {
        manager->push_undo();
        lastUpdateKey = key;
        haveUpdateKey = true;
    }
    manager->update_material();
    if (model)
        model->queueThumbnail(editedMaterial);
}

// ---- texture slots ----------------------------------------------------------------------------

void PMaterialEditPage::showSlot(int slot)
{
    // Leaves the current page as it is when the slot is not offered or there is no Textures tab.
    if (!stack || !mapPages[slot])
        return;
    stack->setCurrentWidget(mapPages[slot]);
    // The click has already toggled the checkable button, so a click on the slot being shown would
    // leave it unmarked. Setting all four again leaves exactly the shown one marked.
    for (int s = 0; s < 4; ++s)
        markButton(buttons[s], s == slot);
}

void PMaterialEditPage::colorButton() { showSlot(orvMaterial_manager::ColorSlot); }
void PMaterialEditPage::specularButton() { showSlot(orvMaterial_manager::SpecularSlot); }
void PMaterialEditPage::bumpButton() { showSlot(orvMaterial_manager::BumpSlot); }
void PMaterialEditPage::opacityButton() { showSlot(orvMaterial_manager::OpacitySlot); }

// Empties the controls of a slot without touching its record or its button; setTextureFile and
// deleteTextureMap see to those themselves.
void PMaterialEditPage::clearSlotControls(int slot)
{
    PTextureMapInputWidget *input = !properties                          ? nullptr
                                    : slot == orvMaterial_manager::ColorSlot    ? properties->colorMapInput()
                                    : slot == orvMaterial_manager::SpecularSlot ? properties->specularMapInput()
                                                                                : nullptr;
    // The input tells its panel that its colour changed; that is no edit of its own here.
    if (input) {
        const QSignalBlocker quiet(input);
        input->clearTexture();
    }
    if (mapPages[slot]) {
        mapPages[slot]->setTexture(QString(), 1, 1, false);
        mapPages[slot]->setControlsEnabled(false);
    }
}

// Puts an image file into a slot and shows it in the button, the map page and the properties
// input. If no image loads, a procedural slot keeps its shader, and otherwise the controls are
// emptied. No undo step is pushed here, so callers making a real edit call writeBack afterwards.
void PMaterialEditPage::setTextureFile(const QString &path, int slot, bool reload, bool resetScale)
{
    if (!manager || slot < 0 || slot > 3)
        return;
    WaitCursor waiting;
    PContext *hub = PContext::instance();
    orvMaterial_texture &record = manager->texture(slot);
    PTextureMapInputWidget *input = !properties                          ? nullptr
                                    : slot == orvMaterial_manager::ColorSlot    ? properties->colorMapInput()
                                    : slot == orvMaterial_manager::SpecularSlot ? properties->specularMapInput()
                                                                                : nullptr;
    PMaterialMapPage *page = mapPages[slot];
    PTextureButton *button = buttons[slot];

    QPixmap preview;
    int width = 0, height = 0;
    // An empty path skips the load, which is how buildTabs comes through here for a slot without a
    // file.
    const bool loaded = !path.isEmpty() && hub->pixmapCache &&
                        hub->pixmapCache->loadEngineImage(hub, path, preview, 128, 128, width, height, reload);
    if (loaded) {
        // An image replaces a procedural texture: the record is switched off and the engine
        // updated before the file goes in. wasActive is read after this, so during a build such a
        // slot ends up inactive.
        if (record.custom) {
            record.custom = false;
            record.enabled = false;
            manager->update_material();
        }
        // While the tabs are built the slot is only shown: an inactive slot stays inactive.
        const bool wasActive = record.enabled;
        record.set_image_file(hub->renderContext ? hub->renderContext->generalApi : nullptr, path, resetScale);
        record.enabled = building ? wasActive : true;
        if (input) {
            // The centred 64 x 24 strip of the 128 x 128 preview: (128 - 64) / 2 = 32 from the
            // left and (128 - 24) / 2 = 52 from the top.
            input->setTexture(path, preview.copy(32, 52, 64, 24));
            input->setTextureEnabled(record.enabled, false);
        }
        if (page) {
            page->setTexture(path, record.imageWidth, record.imageHeight, false);
            if (!record.enabled)
                page->setControlsEnabled(false);
        }
        if (button) {
            button->setTexture(preview, path);
            button->setChecked(record.enabled);
        }
        // The reverse of writeBack's direction: the page that just received a file is asked to
        // sync from the records of the other slots.
        if (page && manager->texture_sync_enabled(nullptr))
            for (int s : {int(orvMaterial_manager::ColorSlot), int(orvMaterial_manager::BumpSlot),
                          int(orvMaterial_manager::SpecularSlot), int(orvMaterial_manager::OpacitySlot)})
                if (s != slot)
                    page->syncFrom(&manager->texture(s));
        return;
    }
    if (record.custom && record.customShader) {
        if (page)
            page->setTexture(QLatin1String(proceduralPrefix) + record.name, 0, 0, false);
        return;
    }
    clearSlotControls(slot);
    if (button)
        button->setChecked(false);
    if (!record.custom)
        record.enabled = false;
}

QString PMaterialEditPage::chooseTextureFile()
{
    PContext *hub = PContext::instance();
    // The flag is set only while the dialog is up, and it is cleared before the first return so
    // that a cancelled dialog cannot leave it set.
    hub->fileDialogOpen = true;
    const QString path = PModalDialogs::getOpenFileName(this, tr("Open Texture"),
                                                        hub->configuration ? hub->configuration->last_texture : QString(),
                                                        hub->imageFilter);
    hub->fileDialogOpen = false;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    // Only the folder is kept: choosing /maps/oak.png stores /maps, which is handed to the next
    // dialog.
    if (hub->configuration)
        hub->configuration->last_texture = QFileInfo(path).absolutePath();
    return path;
}

// A slot with a procedural texture takes no file here, and a negative slot is rejected before it
// can index the records. A newly chosen file resets the scale, unlike the reload in
// refreshTextureMap.
void PMaterialEditPage::loadTextureFor(int slot, QObject *source)
{
    if (!manager || slot < 0 || manager->texture(slot).custom)
        return;
    const QString path = chooseTextureFile();
    if (path.isEmpty())
        return;
    setTextureFile(path, slot, false, true);
    writeBack(0, source);
}

// The signal comes from the properties panel, which is no slot itself; origin is the input inside
// it that tells the slot. The panel remains the source for the undo key.
void PMaterialEditPage::loadTextureMap(QWidget *origin)
{
    loadTextureFor(textureSlotOf(origin), sender());
}

void PMaterialEditPage::loadTextureMap()
{
    loadTextureFor(textureSlotOf(sender()), sender());
}

void PMaterialEditPage::refreshTextureMap(QWidget *origin)
{
    const int slot = textureSlotOf(origin);
    if (!manager || slot < 0)
        return;
    const QString path = manager->texture(slot).file;
    if (path.isEmpty() || manager->texture(slot).custom)
        return;
    PContext *hub = PContext::instance();
    orvRT_api *api = hub->renderContext ? hub->renderContext->generalApi : nullptr;
    // The engine reloads the file first, and only if that succeeds is the slot filled again, with
    // its scale kept. No undo step is pushed.
    if (api && api->reload_texture(path.toUtf8().constData()))
        setTextureFile(path, slot, true, false);
    else
        PModalDialogs::message(QMessageBox::Warning, this, tr("Texture"), tr("Failed to reload texture %1").arg(path));
}

void PMaterialEditPage::refreshTextureMap()
{
    refreshTextureMap(qobject_cast<QWidget *>(sender()));
}

// Removes an image as well as a procedural texture, since both flags and the file name are
// cleared. With the file name empty, ticking the slot's box again makes visibleTextureMap ask for
// a file.
void PMaterialEditPage::deleteTextureMap(QWidget *origin)
{
    const int slot = textureSlotOf(origin);
    if (!manager || slot < 0)
        return;
    orvMaterial_texture &record = manager->texture(slot);
    record.enabled = false;
    record.custom = false;
    record.file.clear();
    writeBack(0, sender());
    clearSlotControls(slot);
    if (buttons[slot]) {
        buttons[slot]->clearTexture();
        buttons[slot]->setChecked(false);
    }
}

void PMaterialEditPage::deleteTextureMap()
{
    deleteTextureMap(qobject_cast<QWidget *>(sender()));
}

// Takes the slot's enabled state from the corner check box. A slot with neither file nor
// procedural texture first asks for a file, and a cancelled dialog unticks the box and leaves the
// record as it was.
void PMaterialEditPage::visibleTextureMap()
{
    auto *button = qobject_cast<PTextureButton *>(sender());
    const int slot = textureSlotOf(button);
    if (!manager || slot < 0)
        return;
    orvMaterial_texture &record = manager->texture(slot);
    if (record.file.isEmpty() && !record.custom) {
        const QString path = chooseTextureFile();
        if (path.isEmpty()) {
            button->setChecked(false);
            return;
        }
        setTextureFile(path, slot, false, false);
        button->setChecked(true);
    }
    record.enabled = button->isChecked();
    writeBack(0, button);
    showSlot(slot);
    if (mapPages[slot])
        mapPages[slot]->setControlsEnabled(record.enabled);
    PTextureMapInputWidget *input = !properties                          ? nullptr
                                    : slot == orvMaterial_manager::ColorSlot    ? properties->colorMapInput()
                                    : slot == orvMaterial_manager::SpecularSlot ? properties->specularMapInput()
                                                                                : nullptr;
    if (input)
        input->setTextureEnabled(record.enabled, false);
}

void PMaterialEditPage::loadTextureMapFromDrop(const QMimeData *data)
{
    QObject *from = sender();
    const int slot = textureSlotOf(from);
    if (!manager || !data || slot < 0)
        return;
    const char textureFormat[] = "prismel/texture-data", internalFormat[] = "prismel/internal-texture-data";
    if (!data->hasUrls() && !data->hasFormat(QLatin1String(textureFormat)) && !data->hasFormat(QLatin1String(internalFormat)))
        return;
    QString path;
    // Only the first URL counts. One that is not a local file gives an empty path, and the drop is
    // ignored.
    if (data->hasUrls())
        path = data->urls().value(0).toLocalFile();
    else if (data->hasFormat(QLatin1String(textureFormat)))
        path = readDropString(data, textureFormat);
    else
        path = readDropString(data, internalFormat);
    if (path.isEmpty())
        return;
    const bool procedural = path.contains(QLatin1String(proceduralPrefix));
    if (!procedural && !QFileInfo::exists(path)) {
        char found[1024] = {};
        if (orv_fpath(path.toUtf8().constData(), found, int(sizeof found)))
            path = QString::fromUtf8(found);
    }
    // Tested again, as path may have been replaced just above.
    if (!procedural && QFileInfo::exists(path)) {
        setTextureFile(path, slot, false, true);
        writeBack(0, from);
    }
    showSlot(slot);
    // The opacity slot takes no procedural texture; buildTabs does not connect its page for one
    // either.
    if (procedural && slot != orvMaterial_manager::OpacitySlot && mapPages[slot])
        mapPages[slot]->setTexture(path, 0, 0, true);
}

void PMaterialEditPage::proceduralTexture(bool enable, orvMaterial_texture *map)
{
    if (!map || !manager)
        return;
    int slot = -1;
    // Finds the slot by the address of its record, so map has to be one of this manager's own.
    // Slots 0 to 2 are searched, and any other record ends the call.
    for (int s = 0; s < 3; ++s)
        if (&manager->texture(s) == map)
            slot = s;
    if (slot < 0)
        return;
    PTextureMapInputWidget *input = !properties                          ? nullptr
                                    : slot == orvMaterial_manager::ColorSlot    ? properties->colorMapInput()
                                    : slot == orvMaterial_manager::SpecularSlot ? properties->specularMapInput()
                                                                                : nullptr;
    // Switching on changes only what is shown: the icon and a text such as
    // "procedural:orv_marble". The record is not written.
    if (enable) {
        const QPixmap icon = proceduralIcon(map->name);
        const QString text = QLatin1String(proceduralPrefix) + map->name;
        if (buttons[slot]) {
            buttons[slot]->setTexture(icon, text);
            buttons[slot]->setChecked(map->enabled);
        }
        if (input)
            input->setTexture(text, icon);
        return;
    }
    if (buttons[slot])
        buttons[slot]->clearTexture();
    if (input) {
        const QSignalBlocker quiet(input);
        input->clearTexture();
    }
    map->file.clear();
    // loadTextureFor refuses a slot whose custom flag is set, so the file dialog appears only if
    // that flag was cleared before this call.
    loadTextureFor(slot, buttons[slot]);
}

// Lets a map that uses a procedural shader take over settings from another slot running the same
// shader. The first match ends the search: with specular and bump both running orv_noise, colour
// syncs from bump.
void PMaterialEditPage::syncWithMatchingProceduralMap(orvMaterial_texture *map)
{
    if (!map || !manager)
        return;
    if (!map->custom || !map->customShader) {
        qDebug("Only sync procedural shaders.");
        return;
    }
    if (!manager->texture_sync_enabled(nullptr))
        return;
    using M = orvMaterial_manager;
    int self = -1;
    for (int s = 0; s < 4; ++s)
        if (&manager->texture(s) == map)
            self = s;
    // For opacity or an unknown record the list stays empty, so the loop does not run and self is
    // a valid index wherever it is used.
    std::vector<int> order;
    if (self == M::ColorSlot)
        order = {M::BumpSlot, M::SpecularSlot};
    else if (self == M::BumpSlot)
        order = {M::ColorSlot, M::SpecularSlot};
    else if (self == M::SpecularSlot)
        order = {M::BumpSlot, M::ColorSlot};
    for (int s : order) {
        orvMaterial_texture &other = manager->texture(s);
        if (other.custom && other.customShader && other.name == map->name) {
            if (mapPages[self])
                mapPages[self]->syncFrom(&other);
            return;
        }
    }
}

// Answers the properties panel's request to see the colour map. A slot without a file also asks
// for one; cancelling changes nothing beyond the tab and slot shown.
void PMaterialEditPage::showColorMap()
{
    if (tabWidget)
        tabWidget->setCurrentIndex(1);
    showSlot(orvMaterial_manager::ColorSlot);
    if (!manager || !manager->texture(orvMaterial_manager::ColorSlot).file.isEmpty())
        return;
    const QString path = chooseTextureFile();
    if (path.isEmpty())
        return;
    setTextureFile(path, orvMaterial_manager::ColorSlot, false, false);
    // Without a source writeBack finds no slot and syncs no maps. The fixed key differs from the
    // one in showSpecularMap, so loading one map after the other makes two undo steps.
    writeBack(2, nullptr);
}

void PMaterialEditPage::showSpecularMap()
{
    if (tabWidget)
        tabWidget->setCurrentIndex(1);
    showSlot(orvMaterial_manager::SpecularSlot);
    if (!manager || !manager->texture(orvMaterial_manager::SpecularSlot).file.isEmpty())
        return;
    const QString path = chooseTextureFile();
    if (path.isEmpty())
        return;
    setTextureFile(path, orvMaterial_manager::SpecularSlot, false, false);
    writeBack(3, nullptr);
}
