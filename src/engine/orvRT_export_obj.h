// Export of the visible geometry as a Wavefront OBJ file with a companion MTL file: every
// object tessellated, placed in world coordinates, with its first material as a plain
// diffuse/specular entry. The render thread runs it for the render API's export command.
#pragma once

#include <cstdio>
#include <string>

#include <orv/orvrender.h>

// False when no file could be written (reported).
bool orvRT_export_obj(orvScene* scene, orvRay* primary_ray, const char* path);
// The MTL file of an OBJ path: a final ".obj" replaced by ".mtl", else ".mtl" appended.
std::string orvRT_obj_material_path(const char* path);
void orvRT_export_obj_group(FILE* obj, FILE* mtl, orvRay* primary_ray, orvScene* scene, orvGroup* group,
                            int* counter, int total);
void orvRT_export_obj_object(FILE* obj, FILE* mtl, orvRay* primary_ray, orvObject* object, const orvMatrix& world);
int orvRT_count_obj_objects(orvGroup* group);
