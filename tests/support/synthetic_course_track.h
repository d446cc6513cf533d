// Small drivable loop courses for 2D race tests, built from nothing but their own numbers: a
// base-game course data block (course size 1, so a 64 x 64-cell raster and 1,024 x 1,024
// pixels) with its material table, checkpoint zones and checkpoints, the route, the raster
// built from the zones, an 8-pixel terrain plane and a race-session setup.
//
// The loop is a rectangle driven anticlockwise on screen: up the right side (x = 800), left
// along the top (y = 200), down the left side (x = 200) and right along the bottom (y = 800).
// Route points: (800, 400), (800, 200), (200, 200), (200, 800), (800, 800), (800, 600). The
// finish line is y = 512, crossed upwards on the right side; the start is (800, 560), heading
// 0 (up), start checkpoint 5.
//
// Zones (16-pixel cells, rectangles; zone i covers route point i):
//   0 (finish side, raster 0x80): x 46..53, y 24..31     3: x 9..16,  y 17..53
//   1:                            x 46..53, y 9..23      4: x 17..53, y 46..53
//   2:                            x 9..45,  y 9..16      5 (finish side, 0x85): x 46..53, y 32..45
// Every other cell is 0x7F. Terrain bytes: 1 under the zones (road, material 0x40), 2 elsewhere
// (rough ground, material 0x5E); every other byte maps to 0x26 (out of bounds).
//
// With route_at_zone_exits the setup's route (not the course block's checkpoints) moves each
// point a little past the exit of its zone, into the next zone, so that a driver aiming at the
// point of the zone it is in always aims ahead: (800, 376), (728, 200), (200, 280), (280, 800),
// (800, 728), (800, 504).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pack/driver_tables.h"
#include "pack/race_session_setup.h"
#include "pack/track_asset.h"
#include "pack/driver.h"
#include "pack/race_progress_sample.h"
#include "pack/track_material.h"
#include "pack/track_raster.h"
#include "pack/track_route.h"

struct synthetic_course_options {
    uint32_t route_mode = 1;  // 1 (nearest segment and finish line) or 2 (zones and lap line)
    uint16_t lap_count = 3;
    uint16_t countdown_ticks = 3;
    uint16_t rescue_penalty_ticks = 60;
    bool route_at_zone_exits = false;
};

constexpr int32_t SYNTHETIC_COURSE_FINISH_Y = 512;
constexpr int32_t SYNTHETIC_COURSE_START_X = 800;
constexpr int32_t SYNTHETIC_COURSE_START_Y = 560;
constexpr uint32_t SYNTHETIC_COURSE_TERRAIN_SIDE = 128;  // 8-pixel cells
constexpr uint8_t SYNTHETIC_COURSE_ROAD_TERRAIN = 1;
constexpr uint8_t SYNTHETIC_COURSE_ROUGH_TERRAIN = 2;

// Block layout: byte 4 = 1; u32 at 136 = 256 (material table at 256); u32 at 204 = 512 (route
// block: zone count 6, zone list at +8, checkpoint table at +80, six 8-byte checkpoints in
// 8-pixel units); 640 bytes in all.
constexpr uint32_t SYNTHETIC_COURSE_BLOCK_SIZE = 640;
constexpr uint32_t SYNTHETIC_COURSE_MATERIAL_OFFSET = 256;
constexpr uint32_t SYNTHETIC_COURSE_ROUTE_BLOCK = 512;

// Owns every buffer its views point into; not copyable.
struct synthetic_course_track {
    synthetic_course_track() = default;
    synthetic_course_track(const synthetic_course_track&) = delete;
    synthetic_course_track& operator=(const synthetic_course_track&) = delete;

    std::vector<uint8_t> course_block;
    orvane_track_asset course{};
    std::vector<orvane_route_point> route;
    std::vector<uint8_t> raster_cells;
    orvane_track_raster raster{};
    orvane_track_material material{};
    std::vector<uint8_t> terrain;  // SYNTHETIC_COURSE_TERRAIN_SIDE squared, row by row
    orvane_race_session_setup setup{};
};

// The course data block alone (see the layout above).
std::vector<uint8_t> synthetic_course_block();

// The whole course; the raster and material views are made by the track builders.
std::unique_ptr<synthetic_course_track> synthetic_course_make(const synthetic_course_options& options = {});

// 16.16 positions once around the loop from the start back to it, at most step_px pixels
// apart (the last position is the start again). Driving it crosses the finish line once.
struct synthetic_course_position {
    int32_t x_q16;
    int32_t y_q16;
};
std::vector<synthetic_course_position> synthetic_course_loop_path(int32_t step_px = 4);

// The progress sample of a move on the course: the raster byte under the destination (valid
// flags 0 off the raster), on the ground, route row 0.
orvane_race_progress_sample synthetic_course_sample(const synthetic_course_track& track,
                                                    synthetic_course_position from, synthetic_course_position to);

// A drivable table set for the loop course, with values chosen so that a driver steered toward
// the route laps it on the ground: a Q15 sine table (entry 256 = 32768), coasting -4.0, braking
// -24.0 (-12.0 with accelerate), forward acceleration +2.0 below integer speed 512 and -1.0
// from there, a steering table of 256 per tick (0 below integer speed 16), four equal steering-response rows {3072, 512, 256,
// 512}, an all-zero response table, the collision tables of the terrain fixture, six impact
// parameters of 30, mushroom rules (boost 60 ticks, golden actor 600 ticks, acceleration 4,
// boost speed 0x3000000), a route direction table (128 x 128 arctangents), and the tables of the drive
// after the finish (deceleration -8.0; speed rows: acceleration bytes 0x20, target bytes 32,
// turn steps 16). The material view copies the course's table and adds terrain byte
// SYNTHETIC_COURSE_WALL_TERRAIN as the replaceable wall 0x83 (replaced cells become road) and
// SYNTHETIC_COURSE_WATER_TERRAIN as deep water 0x22.
// The terrain grid is a mutable copy of the course's terrain, which stays the pristine plane.
constexpr uint8_t SYNTHETIC_COURSE_WALL_TERRAIN = 3;
constexpr uint8_t SYNTHETIC_COURSE_WALL_MATERIAL = 0x83;
constexpr uint8_t SYNTHETIC_COURSE_WATER_TERRAIN = 4;

// The drivable collision tables: wall probes 8 pixels away in each of the eight directions,
// the alternate effects, the normal resultants and the normal response. The driving tables
// below use them, and synthetic_drivable_collision_payload writes them as a "COL1" section.
struct synthetic_course_collision {
    int32_t offset_x[8];
    int32_t offset_y[8];
    int16_t alternate_x[4];
    int16_t alternate_y[4];
    int16_t resultant_x[4];
    int16_t resultant_y[4];
    int32_t normal_response[8];
};
extern const synthetic_course_collision SYNTHETIC_COURSE_COLLISION;

struct synthetic_course_driving {
    synthetic_course_driving() = default;
    synthetic_course_driving(const synthetic_course_driving&) = delete;
    synthetic_course_driving& operator=(const synthetic_course_driving&) = delete;

    std::vector<int32_t> sine;
    std::vector<int16_t> coast, brake_a, brake_b, forward_factors, forward;
    orvane_driver_response_rules response{};
    std::vector<uint16_t> steering;
    std::vector<int16_t> steering_response;
    std::vector<uint8_t> material_table;
    orvane_track_material material{};
    std::vector<uint8_t> terrain_copy;
    orvane_terrain_grid grid{};
    std::vector<int32_t> offset_x, offset_y, normal_response_entries;
    std::vector<int16_t> alternate_x, alternate_y, resultant_x, resultant_y;
    orvane_normal_response_table normal_response{};
    std::vector<uint16_t> impact_parameters;
    std::vector<int16_t> route_directions;
    std::vector<int16_t> finished_deceleration;
    std::vector<uint8_t> finished_speed_rows;
    orvane_mushroom_rules mushroom{};
    orvane_driver_tables tables{};
};

// Tables over the track's raster, route and terrain; the track must outlive them.
std::unique_ptr<synthetic_course_driving> synthetic_course_driving_make(const synthetic_course_track& track);

// The driver at the track's start as a Time Trial begins it: the race opener's image (item cue
// flags 0x10, speed level 5, full rules, start position and heading) with the impact anchor,
// impact effects, water, hazards and off-raster tolerance on, and recovery event flags 3.
orvane_driver synthetic_course_start_driver(const synthetic_course_track& track);
