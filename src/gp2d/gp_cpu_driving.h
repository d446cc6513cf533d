// How a CPU racer of a 2D Grand Prix race drives: a compact model of the base game's computer
// karts over the racer record. The turn step moves the kart, samples the terrain, handles props,
// hops, falls and captures, turns toward the route by a fixed rate and accelerates toward a
// target speed from the course's CPU table; the terrain step wraps the driver's vertical and
// hazard state machines around the racer. Every step works on a copy of the racer and stores it
// back only when it succeeds. Nothing allocates.
#pragma once

#include <cstdint>

#include "pack/recovered_race.h"
#include "pack/terrain_grid.h"
#include "pack/track_material.h"
#include "pack/track_raster.h"
#include "race2d/course_props.h"
#include "gp2d/gp_roster.h"

// What one racer's update hands between its steps.
struct orvane_gp_cpu_turn_context {
    orvane_gp_race_roster* roster;
    const orvane_gp_setup_block* block;
    const orvane_track_raster* raster;
    const int32_t* sine;
    uint64_t sine_count;
    const orvane_terrain_grid* grid;  // may be null (then material is null too)
    const orvane_track_material* material;
    const orvane_course_coin* coins;  // the active course coins
    uint64_t coin_count;
    int32_t jump_speed_cap;
    const int16_t* directions;  // may be null
    uint64_t direction_count;
    orvane_course_props* props;  // may be null
    orvane_gp_racer* racer;
    uint8_t index;
    uint8_t hold;       // a contact holds the kart this tick
    uint8_t released;   // a capture ended this tick
    uint8_t entry_hop;  // hop_mode when the step began
    uint8_t done;       // the motion and publish stages are skipped
};

// The whole turn step of one CPU racer (after the roster tick's common preparation): 0, or the
// first failure (1, 2 or 3) with the racer unchanged.
int cpu_turn_step(orvane_gp_cpu_turn_context* context);
// The stages of the turn step, on the context's racer.
int cpu_turn_recovery(orvane_gp_cpu_turn_context* context);
int cpu_turn_contact_hold(orvane_gp_cpu_turn_context* context);
int cpu_turn_motion(orvane_gp_cpu_turn_context* context);
int cpu_turn_publish(orvane_gp_cpu_turn_context* context);

// The acceleration toward the target speed. 0; 1 a missing CPU or turn table, a turn table not
// of 8 entries, or a behaviour row above 4.
int update_initial_acceleration(orvane_gp_racer* racer, const orvane_gp_setup_block* block);
// route_angle toward the route. 0; 3 a failed lookup or a route index out of range.
int update_route_angle(orvane_gp_racer* racer, const orvane_gp_setup_block* block, const orvane_track_raster* raster,
                       const int16_t* directions, uint64_t direction_count);
// The kart against a prop in its 8-pixel cell. 0 or 1; *hit tells whether it was pushed.
int cpu_prop_tile_contact(orvane_course_props* props, orvane_gp_racer* racer, const int32_t* sine, uint64_t sine_count,
                          uint8_t* hit);
// Begins (mode 0) or continues a capture. 0; 1 the start failed; 2 the capture step failed;
// 3 the course heading lookup failed.
int cpu_capture(orvane_gp_racer* racer, uint8_t mode, const orvane_gp_setup_block* block,
                const orvane_track_raster* raster, const int16_t* directions, uint64_t direction_count,
                const orvane_course_props* props);
// The terrain sample of the recovery stage: material from the terrain grid (coins read as 0xC0),
// then the prop tile contact. 0; 1 a failed prop contact; 3 a failed lookup.
int cpu_sample_terrain(orvane_gp_cpu_turn_context* context);
// Fantel timers, facing, the CPU item decision and the standings: the tail of every update path.
// 0, or 1 when one of them fails.
int cpu_turn_items_and_standings(orvane_gp_cpu_turn_context* context);
// The Battle balloon step: 0, 1 a balloon lost, 2 the last one.
uint32_t cpu_balloon_step(orvane_gp_racer* racer, uint8_t battle_state);

// The terrain step: boosts, hops, ramps, falls, lava, deep water, out of bounds, bomb respawn
// and rescue. 0; 1 a bad argument or a failed boost step; 2 a failed vertical step or an
// unknown hazard; 3 a failed rescue target lookup.
int orvane_gp_race_roster_terrain_tick(orvane_gp_racer* racer, const orvane_gp_setup_block* block,
                                       const orvane_track_raster* raster, const orvane_track_material* material,
                                       const int32_t* sine, uint64_t sine_count, int32_t jump_speed_cap,
                                       const int16_t* directions, uint64_t direction_count);
// The hop and the surface jump. 0; 1 a bad argument; 2 a failed hop or jump step.
int orvane_gp_race_roster_terrain_jump(orvane_gp_racer* racer, const int32_t* sine, uint64_t sine_count,
                                       int32_t jump_speed_cap);

// What the hit step needs of the tick when it runs inside the roster tick.
struct orvane_gp_cpu_hit_context {
    const orvane_gp_setup_block* block;
    const orvane_track_raster* raster;
    const orvane_track_material* material;
    int32_t jump_speed_cap;
    const int16_t* directions;
    uint64_t direction_count;
    uint8_t battle;  // the roster's mode has 0x800
    uint8_t battle_state;
    const orvane_course_props* props;
};

// The hit step, in place of the turn step while a queued hit spins the kart. 0; 1 a bad
// argument or a failed motion, boost or angle step; 2 a refused state or a failed terrain, hop
// or capture step. The racer is unchanged on any failure.
int cpu_pending_hit_motion(orvane_gp_racer* racer, const int32_t* sine, uint64_t sine_count,
                           const orvane_gp_cpu_hit_context* context);
int orvane_gp_race_roster_cpu_pending_hit_motion(orvane_gp_racer* racer, const int32_t* sine, uint64_t sine_count);
