// Sections the Ferrow importer writes without reading models: the built-in kart physics
// profile (KPH1), the item rules (MIR1) with odds from the game's item slot list, and one
// points table (GPT1) per cup from its rank points file. The physics and item rules writers
// also serve the Tundrel importer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/import_engine.h"
#include "import_ferrow/wrz_fs.h"

// A four-character content id, first character in the top byte ("QJDP" -> 0x514A4450).
constexpr uint32_t frrw_tag(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint8_t>(text[3]);
}

constexpr uint32_t FRRW_PHYSICS_WORDS = 217;
constexpr uint32_t FRRW_ODDS_RANKS = 8;
constexpr uint32_t FRRW_ODDS_PER_RANK = 16;
constexpr uint32_t FRRW_CUP_SCORING_BASE_ID = 0x514A4301;

// The built-in kart physics profile.
extern const int32_t frrw_physics[FRRW_PHYSICS_WORDS];

// Registers the KPH1 profile (kind 102, version 2) under `profile_id`.
void frrw_physics_section(ri_context* ctx, uint32_t profile_id);

// Registers one MIR1 item rules section (kind 103, version 1); each rank's first player and
// CPU entry must be set.
void frrw_item_odds_section(ri_context* ctx, uint32_t content_id,
                            const uint32_t player[FRRW_ODDS_RANKS * FRRW_ODDS_PER_RANK],
                            const uint32_t cpu[FRRW_ODDS_RANKS * FRRW_ODDS_PER_RANK]);

// The odds bytes (18 items x places) of table `index` of the item slot list.
const uint8_t* frrw_slot_table(ri_context* ctx, const uint8_t* bytes, uint64_t length, uint32_t index,
                               uint32_t places);

// The three item profiles (Grand Prix, VS, battle) from "data/MainRace.carc".
void frrw_items_sections(ri_context* ctx, const wrz_file_table* rom);

// One GPT1 (kind 59, version 2) per cup, content ids 0x514A4301 + cup.
void frrw_cup_scoring_sections(ri_context* ctx, const wrz_file_table* rom, uint32_t cup_count);
