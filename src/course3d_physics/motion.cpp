/*
 * Turns an object's course properties into a motion record and that record into a pose for a tick.
 * orvane_mesh_collision_object_motion reads the properties, orvane_mesh_motion_valid checks the
 * ranges the arithmetic relies on, and orvane_mesh_motion_pose builds a rotation and an offset by
 * spin, swing or route, with an optional sway on top. orvane_mesh_pose_point applies a pose to a
 * point; orvane_mesh_pose_carry undoes one pose and applies the next. The steps share no state
 * beyond their arguments, so the same record and tick give the same integers whatever was computed
 * before. Check a record before posing it, because its periods and tick counts are used as
 * divisors.
 */
#include "course3d_physics/motion.h"

#include "base/game_tick.h"
#include "base/payload_bytes.h"

#include <cstring>

namespace {

constexpr int64_t one30 = int64_t{1} << 30;

// Widens to 64 bits, so that callers can subtract two components without overflowing 32 bits.
int64_t get(const orvane_fixed_3d_vec& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }
void set(orvane_fixed_3d_vec& v, int k, int32_t x) { (k == 0 ? v.x : (k == 1 ? v.y : v.z)) = x; }

// The dot product of two Q2.30 vectors is Q4.60, so a length of one gives 2^60. The bounds accept
// a squared length within about one part in 1024 of that, which leaves room for axes rounded from
// coarser course values.
bool unit(const orvane_fixed_3d_vec& v) {
    const int64_t d = orvane_fixed_3d_dot(&v, &v);
    return d >= (int64_t{1} << 60) - (int64_t{1} << 50) + (int64_t{1} << 30) &&
           d <= (int64_t{1} << 60) + (int64_t{1} << 50) - 1;
}

// With the limit 0x10000000 used below, the difference of two accepted components is at most
// 0x20000000 and still fits in 32 bits.
bool within(const orvane_fixed_3d_vec& v, int32_t limit) {
    return v.x >= -limit && v.x <= limit && v.y >= -limit && v.y <= limit && v.z >= -limit && v.z <= limit;
}

void identity(orvane_mesh_pose* pose) {
    // Indices 0, 4 and 8 are the diagonal of the row-order matrix.
    for (int i = 0; i < 9; ++i) pose->r[i] = i % 4 == 0 ? static_cast<int32_t>(one30) : 0;
}

// Signed (Q2.30 * Q2.30) >> 30, an arithmetic shift.
int64_t mul30(int64_t a, int64_t b) { return (a * b) >> 30; }

// Builds the matrix from axis and angle: (1 - cos) times the products of the axis components, plus
// cos on the diagonal and plus or minus sin times the third component elsewhere. The axis must be
// of unit length, or the result also scales. A full turn is 65536 angle units.
void axis_rotation(const orvane_fixed_3d_vec& u, uint16_t angle, orvane_mesh_pose* pose) {
    int32_t s = 0, c = 0;
    orvane_fixed_3d_sincos(angle, &s, &c);
    const int64_t k = one30 - c;
    const auto term = [&](int64_t a, int64_t b) { return mul30(mul30(a, b), k); };
    const int64_t sx = mul30(s, u.x), sy = mul30(s, u.y), sz = mul30(s, u.z);
    const int64_t r[9] = {term(u.x, u.x) + c, term(u.x, u.y) - sz, term(u.x, u.z) + sy,
                          term(u.y, u.x) + sz, term(u.y, u.y) + c, term(u.y, u.z) - sx,
                          term(u.z, u.x) - sy, term(u.z, u.y) + sx, term(u.z, u.z) + c};
    for (int i = 0; i < 9; ++i) pose->r[i] = static_cast<int32_t>(r[i]);
}

// Samples a sine of the given amplitude, with time folded into one period and scaled to 65536
// units a turn. With period 240, time 60 gives 60 * 65536 / 240 = 16384, a quarter turn, and so
// the peak. At time 180 the sine is negative and the cast wraps it: amplitude 0x2000 comes out
// near 0xE000, the same angle the other way. The period must not be zero.
uint16_t wave(uint32_t amplitude, uint32_t time, uint32_t period) {
    const auto q = static_cast<uint16_t>(uint64_t{time % period} * 65536 / period);
    int32_t s = 0, c = 0;
    orvane_fixed_3d_sincos(q, &s, &c);
    return static_cast<uint16_t>((int64_t{amplitude} * s) >> 30);
}

// The angle after t ticks in 1/65536 angle units, modulo 2^32. The upper 16 bits are the angle
// itself, so wrapping at 2^32 is exactly one whole turn and loses nothing.
uint32_t spin_angle(const orvane_mesh_object_motion& m, uint32_t t) {
    const int64_t rate = m.spin_rate;
    // Without a run length the spin goes on at a constant rate; the ramp and stop are not read.
    if (m.spin_run == 0) return static_cast<uint32_t>(m.spin_rate) * t;
    const int64_t run = m.spin_run, ramp = m.spin_ramp;
    // One stroke is speeding up, running, slowing down and resting, g ticks in all, and turns the
    // object by h. Rate 100, ramp 4, run 10 and stop 6 give g = 24 and h = 100 * 14 = 1400.
    const uint64_t g = 2 * m.spin_ramp + uint64_t{m.spin_run} + m.spin_stop;
    const auto h = static_cast<uint32_t>(rate * (run + ramp));
    const auto m_ = static_cast<int64_t>(t % g);
    int64_t l = 0;
    if (ramp > 0) {
        // The turn made by the whole speeding-up phase, in which tick n adds about n/ramp of the
        // rate. For rate 100 and ramp 4 it is 100 * 4 * 5 / 8 = 250.
        const int64_t ramped = rate * ramp * (ramp + 1) / (2 * ramp);
        if (m_ <= ramp) {
            l = rate * m_ * (m_ + 1) / (2 * ramp);
        } else if (m_ <= ramp + run) {
            l = ramped + rate * (m_ - ramp);
        } else if (m_ > run + 2 * ramp) {
            l = static_cast<int32_t>(h);
        } else {
            // Slowing down takes the same ramp sum away from a full-rate run. At its last tick the
            // two rounded divisions are identical and cancel, so the stroke ends on h exactly: 250
            // + 100 * (10 + 4) - 250 = 1400. That is why the rest phase can hold h without a jump.
            const int64_t m2 = m_ - ramp - run;
            l = ramped + rate * (run + m2) - rate * m2 * (m2 + 1) / (2 * ramp);
        }
    } else {
        // A ramp of zero needs its own branch, since the formulas above divide by it.
        l = m_ == 0 ? 0 : (m_ <= run ? rate * m_ : static_cast<int32_t>(h));
    }
    const auto l32 = static_cast<uint32_t>(l);
    // Odd strokes run backwards from h to 0, so the object turns to and fro. In the example tick
    // 23 rests at 1400, tick 24 starts the return at 1400 - 0, and tick 48 begins again from 0.
    return (t / g) % 2 == 0 ? l32 : h - l32;
}

uint64_t route_loop(const orvane_mesh_object_motion& m) {
    // Summed in 64 bits over every segment, including the closing one from the last node to node
    // 0; each segment has its travel time and then the wait at its far end.
    uint64_t total = 0;
    for (uint32_t i = 0; i < m.route_count; ++i) total += uint64_t{m.route_ticks[i]} + m.route_wait;
    return total;
}

// The horizontal direction of route segment i; zero when its ends coincide in x and y.
orvane_fixed_3d_vec heading(const orvane_mesh_object_motion& m, uint32_t i) {
    const orvane_fixed_3d_vec& a = m.route_nodes[i];
    const orvane_fixed_3d_vec& b = m.route_nodes[(i + 1) % m.route_count];
    const orvane_fixed_3d_wide_vec d{int64_t{b.x} - a.x, int64_t{b.y} - a.y, 0};
    orvane_fixed_3d_vec out{0, 0, 0};
    orvane_fixed_3d_normalize(&d, &out);
    return out;
}

// Finds the segment for tick t by subtracting whole segments from the position in the loop, then
// places the object on it. The offset is measured from node 0, not from the pivot, so it is zero
// at the start of each loop.
void route_pose(const orvane_mesh_object_motion& m, uint32_t t, orvane_mesh_pose* pose) {
    const uint64_t loop = route_loop(m);
    if (loop == 0) return;
    uint64_t g = t % loop;
    uint32_t i = 0;
    // The bound on i keeps the last segment as the end of the search; the remainder g is then
    // counted from the start of segment i.
    while (i + 1 < m.route_count && g >= uint64_t{m.route_ticks[i]} + m.route_wait) {
        g -= uint64_t{m.route_ticks[i]} + m.route_wait;
        ++i;
    }
    const orvane_fixed_3d_vec& from = m.route_nodes[i];
    const orvane_fixed_3d_vec& to = m.route_nodes[(i + 1) % m.route_count];
    // With 100 travel ticks and a wait of 20, g = 50 lies halfway along the segment, and g from
    // 100 to 119 stands at the far node.
    const bool moving = g < m.route_ticks[i];
    for (int k = 0; k < 3; ++k) {
        const int64_t at = moving ? get(from, k) + static_cast<int64_t>(g) * (get(to, k) - get(from, k)) /
                                                       static_cast<int64_t>(m.route_ticks[i])
                                  : get(to, k);
        set(pose->offset, k, static_cast<int32_t>(at - get(m.route_nodes[0], k)));
    }
    if (m.route_face == 0) return;
    const orvane_fixed_3d_vec& n0 = m.route_nodes[0];
    const orvane_fixed_3d_vec& n1 = m.route_nodes[1];
    // A turn needs a horizontal direction both for segment 0, the reference, and for the current
    // segment. Without either, the identity rotation set by orvane_mesh_motion_pose stays in
    // place.
    if ((n0.x == n1.x && n0.y == n1.y) || (from.x == to.x && from.y == to.y)) return;
    const orvane_fixed_3d_vec d0 = heading(m, 0), cur = heading(m, i);
    // The travelled share of the segment in 1/65536; a waiting object counts as having arrived.
    const int64_t k = moving ? static_cast<int64_t>(g) * 0x10000 / m.route_ticks[i] : 0x10000;
    // The first half of a segment blends in the previous heading and the second half the next one.
    // The weight w is one half at either node and zero in the middle, so both segments meeting at
    // a node give it the same equal mix and the object doesn't snap round. At k = 0x4000, w =
    // 0x4000: a quarter previous, three quarters current.
    const uint32_t other_index = k < 0x8000 ? (i + m.route_count - 1) % m.route_count : (i + 1) % m.route_count;
    const orvane_fixed_3d_vec other = heading(m, other_index);
    const int64_t w = k < 0x8000 ? 0x8000 - k : k - 0x8000;
    const orvane_fixed_3d_wide_vec blend{(cur.x * (0x10000 - w) + other.x * w) >> 16,
                                         (cur.y * (0x10000 - w) + other.y * w) >> 16, 0};
    orvane_fixed_3d_vec d = cur;
    // Opposite headings of equal weight cancel to zero and can't be normalised; the current
    // heading is used instead.
    if (!orvane_fixed_3d_normalize(&blend, &d)) d = cur;
    // The dot and cross products of the reference heading and the blended one are the cosine and
    // sine of the turn about Z. From +X to +Y they give c = 0 and s = 1, a quarter turn. The other
    // five matrix entries keep their identity values.
    const auto c = static_cast<int32_t>((int64_t{d0.x} * d.x + int64_t{d0.y} * d.y) >> 30);
    const auto s = static_cast<int32_t>((int64_t{d0.x} * d.y - int64_t{d.x} * d0.y) >> 30);
    pose->r[0] = c;
    pose->r[1] = -s;
    pose->r[3] = s;
    pose->r[4] = c;
}

// Adds the shift of the end of a chain of equal links. Each link bends by the same wave, later by
// sway_lag ticks per link, and the bends add up along the chain. Only the offset changes; the
// rotation stays as the main motion left it.
void sway(const orvane_mesh_object_motion& m, uint32_t t, orvane_mesh_pose* pose) {
    uint16_t angle = 0;
    int64_t v = 0, h = 0;
    for (uint32_t j = 0; j <= m.sway_links; ++j) {
        // A link whose delay hasn't passed adds no bend of its own, but it still leans by the sum
        // of those before it. With lag 10 at t = 15, link 0 uses time 15, link 1 uses time 5, and
        // link 2 adds nothing yet.
        const uint64_t delay = uint64_t{j} * m.sway_lag;
        if (t >= delay)
            angle = static_cast<uint16_t>(angle + wave(m.sway_amplitude, static_cast<uint32_t>(t - delay), m.sway_period));
        // Link 0 gives only its angle. Each further link adds its sideways shift and its loss of
        // height against an upright link: a quarter turn moves the end sideways by one length and
        // down by one length.
        if (j >= 1) {
            int32_t s = 0, c = 0;
            orvane_fixed_3d_sincos(angle, &s, &c);
            v += (int64_t{m.sway_length} * (int64_t{c} - one30)) >> 30;
            h += (int64_t{m.sway_length} * s) >> 30;
        }
    }
    const int64_t d[3] = {(h * m.sway_axis.x) >> 30, (h * m.sway_axis.y) >> 30, v + ((h * m.sway_axis.z) >> 30)};
    for (int i = 0; i < 3; ++i) {
        // The shift is worked out in the object's own frame, so it goes through the pose rotation
        // before it joins the offset.
        const int64_t row = (pose->r[3 * i] * d[0] + pose->r[3 * i + 1] * d[1] + pose->r[3 * i + 2] * d[2]) >> 30;
        set(pose->offset, i, orvane_fixed_3d_clamp(get(pose->offset, i) + row));
    }
}

// R times (or R transposed times) a 64-bit vector, each row summed in 64 bits and shifted.
void rotate(const int32_t* r, bool transpose, const int64_t in[3], int64_t out[3]) {
    // The transpose of a rotation is its inverse, which is how callers undo a pose. The input and
    // output must be different arrays, as each row reads the whole input after earlier rows have
    // been written.
    for (int i = 0; i < 3; ++i) {
        int64_t sum = 0;
        for (int j = 0; j < 3; ++j) sum += int64_t{transpose ? r[3 * j + i] : r[3 * i + j]} * in[j];
        out[i] = sum >> 30;
    }
}

// Takes a free vector from the previous orientation to the current one. Pivot and offset play no
// part, because a direction or velocity has no position.
void carry_free(const orvane_mesh_pose* previous, const orvane_mesh_pose* current, orvane_fixed_3d_vec* v) {
    const int64_t in[3] = {v->x, v->y, v->z};
    int64_t back[3], forward[3];
    rotate(previous->r, true, in, back);
    rotate(current->r, false, back, forward);
    *v = {orvane_fixed_3d_clamp(forward[0]), orvane_fixed_3d_clamp(forward[1]), orvane_fixed_3d_clamp(forward[2])};
}

}  // namespace

// Holds the ranges that the pose code depends on: nonzero periods and tick counts for its
// divisions, unit axes for its rotations, and bounds that keep the 64-bit products from
// overflowing. A null record or an unknown kind is refused.
int orvane_mesh_motion_valid(const orvane_mesh_object_motion* m) {
    if (m == nullptr || m->phase > 0x1000000) return 0;
    if (m->sway_links > 0) {
        // The sway axis must be horizontal, so that the sideways shift doesn't also change the
        // height.
        if (m->sway_links > 16 || !unit(m->sway_axis) || m->sway_axis.z != 0 || m->sway_amplitude < 1 ||
            m->sway_amplitude > 0x4000 || m->sway_period < 2 || m->sway_period > 0xFFFF || m->sway_lag > 0xFFFF ||
            m->sway_length < 1 || m->sway_length > 0x400000)
            return 0;
    }
    if (!within(m->pivot, 0x10000000)) return 0;
    switch (m->kind) {
        case orvane_mesh_motion_route:
            if (m->route_count < 2 || m->route_count > orvane_mesh_motion_max_nodes || m->route_wait > 0xFFFF ||
                m->route_face > 1)
                return 0;
            for (uint32_t i = 0; i < m->route_count; ++i)
                if (m->route_ticks[i] < 1 || m->route_ticks[i] > 0xFFFF || !within(m->route_nodes[i], 0x10000000))
                    return 0;
            return 1;
        case orvane_mesh_motion_swing:
            return unit(m->axis) && m->swing_amplitude >= 1 && m->swing_amplitude <= 0x4000 &&
                   m->swing_period >= 2 && m->swing_period <= 0xFFFF;
        case orvane_mesh_motion_spin:
            // A spin without a run length must have no ramp or stop either, since spin_angle would
            // ignore them.
            return unit(m->axis) && m->spin_rate != 0 && m->spin_rate >= -0x4000000 && m->spin_rate <= 0x4000000 &&
                   m->spin_run <= 0xFFFF && m->spin_ramp <= 0xFFFF && m->spin_stop <= 0xFFFF &&
                   (m->spin_run != 0 || (m->spin_ramp == 0 && m->spin_stop == 0));
        default:
            return 0;
    }
}

void orvane_mesh_motion_pose(const orvane_mesh_object_motion* m, uint32_t tick, orvane_mesh_pose* out) {
    // Start from the identity: a route that doesn't face its heading leaves the rotation
    // untouched.
    identity(out);
    out->pivot = m->pivot;
    out->offset = {0, 0, 0};
    // The sum wraps modulo 2^32; orvane_mesh_motion_route_within forms its tick the same way, so
    // both see the same place in the loop.
    const uint32_t t = tick + m->phase;
    if (m->kind == orvane_mesh_motion_spin) {
        axis_rotation(m->axis, static_cast<uint16_t>(spin_angle(*m, t) >> 16), out);
    } else if (m->kind == orvane_mesh_motion_swing) {
        axis_rotation(m->axis, wave(m->swing_amplitude, t, m->swing_period), out);
    } else if (m->kind == orvane_mesh_motion_route) {
        route_pose(*m, t, out);
    }
    // Sway comes last because it turns its shift by the finished rotation and adds to the finished
    // offset.
    if (m->sway_links > 0) sway(*m, t, out);
}

int orvane_mesh_motion_route_within(const orvane_mesh_object_motion* m, uint32_t tick, uint32_t start, uint32_t end) {
    const uint64_t loop = route_loop(*m);
    if (loop == 0) return 0;
    const uint64_t d = uint32_t(tick + m->phase) % loop;
    // The window is half open, and one with start above end wraps round the loop. In a loop of
    // 1000, the window 900 to 100 holds 950 and 50 but not 100. Equal ends hold nothing.
    return start <= end ? (start <= d && d < end) : (d >= start || d < end);
}

void orvane_mesh_pose_point(const orvane_mesh_pose* pose, const orvane_fixed_3d_vec* p, orvane_fixed_3d_vec* out) {
    // The relative position is taken before any output is written, so point and output may be the
    // same vector.
    const int64_t rel[3] = {get(*p, 0) - pose->pivot.x, get(*p, 1) - pose->pivot.y, get(*p, 2) - pose->pivot.z};
    int64_t r[3];
    rotate(pose->r, false, rel, r);
    for (int i = 0; i < 3; ++i) set(*out, i, orvane_fixed_3d_clamp(r[i] + get(pose->pivot, i) + get(pose->offset, i)));
}

// Moves what rests on an object from its previous pose to its current one. Each of the three
// pointers may be null. The point follows rotation and translation, while the direction and the
// vector only turn.
void orvane_mesh_pose_carry(const orvane_mesh_pose* previous, const orvane_mesh_pose* current,
                            orvane_fixed_3d_vec* point, orvane_fixed_3d_vec* direction, orvane_fixed_3d_vec* vector) {
    if (point != nullptr) {
        int64_t rel[3], back[3];
        // Undoes the previous pose in reverse order: the offset and pivot come off first, then the
        // rotation. That gives the point on the unmoved object, which the current pose then
        // places.
        for (int k = 0; k < 3; ++k) rel[k] = get(*point, k) - get(previous->pivot, k) - get(previous->offset, k);
        rotate(previous->r, true, rel, back);
        orvane_fixed_3d_vec q;
        for (int k = 0; k < 3; ++k) set(q, k, orvane_fixed_3d_clamp(get(previous->pivot, k) + back[k]));
        orvane_mesh_pose_point(current, &q, point);
    }
    if (direction != nullptr) {
        carry_free(previous, current, direction);
        const orvane_fixed_3d_wide_vec wide{direction->x, direction->y, direction->z};
        orvane_fixed_3d_vec n;
        // Two rounded rotations can change the length slightly, and carrying tick after tick would
        // add that up. The direction is therefore brought back to unit length; the plain vector
        // keeps the length it has.
        if (orvane_fixed_3d_normalize(&wide, &n)) *direction = n;
    }
    if (vector != nullptr) carry_free(previous, current, vector);
}

namespace {

// Reads one optional property of the given type: 1 found, 0 absent, -1 of another type.
int read(const orvane_course_3d* c, uint32_t first, uint32_t count, const char* key, uint32_t type,
         orvane_course_3d_property* out) {
    if (!orvane_course_3d_property_find(c, first, count, key, out)) return 0;
    return out->type == type ? 1 : -1;
}

int read_count(const orvane_course_3d* c, uint32_t first, uint32_t count, const char* key, bool required,
               int32_t minimum, uint32_t* out) {
    // Returns 1 with the value, 0 for an absent optional property, and -1 for a wrong type, a
    // missing required property or a value below the minimum. When absent, the output isn't
    // written, so the caller's default stands.
    orvane_course_3d_property p;
    const int rc = read(c, first, count, key, ORVANE_COURSE_3D_PROPERTY_INTEGER, &p);
    if (rc < 0 || (rc == 0 && required)) return -1;
    if (rc == 0) return 0;
    const int32_t v = orvane_course_3d_property_int(p);
    if (v < minimum) return -1;
    *out = static_cast<uint32_t>(v);
    return 1;
}

int read_axis(const orvane_course_3d* c, uint32_t first, uint32_t count, const char* key, orvane_fixed_3d_vec* out) {
    orvane_course_3d_property p;
    if (read(c, first, count, key, ORVANE_COURSE_3D_PROPERTY_VECTOR, &p) != 1) return -1;
    // The three components are packed as the low and high halves of value, then extra.
    const int32_t v[3] = {static_cast<int32_t>(static_cast<uint32_t>(p.value)),
                          static_cast<int32_t>(static_cast<uint32_t>(p.value >> 32)), static_cast<int32_t>(p.extra)};
    for (int k = 0; k < 3; ++k) {
        // Components come in Q16.16 and must lie within -1 to 1; multiplying by 2^14 makes them
        // Q2.30, so 65536 becomes 2^30. The length isn't checked here but in
        // orvane_mesh_motion_valid.
        if (v[k] < -65536 || v[k] > 65536) return -1;
        set(*out, k, v[k] * (1 << 14));
    }
    return 1;
}

uint32_t word(const uint8_t* row, int i) { return orvane_le32(row + 4 * i); }

}  // namespace

// Parsing checks property types, required properties and lower bounds. The narrower ranges belong
// to orvane_mesh_motion_valid: a swing period of 1 parses here but is not valid there.
int orvane_mesh_collision_object_motion(const orvane_course_3d* course, uint32_t object,
                                        orvane_mesh_object_motion* out) {
    if (course == nullptr || out == nullptr) return -1;
    const orvane_course_3d_table_view* objs = orvane_course_3d_table(course, orvane_course_3d_tag("OBJS"));
    if (objs == nullptr || objs->stride != 64 || object >= objs->rows) return -1;
    const uint8_t* row = objs->first + uint64_t{object} * 64;
    const uint32_t first = word(row, 14), count = word(row, 15);
    orvane_course_3d_property p;
    const int found = read(course, first, count, "tova:motion", ORVANE_COURSE_3D_PROPERTY_STRING, &p);
    if (found == 0) return 0;
    if (found < 0) return -1;
    orvane_mesh_object_motion m{};  // copied out only on success
    const char* kind = orvane_course_3d_property_string(p);
    if (std::strcmp(kind, "spin") == 0) {
        m.kind = orvane_mesh_motion_spin;
    } else if (std::strcmp(kind, "swing") == 0) {
        m.kind = orvane_mesh_motion_swing;
    } else if (std::strcmp(kind, "route") == 0) {
        m.kind = orvane_mesh_motion_route;
    } else {
        return -1;
    }
    // Words 3 to 5 of the object row are the pivot unless the property replaces them.
    m.pivot = {static_cast<int32_t>(word(row, 3)), static_cast<int32_t>(word(row, 4)), static_cast<int32_t>(word(row, 5))};
    const int pivot = read(course, first, count, "tova:motion-pivot", ORVANE_COURSE_3D_PROPERTY_VECTOR, &p);
    if (pivot < 0) return -1;
    if (pivot == 1)
        m.pivot = {static_cast<int32_t>(static_cast<uint32_t>(p.value)),
                   static_cast<int32_t>(static_cast<uint32_t>(p.value >> 32)), static_cast<int32_t>(p.extra)};
    if (read_count(course, first, count, "tova:motion-phase", false, 0, &m.phase) < 0) return -1;
    if (m.kind != orvane_mesh_motion_route && read_axis(course, first, count, "tova:motion-axis", &m.axis) < 0)
        return -1;
    if (m.kind == orvane_mesh_motion_spin) {
        uint32_t rate = 0;
        // The rate may be negative, to turn the other way, so the minimum admits every 32-bit
        // value; the casts to unsigned and back keep the bits.
        if (read_count(course, first, count, "tova:spin-rate", true, INT32_MIN, &rate) < 0) return -1;
        m.spin_rate = static_cast<int32_t>(rate);
        if (read_count(course, first, count, "tova:spin-run", false, 0, &m.spin_run) < 0 ||
            read_count(course, first, count, "tova:spin-ramp", false, 0, &m.spin_ramp) < 0 ||
            read_count(course, first, count, "tova:spin-stop", false, 0, &m.spin_stop) < 0)
            return -1;
    } else if (m.kind == orvane_mesh_motion_swing) {
        if (read_count(course, first, count, "tova:swing-amplitude", true, 1, &m.swing_amplitude) < 0 ||
            read_count(course, first, count, "tova:swing-period", true, 1, &m.swing_period) < 0)
            return -1;
    } else {
        if (read_count(course, first, count, "tova:route-wait", false, 0, &m.route_wait) < 0) return -1;
        const int face = read(course, first, count, "tova:route-face", ORVANE_COURSE_3D_PROPERTY_BOOLEAN, &p);
        if (face < 0) return -1;
        m.route_face = face == 1 ? static_cast<uint32_t>(p.value) : 0;
        orvane_course_3d_route_info route;
        if (!orvane_course_3d_route(course, word(row, 13), &route)) return -1;
        // Checked before the loop because the node and speed arrays have a fixed size.
        if (route.node_count < 2 || route.node_count > orvane_mesh_motion_max_nodes) return -1;
        m.route_count = route.node_count;
        int32_t speeds[orvane_mesh_motion_max_nodes];
        for (uint32_t i = 0; i < route.node_count; ++i) {
            orvane_course_3d_route_node_info node;
            if (!orvane_course_3d_route_node(course, route.node_first + i, &node) || node.target_speed < 1) return -1;
            m.route_nodes[i] = {node.position[0], node.position[1], node.position[2]};
            speeds[i] = node.target_speed;
        }
        for (uint32_t i = 0; i < m.route_count; ++i) {
            const orvane_fixed_3d_vec& a = m.route_nodes[i];
            const orvane_fixed_3d_vec& b = m.route_nodes[(i + 1) % m.route_count];
            uint64_t sum = 0;
            for (int k = 0; k < 3; ++k) {
                // Dropping four bits keeps the sum of three squares within 64 bits for any 32-bit
                // positions: a difference below 2^32 becomes at most 2^28, and its square 2^56.
                const int64_t d = (get(b, k) - get(a, k)) >> 4;
                sum += static_cast<uint64_t>(d * d);
            }
            const uint64_t scale = static_cast<uint64_t>(speeds[i]) * TOVA_TICK_NUMERATOR;
            // Travel time is the segment length divided by the speed at its starting node, rounded
            // to the nearest tick by adding half the divisor.
            const uint64_t ticks = ((orvane_fixed_3d_sqrt(sum) << 22) + scale / 2) / scale;
            // At least one tick, since route_pose divides by it, even for two nodes in the same
            // place; at most 0xFFFF, the limit of orvane_mesh_motion_valid.
            m.route_ticks[i] = ticks > 0xFFFE ? 0xFFFF : (ticks < 1 ? 1 : static_cast<uint32_t>(ticks));
        }
    }
    uint32_t links = 0;
    if (read_count(course, first, count, "tova:sway-link", false, 0, &links) < 0) return -1;
    // With no links the other sway properties aren't read, so a mistake in them doesn't fail the
    // object.
    if (links > 0) {
        m.sway_links = links;
        if (read_count(course, first, count, "tova:sway-amplitude", true, 1, &m.sway_amplitude) < 0 ||
            read_count(course, first, count, "tova:sway-period", true, 1, &m.sway_period) < 0 ||
            read_count(course, first, count, "tova:sway-lag", false, 0, &m.sway_lag) < 0 ||
            read_axis(course, first, count, "tova:sway-axis", &m.sway_axis) < 0)
            return -1;
        if (read(course, first, count, "tova:sway-length", ORVANE_COURSE_3D_PROPERTY_FIXED, &p) != 1) return -1;
        m.sway_length = orvane_course_3d_property_int(p);
    }
    *out = m;
    return 1;
}
