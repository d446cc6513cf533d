/*
 * Small race courses are assembled here as packs, from a spec down to an opened race. The payload
 * builders each lay out one section, taking the synthetic loop course's data where the spec leaves
 * routes, raster or terrain empty. synthetic_course_entries gathers the sections into a list,
 * which a test may patch by kind and content id before it is written. synthetic_course_pack_write
 * turns the list into an image and opens a view on it, and synthetic_course_open starts the race
 * from that view and the selection. Entries and selection come from the same spec, so their ids
 * agree.
 */
#include "support/synthetic_course.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pack/asset_pack_kind.h"
#include "pack/race_opener.h"
#include "support/course_actor_payloads.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"
#include "support/le_bytes.h"
#include "support/rules_payloads.h"
#include "support/synthetic_course_track.h"

namespace {

// Offset of the ten-entry steering table in a MOT1 payload: tag and eight counts, the sine
// table, the speed table, three short tables, then the class rows (16 entries in version 1).
size_t motion_steering_offset(uint32_t version) {
    // The class rows hold two-byte entries in two tables, so the steering table starts at 36 +
    // 4096 + 128 + 48 + 32 = 4340 in version 1 and at 4820 in the others.
    const size_t class_length = version == 1 ? 16 : 256;
    return 36 + 4 * 1024 + 2 * 64 + 2 * 24 + 2 * class_length;
}

// Copies the four letters without a terminator; p must already have at least four bytes.
void put_tag(synthetic_bytes& p, const char* tag) { std::memcpy(p.data(), tag, 4); }

// Sections get flags 3 unless the caller says otherwise; the second drift version passes 2.
raw_pack_entry entry(uint32_t kind, uint32_t content_id, uint32_t version, synthetic_bytes payload,
                     uint32_t flags = 3) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = content_id;
    e.version = version;
    e.flags = flags;
    e.payload = std::move(payload);
    return e;
}

// The loop course itself, built once per call (cheap: a few kilobytes).
std::unique_ptr<synthetic_course_track> loop_course() { return synthetic_course_make(); }

}  // namespace

synthetic_bytes synthetic_rules_payload(const synthetic_rules_spec& s) {
    // From version 2 on the payload has four more bytes, of which byte 68 is used and the rest
    // stay 0.
    synthetic_bytes p(s.version >= 2 ? 72 : 68, 0);
    put_tag(p, "RUL1");
    for (size_t i = 0; i < 8; ++i) le_put32(p, 4 + 4 * i, s.key[i]);
    le_put32(p, 36, static_cast<uint32_t>(s.start_x_q16));
    le_put32(p, 40, static_cast<uint32_t>(s.start_y_q16));
    le_put16(p, 44, s.start_heading);
    le_put16(p, 46, s.start_checkpoint);
    le_put32(p, 48, s.route_mode);
    le_put32(p, 52, s.finish_mode);
    le_put32(p, 56, static_cast<uint32_t>(s.finish_line_q16));
    le_put16(p, 60, s.lap_count);
    le_put16(p, 62, s.countdown_ticks);
    le_put16(p, 64, s.rescue_penalty_ticks);
    p[66] = s.start_raster_byte;
    if (s.version >= 2) p[68] = s.extra_byte;
    return p;
}

// The layout grows with the version: 1 has 8-byte points, 2 adds a lane word to each, 3 adds the
// route count and the CPU target rows, and 4 ends with a start mask and one x, y offset per route.
// The buffer is sized for all of this at once, and `at` then moves through it.
synthetic_bytes synthetic_route_payload(const synthetic_route_spec& s) {
    std::vector<std::vector<orvane_route_point>> routes = s.routes;
    if (routes.empty()) routes.push_back(loop_course()->route);
    const size_t count = routes.size();
    // The first route sets the length for all of them. A shorter route is filled up with zero
    // points and a longer one is cut, which keeps the points a regular grid.
    const size_t length = routes[0].size();
    const size_t header = s.version >= 3 ? 16 : 8;
    const size_t point_size = s.version == 1 ? 8 : 12;
    const size_t rows = s.version >= 3 ? ORVANE_CPU_TARGET_ROW_COUNT : 0;
    const size_t tail = s.version == 4 ? 4 + 8 * count : 0;
    synthetic_bytes p(header + count * length * point_size + rows + tail, 0);
    put_tag(p, "RUT1");
    le_put32(p, 4, static_cast<uint32_t>(length));
    if (s.version >= 3) {
        le_put32(p, 8, static_cast<uint32_t>(count));
        le_put32(p, 12, static_cast<uint32_t>(rows));
    }
    size_t at = header;
    for (size_t r = 0; r < count; ++r) {
        for (size_t i = 0; i < length; ++i) {
            const orvane_route_point point = i < routes[r].size() ? routes[r][i] : orvane_route_point{};
            le_put32(p, at, static_cast<uint32_t>(point.x));
            le_put32(p, at + 4, static_cast<uint32_t>(point.y));
            if (point_size == 12) {
                // Without a given lane, route r gets r + i at point i, so route 1 has lane 4 at
                // point 3.
                const uint32_t lane = r < s.lanes.size() && i < s.lanes[r].size() ? s.lanes[r][i] : uint32_t(r + i);
                le_put32(p, at + 8, lane);
            }
            at += point_size;
        }
    }
    // Missing target rows cycle through the routes: with three routes they read 0, 1, 2, 0 and so
    // on, which keeps each default below the route count.
    for (size_t i = 0; i < rows; ++i)
        p[at + i] = i < s.cpu_target_rows.size() ? s.cpu_target_rows[i] : static_cast<uint8_t>(i % count);
    at += rows;
    // The mask takes the first four bytes and route r's offset starts at 4 + 8r. Routes without a
    // given offset keep 0, 0.
    if (s.version == 4) {
        le_put32(p, at, s.start_mask);
        for (size_t r = 0; r < count && r < s.start_offsets.size(); ++r) {
            le_put32(p, at + 4 + 8 * r, static_cast<uint32_t>(s.start_offsets[r].x));
            le_put32(p, at + 8 + 8 * r, static_cast<uint32_t>(s.start_offsets[r].y));
        }
    }
    return p;
}

synthetic_bytes synthetic_world_payload(const synthetic_world_spec& spec) {
    // The spec is copied because the defaults are filled into it.
    synthetic_world_spec s = spec;
    // Raster and terrain are replaced independently, each together with its dimensions, so a
    // default block cannot be paired with the sizes of another. Given cells keep the dimensions of
    // the spec, and the byte counts stored below come from the vectors themselves.
    if (s.raster.empty() || s.terrain.empty()) {
        const auto track = loop_course();
        if (s.raster.empty()) {
            s.raster_width = static_cast<uint32_t>(track->raster.width);
            s.raster_height = static_cast<uint32_t>(track->raster.height);
            s.raster = track->raster_cells;
        }
        if (s.terrain.empty()) {
            s.terrain_width = s.terrain_height = SYNTHETIC_COURSE_TERRAIN_SIDE;
            s.terrain = track->terrain;
        }
    }
    synthetic_bytes p(28, 0);
    put_tag(p, "WLD1");
    le_put32(p, 4, s.raster_width);
    le_put32(p, 8, s.raster_height);
    le_put32(p, 12, s.terrain_width);
    le_put32(p, 16, s.terrain_height);
    le_put32(p, 20, static_cast<uint32_t>(s.raster.size()));
    le_put32(p, 24, static_cast<uint32_t>(s.terrain.size()));
    p.insert(p.end(), s.raster.begin(), s.raster.end());
    p.insert(p.end(), s.terrain.begin(), s.terrain.end());
    return p;
}

// The 160 bytes are a 32-byte head, two tables of eight words, four tables of four 16-bit values
// and a last table of eight words.
synthetic_bytes synthetic_collision_payload(const synthetic_course_collision& c) {
    synthetic_bytes p(160, 0);
    put_tag(p, "COL1");
    // The counts stand in the order of the tables: offset x, offset y, the four narrow ones,
    // normal response.
    const uint32_t counts[7] = {8, 8, 4, 4, 4, 4, 8};
    for (size_t i = 0; i < 7; ++i) le_put32(p, 4 + 4 * i, counts[i]);
    for (uint32_t i = 0; i < 8; ++i) {
        le_put32(p, 32 + 4 * i, static_cast<uint32_t>(c.offset_x[i]));
        le_put32(p, 64 + 4 * i, static_cast<uint32_t>(c.offset_y[i]));
        le_put32(p, 128 + 4 * i, static_cast<uint32_t>(c.normal_response[i]));
    }
    const int16_t* narrow[4] = {c.alternate_x, c.alternate_y, c.resultant_x, c.resultant_y};
    // Each narrow table takes 8 bytes, so they start at 96, 104, 112 and 120 and end at 128, where
    // the normal response begins.
    for (uint32_t t = 0; t < 4; ++t)
        for (uint32_t i = 0; i < 4; ++i) le_put16(p, 96 + 8 * t + 2 * i, static_cast<uint16_t>(narrow[t][i]));
    return p;
}

// Entries differ within each table, and both signs occur. For example offset_x[3] is 0x10003,
// offset_y[3] is -0x10003, normal_response[3] is -16384 and entry 1 of the third narrow table is
// 32 + 1 - 8 = 25.
synthetic_bytes synthetic_collision_payload() {
    synthetic_course_collision c{};
    for (int32_t i = 0; i < 8; ++i) {
        c.offset_x[i] = 0x10000 + i;
        c.offset_y[i] = -0x10000 - i;
        c.normal_response[i] = -(i + 1) * 4096;
    }
    int16_t* narrow[4] = {c.alternate_x, c.alternate_y, c.resultant_x, c.resultant_y};
    for (int32_t t = 0; t < 4; ++t)
        for (int32_t i = 0; i < 4; ++i) narrow[t][i] = static_cast<int16_t>(16 * t + i - 8);
    return synthetic_collision_payload(c);
}

// Starts from a version 8 motion payload and writes the loop course's driving tables over it, so
// whatever is not overwritten keeps the values of driver_motion_payload. The top speed goes both
// into the general speed row and into the row of each class profile.
synthetic_bytes synthetic_drivable_motion_payload(uint32_t class_top_speed_q16, uint8_t target_byte) {
    synthetic_bytes p = driver_motion_payload(8, 16);
    const auto track = synthetic_course_make();
    const auto driving = synthetic_course_driving_make(*track);
    const synthetic_course_driving& k = *driving;
    const driver_motion_offsets at;
    for (size_t i = 0; i < k.sine.size(); ++i) le_put32(p, at.sine + 4 * i, static_cast<uint32_t>(k.sine[i]));
    for (size_t i = 0; i < k.coast.size(); ++i) le_put16(p, at.speed + 2 * i, static_cast<uint16_t>(k.coast[i]));
    // The order of the pointers is the order of the three tables in the payload, eight values of
    // two bytes each.
    const std::vector<int16_t>* shorts[3] = {&k.brake_a, &k.brake_b, &k.forward_factors};
    for (size_t t = 0; t < 3; ++t)
        for (size_t i = 0; i < 8; ++i) le_put16(p, at.shorts + 16 * t + 2 * i, static_cast<uint16_t>((*shorts[t])[i]));
    for (size_t row = 0; row < 16; ++row)  // both class tables, every class
        for (size_t i = 0; i < k.forward.size(); ++i)
            le_put16(p, at.classes + 32 * row + 2 * i, static_cast<uint16_t>(k.forward[i]));
    for (size_t i = 0; i < k.steering.size(); ++i) le_put16(p, at.ten + 2 * i, k.steering[i]);
    for (size_t i = 0; i < k.steering_response.size(); ++i)
        le_put16(p, at.per_character + 2 * i, static_cast<uint16_t>(k.steering_response[i]));
    for (size_t i = 0; i < k.route_directions.size(); ++i)
        le_put16(p, at.response_block + 2 * i, static_cast<uint16_t>(k.route_directions[i]));
    for (size_t i = 0; i < k.finished_deceleration.size(); ++i)
        le_put16(p, at.deceleration + 2 * i, static_cast<uint16_t>(k.finished_deceleration[i]));
    // The coefficients form an 8 x 8 table stored row by row: row r, column c lies at 16r + 2c, so
    // row 1, column 2 is at 20.
    for (size_t r = 0; r < 8; ++r)
        for (size_t c = 0; c < 8; ++c)
            le_put16(p, at.response_coefficients + 16 * r + 2 * c, static_cast<uint16_t>(k.response.coefficients[r][c]));
    // A Time Trial driver starts from the version-5 speed row's top speed.
    le_put32(p, at.speed_row, class_top_speed_q16);
    for (size_t c = 0; c < 3; ++c) {
        // The drive after the finish: the loop's finished speed rows as the class profile.
        const size_t profile = at.class_profiles + c * at.class_profile_stride;
        std::copy(k.finished_speed_rows.begin(), k.finished_speed_rows.end(), p.begin() + profile);
        // The fill comes after the copy, so bytes 128 to 287 of the profile hold target_byte
        // whatever the speed rows wrote.
        std::fill_n(p.begin() + profile + 128, 160, target_byte);
        // The profile's speed row starts at 416 with the top speed word, followed by one 16-bit
        // limit per surface class. Class 10 is at row + 24 and class 15 at row + 34.
        const size_t row = profile + 416;
        le_put32(p, row, class_top_speed_q16);
        // Surface classes 10 to 15 (rough ground is 15) limit the speed to 32, where a kart
        // still steers (the steering table turns nothing below 16).
        for (size_t i = 10; i < 16; ++i) le_put16(p, row + 4 + 2 * i, 32);
    }
    return p;
}

std::vector<synthetic_item_box> synthetic_default_item_boxes() {
    return {{400 << 16, 200 << 16, 1}, {600 << 16, 200 << 16, 2}};
}

// A box takes 12 bytes: x, y, a 16-bit word, the parameter and a closing byte. The two default
// boxes make 32 bytes, and an empty list leaves the 8-byte head with a count of 0.
synthetic_bytes synthetic_objects_payload(const std::vector<synthetic_item_box>& boxes) {
    synthetic_bytes p(8 + 12 * boxes.size(), 0);
    put_tag(p, "OBJ1");
    le_put32(p, 4, static_cast<uint32_t>(boxes.size()));
    for (size_t i = 0; i < boxes.size(); ++i) {
        const size_t at = 8 + 12 * i;
        le_put32(p, at, static_cast<uint32_t>(boxes[i].x_q16));
        le_put32(p, at + 4, static_cast<uint32_t>(boxes[i].y_q16));
        le_put16(p, at + 8, 0x8800);
        p[at + 10] = boxes[i].parameter;
        p[at + 11] = 30;
    }
    return p;
}

std::vector<synthetic_coin> synthetic_default_coins() { return {{60, 100, 1}, {62, 100, 2}, {64, 100, 3}}; }

// Coins are 4-byte records behind an 8-byte head, so the three default ones make 20 bytes.
// Positions are single bytes, not Q16.16 as for the item boxes.
synthetic_bytes synthetic_coins_payload(const std::vector<synthetic_coin>& coins) {
    synthetic_bytes p(8 + 4 * coins.size(), 0);
    put_tag(p, "CIN1");
    le_put32(p, 4, static_cast<uint32_t>(coins.size()));
    for (size_t i = 0; i < coins.size(); ++i) {
        p[8 + 4 * i] = 0x80;
        p[9 + 4 * i] = coins[i].x;
        p[10 + 4 * i] = coins[i].y;
        p[11 + 4 * i] = coins[i].attribute;
    }
    return p;
}

// The slots alternate between x 816 and 784 and step 20 down in y: slot 0 is at 816, 580 and slot
// 3 at 784, 640. The shift makes them Q16.16.
std::vector<orvane_start_grid_slot> synthetic_default_grid(uint32_t slots) {
    std::vector<orvane_start_grid_slot> grid;
    for (uint32_t k = 0; k < slots; ++k)
        grid.push_back({int32_t(816 - 32 * (k % 2)) << 16, int32_t(580 + 20 * k) << 16, 0});
    return grid;
}

synthetic_bytes synthetic_grid_payload(const std::vector<orvane_start_grid_slot>& slots) {
    synthetic_bytes p(8 + 12 * slots.size(), 0);
    put_tag(p, "GPG1");
    le_put32(p, 4, static_cast<uint32_t>(slots.size()));
    for (size_t i = 0; i < slots.size(); ++i) {
        le_put32(p, 8 + 12 * i, static_cast<uint32_t>(slots[i].x_q16));
        le_put32(p, 12 + 12 * i, static_cast<uint32_t>(slots[i].y_q16));
        // The heading takes a full word here, although the rules payload stores the start heading
        // in 16 bits.
        le_put32(p, 16 + 12 * i, slots[i].heading);
    }
    return p;
}

// Classes 0 to 4 rise by 100 from 6000, while class 5 has the lowest time.
std::vector<orvane_default_time_trial_record> synthetic_default_records() {
    return {{0, 0, 6000}, {1, 0, 6100}, {2, 0, 6200}, {3, 0, 6300}, {4, 0, 6400}, {5, 0, 2000}};
}

synthetic_bytes synthetic_records_payload(const std::vector<orvane_default_time_trial_record>& records) {
    synthetic_bytes p(8 + 4 * records.size(), 0);
    put_tag(p, "TTR1");
    le_put32(p, 4, static_cast<uint32_t>(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        p[8 + 4 * i] = records[i].character_class;
        p[9 + 4 * i] = records[i].reserved;
        // The time has 16 bits, so 65535 is the largest that can be stored.
        le_put16(p, 10 + 4 * i, records[i].time);
    }
    return p;
}

// The base form has 48 bytes and the word 1 at offset 8; with air it has 64 bytes and the word 2,
// and the fields from 48 on are added. Everything below 48 apart from that word is the same in
// both.
synthetic_bytes synthetic_modern_drift_payload(bool air) {
    synthetic_bytes p(air ? 64 : 48, 0);
    put_tag(p, "MDR1");
    le_put32(p, 4, 0x4D440001);
    le_put32(p, 8, air ? 2 : 1);
    // These are three columns of three steps: charge at 12, boost at 18 and scale at 24. Step 1
    // pairs 90, 40 and 304 with the word 0x40000 at offset 36.
    const uint16_t charge[3] = {30, 90, 180}, boost[3] = {20, 40, 60}, scale[3] = {288, 304, 320};
    for (size_t i = 0; i < 3; ++i) {
        le_put16(p, 12 + 2 * i, charge[i]);
        le_put16(p, 18 + 2 * i, boost[i]);
        le_put16(p, 24 + 2 * i, scale[i]);
        le_put32(p, 32 + 4 * i, 0x30000 + 0x10000 * uint32_t(i));
    }
    le_put16(p, 30, 128);
    if (air) {
        le_put16(p, 48, 2);
        le_put16(p, 50, 45);
        le_put16(p, 52, 30);
        le_put16(p, 54, 304);
        le_put32(p, 56, 0x40000);
        le_put16(p, 60, 128);
        p[62] = 3;
    }
    return p;
}

// The parts follow each other without gaps: a 16-byte head, three rows of 12 bytes to 52, 128
// values to 308, 32 values to 372 and 4 values to 380.
synthetic_bytes synthetic_engine_sound_payload() {
    synthetic_bytes p(380, 0);
    put_tag(p, "ENG1");
    const uint16_t header[6] = {3, 8, 16, 4, 6, 4};
    for (size_t i = 0; i < 6; ++i) le_put16(p, 4 + 2 * i, header[i]);
    for (uint32_t g = 0; g < 3; ++g) {
        const size_t at = 16 + 12 * g;
        le_put16(p, at, 100 + g);
        le_put16(p, at + 2, 5);
        // Negative values are stored as 16-bit two's complement, so -3 becomes 0xFFFD.
        le_put16(p, at + 4, static_cast<uint16_t>(-3));
        le_put16(p, at + 6, static_cast<uint16_t>(-4));
        le_put16(p, at + 8, static_cast<uint16_t>(-5));
    }
    // A ramp of 3 per step, capped at 256: entry 85 is 255, and entry 86 would be 258 but holds
    // 256.
    for (uint32_t i = 0; i < 128; ++i) le_put16(p, 52 + 2 * i, std::min<uint32_t>(3 * i, 256));
    for (uint32_t i = 0; i < 32; ++i) le_put16(p, 308 + 2 * i, 10 + i);
    for (uint32_t i = 0; i < 4; ++i) le_put16(p, 372 + 2 * i, 10 + i);
    return p;
}

// Apart from the head, the payload is made of 16-bit values: three tables of 32 from offset 12,
// eight values at 204, sixteen pairs at 220, nine values at 284 and eight each at 302 and 318,
// ending at 334.
synthetic_bytes synthetic_hazard_sound_payload() {
    synthetic_bytes p(334, 0);
    put_tag(p, "HAZ1");
    le_put16(p, 4, 4);
    le_put16(p, 6, 8);
    le_put16(p, 8, 2);
    le_put16(p, 10, 2);
    // The values run on from table to table, 1 to 32, then 33 to 64 and 65 to 96, so none of them
    // is 0 and no two are alike.
    for (uint32_t t = 0; t < 3; ++t)
        for (uint32_t i = 0; i < 32; ++i) le_put16(p, 12 + 64 * t + 2 * i, 1 + 32 * t + i);
    for (uint32_t d = 0; d < 8; ++d) le_put16(p, 204 + 2 * d, 200 + d);
    for (uint32_t c = 0; c < 16; ++c) {
        le_put16(p, 220 + 4 * c, 300 + c);
        le_put16(p, 222 + 4 * c, 256);
    }
    // The nine values alternate, with 0 at both ends and 401 at the four odd places.
    for (uint32_t i = 0; i < 9; ++i) le_put16(p, 284 + 2 * i, i % 2 == 0 ? 0 : 401);
    for (uint32_t d = 0; d < 8; ++d) le_put16(p, 302 + 2 * d, 210 + d);
    for (uint32_t d = 0; d < 8; ++d) le_put16(p, 318 + 2 * d, 220 + d);
    return p;
}

synthetic_bytes synthetic_course_row_payload(uint32_t course_id, uint32_t course_kind) {
    synthetic_bytes p(68, 0);
    put_tag(p, "CRS1");
    // The course id fills word 0 and words 2 to 8, in line with the sections that are stored under
    // the course's own id. The 20 bytes after the eleven words stay 0.
    const uint32_t words[11] = {course_id, course_kind, course_id, course_id, course_id, course_id,
                                course_id, course_id, course_id, 1, 1};
    for (size_t i = 0; i < 11; ++i) le_put32(p, 4 + 4 * i, words[i]);
    return p;
}

// Characters without the roster mark are skipped, so the count is written after the loop. A row
// has 8 bytes: the id, two single bytes and two zeros; two marked characters out of eight give a
// payload of 24 bytes.
synthetic_bytes synthetic_roster_payload(const std::vector<synthetic_character>& characters) {
    synthetic_bytes p(8, 0);
    put_tag(p, "DRV1");
    uint32_t count = 0;
    for (const synthetic_character& c : characters) {
        if (!c.roster) continue;
        synthetic_bytes row(8, 0);
        le_put32(row, 0, c.id);
        row[4] = c.select_byte;
        row[5] = c.voice;
        p.insert(p.end(), row.begin(), row.end());
        ++count;
    }
    le_put32(p, 4, count);
    return p;
}

// Switches on the optional sections except the drift rules, which keep the spec's default, and
// adds eight characters with ids 1 to 8 paired with 0 to 7.
synthetic_course_spec synthetic_course_full_spec() {
    synthetic_course_spec s;
    s.coins = synthetic_default_coins();
    s.start_grid = synthetic_default_grid();
    s.default_records = synthetic_default_records();
    s.sky = s.ambient = s.track_effects = s.shared_rules = s.sound_rules = s.course_actors = true;
    for (uint32_t id = 1; id <= 8; ++id) s.characters.push_back({id, id - 1});
    return s;
}

// Route mode and finish mode are set to the same value, the lap count is 0 and the grid has four
// slots. The other optional sections keep the spec's defaults.
synthetic_course_spec synthetic_course_battle_spec() {
    synthetic_course_spec s;
    s.rules.route_mode = s.rules.finish_mode = 3;
    s.rules.lap_count = 0;
    s.rules.start_raster_byte = 0x85;
    s.start_grid = synthetic_default_grid(4);
    return s;
}

// The order matters at the end: the sections of the spec come first, then `extra` replaces or adds
// entries, then `omit` removes them. The list keeps the order in which it was built, as nothing
// here sorts it.
std::vector<raw_pack_entry> synthetic_course_entries(const synthetic_course_spec& s) {
    const uint32_t course = s.course_id;
    std::vector<raw_pack_entry> e;

    // The rules are copied so that the first two key words can follow course_id and course_kind;
    // whatever the spec holds in them is overwritten.
    synthetic_rules_spec rules = s.rules;
    rules.key[0] = course;
    rules.key[1] = s.course_kind;
    e.push_back(entry(ORVANE_KIND_RACE_RULES, course, rules.version, synthetic_rules_payload(rules)));
    e.push_back(entry(ORVANE_KIND_ROUTE, course, s.route.version, synthetic_route_payload(s.route)));
    e.push_back(entry(ORVANE_KIND_WORLD, course, 1, synthetic_world_payload(s.world)));

    // The loop course's material table, so that its terrain bytes drive as road and rough ground.
    synthetic_bytes material = rules_material_payload(s.material_version);
    const std::vector<uint8_t> block = synthetic_course_block();
    // Bytes 8 to 263 of the material payload come from the loop course's block, and the rest stays
    // as rules_material_payload made it.
    std::copy_n(block.begin() + SYNTHETIC_COURSE_MATERIAL_OFFSET, 256, material.begin() + 8);
    e.push_back(entry(ORVANE_KIND_COURSE_MATERIAL, course, s.material_version, std::move(material)));

    synthetic_bytes motion = driver_motion_payload(s.motion_version, 16);
    const std::vector<int32_t> sine = q15_sine_table();
    // The sine table starts right after the 36-byte head, the same place motion_steering_offset
    // assumes when it counts 4 * 1024 bytes for it.
    for (size_t i = 0; i < sine.size(); ++i) le_put32(motion, 36 + 4 * i, static_cast<uint32_t>(sine[i]));
    // As in the loop's drivable tables, a kart standing still does not turn: the first band of
    // the steering table is 0. A kart that turned on the spot while a direction is held could
    // never finish the turn of the rescue drop, and the official would hold it in the air.
    le_put16(motion, motion_steering_offset(s.motion_version), 0);
    e.push_back(entry(ORVANE_KIND_DRIVER_MOTION, s.motion_id, s.motion_version, std::move(motion)));

    e.push_back(entry(ORVANE_KIND_COLLISION_RULES, s.collision_id, 1, synthetic_collision_payload()));
    e.push_back(entry(ORVANE_KIND_COURSE_OBJECTS, course, 1, synthetic_objects_payload(s.item_boxes)));

    if (s.coins) e.push_back(entry(ORVANE_KIND_COINS, course, 1, synthetic_coins_payload(*s.coins)));
    if (s.start_grid) e.push_back(entry(ORVANE_KIND_GP_START_GRID, course, 1, synthetic_grid_payload(*s.start_grid)));
    if (s.default_records)
        e.push_back(entry(ORVANE_KIND_DEFAULT_TIME_TRIAL_RECORDS, course, 1, synthetic_records_payload(*s.default_records)));
    if (s.sky) e.push_back(entry(ORVANE_KIND_SKY, course, 2, sky_payload()));
    // The ambient switch brings in the road section as well.
    if (s.ambient) {
        e.push_back(entry(ORVANE_KIND_ROAD, course, 1, road_payload()));
        e.push_back(entry(ORVANE_KIND_AMBIENT_ANIMATION, course, 1, ambient_payload()));
    }
    if (s.track_effects)
        for (raw_pack_entry& t : effect_track_entries(course)) e.push_back(std::move(t));
    if (s.shared_rules)
        for (raw_pack_entry& t : rules_shared_entries()) e.push_back(std::move(t));
    if (s.sound_rules) {
        e.push_back(entry(ORVANE_KIND_ENGINE_SOUND_RULES, 1, 3, synthetic_engine_sound_payload()));
        e.push_back(entry(ORVANE_KIND_HAZARD_SOUND_RULES, 1, 1, synthetic_hazard_sound_payload()));
    }
    if (s.course_actors) {
        e.push_back(entry(ORVANE_KIND_SCENERY, course, 4, scenery_payload()));
        e.push_back(entry(ORVANE_KIND_CRAB_RULES, course, 1, actor_rules_payload(ORVANE_KIND_CRAB_RULES)));
        e.push_back(entry(ORVANE_KIND_LAVA_BUBBLE_RULES, course, 2, actor_rules_payload(ORVANE_KIND_LAVA_BUBBLE_RULES)));
    }
    // modern_drift picks at most one entry: 1 the base form, 2 the form with air, any other value
    // none.
    if (s.modern_drift == 1)
        e.push_back(entry(ORVANE_KIND_MODERN_DRIFT_RULES, 1, 1, synthetic_modern_drift_payload(false)));
    if (s.modern_drift == 2)  // a version the pack format does not list: not marked required
        e.push_back(entry(ORVANE_KIND_MODERN_DRIFT_RULES, 1, 2, synthetic_modern_drift_payload(true), 2));

    bool roster = false;
    // A character's row and graphics share its id, and the row names s.motion_id, the id under
    // which the motion section was added above.
    for (const synthetic_character& c : s.characters) {
        e.push_back(entry(ORVANE_KIND_CHARACTER, c.id, 1,
                          driver_character_row_payload(c.id, c.id, s.motion_id, c.character_class)));
        e.push_back(entry(ORVANE_KIND_CHARACTER_GRAPHICS, c.id, 1, driver_graphics_car1_payload(c.character_class, 0)));
        roster = roster || c.roster;
    }
    // One marked character is enough for a roster entry. The whole list is handed over, since the
    // payload builder leaves out the unmarked ones itself.
    if (roster) e.push_back(entry(ORVANE_KIND_DRIVER_ROSTER, 1, 1, synthetic_roster_payload(s.characters)));

    for (const raw_pack_entry& x : s.extra) {
        // An entry with the same kind and content id is replaced in place, so of two equal extras
        // the later one wins. The pointer is used before the list can grow, which would invalidate
        // it.
        raw_pack_entry* same = synthetic_course_find(e, x.kind, x.content_id);
        if (same)
            *same = x;
        else
            e.push_back(x);
    }
    // Removal comes last, so it also takes out entries that `extra` added. A pair that matches
    // nothing has no effect.
    for (const auto& omitted : s.omit) {
        const uint32_t kind = omitted.first, id = omitted.second;
        e.erase(std::remove_if(e.begin(), e.end(),
                               [&](const raw_pack_entry& x) { return x.kind == kind && x.content_id == id; }),
                e.end());
    }
    return e;
}

// Built from the spec alone: a section removed through `omit` is still named here, which lets a
// test open a race whose section is absent. The character id serves for the graphics too.
orvane_content_selection synthetic_course_selection(const synthetic_course_spec& s) {
    orvane_content_selection sel{};
    sel.course_id = s.course_id;
    sel.course_kind = s.course_kind;
    sel.rules_id = sel.route_id = sel.world_id = sel.material_id = sel.road_id = sel.sky_id = sel.minimap_id =
        s.course_id;
    sel.hud_id = 1;
    sel.collision_id = s.collision_id;
    sel.character_id = s.character_id;
    sel.character_word = 1;
    sel.graphics_id = s.character_id;
    sel.motion_id = s.motion_id;
    sel.character_class = s.character_class;
    return sel;
}

// Returns the first match or null. The pointer goes into the vector, so it is good until entries
// are added or removed.
raw_pack_entry* synthetic_course_find(std::vector<raw_pack_entry>& entries, uint32_t kind, uint32_t content_id) {
    for (raw_pack_entry& x : entries)
        if (x.kind == kind && x.content_id == content_id) return &x;
    return nullptr;
}

namespace {

// The reference stays inside the entry, so the patch functions change the list's own payload
// rather than a copy.
synthetic_bytes& payload_of(std::vector<raw_pack_entry>& entries, uint32_t kind, uint32_t content_id) {
    raw_pack_entry* x = synthetic_course_find(entries, kind, content_id);
    if (x == nullptr) std::abort();  // the test names a section the course does not have
    return x->payload;
}

}  // namespace

void synthetic_course_patch8(std::vector<raw_pack_entry>& entries, uint32_t kind, uint32_t content_id, size_t at,
                             uint8_t value) {
    // at() checks the offset, so a patch beyond the payload throws instead of writing past it.
    payload_of(entries, kind, content_id).at(at) = value;
}

void synthetic_course_patch16(std::vector<raw_pack_entry>& entries, uint32_t kind, uint32_t content_id, size_t at,
                              uint32_t value) {
    le_put16(payload_of(entries, kind, content_id), at, value);
}

void synthetic_course_patch32(std::vector<raw_pack_entry>& entries, uint32_t kind, uint32_t content_id, size_t at,
                              uint32_t value) {
    le_put32(payload_of(entries, kind, content_id), at, value);
}

// The image is stored in the pack object before the view is opened on its bytes, so both live
// equally long and the image must not be resized while the view is in use. A failed open still
// returns the pack, with the result in status.
std::unique_ptr<synthetic_course_pack> synthetic_course_pack_write(const std::vector<raw_pack_entry>& entries,
                                                                   const orvane_content_selection& selection) {
    auto pack = std::make_unique<synthetic_course_pack>();
    pack->image = raw_pack_write(entries);
    pack->selection = selection;
    pack->status = orvane_asset_pack_open(pack->image.data(), pack->image.size(), &pack->view);
    return pack;
}

std::unique_ptr<synthetic_course_pack> synthetic_course_pack_make(const synthetic_course_spec& spec) {
    return synthetic_course_pack_write(synthetic_course_entries(spec), synthetic_course_selection(spec));
}

// Race and rules are allocated here and handed to the caller with the status. The view is used as
// it stands, whatever pack.status says.
synthetic_course_race synthetic_course_open(const synthetic_course_pack& pack) {
    synthetic_course_race r;
    r.race = std::make_unique<orvane_recovered_race>();
    r.rules = std::make_unique<orvane_race_rules>();
    r.status = orvane_recovered_pack_open_race(&pack.view, &pack.selection, r.race.get(), r.rules.get());
    return r;
}
