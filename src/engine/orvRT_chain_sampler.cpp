// Mutations of the chain sampler: each number moves by a signed power-law step reflected
// into [0, 1); a step size grows while the class accepts more than the target and shrinks
// while it accepts less, at a rate that decays with the number of steps.
#include "engine/orvRT_chain_sampler.h"

#include <cmath>
#include <cstring>

float orvRT_chain_sampler::uniform()
{
    const std::uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    // In double: w / 2^32 rounded to float could reach 1.0.
    const float u = static_cast<float>(double(w) * (1.0 / 4294967296.0));
    return u < 1.0f ? u : 0.99999994f;
}

float orvRT_chain_sampler::next()
{
    if (read_position < DIMENSIONS) return proposal[read_position++];
    return uniform();
}

void orvRT_chain_sampler::seed(int value)
{
    x = static_cast<std::uint32_t>(value);
    y = 362436069u;
    z = 521288629u;
    w = 88675123u;
}

void orvRT_chain_sampler::large_step()
{
    for (float& p : proposal) p = uniform();
}

void orvRT_chain_sampler::mutate(int first, int last, float& size, std::int32_t& steps, float acceptance)
{
    ++steps;
    size += (acceptance - TARGET_ACCEPTANCE) * (steps < 10 ? 0.01f : 0.01f / (float(steps) * 0.1f));
    const float e = 1.0f / (std::fabs(size) + 0.00001f) + 1.0f;
    for (int i = first; i <= last; ++i) {
        float d = std::pow(uniform(), e);
        if (uniform() < 0.5f) d = -d;
        float v = state[i] + d;
        if (v < 0.0f) v = -v;
        if (v >= 1.0f) v = 2.0f - v;
        // Steps are below 1, so one reflection suffices; 2 - 1 may still land on 1.
        proposal[i] = v < 1.0f ? (v > 0.0f ? v : 0.0f) : 0.99999994f;
    }
}

void orvRT_chain_sampler::mutate_head()
{
    mutate(0, 1, size_b, steps_b, acceptance_b);
}

void orvRT_chain_sampler::mutate_tail()
{
    mutate(2, DIMENSIONS - 1, size_a, steps_a, acceptance_a);
}

void orvRT_chain_sampler::accept_head(bool counted)
{
    if (counted) {
        ++accepted_b;
        acceptance_b = steps_b > 0 ? float(accepted_b) / float(steps_b) : acceptance_b;
    }
    std::memcpy(state, proposal, sizeof state);
}

void orvRT_chain_sampler::accept_tail(bool counted)
{
    if (counted) {
        ++accepted_a;
        acceptance_a = steps_a > 0 ? float(accepted_a) / float(steps_a) : acceptance_a;
    }
    std::memcpy(state, proposal, sizeof state);
}

void orvRT_chain_sampler::reject()
{
    std::memcpy(proposal, state, sizeof proposal);
}
