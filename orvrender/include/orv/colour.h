// Colour helpers used by the material editor.
#pragma once

// Chromaticity of a black body: out = x, y, 1 - x - y. Any temperature is clamped to the
// supported range (1000 K .. 25000 K); there is no failure.
void orv_temperature_to_xyz(float kelvin, float* out);
// Gloss 0..100 from a perceptual roughness 0..1 and back: g = 100 (1 - r^(1/e)), exact inverses.
float orv_gloss_from_roughness(float roughness, float exponent);
float orv_roughness_from_gloss(float gloss, float exponent);
