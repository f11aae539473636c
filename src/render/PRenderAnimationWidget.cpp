// The Output page's animation group: output size, the time range of the frames (the whole
// timeline, its work area or a frame range), the video made of the frames and the frames
// kept as image files. Edits go straight into the render context's job; the time range
// follows the timeline and the size the real-time view through the action bus.
#include "render/PRenderAnimationWidget.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_render_job.h"
#include "timeline/PTime.h"
#include "timeline/PTimelineContext.h"
#include "widgets/PPathEdits.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The row of zeros ends the table: buildPresetMenu stops at the first width that is not positive,
// so new sizes belong above it.
const struct
{
    int width, height;
} presetTable[] = {{1920, 1080}, {1600, 1200}, {1280, 1024}, {1024, 768}, {800, 600}, {640, 480}, {0, 0}};

// The code travels as the list item's data, so rows can be reordered without disturbing the job's
// image_format, which is looked up by code and not by position.
const struct
{
    const char *text;
    int code;
} frameFormats[] = {{"JPEG", Jpeg}, {"TIFF", Tiff}, {"EXR", Exr}, {"TIFF 32 BIT", Tiff32}, {"PNG", Png}};

// Both TIFF kinds share one extension, and an unknown code is treated as JPEG. framePattern relies
// on getting an extension with its dot.
QString frameExtension(int format)
{
    switch (format) {
    case Tiff:
    case Tiff32:
        return QStringLiteral(".tif");
    case Exr:
        return QStringLiteral(".exr");
    case Png:
        return QStringLiteral(".png");
    default:
        return QStringLiteral(".jpg");
    }
}

// The two AVI codes have no case of their own; they and unknown codes take the default.
QString videoExtension(int code)
{
    switch (code) {
    case Mov:
        return QStringLiteral(".mov");
    case Mp4:
        return QStringLiteral(".mp4");
    case Flv:
        return QStringLiteral(".flv");
    default:
        return QStringLiteral(".avi");
    }
}

QPushButton *browseButton(const char *name)
{
    auto *button = new QPushButton;
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setIcon(QIcon(QStringLiteral(":/ui/toolbar/save_screenshot.png")));
    button->setIconSize(QSize(20, 20));
    // In a dialog, push buttons become auto-default, and Return in a line edit would press one.
    // Switching that off keeps Return for finishing the edit.
    button->setAutoDefault(false);
    return button;
}
} // namespace

// Builds the page from the job's current values, or from fixed defaults when there is no job. The
// order matters: the preset menu exists before its button takes it, widgets are filled before
// their signals are connected, and the bus is joined when everything its slots touch is in place.
PRenderAnimationWidget::PRenderAnimationWidget() : hub(PContext::instance())
{
    buildPresetMenu();

    orvRT_render_job *j = job();
    width = j ? j->width : 800;
    height = j ? j->height : 600;
    const QString outputFile = j ? QString::fromStdString(j->output_file) : QString();

    auto *grid = new QGridLayout;

    auto pixelEdit = [this](const char *name) {
        auto *edit = new QLineEdit;
        edit->setObjectName(QLatin1String(name));
        // A size of 0 or less renders nothing; the still page takes the same range.
        edit->setValidator(new QIntValidator(1, 500000, edit));
        return edit;
    };
    widthEdit = pixelEdit("widthEdit");
    heightEdit = pixelEdit("heightEdit");
    auto *presetsButton = new QPushButton(tr("Presets"));
    presetsButton->setObjectName(QStringLiteral("presetsButton"));
    presetsButton->setAutoDefault(false);
    presetsButton->setMenu(presetMenu);
    auto *pixelRow = new QHBoxLayout;
    pixelRow->addWidget(widthEdit);
    pixelRow->addWidget(new QLabel(QStringLiteral("X")));
    pixelRow->addWidget(heightEdit);
    pixelRow->addWidget(presetsButton);
    pixelRow->addStretch(1);
    grid->addWidget(new QLabel(tr("Resolution")), 0, 0);
    grid->addLayout(pixelRow, 0, 1);

    rangeGroup = new QButtonGroup(this);
    rangeGroup->setExclusive(true);
    auto *rangeRow = new QHBoxLayout;
    const char *rangeNames[] = {"entireButton", "workAreaButton", "frameRangeButton"};
    const QString rangeTexts[] = {tr("Entire duration"), tr("Work area"), tr("Frame range")};
    // The ids are the range modes used throughout: 0 the whole timeline, 1 the work area, 2 a
    // frame range. timeRangeClicked and fpsUpdated compare against these numbers.
    for (int id = 0; id < 3; ++id) {
        auto *radio = new QRadioButton(rangeTexts[id]);
        radio->setObjectName(QLatin1String(rangeNames[id]));
        rangeGroup->addButton(radio, id);
        rangeRow->addWidget(radio);
    }
    rangeGroup->button(0)->setChecked(true);
    firstEdit = new QLineEdit(QStringLiteral("%1").arg(j ? j->first_frame : 0));
    firstEdit->setObjectName(QStringLiteral("firstFrameEdit"));
    // The validator admits any whole number, since the limits depend on the job;
    // framesBeginUpdated and framesEndUpdated apply them after editing.
    firstEdit->setValidator(new QIntValidator(firstEdit));
    rangeColon = new QLabel(QStringLiteral(":"));
    lastEdit = new QLineEdit(QStringLiteral("%1").arg(j ? j->last_frame : 0));
    lastEdit->setObjectName(QStringLiteral("lastFrameEdit"));
    lastEdit->setValidator(new QIntValidator(lastEdit));
    rangeRow->addWidget(firstEdit);
    rangeRow->addWidget(rangeColon);
    rangeRow->addWidget(lastEdit);
    // The frame edits belong to mode 2 and stay hidden until timeRangeClicked shows them.
    firstEdit->hide();
    rangeColon->hide();
    lastEdit->hide();
    grid->addWidget(new QLabel(tr("Time range")), 1, 0);
    grid->addLayout(rangeRow, 1, 1, Qt::AlignLeft);

    const PTimelineContext *timeline = hub->timelineContext;
    const float duration = timeline ? timeline->duration() : 0.0f;
    durationLabel = new QLabel(PTime(duration).toString());
    durationLabel->setObjectName(QStringLiteral("durationLabel"));
    grid->addWidget(new QLabel(tr("Duration")), 2, 0);
    grid->addWidget(durationLabel, 2, 1, Qt::AlignLeft);
    // The fraction is cut off, not rounded: 4.5 s at 25 frames per second is 112.5 and shows 112.
    framesLabel = new QLabel(QStringLiteral("%1").arg(int(duration * fps())));
    framesLabel->setObjectName(QStringLiteral("framesLabel"));
    grid->addWidget(new QLabel(tr("Frames")), 3, 0);
    grid->addWidget(framesLabel, 3, 1, Qt::AlignLeft);

    videoGroup = new QGroupBox(tr("Video Output"));
    videoGroup->setObjectName(QStringLiteral("videoGroup"));
    videoGroup->setCheckable(true);
    videoGroup->setChecked(j && j->create_video);
    auto *videoGrid = new QGridLayout(videoGroup);
    // baseName cuts at the first dot, so "shot.12.avi" gives "shot"; videoType adds number and
    // extension again at the end of the constructor.
    videoNameEdit = new PFileEdit(QFileInfo(outputFile).baseName());
    videoNameEdit->setObjectName(QStringLiteral("videoNameEdit"));
    const QString animationFolder = hub->configuration ? hub->configuration->animation : QString();
    // completeBaseName cuts at the last dot instead, so "shot.12.avi" gets a folder "shot.12" of
    // its own below the animation folder.
    videoFolderEdit = new PDirEdit(
        QDir::toNativeSeparators(QDir(animationFolder).filePath(QFileInfo(outputFile).completeBaseName())));
    videoFolderEdit->setObjectName(QStringLiteral("videoFolderEdit"));
    videoBrowse = browseButton("videoBrowseButton");
    videoList = new QComboBox;
    videoList->setObjectName(QStringLiteral("videoFormatList"));
    videoList->addItem(tr("AVI (MPEG4)"), int(AviMpeg4));
    videoList->addItem(tr("AVI (uncompressed)"), int(AviUncompressed));
    videoList->addItem(tr("Quicktime"), int(Mov));
    videoList->addItem(tr("Quicktime (MPEG4)"), int(Mp4));
    videoList->addItem(tr("Flash Video"), int(Flv));
    videoGrid->addWidget(new QLabel(tr("Name")), 0, 0);
    videoGrid->addWidget(videoNameEdit, 0, 1);
    videoGrid->addWidget(new QLabel(tr("Folder")), 1, 0);
    videoGrid->addWidget(videoFolderEdit, 1, 1);
    videoGrid->addWidget(videoBrowse, 1, 2, Qt::AlignLeft);
    videoGrid->addWidget(new QLabel(tr("Format")), 2, 0);
    videoGrid->addWidget(videoList, 2, 1, Qt::AlignLeft);

    framesGroup = new QGroupBox(tr("Frames Output"));
    framesGroup->setObjectName(QStringLiteral("framesGroup"));
    framesGroup->setCheckable(true);
    framesGroup->setChecked(j && j->save_frames);
    auto *framesGrid = new QGridLayout(framesGroup);
    framesNameEdit = new PFileEdit(j ? QString::fromStdString(j->frame_pattern) : QString());
    framesNameEdit->setObjectName(QStringLiteral("framesNameEdit"));
    // Taken from the video folder's text, so that edit must be filled first; the frames then go
    // into a "frames" folder inside it.
    framesFolderEdit = new PDirEdit(QDir::toNativeSeparators(videoFolderEdit->text() + QStringLiteral("/frames")));
    framesFolderEdit->setObjectName(QStringLiteral("framesFolderEdit"));
    framesBrowse = browseButton("framesBrowseButton");
    framesList = new QComboBox;
    framesList->setObjectName(QStringLiteral("framesFormatList"));
    for (const auto &entry : frameFormats)
        framesList->addItem(QString::fromLatin1(entry.text), entry.code);
    const int format = j ? j->image_format : Jpeg;
    // findData gives -1 for a code that is not in the list; max turns that into the first entry,
    // so something stays selected.
    framesList->setCurrentIndex(std::max(0, framesList->findData(format)));
    alphaCheck = new QCheckBox(tr("Include alpha (transparency)"));
    alphaCheck->setObjectName(QStringLiteral("alphaCheck"));
    alphaCheck->setChecked(j && j->alpha);
    // JPEG has no alpha channel, so the choice is offered for the other formats; framesType and
    // showEvent keep the same rule.
    alphaCheck->setEnabled(format != Jpeg);
    auto *formatRow = new QHBoxLayout;
    formatRow->addWidget(framesList);
    formatRow->addWidget(alphaCheck);
    formatRow->addStretch();
    framesGrid->addWidget(new QLabel(tr("Name")), 0, 0);
    framesGrid->addWidget(framesNameEdit, 0, 1);
    framesGrid->addWidget(new QLabel(tr("Folder")), 1, 0);
    framesGrid->addWidget(framesFolderEdit, 1, 1);
    framesGrid->addWidget(framesBrowse, 1, 2, Qt::AlignLeft);
    framesGrid->addWidget(new QLabel(tr("Format")), 2, 0);
    framesGrid->addLayout(formatRow, 2, 1, 1, 2, Qt::AlignLeft);

    writePixelTexts();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(grid);
    outer->addWidget(videoGroup);
    outer->addWidget(framesGroup);
    outer->addStretch();

    // These connections use activated, clicked, textEdited and editingFinished, which follow user
    // actions. Filling widgets from code therefore does not write back into the job, and methods
    // that do so must store the values themselves, as commitNames does.
    connect(framesList, &QComboBox::activated, this, &PRenderAnimationWidget::framesType);
    connect(alphaCheck, &QCheckBox::clicked, this, &PRenderAnimationWidget::checkAlphaUpdated);
    connect(rangeGroup, &QButtonGroup::idClicked, this, &PRenderAnimationWidget::timeRangeClicked);
    connect(videoList, &QComboBox::activated, this, &PRenderAnimationWidget::videoType);
    connect(firstEdit, &QLineEdit::editingFinished, this, &PRenderAnimationWidget::framesBeginUpdated);
    connect(lastEdit, &QLineEdit::editingFinished, this, &PRenderAnimationWidget::framesEndUpdated);
    connect(videoNameEdit, &QLineEdit::textEdited, this, &PRenderAnimationWidget::fileUpdated);
    connect(framesNameEdit, &QLineEdit::editingFinished, this, &PRenderAnimationWidget::fileUpdated);
    connect(videoNameEdit, &QLineEdit::textEdited, this, &PRenderAnimationWidget::folderUpdated);
    connect(videoFolderEdit, &QLineEdit::textEdited, this, &PRenderAnimationWidget::folderUpdated);
    connect(framesFolderEdit, &QLineEdit::textEdited, this, &PRenderAnimationWidget::folderUpdated);
    connect(videoBrowse, &QPushButton::clicked, this, &PRenderAnimationWidget::folderClicked);
    connect(framesBrowse, &QPushButton::clicked, this, &PRenderAnimationWidget::folderClicked);
    connect(widthEdit, &QLineEdit::editingFinished, this, &PRenderAnimationWidget::resolutionUpdated);
    connect(heightEdit, &QLineEdit::editingFinished, this, &PRenderAnimationWidget::resolutionUpdated);
    connect(videoGroup, &QGroupBox::clicked, this, &PRenderAnimationWidget::videoOutputClicked);
    connect(framesGroup, &QGroupBox::clicked, this, &PRenderAnimationWidget::framesOutputClicked);

    // The bus takes slots by name, so renaming one of these methods means changing its string here
    // and in the destructor. The compiler does not notice a mismatch.
    if (PInputContext *bus = hub->inputContext) {
        bus->connectAction(PInput::ResolutionChanged, this, "update_resolution");
        bus->connectAction(PInput::FpsChanged, this, "fpsUpdated");
        bus->connectAction(PInput::DurationChanged, this, "durationUpdated");
        bus->connectAction(PInput::WorkAreaChanged, this, "workareaUpdated");
        bus->connectAction(PInput::AnimationDeleted, this, "timelineDeleted");
        // Adding and deleting an animation share a slot, because both lead to the same signal,
        // updateAnimationButton.
        bus->connectAction(PInput::AnimationAdded, this, "timelineDeleted");
    }

    // Completes the bare name set above with the number and the extension of the selected format.
    // This changes the edit, not the job.
    videoType(videoList->currentIndex());
}

PRenderAnimationWidget::~PRenderAnimationWidget()
{
    // The context may be gone before this widget, so an existing one is asked for and tested. The
    // calls below mirror the constructor's connections; one added there needs its partner here.
    if (PContext *existing = PContext::existingInstance(); existing && existing->inputContext) {
        PInputContext *bus = existing->inputContext;
        bus->disconnectAction(PInput::ResolutionChanged, this, "update_resolution");
        bus->disconnectAction(PInput::FpsChanged, this, "fpsUpdated");
        bus->disconnectAction(PInput::DurationChanged, this, "durationUpdated");
        bus->disconnectAction(PInput::WorkAreaChanged, this, "workareaUpdated");
        bus->disconnectAction(PInput::AnimationDeleted, this, "timelineDeleted");
        bus->disconnectAction(PInput::AnimationAdded, this, "timelineDeleted");
    }
}

// Each preset keeps its menu action beside its size: menuResolution finds the size through the
// action, and update_resolution rewrites the action's text when the ratio changes.
void PRenderAnimationWidget::buildPresetMenu()
{
    presetMenu = new QMenu(this);
    for (const auto &row : presetTable) {
        if (row.width <= 0)
            break;
        QAction *action = presetMenu->addAction(QString::asprintf("%d x %d", row.width, row.height));
        presets.append({action, row.width, row.height});
    }
    connect(presetMenu, &QMenu::triggered, this, &PRenderAnimationWidget::menuResolution);
}

// Looked up at each use instead of being stored, so a replaced job is picked up at once. The
// result may be null, and callers have to test it.
orvRT_render_job *PRenderAnimationWidget::job() const
{
    return hub && hub->renderContext ? hub->renderContext->renderJob : nullptr;
}

// Without a timeline 25 is assumed, which also keeps the division in showFrameRange away from zero
// in that case.
float PRenderAnimationWidget::fps() const
{
    return hub->timelineContext ? float(hub->timelineContext->fps) : 25.0f;
}

float PRenderAnimationWidget::workAreaEnd() const
{
    const PTimelineContext *timeline = hub->timelineContext;
    if (!timeline)
        return 0.0f;
    // A playEnd of -1 stands for no end of its own, and the work area then reaches to the end of
    // the timeline.
    return int(timeline->playEnd) == -1 ? timeline->endTime() : timeline->playEnd;
}

QString PRenderAnimationWidget::videoName() const
{
    return videoNameEdit->text();
}

QString PRenderAnimationWidget::videoFolder() const
{
    return videoFolderEdit->text();
}

QString PRenderAnimationWidget::framesFolder() const
{
    return framesFolderEdit->text();
}

int PRenderAnimationWidget::videoFormat() const
{
    return videoList->currentData().toInt();
}

// Returns the typed name with a frame number and the extension of the job's format, leaving the
// edit unchanged. For PNG "shot" becomes "shot.%d" and then "shot.%d.png". The format comes from
// the job, so image_format must be up to date before the call.
QString PRenderAnimationWidget::framePattern() const
{
    QString t = framesNameEdit->text();
    // Matches %d and zero-padded forms such as %04d. Other forms, such as %4d, do not count as a
    // number, and the name is then rebuilt from its part before the first dot.
    static const QRegularExpression number(QStringLiteral("%(0\\d)?d"));
    if (!t.contains(number))
        t = QFileInfo(t).baseName() + QStringLiteral(".%d");
    const orvRT_render_job *j = job();
    const QString extension = frameExtension(j ? j->image_format : Jpeg);
    if (!t.contains(extension, Qt::CaseInsensitive)) {
        // Switching from JPEG to EXR turns "shot.%04d.jpg" into "shot.%04d.exr". Just the listed
        // image suffixes are taken off: in "shot.%d" the suffix is the number itself and has to
        // stay.
        const QString suffix = QFileInfo(t).suffix().toLower();
        if (suffix == QLatin1String("jpg") || suffix == QLatin1String("png") || suffix == QLatin1String("tif") ||
            suffix == QLatin1String("exr"))
            t.remove(QLatin1Char('.') + suffix, Qt::CaseSensitive);
        t += extension;
    }
    return t;
}

// Copies both names from the edits into the job. It is needed after names were set from code,
// because that does not run fileUpdated.
void PRenderAnimationWidget::commitNames()
{
    if (orvRT_render_job *j = job()) {
        j->frame_pattern = framesNameEdit->text().toStdString();
        j->output_file = videoNameEdit->text().toStdString();
    }
}

// The opposite way to commitNames: takes the job's output_file and rewrites the video name and
// both folders from it.
void PRenderAnimationWidget::updateNames()
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    const QFileInfo output(QString::fromStdString(j->output_file));
    videoNameEdit->setText(output.baseName());
    // The parent of the current folder is kept and just the last part replaced: with output file
    // "shot.12.avi", "anims/shot.11" becomes "shot.12" beside it. A parent folder chosen by the
    // user so survives a new name.
    const QString parent = QFileInfo(videoFolderEdit->text()).absolutePath();
    videoFolderEdit->setText(QDir::toNativeSeparators(QDir(parent).filePath(output.completeBaseName())));
    framesFolderEdit->setText(QDir::toNativeSeparators(videoFolderEdit->text() + QStringLiteral("/frames")));
    // Run last, because baseName above stripped the number and the extension from the name.
    videoType(videoList->currentIndex());
}

void PRenderAnimationWidget::writePixelTexts()
{
    widthEdit->setText(QStringLiteral("%1").arg(width));
    heightEdit->setText(QStringLiteral("%1").arg(height));
}

void PRenderAnimationWidget::showRange(int frames, float seconds)
{
    framesLabel->setText(QStringLiteral("%1").arg(frames));
    durationLabel->setText(PTime(seconds).toString());
}

void PRenderAnimationWidget::showFrameRange()
{
    const orvRT_render_job *j = job();
    // Both ends belong to the range, hence the + 1: frames 10 to 19 are 10 frames, or 0.4 s at 25
    // per second. The job is not tested here; callers have done that.
    const int frames = j->last_frame - j->first_frame + 1;
    showRange(frames, float(frames) / fps());
}

// Applies range mode id to the job and the labels. The job's times and frame_count describe the
// whole timeline in every mode; the chosen range shows in first_frame and last_frame. Without a
// job or a timeline nothing changes.
void PRenderAnimationWidget::timeRangeClicked(int id)
{
    orvRT_render_job *j = job();
    const PTimelineContext *timeline = hub->timelineContext;
    if (!j || !timeline)
        return;
    const float f = fps();
    const float start = timeline->startTime();
    const float end = timeline->endTime();
    j->start_time = start;
    j->end_time = end;
    j->frame_count = int((end - start) * f);
    firstEdit->setVisible(id == 2);
    rangeColon->setVisible(id == 2);
    lastEdit->setVisible(id == 2);
    if (id == 0) {
        const float d = end - start;
        showRange(int(d * f), d);
        j->first_frame = int(start * f);
        j->last_frame = int(end * f);
    } else if (id == 1) {
        const float e = workAreaEnd();
        // A work area from 1 s to 3 s at 25 frames per second shows 50 frames and 2 s, and its
        // first frame is 25.
        const float d = e - timeline->playStart;
        showRange(int(d * f), d);
        j->first_frame = int(timeline->playStart * f);
        j->last_frame = int(e * f);
    } else if (id == 2) {
        // The texts are taken as they stand, an empty one as 0; the limits are applied when an
        // edit is finished.
        j->first_frame = firstEdit->text().toInt();
        j->last_frame = lastEdit->text().toInt();
        showFrameRange();
    }
}

void PRenderAnimationWidget::framesBeginUpdated()
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    // Kept between 0 and the last frame: with a last frame of 50, typing 80 gives 50 and typing -5
    // gives 0. The accepted value goes back into the edit, so the text and the job agree.
    int first = firstEdit->text().toInt();
    if (first < 0)
        first = 0;
    else if (first > j->last_frame)
        first = j->last_frame;
    j->first_frame = first;
    firstEdit->setText(QStringLiteral("%1").arg(first));
    showFrameRange();
}

void PRenderAnimationWidget::framesEndUpdated()
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    int last = lastEdit->text().toInt();
    // Frames count from 0, so with 100 frames the highest is 99 and typing 250 gives 99. Otherwise
    // the value may not fall below the first frame: with a first frame of 10, typing 5 gives 10.
    if (last > j->frame_count - 1)
        last = j->frame_count - 1;
    else if (last < j->first_frame)
        last = j->first_frame;
    j->last_frame = last;
    lastEdit->setText(QStringLiteral("%1").arg(last));
    showFrameRange();
}

void PRenderAnimationWidget::workareaUpdated(PInput::Action)
{
    // Running the current mode again recomputes everything from the timeline, so no separate
    // work-area code is needed. In frame-range mode it reads the two edits again.
    timeRangeClicked(rangeGroup->checkedId());
}

void PRenderAnimationWidget::durationUpdated(PInput::Action)
{
    // The whole new duration is taken, whichever range is chosen.
    timeRangeClicked(0);
}

void PRenderAnimationWidget::timelineDeleted(PInput::Action, PNode_animation *)
{
    // The node is not looked at; whoever listens to the signal works out the new state.
    emit updateAnimationButton();
}

// Recounts the frames after a change of rate, using the times already stored in the job. Four
// seconds are 100 frames at 25 per second and 120 at 30.
void PRenderAnimationWidget::fpsUpdated(PInput::Action)
{
    orvRT_render_job *j = job();
    const PTimelineContext *timeline = hub->timelineContext;
    if (!j || !timeline)
        return;
    const float f = fps();
    const int mode = rangeGroup->checkedId();
    j->frame_count = int((j->end_time - j->start_time) * f);
    // Frames count from 0, so 120 frames end at 119.
    if (mode == 0)
        j->last_frame = j->frame_count - 1;
    // A frame range is counted in frames: the rate does not change how many it holds.
    if (mode == 2) {
        framesLabel->setText(QStringLiteral("%1").arg(j->last_frame - j->first_frame + 1));
        return;
    }
    const float d = mode == 0 ? timeline->duration() : workAreaEnd() - timeline->playStart;
    framesLabel->setText(QStringLiteral("%1").arg(int(d * f)));
}

void PRenderAnimationWidget::resolutionUpdated()
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    // The side the user edited leads and the other follows the ratio: with a ratio of 1.6 a height
    // of 500 gives a width of 800, and a width of 640 gives a height of 400. A call from any
    // sender other than the height edit counts as a width edit.
    if (sender() == heightEdit) {
        height = heightEdit->text().toInt();
        width = qRound(height * aspect);
    } else {
        width = widthEdit->text().toInt();
        height = qRound(width / aspect);
    }
    j->width = width;
    j->height = height;
    // Both texts are rewritten, since the following side has changed as well.
    writePixelTexts();
    emit refreshRegion();
}

void PRenderAnimationWidget::menuResolution(QAction *action)
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    for (const ResolutionPreset &preset : presets) {
        if (preset.action != action)
            continue;
        // The widget keeps its own copy of the size beside the job's; both are set together so
        // that writePixelTexts shows what will be rendered.
        width = j->width = preset.width;
        height = j->height = preset.height;
        writePixelTexts();
        emit refreshRegion();
        return;
    }
}

// Fits the output to the real-time view's ratio. The width stays and the height follows: a width
// of 1280 with a view of 1000 x 500 gives a height of 640.
void PRenderAnimationWidget::update_resolution(PInput::Action)
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    const PRenderContext *rc = hub->renderContext;
    // A view without height keeps the ratio it had.
    if (rc && rc->height > 0 && rc->width > 0)
        aspect = double(rc->width) / rc->height;
    // The width is read back from the job, which may have been changed since this page last wrote
    // it.
    width = j->width;
    height = j->height = qRound(width / aspect);
    writePixelTexts();
    for (ResolutionPreset &preset : presets) {
        // Each height is worked out from the unchanged preset width, so repeated changes of the
        // view do not pile up rounding: 1920 at a ratio of 2 gives 960, whatever the height was
        // before.
        preset.height = qRound(preset.width / aspect);
        preset.action->setText(QStringLiteral("%1 x %2").arg(preset.width).arg(preset.height));
    }
    emit refreshRegion();
}

// Rebuilds the video name as base, number and extension. With number 7 and Quicktime, "shot.3.avi"
// becomes "shot.7.mov". baseName drops everything from the first dot, so repeated calls do not
// stack suffixes, but a dot inside the user's own name cuts it short.
void PRenderAnimationWidget::videoType(int index)
{
    // A list without a selection reports -1, for which there is no format.
    if (index < 0)
        return;
    const int number = hub->configuration ? hub->configuration->screenshot_number : 0;
    const QString suffix =
        QStringLiteral(".%1").arg(number) + videoExtension(videoList->itemData(index).toInt());
    videoNameEdit->setText(QFileInfo(videoNameEdit->text()).baseName() + suffix);
}

void PRenderAnimationWidget::framesType(int index)
{
    orvRT_render_job *j = job();
    if (!j || index < 0)
        return;
    const int code = framesList->itemData(index).toInt();
    // Stored before framePattern is called, because that reads the format from the job; the other
    // way round the name would get the old extension.
    j->image_format = code;
    framesNameEdit->setText(framePattern());
    if (code == Jpeg)
        alphaCheck->setChecked(false);
    alphaCheck->setEnabled(code != Jpeg);
}

void PRenderAnimationWidget::checkAlphaUpdated()
{
    if (orvRT_render_job *j = job())
        j->alpha = alphaCheck->isChecked();
}

void PRenderAnimationWidget::fileUpdated()
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    // One slot serves both name edits, and sender() tells which one changed. Called directly it
    // has no sender to match and writes nothing, so code should use commitNames.
    if (sender() == framesNameEdit)
        j->frame_pattern = framesNameEdit->text().toStdString();
    else if (sender() == videoNameEdit)
        j->output_file = videoNameEdit->text().toStdString();
}

void PRenderAnimationWidget::folderUpdated()
{
    // The frames are rendered into the frames folder; the video folder is read when the
    // movie is made.
    if (orvRT_render_job *j = job())
        j->output_folder = framesFolderEdit->text().toStdString();
}

void PRenderAnimationWidget::folderClicked()
{
    QLineEdit *edit = sender() == framesBrowse ? static_cast<QLineEdit *>(framesFolderEdit)
                                               : static_cast<QLineEdit *>(videoFolderEdit);
    // A cancelled dialog returns an empty string, and the folder in the edit then stays.
    const QString folder = PModalDialogs::getExistingDirectory(this, tr("Select folder"), edit->text());
    if (!folder.isEmpty())
        edit->setText(folder);
}

void PRenderAnimationWidget::videoOutputClicked()
{
    if (orvRT_render_job *j = job())
        j->create_video = videoGroup->isChecked();
}

void PRenderAnimationWidget::framesOutputClicked()
{
    if (orvRT_render_job *j = job())
        j->save_frames = framesGroup->isChecked();
}

// Brings job and page into line whenever the page appears, since the job may have changed while it
// was hidden. Folder and times go into the job first, then the widgets are set from it, and the
// completed names are written back last.
void PRenderAnimationWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    orvRT_render_job *j = job();
    const PTimelineContext *timeline = hub->timelineContext;
    if (!j)
        return;
    j->output_folder = framesFolderEdit->text().toStdString();
    if (timeline) {
        j->start_time = timeline->startTime();
        j->end_time = timeline->endTime();
        // Set from the times stored just above; fpsUpdated below counts from the same two fields,
        // so they must be current by then.
        j->frame_count = int((j->end_time - j->start_time) * fps());
    }
    j->animation = true;
    alphaCheck->setEnabled(j->image_format != Jpeg);
    // The box is ticked when the job asks for alpha and the format can hold it, so a JPEG job
    // shows it empty.
    alphaCheck->setChecked(j->image_format != Jpeg && j->alpha);
    framesList->setCurrentIndex(std::max(0, framesList->findData(int(j->image_format))));
    framesNameEdit->setText(framePattern());
    // The slots called here ignore their action argument, so 0 merely fills the parameter. Calling
    // them directly applies any rate or view change made before the page was shown.
    fpsUpdated(PInput::Action(0));
    update_resolution(PInput::Action(0));
    framesType(framesList->currentIndex());
    emit refreshRegion();
    // Comes after the calls that rewrite the edits: text set from code does not reach the job by
    // itself, and an earlier copy would miss the completed frame pattern.
    commitNames();
}
