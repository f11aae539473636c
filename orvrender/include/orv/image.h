// Images, the per-scene image database and the tiles and blocks of an offline render.
#pragma once

#include <cstdint>
#include "types.h"

struct orvImage {
    int width;
    int height;
    int channels;               // 3 or 4
    int pixel_type;             // ORV_PIXEL_BYTES, _FLOAT, _RGBE
    void* pixels;               // rows bottom row first
    char* name;
    int refcount;

    // Rows from bottom to top.
    virtual void* pixel_buffer();
    // Told with ORV_IMAGE_PIXELS_CHANGED after the pixels were rewritten.
    virtual int changed(int what);
    virtual ~orvImage();
};

orvImage* orv_image_load(orvScene* scene, const char* path, bool cache);
void orv_image_free(orvScene* scene, orvImage* image, bool drop_from_cache);
orvImage* orv_image_create_rgb_float(int width, int height);
orvImage* orv_image_find(orvScene* scene, const char* name);
int orv_image_db_add(orvScene* scene, const char* name, orvImage* image);
int orv_image_lock(orvScene* scene, const char* name);
int orv_image_unlock(orvScene* scene, const char* name);
void orv_image_free_mode(orvScene* scene, bool deferred, bool release_now);
void* orv_image_base_ptr();
void orv_image_base_release(void* base);

// A tile element: header then w × h × floats_per_pixel floats.
struct orvImage_tile {
    int id;
    int state;                  // ORV_TILE_*
    int thread;
    int x, y, w, h;
    int pad;
    float* pixels() { return reinterpret_cast<float*>(this + 1); }
};
constexpr int ORV_TILE_HEADER_SIZE = sizeof(orvImage_tile);

int orv_image_tiles_init(orvScene* scene, int preview, bool flag, int width, int height);
orvImage_tile* orv_image_tiles_get(orvScene* scene);
int orv_image_tiles_put(orvScene* scene, orvImage_tile* tile);
int orv_image_tiles_collect(orvScene* scene);
int orv_image_tiles_exit(orvScene* scene);

// x, y (y down), w, h, then w × h samples of stride floats (64-byte aligned), and the
// preview cell the block refines (-1 none).
struct orvImage_block {
    int x, y, w, h;
    int stride;
    int preview_cell;
    float* samples;
};
orvImage_block* orv_image_block_alloc(int w, int h, int stride);
void orv_image_block_free(orvImage_block* block);
int orv_show_block(orvScene* scene, orvImage_block* block);
int orv_output_block(orvScene* scene, orvImage_block* block);
int orv_pixel_filter_eval1d(orvScene* scene, int n, float* table);
// The current filter as a distribution to draw sub-pixel offsets from: table[i] is the offset
// from the pixel centre, in pixels, below which i / (n - 1) of the filter's weight lies, so
// that samples drawn through it and averaged plainly give the filtered pixel. n >= 2.
int orv_pixel_filter_inverse(orvScene* scene, int n, float* table);
