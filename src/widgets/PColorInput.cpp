/*
 * Translates between a colour and the numbers of each colour model. A colour comes in through
 * setColor, which fills the rows without reporting back; a user's change arrives in valueChanged
 * or editingFinished, which reads all the fields, builds a new colour and emits colorChanged. The
 * dialog does not send that colour back to the panel that reported it, so a panel has to refresh
 * its own rows where it needs to. Hidden panels store the colour and fill their rows when shown.
 */
#include "PColorInput.h"

#include "PColorSlider.h"
#include "PModalDialogs.h"

#include "orv/colour.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QVBoxLayout>

// The widget no longer counts as hidden at this point, so setColor gets past its early return and
// fills the rows.
void PColorInput::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    setColor(m_color);
}

// Call it once per panel, as it installs the panel's layout. The order of the rows fixes the
// indexes that row() takes. The connection names the base slot, but the call is virtual and
// reaches the subclass.
void PSliderColorInput::addRows(const QList<QPair<QString, int>> &rows, bool stretch)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const auto &row : rows) {
        auto *edit = new PColorSliderEdit(m_color, row.second, row.first);
        m_rows.append(edit);
        layout->addWidget(edit);
        connect(edit, &PColorSliderEdit::valueChanged, this, &PSliderColorInput::valueChanged);
    }
    if (stretch)
        layout->addStretch();
}

// The index is not checked; it must be below the number of rows added.
double PSliderColorInput::row(int index) const
{
    return m_rows[index]->number();
}

void PSliderColorInput::setColor(const PColor &colour)
{
    // Stored before the hidden test, because showEvent reads it from here.
    m_color = colour;
    if (isHidden())
        return;
    // Blocks the panel's own colorChanged, not the signals of the rows, so a row that reports
    // while being set cannot send a rounded colour to the dialog. The former state is restored
    // rather than cleared, so a nested call does not lift the outer block.
    const bool blocked = blockSignals(true);
    for (PColorSliderEdit *row : std::as_const(m_rows))
        row->setColor(colour);
    blockSignals(blocked);
}

PRGBColorInput::PRGBColorInput(const PColor &colour, QWidget *parent) : PSliderColorInput(colour, parent)
{
    addRows({{tr("Red"), PRed}, {tr("Green"), PGreen}, {tr("Blue"), PBlue}}, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PRGBColorInput::valueChanged(int)
{
    // Every row is read, whichever one moved. Rows run to 255: 255, 0, 0 becomes fromRGB(1, 0, 0).
    const PColor c = PColor::fromRGB(float(row(0) / 255.0), float(row(1) / 255.0), float(row(2) / 255.0));
    emit colorChanged(c);
    setColor(c);
}

PCMYKColorInput::PCMYKColorInput(const PColor &colour, QWidget *parent) : PSliderColorInput(colour, parent)
{
    addRows({{tr("Cyan"), PCyan}, {tr("Magenta"), PMagenta}, {tr("Yellow"), PYellow}, {tr("Black"), PBlack}},
            false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PCMYKColorInput::valueChanged(int)
{
    // Read before setColor, which overwrites the rows with inks derived from the colour. Values
    // are whole percentages, so 50 becomes 0.5.
    int inks[4];
    for (int i = 0; i < 4; ++i)
        inks[i] = int(row(i));
    const PColor c = PColor::fromCMYK(inks[0] * 0.01f, inks[1] * 0.01f, inks[2] * 0.01f, inks[3] * 0.01f);
    emit colorChanged(c);
    setColor(c);
    // Four inks hold one degree of freedom more than the colour: keep them as the user set them.
    for (int i = 0; i < 4; ++i) {
        // Without the blocker, each restored ink would make the row report and run this slot again
        // with the rows half restored.
        const QSignalBlocker quiet(m_rows[i]);
        m_rows[i]->slider()->setValue(inks[i]);
    }
}

PHSVColorInput::PHSVColorInput(const PColor &colour, QWidget *parent) : PSliderColorInput(colour, parent)
{
    addRows({{tr("Hue"), PHue}, {tr("Saturation"), PSaturation}, {tr("Value"), PValue}}, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PHSVColorInput::valueChanged(int)
{
    // Hue stays in degrees and the other two are percentages: 120, 50, 100 becomes 120, 0.5, 1.
    // The readback below is skipped at hue 0 as well as at saturation 0.
    const float h = float(row(0)), s = float(row(1) * 0.01), v = float(row(2) * 0.01);
    const PColor c = PColor::fromHSV(h, s, v);
    emit colorChanged(c);
    // A grey has no hue to read back: the rows stay as the user set them.
    if (s > 0.00001f && h > 0.0f)
        setColor(c);
}

PGrayColorInput::PGrayColorInput(const PColor &colour, QWidget *parent) : PSliderColorInput(colour, parent)
{
    addRows({{tr("Brightness"), PGrey}}, true);
}

void PGrayColorInput::valueChanged(int)
{
    // The percentage is a companded sRGB level, not luminance: 50 gives 0.5 in each channel, which
    // is a Y of about 21.4.
    const float v = float(row(0) / 100.0);
    const PColor c = PColor::fromRGB(v, v, v);
    emit colorChanged(c);
    setColor(c);
}

PTemperatureColorInput::PTemperatureColorInput(const PColor &colour, QWidget *parent)
    : PSliderColorInput(colour, parent)
{
    addRows({{tr("Temperature"), PTemperature}}, true);
}

// The rows are not set again from the result, so the slider stays at the temperature the user
// chose instead of one estimated back from the colour.
void PTemperatureColorInput::valueChanged(int)
{
    float xy[3];
    orv_temperature_to_xyz(float(row(0)), xy);
    // Turns chromaticity x, y into XYZ at a fixed Y of 50, whatever the brightness before: X = Y *
    // x / y and Z = Y * (1 - x - y) / y. For x = 0.3127 and y = 0.3290 this gives about 47.5, 50,
    // 54.5.
    emit colorChanged(PColor(50.0f * xy[0] / xy[1], 50.0f, 50.0f * (1.0f - xy[0] - xy[1]) / xy[1]));
}

PCIELABColorInput::PCIELABColorInput(const PColor &colour, QWidget *parent) : PColorInput(colour, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString labels[3] = {QStringLiteral("L"), QStringLiteral("a"), QStringLiteral("b")};
    const int types[3] = {PLabL, PLabA, PLabB};
    for (int i = 0; i < 3; ++i) {
        m_edits[i] = new PColorLineEdit;
        m_edits[i]->setFixedWidth(50);
        m_edits[i]->setAlignment(Qt::AlignRight);
        // Has no range of its own; the limits are enforced later by checkLabRange.
        auto *validator = new QDoubleValidator(m_edits[i]);
        validator->setNotation(QDoubleValidator::StandardNotation);
        m_edits[i]->setValidator(validator);
        m_sliders[i] = new PColorSlider(colour, types[i]);

        auto *row = new QWidget;
        auto *top = new QHBoxLayout;
        top->addWidget(new QLabel(labels[i]));
        top->addStretch();
        top->addWidget(m_edits[i]);
        auto *bottom = new QHBoxLayout;
        bottom->addWidget(m_sliders[i]);
        bottom->addSpacing(2);
        auto *rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(2, 2, 2, 2);
        rowLayout->addLayout(top);
        rowLayout->addSpacing(-5);
        rowLayout->addLayout(bottom);
        layout->addWidget(row);

        connect(m_sliders[i], &QSlider::valueChanged, this, &PCIELABColorInput::valueChanged);
        connect(m_edits[i], &QLineEdit::editingFinished, this, &PCIELABColorInput::editingFinished);
    }
    layout->addStretch();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A panel not shown yet counts as hidden, so this only stores the colour and showEvent fills
    // the fields.
    setColor(colour);
}

void PCIELABColorInput::setSliders(const PColor &colour)
{
    const PLab lab = colour.toLab();
    const float values[3] = {lab.L, lab.a, lab.b};
    for (int i = 0; i < 3; ++i) {
        // Disconnected while the slider is set, since valueChanged would replace the edit's
        // decimals with the slider's whole number, turning 53.24 into 53.00, and emit a colour.
        disconnect(m_sliders[i], &QSlider::valueChanged, this, &PCIELABColorInput::valueChanged);
        m_sliders[i]->setColorAndValue(nearestInt(values[i]), colour);
        connect(m_sliders[i], &QSlider::valueChanged, this, &PCIELABColorInput::valueChanged);
    }
}

void PCIELABColorInput::setColor(const PColor &colour)
{
    m_color = colour;
    if (isHidden())
        return;
    const PLab lab = colour.toLab();
    const float values[3] = {lab.L, lab.a, lab.b};
    // %L1 formats in the default locale, the same one editingFinished parses with. The two must
    // match, or a decimal comma would not be read back.
    for (int i = 0; i < 3; ++i)
        m_edits[i]->setText(QStringLiteral("%L1").arg(double(values[i]), 0, 'f', 2));
    setSliders(colour);
}

// Rewrites only the edit beside the moved slider, then recomputes from all three edits, so the
// others keep their decimals. With L 53.24 and a 10.50, moving b to -20 gives fromLab(53.24, 10.5,
// -20).
void PCIELABColorInput::valueChanged(int value)
{
    for (int i = 0; i < 3; ++i) {
        if (sender() == m_sliders[i])
            m_edits[i]->setText(QStringLiteral("%L1").arg(double(value), 0, 'f', 2));
    }
    editingFinished();
}

// The limits themselves are valid. An L of 120 brings up the message, puts 100.00 in the edit and
// returns 100.
float checkLabRange(float value, float minimum, float maximum, PColorLineEdit *edit)
{
    if (value >= minimum && value <= maximum)
        return value;
    const float clamped = value < minimum ? minimum : maximum;
    PModalDialogs::message(QMessageBox::Warning, edit, QObject::tr("Out of Range"),
                           QObject::tr("Value is out of range. Valid range is %1-%2").arg(minimum).arg(maximum));
    edit->setText(QStringLiteral("%L1").arg(double(clamped), 0, 'f', 2));
    edit->setFocus();
    return clamped;
}

void PCIELABColorInput::editingFinished()
{
    const QLocale locale;
    // Text that does not parse reads as 0, which lies within all three ranges and so raises no
    // warning.
    const float L = checkLabRange(float(locale.toDouble(m_edits[0]->text())), 0.0f, 100.0f, m_edits[0]);
    const float a = checkLabRange(float(locale.toDouble(m_edits[1]->text())), -128.0f, 128.0f, m_edits[1]);
    const float b = checkLabRange(float(locale.toDouble(m_edits[2]->text())), -128.0f, 128.0f, m_edits[2]);
    const PColor colour = PColor::fromLab(L, a, b);
    // Stores the colour and moves the sliders before emitting, so listeners find the panel
    // consistent. The edits are not reformatted, and the typed text stays.
    m_color = colour;
    setSliders(colour);
    emit colorChanged(colour);
}
