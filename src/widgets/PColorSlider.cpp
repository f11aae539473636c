/*
 * Shows and edits one component of a colour, as a gradient slider and as a row that pairs the
 * slider with a numeric edit. The component type selects the range, the conversion from PColor and
 * the gradient; rangeOf, componentOf and makeGradient treat a type without its own case as
 * temperature. A slider move goes through sliderUpdated into the edit's text, and a finished edit
 * goes through editingFinished into the slider; both lead to the row's valueChanged. m_lastText
 * holds the text last dealt with, and comparing against it keeps unchanged text from being
 * reported.
 */
#include "PColorSlider.h"

#include "orv/colour.h"

#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// minimum and maximum bound the slider, while top and decimals go to the edit's validator. top may
// lie above maximum: the lightness edit accepts 200, and the slider then clamps it to 100.
struct ComponentRange
{
    int minimum, maximum, top, decimals;
    const char *unit;
};

// UTF-8 bytes, so the row has to decode them with QString::fromUtf8.
const char degreeSign[] = "\xc2\xb0";

ComponentRange rangeOf(int type)
{
    switch (type) {
    case PRed: case PGreen: case PBlue: return {0, 255, 255, 0, ""};
    case PHue: return {0, 359, 359, 0, degreeSign};
    case PSaturation: case PValue: case PCyan: case PMagenta: case PYellow: case PBlack: case PGrey:
        return {0, 100, 100, 0, "%"};
    case PLabL: return {0, 100, 255, 2, ""};
    case PLabA: case PLabB: return {-128, 128, 255, 2, ""};
    default: return {2500, 9500, 100000, 0, degreeSign};
    }
}

// The colour of a black body at this temperature, at half the white's brightness.
PColor blackBody(float kelvin)
{
    float xy[3];
    orv_temperature_to_xyz(kelvin, xy);
    // xy holds only proportions, so X and Z are scaled from the fixed Y of 50: X = Y * x / y and Z
    // = Y * (1 - x - y) / y.
    return PColor(50.0f * xy[0] / xy[1], 50.0f, 50.0f * (1.0f - xy[0] - xy[1]) / xy[1]);
}

// The component of a colour that a row shows, before rounding.
double componentOf(int type, const PColor &c)
{
    switch (type) {
    case PRed: return c.toRGB().r * 255.0;
    case PGreen: return c.toRGB().g * 255.0;
    case PBlue: return c.toRGB().b * 255.0;
    case PHue: return c.toHSV().h;
    case PSaturation: return c.toHSV().s * 100.0;
    case PValue: return c.toHSV().v * 100.0;
    case PCyan: return c.toCMYK().c * 100.0;
    case PMagenta: return c.toCMYK().m * 100.0;
    case PYellow: return c.toCMYK().y * 100.0;
    case PBlack: return c.toCMYK().k * 100.0;
    // Red stands in for all three channels, which are equal in a grey.
    case PGrey: return c.toRGB().r * 100.0;
    case PLabL: return c.toLab().L;
    case PLabA: return c.toLab().a;
    case PLabB: return c.toLab().b;
    default: {
        float kelvin = 0.0f;
        colorTemperatureFromXYZ(c, kelvin);
        return kelvin;
    }
    }
}

int byteOf(float channel)
{
    // The cast drops the fraction before the gamma is applied: 0.5 becomes 127, not 128.
    return applyDisplayGammaByte(int(channel * 255.0f));
}

} // namespace

QLocale colorInputLocale()
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

int nearestInt(double value)
{
    // Adding a half and flooring rounds negative halves upward too: 2.5 gives 3 and -2.5 gives -2,
    // where std::lround would give -3.
    return int(std::floor(value + 0.5));
}

PColorSlider::PColorSlider(const PColor &colour, int type, QWidget *parent)
    : QSlider(Qt::Horizontal, parent), m_color(colour), m_type(type)
{
    const ComponentRange range = rangeOf(type);
    // The range comes first: setValue clamps to it, and the temperature gradient reads minimum()
    // and maximum().
    setRange(range.minimum, range.maximum);
    setColor(colour);
    // m_color already equals colour here, so setColor saw no change and built no gradient.
    m_gradient = makeGradient(type, colour);
}

int PColorSlider::valueFor(const PColor &colour) const
{
    const double component = componentOf(m_type, colour);
    if (m_type == PTemperature)
        return int(component);
    return nearestInt(component);
}

void PColorSlider::setColor(const PColor &colour)
{
    // This comparison needs the old m_color, so it must stay ahead of the assignment.
    if (colour != m_color)
        m_gradient = makeGradient(m_type, colour);
    m_color = colour;
    setValue(valueFor(colour));
    update();
}

void PColorSlider::setColorAndValue(int value, const PColor &colour)
{
    // When the slider already stands at this value, the colour is not taken over either.
    if (value == this->value())
        return;
    // Colour and gradient are replaced before setValue, because valueChanged runs directly
    // connected receivers at once and they would otherwise find the old gradient.
    m_color = colour;
    m_gradient = makeGradient(m_type, colour);
    setValue(value);
    update();
}

QPixmap PColorSlider::makeGradient(int type, const PColor &c) const
{
    QList<PRGB> entries;
    const PRGB rgb = c.toRGB();
    const PHSV hsv = c.toHSV();
    const PCMYK cmyk = c.toCMYK();
    const PLab lab = c.toLab();
    switch (type) {
    case PRed: case PGreen: case PBlue:
        for (int i = 0; i < 256; ++i) {
            // The two channels held fixed are cut to whole steps of 255 first, so 0.5 is held at
            // 127 / 255.
            PRGB e{float(int(rgb.r * 255.0f)), float(int(rgb.g * 255.0f)), float(int(rgb.b * 255.0f))};
            (type == PRed ? e.r : type == PGreen ? e.g : e.b) = float(i);
            entries.append(PRGB{e.r / 255.0f, e.g / 255.0f, e.b / 255.0f});
        }
        break;
    case PHue:
        for (int i = 0; i < 360; ++i)
            entries.append(hsvToRgb(PHSV{float(i), hsv.s, hsv.v}));
        break;
    case PSaturation: case PValue:
        for (int i = 0; i < 100; ++i) {
            PHSV e = hsv;
            (type == PSaturation ? e.s : e.v) = i * 0.01f;
            entries.append(hsvToRgb(e));
        }
        break;
    case PCyan: case PMagenta: case PYellow: case PBlack:
        for (int i = 0; i < 100; ++i) {
            PCMYK e = cmyk;
            (type == PCyan ? e.c : type == PMagenta ? e.m : type == PYellow ? e.y : e.k) = i * 0.01f;
            entries.append(cmykToRgb(e));
        }
        break;
    case PGrey:
        for (int i = 0; i < 256; ++i)
            entries.append(PRGB{i / 255.0f, i / 255.0f, i / 255.0f});
        break;
    case PLabL: case PLabA: case PLabB: {
        const int first = type == PLabL ? 0 : -128;
        const int count = type == PLabL ? 100 : 256;
        for (int i = 0; i < count; ++i) {
            PLab e = lab;
            (type == PLabL ? e.L : type == PLabA ? e.a : e.b) = float(first + i);
            const PXYZ xyz = labToXyz(e);
            entries.append(PColor(xyz.X, xyz.Y, xyz.Z).toRGB());
        }
        break;
    }
    default: {
        // For 2500 to 9500 the step is 70, giving 100 entries from 2500 to 9430. A range below 100
        // would make the step zero, and the step > 0 test then ends a loop that would never
        // advance.
        const int step = (maximum() - minimum()) / 100;
        for (int t = minimum(); t < maximum() && step > 0; t += step)
            entries.append(blackBody(float(t)).toRGB());
        break;
    }
    }
    // At least one pixel wide, so that an empty list still gives a valid, black image.
    QImage image(qMax<int>(1, int(entries.size())), 1, QImage::Format_RGB888);
    image.fill(Qt::black);
    for (int i = 0; i < entries.size(); ++i) {
        uchar *pixel = image.scanLine(0) + 3 * i;
        pixel[0] = uchar(byteOf(entries[i].r));
        pixel[1] = uchar(byteOf(entries[i].g));
        pixel[2] = uchar(byteOf(entries[i].b));
    }
    return QPixmap::fromImage(image);
}

void PColorSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width(), h = height();
    painter.setPen(Qt::gray);
    painter.drawRect(QRect(QPoint(0, 5), QPoint(w - 1, h - 2)));
    painter.setPen(Qt::white);
    painter.drawRect(QRect(QPoint(0, 6), QPoint(w - 1, h - 3)));
    // The one-pixel-high gradient is stretched over rows 7 to h - 3, between the grey and white
    // lines.
    painter.drawPixmap(0, 7, m_gradient.scaled(w, qMax(1, h - 9), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    // Dividing by the number of values gives each an equal strip: hue 90 on a slider 180 pixels
    // wide is drawn at 90 * 180 / 360 = 45. valueAt must stay the inverse of this.
    const int x = nearestInt(double(value() - minimum()) * w / (maximum() - minimum() + 1));
    painter.setPen(Qt::gray);
    painter.drawLine(x, 5, x, h - 1);
    painter.setPen(Qt::lightGray);
    painter.drawLine(x - 1, 5, x - 1, h - 1);
    painter.drawLine(x + 1, 5, x + 1, h - 1);
}

int PColorSlider::valueAt(int x) const
{
    // Pixel 45 of 180 gives back hue 360 * 45 / 180 = 90. A drag past either end yields a number
    // outside the range, which setValue clamps.
    return nearestInt(double(maximum() - minimum() + 1) * x / qMax(1, width())) + minimum();
}

void PColorSlider::mousePressEvent(QMouseEvent *event)
{
    // QSlider's own handler is not called, so a click jumps to its position instead of moving by a
    // page step.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        setValue(valueAt(event->position().toPoint().x()));
        m_dragging = true;
    }
}

void PColorSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        setValue(valueAt(event->position().toPoint().x()));
}

void PColorSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

// QLineEdit calls this when editing ends on text the validator does not accept. For hue, 400
// becomes 359; text that does not read as a number is left as it is.
void PDoubleValidator::fixup(QString &input) const
{
    QValidator::fixup(input);
    bool ok = false;
    const double value = input.toDouble(&ok);
    if (!ok)
        return;
    if (value < bottom())
        input = QStringLiteral("%1").arg(bottom());
    else if (value > top())
        input = QStringLiteral("%1").arg(top());
}

void PColorLineEdit::keyPressEvent(QKeyEvent *event)
{
    // The base handler goes first: it finishes the edit and may leave the event ignored, which
    // would pass the key on to the parent.
    QLineEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}

PColorSliderEdit::PColorSliderEdit(const PColor &colour, int type, const QString &label, QWidget *parent)
    : QWidget(parent), m_type(type)
{
    const ComponentRange range = rangeOf(type);
    m_decimals = range.decimals;
    // Created without a parent; nesting their layouts in the one installed on this row makes the
    // row their owner.
    m_slider = new PColorSlider(colour, type);
    m_edit = new PColorLineEdit;
    m_edit->setFixedWidth(50);
    m_edit->setAlignment(Qt::AlignRight);
    auto *validator = new PDoubleValidator(0.0, range.top, range.decimals, m_edit);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setLocale(colorInputLocale());
    m_edit->setValidator(validator);
    // Runs before the connections below, so filling a new row reports nothing.
    setColor(colour);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(label));
    top->addStretch();
    top->addWidget(m_edit);
    top->addSpacing(2);
    top->addWidget(new QLabel(QString::fromUtf8(range.unit)));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_slider);
    bottom->addSpacing(2);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(top);
    layout->addSpacing(-5);
    layout->addLayout(bottom);

    connect(m_slider, &QSlider::valueChanged, this, &PColorSliderEdit::sliderUpdated);
    connect(m_edit, &QLineEdit::editingFinished, this, &PColorSliderEdit::editingFinished);
}

double PColorSliderEdit::number() const
{
    return colorInputLocale().toDouble(m_edit->text());
}

void PColorSliderEdit::setColor(const PColor &colour)
{
    // This blocks the row's signals, not the slider's: moving the slider still runs sliderUpdated,
    // whose valueChanged is then swallowed. The former state is put back at the end, so an outer
    // block survives.
    const bool blocked = blockSignals(true);
    m_slider->setColor(colour);
    double x = componentOf(m_type, colour);
    // Without the limit a hue of 359.6 would be shown as 360, while the slider stops at 359.
    if (m_type == PHue)
        x = qMin(x, 359.0);
    else if (m_type == PTemperature)
        x = nearestInt(x);
    // Written after the slider moved, because sliderUpdated puts the whole number there: a
    // lightness of 53.24 first reads 53.00, then 53.24.
    m_edit->setText(colorInputLocale().toString(x, 'f', m_decimals));
    m_lastText = m_edit->text();
    blockSignals(blocked);
}

void PColorSliderEdit::sliderUpdated(int value)
{
    m_edit->setText(colorInputLocale().toString(double(value), 'f', m_decimals));
    if (m_edit->text() != m_lastText)
        emit valueChanged(nearestInt(number()));
    // Read again after the signal, since a receiver may have replaced the text through setColor.
    m_lastText = m_edit->text();
}

void PColorSliderEdit::editingFinished()
{
    // editingFinished also arrives when the focus merely leaves the edit, so unchanged text is
    // dropped here.
    if (m_edit->text() == m_lastText)
        return;
    const int value = nearestInt(number());
    m_slider->setValue(value);
    // A number beyond the slider's range shows as the slider's end, even when the slider
    // stood there already and did not report a change.
    if (m_slider->value() != value)
        m_edit->setText(colorInputLocale().toString(double(m_slider->value()), 'f', m_decimals));
    m_lastText = m_edit->text();
    emit valueChanged(m_slider->value());
}
