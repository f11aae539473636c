// A still rendered through the local render API as an EXR in a folder of the test's and read
// back as RGB floats, bottom row first: the picture to hold a view or another still against.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <orv/orvrender.h>

#include <cstddef>
#include <vector>

#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"

// Empty when the render or the read failed, or the image has another size.
inline std::vector<float> renderLocalStill(orvRT_local_api& api, const QString& folder, int width, int height,
                                           int passes, bool giCache = true)
{
    orvRT_render_job job;
    job.output_folder = QFile::encodeName(folder).toStdString();
    job.output_file = "still.exr";
    job.image_format = Exr;
    job.width = width;
    job.height = height;
    job.samples = passes;
    job.anti_aliasing = 1;
    job.turntable = true;
    job.gi_cache_off = !giCache;
    if (api.render_image(&job) != 1) return {};
    orvImage* i = orv_image_load(api.get_scene(), QFile::encodeName(QDir(folder).filePath("still.exr")).constData(),
                                 false);
    std::vector<float> image;
    if (i && i->pixel_type == ORV_PIXEL_FLOAT && i->width == width && i->height == height) {
        image.resize(std::size_t(width) * height * 3);
        const float* p = static_cast<const float*>(i->pixels);
        for (std::size_t n = 0; n < std::size_t(width) * height; ++n)
            for (int k = 0; k < 3; ++k) image[3 * n + k] = p[n * i->channels + k];
    }
    if (i) orv_image_free(api.get_scene(), i, true);
    return image;
}
