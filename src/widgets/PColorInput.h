// The colour-model panels of the colour dialog: RGB, CMYK, HSV, grey, L*a*b* and Kelvin. Each
// shows the dialog's colour in its model and reports what the user sets as a new colour.
#pragma once

#include "PColor.h"

#include <QList>
#include <QWidget>

class PColorLineEdit;
class PColorSlider;
class PColorSliderEdit;

class PColorInput : public QWidget
{
    Q_OBJECT
public:
    explicit PColorInput(const PColor &colour, QWidget *parent = nullptr) : QWidget(parent), m_color(colour) {}

    PColor color() const { return m_color; }

signals:
    void colorChanged(const PColor &colour);

public slots:
    virtual void setColor(const PColor &colour) = 0;

protected:
    // A hidden panel only keeps the colour; showing it brings its rows up to date.
    void showEvent(QShowEvent *event) override;

    PColor m_color;
};

// The panels built from labelled slider-and-edit rows.
class PSliderColorInput : public PColorInput
{
    Q_OBJECT
public:
    using PColorInput::PColorInput;

    const QList<PColorSliderEdit *> &rows() const { return m_rows; }

public slots:
    void setColor(const PColor &colour) override;

protected slots:
    virtual void valueChanged(int value) = 0;

protected:
    void addRows(const QList<QPair<QString, int>> &rows, bool stretch);
    double row(int index) const;

    QList<PColorSliderEdit *> m_rows;
};

class PRGBColorInput : public PSliderColorInput
{
    Q_OBJECT
public:
    explicit PRGBColorInput(const PColor &colour, QWidget *parent = nullptr);

protected slots:
    void valueChanged(int value) override;
};

class PCMYKColorInput : public PSliderColorInput
{
    Q_OBJECT
public:
    explicit PCMYKColorInput(const PColor &colour, QWidget *parent = nullptr);

protected slots:
    void valueChanged(int value) override;
};

class PHSVColorInput : public PSliderColorInput
{
    Q_OBJECT
public:
    explicit PHSVColorInput(const PColor &colour, QWidget *parent = nullptr);

protected slots:
    void valueChanged(int value) override;
};

class PGrayColorInput : public PSliderColorInput
{
    Q_OBJECT
public:
    explicit PGrayColorInput(const PColor &colour, QWidget *parent = nullptr);

protected slots:
    void valueChanged(int value) override;
};

class PTemperatureColorInput : public PSliderColorInput
{
    Q_OBJECT
public:
    explicit PTemperatureColorInput(const PColor &colour, QWidget *parent = nullptr);

protected slots:
    void valueChanged(int value) override;
};

class PCIELABColorInput : public PColorInput
{
    Q_OBJECT
public:
    explicit PCIELABColorInput(const PColor &colour, QWidget *parent = nullptr);

    PColorLineEdit *edit(int index) const { return m_edits[index]; }
    PColorSlider *slider(int index) const { return m_sliders[index]; }

public slots:
    void setColor(const PColor &colour) override;

protected slots:
    void valueChanged(int value);
    void editingFinished();

private:
    void setSliders(const PColor &colour);

    PColorLineEdit *m_edits[3];
    PColorSlider *m_sliders[3];
};

// Clamps value into minimum..maximum; out of range, the user is told and the edit shows the
// clamped value with the focus.
float checkLabRange(float value, float minimum, float maximum, PColorLineEdit *edit);
