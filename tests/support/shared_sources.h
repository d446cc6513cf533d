// The cartridge sources of the race sections every course shares, planted on a synthetic
// cartridge: effect tiles and palette, cell lists, effect sequences (one entry each, over one
// common cell list), the HUD, collision, minimap and marker blocks, and valid recovery, coin,
// affine, projection, driver art, view and finish values. Plant drivers first when composing:
// the collision block at 0xEC248 is shared with the driver motion source and planted here only
// where its bytes are identical. Blocks at offsets that other groups' converters also read (the
// raw HUD and effect graphics, palettes, digits, the speedometer map) are shared plants of
// overlay_byte or of the countdown planter's map, so the planters compose in any order.
#pragma once

#include <cstdint>

#include "support/synthetic_cartridge.h"

// Where the planter puts what the fixed offsets point to.
constexpr uint64_t SHARED_SOURCES_CELL_LIST = 0x7C000;    // one 8-byte single-cell list
constexpr uint64_t SHARED_SOURCES_SEQUENCE_A = 0x338000;  // behind the pointer at 0xF2F04
constexpr uint64_t SHARED_SOURCES_SEQUENCE_B = 0x338040;  // behind the pointers at 0xF2F08..0xF2F24
constexpr uint64_t SHARED_SOURCES_ITEM_BOXES = 0x339000;  // eight 512-byte blocks
constexpr uint64_t SHARED_SOURCES_SCHEDULES = 0xF3500;    // eight finish schedules, 0x40 apart
constexpr uint64_t SHARED_SOURCES_FREE = 0xF4000;         // free space for tests' own sequences

// Every planted sequence entry lasts this many ticks. Particle ids 2, 3, 5, 6, 7 and 8 have
// 12, 7, 2, 3, 3 and 1 entries; every other sequence has one entry over the list above.
constexpr uint32_t SHARED_SOURCES_DURATION = 3;

[[nodiscard]] bool cart_plant_shared_sources(synthetic_cartridge& cart);

// The same with the loop course's drivable collision tables (SYNTHETIC_COURSE_COLLISION: wall
// probes 8 pixels away, its alternate effects, normal resultants and normal response) at 0xEDA74,
// 0xEDA94, 0xEC770 and 0xEC248, as a real cartridge's walls bounce a kart; compose with
// cart_plant_drivable_drivers.
[[nodiscard]] bool cart_plant_drivable_shared_sources(synthetic_cartridge& cart);
