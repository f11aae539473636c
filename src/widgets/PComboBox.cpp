/*
 * Ignores wheel events, which Qt then offers to the parent widget.
 */
#include "PComboBox.h"

#include <QWheelEvent>

void PComboBox::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}
