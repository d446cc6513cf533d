// What a finished Grand Prix, Quick Run or Battle race host hands back to the shell: the shell's
// results hand-off reads this record alone, never the host.
#pragma once

#include <cstdint>

#include "frontend/cup_session.h"

struct orvane_gp_host_result {
    uint8_t quit_requested;
    uint8_t finished_with_results;
    uint8_t next_action;             // 1 try again, 2 and 3 change selection, 4 quit, 6 replay, 7 ceremony, 8 next race
    uint32_t results_scene_request;  // 1 for every finished race
    orvane_gp_cup_session cup_session;
    uint16_t cup_flags;      // the next race of the cup is allowed when bits 0x0F00 equal 0x0100
    uint8_t standings_page;  // 8 once the standings were shown
    uint8_t has_cup_session;
    uint32_t race_words[2];
};

constexpr uint16_t ORVANE_GP_CUP_NEXT_RACE_MASK = 0x0F00;
constexpr uint16_t ORVANE_GP_CUP_NEXT_RACE_ALLOWED = 0x0100;
constexpr uint8_t ORVANE_GP_STANDINGS_SHOWN = 8;
