// The per-pixel sample rates of the real-time view and of final renders. See orvRT_sample_rates.h.
#include "engine/orvRT_sample_rates.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// The mean over the (2 reach + 1)² pixels around each of a bw x bh image, in place; rows is
// scratch of the same size.
void box_average(float* image, float* rows, int bw, int bh, int reach)
{
    for (int y = 0; y < bh; ++y) {
        const float* in = image + std::size_t(y) * bw;
        float* out = rows + std::size_t(y) * bw;
        for (int x = 0; x < bw; ++x) {
            double sum = 0.0;
            const int a = std::max(0, x - reach), b = std::min(bw - 1, x + reach);
            for (int i = a; i <= b; ++i) sum += in[i];
            out[x] = float(sum / (b - a + 1));
        }
    }
    for (int x = 0; x < bw; ++x)
        for (int y = 0; y < bh; ++y) {
            double sum = 0.0;
            const int a = std::max(0, y - reach), b = std::min(bh - 1, y + reach);
            for (int i = a; i <= b; ++i) sum += rows[std::size_t(i) * bw + x];
            image[std::size_t(y) * bw + x] = float(sum / (b - a + 1));
        }
}

}  // namespace

bool orvRT_sample_rates(const orvRT_noise_image& im, std::vector<float>& scratch)
{
    constexpr int kReach = 2;   // noise and cost are averaged over 5 x 5 pixels
    const int bw = im.width, bh = im.height;
    if (bw <= 0 || bh <= 0 || !im.colour || !im.count || !im.square_mean || !im.cost || !im.rate) return false;
    const std::size_t n = std::size_t(bw) * bh;
    scratch.resize(3 * n);
    float* variance = scratch.data();
    float* cost = variance + n;
    float* rows = cost + n;
    double cost_sum = 0.0;
    std::size_t costed = 0;
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            const std::size_t i = std::size_t(y) * bw + x;
            const std::int64_t k = std::int64_t(y) * im.pitch + x;
            const float count = im.count[k];
            const float* a = im.colour + std::int64_t(y) * im.colour_pitch + std::int64_t(x) * im.colour_stride;
            const float mean = (a[0] + a[1] + a[2]) * (1.0f / 3.0f);
            const float v = count >= 2.0f ? (im.square_mean[k] - mean * mean) * count / (count - 1.0f) : 0.0f;
            variance[i] = std::isfinite(v) && v > 0.0f ? v : 0.0f;
            cost[i] = std::isfinite(im.cost[k]) && im.cost[k] > 0.0f ? im.cost[k] : 0.0f;
            if (cost[i] > 0.0f) cost_sum += cost[i], ++costed;
        }
    // A pixel without a measured cost costs what the average one does.
    const float mean_cost = costed ? float(cost_sum / double(costed)) : 1.0f;
    for (std::size_t i = 0; i < n; ++i)
        if (!(cost[i] > 0.0f)) cost[i] = mean_cost;
    box_average(variance, rows, bw, bh, kReach);
    box_average(cost, rows, bw, bh, kReach);
    // budget: what one sample a pixel spends; per pixel its part of it (cost or one sample).
    double budget = 0.0, weighted = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const float c = std::max(cost[i], 1e-3f * mean_cost);
        variance[i] = std::sqrt(variance[i] / c);   // now the weight: noise over root cost
        cost[i] = im.budget_in_cost ? c : 1.0f;     // now what a sample of the pixel spends
        budget += cost[i];
        weighted += double(cost[i]) * variance[i];
    }
    if (!(weighted > 0.0) || !std::isfinite(weighted)) return false;
    // The floor takes its share of the budget and the weights the rest. Asked to, pixels that
    // the most holds back leave their excess to the others: a few rounds find the scale at
    // which the pass spends its whole budget.
    double scale = (1.0 - ORV_RT_RATE_FLOOR) * budget / weighted;
    const double room = double(ORV_RT_RATE_MOST - ORV_RT_RATE_FLOOR);
    for (int round = 0; im.spend_held && round < 8; ++round) {
        double held = 0.0, free_weighted = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (scale * variance[i] >= room) held += double(cost[i]) * room;
            else free_weighted += double(cost[i]) * variance[i];
        }
        if (!(free_weighted > 0.0)) break;
        const double next = ((1.0 - ORV_RT_RATE_FLOOR) * budget - held) / free_weighted;
        if (!(next > scale * (1.0 + 1e-6))) break;
        scale = next;
    }
    const float s = float(scale);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
            im.rate[std::int64_t(y) * im.pitch + x] =
                std::min(ORV_RT_RATE_MOST, ORV_RT_RATE_FLOOR + s * variance[std::size_t(y) * bw + x]);
    return true;
}
