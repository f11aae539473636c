// Operations of the local render API that take the engine from the real-time loop for a
// while: the final render of a job and the material-preview cycle. Both park the loop
// (command 7 and its acknowledgement) and release it by clearing the hold byte.
#include "engine/orvRT_local_api.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include <orv/orvrender.h>

#include "engine/orvRT_framebuffer.h"
#include "engine/orvRT_material_preview.h"
#include "engine/orvRT_render_offline.h"
#include "engine/orvRT_renderer.h"

namespace {

// A park that found no render loop leaves its command queued: the loop would park on it
// when it next starts, with nobody to release it.
void withdraw_park(orvRT_renderer* r)
{
    orv_lock(r->command_lock);
    orvRT_command_list kept;
    for (orvRT_command* c = r->list_a.head; c;) {
        orvRT_command* next = c->next;
        c->next = nullptr;
        if (c->code == ORV_CMD_PARK) orvRT_command_free(c);
        else kept.append(c);
        c = next;
    }
    r->list_a = kept;
    r->list_a_queued.store(kept.head ? 1 : 0, std::memory_order_release);
    orv_unlock(r->command_lock);
}

// Parks the real-time loop; false when there is none (nothing then renders beside us).
bool park_loop(orvRT_renderer* r, int interval_ms, const char* what)
{
    if (!r->threads_running.load(std::memory_order_acquire)) return false;
    if (r->park(interval_ms, what)) {
        // A caustics batch that was under way traces the scene still: it ends first, and
        // while the loop is held the worker starts no other.
        orv_lock(r->scene_lock);
        orv_unlock(r->scene_lock);
        return true;
    }
    withdraw_park(r);
    return false;
}

}  // namespace

int orvRT_local_api::render_image(orvRT_render_job* job)
{
    if (!queue_ready("render_image") || !job) return 0;
    orvRT_renderer* r = renderer;
    const std::int32_t given_indirect = job->gi_bounces;
    if (given_indirect == -1 && options && options->indirect_trace_level >= 0)
        job->gi_bounces = options->indirect_trace_level;
    struct Restore_indirect {
        orvRT_render_job* job;
        std::int32_t value;
        ~Restore_indirect() { job->gi_bounces = value; }
    } restore_indirect{job, given_indirect};

    try {
        // A direct render keeps the output path and options it was set up with (a job
        // file's); the others are handed off first: the pipeline reads the output path,
        // the output type and the time limit from what that stores.
        orvRT_render_job& stored = r->render_job;
        if (job->direct_render && !job->settings_only) {
            stored = *job;
            return orvRT_render_offline(scene, primary_ray, r) ? 1 : 0;
        }
        store_render_job(*job);
        stored.width = std::max(stored.width, 16);
        stored.height = std::max(stored.height, 16);
        orvRT_limit_resolution(r, &stored.width, &stored.height);
        if (job->settings_only) return 1;

        if (stored.background || stored.queue) {
            // The fallback lies beside the image under a name of its own: the job file must
            // never take the image's place.
            std::string path = job->job_file.size() >= 2
                                   ? job->job_file
                                   : orvRT_join_path(job->output_folder, job->output_file) + ".ext";
            char* copy = static_cast<char*>(orv_malloc(path.size() + 16));
            if (!copy) return 0;
            std::memcpy(copy, path.c_str(), path.size() + 1);
            r->saving.store(1, std::memory_order_release);
            orv_lock(r->command_lock);
            orvRT_command* c = r->post_locked(stored.queue ? ORV_CMD_QUEUE_RENDER : ORV_CMD_BACKGROUND_RENDER);
            if (c) c->as<orvRT_payload_text>() = {copy, nullptr, 0};
            orv_unlock(r->command_lock);
            if (!c) {
                orv_free(copy);
                r->saving.store(0, std::memory_order_release);
                return 0;
            }
            return 1;
        }

        park_loop(r, 100, "render_image");
        orv_info("Rendering image\n");
        const bool rendered = orvRT_render_offline(scene, primary_ray, r);
        orv_info("Done rendering image\n");
        r->rebuild_caustics();
        orv_stop_request_clear(scene);
        r->hold.store(0, std::memory_order_release);
        return rendered ? 1 : 0;
    } catch (...) {
        orv_critical("Critical error rendering image\n");
        r->hold.store(0, std::memory_order_release);
        return -1;
    }
}

void orvRT_local_api::begin_material_preview(int quality)
{
    if (!queue_ready("begin_material_preview")) return;
    if (preview && preview->open) {
        orv_warning("begin_material_preview: a preview cycle is open already\n");
        return;
    }
    park_loop(renderer, 20, "begin_material_preview");
    if (!preview) preview = new (std::nothrow) orvRT_material_preview;
    if (!preview) return;
    orv_lock(renderer->command_lock);
    preview->begin(scene, quality);
    orv_unlock(renderer->command_lock);
}

void orvRT_local_api::render_material_preview(orvMaterial* material, int width, int height, unsigned char* rgba)
{
    if (!queue_ready("render_material_preview")) return;
    if (!preview || !preview->open) {
        orv_warning("render_material_preview: no preview cycle is open\n");
        return;
    }
    if (!rgba || width <= 0 || height <= 0 || std::int64_t(width) * height > (std::int64_t(1) << 28)) return;
    std::vector<float> pixels;
    try {
        pixels.assign(std::size_t(width) * height * 4, 0.0f);
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory rendering a material preview\n");
        return;
    }
    preview->render(scene, material, width, height, pixels.data());
    // The display conversion of the real-time view, so a preview looks like the scene. The
    // table is made from the renderer's current brightness and gamma: the view's frame
    // buffer builds its own only when its threads start, and before that it holds the
    // engine's defaults.
    orvRT_framebuffer display(nullptr);
    display.set_display_table(renderer->brightness, renderer->gamma);
    if (auto* frame = renderer->sampler ? dynamic_cast<orvRT_framebuffer*>(renderer->sampler->frame) : nullptr)
        display.sepia = frame->sepia;
    // The engine's image has its bottom row first; the caller's buffer starts at the top.
    for (int y = 0; y < height; ++y) {
        const float* in = &pixels[std::size_t(height - 1 - y) * width * 4];
        unsigned char* out = rgba + std::size_t(y) * width * 4;
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            display.convert_pixel(in, out);
            const float a = in[3] * 255.0f;
            out[3] = a >= 255.0f ? 255 : a > 0.0f ? static_cast<unsigned char>(a) : 0;
        }
    }
}

void orvRT_local_api::end_material_preview()
{
    if (!queue_ready("end_material_preview")) return;
    if (preview && preview->open) {
        orv_lock(renderer->command_lock);
        preview->end(scene, renderer);
        orv_unlock(renderer->command_lock);
    }
    orv_stop_request_clear(scene);
    orv_lock(renderer->command_lock);
    renderer->hold.store(0, std::memory_order_release);
    orv_unlock(renderer->command_lock);
}
