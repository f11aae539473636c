/*
 * Sorts the group's entries by type, a float for the power and a bool for the unit, and edits both
 * in place. The widget keeps pointers to the entries, so they must outlive it. A change of number
 * or of unit leaves through the same valueUpdated() signal.
 */
#include "PLightIntensityWidget.h"

#include "engine/orvRT_param_tree.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PParameterRange.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QtDebug>

PLightIntensityWidget::PLightIntensityWidget(const QList<QPair<QString, orvRT_param_entry *>> &items)
{
    for (const auto &item : items) {
        orvRT_param_entry *e = item.second;
        // If two entries share a type, the later one wins.
        if (e && e->type == ORV_TYPE_FLOAT)
            powerEntry = e;
        else if (e && e->type == ORV_TYPE_BOOL)
            lumenEntry = e;
        else
            qDebug("Warning: unknown parameter for the light intensity widget.");
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!powerEntry || !lumenEntry) {
        // The panel groups power and unit together; a group short of either shows nothing.
        qWarning("Light intensity group without its power or its unit");
        // unit and power stay null on this path, so callers of unitBox() and powerEdit() must
        // expect null.
        return;
    }

    unit = new QComboBox;
    unit->addItem(tr("Watt"));
    unit->addItem(tr("Lumen"));
    unit->setCurrentIndex(lumenEntry->value[0] ? 1 : 0);
    // activated comes only from a choice by the user, so setting the index in code writes nothing
    // back.
    connect(unit, &QComboBox::activated, this, &PLightIntensityWidget::lumenChanged);

    const PParameterRange r = PParameterRange::forFloat(powerEntry->help);
    power = new PDoubleSliderEdit(tr("Power"), r.minimum, r.maximum, powerEntry->as<float>(), float(r.hardMinimum),
                                  float(r.hardMaximum), unit);
    connect(power, &PDoubleSliderEdit::valueUpdated, this, &PLightIntensityWidget::valueUpdated);
    layout->addWidget(power);
}

void PLightIntensityWidget::lumenChanged(int index)
{
    if (lumenEntry)
        lumenEntry->value[0] = index == 1;
    emit valueUpdated();
}
