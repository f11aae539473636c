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
// What parameter i of a definition is: its own value, another name for an earlier
// parameter's value, or a value kept only for a change of material type (neither shown nor
// written). Definitions that are not built in have only their own values.
enum { ORV_PARAMETER_OWN = 0, ORV_PARAMETER_ALIAS = 1, ORV_PARAMETER_KEPT = 2 };
int orv_builtin_parameter_role(const orvShader_definition* def, int i);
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
