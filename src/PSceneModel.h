// The program's model of the loaded scene: the tree of scene nodes rebuilt from the engine,
// the camera nodes, the maps from engine ids to nodes, render-layer names, model sets,
// material assignment and transformations. One instance, owned by the hub; GUI thread.
#pragma once

#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "PNode.h"
#include "engine/PCameraRecord.h"

#include <orv/scene.h>
#include <orv/types.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

class PContext;
class PMaterialTemplate;
class PNode;
class PUndo;
class orvRT_api;
struct orvGroup_item;
struct orvRT_pick;
struct orvRT_render_job;
struct orvScene;

// Turns a wildcard pattern ("*" any run, "/" included; "?" one character; "[...]" a set)
// into an anchored, case-insensitive expression. An unterminated "[" stands for itself.
QRegularExpression PWildcardExpression(const QString &pattern);

class PSceneModel : public QObject
{
    Q_OBJECT
public:
    explicit PSceneModel(PContext *hub);
    ~PSceneModel() override;

    // The render API whose engine scene this model mirrors.
    void setRenderApi(orvRT_api *api) { renderApi = api; }
    orvRT_api *api() const { return renderApi; }
    PContext *context() const { return hub; }
    PUndo *undoStack() const;

    // ---- life cycle
    // Starts over from the engine scene of the current render API; selection, timeline
    // entries and the undo history refer to the old nodes and go with them.
    void rebuild();
    void setupSceneGeometry();
    void clearNodes();
    bool isEmpty() const { return triangleTotal == 0; }
    bool save(const char *utf8Path);
    // Renders a final image; the scene file's folder is searched for its textures.
    bool renderImage(orvRT_render_job *job);
    bool setAnimationTime(float seconds);
    void dump() const;

    // ---- lookup and picking
    PNode *nodeByObjectId(int objectId);
    PNode *nodeByGroupId(int itemId);
    PNode *nodeByEngineObjectId(int objectId);
    bool pick(int x, int y, orvRT_pick &record);
    bool pickPoint(int x, int y, int &objectId, int &materialId, double *hitPoint);
    PNode *nodeAtPixel(int x, int y);

    // ---- objects
    // Selects the model (the nearest node marked as one) that holds the object.
    void selectObject(int objectId);
    void hideObject(int objectId);
    void selectByMaterial(int materialId);
    // Every selected node, in selection order, all in one undo step.
    void hideSelected();
    void deleteSelected();
    // Copies groups and objects in the engine and rebuilds the tree; unless materials are
    // shared, every copy gets materials of its own.
    void duplicateNodes(const std::vector<PNode *> &nodes, bool shareMaterials);
    // A square of the real-time ground size around the origin, at height 0.
    void addGroundPlane();
    void deleteObject(int objectId);

    // ---- model sets
    QString modelSetName() const { return QString::fromUtf8(currentModelSet); }
    void collectModelSets(std::set<QString> &sets) const;
    void setModelSet(const char *utf8);
    void showAllModelSets();

    // ---- render layers
    int addRenderLayer(const QString &layerName);
    bool renameRenderLayer(int index, const QString &layerName);
    bool removeRenderLayer(int index);
    void setRenderLayerNames(const QStringList &names);
    QStringList renderLayerNames() const;
    // For -1: whether any part is on a layer at all.
    bool anyNodeUses(int layer) const;

    // ---- cameras
    PNode *activeCameraNode() const { return activeCamera; }
    PNode *freeCameraNode() const;
    PNode *makeCameraNode(PNode *parent, orvGroup_item *cameraItem);
    void rebuildCameraList(int ignored = 0);
    void setActiveCameraNode(PNode *node, bool loadView);
    PNode *saveViewAsCamera(const char *utf8Name);
    bool saveActiveCameraAs();
    void setActiveCameraLocked(bool on);
    void setActiveCameraOwnEnvironment(int own);
    bool cameraEditing() const { return cameraEdit; }
    // Sends a record to the active camera; a locked camera takes it only in edit mode, which
    // also stores it in the named camera.
    void setCamera(const PCameraRecord &record);
    void editCamera(bool on, bool notify);
    // Brings the view back to the active camera's stored view.
    void reactivateActiveCamera();

    // ---- transformations
    bool nodeMatrices(PNode *node, orvMatrix &world, orvMatrix &local);
    bool nodeTransformParts(PNode *node, orvVector &scale, orvVector &rotation, orvVector &translation,
                            float &uniform);
    bool setNodeTransform(PNode *node, const orvVector &scale, const double rotation[3],
                          const orvVector &translation, float uniform);
    void setNodeMatrices(PNode *node, const orvMatrix &world, const orvMatrix &local);
    bool transformNode(PNode *node, const orvMatrix &m, bool fast);
    void resetNodeTransforms(const std::vector<PNode *> &nodes);
    bool moveNodesToGround(const std::vector<PNode *> &nodes, bool drop, bool centre);
    void applyTransform(PNode *node, const orvMatrix &m, bool push, bool fast);
    void nodeCenter(PNode *node, orvVector &centre);
    // Places the node of an engine object (through its instance, as nodeByEngineObjectId)
    // at the world matrix with no local transform of its own.
    bool moveObjectToGround(int objectId, const orvMatrix &world);
    // The engine object's bounds; the second through its nearest instance owner. False when
    // the engine has no such object.
    bool objectBounds(int objectId, orvVector &min, orvVector &max);
    bool objectBoundsOfOwner(int objectId, orvVector &min, orvVector &max);

    // ---- materials
    PNode *assignMaterial(int materialId, int objectId, bool copy, bool mark, bool recordUndo, bool allUsers);
    int callApiSlot80(int materialId, int mode);
    bool replaceMaterial(int oldId, int newId, bool recordUndo);
    void collectUsedMaterials(std::set<int> &ids) const;
    bool materialNameUsed(const char *utf8) const;
    // Every live object node with an object id that uses the material.
    void collectNodesByKind(std::vector<PNode *> &out, int materialId);
    // (material name, node name) of every live object node with a material.
    void applyToAll(std::set<std::pair<QString, QString>> &pairs) const;
    // Every subtree whose root uses one of the listed materials gets the material on all
    // its objects, in one undo step.
    void applyInUndoGroup(int materialId, const std::vector<int> &ids);
    // Returns the candidate number, or -1 (and the last candidate in `output`) when 4095
    // numbered names are taken.
    static int uniqueMaterialName(orvScene *scene, const char *source, QByteArray &output);
    // Gives the parts below start (null: the root) the template's materials, one copy of
    // each target material per call, shared by every part that maps to it.
    void applyMaterialMapping(PNode *start, const PMaterialTemplate &materialTemplate, bool oneUndoGroup);
    // A copy of the material, assigned to every user of the object's material.
    PNode *assignClonedMaterial(int materialId, int objectId, bool mark, bool recordUndo);

    // ---- animations
    int nextAnimationId();
    bool copyAnimationToClipboard(PNode *node);
    PNode *clipboardAnimation() { return clipboardValid ? &clipboard : nullptr; }
    bool clipboardAnimationFlags(bool &cameraKind, bool &objectKind) const;
    PNode *pasteAnimation(PNode *target, bool link, bool keepName);
    int installerCount(const char *installer) const;
    // Linked animations (one id) are copied together; the copies of a group share a new id.
    void duplicateAnimations(const std::vector<PNode *> &nodes, std::vector<PNode *> *output);
    void mirrorAnimations(const std::vector<PNode *> &nodes, std::vector<PNode *> *output);
    // The turntable export's hidden animations: "__vro__" turns the scene, "__vrc__" the
    // active camera; every other animation waits meanwhile.
    bool setVrAnimation(int hframes, int vframes, float objectBegin, float objectEnd, float cameraBegin,
                        float cameraEnd);
    bool hideVrHelperNodes();
    // Items the program makes for the engine's lists (camera animations): kept for the run.
    orvGroup_item *makeItem();
    void nodesWithAnimationId(std::vector<PNode *> &out, int id, bool includeDeleted);
    void noteAnimationId(int id);
    void countInstaller(const char *installer);

    // The tree: after a rebuild exactly one top node, the root group.
    std::vector<PNode *> topNodes;
    std::vector<PNode *> cameraNodes;
    int turntableCount = 0, rotationCount = 0, translationCount = 0, orbitCount = 0, dollyCount = 0;
    bool rebuilding = false;
    bool turntableAnimationMode = false;
    float animationTime = 0.0f;
    int triangleTotal = 0;
    int objectCount = 0;
    int animationNodeCount = 0;
    std::map<int, PNode *> nodesByObjectId;
    std::map<int, PNode *> nodesByItemId;
    int nextId = 1;
    std::set<int> animationIds;
    QByteArray currentModelSet;
    // The engine's record of material replacements: what was assigned in place of what.
    std::vector<QByteArray> mappingTargetNames;
    std::vector<QByteArray> mappingSourceNames;

private:
    struct MappingRun;
    int matchMapping(const MappingRun &run, PNode *node) const;
    void applyMappingTo(MappingRun &run, PNode *node, int inherited);
    PNode *root() const { return topNodes.empty() ? nullptr : topNodes.front(); }

    PContext *hub;
    orvRT_api *renderApi = nullptr;
    PNode *activeCamera = nullptr;
    bool cameraEdit = false;
    // The camera context's lock while the user edits a camera, given back afterwards.
    bool lockBeforeEdit = false;
    // The UTF-8 copies behind the render-layer names given to the engine last, and the
    // array of pointers to them that the engine keeps.
    std::vector<QByteArray> layerNameBytes;
    std::vector<char *> layerNamePointers;
    PNode clipboard;
    bool clipboardValid = false;
    std::vector<std::unique_ptr<orvGroup_item>> madeItems;
};
