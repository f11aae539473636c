// The random numbers of one caustics photon chain: the first 16 numbers of a photon path
// come from a proposal that primary-sample-space Metropolis mutates, the rest from the
// chain's own xorshift128. The mutation sizes adapt towards an acceptance rate of 0.234.
// Also the walk of one chain over a batch, which the caustics tracer runs per chain.
#pragma once

#include <cstdint>

#include <orv/ray.h>

#include "engine/orvRT_photon_map.h"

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

// What one chain's walk over a batch did.
struct orvRT_chain_walk {
    int iterations = 0;
    int uniform_hits = 0;
};

// One chain's walk over a batch, apart from the photon tracing itself. trace() traces the
// path of the sampler's proposal and returns the photons it stored, which the store appends
// to the path list; repeat() counts the records of the path list again. Between traces the
// list holds the records of the chain state's path, so that a rejected mutation counts the
// state once more, whether the state came from a uniform path or from a mutation.
// has_state says whether the chain has a path of its own in this batch; lost_after is the
// number of rejections in a row after which the chain waits for a uniform hit.
template <class Trace, class Repeat>
orvRT_chain_walk orvRT_walk_chain(orvRT_chain_sampler& sampler, orvRT_path_list& list, int photons, int target,
                                  int lost_after, Trace&& trace, Repeat&& repeat)
{
    orvRT_chain_walk walk;
    bool has_state = false;
    int uniform_photons = 0, rejections = 0;
    list.count = 0;
    // A path that stores nothing writes no entry: the state's records are still in place.
    auto trace_path = [&] {
        const int kept = list.count;
        list.count = 0;
        const int stored = trace();
        if (!stored) list.count = kept;
        return stored;
    };
    for (int i = 0; i < photons && uniform_photons < target; ++i) {
        ++walk.iterations;
        sampler.large_step();
        if (const int stored = trace_path()) {
            ++walk.uniform_hits;
            uniform_photons += stored;
            sampler.accept_head(false);
            sampler.lost = 0;
            rejections = 0;
            has_state = true;
            if (!sampler.started) {
                // The burn-in ends with the first visible path.
                sampler.started = 1;
                i = -1;
            }
            continue;
        }
        if (sampler.lost) continue;
        // Every mutation moves the head; three in four move the tail as well.
        const bool tail = i % 4 != 0;
        sampler.mutate_head();
        if (tail) sampler.mutate_tail();
        if (trace_path()) {
            // The head moved in this step too: its acceptance counts for both classes.
            if (tail) sampler.accept_tail(true);
            sampler.accept_head(true);
            rejections = 0;
            continue;
        }
        if (++rejections > lost_after) sampler.lost = 1;
        if (has_state) {
            repeat();
        } else {
            // The state of an earlier batch: its path is traced again and becomes this
            // batch's state.
            sampler.reject();
            trace_path();
            has_state = true;
        }
    }
    return walk;
}
