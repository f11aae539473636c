// The timeline over a real scene: a local render API started on a scene with four object
// animations (two of them linked copies) and two cameras with an animation each, and
// lookups of the animation nodes and their bars.
#pragma once

#include "../scenemodel/scene_fixture.h"
#include "timeline/PTimeline.h"
#include "timeline/PTimelineContext.h"

struct TimelineFixture : SceneFixture {
    PTimelineContext *timeline = nullptr;

    bool start()
    {
        if (!SceneFixture::start("../timeline/timeline.bip"))
            return false;
        timeline = hub->timelineContext;
        orvCamera *front = orv_camera_get(scene(), "Front");
        if (!timeline || !front)
            return false;
        front->flags |= ORV_CAMERA_ACTIVE;
        return reset();
    }

    // The scene as the file has it: the tree built again and every animation back at its
    // time. True when every bar the tests use is there.
    bool reset()
    {
        model->rebuild();
        const struct {
            const char *owner;
            float start, duration;
        } times[] = {{"Door", 1, 2}, {"Lid", 0, 1}, {"Left", 0, 1}, {"Right", 0, 1}, {"Front", 0, 1}, {"Back", 0, 3}};
        for (const auto &t : times) {
            PNode_animation *a = animation(t.owner);
            if (!a)
                return false;
            a->setAnimationStart(t.start);
            a->setAnimationDuration(t.duration);
            a->hide = false;
        }
        return bar("Door") && bar("Lid") && bar("Left") && bar("Front");
    }

    // The animation node below the object or camera of that name.
    PNode_animation *animation(const char *owner) const
    {
        PNode *n = node(owner);
        if (!n)
            for (PNode *c : model->cameraNodes)
                if (c->name == QLatin1String(owner))
                    n = c;
        if (!n)
            return nullptr;
        for (PNode *child : n->children)
            if (child->kind == PNode::Animation)
                return static_cast<PNode_animation *>(child);
        return nullptr;
    }

    PAnimationTimeline *bar(const char *owner) const { return timeline->itemOf(animation(owner)); }
};
