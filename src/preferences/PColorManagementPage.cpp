// The "Color Management" preferences page: display colour management on or off, the
// display's ICC profile with a report on whether it can be used, and the gamma switches of
// the colour dialog and the colour library.
#include "preferences/PColorManagementPage.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "realtime/PColorManagement.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

// Shows the colour settings of the configuration and stores them again in apply. The constructor
// builds the widgets first, then fills them, and connects the browse button last. Choosing a file
// changes only the path field and the report. The configuration and the loaded profile stay as
// they are until apply runs. The report text comes from the colour management object, which may be
// absent.
PColorManagementPage::PColorManagementPage()
{
    PConfigurationContext *config = PContext::instance()->configuration;

    enable = new QGroupBox(tr("Enable Color Management"));
    // A checkable group box disables its contents while unchecked, so the path, the browse button
    // and the report follow the switch without further code.
    enable->setCheckable(true);
    auto *enableLayout = new QVBoxLayout(enable);
    auto *pathRow = new QHBoxLayout;
    pathRow->setSpacing(0);
    profilePath = new QLineEdit;
    auto *browse = new QPushButton(QStringLiteral("..."));
    pathRow->addWidget(profilePath);
    pathRow->addWidget(browse);
    report = new QTextEdit;
    report->setReadOnly(true);
    report->setFixedHeight(150);
    enableLayout->addLayout(pathRow);
    enableLayout->addWidget(report);

    auto *gammaGroup = new QGroupBox;
    auto *gammaLayout = new QVBoxLayout(gammaGroup);
    dialogGamma = new QCheckBox(tr("Gamma correct color dialog selection"));
    libraryGamma = new QCheckBox(tr("Gamma correct color library"));
    gammaLayout->addWidget(dialogGamma);
    gammaLayout->addWidget(libraryGamma);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(gammaGroup);
    layout->addWidget(enable);
    layout->addStretch();

    enable->setChecked(config->enable_color_management);
    profilePath->setText(config->icc_color_profile);
    profilePath->setToolTip(config->icc_color_profile);
    report->setPlainText(reportFor(config->icc_color_profile));
    dialogGamma->setChecked(config->color_gamma_correction);
    libraryGamma->setChecked(config->color_library_gamma_correction);

    connect(browse, &QPushButton::clicked, this, &PColorManagementPage::fileBrowseClicked);
}

// Returns an empty text when there is no path or no colour management object, which leaves the
// report box blank.
QString PColorManagementPage::reportFor(const QString &path) const
{
    PColorManagement *management = PContext::instance()->colorManagement;
    if (path.isEmpty() || !management)
        return QString();
    // The UTF-8 bytes are a temporary that lives until the end of this statement, so the pointer
    // is good only during the call.
    return management->profileReport(path.toUtf8().constData());
}

void PColorManagementPage::fileBrowseClicked()
{
    const QString path =
        PModalDialogs::getOpenFileName(this, tr("ICC profile"), QString(), tr("ICC profile (*.icc *icm)"));
    profilePath->setText(path);
    report->setPlainText(reportFor(path));
}

void PColorManagementPage::apply()
{
    PContext *hub = PContext::instance();
    PConfigurationContext *config = hub->configuration;
    config->enable_color_management = enable->isChecked();
    config->icc_color_profile = profilePath->text();
    config->color_gamma_correction = dialogGamma->isChecked();
    config->color_library_gamma_correction = libraryGamma->isChecked();
    // The profile is loaded even if colour management has just been switched off. The
    // configuration is already up to date at this point.
    if (hub->colorManagement)
        hub->colorManagement->loadProfile(profilePath->text().toUtf8().constData());
}
