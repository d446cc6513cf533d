#include "support/synthetic_course_track.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

struct zone_rect {
    uint16_t x, y, width_minus_1, height_minus_1;
};

constexpr zone_rect kZones[6] = {
    {46, 24, 7, 7}, {46, 9, 7, 14}, {9, 9, 36, 7}, {9, 17, 7, 36}, {17, 46, 36, 7}, {46, 32, 7, 13},
};

constexpr orvane_route_point kRoute[6] = {
    {800, 400}, {800, 200}, {200, 200}, {200, 800}, {800, 800}, {800, 600},
};

constexpr uint8_t kStartCheckpoint = 5;
constexpr uint8_t kRoadMaterial = 0x40;
constexpr uint8_t kRoughMaterial = 0x5E;
constexpr uint8_t kOutOfBoundsMaterial = 0x26;

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

}  // namespace

std::vector<uint8_t> synthetic_course_block() {
    std::vector<uint8_t> b(SYNTHETIC_COURSE_BLOCK_SIZE, 0);
    b[4] = 1;
    put32(b, 136, SYNTHETIC_COURSE_MATERIAL_OFFSET);
    for (size_t i = 0; i < 256; ++i) b[SYNTHETIC_COURSE_MATERIAL_OFFSET + i] = kOutOfBoundsMaterial;
    b[SYNTHETIC_COURSE_MATERIAL_OFFSET + SYNTHETIC_COURSE_ROAD_TERRAIN] = kRoadMaterial;
    b[SYNTHETIC_COURSE_MATERIAL_OFFSET + SYNTHETIC_COURSE_ROUGH_TERRAIN] = kRoughMaterial;

    const size_t t = SYNTHETIC_COURSE_ROUTE_BLOCK;
    put32(b, 204, SYNTHETIC_COURSE_ROUTE_BLOCK);
    b[t] = 6;
    put16(b, t + 1, 8);   // zone list
    put16(b, t + 3, 80);  // checkpoint table
    for (size_t i = 0; i < 6; ++i) {
        const size_t z = t + 8 + 12 * i;
        b[z] = 0;  // rectangle
        put16(b, z + 1, kZones[i].x);
        put16(b, z + 3, kZones[i].y);
        put16(b, z + 5, kZones[i].width_minus_1);
        put16(b, z + 7, kZones[i].height_minus_1);
    }
    for (size_t i = 0; i < 6; ++i) {
        const size_t c = t + 80 + 8 * i;
        put16(b, c, static_cast<uint32_t>(kRoute[i].x / 8));
        put16(b, c + 2, static_cast<uint32_t>(kRoute[i].y / 8));
    }
    return b;
}

std::unique_ptr<synthetic_course_track> synthetic_course_make(const synthetic_course_options& options) {
    auto track = std::make_unique<synthetic_course_track>();
    synthetic_course_track& k = *track;
    k.course_block = synthetic_course_block();
    k.course = orvane_track_asset{k.course_block.data(), k.course_block.size(), 0, 0, 0,
                                  static_cast<uint32_t>(k.course_block.size())};
    k.route.assign(std::begin(kRoute), std::end(kRoute));
    k.raster_cells.assign(64 * 64, 0);
    if (orvane_track_raster_build(&k.course, k.raster_cells.data(), k.raster_cells.size(), &k.raster) != 0 ||
        orvane_track_material_init(&k.course, &k.material) != 0) {
        std::abort();  // the fixture itself is broken
    }

    const uint32_t side = SYNTHETIC_COURSE_TERRAIN_SIDE;
    k.terrain.assign(static_cast<size_t>(side) * side, SYNTHETIC_COURSE_ROUGH_TERRAIN);
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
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

std::vector<synthetic_course_position> synthetic_course_loop_path(int32_t step_px) {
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
        for (int32_t done = step_px; done < length + step_px; done += step_px) {
            const int32_t d = done < length ? done : length;
            path.push_back({(a.x + sx * d) << 16, (a.y + sy * d) << 16});
        }
    }
    return path;
}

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
