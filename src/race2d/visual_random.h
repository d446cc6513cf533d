// The main visual random generator of a 2D race: decorative randomness only (course prop
// phases, snow flakes). One state word per race, zero at race start; separate from the item
// generator of the race session.
#pragma once

#include <cstdint>

// Steps state = state * 1103515245 + 12345 (mod 2^32) and returns (state >> 16) & 0x7FFF;
// a null state returns 0 and changes nothing.
uint32_t main_visual_random(uint32_t* state);

// One step of the same formula that returns the raw stepped state (the snow weather shifts
// the whole word); a null state gives 0.
uint32_t orvane_visual_random_step(uint32_t* state);
