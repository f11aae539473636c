/*
 * Ties a line edit to a float through a pointer that must stay valid as long as the field is used.
 * updateValue() formats the float into the text, and myEditingFinished() reads the text back,
 * limits it and emits valueUpdated. Both record lastText, which tells a real edit from a mere loss
 * of focus.
 */
#include "PDoubleEdit.h"

#include "timeline/PValidator.h"

#include <cmath>

QLocale &PDoubleEdit::numberLocale()
{
    static QLocale locale = QLocale::system();
    return locale;
}

PDoubleEdit::PDoubleEdit(QWidget *parent, double min, double max, float *value)
    : QLineEdit(parent), minimum(min), maximum(max), resetTo(*value), value(value)
{
    // Changes the one shared locale, so it holds for all fields.
    numberLocale().setNumberOptions(numberLocale().numberOptions() | QLocale::OmitGroupSeparator);
    setMinimumWidth(70);
    setMaximumWidth(70);
    setAlignment(Qt::AlignLeft);
    // Owned by the field: a line edit does not delete its validator.
    setValidator(new PValidator(this));
    updateValue();
    connect(this, &QLineEdit::editingFinished, this, &PDoubleEdit::myEditingFinished);
}

void PDoubleEdit::setPrecision(int n)
{
    decimals = n;
    defaultDecimals = n;
}

void PDoubleEdit::updateValue()
{
    QString text = numberLocale().toString(double(*value), 'f', decimals);
    // Without decimals the zeros are digits of the number.
    if (decimals > 0) {
        // 2.500 becomes 2.5, and 3.000 becomes "3." and then 3.
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char(',')))
            text.chop(1);
    }
    // -0.0004 at three decimals is rounded to -0.000 and trimmed to this.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    setText(text);
    lastText = text;
}

// Writes the float only; the text follows at the next updateValue().
void PDoubleEdit::resetValue()
{
    *value = resetTo;
}

void PDoubleEdit::myEditingFinished()
{
    // Without this, leaving an untouched field would store the rounded text: 0.12345 shown as
    // 0.123 would lose its last digits.
    if (text() == lastText)
        return;
    lastText = text();

    const QString typed = lastText.trimmed();
    const int point = int(typed.indexOf(numberLocale().decimalPoint()));
    const int typedDecimals = point > 0 ? int(typed.size()) - point - 1 : 0;
    // Typing 1.23456 raises the precision to 5; a later 1.2 has fewer than the default 3 and
    // returns it to 3.
    if (typedDecimals > decimals)
        decimals = typedDecimals;
    else if (typedDecimals < defaultDecimals)
        decimals = defaultDecimals;

    bool ok = false;
    float number = numberLocale().toFloat(typed, &ok);
    // The locale reads "nan" and "inf" as numbers; neither is one a setting can hold.
    if (!ok || !std::isfinite(number))
        number = 0.0f;
    *value = number;
    if (double(number) < minimum || double(number) > maximum) {
        *value = float(double(number) < minimum ? minimum : maximum);
        updateValue();
    }
    emit valueUpdated();
    setCursorPosition(0);
}
