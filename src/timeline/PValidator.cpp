#include "timeline/PValidator.h"

#include "timeline/PExpr.h"

#include <QLocale>

QValidator::State PValidator::validate(QString &input, int &) const
{
    double value = 0.0;
    return evaluateExpression(input, value) == 1 ? Acceptable : Intermediate;
}

void PValidator::fixup(QString &input) const
{
    double value = 0.0;
    if (evaluateExpression(input, value) != 0)
        return;
    QString text = QString::number(value, 'g', 6);
    // The scanner reads numbers in the default locale: a "." would not be read back where
    // the decimal point is a comma.
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(u'.', point);
    input = text;
}
