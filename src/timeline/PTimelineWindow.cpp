#include "timeline/PTimelineWindow.h"

#include "PContext.h"

#include <QLabel>

PTimelineWindow::PTimelineWindow(PContext *hub, QWidget *parent) : PDockWidget(tr("Timeline"), parent), hub(hub)
{
    setObjectName(QStringLiteral("TimelineDock"));
    auto *area = new QLabel(this);
    area->setMinimumHeight(120);
    setWidget(area);
}

void PTimelineWindow::restoreSettings()
{
    const QWidget *owner = parentWidget();
    if (!owner)
        return;
    const QRect frame = owner->frameGeometry();
    resize(qMax(frame.width(), 400), 200);
    move(frame.left(), frame.bottom() + 1);
}

void PTimelineWindow::open()
{
    show();
    raise();
}
