// The engine scene's own state: what the core module keeps per scene. Later modules
// (scene database, materials, images, outputs) hang their parts off this record.
#pragma once

#include "orv/orvrender.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct orvTile_queue;     // tiles/tile_queue.h
struct orvOutput_stage;   // output/output_stage.h
struct orvScene_render;   // rays, geometry, renderers and images of the scene (rays/render_state.h)

struct orvRepository {
    orvScene* scene = nullptr;
    std::string name;
    void* pointer = nullptr;
    // Set when the engine made the record itself: it is freed with the scene. A pointer the
    // caller stores stays the caller's.
    void (*release)(void*) = nullptr;

    orvRepository() = default;
    orvRepository(const orvRepository&) = delete;
    orvRepository& operator=(const orvRepository&) = delete;
    ~orvRepository()
    {
        if (release && pointer) release(pointer);
    }
};

// Stores an engine-made record that the scene frees (with release) when it ends.
void orv_repository_set_owned(orvRepository* repository, void* pointer, void (*release)(void*));

struct orvScene {
    std::mutex mutex;                         // guards the containers below
    orvOptions options{};
    std::map<std::string, std::unique_ptr<orvRepository>> repositories;
    std::set<std::string> no_load;
    std::string application_path = ".";
    std::string mode;                         // empty = none
    std::string error;                        // last error text, empty = none
    std::vector<unsigned char> icon;
    std::atomic<float> progress{0.0f};
    std::atomic<double> progress_since{0.0};  // when the progress last began at 0; 0 = never
    std::atomic<int> stop{0};
    std::atomic<bool> save{false};
    std::atomic<bool> done{false};
    std::atomic<bool> network_done{false};
    double render_time = 0.0;
    double start_time = 0.0;
    double camera_position[3] = {0.0, 0.0, 0.0};
    double scene_box[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    double scene_size = 0.0;
    orvLight* lights = nullptr;               // every light (orv_info code 9 on the scene)
    orvLight* ray_lights = nullptr;           // the tail of it without lights on objects (on a ray)
    orvMatrix camera_matrix;
    // Per-thread engine state by thread index (orv_scene_thread_init).
    std::set<int> threads;
    // Worker pool.
    struct Pool;
    std::unique_ptr<Pool> pool;
    // What rendering keeps per scene, made on first use by the render modules. Declared
    // before the database so it outlives it: shaders freed with the database still hand
    // their images back to the image database.
    std::shared_ptr<orvScene_render> render_state;
    // The scene database (groups, objects, cameras, materials...), made on first use by the
    // scene modules; type-erased so that this record needs none of their types.
    std::shared_ptr<void> database;
    // The same database once it exists: shaders ask for it per hit, which must not take
    // the scene's lock.
    std::atomic<void*> database_made{nullptr};

    // The offline frame's tile queue and the output stage, made by their modules on use.
    std::shared_ptr<orvTile_queue> tile_queue;
    std::shared_ptr<orvOutput_stage> output_stage;

    orvScene();
    ~orvScene();
};
