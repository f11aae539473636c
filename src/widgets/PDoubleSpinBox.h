// A spin box with four decimals that shows no trailing zeros and takes its value on Enter
// or when it loses focus.
#pragma once

#include <QDoubleSpinBox>
#include <QLocale>

class PDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit PDoubleSpinBox(QWidget *parent = nullptr);

    QString textFromValue(double value) const override;

    // The process-wide copy of the system locale the spin boxes format with.
    static QLocale &numberLocale();
};
