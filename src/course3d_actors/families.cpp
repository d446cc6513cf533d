/*
 * Builds, steps and checks the records of the actors that move about a course, and checks the
 * records of course props. An initialiser refuses bad input before it writes anything, then copies
 * out a finished record; an advance moves that record on by one tick in place and returns 0 when
 * it finds a field out of range. A validator compares a record with its placed counterpart and
 * with the values the stepping code produces, so a timing or height changed in an advance needs
 * the same change in its validator. Waves and hops are read from the caller's rule table, indexed
 * up to 1023.
 */
#include "course3d_actors/families.h"

#include <cstring>

#include "race2d/course_props.h"

namespace {

// Bits of the flags byte. The literal 3 used further down means both, 2 means active but hidden,
// and 1 means shown but no longer active.
constexpr uint8_t SHOWN = 1, ACTIVE = 2;

// Both ends of the coordinate range are accepted, and a checkpoint with its top bit set is
// refused.
bool placement_ok(int32_t x, int32_t y, uint8_t checkpoint) {
    return x >= 0 && x <= ORVANE_ACTOR_SOURCE_MAX && y >= 0 && y <= ORVANE_ACTOR_SOURCE_MAX && (checkpoint & 0x80) == 0;
}

// A zeroed record at (x, y) with its checkpoint: what every initialiser starts from.
template <class T>
T placed_at(int32_t x, int32_t y, uint8_t checkpoint) {
    // Value initialisation zeroes the fields that an initialiser does not set, and the state
    // machines rely on that: many timers, phases and heights start at 0 with no line that says so.
    T r{};
    r.x = x;
    r.y = y;
    r.checkpoint = checkpoint;
    return r;
}

// Leaves x and y out because some actors leave their placed spot; validators of actors that stay
// put compare the coordinates themselves.
template <class T>
bool same_placement(const T& a, const T& b) {
    return a.checkpoint == b.checkpoint && a.order == b.order;
}

// The knock hop of walkers: 0 fails, 1 stepped (or nothing to do).
template <class Index>
bool knock_hop(uint8_t& flags, Index& index, int32_t& height, const int32_t* rule, Index gone) {
    // This test has to come before the range check. When the hop ends, index is set to gone, which
    // is far above 32, and a finished actor would otherwise be reported as a failure on its next
    // tick.
    if ((flags & ACTIVE) != 0 || (flags & SHOWN) == 0) return true;
    if (index > 32) return false;
    // The index counts down, so the table is walked backwards 16 entries a tick: index 32 reads
    // rule[512], 31 reads rule[496], and index 0 reads rule[0] and then hides the actor.
    height = rule[uint32_t(index) * 16] * 48;
    if (index == 0) {
        flags = uint8_t(flags & ~SHOWN);
        index = gone;
    } else {
        index = Index(index - 1);
    }
    return true;
}

// The knock-out arc of biting plants, seagulls and ghosts (states 240..243).
bool knock_out(uint32_t& state, uint8_t& flags, int32_t& height, int32_t& vz) {
    // State 240 starts the arc, 241 flies it, 242 hides the actor at once without an arc, and 243
    // is the end state that later ticks leave alone. Callers use this as their default case, so
    // the false returned for other states is what rejects an unknown state number.
    switch (state) {
        case 240:
            flags = uint8_t(flags & ~ACTIVE);
            vz = 0x30000;
            state = 241;
            // The first step of the arc is taken in the same call, so a record that has been
            // through here holds state 241 and a speed already lowered to 0x2C000.
            [[fallthrough]];
        case 241:
            // From height 0 the speeds run 0x30000, 0x2C000 and so on down. The 25th step brings
            // the height back to exactly 0, which still counts as flying; the 26th, at -0x34000,
            // goes below 0 and hides the actor.
            height += vz;
            if (height < 0) {
                state = 243;
                flags = uint8_t(flags & ~SHOWN);
            } else {
                vz -= 0x4000;
            }
            return true;
        case 242:
            state = 243;
            flags = uint8_t(flags & ~SHOWN);
            return true;
        case 243:
            return true;
        default:
            return false;
    }
}

// Accepts the two states that a call to knock_out can leave behind, 241 and 243. State 240 is a
// request not yet stepped, so callers let it through before they ask here.
bool knock_out_valid(uint32_t state, uint8_t flags, int32_t height, int32_t vz) {
    if (state == 243) return (flags & SHOWN) == 0;
    if (state != 241 || (flags & ACTIVE) != 0) return false;
    // The limits are the speeds stored after a step for an arc begun at height 0: 0x2C000 after
    // the first and -0x34000 after the 25th, with 0x4000 between neighbours.
    return vz >= -0x34000 && vz <= 0x2C000 && vz % 0x4000 == 0 && height >= 0;
}

// Gives the height that knock_hop wrote just before it lowered the index, hence the plus one. For
// example, a step at index 5 reads rule[80] and stores 4, and hop_of(rule, 4) reads rule[80]
// again.
int32_t hop_of(const int32_t* rule, uint32_t index_after) {
    return rule[((index_after + 1) & 0x3F) * 16 % 1024] * 48;
}

// Both tables are indexed by the lava bubble's variant: the first gives the wait before the first
// rise, the second the wait between later rises. A delay of 0 expires on the first advance, just
// as a delay of 1 does.
constexpr uint16_t LAVA_DELAY[13] = {0, 100, 180, 140, 160, 200, 120, 30, 146, 122, 98, 74, 50};
constexpr uint16_t LAVA_PERIOD[13] = {90, 100, 90, 100, 140, 100, 90, 80, 180, 180, 180, 180, 180};

// Crushing-block program shape of variants 4..11.
uint32_t program_round(uint8_t v) { return v <= 5 ? 8 : 9; }
// Number of phases in a whole program, a multiple of program_round: 32 is four rounds of 8, 36 is
// four rounds of 9, and 54 is six rounds of 9. A running program wraps from the last of these
// phases to 0.
uint32_t program_end(uint8_t v) {
    if (v <= 5) return 32;
    return (v == 6 || v == 9 || v == 11) ? 54 : 36;
}
// The knocked phase is 7 for the simple blocks and one past the program end for the others. The
// phase equal to program_end lies between the two and is a rest in which the block does nothing.
bool knocked_phase(const orvane_dolmar& d) { return d.variant <= 3 ? d.phase == 7 : d.phase == program_end(d.variant) + 1; }

// True for t in 4..7, 12..15 and 22..27. The mask ignores bits 0, 1 and 3, so the second test
// matches 4 to 7 and the same four values plus 8.
bool shake(uint32_t t) { return (t >= 22 && t <= 27) || (t & ~0xBu) == 4; }

// Bits 1 and 2 of the variant choose the wait and bit 0 the side: variants 0 and 1 wait 32 ticks,
// 2 and 3 wait 48, 4 and 5 wait 64, and the odd ones are thrown from the negative side.
int32_t star_period(uint8_t variant) { return 32 + 16 * ((variant >> 1) & 3); }
int32_t star_throw(uint8_t variant) { return (variant & 1) ? -0x280000 : 0x280000; }

// Look bits of a thundercloud whose timer was t before its step.
uint8_t cloud_flash(uint32_t t) {
    // Restates as ranges what thundercloud_step does with single changes at 60, 64, 94 and so on.
    // The two must agree, because thundercloud_valid rebuilds the look from this function.
    if ((t >= 60 && t < 64) || (t >= 94 && t < 98) || (t >= 158 && t < 162) || (t >= 166 && t < 170)) return 1;
    if (t >= 226 && t < 234) return 2;
    if (t >= 234 && t <= 241) return 3;
    return 0;
}

// Position is left out, since patrolling props and rocks move; their validators bound the distance
// travelled instead.
bool prop_placement_same(const orvane_course_prop& p, const orvane_course_prop& c) {
    return p.code == c.code && p.checkpoint == c.checkpoint && p.order == c.order && p.scale == c.scale;
}

template <class... F>
bool all_zero(F... fields) {
    return ((fields == 0) && ...);
}

// walk_speed is not among these fields. others_zero tests it separately, and gearnot_valid
// requires it to equal the placed value.
bool gearnot_fields_zero(const orvane_course_prop& p) {
    return all_zero(p.patrol_cycle, p.walk_facing, p.stride_frame, p.stride_side, p.walking);
}
bool zebbin_fields_zero(const orvane_course_prop& p) {
    return all_zero(p.fly_speed, p.fly_vertical_speed, p.fly_phase, p.fly_facing, p.flying, p.fly_reverse);
}
bool ghost_fields_zero(const orvane_course_prop& p) { return all_zero(p.ghost_vertical_speed, p.ghost_phase); }
bool teepee_fields_zero(const orvane_course_prop& p) {
    return all_zero(p.tent_drift_x, p.tent_drift_y, p.rider_x, p.rider_y, p.rider_height, p.rider_vx, p.rider_vy,
                    p.rider_vspeed, p.rider_angle, p.rider_spin, p.rider_gravity, p.rider_heading, p.tent_frame,
                    p.tent_pose, p.victim_index, p.rider_state);
}
bool rock_fields_zero(const orvane_course_prop& p) {
    return all_zero(p.rock_home_x, p.rock_home_y, p.rock_vertical_speed, p.rock_countdown, p.rock_period,
                    p.splash_frame, p.rock_drift);
}

// Family blocks other than `keep` are zero (the sound toggle belongs to common props).
enum block { B_NONE,
             B_GEARNOT,
             B_ZEBBIN,
             B_GHOST,
             B_TEEPEE,
             B_ROCK };
// Props of different families share one record type, so a field set in a block that belongs to
// another family marks the record as wrong. With toggle true the sound toggle is not looked at
// here, and the caller has to judge it.
bool others_zero(const orvane_course_prop& p, block keep, bool toggle) {
    if (keep != B_GEARNOT && (!gearnot_fields_zero(p) || p.walk_speed != 0)) return false;
    if (keep != B_ZEBBIN && !zebbin_fields_zero(p)) return false;
    if (keep != B_GHOST && !ghost_fields_zero(p)) return false;
    if (keep != B_TEEPEE && !teepee_fields_zero(p)) return false;
    if (keep != B_ROCK && !rock_fields_zero(p)) return false;
    return toggle || p.sound_toggle == 0;
}

// The knocked hop of a prop (state 1): timer counts the hop, vertical scale flips.
bool prop_hop_valid(const orvane_course_prop& p) {
    if (p.state != 1) return false;
    // The timer runs from at most 32 down to 0 and then becomes 0xFFFFFFFF. That last value is
    // accepted just when the prop is already hidden.
    return p.timer <= 32 || (p.timer == 0xFFFFFFFFu && (p.flags & SHOWN) == 0);
}

}  // namespace

// ---- initialisers ----

int orvane_crab_init(orvane_crab* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant) {
    if (r == nullptr || !placement_ok(x, y, checkpoint)) return 0;
    // Bit 15 selects the second pair of pictures and the low bits the axis: 1 walks along y, while
    // 0 and 2 walk along x.
    if (variant != 0 && variant != 1 && variant != 0x8000 && variant != 0x8001 && variant != 0x8002) return 0;
    orvane_crab c = placed_at<orvane_crab>(x, y, checkpoint);
    if ((variant & 0x7FFF) == 1) c.vy = 0x8000;
    else c.vx = 0x8000;
    c.variant = variant;
    c.flags = 3;
    // Gives 2 when bit 15 is set and 0 otherwise, the same base that orvane_crab_advance adds to
    // the direction when it changes the picture.
    c.art = uint8_t((variant >> 15) << 1);
    *r = c;
    return 1;
}

int orvane_snowman_init(orvane_snowman* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant) {
    if (r == nullptr || !placement_ok(x, y, checkpoint) || variant != 0) return 0;
    orvane_snowman s = placed_at<orvane_snowman>(x, y, checkpoint);
    // State 17 is one of the idle states, so the snowman stands still until its state is set to 32
    // or 48 from outside the advance.
    s.state = 17;
    s.flags = 3;
    *r = s;
    return 1;
}

int orvane_penguin_init(orvane_penguin* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant) {
    if (r == nullptr || !placement_ok(x, y, checkpoint) || variant > 1) return 0;
    orvane_penguin p = placed_at<orvane_penguin>(x, y, checkpoint);
    p.scale = 256;
    p.flags = 3;
    *r = p;
    return 1;
}

int orvane_mouse_init(orvane_mouse* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant) {
    if (r == nullptr || !placement_ok(x, y, checkpoint) || (variant > 1 && variant != 0x8001)) return 0;
    orvane_mouse m = placed_at<orvane_mouse>(x, y, checkpoint);
    // The walk reverses its velocity on tick 0, so a negative start value makes the first steps go
    // in the positive direction. Variant 0x8001 keeps both speeds at 0 and jumps on the spot.
    if (variant == 0) m.vx = -0x8000;
    if (variant == 1) m.vy = -0x8000;
    m.previous_vx = m.vx;
    m.previous_vy = m.vy;
    m.body_scale = 256;
    m.variant = variant;
    m.flags = 3;
    *r = m;
    return 1;
}

int orvane_gulpa_init(orvane_gulpa* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant) {
    if (r == nullptr || !placement_ok(x, y, checkpoint) || variant != 0) return 0;
    orvane_gulpa g = placed_at<orvane_gulpa>(x, y, checkpoint);
    g.scale = 224;
    g.knock_scale = 224;
    // Active but hidden: the actor becomes visible when state 16 starts its attack.
    g.flags = 2;
    *r = g;
    return 1;
}

int orvane_seagull_init(orvane_seagull* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant) {
    if (r == nullptr || !placement_ok(x, y, checkpoint) || variant != 0) return 0;
    orvane_seagull g = placed_at<orvane_seagull>(x, y, checkpoint);
    g.wing_scale = 224;
    g.knock_scale = 224;
    g.flags = 3;
    *r = g;
    return 1;
}

int orvane_lava_bubble_init(orvane_lava_bubble* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant) {
    if (r == nullptr || !placement_ok(x, y, checkpoint) || variant > 12) return 0;
    orvane_lava_bubble b = placed_at<orvane_lava_bubble>(x, y, checkpoint);
    b.timer = LAVA_DELAY[variant];
    b.period = LAVA_PERIOD[variant];
    // Starts in the waiting state 1. State 0 would do the same wait after first clearing the
    // flags, which are already 0 here.
    b.state = 1;
    *r = b;
    return 1;
}

int orvane_dolmar_init(orvane_dolmar* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant) {
    if (r == nullptr || !placement_ok(x, y, checkpoint) || variant > 11) return 0;
    orvane_dolmar d = placed_at<orvane_dolmar>(x, y, checkpoint);
    d.variant = uint8_t(variant);
    d.flags = 3;
    switch (variant) {
        case 0:
        case 1:
        case 2:
        case 3:
            // Staggers the four variants by 32 ticks: the timers are 1, 33, 65 and 97, and phase 0
            // ends on the advance that finds the timer at 1, so variant 0 starts at once.
            d.timer = 32 * variant + 1;
            break;
        case 4:
            d.step_x = -185685;
            d.step_y = 185685;
            break;
        case 5:
            d.step_x = 185685;
            d.step_y = -185685;
            // Start phases are whole multiples of the round length, so a block begins with the
            // pause at the start of a round. Phase 16 is round 2 of 8-phase rounds, which puts
            // variant 5 on the y axis first while variant 4 starts along x.
            d.phase = 16;
            break;
        case 6:
        case 7:
        case 8:
        case 9: {
            static constexpr uint32_t timers[4] = {32, 56, 0, 80};
            static constexpr uint8_t phases[4] = {0, 18, 0, 36};
            d.step_x = variant <= 7 ? -0x20000 : 0x20000;
            d.step_y = -d.step_x;
            // The tables cover variants 6 to 9 in order. Variant 9, for instance, waits 80 ticks
            // and begins at phase 36, the start of round 4 in 9-phase rounds.
            d.timer = timers[variant - 6];
            d.phase = phases[variant - 6];
            break;
        }
        default:
            d.step_x = -109226;
            d.phase = variant == 10 ? 9 : 36;
            break;
    }
    *r = d;
    return 1;
}

int orvane_cannonball_init(orvane_cannonball* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant) {
    if (r == nullptr || !placement_ok(x, y, checkpoint) || variant > 3) return 0;
    orvane_cannonball c = placed_at<orvane_cannonball>(x, y, checkpoint);
    c.state = 1;
    c.timer = 32u * variant;
    // The two scales are kept equal at every write, and cannonball_valid rejects a record in which
    // they differ.
    c.scale = c.scale_copy = 256;
    c.burst = 4;
    *r = c;
    return 1;
}

int orvane_fantel_init(orvane_fantel* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant) {
    if (r == nullptr || !placement_ok(x, y, checkpoint) || variant > 1) return 0;
    orvane_fantel f = placed_at<orvane_fantel>(x, y, checkpoint);
    f.base_height = 0x80000;
    // State 16 lasts until the first advance, which turns it into 17 and hovers in the same call;
    // until then the height is still 0 and not the base height.
    f.state = 16;
    f.bob_scale = 0x4000;
    f.facing = 256;
    f.flags = 3;
    *r = f;
    return 1;
}

int orvane_falling_star_init(orvane_falling_star* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant) {
    if (r == nullptr || !placement_ok(x, y, checkpoint) || variant > 5) return 0;
    orvane_falling_star s = placed_at<orvane_falling_star>(x, y, checkpoint);
    // The throw and the bounce overwrite x, so the placed position is kept apart to aim each new
    // throw at the same spot.
    s.home_x = x;
    s.throw_offset = star_throw(uint8_t(variant));
    s.period = uint16_t(star_period(uint8_t(variant)));
    s.scale = 224;
    s.state = 1;
    s.variant = uint8_t(variant);
    *r = s;
    return 1;
}

int orvane_thundercloud_init(orvane_thundercloud* r, int32_t x, int32_t y, uint8_t checkpoint, uint16_t variant) {
    if (r == nullptr || !placement_ok(x, y, checkpoint) || variant > 3) return 0;
    orvane_thundercloud t = placed_at<orvane_thundercloud>(x, y, checkpoint);
    t.size = 0x40000;
    t.state = 1;
    t.timer = 32;
    t.variant = uint8_t(variant);
    t.strike = 1;
    t.look = 4;
    *r = t;
    return 1;
}

// ---- advances ----

int orvane_crab_advance(orvane_crab* r, const int32_t* rule) {
    if (r == nullptr || rule == nullptr) return 0;
    orvane_crab& c = *r;
    // Once ACTIVE is cleared the patrol timer serves as the hop index. Whatever knocks the crab
    // must therefore also set timer to 32 or less, or knock_hop fails.
    if ((c.flags & ACTIVE) == 0) return knock_hop<uint32_t>(c.flags, c.timer, c.height, rule, 0xFFFFFFFFu) ? 1 : 0;
    if (c.art > 3 || c.direction > 1 || c.frame > 9 || c.timer > 379) return 0;
    const uint32_t t = c.timer;
    bool moving = true;
    // A lap is 380 ticks: 150 steps out, 40 of rest, 150 steps back along the same velocity and 40
    // of rest. Both legs have the same length, so the crab ends each lap where it began it.
    if (t < 150) {
        c.x += c.vx;
        c.y += c.vy;
    } else if (t >= 190 && t < 340) {
        c.x -= c.vx;
        c.y -= c.vy;
    } else {
        moving = false;
    }
    c.frame = uint8_t(c.frame + 1);
    // Pictures change every 6 ticks while walking and every 10 while resting. The test uses >=
    // because the frame count can already be above 6 when a rest ends.
    if (c.frame >= (moving ? 6 : 10)) {
        c.frame = 0;
        c.direction ^= 1;
        c.art = uint8_t(c.direction + ((c.variant & 0x8000) ? 2 : 0));
    }
    c.timer = t == 379 ? 0 : t + 1;
    return 1;
}

int orvane_snowman_advance(orvane_snowman* r) {
    if (r == nullptr || r->broken > 1) return 0;
    orvane_snowman& s = *r;
    switch (s.state) {
        case 0: s.state = 1; return 1;
        case 1:
        case 16:
        case 17:
        case 34: return 1;
        case 32:
            s.state = 33;
            s.counter = 0;
            return 1;
        case 33: {
            const uint32_t c = s.counter++;
            // Blinks between the two looks: multiples of 4 hide it, 2, 10, 18 show it broken, and
            // 6, 14, 22 show it whole. The last change falls on 34, and 34 % 8 is 2, so it ends
            // shown and broken.
            if (c <= 34) {
                if (c % 4 == 2) {
                    if (c % 8 == 2) s.broken = 1;
                    if (c % 8 == 6) s.broken = 0;
                    s.flags |= SHOWN;
                    if (c == 34) {
                        s.state = 34;
                        s.broken = 1;
                    }
                } else if (c % 4 == 0) {
                    s.flags = uint8_t(s.flags & ~SHOWN);
                }
            }
            return 1;
        }
        case 48:
            s.state = 49;
            s.counter = 0;
            s.flags = uint8_t(s.flags & ~ACTIVE);
            s.broken = 1;
            return 1;
        case 49:
            ++s.counter;
            // Bit 2 of the counter becomes the SHOWN bit, which gives four ticks hidden, four
            // shown, and so on. From 40 on the actor is hidden for good and rests in state 34.
            s.flags = uint8_t((s.flags & ~SHOWN) | ((s.counter >> 2) & 1));
            if (s.counter > 39) {
                s.flags = uint8_t(s.flags & ~SHOWN);
                s.state = 34;
            }
            return 1;
        default:
            return 0;
    }
}

int orvane_penguin_advance(orvane_penguin* r, const int32_t* rule) {
    if (r == nullptr || rule == nullptr || r->art > 5) return 0;
    orvane_penguin& p = *r;
    if ((p.flags & ACTIVE) == 0) return knock_hop<uint32_t>(p.flags, p.timer, p.height, rule, 0xFFFFFFFFu) ? 1 : 0;
    if (p.timer > 41) return 0;
    // The k-th mark is the tick on which picture k begins, and it stays until the next mark. The
    // last picture covers ticks 34 to 41, after which the 42-tick loop starts again.
    static constexpr uint32_t marks[6] = {0, 6, 14, 20, 28, 34};
    for (uint8_t k = 0; k < 6; ++k)
        if (p.timer == marks[k]) p.art = k;
    p.timer = p.timer == 41 ? 0 : p.timer + 1;
    return 1;
}

int orvane_mouse_advance(orvane_mouse* r, const int32_t* rule) {
    if (r == nullptr || rule == nullptr) return 0;
    orvane_mouse& m = *r;
    if (m.art > 1 || m.direction > 1 || m.frame > 9 || m.airborne > 1 || (m.variant > 1 && m.variant != 0x8001))
        return 0;
    if (m.variant == 0x8001) {
        if ((m.flags & ACTIVE) != 0) {
            // Keeps the 16-bit clock from reaching its top bit; it goes on counting in the air and
            // is set back to 0 on landing.
            if (m.clock > 0x7FFE) return 0;
            const uint16_t before = m.clock++;
            if (m.airborne == 0) {
                m.art = 1;
                // The jump begins on the 60th tick on the ground, and this call just sets the
                // speed. The height first changes on the next advance.
                if (before >= 59) {
                    m.airborne = 1;
                    m.vz = 0x20000;
                }
                return 1;
            }
        } else if ((m.flags & SHOWN) == 0) {
            return 1;
        }
        m.art = 0;
        // From the ground, 0x20000 and a loss of 0x4000 a tick give heights 0x20000, 0x3C000 up to
        // 0x90000 and the same values back down, landing on the 17th step. hop_height lists these
        // values. A mouse knocked in the air finishes the fall and is then hidden.
        m.height += m.vz;
        m.vz -= 0x4000;
        if (m.height <= 0) {
            m.height = 0;
            m.airborne = 0;
            m.clock = 0;
            if ((m.flags & ACTIVE) == 0) m.flags = uint8_t(m.flags & ~3);
        }
        m.body_scale = (m.flags & ACTIVE) ? 256 : -256;
        return 1;
    }
    m.previous_vx = m.vx;
    m.previous_vy = m.vy;
    m.peek = 0;
    if ((m.flags & ACTIVE) == 0) {
        m.body_scale = -256;
        if ((m.flags & SHOWN) != 0 && (m.clock & 0x8000) != 0) return 0;
        return knock_hop<uint16_t>(m.flags, m.clock, m.height, rule, 0xFFFF) ? 1 : 0;
    }
    m.body_scale = 256;
    const uint32_t t = m.clock;
    if (t > 620) return 0;
    if (t < 151 || (t >= 311 && t < 461)) {
        // Turning at the first tick of each walking leg means the velocity keeps its old sign
        // through the pause, and the previous velocity saved above differs from the new one for
        // that one tick.
        if (t == 0 || t == 311) {
            m.vx = -m.vx;
            m.vy = -m.vy;
        }
        m.x += m.vx;
        m.y += m.vy;
        if (++m.frame > 9) {
            m.frame = 0;
            m.direction ^= 1;
            m.art = m.direction;
        }
    } else if ((t >= 191 && t <= 210) || (t >= 231 && t <= 250) || (t >= 501 && t <= 520) || (t >= 541 && t <= 560)) {
        m.peek = 1;
    } else if (t < 191 || (t >= 461 && t < 501)) {
        m.art = 1;
    }
    m.clock = uint16_t(t == 620 ? 0 : t + 1);
    return 1;
}

int orvane_gulpa_advance(orvane_gulpa* r, uint32_t flags, uint16_t* sound) {
    if (r == nullptr || sound == nullptr || r->art > 4) return 0;
    *sound = 0;
    orvane_gulpa& g = *r;
    switch (g.state) {
        case 0:
            g.state = 1;
            g.flags = uint8_t((g.flags & ~3) | 2);
            return 1;
        case 1:
        case 243: return 1;
        case 16:
            g.state = 17;
            g.timer = 3;
            g.step = 0;
            g.flags = uint8_t((g.flags & ~3) | 1);
            g.art = 0;
            return 1;
        case 17: {
            if (g.timer > 6 || g.step > 4) return 0;
            if (g.timer != 0) {
                // Each step holds for its timer value plus one tick, as the change happens on the
                // tick that finds 0. The whole attack takes 4 + 4 + 7 + 5 + 3 = 23 ticks after
                // state 16, and gulpa_valid repeats these timers and pictures in its tables.
                --g.timer;
                return 1;
            }
            const uint32_t old = g.step++;
            switch (old) {
                case 0:
                    g.timer = 3;
                    g.art = 1;
                    break;
                case 1:
                    g.timer = 6;
                    g.art = 2;
                    // The sound number is output on the single tick that opens step 2, and just
                    // when the record is armed and bit 0x20 of the caller's flags is clear.
                    if ((flags & 0x20) == 0 && g.armed) *sound = 378;
                    break;
                case 2:
                    g.timer = 4;
                    g.art = 4;
                    break;
                case 3:
                    g.timer = 2;
                    g.art = 3;
                    break;
                default:
                    g.art = 3;
                    g.state = 0;
                    break;
            }
            return 1;
        }
        case 240:
            g.knocked = 1;
            g.knock_scale = 256;
            // Marks the record as knocked and widens the scale once, then leaves the movement to
            // knock_out.
            [[fallthrough]];
        default:
            return knock_out(g.state, g.flags, g.height, g.vz) ? 1 : 0;
    }
}

int orvane_seagull_advance(orvane_seagull* r, const int32_t* rule) {
    if (r == nullptr || rule == nullptr || r->art > 2) return 0;
    orvane_seagull& g = *r;
    switch (g.state) {
        case 0:
            g.state = 1;
            g.flags |= ACTIVE;
            g.art = 0;
            g.height = 0;
            g.wing_scale = 256;
            return 1;
        case 1: g.wing_scale = 256; return 1;
        case 16:
            g.state = 17;
            g.timer = 1;
            g.step = 0;
            g.wing_scale = 256;
            g.art = 1;
            // Same height as gull_base_height gives for step 0 and timer 1, the values stored just
            // above, so the record already passes the check for state 17.
            g.height = rule[16] * 20;
            return 1;
        case 17:
            if (g.timer > 4 || g.step > 7) return 0;
            g.wing_scale = 256;
            // Each of the 8 steps shows timer values 0 to 4. Timer 4 of one step and timer 0 of
            // the next read the same table entry, so the gull holds its height for one tick at
            // every change of step.
            if (g.timer < 4) {
                ++g.timer;
                g.art = uint8_t((g.step & 1) + 1);
                g.height = gull_base_height(rule, g.step, g.timer);
                return 1;
            }
            ++g.step;
            g.timer = 0;
            if (g.step == 8) {
                g.state = 0;
                // Entry 512 is what gull_base_height yields for step 8 and timer 0. The step stays
                // at 8 while resting, which is why seagull_valid allows that one value.
                g.height = rule[512] * 20;
            } else {
                g.art = uint8_t((g.step & 1) + 1);
                g.height = gull_base_height(rule, g.step, 0);
            }
            return 1;
        case 240:
            g.knocked = 1;
            g.knock_scale = 256;
            [[fallthrough]];
        default:
            if (g.state < 240) return 0;
            return knock_out(g.state, g.flags, g.height, g.vz) ? 1 : 0;
    }
}

int orvane_lava_bubble_advance(orvane_lava_bubble* r, const int32_t* rule) {
    // A period of 0 is refused, as none of the variants gives one.
    if (r == nullptr || rule == nullptr || r->state > 6 || r->descending > 1 || r->period == 0) return 0;
    orvane_lava_bubble& b = *r;
    const uint32_t t = b.timer;
    // Signed 64-bit arithmetic lets a timer of 0 become -1 instead of wrapping, so both 0 and 1
    // count as expired.
    const int64_t m = int64_t{t} - 1;
    const bool expired = t == 1 || m < 0;
    switch (b.state) {
        case 0:
            b.flags = uint8_t(b.flags & ~3);
            [[fallthrough]];
        case 1:
            if (expired) {
                b.timer = 64;
                b.state = 2;
            } else {
                b.timer = uint32_t(m);
            }
            return 1;
        case 2:
            b.flags |= 3;
            b.descending = 0;
            b.state = 3;
            [[fallthrough]];
        case 3:
            // Bounds the table index to 8 * 63 = 504 and catches a timer that does not belong to
            // this state.
            if (m < 0 || m > 63) return 0;
            // The timer is stored as m, so lava_valid can recompute this height from the stored
            // timer alone. The second half, m below 32, is marked as descending.
            b.height = rule[8 * m] * 48;
            if (m < 32) b.descending = 1;
            if (t == 1) {
                b.timer = b.period;
                b.state = 0;
            } else {
                b.timer = uint32_t(m);
            }
            return 1;
        case 4:
        case 5: {
            b.x += b.vx;
            b.y += b.vy;
            b.height += b.vz;
            // Tested before gravity is applied, so the tick that moves with speed 0 already counts
            // as descending.
            b.descending = b.vz < 1 ? 1 : 0;
            b.vz -= 0x4000;
            const bool under = b.height < 0;
            // The first tick of a throw takes ACTIVE away and, if the bubble is already below 0,
            // SHOWN as well. State 5 follows with ACTIVE gone, so it needs to clear just SHOWN.
            if (b.state == 4) b.flags = uint8_t(b.flags & ~(under ? 3 : 2));
            else if (under) b.flags = uint8_t(b.flags & ~1);
            b.state = under ? 6 : 5;
            return 1;
        }
        default:
            if (b.timer != 0) --b.timer;
            return 1;
    }
}

int orvane_dolmar_advance(orvane_dolmar* r, uint32_t* landed) {
    if (r == nullptr || landed == nullptr) return 0;
    *landed = 0;
    orvane_dolmar& d = *r;
    if (d.variant > 11) return 0;
    const uint32_t t = d.timer;
    const int64_t n = int64_t{t} - 1;
    // Flight of a knocked block. step_x and step_y act as its speed per tick here, so dolmar_valid
    // does not compare them with the placed steps in this phase. Reaching height 0 hides the
    // block, and later calls do nothing.
    auto flight = [&d]() {
        if ((d.flags & SHOWN) == 0) return;
        d.x += d.step_x;
        d.y += d.step_y;
        d.height += d.vz;
        d.vz -= 0x4000;
        if (d.height <= 0) d.flags = uint8_t(d.flags & ~SHOWN);
    };
    if (d.variant <= 3) {
        if (d.phase > 7) return 0;
        d.timer = uint32_t(n);
        const bool done = n < 1;
        // A full cycle is 240 ticks: pause 32, shake 36, rise 64, hover 32, shake 36, drop 8 and
        // settle 32. Each phase loads the timer of the next one, so the two must be changed
        // together.
        switch (d.phase) {
            case 0:
                if (done) {
                    d.timer = 36;
                    d.phase = 1;
                }
                break;
            case 1:
                d.height = (((uint32_t(n) & ~0xBu) == 4) || (t >= 23 && t <= 28)) ? 0x8000 : 0;
                if (done) {
                    d.vz = 0x8000;
                    d.timer = 64;
                    d.phase = 2;
                }
                break;
            case 2:
                // n runs from 63 to 0 here, so the height climbs from 0x8000 to exactly 0x200000,
                // the level that the hover and the upper shake expect.
                d.height = int32_t(0x200000 - 0x8000 * n);
                if (done) {
                    d.timer = 32;
                    d.phase = 3;
                }
                break;
            case 3:
                if (done) {
                    d.timer = 36;
                    d.phase = 4;
                }
                break;
            case 4:
                d.height = (((uint32_t(n) & ~0xBu) == 4) || (t >= 23 && t <= 28)) ? 0x208000 : 0x200000;
                if (done) {
                    d.vz = -0x40000;
                    d.timer = 8;
                    d.phase = 5;
                }
                break;
            case 5:
                // Falls 0x40000 a tick: n = 7 gives 0x1C0000 and n = 0 gives the ground. landed is
                // set on that one tick.
                d.height = int32_t(0x40000 * n);
                if (done) {
                    *landed = 1;
                    d.vz = 0;
                    d.timer = 32;
                    d.phase = 6;
                }
                break;
            case 6:
                d.height = (n >= 0 && n <= 31 && (n & 4) != 0) ? 0x8000 : 0;
                if (done) {
                    d.timer = 32;
                    d.phase = 0;
                }
                break;
            default:
                flight();
                break;
        }
        return 1;
    }
    const uint32_t L = program_round(d.variant), B = program_end(d.variant), p = d.phase;
    if (p > B + 1) return 0;
    if (p == B + 1) {
        flight();
        return 1;
    }
    // The program end is a resting phase. The running program steps around it, because its last
    // phase goes back to 0.
    if (p == B) return 1;
    const uint32_t step = p % L, round = p / L;
    const bool small = d.variant <= 5;
    // Three shakes share this code: on the ground before the rise, at the top before the drop, and
    // on the ground after it. They count up from 0 to 36, while pauses, travel and drop count
    // down, so the phase before a shake has to leave the timer at 0.
    if (step == 1 || step == L - 3 || step == L - 1) {
        d.height = (shake(t) ? 0x8000 : 0) + (step == L - 3 ? 0x200000 : 0);
        d.timer = t + 1;
        if (t + 1 >= 36) {
            if (step == 1) {
                d.phase = uint8_t(p + 1);
                d.timer = 0;
                d.vz = 0x8000;
            } else if (step == L - 3) {
                d.phase = uint8_t(p + 1);
                d.vz = -0x40000;
                d.timer = 8;
            } else {
                d.phase = uint8_t(p + 1 == B ? 0 : p + 1);
                // Loads the pause at the start of the next round: 48 ticks for variants 4 and 5,
                // 16 for the others.
                d.timer = small ? 48 : 16;
            }
        }
        return 1;
    }
    if (step == 2) {
        d.timer = t + 1;
        d.height = int32_t(0x8000 * (t + 1));
        if (t + 1 > 63) {
            d.phase = uint8_t(p + 1);
            // Counts as travel time for variants 4 and 5, which move next, and as a pause for the
            // rest, whose travel comes one phase later.
            d.timer = small ? 48 : 16;
        }
        return 1;
    }
    if (step == (small ? 3u : 4u)) {
        d.timer = uint32_t(n);
        bool along_y = false, subtract = false;
        switch (d.variant) {
            case 4:
            case 5:
            case 7:
            case 8:
                // Rounds 0 and 1 go out and back along x, rounds 2 and 3 out and back along y.
                // Added and subtracted rounds are equal in number in each branch of this switch,
                // so a whole program brings the block back without drift.
                along_y = round > 1;
                subtract = (round & 1) != 0;
                break;
            case 6:
            case 9:
                along_y = round > 3;
                // Two rounds forward and two back along x, then one out and one back along y. A
                // round moves 48 ticks, which at 0x20000 a tick makes 0x600000.
                subtract = along_y ? round == 5 : round > 1;
                break;
            default:
                // Variant 10 goes two rounds out and two back, variant 11 three and three, both
                // along x.
                subtract = round >= (d.variant == 10 ? 2u : 3u);
                break;
        }
        if (along_y) d.y += subtract ? -d.step_y : d.step_y;
        else d.x += subtract ? -d.step_x : d.step_x;
        if (n < 1) {
            d.phase = uint8_t(p + 1);
            d.timer = small ? 64 : d.variant <= 9 ? 32
                               : d.variant == 10  ? 24
                                                  : 16;
        }
        return 1;
    }
    if (step == L - 2) {
        d.timer = uint32_t(n);
        d.height = int32_t(0x40000 * n);
        if (n < 1) {
            *landed = 1;
            d.vz = 0;
            d.timer = 0;
            d.phase = uint8_t(p + 1);
        }
        return 1;
    }
    d.timer = uint32_t(n);
    if (n < 1) {
        d.phase = uint8_t(p + 1);
        // Step 3 of the longer round leads into travel and hands it 48 ticks. The other pauses
        // lead into a shake, which counts up and needs 0.
        d.timer = (step == 3 && !small) ? 48 : 0;
    }
    return 1;
}

int orvane_cannonball_advance(orvane_cannonball* r) {
    if (r == nullptr || r->state > 5 || r->timer > 999 || r->art > 6) return 0;
    orvane_cannonball& c = *r;
    // A timer that has run out moves the record to the next state, and 0xFFFFFFFF stands in until
    // that state sets its own timer below. State 5 goes round to 0, which loads the wait of 64.
    if (c.timer != 0) {
        --c.timer;
    } else {
        const bool wrap = c.state == 5;
        c.state = wrap ? 0 : c.state + 1;
        c.timer = wrap ? 0 : 0xFFFFFFFFu;
    }
    auto flight = [&c]() {
        // The scale shrinks by 24 a tick and stops at 256: it starts at 1024 and gets there on the
        // 32nd step.
        const uint16_t s = uint16_t((c.scale > 280 ? c.scale : 280) - 24);
        c.scale = c.scale_copy = s;
        c.height += c.vz;
        // The drop from 0x280000 gains 2048 a tick, so after k steps it has fallen 1024 * k * (k +
        // 1). That first passes the start height at k = 51, where the height is set to 0 and the
        // burst is made due on the next tick.
        if (c.height <= 0) {
            c.height = 0;
            c.state = 4;
            c.timer = 1;
        }
    };
    switch (c.state) {
        case 0:
            c.state = 1;
            c.timer = 64;
            c.burst = 4;
            c.flags = uint8_t(c.flags & ~3);
            break;
        case 1: break;
        case 2:
            c.state = 3;
            c.timer = 999;
            c.art = 0;
            c.flags |= 3;
            c.height = 0x280000;
            c.vz = -2048;
            c.scale = c.scale_copy = 1024;
            // The first flight step belongs to the tick that fires the ball, so timer 999 pairs
            // with one step flown. cannonball_valid counts on this.
            flight();
            break;
        case 3:
            c.vz -= 2048;
            flight();
            break;
        case 4:
            c.state = 5;
            c.timer = 31;
            c.scale = c.scale_copy = 256;
            c.flags = uint8_t(c.flags & ~ACTIVE);
            [[fallthrough]];
        default: {
            const uint32_t t = c.timer;
            if (t >= 28 && t <= 31) {
                c.art = 1;
                c.burst = 20;
            } else if (t >= 24 && t <= 27) c.art = 2;
            else if (t >= 20 && t <= 23) c.art = 3;
            else if (t >= 14 && t <= 19) c.art = 4;
            else if (t >= 8 && t <= 13) c.art = 5;
            else c.art = 6;
            break;
        }
    }
    return 1;
}

int orvane_fantel_advance(orvane_fantel* r, const int32_t* rule) {
    if (r == nullptr || rule == nullptr) return 0;
    orvane_fantel& f = *r;
    if (f.state == 16) f.state = 17;
    if (f.state == 17) {
        // The height uses the angle before it is raised by 1024. One tick is 16 table entries, so
        // a full hover takes 64 ticks.
        f.height = rule[(f.angle % 0x10000) / 64] * 3 + f.base_height;
        f.angle += 1024;
        return 1;
    }
    if (f.state == 240) f.facing = -256;
    return knock_out(f.state, f.flags, f.height, f.vz) ? 1 : 0;
}

int thundercloud_step(orvane_thundercloud* r, uint8_t levels[2]) {
    if (r == nullptr || levels == nullptr) return 0;
    orvane_thundercloud& c = *r;
    if (c.variant > 3 || c.look > 7 || c.counter > 241 || levels[0] > 8 || levels[1] > 8) return 0;
    const uint8_t base = c.variant >= 2 ? 4 : 0;
    switch (c.state) {
        case 1:
            if (c.timer > 32) return 0;
            // Returns early during the start delay so that the counter below stays at 0. The tick
            // that finds 0 leaves 0xFFFFFFFF behind, which thundercloud_valid expects in state 16.
            if (c.timer-- != 0) return 1;
            c.state = 16;
            break;
        case 16:
            c.state = 17;
            c.timer = 1;
            c.strike = uint8_t(c.strike & ~2);
            c.look = base;
            break;
        case 17: {
            const uint32_t t = c.timer;
            if (t > 241) return 0;
            if (t == 0) {
                c.strike = uint8_t(c.strike & ~2);
                c.look = base;
            }
            if (t == 60 || t == 94 || t == 158 || t == 166) c.look = base | 1;
            if (t == 64 || t == 98 || t == 162 || t == 170) c.look = base;
            if (t == 226) c.look = base | 2;
            // Bit 2 of strike stays set from here until the timer wraps to 0, eight ticks later.
            if (t == 234) {
                c.look = base | 3;
                c.strike |= 2;
            }
            c.timer = t == 241 ? 0 : t + 1;
            break;
        }
        default:
            return 0;
    }
    // Even variants drive the shared levels, variant 0 the first and variant 2 the second; odd
    // clouds leave them alone. The counter starts one tick before the timer and so stays one ahead
    // of it.
    if ((c.variant & 1) == 0) {
        const uint32_t n = c.counter;
        uint8_t& level = levels[c.variant >> 1];
        if (n == 0 || n == 170) level = 1;
        static constexpr uint32_t marks[7] = {178, 186, 194, 202, 210, 218, 222};
        // The level goes from 1 up to 8 as the counter passes the marks: 178 gives 2, 186 gives 3,
        // and 222 gives 8. It drops back to 1 when the counter is 0 again.
        for (uint8_t k = 0; k < 7; ++k)
            if (n == marks[k]) level = uint8_t(k + 2);
        c.counter = n >= 241 ? 0 : n + 1;
    }
    return 1;
}

int falling_star_step(orvane_falling_star* r) {
    if (r == nullptr) return 0;
    orvane_falling_star& s = *r;
    if (s.variant > 5 || s.state > 5 || s.art > 4 || s.timer < 0 || s.timer > 64 ||
        s.period != star_period(s.variant) || s.throw_offset != star_throw(s.variant))
        return 0;
    if (s.timer != 0) {
        --s.timer;
    } else {
        const bool wrap = s.state == 5;
        s.state = uint8_t(wrap ? 0 : s.state + 1);
        s.timer = int16_t(wrap ? 0 : -1);
    }
    const int32_t v = s.throw_offset;
    switch (s.state) {
        case 0:
            s.flags = uint8_t(s.flags & ~3);
            s.state = 1;
            s.timer = int16_t(s.period);
            break;
        case 1: break;
        case 2:
            s.art = 0;
            s.flags |= 3;
            s.timer = 64;
            s.scale = 960;
            s.state = 3;
            // The throw starts off to one side and high up, and the following ticks curve it in
            // towards home_x.
            s.x = s.home_x + v;
            s.height = 0x400000;
            break;
        case 3: {
            s.scale = uint16_t(s.scale < 321 ? 256 : s.scale - 64);
            s.spin = uint16_t(s.spin + (v < 0 ? 1024 : -1024));
            // k counts the ticks flown. At k = 64 the square is 4096, so the sideways part cancels
            // v exactly and the height reaches 0: the star lands right on its home position.
            const int32_t k = 64 - s.timer;
            s.x = s.home_x + v - (v / 4096) * k * k;
            s.height = 0x400000 - 1024 * k * k;
            break;
        }
        case 4:
            s.scale = 256;
            s.bounce_x = -(v / 64);
            s.timer = 40;
            s.bounce_vz = 0x28000;
            s.spin = 0;
            s.state = 5;
            // The first bounce step shares this tick, so a stored timer of 40 already means one
            // step taken; falling_star_valid uses 41 minus the timer.
            [[fallthrough]];
        default: {
            s.x += s.bounce_x;
            const int32_t h = s.height + s.bounce_vz;
            // The bounce comes back to 0 on its 33rd step, and the clamp keeps the star on the
            // ground for the remaining ticks while it still slides along x.
            s.height = h > 0 ? h : 0;
            s.bounce_vz -= 0x2800;
            s.spin = uint16_t(s.spin + (v < 0 ? 768 : -768));
            const int16_t t = s.timer;
            s.art = uint8_t(t < 4 ? 4 : t < 8 ? 1
                                    : t < 12  ? 3
                                    : t < 16  ? 2
                                    : t < 20  ? 1
                                              : 0);
            break;
        }
    }
    return 1;
}

// ---- validators ----

int hop_height(int32_t height) {
    // The heights of the jump started with 0x20000 in orvane_mouse_advance, each the last one plus
    // a speed that is 0x4000 lower. Changing that speed or its loss per tick means changing this
    // list.
    static constexpr int32_t arc[9] = {0, 0x20000, 0x3C000, 0x54000, 0x68000, 0x78000, 0x84000, 0x8C000, 0x90000};
    for (int32_t h : arc)
        if (h == height) return 1;
    return 0;
}

int32_t gull_base_height(const int32_t* rule, uint32_t step, uint32_t timer) {
    // The mask limits the index to 1008 and keeps it a multiple of 16.
    return rule[(64 * step + 16 * timer) & 0x3F0] * 20;
}

int mouse_valid(const orvane_mouse* r, const orvane_mouse* placed, const int32_t* rule) {
    if (r == nullptr || placed == nullptr || rule == nullptr || !same_placement(*r, *placed) ||
        r->variant != placed->variant)
        return 0;
    const orvane_mouse& m = *r;
    if (m.flags != 0 && m.flags != 1 && m.flags != 3) return 0;
    if (m.body_scale != ((m.flags & ACTIVE) ? 256 : -256)) return 0;
    if (m.art > 1 || m.direction > 1 || m.frame > 9 || m.airborne > 1 || m.peek > 1) return 0;
    if (m.variant == 0x8001) {
        if (m.x != placed->x || m.y != placed->y || !hop_height(m.height)) return 0;
        return m.airborne ? 1 : (m.height == 0 && m.clock <= 60 ? 1 : 0);
    }
    // A walking mouse moves at exactly 0x8000 along one axis, in either direction, with the other
    // speed at 0.
    const bool one_axis = (m.vx == 0) != (m.vy == 0) && (m.vx == 0x8000 || m.vx == -0x8000 || m.vy == 0x8000 ||
                                                         m.vy == -0x8000);
    if (!one_axis) return 0;
    if (m.flags == 3) return m.clock <= 620 && m.height == 0 ? 1 : 0;
    // 0xFFFF is the marker knock_hop leaves after the last step, and it must be handled before the
    // limit of 32 below.
    if (m.clock == 0xFFFF) return m.flags == 0 || m.flags == 1 ? 1 : 0;
    return m.clock <= 32 && m.height == hop_of(rule, m.clock) ? 1 : 0;
}

int gulpa_valid(const orvane_gulpa* r, const orvane_gulpa* placed) {
    if (r == nullptr || placed == nullptr || !same_placement(*r, *placed)) return 0;
    const orvane_gulpa& g = *r;
    if (g.scale != 224 || g.art > 4 || g.x != placed->x || g.y != placed->y) return 0;
    switch (g.state) {
        case 0:
        case 1:
        case 16:
            return g.knocked == 0 && g.knock_scale == 224 && g.step <= 5 && g.timer <= 6 ? 1 : 0;
        case 17: {
            // Longest timer and picture for each step of the attack, as set in
            // orvane_gulpa_advance. Step 0 comes from state 16.
            static constexpr uint32_t limits[5] = {3, 3, 6, 4, 2};
            static constexpr uint8_t arts[5] = {0, 1, 2, 4, 3};
            return g.step <= 4 && g.timer <= limits[g.step] && g.art == arts[g.step] ? 1 : 0;
        }
        case 240:
        case 241:
        case 243:
            if (g.state == 240) return 1;
            return g.knocked == 1 && g.knock_scale == 256 && knock_out_valid(g.state, g.flags, g.height, g.vz) ? 1 : 0;
        default:
            return 0;
    }
}

int seagull_valid(const orvane_seagull* r, const orvane_seagull* placed, const int32_t* rule) {
    if (r == nullptr || placed == nullptr || rule == nullptr || !same_placement(*r, *placed)) return 0;
    const orvane_seagull& g = *r;
    if (g.x != placed->x || g.y != placed->y || g.art > 2) return 0;
    if (g.state >= 240 && g.state <= 243)
        return g.state == 240 || (g.knocked == 1 && g.knock_scale == 256 &&
                                  knock_out_valid(g.state, g.flags, g.height, g.vz))
                   ? 1
                   : 0;
    if (g.state != 0 && g.state != 1 && g.state != 16 && g.state != 17) return 0;
    if (g.timer > 4 || g.step > 8 || (g.step == 8 && g.timer != 0)) return 0;
    if (g.wing_scale != 256 && g.wing_scale != 224) return 0;
    if (g.state == 17) return g.height == gull_base_height(rule, g.step, g.timer) ? 1 : 0;
    return g.height == 0 || g.height == gull_base_height(rule, g.step, g.timer) ? 1 : 0;
}

int lava_valid(const orvane_lava_bubble* r, const orvane_lava_bubble* placed, const int32_t* rule) {
    if (r == nullptr || placed == nullptr || rule == nullptr || !same_placement(*r, *placed)) return 0;
    const orvane_lava_bubble& b = *r;
    if (b.state > 6 || b.flags > 3 || b.descending > 1 || b.period != placed->period) return 0;
    if (b.state <= 3) {
        if (b.x != placed->x || b.y != placed->y) return 0;
        if (b.state == 3) return b.timer <= 63 && b.height == rule[8 * b.timer] * 48 ? 1 : 0;
        return 1;
    }
    if (b.vz < -0x50000 || b.vz > 0x2C000 || b.vz % 0x4000 != 0) return 0;
    // Flown k ticks along the velocity, the same k on both axes.
    const int64_t dx = int64_t{b.x} - placed->x, dy = int64_t{b.y} - placed->y;
    if (b.vx == 0 && dx != 0) return 0;
    if (b.vy == 0 && dy != 0) return 0;
    int64_t k = -1;
    // Each moving axis must give a whole number of ticks, and both the same one. With speeds 0x300
    // and 0x600, offsets of 0xF00 and 0x1E00 both give 5; a y offset of 0x1800 would give 4 and be
    // refused.
    if (b.vx != 0) {
        if (dx % b.vx != 0) return 0;
        k = dx / b.vx;
    }
    if (b.vy != 0) {
        if (dy % b.vy != 0 || (k >= 0 && dy / b.vy != k)) return 0;
        k = dy / b.vy;
    }
    return k >= -1 ? 1 : 0;
}

int dolmar_valid(const orvane_dolmar* r, const orvane_dolmar* placed) {
    if (r == nullptr || placed == nullptr || !same_placement(*r, *placed) || r->variant != placed->variant) return 0;
    const orvane_dolmar& d = *r;
    if (std::memcmp(d.reserved, placed->reserved, sizeof d.reserved) != 0) return 0;
    // The highest phase is the knocked one, the same value that knocked_phase tests for.
    const uint32_t last = d.variant <= 3 ? 7 : program_end(d.variant) + 1;
    if (d.phase > last) return 0;
    if (knocked_phase(d)) {
        return d.vz >= -0x50000 && d.vz <= 0x24000 && d.vz % 0x4000 == 0 && d.step_x % 384 == 0 &&
                       d.step_y % 384 == 0 && d.step_x >= -0xC00000 && d.step_x <= 0xC00000 &&
                       d.step_y >= -0xC00000 && d.step_y <= 0xC00000 && d.flags <= 3
                   ? 1
                   : 0;
    }
    // 0x208000 is the top level of 0x200000 plus the 0x8000 of a shake, and 100 covers the longest
    // start timer, which is 97.
    if (d.flags != 3 || d.timer > 100 || d.height < 0 || d.height > 0x208000) return 0;
    if (d.vz != 0 && d.vz != 0x8000 && d.vz != -0x40000) return 0;
    if (d.step_x != placed->step_x || d.step_y != placed->step_y) return 0;
    const int64_t dx = int64_t{d.x} - placed->x, dy = int64_t{d.y} - placed->y;
    return dx >= -0x2000000 && dx <= 0x2000000 && dy >= -0x2000000 && dy <= 0x2000000 ? 1 : 0;
}

int cannonball_valid(const orvane_cannonball* r, const orvane_cannonball* placed, uint8_t variant) {
    if (r == nullptr || placed == nullptr || variant > 3 || !same_placement(*r, *placed)) return 0;
    const orvane_cannonball& c = *r;
    if (c.x != placed->x || c.y != placed->y || c.art > 6 || c.scale != c.scale_copy) return 0;
    switch (c.state) {
        case 1:
            // The wait is 64 between shots, but variant 3 starts with 96, so the larger of the two
            // is the limit. The picture is 0 before the first shot and 6 after a burst.
            return c.timer <= (32u * variant > 64 ? 32u * variant : 64u) && (c.art == 0 || c.art == 6) ? 1 : 0;
        case 3: {
            if (c.timer > 999 || c.timer == 0) return 0;
            const int64_t k = 1000 - int64_t{c.timer};  // ticks flown
            const int64_t scale = 1024 - 24 * k > 256 ? 1024 - 24 * k : 256;
            // Closed form of adding up the speeds 2048, 4096 and so on for k ticks: k = 3 gives
            // 2048 * 6 = 12288.
            const int64_t fallen = 2048 * k * (k + 1) / 2;
            return c.vz == -2048 * k && c.vz % 2048 == 0 && c.height == 0x280000 - fallen && c.scale == scale ? 1 : 0;
        }
        case 4: return c.timer == 1 && c.height == 0 ? 1 : 0;
        case 5: return c.timer <= 31 && (c.burst == 4 || c.burst == 20) && c.scale == 256 ? 1 : 0;
        default: return 0;
    }
}

int fantel_valid(const orvane_fantel* r, const orvane_fantel* placed, const int32_t* rule) {
    if (r == nullptr || placed == nullptr || rule == nullptr || !same_placement(*r, *placed)) return 0;
    const orvane_fantel& f = *r;
    if (f.x != placed->x || f.y != placed->y || f.base_height != 0x80000 || f.bob_scale != 0x4000 ||
        f.angle % 1024 != 0)
        return 0;
    if (f.state >= 240 && f.state <= 243)
        return f.facing == -256 && (f.state == 240 || knock_out_valid(f.state, f.flags, f.height, f.vz)) ? 1 : 0;
    if (f.facing != 256 || f.flags != 3) return 0;
    // A fantel not yet advanced has height 0. This has to be treated apart from the hover, where
    // the height follows from the angle.
    if (f.state == 16) return f.angle == 0 && f.height == 0 ? 1 : 0;
    if (f.state != 17) return 0;
    // The stored angle is one tick ahead of the height, so 1024 is taken off before the table is
    // read.
    return f.height == rule[((f.angle - 1024) % 0x10000) / 64] * 3 + 0x80000 ? 1 : 0;
}

int falling_star_same(const orvane_falling_star* a, const orvane_falling_star* b) {
    // Compares the raw bytes, so padding counts as well. A difference is not an error in
    // falling_star_valid, which then goes on to check the fields.
    return a != nullptr && b != nullptr && std::memcmp(a, b, sizeof *a) == 0 ? 1 : 0;
}

int falling_star_valid(const orvane_falling_star* r, const orvane_falling_star* placed) {
    if (r == nullptr || placed == nullptr) return 0;
    if (falling_star_same(r, placed)) return 1;
    const orvane_falling_star& s = *r;
    if (s.y != placed->y || s.home_x != placed->home_x || s.variant != placed->variant ||
        s.throw_offset != placed->throw_offset || s.period != placed->period || !same_placement(s, *placed) ||
        s.art > 4)
        return 0;
    const int32_t v = s.throw_offset;
    // States 0, 2 and 4 are passed through within a single advance, which leaves 1, 3 and 5 to be
    // found in a stored record.
    switch (s.state) {
        case 1: {
            const int64_t dx = int64_t{s.x} - s.home_x;
            return s.timer >= 0 && s.timer <= int16_t(s.period) && s.height == 0 && (s.flags & 3) == 0 &&
                           dx >= -int64_t{0x280000} && dx <= 0x280000
                       ? 1
                       : 0;
        }
        case 3: {
            if (s.timer < 0 || s.timer > 64 || (s.flags & 3) != 3) return 0;
            const int32_t k = 64 - s.timer;
            return s.x == s.home_x + v - (v / 4096) * k * k && s.height == 0x400000 - 1024 * k * k ? 1 : 0;
        }
        case 5: {
            if (s.timer < 0 || s.timer > 40 || s.scale != 256) return 0;
            const int32_t k = 41 - s.timer;  // bounce steps taken
            return s.bounce_x == -(v / 64) && s.x == s.home_x + s.bounce_x * k &&
                           s.bounce_vz == 0x28000 - 0x2800 * k && s.height >= 0 && s.height <= 0x160000
                       ? 1
                       : 0;
        }
        default:
            return 0;
    }
}

int thundercloud_valid(const orvane_thundercloud* r, const orvane_thundercloud* placed) {
    if (r == nullptr || placed == nullptr) return 0;
    const orvane_thundercloud& c = *r;
    if (c.x != placed->x || c.y != placed->y || c.variant != placed->variant || !same_placement(c, *placed) ||
        c.size != 0x40000)
        return 0;
    const bool even = (c.variant & 1) == 0;
    const uint8_t base = c.variant >= 2 ? 4 : 0;
    switch (c.state) {
        case 1: return c.timer <= 32 && c.counter == 0 && c.strike == 1 && c.look == 4 ? 1 : 0;
        // State 16 is reached on the tick that ends the delay, so an even cloud has already
        // counted once while its look is still the 4 from the initialiser.
        case 16: return c.timer == 0xFFFFFFFFu && c.counter == (even ? 1u : 0u) && c.strike == 1 && c.look == 4 ? 1 : 0;
        case 17: {
            if (c.timer > 241) return 0;
            const uint32_t expect = even ? (c.timer == 241 ? 0 : c.timer + 1) : 0;
            // The look was set by the tick before, when the timer was one lower, so the flash is
            // worked out from that value. At timer 235 the tick before was 234, which gives flash
            // 3 and the strike bit; at timer 0 it was 241, so both still hold.
            const uint32_t before = c.timer == 0 ? 241 : c.timer - 1;
            const uint8_t flash = c.timer == 1 ? 0 : cloud_flash(before);
            const uint8_t strike = flash == 3 ? 3 : 1;
            return c.counter == expect && c.strike == strike && c.look == (base | flash) ? 1 : 0;
        }
        default: return 0;
    }
}

// ---- course props ----

int common_prop_motion_zero(const orvane_course_prop* p) {
    return p != nullptr && others_zero(*p, B_NONE, true) ? 1 : 0;
}

int teepee_motion_zero(const orvane_course_prop* p) {
    return p != nullptr && teepee_fields_zero(*p) ? 1 : 0;
}

int pier_valid(const orvane_course_prop* p, const orvane_course_prop* placed, const int32_t* rule) {
    if (p == nullptr || placed == nullptr || rule == nullptr || !prop_placement_same(*p, *placed) ||
        p->x_q16 != placed->x_q16 || p->y_q16 != placed->y_q16 || !others_zero(*p, B_GHOST, false))
        return 0;
    if (p->ghost_phase % 1024 != 0) return 0;
    // As with the fantel, the phase has already moved on by 1024, so it is taken back first; the
    // 16-bit cast makes phase 0 read the last step of the wave.
    const int32_t hover = 0x80000 + 3 * rule[((uint16_t(p->ghost_phase - 1024)) >> 6) % 1024];
    switch (p->state) {
        case 0:
        case 5:
            return p->height_q16 == 0x80000 || p->height_q16 == hover ? 1 : 0;
        case 6:
        case 8:
            // Leaving: it rises at 0xC0000 a tick, slowed by 0x4000 a tick, until it falls out of sight.
            return p->ghost_vertical_speed >= -0x400000 && p->ghost_vertical_speed <= 0xC0000 &&
                           p->ghost_vertical_speed % 0x4000 == 0
                       ? 1
                       : 0;
        default: return 0;
    }
}

int zebbin_patrol_valid(const orvane_course_prop* p, const orvane_course_prop* placed, const int32_t* rule) {
    if (p == nullptr || placed == nullptr || rule == nullptr || p->state > 4) return 0;
    // Two 128-tick flights each way at most 0x8000 a tick, speed changed by 2048 a tick.
    const int64_t dx = int64_t{p->x_q16} - placed->x_q16;
    if (dx < -0x800000 || dx > 0x800000 || p->fly_speed < -0x8000 || p->fly_speed > 0x8000 ||
        p->fly_speed % 2048 != 0 || p->flying > 1 || p->fly_reverse > 1 || p->timer > 128 || p->fly_phase % 1024 != 0)
        return 0;
    // Facing is checked in flight, where it must be one of two opposite quarter turns of a 0x10000
    // circle.
    if (p->flying && p->fly_facing != 0x4000 && p->fly_facing != 0xC000) return 0;
    const int32_t bob = 0xC0000 + 3 * rule[(uint16_t(p->fly_phase) >> 6) % 1024];
    return p->height_q16 == 0 || p->height_q16 == bob ? 1 : 0;
}

int zebbin_patrol_match(const orvane_course_prop* p, const orvane_course_prop* placed, const int32_t* rule) {
    // Replays on a copy, so the prop under test is not moved. Up to four steps are tried, and the
    // first one that fits the patrol rules is enough.
    if (zebbin_patrol_valid(p, placed, rule)) return 1;
    // A state caught between two patrol segments is matched after replaying a few steps.
    orvane_course_prop copy = *p;
    for (int k = 0; k < 4; ++k) {
        if (!orvane_zebbin_advance(&copy, rule)) return 0;
        if (zebbin_patrol_valid(&copy, placed, rule)) return 1;
    }
    return 0;
}

int zebbin_valid(const orvane_course_prop* p, const orvane_course_prop* placed, const int32_t* rule) {
    if (p == nullptr || placed == nullptr || rule == nullptr || !prop_placement_same(*p, *placed) ||
        p->y_q16 != placed->y_q16 || !others_zero(*p, B_ZEBBIN, false))
        return 0;
    if (p->state <= 4) return zebbin_patrol_match(p, placed, rule);
    // These two states are accepted on the shared checks above alone; states 6 and 8 also have
    // their vertical speed bounded.
    if (p->state == 5 || p->state == 7) return 1;
    if (p->state == 6 || p->state == 8)
        return p->fly_vertical_speed >= -0x80000 && p->fly_vertical_speed <= 0x30000 ? 1 : 0;
    return 0;
}

int gearnot_valid(const orvane_course_prop* p, const orvane_course_prop* placed, const int32_t* rule) {
    if (p == nullptr || placed == nullptr || rule == nullptr || !prop_placement_same(*p, *placed) ||
        p->y_q16 != placed->y_q16 || !others_zero(*p, B_GEARNOT, false) || p->walk_speed != placed->walk_speed)
        return 0;
    if (p->state == 1) return prop_hop_valid(*p);
    if (p->state != 0 || p->patrol_cycle > 352) return 0;
    const int64_t dx = int64_t{p->x_q16} - placed->x_q16;
    // The patrol may stray at most 96 steps of 0x8000 from its placed x, which is 0x300000 either
    // way.
    return dx >= -96 * 0x8000 && dx <= 96 * 0x8000 ? 1 : 0;
}

int common_prop_valid(const orvane_course_prop* p, const orvane_course_prop* placed, const int32_t* rule) {
    if (p == nullptr || placed == nullptr || rule == nullptr || !prop_placement_same(*p, *placed) ||
        p->x_q16 != placed->x_q16 || p->y_q16 != placed->y_q16 || !others_zero(*p, B_NONE, true))
        return 0;
    // others_zero was told to ignore the toggle, so it is judged here: 0 or 1, and 1 just for
    // props with this code.
    if (p->sound_toggle > 1 || (p->sound_toggle != 0 && p->code != 0x860000)) return 0;
    if (p->state == 0) return p->timer == 0 ? 1 : 0;
    return prop_hop_valid(*p);
}

int rock_valid(const orvane_course_prop* p, const orvane_course_prop* placed, const int32_t* rule) {
    // A rock's scale follows its fall and splash; its placement is its home.
    if (p == nullptr || placed == nullptr || rule == nullptr || p->code != placed->code ||
        p->checkpoint != placed->checkpoint || p->order != placed->order || p->scale < 1 || p->scale > 1024 ||
        p->rock_home_x != placed->rock_home_x || p->rock_home_y != placed->rock_home_y ||
        p->rock_period != placed->rock_period || !others_zero(*p, B_ROCK, false))
        return 0;
    if (p->state > 11 || p->splash_frame > 4 || p->height_q16 < 0 || p->height_q16 > 0x300000) return 0;
    if (p->rock_vertical_speed < -0x30000 || p->rock_vertical_speed > 0x10000) return 0;
    const int64_t dx = int64_t{p->x_q16} - p->rock_home_x, dy = int64_t{p->y_q16} - p->rock_home_y;
    // A rock drifts in whole steps of 0x4000. It may go either way along x, but along y it stays
    // at its home or on the positive side.
    return dx % 0x4000 == 0 && dy % 0x4000 == 0 && dx >= -0x400000 && dx <= 0x400000 && dy >= 0 && dy <= 0x400000
               ? 1
               : 0;
}
