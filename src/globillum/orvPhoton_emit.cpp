// Emission over the engine's light list and the photon maps' update (file or emission).
#include "globillum/orvPhoton_emit.h"

#include "globillum/orvGI_thread_state.h"
#include "globillum/orvPhoton_map.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/material.h>
#include <orv/message.h>
#include <orv/options.h>
#include <orv/output.h>
#include <orv/ray.h>
#include <orv/scene.h>
#include <orv/thread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

// Volumes are not in every engine build; a light in a medium then emits as in vacuum.
int orv_init_medium(orvRay* ray, orvMaterial* material, float density) __attribute__((weak));

namespace {

orvPhoton_emitter engineEmitter;

// A light that keeps storing nothing is stopped here even when the stop count is off, so
// emission cannot run forever.
constexpr int NOTHING_STORED_LIMIT = 1000000;

orvOptions* optionsOf(orvScene* scene)
{
    return static_cast<orvOptions*>(orv_info(scene, ORV_INFO_OPTIONS));
}

const char* kindWord(int kind) { return kind == 'c' ? "caustic" : kind == 'g' ? "global" : "volume"; }

// One instance lives on orvPhoton_emit's stack until the workers are joined. The items no longer
// change by then and are handed out through next without the lock. The lock guards the entry
// fields that change during emission: emitted, stored, stopped, committed and random_counter.
struct Shared {
    orvScene* scene;
    orvPhoton_table* table;
    orvPhoton_item* items;
    int item_count;
    std::atomic<int> next{0};
    orvLock* lock;
    orvPhoton_maps* maps;
    orvPhoton_emitter* emitter;
    orvGI_thread_state* state0;
};

struct Worker_args {
    Shared* shared;
    int index;
};

orvPhoton_map* mapOf(orvPhoton_maps* maps, int kind)
{
    return kind == 'c' ? maps->caustics : kind == 'g' ? maps->global : maps->volume;
}

// Adds one item's counts to its entry. Photons can be scaled once the entry's total of emitted
// photons is known, so the commit waits until the items together have filled the target. Four
// items that each stored 25 photons from 200 emitted give commit(base, 100, 1 / 800), logged as
// 0.125 per ray. An item cut short by a stop request leaves stored below target, and the entry
// stays uncommitted.
void commitItem(Shared& s, const orvPhoton_item& item, int emitted, int stored, bool stop_light)
{
    orv_lock(s.lock);
    orvPhoton_entry& e = s.table->entries[item.entry];
    e.emitted += emitted;
    e.stored += stored;
    // Set before the test below, so the item that gives up also blocks the commit of what other
    // items of this entry have stored.
    if (stop_light) e.stopped = true;
    if (!e.stopped && !e.committed && e.stored >= e.target && e.emitted > 0) {
        e.committed = true;
        mapOf(s.maps, e.kind)->commit(e.base, e.stored, 1.0f / static_cast<float>(e.emitted));
        orv_info("Emitted %d photons from \"%s\" to get %d %s photons (%.3g per ray)\n", e.emitted,
                 e.light && e.light->name ? e.light->name : "", e.stored, kindWord(e.kind),
                 double(e.stored) / e.emitted);
    }
    orv_unlock(s.lock);
}

// Body of each emission thread, also run by the calling thread as index 0. It takes items until
// the queue is empty or a stop is requested, lets the emitter fill each item's slot range through
// the thread state, and hands the counts to commitItem.
int worker(void* argument)
{
    auto* a = static_cast<Worker_args*>(argument);
    Shared& s = *a->shared;
    const int index = a->index;
    orvScene* scene = s.scene;
    const orvOptions* o = optionsOf(scene);
    orv_scene_thread_init(scene, index);
    orvRay* ray = orv_get_primary_ray(scene, index, ORV_RAY_PHOTON);
    orvGI_thread_state local{};
    orvGI_thread_state* st = index == 0 && s.state0 ? s.state0 : &local;
    if (index != 0 && s.state0) local = *s.state0;
    if (!ray) {
        orv_error("Cannot allocate ray for photon thread %d\n", index);
        orv_scene_thread_exit(scene, index);
        return 0;
    }
    // The render thread of this index keeps its own state; emission borrows the slot.
    void* previous_user = ray->thread ? ray->thread->user : nullptr;
    if (ray->thread) ray->thread->user = st;
    int last_mark = 0;
    for (;;) {
        if (orv_stop_requested(scene)) break;
        // The atomic add gives each thread a different index. The items were filled in before the
        // threads started, so relaxed order is enough.
        const int n = s.next.fetch_add(1, std::memory_order_relaxed);
        if (n >= s.item_count) break;
        const orvPhoton_item& item = s.items[n];
        bool skip;
        // The lock covers just this look: an item already under way when its light is stopped
        // carries on to its own end.
        orv_lock(s.lock);
        skip = s.table->entries[item.entry].stopped;
        orv_unlock(s.lock);
        if (skip) continue;
        int flags = ORV_RAY_VOLUME_PHOTONS;
        if (item.kind == 'c') flags = ORV_RAY_CAUSTIC_PHOTONS;
        else if (item.kind == 'g') flags = ORV_RAY_GLOBAL_PHOTONS;
        orvPhoton_map* map = mapOf(s.maps, item.kind);
        for (int k = 0; k < 3; ++k) {
            st->emission_bounds[k] = 1e20f;
            st->emission_bounds[3 + k] = -1e20f;
        }
        // photons_left goes down as photons are stored from photon_slot on. The slot ranges of
        // different items do not overlap, so threads can fill the same map without a lock.
        st->photons_left = item.count;
        st->photon_slot = map->slot(item.first);
        st->light = item.light;
        st->photons_emitted = 0;
        ray->light = item.light;
        if (orv_init_medium && item.light && item.light->medium)
            orv_init_medium(ray, static_cast<orvMaterial*>(item.light->medium), 1.0f);
        int emitted = 0, batches = 0;
        bool stop_light = false, ended = false;
        while (st->photons_left > 0 && !ended) {
            if (orv_stop_requested(scene)) break;
            orv_lock(s.lock);
            // Reserves 100 seeds for the batch. With the counter at 200 this batch seeds
            // random_base + 201 to + 300 and the entry's next batch, on whichever thread, starts
            // at + 301, so no two photons of an entry get the same seed.
            const int counter = s.table->entries[item.entry].random_counter;
            s.table->entries[item.entry].random_counter += 100;
            orv_unlock(s.lock);
            // 300 batches are at most 30000 photons. The count restarts with each item, so an item
            // done in fewer batches does not poll for input.
            if (index == 0 && ++batches % 300 == 0) {
                orvOutput_event event{ORV_EVENT_NONE, 0};
                if (orv_output_check_input(scene, &event, last_mark, 100) && event.type == ORV_EVENT_STOP) {
                    orv_stop_request(scene);
                    break;
                }
            }
            // A full item ends the batch early and the rest of its seeds go unused. A photon that
            // is stored nowhere still raises emitted and so lowers the scale at commit.
            for (int j = 0; j < 100 && st->photons_left > 0; ++j) {
                if (ray->thread) ray->thread->random.seed(o->random_base + counter + 1 + j);
                // One ray object serves the whole thread, so what tracing the last photon changed
                // is put back before the next.
                for (int k = 0; k < 3; ++k) ray->weight[k] = ray->bounce_weight[k] = 1.0f;
                ray->min_distance = 0.00001;
                ray->max_distance = 1e20;
                ray->flags = flags;
                ray->kind = ORV_RAY_PHOTON;
                ray->level = 0;
                ray->diffuse_bounces = 0;
                ray->hit.distance = -1.0;
                if (o->photon_random && ray->thread) ray->thread->random.next();
                s.emitter->emit_photon(ray, item.light);
                ++emitted;
                st->photons_emitted = emitted;
                const int stored = item.count - st->photons_left;
                if (stored > 0) continue;
                if (emitted == 10000) orv_warning("Emitted %d photons but stored none!\n", emitted);
                // A stop count below 10000 switches this test off and leaves NOTHING_STORED_LIMIT.
                // With 50000 the light gets its warning at 10000 emitted photons and is stopped at
                // 50000.
                const bool second = o->emission_stop >= 10000 && emitted == o->emission_stop;
                if (second || emitted == NOTHING_STORED_LIMIT) {
                    orv_warning("Emitted %d photons but stored none! Stopping\n", emitted);
                    stop_light = true;
                    ended = true;
                    break;
                }
            }
        }
        const int stored = item.count - st->photons_left;
        if (item.mark) {
            orv_note(" %3d.0%%\n", item.mark);
            last_mark = item.mark;
            if (index == 0) orv_progress_set(scene, item.mark * 0.01f);
        }
        commitItem(s, item, emitted, stored, stop_light);
    }
    if (index == 0 && last_mark < 100) {
        orv_note(" %3d.0%%\n", 100);
        orv_progress_set(scene, 1.0f);
    }
    // The previous value goes back before the ray is released, since local ends with this
    // function.
    if (ray->thread) ray->thread->user = previous_user;
    orv_ray_free(ray);
    orv_scene_thread_exit(scene, index);
    return 1;
}

}  // namespace

orvLight* orvPhoton_emitter::lights(orvScene* scene)
{
    return static_cast<orvLight*>(orv_info(scene, ORV_INFO_LIGHTS));
}

// Gives 0 for a light without a shader or when the shader does not answer the query; such a light
// gets photons only for the kinds where it has a count of its own.
float orvPhoton_emitter::power(orvRay* ray, orvLight* light)
{
    float p = 0.0f;
    if (!light->material || !light->material->shader) return 0.0f;
    return orv_call_info_shader(ray, light->material->shader, ORV_SI_EMITTED_POWER, &p) ? p : 0.0f;
}

void orvPhoton_emitter::emit_photon(orvRay* ray, orvLight* light)
{
    float colour[3];
    if (light->material && light->material->shader)
        orv_call_material_shader(colour, ray, light->material->shader, ORV_SHADER_EMISSION);
}

// Cuts target into 10 pieces per thread, so threads that finish early find more work. The first
// piece takes the remainder and the counts add up to target: 1030 photons on 4 threads give g =
// 1030 / 40 = 25, a first item of 1030 - 25 * 39 = 55 and 39 items of 25. A target smaller than
// the number of pieces stays one item.
void orvPhoton_split(int target, int threads, std::vector<int>& out)
{
    out.clear();
    if (target <= 0) return;
    const int q = 10 * std::max(1, threads);
    const int g = target / q;
    if (g == 0) {
        out.push_back(target);
        return;
    }
    out.push_back(target - g * (q - 1));
    out.insert(out.end(), q - 1, g);
}

// Gives each light three entries: caustic, global, volume. A light's own count is used directly;
// -1 asks for a share of the option's photon count in proportion to power. Entries with target 0
// stay in the table but get no items. Without lights, or with neither power nor fixed counts,
// photon_maps is set to 0 in the options and the result is false.
bool orvPhoton_budget(orvScene* scene, orvPhoton_table& table, orvPhoton_emitter* emitter)
{
    if (!emitter) emitter = &engineEmitter;
    orvOptions* o = optionsOf(scene);
    table = orvPhoton_table{};
    if (!o) return false;
    orvRay* ray = orv_get_primary_ray(scene, 0, ORV_RAY_PHOTON);
    struct Light_power {
        orvLight* light;
        float p;
    };
    std::vector<Light_power> lights;
    double power_sum[3] = {0, 0, 0};
    long long fixed_sum[3] = {0, 0, 0};
    for (orvLight* l = emitter->lights(scene); l; l = l->next) {
        const float p = ray ? emitter->power(ray, l) : 0.0f;
        lights.push_back({l, p});
        const int counts[3] = {l->photons_caustic, l->photons_global, l->photons_volume};
        for (int k = 0; k < 3; ++k) {
            // Powers are summed per kind over the lights that leave that kind at -1, so a light
            // with a fixed count does not shrink the others' shares. Other negative counts mean 0.
            if (counts[k] != -1) fixed_sum[k] += std::max(0, counts[k]);
            else power_sum[k] += p;
        }
    }
    if (ray) orv_ray_free(ray);
    table.lights = static_cast<int>(lights.size());
    if (lights.empty() || (power_sum[0] == 0 && power_sum[1] == 0 && power_sum[2] == 0 && fixed_sum[0] == 0 &&
                           fixed_sum[1] == 0 && fixed_sum[2] == 0)) {
        o->photon_maps = 0;
        return false;
    }
    // With no power to share, the quotient below would be 0 / 0; a sum of 1 makes it 0.
    for (double& p : power_sum)
        if (p == 0) p = 1;
    const bool on[3] = {o->caustics != 0, o->global_illumination != 0, o->global_illumination != 0};
    const int kinds[3] = {'c', 'g', 'v'};
    for (const Light_power& lp : lights) {
        const int counts[3] = {lp.light->photons_caustic, lp.light->photons_global, lp.light->photons_volume};
        for (int k = 0; k < 3; ++k) {
            orvPhoton_entry e;
            e.light = lp.light;
            e.kind = kinds[k];
            // Shares are rounded down: 10000 photons over powers 1 and 2 give 3333 and 6666. The
            // totals add up the rounded targets, so that map is sized for 9999.
            if (on[k])
                e.target = counts[k] != -1 ? std::max(0, counts[k])
                                           : static_cast<int>(o->photon_count[k] * double(lp.p) / power_sum[k]);
            // The running total before this light is added, so the entries of one kind lie back to
            // back in their map.
            e.base = table.totals[k];
            table.totals[k] += e.target;
            if (e.target > 0) ++table.active;
            table.entries.push_back(e);
        }
    }
    return true;
}

bool orvPhoton_emit(orvScene* scene, orvGI_thread_state* state, orvPhoton_emitter* emitter)
{
    if (!emitter) emitter = &engineEmitter;
    const orvOptions* o = optionsOf(scene);
    const int* tc = static_cast<const int*>(orv_info(scene, ORV_INFO_THREAD_COUNT));
    // A configured count of 0 or less means one thread per processor. If the engine gives no count
    // at all, n stays 0 and nothing is emitted.
    int n = tc ? *tc : 0;
    if (n <= 0 && tc) n = orv_processor_count();
    orvPhoton_maps* maps = state ? state->photon_maps : nullptr;
    if (!o || !maps || n < 1) return false;
    orvPhoton_table table;
    if (!orvPhoton_budget(scene, table, emitter)) return false;

    std::vector<orvPhoton_item> items;
    std::vector<int> counts;
    try {
        for (int i = 0; i < static_cast<int>(table.entries.size()); ++i) {
            const orvPhoton_entry& e = table.entries[i];
            orvPhoton_split(e.target, n, counts);
            int first = e.base;
            for (int c : counts) {
                items.push_back({e.light, i, c, e.kind, first, 0});
                first += c;
            }
        }
    } catch (...) {
        orv_error("Not enough memory for %d photons\n", table.totals[0] + table.totals[1] + table.totals[2]);
        return false;
    }
    // Marks every step-th item: 83 items give step 8 and the marks 10 to 100 on items 8, 16, ...
    // 80. With 19 items step is 1, and the limit at 100 leaves items 11 to 19 unmarked. Fewer than
    // 10 items get no marks.
    const int step = static_cast<int>(items.size()) / 10;
    int mark = 0;
    for (std::size_t c = 1; step > 0 && c <= items.size(); ++c)
        if (c % step == 0 && mark < 100) items[c - 1].mark = (mark += 10);

    // The old maps go after the budget and the item list have succeeded, so a scene that yields no
    // photons leaves them as they were.
    maps->destroy_maps();
    maps->caustics = new (std::nothrow) orvPhoton_map(table.totals[0], o->caustic_estimate,
                                                      o->search_distance[0] * o->search_distance[0], o->estimate_variant);
    maps->global = new (std::nothrow) orvPhoton_map(table.totals[1], o->global_estimate,
                                                    o->search_distance[1] * o->search_distance[1], o->estimate_variant);
    maps->volume = new (std::nothrow) orvPhoton_map(table.totals[2], o->volume_estimate,
                                                    o->search_distance[2] * o->search_distance[2], o->estimate_variant);
    if (!maps->caustics || !maps->global || !maps->volume || !maps->caustics->ok() || !maps->global->ok() ||
        !maps->volume->ok()) {
        orv_error("Not enough memory for %d photons\n", table.totals[0] + table.totals[1] + table.totals[2]);
        maps->destroy_maps();
        return false;
    }

    Shared shared;
    shared.scene = scene;
    shared.table = &table;
    shared.items = items.data();
    shared.item_count = static_cast<int>(items.size());
    shared.lock = orv_lock_alloc();
    shared.maps = maps;
    shared.emitter = emitter;
    shared.state0 = state;
    std::vector<Worker_args> args(n);
    std::vector<std::uint64_t> handles(n, 0);
    std::vector<char> started(n, 0);
    // Items are not tied to threads, so those of a thread that fails to start are taken by the
    // others from the queue.
    for (int i = 1; i < n; ++i) {
        args[i] = {&shared, i};
        started[i] = orv_thread_start(worker, &args[i], &handles[i], 0) == 0;
    }
    args[0] = {&shared, 0};
    worker(&args[0]);
    orv_progress_set(scene, 1.0f);
    // The workers use shared, args, table and items, which end with this function, so it must not
    // return before they do.
    for (int i = 1; i < n; ++i)
        if (started[i]) orv_thread_join(handles[i]);
    orv_lock_free(shared.lock);
    return !orv_stop_requested(scene);
}

// ---- the maps' update ------------------------------------------------------------------------

bool orvPhoton_maps::update(orvScene* s, orvGI_thread_state* state)
{
    const orvOptions* o = optionsOf(s);
    if (!o) return false;
    // load succeeds only after creating all three maps, so they can be built without a null test.
    // A map read from a file has no gaps, so compact is not needed here.
    if (o->photon_map_file[0] && load(o, o->photon_map_file)) {
        caustics->build(s, "caustics");
        global->build(s, "global");
        volume->build(s, "volume");
        return true;
    }
    if (!orvPhoton_emit(s, state)) {
        orv_warning("No photons emitted\n");
        return false;
    }
    orv_mode_set(s, "Updating photonmap");
    // Only whole lights are in the maps; close the gaps a stopped light left.
    for (orvPhoton_map* m : {caustics, global, volume}) m->compact();
    caustics->build(s, "caustics");
    orv_progress_set(s, 0.4f);
    global->build(s, "global");
    orv_progress_set(s, 0.8f);
    volume->build(s, "volume");
    orv_progress_set(s, 1.0f);
    // The result is ignored: maps that could not be saved still serve this render.
    save(o);
    return true;
}
