// The roster's item operations that need no actor: coins, item-box roulettes, the star,
// lightning and the timers that end them; and two queries, a racer's weight in a kart
// contact and the affine scale of a racer shrunk by lightning. Each returns an
// orvane_gp_roster_status (1 first of all for a missing roster or an index out of range).
#pragma once

#include <cstdint>

#include "gp2d/gp_roster.h"

constexpr uint16_t ORVANE_GP_LIGHTNING_SOUND = 126;
constexpr uint8_t ORVANE_GP_LIGHTNING_SOUND_CLASS = 10;
constexpr uint16_t ORVANE_GP_LIGHTNING_FLASH_TICKS = 56;

struct orvane_gp_lightning_cue {
    uint16_t sound;
    uint8_t sound_class;
};

int orvane_gp_race_roster_collect_coin(orvane_gp_race_roster* roster, uint8_t racer);
// 4 when the roulette cannot start (busy slot, finished racer).
int orvane_gp_race_roster_begin_item_box(orvane_gp_race_roster* roster, uint8_t racer, uint16_t body_tag,
                                         uint16_t start_offset);
// 0 while spinning or settled; 1 otherwise.
int orvane_gp_race_roster_tick_item(orvane_gp_race_roster* roster, uint8_t racer, uint8_t hold, uint16_t code);
int orvane_gp_race_roster_use_star(orvane_gp_race_roster* roster, uint8_t racer);
int orvane_gp_race_roster_tick_protection(orvane_gp_race_roster* roster, uint8_t racer);
int orvane_gp_race_roster_use_lightning(orvane_gp_race_roster* roster, uint8_t racer);
// 4 when no flash runs; 1 for a victim that is not a local player's racer.
int orvane_gp_race_roster_tick_lightning_effect(orvane_gp_race_roster* roster);
// 0 with the cue written; 4 when none is pending.
int orvane_gp_race_roster_take_lightning_audio(orvane_gp_race_roster* roster, orvane_gp_lightning_cue* out);
int orvane_gp_race_roster_tick_lightning_timer(orvane_gp_race_roster* roster, uint8_t racer);
int orvane_gp_race_roster_contact_weight(const orvane_gp_race_roster* roster, uint8_t racer, uint32_t* out);
int orvane_gp_race_roster_lightning_affine_scale(const orvane_gp_race_roster* roster, uint8_t racer, uint16_t scale,
                                                 int16_t* out);

// The first art table entry of an animation kind when it has 1 to 32 rows and a positive first
// frame count; null otherwise.
const orvane_driver_affine_table_view* gp_racer_affine_entry(const orvane_driver_affine_table_view* table,
                                                             uint8_t mode);
