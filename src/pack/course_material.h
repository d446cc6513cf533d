// Course material ("MAT1", kind 6, one section per course): the 256-entry material table and
// the course-level blocks that later versions appended (speed values, the CPU item tables of
// the three engine classes with their byte rows and shell delays, the per-class mushroom
// voices, a 1,089-entry table, the battle odds and three small rule blocks). Versions 1 to 16;
// a payload is exactly as long as the blocks of its version.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/gp_item.h"

constexpr uint32_t ORVANE_MATERIAL_MAX_VERSION = 16;
constexpr uint32_t ORVANE_MATERIAL_TABLE_LENGTH = 256;
constexpr uint32_t ORVANE_MATERIAL_SPEED_VALUES = 6;
constexpr uint32_t ORVANE_MATERIAL_WIDE_TABLE_LENGTH = 1089;
constexpr uint32_t ORVANE_MATERIAL_VOICE_COUNT = 16;  // two per character class
constexpr uint32_t ORVANE_MATERIAL_ENGINE_CLASSES = 3;
constexpr uint32_t ORVANE_BATTLE_ODDS_BRACKETS = 3;
constexpr uint32_t ORVANE_BATTLE_ODDS_ROWS = 10;

// Where each block of a payload starts; null for blocks above the payload's version.
struct orvane_material_blocks {
    const uint8_t* header;           // tag and table length (version 1)
    const uint8_t* table;            // 256 material bytes (1)
    const uint8_t* word;             // u32 material word (2)
    const uint8_t* byte;             // u32 material byte (3)
    const uint8_t* halfword;         // u32 material halfword (4)
    const uint8_t* speed_values;     // 6 x u16 (5)
    const uint8_t* cpu_item_tables;  // 3 classes x 3 variants x 64 x u16 (6)
    const uint8_t* byte_rows[3];     // 8 bytes each (7, 8, 9)
    const uint8_t* shell_delays;     // green then red, 3 bytes each (10)
    const uint8_t* mushroom_voices;  // 16 x u16 (11)
    const uint8_t* wide_table;       // 1,089 x i16 (12)
    const uint8_t* battle_odds;      // 3 rows of 10 {i16 item, i16 weight}, then u32 respawn ticks (13)
    const uint8_t* rule_byte;        // u32 (14)
    const uint8_t* rule_values_6;    // 6 x u32 (15)
    const uint8_t* rule_values_3;    // 3 x u32 (16)
};

// The race record's first material group.
struct orvane_course_material {
    uint8_t table[ORVANE_MATERIAL_TABLE_LENGTH];
    uint16_t speed_values[ORVANE_MATERIAL_SPEED_VALUES];    // version 5 and later, each at most 2,016
    int16_t wide_table[ORVANE_MATERIAL_WIDE_TABLE_LENGTH];  // version 12 and later
    uint16_t mushroom_voices[ORVANE_MATERIAL_VOICE_COUNT];  // version 11 and later, each nonzero
};

// Battle item odds and the battle rule values of the course (version 13 and later).
struct orvane_gp_battle_odds {
    orvane_gp_item_odds_entry rows[ORVANE_BATTLE_ODDS_BRACKETS * ORVANE_BATTLE_ODDS_ROWS];
    uint16_t respawn_ticks;     // item box respawn in battle, 1 to 3,600
    uint16_t battle_params[3];  // version 16: 16 to 256, 1 to 16,384, 1 to 600
    uint16_t navigation[6];     // version 15: near speed cap, far speed cap, near angle limit,
                                // far angle limit, probe offset, reach distance
    uint8_t bomb_delay;         // version 14: 1 to 127
};

struct orvane_cpu_item_byte_row {
    uint8_t bytes[8];  // each 0 to 3
    uint8_t present;
};

// The CPU item table of one engine class: codes indexed [variant][driver class][rank].
struct orvane_gp_cpu_item_table {
    uint16_t codes[3][8][8];                // 0 or an ORVANE_ITEM_2D_ODDS code
    orvane_cpu_item_byte_row byte_rows[3];  // versions 7, 8 and 9
    uint8_t green_delays[3];                // version 10
    uint8_t red_delays[3];
    uint8_t delays_present;
};

// The race record's second material group.
struct orvane_course_item_tables {
    orvane_gp_battle_odds battle_odds;
    uint8_t battle_odds_present;
    orvane_gp_cpu_item_table cpu_item_tables[ORVANE_MATERIAL_ENGINE_CLASSES];
    uint64_t cpu_item_table_count;  // 3 from version 6, else 0
};

struct orvane_recovered_race;

// 1 when the version is 1 to 16, the table length word is 256 and the size ends exactly after
// the version's last block; out then holds every block's start. 0 otherwise, out untouched.
int material_layout(const orvane_asset_pack_section* section, uint32_t table_length, orvane_material_blocks* out);

// Validates a MAT1 section completely, then fills the race record's two material groups and
// its track material view. 1 accepted; 0 refused with the race record untouched.
int parse_material(const orvane_asset_pack_section* section, orvane_recovered_race* race);

// The voice block that every course of the pack shares (kind-6 sections of version 11 and
// later, in directory order, all byte-for-byte equal). 1 with out filled; 0 with out untouched
// when there is none, any MAT1 is malformed, or two blocks differ.
int orvane_recovered_mushroom_voices(const orvane_asset_pack* pack, uint16_t out[ORVANE_MATERIAL_VOICE_COUNT]);
