// The steering aid as driving buttons: what a player would press to drive like the developer
// smoke run, for tests that record replay logs of aided races.
#pragma once

#include <cstdint>

#include "race2d/driving_aids.h"
#include "race2d/time_trial.h"

// The driving buttons (0x01 left, 0x02 right, 0x10 accelerate, 0x20 brake, 0x40 hop) of the
// steering aid's control word.
inline uint8_t aid_buttons(const orvane_recovered_time_trial& race) {
    if (race.runtime.session.phase != ORVANE_RACE_PHASE_RACING) return 0;
    const uint16_t w = orvane_recovered_race_smoke_control(&race.runtime);
    uint8_t b = 0;
    if (w & 0x8000) b |= 0x10;
    if (w & 0x4000) b |= 0x20;
    if (w & 0x0200) b |= 0x01;
    if (w & 0x0100) b |= 0x02;
    if (w & 0x0010) b |= 0x40;
    return b;
}
