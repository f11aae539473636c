// The turntable wizard's frame (title, page stack, buttons and the page order) and its start
// page with the turntable types, their presets and animated previews.
#include "vr/PVRWizard.h"

#include "PCameraContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "timeline/PTimelineContext.h"
#include "vr/PVRRenderTarget.h"
#include "vr/PVRRotationCenterWidget.h"
#include "vr/PVRSettings.h"
#include "vr/PVRWizardOutputPages.h"
#include "vr/PVRWizardViewPages.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
const char *const geometryKey = "PVRWizard.geometry";
// The id of the Animation button on the start page, stored as vrType; next() and back() take a
// different page order for it.
const int animationType = 6;

// A cross cast from the widget to the hook interface, which isn't a QObject and so is out of reach
// of qobject_cast. A page without the hooks gives null, which the callers take as consent to
// leave.
PVRWizardBackNextInf *hooksOf(QWidget *page)
{
    return dynamic_cast<PVRWizardBackNextInf *>(page);
}
} // namespace

// The hub is set before the body runs because the pages built here read the context and the
// settings record in their own constructors. Without a hub argument the application's instance is
// used.
PVRWizard::PVRWizard(QWidget *mainWindow, PVRRenderTarget *renderDialog, PContext *hubIn)
    : QDialog(mainWindow, Qt::Tool), hub(hubIn ? hubIn : PContext::instance()), renderDialog(renderDialog)
{
    setWindowTitle(tr("PrismelVR Wizard"));

    title = new QLabel(tr("Choose object to be used for PrismelVR center."));
    title->setStyleSheet(QStringLiteral("QLabel { color: #82a7d4; font: 16px; }"));
    auto *picture = new QLabel;
    picture->setPixmap(QPixmap(QStringLiteral(":ui/wizard/wizard.png")));

    auto *head = new QHBoxLayout;
    head->addWidget(title);
    head->addStretch();
    head->addWidget(picture);

    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    pageStack = new QStackedWidget;
    // The order of these calls gives the pages their stack index and has to match the Page enum,
    // since showPage passes enum values straight to setCurrentIndex.
    pageStack->addWidget(new PVRWizardStartPage(this));
    pageStack->addWidget(new PVRWizardModelWidget(this));
    pageStack->addWidget(new PVRWizardCameraPage(this));
    pageStack->addWidget(new PVRWizardFramesPage(this));
    pageStack->addWidget(new PVRWizardRenderPage(this));
    pageStack->addWidget(new PVRWizardAnimationPage(this));

    // The buttons come into being after the pages, so a page constructor must not call
    // setNextEnabled: nextBtn has no value yet at that point.
    cancelBtn = new QPushButton(tr("Cancel"));
    backBtn = new QPushButton(tr("Back"));
    nextBtn = new QPushButton(tr("Next"));
    renderOptionsBtn = new QPushButton(tr("Render Options"));
    // Return must not press Next behind the user's back.
    for (QPushButton *b : {cancelBtn, backBtn, nextBtn, renderOptionsBtn}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cancelBtn);
    buttons->addStretch();
    buttons->addWidget(backBtn);
    buttons->addWidget(nextBtn);
    buttons->addWidget(renderOptionsBtn);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(line);
    layout->addWidget(pageStack);
    layout->addLayout(buttons);

    connect(cancelBtn, &QPushButton::clicked, this, &PVRWizard::cancel);
    connect(backBtn, &QPushButton::clicked, this, &PVRWizard::back);
    connect(nextBtn, &QPushButton::clicked, this, &PVRWizard::next);
    connect(renderOptionsBtn, &QPushButton::clicked, this, &PVRWizard::renderSettingsButton);

    restoreGeometry(QSettings().value(QLatin1String(geometryKey)).toByteArray());
}

PVRWizard::~PVRWizard()
{
    QSettings().setValue(QLatin1String(geometryKey), saveGeometry());
}

// Hands out the render context's own record, not a copy, so whatever a page writes is at once
// visible to the other pages and to the export.
PVRSettings &PVRWizard::settings() const
{
    return hub->renderContext->turntableSettings;
}

int PVRWizard::currentPage() const
{
    return pageStack->currentIndex();
}

// Resets the frame only: the settings record and what the pages hold stay as they were. The start
// page sets the state of Next itself when it is shown.
void PVRWizard::restart()
{
    pageStack->setCurrentIndex(StartPage);
    renderOptionsBtn->hide();
    nextBtn->setText(tr("Next"));
    backBtn->hide();
}

void PVRWizard::setTitleText(const QString &text)
{
    title->setText(text);
}

// The page's wish is stored even while a render is running. The button stays disabled until
// renderNow ends, which then applies the latest stored wish.
void PVRWizard::setNextEnabled(bool enabled)
{
    nextEnabled = enabled;
    nextBtn->setEnabled(enabled && !busy);
}

// Keeps Next disabled for the length of the render, so that a second one can't be started from it.
// Without a render dialog the result is false, which next() handles like a failed render.
bool PVRWizard::renderNow()
{
    busy = true;
    nextBtn->setEnabled(false);
    const bool ok = renderDialog && renderDialog->renderVRNow();
    busy = false;
    nextBtn->setEnabled(nextEnabled);
    return ok;
}

// Any child under the active camera node counts as animation. Without a scene model or an active
// camera the answer is false, and the animation type then leads through the camera page.
bool PVRWizard::cameraAnimated() const
{
    PNode *camera = hub->sceneModel ? hub->sceneModel->activeCameraNode() : nullptr;
    return camera && !camera->children.empty();
}

void PVRWizard::unlockCamera()
{
    if (hub->cameraContext)
        hub->cameraContext->setLocked(false);
}

// Switching the stack triggers the new page's showEvent, which sets the title and may change Next.
// Back is hidden on the start page, and Render Options appears on the output page only.
void PVRWizard::showPage(int index)
{
    pageStack->setCurrentIndex(index);
    backBtn->setVisible(index > StartPage);
    renderOptionsBtn->setVisible(index == OutputPage);
    nextBtn->setText(index == OutputPage ? tr("Render Now") : tr("Next"));
}

void PVRWizard::next()
{
    PVRSettings &s = settings();
    if (hub->renderContext->generalApi)
        s.writeXml(hub->renderContext->generalApi);

    // The page may refuse to be left; the stack then stays where it is.
    if (PVRWizardBackNextInf *page = hooksOf(pageStack->currentWidget()); page && !page->onNext())
        return;

    const int current = currentPage();
    if (current == OutputPage) {
        // simplified() strips surrounding white space, so a name made of blanks is refused like an
        // empty one.
        if (s.name.simplified().isEmpty()) {
            PModalDialogs::message(QMessageBox::Warning, this, tr("PrismelVR Wizard"), tr("Please specify a name."),
                                   QMessageBox::Ok);
            return;
        }
        // The wizard closes before the render starts. Closing runs hideEvent, which refreshes the
        // render dialog's output and unlocks the camera.
        done(QDialog::Accepted);
        s.vr_enabled = true;
        const bool rendered = renderNow();
        unlockCamera();
        // A failed render brings the wizard back: on the time range page for an animation,
        // otherwise on the output page.
        if (!rendered) {
            show();
            showPage(s.vrType == animationType ? AnimationPage : OutputPage);
        }
        return;
    }

    int target;
    // Animations skip the centre and frame grid pages. The order is start, then camera if the
    // camera isn't animated, then time range, then output.
    if (s.vrType == animationType) {
        if (current == AnimationPage)
            target = OutputPage;
        else if (current == StartPage)
            target = cameraAnimated() ? AnimationPage : CameraPage;
        else
            target = AnimationPage;
    } else {
        // Stops at the output page, because the animation page follows it in the stack but belongs
        // to the other order.
        target = std::min(current + 1, int(OutputPage));
    }
    showPage(target);
}

void PVRWizard::back()
{
    if (PVRWizardBackNextInf *page = hooksOf(pageStack->currentWidget()); page && !page->onBack())
        return;

    const int current = currentPage();
    int target;
    // The mirror image of the order in next(): output, time range, camera if it isn't animated,
    // start. Both ask cameraAnimated afresh, so the route follows the scene's current state.
    if (settings().vrType == animationType) {
        if (current == OutputPage)
            target = AnimationPage;
        else if (current == AnimationPage && !cameraAnimated())
            target = CameraPage;
        else
            target = StartPage;
    } else {
        target = current - 1 > StartPage ? current - 1 : int(StartPage);
    }
    showPage(target);
    // The page just left may have disabled Next, as the time range page does for an unusable
    // range. This comes after showPage and so has the last word over the start page's showEvent.
    if (target == StartPage) {
        nextEnabled = true;
        nextBtn->setEnabled(!busy);
    }
}

// Asks the page first; a refusal leaves the wizard open and the camera lock as it is.
void PVRWizard::cancel()
{
    if (PVRWizardBackNextInf *page = hooksOf(pageStack->currentWidget()); page && !page->onCancel())
        return;
    unlockCamera();
    done(QDialog::Rejected);
}

// Leaves the wizard for the render dialog's own turntable output. hide() runs hideEvent, so the
// dialog is refreshed before it is brought up.
void PVRWizard::renderSettingsButton()
{
    settings().name_of_div = QStringLiteral("PrismelVR");
    hide();
    if (renderDialog)
        renderDialog->showVROutput();
    unlockCamera();
}

void PVRWizard::keyPressEvent(QKeyEvent *event)
{
    // Escape and Return stay with the wizard: only its buttons close it.
    event->accept();
}

void PVRWizard::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
}

// Runs however the window is hidden, by a finished wizard, Cancel or Render Options, so the camera
// doesn't stay locked behind a hidden wizard.
void PVRWizard::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (renderDialog)
        renderDialog->refreshVROutput();
    unlockCamera();
}

// ---- start page -----------------------------------------------------------------------------

namespace {
// The vertical part of a type's frame grid. The horizontal part is the same for the types 1 to 5
// and is set in buttonClicked.
struct TypePreset
{
    int vFrames;
    float vBegin, vEnd;
};
// Indexed by type id minus 1. The first row is a single ring without a vertical range; the fourth
// spans 0 to 360, which writeWebOutput takes as a closed circle, so it wraps vertically. Custom
// starts out with the spherical values.
const TypePreset presets[5] = {{1, 0, 0}, {9, -80, 80}, {5, 0, 80}, {9, 0, 360}, {9, -80, 80}};
} // namespace

QStringList PVRWizardStartPage::previewPictureNames(int type)
{
    // The first entry is null because type 1 has a path pattern of its own and never reads this
    // table.
    static const char *const folders[5] = {nullptr, "full", "hemi", "tumble", "custom"};
    QStringList names;
    if (type < 1 || type > 5)
        return names;
    // The count has to agree with the modulo in showNextAnimationFrame. Type 1 pads its numbers to
    // five digits (turntable_00003.png), the others don't pad (Wizard Cube.3.png).
    for (int i = 0; i < 20; ++i) {
        if (type == 1)
            names << QStringLiteral(":/ui/wizard/turntable/turntable_%1.png").arg(i, 5, 10, QLatin1Char('0'));
        else
            names << QStringLiteral(":/ui/vr/%1/Wizard Cube.%2.png").arg(QLatin1String(folders[type - 1])).arg(i);
    }
    return names;
}

PVRWizardStartPage::PVRWizardStartPage(PVRWizard *wizard) : wizard(wizard)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Which type of PrismelVR do you want to create?")));
    layout->addSpacing(20);

    buttons = new QButtonGroup(this);
    const QString names[6] = {tr("Turntable"), tr("Spherical"), tr("Hemispherical"),
                              tr("Tumble"),    tr("Custom"),    tr("Animation")};
    for (int id = 1; id <= 6; ++id) {
        auto *b = new QRadioButton(names[id - 1]);
        // The button id is the vrType value itself, 1 to 6, so ids and types need no translation.
        buttons->addButton(b, id);
        layout->addWidget(b);
    }
    // Type 6 has no preview, so the arrays hold five entries and are indexed by type minus 1.
    for (int t = 0; t < 5; ++t) {
        previews[t] = new QLabel;
        previews[t]->setAlignment(Qt::AlignCenter);
        previews[t]->hide();
        layout->addWidget(previews[t]);
        for (const QString &name : previewPictureNames(t + 1))
            pictures[t] << QPixmap(name);
    }
    layout->addStretch();

    // idClicked follows real clicks and not setChecked, so showEvent can restore the selection
    // without the presets overwriting an adjusted frame grid.
    connect(buttons, &QButtonGroup::idClicked, this, &PVRWizardStartPage::buttonClicked);
    connect(&timer, &QTimer::timeout, this, &PVRWizardStartPage::showNextAnimationFrame);
}

void PVRWizardStartPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    wizard->setTitleText(tr("Pick PrismelVR Mode"));

    PContext *hub = wizard->context();
    // The animation type needs a timeline of some length. This is checked at every show, since the
    // scene may have changed in the meantime.
    QAbstractButton *animation = buttons->button(6);
    const bool animated = hub->timelineContext && hub->timelineContext->duration() > 0.0f;
    animation->setEnabled(animated);
    animation->setToolTip(animated ? QString() : tr("Create an animation to use this option."));

    int a = wizard->settings().vrType;
    if (a == 6 && animated) {
        animation->setChecked(true);
    } else if (a == 6) {
        // An animation type that is no longer possible counts as no choice. Setting firstShow
        // makes setType(0) run below, which hides the previews; the record keeps its old vrType.
        a = 0;
        firstShow = true;
    } else if (a >= 1 && a <= 5) {
        buttons->button(a)->setChecked(true);
    } else {
        a = 0;
    }
    if (a == 0) {
        // A type that cannot be used leaves no choice standing.
        if (QAbstractButton *checked = buttons->checkedButton()) {
            // An exclusive group doesn't let its checked button be unchecked, so exclusivity is
            // lifted for that one step.
            buttons->setExclusive(false);
            checked->setChecked(false);
            buttons->setExclusive(true);
        }
    }
    // Later shows skip setType, so a preview that is already running goes on from its current
    // picture.
    if (firstShow) {
        setType(a);
        firstShow = false;
    }
    wizard->setNextEnabled(a != 0);
}

// Choosing a type resets the frame grid to its preset, also when the same type is clicked again.
// Type 6 leaves the grid alone, as its frame count comes from the time range page.
void PVRWizardStartPage::buttonClicked(int id)
{
    if (id >= 1 && id <= 5) {
        PVRSettings &s = wizard->settings();
        const TypePreset &p = presets[id - 1];
        s.hFrames = 18;
        s.uAngleBegin = -180.0f;
        s.uAngleEnd = 180.0f;
        s.vFrames = p.vFrames;
        s.vAngleBegin = p.vBegin;
        s.vAngleEnd = p.vEnd;
        previews[id - 1]->show();
    }
    setType(id);
}

void PVRWizardStartPage::setType(int type)
{
    for (QLabel *l : previews)
        l->hide();
    if (type >= 1 && type <= 5)
        previews[type - 1]->show();
    // Type 0 means no choice: Next is blocked and the stored vrType isn't touched.
    if (type == 0) {
        wizard->setNextEnabled(false);
        return;
    }
    frameIndex = 0;
    // At 100 ms a step the 20 pictures take two seconds for a round. Starting a running timer
    // again merely restarts its interval.
    timer.start(100);
    wizard->settings().vrType = type;
    wizard->setNextEnabled(true);
}

void PVRWizardStartPage::showNextAnimationFrame()
{
    const int id = buttons->checkedId();
    // checkedId is -1 with nothing checked and 6 for the animation type; neither has pictures, so
    // the tick only moves the counter on.
    if (id >= 1 && id <= 5 && frameIndex < pictures[id - 1].size())
        previews[id - 1]->setPixmap(pictures[id - 1][frameIndex]);
    frameIndex = (frameIndex + 1) % 20;
}
