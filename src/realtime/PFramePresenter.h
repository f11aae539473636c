// The float frame presenter: uploads a float RGB frame of the real-time ray tracer into a
// texture, adds the bloom glow, vignette, brightness, gamma and the display colour lookup on
// the graphics card. The real-time image creates one at its first paint; every call needs
// the view's GL context current.
#pragma once

#include "realtime/PFrameProgram.h"

struct PFrameTexture
{
    unsigned int textureId = 0;
    int width = 0;
    int height = 0;
    unsigned int bufferId = 0;
    bool hasBuffer = false;
};

class PFramePresenter
{
public:
    enum ResizeState { ResizeNone = 0, ResizeAccepted = 1, ResizeWithNextFrame = 2 };
    // What one draw does with its frame: reallocate the textures first, upload the frame.
    struct FrameStep
    {
        bool reallocate = false;
        bool upload = false;
    };

    PFramePresenter();
    ~PFramePresenter();
    PFramePresenter(const PFramePresenter &) = delete;
    PFramePresenter &operator=(const PFramePresenter &) = delete;

    bool initialize();
    void setBloomRadius(float radius);
    // False when the card cannot hold a float texture of that size; nothing changes then.
    bool resize(int w, int h);
    void setLookupTable(const float *table, int w, int h, int d);
    bool draw(const float *frame);
    void release();

    // The state machine behind resize and draw, without the graphics card.
    void acceptSize(int w, int h);
    FrameStep stepFor(const float *frame);

    // The reciprocal the shaders get; a gamma that is not a positive number counts as 1.
    static float shaderGamma(float gamma);
    // Sum over the (2n + 1)² taps of both kernels; the blur scale is 1 / sqrt of it.
    static double blurSum(float radius);
    static float blurScaleFor(float radius);
    // Darkening at texture coordinate (s, t) as the final programs compute it.
    static float vignetteAt(float s, float t, float width, float intensity);

    float gamma = 1.0f;
    float blurScale = 1.0f;
    float brightness = 1.0f;
    float bloomRadius = 9.0f;
    float bloomIntensity = 0.0f;
    float vignetteIntensity = 0.0f;
    bool lookupEnabled = false;
    int currentWidth = 0;
    int currentHeight = 0;
    int requestedWidth = 0;
    int requestedHeight = 0;
    int resizeState = ResizeNone;
    unsigned int framebuffer = 0;
    PFrameTexture source;
    PFrameTexture scratch;
    PFrameTexture narrowGlow;
    PFrameTexture wideGlow;
    unsigned int lookupTexture = 0;
    bool lookupLoaded = false;
    PFrameProgram *narrowBlur = nullptr;
    PFrameProgram *wideBlur = nullptr;
    PFrameProgram *glowMix = nullptr;
    PFrameProgram *glowMixLookup = nullptr;
    PFrameProgram *plain = nullptr;
    PFrameProgram *plainLookup = nullptr;
    // Render passes into the framebuffer object so far (the glow costs four per frame).
    int framebufferPasses = 0;

private:
    void reallocate();
    void upload(const float *frame);
    void renderPass(PFrameProgram *program, const PFrameTexture &from, const PFrameTexture &to,
                    float direction);
    void drawQuad(unsigned int texture, int w, int h, bool flip = false);
    bool released = false;
};
