// The caustics photon tracer of the real-time renderer: photon chains per light, traced in
// batches on engine threads beside the render threads, adaptive Metropolis mutation of the
// numbers that drive each photon path, and the worker thread that repeats batches and asks
// render thread 0 to swap the photon maps after each one.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/orvRT_chain_sampler.h"
#include "engine/orvRT_photon_map.h"
#include "engine/orvRT_renderer_parts.h"

struct orvLight;
struct orvMaterial;
struct orvObject;
struct orvScene;
struct orvShader;

struct orvRT_caustics_tracer final : orvRT_caustics_target {
    struct Light {
        orvShader* shader = nullptr;
        orvLight* volume = nullptr;      // a light of the scene's light list
        orvObject* object = nullptr;     // an emissive object
        orvLight* entry = nullptr;       // the engine's light-list entry of that object, if any
        float power = 0.0f;
        std::uint32_t traced = 0;
        std::uint32_t visible = 0;
        float visibility = 1.0f;
        bool environment() const { return !volume && !object; }
    };
    struct Chain {
        int light = 0;
        int photons = 0;
        int target = 0;
        int iterations = 0;              // of the last batch
        int uniform_hits = 0;            // of the last batch
        orvRT_chain_sampler* sampler = nullptr;
    };

    std::vector<Light> lights;
    std::vector<Chain> chains;
    float total_power = 0.0f;
    int thread_count = 0;
    orvRT_renderer* renderer = nullptr;
    std::uint64_t worker = 0;
    int photons_per_chain = 500;
    int photons_per_batch = 0;
    int tls_slot = -1;
    std::atomic<int> acknowledged{0};
    std::uint8_t adaptive = 1;
    std::atomic<std::uint8_t> quit{0}, running_flag{0}, visualise{0};
    orvScene* scene = nullptr;
    std::atomic<int> batch_count{0};
    std::atomic<int> stop_counter{0}, chains_traced{0};   // per batch
    std::atomic<std::int64_t> photons_traced{0};          // by the plain tracing

    // The two photon maps; a and b point at them by role, and so do the renderer's map A
    // and map B, which the illumination objects read.
    orvRT_photon_map maps[2];
    orvRT_photon_map* a = &maps[0];
    orvRT_photon_map* b = &maps[1];

    explicit orvRT_caustics_tracer(orvRT_renderer* renderer, int capacity = 100000);
    ~orvRT_caustics_tracer() override;
    orvRT_caustics_tracer(const orvRT_caustics_tracer&) = delete;
    orvRT_caustics_tracer& operator=(const orvRT_caustics_tracer&) = delete;

    orvRT_photon_map* map_a() const { return a; }
    orvRT_photon_map* map_b() const { return b; }

    void collect_lights(orvScene* scene);
    // Deals chains to the lights; p photons per chain and t photons stored per chain (0:
    // the defaults). Returns the photons one batch can store.
    int distribute_chains(orvScene* scene, int p, int t);
    void trace_adaptive(orvScene* scene, int first, int slot, int step);
    void trace_plain(orvScene* scene, int first, int slot, int step);
    // One batch into map A; batches of the worker and of a final render never overlap.
    void trace_batch(orvScene* scene, bool all_threads);
    void start(orvScene* scene, bool with_worker);
    // Waits for the worker to end after request_stop (the caller must not hold the scene
    // lock, which the worker takes for every batch) and joins it.
    void join_worker();

    // ---- orvRT_caustics_target ----
    bool running() const override { return running_flag.load(std::memory_order_acquire) != 0; }
    void start(bool with_worker) override { start(scene, with_worker); }
    // Without a worker nothing else would ever clear the running flag.
    void request_stop() override;
    void reset() override;
    void swap_maps() override;
    void set_batch_count(int count) override { batch_count.store(count, std::memory_order_release); }
    void set_visualise(bool on) override { visualise.store(on ? 1 : 0, std::memory_order_release); }
    void clear_maps() override;
    void set_min_bounce_level(int level) override;
    void prepare_final() override;
    void finish_batch() override;
    void exchange_maps() override;
    void trace_share(orvScene* scene, int first, int step, int slot) override;
    void clear_photon_count() override { photons_traced.store(0, std::memory_order_release); }
    std::int64_t photon_count() const override { return photons_traced.load(std::memory_order_acquire); }
    void shutdown() override { join_worker(); }

private:
    std::mutex batch_mutex;
    void trace_batch_locked(orvScene* scene, bool all_threads);
    void trace_plain_chains(orvScene* scene, int first, int slot, int step, bool show_progress);
    static int worker_body(void* self);
    void worker_loop();
    void free_chains();
    void ensure_tls_slot();
    bool stopping(orvScene* scene) const;
    // Forgets the acknowledgement word in commands that have not run yet.
    void withdraw_acknowledgement();
};
