// The roster's per-tick work: the CPU racers' initial decisions before the start, the
// stationary tick before the roster moves, and the roster tick that keeps the local players in
// the standings and updates every CPU racer once. Nothing allocates.
#pragma once

#include <cstdint>

#include "pack/recovered_race.h"
#include "pack/terrain_grid.h"
#include "pack/track_material.h"
#include "pack/track_raster.h"
#include "race2d/course_props.h"
#include "gp2d/gp_roster.h"

// Called after every CPU racer's update; a nonzero result ends the tick with it.
using orvane_gp_roster_racer_callback = int (*)(void* session, orvane_gp_race_roster* roster, uint8_t racer);

// 0; 1 a missing argument or a setup without route points, count or CPU table; 2 another
// course; 3 a raster or route lookup failed (racers before the failing one keep their decision).
int orvane_gp_race_roster_decide_initial(orvane_gp_race_roster* roster, const orvane_gp_setup_block* block,
                                         const orvane_track_raster* raster);
// The roster tick without terrain, coins, props or callback.
int orvane_gp_race_roster_tick_initial_all(orvane_gp_race_roster* roster, const orvane_gp_setup_block* block,
                                           const orvane_track_raster* raster, const int32_t* sine,
                                           uint64_t sine_count);
// The roster tick. 0, or the first failure: 1 bad arguments or state, 2 a refused hit step,
// 3 a failed lookup. Bad arguments change nothing; a failing racer is left as it was, racers
// before it keep their update and racers after it are not updated.
int orvane_gp_race_roster_tick_initial_all_terrain(
    orvane_gp_race_roster* roster, const orvane_gp_setup_block* block, const orvane_track_raster* raster,
    const int32_t* sine, uint64_t sine_count, const orvane_terrain_grid* grid, const orvane_track_material* material,
    const orvane_course_coin* coins, uint64_t coin_count, int32_t jump_speed_cap, const int16_t* directions,
    uint64_t direction_count, orvane_course_props* props, orvane_gp_roster_racer_callback callback, void* session);
// Every racer's update stamp takes the next serial and the publish count grows. 0; 1 no roster.
int orvane_gp_race_roster_tick_stationary(orvane_gp_race_roster* roster);
