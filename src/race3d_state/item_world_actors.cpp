// Item actors in the resolve half: attachment to the owner's kart, deploying and orbiting,
// released items on the collision mesh with homing and gate progress, walking bombs and their
// explosions, the Fantel; then items meeting items and racers, the hit policy and racer pairs.
#include "race3d_state/item_world.h"

#include "course3d_physics/kart_contacts.h"
#include "race3d_state/course_tables.h"
#include "race3d_state/item_world_step.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace item_world {

namespace {

// Largest CPNT table item_checkpoint will scan. A course with more gates makes it return false,
// which move reports as a failed step.
constexpr uint32_t max_gates = 1024;

// Brings a product of two q30-scaled numbers back to that scale. The division truncates toward
// zero, so small negative products become 0, not -1, and the narrowing itself has no range check.
int32_t div30(int64_t v) { return static_cast<int32_t>(v / q30); }

// Asked before a 64-bit result is narrowed, so that a value outside 32 bits becomes a reported
// failure instead of a wrapped coordinate.
bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The codes for which move reports a SETTLED event when the item lands and comes to rest.
bool is_dropped(uint16_t code) { return code == ORVANE_GP_ITEM_BANANA || code == ORVANE_GP_ITEM_FAKE_BOX || code == ORVANE_GP_ITEM_WALKING_BOMB; }

// Right-hand side of the many "remove_actor(...) || event_failure(...)" returns: it runs when the
// removal or event could not be recorded, and the result of fail then becomes the caller's result.
bool event_failure(step& s, uint32_t slot) {
    return fail(s, full_or(s, 1), "invalid actor attachment/event state", slot);
}

// Turns an orbiting item by one tick's worth of the orbit rate. A banana is left alone because
// attach reads its angle field as a place in the trailing row, so advancing it would move the
// banana away from the kart.
void advance_orbit(const step& s, orvane_mesh_item_actor& a) {
    if (a.code == ORVANE_GP_ITEM_BANANA) return;
    // The 16-bit sum wraps, which is what closes the circle: 65000 plus a step of 1000 gives 464.
    a.angle = static_cast<uint16_t>(
        a.angle + static_cast<uint16_t>(orvane_fixed_3d_dt(static_cast<int32_t>(rule(s, ORVANE_MESH_ITEM_ORBIT_RATE)))));
}

// The gate the item crossed last along its move: the largest counting fraction, the lower gate
// on a tie.
bool item_checkpoint(orvane_mesh_item_actor& a, const orvane_course_3d* course, const orvane_fixed_3d_vec& start) {
    // A course without a CPNT table counts as having no gates: the loop does not run, the
    // checkpoint stays and the call succeeds.
    const orvane_course_3d_table_view* table = orvane_course_3d_table(course, orvane_course_3d_tag("CPNT"));
    const uint32_t gates = table != nullptr ? table->rows : 0;
    if (gates > max_gates) return false;
    // The segment runs from the position before the motion tick to the one after it, so this must
    // be called once the body has moved.
    const int32_t from[3] = {start.x, start.y, start.z};
    const int32_t to[3] = {a.body.position.x, a.body.position.y, a.body.position.z};
    bool found = false;
    int64_t best = 0;
    uint32_t best_gate = 0;
    for (uint32_t g = 0; g < gates; ++g) {
        orvane_course_3d_checkpoint_info gate{};
        if (!orvane_course_3d_checkpoint(course, g, &gate)) return false;
        int64_t fraction = 0;
        if (!orvane_mesh_racer_gate_crossing(&gate, from, to, &fraction)) continue;
        // Gates are visited in rising order, so the strict comparison is what leaves a tie with
        // the lower gate; >= would hand it to the higher one.
        if (!found || fraction > best) {
            found = true;
            best = fraction;
            best_gate = g;
        }
    }
    // A move that crosses nothing keeps the earlier gate. search and home compare this value with
    // the racers' checkpoints.
    if (found) a.checkpoint = best_gate;
    return true;
}

// Turns a motion result into a step failure. Running out of collision budget keeps its own status,
// and every other result passed here becomes FAILED. Phase 0 carries no fault record, so just the
// status name is reported.
bool motion_failure(step& s, uint32_t slot, int result, const orvane_mesh_item_motion_fault& f) {
    const uint32_t status = result == orvane_mesh_item_budget ? ORVANE_MESH_ITEMS_BUDGET : ORVANE_MESH_ITEMS_FAILED;
    if (f.phase == 0) return fail(s, status, orvane_mesh_item_motion_status_name(result), slot);
    // The text is built in the step's own buffer, not a local one, so the pointer given to fail
    // does not refer to this function's frame. snprintf cuts an overlong message to the buffer
    // size.
    std::snprintf(s.text, sizeof s.text,
                  "COLLISION_BUDGET %s%u p=%d,%d,%d v=%d,%d,%d r=%d tri=%u n=%d,%d,%d f=%llu rem=%d,%d,%d",
                  orvane_mesh_item_motion_fault_phase_name(f.phase), f.count, f.position.x, f.position.y,
                  f.position.z, f.velocity.x, f.velocity.y, f.velocity.z, f.radius,
                  static_cast<uint32_t>(f.triangle), f.normal.x, f.normal.y, f.normal.z,
                  static_cast<unsigned long long>(f.fraction), f.remaining.x, f.remaining.y, f.remaining.z);
    return fail(s, status, s.text, slot);
}

// Runs a haunting in two stages: wait for phase_timer, then put the hold on the target and stay
// until that hold has run out. The actor follows the target's kart throughout and is removed as
// soon as the target is out, no longer racing or under a star.
bool fantel_tick(step& s, uint32_t slot) {
    orvane_mesh_item_actor& a = s.w.actors[slot];
    const uint32_t t = a.target;
    // The range test has to come first, since out, racing and status_of are all asked about racer
    // t.
    if (t >= n_racers(s) || out(s, t) || !racing(s, t) || status_of(s, t).star_left != 0)
        return remove_actor(s, slot) || event_failure(s, slot);
    a.body.position = s.racers[t].kart.position;
    // With a timer of 3, two ticks return here at 2 and 1, and the third reaches 0 and goes on to
    // activate the hold in the same tick. Once haunting is set, the timer no longer delays
    // anything.
    if (a.phase_timer != 0) {
        --a.phase_timer;
        if (a.phase_timer != 0 && a.haunting == 0) return true;
    }
    if (a.haunting == 0) {
        const uint32_t result =
            orvane_mesh_item_status_activate_checked(&s.w.status, &s.checked, t, ORVANE_MESH_ITEM_ACTIVATE_HOLD);
        // A refusal by the status rules is a normal outcome that ends the actor without a HAUNT
        // event; another result than OK fails the whole step.
        if (result == ORVANE_MESH_ITEM_STATUS_REFUSED) return remove_actor(s, slot) || event_failure(s, slot);
        if (result != ORVANE_MESH_ITEM_STATUS_OK) return fail(s, 1, "invalid actor attachment/event state", slot);
        // Marks the hold as placed, so later ticks skip the activation and just watch hold_left.
        a.haunting = 1;
        if (!actor_event(s, ORVANE_MESH_ITEM_EVENT_HAUNT, slot, a.owner, static_cast<uint8_t>(t), ORVANE_GP_ITEM_FANTEL))
            return event_failure(s, slot);
    }
    if (status_of(s, t).hold_left == 0) return remove_actor(s, slot) || event_failure(s, slot);
    return true;
}

// Looks for a racer for a shell in its searching phase and, if there is one, moves the shell on to
// LOCKING. The caller clears the x and y velocity afterwards, whether or not a target was found.
void search(step& s, orvane_mesh_item_actor& a) {
    const uint64_t range = rule(s, ORVANE_MESH_ITEM_HOMING_DIRECT_RANGE);
    uint32_t found = ORVANE_MESH_ITEM_NO_RACER;
    for (uint32_t u = 0; u < n_racers(s); ++u) {
        // Racers that are out are passed over, except a Bomb racer who has not been named yet.
        if (!racing(s, u) || (out(s, u) && !(bomb(s, u) && !named_bomb(s, u)))) continue;
        // The owner is exempt while immunity lasts; after that the shell can lock on to the racer
        // who fired it.
        if (status_of(s, u).fantel_left != 0 || (u == a.owner && a.immunity != 0)) continue;
        // Being close is not enough: the racer must also have the same last gate as the item.
        if (static_cast<uint32_t>(s.racers[u].checkpoint) != a.checkpoint) continue;
        // Distance is a cutoff, not a ranking. The loop runs on and a later match replaces an
        // earlier one, so with racers 1 and 4 both in range the target is 4.
        if (distance2(s.racers[u].kart.position, a.body.position) <= static_cast<unsigned __int128>(range * range))
            found = u;
    }
    // This shell goes for the first place in the standings whatever the loop found, without regard
    // to range, gate or immunity.
    if (a.code == ORVANE_GP_ITEM_NETTIK_SHELL) found = s.w.standings[0];
    if (found != ORVANE_MESH_ITEM_NO_RACER) {
        a.kind = ORVANE_MESH_ITEM_ACTOR_LOCKING;
        a.phase_timer = ticks(s, ORVANE_MESH_ITEM_SHORT_PHASE_TICKS);
        a.target = static_cast<uint8_t>(found);
    }
}

// Steers a moving shell for one tick, before move carries it along. The new homing state and
// velocity are stored together and just on an OK result; any result that is neither OK nor a
// failure leaves the shell flying as it was.
bool home(step& s, uint32_t slot) {
    orvane_mesh_item_actor& a = s.w.actors[slot];
    // Follows a change of leader from tick to tick, but only while the shell still has a target.
    // This comes before the fantel test so that the test applies to the new leader.
    if (a.code == ORVANE_GP_ITEM_NETTIK_SHELL && a.target != ORVANE_MESH_ITEM_NO_RACER) a.target = s.w.standings[0];
    // The loss is lasting: nothing in home picks a new target once the field says NO_RACER, and a
    // moving shell does not return to the searching phase.
    if (a.target != ORVANE_MESH_ITEM_NO_RACER && status_of(s, a.target).fantel_left != 0)
        a.target = ORVANE_MESH_ITEM_NO_RACER;
    int32_t racer[3];
    // Stays null when there is no target; the steering call is still made and gets no racer to aim
    // at.
    const int32_t* aim = nullptr;
    uint32_t direct = 0;
    if (a.target != ORVANE_MESH_ITEM_NO_RACER) {
        const orvane_mesh_time_trial& t = s.racers[a.target];
        racer[0] = t.kart.position.x;
        racer[1] = t.kart.position.y;
        racer[2] = t.kart.position.z;
        aim = racer;
        // Tells the steering whether shell and target share the same last gate.
        direct = static_cast<uint32_t>(t.checkpoint) == a.checkpoint;
    }
    orvane_mesh_item_target next{};
    int32_t velocity[3] = {};
    const uint32_t result = orvane_mesh_item_target_steer_geometry(&next, &a.homing, s.cfg->course, s.rules, &a.body,
                                                                   aim, direct, velocity, s.cfg->collision_mesh);
    if (result == ORVANE_MESH_ITEM_TARGET_INVALID || result == ORVANE_MESH_ITEM_TARGET_BUDGET)
        return fail(s, result == ORVANE_MESH_ITEM_TARGET_BUDGET ? 2 : 1, orvane_mesh_item_target_status_name(result),
                    slot);
    if (result == ORVANE_MESH_ITEM_TARGET_OK) {
        a.homing = next;
        a.body.velocity = {velocity[0], velocity[1], velocity[2]};
    }
    return true;
}

// Carries the item over the collision mesh for one tick and turns the outcome into events, gate
// progress, removal or failure. Leaving the mesh removes the item without an impact event; hitting
// the bounce limit reports an impact first.
bool move(step& s, uint32_t slot) {
    orvane_mesh_item_actor& a = s.w.actors[slot];
    // Copied now because the motion tick changes the body in place; item_checkpoint needs the
    // start of the move.
    const orvane_fixed_3d_vec before = a.body.position;
    const int32_t ground_before = a.body.ground_triangle;
    orvane_mesh_item_motion_events summary{};
    orvane_mesh_item_motion_fault fault{};
    const int result = orvane_mesh_item_motion_tick_diagnostic(&a.body, s.rules, &s.mesh, s.kart->floor_cosine,
                                                               &summary, &fault);
    switch (result) {
        case orvane_mesh_item_ok:
            // One IMPACT is reported for the tick, however many walls were touched.
            if (summary.wall_contacts != 0 &&
                !actor_event(s, ORVANE_MESH_ITEM_EVENT_IMPACT, slot, a.owner, a.target, a.code))
                return event_failure(s, slot);
            // Requires no ground triangle before the tick and rest on the ground after it, so the
            // event marks the landing and is not repeated while the item lies there.
            if (is_dropped(a.code) && ground_before == -1 && a.body.grounded && summary.came_to_rest &&
                !actor_event(s, ORVANE_MESH_ITEM_EVENT_SETTLED, slot, a.owner, a.target, a.code))
                return event_failure(s, slot);
            if (!item_checkpoint(a, s.cfg->course, before)) return fail(s, 1, "invalid item gate progress", slot);
            return true;
        case orvane_mesh_item_outside: return remove_actor(s, slot) || event_failure(s, slot);
        case orvane_mesh_item_bounce_limit:
            // The event goes out before the removal, while the slot still holds the owner, target
            // and code it reports.
            if (!actor_event(s, ORVANE_MESH_ITEM_EVENT_IMPACT, slot, a.owner, a.target, a.code))
                return event_failure(s, slot);
            return remove_actor(s, slot) || event_failure(s, slot);
        default: return motion_failure(s, slot, result, fault);
    }
}

// Advances one slot by a tick. Lifetime and immunity count down first, then the kind decides:
// attached items, explosions and the Fantel finish inside the switch, while free items break out
// of it to be steered and moved at the end.
bool actor_tick(step& s, uint32_t slot) {
    orvane_mesh_item_actor& a = s.w.actors[slot];
    if (a.kind == ORVANE_MESH_ITEM_ACTOR_FREE) return true;
    // Tested before the decrement, so the tick that finds 1 is the last one and the counter does
    // not pass through 0.
    if (a.lifetime == 1) {
        if (a.kind == ORVANE_MESH_ITEM_ACTOR_MOVING && a.code == ORVANE_GP_ITEM_WALKING_BOMB) {
            // The bomb goes off instead of vanishing, and needs time to do so: with its lifetime
            // still at 1 the next tick would end it at once. A rule value of 600 gives 41 here, a
            // rule value of 30 gives 30.
            const uint16_t lifetime = ticks(s, ORVANE_MESH_ITEM_ACTOR_LIFETIME);
            a.lifetime = lifetime < 41 ? lifetime : 41;
            return ignite(s, slot) || event_failure(s, slot);
        }
        return remove_actor(s, slot) || event_failure(s, slot);
    }
    --a.lifetime;
    if (a.immunity != 0) --a.immunity;
    switch (a.kind) {
        case ORVANE_MESH_ITEM_ACTOR_HELD:
        case ORVANE_MESH_ITEM_ACTOR_DEPLOYING:
        case ORVANE_MESH_ITEM_ACTOR_READY:
            // An item still attached goes away with its owner, as there is no racing kart left to
            // carry it.
            if (out(s, a.owner) || !racing(s, a.owner)) return remove_actor(s, slot) || event_failure(s, slot);
            if (a.kind == ORVANE_MESH_ITEM_ACTOR_DEPLOYING) {
                // A timer of 2 counts down on two ticks and the item becomes READY on the third,
                // taking its first orbit step in that same tick.
                if (a.phase_timer == 0) {
                    a.kind = ORVANE_MESH_ITEM_ACTOR_READY;
                    if (!actor_event(s, ORVANE_MESH_ITEM_EVENT_DEPLOYED, slot, a.owner, a.target, a.code))
                        return event_failure(s, slot);
                    advance_orbit(s, a);
                } else {
                    --a.phase_timer;
                }
            } else if (a.kind == ORVANE_MESH_ITEM_ACTOR_READY) {
                advance_orbit(s, a);
            }
            // Comes after the angle update so that the position belongs to the new angle. A false
            // result means the place lies beyond position_limit.
            if (!attach(a, s.racers[a.owner].kart, *s.rules))
                return fail(s, 1, "invalid actor attachment/event state", slot);
            // Attached items return here and do not go through move, so they are not tested
            // against the collision mesh.
            return true;
        case ORVANE_MESH_ITEM_ACTOR_EXPLOSION:
            // A timer of 3 keeps the explosion for two more ticks and removes it on the third; 0
            // and 1 both mean it ends now.
            if (a.phase_timer > 1) {
                --a.phase_timer;
                return true;
            }
            return remove_actor(s, slot) || event_failure(s, slot);
        case ORVANE_MESH_ITEM_ACTOR_FANTEL: return fantel_tick(s, slot);
        case ORVANE_MESH_ITEM_ACTOR_LOCKING:
            if (a.phase_timer != 0) --a.phase_timer;
            // When the timer runs out the shell becomes MOVING and, since the kind is read again
            // below the switch, is steered in this same tick. Until then x and y velocity are held
            // at zero while z is left to the motion tick.
            if (a.phase_timer == 0) {
                a.kind = ORVANE_MESH_ITEM_ACTOR_MOVING;
            } else {
                a.body.velocity.x = a.body.velocity.y = 0;
            }
            break;
        case ORVANE_MESH_ITEM_ACTOR_SEARCHING:
            // The test for 0 guards the unsigned decrement against wrapping. A timer of 3 allows
            // two searches, and the third tick removes the shell if it has found nothing.
            if (a.phase_timer == 0 || --a.phase_timer == 0) return remove_actor(s, slot) || event_failure(s, slot);
            search(s, a);
            a.body.velocity.x = a.body.velocity.y = 0;
            break;
        case ORVANE_MESH_ITEM_ACTOR_STRAIGHT:
            if (a.phase_timer != 0) --a.phase_timer;
            // The straight run ends by stopping the shell and starting the longer search timer;
            // the first search takes place on the next tick.
            if (a.phase_timer == 0) {
                a.kind = ORVANE_MESH_ITEM_ACTOR_SEARCHING;
                a.phase_timer = ticks(s, ORVANE_MESH_ITEM_LONG_PHASE_TICKS);
                a.body.velocity.x = a.body.velocity.y = 0;
            }
            break;
        case ORVANE_MESH_ITEM_ACTOR_MOVING:
            if (a.code == ORVANE_GP_ITEM_WALKING_BOMB) {
                // Counts down the walking time. At 1 or 0 the bomb ignites and returns, so it does
                // not move on that tick.
                if (a.phase_timer > 1) {
                    --a.phase_timer;
                } else {
                    return ignite(s, slot) || event_failure(s, slot);
                }
            }
            break;
        default: break;
    }
    // Tests the kind after the switch, which may have just changed it. home has already recorded
    // its failure, so false is passed straight on.
    if (a.kind == ORVANE_MESH_ITEM_ACTOR_MOVING && (a.code == ORVANE_GP_ITEM_RED_SHELL || a.code == ORVANE_GP_ITEM_NETTIK_SHELL) && !home(s, slot))
        return false;
    return move(s, slot);
}

// Hits the racers within reach of an explosion, once each over its whole life. It has no exemption
// for the owner, and it returns false without recording a reason, which the callers add.
bool blast(step& s, uint32_t slot) {
    orvane_mesh_item_actor& a = s.w.actors[slot];
    for (uint32_t i = 0; i < n_racers(s); ++i) {
        // Racers skipped here do not get their bit set, so one who is back in the race before the
        // explosion ends can still be hit.
        if (((a.blast_mask >> i) & 1u) || out(s, i) || !racing(s, i)) continue;
        // The sum is made in 64 bits and its square in 128, so neither step can overflow for
        // 32-bit inputs.
        const int64_t reach = int64_t{racer_reach(s, i)} + blast_reach;
        if (distance2(a.body.position, s.racers[i].kart.position) >
            static_cast<unsigned __int128>(static_cast<__int128>(reach) * reach))
            continue;
        // Set before the policy decides, so a hit that is blocked or ignored also uses up the
        // racer's turn: losing protection during the same explosion does not bring a second hit.
        // The mask has room for racers 0 to 7.
        a.blast_mask = static_cast<uint8_t>(a.blast_mask | (1u << i));
        if (!apply_hit_policy(s, i, a.owner, slot, a.code, false)) return false;
    }
    return true;
}

// The relative segment of two moving points; false when a component leaves 32 bits.
bool relative(const orvane_fixed_3d_vec& a0, const orvane_fixed_3d_vec& b0, const orvane_fixed_3d_vec& a1,
              const orvane_fixed_3d_vec& b1, orvane_fixed_3d_vec* from, orvane_fixed_3d_vec* to) {
    // Seen from b, both motions become one segment and contact is its passing near the origin. If
    // a goes from 0 to 10 while b goes from 10 to 0, the segment runs from -10 to 10 and the
    // meeting in the middle is found. The difference of two 32-bit values may need 33 bits, hence
    // 64-bit arithmetic.
    const int64_t f[3] = {int64_t{a0.x} - b0.x, int64_t{a0.y} - b0.y, int64_t{a0.z} - b0.z};
    const int64_t t[3] = {int64_t{a1.x} - b1.x, int64_t{a1.y} - b1.y, int64_t{a1.z} - b1.z};
    // Both ends are checked before either output is written, so a false result leaves the caller's
    // vectors as they were.
    for (int k = 0; k < 3; ++k)
        if (!fits32(f[k]) || !fits32(t[k])) return false;
    *from = {static_cast<int32_t>(f[0]), static_cast<int32_t>(f[1]), static_cast<int32_t>(f[2])};
    *to = {static_cast<int32_t>(t[0]), static_cast<int32_t>(t[1]), static_cast<int32_t>(t[2])};
    return true;
}

// Held, ready and released items can meet other items. Those still deploying, the Fantel,
// explosions and free slots cannot.
bool takes_part(uint8_t kind) {
    return kind != ORVANE_MESH_ITEM_ACTOR_DEPLOYING && kind != ORVANE_MESH_ITEM_ACTOR_FANTEL &&
           kind != ORVANE_MESH_ITEM_ACTOR_EXPLOSION && kind != ORVANE_MESH_ITEM_ACTOR_FREE;
}

// Finds the earliest contact along the item's move, applies it, and looks again if the item
// survived. For a shell that passes racers 3 and 5 before reaching the leader, the passes yield 3,
// 5 and then the leader, where it is removed. Each pass tests the full move again, with hit_mask
// keeping out racers already dealt with.
bool hit_racers(step& s, uint32_t slot, const orvane_fixed_3d_vec& start) {
    uint32_t hit_mask = 0, hits = 0;
    const orvane_fixed_3d_vec centre{0, 0, 0};
    while (s.w.actors[slot].kind != ORVANE_MESH_ITEM_ACTOR_FREE && hits < n_racers(s)) {
        orvane_mesh_item_actor& a = s.w.actors[slot];
        uint32_t winner = ORVANE_MESH_ITEM_NO_RACER;
        uint64_t best = 0;
        for (uint32_t u = 0; u < n_racers(s); ++u) {
            if (((hit_mask >> u) & 1u) || !racing(s, u)) continue;
            // A racer who is out can be touched only as a Bomb racer who is neither named nor
            // recovering.
            if (out(s, u) && !(bomb(s, u) && !named_bomb(s, u) && status_of(s, u).recover_left == 0)) continue;
            // The owner cannot run into an item still attached to the kart, nor into a released
            // one before its immunity has ended.
            if (u == a.owner && (a.immunity != 0 || a.kind == ORVANE_MESH_ITEM_ACTOR_HELD ||
                                 a.kind == ORVANE_MESH_ITEM_ACTOR_READY))
                continue;
            if (status_of(s, u).fantel_left != 0) continue;
            // The racer's own move during the tick counts too, so a fast kart and a fast item
            // cannot skip over each other.
            const int32_t* prev = s.w.previous_positions[u];
            const orvane_fixed_3d_vec previous{prev[0], prev[1], prev[2]};
            orvane_fixed_3d_vec from{}, to{};
            if (!relative(start, previous, a.body.position, s.racers[u].kart.position, &from, &to))
                return fail(s, 1, "actor/racer query", slot);
            const int64_t reach = int64_t{rule(s, ORVANE_MESH_ITEM_ITEM_RADIUS)} + racer_reach(s, u);
            if (!fits32(reach)) return fail(s, 1, "actor/racer query", slot);
            uint64_t fraction = 0;
            // The sphere sits at the origin because the segment is relative to the racer; its
            // radius is the item's and the racer's reach together.
            const int touched =
                orvane_mesh_query_segment_sphere(&from, &to, &centre, static_cast<int32_t>(reach), &fraction);
            if (touched < 0) return fail(s, 1, "actor/racer query", slot);
            // The smallest fraction is the first contact. On a tie the strict comparison keeps the
            // racer with the lower index.
            if (touched == 1 && (winner == ORVANE_MESH_ITEM_NO_RACER || fraction < best)) {
                winner = u;
                best = fraction;
            }
        }
        if (winner == ORVANE_MESH_ITEM_NO_RACER) break;
        const uint8_t w = static_cast<uint8_t>(winner);
        // The bomb needs no separate hit on the racer it touched: it explodes on the spot and
        // blast reaches everyone near enough, including that racer.
        if (a.code == ORVANE_GP_ITEM_WALKING_BOMB) {
            if (!ignite(s, slot) || !blast(s, slot)) return fail(s, 1, "Fusebo contact", slot);
            break;
        }
        // A Bomb racer takes no damage from an item. The contact is just reported, as BLOCKED
        // under a star, and the item is then used up like any other.
        if (bomb(s, w)) {
            const uint8_t kind =
                status_of(s, w).star_left != 0 ? ORVANE_MESH_ITEM_EVENT_BLOCKED : ORVANE_MESH_ITEM_EVENT_BOMB_CONTACT;
            if (!actor_event(s, kind, slot, a.owner, w, a.code))
                return fail(s, ORVANE_MESH_ITEMS_BUDGET, "Bomb contact event budget", slot);
        } else if (!apply_hit_policy(s, w, a.owner, slot, a.code, false)) {
            return fail(s, full_or(s, 1), "racer hit", slot);
        }
        // Read after the hit has been applied. A leader-seeking shell goes on through racers who
        // are not first, unless a star or bullet stops it; without a target it ends at the first
        // racer it meets.
        const orvane_mesh_item_racer_status& x = status_of(s, w);
        const bool passes = a.code == ORVANE_GP_ITEM_NETTIK_SHELL && a.target != ORVANE_MESH_ITEM_NO_RACER && w != s.w.standings[0] &&
                            x.star_left == 0 && x.bullet_left == 0;
        // Removal frees the slot, and that ends the loop at its condition.
        if (!passes && !remove_actor(s, slot)) return fail(s, ORVANE_MESH_ITEMS_BUDGET, "event budget", slot);
        hit_mask |= 1u << w;
        ++hits;
    }
    return true;
}

}  // namespace

// Places an item on its owner's kart by kind and code: bananas in a row behind, other carried
// items circling the kart, a held item directly behind. Returns false and leaves the actor
// unchanged if the place lies beyond position_limit.
bool attach(orvane_mesh_item_actor& a, const orvane_mesh_kart_state& kart, const orvane_mesh_item_rules& rules) {
    const int64_t p[3] = {kart.position.x, kart.position.y, kart.position.z};
    const int64_t f[3] = {kart.forward.x, kart.forward.y, kart.forward.z};
    const int64_t u[3] = {kart.up.x, kart.up.y, kart.up.z};
    const int64_t height = rules.rules[ORVANE_MESH_ITEM_ATTACH_HEIGHT];
    const int64_t trail = rules.rules[ORVANE_MESH_ITEM_TRAIL_DISTANCE];
    int64_t q[3];
    const bool carried = a.kind == ORVANE_MESH_ITEM_ACTOR_DEPLOYING || a.kind == ORVANE_MESH_ITEM_ACTOR_READY;
    if (carried && a.code == ORVANE_GP_ITEM_BANANA) {
        // The angle is used as a place in the row, one item diameter apart. With a trail of 100
        // and a radius of 10, places 0, 1 and 2 lie 100, 120 and 140 behind the kart.
        const int64_t d = -(trail + 2 * int64_t{a.angle} * rules.rules[ORVANE_MESH_ITEM_ITEM_RADIUS]);
        for (int k = 0; k < 3; ++k) q[k] = p[k] + d * f[k] / q30 + height * u[k] / q30;
    } else if (carried) {
        int32_t sine = 0, cosine = 0;
        orvane_fixed_3d_sincos(a.angle, &sine, &cosine);
        // Cross product of forward and up, giving the sideways axis. The orbit lies in the plane
        // of forward and this axis, so it tilts with the kart, and angle 0 is straight ahead.
        const int64_t w[3] = {div30(f[1] * u[2] - f[2] * u[1]), div30(f[2] * u[0] - f[0] * u[2]),
                              div30(f[0] * u[1] - f[1] * u[0])};
        const int64_t radius = rules.rules[ORVANE_MESH_ITEM_ORBIT_RADIUS];
        for (int k = 0; k < 3; ++k) {
            // Scaled back to q30 before the radius is applied; multiplying all three factors first
            // could exceed 64 bits.
            const int64_t direction = cosine * f[k] / q30 + sine * w[k] / q30;
            q[k] = p[k] + radius * direction / q30 + height * u[k] / q30;
        }
    } else {
        for (int k = 0; k < 3; ++k) q[k] = p[k] - trail * f[k] / q30 + height * u[k] / q30;
    }
    // All three coordinates are tested before the narrowing below, so no partly updated position
    // is ever stored.
    for (const int64_t c : q)
        if (c < -position_limit || c > position_limit) return false;
    a.body.position = {static_cast<int32_t>(q[0]), static_cast<int32_t>(q[1]), static_cast<int32_t>(q[2])};
    // An attached item takes its ground state from the kart, since no motion tick works it out for
    // it.
    a.body.ground_normal = kart.up;
    a.body.grounded = kart.grounded != 0;
    return true;
}

// Lets the status rules decide on a hit and then carries out its effect on the victim's kart: slow
// down, end the drift, push away from the attacker. Ignored and blocked hits are successes; false
// means an error or an event that could not be recorded. attacker must be a valid racer index, as
// its position is read.
bool apply_hit_policy(step& s, uint32_t victim, uint32_t attacker, uint32_t slot, uint16_t code, bool lightning) {
    uint32_t result = 0;
    // Lightning also reaches racers who are out; other hits need a victim still in play.
    const bool eligible = racing(s, victim) && (lightning || !out(s, victim));
    const uint32_t status =
        lightning ? orvane_mesh_item_status_lightning_impact_checked(&s.w.status, &s.checked, victim, eligible, &result)
                  : orvane_mesh_item_status_damage_checked(&s.w.status, &s.checked, victim, eligible, &result);
    if (status != 0) return false;
    // An ignored hit leaves no event behind.
    if (result == ORVANE_MESH_ITEM_HIT_IGNORED) return true;
    const uint8_t kind =
        result == ORVANE_MESH_ITEM_HIT_BLOCKED ? ORVANE_MESH_ITEM_EVENT_BLOCKED : ORVANE_MESH_ITEM_EVENT_DAMAGED;
    if (!emit(s, kind, slot, code, static_cast<uint8_t>(attacker), static_cast<uint8_t>(victim))) return false;
    // A blocked hit is reported but leaves speed, drift and position alone.
    if (result != ORVANE_MESH_ITEM_HIT_DAMAGED) return true;
    orvane_mesh_kart_state& k = s.racers[victim].kart;
    const int32_t blend = static_cast<int32_t>(rule(s, ORVANE_MESH_ITEM_HIT_PUSH_BLEND));
    k.speed = orvane_fixed_3d_mul(k.speed, blend);
    k.velocity = {orvane_fixed_3d_mul(k.velocity.x, blend), orvane_fixed_3d_mul(k.velocity.y, blend),
                  orvane_fixed_3d_mul(k.velocity.z, blend)};
    k.drift_direction = 0;
    k.drift_tier = 0;
    // Noted before the angle is cleared. Clearing a nonzero slip angle changes how velocity
    // relates to the kart's heading, so speed is then worked out again from the updated state.
    const bool turned = k.slip_angle != 0;
    k.slip_angle = 0;
    if (turned && orvane_mesh_kart_project_travel_speed(&k, &k.speed) != 0) return false;
    k.mini_turbo_ticks[0] = 0;
    const orvane_fixed_3d_vec& a = s.racers[attacker].kart.position;
    // Points from attacker to victim, in 64 bits because the difference of two 32-bit coordinates
    // may not fit in 32.
    const orvane_fixed_3d_wide_vec d{int64_t{k.position.x} - a.x, int64_t{k.position.y} - a.y,
                                     int64_t{k.position.z} - a.z};
    orvane_fixed_3d_vec n{};
    // There is no direction when both positions coincide, as when racers are hit by their own
    // item. The push is then left out and the rest of the hit stands.
    if (orvane_fixed_3d_normalize(&d, &n)) {
        const int64_t push = rule(s, ORVANE_MESH_ITEM_HIT_PUSH_SPEED);
        // Adds the push along one axis of the unit direction, clamping in 64 bits so that the
        // narrowing cannot wrap.
        const auto shove = [&](int32_t v, int32_t c) {
            int64_t r = v + int64_t{c} * push / q30;
            if (r < -velocity_limit) r = -velocity_limit;
            if (r > velocity_limit) r = velocity_limit;
            return static_cast<int32_t>(r);
        };
        k.velocity = {shove(k.velocity.x, n.x), shove(k.velocity.y, n.y), shove(k.velocity.z, n.z)};
    }
    return true;
}

// Runs the slots in the caller's order and stops at the first failure; slots already advanced stay
// advanced.
bool actors_tick(step& s, const uint32_t* order, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k)
        if (!actor_tick(s, order[k])) return false;
    return true;
}

// Tests each pair of items once over their moves in this tick and removes both when they meet.
// order lists slots, while starts is indexed by slot number, not by place in order.
bool item_collisions(step& s, const uint32_t* order, uint32_t count, const orvane_fixed_3d_vec* starts) {
    // Two items touch when their centres are two radii apart.
    const int32_t reach = static_cast<int32_t>(2 * int64_t{rule(s, ORVANE_MESH_ITEM_ITEM_RADIUS)});
    const orvane_fixed_3d_vec centre{0, 0, 0};
    for (uint32_t x = 0; x < count; ++x) {
        const uint32_t i = order[x];
        // The kind is tested again for every partner, so an item removed by one meeting cannot go
        // on to take out a second.
        for (uint32_t y = x + 1; y < count && takes_part(s.w.actors[i].kind); ++y) {
            const uint32_t j = order[y];
            const orvane_mesh_item_actor& a = s.w.actors[i];
            const orvane_mesh_item_actor& b = s.w.actors[j];
            // Items of the same owner pass through each other, so a row of bananas or a ring of
            // shells does not destroy itself.
            if (!takes_part(b.kind) || a.owner == b.owner) continue;
            orvane_fixed_3d_vec from{}, to{};
            if (!relative(starts[i], starts[j], a.body.position, b.body.position, &from, &to))
                return fail(s, 1, "actor pair query", i);
            uint64_t fraction = 0;
            const int met = orvane_mesh_query_segment_sphere(&from, &to, &centre, reach, &fraction);
            if (met < 0) return fail(s, 1, "actor pair query", i);
            if (met == 0) continue;
            // a and b refer to the slots themselves, so the event has to read them before the
            // removals. The pair gets one IMPACT, with a's owner and code and b's owner as the
            // other racer.
            if (!actor_event(s, ORVANE_MESH_ITEM_EVENT_IMPACT, i, a.owner, b.owner, a.code) || !remove_actor(s, i) ||
                !remove_actor(s, j))
                return fail(s, ORVANE_MESH_ITEMS_BUDGET, "event budget", i);
        }
    }
    return true;
}

// Tests the items against the racers, slot by slot. Explosions are checked by distance on each
// call, and other items by their move since starts.
bool racer_hits(step& s, const uint32_t* order, uint32_t count, const orvane_fixed_3d_vec* starts) {
    for (uint32_t x = 0; x < count; ++x) {
        const uint32_t slot = order[x];
        // Read here and not earlier, because handling a previous slot may have changed the world.
        const uint8_t kind = s.w.actors[slot].kind;
        if (kind == ORVANE_MESH_ITEM_ACTOR_FREE || kind == ORVANE_MESH_ITEM_ACTOR_DEPLOYING ||
            kind == ORVANE_MESH_ITEM_ACTOR_FANTEL)
            continue;
        if (kind == ORVANE_MESH_ITEM_ACTOR_EXPLOSION) {
            if (!blast(s, slot)) return fail(s, full_or(s, 1), "Fusebo blast", slot);
            continue;
        }
        if (!hit_racers(s, slot, starts[slot])) return false;
    }
    return true;
}

}  // namespace item_world

using namespace item_world;

namespace {

// A pair's hit (a Bomb racer's contact, or one side shielded or shrunk and the other not) on a
// whole working copy of the world and the racers, committed on success. Apart from the pair step
// so that the step's common calls (racers apart, or a plain contact) do not set up its frame.
[[gnu::noinline]] uint32_t pair_hit(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                    orvane_mesh_time_trial* racers, uint32_t a, uint32_t b,
                                    orvane_mesh_item_events* events, char* message, size_t message_size) {
    // Writes the message and leaves the caller's world, racers and events alone; the copies are
    // dropped.
    const auto refuse = [&](uint32_t status, const char* reason) {
        write_message(message, message_size, config, world, ORVANE_MESH_ITEM_NO_ACTOR, reason);
        return status;
    };
    const auto done = [&]() {
        clear_message(message, message_size);
        return uint32_t{ORVANE_MESH_ITEMS_OK};
    };
    orvane_mesh_items copy;
    step s(copy);
    begin(s, config, world, racers, events);
    const auto invincible = [&](uint32_t r) { return status_of(s, r).star_left != 0 || status_of(s, r).bullet_left != 0; };
    // Being shrunk does not count while a star or bullet protects the racer, so such a racer is
    // treated as the invincible side.
    const auto small = [&](uint32_t r) { return status_of(s, r).shrink_left != 0 && !invincible(r); };
    if (bomb(s, a) || bomb(s, b)) {
        // If either racer is recovering, the contact passes without events or hits, and nothing is
        // written back.
        if (status_of(s, a).recover_left != 0 || status_of(s, b).recover_left != 0) return done();
        // Each Bomb racer gets an event naming it as the victim and the other racer as the
        // attacker. Two Bomb racers thus produce two events and no damage.
        if ((bomb(s, a) && !emit(s, ORVANE_MESH_ITEM_EVENT_BOMB_CONTACT, ORVANE_MESH_ITEM_NO_ACTOR, 0,
                                 static_cast<uint8_t>(b), static_cast<uint8_t>(a))) ||
            (bomb(s, b) && !emit(s, ORVANE_MESH_ITEM_EVENT_BOMB_CONTACT, ORVANE_MESH_ITEM_NO_ACTOR, 0,
                                 static_cast<uint8_t>(a), static_cast<uint8_t>(b))))
            return refuse(ORVANE_MESH_ITEMS_BUDGET, "Bomb pair event budget");
        if (bomb(s, a) != bomb(s, b)) {
            const uint32_t victim = bomb(s, a) ? b : a, attacker = bomb(s, a) ? a : b;
            if (!apply_hit_policy(s, victim, attacker, ORVANE_MESH_ITEM_NO_ACTOR, 0, false))
                return refuse(full_or(s, 1), "Bomb victim hit");
        }
    } else if (invincible(a) != invincible(b)) {
        // The protected racer is the attacker. A bullet contact is reported with the star code as
        // well.
        const uint32_t victim = invincible(a) ? b : a, attacker = invincible(a) ? a : b;
        if (!apply_hit_policy(s, victim, attacker, ORVANE_MESH_ITEM_NO_ACTOR, ORVANE_GP_ITEM_STAR, false))
            return refuse(full_or(s, 1), "Star pair hit");
    } else if (small(a) != small(b)) {
        // The small racer is the victim. The code is that of lightning but the flag is false, so
        // the ordinary damage rules apply.
        const uint32_t victim = small(a) ? a : b, attacker = small(a) ? b : a;
        if (!apply_hit_policy(s, victim, attacker, ORVANE_MESH_ITEM_NO_ACTOR, ORVANE_GP_ITEM_LIGHTNING, false))
            return refuse(full_or(s, 1), "small pair hit");
    }
    // The result is checked while it is still a copy, so an invalid outcome does not reach the
    // caller.
    if (!world_valid_checked(&s.w, config) || !racers_valid(s.racers, config->racer_count))
        return refuse(ORVANE_MESH_ITEMS_FAILED, "pair output");
    *world = s.w;
    std::memcpy(racers, s.racers, sizeof(orvane_mesh_time_trial) * config->racer_count);
    copy_events(*events, s.ev);
    return done();
}

// The pair step; `checked`: the world, configuration and racers are as the last pair step on
// them left them, which checked them (on entry, or its output), so they are not checked again.
uint32_t pair_step(orvane_mesh_items* world, const orvane_mesh_items_config* config, orvane_mesh_time_trial* racers,
                   uint32_t a, uint32_t b, orvane_mesh_item_events* events, uint8_t* observed_mask, char* message,
                   size_t message_size, bool checked) {
    const auto refuse = [&](uint32_t status, const char* reason) {
        write_message(message, message_size, config, world, ORVANE_MESH_ITEM_NO_ACTOR, reason);
        return status;
    };
    // With checked set, only null pointers and the prepared flag are looked at. Otherwise
    // world_valid comes first, and racers_valid runs only if it passed.
    if (!(checked ? world != nullptr && racers != nullptr
                  : world_valid(world, config) && racers_valid(racers, config->racer_count)) ||
        world->prepared != 1 || events == nullptr)
        return refuse(ORVANE_MESH_ITEMS_FAILED, "invalid pair");
    // The answer for a pair that does not interact: OK, an empty mask and no change to world or
    // racers.
    const auto nothing = [&]() {
        if (observed_mask != nullptr) *observed_mask = 0;
        clear_message(message, message_size);
        return uint32_t{ORVANE_MESH_ITEMS_OK};
    };
    // The pair must come in rising order. (3, 1) or (2, 2) is answered with OK and does nothing,
    // as is an index past the racer count.
    if (!(a < b && b < config->racer_count) || events->count > ORVANE_MESH_ITEM_EVENTS) return nothing();
    // Most pairs are apart: decide that on the caller's records before copying anything.
    const uint32_t pair[2] = {a, b};
    // One side that cannot take part is enough to end the pair: not racing, out without being a
    // Bomb racer, a Bomb racer already named, or under a fantel.
    for (const uint32_t r : pair) {
        const bool is_out = (config->out_mask >> r) & 1u, is_bomb = (config->bomb_mask >> r) & 1u;
        if (!racing_in(*world, racers, r) || (is_out && !is_bomb) || (is_bomb && named_bomb_in(*events, r)) ||
            world->status.racers[r].fantel_left != 0)
            return nothing();
    }
    const int64_t reach = int64_t{reach_in(*world, *config, a)} + reach_in(*world, *config, b);
    const unsigned __int128 d2 = distance2(racers[a].kart.position, racers[b].kart.position);
    const unsigned __int128 r2 = static_cast<unsigned __int128>(static_cast<__int128>(reach) * reach);
    // Exact touching counts as contact: with a reach of 5, a squared distance of 25 goes on and 26
    // does not.
    if (d2 > r2) return nothing();
    const orvane_mesh_item_racer_status& xa = world->status.racers[a];
    const orvane_mesh_item_racer_status& xb = world->status.racers[b];
    const auto shielded = [](const orvane_mesh_item_racer_status& x) { return x.star_left != 0 || x.bullet_left != 0; };
    const auto shrunk = [&](const orvane_mesh_item_racer_status& x) { return x.shrink_left != 0 && !shielded(x); };
    // Equal protection on both sides is a plain contact, so two star racers simply bump, as do two
    // small ones.
    if ((((config->bomb_mask >> a) | (config->bomb_mask >> b)) & 1u) == 0 && shielded(xa) == shielded(xb) &&
        shrunk(xa) == shrunk(xb)) {
        // A plain physical contact changes the two karts and nothing else: it works on copies of
        // those two, not of the world and every racer, and the world stays as it came.
        const orvane_mesh_item_checked_rules checked{config->item_rules};
        // Preparing the drive effects takes a status it may change. The copy absorbs that and is
        // thrown away; just ea and eb are used.
        orvane_mesh_item_status scratch = world->status;
        orvane_mesh_kart_effects ea{}, eb{};
        orvane_mesh_kart_state ka = racers[a].kart, kb = racers[b].kart;
        if (orvane_mesh_item_status_prepare_drive_checked(&scratch, &checked, a, 0, &ea) != 0 ||
            orvane_mesh_item_status_prepare_drive_checked(&scratch, &checked, b, 0, &eb) != 0 ||
            orvane_mesh_karts_contact_effects(&ka, config->kart_rules, &ea, &kb, config->kart_rules, &eb) != 0)
            return refuse(ORVANE_MESH_ITEMS_FAILED, "physical pair");
        uint8_t observed = 0;
        // Stricter than the contact test above: racers exactly touching are not observed. A shield
        // on either side clears both bits, and a racer with two or more recovery ticks left is not
        // marked.
        if (d2 < r2 && !shielded(xa) && !shielded(xb)) {
            if (xa.recover_left < 2) observed = static_cast<uint8_t>(observed | (1u << a));
            if (xb.recover_left < 2) observed = static_cast<uint8_t>(observed | (1u << b));
        }
        // The rest of the world and the racers are as they came (checked on entry, or as checked steps left them).
        if (!orvane_mesh_kart_state_valid(&ka) || !orvane_mesh_kart_state_valid(&kb))
            return refuse(ORVANE_MESH_ITEMS_FAILED, "pair output");
        // Both karts are written after the last point that can refuse, so the caller never sees
        // one changed without the other.
        racers[a].kart = ka;
        racers[b].kart = kb;
        if (observed_mask != nullptr) *observed_mask = observed;
        clear_message(message, message_size);
        return ORVANE_MESH_ITEMS_OK;
    }
    // A hit: a Bomb racer's contact, or one side shielded or shrunk and the other not.
    const uint32_t r = pair_hit(world, config, racers, a, b, events, message, message_size);
    // On a refusal the mask keeps whatever the caller had in it.
    if (r == ORVANE_MESH_ITEMS_OK && observed_mask != nullptr) *observed_mask = 0;
    return r;
}

}  // namespace

// Checks the whole world, configuration and racers on entry. Use it for the first pair, or after
// anything else has touched them.
uint32_t orvane_mesh_items_pair_observed(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                         orvane_mesh_time_trial* racers, uint32_t a, uint32_t b,
                                         orvane_mesh_item_events* events, uint8_t* observed_mask, char* message,
                                         size_t message_size) {
    return pair_step(world, config, racers, a, b, events, observed_mask, message, message_size, false);
}

// Skips the entry check, so world, configuration and racers must be exactly as the last successful
// pair step left them. The checks on the results still run.
uint32_t orvane_mesh_items_pair_observed_checked(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                                 orvane_mesh_time_trial* racers, uint32_t a, uint32_t b,
                                                 orvane_mesh_item_events* events, uint8_t* observed_mask,
                                                 char* message, size_t message_size) {
    return pair_step(world, config, racers, a, b, events, observed_mask, message, message_size, true);
}

// The same fully checked step for callers who do not need to know which racers were observed in
// contact.
uint32_t orvane_mesh_items_pair(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                orvane_mesh_time_trial* racers, uint32_t first, uint32_t second,
                                orvane_mesh_item_events* events, char* message, size_t message_size) {
    return orvane_mesh_items_pair_observed(world, config, racers, first, second, events, nullptr, message,
                                           message_size);
}
