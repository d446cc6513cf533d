// The Battle operations of the roster: the balloon step after a hit, the bomb a kart can drive
// as (its detonation and its contact with another kart), the finish transition once at most one
// kart keeps balloons, and the finish banner's motion. Battle is the mode word's bit 0x800.
// Operations return an orvane_gp_roster_status; a refusal changes nothing. Nothing allocates.
#pragma once

#include <cstdint>

#include "gp2d/gp_roster.h"

// 0 with the step's result (0 nothing, 1 a balloon lost, 2 the last one) in out and in
// balloon_event; 1 a missing roster or out or an index out of range; 4 not Battle.
int orvane_battle_race_roster_tick_balloons(orvane_gp_race_roster* roster, uint8_t racer, uint8_t battle_state,
                                            int32_t* out);
// 0; 1 a missing roster or an index out of range; 4 not Battle, not a bomb, or airborne.
int orvane_battle_race_roster_detonate_bomb(orvane_gp_race_roster* roster, uint8_t racer);
// 0, with out 1 when a bomb went off; 1 bad arguments or a failed step (both karts restored).
int orvane_battle_race_roster_bomb_contact(orvane_gp_race_roster* roster, uint8_t first, uint8_t second,
                                           int32_t hit_value, const int32_t* sine, uint64_t sine_count,
                                           uint8_t* out);
// 0; 1 a missing roster or inconsistent standings; 4 not Battle, not racing, or more than one
// kart still has balloons.
int orvane_battle_race_roster_tick_finish_transition(orvane_gp_race_roster* roster);
// 0; 1 bad arguments or a phase above 3; 4 no banner.
int orvane_battle_race_roster_tick_finish_banner(orvane_gp_race_roster* roster, const int32_t* sine,
                                                 uint64_t sine_count);
