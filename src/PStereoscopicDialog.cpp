/*
 * Edits three stereo settings held in the configuration. The constructor fills the widgets before
 * it connects any signal, so loading the stored values starts no preview. The slider gets the
 * address of eyeDistance, and stereoUpdated() hands that member, with the state of the check box,
 * to the render context. accept() writes the three values to the configuration, while reject()
 * writes the opening eye distance back.
 */
#include "PStereoscopicDialog.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "widgets/PDoubleSliderEdit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QVBoxLayout>

PStereoscopicDialog::PStereoscopicDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint), hub(PContext::instance())
{
    setWindowTitle(tr("Prismel Stereoscopic Settings"));
    PConfigurationContext *config = hub->configuration;
    // The slider works on eyeDistance; openingEyeDistance keeps the value found at the start for
    // reject().
    eyeDistance = openingEyeDistance = config->stereo_eye_distance;

    rendering = new QCheckBox(tr("Stereoscopic rendering"));
    rendering->setChecked(config->stereo_rendering);
    slider = new PDoubleSliderEdit(tr("Eye distance"), 0.0, 1.0, &eyeDistance, 0.0f, 1.0f, nullptr);

    group = new QGroupBox(tr("Enable Stereoscopic Mode"));
    group->setCheckable(true);
    group->setChecked(config->stereo_mode_enable);
    auto *inner = new QVBoxLayout(group);
    inner->addWidget(rendering);
    inner->addWidget(slider);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &PStereoscopicDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PStereoscopicDialog::reject);
    connect(group, &QGroupBox::clicked, this, &PStereoscopicDialog::stereoClicked);
    connect(slider, &PDoubleSliderEdit::valueUpdated, this, &PStereoscopicDialog::stereoUpdated);
    connect(rendering, &QCheckBox::clicked, this, &PStereoscopicDialog::stereoUpdated);
}

void PStereoscopicDialog::stereoClicked()
{
    // Switching the mode on sends nothing to the render context: the choice takes effect through
    // the value accept() stores and a restart.
    if (group->isChecked()) {
        PModalDialogs::message(QMessageBox::Information, this, tr("Restart Prismel"),
                               tr("Please restart Prismel to enable stereoscopic rendering."));
        return;
    }
    // setChecked() emits no clicked signal, so stereoUpdated() doesn't run here and the render
    // context has to be told directly.
    rendering->setChecked(false);
    hub->renderContext->setStereo(false, eyeDistance);
}

void PStereoscopicDialog::stereoUpdated()
{
    hub->renderContext->setStereo(rendering->isChecked(), eyeDistance);
}

void PStereoscopicDialog::accept()
{
    PConfigurationContext *config = hub->configuration;
    config->stereo_mode_enable = group->isChecked();
    config->stereo_rendering = rendering->isChecked();
    config->stereo_eye_distance = eyeDistance;
    done(QDialog::Accepted);
}

void PStereoscopicDialog::reject()
{
    hub->configuration->stereo_eye_distance = openingEyeDistance;
    done(QDialog::Rejected);
}
