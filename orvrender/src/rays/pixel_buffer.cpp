// The pass pixel buffer of a frame and the per-ray values it appends (orv_pixel_buffer_get):
// clown colours by material and the render-layer channels; and the medium a ray starts in
// (orv_init_medium). The samplers of the engine and of the program call these per pixel.
#include "rays/render_state.h"

#include "scene/scene_db.h"
#include "shaders/shading.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

bool bool_parameter(orvShader* shader, const char* name)
{
    int type = 0;
    const void* v = orv_shader_value(shader, name, &type);
    if (!v) return false;
    if (type == ORV_TYPE_INT) return *static_cast<const int*>(v) != 0;
    return *static_cast<const unsigned char*>(v) != 0;
}

}  // namespace

void orv_pass_buffer_prepare(orvScene* scene)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs) return;
    try {
        orvPass_buffer buffer;
        std::vector<int> values;
        orvCamera* camera = orv_camera_get(scene);
        orvShader* pixel = camera ? camera->pixel : nullptr;
        if (pixel) {
            const bool clown = bool_parameter(pixel, "clown");
            const bool layers = bool_parameter(pixel, "render_layers");
            // The clown pass takes channels 1-3, every render layer the next four, in the
            // order of the layer numbers; the pass outputs count the same way.
            int next = 1;
            if (clown) {
                buffer.clown_first = 1;
                next = 4;
            }
            if (layers) {
                const int count = orv_object_render_layer_count(scene);
                for (int i = 0; i < count; ++i) {
                    values.push_back(orv_object_render_layer_active(scene, i));
                    buffer.layer_first.push_back(next);
                    next += 4;
                }
            }
            buffer.channels = next - 1;
        }
        rs->pass_buffer = std::move(buffer);
        rs->layer_values = std::move(values);
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory preparing the pass buffer\n");
        rs->pass_buffer = orvPass_buffer{};
        rs->layer_values.clear();
    }
}

int orv_pixel_buffer_get(orvRay* ray, float* out)
{
    if (!ray || !out || !ray->thread) return 0;
    auto* thread = static_cast<orvRender_thread*>(ray->thread);
    const orvScene_render* rs = thread->render;
    if (!rs || rs->pass_buffer.channels <= 0) return 0;
    int id = -1, layer = -1;
    if (ray->hit.distance >= 0.0 && ray->hit.object) {
        const orvMaterial* m = ray->hit.material;
        id = m ? m->id : ray->hit.object->id;
        int value = ray->hit.object->render_layer;
        if (value < 0 && ray->hit.instance_root) value = ray->hit.instance_root->render_layer;
        if (value >= 0) {
            const auto& v = rs->layer_values;
            auto it = std::lower_bound(v.begin(), v.end(), value);
            if (it != v.end() && *it == value) layer = static_cast<int>(it - v.begin());
        }
    }
    orv_pass_buffer_fill(rs->pass_buffer, id, layer, thread->primary_colour, out);
    return rs->pass_buffer.channels;
}

int orv_init_medium(orvRay* ray, orvMaterial* material, float density)
{
    if (!ray) return ORV_ERR_ARGUMENT;
    if (!std::isfinite(density) || density < 0.0f) {
        orv_error("Medium density %g is not a density\n", double(density));
        return ORV_ERR_ARGUMENT;
    }
    // The ray starts inside material's interior (a volume light's medium), or in empty
    // space without one; interfaces it crosses later change it.
    ray->volume = material;
    ray->interaction = 0;
    if (ray->thread) static_cast<orvRender_thread*>(ray->thread)->medium_density = density;
    return ORV_OK;
}
