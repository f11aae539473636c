// Engine instances: orv_init makes a scene and its render object; several may live in one
// process. Also the scene's per-thread state and its worker pool.
#include "scene_data.h"

#include "geometry/scene_geometry.h"
#include "rays/render_state.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

// ---- worker pool ----------------------------------------------------------------------------
struct orvScene::Pool {
    // Guards tasks, running and closing, and both conditions wait on it. The threads list needs no
    // guard: it is filled before the pool is stored in the scene and read again only after
    // shutdown has taken the pool out.
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable idle;
    // First in, first out. The pool runs these tasks but does not delete them, so a task must stay
    // alive until it has run.
    std::deque<orvThread_task*> tasks;
    std::vector<std::uint64_t> threads;
    // Tasks taken off the queue but not yet finished. An empty queue alone does not mean the work
    // is over: with 3 tasks and 4 workers it can be empty while all 3 still run.
    int running = 0;
    bool closing = false;
};

namespace {
// Carries two values through the single void* a thread entry takes. It is allocated per worker,
// and the worker that receives it deletes it.
struct Worker_start {
    orvScene::Pool* pool;
    int index;
};

int worker_main(void* p)
{
    auto* start = static_cast<Worker_start*>(p);
    orvScene::Pool* pool = start->pool;
    int index = start->index;
    delete start;
    for (;;) {
        orvThread_task* task = nullptr;
        {
            std::unique_lock<std::mutex> lock(pool->mutex);
            // The predicate is checked before sleeping too, so a task queued before this worker
            // first got here is picked up without a new signal.
            pool->work.wait(lock, [&] { return pool->closing || !pool->tasks.empty(); });
            // Reached with an empty queue only when closing is set. While tasks remain, a closing
            // pool keeps handing them out, so shutdown drops no queued work.
            if (pool->tasks.empty()) return 0;
            task = pool->tasks.front();
            pool->tasks.pop_front();
            // Counted under the same lock as the pop. Otherwise orv_thread_barrier could see an
            // empty queue and a zero count while this task was in hand but not started.
            ++pool->running;
        }
        // Runs without the pool's lock, so tasks run side by side and may queue further tasks. An
        // exception must stop here: leaving the thread function would end the process, and
        // skipping the decrement below would leave the barrier waiting for good.
        try {
            task->run(index);
        } catch (const std::exception& e) {
            orv_critical("Engine task failed: %s\n", e.what());
        } catch (...) {
            orv_critical("Engine task failed\n");
        }
        std::lock_guard<std::mutex> lock(pool->mutex);
        --pool->running;
        // Only the last task to finish wakes the barrier; with others queued or running its
        // condition would still be false.
        if (pool->running == 0 && pool->tasks.empty()) pool->idle.notify_all();
    }
}
}  // namespace

// Queues a task and starts the pool on the first call. The scene's mutex is held throughout, so
// two first callers cannot build two pools, and the order of locks is scene first, then pool.
int orv_add_thread_task(orvScene* scene, orvThread_task* task)
{
    if (!scene || !task) return ORV_ERR_ARGUMENT;
    try {
        std::lock_guard<std::mutex> scene_lock(scene->mutex);
        if (!scene->pool) {
            auto pool = std::make_unique<orvScene::Pool>();
            int n = orv_processor_count();
            for (int i = 0; i < n; ++i) {
                std::uint64_t handle = 0;
                // A thread that fails to start is left out and the others carry on. The index
                // passed to the tasks is the loop's, so if number 1 of 4 fails, tasks see 0, 2 and
                // 3.
                if (orv_thread_start(worker_main, new Worker_start{pool.get(), i}, &handle, 0) == 0)
                    pool->threads.push_back(handle);
            }
            if (pool->threads.empty()) {
                orv_critical("Could not start engine worker threads\n");
                return ORV_ERR_FAILED;
            }
            // Workers already hold the raw pool pointer. Moving the unique_ptr leaves the pool at
            // the same address, so that pointer stays good.
            scene->pool = std::move(pool);
        }
        {
            std::lock_guard<std::mutex> lock(scene->pool->mutex);
            scene->pool->tasks.push_back(task);
        }
        scene->pool->work.notify_one();
        return ORV_OK;
    } catch (...) {
        orv_critical("Out of memory queueing an engine task\n");
        return ORV_ERR_MEMORY;
    }
}

// Blocks until the whole queue has drained, including tasks added by other threads meanwhile. A
// task must not call it on its own scene: the caller counts as running, so the wait could not end.
void orv_thread_barrier(orvScene* scene)
{
    if (!scene) return;
    orvScene::Pool* pool;
    {
        std::lock_guard<std::mutex> lock(scene->mutex);
        pool = scene->pool.get();
    }
    if (!pool) return;
    std::unique_lock<std::mutex> lock(pool->mutex);
    pool->idle.wait(lock, [&] { return pool->tasks.empty() && pool->running == 0; });
}

void orv_thread_pool_shutdown(orvScene* scene)
{
    if (!scene) return;
    std::unique_ptr<orvScene::Pool> pool;
    {
        std::lock_guard<std::mutex> lock(scene->mutex);
        // Taking the pool out under the lock makes a second shutdown find nothing and return. The
        // joins then happen without the scene's mutex, which the remaining tasks may need to
        // finish. A later orv_add_thread_task starts a new pool.
        pool = std::move(scene->pool);
    }
    if (!pool) return;
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        // Set under the pool's mutex: a worker that has just found nothing to do is then either
        // already asleep and gets the signal, or checks again and sees the flag.
        pool->closing = true;
    }
    pool->work.notify_all();
    // Workers finish what is queued, then end.
    for (std::uint64_t handle : pool->threads) orv_thread_join(handle);
}

orvScene::orvScene()
{
    orv_options_defaults(&options);
    start_time = orv_get_time();
}

orvScene::~orvScene()
{
    // The body of a destructor runs before the members are destroyed, so the last tasks finish
    // while options, database and render state still exist.
    orv_thread_pool_shutdown(this);
}

// ---- per-thread scene state ----------------------------------------------------------------
int orv_scene_thread_init(orvScene* scene, int thread_index)
{
    if (!scene || thread_index < 0) return ORV_ERR_ARGUMENT;
    try {
        {
            std::lock_guard<std::mutex> lock(scene->mutex);
            scene->threads.insert(thread_index);
        }
        // Called after the block above has released the scene's mutex, which is not recursive.
        return orv_render_thread(scene, thread_index) ? ORV_OK : ORV_ERR_MEMORY;
    } catch (...) {
        orv_critical("Out of memory starting an engine thread\n");
        return ORV_ERR_MEMORY;
    }
}

void orv_scene_thread_exit(orvScene* scene, int thread_index)
{
    if (!scene) return;
    std::lock_guard<std::mutex> lock(scene->mutex);
    scene->threads.erase(thread_index);
}

// True when the index is not registered, either because orv_scene_thread_init has not been called
// for it or because it has exited. A null scene or a negative index gives false.
bool orv_tls_base(orvScene* scene, int thread_index)
{
    if (!scene || thread_index < 0) return false;
    std::lock_guard<std::mutex> lock(scene->mutex);
    return scene->threads.count(thread_index) == 0;
}

// ---- the render object -----------------------------------------------------------------------
namespace {

// Strips at most one known ending, with case taken into account: "room.bip" becomes "room",
// "a.tvo.bip" becomes "a.tvo", and "ROOM.BIP" stays as it is. Null gives an empty string.
std::string without_scene_extension(const char* name)
{
    std::string s = name ? name : "";
    for (const char* ext : {".bip", ".tvo", ".tolvo"}) {
        std::size_t n = std::strlen(ext);
        if (s.size() >= n && s.compare(s.size() - n, n, ext) == 0) {
            s.resize(s.size() - n);
            break;
        }
    }
    return s;
}

struct Render_object final : orvRender {
    // Borrowed in spite of the name: nothing in this class deletes it, orv_exit does.
    orvScene* owned_scene = nullptr;
    std::string name_text, scene_name_text, file_name_text;
    bool shut_down = false;

    // The version code is checked first, and the banner only if the code matches; a null banner
    // skips that second check. On success *error_text is set to null, so callers need not clear it
    // beforehand.
    bool check_version(int code, const char* banner, const char** error_text) override
    {
        const char* reason = nullptr;
        if (code != ORV_VERSION_CODE) reason = ORV_ERROR_INCORRECT_VERSION;
        else if (banner && std::strcmp(banner, ORV_BANNER) != 0) reason = ORV_ERROR_INCOMPATIBLE_VERSION;
        if (error_text) *error_text = reason;
        return reason == nullptr;
    }
    orvScene* scene() override { return owned_scene; }
    orvOptions* options() override { return owned_scene ? &owned_scene->options : nullptr; }
    orvScene_api* scene_interface() override { return orv_scene_api_live(owned_scene); }
    void set_name(const char* name) override { name_text = without_scene_extension(name); }
    void set_scene_name(const char* name) override
    {
        scene_name_text = without_scene_extension(name);
        if (owned_scene) {
            // Copies at most size - 1 characters and leaves the last byte alone;
            // orv_options_defaults zeroed it, which keeps a cut-off name terminated.
            std::strncpy(owned_scene->options.name, scene_name_text.c_str(), sizeof(owned_scene->options.name) - 1);
        }
    }
    void set_file_name(const char* path) override { file_name_text = path ? path : ""; }
    bool read(const char* name, FILE* stream) override
    {
        if (!owned_scene || (!name && !stream)) return false;
        // Remembered only when reading from a file by name, so that parse can read it again; with
        // a stream the name is just passed on. When parse calls, name points into this very
        // string, which std::string assignment allows.
        if (name && !stream) file_name_text = name;
        return orv_scene_text_parse(owned_scene, name, stream, orv_scene_api_live(owned_scene));
    }
    bool parse() override
    {
        if (file_name_text.empty()) {
            orv_error("No scene file to parse\n");
            return false;
        }
        return read(file_name_text.c_str(), nullptr);
    }
    int update(int what) override
    {
        if (!owned_scene) return ORV_ERR_STATE;
        // A full rebuild wins when both bits are set, since it covers the content too. A value
        // with neither bit is an argument error.
        if (what & ORV_UPDATE_FULL) return orv_scene_geometry_build(owned_scene);
        if (what & ORV_UPDATE_CONTENT) return orv_scene_geometry_update(owned_scene);
        return ORV_ERR_ARGUMENT;
    }
    bool setup() override
    {
        if (!owned_scene) return false;
        orv_mode_set(owned_scene, ORV_MODE_TEXT_SETUP);
        const bool ok = orv_scene_geometry_build(owned_scene) == ORV_OK;
        // Cleared after a failed build as well, so the status text does not stay on set-up.
        orv_mode_set(owned_scene, nullptr);
        return ok;
    }
    bool initialise() override
    {
        if (!owned_scene) return false;
        // Ready to trace: the geometry built (set-up may have been skipped) and every shader
        // prepared before render threads start.
        if (!orv_scene_geometry(owned_scene) && orv_scene_geometry_build(owned_scene) != ORV_OK) return false;
        return orv_call_init_shaders(owned_scene, ORV_INIT_SHADERS_BEFORE) == ORV_OK;
    }
    // Stops the worker pool after its queued tasks are done. The scene and this object remain
    // usable until orv_exit deletes them.
    int shutdown(int code) override
    {
        if (code != ORV_SHUTDOWN_CODE) return ORV_ERR_ARGUMENT;
        if (owned_scene) orv_thread_pool_shutdown(owned_scene);
        shut_down = true;
        return ORV_OK;
    }
    const char* name() override { return name_text.c_str(); }
    const char* scene_name() override { return scene_name_text.c_str(); }
    const char* file_name() override { return file_name_text.c_str(); }
    orvScene_api* builder() override { return orv_scene_api_live(owned_scene); }
};

}  // namespace

// Ties one scene to its render object. The pointers are raw, and orv_exit is what deletes both.
struct orvEngine {
    orvScene* scene = nullptr;
    Render_object* render = nullptr;
    // Set by orv_free_render; from then on both lookups return null though the object still
    // exists.
    bool render_freed = false;
};

namespace {
std::mutex g_engines_mutex;
// A static inside the function is built on first use, so the list is ready even if another file's
// static initialiser calls in.
std::map<orvScene*, orvEngine*>& engines()
{
    static std::map<orvScene*, orvEngine*> list;
    return list;
}
}  // namespace

// Decided by the target the code is compiled for, not by asking the running processor.
bool orv_cpu_has_sse2()
{
#if defined(__x86_64__) || defined(__SSE2__)
    return true;
#else
    return false;
#endif
}

orvEngine* orv_init(int)
{
    try {
        auto engine = std::make_unique<orvEngine>();
        engine->scene = new orvScene;
        engine->render = new Render_object;
        engine->render->owned_scene = engine->scene;
        std::lock_guard<std::mutex> lock(g_engines_mutex);
        // Listed while the unique_ptr still owns the engine: if the insertion throws, the engine
        // record is freed, and release itself cannot throw.
        engines()[engine->scene] = engine.get();
        return engine.release();
    } catch (const std::exception& e) {
        orv_critical("Engine initialisation failed: %s\n", e.what());
    } catch (...) {
        orv_critical("Engine initialisation failed\n");
    }
    return nullptr;
}

orvRender* orv_get_render(orvEngine* engine)
{
    return (engine && !engine->render_freed) ? engine->render : nullptr;
}

orvRender* orv_get_scene_render(orvScene* scene)
{
    if (!scene) return nullptr;
    std::lock_guard<std::mutex> lock(g_engines_mutex);
    auto it = engines().find(scene);
    return (it != engines().end() && !it->second->render_freed) ? it->second->render : nullptr;
}

orvScene* orv_engine_scene(orvEngine* engine)
{
    return engine ? engine->scene : nullptr;
}

void orv_free_render(orvRender* render)
{
    if (!render) return;
    std::lock_guard<std::mutex> lock(g_engines_mutex);
    // The render object lives inside its engine; freeing it only detaches it, and orv_exit
    // destroys it, so a render object that is still referenced never dangles.
    for (auto& [scene, engine] : engines())
        if (engine->render == render) engine->render_freed = true;
}

int orv_exit(orvEngine* engine, int)
{
    if (!engine) return ORV_ERR_ARGUMENT;
    try {
        {
            std::lock_guard<std::mutex> lock(g_engines_mutex);
            // Unlisted before anything is deleted, so orv_get_scene_render cannot hand out a
            // render object that is going away. The lock is dropped before the deletes, because
            // deleting the scene joins its workers and their tasks may look up the render object.
            engines().erase(engine->scene);
        }
        delete engine->render;
        delete engine->scene;
        delete engine;
        return ORV_OK;
    } catch (...) {
        orv_critical("Engine shutdown failed\n");
        return ORV_ERR_FAILED;
    }
}
