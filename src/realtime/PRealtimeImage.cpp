/*
 * Drives the real-time view: it fetches finished frames from the engine, draws them through OpenGL
 * and turns mouse, wheel, gesture, drop and 3D-controller input into camera moves, selections and
 * material changes. check_for_new_frame() keeps a borrowed pointer to the newest frame that fits
 * the view and asks for a redraw; drawFrame() then shows it by the float or the byte path. A mouse
 * gesture runs from press through move to release, sharing the camera mode, the press position and
 * the dragged flag. Material drags keep a preview on the part under the pointer, taken off again
 * before the next preview, on leaving and on dropping.
 */
#include <GL/gl.h>
#include <GL/glu.h>

#include "realtime/PRealtimeImage.h"
#include "realtime/PRealtimeContext.h"

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "library/PAbstractLibrary.h"
#include "realtime/PColorManagement.h"
#include "realtime/PFrameProgram.h"
#include "realtime/PFramePresenter.h"
#include "realtime/PMoveTool.h"
#include "realtime/PRealtimeContextMenu.h"
#include "realtime/space_navigator_device.h"

#include "PInputContext.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "PUndo.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "plugins/PPluginInterface.h"

#include <orv/material.h>
#include <orv/scene.h>

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QMimeData>
#include <QPanGesture>
#include <QPinchGesture>

#include <algorithm>
#include <cstdlib>

#include <vector>

PRealtimeImage::PRealtimeImage(PContext *hub, QWidget *window)
    : QObject(nullptr), hub(hub), realtimeContext(hub ? hub->realtimeContext : nullptr)
{
    if (hub && hub->renderContext) {
        connect(hub->renderContext, &PRenderContext::check_for_new_frame, this, &PRealtimeImage::check_for_new_frame);
        // When the engine shuts down or is exchanged, the frame pointers held here would point
        // into memory that is no longer its current frame.
        connect(hub->renderContext, &PRenderContext::apiShutdown, this, &PRealtimeImage::dropFrames);
        connect(hub->renderContext, &PRenderContext::rtApiChanged, this, &PRealtimeImage::dropFrames);
    }
    spaceNavigator = new space_navigator_device(window, this);
    connect(spaceNavigator, &space_navigator_device::sensor_update, this, &PRealtimeImage::space_navigator_input);
    connect(spaceNavigator, &space_navigator_device::fit, this, &PRealtimeImage::space_navigator_fit);
    connectCameraPlugins();
}

PRealtimeImage::~PRealtimeImage()
{
    // Null unless the float display came up. GL resources are given back by release() before the
    // object goes, as in the failure path of initializeGL().
    if (presenter) {
        presenter->release();
        delete presenter;
    }
}

void PRealtimeImage::dropFrames()
{
    // The frames belong to the engine and are not freed here. Drawing copes with the gap: the byte
    // path leaves the view black when there is no frame.
    floatFrame = nullptr;
    byteFrame = nullptr;
}

bool PRealtimeImage::floatPath() const
{
    const PRenderContext *render = hub ? hub->renderContext : nullptr;
    // Asked anew for each fetch and each draw, so the start of a network session moves the view to
    // byte frames without further steps.
    return floatDisplay && render && render->floatFrames && !render->networkSessionActive;
}

bool PRealtimeImage::frameFitsView(orvRT_api *api) const
{
    int w = 0, h = 0;
    if (!api->get_frame_size(&w, &h))
        return false;
    // Stereo frames hold both eyes one above the other: a view of 800 x 600 expects a frame of 800
    // x 1200.
    const int eyes = hub->renderContext->stereo ? 2 : 1;
    return w == width && h == height * eyes;
}

void PRealtimeImage::check_for_new_frame(int)
{
    PRenderContext *render = hub ? hub->renderContext : nullptr;
    // While the scene is busy (the animation preview renders) the frames are not the view's.
    if (!render || !render->generalApi || !render->apiReady() || hub->sceneBusy)
        return;
    orvRT_api *api = render->generalApi;
    // A frame read replaces the one read before through the same kind: the held pointer is
    // invalid from here on, and a frame of another size than the view's is not drawn.
    if (floatPath()) {
        // A null result means there is nothing to take over: the function returns with the held
        // frame and the frame counter unchanged.
        const float *frame = api->get_float_frame(true);
        if (!frame)
            return;
        floatFrame = frameFitsView(api) ? frame : nullptr;
        if (!floatFrame)
            return;
    } else {
        // Byte frames wait until initializeGL() has run. The float path needs no such test,
        // because floatDisplay is set only there.
        if (!glReady)
            return;
        const unsigned char *frame = api->get_display_frame(true);
        if (!frame)
            return;
        byteFrame = frameFitsView(api) ? frame : nullptr;
        if (!byteFrame)
            return;
    }
    // Reached only with a frame that fits, so the counter counts frames accepted for this view and
    // not polls.
    ++hub->frameCounter;
    render->updateDisplay();
}

bool PRealtimeImage::lookupWanted(const PContext *hub)
{
    // Read for every float frame, which lets grabFrame() switch the lookup off for a single draw
    // through the configuration flag.
    return hub && hub->configuration && hub->configuration->enable_color_management && hub->colorManagement &&
           hub->colorManagement->hasFloatTransform();
}

void PRealtimeImage::initializeGL()
{
    PRenderContext *render = hub->renderContext;
    const bool wanted = hub->configuration && hub->configuration->enable_gpu;
    bool up = false;
    // Whether the float path is used is settled here. A presenter that fails to start is removed
    // at once, so a non-null pointer stands for one that initialised. It takes the size stored by
    // setSize(), which may have been called before.
    if (wanted && hasFloatDisplaySupport()) {
        presenter = new PFramePresenter;
        up = presenter->initialize();
        if (up) {
            presenter->resize(width, height);
        } else {
            presenter->release();
            delete presenter;
            presenter = nullptr;
        }
    }
    floatDisplay = up;
    hub->floatDisplay = up;
    // The render layer stops making 8-bit frames only when the view really draws floats.
    render->setFloatFrames(up);
    glClearColor(0, 0, 0, 0);
    // Set last: from here on byte frames are fetched and grabs are allowed.
    glReady = true;
}

void PRealtimeImage::drawFrame()
{
    const PRenderContext *render = hub->renderContext;
    // Leaves the framebuffer as it is, without even clearing it.
    if (!render->rendering || hub->sceneBusy)
        return;
    // Quad-buffered stereo is not available: two-eye frames show their left eye.
    if (floatPath())
        drawFloatFrame(floatFrame);
    else
        drawByteFrame(byteFrame);
}

void PRealtimeImage::drawByteFrame(const unsigned char *pixels)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit per pixel with the origin at the bottom left, so the raster position 0, 0 and a
    // zoom of 1 put each frame pixel on one view pixel.
    gluOrtho2D(0, width, 0, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_COLOR_LOGIC_OP);
    glPixelZoom(1, 1);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // Rows are tightly packed RGB bytes. With GL's default alignment of 4, a view 5 pixels wide
    // would have its 15-byte rows read as 16 and come out slanted.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDisable(GL_BLEND);
    // The frame is shown as rendered, level for level.
    glDisable(GL_DITHER);
    glRasterPos2i(0, 0);
    // Tested after the clear, so a view without a frame turns black instead of keeping old pixels.
    if (!pixels || width <= 0 || height <= 0)
        return;
    const unsigned char *shown =
        hub->colorManagement ? hub->colorManagement->transformImage(pixels, width, height) : pixels;
    // Reads just the first height rows, so of a stereo frame of twice that height only one eye is
    // shown. GL places the first row at the bottom.
    glDrawPixels(width, height, GL_RGB, GL_UNSIGNED_BYTE, shown);
}

void PRealtimeImage::drawFloatFrame(const float *pixels)
{
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The presenter is called with a unit square as projection, unlike the byte path, which works
    // in pixels.
    glOrtho(0, 1, 0, 1, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    if (presenter) {
        // Read for every frame, so a changed setting shows with the next draw. If the read fails,
        // the presenter keeps the values of the frame before.
        orvRT_settings settings{};
        orvRT_api *api = hub->renderContext->generalApi;
        if (api && api->get_realtime_settings(&settings, int(ORV_RT_SET_EFFECTS | ORV_RT_SET_DISPLAY), 0)) {
            presenter->setBloomRadius(settings.bloom_radius);
            // Switching effects off only zeroes bloom and vignette; brightness and gamma below
            // apply either way.
            if (settings.effects) {
                // Half of the setting is used: 0.8 becomes 0.4.
                presenter->bloomIntensity = settings.bloom_intensity * 0.5f;
                presenter->vignetteIntensity = settings.vignetting_intensity;
            } else {
                presenter->bloomIntensity = 0.0f;
                presenter->vignetteIntensity = 0.0f;
            }
            presenter->brightness = settings.brightness;
            presenter->gamma = settings.gamma;
        }
        presenter->lookupEnabled = lookupWanted(hub);
        PColorManagement *cm = hub->colorManagement;
        // The table is rebuilt only when a new profile is reported. It has 33 steps on each of
        // three axes, and if it cannot be filled the presenter keeps the one it has.
        if (cm && cm->newProfile()) {
            std::vector<float> table(PColorManagement::lookupFloats);
            if (cm->fillLookupTable(table.data()))
                presenter->setLookupTable(table.data(), 33, 33, 33);
        }
        presenter->draw(pixels);
    }

    // Leaves the same pixel projection as the byte path for whatever is drawn over the frame, but
    // with alpha blending switched on.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, width, 0, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_COLOR_LOGIC_OP);
    glPixelZoom(1, 1);
    glViewport(0, 0, width, height);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void PRealtimeImage::setSize(int w, int h)
{
    // Stored even while there is no presenter; initializeGL() hands the size on when it makes one.
    width = w;
    height = h;
    if (hub->cameraContext)
        hub->cameraContext->setReferenceSize(w, h);
    hub->renderContext->setResolution(w, h);
    if (presenter)
        presenter->resize(w, h);
    // Frames of the old size must not be drawn at the new one.
    dropFrames();
}

bool PRealtimeImage::grabFrame(QByteArray &out, QSize size, const char *format)
{
    if (!glReady || width <= 0 || height <= 0)
        return false;
    PConfigurationContext *config = hub->configuration;
    const bool colorManaged = config->enable_color_management;
    // The grabbed picture is drawn with colour management off. The flag belongs to the shared
    // configuration, so it has to be put back once the pixels are read.
    config->enable_color_management = false;
    drawFrame();

    // Filled row by row, because QImage pads its rows to four bytes while GL is told to pack
    // without padding. The rows are also turned over: in a view 600 high, image row 0 comes from
    // GL row 599.
    QImage image(width, height, QImage::Format_RGB888);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The view's own framebuffer is the one bound; GL rows run bottom first.
    for (int i = 0; i < height; ++i)
        glReadPixels(0, height - 1 - i, width, 1, GL_RGB, GL_UNSIGNED_BYTE, image.scanLine(i));
    config->enable_color_management = colorManaged;

    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly))
        return false;
    const int quality = grabQuality(config->screenshot_compression, format);
    // A negative width or height, as in a default QSize, asks for the picture at the view's own
    // size.
    if (size.width() < 0 || size.height() < 0)
        return image.save(&buffer, format, quality);
    // The size is a frame to fit into, not the exact result: 1600 x 900 scaled to 800 x 800 gives
    // 800 x 450.
    return image.scaled(size, Qt::KeepAspectRatio, Qt::FastTransformation).save(&buffer, format, quality);
}

int PRealtimeImage::grabQuality(int setting, const char *format)
{
    // Only the exact name "PNG" has a positive setting lowered by one, so 100 becomes 99; 0 and
    // negative values pass unchanged. Other formats use the setting as it is.
    return format && qstrcmp(format, "PNG") == 0 && setting > 0 ? setting - 1 : setting;
}

int PRealtimeImage::navigationMode(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    // The result is the mode number the camera's mouseMove() takes, 0 meaning no navigation. Any
    // modifier outside these three, such as Ctrl, rules navigation out. The buttons are compared
    // for equality, so two buttons held together also give 0.
    const Qt::KeyboardModifiers free = Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
    if (modifiers & ~free)
        return 0;
    if (buttons == Qt::LeftButton)
        return 1;
    if (buttons == Qt::MiddleButton)
        return 2;
    if (buttons == Qt::RightButton) {
        // Has to come before the next test, which Shift with Alt would pass as well. The right
        // button with Shift alone gives 0 and is left for pasting materials.
        if (modifiers == (Qt::ShiftModifier | Qt::AltModifier))
            return 4;
        if (modifiers & (Qt::AltModifier | Qt::MetaModifier))
            return 3;
    }
    return 0;
}

bool PRealtimeImage::pickNode(int x, int y, PNode *&node) const
{
    node = nullptr;
    int objectId = -1, materialId = -1;
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    // The engine's pick comes first to turn the background away; only then is the node of the
    // scene tree looked up. The node is null whenever the result is false.
    if (!model || !model->pickPoint(x, y, objectId, materialId, nullptr) || objectId == -1)
        return false;
    node = model->nodeAtPixel(x, y);
    return node != nullptr;
}

int PRealtimeImage::clickMode() const
{
    return realtimeContext ? int(realtimeContext->clickMode()) : 0;
}

bool PRealtimeImage::mousePress(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    pressed = true;
    // The release tells a click from a drag by this flag, which mouseMove() sets.
    dragged = false;
    pressX = lastX = x;
    pressY = lastY = y;
    pressButtons = int(buttons);
    PCameraContext *camera = hub ? hub->cameraContext : nullptr;

    // Does not return here. With Ctrl held no later branch claims the right button and
    // navigationMode() gives 0, so the press still ends with false.
    if (buttons == Qt::RightButton && (modifiers & Qt::ControlModifier) && (modifiers & Qt::AltModifier) && camera) {
        camera->setTargetAtPixel(x, y);
        hub->restartFrameTimer(5, false);
    }
    // A second button during a drag belongs to that drag.
    if (cameraMode != 0)
        return false;

    // Ctrl must be the only modifier. On a part the click toggles it in the selection; a miss
    // clears the selection.
    if (buttons == Qt::LeftButton && modifiers == Qt::ControlModifier) {
        PNode *node = nullptr;
        if (pickNode(x, y, node) && hub->sceneSelection)
            hub->selection->toggle(node, true);
        else if (hub && hub->selection)
            hub->selection->clear(true);
        return true;
    }
    // The menu opens on the press, and the call comes back only when the menu has run. The camera
    // mode stays 0, so no drag begins.
    if ((buttons & Qt::RightButton) && (modifiers == Qt::NoModifier || modifiers == Qt::MetaModifier)) {
        openContextMenu(QPoint(x, y));
        return true;
    }
    if (buttons == Qt::LeftButton && modifiers == Qt::ShiftModifier) {
        if (realtimeContext) {
            // The band is only armed here; mouseMove() makes it visible once the pointer has gone
            // far enough.
            PBoxSelect &box = realtimeContext->boxSelect;
            box.state = PBoxSelect::Armed;
            box.startX = box.endX = x;
            box.startY = box.endY = y;
        }
        return true;
    }
    cameraMode = navigationMode(buttons, modifiers);
    if (cameraMode == 0)
        return false;
    const int mode = clickMode();
    // In the label, texture and highlight modes a drag moves the item, so the camera stays still
    // unless Alt is held. With camera mode 0 a plain left drag does not match navigationMode(),
    // which is 1, so mouseMove() leaves the dragged flag unset and the release still sends a final
    // click.
    if (mode >= RealtimeClickLabel && mode <= RealtimeClickDiffuseHighlight && !(modifiers & Qt::AltModifier))
        cameraMode = 0;
    else if (camera)
        camera->beginDrag(x, y);
    return true;
}

void PRealtimeImage::openContextMenu(QPoint point)
{
    // On the stack, yet alive for the whole run of the menu, so the actions connected to it find
    // their receiver.
    PRealtimeContextMenu menu(hub);
    menu.exec(point);
}

bool PRealtimeImage::mouseMove(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    lastX = x;
    lastY = y;
    const int mode = clickMode();
    // Each step of a drag is sent on as a click. Labels and textures follow the pointer with or
    // without Ctrl. The highlight modes leave Ctrl out, because there Ctrl+click adds a highlight
    // and a drag would add one at every step.
    if ((buttons & Qt::LeftButton) && (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier) &&
        (mode == RealtimeClickLabel || mode == RealtimeClickTexture ||
         ((mode == RealtimeClickHighlight || mode == RealtimeClickDiffuseHighlight) &&
          modifiers != Qt::ControlModifier))) {
        // The context needs no test: clickMode() gives 0 without one, and that matches none of the
        // modes above.
        realtimeContext->imageClick(QPoint(x, y), buttons, modifiers);
        hub->restartFrameTimer(5, false);
    } else if (buttons == Qt::LeftButton && modifiers == Qt::ShiftModifier && realtimeContext) {
        PBoxSelect &box = realtimeContext->boxSelect;
        // Horizontal and vertical distance are added up. With a drag distance of 10, moving 6
        // across and 5 down makes 11 and starts the band; 5 and 5 does not.
        if ((box.state == PBoxSelect::Armed || box.state == PBoxSelect::Dragging) &&
            std::abs(x - pressX) + std::abs(y - pressY) > QApplication::startDragDistance()) {
            box.state = PBoxSelect::Dragging;
            box.startX = pressX;
            box.startY = pressY;
            box.endX = x;
            box.endY = y;
            emit updateImage();
        }
    }

    // Moves are ignored while the buttons and modifiers do not give the mode chosen at the press,
    // for example when Ctrl is pressed in the middle of a camera drag.
    if (!pressed || navigationMode(buttons, modifiers) != cameraMode)
        return false;
    dragged = true;
    if (cameraMode != 0) {
        if (hub->cameraContext)
            hub->cameraContext->mouseMove(x, y, cameraMode);
        hub->restartFrameTimer(10, true);
        return true;
    }
    // Only reached with camera mode 0, which for the left button means a drag with Ctrl. The
    // highlight modes keep that combination for themselves.
    if ((buttons & Qt::LeftButton) && (modifiers & Qt::ControlModifier) && mode != RealtimeClickHighlight &&
        mode != RealtimeClickDiffuseHighlight && hub->renderContext) {
        // The engine turns the environment by the angle, from its committed rotation.
        environmentDrag = true;
        // The angle is measured from the press and not from the last move, so steps do not add up:
        // 40 pixels to the right give -10, however many moves it took.
        hub->renderContext->setEnvironmentRotation(-float(x - pressX) * 0.25f, true, false);
        hub->restartFrameTimer(10, true);
    }
    return false;
}

bool PRealtimeImage::mouseRelease(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    lastX = x;
    lastY = y;
    // The buttons noted at the press are needed because those passed to a release no longer
    // include the one let go.
    const Qt::MouseButtons pressedWith = Qt::MouseButtons(pressButtons);
    PBoxSelect *box = realtimeContext ? &realtimeContext->boxSelect : nullptr;
    if (!dragged) {
        // A click mode has the first claim on the click. Only when none is set does the click
        // select.
        const bool taken = realtimeContext && realtimeContext->imageClick(QPoint(x, y), buttons, modifiers);
        if (!taken && (pressedWith & Qt::LeftButton) && !(modifiers & Qt::ControlModifier) && hub &&
            hub->sceneSelection && hub->selection) {
            // A rubber band gets here as well, since a left drag with Shift does not match camera
            // mode 0 in mouseMove() and so is not marked as dragged. What was selected before is
            // then kept.
            if (!box || box->state != PBoxSelect::Dragging)
                hub->selection->clear(true);
            PNode *node = nullptr;
            if (pickNode(x, y, node))
                hub->selection->select(node, true);
        }
    }
    if (environmentDrag) {
        // The same angle as in the last move, now with the two flags exchanged, which ends the
        // turn begun by mouseMove().
        if (hub->renderContext)
            hub->renderContext->setEnvironmentRotation(-float(x - pressX) * 0.25f, false, true);
        environmentDrag = false;
    }
    if (cameraMode != 0) {
        if (hub->cameraContext)
            hub->cameraContext->endDrag();
        // Buttons still held that amount to navigation end the release here, before the box and
        // material steps and with the camera mode kept.
        if (navigationMode(buttons, modifiers) != 0)
            return false;
    }
    if (box && box->state == PBoxSelect::Dragging) {
        // The corners are put in order, since a band may be drawn in any direction: from 300, 200
        // to 100, 50 gives 100, 50, 300, 200.
        emit box_select(std::min(box->startX, box->endX), std::min(box->startY, box->endY),
                        std::max(box->startX, box->endX), std::max(box->startY, box->endY));
    } else if (hub) {
        const int selected = hub->selectedMaterial;
        const bool oldStyle = hub->configuration && hub->configuration->old_style_material_paste;
        // Shift with the left button picks up the material of the part, Shift with the right
        // button applies it. Adding Ctrl turns the choice between sharing and copying round, and
        // the old style setting swaps the two.
        if (modifiers == Qt::ShiftModifier) {
            if (pressedWith & Qt::LeftButton) {
                PNode *node = hub->sceneModel ? hub->sceneModel->nodeAtPixel(x, y) : nullptr;
                if (node)
                    hub->selectedMaterial = node->mat_id;
            } else if ((pressedWith & Qt::RightButton) && selected != -1) {
                pasteMaterial(hub, x, y, oldStyle);
            }
        } else if ((pressedWith & Qt::RightButton) && modifiers == (Qt::ShiftModifier | Qt::ControlModifier) &&
                   selected != -1) {
            pasteMaterial(hub, x, y, !oldStyle);
        }
    }
    // Cleared however the gesture went, so an armed band that never moved does not wait for the
    // next drag.
    if (box)
        box->state = PBoxSelect::None;
    cameraMode = 0;
    pressButtons = int(buttons);
    return true;
}

bool PRealtimeImage::pasteMaterial(PContext *hub, int x, int y, bool copy)
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    // Also called by the context menu, so it checks for itself that there is a material to paste.
    if (!model || hub->selectedMaterial == -1)
        return false;
    PNode *node = model->nodeAtPixel(x, y);
    if (!node)
        return false;
    bool clone = copy;
    if (!copy) {
        // Some materials must not be shared between parts: those are always copied.
        orvRT_api *api = hub->renderContext ? hub->renderContext->generalApi : nullptr;
        orvScene *scene = api ? api->get_scene() : nullptr;
        const orvMaterial *m = scene ? orv_material_get(scene, hub->selectedMaterial) : nullptr;
        // A material that cannot be looked up counts as one that may be shared.
        clone = m && (m->flags & 0x10);
    }
    model->assignMaterial(hub->selectedMaterial, node->objid, clone, true, true, false);
    if (hub->inputContext)
        hub->inputContext->trigger(PInput::SceneMaterialsChanged);
    return true;
}

bool PRealtimeImage::mouseDoubleClick(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers)
{
    // A double click opens the material under the pointer.
    return (buttons & Qt::LeftButton) && realtimeContext && realtimeContext->imageDoubleClick(QPoint(x, y));
}

bool PRealtimeImage::wheel(int delta, Qt::KeyboardModifiers modifiers)
{
    PCameraContext *camera = hub ? hub->cameraContext : nullptr;
    if (!camera || !hub->renderContext || hub->renderContext->paused || camera->isLocked())
        return false;
    // A usual wheel notch of 120 makes 2 steps. The division drops the remainder, so a delta of 30
    // gives 0 steps; the distance branch below uses the full delta instead.
    const int steps = delta / 60;
    if (modifiers == Qt::AltModifier) {
        if (camera->isOrthographic())
            return false;
        camera->zoom(int(steps * 0.5));
    } else if (modifiers == (Qt::ControlModifier | Qt::AltModifier)) {
        // Two degrees per notch, kept between 0 and 360: 359 and one notch up make 361, which
        // becomes 1.
        float roll = camera->roll() + float(steps);
        if (roll > 360.0f)
            roll -= 360.0f;
        else if (roll < 0.0f)
            roll += 360.0f;
        camera->setRoll(roll);
    } else if (modifiers == Qt::NoModifier) {
        const bool reversed = hub->configuration && hub->configuration->reverse_scrolling_camera_distance;
        const int d = reversed ? -delta : delta;
        // Scaling by a factor makes opposite notches cancel out: 120 takes a distance of 10 to
        // 11.2 and -120 takes it back to 10. Because one direction divides, a positive distance
        // cannot reach zero or change sign.
        const float distance = camera->distance();
        camera->setDistance(d >= 0 ? distance * (float(d) * 0.001f + 1.0f)
                                   : distance / (float(-d) * 0.001f + 1.0f),
                            false);
    } else {
        return false;
    }
    hub->restartFrameTimer(10, true);
    return true;
}

bool PRealtimeImage::panGesture(QPanGesture *gesture)
{
    PCameraContext *camera = hub ? hub->cameraContext : nullptr;
    // Refused while the camera or a handle of the move tool is being dragged, because the pan
    // begins and ends a camera drag of its own.
    if (!gesture || !camera || cameraMode != 0 || camera->isDragging() ||
        (hub->moveTool && hub->moveTool->handle != PMoveTool::NoHandle))
        return false;
    const QPointF delta = gesture->delta();
    if (delta.isNull())
        return false;
    // Each gesture event is a complete little drag from 0, 0 by the distance moved, in mode 2, the
    // one the middle button uses.
    camera->beginDrag(0, 0);
    camera->mouseMove(int(delta.x()), int(delta.y()), 2);
    camera->endDrag();
    return true;
}

namespace {
// One pinch at a time on the screen, whatever view it started in.
struct PinchMemory
{
    bool active = false;
    float focalLength = 0.0f;
    float roll = 0.0f;
};
PinchMemory pinchMemory;
} // namespace

bool PRealtimeImage::pinchGesture(QPinchGesture *gesture)
{
    return gesture && pinch(gesture->changeFlags(), gesture->rotationAngle(), gesture->scaleFactor(), gesture->state());
}

bool PRealtimeImage::pinch(QPinchGesture::ChangeFlags flags, qreal rotationAngle, qreal scaleFactor,
                           Qt::GestureState state)
{
    PCameraContext *camera = hub ? hub->cameraContext : nullptr;
    if (!camera)
        return false;
    // The first event notes the focal length and roll at the start. The changes below are applied
    // to these values, not to the camera's current ones, until the gesture ends or is cancelled.
    if (!pinchMemory.active) {
        pinchMemory.active = true;
        pinchMemory.focalLength = camera->focalLength();
        pinchMemory.roll = camera->roll();
    }
    bool changed = false;
    if (flags & QPinchGesture::RotationAngleChanged) {
        // Turns the view in steps of 15 degrees, cut off towards zero: 40 gives 2 steps, so 30
        // degrees. Less than 15 either way leaves the roll alone.
        const int k = int(float(rotationAngle) * (1.0f / 15.0f));
        if (k != 0) {
            camera->setRoll(float(k * 15) + pinchMemory.roll);
            changed = true;
        }
    }
    if (flags & QPinchGesture::ScaleFactorChanged) {
        // The lower limit keeps the focal length above zero however far the fingers close.
        camera->setFocalLength(std::max(pinchMemory.focalLength * float(scaleFactor), 0.001f));
        changed = true;
    }
    if (changed)
        hub->restartFrameTimer(5, false);
    if (state == Qt::GestureFinished || state == Qt::GestureCanceled)
        pinchMemory = PinchMemory{};
    return true;
}

// ---- drops of library items and scene materials ------------------------------------------

namespace {
enum DragKind { NoDrag = 0, EnvironmentDrag = 1, BackplateDrag = 2, LibraryMaterialDrag = 3, ProjectMaterialDrag = 4 };

// Indexed by DragKind minus one, so both lists must keep the same order. dragKindOf() and the
// payload readers depend on it.
const char *const dragFormats[] = {"prismel/hdri-data", "prismel/backplate-data", "prismel/material-data",
                                   "prismel/inproject-material-data"};

// The libraries write one string in Qt 4.8's stream form.
bool payloadString(const QMimeData *mime, int kind, QString &text)
{
    QDataStream in(mime->data(QLatin1String(dragFormats[kind - 1])));
    // The version must match the writer's, or the string would be read wrongly. A payload that
    // ends too early sets the stream status and is refused.
    in.setVersion(QDataStream::Qt_4_8);
    in >> text;
    return in.status() == QDataStream::Ok;
}

// Any program can offer these formats: a payload that names no material of the scene is
// refused.
bool payloadMaterial(PContext *hub, const QMimeData *mime, int kind, int &materialId)
{
    orvRT_api *materials = hub->renderContext ? hub->renderContext->materialsApi : nullptr;
    orvRT_api *scene = hub->sceneModel ? hub->sceneModel->api() : nullptr;
    materialId = PLibraryMime::droppedMaterialId(mime, dragFormats[kind - 1], materials, scene);
    return materialId >= 0;
}
} // namespace

int PRealtimeImage::dragKindOf(const QMimeData *mime)
{
    if (!mime)
        return NoDrag;
    // Data that offers several of the formats is taken as the first kind in enum order.
    for (int k = EnvironmentDrag; k <= ProjectMaterialDrag; ++k)
        if (mime->hasFormat(QLatin1String(dragFormats[k - 1])))
            return k;
    return NoDrag;
}

PNode *PRealtimeImage::materialTargetAt(int x, int y) const
{
    PNode *node = hub && hub->sceneModel ? hub->sceneModel->nodeAtPixel(x, y) : nullptr;
    // -1 is "no material of its own" (an instanced model, a group): replacing it on all
    // its users would reach every group of the scene.
    return node && node->mat_id != -1 && node->objid != -1 ? node : nullptr;
}

void PRealtimeImage::restorePreview()
{
    // Library previews are taken off by assigning the remembered material again, project previews
    // by undoPreview(). Both forget the ids afterwards, so calling them twice does no harm.
    if (previewObject != -1 && previewMaterial != -1 && hub && hub->sceneModel)
        hub->sceneModel->assignMaterial(previewMaterial, previewObject, false, false, false, true);
    previewObject = previewMaterial = -1;
}

void PRealtimeImage::undoPreview()
{
    // Only a step this preview recorded is taken back: anything else on top is the user's.
    if (previewObject != -1 && previewMaterial != -1 && previewRecorded && hub && hub->undo)
        hub->undo->undo();
    previewObject = previewMaterial = -1;
    previewRecorded = false;
}

bool PRealtimeImage::previewProjectMaterial(int materialId, PNode *node)
{
    PUndo *undo = hub->undo;
    const int before = undo ? undo->size() : 0;
    const int objectId = node->objid;
    if (undo)
        undo->beginGroup();
    // Read while the group is open, to recognise the step below.
    const int group = undo ? undo->groupId() : -1;
    PNode *assigned = hub->sceneModel->assignMaterial(materialId, objectId, false, false, true, true);
    if (undo)
        undo->endGroup();
    // True only if the stack grew and its top step carries the group opened here. undoPreview()
    // relies on this before it undoes anything.
    return assigned && undo && undo->size() > before && undo->top() && undo->top()->group == group;
}

bool PRealtimeImage::dragEnter(const QMimeData *mime, int, int)
{
    dragKind = dragKindOf(mime);
    int materialId = -1;
    switch (dragKind) {
    case EnvironmentDrag:
        // The hover flags stay set until dragLeave() or drop() clears them.
        hub->environmentDragHover = true;
        return true;
    case BackplateDrag:
        hub->backplateDragHover = true;
        return true;
    case LibraryMaterialDrag:
    case ProjectMaterialDrag:
        if (payloadMaterial(hub, mime, dragKind, materialId))
            return true;
        break;
    default:
        break;
    }
    // A refused drag must not leave its kind behind, since dragLeave() chooses its cleanup by it.
    dragKind = NoDrag;
    return false;
}

bool PRealtimeImage::dragMove(const QMimeData *mime, int x, int y)
{
    const int kind = dragKindOf(mime);
    if (kind == EnvironmentDrag || kind == BackplateDrag)
        return true;
    int materialId = -1;
    if ((kind != LibraryMaterialDrag && kind != ProjectMaterialDrag) || !payloadMaterial(hub, mime, kind, materialId) ||
        !hub->sceneModel)
        return false;
    dragKind = kind;
    PNode *node = materialTargetAt(x, y);
    // Off any part the preview comes off, but the drag is still accepted so that it can go on to
    // another part.
    if (!node) {
        if (kind == LibraryMaterialDrag)
            restorePreview();
        else
            undoPreview();
        return true;
    }
    // Still over the part that shows the preview: nothing to do.
    if (previewMaterial == node->mat_id || previewObject == node->objid)
        return true;
    if (kind == LibraryMaterialDrag) {
        // The old preview has to come off first, because restorePreview() works from the two ids
        // that are overwritten next.
        restorePreview();
        previewObject = node->objid;
        previewMaterial = node->mat_id;
        // If nothing was assigned there is nothing to restore, so the ids are forgotten again.
        if (!hub->sceneModel->assignMaterial(materialId, previewObject, false, false, false, true))
            previewObject = previewMaterial = -1;
    } else {
        undoPreview();
        previewObject = node->objid;
        previewMaterial = node->mat_id;
        previewRecorded = previewProjectMaterial(materialId, node);
    }
    return true;
}

bool PRealtimeImage::dragLeave()
{
    if (dragKind == LibraryMaterialDrag)
        restorePreview();
    else if (dragKind == ProjectMaterialDrag)
        undoPreview();
    dragKind = NoDrag;
    hub->environmentDragHover = false;
    hub->backplateDragHover = false;
    return true;
}

bool PRealtimeImage::drop(const QMimeData *mime, int x, int y)
{
    const int kind = dragKindOf(mime);
    dragKind = NoDrag;
    QString path;
    int materialId = -1;
    switch (kind) {
    case EnvironmentDrag:
        hub->environmentDragHover = false;
        return payloadString(mime, kind, path) && hub->renderContext && hub->renderContext->loadEnvironment(path, false);
    case BackplateDrag:
        hub->backplateDragHover = false;
        return payloadString(mime, kind, path) && hub->renderContext && hub->renderContext->loadBackplate(path);
    case LibraryMaterialDrag:
    case ProjectMaterialDrag:
        break;
    default:
        return false;
    }
    // Read before the preview comes off, but acted on after it: even a drop that is refused leaves
    // no preview behind.
    const bool readable = payloadMaterial(hub, mime, kind, materialId);
    if (kind == LibraryMaterialDrag)
        restorePreview();
    else
        undoPreview();
    // Looked up after the preview is gone, so the node and its material are those of the scene
    // without it.
    PNode *node = readable && hub->sceneModel ? materialTargetAt(x, y) : nullptr;
    if (!node)
        return false;
    const int objectId = node->objid;
    PNode *changed = nullptr;
    // A library material is cloned for the part; a project material already belongs to the scene
    // and is assigned directly, in one undo group.
    if (kind == LibraryMaterialDrag) {
        changed = hub->sceneModel->assignClonedMaterial(materialId, objectId, true, true);
    } else {
        if (hub->undo)
            hub->undo->beginGroup();
        changed = hub->sceneModel->assignMaterial(materialId, objectId, false, false, true, true);
        if (hub->undo)
            hub->undo->endGroup();
    }
    if (hub->inputContext)
        hub->inputContext->trigger(PInput::SceneMaterialsChanged);
    // Tells the material editor the id the part has after the drop, which for a cloned library
    // material need not be the id that was dragged.
    if (changed && realtimeContext)
        realtimeContext->requestUpdateEditMaterial(changed->mat_id, objectId);
    return true;
}

bool PRealtimeImage::navigationAllowed() const
{
    // Shared by the 3D mouse and the plugin proxies: both are ignored during shutdown, without an
    // engine and while the camera is locked.
    return hub && hub->renderContext && hub->renderContext->generalApi && !hub->quitting && hub->cameraContext &&
           !hub->cameraContext->isLocked();
}

void PRealtimeImage::space_navigator_input(double rot_x, double rot_y, double rot_z, double trans_x, double trans_y,
                                           double trans_z)
{
    if (!navigationAllowed())
        return;
    hub->cameraContext->navigate(float(rot_x), float(rot_y), float(rot_z), float(trans_x), float(trans_y),
                                 float(trans_z));
    hub->restartFrameTimer(5, false);
}

void PRealtimeImage::space_navigator_fit()
{
    // Also serves the reset signal of the camera plugins.
    if (hub && hub->cameraContext)
        hub->cameraContext->reset();
}

void PRealtimeImage::onRotationTranslation(float rotX, float rotY, float rotZ, float transX, float transY,
                                           float transZ)
{
    if (!navigationAllowed())
        return;
    // Plugins use other axis directions than the 3D mouse: the input 1, 2, 3, 4, 5, 6 is passed on
    // as 1, -2, -3, -4, 5, 6.
    hub->cameraContext->navigate(rotX, -rotY, -rotZ, -transX, transY, transZ);
    hub->restartFrameTimer(5, false);
}

void PRealtimeImage::onAbsoluteView(float posX, float posY, float posZ, float dirX, float dirY, float dirZ, float upX,
                                    float upY, float upZ)
{
    PCameraContext *camera = hub ? hub->cameraContext : nullptr;
    if (!camera)
        return;
    camera->setPosition(orvVector(posX, posY, posZ));
    camera->setDirection(orvVector(dirX, dirY, dirZ));
    camera->setUp(orvVector(upX, upY, upZ));
}

void PRealtimeImage::onCameraUpdated()
{
    PCameraContext *camera = hub ? hub->cameraContext : nullptr;
    if (!camera)
        return;
    // Position, direction and up are read once, so every plugin is told the same view.
    const orvVector p = camera->position(), d = camera->direction(), u = camera->up();
    for (PPluginCameraProxy *proxy : std::as_const(cameraPlugins))
        if (proxy)
            proxy->absoluteViewChanged(float(p.x), float(p.y), float(p.z), float(d.x), float(d.y), float(d.z),
                                       float(u.x), float(u.y), float(u.z));
}

void PRealtimeImage::connectCameraPlugins()
{
    PPluginContext *plugins = hub ? hub->pluginContext : nullptr;
    if (!plugins)
        return;
    for (PPlugin *plugin : plugins->pluginsWithCapability(PPluginCapability::CameraProxy, true)) {
        PPluginInterface *object = plugin ? plugin->instance() : nullptr;
        if (!object)
            continue;
        // Starts as null, so a plugin that fills in no proxy is passed over.
        PPluginCameraProxy *proxy = nullptr;
        object->getData(PPluginDataKind::CameraProxyObject, &proxy);
        if (proxy)
            addCameraProxy(proxy);
    }
}

void PRealtimeImage::addCameraProxy(PPluginCameraProxy *proxy)
{
    connect(proxy, &PPluginCameraProxy::rotationTranslation, this, &PRealtimeImage::onRotationTranslation);
    connect(proxy, &PPluginCameraProxy::absoluteView, this, &PRealtimeImage::onAbsoluteView);
    connect(proxy, &PPluginCameraProxy::reset, this, &PRealtimeImage::space_navigator_fit);
    // Connected with the first proxy only; once per proxy would send every camera change to all
    // plugins several times. The test must come before the append, which makes the list non-empty.
    if (cameraPlugins.isEmpty() && hub && hub->cameraContext)
        connect(hub->cameraContext, &PCameraContext::cameraUpdated, this, &PRealtimeImage::onCameraUpdated);
    cameraPlugins.append(proxy);
}
