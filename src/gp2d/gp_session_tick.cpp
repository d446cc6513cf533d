// One game tick of a 2D Pallo GP, Quick Run, VS or Battle race for the active local player, in
// the base game's fixed order around the player's driver. A failing step ends the tick at once;
// what earlier steps wrote stays.
#include <cstdio>

#include "base/diagnostic.h"
#include "race2d/driver_input.h"
#include "gp2d/gp_contact_animation.h"
#include "gp2d/gp_fantel.h"
#include "gp2d/gp_roster_items.h"
#include "gp2d/gp_session.h"
#include "race2d/surface_effects.h"

namespace {

// Callers see these values directly: kMissing for null arguments or more than one local player,
// kOwnFailed and kRosterFailed for a step that stopped the tick. tick_session also turns any
// failure into kOwnFailed when an event was refused during the tick.
enum : int { kOk = 0,
             kMissing = 1,
             kOwnFailed = 3,
             kRosterFailed = 4 };

// Compared with the first word of the setup's record key; water_entry refuses every other course.
constexpr uint32_t kWaterCourse = 25;

// Bit 0x20 of the state flags. A driver with it set starts no lava smoke, may fail the impact
// projection without ending the tick, and gets no extra one on the lap display.
bool retired(const orvane_driver& d) { return (d.steering.steering_state_flags & 0x20u) != 0; }

// Restarts the effect from the beginning even if one is already running. Both callers check
// retired() first.
void start_lava_smoke(orvane_gp_race_session& s) {
    s.lava_smoke.timer = 181;
    s.lava_smoke.puff_delay = 0;
}

// The driver projected from the view camera: its screen anchor for impacts and the session.
bool impact_anchor(orvane_gp_race_session& s) {
    orvane_driver& d = s.driver;
    const orvane_driver_tables& t = s.driver_tables;
    // The projection is needed only for coin effects or when the impact table holds at least 6
    // parameters. Otherwise the old anchor stays and the step counts as done.
    const bool wanted = s.coin_effect || (t.impact_parameters && t.impact_parameter_count >= 6);
    if (!wanted) return true;
    const uint16_t yaw = gp_session_camera_yaw(&s);
    const uint8_t horizon = s.sky_motion.sky_initialized ? static_cast<uint8_t>(s.sky_motion.sky_road_line - 74) : 0;
    const bool finish = s.finish_camera.active != 0;
    // While the finish camera is active, its position replaces the driver's own as the viewpoint.
    // A failed projection is accepted for a retired driver, whose last anchor then stays in place;
    // for others it ends the tick.
    if (!orvane_impact_anchor_project(&d, &t, finish ? s.finish_camera.x : d.position.position_x_q16,
                                      finish ? s.finish_camera.y : d.position.position_y_q16, yaw, horizon))
        return retired(d);
    s.screen_anchor[0] = d.impact_anchor_x;
    s.screen_anchor[1] = d.impact_anchor_y;
    s.screen_anchor[2] = d.impact_anchor_depth;
    return true;
}

// The Battle bomb respawn: the driver takes over the racer's respawn.
void battle_respawn(orvane_gp_race_session& s) {
    orvane_gp_racer& r = gp_session_player_racer(&s);
    // bomb_local is a one-shot request, cleared at the end. The function runs twice in a racing
    // tick, before the runtime and again after the item contacts, so a request raised by those
    // contacts reaches the driver in the same tick.
    if (!r.bomb_local) return;
    orvane_driver& d = s.driver;
    // Kind 4 differs from the 2 that hazard_entry treats as lava, and clearing water_active keeps
    // its water branch out too unless the runtime sets it again.
    d.hazard_kind = 4;
    d.water_active = 0;
    d.kart.speed_q16 = r.speed_q16;
    d.kart.acceleration_q16 = r.acceleration_q16;
    d.steering.steering_response_q8 = 0;
    d.forward.forward_response_q8 = 0;
    d.steering.steering_base_angle = 0;
    d.steering.steering_turn_angle = 0;
    d.steering.steering_driver_mode = 2;
    d.auto_accel.auto_mode = 2;
    d.motion.hop_mode = 9;
    // Recovery height and actual height start equal, both from the racer, so the respawn continues
    // from where the roster left the kart.
    d.motion.recovery_height = r.position_z_q16;
    d.position.position_z_q16 = r.position_z_q16;
    d.fall_frames_76 = r.fall_frames_76;
    // The steering and motion blocks each keep a copy of the state flags, so both must be replaced
    // together.
    d.steering.steering_state_flags = r.flags;
    d.motion.motion_flags = r.flags;
    d.recovery_event_flags = static_cast<uint8_t>(r.recovery_event_flags);
    // The respawn countdown travels in drift_charge during this recovery; the field does not hold
    // a drift value then.
    d.drift_charge = r.respawn_countdown;
    d.rescue_target_x = r.rescue_x;
    d.rescue_target_y = r.rescue_y;
    d.rescue_heading = r.rescue_heading;
    d.item_cue_flags_58 = r.status_word;
    r.bomb_local = 0;
}

// Builds a request that points at the session's own obstacle pools and sound queues, not at
// copies, so requests made from it share one set of obstacles. The listener is the session's
// driver, even when the request is later reused for a CPU racer.
orvane_course_contacts contact_request(orvane_gp_race_session& s, orvane_driver* driver) {
    orvane_course_contacts q{};
    q.driver = driver;
    q.tables = &s.driver_tables;
    q.props = &s.props;
    q.lava_bubbles = &s.lava_bubbles;
    q.dolmars = &s.dolmars;
    q.crabs = &s.crabs;
    q.seagulls = &s.seagulls;
    q.cannonballs = &s.cannonballs;
    q.gulpas = &s.gulpas;
    q.snowmen = &s.snowmen;
    q.mice = &s.mice;
    q.thunderclouds = &s.thunderclouds;
    q.falling_stars = &s.falling_stars;
    q.penguins = &s.penguins;
    q.fantels = &s.fantels;
    q.sounds = &s.actor_sounds;
    q.voices = &s.contact_voices;
    q.listener_x = s.driver.position.position_x_q16;
    q.listener_y = s.driver.position.position_y_q16;
    q.listener_flags = s.driver.steering.steering_state_flags;
    // Course contacts run before tick_steps advances scene_clock, so with a single local player
    // the added one gives the value the clock will have later in this same tick.
    q.clock = s.scene_clock + 1;
    q.course = s.setup.setup.record_key.words[0];
    q.mode = "GP/Quick Run/Battle";
    q.sector_count = static_cast<uint16_t>(s.setup.setup.point_count);
    return q;
}

// display_character is one-based and 0 means not set: 3 gives voice 2, while 0 falls back to
// character. The mask keeps the result in 0 to 7.
uint8_t voice_character(const orvane_gp_racer& r) {
    return static_cast<uint8_t>((r.display_character ? r.display_character - 1 : r.character) & 7);
}

// A CPU racer's driver record for the course contacts, filled from its roster record.
void lend_driver(orvane_driver& d, const orvane_gp_racer& r) {
    // Clearing the record first means that driver fields with no roster counterpart reach the
    // contact code as zero, not as stack garbage.
    d = orvane_driver{};
    d.position.position_x_q16 = r.position_x_q16;
    d.position.position_y_q16 = r.position_y_q16;
    d.position.position_z_q16 = r.position_z_q16;
    d.position.pixel_x = r.pixel_x;
    d.position.pixel_y = r.pixel_y;
    d.position.track_cell = r.track_cell;
    d.fall_frames_76 = r.fall_frames_76;
    d.kart.speed_q16 = r.speed_q16;
    d.kart.motion_component_x = r.motion_component_x;
    d.kart.motion_component_y = r.motion_component_y;
    d.steering.steering_heading = static_cast<int16_t>(r.steering_heading);
    d.steering.steering_state_flags = r.flags;
    d.steering.steering_response_flags = r.steering_response_flags;
    d.steering.steering_response_q8 = static_cast<int16_t>(r.response_aux);
    d.input.input_control_word = r.control_word;
    d.motion.hop_mode = r.hop_mode;
    d.contact_guard_66 = r.protection_timer;
    d.lightning_timer = static_cast<int16_t>(r.lightning_timer);
    d.invulnerability_timer = r.star_timer;
    d.contact_timer_38 = r.contact_timer_38;
    d.contact_word = r.contact_word;
    // CPU racers use their track cell as the rescue route index, as course_contacts does for the
    // player.
    d.rescue_route_index = r.track_cell;
    d.recovery_event_flags = static_cast<uint8_t>(r.recovery_event_flags);
    d.recovery_flags_74 = r.recovery_flags_74;
    d.strong_spin_rate = static_cast<uint16_t>(r.strong_spin_rate);
    d.flattened_64 = r.flatten_pending;
    d.affine = {static_cast<uint16_t>(r.affine_x), static_cast<uint16_t>(r.affine_y), r.affine_mode, r.affine_row,
                r.affine_remaining, r.affine_pending};
    d.palette_requests = r.palette_requests;
    d.item_cue_flags_58 = r.status_word;
}

// Undoes lend_driver for the fields a contact may change. The two palette fields are copied each
// time, the rest only after a contact, so an untouched racer keeps its roster values. Position,
// speed, hop mode, star timer and protection timer are not copied back, so changes to them in the
// lent record are dropped.
void write_back(orvane_gp_racer& r, const orvane_driver& d, bool touched) {
    r.palette_requests = d.palette_requests;
    r.palette_word = d.recovery_fx_timer;
    if (!touched) return;
    r.motion_component_x = d.kart.motion_component_x;
    r.motion_component_y = d.kart.motion_component_y;
    r.flags = d.steering.steering_state_flags;
    r.steering_response_flags = d.steering.steering_response_flags;
    r.response_aux = static_cast<uint16_t>(d.steering.steering_response_q8);
    r.control_word = d.input.input_control_word;
    r.contact_timer_38 = d.contact_timer_38;
    // A contact timer of 2 or more also raises capture_release. A lower timer leaves that flag as
    // it was; it is not cleared here.
    if (d.contact_timer_38 >= 2) r.capture_release = 1;
    r.contact_word = d.contact_word;
    r.recovery_flags_74 = d.recovery_flags_74;
    r.strong_spin_rate = static_cast<int16_t>(d.strong_spin_rate);
    r.flatten_pending = d.flattened_64;
    gp_session_affine_to_racer(d.affine, r);
    r.lightning_timer = static_cast<uint16_t>(d.lightning_timer);
}

// A human-driven racer ranks ahead of racer k.
bool human_ahead(const orvane_gp_race_session& s, uint32_t k, uint32_t count, bool* bad) {
    // Walks the standings from first place and stops at k. With standings 2, 0, 1 and racer 0
    // human, k = 1 meets racer 0 first and gives true, while k = 2 is found at once and gives
    // false.
    for (uint32_t rank = 0; rank < count; ++rank) {
        const uint8_t at = s.roster.standings[rank];
        // The index is checked before it is used on the racers array. An entry out of range is
        // reported through bad, because false alone would look like a normal answer.
        if (at >= count) {
            *bad = true;
            return false;
        }
        if (at == k) return false;
        if (s.roster.racers[at].flags & ORVANE_GP_RACER_HUMAN) return true;
    }
    return false;
}

// Tests the player, and with a single local player the CPU racers too, against the course
// obstacles in one call. CPU racers have no driver of their own, so each borrows a local one for
// the call. Results are then applied in order: haunts, the player's effects, and the write-back to
// the CPU records.
int course_contacts(orvane_gp_race_session& s) {
    orvane_driver& d = s.driver;
    orvane_gp_racer& player = gp_session_player_racer(&s);
    d.rescue_route_index = player.track_cell;
    const bool single = s.local_count <= 1;
    const uint32_t count = orvane_gp_roster_count(&s.roster);
    orvane_course_contacts requests[ORVANE_GP_RACERS];
    orvane_driver lent[ORVANE_GP_RACERS];
    requests[0] = contact_request(s, &d);
    requests[0].voice_character = voice_character(player);
    // The player's request carries the running contact timer as its minimum class; CPU requests
    // set it to 0.
    requests[0].minimum_class = player.contact_timer_38;
    requests[0].sound = 1;
    requests[0].teepee_victim_index = s.active_local;
    uint32_t n = 1;
    if (single && count >= 2) {
        // Starts at 1 because request 0 is the player's live driver, so roster slot 0 is taken to
        // be the player in a single-player session.
        for (uint32_t k = 1; k < count; ++k) {
            const orvane_gp_racer& r = s.roster.racers[k];
            lend_driver(lent[k], r);
            // Copying request 0 keeps the same listener, clock and pools; only the per-racer
            // fields below are replaced. Sound is switched off for CPU racers.
            requests[k] = requests[0];
            requests[k].driver = &lent[k];
            requests[k].voice_character = voice_character(r);
            requests[k].minimum_class = 0;
            requests[k].sound = 0;
            requests[k].teepee_victim_index = static_cast<uint8_t>(k);
            bool bad = false;
            // soft_spin is set for a CPU racer that has a human somewhere ahead of it in the
            // standings.
            requests[k].soft_spin = human_ahead(s, k, count, &bad) ? 1 : 0;
            if (bad) return kRosterFailed;
        }
        n = count;
    }
    // On failure the lent records are discarded, so no CPU racer receives a partial result.
    if (!orvane_course_contacts_collide_many(requests, n)) return kRosterFailed;
    const orvane_course_contact_results& mine = requests[0].results;
    if (mine.smoke_contacts && !retired(d)) start_lava_smoke(s);
    // The roster is haunted once per vanished ghost, for the racer whose request hit it: two
    // ghosts in one tick mean two calls.
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t racer = k == 0 ? s.active_local : static_cast<uint8_t>(k);
        for (uint8_t g = 0; g < requests[k].results.vanished_pier_ghosts; ++g)
            if (orvane_gp_race_roster_haunt(&s.roster, racer) != 0) return kRosterFailed;
    }
    s.player_contact_total += mine.contacts;
    if (mine.contacts) {
        // These values must reach the racer record now. tick_steps reloads the driver's recovery
        // flags from it later in this tick and the lightning timer on the next one, which would
        // otherwise wipe out what the contact set.
        player.lightning_timer = static_cast<uint16_t>(d.lightning_timer);
        d.contact_active = 1;
        d.contact_push = 1;
        player.recovery_flags_74 = d.recovery_flags_74;
        sync_player(&s);
    }
    const uint32_t clock = s.scene_clock + (single ? 1 : 0);
    // The loop is bounded by the array capacity as well as by the reported count. Only a result of
    // 3 from the coin loss counts as a failure.
    for (uint8_t e = 0; e < mine.event_count && e < ORVANE_CONTACT_EVENT_CAPACITY; ++e)
        if (apply_coin_loss_at(&s, mine.events[e], clock) == 3) return kRosterFailed;
    // Event 10 is recorded once however many spin hits there were. A lightning hit handed over in
    // tick_steps records the same event.
    if (mine.spin_hits && orvane_gp_driving_quality_record_event(&s.driving_quality, 10, s.roster.mode,
                                                                 static_cast<uint8_t>(d.steering.steering_state_flags)) != 0)
        return kRosterFailed;
    for (uint32_t k = 1; k < n; ++k) {
        write_back(s.roster.racers[k], lent[k], requests[k].results.contacts != 0);
        s.cpu_contact_total += requests[k].results.contacts;
    }
    return kOk;
}

// The first active coin in the driver's 8-pixel cell, collected; at most one a tick.
int coin_pickup(orvane_gp_race_session& s, uint8_t saved_hop) {
    orvane_driver& d = s.driver;
    orvane_gp_racer& r = gp_session_player_racer(&s);
    // The kart must have been grounded both before and after this tick's move, be at most 4 pixels
    // high (0x40000 is 4.0 in 16.16), and have neither flag of 0x2020 set. At 99 coins nothing
    // more is collected.
    if (saved_hop != 0 || d.motion.hop_mode != 0 || d.position.position_z_q16 > 0x40000 ||
        (d.steering.steering_state_flags & 0x2020u) || r.coins > 98)
        return kOk;
    const int32_t x = d.position.position_x_q16;
    const int32_t y = d.position.position_y_q16;
    // Shifting by 19 removes the 16 fraction bits and divides by 8: x = 100 pixels gives cell 12.
    // Negative positions become 0xFFFFFFFF, which fails the grid bounds check below.
    const uint32_t cx = x < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(x) >> 19;
    const uint32_t cy = y < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(y) >> 19;
    const orvane_terrain_grid* grid = s.driver_tables.terrain_grid;
    for (uint64_t i = 0; i < s.coin_count && i < ORVANE_GP_SESSION_COINS; ++i) {
        orvane_gp_course_coin_state& c = s.coins[i];
        if (!c.active) continue;
        const int32_t coin_x = c.coin.x_q16, coin_y = c.coin.y_q16;
        if (static_cast<uint32_t>(coin_x >> 19) != cx || static_cast<uint32_t>(coin_y >> 19) != cy) continue;
        uint8_t* cell = nullptr;
        if (grid) {
            // The driver's grid is read-only, so the cell is edited through the session's own
            // terrain. That works only if both are the same grid, hence the identity check,
            // followed by checks on the dimensions and on the final offset.
            if (grid != &s.terrain.grid || !grid->data || grid->width > grid->stride || cx >= grid->width ||
                cy >= grid->height)
                return kRosterFailed;
            const uint64_t at = static_cast<uint64_t>(grid->stride) * cy + cx;
            if (at >= s.terrain.size) return kRosterFailed;
            cell = &s.terrain.cells[at];
            // Only a cell holding 0xC0 can be collected. It becomes 0xC1 below, so the same cell
            // cannot pay out twice.
            if (*cell != 0xC0) continue;
        }
        // The roster is credited first; if that fails, the cell and the coin remain as they were.
        if (orvane_gp_race_roster_collect_coin(&s.roster, s.active_local) != 0) return kRosterFailed;
        if (cell) *cell = 0xC1;
        // Clears the other active coins in the same 8-pixel cell too, so stacked coins count as
        // one. Starting at i is enough, since earlier entries were inactive or in another cell.
        for (uint64_t j = i; j < s.coin_count && j < ORVANE_GP_SESSION_COINS; ++j)
            if (s.coins[j].active && static_cast<uint32_t>(s.coins[j].coin.x_q16 >> 19) == cx &&
                static_cast<uint32_t>(s.coins[j].coin.y_q16 >> 19) == cy)
                s.coins[j].active = 0;
        orvane_gp_coin_sparkle* free_slot = nullptr;
        for (orvane_gp_coin_sparkle& k : s.sparkles)
            if (k.age == 0) {
                free_slot = &k;
                break;
            }
        if (!free_slot) return kRosterFailed;
        // Starts at screen row 140 less the kart's height in whole pixels: a height of 3.5 gives
        // row 137.
        free_slot->height_q16 = (140 - d.position.position_z_q16 / 65536) * 65536;
        free_slot->speed_q16 = 8 * 65536;
        // The low three clock bits spread the column over 117 to 124; clock 13 gives 119.
        free_slot->x = static_cast<uint16_t>(124 - (s.scene_clock & 7));
        free_slot->age = 1;
        return push_race_event(&s, 101, 256, 0, 7) ? kOk : kOwnFailed;
    }
    return kOk;
}

// Moves each sparkle and frees its slot when the age reaches 29; age 0 marks a free slot.
// tick_steps calls this before coin_pickup, so a new sparkle first moves on the following tick.
void age_sparkles(orvane_gp_race_session& s) {
    for (orvane_gp_coin_sparkle& k : s.sparkles) {
        if (k.age == 0) continue;
        k.age = static_cast<uint8_t>(k.age + 1);
        if (k.age >= 29) {
            k = orvane_gp_coin_sparkle{};
            continue;
        }
        // Rows grow downward, so a positive speed rises. From row 140 at speed 8 the first step
        // gives row 132 and speed 7.5. Below row 136 the speed is reversed before the half-pixel
        // loss, so a fall at -7.5 turns into a rise at 7.
        k.height_q16 -= k.speed_q16;
        k.speed_q16 = (k.height_q16 > 136 * 65536 ? -k.speed_q16 : k.speed_q16) - 32768;
    }
}

// Deep water on the one course that has it: the official fishes the kart out before the start.
int water_entry(orvane_gp_race_session& s) {
    orvane_driver& d = s.driver;
    orvane_race_session& race = s.runtime.session;
    const uint32_t course = s.setup.setup.record_key.words[0];
    // Entry is valid only on this course, while racing, and with no rescue already under way.
    // Anything else prints a diagnostic and ends the tick.
    if (course != kWaterCourse || race.phase != ORVANE_RACE_PHASE_RACING || s.water_recovery.phase != 0) {
        orvane_diagnostic_printf("course=%u mode=Pallo GP water entry unsupported\n", static_cast<unsigned>(course));
        return kOwnFailed;
    }
    const uint64_t count = s.setup.setup.point_count;
    const orvane_route_point* points = s.setup.setup.points;
    if (count == 0 || !points) return kOwnFailed;
    // The drop point is the route point just before the start checkpoint. Adding count first makes
    // it wrap: with 40 points, start 0 gives 39 and start 5 gives 4.
    const uint64_t target = (race.start_checkpoint + count - 1) % count;
    const int32_t tx = points[target].x * 65536;
    const int32_t ty = points[target].y * 65536;
    if (!orvane_water_recovery_begin(&s.water_recovery, d.position.position_x_q16, d.position.position_y_q16, tx, ty,
                                     race.start_heading))
        return kOwnFailed;
    // Applies when route mode 2 has not yet completed a lap and the raw lap is still 0x80 at
    // checkpoint 0. The kart is put down behind the line, so the lap falls to 0x7F and progress is
    // rebuilt with the lap in the high byte and the checkpoint in the low one: checkpoint 0x1E
    // gives 0x7F1E.
    if (race.route_mode == 2 && race.laps_completed == 0 && race.checkpoint_raw == 0 && race.lap_raw == 0x80) {
        race.checkpoint_raw = race.start_checkpoint_raw;
        race.checkpoint_next_index = 0;
        race.lap_raw = 0x7F;
        race.max_progress_raw = static_cast<uint16_t>(0x7F00 | race.start_checkpoint_raw);
        race.finish_armed = 0;
    }
    race.next_route_index = race.start_checkpoint;
    // The driver holds the target in whole pixels, while the recovery above received it in 16.16.
    d.rescue_target_x = static_cast<int16_t>(points[target].x);
    d.rescue_target_y = static_cast<int16_t>(points[target].y);
    d.rescue_heading = race.start_heading;
    race.rescue_count += 1;
    d.steering.steering_driver_mode = 0;
    d.steering.steering_exit_timer = 0;
    // Clears bits 0x00C0 in all three copies of the response flags, which must agree.
    d.steering.steering_response_flags = static_cast<uint16_t>(d.steering.steering_response_flags & 0xFF3Fu);
    d.forward.forward_flags = static_cast<uint16_t>(d.forward.forward_flags & 0xFF3Fu);
    d.motion.motion_forward_flags = static_cast<uint16_t>(d.motion.motion_forward_flags & 0xFF3Fu);
    // With no remembered buttons, a button still held when normal control resumes counts as a new
    // press.
    s.previous_buttons = 0;
    d.kart.motion_component_x = 0;
    d.kart.motion_component_y = 0;
    d.position.pose_component_x = 0;
    d.position.pose_component_y = 0;
    return kOk;
}

// Lava or deep water swallowed the kart this tick: the official comes.
int hazard_entry(orvane_gp_race_session& s) {
    orvane_driver& d = s.driver;
    // Does nothing unless the start rules are loaded and the runtime reported a fall. Every fall
    // that gets past here adds one to the rescue count, even if it is neither lava nor water.
    if (!s.cirrel_start_rules || !d.motion.fell_in) return kOk;
    const bool lava = d.hazard_kind == 2;
    if (lava || d.water_active) {
        // The row moves 4 pixels for each pixel of height, since 16384 is a quarter of 65536:
        // height 2 gives 132.
        s.official_sprite = {120, static_cast<uint16_t>(140 - d.position.position_z_q16 / 16384), 0x80, 1};
    }
    if (lava) {
        s.official_pose = 3;
        d.recovery_fx_timer = 250;
        if (!retired(d)) start_lava_smoke(s);
    } else if (d.water_active) {
        if (s.recovery_fx_rules) {
            // The rule bytes are read as signed. The first three must be at least 1 and the next
            // nine within -16 to 16, or the tick ends before the pose changes.
            const int8_t* fx = reinterpret_cast<const int8_t*>(s.recovery_fx_rules);
            for (int i = 0; i < 3; ++i)
                if (fx[i] < 1) return kOwnFailed;
            for (int i = 3; i < 12; ++i)
                if (fx[i] < -16 || fx[i] > 16) return kOwnFailed;
            // Only the low four bits of the pose are replaced: 0x23 becomes 0x2D, or 0x2B with the
            // ice gate. Without rules the whole pose becomes 13.
            s.official_pose = static_cast<uint16_t>((s.official_pose & ~0xFu) | (s.ice_gate ? 11u : 13u));
        } else {
            s.official_pose = 13;
        }
        d.recovery_fx_timer = 0;
        d.palette_requests = static_cast<uint16_t>(d.palette_requests & ~0x6800u);
    }
    s.runtime.session.rescue_count += 1;
    return kOk;
}

// Racing steps after the runtime moved the driver (phase 2).
int racing_steps(orvane_gp_race_session& s, uint16_t control, uint8_t item_pressed, uint8_t saved_spinning,
                 const int32_t saved_acceleration, bool contact_held, bool contact_62, uint8_t saved_status,
                 uint16_t saved_drift, uint8_t saved_coins, uint8_t saved_hop, uint32_t saved_charged,
                 uint8_t saved_boost, int32_t saved_x, int32_t saved_y) {
    // The saved_ arguments and the two contact flags were taken in tick_steps before the runtime
    // moved the driver. Comparing them with the current values shows what changed this tick, or
    // lets a value be put back.
    orvane_driver& d = s.driver;
    orvane_gp_racer& r = gp_session_player_racer(&s);
    const orvane_race_session& race = s.runtime.session;
    const bool single = s.local_count <= 1;
    const uint8_t racer_flags = static_cast<uint8_t>(r.flags);
    if (race.elapsed_ticks != 0) {
        const int coin = coin_pickup(s, saved_hop);
        if (coin != kOk) return coin;
        // The speed level follows the coin count, so it is refreshed after the pickup and before
        // the input tick, letting a new coin count within the same tick.
        d.input.input_speed_level = static_cast<uint8_t>(r.coins);
        if (orvane_driver_input_tick(&d.input, control) != 0) return kOwnFailed;
        // Applies when the coin count changed while the kart was slowing down at or below its
        // target speed. The old negative acceleration no longer fits, so a new one is read from
        // the table.
        if (static_cast<uint8_t>(r.coins) != saved_coins && d.steering.steering_driver_mode == 0 &&
            d.kart.acceleration_q16 < 0 && d.kart.speed_q16 <= d.input.input_speed_target_q16) {
            const orvane_driver_tables& t = s.driver_tables;
            if (!t.finished_speed_rows || t.finished_speed_rows_size < 416) return kOwnFailed;
            const int32_t speed = d.kart.speed_q16 >> 16;
            // Each row has 16 entries, one per 64 units of speed, with the speed capped at 1023.
            // Speed 300 in row 2 gives 4 | 32 = 36. The entry is then shifted by 12, so a value of
            // 16 becomes 1.0 in 16.16.
            const uint32_t index = static_cast<uint32_t>((speed < 1023 ? speed : 1023) >> 6) |
                                   (static_cast<uint32_t>(d.auto_accel.auto_table_row) << 4);
            if (index >= t.finished_speed_rows_size) return kOwnFailed;
            d.kart.acceleration_q16 = static_cast<int32_t>(t.finished_speed_rows[index]) << 12;
        }
        if ((control & 0xC000u) == 0x8000u && d.kart.speed_q16 < d.input.input_speed_target_q16 &&
            d.steering.steering_response_status <= 4) {
            // Runs on a copy, because only the resulting response value is wanted; the real
            // forward block keeps its other fields. A nonzero result here is ignored and does not
            // end the tick.
            orvane_driver_forward_block forward = d.forward;
            forward.forward_speed_q16 = d.kart.speed_q16;
            forward.forward_flags = d.steering.steering_response_flags;
            const orvane_driver_tables& t = s.driver_tables;
            if (orvane_driver_forward_acceleration_tick(&forward, t.forward_response_factors,
                                                        t.forward_response_factor_count, t.forward_acceleration,
                                                        t.forward_acceleration_count) == 0) {
                d.steering.steering_response_q8 = forward.forward_response_q8;
                d.forward.forward_response_q8 = forward.forward_response_q8;
            }
        }
        // A response status that went from 0 to 1 during this tick is undone, together with the
        // drift angle that changed with it.
        if (saved_status == 0 && d.steering.steering_response_status == 1) {
            d.steering.steering_response_status = 0;
            d.steering.steering_drift_angle = saved_drift;
        }
    }
    // Haunt drain.
    if (d.shrink_timer != 0) {
        // Invulnerability ends the drain at once. Otherwise coins are lost whenever the timer is a
        // multiple of 64, tested before the decrement: a timer of 128 takes coins at 128 and again
        // at 64. The roster's copy follows the driver's.
        if (d.invulnerability_timer != 0) {
            d.shrink_timer = 0;
        } else {
            if ((d.shrink_timer & 0x3F) == 0 && apply_coin_loss_at(&s, 5, s.scene_clock) == 3) return kOwnFailed;
            d.shrink_timer = static_cast<uint16_t>(d.shrink_timer - 1);
        }
        r.haunt_timer = d.shrink_timer;
    }
    if (contact_62) d.kart.acceleration_q16 = saved_acceleration;
    // tick_steps cleared impact_spawned at the start, so a nonzero value belongs to this tick. A
    // value of 1 records event 24, any other 25.
    if (d.impact_spawned &&
        orvane_gp_driving_quality_record_event(&s.driving_quality, d.impact_spawned == 1 ? 24 : 25, s.roster.mode,
                                               racer_flags) != 0)
        return kOwnFailed;
    if (s.runtime.water_entry) {
        const int water = water_entry(s);
        if (water != kOk) return water;
    }
    // The two counters are compared with their values from before the move, so each event is
    // recorded once per tick even if a counter rose by more than one.
    if ((d.motion.rescue_landed &&
         orvane_gp_driving_quality_record_event(&s.driving_quality, 23, s.roster.mode, racer_flags) != 0) ||
        (d.boost_particle_count != saved_boost &&
         orvane_gp_driving_quality_record_event(&s.driving_quality, 27, s.roster.mode, racer_flags) != 0) ||
        (d.charged_exit_count != saved_charged &&
         orvane_gp_driving_quality_record_event(&s.driving_quality, 28, s.roster.mode, racer_flags) != 0))
        return kOwnFailed;
    if (orvane_gp_driving_quality_tick(&s.driving_quality, s.roster.mode, racer_flags, d.input.input_control_word,
                                       d.last_material_valid ? d.last_material : 0) != 0)
        return kOwnFailed;
    // Kart contact response.
    if (contact_held) {
        d.kart.acceleration_q16 = saved_acceleration;
    } else if (s.kart_contact_response[0]) {
        s.kart_contact_response[0] = 0;
        s.kart_contact_response[1] = 1;
        if (!advance_player_kart_contact_response(&s, saved_acceleration)) return kOwnFailed;
    } else if (s.kart_contact_response[1]) {
        if (!advance_player_kart_contact_response(&s, saved_acceleration)) return kOwnFailed;
    } else if (s.kart_contact_response[2]) {
        d.steering.steering_response_status = 0;
        d.normal_collision.status = 0;
        d.contact_active = 0;
        d.contact_push = 0;
        s.kart_contact_response[2] = 0;
    }

    // Every racing tick.
    sync_player(&s);
    if (!request_contact_art_for(&s, s.active_local)) return kRosterFailed;
    if (d.water_enabled) {
        if (d.motion.recovery_event) {
            s.launch_revs = 0;
            r.lightning_timer = 0;
            // tick_steps copies status_word into the driver's cue flags on the next tick, and
            // reloads the lightning timer that was just cleared.
            r.status_word = static_cast<uint16_t>(r.status_word | 0x10u);
        }
        if (d.steering.steering_driver_mode == 4) s.launch_revs = 0;
    }
    s.tick_stage = 1;
    if (!tick_player_roulette(&s, item_pressed)) return kRosterFailed;
    // The press is held back if the slot was spinning before the roulette ran, so one press cannot
    // both act on the roulette and use the item it yields.
    const uint8_t use = item_pressed && !saved_spinning ? 1 : 0;
    if (!tick_race_items(&s, use, single ? 3 : 1)) return kRosterFailed;
    if (single && !tick_opponent_roulette(&s)) return kRosterFailed;
    s.tick_stage = 2;
    if (single && !tick_item_contacts_and_responses(&s)) return kRosterFailed;
    // Second call of the tick, for a bomb respawn requested by the item steps just above.
    battle_respawn(s);
    s.tick_stage = 3;
    // Receives the position from before the move; the driver already holds the new one.
    if (single && !tick_item_boxes(&s, 1, saved_x, saved_y)) return kRosterFailed;
    s.roster.cpu_item_clock = s.scene_clock;
    if (single) {
        s.tick_stage = 5;
        // Rivals skip the first racing tick unless clock_boundary_mode is 1.
        if ((race.elapsed_ticks != 1 || s.clock_boundary_mode == 1) && tick_rivals(&s) != 0) return kRosterFailed;
    }
    // Bits 0x0C are only added from the racer; a bit already set in the driver is not cleared
    // here.
    d.steering.steering_state_flags |= r.flags & 0x0Cu;
    s.tick_stage = 6;
    const uint8_t mode_flags = single ? 3 : 1;
    if (!advance_gp_finish(&s, mode_flags)) return kRosterFailed;
    if (!tick_race_voices(&s, mode_flags)) return kOwnFailed;
    return complete_item_art_tick(&s, mode_flags);
}

}  // namespace

namespace {

// Runs one tick in a fixed order: anchor, sky, kart collisions, hand-overs from the roster, course
// contacts, clocks, control word, runtime, then a tail chosen by the race phase. Roster state is
// loaded into the driver before the runtime moves it. If a step fails before the phase is known,
// out_phase is left unwritten.
int tick_steps(orvane_gp_race_session* session, uint16_t buttons, uint32_t* out_phase) {
    orvane_gp_race_session& s = *session;
    orvane_driver& d = s.driver;
    orvane_race_session& race = s.runtime.session;
    // Work on state shared by all local players, such as the scene clock, event queue, random
    // state and rivals, is done here only with a single local player, so ticking several players
    // would not repeat it.
    const bool single = s.local_count <= 1;
    const uint8_t mode_flags = single ? 3 : 1;
    const uint32_t clock_value = s.scene_clock + (single ? 1 : 0);

    d.impact_spawned = 0;
    s.roster.contact_tick = static_cast<int32_t>(clock_value);
    if (!impact_anchor(s)) return kOwnFailed;

    // Sky and ambient.
    const uint8_t sky_phase_before = s.sky_motion.sky_phase;
    const int32_t sky_elapsed_before = s.sky_motion.sky_elapsed;
    const int32_t sky_transition_before = s.sky_motion.sky_transition_counter;
    orvane_sky_motion_input sky{};
    if (!gp_session_sky_input(&s, clock_value, &sky)) return kOwnFailed;
    const orvane_driver_tables& t = s.driver_tables;
    if (orvane_sky_motion_resolve(&s.sky_motion, s.sky_motion_rules, &sky, t.sine, t.sine_count, 1) < 0)
        return kOwnFailed;
    // Ambient effects run only for local player 0. The mask keeps the leader's index within 0 to
    // 7.
    if (s.active_local == 0) {
        const orvane_gp_racer& leader = s.roster.racers[s.roster.standings[0] & 7];
        orvane_ambient_input in{};
        in.scene_clock = clock_value;
        in.steering_state_flags = d.steering.steering_state_flags;
        in.speed_q16 = d.kart.speed_q16;
        in.base_speed_q16 = d.input.input_base_speed_q16;
        in.progress = race.max_progress_raw;
        in.leader_progress = leader.max_progress;
        in.lap = leader.lap;
        in.race_stage = s.roster.finish_state;
        in.sky_phase = sky_phase_before;
        in.sky_phase_after = s.sky_motion.sky_phase;
        in.sky_elapsed = sky_elapsed_before;
        in.sky_transition_counter = sky_transition_before;
        in.skip_direct = (s.roster.finish_state & 0x40u) ? 1 : 0;
        in.spawner_hold = s.roster.lightning_block.state;
        if (orvane_ambient_tick(&s.ambient, s.ambient_rules, 0, &in) < 0) return kOwnFailed;
    }
    if (s.official_sprite.counter != 0) {
        // A counter of 0 means no sprite is shown. Once started at 1 it counts up and returns to 0
        // on reaching 29.
        s.official_sprite.counter = static_cast<uint8_t>(s.official_sprite.counter + 1);
        if (s.official_sprite.counter >= 29) s.official_sprite.counter = 0;
    }
    if (single) {
        // The per-tick queues are emptied before the kart collisions and course contacts, which
        // can fill them; clearing them later would lose this tick's events.
        s.event_count = 0;
        s.contact_voices.serial += 1;
        s.contact_voices.count = 0;
        s.actor_sounds.tick_counter += 1;
        s.actor_sounds.count = 0;
        const uint32_t count = orvane_gp_roster_count(&s.roster);
        for (uint32_t k = 0; k < count; ++k) s.roster.racers[k].blast_audible = 0;
        if (!collide_racer_karts(&s, static_cast<int32_t>(s.scene_clock + 1))) return kRosterFailed;
    }
    orvane_gp_racer& r = gp_session_player_racer(&s);

    // Item HUD and the hand-overs from the roster.
    s.item_hud_byte = 0;
    const uint16_t hud_sound = orvane_gp_item_hud_tick(&s.roster.item_hud, (r.flags & 0x20u) ? 1 : 0);
    if (hud_sound != 0 && !push_race_event(&s, hud_sound, 256, 0, 7)) return kOwnFailed;
    battle_respawn(s);
    if (r.lightning_hit) {
        // Cleared on reading, so the hit is handed over once. The same racer flags go into all
        // three driver copies to keep them in step.
        r.lightning_hit = 0;
        d.steering.steering_response_flags = r.steering_response_flags;
        d.forward.forward_flags = r.steering_response_flags;
        d.motion.motion_forward_flags = r.steering_response_flags;
        d.strong_spin_rate = static_cast<uint16_t>(r.strong_spin_rate);
        d.recovery_flags_74 = r.recovery_flags_74;
        d.kart.speed_q16 = r.speed_q16;
        if (orvane_gp_driving_quality_record_event(&s.driving_quality, 10, s.roster.mode,
                                                   static_cast<uint8_t>(d.steering.steering_state_flags)) != 0)
            return kOwnFailed;
    }
    const uint8_t hit = s.pending_local_hits[s.active_local & 3];
    // Cleared before it is adopted, so a hit is delivered at most once even if adopting it fails.
    s.pending_local_hits[s.active_local & 3] = 0;
    if (hit != 0 && !adopt_local_hit(&s, hit)) return kOwnFailed;
    // The roster owns bit 0x10000: the driver's copy is replaced, not merged, while its other bits
    // stay.
    d.steering.steering_state_flags = (d.steering.steering_state_flags & ~0x10000u) | (r.flags & 0x10000u);
    d.lightning_timer = static_cast<int16_t>(r.lightning_timer);

    if (race.phase == ORVANE_RACE_PHASE_RACING) {
        const int contacts = course_contacts(s);
        if (contacts != kOk) return contacts;
    }
    // Advanced only after the contacts, which already used this value as clock plus one.
    if (single) s.scene_clock += 1;
    age_sparkles(s);
    if (single && s.roster.lightning_block.duration != 0)
        s.roster.lightning_block.duration = static_cast<int16_t>(s.roster.lightning_block.duration - 1);
    if (!orvane_gp_source_clock_tick(&s.race_clock, s.clock_table, s.clock_table_length)) return kOwnFailed;
    if (single) orvane_gp_item_random(&s.item_random_state);

    // Saved for the racing steps.
    const uint8_t saved_status = d.steering.steering_response_status;
    const uint16_t saved_drift = d.steering.steering_drift_angle;
    const uint8_t saved_coins = static_cast<uint8_t>(r.coins);
    const uint8_t saved_hop = d.motion.hop_mode;
    const int32_t saved_x = d.position.position_x_q16;
    const int32_t saved_y = d.position.position_y_q16;

    if (single) {
        // CPU racers get the highest coin count the player has held, not the current one: after
        // going from 7 to 4 coins, the others still have 7.
        if (r.coins > s.coins_high_water) s.coins_high_water = static_cast<uint8_t>(r.coins);
        const uint32_t count = orvane_gp_roster_count(&s.roster);
        for (uint32_t k = 1; k < count; ++k) s.roster.racers[k].coins = s.coins_high_water;
    }
    r.lap_flags = static_cast<uint8_t>(r.lap_flags & ~0x80u);
    r.lap_events = static_cast<uint8_t>(r.lap_events & ~0x01u);
    s.coins_lost = 0;
    // Slot 0 is the lap shown now, slot 1 the one from the previous tick, and slot 2 marks them as
    // initialized, so the first tick has 1 as its previous lap.
    if (!s.lap_display[2]) {
        s.lap_display[1] = 1;
        s.lap_display[2] = 1;
    } else {
        s.lap_display[1] = s.lap_display[0];
    }
    // The high byte of progress is the raw lap. 0x81 plus 1, masked with 7, shows lap 2; 0x7F
    // would give 0 and is shown as 1. A retired driver stays on the lap already reached.
    const uint8_t shown = static_cast<uint8_t>(((race.max_progress_raw >> 8) + (retired(d) ? 0 : 1)) & 7);
    s.lap_display[0] = shown == 0 ? 1 : shown;
    if (!tick_race_hud(&s)) return kOwnFailed;

    // Early ends: a finished Battle, a water rescue.
    if (d.item_slot_active && race.route_mode == 3 && race.phase == ORVANE_RACE_PHASE_FINISHED) {
        *out_phase = 3;
        if (!advance_gp_finish(&s, mode_flags)) return kRosterFailed;
        return complete_item_art_tick(&s, mode_flags);
    }
    // During a water rescue the runtime is skipped and the player's buttons are forgotten.
    if (s.water_recovery.phase != 0) {
        s.previous_buttons = 0;
        const int status = tick_player_water_recovery(&s, out_phase);
        if (status != 0) return status;
        return complete_item_art_tick(&s, mode_flags);
    }

    // Control word and edges.
    uint16_t control;
    // Kept from before the runtime, which may change the phase. It ensures that the launch revs
    // run once per tick: here outside racing, after the runtime when the tick began in racing.
    const bool racing_control = race.phase == ORVANE_RACE_PHASE_RACING;
    if (race.phase == ORVANE_RACE_PHASE_FINISHED) {
        control = 0x8000;
        tick_player_launch_revs(&s, control);
    } else {
        control = orvane_driver_control_word_from_semantic_buttons(static_cast<uint8_t>(buttons));
        if (!racing_control) tick_player_launch_revs(&s, control);
    }
    // A press counts only on the tick where the button goes down, so holding it does not repeat
    // the action.
    const uint8_t item_pressed = (buttons & 0x80u) && !(s.previous_buttons & 0x80u) ? 1 : 0;
    const bool accelerate_pressed = (buttons & 0x10u) && !(s.previous_buttons & 0x10u);
    if ((buttons & 0x40u) && !(s.previous_buttons & 0x40u)) control = static_cast<uint16_t>(control | 0x0004u);
    s.previous_buttons = buttons;
    const uint8_t saved_spinning = r.item_slot.spinning;
    const bool contact_held = d.contact_timer_38 != 0;
    // During a contact the previous control word is reused, so new input, including the 0x0004
    // edge bit, has no effect, and the racer's flags are not refreshed from the driver.
    if (contact_held)
        control = d.input.input_control_word;
    else
        r.flags = d.steering.steering_state_flags;
    const bool contact_62 = d.contact_timer_62 != 0;
    const uint32_t saved_charged = d.charged_exit_count;
    const uint8_t saved_boost = d.boost_particle_count;
    const int32_t saved_acceleration = d.kart.acceleration_q16;

    if (s.roster.player_contact) {
        s.roster.player_contact = 0;
        if (!(r.flags & ORVANE_GP_RACER_FINISHED)) {
            const uint32_t speed = static_cast<uint32_t>(s.roster.player_contact_speed < 0 ? -s.roster.player_contact_speed
                                                                                           : s.roster.player_contact_speed);
            // The impact speed sets level and pan. For 0x1230000, the level is 0xC0 | 0x12 = 0xD2
            // and the pan is 0x123 - 512 = -221; the pan stays within -512 to 511.
            const uint16_t level = static_cast<uint16_t>(0xC0u | ((speed >> 20) & 0xFFu));
            const int16_t pan = static_cast<int16_t>(static_cast<int32_t>((speed >> 16) & 0x3FFu) - 512);
            if (!push_race_event(&s, 167, static_cast<uint16_t>(level & 0xFF), pan, 6)) return kOwnFailed;
        }
    }
    if (race.phase != ORVANE_RACE_PHASE_COUNTDOWN && !tick_player_protection(&s, accelerate_pressed ? 1 : 0))
        return kRosterFailed;
    orvane_gp_race_roster_cache_contact_center(&r);
    // True on one tick in eight, when elapsed_ticks is 3, 11, 19 and so on.
    d.eighth_tick = ((race.elapsed_ticks + 1) & 7) == 4 ? 1 : 0;
    d.input.input_speed_level = r.coins;
    d.rescue_route_index = r.track_cell;
    d.recovery_flags_74 = r.recovery_flags_74;
    if (d.item_slot_active) {
        d.item_count = r.balloons;
        d.item_kind = s.roster.battle_state;
    }
    s.runtime.route_row = s.roster.route_tier;
    s.official_base_row = static_cast<int16_t>(140 - d.position.position_z_q16 / 65536);

    // The official's requests.
    const bool finish_flag = s.cirrel_finish_rules && (r.lap_events & 0x40u);
    if (s.cirrel_start_rules && orvane_gp_finish_cirrel_consume(&s.cirrel, &d.motion.recovery_requests,
                                                                s.cirrel_finish_rules) != 1)
        return kOwnFailed;
    if (finish_flag) d.motion.recovery_requests = static_cast<uint16_t>(d.motion.recovery_requests & ~0x0470u);
    if (s.cirrel_start_rules && orvane_gp_recovery_cirrel_consume(&s.cirrel, &d.motion.recovery_requests,
                                                                  d.steering.steering_state_flags) != 1)
        return kOwnFailed;
    d.item_cue_flags_58 = r.status_word;
    d.item_requests_b2 = static_cast<uint16_t>(r.item_requests & 0x8001u);

    // The runtime moves the driver.
    const uint32_t laps_before = race.laps_completed;
    s.runtime.contact_props = &s.props;
    s.runtime.finished_drive.speed_bonus_step = static_cast<uint8_t>(r.coins);
    uint32_t phase = 0;
    // The phase is passed out even when the runtime fails.
    if (orvane_race_runtime_tick(&s.runtime, control, &phase) != 0) {
        *out_phase = phase;
        return kOwnFailed;
    }
    *out_phase = phase;
    // Must follow the runtime directly, before any phase branch returns, so a fall is handled
    // whichever phase results.
    const int hazard = hazard_entry(s);
    if (hazard != kOk) return hazard;
    // The race clock starts either on the last countdown tick, in boundary mode 1, or on the first
    // racing tick. The enabled check prevents a second start.
    if (phase == 1 && s.clock_boundary_mode == 1 && race.countdown_remaining == 1 && !s.race_clock.enabled &&
        !orvane_gp_source_clock_enable(&s.race_clock))
        return kOwnFailed;
    if (phase == 2 && race.elapsed_ticks == 1 && !s.race_clock.enabled &&
        !orvane_gp_source_clock_enable(&s.race_clock))
        return kOwnFailed;
    // The lap is stored under the count from before the move, so finishing the first lap records
    // index 0.
    if (race.laps_completed > laps_before &&
        !orvane_gp_source_clock_record_lap(&s.race_clock, static_cast<uint8_t>(laps_before)))
        return kOwnFailed;
    if (racing_control) tick_player_launch_revs(&s, control);

    if (phase == 3 && d.item_slot_active) {
        if (!advance_gp_finish(&s, mode_flags)) return kRosterFailed;
        return complete_item_art_tick(&s, mode_flags);
    }
    if (phase == 3) {
        sync_player(&s);
        // A retired driver has its steering selector set to 3 on every eighth clock value.
        if ((s.scene_clock & 7) == 0 && retired(d)) d.source_steering_selector_9a = 3;
        if (!request_contact_art_for(&s, s.active_local)) return kRosterFailed;
        if (single && tick_rivals(&s) != 0) return kRosterFailed;
        if (!advance_gp_finish(&s, mode_flags)) return kRosterFailed;
        return complete_item_art_tick(&s, mode_flags);
    }
    // Any phase other than racing or finished, such as the countdown, needs only the artwork
    // steps.
    if (phase != 2) {
        if (!request_contact_art_for(&s, s.active_local)) return kRosterFailed;
        return complete_item_art_tick(&s, mode_flags);
    }
    return racing_steps(s, control, item_pressed, saved_spinning, saved_acceleration, contact_held, contact_62,
                        saved_status, saved_drift, saved_coins, saved_hop, saved_charged, saved_boost, saved_x,
                        saved_y);
}

}  // namespace

// A step that fails because the event queue was full ends the tick with the queue's status,
// whichever step it was.
int tick_session(orvane_gp_race_session* session, uint16_t buttons, uint32_t* out_phase) {
    if (!session || !out_phase) return kMissing;
    // Cleared first so that a refusal from an earlier tick cannot change this tick's status. A
    // refusal alone is not a failure: status 0 stays 0, while 4 becomes 3.
    session->event_refused = 0;
    const int status = tick_steps(session, buttons, out_phase);
    return status != kOk && session->event_refused ? kOwnFailed : status;
}

int orvane_gp_race_session_tick(orvane_gp_race_session* session, uint16_t buttons, uint32_t* out_phase) {
    // Accepts a single local player only. The script hooks are given to the roster before the
    // tick, and after_tick runs only when the whole tick succeeded.
    if (!session || session->local_count > 1) return kMissing;
    session->roster.script_hooks = session->script_hooks;
    const int status = tick_session(session, buttons, out_phase);
    if (status != 0) return status;
    const orvane_script_race_hooks* hooks = session->script_hooks;
    if (hooks && hooks->after_tick) hooks->after_tick(hooks->context);
    return 0;
}
