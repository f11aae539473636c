/*
 * Builds the animation dock, with transport and zoom controls above the timeline tree and a
 * horizontal scroll bar below it, and opens the preview, settings and wizard dialogs. The controls
 * write to the hub's timeline context; input-context actions come back and recompute the scroll
 * range. The scroll bar counts in pixels, its page step holding the width of the bar column, and
 * the time scale turns pixels into seconds. Window geometry, column width and time unit are kept
 * in QSettings between runs. The hub must outlive the window, as the destructor uses it.
 */
#include "timeline/PTimelineWindow.h"

#include "PContext.h"
#include "PInputContext.h"
#include "PModalDialogs.h"
#include "animation/PAnimationWizard.h"
#include "animation/PPreviewWindow.h"
#include "timeline/PTimeline.h"
#include "timeline/PTimelineContext.h"
#include "timeline/PTimelineSettings.h"
#include "timeline/PTimelineTree.h"
#include "widgets/PToolBar.h"
#include "widgets/PToolButton.h"

#include <QAction>
#include <QGridLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QToolButton>

#include <cmath>

namespace {
// Values are saved and read back under these names; changing one drops what is already stored.
const char *const geometryKey = "PTimelineWindow.geometry";
const char *const columnWidthKey = "PTimelineWindow.columnWidth";
const char *const unitKey = "PTimelineWindow.unit";
} // namespace

PTimelineWindow::PTimelineWindow(PContext *hub, QWidget *parent) : PDockWidget(tr("Animation"), parent), hub(hub)
{
    setObjectName(QStringLiteral("TimelineDock"));
    PTimelineContext *timeline = hub->timelineContext;
    timeline->unit = QSettings().value(QLatin1String(unitKey), 0).toInt();

    auto *outer = new PToolBar(true);
    outer->setFixedHeight(34);
    outer->setFloatable(false);
    outer->setMovable(false);

    auto *transport = new QToolBar(outer);
    transport->setStyleSheet(QStringLiteral(
        "QToolBar { border-width: 1px; border-style: outset; border-radius: 4px; border-color: gray; }"));
    transport->addAction(QIcon(QStringLiteral(":/ui/timeline/first_frame.png")), tr("Start"), timeline,
                         &PTimelineContext::firstFrame);
    transport->addAction(QIcon(QStringLiteral(":/ui/timeline/frame_backward.png")), tr("Rewind"), timeline,
                         &PTimelineContext::previousFrame);
    playPause = new PToolButton(hub, PInput::PlaybackStopped, PInput::PlayRequested,
                                QIcon(QStringLiteral(":/ui/timeline/play.png")), tr("Play"), PInput::PlaybackStarted,
                                PInput::StopRequested, QIcon(QStringLiteral(":/ui/timeline/pause.png")), tr("Pause"));
    playPause->setParent(transport);
    transport->addWidget(playPause);
    transport->addAction(QIcon(QStringLiteral(":/ui/timeline/frame_forward.png")), tr("Forward"), timeline,
                         &PTimelineContext::nextFrame);
    transport->addAction(QIcon(QStringLiteral(":/ui/timeline/last_frame.png")), tr("End"), timeline,
                         &PTimelineContext::lastFrame);
    loop = transport->addAction(QIcon(QStringLiteral(":/ui/timeline/repeat.png")), tr("Loop"));
    loop->setCheckable(true);
    connect(loop, &QAction::toggled, timeline, &PTimelineContext::setLoop);
    // Toggled after connecting, so that the button's checked state reaches setLoop as true.
    loop->toggle();
    transport->addAction(QIcon(QStringLiteral(":/ui/timeline/preview.png")), tr("Preview"), this,
                         &PTimelineWindow::onBeginPreview);
    transport->addAction(QIcon(QStringLiteral(":/ui/timeline/settings.png")), tr("Timeline settings"), this,
                         &PTimelineWindow::onShowSettings);
    outer->addWidget(transport);
    outer->addStretch();

    auto *wizardButton = new QToolButton(outer);
    wizardButton->setObjectName(QStringLiteral("AnimationWizardButton"));
    wizardButton->setStyleSheet(QStringLiteral(
        "QToolButton { border-width: 1px; border-style: outset; border-radius: 4px; border-color: gray; }"));
    wizardButton->setText(tr("Animation Wizard"));
    wizardButton->setIcon(QIcon(QStringLiteral(":/ui/wizard/wizard.png")));
    wizardButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(wizardButton, &QToolButton::clicked, this, &PTimelineWindow::onAnimationWizard);
    outer->addWidget(wizardButton);
    outer->addStretch();

    auto *zoomOut = new QToolButton(outer);
    zoomOut->setIcon(QIcon(QStringLiteral(":/ui/zoom_out.png")));
    connect(zoomOut, &QToolButton::clicked, this, &PTimelineWindow::onZoomOut);
    outer->addWidget(zoomOut);
    zoomSlider = new QSlider(Qt::Horizontal, outer);
    zoomSlider->setRange(1, 100);
    zoomSlider->setSingleStep(2);
    zoomSlider->setPageStep(10);
    zoomSlider->setFixedWidth(70);
    // Set before connecting, so that building the window leaves the context's own scale as it is.
    zoomSlider->setValue(70);
    connect(zoomSlider, &QSlider::valueChanged, this, &PTimelineWindow::onZoomChanged);
    outer->addWidget(zoomSlider);
    auto *zoomIn = new QToolButton(outer);
    zoomIn->setIcon(QIcon(QStringLiteral(":/ui/zoom_in.png")));
    connect(zoomIn, &QToolButton::clicked, this, &PTimelineWindow::onZoomIn);
    outer->addWidget(zoomIn);

    tree = new PTimelineTree(timeline);
    tree->setFrameShape(QFrame::NoFrame);

    timeSlider = new QScrollBar(Qt::Horizontal);
    timeSlider->setRange(0, 0);
    connect(timeSlider, &QScrollBar::valueChanged, this, &PTimelineWindow::onTimeSliderChanged);

    auto *area = new QWidget;
    area->setMinimumWidth(300);
    // The layout makes area the parent of the toolbar, tree and scroll bar, which were created
    // without one, and setWidget hands area to the dock.
    auto *grid = new QGridLayout(area);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(outer, 0, 0, 1, 2);
    grid->addWidget(tree, 1, 0, 1, 2);
    grid->addWidget(timeSlider, 2, 1);
    setWidget(area);

    if (PInputContext *bus = hub->inputContext) {
        // Slots are bound by name, so renaming one also means changing its string here and in the
        // destructor.
        bus->connectAction(PInput::TimelineWidthChanged, this, "onTimelineWidthChanged");
        bus->connectAction(PInput::TimeScaleChanged, this, "onTimelineSecsPrPixelChanged");
        bus->connectAction(PInput::AnimationPropertiesChanged, this, "onAnimationPropertiesChanged");
    }
    connect(hub, &PContext::sceneUpdated, this, &PTimelineWindow::closeAnimationWizard);
}

PTimelineWindow::~PTimelineWindow()
{
    QSettings settings;
    // A dock still awaiting its first place has no geometry to keep.
    if (!awaitingPlace())
        settings.setValue(QLatin1String(geometryKey), saveGeometry());
    settings.setValue(QLatin1String(columnWidthKey), tree->columnWidth(0));
    if (PInputContext *bus = hub->inputContext) {
        bus->disconnectAction(PInput::TimelineWidthChanged, this, "onTimelineWidthChanged");
        bus->disconnectAction(PInput::TimeScaleChanged, this, "onTimelineSecsPrPixelChanged");
        bus->disconnectAction(PInput::AnimationPropertiesChanged, this, "onAnimationPropertiesChanged");
    }
    // The wizard is a child of this dock; it goes first, while the hub it edits is here.
    delete wizard;
    wizard = nullptr;
}

// The column width is restored whether the dock floats or not; the result is true only when a
// floating dock got its saved geometry back.
bool PTimelineWindow::restoreSettings()
{
    QSettings settings;
    tree->setColumnWidth(0, settings.value(QLatin1String(columnWidthKey), 100).toInt());
    // A docked window's geometry is the main window's to give.
    if (!isFloating())
        return false;
    if (restoreGeometry(settings.value(QLatin1String(geometryKey)).toByteArray()))
        return true;
    // With no usable geometry stored, as on a first run, restoreGeometry fails and a default size
    // is used.
    resize(800, 200);
    return false;
}

void PTimelineWindow::open()
{
    // Taken before show(), after which it no longer tells whether the dock was hidden.
    const bool wasVisible = isVisible();
    show();
    raise();
    // A hidden dock reports its showing itself; a visible one is told again.
    if (wasVisible)
        emit opened();
}

void PTimelineWindow::showEvent(QShowEvent *event)
{
    PDockWidget::showEvent(event);
    // The bar area announces its width when it changes; one it had before this window
    // listened (or that never changes) is taken here.
    const int width = tree->header()->sectionSize(1);
    // The page step is the last width taken, so an unchanged width is skipped.
    if (width > 0 && width != timeSlider->pageStep())
        onTimelineWidthChanged(PInput::TimelineWidthChanged, width);
}

void PTimelineWindow::onZoomIn()
{
    // Going through the slider clamps the value to 1..100 and lets valueChanged set the scale; at
    // the limit nothing is emitted.
    zoomSlider->setValue(zoomSlider->value() + 2);
}

void PTimelineWindow::onZoomOut()
{
    zoomSlider->setValue(zoomSlider->value() - 2);
}

void PTimelineWindow::onZoomChanged(int value)
{
    // A higher slider value gives fewer seconds per pixel, on a curve that is finer near 100: 100
    // gives 0.002, 70 about 0.013 and 1 about 0.157. The added 2 keeps the scale above zero, which
    // the divisions by it need.
    const float s = float(std::pow((100 - value) / 10.0, 2.2) + 2.0);
    hub->timelineContext->setSecondsPerPixel(float(s / 1000.0));
}

void PTimelineWindow::updateScrollRange()
{
    PTimelineContext *timeline = hub->timelineContext;
    const int page = timeSlider->pageStep();
    // One scroll unit is one pixel, with 40 pixels to spare past the end: 20 s at 0.01 s per pixel
    // and a page of 500 give 2000 + 40 - 500 = 1540. When everything fits, the result is negative
    // and setRange raises it to 0.
    const int maximum = int(timeline->root->end() / timeline->secondsPerPixel + 40) - page;
    // A shrinking range can pull the value down, which emits valueChanged and so moves the view
    // through onTimeSliderChanged.
    timeSlider->setRange(0, maximum);
    timeSlider->setPageStep(page);
    timeSlider->setFixedWidth(page);
}

void PTimelineWindow::onTimelineWidthChanged(PInput::Action, int width)
{
    timeSlider->setPageStep(width);
    updateScrollRange();
}

void PTimelineWindow::onTimelineSecsPrPixelChanged(PInput::Action)
{
    updateScrollRange();
}

void PTimelineWindow::onAnimationPropertiesChanged(PInput::Action)
{
    updateScrollRange();
}

void PTimelineWindow::onTimeSliderChanged(int value)
{
    PTimelineContext *timeline = hub->timelineContext;
    // Pixels to seconds: 150 at 0.01 s per pixel puts the view at 1.5 s.
    timeline->setViewPosition(timeline->secondsPerPixel * value);
}

void PTimelineWindow::onBeginPreview()
{
    hub->inputContext->trigger(PInput::StopRequested);
    if (hub->timelineContext->enabledAnimationCount() > 0) {
        PPreviewWindow preview(hub, parentWidget());
        PModalDialogs::exec(preview);
        return;
    }
    PModalDialogs::message(QMessageBox::Warning, this, tr("Animation Preview"),
                           tr("No animation is applied.\nPlease create or activate an animation to use this feature."),
                           QMessageBox::Ok);
}

void PTimelineWindow::onShowSettings()
{
    PTimelineSettings settings(hub, this);
    PModalDialogs::exec(settings);
    // Saved however the dialog was closed. The time itself doesn't change here; the action below
    // makes its listeners run again with the unit now in the context.
    QSettings().setValue(QLatin1String(unitKey), hub->timelineContext->unit);
    hub->inputContext->trigger(PInput::CurrentTimeChanged);
}

void PTimelineWindow::closeAnimationWizard()
{
    // done() emits finished, so onAnimationWizardFinished disposes of the wizard and clears the
    // pointer.
    if (wizard)
        wizard->done(0);
}

void PTimelineWindow::onAnimationWizard()
{
    if (!wizard) {
        wizard = new PAnimationWizard(hub, this);
        connect(wizard, &QDialog::finished, this, &PTimelineWindow::onAnimationWizardFinished);
    }
    wizard->show();
    wizard->raise();
    wizard->activateWindow();
}

void PTimelineWindow::onAnimationWizardFinished(int)
{
    // The wizard is still emitting finished here, so it is deleted later from the event loop;
    // clearing the pointer at once makes the next click build a new one.
    if (wizard)
        wizard->deleteLater();
    wizard = nullptr;
}
