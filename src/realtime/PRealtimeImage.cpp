#include <GL/gl.h>
#include <GL/glu.h>

#include "realtime/PRealtimeImage.h"
#include "realtime/PRealtimeContext.h"

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "realtime/PColorManagement.h"
#include "realtime/PFrameProgram.h"
#include "realtime/PFramePresenter.h"

#include <QBuffer>
#include <QImage>

#include <vector>

PRealtimeImage::PRealtimeImage(PContext *hub, QWidget *window)
    : QObject(nullptr), hub(hub), realtimeContext(hub ? hub->realtimeContext : nullptr)
{
    Q_UNUSED(window);
    if (hub && hub->renderContext) {
        connect(hub->renderContext, &PRenderContext::check_for_new_frame, this, &PRealtimeImage::check_for_new_frame);
        connect(hub->renderContext, &PRenderContext::apiShutdown, this, &PRealtimeImage::dropFrames);
        connect(hub->renderContext, &PRenderContext::rtApiChanged, this, &PRealtimeImage::dropFrames);
    }
}

PRealtimeImage::~PRealtimeImage()
{
    if (presenter) {
        presenter->release();
        delete presenter;
    }
}

void PRealtimeImage::dropFrames()
{
    floatFrame = nullptr;
    byteFrame = nullptr;
}

bool PRealtimeImage::floatPath() const
{
    const PRenderContext *render = hub ? hub->renderContext : nullptr;
    return floatDisplay && render && render->floatFrames && !render->networkSessionActive;
}

bool PRealtimeImage::frameFitsView(orvRT_api *api) const
{
    int w = 0, h = 0;
    if (!api->get_frame_size(&w, &h))
        return false;
    const int eyes = hub->renderContext->stereo ? 2 : 1;
    return w == width && h == height * eyes;
}

void PRealtimeImage::check_for_new_frame(int)
{
    PRenderContext *render = hub ? hub->renderContext : nullptr;
    if (!render || !render->generalApi || !render->apiReady())
        return;
    orvRT_api *api = render->generalApi;
    // A frame read replaces the one read before through the same kind: the held pointer is
    // invalid from here on, and a frame of another size than the view's is not drawn.
    if (floatPath()) {
        const float *frame = api->get_float_frame(true);
        if (!frame)
            return;
        floatFrame = frameFitsView(api) ? frame : nullptr;
        if (!floatFrame)
            return;
    } else {
        if (!glReady)
            return;
        const unsigned char *frame = api->get_display_frame(true);
        if (!frame)
            return;
        byteFrame = frameFitsView(api) ? frame : nullptr;
        if (!byteFrame)
            return;
    }
    ++hub->frameCounter;
    render->updateDisplay();
}

bool PRealtimeImage::lookupWanted(const PContext *hub)
{
    return hub && hub->configuration && hub->configuration->enable_color_management && hub->colorManagement &&
           hub->colorManagement->hasFloatTransform();
}

void PRealtimeImage::initializeGL()
{
    PRenderContext *render = hub->renderContext;
    const bool wanted = hub->configuration && hub->configuration->enable_gpu;
    bool up = false;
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
    glReady = true;
}

void PRealtimeImage::drawFrame()
{
    const PRenderContext *render = hub->renderContext;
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
    gluOrtho2D(0, width, 0, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_COLOR_LOGIC_OP);
    glPixelZoom(1, 1);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDisable(GL_BLEND);
    // The frame is shown as rendered, level for level.
    glDisable(GL_DITHER);
    glRasterPos2i(0, 0);
    if (!pixels || width <= 0 || height <= 0)
        return;
    const unsigned char *shown =
        hub->colorManagement ? hub->colorManagement->transformImage(pixels, width, height) : pixels;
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
    glOrtho(0, 1, 0, 1, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    if (presenter) {
        orvRT_settings settings{};
        orvRT_api *api = hub->renderContext->generalApi;
        if (api && api->get_realtime_settings(&settings, int(ORV_RT_SET_EFFECTS | ORV_RT_SET_DISPLAY), 0)) {
            presenter->setBloomRadius(settings.bloom_radius);
            if (settings.effects) {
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
        if (cm && cm->newProfile()) {
            std::vector<float> table(PColorManagement::lookupFloats);
            if (cm->fillLookupTable(table.data()))
                presenter->setLookupTable(table.data(), 33, 33, 33);
        }
        presenter->draw(pixels);
    }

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
    config->enable_color_management = false;
    drawFrame();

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
    if (size.width() < 0 || size.height() < 0)
        return image.save(&buffer, format, quality);
    return image.scaled(size, Qt::KeepAspectRatio, Qt::FastTransformation).save(&buffer, format, quality);
}

int PRealtimeImage::grabQuality(int setting, const char *format)
{
    return format && qstrcmp(format, "PNG") == 0 && setting > 0 ? setting - 1 : setting;
}

// The input handlers take nothing yet: navigation, picking and drops complete them.
bool PRealtimeImage::mousePress(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers)
{
    pressed = true;
    pressX = lastX = x;
    pressY = lastY = y;
    pressButtons = int(buttons);
    return false;
}

bool PRealtimeImage::mouseMove(int x, int y, Qt::MouseButtons, Qt::KeyboardModifiers)
{
    lastX = x;
    lastY = y;
    return false;
}

bool PRealtimeImage::mouseRelease(int x, int y, Qt::MouseButtons, Qt::KeyboardModifiers)
{
    lastX = x;
    lastY = y;
    return false;
}

bool PRealtimeImage::mouseDoubleClick(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers)
{
    // A double click opens the material under the pointer.
    return (buttons & Qt::LeftButton) && realtimeContext && realtimeContext->imageDoubleClick(QPoint(x, y));
}

bool PRealtimeImage::wheel(int, Qt::KeyboardModifiers) { return false; }
bool PRealtimeImage::panGesture(QPanGesture *) { return false; }
bool PRealtimeImage::pinchGesture(QPinchGesture *) { return false; }
bool PRealtimeImage::dragEnter(const QMimeData *, int, int) { return false; }
bool PRealtimeImage::dragMove(const QMimeData *, int, int) { return false; }
bool PRealtimeImage::dragLeave() { return false; }
bool PRealtimeImage::drop(const QMimeData *, int, int) { return false; }

void PRealtimeImage::space_navigator_input(double, double, double, double, double, double) {}
void PRealtimeImage::space_navigator_fit() {}
void PRealtimeImage::onRotationTranslation(float, float, float, float, float, float) {}
void PRealtimeImage::onAbsoluteView(float, float, float, float, float, float, float, float, float) {}
void PRealtimeImage::onCameraUpdated() {}
