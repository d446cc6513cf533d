/*
 * Computes a camera that follows a kart, one step per race tick, and blends two steps for display.
 * A step eases the camera's up, heading, swing, distance and pitch from the previous state toward
 * values taken from the kart, then places an anchor above the kart and a wanted eye behind it.
 * Triangles near those points are gathered once, and the segments to eye and target are shortened
 * where geometry is in the way. The new state is staged locally and published only after it passes
 * the check the old one had to pass, so a failed step leaves the caller's record as it was.
 */
#include "render3d/chase_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/message.h"
#include "render3d/render_vec.h"

namespace {

using namespace render_vec;

// Largest coordinate accepted, in metres. In Q16 it is 4096 * 65536 = 0x10000000, the limit
// vertex_in_range sets for triangles, so both fit an int32_t.
constexpr double k_world = 4096.0;
constexpr uint32_t k_max_gathered = 256;
constexpr uint32_t k_max_unsearched = 512;
constexpr double k_eye_radius = 0.18;
constexpr double k_tolerance = 1e-6;
constexpr double k_default_back = 3.9;

// A closest point stays inside its triangle's box but for rounding (units, and the Q30 normal's
// error times the distance): a point farther than the radius and this from the box is clear of it.
constexpr double k_box_margin = 256.0;  // Q16 units: 1/256 m

struct gathered {
    orvane_mesh_triangle triangles[k_max_gathered];
    orvane_fixed_3d_vec normals[k_max_gathered];
    double low[k_max_gathered][3];  // each triangle's box, Q16 units
    double high[k_max_gathered][3];
    uint32_t count;
};

int fail(char* text, size_t size, int status, const char* reason) {
    tova_message(text, size, "chase camera: %s", reason);
    return status;
}

bool vector_valid(const double* v) { return within(v, k_world); }

bool unit(const double* v) { return finite(v) && std::fabs(std::sqrt(dot(v, v)) - 1.0) <= k_tolerance; }

bool in_range(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

// The last test keeps the drop from eye to look height within back, so the pitch (up - look) /
// back lies in 0 to 1, as state_valid demands. The default rig gives (1.7 - 0.85) / 3.9 = 0.218.
bool rig_valid(const orvane_render_chase_offsets& r) {
    return in_range(r.back, 0.25, 8.0) && std::isfinite(r.up) && std::isfinite(r.look) && r.look >= 0.0 &&
           r.up <= 16.0 && r.up >= r.look && in_range(r.ahead, 0.0, 16.0) && r.back >= r.up - r.look;
}

// Applied to the state on its way in and on its way out, so these limits have to agree with the
// clamps in the step. The tolerance absorbs rounding at the ends of a range.
bool state_valid(const orvane_render_chase& s) {
    if (s.valid != 1 || s.cut > 1 || s.previous_boosting > 1 || s.previous_item_effect > 1 || s.immersive > 1)
        return false;
    if (!vector_valid(s.eye) || !vector_valid(s.target) || !vector_valid(s.pivot) || !vector_valid(s.offset) ||
        !vector_valid(s.shake_offset))
        return false;
    const double t = k_tolerance;
    if (!in_range(s.reach, 0.0, 1.0 + t) || !in_range(s.swing, -0.65 - t, 0.65 + t) ||
        !in_range(s.focal, 0.7 - t, 1.0 + t) || !in_range(s.clear_blend, 0.0, 1.0 + t) ||
        !in_range(s.distance, 0.25, 8.0) || !in_range(s.pitch, -t, 1.0 + t) || !in_range(s.shake, 0.0, 0.25) ||
        !in_range(s.previous_speed, 0.0, 2.0 + t) || !in_range(s.pitch_nudge, -0.025 - t, 0.025 + t) ||
        !in_range(s.roll, -0.03 - t, 0.03 + t))
        return false;
    return unit(s.heading) && unit(s.up) && unit(s.smoothed_forward) && std::fabs(dot(s.heading, s.up)) <= t;
}

// The vector minus its part along up, normalised; false when too short.
bool flatten(const double* v, const double* up, double* out) {
    // up must have unit length for this projection to hold. The result is built apart and copied
    // last, so out keeps its old value on failure.
    double f[3];
    add_scaled(v, up, -dot(v, up), f);
    if (!normalize(f, 1e-12)) return false;
    copy(f, out);
    return true;
}

// Turns `up` toward g by a share of the angle between them (at most 0.035 rad per tick far off).
void turn_toward(const double* up, const double* g, const double* fallback_axis, double* out) {
    double axis[3];
    cross(up, g, axis);
    const double theta = std::atan2(std::sqrt(dot(axis, axis)), dot(up, g));
    if (theta < 1e-9) {
        copy(g, out);
        return;
    }
    // A tenth of the angle up to 0.35 rad and a fixed 0.035 rad beyond, which meet at 0.35. With
    // 0.2 rad left the step is 0.02.
    const double r = theta > 0.35 ? 0.035 / theta : 0.1;
    // When up and g are opposite, the cross product vanishes and gives no axis. The step passes
    // the previous heading, which is perpendicular to the old up, so the camera rolls over about
    // its view line.
    if (!normalize(axis, 1e-12)) copy(fallback_axis, axis);
    const double a = theta * r, c = std::cos(a), s = std::sin(a);
    // Rodrigues' rotation of up about the axis.
    double k_cross_v[3];
    cross(axis, up, k_cross_v);
    const double kd = dot(axis, up) * (1.0 - c);
    for (int i = 0; i < 3; ++i) out[i] = up[i] * c + k_cross_v[i] * s + axis[i] * kd;
    double n[3];
    copy(out, n);
    if (normalize(n, 1e-12)) copy(n, out);
}

int32_t q16_floor(double v) { return static_cast<int32_t>(std::floor(v * 65536.0)); }
int32_t q16_ceil(double v) { return static_cast<int32_t>(std::ceil(v * 65536.0)); }

bool vertex_in_range(const orvane_fixed_3d_vec& v) {
    constexpr int32_t limit = 0x10000000;
    return v.x >= -limit && v.x <= limit && v.y >= -limit && v.y <= limit && v.z >= -limit && v.z <= limit;
}

// 0 gathered, 1 traversal failure, 2 triangle budget.
int geometry_open(gathered& g, const orvane_mesh* mesh, const double* const points[4]) {
    g.count = 0;
    if (mesh == nullptr || mesh->triangle == nullptr || mesh->triangle_count == 0) return 1;
    if (mesh->triangle_count > k_max_unsearched && mesh->next_triangle == nullptr) return 2;
    orvane_fixed_3d_vec low{}, high{};
    int32_t* lo = &low.x;
    int32_t* hi = &high.x;
    for (int k = 0; k < 3; ++k) {
        double mn = points[0][k], mx = points[0][k];
        for (int i = 1; i < 4; ++i) {
            mn = std::min(mn, points[i][k]);
            mx = std::max(mx, points[i][k]);
        }
        // The 0.25 m of padding covers the widest clearance clip_segment tests: half a sample
        // step, at most 0.0625, plus 0.18 and 0.0001 makes 0.2426.
        lo[k] = q16_floor(std::max(mn - 0.25, -k_world));
        hi[k] = q16_ceil(std::min(mx + 0.25, k_world));
    }
    uint32_t start = 0, index = 0;
    for (;;) {
        const int rc = orvane_mesh_query_next_triangle(mesh, &low, &high, start, &index);
        if (rc == 0) return 0;
        if (rc < 0) return 1;
        start = index + 1;
        orvane_mesh_triangle t{};
        orvane_fixed_3d_vec n{};
        if (!mesh->triangle(mesh->context, index, &t) || !orvane_mesh_query_normal(&t, &n)) return 1;
        if (!vertex_in_range(t.a) || !vertex_in_range(t.b) || !vertex_in_range(t.c)) return 1;
        // The triangle's own box is compared again, so one that misses the search box does not use
        // up the budget. The box arrays are complete only when all three axes overlap, and only
        // then are they read.
        bool overlaps = true;
        int32_t box_low[3], box_high[3];
        for (int k = 0; k < 3 && overlaps; ++k) {
            const int32_t a = (&t.a.x)[k], b = (&t.b.x)[k], c = (&t.c.x)[k];
            box_low[k] = std::min({a, b, c});
            box_high[k] = std::max({a, b, c});
            overlaps = box_high[k] >= lo[k] && box_low[k] <= hi[k];
        }
        if (!overlaps) continue;
        if (g.count == k_max_gathered) return 2;
        for (int k = 0; k < 3; ++k) {
            g.low[g.count][k] = box_low[k];
            g.high[g.count][k] = box_high[k];
        }
        g.triangles[g.count] = t;
        g.normals[g.count] = n;
        ++g.count;
    }
}

// The gathered triangles a point of a region may be near: all of them, or those a segment's box
// reaches (a triangle left out is out of reach of every point of the segment).
struct nearby {
    uint16_t index[k_max_gathered];
    uint32_t count;
};

void near_all(const gathered& g, nearby* out) {
    out->count = g.count;
    for (uint32_t i = 0; i < g.count; ++i) out->index[i] = static_cast<uint16_t>(i);
}

// The triangles whose boxes come within `reach` units of the box of the segment's rounded points.
void near_segment(const gathered& g, const double* from, const double* to, double reach, nearby* out) {
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        // A point's Q16 coordinate is its value times 65536 rounded: within one unit of it.
        lo[k] = std::min(from[k], to[k]) * 65536.0 - 1.0 - reach;
        hi[k] = std::max(from[k], to[k]) * 65536.0 + 1.0 + reach;
    }
    out->count = 0;
    for (uint32_t i = 0; i < g.count; ++i) {
        const double* a = g.low[i];
        const double* b = g.high[i];
        if (b[0] < lo[0] || a[0] > hi[0] || b[1] < lo[1] || a[1] > hi[1] || b[2] < lo[2] || a[2] > hi[2]) continue;
        out->index[out->count++] = static_cast<uint16_t>(i);
    }
}

bool clear_point(const gathered& g, const nearby& near, const double* p, double radius) {
    if (!vector_valid(p)) return false;
    const orvane_fixed_3d_vec q{static_cast<int32_t>(std::llround(p[0] * 65536.0)),
                                static_cast<int32_t>(std::llround(p[1] * 65536.0)),
                                static_cast<int32_t>(std::llround(p[2] * 65536.0))};
    const double r2 = radius * radius;
    const double reach = radius * 65536.0 + k_box_margin;
    const double x = q.x, y = q.y, z = q.z;
    for (uint32_t j = 0; j < near.count; ++j) {
        const uint32_t i = near.index[j];
        const double* lo = g.low[i];
        const double* hi = g.high[i];
        if (x < lo[0] - reach || x > hi[0] + reach || y < lo[1] - reach || y > hi[1] + reach || z < lo[2] - reach ||
            z > hi[2] + reach)
            continue;
        orvane_fixed_3d_vec c{};
        orvane_mesh_query_closest(&g.triangles[i], &q, &g.normals[i], &c);
        const double dx = (static_cast<double>(c.x) - q.x) / 65536.0, dy = (static_cast<double>(c.y) - q.y) / 65536.0,
                     dz = (static_cast<double>(c.z) - q.z) / 65536.0;
        if (dx * dx + dy * dy + dz * dz <= r2) return false;
    }
    return true;
}

// The last point of the first clear run from `from` toward `to`: 0 found, 2 too long, 3 none clear.
int clip_segment(const gathered& g, const double* from, const double* to, double* out) {
    // from itself need not be clear: blocked samples before the first clear one are passed over.
    // out is written only when a clear sample is found. A result of 0 can still mean that out
    // stops short of to, which callers find by comparing the two.
    double d[3];
    sub(to, from, d);
    const double length = std::sqrt(dot(d, d));
    if (!std::isfinite(length) || length > 16.0) return 2;
    // At least eight steps a metre, and one for a zero length so that nothing divides by zero. The
    // longest segment, 16 m, takes 128 steps.
    const uint32_t n = length > 0.0 ? static_cast<uint32_t>(std::ceil(8.0 * length)) : 1;
    // Half a step is added to the eye radius, so the stretch between two clear samples also has
    // 0.18 m free all along. For 3.9 m that is 32 steps of 0.122 and a radius of 0.061 + 0.18 +
    // 0.0001 = 0.241.
    const double radius = length / (2.0 * n) + k_eye_radius + 0.0001;
    nearby near;
    near_segment(g, from, to, radius * 65536.0 + k_box_margin, &near);
    bool any_clear = false, last_clear = false;
    for (uint32_t i = 0; i <= n; ++i) {
        double p[3];
        add_scaled(from, d, static_cast<double>(i) / n, p);
        last_clear = clear_point(g, near, p, radius);
        if (last_clear) {
            copy(p, out);
            any_clear = true;
        } else if (any_clear) {
            return 0;
        }
    }
    // A blocked sample after a clear one has already returned, so a blocked last sample here means
    // that none was clear.
    return last_clear ? 0 : 3;
}

double difference(const double* a, const double* b) {
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

// A clear candidate that the segment from the anchor reaches.
bool reachable(const gathered& g, const double* anchor, const double* candidate) {
    double reached[3];
    nearby all;
    near_all(g, &all);
    return clear_point(g, all, candidate, k_eye_radius) && clip_segment(g, anchor, candidate, reached) == 0 &&
           difference(reached, candidate) <= 1e-9;
}

uint32_t shake_hash(uint32_t n, uint32_t seed) {
    uint32_t v = n ^ seed;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return v;
}

}  // namespace

int orvane_render_chase_rig(orvane_render_chase_offsets* out, const double* eye, const double* target,
                            double kart_scale) {
    if (out == nullptr || !in_range(kart_scale, 0.125, 4.0)) return 0;
    orvane_render_chase_offsets r{};
    if (eye == nullptr || target == nullptr) {
        r = {3.9 * kart_scale, 1.7 * kart_scale, 0.85 * kart_scale, 1.9 * kart_scale};
    } else {
        const double c = eye[1], e = eye[2], d = target[1], f = target[2];
        if (!in_range(c, -8.0, -1.0) || !in_range(d, 0.0, 16.0) || !std::isfinite(f) || f < 0.0 ||
            !std::isfinite(e) || e < f || e > 16.0 || !std::isfinite(e - f))
            return 0;
        // Slope of the sight line. With the eye 4 behind and 2 up and the target 4 ahead and 1 up,
        // k is 1 / 8, look is 2 - 4 * 0.125 = 1.5 and ahead is about 4.03.
        const double k = (e - f) / (d - c);
        // The eye-to-target line passes over the kart at the look height.
        r = {-c, e, e + c * k, d * std::sqrt(k * k + 1.0)};
    }
    if (!rig_valid(r)) return 0;
    *out = r;
    return 1;
}

int orvane_render_chase_step(orvane_render_chase* out, const orvane_render_chase* previous,
                             const orvane_render_chase_input* input, const orvane_mesh* mesh, char* text,
                             size_t text_size) {
    // Returns 0 on success, 1 for invalid input or geometry, 2 for an exceeded budget and 3 when
    // no clear eye is found. out may be the same record as previous, because prev is read
    // throughout and out is written last.
    constexpr const char* invalid = "invalid owner or input";
    if (out == nullptr || previous == nullptr || input == nullptr || previous->valid > 1)
        return fail(text, text_size, 1, invalid);
    const orvane_render_chase_input& in = *input;
    const uint8_t flags[] = {in.grounded, in.boosting, in.item_effect, in.reset,
                             in.dynamic_camera, in.camera_shake, in.immersive_camera};
    for (uint8_t f : flags)
        if (f > 1) return fail(text, text_size, 1, invalid);
    if (in.speed_ratio > 0x20000u || !vector_valid(in.kart_pose.position) || !vector_valid(in.kart_pose.forward) ||
        !vector_valid(in.kart_pose.up) || !vector_valid(in.gravity_up) || in.slide_angle < -16384 ||
        in.slide_angle > 16384)
        return fail(text, text_size, 1, invalid);
    const orvane_render_chase_offsets zero{};
    // An all-zero rig asks for the default one. A single nonzero field makes it a custom rig,
    // which must pass rig_valid as a whole.
    const bool default_rig = std::memcmp(&in.rig, &zero, sizeof zero) == 0;
    if (!default_rig && !rig_valid(in.rig)) return fail(text, text_size, 1, invalid);

    const orvane_render_chase& prev = *previous;
    // A fresh step sets the eased values straight to their goals. It follows an unused previous
    // state, a reset or a switch of the immersive mode. Otherwise ticks must be consecutive,
    // because the easing rates are per tick.
    bool fresh = true;
    if (prev.valid == 1) {
        if (!state_valid(prev)) return fail(text, text_size, 1, invalid);
        if (in.reset == 0) {
            // Repeating a tick hands back the stored state without easing it a second time.
            if (in.tick == prev.tick) {
                if (out != previous) *out = prev;
                if (text != nullptr && text_size != 0) text[0] = '\0';
                return 0;
            }
            if (in.tick != prev.tick + 1) return fail(text, text_size, 1, "nonconsecutive accepted tick");
            fresh = in.immersive_camera != prev.immersive;
        }
    }
    const orvane_render_chase_offsets rig = default_rig ? orvane_render_chase_offsets{3.9, 1.7, 0.85, 1.9} : in.rig;
    orvane_render_chase s{};
    // A fresh state starts from zeros, and a mode switch is fresh. So pitch_nudge, roll and
    // shake_offset, which only the immersive camera moves, stay zero in the other mode.
    if (!fresh) s = prev;
    s.immersive = in.immersive_camera;
    const bool immersive = in.immersive_camera != 0, dynamic = in.dynamic_camera != 0;
    const bool shake_on = in.camera_shake != 0, grounded = in.grounded != 0;

    // Camera up eases toward gravity's up.
    double g[3];
    copy(in.gravity_up, g);
    if (!normalize(g, 1e-12)) set(g, 0, 0, 1);
    if (fresh)
        copy(g, s.up);
    else
        turn_toward(prev.up, g, prev.heading, s.up);

    double k[3];
    copy(in.kart_pose.forward, k);
    if (!normalize(k, 1e-12)) return fail(text, text_size, 1, "invalid kart forward");
    if (fresh) {
        copy(k, s.smoothed_forward);
    } else {
        double f[3];
        lerp(prev.smoothed_forward, k, 0.06, f);
        if (!normalize(f, 1e-12)) copy(k, f);
        copy(f, s.smoothed_forward);
    }
    // A forward that runs along the camera's up has no heading. A running camera then flattens its
    // last heading onto the new up; a fresh one has none and fails.
    if (!flatten(s.smoothed_forward, s.up, s.heading) &&
        (fresh || !flatten(prev.heading, s.up, s.heading)))
        return fail(text, text_size, 1, "vertical initial heading");
    copy(in.kart_pose.position, s.pivot);

    // Swing, speed and boost.
    const double w = dynamic ? std::clamp(-in.slide_angle * (2.0 * pi / 65536.0) * 0.55, -0.65, 0.65) : 0.0;
    // w is the negated slide angle times 0.55. A slide of 8192, an eighth of a turn, gives -0.432
    // rad; a quarter turn would give -0.864 and is held at -0.65.
    s.swing = fresh ? w : prev.swing + (w - prev.swing) * 0.1;
    const double speed = in.speed_ratio / 65536.0;
    const double h = dynamic ? std::min(speed, 1.25) : 0.0;
    const double b = dynamic && in.boosting != 0 ? 1.0 : 0.0;
    const double q = rig.back / k_default_back;

    double focal = 0, distance = 0, pitch_target = 0, airborne_target = 0;
    if (immersive) {
        focal = std::max(1.0 / (1.0 + 0.22 * h + 0.15 * b), 0.7);
        distance = (3.05 + 0.25 * h + 0.5 * b) * q;
        pitch_target = 0.17377049180327872;  // (1.25 - 0.72) / 3.05
        airborne_target = 0.24;
    } else {
        focal = 1.0 / (1.0 + 0.12 * h + 0.14 * b);
        // A long rig pulled back at speed would leave the camera's own range and fail every step.
        distance = std::min(rig.back + (0.65 * h + 0.17 * b) * q, 8.0);
        pitch_target = (rig.up - rig.look) / rig.back;
        airborne_target = 0.4;
    }
    s.focal = fresh ? focal : prev.focal + (focal - prev.focal) * 0.08;
    s.distance = fresh ? distance : prev.distance + (distance - prev.distance) * 0.06;
    if (fresh) {
        s.pitch = pitch_target;
    } else {
        const double target = grounded ? pitch_target : airborne_target;
        // In the air the pitch drifts slowly to the airborne slope, from 0.218 toward 0.4 with the
        // default rig. On the ground it falls by a tenth of the gap a tick but rises by only a
        // fiftieth.
        const double rate = grounded ? (prev.pitch < target ? 0.02 : 0.1) : 0.008;
        s.pitch = prev.pitch + (target - prev.pitch) * rate;
    }
    const double p = std::min(speed, 2.0);
    if (immersive && !fresh) {
        // Speeding up lowers the pitch and slowing down raises it: a gain of 0.02 in one tick aims
        // for -0.014.
        const double nudge = dynamic ? std::clamp(-0.7 * (p - prev.previous_speed), -0.025, 0.025) : 0.0;
        s.pitch_nudge = prev.pitch_nudge + (nudge - prev.pitch_nudge) * 0.1;
        double turn[3];
        cross(prev.heading, s.heading, turn);
        // The turn's part along up is the sine of the heading change in this tick: 0.005 at full
        // speed aims for a roll of 0.015.
        const double roll = dynamic ? std::clamp(3.0 * std::min(speed, 1.0) * dot(turn, s.up), -0.03, 0.03) : 0.0;
        s.roll = prev.roll + (roll - prev.roll) * 0.08;
    }

    // Shake.
    double a = fresh ? 0.0 : prev.shake * 0.82;
    // Events raise the decaying shake to their own strength and do not add to it. Boost and item
    // effect count only on the tick they begin.
    if (shake_on && !fresh) {
        // 20 ticks in the air give 0.05, and the cap of 0.09 is reached at 36. The previous count
        // is needed because landing clears the new one below.
        if (grounded && prev.airborne_ticks > 8) a = std::max(a, std::min(prev.airborne_ticks * 0.0025, 0.09));
        if (in.boosting != 0 && prev.previous_boosting == 0) a = std::max(a, 0.045);
        if (in.item_effect != 0 && prev.previous_item_effect == 0) a = std::max(a, 0.12);
        if (prev.previous_speed - p > 0.12) a = std::max(a, std::min((prev.previous_speed - p) * 0.5, 0.12));
    }
    if (immersive) a = shake_on ? std::min(a, 0.045) : 0.0;
    // The 0.82 decay alone would linger at tiny values, so these are cut to zero.
    s.shake = a < 1e-4 ? 0.0 : std::min(a, 0.25);
    s.airborne_ticks = grounded ? 0 : static_cast<uint16_t>(fresh ? 1 : std::min<uint32_t>(prev.airborne_ticks + 1u, 0xFFFFu));
    s.previous_boosting = in.boosting;
    s.previous_item_effect = in.item_effect;
    s.previous_speed = p;

    double o[3] = {0, 0, 0};
    if (!immersive && s.shake > 0.0) {
        const uint32_t n = in.tick * 0x9E3779B9u;
        const uint32_t seeds[3] = {0x85EBCA6Bu, 0x0BD794D6u, 0x91C35F41u};
        // The low 16 bits map to -1 to 1: 0 gives -1 and 65535 gives 1. Tick and seed alone decide
        // the value, so a replayed tick shakes the same way.
        for (int i = 0; i < 3; ++i) o[i] = ((shake_hash(n, seeds[i]) & 0xFFFF) / 32767.5 - 1.0) * s.shake;
        o[2] *= 0.6;
    } else if (immersive) {
        const double phi = (in.tick % 12) * pi / 6.0;
        const double phases[3] = {0.0, 2.1, 4.2};
        for (int i = 0; i < 3; ++i) {
            const double before = fresh ? 0.0 : prev.shake_offset[i];
            double v = before + (std::sin(phi + phases[i]) * s.shake - before) * 0.3;
            if (!shake_on || (s.shake == 0.0 && std::fabs(v) < 1e-5)) v = 0.0;
            s.shake_offset[i] = v;
            o[i] = v;
        }
    }

    // View direction.
    const double cy = std::cos(s.swing), sy = std::sin(s.swing);
    double uk[3];
    copy(in.kart_pose.up, uk);
    if (!normalize(uk, 1e-12)) copy(s.up, uk);
    double right[3];
    cross(s.up, s.smoothed_forward, right);
    if (!normalize(right, 1e-12)) cross(s.up, s.heading, right);
    double d[3];
    // Turns the forward sideways by the swing, then tilts it down against the kart's up. Pitch is
    // a slope, not an angle: 0.218 on level ground without swing looks about 12 degrees down.
    for (int i = 0; i < 3; ++i) d[i] = s.smoothed_forward[i] * cy + right[i] * sy - (s.pitch + s.pitch_nudge) * uk[i];
    if (!normalize(d, 1e-12)) return fail(text, text_size, 1, "degenerate view");

    // Anchor, wanted eye and target.
    const double m = immersive ? 0.72 * q : rig.look;
    double anchor[3];
    for (int i = 0; i < 3; ++i) anchor[i] = s.pivot[i] + m * s.up[i] + o[i];
    // Ratio of the slanted to the level distance between kart and eye, 4.254 / 3.9 = 1.091 for the
    // default rig, since s.distance is a level distance.
    const double c = immersive ? std::hypot(3.05, 1.25) / 3.05 : std::hypot(rig.back, rig.up) / rig.back;
    double mv[3];
    sub(anchor, s.pivot, mv);
    const double md = dot(mv, d), want = s.distance * c;
    // Solves |mv - t * d| = want, so the eye lies want away from the pivot, not from the anchor,
    // on the view line through the anchor. The max keeps the root real when want is too short to
    // reach that line.
    const double t = md + std::sqrt(std::max(0.0, want * want + md * md - dot(mv, mv)));
    double wanted_eye[3], target[3];
    for (int i = 0; i < 3; ++i) {
        wanted_eye[i] = anchor[i] - t * d[i] + 0.4 * o[i];
        target[i] = anchor[i] + rig.ahead * d[i];
    }

    gathered geometry;  // about 26 KB of stack
    // The previous eye is included because the movement test near the end needs the triangles
    // along its path too.
    const double* points[4] = {anchor, target, wanted_eye, fresh ? wanted_eye : prev.eye};
    const int opened = geometry_open(geometry, mesh, points);
    if (opened == 1) return fail(text, text_size, 1, "invalid geometry traversal");
    if (opened == 2) return fail(text, text_size, 2, "nearby triangle budget");

    double clipped[3];
    if (clip_segment(geometry, anchor, target, clipped) == 0)
        copy(clipped, s.target);
    else
        copy(anchor, s.target);

    double reached[3];
    const int eye_status = clip_segment(geometry, anchor, wanted_eye, reached);
    if (eye_status == 2) return fail(text, text_size, 2, "camera segment sample budget");
    if (eye_status != 0) return fail(text, text_size, 3, "no clear camera position");
    const bool blocked = difference(reached, wanted_eye) > 1e-9;
    if (fresh) {
        copy(reached, s.eye);
        s.clear_blend = blocked ? 0.0 : 1.0;
    } else if (blocked) {
        // While blocked, the eye moves in to the clipped point at once but does not drift out
        // again. If the old offset is no longer than the clipped one and still reachable, it is
        // kept, which avoids jumps along uneven walls.
        s.clear_blend = std::max(0.0, prev.clear_blend - 0.02);
        double candidate[3], ra[3];
        add_scaled(anchor, prev.offset, 1.0, candidate);
        sub(reached, anchor, ra);
        const bool keep = dot(ra, ra) >= dot(prev.offset, prev.offset) && reachable(geometry, anchor, candidate);
        copy(keep ? candidate : reached, s.eye);
    } else {
        s.clear_blend = std::min(1.0, prev.clear_blend + 1.0 / 60.0);
        // Share of the way from the old offset to the wanted one: 0.01 at blend 0, 0.2575 at 0.5
        // and 1 at 1. The eye starts back gently and follows fully after 60 clear ticks.
        const double e = 0.99 * s.clear_blend * s.clear_blend + 0.01;
        double candidate[3];
        for (int i = 0; i < 3; ++i)
            candidate[i] = anchor[i] + prev.offset[i] + e * ((wanted_eye[i] - anchor[i]) - prev.offset[i]);
        copy(reachable(geometry, anchor, candidate) ? candidate : reached, s.eye);
    }
    // Kept relative to the anchor, so the next tick can carry the eye along with the kart.
    sub(s.eye, anchor, s.offset);
    double full[3];
    sub(wanted_eye, anchor, full);
    const double full2 = dot(full, full);
    s.reach = 1.0;
    if (full2 > 1e-12) {
        const double ratio = std::sqrt(dot(s.offset, s.offset)) / std::sqrt(full2);
        if (ratio < 1.0) s.reach = ratio;
    }

    // An eye pressed close to the kart moves up behind it.
    const double close = 0.6 * q;
    double side[3];
    add_scaled(s.offset, s.up, -dot(s.offset, s.up), side);
    if (std::sqrt(dot(side, side)) < close) {
        double candidate[3], lifted[3];
        for (int i = 0; i < 3; ++i) candidate[i] = anchor[i] - close * s.heading[i] + rig.up * s.up[i];
        if (clip_segment(geometry, anchor, candidate, lifted) != 0) copy(candidate, lifted);
        double shift[3];
        sub(lifted, s.eye, shift);
        copy(lifted, s.eye);
        sub(s.eye, anchor, s.offset);
        double moved[3], target_clipped[3];
        // The target moves by the same shift, which keeps the view direction unless clipping
        // shortens the way.
        add_scaled(s.target, shift, 1.0, moved);
        if (clip_segment(geometry, anchor, moved, target_clipped) == 0) copy(target_clipped, s.target);
    }

    if (fresh) {
        s.cut = 1;
    } else {
        double path[3];
        const int rc = clip_segment(geometry, prev.eye, s.eye, path);
        if (rc == 2) return fail(text, text_size, 2, "camera movement sample budget");
        // If the straight path from the last eye does not come through to the new one, blending
        // would show the camera passing through geometry. The step is then marked as a cut.
        s.cut = rc == 3 || (rc == 0 && difference(path, s.eye) > 1e-8) ? 1 : 0;
    }
    s.tick = in.tick;
    s.valid = 1;
    if (!state_valid(s)) return fail(text, text_size, 1, "invalid staged camera");
    *out = s;
    if (text != nullptr && text_size != 0) text[0] = '\0';
    return 0;
}

int orvane_render_chase_snapshot(orvane_render_chase_view* out, const orvane_render_chase* previous,
                                 const orvane_render_chase* current, uint32_t fraction) {
    if (out == nullptr || previous == nullptr || current == nullptr || !state_valid(*previous) ||
        !state_valid(*current))
        return 0;
    // After a cut both ends are the current state, so any fraction shows the new view and nothing
    // in between.
    const orvane_render_chase& p = current->cut != 0 ? *current : *previous;
    const orvane_render_chase& c = *current;
    const double t = orvane_render_fraction_weight(fraction);
    orvane_render_chase_view v{};
    lerp(p.eye, c.eye, t, v.eye);
    lerp(p.target, c.target, t, v.target);
    sub(v.target, v.eye, v.forward);
    if (!normalize(v.forward, 1e-12)) return 0;
    lerp(p.up, c.up, t, v.up);
    if (!normalize(v.up, 1e-12)) return 0;
    cross(v.up, v.forward, v.right);
    if (!normalize(v.right, 1e-12)) return 0;
    // The blended up need not be perpendicular to forward. Taking it again from forward and right
    // makes the three axes orthonormal.
    cross(v.forward, v.right, v.up);
    const double roll = p.roll + (c.roll - p.roll) * t;
    if (roll != 0.0) {
        const double cr = std::cos(roll), sr = std::sin(roll);
        double r[3], u[3];
        for (int i = 0; i < 3; ++i) {
            // Both axes turn from their old values, so the results wait in r and u until the loop
            // is done.
            r[i] = v.right[i] * cr - v.up[i] * sr;
            u[i] = v.up[i] * cr + v.right[i] * sr;
        }
        copy(r, v.right);
        copy(u, v.up);
    }
    v.swing = p.swing + (c.swing - p.swing) * t;
    v.focal = p.focal + (c.focal - p.focal) * t;
    *out = v;
    return 1;
}
