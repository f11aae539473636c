// A 70 px text field bound to a float of its caller. It takes arithmetic (the validator
// turns an expression into its value when the edit is confirmed), holds the value to the
// field's limits, and shows as many decimals as the user last typed, never fewer than its
// default precision.
#pragma once

#include <QLineEdit>
#include <QLocale>

class PDoubleEdit : public QLineEdit
{
    Q_OBJECT
public:
    PDoubleEdit(QWidget *parent, double min, double max, float *value);

    // Sets the precision and the default precision; shown at the next refresh.
    void setPrecision(int decimals);
    int precision() const { return decimals; }

    // The process-wide copy of the system locale the fields format and read with.
    static QLocale &numberLocale();

signals:
    void valueUpdated();

public slots:
    void updateValue();
    void resetValue();
    void myEditingFinished();

private:
    QString lastText;
    double minimum;
    double maximum;
    float resetTo;
    float *value;
    int decimals = 3;
    int defaultDecimals = 3;
};
