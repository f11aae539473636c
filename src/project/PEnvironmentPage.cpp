/*
 * Edits the engine's lighting, background and ground settings and follows changes made elsewhere.
 * initialise() reads the settings into *working, where sliders and check boxes write directly;
 * applyChange() records *previous for undo, sends the fields named by a bit mask and makes
 * *working the new *previous. Brightness, rotation and image files go through the render context
 * instead. Its announcements, and undo steps, come back through slots that refresh *working and
 * the controls. Live images from an HDR plug-in are copied on the emitting thread, cross over in
 * PHdrPluginReceiver and reach the engine through the bridge.
 */
#include "project/PEnvironmentPage.h"

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PPixmapCache.h"
#include "PRenderContext.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "library/PImageLibrary.h"
#include "library/PImageLibraryData.h"
#include "main_window.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "plugins/PPluginInterface.h"
#include "project/PHdrImageBridge.h"
#include "project/PLabel.h"
#include "project/scrolled_column.h"
#include "realtime/PRealtimeContext.h"
#include "widgets/PCheckBox.h"
#include "widgets/PColorDialog.h"
#include "widgets/PColorWidget.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PExpandableWidget.h"
#include "widgets/QtThumbWheel.h"

#include <orv/orvrender.h>

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMutex>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {
// The constructor reads this setting and onAdvancedVisibility() writes it, so the section opens as
// it was left.
const char *const advancedKey = "PEnvironmentPage.ShowAdvanced";
// The bits of the fields that initialise() asks the engine for. A field added to the page needs
// its bit here too, or its control would start from the default in orvRT_settings{}.
constexpr int showMask = 0xC8A0FF6;
// The three background choices are held in this pair of flags: lighting is environment 1 and
// backplate 0, plain colour is 0 and 0, a backplate is 0 and 1. Sending both bits together lets
// one undo step restore the whole choice.
constexpr int backgroundMask = int(ORV_RT_SET_ENVIRONMENT_VISIBLE | ORV_RT_SET_BACKPLATE_VISIBLE);
// The largest live image taken from a plug-in: larger sizes are lies or overflow.
constexpr qint64 maxLivePixels = qint64(1) << 26;

// Gives a check box a bool view of a byte in the settings, so that its value lands in *working
// without a copy step in the slot.
bool *flagOf(std::uint8_t &byte)
{
    // The engine writes these bytes as 0 or 1 only.
    return reinterpret_cast<bool *>(&byte);
}

// Turns native separators into slashes before QFileInfo splits the path; on Windows,
// C:\maps\sky.hdr gives sky.hdr.
QString fileNameOf(const QString &path)
{
    return QFileInfo(QDir::fromNativeSeparators(path)).fileName();
}

// The button has no parent yet; the caller must put it into a layout, which hands it to a widget
// that deletes it.
QToolButton *smallButton(const QString &icon, const QString &tip)
{
    auto *b = new QToolButton;
    b->setAutoRaise(true);
    b->setFixedWidth(20);
    b->setIcon(QIcon(icon));
    b->setToolTip(tip);
    return b;
}

// The growing byte buffer of the float preview, kept for the life of the program.
std::vector<unsigned char> &previewBuffer()
{
    // Grows to the largest preview seen and is not shrunk, so live frames of one size need no new
    // allocation. previewFromFloatPixels() overwrites it on each call, so nothing may keep a
    // pointer into it between frames.
    static std::vector<unsigned char> buffer;
    return buffer;
}

// Returned by reference because onHDRPluginUpdate() both raises it and passes its address to the
// bridge as the key of a new image.
int &imageNameCounter()
{
    static int counter = 0;
    return counter;
}
} // namespace

// Takes a plug-in's live image on the plug-in's own thread: the pixels are copied at once
// (the plug-in may reuse or free its array as soon as the signal returns) and the newest
// copy is handed to the page queued. A copy not yet taken by the page is replaced by a newer
// one, so a fast plug-in cannot pile up frames.
class PHdrPluginReceiver : public QObject
{
public:
    // Being a child of the page, it lives in the page's thread and is deleted with the page; calls
    // still queued for it are then dropped by Qt.
    explicit PHdrPluginReceiver(PEnvironmentPage *page) : QObject(page), page(page) {}

    // Runs on the thread that emits the plug-in's signal. It touches the page's side through the
    // mutex and a queued call alone, so no widget is used from here.
    void take(int w, int h, float *data, bool deleteAfter)
    {
        // The product is taken in 64 bits, since two int sides can overflow an int. 8192 x 8192 is
        // exactly the limit and still passes; 8193 x 8192 is refused. The buffer holds three
        // floats per pixel.
        const bool fits = data && w > 0 && h > 0 && qint64(w) * h <= maxLivePixels;
        std::vector<float> copy;
        if (fits)
            copy.assign(data, data + std::size_t(w) * std::size_t(h) * 3);
        // Done after the copy and before the refusal returns, so a handed-over array is freed for
        // a refused image too. The array must come from new[].
        if (deleteAfter)
            delete[] data;
        if (!fits) {
            qWarning("Environment plug-in image of %d x %d refused", w, h);
            return;
        }
        bool queued;
        {
            QMutexLocker lock(&mutex);
            // Swapping keeps the time under the lock short: an older frame that was not collected
            // ends up in copy and is freed after the lock is released.
            pending.swap(copy);
            width = w;
            height = h;
            // waiting says that a deliver() call is already on its way. If frames A and B arrive
            // before the page gets to run, A queues the call, B finds waiting true and just
            // replaces the pixels, and the single deliver() shows B.
            queued = waiting;
            waiting = true;
        }
        if (!queued)
            QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
    }

private:
    // Runs in the page's thread. Clearing waiting under the same lock that takes the frame means
    // that a frame arriving afterwards queues a new call, so it cannot be left lying in pending.
    void deliver()
    {
        std::vector<float> frame;
        int w, h;
        {
            QMutexLocker lock(&mutex);
            frame.swap(pending);
            w = width;
            h = height;
            waiting = false;
        }
        // The pixels belong to the local vector, hence false for deleteAfter: the page must not
        // free them, and it must be done with them when the call returns.
        if (!frame.empty())
            page->onHDRPluginUpdate(w, h, frame.data(), false);
    }

    PEnvironmentPage *page;
    QMutex mutex;
    std::vector<float> pending;
    int width = 0, height = 0;
    bool waiting = false;
};

// Builds the controls first and connects them afterwards, so setting them up does not run the
// slots that write to the engine. Values are not loaded here; that waits for initialise(), when
// the page is shown. The three settings objects are allocated once and later overwritten in place.
PEnvironmentPage::PEnvironmentPage(PContext *context, QWidget *parent)
    : QWidget(parent), hub(context), working(std::make_unique<orvRT_settings>()),
      previous(std::make_unique<orvRT_settings>()), launch(std::make_unique<orvRT_settings>())
{
    receiver = new PHdrPluginReceiver(this);

    QVBoxLayout *column = scrolledColumn(this);

    // ---- Lighting
    auto *lighting = new QGroupBox(tr("Lighting"));
    auto *lightingLayout = new QVBoxLayout(lighting);
    hdri = new QToolButton;
    hdri->setText(tr("Edit") + QStringLiteral(" ") + tr("HDRI"));
    hdri->setIconSize(QSize(128, 64));
    // A transparent placeholder of the icon's size, so the button has its full height before the
    // first thumbnail arrives.
    QPixmap empty(128, 64);
    empty.fill(Qt::transparent);
    hdri->setIcon(QIcon(empty));
    hdri->setToolTip(tr("Edit or Create New Environment"));
    lightingLayout->addWidget(hdri, 0, Qt::AlignHCenter);

    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(0);
    nameRow->addWidget(new QLabel(tr("Environment:")));
    nameRow->addSpacing(2);
    environmentName = new QLineEdit;
    environmentName->setReadOnly(true);
    environmentName->setMinimumWidth(80);
    nameRow->addWidget(environmentName, 1);
    QToolButton *load = smallButton(QStringLiteral(":ui/project/load.png"), tr("Load Environment"));
    QToolButton *refresh = smallButton(QStringLiteral(":ui/project/refresh.png"), tr("Reload Environment"));
    nameRow->addWidget(load);
    nameRow->addWidget(refresh);
    lightingLayout->addLayout(nameRow);

    // Contrast is typed within 0..2: beyond 2 the gamma formula has no real value.
    contrastEdit = new PDoubleSliderEdit(tr("Contrast"), 0.0, 2.0, &contrast, 0.0f, 2.0f, nullptr);
    // This control and others below hold pointers to fields of *working. The object must therefore
    // stay at its address: initialise() and undo() assign to its contents and do not replace the
    // pointer. The contrast slider is bound to the page's own contrast member, because the engine
    // stores a gamma value and not a contrast.
    brightnessEdit =
        new PDoubleSliderEdit(tr("Brightness"), 0.0, 5.0, &working->environment_brightness, -FLT_MAX, FLT_MAX, nullptr);
    // The engine keeps the size within 5..100000; the field shows only sizes it uses.
    sizeEdit = new PDoubleSliderEdit(tr("Size"), 5.0, 100.0, &working->environment_size, 5.0f, 100000.0f, nullptr);
    sizeEdit->setAdaptiveRange(true, true);
    heightEdit = new PDoubleSliderEdit(tr("Height"), -0.5, 0.5, &working->environment_height, -0.5f, 0.5f, nullptr);
    for (PDoubleSliderEdit *row : {contrastEdit, brightnessEdit, sizeEdit, heightEdit})
        lightingLayout->addWidget(row);

    auto *rotationRow = new QHBoxLayout;
    rotationRow->addWidget(new QLabel(tr("Rotation:")));
    // The wheel counts half degrees: 0 to 720 stands for 0 to 360 degrees. Code that moves it
    // passes twice the angle, and code that reads it halves the value.
    wheel = new QtThumbWheel(0, 720, 1, 0, Qt::Horizontal);
    wheel->setWrapsAround(true);
    wheel->setLimitedDrag(false);
    wheel->setTransmissionRatio(2.0);
    wheel->setMinimumWidth(100);
    wheel->setFixedHeight(18);
    // Bound to shown, the angle on display, which may run ahead of committed during a drag.
    angle = new PDoubleEdit(nullptr, 0.0, 360.0, &shown);
    rotationRow->addWidget(wheel, 1);
    rotationRow->addWidget(angle, 1);
    lightingLayout->addLayout(rotationRow);
    column->addWidget(lighting);

    // ---- Background
    auto *background = new QGroupBox(tr("Background"));
    auto *backgroundLayout = new QVBoxLayout(background);
    lightingRadio = new QRadioButton(tr("Lighting Environment"));
    colorRadio = new QRadioButton(tr("Color"));
    backplateRadio = new QRadioButton(tr("Backplate Image"));
    auto *group = new QButtonGroup(this);
    for (QRadioButton *b : {lightingRadio, colorRadio, backplateRadio})
        group->addButton(b);
    backgroundColor = new PColorWidget(QSize(64, 24), Qt::white);
    backgroundColor->hide();
    backgroundLayout->addWidget(lightingRadio);
    backgroundLayout->addWidget(colorRadio);
    backgroundLayout->addWidget(backgroundColor);
    backgroundLayout->addWidget(backplateRadio);
    backplateRow = new QWidget;
    auto *plateRow = new QHBoxLayout(backplateRow);
    plateRow->setContentsMargins(0, 0, 0, 0);
    plateRow->setSpacing(0);
    backplateName = new QLineEdit;
    backplateName->setReadOnly(true);
    QToolButton *plateLoad = smallButton(QStringLiteral(":ui/project/load.png"), tr("Load Backplate"));
    QToolButton *plateReload = smallButton(QStringLiteral(":/ui/project/refresh.png"), tr("Reload Backplate"));
    QToolButton *plateClear = smallButton(QStringLiteral(":ui/project/delete.png"), tr("Clear Backplate"));
    plateRow->addWidget(backplateName, 1);
    plateRow->addWidget(plateLoad);
    plateRow->addWidget(plateReload);
    plateRow->addWidget(plateClear);
    backplateRow->hide();
    backgroundLayout->addWidget(backplateRow);
    backplateLabel = new PLabel;
    backplateLabel->setAlignment(Qt::AlignCenter);
    backplateLabel->hide();
    backgroundLayout->addWidget(backplateLabel);
    adjustBrightness = new PCheckBox(tr("Adjust Brightness"), flagOf(working->adjust_backplate));
    adjustBrightness->hide();
    backgroundLayout->addWidget(adjustBrightness, 0, Qt::AlignHCenter);
    column->addWidget(background);

    // ---- Ground
    auto *ground = new QGroupBox(tr("Ground"));
    auto *groundLayout = new QVBoxLayout(ground);
    groundShadows = new PCheckBox(tr("Ground Shadows"), flagOf(working->ground_shadows));
    groundReflections = new PCheckBox(tr("Ground Reflections"), flagOf(working->ground_reflections));
    groundLayout->addWidget(groundShadows);
    groundLayout->addWidget(groundReflections);
    advanced = new PExpandableWidget(tr("Advanced"));
    auto *shadowRow = new QHBoxLayout;
    shadowRow->addWidget(new QLabel(tr("Shadow Color")));
    shadowColor = new PColorWidget(QSize(64, 24), Qt::white);
    shadowRow->addWidget(shadowColor, 0, Qt::AlignLeft);
    shadowRow->addStretch();
    advanced->addLayout(shadowRow);
    flattenGround = new PCheckBox(tr("Flatten Ground"), flagOf(working->flatten_ground));
    // Bound to the hub's flag and not to *working, so the grid takes no part in applyChange() or
    // in the settings undo.
    groundGrid = new PCheckBox(tr("Ground Grid"), &hub->showGroundGrid);
    groundSizeEdit = new PDoubleSliderEdit(tr("Ground Size"), 5.0, 100.0, &working->ground_size, 1.0f, 1000000.0f, nullptr);
    groundSizeEdit->setAdaptiveRange(true, true);
    advanced->addWidget(flattenGround);
    advanced->addWidget(groundGrid);
    advanced->addWidget(groundSizeEdit);
    // Comes before the visible signal is connected, so restoring the stored state does not write
    // the setting again.
    advanced->setExpanded(QSettings().value(QLatin1String(advancedKey), false).toBool());
    groundLayout->addWidget(advanced);
    column->addWidget(ground);
    column->addStretch();

    // ---- connections of the controls
    connect(hdri, &QToolButton::clicked, this, &PEnvironmentPage::editPopupMenu);
    connect(load, &QToolButton::clicked, this, &PEnvironmentPage::loadEnvironment);
    connect(refresh, &QToolButton::clicked, this, &PEnvironmentPage::reloadEnvironment);
    connect(contrastEdit, &PDoubleSliderEdit::valueUpdated, this, &PEnvironmentPage::updateGamma);
    connect(brightnessEdit, &PDoubleSliderEdit::valueUpdated, this, &PEnvironmentPage::updateBrightness);
    connect(sizeEdit, &PDoubleSliderEdit::valueUpdated, this, &PEnvironmentPage::updateSize);
    connect(heightEdit, &PDoubleSliderEdit::valueUpdated, this, &PEnvironmentPage::updateHeight);
    // Moving the wheel gives previews; releasing it, or finishing an edit in the angle field,
    // commits the rotation.
    connect(wheel, &QtThumbWheel::valueChanged, this, &PEnvironmentPage::updateRotationDynamic);
    connect(wheel, &QtThumbWheel::sliderReleased, this, &PEnvironmentPage::updateRotation);
    connect(angle, &PDoubleEdit::valueUpdated, this, &PEnvironmentPage::updateRotation);
    // The radio buttons are connected by clicked, which setChecked() does not emit. Code can
    // therefore move the choice to match the engine without sending a change back or adding an
    // undo step; where the slot's work is wanted as well, it has to be called by hand.
    connect(lightingRadio, &QRadioButton::clicked, this, &PEnvironmentPage::updateLightingEnvironment);
    connect(colorRadio, &QRadioButton::clicked, this, &PEnvironmentPage::updateColor);
    connect(backplateRadio, &QRadioButton::clicked, this, &PEnvironmentPage::updateBackplateImage);
    connect(backgroundColor, qOverload<const QColor &>(&PColorWidget::colorUpdated), this,
            &PEnvironmentPage::setBackgroundColor);
    connect(plateLoad, &QToolButton::clicked, this, &PEnvironmentPage::loadBackplate);
    connect(plateReload, &QToolButton::clicked, this, &PEnvironmentPage::refreshBackplate);
    connect(plateClear, &QToolButton::clicked, this, &PEnvironmentPage::clearBackplate);
    connect(backplateLabel, &PLabel::click, this, &PEnvironmentPage::loadBackplate);
    connect(adjustBrightness, &PCheckBox::valueUpdated, this, &PEnvironmentPage::adjustBackplateBrightness);
    connect(groundShadows, &PCheckBox::valueUpdated, this, &PEnvironmentPage::updateGroundShadows);
    connect(groundReflections, &PCheckBox::valueUpdated, this, &PEnvironmentPage::updateGroundReflections);
    connect(advanced, &PExpandableWidget::visible, this, &PEnvironmentPage::onAdvancedVisibility);
    connect(shadowColor, qOverload<const QColor &>(&PColorWidget::colorUpdated), this,
            &PEnvironmentPage::setShadowColor);
    connect(flattenGround, &PCheckBox::valueUpdated, this, &PEnvironmentPage::updateGroundFlatten);
    connect(groundSizeEdit, &PDoubleSliderEdit::valueUpdated, this, &PEnvironmentPage::updateGroundSize);

    // ---- the render context, the cameras and the action bus
    if (PRenderContext *render = hub->renderContext) {
        connect(render, &PRenderContext::firstFrameRendered, this, &PEnvironmentPage::reload);
        connect(render, &PRenderContext::environmentImageChanged, this, &PEnvironmentPage::environmentImageUpdated);
        connect(render, &PRenderContext::performanceModeChanged, this, &PEnvironmentPage::performanceModeUpdated);
        connectRotationAnnouncements(true);
        connect(render, &PRenderContext::environmentImageBrightnessChanged, this,
                &PEnvironmentPage::brightnessUpdated);
        connect(render, &PRenderContext::environmentImageVisibilityChanged, this,
                &PEnvironmentPage::updateEnvironmentVisibility);
        connect(render, &PRenderContext::flattenGroundChanged, this, &PEnvironmentPage::updateFlattenGround);
        connect(render, &PRenderContext::backplateChanged, this,
                qOverload<QString>(&PEnvironmentPage::delayUpdateBackplate));
        connect(render, &PRenderContext::backplateVisibilityChanged, this,
                &PEnvironmentPage::backplateVisibilityUpdated);
        // The bridge's image belongs to the render API that goes now.
        connect(render, &PRenderContext::apiShutdown, this, &PEnvironmentPage::dropBridge);
    }
    if (hub->cameraContext)
        connect(hub->cameraContext, &PCameraContext::newCamera, this, &PEnvironmentPage::cameraSelectionChanged);
    if (hub->inputContext)
        hub->inputContext->connectAction(PInput::UndoApplied, this, "undo");
}

// Ends the subscription made at the end of the constructor. The two library items and the bridge
// are plain pointers owned by the page, so they are deleted here; the widgets and the receiver go
// with Qt's parent chain.
PEnvironmentPage::~PEnvironmentPage()
{
    if (hub->inputContext)
        hub->inputContext->disconnectAction(PInput::UndoApplied, this, "undo");
    delete environmentItem;
    delete backplateItem;
    delete bridge;
}

// ---- helpers -----------------------------------------------------------------------------

float PEnvironmentPage::gammaFromContrast(float value)
{
    // Written as a negated test so that NaN, for which each comparison is false, becomes 0 as
    // well.
    if (!(value >= 0.0f))
        value = 0.0f;
    value = std::min(value, 2.0f);
    // The curve falls from about 3.33 at contrast 0 through 1.0 at contrast 1 to 0.5 at contrast
    // 2. At 1, for example, pow(1, 2.5) * 0.5 + 0.5 = 1, so the middle of the slider leaves the
    // gamma neutral.
    return std::pow(2.0f - value, 2.5f) * 0.5f + 0.5f;
}

float PEnvironmentPage::contrastFromGamma(float gamma)
{
    // The inverse of gammaFromContrast(); the exponent 0.4 is 1 / 2.5. Gamma 1 gives 2 - pow(1,
    // 0.4) = 1. The engine may hold a gamma the curve cannot reach, so it is first limited to the
    // curve's range: 0.3 is raised to 0.5 and shown as contrast 2. The limit also keeps the base
    // of pow() from going negative.
    const float highest = gammaFromContrast(0.0f);
    if (!(gamma >= 0.5f))
        gamma = 0.5f;
    gamma = std::min(gamma, highest);
    return std::clamp(2.0f - std::pow((gamma - 0.5f) * 2.0f, 0.4f), 0.0f, 2.0f);
}

void PEnvironmentPage::floatPixelsToBgra(const float *pixels, int width, int height, unsigned char *out)
{
    // Takes three floats per pixel and writes four bytes, so out needs width * height * 4 bytes.
    // Values are cut off and not rounded: the pixel (0.5, 1.0, 2.0) becomes 127, 255 and 255 and
    // is stored as 255, 255, 127, 255 in the order blue, green, red, alpha.
    const std::size_t count = std::size_t(width) * std::size_t(height);
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            const float v = pixels[3 * i + c] * 255.0f;
            // NaN fails the first test and gives 0.
            const unsigned char b = v > 0.0f ? (v < 255.0f ? static_cast<unsigned char>(v) : 255) : 0;
            // Channel 0, red, goes to offset 2 and channel 2, blue, to offset 0: the byte order of
            // a 32-bit ARGB value on a little-endian machine, which previewFromFloatPixels()
            // relies on.
            out[4 * i + 2 - c] = b;
        }
        out[4 * i + 3] = 255;
    }
}

// Null while there is no render context or no engine. A non-null result therefore also proves that
// hub->renderContext can be used, and callers below depend on that.
orvRT_api *PEnvironmentPage::renderApi() const
{
    return hub->renderContext ? hub->renderContext->generalApi : nullptr;
}

// The control has changed *working already, so the old values survive in *previous alone and must
// go into the undo element before that copy is renewed. If shadows go from 1 to 0, the element
// gets ground_shadows 1 with the shadows bit, the engine gets 0, and *previous then holds 0 for
// the next edit. Without an engine nothing is recorded or sent.
void PEnvironmentPage::applyChange(int mask)
{
    orvRT_api *api = renderApi();
    if (!api)
        return;
    if (hub->undo) {
        PUndo_elem *element = hub->undo->push(PUndo::SettingsChange, mask, nullptr);
        element->mask = mask;
        // The whole struct is stored, but undo() reads back just the fields whose bits are in the
        // mask.
        element->settings = *previous;
    }
    api->set_realtime_settings(working.get(), mask, 0);
    *previous = *working;
    hub->renderContext->emitEnvironmentSettingsUpdated();
}

// An empty name or an existing file is returned as it is. Otherwise orv_fpath() is asked for a
// full path, and if it finds none the name comes back unchanged, so the result is not proof that
// the file exists.
QString PEnvironmentPage::resolveEnvironmentPath(const QString &name) const
{
    if (name.isEmpty() || QFileInfo::exists(name))
        return name;
    char buffer[2048];
    if (orv_fpath(name.toUtf8().constData(), buffer, int(sizeof buffer)))
        return QString::fromUtf8(buffer);
    return name;
}

// A separate helper because updateRotation() switches this one connection off and on around its
// own commit. UniqueConnection keeps a repeated switch-on from delivering the angle twice.
void PEnvironmentPage::connectRotationAnnouncements(bool on)
{
    if (!hub->renderContext)
        return;
    if (on)
        connect(hub->renderContext, &PRenderContext::environmentRotationUpdated, this,
                &PEnvironmentPage::environmentPositionUpdated, Qt::UniqueConnection);
    else
        disconnect(hub->renderContext, &PRenderContext::environmentRotationUpdated, this,
                   &PEnvironmentPage::environmentPositionUpdated);
}

// ---- showing -----------------------------------------------------------------------------

void PEnvironmentPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (PPluginContext *host = hub->pluginContext) {
        host->loadPlugins();
        // The caption appears under the icon when there is an environment plug-in to edit with;
        // otherwise the button is a plain thumbnail. This is asked on each show, as the set of
        // plug-ins may have changed.
        const bool offered = !host->pluginsOfType(PPluginTypeEnvironment, true).isEmpty();
        hdri->setToolButtonStyle(offered ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    }
    // Stays false while there is no engine, so a later show tries again; reload() resets it to
    // force a fresh read.
    if (!initialised)
        initialise();
}

// The backplate wins when both flags are set. This moves the radio buttons alone; callers follow
// up with updateBackgroundControls() for the rows beneath them.
void PEnvironmentPage::showBackgroundMode()
{
    if (working->backplate_visible)
        backplateRadio->setChecked(true);
    else if (working->environment_visible)
        lightingRadio->setChecked(true);
    else
        colorRadio->setChecked(true);
}

void PEnvironmentPage::updateBackgroundControls()
{
    backgroundColor->setVisible(colorRadio->isChecked());
    const bool plate = backplateRadio->isChecked();
    backplateRow->setVisible(plate);
    adjustBrightness->setVisible(plate);
    // The thumbnail needs a library item as well as the backplate choice; without an item there is
    // no picture to show.
    backplateLabel->setVisible(plate && backplateItem);
}

void PEnvironmentPage::initialise()
{
    // Done before the engine is tested, so the bridge is gone even if there is no engine to read
    // from.
    dropBridge();
    orvRT_api *api = renderApi();
    if (!api)
        return;
    *working = orvRT_settings{};
    // *working was reset just before, so fields the engine does not fill hold defaults and not
    // values from an earlier read. The contents are replaced in place, which keeps the controls'
    // pointers valid.
    api->get_realtime_settings(working.get(), showMask, 0);
    // The rotation is not part of the settings struct; it comes from the render context. With
    // shown equal to committed, the first preview starts from a difference of zero.
    shown = committed = hub->renderContext->environmentRotation();
    *previous = *working;

    groundShadows->updateValue();
    groundReflections->updateValue();
    flattenGround->updateValue();
    showBackgroundMode();
    // A visible backplate without a reported name cannot be shown, so the choice then falls back
    // to the lighting or the colour button.
    const char *plate = working->backplate_visible ? api->get_backplate_image() : nullptr;
    if (plate && *plate) {
        backplateUpdated(QString::fromUtf8(plate));
    } else {
        backplateName->clear();
        if (working->environment_visible)
            lightingRadio->setChecked(true);
        else
            colorRadio->setChecked(true);
    }
    backgroundColor->setColor(QColor::fromRgbF(working->background_colour[0], working->background_colour[1],
                                               working->background_colour[2], 1.0f));
    updateBackgroundControls();
    adjustBrightness->updateValue();
    refreshControls();
    groundGrid->updateValue();
    {
        // Blocked because a wheel change runs updateRotationDynamic(), which would send a preview
        // to the engine while the page is merely being filled. The shown angle keeps its exact
        // value: 45.3 puts the wheel at 90, while the field still says 45.3.
        const QSignalBlocker block(wheel);
        wheel->setValue(int(2.0f * shown));
    }
    angle->updateValue();
    shadowColor->setColor(
        QColor::fromRgbF(working->shadow_colour[0], working->shadow_colour[1], working->shadow_colour[2], 1.0f));
    const char *image = api->get_environment_image();
    // The thumbnail is loaded 100 ms later, so the page can appear before the library reads the
    // image. The timer is tied to the page and does not fire once the page is deleted.
    if (image && *image)
        QTimer::singleShot(100, this, &PEnvironmentPage::delayLoadEnvironmentImage);
    initialised = true;
}

void PEnvironmentPage::refreshControls()
{
    // Has to be worked out before the rows are refreshed, since the contrast row reads this member
    // and not the gamma.
    contrast = contrastFromGamma(working->environment_gamma);
    for (PDoubleSliderEdit *row : {contrastEdit, brightnessEdit, heightEdit, sizeEdit, groundSizeEdit})
        row->updateValue();
}

// A hidden page is just marked as out of date and reads the settings on its next show.
void PEnvironmentPage::reload()
{
    initialised = false;
    if (isVisible())
        initialise();
}

void PEnvironmentPage::cameraSelectionChanged()
{
    // Waits for the engine first, so that the settings read by reload() include changes that were
    // still pending.
    if (orvRT_api *api = renderApi())
        api->sync();
    reload();
}

// ---- environment image -------------------------------------------------------------------

void PEnvironmentPage::environmentImageUpdated(QString name)
{
    // Reached from the render context's signal, from the delayed first load and from undo(). An
    // image whose name contains hdri_internal has no file name worth showing, so the previous name
    // stays, and the plug-ins are not told of it.
    const QString p = QDir::toNativeSeparators(name);
    const bool internal = p.contains(QLatin1String("hdri_internal"));
    if (!internal) {
        environmentName->setText(fileNameOf(p));
        environmentName->setToolTip(QString());
        environmentName->setCursorPosition(0);
    }
    // Comes after the name is set, because the preview's tooltip is built from the text of the
    // name field.
    loadEnvironmentPreview(p);
    // While pluginFileUpdate is set, the new file came from a plug-in and must not be handed back
    // to it.
    if (internal || pluginFileUpdate)
        return;
    for (PPlugin *plugin : readyEnvironmentPlugins()) {
        PPluginInterface *object = plugin->instance();
        if (!object)
            continue;
        // The plug-in is cut off while it takes the file, so signals it emits in response do not
        // return as new live images or files. connectPlugin() restores the link afterwards.
        disconnectPlugin(object);
        // Kept in a member because the plug-in receives its address and may read it after the
        // call.
        lastPluginPath = p;
        object->setData(PPluginDataKind::NewEnvironmentFile, &lastPluginPath);
        connectPlugin(plugin, object);
    }
}

void PEnvironmentPage::loadEnvironmentPreview(const QString &path)
{
    // The page owns the item. The pointer is cleared at once, so an early return below does not
    // leave it pointing to a deleted object.
    delete environmentItem;
    environmentItem = nullptr;
    if (!hub->environmentLibrary)
        return;
    environmentItem = hub->environmentLibrary->itemForFile(path);
    if (!environmentItem)
        return;
    setEnvironmentPreview(environmentItem->displayThumbnail(working->environment_gamma, working->environment_brightness));
    environmentName->setToolTip(QDir::toNativeSeparators(environmentItem->path()));
}

// Used after a gamma or brightness change: the item makes a new thumbnail with both values
// applied, without another library lookup.
void PEnvironmentPage::redrawEnvironmentPreview()
{
    if (environmentItem)
        setEnvironmentPreview(environmentItem->displayThumbnail(working->environment_gamma, working->environment_brightness));
}

void PEnvironmentPage::setEnvironmentPreview(const QPixmap &pixmap)
{
    // Scaled to fit within 128 x 200 with the proportions kept, so a 1024 x 512 panorama becomes
    // 128 x 64. The full pixmap goes to the cache for the tooltip, whose img source names the same
    // key; the two strings must change together.
    hdri->setIcon(QIcon(pixmap.scaled(128, 200, Qt::KeepAspectRatio, Qt::FastTransformation)));
    if (hub->pixmapCache)
        hub->pixmapCache->insert(QStringLiteral("environment_preview"), pixmap);
    QString tip = QStringLiteral("<center><br><img src='PCACHE:environment_preview'/><br><b>") +
                  environmentName->text() + QStringLiteral("</b>");
    if (environmentItem && environmentItem->imageSize.width() > 0 && environmentItem->imageSize.height() > 0)
        tip += QStringLiteral("<br>%1 x %2").arg(environmentItem->imageSize.width()).arg(environmentItem->imageSize.height());
    tip += QStringLiteral("<br></center>");
    hdri->setToolTip(tip);
}

void PEnvironmentPage::delayLoadEnvironmentImage()
{
    // The engine is looked up again, as it may have gone or changed its image since the timer was
    // started.
    orvRT_api *api = renderApi();
    const char *name = api ? api->get_environment_image() : nullptr;
    if (name && *name)
        environmentImageUpdated(QString::fromUtf8(name));
}

void PEnvironmentPage::loadEnvironment()
{
    PConfigurationContext *config = hub->configuration;
    hub->fileDialogOpen = true;
    const QString file = PModalDialogs::getOpenFileName(this, tr("Open Environment"),
                                                        config ? config->last_environment : QString(),
                                                        hub->environmentFilter);
    hub->fileDialogOpen = false;
    if (file.isEmpty())
        return;
    if (config)
        config->last_environment = QFileInfo(file).absolutePath();
    // The page's name and preview are not touched here; environmentImageUpdated() brings them up
    // to date when the render context announces the image.
    hub->renderContext->loadEnvironment(file, false);
}

void PEnvironmentPage::reloadEnvironment()
{
    if (PPluginContext *host = hub->pluginContext) {
        for (PPlugin *plugin : host->pluginsOfType(15, true)) {
            // The list may hold other types of plug-in, so the type is tested again. One without
            // an object has no editor to stop and is passed over.
            if (plugin->pluginType() != PPluginTypeEnvironment || !plugin->hasObject())
                continue;
            if (auto *editor = qobject_cast<PHDRPluginInterface *>(plugin->instance())) {
                editor->stopEditing();
                editor->hideWindow();
            }
        }
    }
    if (orvRT_api *api = renderApi())
        api->reload_environment();
}

// ---- settings edits ----------------------------------------------------------------------

void PEnvironmentPage::updateGroundShadows() { applyChange(int(ORV_RT_SET_GROUND_SHADOWS)); }
// Like its one-line neighbours, this slot runs after the control has written its new value into
// *working, so it just names the bit. The bit must match the control's field: it decides both what
// the engine takes and what undo() restores.
void PEnvironmentPage::updateGroundReflections() { applyChange(int(ORV_RT_SET_GROUND_REFLECTIONS)); }
void PEnvironmentPage::updateGroundFlatten() { applyChange(int(ORV_RT_SET_FLATTEN_GROUND)); }
void PEnvironmentPage::updateHeight() { applyChange(int(ORV_RT_SET_ENVIRONMENT_HEIGHT)); }
void PEnvironmentPage::updateSize() { applyChange(int(ORV_RT_SET_ENVIRONMENT_SIZE)); }
void PEnvironmentPage::updateGroundSize() { applyChange(int(ORV_RT_SET_GROUND_SIZE)); }
void PEnvironmentPage::adjustBackplateBrightness() { applyChange(int(ORV_RT_SET_ADJUST_BACKPLATE)); }

void PEnvironmentPage::updateGamma()
{
    // The slider changed contrast, so the gamma must be derived before applyChange() sends it. The
    // plug-ins and the thumbnail come last because both use the new gamma.
    working->environment_gamma = gammaFromContrast(contrast);
    applyChange(int(ORV_RT_SET_ENVIRONMENT_GAMMA));
    handToPlugins(PPluginDataKind::EnvironmentGamma, &working->environment_gamma);
    redrawEnvironmentPreview();
}

void PEnvironmentPage::updateBrightness()
{
    // Goes through the render context and not applyChange(), so the page pushes no undo element
    // itself. The announcement returns to brightnessUpdated(), which passes the value to the
    // plug-ins.
    hub->renderContext->setEnvironmentBrightness(working->environment_brightness);
    redrawEnvironmentPreview();
}

void PEnvironmentPage::setBackgroundColor(QColor colour)
{
    // QColor gives components from 0 to 1, as the engine's colour fields hold them; 51 of 255
    // becomes 0.2. Alpha is dropped, and the page shows these colours with alpha 1.
    working->background_colour[0] = float(colour.redF());
    working->background_colour[1] = float(colour.greenF());
    working->background_colour[2] = float(colour.blueF());
    applyChange(int(ORV_RT_SET_BACKGROUND));
}

void PEnvironmentPage::setShadowColor(QColor colour)
{
    working->shadow_colour[0] = float(colour.redF());
    working->shadow_colour[1] = float(colour.greenF());
    working->shadow_colour[2] = float(colour.blueF());
    applyChange(int(ORV_RT_SET_SHADOW_COLOUR));
}

void PEnvironmentPage::onAdvancedVisibility(bool open)
{
    QSettings().setValue(QLatin1String(advancedKey), open);
}

// ---- rotation ----------------------------------------------------------------------------

void PEnvironmentPage::updateRotationDynamic(int value)
{
    // A preview: committed stays as it was, and the difference is measured from it and not from
    // the last preview. With committed at 30, wheel value 90 shows 45 degrees and sends 15; moving
    // on to 100 shows 50 and sends 20, not 5.
    shown = 0.5f * float(value);
    angle->updateValue();
    hub->renderContext->setEnvironmentRotation(shown - committed, true, false);
}

void PEnvironmentPage::updateRotation()
{
    // A released wheel is the source of the angle; otherwise the angle field has already written
    // to shown, and the wheel has to follow.
    if (sender() == wheel) {
        shown = 0.5f * float(wheel->value());
        angle->updateValue();
    } else {
        // A changed wheel value previews at once and sets the shown angle to half of it.
        wheel->setValue(int(2.0f * shown));
    }
    // The old angle is saved before committed moves, as the difference is taken from it. With 30
    // committed and the wheel released at 100, shown and committed become 50 and the context
    // receives 20.
    const float old = committed;
    committed = shown;
    // The announcement of the page's own commit would come back through
    // environmentPositionUpdated() and set the controls again, so it is disconnected around the
    // call.
    connectRotationAnnouncements(false);
    hub->renderContext->setEnvironmentRotation(shown - old, false, true);
    connectRotationAnnouncements(true);
}

// A rotation set elsewhere arrives as an absolute angle and becomes the new base for later
// differences. shown and committed are set before the wheel moves, since its change signal
// computes from committed.
void PEnvironmentPage::environmentPositionUpdated(float value)
{
    shown = committed = value;
    wheel->setValue(int(2.0f * value));
    angle->updateValue();
}

// ---- changes made elsewhere --------------------------------------------------------------

void PEnvironmentPage::performanceModeUpdated(bool on)
{
    if (orvRT_api *api = renderApi()) {
        // Read into a local struct so that just the two ground flags are taken over and the rest
        // of *working is left alone. If the read fails, the old flags stay. Both boxes are locked
        // while performance mode is on.
        orvRT_settings read{};
        if (api->get_realtime_settings(&read, int(ORV_RT_SET_GROUND_SHADOWS | ORV_RT_SET_GROUND_REFLECTIONS), 0)) {
            working->ground_shadows = read.ground_shadows;
            working->ground_reflections = read.ground_reflections;
        }
    }
    groundShadows->updateValue();
    groundReflections->updateValue();
    groundShadows->setEnabled(!on);
    groundReflections->setEnabled(!on);
}

void PEnvironmentPage::updateFlattenGround(bool value)
{
    // The engine has this value already, so the control is refreshed without applyChange(), which
    // would send it again and add an undo step.
    working->flatten_ground = value ? 1 : 0;
    flattenGround->updateValue();
}

void PEnvironmentPage::updateEnvironmentVisibility(bool value)
{
    working->environment_visible = value ? 1 : 0;
    if (value)
        lightingRadio->setChecked(true);
    else
        colorRadio->setChecked(true);
    backgroundColor->setVisible(colorRadio->isChecked());
}

void PEnvironmentPage::brightnessUpdated(float value)
{
    // Reached both for changes made elsewhere and for the page's own edit in updateBrightness(),
    // which makes it the one place that hands brightness to the plug-ins.
    working->environment_brightness = value;
    brightnessEdit->updateValue();
    handToPlugins(PPluginDataKind::EnvironmentBrightness, &working->environment_brightness);
    redrawEnvironmentPreview();
}

void PEnvironmentPage::backplateVisibilityUpdated(bool value)
{
    if (value) {
        // setChecked() does not emit clicked, so the slot is called directly. It records and sends
        // the change like a user's click, and can open the file dialog if the engine reports no
        // backplate.
        backplateRadio->setChecked(true);
        updateBackplateImage();
    } else {
        lightingRadio->setChecked(true);
        updateLightingEnvironment();
    }
}

// ---- background --------------------------------------------------------------------------

void PEnvironmentPage::updateLightingEnvironment()
{
    // Both flags are set before the single applyChange(), so the engine does not see a
    // half-changed background and undo takes one step.
    working->environment_visible = 1;
    working->backplate_visible = 0;
    applyChange(backgroundMask);
    updateBackgroundControls();
}

void PEnvironmentPage::updateColor()
{
    working->environment_visible = 0;
    working->backplate_visible = 0;
    applyChange(backgroundMask);
    updateBackgroundControls();
}

void PEnvironmentPage::updateBackplateImage()
{
    orvRT_api *api = renderApi();
    const char *reported = api ? api->get_backplate_image() : nullptr;
    const bool known = reported && *reported;
    // Cleared first, so that a non-empty value further down means that this very call opened the
    // dialog and a file was chosen.
    chosenBackplate.clear();
    // The dialog opens only when the engine reports no backplate. If the user cancels it, the
    // settings are unchanged and the else branch moves the radio button back to what *working
    // says.
    if (known || loadBackplate()) {
        working->environment_visible = 0;
        working->backplate_visible = 1;
        applyChange(backgroundMask);
        backplateRadio->setChecked(true);
        updateBackgroundControls();
        // A backplate just chosen reaches the engine between two frames: wait for it, and
        // show the chosen file should the engine still not report it.
        if (!chosenBackplate.isEmpty() && api)
            api->sync();
        // The name is asked for again because the one read at the top predates a file just chosen.
        const char *name = api ? api->get_backplate_image() : nullptr;
        if (name && *name)
            backplateUpdated(QString::fromUtf8(name));
        else if (!chosenBackplate.isEmpty())
            backplateUpdated(chosenBackplate);
    } else {
        showBackgroundMode();
        updateBackgroundControls();
    }
}

// Returns false if the dialog was cancelled, with nothing changed. updateBackplateImage() depends
// on the result; the load button and the thumbnail use it as a plain slot, and the page then
// catches up through the delayed backplateChanged handler.
bool PEnvironmentPage::loadBackplate()
{
    PConfigurationContext *config = hub->configuration;
    hub->fileDialogOpen = true;
    const QString file = PModalDialogs::getOpenFileName(this, tr("Open Backplate"),
                                                        config ? config->last_backplate : QString(), hub->imageFilter);
    hub->fileDialogOpen = false;
    if (file.isEmpty())
        return false;
    if (config)
        config->last_backplate = QFileInfo(file).absolutePath();
    chosenBackplate = file;
    hub->renderContext->loadBackplate(file);
    return true;
}

void PEnvironmentPage::backplateUpdated(QString path)
{
    if (hub->cameraContext)
        hub->cameraContext->applyToScene();
    backplateRadio->setChecked(true);
    backplateRow->show();
    adjustBrightness->show();
    backgroundColor->hide();
    const QString file = fileNameOf(path);
    backplateName->setText(file);
    backplateName->setToolTip(path);
    // The old item is deleted and the pointer reassigned in one go, so it is either null or a live
    // item when the thumbnail's visibility is decided later.
    delete backplateItem;
    backplateItem = hub->backplateLibrary ? hub->backplateLibrary->itemForFile(path) : nullptr;
    if (!backplateItem)
        return;
    const QPixmap pixmap = backplateItem->pixmap();
    if (hub->pixmapCache)
        hub->pixmapCache->insert(QStringLiteral("backplate_preview"), pixmap);
    backplateLabel->setPixmap(pixmap.scaled(64, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The arg() calls bind to the last literal alone, so a file name that contains %1 is not taken
    // for a placeholder.
    backplateLabel->setToolTip(QStringLiteral("<center><br><img src='PCACHE:backplate_preview'/><br><b>") + file +
                               QStringLiteral("</b><br>%1 x %2<br></center>")
                                   .arg(backplateItem->imageSize.width())
                                   .arg(backplateItem->imageSize.height()));
    backplateLabel->show();
}

// The timer's half of the pair: it shows whatever backplate the engine reports by then, and does
// nothing if there is none.
void PEnvironmentPage::delayUpdateBackplate()
{
    orvRT_api *api = renderApi();
    const char *name = api ? api->get_backplate_image() : nullptr;
    if (name && *name)
        backplateUpdated(QDir::toNativeSeparators(QString::fromUtf8(name)));
}

// The announced path is ignored on purpose of timing: after two seconds the engine itself is
// asked, so the page shows the backplate then in use. Several announcements in a row start several
// timers, which then read the same current name.
void PEnvironmentPage::delayUpdateBackplate(QString)
{
    // The render thread applies the new backplate between frames; the page reads it later.
    QTimer::singleShot(2000, this, qOverload<>(&PEnvironmentPage::delayUpdateBackplate));
}

void PEnvironmentPage::clearBackplate()
{
    if (orvRT_api *api = renderApi())
        api->set_backplate_image("");
    // Deleted and cleared before updateLightingEnvironment(), whose call to
    // updateBackgroundControls() tests this pointer.
    delete backplateItem;
    backplateItem = nullptr;
    backplateName->clear();
    lightingRadio->setChecked(true);
    updateLightingEnvironment();
}

void PEnvironmentPage::refreshBackplate()
{
    orvRT_api *api = renderApi();
    if (!api)
        return;
    api->clear_backplate();
    // Waits for the engine before the name is read back; without a name the page keeps what it
    // shows.
    api->sync();
    const char *name = api->get_backplate_image();
    if (name && *name)
        backplateUpdated(QDir::toNativeSeparators(QString::fromUtf8(name)));
}

// ---- undo --------------------------------------------------------------------------------

void PEnvironmentPage::undo(PInput::Action, PUndo_elem *element)
{
    // Runs when an undo has been applied, and brings *working and the controls to the restored
    // state. It does not use applyChange(), which would push a new undo element for the undo
    // itself.
    if (!element)
        return;
    switch (element->type) {
    case PUndo::NewEnvironment:
        // A null path is replaced here, because QString::fromUtf8() is followed by path handling
        // that expects a string; a backplate element without a path is skipped instead.
        environmentImageUpdated(QString::fromUtf8(element->path ? element->path : ""));
        break;
    case PUndo::NewBackplate:
        if (element->path)
            backplateUpdated(QString::fromUtf8(element->path));
        break;
    case PUndo::SettingsChange: {
        // Fields outside the mask are left alone: the element carries the full struct as it was at
        // the time, but only the masked fields were changed by that step. At the end *previous is
        // set equal to *working, so the next edit records the restored state as its old value.
        const std::uint32_t m = std::uint32_t(element->mask);
        const orvRT_settings &s = element->settings;
        if (m & ORV_RT_SET_GROUND_SHADOWS) {
            working->ground_shadows = s.ground_shadows;
            groundShadows->updateValue();
        }
        if (m & ORV_RT_SET_GROUND_REFLECTIONS) {
            working->ground_reflections = s.ground_reflections;
            groundReflections->updateValue();
        }
        if (m & ORV_RT_SET_FLATTEN_GROUND) {
            working->flatten_ground = s.flatten_ground;
            flattenGround->updateValue();
        }
        if (m & std::uint32_t(backgroundMask)) {
            // The two flags are taken over one by one, since an element may name just one of them;
            // the radio choice is then worked out from the resulting pair.
            if (m & ORV_RT_SET_ENVIRONMENT_VISIBLE)
                working->environment_visible = s.environment_visible;
            if (m & ORV_RT_SET_BACKPLATE_VISIBLE)
                working->backplate_visible = s.backplate_visible;
            showBackgroundMode();
            orvRT_api *api = renderApi();
            const char *plate = working->backplate_visible && api ? api->get_backplate_image() : nullptr;
            if (plate && *plate) {
                backplateUpdated(QString::fromUtf8(plate));
            } else {
                if (working->environment_visible)
                    lightingRadio->setChecked(true);
                else
                    colorRadio->setChecked(true);
            }
            updateBackgroundControls();
        }
        if (m & ORV_RT_SET_BACKGROUND) {
            std::copy(s.background_colour, s.background_colour + 3, working->background_colour);
            backgroundColor->setColor(QColor::fromRgbF(s.background_colour[0], s.background_colour[1],
                                                       s.background_colour[2], 1.0f));
        }
        if (m & ORV_RT_SET_ENVIRONMENT_GAMMA) {
            working->environment_gamma = s.environment_gamma;
            // The slider shows contrast, so the restored gamma must be converted before the
            // control is refreshed.
            contrast = contrastFromGamma(s.environment_gamma);
            contrastEdit->updateValue();
        }
        if (m & ORV_RT_SET_ENVIRONMENT_BRIGHTNESS) {
            working->environment_brightness = s.environment_brightness;
            brightnessEdit->updateValue();
        }
        if (m & ORV_RT_SET_ENVIRONMENT_HEIGHT) {
            working->environment_height = s.environment_height;
            heightEdit->updateValue();
        }
        if (m & ORV_RT_SET_ENVIRONMENT_SIZE) {
            working->environment_size = s.environment_size;
            sizeEdit->updateValue();
        }
        if (m & ORV_RT_SET_GROUND_SIZE) {
            working->ground_size = s.ground_size;
            groundSizeEdit->updateValue();
        }
        if (m & ORV_RT_SET_SHADOW_COLOUR) {
            std::copy(s.shadow_colour, s.shadow_colour + 3, working->shadow_colour);
            shadowColor->setColor(
                QColor::fromRgbF(s.shadow_colour[0], s.shadow_colour[1], s.shadow_colour[2], 1.0f));
        }
        if (m & ORV_RT_SET_ADJUST_BACKPLATE) {
            working->adjust_backplate = s.adjust_backplate;
            adjustBrightness->updateValue();
        }
        *previous = *working;
        break;
    }
    case PUndo::EnvironmentTransformation: {
        // Both angles take the restored value, so the next wheel preview is measured from it.
        shown = committed = element->rotation;
        // The rotation is set back already: a preview from the wheel would only repeat it.
        const QSignalBlocker block(wheel);
        wheel->setValue(int(2.0f * element->rotation));
        // Has to be called here, as the blocked wheel signal does not reach
        // updateRotationDynamic(), which would refresh the field otherwise.
        angle->updateValue();
        break;
    }
    default:
        break;
    }
    if (hub->renderContext)
        hub->renderContext->emitEnvironmentSettingsUpdated();
}

// ---- plug-ins ----------------------------------------------------------------------------

QList<PPlugin *> PEnvironmentPage::readyEnvironmentPlugins() const
{
    // Lists the environment plug-ins that are active and already have an object, so passing on a
    // value does not involve plug-ins that are not running. Without a plug-in context the list is
    // empty.
    QList<PPlugin *> ready;
    if (!hub->pluginContext)
        return ready;
    for (PPlugin *plugin : hub->pluginContext->pluginsOfType(PPluginTypeEnvironment, true))
        if (plugin->isActive() && plugin->hasObject())
            ready << plugin;
    return ready;
}

// value is an untyped address whose meaning is set by kind. Pass storage that lives as long as the
// page, such as a field of *working, since a plug-in may read it later.
void PEnvironmentPage::handToPlugins(int kind, void *value)
{
    for (PPlugin *plugin : readyEnvironmentPlugins())
        if (PPluginInterface *object = plugin->instance())
            object->setData(kind, value);
}

void PEnvironmentPage::disconnectPlugin(QObject *object)
{
    // Cuts the signals to the page and to the receiver. It must come before connectPlugin(),
    // because the lambda connections there cannot be made unique and would deliver each frame
    // twice. The link from windowClosed to the PPlugin has neither as its target and survives,
    // which is why that one uses UniqueConnection.
    disconnect(object, nullptr, this, nullptr);
    disconnect(object, nullptr, receiver, nullptr);
}

void PEnvironmentPage::connectPlugin(PPlugin *plugin, QObject *object)
{
    // An object that is not an HDR editor is left without connections.
    auto *editor = qobject_cast<PHDRPluginInterface *>(object);
    if (!editor)
        return;
    PHdrPluginReceiver *r = receiver;
    // Direct: the pixels are copied on the plug-in's thread before its array can go.
    connect(editor, qOverload<int, int, float *, bool>(&PHDRPluginInterface::onUpdate), receiver,
            [r](int w, int h, float *data, bool deleteAfter) { r->take(w, h, data, deleteAfter); },
            Qt::DirectConnection);
    // This form of the signal has no ownership flag, so the array stays with the plug-in and is
    // copied without being freed.
    connect(editor, qOverload<int, int, float *>(&PHDRPluginInterface::onUpdate), receiver,
            [r](int w, int h, float *data) { r->take(w, h, data, false); }, Qt::DirectConnection);
    connect(editor, &PHDRPluginInterface::onFileUpdate, this, &PEnvironmentPage::onHDRPluginFileUpdate);
    connect(editor, &PHDRPluginInterface::onUnload, this, &PEnvironmentPage::onHDRPluginUnload);
    connect(editor, &PPluginInterface::windowClosed, plugin, &PPlugin::onPluginClosed, Qt::UniqueConnection);
    connect(editor, &PPluginInterface::windowClosed, this, &PEnvironmentPage::onHDRPluginWindowClosed);
    connect(editor, &PHDRPluginInterface::enableHighlightMode, this, &PEnvironmentPage::onHDRPluginHighlightMode);
}

void PEnvironmentPage::editPopupMenu()
{
    PPluginContext *host = hub->pluginContext;
    if (!host)
        return;
    host->loadPlugins();
    plugins = host->pluginsOfType(PPluginTypeEnvironment, true);
    QMenu menu;
    // Maps menu entries back to plug-ins by pointer, so two plug-ins with the same name stay
    // distinct.
    QMap<QAction *, PPlugin *> chosenBy;
    for (PPlugin *plugin : std::as_const(plugins)) {
        if (plugin->isEnabled())
            chosenBy.insert(menu.addAction(plugin->name()), plugin);
    }
    if (chosenBy.isEmpty())
        return;
    PPlugin *chosen = nullptr;
    // With a single enabled plug-in the menu is not shown and that plug-in starts at once. A menu
    // closed without a choice gives a null plug-in, and the rest of the method then just sets and
    // restores the cursor.
    if (chosenBy.size() == 1) {
        chosen = chosenBy.first();
    } else {
        QAction *action = PModalDialogs::exec(menu, hdri->mapToGlobal(hdri->rect().bottomLeft()));
        chosen = chosenBy.value(action, nullptr);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PPluginInterface *object = chosen ? chosen->instance() : nullptr;
    if (chosen && object) {
        // Cut off during the set-up; the connections are made again once the plug-in has its image
        // and values.
        disconnectPlugin(object);
        QWidget *top = window();
        object->setData(PPluginDataKind::ParentWidget, top);
    }
    // A plug-in without an object, or one that is not active, is disabled and that state is
    // stored, so it is not offered again. The cursor is restored before the message, which would
    // otherwise appear under the wait cursor.
    if (chosen && (!object || !chosen->isActive())) {
        const QString name = object ? object->name() : chosen->name();
        chosen->disable();
        host->storePluginSettings();
        QApplication::restoreOverrideCursor();
        if (name == QLatin1String("Brightfield HDR Studio"))
            PModalDialogs::message(QMessageBox::Critical, this, tr("Error Loading Brightfield HDR Studio"),
                                   tr("An error occurred loading the Brightfield HDR studio, please reinstall BFHDR"));
        else if (name == QLatin1String("Orvane Prismel HDR Editor"))
            PModalDialogs::message(QMessageBox::Critical, this, tr("Error Loading HDR Editor"),
                                   tr("An error occurred loading the HDR editor. Please restart Prismel; should the "
                                      "problem persist, contact Orvane."));
        return;
    }
    if (chosen && object) {
        chosen->showWindow();
        orvRT_api *api = renderApi();
        *launch = orvRT_settings{};
        // Read into a struct of its own, so the page's *working is not disturbed. The plug-in gets
        // pointers to the gamma and brightness in it, so it is overwritten in place on the next
        // launch and not reallocated.
        if (api)
            api->get_realtime_settings(launch.get(), int(ORV_RT_SET_HDRI_DATA | ORV_RT_SET_DISPLAY), 0);
        auto *editor = qobject_cast<PHDRPluginInterface *>(object);
        // hdri_data is the editor state that onHDRPluginFileUpdate() stored as Latin-1 text, which
        // is why it is decoded the same way here.
        if (editor && launch->hdri_data && *launch->hdri_data)
            editor->loadImage(QString::fromLatin1(launch->hdri_data));
        // The plug-in may read these later: they point to storage that outlives the call.
        object->setData(PPluginDataKind::EnvironmentGamma, &working->environment_gamma);
        object->setData(PPluginDataKind::EnvironmentBrightness, &working->environment_brightness);
        object->setData(PPluginDataKind::RealtimeGamma, &launch->gamma);
        object->setData(PPluginDataKind::RealtimeBrightness, &launch->brightness);
        object->setData(PPluginDataKind::HubValue, &hub->screenScale);
        const char *image = api ? api->get_environment_image() : nullptr;
        lastPluginPath = QDir::toNativeSeparators(resolveEnvironmentPath(QString::fromUtf8(image ? image : "")));
        object->setData(PPluginDataKind::EnvironmentFile, &lastPluginPath);
        connectPlugin(chosen, object);
        // A bridge from an earlier session goes, so the first live image builds a new one.
        dropBridge();
    }
    QApplication::restoreOverrideCursor();
}

// The sizes are reset along with the pointer, so a later frame of the same size cannot be taken
// for an update of an image that is gone.
void PEnvironmentPage::dropBridge()
{
    delete bridge;
    bridge = nullptr;
    bridgeWidth = bridgeHeight = 0;
}

void PEnvironmentPage::onHDRPluginUpdate(int width, int height, float *pixels, bool deleteAfter)
{
    orvRT_api *api = renderApi();
    // The limits are tested again because this slot can also be called without the receiver. A
    // frame that fails is ignored, but still freed at the end if deleteAfter asks for it.
    if (api && pixels && width > 0 && height > 0 && qint64(width) * height <= maxLivePixels) {
        // A frame of the same size updates the existing image in place; a new size needs a new
        // bridge. After 1024 x 512 frames, one of 2048 x 1024 drops the bridge and creates
        // another.
        if (bridge && bridgeWidth == width && bridgeHeight == height) {
            bridge->updatePixels(pixels);
        } else {
            dropBridge();
            bridge = new PHdrImageBridge(api);
            // Raised before use, so the new image gets a key different from that of the one just
            // dropped.
            ++imageNameCounter();
            // Zero means success. The sizes are stored only then; on failure the bridge goes, and
            // the next frame tries again from the start.
            if (bridge->setImage(&imageNameCounter(), pixels, width, height) == 0) {
                bridgeWidth = width;
                bridgeHeight = height;
            } else {
                dropBridge();
            }
        }
        if (bridge && environmentItem)
            previewFromFloatPixels(pixels, width, height);
        // A paused renderer would not show the new light. renderContext needs no test, as api was
        // obtained through it.
        if (hub->renderContext->paused)
            hub->renderContext->setPaused(false);
    }
    if (deleteAfter)
        delete[] pixels;
}

void PEnvironmentPage::previewFromFloatPixels(const float *pixels, int width, int height)
{
    std::vector<unsigned char> &buffer = previewBuffer();
    // Four bytes per pixel: 1024 x 512 needs 2,097,152 bytes.
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    floatPixelsToBgra(pixels, width, height, buffer.data());
    // QImage does not copy the buffer, it just refers to it. fromImage() makes the copy, so the
    // buffer is free for the next frame as soon as the pixmap exists. The explicit line length
    // matches the tightly packed rows.
    const QImage image(buffer.data(), width, height, width * 4, QImage::Format_ARGB32);
    setEnvironmentPreview(QPixmap::fromImage(image));
}

void PEnvironmentPage::onHDRPluginFileUpdate(QString file)
{
    orvRT_api *api = renderApi();
    if (!api)
        return;
    // Tells environmentImageUpdated() that the file comes from a plug-in, so it is not handed
    // back. It must be reset on each way out, which is why the return for an empty file comes
    // after the reset.
    pluginFileUpdate = true;
    if (!file.isEmpty()) {
        // The image signal is disconnected for the duration of the load, as the name and the
        // library entry are handled further down.
        disconnect(hub->renderContext, &PRenderContext::environmentImageChanged, this,
                   &PEnvironmentPage::environmentImageUpdated);
        hub->renderContext->loadEnvironment(file, true);
        connect(hub->renderContext, &PRenderContext::environmentImageChanged, this,
                &PEnvironmentPage::environmentImageUpdated);
        api->sync();
        // Follows sync(), so the engine has dealt with the file before the live image is released.
        dropBridge();
        QString state;
        // sender() is the plug-in, as the slot is connected directly to its signal. An editor that
        // returns no state leaves the stored one as it is.
        auto *editor = qobject_cast<PHDRPluginInterface *>(sender());
        if (editor && editor->saveImage(&state) && !state.isEmpty()) {
            // record points into these bytes, so they must stay alive until
            // set_realtime_settings() has returned. The mask names this one field, so the defaults
            // in the rest of record do not reach the engine.
            QByteArray latin1 = state.toLatin1();
            orvRT_settings record{};
            record.hdri_data = latin1.data();
            api->set_realtime_settings(&record, int(ORV_RT_SET_HDRI_DATA), 0);
        }
    }
    pluginFileUpdate = false;
    if (file.isEmpty())
        return;
    // The library is updated while the scene is locked; the two calls must stay paired, with no
    // return between them.
    api->lock_scene();
    if (hub->environmentLibrary)
        hub->environmentLibrary->addOrUpdateFile(file);
    api->unlock_scene();
    const char *image = api->get_environment_image();
    if (!QString::fromUtf8(image ? image : "").contains(QLatin1String("hdri_internal"))) {
        environmentName->setText(fileNameOf(file));
        environmentName->setToolTip(QString());
        environmentName->setCursorPosition(0);
    }
}

void PEnvironmentPage::onHDRPluginWindowClosed()
{
    PRealtimeContext *realtime = hub->realtimeContext;
    // The test keeps a closing editor from ending a click mode that belongs to something else,
    // such as a pivot pick.
    if (realtime && (realtime->clickMode() == RealtimeClickHighlight ||
                     realtime->clickMode() == RealtimeClickDiffuseHighlight))
        realtime->clearClickMode();
}

void PEnvironmentPage::onHDRPluginUnload()
{
    // An unloaded plug-in sends no further frames, so its live image is released here.
    dropBridge();
}

void PEnvironmentPage::onHDRPluginHighlightMode()
{
    if (hub->realtimeContext)
        hub->realtimeContext->setClickMode(RealtimeClickHighlight);
    // The highlight is placed by a click in the real-time view, so the main window is brought
    // forward from behind the plug-in's window.
    if (PMainWindow *main = hub->mainWindow) {
        main->raise();
        main->activateWindow();
    }
}
