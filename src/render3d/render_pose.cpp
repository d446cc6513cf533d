/*
 * Turns fixed-point race state into double-precision poses, camera views and model transforms, and
 * blends two neighbouring ticks by a Q16 fraction, where 0 shows the previous tick and 0x10000 the
 * current one. Poses are copied and passed through orthonormalize before use, so callers may hand
 * in axes that are slightly off. The functions returning int write their output only on success
 * and give 0 otherwise. The samplers for the sky and the course actors instead edit the current
 * record in place and leave it at the current tick when the two records don't belong together. No
 * state is kept between calls.
 */
#include "render3d/render_pose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "race_view/tick_interpolation.h"
#include "render3d/render_resources.h"
#include "render3d/render_vec.h"

namespace {

using namespace render_vec;

constexpr double k_q16 = 1.0 / 65536.0;
// Direction vectors are Q30, so 1073741824 (2^30) is 1.0; positions are Q16.
constexpr double k_q30 = 1.0 / 1073741824.0;
// Limit for positions in metres, also used to cap the back, height, drop and lowering distances.
// 4096 * 65536 is 2^28, so a position within it still fits an int32 in Q16.
constexpr double k_world = 4096.0;
constexpr uint32_t k_jump = 0x400000;  // 64 m in Q16

// Keeps up's direction and bends forward perpendicular to it.
bool orthonormalize(orvane_render_pose* p) {
    // Works in place and may leave the pose half changed when it returns false, for example with
    // up already normalised, so callers pass a local copy.
    if (!within(p->position, k_world) || !finite(p->forward) || !finite(p->up)) return false;
    const double m = length_squared(p->up);
    // Written as a negated <= so that a NaN also fails. The limits are on squared length: an axis
    // may be up to 4 long and no shorter than 1e-6.
    if (!(m <= 16.0) || m < 1e-12) return false;
    const double sm = std::sqrt(m);
    for (double& v : p->up) v /= sm;
    const double c = dot(p->forward, p->up);
    // Removes the part of forward that lies along up. If the two were parallel nothing is left,
    // and the length test below rejects the pose.
    add_scaled(p->forward, p->up, -c, p->forward);
    const double r = length_squared(p->forward);
    if (!(r <= 16.0) || r < 1e-12) return false;
    const double sr = std::sqrt(r);
    for (double& v : p->forward) v /= sr;
    return true;
}

void to_metres(const orvane_fixed_3d_vec& v, double scale, double* out) {
    set(out, v.x * scale, v.y * scale, v.z * scale);
}

// Row i of M = (f x u, f, u).
void rotation_from(const orvane_render_pose& p, double r[3][3]) {
    // The columns are the images of the model's x, y and z axes: right, forward and up. With
    // forward +y and up +z, right comes out as +x.
    double right[3];
    cross(p.forward, p.up, right);
    for (int i = 0; i < 3; ++i) {
        r[i][0] = right[i];
        r[i][1] = p.forward[i];
        r[i][2] = p.up[i];
    }
}

}  // namespace

int orvane_render_pose_from_kart(orvane_render_pose* out, const orvane_mesh_kart_state* kart) {
    if (out == nullptr || kart == nullptr) return 0;
    orvane_render_pose p{};
    to_metres(kart->position, k_q16, p.position);
    to_metres(kart->forward, k_q30, p.forward);
    to_metres(kart->up, k_q30, p.up);
    if (!orthonormalize(&p)) return 0;
    *out = p;
    return 1;
}

// Both ends must be valid poses even when the fraction selects just one of them. The ends are
// copied first, so out may be the same object as either input.
int orvane_render_pose_interpolate(orvane_render_pose* out, const orvane_render_pose* previous,
                                   const orvane_render_pose* current, uint32_t fraction) {
    if (out == nullptr || previous == nullptr || current == nullptr) return 0;
    orvane_render_pose a = *previous, b = *current;
    if (!orthonormalize(&a) || !orthonormalize(&b)) return 0;
    if (fraction >= 0x10000u) {
        *out = b;
        return 1;
    }
    // Tested before the turn-over check, so a pair that turns over still shows the previous pose
    // at 0 and jumps to the current one at any larger fraction.
    if (fraction == 0) {
        *out = a;
        return 1;
    }
    // No blend across a turn-over: the in-between basis would be meaningless.
    if (dot(a.up, b.up) < -0.95 || dot(a.forward, b.forward) < -0.95) {
        *out = b;
        return 1;
    }
    // The axes are now less than about 162 degrees apart (cosine -0.95). A straight blend shortens
    // them, to about 0.71 halfway between axes 90 degrees apart, so the result is orthonormalized
    // again; if that fails the current pose is used.
    const double t = fraction / 65536.0;
    orvane_render_pose r{};
    lerp(a.position, b.position, t, r.position);
    lerp(a.forward, b.forward, t, r.forward);
    lerp(a.up, b.up, t, r.up);
    *out = orthonormalize(&r) ? r : b;
    return 1;
}

// Places the eye behind and above the pose along the pose's own axes, not the world's, so the
// camera tilts with the kart. Pitch is in radians.
int orvane_render_pose_chase(const orvane_render_pose* pose, orvane_render_view* out, double back, double height,
                             double pitch) {
    if (pose == nullptr || out == nullptr) return 0;
    if (!std::isfinite(back) || back < 0.0 || back > k_world || !std::isfinite(height) ||
        std::fabs(height) > k_world || !std::isfinite(pitch))
        return 0;
    orvane_render_pose p = *pose;
    if (!orthonormalize(&p)) return 0;
    double eye[3];
    for (int i = 0; i < 3; ++i) eye[i] = p.position[i] - back * p.forward[i] + height * p.up[i];
    if (!within(eye, k_world)) return 0;
    const double c = std::cos(pitch), s = std::sin(pitch);
    copy(eye, out->position);
    // This row is up x forward, the opposite sign of the right column in rotation_from.
    cross(p.up, p.forward, out->basis[0]);
    for (int i = 0; i < 3; ++i) {
        // Turns the up and forward rows together about the side axis, which keeps them
        // perpendicular. Pitch 0 looks along forward; a positive pitch turns the view towards up.
        out->basis[1][i] = p.up[i] * c - p.forward[i] * s;
        out->basis[2][i] = p.forward[i] * c + p.up[i] * s;
    }
    return 1;
}

// Builds a 3x4 row-major transform: rotation in the first three columns, translation in the last.
// The drop moves the origin against the pose's up, so on a slope it also shifts sideways.
int orvane_render_pose_actor(const orvane_render_pose* pose, double out[3][4], double drop) {
    if (pose == nullptr || out == nullptr || !std::isfinite(drop) || drop < 0.0 || drop > k_world) return 0;
    orvane_render_pose p = *pose;
    if (!orthonormalize(&p)) return 0;
    double q[3];
    add_scaled(p.position, p.up, -drop, q);
    if (!within(q, k_world)) return 0;
    double r[3][3];
    rotation_from(p, r);
    for (int i = 0; i < 3; ++i) {
        out[i][0] = r[i][0];
        out[i][1] = r[i][1];
        out[i][2] = r[i][2];
        out[i][3] = q[i];
    }
    return 1;
}

// Finds the pose to draw and the ground beneath it. A grounded kart is fitted to the plane of its
// floor triangle; otherwise, or when that plane doesn't fit, the mesh is probed from the lowered
// pose. Finding no ground is a success with has_support 0, as is a null mesh or kart; a return of
// 0 means bad input or a failed query.
int orvane_render_pose_support(orvane_render_support* out, const orvane_render_pose* pose,
                               const orvane_mesh_kart_state* kart, const orvane_mesh* mesh, double lowering) {
    if (out == nullptr || pose == nullptr || !std::isfinite(lowering) || lowering < 0.0 || lowering > k_world)
        return 0;
    orvane_render_support s{};
    s.pose = *pose;
    if (!orthonormalize(&s.pose)) return 0;
    // The plane test below measures from the kart's own position, so it is kept before the
    // lowering is applied.
    const orvane_render_pose unlowered = s.pose;
    add_scaled(s.pose.position, s.pose.up, -lowering, s.pose.position);

    if (mesh != nullptr && kart != nullptr) {
        bool grounded_done = false;
        if (kart->grounded != 0) {
            // A grounded kart with an unusable floor index fails the call; it doesn't fall back to
            // the probe.
            if (mesh->triangle == nullptr || kart->floor_triangle < 0 ||
                static_cast<uint32_t>(kart->floor_triangle) >= mesh->triangle_count)
                return 0;
            orvane_mesh_triangle t{};
            orvane_fixed_3d_vec nq{};
            if (!mesh->triangle(mesh->context, static_cast<uint32_t>(kart->floor_triangle), &t)) return 0;
            if (!orvane_mesh_query_normal(&t, &nq)) return 0;
            // Makes the normal point to the kart's side of the plane, so the triangle's winding
            // doesn't matter and k below is positive above the floor.
            if (orvane_fixed_3d_dot(&kart->up, &nq) < 0) nq = {-nq.x, -nq.y, -nq.z};
            double n[3], a[3], d[3];
            to_metres(nq, k_q30, n);
            to_metres(t.a, k_q16, a);
            sub(unlowered.position, a, d);
            // Signed distance from the plane. With a level floor at z = 10, the kart at 10.3 and a
            // lowering of 0.4, k is 0.3, inside the accepted -0.25 to 0.9, and the pose is set
            // down at z = 10.
            const double k = dot(n, d);
            // A floor far steeper than the kart, or one the kart hovers over, is left to the probe.
            if (std::fabs(dot(s.pose.up, n)) >= 0.2 && k >= -0.25 && k <= lowering + 0.5) {
                // Starts from the unlowered pose, since moving by -k reaches the plane exactly and
                // the lowering would be counted twice. Taking n as up bends forward along the
                // slope.
                orvane_render_pose g = unlowered;
                copy(n, g.up);
                if (!orthonormalize(&g)) return 0;
                add_scaled(g.position, n, -k, g.position);
                s.pose = g;
                s.ground_pose = g;
                s.height = 0.0;
                s.has_support = 1;
                grounded_done = true;
            }
        }
        if (!grounded_done) {
            double probe[3];
            // Starts the probe 4 mm above the lowered position, measured along the pose's up.
            add_scaled(s.pose.position, s.pose.up, 0.004, probe);
            if (!within(probe, k_world)) return 0;
            // The range check above keeps these casts from overflowing.
            const orvane_fixed_3d_vec centre{static_cast<int32_t>(std::llround(probe[0] * 65536.0)),
                                             static_cast<int32_t>(std::llround(probe[1] * 65536.0)),
                                             static_cast<int32_t>(std::llround(probe[2] * 65536.0))};
            orvane_mesh_support found{};
            const int rc = orvane_mesh_query_support(mesh, &centre, 1, 0x30000, 1, &found);
            // Negative is an error, 1 is a hit; any other result leaves has_support at 0 and still
            // succeeds.
            if (rc < 0) return 0;
            if (rc == 1) {
                double n[3], point[3];
                to_metres(found.normal, k_q30, n);
                to_metres(found.point, k_q16, point);
                orvane_render_pose g{};
                add_scaled(point, n, -k_q16, g.position);  // one Q16 unit under the surface
                // Only the ground pose takes the floor's tilt here; the kart's own pose keeps its
                // up, unlike in the plane case.
                copy(s.pose.forward, g.forward);
                copy(n, g.up);
                if (!orthonormalize(&g)) return 0;
                double d[3];
                sub(s.pose.position, g.position, d);
                s.ground_pose = g;
                // Height is measured along the ground normal, and a pose slightly below the
                // surface counts as 0.
                s.height = std::max(0.0, dot(d, g.up));
                s.has_support = 1;
            }
        }
    }
    if (!within(s.pose.position, k_world)) return 0;
    *out = s;
    return 1;
}

int orvane_render_support_interpolate(orvane_render_support* out, const orvane_render_support* previous,
                                      const orvane_render_support* current, uint32_t fraction) {
    if (out == nullptr || previous == nullptr || current == nullptr) return 0;
    // Starts from the current support, so when either tick lacks ground the current ground pose,
    // height and flag stay unblended while the kart pose still moves smoothly.
    orvane_render_support r = *current;
    if (!orvane_render_pose_interpolate(&r.pose, &previous->pose, &current->pose, fraction)) return 0;
    if (previous->has_support != 0 && current->has_support != 0) {
        if (!orvane_render_pose_interpolate(&r.ground_pose, &previous->ground_pose, &current->ground_pose, fraction))
            return 0;
        r.height = previous->height + (current->height - previous->height) * orvane_render_fraction_weight(fraction);
    }
    *out = r;
    return 1;
}

// Blends from the frame of tick - 1 to that of tick. With 8 frames, tick 8 at half a tick gives
// 7.5, between the last frame and the first, so a reader must wrap frame 8 to 0. Tick 0 has no
// earlier frame and gives 0.
double orvane_render_clip_loop_frame(uint32_t tick, uint32_t fraction, uint32_t count) {
    if (count == 0) return 0.0;
    if (tick > 0 && fraction < 0x10000u) return static_cast<double>((tick - 1) % count) + fraction / 65536.0;
    return static_cast<double>(tick % count);
}

void orvane_render_sky_sample(const orvane_render_instance* previous, orvane_render_instance* current,
                              uint32_t fraction) {
    if (previous == nullptr || current == nullptr) return;
    if (previous->clip_start != current->clip_start || previous->clip_end != current->clip_end ||
        previous->clip_denominator != current->clip_denominator)
        return;
    const double pz = previous->transform[2][3], cz = current->transform[2][3];
    // A height step over 64, or a NaN, is treated as a cut and leaves the whole instance
    // unblended, scroll included.
    if (!(std::fabs(pz - cz) <= 64.0)) return;
    // The share of the previous tick. For the scroll below, 0.9 to 0.1 is a step of 0.2 through
    // the wrap, so at a share of 0.5 the result is 0.0, not 0.5; offsets can come out slightly
    // below 0 or above 1.
    const double g = 1.0 - orvane_render_fraction_weight(fraction);
    current->transform[2][3] = cz + (pz - cz) * g;
    // The scroll wraps at 1: blend the short way round.
    for (int i = 0; i < 2; ++i)
        current->uv_offset[i] =
            current->uv_offset[i] + std::remainder(previous->uv_offset[i] - current->uv_offset[i], 1.0) * g;
}

namespace {

uint32_t clamp_fraction(uint32_t fraction) { return fraction > 0x10000u ? 0x10000u : fraction; }

// prev + (cur - prev) * w / 65536 over a 64-bit product, rounding toward zero.
int32_t blend_word(int32_t previous, int32_t current, uint32_t w) {
    // Widened before subtracting, because the difference of two int32 values can need 33 bits.
    // From 0 to -3 at half weight gives -1; weights 0 and 65536 return the ends exactly.
    const int64_t delta = static_cast<int64_t>(current) - previous;
    return static_cast<int32_t>(previous + delta * static_cast<int64_t>(w) / 65536);
}

bool within_jump(int32_t a, int32_t b) {
    const int64_t d = static_cast<int64_t>(a) - b;
    return (d < 0 ? -d : d) <= static_cast<int64_t>(k_jump);
}

}  // namespace

// Overwrites current with the blended actor. Hidden, mismatched or jumping actors are left as they
// are; past that point scales, angles and the vector pair are each handled separately.
void orvane_render_course_actor_sample(const orvane_mesh_course_actor_view* previous,
                                       orvane_mesh_course_actor_view* current, uint32_t fraction) {
    if (previous == nullptr || current == nullptr) return;
    // The object row names one instance of one family, so equal rows mean one actor.
    if (!previous->shown || !current->shown || previous->row != current->row) return;
    if (!within_jump(previous->x, current->x) || !within_jump(previous->y, current->y) ||
        !within_jump(previous->z, current->z))
        return;
    const uint32_t w = clamp_fraction(fraction);
    current->x = blend_word(previous->x, current->x, w);
    current->y = blend_word(previous->y, current->y, w);
    current->z = blend_word(previous->z, current->z, w);

    // The scale is read as unsigned 16 bits although the field is signed, so a blend from 0x7FFF
    // to 0x8001 passes through 0x8000 and not through zero.
    const uint16_t px = static_cast<uint16_t>(previous->x_scale), cx = static_cast<uint16_t>(current->x_scale);
    // A zero scale at either tick keeps both current scales.
    if (px != 0 && cx != 0 && previous->y_scale != 0 && current->y_scale != 0) {
        current->x_scale = static_cast<int16_t>(static_cast<uint16_t>(blend_word(px, cx, w)));
        current->y_scale = static_cast<uint16_t>(blend_word(previous->y_scale, current->y_scale, w));
    }

    const uint16_t spin = orvane_angle_interpolate(static_cast<uint16_t>(previous->extra),
                                                   static_cast<uint16_t>(current->extra), w);
    // Only the low half is an angle; the high half must come from the current tick unchanged.
    current->extra = (current->extra & 0xFFFF0000u) | spin;
    const uint16_t part = orvane_angle_interpolate(static_cast<uint16_t>(previous->second_word),
                                                   static_cast<uint16_t>(current->second_word), w);
    current->second_word = (current->second_word & 0xFFFF0000u) | part;

    if (previous->extra_bytes[0] != 0 && current->extra_bytes[0] != 0 &&
        previous->extra_bytes[1] == current->extra_bytes[1]) {
        const auto pa = static_cast<int32_t>(previous->extra_words[0]), pb = static_cast<int32_t>(previous->extra_words[1]);
        const auto ca = static_cast<int32_t>(current->extra_words[0]), cb = static_cast<int32_t>(current->extra_words[1]);
        // Blends the pair as a 2D vector only while the two directions are less than 90 degrees
        // apart; opposite ones would pass through zero. The sum is taken in double because two
        // int32 products can overflow an int64.
        const double d = static_cast<double>(pa) * ca + static_cast<double>(pb) * cb;
        if (d > 0.0) {
            current->extra_words[0] = static_cast<uint32_t>(blend_word(pa, ca, w));
            current->extra_words[1] = static_cast<uint32_t>(blend_word(pb, cb, w));
        }
    }
}

// Returns the entry the blend starts from: the first match in previous, or current itself when
// there is none, which makes out simply the current position. The pointer refers to the caller's
// storage. The position in out is in metres.
const orvane_mesh_item_actor_pose* orvane_render_item_sample(const orvane_mesh_item_actor_pose* previous,
                                                             uint32_t previous_count,
                                                             const orvane_mesh_item_actor_pose* current,
                                                             uint32_t fraction, double out[3]) {
    if (current == nullptr || out == nullptr) return current;
    const orvane_mesh_item_actor_pose* match = current;
    for (uint32_t i = 0; previous != nullptr && i < previous_count; ++i) {
        const orvane_mesh_item_actor_pose& p = previous[i];
        // Identity alone isn't enough: an item that moved more than 64 m on any axis is shown at
        // its new place, not swept across the course.
        if (p.serial == current->serial && p.code == current->code && p.owner == current->owner &&
            p.kind == current->kind && within_jump(p.position[0], current->position[0]) &&
            within_jump(p.position[1], current->position[1]) && within_jump(p.position[2], current->position[2])) {
            match = &p;
            break;
        }
    }
    const double w = static_cast<double>(clamp_fraction(fraction));
    for (int i = 0; i < 3; ++i) {
        const double a = match->position[i], b = current->position[i];
        out[i] = (a + (b - a) * w / 65536.0) / 65536.0;
    }
    return match;
}

void orvane_render_motion_sample(const orvane_mesh_object_motion* motion, uint32_t tick, uint32_t fraction,
                                 orvane_render_instance* instance) {
    if (motion == nullptr || instance == nullptr) return;
    if (fraction >= 0x10000u) {
        orvane_render_model_motion(motion, tick, instance->transform);
        return;
    }
    orvane_mesh_pose before{}, now{};
    // Tick 0 has no predecessor, so both samples are the same and the blend has no effect.
    orvane_mesh_motion_pose(motion, tick == 0 ? 0 : tick - 1, &before);
    orvane_mesh_motion_pose(motion, tick, &now);
    // Positions stay zero, as only the rotation is blended through the poses; the offset is
    // blended separately below. Forward and up are columns 1 and 2 of the row-major matrix,
    // matching rotation_from, which rebuilds column 0 from them.
    orvane_render_pose a{}, b{}, r{};
    set(a.forward, before.r[1] * k_q30, before.r[4] * k_q30, before.r[7] * k_q30);
    set(a.up, before.r[2] * k_q30, before.r[5] * k_q30, before.r[8] * k_q30);
    set(b.forward, now.r[1] * k_q30, now.r[4] * k_q30, now.r[7] * k_q30);
    set(b.up, now.r[2] * k_q30, now.r[5] * k_q30, now.r[8] * k_q30);
    // If either rotation can't be made into a valid basis, the motion is drawn unblended at the
    // current tick.
    if (!orvane_render_pose_interpolate(&r, &a, &b, fraction)) {
        orvane_render_model_motion(motion, tick, instance->transform);
        return;
    }
    double rot[3][3];
    rotation_from(r, rot);
    const double f = fraction / 65536.0;
    double pivot[3], offset[3];
    to_metres(motion->pivot, k_q16, pivot);
    for (int i = 0; i < 3; ++i) {
        const double o0 = (&before.offset.x)[i], o1 = (&now.offset.x)[i];
        offset[i] = (o0 + (o1 - o0) * f) * k_q16;
    }
    rotate_about(rot, pivot, offset, instance->transform);
}
