// A material snapshot applied to the engine changes what the real-time renderer draws, and
// the original snapshot brings back the very same image: the start-up scene rendered for a
// fixed number of passes in a fresh frame buffer each time (the pass seeds repeat).
#include <QtTest>

#include <orv/orvrender.h>

#include "engine/orvRT_framebuffer.h"
#include "engine/orvRT_param_tree.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Keeps a copy of the accumulation when the wanted pass is finished.
struct Pass_probe {
    orvRT_framebuffer* fb = nullptr;
    int wanted = 0;
    std::mutex mutex;
    std::vector<float> kept;
    std::atomic<bool> done{false};

    // The frame buffer calls this while its threads run. It always returns false and copies at
    // most once: fetch_frame fails until a frame exists, other passes are passed over, and done
    // stops a second copy.
    static bool between(void* context, orvScene*, orvRay*, int, bool*)
    {
        auto* p = static_cast<Pass_probe*>(context);
        orvRT_frame frame;
        if (!p->fb->fetch_frame(&frame) || frame.pass != p->wanted || p->done.load()) return false;
        std::lock_guard<std::mutex> lock(p->mutex);
        // Three floats a pixel: for the 80 by 48 image below, 11520 values.
        p->kept.assign(p->fb->accumulation, p->fb->accumulation + 3 * p->fb->image_width * p->fb->image_height);
        // Set only after the copy is complete, so whoever sees done as true finds kept filled.
        p->done.store(true);
        return false;
    }
};

orvRT_param_entry* entry(orvRT_param_tree* t, const char* name)
{
    for (orvRT_param_entry& e : t->entries)
        if (!std::strcmp(e.name, name)) return &e;
    return nullptr;
}

// Needs two images of the same size, and not empty: b is read at a's indices and the sum is
// divided by a's size.
double mean_difference(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::fabs(double(a[i]) - double(b[i]));
    return sum / double(a.size());
}

}  // namespace

class TestSnapshotRender : public QObject {
    Q_OBJECT

    orvEngine* engine = nullptr;
    // Belongs to the engine's render and is fetched in initTestCase, so it is null until then and
    // is not freed separately.
    orvScene* scene = nullptr;

    // Plain passes over a small image; the result is the accumulation after `passes`.
    std::vector<float> renderFrame(int passes = 3)
    {
        orvOptions* o = orv_options_get(scene);
        o->width = 80;
        o->height = 48;
        o->thread_count = 4;
        orv_options_update(scene, o);
        // A new buffer for every call starts the accumulation and the pass count afresh, which
        // makes two calls comparable.
        orvRT_framebuffer fb(scene);
        Pass_probe probe;
        probe.fb = &fb;
        probe.wanted = passes;
        fb.between_frames = &Pass_probe::between;
        fb.between_frames_context = &probe;
        fb.set_interleaved(false);
        if (fb.start_threads(scene) != 0) return {};
        const bool finished = QTest::qWaitFor([&] { return probe.done.load(); }, 60000);
        // The threads are stopped on a timeout too, because they use fb and probe, which end with
        // this function. An empty result then tells the caller of the failure.
        fb.stop_threads(scene);
        if (!finished) return {};
        std::lock_guard<std::mutex> lock(probe.mutex);
        return probe.kept;
    }

private slots:
    void initTestCase()
    {
        engine = orv_init(0);
        QVERIFY(engine);
        // The search path has to be known before the scene is read and set up.
        orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
        orvRender* render = orv_get_render(engine);
        scene = render->scene();
        QVERIFY(render->read(PRISMEL_SOURCE_DIR "/res/startup.bip", nullptr));
        QVERIFY(render->setup());
        QVERIFY(render->initialise());
    }
    void cleanupTestCase() { QCOMPARE(orv_exit(engine, 0), 0); }

    void appliedSnapshotChangesTheFrameAndTheOriginalRestoresIt()
    {
        const std::vector<float> before = renderFrame();
        QVERIFY(!before.empty());
        // Without repeatable frames "restores exactly" would mean nothing.
        QCOMPARE(renderFrame(), before);

        orvMaterial* plastic = orv_material_find(scene, "White plastic", ORV_MATERIALS_ALL);
        QVERIFY(plastic);
        orvRT_param_tree* original = orvRT_build_shader_params(plastic, nullptr);
        QVERIFY(original);
        orvRT_param_tree* edited = orvRT_param_tree::clone(original);
        orvRT_param_entry* diffuse = entry(edited, "diffuse");
        QVERIFY(diffuse);
        float* c = diffuse->as<float>();
        // A strong red in place of the material's own colour, so the change stands well clear of
        // the threshold of 0.001 below.
        c[0] = 0.9f;
        c[1] = 0.05f;
        c[2] = 0.02f;

        orvRT_apply_shader_params(scene, edited, nullptr, nullptr, nullptr);
        const std::vector<float> changed = renderFrame();
        // mean_difference relies on equal sizes, and a timed-out render would give an empty image.
        QCOMPARE(changed.size(), before.size());
        const double difference = mean_difference(changed, before);
        qInfo("mean difference after the edit: %.5f", difference);
        QVERIFY(difference > 1e-3);

        orvRT_apply_shader_params(scene, original, nullptr, nullptr, nullptr);
        const std::vector<float> restored = renderFrame();
        QCOMPARE(restored.size(), before.size());
        // Compares the bytes with no tolerance, which the repeatability check at the start has
        // shown to be fair.
        QVERIFY(std::memcmp(restored.data(), before.data(), before.size() * sizeof(float)) == 0);

        orvRT_free_shader_params(edited);
        orvRT_free_shader_params(original);
    }
};

// Creates a core application without a GUI, which provides the event handling qWaitFor uses while
// it waits.
QTEST_GUILESS_MAIN(TestSnapshotRender)
#include "test_snapshot_render.moc"
