// Directional albedo of a GGX dielectric reflection lobe, tabulated once per process: what a
// clear coat or a plastic's specular layer reflects, so the layer beneath gets exactly the
// rest. Computed at build time (orv_coat_tables) and compiled in.
#pragma once

// E(mu, alpha, ior): reflected fraction for light arriving at cos theta = mu. ior in
// [1, 3]; ior <= 0 means "no Fresnel" (the lobe's reflectance is 1 before its tint).
float orv_coat_albedo(float mu, float alpha, float ior);
// 2 ∫ E(mu) mu dmu over [0, 1] of the same (interpolated) E: the hemispherical average.
float orv_coat_albedo_average(float alpha, float ior);
