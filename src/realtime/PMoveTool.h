// The move tool of the real-time view: translates, rotates and scales scene nodes, and
// positions texture and label slots, by dragging a handle set (the gizmo) drawn over the
// view. Each drag is one undo step. Owned by the hub; GUI thread only, drawing and picking
// in the view's GL context.
#pragma once

#include <QObject>
#include <QPoint>

#include <orv/types.h>

#include <vector>

class PContext;
class PNode;
class orvRT_api;
struct orvObject;
struct orvScene;

class PMoveTool : public QObject
{
    Q_OBJECT
public:
    enum Mode { Inactive = 0, Translate, Rotate, Scale, Position };
    // Also the GL selection names of the handles.
    enum Handle {
        NoHandle = 0,
        XArrow = 1,
        YArrow = 2,
        ZArrow = 3,
        XRing = 4,
        YRing = 5,
        ZRing = 6,
        XStick = 7,
        YStick = 8,
        ZStick = 9,
        CentreCube = 10,
        PlaneDisc = 11,
        TextureDrag = 12,
    };

    explicit PMoveTool(PContext *hub);
    ~PMoveTool() override;

    // ---- starting and ending
    void moveSelection(bool scale = false);
    void startAtPick(QPoint point);
    void moveTexture(int objectId, int slot, bool allSlots);
    // Ends the tool: no mode, no handle, nothing selected. Whatever replaces or rebuilds the
    // nodes it moves calls this first.
    void close();
    void cancel();

    // ---- the control panel
    void setTranslateMode();
    void setRotateMode();
    void setScaleMode();
    void setPositionMode();
    void setGlobalAxes(bool global);
    void snapToGround();
    void updateFrame();
    void refresh();

    // ---- the overlay
    void initGL();
    void setViewportSize(int width, int height);
    int drawGizmo(bool pick, int x, int y, bool draw);
    bool mousePress(QPoint point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool mouseMove(QPoint point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool mouseRelease(QPoint point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

    // The press once a handle is known (picked by mousePress through GL); true when a drag
    // starts.
    bool beginDrag(int pickedHandle, QPoint point);

    // ---- drag maths, through the engine's primary rays
    orvVector dragDelta(QPoint point);
    void dragTranslate(QPoint point);
    bool dragRotate(QPoint point, Qt::KeyboardModifiers modifiers);
    void dragScale(QPoint point);
    void dragTo(QPoint point, Qt::KeyboardModifiers modifiers, bool fast);
    void applyDelta(bool fast);

    // Angles snap to multiples of 15 degrees, each step centred on its multiple.
    static double snapAngle(double degrees);
    // The factor of a stick drag of d world units: grows with |d|, inverts for negative d,
    // never reaches 0.
    static double stickFactor(double d, bool shrink);
    // The part of a translation the handle lets through.
    static orvVector constrainTranslation(int handle, const orvVector &d);

    int mode = Inactive;
    int handle = NoHandle; // the gizmo part being dragged, 0 for none

    // Read by the overlay, the control and the tests.
    PNode *node = nullptr;
    std::vector<PNode *> nodes;
    bool multi = false;
    bool globalAxes = false;
    bool textureMode = false;
    bool allSlots = false;
    bool startedByPick = false;
    bool undoPending = false;
    bool centrePixelValid = false;
    int slot = 0;
    int projectionKind = 0;
    int objectId = -1;
    int viewWidth = 0;
    int viewHeight = 0;
    int centrePixel[2] = {0, 0};
    float cameraDistance = 0.0f;
    float axisNormaliser = 1.0f;
    float textureScale = 1.0f;
    float angles[3] = {0.0f, 0.0f, 0.0f};
    float viewToCentre[3] = {0.0f, 0.0f, 0.0f};
    double worldCentre[3] = {0.0, 0.0, 0.0};
    double localCentre[3] = {0.0, 0.0, 0.0};
    QPoint pressPoint;
    orvMatrix baseMatrix, localMatrix;
    std::vector<orvMatrix> currentWorld, currentLocal;
    std::vector<orvMatrix> savedWorld, savedLocal;
    orvMatrix textureMatrix, textureMatrixCopy;
    orvMatrix delta, lastApplied;
    orvMatrix gizmoFrame, pressFrame, conjugate, conjugateInverse;

public slots:
    void new_scene();

private:
    void startSingle();
    void startMulti();
    void computeCentre();
    void setGizmoFrame(orvMatrix frame);
    void updateControl();
    void pushUndo();
    bool pickTexturePosition(int x, int y);
    bool placementMatrix(orvScene *scene, orvMatrix &out, orvObject **root = nullptr) const;
    void readTextureSlot();
    void writeTextureSlot(const orvMatrix &t);
    void drawHandles(int active);
    void drawTexturePreview();
    void buildLists();
    orvRT_api *api() const;
    orvScene *scene() const;

    PContext *hub;
    unsigned arrowList = 0, ringList = 0, stickList = 0, discFillList = 0, discOutlineList = 0;
};
