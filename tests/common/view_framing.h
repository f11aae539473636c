// Where a box lands in a perspective view: the eight corners of a box projected through a
// camera record into an image of a given width and height, the field of view spanning the
// image's longer side as the engine's rays do. Tests of framing read how far out the box
// reaches: the largest corner offset from the image centre over the half-width or the
// half-height, 1 at the image's edge.
#pragma once

#include "engine/PCameraRecord.h"

#include <orv/types.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>

struct ViewExtent
{
    double reach = 0.0;  // 1: a corner touches the image's edge
    bool behind = false; // a corner lies at or behind the camera
    QByteArray text() const { return "reach " + QByteArray::number(reach) + (behind ? " (behind)" : ""); }
};

inline ViewExtent boxInView(const PCameraRecord &camera, const orvVector &min, const orvVector &max, int width,
                            int height)
{
    const orvVector eye{camera.position[0], camera.position[1], camera.position[2]};
    orvVector forward{camera.direction[0], camera.direction[1], camera.direction[2]};
    forward.normalize();
    orvVector right = forward.cross(orvVector{camera.up[0], camera.up[1], camera.up[2]});
    right.normalize();
    const orvVector up = right.cross(forward);
    const double t = std::tan(double(camera.field_of_view) * 3.14159265358979323846 / 360.0);
    const double aspect = double(height) / double(width);
    const double tx = aspect <= 1.0 ? t : t / aspect;
    const double ty = aspect <= 1.0 ? t * aspect : t;

    ViewExtent extent;
    for (int i = 0; i < 8; ++i) {
        const orvVector corner{(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
        const orvVector v = corner - eye;
        const double z = v.dot(forward);
        if (z <= 1e-9) {
            extent.behind = true;
            continue;
        }
        const double x = std::fabs(v.dot(right) / z / tx), y = std::fabs(v.dot(up) / z / ty);
        extent.reach = std::max({extent.reach, x, y});
    }
    return extent;
}
