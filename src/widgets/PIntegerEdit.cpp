#include "PIntegerEdit.h"

#include <QIntValidator>

PIntegerEdit::PIntegerEdit(QWidget *parent, int min, int max, int *value)
    : QLineEdit(parent), resetTo(*value), value(value), minimum(min), maximum(max)
{
    setMinimumWidth(70);
    setMaximumWidth(70);
    setAlignment(Qt::AlignLeft);
    setMaxLength(1000000);
    setValidator(new QIntValidator(-2147483647, 2147483647, this));
    // Also makes the one connection from editingFinished to myEditingFinished.
    updateValue();
}

void PIntegerEdit::updateValue()
{
    // Setting the text may end an edit in progress; that must not write back.
    disconnect(this, &QLineEdit::editingFinished, this, &PIntegerEdit::myEditingFinished);
    lastText = QString::number(*value);
    setText(lastText);
    connect(this, &QLineEdit::editingFinished, this, &PIntegerEdit::myEditingFinished, Qt::UniqueConnection);
}

void PIntegerEdit::resetValue()
{
    *value = resetTo;
}

void PIntegerEdit::myEditingFinished()
{
    if (text() == lastText)
        return;
    lastText = text();
    bool ok = false;
    int typed = lastText.toInt(&ok, 10);
    if (!ok)
        typed = 0;
    *value = typed;
    if (typed < minimum || typed > maximum) {
        *value = typed < minimum ? minimum : maximum;
        updateValue();
    }
    emit valueUpdated();
}
