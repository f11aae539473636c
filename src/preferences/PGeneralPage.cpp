// The "General" preferences page: real-time pause, render threads, screenshot format and
// quality, the material preview environment, backups of scene files and two switches.
#include "preferences/PGeneralPage.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
int &threadCountOverride()
{
    static int count = 0;
    return count;
}

// The list item a stored pause falls on: each item covers the values up to the next one.
int pauseIndex(int seconds)
{
    static const int starts[] = {1, 30, 45, 60, 300, 900, 1800, 3600};
    int index = 0;
    for (int start : starts)
        if (seconds >= start)
            ++index;
    return index;
}

QCompleter *fileSystemCompleter(QObject *parent, QDir::Filters filters)
{
    auto *completer = new QCompleter(parent);
    auto *model = new QFileSystemModel(completer);
    model->setFilter(filters);
    model->setRootPath(QString());
    completer->setModel(model);
    return completer;
}
} // namespace

void PGeneralPage::setIdealThreadCount(int count)
{
    threadCountOverride() = count;
}

int PGeneralPage::idealThreadCount()
{
    return threadCountOverride() > 0 ? threadCountOverride() : QThread::idealThreadCount();
}

PGeneralPage::PGeneralPage()
{
    PConfigurationContext *config = PContext::instance()->configuration;

    auto *general = new QGroupBox(tr("General"));
    auto *generalLayout = new QVBoxLayout(general);
    adjustAspect = new QCheckBox(tr("Adjust aspect ratio to backplate"));
    adjustAspect->setChecked(config->adjust_aspect_ratio_to_backplate);
    autoUpdate = new QCheckBox(tr("Auto update"));
    autoUpdate->setChecked(config->enable_auto_update);
    generalLayout->addWidget(adjustAspect);
    generalLayout->addWidget(autoUpdate);

    pause = new QComboBox;
    const QList<QPair<QString, int>> pauses = {
        {tr("Never"), 0},         {tr("15 seconds"), 15}, {tr("30 seconds"), 30},
        {tr("45 seconds"), 45},   {tr("1 minute"), 60},   {tr("5 minute"), 300},
        {tr("15 minute"), 900},   {tr("30 minute"), 1800}, {tr("1 hour"), 3600}};
    for (const auto &[text, seconds] : pauses)
        pause->addItem(text, seconds);
    pause->setCurrentIndex(pauseIndex(config->pause_after_seconds));
    auto *pauseRow = new QHBoxLayout;
    pauseRow->addWidget(new QLabel(tr("Pause Realtime Render after:")));
    pauseRow->addWidget(pause);
    pauseRow->addStretch();
    generalLayout->addLayout(pauseRow);

    cores = new QComboBox;
    coresLabel = new QLabel(tr("Number of cores to use"));
    const int threads = idealThreadCount();
    if (threads >= 5) {
        for (int count = 4; count <= threads; ++count)
            cores->addItem(count == threads ? tr("All cores") : QString::number(count), count);
        const int index = cores->findData(config->cores_to_use);
        cores->setCurrentIndex(index >= 0 ? index : cores->count() - 1);
    } else {
        cores->addItem(QString::number(threads), threads);
        cores->setCurrentIndex(0);
        coresLabel->setEnabled(false);
        cores->setEnabled(false);
    }
    auto *coresRow = new QHBoxLayout;
    coresRow->addWidget(coresLabel);
    coresRow->addWidget(cores);
    coresRow->addStretch();
    generalLayout->addLayout(coresRow);

    auto *screenshots = new QGroupBox(tr("Screenshots"));
    auto *screenshotLayout = new QVBoxLayout(screenshots);
    format = new QComboBox;
    format->addItem(tr("JPEG"), 0);
    format->addItem(tr("PNG"), 1);
    format->setCurrentIndex(qBound(0, config->screenshot_format, 1));
    qualitySlider = new QSlider(Qt::Horizontal);
    qualitySlider->setRange(0, 100);
    qualityEdit = new QLineEdit;
    qualityEdit->setFixedWidth(50);
    qualityEdit->setValidator(new QIntValidator(0, 100, qualityEdit));
    qualityEdit->setText(QString::number(config->screenshot_compression));
    auto *formatRow = new QHBoxLayout;
    formatRow->addWidget(new QLabel(tr("Format")));
    formatRow->addWidget(format);
    formatRow->addSpacing(10);
    formatRow->addWidget(new QLabel(tr("Quality")));
    formatRow->addWidget(qualitySlider, 1);
    formatRow->addWidget(qualityEdit);
    screenshotLayout->addLayout(formatRow);
    promptFilename = new QCheckBox(tr("Ask where to save each screenshot"));
    promptFilename->setChecked(config->screenshot_prompt_filename);
    saveCamera = new QCheckBox(tr("Save a camera with each screenshot"));
    saveCamera->setChecked(config->screenshot_save_camera);
    screenshotLayout->addWidget(promptFilename);
    screenshotLayout->addWidget(saveCamera);

    auto *environment = new QGroupBox(tr("Material Environment Image"));
    auto *environmentLayout = new QHBoxLayout(environment);
    environmentPath = new QLineEdit(config->material_hdr_image);
    environmentPath->setToolTip(config->material_hdr_image);
    environmentPath->setCompleter(fileSystemCompleter(environmentPath, QDir::AllEntries | QDir::NoDotAndDotDot));
    auto *browse = new QToolButton;
    browse->setText(QStringLiteral("..."));
    environmentLayout->addWidget(environmentPath);
    environmentLayout->addWidget(browse);

    auto *backupGroup = new QGroupBox(tr("Backup versions"));
    auto *backupLayout = new QVBoxLayout(backupGroup);
    backups = new QCheckBox(
        tr("Backup versions by enabling serialized saves. Every time you save, you make a new revision."));
    backups->setChecked(config->enable_backup_versions);
    backupDepth = new QSpinBox;
    backupDepth->setRange(1, 99);
    backupDepth->setValue(config->max_revisions);
    auto *depthRow = new QHBoxLayout;
    depthRow->addWidget(new QLabel(tr("Backup history depth")));
    depthRow->addWidget(backupDepth);
    depthRow->addStretch();
    backupLayout->addWidget(backups);
    backupLayout->addLayout(depthRow);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(general);
    layout->addWidget(screenshots);
    layout->addWidget(environment);
    layout->addWidget(backupGroup);
    layout->addStretch();

    connect(browse, &QToolButton::clicked, this, &PGeneralPage::fileBrowseClicked);
    connect(format, &QComboBox::textActivated, this, &PGeneralPage::formatActivated);
    connect(qualitySlider, &QSlider::valueChanged, this, &PGeneralPage::compressionSliderChanged);
    connect(qualityEdit, &QLineEdit::editingFinished, this, &PGeneralPage::compressionEditChanged);
    formatActivated(format->currentText());
}

void PGeneralPage::fileBrowseClicked()
{
    PConfigurationContext *config = PContext::instance()->configuration;
    const QString path = PModalDialogs::getOpenFileName(this, tr("Material Environment Image"),
                                                        config->defaultEnvironmentFolder(),
                                                        tr("Environment Image") +
                                                            QStringLiteral(" (*.hdz *.hdr *.exr *.dds)"));
    if (path.isEmpty())
        return;
    environmentPath->setText(path);
    environmentPath->setToolTip(path);
}

void PGeneralPage::formatActivated(const QString &text)
{
    // The slider moves here on the edit's behalf: it must not write its own value back.
    const QSignalBlocker blocker(qualitySlider);
    if (text == QLatin1String("PNG")) {
        qualitySlider->setValue(qualityEdit->text().toInt() / 10);
        qualitySlider->setRange(0, 10);
        qualityEdit->setText(QString::number(qualitySlider->value() * 10));
    } else {
        qualitySlider->setRange(0, 100);
        qualitySlider->setValue(qualityEdit->text().toInt());
    }
}

void PGeneralPage::compressionSliderChanged(int value)
{
    qualityEdit->setText(QString::number(qualitySlider->maximum() == 10 ? value * 10 : value));
}

void PGeneralPage::compressionEditChanged()
{
    const int value = qualityEdit->text().toInt();
    qualitySlider->setValue(qualitySlider->maximum() == 10 ? value / 10 : value);
}

void PGeneralPage::apply()
{
    PContext *hub = PContext::instance();
    PConfigurationContext *config = hub->configuration;
    orvRT_api *api = hub->renderContext ? hub->renderContext->generalApi : nullptr;

    config->adjust_aspect_ratio_to_backplate = adjustAspect->isChecked();
    config->enable_auto_update = autoUpdate->isChecked();
    config->screenshot_format = format->currentData().toInt();
    config->screenshot_prompt_filename = promptFilename->isChecked();
    config->screenshot_save_camera = saveCamera->isChecked();

    const int seconds = pause->currentData().toInt();
    config->pause_after_seconds = seconds;
    // Before the render API has started there may be no engine record yet; the API builds
    // one from the configuration when it starts.
    orvRT_preferences *preferences = api ? api->get_preferences() : config->engine_preferences;
    if (preferences)
        preferences->pauseafterseconds.store(seconds, std::memory_order_release);

    config->screenshot_compression = qualityEdit->text().toInt();
    config->material_hdr_image = environmentPath->text();
    config->enable_backup_versions = backups->isChecked();
    config->max_revisions = backupDepth->value();

    const int count = cores->currentData().toInt();
    if (count != config->cores_to_use) {
        if (api) {
            orvRT_settings settings{};
            settings.item_value.i = count;
            api->set_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_ACTIVE_THREADS);
        }
        config->cores_to_use = count;
    }
}
