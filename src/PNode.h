// The nodes of the scene tree: the program's mirror of the engine's groups, objects,
// instances, lights, cameras and animations. The scene model builds them from the engine;
// the project window, picking, the selection, the timeline and undo point into them.
#pragma once

#include <QString>

#include <orv/types.h>

#include <set>
#include <utility>
#include <vector>

class PContext;
class PSceneModel;
class PSceneTreeWidgetItem;
class PUndo;
class orvRT_api;
struct orvGroup;
struct orvGroup_item;
struct orvObject;
struct orvAnimation;
struct orvScene;

class PNode
{
public:
    enum Kind { Animation = 0, Group = 1, Object = 2, Accel = 3, Instance = 4, Camera = 5, Light = 6 };

    // The model gives the nodes its render API, its id maps and its undo stack.
    explicit PNode(PSceneModel *model = nullptr);
    PNode(const PNode &) = delete;
    PNode &operator=(const PNode &) = delete;
    virtual ~PNode();

    std::vector<PNode *> children;
    bool selected = false;
    bool hide = false;
    bool del = false;
    int objid = -1;
    int mat_id = -1;
    QString name;
    PSceneTreeWidgetItem *treeItem = nullptr;
    orvGroup_item *item = nullptr;
    PNode *parent = nullptr;
    orvMatrix world;
    orvMatrix base;
    orvMatrix local;
    int kind = -1;
    bool collapseLocked = false;
    bool merged = false;
    bool shown = true;
    bool model = false;
    bool mergedGroup = false;
    bool fromObject = false;
    bool singleMaterial = false;
    bool expanded = false;
    bool materialPart = false;

    PSceneModel *sceneModel = nullptr;
    // The engine group of a group node (the root group has no item of its own).
    orvGroup *groupRecord = nullptr;

    // ---- tree building
    void buildFromGroup(orvScene *scene, orvGroup *group, int objectId, int depth, bool parentCollapseLock);
    void buildFromObject(orvScene *scene, orvGroup_item *walked, orvObject *object, int depth, bool instanceMember);
    void mergeParts(int depth);
    void registerIds();
    void appendChild(PNode *node) { children.push_back(node); }

    // ---- accessors
    const char *materialName() const;
    int iconKind() const;
    void animationFlags(bool &cameraKind, bool &objectKind) const;
    PNode *transformOwner();
    const char *groupSourceFile() const;
    const char *modelSetName() const;
    void setModelSetName(const char *utf8);
    bool isExpanded() const { return expanded; }
    void setExpanded(bool on);
    void setEngineFlag0(bool on);
    bool pivotPoint(orvVector &out) const;
    PNode *findByName(const QString &text);
    int visibleIndex() const;
    bool boundingBox(orvVector &min, orvVector &max) const;
    int countObjects(int &count) const;
    void dump(int indent, bool thisNodeOnly) const;
    // The engine group behind a group node, the object behind an object, accel or
    // instance node; null otherwise.
    orvGroup *engineGroup() const;
    orvObject *engineObject() const;

    orvAnimation *engineAnimation() const;
    const char *animationInstallerName() const;
    int animationId() const;
    void setAnimationId(int id);
    const char *animationText() const;
    void setAnimationText(const QString &text);
    float animationStart() const;
    void setAnimationStart(float seconds);
    float animationDuration() const;
    void setAnimationDuration(float seconds);
    PNode *addAnimationNode(orvGroup_item *animationItem);
    PNode *createAnimation(const char *installer, const char *animationName, bool recordUndo, bool pause);
    PNode *copyAnimation(PNode *target, PNode *source, bool link, bool mirror, int forcedId, bool keepName);
    PNode *duplicateCopy(int id);
    PNode *mirrorCopy(float spanStart, float spanEnd, int id);
    void attachCameraAnimation(orvScene *scene, orvGroup_item *animationItem);
    void suspendOtherAnimations();
    void resumeAnimations();
    void collectAnimationsWithId(std::vector<PNode *> &out, int id, bool includeDeleted);

    // ---- visibility and deletion (the field `hide` holds the state; this hides)
    void hideNode();
    void show(bool ancestorsOnly);
    void remove(bool partOfParent);
    void undelete();

    // ---- names and structure
    void setName(const QString &newName);
    void moveTo(PNode *newParent, PNode *after);
    PNode *addGroup(const QString &groupName);
    void relinkChildren(int depth);
    void reloadMatrices(bool thisNodeOnly);
    void postTransformationChanged();

    // ---- materials
    bool setMaterialId(int id, bool recordUndo, bool mark);
    void setMaterialIdUp(int id, bool recordUndo, bool mark);
    // Records the assigned material on the node and its row; `mark` flags it as the user's edit.
    void takeMaterial(int id, orvMaterial *m, bool mark, PContext *hub);
    void assignMaterialToObjects(int id);
    void assignMaterialWhereUsed(int id, const std::vector<int> &ids);
    int refreshMaterialColumns();
    void copyMaterialsPerObject();
    void collectMaterials(std::set<int> &ids) const;
    void collectNodesWithMaterial(std::vector<PNode *> &out, int id);
    void collectMaterialNamePairs(std::set<std::pair<QString, QString>> &pairs) const;
    bool usesMaterialName(const char *utf8) const;
    void replaceMaterialRecursive(int oldId, int newId, bool recordUndo);
    // Gives every material of the subtree the shader type `type` through the hub's material
    // manager; the ids of the materials it changed go into `changed`.
    void changeShaderType(const QString &type, std::set<int> &changed);

    // ---- render layers
    int renderLayer() const;
    void setRenderLayer(int layer);
    void setRenderLayerGrouped(int layer);
    bool usesRenderLayer(int layer) const;
    void removeRenderLayerIndex(int index);

private:
    orvRT_api *api() const;
    orvScene *scene() const;
    PUndo *undoStack() const;
    // Only object nodes that stand for an engine object (not material parts, not merged
    // groups, whose item is the parent's) write the object's id-based engine state.
    bool isEngineObject() const { return kind == Object && !mergedGroup && objid != -1; }
    void setRowMaterialText();
    void setRowHidden(bool hidden);
    void applyRowState(int undoType);
    void setGroupDeleted(bool deleted);
    void setLightDeleted(bool deleted);
    // Sets the deleted state, records it for undo and updates the row.
    void recordDeleted(bool deleted);
};

// An animation node: its own run-time type, so that the timeline and the action bus can
// pass animation nodes as such.
class PNode_animation : public PNode
{
public:
    using PNode::PNode;
};
