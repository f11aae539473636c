// Object information requests (orvObject::information): the pick answer, and the
// rounded-edge values that the properties page sets (114) and reads back (115).
#include "scene/scene_db.h"

#include <cmath>

int orvObject::information(int code, void* data, float value)
{
    switch (code) {
    case ORV_OBJECT_INFO_PICK:
        // What a pick tells beyond the ids: hidden, instance and the other object flags.
        if (!data) return 0;
        *static_cast<int*>(data) = flags;
        return 1;
    case ORV_OBJECT_INFO_KEY_VALUE: {
        if (!data || !std::isfinite(value)) return 0;
        const int key = *static_cast<const int*>(data);
        if (key == ORV_OBJECT_VALUE_EDGE_RADIUS && value >= 0.0f) {
            edge_radius = value;
            return 1;
        }
        if (key == ORV_OBJECT_VALUE_MIN_EDGE_ANGLE && value >= 0.0f && value <= 180.0f) {
            min_edge_angle = value;
            return 1;
        }
        return 0;
    }
    case ORV_OBJECT_INFO_TWO_FLOATS:
        if (!data) return 0;
        static_cast<float*>(data)[0] = edge_radius;
        static_cast<float*>(data)[1] = min_edge_angle;
        return 1;
    default:
        return 0;
    }
}
