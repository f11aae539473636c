#include "realtime/PMoveControl.h"

#include <QResizeEvent>

// Both start hidden and empty; their owners fill and show them.
PMoveControl::PMoveControl(PContext *hub, QWidget *parent) : QWidget(parent), hub(hub)
{
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

void PMoveControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit resized();
}

PDoneControl::PDoneControl(PContext *hub, QWidget *parent) : QWidget(parent), hub(hub)
{
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

void PDoneControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit resized();
}
