// A labelled row of a slider and a text field bound to the same float, in one row or two;
// with the class switch on, the width picks the form. The slider's range can widen to
// follow the value, either growing its right end or centring on the value.
#pragma once

#include <QWidget>

class PDoubleEdit;
class PDoubleSlider;
class QVBoxLayout;

class PDoubleSliderEdit : public QWidget
{
    Q_OBJECT
public:
    // min and max are the slider's range, hardMin and hardMax the field's limits; extra, if
    // not null, ends the row.
    PDoubleSliderEdit(const QString &label, double min, double max, float *value, float hardMin, float hardMax,
                      QWidget *extra);
    // The same with a label made by the caller, which may itself be a control.
    PDoubleSliderEdit(QWidget *label, double min, double max, float *value, float hardMin, float hardMax,
                      QWidget *extra);

    void setPrecision(int decimals);
    void setLayoutMode(bool oneRow, bool fixed);
    // growMaximum: the right end grows to about twice the value; else the range centres on it.
    void setAdaptiveRange(bool on, bool growMaximum);
    void setLabelText(const QString &text);
    bool isOneRow() const { return oneRow; }

    static void setAdaptiveLayout(bool on);
    static bool adaptiveLayout();

    PDoubleSlider *slider() const { return sliderWidget; }
    PDoubleEdit *edit() const { return editWidget; }

signals:
    void valueUpdated();
    void sliderReleased();

public slots:
    // Writes the value into the field and shows it; ignored while this row is emitting.
    void updateValue(float value);
    void updateValue();
    void resetValue();
    void editUpdated();
    void sliderUpdated();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild(bool oneRow);
    void adaptRange();
    void emitUpdated();

    PDoubleSlider *sliderWidget;
    PDoubleEdit *editWidget;
    QWidget *label;
    QWidget *extra;
    bool oneRow = false;
    bool fixedLayout = false;
    bool adaptiveRange = false;
    bool growMaximum = true;
    bool emitting = false;
    double minimum;
    double maximum;
    float hardMinimum;
    float hardMaximum;
    float *value;
    QVBoxLayout *outer;
};
