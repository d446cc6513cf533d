// The closing step of every race tick: the world (bombs, lightning, Fantel attacks, props,
// teepees, hazards, snow, ambient) once per tick, and the active player's official, cameras,
// finish celebration, projections, effects and art; the CPU racers' art and the item art clock.
#include "race_view/character_pose.h"
#include "race2d/driver_art_effects.h"
#include "race2d/fantel_attack.h"
#include "gp2d/gp_contact_animation.h"
#include "gp2d/gp_fantel.h"
#include "gp2d/gp_session.h"

namespace {

// Results of complete_item_art_tick. The first step that fails picks the value and the steps after
// it don't run. The split doesn't follow the world and player halves strictly: failures in music,
// snow and ambient come back as kPlayerFailed although they run in the world half.
enum : int { kDone = 0,
             kBattleOdds = 2,
             kPlayerFailed = 3,
             kWorldFailed = 4 };

bool retired(const orvane_driver& d) { return (d.steering.steering_state_flags & 0x20u) != 0; }
// A count of 0 is treated like 1, so the CPU racers' art and the full projection still run then.
bool single(const orvane_gp_race_session& s) { return s.local_count <= 1; }

// Each racer without a bomb waits out bomb_state, which balloon_event 2 loads from the odds. With
// a delay of 3, the event tick stores 3, the next ticks leave 2 and 1, and the third brings 0 and
// sets bomb. The blink code below already runs on that same tick. On failure the racers earlier in
// the roster have already been advanced.
bool battle_bombs(orvane_gp_race_session& s, int* status) {
    const orvane_gp_battle_odds* odds = s.battle_odds;
    if (!odds) {
        *status = kBattleOdds;
        return false;
    }
    const uint32_t count = orvane_gp_roster_count(&s.roster);
    for (uint32_t k = 0; k < count; ++k) {
        orvane_gp_racer& r = s.roster.racers[k];
        if (!r.bomb) {
            if (r.bomb_state != 0) {
                r.bomb_state = static_cast<uint8_t>(r.bomb_state - 1);
                if (r.bomb_state == 0) r.bomb = 1;
            } else if (r.balloon_event == 2) {
                // A delay of 0 would leave bomb_state at 0, so the countdown would never start; it
                // is refused as bad odds instead.
                if (odds->bomb_delay < 1) {
                    *status = kBattleOdds;
                    return false;
                }
                r.bomb_state = odds->bomb_delay;
            }
        }
        if (r.bomb) {
            // The bomb blinks faster as the kart slows.
            const int32_t a = 20 - r.speed_q16 / 0x800000;
            // contact_art_side doubles as the blink counter: its upper bits count ticks and its
            // low bit is kept through the reset. Standing still, a is 20 and the counter climbs by
            // 2 from 0 to 40, where h is 21 and the cycle restarts: 21 ticks. At speed 0x4000000 a
            // is 12 and the cycle takes 13 ticks.
            const int32_t h = r.contact_art_side / 2 + 1;
            uint8_t blink;
            // From speed 0xA000000 up, a is 0 or less while h is at least 1, so this branch is
            // taken on every tick and the blink stays at 8.
            if (a < h) {
                r.contact_art_side = static_cast<uint8_t>(r.contact_art_side & 1u);
                blink = 8;
            } else {
                r.contact_art_side = static_cast<uint8_t>(r.contact_art_side + 2);
                // The value 4 shows for one tick about halfway through the cycle: with a = 20, on
                // the tick where h is 10.
                blink = ((a >> 1) & 0x7FFF) == h ? 4 : 0;
            }
            s.bomb_blink[k] = blink;
            if (k == s.active_local) s.player_bomb_blink = blink;
        }
        // A one-shot flag, cleared before the push so that one blast queues one event.
        if (r.blast_audible) {
            r.blast_audible = 0;
            if (!push_race_event(&s, 390, r.blast_volume, 0, 7)) {
                *status = kPlayerFailed;
                return false;
            }
        }
    }
    return true;
}

// Ends state 2 when duration is 48 short of the full lightning time: with 300 ticks, at exactly
// 252. The test is for equality, so a duration that jumps past that value leaves the state as it
// is. Without rules, or with 48 ticks or fewer, the value is 0.
void lightning_state(orvane_gp_race_session& s) {
    orvane_gp_lightning_block& l = s.roster.lightning_block;
    const orvane_item_status_rules* rules = s.roster.status_rules;
    const int32_t ticks = rules ? rules->lightning_ticks : 0;
    const int32_t end = ticks - 48 > 0 ? ticks - 48 : 0;
    if (l.state == 2 && l.duration == end) l.state = 0;
}

// Runs the official for the active player: first the finish movement if phase 9 is on, then the
// recovery movement, which may change the driver's height and pose, then the effects and coin loss
// that follow from it. With no start rules there is nothing to move, and that counts as success.
bool official(orvane_gp_race_session& s) {
    if (!s.cirrel_start_rules) return true;
    orvane_driver& d = s.driver;
    const uint16_t kind = s.official_pose & 0xF;
    // Only bit 0x100 of the pose survives here; the low four bits, which select the pose, go back
    // to 0.
    if ((kind == 11 || kind == 13) && (d.motion.motion_forward_flags & 0x8000u))
        s.official_pose = static_cast<uint16_t>(s.official_pose & 0x100u);
    const int32_t* sine = s.driver_tables.sine;
    orvane_gp_cirrel_hover_path path{};
    // hover stays null when no path can be read from the rules, and both ticks below receive that
    // null.
    const orvane_gp_cirrel_hover_path* hover =
        orvane_gp_cirrel_hover_path_read(s.cirrel_start_rules, &path) ? &path : nullptr;
    if (s.cirrel.cirrel_phase == 9 && orvane_gp_finish_cirrel_tick(&s.cirrel, s.cirrel_finish_rules, hover, sine) != 1)
        return false;
    uint16_t word = 0;
    int32_t height = d.position.position_z_q16;
    // Height in whole units is subtracted from 140, so a driver 16 units up (0x100000) gives row
    // 124.
    const int16_t row = static_cast<int16_t>(140 - d.position.position_z_q16 / 65536);
    if (orvane_gp_recovery_cirrel_tick(&s.cirrel, &word, d.steering.steering_state_flags, row, &height,
                                       &s.official_pose, hover, sine) != 1)
        return false;
    // The recovery tick worked on a local copy of the height. Position and recovery_height are
    // both set from it so that they agree.
    d.position.position_z_q16 = height;
    d.motion.recovery_height = d.position.position_z_q16;
    if (s.cirrel.cirrel_retrieval_effect_started && s.recovery_fx_rules) {
        const int8_t* fx = reinterpret_cast<const int8_t*>(s.recovery_fx_rules);
        // The rule bytes are read as signed and checked before use: the first three must be at
        // least 1, the other nine within -16 to 16.
        for (int i = 0; i < 3; ++i)
            if (fx[i] < 1) return false;
        for (int i = 3; i < 12; ++i)
            if (fx[i] < -16 || fx[i] > 16) return false;
        const uint16_t low = s.official_pose & 0xF;
        // While the retrieval effect is on, only poses 3 and 11 to 14 are accepted; another pose
        // fails the tick.
        if (low != 3 && (low < 11 || low > 14)) return false;
        if (low == 3) s.official_pose = static_cast<uint16_t>(s.official_pose & ~0x100u);
        // The first rule byte is packed above bit 8 and the pose stays in the low bits: a byte of
        // 5 gives 5 * 512 + 12 = 2572. Bit 0x100 is cleared on the way.
        if (low == 12) s.official_pose = static_cast<uint16_t>(static_cast<uint8_t>(fx[0]) * 512 + 12);
        if (low == 14 && !retired(d)) {
            s.start_signal[0] = 1;
            s.start_signal[1] = 0;
        }
    }
    d.motion.recovery_requests = static_cast<uint16_t>(d.motion.recovery_requests & ~s.cirrel.cirrel_cleared_requests);
    // The coin loss is applied even when its kind is 0, but its result counts as a failure only
    // for a nonzero kind.
    return apply_coin_loss_at(&s, s.cirrel.cirrel_coin_loss_kind, s.scene_clock) == 0 ||
           s.cirrel.cirrel_coin_loss_kind == 0;
}

// Compares each attack's phase from before the roster tick with its phase now and queues a music
// event for a change: 1 for a positive transition, 2 for a negative one. Attacks whose victim
// isn't 0 leave the music alone. The caller must take the snapshot before it ticks the attacks.
bool fantel_music(orvane_gp_race_session& s, const uint8_t before[ORVANE_FANTEL_ATTACK_SLOTS]) {
    for (uint32_t i = 0; i < ORVANE_FANTEL_ATTACK_SLOTS; ++i) {
        const orvane_fantel_attack& f = s.roster.fantel_attacks[i];
        if (f.victim != 0) continue;
        const int change = orvane_fantel_attack_music_transition(before[i], f.phase);
        if (change != 0 && !push_race_event(&s, 0, 0, 0, 0, change > 0 ? 1u : 2u, 2)) return false;
    }
    return true;
}

// Lends every racer's position, speed and timers to the prop code as victims, then takes back only
// ride_timer. Whatever else the tick writes into a victim is dropped.
bool teepees(orvane_gp_race_session& s) {
    const uint32_t count = orvane_gp_roster_count(&s.roster);
    orvane_teepee_victim victims[ORVANE_GP_RACERS] = {};
    for (uint32_t k = 0; k < count; ++k) {
        const orvane_gp_racer& r = s.roster.racers[k];
        orvane_teepee_victim& v = victims[k];
        v.x_q16 = r.position_x_q16;
        v.y_q16 = r.position_y_q16;
        v.height_q16 = r.position_z_q16;
        v.speed_q16 = static_cast<uint32_t>(r.speed_q16);
        v.motion_x = r.motion_component_x;
        v.motion_y = r.motion_component_y;
        v.invulnerable = r.star_timer;
        v.heading = r.heading;
        v.ride_timer = static_cast<int16_t>(r.haunt_timer);
        v.counted = r.local_player;
        v.retired = (r.flags & ORVANE_GP_RACER_FINISHED) ? 1 : 0;
    }
    const int launched = orvane_course_props_tick_teepees(&s.props, victims, count, s.driver_tables.sine,
                                                          s.driver_tables.sine_count, s.scene_clock);
    // A negative result fails before the copy back, so the racers keep their old haunt timers.
    if (launched < 0) return false;
    for (uint32_t k = 0; k < count; ++k) s.roster.racers[k].haunt_timer = static_cast<uint16_t>(victims[k].ride_timer);
    orvane_driver& d = s.driver;
    // The active driver holds its own copy of the timer, which has to follow the roster's.
    d.shrink_timer = s.roster.racers[s.active_local].haunt_timer;
    // One sound request is made however many launches the tick reports. The serial goes up by one
    // each time, so a repeat of the same sound still differs from the request before it.
    if (launched > 0) {
        orvane_driver_audio_request& a = d.sound_request;
        a.serial += 1;
        a.sound = 372;
        a.sound2 = 0;
        a.volume = 0x0100;
        a.pitch = 0;
        a.flag = 1;
        a.flag2 = 0;
    }
    return true;
}

// Advances the hazard families in a fixed order. The chain stops at the first family that returns
// 0; those before it have already moved. Families that react to a player see the active driver's
// position and flags only.
bool hazard_families(orvane_gp_race_session& s) {
    const orvane_driver& d = s.driver;
    const orvane_driver_tables& t = s.driver_tables;
    const orvane_hazard_course course{s.setup.setup.record_key.words[0], ORVANE_GP_SESSION_MODE_NAME};
    const int32_t x = d.position.position_x_q16;
    const int32_t y = d.position.position_y_q16;
    const uint32_t flags = d.steering.steering_state_flags;
    const orvane_cannonball_listener listener{x, y, flags, d.steering.steering_offset};
    return orvane_lava_bubble_course_advance(&s.lava_bubbles, t.sine) &&
           orvane_crab_motion_tick(&s.crabs, t.sine, &course) &&
           orvane_seagull_motion_tick(&s.seagulls, t.sine, &course) &&
           orvane_gulpa_motion_tick(&s.gulpas, flags, &course, &s.actor_sounds) &&
           orvane_mouse_motion_tick(&s.mice, t.sine, t.sine_count, &course) &&
           orvane_thundercloud_motion_tick(&s.thunderclouds, &course) &&
           orvane_falling_star_motion_tick(&s.falling_stars, &course) &&
           orvane_snowman_motion_tick(&s.snowmen, &course) &&
           orvane_penguin_motion_tick(&s.penguins, t.sine, t.sine_count, &course) &&
           orvane_fantel_motion_tick(&s.fantels, t.sine, t.sine_count, &course) &&
           orvane_cannonball_motion_tick(&s.cannonballs, &course, &listener, t.sine, t.sine_count,
                                         &s.cannonball_motion) &&
           orvane_dolmar_motion_tick(&s.dolmars, &course, x, y, flags, &s.dolmar_motion);
}

bool character_camera(orvane_gp_race_session& s) {
    // The yaw stands still once the finish camera has taken over. Phase 8 still needs the tick,
    // because finish_camera reads this yaw right afterwards, in the same player step.
    if (s.finish_camera.phase != 0 && s.finish_camera.phase != 8) return true;
    const orvane_driver& d = s.driver;
    orvane_character_camera_target target{};
    target.yaw = static_cast<uint16_t>(d.steering.steering_offset);
    target.drift_mode = d.steering.steering_response_status;
    target.turn = d.steering.steering_turn_angle;
    target.steering_control_word = d.steering.steering_control_word;
    return orvane_character_camera_tick(&s.character_camera, &target) == 1;
}

// Works out the camera's x and y from the driver's position, the given yaw and the current orbit.
// Change orbit after the call, not before, if the present value is still to be shown.
void place_finish_camera(orvane_gp_race_session& s, uint16_t yaw) {
    orvane_gp_finish_camera& c = s.finish_camera;
    const orvane_finish_camera_view view{s.driver.position.position_x_q16, s.driver.position.position_y_q16,
                                         static_cast<int16_t>(yaw), 0, c.orbit};
    orvane_finish_camera_position(&c.x, &c.y, &view, s.driver_tables.sine);
}

// A step of at least 1 guarantees that phase 9 reaches end_distance, and positive tick counts keep
// phases 13 and 14 from starting with an expired hold.
bool finish_rules_valid(const orvane_finish_asset& a) {
    return a.distance_step >= 1 && a.distance_step <= 32768 && a.end_distance >= 1 && a.end_distance <= 32768 &&
           a.hold_ticks > 0 && a.end_ticks > 0 && a.rank_limit <= 7;
}

// Steps the finish sequence by one phase at most per tick. The path is 0, 8, then by mode class 9,
// 10 or 15; from 9 it goes on through 12, 13 and 14 to rest at 18. With the item slot active or no
// finish asset the camera never starts. It must run after character_camera.
bool finish_camera(orvane_gp_race_session& s) {
    const orvane_finish_asset* rules = s.finish_asset;
    if (s.driver.item_slot_active || !rules) return true;
    if (!finish_rules_valid(*rules)) return false;
    orvane_gp_finish_camera& c = s.finish_camera;
    orvane_driver& d = s.driver;
    // Entered from phase 0 alone, and the sequence rests at 18 rather than 0, so a finished race
    // doesn't start it again.
    if (s.runtime.session.phase == ORVANE_RACE_PHASE_FINISHED && c.phase == 0) {
        c.x = c.y = 0;
        c.yaw = 0;
        c.orbit = 0;
        c.phase = 8;
    }
    const int32_t z = d.position.position_z_q16;
    // Height in half units, limited to 0 to 24: z = 0x50000 (5 units) gives 10, and 12 units or
    // more give 24. The limit also keeps the value inside int8_t.
    c.vertical = static_cast<int8_t>(z <= 0 ? 0 : (z < 0xC0000 ? z / 0x8000 : 24));
    const uint16_t mode_class = s.roster.mode & ORVANE_GP_MODE_CLASS_MASK;
    switch (c.phase) {
        case 0:
        case 18:
        case 10:
        case 11:
            break;
        case 8:
            c.x = d.position.position_x_q16;
            c.y = d.position.position_y_q16;
            c.yaw = orvane_character_camera_yaw(&s.character_camera);
            // The camera keeps following the driver until hop_mode is 0. Setting active then makes
            // project_racers and the snow use the camera's own x and y.
            if (d.motion.hop_mode == 0) {
                c.active = 1;
                c.orbit = 0;
                if (mode_class == 0x100 || mode_class == 0x800) c.phase = 9;
                else if (mode_class == 0x200) c.phase = 10;
                else if (mode_class == 0x400) c.phase = 15;
                else return false;
            }
            break;
        case 9:
            // rank_slot is halved before the comparison, so slot 6 counts as 3. A racer over the
            // limit stays in phase 9 with a still camera and never gets to the celebration.
            if ((gp_session_player_racer(&s).rank_slot >> 1) <= rules->rank_limit) {
                // With a step of 128 and an end of 1000, eight ticks place the camera at orbits 0
                // to 896 and leave orbit at 1024; the ninth sets it back to 1000 and moves on.
                if (c.orbit < rules->end_distance) {
                    place_finish_camera(s, c.yaw);
                    c.orbit += rules->distance_step;
                } else {
                    c.orbit = rules->end_distance;
                    c.phase = 12;
                }
            }
            break;
        case 12:
            c.hold = rules->hold_ticks;
            c.celebration = 1;
            c.phase = 13;
            break;
        // The orbit is now fixed, but the yaw is taken from the driver's current heading, so the
        // camera turns along with the kart for hold_ticks ticks.
        case 13:
            c.hold -= 1;
            place_finish_camera(s, static_cast<uint16_t>(d.steering.steering_offset + c.orbit));
            if (c.hold <= 0) {
                c.hold = rules->end_ticks;
                c.phase = 14;
            }
            break;
        // The camera position no longer changes here, while the celebration lasts another
        // end_ticks ticks. Then cancel triggers the cleanup below on the same tick.
        case 14:
            c.hold -= 1;
            if (c.hold <= 0) {
                c.celebration = 0;
                c.cancel = 1;
                c.phase = 18;
            }
            break;
        case 15:
            if (mode_class == 0x100) {
                place_finish_camera(s, c.yaw);
                c.orbit += 128;
            }
            break;
        default:
            return false;
    }
    orvane_gp_racer& r = gp_session_player_racer(&s);
    if (c.celebration) {
        // A character without a schedule of its own uses schedule 0, which keeps the index inside
        // the table.
        const uint32_t schedule = r.character < ORVANE_FINISH_SCHEDULES ? r.character : 0;
        uint8_t flags = 0;
        if (orvane_finish_animation_request(&r.contact_art_state, &r.contact_art_timer, &flags,
                                            &rules->schedules[schedule]) < 0)
            return false;
    }
    // Puts the racer's art, the affine block, the palette request and the official's pose back to
    // rest. It repeats on each player tick for as long as cancel stays set.
    if (c.cancel) {
        r.contact_art_state = 0;
        r.contact_art_timer = 0;
        d.affine = orvane_driver_affine_block{};
        d.palette_requests = static_cast<uint16_t>(d.palette_requests & ~0x0800u);
        d.recovery_fx_timer = 0;
        s.official_pose = static_cast<uint16_t>(s.official_pose & 0x100u);
    }
    return true;
}

// Gathers the sky, race and driver state for the ambient tick. The active racer's own progress
// fills both progress and leader_progress, so the two are always equal here. A negative result is
// a failure.
bool ambient(orvane_gp_race_session& s) {
    const orvane_driver& d = s.driver;
    const orvane_gp_racer& r = gp_session_player_racer(&s);
    orvane_ambient_input in{};
    in.scene_clock = s.scene_clock;
    in.steering_state_flags = d.steering.steering_state_flags;
    in.speed_q16 = d.kart.speed_q16;
    in.base_speed_q16 = d.input.input_base_speed_q16;
    in.progress = r.max_progress;
    in.leader_progress = r.max_progress;
    in.lap = r.lap;
    in.race_stage = s.roster.finish_state;
    in.sky_phase = s.sky_motion.sky_phase;
    in.sky_phase_after = s.sky_motion.sky_phase;
    in.sky_elapsed = s.sky_motion.sky_elapsed;
    in.sky_transition_counter = s.sky_motion.sky_transition_counter;
    in.skip_direct = (s.roster.finish_state & 0x40u) ? 1 : 0;
    in.spawner_hold = s.roster.lightning_block.state;
    return orvane_ambient_tick(&s.ambient, s.ambient_rules, 1, &in) >= 0;
}

// Bit 1 of flags covers the active player, bit 2 the other racers, and those only with a single
// local player. Poses depend on the camera yaw, so this has to run after the cameras have moved.
bool racer_sprites(orvane_gp_race_session& s, uint8_t flags) {
    const uint16_t yaw = gp_session_camera_yaw(&s);
    const uint32_t count = orvane_gp_roster_count(&s.roster);
    for (uint32_t k = 0; k < count; ++k) {
        const bool mine = k == s.active_local;
        if (!((flags & 1) && mine) && !((flags & 2) && single(s) && !mine)) continue;
        orvane_gp_racer& r = s.roster.racers[k];
        // A racer whose finish animation runs steps through its character's frame table.
        if ((r.contact_art_state & 0x0F) == 2) {
            // Without a finish asset there is no frame table to step through, so the racer keeps
            // its present frame and the tick doesn't fail.
            if (!s.finish_asset) continue;
            const uint32_t schedule = r.character < ORVANE_FINISH_SCHEDULES ? r.character : 0;
            if (orvane_finish_animation_tick(&r.contact_art_state, &r.contact_art_timer, &r.contact_art_frame,
                                             &s.finish_asset->schedules[schedule]) < 0)
                return false;
            continue;
        }
        const uint8_t pose = gp_session_view_pose(&s, static_cast<uint8_t>(k), yaw);
        if (orvane_gp_race_roster_tick_contact_animation(&r, pose, s.roster.driver_table) != 0) return false;
    }
    return true;
}

// Projects racers from the view camera into view_x, view_y and view_distance. With several local
// players only the active one is projected. A failure partway leaves the earlier racers already
// updated.
bool project_racers(orvane_gp_race_session& s) {
    const orvane_driver_tables& t = s.driver_tables;
    // The indexes below are masked with 1023, so the table needs at least 1024 entries.
    if (!t.sine || t.sine_count < 1024) return false;
    const uint16_t yaw = gp_session_camera_yaw(&s);
    const orvane_gp_finish_camera& c = s.finish_camera;
    orvane_race_camera camera{};
    if (c.active)
        orvane_camera_state_update(&camera, c.x, c.y, yaw);
    else
        orvane_camera_state_update(&camera, s.driver.position.position_x_q16, s.driver.position.position_y_q16, yaw);
    // A full turn of 65536 becomes 1024 table steps. Yaw 0x4000 gives index 256, a quarter turn;
    // the cosine is read from the same table at 256 - index, here 0. Negative indexes wrap through
    // the mask: yaw 0xC000 gives -256, which reads entry 768.
    const int32_t index = static_cast<int16_t>(yaw) / 64;
    orvane_camera_projection projection{};
    if (orvane_camera_projection_build(&camera, t.sine[index & 1023], t.sine[(256 - index) & 1023],
                                       ORVANE_CAMERA_PITCH_COSINE, ORVANE_CAMERA_PITCH_SINE, &projection) != 0)
        return false;
    const uint32_t count = orvane_gp_roster_count(&s.roster);
    for (uint32_t k = 0; k < count; ++k) {
        if (!single(s) && k != s.active_local) continue;
        orvane_gp_racer& r = s.roster.racers[k];
        orvane_projected_point p{};
        const int status = orvane_camera_projection_project(&camera, &projection, r.position_x_q16, r.position_y_q16, &p);
        // These two results are not errors: the racer gets the largest distance and keeps its old
        // view_x and view_y, so check view_distance before using them.
        if (status == 2 || status == 3) {
            r.view_distance = 0xFFFF;
        } else if (status != 0) {
            return false;
        } else {
            r.view_x = static_cast<int16_t>(p.x);
            r.view_y = static_cast<int16_t>(p.y);
            r.view_distance = p.depth;
        }
    }
    return true;
}

// Advances the active driver's affine, recovery and wheel art and copies the results to its roster
// racer. Palette requests are gathered along the way, so the palette choice has to come after all
// of them.
bool driver_art(orvane_gp_race_session& s) {
    orvane_driver& d = s.driver;
    const orvane_driver_tables& t = s.driver_tables;
    orvane_gp_racer& r = gp_session_player_racer(&s);
    const int affine = orvane_driver_affine_tick(&d.affine, t.driver_affine);
    if (affine < 0) return false;
    if (affine > 0 && !retired(d) && !push_race_event(&s, 133, 256, 0, 6)) return false;
    gp_session_affine_to_racer(d.affine, r);
    if (d.recovery_fx_timer == 250) {
        d.palette_requests = static_cast<uint16_t>(d.palette_requests & ~0x0800u);
        s.official_pose = 3;
    }
    // Cleared first so that events from an earlier tick don't linger when there are no rules or
    // the tick fails.
    s.recovery_fx_events = 0;
    if (s.recovery_fx_rules) {
        const int events = orvane_recovery_fx_tick(&s.recovery_fx, s.recovery_fx_rules, &s.official_pose,
                                                   d.motion.motion_forward_flags, &d.palette_requests, s.scene_clock,
                                                   static_cast<uint8_t>(orvane_driver_effects_visible(&d)),
                                                   retired(d) ? 0 : 1);
        if (events < 0) return false;
        s.recovery_fx_events = static_cast<uint8_t>(events);
        if (events & 1) d.wheel_phase = 2;
    }
    if (d.recovery_fx_timer != 0) {
        // The timer is tested before it is lowered. From 250, values 250 to 11 request 0x2000 for
        // 240 ticks and values 10 to 1 request 0x4000 for the last ten.
        d.palette_requests = static_cast<uint16_t>(d.palette_requests | (d.recovery_fx_timer < 11 ? 0x4000u : 0x2000u));
        d.recovery_fx_timer = static_cast<uint16_t>(d.recovery_fx_timer - 1);
        if (d.recovery_fx_timer == 0 && (s.official_pose & 0xF) == 3) {
            s.official_pose = static_cast<uint16_t>(s.official_pose & 0x100u);
            d.palette_requests = static_cast<uint16_t>(d.palette_requests & ~0x0800u);
        }
    }
    if (t.driver_art) {
        const orvane_driver_art_motion_table motion = orvane_driver_art_motion_table_of(*t.driver_art);
        orvane_gp_driver_art_motion_step(&d, &motion, d.kart.speed_q16, d.steering.steering_state_flags,
                                         d.forward.forward_flags, d.last_material, d.palette_requests, s.scene_clock,
                                         0, s.active_local, 1, s.roster.finish_state, 0);
    }
    // The roster copy is refreshed after the motion step, so it holds this tick's wheel and bob
    // state even when there is no art table.
    r.wheel_countdown = d.wheel_countdown;
    r.wheel_phase = d.wheel_phase;
    r.bob_phase = d.bob_phase;
    r.wheel_bank = d.wheel_bank;
    r.wheel_valid = d.wheel_valid;
    r.art_initialized = d.art_initialized;
    r.cell_bob = d.cell_bob;
    // The count is checked before the write, so with a full list the sound is dropped instead of
    // running past the array.
    if (orvane_lava_smoke_tick_eligible(&s.lava_smoke, s.scene_clock,
                                        static_cast<uint8_t>(orvane_driver_effects_visible(&d))) == 1 &&
        s.effect_sound_count < ORVANE_GP_EFFECT_SOUNDS)
        s.effect_sounds[s.effect_sound_count++] = 183;
    // The selector gets the requests by pointer and may change them; the racer's copy is taken
    // afterwards to match what is left.
    const uint8_t bank = orvane_driver_palette_select(&d.palette_requests, static_cast<int16_t>(r.star_timer),
                                                      static_cast<int16_t>(r.lightning_timer),
                                                      static_cast<uint8_t>(s.scene_clock));
    d.palette_bank = bank;
    r.palette_bank = bank;
    r.palette_requests = d.palette_requests;
    return tick_surface_trails(&s) != 0;
}

// Picks a CPU racer's palette bank. The star comes first and cycles through banks 1 to 4, four
// ticks each: clock 9 gives 9 >> 2 = 2, so bank 3. Next comes the lightning flash, then the
// pending requests. Star and flash leave the requests waiting.
uint8_t cpu_palette(orvane_gp_racer& r, uint32_t clock) {
    if (r.star_timer) return static_cast<uint8_t>(((clock >> 2) & 3) + 1);
    if (!(clock & 4) && r.lightning_timer > 295) return 1;
    static constexpr struct {
        uint16_t bit;
        uint8_t bank;
    } kBanks[] = {{0x0800, 9}, {0x2000, 5}, {0x4000, 6}, {0x8000, 7}};
    // Table order is priority, and only the chosen bit is used up. With 0x2000 and 0x4000 both
    // pending, this tick returns 5 and leaves 0x4000 for a later one.
    for (const auto& b : kBanks)
        if (r.palette_requests & b.bit) {
            r.palette_requests = static_cast<uint16_t>(r.palette_requests & ~b.bit);
            return b.bank;
        }
    return 0;
}

// The counterpart of driver_art for racers without a driver record. Racer 0 and the local players
// are skipped. Unlike there, a positive affine result queues no sound.
bool cpu_art(orvane_gp_race_session& s) {
    const orvane_driver_tables& t = s.driver_tables;
    const uint32_t count = orvane_gp_roster_count(&s.roster);
    for (uint32_t k = 1; k < count; ++k) {
        orvane_gp_racer& r = s.roster.racers[k];
        if (r.local_player) continue;
        orvane_driver_affine_block block{static_cast<uint16_t>(r.affine_x), static_cast<uint16_t>(r.affine_y),
                                         r.affine_mode, r.affine_row, r.affine_remaining, r.affine_pending};
        if (orvane_driver_affine_tick(&block, t.driver_affine) < 0) return false;
        gp_session_affine_to_racer(block, r);
        // palette_word works like the player's recovery timer: 0x4000 for its last ten ticks,
        // 0x2000 before that. The bits must be set before cpu_palette runs below.
        if (r.palette_word != 0) {
            r.palette_requests = static_cast<uint16_t>(r.palette_requests | (r.palette_word < 11 ? 0x4000u : 0x2000u));
            r.palette_word = static_cast<uint16_t>(r.palette_word - 1);
        }
        if (t.driver_art) {
            // The art motion step works on a driver record; the racer lends its art fields.
            orvane_driver lent{};
            // A field the motion step keeps from tick to tick must be copied both in here and out
            // below; otherwise it restarts from zero each tick.
            lent.wheel_countdown = r.wheel_countdown;
            lent.wheel_phase = r.wheel_phase;
            lent.bob_phase = r.bob_phase;
            lent.wheel_bank = r.wheel_bank;
            lent.wheel_valid = r.wheel_valid;
            lent.art_initialized = r.art_initialized;
            lent.cell_bob = r.cell_bob;
            const orvane_driver_art_motion_table motion = orvane_driver_art_motion_table_of(*t.driver_art);
            orvane_gp_driver_art_motion_step(&lent, &motion, r.speed_q16, r.flags, r.steering_response_flags,
                                             r.material, r.palette_requests, s.scene_clock, r.update_flag, k, 0,
                                             s.roster.finish_state, 0);
            r.wheel_countdown = lent.wheel_countdown;
            r.wheel_phase = lent.wheel_phase;
            r.bob_phase = lent.bob_phase;
            r.wheel_bank = lent.wheel_bank;
            r.wheel_valid = lent.wheel_valid;
            r.art_initialized = lent.art_initialized;
            r.cell_bob = lent.cell_bob;
        }
        r.palette_bank = cpu_palette(r, s.scene_clock);
    }
    return true;
}

}  // namespace

// Bit 1 of flags runs the active player's half and bit 2 the world's. The world bit belongs in one
// call per tick, or the world moves twice. The session must not be null. A nonzero result means
// the tick stopped partway, with the earlier steps already applied.
int complete_item_art_tick(orvane_gp_race_session* session, uint8_t flags) {
    orvane_gp_race_session& s = *session;
    orvane_driver& d = s.driver;
    const orvane_driver_tables& t = s.driver_tables;
    const bool world = (flags & 2) != 0;
    const bool player = (flags & 1) != 0;
    int status = kDone;

    if (world) {
        const uint8_t nibble = s.roster.finish_state & 0x0F;
        // finish_ticks counts only while the low four bits of finish_state are 1 to 4 and bit 0x40
        // is clear; finish_ticks_previous keeps the value from before the step.
        if (!(s.roster.finish_state & 0x40) && nibble >= 1 && nibble <= 4) {
            s.finish_ticks_previous = s.finish_ticks;
            s.finish_ticks += 1;
        }
        if (d.item_slot_active && !battle_bombs(s, &status)) return status;
        lightning_state(s);
    }
    if (player && !official(s)) return kPlayerFailed;
    if (world) {
        uint8_t before[ORVANE_FANTEL_ATTACK_SLOTS];
        // The phases must be saved before the roster tick overwrites them, since fantel_music
        // needs both old and new.
        for (uint32_t i = 0; i < ORVANE_FANTEL_ATTACK_SLOTS; ++i) before[i] = s.roster.fantel_attacks[i].phase;
        if (orvane_gp_race_roster_tick_fantel_attacks(&s.roster, t.sine, t.sine_count) != 0) return kWorldFailed;
        if (!fantel_music(s, before)) return kPlayerFailed;
        const orvane_course_prop_listener listener{d.position.position_x_q16, d.position.position_y_q16,
                                                   d.steering.steering_state_flags, &s.prop_sounds};
        if (!orvane_course_props_advance_heard(&s.props, t.sine, t.sine_count, &listener)) {
            orvane_course_props_print_failure(&s.props, s.setup.setup.record_key.words[0], ORVANE_GP_SESSION_MODE_NAME);
            return kWorldFailed;
        }
        if (!teepees(s) || !hazard_families(s)) return kWorldFailed;
        const orvane_snow_weather_rules* snow_rules = s.weather_rules ? &s.weather_rules->snow : nullptr;
        orvane_snow_input snow{};
        // finish_camera runs further down, so while it is active the snow uses the position left
        // by the last player step.
        snow.camera_x = s.finish_camera.active ? s.finish_camera.x : d.position.position_x_q16;
        snow.camera_y = s.finish_camera.active ? s.finish_camera.y : d.position.position_y_q16;
        snow.camera_yaw = gp_session_camera_yaw(&s);
        // Parity is 1 on even clocks and 0 on odd ones; the tick and the snapshot get the same
        // value.
        snow.parity = (s.scene_clock & 1u) == 0 ? 1 : 0;
        if (orvane_snow_weather_tick(&s.snow_weather, snow_rules, &snow, t.sine, t.sine_count,
                                     &s.visual_random_state) < 0)
            return kPlayerFailed;
        orvane_snow_weather_snapshot(&s.snow_weather, snow_rules, snow.parity);
    }
    if (player && (!character_camera(s) || !finish_camera(s))) return kPlayerFailed;
    if (world && !ambient(s)) return kPlayerFailed;
    if (!racer_sprites(s, flags)) return kWorldFailed;
    if (player) {
        if (!project_racers(s)) return kPlayerFailed;
        if (single(s)) {
            // A missing or short parameter table skips the impact effect; only a failing tick
            // stops the step.
            if (t.impact_parameters && t.impact_parameter_count >= 6 &&
                !orvane_impact_effect_tick(&d, t.impact_parameters))
                return kPlayerFailed;
            if (!orvane_gp_race_session_tick_dropped_coins(&s)) return kPlayerFailed;
        }
        if (!driver_art(s)) return kPlayerFailed;
        // A call for the player alone ends here, so extra local players don't advance the item art
        // clock again.
        if (!world) return kDone;
    }
    if (world && single(s) && !cpu_art(s)) return kPlayerFailed;
    if (orvane_gp_item_art_clock_tick(&s.item_art_clock, s.roster.finish_state) == 0) return kPlayerFailed;
    return kDone;
}
