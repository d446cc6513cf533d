/*
 * Resolves one tick of contact between the actors placed on a 3D course and the racers. Each
 * active actor is tested against the racers in placement order, and a touch runs that family's
 * response, which changes the kart, item status, actor and event masks through one shared
 * `resolution`. Pier haunts and teepee rides are ticked afterwards, so a contact made in this tick
 * already counts for them. Steps return a null `reason` on success or the text of the failure, and
 * the first failure ends the tick. The entry points differ in what they validate and in whether
 * they work on copies or on the caller's own records.
 */
#include "course3d_actors/contacts.h"

#include <cstddef>
#include <cstring>

#include "base/game_tick.h"
#include "base/message.h"
#include "course3d_actors/crush.h"
#include "race2d/course_props.h"
#include "race2d/vector_effects.h"

namespace {

constexpr int32_t ONE = 0x10000;
// The smallest body scale accepted, about 0.05 in Q16.16 (3277 / 65536).
constexpr int32_t SCALE_MIN = 3277;
// 1.0 for the Q2.30 unit vectors. A product with one of them is divided by this to return to the
// other operand's units.
constexpr int64_t Q30 = int64_t{1} << 30;
// The bound on each velocity component and on the speed, 256 times ONE.
constexpr int64_t SPEED_LIMIT = 0x1000000;
// The bound on stored origin coordinates, 4096 times ONE to either side of zero.
constexpr int64_t WORLD = 0x10000000;
constexpr uint8_t SHOWN = 1, ACTIVE = 2;
constexpr uint8_t COOLDOWN = 8;
constexpr uint16_t DAMAGE_COOLDOWN = 250;
constexpr uint32_t SWITCH_PROP = 0x860000;

// Asked before a 64-bit result is narrowed, so that an oversized value becomes a failure and not a
// wrapped coordinate.
bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
bool in_world(int64_t v) { return v >= -WORLD && v <= WORLD; }
// The index must stay below 64, since the events keep one bit for each instance of a family.
uint64_t bit64(uint32_t i) { return uint64_t{1} << i; }

// ---- shared kart arithmetic ----

int64_t dot(const orvane_fixed_3d_vec& a, const orvane_fixed_3d_vec& b) {
    // Widened before multiplying. With a Q2.30 unit vector as one operand the sum is the projected
    // length times 2^30, which is why callers divide by Q30 or compare against it.
    return int64_t{a.x} * b.x + int64_t{a.y} * b.y + int64_t{a.z} * b.z;
}

void clear_drift(orvane_mesh_kart_state& k) {
    // The speed is left alone here, although it is measured along a direction that depends on the
    // slip angle. A caller that clears a nonzero slip has to settle the speed as well, as
    // damaged_kart does.
    k.drift_direction = 0;
    k.drift_tier = 0;
    k.slip_angle = 0;
    k.drift_charge = 0;
}
void clear_turbos(orvane_mesh_kart_state& k) {
    std::memset(k.mini_turbo_ticks, 0, sizeof k.mini_turbo_ticks);
    k.dash_ticks = 0;
}

// Adds the change from v to target, scaled by the largest Q2.30 factor in 0..1 that keeps every
// component within the speed limit.
void scaled_change(orvane_fixed_3d_vec& v, const int64_t target[3]) {
    // One factor serves the three axes, so the change keeps its direction and only gets shorter.
    // For example, with one axis at 200 (in units of ONE) and a target of 300, the room is 56 of
    // the wanted 100, so f is 0.56 and that axis stops at about 256 while the others also make
    // 0.56 of their change.
    const int64_t now[3] = {v.x, v.y, v.z};
    int64_t f = Q30;
    for (int i = 0; i < 3; ++i) {
        const int64_t d = target[i] - now[i];
        if (d == 0) continue;
        const int64_t room = d > 0 ? SPEED_LIMIT - now[i] : -SPEED_LIMIT - now[i];
        // A change that fits in the room puts no limit on the factor.
        if ((d > 0 && room >= d) || (d < 0 && room <= d)) continue;
        int64_t k = (room << 30) / d;
        // The room and the change have opposite signs when the component is already past the limit
        // and would move further out. The factor is then 0 and the velocity stays as it is.
        if (k < 0) k = 0;
        if (k < f) f = k;
    }
    int64_t out[3];
    for (int i = 0; i < 3; ++i) out[i] = now[i] + (target[i] - now[i]) * f / Q30;
    // The narrowing holds because each component ends between its old 32-bit value and the limit.
    v = {int32_t(out[0]), int32_t(out[1]), int32_t(out[2])};
}

// speed = the velocity along the travel direction, clamped; the state must stay valid.
bool travel_speed(orvane_mesh_kart_state& k) {
    // Called after the velocity has been changed directly, to bring the scalar speed back in line
    // with it. The speed is negative when the kart moves against its travel direction. The
    // validity check comes last so that it covers the new speed too.
    orvane_fixed_3d_vec t{};
    if (orvane_mesh_kart_travel_direction(&k, &t) != orvane_mesh_status_ok) return false;
    int64_t s = dot(k.velocity, t) / Q30;
    if (s < -SPEED_LIMIT) s = -SPEED_LIMIT;
    if (s > SPEED_LIMIT) s = SPEED_LIMIT;
    k.speed = int32_t(s);
    return orvane_mesh_kart_state_valid(&k) != 0;
}

// num / den (den > 0) to nearest, halves away from zero.
int64_t round_div(int64_t num, int64_t den) {
    // Works on the magnitude and puts the sign back, so both signs round alike: 5 / 2 gives (10 +
    // 2) / 4 = 3 and -5 / 2 gives -3, where plain division would give 2 and -2.
    const int64_t q = ((num < 0 ? -num : num) * 2 + den) / (2 * den);
    return num < 0 ? -q : q;
}

// Accepts -1.0 to 1.0 in Q2.30. It bounds one component only and does not prove that the vector
// has unit length.
bool unit_component(int32_t v) { return v >= -0x40000000 && v <= 0x40000000; }

// The horizontal (perpendicular to up) unit direction of d; 0 for none.
int horizontal(const int64_t d[3], const orvane_fixed_3d_vec& up, orvane_fixed_3d_vec& out) {
    // Takes the part of d along up away from d and normalizes the rest. When d is parallel to up
    // nothing is left to normalize, so callers need a fallback direction for a kart straight above
    // an actor.
    const int64_t along = (d[0] * up.x + d[1] * up.y + d[2] * up.z) / Q30;
    const orvane_fixed_3d_wide_vec w{d[0] - along * up.x / Q30, d[1] - along * up.y / Q30,
                                     d[2] - along * up.z / Q30};
    return orvane_fixed_3d_normalize(&w, &out);
}

// ---- the resolution's working state ----

struct resolution {
    // The members down to the checked rules are read-only inputs. They are references, so the
    // resolution owns nothing and must not outlive the call that built it.
    const orvane_mesh_course_actors_config& c;
    // Read the item status through `st`, not through this member. In place the two are the same
    // record, but when working on copies `items.status` still holds the values from before the
    // tick.
    const orvane_mesh_items& items;
    const orvane_mesh_items_config& owner;
    const orvane_mesh_item_rules& ir;
    const orvane_mesh_kart_rules& kr;
    // The item rules, checked once at the start: the status operations take the checked form.
    const orvane_mesh_item_checked_rules cr;
    // The racer count, 1 to ORVANE_MESH_ACTOR_RACERS once others_valid has passed. Racer indexes
    // are below it and also serve as bit numbers in the 8-bit masks.
    uint32_t n;
    // The caller's records (a resolution in place) or the copies that are written back.
    orvane_mesh_course_actors& w;
    orvane_mesh_item_status& st;
    orvane_mesh_time_trial* racers;  // n of them
    orvane_mesh_course_actor_events& e;
    char* message;
    size_t message_size;
    bool own_line;  // a crush step wrote its own line
};

using reason = const char*;

// Local racers are the ones that raise the `human` events, and they change how Gearnots and strong
// hits respond.
bool local(const resolution& z, uint32_t r) { return (z.owner.local_mask >> r) & 1; }
// A running star is checked before recovery in the responses, so a starred racer still knocks
// actors away while it recovers.
bool protected_racer(const resolution& z, uint32_t r) { return z.st.racers[r].star_left != 0; }
bool recovering(const resolution& z, uint32_t r) {
    return z.st.racers[r].recover_left != 0 || z.st.racers[r].fantel_left != 0;
}
// Covers a strong hit that has been requested as well as one already spinning, so the hold begins
// at admission.
bool strong_hold(const resolution& z, uint32_t r) {
    return z.w.strong_hits[r].requested != 0 || z.w.strong_hits[r].spinning != 0;
}
bool captured(const resolution& z, uint32_t r) {
    // Compares the whole record with an empty one. Any nonzero byte counts as captured, so a
    // release has to clear the complete record and not just one field.
    static constexpr orvane_mesh_course_capture none{};
    return std::memcmp(&z.w.captures[r], &none, sizeof none) != 0;
}

// The racer's body scale: an event-record scale (0 meaning 1.0) or the shrink scale; 0 when out
// of range.
int32_t checked_scale(int64_t s) { return s >= SCALE_MIN && s <= ONE ? int32_t(s) : 0; }
int32_t event_scale(const resolution& z, uint32_t r) {
    // The value is widened before the range check, so a large unsigned scale cannot turn negative.
    // 0 becomes 1.0, 0x8000 passes as one half, and 0x20000 is out of range and returns 0, which
    // callers treat as a failure.
    const uint32_t s = z.e.body_scales[r];
    return checked_scale(s == 0 ? ONE : int64_t{s});
}
int32_t body_scale(const resolution& z, uint32_t r) {
    const orvane_mesh_item_racer_status& x = z.st.racers[r];
    // The shrink scale counts only while no star is running; a starred racer is tested at full
    // size.
    if (x.shrink_left != 0 && x.star_left == 0) return checked_scale(z.ir.rules[ORVANE_MESH_ITEM_SHRINK_SECOND_FACTOR]);
    return ONE;
}

int16_t svel(const resolution& z, int32_t v) { return orvane_actor_source_velocity(v, z.c.metres_per_unit); }
uint16_t heading(const orvane_mesh_kart_state& k) { return orvane_actor_source_heading(k.forward.x, k.forward.y); }

// ---- responses shared by several families ----

// Item status damage of strength 1 on the working status.
reason damage(resolution& z, uint32_t r, uint32_t& outcome) {
    // The checked call returns 0 when it succeeds. What became of the hit is told by `outcome`
    // alone, and a hit that neither damaged nor was blocked is still a success here.
    return orvane_mesh_item_status_damage_checked(&z.st, &z.cr, r, 1, &outcome) == 0 ? nullptr : "invalid contact status";
}

// A damaging hit slows the kart by the hit speed factor and ends its drift and boosts.
reason damaged_kart(resolution& z, uint32_t r) {
    orvane_mesh_kart_state& k = z.racers[r].kart;
    const int32_t f = int32_t(z.ir.rules[ORVANE_MESH_ITEM_HIT_PUSH_BLEND]);
    k.speed = orvane_fixed_3d_mul(k.speed, f);
    k.velocity = {orvane_fixed_3d_mul(k.velocity.x, f), orvane_fixed_3d_mul(k.velocity.y, f),
                  orvane_fixed_3d_mul(k.velocity.z, f)};
    // Remembered before clear_drift zeroes the angle. If the kart was slipping, its travel
    // direction changes with the clearing, so the speed has to be projected again from the scaled
    // velocity; otherwise the scaled speed already fits.
    const bool slipped = k.slip_angle != 0;
    clear_drift(k);
    if (slipped && orvane_mesh_kart_project_travel_speed(&k, &k.speed) != orvane_mesh_status_ok)
        return "contact speed outside SI bounds";
    clear_turbos(k);
    z.e.strong_hit_racers = uint8_t(z.e.strong_hit_racers | (1u << r));
    return nullptr;
}

reason strong_contact_admit(resolution& z, uint32_t r) {
    // Checks that the standings hold each racer below n exactly once while looking for the
    // victim's rank. Without this a bad entry would index past `seen` or give a wrong rank.
    bool seen[ORVANE_MESH_ACTOR_RACERS] = {};
    uint32_t rank = z.n;
    for (uint32_t k = 0; k < z.n; ++k) {
        const uint8_t s = z.items.standings[k];
        if (s >= z.n || seen[s]) return "invalid strong contact standings";
        seen[s] = true;
        if (s == r) rank = k;
    }
    if (rank == z.n) return "missing strong contact victim rank";
    // True when the victim or a racer ranked ahead of it is local. With standings 2, 0, 3, 1 and
    // only racer 0 local, victim 3 has rank 2 and racer 0 ahead of it, so it gets 0x1000; victim 2
    // has rank 0 and is not local, so it gets 0x2000.
    bool leading = local(z, r);
    for (uint32_t k = 0; k < rank; ++k) leading = leading || local(z, z.items.standings[k]);
    uint32_t outcome = 0;
    // The damage must really land. A blocked hit is an error at this point, because the callers
    // have already turned away starred and recovering racers. The strong hit is admitted only
    // after the damage succeeded, as the conditions run left to right.
    if (orvane_mesh_item_status_damage_checked(&z.st, &z.cr, r, 1, &outcome) != 0 || outcome != ORVANE_MESH_ITEM_HIT_DAMAGED ||
        !orvane_mesh_course_strong_hit_admit(&z.w.strong_hits[r], leading ? 0x1000 : 0x2000, z.w.tick & 1))
        return "invalid strong contact admission";
    // Cleared after the damage call so that nothing the call stored here remains; the racer's spin
    // is kept in its strong_hits record.
    z.st.racers[r].spin_left = 0;
    return nullptr;
}

bool source_resultant_rebound(const resolution& z, orvane_mesh_kart_state& k, const orvane_mesh_course_actor_pose& a) {
    const int64_t m = z.c.metres_per_unit;
    // The offset is brought down to whole course units, and must then fit 16 bits. Division drops
    // the fraction, so an offset shorter than one unit on both axes becomes 0, 0.
    const int64_t dx = (int64_t{k.position.x} - a.x) / m, dy = (int64_t{k.position.y} - a.y) / m;
    if (dx < INT16_MIN || dx > INT16_MAX || dy < INT16_MIN || dy > INT16_MAX) return false;
    if (dx == 0 && dy == 0) return false;  // the offset has no direction
    orvane_object_contact push{};
    if (orvane_driver_object_contact_resultant(int32_t(dx), int32_t(dy), 0, 0, svel(z, k.velocity.x),
                                               svel(z, k.velocity.y), int16_t(heading(k)), z.c.rule,
                                               ORVANE_ACTOR_RULE_WORDS, &push) != 0)
        return false;
    // The reverse of orvane_actor_source_velocity, which multiplies by 256 and the tick numerator
    // and divides by m shifted left by TOVA_TICK_SHIFT. The factor 1024 corresponds to a shift of
    // 18 (2^18 / 256), so it has to change together with that constant.
    const int64_t p[3] = {int64_t{push.push_x} * m * 1024 / TOVA_TICK_NUMERATOR,
                          int64_t{push.push_y} * m * 1024 / TOVA_TICK_NUMERATOR, 0};
    // The push has no z component, so its share along up needs only two products.
    const int64_t pu = (p[0] * k.up.x + p[1] * k.up.y) / Q30;
    const int64_t vu = dot(k.velocity, k.up) / Q30;
    const int32_t up[3] = {k.up.x, k.up.y, k.up.z};
    int64_t target[3];
    // Replaces the push's share along up with the kart's own, so a rebound changes the motion
    // across the ground but not the rise or fall. With up along z, a push of 3, 4, 0 and a
    // velocity with z = 5, the target is 3, 4, 5.
    for (int i = 0; i < 3; ++i) target[i] = p[i] + (vu - pu) * up[i] / Q30;
    scaled_change(k.velocity, target);
    return travel_speed(k);
}

bool snowman_bump(orvane_mesh_kart_state& k, const orvane_mesh_course_actor_pose& a) {
    const int32_t v[3] = {k.velocity.x, k.velocity.y, k.velocity.z};
    // Refuses a velocity already outside the limit before any arithmetic is done with it.
    for (int32_t x : v)
        if (x < -SPEED_LIMIT || x > SPEED_LIMIT) return false;
    if (!orvane_mesh_kart_unit(&k.up)) return false;
    orvane_fixed_3d_vec n{};
    const int64_t d[3] = {int64_t{k.position.x} - a.x, int64_t{k.position.y} - a.y, int64_t{k.position.z} - a.z};
    // The bump pushes away from the snowman across the ground. Straight above it there is no such
    // direction, so the kart is pushed back against its own motion; if it has no horizontal motion
    // either, n is zero, vn is 0 and the velocity stays unchanged.
    if (!horizontal(d, k.up, n)) {
        const int64_t back[3] = {-int64_t{v[0]}, -int64_t{v[1]}, -int64_t{v[2]}};
        if (!horizontal(back, k.up, n)) n = {0, 0, 0};
    }
    const int64_t vn = dot(k.velocity, n);
    // vn is the approach speed times 2^30 and is negative when the kart moves towards the snowman.
    // A kart that moves away, or closes in by no more than one raw velocity step, gets no impulse.
    if (vn < -Q30) {
        // One and a half times the approach speed, with its fraction dropped first: the shift and
        // mask leave the whole raw speed times 2^15, and times 3 over 2^16 makes 3/2. An approach
        // of 10 units gives q = 15, so the speed along n goes from -10 to +5.
        const int64_t q = ((((-vn) >> 15) & ~int64_t{0x7FFF}) * 3) >> 16;
        const int32_t nn[3] = {n.x, n.y, n.z};
        int64_t out[3];
        for (int i = 0; i < 3; ++i) {
            out[i] = v[i] + q * nn[i] / Q30;
            // An impulse past the limit fails the contact; it is not scaled back as scaled_change
            // would do.
            if (out[i] < -SPEED_LIMIT || out[i] > SPEED_LIMIT) return false;
        }
        k.velocity = {int32_t(out[0]), int32_t(out[1]), int32_t(out[2])};
    }
    return orvane_mesh_kart_project_travel_speed(&k, &k.speed) == orvane_mesh_status_ok;
}

bool falling_star_rebound(const resolution& z, orvane_mesh_kart_state& k, const orvane_mesh_course_actor_pose& a) {
    if (!source_resultant_rebound(z, k, a)) return false;
    clear_drift(k);
    clear_turbos(k);
    // The rebound checked the state before the drift and boosts were cleared, so it is checked
    // again in its final form.
    return orvane_mesh_kart_state_valid(&k) != 0;
}

reason cannonball_strong_contact(resolution& z, uint32_t r, const orvane_mesh_course_actor_pose& a) {
    // Admission comes first and changes the item status and the strong-hit record. A later failure
    // here therefore has to fail the whole resolution, which every returned reason does.
    if (reason why = strong_contact_admit(z, r)) return why;
    orvane_mesh_kart_state& k = z.racers[r].kart;
    if (!orvane_mesh_kart_state_valid(&k)) return "invalid cannonball kart";
    orvane_fixed_3d_vec n{};
    const int64_t d[3] = {int64_t{k.position.x} - a.x, int64_t{k.position.y} - a.y, int64_t{k.position.z} - a.z};
    if (!horizontal(d, k.up, n)) {
        // A kart straight above the ball is thrown backwards instead. A forward vector of zero
        // leaves no direction at all and is a failure.
        n = {-k.forward.x, -k.forward.y, -k.forward.z};
        if (n.x == 0 && n.y == 0 && n.z == 0) return "invalid cannonball impulse basis";
    }
    const int64_t keep = z.ir.rules[ORVANE_MESH_ITEM_HIT_PUSH_BLEND];
    const int64_t push = z.ir.rules[ORVANE_MESH_ITEM_HIT_PUSH_SPEED];
    const int64_t u = dot(k.velocity, k.up) / Q30;
    const int32_t up[3] = {k.up.x, k.up.y, k.up.z}, nn[3] = {n.x, n.y, n.z};
    const int32_t v[3] = {k.velocity.x, k.velocity.y, k.velocity.z};
    int64_t target[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t along = u * up[i] / Q30;
        // Keeps the motion along up whole, adds the push away from the ball and keeps a fraction
        // of the horizontal motion. With up along z, n along x, velocity -10, 4, 2, push 20 and
        // keep 0.5, the result is 20 - 5 = 15, 2, 2.
        target[i] = along + push * nn[i] / Q30 + keep * (v[i] - along) / ONE;
    }
    scaled_change(k.velocity, target);
    // Zeroed before travel_speed, so that the speed is measured along the direction the kart has
    // once its drift is gone. clear_drift below resets the remaining drift fields.
    k.slip_angle = 0;
    if (!travel_speed(k)) return "invalid cannonball result";
    clear_drift(k);
    clear_turbos(k);
    return orvane_mesh_kart_state_valid(&k) ? nullptr : "invalid cannonball result";
}

void dolmar_contact(orvane_dolmar& d, int16_t vx, int16_t vy) {
    static constexpr uint8_t phases[12] = {7, 7, 7, 7, 33, 33, 55, 37, 37, 55, 37, 55};
    // A variant outside the table uses the first entry, so the lookup cannot run past its end.
    d.phase = phases[d.variant < 12 ? d.variant : 0];
    d.step_x = 384 * int32_t(vx);
    d.step_y = 384 * int32_t(vy);
    // A positive vertical speed also means this dolmar cannot pass the falling test in `dolmar`
    // until it comes down again.
    d.vz = 0x24000;
    // Without the active bit the instance is no longer touchable, so resolve stops testing it
    // against the remaining racers in this tick.
    d.flags = uint8_t(d.flags & ~ACTIVE);
}

// ---- which actors and racers take part ----

// Where each family's byte that says an instance is active lies: the first live record's byte
// and the records' size, found once a resolution. Common props read more than that byte.
struct active_bytes {
    const uint8_t* first;
    // The distance between two instances' bytes, so instance i's byte lies at first + size * i.
    size_t size;
};

// The byte is reached through a uint8_t pointer plus the record size, which lets one table serve
// record types that share nothing but such a byte.
template <class R>
active_bytes active_of(const R* records, size_t offset) {
    return {reinterpret_cast<const uint8_t*>(records) + offset, sizeof(R)};
}

template <class R>
active_bytes flags_of(const R* records) {
    // touchable reads a single byte, so a wider flags field would be read only in part.
    static_assert(sizeof(R::flags) == 1, "an instance's flags are one byte");
    return active_of(records, offsetof(R, flags));
}

// Every family's, in the families' fixed order. A cloud's strike byte is its flags.
struct active_table {
    active_bytes at[ORVANE_MESH_ACTOR_FAMILIES];
};

active_table find_active_bytes(const orvane_mesh_course_actors& w) {
    // This guards the number of entries but not their order. The list below must follow the
    // numeric values of the ORVANE_ACTOR_ constants, because touchable indexes it by family; two
    // swapped rows would compile and read the wrong actors.
    static_assert(ORVANE_ACTOR_PIER_FANTELS + 1 == ORVANE_MESH_ACTOR_FAMILIES, "one entry per family");
    static_assert(sizeof(orvane_thundercloud::strike) == 1, "a cloud's strike is one byte");
    // Common props have a null entry, which is never followed because touchable handles that
    // family before it uses the table.
    return {{flags_of(w.crabs), flags_of(w.snowmen.records), flags_of(w.penguins.records), flags_of(w.mice.records),
             flags_of(w.gulpas.records), flags_of(w.seagulls.records), flags_of(w.lava_bubbles.records),
             flags_of(w.dolmars.records), flags_of(w.cannonballs.records), flags_of(w.fantels.records),
             flags_of(w.rocks.records), flags_of(w.teepees.records), flags_of(w.falling_stars.records),
             active_of(w.thunderclouds.records, offsetof(orvane_thundercloud, strike)), active_bytes{nullptr, 0},
             flags_of(w.gearnots.records), flags_of(w.zebbin.records), flags_of(w.pier_fantels.records)}};
}

bool touchable(const resolution& z, const active_bytes* bytes, uint32_t f, uint32_t i) {
    // A common prop must be in state 0 and shown. The active bit is required only when the upper
    // half of its code is 8: the switch prop 0x860000 has 0x86 there, so being shown is enough for
    // it.
    if (f == ORVANE_ACTOR_COMMON_PROPS) {
        const orvane_course_prop& p = z.w.common_props.records[i];
        return p.state == 0 && (p.flags & SHOWN) && ((p.flags & ACTIVE) || (p.code >> 16) != 8);
    }
    return (bytes[f].first[bytes[f].size * i] & ACTIVE) != 0;
}

bool prop_family(uint32_t f) {
    // These families share the `prop` response, and a starred racer may touch them even while its
    // cooldown runs.
    return f == ORVANE_ACTOR_ZEBBIN || f == ORVANE_ACTOR_GEARNOTS || f == ORVANE_ACTOR_COMMON_PROPS ||
           f == ORVANE_ACTOR_PIER_FANTELS;
}

// What the contact tests read of a racer apart from the family: found at the racer's first test
// and again after any response, the only step of the loop that changes racers, their status or
// the world.
struct racer_contact {
    // False forces racer_contact_find to run again before the other fields are used. resolve
    // clears it for the whole field of racers after a response.
    bool known;
    bool racing;  // racing, not held and not out
    bool caught;
    bool planted_only;  // its item input is held: only a plant or a spin may touch it
    bool spun;          // held by a strong hit, not crushed and not caught
    uint8_t cooldown;
    bool protected_racer;
    // The body point and radius at the body scale, or the reason it cannot be tested.
    bool body_known;
    reason body_fault;
    int64_t radius;
    int64_t point[3];
};

void racer_contact_find(const resolution& z, uint32_t r, racer_contact& c) {
    const orvane_mesh_time_trial& rr = z.racers[r];
    c.known = true;
    // The body is found again along with the rest, since a response may have moved the kart or
    // changed its scale.
    c.body_known = false;
    c.racing = rr.phase == orvane_mesh_phase_racing && !orvane_actor_racer_held(rr) && ((z.owner.out_mask >> r) & 1) == 0;
    // The fields below keep old values for a racer that is not racing. That does no harm because
    // racer_takes_part tests `racing` before it reads them.
    if (!c.racing) return;
    c.caught = captured(z, r);
    c.planted_only = z.items.inputs[r][3] != 0;
    c.spun = strong_hold(z, r) && z.w.crush[r].timer == 0 && !c.caught;
    c.cooldown = z.w.contact_cooldowns[r];
    c.protected_racer = protected_racer(z, r);
}

bool racer_takes_part(const resolution& z, uint32_t f, uint32_t r, racer_contact& c) {
    if (!c.known) racer_contact_find(z, r, c);
    if (!c.racing) return false;
    const bool caught = c.caught;
    // With its item input held a racer meets only two kinds of actor: gulpas while it is captured,
    // and fantels or teepees while a strong hit alone holds it. Everything else passes it by.
    if (c.planted_only) {
        const bool plant = f == ORVANE_ACTOR_GULPAS && caught;
        const bool spun = (f == ORVANE_ACTOR_FANTELS || f == ORVANE_ACTOR_TEEPEES) && c.spun;
        if (!plant && !spun) return false;
    }
    const uint8_t cd = c.cooldown;
    bool allowed;
    // With a cooldown of 1, fantels, seagulls and teepees can already be touched, the prop
    // families only by a starred racer, and the remaining families not until it is 0.
    if (f == ORVANE_ACTOR_FANTELS) allowed = cd <= 1;
    else if (f == ORVANE_ACTOR_SEAGULLS || f == ORVANE_ACTOR_TEEPEES) allowed = true;
    else if (prop_family(f)) allowed = cd == 0 || c.protected_racer;
    else allowed = cd == 0;
    // A captured racer stays in contact with gulpas whatever its cooldown says.
    return allowed || (f == ORVANE_ACTOR_GULPAS && caught);
}

// The racer's body point (its position less the body height along up) and radius at scale `s`.
reason body_at(const resolution& z, uint32_t r, int32_t s, int64_t& radius, int64_t point[3]) {
    // 0 is the mark checked_scale uses for a scale out of range.
    if (s == 0) return "invalid movement body scale";
    const orvane_mesh_kart_state& k = z.racers[r].kart;
    // Bounding the up vector first keeps the products of height and up below within 64 bits.
    if (!unit_component(k.up.x) || !unit_component(k.up.y) || !unit_component(k.up.z))
        return "invalid contact up vector";
    // Radius and height shrink by the same factor: at scale 0x8000 the radius is halved and the
    // body point lies half as far from the kart's position.
    radius = orvane_fixed_3d_mul(z.kr.body_radius, s);
    const int64_t h = orvane_fixed_3d_mul(z.kr.body_height, s);
    point[0] = k.position.x - h * k.up.x / Q30;
    point[1] = k.position.y - h * k.up.y / Q30;
    point[2] = k.position.z - h * k.up.z / Q30;
    return nullptr;
}

// The racer's body point and radius as the contact test of family `f` takes them: teepees test
// the event-record scale (into `own`), every other family the body scale, kept per racer.
reason body_for(const resolution& z, uint32_t f, uint32_t r, racer_contact& c, int64_t& radius, const int64_t*& point,
                int64_t own[3]) {
    if (f == ORVANE_ACTOR_TEEPEES) {
        // `point` refers either to the caller's array or to the racer's cached record, so it is
        // good only until that record is found again.
        point = own;
        return body_at(z, r, event_scale(z, r), radius, own);
    }
    if (!c.body_known) {
        c.body_known = true;
        c.body_fault = body_at(z, r, body_scale(z, r), c.radius, c.point);
    }
    radius = c.radius;
    point = c.point;
    return c.body_fault;
}

// The contact test of a body against an instance's pose: `touch`, or a failure reason.
reason touching(const resolution& z, uint32_t f, uint32_t i, int64_t radius, const int64_t point[3],
                const orvane_mesh_course_actor_pose& pose, bool& touch) {
    const int64_t m = z.c.metres_per_unit;
    int64_t d[3] = {point[0] - pose.x, point[1] - pose.y, point[2] - pose.z};
    for (int64_t& x : d) x = x < 0 ? -x : x;
    int64_t reach;
    // The two ghost families are boxes, given as half extents in course units. Taking the half
    // extent off each distance, with 0 as the floor, leaves the gap between the box and the body
    // point. At 11 units out on x and inside on y and z, a fantel's gap is 2, so a body radius of
    // 3 touches it.
    if (f == ORVANE_ACTOR_FANTELS || f == ORVANE_ACTOR_PIER_FANTELS) {
        const int64_t box[3] = {f == ORVANE_ACTOR_FANTELS ? 9 : 2, f == ORVANE_ACTOR_FANTELS ? 9 : 2,
                                f == ORVANE_ACTOR_FANTELS ? 16 : 8};
        for (int k3 = 0; k3 < 3; ++k3) d[k3] = d[k3] - box[k3] * m > 0 ? d[k3] - box[k3] * m : 0;
        reach = radius;
    } else {
        // The other families are spheres: `a` is the actor's radius in course units, 2 unless
        // listed here, and the body touches when the centres are no further apart than both radii
        // together.
        int64_t a = 2;
        if (f == ORVANE_ACTOR_ROCKS) a = 1;
        else if (f == ORVANE_ACTOR_DOLMARS) a = 5;
        else if (f == ORVANE_ACTOR_THUNDERCLOUDS) a = 8;
        else if (f == ORVANE_ACTOR_CANNONBALLS) a = z.w.cannonballs.records[i].burst / 4;
        reach = a * m + radius;
        if (!fits32(reach)) return "invalid contact radius";
    }
    touch = false;
    // Rejects far actors cheaply and also keeps the sum below in range: each distance is now at
    // most reach, which is under 2^31, so three squares stay under 3 * 2^62 and fit an unsigned
    // 64-bit value.
    if (d[0] > reach || d[1] > reach || d[2] > reach) return nullptr;
    const uint64_t sum = uint64_t(d[0] * d[0]) + uint64_t(d[1] * d[1]) + uint64_t(d[2] * d[2]);
    touch = sum <= uint64_t(reach * reach);
    return nullptr;
}

// ---- responses by family ----

void knock_racer(resolution& z, uint32_t r) { z.e.knock_racers = uint8_t(z.e.knock_racers | (1u << r)); }
void bump_racer(resolution& z, uint32_t r) { z.e.bump_racers = uint8_t(z.e.bump_racers | (1u << r)); }
void strong_racer(resolution& z, uint32_t r) { z.e.strong_hit_racers = uint8_t(z.e.strong_hit_racers | (1u << r)); }
// Set by responses that should not repeat at once. racer_takes_part reads it, so it also keeps the
// racer from touching many later actors in this same tick.
void cool(resolution& z, uint32_t r) { z.w.contact_cooldowns[r] = COOLDOWN; }
void add(uint8_t& mask, uint32_t r) { mask = uint8_t(mask | (1u << r)); }

// Crabs, penguins, mice, lava bubbles and rocks: the damage call decides.
reason walker(resolution& z, uint32_t f, uint32_t i, uint32_t r) {
    // The damage call runs first because it decides who gives way. Blocked means the actor is
    // knocked off, damaged means the kart suffers, and any other outcome leaves both alone and
    // records no contact.
    uint32_t outcome = 0;
    if (reason why = damage(z, r, outcome)) return why;
    orvane_mesh_course_actors& w = z.w;
    orvane_mesh_course_actor_events& e = z.e;
    const uint64_t b = bit64(i);
    if (outcome == ORVANE_MESH_ITEM_HIT_BLOCKED) {
        switch (f) {
            case ORVANE_ACTOR_CRABS: {
                orvane_crab& x = w.crabs[i];
                // Crabs, penguins and mice lose their active bit when knocked, so the racers still
                // to be tested pass through them.
                x.flags = uint8_t(x.flags & ~ACTIVE);
                x.timer = 32;
                x.knocked = 1;
                e.crabs_knocked |= b;
                break;
            }
            case ORVANE_ACTOR_PENGUINS: {
                orvane_penguin& x = w.penguins.records[i];
                x.flags = uint8_t(x.flags & ~ACTIVE);
                x.timer = 32;
                x.scale = uint16_t(-256);
                e.penguin_contacts |= b;
                e.penguins_knocked |= b;
                break;
            }
            case ORVANE_ACTOR_MICE: {
                orvane_mouse& x = w.mice.records[i];
                x.flags = uint8_t(x.flags & ~ACTIVE);
                x.clock = 32;
                x.body_scale = -256;
                x.vz = 0x30000;
                e.mouse_contacts |= b;
                e.mice_knocked |= b;
                break;
            }
            case ORVANE_ACTOR_LAVA_BUBBLES: {
                orvane_lava_bubble& x = w.lava_bubbles.records[i];
                const orvane_mesh_kart_state& k = z.racers[r].kart;
                // A knocked bubble flies off with the kart's horizontal velocity, converted to the
                // actors' 16-bit units.
                x.state = 4;
                x.vx = svel(z, k.velocity.x);
                x.vy = svel(z, k.velocity.y);
                x.vz = 0x30000;
                e.lava_contacts |= b;
                e.lava_knocked |= b;
                break;
            }
            default:
                // A rock is not changed by a blocked hit; only the events record it.
                e.rock_contacts |= b;
                add(e.rock_knock_racers, r);
                break;
        }
        knock_racer(z, r);
        return nullptr;
    }
    if (outcome != ORVANE_MESH_ITEM_HIT_DAMAGED) return nullptr;
    if (reason why = damaged_kart(z, r)) return why;
    switch (f) {
        case ORVANE_ACTOR_CRABS: e.crab_contacts |= b; break;
        case ORVANE_ACTOR_PENGUINS: e.penguin_contacts |= b; break;
        case ORVANE_ACTOR_MICE: e.mouse_contacts |= b; break;
        case ORVANE_ACTOR_LAVA_BUBBLES:
            e.lava_contacts |= b;
            break;
        default:
            e.rock_contacts |= b;
            add(e.rock_damage_racers, r);
            break;
    }
    // Bubbles and rocks also start the long damage cooldown, which holds back the release of
    // touched ghosts at the end of resolve. The other walkers set no cooldown at all here.
    if (f == ORVANE_ACTOR_LAVA_BUBBLES || f == ORVANE_ACTOR_ROCKS) {
        w.damage_cooldowns[r] = DAMAGE_COOLDOWN;
        cool(z, r);
        add(e.damaged_racers, r);
    }
    return nullptr;
}

reason snowman(resolution& z, uint32_t i, uint32_t r, const orvane_mesh_course_actor_pose& pose) {
    const bool prot = protected_racer(z, r);
    // A racer that is recovering without a star passes through and leaves no event.
    if (!prot && recovering(z, r)) return nullptr;
    orvane_snowman& s = z.w.snowmen.records[i];
    z.e.snowman_contacts |= bit64(i);
    // A touch moves the snowman on from one range of states to the next, whether or not the racer
    // has a star. State 20 becomes 32, and a second racer touching it in the same tick finds 32
    // and makes it 48. States outside both ranges stay.
    if (s.state >= 16 && s.state <= 31) {
        s.state = 32;
        z.e.snowmen_changed |= bit64(i);
    } else if (s.state >= 32 && s.state <= 47) {
        s.state = 48;
        z.e.snowmen_changed |= bit64(i);
    }
    if (prot) {
        knock_racer(z, r);
        return nullptr;
    }
    if (!snowman_bump(z.racers[r].kart, pose)) return "invalid snowman bump";
    cool(z, r);
    bump_racer(z, r);
    return nullptr;
}

reason gulpa(resolution& z, uint32_t i, uint32_t r) {
    const bool prot = protected_racer(z, r);
    if (!prot && recovering(z, r)) return nullptr;
    orvane_gulpa& g = z.w.gulpas.records[i];
    // A gulpa in this state should not have been touchable, so meeting one is treated as a broken
    // world.
    if (g.state == 243) return "invalid gulpa contact";
    const uint32_t next = prot ? 240 : 16;
    // Compared before the assignment, so that a repeated touch that leaves the state as it was is
    // not reported as a change.
    if (g.state != next) z.e.gulpas_changed |= bit64(i);
    g.state = next;
    g.armed = local(z, r) ? 1 : 0;
    // One victim is kept for each gulpa, so if several racers touch it in a tick the last one
    // tested remains.
    z.w.victims[i] = uint8_t(r);
    z.e.gulpa_contacts |= bit64(i);
    if (local(z, r)) add(z.e.gulpa_human_racers, r);
    if (prot) {
        z.e.gulpas_knocked |= bit64(i);
        knock_racer(z, r);
    } else {
        cool(z, r);
    }
    return nullptr;
}

reason seagull(resolution& z, uint32_t i, uint32_t r) {
    orvane_seagull& g = z.w.seagulls.records[i];
    // Only a local racer whose cooldown and recovery have both run down to 1 or less raises the
    // events for a startled human; the bird itself reacts in any case.
    const bool startled_human = local(z, r) && z.w.contact_cooldowns[r] < 2 && z.st.racers[r].recover_left < 2;
    if (protected_racer(z, r)) {
        if (g.state != 243 && g.state != 240) {
            g.state = 240;
            z.e.seagulls_changed |= bit64(i);
        }
        z.e.seagull_contacts |= bit64(i);
        z.e.seagulls_knocked |= bit64(i);
        if (startled_human) knock_racer(z, r);
        return nullptr;
    }
    // This response asks only about fantel_left, so a racer recovering from a hit still startles
    // the bird.
    if (z.st.racers[r].fantel_left != 0) return nullptr;
    z.e.seagull_contacts |= bit64(i);
    // Only a bird in states 0 to 15 is startled. Later touches count as contacts but do not start
    // it over.
    if (g.state <= 15) {
        g.state = 16;
        z.e.seagulls_changed |= bit64(i);
        if (startled_human) add(z.e.seagull_human_racers, r);
    }
    return nullptr;
}

reason dolmar(resolution& z, uint32_t i, uint32_t r) {
    const bool prot = protected_racer(z, r);
    if (!prot && recovering(z, r)) return nullptr;
    orvane_dolmar& d = z.w.dolmars.records[i];
    orvane_mesh_kart_state& k = z.racers[r].kart;
    z.e.dolmar_contacts |= bit64(i);
    if (prot) {
        // The dolmar is sent off with the starred kart's own horizontal velocity.
        dolmar_contact(d, svel(z, k.velocity.x), svel(z, k.velocity.y));
        z.e.dolmars_knocked |= bit64(i);
        knock_racer(z, r);
        return nullptr;
    }
    // A dolmar more than 0x10000 up and on its way down crushes the racer; one that is lower, or
    // rising, acts as an obstacle to bounce off.
    if (d.height > 0x10000 && d.vz < 0) {
        if (!orvane_mesh_course_crush_admit(&z.c.crush, &z.w.crush[r], &k, z.message, z.message_size)) {
            // The crush step has already written the caller's message. The flag keeps resolve_on
            // from overwriting it, and the short text returned here serves only as a non-null
            // failure.
            z.own_line = true;
            return "crush";
        }
        add(z.e.dolmar_crush_racers, r);
        strong_racer(z, r);
        // No contact cooldown is set on this path, unlike the rebound below; the crush record
        // holds the racer's state.
        return nullptr;
    }
    if (!orvane_mesh_course_dolmar_rebound(&k, z.c.metres_per_unit, z.message, z.message_size)) {
        z.own_line = true;
        return "rebound";
    }
    add(z.e.dolmar_rebound_racers, r);
    bump_racer(z, r);
    cool(z, r);
    return nullptr;
}

// Cannonballs, falling stars and thunderclouds: knocked away under a star, a strong hit otherwise.
reason striker(resolution& z, uint32_t f, uint32_t i, uint32_t r, const orvane_mesh_course_actor_pose& pose) {
    const bool prot = protected_racer(z, r);
    if (!prot && recovering(z, r)) return nullptr;
    orvane_mesh_course_actor_events& e = z.e;
    uint64_t& contacts = f == ORVANE_ACTOR_CANNONBALLS     ? e.cannonball_contacts
                         : f == ORVANE_ACTOR_FALLING_STARS ? e.falling_star_contacts
                                                           : e.thundercloud_contacts;
    // Recorded before the star is looked at, so the contact mask includes strikes that were
    // knocked away.
    contacts |= bit64(i);
    if (prot) {
        add(f == ORVANE_ACTOR_CANNONBALLS     ? e.cannonball_knock_racers
            : f == ORVANE_ACTOR_FALLING_STARS ? e.falling_star_knock_racers
                                              : e.thundercloud_knock_racers,
            r);
        knock_racer(z, r);
        return nullptr;
    }
    if (f == ORVANE_ACTOR_CANNONBALLS) {
        if (reason why = cannonball_strong_contact(z, r, pose)) return why;
        add(e.cannonball_hit_racers, r);
    } else if (f == ORVANE_ACTOR_FALLING_STARS) {
        // The rebound runs before admission, and a failure of either one fails the contact. Both
        // have changed the working records by then, which is fine only because the whole tick is
        // given up.
        if (!falling_star_rebound(z, z.racers[r].kart, pose) || strong_contact_admit(z, r) != nullptr)
            return "invalid falling star strong response";
        add(e.star_strike_racers, r);
    } else {
        // The shrink is activated only after the strong hit has been admitted.
        if (strong_contact_admit(z, r) != nullptr ||
            orvane_mesh_item_status_activate_checked(&z.st, &z.cr, r, ORVANE_MESH_ITEM_ACTIVATE_ACTOR_SHRINK) != 0)
            return "invalid thundercloud strong/lightning response";
        add(e.lightning_racers, r);
    }
    cool(z, r);
    strong_racer(z, r);
    return nullptr;
}

reason ghost(resolution& z, uint32_t i, uint32_t r) {
    z.e.ghost_contacts |= bit64(i);
    // Kept in the world beyond this tick. resolve moves the bit to released_ghosts once the racer
    // has no star and no damage cooldown left.
    add(z.w.touched_ghosts, r);
    // The touch itself counts for any racer, but the human event needs one that is free of star,
    // fantel and strong hit.
    if (local(z, r) && z.st.racers[r].star_left == 0 && z.st.racers[r].fantel_left == 0 && !strong_hold(z, r))
        add(z.e.ghost_human_racers, r);
    return nullptr;
}

reason teepee(resolution& z, uint32_t i, uint32_t r) {
    if (z.st.racers[r].fantel_left != 0) return nullptr;
    const orvane_mesh_kart_state& k = z.racers[r].kart;
    // Read before the response below sets a new cooldown, so both tests use the value the racer
    // arrived with.
    const uint8_t cd = z.w.contact_cooldowns[r];
    orvane_teepee_hit(&z.w.teepees.records[i], uint8_t(r), svel(z, k.velocity.x), svel(z, k.velocity.y));
    z.e.teepee_hits |= bit64(i);
    if (protected_racer(z, r)) {
        if (!strong_hold(z, r) && cd < 2 && local(z, r)) {
            add(z.e.teepee_knock_racers, r);
            knock_racer(z, r);
        }
        return nullptr;
    }
    // The cooldown is started for any racer that is ready, while the bump event is raised for
    // local ones only.
    if (cd == 0 && z.st.racers[r].recover_left == 0) {
        cool(z, r);
        if (local(z, r)) add(z.e.teepee_bump_racers, r);
    }
    return nullptr;
}

reason prop(resolution& z, uint32_t f, uint32_t i, uint32_t r, const orvane_mesh_course_actor_pose& pose) {
    const orvane_mesh_item_racer_status& x = z.st.racers[r];
    if (x.fantel_left != 0) return nullptr;
    orvane_mesh_course_actor_events& e = z.e;
    // The four families keep the same record type in separate pools, so the matching pool and
    // masks are chosen once and the rest of the response is shared.
    orvane_course_prop& p = f == ORVANE_ACTOR_COMMON_PROPS ? z.w.common_props.records[i]
                            : f == ORVANE_ACTOR_GEARNOTS   ? z.w.gearnots.records[i]
                            : f == ORVANE_ACTOR_ZEBBIN     ? z.w.zebbin.records[i]
                                                           : z.w.pier_fantels.records[i];
    uint64_t& contacts = f == ORVANE_ACTOR_COMMON_PROPS ? e.common_prop_contacts
                         : f == ORVANE_ACTOR_GEARNOTS   ? e.gearnot_contacts
                         : f == ORVANE_ACTOR_ZEBBIN     ? e.zebbin_contacts
                                                        : e.pier_contacts;
    // Comes before the recovery test, so a starred racer damages the prop even while it recovers.
    if (protected_racer(z, r)) {
        orvane_course_prop_damage(&p);
        contacts |= bit64(i);
        add(f == ORVANE_ACTOR_COMMON_PROPS ? e.prop_knock_racers
            : f == ORVANE_ACTOR_GEARNOTS   ? e.gearnot_knock_racers
            : f == ORVANE_ACTOR_ZEBBIN     ? e.zebbin_knock_racers
                                           : e.pier_knock_racers,
            r);
        knock_racer(z, r);
        return nullptr;
    }
    if (x.recover_left != 0) return nullptr;
    contacts |= bit64(i);
    switch (f) {
        case ORVANE_ACTOR_COMMON_PROPS:
            if (!source_resultant_rebound(z, z.racers[r].kart, pose)) return "invalid common prop rebound";
            add(e.prop_rebound_racers, r);
            bump_racer(z, r);
            // The toggle alternates with each touch: from 0 the racer is reported as switching on
            // and the toggle becomes 1, and the next touch reports switching off and returns it to
            // 0.
            if (p.code == SWITCH_PROP) {
                add(p.sound_toggle ? e.switch_off_racers : e.switch_on_racers, r);
                p.sound_toggle = uint8_t(p.sound_toggle ^ 1);
            }
            break;
        case ORVANE_ACTOR_GEARNOTS:
            // Racers that are not local take a full strong hit, local ones the plain status
            // damage. Either way the hit has to land, and both are reported as strong hits below.
            if (!local(z, r)) {
                if (reason why = strong_contact_admit(z, r)) return why;
                add(e.gearnot_strong_racers, r);
            } else {
                uint32_t outcome = 0;
                if (orvane_mesh_item_status_damage_checked(&z.st, &z.cr, r, 1, &outcome) != 0 ||
                    outcome != ORVANE_MESH_ITEM_HIT_DAMAGED)
                    return "invalid Gearnot weak response";
            }
            add(e.gearnot_hit_racers, r);
            strong_racer(z, r);
            break;
        case ORVANE_ACTOR_ZEBBIN: add(e.zebbin_racers, r); break;
        default: {
            // Takes the first free haunt slot. A full pool fails the tick, so a contact is never
            // dropped in silence.
            uint32_t s = 0;
            while (s < ORVANE_MESH_HAUNT_SLOTS && z.w.haunts[s].active) ++s;
            if (s == ORVANE_MESH_HAUNT_SLOTS) return "Pier Fantel haunt pool exhausted";
            // The slot is emptied before it is filled, so nothing of an earlier haunt remains. Its
            // origin starts at zero and is set by haunts_tick later in the same tick, while the
            // attack is still in an early phase.
            z.w.haunts[s] = {};
            z.w.haunts[s].victim = uint8_t(r);
            z.w.haunts[s].active = 1;
            std::memset(z.w.haunt_origins[s], 0, sizeof z.w.haunt_origins[s]);
            z.w.haunt_ghosts[s] = uint8_t(i);
            orvane_pier_fantel_vanish(&p);
            add(e.pier_haunt_racers, r);
            break;
        }
    }
    // Shared by the four families, but reached only by racers without a star.
    cool(z, r);
    return nullptr;
}

reason respond(resolution& z, uint32_t f, uint32_t i, uint32_t r, const orvane_mesh_course_actor_pose& pose) {
    // The default takes the four prop families. A family added without its own case would land in
    // `prop` and be handled there as a pier fantel.
    switch (f) {
        case ORVANE_ACTOR_CRABS:
        case ORVANE_ACTOR_PENGUINS:
        case ORVANE_ACTOR_MICE:
        case ORVANE_ACTOR_LAVA_BUBBLES:
        case ORVANE_ACTOR_ROCKS: return walker(z, f, i, r);
        case ORVANE_ACTOR_SNOWMEN: return snowman(z, i, r, pose);
        case ORVANE_ACTOR_GULPAS: return gulpa(z, i, r);
        case ORVANE_ACTOR_SEAGULLS: return seagull(z, i, r);
        case ORVANE_ACTOR_DOLMARS: return dolmar(z, i, r);
        case ORVANE_ACTOR_CANNONBALLS:
        case ORVANE_ACTOR_FALLING_STARS:
        case ORVANE_ACTOR_THUNDERCLOUDS: return striker(z, f, i, r, pose);
        case ORVANE_ACTOR_FANTELS: return ghost(z, i, r);
        case ORVANE_ACTOR_TEEPEES: return teepee(z, i, r);
        default: return prop(z, f, i, r, pose);
    }
}

// ---- haunts and teepees ----

reason haunts_tick(resolution& z) {
    for (uint32_t s = 0; s < ORVANE_MESH_HAUNT_SLOTS; ++s) {
        orvane_fantel_attack& a = z.w.haunts[s];
        if (!a.active) continue;
        const uint32_t t = a.victim;
        if (t >= z.n) return "invalid source haunt target";
        const orvane_mesh_time_trial& rr = z.racers[t];
        int32_t* origin = z.w.haunt_origins[s];
        // The haunt ends at once when its victim stops racing, is held or is out. The music end is
        // reported only in phases 2 and 3, and the slot, its origin and its ghost index are
        // cleared together so that the slot can be reused.
        if (rr.phase != orvane_mesh_phase_racing || orvane_actor_racer_held(rr) || ((z.owner.out_mask >> t) & 1)) {
            if (a.phase == 2 || a.phase == 3) add(z.e.haunt_music_end_racers, t);
            a = {};
            std::memset(origin, 0, 3 * sizeof(int32_t));
            z.w.haunt_ghosts[s] = 0;
            continue;
        }
        const orvane_mesh_kart_state& k = rr.kart;
        // Up to phase 5 the haunt follows the kart; afterwards it keeps the last origin stored.
        if (a.phase <= 5) {
            const int32_t sc = event_scale(z, t);
            if (sc == 0) return "invalid source haunt body scale";
            // The distance from the kart's position down to the foot of its body: height plus
            // radius, both at the racer's scale.
            const int64_t g = int64_t{orvane_fixed_3d_mul(z.kr.body_radius, sc)} +
                              orvane_fixed_3d_mul(z.kr.body_height, sc);
            const int64_t o[3] = {k.position.x - g * k.up.x / Q30, k.position.y - g * k.up.y / Q30,
                                  k.position.z - g * k.up.z / Q30};
            // Checked on the wide values before they are narrowed and stored.
            for (int64_t v : o)
                if (!in_world(v)) return "source haunt origin budget";
            for (int j = 0; j < 3; ++j) origin[j] = int32_t(o[j]);
        }
        const orvane_mesh_item_racer_status& x = z.st.racers[t];
        orvane_fantel_victim victim{};
        victim.motion_x = svel(z, k.velocity.x);
        victim.motion_y = svel(z, k.velocity.y);
        victim.star_timer = x.star_left != 0 ? 1 : 0;
        victim.heading = heading(k);
        victim.haunt_timer = x.hold_left;
        // The tick changes the phase in the record itself, so the old one is needed to recognise a
        // transition.
        const uint8_t before = a.phase;
        if (!orvane_fantel_attack_tick(&a, &victim, z.c.rule, ORVANE_ACTOR_RULE_WORDS, &z.c.fantel_rules))
            return "invalid source haunt tick";
        // The lock is applied once, on entering phase 2 from phase 0 or 1. The haunted bit stays
        // in the world until ghost_item_racers names the racer in a later resolution.
        if (before <= 1 && a.phase == 2) {
            if (orvane_mesh_item_status_source_haunt_lock_checked(&z.st, &z.cr, t, z.c.fantel_rules.lock_ticks) != 0)
                return "source haunt lock assignment";
            add(z.w.haunted, t);
            add(z.e.haunt_lock_racers, t);
        }
        const int music = orvane_fantel_attack_music_transition(before, a.phase);
        if (music > 0) add(z.e.haunt_music_start_racers, t);
        if (music < 0) add(z.e.haunt_music_end_racers, t);
        if (a.active) {
            if (!haunt_valid(&z.c, &z.w, s)) return "source haunt pose/state budget";
        } else {
            a = {};
            std::memset(origin, 0, 3 * sizeof(int32_t));
            z.w.haunt_ghosts[s] = 0;
        }
    }
    return nullptr;
}

reason teepees_tick(resolution& z, orvane_course_props& set) {
    const int64_t m = z.c.metres_per_unit;
    for (uint32_t i = 0; i < z.w.teepees.count; ++i) {
        orvane_course_prop& p = z.w.teepees.records[i];
        // Taken before the tick, which may change the victim. The racer fed into the tick and the
        // one named after it are therefore read separately.
        const uint32_t rider = p.victim_index;
        orvane_teepee_victim victims[ORVANE_MESH_ACTOR_RACERS] = {};
        const uint8_t state_before = p.state, rider_before = p.rider_state;
        // The victim index means something only while a ride runs or the teepee is in state 1.
        // Otherwise it is not checked and the victims stay empty.
        if (p.rider_state != 0 || p.state == 1) {
            if (rider >= z.n || !orvane_mesh_kart_state_valid(&z.racers[rider].kart)) return "invalid teepee victim";
            const int32_t sc = event_scale(z, rider);
            if (sc == 0) return "invalid teepee movement shape";
            const orvane_mesh_time_trial& rr = z.racers[rider];
            const orvane_mesh_kart_state& k = rr.kart;
            const int64_t g = int64_t{orvane_fixed_3d_mul(z.kr.body_radius, sc)} +
                              orvane_fixed_3d_mul(z.kr.body_height, sc);
            const int64_t support = k.position.z - g * k.up.z / Q30;
            if (p.rider_state == 1 || p.state == 1) {
                // The support plane moves only while the kart stands on the ground. In the air the
                // last plane is kept, so the height below measures how far the kart has risen
                // above it.
                if (k.grounded) {
                    if (!in_world(support)) return "teepee support plane budget";
                    z.w.teepee_heights[i] = int32_t(support);
                }
                const int64_t ox = k.position.x - g * k.up.x / Q30, oy = k.position.y - g * k.up.y / Q30;
                if (!in_world(ox) || !in_world(oy)) return "teepee rider origin budget";
                z.w.teepee_positions[i][0] = int32_t(ox);
                z.w.teepee_positions[i][1] = int32_t(oy);
                const orvane_mesh_item_racer_status& x = z.st.racers[rider];
                orvane_teepee_victim& v = victims[rider];
                // Turns the course distance into Q16.16 units: with m as the length of one unit, a
                // rise of 3 * m gives 3 * 65536.
                const int64_t height = round_div((support - z.w.teepee_heights[i]) * 65536, m);
                if (!fits32(height)) return "teepee source height budget";
                v.height_q16 = int32_t(height);
                v.speed_q16 = uint32_t(int32_t(int64_t{k.speed} * 0x1125000000ll / (m << 18)));
                v.motion_x = svel(z, k.velocity.x);
                v.motion_y = svel(z, k.velocity.y);
                v.invulnerable = x.star_left != 0 ? 1 : 0;
                v.heading = heading(k);
                v.ride_timer = x.hold_left;
                v.counted = local(z, rider) ? 1 : 0;
                v.retired = rr.phase != orvane_mesh_phase_racing ? 1 : 0;
            }
        }
        // The tick works on a set of props, so this teepee is copied into slot 0 with a count of 1
        // and copied back only after it has been found valid.
        set.props[0] = p;
        set.source = nullptr;
        set.count = 1;
        const int result =
            orvane_course_props_tick_teepees(&set, victims, z.n, z.c.rule, ORVANE_ACTOR_RULE_WORDS, z.w.tick);
        if (result < 0 || !teepee_valid(&set.props[0], &z.c.teepees.records[i])) return "invalid teepee source update";
        p = set.props[0];
        const uint32_t now_rider = p.victim_index;
        // State 1 before the tick and rider state 1 after it mark the start of a ride. Only then
        // does the rider get the hold, whose remaining time feeds ride_timer in later ticks.
        if (p.rider_state == 1 && state_before == 1) {
            if (now_rider >= z.n ||
                orvane_mesh_item_status_activate_checked(&z.st, &z.cr, now_rider, ORVANE_MESH_ITEM_ACTIVATE_ACTOR_HOLD) != 0)
                return "teepee shared lock assignment";
            z.e.teepee_rides |= bit64(i);
            add(z.e.teepee_ride_racers, now_rider);
        }
        if (p.rider_state == 2 && rider_before != 2) z.e.teepee_launches |= bit64(i);
        // The victim index may not name a racer here, so it is bounded before it is used as a bit
        // number.
        if (result > 0 && now_rider < ORVANE_MESH_ACTOR_RACERS) add(z.e.teepee_tick_racers, now_rider);
        orvane_mesh_course_actor_pose pose{};
        // The pose itself is not used: the call proves that the updated teepee still has a valid
        // one.
        if (!orvane_actor_pose_in(z.c, z.w, ORVANE_ACTOR_TEEPEES, i, &pose)) return "invalid teepee tent pose";
        if (p.rider_state != 0) {
            const int64_t off[3] = {int64_t{p.rider_x} - p.x_q16, int64_t{p.rider_y} - p.y_q16, p.rider_height};
            // The rider is placed at the stored origin plus its offset from the tent, scaled to
            // course units. The sum is tested so that whoever places the rider later gets a 32-bit
            // coordinate.
            const int64_t at[3] = {z.w.teepee_positions[i][0], z.w.teepee_positions[i][1], z.w.teepee_heights[i]};
            for (int j = 0; j < 3; ++j)
                if (!fits32(at[j] + orvane_actor_round(m * off[j]))) return "invalid teepee rider pose";
        }
    }
    return nullptr;
}

// ---- the resolution ----

// The inputs other than the actor world, on a configuration already checked; item rules the
// caller checked (`checked` naming the owner's) are not checked again.
bool others_valid(const orvane_mesh_course_actors_config* config, const orvane_mesh_items* items,
                  const orvane_mesh_items_config* owner, const orvane_mesh_time_trial* racers, uint32_t n,
                  const orvane_mesh_course_actor_events* events, const orvane_mesh_item_checked_rules* checked = nullptr) {
    // The order matters: pointers are tested before they are followed, and the racer count is
    // bounded before it is compared with the counts of the owner, status and inventory. Checked
    // rules are accepted only when they point at the owner's very rules; a different pointer leads
    // to the full check.
    return items != nullptr && owner != nullptr && owner->course != nullptr &&
           owner->item_rules != nullptr && owner->kart_rules != nullptr &&
           owner->course->course_id == config->course_id &&
           ((checked != nullptr && checked->rules == owner->item_rules) ||
            orvane_mesh_item_rules_valid(owner->item_rules)) &&
           n >= 1 && n <= ORVANE_MESH_ACTOR_RACERS && owner->racer_count == n && items->status.racer_count == n &&
           items->inventory.racer_count == n && events != nullptr && racers != nullptr &&
           orvane_mesh_kart_rules_valid(owner->kart_rules) && items->inventory.zero == 0;
}

// The event fields other steps write, carried over; the resolution's own start at zero.
void carry_events(const orvane_mesh_course_actor_events& in, orvane_mesh_course_actor_events& out) {
    // Clears the output first, so `in` and `out` must be different records. An event field written
    // by a step before this one has to be listed below or it is lost.
    std::memset(&out, 0, sizeof out);
    out.coin_turn = in.coin_turn;
    out.bite_mask = in.bite_mask;
    out.captured_racers = in.captured_racers;
    out.capture_byte = in.capture_byte;
    out.dolmar_landings = in.dolmar_landings;
    out.crush_racers = in.crush_racers;
    out.cannonball_launches = in.cannonball_launches;
    out.cannonball_bursts = in.cannonball_bursts;
    std::memcpy(out.rock_states, in.rock_states, sizeof out.rock_states);
    out.rider_mask = in.rider_mask;
    std::memcpy(out.rider_turns, in.rider_turns, sizeof out.rider_turns);
    out.ghost_item_racers = in.ghost_item_racers;
    out.rider_mask2 = in.rider_mask2;
    std::memcpy(out.rider_turns2, in.rider_turns2, sizeof out.rider_turns2);
    std::memcpy(out.body_scales, in.body_scales, sizeof out.body_scales);
}

bool inputs_valid(const orvane_mesh_course_actors_config* config, const orvane_mesh_course_actors* world,
                  const orvane_mesh_items* items, const orvane_mesh_items_config* owner,
                  const orvane_mesh_time_trial* racers, uint32_t n, const orvane_mesh_course_actor_events* events) {
    // The world check goes first because others_valid reads the configuration and relies on it
    // having been checked.
    return world_valid(config, world) && others_valid(config, items, owner, racers, n, events);
}

reason resolve(resolution& z, orvane_course_props& set) {
    orvane_mesh_course_actors& w = z.w;
    // These racers' ghost item ends their haunted mark before any contact of this tick can set it
    // anew.
    w.haunted = uint8_t(w.haunted & ~z.e.ghost_item_racers);
    for (uint32_t r = 0; r < z.n; ++r) {
        // A held racer starts afresh: its damage cooldown, crush, strong hit and ghost marks are
        // dropped before any contact is tested.
        if (!orvane_actor_racer_held(z.racers[r])) continue;
        w.damage_cooldowns[r] = 0;
        w.crush[r] = {};
        w.strong_hits[r] = {};
        w.touched_ghosts = uint8_t(w.touched_ghosts & ~(1u << r));
        w.released_ghosts = uint8_t(w.released_ghosts & ~(1u << r));
    }
    uint16_t order[ORVANE_MESH_ACTOR_FAMILIES * ORVANE_MESH_ACTOR_SLOTS];
    // The order decides results, because an early contact can set a cooldown or a hold that shuts
    // the racer out of later ones.
    const uint32_t total = orvane_actor_by_placement(z.c, 0, ORVANE_MESH_ACTOR_FAMILIES - 1, order);
    racer_contact contact[ORVANE_MESH_ACTOR_RACERS] = {};
    // Found once for the whole loop: responses change the records but do not move them, so the
    // addresses hold.
    const active_table active = find_active_bytes(w);
    const active_bytes* active_at = active.at;
    for (uint32_t k = 0; k < total; ++k) {
        // An entry holds the family in its upper byte and the instance in its lower one: 0x0203 is
        // instance 3 of family 2.
        const uint32_t f = order[k] >> 8, i = order[k] & 0xFF;
        // The pose depends on the world alone: found once for the racers up to a response, at the
        // first racer that takes part (after that racer's own body checks).
        orvane_mesh_course_actor_pose pose{};
        bool posed = false;
        bool active = touchable(z, active_at, f, i);
        for (uint32_t r = 0; r < z.n && active; ++r) {
            if (!racer_takes_part(z, f, r, contact[r])) continue;
            int64_t radius = 0, own[3] = {};
            const int64_t* point = own;
            if (reason why = body_for(z, f, r, contact[r], radius, point, own)) return why;
            if (!posed) {
                if (!orvane_actor_pose_in(z.c, z.w, f, i, &pose)) return "invalid contact pose";
                posed = true;
            }
            bool touch = false;
            if (reason why = touching(z, f, i, radius, point, pose, touch)) return why;
            if (!touch) continue;
            if (reason why = respond(z, f, i, r, pose)) return why;
            // A response may have changed the actor, so its pose is found again for the next
            // racer.
            posed = false;
            // Every racer is forgotten and not just r, so the cache never has to know which racers
            // a response has changed.
            for (racer_contact& c : contact) c.known = false;
            // An actor that was knocked out of action ends the racer loop here.
            active = touchable(z, active_at, f, i);
        }
    }
    if (z.c.pier_fantels.count != 0)
        if (reason why = haunts_tick(z)) return why;
    if (reason why = teepees_tick(z, set)) return why;
    for (uint32_t r = 0; r < z.n; ++r) {
        const uint8_t b = uint8_t(1u << r);
        // Runs after the contacts, so a star or damage cooldown set in this tick still holds the
        // release back, and a ghost touched in this tick can be released at once.
        if ((w.touched_ghosts & b) && z.st.racers[r].star_left == 0 && w.damage_cooldowns[r] == 0) {
            w.touched_ghosts = uint8_t(w.touched_ghosts & ~b);
            w.released_ghosts = uint8_t(w.released_ghosts | b);
        }
    }
    return nullptr;
}

}  // namespace

uint16_t orvane_actor_source_heading(int32_t f, int32_t g) {
    // Headings divide a turn into 65536 parts, with 0 towards negative g, 0x4000 towards positive
    // f and 0x8000 towards positive g. The axes are answered directly, and a zero vector gives 0.
    if (f == 0) return g > 0 ? 0x8000 : 0;
    if (g == 0) return f > 0 ? 0x4000 : 0xC000;
    // atan[i] is the angle whose tangent is 2^-i, with 8192 for 45 degrees. The loop turns the
    // vector by these angles until t is used up, and h sums the turns. For f = 1000 and g = -1000,
    // t and r are both 1000; the first step adds 8192 and leaves t at 0, so the heading is 0x2000.
    static constexpr int32_t atan[16] = {8192, 4836, 2555, 1297, 651, 326, 163, 81, 41, 20, 10, 5, 3, 1, 1, 0};
    int64_t h = g > 0 ? 0x8000 : 0;
    int64_t r = g < 0 ? -int64_t{g} : g;
    // For positive g the search starts from 0x8000 with f reversed. Thus f = 1000, g = 1000 takes
    // 8192 off 0x8000 and gives 0x6000.
    int64_t t = g > 0 ? -int64_t{f} : f;
    for (int i = 0; i < 16 && t != 0; ++i) {
        int64_t carry;
        if (t < 1) {
            h -= atan[i];
            // Taken from t before t changes, and added to r only after r has been used, so both
            // halves of the turn work on the old vector.
            carry = (-t) >> i;
            t += r >> i;
        } else {
            h += atan[i];
            carry = t >> i;
            t -= r >> i;
        }
        if (i == 15) break;
        r += carry;
    }
    // Wraps a negative sum into the circle: -8192 becomes 0xE000.
    return uint16_t(h & 0xFFFF);
}

int16_t orvane_actor_source_velocity(int32_t v, int32_t m) {
    // Keeps a zero or negative scale out of the division and reports no motion.
    if (m <= 0) return 0;
    // Truncates towards zero and then keeps the low 16 bits. The value wraps and is not clamped,
    // so 40000 comes out as -25536.
    return int16_t(uint16_t(int64_t{v} * (256 * TOVA_TICK_NUMERATOR) / (int64_t{m} << TOVA_TICK_SHIFT)));
}

int orvane_mesh_course_actors_resolve(const orvane_mesh_course_actors_config* config,
                                      orvane_mesh_course_actors* world, orvane_mesh_items* items,
                                      const orvane_mesh_items_config* owner, orvane_mesh_time_trial* racers,
                                      uint32_t racer_count, orvane_mesh_course_actor_events* events, char* message,
                                      size_t message_size) {
    const uint32_t id = config ? config->course_id : 0;
    // Checks the world as well, which the resolve_checked forms leave to their callers.
    if (!inputs_valid(config, world, items, owner, racers, racer_count, events))
        return orvane_actor_fail(message, message_size, id, "invalid contact owner");
    return resolve_checked(config, world, items, owner, racers, racer_count, events, message, message_size);
}

int resolve_checked(const orvane_mesh_course_actors_config* config, orvane_mesh_course_actors* world,
                    orvane_mesh_items* items, const orvane_mesh_items_config* owner, orvane_mesh_time_trial* racers,
                    uint32_t racer_count, orvane_mesh_course_actor_events* events, char* message,
                    size_t message_size) {
    // Passing no checked rules means the owner's item rules are validated again.
    return resolve_checked(config, world, items, owner, racers, racer_count, events, message, message_size, nullptr);
}

namespace {

// `others_checked`: the caller has just found the items, owner, racers and events valid.
int resolve_on(const orvane_mesh_course_actors_config* config, orvane_mesh_course_actors* world, bool in_place,
               orvane_mesh_items* items, const orvane_mesh_items_config* owner, orvane_mesh_time_trial* racers,
               uint32_t racer_count, orvane_mesh_course_actor_events* events, char* message, size_t message_size,
               const orvane_mesh_item_checked_rules* rules, bool others_checked = false) {
    const uint32_t id = config->course_id;
    if (world == nullptr ||
        (!others_checked && !others_valid(config, items, owner, racers, racer_count, events, rules)))
        return orvane_actor_fail(message, message_size, id, "invalid contact owner");
    // Every copy lives in this frame: the resolution allocates nothing. In place it works on the
    // caller's records, which the caller keeps only when its whole tick succeeds; otherwise on
    // copies written back on success.
    orvane_mesh_course_actors copy;
    orvane_mesh_item_status status;
    orvane_mesh_time_trial runs[ORVANE_MESH_ACTOR_RACERS];
    orvane_mesh_course_actor_events own_events;
    // The events to carry over must not be the record that is being written. In place the output
    // is the caller's, so a copy is the source; otherwise the output is the local record and the
    // caller's is the source.
    const orvane_mesh_course_actor_events& carried = in_place ? own_events : *events;
    if (in_place) {
        own_events = *events;
    } else {
        copy = *world;
        status = items->status;
        // Only the first racer_count entries are filled, so nothing may read `runs` beyond them.
        std::memcpy(runs, racers, sizeof(orvane_mesh_time_trial) * racer_count);
    }
    // The values follow the member order of `resolution`, so a member added there needs its place
    // here too.
    resolution z{*config,
                 *items,
                 *owner,
                 *owner->item_rules,
                 *owner->kart_rules,
                 {owner->item_rules},
                 racer_count,
                 in_place ? *world : copy,
                 in_place ? items->status : status,
                 in_place ? racers : runs,
                 in_place ? *events : own_events,
                 message,
                 message_size,
                 false};
    carry_events(carried, z.e);
    // A one-prop scratch: each use writes its slot 0 and its count before it reads them, and no
    // use reads a slot past the count, so only those are cleared here (not all 64 slots).
    orvane_course_props set;
    set.props[0] = {};
    set.source = nullptr;
    set.count = 0;
    // When working on copies, a failure leaves the caller's records untouched. In place they may
    // be left half changed.
    if (reason why = resolve(z, set)) return z.own_line ? 0 : orvane_actor_fail(message, message_size, id, why);
    // Written back only once every step has succeeded, so the caller sees the whole tick or none
    // of it.
    if (!in_place) {
        *world = z.w;
        items->status = z.st;
        std::memcpy(racers, z.racers, sizeof(orvane_mesh_time_trial) * racer_count);
        *events = z.e;
    }
    return 1;
}

}  // namespace

int resolve_checked(const orvane_mesh_course_actors_config* config, orvane_mesh_course_actors* world,
                    orvane_mesh_items* items, const orvane_mesh_items_config* owner, orvane_mesh_time_trial* racers,
                    uint32_t racer_count, orvane_mesh_course_actor_events* events, char* message,
                    size_t message_size, const orvane_mesh_item_checked_rules* rules) {
    // Works on copies and trusts the caller for the world and configuration; the other inputs are
    // still checked.
    return resolve_on(config, world, false, items, owner, racers, racer_count, events, message, message_size, rules);
}

int orvane_mesh_course_actors_resolve_in_place(const orvane_mesh_course_actors_config* config,
                                               orvane_mesh_course_actors* world, orvane_mesh_items* items,
                                               const orvane_mesh_items_config* owner, orvane_mesh_time_trial* racers,
                                               uint32_t racer_count, orvane_mesh_course_actor_events* events,
                                               char* message, size_t message_size) {
    const uint32_t id = config ? config->course_id : 0;
    // The world is tested only for null here, so it must already be valid. After a return of 0 the
    // caller has to discard the world, items, racers and events it passed, since the resolution
    // may have changed part of them.
    if (config == nullptr || world == nullptr || !others_valid(config, items, owner, racers, racer_count, events))
        return orvane_actor_fail(message, message_size, id, "invalid contact owner");
    return resolve_on(config, world, true, items, owner, racers, racer_count, events, message, message_size, nullptr,
                      true);
}
