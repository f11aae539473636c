// The undo stack of edits: typed elements, one edit each, grouped into steps. Every edit
// records how to restore the state before it; consecutive edits of the same kind merge so
// that a drag or a slider movement undoes in one step. GUI thread only.
#pragma once

#include "engine/PCameraRecord.h"
#include "engine/orvRT_api.h"

#include <QObject>

#include <cstdint>
#include <deque>

class PContext;
class PNode;
struct orvAnimation;
struct orvRT_param_list;
struct orvRT_param_tree;

// A plain record; the payload fields that matter depend on the type. The element owns its
// heap copies (`path`, `name`, `material`, `snapshot`); PUndo frees them once, when the
// element is applied, dropped, cleared or left in the scratch element. Nodes and engine
// animation records are referred to, not owned.
class PUndo_elem
{
public:
    std::int32_t type = 0;
    std::int32_t group = -1;
    std::int32_t width = 0, height = 0; // type 1: the render resolution before
    orvRT_settings settings{}; // type 2: only the fields named by mask hold the old values
    std::int32_t mask = 0;     // type 2
    char *path = nullptr;      // types 3, 4: the previous image, UTF-8, heap copy (qstrdup)
    PCameraRecord camera{};    // types 5, 30: the active camera before
    // Types 6-9, 14-17, 22, 23, 27-29, 31, 32: the node the edit changed.
    PNode *node = nullptr;
    // Type 10: the edited material as last committed; type 24: the animation's parameters.
    orvRT_param_tree *material = nullptr;
    orvRT_param_list *snapshot = nullptr;
    std::int32_t materialId = -1; // types 12, 14: the previous material
    std::int32_t objectId = -1;   // types 12, 20
    std::int32_t layer = 0;       // type 20: the previous render layer
    orvMatrix world, local;       // types 15, 16: the node's matrices before
    char *name = nullptr;         // type 17: the previous name, UTF-8, heap copy (qstrdup)
    float rotation = 0.0f;     // type 21: the environment rotation before, degrees
    orvAnimation *animation = nullptr; // types 25, 26
    float seconds = 0.0f;      // types 25 (duration), 26 (start time)
    // Types 27-29: the transformation page's values before.
    double rotate[3] = {0.0, 0.0, 0.0}; // degrees
    double translate[3] = {0.0, 0.0, 0.0};
    double scale[3] = {1.0, 1.0, 1.0};
    float factor = 1.0f;
    // Type 32: the previous parent and the child the node followed there (null: the first).
    PNode *parent = nullptr;
    PNode *after = nullptr;
};

class PUndo : public QObject
{
    Q_OBJECT
public:
    enum Type {
        ResolutionChange = 1,
        SettingsChange = 2,
        NewEnvironment = 3,
        NewBackplate = 4,
        CameraChange = 5,
        NodeDelete = 6,
        NodeUndelete = 7,
        NodeHide = 8,
        NodeShow = 9,
        MaterialChange = 10,
        MaterialAssign = 12,
        NodeMaterialAssign = 14,
        MoveModel = 15,
        ResetTransform = 16,
        Rename = 17,
        RenderLayerChange = 20,
        EnvironmentTransformation = 21,
        AddAnimation = 22,
        PasteAnimation = 23,
        AnimationParameters = 24,
        AnimationDuration = 25,
        AnimationStart = 26,
        Rotate = 27,
        Translate = 28,
        Scale = 29,
        DepthOfField = 30,
        NewGroup = 31,
        ReorganizeTree = 32
    };
    static constexpr int maxElements = 10000;

    explicit PUndo(PContext *hub);
    ~PUndo() override;

    // The element to fill at once. When nothing is recorded (locked, or merged into the top
    // element) this is a scratch element whose contents are never read. `node` matters for
    // the edits of one node that merge (17, 27-29).
    PUndo_elem *push(int type, int mask, PNode *node);
    int beginGroup();
    int endGroup();
    void undo();
    void clear();
    int topType() const;
    QString topText() const;
    int size() const { return int(stack.size()); }
    // The newest recorded element, null when the stack is empty.
    const PUndo_elem *top() const { return stack.empty() ? nullptr : &stack.back(); }
    static QString typeName(int type);

    bool groupFreeze = false;
    int groupId() const { return currentGroup; }
    int depth() const { return groupDepth; }
    bool isLocked() const { return locked; }
    // While locked nothing is recorded: for edits that restore a recorded state by hand.
    void setLocked(bool on) { locked = on; }
    // Takes the newest element of the type off the stack, wherever it stands; returns its
    // node, or null when there is no such element.
    PNode *takeNewest(int type);

private:
    bool mergesWithTop(int type, int mask, const PNode *node) const;
    void apply(PUndo_elem &element);
    void reassignMaterial(PUndo_elem &element);
    void applyNodeEdit(PUndo_elem &element);
    static void restorePlace(PUndo_elem &element);
    static void release(PUndo_elem &element);

    PContext *hub;
    std::deque<PUndo_elem> stack; // back is the top
    bool locked = false;
    int currentGroup = -1;
    int nextGroup = 1;
    int groupDepth = 0;
    PUndo_elem scratch;
};
