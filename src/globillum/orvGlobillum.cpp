// The globillum module's registration, per-frame set-up and life cycle, and its photon
// operations. The object is static and serves every engine instance of the process.
#include "globillum/orvGlobillum.h"

#include "globillum/orvAmbient_cache.h"
#include "globillum/orvBsm_sampler.h"
#include "globillum/orvGI_irradiance_cache.h"
#include "globillum/orvGI_sample_octree.h"
#include "globillum/orvPhoton_map.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/memory.h>
#include <orv/message.h>
#include <orv/options.h>
#include <orv/ray.h>
#include <orv/scene.h>
#include <orv/thread.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace {

orvGlobillum_api theModule;
orvGlobillum_options theOptions;

orvOptions* optionsOf(orvScene* scene)
{
    return static_cast<orvOptions*>(orv_info(scene, ORV_INFO_OPTIONS));
}

// The engine's count wins when it is positive; otherwise the processor count serves, and never
// less than 1. begin_frame sizes the state array with this.
int renderThreads(orvScene* scene)
{
    const int* n = static_cast<const int*>(orv_info(scene, ORV_INFO_THREAD_COUNT));
    return n && *n > 0 ? *n : std::max(1, orv_processor_count());
}

int truncToInt(double v)
{
    // Casting a double outside int's range is undefined, so such values are caught first. Written
    // with negations, the tests also catch NaN, which yields 0 as hugely negative values do; 1e12
    // yields INT_MAX.
    if (!(v > INT_MIN) || !(v < INT_MAX)) return v > 0 ? INT_MAX : 0;
    return static_cast<int>(v);
}

// Points render thread i's engine state at the module's state i.
void attachState(orvScene* scene, int i, orvGI_thread_state* state)
{
    // The ray is borrowed just to reach thread i's data. The pointer stored there outlives it, and
    // orvGI_thread_state_of reads it first.
    orvRay* ray = orv_get_primary_ray(scene, i, ORV_RAY_PRIMARY);
    if (!ray) return;
    if (ray->thread) ray->thread->user = state;
    orv_ray_free(ray);
}

// Has to follow every creation or deletion of the maps, because each state and the strategy keep
// their own copy of the pointer.
void setPhotonMaps(orvGlobillum_api& m, orvPhoton_maps* maps)
{
    for (int i = 0; i < m.state_count; ++i) {
        m.states[i].photon_maps = maps;
        // With this flag at 1, indirect_light does not take its photon-based octree branch.
        if (!maps) m.states[i].full_sampling = 1;
    }
    // The "importance" strategy aims its rays by the global photons.
    if (m.sampling) m.sampling->global_map = maps ? maps->global : nullptr;
}

}  // namespace

orvGI_thread_state* orvGI_thread_state_current()
{
    return static_cast<orvGI_thread_state*>(orv_tls_get(ORV_TLS_GI_SLOT));
}

orvGI_thread_state* orvGI_thread_state_of(orvRay* ray)
{
    if (ray && ray->thread && ray->thread->user) return static_cast<orvGI_thread_state*>(ray->thread->user);
    return orvGI_thread_state_current();
}

orvGlobillum_api* orvGlobillum_object() { return &theModule; }
orvGlobillum_options* orvGlobillum_options_record() { return &theOptions; }

void orv_install_globillum(orvScene* scene)
{
    // The operation table comes with the static object; its end is the program's end.
    orv_tls_reserve(ORV_TLS_GI_SLOT, sizeof(orvGI_thread_state));
    // Each installation puts the shared options back to their defaults, dropping values set before
    // it.
    theOptions = orvGlobillum_options{};
    theModule.options = &theOptions;
    orv_add_bsm_sampler(scene);
    orvImage_sampler* sampler = orv_find_image_sampler(scene, "bsm");
    if (!sampler) {
        orv_warning("Failed installing global illumination module\n");
        return;
    }
    orv_add_renderer(scene, "globillum", &theModule, sampler);
}

// ---- set-up and life cycle ----------------------------------------------------------------

void orvGlobillum_api::setup(orvScene* scene, orvGI_thread_state* st)
{
    std::memset(st, 0, sizeof *st);
    // Whatever a frame that never ended left behind goes now.
    free_frame();
    // Lets preprocess do its work again for the new frame.
    preprocessed = 0;
    render_options = optionsOf(scene);
    const orvOptions* o = render_options;
    orvGlobillum_options* opt = options ? options : &theOptions;

    // Depth 0 makes the test ray->level < cache_depth fail for every hit, which turns the ambient
    // cache's lookups off.
    cache_depth = o->uncached_indirect ? 0 : opt->cache_depth;
    direct_photons = opt->direct_photons;
    direct_cache = opt->direct_cache;
    // The default 0 becomes 1 and 5 becomes 3. indirect_light resets full_sampling to 1 on hits
    // above this level and clears it from this level down when photon maps exist.
    level = std::clamp(opt->level, 1, 3);
    opt->level_copy = level;
    // With neither option set, indirect_light answers with the environment's light alone.
    gi_on = (o->caustics || o->global_illumination) ? 1 : 0;
    st->visual_importance = o->visual_importance;
    st->refinement_error = opt->refinement_error;
    st->no_gradients = opt->no_gradients;
    shadows = o->shadow_mode == 's' ? 1 : 0;

    const float A = o->accuracy, D = o->density, S = o->spacing, M = o->max_spacing, F = o->direct_cache_scale;
    // Falls from 1 towards 0 as the accuracy grows: A = 0 gives 1, and A = 0.05 gives atan(1) =
    // 0.785, hence about 0.5.
    st->quality = static_cast<float>(1.0 - 0.6366197906054138 * std::atan(std::sqrt(20.0 * A)));
    st->inverse_quality = 1.0f / st->quality;
    // Density 2 and accuracy 0.5 give 1000 samples; the refinement budget is then 1500, or 0 with
    // refinement off.
    st->sample_budget = truncToInt(double(D) * A * 1000.0);
    st->refinement_budget = opt->refinement ? st->sample_budget + st->sample_budget / 2 : 0;
    st->constant_one = 1;
    st->global_estimate_size = o->global_estimate;
    // The factor grows when S * A drops below 8: S = 1 and A = 1 give 8 and a minimum spacing of
    // 4, while S = 4 and A = 4 give 1 and 0.5.
    st->spacing_factor = std::max(1.0f, 8.0f / (S * A));
    st->minimum_spacing = S * 0.5f * st->spacing_factor / A;

    const int width = o->width > 0 ? o->width : 1, height = o->height > 0 ? o->height : 1;
    if (const orvCamera* c = orv_camera_get(scene)) {
        const double radians = 0.01745329201994278;
        const double horizontal = c->half_angle[0] + c->half_angle[1];
        const double vertical = c->half_angle[2] + c->half_angle[3];
        // Tangent of the angle that factor pixels span, taking the larger of the two axes. The
        // factor scales the angle, not the tangent. A vertical view of 40 degrees over 400 rows
        // gives 0.1 degree per pixel, or about 0.00175.
        auto tangent = [&](double factor) {
            return static_cast<float>(std::max(std::tan(vertical * factor * radians / height),
                                               std::tan(horizontal * factor * radians / width)));
        };
        st->pixel_tangent = tangent(1.0);
        st->minimum_angle = tangent(S);
        st->maximum_angle = tangent(M);
        st->footprint_scale = 4.0f * st->pixel_tangent;
    }
    if (const auto* p = static_cast<const double*>(orv_info(scene, ORV_INFO_CAMERA_POSITION)))
        for (int a = 0; a < 3; ++a) st->camera_position[a] = static_cast<float>(p[a]);
    double size = 0.0;
    orv_info(scene, ORV_INFO_SCENE_SIZE, &size);
    // A scene size of 100, width 1000, S = 2 and D = 1 give 100 / 500 = 0.2.
    st->world_pixel = static_cast<float>(size / (double(width) / S * D));
    // The density cancels out here: the result is 4 * size * S / width, 0.8 for the numbers above.
    // direct_light compares hit distances with it before leaving a hit to the photons.
    direct_photon_distance = st->world_pixel * 4.0f * D;

    delete sampling;
    // The strategy starts without a global photon map; setPhotonMaps supplies it during
    // preprocess. If the allocation fails, indirect_light sees the null pointer and samples
    // without the ambient cache.
    sampling = new (std::nothrow)
        orvGI_sampling(orvGI_select_sampling(opt->sampling_mode, o->photon_maps != 0), st->sample_budget,
                       st->refinement_budget);

    st->full_sampling = 1;
    minimum_records = opt->minimum_records;
    // A scale of 0 or less gives 0, which direct_light takes as the direct cache being off, so
    // footprint_factor is not used then. A scale of 0.5 gives 0.001 and a footprint factor of 16.
    direct_cache_radius_factor = F > 0.0f ? 0.0005f / F : 0.0f;
    footprint_factor = 8.0f / F;
    {
        double box[6] = {0, 0, 0, 0, 0, 0};
        orv_info(scene, ORV_INFO_SCENE_BOX, box);
        double s = 0.0;
        orv_info(scene, ORV_INFO_SCENE_SIZE, &s);
        // A margin as the sample octree has: hits on the box's own faces (the walls of a
        // closed room) land a rounding error outside it.
        double extent = s;
        for (int a = 0; a < 3; ++a) extent = std::max(extent, box[3 + a] - box[a]);
        // The cache takes one edge length for all axes, so the longest side counts. An extent of
        // 10 moves the corner out by 0.01 and makes the edge 10.02, leaving 0.01 on the far side
        // too.
        const double lo[3] = {box[0] - 0.001 * extent, box[1] - 0.001 * extent, box[2] - 0.001 * extent};
        direct_light_cache = new (std::nothrow) orvGI_irradiance_cache(lo, 1.002 * extent);
    }
    light_count = 0;
    orvLight* lights = static_cast<orvLight*>(orv_info(scene, ORV_INFO_LIGHTS));
    for (orvLight* l = lights; l; l = l->next) ++light_count;
    int count = 0;
    orvObject** emissive = orv_get_emissive_objects(scene, &count);
    if (count > 0) emitters = static_cast<orvObject**>(orv_malloc(sizeof(orvObject*) * std::uint64_t(count)));
    // An object that a light already carries is left out, or direct_light would add it twice,
    // through sumLights and sumEmitters. The array has room for all candidates and emitter_count
    // says how many were kept; without memory the loop does not run and the count stays 0.
    for (int i = 0; emitters && i < count; ++i) {
        bool listed = false;
        for (const orvLight* l = lights; l && !listed; l = l->next) listed = l->object == emissive[i];
        if (!listed) emitters[emitter_count++] = emissive[i];
    }
}

// Prepares state 0 and thread 0 only; preprocess copies that state to the other threads and
// attaches them, so it has to run before they shade.
void* orvGlobillum_api::begin_frame(orvScene* scene)
{
    if (!optionsOf(scene)) return nullptr;
    const int n = renderThreads(scene);
    if (n > state_count) {
        auto* grown = new (std::nothrow) orvGI_thread_state[n];
        if (!grown) {
            orv_error("Out of memory in the globillum thread states\n");
            return nullptr;
        }
        // The array only grows, and the old one goes after the new one exists, so a failed
        // allocation leaves the module as it was.
        delete[] states;
        states = grown;
        state_count = n;
    }
    setup(scene, &states[0]);
    attachState(scene, 0, &states[0]);
    double box[6] = {0, 0, 0, 0, 0, 0};
    orv_info(scene, ORV_INFO_SCENE_BOX, box);
    double s = 0.0;
    orv_info(scene, ORV_INFO_SCENE_SIZE, &s);
    const double lo[3] = {box[0] - 0.001 * s, box[1] - 0.001 * s, box[2] - 0.001 * s};
    const double hi[3] = {box[3] + 0.001 * s, box[4] + 0.001 * s, box[5] + 0.001 * s};
    // Must come after setup, whose free_frame call would delete it. The octree doubles as the
    // frame's handle, so a failed allocation returns null.
    sample_octree = new (std::nothrow) orvGI_sample_octree(lo, hi);
    return sample_octree;
}

// Returns false on every path, so the result does not tell whether the work was done.
bool orvGlobillum_api::preprocess(orvScene* scene)
{
    if (preprocessed || !states) return false;
    const orvOptions* o = optionsOf(scene);
    // The thread count may differ from the one begin_frame saw; the minimum keeps the loops inside
    // the array.
    const int n = std::min(renderThreads(scene), state_count);
    for (int i = 1; i < n; ++i) {
        states[i] = states[0];
        attachState(scene, i, &states[i]);
    }
    if (o->global_illumination) {
        ambient_cache = new (std::nothrow) orvAmbient_cache(scene, o);
        if (!ambient_cache || !ambient_cache->ok()) {
            orv_warning("Out of memory in ambient cache (disabled)\n");
            delete ambient_cache;
            ambient_cache = nullptr;
        }
    }
    if (o->photon_maps) {
        photon_maps = new (std::nothrow) orvPhoton_maps(scene);
        if (!photon_maps) orv_error("Failed initializing photon map\n");
        // Published before any photon is traced, because store_photon reaches the maps through the
        // thread state and drops the photon when it finds none.
        setPhotonMaps(*this, photon_maps);
        if (photon_maps && o->visual_importance) {
            orv_info("Begin visual importance\n");
            orv_begin_timing();
            delete visual_importance;
            visual_importance = new (std::nothrow) orvGI_visual_importance;
            if (visual_importance && visual_importance->init(scene) && !visual_importance->run(scene, &states[0])) {
                // Without a visual map every photon counts.
                delete visual_importance;
                // A null pointer makes store_photon skip its importance test.
                visual_importance = nullptr;
            }
            orv_end_timing(true);
            orv_info("End of visual importance\n");
            orv_print_timing("visual importance");
        }
        if (photon_maps) {
            orv_mode_set(scene, ORV_MODE_TEXT_PHOTONS);
            orv_info("Begin photon tracing\n");
            orv_begin_timing();
            if (!photon_maps->update(scene, &states[0])) {
                orv_warning("Disabling photon mapping\n");
                delete photon_maps;
                photon_maps = nullptr;
            }
            // After a failed update this clears the pointers to the deleted maps and sets
            // full_sampling back to 1.
            setPhotonMaps(*this, photon_maps);
            orv_end_timing(false);
            orv_info("End of photon tracing\n");
            orv_print_timing("photon tracing");
        }
    }
    // The photon passes were handed state 0, so its contents are copied out once more. The threads
    // stay attached, since the array has not moved.
    for (int i = 1; i < n; ++i) states[i] = states[0];
    if (ambient_cache) ambient_cache->load(scene, states[0].quality);
    preprocessed = 1;
    return false;
}

// Can run repeatedly, as setup, end_frame and the destructor do: every pointer is nulled once
// freed. The state array survives.
void orvGlobillum_api::free_frame()
{
    orv_free(emitters);
    emitters = nullptr;
    emitter_count = 0;
    delete direct_light_cache;
    direct_light_cache = nullptr;
    delete sampling;
    sampling = nullptr;
    delete sample_octree;
    sample_octree = nullptr;
    delete ambient_cache;
    ambient_cache = nullptr;
    delete visual_importance;
    visual_importance = nullptr;
    delete photon_maps;
    photon_maps = nullptr;
    setPhotonMaps(*this, nullptr);
}

void orvGlobillum_api::end_frame(orvScene*)
{
    // Nothing is saved here; ambient records are kept only if remove_photon_map ran first.
    free_frame();
}

void orvGlobillum_api::remove_photon_map(orvScene* scene)
{
    if (!preprocessed) return;
    orv_vnote("Removing photon map\n");
    // Saving has to precede the deletion below. Clearing preprocessed at the end lets preprocess
    // rebuild maps and cache, while strategy, octree and direct cache stay.
    if (ambient_cache) ambient_cache->save(scene);
    delete photon_maps;
    photon_maps = nullptr;
    setPhotonMaps(*this, nullptr);
    delete ambient_cache;
    ambient_cache = nullptr;
    preprocessed = 0;
}

orvGlobillum_api::~orvGlobillum_api()
{
    // Comes before the array's deletion because it still writes to the states.
    free_frame();
    delete[] states;
}

// ---- shading and photon operations ----------------------------------------------------------

int orvGlobillum_api::locate_photons(orvRay* ray, int type, float max_distance, int max_count, float* distances,
                                     const orvPhoton** photons)
{
    // Slot 0 carries the squared search radius in, so 3 becomes 9. It is written before the
    // checks, hence the array needs at least one element even when the call returns 0.
    distances[0] = max_distance * max_distance;
    if (type < 0 || type > 2) {
        orv_warning("Unknown photon type (%d) in orv_locate_photons\n", type);
        return 0;
    }
    orvGI_thread_state* st = orvGI_thread_state_of(ray);
    orvPhoton_maps* maps = st ? st->photon_maps : nullptr;
    if (!maps) return 0;
    orvPhoton_map* map = type == ORV_PHOTON_GLOBAL ? maps->global : type == ORV_PHOTON_CAUSTIC ? maps->caustics : maps->volume;
    if (!map) return 0;
    const float x[3] = {float(ray->hit.point[0]), float(ray->hit.point[1]), float(ray->hit.point[2])};
    return map->locate(max_count, x, distances, photons);
}

void orvGlobillum_api::store_photon(const float* power, orvRay* ray)
{
    if (!ray) return;
    // Without direct photons, those that had no diffuse bounce yet are dropped, since direct_light
    // then computes that light from the lights themselves.
    if (!direct_photons && (ray->diffuse_bounces == 0 || ray->kind == ORV_RAY_PHOTON)) return;
    orvGI_thread_state* st = orvGI_thread_state_of(ray);
    if (!st || !st->photon_maps) return;
    // The negated comparison rejects NaN as well as zero and negative importance.
    if (st->visual_importance && visual_importance && !(visual_importance->value(ray, st) > 0.0f)) return;
    st->photon_maps->store(power, ray);
}
