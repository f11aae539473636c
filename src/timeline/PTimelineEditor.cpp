/*
 * Draws one item's time range as a bar and turns mouse drags into new start and end times.
 * Hovering picks the drag mode from the pointer's distance to the edges, and a press records the
 * position and time the drag starts from. Each further move computes its target from those two,
 * snaps it to frames and writes it to the item or the selected group. Changes are announced
 * through the context's onTimelineChanged(), and the release emits editingFinished().
 */
#include "timeline/PTimelineEditor.h"

#include "PContext.h"
#include "PInputContext.h"
#include "PRenderContext.h"
#include "timeline/PTimeline.h"
#include "timeline/PTimelineContext.h"

#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// Pixels between the widget's left edge and the view position. paintEvent() writes this offset out
// as 10 and 9, so the places must change together.
constexpr int kLeftMargin = 10;
constexpr int kTolerance = 2;
// In seconds. An edge dragged past the other one stops at this length instead of turning the bar
// round.
constexpr float kMinimumLength = 0.001f;
constexpr double kSameTime = 0.00001;

// Kept for the program run: every bar is as high as the first one painted.
int firstBarHeight = 0;

bool apiInitialized(const PTimelineContext *context)
{
    return context && context->hub && context->hub->renderContext && context->hub->renderContext->apiReady();
}
} // namespace

PTimelineEditor::PTimelineEditor(QWidget *parent, PTimeline *item, PTimelineContext *context)
    : QWidget(parent), context(context), item(item)
{
    // Without tracking, moves arrive only while a button is down, and the hover branch of
    // mouseMoveEvent() that picks the drag mode would not run.
    setMouseTracking(true);
    setAutoFillBackground(true);
    // A window of its own, so it can reach beyond the row; as a child it is still deleted with the
    // bar.
    toolTip = new QWidget(this, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    auto *layout = new QVBoxLayout(toolTip);
    layout->setContentsMargins(3, 3, 3, 3);
    toolTipLabel = new QLabel(toolTip);
    layout->addWidget(toolTipLabel);
    if (context)
        connect(context, &PTimelineContext::timelineUpdated, this, &PTimelineEditor::timelineUpdated);
}

int PTimelineEditor::barHeight()
{
    return firstBarHeight;
}

void PTimelineEditor::timelineUpdated(PTimeline *changed)
{
    if (changed == item)
        update();
}

int PTimelineEditor::xOf(float t) const
{
    // With the view at 0 and 0.005 s per pixel, 1 s lies 200 pixels along, at x = 210.
    return int((double(t) - double(context->viewPosition)) / double(context->secondsPerPixel) + kLeftMargin);
}

bool PTimelineEditor::groupDrag() const
{
    // A bar that is the only one selected, or not selected at all, is dragged alone.
    return context->selection.size() >= 2 && context->selection.contains(item);
}

// ---- painting -------------------------------------------------------------------------------

void PTimelineEditor::paintEvent(QPaintEvent *)
{
    // The scale is a divisor below; the negated test turns away NaN as well as zero and negative
    // values.
    if (!item || !context || !apiInitialized(context) || !(context->secondsPerPixel > 0.0f))
        return;
    if (firstBarHeight == 0)
        firstBarHeight = height();
    const int H = firstBarHeight;
    const QColor c = item->color();
    const int W = width() - 1;
    const double sp = context->secondsPerPixel;
    const int x0 = int((double(item->start()) - double(context->viewPosition)) / sp);
    const int w = int((double(item->end()) - double(item->start())) / sp);
    const bool selected = context->selection.contains(item);

    QPainter p(this);
    if (selected)
        p.fillRect(rect(), QColor(QStringLiteral("#E0E0E0")));

    // Both corners belong to the rectangle, hence 9 and not 10 on the right: x0 = 0 and w = 200
    // fill columns 10 to 209.
    const QRect bar(QPoint(x0 + 10, 0), QPoint(x0 + w + 9, H - 1));
    QLinearGradient shade(0, 0, 0, H);
    shade.setColorAt(0.0, c.lighter(120));
    shade.setColorAt(0.5, c);
    shade.setColorAt(1.0, c.darker(120));
    p.fillRect(bar, shade);
    if (selected)
        p.fillRect(bar, QBrush(c.darker(120), Qt::Dense5Pattern));

    p.setPen(c.darker(200));
    p.drawLine(x0 + w + 9, 0, x0 + w + 9, H - 2);
    p.drawLine(x0 + 10, H - 2, x0 + w + 9, H - 2);
    p.setPen(c.lighter(150));
    p.drawLine(x0 + 10, 0, x0 + w + 9, 0);
    p.drawLine(x0 + 10, 0, x0 + 10, H - 2);

    // Fades the last ten columns to white. The current-time line is drawn later, so the fade does
    // not cover it.
    QLinearGradient fade(W - 9, 0, W + 1, 0);
    fade.setColorAt(0.0, QColor(255, 255, 255, 0));
    fade.setColorAt(1.0, Qt::white);
    p.fillRect(QRect(QPoint(W - 9, 0), QPoint(W, H - 1)), fade);

    const int xc = xOf(context->currentTime);
    p.setPen(Qt::gray);
    p.drawLine(xc, 0, xc, H);
    p.setPen(QColor(QStringLiteral("#F0F0F0")));
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
}

// ---- mouse ----------------------------------------------------------------------------------

QString PTimelineEditor::toolTipText() const
{
    const float s = item->start();
    const float e = item->end();
    if (context->unit == 1) {
        // The duration is the difference of the rounded frames, so the three numbers agree: at 30
        // fps, 0.25 s to 1 s shows 8, 30 and 22, where rounding the 0.75 s itself would give 23.
        const int fs = context->timeToFrame(s);
        const int fe = context->timeToFrame(e);
        return tr("Start: %1\nEnd: %2\nDuration: %3").arg(fs).arg(fe).arg(fe - fs);
    }
    return tr("Start: %1 s\nEnd: %2 s\nDuration: %3 s")
        .arg(s, 0, 'f', 3)
        .arg(e, 0, 'f', 3)
        .arg(e - s, 0, 'f', 3);
}

void PTimelineEditor::showToolTip(const QPoint &globalPosition)
{
    toolTipLabel->setText(toolTipText());
    toolTip->adjustSize();
    toolTip->move(globalPosition + QPoint(10, 10));
    toolTip->show();
}

void PTimelineEditor::mousePressEvent(QMouseEvent *e)
{
    if (!item || !context)
        return;
    const int x = int(e->position().x());
    if (x < xOf(item->start()) - kTolerance || x > xOf(item->end()) + kTolerance)
        return;
    // The mode comes from the last move made without a press and stays fixed until the release.
    // The press time is the end for an end-edge drag and otherwise the start, so drag() can add
    // the pointer's travel to it. An item already selected leaves the selection as it is, which is
    // what makes a group drag possible.
    pressed = true;
    pressX = x;
    pressTime = mode == EndEdge ? item->end() : item->start();
    // select() announces the selection and the animation.
    if (!context->selection.contains(item))
        context->select(item);
    showToolTip(e->globalPosition().toPoint());
}

void PTimelineEditor::mouseMoveEvent(QMouseEvent *e)
{
    if (!item || !context)
        return;
    const int x = int(e->position().x());
    if (!pressed) {
        const int xs = xOf(item->start());
        const int xe = xOf(item->end());
        // Edges are tested after the body and override it within the tolerance. On a bar so short
        // that both edges match, the start wins. A fixed item offers no edges, and one that is not
        // movable offers no body.
        mode = None;
        if (item->isMovable() && xs <= x && x <= xe)
            mode = WholeBar;
        if (!item->isFixed()) {
            if (std::abs(x - xs) <= kTolerance)
                mode = StartEdge;
            else if (std::abs(x - xe) <= kTolerance)
                mode = EndEdge;
        }
        setCursor(mode == None ? Qt::ArrowCursor : mode == WholeBar ? Qt::OpenHandCursor : Qt::SizeHorCursor);
        return;
    }
    drag(x, e->modifiers() & Qt::ShiftModifier);
    showToolTip(e->globalPosition().toPoint());
}

void PTimelineEditor::drag(int x, bool shift)
{
    const auto snap = [this](float t) { return context->frameToTime(context->timeToFrame(t)); };
    // Measured from the press, not from the previous move, so rounding does not add up. At 30 fps
    // and 0.005 s per pixel, 101 pixels from 0 s make 0.505 s, which is frame 15 and snaps to 0.5
    // s.
    const float t = float(x - pressX) * context->secondsPerPixel + pressTime;
    float c = snap(t);
    // Shift goes on to the nearest whole second: 1.4 becomes 1 and 1.5 becomes 2.
    if (shift)
        c = std::floor(c + 0.5f);
    const bool group = groupDrag();

    switch (mode) {
    case StartEdge: {
        const float oldStart = item->start();
        // The length limit is applied last, so it wins over the limit at 0.
        const float newStart = std::min(std::max(c, 0.0f), item->end() - kMinimumLength);
        if (group) {
            // Taken after the limits, so the others follow the distance this item really moves,
            // not the pointer. A positive value means to the left.
            const float d = oldStart - newStart;
            for (PTimeline *other : context->selection) {
                if (other == item)
                    continue;
                other->setStartSnapped(std::max(snap(other->start() - d), 0.0f));
                context->onTimelineChanged(other);
            }
        }
        item->setStartSnapped(newStart);
        break;
    }
    case EndEdge: {
        const float oldEnd = item->end();
        const float newEnd = std::max(std::max(c, 0.0f), item->start() + kMinimumLength);
        if (group) {
            const float d = oldEnd - newEnd;
            for (PTimeline *other : context->selection) {
                if (other == item)
                    continue;
                other->setEndSnapped(std::max(snap(other->end() - d), 0.0f));
                context->onTimelineChanged(other);
            }
        }
        item->setEndSnapped(newEnd);
        break;
    }
    case WholeBar:
        // A group gets the raw time, because moveGroup() snaps each member by itself.
        if (group)
            moveGroup(t);
        else
            item->setStart(std::max(c, 0.0f));
        break;
    default:
        return;
    }
    context->onTimelineChanged(item);
    if (mode == WholeBar)
        update();
}

void PTimelineEditor::moveGroup(float t)
{
    const auto snap = [this](float v) { return context->frameToTime(context->timeToFrame(v)); };
    // Unsnapped: the members keep their own frame positions, and Shift does not apply.
    const float d = item->start() - t;
    // A copy, because onTimelineChanged() below runs listeners, and one that changes the selection
    // must not disturb the loop.
    const QList<PTimeline *> members = context->selection;
    PTimeline *earliest = nullptr;
    float earliestStart = 0.0f;
    for (PTimeline *m : members) {
        const float s = snap(m->start());
        const float candidate = snap(m->start() - d);
        // A member already at 0 holds the whole group back.
        if (std::fabs(s) < kSameTime && (candidate < 0.0f || std::fabs(candidate) < kSameTime))
            return;
        // On equal starts the later one in selection order counts.
        if (!earliest || s <= earliestStart) {
            earliest = m;
            earliestStart = s;
        }
    }
    if (!earliest)
        return;
    // The earliest member decides for all: starts of 0.2 s and 0.5 s dragged 0.4 s to the left
    // become 0 and 0.3 s. Clamping each one separately would put both at 0.
    const float earliestCandidate = snap(earliest->start() - d);
    const bool clampToZero = earliestCandidate <= 0.0f || std::fabs(earliestCandidate) < kSameTime;
    for (PTimeline *m : members) {
        // Shifted together so that the earliest starts at 0 and the distances stay.
        const float s = clampToZero ? snap(m->start()) - earliestStart : std::max(snap(m->start() - d), 0.0f);
        m->setStart(s);
        context->onTimelineChanged(m);
    }
}

void PTimelineEditor::mouseReleaseEvent(QMouseEvent *)
{
    // The mode outlives the release until the next hover move sets it anew. editingFinished()
    // follows each release, even if nothing was moved.
    pressed = false;
    if (mode == WholeBar)
        setCursor(Qt::OpenHandCursor);
    toolTip->hide();
    emit editingFinished();
}

void PTimelineEditor::mouseDoubleClickEvent(QMouseEvent *)
{
    if (item && context && context->hub && context->hub->inputContext)
        context->hub->inputContext->trigger(PInput::ShowAnimation, item->animationNode());
}
