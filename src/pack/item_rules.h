// Item rules of the 2D race: the small rule sections of the mushrooms, item status, Fantel,
// shells, bananas and shell orbits (kinds 60 to 65 and 67, content id 1), the player item odds
// (kind 58, ids 1 to 11, "GPW1") and the roulette rules (kind 58, id 12, "RLT1").
//
// Every section is optional. Each parser returns 1 when the section is absent (its destination
// is zeroed) or present and valid (its destination is filled), and 0 when a present section
// fails any check; a refused section leaves the destination untouched. Parsers never allocate
// and read nothing outside the payload.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/gp_item.h"
#include "pack/item_rules_valid.h"
#include "pack/fantel_rules.h"

constexpr uint32_t ORVANE_PLAYER_ODDS_TABLES = 11;
constexpr uint32_t ORVANE_PLAYER_ODDS_ROWS = 16;
constexpr uint32_t ORVANE_ROULETTE_CONTENT_ID = 12;

struct orvane_item_status_rules {
    uint16_t star_player_ticks;  // 1 to 32,767
    uint16_t star_cpu_ticks;     // 1 to 32,767
    uint16_t lightning_ticks;    // 48 to 32,767
};

struct orvane_shell_orbit_rules {
    uint32_t radius_multiplier;  // 1 to 255
    uint32_t angle_step;         // 1 to 65,535
    uint32_t animation_period;   // 1 to 65,535
};

// The roulette that runs on a racer's item slot after an item box; shared by every slot.
struct orvane_gp_roulette_rules {
    uint16_t item_codes[10];      // the pictures an animated roulette cycles through (ORVANE_ITEM_2D_FACE)
    uint16_t durations[27];       // ticks of each display step, 1 to 32,767
    uint16_t thresholds[8];       // distance thresholds of the player odds brackets, strictly increasing
    uint32_t values[16];          // 1 to 65,535
    int8_t lightning_frames[14];  // -1 to 3
    uint8_t present;
};

// Eleven odds brackets of 16 rows each (bracket k from content id k + 1), terminator and zero
// rows included.
struct orvane_player_item_odds {
    orvane_gp_item_odds_entry rows[ORVANE_PLAYER_ODDS_TABLES * ORVANE_PLAYER_ODDS_ROWS];
    uint8_t present;  // all eleven tables were found
};

int parse_mushroom_rules(const orvane_asset_pack* pack, orvane_mushroom_rules* out);
int parse_item_status_rules(const orvane_asset_pack* pack, orvane_item_status_rules* out);
int parse_fantel_rules(const orvane_asset_pack* pack, orvane_fantel_rules* out);
int parse_green_shell_rules(const orvane_asset_pack* pack, orvane_green_shell_rules* out);
int parse_red_shell_rules(const orvane_asset_pack* pack, orvane_red_shell_rules* out);
int parse_banana_rules(const orvane_asset_pack* pack, orvane_banana_rules* out);
int parse_shell_orbit_rules(const orvane_asset_pack* pack, orvane_shell_orbit_rules* out);

// All eleven tables or none: ten present tables are refused. With none, out is zeroed.
int parse_player_item_odds(const orvane_asset_pack* pack, orvane_player_item_odds* out);

// Absent: out is zeroed (present flag clear).
int parse_roulette_rules(const orvane_asset_pack* pack, orvane_gp_roulette_rules* out);

// 1 when `count` odds rows (4 bytes each, {u16 item, u16 weight}) at p form one valid table:
// listed rows with items that have ORVANE_ITEM_2D_ODDS and nonzero weights whose running sum stays within
// 32,767, at least one of them, then a terminator {0, 255} within the rows, then only {0, 0}.
int orvane_item_odds_rows_valid(const uint8_t* p, uint32_t count);
