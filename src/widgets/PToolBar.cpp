/*
 * Extends QToolBar, which has no stretch of its own, with an empty widget that expands.
 */
#include "PToolBar.h"

PToolBar::PToolBar(bool borderless) : QToolBar(nullptr)
{
    if (borderless)
        setStyleSheet(QStringLiteral("QToolBar { border: 0px; }"));
}

void PToolBar::addStretch()
{
    auto *spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    addWidget(spacer);
}
