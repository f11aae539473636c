/*
 * Takes every drag without looking at its type, so the receiver of gotDropData() has to check what
 * the data holds.
 */
#include "PListWidget.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

PListWidget::PListWidget(QWidget *parent) : QListWidget(parent)
{
    setAcceptDrops(true);
}

void PListWidget::dragEnterEvent(QDragEnterEvent *event)
{
    event->accept();
}

void PListWidget::dragMoveEvent(QDragMoveEvent *event)
{
    event->accept();
}

void PListWidget::dropEvent(QDropEvent *event)
{
    event->accept();
    // The data belongs to the drop, so receivers must read it during the signal and not keep the
    // pointer.
    emit gotDropData(event->mimeData());
}
