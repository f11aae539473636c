// Operations of the local render API that go through the real-time renderer's command
// queue: posting, the scene lock of the caller, pausing, refreshing and waiting for the
// render thread, the modified flag and hierarchy moves.
#include "engine/orvRT_local_api.h"

#include <orv/orvrender.h>

#include "engine/orvRT_renderer.h"

namespace {

orvRT_command* command(int code)
{
    orvRT_command* c = orvRT_command_alloc();
    if (c) c->code = code;
    return c;
}

}  // namespace

bool orvRT_local_api::queue_ready(const char* operation) const
{
    if (!initialised(operation)) return false;
    if (renderer) return true;
    orv_warning("API not initialized\n");
    return false;
}

void orvRT_local_api::post(orvRT_command* c)
{
    // The thread that holds the command lock through lock_scene appends without locking;
    // any other thread waits for the lock as usual.
    if (!c) return;
    bool holder = lock_holder.load(std::memory_order_acquire) == orv_thread_self();
    renderer->post(c, holder);
}

bool orvRT_local_api::sync()
{
    if (!queue_ready("sync")) return false;
    return renderer->sync();
}

void orvRT_local_api::refresh(bool wait)
{
    if (!queue_ready("refresh")) return;
    renderer->refresh(wait);
}

void orvRT_local_api::update_scene()
{
    if (!queue_ready("update_scene")) return;
    post(command(ORV_CMD_UPDATE_SCENE));
}

void orvRT_local_api::post_callback(orvRT_callback function, void* data)
{
    if (!queue_ready("post_callback") || !function) return;
    orvRT_command* c = command(ORV_CMD_CALLBACK);
    if (!c) return;
    c->as<orvRT_payload_callback>() = {function, data};
    post(c);
}

void orvRT_local_api::pause(bool on, bool wait)
{
    if (!queue_ready("pause")) return;
    // The flag alone would mislead: an unpause still queued leaves it raised, and a pause
    // that trusted it would have the threads render again under the caller's changes.
    const int wanted = on ? 1 : 0;
    if (pause_posted.load(std::memory_order_acquire) == wanted &&
        (renderer->paused.load(std::memory_order_acquire) != 0) == on)
        return;
    orvRT_command* c = command(ORV_CMD_PAUSE);
    if (!c) return;
    const std::uint32_t number = pauses_posted.fetch_add(1, std::memory_order_acq_rel) + 1;
    c->as<orvRT_payload_values>().byte = on ? 1 : 0;
    c->as<orvRT_payload_values>().word[0] = std::int32_t(number);
    post(c);
    pause_posted.store(wanted, std::memory_order_release);
    if (!on || !wait) return;
    // Held once the dispatch that ran this pause has ended: the pause is taken within it,
    // before the updates the same dispatch makes to the scene (under the scene lock).
    const bool ran = renderer->wait_for(
        [&] { return std::int32_t(renderer->pauses_run.load(std::memory_order_acquire) - number) >= 0; }, 20, "pause");
    if (ran) {
        orv_lock(renderer->scene_lock);
        orv_unlock(renderer->scene_lock);
    }
}

bool orvRT_local_api::is_paused()
{
    if (!queue_ready("is_paused")) return false;
    return renderer->paused.load(std::memory_order_acquire) != 0 ||
           renderer->stopped_when_idle.load(std::memory_order_acquire) != 0;
}

void orvRT_local_api::lock_scene()
{
    if (!queue_ready("lock_scene")) return;
    orv_lock(renderer->command_lock);
    lock_holder.store(orv_thread_self(), std::memory_order_release);
    lock_held = 1;
}

void orvRT_local_api::unlock_scene()
{
    if (!queue_ready("unlock_scene") || !lock_held || lock_holder.load(std::memory_order_acquire) != orv_thread_self())
        return;
    lock_held = 0;
    lock_holder.store(0, std::memory_order_release);
    orv_unlock(renderer->command_lock);
}

float orvRT_local_api::get_fps()
{
    if (!queue_ready("get_fps")) return 0.0f;
    return renderer->frame_rate.load(std::memory_order_acquire);
}

void orvRT_local_api::clear_scene()
{
    if (!queue_ready("clear_scene")) return;
    if (is_busy()) {
        orv_warning("Busy\n");
        return;
    }
    orvRT_command* c = command(ORV_CMD_CLEAR_SCENE);
    if (!c) return;
    renderer->long_operation.store(1, std::memory_order_release);
    post(c);
    if (renderer->threads_running.load(std::memory_order_acquire) &&
        renderer->wait_for([this] { return renderer->long_operation.load(std::memory_order_acquire) == 0; }, 50,
                           "clear_scene"))
        return;
    // No render thread took the command. Left queued it would empty the next scene parsed,
    // so it is taken back and the scene cleared here: nobody traces it now.
    const bool taken = take_command_lock();
    bool withdrawn = false;
    orvRT_command* previous = nullptr;
    for (orvRT_command* at = renderer->list_a.head; at; previous = at, at = at->next) {
        if (at != c || at->code != ORV_CMD_CLEAR_SCENE) continue;
        if (previous) previous->next = at->next;
        else renderer->list_a.head = at->next;
        if (renderer->list_a.tail == at) renderer->list_a.tail = previous;
        renderer->list_a_queued.store(renderer->list_a.head ? 1 : 0, std::memory_order_release);
        withdrawn = true;
        break;
    }
    if (withdrawn) {
        orvRT_command_free(c);
        orv_lock(renderer->scene_lock);
        orvCamera* camera = orv_camera_get(scene);
        orvShader* environment = camera ? camera->environment : nullptr;
        int on = 1, off = 0;
        if (environment) orv_call_info_shader(nullptr, environment, ORV_ENV_CLEAR_BRACKET, &on);
        orv_clear_scene(scene, 1);
        if (environment) orv_call_info_shader(nullptr, environment, ORV_ENV_CLEAR_BRACKET, &off);
        // A caustics worker may run without the render loop: its lights are gone now.
        if (renderer->caustics && renderer->caustics->running()) renderer->caustics->reset();
        orv_unlock(renderer->scene_lock);
        renderer->modified.store(1, std::memory_order_release);
        renderer->long_operation.store(0, std::memory_order_release);
    }
    release_command_lock(taken);
}

bool orvRT_local_api::modified_flag(bool clear, bool set)
{
    if (!queue_ready("modified_flag")) return false;
    return renderer->change_modified(clear, set);
}

void orvRT_local_api::move_scene_node(int node_id, int parent_id, int sibling_id)
{
    if (!queue_ready("move_scene_node")) return;
    orvRT_command* c = command(ORV_CMD_MOVE_NODE);
    if (!c) return;
    c->as<orvRT_payload_move>() = {node_id, parent_id, sibling_id};
    post(c);
}

bool orvRT_local_api::take_command_lock()
{
    if (lock_holder.load(std::memory_order_acquire) == orv_thread_self()) return false;
    orv_lock(renderer->command_lock);
    return true;
}

void orvRT_local_api::release_command_lock(bool taken)
{
    if (taken) orv_unlock(renderer->command_lock);
}
