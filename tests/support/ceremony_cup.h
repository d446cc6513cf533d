// A finished Pallo GP cup record as the standings of the fourth race leave it, ready for the award
// ceremony: cup 0, GP set, 50cc; racer r drives character (r + 1) % 8 (the player, racer 0, drives
// character 1); the final order is racers 3, 5, 6, 0, 1, 2, 4, 7 shifted so that the player ends
// in `place`; race coins 10, 20, 30, 40 (total 100); the player has 22 points and a driving score
// of 30 (grade 5); race course ids 1..4, times 6000 + 100r hundredths, race places 1..4.
#pragma once

#include <cstdint>

#include "frontend/cup_session.h"

orvane_gp_cup_session ceremony_cup(uint8_t place);
