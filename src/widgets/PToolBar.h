// A tool bar that may be drawn without a border and can push later items to its far end.
#pragma once

#include <QToolBar>

class PToolBar : public QToolBar
{
    Q_OBJECT
public:
    explicit PToolBar(bool borderless);

    // An expanding spacer: the items added after it sit at the far end.
    void addStretch();
};
