// Environment importance sampling (plain and for a surface's normal) and the lat-long mapping.
#include "environment/env_map.h"

#include <atomic>

#include "image/image_io.h"
#include "platform/huge_pages.h"

#include <orv/codes.h>
#include <orv/message.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr float kTwoPi = 2.0f * ORV_PI;

inline float texelLuminance(const orvImage* image, int x, int y_top)
{
    float px[4];
    orv_image_texel(image, x, image->height - 1 - y_top, px);
    return orv_luminance({std::max(0.0f, px[0]), std::max(0.0f, px[1]), std::max(0.0f, px[2])});
}

// Vose's alias table: a draw is one lookup, where a binary search over a large image missed
// the cache at every step.
void buildAliasRow(const float* weight, int n, double sum, orvEnv_map::Alias* table, std::vector<int>& small,
                   std::vector<int>& large, std::vector<double>& scaled)
{
    scaled.assign(std::size_t(n), 0.0);
    small.clear();
    large.clear();
    for (int i = 0; i < n; ++i) {
        scaled[i] = sum > 0.0 ? double(weight[i]) * n / sum : 1.0;
        table[i] = {1.0f, i, weight[i], weight[i]};
        (scaled[i] < 1.0 ? small : large).push_back(i);
    }
    while (!small.empty() && !large.empty()) {
        const int s = small.back(), l = large.back();
        small.pop_back();
        table[s].keep = float(scaled[s]);
        table[s].alias = l;
        table[s].alias_weight = weight[l];
        scaled[l] -= 1.0 - scaled[s];
        if (scaled[l] < 1.0) {
            large.pop_back();
            small.push_back(l);
        }
    }
    // What is left holds (up to rounding) exactly its share: always kept.
    for (int i : small) table[i].keep = 1.0f;
    for (int i : large) table[i].keep = 1.0f;
}

}  // namespace

orvV3 orv_env_uv_to_direction(float u, float v_top)
{
    const float theta = v_top * ORV_PI, phi = u * kTwoPi;
    const float st = std::sin(theta);
    return {st * std::sin(phi), std::cos(theta), -st * std::cos(phi)};
}

void orv_env_direction_to_uv(const orvV3& d, float* u, float* v_top)
{
    float phi = std::atan2(d.x, -d.z);
    if (phi < 0.0f) phi += kTwoPi;
    *u = std::min(phi / kTwoPi, 1.0f);
    *v_top = std::acos(std::clamp(d.y, -1.0f, 1.0f)) / ORV_PI;
}

orvV3 orv_env_to_world(const orvEnv_map& m, const orvV3& d)
{
    return {d.x * m.cos_r + d.z * m.sin_r, d.y, -d.x * m.sin_r + d.z * m.cos_r};
}

orvV3 orv_env_from_world(const orvEnv_map& m, const orvV3& d)
{
    return {d.x * m.cos_r - d.z * m.sin_r, d.y, d.x * m.sin_r + d.z * m.cos_r};
}

void orv_env_map_set_rotation(orvEnv_map* map, float rotation)
{
    map->rotation = rotation;
    map->cos_r = std::cos(rotation);
    map->sin_r = std::sin(rotation);
}

namespace {
std::atomic<std::uint64_t> g_builds{0};
}  // namespace

std::uint64_t orv_env_map_build_count() { return g_builds.load(std::memory_order_relaxed); }

namespace {

// Octahedral map of the unit sphere onto [0, 1]² about +Y: even bins of normal directions.
void octahedralEncode(const orvV3& n, float* u, float* v)
{
    const float l1 = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
    float a = l1 > 0.0f ? n.x / l1 : 0.0f, b = l1 > 0.0f ? n.z / l1 : 0.0f;
    if (n.y < 0.0f) {
        const float fa = (1.0f - std::fabs(b)) * (a >= 0.0f ? 1.0f : -1.0f);
        const float fb = (1.0f - std::fabs(a)) * (b >= 0.0f ? 1.0f : -1.0f);
        a = fa, b = fb;
    }
    *u = 0.5f * (a + 1.0f);
    *v = 0.5f * (b + 1.0f);
}

orvV3 octahedralDecode(float u, float v)
{
    float a = 2.0f * u - 1.0f, b = 2.0f * v - 1.0f;
    const float y = 1.0f - std::fabs(a) - std::fabs(b);
    if (y < 0.0f) {
        const float fa = (1.0f - std::fabs(b)) * (a >= 0.0f ? 1.0f : -1.0f);
        const float fb = (1.0f - std::fabs(a)) * (b >= 0.0f ? 1.0f : -1.0f);
        a = fa, b = fb;
    }
    return orv_normalize(orvV3(a, y, b));
}

inline int normalBin(const orvEnv_map& map, const orvV3& world_normal)
{
    float u, v;
    octahedralEncode(orv_env_from_world(map, world_normal), &u, &v);
    const int i = std::clamp(int(u * ORV_ENV_NORMAL_BINS), 0, ORV_ENV_NORMAL_BINS - 1);
    const int j = std::clamp(int(v * ORV_ENV_NORMAL_BINS), 0, ORV_ENV_NORMAL_BINS - 1);
    return j * ORV_ENV_NORMAL_BINS + i;
}

inline float angleBetween(const orvV3& a, const orvV3& b) { return std::acos(std::clamp(orv_dot(a, b), -1.0f, 1.0f)); }

// Centre and angular radius of a patch given by a direction function over [0, 1]²: the
// farthest of a 5 × 5 grid of its points, which takes in its corners and bent edges.
template <class Direction>
void patchBounds(Direction direction, orvV3* centre, float* radius)
{
    *centre = direction(0.5f, 0.5f);
    float r = 0.0f;
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j) r = std::max(r, angleBetween(*centre, direction(i / 4.0f, j / 4.0f)));
    *radius = r;
}

// Draws an index of an alias table of n entries from u; rest is where u fell inside the
// chosen share (uniform in [0, 1)), weight the entry's weight.
inline int aliasDraw(const orvEnv_map::Alias* table, int n, float u, float* rest, float* weight)
{
    const float s = u * float(n);
    const int i = std::clamp(int(s), 0, n - 1);
    const float r = std::clamp(s - float(i), 0.0f, 1.0f);
    const orvEnv_map::Alias& a = table[i];
    if (r < a.keep) {
        *rest = r / a.keep;
        *weight = a.weight;
        return i;
    }
    *rest = a.keep < 1.0f ? (r - a.keep) / (1.0f - a.keep) : 0.5f;
    *weight = a.alias_weight;
    return a.alias;
}

bool drawFrom(const orvEnv_map& map, const orvEnv_map::Alias* cell_table, float u1, float u2, orvV3* direction,
              float* pdf)
{
    const int w = map.width / map.step, h = map.height / map.step;
    float fy = 0.0f, p_cell = 0.0f, fx = 0.0f, f = 0.0f;
    const int c = aliasDraw(cell_table, map.cells_x * map.cells_y, u1, &fy, &p_cell);
    const orvEnv_map::Cell& cell = map.cells[std::size_t(c)];
    if (!(p_cell > 0.0f) || !(cell.weight > 0.0f)) return false;
    const int j = aliasDraw(&map.texels[std::size_t(cell.offset)], cell.w * cell.h, u2, &fx, &f);
    if (!(f > 0.0f)) return false;
    const int x = cell.x0 + j % cell.w, y = cell.y0 + j / cell.w;
    fx = std::clamp(fx, 0.0f, 0.99999f);
    fy = std::clamp(fy, 0.0f, 0.99999f);
    const float u = (x + fx) / w, v = (y + fy) / h;
    const float st = std::sin(v * ORV_PI);
    if (!(st > 0.0f)) return false;
    *direction = orv_env_to_world(map, orv_env_uv_to_direction(u, v));
    *pdf = p_cell * (f / cell.weight) * (float(w) * float(h)) / (2.0f * ORV_PI * ORV_PI * st);
    return true;
}

// Density of a draw through cell_table for world direction d.
float densityFrom(const orvEnv_map& map, const orvEnv_map::Alias* cell_table, const orvV3& d)
{
    float u, v;
    orv_env_direction_to_uv(orv_env_from_world(map, d), &u, &v);
    // sin θ from the direction itself: through acos it loses its digits next to the poles.
    const float st = std::sqrt(d.x * d.x + d.z * d.z);
    if (!(st > 0.0f)) return 0.0f;
    const int w = map.width / map.step, h = map.height / map.step;
    const int x = std::min(int(u * w), w - 1);
    const int y = std::min(int(v * h), h - 1);
    const int c = map.row_cell[std::size_t(y)] * map.cells_x + map.column_cell[std::size_t(x)];
    const orvEnv_map::Cell& cell = map.cells[std::size_t(c)];
    if (!(cell.weight > 0.0f)) return 0.0f;
    const float f = map.texels[std::size_t(cell.offset) + std::size_t(y - cell.y0) * cell.w + (x - cell.x0)].weight;
    return cell_table[c].weight * (f / cell.weight) * (float(w) * float(h)) / (2.0f * ORV_PI * ORV_PI * st);
}

}  // namespace

int orv_env_map_build(const orvImage* image, float rotation, orvEnv_map* map)
{
    g_builds.fetch_add(1, std::memory_order_relaxed);
    if (!map) return ORV_ERR_ARGUMENT;
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0) {
        orv_error("Environment map without an image\n");
        return ORV_ERR_ARGUMENT;
    }
    const int w = image->width, h = image->height;
    try {
        map->image = image;
        map->width = w;
        map->height = h;
        orv_env_map_set_rotation(map, rotation);
        std::vector<float> lum(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) lum[std::size_t(y) * w + x] = texelLuminance(image, x, y);
        // A texel's weight is the brightest of its 3 × 3 neighbourhood: bilinear lookups
        // bleed light into dark texels next to bright ones, and the density must cover them.
        std::vector<float> weight(std::size_t(w) * h, 0.0f);
        for (int y = 0; y < h; ++y) {
            const float st = std::sin(ORV_PI * (y + 0.5f) / h);
            for (int x = 0; x < w; ++x) {
                float best = 0.0f;
                for (int dy = -1; dy <= 1; ++dy) {
                    const int yy = std::clamp(y + dy, 0, h - 1);
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = (x + dx + w) % w;
                        best = std::max(best, lum[std::size_t(yy) * w + xx]);
                    }
                }
                weight[std::size_t(y) * w + x] = best * st;
            }
        }
        // Draws pick blocks of step × step texels, uniform inside: a 2k map's texel tables
        // then take 2 MB, which the cache holds, where one entry a texel took 32 MB and every
        // draw missed it. The block's weight is its texels' sum, so any lit texel keeps a density.
        int step = 1;
        while (w / (2 * step) >= 512 && w % (2 * step) == 0 && h % (2 * step) == 0) step *= 2;
        map->step = step;
        if (step > 1) {
            const int bw = w / step, bh = h / step;
            std::vector<float> blocks(std::size_t(bw) * bh, 0.0f);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) blocks[std::size_t(y / step) * bw + x / step] += weight[std::size_t(y) * w + x];
            weight.swap(blocks);
        }
        const int gw = w / step, gh = h / step;   // the sampling grid
        // Cells of about 11° square: fine enough for the cosine to vary little inside one,
        // coarse enough that all cell tables stay in the cache.
        const int cx = std::min(gw, 32), cy = std::min(gh, 16), n_cells = cx * cy;
        map->cells_x = cx;
        map->cells_y = cy;
        map->cells.assign(std::size_t(n_cells), orvEnv_map::Cell{});
        map->column_cell.assign(std::size_t(gw), 0);
        map->row_cell.assign(std::size_t(gh), 0);
        map->texels.assign(std::size_t(gw) * gh, orvEnv_map::Alias{1.0f, 0, 0.0f, 0.0f});
        for (int i = 0; i < cx; ++i)
            for (int x = i * gw / cx; x < (i + 1) * gw / cx; ++x) map->column_cell[std::size_t(x)] = i;
        for (int j = 0; j < cy; ++j)
            for (int y = j * gh / cy; y < (j + 1) * gh / cy; ++y) map->row_cell[std::size_t(y)] = j;
        std::vector<int> small, large;
        std::vector<float> block;
        std::vector<double> scaled;
        double total = 0.0;
        int offset = 0;
        for (int j = 0; j < cy; ++j)
            for (int i = 0; i < cx; ++i) {
                orvEnv_map::Cell& cell = map->cells[std::size_t(j) * cx + i];
                cell.x0 = i * gw / cx;
                cell.y0 = j * gh / cy;
                cell.w = (i + 1) * gw / cx - cell.x0;
                cell.h = (j + 1) * gh / cy - cell.y0;
                cell.offset = offset;
                block.clear();
                double sum = 0.0;
                for (int y = cell.y0; y < cell.y0 + cell.h; ++y)
                    for (int x = cell.x0; x < cell.x0 + cell.w; ++x) {
                        block.push_back(weight[std::size_t(y) * gw + x]);
                        sum += block.back();
                    }
                cell.weight = float(sum);
                buildAliasRow(block.data(), int(block.size()), sum, &map->texels[std::size_t(offset)], small, large,
                              scaled);
                offset += int(block.size());
                total += sum;
            }
        map->integral = float(total / (double(w) * h));
        std::vector<float> share(static_cast<std::size_t>(n_cells), 0.0f);
        for (int c = 0; c < n_cells; ++c) share[std::size_t(c)] = total > 0.0 ? float(map->cells[std::size_t(c)].weight / total) : 0.0f;
        map->plain.assign(std::size_t(n_cells), orvEnv_map::Alias{1.0f, 0, 0.0f, 0.0f});
        buildAliasRow(share.data(), n_cells, 1.0, map->plain.data(), small, large, scaled);

        // Per normal bin, each cell's weight times the mean cos⁺ of the bin's central normal
        // over the cell, so that draws follow light × cos; but never less than a tenth of the
        // largest cos⁺ any normal of the bin can have towards any direction of the cell, so
        // every direction that can light such a surface keeps a density.
        constexpr int bins = ORV_ENV_NORMAL_BINS * ORV_ENV_NORMAL_BINS;
        constexpr float margin = 0.02f;   // radians, for the float arithmetic of the bounds
        std::vector<orvV3> cell_centre(static_cast<std::size_t>(n_cells));
        std::vector<float> cell_radius(static_cast<std::size_t>(n_cells));
        for (int c = 0; c < n_cells; ++c) {
            const orvEnv_map::Cell& cell = map->cells[std::size_t(c)];
            patchBounds([&](float a, float b) {
                return orv_env_uv_to_direction((cell.x0 + a * cell.w) / gw, (cell.y0 + b * cell.h) / gh);
            }, &cell_centre[std::size_t(c)], &cell_radius[std::size_t(c)]);
        }
        // The points of each cell the mean cos⁺ is taken over, once for all bins.
        constexpr int points = 5;
        std::vector<orvV3> cell_points(std::size_t(n_cells) * points * points);
        for (int c = 0; c < n_cells; ++c) {
            const orvEnv_map::Cell& cell = map->cells[std::size_t(c)];
            for (int a = 0; a < points; ++a)
                for (int b = 0; b < points; ++b)
                    cell_points[(std::size_t(c) * points + a) * points + b] = orv_env_uv_to_direction(
                        (cell.x0 + (a + 0.5f) / points * cell.w) / gw, (cell.y0 + (b + 0.5f) / points * cell.h) / gh);
        }
        map->cosine.assign(std::size_t(bins) * n_cells, orvEnv_map::Alias{1.0f, 0, 0.0f, 0.0f});
        map->cosine_empty.assign(std::size_t(bins), 1);
        for (int k = 0; k < bins; ++k) {
            const int bi = k % ORV_ENV_NORMAL_BINS, bj = k / ORV_ENV_NORMAL_BINS;
            orvV3 normal;
            float bin_radius = 0.0f;
            patchBounds([&](float a, float b) {
                return octahedralDecode((bi + a) / ORV_ENV_NORMAL_BINS, (bj + b) / ORV_ENV_NORMAL_BINS);
            }, &normal, &bin_radius);
            double sum = 0.0;
            for (int c = 0; c < n_cells; ++c) {
                const float gap = angleBetween(normal, cell_centre[std::size_t(c)]) - bin_radius -
                                  cell_radius[std::size_t(c)] - margin;
                const float bound = gap <= 0.0f ? 1.0f : (gap < 0.5f * ORV_PI ? std::cos(gap) : 0.0f);
                float mean_cos = 0.0f;
                if (bound > 0.0f) {
                    const orvV3* p = &cell_points[std::size_t(c) * points * points];
                    for (int k = 0; k < points * points; ++k) mean_cos += std::max(0.0f, orv_dot(normal, p[k]));
                    mean_cos /= float(points * points);
                }
                share[std::size_t(c)] = map->cells[std::size_t(c)].weight * std::max(mean_cos, 0.1f * bound);
                sum += share[std::size_t(c)];
            }
            if (!(sum > 0.0)) continue;
            for (float& s : share) s = float(s / sum);
            map->cosine_empty[std::size_t(k)] = 0;
            buildAliasRow(share.data(), n_cells, 1.0, &map->cosine[std::size_t(k) * n_cells], small, large, scaled);
        }
        if (std::size_t(w) * h >= (std::size_t(1) << 20)) orv_prefer_huge_pages(std::size_t(8) << 20);
        return ORV_OK;
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory building the environment's light distribution\n");
        map->integral = 0.0f;
        return ORV_ERR_MEMORY;
    }
}

float orv_env_texel_weight(const orvEnv_map& map, int x, int y)
{
    if (x < 0 || y < 0 || x >= map.width || y >= map.height || map.cells.empty()) return 0.0f;
    // A texel's share of its block: draws are uniform inside a block.
    x /= map.step;
    y /= map.step;
    const orvEnv_map::Cell& cell =
        map.cells[std::size_t(map.row_cell[std::size_t(y)]) * map.cells_x + map.column_cell[std::size_t(x)]];
    return map.texels[std::size_t(cell.offset) + std::size_t(y - cell.y0) * cell.w + (x - cell.x0)].weight /
           float(map.step * map.step);
}

orvV3 orv_env_radiance(const orvEnv_map& map, const orvV3& d)
{
    float u, v;
    orv_env_direction_to_uv(orv_env_from_world(map, d), &u, &v);
    float px[4];
    orv_image_lookup_bilinear(map.image, u, 1.0f - v, ORV_WRAP_REPEAT, ORV_WRAP_CLAMP, px);
    return {px[0], px[1], px[2]};
}

bool orv_env_sample(const orvEnv_map& map, float u1, float u2, orvV3* direction, float* pdf)
{
    if (!(map.integral > 0.0f)) return false;
    return drawFrom(map, map.plain.data(), u1, u2, direction, pdf);
}

float orv_env_pdf(const orvEnv_map& map, const orvV3& d)
{
    if (!(map.integral > 0.0f)) return 0.0f;
    return densityFrom(map, map.plain.data(), d);
}

bool orv_env_sample_cosine(const orvEnv_map& map, const orvV3& n, float u1, float u2, orvV3* direction, float* pdf)
{
    if (!(map.integral > 0.0f)) return false;
    const int k = normalBin(map, n);
    if (map.cosine_empty[std::size_t(k)]) return false;
    return drawFrom(map, &map.cosine[std::size_t(k) * map.cells_x * map.cells_y], u1, u2, direction, pdf);
}

float orv_env_pdf_cosine(const orvEnv_map& map, const orvV3& n, const orvV3& d)
{
    if (!(map.integral > 0.0f)) return 0.0f;
    const int k = normalBin(map, n);
    if (map.cosine_empty[std::size_t(k)]) return 0.0f;
    return densityFrom(map, &map.cosine[std::size_t(k) * map.cells_x * map.cells_y], d);
}
