// The ambient record: one hemisphere's irradiance with its gradients, normal, channel
// directions and validity radius. Unit of the ambient cache and, byte for byte, of the
// ambient file.
#pragma once

struct orvAmbient_record {
    float weight;               // of the ray that made it, at least 0.05
    int depth;                  // the cache files depth 2 and deeper together
    float reuse_radius;         // quality v × the gradient-limited radius
    float inverse_radius;       // 1 / R, 10000 for a vanishing R
    float position[3];
    float shading_normal[3];
    float normal[3];            // G, the normal the hemisphere was built on
    float translational[9];     // one gradient vector per channel, R, G, B
    float rotational[9];
    float irradiance[3];        // π × the mean radiance over the hemisphere
    float back_colour[3];       // radiance from behind the surface ("adaptive" only)
    float direction[9];         // per channel: where its light comes from
    float marker;               // 0 made in this run, -1 read from the file
};
static_assert(sizeof(orvAmbient_record) == 188, "ambient records are 188 bytes on disk");
