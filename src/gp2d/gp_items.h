// The item vocabulary and random machinery of the 2D race: item codes and their strength, the
// item random generator, the weighted draw with its strength cap, the player and Battle odds
// brackets, the roulette on a racer's item slot, the HUD value, the use dispatch, the status
// names and the distance volume of item sounds. Pure functions or steps over one caller-owned
// record; nothing allocates. The 3D item system and the scripts share them; the codes and their
// facts are the item table's (pack/item_table.h).
#pragma once

#include <cstdint>

#include "pack/course_material.h"
#include "pack/gp_item.h"
#include "pack/item_rules.h"
#include "pack/item_table.h"

constexpr uint16_t ORVANE_GP_ITEM_BOX_TAG = 0x8800;
constexpr uint32_t ORVANE_GP_ROULETTE_DISPLAY_CODES = 10;
constexpr uint32_t ORVANE_GP_ROULETTE_STEPS = 27;
constexpr int32_t ORVANE_GP_PLAIN_ROULETTE_TICKS = 30;

enum orvane_gp_item_status : int {
    ORVANE_GP_ITEM_OK = 0,
    ORVANE_GP_ITEM_INVALID_ARGUMENT = 1,
    ORVANE_GP_ITEM_INELIGIBLE = 2,
    ORVANE_GP_ITEM_ACTIVE = 3,
};

// One racer's item slot (a 3D racer keeps an equal record).
struct orvane_gp_item_slot {
    const orvane_gp_roulette_rules* roulette;  // set by the owner before a roulette begins
    uint16_t item;                             // 0 empty, 1 spinning, else the held code
    uint16_t shown;                            // what an animated roulette shows
    uint16_t settled;                          // the code the last roulette settled on
    int32_t cursor;                            // animated: display cursor; plain: ticks left
    int32_t delay;                             // ticks left in the display step (animated)
    int32_t step;                              // display steps taken, 0..27
    uint8_t animated;                          // 1 cycles the display codes (human racers)
    uint8_t spinning;                          // 1 exactly while item is 1
};

// What the use dispatch gives for a held code.
struct orvane_gp_item_use_step {
    uint32_t first_routine;
    uint32_t second_routine;  // 0 none
    uint16_t follow_up;       // 0 none
    uint32_t use_mode;        // 0 slot keeps its code, 1 empties, 2 takes the follow-up
};

// Steps state and returns 0..32767; a null state gives 0 and steps nothing.
uint16_t orvane_gp_item_random(uint32_t* state);
uint8_t orvane_gp_item_strength(uint16_t code);
// One weighted draw over at most `limit` rows with a strength cap; 0 for null rows or state
// or a zero limit.
uint16_t orvane_gp_item_select_weighted(const orvane_gp_item_odds_entry* rows, uint32_t limit, int32_t cap,
                                        uint32_t* state);
// The leader draws from bracket 0 or 1 by the generator; the others by distance thresholds.
uint16_t orvane_gp_item_select_player(const orvane_player_item_odds* odds, const orvane_gp_roulette_rules* rules,
                                      uint8_t is_leader, uint32_t distance, int32_t cap, uint32_t* state);
uint16_t orvane_gp_item_select_battle(const orvane_gp_battle_odds* odds, uint8_t balloons, int32_t cap,
                                      uint32_t* state);
int orvane_gp_item_begin(orvane_gp_item_slot* slot, uint16_t body_tag, uint32_t racer_flags, uint8_t animated,
                         int32_t start_cursor);
int orvane_gp_item_tick(orvane_gp_item_slot* slot, uint8_t stop, uint16_t code);
uint16_t orvane_gp_item_hud_value(const orvane_gp_item_slot* slot);
int orvane_gp_item_use_dispatch(uint16_t code, orvane_gp_item_use_step* out);
const char* orvane_gp_item_status_name(int status);
// 256 at the listener, 0 from 512 pixels; positions in 16.16.
uint16_t orvane_gp_item_spatial_volume(int32_t source_x, int32_t source_y, int32_t listener_x, int32_t listener_y);
