#include "timeline/PTimelineContext.h"

#include "PContext.h"
#include "PInputContext.h"

PTimelineContext::PTimelineContext(PContext *hub) : QObject(nullptr), hub(hub)
{
    if (hub && hub->inputContext) {
        hub->inputContext->connectAction(PInput::PlayRequested, this, "onPlaybackAction");
        hub->inputContext->connectAction(PInput::StopRequested, this, "onPlaybackAction");
        hub->inputContext->connectAction(PInput::AnimationDeleted, this, "onAnimationDeleted");
        hub->inputContext->connectAction(PInput::AnimationRemoved, this, "onAnimationDeleted");
    }
}
