// Engine-private access to the built-in shader definitions and to parameter values by
// name, shared by the shader objects, the builder and the scene text writer.
#pragma once

#include "orv/orvrender.h"

#include <string>
#include <vector>

enum orvShader_kind { MATERIAL = 1, TEXTURE = 2, LIGHT = 3, LENS = 4, ENVIRONMENT = 5, PIXEL = 6 };

const orvShader_definition* orv_builtin_definition(const char* name);
// Default value text of parameter i of a built-in definition.
const char* orv_builtin_default(const orvShader_definition* def, int i);
int orv_builtin_definition_count();
const orvShader_definition* orv_builtin_definition_at(int i);

// Index of the named parameter of the shader's definition, -1 when it has none.
int orv_shader_parameter_index(const orvShader* shader, const char* name);
// Address of parameter i's value inside the shader.
void* orv_shader_parameter_address(orvShader* shader, int i);
// Stores a value given as type `type` into parameter i, converting numbers between the
// numeric types. Texts are copied; arrays (orvArray_value) are taken over; shader
// references gain a reference. 0 on success, ORV_ERR_ARGUMENT when the types do not fit.
int orv_shader_parameter_store(orvShader* shader, int i, int type, const void* value);
// Takes one more reference to shader (dropped by orv_shader_free).
orvShader* orv_shader_ref(orvShader* shader);
