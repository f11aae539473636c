// The Output page of the render dialog: what is rendered (still image, animation, turntable
// export: toggle buttons over the options page of each) and how ("Render Mode": now, in the
// background, into the local queue, to the network queue).
#include "render/PRenderMainTab.h"

#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_render_job.h"
#include "render/PRenderAnimationWidget.h"
#include "render/PRenderImageWidget.h"
#include "render/PRenderNetworkTab.h"
#include "render/PRenderVRWidget.h"
#include "timeline/PTimelineContext.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

// Lets the user choose what to render and how, and keeps the shared render job and turntable
// settings in step with that choice. The output buttons lead to renderModeClicked, which switches
// the page and the turntable flag, while the radio buttons set the mode and announce it through
// the renderMode signal with the old value. The closing click needs the pages, the radio buttons
// and the connection in place, because it runs that switch for the first output. Before a job is
// started or queued, applyOutputName puts the visible page's name into it; advanceOutputNames
// later refreshes the names shown on the pages.
PRenderMainTab::PRenderMainTab(QWidget *parent)
    : QWidget(parent), hub(PContext::instance()), job(hub->renderContext ? hub->renderContext->renderJob : nullptr)
{
    auto outputButton = [](const QString &text, bool checked) {
        auto *button = new QPushButton(text);
        button->setCheckable(true);
        button->setChecked(checked);
        button->setAutoDefault(false);
        return button;
    };
    stillButton = outputButton(tr("Still Image"), true);
    animationButton = outputButton(tr("Animation"), false);
    turntableButton = outputButton(tr("PrismelVR"), false);
    stillButton->setObjectName(QStringLiteral("stillButton"));
    animationButton->setObjectName(QStringLiteral("animationButton"));
    turntableButton->setObjectName(QStringLiteral("turntableButton"));
    outputKindGroup = new QButtonGroup(this);
    // These ids are the cases of renderModeClicked, so the two have to change together.
    outputKindGroup->addButton(stillButton, 0);
    outputKindGroup->addButton(animationButton, 1);
    outputKindGroup->addButton(turntableButton, 2);

    imageWidget = new PRenderImageWidget;
    connect(imageWidget, &PRenderImageWidget::refreshRegion, this, &PRenderMainTab::refreshRegion);
    pages = new QStackedWidget;
    animationWidget = new PRenderAnimationWidget;
    connect(animationWidget, &PRenderAnimationWidget::updateAnimationButton, this,
            &PRenderMainTab::updateAnimationButton);
    connect(animationWidget, &PRenderAnimationWidget::refreshRegion, this, &PRenderMainTab::refreshRegion);
    vrWidget = new PRenderVRWidget;
    pages->addWidget(imageWidget);
    pages->addWidget(animationWidget);
    pages->addWidget(vrWidget);

    renderModeGroup = new QButtonGroup(this);
    // QT_TR_NOOP only marks the texts for the translation tools; the tr call in the loop
    // translates them. The position in the array is the button's id and the value of the mode.
    const char *modeTexts[] = {QT_TR_NOOP("Default"), QT_TR_NOOP("Background"), QT_TR_NOOP("Add to queue"),
                               QT_TR_NOOP("Send to network")};
    auto *modeBox = new QGroupBox(tr("Render Mode"));
    auto *modeGrid = new QGridLayout(modeBox);
    for (int id = 0; id < 4; ++id) {
        auto *radio = new QRadioButton(tr(modeTexts[id]));
        radio->setObjectName(QStringLiteral("renderMode%1").arg(id));
        renderModeGroup->addButton(radio, id);
        // Fills the grid by columns: ids 0 and 1 go to the left column, 2 and 3 to the right one.
        modeGrid->addWidget(radio, id % 2, id / 2);
    }
    // Agrees with the initial mode of 0. setChecked does not emit idClicked, so no mode change is
    // announced during construction.
    renderModeGroup->button(0)->setChecked(true);
    renderModeGroup->button(3)->setEnabled(PRenderNetworkTab::isQueueInstalled());
    connect(renderModeGroup, &QButtonGroup::idClicked, this, &PRenderMainTab::renderOutputClicked);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(stillButton);
    buttonRow->addSpacing(10);
    buttonRow->addWidget(animationButton);
    buttonRow->addSpacing(10);
    buttonRow->addWidget(turntableButton);
    buttonRow->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttonRow);
    layout->addWidget(pages, 1);
    layout->addWidget(modeBox);

    connect(outputKindGroup, &QButtonGroup::idClicked, this,
            qOverload<int>(&PRenderMainTab::renderModeClicked));
    // click is used instead of setChecked because it emits idClicked and so runs the whole switch,
    // even for the still button, which is already checked.
    if (job && job->animation)
        animationButton->click();
    else
        stillButton->click();
}

void PRenderMainTab::renderModeClicked(int id)
{
    renderModeClicked(id, false);
}

// Applies the chosen output. The second argument is not used, and an unknown id leaves everything
// as it was.
void PRenderMainTab::renderModeClicked(int id, bool)
{
    switch (id) {
    case 0:
        hub->renderContext->turntableSettings.vr_enabled = false;
        pages->setCurrentWidget(imageWidget);
        break;
    case 1:
        // The click re-enters this method with id 0, so the still page and its settings are
        // already back in place when the message appears. The return keeps the animation page from
        // being shown after that.
        if (!hub->timelineContext || hub->timelineContext->enabledAnimationCount() == 0) {
            stillButton->click();
            PModalDialogs::message(QMessageBox::Warning, this, tr("Animation"),
                                   tr("There are no animations present in the scene. Please assign your "
                                      "animations via the animation wizard or the scene tree's right-click menu"));
            return;
        }
        hub->renderContext->turntableSettings.vr_enabled = false;
        pages->setCurrentWidget(animationWidget);
        break;
    case 2:
        hub->renderContext->turntableSettings.vr_enabled = true;
        // The region is switched off before the signal, so that whoever handles refreshRegion
        // finds the new state in the job.
        if (job)
            job->region_enabled = false;
        emit refreshRegion();
        pages->setCurrentWidget(vrWidget);
        break;
    default:
        return;
    }
    checkCurrentModeButton();
}

// Makes the radio buttons show the stored mode. A mode without a button is ignored, and since
// setChecked does not emit idClicked, this cannot lead back into renderOutputClicked.
void PRenderMainTab::checkCurrentModeButton()
{
    if (QAbstractButton *radio = renderModeGroup->button(mode))
        radio->setChecked(true);
}

// Handles the user's own click, where the radio button has already changed. The old mode is saved
// before it is overwritten, so that a receiver of the signal can tell what to go back to.
void PRenderMainTab::renderOutputClicked(int id)
{
    const int previous = mode;
    mode = id;
    emit renderMode(id, previous);
}

// The same change made from code, so the radio button has to be set too. The signal is emitted
// even if the value equals the current mode.
void PRenderMainTab::setRenderMode(int value)
{
    const int previous = mode;
    mode = value;
    checkCurrentModeButton();
    emit renderMode(value, previous);
}

void PRenderMainTab::setSendToNetworkEnabled(bool on)
{
    renderModeGroup->button(3)->setEnabled(on);
}

// Returns to the still image once no animation is enabled. The test for the still button avoids
// running the switch again when it is already chosen.
void PRenderMainTab::updateAnimationButton()
{
    if (hub->timelineContext && hub->timelineContext->enabledAnimationCount() == 0 && !stillButton->isChecked())
        stillButton->click();
}

// Reaches the same state as a click on the turntable button, but loads the page from the settings
// first. setChecked does not run renderModeClicked, so the page, the flag and the region are set
// here by hand; a change to case 2 there usually belongs here as well.
void PRenderMainTab::selectVROutput()
{
    vrWidget->updateFromSettings();
    pages->setCurrentWidget(vrWidget);
    stillButton->setChecked(false);
    animationButton->setChecked(false);
    turntableButton->setChecked(true);
    // The flag has to be set along with the button, since the button alone does not change the
    // turntable settings.
    hub->renderContext->turntableSettings.vr_enabled = true;
    if (job)
        job->region_enabled = false;
    emit refreshRegion();
    pages->setCurrentWidget(vrWidget);
    checkCurrentModeButton();
}

void PRenderMainTab::refreshVROutput()
{
    vrWidget->updateFromSettings();
}

void PRenderMainTab::applyOutputName()
{
    // The chosen output, whether or not its page is on screen: a job added from the Queue
    // page must not keep the name the other output left in the job.
    QWidget *chosen = pages->currentWidget();
    // The image and animation pages commit their own fields. The turntable name lives in the
    // turntable settings, so it is copied into the job from there, as UTF-8.
    if (chosen == imageWidget)
        imageWidget->fileUpdated();
    else if (chosen == animationWidget)
        animationWidget->commitNames();
    else if (chosen == vrWidget && job)
        job->output_file = hub->renderContext->turntableSettings.name.toUtf8().toStdString();
}

// Refreshes the pages that are hidden too, so that switching to one does not show an outdated
// name.
void PRenderMainTab::advanceOutputNames()
{
    imageWidget->updateFileName();
    animationWidget->updateNames();
    vrWidget->updateName();
}

QString PRenderMainTab::videoFolder() const
{
    return animationWidget->videoFolder();
}

QString PRenderMainTab::videoName() const
{
    return animationWidget->videoName();
}

QString PRenderMainTab::framesFolder() const
{
    return animationWidget->framesFolder();
}

QString PRenderMainTab::framePattern() const
{
    return animationWidget->framePattern();
}

int PRenderMainTab::videoFormat() const
{
    return animationWidget->videoFormat();
}

// Falls back to 25 frames per second when there is no timeline.
double PRenderMainTab::timelineFps() const
{
    return hub->timelineContext ? hub->timelineContext->fps : 25.0;
}
