// The "texture" output driver.
#include "output/texture_driver.h"

#include "image/image_io.h"

#include <orv/codes.h>
#include <orv/image.h>
#include <orv/material.h>
#include <orv/message.h>

#include <new>

namespace {

// Builds the driver that copies rendered blocks into a four-channel float image held in the
// scene's image database. open creates and registers the image, store fills it block by block, and
// close either removes it or announces the new pixels and lets go of it. These three share the
// member image: while it is null, store and close do nothing.
struct orvTexture_installer final : orvInstaller {
    int object_size() override { return static_cast<int>(sizeof(orvTexture_driver)); }
    void* construct_object(void*, void* memory) override { return memory ? new (memory) orvTexture_driver : nullptr; }
    void* initialize_object(void*, void* object) override { return object; }
    const orvInstaller_parameter* parameter_table() override
    {
        static const orvInstaller_parameter table[] = {
            {ORV_TYPE_BOOL, "temporary", "remove the image when the output closes"},
            {ORV_TYPE_NONE, "", ""},
        };
        return table;
    }
    int parameter_count() override { return 1; }
};

}  // namespace

orvInstaller* orv_texture_installer()
{
    static orvTexture_installer installer;
    return &installer;
}

bool orvTexture_driver::open(orvScene* s, int width, int height, float, const char* title, int channel_offset,
                             int channel_count)
{
    // Reopening first gives up the previous image, through the scene it was registered in.
    close(scene);
    if (!s || !title || !*title || channel_offset < 0 || channel_count < 1 || channel_count > 4) {
        orv_error("Texture output \"%s\" needs a name and at most four channels\n", title ? title : "");
        return false;
    }
    image = orv_image_create(width, height, 4, ORV_PIXEL_FLOAT);
    if (!image) return false;
    if (orv_image_db_add(s, title, image) != ORV_OK) {
        orv_image_destroy(image);
        image = nullptr;
        return false;
    }
    scene = s;
    offset = channel_offset;
    count = channel_count;
    // Opaque until a block says otherwise, so a colour-only output reads as solid.
    if (count < 4) {
        float* p = static_cast<float*>(image->pixels);
        for (long long i = 0, n = 1LL * width * height; i < n; ++i) p[i * 4 + 3] = 1.0f;
    }
    return true;
}

void orvTexture_driver::store(const orvImage_block* b)
{
    if (!image || !b || !b->samples) return;
    // A block that sticks out of the image is dropped whole, not clipped.
    if (b->x < 0 || b->y < 0 || b->x + b->w > image->width || b->y + b->h > image->height) return;
    auto* pixels = static_cast<float*>(image->pixels);
    // In an image 100 rows high, row 0 of a block at y 0 lands in memory row 99.
    for (int r = 0; r < b->h; ++r) {
        // Images keep the bottom row first; blocks count y down from the top.
        float* dst = pixels + (std::size_t(image->height - 1 - (b->y + r)) * image->width + b->x) * 4;
        // With offset 4, count 3 and stride 8, pixel i reads samples 8i+4 to 8i+6, and its alpha
        // stays as open set it.
        const float* src = b->samples + std::size_t(r) * b->w * b->stride + offset;
        for (int i = 0; i < b->w; ++i, dst += 4, src += b->stride)
            for (int c = 0; c < count; ++c) dst[c] = src[c];
    }
}

void orvTexture_driver::close(orvScene* s)
{
    if (!image) return;
    if (!s) s = scene;
    if (temporary) {
        orv_image_free(s, image, true);   // leaves the database and drops our reference
    } else {
        image->changed(ORV_IMAGE_PIXELS_CHANGED);
        orv_image_free(s, image, false);
    }
    // The destructor calls close again; null turns that second call into a no-op.
    image = nullptr;
}
