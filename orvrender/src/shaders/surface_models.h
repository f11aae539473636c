// Entry points of the shading families of the material library, for the dispatch in
// surfaces_special.cpp: each returns 0 when the model is not one of its own.
#pragma once

#include "shaders/shading.h"
#include "shading/vec3.h"

int orv_layered_shade(const orvShader_state* state, orvRay* ray, float* out);   // surfaces_paint.cpp
int orv_glass_shade(const orvShader_state* state, orvRay* ray, float* out);     // surfaces_glass.cpp

// The anisotropic material's tangent frame at the ray's hit about the facing normal of
// facing: its tangent along increasing u (mode 0) or radial from the object's axis (mode 1),
// then turned by the material's angle.
orvFrame orv_anisotropic_frame(const orvShader_state* state, const orvRay* ray, const orvFrame& facing);
