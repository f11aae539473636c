// Entry points of the shading families of the material library, for the dispatch in
// surfaces_special.cpp: each returns 0 when the model is not one of its own.
#pragma once

#include "shaders/shading.h"

int orv_layered_shade(const orvShader_state* state, orvRay* ray, float* out);   // surfaces_paint.cpp
int orv_glass_shade(const orvShader_state* state, orvRay* ray, float* out);     // surfaces_glass.cpp
