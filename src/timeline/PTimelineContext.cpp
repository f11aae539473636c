#include "timeline/PTimelineContext.h"

#include "PContext.h"
#include "PInputContext.h"

#include <algorithm>

PTimelineContext::PTimelineContext(PContext *hub) : QObject(nullptr), hub(hub)
{
    if (hub && hub->inputContext) {
        hub->inputContext->connectAction(PInput::PlayRequested, this, "onPlaybackAction");
        hub->inputContext->connectAction(PInput::StopRequested, this, "onPlaybackAction");
        hub->inputContext->connectAction(PInput::AnimationDeleted, this, "onAnimationDeleted");
        hub->inputContext->connectAction(PInput::AnimationRemoved, this, "onAnimationDeleted");
    }
}

void PTimelineContext::addAnimation(PNode_animation *node)
{
    if (!node || std::find(entries.begin(), entries.end(), node) != entries.end())
        return;
    entries.push_back(node);
}

void PTimelineContext::removeAnimation(PNode_animation *node, bool announce)
{
    entries.erase(std::remove(entries.begin(), entries.end(), node), entries.end());
    if (announce && node && hub && hub->inputContext)
        hub->inputContext->trigger(PInput::AnimationDeleted, node);
}

void PTimelineContext::clear()
{
    entries.clear();
}
