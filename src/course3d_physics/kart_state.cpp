/*
 * Holds the rules a kart state must satisfy and computes values from it: the start boost,
 * drafting, travel direction, speed and turn rate. orvane_mesh_kart_state_valid is the gate that
 * the contact code applies before and after its changes, so its limits bound the arithmetic
 * elsewhere. During the countdown a charge builds up in the state, and orvane_mesh_kart_go turns
 * it into a boost or a burnout and clears it. The effects checks apply the same speed ceiling to
 * scaled top speeds. Nothing is kept between calls except a table of hold times worked out once.
 */
#include "course3d_physics/kart_state.h"

#include <array>
#include <cstring>

namespace {

constexpr int32_t one = 0x10000;
constexpr int32_t unit_one = 0x40000000;
// Positions are Q16.16, so this is 4096.0 to either side of the origin.
constexpr int32_t domain = 0x10000000;

// Taking 64-bit values lets signed and unsigned 32-bit fields share one test without a negative
// number wrapping round.
bool within(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

bool vec_within(const orvane_fixed_3d_vec& v, int32_t limit) {
    return within(v.x, -limit, limit) && within(v.y, -limit, limit) && within(v.z, -limit, limit);
}

bool is_zero(const orvane_fixed_3d_vec& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

bool unit(const orvane_fixed_3d_vec& v) { return orvane_mesh_kart_unit(&v) == 1; }

// Zero is accepted because it marks an up vector that is not set; see orvane_mesh_kart_gravity_up.
bool zero_or_unit(const orvane_fixed_3d_vec& v) { return is_zero(v) || unit(v); }

// The charge after one more held countdown tick, before the clamp to 1.0.
int64_t held_charge(uint32_t charge) {
    // Each tick loses 0.015 of the charge and gains 0.017. Growth slows but would level off near
    // 1.13, so a held charge does reach 1.0. From zero the first tick gives 1114.
    const int32_t c = static_cast<int32_t>(charge);
    return int64_t{c} - orvane_fixed_3d_mul(c, 983) + 1114;
}

}  // namespace

// The component limit comes first so that the sum of squares stays within 3 * 2^60 and cannot
// overflow. The slack of 2^50 allows the squared length to be off by 1/1024, which leaves room for
// the rounding of normalized vectors.
int orvane_mesh_kart_unit(const orvane_fixed_3d_vec* v) {
    if (!v || !vec_within(*v, unit_one)) return 0;
    const int64_t s = int64_t{v->x} * v->x + int64_t{v->y} * v->y + int64_t{v->z} * v->z;
    constexpr int64_t center = int64_t{1} << 60, slack = int64_t{1} << 50;
    return s >= center - slack && s <= center + slack;
}

// Answers 0 for null, so callers may pass a pointer they have not tested. A field added to the
// state needs its range here if other code relies on it.
int orvane_mesh_kart_state_valid(const orvane_mesh_kart_state* s) {
    if (!s) return 0;
    bool ok = vec_within(s->position, domain) && vec_within(s->velocity, 0x1000000) && unit(s->forward) &&
              unit(s->up) && within(s->steering, -one, one) && within(s->speed, -0x1000000, 0x1000000) &&
              within(s->slip_angle, -0x4000, 0x4000) && s->drift_charge <= 8192;
    for (uint32_t t : s->mini_turbo_ticks) ok = ok && t <= 8192;
    // Several limits match what other functions write: 60 burnout ticks from orvane_mesh_kart_go,
    // spins of up to 50 ticks and 3 pending push ticks from the contacts. Raising such a value
    // without its limit here makes the state invalid.
    ok = ok && s->dash_ticks <= 8192 && s->hold_ticks <= 8192 && s->previous_buttons < 16 &&
         within(s->drift_direction, -1, 1) && s->drift_tier <= 3 && s->grounded <= 1 && s->boost_tier <= 3 &&
         s->drift_steer_ramp <= 0x10000 && within(s->hop_steer, -0x1E0000, 0x1E0000) && s->slide_ticks <= 81 &&
         s->rocket_charge <= 0x10000 && s->go_boost_ticks <= 8192 && s->burnout_ticks <= 60 && s->grip <= 0x10000 &&
         s->grip_delay <= 30 && vec_within(s->push_velocity, 0x400000) && vec_within(s->pending_push, 0x400000) &&
         within(s->yaw_rate, -0x2000000, 0x2000000) && s->pending_push_ticks <= 3 && s->wall_hit_ticks <= 34 &&
         s->drafting <= 1 && s->draft_linger_ticks <= 15 && s->draft_charge <= 90 && s->draft_boost_ticks <= 135 &&
         s->rough_ticks <= 12 && s->trick_surface <= 1 && within(s->trick_direction, -2, 2) &&
         zero_or_unit(s->path_up) && s->on_gravity_path <= 1 && s->gravity_path_ticks <= 25 &&
         s->spin_ticks <= s->spin_total && s->spin_total < 51 && s->spin_boost <= 1 &&
         s->recovery_boost_ticks <= 20 && within(s->spin_direction, -1, 1) && s->glide_segment <= 1 &&
         s->glide_final <= 1 && s->glide_stall <= 0x10000 && within(s->glide_pitch, -0x40000, 0x40000) &&
         within(s->glide_pitch_rate, -0x40000, 0x40000) && within(s->glide_pitch_smooth, -0x40000, 0x40000) &&
         within(s->glide_input, -one, one) && s->path_mode <= 2 && zero_or_unit(s->surface_up);
    if (!ok) return 0;
    // The glide vectors are checked just while a glide segment is set, so they may hold anything
    // otherwise, zeros included.
    if (s->glide_segment == 1 && (!unit(s->glide_direction) || !unit(s->glide_up) || s->glide_radius < 0)) return 0;
    if (s->path_mode == 2 && !unit(s->glide_heading)) return 0;
    // Without a ride both cannon counters must be 0. During one the tick stays below the total, so
    // 0 to 9 are accepted for a ride of 10, and a finished ride has to clear both counters.
    if (s->cannon_tick > s->cannon_ticks) return 0;
    if (s->cannon_ticks == 0) return 1;
    return s->cannon_tick < s->cannon_ticks && vec_within(s->cannon_start, domain);
}

int orvane_mesh_kart_init(orvane_mesh_kart_state* out, const orvane_mesh_kart_rules* rules,
                          const int32_t position[3], const int32_t heading[3]) {
    if (!out || !position || !heading || !orvane_mesh_kart_rules_valid(rules)) return orvane_mesh_status_invalid;
    for (int i = 0; i < 3; ++i)
        if (!within(position[i], -domain, domain)) return orvane_mesh_status_invalid;
    // The heading may have any length, as it is normalized here; one that cannot be normalized,
    // such as zero, is refused before anything is written.
    const orvane_fixed_3d_wide_vec h{heading[0], heading[1], heading[2]};
    orvane_fixed_3d_vec forward{};
    if (!orvane_fixed_3d_normalize(&h, &forward)) return orvane_mesh_status_invalid;
    orvane_mesh_kart_state s;
    // Zero is a valid start for the timers, flags and optional vectors, so just the exceptions are
    // set below. Clearing the whole block also gives padding bytes a fixed value.
    std::memset(&s, 0, sizeof s);
    s.position = {position[0], position[1], position[2]};
    s.forward = forward;
    s.up = {0, 0, unit_one};
    s.floor_triangle = -1;
    s.floor_surface = -1;
    s.floor_respawn = -1;
    s.grip = static_cast<uint32_t>(rules->start_grip);
    std::memcpy(out, &s, sizeof s);
    return orvane_mesh_status_ok;
}

// The surface's up wins over the path's, and world +Z is the fallback, also for a null state. The
// output is therefore set whenever it is not null.
void orvane_mesh_kart_gravity_up(const orvane_mesh_kart_state* state, orvane_fixed_3d_vec* out) {
    if (!out) return;
    if (state && !is_zero(state->surface_up))
        *out = state->surface_up;
    else if (state && !is_zero(state->path_up))
        *out = state->path_up;
    else
        *out = {0, 0, unit_one};
}

uint32_t orvane_mesh_kart_countdown(orvane_mesh_kart_state* state, uint32_t buttons) {
    if (!state) return 0;
    const uint32_t charge = state->rocket_charge;
    // Only the lowest button bit counts. Holding it charges up to a cap of 1.0, while letting go
    // keeps 0.96 of the charge per tick, so an early press fades instead of being lost at once.
    if (buttons & 1) {
        const int64_t c = held_charge(charge);
        state->rocket_charge = static_cast<uint32_t>(c > one ? one : c);
    } else {
        state->rocket_charge = static_cast<uint32_t>(orvane_fixed_3d_mul(static_cast<int32_t>(charge), 62915));
    }
    return state->rocket_charge;
}

// Maps a charge to a start result: nothing below about 0.845, then five rising boost tiers, and 6
// for overcharging above 0.95. The lower limits are tested in ascending order, so each line relies
// on the ones before it.
uint32_t orvane_mesh_kart_rocket_tier(uint32_t charge) {
    const int32_t c = static_cast<int32_t>(charge);
    if (c > 62259) return 6;
    if (c < 55379) return 0;
    if (c < 57345) return 1;
    if (c < 58983) return 2;
    if (c < 60294) return 3;
    if (c < 61277) return 4;
    return 5;
}

void orvane_mesh_kart_go(orvane_mesh_kart_state* state) {
    if (!state) return;
    static constexpr uint16_t boost[6] = {0, 10, 20, 30, 45, 70};
    const uint32_t tier = orvane_mesh_kart_rocket_tier(state->rocket_charge);
    // Tier 6 has to be caught first because the table ends at tier 5. A charge of 60000 is tier 3
    // and gives 30 boost ticks; tier 0 starts nothing.
    if (tier == 6)
        state->burnout_ticks = 60;
    else if (tier > 0)
        state->go_boost_ticks = boost[tier];
    state->rocket_charge = 0;
}

// Plays the countdown from an empty charge with the button held and returns the first tick that
// lands in the tier. Near the tiers a tick adds less than 300 while the narrowest band is 982 wide
// or more, so none is jumped over. Tier 1 takes about 90 ticks and tier 6 about 120. An unknown
// tier gives 0.
uint32_t orvane_mesh_kart_rocket_hold_ticks(uint32_t tier) {
    uint32_t charge = 0;
    for (uint32_t n = 1; n < 400; ++n) {
        const int64_t c = held_charge(charge);
        if (orvane_mesh_kart_rocket_tier(static_cast<uint32_t>(c)) == tier) return n;
        charge = static_cast<uint32_t>(c > one ? one : c);
    }
    return 0;
}

int orvane_mesh_kart_rocket_buttons(uint32_t ticks_left, uint32_t tier) {
    if (ticks_left == 0) return 0;
    // The hold of a tier depends on the tier alone: each countdown tick of every computer racer
    // asks for one, so they are worked out once. No tier is above 6.
    static const std::array<uint32_t, 7> holds = [] {
        std::array<uint32_t, 7> h{};
        for (uint32_t t = 0; t < h.size(); ++t) h[t] = orvane_mesh_kart_rocket_hold_ticks(t);
        return h;
    }();
    const uint32_t hold = tier < holds.size() ? holds[tier] : 0;
    // Answers 1 during the last hold ticks of the countdown, so a racer starting from an empty
    // charge reaches the tier just as it ends. With a hold of 90 the button goes down when 90
    // ticks are left.
    return hold != 0 && hold >= ticks_left;
}

// Covers the timers in the state itself. A boost granted by effects is not seen here, which is why
// the contact code tests boost_active as well.
int orvane_mesh_kart_boosting(const orvane_mesh_kart_state* s) {
    if (!s) return 0;
    return s->dash_ticks || s->go_boost_ticks || s->draft_boost_ticks || s->trick_boost_ticks ||
           s->recovery_boost_ticks || s->mini_turbo_ticks[0] || s->mini_turbo_ticks[1] || s->mini_turbo_ticks[2];
}

namespace {

// Tells whether a follows b through the k-th of five boxes laid out behind b, with both karts fast
// enough.
int drafting(const orvane_mesh_kart_state* a, const orvane_mesh_kart_rules* ar, const orvane_mesh_kart_state* b,
             const orvane_mesh_kart_rules* br, uint32_t k, bool rules_checked) {
    if (!a || !b || a == b || k >= 5 || ar == nullptr || br == nullptr) return 0;
    // Every test answers 0 when it fails, the checks of the states and rules among them, so the
    // cheap ones that turn most pairs away (a cannon ride, a follower outside the wake) come first;
    // they read plain fields and divide by nothing.
    if (a->cannon_ticks != 0 || b->cannon_ticks != 0) return 0;
    // The box grows by 1.2 with each step back, starting from b's radius but no less than 13796.
    // For a radius of 20000 and k = 2 that is about 28800.
    int32_t g = br->body_radius > 13796 ? br->body_radius : 13796;
    for (uint32_t i = 0; i < k; ++i) g = orvane_fixed_3d_mul(g, 78643);
    // The centre lies 51735 behind b for k = 0 and 41388 further for each step, so 134511 for k =
    // 2.
    const int64_t d = int64_t{41388} * k + 51735;
    const int64_t centre[3] = {b->position.x - int64_t{b->forward.x} * d / unit_one,
                               b->position.y - int64_t{b->forward.y} * d / unit_one,
                               b->position.z - int64_t{b->forward.z} * d / unit_one};
    const int64_t h = int64_t{ar->body_radius} + g + 13796;
    const int64_t p[3] = {a->position.x, a->position.y, a->position.z};
    // The test is per world axis, a cube and not a sphere, and its faces are outside.
    for (int i = 0; i < 3; ++i) {
        const int64_t off = p[i] - centre[i];
        if (!(-h < off && off < h)) return 0;
    }
    // The state checks and, unless the caller has done it, the rules checks must pass before fast
    // divides by the top speed.
    if (!orvane_mesh_kart_state_valid(a) || !orvane_mesh_kart_state_valid(b) ||
        (!rules_checked && (!orvane_mesh_kart_rules_valid(ar) || !orvane_mesh_kart_rules_valid(br))))
        return 0;
    auto fast = [](const orvane_mesh_kart_state* s, const orvane_mesh_kart_rules* r) {
        const int64_t v = s->speed > 0 ? s->speed : 0;
        // Just over half of top speed is needed; a reversing kart counts as 0 and does not
        // qualify.
        return v * 65536 / r->top_speed >= 0x8001;
    };
    return fast(a, ar) && fast(b, br) ? 1 : 0;
}

}  // namespace

int orvane_mesh_kart_drafting(const orvane_mesh_kart_state* a, const orvane_mesh_kart_rules* ar,
                              const orvane_mesh_kart_state* b, const orvane_mesh_kart_rules* br, uint32_t k) {
    return drafting(a, ar, b, br, k, false);
}

// For callers that test many pairs with the same rules. Both rules must already have passed
// orvane_mesh_kart_rules_valid, since that check is skipped here; the states are still checked.
int orvane_mesh_kart_drafting_checked(const orvane_mesh_kart_state* a, const orvane_mesh_kart_rules* ar,
                                      const orvane_mesh_kart_state* b, const orvane_mesh_kart_rules* br, uint32_t k) {
    return drafting(a, ar, b, br, k, true);
}

int orvane_mesh_kart_travel_direction(const orvane_mesh_kart_state* s, orvane_fixed_3d_vec* out) {
    if (!s || !out || !unit(s->forward) || !unit(s->up) || !within(s->slip_angle, -0x4000, 0x4000))
        return orvane_mesh_status_invalid;
    // Without slip the forward vector is returned as it is, free of rounding from the rotation.
    if (s->slip_angle == 0) {
        *out = s->forward;
        return orvane_mesh_status_ok;
    }
    int32_t sine = 0, cosine = 0;
    // The cast wraps a negative angle into 16 bits: a slip of 0x1000 is looked up as 0xF000.
    orvane_fixed_3d_sincos(static_cast<uint16_t>(-s->slip_angle), &sine, &cosine);
    const orvane_fixed_3d_vec& u = s->up;
    const orvane_fixed_3d_vec& f = s->forward;
    const int64_t n[3] = {(int64_t{u.y} * f.z - int64_t{u.z} * f.y) / unit_one,
                          (int64_t{u.z} * f.x - int64_t{u.x} * f.z) / unit_one,
                          (int64_t{u.x} * f.y - int64_t{u.y} * f.x) / unit_one};
    // Rotates forward about up: forward times the cosine plus up x forward times the sine. The
    // result is normalized again because of the truncation and because up and forward need not be
    // exactly perpendicular.
    const orvane_fixed_3d_wide_vec v{int64_t{f.x} * cosine / unit_one + n[0] * sine / unit_one,
                                     int64_t{f.y} * cosine / unit_one + n[1] * sine / unit_one,
                                     int64_t{f.z} * cosine / unit_one + n[2] * sine / unit_one};
    orvane_fixed_3d_vec r{};
    if (!orvane_fixed_3d_normalize(&v, &r)) return orvane_mesh_status_invalid;
    *out = r;
    return orvane_mesh_status_ok;
}

// The output is written last, after the state has been read, so it may point at the speed field of
// the same state, as the contact code does.
int orvane_mesh_kart_project_travel_speed(const orvane_mesh_kart_state* s, int32_t* out) {
    orvane_fixed_3d_vec travel{};
    if (!out || orvane_mesh_kart_travel_direction(s, &travel) != orvane_mesh_status_ok ||
        !vec_within(s->velocity, 0x1000000))
        return orvane_mesh_status_invalid;
    const int64_t dot = orvane_fixed_3d_dot(&s->velocity, &travel);
    // The bound is 0x1000000 * 2^30 plus the remainder that the division drops, so the result
    // stays within the speed range of a valid state.
    if (!within(dot, -0x4000003FFFFFFF, 0x4000003FFFFFFF)) return orvane_mesh_status_invalid;
    *out = static_cast<int32_t>(dot / unit_one);
    return orvane_mesh_status_ok;
}

int32_t orvane_mesh_kart_turn_rate(const orvane_mesh_kart_rules* rules, int32_t speed) {
    if (!rules) return 0;
    // Negating in unsigned 64 bits gives the right magnitude even for the lowest 32-bit value.
    const uint64_t a = speed < 0 ? uint64_t{0} - static_cast<uint64_t>(int64_t{speed}) : static_cast<uint64_t>(speed);
    const uint64_t x = a < 13177092 ? a * 65536 / 205892 : 0x400000;
    int64_t r;
    // Up to half a speed unit the rate grows evenly from 0 to 11216, so a standing kart does not
    // turn. From 7.0 units on it is the full rate of the rules.
    if (x <= 0x7FFF) {
        r = static_cast<int64_t>(x * 11216 / 32768);
    } else if (x > 0x6FFFF) {
        r = rules->turn_rate;
    } else {
        const int64_t t = static_cast<int64_t>((x - 0x8000) * 65536 / 0x68000);
        // Between 0.5 and 7.0 units, t runs from 0 to 1.0. Forwards it is squared, so the rate
        // approaches its full value later than in reverse: at 3.75 units t is 0.5, and f is 0.25
        // forwards but 0.5 backwards.
        const int64_t f = speed < 0 ? t : t * t / 65536;
        r = (int64_t{rules->turn_rate} - 11216) * f / 65536 + 11216;
    }
    return static_cast<int32_t>(speed < 0 ? -r : r);
}

int32_t orvane_mesh_kart_min_turn_radius(const orvane_mesh_kart_rules*) {
    return static_cast<int32_t>(orvane_mesh_kart_min_radius);
}

int orvane_mesh_kart_effects_valid(const orvane_mesh_kart_rules* rules, const orvane_mesh_kart_effects* e) {
    // The rules come first, as the second check reads their top speed.
    return orvane_mesh_kart_rules_valid(rules) && orvane_mesh_kart_effects_valid_checked(rules, e) ? 1 : 0;
}

int orvane_mesh_kart_effects_valid_checked(const orvane_mesh_kart_rules* rules, const orvane_mesh_kart_effects* e) {
    // No effects at all is valid, and the rules are not read in that case.
    if (!e) return 1;
    if (!within(e->speed_scale, 3277, one) || !within(e->boost_scale, one, 0x40000) ||
        e->boost_accel > 0x4000000 || !within(e->size_scale, 3277, one) || e->boost_active > 1 ||
        e->cancel_drift > 1 || e->no_control > 1 || e->extra_active > 1)
        return 0;
    if (e->extra_active && (!within(e->extra_scale, one, 0x40000) || e->extra_accel > 0x4000000)) return 0;
    const uint64_t top = static_cast<uint64_t>(rules->top_speed);
    // With the extra effect both scales apply, speed_scale here and extra_scale through m; without
    // it m is speed_scale alone.
    const uint64_t t = e->extra_active ? top * e->speed_scale / 65536 : top;
    const uint64_t m = e->extra_active ? e->extra_scale : e->speed_scale;
    // After dropping the 16 fraction bits the scaled top speed may be 0x1000000 at most, the limit
    // for a kart's speed.
    if (t * m > 0x1000000FFFFull) return 0;
    if (e->boost_active) {
        uint64_t b = t * m / 65536;
        // The boosted speed is tested from a base of at least 0x17E06B, so a slow kart with a
        // large boost_scale is held to the same ceiling.
        if (b < 0x17E06B) b = 0x17E06B;
        if (b * e->boost_scale > (uint64_t{1} << 40)) return 0;
    }
    return 1;
}

// Null counts as inactive. The boost and extra scales are not compared, since they matter here
// only through their flags.
int orvane_mesh_kart_effects_active(const orvane_mesh_kart_effects* e) {
    if (!e) return 0;
    return !(e->speed_scale == 0x10000 && e->size_scale == 0x10000 && e->boost_active == 0 && e->cancel_drift == 0 &&
             e->no_control == 0 && e->extra_active == 0);
}

// Returns string literals, which the caller must not free; an unlisted code gets a text too, never
// null.
const char* orvane_mesh_status_name(int status) {
    switch (status) {
        case orvane_mesh_status_ok: return "ok";
        case orvane_mesh_status_invalid: return "invalid state/profile/mesh";
        case orvane_mesh_status_unsupported: return "unsupported mesh feature";
        case orvane_mesh_status_budget: return "collision iteration budget";
        case orvane_mesh_status_outside: return "outside driveable mesh";
        default: return "unknown mesh status";
    }
}
