// Threads, locks, barriers, semaphores, queues and time over pthreads. Thread handles are
// 64-bit values that name a record in a table, so a handle that was never started or was
// already joined is refused instead of crashing.
#include "orv/thread.h"
#include "orv/message.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

namespace {

// orv_thread_start allocates the record, thread_main writes tid and result into it, and
// orv_thread_join deletes it after the thread has ended, so the new thread can use the pointer for
// its whole run.
struct Thread_record {
    pthread_t thread{};
    orvThread_function function = nullptr;
    void* argument = nullptr;
    int result = 0;
    // Zero until the thread has stored its own kernel id; orv_thread_priority reads it from other
    // threads, hence the atomic.
    std::atomic<pid_t> tid{0};
};

std::mutex g_threads_mutex;
std::unordered_map<std::uint64_t, Thread_record*> g_threads;
// Counting starts at 1 and numbers are not reused, so 0 is never a live handle and an old handle
// cannot reach a newer thread's record.
std::uint64_t g_next_handle = 1;

void* thread_main(void* p)
{
    auto* record = static_cast<Thread_record*>(p);
    record->tid.store(static_cast<pid_t>(syscall(SYS_gettid)), std::memory_order_release);
    // An exception that left a thread's start routine would end the whole process, so it becomes
    // result -1 for the joiner.
    try {
        record->result = record->function(record->argument);
    } catch (const std::exception& e) {
        orv_critical("Uncaught exception in engine thread: %s\n", e.what());
        record->result = -1;
    } catch (...) {
        orv_critical("Uncaught exception in engine thread\n");
        record->result = -1;
    }
    // Runs after a normal return and after a caught exception alike. It frees this thread's slot
    // blocks and nulls their pointers, so the thread_local destructor that follows has nothing
    // left to free.
    orv_tls_thread_exit();
    return nullptr;
}

}  // namespace

int orv_thread_start(orvThread_function function, void* argument, std::uint64_t* handle, int)
{
    if (!function || !handle) return -1;
    try {
        auto* record = new Thread_record;
        record->function = function;
        record->argument = argument;
        // function and argument are set before this call because the new thread may read them at
        // once. If it fails, no thread holds the record and it is deleted here.
        int rc = pthread_create(&record->thread, nullptr, thread_main, record);
        if (rc != 0) {
            delete record;
            orv_critical("Could not start thread (%d)\n", rc);
            return -1;
        }
        std::lock_guard<std::mutex> lock(g_threads_mutex);
        *handle = g_next_handle++;
        g_threads[*handle] = record;
        return 0;
    } catch (...) {
        orv_critical("Could not start thread: out of memory\n");
        return -1;
    }
}

int orv_thread_join(std::uint64_t handle, int* result)
{
    Thread_record* record = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_threads_mutex);
        auto it = g_threads.find(handle);
        if (it == g_threads.end()) return -1;
        record = it->second;
        // Removing the entry before waiting gives the record to one joiner; a second call with the
        // same handle gets -1. The lock is released before pthread_join so that a long-running
        // thread does not hold up other starts and joins.
        g_threads.erase(it);
    }
    int rc = pthread_join(record->thread, nullptr);
    if (result) *result = record->result;
    delete record;
    return rc == 0 ? 0 : -1;
}

int orv_thread_priority(std::uint64_t handle, int priority)
{
    pid_t tid = 0;
    {
        std::lock_guard<std::mutex> lock(g_threads_mutex);
        auto it = g_threads.find(handle);
        if (it == g_threads.end()) return -1;
        // Read while the table is locked, since a joiner needs the same lock to remove the record
        // before deleting it.
        tid = it->second->tid.load(std::memory_order_acquire);
    }
    // The thread has not yet published its id. Passing 0 on would make setpriority act on the
    // calling process instead.
    if (tid == 0) return -1;
    // Priority is a nice value on Linux; lowering (raising nice) needs no privileges.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), priority) == 0 ? 0 : -1;
}

// This is pthread's own identifier, not a handle from the table that orv_thread_join searches.
std::uint64_t orv_thread_self()
{
    return static_cast<std::uint64_t>(pthread_self());
}

int orv_processor_count()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

// ---- locks --------------------------------------------------------------------------------
struct orvLock {
    std::mutex mutex;
};

orvLock* orv_lock_alloc()
{
    return new (std::nothrow) orvLock;
}
void orv_lock(orvLock* lock)
{
    if (lock) lock->mutex.lock();
}
bool orv_trylock(orvLock* lock)
{
    return lock && lock->mutex.try_lock();
}
void orv_unlock(orvLock* lock)
{
    if (lock) lock->mutex.unlock();
}
void orv_lock_free(orvLock* lock)
{
    delete lock;
}

// ---- barriers -----------------------------------------------------------------------------
// A generation counter makes the barrier reusable: a fast thread that re-enters for the
// next round cannot slip through the current one.
struct orvBarrier {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
    int waiting = 0;
    std::uint64_t generation = 0;
};

orvBarrier* orv_barrier_alloc(int n)
{
    if (n < 1) return nullptr;
    auto* b = new (std::nothrow) orvBarrier;
    if (b) b->count = n;
    return b;
}

void orv_barrier(orvBarrier* barrier, int n)
{
    if (!barrier) return;
    std::unique_lock<std::mutex> lock(barrier->mutex);
    if (n > 0) barrier->count = n;
    std::uint64_t generation = barrier->generation;
    // With a count of 3, two callers wait and the third resets waiting to 0, moves the generation
    // from 0 to 1 and wakes them. Waiters compare with the generation they saw on arrival, so a
    // spurious wakeup just waits again.
    if (++barrier->waiting >= barrier->count) {
        barrier->waiting = 0;
        ++barrier->generation;
        barrier->cv.notify_all();
        return;
    }
    barrier->cv.wait(lock, [&] { return barrier->generation != generation; });
}

void orv_barrier_free(orvBarrier* barrier)
{
    delete barrier;
}

// ---- semaphores ---------------------------------------------------------------------------
struct orvSemaphore {
    std::mutex mutex;
    std::condition_variable cv;
    int value = 0;
};

orvSemaphore* orv_semaphore_alloc(int initial)
{
    auto* s = new (std::nothrow) orvSemaphore;
    if (s) s->value = initial > 0 ? initial : 0;
    return s;
}
void orv_semaphore_post(orvSemaphore* s, int count)
{
    if (!s || count <= 0) return;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->value += count;
    }
    // One post may add several units, so all waiters wake and recheck value under the lock.
    // Posting 2 to five waiters on an empty semaphore lets two through; the rest wait again.
    s->cv.notify_all();
}
void orv_semaphore_wait(orvSemaphore* s)
{
    if (!s) return;
    std::unique_lock<std::mutex> lock(s->mutex);
    s->cv.wait(lock, [&] { return s->value > 0; });
    --s->value;
}
bool orv_semaphore_wait_ms(orvSemaphore* s, int milliseconds)
{
    if (!s) return false;
    std::unique_lock<std::mutex> lock(s->mutex);
    // A time of zero or less makes this a poll. On timeout value is left untouched.
    if (!s->cv.wait_for(lock, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0),
                        [&] { return s->value > 0; }))
        return false;
    --s->value;
    return true;
}
void orv_semaphore_free(orvSemaphore* s)
{
    delete s;
}

// ---- queues -------------------------------------------------------------------------------
struct orvQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<void*> items;
    bool closed = false;
};

orvQueue* orv_queue_alloc()
{
    return new (std::nothrow) orvQueue;
}
void orv_queue_put(orvQueue* q, void* item)
{
    if (!q) return;
    try {
        std::lock_guard<std::mutex> lock(q->mutex);
        q->items.push_back(item);
    } catch (...) {
        orv_critical("Out of memory in engine queue\n");
        return;
    }
    q->cv.notify_one();
}
void* orv_queue_get(orvQueue* q)
{
    if (!q) return nullptr;
    std::unique_lock<std::mutex> lock(q->mutex);
    // Closing does not discard items: getters drain what is left, and null comes only once the
    // queue is both closed and empty. A null item would look the same to the caller.
    q->cv.wait(lock, [&] { return !q->items.empty() || q->closed; });
    if (q->items.empty()) return nullptr;
    void* item = q->items.front();
    q->items.pop_front();
    return item;
}
void* orv_queue_try_get(orvQueue* q)
{
    if (!q) return nullptr;
    std::lock_guard<std::mutex> lock(q->mutex);
    if (q->items.empty()) return nullptr;
    void* item = q->items.front();
    q->items.pop_front();
    return item;
}
void orv_queue_close(orvQueue* q)
{
    if (!q) return;
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        // Set under the lock so that a getter cannot find closed false, miss the change and then
        // sleep through the wakeup.
        q->closed = true;
    }
    q->cv.notify_all();
}
int orv_queue_size(orvQueue* q)
{
    if (!q) return 0;
    std::lock_guard<std::mutex> lock(q->mutex);
    return static_cast<int>(q->items.size());
}
void orv_queue_free(orvQueue* q)
{
    delete q;
}

// ---- time ---------------------------------------------------------------------------------
double orv_get_time()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void orv_sleep(int milliseconds)
{
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    timespec ts{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep leaves the remaining time in ts, so the loop
    // sleeps only the rest: 1500 ms starts as 1 s and 500000000 ns.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

namespace {
// One timer serves the whole process: a begin from any thread replaces the start time, and
// orv_print_timing repeats the last measured span.
std::mutex g_timing_mutex;
double g_timing_start = 0.0;
double g_timing_elapsed = 0.0;
}  // namespace

void orv_begin_timing()
{
    std::lock_guard<std::mutex> lock(g_timing_mutex);
    g_timing_start = orv_get_time();
}

void orv_end_timing(bool print)
{
    double elapsed;
    {
        std::lock_guard<std::mutex> lock(g_timing_mutex);
        g_timing_elapsed = orv_get_time() - g_timing_start;
        elapsed = g_timing_elapsed;
    }
    if (print) orv_vnote("Elapsed time %.3f s\n", elapsed);
}

void orv_print_timing(const char* name)
{
    double elapsed;
    {
        std::lock_guard<std::mutex> lock(g_timing_mutex);
        elapsed = g_timing_elapsed;
    }
    orv_info("Time for %s: %.3f s\n", name ? name : "", elapsed);
}
