// glew.h must come before every other GL header, Qt's included.
#include <GL/glew.h>

#include "realtime/PFramePresenter.h"

#include <string>

#include <cmath>
#include <cstring>

namespace {

// One direction of a separable blur. With direction 1 the offset d is (stepx, 0), with 0 it is (0,
// -stepy), and taps are taken on both sides of the pixel. The clamp fades the outermost tap: a
// width of 2.5 gives n = 3 and factors 1, 1 and 0.5, so the glow grows smoothly with the radius.
// KERNEL must come from the defines that buildProgram puts in front.
const char blurSource[] = R"(
uniform sampler2D tex;
uniform float stepx;
uniform float stepy;
uniform float width;
uniform float direction;
uniform float scale;
void main()
{
    vec2 p = gl_TexCoord[0].st;
    vec2 d = vec2(direction * stepx, (direction - 1.0) * stepy);
    vec4 col = texture2D(tex, p);
    float n = ceil(width);
    for (float x = 1.0; x <= n; x += 1.0) {
        float q = x / width;
        float w = exp(-q * q * KERNEL) * clamp(width - (x - 1.0), 0.0, 1.0);
        col += w * (texture2D(tex, p + x * d) + texture2D(tex, p - x * d));
    }
    gl_FragColor = col * scale;
}
)";

// The order matters: glow, vignette, brightness, gamma, then the lookup, which therefore sees
// colours after gamma. The lookup coordinate suits a table of 33 entries a side: 0 maps to 1/66
// and 1 to 65/66, the centres of the first and last texels.
const char finalSource[] = R"(
uniform sampler2D tex;
#ifdef GLOW
uniform sampler2D part1;
uniform sampler2D part2;
#endif
#ifdef LOOKUP
uniform sampler3D clut;
#endif
uniform float gamma;
uniform float brightness;
uniform float intensity;
uniform float vig_width;
uniform float vig_intensity;
void main()
{
    vec2 p = gl_TexCoord[0].st;
    vec4 c = texture2D(tex, p);
#ifdef GLOW
    c = c * (1.0 - intensity) + (texture2D(part1, p) * 0.25 + texture2D(part2, p) * 0.75) * intensity;
#endif
    float v = 0.0;
    if (vig_intensity > 0.0)
        v = sqrt(pow(abs((p.s - 0.5) * vig_width), 5.0) + pow(abs((p.t - 0.5) * vig_width), 5.0)) * vig_intensity;
    c = c * (1.0 - v) + vec4(0.0, 0.0, 0.0, 1.0) * v;
    // pow is undefined below 0; frames hold no negative light.
    vec4 o = pow(max(brightness * c, vec4(0.0)), vec4(gamma));
#ifdef LOOKUP
    o = texture3D(clut, o.rgb * (32.0 / 33.0) + 1.0 / 66.0);
#endif
    gl_FragColor = o;
}
)";

// The caller owns the returned program, which is not null even when the build failed. ok is only
// ever cleared, so one flag can gather the result of several builds. The version line must stay
// first in the joined source, ahead of the defines.
PFrameProgram *buildProgram(const char *defines, const char *body, bool *ok)
{
    auto *program = new PFrameProgram;
    const std::string source = std::string("#version 120\n") + defines + body;
    const bool built = program->build(source.c_str());
    *ok = *ok && built;
    return program;
}

GLint boundFramebuffer()
{
    GLint fbo = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    return fbo;
}

// Gives the texture storage without content; the pixels stay undefined until an upload or a render
// pass fills them. Clamping makes blur taps beyond the border repeat the edge pixel, and a filter
// without mipmaps is needed because only level 0 exists.
void allocateTexture(PFrameTexture &t, int w, int h)
{
    glBindTexture(GL_TEXTURE_2D, t.textureId);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB32F, w, h, 0, GL_RGB, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    t.width = w;
    t.height = h;
    if (t.hasBuffer) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, t.bufferId);
        // Three floats are 12 bytes per pixel. The width is widened first because 16384 x 16384 x
        // 12 is 3221225472, more than a 32-bit int holds.
        glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(w) * h * 12, nullptr, GL_STREAM_DRAW);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
}

bool glewReady()
{
    // glewInit runs once per process, at the first call, which therefore needs a current context;
    // the result is kept for later presenters, a failure too.
    static const bool ready = [] {
        glewExperimental = GL_TRUE;
        const GLenum status = glewInit();
        // Under EGL there is no GLX display; the entry points still resolve.
        return status == GLEW_OK || status == GLEW_ERROR_NO_GLX_DISPLAY;
    }();
    return ready;
}

} // namespace

PFramePresenter::PFramePresenter()
{
    source.hasBuffer = true;
    // Without a context (or the entry points) there is nothing to name; initialize then fails.
    if (!glContextCurrent() || !glewReady() || !glGenBuffers)
        return;
    GLuint names[4] = {};
    glGenTextures(4, names);
    source.textureId = names[0];
    scratch.textureId = names[1];
    narrowGlow.textureId = names[2];
    wideGlow.textureId = names[3];
    glGenBuffers(1, &source.bufferId);
}

PFramePresenter::~PFramePresenter()
{
    if (!released)
        release();
}

// Builds the programs and sets the GL state that drawing relies on. A failure of the first program
// ends it at once, while later failures are gathered in ok and reported at the end. Gamma,
// brightness, bloom and vignette are reset here, so values set earlier are lost.
bool PFramePresenter::initialize()
{
    if (!source.textureId || !glGenFramebuffers)
        return false;
    glGenFramebuffers(1, &framebuffer);
    bool ok = true;
    narrowBlur = buildProgram("#define KERNEL 256.0\n", blurSource, &ok);
    if (!ok)
        return false;
    wideBlur = buildProgram("#define KERNEL 16.0\n", blurSource, &ok);
    glowMix = buildProgram("#define GLOW\n", finalSource, &ok);
    glowMixLookup = buildProgram("#define GLOW\n#define LOOKUP\n", finalSource, &ok);
    plain = buildProgram("", finalSource, &ok);
    plainLookup = buildProgram("#define LOOKUP\n", finalSource, &ok);

    gamma = 1.0f;
    brightness = 1.0f;
    bloomIntensity = 0.0f;
    setBloomRadius(9.0f);
    vignetteIntensity = 0.0f;

    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The unit square fills the viewport, so drawQuad can use corners of 0 and 1 for any target
    // size.
    glOrtho(0, 1, 0, 1, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    resizeState = ResizeNone;
    return ok;
}

// Adds up the combined two-dimensional kernel in the proportions the final shader mixes the glows,
// 0.75 wide to 0.25 narrow. A radius of 9 visits 19 x 19 taps and gives about 12.2. The radius
// must be above 0, as it divides.
double PFramePresenter::blurSum(float radius)
{
    const int n = int(std::ceil(radius));
    double sum = 0.0;
    for (int i = -n; i <= n; ++i)
        for (int j = -n; j <= n; ++j) {
            const float x = float(i) / radius;
            const float y = float(j) / radius;
            const float dd = x * x + y * y;
            sum += 0.75 * std::exp(-16.0f * dd) + 0.25 * std::exp(-256.0f * dd);
        }
    return sum;
}

float PFramePresenter::blurScaleFor(float radius)
{
    // Written as a negation so that NaN is caught along with zero and negative radii.
    if (!(radius > 0.0f))
        return 1.0f;
    // The scale is applied once in the horizontal and once in the vertical pass, so the square
    // root makes the product 1 / sum: for radius 9 about 0.286 per pass.
    return float(1.0 / std::sqrt(blurSum(radius)));
}

// Radius and scale belong together; setting bloomRadius alone would leave the glow too bright or
// too dark.
void PFramePresenter::setBloomRadius(float radius)
{
    bloomRadius = radius;
    blurScale = blurScaleFor(radius);
}

float PFramePresenter::shaderGamma(float g)
{
    return std::isfinite(g) && g > 0.0f ? 1.0f / g : 1.0f;
}

float PFramePresenter::vignetteAt(float s, float t, float width, float intensity)
{
    if (intensity <= 0.0f)
        return 0.0f;
    // With width 1.7 and intensity 1 the centre gives 0, the middle of an edge about 0.67 and a
    // corner about 0.94.
    return std::sqrt(std::pow(std::abs((s - 0.5f) * width), 5.0f) + std::pow(std::abs((t - 0.5f) * width), 5.0f)) *
           intensity;
}

void PFramePresenter::acceptSize(int w, int h)
{
    requestedWidth = w;
    requestedHeight = h;
    resizeState = ResizeAccepted;
}

bool PFramePresenter::resize(int w, int h)
{
    if (w <= 0 || h <= 0)
        return false;
    glBindTexture(GL_TEXTURE_2D, source.textureId);
    // The proxy target asks the driver whether it could hold such a texture without allocating
    // one; a refusal shows as width 0.
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGB32F, w, h, 0, GL_RGB, GL_FLOAT, nullptr);
    GLint proxyWidth = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (proxyWidth == 0)
        return false;
    acceptSize(w, h);
    return true;
}

// After acceptSize the first frame only moves the state on to ResizeWithNextFrame; the second
// takes over the size, asks for new textures and is uploaded. A null frame leaves the state alone,
// and another acceptSize in between starts the count again.
PFramePresenter::FrameStep PFramePresenter::stepFor(const float *frame)
{
    FrameStep step;
    if (!frame)
        return step;
    if (resizeState == ResizeWithNextFrame) {
        currentWidth = requestedWidth;
        currentHeight = requestedHeight;
        resizeState = ResizeNone;
        step.reallocate = true;
    }
    // The first frame after a resize is still of the old size: it is dropped.
    if (resizeState != ResizeNone)
        resizeState = ResizeWithNextFrame;
    else
        step.upload = true;
    return step;
}

// table holds w * h * d RGB float triples. An earlier table is replaced, and linear filtering
// blends between neighbouring entries. draw uses the table only while lookupEnabled is set as
// well.
void PFramePresenter::setLookupTable(const float *table, int w, int h, int d)
{
    if (lookupTexture)
        glDeleteTextures(1, &lookupTexture);
    glGenTextures(1, &lookupTexture);
    glBindTexture(GL_TEXTURE_3D, lookupTexture);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB32F, w, h, d, 0, GL_RGB, GL_FLOAT, table);
    glBindTexture(GL_TEXTURE_3D, 0);
    lookupLoaded = true;
}

void PFramePresenter::reallocate()
{
    for (PFrameTexture *t : {&source, &scratch, &narrowGlow, &wideGlow})
        allocateTexture(*t, currentWidth, currentHeight);
}

// frame must hold source.width * source.height RGB float triples, which is why stepFor drops a
// frame of the old size. Before the first reallocation the size is 0 and nothing happens.
void PFramePresenter::upload(const float *frame)
{
    if (source.width <= 0 || source.height <= 0)
        return;
    const GLsizeiptr bytes = GLsizeiptr(source.width) * source.height * 12;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, source.bufferId);
    if (void *mapped = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY)) {
        std::memcpy(mapped, frame, std::size_t(bytes));
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, source.textureId);
    // With an unpack buffer bound, the null pointer means offset 0 in that buffer, not missing
    // data.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, source.width, source.height, GL_RGB, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void PFramePresenter::drawQuad(unsigned int texture, int w, int h, bool flip)
{
    glViewport(0, 0, w, h);
    glBindTexture(GL_TEXTURE_2D, texture);
    const float t0 = flip ? 1.0f : 0.0f, t1 = flip ? 0.0f : 1.0f;
    glBegin(GL_QUADS);
    glTexCoord2f(0, t1);
    glVertex2f(0, 1);
    glTexCoord2f(1, t1);
    glVertex2f(1, 1);
    glTexCoord2f(1, t0);
    glVertex2f(1, 0);
    glTexCoord2f(0, t0);
    glVertex2f(0, 0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
}

// program must be bound already, and from and to must differ, as a texture cannot be read while it
// is the render target.
void PFramePresenter::renderPass(PFrameProgram *program, const PFrameTexture &from,
                                 const PFrameTexture &to, float direction)
{
    // The view draws into its own framebuffer: that one is bound again afterwards, not 0.
    const GLint view = boundFramebuffer();
    program->set("direction", direction);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to.textureId, 0);
    drawQuad(from.textureId, to.width, to.height);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(view));
    ++framebufferPasses;
}

// A null frame repaints the last uploaded one, so changed settings show without new pixels.
bool PFramePresenter::draw(const float *frame)
{
    const FrameStep step = stepFor(frame);
    if (step.reallocate)
        reallocate();
    if (step.upload)
        upload(frame);

    if (bloomIntensity > 0.0f && source.width > 0) {
        // Horizontal into scratch, then vertical from scratch into the glow texture. scratch is
        // free again for the second blur, and source is only read.
        for (PFrameProgram *blur : {narrowBlur, wideBlur}) {
            blur->bind();
            blur->set("tex", 0);
            blur->set("stepx", 1.0f / float(source.width));
            blur->set("stepy", 1.0f / float(source.height));
            blur->set("width", bloomRadius);
            blur->set("scale", blurScale);
            renderPass(blur, source, scratch, 1.0f);
            renderPass(blur, scratch, blur == narrowBlur ? narrowGlow : wideGlow, 0.0f);
            blur->release();
        }
    }

    const bool lookup = lookupEnabled && lookupLoaded;
    PFrameProgram *program = nullptr;
    if (bloomIntensity > 0.0f) {
        program = lookup ? glowMixLookup : glowMix;
        program->bind();
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, narrowGlow.textureId);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, wideGlow.textureId);
        program->set("part1", 1);
        program->set("part2", 2);
        if (lookup) {
            glActiveTexture(GL_TEXTURE3);
            glBindTexture(GL_TEXTURE_3D, lookupTexture);
            program->set("clut", 3);
        }
    } else {
        program = lookup ? plainLookup : plain;
        program->bind();
        if (lookup) {
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_3D, lookupTexture);
            program->set("clut", 1);
        }
    }
    program->set("tex", 0);
    program->set("gamma", shaderGamma(gamma));
    program->set("intensity", bloomIntensity);
    program->set("brightness", brightness);
    program->set("vig_intensity", vignetteIntensity);
    program->set("vig_width", 1.7f);
    // drawQuad binds to the active unit, and the tex uniform reads unit 0.
    glActiveTexture(GL_TEXTURE0);
    // While a resize is pending the old frame is stretched to the requested size.
    drawQuad(source.textureId, requestedWidth > 0 ? requestedWidth : currentWidth,
             requestedHeight > 0 ? requestedHeight : currentHeight);
    program->release();
    // Leave the other units empty for the painting that follows.
    for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE2, GL_TEXTURE3}) {
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_3D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    return glGetError() == GL_NO_ERROR;
}

// Deleted names are set to 0, so a repeated call finds nothing left, and initialize then refuses
// to start.
void PFramePresenter::release()
{
    released = true;
    if (!glContextCurrent())
        return;
    for (PFrameTexture *t : {&source, &scratch, &narrowGlow, &wideGlow}) {
        if (t->textureId)
            glDeleteTextures(1, &t->textureId);
        if (t->bufferId)
            glDeleteBuffers(1, &t->bufferId);
        *t = PFrameTexture{};
    }
    if (lookupTexture)
        glDeleteTextures(1, &lookupTexture);
    lookupTexture = 0;
    lookupLoaded = false;
    if (framebuffer)
        glDeleteFramebuffers(1, &framebuffer);
    framebuffer = 0;
    for (PFrameProgram **p : {&narrowBlur, &wideBlur, &glowMix, &glowMixLookup, &plain, &plainLookup}) {
        delete *p;
        *p = nullptr;
    }
    glDisable(GL_TEXTURE_2D);
}

