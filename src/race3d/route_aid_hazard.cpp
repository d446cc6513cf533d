/*
 * Steers a racer at course actors on purpose and holds back its item until the kart is lined up
 * with one. Once per tick the seek function takes the pilot's input, closes or continues the
 * current target, picks a new one if there is none, and either replaces the input or leaves it
 * alone. The item function reads the state left by that update, so it belongs after it on the same
 * tick. Visited marks in the caller's state keep an actor from being sought twice in a lap.
 * Distances are compared as squares in 64-bit integers.
 */
#include "race3d/route_aid_hazard.h"

#include "course3d_format/fixed_3d.h"

namespace {

using seek_state = orvane_mesh_time_trial_pilot_seek_state;

constexpr int64_t q30 = int64_t{1} << 30;
// Positions carry 16 fraction bits, so a squared distance has 32 and must be compared with
// multiples of square_metre.
constexpr int64_t metre = 0x10000;
constexpr int64_t square_metre = metre * metre;
constexpr uint32_t target_patience = 901;  // updates before a target that never comes is given up

// Squares a length given in tenths of a metre: m2(25) is 625 / 100 = 6.25 square metres, the
// square of 2.5 m.
constexpr int64_t m2(int64_t tenths) { return tenths * tenths * square_metre / 100; }

// Turns a flat index over the live actors into a family and a position in it by subtracting live
// counts in family order. With counts 3, 0, 4, index 5 becomes family 2, position 2. An index past
// the end gives 32 and leaves in_family unwritten.
uint32_t seek_family(const orvane_mesh_course_actors& world, uint32_t index, uint32_t* in_family) {
    for (uint32_t f = 0; f < ORVANE_MESH_ACTOR_FAMILIES; ++f) {
        const uint32_t n = orvane_actor_live_count(world, f);
        if (index < n) {
            *in_family = index;
            return f;
        }
        index -= n;
    }
    return 32;
}

// A family without a case yields 0, so its actors never count as contacted; as targets they end by
// patience, by vanishing or by being left behind.
uint64_t family_contacts(const orvane_mesh_course_actor_events& e, uint32_t family) {
    switch (family) {
        case ORVANE_ACTOR_CRABS: return e.crab_contacts | e.crabs_knocked;
        case ORVANE_ACTOR_SNOWMEN: return e.snowman_contacts;
        case ORVANE_ACTOR_PENGUINS: return e.penguin_contacts;
        case ORVANE_ACTOR_MICE: return e.mouse_contacts;
        case ORVANE_ACTOR_GULPAS: return e.gulpa_contacts;
        case ORVANE_ACTOR_SEAGULLS: return e.seagull_contacts;
        case ORVANE_ACTOR_LAVA_BUBBLES: return e.lava_contacts;
        case ORVANE_ACTOR_DOLMARS: return e.dolmar_contacts;
        case ORVANE_ACTOR_CANNONBALLS: return e.cannonball_contacts;
        case ORVANE_ACTOR_FANTELS: return e.ghost_contacts;
        case ORVANE_ACTOR_ROCKS: return e.rock_contacts;
        case ORVANE_ACTOR_TEEPEES: return e.teepee_hits;
        case ORVANE_ACTOR_FALLING_STARS: return e.falling_star_contacts;
        case ORVANE_ACTOR_THUNDERCLOUDS: return e.thundercloud_contacts;
        case ORVANE_ACTOR_COMMON_PROPS: return e.common_prop_contacts;
        case ORVANE_ACTOR_GEARNOTS: return e.gearnot_contacts;
        case ORVANE_ACTOR_ZEBBIN: return e.zebbin_contacts;
        case ORVANE_ACTOR_PIER_FANTELS: return e.pier_contacts;
        default: return 0;
    }
}

// Every racer the tick's kart-actor contacts named, whatever the outcome.
uint8_t racers_hit(const orvane_mesh_course_actor_events& e) {
    // A contact kind whose racer mask is absent from this list does not end a seek, even if the
    // actor's own bit is set.
    const uint8_t masks[] = {e.strong_hit_racers, e.knock_racers, e.bump_racers,
                             e.gulpa_human_racers, e.captured_racers, e.seagull_human_racers,
                             e.damaged_racers, e.dolmar_rebound_racers, e.dolmar_crush_racers,
                             e.crush_racers, e.cannonball_hit_racers, e.cannonball_knock_racers,
                             e.ghost_human_racers, e.rock_damage_racers, e.rock_knock_racers,
                             e.pier_haunt_racers, e.pier_knock_racers, e.haunt_lock_racers,
                             e.zebbin_racers, e.zebbin_knock_racers, e.gearnot_hit_racers,
                             e.gearnot_knock_racers, e.gearnot_strong_racers, e.prop_rebound_racers,
                             e.prop_knock_racers, e.switch_on_racers, e.switch_off_racers,
                             e.lightning_racers, e.thundercloud_knock_racers, e.star_strike_racers,
                             e.falling_star_knock_racers, e.teepee_bump_racers, e.teepee_knock_racers,
                             e.teepee_tick_racers, e.teepee_ride_racers};
    uint8_t all = 0;
    for (uint8_t m : masks) all = static_cast<uint8_t>(all | m);
    return all;
}

// The actor's bit in its family's contact mask of the tick.
bool seek_contacted(const orvane_mesh_course_actors& world, const orvane_mesh_course_actor_events& events,
                    uint32_t index) {
    uint32_t i = 0;
    const uint32_t f = seek_family(world, index, &i);
    // The i < 64 test must come before the shift, since shifting a 64-bit mask by 64 or more is
    // undefined.
    return f < ORVANE_MESH_ACTOR_FAMILIES && i < 64 && ((family_contacts(events, f) >> i) & 1u) != 0;
}

bool pose_at(const orvane_mesh_course_actors_config& config, const orvane_mesh_course_actors& world, uint32_t index,
             orvane_mesh_course_actor_pose* out) {
    uint32_t i = 0;
    const uint32_t f = seek_family(world, index, &i);
    return f < ORVANE_MESH_ACTOR_FAMILIES && orvane_actor_pose_in(config, world, f, i, out) == 1;
}

void mark(uint64_t* visited, uint32_t index) {
    if (index < ORVANE_MESH_SEEK_ACTORS) visited[index / 64] |= uint64_t{1} << (index % 64);
}

// Has no range check of its own: callers pass indices below the live count, which the seek
// function has already limited to ORVANE_MESH_SEEK_ACTORS.
bool marked(const uint64_t* visited, uint32_t index) { return (visited[index / 64] >> (index % 64)) & 1u; }

int64_t horizontal_squared(const orvane_mesh_course_actor_pose& a, const orvane_mesh_course_actor_pose& b) {
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    return dx * dx + dy * dy;
}

// The actor and every live actor within 8 m of it (horizontally) are not sought again this lap.
void seek_visit(uint64_t* visited, const orvane_mesh_course_actors_config& config,
                const orvane_mesh_course_actors& world, bool readable, uint32_t live, uint32_t index) {
    // Marked before the pose is read, so the actor itself is ruled out even when its surroundings
    // cannot be examined.
    mark(visited, index);
    orvane_mesh_course_actor_pose centre{};
    if (!readable || !pose_at(config, world, index, &centre)) return;
    for (uint32_t j = 0; j < live; ++j) {
        orvane_mesh_course_actor_pose p{};
        if (pose_at(config, world, j, &p) && horizontal_squared(p, centre) <= 64 * square_metre) mark(visited, j);
    }
}

// Clears what belongs to one target. The visited marks, the contact count and the item latch
// outlive it.
void drop(seek_state& s) {
    s.target = 0;
    s.target_ticks = 0;
    s.actor_flag = 0;
    s.approach_registered = 0;
    s.lined_up = 0;
    // The tracking of the next target starts afresh.
    s.has_last_position = 0;
    s.target_moved = 0;
    s.descending = 0;
}

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

int orvane_mesh_time_trial_pilot_seek_hazard(orvane_mesh_time_trial_pilot_seek_state* state,
                                             const orvane_mesh_racer* racer, uint32_t racer_index,
                                             const orvane_mesh_items* items,
                                             const orvane_mesh_course_actors_config* config,
                                             const orvane_mesh_course_actors* world,
                                             const orvane_mesh_course_actor_events* events, uint32_t family_mask,
                                             orvane_mesh_drive_input* input) {
    if (state == nullptr || racer == nullptr || items == nullptr || config == nullptr || world == nullptr ||
        events == nullptr || input == nullptr || racer->course == nullptr || racer->rules == nullptr)
        return 0;
    if (racer_index > 7 || racer_index >= items->status.racer_count) return 0;
    const uint32_t live = orvane_mesh_course_actors_count(world);
    if (live > ORVANE_MESH_SEEK_ACTORS) return 0;
    const orvane_mesh_time_trial& run = racer->run;
    const uint32_t course = racer->course->course_id;
    // A repeated call on one tick must not count the contact or the target's tick twice, so the
    // stored answer is replayed and the state stays as it is.
    if (state->initialised && state->course == course && state->tick == run.tick) {
        // Already updated on this tick: the same answer again.
        if (state->output_valid) *input = {state->output_steering, static_cast<uint16_t>(state->output_buttons)};
        return 1;
    }

    // Work goes on in a copy that is stored only by finish; each return below passes through it.
    seek_state s = *state;
    if (s.initialised && s.course == course && run.tick >= s.tick) {
        if (run.laps != s.lap) {
            for (uint64_t& v : s.visited) v = 0;
            s.lap = run.laps;
        }
    } else {
        // A first call, another course or a tick that ran backwards means a new run, so contacts,
        // marks and latch all start from zero.
        s = seek_state{};
        s.initialised = 1;
        s.course = course;
        s.lap = run.laps;
    }
    s.tick = run.tick;
    const orvane_mesh_drive_input incoming = *input;
    const bool readable = world_valid(config, world) != 0;

    // Returns the result and commits the state. With own false the pilot's input stands and
    // output_valid is 0, which also tells the item function that no seek is steering.
    const auto finish = [&](bool own, int64_t steering, uint16_t buttons) {
        if (own) {
            s.output_steering = static_cast<int16_t>(steering);
            s.output_buttons = buttons;
            *input = {s.output_steering, buttons};
        } else {
            *input = incoming;
        }
        s.output_valid = own ? 1 : 0;
        *state = s;
        return 1;
    };

    // The target is stored as index + 1, so that 0 can mean none. This runs before the hold and
    // phase checks below, so a contact that also stops the kart is still counted, and patience
    // keeps running while the kart cannot drive.
    if (s.target != 0) {
        const uint32_t index = s.target - 1;
        bool contacted = false;
        if (index < live && ((racers_hit(*events) >> racer_index) & 1u) && seek_contacted(*world, *events, index)) {
            contacted = true;
            if (s.contacts < 255) ++s.contacts;
        }
        ++s.target_ticks;
        if (index >= live) {
            // The index no longer names a live actor, so there is nothing to mark as visited.
            drop(s);
        } else if (contacted || s.target_ticks >= target_patience) {
            seek_visit(s.visited, *config, *world, readable, live, index);
            drop(s);
        }
    }

    // While held, the racer gets neutral controls instead of the pilot's input.
    if (items->status.racers[racer_index].hold_left != 0) return finish(true, 0, 0);
    const orvane_mesh_kart_state& k = run.kart;
    if (run.phase != orvane_mesh_phase_racing || k.hold_ticks != 0 || run.hazard_grace != 0)
        return finish(false, 0, 0);

    // The nearest unvisited actor of the wanted families ahead, within 15 m and a sensible height.
    if (s.target == 0 && k.grounded && live > 0 && readable) {
        bool found = false;
        int64_t best = 0;
        uint32_t best_index = 0;
        orvane_mesh_course_actor_pose best_pose{};
        for (uint32_t j = 0; j < live; ++j) {
            uint32_t in_family = 0;
            const uint32_t f = seek_family(*world, j, &in_family);
            // A family mask of 0 accepts all families. The f >= 32 test keeps the shift within the
            // mask's width.
            if (marked(s.visited, j) || (family_mask != 0 && (f >= 32 || ((family_mask >> f) & 1u) == 0))) continue;
            orvane_mesh_course_actor_pose p{};
            if (orvane_actor_pose_in(*config, *world, f, in_family, &p) != 1) continue;
            const int64_t dx = int64_t{p.x} - k.position.x, dy = int64_t{p.y} - k.position.y;
            const int64_t dz = int64_t{p.z} - k.position.z;
            const int64_t d2 = dx * dx + dy * dy;
            // Exactly 15 m still counts. The height window runs from 2.5 m below the kart to 6 m
            // above it, and the dot product with the forward vector must be positive.
            if (d2 >= 225 * square_metre + 1 || dz < -0x28000 || dz > 0x60000 ||
                dx * k.forward.x + dy * k.forward.y <= 0)
                continue;
            // On equal distances the lower index wins.
            if (found && d2 >= best) continue;
            found = true;
            best = d2;
            best_index = j;
            best_pose = p;
        }
        if (found) {
            drop(s);
            s.target = best_index + 1;
            s.aim[0] = best_pose.x;
            s.aim[1] = best_pose.y;
            s.aim[2] = best_pose.z;
        }
    }
    if (s.target == 0) return finish(false, 0, 0);

    orvane_mesh_course_actor_view v{};
    if (orvane_mesh_course_actors_view(config, world, s.target - 1, &v) != 1) return finish(false, 0, 0);
    const bool first = v.shown != 0, second = v.active != 0;
    const int64_t dz = int64_t{v.z} - k.position.z;
    // The aim point does not follow the actor. It stays at the pose found on selection and is
    // taken anew once, when the actor is first shown or active within 1.5 m of the kart's height.
    if (abs64(dz) <= 0x18000 && (first || second) && !s.approach_registered) {
        s.aim[0] = v.x;
        s.aim[1] = v.y;
        s.aim[2] = v.z;
        s.approach_registered = 1;
    }
    // On a target's first update there is no earlier position, so the current height stands in and
    // the actor counts as neither moved, falling nor risen.
    const bool had_last = s.has_last_position != 0;
    const int32_t before = had_last ? s.last_position[2] : v.z;
    s.target_moved = had_last && (v.x != s.last_position[0] || v.y != s.last_position[1]) ? 1 : 0;
    const bool flag_then = s.actor_flag != 0;
    // Counts successive falling updates up to 2, with the actor shown at both ends of each.
    // Heights 5.0, 4.8, 4.6 give 0, 1, 2; one update without a fall returns it to 0.
    if (had_last && v.z < before && first && flag_then)
        s.descending = static_cast<uint8_t>(s.descending < 2 ? s.descending + 1 : 2);
    else
        s.descending = 0;
    const bool risen = had_last && flag_then && v.z > before;
    s.previous_height = before;
    s.last_position[0] = v.x;
    s.last_position[1] = v.y;
    s.last_position[2] = v.z;
    s.has_last_position = 1;
    s.actor_flag = first ? 1 : 0;

    // The aim point seen from the kart, on the ground plane.
    const orvane_fixed_3d_vec& f = k.forward;
    // Up cross forward. Both have 30 fraction bits, so each product is divided by q30 once to
    // return to that scale.
    const orvane_fixed_3d_vec left{
        static_cast<int32_t>((int64_t{k.up.y} * f.z - int64_t{k.up.z} * f.y) / q30),
        static_cast<int32_t>((int64_t{k.up.z} * f.x - int64_t{k.up.x} * f.z) / q30),
        static_cast<int32_t>((int64_t{k.up.x} * f.y - int64_t{k.up.y} * f.x) / q30)};
    const int64_t dx = int64_t{s.aim[0]} - k.position.x, dy = int64_t{s.aim[1]} - k.position.y;
    const int64_t distance2 = dx * dx + dy * dy;
    const orvane_fixed_3d_wide_vec wide{dx, dy, 0};
    orvane_fixed_3d_vec unit{};
    const bool has_direction = orvane_fixed_3d_normalize(&wide, &unit) != 0;
    const bool ahead = has_direction && orvane_fixed_3d_dot(&f, &unit) > 0;
    const int64_t lateral = (dx * left.x + dy * left.y) / q30;
    const int64_t forward_offset = (dx * f.x + dy * f.y) / q30;

    // Lined up: the actor is out and at the kart's height (or coming down onto it) and close in
    // front of the kart.
    bool lined = false;
    // An actor 1.5 m to 6 m above the kart qualifies only after two falling updates in a row.
    const bool height_ok = abs64(dz) <= 0x18000 || (dz > 0x18000 && dz <= 0x60000 && s.descending == 2);
    if (second && height_ok && !risen) {
        // Measured to the actor's present position, not to the fixed aim point used for steering.
        const int64_t ox = int64_t{v.x} - k.position.x, oy = int64_t{v.y} - k.position.y;
        const int64_t o2 = ox * ox + oy * oy;
        if (o2 <= square_metre) {
            // Within 1 m direction does not matter; out to 2.5 m the actor must be in front and no
            // further aside than the body radius.
            lined = true;
        } else if (o2 <= m2(25)) {
            const int64_t in_front = (ox * f.x + oy * f.y) / q30;
            const int64_t aside = abs64((ox * left.x + oy * left.y) / q30);
            lined = in_front >= 1 && aside <= racer->rules->body_radius;
        }
    }
    s.lined_up = lined ? 1 : 0;

    const bool within3 = distance2 <= 9 * square_metre;
    // Brakes only above a speed of 0.25 (0x4000), then releases all controls.
    const auto stop = [&]() { return finish(true, 0, k.speed >= 0x4001 ? orvane_mesh_kart_button_brake : 0); };
    if (within3 || ahead) {
        if (distance2 <= m2(5)) return stop();
    } else if (k.speed > 4 * metre) {
        // Left behind by a fast kart: give it up.
        seek_visit(s.visited, *config, *world, readable, live, s.target - 1);
        drop(s);
        return finish(false, 0, 0);
    }
    const int64_t radius = orvane_mesh_kart_min_turn_radius(racer->rules);
    // Tests whether the aim point lies outside the tightest turning circle on its side. With a 4 m
    // radius, a point 2 m aside and 4 m ahead gives 20 >= 16 and can be reached; 2 m ahead gives 8
    // and cannot.
    const bool reachable = forward_offset * forward_offset + lateral * lateral >= 2 * abs64(lateral) * radius;
    // A reachable point ahead is driven at, unless an item use is waiting and the actor is moving
    // within 3 m; then the kart waits for it. Otherwise the kart stops if it is within 3 m.
    if (reachable && ahead ? (s.item_latch && s.target_moved && within3) : within3) return stop();

    int64_t steering = 0;
    if (reachable && has_direction) {
        const int64_t lat = orvane_fixed_3d_dot(&left, &unit);
        // Full lock comes at half the sideways range: a unit direction 0.25 to the left gives
        // about 0x3FFF, and 0.5 or more reaches the limit. Positive steers left.
        if (ahead) steering = (lat / q30) * 0xFFFE / q30;
        else steering = lat < -0x3FFFFFFF ? -0x7FFF : 0x7FFF;
    }
    steering = steering > 0x7FFF ? 0x7FFF : steering < -0x7FFF ? -0x7FFF
                                                               : steering;
    // The wanted speed is four fifths of the distance, kept between 1.5 and 8. At 5 m it is 4: the
    // kart accelerates up to 4, coasts up to 5 and brakes above that.
    int64_t approach = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(distance2))) * 4 / 5;
    approach = approach > 0x80000 ? 0x80000 : approach < 0x18000 ? 0x18000
                                                                 : approach;
    uint16_t buttons = 0;
    if (k.speed > approach + 0x10000) buttons = orvane_mesh_kart_button_brake;
    else if (k.speed <= approach) buttons = orvane_mesh_kart_button_accelerate;
    return finish(true, steering, buttons);
}

// Delays an item decision while a seek is steering and not lined up. A decision of 1 made then is
// latched and answered with 0; the first later call that finds the kart lined up, or no seek
// steering, returns 1 and clears the latch. Losing the target therefore releases the item as well.
uint8_t orvane_mesh_time_trial_pilot_seek_item(orvane_mesh_time_trial_pilot_seek_state* state, uint8_t decision) {
    if (state == nullptr) return decision;
    if (state->output_valid && state->target != 0 && !state->lined_up) {
        state->item_latch = static_cast<uint8_t>(state->item_latch | decision);
        return 0;
    }
    if (state->item_latch) {
        state->item_latch = 0;
        return 1;
    }
    return decision;
}
