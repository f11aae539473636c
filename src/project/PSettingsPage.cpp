/*
 * Edits the realtime render settings and keeps the page, the engine and the undo list in step. The
 * controls write straight into the struct `working`; their slots then call applyChange(), which
 * records the earlier values from `previous`, sends `working` to the engine and makes both structs
 * equal again. Resolution, the two locks, caustics and indirect bounces bypass applyChange() and
 * so leave no undo step. Changes made elsewhere arrive as render context signals or input actions
 * and are copied into `working` and the controls. Each time the page is shown it reads the
 * settings afresh from the engine.
 */
#include "project/PSettingsPage.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "main_window.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "plugins/PPluginInterface.h"
#include "project/scrolled_column.h"
#include "realtime/PCentralWidget.h"
#include "realtime/PFrameProgram.h"
#include "widgets/PCheckBox.h"
#include "widgets/PColorDialog.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PExpandableWidget.h"
#include "widgets/PIntegerSliderEdit.h"

#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSettings>
#include <QShowEvent>
#include <QSize>
#include <QToolButton>
#include <QVBoxLayout>

#include <cfloat>

namespace {
const char *const advancedKey = "PSettingsPage.ShowAdvanced";
// Resolution, display, bounces, shadows, GI, sepia, ground GI, aspect and effects.
constexpr int showMask = 0x245700B;
// What performanceModeUpdated() reads back after a mode switch; all its bits are in showMask too.
constexpr int qualityMask = 0x47008;
constexpr int itemMask = int(ORV_RT_SET_ITEM);

bool *flagOf(std::uint8_t &byte)
{
    // The engine writes these bytes as 0 or 1 only.
    return reinterpret_cast<bool *>(&byte);
}

void setBold(QRadioButton *button, bool bold)
{
    QFont font = button->font();
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    button->setFont(font);
}
} // namespace

// The menu and the preset lookup both walk this table up to the row without a name, so that row
// must stay last. A width of -1 makes a menu separator. In rows marked true the two numbers are a
// ratio, not a size in pixels.
const PResolutionPreset PSettingsPage::resolutionPresets[] = {
    {QStringLiteral("800 x 600"), 800, 600, false},
    {QStringLiteral("1024 x 768"), 1024, 768, false},
    {QStringLiteral("1280 x 1024"), 1280, 1024, false},
    {QStringLiteral("1600 x 1200"), 1600, 1200, false},
    {QStringLiteral("-------"), -1, -1, false},
    {QStringLiteral("640 x 480"), 640, 480, false},
    {QStringLiteral("720 x 480"), 720, 480, false},
    {QStringLiteral("1280 x 720"), 1280, 720, false},
    {QStringLiteral("1920 x 1080"), 1920, 1080, false},
    {QStringLiteral("-------"), -1, -1, false},
    {QStringLiteral("US Letter"), 792, 612, false},
    {QStringLiteral("US Tabloid"), 1224, 792, false},
    {QStringLiteral("A4"), 842, 595, false},
    {QStringLiteral("A3"), 1191, 842, false},
    {QStringLiteral("-------"), -1, -1, false},
    {QStringLiteral("1:1"), 1, 1, true},
    {QStringLiteral("4:3"), 4, 3, true},
    {QStringLiteral("5:4"), 5, 4, true},
    {QStringLiteral("16:9"), 16, 9, true},
    {QString(), -1, -1, false},
};

// Many controls are given the address of a field in `working`, so that struct must stay where it
// is while the page lives; later code assigns to it and never replaces it. The controls are filled
// before the slots are connected, so building the page sends nothing to the engine and adds no
// undo step.
PSettingsPage::PSettingsPage(PContext *context, QWidget *parent)
    : QWidget(parent), hub(context), working(std::make_unique<orvRT_settings>()),
      previous(std::make_unique<orvRT_settings>())
{
    *working = orvRT_settings{};
    // Comes before the controls are built, because the effects box takes its first state from
    // `working`.
    readSettings();
    *previous = *working;

    QVBoxLayout *column = scrolledColumn(this);

    // ---- Resolution
    auto *resolution = new QGroupBox(tr("Resolution"));
    auto *resolutionLayout = new QVBoxLayout(resolution);
    auto *sizeRow = new QHBoxLayout;
    widthField = new QLineEdit;
    // QLineEdit holds back editingFinished() while its validator rejects the text, so a typed 100
    // never reaches resolutionUpdated().
    widthField->setValidator(new QIntValidator(128, 1000000, widthField));
    heightField = new QLineEdit;
    heightField->setValidator(new QIntValidator(128, 1000000, heightField));
    for (QLineEdit *field : {widthField, heightField})
        field->setMaximumWidth(80);
    presets = new QToolButton;
    presets->setText(tr("Presets") + QStringLiteral(" "));
    presets->setPopupMode(QToolButton::InstantPopup);
    auto *presetMenu = new QMenu(presets);
    for (const PResolutionPreset *row = resolutionPresets; !row->name.isEmpty(); ++row) {
        if (row->width == -1)
            presetMenu->addSeparator();
        else
            presetMenu->addAction(row->name);
    }
    presets->setMenu(presetMenu);
    sizeRow->addWidget(widthField);
    sizeRow->addWidget(new QLabel(QStringLiteral("X")), 0, Qt::AlignVCenter);
    sizeRow->addWidget(heightField);
    sizeRow->addWidget(presets);
    sizeRow->addStretch();
    resolutionLayout->addLayout(sizeRow);
    auto *lockRow = new QHBoxLayout;
    lockAspect = new PCheckBox(tr("Lock Aspect"), flagOf(working->keep_aspect_ratio));
    lockResolution = new PCheckBox(tr("Lock Resolution"), flagOf(working->lock_resolution));
    lockRow->addWidget(lockAspect);
    lockRow->addWidget(lockResolution);
    lockRow->addStretch();
    resolutionLayout->addLayout(lockRow);
    column->addWidget(resolution);

    // ---- Adjustments
    auto *adjustments = new QGroupBox(tr("Adjustments"));
    auto *adjustmentsLayout = new QVBoxLayout(adjustments);
    brightness = new PDoubleSliderEdit(tr("Brightness"), 0.0, 5.0, &working->brightness, 0.0f, 1000.0f, nullptr);
    // The engine takes a gamma of 0 as 1 and the colour widgets refuse it: 0.1 is the least.
    gamma = new PDoubleSliderEdit(tr("Gamma"), 0.1, 5.0, &working->gamma, 0.1f, 5.0f, nullptr);
    adjustmentsLayout->addWidget(brightness);
    adjustmentsLayout->addWidget(gamma);
    column->addWidget(adjustments);

    // ---- Quality
    auto *qualityBox = new QGroupBox(tr("Quality"));
    auto *qualityLayout = new QVBoxLayout(qualityBox);
    auto *modeRow = new QHBoxLayout;
    performance = new QRadioButton(tr("Performance"));
    quality = new QRadioButton(tr("Quality"));
    // This start value counts: showEvent() passes the state of the performance button to the
    // render context, so the first showing asks for quality mode unless the mode was switched
    // before.
    quality->setChecked(true);
    setBold(quality, true);
    modeRow->addStretch();
    modeRow->addWidget(performance);
    modeRow->addSpacing(10);
    modeRow->addWidget(quality);
    modeRow->addStretch();
    qualityLayout->addLayout(modeRow);
    advanced = new PExpandableWidget(tr("Advanced"));
    rayBounces = new PIntegerSliderEdit(tr("Ray Bounces"), 0, 64, &working->ray_bounces, 0, 256);
    advanced->addWidget(rayBounces);
    PConfigurationContext *config = hub ? hub->configuration : nullptr;
    if (config && config->experimental_features) {
        // Without experimental features `indirect` stays null, so its users must test it first.
        indirect = new PIntegerSliderEdit(tr("Indirect Bounces"), 0, 64, &indirectBounces, 0, 256);
        advanced->addWidget(indirect);
    }
    shadowQuality = new PDoubleSliderEdit(tr("Shadow Quality"), 1.0, 5.0, &working->shadow_quality, 1.0f, 5.0f, nullptr);
    selfShadows = new PCheckBox(tr("Self Shadows"), flagOf(working->sharp_shadows));
    globalIllumination = new PCheckBox(tr("Global Illumination"), flagOf(working->detailed_indirect));
    groundIllumination = new PCheckBox(tr("Ground Illumination"), flagOf(working->ground_indirect));
    // The flag of the one-item exchange is the first byte of the item value.
    caustics = new PCheckBox(tr("Focused Caustics"), reinterpret_cast<bool *>(&working->item_value.b));
    advanced->addWidget(shadowQuality);
    advanced->addWidget(selfShadows);
    advanced->addWidget(globalIllumination);
    advanced->addWidget(groundIllumination);
    advanced->addWidget(caustics);
    // Restored before the visible signal is connected below, so opening the page does not write
    // the setting back.
    advanced->setExpanded(QSettings().value(QLatin1String(advancedKey), false).toBool());
    qualityLayout->addWidget(advanced);
    column->addWidget(qualityBox);

    // ---- Effects
    effects = new QGroupBox(tr("Effects"));
    effects->setCheckable(true);
    effects->setChecked(working->effects != 0);
    // Stays disabled until showEvent() has checked the configuration and the display for GPU
    // support.
    effects->setEnabled(false);
    auto *effectsLayout = new QVBoxLayout(effects);
    bloomIntensity =
        new PDoubleSliderEdit(tr("Bloom Intensity"), 0.0, 1.0, &working->bloom_intensity, 0.0f, FLT_MAX, nullptr);
    bloomRadius = new PDoubleSliderEdit(tr("Bloom Radius"), 1.0, 20.0, &working->bloom_radius, 1.0f, 64.0f, nullptr);
    vignetting = new PDoubleSliderEdit(tr("Vignetting Strength"), 0.0, 1.0, &working->vignetting_intensity, -FLT_MAX,
                                       FLT_MAX, nullptr);
    effectsLayout->addWidget(bloomIntensity);
    effectsLayout->addWidget(bloomRadius);
    effectsLayout->addWidget(vignetting);
    column->addWidget(effects);
    column->addStretch();

    showResolution();
    refreshControls();

    // ---- connections of the controls
    connect(widthField, &QLineEdit::editingFinished, this, &PSettingsPage::resolutionUpdated);
    connect(heightField, &QLineEdit::editingFinished, this, &PSettingsPage::resolutionUpdated);
    connect(presetMenu, &QMenu::triggered, this, &PSettingsPage::resolutionPresetAction);
    connect(lockAspect, &PCheckBox::valueUpdated, this, &PSettingsPage::keepAspectUpdated);
    connect(lockResolution, &PCheckBox::valueUpdated, this, &PSettingsPage::lockResolutionUpdated);
    connect(brightness, &PDoubleSliderEdit::valueUpdated, this, qOverload<>(&PSettingsPage::intensityUpdated));
    connect(gamma, &PDoubleSliderEdit::valueUpdated, this, qOverload<>(&PSettingsPage::intensityUpdated));
    // clicked() follows the user's clicks but not setChecked(), so setQualityShown() can move the
    // buttons without asking for the mode again.
    connect(performance, &QRadioButton::clicked, this, &PSettingsPage::qualityUpdated);
    connect(quality, &QRadioButton::clicked, this, &PSettingsPage::qualityUpdated);
    connect(advanced, &PExpandableWidget::visible, this, &PSettingsPage::onAdvancedVisibility);
    connect(rayBounces, &PIntegerSliderEdit::valueUpdated, this, &PSettingsPage::rayBounceUpdated);
    if (indirect)
        connect(indirect, &PIntegerSliderEdit::valueUpdated, this, &PSettingsPage::indirectBounceUpdated);
    connect(shadowQuality, &PDoubleSliderEdit::valueUpdated, this, &PSettingsPage::shadowQualityUpdated);
    connect(selfShadows, &PCheckBox::valueUpdated, this, &PSettingsPage::detailedShadowsUpdated);
    connect(globalIllumination, &PCheckBox::valueUpdated, this,
            qOverload<>(&PSettingsPage::detailedIndirectIlluminationUpdated));
    connect(groundIllumination, &PCheckBox::valueUpdated, this, &PSettingsPage::groundIndirectIlluminationUpdated);
    connect(caustics, &PCheckBox::valueUpdated, this, &PSettingsPage::focusedCausticsUpdated);
    // Here too clicked() matters: showEvent() and undo() call setChecked() on the box, and that
    // must not record a new change.
    connect(effects, &QGroupBox::clicked, this, &PSettingsPage::effectUpdated);
    for (PDoubleSliderEdit *row : {bloomIntensity, bloomRadius, vignetting})
        connect(row, &PDoubleSliderEdit::valueUpdated, this, &PSettingsPage::effectUpdated);

    // ---- the render context and the action bus
    if (PRenderContext *render = hub ? hub->renderContext : nullptr) {
        connect(render, &PRenderContext::performanceModeChanged, this, &PSettingsPage::performanceModeUpdated);
        connect(render, &PRenderContext::detailedIndirectIlluminationChanged, this,
                qOverload<bool>(&PSettingsPage::detailedIndirectIlluminationUpdated));
        connect(render, &PRenderContext::sharpShadowsChanged, this, &PSettingsPage::sharpShadowsUpdated);
        connect(render, &PRenderContext::realtimeImageIntensityChanged, this,
                qOverload<float, float>(&PSettingsPage::intensityUpdated));
        // The engine's settings are read again once the first frame is there, in case the page was
        // already open before it.
        connect(render, &PRenderContext::firstFrameRendered, this, &PSettingsPage::reload);
    }
    if (hub && hub->inputContext) {
        // The slots are given by name as text, so the compiler will not notice when one of these
        // methods is renamed.
        hub->inputContext->connectAction(PInput::UndoApplied, this, "undo");
        hub->inputContext->connectAction(PInput::ResolutionChanged, this, "resolutionChanged");
    }
}

PSettingsPage::~PSettingsPage()
{
    // Mirrors the connectAction() calls of the constructor, argument for argument; an action added
    // there needs its line here.
    if (hub && hub->inputContext) {
        hub->inputContext->disconnectAction(PInput::UndoApplied, this, "undo");
        hub->inputContext->disconnectAction(PInput::ResolutionChanged, this, "resolutionChanged");
    }
}

// ---- helpers -----------------------------------------------------------------------------

orvRT_api *PSettingsPage::renderApi() const
{
    return hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
}

// Fills `working` only; the constructor and showEvent() copy it to `previous` afterwards, so that
// values just read do not count as an edit. Without an engine interface `working` keeps what it
// held, which is all zeros during construction.
void PSettingsPage::readSettings()
{
    orvRT_api *api = renderApi();
    if (!api)
        return;
    api->get_realtime_settings(working.get(), showMask, 0);
    api->get_realtime_settings(working.get(), itemMask, ORV_RT_ITEM_LOCK_RESOLUTION);
    // The last item read into `working`, so item_value is left holding the flag that the caustics
    // box is bound to.
    api->get_realtime_settings(working.get(), itemMask, ORV_RT_ITEM_FOCUSED_CAUSTICS);
    // The bounce count also comes back in item_value, so it goes through a separate struct; read
    // into `working` it would overwrite the caustics flag. When the read fails, indirectBounces
    // keeps its value.
    orvRT_settings scratch{};
    if (api->get_realtime_settings(&scratch, itemMask, ORV_RT_ITEM_INDIRECT_BOUNCES))
        indirectBounces = scratch.item_value.i;
}

void PSettingsPage::showResolution()
{
    // setText() does not emit editingFinished(), so filling the fields does not call
    // resolutionUpdated().
    widthField->setText(QStringLiteral("%1").arg(working->width));
    heightField->setText(QStringLiteral("%1").arg(working->height));
}

// Makes the bound controls show what is in `working`. The effects group box is not bound to a
// field, so callers set its check mark themselves.
void PSettingsPage::refreshControls()
{
    for (PDoubleSliderEdit *row : {brightness, gamma, shadowQuality, bloomIntensity, bloomRadius, vignetting})
        row->updateValue();
    rayBounces->updateValue();
    if (indirect)
        indirect->updateValue();
    for (PCheckBox *box : {lockAspect, lockResolution, selfShadows, globalIllumination, groundIllumination, caustics})
        box->updateValue();
}

// Expects the new value in `working` and the old one still in `previous`. If brightness goes from
// 1.0 to 1.5, the control has already stored 1.5, the undo element receives 1.0 from `previous`,
// the engine gets 1.5, and then `previous` becomes 1.5 as the start of the next step. The mask
// tells both the engine and undo() which fields are meant.
void PSettingsPage::applyChange(int mask)
{
    orvRT_api *api = renderApi();
    // renderApi() is also null when there is no hub, so the code below may use hub without a test.
    if (!api)
        return;
    if (hub->undo) {
        PUndo_elem *element = hub->undo->push(PUndo::SettingsChange, mask, nullptr);
        element->mask = mask;
        element->settings = *previous;
    }
    // Must follow the undo push and come before `previous` is overwritten, since the element needs
    // the values from before this edit.
    api->set_realtime_settings(working.get(), mask, 0);
    *previous = *working;
    // Environment plugins get gamma and brightness only. The comparison is for equality, so a mask
    // that joined the display bit with others would not reach them.
    if (mask != int(ORV_RT_SET_DISPLAY) || !hub->pluginContext)
        return;
    // The pointers stay valid while the page lives.
    for (PPlugin *plugin : hub->pluginContext->pluginsOfType(PPluginTypeEnvironment, true)) {
        // hasObject() is asked before instance(), and the result is still tested for null.
        if (!plugin->isActive() || !plugin->hasObject())
            continue;
        if (PPluginInterface *object = plugin->instance()) {
            object->setData(PPluginDataKind::RealtimeGamma, &working->gamma);
            object->setData(PPluginDataKind::RealtimeBrightness, &working->brightness);
        }
    }
}

// ---- showing -----------------------------------------------------------------------------

void PSettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    PConfigurationContext *config = hub ? hub->configuration : nullptr;
    // Checked on each showing, so a changed enable_gpu takes effect the next time the page
    // appears.
    effects->setEnabled(config && config->enable_gpu && gpuDisplaySupported());
    readSettings();
    *previous = *working;
    // The colour widgets have their own copy of the display gamma, so it is passed on wherever
    // this page takes over a new one.
    PColorDialog::setDisplayGamma(working->gamma);
    showResolution();
    refreshControls();
    // The page's radio button decides here: the mode it shows is imposed on the render context,
    // not read from it.
    if (hub && hub->renderContext)
        hub->renderContext->setPerformanceMode(performance->isChecked());
    effects->setChecked(working->effects != 0);
}

void PSettingsPage::reload()
{
    // A hidden page can wait, because its next showEvent() reads everything anyway.
    if (isVisible()) {
        QShowEvent event;
        showEvent(&event);
    }
}

// ---- display -----------------------------------------------------------------------------

void PSettingsPage::intensityUpdated()
{
    // For edits made on this page: the control has already changed `working`, so this only passes
    // it on and records it.
    PColorDialog::setDisplayGamma(working->gamma);
    applyChange(int(ORV_RT_SET_DISPLAY));
}

// For values that the render context reports. They go into `working` and `previous` alike and
// applyChange() is left out, so there is no undo step and nothing is sent back to the engine.
// Gamma comes first, brightness second.
void PSettingsPage::intensityUpdated(float gammaValue, float gain)
{
    working->gamma = gammaValue;
    working->brightness = gain;
    brightness->updateValue();
    gamma->updateValue();
    *previous = *working;
    PColorDialog::setDisplayGamma(gammaValue);
}

// ---- resolution --------------------------------------------------------------------------

void PSettingsPage::resolutionChanged(PInput::Action)
{
    if (!hub || !hub->renderContext)
        return;
    // Takes the size that the render context now has. Only the fields are refreshed; posting it
    // again with postResolution() would request a size that is already in force.
    working->width = hub->renderContext->width;
    working->height = hub->renderContext->height;
    showResolution();
}

// Announces the size in `working`. Callers must have made sure that the width is above 0, because
// it is the divisor here.
void PSettingsPage::postResolution()
{
    if (!hub)
        return;
    // The ratio is height over width, the reverse of the usual notation: 1280 x 720 gives 0.5625.
    // resolutionUpdated() relies on this direction.
    hub->aspectRatio = double(working->height) / double(working->width);
    // The main window would otherwise fit the new size to its own window.
    const bool locked = hub->lockResolution;
    hub->lockResolution = true;
    if (hub->inputContext)
        hub->inputContext->trigger(PInput::ChangeResolution, QSize(working->width, working->height));
    // The user's own lock setting must be back before releaseCentralView() tests it; with the
    // temporary lock still on, that call would always return early.
    hub->lockResolution = locked;
    releaseCentralView();
}

// With the resolution unlocked, drops the minimum size of the central view so that it can shrink
// again with its window. A locked resolution keeps the minimum as it is.
void PSettingsPage::releaseCentralView()
{
    if (!hub || hub->lockResolution || !hub->mainWindow)
        return;
    if (QWidget *view = hub->mainWindow->centralView())
        view->setMinimumSize(0, 0);
}

// Uses sender() to learn which field was edited, so it works only as a slot of the two fields; a
// direct call does nothing. editingFinished() also comes when a field merely loses focus, hence
// the comparison with the size in `working`.
void PSettingsPage::resolutionUpdated()
{
    const int typedWidth = widthField->text().toInt();
    const int typedHeight = heightField->text().toInt();
    const bool kept = hub && hub->keepAspectRatio;
    const double aspect = hub ? hub->aspectRatio : 1.0;
    if (sender() == widthField && typedWidth != working->width) {
        // With a kept ratio of 0.5625, a typed width of 1920 gives the height 1920 * 0.5625 =
        // 1080. Without it, the height is taken from the other field.
        working->width = typedWidth;
        working->height = kept ? qRound(double(working->width) * aspect) : typedHeight;
    } else if (sender() == heightField && typedHeight != working->height) {
        // The same relation backwards: a height of 720 gives the width 720 / 0.5625 = 1280. A
        // ratio of 0 cannot be divided by, so then the typed width is used.
        working->height = typedHeight;
        working->width = kept && aspect > 0.0 ? qRound(double(working->height) / aspect) : typedWidth;
    } else {
        return;
    }
    // The computed side is not bound by the fields' minimum of 128 and can round to 0: width 128
    // at a ratio of 0.003 gives 0.384. Such a size must not reach postResolution(), which divides
    // by the width.
    if (working->width <= 0 || working->height <= 0)
        return;
    showResolution();
    postResolution();
}

void PSettingsPage::resolutionPresetAction(QAction *action)
{
    if (!action)
        return;
    const PResolutionPreset *found = nullptr;
    // The menu action carries nothing but its text, so the row is found by name and names must be
    // unique: with two equal ones the later row would win. Separators are skipped because they
    // share a name.
    for (const PResolutionPreset *row = resolutionPresets; !row->name.isEmpty(); ++row)
        if (row->width != -1 && row->name == action->text())
            found = row;
    if (!found)
        return;
    if (found->aspectOnly) {
        // Keeps the width and computes the height: 16:9 at width 1280 gives 9 * 1280 / 16 = 720.
        // The fraction is cut off, not rounded, so width 1000 gives 562 from 562.5.
        working->height = int(double(found->height) * double(working->width) / double(found->width));
    } else {
        working->width = found->width;
        working->height = found->height;
    }
    if (working->width <= 0 || working->height <= 0)
        return;
    showResolution();
    postResolution();
    // Choosing a preset also switches the aspect lock on. By now postResolution() has stored the
    // ratio of the new size in the hub, so that is the ratio later edits keep.
    working->keep_aspect_ratio = 1;
    lockAspect->updateValue();
    if (orvRT_api *api = renderApi())
        api->set_realtime_settings(working.get(), int(ORV_RT_SET_KEEP_ASPECT_RATIO), 0);
    // Brings the hub and the saved default in line as keepAspectUpdated() does, but without
    // triggering ChangeAspectRatio.
    if (hub) {
        hub->keepAspectRatio = true;
        if (hub->configuration)
            hub->configuration->default_keep_aspect_ratio = true;
    }
    releaseCentralView();
}

// The box has already written keep_aspect_ratio; this carries it to the engine, to the hub, whose
// flag resolutionUpdated() obeys, and to the default in the configuration. The action is triggered
// last, so its receivers find the new flag in the hub.
void PSettingsPage::keepAspectUpdated()
{
    if (orvRT_api *api = renderApi())
        api->set_realtime_settings(working.get(), int(ORV_RT_SET_KEEP_ASPECT_RATIO), 0);
    if (!hub)
        return;
    hub->keepAspectRatio = working->keep_aspect_ratio != 0;
    if (hub->configuration)
        hub->configuration->default_keep_aspect_ratio = hub->keepAspectRatio;
    if (hub->inputContext)
        hub->inputContext->trigger(PInput::ChangeAspectRatio);
}

void PSettingsPage::lockResolutionUpdated()
{
    if (orvRT_api *api = renderApi())
        api->set_realtime_settings(working.get(), itemMask, ORV_RT_ITEM_LOCK_RESOLUTION);
    if (!hub)
        return;
    // postResolution() and releaseCentralView() go by this flag in the hub, not by the one in
    // `working`.
    hub->lockResolution = working->lock_resolution != 0;
    if (hub->configuration)
        hub->configuration->default_lock_resolution = hub->lockResolution;
    if (hub->inputContext)
        hub->inputContext->trigger(PInput::ChangeAspectRatio);
}

// ---- quality -----------------------------------------------------------------------------

void PSettingsPage::shadowQualityUpdated()
{
    // The engine has the new value before the render context announces it.
    applyChange(int(ORV_RT_SET_SHADOW_QUALITY));
    if (hub->renderContext)
        hub->renderContext->emitShadowQualityUpdated(working->shadow_quality);
}

void PSettingsPage::rayBounceUpdated()
{
    applyChange(int(ORV_RT_SET_RAY_BOUNCES));
    if (hub->renderContext)
        hub->renderContext->emitRayBounceUpdated(working->ray_bounces);
}

void PSettingsPage::detailedShadowsUpdated()
{
    applyChange(int(ORV_RT_SET_SHARP_SHADOWS));
}

void PSettingsPage::detailedIndirectIlluminationUpdated()
{
    // This is a different signal from the one connected to the bool overload, so the announcement
    // does not lead straight back into this page.
    if (hub->renderContext)
        emit hub->renderContext->globalIlluminationChanged(working->detailed_indirect != 0);
    applyChange(int(ORV_RT_SET_DETAILED_INDIRECT));
}

void PSettingsPage::groundIndirectIlluminationUpdated()
{
    applyChange(int(ORV_RT_SET_GROUND_INDIRECT));
}

// Caustics travel as a single item without a mask bit of their own. applyChange() sends item 0 and
// undo() restores by mask bit, so this change goes to the engine directly.
void PSettingsPage::focusedCausticsUpdated()
{
    if (orvRT_api *api = renderApi())
        api->set_realtime_settings(working.get(), itemMask, ORV_RT_ITEM_FOCUSED_CAUSTICS);
    if (hub->renderContext)
        hub->renderContext->emitCausticsChanged(working->item_value.b != 0);
}

void PSettingsPage::indirectBounceUpdated()
{
    // Sent through a separate struct for the same reason as in readSettings(): item_value in
    // `working` belongs to the caustics box.
    orvRT_settings scratch{};
    scratch.item_value.i = indirectBounces;
    if (orvRT_api *api = renderApi())
        api->set_realtime_settings(&scratch, itemMask, ORV_RT_ITEM_INDIRECT_BOUNCES);
}

void PSettingsPage::sepiaUpdated()
{
    applyChange(int(ORV_RT_SET_SEPIA));
}

void PSettingsPage::effectUpdated()
{
    // The group box is not bound to `working`, so its state is copied by hand. The check mark and
    // the three sliders share one mask bit, so undoing any one of them restores all four fields.
    working->effects = effects->isChecked() ? 1 : 0;
    applyChange(int(ORV_RT_SET_EFFECTS));
}

// Both radio buttons end here, and the state of the performance button alone decides. The bold
// type and the enabled controls are not touched; they follow in performanceModeUpdated() when the
// render context reports the change.
void PSettingsPage::qualityUpdated()
{
    if (!hub || !hub->renderContext)
        return;
    hub->renderContext->setPerformanceMode(performance->isChecked());
}

void PSettingsPage::setQualityShown(bool on)
{
    performance->setChecked(on);
    quality->setChecked(!on);
    setBold(performance, on);
    setBold(quality, !on);
}

// Reads the quality values back instead of computing them, so the controls show what the engine
// uses in the new mode. applyChange() is not called, so the switch itself adds no undo step.
void PSettingsPage::performanceModeUpdated(bool on)
{
    setQualityShown(on);
    if (orvRT_api *api = renderApi()) {
        api->get_realtime_settings(working.get(), qualityMask, 0);
        api->get_realtime_settings(working.get(), itemMask, ORV_RT_ITEM_FOCUSED_CAUSTICS);
    }
    for (PCheckBox *box : {groundIllumination, globalIllumination, selfShadows, caustics})
        box->updateValue();
    rayBounces->updateValue();
    shadowQuality->updateValue();
    // In performance mode these controls only display values; quality mode makes them editable
    // again.
    for (QWidget *control : std::initializer_list<QWidget *>{rayBounces, shadowQuality, selfShadows,
                                                             globalIllumination, groundIllumination, caustics})
        control->setEnabled(!on);
}

// Unlike the reported gamma and brightness, a change reported here does go through applyChange(),
// so it becomes an undo step and is sent to the engine. sharpShadowsUpdated() works the same way.
void PSettingsPage::detailedIndirectIlluminationUpdated(bool on)
{
    working->detailed_indirect = on ? 1 : 0;
    globalIllumination->updateValue();
    applyChange(int(ORV_RT_SET_DETAILED_INDIRECT));
}

void PSettingsPage::sharpShadowsUpdated(bool on)
{
    working->sharp_shadows = on ? 1 : 0;
    selfShadows->updateValue();
    applyChange(int(ORV_RT_SET_SHARP_SHADOWS));
}

void PSettingsPage::onAdvancedVisibility(bool open)
{
    // The constructor reads this key to restore the expanded state.
    QSettings().setValue(QLatin1String(advancedKey), open);
}

// ---- undo --------------------------------------------------------------------------------

void PSettingsPage::undo(PInput::Action, PUndo_elem *element)
{
    // The element holds the complete earlier struct, including fields such as width that change
    // without an undo step. Only the fields named by the mask are copied, since taking all of them
    // would bring back an outdated size.
    if (element && element->type == PUndo::SettingsChange) {
        const std::uint32_t m = std::uint32_t(element->mask);
        const orvRT_settings &s = element->settings;
        if (m & ORV_RT_SET_DISPLAY) {
            working->brightness = s.brightness;
            working->gamma = s.gamma;
            brightness->updateValue();
            gamma->updateValue();
            PColorDialog::setDisplayGamma(working->gamma);
        }
        if (m & ORV_RT_SET_SHADOW_QUALITY) {
            working->shadow_quality = s.shadow_quality;
            shadowQuality->updateValue();
        }
        if (m & ORV_RT_SET_RAY_BOUNCES) {
            working->ray_bounces = s.ray_bounces;
            rayBounces->updateValue();
        }
        if (m & ORV_RT_SET_SHARP_SHADOWS) {
            working->sharp_shadows = s.sharp_shadows;
            selfShadows->updateValue();
        }
        if (m & ORV_RT_SET_DETAILED_INDIRECT) {
            working->detailed_indirect = s.detailed_indirect;
            globalIllumination->updateValue();
        }
        if (m & ORV_RT_SET_GROUND_INDIRECT) {
            working->ground_indirect = s.ground_indirect;
            groundIllumination->updateValue();
        }
        if (m & ORV_RT_SET_KEEP_ASPECT_RATIO) {
            // The box only: the shared flag follows the box's own edits.
            working->keep_aspect_ratio = s.keep_aspect_ratio;
            lockAspect->updateValue();
        }
        // One bit stands for all four effect fields, matching effectUpdated().
        if (m & ORV_RT_SET_EFFECTS) {
            working->bloom_intensity = s.bloom_intensity;
            working->bloom_radius = s.bloom_radius;
            working->vignetting_intensity = s.vignetting_intensity;
            working->effects = s.effects;
            effects->setChecked(s.effects != 0);
            bloomIntensity->updateValue();
            bloomRadius->updateValue();
            vignetting->updateValue();
        }
    }
    *previous = *working;
}
