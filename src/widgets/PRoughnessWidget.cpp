/*
 * Builds the editor for one roughness group from labelled parameter entries. The constructor sorts
 * the entries by type, then binds the main slider either to the stored float or, in gloss mode, to
 * glossValue, a copy that roughnessUpdated converts back into the entry. An integer entry gets its
 * own slider in a panel that widgetFlip folds in and out. Edits of either slider end in the
 * valueUpdated signal.
 */
#include "PRoughnessWidget.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PPixmapCache.h"
#include "engine/orvRT_param_tree.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PFlipLabel.h"
#include "widgets/PIntegerSliderEdit.h"
#include "widgets/PParameterRange.h"

#include <QLabel>
#include <QVBoxLayout>

#include <orv/colour.h>

PRoughnessWidget::PRoughnessWidget(const QList<QPair<QString, orvRT_param_entry *>> &items, bool keepRoughness)
{
    const PContext *hub = PContext::existingInstance();
    // Without a context or a configuration the group falls back to showing roughness.
    const bool preferGloss = hub && hub->configuration && hub->configuration->use_gloss_instead_of_roughness;

    QString mainLabel, integerLabel;
    // If two entries share a type, the later one takes the place of the earlier; null entries are
    // skipped.
    for (const auto &item : items) {
        orvRT_param_entry *e = item.second;
        if (!e)
            continue;
        if (e->type == ORV_TYPE_FLOAT) {
            roughnessEntry = e;
            mainLabel = item.first;
        } else if (e->type == ORV_TYPE_INT) {
            integerEntry = e;
            integerLabel = item.first;
        } else if (e->type == ORV_TYPE_BOOL) {
            // Without the switch the engine ignores the roughness.
            e->value[0] = 1;
        }
    }
    if (!roughnessEntry) {
        // The panel builds groups only around a float; an empty group shows nothing.
        qWarning("Roughness group without a float parameter");
        // The edit pointers are still null here, so mainEdit and integerEdit return null for such
        // a group.
        return;
    }

    gloss = preferGloss && !keepRoughness;
    shownLabel = mainLabel;
    if (gloss) {
        // Labels are compared with the translated names; one that matches neither becomes plain
        // "Gloss".
        if (mainLabel == apiTranslate(QStringLiteral("Metal Roughness")))
            shownLabel = tr("Metal Gloss");
        else if (mainLabel == apiTranslate(QStringLiteral("Clear-coat Roughness")))
            shownLabel = tr("Clear-coat Gloss");
        else
            shownLabel = tr("Gloss");
    }
    QWidget *label;
    if (integerEntry) {
        headerLabel = new PFlipLabel(shownLabel, false);
        connect(headerLabel, &PFlipLabel::clicked, this, &PRoughnessWidget::widgetFlip);
        label = headerLabel;
    } else {
        label = new QLabel(shownLabel);
    }

    float *roughness = roughnessEntry->as<float>();
    if (gloss) {
        // The second argument must equal the one in roughnessUpdated, or an edited gloss would not
        // convert back on the same scale.
        glossValue = orv_gloss_from_roughness(*roughness, 1.5f);
        mainSliderEdit = new PDoubleSliderEdit(label, 0.0, 100.0, &glossValue, 0.0f, 100.0f, nullptr);
        connect(mainSliderEdit, &PDoubleSliderEdit::valueUpdated, this, &PRoughnessWidget::roughnessUpdated);
    } else {
        // Here the slider works on the entry's own float with the limits read from its help text,
        // so its signal is passed on without a conversion.
        const PParameterRange r = PParameterRange::forFloat(roughnessEntry->help);
        mainSliderEdit = new PDoubleSliderEdit(label, r.minimum, r.maximum, roughness, float(r.hardMinimum),
                                               float(r.hardMaximum), nullptr);
        connect(mainSliderEdit, &PDoubleSliderEdit::valueUpdated, this, &PRoughnessWidget::valueUpdated);
    }
    mainSliderEdit->setLayoutMode(false, true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (integerEntry) {
        const PParameterRange r = PParameterRange::forInteger(integerEntry->help);
        integerSliderEdit = new PIntegerSliderEdit(integerLabel, int(r.minimum), int(r.maximum),
                                                   integerEntry->as<int>(), int(r.hardMinimum), int(r.hardMaximum));
        integerSliderEdit->setLayoutMode(false, true);
        connect(integerSliderEdit, &PIntegerSliderEdit::valueUpdated, this, &PRoughnessWidget::valueUpdated);

        mainPanel = new QWidget;
        auto *mainLayout = new QVBoxLayout(mainPanel);
        mainLayout->setContentsMargins(0, 0, 0, 0);
        mainLayout->addWidget(mainSliderEdit);
        extrasPanel = new QWidget;
        auto *extrasLayout = new QVBoxLayout(extrasPanel);
        extrasLayout->setContentsMargins(0, 0, 0, 0);
        extrasLayout->addWidget(integerSliderEdit);
        layout->addWidget(mainPanel);
        layout->addWidget(extrasPanel);
        extrasPanel->hide();
    } else {
        layout->addWidget(mainSliderEdit);
    }
}

bool PRoughnessWidget::extrasVisible() const
{
    // isHidden reports the panel's own state. isVisible would also be false while a parent is not
    // shown, and the fold state would then be misread.
    return extrasPanel && !extrasPanel->isHidden();
}

void PRoughnessWidget::roughnessUpdated()
{
    // The entry is written before the signal goes out, so that a receiver reads the new roughness.
    if (roughnessEntry)
        *roughnessEntry->as<float>() = orv_roughness_from_gloss(glossValue, 1.5f);
    emit valueUpdated();
}

void PRoughnessWidget::widgetFlip()
{
    if (!extrasPanel)
        return;
    extrasPanel->setVisible(extrasPanel->isHidden());
    // The label follows the panel's state after the change, so the two cannot drift apart.
    if (headerLabel)
        headerLabel->setOpen(!extrasPanel->isHidden());
}
