// Test helpers: an engine scene per test, a message recorder and a driver that records
// what reaches it.
#pragma once

#include <orv/orvrender.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <vector>

// The scene pointer comes from the engine, so the destructor has no separate release for it. Tiles
// and output take the scene as argument and are shut down first, while the engine behind it still
// exists.
struct EngineScene {
    orvEngine* engine = orv_init(0);
    // Relies on engine being declared first, since members initialise in declaration order; a null
    // engine gives a null scene.
    orvScene* scene = engine ? orv_engine_scene(engine) : nullptr;
    ~EngineScene()
    {
        if (scene) {
            orv_image_tiles_exit(scene);
            orv_output_exit(scene);
        }
        if (engine) orv_exit(engine, 0);
    }
};

// Registered for its whole lifetime. Declare it before an EngineScene: it is then destroyed last
// and also catches messages from engine start and shutdown.
struct MessageRecorder : orvMessages {
    std::mutex mutex;
    std::vector<std::string> errors, warnings;
    void vnote(const char*) override {}
    void note(const char*) override {}
    void important(const char*) override {}
    void info(const char*) override {}
    void warning(const char* t) override { std::lock_guard<std::mutex> l(mutex); warnings.push_back(t); }
    void error(const char* t) override { std::lock_guard<std::mutex> l(mutex); errors.push_back(t); }
    // Critical and fatal messages land in errors too. They leave locking to error(), because
    // std::mutex is not recursive and a second lock here would hang.
    void critical(const char* t) override { error(t); }
    void fatal(const char* t) override { error(t); }
    void debug(const char*) override {}
    void progress(const char*) override {}
    MessageRecorder() { orv_register_messages_class(this); }
    ~MessageRecorder() override { orv_register_messages_class(nullptr); }
    // Substring search; an empty part matches as soon as one error is recorded.
    bool anyError(const std::string& part)
    {
        std::lock_guard<std::mutex> l(mutex);
        for (const auto& e : errors)
            if (e.find(part) != std::string::npos) return true;
        return false;
    }
};

// A display-like driver: counts how often every pixel is covered by each kind of block and
// can answer check_input with an event after a number of blocks.
struct RecordingDriver : orvOutput_driver {
    // Parameters in table order (as a program's driver lays them out).
    int flag = 0;
    int number = 0;
    float amount = 0.0f;
    const char* text = nullptr;

    int width = 0, height = 0, offset = -1, count = -1, opens = 0, closes = 0;
    std::vector<int> put, coarse, replaced;
    int blocks = 0, event_after = -1, event_type = ORV_EVENT_STOP;
    std::string title;

    // Reopening zeroes the per-pixel counts, while blocks and the preview cell lists keep growing
    // across opens.
    bool open(orvScene*, int w, int h, float, const char* t, int o, int c) override
    {
        width = w; height = h; offset = o; count = c; ++opens;
        title = t ? t : "";
        put.assign(std::size_t(w) * h, 0);
        coarse.assign(std::size_t(w) * h, 0);
        replaced.assign(std::size_t(w) * h, 0);
        return true;
    }
    void close(orvScene*) override { ++closes; }
    // Adds one per covered pixel, row by row: with width 10, a 3 x 1 block at x = 2, y = 1 raises
    // entries 12 to 14. There is no clipping, so blocks must lie inside the opened size.
    void mark(std::vector<int>& v, const orvImage_block* b)
    {
        for (int y = b->y; y < b->y + b->h; ++y)
            for (int x = b->x; x < b->x + b->w; ++x) ++v[std::size_t(y) * width + x];
        ++blocks;
    }
    std::vector<int> put_cells, coarse_cells;  // preview cell of each block
    void put_block(orvImage_block* b) override { mark(put, b); put_cells.push_back(b->preview_cell); }
    void put_coarse_block(orvImage_block* b) override { mark(coarse, b); coarse_cells.push_back(b->preview_cell); }
    void replace_block(orvImage_block* b) override { mark(replaced, b); }
    int check_input(orvOutput_event* e) override
    {
        // A negative event_after disables events. Once the count is reached, every later poll
        // reports the event again.
        if (event_after < 0 || blocks < event_after) return 0;
        e->type = event_type;
        e->value = 0;
        return 1;
    }
};

struct RecordingInstaller : orvInstaller {
    // The latest driver constructed, not owned: it lives in memory passed in by the caller.
    RecordingDriver* last = nullptr;
    int object_size() override { return sizeof(RecordingDriver); }
    void* construct_object(void*, void* memory) override
    {
        return memory ? (last = new (memory) RecordingDriver) : nullptr;
    }
    void* initialize_object(void*, void* object) override { return object; }
    const orvInstaller_parameter* parameter_table() override
    {
        // Entries follow the order of RecordingDriver's first four fields; the ORV_TYPE_NONE
        // terminator is not part of parameter_count().
        static const orvInstaller_parameter table[] = {{ORV_TYPE_BOOL, "flag", "a switch"},
                                                       {ORV_TYPE_INT, "number", "a count"},
                                                       {ORV_TYPE_FLOAT, "amount", "a value"},
                                                       {ORV_TYPE_TEXT, "text", "a text"},
                                                       {ORV_TYPE_NONE, "", ""}};
        return table;
    }
    int parameter_count() override { return 4; }
};
