// The undo stack of edits: typed elements, one edit each, grouped into steps. Every edit
// records how to restore the state before it; consecutive edits of the same kind merge so
// that a drag or a slider movement undoes in one step. GUI thread only.
#pragma once

#include "engine/orvRT_api.h"

#include <QObject>

#include <cstdint>
#include <deque>

class PContext;
class PNode;

// A plain record; the payload fields that matter depend on the type. The element owns
// `path` (types 3 and 4); PUndo frees it when the element is applied, dropped or cleared.
class PUndo_elem
{
public:
    std::int32_t type = 0;
    std::int32_t group = -1;
    orvRT_settings settings{}; // type 2: only the fields named by mask hold the old values
    std::int32_t mask = 0;     // type 2
    char *path = nullptr;      // types 3, 4: the previous image, UTF-8, heap copy (qstrdup)
    float rotation = 0.0f;     // type 21: the environment rotation before, degrees
    PNode *node = nullptr;     // types 6 to 9, 14 to 17, 20, 31
    std::int32_t materialId = -1; // types 12, 14: the material before
    std::int32_t objectId = -1;   // types 12, 20
    std::int32_t layer = -1;      // type 20: the render layer before
    orvMatrix world, local;       // types 15, 16: the matrices before
};

class PUndo : public QObject
{
    Q_OBJECT
public:
    enum Type {
        SettingsChange = 2,
        NewEnvironment = 3,
        NewBackplate = 4,
        NodeDelete = 6,
        NodeUndelete = 7,
        NodeHide = 8,
        NodeShow = 9,
        MaterialAssign = 12,
        NodeMaterialAssign = 14,
        MoveModel = 15,
        ResetTransform = 16,
        Rename = 17,
        RenderLayerChange = 20,
        EnvironmentTransformation = 21,
        AddAnimation = 22,
        PasteAnimation = 23,
        NewGroup = 31
    };
    static constexpr int maxElements = 10000;

    explicit PUndo(PContext *hub);
    ~PUndo() override;

    // The element to fill at once. When nothing is recorded (locked, or merged into the top
    // element) this is a scratch element whose contents are never read.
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

private:
    bool mergesWithTop(int type, int mask, const PNode *node) const;
    void apply(PUndo_elem &element);
    static void release(PUndo_elem &element);

    PContext *hub;
    std::deque<PUndo_elem> stack; // back is the top
    bool locked = false;
    int currentGroup = -1;
    int nextGroup = 1;
    int groupDepth = 0;
    PUndo_elem scratch;
};
