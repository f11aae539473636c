// The rows of the colour-model panels: a gradient slider for one colour component, the
// numeric edit with its validator, and the labelled slider-and-edit row that joins them.
#pragma once

#include "PColor.h"

#include <QDoubleValidator>
#include <QLineEdit>
#include <QPixmap>
#include <QSlider>
#include <QWidget>

class QLocale;

// Which component a slider or row shows; the numbers are the ones the panels pass.
enum PColorComponent {
    PRed = 0, PGreen, PBlue, PHue, PSaturation, PValue, PCyan, PMagenta, PYellow, PBlack, PGrey,
    PLabL, PLabA, PLabB, PTemperature
};

// The locale every row formats its values in: the default one without group separators.
QLocale colorInputLocale();
// Half-way values round upward, as the rows and sliders round everywhere.
int nearestInt(double value);

class PColorSlider : public QSlider
{
    Q_OBJECT
public:
    PColorSlider(const PColor &colour, int type, QWidget *parent = nullptr);

    void setColor(const PColor &colour);
    void setColorAndValue(int value, const PColor &colour);
    // One pixel high: the colour along this component with the others held.
    QPixmap makeGradient(int type, const PColor &colour) const;
    // The slider value that shows this component of a colour.
    int valueFor(const PColor &colour) const;

    const QPixmap &gradient() const { return m_gradient; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int valueAt(int x) const;

    PColor m_color;
    QPixmap m_gradient;
    int m_type;
    bool m_dragging = false;
};

// Clamps a typed number into the range instead of refusing it.
class PDoubleValidator : public QDoubleValidator
{
    Q_OBJECT
public:
    using QDoubleValidator::QDoubleValidator;
    void fixup(QString &input) const override;
};

// Keeps Return and Enter to itself so they finish the edit, not the dialog.
class PColorLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class PColorSliderEdit : public QWidget
{
    Q_OBJECT
public:
    PColorSliderEdit(const PColor &colour, int type, const QString &label, QWidget *parent = nullptr);

    void setColor(const PColor &colour);

    PColorSlider *slider() const { return m_slider; }
    PColorLineEdit *edit() const { return m_edit; }
    // The edit's number in the current locale.
    double number() const;

signals:
    void valueChanged(int value);

protected slots:
    void editingFinished();
    void sliderUpdated(int value);

private:
    PColorSlider *m_slider;
    PColorLineEdit *m_edit;
    QString m_lastText;
    int m_type;
    int m_decimals;
};
