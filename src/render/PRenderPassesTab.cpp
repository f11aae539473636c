// The "Passes" page of the render dialog: which extra images (depth, normals, flat object
// colours, one per render layer) are written beside a rendered still.
#include "render/PRenderPassesTab.h"

#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_render_job.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

PRenderPassesTab::PRenderPassesTab(QWidget *parent) : QWidget(parent), hub(PContext::instance())
{
    auto *output = new QGroupBox(tr("Output"));
    auto *boxes = new QVBoxLayout(output);
    group = new QButtonGroup(this);
    // A QButtonGroup is exclusive by default, which would allow only one pass at a time.
    group->setExclusive(false);
    // The position in this list becomes the button id that flag() maps to a job field, so a new or
    // moved name needs the same change there.
    const QStringList names = {tr("Depth pass"), tr("Geometric normal pass"), tr("Clown pass"), tr("Render layers")};
    for (int id = 0; id < names.size(); ++id) {
        auto *box = new QCheckBox(names[id]);
        group->addButton(box, id);
        boxes->addWidget(box);
    }
    boxes->addStretch();
    auto *page = new QVBoxLayout(this);
    page->addWidget(output);

    readJob();
    // idClicked follows user clicks only, so the setChecked calls in readJob never write back into
    // the job.
    connect(group, &QButtonGroup::idClicked, this, &PRenderPassesTab::buttonClicked);
}

// Looks up the job on each call instead of keeping a pointer, since the render context may hold
// another one later. Null means no context, no job or an unknown id, and both callers then do
// nothing.
bool *PRenderPassesTab::flag(int id) const
{
    orvRT_render_job *j = hub->renderContext ? hub->renderContext->renderJob : nullptr;
    if (!j)
        return nullptr;
    switch (id) {
    case 0:
        return &j->depth_pass;
    case 1:
        return &j->normal_pass;
    case 2:
        return &j->clown_pass;
    case 3:
        return &j->render_layers;
    default:
        return nullptr;
    }
}

void PRenderPassesTab::readJob()
{
    // Boxes whose flag cannot be found keep their last state.
    for (QAbstractButton *box : group->buttons())
        if (bool *value = flag(group->id(box)))
            box->setChecked(*value);
}

void PRenderPassesTab::buttonClicked(int id)
{
    if (bool *value = flag(id))
        *value = group->button(id)->isChecked();
}

void PRenderPassesTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    readJob();
}
