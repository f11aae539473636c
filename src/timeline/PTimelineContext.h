// The timeline's controller: the animations of the scene, the current time and playback.
// Lives until the program ends; follows the play, stop and animation-removal actions.
#pragma once

#include <QObject>

#include <vector>

class PContext;
class PNode_animation;

class PTimelineContext : public QObject
{
    Q_OBJECT
public:
    explicit PTimelineContext(PContext *hub);

    // The timeline's entries; a null node is ignored, a node is entered once.
    void addAnimation(PNode_animation *node);
    // With announce, posts AnimationDeleted with the node.
    void removeAnimation(PNode_animation *node, bool announce);
    void clear();
    const std::vector<PNode_animation *> &animations() const { return entries; }

private:
    PContext *hub;
    std::vector<PNode_animation *> entries;
};
