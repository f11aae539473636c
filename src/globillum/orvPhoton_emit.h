// Photon emission: every light's photon budget split into small items on a shared queue,
// emitted by all render threads into disjoint slot ranges, committed per light.
#pragma once

#include <vector>

struct orvScene;
struct orvRay;
struct orvLight;
struct orvGI_thread_state;

struct orvPhoton_entry {
    orvLight* light = nullptr;
    int target = 0;
    int kind = 0;               // 'c', 'g' or 'v'
    int base = 0;               // first slot in its map
    int stored = 0;
    int emitted = 0;
    int random_counter = 0;
    bool stopped = false;       // stored nothing: its items are skipped, it is never committed
    bool committed = false;
};

struct orvPhoton_item {
    orvLight* light;
    int entry;
    int count;
    int kind;
    int first;
    int mark;                   // 0, or 10, 20, ... 100
};

struct orvPhoton_table {
    std::vector<orvPhoton_entry> entries;
    int totals[3] = {0, 0, 0};  // caustic, global, volume
    int lights = 0;
    int active = 0;             // entries with a target above 0
};

// What emission needs of the engine's lights; the default asks the engine.
struct orvPhoton_emitter {
    virtual orvLight* lights(orvScene* scene);
    virtual float power(orvRay* ray, orvLight* light);
    // Emits and traces one photon from light; the tracer calls store_photon at each interaction.
    virtual void emit_photon(orvRay* ray, orvLight* light);
    virtual ~orvPhoton_emitter() = default;
};

// Splits target photons into items for n threads; the counts go to out (cleared first).
void orvPhoton_split(int target, int threads, std::vector<int>& out);
bool orvPhoton_budget(orvScene* scene, orvPhoton_table& table, orvPhoton_emitter* emitter = nullptr);
// Emits into the thread state's photon maps; true unless a stop was requested.
bool orvPhoton_emit(orvScene* scene, orvGI_thread_state* state, orvPhoton_emitter* emitter = nullptr);
