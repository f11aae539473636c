// The "Quality" page of the render dialog: how an offline render decides it is finished
// (a time limit, a sample count or explicit settings). Every control writes the render
// job directly; the mode is derived from the job each time the page is shown.
#include "render/PRenderQualityTab.h"

#include "PCameraContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_render_job.h"
#include "widgets/PCheckBox.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PIntegerSliderEdit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace {
QSpinBox *timeBox(const char *name, int maximum)
{
    auto *box = new QSpinBox;
    box->setObjectName(QLatin1String(name));
    box->setRange(0, maximum);
    // Without this valueChanged would fire on each typed digit: entering 12 would first recompute
    // the times for 1 and rewrite other boxes in the middle of typing.
    box->setKeyboardTracking(false);
    return box;
}

// A caption over its column of boxes, the unit names below them.
QGridLayout *timeGrid(QLabel *caption, const QList<QSpinBox *> &boxes, const QStringList &units)
{
    auto *grid = new QGridLayout;
    grid->setSpacing(2);
    grid->addWidget(caption, 0, 0, 1, 3);
    // units is indexed by the same column, so it needs at least as many entries as boxes.
    for (int column = 0; column < boxes.size(); ++column) {
        grid->addWidget(boxes[column], 1, column);
        grid->addWidget(new QLabel(units[column]), 2, column);
    }
    return grid;
}
} // namespace

PRenderQualityTab::PRenderQualityTab(const bool *rendering, QWidget *parent)
    : QWidget(parent), hub(PContext::instance()), rendering(rendering)
{
    orvRT_render_job *j = job();
    // Only a positive limit replaces the default of 32 samples.
    if (j && j->max_samples > 0)
        samplesPerFrame = j->max_samples;
    // Without a job the bound controls still need somewhere to write.
    static orvRT_render_job detached;
    // The edits below are given addresses of fields in this object. The fallback is static, so
    // those addresses stay valid for as long as any page lives.
    orvRT_render_job &bound = j ? *j : detached;

    maximumTime = new QRadioButton(tr("Maximum time"));
    maximumSamples = new QRadioButton(tr("Maximum samples"));
    advancedControl = new QRadioButton(tr("Advanced control"));
    modeGroup = new QButtonGroup(this);
    modeGroup->setExclusive(true);
    // The ids are the mode numbers that mode(), radioClicked and showPanels work with, and refresh
    // uses them to pick the button.
    modeGroup->addButton(maximumTime, 0);
    modeGroup->addButton(maximumSamples, 1);
    modeGroup->addButton(advancedControl, 2);

    // The time panel: per frame, and for an animation the whole duration.
    frameHours = timeBox("frameHours", 9999);
    // Minutes and seconds go past 59 so that 90 minutes can be typed as such. The job stores plain
    // seconds, 5400 here, and the next refresh shows them as 1 hour 30 minutes.
    frameMinutes = timeBox("frameMinutes", 99);
    frameSeconds = timeBox("frameSeconds", 99);
    frameMilliseconds = timeBox("frameMilliseconds", 999);
    totalHours = timeBox("totalHours", 9999);
    totalMinutes = timeBox("totalMinutes", 99);
    totalSeconds = timeBox("totalSeconds", 99);
    perFrameLabel = new QLabel(tr("Per frame"));
    timePanel = new QWidget;
    auto *timeRow = new QHBoxLayout(timePanel);
    timeRow->setContentsMargins(0, 0, 0, 0);
    timeRow->addLayout(timeGrid(perFrameLabel, {frameHours, frameMinutes, frameSeconds, frameMilliseconds},
                                {tr("Hours"), tr("Minutes"), tr("Seconds"), tr("Milliseconds")}));
    timeRow->addStretch();
    totalBox = new QWidget;
    auto *totalGrid = timeGrid(new QLabel(tr("Total duration")), {totalHours, totalMinutes, totalSeconds},
                               {tr("Hours"), tr("Minutes"), tr("Seconds")});
    totalGrid->setContentsMargins(0, 0, 0, 0);
    totalBox->setLayout(totalGrid);
    timeRow->addWidget(totalBox);

    samplesPanel = new QWidget;
    auto *samplesBox = new QVBoxLayout(samplesPanel);
    samplesBox->setContentsMargins(0, 0, 0, 0);
    // Bound to the page's own samplesPerFrame, not to a job field; others read the value through
    // samples().
    samplesPerFrameEdit = new PIntegerSliderEdit(tr("Samples"), 1, 256, &samplesPerFrame, 1, INT_MAX);
    samplesBox->addWidget(samplesPerFrameEdit);

    // Typed integers below the slider's minimum would give the renderer nothing sensible,
    // so the fields stop there.
    advancedPanel = new QWidget;
    auto *grid = new QGridLayout(advancedPanel);
    grid->setContentsMargins(0, 0, 0, 0);
    samplesEdit = new PIntegerSliderEdit(tr("Samples"), 4, 256, &bound.samples, 4, INT_MAX);
    rayBouncesEdit = new PIntegerSliderEdit(tr("Ray Bounces"), 0, 64, &bound.ray_bounces, 0, INT_MAX);
    antiAliasingEdit = new PIntegerSliderEdit(tr("Anti aliasing"), 1, 8, &bound.anti_aliasing, 1, INT_MAX);
    shadowEdit = new PDoubleSliderEdit(tr("Shadow"), 1, 10, &bound.shadow_quality, 1, 10, nullptr);
    globalIlluminationEdit =
        new PDoubleSliderEdit(tr("Global illumination"), 1, 5, &bound.gi_quality, 1, 25, nullptr);
    pixelBlurEdit = new PDoubleSliderEdit(tr("Pixel blur"), 1, 3, &bound.pixel_blur, 1, 3, nullptr);
    dofEdit = new PDoubleSliderEdit(tr("DOF"), 1, 10, &bound.dof_quality, 1, 10, nullptr);
    causticsEdit = new PDoubleSliderEdit(tr("Caustics"), 1, 10, &bound.caustics_quality, 1, 100, nullptr);
    sharpShadows = new PCheckBox(tr("Sharp shadows"), &bound.sharp_shadows);
    sharperTextures = new PCheckBox(tr("Sharper texture filtering"), &bound.sharp_texture_filtering);
    // A plain check box, because the job stores the opposite (gi_cache_off) and a box bound
    // straight to that field would show it reversed.
    giCache = new QCheckBox(tr("Global illumination cache"));
    samplesPerFrameEdit->setObjectName(QStringLiteral("samplesPerFrame"));
    rayBouncesEdit->setObjectName(QStringLiteral("rayBounces"));
    shadowEdit->setObjectName(QStringLiteral("shadow"));
    globalIlluminationEdit->setObjectName(QStringLiteral("globalIllumination"));
    causticsEdit->setObjectName(QStringLiteral("caustics"));
    dofEdit->setObjectName(QStringLiteral("dof"));
    grid->addWidget(samplesEdit, 0, 0);
    grid->addWidget(globalIlluminationEdit, 0, 1);
    grid->addWidget(rayBouncesEdit, 1, 0);
    grid->addWidget(pixelBlurEdit, 1, 1);
    grid->addWidget(antiAliasingEdit, 2, 0);
    grid->addWidget(dofEdit, 2, 1);
    grid->addWidget(shadowEdit, 3, 0);
    grid->addWidget(causticsEdit, 3, 1);
    grid->addWidget(sharpShadows, 4, 0);
    grid->addWidget(sharperTextures, 5, 0);
    grid->addWidget(giCache, 6, 0);

    auto *page = new QVBoxLayout(this);
    page->addWidget(maximumTime);
    page->addWidget(timePanel);
    page->addWidget(maximumSamples);
    page->addWidget(samplesPanel);
    page->addWidget(advancedControl);
    page->addWidget(advancedPanel);
    page->addStretch();

    // Only clicks by the user arrive here. The setChecked calls in refresh do not run
    // radioClicked.
    connect(modeGroup, &QButtonGroup::idClicked, this, &PRenderQualityTab::radioClicked);
    // Must come before refresh, whose setters end by connecting the boxes again. In the other
    // order each box would hold two connections and timeChanged would run twice for one edit.
    connectTimeBoxes(true);
    if (PRenderContext *context = hub->renderContext) {
        connect(context, &PRenderContext::rayBounceUpdated, this, &PRenderQualityTab::rayBounceUpdated);
        connect(context, &PRenderContext::shadowQualityUpdated, this, &PRenderQualityTab::shadowQualityUpdated);
        connect(context, &PRenderContext::causticsChanged, this, &PRenderQualityTab::causticsUpdated);
        connect(context, &PRenderContext::globalIlluminationChanged, globalIlluminationEdit,
                &QWidget::setEnabled);
    }
    if (hub->cameraContext)
        connect(hub->cameraContext, &PCameraContext::enableDOF, dofEdit, &QWidget::setEnabled);
    connect(giCache, &QCheckBox::clicked, this, &PRenderQualityTab::checkGlobalIlluminationCache);

    // Comes last because it touches nearly every control created above.
    refresh();
}

orvRT_render_job *PRenderQualityTab::job() const
{
    return hub->renderContext ? hub->renderContext->renderJob : nullptr;
}

int PRenderQualityTab::mode() const
{
    // checkedId is -1 while no button is checked, as when refresh returned early for want of a
    // job; that counts as advanced control.
    return modeGroup->checkedId() < 0 ? 2 : modeGroup->checkedId();
}

void PRenderQualityTab::setMaximumTimeEnabled(bool on)
{
    maximumTime->setEnabled(on);
}

bool PRenderQualityTab::isMaximumTime() const
{
    return maximumTime->isChecked();
}

// Switches the boxes' signals off while code fills them, so that setValue does not come back
// through timeChanged. The calls do not nest: the first one with true reconnects everything, and
// two of them in a row would double the connections. Each false therefore needs exactly one true
// after it.
void PRenderQualityTab::connectTimeBoxes(bool on)
{
    for (QSpinBox *box :
         {frameHours, frameMinutes, frameSeconds, frameMilliseconds, totalHours, totalMinutes, totalSeconds}) {
        if (on)
            connect(box, &QSpinBox::valueChanged, this, &PRenderQualityTab::timeChanged);
        else
            disconnect(box, &QSpinBox::valueChanged, this, &PRenderQualityTab::timeChanged);
    }
}

void PRenderQualityTab::setPerFrameTime(float x)
{
    // The whole seconds fill three boxes and the fraction becomes milliseconds: 3725.5 gives 1
    // hour, 2 minutes, 5 seconds and 500 milliseconds.
    const int s = int(x);
    connectTimeBoxes(false);
    frameHours->setValue(s / 3600);
    frameMinutes->setValue((s % 3600) / 60);
    frameSeconds->setValue(s % 60);
    frameMilliseconds->setValue(int((x - float(s)) * 1000.0f));
    connectTimeBoxes(true);
}

void PRenderQualityTab::setTotalTime(int s)
{
    // Fills the boxes without touching the job. 9050 seconds show as 2 hours, 30 minutes and 50
    // seconds.
    connectTimeBoxes(false);
    totalHours->setValue(s / 3600);
    totalMinutes->setValue((s % 3600) / 60);
    totalSeconds->setValue(s % 60);
    connectTimeBoxes(true);
}

void PRenderQualityTab::showPanels(int type)
{
    orvRT_render_job *j = job();
    // A still has a single time, so the caption and the total column are shown for an animation
    // only.
    const bool animation = j && j->animation;
    timePanel->setVisible(type == 0);
    perFrameLabel->setVisible(animation);
    totalBox->setVisible(animation);
    samplesPanel->setVisible(type == 1);
    advancedPanel->setVisible(type == 2);
}

void PRenderQualityTab::radioClicked(int type)
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    showPanels(type);
    // Both limits, time and samples, are progressive; max_time alone tells those two apart.
    j->progressive = type != 2;
    if (type != 0) {
        // Zero means no time limit. A leftover value would make refresh choose the maximum time
        // mode the next time the page is shown.
        j->max_time = 0.0f;
        return;
    }
    // A job that had no limit starts with 1 in the seconds box. The signals are off meanwhile, and
    // perFrameEdited below carries the boxes into the job once.
    if (std::fabs(j->max_time) < 0.00001f) {
        connectTimeBoxes(false);
        frameSeconds->setValue(1);
        connectTimeBoxes(true);
    }
    perFrameEdited();
}

// Makes the per-frame boxes the source: writes their sum to the job, then derives the total from
// it. With 1 minute, 30 seconds and 500 milliseconds max_time becomes 90.5, and 100 frames give a
// total of 9050 seconds.
void PRenderQualityTab::perFrameEdited()
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    j->max_time = float(frameMilliseconds->value()) * 0.001f + float(frameHours->value() * 3600) +
                  float(frameMinutes->value() * 60) + float(frameSeconds->value());
    // setTotalTime silences the boxes, so this does not come back as an edit of the total.
    setTotalTime(int(float(j->frame_count) * j->max_time));
}

void PRenderQualityTab::timeChanged(int)
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    // sender() tells which side was edited, which decides the direction of the calculation. Called
    // directly instead of by a signal it is normally null, and the per-frame boxes count.
    QObject *from = sender();
    if (from == totalHours || from == totalMinutes || from == totalSeconds) {
        // Without frames there is nothing to share the duration out over.
        if (j->frame_count == 0)
            return;
        // The total is shared out evenly: 1 minute over 24 frames gives 2.5 seconds for each.
        const int total = totalHours->value() * 3600 + totalMinutes->value() * 60 + totalSeconds->value();
        j->max_time = float(total) / float(j->frame_count);
        // Only the per-frame boxes are rewritten. The total stays as typed, since deriving it back
        // from the float could cut off a second.
        setPerFrameTime(j->max_time);
        return;
    }
    perFrameEdited();
}

void PRenderQualityTab::rayBounceUpdated(int value, bool useInRenderDialog)
{
    orvRT_render_job *j = job();
    // Without useInRenderDialog the value can only raise the job's bounces: a job at 8 ignores 4
    // and takes 12. With it the value is taken either way.
    if (!j || !(useInRenderDialog || j->ray_bounces < value))
        return;
    j->ray_bounces = value;
    // The field was changed behind the edit's back, so the edit has to be told to read it again.
    rayBouncesEdit->updateValue();
}

void PRenderQualityTab::shadowQualityUpdated(float value)
{
    orvRT_render_job *j = job();
    // Quality only goes up here. Written as a negated comparison, so a NaN is turned away as well.
    if (!j || !(value > j->shadow_quality))
        return;
    j->shadow_quality = value;
    shadowEdit->updateValue();
}

void PRenderQualityTab::causticsUpdated(bool on)
{
    causticsEdit->setEnabled(on);
}

void PRenderQualityTab::checkGlobalIlluminationCache()
{
    if (orvRT_render_job *j = job())
        j->gi_cache_off = !giCache->isChecked();
}

void PRenderQualityTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void PRenderQualityTab::refresh()
{
    orvRT_render_job *j = job();
    // Refresh also writes to the job, since it normalises max_time at the end, so it must stay out
    // while a render is using it.
    if (!j || (rendering && *rendering))
        return;

    // Both stay off when there is no engine interface or a query fails, which leaves the matching
    // edits disabled.
    bool giOn = false;
    bool causticsOn = false;
    // renderContext needs no check of its own: job() would have returned null without it.
    if (orvRT_api *api = hub->renderContext->generalApi) {
        orvRT_settings settings{};
        if (api->get_realtime_settings(&settings, int(ORV_RT_SET_DETAILED_INDIRECT), 0))
            giOn = settings.detailed_indirect != 0;
        // A separate zeroed structure, so nothing from the first query carries over into this one.
        orvRT_settings item{};
        if (api->get_realtime_settings(&item, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_FOCUSED_CAUSTICS))
            causticsOn = item.item_value.i != 0;
    }
    globalIlluminationEdit->setEnabled(giOn);
    causticsEdit->setEnabled(causticsOn);

    for (PIntegerSliderEdit *edit : {samplesEdit, rayBouncesEdit, antiAliasingEdit})
        edit->updateValue();
    for (PDoubleSliderEdit *edit : {shadowEdit, globalIlluminationEdit, pixelBlurEdit, dofEdit, causticsEdit})
        edit->updateValue();
    sharpShadows->updateValue();
    sharperTextures->updateValue();
    dofEdit->setEnabled(hub->cameraContext && hub->cameraContext->dofEnabled());
    giCache->setChecked(!j->gi_cache_off);

    samplesPerFrameEdit->setLabelText(j->animation ? tr("Samples per frame") : tr("Samples"));
    // The boxes must be filled before the mode is chosen, because perFrameEdited below computes
    // max_time back from them.
    setPerFrameTime(j->max_time);
    setTotalTime(int(float(j->frame_count) * j->max_time));

    // The job holds no mode number. Progressive with a positive time is maximum time, progressive
    // without one is maximum samples, and anything else is advanced control.
    if (j->progressive && j->max_time > 0.0f) {
        maximumTime->setChecked(true);
        showPanels(0);
        // A time this small, such as 0.000005, shows as zero in all the boxes, and reading them
        // back would wipe out the limit. It becomes one second instead.
        if (std::fabs(j->max_time) < 0.00001f) {
            connectTimeBoxes(false);
            frameSeconds->setValue(1);
            connectTimeBoxes(true);
        }
        // Stores what the boxes can show, so the job and the page agree to the millisecond.
        perFrameEdited();
        return;
    }
    const int type = j->progressive ? 1 : 2;
    modeGroup->button(type)->setChecked(true);
    showPanels(type);
    // Clears a time left over in an advanced job, and a negative one, so the limit is really off
    // in both modes.
    j->max_time = 0.0f;
}
