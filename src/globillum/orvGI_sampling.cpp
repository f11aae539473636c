// The hemisphere sampling strategies ("adaptive", "adaptive1", "approximate", "regular",
// "regular2", "importance"), their extra samples, and the reduction of the
// cells to an ambient record: irradiance gradients and the gradient-limited radius.
#include "globillum/orvGI_sampling.h"

#include "globillum/orvGI_thread_state.h"
#include "globillum/orvPhoton_map.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/material.h>
#include <orv/message.h>
#include <orv/ray.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr double TWO_PI = 6.2831851271794;
constexpr double PI = 3.1415925635897;
constexpr double INV_PI = 0.3183098953027069;

// The strategies' 31-bit streams: (1103515245 x + 12345) mod 2^31, written as the engine
// writes it; advanced before each use.
struct Stream {
    // The generator state, replaced on each call. The multiplier is written as 1103515245 - 2^31,
    // which is the same value modulo 2^31; the unsigned arithmetic may wrap freely because the
    // mask keeps only the low 31 bits.
    std::uint32_t x;
    float next()
    {
        x = (12345u - 1043968403u * x) & 0x7fffffffu;
        // Scales by 2^-31: a state of 0 advances to 12345 and returns about 0.00000575. The
        // largest states round up to exactly 1.0f, so users must accept the closed range 0 to 1.
        return static_cast<float>(x * 4.656612873077393e-10);
    }
};

// Running sums for one stratum of the hemisphere, i counting rows in s and j columns in phi. The
// sums stay undivided until the strategy's final loop, so that spread can still add samples;
// dividing earlier would weight the extra samples wrongly.
struct Cell {
    float sum[3];
    float inverse_d;         // Σ 1/(d + 0.001)
    float inverse_path;      // Σ 1/(d' + 0.001)
    float count;
    int i, j;
    float s_offset, phi_offset;   // of the first sample ("adaptive")
};

// Buffers for one recursion level. orvGI_compute_record holds grid and half while the strategy it
// calls fills cells from the same Scratch, so the three must stay separate vectors.
struct Scratch {
    std::vector<Cell> cells;
    std::vector<orvGI_grid_entry> grid, half;
};
// Gathering rays shade their hits, which compute records of their own one level deeper:
// each level has its own buffers, kept per thread so no record allocates once warm.
constexpr int SCRATCH_LEVELS = 32;
thread_local Scratch scratchLevels[SCRATCH_LEVELS];

// Borrows the buffers of one level for the length of a scope. A level outside 0 to 31 gets a heap
// Scratch of its own, freed by the destructor; copying is deleted because two owners would free it
// twice.
struct Scratch_use {
    Scratch* s;
    Scratch* owned = nullptr;
    explicit Scratch_use(int level)
    {
        if (level >= 0 && level < SCRATCH_LEVELS) s = &scratchLevels[level];
        else s = owned = new Scratch;
    }
    ~Scratch_use() { delete owned; }
    Scratch_use(const Scratch_use&) = delete;
    Scratch_use& operator=(const Scratch_use&) = delete;
};

// Maps the unit square to directions around N. Here s is the squared sine of the angle to N, so
// even steps in s and phi give cosine-weighted directions and a plain mean of the gathered colours
// needs no cosine factor. For example s = 0.25 gives r = 0.5 and z = 0.866, 30 degrees off N.
struct Hemisphere {
    double N[3], T1[3], T2[3];
    void direction(double s, double phi, double* out) const
    {
        // Both clamps matter at the rim: an offset of 1 in the last row gives s = 1, and rounding
        // just past it would otherwise take the root of a negative number.
        const double r = std::sqrt(std::max(0.0, s)), z = std::sqrt(std::max(0.0, 1.0 - s));
        const double c = std::cos(phi) * r, sn = std::sin(phi) * r;
        for (int a = 0; a < 3; ++a) out[a] = c * T1[a] + sn * T2[a] + z * N[a];
    }
};

// The axis is whatever hit.N holds at the time. orvGI_compute_record puts G there before it calls
// a strategy, so the records it makes are sampled around the geometric normal.
Hemisphere hemisphereOf(const orvRay* ray)
{
    Hemisphere h;
    std::memcpy(h.N, ray->hit.N, sizeof h.N);
    ray->compute_basis_vectors(h.T1, h.T2);
    return h;
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The ray template every gathering ray of one record starts from.
struct Gathering {
    // One ray reused for all samples of a record. It is handed to the gather callback as a mutable
    // ray, which is why spread sets its weight again before each call.
    orvRay g;
    const double* origin;    // null: from the hit itself
    double offset_origin[3];
};

// Copies the shading ray and adjusts what a bounce needs. The flag selects the setup with halved
// weight and an offset start; without it the ray keeps its full weight and starts at the hit.
void gatheringOf(const orvRay* ray, const orvGI_thread_state* st, bool adaptive_kind, Gathering& out)
{
    out.g = *ray;
    out.g.kind = ORV_RAY_DIFFUSE;
    // trace_diffuse traces its bounce at this level with one more diffuse bounce.
    out.g.level = ray->level + 1;
    const float w = orvGI_ray_weight(ray);
    if (adaptive_kind) {
        // The final - 1 makes room for the bounce that trace_diffuse adds itself. At level 2 with
        // one diffuse bounce, a weight of 0.5 stores 2, while a weight of 0.05 stores 1.
        out.g.diffuse_bounces = (w > 0.1f ? ray->level + 1 : ray->diffuse_bounces + 1) - 1;
        // Gathering rays carry half the weight.
        orvGI_set_ray_weight(&out.g, 0.5f * w);
        double dc = 0.0;
        for (int a = 0; a < 3; ++a) {
            const double d = ray->hit.point[a] - st->camera_position[a];
            dc += d * d;
        }
        // The start is lifted along G by a hundredth of the pixel footprint at this distance from
        // the camera, but by at least 0.00002. At distance 10 with a pixel tangent of 0.001 the
        // lift is 0.0001.
        const double o = std::max(std::sqrt(dc) * st->pixel_tangent * 0.01, 0.00002);
        for (int a = 0; a < 3; ++a) out.offset_origin[a] = ray->hit.point[a] + ray->hit.G[a] * o;
        // This points into the same object, so a filled Gathering must not be copied: the copy
        // would still refer to the offset origin of the first one.
        out.origin = out.offset_origin;
    } else {
        out.g.diffuse_bounces = ray->diffuse_bounces;
        out.origin = nullptr;
    }
}

struct Sample_result {
    bool hit;
    float colour[3];
    double d, dp;
};

// Runs the strategy's gather callback for one direction. Colour is forced to black on a miss, so
// nothing the callback left in the buffer can reach a sum.
Sample_result gatherOne(const orvGI_sampling& s, Gathering& ga, const double* dir, bool approximate)
{
    Sample_result r{};
    double d = 0.0, dp = 0.0;
    r.hit = s.gather(s.gather_context, &ga.g, ga.origin, dir, approximate, r.colour, &d, &dp);
    if (!r.hit) r.colour[0] = r.colour[1] = r.colour[2] = 0.0f;
    r.d = d;
    r.dp = dp;
    return r;
}

float wrap01(float v)
{
    // One step each way is enough for its callers: s offsets arrive between -0.25 and 1.25, phi
    // offsets between -0.5 and 1.5.
    if (v < 0.0f) v += 1.0f;
    if (v > 1.0f) v -= 1.0f;
    return v;
}

// Adds one sample to cell c.
void addToCell(Cell& c, const Sample_result& r, bool adaptive, bool facing)
{
    const float n = c.count;
    c.count = n + 1;
    // The count has already gone up, so a miss counts as a black sample and lowers the cell's
    // mean. Returning before the increment would average over hits only and brighten open scenes.
    if (!r.hit) return;
    for (int a = 0; a < 3; ++a) c.sum[a] += r.colour[a];
    // The light of a hit is added in either case, but under ADAPTIVE its distance counts only for
    // directions on the front side of G. The 0.001 keeps each reciprocal at 1000 or less, even for
    // a distance of zero.
    if (!adaptive || facing) {
        c.inverse_d += static_cast<float>(1.0 / (r.d + 0.001));
        c.inverse_path += static_cast<float>(1.0 / (r.dp + 0.001));
    }
}

// The extra samples spread over the cells in a fixed order, whatever they gather: every
// cell's count is known before its light is, so each cell's mean, and the record's, is a
// fair estimate. Refinement by the cells' spread picks the cells to sample by what they
// gathered, which left records 0.5 % bright over a closed room (and a few per cent in its
// corners) against path tracing.
void spread(const orvGI_sampling& s, orvRay* ray, Gathering& ga, const Hemisphere& h, std::vector<Cell>& cells,
            Stream* streams, int nt, int np, int extra)
{
    const bool adaptive = s.kind == orvGI_sampling_kind::ADAPTIVE;
    const bool approximate = s.kind == orvGI_sampling_kind::APPROXIMATE;
    const int n = nt * np;
    const float half = 0.5f * orvGI_ray_weight(ray);
    for (int k = 0; k < extra; ++k) {
        // Whole rounds over the cells, the last one spread evenly over the hemisphere.
        const int round = k / n, within = k % n, in_round = std::min(n, extra - round * n);
        // With 32 cells and 40 extra samples, round 0 visits cells 0 to 31, and round 1 has 8
        // samples left and visits 0, 4, 8 up to 28. The product is taken in 64 bits so that it
        // cannot overflow.
        const int index = static_cast<int>((std::int64_t(within) * n) / in_round);
        Cell& c = cells[std::size_t(index)];
        float so, po;
        if (adaptive) {
            // The cell's sample count picks the next offset pair. After the first sample it is 1,
            // which skips pair 0 (0.5, 0.5); that pair would repeat the first direction exactly.
            const float* p = orvGI_refinement_pair(static_cast<int>(c.count));
            // The pair shifts the first sample's offset and wraps inside the cell, so the new
            // direction stays in its own stratum and the cell's mean remains a mean over that
            // stratum.
            so = wrap01(c.s_offset - 0.5f + p[0]);
            po = wrap01(c.phi_offset - 0.5f + p[1]);
        } else {
            so = streams[0].next();
            po = streams[1].next();
        }
        const double sv = (c.i + so) / nt, phi = TWO_PI * (c.j + po) / np;
        double dir[3];
        h.direction(sv, phi, dir);
        orvGI_set_ray_weight(&ga.g, half);
        const Sample_result r = gatherOne(s, ga, dir, approximate);
        addToCell(c, r, adaptive, dot(dir, ray->hit.G) > 0.0);
    }
}

// Turns the surplus of the refinement budget into a sample count, halved per level and scaled by
// weight. Budgets of 512 and 256 at level 1 with weight 0.5 give (256 >> 1) * 0.5 = 64. Callers
// ignore results below 2.
int extraSamples(const orvGI_sampling& s, const orvRay* ray)
{
    const int more = s.refinement_budget - s.budget;
    if (more <= 0) return 0;
    return static_cast<int>(float(more >> std::min(ray->level, 30)) * orvGI_ray_weight(ray));
}

// Finds, per colour channel, a mean direction of the incoming light from the cell means. It must
// run after the last sample is in, since it divides the sums by the final counts.
void channelDirections(const std::vector<Cell>& cells, const Hemisphere& h, const orvRay* ray, int nt, int np,
                       orvAmbient_record* rec)
{
    double V[3][3] = {};
    for (const Cell& c : cells) {
        if (c.count <= 0.0f) continue;
        const double s = (c.i + 0.5) / nt, phi = TWO_PI * (c.j + 0.5) / np;
        double dir[3];
        h.direction(s, phi, dir);
        // This is the tangent of the angle to N, so grazing light pulls harder than light from
        // overhead. Cell centres keep s below 1 and the division finite: in the last of 4 rows s =
        // 0.875 and t is about 2.65.
        const double t = std::sqrt(s / (1.0 - s));
        for (int ch = 0; ch < 3; ++ch)
            for (int a = 0; a < 3; ++a) V[ch][a] += (c.sum[ch] / c.count) * t * dir[a];
    }
    for (int ch = 0; ch < 3; ++ch) {
        float* out = rec->direction + 3 * ch;
        if (V[ch][0] == 0.0 || V[ch][1] == 0.0 || V[ch][2] == 0.0) {
            for (int a = 0; a < 3; ++a) out[a] = static_cast<float>(ray->hit.G[a]);
            continue;
        }
        const double l = std::sqrt(dot(V[ch], V[ch]));
        double u[3] = {V[ch][0] / l, V[ch][1] / l, V[ch][2] / l};
        // Dividing by the cosine to N stretches leaning directions: at 60 degrees the cosine is
        // 0.5 and the stored vector is about 2 long. The 0.001 limits the length as the direction
        // nears the horizon.
        const double f = std::fabs(dot(u, h.N)) + 0.001;
        for (int a = 0; a < 3; ++a) out[a] = static_cast<float>(u[a] / f);
    }
}

// Used by the strategies that estimate no light direction; all three channels get the geometric
// normal.
void directionsAreG(const orvRay* ray, orvAmbient_record* rec)
{
    for (int ch = 0; ch < 3; ++ch)
        for (int a = 0; a < 3; ++a) rec->direction[3 * ch + a] = static_cast<float>(ray->hit.G[a]);
}

// "adaptive", "adaptive1" and "approximate".
void sampleAdaptive(const orvGI_sampling& s, orvRay* ray, const orvGI_thread_state* st, int nt, int np,
                    orvGI_grid_entry* grid, orvAmbient_record* rec, float* harmonic)
{
    const bool adaptive = s.kind == orvGI_sampling_kind::ADAPTIVE;
    const bool approximate = s.kind == orvGI_sampling_kind::APPROXIMATE;
    const Hemisphere h = hemisphereOf(ray);
    Gathering ga;
    gatheringOf(ray, st, true, ga);
    rec->weight = orvGI_ray_weight(ray);
    // The streams are seeded from the pixel and the bounce count alone, so a pixel repeats its
    // pattern whichever thread renders it. A ray without a thread samples as pixel (0, 0). The
    // 64-bit sums are cut to 32 bits afterwards.
    const std::int64_t px = ray->thread ? ray->thread->pixel_x : 0, py = ray->thread ? ray->thread->pixel_y : 0;
    const std::int64_t b = ray->diffuse_bounces;
    Stream streams[2];
    if (adaptive) {
        streams[0].x = static_cast<std::uint32_t>((1023 * px + 17 * px * py + 61 * py * py + 239177 * py + 137 * b) &
                                                  0x7fffffff);
    } else {
        streams[0].x = static_cast<std::uint32_t>(1023 * px + 17 * px * px + 61 * py * py + 239177 * py + 137 * b);
    }
    streams[1].x = streams[0].x + 10210212u;

    for (float& c : rec->back_colour) c = 0.0f;
    if (adaptive) {
        // ADAPTIVE alone sends one more ray straight against G and keeps its colour as the light
        // from behind. It enters neither the irradiance nor the distances; on a miss, and for the
        // other kinds, the colour stays black.
        const double back[3] = {-ray->hit.G[0], -ray->hit.G[1], -ray->hit.G[2]};
        const Sample_result r = gatherOne(s, ga, back, false);
        if (r.hit) std::memcpy(rec->back_colour, r.colour, sizeof r.colour);
    }

    Scratch_use use(ray->level);
    std::vector<Cell>& cells = use.s->cells;
    cells.assign(std::size_t(nt) * np, Cell{});
    const float u0 = adaptive ? streams[1].next() : 0.0f;
    for (int i = 0; i < nt; ++i) {
        // Cells in a row share one phi offset, and neighbouring rows lie half a cell apart, so
        // samples do not line up from row to row. With u0 = 0.6, even rows use 0.35 and odd rows
        // 0.85.
        const float row_offset = adaptive ? std::fmod(u0 + ((i & 1) ? 0.25f : 0.75f), 1.0f) : 0.0f;
        for (int j = 0; j < np; ++j) {
            Cell& c = cells[std::size_t(i) * np + j];
            c.i = i;
            c.j = j;
            double sv, phi;
            if (adaptive) {
                const float u1 = streams[0].next();
                // Keeps the first sample in the middle half of the cell, from 0.25 to 0.75,
                // leaving the edges to the extra samples.
                c.s_offset = u1 * 0.5f + 0.25f;
                c.phi_offset = row_offset;
                sv = (c.s_offset + i) / nt;
                phi = TWO_PI * (j + row_offset) / np;
            } else {
                const float u1 = streams[0].next(), u2 = streams[1].next();
                sv = (u1 + i) / nt;
                phi = TWO_PI * (u2 + j) / np;
            }
            double dir[3];
            h.direction(sv, phi, dir);
            const Sample_result r = gatherOne(s, ga, dir, approximate);
            // Set before the miss test: a cell that saw nothing must still count one sample, both
            // for a fair mean and because the loop below divides by count without checking it.
            c.count = 1.0f;
            if (!r.hit) continue;
            std::memcpy(c.sum, r.colour, sizeof r.colour);
            if (!adaptive || dot(dir, ray->hit.G) > 0.0) {
                c.inverse_d = static_cast<float>(1.0 / (r.d + 0.001));
                c.inverse_path = static_cast<float>(1.0 / (r.dp + 0.001));
            }
        }
    }
    const int extra = extraSamples(s, ray);
    if (extra >= 2) spread(s, ray, ga, h, cells, streams, nt, np, extra);

    double E[3] = {0, 0, 0}, inverse = 0.0;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const Cell& c = cells[k];
        for (int a = 0; a < 3; ++a) {
            grid[k].colour[a] = c.sum[a] / c.count;
            E[a] += grid[k].colour[a];
        }
        // Two distances go separate ways: the grid takes d', which weights the gradients, while d
        // feeds the harmonic mean that starts the record's radius.
        grid[k].inverse_distance = c.inverse_path / c.count;
        inverse += c.inverse_d / c.count;
    }
    const double n = double(nt) * np;
    // This is a mean radiance, still without the factor PI that orvGI_record_to_irradiance
    // applies. The harmonic mean below divides by all cells, so misses lengthen it: 2 hits at
    // distance 1 among 4 cells give about 2. Without any counted distance it is 0.
    for (int a = 0; a < 3; ++a) rec->irradiance[a] = static_cast<float>(E[a] / n);
    *harmonic = inverse > 0.0 ? static_cast<float>(n / inverse) : 0.0f;
    channelDirections(cells, h, ray, nt, np, rec);
    rec->marker = 0.0f;
}

// Caps the reciprocal at 1000 and covers a distance of zero. The two branches meet at 0.001, so
// there is no jump.
float inverseOr1000(double d) { return d <= 0.001 ? 1000.0f : static_cast<float>(1.0 / d); }

void sampleRegular(const orvGI_sampling& s, orvRay* ray, const orvGI_thread_state* st, int nt, int np,
                   orvGI_grid_entry* grid, orvAmbient_record* rec, float* harmonic)
{
    const bool two = s.kind == orvGI_sampling_kind::REGULAR2;
    const Hemisphere h = hemisphereOf(ray);
    Gathering ga;
    gatheringOf(ray, st, false, ga);
    rec->weight = orvGI_ray_weight(ray);
    const std::int64_t px = ray->thread ? ray->thread->pixel_x : 0, py = ray->thread ? ray->thread->pixel_y : 0;
    Stream streams[2];
    streams[0].x = static_cast<std::uint32_t>(1023 * px + 17 * px * px + 61 * py * py + 239177 * py +
                                              137 * std::int64_t(ray->diffuse_bounces));
    streams[1].x = streams[0].x + 10210212u;
    double E[3] = {0, 0, 0}, inverse = 0.0;
    int hits = 0;
    for (int i = 0; i < nt; ++i)
        for (int j = 0; j < np; ++j) {
            orvGI_grid_entry& out = grid[std::size_t(i) * np + j];
            out = orvGI_grid_entry{};
            const float u1 = streams[0].next(), u2 = streams[1].next();
            double sv[2], phi[2];
            int n = 1;
            if (two) {
                // The second ray mirrors the first through the cell's centre: with u1 = 0.2 the
                // offsets in s are 0.2 and 0.8. A light gradient that is linear across the cell
                // cancels in the pair's mean.
                sv[0] = (i + u1) / nt, phi[0] = TWO_PI * (j + u2) / np;
                sv[1] = (i + 1 - u1) / nt, phi[1] = TWO_PI * (j + 1 - u2) / np;
                n = 2;
            } else {
                sv[0] = (i + 0.5 * u1 + 0.25) / nt, phi[0] = TWO_PI * (j + 0.5 * u2 + 0.25) / np;
            }
            int cell_hits = 0;
            for (int k = 0; k < n; ++k) {
                double dir[3];
                h.direction(sv[k], phi[k], dir);
                const Sample_result r = gatherOne(s, ga, dir, false);
                if (!r.hit) continue;
                ++cell_hits;
                for (int a = 0; a < 3; ++a) {
                    out.colour[a] += r.colour[a];
                    E[a] += r.colour[a];
                }
                out.inverse_distance += inverseOr1000(r.dp);
                inverse += inverseOr1000(r.d);
            }
            hits += cell_hits;
            // A ray that hits nothing brings no light: the cell's mean is over all its rays.
            if (n > 1) {
                for (float& c : out.colour) c /= float(n);
            }
            // Unlike the colour, the distance is averaged over the hits only, because a miss has
            // no distance to contribute.
            if (cell_hits > 1) out.inverse_distance /= float(cell_hits);
        }
    if (two) {
        // Light is divided by all rays traced, but the harmonic distance of the paired kind by its
        // hits. In the single-ray branch below both are divided by the cell count, so there misses
        // lengthen the distance.
        const double samples = 2.0 * nt * np;
        for (int a = 0; a < 3; ++a) rec->irradiance[a] = static_cast<float>(E[a] / samples);
        *harmonic = inverse > 0.0 ? static_cast<float>(hits / inverse) : 0.0f;
    } else {
        const double n = double(nt) * np;
        for (int a = 0; a < 3; ++a) rec->irradiance[a] = static_cast<float>(E[a] / n);
        *harmonic = inverse > 0.0 ? static_cast<float>(n / inverse) : 0.0f;
    }
    for (float& c : rec->back_colour) c = 0.0f;
    directionsAreG(ray, rec);
    rec->marker = 0.0f;
}

void sampleImportance(const orvGI_sampling& s, orvRay* ray, const orvGI_thread_state* st, int nt, int np,
                      orvGI_grid_entry* grid, orvAmbient_record* rec, float* harmonic)
{
    const Hemisphere h = hemisphereOf(ray);
    Gathering ga;
    gatheringOf(ray, st, true, ga);
    // Importance gathering starts at the hit itself.
    ga.origin = nullptr;
    rec->weight = orvGI_ray_weight(ray);
    float bins[3][8] = {};
    // With no photon map or an empty one the bins stay zero, and each cell below still receives
    // exactly one sample.
    if (s.global_map && s.global_map->root) {
        constexpr int K = 500;
        // Recursive records on this thread reuse these arrays. That works because the photons are
        // reduced to bins before the first gathering ray is traced; keep any use of found ahead of
        // the sampling loop.
        thread_local float distances[K + 1];
        thread_local const orvPhoton* found[K + 1];
        const float x[3] = {float(ray->hit.point[0]), float(ray->hit.point[1]), float(ray->hit.point[2])};
        // Start wide: the histogram wants the nearest photons wherever they are.
        double size = 0.0;
        orv_info(ray->scene, ORV_INFO_SCENE_SIZE, &size);
        // Slot 0 carries the search limit into locate as a squared distance, which is why size is
        // squared and the arrays hold K + 1 entries; the results are read from index 1.
        distances[0] = static_cast<float>(size > 0.0 ? size * size : 1e30);
        const int n = s.global_map->locate(K, x, distances, found);
        for (int k = 1; k <= n; ++k) {
            const orvPhoton* p = found[k];
            const double in[3] = {-p->direction[0] * ORV_PHOTON_UNPACK, -p->direction[1] * ORV_PHOTON_UNPACK,
                                  -p->direction[2] * ORV_PHOTON_UNPACK};
            const double t = dot(in, h.N);
            // 1 - t * t is the squared sine, the same s that Hemisphere uses, so the three bands
            // match rows of the grid. A cosine of 0.9 gives 0.57 and band 0, 0.5 gives 2.25 and
            // band 2. A photon exactly at the horizon gives 3 and is skipped.
            const int tb = static_cast<int>((1.0 - t * t) * 3.0);
            if (tb < 0 || tb > 2) continue;
            double a = std::atan2(dot(in, h.T2), dot(in, h.T1)) / PI;
            // The angle is in units of PI, from -1 to 1, and is moved to 0 to 2 so that 4 * a
            // counts eighths of a turn. An angle of -PI/2 becomes 1.5 and lands in bin 6.
            if (a < 0.0) a += 2.0;
            const int pb = std::clamp(static_cast<int>(4.0 * a), 0, 7);
            bins[tb][pb] += p->power[0] + p->power[1] + p->power[2];
        }
        double total = 0.0;
        for (auto& row : bins)
            for (float v : row) total += v;
        // Scales the histogram so its 24 bins sum to the number of cells. The test avoids dividing
        // by zero when no photon was binned.
        if (total > 0.0)
            for (auto& row : bins)
                for (float& v : row) v = static_cast<float>(v * (double(nt) * np) / total);
    }
    const std::int64_t px = ray->thread ? ray->thread->pixel_x : 0, py = ray->thread ? ray->thread->pixel_y : 0;
    Stream streams[2];
    streams[0].x = static_cast<std::uint32_t>(19793 * px + 9173 * py + 137 * std::int64_t(ray->diffuse_bounces));
    streams[1].x = streams[0].x + 10210212u;
    Scratch_use use(ray->level);
    std::vector<Cell>& cells = use.s->cells;
    cells.assign(std::size_t(nt) * np, Cell{});
    for (int i = 0; i < nt; ++i)
        for (int j = 0; j < np; ++j) {
            Cell& c = cells[std::size_t(i) * np + j];
            c.i = i;
            c.j = j;
            // Each cell reads the coarse bin it lies in, and the + 1 guarantees a sample even
            // where no photon arrived. In a 6 by 24 grid cell (3, 10) reads bin [1][3]; a value of
            // 2.6 there gives 3 samples.
            const int samples = static_cast<int>(bins[3 * i / nt][8 * j / np] + 1.0f);
            for (int k = 0; k < samples; ++k) {
                const double sv = (streams[0].next() + i) / nt, phi = TWO_PI * (streams[1].next() + j) / np;
                double dir[3];
                h.direction(sv, phi, dir);
                addToCell(c, gatherOne(s, ga, dir, false), false, true);
            }
        }
    const int extra = extraSamples(s, ray);
    if (extra >= 2) spread(s, ray, ga, h, cells, streams, nt, np, extra);
    double E[3] = {0, 0, 0}, inverse = 0.0;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const Cell& c = cells[k];
        grid[k] = orvGI_grid_entry{};
        if (c.count <= 0.0f) continue;
        for (int a = 0; a < 3; ++a) {
            // Dividing by the cell's own count first gives all cells equal weight in E. Summing
            // raw samples instead would count the bright directions more often, just because they
            // were sampled more.
            grid[k].colour[a] = c.sum[a] / c.count;
            E[a] += grid[k].colour[a];
        }
        grid[k].inverse_distance = c.inverse_d / c.count;
        inverse += grid[k].inverse_distance;
    }
    const double n = double(nt) * np;
    for (int a = 0; a < 3; ++a) rec->irradiance[a] = static_cast<float>(E[a] / n);
    *harmonic = inverse > 0.0 ? static_cast<float>(n / inverse) : 0.0f;
    for (float& c : rec->back_colour) c = 0.0f;
    directionsAreG(ray, rec);
    rec->marker = 0.0f;
}

}  // namespace

float orvGI_ray_weight(const orvRay* ray)
{
    return std::max(ray->weight[0], std::max(ray->weight[1], ray->weight[2]));
}

void orvGI_set_ray_weight(orvRay* ray, float w)
{
    for (float& v : ray->weight) v = w;
}

// Adds up the flights from this hit back through the parent rays. Distances that are zero or
// negative, such as the -1 set before an intersection, add nothing.
double orvGI_path_length(const orvRay* ray)
{
    double sum = 0.0;
    for (const orvRay* r = ray; r; r = r->parent)
        if (r->hit.distance > 0.0) sum += r->hit.distance;
    return sum;
}

// Returns two floats from a static table that is built once, on first use, and must not be freed.
// Indices past 2047 repeat the last pair.
const float* orvGI_refinement_pair(int i)
{
    // The first pairs as the strategies were tuned with, then an additive recurrence on the
    // plastic number's reciprocals (low discrepancy in two dimensions).
    static const auto table = [] {
        static float t[2048][2];
        const float first[6][2] = {{0.5f, 0.5f},           {0.870171f, 0.980228f}, {0.000648496f, 0.450589f},
                                   {0.364474f, 0.000526514f}, {0.0940336f, 0.745307f}, {0.67473f, 0.230005f}};
        std::memcpy(t, first, sizeof first);
        const double a1 = 0.7548776662466927, a2 = 0.5698402909980532;
        for (int k = 6; k < 2048; ++k) {
            // Entry 6, the first computed one, is about (0.0293, 0.9190): the fractional parts of
            // 0.5 + 0.75488 * 6 and 0.5 + 0.56984 * 6.
            t[k][0] = static_cast<float>(std::fmod(0.5 + a1 * k, 1.0));
            t[k][1] = static_cast<float>(std::fmod(0.5 + a2 * k, 1.0));
        }
        return &t[0][0];
    }();
    return table + 2 * std::clamp(i, 0, 2047);
}

// Matches names exactly, case included. A null or unknown name selects ADAPTIVE, and so does
// "importance" without photon maps, as it would have no photons to aim by.
orvGI_sampling_kind orvGI_select_sampling(const char* mode, bool photon_maps)
{
    if (!mode || std::strcmp(mode, "adaptive") == 0) return orvGI_sampling_kind::ADAPTIVE;
    if (std::strcmp(mode, "adaptive1") == 0) return orvGI_sampling_kind::ADAPTIVE1;
    if (std::strcmp(mode, "approximate") == 0) return orvGI_sampling_kind::APPROXIMATE;
    if (std::strcmp(mode, "regular") == 0) return orvGI_sampling_kind::REGULAR;
    if (std::strcmp(mode, "regular2") == 0) return orvGI_sampling_kind::REGULAR2;
    if (std::strcmp(mode, "test") == 0) {
        // There is no test strategy; rendering must still have one to sample with.
        orv_error("No test mode\n");
        return orvGI_sampling_kind::ADAPTIVE;
    }
    if (std::strcmp(mode, "importance") == 0)
        return photon_maps ? orvGI_sampling_kind::IMPORTANCE : orvGI_sampling_kind::ADAPTIVE;
    return orvGI_sampling_kind::ADAPTIVE;
}

bool orvGI_engine_gather(void*, orvRay* ray, const double* origin, const double* direction, bool approximate,
                         float* radiance, double* distance, double* path_distance)
{
    radiance[0] = radiance[1] = radiance[2] = 0.0f;
    *distance = *path_distance = 0.0;
    // The gathering ray stands in for the shading ray at its (possibly offset) hit, so the
    // bounce's path length still counts every flight before it.
    orvRay g = *ray;
    if (origin) std::memcpy(g.hit.point, origin, sizeof g.hit.point);
    std::memcpy(g.direction, direction, sizeof g.direction);
    // The cheap path: it intersects the scene and asks the hit shader for an approximate colour
    // instead of tracing a full bounce.
    if (approximate) {
        std::memcpy(g.origin, g.hit.point, sizeof g.origin);
        g.min_distance = 0.0;
        g.max_distance = 1e20;
        g.hit.distance = -1.0;
        if (!g.intersect() || g.hit.distance < 0.0) return false;
        *distance = *path_distance = g.hit.distance;
        float c[3] = {0, 0, 0};
        // A surface without a shader, or one that gives no colour, still counts as a hit. It
        // returns black but keeps its distance, so nearby geometry goes on limiting the record's
        // radius.
        if (!g.hit.material || !g.hit.material->shader ||
            !orv_call_info_shader(&g, g.hit.material->shader, ORV_SI_APPROX_COLOR, c))
            return true;
        // Dividing by PI puts the colour on the scale of radiance: if all directions returned c,
        // the mean would be c / PI and the later factor PI would restore c.
        for (int a = 0; a < 3; ++a) radiance[a] = static_cast<float>(c[a] * INV_PI);
        return true;
    }
    if (!g.trace_diffuse(radiance)) return false;
    // The flight length comes back through the thread, not through g, so it has to be read
    // straight after trace_diffuse, before another trace on this thread can replace it. A zero
    // distance is treated by the strategies as very near.
    const double d = ray->thread ? ray->thread->diffuse_distance : 0.0;
    *distance = *path_distance = d > 0.0 ? d : 0.0;
    return true;
}

void orvGI_sampling::sample(orvRay* ray, const orvGI_thread_state* st, int ntheta, int nphi, orvGI_grid_entry* grid,
                            orvAmbient_record* record, float* harmonic) const
{
    switch (kind) {
    case orvGI_sampling_kind::REGULAR:
    case orvGI_sampling_kind::REGULAR2: sampleRegular(*this, ray, st, ntheta, nphi, grid, record, harmonic); break;
    case orvGI_sampling_kind::IMPORTANCE: sampleImportance(*this, ray, st, ntheta, nphi, grid, record, harmonic); break;
    // ADAPTIVE, ADAPTIVE1 and APPROXIMATE share one function, which checks the kind again for
    // their differences.
    default: sampleAdaptive(*this, ray, st, ntheta, nphi, grid, record, harmonic); break;
    }
}

// Picks a grid with about three columns per row, so cells stay roughly square. Weight 1, depth 0
// and budget 256 give sqrt(81.5), so 9 by 27, then 10 by 28 after rounding up to even. The minimum
// is 4 by 8. Each level halves the budget, and weight counts by its square root.
void orvGI_grid_size(float weight, int depth, int budget, int* ntheta, int* nphi)
{
    const float w = std::min(weight, 1.0f);
    const int shifted = budget >> std::clamp(depth, 0, 30);
    int nt = static_cast<int>(std::sqrt(std::sqrt(std::max(0.0f, w)) * shifted * INV_PI));
    int np = 3 * nt;
    nt = std::max(nt, 4);
    np = std::max(np, 8);
    if (nt & 1) ++nt;
    if (np & 1) ++np;
    *ntheta = nt;
    *nphi = np;
}

// Converts mean radiance to irradiance in place, so it must run once per record. Irradiance and
// translational gradient take the same factor, which leaves their ratio, the one
// orvGI_limit_radius tests, unchanged.
void orvGI_record_to_irradiance(orvAmbient_record* rec)
{
    for (float& e : rec->irradiance) e = static_cast<float>(e * PI);
    for (float& g : rec->translational) g = static_cast<float>(g * PI);
}

// Estimates how irradiance changes as the normal turns and as the point moves, from the cell
// colours and distances. hit.N must be the axis the grid was sampled around, or the basis vectors
// will not match its columns.
void orvGI_irradiance_gradients(const orvRay* ray, int nt, int np, const orvGI_grid_entry* grid, float* rotational,
                                float* translational)
{
    double T1[3], T2[3];
    ray->compute_basis_vectors(T1, T2);
    double rot[3][3] = {}, tra[3][3] = {};
    auto at = [&](int j, int k) -> const orvGI_grid_entry& { return grid[std::size_t(j) * np + k]; };
    // Weights a difference by the nearer of two neighbouring surfaces, since near edges shift most
    // as the point moves: 0.5 and 2 give 2. If the earlier cell has no distance the weight is 0
    // and the term drops out.
    auto weightOf = [](float earlier, float later) { return earlier > 0.0f ? std::max(earlier, later) : earlier; };
    for (int k = 0; k < np; ++k) {
        const double phik = TWO_PI * k / np, phic = phik + PI / np;
        // B points along the column's centre, C at right angles to it, and A at right angles to
        // the column's leading edge, the border shared with the previous column.
        double B[3], C[3], A[3];
        for (int a = 0; a < 3; ++a) {
            B[a] = std::cos(phic) * T1[a] + std::sin(phic) * T2[a];
            C[a] = std::cos(phic + PI / 2) * T1[a] + std::sin(phic + PI / 2) * T2[a];
            A[a] = std::cos(phik + PI / 2) * T1[a] + std::sin(phik + PI / 2) * T2[a];
        }
        // Columns close into a circle: column 0 is compared with column np - 1.
        const int kprev = (k + np - 1) % np;
        for (int ch = 0; ch < 3; ++ch) {
            double r = 0.0, radial = 0.0, tangential = 0.0;
            for (int j = 0; j < nt; ++j) {
                const double s = (j + 0.5) / nt;
                // The root equals the tangent of the cell's angle to N. Light near the horizon
                // therefore dominates the rotational sum.
                r -= std::sqrt(1.0 / (1.0 / s - 1.0)) * at(j, k).colour[ch];
                const double sin_j = std::sqrt(double(j) / nt), sin_next = std::sqrt(double(j + 1) / nt);
                // Row 0 touches the pole and has no inner neighbour, so radial differences start
                // at row 1; sin_j and cos2 belong to the border between rows j - 1 and j.
                if (j >= 1) {
                    const double cos2 = 1.0 - double(j) / nt;
                    const double m = weightOf(at(j - 1, k).inverse_distance, at(j, k).inverse_distance);
                    radial += sin_j * cos2 * m * (at(j, k).colour[ch] - at(j - 1, k).colour[ch]);
                }
                const double m2 = weightOf(at(j, kprev).inverse_distance, at(j, k).inverse_distance);
                tangential += (sin_next - sin_j) * m2 * (at(j, k).colour[ch] - at(j, kprev).colour[ch]);
            }
            for (int a = 0; a < 3; ++a) {
                rot[ch][a] += C[a] * r;
                tra[ch][a] += (2.0 / np) * B[a] * radial + INV_PI * A[a] * tangential;
            }
        }
    }
    const double scale = 1.0 / (double(nt) * np);
    for (int ch = 0; ch < 3; ++ch)
        for (int a = 0; a < 3; ++a) {
            // Only the rotational part is a mean over cells. The translational part got its
            // normalisation from the 2 / np and 1 / PI factors above, which puts it on the scale
            // of the mean radiance in the record.
            rotational[3 * ch + a] = static_cast<float>(rot[ch][a] * scale);
            translational[3 * ch + a] = static_cast<float>(tra[ch][a]);
        }
}

void orvGI_limit_radius(const orvRay* ray, const orvGI_thread_state* st, orvAmbient_record* rec, float harmonic)
{
    double R = harmonic;
    // The squared relative gradient of one channel. A black channel returns 0, which avoids the
    // division and leaves the radius unlimited by it.
    auto ratio = [&](int ch) {
        const double E = rec->irradiance[ch];
        if (E == 0.0) return 0.0;
        const float* g = rec->translational + 3 * ch;
        return (double(g[0]) * g[0] + double(g[1]) * g[1] + double(g[2]) * g[2]) / (E * E);
    };
    double g = 0.0;
    for (int ch = 0; ch < 3; ++ch) g = std::max(g, ratio(ch));
    // Keeps the radius below the distance at which the steepest channel would change by its whole
    // value: g = 4 allows at most 0.5.
    if (R * R * g > 1.0) R = 1.0 / std::sqrt(g);
    // Taken before the limits below, so this radius follows the geometry and the gradients without
    // the screen-based minimum and maximum.
    rec->reuse_radius = static_cast<float>(st->quality * R);
    // The smallest useful spacing grows with the length of the whole path, so distant or
    // indirectly seen points get wider records. A harmonic distance of 0 is raised to it by the
    // next line.
    const double h = st->minimum_angle * orvGI_path_length(ray) * st->inverse_quality;
    R = std::max(R, h);
    R = std::min(R, 2.0 * st->spacing_factor * h);
    for (int ch = 0; ch < 3; ++ch) {
        const double q = ratio(ch);
        // The minimum may have raised R past what the gradient allows, so now the gradient gives
        // way. With R = 1 and q = 4 the factor is 0.5, and extrapolating over R changes the value
        // by no more than the value itself.
        if (R * R * q > 1.0) {
            const double f = 1.0 / (std::sqrt(q) * R);
            for (int a = 0; a < 3; ++a) rec->translational[3 * ch + a] *= static_cast<float>(f);
        }
    }
    R = std::min(R, 1.5 * st->spacing_factor * h);
    rec->inverse_radius = R > 0.00001 ? static_cast<float>(1.0 / R) : 10000.0f;
}

void orvGI_compute_record(const orvGI_sampling* strategy, orvRay* ray, orvGI_thread_state* st,
                          orvAmbient_record* rec)
{
    const float w = std::min(orvGI_ray_weight(ray), 1.0f);
    int nt, np;
    orvGI_grid_size(w, ray->level, strategy->budget, &nt, &np);

    double point[3], N[3];
    std::memcpy(point, ray->hit.point, sizeof point);
    std::memcpy(N, ray->hit.N, sizeof N);
    // The ray is altered for sampling and put back at the end. The shading code that called still
    // needs its own weight, point and shading normal.
    const float keep_weight[3] = {ray->weight[0], ray->weight[1], ray->weight[2]};
    orvGI_set_ray_weight(ray, w);
    for (int a = 0; a < 3; ++a) {
        ray->hit.point[a] += ray->hit.G[a] * 0.00001;
        // From here to the restore below, hit.N holds G, so the hemisphere, the basis vectors and
        // the gradients share one axis. The shading normal survives in N and goes into the record.
        ray->hit.N[a] = ray->hit.G[a];
    }
    Scratch_use use(ray->level);
    std::vector<orvGI_grid_entry>& grid = use.s->grid;
    grid.assign(std::size_t(nt) * np, orvGI_grid_entry{});
    float harmonic = 0.0f;
    strategy->sample(ray, st, nt, np, grid.data(), rec, &harmonic);
    std::memcpy(ray->hit.point, point, sizeof point);
    for (int a = 0; a < 3; ++a) {
        rec->normal[a] = static_cast<float>(ray->hit.G[a]);
        rec->shading_normal[a] = static_cast<float>(N[a]);
        rec->position[a] = static_cast<float>(point[a]);
    }
    rec->weight = w;

    // Large grids are halved for the gradients.
    const orvGI_grid_entry* g = grid.data();
    int gt = nt, gp = np;
    // Both sizes are even, as orvGI_grid_size rounds them up, so 2 by 2 blocks cover the grid
    // without a leftover row or column. A 16 by 48 grid becomes 8 by 24.
    if (nt >= 16 && np >= 32) {
        gt = nt / 2, gp = np / 2;
        std::vector<orvGI_grid_entry>& half = use.s->half;
        half.assign(std::size_t(gt) * gp, orvGI_grid_entry{});
        for (int j = 0; j < gt; ++j)
            for (int k = 0; k < gp; ++k) {
                orvGI_grid_entry& out = half[std::size_t(j) * gp + k];
                double reciprocal = 0.0;
                for (int dj = 0; dj < 2; ++dj)
                    for (int dk = 0; dk < 2; ++dk) {
                        const orvGI_grid_entry& e = grid[std::size_t(2 * j + dj) * np + 2 * k + dk];
                        for (int a = 0; a < 3; ++a) out.colour[a] += 0.25f * e.colour[a];
                        // Distances are averaged, not their reciprocals: inverse values 1, 1, 0.5
                        // and 0.5 stand for 1, 1, 2 and 2, whose mean of 1.5 is stored as 0.667.
                        reciprocal += e.inverse_distance > 0.0f ? 1.0 / e.inverse_distance : 0.0;
                    }
                out.inverse_distance = reciprocal > 0.0 ? static_cast<float>(1.0 / (0.25 * reciprocal)) : 0.0f;
            }
        g = half.data();
    }
    // The basis of the gradients is the one the hemisphere was built on (N = G).
    std::memcpy(ray->hit.N, ray->hit.G, sizeof N);
    orvGI_irradiance_gradients(ray, gt, gp, g, rec->rotational, rec->translational);
    orvGI_limit_radius(ray, st, rec, harmonic);
    // The gradients are cleared only after orvGI_limit_radius has used them, so deep records still
    // get a radius that respects how fast their light changes.
    if (st->no_gradients || ray->level >= 2) {
        std::memset(rec->rotational, 0, sizeof rec->rotational);
        std::memset(rec->translational, 0, sizeof rec->translational);
    }
    rec->depth = ray->level;
    // The floor applies to the stored weight alone; the grid size and the gathering rays were
    // already chosen with the true one.
    if (rec->weight < 0.05f) rec->weight = 0.05f;
    std::memcpy(ray->hit.N, N, sizeof N);
    std::memcpy(ray->weight, keep_weight, sizeof keep_weight);
    // Replaces the 0 that the strategies store, so the final marker has to be written after
    // sampling.
    rec->marker = st->record_marker;
}
