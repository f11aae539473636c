// The turntable wizard's camera and frames pages.
#include "vr/PVRWizardViewPages.h"

#include "PCameraContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "vr/PVRSettings.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSlider.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PIntegerSliderEdit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {
// The two values of vrType that get special treatment here: the first fixes the vertical range to
// the camera's inclination, the second makes the angle edits visible.
const int turntableType = 1;
const int customType = 5;

// Shows a changed value in an edit, also in the one whose own signal is being handled (which
// ignores updateValue until it has finished emitting).
void showValue(PDoubleSliderEdit *edit)
{
    // The edit's own call may be ignored during its signal, so the text field and the slider
    // inside it are also refreshed directly.
    edit->updateValue();
    edit->edit()->updateValue();
    edit->slider()->updateValue();
}
} // namespace

// ---- camera page ----------------------------------------------------------------------------

PVRWizardCameraPage::PVRWizardCameraPage(PVRWizard *wizard) : wizard(wizard)
{
    auto *layout = new QVBoxLayout(this);
    // The edits are bound to the page's own floats and not to the camera. A user's change lands in
    // the float first, and the connected slot then hands it to the camera.
    edits[0] = new PDoubleSliderEdit(tr("Distance (Dolly)"), 0.01, 100.0, &distance, 0.01f,
                                     std::numeric_limits<float>::max(), nullptr);
    edits[1] = new PDoubleSliderEdit(tr("Azimuth (Orbit)"), -180.0, 180.0, &azimuth, -180.0f, 180.0f, nullptr);
    edits[2] = new PDoubleSliderEdit(tr("Inclination (Elevation)"), -89.9, 89.9, &inclination, -89.9f, 89.9f,
                                     nullptr);
    edits[3] = new PDoubleSliderEdit(tr("Perspective"), 0.0, 180.0, &focalLength, 0.0f, 180.0f, nullptr);
    for (PDoubleSliderEdit *e : edits)
        layout->addWidget(e);

    // The item data is the guide mode, and it does not follow the order of the list: Halves is
    // entry 1 but stands for mode 3. Read the data, never the index.
    grid = new QComboBox;
    grid->addItem(tr("None"), 0);
    grid->addItem(tr("Halves"), 3);
    grid->addItem(tr("Thirds"), 2);
    grid->addItem(tr("Quarters"), 1);
    auto *gridRow = new QHBoxLayout;
    gridRow->addWidget(new QLabel(tr("Grid")));
    gridRow->addWidget(grid);
    gridRow->addStretch();
    layout->addLayout(gridRow);

    connect(edits[0], &PDoubleSliderEdit::valueUpdated, this, &PVRWizardCameraPage::distanceChanged);
    connect(edits[1], &PDoubleSliderEdit::valueUpdated, this, &PVRWizardCameraPage::azimuthChanged);
    connect(edits[2], &PDoubleSliderEdit::valueUpdated, this, &PVRWizardCameraPage::inclinationChanged);
    connect(edits[3], &PDoubleSliderEdit::valueUpdated, this, &PVRWizardCameraPage::perspectiveChanged);
    // Qt emits activated only when the user picks an entry, so code that changes the combo box
    // must set guideMode itself.
    connect(grid, &QComboBox::activated, this, &PVRWizardCameraPage::gridActivated);

    // Without a camera the starting values from the class declaration stay in place and nothing is
    // connected, so the page then works on its own floats alone.
    if (PCameraContext *camera = wizard->context()->cameraContext) {
        distance = camera->distance();
        azimuth = camera->azimuth();
        inclination = camera->inclination();
        focalLength = camera->focalLength();
        for (PDoubleSliderEdit *e : edits)
            e->updateValue();
        connect(camera, &PCameraContext::cameraUpdated, this, &PVRWizardCameraPage::onCurrentCameraChanged);
    }
}

// The four slots share one pattern: the edit has already stored the new value, the camera takes it
// if there is one, and the settings are marked as changed either way.
void PVRWizardCameraPage::distanceChanged()
{
    if (PCameraContext *camera = wizard->context()->cameraContext)
        camera->setDistance(distance, true);
    wizard->settings().cameraSettingsChanged = true;
}

void PVRWizardCameraPage::azimuthChanged()
{
    if (PCameraContext *camera = wizard->context()->cameraContext)
        camera->setAzimuth(azimuth);
    wizard->settings().cameraSettingsChanged = true;
}

void PVRWizardCameraPage::inclinationChanged()
{
    if (PCameraContext *camera = wizard->context()->cameraContext)
        camera->setInclination(inclination);
    wizard->settings().cameraSettingsChanged = true;
}

// The edit is labelled Perspective, but its value is passed on as the focal length.
void PVRWizardCameraPage::perspectiveChanged()
{
    if (PCameraContext *camera = wizard->context()->cameraContext)
        camera->setFocalLengthKeepFraming(focalLength);
    wizard->settings().cameraSettingsChanged = true;
}

void PVRWizardCameraPage::gridActivated(int index)
{
    wizard->context()->guideMode = grid->itemData(index).toInt();
}

void PVRWizardCameraPage::onCurrentCameraChanged()
{
    PCameraContext *camera = wizard->context()->cameraContext;
    if (!camera)
        return;
    // The comparison needs the page's old distance, so it has to come before the edits take over
    // the camera's values. The tolerance keeps rounding from counting as a change: 20.14 against
    // 20.15 sets the flag, a difference of 0.00005 does not.
    if (std::fabs(distance - camera->distance()) > 0.0001f)
        wizard->settings().cameraSettingsChanged = true;
    edits[0]->updateValue(camera->distance());
    edits[1]->updateValue(camera->azimuth());
    edits[2]->updateValue(camera->inclination());
    edits[3]->updateValue(camera->focalLength());
}

void PVRWizardCameraPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    wizard->setTitleText(tr("Pick Initial PrismelVR View"));
    // Picks up the camera as it is now, so the edits do not show values from an earlier visit.
    onCurrentCameraChanged();
    // hideEvent() has cleared the mode, but the combo box kept its choice, so the grid comes back
    // as it was.
    wizard->context()->guideMode = grid->currentData().toInt();
}

void PVRWizardCameraPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Zero is the mode of the entry None; the guide belongs to this page and must not stay on
    // after it.
    wizard->context()->guideMode = 0;
}

bool PVRWizardCameraPage::onNext()
{
    PVRSettings &s = wizard->settings();
    // A turntable has a single vertical angle, so both ends of the range become the camera's
    // inclination. With a camera at 15 the range is 15 to 15, and the inclination check in
    // PVRWizardFramesPage::onNext() passes without a question as long as the camera keeps that
    // angle.
    if (s.vrType == turntableType && wizard->context()->cameraContext) {
        const float i = wizard->context()->cameraContext->inclination();
        s.vAngleBegin = i;
        s.vAngleEnd = i;
    }
    return true;
}

// ---- frames page ----------------------------------------------------------------------------

PVRWizardFramesPage::PVRWizardFramesPage(PVRWizard *wizard) : wizard(wizard)
{
    // The edits below receive addresses of fields in this record, so input goes straight into the
    // settings with no copy to apply or discard. The record must stay at the same address for as
    // long as the page lives.
    PVRSettings &s = wizard->settings();
    auto *layout = new QVBoxLayout(this);

    auto *smoothness = new QGroupBox(tr("Smoothness Control"));
    auto *smoothLayout = new QVBoxLayout(smoothness);
    hFramesEdit = new PIntegerSliderEdit(tr("Horizontal Frames"), 1, 36, &s.hFrames, 1, 360);
    vFramesEdit = new PIntegerSliderEdit(tr("Vertical Frames"), 1, 36, &s.vFrames, 1, 360);
    smoothLayout->addWidget(hFramesEdit);
    smoothLayout->addWidget(vFramesEdit);
    // Builds one caption and value line. The label pointer is taken by reference so that the
    // lambda can fill in the member, and the row is returned so that caption and value can be
    // hidden together, which only the vertical row needs.
    auto captionRow = [&](const QString &caption, QLabel *&value) {
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(new QLabel(caption));
        rowLayout->addStretch();
        value = new QLabel;
        rowLayout->addWidget(value);
        smoothLayout->addWidget(row);
        return row;
    };
    captionRow(tr("Number of images to be rendered"), countLabel);
    captionRow(tr("Horizontal angle increments"), hStepLabel);
    vStepRow = captionRow(tr("Vertical angle increments"), vStepLabel);
    layout->addWidget(smoothness);

    angles = new QGroupBox(tr("Angle Control"));
    auto *angleLayout = new QVBoxLayout(angles);
    angleEdits[0] = new PDoubleSliderEdit(tr("Horizontal Angle Begin"), -180.0, 180.0, &s.uAngleBegin, -180000.0f,
                                          180000.0f, nullptr);
    angleEdits[1] = new PDoubleSliderEdit(tr("Horizontal Angle End"), -180.0, 180.0, &s.uAngleEnd, -180000.0f,
                                          180000.0f, nullptr);
    angleEdits[2] = new PDoubleSliderEdit(tr("Vertical Angle Begin"), -90.0, 270.0, &s.vAngleBegin, -90000.0f,
                                          270000.0f, nullptr);
    angleEdits[3] = new PDoubleSliderEdit(tr("Vertical Angle End"), -90.0, 90.0, &s.vAngleEnd, -90000.0f,
                                          270000.0f, nullptr);
    for (PDoubleSliderEdit *e : angleEdits)
        angleLayout->addWidget(e);
    layout->addWidget(angles);
    layout->addStretch();

    connect(hFramesEdit, &PIntegerSliderEdit::valueUpdated, this, &PVRWizardFramesPage::horizontalFramesChanged);
    connect(vFramesEdit, &PIntegerSliderEdit::valueUpdated, this, &PVRWizardFramesPage::verticalFramesChanged);
    connect(angleEdits[0], &PDoubleSliderEdit::valueUpdated, this, &PVRWizardFramesPage::uAngleBeginChanged);
    connect(angleEdits[1], &PDoubleSliderEdit::valueUpdated, this, &PVRWizardFramesPage::uAngleEndChanged);
    connect(angleEdits[2], &PDoubleSliderEdit::valueUpdated, this, &PVRWizardFramesPage::vAngleBeginChanged);
    connect(angleEdits[3], &PDoubleSliderEdit::valueUpdated, this, &PVRWizardFramesPage::vAngleEndChanged);
    // Connecting runs no slot, so the labels need this first fill.
    updateCounts();
}

namespace {
// Gives the angle between neighbouring frames. On a full circle the last frame would repeat the
// first, so the range is divided by the frame count: -180 to 180 with 36 frames gives 10.0. On a
// partial range both ends get a frame, so there is one gap less: 0 to 90 with 10 frames is 90 / 9,
// also 10.0.
QString stepText(int frames, float begin, float end, int fullRange)
{
    // One frame has no neighbour, and the division by frames - 1 below would be a division by
    // zero.
    if (frames <= 1)
        return QStringLiteral("N/A");
    const float range = end - begin;
    // The cast cuts off the fraction, so a range of 360.4 still counts as full.
    const float step = int(range) == fullRange ? range / float(frames) : range / float(frames - 1);
    return QString::number(double(step), 'f', 1);
}
} // namespace

QString PVRWizardFramesPage::imageCountText() const
{
    return countLabel->text();
}

QString PVRWizardFramesPage::horizontalStepText() const
{
    return hStepLabel->text();
}

QString PVRWizardFramesPage::verticalStepText() const
{
    return vStepLabel->text();
}

void PVRWizardFramesPage::updateCounts()
{
    const PVRSettings &s = wizard->settings();
    // Both factors are widened before the multiplication, so the product is formed in 64 bits.
    countLabel->setText(QString::number(qint64(s.hFrames) * qint64(s.vFrames)));
    hStepLabel->setText(stepText(s.hFrames, s.uAngleBegin, s.uAngleEnd, 360));
    vStepLabel->setText(stepText(s.vFrames, s.vAngleBegin, s.vAngleEnd, 180));
}

// Saves the camera and sets it turning in frame steps. Each start needs its own stopPreview(),
// which restores that saved state, so callers stop a running preview before starting again.
// Without a camera, previewing stays false.
void PVRWizardFramesPage::startPreview()
{
    PCameraContext *camera = wizard->context()->cameraContext;
    if (!camera)
        return;
    const PVRSettings &s = wizard->settings();
    camera->saveState();
    camera->setLocked(false);
    // Ten rows have nine gaps between them, so the vertical count is passed less one while the
    // horizontal count is passed whole: 36 by 10 frames gives 9 and 36, and a single row gives 0.
    camera->setRotationSteps(true, s.vAngleBegin >= -1.0f, s.vFrames - 1, s.hFrames);
    previewing = true;
}

void PVRWizardFramesPage::stopPreview()
{
    PCameraContext *camera = wizard->context()->cameraContext;
    // Only a running preview has a saved camera to go back to.
    if (!camera || !previewing)
        return;
    const PVRSettings &s = wizard->settings();
    // Stepping is switched off before the saved camera returns, and the lock comes last.
    // keepLocked is true only when onNext() ends the preview.
    camera->setRotationSteps(false, s.vAngleBegin >= -1.0f, s.vFrames - 1, s.hFrames);
    camera->restoreState();
    camera->setLocked(keepLocked);
    // Makes a second call harmless: when the page is hidden after onNext(), hideEvent() returns
    // early and the lock chosen there stays.
    previewing = false;
}

void PVRWizardFramesPage::horizontalFramesChanged()
{
    updateCounts();
    // Must be read before stopPreview() clears the flag. A running preview is restarted because
    // the camera was given the old frame count.
    const bool restart = previewing;
    stopPreview();
    keepLocked = false;
    if (restart)
        startPreview();
    // A single column has no range to spread over, so its begin and end cannot be edited.
    const bool several = wizard->settings().hFrames > 1;
    angleEdits[0]->setEnabled(several);
    angleEdits[1]->setEnabled(several);
}

void PVRWizardFramesPage::verticalFramesChanged()
{
    updateCounts();
    const bool restart = previewing;
    stopPreview();
    keepLocked = false;
    if (restart)
        startPreview();
    const bool several = wizard->settings().vFrames > 1;
    angleEdits[2]->setEnabled(several);
    angleEdits[3]->setEnabled(several);
}

// Keeps begin from passing end by pushing end to one degree above it: begin 50 with end 20 makes
// end 51. Equal angles are left alone. If the push would go over 180, the pair becomes 179 to 180,
// as with begin 179.5 and end 100, and then the edit being handled must be redrawn too.
void PVRWizardFramesPage::uAngleBeginChanged()
{
    PVRSettings &s = wizard->settings();
    if (s.uAngleBegin > s.uAngleEnd) {
        s.uAngleEnd = s.uAngleBegin + 1.0f;
        if (s.uAngleEnd > 180.0f) {
            s.uAngleEnd = 180.0f;
            s.uAngleBegin = 179.0f;
            showValue(angleEdits[0]);
        }
        showValue(angleEdits[1]);
    }
    updateCounts();
}

// The mirror case, where begin gives way: end -179.5 with begin 0 would need begin -180.5, so the
// pair becomes -180 to -179.
void PVRWizardFramesPage::uAngleEndChanged()
{
    PVRSettings &s = wizard->settings();
    if (s.uAngleBegin > s.uAngleEnd) {
        s.uAngleBegin = s.uAngleEnd - 1.0f;
        if (s.uAngleBegin < -180.0f) {
            s.uAngleBegin = -180.0f;
            s.uAngleEnd = -179.0f;
            showValue(angleEdits[1]);
        }
        showValue(angleEdits[0]);
    }
    updateCounts();
}

void PVRWizardFramesPage::vAngleBeginChanged()
{
    PVRSettings &s = wizard->settings();
    if (s.vAngleBegin > s.vAngleEnd) {
        s.vAngleEnd = s.vAngleBegin + 1.0f;
        if (s.vAngleEnd > 270.0f) {
            s.vAngleEnd = 270.0f;
            s.vAngleBegin = 269.0f;
            showValue(angleEdits[2]);
        }
        showValue(angleEdits[3]);
    }
    updateCounts();
}

// Here the lower stop is -90: end -89.5 with begin 0 gives -90 to -89.
void PVRWizardFramesPage::vAngleEndChanged()
{
    PVRSettings &s = wizard->settings();
    if (s.vAngleBegin > s.vAngleEnd) {
        s.vAngleBegin = s.vAngleEnd - 1.0f;
        if (s.vAngleBegin < -90.0f) {
            s.vAngleBegin = -90.0f;
            s.vAngleEnd = -89.0f;
            showValue(angleEdits[3]);
        }
        showValue(angleEdits[2]);
    }
    updateCounts();
}

void PVRWizardFramesPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    wizard->setTitleText(tr("Set PrismelVR Smoothness"));
    const PVRSettings &s = wizard->settings();
    const bool turntable = s.vrType == turntableType;
    vStepRow->setVisible(!turntable);
    vFramesEdit->setVisible(!turntable);
    hFramesEdit->setVisible(true);
    angles->setVisible(!turntable && s.vrType == customType);
    // The record can change while the page is hidden, for instance when the camera page's onNext()
    // sets the vertical range, so the bound edits must read it again.
    hFramesEdit->updateValue();
    vFramesEdit->updateValue();
    for (PDoubleSliderEdit *e : angleEdits)
        e->updateValue();
    angleEdits[0]->setEnabled(s.hFrames > 1);
    angleEdits[1]->setEnabled(s.hFrames > 1);
    angleEdits[2]->setEnabled(s.vFrames > 1);
    angleEdits[3]->setEnabled(s.vFrames > 1);
    updateCounts();
    // An earlier onNext() may have left this true, and hiding the page would then lock the camera.
    keepLocked = false;
    startPreview();
    wizard->context()->turntablePreview = true;
}

void PVRWizardFramesPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    wizard->context()->turntablePreview = false;
    stopPreview();
}

// Shared way out for Cancel and Back: the camera returns to its saved state unlocked, and leaving
// is never refused.
bool PVRWizardFramesPage::leavePage()
{
    keepLocked = false;
    stopPreview();
    return true;
}

bool PVRWizardFramesPage::onCancel()
{
    return leavePage();
}

bool PVRWizardFramesPage::onBack()
{
    return leavePage();
}

// Asks before going on if the camera looks from an angle outside the chosen ranges. The angles are
// read before stopPreview() restores the saved camera. Both questions can come up in turn, and a
// No to either returns false with the preview still running.
bool PVRWizardFramesPage::onNext()
{
    const PVRSettings &s = wizard->settings();
    PCameraContext *camera = wizard->context()->cameraContext;
    if (camera) {
        // Each arg() call fills the lowest numbered placeholder left, so the order must stay
        // value, begin, end. A result other than Yes counts as No.
        const auto ask = [this](const QString &text, const QString &detail, float value, float begin, float end) {
            QMessageBox box(QMessageBox::Question, tr("Prismel 4"), text, QMessageBox::Yes | QMessageBox::No, this);
            box.setInformativeText(detail.arg(double(value), 0, 'g').arg(double(begin), 0, 'g').arg(double(end), 0, 'g'));
            return PModalDialogs::exec(box) == QMessageBox::Yes;
        };
        const float i = camera->inclination();
        // The ends belong to the range: with -10 to 10, an inclination of 10 passes and 15 asks.
        if (i < s.vAngleBegin || i > s.vAngleEnd) {
            if (!ask(tr("The Inclination angle of the camera is not part of the chosen Vertical Angle interval."),
                     tr("The Inclination angle is %1, but the vertical angle interval is between %2 and %3.\n"
                        "Do you wish to continue?"),
                     i, s.vAngleBegin, s.vAngleEnd))
                return false;
        }
        const float a = camera->azimuth();
        if (a < s.uAngleBegin || a > s.uAngleEnd) {
            if (!ask(tr("The Azimuth angle of the camera is not part of the chosen horizontal angle interval."),
                     tr("The Azimuth angle is %1, but the horizontal angle interval is between %2 and %3.\n"
                        "Do you wish to continue?"),
                     a, s.uAngleBegin, s.uAngleEnd))
                return false;
        }
    }
    // Must be set before stopPreview(), which hands it to the camera's lock.
    keepLocked = true;
    stopPreview();
    return true;
}
