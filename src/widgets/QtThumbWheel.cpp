/*
 * Draws a ribbed cylinder seen from the side and turns it by mouse, wheel and keys.
 * positionToValue maps a pixel to a value, and a drag adds the difference between two such
 * mappings to the current value, through dragStep and setValueWrapped. Painting uses a cached
 * background, rebuilt when the size or palette changes, and a buffer that collects background,
 * cogs and frame before it is copied to the widget.
 */
#include "QtThumbWheel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>
#include <qdrawutil.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
constexpr double degreesPerRadian = 57.29577951308232;
constexpr double pi = 3.14159265358979323846;

// Converting a double outside int's range is undefined, so the limits are tested first. The
// negated test also catches a value that is no number, which becomes INT_MIN.
int toIntClamped(double v)
{
    if (!(v > double(INT_MIN)))
        return INT_MIN;
    if (v >= double(INT_MAX))
        return INT_MAX;
    return int(v);
}

// Brightness across the cylinder: 0.5 at i = 0, 1.0 in the middle at i = n / 2, and back to 0.5 at
// n.
double lightFactor(double i, double n)
{
    return std::min(1.0, std::fabs(std::sin(pi * i / n)) * 0.5 + 0.5);
}
} // namespace

struct QtThumbWheel::Private
{
    explicit Private(QtThumbWheel *owner) : owner(owner) {}

    // Nothing can be turned: no range, or no pixels to turn it across.
    bool inert() const
    {
        // Callers test this before dividing: positionToValue divides by hi() - lo() and by the
        // range, paintCogs by the range.
        return owner->maximum() <= owner->minimum() || hi() - lo() <= 0;
    }
    int lo() const
    {
        const QRect r = owner->contentsRect();
        return owner->orientation() == Qt::Horizontal ? r.left() : r.top();
    }
    int hi() const
    {
        const QRect r = owner->contentsRect();
        return owner->orientation() == Qt::Horizontal ? r.right() : r.bottom();
    }
    // Moves the value by the change since the last mouse position: with the anchor at 10, a mapped
    // 25 turns a value of 40 into 55. The anchor then becomes the mapped 25, not the value, so it
    // does not matter where on the wheel the drag began.
    void dragStep(const QPoint &position)
    {
        const int v = owner->positionToValue(position);
        owner->setValueWrapped(int(std::clamp<long long>(
            (long long)owner->value() + v - dragAnchor, INT_MIN, INT_MAX)));
        dragAnchor = v;
    }
    void paintBackground();
    void paintCogs();

    int cogs = 17;
    bool wraps = false;
    bool limited = true;
    double ratio = 1.0;
    int dragAnchor = -1;
    bool dragging = false;
    QPixmap buffer;
    QPixmap background;
    bool backgroundDirty = true;
    QtThumbWheel *owner;
};

QtThumbWheel::QtThumbWheel(int minValue, int maxValue, int pageStep, int value, Qt::Orientation orientation,
                           QWidget *parent)
    : QAbstractSlider(parent), d(std::make_unique<Private>(this))
{
    setOrientation(orientation);
    // The range comes before the value, which would otherwise be clamped to the slider's default
    // range.
    setRange(minValue, maxValue);
    setValue(value);
    setSingleStep(1);
    setPageStep(pageStep);
    if (orientation == Qt::Horizontal)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Qt then does not erase the widget first, so paintEvent must cover every pixel; the
    // background's fill sees to that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::WheelFocus);
    d->buffer = QPixmap(size());
}

QtThumbWheel::~QtThumbWheel() = default;

void QtThumbWheel::setCogCount(int count)
{
    // Zero or less is ignored, because paintCogs divides the half-turn by the count.
    if (count > 0)
        d->cogs = count;
    update();
}

int QtThumbWheel::cogCount() const
{
    return d->cogs;
}

// The ratio divides the angle in positionToValue: at 1 a drag across the whole wheel covers half
// the range, at 2 a quarter. It must not be 0.
void QtThumbWheel::setTransmissionRatio(double ratio)
{
    d->ratio = ratio;
}

double QtThumbWheel::transmissionRatio() const
{
    return d->ratio;
}

void QtThumbWheel::setWrapsAround(bool on)
{
    d->wraps = on;
}

bool QtThumbWheel::wrapsAround() const
{
    return d->wraps;
}

void QtThumbWheel::setLimitedDrag(bool on)
{
    d->limited = on;
}

bool QtThumbWheel::isLimitedDrag() const
{
    return d->limited;
}

QSize QtThumbWheel::sizeHint() const
{
    return orientation() == Qt::Horizontal ? QSize(150, 20) : QSize(20, 150);
}

// Takes the wheel's length as a half-turn seen from the side, and a full turn as the whole range.
// With pixels 0 to 100, range 0 to 360 and ratio 1, pixel 50 gives acos(0), which is 90 degrees
// and the value 90; pixel 100 gives 180.
int QtThumbWheel::positionToValue(const QPoint &position) const
{
    if (d->inert())
        return minimum();
    const double lo = d->lo();
    const double hi = d->hi();
    const double p = orientation() == Qt::Horizontal ? position.x() : position.y();
    const double span = double(maximum()) - double(minimum());
    if (d->limited || (lo <= p && p <= hi)) {
        double angle = 0.0;
        if (p > hi)
            angle = pi;
        else if (p >= lo)
            angle = std::acos(std::clamp(1.0 - 2.0 * (p - lo) / (hi - lo), -1.0, 1.0));
        const double degrees = angle * degreesPerRadian / d->ratio;
        return toIntClamped(double(minimum()) + std::trunc(span * degrees / 360.0));
    }
    // Past the wheel the value runs on linearly, each pixel worth what it is on average
    // across the projected half-turn.
    const double pixelsPerUnit = (hi - lo) * 2.0 * d->ratio / span;
    // In the same example pixelsPerUnit is 200 / 360, so 10 pixels past the far edge add 18 and
    // give 198. The result may leave the range; setValueWrapped brings it back.
    double v;
    if (p < lo)
        v = double(minimum()) - (lo - p) / pixelsPerUnit;
    else // From the value at the right edge, so the value does not jump there.
        v = double(minimum()) + span / (2.0 * d->ratio) + (p - hi) / pixelsPerUnit;
    return toIntClamped(std::round(v));
}

// Brings a value into the range, by whole turns or by clamping. With range 0 to 100 and wrapping
// on, 250 is 150 too far, (150 + 99) / 100 makes 2 turns, and 50 results; 200 needs one turn and
// ends at 100. long long keeps the span of a full int range from overflowing.
void QtThumbWheel::setValueWrapped(int value)
{
    long long a = value;
    const long long lo = minimum();
    const long long hi = maximum();
    if (d->wraps && hi > lo) {
        const long long span = hi - lo;
        // As many whole turns as it takes; the maximum itself stays the maximum.
        if (a < lo)
            a += ((lo - a + span - 1) / span) * span;
        else if (a > hi)
            a -= ((a - hi + span - 1) / span) * span;
    } else {
        a = std::clamp(a, lo, hi);
    }
    setValue(int(a));
}

bool QtThumbWheel::event(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        d->backgroundDirty = true;
    return QAbstractSlider::event(event);
}

void QtThumbWheel::keyPressEvent(QKeyEvent *event)
{
    if (d->inert()) {
        event->ignore();
        return;
    }
    const bool horizontal = orientation() == Qt::Horizontal;
    switch (event->key()) {
    case Qt::Key_Home:
        setValue(minimum());
        break;
    case Qt::Key_End:
        setValue(maximum());
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // An arrow across the wheel's axis is swallowed: the event stays accepted, and
        // sliderReleased is not sent.
        if (!horizontal)
            return;
        triggerAction(event->key() == Qt::Key_Left ? SliderSingleStepSub : SliderSingleStepAdd);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (horizontal)
            return;
        triggerAction(event->key() == Qt::Key_Up ? SliderSingleStepSub : SliderSingleStepAdd);
        break;
    case Qt::Key_PageUp:
        triggerAction(SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        triggerAction(SliderPageStepAdd);
        break;
    default:
        event->ignore();
        return;
    }
    // A handled key counts as a finished change, so listeners waiting for a release hear of it as
    // after a drag.
    emit sliderReleased();
}

void QtThumbWheel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || d->inert())
        return;
    d->dragging = true;
    d->dragAnchor = positionToValue(event->position().toPoint());
}

void QtThumbWheel::mouseMoveEvent(QMouseEvent *event)
{
    // Without tracking the value waits for the release, where dragStep makes up the whole distance
    // from the press at once.
    if (d->dragging && hasTracking() && !d->inert())
        d->dragStep(event->position().toPoint());
}

void QtThumbWheel::mouseReleaseEvent(QMouseEvent *event)
{
    if (d->dragging && !d->inert())
        d->dragStep(event->position().toPoint());
    d->dragging = false;
    emit sliderReleased();
}

void QtThumbWheel::wheelEvent(QWheelEvent *event)
{
    // Accepted even when nothing can turn, so that a parent does not scroll instead.
    event->accept();
    if (d->inert())
        return;
    const int step = (event->modifiers() & Qt::ControlModifier) ? singleStep() : pageStep();
    // A usual notch is 120 and moves a fifth of the step: a page step of 50 gives 10. It is
    // subtracted, so a positive delta lowers the value. setValue stops at the ends even with
    // wrapping on.
    const long long change = (long long)event->angleDelta().y() * step / 600;
    setValue(int(std::clamp<long long>((long long)value() - change, INT_MIN, INT_MAX)));
}

void QtThumbWheel::resizeEvent(QResizeEvent *event)
{
    QAbstractSlider::resizeEvent(event);
    d->buffer = QPixmap(size());
    d->backgroundDirty = true;
}

namespace {
struct Hsv
{
    int h, s, v;
    // paintCogs uses factors above 1 for highlights, hence the clamp to 255. A grey has hue -1,
    // which fromHsv accepts.
    QColor at(double factor) const { return QColor::fromHsv(h, s, std::clamp(int(v * factor), 0, 255)); }
};

Hsv baseColour(const QWidget *widget)
{
    int h, s, v;
    widget->palette().color(QPalette::Window).getHsv(&h, &s, &v);
    return Hsv{h, s, v};
}
} // namespace

// Paints the cylinder without cogs, one column or row at a time. The order within a column
// matters: the point at top + 3 goes over the end of the line drawn before it.
void QtThumbWheel::Private::paintBackground()
{
    background = QPixmap(owner->size());
    buffer = QPixmap(owner->size());
    background.fill(owner->palette().color(QPalette::Window));
    QPainter p(&background);
    const Hsv base = baseColour(owner);
    const QColor rim = QColor::fromHsv(base.h, base.s, 200);
    const QRect r = owner->contentsRect();
    if (owner->orientation() == Qt::Horizontal) {
        const int n = owner->width();
        const int top = r.top() + 1;
        const int bottom = r.bottom() - 1;
        for (int i = 0; i < n; ++i) {
            const double e = lightFactor(i, n);
            p.setPen(rim);
            p.drawPoint(i, top);
            p.setPen(base.at(e));
            p.drawLine(i, top + 1, i, top + 3);
            p.setPen(base.at(0.8 * e));
            p.drawPoint(i, top + 3);
            p.setPen(base.at(0.99 * e));
            p.drawLine(i, top + 4, i, bottom - 3);
            p.setPen(base.at(e));
            p.drawLine(i, bottom - 2, i, bottom - 1);
            p.setPen(rim);
            p.drawPoint(i, bottom);
        }
    } else {
        const int n = owner->height();
        const int left = r.left() + 1;
        const int right = r.right() - 1;
        for (int i = 0; i < n; ++i) {
            const double e = lightFactor(i, n);
            p.setPen(rim);
            p.drawPoint(left, i);
            p.setPen(base.at(e));
            p.drawLine(left + 1, i, left + 3, i);
            p.setPen(base.at(0.5 * e));
            p.drawPoint(left + 3, i);
            p.setPen(base.at(0.75 * e));
            p.drawLine(left + 4, i, right - 3, i);
            p.setPen(base.at(e));
            p.drawLine(right - 3, i, right - 1, i);
            p.setPen(rim);
            p.drawPoint(right, i);
        }
    }
    backgroundDirty = false;
}

void QtThumbWheel::Private::paintCogs()
{
    QPainter p(&buffer);
    const bool horizontal = owner->orientation() == Qt::Horizontal;
    const QRect r = owner->contentsRect();
    const double span = double(owner->maximum()) - double(owner->minimum());
    const double step = pi / cogs;
    // The whole range is one full turn. The cogs are evenly spaced, so just the remainder within
    // one step matters: with 17 cogs the step is 0.185, and value 5 in a range of 0 to 100 is
    // 0.314, leaving a phase of 0.129.
    const double phase = std::fmod((owner->value() - owner->minimum()) * 2.0 * pi / span, step);
    const double radius = (horizontal ? r.width() : r.height()) / 2.0;
    const int lo = this->lo();
    const int hi = this->hi();
    const double w = hi - lo + 1;
    const int top = (horizontal ? r.top() : r.left()) + 1;
    const int bottom = (horizontal ? r.bottom() : r.right()) - 1;
    const double shade1 = horizontal ? 0.9 : 0.5;
    const double shade2 = horizontal ? 0.85 : 0.75;
    const Hsv base = baseColour(owner);
    // Lines across the wheel at column x; the vertical wheel draws them as rows.
    auto line = [&](int x, int a, int b, const QColor &colour) {
        p.setPen(colour);
        if (horizontal)
            p.drawLine(x, a, x, b);
        else
            p.drawLine(a, x, b, x);
    };
    // One pass more than there are cogs, since the phase can leave a cut cog at each end; the
    // first starts at lo and the last stops at hi.
    for (int i = 0; i <= cogs; ++i) {
        // 1 - cos projects the angle onto the wheel: with radius 50, angles of 0, 90 and 180
        // degrees fall at 0, 50 and 100, so cogs get narrower toward the edges.
        const double a0 = (1.0 - std::cos((i - 1) * step + phase)) * radius;
        const double a1 = (1.0 - std::cos(i * step + phase)) * radius;
        const int start = lo + (i > 0 ? int(a0) : 0);
        const int end = i == cogs ? hi : lo + int(a1);
        const int last = horizontal ? end : end - 1;
        for (int x = start; x <= last; ++x) {
            const double e = lightFactor(x, w);
            // Just the borders of a cog are drawn: its first column, a bright second one and a
            // darker end. The columns between keep the background.
            if (x == start) {
                line(x, top + 3, bottom - 3, base.at(e));
            } else if (x == start + 1) {
                line(x, top + 3, top + 4, base.at(shade1 * e));
                line(x, top + 4, bottom - 3, base.at(1.2 * e));
            } else if (x >= end - 1) {
                line(x, top + 3, bottom - 4, base.at(shade1 * e));
                line(x, bottom - 4, bottom - 3, base.at(shade2 * e));
            }
        }
    }
}

void QtThumbWheel::paintEvent(QPaintEvent *)
{
    if (d->backgroundDirty || d->background.size() != size())
        d->paintBackground();
    if (d->buffer.size() != size())
        d->buffer = QPixmap(size());
    {
        // The painters on the buffer live in separate blocks, because a pixmap takes one active
        // painter at a time.
        QPainter copy(&d->buffer);
        copy.drawPixmap(0, 0, d->background);
    }
    // An empty range has nothing to roll: the plain cylinder.
    if (!d->inert())
        d->paintCogs();
    {
        QPainter frame(&d->buffer);
        qDrawShadePanel(&frame, contentsRect(), palette(), false, 1, nullptr);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, d->buffer);
}
