// One cartridge course planted on a synthetic cartridge: the header pointer at 0xE7FEC + 4i,
// the header's directory number, the course directory at 0x258000 (this course's block only;
// every other directory number names an empty block), and a block with road tiles, palette,
// material table, object list, start list, checkpoint header and LZ77 terrain, plus the shade
// tiles at 0x76C1C and the class words its objects use. Defaults give a valid course; a test
// changes the plan before planting. Header words +36 and +40 stay free.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/synthetic_cartridge.h"

struct course_checkpoint {
    uint8_t shape;
    uint16_t x, y;
    uint16_t length;  // cells
    uint16_t rows;    // shape 0 only
};

struct course_object {
    uint8_t class_byte, x, y, parameter;
};

struct course_class_word {
    uint8_t class_byte;
    uint32_t word;  // kind << 16 | variant
};

struct course_plan {
    uint32_t header_index = 5;
    uint32_t directory = 5;
    uint8_t width_units = 1;  // terrain 128 tiles per unit; raster 64 cells per unit
    uint8_t height_units = 1;
    uint8_t directional = 0;
    std::vector<course_checkpoint> checkpoints = {{
                                                      0,
                                                      0,
                                                      0,
                                                      64,
                                                      8,
                                                  },
                                                  {1, 10, 20, 5, 0},
                                                  {0, 0, 40, 64, 4}};
    std::vector<course_object> objects = {{1, 3, 4, 0}, {2, 10, 12, 0}};
    // Class words at the header's class table (bit 7 clear) or 0xF0E08 (bit 7 set).
    std::vector<course_class_word> classes = {{1, 0x00040000}, {2, 0x00010000}, {0x90, 0xFFFF0000}};
    std::vector<course_object> starts = {{0x81, 10, 20, 0}, {0x82, 12, 20, 0}, {0x83, 10, 22, 0}, {0x84, 12, 22, 0}, {0x85, 10, 24, 0}, {0x86, 12, 24, 0}, {0x87, 10, 26, 0}, {0x88, 12, 26, 0}, {0x8B, 11, 30, 0}};
    std::vector<uint8_t> terrain;   // width x height tile bytes; empty: tile (x + y) mod 200
    std::vector<uint8_t> material;  // the 256-byte material table; empty: byte i is i & 15
    // The route points of the checkpoint header, {x, y} in 8-pixel units: the three rows one after
    // another, checkpoints.size() points each. Empty: every point (0, 0).
    std::vector<std::array<uint16_t, 2>> route;
    // Item boxes (class byte 0x90 names 0xFFFF0000 at 0xF0E08 + 4 x 0x90) and coins.
    std::vector<course_object> item_boxes = {{0x90, 8, 9, 3}};
    std::vector<course_object> coins = {{128, 5, 6, 0}, {128, 6, 6, 0}};
    // Header words +4 (sky index), +8 (theme), +12 (ambient set), +16 (ground), +52 (laps).
    uint32_t sky_index = 0;
    uint32_t theme = 1;
    uint32_t ambient_set = 0;
    uint32_t ground = 0;
    uint32_t laps = 3;
    uint32_t song = 0;                   // header word +24
    uint16_t mushroom_voice_first = 40;  // the 16 mushroom voice songs at 0xECC48: first, first + 1, ...
    uint8_t sky_shape = 1;
    uint8_t sky_compression = 3;
    // Header indexes of the Grand Prix and Extra cup tables (the rest of each table is 0xFF).
    std::vector<uint32_t> gp_cups = {5};
    std::vector<uint32_t> extra_cups = {};
    // Distance-level descriptors planted: four levels over one 8x8 cell, shifts 0 to 3.
    std::vector<uint32_t> descriptors = {0xF0FA8, 0xF06A8};
    // The six default Time Trial records as planted, in cartridge order (+0 to +20).
    // Each u32 is driver | time << 16.
    std::vector<uint32_t> time_trial = {0x01000003, 0x02000000, 0x02100001, 0x02200002, 0x02300004, 0x02400005};
};

// Where the planter puts the block and its parts (block-relative offsets).
constexpr uint64_t COURSE_PLANTER_HEADERS = 0xE8200;  // header i at this + 0x40 i
constexpr uint64_t COURSE_PLANTER_BLOCK = 0x258000 + 196;
constexpr uint64_t COURSE_PLANTER_OBJECTS = 0x300;
constexpr uint64_t COURSE_PLANTER_STARTS = 0x380;
constexpr uint64_t COURSE_PLANTER_CHECKPOINTS = 0x400;
constexpr uint64_t COURSE_PLANTER_ROAD_TILES = 0x800;
constexpr uint64_t COURSE_PLANTER_TERRAIN = 0x4800;
constexpr uint64_t COURSE_PLANTER_BLOCK_BYTES = 0x10000;
constexpr uint64_t COURSE_PLANTER_SHADE = 0x76C1C;
constexpr uint64_t COURSE_PLANTER_OBJECT_PALETTE = 0x280;
constexpr uint64_t COURSE_PLANTER_ITEM_BOXES = 0x3C0;
constexpr uint64_t COURSE_PLANTER_COINS = 0x3E0;
constexpr uint64_t COURSE_PLANTER_HUD = 0xFC00;    // LZ77 of the 2,048-byte race HUD block
constexpr uint64_t COURSE_PLANTER_CELL = 0x7C700;  // the 8x8 cell every planted picture shows
constexpr uint64_t COURSE_PLANTER_SKY = 0x234100;  // sky record of every sky index
constexpr uint64_t COURSE_PLANTER_FREE = 0xF6000;  // records, target rows and opening data

// The class table base of a header index for class bytes with bit 7 clear.
uint64_t course_class_table(uint32_t header_index);

// Besides the course block, the planter puts the course's fixed cartridge sources: sky record,
// race HUD strips and portraits, material and item tables, the rivals' engine pan table (32 per
// speed level a rival comes on faster than the player), Battle rules, Time Trial records, the
// Grand Prix opening and cup tables, a shared palette script of one wait, and the descriptors
// of `descriptors`. Those are shared plants, identical for every plan.
// Road tile t of the planted road graphics is 64 bytes of value t + 1 (tiles 224 to 255 come
// from the shade tiles: value 0xE0 + (t - 224)).
[[nodiscard]] bool cart_plant_course(synthetic_cartridge& cart, const course_plan& plan = course_plan{});

// The whole course set of the course group: the Grand Prix, Extra and Battle tables and one
// course plan per header index planted (each plan's cup tables are replaced by the set's).
// Courses with the same directory number share its block, so their plans must agree on it.
struct course_set_plan {
    std::vector<uint32_t> gp;      // 20 header indexes at 0xE7464
    std::vector<uint32_t> extra;   // 20 at 0xE74C4
    std::vector<uint32_t> battle;  // 4 at 0xE7524
    std::vector<course_plan> courses;
};

// The default set: GP position p is header 4 + p, directory (and course id) p + 1, song p + 1;
// Extra position p is header 32 + p, directory p + 1 (the GP course's block; id p + 65), song
// p + 21; Battle position p is header 24 + p, directory 44 + p (id 96 + p), song 41 + p, an arena
// (no start/finish line, one checkpoint over the whole raster); header 28 (id 100) has directory
// 1 and song 45. Every course can be raced to its finish and every arena driven, as on a real
// cartridge: the race courses are course_plan_loop, the arenas course_plan_arena. Directory 1's
// block (courses 1, 65 and 100) carries course_plan_add_hazards; course 1 (header 4) has two laps
// and the ice ground COURSE_PLANTER_ICE_GROUND.
course_set_plan course_set_default();

// A race course of one lap on a drivable loop: a rectangle driven anticlockwise on screen (up the
// right side at x = 544, left along the top at y = 208, down the left side at x = 208, right
// along the bottom at y = 544; pixels), 128 pixels wide, in six rectangular checkpoint zones of
// 16-pixel cells (0: x 30..37, y 18..21; 1: x 30..37, y 9..17; 2: x 9..29, y 9..16; 3: x 9..16,
// y 17..37; 4: x 17..37, y 30..37; 5: x 30..37, y 22..29). Terrain byte 1 (material 0x40, road)
// under the zones, 2 (0x5E, rough ground) elsewhere, every other byte 0x26 (out of bounds). The
// start/finish entry stands at tile (63, 43): start (544, 372) in zone 5, finish line y = 352.
// Route points a little past each zone's exit: (68, 34), (57, 26), (26, 37), (37, 68), (68, 57),
// (68, 42) (8-pixel units) in all three rows. Grid ranks behind the line on the right side, item
// boxes and coins on the road. Mushroom voices 220 to 235 (sounds, apart from the music ids), as
// for the arenas.
course_plan course_plan_loop(uint32_t header_index, uint32_t directory, uint32_t song);

// The hazards of course_set_default()'s first course, on a course_plan_loop: terrain bytes 3, 4
// and 5 are deep water 0x22, a ramp 0x10 and a pit 0x20 in its material table, each a band across
// the road (8-pixel tiles, inclusive): deep water x 60..75, y 38..42 (zone 0, just past the
// finish line), the ramp x 60..75, y 31..32 (zone 1, just above zone 0's route point (68, 34),
// where a kart lifted out of the water is set down) and the pit x 56..57, y 18..33 (zone 2, the
// top straight before its coins, which the rivals take for out of bounds: the material table
// maps the coin byte 0xC0 there). A rescue sets a kart down at its zone's route point, past the
// band it fell into. A kart slower than 512.0 sinks in the water (a faster one skips across).
void course_plan_add_hazards(course_plan& plan);

// The ground byte (header word +16) of the ice courses: their official carries a kart out of
// deep water.
constexpr uint32_t COURSE_PLANTER_ICE_GROUND = 8;

// A Battle arena on road ground: four quadrant checkpoint zones (32 x 32 cells each) with route
// points at their centres (32, 32), (96, 32), (96, 96), (32, 96) (8-pixel units), the four
// starts at tiles (30, 30), (98, 30), (98, 98), (30, 98), no start/finish line; terrain byte 1
// (material 0x40) inside a border of two tiles of byte 2 (0x5E).
course_plan course_plan_arena(uint32_t header_index, uint32_t directory, uint32_t song);

// Plants the set: the directory (blocks of 0x7000 bytes for the numbers in use), the Battle
// table, every course and the standings screen's sources:
// - tile and palette blocks 0xACAFC (3,072), 0xABEFC (2,048), 0x9AA2C (1,024), 0x9AE2C (1,152),
//   0x9A9AC (128) and 0xAACF0 (64), byte at offset o = overlay_byte(o) (shared with the overlays);
// - the background map at 0x9B2AC (LZ77, 1,024 entries): entry 896 + k = 0x100 + k and
//   928 + k = 0x200 + k for k < 15, every other entry 0;
// - display order 7 - i at 0xD97B0 (as the overlay planter plants it);
// - 17 row blocks of 18 bytes at COURSE_SET_STANDINGS_ROWS + 32 j, byte k = 18 j + k, behind the
//   pointers 0xDB3DC + 4 j (j = 16 is the footer at 0xDB41C);
// - cup graphics c (0 to 4): LZ77 of 2,048 bytes of 0x50 + c at COURSE_SET_CUP_GRAPHICS + 0x200 c,
//   behind the pointer 0xDB254 + 4c. Course graphics: the planter's opening art (768 bytes).
constexpr uint64_t COURSE_SET_STANDINGS_ROWS = 0xF6800;
constexpr uint64_t COURSE_SET_CUP_GRAPHICS = 0xF6C00;
[[nodiscard]] bool cart_plant_course_set(synthetic_cartridge& cart, const course_set_plan& set = course_set_default());
