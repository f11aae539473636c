/*
 * Implements the timeline's two item types over one interface. An animation item stores no times:
 * it reads and writes its node, and each write is passed on to linked nodes and shown in the
 * scene. A folder stores no times either; its span is computed from its children, and moving or
 * stretching it rewrites every child, down through nested folders. The snapped setters round to a
 * frame first and then use the plain ones. Changes to the tree itself are reported to the context
 * after the lists are updated.
 */
#include "timeline/PTimeline.h"

#include "PContext.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "timeline/PTimelineContext.h"

#include <cmath>
#include <vector>

namespace {
// Two times closer than this are the same frame position.
constexpr double kSameTime = 1e-5;
} // namespace

PTimeline::PTimeline(int kind, PTimelineContext *context, PFolderTimeline *parent)
    : itemKind(kind), parentFolder(parent), timelineContext(context)
{
}

// Going to a frame number and back does the rounding; without a context the time is returned
// unchanged.
float PTimeline::snap(float t) const
{
    return timelineContext ? timelineContext->frameToTime(timelineContext->timeToFrame(t)) : t;
}

// ---- animation items ------------------------------------------------------------------------

PAnimationTimeline::PAnimationTimeline(PTimelineContext *context, PNode_animation *node)
    : PTimeline(AnimationKind, context, nullptr), node(node)
{
}

QString PAnimationTimeline::name() const
{
    return node ? node->name : QString();
}

void PAnimationTimeline::setName(const QString &name)
{
    if (node)
        node->setName(name);
}

// An animation lists itself as its only child, so code that walks down the tree must test the kind
// or it would never end.
QList<PTimeline *> PAnimationTimeline::children() const
{
    return {const_cast<PAnimationTimeline *>(this)};
}

void PAnimationTimeline::collectAnimations(QList<PTimeline *> &list)
{
    list.append(this);
}

float PAnimationTimeline::start() const
{
    return node ? node->animationStart() : 0.0f;
}

float PAnimationTimeline::end() const
{
    return node ? float(double(node->animationStart()) + double(node->animationDuration())) : 0.0f;
}

void PAnimationTimeline::setStart(float t)
{
    if (!node)
        return;
    node->setAnimationStart(t);
    propagate();
}

// Moves the bar and keeps its length: with a duration of 2, an end of 5 sets the start to 3.
// setEndSnapped changes the duration instead.
void PAnimationTimeline::setEnd(float t)
{
    if (node)
        setStart(float(double(t) - double(node->animationDuration())));
}

void PAnimationTimeline::setDuration(float d)
{
    if (!node)
        return;
    const double fps = context() ? context()->fps : 30.0;
    const float oneFrame = float(1.0 / fps);
    // Written so that a duration that is no number also becomes one frame.
    if (!(d >= oneFrame))
        d = oneFrame;
    node->setAnimationDuration(d);
    propagate();
}

// Callers have checked that node is not null. An id of -1 means there is nothing to copy to.
void PAnimationTimeline::propagate()
{
    PTimelineContext *c = context();
    PSceneModel *model = c && c->hub ? c->hub->sceneModel : nullptr;
    const int id = node->animationId();
    if (model && id != -1) {
        // Deleted copies too: undoing their deletion brings them back in step.
        std::vector<PNode *> linked;
        model->nodesWithAnimationId(linked, id, true);
        for (PNode *other : linked) {
            if (other == node)
                continue;
            // Written straight to the node and not through a timeline item, so the copies do not
            // propagate in turn.
            other->setAnimationStart(node->animationStart());
            other->setAnimationDuration(node->animationDuration());
        }
    }
    if (model)
        model->setAnimationTime(c->currentTime);
}

void PAnimationTimeline::setStartSnapped(float t)
{
    if (!node)
        return;
    const float s = snap(t);
    // Both are read before setStart overwrites the start. Dragging a bar from 1 to 3 so that it
    // starts at 1.5 gives (1 - 1.5) + 2 = 1.5, and the end stays at 3.
    const double oldStart = node->animationStart();
    const double oldDuration = node->animationDuration();
    setStart(s);
    setDuration(float((oldStart - double(s)) + oldDuration));
    if (context())
        context()->onTimelineChanged(this);
}

void PAnimationTimeline::setEndSnapped(float t)
{
    if (!node)
        return;
    const float e = snap(t);
    // An end dragged before the start gives a negative length, which setDuration raises to one
    // frame.
    setDuration(float(double(e) - double(start())));
    if (context())
        context()->onTimelineChanged(this);
}

// An item outside any folder has nothing to offer and ignores the drop, as it does with a dropped
// folder.
void PAnimationTimeline::adopt(PTimeline *item)
{
    if (!item || item->kind() != AnimationKind || !parent())
        return;
    if (item->parent() != parent())
        parent()->adopt(item);
}

QColor PAnimationTimeline::color() const
{
    if (!node)
        return QColor(59, 117, 186);
    // Tested before the icon kind, so a hidden node is grey whatever its kind.
    if (node->hide)
        return QColor(200, 200, 200);
    switch (node->iconKind()) {
    case 8:
        return QColor(59, 186, 59);
    case 9:
        return QColor(59, 176, 186);
    case 11:
        return QColor(50, 50, 50);
    default:
        return QColor(59, 117, 186);
    }
}

// ---- folders --------------------------------------------------------------------------------

PFolderTimeline::PFolderTimeline(const QString &name, PTimelineContext *context, PFolderTimeline *parent)
    : PTimeline(FolderKind, context, parent), folderName(name)
{
}

PFolderTimeline::~PFolderTimeline()
{
    qDeleteAll(items);
}

void PFolderTimeline::setName(const QString &name)
{
    folderName = name;
    if (context())
        context()->onTimelineChanged(this);
}

void PFolderTimeline::collectAnimations(QList<PTimeline *> &list)
{
    for (PTimeline *child : items) {
        if (child->kind() == FolderKind)
            child->collectAnimations(list);
        else
            list.append(child);
    }
}

// Starts from the end so that the minimum has a value to begin with, which is also the result for
// an empty folder. Children at 2 to 4 and 3 to 7 give 2 to 7.
float PFolderTimeline::start() const
{
    float s = end();
    for (const PTimeline *child : items)
        s = std::min(s, child->start());
    return s;
}

float PFolderTimeline::end() const
{
    float e = 0.0f;
    for (const PTimeline *child : items)
        e = std::max(e, child->end());
    return e;
}

void PFolderTimeline::setStart(float t)
{
    // Fixed before the loop: start() is computed from the children and would change as they move.
    const double delta = double(start()) - double(t);
    for (PTimeline *child : items)
        child->setStart(float(double(child->start()) - delta));
}

void PFolderTimeline::setEnd(float t)
{
    const double delta = double(t) - double(end());
    for (PTimeline *child : items)
        child->setEnd(float(double(child->end()) + delta));
}

// Children at 2 to 3 and 4 to 6 span 4; a duration of 8 gives k = 2 and moves them to 2 to 4 and 6
// to 10. An animation never gets shorter than one frame, so a strongly shrunk folder can end up
// longer than asked.
void PFolderTimeline::setDuration(float d)
{
    const float s0 = start();
    const float span = end() - s0;
    // The span is the divisor below.
    if (span == 0.0f)
        return;
    const double S = s0;
    const double k = (double(d) - double(span)) / double(span) + 1.0;
    for (PTimeline *child : items) {
        // Both targets are computed before the child is touched, because setStart moves its end as
        // well.
        const float s = float((double(child->start()) - S) * k + S);
        const float e = float((double(child->end()) - S) * k + S);
        child->setStart(s);
        child->setDuration(e - s);
    }
}

void PFolderTimeline::setStartSnapped(float t)
{
    const float s = snap(t);
    if (std::fabs(double(start()) - double(s)) < kSameTime)
        return;
    // The end must be read first, since setStart shifts the whole folder. Dragging the start of 1
    // to 3 onto 2 shifts it to 2 to 4, then a duration of 1 scales it to 2 to 3.
    const float e = end();
    setStart(s);
    setDuration(float(double(e) - double(s)));
}

void PFolderTimeline::setEndSnapped(float t)
{
    const float e = snap(t);
    if (std::fabs(double(end()) - double(e)) < kSameTime)
        return;
    setDuration(float(double(e) - double(start())));
}

bool PFolderTimeline::accepts(PTimeline *item) const
{
    if (!item)
        return false;
    if (item->kind() == AnimationKind)
        return true;
    // Walks from this folder up to the top, so a folder is refused by itself and by everything
    // inside it.
    for (const PFolderTimeline *f = this; f; f = f->parent()) {
        if (f == item)
            return false;
    }
    return true;
}

void PFolderTimeline::adopt(PTimeline *item)
{
    // A folder taken into itself or below itself would make the tree a loop.
    if (!item || item->parent() == this || !accepts(item))
        return;
    // Taken from the old list directly, so the context hears of one move and not of a removal
    // followed by an addition.
    if (PFolderTimeline *old = item->parent())
        old->items.removeOne(item);
    item->setParent(this);
    items.append(item);
    if (context())
        context()->onMoveTimeline(item, this);
}

void PFolderTimeline::addChild(PTimeline *item)
{
    if (!item)
        return;
    item->setParent(this);
    items.append(item);
    if (context())
        context()->onNewTimeline(item, this);
}

void PFolderTimeline::removeChild(PTimeline *item)
{
    if (!items.removeOne(item))
        return;
    if (context())
        context()->onRemoveTimeline(item, this);
}

int PFolderTimeline::indexOf(PTimeline *item) const
{
    return int(items.indexOf(item));
}

void PFolderTimeline::deleteChildren()
{
    // The list is emptied before anything is deleted, so it never holds a dangling pointer.
    const QList<PTimeline *> doomed = items;
    items.clear();
    qDeleteAll(doomed);
}

// ---- folder paths and entries ---------------------------------------------------------------

QString joinTimelinePath(const QString &prefix, const QString &name)
{
    // An empty prefix adds no slash, so top-level names stay bare.
    return prefix.isEmpty() ? name : prefix + u'/' + name;
}

QStringList splitTimelinePath(const QString &path)
{
    return path.split(u'/', Qt::SkipEmptyParts, Qt::CaseSensitive);
}

QString lastPathElement(const QString &path)
{
    const QStringList parts = splitTimelinePath(path);
    return parts.isEmpty() ? QString() : parts.last();
}

// Rebuilds the path from its parts, which also drops stray slashes: "a/b/c" gives "a/b", "/a//b/"
// gives "a", and a single name gives an empty path.
QString parentPath(const QString &path)
{
    QStringList parts = splitTimelinePath(path);
    if (!parts.isEmpty())
        parts.removeLast();
    QString result;
    for (const QString &part : parts)
        result = joinTimelinePath(result, part);
    return result;
}

// "walk|7" gives "walk" and sets id to 7; "walk|x" gives "walk" and leaves id alone.
QString parseFolderEntry(const QString &text, int &id)
{
    const QStringList parts = text.split(u'|', Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return text;
    bool ok = false;
    const int value = parts.at(1).toInt(&ok, 10);
    if (ok)
        id = value;
    return parts.at(0);
}

// An id already in the text is replaced, not added to: "walk|7" with 9 becomes "walk|9".
QString makeFolderEntry(const QString &text, int id)
{
    int ignored = 0;
    // Both values go in through one arg call, so a "%2" inside a name is not taken for a
    // placeholder.
    return QStringLiteral("%1|%2").arg(parseFolderEntry(text, ignored), QString::number(id));
}
