// A 70 px text field bound to an int of its caller: finishing an edit writes the number,
// held to the field's limits, and emits valueUpdated(); updateValue() only shows the field.
#pragma once

#include <QLineEdit>

class PIntegerEdit : public QLineEdit
{
    Q_OBJECT
public:
    PIntegerEdit(QWidget *parent, int min, int max, int *value);

signals:
    void valueUpdated();

public slots:
    void updateValue();
    void resetValue();
    void myEditingFinished();

private:
    QString lastText;
    int resetTo;
    int *value;
    int minimum;
    int maximum;
};
