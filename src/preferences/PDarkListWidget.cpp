// A list on a background a shade darker than the window: the page lists of the render and
// preferences dialogs.
#include "preferences/PDarkListWidget.h"

#include <QPainter>
#include <QPalette>

PDarkListWidget::PDarkListWidget(QWidget *parent) : QListWidget(parent)
{
    setAutoFillBackground(false);
}

void PDarkListWidget::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(viewport());
        painter.fillRect(rect(), palette().color(QPalette::Current, QPalette::Window).darker(120));
    }
    QListView::paintEvent(event);
}
