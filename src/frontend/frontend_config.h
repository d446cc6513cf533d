// The read-only description of what the classic menus offer: the character grid (pages of nine
// cells), the course sets (course, cup group and slot), the catalogue lookups of cups and songs,
// and the frontend motion section. Everything reads the pack in place; the caller owns every table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/driver_3d_row.h"

constexpr uint64_t ORVANE_FRONTEND_SLOT_CAPACITY = 72;
constexpr uint64_t ORVANE_FRONTEND_COURSE_SET_CAPACITY = 64;
constexpr uint32_t ORVANE_FRONTEND_CELLS_PER_PAGE = 9;
constexpr uint32_t ORVANE_FRONTEND_CENTRE_CELL = 4;
constexpr uint8_t ORVANE_FRONTEND_BATTLE_GROUP = 10;

struct orvane_frontend_driver_slot {
    uint32_t character_id;  // 0 = empty cell
    uint8_t present;        // 1 when the cell holds a selectable driver (the centre of page 0 too)
    uint32_t voice_id;      // base character whose voice and cues the driver uses; 0 on page 0
    uint8_t base_cell;      // page-0 cell of the base character the driver stands for
    uint8_t roster_cell;    // the roster row's cell byte; 0 for other drivers
    uint8_t is_3d;          // 1 for drivers that exist only in 3D content
    uint8_t platform;       // 0 base game, 1..254 a content mod's platform page
};

struct orvane_frontend_course_set {
    uint32_t course_id;
    uint8_t group;  // 0..4 GP cups, 5..9 Extra cups, 10 battle, 11..15 custom cups
    uint8_t slot;   // 0..3
    uint8_t present;
};

struct orvane_frontend_config {
    orvane_frontend_driver_slot* slots;       // capacity 72
    uint64_t slot_count;                      // a multiple of 9, 9..72
    orvane_frontend_course_set* course_sets;  // capacity 64
    uint64_t course_set_count;                // 1..64
};

struct orvane_frontend_cup {
    uint32_t course_ids[4];
    uint8_t base_numbers[4];
    uint8_t cup;
    uint8_t catalog;  // 0 GP, 1 Extra, 3 custom
};

struct orvane_frontend_motion {
    const uint8_t* payload;  // null when the pack has no motion section
    uint64_t size;
};

struct orvane_frontend_heading_letter {
    uint32_t image_id;
    int16_t x;
    int16_t y;
};

struct orvane_frontend_heading_group {
    uint8_t letter_count;  // 1..16
    uint32_t strip_image_id;
    uint32_t strip_hash;  // FNV-1a 32 of the strip image as imported
    orvane_frontend_heading_letter letters[16];
};

struct orvane_frontend_heading_rules {
    orvane_frontend_heading_group groups[4];
};

// What the motion section gives the flow: the title cursor easing, the heading rules and the
// bits of the heading strips a mod replaced.
struct orvane_frontend_motion_rules {
    uint8_t present;         // 0: the pack has no motion section (fixed fallbacks)
    int32_t cursor_sine[8];  // sine values at indices 32, 64, ..., 256
    uint8_t has_headings;    // 1 with an "MHG1" block
    orvane_frontend_heading_rules headings;
    const uint8_t* sine_table;  // the 1024 sine values (little-endian words in the payload)
    uint8_t heading_art_flags;  // bit g: group g's strip differs from the imported one
};

// 1 with `config` filled; 0 on any failure, with `config` untouched.
int build_frontend_config(const orvane_asset_pack* pack, orvane_frontend_driver_slot* slots,
                          orvane_frontend_course_set* course_sets, orvane_frontend_config* config);

// Appends the grid-listed 3D-only drivers; 0 when they do not fit (the grid is left as before).
int orvane_frontend_add_3d_drivers(const orvane_driver_3d_row* rows, size_t count,
                                   orvane_frontend_driver_slot* slots, orvane_frontend_config* config);

// Appends one content platform's drivers on pages of their own; 0 when they do not fit.
int orvane_frontend_add_platform_drivers(const orvane_driver_3d_row* rows, size_t count, uint8_t platform,
                                         orvane_frontend_driver_slot* slots, orvane_frontend_config* config);

// The bit set of filled slots of a cup group (bit s = slot s); 0 on failure.
unsigned orvane_frontend_cup_tracks(const orvane_asset_pack* pack, uint8_t group, orvane_frontend_cup* cup);

// 1 only when all four slots of the cup are filled.
int orvane_frontend_gp_cup(const orvane_asset_pack* pack, uint8_t group, orvane_frontend_cup* cup);

// 1 with the song when the course's catalogue row names a non-zero song.
int orvane_frontend_course_song(const orvane_asset_pack* pack, uint32_t course_id, uint16_t* song);

// 1 when the motion section is loaded or absent (empty view), 0 when it is invalid.
int orvane_frontend_motion_load(const orvane_asset_pack* pack, orvane_frontend_motion* out);

// Reads the motion section into what the flow installs: 1 when valid or absent, 0 when it is
// invalid or a heading strip image is missing.
int orvane_frontend_motion_rules_read(const orvane_asset_pack* pack, orvane_frontend_motion_rules* out);
