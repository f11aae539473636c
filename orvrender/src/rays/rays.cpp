// Rays and cameras: per-thread ray state and random generators, primary rays through the
// current camera (perspective, orthographic window, thin lens, stereo shift), closest-hit
// and occlusion queries, basis vectors and pixel footprints, and projecting points to pixels.
#include "rays/camera_frame.h"
#include "rays/render_state.h"

#include "geometry/scene_geometry.h"
#include "scene/scene_db.h"
#include "shaders/shading.h"

#include <orv/ray_count.h>

#include <cmath>
#include <cstring>
#include <new>

// ---- random numbers -----------------------------------------------------------------------

void orvRandom::seed(int value)
{
    // Spread nearby seeds (neighbouring pixels) apart; xorshift must never hold zero.
    std::uint32_t x = static_cast<std::uint32_t>(value) * 747796405u + 2891336453u;
    x ^= x >> 16;
    x *= 0x45d9f3bu;
    x ^= x >> 16;
    state = x ? x : 2463534242u;
}

float orvRandom::next()
{
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    // The top 24 bits fit a float exactly, so the result stays in [0, 1): the largest is 16777215
    // / 16777216, which does not round up to 1.
    return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
}

float orv_ray_random(orvRay* ray)
{
    orvThread_state* t = ray->thread;
    if (t->sampler) {
        float v = t->sampler->next();
        // A sampler value outside [0, 1), NaN included, becomes 0, so callers can rely on the same
        // range as from the built-in generator.
        return (v >= 0.0f && v < 1.0f) ? v : 0.0f;
    }
    return t->random.next();
}

// ---- per-scene and per-thread state ---------------------------------------------------------

orvScene_render::~orvScene_render()
{
    for (orvRenderer* r : renderers) {
        orv_free(r->name);
        delete r;
    }
    orv_scene_geometry_free(geometry);
    orv_light_set_free(lights);
    if (preview.sphere) {
        // A preview never popped: the scene's own geometry goes with the rest.
        orv_scene_geometry_free(preview.saved_geometry);
    }
    orv_preview_sphere_free(preview.made);
    orv_image_db_free(images);
}

orvScene_render* orv_scene_render(orvScene* scene)
{
    if (!scene) return nullptr;
    if (orvScene_render* rs = scene->render_state.get()) return rs;
    Scene_db* db = orv_scene_db(scene);
    try {
        std::lock_guard<std::mutex> lock(scene->mutex);
        // Checked again under the lock, because another thread may have created the state since
        // the first look. It is stored only after its fields are filled in.
        if (!scene->render_state) {
            auto rs = std::make_shared<orvScene_render>();
            rs->scene = scene;
            rs->db = db;
            rs->default_illum = orv_default_illum_api_new(scene);
            rs->illum = rs->default_illum.get();
            scene->render_state = rs;
        }
        return scene->render_state.get();
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory preparing the scene for rendering\n");
        return nullptr;
    }
}

orvRender_thread* orv_render_thread(orvScene* scene, int index)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs || index < 0 || index > 4096) return nullptr;
    try {
        std::lock_guard<std::mutex> lock(rs->mutex);
        // The table grows on demand: index 5 with two entries resizes it to six, and the gaps stay
        // null until first asked for. Entries are held by pointer, so states already handed out
        // keep their address when the vector moves.
        if (rs->threads.size() <= static_cast<std::size_t>(index)) rs->threads.resize(index + 1);
        auto& t = rs->threads[index];
        if (!t) {
            t = std::make_unique<orvRender_thread>();
            t->thread_index = index;
            // A different seed per index gives each thread its own random sequence.
            t->random.seed(index + 1);
            t->scene = scene;
            t->render = rs;
        }
        return t.get();
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory starting engine thread %d\n", index);
        return nullptr;
    }
}

void orv_ray_reset(orvRay* ray, orvThread_state* thread, orvScene* scene, int kind)
{
    // Must come first: fields not set below rely on being zero.
    std::memset(ray, 0, sizeof(*ray));
    ray->kind = kind;
    ray->thread = thread;
    ray->scene = scene;
    ray->max_distance = 1e30;
    ray->offset_factor[0] = ray->offset_factor[1] = 0.2f;
    ray->no_diffuse_yet = 1;
    for (float& w : ray->weight) w = 1.0f;
    for (float& w : ray->bounce_weight) w = 1.0f;
    // A negative distance means no hit; code elsewhere tests for distance >= 0 before using the
    // hit point.
    ray->hit.distance = -1.0;
    ray->throughput = 1.0f;
}

// The caller owns the ray and returns it through orv_ray_free; the thread state behind it stays
// with the scene. A kind of 0 is taken as ORV_RAY_PRIMARY.
orvRay* orv_get_primary_ray(orvScene* scene, int thread_index, int kind)
{
    orvRender_thread* t = orv_render_thread(scene, thread_index);
    if (!t) return nullptr;
    auto* ray = new (std::nothrow) orvRay;
    if (!ray) {
        orv_critical("Out of memory making a ray\n");
        return nullptr;
    }
    orv_ray_reset(ray, t, scene, kind ? kind : ORV_RAY_PRIMARY);
    return ray;
}

void orv_ray_free(orvRay* ray)
{
    delete ray;
}

// The child starts exactly on this ray's hit point, or at its origin after a miss, and keeps the
// direction and a copy of the hit. Unlike orv_ray_child it adds no surface offset and leaves
// throughput at 1. It keeps a pointer to this ray, which must outlive it.
orvRay* orvRay::new_ray(int new_kind)
{
    auto* ray = new (std::nothrow) orvRay;
    if (!ray) return nullptr;
    orv_ray_reset(ray, thread, scene, new_kind);
    ray->parent = this;
    ray->level = level + 1;
    ray->diffuse_bounces = diffuse_bounces;
    ray->no_diffuse_yet = no_diffuse_yet;
    ray->flags = flags;
    ray->path_id = path_id;
    ray->pass = pass;
    ray->pass_position = pass_position;
    std::memcpy(ray->origin, hit.distance >= 0.0 ? hit.point : origin, sizeof(origin));
    std::memcpy(ray->direction, direction, sizeof(direction));
    ray->hit = hit;
    return ray;
}

void orvRay::delete_ray(orvRay* ray)
{
    // Passing the ray itself does nothing, so it is not destroyed inside its own method.
    if (ray != this) delete ray;
}

// ---- cameras ----------------------------------------------------------------------------------

namespace {

void normalise(double* v)
{
    double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is instead of turning into NaN.
    if (l > 0.0)
        for (int k = 0; k < 3; ++k) v[k] /= l;
}

// out must not be the same array as a or b, since its first element is written before the others
// are computed.
void cross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

// Builds an orthonormal view basis, then the window edges, the stereo offset and the lens. Forward
// (0, 0, -1) with up (0, 1, 0) gives right (1, 0, 0). Only a null camera makes it fail.
bool orv_camera_frame(orvScene* scene, orvCamera* camera, orvCamera_frame& f)
{
    if (!camera) return false;
    const orvOptions& o = scene->options;
    f.width = o.width > 0 ? o.width : 1;
    f.height = o.height > 0 ? o.height : 1;
    f.orthographic = camera->orthographic != 0;
    std::memcpy(f.origin, camera->position, sizeof(f.origin));
    std::memcpy(f.forward, camera->direction, sizeof(f.forward));
    normalise(f.forward);
    double up[3] = {camera->up[0], camera->up[1], camera->up[2]};
    cross(f.forward, up, f.right);
    if (dot(f.right, f.right) < 1e-20) {
        // Up along the view direction: any perpendicular will do.
        double alt[3] = {0.0, 0.0, 1.0};
        // The helper axis must not be near forward itself, so a view mostly along z switches from
        // the z axis to the x axis.
        if (std::fabs(f.forward[2]) > 0.9) alt[0] = 1.0, alt[2] = 0.0;
        cross(f.forward, alt, f.right);
    }
    normalise(f.right);
    // Recomputed from the other two, so the camera's own up vector may lean towards the view
    // direction. Both inputs are perpendicular unit vectors, so the result needs no normalising.
    cross(f.right, f.forward, f.up);
    if (f.orthographic) {
        f.left = camera->window[0];
        f.right_edge = camera->window[1];
        f.bottom = camera->window[2];
        f.top = camera->window[3];
    } else {
        // Half-angles in degrees. Four equal ones (the usual case) span the larger image
        // side; others give each edge of the view as set.
        const double* h = camera->half_angle;
        // The clamp keeps the window from shrinking to zero width, by which orv_pixel_location
        // divides, and the tangent from running off near 90 degrees. Signs are dropped here; the
        // edges below set their own.
        auto tangent = [](double degrees) {
            double d = std::fabs(degrees);
            if (d > 89.9) d = 89.9;
            if (d < 1e-4) d = 1e-4;
            return std::tan(d * M_PI / 180.0);
        };
        // With 45 degrees all round the tangent is 1: a 1920 x 1080 image gets tx = 1 and ty =
        // 0.5625, a 1080 x 1920 one tx = 0.5625 and ty = 1, so pixels stay square.
        if (h[0] == h[1] && h[1] == h[2] && h[2] == h[3]) {
            const double t = tangent(h[0]);
            const double aspect = double(f.height) / double(f.width);
            const double tx = aspect <= 1.0 ? t : t / aspect;
            const double ty = aspect <= 1.0 ? t * aspect : t;
            f.left = -tx, f.right_edge = tx, f.bottom = -ty, f.top = ty;
        } else {
            f.left = -tangent(h[0]);
            f.right_edge = tangent(h[1]);
            f.bottom = -tangent(h[2]);
            f.top = tangent(h[3]);
        }
    }
    // Stereo: the eye moves sideways so that the target distance shows shift/1000 pixels
    // of parallax.
    f.eye_shift = 0.0;
    orvScene_render* rs = orv_scene_render(scene);
    if (rs && rs->camera_shift != 0.0) {
        double distance = 1.0;
        if (camera->target_set) {
            double d[3] = {camera->target[0] - f.origin[0], camera->target[1] - f.origin[1], camera->target[2] - f.origin[2]};
            distance = std::sqrt(dot(d, d));
        }
        // A perspective pixel covers more of the world with distance, an orthographic one does
        // not. Edges at -1 and 1, 1000 pixels and a target 5 away give 0.01 per pixel, so a
        // camera_shift of 1000 moves the eye by 0.01.
        const double world_per_pixel = f.orthographic
            ? (f.right_edge - f.left) / f.width
            : (f.right_edge - f.left) * distance / f.width;
        f.eye_shift = rs->camera_shift / 1000.0 * world_per_pixel;
    }
    // Thin lens of "rtrt_dof_effect": aperture = focal length / f-stop.
    f.lens_radius = 0.0;
    f.focus = 1.0;
    if (camera->lens && !f.orthographic) {
        const orvShader_state* lens = orv_shader_state(scene, camera->lens);
        // Without a valid lens, a positive f-stop and a positive focus distance the camera stays a
        // pinhole; the f-stop is a divisor. A 50 mm lens at f/2 gives a radius of 0.5 * 0.05 / 2 =
        // 0.0125.
        if (lens->model == ORV_MODEL_LENS && lens->lens.valid && lens->lens.fstop > 0.0f && lens->lens.focus_distance > 0.0f) {
            f.lens_radius = 0.5 * (lens->lens.focal_length_mm / 1000.0) / lens->lens.fstop;
            f.focus = lens->lens.focus_distance;
        }
    }
    return true;
}

void orv_camera_frame_ray(const orvCamera_frame& f, double px, double py, float u1, float u2, double* origin,
                          double* dir)
{
    // Maps 0..width to left..right and 0..height to top..bottom, so with edges at -1 and 1 and 100
    // pixels, px = 50 gives a = 0, the middle of the view.
    const double sx = px / f.width, sy = py / f.height;
    const double a = f.left + sx * (f.right_edge - f.left);
    const double b = f.top - sy * (f.top - f.bottom);
    if (f.orthographic) {
        for (int k = 0; k < 3; ++k) {
            origin[k] = f.origin[k] + (a + f.eye_shift) * f.right[k] + b * f.up[k];
            dir[k] = f.forward[k];
        }
        return;
    }
    // The direction keeps a forward part of exactly 1 until the end, so that dir * focus below
    // lands on the plane at the focus distance. Normalising earlier would bend that plane into a
    // sphere.
    for (int k = 0; k < 3; ++k) {
        origin[k] = f.origin[k] + f.eye_shift * f.right[k];
        dir[k] = f.forward[k] + a * f.right[k] + b * f.up[k];
    }
    // The square root spreads samples evenly over the lens area: u1 = 0.25 gives half the radius,
    // which encloses a quarter of the disc.
    if (f.lens_radius > 0.0) {
        // The ray through the lens point that meets the pinhole ray on the focus plane.
        const double r = f.lens_radius * std::sqrt(double(u1)), phi = 2.0 * M_PI * u2;
        const double lx = r * std::cos(phi), ly = r * std::sin(phi);
        double focus_point[3];
        for (int k = 0; k < 3; ++k) focus_point[k] = origin[k] + dir[k] * f.focus;
        for (int k = 0; k < 3; ++k) {
            origin[k] += lx * f.right[k] + ly * f.up[k];
            dir[k] = focus_point[k] - origin[k];
        }
    }
    normalise(dir);
}

void orvRay::make_primary_ray(double x, double y, double dx, double dy)
{
    orvScene_render* rs = thread ? static_cast<orvRender_thread*>(thread)->render : orv_scene_render(scene);
    hit.distance = -1.0;
    hit.object = nullptr;
    hit.material = nullptr;
    orvCamera_frame f;
    if (!rs || !orv_camera_frame(scene, rs->db->cameras, f)) {
        // With no camera the ray still gets a defined origin and direction, and its hit is already
        // cleared.
        for (int k = 0; k < 3; ++k) origin[k] = direction[k] = 0.0;
        direction[2] = -1.0;
        return;
    }
    float u1 = 0.0f, u2 = 0.0f;
    // Random numbers are drawn only when there is a lens to sample, so a pinhole camera uses up
    // none of the thread's sequence.
    if (f.lens_radius > 0.0) {
        u1 = orv_ray_random(this);
        u2 = orv_ray_random(this);
    }
    orv_camera_frame_ray(f, x + dx, y + dy, u1, u2, origin, direction);
    max_distance = 1e30;
    min_distance = 0.0;
    level = 0;
    if (thread) {
        thread->pixel_x = static_cast<int>(x);
        thread->pixel_y = static_cast<int>(y);
    }
}

namespace {
// Counted per thread without locking; orv_ray_hits reports only the calling thread's total.
thread_local std::uint64_t orv_ray_hits_here = 0;
}

std::uint64_t orv_ray_hits() { return orv_ray_hits_here; }

bool orvRay::intersect()
{
    orvScene_render* rs = thread ? static_cast<orvRender_thread*>(thread)->render : orv_scene_render(scene);
    // Cleared before any early return, so a miss never leaves the hit of an earlier query behind.
    hit.distance = -1.0;
    hit.object = nullptr;
    hit.material = nullptr;
    ++tests;
    if (!rs || !rs->geometry) return false;
    orvAccel_ray r;
    for (int k = 0; k < 3; ++k) {
        r.org[k] = static_cast<float>(origin[k]);
        r.dir[k] = static_cast<float>(direction[k]);
    }
    r.tnear = static_cast<float>(min_distance);
    // The limit is below the largest float, so a huge max_distance does not overflow in the
    // conversion.
    r.tfar = static_cast<float>(max_distance < 3e38 ? max_distance : 3e38);
    orvAccel_hit h;
    if (!orv_scene_geometry_intersect(rs->geometry, r, h)) return false;
    ++orv_ray_hits_here;
    orv_scene_geometry_resolve(rs->geometry, this, h);
    return true;
}

// Answers only yes or no: the ray's hit is not touched and orv_ray_hits does not count it.
bool orvRay::occluded()
{
    orvScene_render* rs = thread ? static_cast<orvRender_thread*>(thread)->render : orv_scene_render(scene);
    ++tests;
    if (!rs || !rs->geometry) return false;
    orvAccel_ray r;
    for (int k = 0; k < 3; ++k) {
        r.org[k] = static_cast<float>(origin[k]);
        r.dir[k] = static_cast<float>(direction[k]);
    }
    r.tnear = static_cast<float>(min_distance);
    r.tfar = static_cast<float>(max_distance < 3e38 ? max_distance : 3e38);
    return orv_scene_geometry_occluded(rs->geometry, r);
}

bool orvRay::intersect_primary(double x, double y, double dx, double dy)
{
    make_primary_ray(x, y, dx, dy);
    return intersect();
}

void orvRay::compute_basis_vectors(double* u, double* v) const
{
    // Orthonormal pair around the shading normal (branchless construction of Duff et al.).
    const double* n = hit.N;
    // Taking the sign of n[2] keeps the size of the divisor at 1 or more. The normal must have
    // unit length: (0, 0, 1) gives a = -0.5, u = (1, 0, 0) and v = (0, 1, 0).
    const double sign = n[2] >= 0.0 ? 1.0 : -1.0;
    const double a = -1.0 / (sign + n[2]);
    const double b = n[0] * n[1] * a;
    u[0] = 1.0 + sign * n[0] * n[0] * a;
    u[1] = sign * b;
    u[2] = -sign * n[0];
    v[0] = b;
    v[1] = sign + n[1] * n[1] * a;
    v[2] = -n[1];
}

double orvRay::compute_direct_pixel_size() const
{
    // World size of one pixel at the hit, from the camera's view (a ray differential of
    // the primary ray).
    orvScene_render* rs = thread ? static_cast<orvRender_thread*>(thread)->render : orv_scene_render(scene);
    orvCamera_frame f;
    if (!rs || !orv_camera_frame(scene, rs->db->cameras, f)) return 0.0;
    const double per_pixel = (f.right_edge - f.left) / f.width;
    if (f.orthographic) return per_pixel;
    double distance = hit.distance >= 0.0 ? hit.distance : 1.0;
    // The footprint grows with the whole path back to the camera: at 0.002 per unit of distance, a
    // hit at 3 whose parent travelled 7 gives 0.02.
    for (const orvRay* p = parent; p; p = p->parent)
        if (p->hit.distance > 0.0) distance += p->hit.distance;
    return per_pixel * distance;
}

// Fills a ray the caller provides. The child keeps a pointer to its parent, so the parent must
// stay alive while that link is used.
void orv_ray_child(const orvRay* parent, orvRay* child, int kind, const double* dir)
{
    orv_ray_reset(child, parent->thread, parent->scene, kind);
    child->parent = const_cast<orvRay*>(parent);
    child->level = parent->level + 1;
    child->diffuse_bounces = parent->diffuse_bounces;
    child->no_diffuse_yet = parent->no_diffuse_yet;
    child->flags = parent->flags;
    child->throughput = parent->throughput;
    // Start a little off the surface, on the side the new ray leaves to.
    const double* g = parent->hit.G;
    const double* n = parent->hit.N;
    double side = (dir[0] * g[0] + dir[1] * g[1] + dir[2] * g[2]) >= 0.0 ? 1.0 : -1.0;
    // A shadow ray to the front of a smooth-shaded facet starts from the smooth surface its
    // vertex normals describe, above the facet: by the terminator, where the facet itself
    // turns from the light while its normals still face it, the ray then passes over the
    // facet's edge instead of into the mesh, and the lit side ends smoothly, not in steps.
    const float* smooth = parent->hit.smooth_offset;
    const bool lifted = kind == ORV_RAY_SHADOW && (smooth[0] != 0.0f || smooth[1] != 0.0f || smooth[2] != 0.0f) &&
                        dir[0] * n[0] + dir[1] * n[1] + dir[2] * n[2] > 0.0;
    if (lifted) side = 1.0;
    double scale = 1.0;
    // The offset grows with the coordinates because intersect and occluded convert the origin to
    // float, whose steps widen with size. A hit at (250, 3, -40) gives scale 250 and an offset of
    // 0.025; near the world origin it is at least 0.0001.
    for (int k = 0; k < 3; ++k) scale = std::fmax(scale, std::fabs(parent->hit.point[k]));
    const double offset = 1e-4 * scale;
    for (int k = 0; k < 3; ++k) {
        child->origin[k] = parent->hit.point[k] + side * offset * g[k] + (lifted ? smooth[k] : 0.0f);
        child->direction[k] = dir[k];
    }
    child->min_distance = 0.0;
}

// ---- pixels and stereo ----------------------------------------------------------------------

bool orv_pixel_location(orvScene* scene, const double* p, double* pixel)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs || !p || !pixel) return false;
    orvCamera_frame f;
    if (!orv_camera_frame(scene, rs->db->cameras, f)) return false;
    double origin[3];
    for (int k = 0; k < 3; ++k) origin[k] = f.origin[k] + f.eye_shift * f.right[k];
    const double v[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
    const double z = dot(v, f.forward);
    double a = dot(v, f.right), b = dot(v, f.up);
    if (f.orthographic) {
        a -= f.eye_shift;   // the window moves with the eye
    } else {
        // Points at or behind the eye have no projection; written this way the test also turns
        // away NaN.
        if (!(z > 1e-12)) return false;
        a /= z;
        b /= z;
    }
    // Undoes the raster mapping of orv_camera_frame_ray: a = 0.5 between edges -1 and 1 at 100
    // pixels gives 75. The position is written even when it lies outside the image and the result
    // is false.
    pixel[0] = (a - f.left) / (f.right_edge - f.left) * f.width;
    pixel[1] = (f.top - b) / (f.top - f.bottom) * f.height;
    return pixel[0] >= 0.0 && pixel[0] < f.width && pixel[1] >= 0.0 && pixel[1] < f.height;
}

int orv_camera_shift(orvScene* scene, double amount)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs) return ORV_ERR_ARGUMENT;
    if (!std::isfinite(amount)) return ORV_ERR_ARGUMENT;
    rs->camera_shift += amount;
    // +a then -a must leave the camera exactly as it was.
    if (std::fabs(rs->camera_shift) < 1e-9) rs->camera_shift = 0.0;
    return ORV_OK;
}
