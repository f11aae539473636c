/*
 * Formats numbers with the system locale and drops the trailing zeros that a fixed count of
 * decimals leaves.
 */
#include "PDoubleSpinBox.h"

QLocale &PDoubleSpinBox::numberLocale()
{
    static QLocale locale = QLocale::system();
    return locale;
}

PDoubleSpinBox::PDoubleSpinBox(QWidget *parent) : QDoubleSpinBox(parent)
{
    numberLocale().setNumberOptions(numberLocale().numberOptions() | QLocale::OmitGroupSeparator);
    setDecimals(4);
    setKeyboardTracking(false);
    setAlignment(Qt::AlignLeft);
    setMinimumWidth(50);
}

QString PDoubleSpinBox::textFromValue(double value) const
{
    QString text = numberLocale().toString(value, 'f', decimals());
    // Without decimals the zeros are digits of the number.
    if (decimals() <= 0)
        return text;
    // At four decimals 2.5000 becomes 2.5; 100.0000 stops at the separator, so the zeros of 100
    // survive.
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char(',')))
        text.chop(1);
    return text;
}
