// A labelled row of an integer slider and an integer field bound to the same int, in one
// row or two; with the class switch on, the width picks the form.
#pragma once

#include <QWidget>

class PIntegerEdit;
class PIntegerSlider;
class QLabel;
class QVBoxLayout;

class PIntegerSliderEdit : public QWidget
{
    Q_OBJECT
public:
    // min and max are the slider's range, editMin and editMax the field's limits.
    PIntegerSliderEdit(const QString &label, int min, int max, int *value, int editMin, int editMax);

    void setLayoutMode(bool oneRow, bool fixed);
    void setLabelText(const QString &text);
    // The slider's range only; the field keeps its limits.
    void setRange(int min, int max);
    bool isOneRow() const { return oneRow; }

    static void setAdaptiveLayout(bool on);
    static bool adaptiveLayout();

    PIntegerSlider *slider() const { return sliderWidget; }
    PIntegerEdit *edit() const { return editWidget; }

signals:
    void valueUpdated();

public slots:
    void updateValue();
    void resetValue();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild(bool oneRow);

    PIntegerSlider *sliderWidget;
    PIntegerEdit *editWidget;
    QLabel *label;
    bool oneRow = false;
    bool fixedLayout = false;
    QVBoxLayout *outer;
};
