// A horizontal slider bound to an int of its caller, one position per unit.
#pragma once

#include <QSlider>

class PIntegerSlider : public QSlider
{
    Q_OBJECT
public:
    PIntegerSlider(QWidget *parent, int min, int max, int *field);

signals:
    void valueUpdated();

public slots:
    void updateValue();
    void resetValue();
    void myValueChanged(int position);

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    int resetTo;
    int *field;
};
