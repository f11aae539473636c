/*
 * Turns edits from controls, mouse, navigation device and stored cameras into one camera record
 * and hands it to the render engine. The working state is a local position, direction and up
 * vector, which frame() carries into the world. Setters change that state and end in apply(),
 * which writes the record, reads the angles back from it and sends it once a scene is ready.
 * resynchronise() goes the other way, from a new record to the working state, and an apply()
 * follows it. A drag runs through beginDrag(), mouseMove() and endDrag(), while navigate() commits
 * its motion at once.
 */
#include "PCameraContext.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"

#include <orv/orvrender.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;
constexpr double degrees = 180.0 / pi;
constexpr double radians = pi / 180.0;
// Keeps a stepped orbit off the poles and off the ground plane.
constexpr double poleMargin = 0.003141592802807437;
const orvVector vertical{0.0, 1.0, 0.0};

orvVector normalised(orvVector v)
{
    v.normalize();
    return v;
}

orvVector fromFloats(const float v[3])
{
    return {double(v[0]), double(v[1]), double(v[2])};
}

void toFloats(const orvVector &v, float out[3])
{
    out[0] = float(v.x);
    out[1] = float(v.y);
    out[2] = float(v.z);
}

double lengthSquared(const orvVector &v)
{
    return v.dot(v);
}

// Shifts an angle by whole turns into -180 to 180, both ends included: 190 becomes -170.
float wrapDegrees(float angle)
{
    while (angle > 180.0f)
        angle -= 360.0f;
    while (angle < -180.0f)
        angle += 360.0f;
    return angle;
}

// The tangent of half the angle is 18 over the focal length: 50 gives about 39.6 degrees, 18 gives
// 90. focalLength() is the inverse and must use the same 18.
double fovFromFocal(double focal)
{
    return 2.0 * std::atan(18.0 / focal) * degrees;
}
} // namespace

PCameraContext::PCameraContext(PContext *hub) : QObject(nullptr), hub(hub)
{
    // The mouse factors are divisions by this size, so they need values before a view reports its
    // own.
    setReferenceSize(1024, 768);
    if (hub)
        connect(hub, &PContext::newScene, this, &PCameraContext::new_scene);
}

// ---- helpers --------------------------------------------------------------------------------

orvRT_api *PCameraContext::api() const
{
    return hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
}

bool PCameraContext::renderingPaused() const
{
    return hub && hub->renderContext && hub->renderContext->paused;
}

bool PCameraContext::sceneReady() const
{
    return hub && hub->renderContext && hub->renderContext->sceneLoaded;
}

// On false, min and max stay as they came in: callers either preset them or test the result.
bool PCameraContext::sceneBox(orvVector &min, orvVector &max) const
{
    orvRT_api *a = api();
    orvScene *scene = a ? a->get_scene() : nullptr;
    if (!scene)
        return false;
    double box[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    // The box is copied out under the scene lock; the checks below work on the copy.
    a->lock_scene();
    const int copied = orv_info(scene, ORV_INFO_SCENE_BOX, box);
    a->unlock_scene();
    if (!copied || box[0] > box[3])
        return false;
    min = {box[0], box[1], box[2]};
    max = {box[3], box[4], box[5]};
    return true;
}

// The engine takes camera commands between two passes, so reading its active camera back
// can give one that is already replaced in its queue: the camera it has, or is about to
// have, is the one last handed to it.
void PCameraContext::engineCamera(PCameraRecord &out) const
{
    if (engineCameraKnown) {
        out = lastSentRecord;
        return;
    }
    // Before a first hand-over, ask the engine for its active camera; with no API or no answer,
    // this object's own record serves.
    orvRT_api *a = api();
    if (!a || !a->get_camera(nullptr, &out))
        out = cameraRecord;
}

// Adds no undo entry and does not ask whether the scene is ready; sendToScene() and apply() look
// after that.
void PCameraContext::activate(const PCameraRecord &record)
{
    if (orvRT_api *a = api()) {
        a->set_active_camera(&record);
        lastSentRecord = record;
        engineCameraKnown = true;
    }
}

// Records the camera before the change when the user wants camera moves undoable, then
// makes the record the engine's active camera.
void PCameraContext::sendToScene(const PCameraRecord &record)
{
    if (!api())
        return;
    // The entry has to be filled before activate() overwrites lastSentRecord with the new camera.
    // A non-null api() already implies that hub is set.
    if (hub->configuration && hub->configuration->undo_camera_movements && hub->undo)
        engineCamera(hub->undo->push(PUndo::CameraChange, -1, nullptr)->camera);
    activate(record);
}

// Does not depend on the undo_camera_movements setting. It must run before apply(), while the last
// sent record still holds the old lens values.
void PCameraContext::pushDepthOfFieldUndo()
{
    if (hub && hub->undo)
        engineCamera(hub->undo->push(PUndo::DepthOfField, -1, nullptr)->camera);
}

// Undoes the frame that apply() puts on, so a world value stored through here comes out of apply()
// unchanged. Positions take the translation, directions do not. If the frame has no inverse, the
// world vector is returned as it is.
orvVector PCameraContext::toLocal(const orvVector &world, bool isPoint) const
{
    orvMatrix inverse;
    if (!frame().get_inverse(inverse))
        return world;
    return isPoint ? inverse.transform_pos(world) : inverse.transform_dir(world);
}

float PCameraContext::focalLength() const
{
    return float(18.0 / std::tan(double(fieldOfView) * radians / 2.0));
}

orvVector PCameraContext::position() const
{
    return fromFloats(cameraRecord.position);
}

orvVector PCameraContext::direction() const
{
    return fromFloats(cameraRecord.direction);
}

orvVector PCameraContext::up() const
{
    return fromFloats(cameraRecord.up);
}

// ---- the record and the model ---------------------------------------------------------------

void PCameraContext::apply(bool push)
{
    // Angles marked as changed win over the vectors and are turned into them first; otherwise the
    // vectors lead and the angles follow below.
    if (anglesChanged) {
        updateFromAngles();
        anglesChanged = false;
    }
    const orvMatrix m = frame();
    toFloats(m.transform_pos(localPosition), cameraRecord.position);
    toFloats(m.transform_dir(localDirection), cameraRecord.direction);
    toFloats(m.transform_dir(localUp), cameraRecord.up);
    cameraRecord.field_of_view = fieldOfView;
    cameraRecord.depth_of_field = dof ? 1 : 0;
    cameraRecord.fstop = fstop;
    cameraRecord.focus_distance = focus;
    cameraRecord.focal_length = focalLength();
    // Has to precede sending, because it also writes target_distance into the record.
    updateAnglesFromRecord();
    // Without a ready scene the record is still brought up to date, but it is not sent and
    // cameraUpdated is not emitted here.
    if (push && sceneReady()) {
        sendToScene(cameraRecord);
        emit cameraUpdated();
    }
}

// Works from the world vectors in the record, so a value given to a setter can come back in
// another form: an azimuth of 270 returns as -90.
void PCameraContext::updateAnglesFromRecord()
{
    const orvVector p = fromFloats(cameraRecord.position);
    const orvVector d = fromFloats(cameraRecord.direction);
    const orvVector u = fromFloats(cameraRecord.up);
    orvVector o = p - orbitTarget;
    // An orthographic camera counts the full length to the orbit point, sideways offset included.
    if (cameraRecord.orthographic) {
        orbitDistance = float(o.length());
        o = -d * double(orbitDistance);
    }

    // Looking down is positive: d.y = -0.5 gives 30 degrees. Straight down or up becomes 89.99 or
    // -89.99, which still leaves updateFromAngles() a usable cross product with the vertical.
    if (std::fabs(d.y) < 1.0)
        inclinationDeg = float(std::asin(-d.y) * degrees);
    else
        inclinationDeg = d.y < 0.0 ? 89.99f : -89.99f;

    // Azimuth 0 looks along +x. A vertical view has no heading and its tiny x and z would give a
    // random one, so y stands in for z: about -90 looking down, 90 looking up.
    const double az = (std::fabs(d.z) <= 1e-10 && std::fabs(d.x) <= 1e-10) ? std::atan2(-d.y, -d.x)
                                                                            : std::atan2(-d.z, -d.x);
    float azimuthNew = wrapDegrees(float(az * degrees + 180.0));
    // The camera page's azimuth field must not jump by 360 while orbiting across the back.
    if (azimuthDeg < -179.9f && azimuthNew > 179.9f)
        azimuthNew -= 360.0f;
    else if (azimuthDeg > 179.9f && azimuthNew < -179.9f)
        azimuthNew += 360.0f;
    // May lie slightly outside -180 to 180: after -179.95, a new 179.95 is stored as -180.05.
    azimuthDeg = azimuthNew;

    // Distance is measured along the view direction, so a pan does not count: a camera at (3, 0,
    // 10) looking along -z, with its orbit point at the origin, is 10 away. A camera sitting on
    // its orbit point keeps the old distance.
    if (lengthSquared(o) > 1e-10) {
        orbitDistance = float(-d.dot(o));
        cameraRecord.target_distance = orbitDistance;
    }

    // The roll is read from the up vector only while it is practically zero; a roll already set is
    // kept. Code that brings in a new up vector and wants its roll must therefore clear twistDeg
    // first.
    if (std::fabs(twistDeg) < 1e-5f) {
        const orvVector n = normalised(d);
        const orvVector r = d.cross(vertical);
        if (lengthSquared(r) > 1e-10) {
            const orvVector rn = normalised(r);
            const orvVector un = normalised(u);
            const orvVector projected = un - n * un.dot(n);
            const double x = projected.dot(rn);
            const double y = projected.dot(rn.cross(n));
            if (std::fabs(x) > 1e-5 || std::fabs(y) > 1e-5) {
                // An upright camera has x = 0 and y = 1, so atan2 gives 90 and the roll is 0; up
                // leaning 10 degrees to the right gives -10. An up vector that points below the
                // horizontal is not taken as a roll.
                const float twistNew = float(std::atan2(y, x) * degrees - 90.0);
                if (std::fabs(twistNew - twistDeg) <= 90.0f)
                    twistDeg = twistNew;
            }
        } else {
            twistDeg = 0.0f;
        }
    }
    twistDeg = wrapDegrees(twistDeg);
}

// Rebuilds the local vectors from azimuth, inclination, roll and orbit distance, keeping the
// camera's pan beside its orbit.
void PCameraContext::updateFromAngles()
{
    const orvMatrix m = frame();
    const orvVector worldPosition = m.transform_pos(localPosition);
    const orvVector worldDirection = normalised(m.transform_dir(localDirection));
    const orvVector worldRight = normalised(m.transform_dir(localDirection.cross(vertical)));
    const orvVector worldUp = normalised(worldRight.cross(worldDirection));
    // The pan is what separates the real position from the ideal one on the orbit, in the camera's
    // own axes. It must be measured before the matrices are cleared, and is added back along the
    // new axes.
    const orvVector offset = worldPosition - (orbitTarget - worldDirection * double(orbitDistance));
    const orvVector pan{worldRight.dot(offset), worldDirection.dot(offset), worldUp.dot(offset)};

    // With both matrices at identity, local and world coordinates coincide, so the world orbit
    // point can be used directly below.
    committed.make_identity();
    dragged.make_identity();

    const double a = double(azimuthDeg) * radians;
    const double i = double(inclinationDeg) * radians;
    // Azimuth 0 with inclination 30 gives (0.866, -0.5, 0): along +x and downwards.
    localDirection = {-std::cos(a - pi) * std::cos(i), -std::sin(i), -std::sin(a - pi) * std::cos(i)};
    localPosition = orbitTarget - localDirection * double(orbitDistance);

    localRight = localDirection.cross(vertical);
    // For a vertical direction the cross product vanishes, so the x axis takes the place of the
    // vertical.
    if (lengthSquared(localRight) <= 1e-10)
        localRight = localDirection.cross(orvVector{1.0, 0.0, 0.0});
    localRight.normalize();
    localUp = normalised(localRight.cross(localDirection));

    localPosition += localRight * pan.x + localDirection * pan.y + localUp * pan.z;

    // The added 90 makes roll 0 leave localUp as it is, matching the 90 subtracted when the roll
    // is read back.
    const double t = (double(twistDeg) + 90.0) * radians;
    localUp = normalised(localRight * std::cos(t) + localUp * std::sin(t));
}

// Takes the record as the truth and rebuilds the working state from it. The orbit point has to be
// settled before the angles are read, since the distance is measured from it; with neither a
// stored target nor a scene box the old point stays.
void PCameraContext::resynchronise()
{
    committed.make_identity();
    dragged.make_identity();
    localPosition = fromFloats(cameraRecord.position);
    localDirection = normalised(fromFloats(cameraRecord.direction));
    localUp = normalised(fromFloats(cameraRecord.up));
    localRight = localDirection.cross(localUp);
    orvVector min, max;
    const bool haveBox = sceneBox(min, max);
    if (cameraRecord.target_set)
        orbitTarget = fromFloats(cameraRecord.target);
    else if (haveBox)
        orbitTarget = (min + max) * 0.5;
    fieldOfView = cameraRecord.field_of_view;
    dof = cameraRecord.depth_of_field != 0;
    fstop = cameraRecord.fstop;
    focus = cameraRecord.focus_distance;
    updateAnglesFromRecord();
    // With depth of field off, the stored focus and f-stop give way to these defaults, which the
    // next apply() writes into the record.
    if (!dof) {
        focus = 5.0f;
        fstop = 1.0f;
    }
}

void PCameraContext::setRecord(const PCameraRecord &record)
{
    cameraRecord = record;
    // Cleared so that resynchronise() reads the roll from the new record's up vector.
    twistDeg = 0.0f;
    modified = false;
    resynchronise();
    apply(true);
}

// Sends the record as it stands: nothing is recomputed and cameraUpdated is not emitted.
void PCameraContext::applyToScene()
{
    sendToScene(cameraRecord);
}

// There is one slot; a second save replaces the first.
void PCameraContext::saveState()
{
    savedRecord = cameraRecord;
    savedAboveGround = aboveGround;
}

void PCameraContext::restoreState()
{
    cameraRecord = savedRecord;
    aboveGround = savedAboveGround;
    committed.make_identity();
    dragged.make_identity();
    localPosition = fromFloats(cameraRecord.position);
    localDirection = normalised(fromFloats(cameraRecord.direction));
    localUp = normalised(fromFloats(cameraRecord.up));
    apply(true);
}

// ---- setters --------------------------------------------------------------------------------

void PCameraContext::setAzimuth(float value)
{
    azimuthDeg = value;
    updateFromAngles();
    modified = true;
    apply(true);
}

// A value past the pole comes back folded: 100 returns as 80 with the azimuth turned by 180.
void PCameraContext::setInclination(float value)
{
    inclinationDeg = value;
    updateFromAngles();
    modified = true;
    apply(true);
}

void PCameraContext::setRoll(float value)
{
    twistDeg = value;
    updateFromAngles();
    modified = true;
    apply(true);
}

void PCameraContext::setOrthographic(bool on)
{
    cameraRecord.orthographic = on ? 1 : 0;
    modified = true;
    apply(true);
}

void PCameraContext::setFov(float value)
{
    // While a drag is running the lens belongs to the gesture, so values from elsewhere are
    // dropped.
    if (dragging)
        return;
    fieldOfView = value;
    modified = true;
    apply(true);
}

void PCameraContext::setFocalLength(float millimetres)
{
    // Written as a negation so that NaN is refused along with zero and negative lengths.
    if (!(millimetres > 0.0f))
        return;
    fieldOfView = float(fovFromFocal(millimetres));
    modified = true;
    apply(true);
}

// The orbit point stays where it is; apply() derives the new angles and distance from the moved
// camera.
void PCameraContext::setPosition(const orvVector &world)
{
    localPosition = toLocal(world, true);
    modified = true;
    apply(true);
}

// Expects a unit vector: nothing here normalises it, and the inclination is taken from its y as a
// sine.
void PCameraContext::setDirection(const orvVector &world)
{
    localDirection = toLocal(world, false);
    modified = true;
    apply(true);
}

void PCameraContext::setUp(const orvVector &world)
{
    localUp = toLocal(world, false);
    modified = true;
    apply(true);
}

void PCameraContext::setDofEnabled(bool on)
{
    // Pushed before the change is sent, so the entry holds the state to go back to.
    pushDepthOfFieldUndo();
    dof = on;
    modified = true;
    apply(true);
    emit enableDOF(on);
}

void PCameraContext::setFocusDistance(float value)
{
    if (dragging)
        return;
    pushDepthOfFieldUndo();
    focus = value;
    modified = true;
    apply(true);
}

void PCameraContext::setFStop(float value)
{
    pushDepthOfFieldUndo();
    fstop = value;
    modified = true;
    apply(true);
}

void PCameraContext::setLocked(bool on)
{
    if (on)
        cameraRecord.flags |= P_CAMERA_LOCKED;
    else
        cameraRecord.flags &= ~P_CAMERA_LOCKED;
    apply(true);
    if (hub && hub->sceneModel)
        hub->sceneModel->setActiveCameraLocked(on);
    // apply() may already have emitted this, but before the scene model knew of the lock, and not
    // at all without a ready scene.
    emit cameraUpdated();
}

void PCameraContext::setViewset(bool on)
{
    if (on)
        cameraRecord.flags |= P_CAMERA_OWN_ENVIRONMENT;
    else
        cameraRecord.flags &= ~P_CAMERA_OWN_ENVIRONMENT;
    if (hub && hub->sceneModel)
        hub->sceneModel->setActiveCameraOwnEnvironment(on ? 1 : 0);
    apply(true);
    emit cameraUpdated();
}

// Limits later drags and device motion; a camera already below the ground is not lifted.
void PCameraContext::setStayAboveGround(bool on)
{
    aboveGround = on;
    apply(true);
}

void PCameraContext::setRotationSteps(bool steppedOn, bool stayAbove, int verticalCount, int horizontalCount)
{
    stepped = steppedOn;
    aboveGround = stayAbove;
    verticalSteps = verticalCount;
    horizontalSteps = horizontalCount;
    // Vertical stops include both ends of the range, so 5 stops leave 4 gaps of a quarter each.
    // Horizontal steps close a circle, so 8 steps are an eighth of a turn each.
    verticalFraction = verticalCount < 2 ? 1.0f : 1.0f / float(verticalCount - 1);
    horizontalFraction = horizontalCount <= 0 ? 1.0f : 1.0f / float(horizontalCount);
}

void PCameraContext::setReferenceSize(int width, int height)
{
    // A view being laid out can report an empty size; the factors must stay finite.
    referenceWidth = width > 0 ? width : 1;
    referenceHeight = height > 0 ? height : 1;
    fx = 1.0f / float(referenceWidth);
    fy = 1.0f / float(referenceHeight);
    // A free orbit drag across the full width or height turns the camera by half a turn.
    ax = float(pi) / float(referenceWidth);
    ay = float(pi) / float(referenceHeight);
}

// ---- targets, framing and distances ---------------------------------------------------------

void PCameraContext::setTarget(double x, double y, double z)
{
    orbitTarget = {x, y, z};
    toFloats(orbitTarget, cameraRecord.target);
    cameraRecord.target_set = 1;
    const orvMatrix m = frame();
    const orvVector d = normalised(m.transform_dir(localDirection));
    // The camera keeps its direction and distance and is placed straight behind the new point,
    // which drops any pan.
    localPosition = toLocal(orbitTarget - d * double(orbitDistance), true);
    modified = true;
    apply(true);
}

void PCameraContext::lookAtNode(PNode *node)
{
    if (!node)
        return;
    const double big = double(1e20f);
    // The box starts inside out, with min above max, for boundingBox() to fill in.
    orvVector min(big, big, big), max(-big, -big, -big);
    if (node->boundingBox(min, max))
        setTarget((min.x + max.x) / 2.0, (min.y + max.y) / 2.0, (min.z + max.z) / 2.0);
}

void PCameraContext::setTargetAtPixel(int x, int y)
{
    orvRT_api *a = api();
    orvRT_pick hit{};
    // A pixel that hits nothing leaves the camera alone.
    if (a && a->pick(x, y, &hit))
        setTarget(hit.point[0], hit.point[1], hit.point[2]);
}

void PCameraContext::focusAtPixel(int x, int y)
{
    orvRT_api *a = api();
    orvRT_pick hit{};
    if (!a || !a->pick(x, y, &hit))
        return;
    focus = float(hit.distance);
    modified = true;
    apply(true);
}

// Moves along the current world view direction until the orbit point is newDistance away;
// the offset across the view (the pan) stays.
void PCameraContext::moveToDistance(double newDistance)
{
    const orvMatrix m = frame();
    const orvVector p = m.transform_pos(localPosition);
    const orvVector d = normalised(m.transform_dir(localDirection));
    // At distance 10, a newDistance of 4 moves the camera 6 forwards; a larger one moves it back.
    const double current = -d.dot(p - orbitTarget);
    localPosition = toLocal(p + d * (current - newDistance), true);
    orbitDistance = float(newDistance);
}

double PCameraContext::framingDistance(const orvVector &min, const orvVector &max, const orvVector &d,
                                       const orvVector &r, const orvVector &u, double besideX, double besideY) const
{
    // The field of view spans the longer side of the image: the shorter one sees less.
    const double t = std::tan(double(fieldOfView) * radians / 2.0) / framingMargin;
    // At 1024 by 768 the aspect is 0.75, so the vertical tangent shrinks to 0.75 t; in an upright
    // image the horizontal one shrinks instead.
    const double aspect = double(referenceHeight) / double(referenceWidth);
    const double tx = aspect <= 1.0 ? t : t / aspect;
    const double ty = aspect <= 1.0 ? t * aspect : t;
    // With the camera at centre - d * D + r * besideX + u * besideY, a corner c lies at depth
    // D + (c - centre) . d and beside the axis by (c - centre) . r - besideX (and likewise
    // up); it is inside the narrowed view when that offset is at most the tangent times the
    // depth, which bounds D from below.
    const orvVector centre = (min + max) * 0.5;
    double distance = 0.0;
    // The bits of i choose the corner: 5 is max.x, min.y, max.z.
    for (int i = 0; i < 8; ++i) {
        const orvVector c{(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
        const orvVector v = c - centre;
        const double depth = v.dot(d);
        // With tx = 0.5 and no pan, a corner 1 beside the axis and 1 nearer than the centre needs
        // 1 / 0.5 + 1 = 3. There its depth is 2 and its offset of 1 just fits.
        distance = std::max({distance, std::fabs(v.dot(r) - besideX) / tx - depth,
                             std::fabs(v.dot(u) - besideY) / ty - depth});
    }
    // Never inside the box's bounding sphere, where its near corners would pass the camera.
    return std::max(distance, (max - min).length() * 0.5 * framingMargin);
}

void PCameraContext::fitBox(const orvVector &min, const orvVector &max, bool activateRecord)
{
    const orvVector centre = (min + max) * 0.5;
    const double radius = (max - min).length() * 0.5;
    // During a drag, without a usable distance or for a box without size, the camera stays put and
    // just the orbit point moves.
    if (!dragging && orbitDistance > 1e-5f && radius > 0.0) {
        // The camera keeps its view direction and its pan (where it sits beside the line
        // through its orbit point) and comes to look at the box's centre, far enough back
        // that every corner of the box shows with a margin, whatever the view's aspect.
        const orvMatrix m = frame();
        const orvVector p = m.transform_pos(localPosition);
        const orvVector d = normalised(m.transform_dir(localDirection));
        const orvVector r = normalised(d.cross(m.transform_dir(localUp)));
        const orvVector u = r.cross(d);
        const orvVector away = p - orbitTarget;
        const double besideX = away.dot(r), besideY = away.dot(u);
        // r has length 1 unless up runs along the view direction; then there is no sideways axis
        // to frame with.
        if (lengthSquared(r) > 0.5) {
            const double distance = framingDistance(min, max, d, r, u, besideX, besideY);
            localPosition = toLocal(centre - d * distance + r * besideX + u * besideY, true);
            orbitDistance = float(distance);
        }
    }
    orbitTarget = centre;
    toFloats(orbitTarget, cameraRecord.target);
    cameraRecord.target_set = 1;
    modified = true;
    apply(true);
    // Reaches the engine even when apply() held the record back because the scene was not ready.
    if (activateRecord)
        activate(cameraRecord);
}

void PCameraContext::setDistance(float value, bool force)
{
    // force lets the focal length drag through, which changes the distance while dragging is set.
    if (dragging && !force)
        return;
    // A camera on or beyond its orbit point has no distance to scale; NaN is refused too.
    if (!(orbitDistance > 1e-5f))
        return;
    moveToDistance(value);
    modified = true;
    apply(true);
}

void PCameraContext::zoom(int steps)
{
    if (dragging)
        return;
    double f = 18.0 / std::tan(double(fieldOfView) * radians / 2.0);
    if (f < 0.001 && steps < 0)
        f = 0.001;
    // Positive steps shorten the focal length and widen the view: from 50, one step gives 45 and
    // minus one gives 55. Below 0.1 a step is half the length.
    const double step = f < 0.1 ? f * 0.5 : f * 0.1;
    const double next = f - step * steps;
    // A request that would pass the lower limit is refused whole, not cut short: ten steps at once
    // from 50 do nothing.
    if (!(next > 0.001))
        return;
    fieldOfView = float(fovFromFocal(next));
    modified = true;
    apply(true);
}

// Keeps the orbit point's surroundings the same size by moving the camera as the lens changes:
// going from 35 to 70 doubles the distance.
void PCameraContext::setFocalLengthKeepFraming(float millimetres)
{
    if (!(millimetres > 0.0f))
        return;
    // The old angle has to be read before it is overwritten; the ratio of the two tangents gives
    // the new distance.
    const double oldFov = fieldOfView;
    fieldOfView = float(fovFromFocal(millimetres));
    modified = true;
    apply(true);
    setDistance(float(orbitDistance * std::tan(oldFov * radians / 2.0) /
                      std::tan(double(fieldOfView) * radians / 2.0)),
                true);
}

void PCameraContext::setStandardView(int view)
{
    if (view < 1 || view > 6)
        return;
    orvVector min{0.0, 0.0, 0.0}, max{0.0, 0.0, 0.0};
    // With no scene box the corners stay zero, and the view is set up at the origin.
    sceneBox(min, max);
    const orvVector c = (min + max) * 0.5;
    const double a = 1.5 * (max - min).length();
    struct View
    {
        orvVector offset, direction, up;
    };
    static const View views[6] = {
        {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}},  {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}},
        {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}},  {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}},
        {{0, 1, 0}, {0, -1, 0}, {0, 0, -1}}, {{0, -1, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    const View &v = views[view - 1];
    toFloats(c + v.offset * a, cameraRecord.position);
    toFloats(v.direction, cameraRecord.direction);
    toFloats(v.up, cameraRecord.up);
    // The views orbit about the middle of the scene.
    toFloats(c, cameraRecord.target);
    cameraRecord.target_set = 1;
    // Goes into the record, not into fieldOfView, because resynchronise() copies the record over
    // the working fields. focalLength() gives about 35 for it.
    cameraRecord.field_of_view = 54.4322f;
    twistDeg = 0.0f;
    modified = true;
    resynchronise();
    apply(true);
}

// ---- mouse navigation -----------------------------------------------------------------------

void PCameraContext::beginDrag(int x, int y)
{
    if (isLocked() || renderingPaused())
        return;
    if (hub)
        hub->dragInProgress = true;
    dragging = true;
    firstMovePending = true;
    anchorX = x;
    anchorY = y;
    // Kept from the start of the drag because apply() rewrites inclinationDeg on each move, while
    // the stepped orbit measures from here.
    dragStartInclination = float(double(inclinationDeg) * radians);
    dragged.make_identity();
    // This entry holds the camera from before the gesture.
    if (hub && hub->configuration && hub->configuration->undo_camera_movements && hub->undo)
        engineCamera(hub->undo->push(PUndo::CameraChange, -1, nullptr)->camera);
}

// Builds the motion since the anchor afresh on each call and replaces dragged with it, so moves
// are not piled on one another. endDrag() then makes the last one permanent.
void PCameraContext::mouseMove(int x, int y, int mode)
{
    if (isLocked() || renderingPaused() || !dragging)
        return;
    if (firstMovePending) {
        // A press that only registered late must not make the first move jump.
        if (std::abs(x - anchorX) > 32 || std::abs(y - anchorY) > 32) {
            anchorX = x;
            anchorY = y;
        }
        if (mode == 4)
            dragStartFocal = focalLength();
        firstMovePending = false;
    }

    const int dx = x - anchorX;
    const int dy = anchorY - y;
    // Pointer travel as a share of the view, scaled by distance so that far scenes move faster:
    // 512 of 1024 pixels at distance 10 gives 5. dy counts upwards, unlike the y difference used
    // for angleE.
    const float px = fx * float(dx) * orbitDistance;
    const float py = fy * float(dy) * orbitDistance;
    const float tau = float(std::tan(double(fieldOfView) * radians / 2.0));
    const float pxTau = tau * px;
    const float pyTau = tau * py;
    double angleA = double(ax) * dx;
    double angleE = double(ay) * (y - anchorY);

    if (stepped) {
        if (mode != 1)
            return;
        // Truncation holds the camera until a full step is reached. With 36 steps and a width of
        // 1024, 64 pixels give 4.5, cut to 4 steps or 40 degrees.
        angleA = std::trunc(angleA * 4.0 / (2.0 * pi) * horizontalSteps) * (horizontalFraction * 2.0 * pi);
        const double l = aboveGround ? pi / 2.0 : pi;
        angleE = std::trunc(angleE * 4.0 / l * verticalSteps) * (verticalFraction * l);
        // The limits compare the start inclination plus the turn, so they have to come before the
        // signs are flipped below.
        const double s = dragStartInclination;
        if (s + angleE > pi / 2.0)
            angleE = pi / 2.0 - s - poleMargin;
        else if (aboveGround && s + angleE < 0.0)
            angleE = poleMargin - s;
        else if (s + angleE < -pi / 2.0)
            angleE = poleMargin - (s + pi / 2.0);
    }

    angleA = -angleA;
    angleE = -angleE;
    // The axes come from committed alone, so they stay those of the drag's start while dragged
    // changes.
    const orvVector d = normalised(committed.transform_dir(localDirection));
    orvVector r = normalised(committed.transform_dir(localRight));
    orvVector u = r.cross(d);
    const double t = double(twistDeg) * radians;
    if (t > 0.0) {
        const orvVector oldR = r, oldU = u;
        u = oldU * std::cos(t) - oldR * std::sin(t);
        r = oldR * std::cos(t) + oldU * std::sin(t);
    }

    orvMatrix m;
    switch (mode) {
    case 1:
        // Rotating about the orbit point, moved to the origin and back, leaves that point fixed
        // and so preserves the distance.
        m.translate(-orbitTarget);
        m.rotate_around_axis(r, angleE);
        m.rotate_around_axis(vertical, angleA);
        m.translate(orbitTarget);
        break;
    case 3:
        // Right or up moves the camera forwards, left or down backwards. Travel within both limits
        // falls through to the pan.
        if (std::fabs(px) > 0.0001f || std::fabs(py) > 0.001f) {
            m.translate(d * double(px - py));
            break;
        }
        [[fallthrough]];
    case 2:
        // Negative so that the scene follows the pointer: dragging right moves the camera left.
        m.translate(-(r * double(pxTau) + u * double(pyTau)));
        break;
    case 4: {
        float f = (pxTau * 0.1f + 1.0f) * dragStartFocal;
        // The limits also keep the length positive, which setFocalLengthKeepFraming() requires.
        f = f < 5.0f ? 5.0f : (f > 500.0f ? 500.0f : f);
        setFocalLengthKeepFraming(f);
        modified = true;
        apply(true);
        return;
    }
    default:
        orv_warning("Unknown camera mode %d\n", mode);
        modified = true;
        apply(true);
        return;
    }

    // A motion that would end at or below the ground is dropped, and the camera stays at the last
    // accepted one.
    if (!aboveGround || (committed * m).transform_pos(localPosition).y > 0.0)
        dragged = m;
    modified = true;
    apply(true);
}

void PCameraContext::endDrag()
{
    if (isLocked() || renderingPaused())
        return;
    // Folding dragged into committed and clearing it belong together; otherwise the motion would
    // be lost or applied twice.
    if (dragging && !dragged.is_identity()) {
        committed = committed * dragged;
        dragged.make_identity();
        apply(true);
    }
    dragging = false;
    firstMovePending = false;
    if (hub)
        hub->dragInProgress = false;
}

void PCameraContext::navigate(float rotX, float rotY, float rotZ, float transX, float transY, float transZ)
{
    if (isLocked() || renderingPaused())
        return;
    const PConfigurationContext *config = hub ? hub->configuration : nullptr;
    if (config && config->space_navigator_model_mode) {
        transX = -transX;
        transZ = -transZ;
    } else {
        rotX = -rotX;
        rotY = -rotY;
        rotZ = -rotZ;
        transY = -transY;
    }
    const float s = config ? config->space_navigator_sensitivity : 0.5f;
    // The cube gives fine control at the low end: sensitivity 0 yields 0.1, 0.5 yields about 0.59
    // and 1 yields 4.
    const float g = s * s * s * 3.9f + 0.1f;
    const float k = 0.8f * g;
    float amounts[6] = {k * rotX, -k * rotY, k * rotZ, 10.0f * g * transX, 10.0f * g * transY, 10.0f * g * transZ};
    // Keeps the strongest axis and silences the rest; on a tie the earlier one wins. The
    // comparison uses scaled amounts, so a translation outweighs an equal rotation input.
    if (!config || config->space_navigator_major_axis) {
        int largest = 0;
        for (int i = 1; i < 6; ++i)
            if (std::fabs(amounts[i]) > std::fabs(amounts[largest]))
                largest = i;
        for (int i = 0; i < 6; ++i)
            if (i != largest)
                amounts[i] = 0.0f;
    }
    const float r1 = amounts[0], r2 = amounts[1], r3 = amounts[2];
    const double tau = std::tan(double(fieldOfView) * radians / 2.0);
    // Scaling by distance and lens keeps the apparent pan speed alike for near and far scenes.
    const double panX = double(amounts[3]) * 0.1 * 100.0 * fx * orbitDistance * 8.0 * tau;
    const double panY = double(amounts[4]) * 0.1 * 100.0 * fy * orbitDistance * 8.0 * tau;
    const double panZ = double(amounts[5]) * 0.1 * 100.0 * fx * orbitDistance * 2.0 * pi;

    const orvVector d = normalised(committed.transform_dir(localDirection));
    const orvVector r = normalised(committed.transform_dir(localRight));
    const orvVector p = committed.transform_pos(localPosition);
    const orvVector u = r.cross(d);
    orvMatrix m;
    m.translate(-orbitTarget);
    m.rotate_around_axis(r, -(0.1 * r1));
    m.rotate_around_axis(u, 0.1 * r2);
    m.translate(orbitTarget);

    const double w = 0.1 * r3;
    if (std::fabs(w) > 0.01) {
        // Cleared so that apply() reads the new roll from the up vector instead of keeping the old
        // value.
        twistDeg = 0.0f;
        m.translate(-p);
        // Subtracting the dead zone lets the roll start from zero instead of jumping: 0.03 turns
        // by 0.02.
        m.rotate_around_axis(d, w > 0.0 ? -(std::fabs(w) - 0.01) : std::fabs(w) - 0.01);
        m.translate(p);
    }
    m.translate(d * panZ + r * panX + u * panY);

    const orvVector shift{m[12], m[13], m[14]};
    if (std::fabs(m.largest_scale_factor() - 1.0) < 1e-5 && lengthSquared(shift) < 1e-5)
        return;
    // Goes straight into committed, since there is no later call that would end the motion.
    if (!aboveGround || (committed * m).transform_pos(localPosition).y > 0.0)
        committed = committed * m;
    modified = true;
    apply(true);
}

// ---- named cameras and new scenes -----------------------------------------------------------

void PCameraContext::useCamera(const QString &name)
{
    orvRT_api *a = api();
    if (a) {
        const QByteArray utf8 = name.toUtf8();
        a->use_camera(utf8.constData());
        // The stored camera is read under another name than the one shown to the user.
        const QByteArray stored = name == QLatin1String("Last Saved") ? QByteArray("last_active") : utf8;
        PCameraRecord read{};
        if (a->get_camera(stored.constData(), &read)) {
            // use_camera() switched the engine by name, bypassing activate(), so the last sent
            // record is set by hand. A camera that cannot be read leaves this object's state
            // unchanged.
            lastSentRecord = read;
            engineCameraKnown = true;
            cameraRecord = read;
            modified = false;
            twistDeg = 0.0f;
            resynchronise();
            apply(true);
        }
    }
    // Emitted even when no camera was found.
    emit newCamera();
}

void PCameraContext::loadCamera(const QString &name)
{
    orvRT_api *a = api();
    if (!a)
        return;
    const QByteArray utf8 = name.toUtf8();
    a->use_camera(utf8.constData());
    PCameraRecord read{};
    if (!a->get_camera(utf8.constData(), &read))
        return;
    lastSentRecord = read;
    engineCameraKnown = true;
    cameraRecord = read;
    modified = false;
    twistDeg = 0.0f;
    resynchronise();
    // The engine was already switched by name, so the working state is updated without sending or
    // signalling.
    apply(false);
}

// Passes just the name, not the record. The temporary UTF-8 bytes live until the call returns.
void PCameraContext::saveCameraAs(const QString &name)
{
    if (orvRT_api *a = api())
        a->save_camera(name.toUtf8().constData());
}

void PCameraContext::reset()
{
    committed.make_identity();
    dragged.make_identity();
    twistDeg = 0.0f;
    // Makes apply() rebuild an upright camera from the current angles. That one stays if the
    // stored camera fetched below does not exist.
    anglesChanged = true;
    modified = false;
    apply(true);
    useCamera(QStringLiteral("last_active"));
}

void PCameraContext::new_scene()
{
    modified = false;
    aboveGround = false;
    twistDeg = 0.0f;
    orvRT_api *a = api();
    if (!a)
        return;
    // The last sent record belongs to the previous scene and must not be taken for this one's
    // camera.
    engineCameraKnown = false;
    PCameraRecord read{};
    // Tries the last used camera, then the one named active, then whatever the engine has; a
    // camera is made up only if all three fail.
    if (a->get_camera("last_active", &read)) {
        a->use_camera("last_active");
        lastSentRecord = read;
        engineCameraKnown = true;
    } else if (a->get_camera("active", &read)) {
        a->use_camera("active");
        lastSentRecord = read;
        engineCameraKnown = true;
    } else {
        if (!a->get_camera(nullptr, &read)) {
            orv_warning("No camera in input file?\n");
            // The made-up camera sits at the upper corner of the scene box and looks at the lower
            // one; without a box, this cube stands in.
            orvVector min{-1.0, -1.0, -1.0}, max{1.0, 1.0, 1.0};
            sceneBox(min, max);
            read = PCameraRecord{};
            toFloats(max, read.position);
            toFloats(normalised(min - max), read.direction);
            toFloats(vertical, read.up);
            read.field_of_view = 30.0f;
            read.depth_of_field = 0;
            read.flags = 0;
            // Left unset so that resynchronise() orbits about the middle of the scene.
            read.target_set = 0;
        }
        // Sent by hand because this branch selected no camera by name; it leaves no undo entry.
        activate(read);
    }
    cameraRecord = read;
    committed.make_identity();
    dragged.make_identity();
    resynchronise();
    apply(true);
    // apply() normally leaves both distances equal. The difference shows when the camera sits on
    // its orbit point: then the stored distance is used, if it is positive.
    orbitDistance = cameraRecord.target_distance > 0.0f ? cameraRecord.target_distance : orbitDistance;
    emit cameraUpdated();
}
