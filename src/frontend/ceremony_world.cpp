/*
 * Moves the three or four ceremony actors over the stage in 16.16 fixed point, one call per actor
 * and tick. Init places them, reveal sets a target and an off-stage start, and arrival ticks close
 * the distance; podium actors then hop to their spots while a fourth actor turns round. Each start
 * call prepares the fields its tick call reads, so it must come first. Hop, bounce and turn share
 * the actor's one timer and can't overlap. The art tick runs beside the movement and derives the
 * drawn pose from heading, turn and celebration state.
 */
#include "frontend/ceremony_world.h"

#include "race2d/driver_art_effects.h"

namespace {

constexpr int32_t kUnit = 65536;
constexpr int32_t kEightAndAHalf = 0x88000;

// The test against 4 holds even if actor_count were larger, since the actor number also serves as
// index and mask bit.
bool valid_actor(const orvane_ceremony_world* world, uint32_t actor) {
    return world && actor < world->actor_count && actor < 4;
}

// The sums are taken in 64 bits because two large 32-bit coordinates could overflow. The division
// truncates toward zero, so -3 and 0 give -1.
orvane_ceremony_position midpoint(const orvane_ceremony_position& a, const orvane_ceremony_position& b) {
    return {static_cast<int32_t>((int64_t(a.x) + b.x) / 2), static_cast<int32_t>((int64_t(a.y) + b.y) / 2),
            static_cast<int32_t>((int64_t(a.z) + b.z) / 2)};
}

// Never passes the target: from 10 toward 12 with step 5 gives 12. Callers can therefore test
// arrival by equality.
int32_t step_toward(int32_t value, int32_t target, int32_t step) {
    if (value < target) return value + step > target ? target : value + step;
    if (value > target) return value - step < target ? target : value - step;
    return value;
}

// The hop's landing place of podium actor i.
void podium_target(const orvane_ceremony_world& w, const orvane_ceremony_position* positions, uint32_t i,
                   orvane_ceremony_actor& a) {
    // Entries 8..10 hold x and y relative to the stage middle found by init, but an absolute z.
    const orvane_ceremony_position& spot = positions[8 + i];
    a.target_x = spot.x + w.middle_x;
    a.target_y = spot.y + w.middle_y;
    a.target_z = spot.z;
}

// A record is three bytes: frame, duration and next record, with 0xFF for no successor. A duration
// of 0 is accepted only with 0xFF. Checking each successor against count here lets the art tick
// follow it without leaving the table.
bool celebration_valid(const orvane_ceremony_celebration& e) {
    if (!e.records || e.count < 1 || e.count > 32) return false;
    for (uint32_t r = 0; r < e.count; ++r) {
        const uint8_t* record = e.records + 3 * r;
        const int8_t duration = static_cast<int8_t>(record[1]);
        if (record[0] > 33 || duration < 0) return false;
        if (record[2] != 0xFF && (record[2] >= e.count || duration == 0)) return false;
    }
    return true;
}

void start_record(orvane_ceremony_actor& a, const orvane_ceremony_celebration& e, uint8_t record) {
    a.celebration_state = 2;
    a.celebration_record = record;
    a.celebration_frame = e.records[3 * record];
    // The countdown runs at two ticks per duration unit. The largest accepted duration, 127,
    // becomes 254 and still fits the byte.
    a.celebration_countdown = static_cast<uint8_t>(2 * e.records[3 * record + 1]);
}

orvane_character_pose pose_of(const orvane_ceremony_world& w, const orvane_ceremony_actor& a,
                              const orvane_character_view_asset* lean_table) {
    orvane_character_view_input in{};
    in.view_yaw = w.camera_heading;
    in.heading = a.heading;
    // The signed reading matters: the 0xFFFF that podium_pose stores arrives as -1.
    in.turn = static_cast<int16_t>(a.turn);
    in.status = a.pose_flags;
    in.lean_switch = 1;
    in.art_state[0] = a.celebration_state;
    in.art_state[1] = a.celebration_flags;
    in.scripted_frame = a.celebration_frame;
    return orvane_character_view_pose(&in, lean_table);
}

// Actors 1 and 2 are turned 0x800 to either side of 0x8000. This writes all three podium actors
// whichever one is hopping, and hop ticks repeat it.
void podium_pose(orvane_ceremony_world& w) {
    w.actors[0].turn = 0xFFFF;
    w.actors[1].heading = 0x8800;
    w.actors[2].heading = 0x7800;
}

}  // namespace

int orvane_ceremony_world_init(orvane_ceremony_world* world, const orvane_ceremony_position* positions,
                               uint32_t place, const uint8_t characters[4]) {
    if (!world || !positions || !characters || place > 7) return 0;
    // All four characters must be in range, even on the podium where the fourth is not used.
    for (int i = 0; i < 4; ++i)
        if (characters[i] > 7) return 0;
    orvane_ceremony_world w{};
    w.actor_count = place <= 2 ? 3 : 4;
    // On the podium the actor index equals the place; any lower place makes the player actor 3,
    // behind the three podium finishers.
    w.player_actor = static_cast<uint8_t>(place <= 2 ? place : 3);
    // The hop targets use the middle of entries 6 and 7, whereas the arrival targets use 5 and 6.
    const orvane_ceremony_position m = midpoint(positions[6], positions[7]);
    w.middle_x = m.x - kEightAndAHalf;
    w.middle_y = m.y;
    for (uint32_t i = 0; i < w.actor_count; ++i) {
        orvane_ceremony_actor& a = w.actors[i];
        a.x = positions[i].x;
        a.y = positions[i].y;
        a.z = positions[i].z;
        a.pose_flags = 0x20;
        a.affine.affine_x = a.affine.affine_y = 0x100;
        a.character = characters[i];
        a.is_player = i == w.player_actor ? 1 : 0;
    }
    *world = w;
    return 1;
}

int orvane_ceremony_world_target(const orvane_ceremony_position* positions, uint32_t actor, int32_t* x, int32_t* y,
                                 int32_t* z) {
    if (!positions || !x || !y || !z || actor > 3) return 0;
    const orvane_ceremony_position m = midpoint(positions[5], positions[6]);
    static const uint32_t kColumn[3] = {0, 6, 5};  // actor 0 the midpoint, 1 on P6, 2 on P5
    *x = (actor == 0 || actor == 3 ? m.x : positions[kColumn[actor]].x) - kEightAndAHalf;
    *y = actor == 3 ? positions[6].y + 12 * kUnit : m.y;
    *z = 0;
    return 1;
}

int orvane_ceremony_world_reveal(orvane_ceremony_world* world, const orvane_ceremony_position* positions,
                                 uint32_t actor) {
    if (!valid_actor(world, actor) || !positions) return 0;
    orvane_ceremony_actor& a = world->actors[actor];
    // The result can be ignored because the guard above has already excluded the cases in which it
    // fails.
    orvane_ceremony_world_target(positions, actor, &a.target_x, &a.target_y, &a.target_z);
    a.x = a.target_x;
    a.y = a.target_y;
    a.z = a.target_z;
    if (actor == 3) {
        a.x += 30 * kUnit;
        a.heading = 0xC000;
    } else {
        // At half a unit per tick the gaps of 255, 263 and 271 units take 510, 526 and 542 ticks,
        // so actors revealed together arrive in order. Actor 3 covers its 30 units at a quarter
        // unit in 120 ticks.
        a.y -= static_cast<int32_t>(255 + 8 * actor) * kUnit;
        a.heading = 0x8000;
    }
    a.visible = 1;
    a.arrived = 0;
    // Clearing the bit lets an actor be revealed again without still counting as arrived.
    world->arrived_mask = static_cast<uint8_t>(world->arrived_mask & ~(1u << actor));
    return 1;
}

int orvane_ceremony_world_arrival_tick(orvane_ceremony_world* world, uint32_t actor) {
    if (!valid_actor(world, actor)) return -1;
    orvane_ceremony_actor& a = world->actors[actor];
    const int32_t step = actor == 3 ? kUnit / 4 : kUnit / 2;
    a.x = step_toward(a.x, a.target_x, step);
    // The tick that completes y still returns 0, so actor 0 reports arrival on call 511. Actor 3
    // starts with y on target and reports on call 120, the one that completes x.
    if (a.y != a.target_y) {
        a.y = step_toward(a.y, a.target_y, step);
        return 0;
    }
    if (a.x != a.target_x) return 0;
    a.arrived = 1;
    world->arrived_mask = static_cast<uint8_t>(world->arrived_mask | (1u << actor));
    return 1;
}

int orvane_ceremony_world_rotate_loser_tick(orvane_ceremony_world* world) {
    if (!world || world->actor_count != 4) return -1;
    orvane_ceremony_actor& a = world->actors[3];
    ++a.timer;
    if (a.timer >= 33) return 1;
    // Continues from the 0xC000 set by reveal: timer 1 gives 0xC200, and timer 32 wraps round to
    // 0. Call 33 reports the end, provided the timer started at 0.
    a.heading = static_cast<uint16_t>(a.timer * 0x200 - 0x4000);
    return 0;
}

int orvane_ceremony_world_hop_start(orvane_ceremony_world* world, const orvane_ceremony_position* positions,
                                    uint32_t actor) {
    if (!valid_actor(world, actor) || actor > 2 || !positions) return -1;
    orvane_ceremony_actor& a = world->actors[actor];
    podium_target(*world, positions, actor, a);
    a.velocity_x = (a.target_x - a.x) / 32;
    a.velocity_y = (a.target_y - a.y) / 32;
    // Equals dz / 32 plus 2 units per tick. With the 0x2000 taken off after each step, a level hop
    // peaks 17 units up after 16 ticks. The 64-bit product keeps a large height difference from
    // overflowing.
    a.velocity_z = static_cast<int32_t>((int64_t(a.target_z - a.z) * 2 + 0x800000) / 64);
    a.timer = 0;
    a.landed = 0;
    a.pose_flags |= 0x40;
    return 1;
}

int orvane_ceremony_world_hop_tick(orvane_ceremony_world* world, uint32_t actor,
                                   const orvane_driver_affine_tables* affine) {
    if (!valid_actor(world, actor) || actor > 2) return -1;
    orvane_ceremony_actor& a = world->actors[actor];
    // Tested before the increment, so it takes effect on the 24th tick. The flag belongs to the
    // world, not the actor, and is not cleared here.
    if (a.timer >= 23) world->hop_in_front = 1;
    ++a.timer;
    int result = 0;
    // After 32 steps the arc is still about 2 units above the target and x and y carry division
    // remainders, so tick 33 sets the exact spot.
    if (a.timer > 32) {
        a.x = a.target_x;
        a.y = a.target_y;
        a.z = a.target_z;
        a.landed = 1;
        world->landed_mask = static_cast<uint8_t>(world->landed_mask | (1u << actor));
        result = 1;
    } else {
        a.x += a.velocity_x;
        a.y += a.velocity_y;
        a.z += a.velocity_z;
        a.velocity_z -= 0x2000;
    }
    // The squash of the landing; it waits while a roster, squash or recovery animation plays.
    if (affine) {
        const uint8_t mode = a.affine.affine_mode;
        const bool busy = mode == ORVANE_AFFINE_ROSTER || mode == ORVANE_AFFINE_SQUASH ||
                          mode == ORVANE_AFFINE_SQUASH_RECOVERY;
        // A refused request returns -1 after the position has already moved, so repeating the call
        // would advance the hop again.
        if (!busy && orvane_driver_affine_request(&a.affine, affine, ORVANE_AFFINE_ROSTER) < 0) return -1;
    }
    podium_pose(*world);
    return result;
}

// Gives the same resting place, pose flag and landed bit as a finished hop, without the arc.
int orvane_ceremony_world_place_podium(orvane_ceremony_world* world, const orvane_ceremony_position* positions,
                                       uint32_t actor) {
    if (!valid_actor(world, actor) || actor > 2 || !positions) return 0;
    orvane_ceremony_actor& a = world->actors[actor];
    podium_target(*world, positions, actor, a);
    a.x = a.target_x;
    a.y = a.target_y;
    a.z = a.target_z;
    a.pose_flags |= 0x40;
    a.landed = 1;
    world->landed_mask = static_cast<uint8_t>(world->landed_mask | (1u << actor));
    podium_pose(*world);
    return 1;
}

int orvane_ceremony_world_bounce_start(orvane_ceremony_world* world, uint32_t actor) {
    if (!valid_actor(world, actor)) return 0;
    // The resting height is saved because bounce ticks compute z from it afresh, which keeps
    // errors from adding up and allows an exact return.
    world->actors[actor].bounce_base_z = world->actors[actor].z;
    world->actors[actor].timer = 0;
    return 1;
}

int orvane_ceremony_world_bounce_tick_scaled(orvane_ceremony_world* world, uint32_t actor, int32_t amplitude,
                                             int32_t scale) {
    if (!valid_actor(world, actor)) return -1;
    orvane_ceremony_actor& a = world->actors[actor];
    ++a.timer;
    if (a.timer <= 32) {
        a.z = a.bounce_base_z + amplitude * scale;
        return 0;
    }
    a.z = a.bounce_base_z;
    return 1;
}

int orvane_ceremony_world_bounce_tick(orvane_ceremony_world* world, uint32_t actor, int32_t amplitude) {
    // At this scale an amplitude of 256 lifts the actor 256 * 0x300 = 0x30000, or 3 units.
    return orvane_ceremony_world_bounce_tick_scaled(world, actor, amplitude, 0x300);
}

int orvane_ceremony_world_celebrate(orvane_ceremony_world* world, uint32_t actor,
                                    const orvane_ceremony_celebration* entry) {
    if (!valid_actor(world, actor)) return -1;
    if (!entry) return 0;
    // The entry is checked before the playing state, so a bad table gives -1 even while a
    // celebration runs. A first record of zero length could show nothing and is refused too.
    if (!celebration_valid(*entry) || entry->records[1] == 0) return -1;
    orvane_ceremony_actor& a = world->actors[actor];
    if (a.celebration_state == 2) return 0;
    start_record(a, *entry, 0);
    a.celebration_flags = static_cast<uint8_t>(a.celebration_flags & ~2u);
    return 1;
}

int orvane_ceremony_world_art_tick(orvane_ceremony_world* world, uint32_t actor,
                                   const orvane_character_view_asset* lean_table,
                                   const orvane_ceremony_celebration* entry, const orvane_driver_affine_tables* affine,
                                   uint32_t scale) {
    if (!valid_actor(world, actor)) return 0;
    orvane_ceremony_actor& a = world->actors[actor];
    if (affine && orvane_driver_affine_tick(&a.affine, affine) < 0) return 0;
    // This first pose only decides whether the schedule may advance; the stored one is computed
    // again below because a record change alters the frame.
    const orvane_character_pose first = pose_of(*world, a, lean_table);
    if (entry && celebration_valid(*entry) && a.celebration_state == 2) {
        const uint32_t pose = first & 0x7F;
        // The countdown runs only below scale 0x200 and in pose 0x3F or 0x40. Otherwise the
        // schedule returns to record 0, so it plays from its beginning once both conditions hold.
        if (scale < 0x200 && (pose == 0x3F || pose == 0x40)) {
            if (a.celebration_countdown > 0) --a.celebration_countdown;
            if (a.celebration_countdown == 0) {
                // The stored record number indexes this entry, so callers must pass the one given
                // to celebrate. A duration of 3 counts down from 6, and the sixth counted tick
                // moves on; a zero-length successor ends the celebration.
                const uint8_t next = entry->records[3 * a.celebration_record + 2];
                if (next == 0xFF || entry->records[3 * next + 1] == 0) a.celebration_state = 0;
                else start_record(a, *entry, next);
            }
        } else {
            start_record(a, *entry, 0);
        }
    }
    const orvane_character_pose pose = pose_of(*world, a, lean_table);
    a.pose = static_cast<uint16_t>(pose & 0xFFFF);
    // The pose value packs the mirror byte in bits 16..23, above the 16-bit pose.
    a.mirror = static_cast<uint8_t>((pose >> 16) & 0xFF);
    return 1;
}
