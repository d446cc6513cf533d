// Synthetic Tundrel courses for the course conversion's tests: a flat drivable ring (course row
// 8) and a square arena (course row 15), each described by its decoded parts so that a test can
// change one field, then planted into a cartridge image with its header, MIO0 segments, packed
// display list, texture table, surface map, source path, item boxes and the shared course
// tables (sky colours and sprites, cloud textures, outlines and previews of all 20 courses).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/tundrel_cartridge.h"

struct tundrel_course_plan {
    uint32_t row = 8;
    std::vector<uint8_t> data;      // decoded course data segment
    std::vector<uint8_t> vertices;  // decoded vertex block: 14 bytes a vertex, then padding
    uint32_t vertex_count = 0;
    std::vector<uint8_t> packed;   // packed display list ending in 0xFF
    uint32_t declared = 0;         // expanded size - 8
    std::vector<uint8_t> texture;  // decoded texture 0 (empty: the texture table starts with 0)
    int header_word = -1;          // when set, this header word gets `header_value` instead
    uint32_t header_value = 0;
    uint32_t path_pointers[4] = {0x800DC778, 0x800DC778, 0x800DC778, 0x800DC778};
};

namespace tundrel_course_layout {
// The ring: centre-line radius 1056 source units (60 m), 16 m wide, 32 quads, 75 primary path
// points about 5 m apart from (1056, 0, 0) on, one item box on the centre line.
constexpr uint32_t kRingQuads = 32;
constexpr uint32_t kRingPathPoints = 75;
constexpr uint32_t kPathOffset = 0x1000;
// The arena: a 600-unit square at height 0 drawn by the list at 0x070015C0.
constexpr uint32_t kArenaList = 0x15C0;
}  // namespace tundrel_course_layout

// A vertex record of a course: position, texel coordinates x 32, colour bytes.
void tundrel_course_vertex(std::vector<uint8_t>& out, int16_t x, int16_t y, int16_t z, int16_t s, int16_t t,
                           uint8_t red, uint8_t green, uint8_t blue);

tundrel_course_plan tundrel_ring_plan();
// The same ring as course `row`: surface map and item boxes at the row's offsets, a list end (B8)
// at each segment-7 offset of `list_ends` (the row's tinted lists) and a tile then an end at each
// one of `scrolled` (its scrolled lists).
// Each of `pads` {x0, z0, x1, z1} is one more flat quad drawn after the ring.
tundrel_course_plan tundrel_ring_plan_at(uint32_t row, uint32_t map_offset, uint32_t item_offset,
                                         const std::vector<uint32_t>& list_ends,
                                         const std::vector<uint32_t>& scrolled = {},
                                         const std::vector<std::array<int16_t, 4>>& pads = {});
// Rewrites the ring's primary path as `points` points round its centre line.
void tundrel_ring_path(tundrel_course_plan& p, uint32_t points);
tundrel_course_plan tundrel_arena_plan();
// An arena as course `row`: a square of half-size `half` source units drawn by the list at
// segment-7 offset `list`, a list end (B8) at each offset of `list_ends`, its item box at
// `item_offset` of the course data.
tundrel_course_plan tundrel_arena_plan_at(uint32_t row, uint32_t list, const std::vector<uint32_t>& list_ends,
                                          int16_t half, uint32_t item_offset);
// A race course (row 8) of `strips` parallel strips of `quads` quads (20 x 20 source units each,
// two triangles that both render and collide), with a closed primary path around its edge.
tundrel_course_plan tundrel_field_plan(uint32_t strips, uint32_t quads);

// The header words the planter writes for `plan` at its place (data, geometry and segment 9).
void tundrel_plant_course(tundrel_image& image, tundrel_course_plan plan);
// Sky colours, the sprite lists of courses 8 (two clouds) and 13 (five stars), cloud textures,
// the shared data segment (star image, unless `shared_segment` is false), the 20 outlines and 20
// previews.
void tundrel_plant_course_tables(tundrel_image& image, bool shared_segment = true);

// An image holding only the course tables and the given courses.
tundrel_image tundrel_course_image(const std::vector<tundrel_course_plan>& plans);

// The synthetic release (sound, drivers, effects, item art) with the course tables and all 20
// course rows: the ring at every race row (its surface map, item boxes and the rows' tinted,
// scrolled and fogged lists where that row keeps them) and the arena at every battle row (its
// battle lists), an empty sky sprite list and cloud images for every sky set, and what every
// course's actor families read (tundrel_course_actor_data, tundrel_plant_actor_tables; course 4
// with a floor pad for its orbiter, courses 3 and 13 with primary paths of 520 and 1400 points).
// Built once.
const tundrel_image& tundrel_twenty_courses();
