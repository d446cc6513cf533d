// The 2D race's road drawn as one perspective quad through the race camera, so that the ground
// carries depth values the sprites and models are tested against.
#include <algorithm>
#include <cmath>

#include "pack/native_image.h"
#include "scene3d/scene_3d.h"

namespace {

// The snapping distance grows with the largest ground coordinate, as the rounding error of doubles
// does. The limit is reached when that coordinate is 2^30, and the render then refuses.
constexpr double k_tolerance_scale = 1.0 / 70368744177664.0;  // 2^-46
constexpr double k_tolerance_limit = 1.0 / 65536.0;           // 2^-16

// Power-of-two sizes wrap by mask; others by modulo (mask 0).
int64_t wrap_mask(int64_t size) { return (size & (size - 1)) == 0 ? size - 1 : 0; }

// Both ways give a result from 0 to size - 1 for negative values too: -3 becomes 13 at size 16 by
// the mask, and 21 at size 24 by the corrected remainder.
int64_t wrap(int64_t value, int64_t size, int64_t mask) {
    if (mask != 0) return value & mask;
    const int64_t r = value % size;
    return r < 0 ? r + size : r;
}

// A coordinate a hair below an integer snaps up to it.
int64_t snapped(double value, double tolerance) {
    // With a tolerance of 0.001, 15.9995 becomes 16 while 15.99 stays 15. Without the snap,
    // rounding error at a texel edge would pick the neighbouring texel.
    const double f = std::floor(value);
    return static_cast<int64_t>(f + 1.0 - value <= tolerance ? f + 1.0 : f);
}

// The race camera as a 3x3 matrix: rows col0, col1, col2 of the projection words.
struct ground_camera {
    double col[3][3];
    // Leads from camera space back to ground offsets, which is how the visible area is found.
    double inverse[3][3];
    double origin_x, origin_y, height, focal;
};

// Turns the Q16 words into doubles and inverts the matrix. It fails on a zero or non-finite
// determinant, because the view could then not be traced back to the ground.
bool camera_prepare(const orvane_race_camera* camera, const orvane_camera_projection* p, ground_camera* c) {
    const int32_t w[9] = {p->m00, p->m01, p->m02, p->m10, p->m11, p->m12, p->m20, p->m21, p->m22};
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 3; ++r) c->col[k][r] = static_cast<double>(w[3 * r + k]) / 65536.0;
    const auto& m = c->col;
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (!std::isfinite(det) || det == 0.0) return false;
    // The inverse is the transposed cofactors over the determinant; c00, c01 and c02 are reused
    // from its expansion.
    const double inv[3][3] = {
        {c00 / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
        {c01 / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
        {c02 / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) c->inverse[r][k] = inv[r][k];
    c->origin_x = static_cast<double>(p->ox) / 65536.0;
    c->origin_y = static_cast<double>(p->oy) / 65536.0;
    c->height = static_cast<double>(p->oz) / 65536.0;
    c->focal = static_cast<double>(camera->focal) / 65536.0;
    return true;
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Camera space of a ground point.
orvane_scene_3d_vertex ground_vertex(const ground_camera& c, double gx, double gy) {
    // The ground lies at height 0, so its offset from the camera is minus the camera's height.
    const double d[3] = {gx - c.origin_x, gy - c.origin_y, -c.height};
    // Depth is 1024 where the product with col2 is 0, and 512 where it is half the focal length.
    // The ground position doubles as u and v, so one ground unit is one texel.
    return {dot(c.col[0], d), -dot(c.col[1], d), 1024.0 * (1.0 - dot(c.col[2], d) / c.focal), gx, gy};
}

}  // namespace

// Checks the whole map once so that sampling can index it without tests. The sampler keeps the map
// pointer, so the map must outlive it.
int orvane_race_ground_3d_sampler_init(orvane_race_ground_3d_sampler* sampler, const orvane_race_ground_3d_map* map,
                                       double tolerance) {
    if (sampler == nullptr || map == nullptr) return ORVANE_RACE_GROUND_3D_UNUSABLE;
    size_t cells = 0;
    if (map->map == nullptr || map->tiles == nullptr || map->map_width < 1 || map->map_height < 1 ||
        __builtin_mul_overflow(map->map_width, map->map_height, &cells) || cells > map->map_capacity ||
        map->tiles_size == 0 || map->tiles_size % 64 != 0 || map->palette == nullptr || map->palette_count < 1 ||
        map->palette_count > 256)
        return ORVANE_RACE_GROUND_3D_BAD_MAP;
    // Pixel sizes are used as signed 64-bit values.
    if (map->map_width > (size_t{1} << 40) || map->map_height > (size_t{1} << 40)) return ORVANE_RACE_GROUND_3D_BAD_MAP;
    // A tile is 64 bytes, one per pixel of its 8 x 8 square.
    const size_t tile_count = map->tiles_size / 64;
    for (size_t i = 0; i < cells; ++i)
        if (map->map[i] >= tile_count) return ORVANE_RACE_GROUND_3D_BAD_MAP;
    sampler->map = map;
    sampler->width = static_cast<int64_t>(map->map_width) * 8;
    sampler->height = static_cast<int64_t>(map->map_height) * 8;
    sampler->mask_x = wrap_mask(sampler->width);
    sampler->mask_y = wrap_mask(sampler->height);
    sampler->tolerance = tolerance;
    // Index 0 is transparent whatever the map's palette holds there. Indices past the palette's
    // end also give 0, so any tile byte has an entry.
    sampler->palette[0] = 0;
    for (size_t i = 1; i < 256; ++i)
        sampler->palette[i] = i < map->palette_count ? orvane_native_image_colour(map->palette[i]) : 0;
    return ORVANE_RACE_GROUND_3D_DRAWN;
}

uint32_t orvane_race_ground_3d_sample(const void* context, double u, double v) {
    const auto* s = static_cast<const orvane_race_ground_3d_sampler*>(context);
    const int64_t x = wrap(snapped(u, s->tolerance), s->width, s->mask_x);
    const int64_t y = wrap(snapped(v, s->tolerance), s->height, s->mask_y);
    const orvane_race_ground_3d_map& m = *s->map;
    // With a map 128 tiles wide, x = 13 and y = 10 read cell 1 * 128 + 1 = 129 and then pixel 2 *
    // 8 + 5 = 21 of that tile.
    const uint8_t tile = m.map[static_cast<size_t>(y / 8) * m.map_width + static_cast<size_t>(x / 8)];
    const uint8_t index = m.tiles[size_t{tile} * 64 + static_cast<size_t>(y % 8) * 8 + static_cast<size_t>(x % 8)];
    return s->palette[index];
}

int orvane_race_ground_3d_render(orvane_scene_3d* scene, const orvane_race_ground_3d_map* map,
                                 const orvane_race_camera* camera, const orvane_camera_projection* projection,
                                 double centre_offset, double near, double far) {
    if (scene == nullptr || scene->target.pixels == nullptr || scene->depth == nullptr || scene->width == 0 ||
        scene->height == 0 || map == nullptr || camera == nullptr || projection == nullptr ||
        !std::isfinite(centre_offset) || !std::isfinite(near) || near <= 0.0 || !std::isfinite(far) || far <= near)
        return ORVANE_RACE_GROUND_3D_UNUSABLE;
    orvane_race_ground_3d_sampler sampler;
    // The tolerance starts at 0 because it depends on the ground's extent; it is set below, before
    // anything is sampled.
    if (orvane_race_ground_3d_sampler_init(&sampler, map, 0.0) != ORVANE_RACE_GROUND_3D_DRAWN)
        return ORVANE_RACE_GROUND_3D_BAD_MAP;
    ground_camera c;
    if (camera->focal <= 0 || !camera_prepare(camera, projection, &c)) return ORVANE_RACE_GROUND_3D_NO_CAMERA;

    const double s = scene->target.scale == 0 ? 1.0 : static_cast<double>(scene->target.scale);
    // Focal lengths and screen centre grow with the target scale, while centre_offset is added
    // afterwards and so counts in target pixels.
    const orvane_scene_3d_projection pr{1024.0 * s,
                                        1024.0 * s,
                                        static_cast<double>(camera->screen_x) * s,
                                        static_cast<double>(camera->screen_y) * s + centre_offset,
                                        near,
                                        far};

    // The ground seen by the viewport: its corners at the near and far depths, back on the ground.
    const double W = static_cast<double>(scene->width), H = static_cast<double>(scene->height);
    double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
    for (const double sx : {0.0, W})
        for (const double sy : {0.0, H})
            for (const double z : {near, far}) {
                // Reverses ground_vertex for a screen point at depth z; z = 1024 gives 0 in the
                // third place. The eight points are the corners of the view volume, so the box
                // around their x and y holds whatever ground lies inside it.
                const double q[3] = {(sx - pr.centre_x) * z / pr.focal_x, (sy - pr.centre_y) * z / pr.focal_y,
                                     c.focal * (1.0 - z / 1024.0)};
                const double gx = c.origin_x + dot(c.inverse[0], q), gy = c.origin_y + dot(c.inverse[1], q);
                if (!std::isfinite(gx) || !std::isfinite(gy)) return ORVANE_RACE_GROUND_3D_NO_CAMERA;
                xmin = std::min(xmin, gx), xmax = std::max(xmax, gx);
                ymin = std::min(ymin, gy), ymax = std::max(ymax, gy);
            }
    // Written as negated comparisons so that a NaN extent is refused along with an empty one.
    if (!(xmax - xmin > 0.0) || !(ymax - ymin > 0.0)) return ORVANE_RACE_GROUND_3D_NO_CAMERA;
    const double magnitude = std::max({1.0, std::fabs(xmin), std::fabs(xmax), std::fabs(ymin), std::fabs(ymax)});
    sampler.tolerance = magnitude * k_tolerance_scale;
    if (!(sampler.tolerance < k_tolerance_limit)) return ORVANE_RACE_GROUND_3D_NO_CAMERA;

    // The corners go round the box in order. They may lie far outside the map, where the sampler's
    // wrapping repeats the road.
    const orvane_scene_3d_vertex quad[4] = {ground_vertex(c, xmin, ymin), ground_vertex(c, xmax, ymin),
                                            ground_vertex(c, xmax, ymax), ground_vertex(c, xmin, ymax)};
    for (const orvane_scene_3d_vertex& v : quad)
        for (double e : {v.x, v.y, v.z, v.u, v.v})
            if (!std::isfinite(e)) return ORVANE_RACE_GROUND_3D_NO_CAMERA;
    // A quad that the scene refuses is reported as a camera failure too.
    return orvane_scene_3d_quad_readonly(scene, &pr, quad, orvane_race_ground_3d_sample, &sampler)
               ? ORVANE_RACE_GROUND_3D_DRAWN
               : ORVANE_RACE_GROUND_3D_NO_CAMERA;
}
