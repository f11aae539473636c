// Caustics photon tracing: lights and chains, the adaptive and the plain tracing of a
// thread's chains, batches over extra engine thread slots, the batch normalisation and the
// worker that keeps the real-time maps fresh.
#include "engine/orvRT_caustics_tracer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <orv/orvrender.h>

#include "engine/orvRT_renderer.h"

namespace {

// Ceiling for a light's running traced and visible counts: finish_batch halves both once it is
// reached, long before the 32-bit counters could wrap.
constexpr std::uint32_t COUNTER_LIMIT = 268435455u;
constexpr int LOST_AFTER_REJECTIONS = 200;
constexpr int REDISTRIBUTE_AFTER_BATCHES = 10;

orvOptions* engine_options(orvScene* scene)
{
    return static_cast<orvOptions*>(orv_info(scene, ORV_INFO_OPTIONS));
}

orvShader* environment_shader(orvScene* scene)
{
    orvCamera* camera = scene ? orv_camera_get(scene) : nullptr;
    return camera ? camera->environment : nullptr;
}

// The power of one emitter; the ray names which one, as lights share shaders.
float emitted_power(orvRay* ray, orvShader* shader, orvLight* light, orvObject* object)
{
    float power = 0.0f;
    if (ray) {
        ray->light = light;
        ray->light_object = object;
        ray->hit.object = object;
    }
    if (!shader || !orv_call_info_shader(ray, shader, ORV_SI_EMITTED_POWER, &power)) return 0.0f;
    return std::isfinite(power) && power > 0.0f ? power : 0.0f;
}

// One thread's share of a batch.
struct Share {
    // The Share objects outlive the threads that read them: trace_batch_locked keeps them in a
    // vector it reserved up front and joins the threads before that vector goes.
    orvRT_caustics_tracer* tracer;
    orvScene* scene;
    int first, slot, step;
    bool adaptive;
};

// Has the signature orv_thread_start needs, but trace_batch_locked also calls it directly for
// share 0 and for shares whose thread did not start.
int run_share(void* argument)
{
    auto* s = static_cast<Share*>(argument);
    if (s->adaptive)
        s->tracer->trace_adaptive(s->scene, s->first, s->slot, s->step);
    else
        s->tracer->trace_plain(s->scene, s->first, s->slot, s->step);
    return 0;
}

// Sets up the ray for a photon of light from its own thread state.
void aim_at_light(orvRay* ray, const orvRT_caustics_tracer::Light& light)
{
    // The photon shader finds the emitter by its light-list entry or by its object.
    ray->light = light.volume ? light.volume : light.entry;
    ray->light_object = light.object;
    ray->hit.object = light.object;
    // Written for every photon, as one thread state serves chains of different lights and would
    // otherwise keep the previous light's value.
    if (ray->thread) ray->thread->environment = light.environment() ? 1 : 0;
    // Only a light with a medium starts its photons inside a material.
    const bool medium = light.volume && light.volume->medium;
    orv_init_medium(ray, medium ? light.volume->material : nullptr, 1.0f);
}

}  // namespace

// ---- life --------------------------------------------------------------------------------------

orvRT_caustics_tracer::orvRT_caustics_tracer(orvRT_renderer* owner, int capacity) : renderer(owner)
{
    // A null owner is allowed here: the maps are still built, they are just not published to a
    // renderer.
    scene = owner ? owner->scene : nullptr;
    maps[0].construct(capacity);
    maps[1].construct(capacity);
    if (renderer) {
        renderer->map_a = &maps[0];
        renderer->map_b = &maps[1];
    }
}

orvRT_caustics_tracer::~orvRT_caustics_tracer()
{
    // The worker must have ended before the chains and the thread-local slot are freed, since its
    // batches use both.
    request_stop();
    join_worker();
    free_chains();
    if (tls_slot >= 0) orv_tls_free(tls_slot);
    // Clears the renderer's pointers only while they still name this tracer's map; if they have
    // been set to other maps since, they stay as they are.
    if (renderer && renderer->map_a == a) {
        renderer->map_a = nullptr;
        renderer->map_b = nullptr;
    }
}

void orvRT_caustics_tracer::request_stop()
{
    quit.store(1, std::memory_order_release);
    // With a worker the flag is left alone: worker_loop clears it as its last step, and
    // join_worker waits for exactly that.
    if (!worker) running_flag.store(0, std::memory_order_release);
}

// Chain holds a plain pointer and has no destructor, so clearing the vector alone would leak the
// samplers. No thread may be tracing, as state->sampler points into these objects during a chain.
void orvRT_caustics_tracer::free_chains()
{
    for (Chain& c : chains) delete c.sampler;
    chains.clear();
}

void orvRT_caustics_tracer::ensure_tls_slot()
{
    // Allocated once and kept over restarts. Both maps get the same slot, so a thread finds its
    // path list whichever of the two is being filled.
    if (tls_slot < 0) tls_slot = orv_tls_alloc(int(sizeof(orvRT_path_list)));
    maps[0].tls_slot = maps[1].tls_slot = tls_slot;
}

// Either source ends a trace early: the engine's own stop request or the quit flag set by
// request_stop and join_worker.
bool orvRT_caustics_tracer::stopping(orvScene* s) const
{
    return orv_stop_requested(s) || quit.load(std::memory_order_acquire);
}

// ---- lights and chains ---------------------------------------------------------------------------

void orvRT_caustics_tracer::collect_lights(orvScene* s)
{
    lights.clear();
    total_power = 0.0f;
    if (!s) return;
    orvRay* ray = orv_get_primary_ray(s, 0, ORV_RAY_PHOTON);
    if (orvShader* environment = environment_shader(s)) {
        Light light;
        light.shader = environment;
        // The result is dropped, but the call leaves the ray without a light or object for the
        // prepare request below. The power that counts is the one asked for after preparing.
        emitted_power(ray, environment, nullptr, nullptr);
        orv_call_info_shader(ray, environment, ORV_SI_PREPARE_LIGHT, nullptr);
        light.power = emitted_power(ray, environment, nullptr, nullptr);
        lights.push_back(light);
    }
    int count = 0;
    if (orvObject** objects = orv_get_emissive_objects(s, &count))
        for (int i = 0; i < count; ++i) {
            orvObject* o = objects[i];
            if (!o) continue;
            // The part that emits: the first whose shader has power, else the first shaded.
            orvShader* shader = nullptr;
            float power = 0.0f;
            // An object without a material list gets one pass that uses its single material. The
            // loop stops at the first part with power: for parts of power 0, 0 and 5 the third
            // shader is taken, and for 0 and 0 the first stays with power 0.
            for (int k = 0; k < std::max(1, o->material_count) && power <= 0.0f; ++k) {
                orvMaterial* m = o->material_count ? (o->materials ? o->materials[k] : nullptr) : o->material;
                if (!m || !m->shader) continue;
                const float p = emitted_power(ray, m->shader, nullptr, o);
                if (!shader || p > 0.0f) {
                    shader = m->shader;
                    power = p;
                }
            }
            if (!shader) continue;
            Light light;
            light.shader = shader;
            light.object = o;
            light.power = power;
            // An object of power 0 is listed too. It receives no chains, but it still lets the
            // loop below recognise and skip the light-list entry that belongs to it.
            lights.push_back(light);
        }
    const std::size_t objects_end = lights.size();
    // Bounds the walk, so a light list that loops back on itself cannot hang the caller.
    int guard = 0;
    for (auto* l = static_cast<orvLight*>(orv_info(s, ORV_INFO_LIGHTS)); l && guard < 1000000; l = l->next, ++guard) {
        // A hidden or deleted light sends no photons, as it sends no direct light.
        if ((l->flags & (ORV_LIGHT_HIDDEN | ORV_LIGHT_DELETED)) || !l->material || !l->material->shader) continue;
        // The engine lists the lights that objects carry too: each light counts once.
        bool listed = false;
        // The test of l->object keeps plain lights out of the comparison. Without it their null
        // object would equal the null object of the environment entry, and they would be dropped
        // as duplicates.
        for (std::size_t i = 0; i < objects_end && l->object; ++i)
            if (lights[i].object == l->object) {
                if (!lights[i].entry) lights[i].entry = l;
                listed = true;
            }
        if (listed) continue;
        Light light;
        light.shader = l->material->shader;
        light.volume = l;
        light.power = emitted_power(ray, l->material->shader, l, nullptr);
        lights.push_back(light);
    }
    orv_ray_free(ray);
    for (const Light& l : lights) total_power += l.power;
}

// Replaces all chains, sharing about 100 of them among the lights by power times visibility. Needs
// lights from collect_lights and no running trace. p or t of 0 selects 500 photons per chain and a
// target of twice the photons per chain.
int orvRT_caustics_tracer::distribute_chains(orvScene*, int p, int t)
{
    free_chains();
    photons_per_batch = 0;
    photons_per_chain = p > 0 ? p : 500;
    const int target = t > 0 ? t : 2 * photons_per_chain;
    double weights = 0.0;
    // Before the first batch nothing has been measured and visibility is still 1, so the plain
    // power sum is the right divisor. Callers that start over therefore set batch_count to 0
    // before calling.
    if (batch_count.load(std::memory_order_acquire) == 0)
        weights = total_power;
    else
        for (const Light& l : lights) weights += double(l.power) * l.visibility;
    int total = 0;
    int number = 0;
    for (int index = 0; index < int(lights.size()); ++index) {
        const Light& l = lights[std::size_t(index)];
        // Truncated, then raised to a minimum. Powers 30 and 10 give 75 and 25 chains; a light
        // with 0.5 percent of the weight would get 0 and is raised to 1, an environment to 10. The
        // sum can thus exceed 100, and a light without power gets none.
        int n = weights > 0.0 ? static_cast<int>(double(l.visibility) * l.power / weights * 100.0) : 0;
        if (l.power > 0.0f) n = std::max(n, l.environment() ? 10 : 1);
        for (int c = 0; c < n; ++c) {
            Chain chain;
            chain.light = index;
            chain.photons = photons_per_chain;
            chain.target = target;
            chain.sampler = new (std::nothrow) orvRT_chain_sampler;
            if (!chain.sampler) {
                orv_critical("Out of memory making caustics chains\n");
                return total;
            }
            // The running number spaces the seeds by the photons of a chain, so chains start from
            // different numbers: with 500 photons, chain 3 is seeded with 101500. large_step then
            // fills the whole proposal with fresh numbers.
            chain.sampler->seed(photons_per_chain * number + 100000);
            chain.sampler->large_step();
            try {
                chains.push_back(chain);
            } catch (...) {
                // The sampler belongs to the vector only after push_back succeeds, so free_chains
                // would not find this one.
                delete chain.sampler;
                orv_critical("Out of memory making caustics chains\n");
                return total;
            }
            ++number;
            photons_per_batch += photons_per_chain;
        }
        total += n * target;
    }
    return total;
}

// ---- tracing -------------------------------------------------------------------------------------

void orvRT_caustics_tracer::trace_adaptive(orvScene* s, int first, int slot, int step)
{
    orvRay* ray = orv_get_primary_ray(s, slot, ORV_RAY_PHOTON);
    if (!ray || !ray->thread) {
        orv_ray_free(ray);
        return;
    }
    orvThread_state* state = ray->thread;
    orvSampler_source* own = state->sampler;
    orvRT_photon_map* map = map_a();
    orvRT_path_list* list = map->path_list();
    orvRT_path_list scratch{};   // without a thread-local slot the path is not repeated
    if (!list) list = &scratch;
    const int flags = visualise.load(std::memory_order_acquire) ? ORV_RAY_GLOBAL_PHOTONS : ORV_RAY_GLOBAL_11100;
    const int n_chains = int(chains.size());
    const int batch = batch_count.load(std::memory_order_acquire);

    for (int number = first; number < n_chains; number += std::max(1, step)) {
        Chain& chain = chains[std::size_t(number)];
        orvRT_chain_sampler& sampler = *chain.sampler;
        const Light& light = lights[std::size_t(chain.light)];
        // The shaders called below draw from the chain's sampler through the thread state. The
        // thread's own sampler is put back at the end, because chain samplers are deleted when the
        // chains are dealt again.
        state->sampler = &sampler;
        // Differs per batch and chain but stays the same for all photons of one walk: batch 2, 100
        // chains, chain 5 and 500 photons give 205 * 500 + 100000 = 202500. As trace reseeds with
        // it each time, two photons of a walk differ through the chain sampler's numbers and not
        // through this generator.
        const int second_seed = (batch * n_chains + number) * chain.photons + 100000;
        list->light = chain.light;

        auto trace = [&] {
            // Zeroed per photon, because its value after the shader call is the result the walk
            // judges the proposal by.
            state->photon_counter = 0;
            ray->flags = flags;
            ray->level = 0;
            ray->hit.distance = -1.0;
            aim_at_light(ray, light);
            sampler.restart();
            state->random.seed(second_seed);
            orv_call_photon_shader(nullptr, ray, light.shader);
            return int(state->photon_counter);
        };
        auto repeat = [&] { map->repeat_path(); };
        const orvRT_chain_walk walk =
            orvRT_walk_chain(sampler, *list, chain.photons, chain.target, LOST_AFTER_REJECTIONS, trace, repeat);
        // Tested between chains, so a stop request takes effect once the current walk has
        // returned.
        if (stopping(s)) break;
        chain.iterations = walk.iterations;
        chain.uniform_hits = walk.uniform_hits;
        chains_traced.fetch_add(1, std::memory_order_relaxed);
    }
    state->sampler = own;
    orv_ray_free(ray);
}

void orvRT_caustics_tracer::trace_plain(orvScene* s, int first, int slot, int step)
{
    trace_plain_chains(s, first, slot, step, true);
}

// Takes step before slot, the reverse of trace_plain and trace_plain_chains. It does not run
// finish_batch, so the new photons stay unscaled and the map unbuilt until that is called after
// the last share.
void orvRT_caustics_tracer::trace_share(orvScene* s, int first, int step, int slot)
{
    // The passes show the render's progress; a share of photons between them must not.
    trace_plain_chains(s, first, slot, step, false);
}

void orvRT_caustics_tracer::trace_plain_chains(orvScene* s, int first, int slot, int step, bool show_progress)
{
    orvRay* ray = orv_get_primary_ray(s, slot, ORV_RAY_PHOTON);
    if (!ray || !ray->thread) {
        orv_ray_free(ray);
        return;
    }
    orvThread_state* state = ray->thread;
    orvSampler_source* own = state->sampler;
    orvRT_path_list* list = map_a()->path_list();
    const int flags = visualise.load(std::memory_order_acquire) ? ORV_RAY_GLOBAL_PHOTONS : ORV_RAY_GLOBAL_11100;
    const int n_chains = int(chains.size());
    const int batch = batch_count.load(std::memory_order_acquire);
    for (int number = first; number < n_chains; number += std::max(1, step)) {
        Chain& chain = chains[std::size_t(number)];
        const Light& light = lights[std::size_t(chain.light)];
        // Sampler and thread generator are both reseeded per chain and batch, so a chain's photons
        // do not depend on which thread traces it or on what that thread did before.
        const int seed = (batch * n_chains + number) * chain.photons + 100000;
        state->sampler = chain.sampler;
        chain.sampler->seed(seed);
        state->random.seed(seed);
        if (list) list->light = chain.light;
        int stored = 0, traced = 0;
        // Ends after the chain's photons or once enough are stored, whichever comes first. One
        // path may store several photons, so the last one can carry stored past the target.
        for (int i = 0; i < chain.photons && stored < chain.target; ++i, ++traced) {
            // Plain tracing draws every number fresh: the proposal is read past at once.
            chain.sampler->read_position = orvRT_chain_sampler::DIMENSIONS;
            state->photon_counter = 0;
            ray->flags = flags;
            ray->level = 0;
            ray->hit.distance = -1.0;
            aim_at_light(ray, light);
            orv_call_photon_shader(nullptr, ray, light.shader);
            chain.sampler->read_position = orvRT_chain_sampler::DIMENSIONS;
            // Plain tracing never repeats a path, so the recorded one is dropped before the next
            // photon adds to the list.
            if (list) list->count = 0;
            stored += state->photon_counter;
        }
        // Counts photons sent out, not photons stored; photon_count reports this sum.
        photons_traced.fetch_add(traced, std::memory_order_relaxed);
        // Shown only if a chain may store more than it sends, as with the defaults of 1000 and
        // 500; equal numbers for both show nothing.
        if (show_progress && chain.target > chain.photons && n_chains > 0)
            orv_progress_set(s, float(number) / float(n_chains));
        chain.iterations = chain.photons;
        chain.uniform_hits = chain.photons;
        chains_traced.fetch_add(1, std::memory_order_relaxed);
        if (stopping(s)) break;
    }
    state->sampler = own;
    orv_ray_free(ray);
}

void orvRT_caustics_tracer::trace_batch(orvScene* s, bool all_threads)
{
    // The mutex is not recursive: prepare_final, which already holds it, has to call
    // trace_batch_locked instead.
    std::lock_guard<std::mutex> lock(batch_mutex);
    trace_batch_locked(s, all_threads);
}

// The caller holds batch_mutex. Deals the chains to shares, runs share 0 on the calling thread and
// the others on new threads, joins them all and only then finishes the batch.
void orvRT_caustics_tracer::trace_batch_locked(orvScene* s, bool all_threads)
{
    stop_counter.store(0);
    chains_traced.store(0);
    if (!s) return;
    int engine_threads = 1;
    if (const orvOptions* o = engine_options(s)) engine_threads = std::max(1, o->thread_count);
    // With 8 engine threads a worker batch asks for 4 and a final render for 8; with a single one
    // both ask for 1.
    thread_count = all_threads ? engine_threads : std::max(1, engine_threads / 2);

    std::vector<Share> shares;
    std::vector<std::uint64_t> handles;
    try {
        shares.reserve(std::size_t(thread_count));
        handles.assign(std::size_t(thread_count), 0);
    } catch (...) {
        orv_critical("Out of memory starting caustics threads\n");
        return;
    }
    // Thread slots above the render threads that nobody else uses now.
    int next = engine_threads;
    // next runs on across the threads, so no slot is handed out twice. A slot that already has a
    // thread-local base counts as taken. When no slot is found or its setup fails, the batch goes
    // on with the shares made so far.
    for (int t = 0; t < thread_count; ++t) {
        int slot = -1;
        for (int tries = 0; tries < ORV_THREAD_SLOTS_CAUSTICS; ++tries, ++next)
            if (orv_tls_base(s, next)) {
                slot = next++;
                break;
            }
        if (slot < 0 || orv_scene_thread_init(s, slot) != ORV_OK) break;
        shares.push_back(Share{this, s, t, slot, thread_count, adaptive != 0});
    }
    // Chains are dealt by thread number; fewer slots than threads means fewer, longer shares.
    const int used = int(shares.size());
    // Set after the number of shares is known. With 8 threads wanted and 5 slots found, the step
    // must be 5: a step of 8 would leave chains 5, 6 and 7 to nobody.
    for (Share& share : shares) share.step = std::max(1, used);
    for (int t = 1; t < used; ++t)
        if (orv_thread_start(&run_share, &shares[std::size_t(t)], &handles[std::size_t(t)], 0) != 0) {
            handles[std::size_t(t)] = 0;
            // The share runs here after thread 0's instead.
        }
    if (used > 0) run_share(&shares[0]);
    for (int t = 1; t < used; ++t) {
        if (handles[std::size_t(t)])
            orv_thread_join(handles[std::size_t(t)]);
        else
            run_share(&shares[std::size_t(t)]);
    }
    // The slots are given back only after all shares are done, because their rays and thread
    // states were taken from them.
    for (const Share& share : shares) orv_scene_thread_exit(s, share.slot);
    finish_batch();
}

// Turns the raw photons of a batch into comparable energies, builds the map and counts the batch.
// Must run after all shares have ended: it reads every chain's counts and may replace the chains.
void orvRT_caustics_tracer::finish_batch()
{
    std::vector<double> iterations(lights.size(), 0.0), hits(lights.size(), 0.0);
    for (const Chain& c : chains) {
        if (c.light < 0 || std::size_t(c.light) >= lights.size()) continue;
        iterations[std::size_t(c.light)] += c.iterations;
        hits[std::size_t(c.light)] += c.uniform_hits;
    }
    std::vector<float> scales(lights.size(), 0.0f);
    for (std::size_t i = 0; i < lights.size(); ++i) {
        Light& l = lights[i];
        // Halving both counts keeps their ratio, and with it the visibility, while making room for
        // the batch added below.
        if (l.traced > COUNTER_LIMIT || l.visible >= COUNTER_LIMIT) {
            l.traced /= 2;
            l.visible /= 2;
        }
        l.traced += static_cast<std::uint32_t>(iterations[i]);
        l.visible += static_cast<std::uint32_t>(hits[i]);
        // Visibility averages over all batches since the lights were collected, but the scale
        // divides by this batch's iterations alone. With 1000 traced and 400 visible so far, a
        // batch of 1000 iterations and 200 hits gives 600 / 2000 = 0.3 and a scale of 0.0003. The
        // small addends turn 0 / 0 into 0 for a light that never had a chain.
        l.visibility = static_cast<float>(double(l.visible) / (double(l.traced) + 0.00001));
        scales[i] = static_cast<float>(l.visibility / (iterations[i] + 0.00001));
    }
    orvRT_photon_map* filling = map_a();
    // The scales are indexed like lights, matching the light number the tracers put into the path
    // list.
    filling->scale_batch(scales.data(), int(scales.size()));
    const int batches = batch_count.load(std::memory_order_acquire);
    const bool vis = visualise.load(std::memory_order_acquire) != 0;
    filling->k = vis ? 500 : 200;
    // Shrinks towards 2 as batches add up: normally 12 for the first batch and 3 after 900, when
    // visualising 32 and then 17 after 1000. batches is read before this batch is counted.
    filling->radius_factor = vis ? 2.0f + 30000.0f / float(batches + 1000) : 2.0f + 1000.0f / float(batches + 100);
    filling->min_photons = 1;
    filling->build(scene);
    // Equality makes this happen once per restart of the count. By then visibilities are measured:
    // two lights of equal power with visibilities 0.9 and 0.1 go from 50 chains each to about 90
    // and 10.
    if (batch_count.fetch_add(1, std::memory_order_acq_rel) + 1 == REDISTRIBUTE_AFTER_BATCHES)
        distribute_chains(scene, 0, 0);
}

// ---- the worker ----------------------------------------------------------------------------------

void orvRT_caustics_tracer::start(orvScene* s, bool with_worker)
{
    // An earlier worker still reads the lights and chains replaced below, so it has to end first.
    // Joining also sets quit, which is why the flag is cleared again before a new worker starts.
    join_worker();
    if (s) scene = s;
    batch_count.store(0);
    collect_lights(scene);
    const int n = distribute_chains(scene, 0, 0);
    ensure_tls_slot();
    quit.store(0, std::memory_order_release);
    // Raised before the thread exists, so a join_worker right after this call waits for the worker
    // instead of finding the flag still down. If the thread cannot start, it is lowered again, as
    // nobody else would do so.
    running_flag.store(1, std::memory_order_release);
    adaptive = 1;
    maps[0].reserve(n);
    maps[1].reserve(n);
    if (with_worker && orv_thread_start(&worker_body, this, &worker, 0) != 0) {
        worker = 0;
        running_flag.store(0, std::memory_order_release);
        orv_critical("Could not start the caustics thread\n");
    }
}

int orvRT_caustics_tracer::worker_body(void* self)
{
    static_cast<orvRT_caustics_tracer*>(self)->worker_loop();
    return 0;
}

// Each round traces a batch under the scene lock, asks for the map swap and then waits until an
// acknowledgement command has been run. Needs a renderer, which it dereferences without a check.
void orvRT_caustics_tracer::worker_loop()
{
    orvRT_renderer& r = *renderer;
    auto held = [&] {
        return r.hold.load(std::memory_order_acquire) || r.parked.load(std::memory_order_acquire) ||
               r.saving.load(std::memory_order_acquire) || r.long_operation.load(std::memory_order_acquire);
    };
    while (!quit.load(std::memory_order_acquire)) {
        // Whoever holds the scene lock may be the one waiting for this worker to end.
        bool locked = false;
        while (!(locked = orv_trylock(r.scene_lock)) && !quit.load(std::memory_order_acquire)) orv_sleep(1);
        if (!locked) break;
        // Asked again under the lock, since quit or a hold may have been set while waiting for it.
        const bool traced = !quit.load(std::memory_order_acquire) && !held();
        if (traced) trace_batch(scene, false);
        orv_unlock(r.scene_lock);
        // Without lights (or while held) a batch is no work: no need to cycle at full speed.
        if (!traced || chains.empty()) orv_sleep(20);
        if (!held()) {
            if (orvRT_command* swap = orvRT_command_alloc()) {
                swap->code = ORV_CMD_SWAP_PHOTON_MAPS;
                r.post_worker(swap);
            }
        }
        // Cleared before the command is posted: clearing it afterwards could wipe out an answer
        // that had already come, and the wait below would then last until quit.
        acknowledged.store(0, std::memory_order_release);
        if (orvRT_command* ack = orvRT_command_alloc()) {
            ack->code = ORV_CMD_ACKNOWLEDGE;
            ack->as<orvRT_payload_acknowledge>().word = &acknowledged;
            r.post_worker(ack);
        } else {
            // Without a command nobody would ever set the word, so the worker answers itself and
            // goes on.
            acknowledged.store(1, std::memory_order_release);
        }
        while (!acknowledged.load(std::memory_order_acquire) && !quit.load(std::memory_order_acquire)) orv_sleep(5);
        while (r.paused.load(std::memory_order_acquire) && !quit.load(std::memory_order_acquire)) {
            // While paused no batch runs that could notice the engine's stop request, so it is
            // turned into quit here.
            if (orv_stop_requested(scene)) quit.store(1, std::memory_order_release);
            orv_sleep(20);
        }
    }
    // Done before the running flag falls, so nothing of this worker is left in the queues when
    // join_worker returns.
    withdraw_acknowledgement();
    if (orvShader* environment = environment_shader(scene))
        orv_call_info_shader(nullptr, environment, ORV_ENV_CAUSTICS_ENDED, nullptr);
    running_flag.store(0, std::memory_order_release);
}

// Queued commands hold the address of a member of this object. The word is set to null and the
// command stays in its list; the command lock keeps both lists still during the walk.
void orvRT_caustics_tracer::withdraw_acknowledgement()
{
    if (!renderer || !renderer->command_lock) return;
    orv_lock(renderer->command_lock);
    for (orvRT_command_list* list : {&renderer->list_a, &renderer->list_b})
        for (orvRT_command* c = list->head; c; c = c->next)
            if (c->code == ORV_CMD_ACKNOWLEDGE && c->as<orvRT_payload_acknowledge>().word == &acknowledged)
                c->as<orvRT_payload_acknowledge>().word = nullptr;
    orv_unlock(renderer->command_lock);
}

void orvRT_caustics_tracer::join_worker()
{
    if (!worker) {
        // Without a worker there is nothing to wait for, but the running flag may still be up from
        // a start without one, and request_stop lowers it.
        request_stop();
        return;
    }
    quit.store(1, std::memory_order_release);
    // The worker ends within a batch: every wait of its loop also ends on quit.
    while (running()) orv_sleep(10);
    orv_thread_join(worker);
    worker = 0;
}

// ---- what the dispatcher and the renderer ask -------------------------------------------------------

void orvRT_caustics_tracer::reset()
{
    batch_count.store(0);
    collect_lights(scene);
    const int n = distribute_chains(scene, 0, 0);
    maps[0].reserve(n);
    maps[1].reserve(n);
    maps[0].clear();
    maps[1].clear();
}

void orvRT_caustics_tracer::swap_maps()
{
    exchange_maps();
    // A map that cannot take a whole batch any more starts again too: its batches would
    // store nothing, and the average over them would fade the caustics away.
    orvRT_photon_map* filling = map_a();
    // Checked after the exchange, so it concerns the map that takes the next batch. Up to 50000
    // photons it keeps its contents, and further batches add to them.
    if (filling->stored.load(std::memory_order_acquire) > 50000 || filling->full()) filling->clear();
}

// Swaps the two roles by pointer, without copying photons, and repeats the change in the renderer
// so that both sides agree on which map is which.
void orvRT_caustics_tracer::exchange_maps()
{
    std::swap(a, b);
    if (renderer) {
        renderer->map_a = a;
        renderer->map_b = b;
    }
}

void orvRT_caustics_tracer::clear_maps()
{
    maps[0].clear();
    maps[1].clear();
}

void orvRT_caustics_tracer::set_min_bounce_level(int level)
{
    // Set on both maps, because their roles swap and the limit has to hold for whichever is filled
    // next.
    maps[0].min_level = maps[1].min_level = level;
}

// Traces one large batch on the calling thread and its helpers and returns with the filled map
// built. The counts start again from 0, so the chains are dealt by power alone.
void orvRT_caustics_tracer::prepare_final()
{
    // A batch of the worker may still be running: it finishes first.
    std::lock_guard<std::mutex> lock(batch_mutex);
    quit.store(0, std::memory_order_release);
    running_flag.store(1, std::memory_order_release);
    adaptive = 1;
    if (orvOptions* o = engine_options(scene)) o->trace_level[2] = o->trace_level[0];
    const float q = renderer && renderer->options ? renderer->options->render_caustics_quality : 1.0f;
    batch_count.store(0);
    collect_lights(scene);
    // Quality 1 gives 10000 photons per chain and the same target. A quality of 0 gives 0, which
    // distribute_chains reads as its defaults.
    const int per_chain = static_cast<int>(q * 10000.0f);
    const int n = distribute_chains(scene, per_chain, per_chain);
    map_a()->reserve(n);
    ensure_tls_slot();
    trace_batch_locked(scene, true);
    // Must follow the batch, because finish_batch writes its own values into the same fields. The
    // radius factor is about 7.3 at quality 1 and falls as quality rises.
    orvRT_photon_map* filling = map_a();
    filling->k = q > 0.5f ? static_cast<int>(200.0f * std::sqrt(q)) : 140;
    filling->radius_factor = 10.0f / (q + 10.0f) * 8.0f;
    filling->min_photons = 8;
}

// Returns null without a renderer or when memory runs out. The constructor already points the
// renderer at the new maps, so these are visible to it before this call returns.
orvRT_caustics_target* orvRT_make_caustics(orvRT_renderer* renderer, int capacity)
{
    if (!renderer) return nullptr;
    auto* tracer = new (std::nothrow) orvRT_caustics_tracer(renderer, capacity);
    if (!tracer) orv_critical("Out of memory making the caustics tracer\n");
    return tracer;
}
