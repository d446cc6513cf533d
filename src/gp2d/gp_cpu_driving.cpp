// CPU racers' driving: turn step, acceleration, route aim, prop contacts, captures and the
// terrain step over the driver's vertical state machines.
#include "gp2d/gp_cpu_driving.h"

#include "race2d/driver_boost.h"
#include "race2d/driver_capture.h"
#include "race2d/driver_hits.h"
#include "race2d/driver_input.h"
#include "race2d/driver_rescue.h"
#include "race2d/driver_terrain.h"
#include "gp2d/gp_cpu_items.h"
#include "gp2d/gp_fantel.h"
#include "gp2d/gp_progress.h"
#include "gp2d/gp_roster_items.h"
#include "race2d/vector_effects.h"

namespace {

constexpr uint32_t kSuspended = ORVANE_GP_RACER_SUSPENDED;
// Marks a push by a prop tile. cpu_turn_step treats a running contact timer as a hold when
// contact_word has this value.
constexpr uint16_t kContactPush = 0x8007;
// Bit of steering_response_flags for a hit in progress. cpu_pending_hit_motion refuses a racer
// without it.
constexpr uint16_t kHitQueued = 0x200;
constexpr uint32_t kDeepWaterWarning = 0x100;

// The shift rounds down, so -32768 gives -1, unlike the truncating division behind pixel_x and
// pixel_y.
int32_t pixel(int32_t q16) { return q16 >> 16; }

// cpu_turn_step checks this once up front, because turn_toward_route reads the profile without a
// test of its own.
bool cpu_table_ok(const orvane_gp_setup_block* block) {
    return block != nullptr && block->setup.class_motion_profile != nullptr;
}

// The heading turns toward route_angle: a snap within 512 either way, else the row's turn rate.
void turn_toward_route(orvane_gp_racer& r, const orvane_gp_setup_block& block) {
    // The 16-bit difference picks the shorter way round: from heading 65000 to route angle 500 it
    // is 1036, a positive turn across zero.
    const uint16_t d = static_cast<uint16_t>(r.route_angle - r.heading);
    // Adding 512 folds the range -512..511 into one unsigned comparison.
    if (static_cast<uint16_t>(d + 512) < 1024) {
        r.heading = r.route_angle;
    } else {
        const uint8_t row = r.behaviour_row & 0x0F;
        // Each row has its rate byte 8 entries apart from 295. Row 2 reads entry 311, and a byte
        // of 10 there turns the kart 160 angle units per call.
        const uint16_t rate = static_cast<uint16_t>(block.setup.class_motion_profile[295 + row * 8] * 16);
        r.heading = static_cast<int16_t>(d) < 0 ? static_cast<uint16_t>(r.heading - rate)
                                                : static_cast<uint16_t>(r.heading + rate);
    }
    r.steering_heading = r.heading;
}

// Replaces the whole part of a Q16 value and keeps its fraction: 0x00028000 with whole -1 becomes
// 0xFFFF8000, which is -0.5.
void set_integer_part(int32_t& acceleration, int16_t whole) {
    acceleration = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(whole)) << 16) |
                                        (static_cast<uint32_t>(acceleration) & 0xFFFF));
}

void move_by_motion(orvane_gp_racer& r) {
    // Motion is Q8 and position Q16, so a component of 256 moves the kart one pixel. The shift is
    // done unsigned to keep negative components well defined.
    r.position_x_q16 += static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(r.motion_component_x)) << 8);
    r.position_y_q16 += static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(r.motion_component_y)) << 8);
}

void fall_frames(orvane_gp_racer& r) {
    if (r.hop_mode == ORVANE_HOP_FALLING) {
        // The cap of 15 keeps the angle below in range: 15 << 11 is 30720, while 16 << 11 would no
        // longer fit in int16_t. At the cap the kart is 7.5 pixels down.
        if (r.fall_frames_76 < 15) ++r.fall_frames_76;
        r.position_z_q16 = -static_cast<int32_t>(static_cast<uint32_t>(r.fall_frames_76) << 15);
        r.steering_turn_angle = static_cast<int16_t>(r.fall_frames_76 << 11);
    } else {
        r.fall_frames_76 = 0;
    }
}

int motion_tick(orvane_gp_racer& r, const int32_t* sine, uint64_t count) {
    // The driver step works on a copied block, so a failure leaves the racer as it was.
    // Acceleration is input here and is not copied back.
    orvane_kart_motion_block kart{r.speed_q16, r.acceleration_q16, static_cast<int16_t>(r.heading), r.motion_component_x,
                                  r.motion_component_y};
    if (orvane_kart_motion_tick(&kart, sine, count) != 0) return 1;
    r.speed_q16 = kart.speed_q16;
    r.motion_component_x = kart.motion_component_x;
    r.motion_component_y = kart.motion_component_y;
    return 0;
}

int mushroom_tick(orvane_gp_racer& r) {
    // Only the speed is taken back from the block; mode, timer, flags and acceleration are passed
    // as pointers into the racer. A failure is covered by the callers: cpu_turn_step restores its
    // snapshot and cpu_pending_hit_motion works on a copy.
    orvane_kart_motion_block kart{r.speed_q16, r.acceleration_q16, static_cast<int16_t>(r.heading), r.motion_component_x,
                                  r.motion_component_y};
    if (orvane_driver_mushroom_tick(&r.steering_driver_mode, &r.steering_exit_timer, &r.steering_response_flags, &kart,
                                    &r.acceleration_q16, r.boost_rules))
        return 1;
    r.speed_q16 = kart.speed_q16;
    return 0;
}

// Carries the five fields the vertical state machines share with the racer. The event fields, such
// as landed and fell_in, start at zero for each step.
orvane_driver_motion motion_block(const orvane_gp_racer& r) {
    orvane_driver_motion m{};
    m.recovery_height = r.position_z_q16;
    m.motion_flags = r.flags;
    m.hop_velocity_q8 = r.hop_velocity_q8;
    m.hop_mode = r.hop_mode;
    m.motion_forward_flags = r.steering_response_flags;
    return m;
}

// Copies back the same five fields. A caller that needs landed, hop_started or another event must
// read it from the block itself.
void store_motion(const orvane_driver_motion& m, orvane_gp_racer& r) {
    r.position_z_q16 = m.recovery_height;
    r.flags = m.motion_flags;
    r.hop_velocity_q8 = m.hop_velocity_q8;
    r.hop_mode = m.hop_mode;
    r.steering_response_flags = m.motion_forward_flags;
}

// The route point at an index; false when outside the route.
bool route_point(const orvane_gp_setup_block& b, uint64_t index, orvane_route_point* out) {
    if (b.setup.points == nullptr || index >= b.setup.point_count) return false;
    *out = b.setup.points[index];
    return true;
}

int angle_to(int32_t dx, int32_t dy, uint16_t* out) {
    return orvane_driver_vector_effect_source_angle(static_cast<int16_t>(dx), static_cast<int16_t>(dy), out);
}


}  // namespace

// Closes a racer's turn. It is reached either from cpu_turn_contact_hold, which then sets done, or
// from cpu_turn_publish, so timers, item use and standings run once per turn.
int cpu_turn_items_and_standings(orvane_gp_cpu_turn_context* context) {
    orvane_gp_cpu_turn_context& c = *context;
    orvane_gp_racer& r = *c.racer;
    if (orvane_gp_race_roster_tick_fantel_timers(c.roster, c.index, 0) != 0) return 1;
    // The drawn direction takes this turn's final steering heading before the item step runs.
    r.facing = r.steering_heading;
    if (c.roster->cpu_items_enabled != 0 &&
        orvane_gp_race_roster_use_cpu_item(c.roster, c.index, static_cast<uint16_t>(c.block->setup.point_count),
                                           static_cast<uint8_t>(c.block->setup.lap_count), c.sine, c.sine_count) != 0)
        return 1;
    if (update_standings_for_racer(c.roster, c.index, 0) != 0) return 1;
    return 0;
}

// Turns a balloon request in bit 0 into at most one loss. Returns 0 for no loss, 1 for a balloon
// lost and 2 for the last one lost.
uint32_t cpu_balloon_step(orvane_gp_racer* racer, uint8_t battle_state) {
    orvane_gp_racer& r = *racer;
    // Bit 15 marks a loss made by the preceding call. This call just clears it, so a request
    // arriving meanwhile waits one more call: 0x0001 becomes 0x8000, then 0.
    if ((r.recovery_flags_74 & 0x8000) != 0) {
        r.recovery_flags_74 &= 0x7FFF;
        return 0;
    }
    if ((r.recovery_flags_74 & 1) == 0) return 0;
    r.recovery_flags_74 &= static_cast<uint16_t>(~1u);
    // The request bit is already cleared here, so in battle state 4, or with no balloons left, it
    // is dropped rather than kept for later.
    if ((battle_state & 0x0F) == 4 || r.balloons == 0) return 0;
    --r.balloons;
    r.recovery_flags_74 |= 0x8000;
    return r.balloons == 0 ? 2 : 1;
}

// Sets acceleration from the gap between current and target speed: a braking entry above the
// target, the character's own curve at or below it. Bad tables, rows or characters give 1 with the
// acceleration unchanged.
int update_initial_acceleration(orvane_gp_racer* racer, const orvane_gp_setup_block* block) {
    if (racer == nullptr || !cpu_table_ok(block) || block->tables.cpu_turn_table == nullptr ||
        block->tables.cpu_turn_length != ORVANE_GP_CPU_TURN_TABLE_LENGTH)
        return 1;
    orvane_gp_racer& r = *racer;
    const uint8_t row = r.behaviour_row & 0x0F;
    // These limits bound the target lookup: character 7, row 4, zone 3 reads entry 287, just short
    // of the turn rates that begin at 295.
    if (row > 4 || r.character > 7) return 1;
    const uint8_t* cpu = block->setup.class_motion_profile;
    const uint32_t zone = r.source_speed_variant_19b & 3;
    // Coins add 2 each up to 32. Ten coins, no offset and a table byte of 30 give 20 + 480 = 500.
    int32_t target = (r.coins < 17 ? 2 * r.coins : 32) + r.speed_offset + 16 * cpu[128 + r.character * 20 + row * 4 + zone];
    if (r.target_valid && target > r.target_speed_cap) target = r.target_speed_cap;
    // A kart told to stop and already below one whole speed unit gets no acceleration, so it can
    // stay at rest.
    if (r.target_valid && target == 0 && r.speed_q16 < 0x10000) {
        r.acceleration_q16 = 0;
        return 0;
    }
    const int32_t v = r.speed_q16 / 65536;
    if (v > target) {
        // The cap keeps the braking index in 0..7: speed 700 against target 500 gives 200 >> 6 =
        // 3, and 511 gives 7.
        const int32_t excess = v - target < 511 ? v - target : 511;
        set_integer_part(r.acceleration_q16, block->tables.cpu_turn_table[excess >> 6]);
    } else {
        const int32_t capped = v < 1023 ? v : 1023;
        // Sixteen entries per character, one per 64 units of speed: speed 500 reads entry 7. A
        // byte of 16 shifted by 12 is an acceleration of 1.0. The mask also keeps a negative speed
        // inside the row.
        r.acceleration_q16 = static_cast<int32_t>(static_cast<uint32_t>(cpu[r.character * 16 + ((capped >> 6) & 15)]) << 12);
    }
    return 0;
}

// Aims at the explicit target if there is one, else at the point of track_cell for a kart off the
// raster or route, else at the point for the raster cell under the kart. Each failure returns 3
// before route_angle is written.
int update_route_angle(orvane_gp_racer* racer, const orvane_gp_setup_block* block, const orvane_track_raster* raster,
                       const int16_t* directions, uint64_t direction_count) {
    if (racer == nullptr || block == nullptr) return 3;
    orvane_gp_racer& r = *racer;
    const int32_t px = pixel(r.position_x_q16);
    const int32_t py = pixel(r.position_y_q16);
    uint16_t angle = 0;
    if (r.target_valid) {
        if (angle_to(r.target_x - px, r.target_y - py, &angle) != 0) return 3;
    } else if ((r.flags & (ORVANE_GP_RACER_OFF_RASTER | ORVANE_GP_RACER_OFF_ROUTE)) != 0) {
        orvane_route_point p{};
        if (!route_point(*block, r.track_cell, &p)) return 3;
        if (angle_to(p.x - px, p.y - py, &angle) != 0) return 3;
    } else {
        uint8_t byte = 0;
        if (orvane_track_raster_query16(raster, px, py, &byte) != ORVANE_TRACK_OK) return 3;
        // The top bit is dropped, leaving cell numbers 0..126 and the marker 127.
        const uint8_t cell = byte & 0x7F;
        const orvane_race_session_setup& s = block->setup;
        orvane_route_point p{};
        // Cell 127 has no route point of its own. Its aim comes from the start offset of the
        // racer's route row, and that row must be 0..2 with its mask bit set.
        if (cell == 127) {
            if (r.route_row > 2 || s.route_start_offsets == nullptr || ((s.route_start_mask >> r.route_row) & 1) == 0)
                return 3;
            p = s.route_start_offsets[r.route_row];
        } else {
            if (s.points == nullptr || cell >= s.point_count) return 3;
            if (r.route_row == 0) {
                p = s.points[cell];
            } else {
                if (s.variant_points == nullptr || static_cast<uint64_t>(r.route_row - 1) >= s.variant_count) return 3;
                // Variant rows lie one after another, each point_count long, with row 1 first: row
                // 2, cell 5 on a 40-point route is entry 45.
                p = s.variant_points[(r.route_row - 1) * s.point_count + cell];
            }
        }
        if (directions != nullptr) {
            if (orvane_driver_track_direction_source_angle(r.position_x_q16, r.position_y_q16, p.x, p.y, directions,
                                                           direction_count, &angle) != 0)
                return 3;
        } else {
            // Without a direction table the aim uses 8-pixel units, halved: a point at x 400 seen
            // from x 240 gives (50 - 30) / 2 = 10.
            const int32_t dx = static_cast<int16_t>(((p.x / 8) & 0xFF) - px / 8) / 2;
            const int32_t dy = static_cast<int16_t>(((p.y / 8) & 0xFF) - py / 8) / 2;
            if (angle_to(dx, dy, &angle) != 0) return 3;
        }
    }
    // Clears the low byte, so the aim moves in steps of 256 units: 0x12F7 becomes 0x1200.
    r.route_angle = static_cast<uint16_t>((angle >> 8) << 8);
    return 0;
}

// Pushes the kart off a solid prop tile and starts the contact hold. The racer is changed through
// a copy stored at the end, so an error leaves it whole; changes to the prop are made directly. A
// result of 0 with hit still 0 means no contact.
int cpu_prop_tile_contact(orvane_course_props* props, orvane_gp_racer* racer, const int32_t* sine, uint64_t sine_count,
                          uint8_t* hit) {
    if (racer == nullptr || hit == nullptr) return 1;
    *hit = 0;
    orvane_gp_racer& r = *racer;
    // A contact needs both material bits 0x80 and 0x10, a height of at most 4 pixels and a contact
    // timer that is done or on its last tick. Hop mode 6 and a running protection timer rule it
    // out.
    if ((r.material & 0x90) != 0x90 || r.position_z_q16 > 0x40000 || r.contact_timer_38 > 1 || r.hop_mode == 6 ||
        r.protection_timer != 0 || props == nullptr)
        return 0;
    const int32_t px = pixel(r.position_x_q16);
    const int32_t py = pixel(r.position_y_q16);
    orvane_course_prop* prop = orvane_course_prop_at(props, px, py);
    // A prop whose state is non-zero no longer blocks. A tile with no prop on it still does.
    if (prop != nullptr && prop->state != 0) return 0;
    // With the star timer running, the kart damages the prop and drives on without a push or a
    // hold.
    if (r.star_timer != 0) {
        if (prop != nullptr) orvane_course_prop_damage(prop);
        return 0;
    }
    // Centre of the 8-pixel tile under the kart: x 107 lies in tile 13, centre 108.
    const int32_t cx = px / 8 * 8 + 4;
    const int32_t cy = py / 8 * 8 + 4;
    orvane_object_contact contact{};
    // On the last tick of an earlier push the kart is still on the tile, so it is sent away from
    // the centre. A fresh contact is worked out from the cached pixel position and the current
    // motion instead.
    const int status = r.contact_timer_38 == 1
                           ? orvane_driver_object_contact_escape(px, py, cx, cy, sine, sine_count, &contact)
                           : orvane_driver_object_contact_resultant(r.pixel_x, r.pixel_y, cx, cy, r.motion_component_x,
                                                                    r.motion_component_y,
                                                                    static_cast<int16_t>(r.steering_heading), sine,
                                                                    sine_count, &contact);
    if (status != 0) return 1;
    orvane_gp_racer next = r;
    // Flips on a fresh contact alone, so a kart still being pushed out does not toggle the sound
    // again.
    if (prop != nullptr && (prop->code & 0xFFFF0000u) == 0x860000u && r.contact_timer_38 == 0)
        prop->sound_toggle = prop->sound_toggle != 0 ? 0 : 1;
    const bool cpu_driven = (next.flags & ORVANE_GP_RACER_CPU_DRIVEN) != 0;
    next.motion_component_x = contact.push_x;
    next.motion_component_y = contact.push_y;
    // This word together with the timer of 8 makes the coming turns hold turns in cpu_turn_step,
    // until the timer has run out.
    next.contact_word = kContactPush;
    next.flags |= ORVANE_GP_RACER_HIT_APPLIED;
    next.contact_timer_38 = 8;
    next.capture_release = 0;
    // A kart in the air or already hit gets the push without a new collision response, so its
    // running spin is not replaced.
    if (next.hop_mode == 0 && (next.steering_response_flags & kHitQueued) == 0) {
        // A CPU-driven kart takes flags, turn angle and mode from the collision. The other branch
        // works on response_word and status, and changes speed as well.
        if (cpu_driven) {
            uint16_t source = 0;
            if (angle_to(next.motion_component_x, next.motion_component_y, &source) != 0) return 1;
            orvane_cpu_collision_record out{};
            if (orvane_driver_vector_effect_apply_collision(next.motion_component_x, next.motion_component_y, source,
                                                            next.facing, next.flags, next.steering_turn_angle,
                                                            next.steering_driver_mode, &out) != 0)
                return 1;
            next.flags = out.flags;
            next.steering_turn_angle = out.value;
            next.steering_driver_mode = out.mode;
        } else {
            orvane_normal_collision_result out{};
            if (orvane_driver_vector_effect_apply_normal_collision_source_angle(
                    next.motion_component_x, next.motion_component_y, static_cast<int16_t>(next.steering_heading),
                    next.flags | ORVANE_GP_RACER_HIT_APPLIED, static_cast<int16_t>(next.heading),
                    static_cast<int16_t>(next.response_word), 0, next.speed_q16, next.steering_driver_mode,
                    next.steering_response_status, &out) != 0)
                return 1;
            next.flags = out.flags;
            next.response_word = static_cast<uint16_t>(out.base_angle);
            next.steering_driver_mode = out.mode;
            next.steering_response_status = out.status;
            next.speed_q16 = out.speed_q16;
        }
    }
    r = next;
    *hit = 1;
    return 0;
}

// Mode 0 tries to begin a capture and other modes advance one in progress. State goes through a
// copy, so an error, or a begin that captures nothing, leaves the racer unchanged. Errors are 1
// for bad arguments or a failed begin, 2 for a failed tick, 3 for no course heading on release.
int cpu_capture(orvane_gp_racer* racer, uint8_t mode, const orvane_gp_setup_block* block,
                const orvane_track_raster* raster, const int16_t* directions, uint64_t direction_count,
                const orvane_course_props* props) {
    if (racer == nullptr || block == nullptr) return 1;
    orvane_gp_racer& r = *racer;
    orvane_driver_capture s{};
    s.x_q16 = r.position_x_q16;
    s.y_q16 = r.position_y_q16;
    s.height_q16 = r.position_z_q16;
    s.flags = r.flags;
    s.motion_x = r.motion_component_x;
    s.motion_y = r.motion_component_y;
    s.vertical_speed_q8 = r.hop_velocity_q8;
    s.hop_mode = r.hop_mode;
    s.response_status = r.steering_response_status;
    s.base_angle = static_cast<int16_t>(r.response_word);
    s.turn_angle = r.steering_turn_angle;
    s.steering_mode = r.steering_driver_mode;
    s.response_q8 = static_cast<int16_t>(r.response_aux);
    s.countdown = r.respawn_countdown;
    s.forward_flags = r.steering_response_flags;
    s.strong_spin_rate = static_cast<uint16_t>(r.strong_spin_rate);
    s.speed_q16 = r.speed_q16;
    s.acceleration_q16 = r.acceleration_q16;
    if (mode == 0) {
        // A new capture drops the forward flags except 0x4000, which ends any queued hit or spin.
        s.forward_flags &= 0x4000;
        orvane_capture_point points[127]{};
        uint64_t count = 0;
        // The local array bounds the copy: props past the 127th are not considered.
        if (props != nullptr)
            for (uint64_t i = 0; i < props->count && i < ORVANE_COURSE_PROPS_MAX && count < 127; ++i)
                points[count++] = {props->props[i].x_q16, props->props[i].y_q16, props->props[i].flags};
        if (orvane_driver_capture_begin(&s, r.status_word, r.star_timer, r.protection_timer, points, count) != 0)
            return 1;
        if (!s.captured) return 0;
    } else if (orvane_driver_capture_tick(&s) != 0) {
        return 2;
    }
    uint16_t heading = r.heading;
    // A released kart is turned along the course. The lookup comes before the copy back, so a
    // failure cannot leave it half released.
    if (s.released && orvane_driver_course_heading(s.x_q16, s.y_q16, block->setup.points, block->setup.point_count,
                                                   raster, directions, direction_count, &heading) != 1)
        return 3;
    r.position_x_q16 = s.x_q16;
    r.position_y_q16 = s.y_q16;
    r.position_z_q16 = s.height_q16;
    // Suspending the racer makes cpu_turn_motion skip the motion step, since the capture has set
    // position and motion itself.
    r.flags = s.flags | kSuspended;
    r.motion_component_x = s.motion_x;
    r.motion_component_y = s.motion_y;
    r.hop_velocity_q8 = s.vertical_speed_q8;
    r.hop_mode = s.hop_mode;
    r.steering_response_status = s.response_status;
    r.response_word = static_cast<uint16_t>(s.base_angle);
    r.steering_turn_angle = s.turn_angle;
    r.steering_driver_mode = s.steering_mode;
    r.response_aux = static_cast<uint16_t>(s.response_q8);
    r.respawn_countdown = s.countdown;
    r.steering_response_flags = s.forward_flags;
    r.strong_spin_rate = static_cast<int16_t>(s.strong_spin_rate);
    r.speed_q16 = s.speed_q16;
    r.acceleration_q16 = s.acceleration_q16;
    r.hazard_kind = 0;
    if (s.released) r.heading = r.steering_heading = heading;
    return 0;
}

// Finds the material under the kart, then tests for a prop contact with it. Later steps of the
// turn read r.material, so this must run before them.
int cpu_sample_terrain(orvane_gp_cpu_turn_context* context) {
    orvane_gp_cpu_turn_context& c = *context;
    orvane_gp_racer& r = *c.racer;
    // Above 4 pixels the ground is not looked up. Material 0x40 lacks the bits a prop contact
    // needs, so the kart also passes over props.
    if (r.position_z_q16 > 0x40000) {
        r.material = 0x40;
    } else {
        uint8_t byte = 0;
        const int status = orvane_terrain_query8(c.grid, pixel(r.position_x_q16), pixel(r.position_y_q16), &byte);
        // Status 2 is a position outside the grid. It is a normal result and becomes the
        // out-of-bounds hazard; any other non-zero status ends the turn.
        if (status == 2) {
            r.material = ORVANE_MATERIAL_OUT_OF_BOUNDS;
        } else {
            if (status != 0) return 3;
            // 1 << 19 is 8 pixels in Q16, so x 100 is tile 12. Coins are compared by whole tile,
            // and one on the kart's tile replaces the terrain byte before the material lookup.
            const int32_t tx = r.position_x_q16 / (1 << 19);
            const int32_t ty = r.position_y_q16 / (1 << 19);
            for (uint64_t i = 0; i < c.coin_count; ++i)
                if (c.coins[i].x_q16 / (1 << 19) == tx && c.coins[i].y_q16 / (1 << 19) == ty) {
                    byte = 0xC0;
                    break;
                }
            if (orvane_track_material_query(c.material, byte, &r.material) != 0) return 3;
        }
    }
    r.material_valid = 1;
    uint8_t hit = 0;
    if (cpu_prop_tile_contact(c.props, c.racer, c.sine, c.sine_count, &hit) != 0) return 1;
    // A push begun here makes this same turn a hold turn, because cpu_turn_contact_hold runs next.
    if (hit) c.hold = 1;
    return 0;
}

int cpu_turn_recovery(orvane_gp_cpu_turn_context* context) {
    orvane_gp_cpu_turn_context& c = *context;
    // Without a terrain grid the racer stays on the flat: no materials, hazards, props or
    // captures.
    if (c.grid == nullptr) return 0;
    orvane_gp_racer& r = *c.racer;
    const int sampled = cpu_sample_terrain(context);
    if (sampled != 0) return sampled;
    // Status 12 is a launch flip. A suspended kart does not advance it but asks for release, which
    // cpu_turn_step grants on its next turn without a hold.
    if (r.hop_mode == 1 && r.steering_response_status == 12) {
        if ((r.flags & kSuspended) != 0) {
            r.capture_release = 1;
        } else if (orvane_driver_launch_flip_tick(&r.steering_response_status, &r.steering_response_flags,
                                                  &r.steering_turn_angle, r.hop_velocity_q8) != 0) {
            return 1;
        }
    }
    // The hop mode from the start of the turn decides, so a capture begun below gets its first
    // tick on the following turn.
    if (c.entry_hop == ORVANE_HOP_CAPTURED) {
        const int s = cpu_capture(c.racer, ORVANE_HOP_CAPTURED, c.block, c.raster, c.directions, c.direction_count, c.props);
        if (s != 0) return s;
    } else {
        if (orvane_gp_race_roster_terrain_tick(c.racer, c.block, c.raster, c.material, c.sine, c.sine_count,
                                               c.jump_speed_cap, c.directions, c.direction_count) != 0)
            return 2;
        // A capture begins if the kart was on the ground both before and after the terrain step.
        // One that has just hopped off the capture tile escapes it.
        if (c.entry_hop == 0 && r.hop_mode == 0 && r.material == ORVANE_MATERIAL_CAPTURE) {
            const int s = cpu_capture(c.racer, 0, c.block, c.raster, c.directions, c.direction_count, c.props);
            if (s != 0) return s;
        }
    }
    // A rescue moves the kart after cpu_turn_step has updated its progress, so progress is worked
    // out again from the new position.
    if (r.progress_pending &&
        orvane_gp_race_roster_track_progress(c.racer, c.block, c.raster, c.roster->route_tier) != 0)
        return 3;
    return 0;
}

// Runs the turn of a kart being pushed: it still aims and uses items, but gets no new motion.
// Setting done skips the motion and publish steps.
int cpu_turn_contact_hold(orvane_gp_cpu_turn_context* context) {
    orvane_gp_cpu_turn_context& c = *context;
    if (!c.hold) return 0;
    orvane_gp_racer& r = *c.racer;
    const uint8_t release_at_start = r.capture_release;
    if (r.contact_timer_38 > 0) --r.contact_timer_38;
    // The push is already in the motion components. Suspending keeps motion_tick from overwriting
    // them, so move_by_motion repeats the push on the next turn.
    r.flags = (r.flags & ~ORVANE_GP_RACER_HIT_APPLIED) | kSuspended;
    // A flattened kart leaves its hold when the countdown reaches this value: the timer drops
    // straight to 0 and affine animation 7 starts at its first step, if the art table has one.
    if (r.contact_timer_38 == 0x6F80 && r.flatten_pending) {
        r.flatten_pending = 0;
        r.contact_timer_38 = 0;
        if (r.art_table != nullptr) {
            const orvane_driver_affine_table_view* e = gp_racer_affine_entry(r.art_table, 7);
            if (e != nullptr) {
                r.affine_mode = 7;
                r.affine_row = 0;
                r.affine_remaining = static_cast<uint8_t>(e->steps[0].ticks);
            }
        }
    }
    // In a hazard, or in hop mode 2 and up, done stays clear and the turn goes on to motion and
    // publish, where the rescue modes are handled.
    if (r.hazard_kind != 0 || c.entry_hop >= 2) return 0;
    turn_toward_route(r, *c.block);
    if (release_at_start && r.steering_driver_mode == 0 && update_initial_acceleration(c.racer, c.block) != 0) return 1;
    if (update_route_angle(c.racer, c.block, c.raster, c.directions, c.direction_count) != 0) return 3;
    if (cpu_turn_items_and_standings(&c) != 0) return 1;
    c.done = 1;
    return 0;
}

int cpu_turn_motion(orvane_gp_cpu_turn_context* context) {
    orvane_gp_cpu_turn_context& c = *context;
    orvane_gp_racer& r = *c.racer;
    // In hop modes 6 and 7 orvane_driver_recovery_tick is handed the heading, so steering toward
    // the route would disturb the rescue.
    if (c.entry_hop != 6 && c.entry_hop != 7) turn_toward_route(r, *c.block);
    r.steering_heading = r.heading;
    if ((r.flags & kSuspended) == 0 && motion_tick(r, c.sine, c.sine_count) != 0) return 1;
    return 0;
}

// Sets the route angle and acceleration for the next turn, by driver mode, after this turn's
// motion is done. Modes without their own case use the target speed.
int cpu_turn_publish(orvane_gp_cpu_turn_context* context) {
    orvane_gp_cpu_turn_context& c = *context;
    orvane_gp_racer& r = *c.racer;
    if (update_route_angle(c.racer, c.block, c.raster, c.directions, c.direction_count) != 0) return 3;
    const orvane_gp_roster_tables& t = c.block->tables;
    switch (r.steering_driver_mode) {
        case 2:
        case 3:
        case 5:
            // Terrain steps leave these modes behind during falls and rescues. Clearing speed and
            // spin each turn holds the kart still and makes it restart from rest.
            r.acceleration_q16 = r.speed_q16 = 0;
            r.response_word = 0;
            r.steering_turn_angle = 0;
            r.response_aux = 0;
            r.steering_response_status = 0;
            break;
        case 4:
            // Drifts the speed toward 124 (0x7C0000): one unit up per step below it, one down at
            // or above it.
            set_integer_part(r.acceleration_q16, r.speed_q16 < 0x7C0000 ? 1 : -1);
            break;
        case 8:
            if (mushroom_tick(r) != 0) return 1;
            break;
        case 11:
            if (t.boost_speed_table == nullptr || t.boost_speed_length != ORVANE_GP_BOOST_SPEED_TABLE_LENGTH) return 1;
            if ((r.flags & kSuspended) != 0) break;
            // Below a speed of 256 the mode ends at once and the turn angle is cleared.
            if (r.speed_q16 < 0x1000000) {
                r.steering_turn_angle = 0;
                r.steering_driver_mode = 0;
                break;
            }
            {
                // Unwinds the turn angle by 0x400 per turn: 0x900 becomes 0x500, then 0x100, and
                // the next step crosses zero and ends the mode. Reaching zero exactly ends it too.
                const int32_t w = r.steering_turn_angle;
                bool ends = w == 0;
                int32_t next = w;
                if (w < 0) {
                    next = w + 0x400;
                    ends = w >= -0x400;
                } else if (w > 0) {
                    next = w - 0x400;
                    ends = w <= 0x400;
                }
                r.steering_turn_angle = static_cast<int16_t>(next);
                if (ends) {
                    r.steering_driver_mode = 0;
                } else {
                    const int32_t mag = next < 0 ? -next : next;
                    // While unwinding, thrust depends on the remaining angle in steps of 0x800: a
                    // magnitude of 0x1800 reads entry 23.
                    r.acceleration_q16 = static_cast<int32_t>(
                        static_cast<uint32_t>(t.boost_speed_table[20 + ((mag >> 11) & 7)]) << 16);
                }
            }
            break;
        default:
            // On the turn a contact hold ends, acceleration is left as it is; normal driving sets
            // it again from the next turn.
            if (c.released) {
                if (t.boost_speed_table == nullptr) return 1;
            } else if (c.grid != nullptr && r.steering_driver_mode == 1) {
                // In the air the whole part is removed, leaving less than one unit of acceleration
                // until the kart lands.
                r.acceleration_q16 &= 0xFFFF;
            } else if (update_initial_acceleration(c.racer, c.block) != 0) {
                return 1;
            }
            break;
    }
    return cpu_turn_items_and_standings(&c);
}

// One whole CPU turn: move, progress, balloons, terrain, hold, then motion and publish unless the
// hold finished the turn. The order matters, since each step reads what the one before left in the
// racer and context.
int cpu_turn_step(orvane_gp_cpu_turn_context* context) {
    if (context == nullptr || context->roster == nullptr || context->racer == nullptr || !cpu_table_ok(context->block))
        return 1;
    orvane_gp_cpu_turn_context& c = *context;
    orvane_gp_racer& r = *c.racer;
    // Any failing step puts the whole racer back as it was. The snapshot covers the racer, not the
    // roster or the props.
    const orvane_gp_racer before = r;
    auto fail = [&](int code) {
        r = before;
        return code;
    };
    r.status_word = static_cast<uint16_t>((r.status_word & ~0x20u) | (r.steering_driver_mode == 8 ? 0x20u : 0u));
    c.hold = r.contact_timer_38 != 0 && r.contact_word == kContactPush;
    c.released = 0;
    c.done = 0;
    if (!c.hold) {
        // A release request comes first. Otherwise a kart still suspended by a finished push is
        // set free, and released tells cpu_turn_publish to leave its acceleration alone.
        if (r.capture_release) {
            r.capture_release = 0;
            r.flags &= ~kSuspended;
        } else if (r.contact_word == kContactPush && (r.flags & kSuspended) != 0) {
            r.flags &= ~kSuspended;
            c.released = 1;
        }
    }
    // Uses the motion computed on the previous turn, as this turn's is made later in
    // cpu_turn_motion. Progress follows so that it sees the new position.
    move_by_motion(r);
    if (orvane_gp_race_roster_track_progress(c.racer, c.block, c.raster, c.roster->route_tier) != 0) return fail(3);
    if ((c.roster->mode & ORVANE_GP_MODE_BATTLE) != 0) r.balloon_event = cpu_balloon_step(c.racer, c.roster->battle_state);
    fall_frames(r);
    // Taken before the terrain step can change hop_mode. The later steps use it to tell a state
    // under way from one just entered.
    c.entry_hop = r.hop_mode;
    int s = cpu_turn_recovery(context);
    if (s == 0) s = cpu_turn_contact_hold(context);
    if (s == 0 && !c.done) s = cpu_turn_motion(context);
    if (s == 0 && !c.done) s = cpu_turn_publish(context);
    return s == 0 ? 0 : fail(s);
}

// Advances the hop and applies surface jumps, then picks the landing animation and driver mode.
// Work is done on a copy, so the racer changes on success alone. Returns 1 for bad arguments, 2
// for a failed driver step.
int orvane_gp_race_roster_terrain_jump(orvane_gp_racer* racer, const int32_t* sine, uint64_t sine_count,
                                       int32_t jump_speed_cap) {
    if (racer == nullptr || jump_speed_cap < 0) return 1;
    orvane_gp_racer next = *racer;
    orvane_driver_motion m = motion_block(next);
    const uint8_t before = m.hop_mode;
    if (orvane_driver_hop_tick(&m, 0) != 0) return 2;
    // The surface jump also gets the mode from before the hop tick, which lets it tell a kart that
    // was already in the air from one on the ground.
    if (orvane_driver_surface_jump(&m, before, next.material, &next.speed_q16, jump_speed_cap, sine, sine_count) != 0)
        return 2;
    store_motion(m, next);
    next.landed = m.landed;
    if (m.landed && next.art_table != nullptr) {
        // A pending animation is used up on landing whatever its value, though just 5 starts one.
        if (next.affine_pending != 0) {
            const uint8_t pending = next.affine_pending;
            next.affine_pending = 0;
            const orvane_driver_affine_table_view* e = pending == 5 ? gp_racer_affine_entry(next.art_table, 5) : nullptr;
            if (e != nullptr) {
                next.affine_mode = 5;
                next.affine_row = 0;
                next.affine_remaining = static_cast<uint8_t>(e->steps[0].ticks);
            }
        }
        const orvane_driver_affine_table_view* e = gp_racer_affine_entry(next.art_table, 1);
        // Checked after the pending step, so an animation 5 started above is not replaced by the
        // landing animation 1.
        const bool busy = next.affine_mode == 1 || next.affine_mode == 5 || next.affine_mode == 6;
        if (e != nullptr && !busy) {
            next.affine_mode = 1;
            next.affine_row = 0;
            next.affine_remaining = static_cast<uint8_t>(e->steps[0].ticks);
        }
    }
    // A new hop takes over any driver mode, but a landing leaves mode 8 running so that touching
    // down does not cut a mushroom boost short.
    if (m.hop_started)
        next.steering_driver_mode = 1;
    else if (m.landed && next.steering_driver_mode != 8)
        next.steering_driver_mode = 0;
    *racer = next;
    return 0;
}

// Sends the racer through normal ground and hop handling or through the hazard state machines.
// Both paths work on a copy stored at the end. Returns 1 or 2 for a failed step and 3 when no
// rescue target is found.
int orvane_gp_race_roster_terrain_tick(orvane_gp_racer* racer, const orvane_gp_setup_block* block,
                                       const orvane_track_raster* raster, const orvane_track_material* material,
                                       const int32_t* sine, uint64_t sine_count, int32_t jump_speed_cap,
                                       const int16_t* directions, uint64_t direction_count) {
    if (racer == nullptr || block == nullptr || jump_speed_cap < 0) return 1;
    orvane_gp_racer next = *racer;
    const uint8_t h = next.hop_mode;
    // Hop modes 2 and up are hazards already under way. Mode 1 is an ordinary hop, so a hazard
    // tile below takes effect once the kart is back in mode 0.
    bool hazard = h >= 2;
    if (h == 0) {
        int16_t base = static_cast<int16_t>(next.response_word);
        if (orvane_driver_mushroom_consume(0, &next.item_requests, &next.steering_driver_mode, &next.steering_exit_timer,
                                           &next.steering_response_flags, &next.steering_response_status, &base,
                                           next.boost_rules) != 0)
            return 1;
        next.response_word = static_cast<uint16_t>(base);
        // Material 0x46 gives class 3. Lower materials leave the last class in place.
        if (next.material >= 0x40) next.surface_class = (next.material >> 1) & 0x0F;
        const uint8_t m = next.material;
        // These four materials are remembered as the hazard, because later turns choose their
        // state machine by hazard_kind and not by the tile.
        next.hazard_kind = (m == 0x20 || m == 0x22 || m == 0x24 || m == 0x26) ? m : 0;
        hazard = next.hazard_kind != 0;
    }
    if (!hazard) {
        const int jumped = orvane_gp_race_roster_terrain_jump(&next, sine, sine_count, jump_speed_cap);
        if (jumped != 0) return jumped;
        // The block is rebuilt since the jump has already stored its result in next, while h still
        // holds the mode from the start of the step.
        orvane_driver_motion m = motion_block(next);
        const uint16_t* speeds = material != nullptr ? material->speed_values : nullptr;
        const uint64_t speed_count = material != nullptr ? material->speed_value_count : 0;
        if (orvane_driver_protected_surface_hop(&m, h, next.material, next.surface_class, &next.speed_q16, speeds,
                                                speed_count) != 0)
            return 2;
        // Four of the five motion fields are copied back; the height stays as the jump step left
        // it.
        next.flags = m.motion_flags;
        next.hop_velocity_q8 = m.hop_velocity_q8;
        next.hop_mode = m.hop_mode;
        next.steering_response_flags = m.motion_forward_flags;
        if (h == 0 && next.material == ORVANE_MATERIAL_GUARDED_PIT && next.hop_mode == 1)
            next.steering_response_status = 14;
        if (orvane_driver_surface_boost(h, next.material, &next.steering_driver_mode, &next.steering_exit_timer,
                                        &next.steering_response_flags, &next.steering_response_status, nullptr) != 0)
            return 1;
        next.hazard_kind = 0;
        *racer = next;
        return 0;
    }
    orvane_driver_motion m = motion_block(next);
    // A bomb racer outside a tile hazard, or in mode 9, respawns by its own countdown instead of a
    // hazard's.
    if (next.bomb && h >= 2 && (h == 9 || next.hazard_kind == 0)) {
        if (orvane_driver_bomb_respawn_tick(&m, h, &next.respawn_countdown) != 0) return 2;
    } else {
        // Starting from 2 makes an unknown hazard_kind fail rather than pass with nothing done.
        int s = 2;
        uint8_t events = static_cast<uint8_t>(next.recovery_event_flags);
        switch (next.hazard_kind) {
            case ORVANE_MATERIAL_PIT:
                s = orvane_driver_fall_tick(&m, h, &next.speed_q16, &next.respawn_countdown, &events);
                // The driver step sees just the low byte of the event flags, so the high byte is
                // merged back.
                next.recovery_event_flags = static_cast<uint16_t>((next.recovery_event_flags & 0xFF00) | events);
                break;
            case ORVANE_MATERIAL_DEEP_WATER:
                s = orvane_driver_terrain22_tick(&m, h, next.material, &next.speed_q16, &next.respawn_countdown, sine,
                                                 sine_count);
                break;
            case ORVANE_MATERIAL_LAVA:
                s = orvane_driver_lava_tick(&m, h, &next.speed_q16, &next.recovery_flags_74);
                break;
            case ORVANE_MATERIAL_OUT_OF_BOUNDS:
                s = orvane_driver_bounds_tick(&m, h, &next.speed_q16);
                break;
            default:
                break;
        }
        if (s != 0) return 2;
    }
    if (h == 6 || h == 7) {
        uint8_t events = static_cast<uint8_t>(next.recovery_event_flags);
        if (orvane_driver_recovery_tick(&m, &next.position_x_q16, &next.position_y_q16, &next.heading,
                                        &next.recovery_flags_74, &events, next.rescue_x, next.rescue_y,
                                        next.rescue_heading) != 0)
            return 2;
        next.recovery_event_flags = static_cast<uint16_t>((next.recovery_event_flags & 0xFF00) | events);
        next.steering_heading = next.heading;
    }
    // The rescue point is looked up when a recovery begins, and in mode 4 also on each step with
    // the countdown at 119 or less. It must be set before modes 6 and 7 move the kart toward it.
    if (m.recovery_event || (h == 4 && next.respawn_countdown <= 119)) {
        uint32_t index = 0;
        int32_t x = 0;
        int32_t y = 0;
        uint16_t heading = 0;
        if (!orvane_driver_recovery_target(block->setup.points, block->setup.point_count, next.track_cell, raster,
                                           directions, direction_count, &index, &x, &y, &heading))
            return 3;
        next.rescue_x = static_cast<int16_t>(x);
        next.rescue_y = static_cast<int16_t>(y);
        next.rescue_heading = heading;
    }
    if (m.fell_in) {
        if (next.hazard_kind == ORVANE_MATERIAL_LAVA) next.palette_word = 250;
        if (next.hazard_kind == ORVANE_MATERIAL_PIT) {
            ++next.fall_count;
            // Must be read before status bit 0x10 is set further down, otherwise a first fall
            // would look like a repeated one.
            next.fall_shrunk = (next.status_word & 0x10) == 0 ? 1 : 0;
        }
    }
    // Entering a hazard or its recovery clears spin, steering response, lightning and
    // acceleration, so none of them carries on after the rescue.
    if (m.fell_in || m.recovery_event) {
        next.acceleration_q16 = 0;
        next.response_aux = 0;
        next.steering_response_status = m.hop_mode == 4 ? 14 : 0;
        next.response_word = 0;
        next.steering_turn_angle = 0;
        next.lightning_timer = 0;
        // A long star is cut to its last 4 ticks, and the forward flags except 0x4000 go with it.
        if (next.star_timer >= 5) {
            next.star_timer = 4;
            m.motion_forward_flags &= 0x4000;
        }
        next.status_word |= 0x10;
        // Removes 0x200 and 0x800, the two bits that keep the spin in cpu_pending_hit_motion
        // going.
        if (m.recovery_event) m.motion_forward_flags &= static_cast<uint16_t>(~0x0A00u);
    }
    if (h == 3 || h == 5 || h == 6 || h == 7) {
        next.motion_component_x = next.motion_component_y = 0;
        next.acceleration_q16 = 0;
    }
    store_motion(m, next);
    next.landed = m.landed;
    const uint8_t n = next.hop_mode;
    if (n == 6 || n == 7) {
        const uint8_t k = next.hazard_kind;
        // During a rescue the driver mode records the hazard: 2 for a pit, 5 for out of bounds, 3
        // for the rest. Otherwise it mirrors the hop mode.
        next.steering_driver_mode = k == ORVANE_MATERIAL_PIT ? 2 : (k == ORVANE_MATERIAL_OUT_OF_BOUNDS ? 5 : 3);
    } else {
        next.steering_driver_mode = n;
    }
    next.progress_pending = m.rescue_moving;
    if (next.bomb && next.hazard_kind == 0 && n >= 2)
        next.steering_driver_mode = 2;
    else if (n <= 1)
        next.hazard_kind = 0;
    *racer = next;
    return 0;
}

namespace {

// Lists the states the hit motion can handle. Local players and racers without a queued hit are
// refused, as are hop modes 2 and up except a capture, mode 4 or a bomb respawn.
bool hit_state_accepted(const orvane_gp_racer& r, bool captured, bool bomb_respawn) {
    if (r.local_player) return false;
    if (r.hop_mode >= 2 && !captured && r.hop_mode != 4 && !bomb_respawn) return false;
    // On the ground the height and vertical speed must both be exactly zero, otherwise the hop
    // state contradicts itself.
    if (r.hop_mode == 0 && (r.position_z_q16 != 0 || r.hop_velocity_q8 != 0)) return false;
    const uint8_t m = r.steering_driver_mode;
    const bool mode_ok = m == 0 || m == 1 || m == 4 || m == 8 || m == 10 || m == 11 || (m == 2 && bomb_respawn);
    if (!mode_ok) return false;
    if ((r.steering_response_flags & kHitQueued) == 0) return false;
    // A kart sinking in deep water (mode 4, taken here) carries the deep-water warning 0x100 for
    // its last 60 ticks; a lightning that strikes it then spins it on like any other.
    return (r.flags & ~(0x1783Fu | kDeepWaterWarning)) == 0;
}

void landing_animation(orvane_gp_racer& r) {
    if (r.art_table == nullptr) return;
    const orvane_driver_affine_table_view* e = gp_racer_affine_entry(r.art_table, 1);
    // Follows the same rule as orvane_gp_race_roster_terrain_jump: animations 1, 5 and 6 are not
    // interrupted.
    if (e == nullptr || r.affine_mode == 1 || r.affine_mode == 5 || r.affine_mode == 6) return;
    r.affine_mode = 1;
    r.affine_row = 0;
    r.affine_remaining = static_cast<uint8_t>(e->steps[0].ticks);
}

}  // namespace

// Moves a CPU racer through a hit: status bits, spin, terrain or capture, then motion and
// acceleration. Works on a copy stored at the end. Returns 2 for a state it does not accept,
// leaving the racer unchanged.
int cpu_pending_hit_motion(orvane_gp_racer* racer, const int32_t* sine, uint64_t sine_count,
                           const orvane_gp_cpu_hit_context* context) {
    if (racer == nullptr || sine == nullptr || sine_count < 1024) return 1;
    const bool captured = context != nullptr && racer->hop_mode == ORVANE_HOP_CAPTURED;
    const bool bomb_respawn = context != nullptr && racer->bomb && racer->hazard_kind == 0 &&
                              (racer->hop_mode == 6 || racer->hop_mode == 7 || racer->hop_mode == 9);
    if (!hit_state_accepted(*racer, captured, bomb_respawn)) return 2;
    orvane_gp_racer r = *racer;
    // Bit 0x40 is set until the driver mode has become 10, so it marks the start of a hit. Bit
    // 0x20 follows mode 8, as in cpu_turn_step.
    r.status_word = static_cast<uint16_t>((r.status_word & ~0x60u) | (r.steering_driver_mode != 10 ? 0x40u : 0u) |
                                          (r.steering_driver_mode == 8 ? 0x20u : 0u));
    r.flags &= ~0x7u;
    // Read before the countdown, so the turn on which the timer goes from 1 to 0 still skips the
    // motion step.
    const bool contact_running = r.contact_timer_38 != 0;
    if (contact_running) {
        --r.contact_timer_38;
        r.flags |= kSuspended;
    } else if (captured) {
        r.flags |= kSuspended;
    } else {
        r.flags &= ~kSuspended;
        r.capture_release = 0;
    }
    fall_frames(r);
    if (context != nullptr && context->battle) r.balloon_event = cpu_balloon_step(&r, context->battle_state);
    if (r.hop_mode == 0) {
        if ((r.flags & ORVANE_GP_RACER_HIT_APPLIED) != 0) {
            r.flags &= ~ORVANE_GP_RACER_HIT_APPLIED;
            if (r.motion_component_x != 0 || r.motion_component_y != 0) {
                uint16_t source = 0;
                if (angle_to(r.motion_component_x, r.motion_component_y, &source) != 0) return 1;
                // The spin starts from the push direction relative to the kart's heading. A push
                // of zero has no direction, so the angle is then left alone.
                r.steering_turn_angle = static_cast<int16_t>(source - r.steering_heading);
            }
        }
        r.steering_response_status = 13;
        r.steering_driver_mode = 10;
        r.response_aux = 0;
    }
    if (captured) {
        const int s = cpu_capture(&r, ORVANE_HOP_CAPTURED, context->block, context->raster, context->directions,
                                  context->direction_count, context->props);
        if (s != 0) return s;
    } else if (context != nullptr) {
        if (orvane_gp_race_roster_terrain_tick(&r, context->block, context->raster, context->material, sine, sine_count,
                                               context->jump_speed_cap, context->directions,
                                               context->direction_count) != 0)
            return 2;
    } else {
        // Without a context there is no terrain to consult, so just the hop is advanced and a
        // landing returns the driver mode to 0.
        orvane_driver_motion m = motion_block(r);
        if (orvane_driver_hop_tick(&m, 0) != 0) return 2;
        store_motion(m, r);
        r.landed = m.landed;
        if (m.landed) {
            landing_animation(r);
            r.steering_driver_mode = 0;
        }
    }
    if ((r.steering_response_flags & (0x200 | 0x800)) != 0) {
        const int32_t rate = r.strong_spin_rate;
        // One turn spins the kart by at most 0x1000, a sixteenth of a full circle. Flag 0x100
        // chooses the direction.
        const int32_t step = rate < 0x1000 ? rate : 0x1000;
        const int32_t turned = (r.steering_response_flags & 0x100) != 0 ? r.steering_turn_angle + step
                                                                        : r.steering_turn_angle - step;
        r.steering_turn_angle = static_cast<int16_t>(turned);
        // The rate drops by 0x40 per turn until it is below 0x100: from 0x400 that takes 13 turns
        // and ends at 0xC0. After that the angle is wound back instead.
        if (rate >= 0x100) {
            r.strong_spin_rate = static_cast<int16_t>(rate - 0x40);
        } else {
            const int16_t old = r.steering_turn_angle;
            const int16_t wound = static_cast<int16_t>(old >= 0 ? old - 0x480 : old + 0x480);
            r.steering_turn_angle = wound;
            // A sign change means the wind-back has crossed zero: 0x300 becomes -0x180 and the
            // spin is over. An angle of exactly 0x480 becomes 0 and needs another turn.
            if ((old < 0) != (wound < 0)) {
                r.steering_driver_mode = 0;
                r.response_word = 0;
                r.steering_turn_angle = 0;
                r.steering_response_status = 0;
                // Dropping 0x200 ends the queued hit, so hit_state_accepted refuses the racer from
                // the next call on.
                r.steering_response_flags = static_cast<uint16_t>((r.steering_response_flags & 0x40FF) | 0x400);
            }
        }
    }
    // Comes before the motion step, so a racer being rescued or respawned in mode 2 gets its
    // motion from a speed of zero.
    if (r.steering_driver_mode == 2) {
        r.speed_q16 = r.acceleration_q16 = 0;
        r.response_word = 0;
        r.steering_turn_angle = 0;
        r.response_aux = 0;
        r.steering_response_status = 0;
    }
    // The body points along heading plus spin, while motion_tick below still uses the plain
    // heading: a spinning kart keeps travelling the way it was going.
    r.steering_heading = static_cast<uint16_t>(r.heading + r.steering_turn_angle);
    if (!contact_running && !captured && motion_tick(r, sine, sine_count) != 0) return 1;
    switch (r.steering_driver_mode) {
        case 8:
            if (mushroom_tick(r) != 0) return 1;
            break;
        case 1:
            r.acceleration_q16 &= 0xFFFF;
            break;
        case 10:
            // Brakes by 56 units, less any fraction already present. If that would take the speed
            // to zero or below, both are cleared, so the kart stops without rolling backward. The
            // sum is taken in 64 bits to avoid overflow.
            r.acceleration_q16 = (r.acceleration_q16 & 0xFFFF) - 0x380000;
            if (static_cast<int64_t>(r.acceleration_q16) + r.speed_q16 <= 0) r.speed_q16 = r.acceleration_q16 = 0;
            break;
        case 4:
            set_integer_part(r.acceleration_q16, r.speed_q16 < 0x7C0000 ? 1 : -1);
            break;
        default:
            break;
    }
    *racer = r;
    return 0;
}

int orvane_gp_race_roster_cpu_pending_hit_motion(orvane_gp_racer* racer, const int32_t* sine, uint64_t sine_count) {
    // Without a context the hit runs on hop physics alone: no terrain, captures or balloon losses.
    return cpu_pending_hit_motion(racer, sine, sine_count, nullptr);
}
