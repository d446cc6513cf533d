// The race tick's step for the CPU racers (their per-tick values, the Battle steering plans, the
// roster tick, their lap times, a lightning strike carried back to the player), the strength cap
// of Battle draws, and the race voices.
#include <algorithm>
#include <cstring>

#include "gp2d/gp_item_pool.h"
#include "gp2d/gp_items.h"
#include "gp2d/gp_roster_items.h"
#include "gp2d/gp_roster_tick.h"
#include "gp2d/gp_session.h"
#include "race2d/vector_effects.h"

namespace {

// Positions are Q16, with one pixel as 65536. The lap limit of 59999 fits the 16-bit slots it is
// stored in.
constexpr int32_t kPixel = 65536;
constexpr uint16_t kMaxLapTime = 59999;

// Division truncates toward zero, so half a pixel below zero becomes 0, not -1.
int32_t whole(int32_t q16) { return q16 / kPixel; }

// Hop modes above 1 and finished racers are left out; their old target and cap stay as they are.
bool can_plan(const orvane_gp_racer& r) { return r.hop_mode <= 1 && (r.flags & ORVANE_GP_RACER_FINISHED) == 0; }

// Inside the course's tile raster.
bool on_course(const orvane_gp_racer& r, const orvane_terrain_grid& grid) {
    // Tested on the raw value because whole() would turn anything above -1 pixel into 0. Down to
    // just short of one pixel outside therefore still counts as inside. Cells are 8 pixels wide,
    // so a grid 128 cells wide accepts x up to and including 1024.
    if (r.position_x_q16 <= -kPixel || r.position_y_q16 <= -kPixel) return false;
    const int64_t x = whole(r.position_x_q16), y = whole(r.position_y_q16);
    return x >= 0 && y >= 0 && x <= static_cast<int64_t>(8 * grid.width) && y <= static_cast<int64_t>(8 * grid.height);
}

// One Battle racer's steering plan. 0 done, 3 a failed plan.
int plan_racer(orvane_gp_race_session& s, uint8_t k, const orvane_battle_navigation_settings& nav) {
    // Looks for an item box first when the racer carries nothing, then for an opponent, and
    // settles for its own position when neither gives a route. The result starts zeroed, so a
    // skipped search reads as not found.
    orvane_gp_racer& r = s.roster.racers[k];
    const orvane_driver_tables& t = s.driver_tables;
    const orvane_battle_point start{whole(r.position_x_q16), whole(r.position_y_q16)};
    orvane_battle_point targets[ORVANE_BATTLE_NAVIGATION_MAX_TARGETS];
    orvane_battle_navigation_result result{};
    const bool empty_handed = !r.bomb && r.item_slot.item == 0 && r.held_count_word == 0 && r.held_shell_count == 0 &&
                              !r.item_slot.spinning;
    if (empty_handed && s.box_count != 0) {
        uint32_t n = 0;
        for (uint64_t b = 0; b < s.box_count; ++b) {
            if (!s.boxes[b].active) continue;
            // More active boxes than the target list can hold is an error, not a shortened list,
            // and it stops the whole planning step.
            if (n >= ORVANE_BATTLE_NAVIGATION_MAX_TARGETS) return 3;
            targets[n++] = {whole(s.boxes[b].box.x_q16), whole(s.boxes[b].box.y_q16)};
        }
        if (n != 0 && !orvane_battle_navigation_route(&s.navigation, t.terrain_grid, t.material, &nav, start, targets,
                                                      n, &result))
            return 3;
    }
    // Also reached when boxes were searched without success, so an empty-handed racer goes after
    // opponents rather than standing still.
    if (!result.found) {
        uint32_t n = 0;
        const uint32_t count = orvane_gp_roster_count(&s.roster);
        for (uint32_t o = 0; o < count; ++o) {
            const orvane_gp_racer& other = s.roster.racers[o];
            // Leaves out the racer itself, opponents with no balloons left and those in a hop mode
            // above 1.
            if (o == k || other.balloons == 0 || other.hop_mode > 1) continue;
            targets[n++] = {whole(other.position_x_q16), whole(other.position_y_q16)};
        }
        if (n != 0 && !orvane_battle_navigation_route(&s.navigation, t.terrain_grid, t.material, &nav, start, targets,
                                                      n, &result))
            return 3;
    }
    // Marked valid even without a route. The target is then the racer's own position, which
    // steer_racer turns into a cap of 0, and the next attempt waits for the racer's own planning
    // tick.
    r.target_valid = 1;
    r.target_x = static_cast<int16_t>(result.found ? result.x : start.x);
    r.target_y = static_cast<int16_t>(result.found ? result.y : start.y);
    return 0;
}

// The steering cap toward the racer's target. 0 done, 3 a failed angle lookup.
int steer_racer(orvane_gp_racer& r, const orvane_battle_navigation_settings& nav) {
    const int32_t x = whole(r.position_x_q16), y = whole(r.position_y_q16);
    // A racer on its target has no direction to turn to, so this case is settled before the angle
    // lookup.
    if (r.target_x == x && r.target_y == y) {
        r.target_speed_cap = 0;
        return 0;
    }
    uint16_t angle = 0;
    if (orvane_driver_vector_effect_source_angle(static_cast<int16_t>(r.target_x - x),
                                                 static_cast<int16_t>(r.target_y - y), &angle) != 0)
        return 3;
    // The 16-bit subtraction wraps round the circle and the fold keeps the shorter way. Angle
    // 0xF000 against heading 0x1000 gives 0xE000, which folds to 0x2000.
    uint32_t m = static_cast<uint16_t>(angle - r.heading);
    if (m > 0x8000) m = 0x10000 - m;
    // The smaller the turn needed, the sooner a band matches; both limits are exclusive. At the
    // far limit and beyond, the cap is 0.
    r.target_speed_cap = m < nav.near_angle_limit ? nav.near_speed_cap : m < nav.far_angle_limit ? nav.far_speed_cap
                                                                                                 : 0;
    return 0;
}

// Returns 0 without planning when there are no odds, the item slot is not active, the first
// navigation word is 0 or only one racer takes part. A missing terrain grid after those checks is
// a failure, 3.
int plan_battle(orvane_gp_race_session& s) {
    const orvane_gp_battle_odds* odds = s.battle_odds;
    const uint32_t count = orvane_gp_roster_count(&s.roster);
    if (!odds || !s.driver.item_slot_active || odds->navigation[0] == 0 || count == 1) return 0;
    orvane_battle_navigation_settings nav{};
    std::memcpy(&nav, odds->navigation, sizeof nav);
    const orvane_terrain_grid* grid = s.driver_tables.terrain_grid;
    if (!grid) return 3;
    for (uint8_t k = 1; k < count; ++k) {
        orvane_gp_racer& r = s.roster.racers[k];
        // Local players steer themselves, and a racer off the raster has no cell to plan from.
        if (r.local_player || !can_plan(r) || !on_course(r, *grid)) continue;
        // A valid target is kept; each racer re-plans on the tick whose clock matches its index.
        if (!r.target_valid || k == (s.scene_clock & 7)) {
            const int planned = plan_racer(s, k, nav);
            if (planned != 0) return planned;
        }
        // Done even on ticks that keep the old target, because the racer's position and heading
        // have moved since.
        const int steered = steer_racer(r, nav);
        if (steered != 0) return steered;
    }
    return 0;
}

// Copies the session's settings into the roster, which is what the item code reads. It runs ahead
// of each roster tick so that the clock and level there are current; without Battle odds the three
// Battle values are 0.
void refresh_roster_values(orvane_gp_race_session& s) {
    orvane_gp_race_roster& roster = s.roster;
    roster.cpu_items_enabled = s.quick_run[1] ? 0 : 1;
    const orvane_gp_battle_odds* odds = s.battle_odds;
    roster.battle_search_radius = odds ? odds->battle_params[0] : 0;
    roster.battle_angle_window = odds ? odds->battle_params[1] : 0;
    roster.battle_item_period = odds ? odds->battle_params[2] : 0;
    uint8_t* tables[3] = {roster.banana_release_table, roster.green_release_table, roster.red_release_table};
    for (uint32_t i = 0; i < 3; ++i) {
        const orvane_cpu_item_byte_row* row = s.class_item_odds ? &s.class_item_odds->byte_rows[i] : nullptr;
        if (row && row->present) {
            // Eight bytes of odds are followed by a ninth that marks the table as filled. A row
            // that is absent leaves its table and mark as they were.
            std::memcpy(tables[i], row->bytes, 8);
            tables[i][8] = 1;
        }
    }
    roster.cpu_item_level = s.engine_class;
    roster.cpu_item_clock = s.scene_clock;
}

uint8_t display_character(const orvane_gp_racer& r) {
    // The override is stored one higher than the character so that 0 can mean none: 5 shows
    // character 4.
    return static_cast<uint8_t>((r.display_character ? r.display_character - 1 : r.character) & 7);
}

// Gives 0 when bit 0x10 is set and 1 when it is clear. It is an offset into a pair of voices, not
// a truth value.
uint8_t shrunk(const orvane_gp_racer& r) { return (r.status_word & 0x10) ? 0 : 1; }

int16_t voice(const orvane_hazard_sound_rules& rules, uint32_t entry) {
    // The song tables are read as one list with 32 entries to a row, so entry 85 is row 2, column
    // 21.
    return rules.hazard_songs[entry / 32][entry % 32];
}

}  // namespace

// Needs the progress of racers 1 to 7 from before the roster tick, in that order, and compares it
// with the progress now.
void record_rival_lap_times(orvane_gp_race_session* session, const uint16_t before[7]) {
    if (!session || !before) return;
    orvane_gp_race_session& s = *session;
    const uint32_t clock = s.race_clock.clock;
    for (uint32_t k = 1; k < 8; ++k) {
        orvane_gp_racer& r = s.roster.racers[k];
        // The high byte of the progress carries the lap with 0x80 added, so 0x81 to 0x85 index
        // time slots 0 to 4. Values outside that range have no slot and are skipped.
        const uint8_t lap = static_cast<uint8_t>(r.max_progress >> 8);
        if (r.max_progress <= before[k - 1] || lap < 0x81 || lap > 0x85) continue;
        // With 5 laps a racer without the human flag is recorded from 0x84 on, since 132 + 1 is no
        // longer below 133. Racers with the flag are recorded from 0x81.
        if (lap + 1 < s.setup.setup.lap_count + 128 && (r.flags & ORVANE_GP_RACER_HUMAN) == 0) continue;
        const uint32_t start = s.lap_times.starts[k - 1];
        const uint32_t time = clock - start;
        // Longer times are held at 59999 so they cannot wrap in 16 bits. The start then moves to
        // the present clock, from which the next time is measured.
        s.lap_times.times[k - 1][lap - 0x81] = static_cast<uint16_t>(time < kMaxLapTime ? time : kMaxLapTime);
        s.lap_times.starts[k - 1] = clock;
    }
}

int plan_battle_rivals(orvane_gp_race_session* session) { return session ? plan_battle(*session) : 1; }

// Starts from 8, takes 1 for each active shell with one of the listed tags and the strength of
// each racer's slot item. Two such shells and slot strengths adding up to 3 leave 3. Nothing stops
// it at 0, so it can go negative.
int32_t battle_item_strength_threshold(const orvane_gp_race_roster* roster) {
    if (!roster) return 0;
    int32_t cap = 8;
    for (uint32_t i = 0; i < ORVANE_GP_ITEM_POOL_SIZE; ++i) {
        const orvane_gp_green_shell& g = roster->green_shells[i].shell;
        if (g.active && (g.body_tag == 0x8001 || g.body_tag == 0x8401)) --cap;
        const orvane_gp_red_shell& r = roster->red_shells[i].shell;
        if (r.active && (r.body_tag == 0x8002 || r.body_tag == 0x8402)) --cap;
    }
    const uint32_t count = orvane_gp_roster_count(roster);
    for (uint32_t k = 0; k < count; ++k) cap -= orvane_gp_item_strength(roster->racers[k].item_slot.item);
    return cap;
}

// Order matters here: settings are refreshed and targets planned before the roster tick uses them,
// and lap times, lightning and sound are read from what the tick left. Returns 0 for success and
// passes on the code of a step that failed.
int tick_rivals(orvane_gp_race_session* session) {
    if (!session) return 1;
    orvane_gp_race_session& s = *session;
    orvane_gp_race_roster& roster = s.roster;
    const orvane_driver_tables& t = s.driver_tables;

    // Active coins are packed to the front of the list. The array holds ORVANE_GP_SESSION_COINS
    // entries, so coin_count must not exceed that.
    orvane_course_coin coin_targets[ORVANE_GP_SESSION_COINS];
    uint64_t coin_target_count = 0;
    const bool coin_targets_on = t.terrain_grid != nullptr && t.material != nullptr;
    if (coin_targets_on)
        for (uint64_t i = 0; i < s.coin_count; ++i)
            if (s.coins[i].active) coin_targets[coin_target_count++] = s.coins[i].coin;

    refresh_roster_values(s);
    // Progress and the lightning count are taken before the tick, because the differences
    // afterwards are the only sign of a new lap or strike.
    uint16_t before[7];
    for (uint32_t k = 1; k < 8; ++k) before[k - 1] = roster.racers[k].max_progress;
    const uint32_t lightning_hits = roster.lightning_block.player_lightning_hits;

    const int planned = plan_battle(s);
    if (planned != 0) return planned;

    const int ticked = orvane_gp_race_roster_tick_initial_all_terrain(
        &roster, &s.setup, t.raster, t.sine, t.sine_count, t.terrain_grid, t.material,
        coin_targets_on ? coin_targets : nullptr, coin_target_count, t.ramp_speed_cap_q16, t.route_directions,
        t.route_direction_count, &s.props, request_cpu_contact_art, &s);
    if (ticked != 0) return ticked;

    record_rival_lap_times(&s, before);

    // With one local player, a changed count means the strike reached the player's racer but not
    // yet the driver. The racer's flags, spin, recovery and speed are copied over, and the hit
    // mark is cleared so that it is not handled again.
    if (s.local_count < 2 && roster.lightning_block.player_lightning_hits != lightning_hits) {
        orvane_gp_racer& r = gp_session_player_racer(&s);
        orvane_driver& d = s.driver;
        r.lightning_hit = 0;
        // The driver keeps this word in three blocks, and all three must get it, or one of them
        // would go on with the flags from before the strike.
        d.steering.steering_response_flags = r.steering_response_flags;
        d.forward.forward_flags = r.steering_response_flags;
        d.motion.motion_forward_flags = r.steering_response_flags;
        d.strong_spin_rate = static_cast<uint16_t>(r.strong_spin_rate);
        d.recovery_flags_74 = r.recovery_flags_74;
        d.kart.speed_q16 = r.speed_q16;
        if (orvane_gp_driving_quality_record_event(&s.driving_quality, 10, roster.mode,
                                                   static_cast<uint8_t>(r.flags)) != 0)
            return 1;
    }

    orvane_gp_lightning_cue cue{};
    const int taken = orvane_gp_race_roster_take_lightning_audio(&roster, &cue);
    if (taken == ORVANE_GP_ROSTER_OK && !push_race_event(&s, cue.sound, 256, 0, cue.sound_class)) return 1;
    // An ineligible result is counted as success, as it only means that no cue was taken this
    // tick.
    return (taken == ORVANE_GP_ROSTER_OK || taken == ORVANE_GP_ROSTER_ITEM_INELIGIBLE) ? 0 : taken;
}

// Bit 1 of the flags runs the queue of delayed voices, bit 0 the voice of a rival who has passed
// the player. Returns 0 only when the session or its sound rules are missing; a failed event push
// does not show in the result.
int tick_race_voices(orvane_gp_race_session* session, uint8_t flags) {
    if (!session || !session->roster.hazard_sound_rules) return 0;
    orvane_gp_race_session& s = *session;
    orvane_gp_race_roster& roster = s.roster;
    const orvane_hazard_sound_rules& table = *roster.hazard_sound_rules;
    const orvane_gp_racer& player = gp_session_player_racer(&s);
    const bool player_finished = (player.flags & ORVANE_GP_RACER_FINISHED) != 0;

    if (flags & 2) {
        // The queue is compacted in place. Each entry read puts back at most one, so the write
        // index never passes the read index and no unread entry is overwritten.
        uint8_t kept = 0;
        const uint8_t count = roster.voice_count < 8 ? roster.voice_count : 8;
        for (uint8_t i = 0; i < count; ++i) {
            orvane_gp_voice_cue e = roster.voice_queue[i];
            // The cue field is a delay in calls. An entry set to 60 counts down to 1 over 59 calls
            // and speaks on the 60th.
            if (e.cue > 1) {
                --e.cue;
                roster.voice_queue[kept++] = e;
                continue;
            }
            if (e.racer > 7) continue;
            const orvane_gp_racer& r = roster.racers[e.racer];
            if (e.argument != 2) {
                if (!player_finished) {
                    // Local racers sound at full volume, 256; others fade with distance but not
                    // below 64. Each character has four entries from 32 on: character 3, not
                    // local, with the status bit clear, uses 32 + 12 + 2 + 1 = 47.
                    const uint8_t n = r.local_player ? 0 : 1;
                    const uint16_t volume =
                        n == 0 ? 256
                               : static_cast<uint16_t>(std::max<uint16_t>(
                                     orvane_gp_item_spatial_volume(r.position_x_q16, r.position_y_q16,
                                                                   player.position_x_q16, player.position_y_q16),
                                     64));
                    push_race_event(&s, static_cast<uint16_t>(voice(table, 32 + 4 * display_character(r) + 2 * n + shrunk(r))),
                                    volume, 0, n ? 4 : 2);
                }
                // Argument 1 asks for an answer: the entry returns with argument 2 and speaks 60
                // calls later with the active player's voice. It is queued even when the player
                // has finished, and then stays silent.
                if (e.argument == 1) roster.voice_queue[kept++] = {e.racer, 60, 2};
            } else if (!player_finished) {
                push_race_event(&s, static_cast<uint16_t>(voice(table, 64 + 2 * display_character(player) + shrunk(player))),
                                256, 0, 2);
            }
        }
        roster.voice_count = kept;
    }

    if (flags & 1) {
        const int32_t rank = player.rank_slot / 2;
        // A negative stored rank means there is nothing to compare with yet, so the first call
        // only stores the rank.
        if (s.rival_rank >= 0) {
            const uint16_t mode_class = roster.mode & ORVANE_GP_MODE_CLASS_MASK;
            if ((mode_class == 0x100 || mode_class == 0x400) && rank > s.rival_rank && rank <= 8 && !player_finished) {
                // A higher number is a worse place. Falling from 2 to 3 reads standings[2], and an
                // entry above 7 is not a racer index and gives no voice.
                const uint8_t ahead = roster.standings[(rank - 1) & 7];
                if (ahead <= 7) {
                    const orvane_gp_racer& r = roster.racers[ahead];
                    push_race_event(&s, static_cast<uint16_t>(voice(table, 80 + 2 * display_character(r) + shrunk(r))), 256,
                                    0, 4);
                }
            }
        }
        // Stored whether or not a voice was played, so one loss of place is announced once.
        s.rival_rank = rank;
    }
    return 1;
}
