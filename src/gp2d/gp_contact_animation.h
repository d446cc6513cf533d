// The short contact animation two karts play side by side close to the camera, both seen from
// behind: started from the racers' projected screen positions and view poses, stepped through
// the line-up table's frames. Pose bytes are one per racer; 0 and 127 are the two poses of a kart
// seen from straight behind. Nothing allocates.
#pragma once

#include <cstdint>

#include "gp2d/gp_roster.h"

// 0; 1 for a missing argument, a zero point count or an index out of range.
int orvane_gp_race_roster_resolve_view_contacts(orvane_gp_race_roster* roster, uint8_t racer, uint16_t point_count,
                                                const uint8_t* poses);
// Racer 0's contacts with pose bytes made from the heading.
int orvane_gp_race_roster_resolve_player_contact(orvane_gp_race_roster* roster, uint16_t point_count,
                                                 uint16_t heading);
// 0; 1 for a missing roster or a zero count.
int orvane_gp_race_roster_resolve_initial_contact(orvane_gp_race_roster* roster, uint16_t point_count);
// One step of a racer's animation. 0; 1 for a bad state, a step index above 5 or a missing table
// while running.
int orvane_gp_race_roster_tick_contact_animation(orvane_gp_racer* racer, uint8_t pose, const uint8_t* table);
// The racer's whole-pixel position, toward zero.
void orvane_gp_race_roster_cache_contact_center(orvane_gp_racer* racer);
