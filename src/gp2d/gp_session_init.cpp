// The race session's initialisers, the copy of the active driver into its racer record, and the
// small session helpers every step shares (sky input, camera yaw, event queue).
#include <cstring>

#include "gp2d/gp_items.h"
#include "gp2d/gp_progress.h"
#include "gp2d/gp_roster_tick.h"
#include "gp2d/gp_session.h"
#include "race2d/visual_random.h"

namespace {

// Builds a ready-to-tick race session from a rules record and provides the helpers that later
// steps call. The public initialisers all funnel into init_engine_grid_order, which checks the
// rules, clears the session, then fills the setup, driver, tables, runtime, roster, coins and
// boxes in that order, because later parts read earlier ones. The session works on its own setup,
// driver and terrain plane but points at many of the rules' tables. After that, sync_player is the
// bridge that copies the driver, which is simulated in detail, into its racer record in the
// roster.
constexpr uint8_t kFirstRaceOrder[ORVANE_GP_RACERS] = {7, 6, 5, 4, 3, 2, 1, 0};
// The default for battles, where racer 0 starts from grid slot 0; in the default race order it
// starts from slot 7.
constexpr uint8_t kArenaOrder[ORVANE_GP_RACERS] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr int32_t kPixel = 0x10000;
constexpr uint8_t kCoinCell = 0xC0;

// The context is the session's own visual_random_state, so prop set-up draws from and advances
// that state.
uint32_t props_generator(void* context) { return main_visual_random(static_cast<uint32_t*>(context)); }

// The lower bound of 48 matches gp_session_sky_input, which subtracts 48 from lightning_ticks to
// find when the flash applies.
bool item_status_usable(const orvane_item_status_rules* r) {
    return r && r->star_player_ticks >= 1 && r->star_cpu_ticks >= 1 && r->lightning_ticks >= 48;
}

// The upper limits keep the multiplier within 8 bits and the step and period within 16; zero is
// refused for all three.
bool orbit_usable(const orvane_shell_orbit_rules* r) {
    return r && r->radius_multiplier >= 1 && r->radius_multiplier <= 255 && r->angle_step >= 1 &&
           r->angle_step <= 65535 && r->animation_period >= 1 && r->animation_period <= 65535;
}

// One missing or out-of-range rule set refuses the race before the session is touched.
bool item_rules_usable(const orvane_driver_tables& t) {
    return orvane_mushroom_rules_valid(t.mushroom_rules) && item_status_usable(t.item_status_rules) &&
           orvane_fantel_rules_valid(t.fantel_rules) && orvane_green_shell_rules_valid(t.green_shell_rules) &&
           orvane_red_shell_rules_valid(t.red_shell_rules) && orvane_banana_rules_valid(t.banana_rules) &&
           orbit_usable(t.shell_orbit_rules);
}

// Whole pixels of a 16.16 value, toward zero.
int32_t whole_pixels(int32_t q16) { return q16 / kPixel; }

// The first half of the families (before the driver), then the rest.
bool load_first_families(orvane_gp_race_session& s, const orvane_course_actor_lists& a) {
    return orvane_hazard_family_load(s.lava_bubbles, a.lava_bubbles, a.lava_bubble_count) &&
           orvane_hazard_family_load(s.dolmars, a.dolmars, a.dolmar_count);
}

bool load_other_families(orvane_gp_race_session& s, const orvane_course_actor_lists& a) {
    return orvane_hazard_family_load(s.crabs, a.crabs, a.crab_count) &&
           orvane_hazard_family_load(s.seagulls, a.seagulls, a.seagull_count) &&
           orvane_hazard_family_load(s.cannonballs, a.cannonballs, a.cannonball_count) &&
           orvane_hazard_family_load(s.gulpas, a.gulpas, a.gulpa_count) &&
           orvane_hazard_family_load(s.mice, a.mice, a.mouse_count) &&
           orvane_hazard_family_load(s.thunderclouds, a.thunderclouds, a.thundercloud_count) &&
           orvane_hazard_family_load(s.falling_stars, a.falling_stars, a.falling_star_count) &&
           orvane_hazard_family_load(s.snowmen, a.snowmen, a.snowman_count) &&
           orvane_hazard_family_load(s.penguins, a.penguins, a.penguin_count) &&
           orvane_hazard_family_load(s.fantels, a.fantels, a.fantel_count);
}

// A course whose solid hazards and props cannot fit one collision set would fail every racing
// tick at its course contacts; it is refused here, with the contact step's own line.
bool passive_actors_fit(orvane_gp_race_session& s) {
    // The request only points at the session's lists, so the props and both halves of the families
    // must be loaded before this is called.
    orvane_course_contacts request{};
    request.props = &s.props;
    request.lava_bubbles = &s.lava_bubbles;
    request.dolmars = &s.dolmars;
    request.crabs = &s.crabs;
    request.seagulls = &s.seagulls;
    request.cannonballs = &s.cannonballs;
    request.gulpas = &s.gulpas;
    request.snowmen = &s.snowmen;
    request.mice = &s.mice;
    request.thunderclouds = &s.thunderclouds;
    request.falling_stars = &s.falling_stars;
    request.penguins = &s.penguins;
    request.fantels = &s.fantels;
    request.course = s.setup.setup.record_key.words[0];
    request.mode = ORVANE_GP_SESSION_MODE_NAME;
    return orvane_course_contacts_passive_fit(&request) == 1;
}

// The session's own terrain plane from the race record's pristine plane (or, for rules that name
// no pristine plane, from the grid they point at), and the driver tables copy pointed at it.
bool take_terrain_plane(orvane_gp_race_session& s, const orvane_driver_tables& rules_tables) {
    const orvane_terrain_grid* grid = rules_tables.terrain_grid;
    // Rules without terrain data are accepted; the session then has no plane of its own, and the
    // coin marking at the end of initialisation is skipped.
    if (grid == nullptr || grid->data == nullptr) return true;
    const uint8_t* pristine = rules_tables.terrain_plane_in_use ? rules_tables.terrain_plane_in_use : grid->data;
    // The replacement size counts only when the rules name a pristine plane and give a nonzero
    // size. Otherwise the size is stride times height, so a grid of 128 by 128 gives 16384 bytes.
    const uint64_t size = rules_tables.terrain_plane_in_use && rules_tables.cell_replacement_size
                              ? rules_tables.cell_replacement_size
                              : grid->stride * grid->height;
    // The plane is filled before the driver tables are pointed at it. The tables must already hold
    // the copy of the rules' tables, or that copy would later overwrite the binding.
    if (orvane_terrain_plane_restore(&s.terrain, grid, pristine, size) != 0) return false;
    if (orvane_terrain_plane_bind(&s.terrain, &s.driver_tables) != 0) return false;
    // The runtime then uses this plane as it is instead of keeping a copy of its own.
    s.driver_tables.terrain_plane_in_use = nullptr;
    return true;
}

// Rules checks that come before anything is written (steps 2 to 6).
int check_rules(const orvane_race_rules& rules, uint8_t slot, const uint8_t* grid_order, uint8_t engine_class) {
    // Reads the rules only, so a refusal here leaves the caller's session as it was.
    const orvane_race_session_setup& setup = rules.setup;
    const bool battle = setup.route_mode == 3;
    // Route mode 3 marks a battle. It must have no laps, progress mode 3, a start grid and the
    // balloon item tables.
    if (battle && (setup.lap_count != 0 || setup.progress_mode != 3 || rules.start_grid == nullptr ||
                   rules.balloon_item_tables == nullptr))
        return ORVANE_GP_SESSION_UNUSABLE_RULES;
    // The slot must be 0 to 7 and equal the one stored in the record key, so rules prepared for
    // one slot cannot start another.
    if (slot > 7 || setup.record_key.words[0] == 0 || setup.record_key.words[6] != slot)
        return ORVANE_GP_SESSION_UNUSABLE_RULES;
    // Pointer and count must agree: both present or both absent.
    if ((rules.start_grid == nullptr) != (rules.start_grid_count == 0)) return ORVANE_GP_SESSION_UNUSABLE_RULES;
    // An order without a grid would have nothing to index.
    if (grid_order != nullptr && rules.start_grid == nullptr) return ORVANE_GP_SESSION_UNUSABLE_RULES;
    if (rules.start_grid != nullptr &&
        rules.start_grid_count != (battle ? ORVANE_BATTLE_START_GRID_SLOTS : ORVANE_START_GRID_SLOTS))
        return ORVANE_GP_SESSION_UNUSABLE_RULES;
    const uint8_t* order = grid_order ? grid_order : (battle ? kArenaOrder : kFirstRaceOrder);
    // Only the first entry is checked here, because initialisation itself indexes the grid with
    // it; the whole order is passed on to the roster's grid step.
    if (order[0] > 7) return ORVANE_GP_SESSION_UNUSABLE_RULES;
    if (!item_rules_usable(rules.driver_tables)) return ORVANE_GP_SESSION_UNUSABLE_RULES;
    // Classes run from 0 to 2 and index the motion profiles, so the table must be present with its
    // exact length.
    if (engine_class > 2 || rules.class_motion_profiles == nullptr ||
        rules.class_motion_profile_count != ORVANE_ENGINE_CLASSES || rules.per_character_table == nullptr ||
        rules.per_character_count != ORVANE_PER_CHARACTER_TABLE_LENGTH)
        return ORVANE_GP_SESSION_UNUSABLE_RULES;
    return ORVANE_GP_SESSION_OK;
}

}  // namespace

void gp_session_affine_to_racer(const orvane_driver_affine_block& from, orvane_gp_racer& to) {
    to.affine_x = static_cast<int16_t>(from.affine_x);
    to.affine_y = static_cast<int16_t>(from.affine_y);
    to.affine_mode = from.affine_mode;
    to.affine_row = from.affine_row;
    to.affine_remaining = from.affine_remaining;
    to.affine_pending = from.affine_pending;
}

orvane_gp_racer& gp_session_player_racer(orvane_gp_race_session* session) {
    // The mask keeps the index within the eight racers whatever active_local holds.
    return session->roster.racers[session->active_local & 7];
}

uint16_t gp_session_camera_yaw(const orvane_gp_race_session* session) {
    // While the finish camera is active its yaw replaces the character camera's, so callers need
    // not know which one is in use.
    return session->finish_camera.active ? session->finish_camera.yaw
                                         : orvane_character_camera_yaw(&session->character_camera);
}

// Returns 1 when the event is queued. A full queue drops the new event, keeps those already
// waiting, sets event_refused and returns 0, which callers such as adopt_local_hit treat as
// failure.
int push_race_event(orvane_gp_race_session* session, uint16_t sound, uint16_t level, int16_t pan, uint8_t kind,
                    uint32_t value, uint16_t last) {
    if (!session) return 0;
    if (session->event_count >= ORVANE_GP_EVENT_CAPACITY) {
        session->event_refused = 1;
        return 0;
    }
    orvane_gp_race_event& e = session->events[session->event_count++];
    // The entry is reset before it is filled, so nothing from an earlier event in the same place
    // remains.
    e = orvane_gp_race_event{};
    e.sound = sound;
    e.level = level;
    e.pan = pan;
    e.kind = kind;
    e.value = value;
    e.last = last;
    return 1;
}

int gp_session_sky_input(const orvane_gp_race_session* session, uint32_t clock, orvane_sky_motion_input* out) {
    if (!session || !out) return 0;
    const orvane_gp_race_roster& roster = session->roster;
    const uint8_t leader = roster.standings[0];
    // The standings entry indexes the racers, so a value above 7 ends the call before it is used.
    if (leader > 7) return 0;
    const orvane_driver& d = session->driver;
    // Built aside and copied out at the end; a refused call leaves the caller's record unchanged.
    orvane_sky_motion_input in{};
    in.clock = clock;
    orvane_sky_motion_camera_input(&in, &d, session->finish_camera.active, session->finish_camera.yaw,
                                   session->finish_camera.vertical,
                                   orvane_character_camera_yaw(&session->character_camera));
    const orvane_gp_racer& lead = roster.racers[leader];
    // progress_a comes from this session's own race and progress_b from the leader, as do the
    // checkpoint and lap below.
    in.progress_a = session->runtime.session.max_progress_raw;
    in.progress_b = lead.max_progress;
    in.checkpoint = lead.track_cell;
    in.lap = lead.lap;
    in.race_mode = roster.mode;
    const orvane_item_status_rules* status = roster.status_rules;
    // With lightning_ticks at 200 the threshold is 152: in block state 2 a duration of 153 gives
    // flash 2, and 152 gives 0. Missing status rules give 0 as well.
    const int32_t flash_from = status && status->lightning_ticks >= 48 ? status->lightning_ticks - 48 : 0;
    in.flash = (roster.lightning_block.state == 2 && status && status->lightning_ticks >= 48 &&
                roster.lightning_block.duration > flash_from)
                   ? 2
                   : 0;
    in.hold = 0;
    in.precise = 1;
    *out = in;
    return 1;
}

// Turns the sky module's status, negative on failure, into 1 for success and 0 for failure. It
// needs valid standings, so the roster must be set up first.
int tick_sky_motion(orvane_gp_race_session* session, int /*start*/) {
    if (!session) return 0;
    orvane_sky_motion_input in{};
    if (!gp_session_sky_input(session, session->scene_clock, &in)) return 0;
    const orvane_driver_tables& t = session->driver_tables;
    return orvane_sky_motion_init(&session->sky_motion, session->sky_motion_rules, &in, t.sine, t.sine_count) >= 0
               ? 1
               : 0;
}

// Copies the active driver into its racer record. Nearly everything flows from driver to racer;
// the throw lock goes the other way. Some fields are copied only in certain states, because the
// roster also changes them and its changes must not be lost.
void sync_player(orvane_gp_race_session* session) {
    if (!session) return;
    orvane_driver& d = session->driver;
    orvane_gp_racer& r = gp_session_player_racer(session);
    const orvane_race_session& race = session->runtime.session;
    // Bit 16 is dropped from the driver and the racer's throw lock put in. This comes first
    // because later branches copy the driver's whole word to the racer, and a stale lock would go
    // with it.
    d.steering.steering_state_flags =
        (d.steering.steering_state_flags & ~0x10000u) | (r.flags & ORVANE_GP_RACER_THROW_LOCK);
    // Initialisation turns the item slot on for battles only, where the driver's item count stands
    // for the racer's balloons.
    if (d.item_slot_active) {
        r.balloons = d.item_count;
        r.balloon_event = static_cast<uint32_t>(d.item_use_result);
        r.recovery_flags_74 = d.recovery_flags_74;
    }
    r.contact_word = d.contact_word;
    gp_session_affine_to_racer(d.affine, r);
    r.wheel_countdown = d.wheel_countdown;
    r.wheel_phase = d.wheel_phase;
    r.bob_phase = d.bob_phase;
    r.wheel_bank = d.wheel_bank;
    r.wheel_valid = d.wheel_valid;
    r.art_initialized = d.art_initialized;
    r.cell_bob = d.cell_bob;
    r.palette_requests = d.palette_requests;
    r.palette_word = d.recovery_fx_timer;
    r.palette_bank = d.palette_bank;

    r.position_x_q16 = d.position.position_x_q16;
    r.position_y_q16 = d.position.position_y_q16;
    r.speed_q16 = d.kart.speed_q16;
    r.position_z_q16 = d.position.position_z_q16;
    r.fall_frames_76 = d.fall_frames_76;
    r.acceleration_q16 = d.kart.acceleration_q16;
    r.motion_component_x = d.kart.motion_component_x;
    r.motion_component_y = d.kart.motion_component_y;
    // The driver holds the heading as a signed value; the cast brings back the unsigned angle, so
    // -16384 becomes 0xC000.
    r.heading = static_cast<uint16_t>(d.kart.heading);
    r.steering_heading = static_cast<uint16_t>(d.steering.steering_heading);
    // Facing follows the steering heading, not the kart's heading copied above it.
    r.facing = r.steering_heading;
    r.steering_offset = d.steering.steering_offset;
    r.steering_turn_angle = d.steering.steering_turn_angle;
    r.control_word = d.input.input_control_word;

    // The driver's whole flag word replaces the racer's only in these water and hazard states.
    // Otherwise the narrower copies below apply, leaving the racer's other bits alone.
    if (d.water_active || d.hazards_enabled || (session->roster.course_id == 25 && d.water_enabled)) {
        r.flags = d.steering.steering_state_flags;
        r.steering_driver_mode = d.steering.steering_driver_mode;
        r.hop_mode = d.motion.hop_mode;
        r.recovery_flags_74 = d.recovery_flags_74;
    }
    // Saved before the wrap is applied, since the test below still needs to know that the lap
    // differed on entry.
    const bool lap_differed = r.lap != race.lap_raw;
    if (lap_differed) orvane_gp_race_roster_apply_route_wrap(&r, &session->setup, race.lap_raw);
    // Zero elapsed ticks keeps the sync made during initialisation out of this branch. A changed
    // lap lets it in even when the phase has already left racing, so the last crossing is still
    // copied.
    if (race.elapsed_ticks != 0 && (race.phase == ORVANE_RACE_PHASE_RACING || lap_differed)) {
        r.track_cell = d.rescue_route_index;
        r.source_speed_variant_19b = d.source_speed_variant_19b;
        // Only bits 0 and 1 come from the driver: racer flags 0x2036 with driver flags 0x0001 give
        // 0x2035.
        r.flags = (r.flags & ~3u) | (d.steering.steering_state_flags & 3u);
    } else if (race.phase == ORVANE_RACE_PHASE_COUNTDOWN) {
        // Bit 7 of the raw checkpoint is not part of the cell number: 0x85 gives cell 5.
        r.track_cell = race.checkpoint_raw & 0x7F;
    }
    r.steering_driver_mode = d.steering.steering_driver_mode;
    r.steering_exit_timer = d.steering.steering_exit_timer;
    r.steering_response_flags = d.steering.steering_response_flags;
    r.strong_spin_rate = static_cast<int16_t>(d.strong_spin_rate);
    r.steering_response_status = d.steering.steering_response_status;
    // Bits 0 and 15 come from the driver and the others stay the racer's: 0x0102 with a driver
    // word of 0x8003 gives 0x8103.
    r.item_requests = static_cast<uint16_t>((r.item_requests & ~0x8001u) | (d.item_requests_b2 & 0x8001u));
    r.update_flag = (race.phase == ORVANE_RACE_PHASE_RACING && race.elapsed_ticks != 0) ? 1 : 0;
    // Either side being nonzero is enough, so a timer that has run out on the driver still clears
    // the racer's. With 0 on the driver and 5 on the racer, this call copies the 0 and the final
    // flags.
    if (d.contact_timer_38 != 0 || r.contact_timer_38 != 0) {
        r.contact_timer_38 = d.contact_timer_38;
        r.flags = d.steering.steering_state_flags;
    }
}

// A refusal by the argument or rules checks leaves the session untouched. A later failure leaves
// it cleared and part filled, so it has to be initialised again before use.
int init_engine_grid_order(orvane_gp_race_session* session, const orvane_race_rules* rules, uint8_t driver_slot,
                           const uint8_t* grid_order, uint8_t engine_class, uint8_t core_only) {
    if (!session || !rules) return ORVANE_GP_SESSION_MISSING;
    const int checked = check_rules(*rules, driver_slot, grid_order, engine_class);
    if (checked != ORVANE_GP_SESSION_OK) return checked;
    const orvane_race_session_setup& rules_setup = rules->setup;
    const bool battle = rules_setup.route_mode == 3;
    const uint8_t* order = grid_order ? grid_order : (battle ? kArenaOrder : kFirstRaceOrder);

    // With core_only set, bytes past the core size keep their contents; the entry points below
    // pass 0 and clear everything. Later steps rely on the zeros, for example active_local
    // selecting racer 0.
    std::memset(static_cast<void*>(session), 0, core_only ? ORVANE_GP_SESSION_CORE_SIZE : sizeof *session);
    orvane_gp_race_session& s = *session;
    const orvane_motion_class_profile& profile = rules->class_motion_profiles[engine_class];

    s.engine_class = engine_class;
    s.points_view = rules->gp_scoring;
    s.rating_level = 3;  // the points view carries no rating level of its own
    // The table holds one row per engine class, and class 1 starts ORVANE_LAUNCH_REV_VALUES
    // entries in. Without a table the values stay as cleared.
    if (rules->launch_rev_table)
        for (uint32_t i = 0; i < ORVANE_LAUNCH_REV_VALUES; ++i)
            s.launch_table[i] = rules->launch_rev_table[engine_class * ORVANE_LAUNCH_REV_VALUES + i];
    if (rules->cup_record) {
        // A cup race index runs from 0 to 3; rules without a cup record are given index 3 below.
        if (rules->cup_record->race_index > 3) return ORVANE_GP_SESSION_UNUSABLE_RULES;
        s.cup_record = rules->cup_record;
        s.cup_race_index = rules->cup_record->race_index;
    } else {
        s.cup_race_index = 3;
    }
    // This points into the caller's table, as cup_record does, so both must outlive the session. A
    // table with the wrong number of classes is ignored, not refused.
    if (rules->cpu_item_tables && rules->cpu_item_table_count == ORVANE_ENGINE_CLASSES)
        s.class_item_odds = &rules->cpu_item_tables[engine_class];
    s.player_odds = rules->player_item_odds;
    s.battle_odds = rules->balloon_item_tables;
    s.roulette_rules = rules->roulette_rules;
    s.driver_affine = rules->driver_affine;

    // The setup copy: the engine class's speed record, the start pose and cell, the route modes.
    s.setup.setup = rules_setup;
    s.setup.tables = rules->roster_tables;
    orvane_race_session_setup& setup = s.setup.setup;
    setup.class_motion_profile = profile.profile_head;
    if (rules->start_grid) {
        // The driver is racer 0, so its pose comes from the slot named by the first entry of the
        // order.
        const orvane_start_grid_slot& slot = rules->start_grid[order[0]];
        // The heading is stored in 16 bits, and a larger value is refused, not cut down.
        if (slot.heading > 0xFFFF) return ORVANE_GP_SESSION_UNUSABLE_RULES;
        setup.start_x_q16 = slot.x_q16;
        setup.start_y_q16 = slot.y_q16;
        setup.start_heading = static_cast<uint16_t>(slot.heading);
    } else {
        // Without a grid, the start moves 20 pixels in x and 176 in y from the rules' point. The
        // sum is made unsigned because signed overflow would be undefined.
        setup.start_x_q16 = static_cast<int32_t>(static_cast<uint32_t>(setup.start_x_q16) + 20u * kPixel);
        setup.start_y_q16 = static_cast<int32_t>(static_cast<uint32_t>(setup.start_y_q16) + 176u * kPixel);
    }
    uint8_t cell = 0;
    // The start cell is read at the final start position, so this has to follow the grid or offset
    // step. A missing raster or a failed query refuses the rules.
    if (rules->driver_tables.raster == nullptr ||
        orvane_track_raster_query16(rules->driver_tables.raster, whole_pixels(setup.start_x_q16),
                                    whole_pixels(setup.start_y_q16), &cell) != 0)
        return ORVANE_GP_SESSION_UNUSABLE_RULES;
    // The cell number drops bit 7 while the raw value keeps it: a cell of 0x85 gives checkpoint 5
    // and raw 0x85.
    setup.start_checkpoint = cell & 0x7F;
    setup.start_checkpoint_raw = cell;
    // Changes the session's copy only; the roster's setup below is built from the rules and keeps
    // their route and progress modes.
    if (!battle) setup.route_mode = setup.progress_mode = 2;

    const orvane_course_actor_lists& actors = rules->actor_lists;
    if (!orvane_course_props_init_with_random(&s.props, actors.props, actors.prop_count, props_generator,
                                              &s.visual_random_state))
        return ORVANE_GP_SESSION_MISSING;
    if (!load_first_families(s, actors)) return ORVANE_GP_SESSION_UNUSABLE_RULES;

    orvane_driver& d = s.driver;
    // The whole driver is replaced here, so each driver field set by this function has to be
    // written after this line.
    d = rules->initial_driver;
    d.impact_effects_enabled = 1;
    d.impact_anchor_x = 120;
    d.impact_anchor_y = 140;
    d.impact_anchor_depth = 256;
    s.sky_motion_rules = rules->sky_motion;
    s.character_view = rules->character_view;
    s.finish_asset = rules->finish;
    s.weather_rules = rules->weather;
    s.recovery_fx_rules = rules->recovery_fx;
    s.surface_trail_rules = rules->surface_trail;
    s.coin_effect = rules->coin_effect;
    s.screen_anchor[0] = 120;
    s.screen_anchor[1] = 140;
    s.screen_anchor[2] = 256;
    // The gate needs the recovery effects as well; asking for it without them leaves it off.
    s.ice_gate = (rules->recovery_fx && rules->ice_gate) ? 1 : 0;

    s.ambient_rules = rules->ambient;
    // The palette is copied before the ambient set-up, which is handed the session's copy and not
    // the caller's.
    if (rules->ambient_palette) std::memcpy(s.course_palette, rules->ambient_palette, sizeof s.course_palette);
    if (orvane_ambient_init(&s.ambient, s.ambient_rules, s.course_palette) < 0)
        return ORVANE_GP_SESSION_UNUSABLE_RULES;

    s.cirrel_start_rules = rules->cirrel_start_values;
    s.cirrel_finish_rules = rules->finish_cirrel_rules;
    // Turning hazards on also makes sync_player copy the driver's whole flag word to the racer.
    if (s.cirrel_start_rules) {
        d.water_enabled = 1;
        d.hazards_enabled = 1;
    }
    d.recovery_event_flags |= 3u;
    s.coin_loss_guard = 0;
    s.scene_clock = 6;

    if (!orvane_gp_source_clock_init(&s.race_clock, static_cast<uint8_t>(setup.lap_count)))
        return ORVANE_GP_SESSION_CLOCK_FAILED;
    // The kart is placed and brought to rest before the runtime is initialised from this driver.
    d.position.position_x_q16 = setup.start_x_q16;
    d.position.position_y_q16 = setup.start_y_q16;
    d.kart.heading = static_cast<int16_t>(setup.start_heading);
    d.kart.speed_q16 = 0;
    d.kart.acceleration_q16 = 0;
    d.kart.motion_component_x = 0;
    d.kart.motion_component_y = 0;
    d.steering.steering_state_flags |= 0x8000u;

    if (!load_other_families(s, actors)) return ORVANE_GP_SESSION_UNUSABLE_RULES;
    // Comes after the second half of the families, since the check needs the full set of actors.
    if (!passive_actors_fit(s)) return ORVANE_GP_SESSION_UNUSABLE_RULES;
    d.full_rules = 1;
    d.item_slot_active = battle ? 1 : 0;
    d.item_kind = battle ? 3 : 0;
    d.input_hold = 1;
    d.input.input_base_speed_q16 = static_cast<int32_t>(profile.top_speed);
    d.off_raster_tolerated = 1;

    // The driver tables with the engine class's tables.
    orvane_driver_tables& t = s.driver_tables;
    // The shared tables are copied first and the class's own entries laid over them; the other
    // order would lose the overrides.
    t = rules->driver_tables;
    if (rules->motion_a_row == nullptr || rules->motion_a_row_length < 16) return ORVANE_GP_SESSION_UNUSABLE_RULES;
    // Classes 0 and 1 take their acceleration values from the rules' row, while class 2 keeps the
    // pointer that came with the copied tables.
    if (engine_class < 2) t.forward_acceleration = reinterpret_cast<const int16_t*>(rules->motion_a_row);
    t.forward_acceleration_count = rules->motion_a_row_length;
    t.surface_speed_limits = profile.speed_values;
    t.surface_speed_limit_count = ORVANE_MOTION_SPEED_VALUES;
    t.finished_speed_rows = profile.profile;
    t.finished_speed_rows_size = ORVANE_MOTION_PROFILE_SIZE;
    t.per_character = rules->per_character_table;
    t.per_character_count = ORVANE_PER_CHARACTER_TABLE_LENGTH;
    // Must run before the runtime is initialised, so that the runtime finds the session's plane
    // already bound.
    if (!take_terrain_plane(s, rules->driver_tables)) return ORVANE_GP_SESSION_UNUSABLE_RULES;

    // A failure returns the runtime's own status unchanged, so callers can see values from outside
    // this function's session codes.
    const int runtime = orvane_race_runtime_init_recovered(&s.runtime, &setup, &s.driver, &s.driver_tables);
    if (runtime != 0) return runtime;
    orvane_gp_driving_quality_init(&s.driving_quality);
    orvane_gp_driving_quality_begin_race(&s.driving_quality);

    // The roster.
    orvane_gp_race_roster& roster = s.roster;
    // The roster lays its karts out around the course's own start: the rules' setup with only the
    // engine class record and the start cell of the session's.
    orvane_gp_setup_block roster_setup{rules_setup, rules->roster_tables};
    roster_setup.setup.class_motion_profile = setup.class_motion_profile;
    roster_setup.setup.start_checkpoint = setup.start_checkpoint;
    roster_setup.setup.start_checkpoint_raw = setup.start_checkpoint_raw;
    if (orvane_gp_race_roster_init_for_rules(&roster, &roster_setup, driver_slot) != ORVANE_GP_ROSTER_OK)
        return ORVANE_GP_SESSION_ROSTER_FAILED;
    // The same order that placed the driver places the roster, which keeps racer 0 and the driver
    // on one slot.
    if (rules->start_grid &&
        orvane_gp_race_roster_apply_course_grid(&roster, rules->start_grid, order) != ORVANE_GP_ROSTER_OK)
        return ORVANE_GP_SESSION_ROSTER_FAILED;
    roster.roulette_rules = rules->roulette_rules;
    roster.status_rules = rules->driver_tables.item_status_rules;
    roster.fantel_rules = rules->driver_tables.fantel_rules;
    roster.hazard_sound_rules = rules->hazard_sound_rules;
    // All racers start with the same number, taken from racer 0's rank slot by whole division:
    // slot 6 gives 3 coins and slot 14 gives 5. A battle starts with none.
    const uint16_t coins = battle ? 0 : static_cast<uint16_t>(roster.racers[0].rank_slot / 4 + 2);
    for (orvane_gp_racer& r : roster.racers) {
        r.item_slot.roulette = rules->roulette_rules;
        r.coins = coins;
        r.art_table = rules->driver_affine;
        r.boost_rules = rules->driver_tables.mushroom_rules;
        r.green_rules = rules->driver_tables.green_shell_rules;
        r.orbit_rules = rules->driver_tables.shell_orbit_rules;
        r.red_rules = rules->driver_tables.red_shell_rules;
        r.banana_rules = rules->driver_tables.banana_rules;
    }
    roster.racers[0].display_character = rules->display_character;
    if (orvane_gp_race_roster_decide_initial(&roster, &s.setup, rules->driver_tables.raster) != ORVANE_GP_ROSTER_OK)
        return ORVANE_GP_SESSION_ROSTER_FAILED;

    // Set before the snow and sky steps below, which both read it.
    roster.mode = battle ? ORVANE_GP_MODE_BATTLE : ORVANE_GP_MODE_PALLO_GP;
    if (battle) {
        // With 3 in the low nibble, battle_finish treats the battle as still running.
        roster.finish_state = 3;
        roster.battle_state = 3;
        for (orvane_gp_racer& r : roster.racers) {
            // The respawn point is kept in whole pixels, so a start at 0x648000, which is 100.5,
            // comes back at 100.
            r.respawn_x = static_cast<int16_t>(whole_pixels(r.position_x_q16));
            r.respawn_y = static_cast<int16_t>(whole_pixels(r.position_y_q16));
            r.respawn_heading = r.heading;
        }
    }
    if (s.class_item_odds) {
        // Entries 0 to 2 are the green delays, 3 to 5 the red ones, and entry 6 says whether the
        // delays are present.
        for (uint32_t i = 0; i < 3; ++i) {
            roster.orbit_delays[i] = s.class_item_odds->green_delays[i];
            roster.orbit_delays[3 + i] = s.class_item_odds->red_delays[i];
        }
        roster.orbit_delays[6] = s.class_item_odds->delays_present ? 1 : 0;
    }

    // Course coins and item boxes.
    const uint64_t coin_count = battle ? 0 : rules->coin_count;
    if (coin_count > ORVANE_GP_SESSION_COINS || (coin_count != 0 && rules->coins == nullptr))
        return ORVANE_GP_SESSION_UNUSABLE_RULES;
    uint64_t coin_cells[ORVANE_GP_SESSION_COINS] = {};
    for (uint64_t i = 0; i < coin_count; ++i) {
        s.coins[i].coin = rules->coins[i];
        s.coins[i].active = 1;
        // Cells are only looked up here. The marks are written after the coins and boxes have all
        // been accepted, so a refused course leaves the plane unmarked. A coin without a cell
        // refuses the rules.
        if (!coin_terrain_cell(&t, rules->coins[i].x_q16, rules->coins[i].y_q16, &coin_cells[i]))
            return ORVANE_GP_SESSION_UNUSABLE_RULES;
    }
    s.coin_count = coin_count;
    if (rules->item_box_count > ORVANE_GP_SESSION_BOXES || (rules->item_box_count != 0 && rules->item_boxes == nullptr))
        return ORVANE_GP_SESSION_UNUSABLE_RULES;
    for (uint64_t i = 0; i < rules->item_box_count; ++i) {
        // A box must carry the expected tag in the low 16 bits of its kind and the expected last
        // byte, or the whole set-up fails.
        const orvane_course_item_box& b = rules->item_boxes[i];
        if (static_cast<uint16_t>(b.kind) != ORVANE_GP_ITEM_BOX_TAG || b.last != ORVANE_COURSE_ITEM_BOX_LAST_BYTE)
            return ORVANE_GP_SESSION_UNUSABLE_RULES;
        s.boxes[i].box = b;
        s.boxes[i].active = 1;
    }
    s.box_count = rules->item_box_count;
    // Coin marks go into the session's own plane only.
    if (t.terrain_grid && t.terrain_grid->data)
        for (uint64_t i = 0; i < coin_count; ++i) t.terrain_grid->data[coin_cells[i]] = kCoinCell;

    orvane_gp_racer& player = roster.racers[0];
    // These two go from racer to driver before the first sync. In a battle sync_player copies them
    // back, and without this step it would overwrite the roster's starting balloons with the
    // driver's count.
    d.item_count = player.balloons;
    d.recovery_flags_74 = player.recovery_flags_74;
    sync_player(&s);
    s.lap_display[0] = s.lap_display[1] = s.lap_display[2] = 1;
    s.coins_high_water = static_cast<uint8_t>(player.coins);
    s.rival_rank = -1;

    // The snow and sky steps below both read the camera's yaw, so the camera has to be ready
    // first.
    orvane_character_camera_init(&s.character_camera, static_cast<uint16_t>(d.steering.steering_offset));
    // Missing weather rules are passed on as a null snow record. The last argument is true when
    // bit 0 of the mode is clear, and only a negative result is a failure.
    if (orvane_snow_weather_init_allowed(&s.snow_weather, s.weather_rules ? &s.weather_rules->snow : nullptr,
                                         d.position.position_x_q16, d.position.position_y_q16,
                                         gp_session_camera_yaw(&s), (roster.mode & 1) == 0) < 0)
        return ORVANE_GP_SESSION_UNUSABLE_RULES;
    if (!tick_sky_motion(&s, 1)) return ORVANE_GP_SESSION_UNUSABLE_RULES;
    // The runtime points at the driver and tables inside this same session. A byte copy of the
    // session to another address would still point at the old one.
    s.runtime.driver = &s.driver;
    s.runtime.tables = &s.driver_tables;
    return ORVANE_GP_SESSION_OK;
}

int orvane_gp_race_session_init_engine_grid_order(orvane_gp_race_session* session, const orvane_race_rules* rules,
                                                  uint8_t driver_slot, const uint8_t* grid_order,
                                                  uint8_t engine_class) {
    return init_engine_grid_order(session, rules, driver_slot, grid_order, engine_class, 0);
}

// Uses engine class 0 with the caller's grid order.
int orvane_gp_race_session_init_grid_order(orvane_gp_race_session* session, const orvane_race_rules* rules,
                                           uint8_t driver_slot, const uint8_t* grid_order) {
    return init_engine_grid_order(session, rules, driver_slot, grid_order, 0, 0);
}

// Uses engine class 0 and lets the route mode choose the default order.
int orvane_gp_race_session_init(orvane_gp_race_session* session, const orvane_race_rules* rules, uint8_t driver_slot) {
    return init_engine_grid_order(session, rules, driver_slot, nullptr, 0, 0);
}

// options packs one setting per byte: lap choice, no boxes, no coins, and a fourth that is only
// stored. For example 0x00010001 asks for 5 laps and no coins and keeps the boxes.
int orvane_gp_race_session_init_quick_run(orvane_gp_race_session* session, const orvane_race_rules* rules,
                                          uint8_t driver_slot, uint8_t engine_class, uint32_t options) {
    const uint8_t laps = options & 0xFF;
    const uint8_t no_boxes = (options >> 8) & 0xFF;
    const uint8_t no_coins = (options >> 16) & 0xFF;
    // The first three bytes must be 0 or 1; a larger value returns the same status as a null
    // pointer.
    if (!session || !rules || laps > 1 || no_boxes > 1 || no_coins > 1) return ORVANE_GP_SESSION_MISSING;
    // Battles are refused because they require a lap count of 0, and this function sets 3 or 5.
    if (rules->setup.route_mode == 3) return ORVANE_GP_SESSION_UNUSABLE_RULES;
    // A private copy; the caller's rules stay as they are.
    orvane_race_rules copy = *rules;
    copy.setup.lap_count = laps ? 5 : 3;
    if (no_boxes) {
        copy.item_boxes = nullptr;
        copy.item_box_count = 0;
    }
    if (no_coins) {
        copy.coins = nullptr;
        copy.coin_count = 0;
    }
    const int status = init_engine_grid_order(session, &copy, driver_slot, nullptr, engine_class, 0);
    if (status != ORVANE_GP_SESSION_OK) return status;
    // Stored after initialisation, which clears the session and sets the ordinary race mode;
    // written earlier, both the options and the mode would be lost.
    for (uint32_t i = 0; i < 4; ++i) session->quick_run[i] = static_cast<uint8_t>(options >> (8 * i));
    session->roster.mode = ORVANE_GP_MODE_QUICK_RUN;
    if (no_coins) {
        // Removing the course coins does not affect the starting coins given to the racers, so
        // those are cleared here along with the high-water mark.
        for (orvane_gp_racer& r : session->roster.racers) r.coins = 0;
        session->coins_high_water = 0;
    }
    return ORVANE_GP_SESSION_OK;
}
