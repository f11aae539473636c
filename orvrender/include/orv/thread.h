// Threads, locks, barriers, semaphores, thread-local slots, worker tasks and queues, time.
#pragma once

#include <cstdint>

struct orvScene;
struct orvLock;
struct orvBarrier;
struct orvSemaphore;
struct orvQueue;

using orvThread_function = int (*)(void* argument);

// 0 on success; handle receives the thread. flags: 0.
int orv_thread_start(orvThread_function function, void* argument, std::uint64_t* handle, int flags);
// Waits for the thread's end; 0 on success, the thread's result in *result when given.
int orv_thread_join(std::uint64_t handle, int* result = nullptr);
int orv_thread_priority(std::uint64_t handle, int priority);
std::uint64_t orv_thread_self();
int orv_processor_count();

// Non-recursive mutex.
orvLock* orv_lock_alloc();
void orv_lock(orvLock* lock);
bool orv_trylock(orvLock* lock);
void orv_unlock(orvLock* lock);
void orv_lock_free(orvLock* lock);

// Reusable barrier for n threads; orv_barrier returns once n threads have arrived.
orvBarrier* orv_barrier_alloc(int n);
void orv_barrier(orvBarrier* barrier, int n);
void orv_barrier_free(orvBarrier* barrier);

orvSemaphore* orv_semaphore_alloc(int initial);
void orv_semaphore_post(orvSemaphore* semaphore, int count = 1);
void orv_semaphore_wait(orvSemaphore* semaphore);
// False on time-out.
bool orv_semaphore_wait_ms(orvSemaphore* semaphore, int milliseconds);
void orv_semaphore_free(orvSemaphore* semaphore);

// Thread-local blocks: a slot names one zeroed block of bytes per thread. Slots 0..768
// are fixed (768 holds the GI thread state); orv_tls_alloc hands out slots above them.
int orv_tls_alloc(int bytes);  // slot, or -1
// Reserves a fixed slot (<= 768) with a block size; 0 on success.
int orv_tls_reserve(int slot, int bytes);
void* orv_tls_get(int slot);   // the calling thread's block, null for an unknown slot
void orv_tls_free(int slot);
// Releases the calling thread's blocks (a thread that ends releases them itself).
void orv_tls_thread_exit();
// Per-scene thread state (index: render threads 0..n-1, pick ray n+1, caustics from n up).
int orv_scene_thread_init(orvScene* scene, int thread_index);
void orv_scene_thread_exit(orvScene* scene, int thread_index);
// True when the thread index is free for orv_scene_thread_init.
bool orv_tls_base(orvScene* scene, int thread_index);

// A unit of work for the engine's worker pool.
struct orvThread_task {
    virtual void run(int thread_index) = 0;
    virtual ~orvThread_task() = default;
};
// Queues a task on the scene's workers (started on first use, one per processor).
int orv_add_thread_task(orvScene* scene, orvThread_task* task);
// Waits until every task added to the scene has run.
void orv_thread_barrier(orvScene* scene);
void orv_thread_pool_shutdown(orvScene* scene);

// A thread-safe FIFO of pointers; get returns null once closed and empty.
orvQueue* orv_queue_alloc();
void orv_queue_put(orvQueue* queue, void* item);
void* orv_queue_get(orvQueue* queue);      // waits while empty and open
void* orv_queue_try_get(orvQueue* queue);  // null when empty
void orv_queue_close(orvQueue* queue);
int orv_queue_size(orvQueue* queue);
void orv_queue_free(orvQueue* queue);

double orv_get_time();  // monotonic seconds
void orv_sleep(int milliseconds);
void orv_begin_timing();
void orv_end_timing(bool print);
void orv_print_timing(const char* name);
