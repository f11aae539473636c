/*
 * Emits click() first, then leaves the event to QLabel's own handling.
 */
#include "project/PLabel.h"

#include <QMouseEvent>

void PLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        emit click();
    QLabel::mouseDoubleClickEvent(event);
}
