// The surface's side of direct light: the small BSDF record a surface shader hands to the
// illumination API's direct_light (and that light shaders read from the thread state), so
// lights are weighted by the surface's own BSDF and multiple importance sampling can draw
// directions from the BSDF as well as from the lights.
#pragma once

#include "shading/bsdf/bsdf.h"

struct orvRay;

// Directions are world-space unit vectors; wo (towards the viewer) is fixed by the shader.
struct orvShading_context {
    // Read by the GI module as the key of its direct-light records; surfaces with different
    // BSDFs at one point must differ.
    int identifier = 0;
    const void* self = nullptr;
    // f·cos of wi (RGB) and the solid-angle pdf the sampler draws wi with.
    void (*eval)(const void* self, const float* wi, float* f_cos, float* pdf) = nullptr;
    // Draws wi from u; weight = f·cos / pdf. false when the sample is absorbed.
    bool (*sample)(const void* self, const float* u, float* wi, float* weight, float* pdf, bool* delta) = nullptr;
};

// A context over one BSDF kernel (anything orv_bsdf_eval/_pdf/_sample take) in the frame of
// the hit; the shader keeps it alive while direct_light runs.
template <class Lobe>
struct orvLobe_context : orvShading_context {
    Lobe lobe;
    orvFrame frame;
    orvV3 wo;   // local

    orvLobe_context(const Lobe& l, const orvFrame& f, const orvV3& wo_local, int id) : lobe(l), frame(f), wo(wo_local)
    {
        identifier = id;
        self = this;
        eval = [](const void* p, const float* wi, float* f_cos, float* pdf) {
            const auto* c = static_cast<const orvLobe_context*>(p);
            const orvV3 i = c->frame.to_local(orvV3(wi[0], wi[1], wi[2]));
            const orvV3 f = i.z > 0.0f ? orv_bsdf_eval(c->lobe, c->wo, i) * i.z : orvV3(0.0f);
            f_cos[0] = f.x, f_cos[1] = f.y, f_cos[2] = f.z;
            *pdf = orv_bsdf_pdf(c->lobe, c->wo, i);
        };
        sample = [](const void* p, const float* u, float* wi, float* weight, float* pdf, bool* delta) {
            const auto* c = static_cast<const orvLobe_context*>(p);
            orvBsdf_sample s;
            if (!orv_bsdf_sample(c->lobe, c->wo, u, s)) return false;
            const orvV3 w = c->frame.to_world(s.wi);
            wi[0] = w.x, wi[1] = w.y, wi[2] = w.z;
            weight[0] = s.weight.x, weight[1] = s.weight.y, weight[2] = s.weight.z;
            *pdf = s.pdf;
            *delta = s.delta;
            return true;
        };
    }
    orvLobe_context(const orvLobe_context&) = delete;
};

// Power heuristic (β = 2) for a sample drawn with pdf a against a strategy of pdf b.
inline float orv_mis_weight(float a, float b)
{
    const float a2 = a * a, b2 = b * b;
    return a2 + b2 > 0.0f ? a2 / (a2 + b2) : 0.0f;
}
