// The character selection, course selection and records screens' sources on a synthetic
// cartridge. Compose with cart_plant_drivers (turn view sheets and palettes),
// cart_plant_overlays (copied blocks), cart_plant_menus (object and background graphics, the
// slot positions, heading lists and banner palettes), cart_plant_course_set (course tables,
// headers, name tiles and the battle courses' data pictures) and cart_plant_shared_sources (the
// palette at 0x66EAC the battle courses' data pictures use). Every cell list is one 8x8 cell at (0, 0) on tile 0,
// except the turn view's: tile 0x280 (the first view tile) in bank 15 (the turn palette).
//
// What they give:
// - slot s has character number s; character 0 has the optional list; animation k of character
//   N < 8 has two frames on the same tile block (identical pictures) with ticks 1 and 3 + k;
// - turn source of character N is N; view index byte v = v % 8;
// - cover tiles of every race course: 81 8-bit tiles, tile t all pixel t % 16; cover palette of
//   32 bytes (padded by the converter);
// - records ghost tables: every frame of a table points to the table's own list (tables of 8
//   frames alternate between two lists), hold 10 + frame;
// - three sets of 16 blocks and the cup rank glyph block (1,024 bytes).
#pragma once

#include <cstdint>

#include "support/synthetic_cartridge.h"

constexpr uint64_t SELECTION_PLANTER_FREE = 0x320000;
constexpr uint64_t SELECTION_PLANTER_FRAME_TABLES = 0xD9DC8;  // pointer per (3N + k)
constexpr uint64_t SELECTION_PLANTER_GHOST_TABLES = 0xD9684;

[[nodiscard]] bool cart_plant_selection(synthetic_cartridge& cart);
