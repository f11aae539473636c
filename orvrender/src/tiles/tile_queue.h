// The tile queue of an offline frame: render threads claim tile requests with one atomic
// counter, put finished elements (or answered preview requests) back, and the thread that
// called orv_image_tiles_collect hands them to the outputs. One queue per scene, made by
// orv_image_tiles_init and ended by orv_image_tiles_exit.
#pragma once

#include "core/scene_data.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

struct orvTile_queue {
    int width = 0, height = 0;          // the image
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // the area tiled (the region, or the whole image)
    int tile_w = 0, tile_h = 0, cols = 0, rows = 0, count = 0;
    int floats = 3;                     // floats per pixel of a finished element
    int cell_size = 0, cell_columns = 0;// preview cells of the outputs' coarse memory
    bool preview = false;
    int total = 0;                      // requests handed out: count, twice with previews

    // The request records, one per tile: header and one sample (the preview sample).
    unsigned char* records = nullptr;
    std::size_t record_size = 0;
    orvImage_tile* record(int i) const
    {
        return reinterpret_cast<orvImage_tile*>(records + std::size_t(i) * record_size);
    }

    std::atomic<int> next{0};           // the claim counter
    std::unique_ptr<std::atomic<unsigned char>[]> preview_done;
    std::unique_ptr<std::atomic<unsigned char>[]> finished;
    // Put order: finished elements and answered previews, one slot each, written once.
    std::unique_ptr<std::atomic<orvImage_tile*>[]> ring;
    std::atomic<int> ring_write{0};
    int ring_read = 0;                  // the collector's only
    int collected = 0;                  // finished tiles taken into the outputs

    std::mutex wake_mutex;              // only to sleep on; puts notify once per tile
    std::condition_variable wake;

    ~orvTile_queue();
};

// The tile size a queue would use now (or uses): the options' block size, else 64.
bool orv_tiles_size(orvScene* scene, int* width, int* height);
