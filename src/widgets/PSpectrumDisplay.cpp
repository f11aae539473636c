/*
 * Implements a colour picker made of a saturation-value square and a hue bar. PRGBSpectrumDisplay
 * holds the colour: the square reports saturation and value, the bar reports the hue, and each
 * report is merged into m_color, handed back to the square and emitted. A hue change does not
 * redraw the square's image at once but starts a timer whose timeout rebuilds it. Colours from
 * outside enter through setColor, which updates both parts while the display's own signals are
 * blocked.
 */
#include "PSpectrumDisplay.h"

#include "PColorSlider.h"

#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

PRGBSpectrum::PRGBSpectrum(const PColor &colour, QWidget *parent) : QWidget(parent), m_color(colour)
{
    m_hue = colour.toHSV().h;
    m_square = QPixmap::fromImage(makeSquare(m_hue));
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &PRGBSpectrum::timerEvent);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QImage PRGBSpectrum::makeSquare(float hue)
{
    QImage image(256, 256, QImage::Format_RGB888);
    for (int j = 0; j < 256; ++j) {
        uchar *line = image.scanLine(j);
        for (int i = 0; i < 256; ++i) {
            // Row 0 has value 1 and row 255 value 0, so the brightest colours are at the top;
            // column 255 is fully saturated.
            const PRGB rgb = hsvToRgb(PHSV{hue, i / 255.0f, (255 - j) / 255.0f});
            line[3 * i] = uchar(applyDisplayGammaByte(int(rgb.r * 255.0f)));
            line[3 * i + 1] = uchar(applyDisplayGammaByte(int(rgb.g * 255.0f)));
            line[3 * i + 2] = uchar(applyDisplayGammaByte(int(rgb.b * 255.0f)));
        }
    }
    return image;
}

void PRGBSpectrum::setColor(const PColor &colour)
{
    const float hue = colour.toHSV().h;
    // Mouse tracking doubles as the drag flag. During a drag the hue read back from a picked
    // colour may differ slightly or be lost, and the square must not change under the pointer.
    if (hue != m_hue && !hasMouseTracking()) {
        m_hue = hue;
        m_timer.start();
    }
    if (colour != m_color) {
        m_color = colour;
        update();
    }
}

void PRGBSpectrum::setHue(float hue)
{
    m_hue = hue;
    // Starting a running timer begins its 50 ms again, so a quick run of hue changes ends in one
    // rebuild.
    m_timer.start();
}

void PRGBSpectrum::timerEvent()
{
    m_square = QPixmap::fromImage(makeSquare(m_hue));
    // The timer repeats by default and would rebuild the same image every 50 ms if it were not
    // stopped.
    m_timer.stop();
    update();
}

void PRGBSpectrum::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, m_square.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    const PHSV hsv = m_color.toHSV();
    const QPoint centre(nearestInt(width() * hsv.s), nearestInt(height() * (1.0f - hsv.v)));
    const PRGB rgb = m_color.toRGB();
    // The weights add up to 100, so white gives 25500 and the limit lies near half: a mid grey of
    // 0.5 gives 12750 and gets a white ring, anything above 12800 a black one.
    const float luma = 59.0f * rgb.g * 255.0f + 30.0f * rgb.r * 255.0f + 11.0f * rgb.b * 255.0f;
    painter.setPen(QPen(luma > 12800.0f ? Qt::black : Qt::white, 2));
    painter.drawEllipse(centre, 5, 5);
}

void PRGBSpectrum::pick(QPoint position)
{
    const int x = qBound(0, position.x(), width() - 1);
    const int y = qBound(0, position.y(), height() - 1);
    // Dividing by the width less one lets the last pixel reach 1: at a width of 201, x = 50 gives
    // 0.25 and x = 200 gives 1. The bounds above hold a drag outside the square at its edge.
    emit colorChanged(float(x) / qMax(1, width() - 1), 1.0f - float(y) / qMax(1, height() - 1));
}

void PRGBSpectrum::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pick(event->position().toPoint());
    setMouseTracking(true);
}

void PRGBSpectrum::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        pick(event->position().toPoint());
}

void PRGBSpectrum::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setMouseTracking(false);
}

PHueSlider::PHueSlider(QWidget *parent) : QSlider(Qt::Vertical, parent)
{
    setRange(0, 359);
}

void PHueSlider::paintEvent(QPaintEvent *)
{
    if (m_bar.isNull()) {
        QImage bar(2, 360, QImage::Format_RGB32);
        for (int i = 0; i < 360; ++i) {
            // Row 0 gets hue 359 and row 359 hue 0, in line with the slider's upward direction.
            const QRgb line = applyDisplayGamma(QColor::fromHsv(359 - i, 255, 255)).rgb();
            bar.setPixel(0, i, line);
            bar.setPixel(1, i, line);
        }
        m_bar = QPixmap::fromImage(bar);
    }
    if (m_scaled.size() != size())
        m_scaled = m_bar.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_scaled);
    // The inverse of valueAt: in a height of 180, value 90 is drawn at y = 135, and a click there
    // gives 360 - 270 = 90.
    const int y = nearestInt((360 - value()) * double(height()) / 360.0);
    painter.setPen(Qt::gray);
    painter.drawLine(0, y, width() - 1, y);
    painter.setPen(Qt::lightGray);
    painter.drawLine(0, y - 1, width() - 1, y - 1);
    painter.drawLine(0, y + 1, width() - 1, y + 1);
}

int PHueSlider::valueAt(int y) const
{
    // The top row gives 360, which QSlider's setValue limits to 359.
    return 360 - nearestInt(y * 360.0 / qMax(1, height()));
}

void PHueSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        setValue(valueAt(event->position().toPoint().y()));
        m_dragging = true;
    }
}

void PHueSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        setValue(valueAt(event->position().toPoint().y()));
}

void PHueSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

PRGBSpectrumDisplay::PRGBSpectrumDisplay(const PColor &colour, QWidget *parent)
    : PSpectrumDisplay(parent), m_color(colour)
{
    m_spectrum = new PRGBSpectrum(colour);
    m_hueSlider = new PHueSlider;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_spectrum);
    layout->addWidget(m_hueSlider);
    setColor(colour);
    connect(m_spectrum, &PRGBSpectrum::colorChanged, this, &PRGBSpectrumDisplay::colorChanged);
    connect(m_hueSlider, &QSlider::valueChanged, this, &PRGBSpectrumDisplay::hueChanged);
}

void PRGBSpectrumDisplay::setColor(const PColor &colour)
{
    // This blocks the display's signals, not the slider's: a changed slider value still runs
    // hueChanged, but the colorChanged emitted there does not get out.
    const bool blocked = blockSignals(true);
    m_color = colour;
    const PHSV hsv = colour.toHSV();
    // A grey has no hue: the square and the bar keep theirs.
    if (!isHidden() && hsv.s > 0.00001f) {
        m_spectrum->setColor(colour);
        m_hueSlider->setValue(nearestInt(hsv.h));
    }
    blockSignals(blocked);
}

void PRGBSpectrumDisplay::hueChanged(int hue)
{
    PHSV hsv = m_color.toHSV();
    hsv.h = float(hue);
    m_color = PColor::fromHSV(hsv.h, hsv.s, hsv.v);
    m_spectrum->setColor(m_color);
    // A grey m_color carries no hue, so setColor alone could not turn the square to the chosen
    // one.
    m_spectrum->setHue(float(hue));
    // The qualified name is needed because the slot colorChanged(float, float) hides the base
    // class signal.
    emit PSpectrumDisplay::colorChanged(m_color);
}

void PRGBSpectrumDisplay::colorChanged(float saturation, float value)
{
    // The hue is read from the bar, since m_color may be a grey or black that has lost it.
    m_color = PColor::fromHSV(float(m_hueSlider->value()), saturation, value);
    m_spectrum->setColor(m_color);
    emit PSpectrumDisplay::colorChanged(m_color);
}

void PRGBSpectrumDisplay::showEvent(QShowEvent *event)
{
    PSpectrumDisplay::showEvent(event);
    // A colour set while the display was hidden was only stored; it reaches the square and the bar
    // now.
    setColor(m_color);
}
