// Seven Grand Prix rivals racing a course of a test pack around a player whose kart the caller
// moves by hand: the roster opens from the course's rules and grid, takes its initial
// decisions, and each tick the player's kart steps along the route before the roster tick runs
// with the course's terrain grid, material table, coins and props. Shared by the long-run
// tests and the roster benchmark. Header-only: a source that includes it also includes
// "gp2d/gp_roster_tick.h" (which links the race engine) and "pack/course_open.h".
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pack/asset_pack_kind.h"
#include "pack/content_registry.h"
#include "pack/course_open.h"
#include "race2d/course_props.h"
#include "gp2d/gp_progress.h"
#include "gp2d/gp_roster.h"
#include "gp2d/gp_roster_tick.h"
#include "support/raw_pack.h"
#include "support/synthetic_course.h"
#include "support/synthetic_course_track.h"

// Pixels the player's kart moves per tick, a little slower than the rivals' cruising pace.
constexpr int32_t GP_RIVAL_RUN_PLAYER_STEP = 2;

struct gp_rival_run {
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    std::unique_ptr<orvane_race_rules> rules = std::make_unique<orvane_race_rules>();
    std::unique_ptr<orvane_gp_race_roster> roster = std::make_unique<orvane_gp_race_roster>();
    std::unique_ptr<orvane_course_props> props = std::make_unique<orvane_course_props>();
    orvane_gp_setup_block block{};
    uint32_t player_target = 0;  // the route point the player's kart heads for
};

// The test packs' loop courses aim every route at the point inside the zone a racer is in; a
// slow rival that passes that point turns back to it and circles it for good. The rivals drive
// the same course with each route point moved just past its zone's exit (the loop's exit
// route), so that a racer always aims ahead. Everything else stays as the entries have it.
inline std::vector<uint8_t> gp_rival_run_exit_route_pack(std::vector<raw_pack_entry> entries,
                                                         std::vector<uint32_t> course_ids) {
    synthetic_course_options exits;
    exits.route_at_zone_exits = true;
    const std::vector<orvane_route_point> loop = synthetic_course_make()->route;
    const std::vector<orvane_route_point> ahead = synthetic_course_make(exits)->route;
    synthetic_route_spec route;
    route.routes = {ahead, ahead, ahead};
    route.start_mask = 7;
    route.start_offsets = {loop[0], loop[1], loop[2]};
    for (raw_pack_entry& e : entries)
        for (const uint32_t id : course_ids)
            if (e.kind == ORVANE_KIND_ROUTE && e.content_id == id) {
                e.version = route.version;
                e.payload = synthetic_route_payload(route);
            }
    return raw_pack_write(entries);
}

// Opens the course and readies the race the way the race session does for the roster: the
// course's item rules lent to every racer (CPU item use stays off, as the session leaves it
// until it enables it). 0, or the step that failed (1 selection, 2 opening, 3 roster, 4 grid,
// 5 props, 6 initial decisions, 7 the player's first progress, 8 no mushroom rules).
inline int gp_rival_run_open(gp_rival_run* run, const orvane_asset_pack* pack, uint32_t course_id) {
    orvane_content_selection selection{};
    if (orvane_content_registry_select(pack, course_id, 1, &selection) != ORVANE_CONTENT_OK) return 1;
    if (orvane_course_open_race(pack, &selection, run->race.get(), run->rules.get(), 0) != 0) return 2;
    const orvane_race_rules& rules = *run->rules;
    run->block.setup = rules.setup;
    run->block.tables = rules.roster_tables;
    const uint8_t slot = static_cast<uint8_t>(rules.setup.record_key.words[6]);
    if (orvane_gp_race_roster_init_for_rules(run->roster.get(), &run->block, slot) != 0) return 3;
    const uint8_t first_race[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    if (rules.start_grid_count < 8 ||
        orvane_gp_race_roster_apply_course_grid(run->roster.get(), rules.start_grid, first_race) != 0)
        return 4;
    if (!orvane_course_props_init(run->props.get(), rules.actor_lists.props, rules.actor_lists.prop_count)) return 5;
    const orvane_driver_tables& t = rules.driver_tables;
    if (t.mushroom_rules == nullptr) return 8;
    for (orvane_gp_racer& r : run->roster->racers) {
        r.boost_rules = t.mushroom_rules;
        r.orbit_rules = t.shell_orbit_rules;
        r.green_rules = t.green_shell_rules;
        r.red_rules = t.red_shell_rules;
        r.banana_rules = t.banana_rules;
    }
    if (orvane_gp_race_roster_decide_initial(run->roster.get(), &run->block, rules.driver_tables.raster) != 0) return 6;
    orvane_gp_racer& player = run->roster->racers[0];
    player.pixel_x = static_cast<int16_t>(player.position_x_q16 >> 16);
    player.pixel_y = static_cast<int16_t>(player.position_y_q16 >> 16);
    if (orvane_gp_race_roster_track_progress(&player, &run->block, rules.driver_tables.raster,
                                             run->roster->route_tier) != 0)
        return 7;
    run->player_target = (player.track_cell + 1u) % run->block.setup.point_count;
    return 0;
}

// The player's kart moves GP_RIVAL_RUN_PLAYER_STEP pixels toward its route point (the next
// point once reached) and its progress is taken; then the roster ticks. The roster tick's
// result, or 3 when the player's progress lookup failed.
inline int gp_rival_run_tick(gp_rival_run* run) {
    const orvane_race_rules& rules = *run->rules;
    const orvane_driver_tables& t = rules.driver_tables;
    orvane_gp_racer& player = run->roster->racers[0];
    const orvane_route_point& target = run->block.setup.points[run->player_target];
    const int32_t x = player.position_x_q16 >> 16, y = player.position_y_q16 >> 16;
    const auto step = [](int32_t from, int32_t to) {
        const int32_t d = to - from;
        return d > GP_RIVAL_RUN_PLAYER_STEP ? GP_RIVAL_RUN_PLAYER_STEP : d < -GP_RIVAL_RUN_PLAYER_STEP ? -GP_RIVAL_RUN_PLAYER_STEP
                                                                                                       : d;
    };
    const int32_t nx = x + step(x, target.x), ny = y + step(y, target.y);
    if (nx == target.x && ny == target.y) run->player_target = (run->player_target + 1) % run->block.setup.point_count;
    player.pixel_x = static_cast<int16_t>(x);
    player.pixel_y = static_cast<int16_t>(y);
    player.position_x_q16 = nx * 65536;
    player.position_y_q16 = ny * 65536;
    if (orvane_gp_race_roster_track_progress(&player, &run->block, t.raster, run->roster->route_tier) != 0) return 3;
    return orvane_gp_race_roster_tick_initial_all_terrain(
        run->roster.get(), &run->block, t.raster, t.sine, t.sine_count, t.terrain_grid, t.material, rules.coins,
        rules.coin_count, t.ramp_speed_cap_q16, t.route_directions, t.route_direction_count, run->props.get(), nullptr,
        nullptr);
}

// 1 when the standings hold every racer index 0..7 once and every rank slot points back.
inline bool gp_rival_run_standings_ok(const orvane_gp_race_roster& roster) {
    bool seen[8] = {};
    for (uint32_t rank = 0; rank < 8; ++rank) {
        const uint8_t k = roster.standings[rank];
        if (k >= 8 || seen[k] || (roster.racers[k].rank_slot >> 1) != rank) return false;
        seen[k] = true;
    }
    return true;
}
