// Hemisphere sampling strategies and the ambient record they produce: the hemisphere above
// a hit is cut into nθ × nφ cells, gathering rays are traced into them (the extra samples
// spread evenly over them), and the cells reduce to irradiance, gradients and a validity radius.
// Used by the indirect light of the globillum renderer.
#pragma once

#include "globillum/orvAmbient_record.h"

struct orvRay;
struct orvGI_thread_state;
struct orvPhoton_map;

enum class orvGI_sampling_kind { ADAPTIVE, ADAPTIVE1, APPROXIMATE, REGULAR, REGULAR2, IMPORTANCE };

// One gathering direction's answer: radiance, the hit distance d and the path distance d'.
// approximate: intersect only and take the hit surface's approximate radiance. False when
// the ray hit nothing that counts.
using orvGI_gather = bool (*)(void* context, orvRay* ray, const double* origin, const double* direction,
                              bool approximate, float* radiance, double* distance, double* path_distance);

// The engine's own gathering: a diffuse child ray of type 8 through trace_diffuse (or an
// intersection and the hit shader's approximate colour).
bool orvGI_engine_gather(void* context, orvRay* ray, const double* origin, const double* direction,
                         bool approximate, float* radiance, double* distance, double* path_distance);

struct orvGI_grid_entry {
    float colour[3];
    float inverse_distance;
};

struct orvGI_sampling {
    orvGI_sampling_kind kind;
    int budget;                 // B
    int refinement_budget;      // B' (adaptive kinds)
    orvGI_gather gather = orvGI_engine_gather;
    void* gather_context = nullptr;
    orvPhoton_map* global_map = nullptr;   // "importance"

    orvGI_sampling(orvGI_sampling_kind k, int b, int b_refine) : kind(k), budget(b), refinement_budget(b_refine) {}

    // Traces the hemisphere of ray's hit (N already replaced by G) into grid (nθ × nφ,
    // row by row) and fills the record's irradiance, back colour and directions; the
    // harmonic mean distance goes to harmonic.
    void sample(orvRay* ray, const orvGI_thread_state* st, int ntheta, int nphi, orvGI_grid_entry* grid,
                orvAmbient_record* record, float* harmonic) const;
};

// "test" reports "No test mode\n" and falls back to adaptive, as does any unknown name.
orvGI_sampling_kind orvGI_select_sampling(const char* mode, bool photon_maps);

// nθ and nφ for a ray of weight w at depth with budget B.
void orvGI_grid_size(float weight, int depth, int budget, int* ntheta, int* nphi);

// A new record at ray's hit (its irradiance is the hemisphere's mean radiance: callers
// multiply by π).
void orvGI_compute_record(const orvGI_sampling* strategy, orvRay* ray, orvGI_thread_state* st,
                          orvAmbient_record* record);

// Turns a new record into what the ambient cache holds: the irradiance E = π × the mean
// radiance, and the translational gradient of that same E (lookups add it to E).
void orvGI_record_to_irradiance(orvAmbient_record* record);

void orvGI_irradiance_gradients(const orvRay* ray, int ntheta, int nphi, const orvGI_grid_entry* grid,
                                float* rotational, float* translational);
// harmonic: the strategy's mean distance; sets the reuse radius and the inverse radius.
void orvGI_limit_radius(const orvRay* ray, const orvGI_thread_state* st, orvAmbient_record* record, float harmonic);

// The refinement table's pair i (0..2047): a well-spread sequence from (0.5, 0.5).
const float* orvGI_refinement_pair(int i);

// Small helpers of the shading code.
float orvGI_ray_weight(const orvRay* ray);
void orvGI_set_ray_weight(orvRay* ray, float w);
// Sum of the hit distances of ray and its parents.
double orvGI_path_length(const orvRay* ray);
