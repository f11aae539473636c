/*
 * Rebuilds a slider row from scratch: it strips the old layout items, leaves the widgets alive,
 * and lays them out on one line or with the slider on a line of its own.
 */
#include "PSliderRowLayout.h"

#include <QHBoxLayout>
#include <QLayoutItem>
#include <QVBoxLayout>
#include <QWidget>

void arrangeSliderRow(QVBoxLayout *outer, QWidget *label, QWidget *slider, QWidget *edit, QWidget *extra,
                      bool oneRow)
{
    while (QLayoutItem *item = outer->takeAt(0)) {
        if (QLayout *row = item->layout()) {
            // Only the wrappers of the widgets go; the widgets move to the new rows.
            while (QLayoutItem *inner = row->takeAt(0))
                delete inner;
            // A QLayout is its own layout item, so item and row are the same object here; it is
            // freed once, by deleteLater, and must not reach the delete below.
            row->deleteLater();
        } else {
            delete item;
        }
    }

    if (oneRow) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        row->addWidget(label);
        row->addWidget(slider, 1);
        row->addWidget(edit);
        if (extra)
            row->addWidget(extra);
        outer->addLayout(row);
        return;
    }

    auto *first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    first->addWidget(label, 0, Qt::AlignLeft);
    // The stretch takes up the spare width, so that edit and extra sit together at the right.
    if (extra)
        first->addStretch();
    first->addWidget(edit, 0, Qt::AlignRight);
    if (extra)
        first->addWidget(extra, 0, Qt::AlignRight);
    outer->addLayout(first);
    outer->addWidget(slider, 1);
}
