/*
 * Runs clicks and changes made by code through one slot, where the updating flag drops the latter;
 * resetValue() changes only the bool, so updateValue() must follow.
 */
#include "PCheckBox.h"

PCheckBox::PCheckBox(const QString &text, bool *value) : QCheckBox(text), resetTo(*value), value(value)
{
    updateValue();
    connect(this, &QCheckBox::stateChanged, this, &PCheckBox::clicked);
}

void PCheckBox::updateValue()
{
    updating = true;
    setCheckState(*value ? Qt::Checked : Qt::Unchecked);
    updating = false;
}

void PCheckBox::resetValue()
{
    *value = resetTo;
}

void PCheckBox::clicked(int state)
{
    if (updating)
        return;
    *value = state == Qt::Checked;
    emit valueUpdated();
}
