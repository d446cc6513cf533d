/*
 * Drives a red shell, and its nettik variant, through one state byte from item use until it is
 * gone. A single shell goes from attached to held, three at once wait and then orbit; a forward
 * release starts a flight, a backward one a trap that arms, triggers and chases. The shell
 * functions work on an owner view and return 0, 1 for bad arguments or 2 for a wrong state. The
 * roster functions build that view from a racer and run the same steps. Both sides share the
 * owner's throw lock, which a release sets and a later tick or contact clears.
 */
#include "gp2d/gp_red_shell.h"

#include "gp2d/gp_item_motion.h"
#include "gp2d/gp_item_pool.h"
#include "race2d/vector_effects.h"

using namespace gp_item_motion;

namespace {

// The numbering carries a rule: a single shell cannot be used while the racer's own one has a
// state below kArming, so kAttached and kHeld must stay the two lowest. kDestroyAsked puts the
// destruction off to the next tick, and kDestroyed is the fall that ends in kGone.
enum : uint8_t {
    kAttached = 1,
    kHeld = 2,
    kArming = 3,
    kNoTarget = 4,
    kTargeted = 5,
    kDestroyed = 6,
    kGone = 7,
    kArmed = 8,
    kTriggered = 9,
    kChasing = 10,
    kDestroyAsked = 11,
    kWaiting = 12,
    kOrbiting = 13,
};

constexpr uint32_t kRedHits = 3;  // word of item_counters_b
constexpr uint32_t kRedRoutine = 0x80474CC;
constexpr uint32_t kNettikRoutine = 0x8047630;

bool rules_ok(const orvane_red_shell_rules* r) { return orvane_red_shell_rules_valid(r) == 1; }

bool is_red_tag(uint16_t tag) { return tag == ORVANE_GP_RED_SHELL_TAG || tag == ORVANE_GP_NETTIK_SHELL_TAG; }

// Cycles through six frames, 0 to 5; from 5 it goes back to 0.
void next_frame(orvane_gp_red_shell& s) { s.frame = static_cast<uint8_t>(s.frame == 5 ? 0 : s.frame + 1); }

// Stops at zero, so the unsigned counter cannot wrap round to a long grace period.
void count_grace(orvane_gp_red_shell& s) {
    if (s.grace_ticks != 0) --s.grace_ticks;
}

// Starts the destruction fall and ends collisions by clearing both the draw flag and
// flight_collidable. The shell stays active, because the roster tick skips inactive shells and
// would not run the fall. The owner's throw lock is not touched here.
void destroy(orvane_gp_red_shell& s) {
    s.destruction_mark = 0x8000;
    s.destroyed_velocity_q16 = static_cast<int32_t>(s.rules->destruction_velocity_q16);
    s.draw_flags &= static_cast<uint16_t>(~ORVANE_GP_ACTOR_COLLIDABLE);
    s.flight_collidable = 0;
    s.state = kDestroyed;
}

// Ends the shell at once, with no destruction fall: it becomes inactive in the same tick, and the
// roster tick then passes it by. The throw lock goes too, since no later tick of this shell would
// clear it.
void fall_off(orvane_gp_red_shell_owner& o, orvane_gp_red_shell& s) {
    o.flags &= ~ORVANE_GP_RACER_THROW_LOCK;
    s.flight_collidable = 0;
    s.draw_flags &= static_cast<uint16_t>(~ORVANE_GP_ACTOR_COLLIDABLE);
    s.state = kGone;
    s.active = 0;
}

// Class 0 takes the 50 speed, class 1 the 100 speed and any other value the 150 speed; the callers
// have already refused classes above 2. The rule is cut to a byte, the width of the shell's speed.
uint8_t class_speed(const orvane_red_shell_rules& r, uint8_t engine_class) {
    const uint32_t v = engine_class == 0 ? r.flight_speed_50 : (engine_class == 1 ? r.flight_speed_100 : r.flight_speed_150);
    return static_cast<uint8_t>(v);
}

// Toward the speed by the rules' acceleration or deceleration; then the velocity, the frame,
// the tick counter and the move.
void advance_to_speed(orvane_gp_red_shell& s, const int32_t* sine, uint8_t target) {
    const orvane_red_shell_rules& r = *s.rules;
    // Both branches stop at the target instead of passing it. With an acceleration of 16, speed 50
    // and target 60 give 66, which becomes 60. The sum is 32 bits wide, so it does not wrap at 255
    // before the comparison.
    if (s.speed < target) {
        const uint32_t up = s.speed + r.acceleration;
        s.speed = static_cast<uint8_t>(up > target ? target : up);
    } else {
        // Signed, so a deceleration larger than the speed gives a negative number that is raised
        // to the target and does not wrap. With a deceleration of 10, speed 60 and target 52 give
        // 50, which becomes 52. A speed equal to the target also comes here and stays as it is.
        const int32_t down = static_cast<int32_t>(s.speed) - static_cast<int32_t>(r.deceleration);
        s.speed = static_cast<uint8_t>(down < target ? target : down);
    }
    // The velocity is worked out again from angle and speed on each call, so a caller has to turn
    // the shell first for the turn to count in this tick's move.
    s.velocity_x_q16 = velocity_x(sine, s.angle, s.speed);
    s.velocity_y_q16 = velocity_y(sine, s.angle, s.speed);
    // Tested before the counter goes up, so the first flight tick, at counter 0, already changes
    // the frame. Callers that compare tick_counter after this function see the raised value.
    if (s.tick_counter % 8 == 0) next_frame(s);
    ++s.tick_counter;
    s.x_q16 = add_q16(s.x_q16, s.velocity_x_q16);
    s.y_q16 = add_q16(s.y_q16, s.velocity_y_q16);
}

void limited_turn(orvane_gp_red_shell& s, uint16_t b) {
    // The 16-bit difference wraps, so a full turn is 65536 and values from 0x8000 up mean the
    // shorter way is downward. From 0x1000 toward 0x1700 the difference is 0x700 and the angle
    // snaps; toward 0x3000 it is 0x2000 and the angle becomes 0x1400; toward 0 it is 0xF000 and
    // the angle becomes 0x0C00.
    const uint16_t diff = static_cast<uint16_t>(b - s.angle);
    if (diff < 0x800 || diff > 0xF800)
        s.angle = b;
    else
        s.angle = static_cast<uint16_t>(diff < 0x8000 ? s.angle + 0x400 : s.angle - 0x400);
}

// Whole-pixel distance from the shell to a target, toward zero.
struct pixel_distance {
    int32_t dx;
    int32_t dy;
    // Squared in 64 bits: a distance can reach 65535 pixels on one axis, and the square of that
    // does not fit a signed 32-bit number.
    int64_t squared() const { return static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy; }
};
pixel_distance distance_to(const orvane_gp_red_shell& s, int32_t x, int32_t y) {
    // The subtraction is done in 64 bits because two Q16 positions of opposite sign can differ by
    // more than 32 bits hold. A difference of -98304, one and a half pixels, gives -1, and
    // anything under one pixel gives 0.
    return {static_cast<int32_t>((static_cast<int64_t>(x) - s.x_q16) / 65536),
            static_cast<int32_t>((static_cast<int64_t>(y) - s.y_q16) / 65536)};
}
// A square box with its edges included, not a circle. With r = 12 a distance of (12, -12) is
// inside and (13, 0) is outside.
bool within(const pixel_distance& d, int32_t r) { return d.dx >= -r && d.dx <= r && d.dy >= -r && d.dy <= r; }

// Both distances are cut to 16 bits, so the angle holds only while each lies between -32768 and
// 32767 pixels.
uint16_t aim_at(const pixel_distance& d) {
    return orvane_gp_red_shell_target_angle(static_cast<int16_t>(d.dx), static_cast<int16_t>(d.dy));
}

// Homes on the target: a limited turn while the homing delay runs, the target is airborne or
// far, else a snap onto it.
void home(orvane_gp_red_shell& s, const pixel_distance& d, int32_t target_z, int32_t near_limit) {
    const uint16_t b = aim_at(d);
    // Read before the countdown, so the tick that takes the delay from 1 to 0 still makes a
    // limited turn. The snap needs all three conditions at once: no delay, a target at height zero
    // and a distance inside the near_limit box.
    const bool delayed = s.homing_delay != 0;
    if (delayed) --s.homing_delay;
    if (delayed || target_z != 0 || !within(d, near_limit))
        limited_turn(s, b);
    else
        s.angle = b;
}

// Speed close to the target, 16 lower for a human target than for another one in each class. The
// class indexes the tables directly, so callers must have limited it to 0..2.
uint8_t close_speed(uint8_t engine_class, bool human) {
    static constexpr uint8_t kHuman[3] = {52, 60, 70};
    static constexpr uint8_t kOther[3] = {68, 76, 86};
    return human ? kHuman[engine_class] : kOther[engine_class];
}

// Finds the racer of rank 0, or -1 when there is none. The callers treat -1 differently: an armed
// nettik shell fails its tick, while a flying or chasing one keeps the target it had.
int first_leader(const orvane_gp_red_shell_target* targets, uint8_t count) {
    for (uint8_t i = 0; i < count; ++i)
        if (targets[i].rank == 0) return i;
    return -1;
}

bool flight_args_ok(const orvane_gp_red_shell& s, const orvane_gp_red_shell_flight* f,
                    const orvane_gp_red_shell_target* targets, const orvane_gp_red_shell_route* route) {
    // The rules come first because the ticks read them through the shell without another check.
    // The class limit protects the three-entry speed tables.
    if (!rules_ok(s.rules) || f == nullptr || targets == nullptr || route == nullptr || !sine_ok(f->sine, f->sine_count) ||
        f->engine_class > 2)
        return false;
    // A race route needs 2 to 127 points. Cells are read with seven bits and 127 stands for no
    // route cell, so 126 is the highest index a point can have. Battle may come without a route,
    // which is why route_flight checks the count again.
    if ((f->mode & ORVANE_GP_MODE_BATTLE) == 0 && (route->count < 2 || route->count > 127)) return false;
    return true;
}

// The raster value under the shell: updates the route floor; 127 off the raster. false on a
// failed query.
bool read_floor(const orvane_gp_item_track_context& t, orvane_gp_red_shell& s, uint8_t* value) {
    uint8_t cell = 0;
    const int raster = orvane_track_raster_query16(t.raster, s.x_q16 / 65536, s.y_q16 / 65536, &cell);
    // Being off the raster is not an error. The caller gets 127, and route_floor keeps the last
    // cell the shell was on.
    if (raster == ORVANE_TRACK_OUTSIDE_RASTER) {
        *value = 127;
        return true;
    }
    if (raster != ORVANE_TRACK_OK) return false;
    *value = static_cast<uint8_t>(cell & 0x7F);
    // The top bit is dropped from the stored cell, so 0x85 counts as cell 5. A cell of 127 leaves
    // the old route_floor in place, so the trap and route comparisons go on with the last real
    // cell.
    if (cell != 127) s.route_floor = *value;
    return true;
}

void floor_from_sample(const orvane_material_sample& sample, orvane_gp_red_shell& s) {
    // The same rule as in read_floor, for ticks that already have a material sample: without a
    // valid cell the old floor stays.
    if (sample.raster_cell_valid && sample.raster_cell != 127) s.route_floor = static_cast<uint8_t>(sample.raster_cell & 0x7F);
}

bool has_track(const orvane_gp_item_track_context& t) {
    // Kept apart from flight_args_ok because some states, such as a triggered shell or a plain
    // armed one, do not read the track and must run without it.
    return t.material != nullptr && t.raster != nullptr && t.grid != nullptr;
}

// The route flight: homing on a target close along the route, else along the route points.
// 0, 1, or 3 when the route budget ran out (the tick ends).
int route_flight(orvane_gp_red_shell& s, const orvane_gp_red_shell_flight& f, const orvane_gp_red_shell_target* targets,
                 uint8_t target_count, const orvane_gp_red_shell_route& route, uint8_t raster_value) {
    const orvane_gp_red_shell_target* target = nullptr;
    if (s.has_target) {
        // A nettik shell looks up the leader again on each tick, so it changes target when the
        // lead changes hands.
        if (s.nettik) {
            const int leader = first_leader(targets, target_count);
            if (leader >= 0) s.target = static_cast<uint8_t>(leader);
        }
        if (s.target >= target_count) return 1;
        target = &targets[s.target];
    }
    // Targeted shells, and nettik ones even without a target, pay for the route cells they cross.
    // The floor passed in is the shell's own, which read_floor has just updated, so the call only
    // counts the change. When the budget is gone the shell is already in kDestroyed and must not
    // move again this tick.
    if (s.state == kTargeted || (s.state == kNoTarget && s.nettik)) {
        uint8_t spent = 0;
        orvane_gp_red_shell_tick_target_route_floor(&s, s.route_floor, &spent);
        if (spent) {
            count_grace(s);
            return 3;
        }
    }
    if (target != nullptr) {
        const uint32_t m = s.route_floor;
        const uint32_t n = route.count;
        if (n == 0) return 1;  // a Battle arena without a route cannot say what is near
        const uint32_t t = target->track_cell;
        // Near means the same cell, one or two cells ahead, or one behind, wrapping at the end of
        // the route. With 10 points and the shell on cell 9 these are cells 9, 0, 1 and 8. The
        // case m == 0 is split off because m - 1 would wrap as an unsigned number.
        const bool near = t == m || t == (m + 1) % n || t == (m + 2) % n || t == (m == 0 ? n - 1 : m - 1);
        if (near) {
            const pixel_distance d = distance_to(s, target->x_q16, target->y_q16);
            // The border lies just under 20 pixels: 19 pixels give 361 and take the close step, 20
            // give 400 and take the far one. Both functions test the same limit themselves, so the
            // two places must change together or the call returns 2 and the tick fails.
            return d.squared() > 399 ? orvane_gp_red_shell_tick_forward_target_far_clear(&s, &f, target)
                                     : orvane_gp_red_shell_tick_forward_target_close_clear(&s, &f, target);
        }
    }
    orvane_gp_route_point point{};
    // Without a route cell under the shell there is no index to look up, so it steers for the
    // route's fallback point until it is back on the raster.
    if (raster_value == 127) {
        point = route.fallback;
    } else {
        if (raster_value >= route.count || route.points == nullptr) return 1;
        point = route.points[raster_value];
    }
    uint16_t heading = 0;
    if (orvane_driver_track_direction_source_angle(s.x_q16, s.y_q16, point.x, point.y, route.directions,
                                                   route.direction_count, &heading) != 0)
        return 1;
    // Route points are followed with limited turns as well, so the shell curves toward a new
    // heading instead of jumping to it. The turn has to come before advance_to_speed, which moves
    // along the new angle.
    limited_turn(s, heading);
    count_grace(s);
    s.draw_flags |= kDrawBoth;
    advance_to_speed(s, f.sine, class_speed(*s.rules, f.engine_class));
    return 0;
}

int battle_flight(orvane_gp_red_shell& s, const orvane_gp_red_shell_flight& f, const orvane_gp_red_shell_target* targets,
                  uint8_t target_count) {
    // The owner must be a valid index among the targets, since the search below leaves out exactly
    // that entry.
    if (target_count < 1 || target_count > 8 || f.owner >= target_count) return 1;
    if (s.has_target && s.target >= target_count) return 1;
    count_grace(s);
    if (s.has_target) {
        // Once a target is set, this path homes straight at it without using the route, and takes
        // the lower, human speed whatever the target is.
        const orvane_gp_red_shell_target& t = targets[s.target];
        home(s, distance_to(s, t.x_q16, t.y_q16), t.z_q16, 12);
        advance_to_speed(s, f.sine, close_speed(f.engine_class, true));
        return 0;
    }
    // Looks for a racer other than the thrower inside a box of 64 pixels either way. The loop does
    // not stop at a match, so the highest index in range is taken. Distances are measured before
    // the move, and homing begins with the next tick.
    int candidate = -1;
    for (uint8_t i = 0; i < target_count; ++i) {
        if (i == f.owner) continue;
        if (within(distance_to(s, targets[i].x_q16, targets[i].y_q16), 64)) candidate = i;
    }
    advance_to_speed(s, f.sine, class_speed(*s.rules, f.engine_class));
    if (candidate >= 0) {
        s.target = static_cast<uint8_t>(candidate);
        s.has_target = 1;
        s.state = kTargeted;
    }
    return 0;
}

// Shared by the held and the free collision once the shell is hit for real.
void destroy_on_contact(orvane_gp_red_shell_owner& o, orvane_gp_red_shell& s, uint16_t tag, bool held) {
    // The owner may throw again as soon as the shell is hit. A shell in hand or in orbit also
    // leaves the held count and clears the trailing code; a released one did both at its release.
    o.flags &= ~ORVANE_GP_RACER_THROW_LOCK;
    if (held) {
        if (o.held_shell_count > 0) --o.held_shell_count;
        o.trailing_code = 0;
    }
    destroy(s);
    const bool item = tag_kind(tag) == 8;
    if (item) s.contact_cue = 1;
    // Result 3 is the one the kart hit function goes on with; a hit by another item gives 4 and
    // also sets the contact cue.
    s.hit_result = item ? 4 : 3;
}

bool passes(const orvane_gp_red_shell& s, uint16_t tag, int32_t height) {
    // No contact takes place for kind 1, for an item box, or when either side is above the height
    // limit. It is enough that one of the two is too high.
    return tag_kind(tag) == 1 || tag == kItemBoxTag || height > kHighLimit || s.z_q16 > kHighLimit;
}

bool wants_backward(const orvane_gp_red_shell_owner& o) {
    // A CPU driven racer states the direction in intent bit 2, the others by holding down. The
    // release functions share this test, so a given owner state fits either the backward or the
    // forward release, not both.
    return cpu_driven(o.flags) ? (o.intent & 2) != 0 : (o.control_word & kDownHeld) != 0;
}

// The common start of the forward releases; the caller has checked state and buttons.
void launch_forward(orvane_gp_red_shell_owner& o, orvane_gp_red_shell& s, const int32_t* sine) {
    const orvane_red_shell_rules& r = *o.rules;
    // The shell takes over the owner's rule pointers, because its later ticks read the rules from
    // the shell and not from the owner.
    s.orbit_rules = o.orbit_rules;
    s.rules = o.rules;
    s.x_q16 = o.x_q16;
    s.y_q16 = o.y_q16;
    s.z_q16 = 0;
    s.grace_ticks = static_cast<uint16_t>(r.collision_grace_ticks);
    s.tick_counter = 0;
    // For a shell from a triple this field held its waiting delay, so the launch has to overwrite
    // it.
    s.bounce_budget = 1;
    s.route_budget = static_cast<uint8_t>(r.route_budget);
    s.flight_collidable = 1;
    s.last_route_floor = 0;
    s.homing_delay = 0;
    // Starts without a target. The targeted release fills in target, has_target and state after
    // this function, and its values would be lost if it did so before.
    s.target = ORVANE_GP_NO_TARGET;
    s.has_target = 0;
    s.angle = o.aim_angle;
    s.speed = launch_speed(o.speed_q16, static_cast<int32_t>(r.launch_speed_bonus), r.max_launch_speed);
    s.velocity_x_q16 = velocity_x(sine, s.angle, s.speed);
    s.velocity_y_q16 = velocity_y(sine, s.angle, s.speed);
    s.state = kNoTarget;
    s.release_sound = 123;
    // The test keeps the unsigned count from wrapping below zero. The lock set below is cleared
    // again by the flight after the rules' number of ticks, or earlier by a contact or a fall.
    if (o.held_shell_count > 0) --o.held_shell_count;
    o.trailing_code = 0;
    o.flags |= ORVANE_GP_RACER_THROW_LOCK;
}

int release_check(const orvane_gp_red_shell_owner* o, const orvane_gp_red_shell* s, const int32_t* sine,
                  uint64_t count) {
    if (o == nullptr || s == nullptr || !sine_ok(sine, count)) return 1;
    // A held shell leaves when the item button is no longer down, so a button still held is a
    // normal 2 and not an error. State and button are tested before the rules, so a waiting shell
    // reports 2 even when the owner has no valid rules.
    if (s->state != kHeld || (o->control_word & kItemHeld) != 0) return 2;
    if (!rules_ok(o->rules)) return 1;
    return 0;
}

orvane_gp_red_shell_owner view_of(const orvane_gp_racer& r) {
    // The view is a copy, so changes a step makes to it reach the racer only when it is written
    // back.
    orvane_gp_red_shell_owner o{};
    fill_owner_view(r, o);
    o.orbit_rules = r.orbit_rules;
    o.rules = r.red_rules;
    o.speed_q16 = r.speed_q16;
    o.rank_slot = r.rank_slot;
    return o;
}

void write_back(const orvane_gp_red_shell_owner& o, orvane_gp_racer& r) { write_back_view(o, r); }

using red_at = actor_at<orvane_gp_red_shell>;

bool find(orvane_gp_race_roster* roster, uint32_t index, red_at* out) {
    return find_actor(roster, index, orvane_gp_red_actor_owner, orvane_gp_red_actor_mutable, out);
}

template <class Op>
int with_owner(orvane_gp_race_roster* roster, uint32_t index, Op op) {
    return with_owner_view(roster, index, orvane_gp_red_actor_owner, orvane_gp_red_actor_mutable, view_of, op);
}

// Releases through the roster: a shell orbiting the kart goes as if held, always forward, and
// the racer's own intent bits stay.
template <class Release>
int roster_release(orvane_gp_race_roster* roster, uint32_t index, uint16_t rank_slot_seen, Release release) {
    red_at at;
    if (!find(roster, index, &at)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_red_shell& s = *at.actor;
    orvane_gp_red_shell_owner view = view_of(*at.owner);
    view.rank_slot = rank_slot_seen;
    const bool orbiting = s.state == kOrbiting;
    // The release functions accept only kHeld with the item button up, but an orbiting shell is
    // fired by a button press. The view therefore loses the item, down and backward bits and the
    // shell poses as held; the racer itself is not changed yet.
    if (orbiting) {
        view.control_word &= static_cast<uint16_t>(~(kDownHeld | kItemHeld));
        view.intent &= ~2u;
        s.state = kHeld;
    }
    const int status = release(&view, &s);
    if (status != 0) {
        // A refused release must put the orbit state back, or the shell would carry on as a held
        // one.
        if (orbiting) s.state = kOrbiting;
        return roster_status(status);
    }
    s.orbiting = 0;
    // Puts the racer's real intent back into the view before the write back, since the backward
    // bit was cleared only to force a forward throw.
    if (orbiting) view.intent = at.owner->held_shell_state;
    write_back(view, *at.owner);
    return ORVANE_GP_ROSTER_OK;
}

void build_targets(const orvane_gp_race_roster* roster, orvane_gp_red_shell_target out[ORVANE_GP_RACERS],
                   uint8_t* count) {
    *count = static_cast<uint8_t>(orvane_gp_roster_count(roster));
    for (uint32_t i = 0; i < *count; ++i) {
        const orvane_gp_racer& r = roster->racers[i];
        // The rank is half the rank slot, so slots 0 and 1 both give rank 0 and slots 6 and 7 give
        // rank 3. The order follows the roster, which lets a target number serve as a racer index.
        out[i] = {r.position_x_q16, r.position_y_q16, r.position_z_q16, r.flags,
                  r.protection_timer, r.track_cell, static_cast<uint8_t>(r.rank_slot / 2)};
    }
}

// Fires an orbiting shell forward when its owner presses the item button.
int fire_from_orbit(orvane_gp_race_roster* roster, uint32_t index, orvane_gp_racer& owner, const int32_t* sine,
                    uint64_t count) {
    // Needs a fresh press, not just a held button. The throw lock refuses the next orbiting shell
    // until the last one has let it go, so one press does not empty the orbit. Not firing is a
    // normal result.
    if ((owner.control_word & kItemPressed) == 0 ||
        (owner.flags & (ORVANE_GP_RACER_BOMB_WENT_OFF | ORVANE_GP_RACER_THROW_LOCK)) != 0)
        return ORVANE_GP_ROSTER_OK;
    const int status = owner.rank_slot > 1
                           ? orvane_gp_race_roster_release_red_shell_forward_target(roster, index, sine, count)
                           : orvane_gp_race_roster_release_red_shell_forward_leader(roster, index, sine, count);
    // In Battle a racer that is not local has its press used up by the shot. Bit 0 of
    // held_shell_state is set as well, the bit that makes a CPU racer keep a held shell.
    if (status == ORVANE_GP_ROSTER_OK && (roster->mode & ORVANE_GP_MODE_BATTLE) != 0 && !owner.local_player) {
        owner.control_word &= static_cast<uint16_t>(~kItemPressed);
        owner.held_shell_state |= 1;
    }
    return status;
}

}  // namespace

int orvane_gp_red_shell_use(orvane_gp_red_shell_owner* owner, orvane_gp_item_slot* slot, orvane_gp_red_shell* out,
                            const int32_t* sine, uint64_t count) {
    if (owner == nullptr || slot == nullptr || out == nullptr || !sine_ok(sine, count)) return 1;
    const uint16_t code = slot->item;
    if (code != ORVANE_GP_ITEM_RED_SHELL && code != ORVANE_GP_ITEM_NETTIK_SHELL) return 2;
    orvane_gp_item_use_step step{};
    const uint32_t routine = code == ORVANE_GP_ITEM_RED_SHELL ? kRedRoutine : kNettikRoutine;
    // The item code must lead to the routine that belongs to it in the dispatch step. A mismatch
    // counts as an item this function cannot use.
    if (orvane_gp_item_use_dispatch(code, &step) != 1 || step.first_routine != routine) return 2;
    if (!may_throw(owner->flags, owner->control_word, owner->held_shell_count)) return 2;
    if (!rules_ok(owner->rules)) return 1;
    // The shell is built in a local only after all checks have passed, so a refused use leaves the
    // owner, the slot and the output as they were.
    orvane_gp_red_shell s{};
    s.orbit_rules = owner->orbit_rules;
    s.rules = owner->rules;
    s.nettik = code == ORVANE_GP_ITEM_NETTIK_SHELL ? 1 : 0;
    // Relies on the nettik tag being the number right after the red one. If the two tags were
    // moved apart, is_red_tag would refuse the shell and its flight would not run.
    s.body_tag = static_cast<uint16_t>(ORVANE_GP_RED_SHELL_TAG + s.nettik);
    s.target = ORVANE_GP_NO_TARGET;
    s.state = kAttached;
    s.active = 1;
    place_held(sine, *owner, owner->holding_angle, s);
    *out = s;
    owner->flags &= ~ORVANE_GP_RACER_THROW_LOCK;
    owner->held_shell_count = 1;
    clear_slot_hand(*slot);
    return 0;
}

int orvane_gp_red_shell_use_triple(orvane_gp_red_shell_owner* owner, orvane_gp_item_slot* slot,
                                   const uint8_t delays[3], orvane_gp_red_shell out[3], const int32_t* sine,
                                   uint64_t count) {
    if (owner == nullptr || slot == nullptr || delays == nullptr || out == nullptr || !sine_ok(sine, count) ||
        !orvane_shell_orbit_rules_valid(owner->orbit_rules))
        return 1;
    if (slot->item != ORVANE_GP_ITEM_TRIPLE_RED) return 2;
    if (!may_throw(owner->flags, owner->control_word, owner->held_shell_count)) return 2;
    if (!rules_ok(owner->rules)) return 1;
    // All arguments are checked before the loop, so either three shells are written or none. They
    // differ at the start in their delay, kept in bounce_budget while they wait. The held count is
    // set to three to match, as each release or contact takes one off.
    for (int n = 0; n < 3; ++n) {
        orvane_gp_red_shell s{};
        s.orbit_rules = owner->orbit_rules;
        s.rules = owner->rules;
        s.body_tag = ORVANE_GP_RED_SHELL_TAG;
        s.target = ORVANE_GP_NO_TARGET;
        s.state = kWaiting;
        s.active = 1;
        s.bounce_budget = delays[n];
        s.orbiting = 1;
        place_in_orbit(*owner, sine, count, s);
        out[n] = s;
    }
    owner->flags &= ~ORVANE_GP_RACER_THROW_LOCK;
    owner->held_shell_count = 3;
    clear_slot_hand(*slot);
    return 0;
}

int orvane_gp_red_shell_tick_attached(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                      const int32_t* sine, uint64_t count) {
    if (owner == nullptr || shell == nullptr || !sine_ok(sine, count) || !rules_ok(shell->rules)) return 1;
    if (shell->state != kAttached) return 2;
    place_held(sine, *owner, owner->holding_angle, *shell);
    shell->draw_flags |= kDrawBoth;
    // The counter starts again here so that the CPU hold time is measured from the first held
    // tick. The trailing code records which kind of shell the owner drags, until a release or
    // contact clears it.
    shell->tick_counter = 0;
    owner->trailing_code = shell->nettik ? ORVANE_GP_ITEM_NETTIK_SHELL : ORVANE_GP_ITEM_RED_SHELL;
    shell->state = kHeld;
    return 0;
}

int orvane_gp_red_shell_tick_held_active(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                         const int32_t* sine, uint64_t count) {
    if (owner == nullptr || shell == nullptr || !sine_ok(sine, count) || !rules_ok(shell->rules)) return 1;
    if (shell->state != kHeld || owner->steering_response_status > 15) return 2;
    uint16_t angle = owner->holding_angle;
    // For steering states 5 to 8 and 13 the shell is placed by the reversed facing instead of the
    // holding angle. Flipping the top bit is half a turn: 0x2000 becomes 0xA000.
    switch (owner->steering_response_status) {
        case 5:
        case 6:
        case 7:
        case 8:
        case 13: angle = static_cast<uint16_t>(owner->facing ^ 0x8000); break;
        default: break;
    }
    place_held(sine, *owner, angle, *shell);
    if (shell->tick_counter % 8 == 0) next_frame(*shell);
    ++shell->tick_counter;
    set_draw_bits(owner->hop_mode, owner->z_q16, shell->draw_flags);
    // When the hold time is over, the CPU's hold bit is dropped. The shell is not released here;
    // the roster function sees the missing bit and releases it in the same tick.
    if (cpu_driven(owner->flags) && shell->tick_counter >= shell->rules->cpu_hold_ticks) owner->intent &= ~1u;
    return 0;
}

int orvane_gp_red_shell_tick_orbit(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                   const int32_t* sine, uint64_t count) {
    if (owner == nullptr || shell == nullptr || !sine_ok(sine, count) || !rules_ok(shell->rules) ||
        !orvane_shell_orbit_rules_valid(shell->orbit_rules))
        return 1;
    // The two states are handed to the shared orbit step as its waiting and its orbiting state;
    // when it declines the shell, the result is the usual 2.
    return orbit_step(*owner, *shell, sine, count, kWaiting, kOrbiting) ? 0 : 2;
}

int orvane_gp_red_shell_release_backward(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                         const int32_t* sine, uint64_t count) {
    const int checked = release_check(owner, shell, sine, count);
    if (checked != 0) return checked;
    if (!wants_backward(*owner)) return 2;
    orvane_gp_red_shell& s = *shell;
    const orvane_red_shell_rules& r = *owner->rules;
    s.orbit_rules = owner->orbit_rules;
    s.rules = owner->rules;
    // Adding half a turn to the aim angle puts the shell behind the kart.
    place_behind(sine, static_cast<uint16_t>(owner->aim_angle + 0x8000), owner->x_q16, owner->y_q16, &s.x_q16,
                 &s.y_q16);
    // A placeholder while the velocity is zero; the real angle is set when the trap locks on to
    // its target.
    s.angle = 0x8000;
    s.z_q16 = 0;
    s.velocity_x_q16 = s.velocity_y_q16 = 0;
    s.grace_ticks = static_cast<uint16_t>(r.collision_grace_ticks);
    s.tick_counter = 0;
    s.bounce_budget = 1;
    s.route_budget = static_cast<uint8_t>(r.route_budget);
    s.last_route_floor = 0;
    s.homing_delay = 0;
    s.flight_collidable = 1;
    // From here the trap tick takes over. The shell can be hit at once, but it looks for no target
    // until the arming time has passed.
    s.state = kArming;
    s.release_sound = 134;
    if (owner->held_shell_count > 0) --owner->held_shell_count;
    owner->trailing_code = 0;
    owner->flags |= ORVANE_GP_RACER_THROW_LOCK;
    return 0;
}

int orvane_gp_red_shell_release_forward_leader(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                               const int32_t* sine, uint64_t count) {
    const int checked = release_check(owner, shell, sine, count);
    if (checked != 0) return checked;
    // Slots 0 and 1 are the leader, who has nobody ahead to aim at. All others must use the
    // targeted release, so the two functions divide the ranks between them without overlap.
    if (wants_backward(*owner) || owner->rank_slot > 1) return 2;
    launch_forward(*owner, *shell, sine);
    return 0;
}

int orvane_gp_red_shell_release_forward_target(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                               uint8_t target, const int32_t* sine, uint64_t count) {
    const int checked = release_check(owner, shell, sine, count);
    if (checked != 0) return checked;
    if (wants_backward(*owner) || owner->rank_slot <= 1 || target > 7) return 2;
    launch_forward(*owner, *shell, sine);
    // Set after the launch, which clears the target and leaves the state at kNoTarget. Targets
    // above 7 were refused before anything changed.
    shell->target = target;
    shell->has_target = 1;
    shell->state = kTargeted;
    return 0;
}

int orvane_gp_red_shell_tick_target_route_floor(orvane_gp_red_shell* shell, uint8_t route_floor, uint8_t* destroyed) {
    if (shell == nullptr || destroyed == nullptr || !rules_ok(shell->rules)) return 1;
    orvane_gp_red_shell& s = *shell;
    if (!(s.state == kTargeted || (s.state == kNoTarget && s.nettik))) return 2;
    *destroyed = 0;
    s.route_floor = route_floor;
    // The budget pays for changes of cell, not for ticks. With a budget of 2 the shell enters cell
    // 5 and has 1 left, stays there for nothing, then enters cell 6, reaches 0 and is destroyed.
    // last_route_floor starts at 0, so a shell released on cell 0 does not pay for it.
    if (route_floor != s.last_route_floor) {
        s.last_route_floor = route_floor;
        if (s.route_budget > 0) --s.route_budget;
    }
    if (s.route_budget == 0) {
        destroy(s);
        *destroyed = 1;
    }
    return 0;
}

int orvane_gp_red_shell_tick_forward_no_target_clear(orvane_gp_red_shell* shell,
                                                     const orvane_gp_red_shell_flight* flight) {
    if (shell == nullptr || flight == nullptr || !rules_ok(shell->rules) || !sine_ok(flight->sine, flight->sine_count) ||
        flight->engine_class > 2)
        return 1;
    // No turn is made, so the shell keeps the angle it was launched with apart from what the
    // terrain does to it.
    count_grace(*shell);
    shell->draw_flags |= kDrawBoth;
    advance_to_speed(*shell, flight->sine, class_speed(*shell->rules, flight->engine_class));
    return 0;
}

int orvane_gp_red_shell_tick_forward_target_far_clear(orvane_gp_red_shell* shell,
                                                      const orvane_gp_red_shell_flight* flight,
                                                      const orvane_gp_red_shell_target* target) {
    if (shell == nullptr || flight == nullptr || target == nullptr || !rules_ok(shell->rules) ||
        !sine_ok(flight->sine, flight->sine_count) || flight->engine_class > 2)
        return 1;
    orvane_gp_red_shell& s = *shell;
    const pixel_distance d = distance_to(s, target->x_q16, target->y_q16);
    if (s.state != kTargeted || !s.has_target || d.squared() <= 399) return 2;
    const uint16_t b = aim_at(d);
    // The delay has no effect on the turn here, which is limited in any case. It still has to run
    // down, because the close step will not snap while it lasts.
    if (s.homing_delay != 0) --s.homing_delay;
    limited_turn(s, b);
    count_grace(s);
    s.draw_flags |= kDrawBoth;
    advance_to_speed(s, flight->sine, class_speed(*s.rules, flight->engine_class));
    return 0;
}

int orvane_gp_red_shell_tick_forward_target_close_clear(orvane_gp_red_shell* shell,
                                                        const orvane_gp_red_shell_flight* flight,
                                                        const orvane_gp_red_shell_target* target) {
    if (shell == nullptr || flight == nullptr || target == nullptr || !rules_ok(shell->rules) ||
        !sine_ok(flight->sine, flight->sine_count) || flight->engine_class > 2)
        return 1;
    orvane_gp_red_shell& s = *shell;
    const pixel_distance d = distance_to(s, target->x_q16, target->y_q16);
    if (s.state != kTargeted || !s.has_target || d.squared() > 399) return 2;
    // Close speed and snapping use different limits. At (15, 0) the squared distance is 225, so
    // the shell takes the close speed, but it lies outside the 12 pixel box and still turns by
    // limited steps.
    home(s, d, target->z_q16, 12);
    count_grace(s);
    s.draw_flags |= kDrawBoth;
    advance_to_speed(s, flight->sine, close_speed(flight->engine_class, (target->flags & ORVANE_GP_RACER_HUMAN) != 0));
    return 0;
}

int orvane_gp_red_shell_tick_forward(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                     const orvane_gp_red_shell_flight* flight, const orvane_gp_red_shell_target* targets,
                                     uint8_t target_count, const orvane_gp_red_shell_route* route) {
    if (owner == nullptr || shell == nullptr || !flight_args_ok(*shell, flight, targets, route)) return 1;
    orvane_gp_red_shell& s = *shell;
    if (!s.active || !is_red_tag(s.body_tag)) return 2;
    // Handled before the track is checked, so a shell that is due to be destroyed needs no track
    // to finish.
    if (s.state == kDestroyAsked) {
        owner->flags &= ~ORVANE_GP_RACER_THROW_LOCK;
        destroy(s);
        return 0;
    }
    if (s.state != kNoTarget && s.state != kTargeted) return 2;
    if (!has_track(flight->track)) return 1;
    // Saved before the move, because a nettik trail mark goes where the shell was at the start of
    // the tick.
    const int32_t start_x = s.x_q16;
    const int32_t start_y = s.y_q16;
    orvane_gp_item_body body = body_of(s);
    orvane_material_sample sample{};
    uint8_t spent = 0;
    if (orvane_gp_item_terrain_response(&flight->track, &body, &sample, &spent) != 0) return 1;
    uint8_t raster_value = 127;
    // Has to run before the flight step, which compares route_floor with the target's cell and
    // charges the route budget for a change.
    if (!read_floor(flight->track, s, &raster_value)) return 1;
    // Material bit 0x20 ends the flight here and now, ahead of any steering or movement.
    if ((s.material_flags & 0x20) != 0) {
        count_grace(s);
        fall_off(*owner, s);
        return 0;
    }
    s.draw_flags |= kDrawBoth;
    int status;
    // A plain shell in Battle homes by distance and a plain one without a target flies straight. A
    // nettik shell follows the route in both modes, even when it has no target.
    if (!s.nettik && (flight->mode & ORVANE_GP_MODE_BATTLE) != 0) {
        status = battle_flight(s, *flight, targets, target_count);
    } else if (!s.has_target && !s.nettik) {
        s.state = kNoTarget;
        status = orvane_gp_red_shell_tick_forward_no_target_clear(&s, flight);
    } else {
        status = route_flight(s, *flight, targets, target_count, *route, raster_value);
    }
    // Returning here also keeps the kDestroyed state: the lines below could put kDestroyAsked over
    // it and start the destruction a second time.
    if (status == 3) return 0;  // the route budget ran out
    if (status != 0) return 1;
    // The counter was raised by the move, so with a lock time of 10 the owner gets the throw back
    // on the tenth flight tick. The comparison is exact and matches on one tick, so the counter
    // must not be changed on the way.
    if (s.tick_counter == s.rules->release_lock_ticks) owner->flags &= ~ORVANE_GP_RACER_THROW_LOCK;
    if (s.nettik && s.tick_counter % 16 == 0) {
        s.trail_x_q16 = start_x;
        s.trail_y_q16 = start_y;
        s.trail_angle = s.angle;
        s.trail_speed = s.speed;
        s.trail_cue = 1;
    }
    // A spent body still makes this tick's move and is destroyed on the next one. Set last, so
    // that it wins over the state the flight step chose.
    if (spent) s.state = kDestroyAsked;
    return 0;
}

int orvane_gp_red_shell_tick_trap(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                  const orvane_gp_red_shell_flight* flight, const orvane_gp_red_shell_target* targets,
                                  uint8_t target_count, const orvane_gp_red_shell_route* route) {
    if (owner == nullptr || shell == nullptr || !flight_args_ok(*shell, flight, targets, route) || target_count < 1 ||
        target_count > 8)
        return 1;
    orvane_gp_red_shell& s = *shell;
    if (!s.active || !is_red_tag(s.body_tag)) return 2;
    const orvane_red_shell_rules& r = *s.rules;
    const uint8_t cls = flight->engine_class;
    // Runs the states a backward release goes through, in the order arming, armed, triggered,
    // chasing. It also finishes kDestroyAsked for flying shells, because the roster sends here
    // whatever is not in a flight state.
    switch (s.state) {
        case kArming: {
            if (!has_track(flight->track)) return 1;
            orvane_material_sample sample{};
            const int sampled = orvane_driver_material_sample(flight->track.material, flight->track.raster,
                                                              flight->track.grid, s.x_q16, s.y_q16, &sample);
            if (sampled != 0 && sampled != 2) return 1;
            count_grace(s);
            next_frame(s);
            ++s.tick_counter;
            // Needs bit 0x80 set and bit 0x10 clear: 0x80 and 0xA0 destroy the shell, 0x90 does
            // not. Tested before bit 0x20, so 0xA0 ends in a destruction and not in a fall.
            if ((sample.material & 0x90) == 0x80) {
                s.state = kDestroyAsked;
            } else if ((sample.material & 0x20) != 0) {
                fall_off(*owner, s);
            } else {
                s.draw_flags |= kDrawBoth;
                floor_from_sample(sample, s);
                // The lock time must not be longer than the arming time, because the counter goes
                // back to zero on arming. With equal times it still works, as this line runs
                // first.
                if (s.tick_counter == r.release_lock_ticks) owner->flags &= ~ORVANE_GP_RACER_THROW_LOCK;
                if (s.tick_counter == r.trap_arm_ticks) {
                    s.tick_counter = 0;
                    s.state = kArmed;
                }
            }
            return 0;
        }
        case kArmed: {
            // A plain trap lies still, so it needs neither track nor terrain. Its lifetime counts
            // from arming, and it is destroyed when that time is over.
            if (!s.nettik) {
                next_frame(s);
                ++s.tick_counter;
                if (s.tick_counter >= r.trap_lifetime_ticks) {
                    destroy(s);
                    return 0;
                }
                // A racer sets the trap off when it has no protection time left, is on the shell's
                // route cell and lies within a box of 32 pixels. The thrower is not left out. The
                // loop runs to the end, so of several racers in range the last one becomes the
                // target.
                for (uint8_t i = 0; i < target_count; ++i) {
                    const orvane_gp_red_shell_target& t = targets[i];
                    if (t.protection_timer != 0 || t.track_cell != s.route_floor) continue;
                    if (!within(distance_to(s, t.x_q16, t.y_q16), 32)) continue;
                    s.target = i;
                    s.has_target = 1;
                    s.tick_counter = 0;
                    s.state = kTriggered;
                    ++s.alert_cues;
                }
                return 0;
            }
            if (!has_track(flight->track)) return 1;
            const int leader = first_leader(targets, target_count);
            if (leader < 0) return 1;
            orvane_gp_item_body body = body_of(s);
            orvane_material_sample sample{};
            uint8_t spent = 0;
            if (orvane_gp_item_terrain_response(&flight->track, &body, &sample, &spent) != 0) return 1;
            floor_from_sample(sample, s);
            count_grace(s);
            // Stops a shell that a kart has pushed. That push sets a grace of 8, so if the terrain
            // does not interfere the shell makes seven moves, and on the eighth tick the count
            // reaches zero and the velocity is cleared before the move.
            if (s.grace_ticks == 0) s.velocity_x_q16 = s.velocity_y_q16 = 0;
            if ((s.material_flags & 0x20) != 0) {
                fall_off(*owner, s);
                return 0;
            }
            s.draw_flags |= kDrawBoth;
            next_frame(s);
            ++s.tick_counter;
            s.x_q16 = add_q16(s.x_q16, s.velocity_x_q16);
            s.y_q16 = add_q16(s.y_q16, s.velocity_y_q16);
            s.target = static_cast<uint8_t>(leader);
            s.has_target = 1;
            const orvane_gp_red_shell_target& t = targets[leader];
            // Unlike a plain trap, this one is triggered and not destroyed when its lifetime ends,
            // so it then goes after the leader wherever that racer is. Before that the leader has
            // to be unprotected, on the same cell and within 96 pixels either way.
            const bool trigger = s.tick_counter >= r.trap_lifetime_ticks ||
                                 (t.protection_timer == 0 && t.track_cell == s.route_floor &&
                                  within(distance_to(s, t.x_q16, t.y_q16), 96));
            if (trigger) {
                s.tick_counter = 0;
                s.state = kTriggered;
                ++s.alert_cues;
            }
            if (spent) s.state = kDestroyAsked;
            return 0;
        }
        case kTriggered: {
            if (s.target >= target_count) return 1;
            next_frame(s);
            ++s.tick_counter;
            // The shell waits in place and takes its aim at the end of the wait, so the target's
            // position at that moment counts and not the one that set it off. This one turn is a
            // full snap; the chase then turns by the homing rules.
            if (s.tick_counter == r.trap_lock_ticks) {
                const orvane_gp_red_shell_target& t = targets[s.target];
                s.angle = aim_at(distance_to(s, t.x_q16, t.y_q16));
                s.tick_counter = 0;
                static constexpr uint8_t kChase[3] = {64, 72, 82};
                s.speed = kChase[cls];
                s.state = kChasing;
            }
            return 0;
        }
        case kChasing: {
            if (!has_track(flight->track)) return 1;
            // As in flight, a nettik shell moves on to a new leader and keeps the old target if
            // none is found.
            if (s.nettik) {
                const int leader = first_leader(targets, target_count);
                if (leader >= 0) s.target = static_cast<uint8_t>(leader);
            }
            if (s.target >= target_count) return 1;
            orvane_gp_item_body body = body_of(s);
            orvane_material_sample sample{};
            uint8_t spent = 0;
            if (orvane_gp_item_terrain_response(&flight->track, &body, &sample, &spent) != 0) return 1;
            floor_from_sample(sample, s);
            count_grace(s);
            if ((s.material_flags & 0x20) != 0) {
                fall_off(*owner, s);
                return 0;
            }
            s.draw_flags |= kDrawBoth;
            const orvane_gp_red_shell_target& t = targets[s.target];
            const pixel_distance d = distance_to(s, t.x_q16, t.y_q16);
            home(s, d, t.z_q16, 12);
            uint8_t speed = class_speed(r, cls);
            if (d.squared() <= 399) {
                // Gives the same speeds as close_speed: a human target in class 0 gives 60 - 8 =
                // 52, another one in class 2 gives 76 + 10 = 86. A change to one of the two places
                // has to be made in the other.
                int32_t near = (t.flags & ORVANE_GP_RACER_HUMAN) != 0 ? 60 : 76;
                if (cls == 0) near -= 8;
                if (cls == 2) near += 10;
                speed = static_cast<uint8_t>(near);
            }
            advance_to_speed(s, flight->sine, speed);
            if (spent) s.state = kDestroyAsked;
            return 0;
        }
        case kDestroyAsked:
            owner->flags &= ~ORVANE_GP_RACER_THROW_LOCK;
            destroy(s);
            return 0;
        default:
            return 2;
    }
}

int orvane_gp_red_shell_collide_held(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell, uint16_t tag,
                                     int32_t height, uint8_t owner_flag) {
    if (owner == nullptr || shell == nullptr || !rules_ok(shell->rules)) return 1;
    if (shell->state != kOrbiting && shell->state != kHeld) return 2;
    // The shell's own carrier does not set it off, or it would be destroyed by the kart it hangs
    // on. Result 1 means that nothing was hit.
    if (passes(*shell, tag, height) || (tag_kind(tag) == 2 && owner_flag != 0)) {
        shell->hit_result = 1;
        return 0;
    }
    destroy_on_contact(*owner, *shell, tag, true);
    return 0;
}

int orvane_gp_red_shell_collide(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell, uint16_t tag,
                                int32_t height, uint8_t owner_flag) {
    if (owner == nullptr || shell == nullptr || !rules_ok(shell->rules)) return 1;
    // This flag is set by both releases and cleared by a destruction or a fall, so a shell that is
    // ending cannot hit a second time.
    if (!shell->flight_collidable) return 2;
    if (passes(*shell, tag, height)) {
        shell->hit_result = 1;
        return 0;
    }
    // The thrower's own kart does not destroy a free shell. Result 2 keeps this apart from a plain
    // miss, which gives 1.
    if (tag_kind(tag) == 2 && owner_flag != 0) {
        shell->target = ORVANE_GP_NO_TARGET;
        shell->hit_result = 2;
        return 0;
    }
    destroy_on_contact(*owner, *shell, tag, false);
    return 0;
}

int orvane_gp_nettik_shell_collide(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell, uint16_t tag,
                                   int32_t height, uint8_t owner_flag, uint8_t kart_rank, uint16_t kart_star_timer) {
    if (owner == nullptr || shell == nullptr || !rules_ok(shell->rules)) return 1;
    orvane_gp_red_shell& s = *shell;
    // A nettik shell in hand or flying without a target behaves like a plain one, so the shared
    // collision decides.
    if (!s.nettik || s.state == kHeld || (s.state == kNoTarget && !s.has_target))
        return orvane_gp_red_shell_collide(owner, shell, tag, height, owner_flag);
    if (!s.active || !s.flight_collidable) return 2;
    if (passes(s, tag, height)) {
        s.hit_result = 1;
        return 0;
    }
    const bool kart = tag_kind(tag) == 2;
    // Touching its own thrower turns the shell into a plain one without a target. The body tag
    // stays as it was, which does no harm to the flight, as that accepts both tags.
    if (kart && owner_flag != 0) {
        s.nettik = 0;
        s.target = ORVANE_GP_NO_TARGET;
        s.has_target = 0;
        s.state = kNoTarget;
        s.hit_result = 2;
        return 0;
    }
    // Karts behind the leader do not stop the shell. The leader, or a kart with a running star
    // timer, falls through to the shared collision and destroys it.
    if (kart && kart_rank != 0 && kart_star_timer == 0) {
        s.hit_result = 1;  // it spins the kart and flies on
        return 0;
    }
    return orvane_gp_red_shell_collide(owner, shell, tag, height, owner_flag);
}

int orvane_gp_red_shell_take_contact_audio(orvane_gp_red_shell* shell, uint8_t owner_finished, uint16_t volume,
                                           orvane_gp_item_cue* out) {
    if (shell == nullptr || out == nullptr) return 1;
    return take_contact_cue(*shell, owner_finished, volume, out);
}

int orvane_gp_red_shell_tick_destroying(orvane_gp_red_shell* shell) {
    if (shell == nullptr || !rules_ok(shell->rules)) return 1;
    orvane_gp_red_shell& s = *shell;
    if (s.state != kDestroyed) return 2;
    // Uses the velocity that destroy stored and hands over kGone as the state for the end of the
    // fall.
    fall_step(s, s.destroyed_velocity_q16, s.rules->destruction_gravity_q16, kGone);
    return 0;
}

int orvane_gp_race_roster_use_red_shell(orvane_gp_race_roster* roster, uint8_t racer, const int32_t* sine,
                                        uint64_t count) {
    if (roster == nullptr || racer >= orvane_gp_roster_count(roster)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    // View and slot are copies. They go back to the racer at the end, so a refused use costs
    // neither the item nor the held count.
    orvane_gp_red_shell_owner view = view_of(r);
    orvane_gp_item_slot slot = r.item_slot;
    if (r.item_slot.item == ORVANE_GP_ITEM_TRIPLE_RED) {
        if (roster->orbit_delays[6] == 0) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
        orvane_gp_red_shell made[3];
        const int status = orvane_gp_red_shell_use_triple(&view, &slot, &roster->orbit_delays[3], made, sine, count);
        if (status != 0) return roster_status(status);
        // The racer has one place for a red shell, so the three pass through it in turn. The pool
        // has to take over the shell already there before the next is written, or that one would
        // be lost. The last of the three stays with the racer. Rising stamps keep the order in
        // which they were made.
        for (const orvane_gp_red_shell& s : made) {
            orvane_gp_item_pool_reserve(roster);
            orvane_gp_item_pool_retain_red(roster, racer);
            r.held_red_shell = s;
            r.held_red_shell.stamp = ++roster->item_counters[ORVANE_GP_COUNTER_ITEM_SEQUENCE];
        }
        ++roster->item_counters[ORVANE_GP_COUNTER_TRIPLE_REDS];
    } else {
        // A shell still attached or held blocks a new one. One in a later state is handed to the
        // pool before its place is used again.
        if (r.held_red_shell.active && r.held_red_shell.state < kArming) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
        orvane_gp_red_shell made{};
        const int status = orvane_gp_red_shell_use(&view, &slot, &made, sine, count);
        if (status != 0) return roster_status(status);
        orvane_gp_item_pool_reserve(roster);
        orvane_gp_item_pool_retain_red(roster, racer);
        r.held_red_shell = made;
        r.held_red_shell.stamp = ++roster->item_counters[ORVANE_GP_COUNTER_ITEM_SEQUENCE];
    }
    r.item_slot = slot;
    write_back(view, r);
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_tick_red_shell_attached(orvane_gp_race_roster* roster, uint32_t index, const int32_t* sine,
                                                  uint64_t count) {
    return with_owner(roster, index, [&](orvane_gp_red_shell_owner* o, orvane_gp_red_shell* s) {
        return orvane_gp_red_shell_tick_attached(o, s, sine, count);
    });
}

int orvane_gp_race_roster_tick_red_shell_held_active(orvane_gp_race_roster* roster, uint32_t index,
                                                     const int32_t* sine, uint64_t count) {
    const int held = with_owner(roster, index, [&](orvane_gp_red_shell_owner* o, orvane_gp_red_shell* s) {
        return orvane_gp_red_shell_tick_held_active(o, s, sine, count);
    });
    if (held != ORVANE_GP_ROSTER_OK) return held;
    // Looked up again so that the test below sees what the held step did, such as a CPU hold bit
    // that has just been dropped. The index was found a moment ago, so the result needs no check.
    red_at at;
    find(roster, index, &at);
    const orvane_gp_racer& o = *at.owner;
    const bool cpu = cpu_driven(o.flags);
    if ((o.control_word & kItemHeld) != 0 || (cpu && (o.held_shell_state & 1) != 0)) return ORVANE_GP_ROSTER_OK;
    const bool backward = cpu ? (o.held_shell_state & 2) != 0 : (o.control_word & kDownHeld) != 0;
    if (backward) return orvane_gp_race_roster_release_red_shell_backward(roster, index, sine, count);
    if (o.rank_slot > 1) return orvane_gp_race_roster_release_red_shell_forward_target(roster, index, sine, count);
    return orvane_gp_race_roster_release_red_shell_forward_leader(roster, index, sine, count);
}

int orvane_gp_race_roster_release_red_shell_backward(orvane_gp_race_roster* roster, uint32_t index,
                                                     const int32_t* sine, uint64_t count) {
    red_at at;
    if (!find(roster, index, &at)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    return roster_release(roster, index, at.owner->rank_slot, [&](orvane_gp_red_shell_owner* o, orvane_gp_red_shell* s) {
        return orvane_gp_red_shell_release_backward(o, s, sine, count);
    });
}

int orvane_gp_race_roster_release_red_shell_forward_leader(orvane_gp_race_roster* roster, uint32_t index,
                                                           const int32_t* sine, uint64_t count) {
    red_at at;
    if (!find(roster, index, &at)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    // In Battle every forward shell leaves without a target, whatever the thrower's rank.
    const uint16_t rank_slot = (roster->mode & ORVANE_GP_MODE_BATTLE) != 0 ? 0 : at.owner->rank_slot;
    return roster_release(roster, index, rank_slot, [&](orvane_gp_red_shell_owner* o, orvane_gp_red_shell* s) {
        return orvane_gp_red_shell_release_forward_leader(o, s, sine, count);
    });
}

int orvane_gp_race_roster_release_red_shell_forward_target(orvane_gp_race_roster* roster, uint32_t index,
                                                           const int32_t* sine, uint64_t count) {
    red_at at;
    if (!find(roster, index, &at)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    // Battle has no target by rank, so this release turns into the targetless one.
    if ((roster->mode & ORVANE_GP_MODE_BATTLE) != 0)
        return orvane_gp_race_roster_release_red_shell_forward_leader(roster, index, sine, count);
    const uint16_t rank_slot = at.owner->rank_slot;
    if (rank_slot <= 1) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    // The target is the racer one place ahead, or the leader for a nettik shell. Slot 6 is rank 3,
    // so rank 2 is wanted. Slots 0 and 1 were refused above, so the subtraction cannot go below
    // zero.
    const uint32_t wanted = at.actor->nettik ? 0u : rank_slot / 2u - 1u;
    int target = -1;
    for (uint32_t i = 0; i < ORVANE_GP_RACERS; ++i) {
        if (roster->racers[i].rank_slot / 2u == wanted) {
            target = static_cast<int>(i);
            break;
        }
    }
    if (target < 0) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    return roster_release(roster, index, rank_slot, [&](orvane_gp_red_shell_owner* o, orvane_gp_red_shell* s) {
        return orvane_gp_red_shell_release_forward_target(o, s, static_cast<uint8_t>(target), sine, count);
    });
}

int orvane_gp_race_roster_tick_red_shell_actor(orvane_gp_race_roster* roster, uint32_t index,
                                               const orvane_gp_red_shell_flight* flight,
                                               const orvane_gp_red_shell_route* route) {
    red_at at;
    if (!find(roster, index, &at) || flight == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_red_shell& s = *at.actor;
    if (!s.active) return ORVANE_GP_ROSTER_OK;
    switch (s.state) {
        case kAttached:
            return orvane_gp_race_roster_tick_red_shell_attached(roster, index, flight->sine, flight->sine_count);
        case kHeld:
            return orvane_gp_race_roster_tick_red_shell_held_active(roster, index, flight->sine, flight->sine_count);
        case kDestroyed:
            return orvane_gp_race_roster_tick_red_shell_destroying(roster, index);
        case kWaiting:
        case kOrbiting: {
            // Remembered from before the step, so a shell that starts to orbit in this tick cannot
            // also be fired in it.
            const uint8_t before = s.state;
            const int status = with_owner(roster, index, [&](orvane_gp_red_shell_owner* o, orvane_gp_red_shell* sh) {
                return orvane_gp_red_shell_tick_orbit(o, sh, flight->sine, flight->sine_count);
            });
            if (status != ORVANE_GP_ROSTER_OK || before != kOrbiting) return status;
            return fire_from_orbit(roster, index, *at.owner, flight->sine, flight->sine_count);
        }
        default: {
            orvane_gp_red_shell_target targets[ORVANE_GP_RACERS];
            uint8_t count = 0;
            build_targets(roster, targets, &count);
            // A copy, because owner and mode come from the roster here and replace whatever the
            // caller put in these two fields.
            orvane_gp_red_shell_flight own = *flight;
            own.owner = at.owner_index;
            own.mode = roster->mode;
            return with_owner(roster, index, [&](orvane_gp_red_shell_owner* o, orvane_gp_red_shell* sh) {
                return sh->state == kNoTarget || sh->state == kTargeted
                           ? orvane_gp_red_shell_tick_forward(o, sh, &own, targets, count, route)
                           : orvane_gp_red_shell_tick_trap(o, sh, &own, targets, count, route);
            });
        }
    }
}

int orvane_gp_race_roster_tick_red_shell_destroying(orvane_gp_race_roster* roster, uint32_t index) {
    return with_owner(roster, index, [&](orvane_gp_red_shell_owner*, orvane_gp_red_shell* s) {
        return orvane_gp_red_shell_tick_destroying(s);
    });
}

int orvane_gp_race_roster_collide_red_shell(orvane_gp_race_roster* roster, uint32_t index, uint16_t tag,
                                            int32_t height, uint8_t owner_flag) {
    return with_owner(roster, index, [&](orvane_gp_red_shell_owner* o, orvane_gp_red_shell* s) {
        return s->state == kOrbiting || s->state == kHeld ? orvane_gp_red_shell_collide_held(o, s, tag, height, owner_flag)
                                                          : orvane_gp_red_shell_collide(o, s, tag, height, owner_flag);
    });
}

int orvane_gp_race_roster_resolve_red_shell_kart_hit(orvane_gp_race_roster* roster, uint32_t index, uint8_t racer,
                                                     int32_t hit_kind, uint8_t strike, const int32_t* sine,
                                                     uint64_t count) {
    red_at at;
    if (!find(roster, index, &at) || racer >= orvane_gp_roster_count(roster) || !sine_ok(sine, count))
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& victim = roster->racers[racer];
    // A protected racer is not hit at all: the shell is not even tested against it and stays as it
    // is.
    if (victim.protection_timer != 0) return ORVANE_GP_ROSTER_OK;
    orvane_gp_red_shell& s = *at.actor;
    const uint16_t tag = kart_tag(victim);
    const bool nettik = s.nettik != 0;
    int status;
    if (!nettik || s.state == kHeld) {
        status = orvane_gp_race_roster_collide_red_shell(roster, index, tag, victim.position_z_q16, 0);
        if (status != ORVANE_GP_ROSTER_OK) return status;
    } else {
        orvane_gp_red_shell_owner view = view_of(*at.owner);
        if (orvane_gp_nettik_shell_collide(&view, &s, tag, victim.position_z_q16, 0,
                                           static_cast<uint8_t>(victim.rank_slot / 2), victim.star_timer) != 0)
            return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
        write_back(view, *at.owner);
    }
    // Result 3 is a real hit. A nettik shell also goes on with result 1, but the same result is
    // given when one side passes too high, so both heights are tested again to tell the two apart.
    const bool goes_on = s.hit_result == 3 || (nettik && s.hit_result == 1 && s.z_q16 <= kHighLimit &&
                                               victim.position_z_q16 < kHighLimit + 1);
    if (!goes_on) return ORVANE_GP_ROSTER_OK;
    if (nettik) {
        // The kart drives the shell on with its own motion, but with at least half a pixel per
        // tick. A component of 300 gives 38400, and 256 or less gives 0x8000, which equals 256 *
        // 128. The grace count of 8 limits how long an armed shell slides.
        s.velocity_x_q16 = victim.motion_component_x > 256 ? victim.motion_component_x * 128 : 0x8000;
        s.velocity_y_q16 = victim.motion_component_y > 256 ? victim.motion_component_y * 128 : 0x8000;
        s.grace_ticks = 8;
    }
    // With wall contact the shell keeps its own result, but the kart is not resolved as a victim.
    if (s.wall_contact != 0) return ORVANE_GP_ROSTER_OK;
    const int resolved = orvane_gp_race_roster_resolve_shell_victim(roster, racer, s.x_q16, s.y_q16, s.z_q16, 0, s.speed,
                                                                    hit_kind, strike, sine, count);
    if (resolved != 0) return resolved;
    // Counts the hit only when the victim ended with result 1, not on any other outcome.
    if (victim.shell_hit_result == 1) ++roster->item_counters_b[kRedHits];
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_take_red_shell_hit_audio(orvane_gp_race_roster* roster, uint8_t racer, uint8_t finished,
                                                   uint16_t volume, orvane_gp_item_cue* out) {
    if (roster == nullptr || out == nullptr || racer >= orvane_gp_roster_count(roster))
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    const uint8_t result = r.shell_hit_result;
    if (result == 0) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    // Cleared before the checks for a finished racer and zero volume, so a hit that makes no sound
    // is used up and cannot be heard later. Result 2 selects cue 124, any other one 132.
    r.shell_hit_result = 0;
    if (finished || volume == 0) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    *out = {static_cast<uint16_t>(result == 2 ? 124 : 132), volume, 0, 4};
    return ORVANE_GP_ROSTER_OK;
}
