// Threads, barriers, thread-local slots, queues, memory and file lookup of the engine.
#include <QtTest>

#include <orv/orvrender.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// One instance is shared by all threads of the barrier test. It owns nothing: the barrier,
// counters and flag belong to the test, which joins the threads before they go away.
struct Barrier_run {
    orvBarrier* barrier;
    int threads;
    int rounds;
    std::atomic<int>* arrived;  // per round
    std::atomic<bool>* early;   // someone passed before all had arrived
};

// Each thread counts itself in before it waits, so whoever gets past the barrier in round r must
// find the full count there. The same barrier is used again at once for the next round, which also
// catches threads slipping from one round into another.
int barrier_body(void* p)
{
    auto* run = static_cast<Barrier_run*>(p);
    for (int r = 0; r < run->rounds; ++r) {
        run->arrived[r].fetch_add(1);
        orv_barrier(run->barrier, run->threads);
        if (run->arrived[r].load() != run->threads) run->early->store(true);
    }
    // An arbitrary nonzero result, so that the test can see orv_thread_join pass it on.
    return 7;
}

// Unlike Barrier_run there is one of these per thread, so ok needs no atomic; the test reads it
// only after the join.
struct Tls_run {
    int slot;
    int value;
    bool ok;
    orvBarrier* barrier;
};

int tls_body(void* p)
{
    auto* run = static_cast<Tls_run*>(p);
    auto* block = static_cast<int*>(orv_tls_get(run->slot));
    // The slot is allocated with 64 bytes, which is 16 ints of 4 bytes, so indices 0 and 15 probe
    // both ends of the zeroed block.
    run->ok = block && block[0] == 0 && block[15] == 0;
    if (block) block[0] = run->value;
    // Everyone writes before anyone reads back: a shared block would show another value.
    orv_barrier(run->barrier, 0);
    // A second lookup on the same thread must return the same block with its content intact.
    auto* again = static_cast<int*>(orv_tls_get(run->slot));
    run->ok = run->ok && again == block && again[0] == run->value;
    return 0;
}

struct Queue_run {
    orvQueue* queue;
    std::atomic<long>* sum;
};

// Takes items until orv_queue_get returns null, which means closed and empty. Null is therefore
// the end mark and can't be used as an item.
int queue_body(void* p)
{
    auto* run = static_cast<Queue_run*>(p);
    while (void* item = orv_queue_get(run->queue)) run->sum->fetch_add(reinterpret_cast<long>(item));
    return 0;
}

// The task only counts that it ran, and ignores the int it is handed.
struct Count_task : orvThread_task {
    std::atomic<int>* counter;
    void run(int) override { counter->fetch_add(1); }
};
}  // namespace

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void barrier_holds_64_threads_over_many_rounds()
    {
        const int threads = 64, rounds = 200;
        // The vector gets its final size here, as atomics can be neither copied nor moved. Each
        // counter starts at 0.
        std::vector<std::atomic<int>> arrived(rounds);
        std::atomic<bool> early{false};
        Barrier_run run{orv_barrier_alloc(threads), threads, rounds, arrived.data(), &early};
        QVERIFY(run.barrier);
        std::vector<std::uint64_t> handles(threads);
        for (auto& h : handles) QCOMPARE(orv_thread_start(barrier_body, &run, &h, 0), 0);
        for (auto h : handles) {
            int result = 0;
            QCOMPARE(orv_thread_join(h, &result), 0);
            QCOMPARE(result, 7);
        }
        QVERIFY(!early.load());
        for (int r = 0; r < rounds; ++r) QCOMPARE(arrived[r].load(), threads);
        orv_barrier_free(run.barrier);
    }

    void join_refuses_unknown_or_joined_handles()
    {
        std::uint64_t h = 0;
        QCOMPARE(orv_thread_start([](void*) { return 0; }, nullptr, &h, 0), 0);
        QCOMPARE(orv_thread_join(h), 0);
        // A handle is good for one join; the second has to report an error rather than wait or
        // crash.
        QVERIFY(orv_thread_join(h) != 0);
        QVERIFY(orv_thread_join(0xdeadbeef) != 0);
        QVERIFY(orv_thread_start(nullptr, nullptr, &h, 0) != 0);
    }

    void tls_blocks_are_per_thread_and_zeroed()
    {
        const int threads = 16;
        int slot = orv_tls_alloc(64);
        // Slots handed out by orv_tls_alloc lie above the fixed one, so the two kinds can't
        // collide.
        QVERIFY(slot > ORV_TLS_GI_SLOT);
        orvBarrier* barrier = orv_barrier_alloc(threads);
        std::vector<Tls_run> runs(threads);
        std::vector<std::uint64_t> handles(threads);
        for (int i = 0; i < threads; ++i) {
            // Each thread gets its own value, 1000 to 1015, so a block shared by mistake shows up.
            // ok starts as false and only the thread body can set it.
            runs[i] = {slot, 1000 + i, false, barrier};
            QCOMPARE(orv_thread_start(tls_body, &runs[i], &handles[i], 0), 0);
        }
        for (auto h : handles) QCOMPARE(orv_thread_join(h), 0);
        for (const auto& r : runs) QVERIFY(r.ok);
        orv_barrier_free(barrier);

        // A freed slot that is handed out again starts zeroed, even on a thread that used it.
        auto* mine = static_cast<int*>(orv_tls_get(slot));
        QVERIFY(mine);
        mine[0] = 99;
        orv_tls_free(slot);
        // Between free and the next alloc the slot number is invalid and the lookup gives null.
        QVERIFY(!orv_tls_get(slot));
        int again = orv_tls_alloc(64);
        // Getting the same number back is what makes the next check meaningful: this thread wrote
        // 99 under that number and must now read 0.
        QCOMPARE(again, slot);
        QCOMPARE(static_cast<int*>(orv_tls_get(again))[0], 0);
        orv_tls_free(again);
    }

    void fixed_tls_slot_768_is_reserved()
    {
        // Expects that nothing in this process has reserved the slot yet. The reservation made
        // next is not undone here, so a test added before this one must not reserve it.
        QVERIFY(!orv_tls_get(ORV_TLS_GI_SLOT));
        QCOMPARE(orv_tls_reserve(ORV_TLS_GI_SLOT, 256), 0);
        QVERIFY(orv_tls_get(ORV_TLS_GI_SLOT));
        QVERIFY(orv_tls_reserve(ORV_TLS_GI_SLOT, 512) != 0);  // another size
        // ORV_TLS_FIXED_SLOTS is the first number past the fixed range, so it can't be reserved,
        // while the allocations below must start from it.
        QVERIFY(orv_tls_reserve(ORV_TLS_FIXED_SLOTS, 16) != 0);  // not a fixed slot
        for (int i = 0; i < 8; ++i) QVERIFY(orv_tls_alloc(8) >= ORV_TLS_FIXED_SLOTS);
    }

    // Memory from the engine and from the C heap may be released by either side, so both must use
    // the same heap underneath. The aligned pair further down is kept apart.
    void memory_crosses_the_boundary_both_ways()
    {
        char* a = static_cast<char*>(orv_malloc(100));
        QVERIFY(a);
        std::memset(a, 1, 100);
        std::free(a);  // engine memory, freed by the C heap
        char* b = static_cast<char*>(std::malloc(100));
        b = static_cast<char*>(orv_realloc(b, 4000));
        QVERIFY(b);
        orv_free(b);   // C heap memory, freed by the engine
        for (int align : {4, 16, 64}) {
            // orv_malloc2 memory goes back through orv_free, but orv_malloc2_aligned memory
            // through orv_free_aligned. The size 37 is a multiple of none of the alignments.
            void* c = orv_malloc2(37, align);
            QVERIFY(c);
            QCOMPARE(reinterpret_cast<std::uintptr_t>(c) % static_cast<std::uintptr_t>(align), std::uintptr_t(0));
            orv_free(c);
            void* d = orv_malloc2_aligned(1000, align);
            QVERIFY(d);
            QCOMPARE(reinterpret_cast<std::uintptr_t>(d) % static_cast<std::uintptr_t>(align), std::uintptr_t(0));
            orv_free_aligned(d);
        }
        char* text = orv_string_dup("texture.png");
        QCOMPARE(QByteArray(text), QByteArray("texture.png"));
        std::free(text);
        QVERIFY(!orv_malloc(~std::uint64_t(0)));  // refused and reported, no crash
        // (2^63 - 1) × 16 does not fit in 64 bits, so the request has to be refused.
        QVERIFY(!orv_calloc(~std::uint64_t(0) / 2, 16));
    }

    void queue_hands_every_item_to_one_taker()
    {
        orvQueue* q = orv_queue_alloc();
        std::atomic<long> sum{0};
        Queue_run run{q, &sum};
        std::vector<std::uint64_t> handles(8);
        // The takers start while the queue is still empty, so they also exercise waiting for the
        // first item.
        for (auto& h : handles) QCOMPARE(orv_thread_start(queue_body, &run, &h, 0), 0);
        long expected = 0;
        // The numbers travel as pointer values and start at 1, because 0 would be null and end a
        // taker early.
        for (long i = 1; i <= 10000; ++i) {
            orv_queue_put(q, reinterpret_cast<void*>(i));
            expected += i;
        }
        // Closing comes after the last put. It lets the takers finish, but items still queued must
        // be handed out first.
        orv_queue_close(q);
        for (auto h : handles) QCOMPARE(orv_thread_join(h), 0);
        // The sum is 10000 × 10001 / 2 = 50005000; a single lost or repeated item would change it.
        QCOMPARE(sum.load(), expected);
        QVERIFY(!orv_queue_get(q));  // closed and empty: no wait
        orv_queue_free(q);
    }

    void scene_tasks_all_run_before_the_barrier_returns()
    {
        orvEngine* engine = orv_init(0);
        orvScene* scene = orv_engine_scene(engine);
        std::atomic<int> counter{0};
        // The scene is given pointers to these tasks, so the vector has its full size before the
        // first is added and stays alive past the barrier.
        std::vector<Count_task> tasks(500);
        for (auto& t : tasks) {
            t.counter = &counter;
            QCOMPARE(orv_add_thread_task(scene, &t), 0);
        }
        orv_thread_barrier(scene);
        QCOMPARE(counter.load(), 500);
        QCOMPARE(orv_exit(engine, 0), 0);
    }

    void semaphore_wait_times_out()
    {
        orvSemaphore* s = orv_semaphore_alloc(1);
        // The semaphore starts at 1, so this wait succeeds even with no time to spare. The next
        // finds 0 and gives up after 10 ms, until the post makes one more wait possible.
        QVERIFY(orv_semaphore_wait_ms(s, 0));
        QVERIFY(!orv_semaphore_wait_ms(s, 10));
        orv_semaphore_post(s);
        QVERIFY(orv_semaphore_wait_ms(s, 10));
        orv_semaphore_free(s);
    }

    void files_are_found_on_search_paths_with_either_slash()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QDir(dir.path()).mkpath("maps");
        QFile f(dir.filePath("maps/wood.png"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        orv_clear_paths();
        char out[2048];
        // With no search path set the file can't be found, so the later success must come from the
        // added path.
        QVERIFY(!orv_fpath("maps\\wood.png", out, sizeof(out)));
        orv_add_path(dir.path().toUtf8().constData());
        QCOMPARE(QByteArray(orv_get_path(0)), dir.path().toUtf8());
        QVERIFY(!orv_get_path(1));
        QVERIFY(orv_fpath("maps\\wood.png", out, sizeof(out)));
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link.
        QCOMPARE(QFileInfo(QString::fromUtf8(out)).canonicalFilePath(), QFileInfo(f).canonicalFilePath());
        // A result too long for the buffer counts as a failure, not as a shortened path.
        QVERIFY(!orv_fpath("maps/wood.png", out, 8));  // does not fit
        FILE* in = orv_fopen_path("maps\\wood.png", "rb");
        QVERIFY(in);
        orv_fclose(in);
        QVERIFY(!orv_fopen_path("maps/none.png", "rb"));

        char names[64];
        QCOMPARE(orv_directory_files(dir.filePath("maps").toUtf8().constData(), names, sizeof(names)), 1);
        QCOMPARE(QByteArray(names), QByteArray("wood.png"));
        // -1 marks a folder that can't be read, as distinct from a count of files.
        QCOMPARE(orv_directory_files("/no/such/folder", names, sizeof(names)), -1);
        // The path list outlives this test while the temporary folder does not, so the entry is
        // removed.
        orv_clear_paths();
    }

    void getenv_refuses_values_that_do_not_fit()
    {
        qputenv("PRISMEL_TEST_VALUE", "abcdef");
        char buffer[4096];
        QCOMPARE(QByteArray(orv_getenv("PRISMEL_TEST_VALUE", buffer, sizeof(buffer))), QByteArray("abcdef"));
        char tiny[4];
        // "abcdef" needs 7 bytes with its terminator and tiny has 4. The result is empty, not
        // "abc", and the same as for an unset variable below, so a caller can't tell these two
        // cases apart.
        QCOMPARE(QByteArray(orv_getenv("PRISMEL_TEST_VALUE", tiny, sizeof(tiny))), QByteArray());
        QCOMPARE(QByteArray(orv_getenv("PRISMEL_TEST_UNSET_VALUE", buffer, sizeof(buffer))), QByteArray());
    }
};

QTEST_APPLESS_MAIN(TestPlatform)
#include "test_platform.moc"
