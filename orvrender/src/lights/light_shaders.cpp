// Light shaders and the scene's light set: cooking the parameters of point, IES, mesh and
// emissive lights, placing them from the light items and the emitting objects, direct light
// with shadows and multiple importance sampling, their information codes and photon emission.
#include "lights/light_shaders.h"

#include "geometry/scene_geometry.h"
#include "illum/direct_light.h"
#include "rays/render_state.h"
#include "scene/scene_db.h"
#include "shaders/shading.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Returns text even for a null shader or a nameless definition, so the strcmp calls in the cook
// and in orv_shader_is_point_light can take the result unchecked.
const char* definition_name(const orvShader* s)
{
    return (s && s->definition && s->definition->name) ? s->definition->name : "";
}

// Integers are accepted too, so a parameter given as int 3 reads as 3.0. A missing value, or one
// of another type, gives the fallback.
float value_float(orvShader* s, const char* name, float fallback)
{
    int type = 0;
    const void* v = orv_shader_value(s, name, &type);
    if (v && type == ORV_TYPE_FLOAT) return *static_cast<const float*>(v);
    if (v && type == ORV_TYPE_INT) return float(*static_cast<const int*>(v));
    return fallback;
}

// A bool occupies one byte, so it is read as a byte and widened; reading it as an int would take
// in its neighbours. A float is not converted and gives the fallback.
int value_int(orvShader* s, const char* name, int fallback)
{
    int type = 0;
    const void* v = orv_shader_value(s, name, &type);
    if (v && type == ORV_TYPE_INT) return *static_cast<const int*>(v);
    if (v && type == ORV_TYPE_BOOL) return *static_cast<const std::uint8_t*>(v);
    return fallback;
}

// Takes the first three floats and ignores the fourth of a quad. Negative channels become 0, so a
// light cannot subtract energy; the fallback is returned as given.
orvV3 value_colour(orvShader* s, const char* name, const orvV3& fallback)
{
    int type = 0;
    const void* v = orv_shader_value(s, name, &type);
    if (!v || (type != ORV_TYPE_COLOR && type != ORV_TYPE_QUAD)) return fallback;
    const float* c = static_cast<const float*>(v);
    return {std::max(0.0f, c[0]), std::max(0.0f, c[1]), std::max(0.0f, c[2])};
}

// The value slot holds a pointer to the characters, hence the double indirection. The text is not
// copied here, and a missing value gives null, which load_ies accepts.
const char* value_text(orvShader* s, const char* name)
{
    int type = 0;
    const void* v = orv_shader_value(s, name, &type);
    return (v && type == ORV_TYPE_TEXT) ? *static_cast<char* const*>(v) : nullptr;
}

// Plain average without luminance weights: (3, 0, 0) gives 1. It reduces an RGB power or intensity
// to the one number the information codes report.
float mean(const orvV3& c) { return (c.x + c.y + c.z) / 3.0f; }

// Radiant power of a profile: candela integrated over the sphere, in watts.
float ies_watts(const orvIes_profile& p)
{
    // A grid of 180 bands of 1° by 72 sectors of 5°, looked up at the cell centres; the first
    // sample lies at vertical 0.5°, horizontal 2.5°.
    const int nv = 180, nh = 72;
    double sum = 0.0;
    for (int i = 0; i < nv; ++i) {
        const double v = (i + 0.5) * 180.0 / nv;
        // Exact solid angle of a cell, not sin(v)·dv·dh, so the cells add up to 4π whatever the
        // grid size. A uniform profile of 100 cd therefore integrates to 400π ≈ 1257 lumens.
        const double solid = (std::cos(i * M_PI / nv) - std::cos((i + 1) * M_PI / nv)) * (2.0 * M_PI / nh);
        for (int j = 0; j < nh; ++j) sum += orv_ies_candela(p, float(v), float((j + 0.5) * 360.0 / nh)) * solid;
    }
    // The sum is in lumens, not candela. The helper still applies, because the same
    // lumens-per-watt divisor turns lm into W and lm/sr into W/sr.
    return orv_ies_watts_per_sr(float(sum));
}

// Null means a dark light, not a failed cook: the caller then records 0 W and delta_intensity
// returns black. The message is given here, so callers need not report it again.
std::shared_ptr<orvIes_profile> load_ies(const char* file)
{
    if (!file || !*file) {
        orv_warning("IES light without a profile file emits nothing\n");
        return nullptr;
    }
    std::string path = file;
    for (char& c : path)
        if (c == '\\') c = '/';
    char found[4096];
    // When the search finds nothing, the path stays as written and the read below fails with a
    // message naming it.
    if (orv_fpath(path.c_str(), found, sizeof found)) path = found;
    auto p = std::make_shared<orvIes_profile>();
    std::string error;
    if (orv_ies_read(path.c_str(), p.get(), &error) != 0) {
        orv_error("IES profile not loaded, the light emits nothing: %s\n", error.c_str());
        return nullptr;
    }
    return p;
}

// Narrows double to float and transforms nothing, despite the name; delta_intensity uses it on a
// direction already in the luminaire's frame.
orvV3 world_of(const orvVector& v) { return {float(v.x), float(v.y), float(v.z)}; }

}  // namespace

// ---- cooking ------------------------------------------------------------------------------------

orvLight_state* orv_light_state_cook(orvScene*, orvShader* s)
{
    // The result belongs to the caller and goes back through orv_light_state_free. Null means that
    // the shader is not a light, which the rest of the code uses as its test for lights.
    const char* name = definition_name(s);
    // 0 stands for "no light", which relies on the ORV_LIGHT_KIND_ values being nonzero.
    int kind = 0;
    if (!std::strcmp(name, "orv_point_light")) kind = ORV_LIGHT_KIND_POINT;
    else if (!std::strcmp(name, "orv_ies_light")) kind = ORV_LIGHT_KIND_IES;
    else if (!std::strcmp(name, "orv_mesh_light")) kind = ORV_LIGHT_KIND_MESH;
    else if (!std::strcmp(name, "orv_emissive")) kind = ORV_LIGHT_KIND_EMISSIVE;
    if (!kind) return nullptr;
    auto* st = new orvLight_state;
    st->kind = kind;
    st->colour = value_colour(s, "color", orvV3(1.0f));
    const float power = std::max(0.0f, value_float(s, "power", 100.0f));
    // From here on the power is in watts, whichever unit the user chose. IES and emissive lights
    // do not use this figure: theirs comes from the profile or from the intensity and area.
    st->watts = value_int(s, "lumen", 0) ? power / ORV_LUMEN_PER_WATT : power;
    // The lower bound matters: direct() divides by this count.
    st->samples = std::clamp(value_int(s, "samples", 1), 1, 256);
    switch (kind) {
    case ORV_LIGHT_KIND_IES:
        st->multiplier = std::max(0.0f, value_float(s, "multiplier", 1.0f));
        st->ies = load_ies(value_text(s, "file"));
        // Integrated once per cook, since it takes 180 × 72 = 12960 profile lookups. The
        // multiplier is left out here and applied where the figure is used.
        st->ies_watts = st->ies ? ies_watts(*st->ies) : 0.0f;
        break;
    case ORV_LIGHT_KIND_MESH:
        st->front = value_int(s, "apply to front of geometry", 1) != 0;
        st->back = value_int(s, "apply to back of geometry", 0) != 0;
        st->visible_eye = value_int(s, "visible to the eye", 1) != 0;
        st->visible_reflections = value_int(s, "visible in reflections", 1) != 0;
        st->visible_shadows = value_int(s, "visible in shadows", 1) != 0;
        st->visible_caustics = value_int(s, "visible in caustics", 1) != 0;
        break;
    case ORV_LIGHT_KIND_EMISSIVE:
        // An emissive shader states its radiance directly, so its total power grows with the
        // object's area. A mesh light works the other way round: fixed power, radiance derived
        // from the area.
        st->intensity = std::max(0.0f, value_float(s, "intensity", 1.0f));
        st->front = true;
        st->back = value_int(s, "twosided", 0) != 0;
        st->visible_eye = value_int(s, "visible to the eye", 1) != 0;
        st->visible_reflections = value_int(s, "visible in reflections", 1) != 0;
        st->visible_shadows = value_int(s, "visible in shadows", 1) != 0;
        break;
    default: break;
    }
    return st;
}

void orv_light_state_free(orvLight_state* state) { delete state; }

bool orv_shader_is_point_light(const orvShader* shader)
{
    // Decides by name alone, so it works without a cooked state. The two names must stay in step
    // with the point and IES kinds in orv_light_state_cook.
    const char* n = definition_name(shader);
    return !std::strcmp(n, "orv_point_light") || !std::strcmp(n, "orv_ies_light");
}

// ---- the light set ------------------------------------------------------------------------------

namespace {

// Null both for a missing shader and for one that is no light, so the result serves as the test as
// well as the data.
const orvLight_state* light_state(orvScene* scene, orvShader* shader)
{
    return shader ? orv_shader_state(scene, shader)->light : nullptr;
}

// Completes a point or IES source: the world-to-luminaire rotation and the total power. The
// source's state must be set before the call.
void finish_delta(orvLight_source& s, const orvMatrix& world)
{
    const orvLight_state& st = *s.state;
    // The luminaire's frame: its −z (vertical angle 0) along the world's −y, turned with
    // the object.
    orvMatrix frame;
    // Row vectors: local (0, 0, −1) becomes (0, −1, 0), so an unrotated lamp shines down the
    // world's y axis. Multiplying by world afterwards turns that frame with the object.
    frame.set_basis({1, 0, 0}, {0, 0, -1}, {0, 1, 0});   // local x, y, z → world rows
    orvMatrix placed = frame * world;
    // The matrix turns directions only, so the translation is removed before inverting.
    placed.m[12] = placed.m[13] = placed.m[14] = 0.0;
    // A matrix flattened by a zero scale has no inverse; the default matrix then takes its place.
    if (!placed.get_inverse(s.to_local)) s.to_local = orvMatrix();
    // For IES lights this total serves reporting; the light in a given direction comes from
    // delta_intensity, which reads the profile itself.
    const float watts = st.kind == ORV_LIGHT_KIND_IES ? st.ies_watts * st.multiplier : st.watts;
    s.power = st.colour * watts;
}

// Area light over the triangles of object that carry material.
bool finish_area(orvLight_source& s, const orvObject* o, const orvMaterial* material)
{
    const orvGeometry* g = orv_object_geometry(o);
    if (!g) return false;
    // Vertices are taken to world space first, so that the area, and with it radiance and power,
    // includes the object's scale.
    std::vector<float> world(g->vertices.size());
    for (std::size_t v = 0; v + 2 < g->vertices.size(); v += 3) {
        const orvVector p = o->transform.world.transform_pos({g->vertices[v], g->vertices[v + 1], g->vertices[v + 2]});
        world[v] = float(p.x), world[v + 1] = float(p.y), world[v + 2] = float(p.z);
    }
    std::vector<uint32_t> tris;
    tris.reserve(g->triangles.size());
    for (std::size_t t = 0; t + 2 < g->triangles.size(); t += 3) {
        if (!g->materials.empty() && o->materials && o->material_count > 0) {
            const int i = g->materials[t / 3];
            // Drops a triangle only when its index is valid and names another material. With the
            // materials {glass, lamp} and the lamp emitting, index 0 is skipped, while index 1 and
            // an out-of-range 7 are kept.
            if (i >= 0 && i < o->material_count && o->materials[i] != material) continue;
        }
        tris.insert(tris.end(), {g->triangles[t], g->triangles[t + 1], g->triangles[t + 2]});
    }
    char error[256];
    if (orv_mesh_light_build(world.data(), world.size() / 3, tris.data(), tris.size() / 3, &s.mesh, error, sizeof error) != 0) {
        orv_warning("Light \"%s\" emits nothing: %s\n", o->name ? o->name : "", error);
        return false;
    }
    const orvLight_state& st = *s.state;
    // 0, 1 or 2 emitting sides. With 0 the radiance below is forced to black and the function
    // returns false, so the caller discards the source.
    const int sides = (st.front ? 1 : 0) + (st.back ? 1 : 0);
    if (st.kind == ORV_LIGHT_KIND_EMISSIVE) {
        s.radiance = st.colour * st.intensity;
        // A Lambertian emitter sends out π·L·A per side: radiance 1 over an area of 2, two-sided,
        // gives 4π ≈ 12.6 W.
        s.power = s.radiance * float(ORV_PI * s.mesh.total_area * sides);
    } else {
        // The inverse of the emissive case: the wattage is fixed, so enlarging the object dims its
        // surface instead of adding light.
        s.radiance = st.colour * (sides ? orv_mesh_light_radiance(st.watts, s.mesh.total_area, sides == 2) : 0.0f);
        s.power = st.colour * st.watts;
    }
    return sides > 0;
}

// The first light material found wins, so an object yields at most one source, and finish_area
// then gathers the triangles of that material.
orvMaterial* emitting_material(orvScene* scene, const orvObject* o)
{
    // Runs once even when the list is empty, to test the object's single material; materials[k] is
    // read only when the count is nonzero.
    for (int k = 0; k < std::max(1, o->material_count); ++k) {
        orvMaterial* m = o->material_count ? o->materials[k] : o->material;
        if (m && light_state(scene, m->shader)) return m;
    }
    const orvObject* root = o->owner;
    // An object without a material of its own takes its owner's. The root != o test stops the
    // recursion at an object that owns itself.
    if (root && root != o && !o->material) return emitting_material(scene, root);
    return nullptr;
}

}  // namespace

void orv_light_set_free(orvLight_set* set) { delete set; }

void orv_scene_lights_drop(orvScene* scene)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs) return;
    // The list heads are cleared before the set goes, because the set owns the entries made for
    // lights on objects and these pointers would dangle.
    scene->lights = scene->ray_lights = nullptr;
    orv_light_set_free(rs->lights);
    rs->lights = nullptr;
}

// Builds the new set to one side and installs it at the end, replacing the previous one. Light
// items come first, then objects; the linked list is threaded afterwards in its own order.
void orv_scene_lights_build(orvScene* scene)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs) return;
    auto* set = new orvLight_set;
    try {
        for (orvLight* l : rs->db->lights) {
            // Reset before any test, so that a light skipped below does not keep a link into an
            // earlier list.
            l->next = nullptr;
            if ((l->flags & (ORV_LIGHT_HIDDEN | ORV_LIGHT_DELETED)) || !l->material) continue;
            const orvLight_state* st = light_state(scene, l->material->shader);
            // A light item has no triangles, so the area kinds are taken only from the objects
            // further down.
            if (!st || (st->kind != ORV_LIGHT_KIND_POINT && st->kind != ORV_LIGHT_KIND_IES)) continue;
            auto s = std::make_unique<orvLight_source>();
            s->light = l;
            s->shader = l->material->shader;
            s->parameters = *st;
            s->position = {float(l->matrix.m[12]), float(l->matrix.m[13]), float(l->matrix.m[14])};
            finish_delta(*s, l->matrix);
            set->sources.push_back(std::move(s));
        }
        std::vector<orvObject*> carriers;
        // Objects do not contribute while the preview sphere is on; the light items above still
        // do.
        if (rs->geometry && !rs->preview.sphere) {
            carriers = rs->geometry->point_lights;
            for (const orvInstance_ref& ref : rs->geometry->refs)
                if (ref.object && ref.enabled) carriers.push_back(ref.object);
        }
        for (orvObject* o : carriers) {
            orvMaterial* m = emitting_material(scene, o);
            if (!m) continue;
            auto s = std::make_unique<orvLight_source>();
            s->object = o;
            s->shader = m->shader;
            // Must precede delta() and the finish functions, which depend on the light's kind and
            // settings.
            s->parameters = *light_state(scene, m->shader);
            if (s->delta()) {
                double mn[3], mx[3];
                o->bounds(mn, mx);
                // Inverted bounds mean an empty object, which has no centre to put the light at.
                if (mn[0] > mx[0]) continue;
                // The light sits at the centre of the object's bounds, not at its origin, so an
                // off-centre model still shines from its middle.
                s->position = {float(0.5 * (mn[0] + mx[0])), float(0.5 * (mn[1] + mx[1])), float(0.5 * (mn[2] + mx[2]))};
                finish_delta(*s, o->transform.world);
            } else if (!finish_area(*s, o, m)) {
                continue;
            }
            // One such light is enough to set the flag for the whole set.
            if (!s->state->visible_shadows) set->shadowless = true;
            // Lights on objects have no light item of their own, so one is made here, letting rays
            // and the scene's list name them in the same way. The set owns it.
            auto entry = std::make_unique<orvLight>();
            entry->name = o->name;
            entry->material = m;
            entry->matrix = o->transform.world;
            entry->photons_caustic = entry->photons_global = entry->photons_volume = -1;
            entry->object = o;
            // The raw pointer stays valid after the move below, since moving a unique_ptr leaves
            // the object where it is. Entries must live as long as the sources that point at them.
            s->light = entry.get();
            set->made.push_back(std::move(entry));
            set->sources.push_back(std::move(s));
        }
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory collecting the scene's lights\n");
        // The empty set is still installed below, so the scene goes on without lights instead of
        // keeping a half-built list.
        set->sources.clear();
    }
    // The list of orv_info code 9: the lights on objects, then the light items, whose part
    // of the list is what a ray gets (see orv_info on a ray).
    orvLight* head = nullptr;
    // Points at the link to fill next, first the head and then the last light's next, so that an
    // empty list needs no special case.
    orvLight** tail = &head;
    orvLight* items = nullptr;
    // Two passes make one chain with the light items at its end. With objects A, B and items L1,
    // L2, scene->lights is A→B→L1→L2 and ray_lights starts at L1, sharing the same nodes.
    for (int pass = 0; pass < 2; ++pass)
        for (auto& s : set->sources) {
            if ((s->object != nullptr) != (pass == 0)) continue;
            s->light->next = nullptr;
            *tail = s->light;
            tail = &s->light->next;
            if (pass == 1 && !items) items = s->light;
        }
    // The old set owns entries the old list heads may point at, so both heads are replaced
    // directly after this.
    orv_light_set_free(rs->lights);
    rs->lights = set;
    scene->lights = head;
    scene->ray_lights = items;
}

const orvLight_source* orv_light_source_find(orvScene* scene, const orvLight* light, const orvObject* object,
                                             const orvShader* shader)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs || !rs->lights) return nullptr;
    // The light or object the ray names, when it carries the shader asked about; else the
    // first light of that shader.
    const orvLight_source* by_shader = nullptr;
    for (const auto& s : rs->lights->sources) {
        // A null shader matches any source, but then there is no fallback either: without a light
        // or object match the result is null.
        if (shader && s->shader != shader) continue;
        if ((light && s->light == light) || (object && s->object == object)) return s.get();
        if (!by_shader && shader) by_shader = s.get();
    }
    return by_shader;
}

// ---- direct light -------------------------------------------------------------------------------

namespace {

orvV3 v3(const double* d) { return {float(d[0]), float(d[1]), float(d[2])}; }

// Radiant intensity (W/sr, RGB) of a delta light towards a unit world direction.
orvV3 delta_intensity(const orvLight_source& s, const orvV3& towards)
{
    const orvLight_state& st = *s.state;
    // The wattage spreads evenly over 4π steradians: 100 W of white is about 7.96 W/sr in any
    // direction.
    if (st.kind == ORV_LIGHT_KIND_POINT) return st.colour * (st.watts / (4.0f * ORV_PI));
    if (!st.ies) return orvV3(0.0f);
    // The profile is laid out in the luminaire's frame, so the world direction is turned into it
    // before the lookup.
    const orvVector d = s.to_local.transform_dir({towards.x, towards.y, towards.z});
    return st.colour * (orv_ies_watts_per_sr(orv_ies_candela(*st.ies, world_of(d))) * st.multiplier);
}

// Float adapter for the shadow query. The distance to the light is passed along, so surfaces
// behind the light do not count.
orvV3 transmitted(orvRay* ray, const orvV3& dir, float distance)
{
    const double d[3] = {dir.x, dir.y, dir.z};
    float t[3];
    orv_shadow_transmitted(ray, d, distance, t);
    return {t[0], t[1], t[2]};
}

// The side of an area light facing direction `out` (from the light) emits?
bool emits_towards(const orvLight_state& st, const orvV3& n, const orvV3& out, float* cosine)
{
    const float c = orv_dot(n, out);
    *cosine = std::fabs(c);
    // A direction exactly along the surface emits from neither side. The cosine is written even
    // when the answer is false.
    return c > 0.0f ? st.front : (c < 0.0f && st.back);
}

// Adds to what colour already holds. orv_lights_direct needs this to sum its sources, and the
// caller must have set the starting value.
void add(float* colour, const orvV3& c)
{
    colour[0] += c.x, colour[1] += c.y, colour[2] += c.z;
}

}  // namespace

namespace {

// Adds one source's light at the ray's hit to colour and tells whether anything was added. bsdf
// must not be null; White_surface sees to that.
bool direct(const orvLight_source& s, orvRay* ray, const orvShading_context* bsdf, float* colour)
{
    const orvV3 p = v3(ray->hit.point);
    bool lit = false;
    float f_cos[3], pdf_b = 0.0f;
    if (s.delta()) {
        const orvV3 d = s.position - p;
        const float dist2 = orv_dot(d, d);
        // Written as a negation so that NaN is refused along with zero, before the divisions by
        // the distance.
        if (!(dist2 > 0.0f)) return false;
        const float dist = std::sqrt(dist2);
        const orvV3 wi = d / dist;
        const float w[3] = {wi.x, wi.y, wi.z};
        // f_cos already contains the cosine at the surface, so none is multiplied in below.
        // Testing it first saves the shadow query for directions the surface does not reflect.
        bsdf->eval(bsdf->self, w, f_cos, &pdf_b);
        const orvV3 f(f_cos[0], f_cos[1], f_cos[2]);
        if (orv_max_component(f) <= 0.0f) return false;
        // Inverse square law: 7.96 W/sr at a distance of 2 gives 1.99. No sampling weight is
        // needed, as a BSDF sample cannot hit a point.
        const orvV3 e = delta_intensity(s, wi * -1.0f) / dist2;
        if (orv_max_component(e) <= 0.0f) return false;
        const orvV3 t = transmitted(ray, wi, dist);
        if (orv_max_component(t) <= 0.0f) return false;
        add(colour, e * f * t);
        return true;
    }
    const orvLight_state& st = *s.state;
    // The full sample count is spent only at the first level. Deeper hits take one, or the cost
    // would multiply with each bounce.
    const int n = ray->level > 0 ? 1 : st.samples;
    const float inv_n = 1.0f / float(n);
    for (int i = 0; i < n; ++i) {
        // Light sample, weighted against the BSDF's own choice of the same direction.
        orvArea_sample a;
        if (orv_mesh_light_sample(s.mesh, orv_ray_random(ray), orv_ray_random(ray), orv_ray_random(ray), &a)) {
            orvV3 d = a.p - p;
            const float dist2 = orv_dot(d, d);
            float cos_l = 0.0f;
            if (dist2 > 1e-12f) {
                const float dist = std::sqrt(dist2);
                const orvV3 wi = d / dist;
                // Grazing angles are cut off because the cosine divides the density below.
                if (emits_towards(st, a.n, wi * -1.0f, &cos_l) && cos_l > 1e-6f) {
                    const float w[3] = {wi.x, wi.y, wi.z};
                    bsdf->eval(bsdf->self, w, f_cos, &pdf_b);
                    const orvV3 f(f_cos[0], f_cos[1], f_cos[2]);
                    const orvV3 t = orv_max_component(f) > 0.0f ? transmitted(ray, wi, dist) : orvV3(0.0f);
                    if (orv_max_component(t) > 0.0f) {
                        // Converts the density per area into one per solid angle, the measure
                        // pdf_b uses. With pdf_area 0.5, distance 2 and cosine 0.5 it is 0.5 · 4 /
                        // 0.5 = 4.
                        const float pdf_l = a.pdf_area * dist2 / cos_l;
                        // Without a sample function the second strategy does not run, so this one
                        // must carry the full weight; a share below 1 would lose light.
                        const float mis = bsdf->sample ? orv_mis_weight(pdf_l, pdf_b) : 1.0f;
                        add(colour, s.radiance * f * t * (mis * inv_n / pdf_l));
                        lit = true;
                    }
                }
            }
        }
        // BSDF sample that finds the light.
        if (!bsdf->sample) continue;
        const float u[3] = {orv_ray_random(ray), orv_ray_random(ray), orv_ray_random(ray)};
        float wi[3], weight[3];
        bool is_delta = false;
        // A delta lobe has no finite density to weigh against the light sample, so it is left out
        // here.
        if (!bsdf->sample(bsdf->self, u, wi, weight, &pdf_b, &is_delta) || is_delta || !(pdf_b > 0.0f)) continue;
        orvRay probe;
        const double dir[3] = {wi[0], wi[1], wi[2]};
        orv_ray_child(ray, &probe, ORV_RAY_SHADOW, dir);
        // The nearest hit must be this very light. The shader is compared as well as the object,
        // because an object can carry several materials of which only one emits as this source.
        if (!probe.intersect() || probe.hit.object != s.object || !probe.hit.material ||
            probe.hit.material->shader != s.shader)
            continue;
        float cos_l = 0.0f;
        const orvV3 back(-wi[0], -wi[1], -wi[2]);
        if (!emits_towards(st, v3(probe.hit.G), back, &cos_l) || cos_l <= 1e-6f) continue;
        const float t = float(probe.hit.distance);
        // The same area-to-solid-angle conversion as above, with 1 / total_area as the density.
        // The two strategies must agree on it for their weights to complement each other.
        const float pdf_l = s.mesh.total_area > 0.0 ? float(t * t / (cos_l * s.mesh.total_area)) : 0.0f;
        // weight already includes the division by pdf_b, so the density appears only in the
        // balancing weight.
        add(colour, s.radiance * orvV3(weight[0], weight[1], weight[2]) * (orv_mis_weight(pdf_b, pdf_l) * inv_n));
        lit = true;
    }
    return lit;
}

// A white Lambertian surface on the side the ray came from stands in for a missing BSDF.
struct White_surface {
    std::optional<orvLobe_context<orvLambert>> white;
    const orvShading_context* use(orvRay* ray, const orvShading_context* bsdf)
    {
        if (bsdf) return bsdf;
        // A white Lambertian surface on the side the ray came from.
        orvV3 n(float(ray->hit.N[0]), float(ray->hit.N[1]), float(ray->hit.N[2]));
        const orvV3 d(float(ray->direction[0]), float(ray->direction[1]), float(ray->direction[2]));
        if (orv_dot(n, d) > 0.0f) n = n * -1.0f;
        const orvFrame f = orvFrame::from_normal(orv_normalize(n));
        white.emplace(orvLambert{orvV3(1.0f)}, f, f.to_local(d * -1.0f), 0);
        return &*white;
    }
};

}  // namespace

bool orv_light_direct(const orvLight_source& s, orvRay* ray, const orvShading_context* bsdf, float* colour)
{
    // A negative distance means there is no hit point to light.
    if (ray->hit.distance < 0.0) return false;
    White_surface w;
    return direct(s, ray, w.use(ray, bsdf), colour);
}

bool orv_lights_direct(orvRay* ray, const orvShading_context* bsdf, float* colour)
{
    orvScene_render* rs = ray->thread ? static_cast<orvRender_thread*>(ray->thread)->render : orv_scene_render(ray->scene);
    if (!rs || !rs->lights || ray->hit.distance < 0.0) return false;
    White_surface w;
    bsdf = w.use(ray, bsdf);
    bool lit = false;
    // direct() must stay on the left of ||: with lit first, the loop would stop adding light after
    // the first source that succeeds.
    for (const auto& s : rs->lights->sources) lit = direct(*s, ray, bsdf, colour) || lit;
    return lit;
}

// ---- information, surfaces, photons -------------------------------------------------------------

int orv_light_info(orvScene* scene, orvRay* ray, orvShader* shader, const orvLight_state* st, int code, void* data)
{
    // Returns 1 when the code was answered and 0 when it was not. A placed source is preferred for
    // power and intensity; the cooked state fills in when there is none.
    const orvLight* light = ray ? ray->light : nullptr;
    // Callers name the emitting object in the ray's light object or in its hit.
    const orvObject* object = ray ? (ray->light_object ? ray->light_object : ray->hit.object) : nullptr;
    switch (code) {
    case ORV_SI_EMITS_LIGHT:
        if (data) *static_cast<int*>(data) = 1;
        return 1;
    case ORV_SI_PREPARE_LIGHT:
        return 1;   // cooked with the shader; sources are placed with the geometry
    case ORV_SI_APPROX_COLOR:
        if (!data) return 0;
        std::memcpy(data, &st->colour, 3 * sizeof(float));
        return 1;
    case ORV_SI_EMITTED_POWER: {
        if (!data) return 0;
        const orvLight_source* s = scene ? orv_light_source_find(scene, light, object, shader) : nullptr;
        float watts = 0.0f;
        // An emissive light without a placed source keeps 0, because its power depends on an area
        // that only the geometry provides.
        if (s) watts = mean(s->power);
        else if (st->kind == ORV_LIGHT_KIND_POINT || st->kind == ORV_LIGHT_KIND_MESH) watts = st->watts * mean(st->colour);
        else if (st->kind == ORV_LIGHT_KIND_IES) watts = st->ies_watts * st->multiplier * mean(st->colour);
        *static_cast<float*>(data) = watts;
        return 1;
    }
    case ORV_SI_INTENSITY: {
        if (!data || !ray || (st->kind != ORV_LIGHT_KIND_POINT && st->kind != ORV_LIGHT_KIND_IES)) return 0;
        const orvLight_source* s = scene ? orv_light_source_find(scene, light, object, shader) : nullptr;
        // Declared outside the if, since s may point at it until the intensity has been computed.
        orvLight_source local;
        if (!s) {
            // Not placed (yet): the profile in its own upright frame.
            local.state = st;
            finish_delta(local, orvMatrix());
            s = &local;
        }
        // The direction is taken as leading away from the light, which is what delta_intensity
        // expects.
        const orvV3 d = orv_normalize(v3(ray->direction));
        *static_cast<float*>(data) = mean(delta_intensity(*s, d));
        return 1;
    }
    default:
        return 0;
    }
}

int orv_light_surface(const orvLight_state* st, orvRay* ray, float* out)
{
    // Cleared first, so that the early returns below mean black. The return value is 1 on each
    // path.
    out[0] = out[1] = out[2] = 0.0f;
    // Point and IES lights have no glowing surface, so their carrier object looks black.
    if (st->kind != ORV_LIGHT_KIND_MESH && st->kind != ORV_LIGHT_KIND_EMISSIVE) return 1;
    // Diffuse bounces and lobes lit through direct light took the light from it already.
    if (ray->kind == ORV_RAY_DIFFUSE || (ray->flags & ORV_RAY_EMITTERS_COUNTED)) return 1;
    if (!(ray->level == 0 ? st->visible_eye : st->visible_reflections)) {
        // Hidden from this ray: it sees what lies behind the light.
        orv_trace_radiance(ray, ray->direction, out);
        return 1;
    }
    // Radiance is read from the placed source because a mesh light's depends on its world area,
    // which the shader's state does not know.
    const orvLight_source* s = orv_light_source_find(ray->scene, nullptr, ray->hit.object, nullptr);
    if (!s || s->delta()) return 1;
    float cosine = 0.0f;
    // The ray's direction is reversed: the test wants the direction in which light leaves the
    // surface.
    if (!emits_towards(*st, v3(ray->hit.G), v3(ray->direction) * -1.0f, &cosine)) return 1;
    std::memcpy(out, &s->radiance, 3 * sizeof(float));
    return 1;
}

namespace {

orvV3 uniform_sphere(float u1, float u2)
{
    // Height is uniform because slices of equal height on a sphere have equal area: u1 = 0.25
    // gives z = 0.5 and r ≈ 0.866. The max keeps rounding from putting a negative number under the
    // root.
    const float z = 1.0f - 2.0f * u1, r = std::sqrt(std::max(0.0f, 1.0f - z * z)), phi = 2.0f * ORV_PI * u2;
    return {r * std::cos(phi), r * std::sin(phi), z};
}

}  // namespace

namespace {
// Declared ahead because orv_light_emit_photon uses it before its definition.
int trace_photon(orvScene_render* rs, orvRay* ray, const orvV3& origin, const orvV3& dir, orvV3 power);
}

// Sends one photon and returns how many times it was stored. The photon carries the source's whole
// power; no division by the number of photons takes place here.
int orv_light_emit_photon(const orvLight_source& s, orvRay* ray)
{
    orvScene_render* rs = ray->thread ? static_cast<orvRender_thread*>(ray->thread)->render : orv_scene_render(ray->scene);
    if (!rs || !rs->geometry) return 0;
    // A light kept out of caustics sends no caustic photons.
    if ((ray->flags & ORV_RAY_TRACING_CAUSTIC) && !s.state->visible_caustics) return 0;
    orvV3 origin, dir, power = s.power;
    if (s.delta()) {
        origin = s.position;
        dir = uniform_sphere(orv_ray_random(ray), orv_ray_random(ray));
        if (s.state->kind == ORV_LIGHT_KIND_IES) {
            // Uniform directions carry the profile as their weight: 4π I(ω) per photon.
            const orvV3 i = delta_intensity(s, dir);
            power = i * (4.0f * ORV_PI);
        }
    } else {
        orvArea_sample a;
        if (!orv_mesh_light_sample(s.mesh, orv_ray_random(ray), orv_ray_random(ray), orv_ray_random(ray), &a)) return 0;
        const orvLight_state& st = *s.state;
        orvV3 n = a.n;
        const float side = orv_ray_random(ray);
        // A back-only light flips always, a two-sided one half the time. s.power already covers
        // both sides, so the random choice needs no extra weight.
        if (!st.front || (st.back && side < 0.5f)) n = n * -1.0f;
        const orvFrame f = orvFrame::from_normal(n);
        // Cosine-distributed directions match a Lambertian emitter, so the power needs no further
        // factor.
        dir = f.to_world(orv_sample_cosine_hemisphere(orv_ray_random(ray), orv_ray_random(ray)));
        // Lifted slightly off the surface on the emitting side, so that the photon does not hit
        // the triangle it starts from.
        origin = a.p + n * 1e-4f;
    }
    if (orv_max_component(power) <= 0.0f) return 0;
    ray->light = s.light;
    ray->light_object = s.object;
    return trace_photon(rs, ray, origin, dir, power);
}

namespace {

// Follows a photon through the scene, storing it at every surface that is not a mirror.
int trace_photon(orvScene_render* rs, orvRay* ray, const orvV3& origin, const orvV3& dir, orvV3 power)
{
    for (int k = 0; k < 3; ++k) {
        ray->origin[k] = origin[k];
        ray->direction[k] = dir[k];
    }
    ray->min_distance = 0.0;
    const bool caustic_only = (ray->flags & ORV_RAY_TRACING_CAUSTIC) != 0;
    int stored = 0;
    // Bounds the path length even where surfaces absorb almost nothing.
    for (int bounce = 0; bounce < 16; ++bounce) {
        ray->max_distance = 1e20;
        if (!ray->intersect()) break;
        orvMaterial* m = ray->hit.material;
        const orvShader_state* st = orv_shader_state(ray->scene, m ? m->shader : nullptr);
        // Layers scatter as the material under them.
        for (int depth = 0; depth < 8 && (st->model == ORV_MODEL_COMPOSITE || st->model == ORV_MODEL_BUMPMAP) && st->base; ++depth)
            st = orv_shader_state(ray->scene, st->base);
        // Tested after the layers are resolved, so a bump or composite over a light absorbs as
        // well. Nothing is stored there.
        if (st->light) break;   // lights absorb
        ray->level = bounce;
        ray->interaction = 1;
        orvV3 n = v3(ray->hit.N), wo = v3(ray->direction) * -1.0f;
        // A solid dielectric tells a photon leaving it from one entering by the side of its
        // own normal; other surfaces scatter to the side the photon came from.
        const bool solid = st->model == ORV_MODEL_GLASS || st->model == ORV_MODEL_GLASS_SIMPLE ||
                           st->model == ORV_MODEL_GEM || st->model == ORV_MODEL_LIQUID;
        if (!solid && orv_dot(n, wo) < 0.0f) n = n * -1.0f;
        float wi[3], weight[3], pdf = 0.0f;
        bool delta = false;
        const float w_o[3] = {wo.x, wo.y, wo.z}, nn[3] = {n.x, n.y, n.z};
        const float u1 = orv_ray_random(ray), u2 = orv_ray_random(ray), u3 = orv_ray_random(ray);
        const bool scattered = orv_surface_sample(st, nn, w_o, u1, u2, u3, wi, weight, &pdf, &delta);
        // Stored with the power it arrives with, before the surface's own weight is applied. A
        // surface that absorbs the photon still receives it; a mirror bounce stores nothing.
        if (!scattered || !delta) {
            const float p[3] = {power.x, power.y, power.z};
            rs->illum->store_photon(p, ray);
            ++stored;
            if (caustic_only) break;   // a caustic path ends on its first diffuse surface
        }
        if (!scattered) break;
        orvV3 w(weight[0], weight[1], weight[2]);
        // Russian roulette on the surface's albedo keeps powers even along the path.
        const float keep = std::min(1.0f, orv_max_component(w));
        // Example: with w = (0.5, 0.25, 0.25), keep is 0.5, so half of the photons go on with
        // their power scaled by (1, 0.5, 0.5). The expected energy is unchanged.
        if (!(keep > 0.0f) || orv_ray_random(ray) >= keep) break;
        power = power * w / keep;
        ++ray->diffuse_bounces;
        // Updated after storing, so the stored photon shows the path that led to this surface and
        // not the bounce that follows.
        if (!delta) ray->no_diffuse_yet = 0;
        ray->kind = delta ? ORV_RAY_PRIMARY : ORV_RAY_DIFFUSE;
        orvRay next;
        const double d[3] = {wi[0], wi[1], wi[2]};
        // The child serves only to derive the new origin. The path goes on in the same ray, which
        // keeps its counters, flags and light.
        orv_ray_child(ray, &next, ray->kind, d);
        std::memcpy(ray->origin, next.origin, sizeof ray->origin);
        std::memcpy(ray->direction, d, sizeof ray->direction);
        ray->min_distance = 0.0;
    }
    return stored;
}

// The disc through which the environment's light enters the scene's bounds.
bool scene_disc(orvScene* scene, orvV3* centre, float* radius)
{
    const double* b = scene->scene_box;
    const orvV3 lo{float(b[0]), float(b[1]), float(b[2])}, hi{float(b[3]), float(b[4]), float(b[5])};
    // Inverted or NaN bounds, as in an empty scene, are refused; callers then report 0 W or send
    // no photon.
    if (!(hi.x >= lo.x && hi.y >= lo.y && hi.z >= lo.z)) return false;
    *centre = (lo + hi) * 0.5f;
    *radius = 0.5f * orv_length(hi - lo);
    return *radius > 0.0f;
}

}  // namespace

int orv_environment_light_info(orvScene* scene, orvShader* shader, int code, void* data)
{
    if (code == ORV_SI_PREPARE_LIGHT) return 1;
    if (code != ORV_SI_EMITTED_POWER || !data || !scene) return 0;
    // Null when the shader has no environment; the power then comes out as 0 and the request still
    // counts as answered.
    const orvEnvironment* env = orv_shader_state(scene, shader)->environment;
    orvV3 centre;
    float radius = 0.0f;
    float watts = 0.0f;
    if (env && scene_disc(scene, &centre, &radius)) {
        // ∫ L dω by importance samples on a fixed lattice, times the disc's area.
        const int n = 1024;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            // Evenly spaced midpoints in one dimension and golden-ratio steps in the other.
            // Nothing is random, so repeated calls give the same power.
            const float u1 = (float(i) + 0.5f) / float(n), u2 = float(std::fmod(0.6180339887 * i, 1.0));
            double d[3];
            float l[3], pdf = 0.0f;
            if (orv_environment_sample(env, u1, u2, d, l, &pdf) && pdf > 0.0f) sum += mean(orvV3(l[0], l[1], l[2])) / pdf;
        }
        // The average of L/pdf estimates the integral over directions; the disc's area π·r² turns
        // it into watts.
        watts = float(sum / n * ORV_PI * radius * radius);
    }
    *static_cast<float*>(data) = std::isfinite(watts) ? watts : 0.0f;
    return 1;
}

int orv_environment_emit_photon(orvRay* ray, orvShader* shader)
{
    orvScene_render* rs = ray->thread ? static_cast<orvRender_thread*>(ray->thread)->render : orv_scene_render(ray->scene);
    const orvEnvironment* env = orv_shader_state(ray->scene, shader)->environment;
    orvV3 centre;
    float radius = 0.0f;
    if (!rs || !rs->geometry || !env || !scene_disc(ray->scene, &centre, &radius)) return 0;
    double d[3];
    float l[3], pdf = 0.0f;
    if (!orv_environment_sample(env, orv_ray_random(ray), orv_ray_random(ray), d, l, &pdf) || !(pdf > 0.0f)) return 0;
    // From a disc facing the scene, outside its bounds, towards it.
    const orvV3 towards_env{float(d[0]), float(d[1]), float(d[2])};
    const orvFrame f = orvFrame::from_normal(towards_env);
    // The square root spreads points evenly over the disc: a draw of 0.25 lands at half the
    // radius, and that inner circle holds a quarter of the area.
    const float r = radius * std::sqrt(orv_ray_random(ray)), phi = 2.0f * ORV_PI * orv_ray_random(ray);
    // 1.01 radii from the centre places the disc just outside the sphere around the scene's
    // bounds, so the photon starts in front of the geometry.
    const orvV3 origin = centre + towards_env * (1.01f * radius) + f.t * (r * std::cos(phi)) + f.b * (r * std::sin(phi));
    // The same quantity orv_environment_light_info averages, per channel and for one sample, so
    // photons and reported power agree.
    const orvV3 power = orvV3(l[0], l[1], l[2]) * (ORV_PI * radius * radius / pdf);
    // Cleared so that a light left on the ray by an earlier photon is not credited with this one.
    ray->light = nullptr;
    ray->light_object = nullptr;
    return trace_photon(rs, ray, origin, towards_env * -1.0f, power);
}

namespace {

// The share of light (RGB) that reaches the hit from dir over distance (unbounded when not
// positive and finite, as for the environment): 1 when nothing is in the way; what transparent surfaces and opacity maps let through; emitters whose
// "visible in shadows" is off let all of it through. Unoccluded segments cost one any-hit
// query as before; only blocked ones walk their hits.
orvV3 walk(orvRay* ray, const double* dir, double distance)
{
    orvRay shadow;
    orv_ray_child(ray, &shadow, ORV_RAY_SHADOW, dir);
    if (distance > 0.0 && std::isfinite(distance)) {
        // Stops just short of the target so that the light's own surface does not block it: a
        // distance of 10 becomes 9.99899. If nothing remains, the points practically touch and the
        // light passes.
        shadow.max_distance = distance * (1.0 - 1e-4) - 1e-5;
        if (shadow.max_distance <= 0.0) return orvV3(1.0f);
    }
    if (!shadow.occluded()) return orvV3(1.0f);
    // While focused caustics run, what refractive bodies let through reaches the receivers
    // as caustic photons; letting it through here as well would count it twice.
    const orvOptions& o = ray->scene->options;
    const orvMaterial* receiver = ray->hit.material;
    // When caustics are restricted, this applies only to receivers flagged for them; on other
    // surfaces the light through refractive bodies still has to come from here.
    const bool refractive_opaque =
        o.caustics_on && (!o.restrict_caustics || (receiver && (receiver->flags & ORV_MATERIAL_CAUSTIC_RECEIVER)));
    orvV3 t(1.0f);
    // A segment that crosses 32 surfaces without reaching its end counts as blocked.
    for (int step = 0; step < 32; ++step) {
        if (!shadow.intersect()) return t;
        const orvMaterial* m = shadow.hit.material;
        // A surface without a material or shader is opaque.
        if (!m || !m->shader) return orvV3(0.0f);
        if (const orvLight_state* st = light_state(ray->scene, m->shader)) {
            if (st->visible_shadows) return orvV3(0.0f);
        } else {
            float through[3];
            orv_shadow_transmittance(orv_shader_state(ray->scene, m->shader), &shadow, through, refractive_opaque);
            t = t * orvV3(through[0], through[1], through[2]);
            if (!(orv_max_component(t) > 1e-6f)) return orvV3(0.0f);
        }
        // Past this surface and on.
        const double h = shadow.hit.distance;
        for (int k = 0; k < 3; ++k) shadow.origin[k] += shadow.direction[k] * h;
        // The remaining length shrinks by the step, so the segment keeps its end point: 9.99899
        // with a hit at 4 leaves 5.99899.
        shadow.max_distance -= h;
        // Steps off the surface just passed, or the next query could find it again. The gap grows
        // with the distance to match float precision: 0.0004 after a step of 4, 0.005 after 50.
        shadow.min_distance = 1e-4 * std::max(1.0, h);
        if (shadow.max_distance <= shadow.min_distance) return t;
    }
    return orvV3(0.0f);
}

}  // namespace

// rgb is written in either case; the result tells whether at least one channel gets through.
bool orv_shadow_transmitted(orvRay* ray, const double* dir, double distance, float* rgb)
{
    const orvV3 t = walk(ray, dir, distance);
    rgb[0] = t.x, rgb[1] = t.y, rgb[2] = t.z;
    return orv_max_component(t) > 0.0f;
}
