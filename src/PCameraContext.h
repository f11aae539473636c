// The camera that the real-time view shows: a committed transform and a drag transform over
// a local frame, orbit angles, lens and depth of field. Mouse drags, the 3D mouse, the wheel,
// the camera page and the standard views all end in a new camera record for the engine.
// Owned by the hub; GUI thread only.
#pragma once

#include "engine/PCameraRecord.h"

#include <QObject>
#include <QString>

#include <orv/types.h>

class PContext;
class PNode;
class orvRT_api;

class PCameraContext : public QObject
{
    Q_OBJECT
public:
    explicit PCameraContext(PContext *hub);

    // ---- readers
    orvVector position() const;
    orvVector direction() const;
    orvVector up() const;
    bool isLocked() const { return (cameraRecord.flags & P_CAMERA_LOCKED) != 0; }
    bool isViewset() const { return (cameraRecord.flags & P_CAMERA_OWN_ENVIRONMENT) != 0; }
    bool isOrthographic() const { return cameraRecord.orthographic != 0; }
    float distance() const { return orbitDistance; }
    float azimuth() const { return azimuthDeg; }
    float inclination() const { return inclinationDeg; }
    float roll() const { return twistDeg; }
    float fov() const { return fieldOfView; }
    float focusDistance() const { return focus; }
    float fStop() const { return fstop; }
    bool dofEnabled() const { return dof; }
    bool stayAboveGround() const { return aboveGround; }
    float focalLength() const;
    const PCameraRecord &record() const { return cameraRecord; }
    orvVector target() const { return orbitTarget; }
    bool isDragging() const { return dragging; }
    bool modified = false;

    // ---- setters that rebuild the record
    void setAzimuth(float degrees);
    void setInclination(float degrees);
    void setRoll(float degrees);
    void setOrthographic(bool on);
    void setFov(float degrees);
    void setFocalLength(float millimetres);
    void setPosition(const orvVector &world);
    void setDirection(const orvVector &world);
    void setUp(const orvVector &world);
    // These record a "Depth of Field" undo step whatever the configuration says.
    void setDofEnabled(bool on);
    void setFocusDistance(float distance);
    void setFStop(float value);

    void setLocked(bool on);
    void setViewset(bool on);
    void setStayAboveGround(bool on);
    void setRotationSteps(bool stepped, bool stayAbove, int verticalCount, int horizontalCount);
    void setTarget(double x, double y, double z);
    void setTargetAtPixel(int x, int y);
    // Orbits about the centre of the node's bounds; a node without bounds changes nothing.
    void lookAtNode(PNode *node);
    void focusAtPixel(int x, int y);
    // Looks at the box's centre from far enough along the view that the whole box shows.
    void fitBox(const orvVector &min, const orvVector &max, bool activateRecord);
    // A framed box reaches at most this fraction of the way from the view's centre to its
    // edges, inverted: a margin around the model.
    static constexpr double framingMargin = 1.1;
    void setDistance(float distance, bool force);
    void zoom(int steps);
    void setFocalLengthKeepFraming(float millimetres);
    void setStandardView(int view);

    // ---- navigation: mode 1 orbit, 2 pan, 3 dolly, 4 zoom
    void beginDrag(int x, int y);
    void mouseMove(int x, int y, int mode);
    void endDrag();
    void navigate(float rotX, float rotY, float rotZ, float transX, float transY, float transZ);
    void setReferenceSize(int width, int height);

    void setRecord(const PCameraRecord &record);
    void applyToScene();
    void saveState();
    void restoreState();
    void useCamera(const QString &name);
    // Makes the named engine camera the active one and reads its record into the context,
    // without sending it back or announcing it.
    void loadCamera(const QString &name);
    void saveCameraAs(const QString &name);
    void emitCameraListUpdated() { emit cameraListUpdated(); }
    void reset();
    void apply(bool push);

signals:
    void cameraUpdated();
    void cameraListUpdated();
    void newCamera();
    void editCamera(PNode *node);
    void enableDOF(bool on);

public slots:
    void new_scene();

private:
    orvRT_api *api() const;
    bool renderingPaused() const;
    bool sceneReady() const;
    bool sceneBox(orvVector &min, orvVector &max) const;
    void sendToScene(const PCameraRecord &record);
    void activate(const PCameraRecord &record);
    void engineCamera(PCameraRecord &out) const;
    void pushDepthOfFieldUndo();
    void resynchronise();
    void updateAnglesFromRecord();
    void updateFromAngles();
    void moveToDistance(double newDistance);
    // How far along the view direction d from the box's centre the camera must be for the
    // whole box to show within the framing margin, the camera lying beside the axis through
    // the centre by the offsets along its right r and up u.
    double framingDistance(const orvVector &min, const orvVector &max, const orvVector &d, const orvVector &r,
                           const orvVector &u, double besideX, double besideY) const;
    orvMatrix frame() const { return committed * dragged; }
    orvVector toLocal(const orvVector &world, bool isPoint) const;

    PContext *hub;
    PCameraRecord cameraRecord{};
    PCameraRecord savedRecord{};
    PCameraRecord lastSentRecord{};
    bool engineCameraKnown = false;
    bool savedAboveGround = false;

    orvMatrix committed, dragged; // T and D
    orvVector localPosition{0.0, 0.0, 0.0};
    orvVector localDirection{0.0, 0.0, -1.0};
    orvVector localRight{1.0, 0.0, 0.0};
    orvVector localUp{0.0, 1.0, 0.0};
    orvVector orbitTarget{0.0, 0.0, 0.0};

    float inclinationDeg = 0.0f;
    float azimuthDeg = 0.0f;
    float orbitDistance = 1.0f;
    float twistDeg = 0.0f;
    float fieldOfView = 45.0f;
    float focus = 5.0f;
    float fstop = 1.0f;
    bool dof = false;
    bool aboveGround = false;
    bool stepped = false;
    int verticalSteps = 0;
    int horizontalSteps = 0;
    float verticalFraction = 1.0f;
    float horizontalFraction = 1.0f;

    bool dragging = false;
    bool firstMovePending = false;
    int anchorX = 0, anchorY = 0;
    float dragStartInclination = 0.0f; // radians
    float dragStartFocal = 0.0f;

    int referenceWidth = 1024, referenceHeight = 768;
    float fx, fy, ax, ay;
    bool anglesChanged = false;
};