/*
 * Draws a time ruler in column 1 of the tree's header and lets the pointer drag the play range and
 * the current time along it. Painting and hit testing use the same time-to-pixel formula and the
 * move handler its inverse, so the three must change together. A press picks the drag mode, moves
 * write frame-snapped times into the timeline context, and a release ends the drag. Presses near
 * the name column's border go to Qt, which resizes it.
 */
#include "timeline/PTimelineTreeHeaderView.h"

#include "PContext.h"
#include "PInputContext.h"
#include "timeline/PTimelineContext.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Pixels between the ruler's left edge and the view position, which leave room for the start
// marker's 6-pixel tip at time 0.
constexpr int kLeftMargin = 10;
const QColor kPlayRangeColor(59, 117, 186);

QWidget *makeToolTipWindow(QWidget *parent, QLabel *&label)
{
    auto *window = new QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(3, 3, 3, 3);
    label = new QLabel(window);
    layout->addWidget(label);
    return window;
}
} // namespace

PTimelineTreeHeaderView::PTimelineTreeHeaderView(PTimelineContext *context, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), context(context)
{
    // The last section fills what is left, so resizing the name column or the header also resizes
    // column 1 and reaches onSectionResized.
    setStretchLastSection(true);
    setDefaultAlignment(Qt::AlignCenter);
    setSectionsMovable(false);
    setSortIndicatorShown(false);
    toolTip = makeToolTipWindow(this, toolTipLabel);
    connect(this, &QHeaderView::sectionResized, this, &PTimelineTreeHeaderView::onSectionResized);
}

void PTimelineTreeHeaderView::onSectionResized(int logicalIndex, int, int newSize)
{
    if (logicalIndex == 1 && context && context->hub && context->hub->inputContext)
        context->hub->inputContext->trigger(PInput::TimelineWidthChanged, newSize);
}

// ---- the ruler ------------------------------------------------------------------------------

void PTimelineTreeHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // Qt's section painting may leave a clip of its own behind.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex == 1 && context) {
        painter->save();
        painter->setClipRect(rect);
        paintRuler(painter, rect);
        painter->restore();
    }
}

void PTimelineTreeHeaderView::paintRuler(QPainter *painter, const QRect &rect) const
{
    const PTimelineContext &c = *context;
    const double sp = c.secondsPerPixel;
    const double tv = c.viewPosition;
    // Written as a negation so that NaN is turned away along with zero and negative scales, before
    // the division in xOf.
    if (!(sp > 0.0))
        return;
    const auto xOf = [&](double t) { return int((t - tv) / sp + kLeftMargin); };
    // W spans the whole header, name column included, so the loops below run past the ruler's
    // right edge; the clip set in paintSection cuts that off.
    const int W = width();
    const int h = rect.height();
    const int n = int(std::ceil(W * sp));
    const int s0 = int(std::ceil(tv));
    // From the single-precision zoom, so that 0.01 s per pixel still labels every second.
    const int step = int(100.0 * double(c.secondsPerPixel) + 1.0);

    painter->save();
    painter->translate(rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing, false);
    QFont font = painter->font();
    font.setPointSize(7);
    painter->setFont(font);

    painter->setPen(Qt::gray);
    if (step == 1) {
        const int first = c.timeToFrame(float(tv));
        const int count = c.timeToFrame(float(W * sp));
        for (int frame = first; frame < first + count; ++frame) {
            const int x = xOf(c.frameToTime(frame));
            painter->drawLine(x, 15, x, 18);
        }
    } else {
        for (int s = s0; s < s0 + n; ++s) {
            const int x = xOf(s);
            painter->drawLine(x, 13, x, 18);
        }
    }

    painter->setPen(Qt::darkGray);
    // Labels start at the first whole second in view. The step is more than 100 times the scale,
    // so labels stand over 100 pixels apart and their 50-pixel boxes can't overlap: 0.025 s per
    // pixel gives int(3.5) = 3 s, or 120 pixels.
    for (int s = s0; s < s0 + n; s += step) {
        const int x = xOf(s);
        painter->drawText(QRect(QPoint(x - 25, -2), QPoint(x + 24, 17)), Qt::AlignCenter,
                          QStringLiteral("%1s").arg(s));
        painter->drawLine(x, 13, x, 18);
    }

    const int xc = xOf(c.currentTime);
    if (xc > 0)
        painter->drawLine(xc, 0, xc, h);

    // Each triangle has its flat side on the time's line and points out of the play range, left
    // for the start and right for the end.
    const QPolygon startMarker({QPoint(0, h - 14), QPoint(0, h - 2), QPoint(-6, h - 8)});
    const QPolygon endMarker({QPoint(0, h - 14), QPoint(0, h - 2), QPoint(6, h - 8)});
    painter->setPen(kPlayRangeColor);
    painter->setBrush(kPlayRangeColor);
    for (const auto &[t, marker] : {std::pair{double(c.playStart), startMarker},
                                    std::pair{double(c.effectivePlayEnd()), endMarker}}) {
        painter->save();
        painter->translate(xOf(t), 0);
        painter->drawPolygon(marker);
        painter->drawLine(0, 0, 0, h);
        painter->restore();
    }
    painter->restore();
}

// ---- mouse ----------------------------------------------------------------------------------

int PTimelineTreeHeaderView::rulerX(const QMouseEvent *e) const
{
    return int(e->position().x()) - sectionSize(0);
}

QString PTimelineTreeHeaderView::toolTipText() const
{
    const float end = context->effectivePlayEnd();
    if (context->unit == 1)
        return tr("Start: %1\nEnd: %2")
            .arg(context->timeToFrame(context->playStart))
            .arg(context->timeToFrame(end));
    return tr("Start: %1 s\nEnd: %2 s").arg(context->playStart, 0, 'f', 3).arg(end, 0, 'f', 3);
}

void PTimelineTreeHeaderView::showToolTip(const QPoint &globalPosition)
{
    toolTipLabel->setText(toolTipText());
    toolTip->adjustSize();
    toolTip->move(globalPosition + QPoint(10, 10));
    toolTip->show();
}

void PTimelineTreeHeaderView::mousePressEvent(QMouseEvent *e)
{
    pressed = true;
    const int a = rulerX(e);
    if (mode == None) {
        if (a < -3)
            return;
        if (a < 5) {
            // The border of the name column: Qt resizes it.
            QHeaderView::mousePressEvent(e);
            return;
        }
    }
    if (a < -3)
        return;
    const double sp = context->secondsPerPixel;
    const auto xOf = [&](double t) { return int((t - double(context->viewPosition)) / sp + kLeftMargin); };
    const int xs = xOf(context->playStart);
    const int xe = xOf(context->effectivePlayEnd());
    const int xc = xOf(context->currentTime);
    int hit = None;
    // The zones follow the marker shapes: 7 pixels on the triangle's side and 2 on the other.
    // Later tests win, so with start and current time both at x = 10, a press at 9 takes the
    // current time and one at 5 the start.
    if (a >= xs - 7 && a <= xs + 2)
        hit = PlayStart;
    if (a >= xe - 2 && a <= xe + 7)
        hit = PlayEnd;
    if (a >= xc - 2 && a <= xc + 2)
        hit = CurrentTime;
    mode = hit;
    if (hit == None) {
        // A click on the ruler puts the current time there.
        mode = CurrentTime;
        mouseMoveEvent(e);
    }
    setCursor(mode == CurrentTime ? Qt::SizeHorCursor : Qt::ClosedHandCursor);
    if (hit == PlayStart || hit == PlayEnd)
        showToolTip(e->globalPosition().toPoint());
}

void PTimelineTreeHeaderView::mouseMoveEvent(QMouseEvent *e)
{
    // Inverse of xOf: at 0.01 s per pixel and a view position of 2 s, ruler x 110 gives 1 + 2 = 3
    // s.
    const float t = float(rulerX(e) - kLeftMargin) * context->secondsPerPixel + context->viewPosition;
    const float snapped = context->frameToTime(context->timeToFrame(t));
    if (pressed) {
        switch (mode) {
        case PlayStart:
            context->setPlayStart(snapped);
            viewport()->update();
            // Shown after the context is set, because the text is read back from it.
            showToolTip(e->globalPosition().toPoint());
            break;
        case PlayEnd:
            context->setPlayEnd(snapped);
            viewport()->update();
            showToolTip(e->globalPosition().toPoint());
            break;
        case CurrentTime:
            context->setCurrentTime(snapped);
            break;
        default:
            mode = None;
            break;
        }
    } else {
        mode = None;
    }
    // Qt sees the move only when no marker is held, so a drag on the ruler can't also resize a
    // column.
    if (mode == None)
        QHeaderView::mouseMoveEvent(e);
}

void PTimelineTreeHeaderView::mouseReleaseEvent(QMouseEvent *e)
{
    // mode is kept for the cursor choice below; the next move without a button clears it.
    pressed = false;
    const int a = rulerX(e);
    toolTip->hide();
    if (a >= 5)
        setCursor(mode == CurrentTime ? Qt::SizeHorCursor : Qt::OpenHandCursor);
    // Always, so that a resize of the name column that ends over it is finished too.
    QHeaderView::mouseReleaseEvent(e);
}
