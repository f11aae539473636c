/*
 * Draws a hue ring around a triangle whose corners are the pure hue, black and white, and turns
 * mouse and key input into colours. The triangle rotates so that its hue corner m_pa points at the
 * current hue on the ring. updateGeometry derives the corners and both markers from an angle and
 * m_color, so the colour has to be set before it runs. m_hue is kept apart from m_color because
 * greys and black carry no hue of their own. The ring is cached in m_background and rebuilt after
 * a resize, while the triangle is drawn afresh on a copy at each paint.
 */
#include "PColorTriangle.h"

#include <QConicalGradient>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double twoPi = 2.0 * M_PI;

// Takes off a single turn, which is enough for the sums formed here; an angle of exactly one turn
// stays as it is.
double wrapAngle(double angle)
{
    return angle > twoPi ? angle - twoPi : angle;
}

int luma(const QColor &c)
{
    // The weights add up to 100, so the result runs from 0 to 25500 and the 12801 used by the
    // paint lies about halfway. Pure red gives 7650 and gets a white marker, pure yellow gives
    // 22695 and a black one.
    return 59 * c.green() + 30 * c.red() + 11 * c.blue();
}

// Hue 0 is at the top and hues grow clockwise, while angles grow anticlockwise. An angle of 0, to
// the right, is turned to 270 degrees and gives hue 90. The double fmod brings negative angles
// into one turn, and the last % 360 makes 360 into 0.
int hueOfAngle(double angle)
{
    const double turned = std::fmod(std::fmod(angle - M_PI / 2.0, twoPi) + twoPi, twoPi);
    return (360 - int(std::floor(turned * 360.0 / twoPi))) % 360;
}

// Twice the signed area of the triangle a, b, p: its sign tells on which side of the line from a
// to b the point lies, and zero means on the line.
double cross(QPointF a, QPointF b, QPointF p)
{
    return (b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x());
}

QPointF closestOnSegment(QPointF a, QPointF b, QPointF p)
{
    const QPointF d = b - a;
    const double length = QPointF::dotProduct(d, d);
    if (length <= 0.0)
        return a;
    // Clamping keeps the result on the segment: for (0, 0) to (10, 0) and the point (12, 3), t is
    // 1.2, becomes 1, and the end (10, 0) is returned.
    const double t = std::clamp(QPointF::dotProduct(p - a, d) / length, 0.0, 1.0);
    return a + d * t;
}

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Channels on the 0 to 255 scale, kept as doubles so that blending does not round at each step.
struct Rgb
{
    double r, g, b;
};

Rgb rgbOf(const QColor &c)
{
    return Rgb{double(c.red()), double(c.green()), double(c.blue())};
}

Rgb mix(const Rgb &a, const Rgb &b, double t)
{
    return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

} // namespace

PColorTriangle::PColorTriangle(const PColor &colour, QWidget *parent) : PSpectrumDisplay(parent)
{
    m_background = QImage(100, 100, QImage::Format_RGB32);
    QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Without a focus policy the widget would not receive the arrow keys that keyPressEvent
    // handles.
    setFocusPolicy(Qt::StrongFocus);
    setColor(colour);
}

QPointF PColorTriangle::centre() const
{
    const QRect r = contentsRect();
    // Integer halves put the centre on a whole pixel: a width of 200 gives 99.
    return QPointF(r.x() + (r.width() - 1) / 2, r.y() + (r.height() - 1) / 2);
}

double PColorTriangle::angleOfHue(int hue) const
{
    return wrapAngle((360 - hue) * twoPi / 360.0 + M_PI / 2.0);
}

void PColorTriangle::updateGeometry(double angle)
{
    const QRect r = contentsRect();
    m_outerRadius = std::max(0, std::min((r.width() - 1) / 2, (r.height() - 1) / 2));
    const int R = m_outerRadius;
    // R / 5 is an integer division, so a radius of 99 gives an inner radius of 80. The paint code
    // repeats the same expression, and the triangle's corners touch the ring only while the two
    // agree.
    const double ri = R - R / 5;
    const QPointF c = centre();
    m_a = angle;
    m_b = wrapAngle(m_a + twoPi / 3.0);
    m_c = wrapAngle(m_b + twoPi / 3.0);
    // The sine is subtracted because y grows downward on the screen. m_pa is the hue corner, m_pb
    // black and m_pc white.
    m_pa = QPointF(c.x() + ri * std::cos(m_a), c.y() - ri * std::sin(m_a));
    m_pb = QPointF(c.x() + ri * std::cos(m_b), c.y() - ri * std::sin(m_b));
    m_pc = QPointF(c.x() + ri * std::cos(m_c), c.y() - ri * std::sin(m_c));
    // Halfway across the ring, where the hue marker sits: for a radius of 100 the ring runs from
    // 80 to 100 and the marker lies at 90.
    const double rd = R - R / 10.0;
    m_pd = QPointF(c.x() + rd * std::cos(m_a), c.y() - rd * std::sin(m_a));
    // Comes last, since pointFromColor works from the three corners just set.
    m_selector = pointFromColor(m_color);
}

void PColorTriangle::setColor(const PColor &colour)
{
    const QColor q = colour.toQColor();
    // Compares at 16 bits per channel, so a repeated colour costs nothing; isValid lets the first
    // colour through.
    if (m_color.isValid() && q.rgba64() == m_color.rgba64())
        return;
    m_color = q;
    // Greys have no hue; a grey a hair off in its 16-bit channels has none worth following.
    if (q.hsvHue() >= 0 && q.hsvSaturation() > 0)
        m_hue = q.hsvHue();
    updateGeometry(angleOfHue(m_hue));
    if (isVisible())
        update();
}

void PColorTriangle::applyHsv(int hue, int saturation, int value)
{
    // The hue is stored as given instead of being read back from the colour, so it survives a
    // saturation or value of zero.
    m_hue = hue;
    m_color = QColor::fromHsv(hue, saturation, value);
    updateGeometry(angleOfHue(hue));
    update();
}

void PColorTriangle::resizeEvent(QResizeEvent *event)
{
    PSpectrumDisplay::resizeEvent(event);
    const QRect r = contentsRect();
    const int R = std::max(0, std::min((r.width() - 1) / 2, (r.height() - 1) / 2));
    m_markerSize = int(std::floor(R / 12.5));
    m_penWidth = int(std::floor(R / 50.0));
    // Otherwise the present angle is kept, as after a drag on the ring it can lie between whole
    // degrees and going through m_hue would turn the triangle slightly.
    updateGeometry(m_a == 0.0 ? angleOfHue(m_hue) : m_a);
    // The ring is rebuilt by the next paint, so several resizes before it cost one rebuild.
    m_backgroundDirty = true;
}

void PColorTriangle::makeBackground()
{
    const QSize size = contentsRect().size();
    m_background = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    m_background.fill(palette().window().color());
    QPainter painter(&m_background);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c(m_background.width() / 2.0, m_background.height() / 2.0);
    const int R = m_outerRadius, ri = R - R / 5;

    QConicalGradient gradient(c, 90.0);
    // The gradient starts at the top and runs anticlockwise, so the hue has to fall along it: at i
    // = 90, on the left, it is 270, the same as hueOfAngle gives there.
    for (int i = 0; i <= 360; ++i)
        gradient.setColorAt(i / 360.0, QColor::fromHsvF(std::max(0.0, 1.0 - i / 360.0), 1.0, 1.0));
    QPainterPath ring;
    // With odd-even filling the inner ellipse cuts a hole in the outer one. The path stays set as
    // the clip, so the rim arcs below are confined to the ring too.
    ring.setFillRule(Qt::OddEvenFill);
    ring.addEllipse(QRectF(c.x() - R, c.y() - R, 2 * R + 1, 2 * R + 1));
    ring.addEllipse(QRectF(c.x() - ri, c.y() - ri, 2 * ri + 1, 2 * ri + 1));
    painter.setClipPath(ring);
    painter.fillRect(m_background.rect(), gradient);

    // Shade both rims as if the ring were lit from one side.
    painter.setBrush(Qt::NoBrush);
    // Zero for widths under 400, which Qt draws as a line one pixel wide.
    const int penWidth = m_background.width() / 400;
    // drawArc counts in sixteenths of a degree, so 5760 is a full turn and 1440 the top;
    // subtracting w goes clockwise, as the hues do. L peaks at w = 1800, where the inner rim is at
    // its lightest and the outer at its darkest, and the reverse holds on the opposite side.
    for (int w = 0; w <= 5760; w += 20) {
        const int L = int((0.5 + 0.5 * std::cos(((w - 1800) / 5760.0) * twoPi)) * 255);
        const int H = int(w / 5760.0 * 360) % 360;
        painter.setPen(QPen(QColor::fromHsv(H, (255 - L) / 2 + 128, 255 - (255 - L) / 4), penWidth));
        painter.drawArc(QRectF(c.x() - ri, c.y() - ri, 2 * ri + 1, 2 * ri + 1), 1440 - w, 20);
        painter.setPen(QPen(QColor::fromHsv(H, L / 2 + 128, 255 - L / 4), penWidth));
        painter.drawArc(QRectF(c.x() - R, c.y() - R, 2 * R + 1, 2 * R + 1), 1440 - w, 20);
    }
    m_backgroundDirty = false;
}

// Fills row by row between the long edge, from the top corner to the bottom one, and whichever
// short edge covers that row, blending colours along the edges and then across. The image must
// have 32 bits per pixel, as the rows are written as QRgb.
void PColorTriangle::drawTriangle(QImage &image, QPointF p1, QColor c1, QPointF p2, QColor c2, QPointF p3, QColor c3)
{
    struct Corner
    {
        QPointF p;
        Rgb c;
    };
    Corner corners[3] = {{p1, rgbOf(c1)}, {p2, rgbOf(c2)}, {p3, rgbOf(c3)}};
    std::stable_sort(std::begin(corners), std::end(corners),
                     [](const Corner &a, const Corner &b) { return a.p.y() < b.p.y(); });
    const Corner &top = corners[0], &middle = corners[1], &bottom = corners[2];

    // Where an edge crosses row y, walked from the edge's first row.
    auto along = [](const Corner &from, const Corner &to, int y, double &x, Rgb &c) {
        const double height = to.p.y() - from.p.y();
        const double steps = y - std::floor(from.p.y());
        const double t = height > 0.0 ? steps / height : 0.0;
        x = from.p.x() + (to.p.x() - from.p.x()) * t;
        c = mix(from.c, to.c, t);
    };
    const int firstRow = std::max(0, int(std::floor(top.p.y())));
    const int endRow = std::min(image.height(), int(std::floor(bottom.p.y())));
    for (int y = firstRow; y < endRow; ++y) {
        double longX, shortX;
        Rgb longC, shortC;
        along(top, bottom, y, longX, longC);
        if (y < int(std::floor(middle.p.y())))
            along(top, middle, y, shortX, shortC);
        else
            along(middle, bottom, y, shortX, shortC);
        // A row without width has nothing to fill, and span would be zero in the division below.
        if (longX == shortX)
            continue;
        const bool longLeft = longX < shortX;
        const double leftX = longLeft ? longX : shortX, rightX = longLeft ? shortX : longX;
        const Rgb left = longLeft ? longC : shortC, right = longLeft ? shortC : longC;
        const double span = rightX - leftX;
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const int firstX = int(std::floor(leftX)), endX = int(std::floor(rightX));
        for (int x = std::max(0, firstX); x < std::min(image.width(), endX); ++x) {
            // Measured from firstX even when the row starts further right at 0, so cutting off the
            // left part does not shift the colours. The fraction stays below 1, so the blend stays
            // within its two ends.
            const Rgb c = mix(left, right, (x - firstX) / span);
            line[x] = qRgb(applyDisplayGammaByte(int(c.r)), applyDisplayGammaByte(int(c.g)),
                           applyDisplayGammaByte(int(c.b)));
        }
    }
}

QPointF PColorTriangle::pointFromColor(const QColor &colour) const
{
    if (!colour.isValid())
        return QPointF();
    // Black and white are fixed corners. Black in particular has no meaningful saturation to place
    // it by.
    if (colour.rgb() == qRgb(0, 0, 0))
        return m_pb;
    if (colour.rgb() == qRgb(255, 255, 255))
        return m_pc;
    const double s = colour.hsvSaturation(), v = colour.value();
    // The line of constant value and the line of constant saturation cross at the colour.
    const QPointF v1 = m_pa + (m_pb - m_pa) * ((255 - v) / 255.0);
    // v1 lies on the hue-black edge and v2 on the black-white edge. At full saturation the
    // crossing is v1, at zero saturation it is v2.
    const QPointF v2 = m_pb + (m_pc - m_pb) * (v / 255.0);
    const QPointF s1 = m_pa + (m_pc - m_pa) * ((255 - s) / 255.0);
    const QPointF s2 = m_pb;
    const QPointF dv = v2 - v1, ds = s2 - s1;
    const double denominator = dv.x() * ds.y() - dv.y() * ds.x();
    // The two lines are nearly parallel, as when the triangle has shrunk to a point, and t could
    // not be computed.
    if (std::fabs(denominator) < 1e-12)
        return v1;
    const double t = ((s1.x() - v1.x()) * ds.y() - (s1.y() - v1.y()) * ds.x()) / denominator;
    return v1 + dv * t;
}

QColor PColorTriangle::colorFromPoint(QPointF p) const
{
    const Rgb hue = rgbOf(QColor::fromHsv(hueOfAngle(m_a), 255, 255));
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    // Barycentric weights of the three corners: exact at the corners, linear inside.
    const double area = cross(m_pa, m_pb, m_pc);
    if (std::fabs(area) < 1e-12)
        return QColor(0, 0, 0);
    const double wa = cross(m_pb, m_pc, p) / area;
    const double wb = cross(m_pc, m_pa, p) / area;
    // Taken as the remainder so that the weights add up to 1. With a red hue the centre has
    // weights of a third each and gives 170, 85, 85.
    const double wc = 1.0 - wa - wb;
    auto channel = [&](double h, double k, double w) {
        return std::clamp(int(std::lround(wa * h + wb * k + wc * w)), 0, 255);
    };
    return QColor(channel(hue.r, black.r, white.r), channel(hue.g, black.g, white.g),
                  channel(hue.b, black.b, white.b));
}

QPointF PColorTriangle::movePointToTriangle(QPointF p) const
{
    const double area = cross(m_pa, m_pb, m_pc);
    // Multiplying by the area's sign makes the test work whichever way round the corners run.
    // Points on an edge count as inside.
    const double sign = area < 0 ? -1.0 : 1.0;
    if (sign * cross(m_pa, m_pb, p) >= 0 && sign * cross(m_pb, m_pc, p) >= 0 && sign * cross(m_pc, m_pa, p) >= 0)
        return p;
    const QPointF candidates[3] = {closestOnSegment(m_pa, m_pb, p), closestOnSegment(m_pb, m_pc, p),
                                   closestOnSegment(m_pc, m_pa, p)};
    QPointF best = candidates[0];
    for (const QPointF &c : candidates) {
        if (distance(c, p) < distance(best, p))
            best = c;
    }
    return best;
}

void PColorTriangle::paintEvent(QPaintEvent *event)
{
    if (m_backgroundDirty)
        makeBackground();
    // Painting on a copy leaves the cached ring untouched.
    QImage image = m_background.copy();
    const QPointF offset = contentsRect().topLeft();
    const QColor hueColour = QColor::fromHsv(hueOfAngle(m_a), 255, 255);
    // Corners are in widget coordinates and the image starts at the contents rectangle, hence the
    // offset taken off here and below.
    drawTriangle(image, m_pa - offset, hueColour, m_pb - offset, Qt::black, m_pc - offset, Qt::white);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen outline(QColor(0, 0, 0, 128));
    outline.setCosmetic(true);
    painter.setPen(outline);
    painter.drawLine(m_pa - offset, m_pb - offset);
    painter.drawLine(m_pb - offset, m_pc - offset);
    painter.drawLine(m_pc - offset, m_pa - offset);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(luma(hueColour) < 12801 ? Qt::white : Qt::black, m_penWidth));
    painter.drawEllipse(QRect(int(m_pd.x() - offset.x() - m_markerSize / 2),
                              int(m_pd.y() - offset.y() - m_markerSize / 2), m_markerSize, m_markerSize));
    painter.setPen(QPen(luma(m_color) < 12801 ? Qt::white : Qt::black, m_penWidth));
    painter.drawEllipse(QRectF(m_selector - offset - QPointF(m_markerSize / 2.0, m_markerSize / 2.0),
                               QSizeF(m_markerSize + 0.5, m_markerSize + 0.5)));
    painter.end();

    QPainter widgetPainter(this);
    widgetPainter.setClipRegion(event->region().intersected(contentsRect()));
    widgetPainter.drawImage(contentsRect().topLeft(), image);
}

void PColorTriangle::pickHue(QPointF position, bool emitAlways)
{
    const QPointF c = centre();
    const double dx = position.x() - c.x(), dy = position.y() - c.y();
    const double d = std::hypot(dx, dy);
    double theta = d > 0.0 ? std::acos(dx / d) : 0.0;
    // acos covers only the upper half turn, so points level with or below the centre are mirrored.
    // Straight below gives 3/4 of a turn and hue 180; level to the right gives a full turn instead
    // of zero.
    if (dy >= 0.0)
        theta = twoPi - theta;
    updateGeometry(theta);
    const int hue = hueOfAngle(theta);
    const bool changed = hue != m_hue;
    if (changed) {
        m_hue = hue;
        m_color = QColor::fromHsv(hue, m_color.hsvSaturation(), m_color.value());
    }
    // Placed again because updateGeometry ran while m_color still had the old hue.
    m_selector = pointFromColor(m_color);
    // A press reports its colour even on the current hue; a drag reports only when the
    // whole-degree hue changes.
    if (changed || emitAlways)
        emit colorChanged(PColor::fromQColor(m_color));
    update();
}

void PColorTriangle::pickInTriangle(QPointF position, bool keepHue)
{
    m_selector = movePointToTriangle(position);
    QColor picked = colorFromPoint(m_selector);
    // colorFromPoint rounds to 8-bit channels, which shifts the hue in dark colours and loses it
    // in greys. During a drag only saturation and value are taken from the point.
    if (keepHue)
        picked = QColor::fromHsv(m_hue, picked.hsvSaturation(), picked.value());
    if (picked.rgba64() != m_color.rgba64()) {
        m_color = picked;
        emit colorChanged(PColor::fromQColor(m_color));
    }
    update();
}

void PColorTriangle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF position = event->position();
    // Anything beyond the inner radius counts as the ring, also outside its outer rim. The mode is
    // fixed here until the release, so a drag that crosses the border keeps adjusting what it
    // started with.
    if (distance(position, centre()) > innerRadius()) {
        m_selectionMode = 1;
        pickHue(position, true);
    } else {
        m_selectionMode = 2;
        pickInTriangle(position, false);
    }
}

void PColorTriangle::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (m_selectionMode == 1)
        pickHue(event->position(), false);
    else if (m_selectionMode == 2)
        pickInTriangle(event->position(), true);
}

void PColorTriangle::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_selectionMode = 0;
}

void PColorTriangle::keyPressEvent(QKeyEvent *event)
{
    // Starts from m_hue, not from the colour's own hue, so that stepping through grey keeps the
    // hue.
    int hue = m_hue, s = m_color.hsvSaturation(), v = m_color.value();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    // Hue steps by one degree and wraps around. Value, or saturation with Shift, steps by five and
    // stops at 0 and 255.
    case Qt::Key_Left: hue = hue == 0 ? 359 : hue - 1; break;
    case Qt::Key_Right: hue = hue == 359 ? 0 : hue + 1; break;
    case Qt::Key_Up: (shift ? s : v) = std::max(0, (shift ? s : v) - 5); break;
    case Qt::Key_Down: (shift ? s : v) = std::min(255, (shift ? s : v) + 5); break;
    default: PSpectrumDisplay::keyPressEvent(event); return;
    }
    applyHsv(hue, s, v);
    // The dialog learns of every colour through the signal, keys included.
    emit colorChanged(PColor::fromQColor(m_color));
}
