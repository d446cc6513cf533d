// Driver art effects: the affine scaling animations of the kart sprite (grow-back after a
// lightning shrink, squash after a crush and its recovery, stretch), requested by race events
// and advanced once per tick on the driver's affine block.
#pragma once

#include <cstdint>

#include "pack/gp_rules.h"
#include "pack/driver.h"

// Affine animation kinds.
constexpr uint8_t ORVANE_AFFINE_ROSTER = 1;
constexpr uint8_t ORVANE_AFFINE_GROW = 4;
constexpr uint8_t ORVANE_AFFINE_SQUASH = 5;
constexpr uint8_t ORVANE_AFFINE_SQUASH_RECOVERY = 6;
constexpr uint8_t ORVANE_AFFINE_STRETCH = 7;

// Starts the animation of a kind (the Time Trial's rules: a grow-back waits while a roster,
// grow, squash or recovery animation runs). 1 started; 0 no table set, or refused; -1 a missing
// block, a pending kind other than 5, or a missing or invalid table entry.
int orvane_driver_affine_request(orvane_driver_affine_block* block, const orvane_driver_affine_tables* tables,
                                 uint8_t kind);

// One tick of the running animation. 1 when a stretch finished its first row (the race then
// queues sound 133), 0 otherwise or without a table set, -1 a missing block or an invalid
// table or state.
int orvane_driver_affine_tick(orvane_driver_affine_block* block, const orvane_driver_affine_tables* tables);
