#include "PRenderSphereThread.h"

#include "engine/orvRT_api.h"

#include <orv/material.h>

#include <utility>

PRenderSphereThread::PRenderSphereThread(orvRT_api *api, const QSet<int> &ids, QObject *parent)
    : QThread(parent), api(api), ids(ids)
{
}

void PRenderSphereThread::run()
{
    if (!api)
        return;
    orvScene *scene = api->get_scene();
    if (!scene)
        return;
    constexpr int pixels = previewSize * previewSize;
    api->begin_material_preview(1);
    int done = 0;
    for (int id : ids) {
        if (stopRequested())
            break;
        auto *buffer = new std::vector<unsigned char>(std::size_t(pixels) * 4, 0);
        // The GUI thread edits and deletes materials under the scene lock; holding it from the
        // lookup to the end of the render keeps the material alive and whole meanwhile.
        api->lock_scene();
        orvMaterial *material = orv_material_get(scene, id);
        if (material)
            api->render_material_preview(material, previewSize, previewSize, buffer->data());
        api->unlock_scene();
        if (!material) {
            delete buffer;
            continue;
        }
        if (stopRequested()) {
            delete buffer;
            break;
        }
        unsigned char *p = buffer->data();
        for (int i = 0; i < pixels; ++i, p += 4)
            std::swap(p[0], p[2]);
        emit newSphere(id, buffer, previewSize, previewSize);
        emit progress(++done);
    }
    api->end_material_preview();
}
