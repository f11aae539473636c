// A two-state tool button driven by the action bus: it shows the icon and tool tip of the
// last of its two actions it heard, and a click posts the action of that state. The
// timeline's play/pause button is one.
#pragma once

#include "PInputContext.h"

#include <QIcon>
#include <QToolButton>

class PContext;

class PToolButton : public QToolButton
{
    Q_OBJECT
public:
    PToolButton(PContext *context, PInput::Action actionA, PInput::Action postA, const QIcon &iconA,
                const QString &toolTipA, PInput::Action actionB, PInput::Action postB, const QIcon &iconB,
                const QString &toolTipB);
    ~PToolButton() override;

    // The action a click posts now.
    int postedAction() const { return postNow; }

public slots:
    void onClicked();
    void onInputAction(PInput::Action action);

private:
    void takeState(bool stateA);

    PContext *context;
    int actionA;
    int postA;
    int actionB;
    int postB;
    int postNow;
    QIcon iconA;
    QIcon iconB;
    QString toolTipA;
    QString toolTipB;
};
