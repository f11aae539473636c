/*
 * Joins a clickable header to a content box that starts hidden. A press flips the header's own
 * state and emits toggle, which onToggle turns into the content's visibility and the visible
 * signal. The open state lives in two places, the header's flag and the content's hidden flag, and
 * both have to change together.
 */
#include "PExpandableWidget.h"

#include <QPainter>
#include <QPolygon>
#include <QVBoxLayout>

PExpandWidget::PExpandWidget(const QString &title) : QWidget(nullptr), title(title) {}

void PExpandWidget::setOpen(bool on)
{
    open = on;
    update();
}

void PExpandWidget::mousePressEvent(QMouseEvent *)
{
    // The flag flips before the signal, so a receiver that asks isOpen() gets the new state.
    open = !open;
    update();
    emit toggle(open);
}

void PExpandWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(palette().windowText());
    const QPolygon arrow = open ? QPolygon({QPoint(2, 15), QPoint(7, 9), QPoint(7, 15)})
                                : QPolygon({QPoint(2, 7), QPoint(7, 11), QPoint(2, 15)});
    painter.drawPolygon(arrow);
    painter.drawText(QPoint(12, 16), title);
}

PExpandableWidget::PExpandableWidget(const QString &title) : QWidget(nullptr)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    headerWidget = new PExpandWidget(title);
    headerWidget->setMinimumSize(100, 20);
    layout->addWidget(headerWidget);
    content = new QWidget;
    contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Matches the header, whose flag starts as closed.
    content->hide();
    connect(headerWidget, &PExpandWidget::toggle, this, &PExpandableWidget::onToggle);
}

void PExpandableWidget::addWidget(QWidget *widget)
{
    contentLayout->addWidget(widget);
}

void PExpandableWidget::addLayout(QLayout *layout)
{
    contentLayout->addLayout(layout);
}

void PExpandableWidget::onToggle(bool open)
{
    content->setVisible(open);
    emit visible(open);
}

void PExpandableWidget::setExpanded(bool open)
{
    // setOpen emits no toggle, so onToggle does not run and the content must be switched here.
    headerWidget->setOpen(open);
    content->setVisible(open);
}

bool PExpandableWidget::isExpanded() const
{
    // The content's own flag: the section itself may not be shown yet.
    return !content->isHidden();
}
