/*
 * Copies a plug-in's RGB float rows into an engine image, turned upside down, and makes that image
 * the environment. setImage sets width, height and image, and copyRows relies on them, so
 * updatePixels returns -1 while no image exists and otherwise reads width * height * 3 floats from
 * its buffer.
 */
#include "project/PHdrImageBridge.h"

#include "engine/orvRT_api.h"

#include <orv/codes.h>
#include <orv/image.h>
#include <orv/orvrender.h>

#include <cstring>

PHdrImageBridge::PHdrImageBridge(orvRT_api *api) : api(api) {}

PHdrImageBridge::~PHdrImageBridge()
{
    // The image database keeps its own reference: the environment goes on showing it.
    if (image && api)
        orv_image_free(api->get_scene(), image, false);
}

void PHdrImageBridge::copyRows(const float *pixels)
{
    // The plug-in sends rows top first, the engine keeps them bottom first.
    auto *target = static_cast<float *>(image->pixel_buffer());
    // Counted in floats, not bytes. With height 4, target row 0 takes source row 3 and target row
    // 3 takes source row 0.
    const std::size_t row = std::size_t(width) * 3;
    for (int y = 0; y < height; ++y)
        std::memcpy(target + std::size_t(y) * row, pixels + std::size_t(height - 1 - y) * row, row * sizeof(float));
}

int PHdrImageBridge::setImage(int *counter, const float *pixels, int w, int h)
{
    if (!api || !counter || !pixels)
        return -1;
    orvScene *scene = api->get_scene();
    width = w;
    height = h;
    if (image) {
        orv_image_free(scene, image, false);
        image = nullptr;
    }
    image = orv_image_create_rgb_float(w, h);
    if (!image) {
        orv_warning("Cannot create the %d x %d environment image of the plug-in\n", w, h);
        width = height = 0;
        return -1;
    }
    copyRows(pixels);
    name = QStringLiteral("hdri_internal%1.hdr").arg(*counter);
    // Skips names already registered: with *counter at 3 and numbers 3 and 4 taken, the name ends
    // in 5 and so does the caller's counter.
    while (orv_image_find(scene, name.toLatin1().constData())) {
        ++*counter;
        name = QStringLiteral("hdri_internal%1.hdr").arg(*counter);
    }
    const QByteArray latin1 = name.toLatin1();
    if (orv_image_db_add(scene, latin1.constData(), image) != ORV_OK) {
        orv_warning("Cannot register the environment image \"%s\"\n", latin1.constData());
        return -1;
    }
    api->set_environment_image(latin1.constData(), false);
    api->refresh_environment();
    return 0;
}

int PHdrImageBridge::updatePixels(const float *pixels)
{
    if (!api || !image || !pixels)
        return -1;
    api->pause(true, true);
    api->lock_scene();
    api->set_busy(true);
    copyRows(pixels);
    // The engine is told of the new pixels before the scene lock goes.
    image->changed(ORV_IMAGE_PIXELS_CHANGED);
    api->unlock_scene();
    api->pause(false, false);
    api->set_busy(false);
    api->refresh_environment();
    return 0;
}
