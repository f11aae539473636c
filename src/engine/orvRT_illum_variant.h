// The real-time renderer's illumination objects: the engine asks them for the light at every
// hit. Each combines the environment's light, an optional one-bounce diffuse estimate and the
// caustics of photon map B, and forwards everything else to the engine's illumination.
#pragma once

#include <orv/render.h>

#include <atomic>

struct orvRT_renderer;
struct orvShader;

struct orvRT_illum_variant final : orvIllum_api {
    int kind;                            // orvRT_illum_kind
    orvIllum_api* base;                  // the engine's, current when the renderer was made
    orvShader* environment;              // of the camera at registration
    orvRT_renderer* renderer;
    // The final renderers' indirect light for one frame, chosen at its begin: the globillum
    // module's when the frame asks for global illumination, else none (the base serves).
    std::atomic<orvIllum_api*> frame_base{nullptr};

    orvRT_illum_variant(orvRT_renderer* renderer, int kind);

    int direct_light(float* colour, orvRay* ray, void* shading_context) override;
    int indirect_light(float* colour, orvRay* ray) override;
    int locate_photons(orvRay* ray, int type, float max_distance, int max_count, float* distances,
                       const orvPhoton** photons) override;
    void store_photon(const float* power, orvRay* ray) override;
    void* begin_frame(orvScene* scene) override;
    void end_frame(orvScene* scene) override;
    bool preprocess(orvScene* scene) override;
    void remove_photon_map(orvScene* scene) override;

    // The one-bounce diffuse estimate at the ray's hit; false when the bounce found nothing.
    bool bounce(float* colour, orvRay* ray) const;
    // Adds the caustics of photon map B when they are on.
    bool add_caustics(float* colour, orvRay* ray) const;
    bool caustics_on() const;
    // What indirect light and the frame's life cycle are forwarded to.
    orvIllum_api* behind() const;
};

// The point of the fixed disc pattern that sample number `sample` of pixel (x, y) uses:
// entry `sample` of a 256-point table, rotated by the pixel's hash.
void orvRT_disc_point(int sample, int x, int y, double* a, double* b);
