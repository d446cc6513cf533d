// The retry window of a Pallo GP race that the player finished fifth or lower: with credits left
// it offers to retry the race (spending a credit) or to quit after a confirmation; without, it
// shows the game-over screen until the player confirms. Drawing-free, ticked once per game tick
// with the frame's new presses; one result code and at most one menu sound per tick.
#pragma once

#include <cstdint>

#include "platform/menu_input.h"

struct orvane_gp_failure_menu {
    uint32_t state;   // 0..12
    uint8_t choice;   // 0 retry, 1 quit
    uint8_t confirm;  // 0 no, 1 yes
    uint8_t credits;  // 0..3
    uint16_t timer;   // ticks in the current state
    uint32_t result;  // 0 undecided, 1 retry, 4 quit or game over
    uint16_t cue;     // menu sound of this tick, 0 none
};

constexpr uint32_t ORVANE_GP_FAILURE_RETRY = 1;
constexpr uint32_t ORVANE_GP_FAILURE_QUIT = 4;

// 1 with the window opening (state 10 with credits, the game-over screen's state 12 without); 0
// for a missing menu or more than 3 credits.
int orvane_gp_failure_menu_init(orvane_gp_failure_menu* menu, uint8_t credits);
// 1 normally; 0 for a missing menu, a state above 12 or a retry taken without credits, with
// nothing changed.
int orvane_gp_failure_menu_tick(orvane_gp_failure_menu* menu, orvane_button_word buttons);
