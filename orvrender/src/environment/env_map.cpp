// Environment importance sampling and the lat-long mapping.
#include "environment/env_map.h"

#include <atomic>

#include "image/image_io.h"
#include "platform/huge_pages.h"

#include <orv/codes.h>
#include <orv/message.h>

#include <algorithm>
#include <new>

namespace {

constexpr float kTwoPi = 2.0f * ORV_PI;

inline float texelLuminance(const orvImage* image, int x, int y_top)
{
    float px[4];
    orv_image_texel(image, x, image->height - 1 - y_top, px);
    return orv_luminance({std::max(0.0f, px[0]), std::max(0.0f, px[1]), std::max(0.0f, px[2])});
}

// Index of the bin of cdf[0..n] (cdf[0] = 0, cdf[n] = 1) that holds x.
inline int findBin(const float* cdf, int n, float x)
{
    const int i = int(std::upper_bound(cdf, cdf + n + 1, x) - cdf) - 1;
    return std::clamp(i, 0, n - 1);
}

// Vose's alias table for one row: a draw is one lookup, where a binary search over a row of a
// large image missed the cache at every step.
void buildAliasRow(const float* weight, int n, double sum, orvEnv_map::Alias* table, std::vector<int>& small,
                   std::vector<int>& large)
{
    std::vector<double> scaled(n);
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
        map->weight.assign(std::size_t(w) * h, 0.0f);
        map->conditional.assign(std::size_t(h) * w, orvEnv_map::Alias{1.0f, 0, 0.0f, 0.0f});
        map->marginal.assign(std::size_t(h) + 1, 0.0f);
        std::vector<double> rowSum(h, 0.0);
        std::vector<int> small, large;
        small.reserve(w);
        large.reserve(w);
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
                map->weight[std::size_t(y) * w + x] = best * st;
            }
            double acc = 0.0;
            for (int x = 0; x < w; ++x) acc += map->weight[std::size_t(y) * w + x];
            rowSum[y] = acc;
            buildAliasRow(&map->weight[std::size_t(y) * w], w, acc, &map->conditional[std::size_t(y) * w], small, large);
        }
        double total = 0.0;
        for (int y = 0; y < h; ++y) {
            total += rowSum[y];
            map->marginal[y + 1] = float(total);
        }
        for (int y = 1; y <= h; ++y) map->marginal[y] = total > 0.0 ? float(map->marginal[y] / total) : float(y) / h;
        map->marginal[h] = 1.0f;
        map->integral = float(total / (double(w) * h));
        if (std::size_t(w) * h >= (std::size_t(1) << 20)) orv_prefer_huge_pages(std::size_t(8) << 20);
        return ORV_OK;
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory building the environment's light distribution\n");
        map->integral = 0.0f;
        return ORV_ERR_MEMORY;
    }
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
    const int w = map.width, h = map.height;
    const int y = findBin(map.marginal.data(), h, u1);
    // Place the sample inside the chosen texel in proportion to where u fell in its bin.
    const float dy = map.marginal[y + 1] - map.marginal[y];
    const float fy = dy > 0.0f ? std::clamp((u1 - map.marginal[y]) / dy, 0.0f, 1.0f) : 0.5f;
    const float s = u2 * w;
    int x = std::clamp(int(s), 0, w - 1);
    const float r = std::clamp(s - float(x), 0.0f, 1.0f);
    const orvEnv_map::Alias& a = map.conditional[std::size_t(y) * w + x];
    float fx, f;
    if (r < a.keep) {
        fx = r / a.keep;
        f = a.weight;
    } else {
        fx = a.keep < 1.0f ? (r - a.keep) / (1.0f - a.keep) : 0.5f;
        x = a.alias;
        f = a.alias_weight;
    }
    fx = std::clamp(fx, 0.0f, 0.99999f);
    const float u = (x + fx) / w, v = (y + fy) / h;
    const float st = std::sin(v * ORV_PI);
    if (!(st > 0.0f) || !(f > 0.0f)) return false;
    *direction = orv_env_to_world(map, orv_env_uv_to_direction(u, v));
    *pdf = f / map.integral / (2.0f * ORV_PI * ORV_PI * st);
    return true;
}

float orv_env_pdf(const orvEnv_map& map, const orvV3& d)
{
    if (!(map.integral > 0.0f)) return 0.0f;
    float u, v;
    orv_env_direction_to_uv(orv_env_from_world(map, d), &u, &v);
    const float st = std::sin(v * ORV_PI);
    if (!(st > 0.0f)) return 0.0f;
    const int x = std::min(int(u * map.width), map.width - 1);
    const int y = std::min(int(v * map.height), map.height - 1);
    return map.weight[std::size_t(y) * map.width + x] / map.integral / (2.0f * ORV_PI * ORV_PI * st);
}
