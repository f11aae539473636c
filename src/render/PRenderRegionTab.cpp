// The region page of the render dialog: render only a rectangle of the image. The fields are
// in pixels of the real-time view, so that they match the rectangle dragged there; the job
// keeps the rectangle's corners in pixels of the output image.
#include "render/PRenderRegionTab.h"

#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_render_job.h"
#include "widgets/PIntegerEdit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdlib>

namespace {
constexpr int largest = 1000000;
// The least width and height the fields take, and the room clampToView keeps between the
// rectangle's start and the view's far edge.
constexpr int smallestSize = 16;
// The slot is connected and disconnected by this name, so it has to stay equal to the name of the
// method resolutionUpdated.
const char resolutionSlot[] = "resolutionUpdated";
} // namespace

// Turns the job's output pixels back into view pixels, the reverse of writeCorners. With a job
// 1920 wide and a view 960 wide, sx is 2, so corners 400 and 1200 give left 200 and width 400. A
// job size of 0 gives a scale of 0, and the members then keep their defaults instead of being
// divided by it.
PRenderRegionTab::PRenderRegionTab(QWidget *parent) : QWidget(parent), hub(PContext::instance())
{
    orvRT_render_job *j = job();
    PRenderContext *context = hub->renderContext;
    if (j && context) {
        // Without a view size the corners are taken as they are.
        const float sx = context->width > 0 ? float(j->width) / float(context->width) : 1.0f;
        const float sy = context->height > 0 ? float(j->height) / float(context->height) : 1.0f;
        if (sx > 0.0f && sy > 0.0f) {
            left = qRound(float(j->region_left) / sx);
            top = qRound(float(j->region_top) / sy);
            width = qRound(float(std::abs(j->region_right - j->region_left)) / sx);
            height = qRound(float(std::abs(j->region_bottom - j->region_top)) / sy);
        }
    }

    enabledBox = new QCheckBox(tr("Region render"));
    enabledBox->setMinimumHeight(25);
    enabledBox->setChecked(j && j->region_enabled);
    positionGroup = new QGroupBox(tr("Region position:"));
    positionGroup->setEnabled(j && j->region_enabled);
    // The fields get the addresses of the members, so the members must be filled before this point
    // and refreshEdits must follow any change made to them in code.
    leftEdit = new PIntegerEdit(nullptr, 0, largest, &left);
    topEdit = new PIntegerEdit(nullptr, 0, largest, &top);
    widthEdit = new PIntegerEdit(nullptr, smallestSize, largest, &width);
    heightEdit = new PIntegerEdit(nullptr, smallestSize, largest, &height);
    leftEdit->setObjectName(QStringLiteral("regionLeft"));
    topEdit->setObjectName(QStringLiteral("regionTop"));
    widthEdit->setObjectName(QStringLiteral("regionWidth"));
    heightEdit->setObjectName(QStringLiteral("regionHeight"));

    auto *grid = new QGridLayout;
    auto label = [](const QString &text) {
        auto *made = new QLabel(text);
        made->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return made;
    };
    grid->addWidget(label(tr("Left:")), 0, 0);
    grid->addWidget(leftEdit, 0, 1);
    grid->addWidget(label(tr("Top:")), 0, 2);
    grid->addWidget(topEdit, 0, 3);
    grid->addWidget(label(tr("Width:")), 1, 0);
    grid->addWidget(widthEdit, 1, 1);
    grid->addWidget(label(tr("Height:")), 1, 2);
    grid->addWidget(heightEdit, 1, 3);
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 0);
    auto *row = new QHBoxLayout(positionGroup);
    row->addLayout(grid);
    row->addStretch();

    auto *page = new QVBoxLayout(this);
    page->addWidget(enabledBox);
    page->addWidget(positionGroup);
    page->addStretch();

    for (PIntegerEdit *edit : {leftEdit, topEdit, widthEdit, heightEdit})
        connect(edit, &PIntegerEdit::valueUpdated, this, &PRenderRegionTab::valuesUpdated);
    if (context)
        connect(context, &PRenderContext::realtimeRegionChanged, this, &PRenderRegionTab::realtimeRegionRendering);
    // clicked is emitted for the user's clicks but not by setChecked, so valuesUpdated and
    // syncEnabled can set the box without coming back through enableRegionRendering.
    connect(enabledBox, &QCheckBox::clicked, this, &PRenderRegionTab::enableRegionRendering);
    if (hub->inputContext)
        hub->inputContext->connectAction(PInput::ResolutionChanged, this, resolutionSlot);
}

// Asks for the existing context and tests it instead of going through hub, so nothing is touched
// when no context is left.
PRenderRegionTab::~PRenderRegionTab()
{
    if (PContext *existing = PContext::existingInstance(); existing && existing->inputContext)
        existing->inputContext->disconnectAction(PInput::ResolutionChanged, this, resolutionSlot);
}

// Looked up at each call and null without a render context or job, so callers test the result.
orvRT_render_job *PRenderRegionTab::job() const
{
    return hub->renderContext ? hub->renderContext->renderJob : nullptr;
}

// QRect's second corner is inclusive, hence the -1: left 10 and width 16 end at 25.
QRect PRenderRegionTab::region() const
{
    return QRect(QPoint(left, top), QPoint(left + width - 1, top + height - 1));
}

void PRenderRegionTab::refreshEdits()
{
    for (PIntegerEdit *edit : {leftEdit, topEdit, widthEdit, heightEdit})
        edit->updateValue();
}

// The far corners are scaled from left + width, not from a rounded width. At scale 1.5, left 1 and
// width 1 give corners 2 and 3; adding the rounded width 2 to the rounded left 2 would give 4.
void PRenderRegionTab::writeCorners()
{
    orvRT_render_job *j = job();
    PRenderContext *context = hub->renderContext;
    // Without a view size there is no scale; the corners stay as they are.
    if (!j || !context || context->width <= 0 || context->height <= 0)
        return;
    const float sx = float(j->width) / float(context->width);
    const float sy = float(j->height) / float(context->height);
    j->region_left = qRound(float(left) * sx);
    j->region_top = qRound(float(top) * sy);
    j->region_right = qRound(float(left + width) * sx);
    j->region_bottom = qRound(float(top + height) * sy);
}

// The position is limited before the size, because the size is measured from the corrected
// position. In a view 800 wide, left 795 and width 100 become left 784 and width 16.
void PRenderRegionTab::clampToView()
{
    PRenderContext *context = hub->renderContext;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    if (context && context->width > 0) {
        // A rectangle that starts at the right edge keeps its smallest size inside the view.
        if (context->width >= smallestSize && left > context->width - smallestSize)
            left = context->width - smallestSize;
        if (context->width - left < width)
            width = context->width - left;
    }
    if (context && context->height > 0) {
        if (context->height >= smallestSize && top > context->height - smallestSize)
            top = context->height - smallestSize;
        if (context->height - top < height)
            height = context->height - top;
    }
    refreshEdits();
}

// The job's flag decides, not the check box: without a job both the box and the group go off. The
// view shows the rectangle only while the parent widget is visible and the flag is set.
void PRenderRegionTab::valuesUpdated()
{
    orvRT_render_job *j = job();
    const bool on = j && j->region_enabled;
    positionGroup->setEnabled(on);
    enabledBox->setChecked(on);
    const bool shown = parentWidget() && parentWidget()->isVisible();
    if (hub->renderContext)
        hub->renderContext->emitRegionRendering(shown && on, region());
    writeCorners();
}

// The flag goes into the job first, since valuesUpdated reads it back from there and sets the
// check box by it.
void PRenderRegionTab::enableRegionRendering(bool on)
{
    if (orvRT_render_job *j = job())
        j->region_enabled = on;
    positionGroup->setEnabled(on);
    clampToView();
    valuesUpdated();
}

// A new view size changes both the limits and the scale, so the rectangle is clamped first and the
// job's corners are then written again with the new scale.
void PRenderRegionTab::resolutionUpdated(PInput::Action)
{
    clampToView();
    valuesUpdated();
}

// Undoes the inclusive corners of region(): 10 to 25 is a width of 16.
void PRenderRegionTab::realtimeRegionRendering(QRect rect)
{
    setRegion(rect.left(), rect.top(), rect.right() - rect.left() + 1, rect.bottom() - rect.top() + 1);
}

// Does not call emitRegionRendering, so a rectangle that came from the view is not sent back to
// it.
void PRenderRegionTab::setRegion(int newLeft, int newTop, int newWidth, int newHeight)
{
    left = newLeft;
    top = newTop;
    width = newWidth;
    height = newHeight;
    writeCorners();
    refreshEdits();
}

void PRenderRegionTab::emitRegion(bool on)
{
    if (hub->renderContext)
        hub->renderContext->emitRegionRendering(on, region());
}

void PRenderRegionTab::syncEnabled()
{
    orvRT_render_job *j = job();
    enabledBox->setChecked(j && j->region_enabled);
}
