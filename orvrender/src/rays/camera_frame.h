// The current camera reduced to what primary rays need, and the private entry points of
// the ray module that the development renderer and the benchmarks use.
#pragma once

#include "orv/orvrender.h"

struct orvCamera_frame {
    double origin[3], forward[3], right[3], up[3];
    // Perspective: tangents of the view edges; orthographic: the window in world units.
    double left, right_edge, bottom, top;
    int width, height;
    bool orthographic;
    double eye_shift;     // stereo offset along right, world units
    double lens_radius;   // 0: pinhole
    double focus;         // focus distance along the view
};

bool orv_camera_frame(orvScene* scene, orvCamera* camera, orvCamera_frame& frame);
// Ray through raster position (px, py) (y = 0 the top), lens sample (u1, u2).
void orv_camera_frame_ray(const orvCamera_frame& frame, double px, double py, float u1, float u2,
                          double* origin, double* dir);
void orv_ray_reset(orvRay* ray, orvThread_state* thread, orvScene* scene, int kind);

// Traces a block of pixels (x0, y0, w × h, y = 0 the top row) with one sample each at the
// sub-pixel offset (dx, dy): camera rays in packets of 8, then shading per hit. Colours go
// to out (3 floats per pixel, row by row). Returns how many pixels got a value.
int orv_trace_primary_block(orvRay* ray, int x0, int y0, int w, int h, double dx, double dy, float* out);
// Closest hits only (no shading) for the same block: the primary-visibility path.
int orv_intersect_primary_block(orvRay* ray, int x0, int y0, int w, int h, double dx, double dy, float* distances);
