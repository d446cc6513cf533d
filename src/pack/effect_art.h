// Race effect art: the particle cells of kind 19 ("FXC1": effect tiles, an 80-colour palette,
// cell lists and a timed entry table per effect sequence), the battle balloon image (kind 19
// content id 4) and the battle bomb graphics (kind 10 content id 9). Every reader copies into
// fixed-size caller slots; nothing is allocated.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/character_graphics.h"
#include "pack/native_image.h"
#include "pack/track_effect_assets.h"

constexpr uint32_t ORVANE_RACE_PARTICLE_TILE_BYTES = 8192;
constexpr uint32_t ORVANE_RACE_PARTICLE_COLOURS = 80;
constexpr uint32_t ORVANE_RACE_PARTICLE_MAX_ENTRIES = 32;
constexpr uint32_t ORVANE_RACE_PARTICLE_MAX_CELL_BYTES = 528;
constexpr uint32_t ORVANE_RACE_PARTICLE_MAX_SIZE = 9168;
constexpr uint16_t ORVANE_RACE_PARTICLE_BASE_TILE = 256;
constexpr uint8_t ORVANE_RACE_PARTICLE_BASE_BANK = 3;

// Views of content ids 1, 2, 3, 5, 6, ... 22 in that order (id 4 is the balloon image).
constexpr uint32_t ORVANE_RACE_PARTICLE_VIEW_COUNT = 21;
constexpr uint32_t ORVANE_BATTLE_BALLOON_ID = 4;
constexpr uint32_t ORVANE_BATTLE_BOMB_GRAPHICS_ID = 9;
constexpr uint32_t ORVANE_BATTLE_BOMB_COLOURS = 256;

struct orvane_race_particle_entry {
    uint32_t offset;    // of its cell list in the cell data
    uint16_t length;    // of the list, at least 2
    uint16_t duration;  // ticks, 1 to 255
};

// Copy target of one particle section.
struct orvane_race_particle_slot {
    uint8_t tiles[ORVANE_RACE_PARTICLE_TILE_BYTES];  // 4 bits per pixel
    uint16_t palette[ORVANE_RACE_PARTICLE_COLOURS];  // 15-bit colours
    uint8_t cells[ORVANE_RACE_PARTICLE_MAX_CELL_BYTES];
    orvane_race_particle_entry entries[ORVANE_RACE_PARTICLE_MAX_ENTRIES];
};

// A particle view over a slot.
struct orvane_race_particle_asset {
    const uint8_t* tiles;
    uint64_t tile_bytes;  // 8192
    const uint16_t* palette;
    uint64_t colour_count;  // 80
    const uint8_t* cells;
    uint64_t cell_bytes;
    const orvane_race_particle_entry* entries;
    uint64_t entry_count;
    uint16_t base_tile;  // 256
    uint8_t base_bank;   // 3
};

// The effect art group of a presentation, and its slots in the presentation store. Particle
// view and slot 0 (content id 1) are the presentation opener's own; the rest are optional.
struct orvane_effect_art {
    orvane_race_particle_asset particles[ORVANE_RACE_PARTICLE_VIEW_COUNT];
    orvane_native_image balloon;  // content id 4
    orvane_character_asset battle_bomb;
};

struct orvane_effect_art_slots {
    uint16_t battle_bomb_palette[ORVANE_BATTLE_BOMB_COLOURS];
    orvane_race_particle_slot particles[ORVANE_RACE_PARTICLE_VIEW_COUNT];
};

// Index of a particle content id among the views (1 -> 0, 2 -> 1, 3 -> 2, 5 -> 3, ... 22 -> 20);
// UINT32_MAX for id 4 and ids outside 1 to 22.
uint32_t orvane_race_particle_view_index(uint32_t content_id);

// Validates a particle section against the caller's expected entry count and cell data length
// (0 = no expectation) and copies it into slot. 1 valid (slot and view written), 0 invalid
// (both untouched). Version 2 is accepted only for content id 1 with an expected length of 160.
int orvane_race_particle_asset_open(const orvane_asset_pack_section* section, orvane_race_particle_slot* slot,
                                    uint32_t expected_entries, uint32_t expected_cell_bytes,
                                    orvane_race_particle_asset* view);

// Sum over the view's entries of (duration + 1): the ticks its sequence lasts.
uint32_t orvane_race_particle_sequence_ticks(const orvane_race_particle_asset* view);

// The optional effect art: particle ids 2 to 22, the balloon image and the battle bomb, checked
// against the coin and impact effect records when they are given (each may be null). 0 done
// (absent pieces leave zero views); 1 a null pack, slots or art; 3 a present piece that fails.
int load_optional_effect_art(const orvane_asset_pack* pack, const orvane_coin_effect_asset* coin_effect,
                             const orvane_impact_effect_asset* impact_effect, orvane_effect_art_slots* slots,
                             orvane_effect_art* art);
