/*
 * Draws what lies over the real-time view and routes mouse input to it. A paint has two halves:
 * drawGL works in OpenGL under one scene read lock, for the selection highlight, lights, gizmo,
 * guides, axis legend and ground grid, while drawPainter adds banners, popup, figures, icons and
 * the region frame. Both take the view size from width and height. Scene drawing starts with
 * setupSceneProjection, whose pushed modelview matrix the caller must pop. Box selection reuses
 * that projection, narrowed to the dragged rectangle. With region rendering on, presses and moves
 * are offered to the region frame before the move tool.
 */
#include "realtime/PRealtimeOverlay.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/freeglut.h>

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "engine/orvRT_api.h"
#include "realtime/PMoveTool.h"
#include "realtime/PRealtimeContext.h"
#include "realtime/PSceneReadLock.h"
#include "timeline/PTimelineContext.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/material.h>
#include <orv/ray.h>
#include <orv/scene.h>

#include <QApplication>
#include <QCursor>
#include <QLocale>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr double farBox = double(1e20f);

// Paints the mask at full white whatever colour is current. The outline shader compares the red
// channel with exactly 0.0 and 1.0, so a mask in any other shade would give no outline.
const char *whiteShader = "#version 120\nvoid main(void){  gl_FragColor = vec4(1.0);}";

// Grows the mask by two texels and hollows it out, so only a band around the silhouette is
// left, tinted orange.
const char *outlineShader = R"(#version 120
uniform sampler2D img;
uniform float width;
uniform float height;
void main(void)
{
    vec2 t = gl_TexCoord[0].xy;
    vec4 c = texture2D(img, t);
    float n[8];
    n[0] = texture2D(img, t + vec2(width, 0.0)).x;
    n[1] = texture2D(img, t - vec2(width, 0.0)).x;
    n[2] = texture2D(img, t + vec2(0.0, height)).x;
    n[3] = texture2D(img, t - vec2(0.0, height)).x;
    n[4] = texture2D(img, t + vec2(2.0 * width, 0.0)).x;
    n[5] = texture2D(img, t - vec2(2.0 * width, 0.0)).x;
    n[6] = texture2D(img, t + vec2(0.0, 2.0 * height)).x;
    n[7] = texture2D(img, t - vec2(0.0, 2.0 * height)).x;
    bool any = false;
    bool all = true;
    for (int i = 0; i < 8; ++i) {
        any = any || n[i] == 1.0;
        all = all && n[i] == 1.0;
    }
    if (c.x == 0.0 && t.x != 0.0 && t.y != 0.0 && any)
        c = vec4(1.0);
    if (c.x == 1.0 && all)
        c = vec4(0.0);
    vec4 o = c * vec4(1.0, 0.5, 0.0, 0.8);
    o.a *= o.r;
    gl_FragColor = o;
}
)";

// Climbs the owner chain above the object and returns the nearest one flagged as an instance. The
// result is null for a null object or when no owner has the flag. Comparing with the starting
// object ends the walk if the chain leads back to it.
orvObject *instanceRootOf(orvObject *object)
{
    for (orvObject *o = object ? object->owner : nullptr; o && o != object; o = o->owner)
        if (o->flags & ORV_OBJECT_INSTANCE)
            return o;
    return nullptr;
}

// The placement of an object's local vertices, and its largest scale factor.
double loadPlacement(orvObject *object)
{
    orvObject *root = instanceRootOf(object);
    // Inside an instance the root's matrix is used instead of the object's own. The load replaces
    // the current matrix, so callers select GL_MODELVIEW first, and anything set up on it before
    // is lost.
    const orvMatrix &m = (root ? root : object)->transform.world;
    // Row vectors in row-major order are OpenGL's column-major layout.
    glLoadMatrixd(m.m);
    return root ? root->transform.world.largest_scale_factor() : 1.0;
}

// Middle of the object's bounding box. The box is handed over inside out, low ends at farBox and
// high ends at -farBox, so that any real extent can widen it. If it stays untouched the two ends
// cancel out and the centre is 0, 0, 0.
void boundsCentre(orvObject *object, double c[3])
{
    double lo[3] = {farBox, farBox, farBox}, hi[3] = {-farBox, -farBox, -farBox};
    object->bounds(lo, hi);
    for (int k = 0; k < 3; ++k)
        c[k] = (lo[k] + hi[k]) / 2;
}

// Null when no context is current. Callers test for that and either use plain client arrays or
// leave the GL objects alone.
QOpenGLExtraFunctions *glFunctions()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? context->extraFunctions() : nullptr;
}
} // namespace

PRealtimeOverlay::PRealtimeOverlay(PContext *hub)
    : QObject(nullptr), hub(hub), realtimeContext(hub ? hub->realtimeContext : nullptr)
{
    lockIcon.load(QStringLiteral(":/res/camera_lock.png"));
    performanceIcon.load(QStringLiteral(":/res/performance_icon.png"));
    // The timer is tied to this object, so a popup still pending when the overlay is destroyed
    // does not call back into it.
    popupScheduler = [this](int ms) { QTimer::singleShot(ms, this, &PRealtimeOverlay::removePopupMessage); };
    if (hub && hub->renderContext)
        connect(hub->renderContext, &PRenderContext::regionRendering, this, &PRealtimeOverlay::setRegionRendering);
}

PRealtimeOverlay::~PRealtimeOverlay()
{
    if (hub && hub->floatDisplay && programsInitialised) {
        delete white;
        delete outline;
        white = outline = nullptr;
        // Buffer names can be deleted only while a context is current; without one this step is
        // skipped.
        if (QOpenGLExtraFunctions *f = glFunctions()) {
            for (unsigned b : vertexBuffers)
                f->glDeleteBuffers(1, &b);
            for (unsigned b : indexBuffers)
                f->glDeleteBuffers(1, &b);
        }
    }
}

// The size of the real-time frames the engine renders; unchanged without a render API.
void PRealtimeOverlay::realtimeFrameSize(int &w, int &h) const
{
    orvRT_api *api = hub && hub->sceneModel ? hub->sceneModel->api() : nullptr;
    // Kept apart from w and h, so that a failed query or an empty frame leaves the caller's values
    // standing. The highlight passes the view size as its fallback, the figures panel passes
    // zeros.
    int fw = 0, fh = 0;
    if (api && api->get_frame_size(&fw, &fh) && fw > 0 && fh > 0)
        w = fw, h = fh;
}

// Mouse handlers run outside a paint, where the widget's context need not be current, so they call
// this before any GL work. It does nothing until the widget has a context.
void PRealtimeOverlay::makeCurrent()
{
    if (glWidget && glWidget->context())
        glWidget->makeCurrent();
}

void PRealtimeOverlay::initGL()
{
    if (hub && hub->moveTool)
        hub->moveTool->initGL();
}

// The move tool keeps its own viewport size, so both must be told together or its hit areas would
// drift from what is on screen.
void PRealtimeOverlay::setViewSize(int w, int h)
{
    width = w;
    height = h;
    if (hub && hub->moveTool)
        hub->moveTool->setViewportSize(w, h);
}

// ---- OpenGL overlays -----------------------------------------------------------------------

void PRealtimeOverlay::drawGL()
{
    // An import holds the scene lock until it ends: waiting for it here would freeze the
    // window, progress and cancel button included, for the whole import.
    if (hub && hub->sceneOpening)
        return;
    orvRT_api *api = hub && hub->sceneModel ? hub->sceneModel->api() : nullptr;
    // One scene lock for every engine read of this paint.
    PSceneReadLock lock(api);
    // The highlight also draws the light sources, and it does its own checks on selection and
    // playback. The helpers called below dereference hub without a test and rely on the ones made
    // here.
    drawSelectionHighlight();
    if (hub && hub->moveTool)
        hub->moveTool->drawGizmo(false, 0, 0, true);
    if (hub && hub->guideMode != 0)
        drawGuides();
    if (hub && hub->configuration && hub->configuration->enable_coordinate_legend)
        drawAxisLegend();
    if (hub && hub->showGroundGrid)
        drawGroundGrid();
}

// Loads the engine camera into the fixed-function matrices. The modelview matrix is pushed here
// and left pushed whether the result is true or false, so the caller must pop it either way.
// Passing -1 four times means the whole view; other values are a pick rectangle in GL pixels, with
// y counted from the bottom. On return GL_MODELVIEW is selected and holds identity. The previous
// projection is not saved.
bool PRealtimeOverlay::setupSceneProjection(int x1, int y1, int x2, int y2)
{
    orvRT_api *api = hub && hub->sceneModel ? hub->sceneModel->api() : nullptr;
    orvScene *scene = api ? api->get_scene() : nullptr;
    orvCamera *camera = scene ? orv_camera_get(scene) : nullptr;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    GLint viewport[4] = {0, 0, width, height};
    glViewport(0, 0, width, height);
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The pick matrix has to come before the camera projection, because OpenGL multiplies each new
    // matrix on the right. Corners 10 and 30 give a centre of 20 and a width of 20. A plain click
    // has equal corners, and the minimum of 1 keeps its area from being empty, which gluPickMatrix
    // does not accept.
    if (x1 != -1 || y1 != -1 || x2 != -1 || y2 != -1)
        gluPickMatrix((x1 + x2) * 0.5, (y1 + y2) * 0.5, std::max(1, std::abs(x2 - x1)), std::max(1, std::abs(y2 - y1)),
                      viewport);
    if (!camera || width <= 0 || height <= 0) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        return false;
    }
    double p[3], d[3], u[3];
    camera->get_position_direction_up(p, d, u);
    // These starting values keep the clip planes usable if the query leaves the box unfilled.
    double box[6] = {-1, -1, -1, 1, 1, 1};
    orv_info(scene, ORV_INFO_SCENE_BOX, box);
    auto distanceTo = [&](const double *q) {
        return std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]));
    };
    const double extent = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]});
    // The larger distance to the two box corners plus the longest side, so that geometry behind
    // those corners is not clipped. With the box from -1 to 1 and the camera at 0, 0, 5, the far
    // corner is about 6.16 away and the far plane lies at 8.16. The near plane is then 0.1, since
    // a thousandth of that is smaller.
    const double farPlane = std::max(distanceTo(box), distanceTo(box + 3)) + extent;
    const double nearPlane = std::max(0.1, farPlane * 0.001);
    if (camera->orthographic) {
        glOrtho(camera->window[0], camera->window[1], camera->window[2], camera->window[3], nearPlane, farPlane);
    } else {
        // The half angles are horizontal and in degrees, while gluPerspective wants the full
        // vertical angle. Half angles of 45 in a 1600 by 800 view give tan 1, halved by the aspect
        // ratio to 0.5, so about 53.1 degrees vertically.
        const double a = (camera->half_angle[0] + camera->half_angle[1]) * 0.5 * M_PI / 180.0;
        const double fovy = 2.0 * std::atan(std::tan(a) * height / width) * 180.0 / M_PI;
        gluPerspective(fovy, double(width) / height, nearPlane, farPlane);
    }
    // The camera transform goes into the projection matrix, not the modelview. Drawing code can
    // therefore reset the modelview to identity for each object and still be in world space;
    // moving this call to the modelview would lose the camera at the first such reset.
    gluLookAt(p[0], p[1], p[2], p[0] + d[0], p[1] + d[1], p[2] + d[2], u[0], u[1], u[2]);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, width, height);
    return true;
}

// Needs a current context, which is why it runs from the first highlight that wants the programs.
// The initialised flag is set before compiling, so a failed build is not tried again on each
// paint; the highlight then stays on the stencil path. Both programs have a fragment stage only
// and leave vertices to the fixed pipeline, so the matrices set elsewhere still apply.
void PRealtimeOverlay::initHighlightPrograms()
{
    programsInitialised = true;
    programsCompiled = false;
    white = new QOpenGLShaderProgram;
    outline = new QOpenGLShaderProgram;
    programsCompiled = white->addShaderFromSourceCode(QOpenGLShader::Fragment, whiteShader) && white->link() &&
                       outline->addShaderFromSourceCode(QOpenGLShader::Fragment, outlineShader) && outline->link();
    whiteProgram = white->programId();
    outlineProgram = outline->programId();
}

// Outlines the selected nodes in one of two ways. With the shader programs it fills the objects
// into an off-screen mask and lays the mask's edge over the view. Otherwise it fills them into the
// stencil buffer and draws their wireframe outside that area. Nothing is drawn while a scene
// opens, during a drag, during timeline playback or while the engine is busy.
void PRealtimeOverlay::drawSelectionHighlight()
{
    if (!hub || hub->sceneOpening || hub->dragInProgress || (hub->timelineContext && hub->timelineContext->playing))
        return;
    PRenderContext *render = hub->renderContext;
    orvRT_api *api = hub->sceneModel ? hub->sceneModel->api() : nullptr;
    if (!render || !render->apiReady() || !api || api->is_busy())
        return;
    PConfigurationContext *config = hub->configuration;
    // Comes before the selection checks, so light markers appear even with nothing selected. The
    // attributes are saved around it because it changes colour, line width and smoothing.
    if (config && config->show_light_sources) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        drawLightSources();
        glPopAttrib();
    }
    // A selection by itself is not enough to be outlined: one of these three flags must be on as
    // well.
    const bool asked = hub->sceneSelection || hub->selectionDisplayRequested || hub->elementPicking;
    if (!config || !config->show_opengl_preview || !hub->selection || !hub->selection->hasSelection() || !asked)
        return;

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    setupSceneProjection(-1, -1, -1, -1);
    // The pick is made for its ray, which drawIesLight needs to query the light shader. The struct
    // starts zeroed, and a null ray makes that method draw just the centre point.
    orvRT_pick picked{};
    api->pick(0, 0, &picked);
    orvRay *ray = picked.ray;
    const QList<PNode *> selected = hub->selection->selected();

    if (hub->floatDisplay && !config->use_slow_object_highlight && !programsInitialised)
        initHighlightPrograms();
    QOpenGLExtraFunctions *f = glFunctions();
    if (hub->floatDisplay && !config->use_slow_object_highlight && programsCompiled && f) {
        GLint previousFramebuffer = 0;
        // QOpenGLWidget paints into a framebuffer of its own, not number 0. The binding is
        // remembered so that the outline lands in the widget's picture after the mask is done.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
        GLuint texture = 0, framebuffer = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        // Nearest filtering keeps texels at exactly 0 or 1, which the outline shader's comparisons
        // depend on. The default minifying filter would also expect mipmaps, and this texture has
        // none.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The outline shader looks up to two texels to each side. Without clamping, a shape
        // touching one border would produce an outline at the opposite one.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        f->glGenFramebuffers(1, &framebuffer);
        f->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        // An incomplete framebuffer draws no highlight; its objects still go.
        const bool complete = f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (complete) {
            white->bind();
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glColor4f(1.0f, 0.5f, 0.0f, 1.0f);
            glDisable(GL_DEPTH_TEST);
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            for (PNode *n : selected)
                drawNodeGeometry(ray, n, false, false);
            white->release();
        }
        f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
        if (complete) {
            int frameWidth = width, frameHeight = height;
            realtimeFrameSize(frameWidth, frameHeight);
            // The quad is stretched over the engine's frame size, which can differ from the view
            // size the mask was drawn at.
            glViewport(0, 0, frameWidth, frameHeight);
            outline->bind();
            // One mask texel in texture coordinates, so the steps follow the mask's size and not
            // the frame's. At a width of 800 it is 0.00125. The lower limit of 1 avoids a division
            // by zero.
            outline->setUniformValue("width", 1.0f / float(std::max(1, width)));
            outline->setUniformValue("height", 1.0f / float(std::max(1, height)));
            outline->setUniformValue("img", 0);
            f->glActiveTexture(GL_TEXTURE0);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture);
            glEnable(GL_BLEND);
            // The quad is given in clip coordinates from -1 to 1, so both matrices must be
            // identity while it is drawn. They are put back afterwards because the pivot pass
            // still needs the scene projection.
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadIdentity();
            glBegin(GL_QUADS);
            glTexCoord2f(0, 0), glVertex2f(-1, -1);
            glTexCoord2f(1, 0), glVertex2f(1, -1);
            glTexCoord2f(1, 1), glVertex2f(1, 1);
            glTexCoord2f(0, 1), glVertex2f(-1, 1);
            glEnd();
            glPopMatrix();
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            outline->release();
        }
        f->glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
        glEnable(GL_STENCIL_TEST);
        // First pass: each covered pixel gets stencil value 1. Colour has alpha 0 and blending is
        // on, so the picture itself does not change.
        glStencilFunc(GL_ALWAYS, 1, 0xFFFFFFFF);
        glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
        glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        for (PNode *n : selected)
            drawNodeGeometry(ray, n, false, false);
        glColor4f(1.0f, 0.5f, 0.0f, 0.8f);
        // Second pass: the same meshes as lines, kept only where the stencil is not 1. The inner
        // half of each line is rejected, and so are edges inside the shape, which leaves just the
        // silhouette.
        glStencilFunc(GL_NOTEQUAL, 1, 0xFFFFFFFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glLineWidth(2.0f);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        for (PNode *n : selected)
            drawNodeGeometry(ray, n, false, false);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
    }
    // Has to follow the mesh passes, which record the nodes they drew. The pivot pass below uses
    // no mesh buffers and can come after it.
    deleteStaleBuffers();

    if (hub->showPivots) {
        glColor4f(1.0f, 0.5f, 0.0f, 0.8f);
        glLineWidth(1.0f);
        glPointSize(4.0f);
        for (PNode *n : selected)
            drawNodeGeometry(ray, n, true, false);
    }
    // Matches the push inside setupSceneProjection. The matrix mode is set first because
    // glPopMatrix acts on whichever stack is selected.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// Frees the buffers of nodes that were not drawn through them since the last call, then empties
// the drawn list for the next paint. The node pointers serve purely as keys and are not followed.
// The three maps share the same keys and must lose an entry together.
void PRealtimeOverlay::deleteStaleBuffers()
{
    QOpenGLExtraFunctions *f = glFunctions();
    for (auto it = vertexBuffers.begin(); it != vertexBuffers.end();) {
        if (drawnNodes.contains(it.key())) {
            ++it;
            continue;
        }
        GLuint vb = it.value(), ib = indexBuffers.value(it.key());
        if (f) {
            f->glDeleteBuffers(1, &vb);
            f->glDeleteBuffers(1, &ib);
        }
        indexBuffers.remove(it.key());
        indexCounts.remove(it.key());
        // The erase comes last because it.key() is still needed for the other two maps; it returns
        // the next valid position, so the loop must not advance by itself here.
        it = vertexBuffers.erase(it);
    }
    drawnNodes.clear();
}

// Draws a node's whole subtree, children first, so selecting a group highlights its parts. Just
// Object nodes draw something themselves; a deleted one is skipped, but its children have already
// been handled by then. The scene projection must be in place, as the modelview matrix is reset
// for each node.
void PRealtimeOverlay::drawNodeGeometry(orvRay *ray, PNode *node, bool pivotOnly, bool skipGeometry)
{
    if (!node)
        return;
    for (PNode *child : node->children)
        drawNodeGeometry(ray, child, pivotOnly, skipGeometry);
    if (node->kind != PNode::Object || node->del)
        return;
    orvRT_api *api = hub->sceneModel ? hub->sceneModel->api() : nullptr;
    orvScene *scene = api ? api->get_scene() : nullptr;
    orvObject *object = scene ? orv_object_from_id(scene, node->objid) : nullptr;
    if (!object)
        return;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The pivot is drawn with identity as modelview, so its coordinates count as world
    // coordinates. No placement is loaded for it.
    if (pivotOnly) {
        orvVector pivot;
        if (node->pivotPoint(pivot)) {
            glColor3f(1.0f, 0.0f, 0.0f);
            glBegin(GL_POINTS);
            glVertex3d(pivot.x, pivot.y, pivot.z);
            glEnd();
        }
        return;
    }
    const double scaleFactor = loadPlacement(object);
    orvShader *shader = nullptr;
    const bool light = object->material_kind(0, &shader) == ORV_MATERIAL_QUERY_LIGHT && shader;
    if (light) {
        const orvShader_definition *definition = orv_shader_definition(shader);
        const char *name = definition && definition->name ? definition->name : "";
        if (std::strcmp(name, "orv_ies_light") == 0)
            drawIesLight(object, ray, scaleFactor);
        else if (std::strcmp(name, "orv_point_light") == 0)
            drawPointLight(object);
        // drawIesLight moves the modelview matrix to the light's centre and back. Loading the
        // placement afresh gives the mesh the exact matrix, free of rounding from the two moves.
        loadPlacement(object);
    }
    if (!skipGeometry)
        drawMesh(node, object, ray);
}

// Picks one of three ways to draw the triangles. A node that stands for one material draws just
// the triangles using it, straight from the engine's arrays. Other nodes go through GL buffers
// kept per node, or through client arrays when buffers cannot be used or the shader programs
// failed. The modelview matrix must already hold the object's placement.
void PRealtimeOverlay::drawMesh(PNode *node, orvObject *object, orvRay *)
{
    orvMesh_arrays mesh;
    if (!object->mesh_arrays(&mesh) || !mesh.vertices || !mesh.triangles || mesh.triangle_count <= 0)
        return;
    orvShader *shader = nullptr;
    const bool light = object->material_kind(0, &shader) == ORV_MATERIAL_QUERY_LIGHT;
    QOpenGLExtraFunctions *f = glFunctions();
    glEnableClientState(GL_VERTEX_ARRAY);
    if (node->mat_id != -1 && !light && mesh.shader_index) {
        // Only this node's material: one call per run of its triangles.
        glVertexPointer(3, GL_FLOAT, 0, mesh.vertices);
        // The triangle's entry is a position in the object's material list. An index out of range,
        // or a missing list, falls back to the object's single material, and -1 stands for no
        // material at all.
        auto materialOf = [&](int t) {
            const int index = mesh.shader_index[t];
            const orvMaterial *m = (index >= 0 && index < object->material_count && object->materials)
                                       ? object->materials[index]
                                       : object->material;
            return m ? m->id : -1;
        };
        int t = 0;
        while (t < mesh.triangle_count) {
            if (materialOf(t) != node->mat_id) {
                ++t;
                continue;
            }
            // Neighbouring triangles with the wanted material are joined into one call. With
            // material ids 5, 5, 7, 5 and a node for 5, there are two calls: 6 indices from offset
            // 0, then 3 indices from offset 9.
            const int first = t;
            while (t < mesh.triangle_count && materialOf(t) == node->mat_id)
                ++t;
            glDrawElements(GL_TRIANGLES, (t - first) * 3, GL_UNSIGNED_INT, mesh.triangles + std::size_t(first) * 3);
        }
    } else if (hub->floatDisplay && !(programsInitialised && !programsCompiled) && f) {
        // Mesh data is uploaded when the node has no buffers yet and reused on later paints, until
        // deleteStaleBuffers drops it.
        if (!vertexBuffers.contains(node)) {
            GLuint buffers[2] = {0, 0};
            f->glGenBuffers(2, buffers);
            f->glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
            f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertex_count) * 3 * sizeof(float), mesh.vertices,
                            GL_STATIC_DRAW);
            f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
            f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.triangle_count) * 3 * sizeof(unsigned),
                            mesh.triangles, GL_STATIC_DRAW);
            vertexBuffers.insert(node, buffers[0]);
            indexBuffers.insert(node, buffers[1]);
            indexCounts.insert(node, mesh.triangle_count * 3);
        }
        // A node can come by more than once in a paint, as in the two stencil passes or when its
        // parent is selected too. It is listed once.
        if (!drawnNodes.contains(node))
            drawnNodes.append(node);
        f->glBindBuffer(GL_ARRAY_BUFFER, vertexBuffers.value(node));
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffers.value(node));
        // With a buffer bound, the null pointer means offset 0 in that buffer, not an address.
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glDrawElements(GL_TRIANGLES, indexCounts.value(node), GL_UNSIGNED_INT, nullptr);
        // Unbinding is essential: with a buffer still bound, the client-array branches would have
        // their memory addresses read as buffer offsets.
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
        glVertexPointer(3, GL_FLOAT, 0, mesh.vertices);
        glDrawElements(GL_TRIANGLES, mesh.triangle_count * 3, GL_UNSIGNED_INT, mesh.triangles);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Marks the scene's point and IES lights. An emissive object is passed over if the model has no
// node for its id. The early returns all come before setupSceneProjection, so they have no matrix
// to pop.
void PRealtimeOverlay::drawLightSources()
{
    orvRT_api *api = hub->sceneModel ? hub->sceneModel->api() : nullptr;
    orvScene *scene = api ? api->get_scene() : nullptr;
    if (!scene)
        return;
    glColor4f(1.0f, 0.7f, 0.5f, 0.8f);
    glLineWidth(1.0f);
    glPointSize(4.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    int count = 0;
    orvObject **lights = orv_get_emissive_objects(scene, &count);
    if (!lights || count <= 0)
        return;
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    orvRT_pick picked{};
    api->pick(0, 0, &picked);
    setupSceneProjection(-1, -1, -1, -1);
    glColor4f(1.0f, 0.7f, 0.5f, 0.8f);
    for (int i = 0; i < count; ++i) {
        orvObject *object = lights[i];
        if (!object || !hub->sceneModel->nodeByObjectId(object->id))
            continue;
        // Clears what the previous light left on the matrix. Only a light inside an instance gets
        // a matrix, namely that of its root.
        glLoadIdentity();
        orvObject *root = instanceRootOf(object);
        double scaleFactor = 1.0;
        if (root) {
            glLoadMatrixd(root->transform.world.m);
            scaleFactor = root->transform.world.largest_scale_factor();
        }
        orvShader *shader = nullptr;
        if (object->material_kind(0, &shader) != ORV_MATERIAL_QUERY_LIGHT || !shader)
            continue;
        const orvShader_definition *definition = orv_shader_definition(shader);
        const char *name = definition && definition->name ? definition->name : "";
        if (std::strcmp(name, "orv_ies_light") == 0)
            drawIesLight(object, picked.ray, scaleFactor);
        else if (std::strcmp(name, "orv_point_light") == 0)
            drawPointLight(object);
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void PRealtimeOverlay::drawPointLight(orvObject *object)
{
    double c[3];
    boundsCentre(object, c);
    glBegin(GL_POINTS);
    glVertex3dv(c);
    glEnd();
}

// Draws the light's intensity distribution as a wire shape around its centre. The shader is asked
// for the intensity in 10 by 20 directions, and each becomes the distance of a point from the
// centre. The shape is scaled to the view so that its longest reach is about 80 pixels at any
// zoom. The matrix is moved to the centre and back again on both ways out.
void PRealtimeOverlay::drawIesLight(orvObject *object, orvRay *ray, double scaleFactor)
{
    double c[3];
    boundsCentre(object, c);
    glTranslated(c[0], c[1], c[2]);
    glBegin(GL_POINTS);
    glVertex3d(0, 0, 0);
    glEnd();
    orvRT_api *api = hub->sceneModel ? hub->sceneModel->api() : nullptr;
    orvScene *scene = api ? api->get_scene() : nullptr;
    orvCamera *camera = scene ? orv_camera_get(scene) : nullptr;
    orvShader *shader = nullptr;
    if (!camera || !ray || width <= 0 || object->material_kind(0, &shader) != ORV_MATERIAL_QUERY_LIGHT || !shader) {
        glTranslated(-c[0], -c[1], -c[2]);
        return;
    }
    // The modelview matrix will enlarge the shape by the instance's scale, so the size is divided
    // by it beforehand. A scale of zero or less counts as 1.
    const double k = scaleFactor > 0 ? scaleFactor : 1.0;
    double size;
    if (camera->orthographic) {
        // Scene units covered by 80 pixels. A window 4 units wide shown on 800 pixels gives 0.4.
        size = (camera->window[1] - camera->window[0]) / k * 80.0 / width;
    } else {
        double p[3], d[3], u[3];
        camera->get_position_direction_up(p, d, u);
        const double dist = std::sqrt((c[0] - p[0]) * (c[0] - p[0]) + (c[1] - p[1]) * (c[1] - p[1]) +
                                      (c[2] - p[2]) * (c[2] - p[2]));
        const double fov = hub->cameraContext ? hub->cameraContext->fov() : 40.0;
        // The visible width at the light is twice tan(fov / 2) times the distance, and 80 pixels
        // of it make the factor 160. With a field of view of 90 degrees, a distance of 10 and 1600
        // pixels, the size is 1 unit.
        size = std::tan(fov * 0.5 * M_PI / 180.0) * (dist / k) * 160.0 / width;
    }
    float samples[10][20];
    float largest = 0.0f;
    double savedDirection[3];
    // The ray comes from the pick and is borrowed for the shader calls. Its direction and light
    // object are put back after sampling, as the same ray goes on to serve the next light.
    std::memcpy(savedDirection, ray->direction, sizeof savedDirection);
    orvObject *savedObject = ray->light_object;
    ray->light_object = object;
    // Unit vector with y as the axis: phi runs from -90 degrees, straight down, to 90, straight
    // up, and theta turns around the axis.
    auto direction = [](double phi, double theta, double *out) {
        out[0] = std::cos(theta) * std::cos(phi);
        out[1] = std::sin(phi);
        out[2] = std::sin(theta) * std::cos(phi);
    };
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 20; ++j) {
            direction(i / 9.0 * M_PI - M_PI / 2, j * 2 * M_PI / 19, ray->direction);
            // Starts at 0 so that a call that writes nothing counts as dark.
            float value = 0.0f;
            orv_call_info_shader(ray, shader, ORV_SI_INTENSITY, &value);
            samples[i][j] = value;
            largest = std::max(largest, value);
        }
    std::memcpy(ray->direction, savedDirection, sizeof savedDirection);
    ray->light_object = savedObject;
    // A light that is dark in all sampled directions keeps just its centre point, which also
    // avoids dividing by zero.
    if (largest > 0.0f) {
        const double r = size / largest;
        double v[3];
        // These strips are rings around the y axis, one for each sampled height; the strips of the
        // next loop run from bottom to top and close the mesh.
        for (int i = 0; i < 10; ++i) {
            glBegin(GL_LINE_STRIP);
            for (int j = 0; j <= 20; ++j) {
                direction(i / 9.0 * M_PI - M_PI / 2, j * 2 * M_PI / 19, v);
                const double s = samples[i][j == 20 ? 0 : j] * r;
                glVertex3d(v[0] * s, v[1] * s, v[2] * s);
            }
            glEnd();
        }
        for (int j = 0; j < 20; ++j) {
            glBegin(GL_LINE_STRIP);
            for (int n = 0; n <= 10; ++n) {
                direction(n / 9.0 * M_PI - M_PI / 2, j * 2 * M_PI / 19, v);
                const double s = samples[n == 10 ? 9 : n][j] * r;
                glVertex3d(v[0] * s, v[1] * s, v[2] * s);
            }
            glEnd();
        }
    }
    glTranslated(-c[0], -c[1], -c[2]);
}

// Pixel positions of the guide lines along one side: quarters for mode 1, thirds for mode 2,
// halves for anything else. A size of 800 in mode 1 gives 200, 400 and 600.
QVector<int> PRealtimeOverlay::guidePositions(int size, int guideMode)
{
    const double fraction = guideMode == 1 ? 0.25 : guideMode == 2 ? 1.0 / 3.0 : 0.5;
    const int step = int(std::floor(size * fraction));
    QVector<int> out;
    // A view of a few pixels rounds the step down to 0, and the loop below would then never end.
    if (step <= 0)
        return out;
    // Rounding the step down can leave one extra position close to the far edge. With size 802 in
    // thirds the step is 267 and the third position would be 801; the margin of 4 drops it.
    for (int x = step; x < size - 4; x += step)
        out.append(x);
    return out;
}

// Draws in pixel units with the origin at the bottom left. The projection is overwritten and not
// restored; drawAxisLegend and setupSceneProjection load their own.
void PRealtimeOverlay::drawGuides()
{
    if (hub->sceneBusy)
        return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, width, 0, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(0.7f, 0.7f, 0.7f, 0.8f);
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    for (int x : guidePositions(width, hub->guideMode))
        glVertex2i(x, 0), glVertex2i(x, height);
    for (int y : guidePositions(height, hub->guideMode))
        glVertex2i(0, y), glVertex2i(width, y);
    glEnd();
    glPopMatrix();
}

// Draws the three world axes in the bottom left corner as the camera sees them, flattened to the
// screen, without perspective.
void PRealtimeOverlay::drawAxisLegend()
{
    if (hub->sceneBusy)
        return;
    orvRT_api *api = hub->sceneModel ? hub->sceneModel->api() : nullptr;
    orvScene *scene = api ? api->get_scene() : nullptr;
    orvCamera *camera = scene ? orv_camera_get(scene) : nullptr;
    if (!camera)
        return;
    double p[3], d[3], u[3];
    camera->get_position_direction_up(p, d, u);
    // Camera right, as direction cross up. Components k of right and up are the screen x and y of
    // world axis k. Looking along -z with y up, right is 1, 0, 0: the x axis ends at 100, 50, the
    // y axis at 50, 100, and z shrinks to the point 50, 50.
    const double r[3] = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, width, 0, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    static const float line[3][4] = {{0.9f, 0.2f, 0.2f, 0.5f}, {0.2f, 0.9f, 0.2f, 0.5f}, {0.2f, 0.2f, 0.9f, 0.5f}};
    static const float solid[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    glLineWidth(2.0f);
    for (int k = 0; k < 3; ++k) {
        glColor4fv(line[k]);
        glBegin(GL_LINES);
        glVertex2d(50, 50);
        glVertex2d(50 + 50 * r[k], 50 + 50 * u[k]);
        glEnd();
    }
    for (int k = 0; k < 3; ++k) {
        glColor3fv(solid[k]);
        const double ex = 50 + 50 * r[k], ey = 50 + 50 * u[k];
        const double bx = 50 + 40 * r[k], by = 50 + 40 * u[k];
        glBegin(GL_TRIANGLES);
        // The arrowhead is two flat triangles, spread along the two other axes. When one is seen
        // edge-on, the other can still show.
        for (int m = 0; m < 3; ++m) {
            if (m == k)
                continue;
            glVertex2d(ex, ey);
            glVertex2d(bx + 5 * r[m], by + 5 * u[m]);
            glVertex2d(bx - 5 * r[m], by - 5 * u[m]);
        }
        glEnd();
        // freeglut ends the program when used before glutInit, which main calls on xcb only.
        if (glutGet(GLUT_INIT_STATE) != 0) {
            glRasterPos2d(50 + 60 * r[k], 50 + 60 * u[k]);
            glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, "xyz"[k]);
        }
    }
    glPopMatrix();
}

void PRealtimeOverlay::drawGroundGrid()
{
    orvRT_api *api = hub->sceneModel ? hub->sceneModel->api() : nullptr;
    if (!api)
        return;
    orvRT_settings settings{};
    // A ground size of zero or less means there is no grid to draw, as does a failed query.
    if (!api->get_realtime_settings(&settings, int(ORV_RT_SET_GROUND_SIZE), 0) || settings.ground_size <= 0.0f)
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Even a failed setup has pushed the modelview matrix, so this way out pops it and the
    // attributes too.
    if (!setupSceneProjection(-1, -1, -1, -1)) {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
        return;
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.7f, 0.7f, 0.7f, 0.8f);
    glLineWidth(1.0f);
    // Ten cells each way on the plane y = 0, centred on the origin, hence eleven lines per
    // direction. A ground size of 20 gives cells of 2 and lines from -10 to 10.
    const double half = settings.ground_size * 0.5, cell = settings.ground_size / 10.0;
    glBegin(GL_LINES);
    for (int i = 0; i <= 10; ++i) {
        const double t = -half + i * cell;
        glVertex3d(t, 0, -half), glVertex3d(t, 0, half);
        glVertex3d(-half, 0, t), glVertex3d(half, 0, t);
    }
    glEnd();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// ---- box selection ---------------------------------------------------------------------

void PRealtimeOverlay::box_select(int x1, int y1, int x2, int y2)
{
    // Picking draws with GL: without it there is nothing to pick in.
    if (!hub || !hub->sceneModel || hub->sceneModel->topNodes.empty() || !glWidget)
        return;
    // Called outside a paint, so the context must be made current before the first GL call.
    makeCurrent();
    PSceneReadLock lock(hub->sceneModel->api());
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // The corners may come in any order and count y from the top, while GL counts from the bottom.
    // In a view 600 high, a box from y 100 to 200 becomes 400 to 500.
    setupSceneProjection(std::min(x1, x2), height - std::max(y1, y2), std::max(x1, x2), height - std::min(y1, y2));
    glDisable(GL_DEPTH_TEST);
    glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // The walk starts at the first top node and covers its subtree.
    boxSelectNode(hub->sceneModel->topNodes.front());
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// Tests a subtree against the pick box and adds what it touches to the selection. The result is
// true if the node counts as fully picked: no child failed, and it has children or was hit itself.
// If one of a group's two leaves is touched, that leaf is selected, the group is not, and the
// false result keeps the group's ancestors out as well.
bool PRealtimeOverlay::boxSelectNode(PNode *node)
{
    bool anyChildFalse = false;
    // The loop goes on after a child has failed, because each call also selects nodes and the
    // later children must get their chance.
    for (PNode *child : node->children)
        if (!boxSelectNode(child))
            anyChildFalse = true;
    const bool allChildren = !node->children.empty() && !anyChildFalse;
    // A model is never picked up whole: the box adds its parts.
    if (allChildren && node->iconKind() != 7 && hub->selection)
        hub->selection->select(node, true);
    bool hit = false;
    // Hidden or deleted objects are not tested. Without children they return false, so a group
    // containing one is not selected as a whole.
    if (node->kind == PNode::Object && !node->hide && !node->del) {
        orvRT_api *api = hub->sceneModel->api();
        orvScene *scene = api ? api->get_scene() : nullptr;
        orvObject *object = scene ? orv_object_from_id(scene, node->objid) : nullptr;
        orvMesh_arrays mesh;
        if (object && object->mesh_arrays(&mesh) && mesh.vertices && mesh.triangles && mesh.triangle_count > 0) {
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            loadPlacement(object);
            // In selection mode GL draws nothing and records what falls inside the pick volume,
            // regardless of depth, so objects behind others count as well. The whole mesh shares
            // one name and makes one record of four values, which fits the buffer. The buffer must
            // be set before the mode is switched.
            GLuint buffer[4] = {};
            glSelectBuffer(4, buffer);
            glRenderMode(GL_SELECT);
            glInitNames();
            glPushName(1);
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(3, GL_FLOAT, 0, mesh.vertices);
            glDrawElements(GL_TRIANGLES, mesh.triangle_count * 3, GL_UNSIGNED_INT, mesh.triangles);
            glDisableClientState(GL_VERTEX_ARRAY);
            // -1 (the buffer overflowed) is a hit too.
            hit = glRenderMode(GL_RENDER) != 0;
            if (hit && hub->selection)
                hub->selection->select(node, true);
        }
    }
    return !anyChildFalse && (allChildren || hit);
}

// ---- painter overlays --------------------------------------------------------------------

QRect PRealtimeOverlay::bannerBox(const QRect &b, int w, int h, bool atTop)
{
    // The box is the text's width plus 20, centred. In a view of 800, text 100 wide starts at 340
    // and the box ends at 459. QRect's right edge is inclusive, which accounts for the odd 21 and
    // the -1 below.
    const int x = (w + b.left() - b.right() - 21) / 2;
    const int y = atTop ? 10 : h / 2 - b.height() / 2;
    return QRect(QPoint(x, y), QPoint(x + b.width() - 1 + 20, y + b.height() - 1));
}

QRect PRealtimeOverlay::popupBox(int textWidth, int textHeight, int w, int h)
{
    // Sits against the right border with 5 free pixels below. Text of 100 by 15 in an 800 by 600
    // view gives a box from 680, 580 to 799, 594.
    return QRect(QPoint(w - textWidth - 20, h - textHeight - 5), QPoint(w - 1, h - 6));
}

// Paints the QPainter half of the overlay. The size passed in replaces width and height first,
// because the helpers below, and later region drags, measure against them.
void PRealtimeOverlay::drawPainter(QPainter *painter, int w, int h)
{
    if (!painter || !hub)
        return;
    width = w;
    height = h;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    PRenderContext *render = hub->renderContext;
    // At most one banner is shown, and the order of the tests is its priority: a paused render
    // hides the drag hints and the preview label.
    if (render && render->paused)
        drawBanner(painter, tr("Paused"), 40, hub->presentationMode);
    else if (hub->environmentDragHover)
        drawBanner(painter, tr("Set Environment"), 40, false);
    else if (hub->backplateDragHover)
        drawBanner(painter, tr("Set Backplate"), 40, false);
    else if (hub->turntablePreview)
        drawBanner(painter, tr("PrismelVR Preview"), 20, true);

    if (!hub->statusText.isEmpty()) {
        drawPopup(painter);
        // The view repaints many times while a message is up. The flag makes the first of those
        // paints start the timer and keeps the others from starting more.
        if (!popupTimerArmed) {
            popupTimerArmed = true;
            popupScheduler(hub->statusTextDuration);
        }
    }
    if (hub->configuration && hub->configuration->enable_headsup_display && render && render->apiReady())
        drawHud(painter);
    if (hub->cameraContext && hub->cameraContext->isLocked()) {
        painter->setOpacity(0.6);
        // Room for the performance icon is left even when it is not shown, so the lock icon keeps
        // its place when that mode changes.
        painter->drawPixmap(w - performanceIcon.width() - lockIcon.width() - 20, 10, lockIcon);
    }
    if (render && render->performanceMode) {
        painter->setOpacity(0.6);
        painter->drawPixmap(w - performanceIcon.width() - 10, 10, performanceIcon);
    }
    if (regionOn)
        drawRegionFrame(painter);
    if (realtimeContext && realtimeContext->boxSelect.state == PBoxSelect::Dragging) {
        const PBoxSelect &b = realtimeContext->boxSelect;
        QPen pen(QColor(255, 128, 64, 255), 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
        painter->setPen(pen);
        // The drag may run in any direction, so the corner is taken from the smaller coordinates
        // and the size from the absolute differences.
        painter->drawRect(std::min(b.startX, b.endX), std::min(b.startY, b.endY), std::abs(b.endX - b.startX),
                          std::abs(b.endY - b.startY));
    }
    painter->restore();
}

void PRealtimeOverlay::drawBanner(QPainter *painter, const QString &text, int pointSize, bool atTop)
{
    QFont font = painter->font();
    font.setPointSize(pointSize);
    painter->setFont(font);
    const QRect b = painter->fontMetrics().boundingRect(text);
    const QRect box = bannerBox(b, width, height, atTop);
    painter->setPen(QColor(50, 50, 50, 128));
    painter->setBrush(QColor(200, 200, 200, 128));
    painter->drawRect(box);
    painter->setPen(QColor(10, 10, 10, 200));
    painter->drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, text);
}

void PRealtimeOverlay::drawPopup(QPainter *painter)
{
    QFont font = painter->font();
    font.setPointSize(10);
    painter->setFont(font);
    const QFontMetrics metrics = painter->fontMetrics();
    const QRect box = popupBox(metrics.horizontalAdvance(hub->statusText), metrics.height(), width, height);
    painter->setPen(QColor(50, 50, 50, 128));
    painter->setBrush(QColor(200, 200, 200, 128));
    painter->drawRect(box);
    painter->setPen(QColor(10, 10, 10, 200));
    painter->drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, hub->statusText);
}

// Labels and hudValues are matched by position, and drawHud reads four of each. A new row has to
// be added to both lists and to the row count there.
QStringList PRealtimeOverlay::hudLabels() const
{
    return {tr("FPS:"), tr("Triangles:"), tr("Res:"), tr("Focal Length:")};
}

// Without an engine or a scene model the figures read as zero, so the panel keeps its four rows.
QStringList PRealtimeOverlay::hudValues() const
{
    orvRT_api *api = hub && hub->sceneModel ? hub->sceneModel->api() : nullptr;
    const float fps = api ? api->get_fps() : 0.0f;
    const int triangles = hub && hub->sceneModel ? hub->sceneModel->triangleTotal : 0;
    int frameWidth = 0, frameHeight = 0;
    realtimeFrameSize(frameWidth, frameHeight);
    const float focal = hub && hub->cameraContext ? hub->cameraContext->focalLength() : 0.0f;
    return {QStringLiteral("%1").arg(double(fps), 0, 'f', 1), QLocale::system().toString(triangles),
            QStringLiteral("%1 x %2").arg(frameWidth).arg(frameHeight),
            QStringLiteral("%1").arg(double(focal), 0, 'f', 3)};
}

void PRealtimeOverlay::drawHud(QPainter *painter)
{
    QFont font = painter->font();
    font.setPixelSize(12);
    painter->setFont(font);
    const QFontMetrics metrics = painter->fontMetrics();
    const QStringList labels = hudLabels(), values = hudValues();
    const int h = metrics.height();
    // Widest label and widest value. They set the two columns, so the panel grows with its text;
    // the values are right-aligned in theirs.
    int L = 0, V = 0;
    for (const QString &t : labels)
        L = std::max(L, metrics.horizontalAdvance(t));
    for (const QString &t : values)
        V = std::max(V, metrics.horizontalAdvance(t));
    painter->setPen(QColor(50, 50, 50, 128));
    painter->setBrush(QColor(200, 200, 200, 128));
    painter->drawRect(QRect(QPoint(0, 0), QPoint(L + V + 14, 4 * (h + 3) + 2)));
    painter->setPen(QColor(10, 10, 10, 200));
    for (int i = 0; i < 4; ++i) {
        // Rows are the font height plus 3 apart. With a height of 15 they start at 3, 21, 39 and
        // 57, and the panel's bottom edge is at 74.
        const int y = i * (h + 3) + 3;
        painter->drawText(QRect(QPoint(5, y), QPoint(L + 4, y + h)), Qt::AlignLeft | Qt::AlignVCenter, labels[i]);
        painter->drawText(QRect(QPoint(L + 10, y), QPoint(L + 10 + V, y + h)), Qt::AlignRight | Qt::AlignVCenter,
                          values[i]);
    }
}

// Corners first, then the middles of top, right, bottom and left. The region stores its last pixel
// inclusively, so the frame runs one past it: 10, 10, 109, 59 gives a right edge of 110, a bottom
// of 60 and a top middle at 60, 10.
QVector<QPoint> PRealtimeOverlay::regionHandlePoints(const int r[4])
{
    const int x1 = r[0], y1 = r[1], R = r[2] + 1, B = r[3] + 1;
    return {{x1, y1},           {R, y1},           {R, B},           {x1, B},
            {(R + x1) / 2, y1}, {R, (B + y1) / 2}, {(R + x1) / 2, B}, {x1, (B + y1) / 2}};
}

void PRealtimeOverlay::drawRegionFrame(QPainter *painter)
{
    const int x1 = region[0], y1 = region[1], x2 = region[2], y2 = region[3];
    const int R = x2 + 1, B = y2 + 1;
    const QColor shade = QColor::fromRgbF(0.3f, 0.3f, 0.3f, 0.7f);
    // The four shaded areas go round the region like a pinwheel, each taking one corner. They must
    // not overlap, because the shade is translucent and would be darker where two of them met.
    painter->fillRect(QRect(QPoint(0, 0), QPoint(x1 - 1, y2)), shade);
    painter->fillRect(QRect(QPoint(0, B), QPoint(x2, height - 1)), shade);
    painter->fillRect(QRect(QPoint(R, y1), QPoint(width - 1, height - 1)), shade);
    painter->fillRect(QRect(QPoint(x1, 0), QPoint(width - 1, y1 - 1)), shade);
    painter->setPen(QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f));
    painter->drawLine(x1, y1, R, y1);
    painter->drawLine(R, y1, R, B);
    painter->drawLine(R, B, x1, B);
    painter->drawLine(x1, B, x1, y1);
    handlePoints = regionHandlePoints(region);
    QPen pen(QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f));
    // The handles are single points drawn with a pen 9 pixels wide.
    pen.setWidth(9);
    painter->setPen(pen);
    painter->drawPoints(handlePoints.constData(), int(handlePoints.size()));
}

// ---- mouse routing and region editing ------------------------------------------------------

int PRealtimeOverlay::regionHandleAt(const int r[4], QPoint p)
{
    // Returns the part of the region under p: 0 for none, 1 for the inside, 2 to 5 for top left,
    // top right, bottom left and bottom right, 6 to 9 for top, bottom, left and right.
    // dragRegionRect and setRegionCursor rely on the same numbers.
    const int x1 = r[0], y1 = r[1], R = r[2] + 1, B = r[3] + 1;
    const QPoint points[8] = {{x1, y1},           {R, y1}, {R, B},           {x1, B}, {(R + x1) / 2, y1},
                              {(R + x1) / 2, B}, {x1, (B + y1) / 2}, {R, (B + y1) / 2}};
    static const int codes[8] = {2, 3, 5, 4, 6, 7, 8, 9};
    // Handles are tested before the inside, since they overlap it. The horizontal and vertical
    // distances together must stay below 5: from a handle at 110, 35 the point 112, 37 hits and
    // 113, 37 does not.
    for (int i = 0; i < 8; ++i)
        if ((p - points[i]).manhattanLength() < 5)
            return codes[i];
    if (p.x() >= x1 && p.x() <= r[2] && p.y() >= y1 && p.y() <= r[3])
        return 1;
    return 0;
}

// Applies one mouse step to the region. Moving the whole region uses the step d, while the handles
// put their edges at p itself. The values are inclusive pixel edges within a view of w by h.
void PRealtimeOverlay::dragRegionRect(int r[4], int handle, QPoint p, QPoint d, int w, int h)
{
    switch (handle) {
    case 1:
        r[0] += d.x(), r[2] += d.x(), r[1] += d.y(), r[3] += d.y();
        break;
    case 2:
        r[0] = p.x(), r[1] = p.y();
        break;
    case 3:
        r[1] = p.y(), r[2] = p.x();
        break;
    case 4:
        r[0] = p.x(), r[3] = p.y();
        break;
    case 5:
        r[2] = p.x(), r[3] = p.y();
        break;
    case 6:
        r[1] = p.y();
        break;
    case 7:
        r[3] = p.y();
        break;
    case 8:
        r[0] = p.x();
        break;
    case 9:
        r[2] = p.x();
        break;
    default:
        return;
    }
    // Shifted, not clipped: a region pushed against an edge keeps its size.
    if (r[0] < 0)
        r[2] -= r[0], r[0] = 0;
    if (r[1] < 0)
        r[3] -= r[1], r[1] = 0;
    if (r[2] > w - 1)
        r[0] -= r[2] - (w - 1), r[2] = w - 1;
    if (r[3] > h - 1)
        r[1] -= r[3] - (h - 1), r[3] = h - 1;
    // Dragging an edge past its opposite one stops at a region one pixel wide instead of turning
    // it over. With the left edge at 50 and the right handle pulled to 30, both end up at 50.
    if (r[2] < r[0])
        r[2] = r[0];
    if (r[3] < r[1])
        r[3] = r[1];
}

// Qt keeps override cursors on a stack. A shape is pushed just when it differs from the current
// one, so steady mouse moves do not pile up copies. Handle 0 takes down the entire stack.
void PRealtimeOverlay::setRegionCursor(int handle)
{
    Qt::CursorShape shape;
    switch (handle) {
    case 1:
        shape = Qt::ClosedHandCursor;
        break;
    case 2:
    case 5:
        shape = Qt::SizeFDiagCursor;
        break;
    case 3:
    case 4:
        shape = Qt::SizeBDiagCursor;
        break;
    case 6:
    case 7:
        shape = Qt::SizeVerCursor;
        break;
    case 8:
    case 9:
        shape = Qt::SizeHorCursor;
        break;
    default:
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        return;
    }
    const QCursor *current = QApplication::overrideCursor();
    if (!current || current->shape() != shape)
        QApplication::setOverrideCursor(QCursor(shape));
}

// Takes over the region as inclusive edges, the way QRect reports them, and asks for a repaint
// once the new state is stored. On switching off, all override cursors are removed here, because
// mouse moves no longer reach the code that would reset them.
void PRealtimeOverlay::setRegionRendering(bool enable, QRect rect)
{
    regionOn = enable;
    region[0] = rect.left(), region[1] = rect.top(), region[2] = rect.right(), region[3] = rect.bottom();
    if (hub && hub->renderContext)
        hub->renderContext->updateDisplay();
    if (!enable)
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
}

void PRealtimeOverlay::removePopupMessage()
{
    // Lets the next message start a timer of its own.
    popupTimerArmed = false;
    if (hub)
        hub->statusText.clear();
}

// Returns true when the press was taken. The region is asked first and reacts to the left button
// alone, without modifiers; a press that misses it goes on to the move tool.
bool PRealtimeOverlay::mousePress(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (regionOn) {
        // Start of the drag, from which dragRegion measures its first step.
        lastPoint = QPoint(x, y);
        regionHandle = 0;
        if (buttons == Qt::LeftButton && modifiers == Qt::NoModifier)
            regionHandle = regionHandleAt(region, lastPoint);
        setRegionCursor(regionHandle);
        if (regionHandle != 0)
            return true;
    }
    if (!hub || !hub->moveTool || !glWidget)
        return false;
    makeCurrent();
    return hub->moveTool->mousePress(QPoint(x, y), buttons, modifiers);
}

bool PRealtimeOverlay::dragRegion(QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    // Plain hovering just updates the cursor. False is returned so that the move tool still sees
    // the movement.
    if (buttons == Qt::NoButton && modifiers == Qt::NoModifier) {
        setRegionCursor(regionHandleAt(region, p));
        return false;
    }
    if (buttons != Qt::LeftButton || modifiers != Qt::NoModifier || regionHandle == 0)
        return false;
    // Clamped before the step is worked out, so lastPoint stays inside the view. At a width of
    // 800, going from 790 to 900 counts as a step of 9, to 799. The inner maximum matters for an
    // empty view, as std::clamp needs an upper limit that is not below the lower one.
    p.setX(std::clamp(p.x(), 0, std::max(0, width - 1)));
    p.setY(std::clamp(p.y(), 0, std::max(0, height - 1)));
    const QPoint d = p - lastPoint;
    lastPoint = p;
    dragRegionRect(region, regionHandle, p, d, width, height);
    if (hub && hub->renderContext) {
        // Listeners hear of the new region on each step, not just at the end of the drag.
        hub->renderContext->emitRealtimeRegionChanged(regionRect());
        hub->renderContext->updateDisplay();
    }
    return true;
}

bool PRealtimeOverlay::mouseMove(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (regionOn && dragRegion(QPoint(x, y), buttons, modifiers))
        return true;
    return hub && hub->moveTool && hub->moveTool->mouseMove(QPoint(x, y), buttons, modifiers);
}

// Ends a region drag but does not claim the event: the move tool gets the release in any case, and
// its answer is returned.
bool PRealtimeOverlay::mouseRelease(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (regionOn) {
        regionHandle = 0;
        QApplication::restoreOverrideCursor();
    }
    return hub && hub->moveTool && hub->moveTool->mouseRelease(QPoint(x, y), buttons, modifiers);
}
