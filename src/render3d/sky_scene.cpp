/*
 * Places a sky layer's template mesh around a camera. The shared helper validates its inputs,
 * derives the camera's yaw, takes a scroll snapshot for that yaw, and builds an instance that is
 * turned with the camera, centred on it and visible in one view slot. One entry point can further
 * split the layer at the snapshot's horizon row into two instances with separate scrolls. Outputs
 * are written only once every check has passed, so a return of 0 leaves them untouched.
 */
#include "render3d/sky_scene.h"

#include <cmath>

namespace {

constexpr double kLimit = 32768.0;
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kViewSlots = 4;

// NaN and infinity fail as well as large values. Results are tested again after the arithmetic,
// because sums of bounded inputs can exceed the limit.
bool bounded(double v) { return std::isfinite(v) && std::fabs(v) <= kLimit; }

bool template_valid(const orvane_render_instance& t) {
    if (t.mesh == nullptr || t.billboard != 0 || t.hidden_views > 15) return false;
    for (const auto& row : t.transform)
        for (double v : row)
            if (!bounded(v)) return false;
    return bounded(t.uv_offset[0]) && bounded(t.uv_offset[1]);
}

// Only the right and forward axes are tested, since the up axis is not read here.
bool view_valid(const orvane_render_view& v) {
    for (double p : v.position)
        if (!bounded(p)) return false;
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(v.basis[0][k]) || !std::isfinite(v.basis[2][k])) return false;
    return true;
}

// The camera's yaw about the world's up axis; straight up or down it comes from the right axis.
bool camera_yaw(const orvane_render_view& v, double* yaw) {
    const double* right = v.basis[0];
    const double* forward = v.basis[2];
    // A forward axis of (0, -1) gives yaw 0 and (1, 0) gives a quarter turn. Below the threshold
    // its horizontal part is too short to carry a direction.
    if (std::hypot(forward[0], forward[1]) >= 1e-12) {
        *yaw = std::atan2(forward[0], -forward[1]);
        return true;
    }
    if (std::hypot(right[0], right[1]) < 1e-12) return false;
    *yaw = std::atan2(right[1], right[0]);
    return true;
}

// Scroll in world z of a vertical sky offset (Q16 pixels) at the layer's Q16 scale.
double lift(int32_t scroll_q16, double base, int32_t scale_q16) {
    // At a scale of 65536 (1.0), a scroll 136 pixels past the base raises the layer by 1 world
    // unit.
    return (scroll_q16 / 65536.0 - base) * (scale_q16 / 65536.0) / 136.0;
}

int sky_instance(const orvane_mesh_sky_config* sky, const orvane_mesh_sky_state* state, uint32_t racer,
                 uint32_t layer, const orvane_render_instance* tmpl, const orvane_render_view* view,
                 uint32_t view_slot, orvane_render_instance* out, orvane_mesh_sky_racer_snapshot* out_snapshot) {
    // The layer test must come before the shift and the array reads that use it as an index.
    if (view_slot >= kViewSlots || layer > 2 || sky == nullptr || state == nullptr || tmpl == nullptr ||
        view == nullptr || out == nullptr || sky->present == 0 || ((sky->layer_flags >> layer) & 1u) == 0 ||
        !template_valid(*tmpl) || !view_valid(*view))
        return 0;
    const uint32_t divisor = sky->layer_widths[layer];
    if (divisor == 0) return 0;  // the scroll would not be finite
    double yaw = 0;
    if (!camera_yaw(*view, &yaw)) return 0;
    // A full turn is 65536 steps, so a yaw of pi / 2 gives 16384. A negative yaw wraps in the cast
    // to 16 bits below: -16384 becomes 49152.
    const int64_t turn = std::llround(65536.0 * yaw / (2 * kPi));
    orvane_mesh_sky_racer_snapshot snap{};
    if (!orvane_mesh_sky_snapshot_racer(sky, state, racer, static_cast<uint16_t>(static_cast<uint64_t>(turn)), &snap))
        return 0;

    orvane_render_instance r = *tmpl;
    const double c = std::cos(yaw);
    const double s = std::sin(yaw);
    // Rotates the template's axes about world z by the yaw. Column 3 is left out because the
    // position is set separately below.
    for (int col = 0; col < 3; ++col) {
        const double a = tmpl->transform[0][col];
        const double b = tmpl->transform[1][col];
        r.transform[0][col] = c * a - s * b;
        r.transform[1][col] = s * a + c * b;
        if (!bounded(r.transform[0][col]) || !bounded(r.transform[1][col])) return 0;
    }
    const int32_t scale = static_cast<int32_t>(sky->layer_extents[layer]);
    // The template's own x and y position is dropped, while its z is kept as an offset above the
    // camera.
    r.transform[0][3] = view->position[0];
    r.transform[1][3] = view->position[1];
    r.transform[2][3] =
        lift(snap.layer_y_q16[layer], sky->rules.base_y[layer], scale) + view->position[2] + tmpl->transform[2][3];
    const double scroll = (snap.layer_x_q16[layer] / 65536.0 - sky->rules.base_x[layer]) / divisor;
    // Drops whole repeats of the texture and keeps the sign: 2.75 becomes 0.75 and -1.25 becomes
    // -0.25.
    r.uv_offset[0] = (scroll - std::trunc(scroll)) + tmpl->uv_offset[0];
    if (!bounded(r.transform[2][3]) || !bounded(r.uv_offset[0])) return 0;
    // Hides the instance in every slot but its own: slot 1 gives 15 & ~2 = 13. Views the template
    // already hides stay hidden, even its own slot.
    r.hidden_views = tmpl->hidden_views | (((1u << kViewSlots) - 1u) & ~(1u << view_slot));
    *out = r;
    if (out_snapshot != nullptr) *out_snapshot = snap;
    return 1;
}

}  // namespace

int orvane_mesh_sky_scene_instances_racer(const orvane_mesh_sky_config* sky, const orvane_mesh_sky_state* state,
                                          uint32_t racer, uint32_t layer, const orvane_render_instance* tmpl,
                                          const orvane_render_view* view, uint32_t view_slot,
                                          orvane_render_instance out[2], uint32_t* count) {
    // The clip fields are written here for a split layer, so a template that already has an
    // interval is refused.
    if (tmpl == nullptr || out == nullptr || count == nullptr || tmpl->clip_start != 0 || tmpl->clip_end != 0 ||
        tmpl->clip_denominator != 0)
        return 0;
    orvane_render_instance first{};
    orvane_mesh_sky_racer_snapshot snap{};
    if (!sky_instance(sky, state, racer, layer, tmpl, view, view_slot, &first, &snap)) return 0;
    const int16_t split = snap.horizon_row;
    // A negative row, or a horizon that belongs to another layer, means one unsplit instance.
    if (split < 0 || snap.horizon_mode != layer) {
        out[0] = first;
        *count = 1;
        return 1;
    }
    // Rows past the screen would give the lower half an empty or reversed interval.
    if (split > int16_t(ORVANE_SKY_SCENE_SCREEN_ROWS)) return 0;
    orvane_render_instance second = first;
    // Because the lift is linear in the scroll, adding the scaled difference amounts to using the
    // sunset row offset in place of the layer's y. The other branch does the same for u with
    // sun_x_q16. Converting to double first avoids integer overflow in the subtraction.
    if (snap.sunset_flag != 0) {
        second.transform[2][3] += (snap.sunset_row_offset_q16 - double(snap.layer_y_q16[layer])) / 65536.0 *
                                  (static_cast<int32_t>(sky->layer_extents[layer]) / 65536.0) / 136.0;
        if (!bounded(second.transform[2][3])) return 0;
    } else {
        second.uv_offset[0] +=
            (snap.sun_x_q16 - double(snap.layer_x_q16[layer])) / 65536.0 / sky->layer_widths[layer];
        if (!bounded(second.uv_offset[0])) return 0;
    }
    // With the split at row 0 the upper part has no rows, so the lower one is returned alone and
    // needs no interval.
    if (split == 0) {
        out[0] = second;
        *count = 1;
        return 1;
    }
    // The two intervals meet at the split row: a split at 60 gives 0 to 60 and 60 to the last row,
    // over a common denominator.
    first.clip_start = 0;
    first.clip_end = uint32_t(split);
    first.clip_denominator = ORVANE_SKY_SCENE_SCREEN_ROWS;
    second.clip_start = uint32_t(split);
    second.clip_end = ORVANE_SKY_SCENE_SCREEN_ROWS;
    second.clip_denominator = ORVANE_SKY_SCENE_SCREEN_ROWS;
    out[0] = first;
    out[1] = second;
    *count = 2;
    return 1;
}

// Gives the whole layer as one instance without looking at the horizon; a template's clip interval
// is copied through unchanged.
int orvane_mesh_sky_scene_instance_racer(const orvane_mesh_sky_config* sky, const orvane_mesh_sky_state* state,
                                         uint32_t racer, uint32_t layer, const orvane_render_instance* tmpl,
                                         const orvane_render_view* view, uint32_t view_slot,
                                         orvane_render_instance* out) {
    return sky_instance(sky, state, racer, layer, tmpl, view, view_slot, out, nullptr);
}

// The same for racer 0.
int orvane_mesh_sky_scene_instance(const orvane_mesh_sky_config* sky, const orvane_mesh_sky_state* state,
                                   uint32_t layer, const orvane_render_instance* tmpl, const orvane_render_view* view,
                                   uint32_t view_slot, orvane_render_instance* out) {
    return sky_instance(sky, state, 0, layer, tmpl, view, view_slot, out, nullptr);
}
