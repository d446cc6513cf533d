/*
 * Turns overlaps of a kart with a sphere, or of two karts, into changes of position, velocity,
 * push and spin. A sphere call passes sphere_contact, which checks, copies and tests, then
 * push_out and its own velocity changes, and ends in finish, which derives the speed again and
 * checks the copy before storing it. A kart pair also works on copies, but goes through bump,
 * which leaves velocity alone and queues a pending push. The spin fields set by spin_start are
 * what orvane_mesh_kart_spin_turn reads to draw the turn. The gravity segment query stands apart
 * and touches no kart state.
 */
#include "course3d_physics/kart_contacts.h"

#include <cstring>
#include <initializer_list>

#include "course3d_physics/kart_math.h"

namespace {

using namespace kart_math;

vec side_axis(const orvane_mesh_kart_state& s) { return kart_math::side_axis(s.up, s.forward); }

// The squared distance of two points in 64 bits (components within the fixed domain).
int64_t squared(const int64_t d[3]) { return d[0] * d[0] + d[1] * d[1] + d[2] * d[2]; }

// Bounding the centre to the same domain as the kart's position keeps each offset within 2^29, so
// the three squares add up to less than 2^60 and fit 64 bits.
bool hazard_args(const orvane_mesh_kart_state* s, const orvane_mesh_kart_rules* r, const vec* c, int32_t radius) {
    if (!s || !c || !orvane_mesh_kart_state_valid(s) || !orvane_mesh_kart_rules_valid(r)) return false;
    if (radius < 1 || radius > 0x400000) return false;
    for (int32_t v : {c->x, c->y, c->z})
        if (v < -domain || v > domain) return false;
    return true;
}

// Grip is capped at 49480 before 16056 is added, so the sum ends at 65536 at most, the largest
// grip the state check accepts. A grip of 30000 becomes 46056, one of 60000 becomes 65536.
void grip_hit(orvane_mesh_kart_state& s, uint8_t delay) {
    s.grip_delay = delay;
    s.grip = (s.grip < 49480 ? s.grip : 49480) + 16056;
}

// Starts a spin-out unless one runs.
void spin_start(orvane_mesh_kart_state& s, const orvane_mesh_kart_rules& r, const orvane_mesh_kart_effects* fx,
                bool flag, int8_t direction) {
    if (s.spin_ticks != 0) return;
    uint8_t length;
    // A boosting kart spins for 34 ticks. Otherwise the share of top speed decides, in either
    // direction of travel: below 0.6 (39322 in Q16) it spins 50 ticks, from there on 40.
    if (orvane_mesh_kart_boosting(&s) || (fx && fx->boost_active))
        length = 34;
    else
        length = abs64(s.speed) * 65536 / r.top_speed < 39322 ? 50 : 40;
    // Total and remaining ticks start equal, so the drawn turn begins at zero.
    s.spin_ticks = s.spin_total = length;
    if (!flag || (fx && fx->extra_active) || s.recovery_boost_ticks != 0) {
        s.spin_boost = 0;
        s.spin_direction = 0;
    } else {
        s.spin_boost = 1;
        s.spin_direction = direction;
    }
}

// Common start of the hazard and the bumper: the offset and whether the spheres touch.
bool touching(const orvane_mesh_kart_state& s, const orvane_mesh_kart_rules& r, const vec& c, int32_t radius,
              int64_t d[3]) {
    d[0] = int64_t{s.position.x} - c.x;
    d[1] = int64_t{s.position.y} - c.y;
    d[2] = int64_t{s.position.z} - c.z;
    const int64_t reach = int64_t{radius} + r.body_radius;
    // The comparison is strict: spheres that just meet at the reach are not in contact.
    return squared(d) < reach * reach;
}

// The shared start of a hazard and a bumper: -1 invalid, 0 no contact, 1 touching with the
// working copy, the offset from the centre and the unit direction away from it (-forward on it).
int sphere_contact(const orvane_mesh_kart_state* state, const orvane_mesh_kart_rules* rules, const vec* centre,
                   int32_t radius, orvane_mesh_kart_state& s, int64_t d[3], vec& n) {
    if (!hazard_args(state, rules, centre, radius)) return -1;
    // All later changes go to this copy, so a rejected result leaves the caller's state as it was.
    std::memcpy(&s, state, sizeof s);
    if (s.cannon_ticks != 0 || !touching(s, *rules, *centre, radius, d)) return 0;
    if (!normalize(d[0], d[1], d[2], n)) n = negated(s.forward);
    return 1;
}

// Moves the kart by the overlap along n. The offset d must be the one measured before the move,
// since its length gives the old distance: a reach of 98304 and a distance of 90000 move it by
// 8304.
void push_out(orvane_mesh_kart_state& s, const orvane_mesh_kart_rules& r, const vec& n, int32_t radius,
              const int64_t d[3]) {
    const int64_t dist = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(squared(d))));
    s.position = add(s.position, scaled(n, int64_t{radius} + r.body_radius - dist));
}

bool finish(orvane_mesh_kart_state& s, orvane_mesh_kart_state* out) {
    // A grounded kart's speed is its velocity along the travel direction, so it has to follow the
    // velocity just changed. An airborne kart keeps its old speed value.
    if (s.grounded && orvane_mesh_kart_project_travel_speed(&s, &s.speed) != 0) return false;
    if (!orvane_mesh_kart_state_valid(&s)) return false;
    std::memcpy(out, &s, sizeof s);
    return true;
}

bool neutral_or_absent(const orvane_mesh_kart_effects* e) { return !orvane_mesh_kart_effects_active(e); }

// Kart x bumped by kart y along the unit direction b with side sign c.
void bump(orvane_mesh_kart_state& x, const orvane_mesh_kart_rules& rx, const orvane_mesh_kart_effects* fx,
          const orvane_mesh_kart_state& y, const orvane_mesh_kart_rules& ry, const orvane_mesh_kart_effects* fy,
          const vec& b, int8_t c) {
    const vec sx = side_axis(x), sy = side_axis(y);
    const int64_t dx = dot(sx, b), dy = dot(sy, b);
    // The push follows the side axis of whichever kart lies closer to the bump direction, x
    // winning a tie. It is flipped when it points against b, so x is pushed away from y.
    vec axis = abs64(dx) >= abs64(dy) ? sx : sy;
    int64_t along = abs64(dx) >= abs64(dy) ? dx : dy;
    if (along < 0) {
        axis = negated(axis);
        along = -along;
    }
    const int64_t F = along / q30;
    // G is a Q16 peak over the alignment: it rises from 0 to 1.0 at 0.7 and falls back to 0 at
    // full alignment. An alignment of 0.35 gives about 0.5. Rounding can carry the falling side
    // just below zero, hence the max.
    int64_t G = F < 0x2CCD0000 ? (F / (1 << 14)) * 10 / 7 : 0x10000 - ((F / (1 << 14)) - 45875) * 10 / 3;
    G = max64(G, 0);
    // Signed shares of each kart's own top speed in Q16, so karts with different rules compare
    // fairly; a reversing kart has a negative share.
    const int64_t J = int64_t{x.speed} * 65536 / rx.top_speed, K = int64_t{y.speed} * 65536 / ry.top_speed;
    const int64_t Jc = J < -0x40000 ? -0x40000 : (J > 0x40000 ? 0x40000 : J);
    const int64_t Kc = K < -0x40000 ? -0x40000 : (K > 0x40000 ? 0x40000 : K);
    auto weight = [](const orvane_mesh_kart_state& s, const orvane_mesh_kart_rules& r,
                     const orvane_mesh_kart_effects* e, int64_t ratio) -> int64_t {
        if (orvane_mesh_kart_boosting(&s) || (e && e->boost_active)) return r.bump_weight_boost;
        // Reversing counts as standing still and anything above top speed as top speed, so the
        // weight stays between the slow and the fast value.
        const int32_t share = static_cast<int32_t>(ratio < 0 ? 0 : (ratio > one ? one : ratio));
        return int64_t{r.bump_weight_slow} + mul(share, clamp32(int64_t{r.bump_weight_fast} - r.bump_weight_slow));
    };
    const int64_t wx = weight(x, rx, fx, Jc), wy = weight(y, ry, fy, Kc);
    // P is the other kart's part of the total weight, so a heavier partner pushes x harder.
    // Stretching by 21/19 around the middle keeps equal weights at one half (32768 stays 32768),
    // while a part of 3120 or less gives no sideways push.
    const int64_t P = wy * 65536 / (wy + wx);
    int64_t Ushare = (P - 3120) * 21 / 19;
    Ushare = Ushare < 0 ? 0 : (Ushare > one ? one : Ushare);
    const bool spin_boost = x.on_gravity_path && abs64(Jc) >= 13108;
    // The strength is 0.7 plus 0.3 of G, times 2.5 for a spin boost or about 2.8 without one.
    const int32_t S = mul(clamp32(int64_t{mul(19660, static_cast<int32_t>(G))} + 45875), spin_boost ? 0x28000 : 183501);
    int32_t V = mul(S, static_cast<int32_t>(Ushare));
    // With both karts below half of top speed the push shrinks to 0.1 + 1.8 times the larger
    // share. A share of 0.25 gives 0.55 and one of 0.5 about 1.0, so there is no jump at the
    // limit; standing or reversing karts keep a tenth.
    if (J <= 0x7FFF && K <= 0x7FFF) {
        const int64_t L = max64(Jc, Kc);
        V = L > 0 ? mul(V, clamp32(6553 + int64_t{mul(117964, static_cast<int32_t>(L))})) : mul(V, 6553);
    }
    // A countdown already running is not restarted, though the push it will deliver is replaced
    // below.
    if (x.pending_push_ticks == 0) x.pending_push_ticks = 3;
    const int64_t v = min64(V, 0x50000);
    const int32_t a[3] = {axis.x, axis.y, axis.z}, bb[3] = {b.x, b.y, b.z};
    int32_t p[3];
    // Adds a tenth of the bump direction to the side push and converts from units of 205892 to Q16
    // speed: 1.0 along an axis becomes 205892.
    for (int i = 0; i < 3; ++i) p[i] = mul(clamp32(v * a[i] / q30 + int64_t{bb[i]} * 6553 / q30), 205892);
    x.pending_push = {p[0], p[1], p[2]};
    spin_start(x, rx, fx, spin_boost, c);
}

}  // namespace

int orvane_mesh_kart_hazard(orvane_mesh_kart_state* state, const orvane_mesh_kart_rules* rules,
                            const orvane_fixed_3d_vec* centre, int32_t radius) {
    orvane_mesh_kart_state s;
    int64_t d[3];
    vec n{};
    const int touch = sphere_contact(state, rules, centre, radius, s, d, n);
    if (touch != 1) return touch;
    if (s.grounded) {
        // On the ground the direction is flattened into the plane across up, so a hazard cannot
        // lift the kart or press it into the floor. A centre straight above or below leaves
        // nothing to normalize, and the kart is sent backwards.
        const vec flat = sub(n, scaled(s.up, dot(n, s.up) / q30));
        if (!normalize(flat.x, flat.y, flat.z, n)) n = negated(s.forward);
    }
    push_out(s, *rules, n, radius, d);
    s.velocity = {s.velocity.x / 2, s.velocity.y / 2, s.velocity.z / 2};
    const int64_t vn = dot(s.velocity, n) / q30;
    // Removes what is left of the motion towards the hazard and keeps the sideways part: -8
    // inwards and 4 sideways are halved to -4 and 2, then become 0 and 2.
    if (vn < 0) s.velocity = sub(s.velocity, scaled(n, vn));
    // Merging takes the larger push instead of the sum, so contact on successive ticks does not
    // pile up beyond 6.0 from this source.
    merge(s.push_velocity, scaled(n, 0x60000));
    grip_hit(s, 5);
    s.drift_direction = 0;
    s.drift_tier = 0;
    // The slip angle has to be cleared before finish, which projects the velocity on the direction
    // it gives.
    s.slip_angle = 0;
    s.drift_charge = 0;
    return finish(s, state) ? 1 : -1;
}

int orvane_mesh_kart_hazard_reaction(orvane_mesh_kart_state* state, uint32_t reaction) {
    // Reactions 0 to 2 are accepted and leave the state unchanged.
    if (reaction >= 5 || !orvane_mesh_kart_state_valid(state)) return -1;
    orvane_mesh_kart_state s;
    std::memcpy(&s, state, sizeof s);
    if (reaction == 3) {
        // Up is a Q2.30 unit vector, so dividing by 4096 gives a kick of 4.0 in Q16. Added to a
        // fast kart's velocity it can pass the velocity limit, which the check below turns into
        // -1.
        s.velocity = add(s.velocity, {s.up.x / 4096, s.up.y / 4096, s.up.z / 4096});
        s.grounded = 0;
    } else if (reaction == 4) {
        s.velocity = {0, 0, 0};
        s.push_velocity = {0, 0, 0};
        s.speed = 0;
    }
    if (!orvane_mesh_kart_state_valid(&s)) return -1;
    std::memcpy(state, &s, sizeof s);
    return 0;
}

int orvane_mesh_kart_spin_bumper(orvane_mesh_kart_state* state, const orvane_mesh_kart_rules* rules,
                                 const orvane_fixed_3d_vec* centre, int32_t radius) {
    orvane_mesh_kart_state s;
    int64_t d[3];
    vec n{};
    const int touch = sphere_contact(state, rules, centre, radius, s, d, n);
    if (touch != 1) return touch;
    push_out(s, *rules, n, radius, d);
    const int64_t t = dot(s.velocity, n) / q30;
    // A kart moving away, or one already spinning, is still separated from the bumper but gets no
    // new kick.
    if (t < 0 && s.spin_ticks == 0) {
        const int64_t v = min64(-t * 65536 / 205892, 0x60000);
        // The closing speed in units of 205892 is held between 2.0 and 6.0. Between those limits
        // the push comes to 0.3 of it: closing at 10.0 gives w of about 3.18 and a push of about
        // 3.0.
        const int32_t w = static_cast<int32_t>(-t > 13177091 ? 0x60000 : max64(v, 0x20000));
        const int32_t push = mul(mul(w, 19661), 205892);
        s.velocity = sub(s.velocity, scaled(n, t));
        merge(s.push_velocity, scaled(n, push));
        grip_hit(s, 18);
        const int8_t direction = dot(n, side_axis(s)) <= 0 ? 1 : -1;
        spin_start(s, *rules, nullptr, s.on_gravity_path != 0, direction);
    }
    return finish(s, state) ? 1 : -1;
}

int32_t orvane_mesh_kart_spin_turn(const orvane_mesh_kart_state* s) {
    if (!s || s->spin_boost == 0 || s->spin_total == 0 || s->spin_ticks > s->spin_total) return 0;
    // d runs from 0 to 1.0 as the ticks run down, and d * d * (3 - 2d) eases the turn in and out.
    // With 30 of 40 ticks left d is 0.25 and the turn 10240, about 0.156 of a full one.
    const int32_t d = (s->spin_total - s->spin_ticks) * 65536 / s->spin_total;
    const int32_t turn = mul(mul(d, d), 0x30000 - 2 * d);
    return s->spin_direction < 0 ? -turn : turn;
}

int orvane_mesh_gravity_segment(const orvane_mesh_path_node* a, const orvane_mesh_path_node* b,
                                const orvane_fixed_3d_vec* p, uint64_t* squared_distance, orvane_fixed_3d_vec* up) {
    if (!a || !b || !p || !squared_distance || !up) return 0;
    const int64_t d[3] = {int64_t{b->position.x} - a->position.x, int64_t{b->position.y} - a->position.y,
                          int64_t{b->position.z} - a->position.z};
    // A segment without length has no direction and would make the division by len2 fail.
    if (d[0] == 0 && d[1] == 0 && d[2] == 0) return 0;
    // The differences can need 33 bits, so their products are summed in 128 bits.
    const __int128 l = static_cast<__int128>(int64_t{p->x} - a->position.x) * d[0] +
                       static_cast<__int128>(int64_t{p->y} - a->position.y) * d[1] +
                       static_cast<__int128>(int64_t{p->z} - a->position.z) * d[2];
    const __int128 len2 = static_cast<__int128>(d[0]) * d[0] + static_cast<__int128>(d[1]) * d[1] +
                          static_cast<__int128>(d[2]) * d[2];
    // The foot of the perpendicular must lie between the nodes, both ends included; there are no
    // round caps beyond them.
    if (l < 0 || l > len2) return 0;
    const int64_t t = static_cast<int32_t>(l * 65536 / len2);
    // The tube's radius changes evenly along the segment: from 4.0 to 8.0 it is 5.0 a quarter of
    // the way along.
    const __int128 r = a->radius + (int64_t{b->radius} - a->radius) * t / 65536;
    const int64_t q[3] = {a->position.x + d[0] * t / 65536, a->position.y + d[1] * t / 65536,
                          a->position.z + d[2] * t / 65536};
    const int64_t o[3] = {p->x - q[0], p->y - q[1], p->z - q[2]};
    const __int128 s = static_cast<__int128>(o[0]) * o[0] + static_cast<__int128>(o[1]) * o[1] +
                       static_cast<__int128>(o[2]) * o[2];
    if (r * r < s) return 0;
    vec n{};
    // The up is blended the same way. Exactly opposite frames cancel halfway, and the call then
    // answers 0 with both outputs untouched.
    if (!normalize(a->frame.x + (int64_t{b->frame.x} - a->frame.x) * t / 65536,
                   a->frame.y + (int64_t{b->frame.y} - a->frame.y) * t / 65536,
                   a->frame.z + (int64_t{b->frame.z} - a->frame.z) * t / 65536, n))
        return 0;
    *up = n;
    *squared_distance = static_cast<uint64_t>(s);
    return 1;
}

int orvane_mesh_karts_contact_effects(orvane_mesh_kart_state* a, const orvane_mesh_kart_rules* rules_a,
                                      const orvane_mesh_kart_effects* effects_a, orvane_mesh_kart_state* b,
                                      const orvane_mesh_kart_rules* rules_b, const orvane_mesh_kart_effects* effects_b) {
    // Passing the same kart twice is refused. The effects checks also cover both rules, so the
    // divisions by top speed in bump come after them.
    if (!a || !b || a == b || !orvane_mesh_kart_effects_valid(rules_a, effects_a) ||
        !orvane_mesh_kart_effects_valid(rules_b, effects_b) || !orvane_mesh_kart_state_valid(a) ||
        !orvane_mesh_kart_state_valid(b))
        return orvane_mesh_status_invalid;
    const orvane_mesh_kart_effects* ea = neutral_or_absent(effects_a) ? nullptr : effects_a;
    const orvane_mesh_kart_effects* eb = neutral_or_absent(effects_b) ? nullptr : effects_b;
    orvane_mesh_kart_state x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    const int64_t ra = ea ? mul(rules_a->body_radius, static_cast<int32_t>(ea->size_scale)) : rules_a->body_radius;
    const int64_t rb = eb ? mul(rules_b->body_radius, static_cast<int32_t>(eb->size_scale)) : rules_b->body_radius;
    const int64_t d[3] = {int64_t{y.position.x} - x.position.x, int64_t{y.position.y} - x.position.y,
                          int64_t{y.position.z} - x.position.z};
    if (x.cannon_ticks != 0 || y.cannon_ticks != 0 || squared(d) >= (ra + rb) * (ra + rb)) {
        return orvane_mesh_status_ok;  // no contact: both states stay as they are
    }
    vec n{};
    if (!normalize(d[0], d[1], d[2], n)) n = {unit_one, 0, 0};
    const int64_t dist = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(squared(d))));
    vec m = n;
    if (x.grounded && y.grounded) {
        // The positions separate along n, but the bump uses m, flattened across x's up when both
        // karts are grounded, so a height difference does not tilt it.
        const vec flat = sub(n, scaled(x.up, dot(n, x.up) / q30));
        if (!normalize(flat.x, flat.y, flat.z, m)) m = n;
    }
    const bool xa = ea && ea->extra_active, xb = eb && eb->extra_active;
    // Normally each kart moves half the overlap. If just one has its extra effect active, that one
    // stays put and the other moves the whole way: an overlap of 1000 is split 0 and 1000, and
    // neither kart is bumped or spun.
    const int64_t share_a = xa == xb ? 1 : (xa ? 0 : 2), share_b = xa == xb ? 1 : (xb ? 0 : 2);
    const int64_t o = ra + rb - dist;
    x.position = sub(x.position, scaled(n, share_a * o / 2));
    y.position = add(y.position, scaled(n, share_b * o / 2));
    const vec back = negated(m);
    const int64_t da = dot(back, side_axis(x)), db = dot(back, side_axis(y));
    const int64_t pick = abs64(da) >= abs64(db) ? da : db;
    const int8_t c = pick < 0 ? -1 : 1;
    // Snapshots taken after the separation let each bump read its partner as it was before either
    // bump changed anything.
    const orvane_mesh_kart_state x0 = x, y0 = y;
    if (share_a == 1) bump(x, *rules_a, ea, y0, *rules_b, eb, back, c);
    if (share_b == 1) bump(y, *rules_b, eb, x0, *rules_a, ea, m, c);
    // Both results must pass before either is stored, so a pair is never half updated.
    if (!orvane_mesh_kart_state_valid(&x) || !orvane_mesh_kart_state_valid(&y)) return orvane_mesh_status_invalid;
    std::memcpy(a, &x, sizeof x);
    std::memcpy(b, &y, sizeof y);
    return orvane_mesh_status_ok;
}

int orvane_mesh_karts_contact(orvane_mesh_kart_state* a, const orvane_mesh_kart_rules* rules_a,
                              orvane_mesh_kart_state* b, const orvane_mesh_kart_rules* rules_b) {
    return orvane_mesh_karts_contact_effects(a, rules_a, nullptr, b, rules_b, nullptr);
}
