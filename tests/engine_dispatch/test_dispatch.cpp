// The command queue and its dispatcher on a real engine scene: every command code, the
// refreshes merged into one per dispatch, kept commands, the idle pause and the stop for
// scenes without geometry, the hierarchy move, the waits, the options copy and registration.
// The frame buffer, cameras, caustics, writers and parameter snapshots are other modules:
// small recording stand-ins take their place here.
#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <orv/orvrender.h>

#include "engine/orvRT_preferences.h"
#include "engine/orvRT_renderer.h"

namespace {

// The test's own time in seconds. The fixture installs test_clock as the renderer's clock, so
// deadlines and frame times follow the values a test assigns here and no test has to wait for real
// seconds to pass.
double test_now = 0.0;
double test_clock() { return test_now; }

// Records what the dispatcher asks of the frame buffer. The starting values are part of the tests:
// 64 x 48 is the size that the row "65 same resolution" posts again, and four threads is the limit
// that the row "77 too many threads" goes past with 5.
struct Frame final : orvRT_frame_target {
    int w = 64, h = 48, threads = 4, active = 4;
    bool interleaved = false, alpha_on = false, float_out = false, no_accumulation = false, stereo = false;
    int sepia_toggles = 0, reallocations = 0, display_tables = 0, reconversions = 0;
    // In the order x0, x1, y0, y1. It starts at -1 so that a written 0, as the row region's left
    // edge is, can be told from a region that was never set.
    int region[4] = {-1, -1, -1, -1};
    float separation = 0.0f;
    bool aborted = false;
    int width() const override { return w; }
    int height() const override { return h; }
    int thread_count() const override { return threads; }
    void set_active_threads(int count) override { active = count; }
    void set_interleaved(bool on) override { interleaved = on; }
    void toggle_sepia() override { ++sepia_toggles; }
    bool alpha() const override { return alpha_on; }
    void set_alpha(bool on) override { alpha_on = on; }
    void set_float_output(bool on) override { float_out = on; }
    void set_no_accumulation(bool on) override { no_accumulation = on; }
    // Takes over the size only; reallocate() is counted apart, so the resolution row can demand
    // both the new size and exactly one reallocation.
    void resize(int width, int height) override { w = width; h = height; }
    void reallocate() override { ++reallocations; }
    void set_region(int x0, int x1, int y0, int y1) override
    {
        region[0] = x0; region[1] = x1; region[2] = y0; region[3] = y1;
    }
    void set_stereo(bool on) override { stereo = on; }
    void set_eye_separation(float s) override { separation = s; }
    void build_display_table(float, float) override { ++display_tables; }
    void reconvert(int) override { ++reconversions; }
    // Reading the flag also clears it: one abort_pass() is reported to one caller, and an aborted
    // pass restarts the image once instead of at each later dispatch.
    bool take_abort_pass() override { bool a = aborted; aborted = false; return a; }
    void abort_pass() override { aborted = true; }
    // Starts no thread. The test body runs the dispatches itself, or makes its own thread and
    // announces it with threads_started().
    int start_threads(orvScene*) override { return 0; }
};

// Keeps the camera calls as texts in the order they came, so that a row can check the first one
// (the command's own work) and the last one (the update that closes the dispatch).
struct Cameras final : orvRT_camera_target {
    std::vector<std::string> calls;
    void set_active(const PCameraRecord*) override { calls.push_back("set_active"); }
    void set(const char* name, const PCameraRecord*, int) override { calls.push_back(std::string("set ") + name); }
    bool use(const char* name) override { calls.push_back(std::string("use ") + name); return true; }
    bool has_own_environment(const char*) override { return false; }
    void remove(const char* name) override { calls.push_back(std::string("remove ") + name); }
    void set_environment(const char* name, bool own) override
    {
        calls.push_back(std::string("environment ") + name + (own ? " own" : " shared"));
    }
    void update() override { calls.push_back("update"); }
    void resize(int, int) override { calls.push_back("resize"); }
    bool restore_last_active() override { return true; }
    // Empty because the camera rows pass no record: row 1 posts a bare command and rows 2 to 5
    // fill in a name only.
    void free_record(PCameraRecord*) override {}
};

// A photon tracer reduced to a flag: start() sets it and request_stop() clears it at once. Tests
// set is_running by hand when a command needs a tracer that already runs, as the map swaps do.
struct Caustics final : orvRT_caustics_target {
    bool is_running = false;
    int swaps = 0, resets = 0, starts = 0, clears = 0, batch = -1;
    bool visualise = false;
    // Starts at a value that neither illumination mode writes, so the 0 of mode 1 and the -1 of
    // mode 2 are both seen as changes.
    int min_bounce = 99;
    bool running() const override { return is_running; }
    void start(bool) override { is_running = true; ++starts; }
    void request_stop() override { is_running = false; }
    void reset() override { ++resets; }
    // Counted here, while exchange_maps() goes into the call list. Keeping the two apart lets
    // causticsHelpers tell the swap of a running tracer from the exchange that follows
    // prepare_final().
    void swap_maps() override { ++swaps; }
    void set_batch_count(int count) override { batch = count; }
    void set_visualise(bool on) override { visualise = on; }
    void clear_maps() override { ++clears; }
    void set_min_bounce_level(int level) override { min_bounce = level; }
    std::vector<std::string> calls;
    void prepare_final() override { calls.push_back("prepare_final"); }
    void finish_batch() override { calls.push_back("finish_batch"); }
    void exchange_maps() override { calls.push_back("exchange_maps"); }
};

struct Writers final : orvRT_scene_writers {
    // What each of the three writers returns. A row sets it before the dispatch to play a failed
    // save; 0 stands for success.
    int result = 0;
    std::vector<std::string> calls;
    int save_scene_file(orvScene*, const char* path) override { calls.push_back(std::string("save ") + path); return result; }
    int export_obj(orvScene*, const char* path) override { calls.push_back(std::string("obj ") + path); return result; }
    std::function<void()> while_writing;  // what another thread does meanwhile
    int write_job_file(orvScene*, const char* path, bool background) override
    {
        calls.push_back(std::string(background ? "background " : "queue ") + path);
        // The hook runs after the call is logged and before the writer returns, in the middle of
        // the command and on the dispatching thread. A change made meanwhile therefore falls at
        // the same point in each run, without a race.
        if (while_writing) while_writing();
        return result;
    }
};

// The pointers handed in are never read. That is why rows may pass the command itself as the list
// or tree: it only has to be some non-null address.
struct Params final : orvRT_param_target {
    std::vector<std::string> calls;
    // The ORV_RT_TREE_ bits apply_tree reports back. Row 23 sets them to make the dispatcher
    // believe that the tree made a light and replaced one.
    int tree_result = 0;
    void apply_list(orvRT_param_list*) override { calls.push_back("apply list"); }
    void free_list(orvRT_param_list*) override { calls.push_back("free list"); }
    int apply_tree(orvRT_param_tree*) override { calls.push_back("apply tree"); return tree_result; }
    void free_tree(orvRT_param_tree*) override { calls.push_back("free tree"); }
};

// The environment shader has to be the first #define: the camera refers to it as #1, and
// scene_text() counts the material shaders from #2. Another definition put in here would shift
// those numbers.
const char* const SCENE_HEAD = R"(//---orvane:tvo:6---
// Prismel Scene File - 4.0
#define shader "Env" "orv_environment" {
  "image" text "Studio 2k.hdr"
}
camera "last_active" {
  "position" vec 0 1 5
  "direction" vec 0 0 -1
  "up" vec 0 1 0
  "fov" float 0.8
  "reflection map" ref #1
}
)";

// Builds the scene the tests share. Without geometry it is the head alone, a camera and its
// environment. With geometry, the group "Many" holds ten one-triangle objects O0 to O9, and the
// empty group "Target" waits for the moves.
std::string scene_text(bool geometry)
{
    std::string text = SCENE_HEAD;
    if (!geometry) return text;
    const char* materials[] = {"Red", "Reddish", "Blue"};
    text += "group \"Many\" 1 {\n";
    for (int i = 0; i < 10; ++i) {
        text += "  object \"O" + std::to_string(i) + "\" 0 {\n"
                "    geometry \"triangles\" {\n"
                "      \"vertices\" float[] 9 [ 0 0 0 1 0 0 0 1 0 ]\n"
                "      \"triangles\" int[] 3 [ 0 1 2 ]\n"
                "    }\n";
        // Only the first three objects define a material: O0 has Red, O1 has Reddish and O2 has
        // Blue. Red is also the beginning of Reddish, which the rows that mark by name depend on.
        if (i < 3) {
            // Shader numbers follow the order of definition. The environment took #1, so object i
            // refers to 2 + i: O0 to #2, O1 to #3, O2 to #4.
            text += std::string("    #define material \"") + materials[i] + "\" 1 {\n"
                    "      #define shader \"\" \"orv_plastic\" {\n"
                    "        \"diffuse\" rgb 0.8 0.1 0.1\n"
                    "      }\n"
                    "      shader #" + std::to_string(2 + i) + "\n"
                    "    }\n";
        }
        text += "  }\n";
    }
    // Target carries a quarter turn about z and a shift by (3, 0, -2). A node moved into it lands
    // in a different coordinate system, so its local matrix has to change for its world placement
    // to stay.
    text += "}\n"
            "group \"Target\" 1 {\n"
            "  module \"group_local_transform\" {\n"
            "    matrix 0 1 0 0 -1 0 0 0 0 0 1 0 3 0 -2 1\n"
            "  }\n"
            "}\n";
    return text;
}

// Searches depth first and compares a group's own name before its members, so the first match in
// tree order wins. It returns the item rather than the group or object because the tests need its
// id and owner. A null group or an unknown name gives null.
orvGroup_item* find_item(orvGroup* group, const char* name)
{
    for (orvGroup_item* i = group ? group->items : nullptr; i; i = i->next) {
        if (orvGroup* g = i->group()) {
            if (g->name && std::strcmp(g->name, name) == 0) return i;
            if (orvGroup_item* found = find_item(g, name)) return found;
        } else if (orvObject* o = i->object()) {
            if (o->name && std::strcmp(o->name, name) == 0) return i;
        }
    }
    return nullptr;
}

// Compares all sixteen elements with an absolute tolerance of 1e-9. Matrices that went through a
// rotation and an inverse differ in their last digits, so an exact comparison would fail on equal
// placements.
bool near(const orvMatrix& a, const orvMatrix& b)
{
    for (int k = 0; k < 16; ++k)
        if (std::fabs(a.m[k] - b.m[k]) > 1e-9) return false;
    return true;
}

// One engine, its scene and a renderer wired to the recorders above. The members are declared in
// the order they depend on each other: scene is initialised from engine. A test must check parsed
// and r before it uses the rest, since the constructor reports failure only through them.
struct Fixture {
    orvEngine* engine = orv_init(0);
    orvScene* scene = orv_engine_scene(engine);
    orvRT_preferences preferences;
    orvRT_renderer* r = nullptr;
    Frame frame;
    Cameras cameras;
    Caustics caustics;
    Writers writers;
    Params params;
    // Handed to each dispatch() and kept from one to the next, so a test sees whether a later
    // dispatch ended an earlier pause.
    bool paused = false;
    bool parsed = false;

    explicit Fixture(bool geometry = true)
    {
        // The text has to be parsed, the live API finished and the world matrices computed before
        // the renderer is made, which then finds a complete scene.
        std::string text = scene_text(geometry);
        parsed = orv_scene_text_parse_buffer(scene, "dispatch.bip", text.data(), text.size(),
                                             orv_scene_api_live(scene));
        orv_scene_api_live(scene)->finish();
        orv_scene_hierarchy_update_locations(scene);
        // The 4 and the 1 come back in the options record's version word as (4 << 24) + (1 << 12),
        // which beginCopiesOptions checks.
        r = create_renderer(scene, &preferences, 4, 1, 0);
        // Leaves the remaining wiring undone; r stays null and the test stops at its first
        // QVERIFY.
        if (!r) return;
        // From here on the renderer reads test_now. The recorders belong to the fixture: the
        // renderer gets their addresses, and they live until the destructor's body, which destroys
        // the renderer, has finished.
        r->clock = test_clock;
        r->frame_buffer = &frame;
        r->cameras = &cameras;
        r->caustics = &caustics;
        r->writers = &writers;
        r->params = &params;
    }
    ~Fixture()
    {
        // The frame is a member of this fixture and ends with it, so the renderer lets go of it
        // first.
        if (r) r->frame_buffer = nullptr;
        // The renderer goes before the engine whose scene it works on. r is null here when
        // creation failed or when a test has already destroyed the renderer itself.
        destroy(r);
        orv_exit(engine, 0);
    }

    // Looks the name up in the hierarchy on each call, so the answer also holds after a command
    // has moved or removed nodes. Null when no item has the name.
    orvObject* object(const char* name)
    {
        orvGroup_item* i = find_item(orv_scene_hierarchy_get(scene), name);
        return i ? i->object() : nullptr;
    }
    orvGroup* group(const char* name)
    {
        orvGroup_item* i = find_item(orv_scene_hierarchy_get(scene), name);
        return i ? i->group() : nullptr;
    }
    // Compares the whole name, unlike the commands that mark materials by name, so "Red" never
    // returns Reddish here.
    orvMaterial* material(const char* name)
    {
        for (int i = 0, n = orv_number_of_materials(scene); i < n; ++i)
            if (orvMaterial* m = orv_material_from_index(scene, i); m && m->name && std::strcmp(m->name, name) == 0)
                return m;
        return nullptr;
    }
    // The engine's own options (image size, trace levels, flags). r->options is another record
    // with the render settings, and several commands have to write both.
    orvOptions* options() { return static_cast<orvOptions*>(orv_info(scene, ORV_INFO_OPTIONS)); }

    // The payload is filled before the command is queued, because another thread's dispatch may
    // take the command as soon as it is in the list. For the same reason, fill may capture locals
    // by reference: it has finished when post() returns.
    orvRT_command* post(int code, const std::function<void(orvRT_command*)>& fill = {})
    {
        orvRT_command* c = orvRT_command_alloc();
        c->code = code;
        if (fill) fill(c);
        r->post(c);
        return c;
    }
    // Returns whether the image has to start again. The pass number matters only to the tests of
    // the quiet swap and of the stop without geometry; the others run at pass 0.
    bool dispatch(int pass = 0) { return r->dispatch(scene, nullptr, pass, &paused); }
};

// ---- the table of command codes ----

struct Row {
    const char* name;
    int code;
    // Puts the scene in its starting state and writes the payload. It is called without a check,
    // so a row with nothing to prepare passes the empty lambda "none"; check, in contrast, may be
    // left empty.
    std::function<void(Fixture&, orvRT_command*)> fill;
    // What dispatch() has to return: whether this command makes the accumulated image invalid.
    bool restart;
    int modified;   // the flag after the dispatch, which starts at 0
    std::function<void(Fixture&)> check;
};

// These helpers view one payload as different types. A row has to fill the type that the handler
// of its command code reads.
orvRT_payload_values& values(orvRT_command* c) { return c->as<orvRT_payload_values>(); }
orvRT_payload_text& text(orvRT_command* c) { return c->as<orvRT_payload_text>(); }
orvRT_payload_pointers& pointers(orvRT_command* c) { return c->as<orvRT_payload_pointers>(); }
orvRT_payload_transform& transform(orvRT_command* c) { return c->as<orvRT_payload_transform>(); }
void set_text(orvRT_command* c, const char* t) { text(c).text = orvRT_command_text(t); }

// Relies on a new orvMatrix being the identity, so that translate() alone gives the pure shift.
orvMatrix translation(double x, double y, double z)
{
    orvMatrix m;
    m.translate(x, y, z);
    return m;
}
// Copies the whole element array as bytes; out needs room for all sixteen elements.
void set_matrix(double* out, const orvMatrix& m) { std::memcpy(out, m.m, sizeof m.m); }

// Has static storage because the payload keeps its address after fill has returned. The rows that
// use it set it back to 0 first, so a 1 can only come from their own command.
std::atomic<int> acknowledgement{0};
int callback_runs = 0;
// The result 0 tells the dispatcher that the callback is finished; a non-zero result would keep it
// queued for the next dispatch.
int count_callback(void*) { ++callback_runs; return 0; }

// What the scene's environment shader reports about itself.
orvEnvironment_state* environment(Fixture& f)
{
    // Asks the shader on the scene's camera. Null comes back when there is no camera, no
    // environment or no answer. The rows use the result without a check because the shared scene
    // head has both a camera and its environment.
    orvCamera* camera = orv_camera_get(f.scene);
    orvEnvironment_state* state = nullptr;
    if (!camera || !camera->environment ||
        !orv_call_info_shader(nullptr, camera->environment, ORV_ENV_STATE, &state))
        return nullptr;
    return state;
}

// QFAIL returns from the function it stands in, which here is the row's check lambda and not the
// test. everyCommand() therefore has to ask currentTestFailed() afterwards. The do/while makes the
// macro one statement, so it also works as the body of a loop.
#define CHECK(cond) do { if (!(cond)) { QFAIL(#cond); } } while (0)

// One row for each case: name, code, preparation, expected restart, expected modified flag and a
// closer look. The table is built twice, for the data and for the run, and only an index passes
// between them, so both calls have to give the same rows in the same order.
std::vector<Row> rows()
{
    std::vector<Row> t;
    auto none = [](Fixture&, orvRT_command*) {};
    // Choosing the active view restarts the image but does not count as a change of the scene. The
    // update comes last, after the command's own call.
    t.push_back({"1 set active camera", 1, none, true, 0, [](Fixture& f) {
        CHECK(f.cameras.calls.at(0) == "set_active");
        CHECK(f.cameras.calls.back() == "update");
    }});
    t.push_back({"2 set camera", 2, [](Fixture&, orvRT_command* c) { set_text(c, "Side"); }, true, 0,
                 [](Fixture& f) { CHECK(f.cameras.calls.at(0) == "set Side"); }});
    // Using a stored camera marks the scene as modified, while setting one in row 2 does not.
    t.push_back({"3 use camera", 3, [](Fixture&, orvRT_command* c) { set_text(c, "Side"); }, true, 1,
                 [](Fixture& f) { CHECK(f.cameras.calls.at(0) == "use Side"); }});
    t.push_back({"4 remove camera", 4, [](Fixture&, orvRT_command* c) { set_text(c, "Side"); }, true, 1,
                 [](Fixture& f) { CHECK(f.cameras.calls.at(0) == "remove Side"); }});
    // The flag decides between an environment of the camera's own and the shared one. It is stored
    // without restarting the image.
    t.push_back({"5 camera environment", 5, [](Fixture&, orvRT_command* c) { set_text(c, "Side"); text(c).flag = 1; },
                 false, 1, [](Fixture& f) { CHECK(f.cameras.calls.at(0) == "environment Side own"); }});
    // A display effect leaves the collected samples valid: one new display table and one
    // reconversion take the place of a restart.
    t.push_back({"6 sepia", 6, none, false, 0, [](Fixture& f) {
        CHECK(f.r->sepia == 1 && f.frame.sepia_toggles == 1);
        CHECK(f.frame.display_tables == 1 && f.frame.reconversions == 1);
    }});
    // The command only raises the request and the hold. Parking itself is done by the render loop
    // after its dispatch, as parkWaitsForTheLoop plays it.
    t.push_back({"7 park", 7, none, false, 0, [](Fixture& f) { CHECK(f.r->park_request == 1 && f.r->hold == 1); }});
    // A background render shares its writer with command 9 but also pauses the live view. The
    // pause has to show in the caller's flag as well as in the renderer's fields, and the long
    // operation has to be over when the dispatch ends.
    t.push_back({"8 background render", 8, [](Fixture&, orvRT_command* c) { set_text(c, "/tmp/job.bip"); }, false, 0,
                 [](Fixture& f) {
                     CHECK(f.writers.calls.at(0) == "background /tmp/job.bip");
                     CHECK(f.paused && f.r->paused == 1 && f.r->pause_requested == 1);
                     CHECK(f.r->long_operation == 0);
                 }});
    // The same hand-over without the pause: queueing a job leaves the live view running.
    t.push_back({"9 queue render", 9, [](Fixture&, orvRT_command* c) { set_text(c, "/tmp/q.bip"); }, false, 0,
                 [](Fixture& f) {
                     CHECK(f.writers.calls.at(0) == "queue /tmp/q.bip");
                     CHECK(!f.paused && f.r->long_operation == 0);
                 }});
    // The flag is raised first, so the expected 0 proves that a written file clears it instead of
    // merely leaving it alone.
    t.push_back({"10 save written", 10, [](Fixture& f, orvRT_command* c) { set_text(c, "/tmp/s.bip"); f.r->modified = 1; },
                 false, 0, [](Fixture& f) { CHECK(f.writers.calls.at(0) == "save /tmp/s.bip"); }});
    // A failed save ends with the flag at 1 although it started at 0: the scene is still reported
    // as unsaved. The long operation ends on this path too.
    t.push_back({"10 save failed", 10, [](Fixture& f, orvRT_command* c) {
                     set_text(c, "/tmp/s.bip");
                     f.writers.result = ORV_ERR_FAILED;
                 }, false, 1, [](Fixture& f) { CHECK(f.r->long_operation == 0); }});
    // A successful export clears the modified flag just as a save does.
    t.push_back({"11 export", 11, [](Fixture& f, orvRT_command* c) { set_text(c, "/tmp/e.obj"); f.r->modified = 1; },
                 false, 0, [](Fixture& f) { CHECK(f.writers.calls.at(0) == "obj /tmp/e.obj"); }});
    // The long operation is marked as running beforehand, as a caller does who waits for the
    // clear. The command has to end it, or later work would stay refused.
    t.push_back({"12 clear scene", 12, [](Fixture& f, orvRT_command*) { f.r->long_operation = 1; }, true, 1,
                 [](Fixture& f) {
                     CHECK(!orv_scene_has_geometry(f.scene));
                     CHECK(f.r->long_operation == 0);
                     CHECK(f.cameras.calls.back() == "update");
                 }});
    // The command's own address serves as the list pointer; Params only records that it was
    // called.
    t.push_back({"13 apply module params", 13, [](Fixture&, orvRT_command* c) { pointers(c).first = c; }, true, 1,
                 [](Fixture& f) { CHECK(f.params.calls.at(0) == "apply list"); }});
    // Handing a list back changes nothing visible, so there is no restart, although the command
    // still counts as a change.
    t.push_back({"14 free module params", 14, [](Fixture&, orvRT_command* c) { pointers(c).first = c; }, false, 1,
                 [](Fixture& f) { CHECK(f.params.calls.at(0) == "free list"); }});
    // O0 starts with Red. Giving it Blue has to change the object and also record the pair
    // Red>Blue, which lets the replacement be repeated by name.
    t.push_back({"15 assign material", 15, [](Fixture& f, orvRT_command* c) {
                     pointers(c).first = f.object("O0");
                     pointers(c).second = f.material("Blue");
                 }, true, 1, [](Fixture& f) {
                     CHECK(f.object("O0")->material == f.material("Blue"));
                     CHECK(f.r->mappings.count() == 1 && !std::strcmp(f.r->mappings.sources.names[0], "Red") &&
                           !std::strcmp(f.r->mappings.targets.names[0], "Blue"));
                 }});
    // Mask 12 covers the two mark bits, 4 and 8. Command 16 sets only bit 4 and command 17 sets
    // both.
    t.push_back({"16 mark material", 16, [](Fixture& f, orvRT_command* c) { pointers(c).first = f.material("Red"); },
                 true, 1, [](Fixture& f) { CHECK((f.material("Red")->flags & 12) == 4); }});
    t.push_back({"17 mark material both", 17, [](Fixture& f, orvRT_command* c) { pointers(c).first = f.material("Red"); },
                 true, 1, [](Fixture& f) { CHECK((f.material("Red")->flags & 12) == 12); }});
    // Both bits are set first. Clearing only bit 4 has to leave 8; command 19 in the next row
    // clears both and leaves 0.
    t.push_back({"18 unmark material", 18, [](Fixture& f, orvRT_command* c) {
                     f.material("Red")->flags |= 12;
                     pointers(c).first = f.material("Red");
                 }, true, 1, [](Fixture& f) { CHECK((f.material("Red")->flags & 12) == 8); }});
    t.push_back({"19 unmark material both", 19, [](Fixture& f, orvRT_command* c) {
                     f.material("Red")->flags |= 12;
                     pointers(c).first = f.material("Red");
                 }, true, 1, [](Fixture& f) { CHECK((f.material("Red")->flags & 12) == 0); }});
    // The star stands for any ending: "Red*" matches Red and Reddish but not Blue.
    t.push_back({"20 mark by name with star", 20, [](Fixture&, orvRT_command* c) { set_text(c, "Red*"); }, true, 1,
                 [](Fixture& f) {
                     CHECK(f.material("Red")->flags & 4);
                     CHECK(f.material("Reddish")->flags & 4);
                     CHECK(!(f.material("Blue")->flags & 4));
                 }});
    // The name counts as a beginning even without the star, so plain "Red" also marks Reddish.
    t.push_back({"20 mark by name without star", 20, [](Fixture&, orvRT_command* c) { set_text(c, "Red"); }, true, 1,
                 [](Fixture& f) { CHECK((f.material("Red")->flags & 4) && (f.material("Reddish")->flags & 4)); }});
    // When nothing matches, the image is not restarted, yet the command still sets the modified
    // flag.
    t.push_back({"20 mark by name, no match", 20, [](Fixture&, orvRT_command* c) { set_text(c, "Green"); }, false, 1,
                 [](Fixture& f) { CHECK(!(f.material("Red")->flags & 4)); }});
    // "Redd*" matches Reddish, whose bit is set beforehand so that there is something to clear.
    t.push_back({"21 unmark by name", 21, [](Fixture& f, orvRT_command* c) {
                     f.material("Reddish")->flags |= 4;
                     set_text(c, "Redd*");
                 }, true, 1, [](Fixture& f) { CHECK(!(f.material("Reddish")->flags & 4)); }});
    // Codes without a handler, such as 22 here and 99 in the next row, are taken from the queue
    // and forgotten: no restart, no update and no modified flag.
    t.push_back({"22 dropped", 22, none, false, 0, [](Fixture& f) { CHECK(f.r->stats.render_updates == 0); }});
    t.push_back({"99 dropped", 99, none, false, 0, [](Fixture& f) { CHECK(f.r->stats.render_updates == 0); }});
    // A tree that makes or replaces a light needs more than a parameter change: the countdown is
    // set to 10 and the scene content is updated.
    t.push_back({"23 material shader making a light", 23, [](Fixture& f, orvRT_command* c) {
                     pointers(c).first = c;
                     f.params.tree_result = ORV_RT_TREE_MADE_LIGHT | ORV_RT_TREE_REPLACED_LIGHT;
                 }, true, 1, [](Fixture& f) {
                     CHECK(f.params.calls.at(0) == "apply tree");
                     CHECK(f.r->countdown == 10);
                     CHECK(f.r->stats.last_render_update == ORV_UPDATE_CONTENT);
                 }});
    t.push_back({"24 free material params", 24, [](Fixture&, orvRT_command* c) { pointers(c).first = c; }, false, 1,
                 [](Fixture& f) { CHECK(f.params.calls.at(0) == "free tree"); }});
    t.push_back({"25 fast updates", 25, [](Fixture&, orvRT_command* c) { values(c).byte = 1; }, false, 0,
                 [](Fixture& f) { CHECK(f.frame.interleaved && f.r->fast_updates == 1); }});
    // 26 and 27 move the group alike; they differ in the illumination, which only 26 starts anew.
    // The check captures code by value because it runs long after this loop has ended.
    for (int code : {26, 27})
        t.push_back({code == 26 ? "26 group transform" : "27 group transform fast", code, [](Fixture& f, orvRT_command* c) {
                         set_matrix(transform(c).first, translation(0, 0, 5));
                         transform(c).target = f.group("Many");
                     }, true, 1, [code](Fixture& f) {
                         CHECK(near(f.group("Many")->local, translation(0, 0, 5)));
                         CHECK(f.r->stats.last_render_update == ORV_UPDATE_CONTENT);
                         CHECK((f.r->stats.illum_reinits == 1) == (code == 26));
                     }});
    // Both matrices of the payload are given. After the command the object's additional transform
    // has to be present and the identity, so that nothing is applied on top of the new placement.
    for (int code : {28, 29})
        t.push_back({code == 28 ? "28 object transform" : "29 object transform fast", code, [](Fixture& f, orvRT_command* c) {
                         // "Many" sits at the origin: the world matrix is the local one.
                         set_matrix(transform(c).first, translation(1, 0, 0));
                         set_matrix(transform(c).second, translation(1, 0, 0));
                         transform(c).target = f.object("O1");
                     }, true, 1, [](Fixture& f) {
                         orvObject* o = f.object("O1");
                         CHECK(near(o->transform.local, translation(1, 0, 0)));
                         CHECK(near(o->transform.world, translation(1, 0, 0)));
                         CHECK(o->transform.has_additional && o->transform.additional.is_identity());
                         CHECK(f.r->stats.last_render_update == ORV_UPDATE_CONTENT);
                     }});
    // The payload is multiplied onto the present world matrix instead of replacing it: a shift by
    // (1, 0, 0) followed by (0, 1, 0) gives (1, 1, 0). The image restarts but no scene update is
    // counted.
    for (int code : {30, 31})
        t.push_back({code == 30 ? "30 multiply transform" : "31 multiply transform fast", code, [](Fixture& f, orvRT_command* c) {
                         f.object("O2")->transform.world = translation(1, 0, 0);
                         set_matrix(transform(c).first, translation(0, 1, 0));
                         transform(c).target = f.object("O2");
                     }, true, 1, [](Fixture& f) {
                         CHECK(near(f.object("O2")->transform.world, translation(1, 1, 0)));
                         CHECK(f.r->stats.render_updates == 0);
                     }});
    // before and after describe only the hidden and deleted bits, as they are before the command
    // and as they have to be afterwards.
    struct Flag { const char* name; int code; int before; int after; };
    for (Flag fl : {Flag{"32 hide", 32, 0, ORV_OBJECT_HIDDEN}, Flag{"33 show", 33, ORV_OBJECT_HIDDEN, 0},
                    Flag{"34 remove", 34, 0, ORV_OBJECT_DELETED}, Flag{"35 restore", 35, ORV_OBJECT_DELETED, 0}})
        t.push_back({fl.name, fl.code, [fl](Fixture& f, orvRT_command* c) {
                         // Clears just these two bits before setting the start value, so the
                         // object's other flags stay as the scene made them.
                         f.object("O3")->flags = (f.object("O3")->flags & ~(ORV_OBJECT_HIDDEN | ORV_OBJECT_DELETED)) | fl.before;
                         pointers(c).first = f.object("O3");
                     }, true, 1, [fl](Fixture& f) {
                         CHECK((f.object("O3")->flags & (ORV_OBJECT_HIDDEN | ORV_OBJECT_DELETED)) == fl.after);
                         CHECK(f.r->stats.last_render_update == ORV_UPDATE_CONTENT);
                     }});
    // The payload names no object. The command still reports a restart and a change, but none of
    // the ten objects may be hidden by it.
    t.push_back({"32 hide, no object", 32, none, true, 1, [](Fixture& f) {
                     for (int i = 0; i < 10; ++i)
                         CHECK(!(f.object(("O" + std::to_string(i)).c_str())->flags & ORV_OBJECT_HIDDEN));
                 }});
    // Has no closer check: the row fixes only the restart, the modified flag and that the command
    // leaves the queue.
    t.push_back({"36 object value", 36, [](Fixture& f, orvRT_command* c) {
                     auto& ov = c->as<orvRT_payload_object_value>();
                     ov.object = f.object("O4");
                     ov.key = 3;
                     ov.value = 0.5f;
                 }, true, 1, {}});
    t.push_back({"37 backplate", 37, [](Fixture&, orvRT_command* c) { set_text(c, "plate.png"); }, true, 1,
                 [](Fixture& f) { CHECK(f.r->backplate_visible == 1 && f.r->backplate_path == nullptr); }});
    // Turned on first so that hiding has an effect; the renderer's field and the shader's state
    // have to agree afterwards.
    t.push_back({"38 hide backplate", 38, [](Fixture& f, orvRT_command*) { f.r->backplate_visible = 1; }, true, 1,
                 [](Fixture& f) { CHECK(f.r->backplate_visible == 0 && environment(f)->backplate_visible == 0); }});
    t.push_back({"39 clear backplate", 39, none, true, 0, [](Fixture& f) { CHECK(f.r->stats.illum_reinits == 1); }});
    // The view starts without a backplate, so 1 is a change and restarts the image. The next row
    // posts the 0 that already holds: no restart, but the modified flag is raised all the same.
    t.push_back({"40 backplate visible, changed", 40, [](Fixture&, orvRT_command* c) { values(c).byte = 1; }, true, 1,
                 [](Fixture& f) { CHECK(f.r->backplate_visible == 1 && environment(f)->backplate_visible == 1); }});
    t.push_back({"40 backplate visible, same", 40, [](Fixture&, orvRT_command* c) { values(c).byte = 0; }, false, 1, {}});
    t.push_back({"41 adjust backplate", 41, [](Fixture&, orvRT_command* c) { values(c).real[0] = 2.2f; values(c).real[1] = 1.5f; },
                 true, 1, {}});
    t.push_back({"42 environment image", 42, [](Fixture&, orvRT_command* c) { set_text(c, "sky.hdr"); }, true, 1,
                 [](Fixture& f) { CHECK(f.r->stats.illum_reinits == 1); }});
    // A preview turns the picture without storing the matrix in the renderer, which stays at the
    // identity. Command 44 in the next row stores it there and in the shader.
    t.push_back({"43 environment preview", 43, [](Fixture&, orvRT_command* c) { set_matrix(transform(c).first, translation(1, 0, 0)); },
                 true, 1, [](Fixture& f) { CHECK(f.r->matrix.is_identity()); }});
    t.push_back({"44 environment transform", 44, [](Fixture&, orvRT_command* c) { set_matrix(transform(c).first, translation(1, 0, 0)); },
                 true, 1, [](Fixture& f) {
                     CHECK(near(f.r->matrix, translation(1, 0, 0)));
                     CHECK(near(*environment(f)->matrix, translation(1, 0, 0)));
                 }});
    // The renderer and the shader are both moved away from the identity first. Otherwise the check
    // would pass without the reset having done anything.
    t.push_back({"45 reset rotation", 45, [](Fixture& f, orvRT_command*) {
                     f.r->matrix = translation(4, 0, 0);
                     orvMatrix turned = translation(4, 0, 0);
                     orv_call_info_shader(nullptr, orv_camera_get(f.scene)->environment, ORV_ENV_ROTATION, &turned);
                 }, true, 1, [](Fixture& f) { CHECK(f.r->matrix.is_identity() && environment(f)->matrix->is_identity()); }});
    // Brightness travels in the second real of the payload; gamma, shadow quality and ground size
    // use the first.
    t.push_back({"46 environment brightness", 46, [](Fixture&, orvRT_command* c) { values(c).real[1] = 3.0f; }, true, 1,
                 [](Fixture& f) { CHECK(f.r->environment_brightness == 3.0f && environment(f)->brightness == 3.0f); }});
    // The payload is empty here: the sender writes the renderer's field and the command passes it
    // on to the shader. Rows 50, 51, 55, 56, 57, 59, 60 and 62 work the same way.
    t.push_back({"47 environment size", 47, [](Fixture& f, orvRT_command*) { f.r->environment_size = 12.0f; }, true, 1,
                 [](Fixture& f) { CHECK(environment(f)->size == 12.0f); }});
    t.push_back({"48 environment gamma", 48, [](Fixture&, orvRT_command* c) { values(c).real[0] = 2.2f; }, true, 1,
                 [](Fixture& f) { CHECK(f.r->environment_gamma == 2.2f && environment(f)->gamma == 2.2f); }});
    // Not a number is refused as a gamma, so nothing restarts; the command as such still sets the
    // modified flag.
    t.push_back({"48 environment gamma NaN", 48, [](Fixture&, orvRT_command* c) { values(c).real[0] = std::nanf(""); },
                 false, 1, {}});
    t.push_back({"49 environment visible", 49, [](Fixture&, orvRT_command* c) { values(c).byte = 0; }, true, 1,
                 [](Fixture& f) { CHECK(f.r->environment_visible == 0 && environment(f)->env_visible == 0); }});
    t.push_back({"50 environment height", 50, [](Fixture& f, orvRT_command*) { f.r->environment_height = 0.25f; }, true, 1,
                 [](Fixture& f) { CHECK(environment(f)->height == 0.25f); }});
    t.push_back({"51 environment flag", 51, [](Fixture& f, orvRT_command*) { f.r->environment_flag = 1; }, true, 1,
                 [](Fixture& f) { CHECK(environment(f)->flag == 1); }});
    t.push_back({"52 reload environment", 52, none, true, 0, [](Fixture& f) { CHECK(f.r->stats.illum_reinits == 1); }});
    t.push_back({"53 refresh environment", 53, none, true, 0, [](Fixture& f) { CHECK(f.r->stats.illum_reinits == 1); }});
    // Shadow quality has a lower bound of 0.5: 0.2 is raised to it in the renderer and in the
    // shader. The 2.0 of the next row lies above and is kept.
    t.push_back({"54 shadow quality 0.2", 54, [](Fixture&, orvRT_command* c) { values(c).real[0] = 0.2f; }, true, 1,
                 [](Fixture& f) { CHECK(f.r->shadow_quality == 0.5f && environment(f)->shadow_quality == 0.5f); }});
    t.push_back({"54 shadow quality 2", 54, [](Fixture&, orvRT_command* c) { values(c).real[0] = 2.0f; }, true, 1,
                 [](Fixture& f) { CHECK(f.r->shadow_quality == 2.0f); }});
    t.push_back({"55 ground shadows", 55, [](Fixture& f, orvRT_command*) { f.r->ground_shadows = 0; }, true, 1,
                 [](Fixture& f) { CHECK(environment(f)->ground_shadows == 0); }});
    t.push_back({"56 flatten ground", 56, [](Fixture& f, orvRT_command*) { f.r->flatten_ground = 0; }, true, 1,
                 [](Fixture& f) { CHECK(environment(f)->flatten_ground == 0); }});
    t.push_back({"57 ground reflections", 57, [](Fixture& f, orvRT_command*) { f.r->ground_reflections = 1; }, true, 1,
                 [](Fixture& f) { CHECK(environment(f)->ground_reflections == 1); }});
    t.push_back({"59 sharp shadows", 59, [](Fixture& f, orvRT_command*) { f.r->sharp_shadows = 0; }, true, 1,
                 [](Fixture& f) { CHECK(environment(f)->sharp_shadows == 0); }});
    t.push_back({"60 shadow colour", 60, [](Fixture& f, orvRT_command*) { f.r->shadow_colour[1] = 0.5f; }, true, 1,
                 [](Fixture& f) { CHECK(environment(f)->shadow_color[1] == 0.5f); }});
    t.push_back({"62 background colour", 62, [](Fixture& f, orvRT_command*) { f.r->background_colour[2] = 0.25f; }, true, 1,
                 [](Fixture& f) { CHECK(environment(f)->background_color[2] == 0.25f); }});
    t.push_back({"58 ground size", 58, [](Fixture&, orvRT_command* c) { values(c).real[0] = 7.0f; }, true, 1,
                 [](Fixture& f) { CHECK(f.r->ground_size == 7.0f && environment(f)->ground_size == 7.0f); }});
    // One switch in two records: the render options keep the setting and the engine options carry
    // the one used for rendering.
    t.push_back({"61 ground indirect", 61, [](Fixture&, orvRT_command* c) { values(c).byte = 1; }, true, 1,
                 [](Fixture& f) { CHECK(f.r->options->ground_indirect_illumination == 1 && f.options()->ground == 1); }});
    // A new animation time needs a content update and a fresh image, but playing through an
    // animation does not make the scene unsaved.
    t.push_back({"63 animation time", 63, [](Fixture&, orvRT_command* c) { values(c).real[0] = 1.5f; }, true, 0,
                 [](Fixture& f) {
                     CHECK(f.r->animation_time == 1.5f);
                     CHECK(f.r->stats.last_render_update == ORV_UPDATE_CONTENT);
                 }});
    // Mode 1 sets up indirect light for interiors: second trace level 8, sampling factor 1 and
    // caustics from bounce 0. Mode 2 differs in showing the photons, with a bounce level of -1.
    t.push_back({"64 illumination mode 1", 64, [](Fixture&, orvRT_command* c) { values(c).word[0] = 1; }, true, 1,
                 [](Fixture& f) {
                     CHECK(f.options()->trace_level[1] == 8 && f.options()->interior == 1);
                     CHECK(f.options()->sampling_factor == 1.0f);
                     CHECK(f.caustics.min_bounce == 0 && !f.caustics.visualise);
                 }});
    t.push_back({"64 illumination mode 2", 64, [](Fixture&, orvRT_command* c) { values(c).word[0] = 2; }, true, 1,
                 [](Fixture& f) {
                     CHECK(f.caustics.visualise && f.caustics.min_bounce == -1);
                     CHECK(f.options()->trace_level[1] == 8);
                 }});
    // The level starts at the 8 the other modes leave behind. Mode 0 brings it down to 1 and
    // selects the fast renderer.
    t.push_back({"64 illumination mode 0", 64, [](Fixture& f, orvRT_command* c) {
                     f.options()->trace_level[1] = 8;
                     values(c).word[0] = 0;
                 }, true, 1, [](Fixture& f) { CHECK(f.options()->trace_level[1] == 1 && f.r->current == f.r->fast); }});
    // An indirect trace level set in the render options takes the place of mode 0's own 1: with 3
    // stored there, the level falls from 8 to 3.
    t.push_back({"64 illumination mode 0, level set", 64, [](Fixture& f, orvRT_command* c) {
                     f.options()->trace_level[1] = 8;
                     f.r->options->indirect_trace_level = 3;
                     values(c).word[0] = 0;
                 }, true, 1, [](Fixture& f) { CHECK(f.options()->trace_level[1] == 3); }});
    // The size has to reach the frame buffer, which is reallocated once, and the engine's options;
    // if the two differed, the image would be rendered for another size than it is kept in.
    t.push_back({"65 resolution", 65, [](Fixture&, orvRT_command* c) { values(c).word[0] = 320; values(c).word[1] = 200; },
                 true, 1, [](Fixture& f) {
                     CHECK(f.frame.w == 320 && f.frame.h == 200 && f.frame.reallocations == 1);
                     CHECK(f.options()->width == 320 && f.options()->height == 200);
                 }});
    // 64 x 48 is the size the frame already has. Nothing is reallocated or restarted, so the
    // collected samples survive, and the scene does not count as changed.
    t.push_back({"65 same resolution", 65, [](Fixture&, orvRT_command* c) { values(c).word[0] = 64; values(c).word[1] = 48; },
                 false, 0, [](Fixture& f) { CHECK(f.frame.reallocations == 0); }});
    // Detailed indirect light is more than a flag: the renderer in use changes to the one with
    // global illumination, which needs its illumination started anew.
    t.push_back({"66 detailed indirect", 66, [](Fixture&, orvRT_command* c) { values(c).byte = 1; }, true, 1,
                 [](Fixture& f) {
                     CHECK(f.r->options->detailed_indirect_illumination == 1 && f.r->current == f.r->gi);
                     CHECK(f.r->stats.illum_reinits == 1);
                 }});
    // The bounces go to the first and third trace levels. The second belongs to the illumination
    // mode and is not this command's.
    t.push_back({"67 ray bounces", 67, [](Fixture&, orvRT_command* c) { values(c).word[0] = 9; }, true, 1,
                 [](Fixture& f) {
                     CHECK(f.r->options->realtime_trace_level == 9);
                     CHECK(f.options()->trace_level[0] == 9 && f.options()->trace_level[2] == 9);
                 }});
    // Alpha changes the layout of the buffer, so it is reallocated and the image restarts. The
    // next row posts the state that already holds, and nothing happens.
    t.push_back({"68 alpha changed", 68, [](Fixture&, orvRT_command* c) { values(c).byte = 1; }, true, 0,
                 [](Fixture& f) { CHECK(f.frame.alpha_on && f.frame.reallocations == 1); }});
    t.push_back({"68 alpha same", 68, [](Fixture&, orvRT_command* c) { values(c).byte = 0; }, false, 0,
                 [](Fixture& f) { CHECK(f.frame.reallocations == 0); }});
    t.push_back({"69 float output", 69, [](Fixture&, orvRT_command* c) { values(c).byte = 1; }, false, 0,
                 [](Fixture& f) { CHECK(f.frame.float_out); }});
    // Only rows are given; the columns are filled in from the frame. Rows 5 to 9 become the region
    // 0 to 64 by 5 to 9.
    t.push_back({"70 row region", 70, [](Fixture&, orvRT_command* c) { values(c).word[0] = 5; values(c).word[1] = 9; }, false, 0,
                 [](Fixture& f) { CHECK(f.frame.region[0] == 0 && f.frame.region[1] == 64 && f.frame.region[2] == 5 && f.frame.region[3] == 9); }});
    // The payload names the rows first and the columns second, while set_region() takes columns
    // first: 1 2 3 4 arrives as x 3 to 4 and y 1 to 2.
    t.push_back({"71 region", 71, [](Fixture&, orvRT_command* c) {
                     values(c).word[0] = 1; values(c).word[1] = 2; values(c).word[2] = 3; values(c).word[3] = 4;
                 }, false, 0,
                 [](Fixture& f) { CHECK(f.frame.region[0] == 3 && f.frame.region[1] == 4 && f.frame.region[2] == 1 && f.frame.region[3] == 2); }});
    t.push_back({"72 update scene", 72, none, true, 0, [](Fixture& f) {
                     CHECK(f.r->stats.last_render_update == ORV_UPDATE_FULL);
                     CHECK(f.r->stats.illum_reinits == 1);
                 }});
    t.push_back({"73 pause", 73, [](Fixture&, orvRT_command* c) { values(c).byte = 1; }, false, 0,
                 [](Fixture& f) { CHECK(f.paused && f.r->paused == 1 && f.r->pause_requested == 1); }});
    t.push_back({"74 stereo", 74, [](Fixture&, orvRT_command* c) { values(c).byte = 1; }, true, 0,
                 [](Fixture& f) { CHECK(f.frame.stereo); }});
    t.push_back({"75 no accumulation", 75, [](Fixture&, orvRT_command* c) { values(c).byte = 1; }, false, 0,
                 [](Fixture& f) { CHECK(f.frame.no_accumulation); }});
    t.push_back({"76 eye separation", 76, [](Fixture&, orvRT_command* c) { values(c).real[0] = 0.07f; }, true, 0,
                 [](Fixture& f) { CHECK(f.frame.separation == 0.07f); }});
    // The count has to lie within the threads that exist: 2 of 4 is taken over. The 5 of the next
    // row is refused and 4 stay active, without an error or a restart.
    t.push_back({"77 active threads", 77, [](Fixture&, orvRT_command* c) { values(c).word[0] = 2; }, false, 1,
                 [](Fixture& f) { CHECK(f.frame.active == 2); }});
    t.push_back({"77 too many threads", 77, [](Fixture&, orvRT_command* c) { values(c).word[0] = 5; }, false, 1,
                 [](Fixture& f) { CHECK(f.frame.active == 4); }});
    t.push_back({"78 scene unit", 78, none, true, 1,
                 [](Fixture& f) { CHECK(f.r->stats.last_render_update == ORV_UPDATE_CONTENT); }});
    t.push_back({"79 callback", 79, [](Fixture&, orvRT_command* c) {
                     callback_runs = 0;
                     c->as<orvRT_payload_callback>().function = count_callback;
                 }, false, 1, [](Fixture& f) { CHECK(callback_runs == 1 && f.r->list_a.empty()); }});
    // Turning focused caustics on starts the tracer. The next row turns them off, where stopping
    // the tracer is not enough: the maps it has filled have to be cleared too.
    t.push_back({"80 focused caustics on", 80, [](Fixture&, orvRT_command* c) { values(c).byte = 1; }, true, 1,
                 [](Fixture& f) { CHECK(f.caustics.starts == 1 && f.r->options->render_focused_caustics == 1); }});
    t.push_back({"80 focused caustics off", 80, [](Fixture& f, orvRT_command* c) { f.caustics.is_running = true; values(c).byte = 0; },
                 true, 1, [](Fixture& f) { CHECK(!f.caustics.is_running && f.caustics.clears == 1); }});
    t.push_back({"81 swap photon maps", 81, [](Fixture& f, orvRT_command*) { f.caustics.is_running = true; }, false, 1,
                 [](Fixture& f) { CHECK(f.caustics.swaps == 1); }});
    // Does the work of 81 and also answers its sender through the word. Pass 0 counts as quiet, so
    // it runs at once here; quietSwapWaitsForAQuietPass covers the wait.
    t.push_back({"82 quiet swap", 82, [](Fixture& f, orvRT_command* c) {
                     f.caustics.is_running = true;
                     acknowledgement = 0;
                     c->as<orvRT_payload_acknowledge>().word = &acknowledgement;
                 }, false, 1, [](Fixture& f) { CHECK(f.caustics.swaps == 1 && acknowledgement == 1); }});
    t.push_back({"83 acknowledge", 83, [](Fixture&, orvRT_command* c) {
                     acknowledgement = 0;
                     c->as<orvRT_payload_acknowledge>().word = &acknowledgement;
                 }, false, 1, [](Fixture&) { CHECK(acknowledgement == 1); }});
    // Nodes are named by id, since a pointer could be out of date by the time the command runs.
    // The sibling -1 names no neighbour. There is no restart, because a move keeps the world
    // placement.
    t.push_back({"84 move", 84, [](Fixture& f, orvRT_command* c) {
                     auto& m = c->as<orvRT_payload_move>();
                     m.node = f.group("Many")->item->id;
                     m.parent = f.group("Target")->item->id;
                     m.sibling = -1;
                 }, false, 1, [](Fixture& f) { CHECK(f.group("Many")->parent == f.group("Target")); }});
    return t;
}

}  // namespace

// Each test builds a fixture of its own, so no queue, scene or renderer state passes from one to
// the next. Only the file's static variables survive, and the tests that use them set them back
// first.
class TestDispatch : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each of its data rows, so no test inherits
    // the time another one ended with.
    void init() { test_now = 0.0; }

    void everyCommand_data()
    {
        QTest::addColumn<int>("row");
        std::vector<Row> table = rows();
        // Indexed by command code, hence one element more than the last code; index 0 stays
        // unused.
        std::vector<bool> covered(ORV_CMD_LAST + 1, false);
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Only the index becomes test data. A Row holds std::function members, and the test
            // fetches it again from its own copy of the table.
            QTest::newRow(table[i].name) << int(i);
            // Rows for dropped codes may lie beyond the last command; without the range check they
            // would write past the end of the vector.
            if (table[i].code >= 1 && table[i].code <= ORV_CMD_LAST) covered[table[i].code] = true;
        }
        // Stops the whole program rather than one test: a command code added without a row is
        // noticed at once.
        for (int code = ORV_CMD_FIRST; code <= ORV_CMD_LAST; ++code)
            if (!covered[code]) qFatal("command %d has no row", code);
    }
    void everyCommand()
    {
        QFETCH(int, row);
        // Has to stay alive for the whole test, because entry refers into it.
        const std::vector<Row> table = rows();
        const Row& entry = table[row];
        Fixture f;
        QVERIFY(f.parsed && f.r);
        orvRT_command* c = orvRT_command_alloc();
        c->code = entry.code;
        entry.fill(f, c);
        f.r->post(c);
        // One dispatch at pass 0 has to be enough for each row; a command still waiting after it
        // would fail the check for an empty queue below.
        bool restart = f.dispatch();
        QCOMPARE(restart, entry.restart);
        QCOMPARE(int(f.r->modified), entry.modified);
        if (entry.check) entry.check(f);
        // A failed CHECK has only left its lambda, so the test has to end here itself.
        if (QTest::currentTestFailed()) return;
        // Nothing is left queued or kept by a command that does not keep itself.
        QVERIFY(f.r->list_a.empty());
    }

    // The flag changed from outside while a command that does not count ran (the window
    // clears it after the load while the dispatcher runs the commands behind the sync): the
    // command must not put back the value it found.
    void outsideChangeDuringACommandStands_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<bool>("set");
        QTest::addColumn<int>("after");
        // Read as before, clear, set, after. The scene was unsaved and the window clears the flag
        // while the command runs: it has to end at 0, although the command found a 1 when it
        // started.
        QTest::newRow("cleared meanwhile") << 1 << true << false << 0;
        QTest::newRow("set meanwhile") << 0 << false << true << 1;
        // A plain look from outside asks for no change, so the command has to restore the 1 it
        // found.
        QTest::newRow("read meanwhile") << 1 << false << false << 1;
    }
    void outsideChangeDuringACommandStands()
    {
        QFETCH(int, before);
        QFETCH(bool, clear);
        QFETCH(bool, set);
        QFETCH(int, after);
        Fixture f;
        QVERIFY(f.parsed && f.r);
        f.r->modified = std::uint8_t(before);
        bool seen = false;
        // change_modified() returns the value it found, so this tells whether the flag was raised
        // while the writer ran, also in the row where it started at 0.
        f.writers.while_writing = [&] { seen = f.r->change_modified(clear, set); };
        // A queue hand-off does not count as a change of the scene.
        f.post(ORV_CMD_QUEUE_RENDER, [](orvRT_command* c) { set_text(c, "/tmp/q.bip"); });
        f.dispatch();
        QCOMPARE(f.writers.calls.size(), std::size_t(1));
        QVERIFY(seen);  // the command runs with the flag raised
        QCOMPARE(int(f.r->modified), after);
        // With nothing from outside the command leaves the flag as it was.
        f.writers.while_writing = nullptr;
        f.post(ORV_CMD_QUEUE_RENDER, [](orvRT_command* c) { set_text(c, "/tmp/q.bip"); });
        f.dispatch();
        // The flag already has its final value from the first round, and an undisturbed command
        // has to put back just that, be it 0 or 1.
        QCOMPARE(int(f.r->modified), after);
    }

    // Uses a real picture file because the size can only come from reading it. The folder object
    // has to outlive the dispatch, as it deletes its files when it goes.
    void backplateSizeBecomesTheJobSize()
    {
        QTemporaryDir folder;
        QImage plate(96, 54, QImage::Format_RGB32);
        plate.fill(Qt::gray);
        const QString path = folder.filePath("plate.png");
        QVERIFY(plate.save(path));
        Fixture f;
        QVERIFY(f.parsed && f.r);
        // The command carries file names as bytes, so the path is converted to the encoding of the
        // file system.
        const QByteArray file = QFile::encodeName(path);
        f.post(ORV_CMD_SET_BACKPLATE, [&](orvRT_command* c) { set_text(c, file.constData()); });
        QVERIFY(f.dispatch());
        QCOMPARE(f.r->render_job.width, 96);
        QCOMPARE(f.r->render_job.height, 54);
        // A backplate that cannot be read leaves the size alone.
        f.post(ORV_CMD_SET_BACKPLATE, [](orvRT_command* c) { set_text(c, "/nonexistent/plate.png"); });
        f.dispatch();
        // The 96 is left from the first picture: a failed read must not replace it with 0 or with
        // some default.
        QCOMPARE(f.r->render_job.width, 96);
    }

    // Shows the merging of refreshes: commands only note which update they need, and the dispatch
    // carries it out once at its end. Ten hides are ten commands run, but one dispatch and one
    // content update.
    void tenHidesGiveOneUpdate()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        for (int i = 0; i < 10; ++i) {
            orvObject* o = f.object(("O" + std::to_string(i)).c_str());
            QVERIFY(o);
            f.post(ORV_CMD_HIDE_OBJECT, [o](orvRT_command* c) { pointers(c).first = o; });
        }
        QVERIFY(f.dispatch());
        QCOMPARE(f.r->stats.render_updates, 1);
        QCOMPARE(f.r->stats.last_render_update, ORV_UPDATE_CONTENT);
        QCOMPARE(f.r->stats.dispatches, 1);
        QCOMPARE(f.r->stats.commands_run, 10);
        for (int i = 0; i < 10; ++i) QVERIFY(f.object(("O" + std::to_string(i)).c_str())->flags & ORV_OBJECT_HIDDEN);
        // Nothing left: the next dispatch does nothing.
        QVERIFY(!f.dispatch());
        // An empty dispatch returns early and is not counted, so the number stays at 1.
        QCOMPARE(f.r->stats.dispatches, 1);
    }

    // Different kinds of update in one dispatch are joined by a bitwise or and carried out
    // together. The fast transform is chosen because it asks for no new illumination: the single
    // reinitialisation counted below belongs to the scene update.
    void fullUpdateWithTransform()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        f.post(ORV_CMD_UPDATE_SCENE);
        orvGroup* g = f.group("Many");
        f.post(ORV_CMD_GROUP_TRANSFORM_FAST, [g](orvRT_command* c) {
            set_matrix(transform(c).first, translation(1, 0, 0));
            transform(c).target = g;
        });
        QVERIFY(f.dispatch());
        QCOMPARE(f.r->stats.render_updates, 1);
        QCOMPARE(f.r->stats.last_render_update, ORV_UPDATE_FULL | ORV_UPDATE_CONTENT);
        QCOMPARE(f.r->stats.illum_reinits, 1);
    }

    // The deadline is the time of the last command plus the preference. Traced here: a command at
    // 100 gives 130; at 129 the view still runs and at 130.5 it is paused.
    void idlePause()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        f.preferences.pauseafterseconds = 30;
        test_now = 100.0;
        // An acknowledge without a word does nothing by itself; it serves as the smallest command
        // that counts as activity.
        f.post(ORV_CMD_ACKNOWLEDGE);
        f.dispatch();
        QCOMPARE(f.r->pause_deadline, 130.0);
        test_now = 129.0;
        // A dispatch without a command looks at the deadline but does not move it; otherwise a
        // running loop would never become idle.
        f.dispatch();
        QVERIFY(!f.paused);
        test_now = 130.5;
        f.dispatch();
        QVERIFY(f.paused);
        // Marks the pause as the renderer's own. That is what allows the next command to end it.
        QCOMPARE(int(f.r->stopped_when_idle), 1);
        // A posted command resumes refinement and pushes the deadline 30 s ahead.
        test_now = 200.0;
        f.post(ORV_CMD_ACKNOWLEDGE);
        f.dispatch();
        QVERIFY(!f.paused);
        QCOMPARE(int(f.r->stopped_when_idle), 0);
        QCOMPARE(f.r->pause_deadline, 230.0);
        // Lowering the preference pulls a later deadline back.
        f.preferences.pauseafterseconds = 10;
        test_now = 201.0;
        f.dispatch();
        // The old deadline was 230, but with 10 seconds as the new preference none may lie further
        // ahead than 201 + 10, so it drops to 211 without any command.
        QCOMPARE(f.r->pause_deadline, 211.0);
        test_now = 211.5;
        f.dispatch();
        QVERIFY(f.paused);
    }

    // The rows stand on both sides of each limit: an empty scene stops only when the pass is above
    // 256 and at least five frames have been taken. 256 with 5 frames and 300 with 4 both go on,
    // and so does a scene with geometry.
    void noGeometryStop_data()
    {
        QTest::addColumn<bool>("geometry");
        QTest::addColumn<int>("pass");
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("stops");
        QTest::newRow("empty, pass 257, 5 frames") << false << 257 << 5 << true;
        QTest::newRow("empty, pass 256") << false << 256 << 5 << false;
        QTest::newRow("empty, 4 frames") << false << 300 << 4 << false;
        QTest::newRow("geometry") << true << 300 << 5 << false;
    }
    void noGeometryStop()
    {
        QFETCH(bool, geometry);
        QFETCH(int, pass);
        QFETCH(int, frames);
        QFETCH(bool, stops);
        Fixture f(geometry);
        QVERIFY(f.parsed && f.r);
        QCOMPARE(orv_scene_has_geometry(f.scene), geometry);
        // Written directly in place of really taking frames; the pass number is given to
        // dispatch() in the same way.
        f.r->frames_taken = frames;
        f.dispatch(pass);
        QCOMPARE(f.paused, stops);
        QCOMPARE(f.r->stopped_when_idle == 1, stops);
        if (!stops) return;
        // Stopped: nothing runs until a command arrives, which resumes refinement.
        QVERIFY(!f.dispatch(pass + 1));
        f.post(ORV_CMD_UPDATE_SCENE);
        // The pass is still above the limit, yet the command has to win: it resumes refinement and
        // restarts the image instead of being held by the stop.
        QVERIFY(f.dispatch(pass + 2));
        QVERIFY(!f.paused);
        QCOMPARE(int(f.r->stopped_when_idle), 0);
    }

    // A callback that returns non-zero stays queued and runs again at the next dispatch. The runs
    // of the kept and the posted callback after each of the four dispatches are 1/0, 2/1, 3/2 and
    // 3/3.
    void callbackKeptUntilItReturnsZero()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        // Passed to the callbacks as their data pointer, since plain function pointers can carry
        // no captures.
        struct State { orvRT_renderer* r; int runs = 0; int posted_runs = 0; } state{f.r};
        auto posted = [](void* data) {
            ++static_cast<State*>(data)->posted_runs;
            return 0;
        };
        // The kept callback may not capture a local, or it would no longer convert to a function
        // pointer. A static variable can be named without a capture.
        static int (*posted_fn)(void*) = nullptr;
        posted_fn = posted;
        auto kept = [](void* data) {
            auto* s = static_cast<State*>(data);
            ++s->runs;
            // A callback may use the render API, which posts: that command must survive.
            orvRT_command* c = orvRT_command_alloc();
            c->code = ORV_CMD_CALLBACK;
            c->as<orvRT_payload_callback>() = {posted_fn, s};
            s->r->post(c);
            // Gives 1 on the first two runs and 0 on the third, so the callback is kept twice and
            // then dropped.
            return s->runs < 3 ? 1 : 0;
        };
        f.post(ORV_CMD_CALLBACK, [&](orvRT_command* c) { c->as<orvRT_payload_callback>() = {kept, &state}; });
        f.post(ORV_CMD_ACKNOWLEDGE);
        f.dispatch();
        QCOMPARE(state.runs, 1);
        // What a callback posts waits for the next dispatch. If it ran in the same one, a callback
        // that posts itself would never let the dispatch end.
        QCOMPARE(state.posted_runs, 0);
        // The kept callback comes first, then what it posted.
        QVERIFY(f.r->list_a.head && f.r->list_a.head->code == ORV_CMD_CALLBACK);
        // Both queued commands have the same code, so only the function pointer tells that the
        // kept one is in front.
        QVERIFY(f.r->list_a.head->as<orvRT_payload_callback>().function == kept);
        f.dispatch();
        QCOMPARE(state.runs, 2);
        QCOMPARE(state.posted_runs, 1);
        f.dispatch();
        QCOMPARE(state.runs, 3);
        QCOMPARE(state.posted_runs, 2);
        f.dispatch();
        QCOMPARE(state.runs, 3);
        // The kept callback ended in the third dispatch, but its last post is still there and
        // needs this fourth one.
        QCOMPARE(state.posted_runs, 3);
        QVERIFY(f.r->list_a.empty());
    }

    // The exception must not leave dispatch(): the acknowledge behind the callback still runs in
    // the same dispatch, and the callback that threw is not kept.
    void throwingCallbackLeavesTheQueueWorking()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        std::atomic<int> word{0};
        f.post(ORV_CMD_CALLBACK, [](orvRT_command* c) {
            c->as<orvRT_payload_callback>().function = [](void*) -> int { throw std::runtime_error("callback"); };
        });
        f.post(ORV_CMD_ACKNOWLEDGE, [&](orvRT_command* c) { c->as<orvRT_payload_acknowledge>().word = &word; });
        f.dispatch();
        QCOMPARE(word.load(), 1);
        QVERIFY(f.r->list_a.empty());
        // Both locks are free again.
        QVERIFY(orv_trylock(f.r->command_lock));
        // A successful trylock has taken the lock, so it is given back before the fixture goes on
        // to destroy the renderer.
        orv_unlock(f.r->command_lock);
        QVERIFY(orv_trylock(f.r->scene_lock));
        orv_unlock(f.r->scene_lock);
    }

    // Swapping the maps while a pass refines would mix two states, so the command keeps itself
    // queued: at pass 5 nothing is swapped and the sender gets no answer; at pass 16 both happen
    // and the queue is empty.
    void quietSwapWaitsForAQuietPass()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        f.caustics.is_running = true;
        std::atomic<int> word{0};
        f.post(ORV_CMD_SWAP_PHOTON_MAPS_QUIET, [&](orvRT_command* c) { c->as<orvRT_payload_acknowledge>().word = &word; });
        f.dispatch(5);
        QCOMPARE(word.load(), 0);
        QCOMPARE(f.caustics.swaps, 0);
        f.dispatch(16);
        QCOMPARE(word.load(), 1);
        QCOMPARE(f.caustics.swaps, 1);
        QVERIFY(f.r->list_a.empty());
    }

    void movedNodeKeepsWorld_data()
    {
        QTest::addColumn<bool>("withBase");
        QTest::addColumn<bool>("object");
        QTest::newRow("group") << false << false;
        QTest::newRow("group with base") << true << false;
        QTest::newRow("object") << false << true;
    }
    // Moves a node into Target and compares its world matrix before and after. The new local
    // matrix has to undo Target's turn, shift and scale, and for a group with a base matrix that
    // one has to be taken into account as well.
    void movedNodeKeepsWorld()
    {
        QFETCH(bool, withBase);
        QFETCH(bool, object);
        Fixture f;
        QVERIFY(f.parsed && f.r);
        orvGroup* many = f.group("Many");
        orvGroup* target = f.group("Target");
        many->local = translation(1, 2, 3);
        many->local.rotate_deg(0, 30, 0);
        if (withBase) {
            // The base matrix counts only while this flag is set; the matrix alone would change
            // nothing.
            many->has_base = 1;
            many->base.make_identity();
            many->base.scale(2, 2, 2);
        }
        // Adds an uneven scale to Target's turn and shift. With a plain shift as the parent, a
        // wrong order of the matrix products could still pass.
        target->local.scale(1, 3, 1);
        orv_scene_hierarchy_update_locations(f.scene);
        orvGroup_item* node = object ? find_item(many, "O5") : many->item;
        orvObject* o = f.object("O5");
        o->set_local_transform(translation(0, 1, 0));
        // Setting a local matrix does not carry through to the world matrices by itself, so they
        // are computed again before the value to compare with is taken.
        orv_scene_hierarchy_update_locations(f.scene);
        const orvMatrix before = object ? o->transform.world : many->world;

        // Taken out before the post, as the command works on ids alone.
        int node_id = node->id, parent_id = target->item->id;
        f.post(ORV_CMD_MOVE_NODE, [&](orvRT_command* c) { c->as<orvRT_payload_move>() = {node_id, parent_id, -1}; });
        // Nothing in the image moves, so the move must not restart it.
        QVERIFY(!f.dispatch());
        QVERIFY(node->owner == target);
        // Target was empty, so the moved node is now the first in its list.
        QVERIFY(target->items == node);
        if (!object) QVERIFY(many->parent == target);
        const orvMatrix after = object ? o->transform.world : many->world;
        QVERIFY2(near(before, after), "the world placement changed");
        // The node must be gone from its old place. For the object that means Many no longer holds
        // it. Many itself is still found from the root, since Target hangs there, so for the group
        // being found inside Target is enough.
        QVERIFY(!find_item(object ? many : orv_scene_hierarchy_get(f.scene), object ? "O5" : "Many") ||
                (!object && find_item(target, "Many")));
    }

    // The numbers 0, 1 and 2 stand for nodes of the fixture, which the test turns into real ids;
    // other values, such as -5 and 9999, are passed on as ids that match nothing.
    void moveFailuresChangeNothing_data()
    {
        QTest::addColumn<int>("node");
        QTest::addColumn<int>("parent");
        QTest::addColumn<QString>("message");
        QTest::newRow("no node") << -5 << 0 << "Cannot find node to move?\n";
        QTest::newRow("no parent") << 0 << 9999 << "Cannot find parent group with id 9999?\n";
        QTest::newRow("object parent") << 0 << 1 << "Destination parent of a moved part must be a group\n";
        QTest::newRow("into itself") << 2 << 0 << "Cannot move a group into itself\n";
    }
    void moveFailuresChangeNothing()
    {
        QFETCH(int, node);
        QFETCH(int, parent);
        Fixture f;
        QVERIFY(f.parsed && f.r);
        // 0: the group "Many", 1: an object in it, 2: a group inside "Many".
        orvGroup* many = f.group("Many");
        // Gives Many a group of its own to be moved into, which would cut both off from the root
        // in a ring.
        orvGroup* inner = orv_group_add(f.scene, many, "Inner");
        QVERIFY(inner);
        auto id = [&](int which) {
            if (which == 0) return many->item->id;
            if (which == 1) return find_item(many, "O0")->id;
            if (which == 2) return inner->item->id;
            return which;
        };
        // The value 2 picks the case of a group moved into itself: the node becomes Many and the
        // parent Inner, whatever the parent column says. In the other rows each number is
        // translated by itself, so 0 and 1 mean Many into O0.
        int node_id = node == 2 ? id(0) : id(node);
        int parent_id = node == 2 ? id(2) : id(parent);
        orvGroup* old_parent = many->parent;
        f.post(ORV_CMD_MOVE_NODE, [&](orvRT_command* c) { c->as<orvRT_payload_move>() = {node_id, parent_id, -1}; });
        f.dispatch();
        QVERIFY(many->parent == old_parent);
        QVERIFY(find_item(many, "O0"));
        // Looks at the links from the other side as well: the item's owner has to agree with the
        // parent pointer checked above, so a move broken off halfway would show.
        QVERIFY(find_item(orv_scene_hierarchy_get(f.scene), "Many")->owner == old_parent);
    }

    // Without a render thread nobody would ever answer a wait, so sync() and wait_for() have to
    // return false at once instead of blocking the caller.
    void waitsReturnWithoutRenderThreads()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        QVERIFY(!f.r->sync());
        f.post(ORV_CMD_UPDATE_SCENE);
        f.r->refresh(true);  // returns: nothing dispatches
        // A refresh with work queued aborts the pass that runs, so that the change is shown
        // without waiting for the pass to end.
        QVERIFY(f.frame.aborted);
        QCOMPARE(int(f.r->suppress_next_frame), 1);
        // The stack word of that refresh is no longer referenced by its command.
        for (orvRT_command* c = f.r->list_a.head; c; c = c->next)
            if (c->code == ORV_CMD_ACKNOWLEDGE) QVERIFY(c->as<orvRT_payload_acknowledge>().word == nullptr);
        QVERIFY(!f.r->wait_for([&] { return f.r->parked.load() != 0; }, 20, "begin_material_preview"));

        // Without a wait the command carries no word; without work nothing is posted.
        Fixture g;
        QVERIFY(g.parsed && g.r);
        // The queue is empty, so this refresh must neither post a command nor abort a pass.
        g.r->refresh(false);
        QVERIFY(g.r->list_a.empty() && !g.frame.aborted);
        g.post(ORV_CMD_UPDATE_SCENE);
        g.r->refresh(false);
        QVERIFY(g.r->list_a.tail->code == ORV_CMD_ACKNOWLEDGE);
        QVERIFY(g.r->list_a.tail->as<orvRT_payload_acknowledge>().word == nullptr);
        QVERIFY(g.dispatch());  // the aborted pass restarts the image
    }

    // A waiter can be answered in two ways: by a dispatch that runs its command, or by the end of
    // the render threads. Without the second, a thread waiting while the renderer stops would hang
    // for good.
    void pendingWaitEndsWithTheThreads()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        // No real thread is behind this call; it only makes the renderer count one, which is what
        // makes sync() wait.
        f.r->threads_started();
        // -1 means no answer yet, 0 and 1 are the results of sync().
        std::atomic<int> result{-1};
        // Whether a sync waits in the queue; read under the command lock like the dispatcher.
        auto waiting = [&] {
            orv_lock(f.r->command_lock);
            bool found = false;
            for (orvRT_command* c = f.r->list_a.head; c; c = c->next)
                found |= c->code == ORV_CMD_ACKNOWLEDGE && c->as<orvRT_payload_acknowledge>().word;
            orv_unlock(f.r->command_lock);
            return found;
        };
        std::thread waiter([&] { result = f.r->sync() ? 1 : 0; });
        // The sync is posted; no dispatch comes, the threads end instead.
        QTRY_VERIFY_WITH_TIMEOUT(waiting(), 5000);
        f.r->threads_ended();
        waiter.join();
        QCOMPARE(result.load(), 1);
        // A dispatch by live threads gives it too.
        f.r->threads_started();
        std::thread second([&] { result = f.r->sync() ? 1 : 0; });
        QTRY_VERIFY_WITH_TIMEOUT(waiting(), 5000);
        // Cannot overwrite an answer: the second thread is known to wait, and nothing releases it
        // before the dispatch in the next line.
        result = -1;
        f.dispatch();
        second.join();
        QCOMPARE(result.load(), 1);
        // Balances the second threads_started(), so that the renderer is destroyed with no thread
        // counted.
        f.r->threads_ended();
    }

    // Parking takes two steps, the command raising park_request and the loop answering with
    // parked. This plays the loop's part with a thread of its own.
    void parkWaitsForTheLoop()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        // No render thread: the request is queued and the wait ends at once.
        QVERIFY(!f.r->park(20, "begin_material_preview"));
        // The wait failed but its request stays queued; the loop below finds it at its first
        // dispatch.
        QVERIFY(f.r->list_a.tail && f.r->list_a.tail->code == ORV_CMD_PARK);
        // With a loop that parks after its dispatch, the wait ends when it has parked.
        f.r->threads_started();
        // Atomic because the test thread sets it while the loop reads it.
        std::atomic<bool> stop{false};
        std::thread loop([&] {
            while (!stop) {
                bool paused = false;
                f.r->dispatch(f.scene, nullptr, 0, &paused);
                // exchange() takes the request and clears it in one step, so a request made at the
                // same moment is neither lost nor answered twice.
                if (f.r->park_request.exchange(0)) f.r->parked = 1;
                orv_sleep(1);
            }
        });
        bool parked = f.r->park(20, "render_image");
        stop = true;
        // The loop has to be over before its end is reported: threads_ended() tells the renderer
        // that nothing dispatches any more.
        loop.join();
        f.r->threads_ended();
        QVERIFY(parked);
        // The hold outlives the wait: the loop is meant to stay parked after park() has returned.
        QCOMPARE(int(f.r->hold), 1);
    }

    // One thread posts while another dispatches, and callbacks post from inside a dispatch as
    // well. Each command has to run exactly once: 2000 from the poster and 200 extra, one for each
    // tenth callback.
    void concurrentPostsAreNeverLost()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        constexpr int POSTS = 2000;
        // Static because the callbacks are plain function pointers without captures. Statics
        // outlive a test, so they are set explicitly before use.
        static std::atomic<int> primary{0}, extra{0};
        static orvRT_renderer* renderer = nullptr;
        primary = 0;
        extra = 0;
        renderer = f.r;
        // Every tenth callback posts one more from inside the dispatch.
        auto counted = [](void*) {
            // Uses the value its own increment returned, so the calls numbered 10, 20 and so on up
            // to 2000 post, each once, which makes 200.
            if (++primary % 10 == 0) {
                orvRT_command* c = orvRT_command_alloc();
                c->code = ORV_CMD_CALLBACK;
                c->as<orvRT_payload_callback>().function = [](void*) { ++extra; return 0; };
                renderer->post(c);
            }
            return 0;
        };
        static int (*counted_fn)(void*) = nullptr;
        counted_fn = counted;
        std::thread poster([&] {
            for (int i = 0; i < POSTS; ++i) {
                orvRT_command* c = orvRT_command_alloc();
                c->code = ORV_CMD_CALLBACK;
                c->as<orvRT_payload_callback>().function = counted_fn;
                f.r->post(c);
            }
        });
        QElapsedTimer timer;
        timer.start();
        // Ends as soon as both counts are reached. The limit of 20 seconds turns a lost command
        // into a failed comparison below instead of an endless loop.
        while (timer.elapsed() < 20000 && (primary.load() < POSTS || extra.load() < POSTS / 10)) {
            bool paused = false;
            f.r->dispatch(f.scene, nullptr, 0, &paused);
        }
        // Joined before the counts are compared and before the fixture goes, because the thread
        // posts to its renderer.
        poster.join();
        QCOMPARE(primary.load(), POSTS);
        QCOMPARE(extra.load(), POSTS / 10);
        QVERIFY(!f.r->has_work());
    }

    // The first call only sets the starting time, so the 21 calls give 20 intervals of 0.1 s. With
    // two frames reported by each call the rate is 2 / 0.1 = 20 frames per second.
    void frameRateAverage()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        for (int i = 0; i <= 20; ++i) {
            test_now = i * 0.1;
            f.r->record_frame(2);
        }
        QVERIFY(std::fabs(f.r->frame_rate.load() - 20.0f) < 1e-3);
        // The first sixteen intervals are a plain mean; then each new one weighs 1/16.
        test_now = 2.0 + 1.7;
        f.r->record_frame(1);
        // Traced: 1.7 / 16 = 0.10625 and 0.1 * 15 / 16 = 0.09375, together 0.2. One slow frame
        // doubles the mean instead of taking it over.
        QVERIFY(std::fabs(f.r->mean_frame_time - (0.0625 * 1.7 + 0.9375 * 0.1)) < 1e-9);
        f.r->reset_frame_rate();
        QCOMPARE(f.r->measurements, 0);
    }

    // The record is checked by word index, so a field that is added, removed or given another size
    // moves the later ones and is noticed. Integer and float words have separate lists because the
    // same bits mean different numbers. Words in neither list are not compared here.
    void optionsDefaults_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<bool>("isFloat");
        QTest::addColumn<double>("value");
        const int ints[][2] = {{0, 1}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {7, 0}, {9, 0}, {10, 0}, {11, 0},
                               {12, 0}, {13, 0}, {14, 1}, {49, 0}, {51, 0}, {52, 16}, {54, 0}, {55, -1}, {56, -1},
                               {58, 1}, {59, 0}, {61, 0}, {62, 1}, {63, 0}, {64, 0}, {65, -1}, {66, -1}, {67, -1},
                               {68, -1}, {73, 0}, {75, 0}, {76, 6}, {77, -1}, {78, 0}, {79, -1}, {80, -1}, {83, 0},
                               {87, 1}, {89, 0}, {90, 0}, {91, 1}, {92, 1}, {93, 0}, {94, -1}, {95, -1}, {96, 1},
                               {97, 1}, {98, 0}, {99, 0}, {104, 0}, {105, 0}, {106, 0}, {107, 0}, {108, 0}, {112, 10},
                               {113, 0}, {114, 10}, {118, 0}, {119, 0}, {120, 0}, {121, 0}, {122, 0}, {123, 0},
                               {124, 0}, {125, 0}, {126, 1}, {130, 16777215}, {131, 0}};
        for (auto& w : ints) QTest::addRow("word %d", w[0]) << w[0] << false << double(w[1]);
        const std::pair<int, double> floats[] = {{53, 1.0}, {57, 1.0}, {60, 1.0}, {69, 1.5}, {70, 1.0}, {71, 1.0},
                                                 {72, 0.0}, {74, 25.0}, {81, 0.0}, {82, 0.0}, {84, 4.0}, {85, 0.5},
                                                 {86, 0.0}, {100, 0.0}, {109, 0.0}, {110, 1.0}, {111, 0.0}};
        for (auto& w : floats) QTest::addRow("word %d", w.first) << w.first << true << w.second;
    }
    void optionsDefaults()
    {
        QFETCH(int, word);
        QFETCH(bool, isFloat);
        QFETCH(double, value);
        // A scene without an options block: the renderer makes the record with its defaults.
        Fixture f;
        QVERIFY(f.parsed && f.r && f.r->options);
        // Gives an untyped address; the isFloat column decides how the four bytes are read.
        void* at = orv_rt_opt_word_address(f.r->options, word);
        QVERIFY(at);
        if (isFloat)
            QCOMPARE(double(*static_cast<float*>(at)), value);
        else
            QCOMPARE(double(*static_cast<int*>(at)), value);
    }
    void optionsDefaultTexts()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r && f.r->options);
        QCOMPARE(QByteArray(f.r->options->animation_filenames), QByteArray("frame.%d.jpg"));
        QCOMPARE(QByteArray(f.r->options->render_folder), QByteArray(""));
        QCOMPARE(QByteArray(f.r->options->video_filename), QByteArray("default.mp4"));
        QVERIFY(!f.r->options->hdri_data && !f.r->options->vr_data);
        // The record is the scene's: a second renderer finds the same one.
        orvRT_renderer* second = create_renderer(f.scene, &f.preferences, 4, 1, 0);
        // Both renderers point at one record, so settings made through one are seen by the other.
        QVERIFY(second && second->options == f.r->options);
        // Only the second renderer goes here; the first still uses the shared record until the
        // fixture ends.
        destroy(second);
    }

    // Most rows hold a limit or a choice that begin() makes while it copies: a minimum for samples
    // and anti-aliasing, the file ending for the output type and the range of the environment
    // height.
    void beginCopiesOptions_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<float>("antiAliasing");
        QTest::addColumn<int>("outputType");
        QTest::addColumn<float>("height");
        QTest::addColumn<int>("jobSamples");
        QTest::addColumn<int>("jobAntiAliasing");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<float>("environmentHeight");
        QTest::newRow("defaults") << 16 << 1.0f << -1 << 0.0f << 16 << 1 << ".7.jpg" << 0.0f;
        // 2 samples are raised to the minimum of 4 and the anti-aliasing level 0.5 to 1. A height
        // of 0.5 lies in the range and is kept.
        QTest::newRow("2 samples, 0.5 aa") << 2 << 0.5f << 0 << 0.5f << 4 << 1 << ".7.jpg" << 0.5f;
        // Types 1 and 3 both end in tif and type 2 in exr; the rest, here -1, 0 and 7, fall back
        // to jpg. The height 1.5 is out of range and becomes 0 rather than being cut to 1.
        QTest::newRow("type 3 tif") << 16 << 3.0f << 3 << 1.5f << 16 << 3 << ".7.tif" << 0.0f;
        QTest::newRow("type 1 tif") << 16 << 1.0f << 1 << -1.5f << 16 << 1 << ".7.tif" << 0.0f;
        // -1 is the lower end of the range and still allowed, while the -1.5 of the row before
        // gives 0.
        QTest::newRow("type 2 exr") << 16 << 1.0f << 2 << -1.0f << 16 << 1 << ".7.exr" << -1.0f;
        QTest::newRow("type 7 jpg") << 16 << 1.0f << 7 << 0.0f << 16 << 1 << ".7.jpg" << 0.0f;
    }
    void beginCopiesOptions()
    {
        QFETCH(int, samples);
        QFETCH(float, antiAliasing);
        QFETCH(int, outputType);
        QFETCH(float, height);
        QFETCH(int, jobSamples);
        QFETCH(int, jobAntiAliasing);
        QFETCH(QString, suffix);
        QFETCH(float, environmentHeight);
        Fixture f;
        QVERIFY(f.parsed && f.r);
        f.preferences.screenshotnumber = 7;
        f.preferences.pauseafterseconds = 30;
        f.options()->width = 800;
        f.options()->height = 600;
        // The scene's name becomes the middle of the screenshot name, between the folder and the
        // number 7 set above.
        std::strcpy(f.options()->name, "studio");
        f.r->options->render_samples = samples;
        f.r->options->render_anti_aliasing_level = antiAliasing;
        f.r->options->render_output_type = outputType;
        f.r->options->environment_height = height;
        test_now = 50.0;
        QCOMPARE(begin(f.r, f.scene), ORV_OK);
        QCOMPARE(f.r->render_job.samples, jobSamples);
        QCOMPARE(f.r->render_job.anti_aliasing, jobAntiAliasing);
        // Only the end is compared, since the folder in front is not set by this test.
        QVERIFY2(QString::fromStdString(f.r->screenshot_name).endsWith("studio" + suffix), f.r->screenshot_name.c_str());
        QCOMPARE(f.r->environment_height, environmentHeight);
        // Width and height -1: the engine's image size.
        QCOMPARE(f.r->render_job.width, 800);
        QCOMPARE(f.r->render_job.height, 600);
        // The unset type -1 is stored as 0; other values are copied as they are, even the 7 that
        // has no file ending of its own.
        QCOMPARE(f.r->output_type, outputType < 0 ? 0 : outputType);
        QCOMPARE(f.r->options->version, (4 << 24) + (1 << 12));
        // begin() also starts the idle timer: 50 + 30 seconds.
        QCOMPARE(f.r->pause_deadline, 80.0);
        QCOMPARE(QByteArray(f.r->environment_image.c_str()), QByteArray("none"));
        QCOMPARE(f.options()->trace_level[0], 6);
    }

    // Material assignments and the pairs a scene's options bring are recorded through one
    // rule: a replacement undone leaves no pair and a chain collapses onto its first name.
    void materialMappingsCollapse_data()
    {
        // A flat list in which old and new names take turns: "A", "B", "B", "C" means A>B and B>C.
        // The names need not belong to materials of the scene.
        QTest::addColumn<QStringList>("stored");       // pairs of the options record
        QTest::addColumn<QStringList>("assignments");  // object=material, in order
        QTest::addColumn<QString>("pairs");
        // O0 goes from Red to Blue, recorded as Red>Blue, and then back. The second pair,
        // Blue>Red, would undo the first, so none is left.
        QTest::newRow("assigned and back") << QStringList{} << QStringList{"O0=Blue", "O0=Red"} << QString();
        // Red>Blue followed by Blue>Reddish becomes the single pair Red>Reddish; Blue was only a
        // step on the way.
        QTest::newRow("assigned twice over") << QStringList{} << QStringList{"O0=Blue", "O0=Reddish"}
                                             << QStringLiteral("Red>Reddish");
        // O0 gives Red>Blue and O1 gives Reddish>Blue. The third assignment sets what O1 already
        // has and must not add a pair Blue>Blue.
        QTest::newRow("two objects, one pair") << QStringList{} << QStringList{"O0=Blue", "O1=Blue", "O1=Blue"}
                                               << QStringLiteral("Red>Blue;Reddish>Blue");
        // The pair Red>Blue comes from the options, and O2, which has Blue, is then given Red.
        // Stored and new pairs follow the same rule, so the two cancel out.
        QTest::newRow("stored pair undone") << QStringList{"Red", "Blue"} << QStringList{"O2=Red"} << QString();
        QTest::newRow("stored opposite pairs") << QStringList{"A", "B", "B", "A"} << QStringList{} << QString();
        QTest::newRow("stored chain") << QStringList{"A", "B", "B", "C"} << QStringList{} << QStringLiteral("A>C");
    }
    void materialMappingsCollapse()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, assignments);
        QFETCH(QString, pairs);
        Fixture f;
        QVERIFY(f.parsed && f.r);
        std::vector<QByteArray> texts;
        std::vector<char*> words;
        for (const QString& s : stored) texts.push_back(s.toUtf8());
        // The pointers are taken in a second loop, when texts no longer grows; they point into its
        // byte arrays, so texts has to stay unchanged while the record uses them.
        for (QByteArray& t : texts) words.push_back(t.data());
        f.r->options->material_mapping = words.empty() ? nullptr : words.data();
        // Counts names, not pairs: two pairs make 4.
        f.r->options->material_mapping_count = int(words.size());
        QCOMPARE(begin(f.r, f.scene), ORV_OK);
        // The arrays are locals declared after f and are destroyed before it, so the record must
        // not point at them any longer when the fixture goes.
        f.r->options->material_mapping = nullptr;
        f.r->options->material_mapping_count = 0;
        for (const QString& a : assignments) {
            const QStringList parts = a.split('=');
            orvObject* object = f.object(parts[0].toUtf8().constData());
            orvMaterial* material = f.material(parts[1].toUtf8().constData());
            QVERIFY(object && material);
            f.post(ORV_CMD_ASSIGN_MATERIAL, [&](orvRT_command* c) {
                pointers(c).first = object;
                pointers(c).second = material;
            });
            // One dispatch for each assignment: the recorded pair starts from the material the
            // object has at that moment, so the steps have to take effect one after the other.
            f.dispatch();
        }
        QStringList got;
        QCOMPARE(f.r->mappings.sources.count, f.r->mappings.targets.count);
        for (int i = 0; i < f.r->mappings.count(); ++i)
            got << QStringLiteral("%1>%2").arg(f.r->mappings.sources.names[i], f.r->mappings.targets.names[i]);
        // The order in which pairs are kept is not part of the rule, so both sides are compared
        // sorted.
        got.sort();
        QCOMPARE(got.join(';'), pairs);
    }

    // Folder and scene name are outside text: printf directives in them are kept as they are.
    void beginScreenshotNameKeepsOutsideText_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("scene");
        QTest::addColumn<QByteArray>("expected");
        // The name is put together as folder, backslash, scene name, screenshot number and file
        // ending. The backslash is written on each platform.
        QTest::newRow("plain") << QByteArray("/shots") << QByteArray("car") << QByteArray("/shots\\car.7.jpg");
        QTest::newRow("%s in the folder") << QByteArray("/sale 50%s") << QByteArray("offer")
                                          << QByteArray("/sale 50%s\\offer.7.jpg");
        QTest::newRow("%n and %d in the scene name") << QByteArray("/shots") << QByteArray("a%n%d%s%s")
                                                      << QByteArray("/shots\\a%n%d%s%s.7.jpg");
        // A percent sign at the very end would join up with the text that follows it, the
        // separator or the ".7", if the parts were put together before formatting.
        QTest::newRow("lone % at the end") << QByteArray("/100%") << QByteArray("x%")
                                           << QByteArray("/100%\\x%.7.jpg");
    }
    void beginScreenshotNameKeepsOutsideText()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, scene);
        QFETCH(QByteArray, expected);
        Fixture f;
        QVERIFY(f.parsed && f.r);
        f.preferences.screenshotnumber = 7;
        QVERIFY(f.preferences.set_value("screenshotsfolder", folder.constData()));
        std::strcpy(f.options()->name, scene.constData());
        QCOMPARE(begin(f.r, f.scene), ORV_OK);
        QCOMPARE(QByteArray(f.r->screenshot_name.c_str()), expected);
    }

    // Of the three flags set here only the first may stay: 2 and 8 are cleared and the interactive
    // flag is added. It needs the scene alone, so r is not checked.
    void engineFlags()
    {
        Fixture f;
        QVERIFY(f.parsed);
        f.options()->flags = ORV_OPTFLAG_1 | ORV_OPTFLAG_2 | ORV_OPTFLAG_8;
        set_engine_flags(f.scene);
        QCOMPARE(f.options()->flags, ORV_OPTFLAG_1 | ORV_OPTFLAG_INTERACTIVE);
    }

    void sixRenderersRegistered()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        // "globillum" is what the final-quality renderers build on.
        QCOMPARE(orv_add_renderer(f.scene, "globillum", orv_get_illum_api(f.scene), orv_get_image_sampler(f.scene)), 0);
        QCOMPARE(register_modules(f.r, f.scene, false), ORV_OK);
        for (const char* name : ORV_RT_RENDERER_NAMES) QVERIFY2(orv_find_renderer(f.scene, name), name);
        QVERIFY(orv_find_image_sampler(f.scene, "rtrt") == f.r->sampler);
        // Registering also selects a renderer to start with, the fast one.
        QVERIFY(f.r->current == f.r->fast);
        // The registered sampler is released while the renderer and the scene that know it still
        // exist; the fixture tears those down afterwards.
        free_sampler(f.r);
    }

    void causticsHelpers()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        // Focused caustics off: no final maps.
        f.r->prepare_final_caustics();
        QVERIFY(f.caustics.calls.empty());
        f.r->options->render_focused_caustics = 1;
        f.r->prepare_final_caustics();
        // The order matters: the final maps are prepared first and exchanged afterwards, so that
        // the render reads the finished ones.
        QCOMPARE(f.caustics.calls, (std::vector<std::string>{"prepare_final", "exchange_maps"}));
        // Finishing needs a running tracer; the maps swap when it still runs.
        f.caustics.calls.clear();
        f.r->finish_caustics();
        QVERIFY(f.caustics.calls.empty());
        f.caustics.is_running = true;
        f.r->finish_caustics();
        QCOMPARE(f.caustics.calls, std::vector<std::string>{"finish_batch"});
        // finish_batch() leaves the tracer running here, so the swap follows it; without a running
        // tracer neither of the two was called above.
        QCOMPARE(f.caustics.swaps, 1);
        // Start copies the first trace depth into the third and starts with the worker.
        f.caustics.is_running = false;
        f.options()->trace_level[0] = 7;
        f.r->start_caustics(f.scene);
        QCOMPARE(f.options()->trace_level[2], 7);
        QCOMPARE(f.caustics.starts, 1);
        f.r->start_caustics(f.scene);
        // The tracer already runs, so a second start is ignored and the count stays at 1.
        QCOMPARE(f.caustics.starts, 1);
        f.r->rebuild_caustics();
        // Rebuilding has to stop the running tracer first, or the start would be ignored like the
        // one above; the second start counted here shows that it did.
        QCOMPARE(f.caustics.starts, 2);
    }

    void samplerStartAttachesTheFrameBuffer()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        // The fixture has attached the frame by hand. It is taken away again because attaching it
        // is what the sampler's start has to do.
        f.r->frame_buffer = nullptr;
        orvRT_image_sampler sampler;
        sampler.renderer = f.r;
        QCOMPARE(QByteArray(sampler.name()), QByteArray("rtrt"));
        // Without its frame buffer the sampler cannot start.
        QVERIFY(sampler.render(f.scene) != 0);
        // A start that fails must leave the renderer as it was, without a half attached buffer.
        QVERIFY(!f.r->frame_buffer);
        sampler.frame = &f.frame;
        f.r->options->fast_updates = 5;  // any non-zero word means on
        QCOMPARE(sampler.render(f.scene), 0);
        QVERIFY(f.r->frame_buffer == &f.frame);
        QVERIFY(f.frame.interleaved);
        // The 5 is reduced to 1, so that later comparisons with a posted 0 or 1 work.
        QCOMPARE(int(f.r->fast_updates), 1);
        QCOMPARE(f.frame.display_tables, 1);
    }

    // A failed allocation gives a null command. Both ways of posting ignore it, so callers need no
    // check of their own, and the next dispatch finds nothing to do and is not counted.
    void commandsOutOfMemoryPostNothing()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        f.r->post(nullptr);
        f.r->post_worker(nullptr);
        QVERIFY(!f.r->has_work());
        QVERIFY(!f.dispatch());
        QCOMPARE(f.r->stats.dispatches, 0);
    }

    // Destroys a renderer with work still queued. The commands are not carried out, but what they
    // own is released and threads that wait are answered.
    void queuedCommandsAreFreedWithTheRenderer()
    {
        // Declared outside the block so that the record of calls can still be read after the
        // renderer and the fixture are gone.
        Params params;
        {
            Fixture f;
            QVERIFY(f.parsed && f.r);
            f.r->params = &params;
            // An applied tree stays its sender's, who hands it back with a free command: the
            // tree is freed once, by that command.
            f.post(ORV_CMD_APPLY_MATERIAL_SHADER, [](orvRT_command* c) { pointers(c).first = c; });
            f.post(ORV_CMD_FREE_MATERIAL_PARAMS, [](orvRT_command* c) { pointers(c).first = c; });
            // The file must not be written: a save still queued at the end is dropped.
            f.post(ORV_CMD_SAVE_SCENE, [](orvRT_command* c) { set_text(c, "/tmp/never.bip"); });
            std::atomic<int> word{0};
            f.post(ORV_CMD_ACKNOWLEDGE, [&](orvRT_command* c) { c->as<orvRT_payload_acknowledge>().word = &word; });
            destroy(f.r);
            // The destructor of the fixture would otherwise destroy the renderer a second time.
            f.r = nullptr;
            // A waiter still gets its answer.
            QCOMPARE(word.load(), 1);
        }
        // Exactly one call: the apply command neither ran nor freed the tree, and the free command
        // released it. A second "free tree" would mean that the same tree was freed twice.
        QCOMPARE(params.calls.size(), std::size_t(1));
        QCOMPARE(QByteArray(params.calls[0].c_str()), QByteArray("free tree"));
    }

    // The worker has a list of its own, so that it can post without joining in the order of the
    // callers' commands. Here that list is the only one with work, and it has to be enough to make
    // a dispatch run.
    void workerListRunsAfterListA()
    {
        Fixture f;
        QVERIFY(f.parsed && f.r);
        f.caustics.is_running = true;
        std::atomic<int> word{0};
        // Filled by hand because the fixture's post() goes to the callers' list.
        orvRT_command* swap = orvRT_command_alloc();
        swap->code = ORV_CMD_SWAP_PHOTON_MAPS;
        f.r->post_worker(swap);
        orvRT_command* ack = orvRT_command_alloc();
        ack->code = ORV_CMD_ACKNOWLEDGE;
        ack->as<orvRT_payload_acknowledge>().word = &word;
        f.r->post_worker(ack);
        // Worker work alone dispatches, and leaves the modified flag as the table says.
        f.dispatch();
        QCOMPARE(f.caustics.swaps, 1);
        // The acknowledge was posted behind the swap, so its answer tells the worker that the swap
        // is done.
        QCOMPARE(word.load(), 1);
        QVERIFY(f.r->list_b.empty() && f.r->list_a.empty());
    }
};

QTEST_GUILESS_MAIN(TestDispatch)
#include "test_dispatch.moc"
