/*
 * Steps a caller-owned word with unsigned wraparound; from 0 the first step gives 12345, masked 0.
 */
#include "race2d/visual_random.h"

uint32_t orvane_visual_random_step(uint32_t* state) {
    if (!state) return 0;
    *state = *state * 1103515245u + 12345u;
    return *state;
}

uint32_t main_visual_random(uint32_t* state) {
    if (!state) return 0;
    return (orvane_visual_random_step(state) >> 16) & 0x7FFF;
}
