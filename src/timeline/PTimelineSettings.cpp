/*
 * Lets the user edit the frame rate, time unit and preview limits, and applies them only on OK.
 * The constructor fills the controls from the timeline context and the configuration. accept()
 * checks the rate first, then writes the configuration, the engine, the render job and finally the
 * timeline.
 */
#include "timeline/PTimelineSettings.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_render_job.h"
#include "timeline/PTimelineContext.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

PTimelineSettings::PTimelineSettings(PContext *hub, QWidget *parent) : QDialog(parent), hub(hub)
{
    setWindowTitle(tr("Timeline settings"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The timeline context and the configuration are used unchecked here, so both must exist
    // before the dialog is made.
    PTimelineContext *timeline = hub->timelineContext;
    PConfigurationContext *config = hub->configuration;

    auto *timelineBox = new QGroupBox(tr("Timeline settings"));
    auto *timelineGrid = new QGridLayout(timelineBox);
    timelineGrid->addWidget(new QLabel(tr("FPS")), 0, 0);
    fps = new QComboBox;
    fps->setEditable(true);
    fps->addItems({QStringLiteral("12"), QStringLiteral("15"), QStringLiteral("24"), QStringLiteral("25"),
                   QStringLiteral("30"), QStringLiteral("60")});
    // Guides the typing only: OK does not ask the validator whether the text is acceptable, so
    // accept() tests the number itself.
    auto *validator = new QDoubleValidator(1.0, 120.0, 3, fps);
    fps->setValidator(validator);
    const QString current = QString::number(timeline->fps, 'g', 6);
    fps->setEditText(current);
    for (int i = 0; i < fps->count(); ++i)
        if (fps->itemText(i).startsWith(current + QLatin1String(" - ")))
            fps->setCurrentIndex(i);
    timelineGrid->addWidget(fps, 0, 1);
    timelineGrid->addWidget(new QLabel(tr("Timeline unit")), 1, 0);
    unit = new QComboBox;
    unit->addItems({tr("Seconds"), tr("Frames")});
    // The indexes match the values of PTimelineContext::unit; a value other than 1 shows as
    // seconds.
    unit->setCurrentIndex(timeline->unit == 1 ? 1 : 0);
    timelineGrid->addWidget(unit, 1, 1);

    auto *previewBox = new QGroupBox(tr("Preview settings"));
    auto *previewGrid = new QGridLayout(previewBox);
    auto *byTime = new QRadioButton(tr("Max seconds per frame"));
    seconds = new QDoubleSpinBox;
    seconds->setRange(0.5, 30.0);
    seconds->setSingleStep(0.5);
    // A spin box holds its value to its range, so a setting outside it appears as the nearest
    // limit and is stored that way on OK.
    seconds->setValue(config->max_preview_time);
    auto *bySamples = new QRadioButton(tr("Max samples per frames"));
    samples = new QSpinBox;
    samples->setRange(1, 64);
    samples->setSingleStep(4);
    samples->setKeyboardTracking(false);
    samples->setValue(config->max_preview_frames);
    previewGrid->addWidget(byTime, 0, 0);
    previewGrid->addWidget(seconds, 0, 1);
    previewGrid->addWidget(bySamples, 1, 0);
    previewGrid->addWidget(samples, 1, 1);
    modes = new QButtonGroup(this);
    // The ids are the values of max_preview_mode, which accept() reads back with checkedId().
    modes->addButton(byTime, 0);
    modes->addButton(bySamples, 1);
    const bool samplesMode = config->max_preview_mode == 1;
    bySamples->setChecked(samplesMode);
    byTime->setChecked(!samplesMode);
    // idClicked comes from a user's click, not from setChecked(), so the starting state must be
    // set by hand.
    seconds->setEnabled(!samplesMode);
    samples->setEnabled(samplesMode);
    connect(modes, &QButtonGroup::idClicked, this, &PTimelineSettings::buttonClicked);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &PTimelineSettings::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PTimelineSettings::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(timelineBox);
    layout->addWidget(previewBox);
    layout->addWidget(buttons);
}

double PTimelineSettings::readFrameRate(const QString &text, const QLocale &locale)
{
    // Trimmed first, because an entry such as "24 - film" is cut at its first space to leave 24.
    // Text that is no number gives 0, which accept() refuses.
    QString number = text.trimmed();
    if (number.contains(QLatin1String(" - ")))
        number = number.left(number.indexOf(QLatin1Char(' ')));
    bool ok = false;
    const double value = locale.toDouble(number, &ok);
    return ok ? value : 0.0;
}

void PTimelineSettings::buttonClicked(int id)
{
    seconds->setEnabled(id == 0);
    samples->setEnabled(id != 0);
}

void PTimelineSettings::accept()
{
    const QValidator *validator = fps->validator();
    // The validator's locale decides the decimal separator, so the text is read by the same rules
    // that guided the typing.
    const double rate = readFrameRate(fps->currentText(), validator ? validator->locale() : QLocale());
    // The rest of the program divides by the rate: one that is no positive number is refused.
    if (!(rate > 0.0)) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("FPS"),
                               tr("Please enter a frame rate above 0."), QMessageBox::Ok);
        return;
    }
    // Exactly 60 passes without a question. Both checks come before the first write, so a refused
    // or declined rate leaves the dialog open and the settings as they were.
    if (rate > 60.0 &&
        PModalDialogs::message(QMessageBox::Warning, this, tr("FPS"),
                               tr("You have chosen a FPS higher than 60.\nAre you sure you want to continue?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;

    PConfigurationContext *config = hub->configuration;
    config->max_preview_time = float(seconds->value());
    config->max_preview_frames = samples->value();
    config->max_preview_mode = modes->checkedId();

    PRenderContext *render = hub->renderContext;
    if (render->generalApi) {
        // Only the frame rate is filled in, and it is sent with the frame-rate flag.
        // PTimelineContext::sceneUpdated() takes its rate from the engine, so the engine must be
        // told as well as the timeline.
        orvRT_settings settings{};
        settings.frame_rate = float(rate);
        render->generalApi->set_realtime_settings(&settings, int(ORV_RT_SET_FRAME_RATE), 0);
    }
    if (render->renderJob)
        render->renderJob->fps = float(rate);
    // Goes through the setter so that the playback timer is adjusted and FpsChanged is announced.
    hub->timelineContext->setFps(rate);
    // The entry was made from the same translated text, so the comparison does not depend on the
    // language.
    hub->timelineContext->unit = unit->currentText() == tr("Frames") ? 1 : 0;
    QDialog::accept();
}
