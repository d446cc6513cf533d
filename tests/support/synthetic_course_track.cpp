/*
 * Builds a small drivable loop course in memory and the tables a driver needs to race on it. The
 * road is a square ring, cut into six zones that are encoded into a course block; the raster is
 * built from that block, and the terrain is painted from the raster. The driving tables are then
 * laid over a finished track, copying its materials and terrain but pointing at its raster and
 * route, so the track must outlive them. The path and sample helpers turn positions along the ring
 * into progress input, and the start driver is placed from the track's setup.
 */
#include "support/synthetic_course_track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "support/le_bytes.h"

namespace {

// Measured in raster cells of 16 pixels. The sizes are stored less one, so a width_minus_1 of 7
// spans eight cells.
struct zone_rect {
    uint16_t x, y, width_minus_1, height_minus_1;
};

// The six rectangles tile the ring without gap or overlap, in driving order: up the right side,
// left, down, right and up again. Zone 0 covers columns 46 to 53 and rows 24 to 31, which is
// pixels 736 to 863 by 384 to 511. Zone 5 starts at row 32, so the two meet at y = 512. Moving one
// edge means moving its neighbour's too.
constexpr zone_rect kZones[6] = {
    {46, 24, 7, 7},
    {46, 9, 7, 14},
    {9, 9, 36, 7},
    {9, 17, 7, 36},
    {17, 46, 36, 7},
    {46, 32, 7, 13},
};

// Pixel positions, with point i inside zone i: (800, 400) is cell (50, 25), within zone 0. Each
// coordinate must be a multiple of 8, because the block stores it divided by 8.
constexpr orvane_route_point kRoute[6] = {
    {800, 400},
    {800, 200},
    {200, 200},
    {200, 800},
    {800, 800},
    {800, 600},
};

// Point i lies 8 pixels beyond the exit of zone i, so already inside the next zone. Zone 0 ends at
// y = 384 going up, and its point is at y = 376; zone 5 ends at y = 512, and its point is at 504.
constexpr orvane_route_point kExitRoute[6] = {
    {800, 376},
    {728, 200},
    {200, 280},
    {280, 800},
    {800, 728},
    {800, 504},
};

constexpr uint8_t kStartCheckpoint = 5;
constexpr uint8_t kRoadMaterial = 0x40;
constexpr uint8_t kRoughMaterial = 0x5E;
constexpr uint8_t kOutOfBoundsMaterial = 0x26;

}  // namespace

// Writes the block field by field into zeroed bytes, so whatever is not set here stays 0. The
// checkpoints come from kRoute whichever route the track options choose.
std::vector<uint8_t> synthetic_course_block() {
    std::vector<uint8_t> b(SYNTHETIC_COURSE_BLOCK_SIZE, 0);
    b[4] = 1;
    le_put32(b, 136, SYNTHETIC_COURSE_MATERIAL_OFFSET);
    // The whole table is filled first and the two drivable terrains are written over it, so a
    // terrain byte that the course does not use counts as out of bounds.
    for (size_t i = 0; i < 256; ++i) b[SYNTHETIC_COURSE_MATERIAL_OFFSET + i] = kOutOfBoundsMaterial;
    b[SYNTHETIC_COURSE_MATERIAL_OFFSET + SYNTHETIC_COURSE_ROAD_TERRAIN] = kRoadMaterial;
    b[SYNTHETIC_COURSE_MATERIAL_OFFSET + SYNTHETIC_COURSE_ROUGH_TERRAIN] = kRoughMaterial;

    // The word at 204 counts from the start of the block, while the two offsets inside the route
    // block count from the route block itself. Six zones of 12 bytes after the 8-byte head end at
    // 8 + 72 = 80, where the checkpoint table begins; a further zone would have to move it.
    const size_t t = SYNTHETIC_COURSE_ROUTE_BLOCK;
    le_put32(b, 204, SYNTHETIC_COURSE_ROUTE_BLOCK);
    b[t] = 6;
    le_put16(b, t + 1, 8);   // zone list
    le_put16(b, t + 3, 80);  // checkpoint table
    for (size_t i = 0; i < 6; ++i) {
        const size_t z = t + 8 + 12 * i;
        b[z] = 0;  // rectangle
        le_put16(b, z + 1, kZones[i].x);
        le_put16(b, z + 3, kZones[i].y);
        le_put16(b, z + 5, kZones[i].width_minus_1);
        le_put16(b, z + 7, kZones[i].height_minus_1);
    }
    for (size_t i = 0; i < 6; ++i) {
        const size_t c = t + 80 + 8 * i;
        // Checkpoints are in 8-pixel units, unlike the 16-pixel zone cells: (800, 400) is stored
        // as (100, 50).
        le_put16(b, c, static_cast<uint32_t>(kRoute[i].x / 8));
        le_put16(b, c + 2, static_cast<uint32_t>(kRoute[i].y / 8));
    }
    return b;
}

// The order matters: the block comes first, the raster is built from it, and the terrain is read
// off the raster. The asset and the setup keep raw pointers into the track's own vectors, so
// neither course_block nor route may be resized afterwards.
std::unique_ptr<synthetic_course_track> synthetic_course_make(const synthetic_course_options& options) {
    auto track = std::make_unique<synthetic_course_track>();
    synthetic_course_track& k = *track;
    k.course_block = synthetic_course_block();
    k.course = orvane_track_asset{k.course_block.data(), k.course_block.size(), 0, 0, 0,
                                  static_cast<uint32_t>(k.course_block.size())};
    if (options.route_at_zone_exits) {
        k.route.assign(std::begin(kExitRoute), std::end(kExitRoute));
    } else {
        k.route.assign(std::begin(kRoute), std::end(kRoute));
    }
    k.raster_cells.assign(64 * 64, 0);
    if (orvane_track_raster_build(&k.course, k.raster_cells.data(), k.raster_cells.size(), &k.raster) != 0 ||
        orvane_track_material_init(&k.course, &k.material) != 0) {
        std::abort();  // the fixture itself is broken
    }

    const uint32_t side = SYNTHETIC_COURSE_TERRAIN_SIDE;
    k.terrain.assign(static_cast<size_t>(side) * side, SYNTHETIC_COURSE_ROUGH_TERRAIN);
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            // A terrain cell is 8 pixels wide and a raster cell 16, so each raster cell covers two
            // by two terrain cells. Terrain cell (100, 50) reads raster cell (50, 25), which is in
            // zone 0 and becomes road. The value 0x7F marks a cell outside the zones, which stays
            // rough.
            if (k.raster_cells[(y / 2) * 64 + x / 2] != 0x7F) k.terrain[y * side + x] = SYNTHETIC_COURSE_ROAD_TERRAIN;
        }
    }

    orvane_race_session_setup& s = k.setup;
    s = orvane_race_session_setup{};
    s.points = k.route.data();
    s.point_count = k.route.size();
    s.start_x_q16 = SYNTHETIC_COURSE_START_X << 16;
    s.start_y_q16 = SYNTHETIC_COURSE_START_Y << 16;
    s.start_heading = 0;
    s.start_checkpoint = kStartCheckpoint;
    // Route mode 1 leaves the raw byte 0; the other modes get the checkpoint with the top bit set,
    // 0x80 | 5 = 0x85.
    s.start_checkpoint_raw = options.route_mode == 1 ? 0 : static_cast<uint8_t>(0x80 | kStartCheckpoint);
    s.route_mode = options.route_mode;
    s.progress_mode = options.route_mode;
    s.finish_line_y_q16 = SYNTHETIC_COURSE_FINISH_Y << 16;
    s.lap_count = options.lap_count;
    s.countdown_ticks = options.countdown_ticks;
    s.rescue_penalty_ticks = options.rescue_penalty_ticks;
    s.item_strength_cap = 8;
    s.record_key.words[0] = 1;
    s.record_key.words[4] = 2;
    return track;
}

// Walks one lap counterclockwise from the start and back to it, in steps of step_px pixels, and
// returns 16.16 positions. The corners are always hit exactly, so the last step of a leg may be
// shorter than the others.
std::vector<synthetic_course_position> synthetic_course_loop_path(int32_t step_px) {
    // A step of 0 or less would never reach the end of a leg.
    if (step_px < 1) step_px = 1;
    const orvane_route_point corners[] = {
        {SYNTHETIC_COURSE_START_X, SYNTHETIC_COURSE_START_Y},
        {800, 200},
        {200, 200},
        {200, 800},
        {800, 800},
        {SYNTHETIC_COURSE_START_X, SYNTHETIC_COURSE_START_Y},
    };
    std::vector<synthetic_course_position> path;
    path.push_back({corners[0].x << 16, corners[0].y << 16});
    for (size_t leg = 0; leg + 1 < std::size(corners); ++leg) {
        const orvane_route_point a = corners[leg];
        const orvane_route_point b = corners[leg + 1];
        const int32_t length = std::abs(b.x - a.x) + std::abs(b.y - a.y);  // legs are axis-aligned
        const int32_t sx = (b.x > a.x) - (b.x < a.x);
        const int32_t sy = (b.y > a.y) - (b.y < a.y);
        // Starting at step_px avoids repeating the corner that ended the previous leg. The bound
        // lets one step overshoot, which is then clamped: a leg of 600 with step 250 gives 250,
        // 500 and 600, while step 200 gives 200, 400 and 600 with no duplicate.
        for (int32_t done = step_px; done < length + step_px; done += step_px) {
            const int32_t d = done < length ? done : length;
            path.push_back({(a.x + sx * d) << 16, (a.y + sy * d) << 16});
        }
    }
    return path;
}

// Only the end of the move is looked up in the raster; the start contributes just its coordinates.
// Both validity fields carry the result of the same query.
orvane_race_progress_sample synthetic_course_sample(const synthetic_course_track& track,
                                                    synthetic_course_position from, synthetic_course_position to) {
    orvane_race_progress_sample s{};
    s.sample_from_x = from.x_q16;
    s.sample_from_y = from.y_q16;
    s.sample_to_x = to.x_q16;
    s.sample_to_y = to.y_q16;
    uint8_t cell = 0x7F;
    const bool valid = orvane_track_raster_query16(&track.raster, to.x_q16 >> 16, to.y_q16 >> 16, &cell) == 0;
    s.sample_cell_valid = valid ? 1 : 0;
    s.sample_cell = cell;
    s.sample_cell_valid_again = valid ? 1 : 0;
    return s;
}

// The first two rows pair up as x and y offsets to the eight neighbouring terrain cells, 8 pixels
// away: entry 0 is (8, 0) and entry 1 is (-8, 8). Entries i and i + 4 point in opposite
// directions, so the rows must be edited together.
const synthetic_course_collision SYNTHETIC_COURSE_COLLISION = {
    {8, -8, 0, 8, -8, 8, 0, -8},
    {0, 8, 8, 8, 0, -8, -8, -8},
    {100, 200, 300, 400},
    {-100, -200, -300, -400},
    {-256, 128, 256, 64},
    {256, -128, 64, -256},
    {-2, -3, -4, -5, -6, -7, -8, -9},
};

// Fills the vectors first and takes their addresses last, since a later resize would leave the
// table pointers dangling. The result owns its tables except for the raster, the route points and
// the plane in use, which belong to the track.
std::unique_ptr<synthetic_course_driving> synthetic_course_driving_make(const synthetic_course_track& track) {
    auto driving = std::make_unique<synthetic_course_driving>();
    synthetic_course_driving& k = *driving;
    constexpr double kPi = 3.14159265358979323846;

    k.sine.resize(1024);
    for (size_t i = 0; i < 1024; ++i) {
        // One full turn is 1024 entries in Q15. Entry 256 is 32768, one more than a 16-bit integer
        // can hold, hence the 32-bit entries.
        k.sine[i] = static_cast<int32_t>(std::lround(32768.0 * std::sin(2.0 * kPi * static_cast<double>(i) / 1024.0)));
    }
    k.coast.assign(64, -4);
    k.brake_a.assign(8, -24);
    k.brake_b.assign(8, -12);
    k.forward_factors.assign(8, 0);
    k.forward.assign(16, -0x100);
    std::fill(k.forward.begin(), k.forward.begin() + 8, 0x200);
    k.steering.assign(10, 256);
    k.steering[0] = 0;  // a kart standing still does not turn
    k.steering_response.clear();
    for (int row = 0; row < 4; ++row) k.steering_response.insert(k.steering_response.end(), {3072, 512, 256, 512});

    // The wall and water entries are changed in a copy, so the track's own material table keeps
    // them as they were. The track's terrain is laid with road and rough ground, so a test has to
    // place wall or water cells itself.
    k.material_table.assign(track.material.table, track.material.table + 256);
    k.material_table[SYNTHETIC_COURSE_WALL_TERRAIN] = SYNTHETIC_COURSE_WALL_MATERIAL;
    k.material_table[SYNTHETIC_COURSE_WATER_TERRAIN] = 0x22;
    k.material = orvane_track_material{k.material_table.data(), 256, 0, nullptr, 0};
    // The grid reads this copy, and cell_replacement below points to the same bytes, so a cell
    // replaced there shows up in the grid while the track's terrain stays unchanged.
    k.terrain_copy = track.terrain;
    k.grid = orvane_terrain_grid{k.terrain_copy.data(), SYNTHETIC_COURSE_TERRAIN_SIDE, SYNTHETIC_COURSE_TERRAIN_SIDE,
                                 SYNTHETIC_COURSE_TERRAIN_SIDE};

    const synthetic_course_collision& c = SYNTHETIC_COURSE_COLLISION;
    k.offset_x.assign(std::begin(c.offset_x), std::end(c.offset_x));
    k.offset_y.assign(std::begin(c.offset_y), std::end(c.offset_y));
    k.alternate_x.assign(std::begin(c.alternate_x), std::end(c.alternate_x));
    k.alternate_y.assign(std::begin(c.alternate_y), std::end(c.alternate_y));
    k.resultant_x.assign(std::begin(c.resultant_x), std::end(c.resultant_x));
    k.resultant_y.assign(std::begin(c.resultant_y), std::end(c.resultant_y));
    k.normal_response_entries.assign(std::begin(c.normal_response), std::end(c.normal_response));
    k.normal_response = orvane_normal_response_table{k.normal_response_entries.data(), 8};
    k.impact_parameters.assign(6, 30);

    // Entry (b - 1) x 128 + (a - 1): the angle of a move of a columns right and b rows up.
    k.route_directions.resize(128 * 128);
    for (int b = 1; b <= 128; ++b) {
        for (int a = 1; a <= 128; ++a) {
            // The arguments are swapped from the usual order so that 0 is straight up and angles
            // grow towards the right. Equal a and b give an eighth of a turn, 0.125 x 65536 =
            // 8192. With both at least 1 the angle stays under a quarter turn, 16384, and fits 16
            // bits.
            const double turn = std::atan2(static_cast<double>(a), static_cast<double>(b)) / (2.0 * kPi);
            k.route_directions[static_cast<size_t>((b - 1) * 128 + (a - 1))] =
                static_cast<int16_t>(std::lround(turn * 65536.0));
        }
    }
    k.finished_deceleration.assign(8, -8);
    k.finished_speed_rows.assign(416, 16);
    // Bytes 0 to 127 and the target bytes 128 to 287 are filled separately though both hold 32, so
    // either part can be changed alone; bytes 288 to 415 keep 16. By the target formula, a byte of
    // 32 means speed 32 + 16 x 32 = 544.
    std::fill(k.finished_speed_rows.begin(), k.finished_speed_rows.begin() + 128, 0x20);
    std::fill(k.finished_speed_rows.begin() + 128, k.finished_speed_rows.begin() + 288, 32);

    k.mushroom = orvane_mushroom_rules{60, 0, 600, 4, 0x3000000};

    orvane_driver_tables& t = k.tables;
    t = orvane_driver_tables{};
    t.coast_acceleration = k.coast.data();
    t.coast_acceleration_count = k.coast.size();
    t.brake_acceleration_a = k.brake_a.data();
    t.brake_acceleration_a_count = k.brake_a.size();
    t.brake_acceleration_b = k.brake_b.data();
    t.brake_acceleration_b_count = k.brake_b.size();
    t.forward_response_factors = k.forward_factors.data();
    t.forward_response_factor_count = k.forward_factors.size();
    t.forward_acceleration = k.forward.data();
    t.forward_acceleration_count = k.forward.size();
    // Nothing above writes the response coefficients, so they stay as make_unique initialized
    // them.
    t.response_table = &k.response;
    t.steering = k.steering.data();
    t.steering_count = k.steering.size();
    t.steering_response = k.steering_response.data();
    t.steering_response_count = k.steering_response.size();
    t.sine = k.sine.data();
    t.sine_count = k.sine.size();
    t.raster = &track.raster;
    t.material = &k.material;
    t.impact_parameters = k.impact_parameters.data();
    t.impact_parameter_count = k.impact_parameters.size();
    t.terrain_grid = &k.grid;
    t.vector_offset_x = k.offset_x.data();
    t.vector_offset_x_count = k.offset_x.size();
    t.vector_offset_y = k.offset_y.data();
    t.vector_offset_y_count = k.offset_y.size();
    t.alternate_effect_x = k.alternate_x.data();
    t.alternate_effect_x_count = k.alternate_x.size();
    t.alternate_effect_y = k.alternate_y.data();
    t.alternate_effect_y_count = k.alternate_y.size();
    t.normal_resultant_x = k.resultant_x.data();
    t.normal_resultant_x_count = k.resultant_x.size();
    t.normal_resultant_y = k.resultant_y.data();
    t.normal_resultant_y_count = k.resultant_y.size();
    t.normal_response = &k.normal_response;
    t.route_points = track.route.data();
    t.route_point_count = track.route.size();
    t.route_directions = k.route_directions.data();
    t.route_direction_count = k.route_directions.size();
    t.finished_deceleration = k.finished_deceleration.data();
    t.finished_deceleration_count = k.finished_deceleration.size();
    t.finished_speed_rows = k.finished_speed_rows.data();
    t.finished_speed_rows_size = k.finished_speed_rows.size();
    t.cell_replacement = k.terrain_copy.data();
    // This is the track's original plane, not the copy that the grid and cell_replacement use.
    t.terrain_plane_in_use = track.terrain.data();
    t.cell_replacement_size = k.terrain_copy.size();
    t.cell_replacement_byte = SYNTHETIC_COURSE_ROAD_TERRAIN;
    t.mushroom_rules = &k.mushroom;
    return driving;
}

// Starts from a zeroed driver and takes position and heading from the setup, so a test that alters
// the setup must do so before this call. No driver tables are attached here.
orvane_driver synthetic_course_start_driver(const synthetic_course_track& track) {
    orvane_driver d{};
    d.item_cue_flags_58 = 0x10;
    d.input.input_speed_level = 5;
    d.full_rules = 1;
    d.position.position_x_q16 = track.setup.start_x_q16;
    d.position.position_y_q16 = track.setup.start_y_q16;
    d.kart.heading = static_cast<int16_t>(track.setup.start_heading);
    d.impact_anchor_x = 120;
    d.impact_anchor_y = 140;
    d.impact_anchor_depth = 256;
    d.impact_effects_enabled = 1;
    d.water_enabled = 1;
    d.hazards_enabled = 1;
    d.off_raster_tolerated = 1;
    d.recovery_event_flags = static_cast<uint8_t>(d.recovery_event_flags | 3);
    return d;
}
