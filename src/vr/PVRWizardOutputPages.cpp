// The turntable wizard's output and animation pages.
#include "vr/PVRWizardOutputPages.h"

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_render_job.h"
#include "timeline/PTime.h"
#include "timeline/PTimelineContext.h"
#include "vr/PVRSettings.h"
#include "widgets/PIntegerSliderEdit.h"
#include "widgets/PPathEdits.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Also serves as the mark for the default: setLoadingIcon compares paths with it to choose the
// caption.
const char *const defaultIcon = ":/res/VR/pr_logo.png";
// Only widths are listed; the heights follow from the render aspect, so 1920 goes with 1080 at
// 16:9.
const int presetWidths[] = {1920, 1600, 1280, 1024, 800, 640};

QString presetText(int width, int height)
{
    return QStringLiteral("%1 x %2").arg(width).arg(height);
}
} // namespace

// Builds the controls and then fills the turntable record from them, so name, folder, size and
// icon have values before the page is first shown. The aspect is taken first because the preset
// heights and both size handlers calculate with it.
PVRWizardRenderPage::PVRWizardRenderPage(PVRWizard *wizard) : wizard(wizard)
{
    PContext *hub = wizard->context();
    PRenderContext *rc = hub->renderContext;
    takeRenderAspect();

    auto *layout = new QVBoxLayout(this);

    auto *output = new QGroupBox(tr("PrismelVR Output"));
    auto *outputLayout = new QGridLayout(output);
    // Named after the scene, as the render dialog's turntable page is: the job's output file
    // is the last render's or queued job's numbered name once anything was rendered.
    QString baseName = QFileInfo(hub->fileName).fileName().section('.', 0, 0);
    // The scene name is cut at its first dot. A scene without a file name falls back to the job's
    // output file, which loses only its last suffix.
    if (baseName.isEmpty() && rc->renderJob)
        baseName = QFileInfo(QString::fromStdString(rc->renderJob->output_file)).completeBaseName();
    const int screenshotNumber = hub->configuration ? hub->configuration->screenshot_number : 0;
    // A scene file shot.v2 and screenshot number 3 give the name "shot_VR.3".
    name = new PFileEdit(QStringLiteral("%1_VR.%2").arg(baseName).arg(screenshotNumber));
    name->setMinimumWidth(140);
    folder = new PDirEdit(hub->configuration ? hub->configuration->animation : QString());
    folderButton = new QToolButton;
    folderButton->setAutoRaise(true);
    folderButton->setIcon(QIcon(QStringLiteral(":/ui/toolbar/save_screenshot.png")));
    folderButton->setIconSize(QSize(20, 20));
    outputLayout->addWidget(new QLabel(tr("Name")), 0, 0);
    outputLayout->addWidget(name, 0, 1, 1, 2);
    outputLayout->addWidget(new QLabel(tr("Folder")), 1, 0);
    outputLayout->addWidget(folder, 1, 1);
    outputLayout->addWidget(folderButton, 1, 2);
    layout->addWidget(output);

    auto *resolution = new QGroupBox(tr("Resolution"));
    auto *resolutionLayout = new QGridLayout(resolution);
    widthField = new QLineEdit(QString::number(rc->width));
    heightField = new QLineEdit(QString::number(rc->height));
    // With a validator, editingFinished is held back until the text is acceptable, so an empty
    // field or a zero typed by the user doesn't reach the size handlers.
    widthField->setValidator(new QIntValidator(1, 500000, widthField));
    heightField->setValidator(new QIntValidator(1, 500000, heightField));
    auto *presetButton = new QPushButton(tr("Presets"));
    presetMenu = new QMenu(presetButton);
    for (int w : presetWidths) {
        const int h = int(double(w) / aspect);
        presets.append({presetMenu->addAction(presetText(w, h)), w, h});
    }
    presetButton->setMenu(presetMenu);
    resolutionLayout->addWidget(new QLabel(tr("Width")), 0, 0);
    resolutionLayout->addWidget(widthField, 0, 1);
    resolutionLayout->addWidget(new QLabel(tr("Height")), 1, 0);
    resolutionLayout->addWidget(heightField, 1, 1);
    resolutionLayout->addWidget(presetButton, 0, 2, 2, 1);
    layout->addWidget(resolution);

    auto *icon = new QGroupBox(tr("Loading icon"));
    auto *iconLayout = new QVBoxLayout(icon);
    iconPicture = new QLabel;
    iconPicture->setFixedSize(80, 80);
    iconPicture->setAlignment(Qt::AlignCenter);
    iconLayout->addWidget(iconPicture, 0, Qt::AlignHCenter);
    auto *note = new QLabel(tr("Maximum image size: 80x80"));
    QFont noteFont = note->font();
    noteFont.setPixelSize(11);
    noteFont.setItalic(true);
    note->setFont(noteFont);
    iconLayout->addWidget(note, 0, Qt::AlignHCenter);
    auto *iconRow = new QHBoxLayout;
    iconPath = new QLabel;
    iconRow->addWidget(iconPath);
    iconRow->addStretch();
    auto *browse = new QPushButton(tr("Browse"));
    resetButton = new QPushButton(tr("Reset"));
    iconRow->addWidget(browse);
    iconRow->addWidget(resetButton);
    iconLayout->addLayout(iconRow);
    layout->addWidget(icon);
    layout->addStretch();

    connect(folderButton, &QToolButton::clicked, this, &PVRWizardRenderPage::folderClicked);
    connect(name, &QLineEdit::editingFinished, this, &PVRWizardRenderPage::nameChanged);
    connect(folder, &QLineEdit::editingFinished, this, &PVRWizardRenderPage::folderChanged);
    // editingFinished comes from the user's editing and not from setText, so each handler can fill
    // in the other field without setting off its handler in turn.
    connect(widthField, &QLineEdit::editingFinished, this, &PVRWizardRenderPage::viewportWidthChanged);
    connect(heightField, &QLineEdit::editingFinished, this, &PVRWizardRenderPage::viewportHeightChanged);
    connect(presetMenu, &QMenu::triggered, this, &PVRWizardRenderPage::presetButtonSelected);
    connect(browse, &QPushButton::clicked, this, &PVRWizardRenderPage::iconChooseClicked);
    connect(resetButton, &QPushButton::clicked, this, &PVRWizardRenderPage::iconClearClicked);

    PVRSettings &s = wizard->settings();
    s.name = name->text();
    s.folder = folder->text();
    viewportWidthChanged();
    viewportHeightChanged();
    // The empty path stands for the icon already in the record or, failing that, the default one.
    setLoadingIcon(QString());
}

void PVRWizardRenderPage::takeRenderAspect()
{
    const PRenderContext *rc = wizard->context()->renderContext;
    // A resolution with a zero side has no aspect: square frames keep every height finite.
    aspect = rc->width > 0 && rc->height > 0 ? double(rc->width) / double(rc->height) : 1.0;
}

// Rounds to the nearest pixel: at 16:9 a width of 1366 gives 768.375 and so 768. The division
// relies on takeRenderAspect, which keeps the aspect above zero.
int PVRWizardRenderPage::heightFor(int width) const
{
    return int(std::lround(double(width) / aspect));
}

void PVRWizardRenderPage::nameChanged()
{
    wizard->settings().name = name->text();
}

void PVRWizardRenderPage::folderChanged()
{
    wizard->settings().folder = folder->text();
}

void PVRWizardRenderPage::folderClicked()
{
    // Only a click on the page's own folder button starts the dialog in the current folder; any
    // other caller gets an empty start path.
    const QString start = sender() == folderButton ? folder->text() : QString();
    const QString chosen = PModalDialogs::getExistingDirectory(this, tr("Select folder"), start);
    if (chosen.isEmpty())
        return;
    // setText doesn't emit editingFinished, so folderChanged won't run and the record is written
    // here directly.
    folder->setText(chosen);
    wizard->settings().folder = chosen;
}

// The width leads and the height follows the render aspect: 1280 at 16:9 gives 720. Record and
// field are kept equal.
void PVRWizardRenderPage::viewportWidthChanged()
{
    PVRSettings &s = wizard->settings();
    s.width = widthField->text().toInt();
    s.height = heightFor(s.width);
    heightField->setText(QString::number(s.height));
}

// The counterpart with the height leading: 600 at 16:9 gives 1066.67, rounded to a width of 1067.
void PVRWizardRenderPage::viewportHeightChanged()
{
    PVRSettings &s = wizard->settings();
    s.height = heightField->text().toInt();
    s.width = int(std::lround(double(s.height) * aspect));
    widthField->setText(QString::number(s.width));
}

// Both sides are taken from the preset as they stand, without going through the size handlers, so
// the result is exactly the size the menu entry shows.
void PVRWizardRenderPage::presetButtonSelected(QAction *action)
{
    for (const Preset &p : presets) {
        if (p.action != action)
            continue;
        PVRSettings &s = wizard->settings();
        s.width = p.width;
        s.height = p.height;
        widthField->setText(QString::number(p.width));
        heightField->setText(QString::number(p.height));
    }
}

// Keeps the chosen width and adapts the height to a changed render aspect: 1280 x 720 becomes 1280
// x 960 when the render goes from 16:9 to 4:3. The preset entries are recalculated and relabelled
// too. The input context is given this method by its name as a string, so renaming it means
// changing showEvent and hideEvent as well.
void PVRWizardRenderPage::update_resolution(PInput::Action)
{
    takeRenderAspect();
    PVRSettings &s = wizard->settings();
    s.height = heightFor(s.width);
    heightField->setText(QString::number(s.height));
    for (Preset &p : presets) {
        p.height = heightFor(p.width);
        p.action->setText(presetText(p.width, p.height));
    }
}

void PVRWizardRenderPage::iconChooseClicked()
{
    const QString chosen =
        PModalDialogs::getOpenFileName(this, tr("Select loading icon"), QDir::homePath(), tr("Images (*.jpg *.png)"));
    if (!chosen.isEmpty())
        setLoadingIcon(chosen);
}

void PVRWizardRenderPage::iconClearClicked()
{
    // The record has to be cleared first: setLoadingIcon treats an empty request as "keep the
    // stored icon" and would otherwise bring the old one back.
    wizard->settings().loadingIcon.clear();
    setLoadingIcon(QString());
}

// Settles the path in the order request, stored icon, default, then shows it and stores it. After
// any call the record therefore holds a path that isn't empty.
void PVRWizardRenderPage::setLoadingIcon(const QString &requested)
{
    PVRSettings &s = wizard->settings();
    QString path = requested;
    if (path.isEmpty())
        path = s.loadingIcon.isEmpty() ? QLatin1String(defaultIcon) : s.loadingIcon;
    if (path == QLatin1String(defaultIcon))
        iconPath->setText(tr("Default loading icon"));
    else
        iconPath->setText(iconPath->fontMetrics().elidedText(path, Qt::ElideLeft, 200));
    const QPixmap picture(path);
    iconPicture->setPixmap(picture);
    // A file that doesn't load as an image gives a null pixmap, and the picture label is then
    // hidden.
    iconPicture->setVisible(!picture.isNull());
    s.loadingIcon = path;
}

void PVRWizardRenderPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    PContext *hub = wizard->context();
    wizard->setTitleText(tr("Set PrismelVR Output"));
    // The page listens for resolution changes only while it is visible; hideEvent undoes this
    // connection, so shows and hides must stay paired.
    if (hub->inputContext)
        hub->inputContext->connectAction(PInput::ResolutionChanged, this, "update_resolution");
    PVRSettings &s = wizard->settings();
    // The first show takes over the current render size in place of the one from construction.
    // Later shows keep the width chosen here.
    if (firstShow) {
        s.width = hub->renderContext->width;
        s.height = hub->renderContext->height;
        widthField->setText(QString::number(s.width));
        heightField->setText(QString::number(s.height));
        firstShow = false;
    }
    // Catches up with resolution changes made while the page was hidden. It has to follow the
    // block above, because it derives the height from the record's width.
    update_resolution();
    name->setText(s.name);
    if (!s.loadingIcon.isEmpty())
        setLoadingIcon(s.loadingIcon);
    else
        iconPath->setText(tr("None selected"));
}

void PVRWizardRenderPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (PInputContext *bus = wizard->context()->inputContext)
        bus->disconnectAction(PInput::ResolutionChanged, this, "update_resolution");
}

// Unlocks the camera and agrees to the cancel; it never holds the wizard open.
bool PVRWizardRenderPage::onCancel()
{
    if (PCameraContext *camera = wizard->context()->cameraContext)
        camera->setLocked(false);
    return true;
}

// ---- animation page -------------------------------------------------------------------------

PVRWizardAnimationPage::PVRWizardAnimationPage(PVRWizard *wizard) : wizard(wizard)
{
    auto *layout = new QVBoxLayout(this);
    // The slider is given the address of hFrames in the shared record, so the record has to
    // outlive this page. Code that writes hFrames itself calls updateValue afterwards, as
    // onTimeRangeClicked does.
    frames = new PIntegerSliderEdit(tr("Frames"), 1, 3600, &wizard->settings().hFrames, std::numeric_limits<int>::min(),
                                    std::numeric_limits<int>::max());
    layout->addWidget(frames);

    auto *form = new QFormLayout;
    range = new QButtonGroup(this);
    auto *entire = new QRadioButton(tr("Entire duration"));
    auto *workArea = new QRadioButton(tr("Work area"));
    // The ids are the values stored in animTimeRange: 0 for the entire duration, 1 for the work
    // area.
    range->addButton(entire, 0);
    range->addButton(workArea, 1);
    auto *rangeRow = new QHBoxLayout;
    rangeRow->addWidget(entire);
    rangeRow->addWidget(workArea);
    rangeRow->addStretch();
    form->addRow(tr("Time range:"), rangeRow);
    rateLabel = new QLabel;
    form->addRow(tr("Resulting FPS:"), rateLabel);
    durationLabel = new QLabel;
    form->addRow(tr("Duration:"), durationLabel);
    loop = new QCheckBox(tr("Loop animation"));
    form->addRow(tr("Options:"), loop);
    layout->addLayout(form);
    layout->addStretch();

    connect(frames, &PIntegerSliderEdit::valueUpdated, this, &PVRWizardAnimationPage::onFramesChanged);
    connect(range, &QButtonGroup::idClicked, this, &PVRWizardAnimationPage::onTimeRangeClicked);
    connect(loop, &QCheckBox::stateChanged, this, &PVRWizardAnimationPage::onLoopChanged);
}

QString PVRWizardAnimationPage::frameRateText() const
{
    return rateLabel->text();
}

QString PVRWizardAnimationPage::durationText() const
{
    return durationLabel->text();
}

// Restores the loop option and the time range from the record, then works the range out again,
// since the timeline may have changed since the last show.
void PVRWizardAnimationPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    wizard->setTitleText(tr("PrismelVR Animation"));
    const PVRSettings &s = wizard->settings();
    loop->setChecked(s.animLoop);
    QAbstractButton *button = range->button(s.animTimeRange == 1 ? 1 : 0);
    // click() and not setChecked(), because only a click emits idClicked and so runs
    // onTimeRangeClicked, even if the button is already checked.
    button->click();
}

// Turns the chosen range into a duration and a frame count at the timeline's current rate. At 25
// fps a work area from 2 to 6 seconds gives frames 50 to 150, so hFrames is 100 and the duration
// 4.
void PVRWizardAnimationPage::onTimeRangeClicked(int id)
{
    PContext *hub = wizard->context();
    PTimelineContext *timeline = hub->timelineContext;
    orvRT_render_job *job = hub->renderContext->renderJob;
    if (!timeline)
        return;
    PVRSettings &s = wizard->settings();
    const double r = timeline->fps;
    const float start = timeline->startTime();
    const float end = timeline->endTime();
    int first, last;
    if (id == 1) {
        // A play end whose integer part is -1 stands for no end of its own; the work area then
        // runs to the end of the timeline.
        const float e = int(timeline->playEnd) == -1 ? end : timeline->playEnd;
        duration = e - timeline->playStart;
        first = int(double(timeline->playStart) * r);
        last = int(double(e) * r);
    } else {
        duration = end - start;
        first = int(double(start) * r);
        last = int(double(end) * r);
    }
    if (job) {
        // The job's start and end time cover the whole timeline for both choices; the choice shows
        // only in first_frame and last_frame. onFramesChanged relies on these times for the entire
        // duration.
        job->start_time = start;
        job->end_time = end;
        job->frame_count = int(double(end - start) * r);
        job->first_frame = first;
        job->last_frame = last;
    }
    // An animation has a single row; its moments in time take the place of the columns.
    s.vFrames = 1;
    s.animTimeRange = id;
    // The last frame isn't counted: 0 to 4 seconds at 25 fps gives 100 frames, not 101.
    s.hFrames = last - first;
    frames->updateValue();
    durationLabel->setText(PTime(duration).toString());
    // Called directly so that rate, job and Next follow the new duration. It has to come after
    // duration and hFrames are set, as it divides one by the other.
    onFramesChanged();
}

// The shared condition for calculating a rate and for leaving the page: a positive duration and at
// least one frame.
bool PVRWizardAnimationPage::rangeUsable() const
{
    return duration > 0.0f && wizard->settings().hFrames >= 1;
}

// The duration stays fixed and the frame count sets the rate: 100 frames over 4 seconds are 25
// fps, and 50 frames make it 12.5. The rate goes to the job and the timeline, and a usable range
// enables Next again.
void PVRWizardAnimationPage::onFramesChanged()
{
    PContext *hub = wizard->context();
    const PVRSettings &s = wizard->settings();
    // A range of no length or no frames has no rate: nothing is divided by it or handed on.
    if (!rangeUsable()) {
        rateLabel->setText(QStringLiteral("N/A"));
        wizard->setNextEnabled(false);
        return;
    }
    const float fps = float(s.hFrames) / duration;
    rateLabel->setText(QString::number(double(fps), 'g', 6));
    orvRT_render_job *job = hub->renderContext->renderJob;
    PTimelineContext *timeline = hub->timelineContext;
    if (job)
        job->fps = fps;
    // Because the timeline takes over the rate, a later onTimeRangeClicked arrives at the user's
    // count again: 4 seconds at 12.5 fps are 50 frames.
    if (timeline)
        timeline->setFps(fps);
    if (job && timeline) {
        // The frame numbers depend on the rate and are worked out anew: a work area from 2 to 6
        // seconds runs from frame 25 to 75 at 12.5 fps. The play end is read by the same -1 rule
        // as in onTimeRangeClicked.
        if (s.animTimeRange == 1) {
            const float e = int(timeline->playEnd) == -1 ? timeline->endTime() : timeline->playEnd;
            job->first_frame = int(timeline->playStart * fps);
            job->last_frame = int(e * fps);
        } else {
            job->first_frame = int(job->start_time * fps);
            job->last_frame = int(job->end_time * fps);
        }
    }
    wizard->setNextEnabled(true);
}

// For the animation type writeWebOutput uses this flag as the horizontal wrap of the exported
// page.
void PVRWizardAnimationPage::onLoopChanged(int state)
{
    wizard->settings().animLoop = state == Qt::Checked;
}

// Holds the wizard here for an unusable range even when next() is called without the button, whose
// disabled state blocks only clicks.
bool PVRWizardAnimationPage::onNext()
{
    return rangeUsable();
}
