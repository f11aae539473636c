/*
 * Lets the action bus, not the click, decide which face the button shows. A click triggers postNow
 * and changes nothing here; icon, tool tip and the next action to post change together in
 * takeState once onInputAction hears actionA or actionB. The button starts in state A, and without
 * a context or bus its clicks do nothing.
 */
#include "PToolButton.h"

#include "PContext.h"

namespace {
PInputContext *busOf(PContext *context)
{
    return context ? context->inputContext : nullptr;
}
} // namespace

PToolButton::PToolButton(PContext *context, PInput::Action actionA, PInput::Action postA, const QIcon &iconA,
                         const QString &toolTipA, PInput::Action actionB, PInput::Action postB, const QIcon &iconB,
                         const QString &toolTipB)
    : QToolButton(nullptr), context(context), actionA(actionA), postA(postA), actionB(actionB), postB(postB),
      postNow(postA), iconA(iconA), iconB(iconB), toolTipA(toolTipA), toolTipB(toolTipB)
{
    if (PInputContext *bus = busOf(context)) {
        bus->connectAction(actionA, this, "onInputAction");
        bus->connectAction(actionB, this, "onInputAction");
    }
    takeState(true);
    connect(this, &QToolButton::clicked, this, &PToolButton::onClicked);
}

PToolButton::~PToolButton()
{
    // The registrations end with the button, not when the bus next notices it is gone.
    if (PInputContext *bus = busOf(context)) {
        // These calls mirror the constructor's connectAction calls: same actions, same receiver,
        // same slot name.
        bus->disconnectAction(actionA, this, "onInputAction");
        bus->disconnectAction(actionB, this, "onInputAction");
    }
}

void PToolButton::takeState(bool stateA)
{
    setIcon(stateA ? iconA : iconB);
    setToolTip(stateA ? toolTipA : toolTipB);
    postNow = stateA ? postA : postB;
}

void PToolButton::onInputAction(PInput::Action action)
{
    // Other actions leave the state as it is. If both actions were the same, state A would win.
    if (action == actionA)
        takeState(true);
    else if (action == actionB)
        takeState(false);
}

void PToolButton::onClicked()
{
    if (PInputContext *bus = busOf(context))
        bus->trigger(postNow);
}
