// The random numbers of one caustics photon chain: the first 16 numbers of a photon path
// come from a proposal that primary-sample-space Metropolis mutates, the rest from the
// chain's own xorshift128. The mutation sizes adapt towards an acceptance rate of 0.234.
#pragma once

#include <cstdint>

#include <orv/ray.h>

struct orvRT_chain_sampler final : orvSampler_source {
    static constexpr int DIMENSIONS = 16;
    static constexpr float TARGET_ACCEPTANCE = 0.234f;

    std::uint32_t x = 123456789u, y = 362436069u, z = 521288629u, w = 88675123u;
    // Class A mutates the tail (numbers 2 to 15), class B the head (numbers 0 and 1).
    float acceptance_a = 0.25f, size_a = 0.2f;
    std::int32_t steps_a = 0, accepted_a = 1;
    float acceptance_b = 0.25f, size_b = 0.2f;
    std::int32_t steps_b = 0, accepted_b = 1;
    std::int32_t started = 0;
    std::int32_t lost = 1;
    std::int32_t read_position = 0;
    float proposal[DIMENSIONS] = {};
    float state[DIMENSIONS] = {};

    // Uniform in [0, 1) from the xorshift128 state.
    float uniform();

    float next() override;
    void restart() override { read_position = 0; }
    void seed(int value) override;
    void large_step();
    void mutate_head();
    void mutate_tail();
    void accept_head(bool counted);
    void accept_tail(bool counted);
    void reject();

private:
    void mutate(int first, int last, float& size, std::int32_t& steps, float acceptance);
};
