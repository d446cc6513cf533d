// When the CPU racers of a 2D race use their items: in a race each CPU racer is considered once
// in a fixed slice of ticks, only in the middle of the race, and uses its item by who is around
// it in the standings; a held shell or banana is then held and released through the intent bits
// the held ticks obey. In Battle a CPU racer looks for karts in a circle around it. Scripts may
// cancel a CPU racer's item or swap it. The uses themselves are the roster's item operations.
// Nothing allocates.
#pragma once

#include <cstdint>

#include "gp2d/gp_roster.h"

// Once per tick per CPU racer. 0 nothing or done; 1 a bad argument or inconsistent standings;
// other codes of the use operations.
int orvane_gp_race_roster_use_cpu_item(orvane_gp_race_roster* roster, uint8_t racer, uint16_t route_cells,
                                       uint8_t lap_count, const int32_t* sine, uint64_t count);
// The Battle decision: 2 for Battle parameters out of range.
int battle_cpu_item(orvane_gp_race_roster* roster, uint8_t racer, const int32_t* sine, uint64_t count);
// Holds, releases or uses a shell or banana; 2 for a disabled release table.
int cpu_projectile_decision(orvane_gp_race_roster* roster, uint8_t racer, uint16_t route_cells, const int32_t* sine,
                            uint64_t count);
// The code to use after the script had its say, 0 to cancel.
uint16_t cpu_script_item(const orvane_gp_race_roster* roster, uint8_t racer, uint16_t item);
// Uses code c with item a in the slot; the roster-wide cooldown starts after a success.
int cpu_activate(orvane_gp_race_roster* roster, uint8_t racer, uint16_t a, uint16_t c, const int32_t* sine,
                 uint64_t count);
