// The project window's pages are taller than the dock: each lays its groups out in one column
// inside a frameless scroll area that scrolls only vertically.
#pragma once

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

// Fills page with the scroll area and returns the column to add the groups to.
inline QVBoxLayout *scrolledColumn(QWidget *page)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    scroll->setWidget(inner);
    return column;
}
